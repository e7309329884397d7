/*
 * Reads the texts one key at a time through a single IniFile; a missing one stays as an empty
 * entry, so list positions keep matching keys.
 */
#include "files/languagefile.h"

#include "files/inifile.h"

QString languageKey(int index)
{
    return QString::number(index + 1).rightJustified(3, u'0');
}

QStringList readLanguageFile(const QString &fullPath)
{
    const IniFile file(fullPath, std::nullopt); // UTF-8 or Windows-1252, as the bytes tell
    QStringList texts;
    texts.reserve(kLanguageKeyCount);
    for (int i = 0; i < kLanguageKeyCount; ++i)
        texts.append(file.readString(kLanguageSection, languageKey(i), QString()));
    return texts;
}
