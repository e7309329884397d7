#include "soundengine.h"

#include <pulse/pulseaudio.h>

#include <QLoggingCategory>

#include <algorithm>
#include <limits>

namespace {
// How far past the ear a replaced sound file is first heard: more than a busy machine may delay
// a request on its way to the server.
constexpr qint64 kNewSoundLeadFrames = 50 * kFramesPerMs;
} // namespace

Q_DECLARE_LOGGING_CATEGORY(soundTiming)

SoundEngine::SoundEngine()
    : m_connection(*this)
    , m_commitLead(m_timing.commitLeadFrames())
{}

SoundEngine::~SoundEngine()
{
    shutdown();
}

bool SoundEngine::start(const SoundIdentity &identity)
{
    m_identity = identity;
    m_connection.setIdentity(identity);
    return m_reports.fd() >= 0 && m_thread.start();
}

void SoundEngine::shutdown()
{
    m_thread.stop([this] { teardown(); });
}

void SoundEngine::post(const PlayRequest &request)
{
    m_requests.next() = request;
    m_requests.publish();
    m_thread.wake();
}

std::optional<BeatConfirmation> SoundEngine::takeConfirmation()
{
    if (!m_confirmations.take())
        return std::nullopt;
    return m_confirmations.current();
}

SoundEngine::Status SoundEngine::status() const
{
    return {m_streamReadyFlag.load(std::memory_order_acquire),
            m_corkedFlag.load(std::memory_order_acquire),
            m_queuedFrames.load(std::memory_order_relaxed),
            m_underruns.load(std::memory_order_relaxed),
            m_rewrites.load(std::memory_order_relaxed)};
}

// --- libpulse's thread from here on ---

void SoundEngine::woken()
{
    takeRequest();
    if (m_streamReady)
        m_volume.apply(m_connection.context(), m_stream.get());
}

void SoundEngine::timerDue()
{
    const qint64 now = StreamClock::cpuNanoseconds();
    if (m_failed) {
        const std::optional<SoundReport> failure = m_connection.failureReport();
        teardown();
        if (failure && m_reported != SoundReport::NotPlaying)
            report(*failure);
    }
    if (const std::optional<SoundReport> news = m_connection.housekeep(now))
        report(*news);
    if (m_streamReady) {
        if (m_corkAtNs != 0 && now >= m_corkAtNs)
            updateCork();
        if (m_timing.retryAtNs() != 0 && now >= m_timing.retryAtNs()) {
            m_timing.retryTaken();
            requestTiming(now);
        }
    }
    rearmTimer();
}

void SoundEngine::rearmTimer()
{
    qint64 at = m_failed ? 0 : m_connection.nextDueNs();
    for (const qint64 due : {m_corkAtNs, m_timing.retryAtNs()}) {
        if (due != 0 && (at < 0 || due < at))
            at = due;
    }
    m_thread.armAt(at);
}

void SoundEngine::connectionReady(const ServerTraits &server)
{
    m_volumeWatch.start(m_connection.context());
    createStream(server);
}

void SoundEngine::connectionFailed()
{
    m_failed = true;
    rearmTimer();
}

void SoundEngine::createStream(const ServerTraits &server)
{
    // Asked for corked; whether it plays is decided once it is ready, whatever the schedule has
    // become meanwhile.
    setTold(CorkInputs::Told::Unknown);
    if (!m_stream.open(m_connection.context(), server, m_identity, m_volume.forNewStream())) {
        connectionFailed();
        return;
    }
    m_timing.attach(m_stream.get(), server);
    m_writer.attach(m_stream.queue(), m_timing);
    publishCommitLead();
}

void SoundEngine::streamReady()
{
    m_connection.established();
    m_streamReady = true;
    m_streamReadyFlag.store(true, std::memory_order_release);
    report(SoundReport::Running);
    m_volumeWatch.follow(pa_stream_get_index(m_stream.get()));
    // Asked for at connection, but not every server takes them from there (PipeWire 0.3 starts
    // the stream uncorked and at full volume): told again, the volume here and whether it plays
    // by the decision.
    m_volume.apply(m_connection.context(), m_stream.get(), true);
    updateCork();
    rearmTimer();
}

