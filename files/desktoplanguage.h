#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The desktop's language, as programs translated with gettext find it, and the shipped language
// file that speaks it.

// The languages the desktop asks for, best first, in the usual order of precedence: the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty is the locale; when it is "C" or "POSIX"
// (no language at all) nothing is asked for. Otherwise LANGUAGE, a colon-separated list, comes
// before it when it is set and not empty. Each entry is given as the variables hold it
// ("pt_BR.UTF-8@euro").
QStringList desktopLanguages();

// The file of kShippedLanguages (files/languagetable.h) for the first entry of `languages` that
// one of them speaks, as gettext picks a catalogue: an entry "pt_BR" is for a file of "pt_BR" or
// of "pt", an entry "pt" only for a file of "pt"; the encoding and modifier ("pt_BR.UTF-8@euro")
// do not count. Nothing when that language is French, the program's own, or when none matches.
std::optional<QString> shippedLanguageFileFor(const QStringList &languages);
