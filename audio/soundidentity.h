#pragma once

#include <QByteArray>

// Who is playing, as the desktop's volume mixers show it: the application's id (its desktop
// entry's, which ties the stream to the menu entry), its icon's name in the icon theme, the name
// shown for it, and the name of its beat stream. Texts in UTF-8.
struct SoundIdentity
{
    QByteArray applicationId;
    QByteArray iconName;
    QByteArray applicationName;
    QByteArray streamName;
};