void SoundEngine::teardown()
{
    const qint64 now = StreamClock::cpuNanoseconds();
    if (m_told == CorkInputs::Told::Playing)
        m_clock.runFree(now); // the timeline goes on without the stream
    m_streamReady = false;
    m_streamReadyFlag.store(false, std::memory_order_release);
    setTold(CorkInputs::Told::Unknown);
    setPlacing(false);
    m_queueStale = false;
    m_corkAtNs = 0;
    m_timing.detach();
    m_writer.detach();
    m_stream.close();
    m_queuedFrames.store(0, std::memory_order_relaxed);
    m_volumeWatch.stop();
    m_connection.close(now);
    m_failed = false;
}

void SoundEngine::takeRequest()
{
    if (!m_requests.take())
        return;
    const PlayRequest &request = m_requests.current();
    const qint64 now = StreamClock::cpuNanoseconds();
    const bool playing = m_streamReady && m_told == CorkInputs::Told::Playing;
    const qint64 heard = m_clock.read(now);
    // What is being heard can no longer change, nor what the server has taken: a change takes
    // effect at the first frame that can still change. The beat sounding then is part of the plan
    // as changed there, so it rings on rather than being cut. A corked stream that starts now
    // sounds once the server has started it and taken its first sound.
    qint64 earliest = std::numeric_limits<qint64>::min();
    if (playing)
        earliest = m_writer.firstChangeable(heard);
    else if (m_streamReady)
        earliest = heard + m_timing.startLeadFrames();
    applyChanges(m_applied, request.changes, earliest);
    const BeatSchedule &schedule = m_applied.plan.schedule();
    if (playing) {
        // A replaced file is heard from a click well past what the server may have read: where
        // it rewinds, a request that reaches it late on a busy machine would otherwise change a
        // click it has begun. (The renderer takes the clicks before that frame as new, though the
        // stream keeps them as they were: only a later change reaching back into them plays them
        // anew.)
        const bool newSounds = request.sounds != m_renderer.sounds();
        const qint64 soundsFrom =
            newSounds ? std::max(earliest, heard + kNewSoundLeadFrames) : earliest;
        // A click already sounding there plays on as it began: a new sound starts with a click,
        // never inside one.
        std::optional<ScheduleRenderer::Voice> held = m_renderer.voiceAt(soundsFrom);
        if (held && held->sound == request.sounds[static_cast<std::size_t>(held->which)])
            held.reset();
        // One held before plays on to its end too, though a change now can first be made past
        // it: what is heard of it is rewritten from here.
        if (!held)
            held = m_renderer.held();
        if (held && !(m_renderer.held() && m_renderer.held()->start == held->start))
            m_heldSequence = m_rendererSequence;
        // Rewrite what is not heard yet from the first frame where the two schedules differ:
        // the plan's changes from what is heard, new sounds from their own frame.
        const qint64 from = std::max(heard, schedule.lastBeat ? schedule.lastBeat->frame : heard);
        const qint64 written = m_writer.written();
        const qint64 difference =
            newSounds
                ? std::min(m_renderer.firstDifference(schedule, m_renderer.sounds(), from, written,
                                                      m_renderer.held()),
                           m_renderer.firstDifference(schedule, request.sounds,
                                                      std::max(from, soundsFrom), written, held))
                : m_renderer.firstDifference(schedule, request.sounds, from, written, held);
        m_renderer.setSchedule(schedule, request.sounds, held);
        if (difference < written)
            rewrite(difference, now);
    } else {
        m_renderer.setSchedule(schedule, request.sounds);
    }
    m_rendererSequence = request.sequence;
    publishSequenceInUse();
    updateCork();
    publishConfirmation();
}

