// Plot view: painting, and the pure functions behind it (ticks, curve points, Y range).
#include "plot/plot_view.h"

#include "plot/plot_buffer.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rows far outside the plot (the one row beyond an edge after a long gap in time) are
// kept this many pixels out, well inside what the rasterizer takes; the visible part of
// the segment to them moves by far less than a pixel.
constexpr double kFarPixels = 4.0e6;

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// A translucent colour laid over an opaque one, as one opaque colour.
QColor mixed(const QColor &under, const QColor &over, double alpha)
{
    auto mix = [alpha](int a, int b) { return int(std::lround(a * (1 - alpha) + b * alpha)); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()),
                  mix(under.blue(), over.blue()));
}

qint64 roundedInt(double v)
{
    constexpr double kLimit = 9.0e18;
    if (!(v == v))
        return 0;
    return qint64(std::round(qBound(-kLimit, v, kLimit)));
}

// The helpers of the hot loops are always inlined, so they run in the loops' own builds.
Q_ALWAYS_INLINE bool finiteValue(double x)
{
    return std::abs(x) <= std::numeric_limits<double>::max(); // false for NaN and infinities
}

// First, minimum, maximum and last finite value of one pixel column, fed in one or two parts.
struct ColumnAcc
{
    double first = kNaN;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double last = kNaN;
    bool any = false;

    Q_ALWAYS_INLINE void scan(const double *v, qint64 n)
    {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        qint64 i = 0;
        if (!any) {
            while (i < n && !finiteValue(v[i]))
                ++i;
            if (i == n)
                return;
            first = min = max = last = v[i];
            any = true;
        }
        // Two independent minima and maxima in plain locals, without branches: a column is
        // scanned at the speed of the loads (32 x 100000 values a paint), not at that of
        // one comparison chain or of a mispredicted branch per noisy value.
        double lo0 = min;
        double lo1 = min;
        double hi0 = max;
        double hi1 = max;
        double end = last;
        for (; i + 2 <= n; i += 2) {
            const double a = v[i];
            const double b = v[i + 1];
            const bool aOk = finiteValue(a);
            const bool bOk = finiteValue(b);
            const double aLo = aOk ? a : kInf;
            const double aHi = aOk ? a : -kInf;
            const double bLo = bOk ? b : kInf;
            const double bHi = bOk ? b : -kInf;
            lo0 = aLo < lo0 ? aLo : lo0;
            hi0 = aHi > hi0 ? aHi : hi0;
            lo1 = bLo < lo1 ? bLo : lo1;
            hi1 = bHi > hi1 ? bHi : hi1;
            end = bOk ? b : (aOk ? a : end);
        }
        if (i < n && finiteValue(v[i])) {
            lo0 = qMin(lo0, v[i]);
            hi0 = qMax(hi0, v[i]);
            end = v[i];
        }
        last = end;
        min = qMin(lo0, lo1);
        max = qMax(hi0, hi1);
    }
};

// A pen wider than a pixel is stroked into one polygon and filled; the fill of a long,
// jagged curve meets every edge of that polygon on each scan line (noise over 1000 rows took
// a third of a second). Pieces of about 200 pixels of path keep the joins of smooth curves
// and bound the work per scan line. The pieces share their end points.
void drawWidePolyline(QPainter &p, const QPointF *points, qsizetype count)
{
    constexpr double kPieceLength = 200.0;
    qsizetype start = 0;
    while (start + 1 < count) {
        qsizetype end = start + 1;
        double length = 0;
        while (end + 1 < count) {
            length += std::abs(points[end].x() - points[end - 1].x()) +
                      std::abs(points[end].y() - points[end - 1].y());
            if (length > kPieceLength)
                break;
            ++end;
        }
        p.drawPolyline(points + start, int(end - start + 1));
        start = end;
    }
}

} // namespace

// The view's own image, written to directly by the decimated curves.
struct PlotFrameTarget
{
    uchar *bits = nullptr;
    qsizetype bytesPerLine = 0;
    qreal dpr = 1;
    QRect clip; // logical pixels, edges inclusive
};

