#pragma once

#include <QHash>
#include <QPixmap>

#include <sys/types.h>

class QLabel;

// showLibraryIcon() for a picture shown again and again (the beat indicator's): the pictures are
// kept while the library's file stays the same, so a beat costs one look at the file instead of a
// read, a check and a render. A library replaced, changed or deleted is noticed at the next call,
// and then the pictures come from the new file, or the previous picture stays.
class LibraryIconCache
{
public:
    bool show(QLabel *image, int number, int size);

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
    QHash<QString, Shown> m_pictures;
};
