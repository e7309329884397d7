#pragma once

#include <QString>

class QWidget;

// Tells a screen reader a text that changed where the focus stays, as the caption of the button
// just pressed: a screen reader reads the focused control once, when it gets the focus.
class Announcer
{
public:
    // `about`: the control the texts are about. What tells them is made in its window.
    explicit Announcer(QWidget *about);

    void announce(const QString &text);

private:
    QWidget *m_about;
    QWidget *m_notice = nullptr; // where Qt has no announcement: made at the first one
};
