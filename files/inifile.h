#pragma once

#include "files/initext.h"
#include "files/iniwriteerror.h"

#include <QString>

#include <QStringView>
#include <optional>

// An INI file on disk, named by its full path. Constructing one touches no file; every read reads
// the file again and every write updates it on disk at once. The rules of the format are those of
// IniText (files/initext.h), the encoding is Windows-1252 (a language file may also be UTF-8, see
// languageFileEncoding in files/textencoding.h, and any file UTF-16 after its mark, which a write
// keeps) and the integer rules are those of parseIniInteger (files/iniinteger.h).
//
// Reads never fail: a missing, unreadable or non-regular file (a folder, a pipe, a device) reads
// as empty. Files of any size are read whole.
//
// Writes are atomic: the new content goes to a temporary file beside the old one, is synced to
// disk and then renamed over it, keeping the old file's permissions. On any failure the old file
// is left untouched and IniWriteError is thrown. A write is refused (IniWriteError) when the file
// exists but cannot be read: rewriting it from nothing would lose the user's lines.
class IniFile
{
public:
    // `encoding`: the file's; none for a language file's rule, UTF-8 or Windows-1252 as
    // languageFileEncoding() tells from the bytes.
    explicit IniFile(QString fullPath,
                     std::optional<TextEncoding> encoding = TextEncoding::Windows1252);

    const QString &fullPath() const { return m_fullPath; }

    QString readString(QStringView section, QStringView key, const QString &defaultValue) const;
    qint32 readInteger(QStringView section, QStringView key, qint32 defaultValue) const;

    void writeString(QStringView section, QStringView key, QStringView value);
    void writeInteger(QStringView section, QStringView key, qint32 value); // in decimal

private:
    IniText textOf(QByteArray bytes) const;

    QString m_fullPath;
    std::optional<TextEncoding> m_encoding;
};
