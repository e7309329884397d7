#include "beatindicator.h"

#include "icons/showlibraryicon.h"

#include <QLabel>

namespace {
constexpr int kIndicatorSize = 48;
}

BeatIndicator::BeatIndicator(QLabel *image, const MediaClock &clock, QObject *parent)
    : QObject(parent)
    , m_image(image)
    , m_clock(clock)
{
    m_delay.setSingleShot(true);
    m_delay.setTimerType(Qt::PreciseTimer);
    connect(&m_delay, &QTimer::timeout, this, &BeatIndicator::showPending);
}

void BeatIndicator::showAt(int icon, ClockReading when)
{
    const ClockReading now = m_clock.now();
    m_pendingIcon = icon;
    const qint64 waitFrames = when.epoch == now.epoch ? when.frame - now.frame : 0;
    if (waitFrames <= 0) {
        m_delay.stop();
        showPending();
        return;
    }
    m_delay.start(static_cast<int>(waitFrames * 1000 / kFrameRate));
}

void BeatIndicator::showNow(int icon)
{
    m_delay.stop();
    m_pendingIcon = icon;
    showPending();
}

void BeatIndicator::showPending()
{
    showLibraryIcon(m_image, m_pendingIcon, kIndicatorSize);
}
