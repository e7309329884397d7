#pragma once

#include "files/textencoding.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// The content of an INI file held in memory: finds values and makes the edited content of a write.
// It never touches a file, so the rules can be tested and fuzzed on bytes alone.
//
// The rules:
// - A UTF-8 byte-order mark at the very start (as some editors save) is not part of the content:
//   it is skipped when reading and kept as it is when writing.
// - A UTF-16 byte-order mark at the very start (little- or big-endian) makes the content UTF-16,
//   whatever encoding is given, and an edit is UTF-16 with the same mark. The rules below then
//   work on its UTF-8 form (utf8FromUtf16 in files/textencoding.h), so they hold unchanged.
// - Lines end with LF or CR LF; a lone CR is part of the line. Lines may be of any length.
// - A line whose first non-blank character is "[" and that holds a "]" starts a section; its name
//   is the text between them without surrounding blanks (spaces and tabs).
// - Inside a section, a line holding "=" (and not starting with ";", a comment) is a key; the name
//   is the text before the first "=" without surrounding blanks. Other lines are kept but ignored.
// - Names match without regard to case. Only the first section of a name is looked at, and in it
//   the first key of a name wins.
// - A value loses its surrounding blanks, then one pair of matching enclosing quotes (" or '),
//   then is cut to kMaxValueLength characters.
// - The rules work on the bytes, which is exact for both encodings (in UTF-8, no byte of a
//   multi-byte character is below 0x80), and only names that may match and the value returned
//   are decoded. A file of any size costs one pass. In Windows-1252 one byte is one character;
//   in UTF-8 a value is cut to kMaxValueLength UTF-16 units, never inside a character.
class IniText
{
public:
    static constexpr qsizetype kMaxValueLength = 2047;
    static constexpr QByteArrayView kByteOrderMark{"\xEF\xBB\xBF"};

    explicit IniText(QByteArray bytes, TextEncoding encoding = TextEncoding::Windows1252);

    // The value of the key, or nothing when the section or the key is missing.
    std::optional<QString> value(QStringView section, QStringView key) const;

    // The whole content with the key set to the value. An existing key keeps everything up to its
    // "=" and its line ending, and only its value changes; a missing key is added after the last
    // key line of its section (after the header when it has none), a missing section is added at
    // the end, after a blank line when the content does not already end with one. Every other
    // byte stays as it was, a byte-order mark included. New lines end like the first line that has
    // an ending, CR LF when none has. A value that would not read back as written (surrounding
    // blanks, or enclosed in matching quotes) is written in double quotes; line breaks in names and
    // values become blanks.
    QByteArray withValue(QStringView section, QStringView key, QStringView value) const;

private:
    // withValue on m_bytes, before it goes back to the file's own encoding.
    QByteArray edited(QStringView section, QStringView key, QStringView value) const;

    // Byte offsets of one line in m_bytes.
    struct Line
    {
        qsizetype begin = 0;
        qsizetype contentEnd = 0; // before the LF or CR LF
        qsizetype end = 0;        // after the LF or CR LF

        bool hasEnding() const { return end > contentEnd; }
    };
    struct KeyLocation
    {
        std::optional<Line> section;
        std::optional<Line> key;
        qsizetype valueStart = 0; // just after the key's "="
        std::optional<Line> lastKey;
    };

    Line lineAt(qsizetype begin) const;
    std::optional<Line> lastLine() const;
    KeyLocation locate(QStringView section, QStringView key) const;
    QByteArray newLineBytes() const;
    bool endsWithBlankLine() const;

    bool sameName(qsizetype begin, qsizetype end, QStringView name) const;

    std::optional<Utf16ByteOrder> m_utf16; // the file's, when it is UTF-16
    QByteArray m_bytes;                    // UTF-8 when the file is UTF-16
    TextEncoding m_encoding;
    qsizetype m_contentStart = 0; // after a byte-order mark
};
