#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>

// The pictures compiled into the program (Qt resources from resources/).

// The program's icon: a blue musical note in front of a loudspeaker, with a simplified drawing
// for 16 px and the full one from 24 px up.
QIcon programIcon();

// The information mark shown beside help texts: 16 × 16 logical pixels.
QPixmap informationIcon(qreal devicePixelRatio);

// A cursor compiled into the program, by resource name ("CURSOR": the pointing hand). The hot
// spot travels inside the picture file. std::nullopt for an unknown name or an unreadable file.
std::optional<QCursor> loadCursorResource(const QString &name);
