/*
 * Shows library icons on a label from memory while the library's file keeps the same identity.
 * show() first calls library(), which compares the file's current stat data with the last seen
 * and, on a difference, drops the loaded library and every picture. Only then is a picture looked
 * up, so none from an older file is found.
 */
#include "libraryiconcache.h"

#include "files/programfolder.h"
#include "icons/iconlibrary.h"
#include "icons/systemversion.h"
#include "ui/showlibraryicon.h"

#include <QFile>
#include <QLabel>

#include <sys/stat.h>

LibraryIconCache::FileIdentity LibraryIconCache::identityOfLibrary()
{
    struct stat info = {};
    const QByteArray path = QFile::encodeName(ProgramFiles::iconLibrary());
    if (::stat(path.constData(), &info) != 0)
        return {};
    constexpr qint64 kNs = 1'000'000'000;
    return {true,
            info.st_dev,
            info.st_ino,
            static_cast<qint64>(info.st_size),
            static_cast<qint64>(info.st_mtim.tv_sec) * kNs + info.st_mtim.tv_nsec,
            static_cast<qint64>(info.st_ctim.tv_sec) * kNs + info.st_ctim.tv_nsec};
}

// The pointer is owned here and dies when a later call finds the file changed, so don't hold on to
// it.
const IconLibrary *LibraryIconCache::library()
{
    const FileIdentity identity = identityOfLibrary();
    if (identity != m_identity) {
        m_identity = identity;
        m_broken = false;
        m_library.reset();
        m_pictures.clear();
    }
    if (!m_library && identity.exists && !m_broken) {
        m_library = IconLibrary::load(ProgramFiles::iconLibrary());
        m_broken = !m_library; // not tried again until the file changes
    }
    return m_library.get();
}

bool LibraryIconCache::show(QLabel *image, int number, int size)
{
    if (!image)
        return false;
    const IconLibrary *const library = this->library();
    if (!library)
        return false;

    // The key holds what can change the picture for the same library: moving the label to a screen
    // of another pixel ratio, say, makes a new entry.
    const auto addressing = static_cast<int>(iconAddressingFor(systemVersionTag()));
    const QString key = QStringLiteral("%1/%2/%3/%4/%5")
                            .arg(number)
                            .arg(size)
                            .arg(addressing)
                            .arg(image->devicePixelRatioF())
                            .arg(onDarkBackground(image));
    if (const auto cached = m_pictures.constFind(key); cached != m_pictures.cend()) {
        image->setAlignment(cached->alignment);
        image->setPixmap(cached->picture);
        return true;
    }
    if (!showLibraryIcon(image, *library, number, size))
        return false;
    // Stored only after success, so a failed icon is tried again at the next call.
    m_pictures.insert(key, {image->pixmap(), image->alignment()});
    return true;
}
