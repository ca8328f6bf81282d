/*
 * Sizes and positions a top-level window before it is first shown. placeInside takes the anchor's
 * screen area and frame margins, clamps the client size so that client plus frame fits, centres
 * that outer rectangle and shifts it inside the area. The other functions are its steps and keep
 * no state between calls.
 */
#include "ui/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ScreenFit {

QMargins estimatedFrame()
{
    return QMargins(4, 32, 4, 4);
}

QSize clampedSize(const QSize &wanted, const QSize &minimum, const QRect &available,
                  const QMargins &frame)
{
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    // The minimum is applied last, so it wins over the room: a 1000x700 area less the estimated
    // frame leaves 992x664, and a minimum of 1050x300 turns a wanted 1200x900 into 1050x664.
    return wanted.boundedTo(room).expandedTo(minimum);
}

QPoint fittedFramePosition(const QRect &frame, const QRect &available)
{
    QPoint at = frame.topLeft();
    if (at.x() + frame.width() > available.x() + available.width())
        at.setX(available.x() + available.width() - frame.width());
    if (at.y() + frame.height() > available.y() + available.height())
        at.setY(available.y() + available.height() - frame.height());
    at.setX(qMax(at.x(), available.x()));
    at.setY(qMax(at.y(), available.y()));
    return at;
}

QMargins frameOf(const QWidget *window)
{
    if (window && window->isVisible()) {
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        const QMargins margins(inner.left() - outer.left(), inner.top() - outer.top(),
                               outer.right() - inner.right(), outer.bottom() - inner.bottom());
        // All-zero margins count as an unknown frame, so a visible window without borders gets the
        // estimate too.
        if (!margins.isNull())
            return margins;
    }
    return estimatedFrame();
}

QRect availableAreaAt(const QPoint &point)
{
    QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void placeInside(QWidget *window, const QWidget *anchor)
{
    if (!window || window->isVisible())
        return;
    const QRect anchorFrame = anchor ? anchor->frameGeometry() : QRect();
    const QRect available = availableAreaAt(anchor ? anchorFrame.center() : QPoint());
    if (available.isEmpty())
        return;
    // The new window's frame is taken to be like the anchor's, the one the window manager
    // already drew.
    const QMargins frame = frameOf(anchor);
    // The style and font must be applied before the size hints below are read.
    window->ensurePolished();
    const QSize size =
        clampedSize(window->size(), window->minimumSizeHint().expandedTo(window->minimumSize()),
                    available, frame);
    window->resize(size);
    const QSize outer = size.grownBy(frame);
    const QPoint centre = anchor ? anchorFrame.center() : available.center();
    const QRect wanted(centre - QPoint(outer.width() / 2, outer.height() / 2), outer);
    // For a top-level window move() takes the frame's corner, while resize() above took the client
    // size.
    window->move(fittedFramePosition(wanted, available));
}

} // namespace ScreenFit
