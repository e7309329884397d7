/*
 * Records sound in one of two ways and gives it back as float samples. Either the sink already
 * writes a file, and a recording is the range of bytes between start() and stop(), or parec writes
 * a file of its own. Everything that reads goes through path(), m_firstByte and endByte(), and so
 * works alike for both. For the sink's file, start() and stop() also compare its growth with the
 * clock, and loss() reports from that and from the backlog note whether sound went missing.
 */
#include "liverecording.h"

#include "externalprogram.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {
// One channel of 32-bit floats, as parec is asked for below: a frame is a single sample.
constexpr qint64 kBytesPerFrame = sizeof(float);
constexpr qint64 kFrameRate = 48000;
// The two ends of a recording agree within some 20 frames under load (how late the recorder woke);
// a block of the graph is 256 frames at the least.
constexpr qint64 kLostFramesAtLeast = 128;

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Rounded down to whole frames, since the writer may be in the middle of one: 4098 bytes count as
// 4096.
qint64 fileSize(const QString &path)
{
    return QFileInfo(path).size() / kBytesPerFrame * kBytesPerFrame;
}
} // namespace

// The sink's file is used only with the default monitor; naming a monitor always records with
// parec.
LiveRecording::LiveRecording(const QString &monitor)
    : m_monitor(monitor.isEmpty()
                    ? qEnvironmentVariable("METRONOME_TEST_MONITOR", u"metronome_test.monitor"_s)
                    : monitor)
    , m_sinkFile(monitor.isEmpty() ? qEnvironmentVariable("METRONOME_TEST_RECORDING") : QString())
{}

LiveRecording::~LiveRecording()
{
    stop();
}

QString LiveRecording::path() const
{
    return m_sinkFile.isEmpty() ? m_folder.filePath(u"recording.raw"_s) : m_sinkFile;
}

bool LiveRecording::start()
{
    if (!m_sinkFile.isEmpty()) {
        // The file goes on growing across recordings, so this one begins at its present end. A
        // last byte of -1 marks it as running.
        m_firstByte = fileSize(m_sinkFile);
        m_lastByte = -1;
    } else {
        // A file, not a pipe: nobody drains a pipe while the test waits on the desktop, and a
        // full pipe would stall parec and lose samples.
        m_parec.setStandardOutputFile(path());
        QStringList arguments{u"--device"_s,           m_monitor,         u"--raw"_s,
                              u"--format=float32le"_s, u"--rate=48000"_s, u"--channels=1"_s,
                              u"--latency-msec=10"_s};
        // Behind an output that forwards to another server (tests/support/soundserver.sh
        // --tunnel), what is heard is that server's.
        if (const QString server = qEnvironmentVariable("METRONOME_TEST_MONITOR_SERVER");
            !server.isEmpty())
            arguments << u"--server"_s << server;
        ExternalProgram::start(m_parec, u"parec"_s, arguments);
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && isRunning()) {
        // Ready only once a frame has arrived, so sound played after start() returns is not missed
        // while the recorder is still connecting.
        if (frames() > 0) {
            m_leadAtStart = sinkLead();
            m_lostFrames = 0;
            return true;
        }
        QThread::msleep(5);
    }
    return false;
}

// How many frames the sink's file is ahead of the monotonic clock. The value itself depends on
// when the file was begun, so only the difference between two calls means anything.
std::optional<qint64> LiveRecording::sinkLead() const
{
    // The sink runs all the time where the server keeps it running with a stream of silence.
    const QString keepAlive = qEnvironmentVariable("METRONOME_PULSE_KEEPALIVE_PIDFILE");
    if (m_sinkFile.isEmpty() || keepAlive.isEmpty() || !QFileInfo::exists(keepAlive))
        return std::nullopt;
    std::optional<qint64> most;
    const qint64 until = monotonicNs() + 250'000'000;
    for (qint64 now = monotonicNs(); now < until; now = monotonicNs()) {
        // At 2 s on the clock, 96000 frames are due; a file of 96500 gives a lead of 500.
        // Nanoseconds are cut to microseconds before multiplying, as nanoseconds times 48000 would
        // overflow 64 bits after some 53 hours of clock time.
        const qint64 lead =
            fileSize(m_sinkFile) / kBytesPerFrame - now / 1000 * kFrameRate / 1'000'000;
        // The file grows in steps while the clock runs evenly, so the lead sinks between writes.
        // Its peak, just after a write, is what can be compared.
        most = std::max(most.value_or(lead), lead);
        QThread::usleep(500);
    }
    return most;
}

