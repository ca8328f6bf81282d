#pragma once

#include <QColor>
#include <QPalette>

// Whether a palette is dark, and WCAG 2 contrast, so that views keep user-chosen text
// colours readable on any background. Pure functions of colours; any widget may use them.
namespace TextColours {

// The contrast that text and the strokes of an icon are drawn with at least where the
// program chooses their shade (WCAG 2 level AA for text of normal size).
constexpr double kReadableContrast = 4.5;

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
// The colour when it or the background is invalid, or when its contrast with the background
// is at least minimumRatio; else the colour mixed with white (on a background that white
// contrasts with more) or black, by the least share that reaches the ratio, so it keeps its
// hue: green on a dark bar is drawn light green. With no share enough, white or black.
// The alpha stays the colour's own.
QColor readableShade(const QColor &colour, const QColor &background, double minimumRatio);

} // namespace TextColours
