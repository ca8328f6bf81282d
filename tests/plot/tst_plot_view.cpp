/*
 * Checks a Qt plot widget on three levels: its state and the signals it emits, the free functions
 * that compute ticks, ranges and curve points, and the pixels it paints. A typical test fills a
 * buffer, hands it to a view of known size and colours, then queries the view, sends it synthetic
 * events under a signal spy, or renders it to an image and counts coloured pixels. Pixel checks
 * convert sample values to positions using the view's own ranges, so the order is: set the window
 * and axis, render, then convert. Wheel and drag gestures make the view emit requests; a test that
 * wants them carried out connects the signal to the matching setter.
 */
#include "plot/plot_view.h"

#include "plot/plot_buffer.h"

#include "support/test_support.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Serves both as a missing sample in a buffer and as a bad argument to setters and helpers.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// n samples of one channel, value f(i), time t0 + i * dt seconds.
template <typename F> void fill(PlotBuffer &b, qint64 n, double dt, F f, double t0 = 0)
{
    // The time is computed from i rather than summed up, so rounding errors do not pile up over
    // long fills. With n = 0 nothing is appended and the buffer stays empty. Filling past the
    // buffer's capacity drops the oldest rows, while indices keep counting from the first row ever
    // appended.
    for (qint64 i = 0; i < n; ++i)
        b.append(t0 + double(i) * dt, {f(i)});
}

// The colour predicates below rely on this white background and black text: a tinted background
// could pass for a curve pixel.
QPalette fixedPalette()
{
    QPalette pal;
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    return pal;
}

// A view of fixed size, palette and font, so pixel positions do not depend on the desktop.
std::unique_ptr<PlotView> makeView(const PlotBuffer *buffer, QSize size = {400, 300})
{
    // The view gets a plain pointer and the buffer stays with the caller, on the test's stack.
    // Rows appended after this call are seen by the view without setting the buffer again. Window,
    // axis and auto scaling keep their defaults here, so a test that depends on them sets them or
    // uses the default window of 1000 samples.
    auto view = std::make_unique<PlotView>();
    view->setPalette(fixedPalette());
    view->setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    view->resize(size);
    view->setBuffer(buffer);
    return view;
}

