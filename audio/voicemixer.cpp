/*
 * Plays one sound at a time into the output buffer. Each render() first drains the command queue
 * into a list of waiting voices sorted by start, then fills the buffer in stretches that end where
 * the next voice starts. Tokens of voices that are finished, cut off or dropped go back through
 * the retired queue.
 */
#include "voicemixer.h"

#include <algorithm>

void VoiceMixer::reset(quint64 epoch)
{
    retire(m_current);
    for (std::size_t i = 0; i < m_pendingCount; ++i)
        retire(m_pending[i]);
    m_pendingCount = 0;
    // Commands not yet accepted carry tokens too, so they are handed back unplayed.
    while (const auto command = m_commands.pop()) {
        Voice stale{command->sound, command->token, 0};
        retire(stale);
    }
    m_epoch = epoch;
    m_written = 0;
}

void VoiceMixer::acceptCommands()
{
    while (const auto command = m_commands.pop())
        schedule(*command);
}

void VoiceMixer::schedule(const PlayCommand &command)
{
    if (command.withdrawWaiting) {
        for (std::size_t i = 0; i < m_pendingCount; ++i)
            retire(m_pending[i]);
        m_pendingCount = 0;
        return;
    }
    // A frame from another epoch means nothing on this stream, so it counts as late. With 1000
    // frames written, a request for 900 starts at 1000.
    const bool onTime = command.epoch == m_epoch && command.frame >= m_written;
    Voice voice{command.sound, command.token, onTime ? command.frame : m_written};
    if (voice.sound == nullptr || voice.sound->frameCount() == 0) {
        retire(voice);
        return;
    }
    auto *const end = m_pending.begin() + static_cast<std::ptrdiff_t>(m_pendingCount);
    auto *slot = std::lower_bound(m_pending.begin(), end, voice.start,
                                  [](const Voice &v, qint64 start) { return v.start < start; });
    if (slot != end && slot->start == voice.start) {
        // Two sounds for one frame: the later request wins, as it would cut the other at once.
        retire(*slot);
        *slot = voice;
        return;
    }
    // Checked after the same-frame case, since a replacement needs no free slot; past here `end +
    // 1` stays inside the array.
    if (m_pendingCount == kPendingCapacity) {
        retire(voice); // a flood of requests: drop rather than grow
        return;
    }
    std::move_backward(slot, end, end + 1);
    *slot = voice;
    ++m_pendingCount;
}

void VoiceMixer::retire(Voice &voice)
{
    if (voice.sound == nullptr)
        return;
    // Cannot fail: the sender keeps fewer sounds in flight than this queue holds.
    m_retired.push(voice.token);
    // Clearing the voice makes a second retire() do nothing, so a token is returned only once.
    voice = Voice{};
}

void VoiceMixer::startDueVoices(qint64 index)
{
    std::size_t due = 0;
    while (due < m_pendingCount && m_pending[due].start <= index) {
        retire(m_current);
        m_current = m_pending[due];
        ++due;
    }
    if (due == 0)
        return;
    std::move(m_pending.begin() + static_cast<std::ptrdiff_t>(due),
              m_pending.begin() + static_cast<std::ptrdiff_t>(m_pendingCount), m_pending.begin());
    m_pendingCount -= due;
}

void VoiceMixer::render(float *out, qint64 frames)
{
    acceptCommands();
    qint64 done = 0;
    while (done < frames) {
        const qint64 index = m_written + done;
        startDueVoices(index);

        // Up to the next thing that changes: the end of the buffer or the next sound's start.
        qint64 stretch = frames - done;
        // Starts still waiting lie past `index`, so a stretch is at least one frame. With 480
        // frames wanted at index 1000 and a start at 1100, the passes cover 100, then 380.
        if (m_pendingCount > 0)
            stretch = std::min(stretch, m_pending[0].start - index);

        float *const target = out + done * Sound::kChannels;
        qint64 copied = 0;
        if (m_current.sound != nullptr) {
            const qint64 offset = index - m_current.start;
            copied = std::min(stretch, m_current.sound->frameCount() - offset);
            const float *const source = m_current.sound->samples.data() + offset * Sound::kChannels;
            std::copy(source, source + copied * Sound::kChannels, target);
            // Given back with its last frame copied, so `offset` stays below the frame count on
            // later passes.
            if (offset + copied == m_current.sound->frameCount())
                retire(m_current);
        }
        std::fill(target + copied * Sound::kChannels, target + stretch * Sound::kChannels, 0.0f);
        done += stretch;
    }
    m_written += frames;
}
