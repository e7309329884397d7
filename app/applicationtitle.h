#pragma once

#include <QString>

// The application's title, as the taskbar and error boxes show it: the executable's file name up
// to its first dot, with every letter after the first in lower case.
inline QString applicationTitle(const QString &executableFileName)
{
    const QString stem = executableFileName.section(u'.', 0, 0);
    if (stem.isEmpty())
        return stem;
    return stem.left(1) + stem.mid(1).toLower();
}
