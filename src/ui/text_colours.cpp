#include "ui/text_colours.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

double linearComponent(double c)
{
    return c <= 0.03928 ? c / 12.92 : qPow((c + 0.055) / 1.055, 2.4);
}

// The colour moved toward another by a share of the way, in 8-bit components as it is drawn.
QColor mixed(const QColor &colour, const QColor &toward, double share)
{
    const auto mix = [share](int a, int b) { return int(std::lround(a + (b - a) * share)); };
    return QColor(mix(colour.red(), toward.red()), mix(colour.green(), toward.green()),
                  mix(colour.blue(), toward.blue()), colour.alpha());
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

QColor readableShade(const QColor &colour, const QColor &background, double minimumRatio)
{
    if (!colour.isValid() || !background.isValid() ||
        contrastRatio(colour, background) >= minimumRatio)
        return colour;
    const QColor rgb = colour.toRgb();
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    const QColor toward =
        contrastRatio(white, background) >= contrastRatio(black, background) ? white : black;
    // Each component moves one way, so past the background's own lightness the contrast
    // only grows with the share (before it, it falls from a value already too low): halving
    // finds the least share that is enough.
    if (contrastRatio(mixed(rgb, toward, 1.0), background) < minimumRatio)
        return mixed(rgb, toward, 1.0);
    double low = 0.0;
    double high = 1.0;
    for (int i = 0; i < 12; ++i) {
        const double middle = (low + high) / 2;
        if (contrastRatio(mixed(rgb, toward, middle), background) >= minimumRatio)
            high = middle;
        else
            low = middle;
    }
    return mixed(rgb, toward, high);
}

} // namespace TextColours
