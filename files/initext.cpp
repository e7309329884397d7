#include "files/initext.h"

#include "files/windows1252.h"

using namespace Qt::StringLiterals;

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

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

QString storedValue(QStringView value)
{
    const QString flat = withoutLineBreaks(value);
    const bool readsBackChanged =
        isQuoted(flat) || (!flat.isEmpty() && (isBlank(flat.front()) || isBlank(flat.back())));
    return readsBackChanged ? u'"' + flat + u'"' : flat;
}

} // namespace

IniText::IniText(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
    if (m_bytes.size() > kMaxFileBytes)
        m_bytes.truncate(kMaxFileBytes);

    const QByteArrayView all(m_bytes);
    qsizetype begin = 0;
    while (begin < all.size()) {
        const qsizetype lineFeed = all.indexOf('\n', begin);
        Line line;
        line.begin = begin;
        line.end = lineFeed < 0 ? all.size() : lineFeed + 1;
        line.contentEnd = lineFeed < 0 ? all.size() : lineFeed;
        if (lineFeed >= 0 && line.contentEnd > begin && all[line.contentEnd - 1] == '\r')
            --line.contentEnd;
        m_lines.append(line);
        begin = line.end;
    }
}

IniText::ParsedLine IniText::parse(const Line &line) const
{
    ParsedLine parsed;
    const qsizetype length = line.contentEnd - line.begin;
    if (length > kMaxLineBytes)
        return parsed;
    parsed.text = decodeWindows1252(QByteArrayView(m_bytes).sliced(line.begin, length));
    const QStringView text(parsed.text);

    qsizetype first = 0;
    while (first < text.size() && isBlank(text[first]))
        ++first;
    if (first == text.size() || text[first] == u';')
        return parsed;

    if (text[first] == u'[') {
        const qsizetype close = text.indexOf(u']', first + 1);
        if (close < 0)
            return parsed;
        parsed.kind = LineKind::Section;
        parsed.name = trimBlanks(text.sliced(first + 1, close - first - 1)).toString();
        return parsed;
    }

    const qsizetype equals = text.indexOf(u'=', first);
    if (equals < 0)
        return parsed;
    parsed.kind = LineKind::Key;
    parsed.name = trimBlanks(text.sliced(first, equals - first)).toString();
    parsed.valueStart = equals + 1;
    return parsed;
}

IniText::KeyLocation IniText::locate(QStringView section, QStringView key) const
{
    KeyLocation location;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const ParsedLine parsed = parse(m_lines[i]);
        if (parsed.kind == LineKind::Section) {
            if (location.sectionLine >= 0)
                break; // only the first section of that name counts
            if (sameName(parsed.name, section))
                location.sectionLine = i;
        } else if (parsed.kind == LineKind::Key && location.sectionLine >= 0) {
            if (sameName(parsed.name, key)) {
                location.keyLine = i;
                location.valueStart = parsed.valueStart;
                break;
            }
            location.lastKeyLine = i;
        }
    }
    return location;
}

std::optional<QString> IniText::value(QStringView section, QStringView key) const
{
    const KeyLocation location = locate(section, key);
    if (location.keyLine < 0)
        return std::nullopt;
    const ParsedLine parsed = parse(m_lines[location.keyLine]);
    QStringView value = trimBlanks(QStringView(parsed.text).sliced(parsed.valueStart));
    if (isQuoted(value))
        value = value.sliced(1, value.size() - 2);
    return value.left(kMaxValueLength).toString();
}

QByteArray IniText::newLineBytes() const
{
    for (const Line &line : m_lines) {
        if (line.end > line.contentEnd)
            return line.end - line.contentEnd == 2 ? "\r\n"_ba : "\n"_ba;
    }
    return "\r\n"_ba;
}

bool IniText::endsWithBlankLine() const
{
    if (m_lines.isEmpty())
        return true;
    const Line &last = m_lines.back();
    const QByteArrayView content =
        QByteArrayView(m_bytes).sliced(last.begin, last.contentEnd - last.begin);
    return content.trimmed().isEmpty();
}

QByteArray IniText::withValue(QStringView section, QStringView key, QStringView value) const
{
    const QByteArray newLine = newLineBytes();
    const QByteArray keyLine =
        encodeWindows1252(withoutLineBreaks(key)) + '=' + encodeWindows1252(storedValue(value));
    const KeyLocation location = locate(section, key);

    if (location.keyLine >= 0) {
        const Line &line = m_lines[location.keyLine];
        return m_bytes.left(line.begin + location.valueStart) +
               encodeWindows1252(storedValue(value)) + m_bytes.mid(line.contentEnd);
    }

    if (location.sectionLine >= 0) {
        const qsizetype after =
            location.lastKeyLine >= 0 ? location.lastKeyLine : location.sectionLine;
        const Line &line = m_lines[after];
        const bool lineHasEnding = line.end > line.contentEnd;
        return m_bytes.left(line.end) + (lineHasEnding ? QByteArray() : newLine) + keyLine +
               newLine + m_bytes.mid(line.end);
    }

    QByteArray result = m_bytes;
    if (!m_lines.isEmpty() && m_lines.back().end == m_lines.back().contentEnd)
        result += newLine; // the last line had no ending
    if (!endsWithBlankLine())
        result += newLine;
    return result + '[' + encodeWindows1252(withoutLineBreaks(section)) + ']' + newLine + keyLine +
           newLine;
}
