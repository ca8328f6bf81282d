#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Keeps a top-level window inside the screen a person sees: its size no larger than the
// available area leaves room for, its frame moved up and left until it fits. Pure
// geometry plus one helper that places a widget before it is shown; it opens no window
// and never moves one that is already on screen.
namespace ScreenFit {

// The frame a window manager usually puts around a window before the real one is known
// (the title bar on top, thin borders elsewhere).
QMargins estimatedFrame();

// The largest client size whose frame fits `available`, never below `minimum`.
QSize clampedSize(const QSize &wanted, const QSize &minimum, const QRect &available,
                  const QMargins &frame);

// The frame's top-left after moving `frame` up and left until its right and bottom edges
// are inside `available`, then down and right until its top-left is (a frame larger than
// the area keeps its title bar reachable).
QPoint fittedFramePosition(const QRect &frame, const QRect &available);

// The frame margins of a shown, framed window, or estimatedFrame() while none is known.
QMargins frameOf(const QWidget *window);

// The available area of the screen that holds `point`, else of the primary screen.
QRect availableAreaAt(const QPoint &point);

// Sizes a window that is not shown yet to fit the available area of the screen under
// `anchor`'s centre (the primary screen without an anchor) and places it centred over the
// anchor, its frame inside that area.
void placeInside(QWidget *window, const QWidget *anchor);

} // namespace ScreenFit