namespace {

// One column of one curve, rows top to bottom (logical pixels) in an opaque colour.
Q_ALWAYS_INLINE void fillSpan(const PlotFrameTarget &t, int column, double top, double bottom,
                              QRgb color)
{
    if (column < t.clip.left() || column > t.clip.right())
        return;
    const int r0 = qMax(t.clip.top(), int(std::floor(qBound(-1.0e6, top, 1.0e6) + 0.5)));
    const int r1 = qMin(t.clip.bottom(), int(std::floor(qBound(-1.0e6, bottom, 1.0e6) + 0.5)));
    if (r0 > r1)
        return;
    const int x0 = int(column * t.dpr);
    const int x1 = qMax(x0, int((column + 1) * t.dpr) - 1);
    const int y0 = int(r0 * t.dpr);
    const int y1 = qMax(y0, int((r1 + 1) * t.dpr) - 1);
    for (int y = y0; y <= y1; ++y) {
        auto *line = reinterpret_cast<QRgb *>(t.bits + y * t.bytesPerLine);
        for (int x = x0; x <= x1; ++x)
            line[x] = color;
    }
}

// The decimated curves (per column first, minimum, maximum and last, or one NaN point)
// drawn into the frame: each column's extent as one span that also reaches the previous
// column's last value, which lights the pixels of a one-pixel polyline through the same
// points. The painter's cost per pixel was the problem: a noisy channel fills its columns
// from end to end, and 32 of them at 1920 x 1080 took 40 ms through it. The columns go left
// to right with every channel in order at each, so the rows of the frame stay in the cache
// (later channels still cover earlier ones). Columns that are not neighbours (a gap in time)
// are joined by the painter.
PLOT_HOT_LOOP void rasterizeDecimated(const PlotFrameTarget &t, const QList<QList<QPointF>> &curves,
                                      QPainter &p)
{
    struct Cursor
    {
        qsizetype next = 0;
        bool joined = false;
        int previousColumn = 0;
        double previousLast = 0;
    };
    std::vector<Cursor> cursors(size_t(curves.size()));
    std::vector<QRgb> colors(size_t(curves.size()));
    for (int ch = 0; ch < curves.size(); ++ch)
        colors[size_t(ch)] = PlotView::channelColor(ch).rgb();
    bool more = true;
    while (more) {
        more = false;
        for (int ch = 0; ch < curves.size(); ++ch) {
            const QList<QPointF> &points = curves.at(ch);
            Cursor &k = cursors[size_t(ch)];
            if (k.next >= points.size())
                continue;
            more = true;
            const QPointF &first = points.at(k.next);
            if (!std::isfinite(first.y()) || k.next + 3 >= points.size()) {
                k.joined = false;
                ++k.next;
                continue;
            }
            const int column = int(std::floor(first.x()));
            const double yA = points.at(k.next + 1).y();
            const double yB = points.at(k.next + 2).y();
            double top = qMin(yA, yB);
            double bottom = qMax(yA, yB);
            if (k.joined) {
                if (column == k.previousColumn + 1) {
                    top = qMin(top, k.previousLast);
                    bottom = qMax(bottom, k.previousLast);
                } else {
                    p.setPen(QPen(QColor(colors[size_t(ch)]), 1.0));
                    p.drawLine(QPointF(k.previousColumn + 0.5, k.previousLast), first);
                }
            }
            fillSpan(t, column, top, bottom, colors[size_t(ch)]);
            k.previousColumn = column;
            k.previousLast = points.at(k.next + 3).y();
            k.joined = std::isfinite(k.previousLast);
            k.next += 4;
        }
    }
}

// The pixel column of an x position for one-pixel lines. Lines along the axes are filled as
// rectangles: a translucent pen stroke costs far more per pixel, and the grid alone (about
// 40 lines at 1920 x 1080) took tens of milliseconds as strokes.
int pixelColumn(double px)
{
    return int(std::lround(qBound(-1.0e6, px, 1.0e6)));
}

// A translucent one-pixel column over whatever is drawn, in pieces of 64 rows: the painter
// hands a translucent fill of more rows to its worker threads, and waiting for them costs
// more than the fill on a busy machine.
void translucentColumn(QPainter &p, int x, int top, int bottom, const QColor &color)
{
    for (int y = top; y <= bottom; y += 64)
        p.fillRect(QRect(x, y, 1, qMin(64, bottom - y + 1)), color);
}

} // namespace

