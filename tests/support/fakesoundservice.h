#pragma once

#include "metronome/soundservice.h"

#include <QList>

// Records what the window asks of the sound system, on the CPU clock.
class FakeSoundService final : public SoundService
{
public:
    const MediaClock &clock() const override { return m_clock; }
    qint64 commitLead() const override { return lead; }
    void play(const BeatSchedule &schedule) override { schedules.append(schedule); }
    bool canSetVolume() const override { return volumeSettable; }
    void setVolume(quint16 level) override { volumes.append(level); }
    void beep(Beep kind) override { beeps.append(kind); }

    QList<BeatSchedule> schedules;
    QList<quint16> volumes;
    QList<Beep> beeps;
    bool volumeSettable = true;
    qint64 lead = 0;

private:
    SteadyClock m_clock;
};
