#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// How the bytes of one of our text files become characters.
enum class TextEncoding
{
    Windows1252, // every file the program has always read and written (files/windows1252.h)
    Utf8,        // language files as Linux editors save them
};

// Whether the bytes are well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing
// past U+10FFFF, no sequence cut short.
bool isWellFormedUtf8(QByteArrayView bytes);

// A language file is UTF-8 when it starts with the UTF-8 byte-order mark, or when it is
// well-formed UTF-8 and holds at least one multi-byte sequence. Anything else stays Windows-1252,
// so every file read before reads as it always did: accented Windows-1252 text is practically
// never well-formed UTF-8 (a letter such as "é" would have to be followed by just the right
// symbols).
TextEncoding languageFileEncoding(QByteArrayView bytes);

QString decodeText(QByteArrayView bytes, TextEncoding encoding);
// Characters Windows-1252 cannot hold become "?".
QByteArray encodeText(QStringView text, TextEncoding encoding);

// A file saved as "Unicode" (as Notepad calls UTF-16 with a byte-order mark) is read as UTF-16 and
// written back so, as the profile functions of the files' home platform do.
enum class Utf16ByteOrder
{
    LittleEndian, // mark FF FE
    BigEndian,    // mark FE FF
};

// The byte order the file's mark gives, or none when it starts with no UTF-16 mark.
std::optional<Utf16ByteOrder> utf16ByteOrder(QByteArrayView bytes);

// UTF-16 after its mark, as UTF-8 that the INI rules can work on byte by byte, and back with the
// mark. Every even-sized content comes back byte for byte: a surrogate without its partner is
// carried through as a three-byte sequence of its own, as a code point would be. A last odd byte
// is not a character and is dropped.
QByteArray utf8FromUtf16(QByteArrayView bytes, Utf16ByteOrder order);
QByteArray utf16FromUtf8(QByteArrayView utf8, Utf16ByteOrder order);