QImage render(PlotView &view)
{
    // A new QImage has undefined contents, so it is filled first. Magenta has equal red and blue,
    // so a pixel left unpainted counts neither as bluish nor as reddish, yet differs from the
    // white that the background test expects. The paint runs before render() returns, so the shown
    // y range is up to date for yOf() afterwards.
    QImage image(view.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    view.render(&image);
    return image;
}

// A pixel of the curve of channel 0 (#1f77b4, also blended into white by antialiasing):
// clearly more blue than red, which neither the grey grid nor the black text is.
bool bluish(QRgb p)
{
    // The full colour gives 180 - 31 = 149. Blended into white the difference shrinks with the
    // coverage: half a pixel gives about 74 and still counts, a quarter gives about 37 and does
    // not.
    return qBlue(p) - qRed(p) > 40;
}
// Channel 1 (#d62728).
bool reddish(QRgb p)
{
    // The full colour gives 214 - 40 = 174, so a pixel counts from roughly 35 % coverage. A pixel
    // of channel 0 gives a negative difference and cannot be taken for this channel.
    return qRed(p) - qBlue(p) > 60;
}

// The area is clipped to the image, so callers may pass rectangles that reach outside it. If
// nothing is left, bottom() lies above top() and the result is 0. The loops run up to and
// including bottom() and right(), which in QRect are the last row and column inside.
int countIn(const QImage &image, QRect area, bool (*pred)(QRgb))
{
    area &= image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += pred(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// One pixel wide, at the pixel that contains px. It starts one row below the top of the plot area
// and ends on its bottom row: top + 1 plus height - 1 rows.
QRect column(const PlotView &view, double px)
{
    const QRect r = view.plotRect();
    return QRect(int(std::floor(px)), r.top() + 1, 1, r.height() - 1);
}

// Linear map from axis units to pixels: with left 60, width 300 and a range of 0 to 100, x = 50
// gives 210. The upper end maps to left + width, one pixel past right(). It uses the range at the
// time of the call, so a change of window or axis makes earlier results stale.
double pxOf(const PlotView &view, double x)
{
    const QRect r = view.plotRect();
    const PlotView::XRange range = view.xRange();
    return r.left() + (x - range.lo) * r.width() / (range.hi - range.lo);
}

// Pixel rows grow downwards, so the value is subtracted from the bottom: with bottom 205, height
// 200 and a range of 0 to 10, v = 5 gives 105. The upper bound maps to bottom - height, the row
// just above the plot area. It reads the range on screen, so with auto scaling a render has to
// come first.
double yOf(const PlotView &view, double v)
{
    const QRect r = view.plotRect();
    const PlotYRange y = view.shownYRange();
    return r.bottom() - (v - y.lower) * r.height() / (y.upper - y.lower);
}

// button is the one that caused the event, buttons the ones held afterwards. A move therefore
// passes NoButton with the held button, and a release passes the button with NoButton held.
// sendEvent() delivers at once, so the effects can be checked on the next line.
void sendMouse(QWidget &w, QEvent::Type type, QPointF pos, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
}

// delta is the vertical angle, 120 for one notch, positive away from the user. The pixel delta
// stays empty, as with a plain mouse wheel. The result tells whether the view took the event or
// left it ignored.
bool sendWheel(QWidget &w, QPointF pos, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWheelEvent event(pos, w.mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&w, &event);
    return event.isAccepted();
}

} // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data fills the table for the
// slot of the same name without the suffix, which then runs once per row, so the two names have to
// stay in step.
class TestPlotView : public QObject
{
    Q_OBJECT

private slots:
    void xRangeFollowsTheBuffer_data();
    void xRangeFollowsTheBuffer();
    void visibleRowsCountASampleAtTheRightEdge();
    void nearestIndex_data();
    void nearestIndex();
    void settersRefuseBadValues();
    void namesAndColours();
    void pausingFreezesTheLiveEdge();
    void wheelRequestsAWindow_data();
    void wheelRequestsAWindow();
    void sidewaysWheelGoesToTheParent();
    void ctrlWheelAtTheBottomKeepsTheLowerBound();
    void measureClicksPlaceAndMoveCursors();
    void dragPansOnlyAPausedView();
    void doubleClickAsksForLiveData();

    void formatTick_data();
    void formatTick();
    void tickSteps_data();
    void tickSteps();
    void xSteps_data();
    void xSteps();
    void ticksStopOnStepsBelowPrecision();
    void yRange_data();
    void yRange();
    void curveStyleThresholds_data();
    void curveStyleThresholds();
    void decimationKeepsEachColumnsExtent();
    void decimationKeepsASpike();
    void readoutHeaders_data();
    void readoutHeaders();
    void hoverBoxSide_data();
    void hoverBoxSide();

    void tinyViewShowsOnlyBackground();
    void flatCurveAtItsRowInItsColour();
    void nanLeavesAGapAndALoneValueIsAPoint();
    void decimatedCurvesKeepSpikesGapsAndJumps();
    void fewSamplesGetDots();
    void hiddenChannelsAndOutsideCursorsDrawNothing();
    void emptyHintOnlyWhileTheBufferIsEmpty();
    void paintSurvivesValuesBeyondTheStepPrecision();
};

// The window counts samples. With 5000 samples the newest index is 4999, so the range is 4999 -
// 1000 = 3999 to 4999. With 300 the newest is 299 and the range stays at 0 to 1000 until the
// window is full. Window 0 means the whole buffer; a single sample would then span 0 to 0, and the
// width of 1 keeps the mapping to pixels from dividing by zero.
void TestPlotView::xRangeFollowsTheBuffer_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("samples");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::newRow("filling: starts at the oldest") << 1000 << 300 << 0.0 << 1000.0;
    QTest::newRow("wider than the window: follows the newest") << 1000 << 5000 << 3999.0 << 4999.0;
    QTest::newRow("whole buffer, one sample: width 1") << 0 << 1 << 0.0 << 1.0;
    QTest::newRow("whole buffer") << 0 << 300 << 0.0 << 299.0;
    QTest::newRow("empty") << 1000 << 0 << 0.0 << 1000.0;
}

// end is exclusive. For the range 3999 to 4999 over 5000 samples, first is 3998 and end is
// min(5000, 5001) = 5000. The capacity of 10000 is never reached here, so every index from 0 is
// still held.
void TestPlotView::xRangeFollowsTheBuffer()
{
    QFETCH(int, window);
    QFETCH(int, samples);
    QFETCH(double, lo);
    QFETCH(double, hi);
    PlotBuffer buffer(10000);
    fill(buffer, samples, 0.01, [](qint64) { return 1.0; });
    auto view = makeView(&buffer);
    view->setWindow(window);
    const PlotView::XRange range = view->xRange();
    QCOMPARE(range.lo, lo);
    QCOMPARE(range.hi, hi);
    if (samples == 0) {
        QCOMPARE(range.end - range.first, 0);
    } else {
        // One row beyond each edge, clamped to the held rows.
        QCOMPARE(range.first, qMax<qint64>(0, qint64(std::floor(lo)) - 1));
        QCOMPARE(range.end, qMin<qint64>(samples, qint64(std::ceil(hi)) + 2));
    }
}

void TestPlotView::visibleRowsCountASampleAtTheRightEdge()
{
    PlotBuffer buffer(100);
    fill(buffer, 11, 1.0, [](qint64 i) { return double(i); }); // times 0..10 s
    auto view = makeView(&buffer);
    view->setXAxis(PlotXAxis::Time);
    view->setWindow(2000); // 8 s to 10 s
    // Impossible start values, so a call that left the outputs untouched would show. The result is
    // a half-open range: 8 and 11 stand for rows 8, 9 and 10. An empty buffer still writes both,
    // as 0 and 0.
    qint64 first = -1;
    qint64 last = -1;
    view->visibleRows(first, last);
    QCOMPARE(first, 8);
    QCOMPARE(last, 11); // the sample at exactly 10 s counts

    view->setXAxis(PlotXAxis::Samples);
    view->setWindow(3); // 7 to 10
    view->visibleRows(first, last);
    QCOMPARE(first, 7);
    QCOMPARE(last, 11);

    PlotBuffer empty(10);
    view->setBuffer(&empty);
    view->visibleRows(first, last);
    QCOMPARE(first, 0);
    QCOMPARE(last, 0);
}

void TestPlotView::nearestIndex_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<double>("x");
    QTest::addColumn<qint64>("index");
    // Samples axis, indices 0..9.
    QTest::newRow("samples: 2.5 rounds up") << 0 << 2.5 << qint64(3);
    // The pair of ties pins the rule down: half to even would give 2 and 4, half to odd 3 and 3,
    // while rounding half up gives 3 and 4.
    QTest::newRow("samples: 3.5 rounds up too") << 0 << 3.5 << qint64(4);
    QTest::newRow("samples: 3.49") << 0 << 3.49 << qint64(3);
    QTest::newRow("samples: below the oldest") << 0 << -7.0 << qint64(0);
    QTest::newRow("samples: beyond the newest") << 0 << 42.0 << qint64(9);
    // Comparisons with NaN are false and converting it to an integer is undefined in C++, so it
    // needs a defined answer of its own: the oldest row.
    QTest::newRow("samples: NaN") << 0 << NaN << qint64(0);
    // Time axis, times 0, 0.5, 1.0, ... 4.5 s.
    QTest::newRow("time: tie goes to the earlier") << 1 << 0.25 << qint64(0);
    // 0.26 is 0.26 s from the first sample but only 0.24 s from the second at 0.5 s. The tie at
    // 0.25 goes to the earlier one, unlike on the samples axis, where ties round up.
    QTest::newRow("time: nearer the later") << 1 << 0.26 << qint64(1);
    QTest::newRow("time: exact") << 1 << 1.0 << qint64(2);
    QTest::newRow("time: beyond the newest") << 1 << 99.0 << qint64(9);
    QTest::newRow("time: before the oldest") << 1 << -3.0 << qint64(0);
}

void TestPlotView::nearestIndex()
{
    QFETCH(int, axis);
    QFETCH(double, x);
    QFETCH(qint64, index);
    PlotBuffer buffer(100);
    fill(buffer, 10, 0.5, [](qint64 i) { return double(i); });
    auto view = makeView(&buffer);
    // The table holds the axis as a number, so 0 has to stay the samples axis and 1 the time axis.
    // The other tables with an axis column rely on the same values.
    view->setXAxis(PlotXAxis(axis));
    QCOMPARE(view->nearestIndex(x), index);
    QCOMPARE(view->nearestX(x), view->xOf(index));

    PlotBuffer empty(10);
    view->setBuffer(&empty);
    // No row exists to clamp to, so the answer is -1 for every x, and callers have to check it
    // before using it as an index.
    QCOMPARE(view->nearestIndex(x), qint64(-1));
}

void TestPlotView::settersRefuseBadValues()
{
    PlotView view;
    view.setYRange(-3, 7);
    // Equal, NaN, reversed and infinite bounds. Each pair must leave both old bounds in place, not
    // just the bad one: equal bounds, for example, would make the mapping to pixels divide by a
    // span of zero.
    const std::initializer_list<std::pair<double, double>> bad = {
        {2.0, 2.0}, {NaN, 1.0}, {3.0, 1.0}, {0.0, INFINITY}};
    for (auto [lo, hi] : bad) {
        view.setYRange(lo, hi);
        QCOMPARE(view.yMin(), -3.0);
        QCOMPARE(view.yMax(), 7.0);
    }
    // A negative window is not refused but becomes 0, the value for the whole buffer.
    view.setWindow(-5);
    QCOMPARE(view.window(), 0);
    view.setWindow(250);
    QCOMPARE(view.window(), 250);
}

