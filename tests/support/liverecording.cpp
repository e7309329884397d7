/*
 * Lets parec append the monitor's samples to a file in a temporary folder, and answers every query
 * from that file. The readers open it afresh by its path on each call and share no position, so
 * they work while the recording grows and after stop(). start() must come first, and the file
 * lasts as long as the object.
 */
#include "liverecording.h"

#include "externalprogram.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kBytesPerFrame = sizeof(float);
} // namespace

LiveRecording::LiveRecording(const QString &monitor)
    : m_monitor(monitor.isEmpty()
                    ? qEnvironmentVariable("METRONOME_TEST_MONITOR", u"metronome_test.monitor"_s)
                    : monitor)
{}

LiveRecording::~LiveRecording()
{
    stop();
}

bool LiveRecording::start()
{
    const QString &monitor = m_monitor;
    // A file, not a pipe: nobody drains a pipe while the test waits on the desktop, and a full
    // pipe would stall parec and lose samples.
    m_parec.setStandardOutputFile(path());
    ExternalProgram::start(m_parec, u"parec"_s,
                           {u"--device"_s, monitor, u"--raw"_s, u"--format=float32le"_s,
                            u"--rate=48000"_s, u"--channels=1"_s, u"--latency-msec=10"_s});
    const QDeadlineTimer deadline(10000);
    // Gives up early when parec exits. After a timeout parec is still running, and stop() or the
    // destructor ends it.
    while (!deadline.hasExpired() && isRunning()) {
        if (frames() > 0)
            return true;
        QThread::msleep(5);
    }
    return false;
}

void LiveRecording::stop()
{
    if (!isRunning())
        return;
    m_parec.terminate();
    if (!m_parec.waitForFinished(5000)) {
        m_parec.kill();
        m_parec.waitForFinished(5000);
    }
}

qint64 LiveRecording::frames() const
{
    // The division drops a sample that is only partly written: 4098 bytes count as 1024 frames.
    return QFileInfo(path()).size() / kBytesPerFrame;
}

std::vector<float> LiveRecording::samples() const
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    std::vector<float> result(static_cast<std::size_t>(data.size() / kBytesPerFrame));
    std::memcpy(result.data(), data.constData(), result.size() * sizeof(float));
    return result;
}

std::pair<qint64, std::vector<float>> LiveRecording::tail(qint64 frames) const
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return {0, {}};
    // The size is taken once and bounds the read, so samples arriving meanwhile do not shift the
    // result. With 48000 frames recorded, tail(4800) starts at frame 43200; with 1000 it starts at
    // 0 and returns them all.
    const qint64 total = file.size() / kBytesPerFrame;
    const qint64 first = std::max<qint64>(total - frames, 0);
    file.seek(first * kBytesPerFrame);
    const QByteArray data = file.read((total - first) * kBytesPerFrame);
    std::vector<float> result(static_cast<std::size_t>(data.size() / kBytesPerFrame));
    std::memcpy(result.data(), data.constData(), result.size() * sizeof(float));
    return {first, result};
}
