#pragma once

#include <QString>

// Which generation of the desktop we run on, as the picture rules know it: "XP" where icons are
// picked from the library by resource id at their design size, "NOXP" elsewhere. Linux desktops
// are always "NOXP".
QString systemVersionTag();