// An empty name and a channel beyond the list both fall back to CH and the channel number counted
// from 1. Colours repeat, so channel 12 looks like channel 2. A negative index gives the first
// colour; a plain remainder would stay negative in C++ and point outside the palette.
void TestPlotView::namesAndColours()
{
    PlotView view;
    view.setChannelNames({QStringLiteral("temp"), QString()});
    QCOMPARE(view.channelName(0), QStringLiteral("temp"));
    QCOMPARE(view.channelName(1), QStringLiteral("CH2"));
    QCOMPARE(view.channelName(3), QStringLiteral("CH4"));
    QCOMPARE(PlotView::channelColor(0), QColor(0x1f, 0x77, 0xb4));
    QCOMPARE(PlotView::channelColor(9), QColor(0x7f, 0x7f, 0x7f));
    QCOMPARE(PlotView::channelColor(12), PlotView::channelColor(2));
    QCOMPARE(PlotView::channelColor(-4), PlotView::channelColor(0));
    view.setHiddenChannels({1});
    QVERIFY(view.channelDrawn(0));
    QVERIFY(!view.channelDrawn(1));
}

// Rows 0 to 4999 cover 0 to 9.998 s. After the pause 100 more arrive from 10 s on, so a live view
// would end at 5099, while the frozen one stays at 4999.
void TestPlotView::pausingFreezesTheLiveEdge()
{
    PlotBuffer buffer(100000);
    fill(buffer, 5000, 0.002, [](qint64) { return 1.0; });
    auto view = makeView(&buffer);
    view->setPaused(true);
    QCOMPARE(view->pausedEnd(), 4999.0);
    fill(
        buffer, 100, 0.002, [](qint64) { return 1.0; }, 10.0); // more rows arrive
    QCOMPARE(view->xRange().hi, 4999.0);

    // A frozen view moved to the time axis shows the newest time; the cursors go.
    view->setMeasuring(true);
    // The cursor positions are sample indices. On the time axis 10 and 20 would mean seconds, a
    // different place in the data, which is why the change of axis clears them. The frozen end
    // changes its unit as well and moves to the newest time, not to the time of sample 4999.
    view->setCursors(true, 10, true, 20);
    view->setXAxis(PlotXAxis::Time);
    QCOMPARE(view->pausedEnd(), buffer.timeAt(buffer.total() - 1));
    QVERIFY(!view->cursorASet());
    QVERIFY(!view->cursorBSet());

    view->setPaused(false);
    QCOMPARE(view->xRange().hi, buffer.timeAt(buffer.total() - 1));
}

// One notch scales the window by 1.25: 1000 becomes 1250 or 1000 / 1.25 = 800. Half a notch scales
// by the square root of 1.25, giving 1118. Results are then clamped: 10 / 1.25 = 8 goes back to
// 10, and 9000000 x 1.25 = 11250000 is cut to 10000000. On the time axis the window is in
// milliseconds although x is in seconds.
void TestPlotView::wheelRequestsAWindow_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("requested");
    QTest::newRow("notch towards the user zooms out") << 0 << 1000 << -120 << 1250;
    QTest::newRow("notch away zooms in") << 0 << 1000 << 120 << 800;
    QTest::newRow("never below 10 samples") << 0 << 10 << 120 << 10;
    QTest::newRow("at most 10000000 samples") << 0 << 9000000 << -120 << 10000000;
    QTest::newRow("half a notch") << 0 << 1000 << -60 << 1118;
    QTest::newRow("time: seconds to milliseconds") << 1 << 10000 << -120 << 12500;
    QTest::newRow("time: a day never grows") << 1 << 86400000 << -120 << 86400000;
    QTest::newRow("time: never below 10 ms") << 1 << 10 << 120 << 10;
}

void TestPlotView::wheelRequestsAWindow()
{
    QFETCH(int, axis);
    QFETCH(int, window);
    QFETCH(int, delta);
    QFETCH(int, requested);
    PlotBuffer buffer(100);
    auto view = makeView(&buffer);
    view->setXAxis(PlotXAxis(axis));
    view->setWindow(window);
    QSignalSpy spy(view.get(), &PlotView::windowRequested);
    QVERIFY(sendWheel(*view, QPointF(200, 100), delta));
    // The signal comes once even when clamping leaves the window as it was, as in the rows for 10
    // samples, 10 ms and a day. Whoever receives it has to cope with a request for the current
    // value.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), requested);
    QCOMPARE(view->window(), window); // the view only asks
}

void TestPlotView::sidewaysWheelGoesToTheParent()
{
    PlotBuffer buffer(100);
    auto view = makeView(&buffer);
    QSignalSpy window(view.get(), &PlotView::windowRequested);
    QSignalSpy yRange(view.get(), &PlotView::yRangeRequested);
    // Qt hands an ignored wheel event to the parent (only a spontaneous one: the real
    // window test scrolls sideways over the view and sees the parent get it).
    QVERIFY(!sendWheel(*view, QPointF(100, 100), 0));
    QVERIFY(!sendWheel(*view, QPointF(100, 100), 0, Qt::ControlModifier));
    QCOMPARE(window.count() + yRange.count(), 0);
    // The same position with a vertical delta is taken, which shows that the refusals above come
    // from the zero delta and not from where the pointer was.
    QVERIFY(sendWheel(*view, QPointF(100, 100), 120));
    QCOMPARE(window.count(), 1);
}

// The value under the pointer stays fixed while the range is scaled by 0.8 or 1.25. At the bottom
// of 0 to 10 that gives 0 to 8 or 0 to 12.5, at the top 10 - 8 = 2 to 10. Nothing applies the
// requests, so each wheel event starts again from 0 to 10.
void TestPlotView::ctrlWheelAtTheBottomKeepsTheLowerBound()
{
    PlotBuffer buffer(100);
    fill(buffer, 50, 0.01, [](qint64 i) { return double(i % 7); });
    auto view = makeView(&buffer);
    view->setAutoScale(false);
    view->setYRange(0, 10);
    render(*view); // the range on screen is what the zoom starts from
    QCOMPARE(view->shownYRange().lower, 0.0);
    QCOMPARE(view->shownYRange().upper, 10.0);
    const QRect r = view->plotRect();
    QSignalSpy spy(view.get(), &PlotView::yRangeRequested);

    sendWheel(*view, QPointF(200, r.bottom()), 120, Qt::ControlModifier);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toDouble(), 0.0);
    QCOMPARE(spy.at(0).at(1).toDouble(), 8.0);

    // Below the plot counts as its bottom; at the top the upper bound stays.
    sendWheel(*view, QPointF(200, r.bottom() + 5), -120, Qt::ControlModifier);
    QCOMPARE(spy.at(1).at(0).toDouble(), 0.0);
    QCOMPARE(spy.at(1).at(1).toDouble(), 12.5);
    // One row above the plot area, because that is where the upper bound maps to, as in yOf(). On
    // top() itself the fixed value would be slightly below 10.
    sendWheel(*view, QPointF(200, r.bottom() - r.height()), 120, Qt::ControlModifier);
    QCOMPARE(spy.at(2).at(1).toDouble(), 10.0);
    QCOMPARE(spy.at(2).at(0).toDouble(), 2.0);
    QCOMPARE(view->yMin(), 0.0); // the view only asks
}