QString formatTick(double value, double step)
{
    if (std::abs(value) < step * 1e-6)
        value = 0.0;
    if (std::abs(value) >= 1e7 || step < 1e-6)
        return QString::number(value, 'g', 6);
    const int decimals = qBound(0, int(std::ceil(-std::log10(step) - 1e-9)), 6);
    return QString::number(value, 'f', decimals);
}

QString formatValue(double value)
{
    if (std::isnan(value))
        return QStringLiteral("-");
    return QString::number(value, 'g', 7);
}

double niceStep(double span, int count)
{
    if (!(span > 0) || !std::isfinite(span))
        return 1.0;
    const double raw = span / qMax(1, count);
    const double base = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / base;
    if (f < 1.5)
        return base;
    if (f < 3)
        return 2 * base;
    if (f < 7)
        return 5 * base;
    return 10 * base;
}

int yTickCount(int plotHeight)
{
    return plotHeight >= 120 ? plotHeight / 40 : 2;
}

int xTickCount(int plotWidth)
{
    return plotWidth >= 270 ? (plotWidth / 2) / 45 : 2;
}

double xTickStep(PlotXAxis axis, double span, int count)
{
    const double step = niceStep(span, count);
    return axis == PlotXAxis::Samples ? qMax(1.0, std::round(step)) : step;
}

QList<double> tickValues(double lower, double upper, double step, int count)
{
    QList<double> ticks;
    if (!(step > 0) || !std::isfinite(step))
        return ticks;
    const double start = std::ceil(lower / step) * step;
    if (!std::isfinite(start))
        return ticks;
    const double limit = upper + step * 1e-9;
    const int most = 4 * qMax(1, count) + 4;
    for (int k = 0; k < most; ++k) {
        const double t = start + k * step;
        if (!(t <= limit))
            break;
        ticks.append(t);
    }
    return ticks;
}

PlotCurveStyle plotCurveStyle(qint64 rows, int width)
{
    PlotCurveStyle style;
    const qint64 twice = 2 * qint64(width);
    style.decimated = rows > twice;
    style.antialiased = rows <= qMin<qint64>(twice, 3999);
    style.penWidth = rows <= twice ? 1.5 : 1.0;
    style.dots = rows > 0 && 6 * rows < width;
    return style;
}

PlotCurves buildPlotCurves(const PlotBuffer &buffer, PlotXAxis axis, qint64 first, qint64 end,
                           double lo, double sx, const QRect &area, const QList<int> &hidden)
{
    PlotCurves out;
    buildPlotCurves(buffer, axis, first, end, lo, sx, area, hidden, out);
    return out;
}

