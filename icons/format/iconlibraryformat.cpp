/*
 * Turns a list of entries into the bytes of an icon library and back. Encoding lays header, table
 * and blobs end to end and closes with a digest over all of them; decoding checks the digest
 * first, then the header, then each table row, and copies a blob out only once its bounds have
 * passed. Either direction gives up with std::nullopt at the first broken rule, so a caller gets
 * no partial result.
 */
#include "icons/format/iconlibraryformat.h"

#include <QCryptographicHash>
#include <QSet>
#include <QtEndian>

namespace IconLibraryFormat {
namespace {

void appendLittleEndian16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendLittleEndian32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

quint16 readLittleEndian16(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.data() + at);
}

quint32 readLittleEndian32(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.data() + at);
}

QByteArray sha256(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

std::optional<QByteArray> encode(const QList<Entry> &entries)
{
    if (entries.size() > qsizetype(kMaxEntries))
        return std::nullopt;
    QSet<quint32> ids;
    qsizetype blobBytes = 0;
    for (const Entry &entry : entries) {
        if (ids.contains(entry.id))
            return std::nullopt;
        ids.insert(entry.id);
        blobBytes += entry.data.size();
    }
    const qsizetype tableEnd = kHeaderSize + kEntrySize * entries.size();
    if (tableEnd + blobBytes + kDigestSize > kMaxFileSize)
        return std::nullopt;

    QByteArray file;
    file.reserve(tableEnd + blobBytes + kDigestSize);
    file.append(kMagic);
    appendLittleEndian16(file, kVersion);
    appendLittleEndian16(file, 0);
    appendLittleEndian32(file, quint32(entries.size()));
    // Blobs follow the table without gaps: with two entries the first starts at 16 + 12 × 2 = 40,
    // and if it has 100 bytes the second starts at 140.
    qsizetype nextBlob = tableEnd;
    for (const Entry &entry : entries) {
        appendLittleEndian32(file, entry.id);
        // An empty slot must carry offset 0, or decode() refuses the file.
        appendLittleEndian32(file, entry.data.isEmpty() ? 0 : quint32(nextBlob));
        appendLittleEndian32(file, quint32(entry.data.size()));
        nextBlob += entry.data.size();
    }
    for (const Entry &entry : entries)
        file.append(entry.data);
    // The hash is taken before the append, so it covers everything but itself.
    file.append(sha256(file));
    return file;
}

std::optional<QList<Entry>> decode(QByteArrayView file)
{
    // The lower bound of 48 bytes also keeps the fixed header reads below inside the file.
    if (file.size() < kHeaderSize + kDigestSize || file.size() > kMaxFileSize)
        return std::nullopt;
    const qsizetype digestStart = file.size() - kDigestSize;
    if (sha256(file.first(digestStart)) != file.sliced(digestStart))
        return std::nullopt;
    if (file.first(kMagic.size()) != kMagic || readLittleEndian16(file, 8) != kVersion ||
        readLittleEndian16(file, 10) != 0)
        return std::nullopt;

    // The digest only proves the file is as written; the layout is still checked so that a
    // well-formed but lying file cannot make us read outside it or allocate without bound.
    const quint32 count = readLittleEndian32(file, 12);
    if (count > kMaxEntries)
        return std::nullopt;
    // The cap on `count` keeps this product small, and the next check keeps every row read in
    // front of the digest.
    const qsizetype tableEnd = kHeaderSize + kEntrySize * qsizetype(count);
    if (tableEnd > digestStart)
        return std::nullopt;

    QList<Entry> entries;
    entries.reserve(count);
    QSet<quint32> ids;
    for (qsizetype row = 0; row < qsizetype(count); ++row) {
        const qsizetype at = kHeaderSize + kEntrySize * row;
        const quint32 id = readLittleEndian32(file, at);
        // Held in 64 bits so that offset + length cannot wrap: 0xFFFFFFF0 + 0x20 would come out as
        // 0x10 in 32 bits and pass the end check.
        const qint64 offset = readLittleEndian32(file, at + 4);
        const qint64 length = readLittleEndian32(file, at + 8);
        if (ids.contains(id))
            return std::nullopt;
        ids.insert(id);
        if (length == 0) {
            if (offset != 0)
                return std::nullopt;
            entries.append(Entry{id, {}});
            continue;
        }
        if (offset < tableEnd || offset + length > digestStart)
            return std::nullopt;
        // A deep copy, so the entries do not depend on the caller's buffer.
        entries.append(Entry{id, file.sliced(offset, length).toByteArray()});
    }
    return entries;
}

} // namespace IconLibraryFormat
