/*
 * Fetches a numbered icon at the label's pixel density and puts it in the label. The overloads
 * form a chain: the first opens the library, the next picks the addressing from the system
 * version, and the last fetches the picture and changes the label.
 */
#include "ui/showlibraryicon.h"

#include "files/programfolder.h"
#include "icons/iconlibrary.h"
#include "icons/systemversion.h"

#include <QLabel>
#include <QStyle>

using namespace Qt::StringLiterals;

IconAddressing iconAddressingFor(const QString &systemVersionTag)
{
    return systemVersionTag == u"XP"_s ? IconAddressing::ById : IconAddressing::ByPosition;
}

bool showLibraryIcon(QLabel *image, int number, int size)
{
    if (!image)
        return false;
    // The library lives only for this call: the pointer releases it on return.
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
    QPixmap picture;
    Qt::Alignment alignment;
    switch (addressing) {
    case IconAddressing::ById:
        picture = library.iconById(number, size, devicePixelRatio);
        alignment = Qt::AlignLeft | Qt::AlignTop;
        break;
    case IconAddressing::ByPosition:
        // The size argument plays no part here: the style decides, so a caller asking for 48 may
        // get 32.
        picture = library.iconAtPosition(
            number, image->style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, image),
            devicePixelRatio);
        alignment = Qt::AlignCenter;
        break;
    }
    // Tested before the alignment is set, so a failed load leaves the old picture in its old
    // place.
    if (picture.isNull())
        return false;
    image->setAlignment(alignment);
    image->setPixmap(picture);
    return true;
}