PLOT_HOT_LOOP void buildPlotCurves(const PlotBuffer &buffer, PlotXAxis axis, qint64 first,
                                   qint64 end, double lo, double sx, const QRect &area,
                                   const QList<int> &hidden, PlotCurves &out)
{
    const int channels = buffer.channelCount();
    out.points.resize(channels);
    for (QList<QPointF> &points : out.points)
        points.clear(); // the capacity stays for the next paint
    out.decimated = false;
    out.anyFinite = false;
    out.min = 0;
    out.max = 0;
    first = qMax(first, buffer.total() - buffer.count());
    end = qMin(end, buffer.total());
    const qint64 n = end - first;
    if (n <= 0 || channels == 0)
        return;
    const int width = area.width();
    out.decimated = plotCurveStyle(n, width).decimated;

    // Pixel position of every row, worked out once for all channels.
    const double left = area.left();
    const double lowest = area.left() - kFarPixels;
    const double highest = area.right() + kFarPixels;
    std::vector<double> &px = out.px;
    px.resize(size_t(n));
    if (axis == PlotXAxis::Samples) {
        for (qint64 k = 0; k < n; ++k)
            px[size_t(k)] = qBound(lowest, left + (double(first + k) - lo) * sx, highest);
    } else {
        const PlotBuffer::Runs times = buffer.timeRuns(first, end);
        qint64 k = 0;
        for (int r = 0; r < 2; ++r) {
            const double *t = times.data[r];
            for (qint64 i = 0; i < times.size[r]; ++i, ++k)
                px[size_t(k)] = qBound(lowest, left + (t[i] - lo) * sx, highest);
        }
    }

    bool any = false;
    double dataMin = std::numeric_limits<double>::infinity();
    double dataMax = -std::numeric_limits<double>::infinity();

    if (!out.decimated) {
        for (int ch = 0; ch < channels; ++ch) {
            if (hidden.contains(ch))
                continue;
            QList<QPointF> &points = out.points[ch];
            points.resize(n);
            QPointF *to = points.data();
            const PlotBuffer::Runs values = buffer.channelRuns(ch, first, end);
            qint64 k = 0;
            for (int r = 0; r < 2; ++r) {
                const double *v = values.data[r];
                for (qint64 i = 0; i < values.size[r]; ++i, ++k) {
                    const double y = v[i];
                    if (std::isfinite(y)) {
                        any = true;
                        dataMin = qMin(dataMin, y);
                        dataMax = qMax(dataMax, y);
                        to[k] = QPointF(px[size_t(k)], y);
                    } else {
                        to[k] = QPointF(px[size_t(k)], kNaN);
                    }
                }
            }
        }
    } else {
        // The rows of each pixel column, as (column, first row offset); rows are in x order.
        std::vector<std::pair<double, qint64>> &columns = out.columns;
        columns.clear();
        double current = std::floor(px[0]);
        columns.emplace_back(current, 0);
        for (qint64 k = 1; k < n; ++k) {
            const double c = std::floor(px[size_t(k)]);
            if (c != current) {
                current = c;
                columns.emplace_back(c, k);
            }
        }
        const size_t columnCount = columns.size();
        for (int ch = 0; ch < channels; ++ch) {
            if (hidden.contains(ch))
                continue;
            QList<QPointF> &points = out.points[ch];
            points.resize(qsizetype(4 * columnCount));
            QPointF *to = points.data();
            qsizetype used = 0;
            const PlotBuffer::Runs values = buffer.channelRuns(ch, first, end);
            for (size_t c = 0; c < columnCount; ++c) {
                const qint64 a = columns[c].second;
                const qint64 b = c + 1 < columnCount ? columns[c + 1].second : n;
                ColumnAcc acc;
                // The column's rows in one or both runs of the ring, scanned here and not
                // through a lambda, whose body would not share this loop's AVX2 build.
                const qint64 n0 = values.size[0];
                if (a < n0)
                    acc.scan(values.data[0] + a, qMin(b, n0) - a);
                if (b > n0) {
                    const qint64 from = qMax(a, n0) - n0;
                    acc.scan(values.data[1] + from, b - n0 - from);
                }
                const double x = columns[c].first + 0.5;
                if (!acc.any) {
                    to[used++] = QPointF(x, kNaN);
                    continue;
                }
                any = true;
                dataMin = qMin(dataMin, acc.min);
                dataMax = qMax(dataMax, acc.max);
                to[used++] = QPointF(x, acc.first);
                to[used++] = QPointF(x, acc.min);
                to[used++] = QPointF(x, acc.max);
                to[used++] = QPointF(x, acc.last);
            }
            points.resize(used);
        }
    }
    out.anyFinite = any;
    if (any) {
        out.min = dataMin;
        out.max = dataMax;
    }
}

