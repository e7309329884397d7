// The settings file and the language file as a user meets them with the real program: what the
// window shows (read as a screen reader reads it), what is written when the window closes, a folder
// the user may not write to, and a language file beside the program.

#include "../support/desktopdriver.h"
#include "../support/testkit.h"
#include "files/windows1252.h"
#include "screenreader.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kTitle = u"Métronome Kalvetro"_s;
constexpr int kWindowTimeoutMs = 60000;
constexpr int kNobody = 65534;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The text in UTF-16 after its byte-order mark, as Notepad saves "Unicode" (little-endian) and
// "Unicode big endian".
QByteArray utf16Bytes(QStringView text, bool bigEndian)
{
    QStringEncoder encoder(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE,
                           QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

bool isUtf16(QByteArrayView bytes)
{
    return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

// The file as another program reads it.
QString readWithIconv(const QString &path)
{
    QProcess iconv;
    iconv.start(u"iconv"_s, {u"-f"_s, u"UTF-16"_s, u"-t"_s, u"UTF-8"_s, path});
    if (!iconv.waitForFinished(30000) || iconv.exitStatus() != QProcess::NormalExit ||
        iconv.exitCode() != 0)
        return u"(iconv failed: %1)"_s.arg(QString::fromLocal8Bit(iconv.readAllStandardError()));
    return QString::fromUtf8(iconv.readAllStandardOutput());
}

// Content, inode and modification time: a file rewritten with the same bytes differs in the last
// two.
QByteArray fingerprint(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return "missing";
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex() + ' ' +
           QByteArray::number(static_cast<qulonglong>(info.st_ino)) + ' ' +
           QByteArray::number(static_cast<qlonglong>(info.st_mtim.tv_sec)) + '.' +
           QByteArray::number(static_cast<qlonglong>(info.st_mtim.tv_nsec));
}

// A modification time long past, so that a rewrite with the same bytes still shows.
const QDateTime kLongAgo(QDate(2001, 1, 1), QTime(12, 0), QTimeZone::utc());

bool makeOld(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(kLongAgo, QFileDevice::FileModificationTime);
}

// Ends the program if a failed check left it running.
void stop(QProcess &program)
{
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
}

// The program's own window, found by its process: it may have no title at all.
QString waitForProgramWindow(const QProcess &program)
{
    const QString pid = QString::number(program.processId());
    QDeadlineTimer deadline(kWindowTimeoutMs);
    while (!deadline.hasExpired() && program.state() == QProcess::Running) {
        const QStringList found =
            DesktopDriver::run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, pid})
                .split(u'\n', Qt::SkipEmptyParts);
        if (!found.isEmpty())
            return found.first();
        QThread::msleep(50);
    }
    return {};
}

// Closes the window through the window manager, as its close button does, and waits for the end.
bool closeAndWait(QProcess &program, const QString &window)
{
    DesktopDriver::closeWindow(window);
    return program.waitForFinished(30000);
}

bool hasObject(const ScreenReader::Tree &tree, const QString &role, const QString &name)
{
    return !ScreenReader::find(tree, role, name).isEmpty();
}

AccessibleObject objectNamed(const ScreenReader::Tree &tree, const QString &role,
                             const QString &name)
{
    return ScreenReader::find(tree, role, name).value(0);
}

// The window's tree once its last control, the fourth style button, can be read.
ScreenReader::Tree readWindow(const QString &lastStyleName)
{
    return ScreenReader::waitFor([&lastStyleName](const ScreenReader::Tree &tree) {
        return hasObject(tree, u"radio button"_s, lastStyleName);
    });
}

} // namespace

class TestFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingsSurviveTheSession_data();
    void settingsSurviveTheSession();
    void unwritableSettingsAreReported_data();
    void unwritableSettingsAreReported();
    void languageFileReplacesTexts_data();
    void languageFileReplacesTexts();
    void languageTextsShownAsWritten_data();
    void languageTextsShownAsWritten();
};

