#include "icons/iconlibrary.h"

#include "icons/format/iconlibraryformat.h"
#include "icons/svg/svgpicture.h"

#include <QFile>
#include <QFileInfo>
#include <QSvgRenderer>

namespace {

// Larger requests are bugs, not pictures: refuse them rather than allocate hundreds of MiB.
constexpr int kMaxRenderedEdge = 4096;

// How a gzip stream starts; QSvgRenderer takes such data for a compressed SVG.
constexpr QByteArrayView kGzipMagic{"\x1f\x8b"};

std::optional<QByteArray> readBounded(const QString &path)
{
    // Only regular files: a FIFO would block the open, a device could be endless.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > IconLibraryFormat::kMaxFileSize)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // What the file holds and one byte more, not the bound: the library is a few kilobytes, the
    // bound megabytes. A file that grew since the check is read on to one byte past the bound and
    // refused when it passed it.
    QByteArray bytes = file.read(info.size() + 1);
    if (bytes.size() > info.size())
        bytes += file.read(IconLibraryFormat::kMaxFileSize + 1 - bytes.size());
    if (bytes.size() > IconLibraryFormat::kMaxFileSize)
        return std::nullopt;
    return bytes;
}

} // namespace

IconLibrary::IconLibrary(std::vector<Slot> slotList)
    : m_slots(std::move(slotList))
{}

IconLibrary::~IconLibrary() = default;

std::unique_ptr<IconLibrary> IconLibrary::load(const QString &path)
{
    const std::optional<QByteArray> bytes = readBounded(path);
    if (!bytes)
        return nullptr;
    return fromData(*bytes);
}

std::unique_ptr<IconLibrary> IconLibrary::fromData(QByteArrayView bytes)
{
    const std::optional<QList<IconLibraryFormat::Entry>> entries = IconLibraryFormat::decode(bytes);
    if (!entries)
        return nullptr;

    std::vector<Slot> slotList;
    slotList.reserve(entries->size());
    for (const IconLibraryFormat::Entry &entry : *entries)
        slotList.push_back({entry.id, entry.data});
    return std::unique_ptr<IconLibrary>(new IconLibrary(std::move(slotList)));
}

int IconLibrary::slotCount() const
{
    return int(m_slots.size());
}

QPixmap IconLibrary::iconById(int id, int size, qreal devicePixelRatio) const
{
    if (id < 0)
        return {};
    const auto found = std::find_if(m_slots.begin(), m_slots.end(),
                                    [id](const Slot &slot) { return slot.id == quint32(id); });
    if (found == m_slots.end())
        return {};
    return render(*found, size, devicePixelRatio);
}

QPixmap IconLibrary::iconAtPosition(int position, int size, qreal devicePixelRatio) const
{
    if (position < 0 || position >= slotCount())
        return {};
    return render(m_slots[std::size_t(position)], size, devicePixelRatio);
}

QPixmap IconLibrary::render(const Slot &slot, int size, qreal devicePixelRatio) const
{
    if (slot.picture.isEmpty() || size <= 0 || !(devicePixelRatio > 0))
        return {};
    if (svgEdge(size, devicePixelRatio) > kMaxRenderedEdge)
        return {};
    // Our pictures are SVG text. Qt Svg inflates a gzip-compressed one without bound: a picture of
    // 8 KiB can cost seconds and a GiB, one of 4 MiB all the memory there is.
    if (slot.picture.startsWith(kGzipMagic))
        return {};
    QSvgRenderer renderer(slot.picture);
    return svgPixmap(renderer, size, devicePixelRatio);
}
