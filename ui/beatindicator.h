#pragma once

#include "ui/libraryiconcache.h"

class QLabel;

// The beat indicator: the picture of the beat being heard, or the one at rest, from the icon
// library. Shown once per beat, so the pictures are kept while the library does not change.
class BeatIndicator
{
public:
    // The pictures' size in the window.
    static constexpr int kSize = 48;

    // `atRest` is the picture it shows first.
    BeatIndicator(QLabel *image, int atRest);

    void show(int icon);
    // The picture shown last (or first).
    int icon() const { return m_icon; }
    // The icon library the pictures come from, kept for them while its file stays the same.
    const IconLibrary *library() { return m_pictures.library(); }

private:
    QLabel *m_image;
    int m_icon;
    LibraryIconCache m_pictures;
};