void TestFiles::settingsSurviveTheSession_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("tempoDisplay");
    QTest::addColumn<QString>("intervalDisplay");
    QTest::addColumn<bool>("accentOn");
    QTest::addColumn<int>("style");
    QTest::addColumn<QByteArray>("after");

    // The user's comment (Windows-1252 "é"), an extra key and an extra section stay as they were.
    const QByteArray saved = "; mes r\xe9glages\r\n"
                             "[METRONOME]\r\n"
                             "LeTempo=95\r\n"
                             "BattActif=oui\r\n"
                             "Battement=7\r\n"
                             "LeVolume=1234\r\n"
                             "Style=3\r\n"
                             "Couleur=bleu\r\n"
                             "\r\n"
                             "[FENETRE]\r\n"
                             "Gauche=10\r\n";
    QTest::newRow("as the program saves them, with the user's own lines")
        << saved << u"095"_s << u"07"_s << true << 3 << saved;

    // Written by hand: the values come back in the program's own form, the rest unchanged,
    // line feeds included.
    QTest::newRow("written by hand, line feeds") << QByteArray("[metronome]\n"
                                                               "LeTempo = 0095 \n"
                                                               "BattActif=oui\n"
                                                               "Battement=07\n"
                                                               "; le volume\n"
                                                               "LeVolume=1234\n"
                                                               "Style=3\n"
                                                               "[Autre]\n"
                                                               "cle=valeur\n")
                                                 << u"095"_s << u"07"_s << true << 3
                                                 << QByteArray("[metronome]\n"
                                                               "LeTempo =95\n"
                                                               "BattActif=oui\n"
                                                               "Battement=7\n"
                                                               "; le volume\n"
                                                               "LeVolume=1234\n"
                                                               "Style=3\n"
                                                               "[Autre]\n"
                                                               "cle=valeur\n");

    // An editor's UTF-8 mark in front: the section is found, and the mark stays.
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF"_ba + saved << u"095"_s << u"07"_s << true
                                     << 3 << "\xEF\xBB\xBF"_ba + saved;

    // Saved as Unicode by Notepad: read, and written back in UTF-16 with its mark.
    const QString savedText = decodeWindows1252(saved);
    QTest::newRow("UTF-16 LE") << utf16Bytes(savedText, false) << u"095"_s << u"07"_s << true << 3
                               << utf16Bytes(savedText, false);
    QTest::newRow("UTF-16 BE, a value written by hand")
        << utf16Bytes(QString(savedText).replace(u"LeTempo=95"_s, u"LeTempo= 0095"_s), true)
        << u"095"_s << u"07"_s << true << 3 << utf16Bytes(savedText, true);

    // Files of 3 MB: a value written by hand comes back in the program's form, and the user's
    // 3 MB stay.
    const QByteArray section = "[METRONOME]\r\n"
                               "LeTempo=0095\r\n"
                               "BattActif=oui\r\n"
                               "Battement=7\r\n"
                               "LeVolume=1234\r\n"
                               "Style=3\r\n";
    QByteArray userLines = "[NOTES]\r\n";
    for (int line = 0; userLines.size() < 3'000'000; ++line)
        userLines += "note" + QByteArray::number(line) + "=une ligne de l'utilisateur\r\n";
    QByteArray savedSection = section;
    savedSection.replace("LeTempo=0095", "LeTempo=95");
    QTest::newRow("3 MB, the section first") << section + "\r\n" + userLines << u"095"_s << u"07"_s
                                             << true << 3 << savedSection + "\r\n" + userLines;
    QTest::newRow("3 MB, the section last") << userLines + "\r\n" + section << u"095"_s << u"07"_s
                                            << true << 3 << userLines + "\r\n" + savedSection;

    // Missing keys read as 0 and are brought into range; they are added to their section.
    QTest::newRow("missing keys") << QByteArray("[METRONOME]\r\n"
                                                "LeTempo=95\r\n"
                                                "\r\n"
                                                "[Autre]\r\n"
                                                "x=1\r\n")
                                  << u"095"_s << u"01"_s << false << 1
                                  << QByteArray("[METRONOME]\r\n"
                                                "LeTempo=95\r\n"
                                                "BattActif=non\r\n"
                                                "Battement=1\r\n"
                                                "LeVolume=0\r\n"
                                                "Style=1\r\n"
                                                "\r\n"
                                                "[Autre]\r\n"
                                                "x=1\r\n");
}

