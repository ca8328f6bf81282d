#pragma once

#include <QColor>
#include <QPalette>

// Whether a palette is dark, and WCAG 2 contrast, so that views keep user-chosen text
// colours readable on any background. Pure functions of colours; any widget may use them.
namespace TextColours {

// The HSL lightness (0 to 255) of the palette's Window colour in its current colour
// group is below 128.
bool isDark(const QPalette &palette);
// WCAG 2 relative luminance of the colour's sRGB components, 0 (black) to 1 (white).
double relativeLuminance(const QColor &colour);
// (lighter luminance + 0.05) / (darker luminance + 0.05): 1 to 21, order-free.
double contrastRatio(const QColor &a, const QColor &b);
// The colour when it or the background is invalid, or when its contrast with the
// background is at least minimumRatio; else the fallback (which is not tested).
QColor readableTextColor(const QColor &colour, const QColor &background, const QColor &fallback,
                         double minimumRatio);

} // namespace TextColours
