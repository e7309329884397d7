/*
 * Decides how a text file's bytes are encoded and converts them to and from characters. A language
 * file is classed by its mark or by a strict UTF-8 check, and that answer then selects the
 * converter for both decoding and encoding. UTF-16 content takes another path: its mark gives the
 * byte order, the units become UTF-8, and the way back puts the mark in front again. That round
 * trip deliberately allows lone surrogates, which the strict check rejects, so the two must not be
 * made to share one validator.
 */
#include "files/textencoding.h"

#include "files/windows1252.h"

#include <QtEndian>

namespace {

constexpr QByteArrayView kByteOrderMark{"\xEF\xBB\xBF"};

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

constexpr QByteArrayView kUtf16LittleEndianMark{"\xFF\xFE"};
constexpr QByteArrayView kUtf16BigEndianMark{"\xFE\xFF"};

QByteArrayView markOf(Utf16ByteOrder order)
{
    return order == Utf16ByteOrder::LittleEndian ? kUtf16LittleEndianMark : kUtf16BigEndianMark;
}

char16_t unitAt(const char *bytes, Utf16ByteOrder order)
{
    return order == Utf16ByteOrder::LittleEndian ? qFromLittleEndian<char16_t>(bytes)
                                                 : qFromBigEndian<char16_t>(bytes);
}

void appendUnit(QByteArray &bytes, char16_t unit, Utf16ByteOrder order)
{
    char pair[2];
    if (order == Utf16ByteOrder::LittleEndian)
        qToLittleEndian(unit, pair);
    else
        qToBigEndian(unit, pair);
    bytes.append(pair, 2);
}

// Does not refuse surrogates: 0xD800 comes out as ED A0 80, which is what lets utf8FromUtf16 carry
// an unpaired unit through.
void appendUtf8(QByteArray &bytes, char32_t code)
{
    if (code < 0x80) {
        bytes += char(code);
    } else if (code < 0x800) {
        bytes += char(0xC0 | (code >> 6));
        bytes += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        bytes += char(0xE0 | (code >> 12));
        bytes += char(0x80 | ((code >> 6) & 0x3F));
        bytes += char(0x80 | (code & 0x3F));
    } else {
        bytes += char(0xF0 | (code >> 18));
        bytes += char(0x80 | ((code >> 12) & 0x3F));
        bytes += char(0x80 | ((code >> 6) & 0x3F));
        bytes += char(0x80 | (code & 0x3F));
    }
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
        // C0 and C1 could only begin overlong forms, so they fall through to the rejection below,
        // as do stray continuation bytes and leads from F5 up.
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
            return false;
        }
        // The length test must come first, since it keeps the reads of this and the later bytes
        // inside the view.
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
    // The mark settles it alone, even if malformed bytes follow.
    if (bytes.startsWith(kByteOrderMark))
        return TextEncoding::Utf8;
    bool multiByte = false;
    for (const char byte : bytes) {
        if (static_cast<unsigned char>(byte) >= 0x80) {
            multiByte = true;
            break;
        }
    }
    // Empty or pure ASCII content stays Windows-1252, although it would pass the UTF-8 check too.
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

std::optional<Utf16ByteOrder> utf16ByteOrder(QByteArrayView bytes)
{
    if (bytes.startsWith(kUtf16LittleEndianMark))
        return Utf16ByteOrder::LittleEndian;
    if (bytes.startsWith(kUtf16BigEndianMark))
        return Utf16ByteOrder::BigEndian;
    return std::nullopt;
}

// Expects the bytes after the mark; a mark left in would be converted like any other character.
QByteArray utf8FromUtf16(QByteArrayView bytes, Utf16ByteOrder order)
{
    QByteArray utf8;
    // Three bytes per unit is the most needed: a surrogate pair takes four bytes for its two
    // units.
    utf8.reserve(bytes.size() / 2 * 3);
    const qsizetype units = bytes.size() / 2;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = unitAt(bytes.data() + 2 * i, order);
        if (QChar::isHighSurrogate(unit) && i + 1 < units) {
            const char16_t next = unitAt(bytes.data() + 2 * (i + 1), order);
            if (QChar::isLowSurrogate(next)) {
                appendUtf8(utf8, QChar::surrogateToUcs4(unit, next));
                ++i;
                continue;
            }
        }
        // Reached by ordinary units and by surrogates without a partner, including a high one at
        // the very end.
        appendUtf8(utf8, unit);
    }
    return utf8;
}

QByteArray utf16FromUtf8(QByteArrayView utf8, Utf16ByteOrder order)
{
    QByteArray bytes = markOf(order).toByteArray();
    // An upper bound, as no input byte yields more than one two-byte unit; the other 2 is the
    // mark.
    bytes.reserve(2 + utf8.size() * 2);
    const auto *data = reinterpret_cast<const unsigned char *>(utf8.data());
    const qsizetype size = utf8.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char lead = data[i];
        const qsizetype length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // What utf8FromUtf16 and Qt's encoder write is whole; anything else is one unknown
        // character per byte.
        bool whole = lead < 0x80 || (lead >= 0xC0 && lead < 0xF8 && i + length <= size);
        // The shifted mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
        // 4. E2 82 AC starts with 2 and ends as 0x20AC.
        char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
        // Testing whole first stops the loop at a bad byte and keeps a sequence cut short by the
        // end from being read past it.
        for (qsizetype k = 1; whole && k < length; ++k) {
            whole = isContinuation(data[i + k]);
            code = (code << 6) | (data[i + k] & 0x3F);
        }
        // Only one byte is skipped, so the bytes after a bad lead are examined afresh and a valid
        // character among them survives.
        if (!whole || code > 0x10FFFF) {
            appendUnit(bytes, QChar::ReplacementCharacter, order);
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            appendUnit(bytes, QChar::highSurrogate(code), order);
            appendUnit(bytes, QChar::lowSurrogate(code), order);
        } else {
            appendUnit(bytes, char16_t(code), order);
        }
        i += length;
    }
    return bytes;
}
