#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <vector>

// Records what the test sound server's null sink plays, through parec on its monitor source:
// mono float samples at 48000 Hz, exactly as mixed by the server.
class MonitorRecorder
{
public:
    // Records the test sink's monitor, or the monitor source named.
    explicit MonitorRecorder(const QString &monitor = {});
    ~MonitorRecorder();
    Q_DISABLE_COPY(MonitorRecorder)

    // Starts parec and returns once samples arrive (false if they do not within a few seconds).
    bool start();
    // Stops parec; returns everything recorded.
    std::vector<float> stop();

    // Indices of the samples where a sound starts: above `threshold` after at least `gap`
    // samples of silence.
    static std::vector<qint64> onsets(const std::vector<float> &samples, float threshold = 0.05f,
                                      qint64 gap = 200);
    static float peak(const std::vector<float> &samples);

private:
    // parec writes to a file: a pipe nobody drains while the test waits would stall it and lose
    // samples.
    QString m_monitor;
    QTemporaryDir m_folder;
    QProcess m_parec;
};