PlotYRange plotYRange(bool autoScale, double yMin, double yMax, const PlotCurves &curves,
                      PlotYRange previous)
{
    PlotYRange range;
    if (!autoScale) {
        range = {yMin, yMax};
    } else if (curves.anyFinite) {
        const double span = curves.max - curves.min;
        double padding = span * 0.05;
        if (span == 0)
            padding = curves.max == 0 ? 1.0 : 0.1 * std::abs(curves.max);
        range = {curves.min - padding, curves.max + padding};
    } else {
        range = previous;
    }
    if (!(range.upper > range.lower))
        range.upper = range.lower + 1;
    return range;
}

QString PlotView::measurementHeader(PlotXAxis axis, double a, double b)
{
    if (axis == PlotXAxis::Samples) {
        return tr("A #%1  B #%2  dn %3")
            .arg(roundedInt(a))
            .arg(roundedInt(b))
            .arg(roundedInt(b - a));
    }
    const double dt = b - a;
    QString header =
        tr("A %1 s  B %2 s  dt %3 s").arg(formatValue(a), formatValue(b), formatValue(dt));
    if (dt != 0)
        header += tr("  1/dt %1 Hz").arg(formatValue(1.0 / std::abs(dt)));
    return header;
}

QString PlotView::hoverHeader(PlotXAxis axis, double x)
{
    if (axis == PlotXAxis::Samples)
        return tr("#%1").arg(roundedInt(x));
    return tr("%1 s").arg(formatValue(x));
}

bool PlotView::hoverBoxOnRight(bool measurementShown, int mouseX, const QRect &area)
{
    if (measurementShown)
        return false;
    return mouseX < (area.left() + area.right()) / 2;
}

void PlotView::paintEvent(QPaintEvent *)
{
    // The plot is drawn into the view's own image, which the decimated curves write to
    // directly, and then copied to the widget in one piece.
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (m_frame.size() != pixels)
        m_frame = QImage(pixels, QImage::Format_RGB32);
    m_frame.setDevicePixelRatio(dpr);
    {
        PlotFrameTarget target;
        target.bits = m_frame.bits();
        target.bytesPerLine = m_frame.bytesPerLine();
        target.dpr = dpr;
        QPainter frame(&m_frame);
        frame.setFont(font());
        paint(frame, &target);
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_frame);
}

