#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>

// What the test sound server's sink plays, recorded into a file that can be read while it grows,
// so that tests wait for what they expect to hear rather than for a fixed time. Mono float samples
// at 48000 Hz, exactly as the server mixed them.
//
// Beside PulseAudio, parec records the sink's monitor. Beside PipeWire, whose capture streams step
// by whole graph blocks now and then, the sink itself writes what the graph mixed into a file
// ($METRONOME_TEST_RECORDING, tests/support/pipewireserver.sh): a recording is the part of that
// file written from its start() on.
class LiveRecording
{
public:
    // The test sink's own recording or monitor, or the monitor source named.
    explicit LiveRecording(const QString &monitor = {});
    ~LiveRecording();
    Q_DISABLE_COPY(LiveRecording)

    // Returns once samples arrive (false if they do not within a few seconds).
    bool start();
    void stop();
    bool isRunning() const;
    qint64 frames() const;
    std::vector<float> samples() const;
    // The last `frames` samples (fewer at the start), and the frame the first of them is.
    std::pair<qint64, std::vector<float>> tail(qint64 frames) const;
    // Empty when nothing recorded can have been lost; otherwise why it may have been: the sink's
    // FIFO was found full (its recorder fell behind by the FIFO's whole size), or the sink wrote
    // fewer frames than the graph's clock ran while this recorded (it lost a block of the graph).
    QString loss() const;

private:
    QString path() const;
    // The bytes of the file that belong to this recording.
    qint64 endByte() const;
    // Where the sink's file stands against the CPU clock, which the graph's clock runs on: its
    // frames less the frames the clock has counted, at their most over a quarter of a second
    // (the sink writes a block at a time, and its recorder may lag). None where the sink does not
    // run all the time.
    std::optional<qint64> sinkLead() const;

    QString m_monitor;
    QString m_sinkFile; // the sink's own recording, when the server writes one
    qint64 m_firstByte = 0;
    qint64 m_lastByte = -1; // where a stopped recording of the sink's file ends
    std::optional<qint64> m_leadAtStart;
    qint64 m_lostFrames = 0; // the frames the sink did not write while this recorded
    QTemporaryDir m_folder;
    QProcess m_parec;
};
