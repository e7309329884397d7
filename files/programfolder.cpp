#include "files/programfolder.h"

#include <QCoreApplication>

QString programFolder()
{
    return QCoreApplication::applicationDirPath() + u'/';
}
