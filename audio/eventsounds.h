#pragma once

#include "audio/soundidentity.h"

#include <QString>
#include <QtGlobal>

#include <memory>

struct EventSoundsWorker;

// The desktop's own event sounds for message boxes, played through libcanberra on a thread of
// their own, started by the first sound: play() never blocks, is silent without a sound server,
// and a hung server only ever holds up that thread.
class EventSounds
{
public:
    enum class Kind
    {
        Error,
        Information
    };

    explicit EventSounds(const SoundIdentity &identity = {});
    ~EventSounds();
    Q_DISABLE_COPY(EventSounds)

    // Who plays the sounds from the next one on (until then, the identity given at creation).
    void setIdentity(const SoundIdentity &identity);
    void play(Kind kind);

private:
    std::shared_ptr<EventSoundsWorker> m_worker;
    bool m_started = false;
};
