#pragma once

#include <QStringView>
#include <QtGlobal>

#include <optional>

// Converts an INI value to a 32-bit integer, or nothing when it is not one.
// - Blanks (spaces, tabs) before the number are skipped; nothing may follow it.
// - Decimal with an optional "+" or "-", within the 32-bit signed range.
// - Hexadecimal after "$", "x", "X", "0x" or "0X", up to 8 significant digits. A hex value is a
//   32-bit pattern: values above 0x7FFFFFFF read as negative ("$FFFFFFFF" is -1), as the
//   platform these files come from converted them. A sign may come before the prefix and negates
//   the pattern: "-$10" is -16.
std::optional<qint32> parseIniInteger(QStringView text);
