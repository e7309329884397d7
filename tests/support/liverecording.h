#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <utility>
#include <vector>

// What the test sound server's sink plays, recorded by parec from its monitor into a file that
// can be read while it grows, so that tests wait for what they expect to hear rather than for a
// fixed time. Mono float samples at 48000 Hz, exactly as the server mixed them.
class LiveRecording
{
public:
    // The test sink's monitor ($METRONOME_TEST_MONITOR), or the monitor source named.
    explicit LiveRecording(const QString &monitor = {});
    ~LiveRecording();
    Q_DISABLE_COPY(LiveRecording)

    // Returns once samples arrive (false if they do not within a few seconds).
    bool start();
    void stop();
    bool isRunning() const { return m_parec.state() != QProcess::NotRunning; }
    qint64 frames() const;
    std::vector<float> samples() const;
    // The last `frames` samples (fewer at the start), and the frame the first of them is.
    std::pair<qint64, std::vector<float>> tail(qint64 frames) const;

private:
    QString path() const { return m_folder.filePath(QStringLiteral("recording.raw")); }

    QString m_monitor;
    QTemporaryDir m_folder;
    QProcess m_parec;
};
