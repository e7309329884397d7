#pragma once

#include <QString>

// The desktop generation that decides how icons are picked from the library: "XP" picks them by
// resource id at their design size, "NOXP" by position at the style's large icon size. A Linux
// desktop is always "NOXP".
QString systemVersionTag();
