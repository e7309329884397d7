#pragma once

#include <QString>
#include <QTest>

// Plays `attempt` again, three times at the most in all, where the test sink lost a block of the
// graph while it recorded (LiveRecording::loss()): such a recording says nothing of the program.
// `attempt` takes a QString& that it sets to the loss, and returns at once when there is one.
template<typename Attempt> void playWhereNoBlockIsLost(Attempt attempt)
{
    constexpr int kAttempts = 3;
    QString loss;
    for (int round = 1; round <= kAttempts; ++round) {
        loss.clear();
        attempt(loss);
        if (QTest::currentTestFailed() || loss.isEmpty())
            return;
        qInfo("attempt %d: %s", round, qPrintable(loss));
    }
    QFAIL(qPrintable(loss));
}
