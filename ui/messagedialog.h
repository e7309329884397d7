#pragma once

#include <QDialog>

class QLabel;

// The program's message box: modal, centred on the screen, at most half the screen wide with the
// text word-wrapped, an icon of its kind, a title, the text and a single "OK" button that both
// Enter and Esc press. It makes no sound: callers sound their beep just before.
class MessageDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Kind
    {
        Warning,
        Information,
        Error
    };

    MessageDialog(Kind kind, const QString &title, const QString &text, QWidget *parent = nullptr);

    // Shows the dialog and returns when the user dismisses it.
    static void showModal(Kind kind, const QString &title, const QString &text,
                          QWidget *parent = nullptr);

    // The platform's word for a kind: the title of warnings and information messages.
    static QString titleFor(Kind kind);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_text = nullptr;
};
