/*
 * Reads a number in one left-to-right pass: blanks, sign, base prefix, then digits up to the end
 * of the text. The digits gather in an unsigned 64-bit magnitude, and the base decides how that
 * becomes a signed 32-bit result.
 */
#include "files/iniinteger.h"

#include "files/iniblank.h"

namespace {

constexpr quint64 kMaxPattern = 0xFFFFFFFFu;
constexpr quint64 kMaxPositive = 2147483647u;
constexpr quint64 kMaxNegative = 2147483648u;

int digitValue(QChar character, int base)
{
    const char16_t c = character.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (base == 16 && c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (base == 16 && c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool isHexMark(QChar c)
{
    return c == u'x' || c == u'X';
}

} // namespace

std::optional<qint32> parseIniInteger(QStringView text)
{
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size && isIniBlank(text[i]))
        ++i;

    bool negative = false;
    if (i < size && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    int base = 10;
    if (i < size && (text[i] == u'$' || isHexMark(text[i]))) {
        base = 16;
        ++i;
    } else if (i + 1 < size && text[i] == u'0' && isHexMark(text[i + 1])) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digit after it, such as "-" or "0x", ends here, as does empty text.
    if (i == size)
        return std::nullopt;

    // Stops as soon as the magnitude leaves 32 bits, so a long run of digits costs nothing more.
    quint64 magnitude = 0;
    for (; i < size; ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0)
            return std::nullopt;
        // This cannot overflow: the magnitude is at most 0xFFFFFFFF beforehand, so the result
        // stays below 2^36.
        magnitude = magnitude * static_cast<quint64>(base) + static_cast<quint64>(digit);
        if (magnitude > kMaxPattern)
            return std::nullopt;
    }

    if (base == 16) {
        const auto pattern = static_cast<quint32>(magnitude);
        // Unsigned subtraction wraps modulo 2^32: "-$10" gives 0xFFFFFFF0, which is -16.
        return static_cast<qint32>(negative ? 0u - pattern : pattern);
    }
    if (magnitude > (negative ? kMaxNegative : kMaxPositive))
        return std::nullopt;
    // Widened to 64 bits because 2147483648 must be held as a positive number before it is
    // negated.
    const auto signedMagnitude = static_cast<qint64>(magnitude);
    return static_cast<qint32>(negative ? -signedMagnitude : signedMagnitude);
}