void TestFiles::settingsSurviveTheSession()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, tempoDisplay);
    QFETCH(QString, intervalDisplay);
    QFETCH(bool, accentOn);
    QFETCH(int, style);
    QFETCH(QByteArray, after);

    ProgramFolder folder;
    const QString settings = folder.file(u"Config.ini"_s);
    TestKit::writeFile(settings, before);
    QVERIFY(makeOld(settings));

    QProcess program;
    folder.start(program);
    const auto stopAtEnd = qScopeGuard([&program] { stop(program); });
    const QString window = DesktopDriver::waitForWindow(kTitle, kWindowTimeoutMs);
    QVERIFY2(!window.isEmpty(), "the window did not appear");

    const ScreenReader::Tree tree = readWindow(u"Style de battement n°4"_s);
    const QString description = ScreenReader::describe(tree);
    QVERIFY2(hasObject(tree, u"radio button"_s, u"Style de battement n°4"_s),
             qPrintable(description));
    QCOMPARE(objectNamed(tree, u"text"_s, u"Tempo - Cliquez sur les flèches ci-contre..."_s).text,
             tempoDisplay);
    QCOMPARE(objectNamed(tree, u"text"_s, u"Temps entre chaque battement"_s).text, intervalDisplay);
    QCOMPARE(objectNamed(tree, u"check box"_s, u"Activé"_s).isChecked(), accentOn);
    for (int button = 1; button <= 4; ++button) {
        const QString name = u"Style de battement n°%1"_s.arg(button);
        QVERIFY2(objectNamed(tree, u"radio button"_s, name).isChecked() == (button == style),
                 qPrintable(name + u'\n' + description));
    }

    QVERIFY2(closeAndWait(program, window), "the program did not end when its window was closed");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(readFile(settings), after);
    if (isUtf16(after)) {
        QStringDecoder decoder(QStringConverter::Utf16);
        QCOMPARE(readWithIconv(settings), QString(decoder.decode(after)));
    }
    QVERIFY2(QFileInfo(settings).lastModified() > kLongAgo, "the settings were not written");
    QCOMPARE(QDir(folder.path()).entryList({u"Config.ini*"_s}, QDir::Files | QDir::Hidden),
             QStringList{u"Config.ini"_s});
}

// As root nothing stops a write: the program runs as "nobody", with a settings file that user
// may read but not write. In a program folder the user may write to, that is the program's own
// file; in one installed by the administrator, it is the user's own copy.
void TestFiles::unwritableSettingsAreReported_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("program folder") << false;
    QTest::newRow("installed: the user's own folder") << true;
}

