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

    explicit BeatIndicator(QLabel *image);

    void show(int icon);

private:
    QLabel *m_image;
    LibraryIconCache m_pictures;
};
