/*
 * Switches a Qt Widgets application between the system, light and dark looks by setting style,
 * colour scheme and palettes together. apply() drives it: wantedStyle() chooses a style,
 * switchStyle() installs it, then the scheme is requested and the palettes are set last. The
 * startup style, the scheme last requested and an optional palette source are kept in file-level
 * variables between calls. The first apply() records the style it finds as the one to return to,
 * so it has to run before anything else changes the style.
 */
#include "app/appearance.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleHints>

#include <algorithm>
#include <memory>

namespace {

// Process-wide state of the appearance, GUI thread only.
QString g_startupStyle;
// A flag of its own, because the recorded name can itself be empty.
bool g_startupStyleTaken = false;
// Kept on every Qt version, also before 6.8, where the request goes no further than this variable.
Appearance::ColorScheme g_colorScheme = Appearance::ColorScheme::Unknown;
std::function<QPalette()> g_platformPalette;

// The factory's name of the current style; a style made without the factory has only its
// object name.
QString currentStyleName()
{
    const QStyle *style = QApplication::style();
    if (!style)
        return QString();
    return style->name().isEmpty() ? style->objectName() : style->name();
}

void requestColorScheme(Appearance::ColorScheme scheme)
{
    g_colorScheme = scheme;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Unknown, used for System, lifts an earlier light or dark override so that Qt follows the
    // platform again.
    Qt::ColorScheme hint = Qt::ColorScheme::Unknown;
    if (scheme == Appearance::ColorScheme::Light)
        hint = Qt::ColorScheme::Light;
    else if (scheme == Appearance::ColorScheme::Dark)
        hint = Qt::ColorScheme::Dark;
    QGuiApplication::styleHints()->setColorScheme(hint);
#endif
}

QPalette platformPalette()
{
    // Without a source this reads the application's palette, so apply() must clear a dark palette
    // before asking.
    return g_platformPalette ? g_platformPalette() : QApplication::palette();
}

} // namespace

// Any number other than 1 or 2, such as 0, -1 or 7, falls back to System, so a damaged setting
// still gives a usable mode.
AppearanceMode Appearance::fromSetting(int value)
{
    switch (value) {
    case 1:
        return AppearanceMode::Light;
    case 2:
        return AppearanceMode::Dark;
    default:
        return AppearanceMode::System;
    }
}

// A plain cast, so the enum's values must agree with the 1 and 2 written out in fromSetting() for
// a stored mode to come back unchanged.
int Appearance::toSetting(AppearanceMode mode)
{
    return static_cast<int>(mode);
}

QPalette Appearance::darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2D, 0x2D, 0x2D));
    p.setColor(QPalette::WindowText, QColor(0xE6, 0xE6, 0xE6));
    p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    p.setColor(QPalette::AlternateBase, QColor(0x27, 0x27, 0x27));
    p.setColor(QPalette::ToolTipBase, QColor(0x3A, 0x3A, 0x3A));
    p.setColor(QPalette::ToolTipText, QColor(0xE6, 0xE6, 0xE6));
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Text, QColor(0xE6, 0xE6, 0xE6));
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, QColor(0xE6, 0xE6, 0xE6));
    p.setColor(QPalette::BrightText, QColor(0xFF, 0x55, 0x55));
    p.setColor(QPalette::Link, QColor(0x5D, 0xA9, 0xF5));
    p.setColor(QPalette::LinkVisited, QColor(0xB1, 0x8C, 0xE6));
    p.setColor(QPalette::Highlight, QColor(0x2B, 0x74, 0xC4));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4A));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
    p.setColor(QPalette::Mid, QColor(0x8F, 0x8F, 0x8F));
    p.setColor(QPalette::Dark, QColor(0x1A, 0x1A, 0x1A));
    p.setColor(QPalette::Shadow, Qt::black);
    const QColor grey(0x80, 0x80, 0x80);
    // setColor() without a group fills the active, inactive and disabled groups alike, so the
    // disabled colours have to come after the general ones.
    p.setColor(QPalette::Disabled, QPalette::WindowText, grey);
    p.setColor(QPalette::Disabled, QPalette::Text, grey);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, grey);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, grey);
    return p;
}