void SoundEngine::publishConfirmation()
{
    m_confirmations.next() = m_applied;
    m_confirmations.publish();
}

void SoundEngine::setPlacing(bool placing)
{
    if (m_applied.placing == placing)
        return;
    m_applied.placing = placing;
    publishConfirmation();
}

void SoundEngine::publishSequenceInUse()
{
    // The sounds of older requests are not read from here on, but for a click held to its end:
    // the owner may let them go.
    const quint64 inUse = m_renderer.held() ? m_heldSequence : m_rendererSequence;
    m_sequenceInUse.store(inUse, std::memory_order_release);
}

void SoundEngine::releaseHeldVoice(qint64 nowNs)
{
    const std::optional<ScheduleRenderer::Voice> &held = m_renderer.held();
    if (!held ||
        m_writer.firstChangeable(m_clock.read(nowNs)) < held->start + held->sound->frameCount())
        return;
    m_renderer.release();
    publishSequenceInUse();
}

void SoundEngine::updateCork()
{
    m_corkAtNs = 0;
    const qint64 now = StreamClock::cpuNanoseconds();
    CorkInputs inputs;
    inputs.streamReady = m_streamReady;
    inputs.told = m_told;
    inputs.queueStale = m_queueStale;
    inputs.beatRunning = m_renderer.schedule().running;
    inputs.heardFrame = m_clock.read(now);
    inputs.silentFrom = m_renderer.silentFrom();
    const CorkDecision decision = decideCork(inputs);
    switch (decision.action) {
    case CorkDecision::Action::StartPlaying:
        beginPlaying(now);
        break;
    case CorkDecision::Action::Cork:
        cork(now);
        break;
    case CorkDecision::Action::None:
        break;
    }
    if (decision.corkAtFrame >= 0) {
        m_corkAtNs = now + framesToNs(decision.corkAtFrame - inputs.heardFrame);
        rearmTimer();
    }
}

void SoundEngine::setTold(CorkInputs::Told told)
{
    m_told = told;
    m_corkedFlag.store(told != CorkInputs::Told::Playing, std::memory_order_release);
}

void SoundEngine::beginPlaying(qint64 nowNs)
{
    // What was queued when the stream was corked is stale.
    m_stream.flush();
    m_timing.flushed();
    // Where the timeline will be when the server starts playing what we write next, as a guess:
    // servers differ (PulseAudio rewinds its sink for an uncorked stream and plays it at once).
    // Silence until the server's timing tells where it landed.
    m_startedFrame = m_clock.read(nowNs);
    m_writer.startUnplaced(m_timing.startGuess(m_startedFrame));
    m_timing.started(nowNs);
    m_renderer.restart();
    m_stream.setCorked(false);
    setTold(CorkInputs::Told::Playing);
    m_queueStale = false;
    setPlacing(true);
    requestTiming(nowNs);
    // What the server asked for while the stream was corked, and more once the flush is done.
    if (const std::size_t bytes = m_stream.writableBytes(); bytes > 0)
        streamWants(bytes);
}

void SoundEngine::cork(qint64 nowNs)
{
    m_stream.setCorked(true);
    setTold(CorkInputs::Told::Corked);
    setPlacing(false);
    m_timing.stopped();
    m_queuedFrames.store(0, std::memory_order_relaxed);
    m_clock.runFree(nowNs);
}

void SoundEngine::rewrite(qint64 frame, qint64 nowNs)
{
    if (m_writer.rewriteFrom(frame, m_clock.read(nowNs)) > 0)
        m_rewrites.fetch_add(1, std::memory_order_relaxed);
}

void SoundEngine::streamWants(std::size_t bytes)
{
    // Nothing is queued for a corked stream: a start drops it anyway. The server's request waits
    // in libpulse until the stream plays.
    if (m_told != CorkInputs::Told::Playing)
        return;
    const qint64 now = StreamClock::cpuNanoseconds();
    releaseHeldVoice(now);
    m_writer.fill(bytes, m_clock.read(now));
    if (m_timing.isDue(now))
        requestTiming(now);
}

