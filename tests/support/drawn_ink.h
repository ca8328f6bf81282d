#pragma once

#include "ui/text_colours.h"

#include <QColor>
#include <QImage>
#include <QWidget>

namespace testsupport {

// The colour a text or an icon's stroke is drawn in, as a person sees it: of the pixels of
// the widget's drawing, the one that stands out most from the background (the inside of a
// stroke, not its smoothed edge). Invalid when nothing stands out.
inline QColor strongestInk(const QImage &image, const QColor &background)
{
    QColor best;
    double bestRatio = 1.0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const double ratio = TextColours::contrastRatio(pixel, background);
            if (pixel.alpha() == 255 && ratio > bestRatio) {
                bestRatio = ratio;
                best = pixel;
            }
        }
    }
    return best;
}

inline QColor strongestInk(QWidget &widget, const QColor &background)
{
    return strongestInk(widget.grab().toImage(), background);
}

} // namespace testsupport
