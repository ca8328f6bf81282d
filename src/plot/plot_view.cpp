// Plot view: state, the mapping between samples, axis values and pixels, and the mouse.
// Painting lives in plot_view_paint.cpp.
#include "plot/plot_view.h"

#include "plot/plot_buffer.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A double index clamped to [lo, hi] before it becomes an integer, so a far-off x (a view
// dragged a long way) never overflows the conversion. NaN gives lo.
qint64 clampIndex(double v, qint64 lo, qint64 hi)
{
    // Negated on purpose: a comparison with NaN is false, so `v <= double(lo)` would let NaN
    // through to the cast.
    if (!(v > double(lo)))
        return lo;
    if (v >= double(hi))
        return hi;
    // The cast truncates, which loses nothing here because the callers pass values already put
    // through floor, ceil or round.
    return qint64(v);
}

} // namespace

PlotView::PlotView(QWidget *parent) : QWidget(parent)
{
    // Move events must arrive with no button held, since hovering is tracked in mouseMoveEvent().
    setAttribute(Qt::WA_MouseTracking);
    // Qt no longer clears the background before a paint, so painting has to cover the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PlotView::setBuffer(const PlotBuffer *buffer)
{
    m_buffer = buffer;
    update();
}

void PlotView::setWindow(int window)
{
    // 0 stands for the whole buffer (see spanFor()), and negative input is folded into it.
    m_window = qMax(0, window);
    update();
}

void PlotView::setAutoScale(bool on)
{
    m_autoScale = on;
    update();
}

void PlotView::setYRange(double lo, double hi)
{
    // An empty, reversed or non-finite range is ignored and the previous one stays; `!(hi > lo)`
    // also covers equal ends.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo))
        return;
    m_yMin = lo;
    m_yMax = hi;
    update();
}

void PlotView::setHiddenChannels(const QList<int> &channels)
{
    m_hiddenChannels = channels;
    update();
}

void PlotView::setChannelNames(const QStringList &names)
{
    m_channelNames = names;
}

void PlotView::setXAxis(PlotXAxis axis)
{
    if (axis == m_xAxis)
        return;
    // Set before rangeFor() runs below, because that reads the axis to choose its units.
    m_xAxis = axis;
    // Cursor positions are stored in axis units, a sample index or seconds, so they mean nothing
    // on the other axis.
    m_cursorASet = false;
    m_cursorBSet = false;
    // A frozen view shows the newest data in the units of the new axis.
    if (m_paused)
        m_pausedEnd = rangeFor(false).hi;
    update();
}

void PlotView::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    // Freeze exactly where the live view is.
    if (paused)
        m_pausedEnd = rangeFor(false).hi;
    m_paused = paused;
    update();
}

void PlotView::setMeasuring(bool on)
{
    m_measuring = on;
    if (!on) {
        m_cursorASet = false;
        m_cursorBSet = false;
    }
    update();
}

void PlotView::setCursors(bool aSet, double a, bool bSet, double b)
{
    m_cursorASet = aSet;
    m_cursorA = a;
    m_cursorBSet = bSet;
    m_cursorB = b;
    update();
}

void PlotView::setEmptyHint(const QString &text)
{
    if (text == m_emptyHint)
        return;
    m_emptyHint = text;
    update();
}

QColor PlotView::channelColor(int channel)
{
    static const QRgb kPalette[10] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd,
                                      0x17becf, 0xe377c2, 0x8c564b, 0xbcbd22, 0x7f7f7f};
    // Colours repeat after ten channels: channel 12 gets the colour of channel 2. QColor ignores
    // the alpha bits of a QRgb, so entries without them are still opaque.
    return QColor(kPalette[qMax(0, channel) % 10]);
}

QString PlotView::channelName(int channel) const
{
    if (channel >= 0 && channel < m_channelNames.size() && !m_channelNames.at(channel).isEmpty())
        return m_channelNames.at(channel);
    return tr("CH%1").arg(channel + 1);
}

bool PlotView::channelDrawn(int channel) const
{
    return !m_hiddenChannels.contains(channel);
}

double PlotView::xOf(qint64 index) const
{
    if (m_xAxis == PlotXAxis::Samples)
        return double(index);
    return m_buffer ? m_buffer->timeAt(index) : 0.0;
}

double PlotView::spanFor(int window) const
{
    // The window is a sample count on the sample axis and milliseconds on the time axis: 500 means
    // 500 samples or 0.5 s.
    if (window >= 1)
        return m_xAxis == PlotXAxis::Samples ? double(window) : window / 1000.0;
    if (!m_buffer || m_buffer->count() < 2)
        return 1.0;
    // Indices count from the first sample received, not from the start of the buffer: with total
    // 1000 and 300 held, the rows are 700 to 999.
    const qint64 oldest = m_buffer->total() - m_buffer->count();
    const qint64 newest = m_buffer->total() - 1;
    const double d = m_xAxis == PlotXAxis::Samples
                         ? double(m_buffer->count() - 1)
                         : m_buffer->timeAt(newest) - m_buffer->timeAt(oldest);
    // Equal time stamps would give a zero span; 1.0 keeps the range wide enough to divide by and
    // to zoom from.
    return d > 0 ? d : 1.0;
}