void SoundEngine::streamSuspended(bool suspended)
{
    if (m_told != CorkInputs::Told::Playing)
        return;
    if (suspended) {
        // What is queued waits in the server while the timeline goes on at the CPU's pace.
        m_clock.runFree(StreamClock::cpuNanoseconds());
        m_timing.stopped();
        return;
    }
    // Back: what was queued is late by the time the sink slept. It is dropped, and the sound
    // starts again where the timeline is.
    m_queueStale = true;
    updateCork();
}

void SoundEngine::streamSinkDescribed(bool rewinds, qint64 latencyFrames)
{
    if (m_timing.sinkDescribed(rewinds, latencyFrames))
        m_stream.setBufferAttributes(m_timing.server().bufferAttributes());
    publishCommitLead();
}

void SoundEngine::publishCommitLead()
{
    const qint64 lead = m_timing.commitLeadFrames();
    if (m_commitLead.exchange(lead, std::memory_order_relaxed) != lead)
        qCDebug(soundTiming, "commit lead %.1f ms", lead * 1000.0 / kFrameRate);
}

void SoundEngine::streamVolumeHeard(const pa_cvolume &volume)
{
    if (m_volume.heard(volume))
        m_reports.wake();
}

void SoundEngine::streamRanDry()
{
    m_underruns.fetch_add(1, std::memory_order_relaxed);
}

void SoundEngine::requestTiming(qint64 nowNs)
{
    m_timing.request(nowNs, &SoundEngine::onTiming, this);
}

void SoundEngine::onTiming(pa_stream *stream, int success, void *self)
{
    auto *engine = static_cast<SoundEngine *>(self);
    if (stream != engine->m_stream.get())
        return;
    const qint64 now = StreamClock::cpuNanoseconds();
    if (engine->m_timing.take(success != 0, now, &SoundEngine::onTiming, engine))
        engine->timingArrived(now);
}

void SoundEngine::timingArrived(qint64 nowNs)
{
    const ServerTiming::Outcome outcome = m_timing.read(m_writer.written(), nowNs);
    publishCommitLead();
    switch (outcome) {
    case ServerTiming::Outcome::Ignored:
        return;
    case ServerTiming::Outcome::NotYetPlaced:
        rearmTimer();
        return;
    case ServerTiming::Outcome::NeverPlayed:
        // A stream that never starts (PipeWire can leave one so after its PulseAudio server
        // stalled): a new one.
        report(SoundReport::NotPlaying);
        connectionFailed();
        return;
    case ServerTiming::Outcome::Heard:
        break;
    }
    if (!m_writer.isPlaced()) {
        // The first answer since the start: the silence queued so far moves to where it landed,
        // and the beat is written into it. A run's first beat that the server took as silence
        // meanwhile (it started later than the commit lead allows for) comes where it can still
        // be heard.
        m_writer.place(m_timing.shift());
        if (m_applied.plan.delayFirstBeat(m_startedFrame,
                                          m_writer.firstChangeable(m_timing.heard())))
            m_renderer.setSchedule(m_applied.plan.schedule(), m_renderer.sounds(),
                                   m_renderer.held());
        rewrite(m_timing.heard(), nowNs);
        // The window shows the beats from here on, the first where it moved.
        m_applied.placing = false;
        publishConfirmation();
    }
    if (m_timing.retryAtNs() != 0) // the close answers after a start
        rearmTimer();
    m_queuedFrames.store(m_timing.queuedFrames(), std::memory_order_relaxed);
    m_renderer.noteHeard(m_timing.heard());
    releaseHeldVoice(nowNs);
}

void SoundEngine::report(SoundReport state)
{
    if (state == m_reported)
        return;
    m_reported = state;
    m_reports.post(state);
}
