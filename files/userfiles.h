#pragma once

#include <QString>
#include <QStringView>

// Where the files a user changes are: the settings file and the language file.
//
// A program folder the user may write to (a build folder, an unpacked copy) holds both, as it
// always has: each read by full path in the program's folder, the language file's presence
// tested in the current directory (files/programfolder.h). An installed program folder is shared
// and cannot be written, so each user then has a folder of their own, named by the application
// id under the desktop's configuration folder: their settings file, a copy of the shipped one at
// first, and their own language file if they put one there.
class UserFiles
{
public:
    // The program folder's files, found as described above. `programFolder` ends with "/".
    static UserFiles inProgramFolder(const QString &programFolder);
    // Every file in `folder` (ends with "/"), the language file's presence tested there too.
    static UserFiles inOwnFolder(const QString &folder);

    // The program folder when this user may write to it, otherwise their own folder.
    static UserFiles forThisUser(const QString &programFolder, QStringView applicationId);

    // Whether this user may make and replace files in `folder`.
    static bool userMayWriteIn(const QString &folder);
    // The user's own folder, made if it is missing and given a copy of the program folder's
    // settings file if it has none. When it is made (the user's first start), it also gets a
    // copy of the shipped language file of the desktop's language (files/desktoplanguage.h), if
    // there is one other than French.
    static UserFiles ownFolderFor(const QString &programFolder, QStringView applicationId);

    // $XDG_CONFIG_HOME/<applicationId>/, or ~/.config/<applicationId>/ when that is unset or
    // not an absolute path; ~ is $HOME, or this user's home in the password database when HOME is
    // unset or not an absolute path.
    static QString ownFolder(QStringView applicationId);

    QString folder() const { return m_folder; }
    QString settingsFile() const;
    QString languageFile() const;
    bool languageFilePresent() const;

private:
    UserFiles(QString folder, bool languageByBareName);

    QString m_folder;
    bool m_languageByBareName;
};
