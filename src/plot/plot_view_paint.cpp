// Plot view: painting, and the pure functions behind it (ticks, curve points, Y range).
#include "plot/plot_view.h"

#include "plot/plot_buffer.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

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

qint64 roundedInt(double v)
{
    constexpr double kLimit = 9.0e18;
    if (!(v == v))
        return 0;
    return qint64(std::round(qBound(-kLimit, v, kLimit)));
}

// First, minimum, maximum and last finite value of one pixel column.
struct ColumnAcc
{
    double first = kNaN;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double last = kNaN;
    bool any = false;

    void scan(const double *v, qint64 n)
    {
        for (qint64 i = 0; i < n; ++i) {
            const double x = v[i];
            if (!std::isfinite(x))
                continue;
            if (!any) {
                first = x;
                any = true;
            }
            if (x < min)
                min = x;
            if (x > max)
                max = x;
            last = x;
        }
    }
};

// Calls f(pointer, count) for the part of rows [a, b) (offsets from runs.first) in each run.
template <typename F> void forRunParts(const PlotBuffer::Runs &runs, qint64 a, qint64 b, F &&f)
{
    const qint64 n0 = runs.size[0];
    if (a < n0)
        f(runs.data[0] + a, qMin(b, n0) - a);
    if (b > n0) {
        const qint64 from = qMax(a, n0) - n0;
        f(runs.data[1] + from, b - n0 - from);
    }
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
    const int channels = buffer.channelCount();
    out.points.resize(channels);
    first = qMax(first, buffer.total() - buffer.count());
    end = qMin(end, buffer.total());
    const qint64 n = end - first;
    if (n <= 0 || channels == 0)
        return out;
    const int width = area.width();
    out.decimated = plotCurveStyle(n, width).decimated;

    // Pixel position of every row, worked out once for all channels.
    const double left = area.left();
    const double lowest = area.left() - kFarPixels;
    const double highest = area.right() + kFarPixels;
    std::vector<double> px(static_cast<size_t>(n));
    if (axis == PlotXAxis::Samples) {
        for (qint64 k = 0; k < n; ++k)
            px[size_t(k)] = qBound(lowest, left + (double(first + k) - lo) * sx, highest);
    } else {
        const PlotBuffer::Runs times = buffer.timeRuns(first, end);
        qint64 k = 0;
        forRunParts(times, 0, n, [&](const double *t, qint64 count) {
            for (qint64 i = 0; i < count; ++i, ++k)
                px[size_t(k)] = qBound(lowest, left + (t[i] - lo) * sx, highest);
        });
    }

    bool any = false;
    double dataMin = std::numeric_limits<double>::infinity();
    double dataMax = -std::numeric_limits<double>::infinity();

    if (!out.decimated) {
        for (int ch = 0; ch < channels; ++ch) {
            if (hidden.contains(ch))
                continue;
            QList<QPointF> &points = out.points[ch];
            points.reserve(n);
            const PlotBuffer::Runs values = buffer.channelRuns(ch, first, end);
            qint64 k = 0;
            forRunParts(values, 0, n, [&](const double *v, qint64 count) {
                for (qint64 i = 0; i < count; ++i, ++k) {
                    const double y = v[i];
                    if (std::isfinite(y)) {
                        any = true;
                        dataMin = qMin(dataMin, y);
                        dataMax = qMax(dataMax, y);
                        points.append(QPointF(px[size_t(k)], y));
                    } else {
                        points.append(QPointF(px[size_t(k)], kNaN));
                    }
                }
            });
        }
    } else {
        // Rows of each pixel column: (column, first row offset); the rows are in x order.
        struct Column
        {
            double column;
            qint64 start;
        };
        std::vector<Column> columns;
        columns.reserve(size_t(width) + 8);
        double current = std::floor(px[0]);
        columns.push_back({current, 0});
        for (qint64 k = 1; k < n; ++k) {
            const double c = std::floor(px[size_t(k)]);
            if (c != current) {
                current = c;
                columns.push_back({c, k});
            }
        }
        const size_t columnCount = columns.size();
        for (int ch = 0; ch < channels; ++ch) {
            if (hidden.contains(ch))
                continue;
            QList<QPointF> &points = out.points[ch];
            points.reserve(4 * (width - 1) + 12);
            const PlotBuffer::Runs values = buffer.channelRuns(ch, first, end);
            for (size_t c = 0; c < columnCount; ++c) {
                const qint64 a = columns[c].start;
                const qint64 b = c + 1 < columnCount ? columns[c + 1].start : n;
                ColumnAcc acc;
                forRunParts(values, a, b,
                            [&acc](const double *v, qint64 count) { acc.scan(v, count); });
                const double x = columns[c].column + 0.5;
                if (!acc.any) {
                    points.append(QPointF(x, kNaN));
                    continue;
                }
                any = true;
                dataMin = qMin(dataMin, acc.min);
                dataMax = qMax(dataMax, acc.max);
                points.append(QPointF(x, acc.first));
                points.append(QPointF(x, acc.min));
                points.append(QPointF(x, acc.max));
                points.append(QPointF(x, acc.last));
            }
        }
    }
    out.anyFinite = any;
    if (any) {
        out.min = dataMin;
        out.max = dataMax;
    }
    return out;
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
    QPainter painter(this);
    paint(painter);
}

