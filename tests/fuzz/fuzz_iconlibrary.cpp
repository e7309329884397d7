// libFuzzer target for the icon library: the format's decoder and encoder, and each picture of a
// library that loads, rendered by Qt Svg the way the program shows it.
//
// Input: one byte choosing how the rest becomes a library file (taken modulo 3), then the rest:
//   0  the file itself, byte for byte;
//   1  the file with its last 32 bytes replaced by the right digest, so that the table's checks
//      and the pictures are reached by a mutated layout;
//   2  records "id (1 byte), length (2 bytes, little-endian), that many bytes of picture", encoded
//      into a library: the pictures keep a sound layout whatever the mutations.

#include "icons/format/iconlibraryformat.h"
#include "icons/iconlibrary.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace IF = IconLibraryFormat;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

quint32 wordAt(const QByteArray &file, qsizetype at)
{
    return qFromLittleEndian<quint32>(file.constData() + at);
}

QByteArray withFreshDigest(QByteArray file)
{
    if (file.size() < IF::kDigestSize)
        return file;
    file.chop(IF::kDigestSize);
    file.append(QCryptographicHash::hash(file, QCryptographicHash::Sha256));
    return file;
}

QList<IF::Entry> entriesFromRecords(QByteArrayView bytes)
{
    QList<IF::Entry> entries;
    while (bytes.size() >= 3) {
        const quint32 id = quint8(bytes[0]);
        const qsizetype length =
            std::min<qsizetype>(qFromLittleEndian<quint16>(bytes.data() + 1), bytes.size() - 3);
        entries.append({id, bytes.sliced(3, length).toByteArray()});
        bytes = bytes.sliced(3 + length);
    }
    return entries;
}

// Whether encode() can write these entries: unique ids, not too many, and within the size bound.
bool encodable(const QList<IF::Entry> &entries)
{
    if (entries.size() > qsizetype(IF::kMaxEntries))
        return false;
    QSet<quint32> ids;
    qsizetype size = IF::kHeaderSize + IF::kEntrySize * entries.size() + IF::kDigestSize;
    for (const IF::Entry &entry : entries) {
        if (ids.contains(entry.id))
            return false;
        ids.insert(entry.id);
        size += entry.data.size();
    }
    return size <= IF::kMaxFileSize;
}

// What must hold of a file that decoded: the table matches the entries, every picture lies
// between the table and the digest, and the encoder writes the same entries back.
void checkDecoded(const QByteArray &file, const QList<IF::Entry> &entries)
{
    check(entries.size() <= qsizetype(IF::kMaxEntries));
    check(qsizetype(wordAt(file, 12)) == entries.size());
    const qsizetype tableEnd = IF::kHeaderSize + IF::kEntrySize * entries.size();
    const qsizetype digestStart = file.size() - IF::kDigestSize;
    check(tableEnd <= digestStart);

    QSet<quint32> ids;
    // The encoder's layout: pictures back to back in row order right after the table.
    bool canonical = true;
    qsizetype next = tableEnd;
    for (qsizetype row = 0; row < entries.size(); ++row) {
        const IF::Entry &entry = entries[row];
        const qsizetype at = IF::kHeaderSize + IF::kEntrySize * row;
        check(!ids.contains(entry.id));
        ids.insert(entry.id);
        check(wordAt(file, at) == entry.id);
        const qsizetype offset = wordAt(file, at + 4);
        const qsizetype length = wordAt(file, at + 8);
        check(length == entry.data.size());
        if (length == 0) {
            check(offset == 0);
            continue;
        }
        check(offset >= tableEnd && offset + length <= digestStart);
        check(file.sliced(offset, length) == entry.data);
        canonical = canonical && offset == next;
        next = offset + length;
    }
    canonical = canonical && next == digestStart;

    // Blobs may overlap, so the entries can add up to more than the format allows.
    const std::optional<QByteArray> encoded = IF::encode(entries);
    check(encoded.has_value() == encodable(entries));
    if (encoded) {
        check((*encoded == file) == canonical);
        check(IF::decode(*encoded) == entries);
    }
}

// Any change of a byte, one byte less or one more, and the digest no longer matches.
void checkTamperingIsRefused(const QByteArray &file)
{
    QByteArray flipped = file;
    const qsizetype at = qsizetype(qHash(file) % std::size_t(file.size()));
    flipped[at] = char(flipped[at] ^ (1 << (file.size() % 8)));
    check(!IF::decode(flipped));
    check(!IF::decode(QByteArrayView(file).chopped(1)));
    check(!IF::decode(QByteArray(file).append('\0')));
}

// As the program shows a picture: by position, at a small size, on a 1× and a 2× screen.
void render(const QByteArray &file, const QList<IF::Entry> &entries)
{
    const std::unique_ptr<IconLibrary> library = IconLibrary::fromData(file);
    check(library != nullptr);
    check(library->slotCount() == entries.size());
    for (int position = 0; position < library->slotCount(); ++position) {
        const qreal ratio = position % 2 == 0 ? 1.0 : 2.0;
        const QPixmap picture = library->iconAtPosition(position, 16, ratio);
        check(picture.isNull() || picture.size() == QSize(16, 16) * ratio);
        // Nothing for an empty slot, nor for a compressed picture, which could inflate to GiBs.
        if (entries[position].data.isEmpty() || entries[position].data.startsWith("\x1f\x8b"))
            check(picture.isNull());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Pictures need a GUI application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt Svg warns about each damaged picture: the warnings cost time and bury the findings.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static int argc = 1;
    static char name[] = "fuzz_iconlibrary";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0 || size > std::size_t(IF::kMaxFileSize))
        return 0;
    const QByteArrayView rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    QByteArray file;
    std::optional<QList<IF::Entry>> built;
    switch (data[0] % 3) {
    case 0:
        file = rest.toByteArray();
        break;
    case 1:
        file = withFreshDigest(rest.toByteArray());
        break;
    default:
        built = entriesFromRecords(rest);
        const std::optional<QByteArray> encoded = IF::encode(*built);
        check(encoded.has_value() == encodable(*built));
        if (!encoded)
            return 0;
        file = *encoded;
    }

    const std::optional<QList<IF::Entry>> entries = IF::decode(file);
    check(!built || entries == built);
    if (!entries) {
        check(IconLibrary::fromData(file) == nullptr);
        return 0;
    }
    checkDecoded(file, *entries);
    checkTamperingIsRefused(file);
    render(file, *entries);
    return 0;
}
