#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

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
