#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <functional>

// The program's three appearance modes, stored as an integer in "Appearance".
enum class AppearanceMode : int { System = 0, Light = 1, Dark = 2 };

// The program's appearance: applying a mode to the whole application (style, colour-scheme
// hint, palette) and the dark and light palettes. Whether a palette is dark and how two
// colours contrast are ui/text_colours.h.
class Appearance
{
public:
    Appearance() = delete;

    // The colour-scheme hint a mode asks of the platform. Qt 6.4 cannot set it (that came
    // with Qt 6.8), so there it is only recorded; the palettes carry the look.
    enum class ColorScheme { Unknown = 0, Light = 1, Dark = 2 };

    // 1 gives Light, 2 Dark, every other value System.
    static AppearanceMode fromSetting(int value);
    static int toSetting(AppearanceMode mode);

    // The program's dark palette, built from a default palette, Disabled colours last.
    static QPalette darkPalette();
    // The standard palette of a fresh Fusion style (a default palette without Fusion).
    static QPalette lightPalette();
    // What menus take over the dark palette: the style draws a menu's frame and the box
    // of an unchecked entry in shades of the window colour, which vanish on the dark menu
    // background; a lighter window colour keeps them visible. Only that role is set.
    static QPalette darkMenuPalette();

    // Applies the mode to the application at once. The first call remembers the style the
    // application started with; Light and System return to it, Dark leaves a Windows Vista
    // style (it cannot draw dark colours) for Fusion.
    static void apply(AppearanceMode mode);

    // The style a mode asks for, given the current style's name and the start-up style:
    // an empty result keeps the current style.
    static QString wantedStyle(AppearanceMode mode, const QString &currentStyle,
                               const QString &startupStyle);
    // Makes the named style the application's; an empty name, the current name (in any
    // letter case) or an unknown name changes nothing. True when the style changed.
    static bool switchStyle(const QString &name);

    // The style remembered by the first apply (empty before).
    static QString startupStyle();
    // The colour-scheme hint the last apply asked for.
    static ColorScheme requestedColorScheme();
    // Where Light reads the platform's own palette (after the application palette has been
    // reset); tests make it dark. An empty function restores the application's palette.
    static void setPlatformPaletteSource(std::function<QPalette()> source);
    // Forgets the start-up style and the recorded hint (tests only).
    static void resetForTests();
};