QPalette Appearance::darkMenuPalette()
{
    QPalette p;
    // Clears the mask of explicitly set roles. Only Window is then marked as set, and menus take
    // every other role from the application's palette.
    p.setResolveMask(0);
    p.setColor(QPalette::Window, QColor(0x8F, 0x8F, 0x8F));
    return p;
}

QPalette Appearance::lightPalette()
{
    // The style is made only to read its palette and is deleted on return; the application's own
    // style is not touched.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion ? fusion->standardPalette() : QPalette();
}

// An empty result means keep the current style. Starting from windowsvista, Dark gives Fusion, as
// the native style does not draw fully from a palette, and Light or System gives windowsvista
// back. Under other styles Dark changes nothing here.
QString Appearance::wantedStyle(AppearanceMode mode, const QString &currentStyle,
                                const QString &startupStyle)
{
    if (mode == AppearanceMode::Dark) {
        return currentStyle.compare(QLatin1String("windowsvista"), Qt::CaseInsensitive) == 0
                   ? QStringLiteral("Fusion")
                   : QString();
    }
    return startupStyle;
}

// True only when a new style was installed. An empty name, the current style's name in any letter
// case, or a name the factory does not know leaves everything as it was.
bool Appearance::switchStyle(const QString &name)
{
    if (name.isEmpty() || currentStyleName().compare(name, Qt::CaseInsensitive) == 0)
        return false;
    QStyle *style = QStyleFactory::create(name);
    if (!style)
        return false;
    // The application takes ownership and deletes the style it had, so pointers to the old one
    // must not be kept.
    QApplication::setStyle(style);
    return true;
}

void Appearance::apply(AppearanceMode mode)
{
    // Only the first call records: after a switch to Dark the current style may be Fusion, which
    // is not the one to restore.
    if (!g_startupStyleTaken) {
        g_startupStyle = currentStyleName();
        g_startupStyleTaken = true;
    }
    // Before the palettes, since a new style can bring its own standard palette, which those set
    // below then replace.
    switchStyle(wantedStyle(mode, currentStyleName(), g_startupStyle));
    switch (mode) {
    case AppearanceMode::Dark:
        requestColorScheme(ColorScheme::Dark);
        QApplication::setPalette(darkPalette());
        // After the application's palette, which drops every class palette set before.
        QApplication::setPalette(darkMenuPalette(), "QMenu");
        break;
    case AppearanceMode::Light:
        requestColorScheme(ColorScheme::Light);
        // Drops a dark palette left by an earlier call, so that the check below does not measure
        // our own colours. A window grey of 0x2D has lightness 45 and leads to Fusion's palette;
        // 0xF0 has 240 and stays.
        QApplication::setPalette(QPalette());
        // A dark platform palette would make Light look dark: use Fusion's light one.
        if (platformPalette().color(QPalette::Window).lightness() <= 127)
            QApplication::setPalette(lightPalette());
        break;
    case AppearanceMode::System:
        requestColorScheme(ColorScheme::Unknown);
        QApplication::setPalette(QPalette());
        break;
    }
}

// Empty until the first apply().
QString Appearance::startupStyle()
{
    return g_startupStyle;
}

Appearance::ColorScheme Appearance::requestedColorScheme()
{
    return g_colorScheme;
}

// An empty function restores the fallback to the application's palette.
void Appearance::setPlatformPaletteSource(std::function<QPalette()> source)
{
    g_platformPalette = std::move(source);
}

// Resets the variables only. The installed style and palettes stay, so the next apply() records
// whatever style is current then.
void Appearance::resetForTests()
{
    g_startupStyle.clear();
    g_startupStyleTaken = false;
    g_colorScheme = ColorScheme::Unknown;
    g_platformPalette = nullptr;
}
