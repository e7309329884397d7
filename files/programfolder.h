#pragma once

#include "files/programfiles.h"

#include <QString>
#include <QStringView>

// Which file is found where. The program expects to run with its own folder as the current
// directory, and looks for its files in two ways:
// - the settings file, and the language file's content, by full path in the program's folder
//   (the folder of the executable, whatever the current directory);
// - the presence of the icon library and of the language file, and the icon library and the
//   sounds themselves, by bare name, that is in the current directory.
// An installed program keeps each user's settings and language files in a folder of their own
// (files/userfiles.h). The files' names are in files/programfiles.h.
namespace ProgramFiles {

// The folder of the running executable with a trailing "/". Needs a QCoreApplication.
QString programFolder();

// The full path of a file in the program's folder (`folder` ends with "/").
QString inProgramFolder(const QString &folder, QStringView name);

// The path of a file named by its bare name: in the current directory.
QString byBareName(QStringView name);

// Whether a file of that bare name exists in the current directory.
bool presentByBareName(QStringView name);

// The icon library, by its bare name.
QString iconLibrary();

} // namespace ProgramFiles
