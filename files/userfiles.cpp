#include "files/userfiles.h"

#include "files/desktoplanguage.h"
#include "files/programfolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The desktop's folders are private to their user. Missing parents are made too; a failure is
// left for the save to report with the file's path.
void makePrivateFolder(const QString &folder)
{
    const QString parent = QFileInfo(QDir::cleanPath(folder)).path();
    if (!QFileInfo::exists(parent) && parent != folder)
        makePrivateFolder(parent);
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
}

// $HOME, or when that is unset or not a full path the home the password database gives this
// user, as the desktop's folder rules expect (Qt would take "/").
QString homeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home))
        return home;
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return QFile::decodeName(found->pw_dir);
    return QDir::rootPath();
}

bool existsOrDangles(const QString &path)
{
    const QFileInfo file(path);
    return file.exists() || file.isSymLink();
}

} // namespace

UserFiles::UserFiles(QString folder, bool languageByBareName)
    : m_folder(std::move(folder))
    , m_languageByBareName(languageByBareName)
{}

UserFiles UserFiles::inProgramFolder(const QString &programFolder)
{
    return UserFiles(programFolder, true);
}

UserFiles UserFiles::inOwnFolder(const QString &folder)
{
    return UserFiles(folder, false);
}

UserFiles UserFiles::forThisUser(const QString &programFolder, QStringView applicationId)
{
    return userMayWriteIn(programFolder) ? inProgramFolder(programFolder)
                                         : ownFolderFor(programFolder, applicationId);
}

bool UserFiles::userMayWriteIn(const QString &folder)
{
    // The settings file is replaced through a new file beside it: the folder must take new files.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

UserFiles UserFiles::ownFolderFor(const QString &programFolder, QStringView applicationId)
{
    UserFiles own = inOwnFolder(ownFolder(applicationId));
    const bool firstStart = !QFileInfo::exists(own.m_folder);
    makePrivateFolder(own.m_folder);
    // QFile::copy never replaces a file: a settings file the user has is theirs. The copy keeps
    // the shipped file's permissions, which may not let its owner write.
    const QString settings = own.settingsFile();
    if (!existsOrDangles(settings) &&
        QFile::copy(ProgramFiles::inProgramFolder(programFolder, ProgramFiles::kSettingsFile),
                    settings))
        QFile::setPermissions(settings, QFile::permissions(settings) | QFile::WriteOwner);
    // The desktop's language, once: from then on the user's own choice (a file copied there, or
    // none for French) is left alone.
    if (firstStart) {
        if (const std::optional<QString> file = shippedLanguageFileFor(desktopLanguages())) {
            const QString language = own.languageFile();
            const QString shipped = ProgramFiles::inProgramFolder(
                programFolder, QString(ProgramFiles::kLanguagesFolder + u'/' + *file));
            if (QFile::copy(shipped, language))
                QFile::setPermissions(language, QFile::permissions(language) | QFile::WriteOwner);
        }
    }
    return own;
}

QString UserFiles::ownFolder(QStringView applicationId)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(base))
        base = homeFolder() + u"/.config";
    return QDir::cleanPath(base) + u'/' + applicationId + u'/';
}

QString UserFiles::settingsFile() const
{
    return ProgramFiles::inProgramFolder(m_folder, ProgramFiles::kSettingsFile);
}

QString UserFiles::languageFile() const
{
    return ProgramFiles::inProgramFolder(m_folder, ProgramFiles::kLanguageFile);
}

bool UserFiles::languageFilePresent() const
{
    return m_languageByBareName ? ProgramFiles::presentByBareName(ProgramFiles::kLanguageFile)
                                : QFileInfo::exists(languageFile());
}