PlotView::XRange PlotView::rangeFor(bool usePaused) const
{
    XRange range;
    const double span = spanFor(m_window);
    if (!m_buffer || m_buffer->count() == 0) {
        range.hi = span;
        return range;
    }
    const qint64 oldestIndex = m_buffer->total() - m_buffer->count();
    const qint64 total = m_buffer->total();
    const double oldest = xOf(oldestIndex);
    const double newest = xOf(total - 1);
    double hi;
    if (usePaused && m_paused) {
        hi = m_pausedEnd;
    } else {
        // While the buffer fills the view starts at the oldest sample and stays put; once
        // the data is wider than the window the right edge follows the newest sample.
        hi = oldest + span;
        // With a window of 100 and the oldest sample at 0, hi stays 100 while the newest is at 40;
        // at 150 the view becomes 50 to 150. Window 0 already spans oldest to newest and has
        // nothing to follow.
        if (m_window != 0 && !(hi > newest))
            hi = newest;
    }
    range.hi = hi;
    range.lo = hi - span;

    // One row beyond each edge, so the curves reach the border.
    qint64 first;
    qint64 end;
    if (m_xAxis == PlotXAxis::Samples) {
        // end is exclusive, hence + 2 against - 1: a range of 50 to 150 gives first 49 and end
        // 152, so rows 49 to 151.
        first = clampIndex(std::floor(range.lo) - 1, oldestIndex, total);
        end = clampIndex(std::ceil(range.hi) + 2, oldestIndex, total);
    } else {
        first = qBound(oldestIndex, m_buffer->lowerBoundTime(range.lo) - 1, total);
        end = qBound(oldestIndex, m_buffer->lowerBoundTime(range.hi) + 1, total);
    }
    range.first = first;
    // Keeps first <= end, so a view dragged off the data yields an empty range, not a negative
    // one.
    range.end = qMax(end, first);
    return range;
}

PlotView::XRange PlotView::xRange() const
{
    return rangeFor(true);
}

// Gives the half-open row range [first, last) that the statistics are taken over. Unlike the rows
// in XRange it has no extra row beyond the edges; without samples both are 0.
void PlotView::visibleRows(qint64 &first, qint64 &last) const
{
    first = 0;
    last = 0;
    if (!m_buffer || m_buffer->count() == 0)
        return;
    const XRange range = xRange();
    const qint64 oldestIndex = m_buffer->total() - m_buffer->count();
    const qint64 total = m_buffer->total();
    if (m_xAxis == PlotXAxis::Samples) {
        // Rounds inwards: a range of 49.5 to 150 gives first 50 and last 151, so rows 50 to 150.
        first = clampIndex(std::ceil(range.lo), oldestIndex, total);
        last = clampIndex(std::floor(range.hi) + 1, oldestIndex, total);
    } else {
        // Samples exactly at hi count.
        const double above = std::nextafter(range.hi, std::numeric_limits<double>::infinity());
        first = m_buffer->lowerBoundTime(range.lo);
        last = m_buffer->lowerBoundTime(above);
    }
    last = qMax(last, first);
}

qint64 PlotView::nearestIndex(double x) const
{
    if (!m_buffer || m_buffer->count() == 0)
        return -1;
    const qint64 oldestIndex = m_buffer->total() - m_buffer->count();
    const qint64 newest = m_buffer->total() - 1;
    if (m_xAxis == PlotXAxis::Samples)
        return clampIndex(std::round(x), oldestIndex, newest); // halves away from zero
    // Past the newest sample the lower bound can be one beyond the last row, which timeAt() must
    // not be asked for.
    qint64 i = qMin(m_buffer->lowerBoundTime(x), newest);
    if (i > oldestIndex &&
        std::abs(m_buffer->timeAt(i - 1) - x) <= std::abs(m_buffer->timeAt(i) - x))
        --i; // ties go to the earlier sample
    return i;
}

double PlotView::nearestX(double x) const
{
    const qint64 i = nearestIndex(x);
    return i < 0 ? x : xOf(i);
}

QRect PlotView::plotRect() const
{
    const QFontMetrics fm = fontMetrics();
    // The left margin depends on the font alone, so the plot's edge does not shift as the axis
    // labels change.
    const int left = fm.horizontalAdvance(QStringLiteral("-00000.000")) + 8;
    return QRect(QPoint(left, 6), QPoint(width() - 11, height() - 9 - fm.height()));
}

QString PlotView::formatX(double x, double step) const
{
    if (m_xAxis == PlotXAxis::Samples) {
        // Just inside the range of qint64, so the conversion cannot overflow for a far-off x.
        constexpr double kLimit = 9.0e18;
        return QString::number(qint64(std::round(qBound(-kLimit, x, kLimit))));
    }
    return formatTick(x, step) + QStringLiteral(" s");
}

