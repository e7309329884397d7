// libFuzzer target for the INI reader (as the settings and the language file use it, in
// Windows-1252, in UTF-8 and in UTF-16), the edit of a write, the integer conversion and the UTF-8
// check.
//
// Input: one byte n (taken modulo 32), then n bytes naming the section and the key as
// "section\nkey" (without "\n" the section is METRONOME), then the file's bytes.

#include "files/iniinteger.h"
#include "files/initext.h"
#include "files/languagefile.h"
#include "files/textencoding.h"
#include "files/windows1252.h"

#include <QString>
#include <QStringEncoder>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Names a caller of ours would use; others (with "=", "]", blanks...) cannot round-trip.
bool isPlainName(QStringView name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (c.unicode() > 0x7F || !c.isLetterOrNumber())
            return false;
    }
    return true;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

QByteArray utf16Bytes(QStringView text, Utf16ByteOrder order)
{
    QStringEncoder encoder(order == Utf16ByteOrder::LittleEndian ? QStringConverter::Utf16LE
                                                                 : QStringConverter::Utf16BE,
                           QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto *chars = reinterpret_cast<const char *>(data);
    const auto available = static_cast<qsizetype>(size) - 1;
    const qsizetype queryLength = qMin<qsizetype>(data[0] % 32, available);
    const QString query = decodeWindows1252(QByteArrayView(chars + 1, queryLength));
    const QByteArray file(chars + 1 + queryLength, available - queryLength);

    const qsizetype split = query.indexOf(u'\n');
    const QString section = split < 0 ? u"METRONOME"_s : query.left(split);
    const QString key = split < 0 ? query : query.mid(split + 1);

    const IniText text(file);
    const std::optional<QString> value = text.value(section, key);
    if (value) {
        check(value->size() <= IniText::kMaxValueLength);
        (void)parseIniInteger(*value);
    }
    (void)parseIniInteger(decodeWindows1252(file.left(64)));

    // Decoding and encoding give back every byte.
    check(encodeWindows1252(decodeWindows1252(file)) == file);

    // A byte-order mark in front changes nothing that is read (in front of a UTF-16 mark it would
    // make the file UTF-8).
    if (!file.startsWith(IniText::kByteOrderMark) && !utf16ByteOrder(file))
        check(IniText(IniText::kByteOrderMark + file).value(section, key) == value);

    // UTF-16 goes to UTF-8 and back unit for unit, lone surrogates included; the same text saved
    // as UTF-16 reads as it does in the code page.
    for (const Utf16ByteOrder order : {Utf16ByteOrder::LittleEndian, Utf16ByteOrder::BigEndian}) {
        const QByteArray even = file.left(file.size() & ~qsizetype(1));
        const QByteArray mark =
            order == Utf16ByteOrder::LittleEndian ? "\xFF\xFE"_ba : "\xFE\xFF"_ba;
        check(utf16FromUtf8(utf8FromUtf16(even, order), order) == mark + even);
        if (!file.startsWith(IniText::kByteOrderMark) && !utf16ByteOrder(file))
            check(IniText(utf16Bytes(decodeWindows1252(file), order)).value(section, key) == value);
    }

    // Well-formed UTF-8 survives Qt's decoder and encoder unchanged, but for a byte-order mark at
    // its start, which the decoder drops.
    if (isWellFormedUtf8(file)) {
        const QByteArrayView body =
            file.startsWith(IniText::kByteOrderMark) ? QByteArrayView(file).sliced(3) : file;
        check(QString::fromUtf8(file).toUtf8() == body);
    }

    // The language file's texts, as the window reads them, in the encoding its bytes tell.
    const TextEncoding encoding = languageFileEncoding(file);
    check(encoding == TextEncoding::Windows1252 || file.startsWith(IniText::kByteOrderMark) ||
          isWellFormedUtf8(file));
    const IniText language(file, encoding);
    for (int i = 0; i < kLanguageKeyCount; ++i) {
        const std::optional<QString> caption = language.value(kLanguageSection, languageKey(i));
        check(!caption || caption->size() <= IniText::kMaxValueLength);
        check(!caption || caption->isEmpty() || !caption->back().isHighSurrogate());
    }

    // A write reads back as written, and writing it again changes nothing.
    if (isPlainName(section) && isPlainName(key)) {
        const QString written = u"fuzz € \"value\" "_s;
        const QByteArray edited = text.withValue(section, key, written);
        const IniText updated(edited);
        const std::optional<QString> readBack = updated.value(section, key);
        check(readBack.has_value() && *readBack == written);
        check(updated.withValue(section, key, written) == edited);
        check(utf16ByteOrder(edited) == utf16ByteOrder(file));
    }
    return 0;
}
