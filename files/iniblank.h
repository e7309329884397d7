#pragma once

#include <QChar>

// The blanks that INI names and values lose at their ends, and that an integer may start with.
inline bool isIniBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}
