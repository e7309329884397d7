/*
 * Opens the icon library if the caller has not, picks a picture from it and puts it in a label.
 * The overloads hand over to one another, each settling one more choice: first the library, then
 * the addressing, and last the picture itself. The label is changed only once a picture is in
 * hand, so an early return leaves it as it was.
 */
#include "ui/showlibraryicon.h"

#include "files/programfolder.h"
#include "icons/iconlibrary.h"
#include "icons/systemversion.h"
#include "metronome/iconnumbers.h"
#include "ui/readablecolour.h"

#include <QLabel>
#include <QStyle>

using namespace Qt::StringLiterals;

IconAddressing iconAddressingFor(const QString &systemVersionTag)
{
    return systemVersionTag == u"XP"_s ? IconAddressing::ById : IconAddressing::ByPosition;
}

bool onDarkBackground(const QWidget *image)
{
    return ReadableColour::isDark(image->palette().color(QPalette::Active, QPalette::Window));
}

bool showLibraryIcon(QLabel *image, int number, int size)
{
    if (!image)
        return false;
    const std::unique_ptr<IconLibrary> library = IconLibrary::load(ProgramFiles::iconLibrary());
    if (!library)
        return false;
    return showLibraryIcon(image, *library, number, size);
}

bool showLibraryIcon(QLabel *image, const IconLibrary &library, int number, int size)
{
    return showLibraryIcon(image, library, number, size, iconAddressingFor(systemVersionTag()));
}

bool showLibraryIcon(QLabel *image, const IconLibrary &library, int number, int size,
                     IconAddressing addressing)
{
    if (!image)
        return false;
    const qreal devicePixelRatio = image->devicePixelRatioF();
    auto pictureAt = [&](int at) {
        switch (addressing) {
        case IconAddressing::ById:
            return library.iconById(at, size, devicePixelRatio);
        case IconAddressing::ByPosition:
            // The caller's size plays no part here: a request for 48 still gets the style's large
            // icon size.
            return library.iconAtPosition(
                at, image->style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, image),
                devicePixelRatio);
        }
        return QPixmap();
    };
    // Stays null on a light background, so the next test serves both that case and a library
    // without the dark drawing.
    QPixmap picture;
    if (onDarkBackground(image))
        picture = pictureAt(number + IconNumber::kOnDarkOffset);
    if (picture.isNull())
        picture = pictureAt(number);
    if (picture.isNull())
        return false;
    // Follows the addressing even when the dark drawing was chosen.
    const Qt::Alignment alignment = addressing == IconAddressing::ById
                                        ? Qt::AlignLeft | Qt::AlignTop
                                        : Qt::Alignment(Qt::AlignCenter);
    image->setAlignment(alignment);
    image->setPixmap(picture);
    return true;
}