void TestFiles::unwritableSettingsAreReported()
{
    QFETCH(bool, installed);
    if (::getuid() != 0)
        QSKIP("runs the program as another user, which needs root");
    ProgramFolder folder;
    const QString path = QFileInfo(folder.path()).canonicalFilePath();
    // The user's own runtime and home folder, for the one-copy marker and their settings.
    QTemporaryDir home;
    QVERIFY(::chown(QFile::encodeName(home.path()).constData(), kNobody, kNobody) == 0);
    const QString ownFolder = home.path() + u"/.config/" METRONOME_APP_ID u"/"_s;
    if (installed) {
        QVERIFY(QDir().mkpath(ownFolder));
        for (const QString &made : QStringList{home.path() + u"/.config"_s, ownFolder})
            QVERIFY(::chown(QFile::encodeName(made).constData(), kNobody, kNobody) == 0);
    } else {
        QVERIFY(::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0);
    }
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther));
    const QString settings = installed ? ownFolder + u"Config.ini"_s : path + u"/Config.ini"_s;
    TestKit::writeFile(settings, "[METRONOME]\r\nLeTempo=95\r\nBattActif=oui\r\nBattement=7\r\n"
                                 "LeVolume=1234\r\nStyle=3\r\n");
    QVERIFY(
        QFile::setPermissions(settings, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = fingerprint(settings);
    const QString settingsFolder = QFileInfo(settings).path();
    const QStringList filesBefore = QDir(settingsFolder).entryList(QDir::Files | QDir::Hidden);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, home.path());
    environment.insert(u"HOME"_s, home.path());
    environment.remove(u"XDG_CONFIG_HOME"_s);
    environment.remove(u"QT_QPA_PLATFORM"_s);
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(path);
    program.start(u"setpriv"_s, {u"--reuid=%1"_s.arg(kNobody), u"--regid=%1"_s.arg(kNobody),
                                 u"--clear-groups"_s, path + u"/metronome"_s});
    QVERIFY(program.waitForStarted());
    const auto stopAtEnd = qScopeGuard([&program] { stop(program); });
    const QString window = DesktopDriver::waitForWindow(kTitle, kWindowTimeoutMs);
    QVERIFY2(!window.isEmpty(), qPrintable(u"the window did not appear: "_s +
                                           QString::fromLocal8Bit(program.readAllStandardError())));
    // Its settings were read, so the same file is what must survive.
    QVERIFY(!readWindow(u"Style de battement n°4"_s).isEmpty());

    DesktopDriver::closeWindow(window);
    const QString error = DesktopDriver::waitForWindow(u"metronome"_s, kWindowTimeoutMs);
    QVERIFY2(!error.isEmpty(), "no error box appeared");
    const QString text = u"Impossible d'écrire dans %1."_s.arg(settings);
    const ScreenReader::Tree tree = ScreenReader::waitFor(
        [&text](const auto &read) { return ScreenReader::mentions(read, text); });
    QVERIFY2(hasObject(tree, u"dialog"_s, u"metronome"_s),
             qPrintable(ScreenReader::describe(tree)));
    QVERIFY2(ScreenReader::mentions(tree, text),
             qPrintable(text + u" not read in:\n"_s + ScreenReader::describe(tree)));
    QCOMPARE(program.state(), QProcess::Running); // the box waits for the user

    DesktopDriver::key(error, u"Return"_s);
    QVERIFY2(program.waitForFinished(30000), "the program did not end after the error box");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(fingerprint(settings), before);
    QCOMPARE(QDir(settingsFolder).entryList(QDir::Files | QDir::Hidden), filesBefore);
}

