/*
 * Answers with one fixed tag, without looking at the system.
 */
#include "icons/systemversion.h"

using namespace Qt::StringLiterals;

QString systemVersionTag()
{
    return u"NOXP"_s;
}
