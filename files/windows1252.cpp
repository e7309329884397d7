/*
 * Converts between Windows-1252 bytes and UTF-16. Both directions use kHighControlRange, indexed
 * when decoding and searched when encoding, so each byte decodes to a character that encodes back
 * to it.
 */
#include "files/windows1252.h"

#include <array>

namespace {

// Bytes 0x80-0x9F; every other byte is the code point of the same number.
constexpr std::array<char16_t, 32> kHighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
};

constexpr char kUnmappable = '?';

char encodeOne(char16_t unit)
{
    // Units 0x80 to 0x9F must go through the table: U+0081 is found there, but U+0080 is not and
    // becomes "?".
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
    for (std::size_t i = 0; i < kHighControlRange.size(); ++i) {
        // The position gives the byte: 0x20AC is at index 0 and becomes 0x80.
        if (kHighControlRange[i] == unit)
            return static_cast<char>(0x80 + i);
    }
    return kUnmappable;
}

} // namespace

QString decodeWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        *out++ = (value >= 0x80 && value <= 0x9F) ? QChar(kHighControlRange[value - 0x80])
                                                  : QChar(char16_t(value));
    }
    return text;
}

QByteArray encodeWindows1252(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        // A surrogate pair is one character and gives one "?"; a lone surrogate reaches encodeOne
        // and gives one too.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes.append(kUnmappable);
            ++i;
            continue;
        }
        bytes.append(encodeOne(unit.unicode()));
    }
    return bytes;
}
