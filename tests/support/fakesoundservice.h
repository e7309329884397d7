#pragma once

#include "metronome/soundservice.h"

#include <QList>

// Records what the window asks of the sound system, on the CPU clock.
class FakeSoundService final : public SoundService
{
public:
    struct Played
    {
        QString fileName;
        ClockReading at;
    };

    const MediaClock &clock() const override { return m_clock; }
    void play(const QString &fileName, ClockReading at) override { played.append({fileName, at}); }
    void withdrawWaiting() override { ++withdrawals; }
    bool canSetVolume() const override { return volumeSettable; }
    void setVolume(quint16 level) override { volumes.append(level); }
    void beep(Beep kind) override { beeps.append(kind); }

    QList<Played> played;
    QList<quint16> volumes;
    QList<Beep> beeps;
    bool volumeSettable = true;
    int withdrawals = 0;

private:
    SteadyClock m_clock;
};
