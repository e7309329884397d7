#pragma once

#include "icons/iconlibrary.h"

#include <QHash>
#include <QPixmap>

#include <memory>

#include <sys/types.h>

class QLabel;

// showLibraryIcon() for a picture shown again and again (the beat indicator's): the library and
// the pictures are kept while the library's file stays the same, so a beat costs one look at the
// file and never opens it (a beat must show even when the process is out of file descriptors). A
// library replaced, changed or deleted is noticed at the next call, and then the pictures come
// from the new file, or the previous picture stays.
class LibraryIconCache
{
public:
    bool show(QLabel *image, int number, int size);
    // The library as the file now holds it, loaded where it has changed; nullptr when it cannot
    // be loaded.
    const IconLibrary *library();

private:
    struct FileIdentity
    {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;

        friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
    };
    struct Shown
    {
        QPixmap picture;
        Qt::Alignment alignment;
    };

    static FileIdentity identityOfLibrary();

    FileIdentity m_identity;
    bool m_broken = false; // the file as it is now cannot be loaded
    std::unique_ptr<IconLibrary> m_library;
    QHash<QString, Shown> m_pictures;
};