void TestFiles::languageFileReplacesTexts_data()
{
    QTest::addColumn<QByteArray>("languageFile");
    QTest::addColumn<QString>("title");
    // "role|name" of objects the window must have; an empty role is any role.
    QTest::addColumn<QStringList>("objects");
    // Names from the window's own French texts that must be gone.
    QTest::addColumn<QStringList>("gone");

    QTest::newRow("English") << readFile(DesktopDriver::programFolder() +
                                         u"/languages/English.gl"_s)
                             << u"Kalvetro Metronome"_s
                             << QStringList{u"|Kalvetro Metronome"_s,
                                            u"panel|Tempo"_s,
                                            u"panel|Accent"_s,
                                            u"check box|On"_s,
                                            u"panel|Volume"_s,
                                            u"label|Style"_s,
                                            u"push button|Start"_s,
                                            u"text|Tempo - click the arrows beside it..."_s,
                                            u"text|Beats between two accents"_s,
                                            u"|Click here to raise or lower the tempo"_s,
                                            u"slider|Volume"_s,
                                            u"radio button|Accent style no. 4"_s,
                                            u"image|Click here to read the instructions"_s}
                             << QStringList{u"Activé"_s, u"Démarrer"_s, u"Choix Style"_s,
                                            u"Cliquez ici pour lire les instructions"_s};

    // A language outside Windows-1252, in UTF-8: the pictures, which show no text, are read by
    // their names in it too.
    QTest::newRow("Russian") << readFile(DesktopDriver::programFolder() +
                                         u"/languages/Russkiy.gl"_s)
                             << u"Метроном Kalvetro"_s
                             << QStringList{u"|Метроном Kalvetro"_s,
                                            u"panel|Темп"_s,
                                            u"check box|Вкл."_s,
                                            u"push button|Старт"_s,
                                            u"text|Темп - нажимайте на стрелки рядом..."_s,
                                            u"|Нажмите здесь, чтобы увеличить или уменьшить темп"_s,
                                            u"radio button|Стиль акцента № 4"_s,
                                            u"image|Темп"_s,
                                            u"image|Акцент"_s,
                                            u"image|Громкость"_s,
                                            u"image|Нажмите здесь, чтобы прочитать инструкцию"_s}
                             << QStringList{u"Activé"_s, u"Démarrer"_s, u"Réglage Tempo"_s,
                                            u"Cliquez ici pour lire les instructions"_s};

    // The same two saved by Notepad as Unicode, little- and big-endian.
    const QString english =
        decodeWindows1252(readFile(DesktopDriver::programFolder() + u"/languages/English.gl"_s));
    const QString russian =
        QString::fromUtf8(readFile(DesktopDriver::programFolder() + u"/languages/Russkiy.gl"_s));
    QTest::newRow("English in UTF-16 LE")
        << utf16Bytes(english, false) << u"Kalvetro Metronome"_s
        << QStringList{u"|Kalvetro Metronome"_s, u"check box|On"_s, u"push button|Start"_s,
                       u"radio button|Accent style no. 4"_s}
        << QStringList{u"Activé"_s, u"Démarrer"_s};
    QTest::newRow("Russian in UTF-16 BE")
        << utf16Bytes(russian, true) << u"Метроном Kalvetro"_s
        << QStringList{u"|Метроном Kalvetro"_s, u"check box|Вкл."_s, u"push button|Старт"_s,
                       u"radio button|Стиль акцента № 4"_s}
        << QStringList{u"Activé"_s, u"Démarrer"_s};

    // The hints of the controls that show no text left blank: a style button is then read by
    // the number over it, not by its group's caption.
    // (Each byte of the Windows-1252 file kept as one character while the lines are edited.)
    const QByteArray blankHints =
        QString::fromLatin1(readFile(DesktopDriver::programFolder() + u"/languages/Francais.gl"_s))
            .replace(QRegularExpression(u"(\\n0(08|09|11|12|13|14|15|16|17|18)=)[^\\r]*"_s),
                     u"\\1"_s)
            .toLatin1();
    QTest::newRow("hints left blank")
        << blankHints << kTitle
        << QStringList{u"radio button|1"_s, u"radio button|2"_s, u"radio button|3"_s,
                       u"radio button|4"_s}
        << QStringList{u"Style de battement n°1"_s, u"Cliquez ici pour lire les instructions"_s};

    // Every other text reads as empty, the title included: the title bar shows nothing at all.
    QTest::newRow("only the first key")
        << QByteArray("[CAPTIONS]\r\n001=Tempo\r\n") << QString()
        << QStringList{u"panel|Tempo"_s, u"panel|"_s, u"check box|"_s, u"push button|"_s}
        << QStringList{u"Métronome Kalvetro"_s, u"Activé"_s, u"Démarrer"_s,
                       u"Style de battement n°4"_s};
}

void TestFiles::languageFileReplacesTexts()
{
    QFETCH(QByteArray, languageFile);
    QFETCH(QString, title);
    QFETCH(QStringList, objects);
    QFETCH(QStringList, gone);
    QVERIFY(languageFile.contains("[CAPTIONS]") || isUtf16(languageFile));

    ProgramFolder folder;
    TestKit::writeFile(folder.file(u"Res.gl"_s), languageFile);
    QProcess program;
    folder.start(program);
    const auto stopAtEnd = qScopeGuard([&program] { stop(program); });
    const QString window = waitForProgramWindow(program);
    QVERIFY2(!window.isEmpty(), "the window did not appear");

    // Both title properties: the window manager shows either.
    for (const QString &property : {u"_NET_WM_NAME"_s, u"WM_NAME"_s}) {
        const QString value = DesktopDriver::property(window, property).trimmed();
        if (title.isEmpty()) {
            // xprop shows an empty text property as "NAME(TYPE) =" or "NAME(TYPE) = \"\"".
            QVERIFY2(value.endsWith(u'=') || value.endsWith(u" = \"\""_s) ||
                         value.endsWith(u"not found."_s),
                     qPrintable(value));
        } else {
            QVERIFY2(value.endsWith(u" = \"%1\""_s.arg(title)), qPrintable(value));
        }
    }

    const QStringList last = objects.last().split(u'|');
    const ScreenReader::Tree tree = ScreenReader::waitFor(
        [&last](const auto &read) { return hasObject(read, last.at(0), last.at(1)); });
    const QString description = ScreenReader::describe(tree);
    for (const QString &object : objects) {
        const QStringList parts = object.split(u'|');
        QVERIFY2(hasObject(tree, parts.at(0), parts.at(1)),
                 qPrintable(object + u" not read in:\n"_s + description));
    }
    for (const QString &name : gone) {
        QVERIFY2(!ScreenReader::mentions(tree, name),
                 qPrintable(name + u" still read in:\n"_s + description));
    }

    QVERIFY2(closeAndWait(program, window), "the program did not end when its window was closed");
    QCOMPARE(program.exitCode(), 0);
}