void PlotView::paint(QPainter &p, PlotFrameTarget *target)
{
    const QPalette pal = palette();
    const QColor background = pal.color(QPalette::Base);
    const QColor text = pal.color(QPalette::Text);
    // The grid and the frame lie on the plain background: mixed in advance, they are opaque.
    const QColor grid = mixed(background, text, 0.12);
    const QColor frame = mixed(background, text, 0.35);
    const QColor frameOver = withAlpha(text, 0.35);
    const QColor cursor = withAlpha(text, 0.7);

    p.fillRect(rect(), background);
    const QRect r = plotRect();
    if (r.right() - r.left() <= 8 || r.bottom() - r.top() <= 8)
        return;

    const XRange range = xRange();
    const double lo = range.lo;
    const double hi = range.hi;
    const qint64 n = range.end - range.first;
    const double sx = r.width() / (hi - lo);

    // Reused from paint to paint, so its lists keep their memory.
    PlotCurves &curves = m_curves;
    if (m_buffer)
        buildPlotCurves(*m_buffer, m_xAxis, range.first, range.end, lo, sx, r, m_hiddenChannels,
                        curves);
    else
        curves.points.clear();
    const PlotYRange yRange =
        plotYRange(m_autoScale, m_yMin, m_yMax, curves, {m_shownYMin, m_shownYMax});
    m_shownYMin = yRange.lower;
    m_shownYMax = yRange.upper;
    const double lower = yRange.lower;
    const double sy = r.height() / (yRange.upper - lower);
    const double bottom = r.bottom();
    auto yOf = [&](double v) { return bottom - (v - lower) * sy; };

    const QFontMetrics fm = fontMetrics();
    const int fh = fm.height();

    // Y grid and labels.
    const int yCount = yTickCount(r.height());
    const double yStep = niceStep(yRange.upper - lower, yCount);
    for (double t : tickValues(lower, yRange.upper, yStep, yCount)) {
        const double y = yOf(t);
        const int yi = int(std::lround(y));
        p.fillRect(QRect(r.left(), yi, r.width(), 1), grid);
        p.setPen(text);
        p.drawText(QRect(0, yi - fh / 2, r.left() - 7, fh), Qt::AlignRight | Qt::AlignVCenter,
                   formatTick(t, yStep));
    }

    // X grid and labels.
    const int xCount = xTickCount(r.width());
    const double xStep = xTickStep(m_xAxis, hi - lo, xCount);
    for (double t : tickValues(lo, hi, xStep, xCount)) {
        const double px = r.left() + (t - lo) * sx;
        p.fillRect(QRect(pixelColumn(px), r.top(), 1, r.height()), grid);
        const QString label = formatX(t, xStep);
        const int lw = fm.horizontalAdvance(label);
        const int lx = qBound(0, int(std::lround(px - lw / 2.0)), qMax(0, width() - lw - 1));
        p.setPen(text);
        p.drawText(QPoint(lx, r.bottom() + 4 + fm.ascent()), label);
    }

    // Frame along r (its right and bottom edges are inclusive); the sides leave the corners
    // to the top and bottom rows, so no pixel is blended twice.
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), frame);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), frame);
    p.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), frame);
    p.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), frame);

    // Curves, clipped to the inside of the frame.
    const PlotCurveStyle style = plotCurveStyle(n, r.width());
    const QRect clip(QPoint(r.left() + 1, r.top() + 1), QPoint(r.right(), r.bottom()));
    if (target)
        target->clip = clip & QRect(QPoint(0, 0), size());
    p.save();
    p.setClipRect(clip);
    p.setRenderHint(QPainter::Antialiasing, style.antialiased);
    for (QList<QPointF> &points : curves.points)
        for (QPointF &pt : points)
            pt.setY(yOf(pt.y()));
    if (curves.decimated && target)
        rasterizeDecimated(*target, curves.points, p);
    for (int ch = 0; ch < curves.points.size() && !(curves.decimated && target); ++ch) {
        QList<QPointF> &points = curves.points[ch];
        if (points.isEmpty())
            continue;
        const QColor color = channelColor(ch);
        p.setPen(QPen(color, style.penWidth));
        const QPointF *data = points.constData();
        const qsizetype count = points.size();
        qsizetype runStart = -1;
        auto flush = [&](qsizetype endAt) {
            if (runStart < 0)
                return;
            if (endAt - runStart == 1)
                p.drawPoint(data[runStart]);
            else if (style.penWidth > 1)
                drawWidePolyline(p, data + runStart, endAt - runStart);
            else
                p.drawPolyline(data + runStart, int(endAt - runStart));
            runStart = -1;
        };
        for (qsizetype i = 0; i < count; ++i) {
            if (std::isfinite(data[i].y())) {
                if (runStart < 0)
                    runStart = i;
            } else {
                flush(i);
            }
        }
        flush(count);
        if (style.dots) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            for (const QPointF &pt : points) {
                if (std::isfinite(pt.y()))
                    p.drawEllipse(QRectF(pt.x() - 2, pt.y() - 2, 4, 4));
            }
            p.setBrush(Qt::NoBrush);
        }
    }
    p.restore();

    // Cursors, whether or not samples exist.
    const struct
    {
        bool set;
        double x;
        const char *label;
    } cursors[2] = {{m_cursorASet, m_cursorA, "A"}, {m_cursorBSet, m_cursorB, "B"}};
    for (const auto &c : cursors) {
        if (!c.set)
            continue;
        const double px = r.left() + (c.x - lo) * sx;
        if (!(px >= r.left() && px <= r.right()))
            continue;
        // Dashes of 4 pixels and gaps of 2, as a dashed one-pixel pen draws them.
        const int column = pixelColumn(px);
        for (int y = r.top(); y <= r.bottom(); y += 6)
            p.fillRect(QRect(column, y, 1, qMin(4, r.bottom() - y + 1)), cursor);
        p.setPen(text);
        p.drawText(QPointF(px + 3, r.bottom() - 4), QLatin1String(c.label));
    }

    if (!m_buffer || m_buffer->count() == 0) {
        drawEmptyHint(p, r);
        return;
    }

    const int channels = m_buffer->channelCount();
    const bool measurementShown = m_measuring && m_cursorASet && m_cursorBSet;
    if (measurementShown) {
        const qint64 ia = nearestIndex(m_cursorA);
        const qint64 ib = nearestIndex(m_cursorB);
        QList<Line> lines{{measurementHeader(m_xAxis, m_cursorA, m_cursorB), QColor()}};
        for (int ch = 0; ch < channels; ++ch) {
            if (!channelDrawn(ch))
                continue;
            const double va = m_buffer->value(ch, ia);
            const double vb = m_buffer->value(ch, ib);
            lines.append(
                {tr("%1  A %2  B %3  d %4")
                     .arg(channelName(ch), formatValue(va), formatValue(vb), formatValue(vb - va)),
                 channelColor(ch)});
        }
        drawReadout(p, r, lines, true);
    }
    if (m_hovering && r.contains(m_mousePos) && !m_dragging) {
        const double x = nearestX(lo + (m_mousePos.x() - r.left()) / sx);
        const double px = r.left() + (x - lo) * sx;
        translucentColumn(p, pixelColumn(px), r.top(), r.bottom(), frameOver);
        const qint64 index = nearestIndex(x);
        QList<Line> lines{{hoverHeader(m_xAxis, x), QColor()}};
        for (int ch = 0; ch < channels; ++ch) {
            if (!channelDrawn(ch))
                continue;
            lines.append(
                {tr("%1  %2").arg(channelName(ch), formatValue(m_buffer->value(ch, index))),
                 channelColor(ch)});
        }
        drawReadout(p, r, lines, hoverBoxOnRight(measurementShown, m_mousePos.x(), r));
    }
}

