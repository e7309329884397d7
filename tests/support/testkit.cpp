/*
 * Gives tests a file writer that aborts on failure, and the beat period in whole milliseconds
 * turned into frames.
 */
#include "testkit.h"

#include <QFile>

namespace TestKit {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        qFatal("the test cannot write %s: %s", qPrintable(path), qPrintable(file.errorString()));
}

qint64 beatPeriodFrames(int tempo)
{
    // The division drops its fraction before scaling: 181 gives 331 ms and 15888 frames, not
    // 15911. `tempo` must not be zero.
    return qint64{60000 / tempo} * 48;
}

} // namespace TestKit
