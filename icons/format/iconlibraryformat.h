#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// The byte layout of the icon library file (PDK.dll), shared by the builder and the reader.
// QtCore only, so that the build tool can use it without a GUI.
//
// All integers are unsigned little-endian.
//
//   offset  size        field
//   0       8           magic "MTRNMPDK"
//   8       2           format version (1)
//   10      2           reserved, 0
//   12      4           entry count N (at most kMaxIconLibraryEntries)
//   16      12 × N      entry table, one row per position:
//                         id (4), blob offset from the start of the file (4), blob length (4)
//   ...                 the blobs (SVG documents), each inside [end of table, start of digest)
//   size-32 32          SHA-256 of every byte before it
//
// A row with length 0 is an empty slot ("no icon"); its offset must then be 0. Ids are unique.
// Position p is the p-th row, so a library laid out with row i holding id i answers the same
// picture whether it is addressed by id or by position.
namespace IconLibraryFormat {

inline constexpr QByteArrayView kMagic{"MTRNMPDK"};
inline constexpr quint16 kVersion = 1;
inline constexpr qsizetype kHeaderSize = 16;
inline constexpr qsizetype kEntrySize = 12;
inline constexpr qsizetype kDigestSize = 32;
inline constexpr quint32 kMaxEntries = 256;
// Bounds what a reader ever takes into memory: our library is a few tens of KiB.
inline constexpr qsizetype kMaxFileSize = 4 * 1024 * 1024;

struct Entry
{
    quint32 id = 0;
    QByteArray data; // empty: no icon in this slot

    friend bool operator==(const Entry &, const Entry &) = default;
};

// The file for these entries, in this order. Entries must have unique ids, there must be at most
// kMaxEntries of them and the result must fit kMaxFileSize; otherwise returns std::nullopt.
std::optional<QByteArray> encode(const QList<Entry> &entries);

// The entries of a file, or std::nullopt when the bytes are not a complete, intact library.
std::optional<QList<Entry>> decode(QByteArrayView file);

} // namespace IconLibraryFormat
