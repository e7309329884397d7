/*
 * Runs parec as a child process that writes raw samples to a file in a temporary folder, then
 * loads that file into memory. start() launches it and waits for data to arrive; stop() ends it
 * and returns the samples, and the destructor calls stop() too. onsets() and peak() are static:
 * they work on samples already taken and need no recorder.
 */
#include "monitorrecorder.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

MonitorRecorder::MonitorRecorder(const QString &monitor)
    : m_monitor(monitor.isEmpty()
                    ? qEnvironmentVariable("METRONOME_TEST_MONITOR", u"metronome_test.monitor"_s)
                    : monitor)
{}

MonitorRecorder::~MonitorRecorder()
{
    stop();
}

bool MonitorRecorder::start()
{
    const QString &monitor = m_monitor;
    const QString path = m_folder.filePath(u"recording.raw"_s);
    m_parec.setStandardOutputFile(path);
    m_parec.start(u"parec"_s, {u"--device"_s, monitor, u"--raw"_s, u"--format=float32le"_s,
                               u"--rate=48000"_s, u"--channels=1"_s, u"--latency-msec=10"_s});
    if (!m_parec.waitForStarted(5000))
        return false;
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() && m_parec.state() == QProcess::Running) {
        // 4 * 480 bytes are 480 mono floats, 10 ms at 48000 Hz.
        if (QFileInfo(path).size() >= qint64{4 * 480})
            return true;
        QThread::msleep(5);
    }
    return false;
}

std::vector<float> MonitorRecorder::stop()
{
    // Also covers a second stop, such as the destructor's. A parec that ended by itself gives an
    // empty result too.
    if (m_parec.state() == QProcess::NotRunning)
        return {};
    m_parec.terminate();
    if (!m_parec.waitForFinished(3000)) {
        m_parec.kill();
        m_parec.waitForFinished(3000);
    }
    QFile file(m_folder.filePath(u"recording.raw"_s));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    // The division drops a last sample cut short: 4002 bytes give 1000 floats.
    std::vector<float> samples(static_cast<std::size_t>(data.size()) / sizeof(float));
    std::memcpy(samples.data(), data.constData(), samples.size() * sizeof(float));
    return samples;
}

std::vector<qint64> MonitorRecorder::onsets(const std::vector<float> &samples, float threshold,
                                            qint64 gap)
{
    std::vector<qint64> found;
    qint64 quiet = gap; // the recording starts in silence
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float level = std::abs(samples[i]);
        if (level >= threshold && quiet >= gap)
            found.push_back(static_cast<qint64>(i));
        // Any sample at 1e-4 or more restarts the count, so a fading sound is not found twice.
        quiet = level < 1e-4f ? quiet + 1 : 0;
    }
    return found;
}

float MonitorRecorder::peak(const std::vector<float> &samples)
{
    float peak = 0.0f;
    for (const float s : samples)
        peak = std::max(peak, std::abs(s));
    return peak;
}