void TestFiles::languageTextsShownAsWritten_data()
{
    QTest::addColumn<QByteArray>("value"); // "FIFO" stands for the path of a named pipe
    QTest::addColumn<QString>("shown");

    QTest::newRow("picture naming a pipe") << "<img src=FIFO>"_ba << QString();
    QTest::newRow("bold markup") << "<b>gras</b>"_ba << u"<b>gras</b>"_s;
    QTest::newRow("entity") << "&amp;"_ba << u"&amp;"_s;
    QTest::newRow("100,000 characters, cut to 2047")
        << QByteArray(100'000, 'x') << QString(2047, u'x');
    // Every byte but NUL and the line breaks, in a scrambled order, neither blank nor quote at
    // the ends.
    QByteArray garbage;
    for (int i = 0; i < 256; ++i) {
        const auto byte = static_cast<char>((i * 167 + 89) % 256);
        if (byte != 0 && byte != '\n' && byte != '\r')
            garbage += byte;
    }
    garbage = 'G' + garbage + 'G';
    QTest::newRow("binary garbage") << garbage << decodeWindows1252(garbage);
}

// A language file is outside input: whatever it holds, the window opens, shows each text as
// written (no markup is followed, no file it names is opened), shows a hint when the pointer
// rests on a control, and closes on request.
void TestFiles::languageTextsShownAsWritten()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, shown);

    ProgramFolder folder;
    const QString pipe = folder.file(u"pipe"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    value.replace("FIFO", QFile::encodeName(pipe));
    if (shown.isNull())
        shown = decodeWindows1252(value);
    QByteArray file = "[CAPTIONS]\r\n";
    for (int key = 1; key <= 26; ++key)
        file += QByteArray::number(key).rightJustified(3, '0') + '=' + value + "\r\n";
    TestKit::writeFile(folder.file(u"Res.gl"_s), file);

    QProcess program;
    folder.start(program);
    const auto stopAtEnd = qScopeGuard([&program] { stop(program); });
    const QString window = waitForProgramWindow(program);
    QVERIFY2(!window.isEmpty(), "the window did not appear");

    // The pointer rests on the tempo arrows, whose hint is the text too.
    DesktopDriver::run(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, window, u"105"_s, u"51"_s});
    QTest::qWait(1500);

    const QStringList roles = {u"panel"_s,       u"check box"_s, u"label"_s,
                               u"push button"_s, u"slider"_s,    u"radio button"_s};
    const ScreenReader::Tree tree = ScreenReader::waitFor([&](const auto &read) {
        return std::all_of(roles.begin(), roles.end(),
                           [&](const QString &role) { return hasObject(read, role, shown); });
    });
    const QString description = ScreenReader::describe(tree);
    for (const QString &role : roles) {
        QVERIFY2(hasObject(tree, role, shown),
                 qPrintable(role + u" not read as written in:\n"_s + description));
    }
    // The window's own title, and the groups' captions.
    QVERIFY2(ScreenReader::find(tree, QString(), shown).size() >= 13, qPrintable(description));

    QVERIFY2(closeAndWait(program, window), "the program did not end when its window was closed");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files_e2e.moc"
