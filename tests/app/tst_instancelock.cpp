// The single-instance lock: where it lives with and without a session runtime folder, and that a
// second start meets the first one's lock whatever its temporary folder.

#include "app/instancelock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

// Checks where InstanceLock puts its file and that a second lock on the same name is refused, by
// changing XDG_RUNTIME_DIR and TMPDIR in the test process itself. init() saves both variables
// before each test and cleanup() puts them back, so a test may set or unset them freely.
class InstanceLockTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void runtimeFolderHoldsTheLock();
    void fallbackIgnoresTheTemporaryFolder_data();
    void fallbackIgnoresTheTemporaryFolder();
    void secondStartMeetsTheLock();

private:
    // A name of our own, so that a metronome running on this machine is never in the way.
    const QString m_name = u"PENDORAK-test-%1"_s.arg(::getpid());
    // Null when the variable was not set at all, which cleanup() tells apart from an empty value.
    QByteArray m_runtime;
    QByteArray m_temporary;
};

void InstanceLockTest::init()
{
    m_runtime = qgetenv("XDG_RUNTIME_DIR");
    m_temporary = qgetenv("TMPDIR");
}

void InstanceLockTest::cleanup()
{
    // Without the variable pathFor() names the fallback file, the one that no temporary folder
    // takes away with it.
    qunsetenv("XDG_RUNTIME_DIR");
    QFile::remove(InstanceLock::pathFor(m_name));
    for (const auto &[name, value] :
         {std::pair{"XDG_RUNTIME_DIR", m_runtime}, {"TMPDIR", m_temporary}}) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

void InstanceLockTest::runtimeFolderHoldsTheLock()
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // Declared after the folder, so the lock is released before the folder is deleted.
    const InstanceLock lock(m_name);
    QCOMPARE(lock.path(), runtime.path() + u'/' + m_name + u".lock"_s);
    QCOMPARE(lock.state(), InstanceLock::State::Acquired);
}

void InstanceLockTest::fallbackIgnoresTheTemporaryFolder_data()
{
    QTest::addColumn<bool>("runtimeSetButMissing");
    QTest::newRow("no runtime folder") << false;
    QTest::newRow("runtime folder named but missing") << true;
}

void InstanceLockTest::fallbackIgnoresTheTemporaryFolder()
{
    QFETCH(bool, runtimeSetButMissing);
    if (runtimeSetButMissing)
        qputenv("XDG_RUNTIME_DIR", "/nonexistent/runtime");
    else
        qunsetenv("XDG_RUNTIME_DIR");

    QTemporaryDir first;
    QTemporaryDir second;
    qunsetenv("TMPDIR");
    // The reference path, taken with TMPDIR unset; each of the two folders must then give the same
    // one.
    const QString path = InstanceLock::pathFor(m_name);
    for (const QTemporaryDir *folder : {&first, &second}) {
        qputenv("TMPDIR", QFile::encodeName(folder->path()));
        QCOMPARE(InstanceLock::pathFor(m_name), path);
    }
    // Either place will do, as machines differ in whether they have a /run/user folder for this
    // user.
    QVERIFY2(path.startsWith(u"/run/user/%1/"_s.arg(::getuid())) || path.startsWith(u"/tmp/"_s),
             qPrintable(path));
    QVERIFY2(path.contains(m_name), qPrintable(path));
}

void InstanceLockTest::secondStartMeetsTheLock()
{
    qunsetenv("XDG_RUNTIME_DIR");
    QTemporaryDir first;
    QTemporaryDir second;
    qputenv("TMPDIR", QFile::encodeName(first.path()));
    // Stays in scope to the end of the test, so the lock is still held when the second one is
    // tried.
    const InstanceLock running(m_name);
    QCOMPARE(running.state(), InstanceLock::State::Acquired);
    // Changed between the two locks: a path that followed TMPDIR would give two separate files,
    // and both locks would be acquired.
    qputenv("TMPDIR", QFile::encodeName(second.path()));
    const InstanceLock starting(m_name);
    QCOMPARE(starting.state(), InstanceLock::State::HeldElsewhere);
}

QTEST_GUILESS_MAIN(InstanceLockTest)
#include "tst_instancelock.moc"
