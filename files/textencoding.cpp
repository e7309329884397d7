/*
 * Tells which of two encodings some bytes are in, and converts between bytes and text. Detection
 * rests on the strict check in isWellFormedUtf8; decodeText and encodeText detect nothing and go
 * by the encoding they are given, so a caller must pass the same one both ways.
 */
#include "files/textencoding.h"

#include "files/windows1252.h"

namespace {

constexpr QByteArrayView kByteOrderMark{"\xEF\xBB\xBF"};

bool isContinuation(unsigned char byte)
{
    // Continuation bytes have the bit form 10xxxxxx, 0x80 to 0xBF.
    return (byte & 0xC0) == 0x80;
}

} // namespace

bool isWellFormedUtf8(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char lead = data[i];
        qsizetype length = 0;
        // The second byte's range excludes overlong forms, surrogates and code points past
        // U+10FFFF (RFC 3629, table 3-7 of the Unicode standard).
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            // Left here are 0x80 to 0xC1 and 0xF5 to 0xFF, none of which can start a sequence.
            return false;
        }
        // The length is tested first, so data[i + 1] is not read past the end. E0 80 80 fails
        // because 0x80 is below 0xA0.
        if (size - i < length || data[i + 1] < low || data[i + 1] > high)
            return false;
        for (qsizetype k = 2; k < length; ++k) {
            if (!isContinuation(data[i + k]))
                return false;
        }
        i += length;
    }
    return true;
}

TextEncoding languageFileEncoding(QByteArrayView bytes)
{
    if (bytes.startsWith(kByteOrderMark))
        return TextEncoding::Utf8;
    bool multiByte = false;
    for (const char byte : bytes) {
        if (static_cast<unsigned char>(byte) >= 0x80) {
            multiByte = true;
            break;
        }
    }
    // Pure ASCII is well-formed UTF-8 as well, so multiByte is what keeps such a file
    // Windows-1252.
    return multiByte && isWellFormedUtf8(bytes) ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

QString decodeText(QByteArrayView bytes, TextEncoding encoding)
{
    return encoding == TextEncoding::Utf8 ? QString::fromUtf8(bytes) : decodeWindows1252(bytes);
}

QByteArray encodeText(QStringView text, TextEncoding encoding)
{
    return encoding == TextEncoding::Utf8 ? text.toUtf8() : encodeWindows1252(text);
}