double PlotView::xAtPixel(double px, const XRange &range, const QRect &area) const
{
    // Not clamped: a pixel outside the area maps to an x outside the range. qMax avoids dividing
    // by zero in a very narrow widget.
    return range.lo + (px - area.left()) * (range.hi - range.lo) / qMax(1, area.width());
}

void PlotView::mousePressEvent(QMouseEvent *event)
{
    const QRect r = plotRect();
    const QPoint pos = event->position().toPoint();
    if (m_measuring && event->button() == Qt::RightButton) {
        m_cursorASet = false;
        m_cursorBSet = false;
        update();
        event->accept();
        return;
    }
    if (m_measuring && event->button() == Qt::LeftButton && r.contains(pos)) {
        double x = xAtPixel(event->position().x(), xRange(), r);
        // Snaps to the nearest sample; with an empty buffer the index is -1 and the raw position
        // is kept.
        if (nearestIndex(x) >= 0)
            x = xOf(nearestIndex(x));
        // The first click sets A, the second B, and later ones move the nearer cursor. With A at
        // 10 and B at 20, a click at 18 moves B; one at 15 is a tie and moves A.
        if (!m_cursorASet) {
            m_cursorASet = true;
            m_cursorA = x;
        } else if (!m_cursorBSet) {
            m_cursorBSet = true;
            m_cursorB = x;
        } else if (std::abs(x - m_cursorB) < std::abs(x - m_cursorA)) {
            m_cursorB = x;
        } else {
            m_cursorA = x;
        }
        update();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragStartPos = pos;
        // Moves are measured from the right edge at the press, not from the previous move, so
        // rounding does not add up and returning the pointer restores the view.
        m_dragStartEnd = xRange().hi;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PlotView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        update();
    }
    QWidget::mouseReleaseEvent(event);
}

void PlotView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !m_measuring) {
        emit resetRequested();
        event->accept();
        return;
    }
    // QWidget's default handler calls mousePressEvent(), so while measuring the second click of a
    // quick pair still places a cursor.
    QWidget::mouseDoubleClickEvent(event);
}

void PlotView::mouseMoveEvent(QMouseEvent *event)
{
    m_hovering = true;
    m_mousePos = event->position().toPoint();
    // Panning is horizontal, so a plain click or a purely vertical drag does not ask for a pause.
    if (m_dragging && m_mousePos.x() != m_dragStartPos.x()) {
        if (!m_paused)
            emit pauseRequested(true);
        // Only the owner pauses; a refused request leaves the live view where it is.
        if (m_paused) {
            const XRange range = xRange();
            // Dragging right shows older data: 50 pixels on a 500 pixel plot spanning 100 samples
            // move the end back by 10.
            m_pausedEnd = m_dragStartEnd - (range.hi - range.lo) / qMax(1, plotRect().width()) *
                                               (m_mousePos.x() - m_dragStartPos.x());
        }
    }
    update();
}

void PlotView::wheelEvent(QWheelEvent *event)
{
    const int d = event->angleDelta().y();
    if (d == 0) {
        event->ignore(); // a sideways scroll is the parent's
        return;
    }
    // One wheel notch is 120 units: forwards gives 0.8 and zooms in, backwards gives 1.25. As a
    // power, partial notches multiply up to the same result as a whole one.
    const double factor = std::pow(1.25, -d / 120.0);
    if (!(event->modifiers() & Qt::ControlModifier)) {
        double wanted;
        double most;
        if (m_xAxis == PlotXAxis::Samples) {
            // Starts from the span rather than m_window, which may be 0: with 1000 samples held
            // the span is 999, and one notch forwards asks for 799.
            wanted = std::round(spanFor(m_window) * factor);
            most = kMaxSamplesWindow;
        } else {
            wanted = std::round(spanFor(m_window) * factor * 1000.0);
            most = kMaxTimeWindow;
        }
        // The view does not change its own window but asks for it by signal. Clamping comes before
        // the cast so that the value is in range for int.
        emit windowRequested(int(qBound(double(kMinWindow), wanted, most)));
    } else {
        // Y zoom about the value under the pointer.
        const QRect r = plotRect();
        const double lo = m_shownYMin;
        const double hi = m_shownYMax;
        const double f =
            qBound(0.0, (r.bottom() - event->position().y()) / qMax(1, r.height()), 1.0);
        // c keeps its relative height: for 0 to 10 with the pointer a quarter up, c is 2.5, and a
        // factor of 0.8 gives 0.5 to 8.5, where 2.5 is still a quarter up.
        const double c = lo + (hi - lo) * f;
        const double newLo = c - (c - lo) * factor;
        const double newHi = c + (hi - c) * factor;
        // The minimum height stops repeated zooming in from collapsing the range to nothing.
        if (std::isfinite(newLo) && std::isfinite(newHi) && newHi - newLo > 1e-12)
            emit yRangeRequested(newLo, newHi);
    }
    event->accept();
}

void PlotView::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QWidget::leaveEvent(event);
}