void TestPlotView::measureClicksPlaceAndMoveCursors()
{
    PlotBuffer buffer(1000);
    fill(buffer, 101, 0.01, [](qint64 i) { return double(i); });
    auto view = makeView(&buffer);
    view->setWindow(0); // 0 to 100
    view->setMeasuring(true);
    const QRect r = view->plotRect();
    const double y = r.center().y();
    // Sends a full press and release, so no button stays down between clicks. The pixel is worked
    // out anew from x each time, which lets the steps below speak in sample indices.
    auto click = [&](double x, Qt::MouseButton b = Qt::LeftButton) {
        sendMouse(*view, QEvent::MouseButtonPress, QPointF(pxOf(*view, x), y), b, b);
        sendMouse(*view, QEvent::MouseButtonRelease, QPointF(pxOf(*view, x), y), b, Qt::NoButton);
    };

    click(20.3);
    QVERIFY(view->cursorASet());
    QVERIFY(!view->cursorBSet());
    QCOMPARE(view->cursorA(), 20.0); // snapped to the nearest sample
    click(60);
    QVERIFY(view->cursorBSet());
    QCOMPARE(view->cursorB(), 60.0);
    // 50 is 30 away from A at 20 and 10 away from B at 60, so B moves. The next click at 35 is 15
    // away from both and A wins the tie. The last one at 10 is 25 from A and 40 from B.
    click(50); // nearer B
    QCOMPARE(view->cursorA(), 20.0);
    QCOMPARE(view->cursorB(), 50.0);
    click(35); // as near to both: A moves, B only when strictly nearer
    QCOMPARE(view->cursorA(), 35.0);
    QCOMPARE(view->cursorB(), 50.0);
    click(10);
    QCOMPARE(view->cursorA(), 10.0);

    // A click outside the plot area starts a drag instead.
    sendMouse(*view, QEvent::MouseButtonPress, QPointF(2, y), Qt::LeftButton, Qt::LeftButton);
    QVERIFY(view->dragging());
    QCOMPARE(view->cursorA(), 10.0);
    sendMouse(*view, QEvent::MouseButtonRelease, QPointF(2, y), Qt::LeftButton, Qt::NoButton);

    // A right click removes both cursors at once, so the next left click places A again. That
    // gives setMeasuring(false) a cursor to clear.
    click(70, Qt::RightButton);
    QVERIFY(!view->cursorASet());
    QVERIFY(!view->cursorBSet());

    click(40);
    view->setMeasuring(false);
    QVERIFY(!view->cursorASet());
}