void PlotView::paint(QPainter &p)
{
    const QPalette pal = palette();
    const QColor background = pal.color(QPalette::Base);
    const QColor text = pal.color(QPalette::Text);
    const QColor grid = withAlpha(text, 0.12);
    const QColor frame = withAlpha(text, 0.35);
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

    PlotCurves curves;
    if (m_buffer)
        curves = buildPlotCurves(*m_buffer, m_xAxis, range.first, range.end, lo, sx, r,
                                 m_hiddenChannels);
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
    const int yCount = r.height() >= 120 ? r.height() / 40 : 2;
    const double yStep = niceStep(yRange.upper - lower, yCount);
    for (double t : tickValues(lower, yRange.upper, yStep, yCount)) {
        const double y = yOf(t);
        p.setPen(grid);
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        const int yi = int(std::lround(y));
        p.setPen(text);
        p.drawText(QRect(0, yi - fh / 2, r.left() - 7, fh), Qt::AlignRight | Qt::AlignVCenter,
                   formatTick(t, yStep));
    }

    // X grid and labels.
    const int xCount = r.width() >= 270 ? (r.width() / 2) / 45 : 2;
    double xStep = niceStep(hi - lo, xCount);
    if (m_xAxis == PlotXAxis::Samples)
        xStep = qMax(1.0, std::round(xStep));
    for (double t : tickValues(lo, hi, xStep, xCount)) {
        const double px = r.left() + (t - lo) * sx;
        p.setPen(grid);
        p.drawLine(QPointF(px, r.top()), QPointF(px, r.bottom()));
        const QString label = formatX(t, xStep);
        const int lw = fm.horizontalAdvance(label);
        const int lx = qBound(0, int(std::lround(px - lw / 2.0)), qMax(0, width() - lw - 1));
        p.setPen(text);
        p.drawText(QPoint(lx, r.bottom() + 4 + fm.ascent()), label);
    }

    // Frame along r (its right and bottom edges are inclusive).
    p.setPen(frame);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));

    // Curves, clipped to the inside of the frame.
    const PlotCurveStyle style = plotCurveStyle(n, r.width());
    p.save();
    p.setClipRect(QRect(QPoint(r.left() + 1, r.top() + 1), QPoint(r.right(), r.bottom())));
    p.setRenderHint(QPainter::Antialiasing, style.antialiased);
    for (int ch = 0; ch < curves.points.size(); ++ch) {
        QList<QPointF> &points = curves.points[ch];
        if (points.isEmpty())
            continue;
        const QColor color = channelColor(ch);
        for (QPointF &pt : points)
            pt.setY(yOf(pt.y()));
        QPen pen(color, style.penWidth);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        const QPointF *data = points.constData();
        const qsizetype count = points.size();
        qsizetype runStart = -1;
        auto flush = [&](qsizetype endAt) {
            if (runStart < 0)
                return;
            if (endAt - runStart == 1)
                p.drawPoint(data[runStart]);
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
        p.setPen(QPen(cursor, 1, Qt::DashLine));
        p.drawLine(QPointF(px, r.top()), QPointF(px, r.bottom()));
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
        p.setPen(QPen(frame, 1));
        p.drawLine(QPointF(px, r.top()), QPointF(px, r.bottom()));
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
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(withAlpha(text, 0.35));
    p.setBrush(withAlpha(palette().color(QPalette::Base), 0.88));
    p.drawRoundedRect(box, 4, 4);
    p.restore();
    for (int i = 0; i < lines.size(); ++i) {
        const Line &line = lines.at(i);
        p.setPen(line.color.isValid() ? line.color : text);
        p.drawText(QPoint(x + 6, r.top() + 10 + fm.ascent() + i * fm.height()), line.text);
    }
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
    const QColor text = palette().color(QPalette::Text);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(withAlpha(text, 0.35));
    p.setBrush(withAlpha(palette().color(QPalette::Base), 0.9));
    p.drawRoundedRect(box, 4, 4);
    p.restore();
    p.setPen(text);
    p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, m_emptyHint);
}
