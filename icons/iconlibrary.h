#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QString>

#include <memory>
#include <vector>

// An opened icon library (PDK.dll, our own resource library of SVG pictures; the byte layout is
// described in icons/format/iconlibraryformat.h), held until destroyed. The whole file is read
// and checked at load time, so nothing touches the disk later and pictures already shown survive
// the library's file being deleted.
//
// Each slot has an id; a picture can be asked for by that id or by the slot's zero-based
// position. Our library keeps slot i at id i, so both ways designate the same pictures.
class IconLibrary
{
public:
    // nullptr when the file is missing, not a regular file, larger than the format allows,
    // truncated, altered or otherwise not an intact library.
    static std::unique_ptr<IconLibrary> load(const QString &path);
    // The same from the file's bytes already in memory.
    static std::unique_ptr<IconLibrary> fromData(QByteArrayView bytes);

    ~IconLibrary();

    // A picture rendered at size × size logical pixels for the given device pixel ratio (crisp on
    // high-DPI). Null pixmap when there is no such icon (unknown id or position, an empty slot,
    // a picture the SVG renderer rejects, a compressed one) or when the size is not sensible.
    QPixmap iconById(int id, int size, qreal devicePixelRatio) const;
    QPixmap iconAtPosition(int position, int size, qreal devicePixelRatio) const;

    // How many slots (pictures and empty ones) the library has.
    int slotCount() const;

private:
    struct Slot
    {
        quint32 id = 0;
        QByteArray picture; // SVG, parsed only when asked for: a beat shows one icon; empty: none
    };

    explicit IconLibrary(std::vector<Slot> slotList);

    QPixmap render(const Slot &slot, int size, qreal devicePixelRatio) const;

    std::vector<Slot> m_slots;

    Q_DISABLE_COPY_MOVE(IconLibrary)
};