// The range is 1000 samples wide, so one pixel is worth 1000 / width samples. Dragging to the
// right brings older data into view and lowers the end of the range.
void TestPlotView::dragPansOnlyAPausedView()
{
    PlotBuffer buffer(10000);
    fill(buffer, 5000, 0.01, [](qint64) { return 1.0; });
    auto view = makeView(&buffer); // window 1000: 3999 to 4999
    const QRect r = view->plotRect();
    QSignalSpy spy(view.get(), &PlotView::pauseRequested);
    const QPointF start(r.center().x(), r.center().y());

    // Nobody honours the request: the live view stays where it is.
    sendMouse(*view, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    sendMouse(*view, QEvent::MouseMove, start + QPointF(40, 0), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QVERIFY(!view->paused());
    QCOMPARE(view->xRange().hi, 4999.0);
    sendMouse(*view, QEvent::MouseButtonRelease, start + QPointF(40, 0), Qt::LeftButton,
              Qt::NoButton);
    QVERIFY(!view->dragging());

    // An owner that pauses: the content follows the pointer.
    connect(view.get(), &PlotView::pauseRequested, view.get(), &PlotView::setPaused);
    sendMouse(*view, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    sendMouse(*view, QEvent::MouseMove, start + QPointF(50, 0), Qt::NoButton, Qt::LeftButton);
    QVERIFY(view->paused());
    QCOMPARE(view->pausedEnd(), 4999.0 - 1000.0 / r.width() * 50);
    // The pointer is now 30 pixels left of the press, not 80 pixels left of the last move: the
    // offset is taken from the press, so small moves add no error. The end may go past the newest
    // sample at 4999.
    sendMouse(*view, QEvent::MouseMove, start + QPointF(-30, 0), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(view->pausedEnd(), 4999.0 + 1000.0 / r.width() * 30);
    QCOMPARE(spy.count(), 2); // a paused view asks no more
}

// Only a left double click counts, and only outside measuring, where left clicks place cursors.
// The count stays at 1 through the two attempts that must not ask.
void TestPlotView::doubleClickAsksForLiveData()
{
    PlotBuffer buffer(100);
    auto view = makeView(&buffer);
    QSignalSpy spy(view.get(), &PlotView::resetRequested);
    const QPointF at = view->plotRect().center();
    sendMouse(*view, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    sendMouse(*view, QEvent::MouseButtonDblClick, at, Qt::RightButton, Qt::RightButton);
    QCOMPARE(spy.count(), 1);
    view->setMeasuring(true);
    sendMouse(*view, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
}

// The step decides the number of decimals, so all labels of an axis look alike: 0.2 needs one,
// hence 1.0 and not 1. A value tiny compared with the step is rounding noise and prints as zero
// without a minus sign. A step of 0.000001 still fits in six decimals; 1e-7 would need a seventh
// and switches to the short exponent form.
void TestPlotView::formatTick_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("text");
    QTest::newRow("step 2: no decimals") << 4.0 << 2.0 << "4";
    QTest::newRow("step 1: no decimals") << 7.0 << 1.0 << "7";
    QTest::newRow("step 0.5: one") << 0.5 << 0.5 << "0.5";
    QTest::newRow("step 0.2: one") << 1.0 << 0.2 << "1.0";
    QTest::newRow("step 0.05: two") << 0.15 << 0.05 << "0.15";
    QTest::newRow("near zero is zero") << 1e-9 << 0.5 << "0.0";
    QTest::newRow("negative near zero is zero") << -1e-12 << 1.0 << "0";
    QTest::newRow("large values in g") << 12345678.0 << 1000000.0 << "1.23457e+07";
    QTest::newRow("tiny steps in g") << 0.0000015 << 1e-7 << "1.5e-06";
    QTest::newRow("at most six decimals") << 0.000001 << 0.000001 << "0.000001";
}

void TestPlotView::formatTick()
{
    QFETCH(double, value);
    QFETCH(double, step);
    QFETCH(QString, text);
    // The leading :: is needed: inside this class the plain name means the test slot, which hides
    // the free function.
    QCOMPARE(::formatTick(value, step), text);
}

// The count is a target, not a limit. 10 / 5 gives a step of 2 and six labels; 1 / 3 is raised to
// 0.5 and gives three; 2 / 7, about 0.29, is lowered to 0.2 and gives eleven. On the y axis there
// is one tick per 40 pixels, so 120 pixels ask for three.
void TestPlotView::tickSteps_data()
{
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("0 to 10 at 200 px")
        << 0.0 << 10.0 << 200 / 40 << QStringList{"0", "2", "4", "6", "8", "10"};
    QTest::newRow("0 to 1 at 120 px")
        << 0.0 << 1.0 << yTickCount(120) << QStringList{"0.0", "0.5", "1.0"};
    QTest::newRow("-1 to 1 at 300 px")
        << -1.0 << 1.0 << 300 / 40 << QStringList{"-1.0", "-0.8", "-0.6", "-0.4", "-0.2", "0.0",
                                                  "0.2",  "0.4",  "0.6",  "0.8",  "1.0"};
}

void TestPlotView::tickSteps()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(int, count);
    QFETCH(QStringList, labels);
    const double step = niceStep(upper - lower, count);
    QStringList got;
    for (double t : tickValues(lower, upper, step, count))
        got << ::formatTick(t, step);
    QCOMPARE(got, labels);
    // Spans of zero, NaN or below zero have no sensible step. A step of 1 keeps the tick code from
    // dividing by zero or going backwards.
    QCOMPARE(niceStep(0, 5), 1.0);
    QCOMPARE(niceStep(NaN, 5), 1.0);
    QCOMPARE(niceStep(-3, 5), 1.0);
}

// On the samples axis a step below 1 would put ticks between samples, so 3 samples on a wide plot
// still get a step of 1, while 3 s on the same width get 0.1. A 200 pixel plot has two ticks, and
// 1000 / 2 = 500 is already a round step.
void TestPlotView::xSteps_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<double>("span");
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("step");
    QTest::newRow("samples: 3 on 2000 px, never below 1") << 0 << 3.0 << 2000 << 1.0;
    QTest::newRow("samples: 1000 on 400 px") << 0 << 1000.0 << 400 << 200.0;
    QTest::newRow("samples: narrow plot, 2 ticks") << 0 << 1000.0 << 200 << 500.0;
    QTest::newRow("time: 3 s on 2000 px") << 1 << 3.0 << 2000 << 0.1;
    QTest::newRow("time: 10 s on 1000 px") << 1 << 10.0 << 1000 << 1.0;
}

// The fixed checks mark where the counts change: a y axis of 119 pixels still has two ticks, and
// an x axis gets its third at 270 pixels.
void TestPlotView::xSteps()
{
    QFETCH(int, axis);
    QFETCH(double, span);
    QFETCH(int, width);
    QFETCH(double, step);
    QCOMPARE(xTickStep(PlotXAxis(axis), span, xTickCount(width)), step);
    QCOMPARE(yTickCount(200), 5);
    QCOMPARE(yTickCount(119), 2);
    QCOMPARE(xTickCount(269), 2);
    QCOMPARE(xTickCount(270), 3);
}

void TestPlotView::ticksStopOnStepsBelowPrecision()
{
    // Near 1e17 a double moves in steps of 16: 1e17 + 5 == 1e17. Ticks advanced by adding
    // the step never got past the first one.
    const double lower = 100000000000000000.0;
    // The next double after lower. The raw step is 16 / 5 = 3.2, rounded to 5, which is less than
    // half the spacing of 16 and so vanishes when added.
    const double upper = 100000000000000016.0;
    const double step = niceStep(upper - lower, 5);
    QCOMPARE(step, 5.0);
    QCOMPARE(lower + step, lower);
    const QList<double> ticks = tickValues(lower, upper, step, 5);
    QVERIFY(!ticks.isEmpty());
    QVERIFY(ticks.size() <= 4 * 5 + 4);
    QCOMPARE(ticks.first(), lower);

    // Deep Ctrl+wheel zoom near 1e10 leaves a step below the spacing of the values too.
    const double lo = 1e10;
    // Two representable values above lo, about 3.8e-6 in all. A seventh of that is about 5.4e-7,
    // below half the spacing of 1.9e-6 near 1e10, so adding the step gives lo again.
    const double hi = std::nextafter(std::nextafter(lo, 2e10), 2e10);
    const double tiny = niceStep(hi - lo, 7);
    QVERIFY(lo + tiny == lo);
    QVERIFY(tickValues(lo, hi, tiny, 7).size() <= 4 * 7 + 4);
}

// A flat curve gets 10 % of its magnitude on each side: 5 gives 4.5 to 5.5, and -20 gives -22 to
// -18 with the bounds still in order. Ten per cent of 0 would leave no height, so 0 gets -1 to 1.
// Without any finite value the previous range of -7 to 3 is kept. A fixed range ignores the data
// and returns the configured 2 to 4.
void TestPlotView::yRange_data()
{
    QTest::addColumn<bool>("autoScale");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::newRow("all 5") << true << QList<double>{5, 5, 5} << 4.5 << 5.5;
    QTest::newRow("all -20") << true << QList<double>{-20, -20} << -22.0 << -18.0;
    QTest::newRow("all 0") << true << QList<double>{0, 0} << -1.0 << 1.0;
    QTest::newRow("0 to 100: 5 % padding") << true << QList<double>{0, 100, 50} << -5.0 << 105.0;
    QTest::newRow("only NaN keeps the last") << true << QList<double>{NaN, NaN} << -7.0 << 3.0;
    QTest::newRow("no rows keeps the last") << true << QList<double>{} << -7.0 << 3.0;
    QTest::newRow("fixed") << false << QList<double>{0, 100} << 2.0 << 4.0;
}

void TestPlotView::yRange()
{
    QFETCH(bool, autoScale);
    QFETCH(QList<double>, values);
    QFETCH(double, lower);
    QFETCH(double, upper);
    PlotBuffer buffer(100);
    for (double v : values)
        buffer.append(0, {v});
    // The arguments after the axis are the first row, the row past the last, the x at the left
    // edge, the pixels per x unit, the plot area and the hidden channels. All times are 0, which
    // does no harm on the samples axis, as x is then the index.
    PlotCurves curves = buildPlotCurves(buffer, PlotXAxis::Samples, 0, buffer.total(), 0, 1.0,
                                        QRect(0, 0, 100, 100), {});
    const PlotYRange range = plotYRange(autoScale, 2, 4, curves, {-7, 3});
    QCOMPARE(range.lower, lower);
    QCOMPARE(range.upper, upper);
}

// Decimation starts above two rows per pixel: 800 rows on 400 pixels are drawn in full, 801 are
// not. Antialiasing ends at 4000 rows, which shows only on a plot wide enough not to decimate
// first, hence the 2500 pixels. Dots need samples about 6 pixels apart: 400 / 66 is 6.06 and gets
// them, 400 / 67 is 5.97 and does not.
void TestPlotView::curveStyleThresholds_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<bool>("decimated");
    QTest::addColumn<bool>("antialiased");
    QTest::addColumn<double>("pen");
    QTest::addColumn<bool>("dots");
    QTest::newRow("400 px, 800 rows") << 400 << qint64(800) << false << true << 1.5 << false;
    QTest::newRow("400 px, 801 rows") << 400 << qint64(801) << true << false << 1.0 << false;
    QTest::newRow("400 px, 66 rows: dots") << 400 << qint64(66) << false << true << 1.5 << true;
    QTest::newRow("400 px, 67 rows") << 400 << qint64(67) << false << true << 1.5 << false;
    QTest::newRow("400 px, no rows") << 400 << qint64(0) << false << true << 1.5 << false;
    QTest::newRow("2500 px, 4000 rows") << 2500 << qint64(4000) << false << false << 1.5 << false;
    QTest::newRow("2500 px, 3999 rows") << 2500 << qint64(3999) << false << true << 1.5 << false;
    QTest::newRow("2500 px, 5001 rows") << 2500 << qint64(5001) << true << false << 1.0 << false;
}

void TestPlotView::curveStyleThresholds()
{
    QFETCH(int, width);
    QFETCH(qint64, rows);
    QFETCH(bool, decimated);
    QFETCH(bool, antialiased);
    QFETCH(double, pen);
    QFETCH(bool, dots);
    const PlotCurveStyle style = plotCurveStyle(rows, width);
    QCOMPARE(style.decimated, decimated);
    QCOMPARE(style.antialiased, antialiased);
    QCOMPARE(style.penWidth, pen);
    QCOMPARE(style.dots, dots);

    // The point lists agree: one point per row, or at most four per column.
    PlotBuffer buffer(qMax<int>(2, int(rows)));
    fill(buffer, rows, 0.001, [](qint64 i) { return double(i % 13); });
    const QRect area(60, 6, width, 200);
    const PlotCurves curves = buildPlotCurves(buffer, PlotXAxis::Samples, 0, rows, 0,
                                              width / double(qMax<qint64>(1, rows)), area, {});
    QCOMPARE(curves.decimated, decimated);
    if (rows > 0 && !decimated)
        QCOMPARE(curves.points.at(0).size(), rows);
    if (decimated)
        QVERIFY(curves.points.at(0).size() <= 4 * (width + 1));
}

void TestPlotView::decimationKeepsEachColumnsExtent()
{
    // Four rows per pixel column (sx = 0.25); 40 rows on 10 columns is above 2 x width.
    const QList<QList<double>> rows = {
        {1, 5},   {-2, 6},  {3, 7},   {0.5, 8}, // column 0: first 1, min -2, max 3, last 0.5
        {NaN, 8}, {NaN, 8}, {NaN, 8}, {NaN, 8}, // column 1: no finite value for channel 0
        {4, 1},   {7, 2},   {NaN, 3}, {5, 3},   // column 2: first 4, min 4, max 7, last 5
    };
    // Large enough for all 40 rows, so no index wraps here; the ring further down covers the
    // wrapped case.
    PlotBuffer big(64);
    for (const QList<double> &row : rows)
        big.append(0, row);
    // A ramp from 0 to 27 over 28 rows fills the seven remaining columns, four rows each. Its last
    // value is the maximum expected below.
    for (int i = 0; i < 28; ++i)
        big.append(0, {double(i), 0});
    const QRect area(10, 0, 10, 50);
    const PlotCurves curves = buildPlotCurves(big, PlotXAxis::Samples, 0, 40, 0, 0.25, area, {1});
    QVERIFY(curves.decimated);
    QVERIFY(curves.points.at(1).isEmpty()); // hidden
    const QList<QPointF> &p = curves.points.at(0);
    // Column 0 gives first, min, max and last in that order, column 1 one NaN point that breaks
    // the line, and columns 2 to 9 four points each: 37 in all. Points sit at the pixel centre, so
    // column 0 of an area starting at 10 has x = 10.5.
    QCOMPARE(p.size(), 4 + 1 + 4 * 8);
    const QList<QPointF> head{{10.5, 1}, {10.5, -2}, {10.5, 3}, {10.5, 0.5}};
    QCOMPARE(p.mid(0, 4), head);
    QCOMPARE(p.at(4).x(), 11.5);
    QVERIFY(std::isnan(p.at(4).y()));
    const QList<QPointF> third{{12.5, 4}, {12.5, 4}, {12.5, 7}, {12.5, 5}};
    QCOMPARE(p.mid(5, 4), third);
    // Only drawn channels count for the range: channel 1's 8 is not in it.
    QCOMPARE(curves.min, -2.0);
    QCOMPARE(curves.max, 27.0);

    // The same rows in a ring that wraps inside a column give the same points.
    PlotBuffer ring(8);
    ring.append(0, {99, 99});
    ring.append(0, {99, 99});
    for (int i = 0; i < 4; ++i)
        ring.append(0, rows.at(i));
    for (int i = 8; i < 12; ++i)
        ring.append(0, rows.at(i)); // indices 6..9: slots 6, 7, 0, 1
    // The range starts at index 2, so indices 2 to 5 fall into column 0 and 6 to 9 into column 1,
    // the one in which the slots wrap. The area is 3 pixels wide because 8 rows must exceed 2 x 3
    // for decimation to set in.
    const PlotCurves wrapped =
        buildPlotCurves(ring, PlotXAxis::Samples, 2, 10, 2, 0.25, QRect(10, 0, 3, 50), {1});
    QVERIFY(wrapped.decimated);
    QCOMPARE(wrapped.points.at(0).mid(0, 4), head);
    const QList<QPointF> second{{11.5, 4}, {11.5, 4}, {11.5, 7}, {11.5, 5}};
    QCOMPARE(wrapped.points.at(0).mid(4), second);
}

void TestPlotView::decimationKeepsASpike()
{
    PlotBuffer buffer(100000);
    for (int i = 0; i < 100000; ++i)
        buffer.append(i * 0.001, {i == 61234 ? 100.0 : 0.0});
    const QRect area(70, 6, 1000, 400);
    for (PlotXAxis axis : {PlotXAxis::Samples, PlotXAxis::Time}) {
        // Both spans have the same proportions, 0.001 s per sample, so the spike lands in the same
        // column on either axis.
        const double span = axis == PlotXAxis::Samples ? 99999.0 : 99.999;
        const PlotCurves curves =
            buildPlotCurves(buffer, axis, 0, 100000, 0, area.width() / span, area, {});
        QVERIFY(curves.decimated);
        const QList<QPointF> &p = curves.points.at(0);
        QVERIFY(p.size() <= 4 * (area.width() - 1) + 12);
        // 70 + 61234 x 1000 / 99999 is 682.35, so the column's points have x = 682.5. That number
        // is exact in a double, which allows the plain comparison below. About 100 samples share
        // the column, and the spike must survive as its maximum.
        const double spikeX = std::floor(area.left() + 61234 * area.width() / 99999.0) + 0.5;
        QList<double> inColumn;
        for (const QPointF &pt : p)
            if (pt.x() == spikeX)
                inColumn << pt.y();
        QCOMPARE(inColumn.size(), 4);
        QCOMPARE(*std::min_element(inColumn.begin(), inColumn.end()), 0.0);
        QCOMPARE(*std::max_element(inColumn.begin(), inColumn.end()), 100.0);
        QCOMPARE(curves.max, 100.0);
    }
}

// The samples header rounds the difference, not the two positions: 20.6 - 10.4 = 10.2 gives dn 10,
// although the rounded positions 21 and 10 are 11 apart. On the time axis dt keeps its sign while
// 1/dt uses its size, so -0.25 s reads 4 Hz. With dt = 0 the frequency is left out, as it would
// divide by zero.
void TestPlotView::readoutHeaders_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<QString>("measure");
    QTest::addColumn<QString>("hover");
    QTest::newRow("samples") << 0 << 10.4 << 20.6 << "A #10  B #21  dn 10"
                             << "#10";
    QTest::newRow("samples, B before A") << 0 << 30.0 << 12.0 << "A #30  B #12  dn -18"
                                         << "#30";
    QTest::newRow("time") << 1 << 1.0 << 1.5 << "A 1 s  B 1.5 s  dt 0.5 s  1/dt 2 Hz"
                          << "1 s";
    QTest::newRow("time, B before A")
        << 1 << 2.0 << 1.75 << "A 2 s  B 1.75 s  dt -0.25 s  1/dt 4 Hz"
        << "2 s";
    QTest::newRow("time, A = B: no 1/dt") << 1 << 3.25 << 3.25 << "A 3.25 s  B 3.25 s  dt 0 s"
                                          << "3.25 s";
}

void TestPlotView::readoutHeaders()
{
    QFETCH(int, axis);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(QString, measure);
    QFETCH(QString, hover);
    QCOMPARE(PlotView::measurementHeader(PlotXAxis(axis), a, b), measure);
    QCOMPARE(PlotView::hoverHeader(PlotXAxis(axis), a), hover);
    // A missing value reads as a dash, and values keep seven significant digits, one more than the
    // tick labels in exponent form.
    QCOMPARE(formatValue(NaN), QStringLiteral("-"));
    QCOMPARE(formatValue(1234567.8), QStringLiteral("1234568"));
}

void TestPlotView::hoverBoxSide_data()
{
    QTest::addColumn<bool>("measurement");
    QTest::addColumn<int>("mouseX");
    QTest::addColumn<bool>("right");
    // Plot area 100..300: the middle is 200.
    QTest::newRow("left half: box on the right") << false << 150 << true;
    QTest::newRow("right half: box on the left") << false << 250 << false;
    QTest::newRow("the middle counts as the right half") << false << 200 << false;
    QTest::newRow("measurement shown: always left") << true << 150 << false;
}

void TestPlotView::hoverBoxSide()
{
    QFETCH(bool, measurement);
    QFETCH(int, mouseX);
    QFETCH(bool, right);
    // This QRect constructor takes both corners as inside, so x runs from 100 to 300 and the
    // centre is exactly 200.
    QCOMPARE(
        PlotView::hoverBoxOnRight(measurement, mouseX, QRect(QPoint(100, 6), QPoint(300, 200))),
        right);
}

void TestPlotView::tinyViewShowsOnlyBackground()
{
    PlotBuffer buffer(100);
    fill(buffer, 50, 0.01, [](qint64 i) { return double(i); });
    auto view = makeView(&buffer, {100, 120});
    view->setEmptyHint(QStringLiteral("hint"));
    view->setCursors(true, 10, true, 20);
    const QRect r = view->plotRect();
    // r.width() - 9 is what the plot area has too much, so taking it off the view leaves 9 pixels.
    // This holds only while the margins do not depend on the view's width, which the comparison
    // below confirms.
    const int narrow = 100 - (r.width() - 9); // a plot area of 9 pixels
    view->resize(narrow, 120);
    QCOMPARE(view->plotRect().width(), 9);
    const QImage image = render(*view);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(QColor(image.pixel(x, y)), QColor(Qt::white));

    view->resize(narrow + 1, 120); // 10 pixels: the plot shows
    // Shows all 50 samples across the 10 pixels. In the default window of 1000 samples they would
    // cover only half a pixel.
    view->setWindow(0);
    const QImage wider = render(*view);
    QVERIFY(countIn(wider, wider.rect(), bluish) > 0);
}

void TestPlotView::flatCurveAtItsRowInItsColour()
{
    // Antialiased with the wide pen, and decimated with the thin one.
    for (int rows : {300, 5000}) {
        PlotBuffer buffer(10000);
        fill(buffer, rows, 0.01, [](qint64) { return 5.0; });
        auto view = makeView(&buffer);
        view->setWindow(0);
        const QImage image = render(*view);
        QCOMPARE(view->shownYRange().lower, 4.5);
        QCOMPARE(view->shownYRange().upper, 5.5);
        const double y = yOf(*view, 5.0);
        const QRect r = view->plotRect();
        // Adding 0.0 turns the centre into a double, since a braced list in a range loop needs one
        // element type. The outer columns stay 20 pixels away from the edges.
        for (double px : {r.left() + 20.0, r.center().x() + 0.0, r.right() - 20.0}) {
            const QRect col = column(*view, px);
            int near = 0;
            bool exact = false;
            for (int row = col.top(); row <= col.bottom(); ++row) {
                const QRgb p = image.pixel(col.left(), row);
                if (!bluish(p))
                    continue;
                // row + 0.5 is the centre of the pixel. Any blue pixel more than 1.5 rows from the
                // curve fails, so this also catches stray lines elsewhere in the column.
                QVERIFY2(std::abs(row + 0.5 - y) <= 1.5,
                         qPrintable(QStringLiteral("rows %1: stray pixel at %2, curve at %3")
                                        .arg(rows)
                                        .arg(row)
                                        .arg(y)));
                ++near;
                exact = exact || QColor(p) == PlotView::channelColor(0);
            }
            QVERIFY(near >= 1);
            if (rows == 5000) // the aliased pen paints the palette colour itself
                QVERIFY(exact);
        }
    }
}

void TestPlotView::nanLeavesAGapAndALoneValueIsAPoint()
{
    PlotBuffer buffer(1000);
    // Samples 40 to 59 and 61 to 69 are missing, which leaves 60 without a neighbour on either
    // side. A line needs two points, so this value would vanish unless it is drawn as a point.
    fill(buffer, 100, 0.01, [](qint64 i) {
        if (i >= 40 && i < 60)
            return NaN;
        if (i > 60 && i < 70)
            return NaN;
        return 1.0;
    });
    auto view = makeView(&buffer);
    view->setWindow(0); // 0 to 99
    view->setAutoScale(false);
    view->setYRange(0, 2);
    const QImage image = render(*view);
    const double y = yOf(*view, 1.0);
    // Only the rows of this rectangle are used: seven of them, three above and three below the
    // curve. The lambda takes the column from the sample index.
    const QRect around(0, int(y) - 3, 1, 7);
    auto blueNear = [&](double x) {
        const QRect c = column(*view, pxOf(*view, x));
        return countIn(image, QRect(c.left(), around.top(), 1, around.height()), bluish);
    };
    QVERIFY(blueNear(20) > 0);
    QVERIFY(blueNear(80) > 0);
    QCOMPARE(blueNear(45), 0); // the gap
    QCOMPARE(blueNear(55), 0);
    QVERIFY(blueNear(60) > 0); // the lone value
    QCOMPARE(blueNear(63), 0);
    QCOMPARE(blueNear(67), 0);
    // Nothing of the curve anywhere else in the gap's columns.
    QCOMPARE(countIn(image, column(*view, pxOf(*view, 50)), bluish), 0);
}

void TestPlotView::decimatedCurvesKeepSpikesGapsAndJumps()
{
    PlotBuffer buffer(10000);
    for (int i = 0; i < 10000; ++i) {
        double v = 0;
        if (i == 3000)
            v = 10; // a one-sample spike
        else if (i >= 6000 && i < 7000)
            v = NaN;
        // Sample 7999 lies at 7.999 s and sample 8000 at 108 s, with no NaN in between. On the
        // samples axis the two are neighbours and the jump does not show.
        const double t = i < 8000 ? i * 0.001 : 100.0 + i * 0.001; // a jump in time at 8000
        buffer.append(t, {v});
    }
    auto view = makeView(&buffer);
    view->setWindow(0);
    view->setAutoScale(false);
    view->setYRange(-1, 11);
    QImage image = render(*view);
    const double y0 = yOf(*view, 0);
    const double y10 = yOf(*view, 10);

    // The spike's column is lit from the flat line up to the spike's row.
    const QRect spike = column(*view, pxOf(*view, 3000));
    // The samples around the spike are 0, so the column's points run from 0 up to 10 and back and
    // light every row between. The allowance of one covers rounding at the ends.
    QVERIFY(countIn(image, spike, bluish) >= int(y0 - y10) - 1);
    // The flat line elsewhere, and nothing in the gap.
    const QRect flat = column(*view, pxOf(*view, 1500));
    QVERIFY(countIn(image, QRect(flat.left(), int(y0) - 1, 1, 3), bluish) >= 1);
    // Equal counts mean that all blue pixels of this column lie within the three rows around the
    // flat line.
    QCOMPARE(countIn(image, flat, bluish),
             countIn(image, QRect(flat.left(), int(y0) - 1, 1, 3), bluish));
    QCOMPARE(countIn(image, column(*view, pxOf(*view, 6500)), bluish), 0);

    // On the time axis the jump leaves columns between the two parts: a line joins them.
    view->setXAxis(PlotXAxis::Time);
    view->setWindow(0);
    image = render(*view);
    QVERIFY(view->xRange().hi > 100);
    const double before = pxOf(*view, 7.999);
    const double after = pxOf(*view, 108.0);
    QVERIFY(after - before > 100);
    // Halfway is about 58 s, where there are no samples, so any blue here comes from the joining
    // line. A NaN breaks the curve; a mere jump in time does not.
    const QRect between = column(*view, (before + after) / 2);
    QVERIFY(countIn(image, between, bluish) >= 1);
}

void TestPlotView::fewSamplesGetDots()
{
    PlotBuffer buffer(100);
    fill(buffer, 10, 0.01, [](qint64) { return 1.0; });
    auto view = makeView(&buffer);
    view->setWindow(0);
    view->setAutoScale(false);
    view->setYRange(0, 2);
    const QImage image = render(*view);
    const double y = yOf(*view, 1.0);
    // Two pixels off the line: only the 4-pixel dot reaches there, not the 1.5-pixel pen.
    const int off = int(std::floor(y + 1.6));
    // Looks at three pixels of that one row, so a rounding of the dot's centre does not matter.
    // Samples 4 and 5 must show a dot; 4.5 lies between two dots, where only the line passes.
    auto blueAt = [&](double x) {
        const int px = int(std::floor(pxOf(*view, x)));
        return countIn(image, QRect(px - 1, off, 3, 1), bluish);
    };
    QVERIFY(blueAt(4) > 0);
    QVERIFY(blueAt(5) > 0);
    QCOMPARE(blueAt(4.5), 0);
}

void TestPlotView::hiddenChannelsAndOutsideCursorsDrawNothing()
{
    PlotBuffer buffer(1000);
    for (int i = 0; i < 200; ++i)
        buffer.append(i * 0.01, {std::sin(i / 10.0), std::cos(i / 10.0)});
    auto view = makeView(&buffer);
    view->setWindow(0);
    QImage image = render(*view);
    // Shows first that channel 1 is visible at all, or the count of 0 after hiding it would prove
    // nothing. That second count covers the whole image, margins included.
    QVERIFY(countIn(image, view->plotRect(), reddish) > 0);
    view->setHiddenChannels({1});
    image = render(*view);
    QCOMPARE(countIn(image, image.rect(), reddish), 0);
    QVERIFY(countIn(image, view->plotRect(), bluish) > 0);

    // Taken after the channel is hidden, so the cursors are the only difference between this image
    // and the next ones. The last step, with A at 100 inside the range, shows that a cursor in
    // view does change the picture.
    const QImage without = render(*view);
    view->setCursors(true, -50, true, 500); // both outside 0..199
    QCOMPARE(render(*view), without);
    view->setCursors(true, 100, false, 0);
    QVERIFY(render(*view) != without);
}

void TestPlotView::emptyHintOnlyWhileTheBufferIsEmpty()
{
    PlotBuffer buffer(3);
    auto view = makeView(&buffer);
    const QImage plain = render(*view);
    view->setEmptyHint(QStringLiteral("Waiting for samples."));
    QVERIFY(render(*view) != plain);

    // Samples held but none in view: no hint.
    fill(buffer, 3, 0.01, [](qint64) { return 1.0; });
    view->setWindow(5);
    // With three samples in a window of 5 the range is still filling, so the pause freezes its end
    // at 5.
    view->setPaused(true); // frozen at 0 to 5
    fill(
        buffer, 10, 0.01, [](qint64) { return 1.0; }, 1.0); // the ring now holds 10..12
    QCOMPARE(view->xRange().end - view->xRange().first, 0);
    // The hint is still set here. It must not be drawn, because the buffer holds rows even though
    // none is in view, so clearing the hint may not change a single pixel.
    const QImage withHint = render(*view);
    view->setEmptyHint(QString());
    QCOMPARE(render(*view), withHint);
}

void TestPlotView::paintSurvivesValuesBeyondTheStepPrecision()
{
    // Each paint must come back: before ticks were computed as start + k * step these
    // looped for ever.
    PlotBuffer buffer(10);
    // These are neighbouring doubles, 16 apart. Five per cent of padding would be 0.8, which is
    // lost in rounding at this size, so the tick code has to work with a range of two values.
    buffer.append(0, {100000000000000000.0});
    buffer.append(0.1, {100000000000000016.0});
    auto view = makeView(&buffer);
    render(*view);
    QVERIFY(view->shownYRange().upper > view->shownYRange().lower);

    PlotBuffer near(10);
    near.append(0, {1e10});
    near.append(0.1, {1e10});
    view->setBuffer(&near);
    view->setAutoScale(false);
    view->setYRange(9e9, 1.1e10);
    render(*view);
    // Applies each request, so the zoom really goes deeper. The second connection only counts the
    // requests.
    connect(view.get(), &PlotView::yRangeRequested, view.get(), &PlotView::setYRange);
    int asked = 0;
    connect(view.get(), &PlotView::yRangeRequested, view.get(), [&] { ++asked; });
    const QPointF middle = view->plotRect().center();
    // Each notch shrinks the span by 0.8. From 2e9 it falls below 1e-3 after about 127 notches, so
    // most of the 400 run where doubles near 1e10 can hardly tell the bounds apart. The render in
    // the loop matters twice: the next zoom starts from the range on screen, and each paint has to
    // return.
    for (int i = 0; i < 400; ++i) {
        sendWheel(*view, middle, 120, Qt::ControlModifier);
        render(*view);
    }
    QVERIFY(asked > 100);
    QVERIFY(view->yMax() - view->yMin() < 1e-3);
    QVERIFY(std::abs(view->yMin() - 1e10) < 1e9);
}

// The class is declared in this .cpp, so the moc output is included at the end, where the full
// class is known.
PELORIN_TEST_MAIN(TestPlotView)
#include "tst_plot_view.moc"
