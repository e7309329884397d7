#pragma once

#include "files/builtintexts.h"

#include <QString>
#include <QStringList>
#include <QStringView>

// The optional language file: an INI file whose section "CAPTIONS" holds the window's texts under
// the keys "001" to "026", in the order of kWindowTexts (files/builtintexts.h). It is UTF-8 or
// Windows-1252, as languageFileEncoding (files/textencoding.h) tells from its bytes, or UTF-16
// after a UTF-16 byte-order mark.

inline constexpr int kLanguageKeyCount = static_cast<int>(kWindowTexts.size());
inline constexpr QStringView kLanguageSection = u"CAPTIONS";

// The key of a text: index 0 is "001".
QString languageKey(int index);

// The 26 texts in key order; a missing key, or a missing or unreadable file, gives empty texts.
QStringList readLanguageFile(const QString &fullPath);
