#include "ui/text_colours.h"

#include <QtMath>

#include <algorithm>

namespace {

double linearComponent(double c)
{
    return c <= 0.03928 ? c / 12.92 : qPow((c + 0.055) / 1.055, 2.4);
}

} // namespace

namespace TextColours {

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

double relativeLuminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linearComponent(rgb.redF()) + 0.7152 * linearComponent(rgb.greenF()) +
           0.0722 * linearComponent(rgb.blueF());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableTextColor(const QColor &colour, const QColor &background, const QColor &fallback,
                         double minimumRatio)
{
    if (!colour.isValid() || !background.isValid())
        return colour;
    return contrastRatio(colour, background) >= minimumRatio ? colour : fallback;
}

} // namespace TextColours
