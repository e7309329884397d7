/*
 * Runs the builder as a separate process and judges it by its exit code and by the PDK.dll it
 * leaves: one that IconLibrary can read back, or none at all when the input is bad. Each test
 * works in a temporary folder made for it, so a PDK.dll found there comes from that run alone. The
 * helpers at the end resolve names in that folder and start the process in it.
 */
#include "../support/testkit.h"
#include "icons/iconlibrary.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kBuilder = QStringLiteral(METRONOME_TEST_PDKBUILD);

const QByteArray kSquare = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                           "<rect width='10' height='10' fill='#3d8bd9'/></svg>"_ba;

} // namespace

class PdkBuildTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so every row of
    // refusesBadInput starts without a PDK.dll left by the row before.
    void init()
    {
        m_directory = std::make_unique<QTemporaryDir>();
        QVERIFY(m_directory->isValid());
        writeFile(u"square.svg"_s, kSquare);
        writeFile(u"broken.svg"_s, "<svg xmlns='http://www.w3.org/2000/svg'><rect"_ba);
        writeFile(u"empty.svg"_s, {});
    }

    void cleanup() { m_directory.reset(); }

    void writesALibraryWithSlotIHoldingIdI()
    {
        QCOMPARE(runBuilder({u"--slots"_s, u"4"_s, u"1="_s + path(u"square.svg"_s),
                             u"3="_s + path(u"square.svg"_s)}),
                 0);
        const auto library = IconLibrary::load(path(u"PDK.dll"_s));
        QVERIFY(library);
        QCOMPARE(library->slotCount(), 4);
        // Ids 1 and 3 are filled in a library of four. Ids 0 and 2 get no picture but still take
        // up a position, or id 3 would not be found at position 3.
        for (const int number : {1, 3}) {
            QVERIFY(!library->iconById(number, 16, 1).isNull());
            QCOMPARE(library->iconAtPosition(number, 16, 1).toImage(),
                     library->iconById(number, 16, 1).toImage());
        }
        for (const int empty : {0, 2})
            QVERIFY(library->iconById(empty, 16, 1).isNull());
    }

    void refusesBadInput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no slot count") << QStringList{u"1=square.svg"_s};
        QTest::newRow("slot count zero") << QStringList{u"--slots"_s, u"0"_s};
        QTest::newRow("slot count beyond the format") << QStringList{u"--slots"_s, u"100000"_s};
        // Ids count from 0, so with two slots the valid ones are 0 and 1, and 2 is the first out
        // of range.
        QTest::newRow("id outside the slots")
            << QStringList{u"--slots"_s, u"2"_s, u"2=square.svg"_s};
        QTest::newRow("id given twice")
            << QStringList{u"--slots"_s, u"4"_s, u"1=square.svg"_s, u"1=square.svg"_s};
        QTest::newRow("not an id=file pair") << QStringList{u"--slots"_s, u"4"_s, u"square.svg"_s};
        QTest::newRow("missing picture") << QStringList{u"--slots"_s, u"4"_s, u"1=missing.svg"_s};
        QTest::newRow("malformed picture") << QStringList{u"--slots"_s, u"4"_s, u"1=broken.svg"_s};
        QTest::newRow("empty picture") << QStringList{u"--slots"_s, u"4"_s, u"1=empty.svg"_s};
    }

    void refusesBadInput()
    {
        QFETCH(QStringList, arguments);
        // The builder is run from the temporary folder, so relative picture names resolve there.
        QVERIFY(runBuilder(arguments) != 0);
        QVERIFY(!QFile::exists(path(u"PDK.dll"_s)));
    }

private:
    QString path(const QString &name) const { return m_directory->filePath(name); }

    void writeFile(const QString &name, const QByteArray &bytes) const
    {
        TestKit::writeFile(path(name), bytes);
    }

    int runBuilder(const QStringList &arguments) const
    {
        QProcess builder;
        builder.setWorkingDirectory(m_directory->path());
        builder.start(kBuilder, QStringList{u"--output"_s, path(u"PDK.dll"_s)} + arguments);
        // waitForFinished also returns false when the program could not be started, and exitCode()
        // is meaningful only after a normal exit, so a failed start, a timeout and a crash all
        // give -1.
        if (!builder.waitForFinished(30'000) || builder.exitStatus() != QProcess::NormalExit)
            return -1;
        return builder.exitCode();
    }

    std::unique_ptr<QTemporaryDir> m_directory;
};

QTEST_MAIN(PdkBuildTest)
#include "tst_pdkbuild.moc"
