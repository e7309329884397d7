#pragma once

#include <QLatin1StringView>
#include <QString>

class IconLibrary;
class QLabel;
class QWidget;

// How a picture is picked from the library and placed in its label.
enum class IconAddressing
{
    // By resource id, at the size the caller designed for, drawn from the label's top-left.
    ById,
    // By zero-based position, at the style's standard large icon size, centred in the label.
    ByPosition,
};

// How icons are picked for a system version tag ("XP" → ById, else ByPosition).
IconAddressing iconAddressingFor(const QString &systemVersionTag);

// Whether `image` stands on a dark background, where a picture's second drawing, with light
// outlines, is shown in place of the first (IconNumber::kOnDarkOffset).
bool onDarkBackground(const QWidget *image);

// Puts icon `number` of the library (opened by its bare name, per call) into `image`, keeping the
// previous picture when the library or the icon cannot be loaded. On a dark background the
// picture's drawing for dark backgrounds is shown when the library has one. The addressing follows
// systemVersionTag(), asked on every call. Returns whether a picture was shown.
bool showLibraryIcon(QLabel *image, int number, int size);

// The same with a library the caller already opened, for a window that shows several icons.
bool showLibraryIcon(QLabel *image, const IconLibrary &library, int number, int size);

// The rule itself, for a given addressing; the overloads above all end here.
bool showLibraryIcon(QLabel *image, const IconLibrary &library, int number, int size,
                     IconAddressing addressing);
