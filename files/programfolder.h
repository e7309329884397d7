#pragma once

#include <QString>

// The folder of the running executable with a trailing "/", whatever the current directory.
// Needs a QCoreApplication.
QString programFolder();