void PlotView::drawReadout(QPainter &p, const QRect &r, const QList<Line> &lines, bool right)
{
    if (lines.isEmpty())
        return;
    const QFontMetrics fm = fontMetrics();
    int widest = 0;
    for (const Line &line : lines)
        widest = qMax(widest, fm.horizontalAdvance(line.text));
    const int w = widest + 11;
    const int x = right ? r.right() - 6 - w : r.left() + 6;
    const QRect box(x, r.top() + 6, w + 1, fm.height() * int(lines.size()) + 8);
    const QColor text = palette().color(QPalette::Text);
    drawBox(p, box, 0.88);
    for (int i = 0; i < lines.size(); ++i) {
        const Line &line = lines.at(i);
        p.setPen(line.color.isValid() ? line.color : text);
        p.drawText(QPoint(x + 6, r.top() + 10 + fm.ascent() + i * fm.height()), line.text);
    }
}

void PlotView::drawBox(QPainter &p, const QRect &box, double fillAlpha)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(withAlpha(palette().color(QPalette::Text), 0.35));
    p.setBrush(withAlpha(palette().color(QPalette::Base), fillAlpha));
    p.drawRoundedRect(box, 4, 4);
    p.restore();
}

void PlotView::drawEmptyHint(QPainter &p, const QRect &r)
{
    if (m_emptyHint.isEmpty())
        return;
    const QFontMetrics fm = fontMetrics();
    const QRect inner = r.adjusted(20, 0, -20, 0);
    const QRect textRect = fm.boundingRect(inner, Qt::TextWordWrap | Qt::AlignHCenter, m_emptyHint);
    QRect box = textRect.adjusted(-10, 0, 10, 10);
    box.moveLeft((r.left() + r.right()) / 2 - box.width() / 2);
    box.moveTop((r.top() + r.bottom()) / 2 - fm.height());
    drawBox(p, box, 0.9);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, m_emptyHint);
}
