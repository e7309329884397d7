#pragma once

#include <QLabel>

// A picture on the window; clicking it emits clicked().
class Image : public QLabel
{
    Q_OBJECT

public:
    explicit Image(QWidget *parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
