#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

// A pair of up and down arrows standing alone, beside a display they write into: a position
// within a range, moved by a step size. The arrows stop at the range ends unless they wrap.
//
// stepped() fires once for each step of the user's (click, auto-repeat while held, Up/Down keys),
// also at a range end where the position cannot move, never when the program sets the position.
// mouseReleased() fires for the left, right and middle buttons released over the arrows, and for
// the left button also when the pointer left the arrows while it was held. stepKeyReleased() fires
// when an Up or Down key held on the arrows is let go (not for the auto-repeat's own releases), or
// when the arrows lose the focus while it is held.
class UpDown : public QWidget
{
    Q_OBJECT

public:
    enum class Direction
    {
        Up,
        Down
    };
    Q_ENUM(Direction)

    explicit UpDown(QWidget *parent = nullptr);

    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    void setRange(int minimum, int maximum);
    int position() const { return m_position; }
    void setPosition(int position); // brought into the range; emits nothing
    int increment() const { return m_increment; }
    void setIncrement(int increment) { m_increment = increment; }
    // With wrapping, a step past one end lands on the other instead of stopping.
    bool wraps() const { return m_wrap; }
    void setWrap(bool wrap) { m_wrap = wrap; }
    // The display the arrows write the plain position into on each step.
    void setBuddy(QLineEdit *buddy) { m_buddy = buddy; }

    // One step as if the user pressed an arrow.
    void step(Direction direction);

    QSize sizeHint() const override { return {12, 21}; }

Q_SIGNALS:
    void stepped(UpDown::Direction direction);
    void mouseReleased(Qt::MouseButton button);
    void stepKeyReleased();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The two halves of the arrows: the upper one steps up, the lower one down.
    enum class ArrowHalf
    {
        None,
        Up,
        Down
    };
    ArrowHalf halfAt(QPoint point) const;
    QRect halfRect(ArrowHalf half) const;
    void repeatStep();
    void announcePosition();

    int m_minimum = 0;
    int m_maximum = 100;
    int m_position = 0;
    int m_increment = 1;
    bool m_wrap = false;
    bool m_stepKeyHeld = false;
    ArrowHalf m_pressed = ArrowHalf::None;
    QTimer m_repeat;
    QPointer<QLineEdit> m_buddy;
};
