// The program's entry: one copy at a time, the icon library in the current folder, then the window.

#include "app/afterfirstpaint.h"
#include "app/applicationtitle.h"
#include "app/commandline.h"
#include "app/deferredsound.h"
#include "app/instancelock.h"
#include "app/mediaplayerbus.h"
#include "app/sessionwatch.h"
#include "app/terminationsignals.h"
#include "files/builtintexts.h"
#include "files/programfolder.h"
#include "files/userfiles.h"
#include "icons/embeddedpictures.h"
#include "ui/messagedialog.h"
#include "ui/showlibraryicon.h"
#include "ui/unit1.h"
#include "ui/windowcontrols.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <csignal>
#include <malloc.h>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// The beat stream's name: the window's title as the language file gives it (the program's own,
// when the file leaves it blank).
QString streamName(const QString &windowTitle)
{
    QString name = windowTitle.trimmed();
    if (name.isEmpty()) {
        for (const WindowText &text : kWindowTexts) {
            if (text.place == TextPlace::WindowTitle)
                name = text.french.toString();
        }
    }
    return name;
}

// Who plays, to the desktop's volume mixers: the menu entry's id, icon and name, as the menu and
// the media controls list the program, and the window's title for the beat stream.
SoundIdentity soundIdentity(const QString &windowTitle)
{
    return {METRONOME_APP_ID, METRONOME_APP_ID, METRONOME_DISPLAY_NAME,
            streamName(windowTitle).toUtf8()};
}

// The program icon as a PNG file for the media controls: the icon theme's, when installed;
// otherwise drawn into the user's cache. Nothing when neither can be had.
QUrl playerArt()
{
    const QString name = QStringLiteral(METRONOME_APP_ID ".png");
    const QString installed = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                     u"icons/hicolor/256x256/apps/"_s + name);
    if (!installed.isEmpty())
        return QUrl::fromLocalFile(installed);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/" METRONOME_APP_ID);
    QSaveFile file(folder + u'/' + name);
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) ||
        !programIcon().pixmap(256).save(&file, "PNG") || !file.commit())
        return {};
    return QUrl::fromLocalFile(file.fileName());
}

// The sound layer's module lives beside the program.
QString soundModulePath()
{
    return QApplication::applicationDirPath() + u'/' + QLatin1StringView(SoundModule::kFileName);
}

// Each thread's heap of its own reserves 64 MiB of address space. Where the address space is
// limited (ulimit -v), the program's threads share one, which leaves the sound server's buffers
// the room they need.
void shareOneHeapWhereAddressSpaceIsLimited()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        mallopt(M_ARENA_MAX, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> status = handleInformationOptions(argc, argv))
        return *status;

    shareOneHeapWhereAddressSpaceIsLimited();
    // Before any thread is made, so that every thread the program and its libraries make blocks
    // the termination signals too, leaving them to the watch's own thread.
    TerminationSignals termination;
    // A write past the file size limit (ulimit -f, which some sessions and containers set) fails
    // with EFBIG, reported as any refused save, instead of ending the program by SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);

    // Held for the life of the process; a second copy leaves at once, without a word.
    const InstanceLock marker(u"PENDORAK"_s);
    if (marker.state() == InstanceLock::State::HeldElsewhere)
        return 0;

    // The window repaints one small picture per beat: a shared-memory image costs the X server
    // and us a round trip each time, more than sending its few kilobytes.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication application(argc, argv);
    QApplication::setStyle(u"Fusion"_s);
    QApplication::setApplicationName(
        applicationTitle(QFileInfo(QApplication::applicationFilePath()).fileName()));
    // Docks and window lists match the window to the menu entry of this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(METRONOME_APP_ID));

    if (!ProgramFiles::presentByBareName(ProgramFiles::kIconLibrary)) {
        QApplication::setWindowIcon(programIcon());
        DeferredSound alerts(soundModulePath());
        alerts.setIdentity(soundIdentity({}));
        alerts.beep(SoundService::Beep::Error);
        MessageDialog::showModal(MessageDialog::Kind::Warning,
                                 MessageDialog::titleFor(MessageDialog::Kind::Warning),
                                 u"Le fichier "_s + ProgramFiles::kIconLibrary +
                                     u" est introuvable !\r\nMerci de réinstaller ce logiciel."_s);
        return 0;
    }

    DeferredSound sounds(soundModulePath());
    TForm1 form(sounds, UserFiles::forThisUser(ProgramFiles::programFolder(),
                                               QStringLiteral(METRONOME_APP_ID)));
    // A session or a system that ends the program closes the window as its close button does.
    const SessionWatch session(termination);
    QObject::connect(&session, &SessionWatch::endRequested, &form, &TForm1::closeUnattended);
    QObject::connect(&session, &SessionWatch::saveRequested, &form, &TForm1::saveUnattended);
    sounds.setIdentity(soundIdentity(form.windowTitle()));
    form.show();
    // The program's other windows (its messages) take the application's icon. Given once the
    // window exists, with its own: given before, Qt would convert and send every size of it to
    // the X server twice as it makes the window.
    QApplication::setWindowIcon(programIcon());
    // The media keys and the desktop's media controls reach the copy that holds the lock.
    WindowControls controls(form);
    // Listed by the menu entry's name, as the desktop lists the program everywhere else.
    MediaPlayerBus player(controls, QStringLiteral(METRONOME_DISPLAY_NAME),
                          QStringLiteral(METRONOME_APP_ID));
    const bool soleCopy = marker.state() == InstanceLock::State::Acquired;
    // The window first: the sound layer, the sound server and the sounds once it is on the
    // screen, still long before a first Start can come; then the session bus.
    const AfterFirstPaint afterWindow(form, [&sounds, &player, soleCopy] {
        sounds.load();
        if (soleCopy) {
            player.setArtUrl(playerArt());
            player.join();
        }
    });
    return QApplication::exec();
}
