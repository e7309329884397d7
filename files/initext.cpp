/*
 * Finds and edits INI values by byte offsets instead of building a tree of sections and keys.
 * Reading and editing both start in locate(), which walks the lines with lineAt() and parseLine()
 * and reports how far it got: no section, a section without the key, or the key itself. value()
 * decodes the bytes found there, and edited() splices new bytes in at that place, so the rest
 * passes through untouched. Offsets count from the start of m_bytes, a byte-order mark included.
 */
#include "files/initext.h"

#include "files/iniblank.h"
#include "files/windows1252.h"

using namespace Qt::StringLiterals;

namespace {

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

bool isQuoted(QStringView text)
{
    return text.size() >= 2 && isQuote(text.front()) && text.front() == text.back();
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A line break inside a name or value would cut the line in two and corrupt the file.
QString withoutLineBreaks(QStringView text)
{
    QString result = text.toString();
    result.replace(u'\r', u' ');
    result.replace(u'\n', u' ');
    return result;
}

// Line breaks become blanks first, so a value ending in one is then seen to end in a blank and
// gets quotes. A value already enclosed in quotes gets a second pair, because value() strips one
// pair: "a" is stored as ""a"" and reads back with its own quotes.
QString storedValue(QStringView value)
{
    const QString flat = withoutLineBreaks(value);
    const bool readsBackChanged =
        isQuoted(flat) ||
        (!flat.isEmpty() && (isIniBlank(flat.front()) || isIniBlank(flat.back())));
    return readsBackChanged ? u'"' + flat + u'"' : flat;
}

// Byte offsets [begin, end) in the file.
struct Span
{
    qsizetype begin = 0;
    qsizetype end = 0;

    qsizetype size() const { return end - begin; }
};

// The span without the blanks at its ends.
Span trimBlanks(QByteArrayView bytes, Span span)
{
    while (span.begin < span.end && isIniBlank(QChar::fromLatin1(bytes[span.begin])))
        ++span.begin;
    while (span.end > span.begin && isIniBlank(QChar::fromLatin1(bytes[span.end - 1])))
        --span.end;
    return span;
}

enum class LineKind
{
    Other,
    Section,
    Key
};

struct ParsedLine
{
    LineKind kind = LineKind::Other;
    Span name;
    qsizetype valueStart = 0; // just after "="
};

// Offsets found in `line` are relative to the first non-blank byte, so content.begin is added
// back. For "  Tempo = 120" at offset 0, content.begin is 2 and "=" is found at 6: the name spans
// [2, 7) once trimmed and valueStart is 9. A line starting with "[" but lacking "]" stays Other
// even when it holds "=".
ParsedLine parseLine(QByteArrayView bytes, qsizetype begin, qsizetype contentEnd)
{
    ParsedLine parsed;
    const Span content = trimBlanks(bytes, {begin, contentEnd});
    if (content.size() == 0 || bytes[content.begin] == ';')
        return parsed;
    const QByteArrayView line = bytes.sliced(content.begin, contentEnd - content.begin);
    if (line.front() == '[') {
        const qsizetype close = line.indexOf(']', 1);
        if (close < 0)
            return parsed;
        parsed.kind = LineKind::Section;
        parsed.name = trimBlanks(bytes, {content.begin + 1, content.begin + close});
        return parsed;
    }
    const qsizetype equals = line.indexOf('=');
    if (equals < 0)
        return parsed;
    parsed.kind = LineKind::Key;
    parsed.name = trimBlanks(bytes, {content.begin, content.begin + equals});
    parsed.valueStart = content.begin + equals + 1;
    return parsed;
}

} // namespace

// Each initializer uses the members before it, so their declaration order in the class matters.
// UTF-16 content loses its two-byte mark, becomes UTF-8 and is treated as Utf8 from then on,
// whatever encoding was passed.
IniText::IniText(QByteArray bytes, TextEncoding encoding)
    : m_utf16(utf16ByteOrder(bytes))
    , m_bytes(m_utf16 ? utf8FromUtf16(QByteArrayView(bytes).sliced(2), *m_utf16) : std::move(bytes))
    , m_encoding(m_utf16 ? TextEncoding::Utf8 : encoding)
    , m_contentStart(m_bytes.startsWith(kByteOrderMark) ? kByteOrderMark.size() : 0)
{}

// For "a\r\nb" the line at 0 has contentEnd 1 and end 3. A final line without a line feed has
// contentEnd equal to end, which is what makes hasEnding() false.
IniText::Line IniText::lineAt(qsizetype begin) const
{
    const QByteArrayView all(m_bytes);
    const qsizetype lineFeed = all.indexOf('\n', begin);
    Line line;
    line.begin = begin;
    line.end = lineFeed < 0 ? all.size() : lineFeed + 1;
    line.contentEnd = lineFeed < 0 ? all.size() : lineFeed;
    if (lineFeed >= 0 && line.contentEnd > begin && all[line.contentEnd - 1] == '\r')
        --line.contentEnd;
    return line;
}

std::optional<IniText::Line> IniText::lastLine() const
{
    const QByteArrayView all(m_bytes);
    // Past this check there is at least one content byte, which keeps the slice below within
    // range.
    if (all.size() == m_contentStart)
        return std::nullopt;
    // The last line ends with the last byte; its begin follows the line feed before that.
    const qsizetype previousLineFeed =
        all.first(all.size() - 1).sliced(m_contentStart).lastIndexOf('\n');
    return lineAt(previousLineFeed < 0 ? m_contentStart : m_contentStart + previousLineFeed + 1);
}

bool IniText::sameName(qsizetype begin, qsizetype end, QStringView name) const
{
    // In the code page one byte is one character, so a name of another length cannot match and
    // is not decoded at all.
    if (m_encoding == TextEncoding::Windows1252 && end - begin != name.size())
        return false;
    // The "::" is needed: inside the class the plain name finds only this member, which takes
    // offsets.
    return ::sameName(decodeText(QByteArrayView(m_bytes).sliced(begin, end - begin), m_encoding),
                      name);
}

// Keys before the first matching header are ignored. When the key is missing, the walk runs to the
// next header or the end, so lastKey is then the section's last key line and tells edited() where
// to insert, ahead of any comments or blank lines that follow it.
IniText::KeyLocation IniText::locate(QStringView section, QStringView key) const
{
    const QByteArrayView all(m_bytes);
    KeyLocation location;
    for (qsizetype begin = m_contentStart; begin < all.size();) {
        const Line line = lineAt(begin);
        begin = line.end;
        const ParsedLine parsed = parseLine(all, line.begin, line.contentEnd);
        if (parsed.kind == LineKind::Section) {
            if (location.section)
                break; // only the first section of that name counts
            if (sameName(parsed.name.begin, parsed.name.end, section))
                location.section = line;
        } else if (parsed.kind == LineKind::Key && location.section) {
            if (sameName(parsed.name.begin, parsed.name.end, key)) {
                location.key = line;
                location.valueStart = parsed.valueStart;
                break;
            }
            location.lastKey = line;
        }
    }
    return location;
}

std::optional<QString> IniText::value(QStringView section, QStringView key) const
{
    const KeyLocation location = locate(section, key);
    if (!location.key)
        return std::nullopt;
    const QByteArrayView all(m_bytes);
    // Blanks outside the quotes must go first, or the quotes would not be at the ends. Blanks
    // inside them are kept, and a lone quote is too short to be a pair and stays.
    Span value = trimBlanks(all, {location.valueStart, location.key->contentEnd});
    if (value.size() >= 2 && isQuote(QChar::fromLatin1(all[value.begin])) &&
        all[value.begin] == all[value.end - 1])
        value = {value.begin + 1, value.end - 1};
    // Cut to kMaxValueLength UTF-16 units, never inside a character. A Windows-1252 byte is one
    // unit, so a long value's bytes are cut before they are decoded.
    const qsizetype bytes = m_encoding == TextEncoding::Windows1252
                                ? qMin(value.size(), kMaxValueLength)
                                : value.size();
    QString text = decodeText(all.sliced(value.begin, bytes), m_encoding);
    // If unit 2046, the last one that fits, is the first half of a surrogate pair, the cut moves
    // to 2046 units so that no half character is left.
    if (text.size() > kMaxValueLength)
        text.truncate(text.at(kMaxValueLength - 1).isHighSurrogate() ? kMaxValueLength - 1
                                                                     : kMaxValueLength);
    return text;
}

QByteArray IniText::newLineBytes() const
{
    const QByteArrayView all(m_bytes);
    const qsizetype lineFeed = all.indexOf('\n', m_contentStart);
    if (lineFeed < 0)
        return "\r\n"_ba;
    return lineFeed > m_contentStart && all[lineFeed - 1] == '\r' ? "\r\n"_ba : "\n"_ba;
}

bool IniText::endsWithBlankLine() const
{
    const std::optional<Line> last = lastLine();
    // Empty content counts as ending blank, so a new file starts with its section header and not
    // with an empty line.
    if (!last)
        return true;
    return QByteArrayView(m_bytes)
        .sliced(last->begin, last->contentEnd - last->begin)
        .trimmed()
        .isEmpty();
}

QByteArray IniText::withValue(QStringView section, QStringView key, QStringView value) const
{
    QByteArray bytes = edited(section, key, value);
    return m_utf16 ? utf16FromUtf8(bytes, *m_utf16) : bytes;
}

QByteArray IniText::edited(QStringView section, QStringView key, QStringView value) const
{
    const QByteArray newLine = newLineBytes();
    const QByteArray keyLine = encodeText(withoutLineBreaks(key), m_encoding) + '=' +
                               encodeText(storedValue(value), m_encoding);
    const KeyLocation location = locate(section, key);

    if (location.key) {
        // Blanks after "=" belong to the replaced part: setting 90 in "Tempo = 120\r\n" gives
        // "Tempo =90\r\n".
        return m_bytes.left(location.valueStart) + encodeText(storedValue(value), m_encoding) +
               m_bytes.mid(location.key->contentEnd);
    }

    if (location.section) {
        // The anchor may be the unended last line of the file; without the extra line break the
        // new key would be glued to it. "[A]" with b set to 1 becomes "[A]\r\nb=1\r\n".
        const Line &line = location.lastKey ? *location.lastKey : *location.section;
        return m_bytes.left(line.end) + (line.hasEnding() ? QByteArray() : newLine) + keyLine +
               newLine + m_bytes.mid(line.end);
    }

    QByteArray result = m_bytes;
    // The first break ends an unfinished last line, the second makes the blank separator. Adding
    // d=2 in section C to "[A]\nb=1" gives "[A]\nb=1\n\n[C]\nd=2\n".
    if (const std::optional<Line> last = lastLine(); last && !last->hasEnding())
        result += newLine;
    if (!endsWithBlankLine())
        result += newLine;
    return result + '[' + encodeText(withoutLineBreaks(section), m_encoding) + ']' + newLine +
           keyLine + newLine;
}
