/*
 * Builds paths from two bases: the executable's folder, by plain concatenation, and the current
 * directory.
 */
#include "files/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ProgramFiles {

QString programFolder()
{
    return QCoreApplication::applicationDirPath() + u'/';
}

QString inProgramFolder(const QString &folder, QStringView name)
{
    return folder + name;
}

QString byBareName(QStringView name)
{
    // Resolved at each call, so the result follows a change of the current directory.
    return QDir::current().absoluteFilePath(name.toString());
}

bool presentByBareName(QStringView name)
{
    return QFileInfo::exists(byBareName(name));
}

QString iconLibrary()
{
    return byBareName(kIconLibrary);
}

} // namespace ProgramFiles
