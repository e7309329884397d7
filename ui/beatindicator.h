#pragma once

#include "metronome/mediaclock.h"

#include <QObject>
#include <QTimer>

class QLabel;

// Moves the beat indicator when the click is heard, not when the beat was handled: a beat is
// handled ahead of its sound, so the picture waits until the clock reaches the beat's frame.
class BeatIndicator : public QObject
{
    Q_OBJECT

public:
    BeatIndicator(QLabel *image, const MediaClock &clock, QObject *parent = nullptr);

    void showAt(int icon, ClockReading when);
    void showNow(int icon);
    // The picture waiting for its beat is not shown: that beat was withdrawn.
    void withdraw() { m_delay.stop(); }

private:
    void showPending();

    QLabel *m_image;
    const MediaClock &m_clock;
    QTimer m_delay;
    int m_pendingIcon = 0;
};
