#pragma once

#include "plot/plot_codec.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <utility>
#include <vector>

class PlotBuffer;
class QPainter;
struct PlotFrameTarget;

// A tick label: fixed notation with as many decimals as the step needs (0 to 6), 'g' with 6
// digits for large values or tiny steps; a value within a millionth of a step of 0 is 0.
QString formatTick(double value, double step);
// A read-out value: "-" for NaN, else 'g' with 7 digits.
QString formatValue(double value);
// A 1, 2 or 5 times a power of ten near span / count; 1 for a span that is not positive or
// not finite.
double niceStep(double span, int count);
// Target tick counts: one per 40 pixels of height from 120 pixels, one per 90 pixels of
// width from 270 pixels, else 2.
int yTickCount(int plotHeight);
int xTickCount(int plotWidth);
// The nice step of the x axis; whole samples, at least 1, on the Samples axis.
double xTickStep(PlotXAxis axis, double span, int count);
// Tick values from the first multiple of step at or above lower up to upper: tick k is
// start + k * step, so a step below the precision of the values cannot stall the walk, and
// at most 4 * count + 4 ticks are given.
QList<double> tickValues(double lower, double upper, double step, int count);

// The curve points of the drawn channels for one paint, before the vertical mapping: x in
// pixels, y still the value (NaN breaks the curve). Above two rows per pixel column each
// column gives its first, minimum, maximum and last value, so spikes survive.
struct PlotCurves
{
    QList<QList<QPointF>> points; // by channel; empty for a channel that is not drawn
    bool decimated = false;
    bool anyFinite = false; // a finite value of a drawn channel was seen
    double min = 0;         // smallest and largest finite value of the drawn channels
    double max = 0;
    // Working memory of the builder, kept for the next paint.
    std::vector<double> px;
    std::vector<std::pair<double, qint64>> columns;
};

// Builds the point lists of rows [first, end) of the buffer. The pixel column of row k is
// area.left + (x of k - lo) * sx; decimation starts above 2 * area.width() rows. Each
// column's rows are worked out once for all channels, and each channel's rows are read as
// contiguous runs of the ring.
PlotCurves buildPlotCurves(const PlotBuffer &buffer, PlotXAxis axis, qint64 first, qint64 end,
                           double lo, double sx, const QRect &area, const QList<int> &hidden);
// The same into out, reusing its memory.
void buildPlotCurves(const PlotBuffer &buffer, PlotXAxis axis, qint64 first, qint64 end, double lo,
                     double sx, const QRect &area, const QList<int> &hidden, PlotCurves &out);

// How the curves of n rows on a plot w pixels wide are drawn.
struct PlotCurveStyle
{
    bool decimated = false;
    bool antialiased = false;
    double penWidth = 1.0;
    bool dots = false; // 4-pixel dots on every finite point
};
PlotCurveStyle plotCurveStyle(qint64 rows, int width);

// The vertical range of a paint: the fixed range, or the data's range padded by 5 % (10 % of
// the value, or 1, when flat); without a finite value the previous range stays. The upper
// end is always above the lower.
struct PlotYRange
{
    double lower = -1.0;
    double upper = 1.0;
};
PlotYRange plotYRange(bool autoScale, double yMin, double yMax, const PlotCurves &curves,
                      PlotYRange previous);

// Draws the samples of a PlotBuffer as one curve per channel over sample numbers or arrival
// times, with grids, cursors, read-outs and a hint while empty; zooms with the wheel, pans
// by dragging, places measuring cursors. It owns no data and never changes its window, Y
// range or pause state on a gesture: it asks its owner through the request signals.
class PlotView : public QWidget
{
    Q_OBJECT

public:
    // The visible x interval and the rows to draw, [first, end).
    struct XRange
    {
        double lo = 0;
        double hi = 0;
        qint64 first = 0;
        qint64 end = 0;
    };

    // Widest window on each axis and the narrowest on both.
    static constexpr int kMaxSamplesWindow = 10000000;
    static constexpr int kMaxTimeWindow = 86400000;
    static constexpr int kMinWindow = 10;