void LiveRecording::stop()
{
    if (!m_sinkFile.isEmpty()) {
        // Only the first call fixes the end; a later one, as from the destructor, leaves end and
        // loss as they are.
        if (m_lastByte < 0) {
            // Taken before sinkLead(), whose quarter of a second would otherwise be added to the
            // recording.
            m_lastByte = fileSize(m_sinkFile);
            const std::optional<qint64> lead = sinkLead();
            if (m_leadAtStart && lead)
                m_lostFrames = std::max<qint64>(*m_leadAtStart - *lead, 0);
        }
        return;
    }
    if (!isRunning())
        return;
    m_parec.terminate();
    if (!m_parec.waitForFinished(5000)) {
        m_parec.kill();
        m_parec.waitForFinished(5000);
    }
}

bool LiveRecording::isRunning() const
{
    if (!m_sinkFile.isEmpty())
        return m_lastByte < 0;
    return m_parec.state() != QProcess::NotRunning;
}

qint64 LiveRecording::endByte() const
{
    // Once the end is fixed, what the sink writes afterwards no longer counts.
    return m_lastByte >= 0 ? m_lastByte : fileSize(path());
}

qint64 LiveRecording::frames() const
{
    return std::max<qint64>(endByte() - m_firstByte, 0) / kBytesPerFrame;
}

std::vector<float> LiveRecording::samples() const
{
    return tail(frames()).second;
}

std::pair<qint64, std::vector<float>> LiveRecording::tail(qint64 frames) const
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return {0, {}};
    // Read once, so that a file still growing doesn't shift the range. Of 1000 frames, a tail of
    // 300 starts at 700, which is returned with the samples; asking for more than there are starts
    // at 0.
    const qint64 total = this->frames();
    const qint64 first = std::max<qint64>(total - frames, 0);
    file.seek(m_firstByte + first * kBytesPerFrame);
    const QByteArray data = file.read((total - first) * kBytesPerFrame);
    // Sized by what was read, which may be less than asked for.
    std::vector<float> result(static_cast<std::size_t>(data.size() / kBytesPerFrame));
    std::memcpy(result.data(), data.constData(), result.size() * sizeof(float));
    return {first, result};
}

QString LiveRecording::loss() const
{
    // Stays 0 until stop() has measured it, and where sinkLead() gives nothing.
    if (m_lostFrames >= kLostFramesAtLeast)
        return u"the sink wrote %1 frames fewer than the graph's clock ran while recording: it "
               u"lost a block of the graph"_s.arg(m_lostFrames);
    const QString backlogPath = qEnvironmentVariable("METRONOME_TEST_BACKLOG");
    if (m_sinkFile.isEmpty() || backlogPath.isEmpty())
        return {};
    QFile backlog(backlogPath);
    // A missing note is reported as a loss, so that a check that could not be made doesn't pass as
    // a good one.
    if (!backlog.open(QIODevice::ReadOnly))
        return u"the sink's recorder left no note of its backlog in %1"_s.arg(backlogPath);
    const QList<QByteArray> fields = backlog.readAll().simplified().split(' ');
    const qint64 largest = fields.value(0).toLongLong();
    const qint64 size = fields.value(1).toLongLong();
    // The note holds the largest backlog, then the FIFO's size: "4096 65536" is fine, "65536
    // 65536" is reported. An empty note reads as 0 and 0 and is reported too.
    if (size > 0 && largest < size)
        return {};
    return u"the sink's FIFO was found full (%1 of %2 bytes): sound may have been lost"_s
        .arg(largest)
        .arg(size);
}
