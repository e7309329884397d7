#pragma once

#include <QByteArray>
#include <QString>

// Small helpers every kind of test shares.
namespace TestKit {

// Writes `bytes` as the whole file, replacing any. A test that cannot prepare its files cannot
// go on: a failure ends the test run, naming the file.
void writeFile(const QString &path, const QByteArray &bytes);

// The beat's period at `tempo` beats a minute, in frames at 48 kHz: 60000 div tempo
// milliseconds, as the beat timer's period is set.
qint64 beatPeriodFrames(int tempo);

} // namespace TestKit
