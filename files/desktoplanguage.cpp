/*
 * Turns the desktop's locale variables into the name of a shipped language file.
 * desktopLanguages() lists the wanted languages, best first, still with encoding and modifier.
 * shippedLanguageFileFor() strips each entry, looks it up through speaking() and stops at the
 * first match.
 */
#include "files/desktoplanguage.h"

#include "files/languagetable.h"

using namespace Qt::StringLiterals;

namespace {

// "pt_BR.UTF-8@euro" gives "pt_BR".
QString languageAndTerritory(const QString &entry)
{
    QString name = entry.section(u'@', 0, 0).section(u'.', 0, 0);
    name.replace(u'-', u'_'); // some desktops write "pt-BR"
    return name;
}

// A file may list several locales separated by blanks. The result points into kShippedLanguages,
// so comparing two pointers tells whether two names lead to the same file.
const ShippedLanguage *speaking(const QString &wanted)
{
    for (const ShippedLanguage &language : kShippedLanguages) {
        const auto locales = language.locales.split(u' ', Qt::SkipEmptyParts);
        for (const QStringView locale : locales) {
            if (locale.compare(wanted, Qt::CaseInsensitive) == 0)
                return &language;
        }
    }
    return nullptr;
}

} // namespace

QStringList desktopLanguages()
{
    QString locale;
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = qEnvironmentVariable(variable);
        if (!locale.isEmpty())
            break;
    }
    if (locale == u"C"_s || locale.startsWith(u"C."_s) || locale == u"POSIX"_s)
        return {};
    QStringList languages = qEnvironmentVariable("LANGUAGE").split(u':', Qt::SkipEmptyParts);
    if (!locale.isEmpty())
        languages.append(locale);
    return languages;
}

std::optional<QString> shippedLanguageFileFor(const QStringList &languages)
{
    for (const QString &entry : languages) {
        const QString wanted = languageAndTerritory(entry);
        if (wanted.isEmpty())
            continue;
        const ShippedLanguage *language = speaking(wanted);
        // "de_AT" is looked up whole first and then as "de", before the next entry gets its turn.
        if (language == nullptr && wanted.contains(u'_'))
            language = speaking(wanted.section(u'_', 0, 0));
        if (language == nullptr)
            continue;
        // French is the program's own: no file needed.
        if (language == speaking(u"fr"_s))
            return std::nullopt;
        return language->file.toString();
    }
    return std::nullopt;
}