    explicit PlotView(QWidget *parent = nullptr);

    void setBuffer(const PlotBuffer *buffer);
    void setWindow(int window);
    void setAutoScale(bool on);
    void setYRange(double lo, double hi);
    void setHiddenChannels(const QList<int> &channels);
    void setChannelNames(const QStringList &names);
    void setXAxis(PlotXAxis axis);
    void setPaused(bool paused);
    void setMeasuring(bool on);
    void setCursors(bool aSet, double a, bool bSet, double b);
    void setEmptyHint(const QString &text);

    const PlotBuffer *buffer() const { return m_buffer; }
    PlotXAxis xAxis() const { return m_xAxis; }
    int window() const { return m_window; }
    bool autoScale() const { return m_autoScale; }
    double yMin() const { return m_yMin; }
    double yMax() const { return m_yMax; }
    const QStringList &channelNames() const { return m_channelNames; }
    const QList<int> &hiddenChannels() const { return m_hiddenChannels; }
    bool paused() const { return m_paused; }
    double pausedEnd() const { return m_pausedEnd; }
    bool measuring() const { return m_measuring; }
    bool cursorASet() const { return m_cursorASet; }
    bool cursorBSet() const { return m_cursorBSet; }
    double cursorA() const { return m_cursorA; }
    double cursorB() const { return m_cursorB; }
    QString emptyHint() const { return m_emptyHint; }
    bool dragging() const { return m_dragging; }
    // The Y range the last paint used.
    PlotYRange shownYRange() const { return {m_shownYMin, m_shownYMax}; }

    static QColor channelColor(int channel);
    QString channelName(int channel) const;
    bool channelDrawn(int channel) const;
    double xOf(qint64 index) const;
    double spanFor(int window) const;
    XRange xRange() const;
    void visibleRows(qint64 &first, qint64 &last) const;
    qint64 nearestIndex(double x) const;
    double nearestX(double x) const;
    QRect plotRect() const;
    QString formatX(double x, double step) const;

    // Header lines of the read-outs.
    static QString measurementHeader(PlotXAxis axis, double a, double b);
    static QString hoverHeader(PlotXAxis axis, double x);
    // The hover box goes right when the pointer is in the left half of the plot, and left
    // whenever the measurement box takes the right.
    static bool hoverBoxOnRight(bool measurementShown, int mouseX, const QRect &area);

signals:
    void windowRequested(int window);
    void yRangeRequested(double lo, double hi);
    void pauseRequested(bool paused);
    void resetRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Line
    {
        QString text;
        QColor color; // invalid: the text colour
    };

    XRange rangeFor(bool usePaused) const;
    double xAtPixel(double px, const XRange &range, const QRect &area) const;
    // target: the view's own image, which the decimated curves write to directly.
    void paint(QPainter &painter, PlotFrameTarget *target);
    void drawReadout(QPainter &painter, const QRect &area, const QList<Line> &lines, bool right);
    void drawEmptyHint(QPainter &painter, const QRect &area);
    // A rounded box with the frame colour around and the background at fillAlpha inside.
    void drawBox(QPainter &painter, const QRect &box, double fillAlpha);

    const PlotBuffer *m_buffer = nullptr;
    PlotXAxis m_xAxis = PlotXAxis::Samples;
    int m_window = 1000;
    bool m_autoScale = true;
    double m_yMin = -1.0;
    double m_yMax = 1.0;
    double m_shownYMin = -1.0;
    double m_shownYMax = 1.0;
    QStringList m_channelNames;
    QList<int> m_hiddenChannels;
    bool m_paused = false;
    double m_pausedEnd = 0;
    bool m_measuring = false;
    bool m_cursorASet = false;
    bool m_cursorBSet = false;
    double m_cursorA = 0;
    double m_cursorB = 0;
    QString m_emptyHint;
    bool m_hovering = false;
    QPoint m_mousePos;
    bool m_dragging = false;
    QPoint m_dragStartPos;
    double m_dragStartEnd = 0;
    QImage m_frame;
    PlotCurves m_curves;
};
