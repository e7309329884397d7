// The work put off until the window is on the screen: after its first paint, once, or after the
// fallback delay for a window never painted.

#include "app/afterfirstpaint.h"

#include <QTest>
#include <QWidget>

namespace {

class CountingWidget : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

class TestAfterFirstPaint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsOnceAfterTheFirstPaint()
    {
        CountingWidget window;
        window.resize(249, 185);
        int runs = 0;
        int paintsSeen = -1;
        const AfterFirstPaint after(window, [&] {
            ++runs;
            paintsSeen = window.paints;
        });
        QTest::qWait(20);
        QCOMPARE(runs, 0); // not shown, not painted: nothing yet
        window.show();
        QTRY_COMPARE(runs, 1);
        QVERIFY(paintsSeen >= 1);
        window.repaint();
        QTest::qWait(50);
        QCOMPARE(runs, 1);
    }

    void runsAfterTheFallbackForAWindowNeverPainted()
    {
        QWidget window;
        int runs = 0;
        const auto countRun = [&] { ++runs; };
        const AfterFirstPaint after(window, countRun, 50);
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 2000);
        window.show(); // a paint after the fallback runs nothing more
        QTest::qWait(100);
        QCOMPARE(runs, 1);
    }
};

QTEST_MAIN(TestAfterFirstPaint)
#include "tst_afterfirstpaint.moc"
