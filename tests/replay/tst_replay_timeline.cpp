/*
 * Checks the timeline strip through its mapping functions, its mouse signals and the pixels it
 * draws. The tests share one geometry: a margin of 8 pixels on both sides, markers in rows 0 to 11
 * and the activity track in rows 12 to 31. Widths are chosen so that times map to round pixel
 * numbers, for example 216 pixels for a track of 200. Drawing is checked by rendering into an
 * image under a plain palette, so that colour differences alone tell what was drawn.
 */
#include "replay/replay_timeline.h"

#include "support/test_support.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The id doubles as the name, since these tests tell bookmarks apart by id only.
ReplayBookmark mark(const QString &id, qint64 t)
{
    ReplayBookmark b;
    b.id = id;
    b.t = t;
    b.name = id;
    return b;
}

// A palette whose roles tell apart what the strip draws: white base and window, pure blue
// highlight, grey mid.
void plainPalette(QWidget *w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Highlight, QColor(0, 0, 255));
    pal.setColor(QPalette::Mid, QColor(128, 128, 128));
    w->setPalette(pal);
}

// Renders the widget into an image of its own size, which works without showing it.
QImage paint(ReplayTimeline &timeline)
{
    QImage image(timeline.size(), QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it is filled before anything is drawn.
    image.fill(Qt::white);
    timeline.render(&image);
    return image;
}

// White and grey have equal red and blue and give 0, pure highlight gives 255, and a translucent
// tint lies between. The margin sets how faint a tint still counts.
bool bluish(const QImage &image, int x, int y, int margin)
{
    const QColor c = image.pixelColor(x, y);
    return c.blue() - c.red() > margin;
}

// Counts tinted rows in one column, both ends included, so rows 12 to 31 give at most 20.
int bluishRows(const QImage &image, int x, int fromY, int toY)
{
    int n = 0;
    for (int y = fromY; y <= toY; ++y)
        n += bluish(image, x, y, 40) ? 1 : 0;
    return n;
}

class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the widget still paints while it is being
        // counted.
        return false;
    }
};

} // namespace

class TestReplayTimeline : public QObject
{
    Q_OBJECT

private slots:
    void mapping_data();
    void mapping();
    void widgetMapping();
    void bookmarkAt_data();
    void bookmarkAt();
    void mouse();
    void playheadRepaintsOnlyOnChange();
    void pixels();
};

// Each row checks two separate conversions: t to x, and backX to backT. They need not be inverses,
// because values outside the range are clamped.
void TestReplayTimeline::mapping_data()
{
    QTest::addColumn<qint64>("t");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("backX");
    QTest::addColumn<qint64>("backT");
    QTest::newRow("middle") << qint64(500) << qint64(0) << qint64(1000) << 100 << 50 << 50
                            << qint64(500);
    // 5 of 1000 over 100 pixels is 0.5, which rounds to 1. Going back, pixel 1 stands for 10, so a
    // round trip may shift the time.
    QTest::newRow("half rounds up")
        << qint64(5) << qint64(0) << qint64(1000) << 100 << 1 << 1 << qint64(10);
    QTest::newRow("before the range")
        << qint64(-50) << qint64(0) << qint64(1000) << 100 << 0 << -5 << qint64(0);
    // The largest x equals the width, 100, one past the last pixel index.
    QTest::newRow("after the range")
        << qint64(5000) << qint64(0) << qint64(1000) << 100 << 100 << 130 << qint64(1000);
    // With start equal to end there is nothing to divide by: times go to 0 and positions to the
    // start.
    QTest::newRow("empty range") << qint64(100) << qint64(100) << qint64(100) << 100 << 0 << 40
                                 << qint64(100);
    // A width of 0 is the same problem on the other side, and the start is returned.
    QTest::newRow("no width") << qint64(100) << qint64(0) << qint64(1000) << 0 << 0 << 10
                              << qint64(0);
    // Large absolute times must lose no precision: the offset 500000 of 1000000 over 600 pixels is
    // exactly 300.
    QTest::newRow("epoch times") << qint64(1700000000500000) << qint64(1700000000000000)
                                 << qint64(1700000001000000) << 600 << 300 << 600
                                 << qint64(1700000001000000);
}

void TestReplayTimeline::mapping()
{
    QFETCH(qint64, t);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(int, width);
    QFETCH(int, x);
    QFETCH(int, backX);
    QFETCH(qint64, backT);
    // These functions count x from the left edge of the track, unlike xOf and timeAt, which
    // include the margin.
    QCOMPARE(ReplayTimeline::xForTime(t, start, end, width), x);
    QCOMPARE(ReplayTimeline::timeForX(backX, start, end, width), backT);
}

void TestReplayTimeline::widgetMapping()
{
    ReplayTimeline timeline;
    QCOMPARE(timeline.height(), 48);
    QCOMPARE(timeline.sizeHint(), QSize(600, 48));
    QCOMPARE(timeline.minimumSizeHint(), QSize(32, 48));
    QCOMPARE(timeline.objectName(), QStringLiteral("replayTimeline"));
    timeline.resize(216, 48); // track 200 pixels

    // An end below the start collapses to the start, giving an empty range at 100.
    timeline.setRange(100, 50);
    QCOMPARE(timeline.startUs(), 100);
    QCOMPARE(timeline.endUs(), 100);
    // In an empty range times before, at and after it all land on the left edge of the track.
    for (qint64 t : {qint64(0), qint64(100), qint64(1000)})
        QCOMPARE(timeline.xOf(t), 8);
    for (int x : {0, 8, 100, 300})
        QCOMPARE(timeline.timeAt(x), 100);

    // 2000 over 200 pixels is 10 per pixel, so 1000 lies at 8 + 100 = 108.
    timeline.setRange(0, 2000);
    QCOMPARE(timeline.trackWidth(), 200);
    QCOMPARE(timeline.xOf(-10), 8);
    QCOMPARE(timeline.xOf(1000), 108);
    QCOMPARE(timeline.xOf(99999), 208);
    QCOMPARE(timeline.timeAt(0), 0);
    QCOMPARE(timeline.timeAt(500), 2000);

    // The margins use up all 16 pixels, and at 10 they would leave -6. The track width never falls
    // below 1, which keeps divisions by it valid.
    timeline.resize(16, 48);
    QCOMPARE(timeline.trackWidth(), 1);
    timeline.resize(10, 48);
    QCOMPARE(timeline.trackWidth(), 1);
}

// Markers can be hit up to 7 pixels sideways and only in rows 0 to 11. An empty id means that no
// bookmark is there.
void TestReplayTimeline::bookmarkAt_data()
{
    QTest::addColumn<QList<qint64>>("times"); // bookmark i has id "b<i+1>"
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("id");
    // Track 200 pixels over 0..200: time t sits at x = 8 + t.
    QTest::newRow("on the marker") << QList<qint64>{100} << QPoint(108, 3) << "b1";
    QTest::newRow("7 pixels away") << QList<qint64>{100} << QPoint(115, 3) << "b1";
    QTest::newRow("8 pixels away") << QList<qint64>{100} << QPoint(116, 3) << "";
    QTest::newRow("below the marker row") << QList<qint64>{100} << QPoint(108, 12) << "";
    QTest::newRow("last row of markers") << QList<qint64>{100} << QPoint(108, 11) << "b1";
    // The markers sit at 104 and 112, both 4 pixels from 108.
    QTest::newRow("tie: later wins") << QList<qint64>{96, 104} << QPoint(108, 2) << "b2";
    // The markers sit at 109 and 112, so distance decides before order does.
    QTest::newRow("nearer wins") << QList<qint64>{101, 104} << QPoint(108, 2) << "b1";
    QTest::newRow("none") << QList<qint64>{} << QPoint(108, 2) << "";
}

void TestReplayTimeline::bookmarkAt()
{
    QFETCH(QList<qint64>, times);
    QFETCH(QPoint, point);
    QFETCH(QString, id);
    ReplayTimeline timeline;
    timeline.resize(216, 48);
    timeline.setRange(0, 200);
    QList<ReplayBookmark> marks;
    for (int i = 0; i < times.size(); ++i)
        marks << mark(QStringLiteral("b%1").arg(i + 1), times.at(i));
    timeline.setBookmarks(marks);
    QCOMPARE(timeline.bookmarkAt(point), id);
}

void TestReplayTimeline::mouse()
{
    ReplayTimeline timeline;
    timeline.resize(216, 48);
    timeline.setRange(0, 2000);
    timeline.setBookmarks({mark(QStringLiteral("b1"), 1000)});
    timeline.show();
    QSignalSpy seek(&timeline, &ReplayTimeline::seekRequested);
    QSignalSpy scrub(&timeline, &ReplayTimeline::scrubbing);
    QSignalSpy activated(&timeline, &ReplayTimeline::bookmarkActivated);

    // A press on a marker only activates the bookmark; its release does nothing.
    QTest::mousePress(&timeline, Qt::LeftButton, {}, QPoint(110, 4));
    QTest::mouseRelease(&timeline, Qt::LeftButton, {}, QPoint(110, 4));
    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("b1"));
    QVERIFY(seek.isEmpty() && scrub.isEmpty());
    QVERIFY(!timeline.isDragging());

    // Right buttons do nothing.
    QTest::mousePress(&timeline, Qt::RightButton, {}, QPoint(50, 20));
    QTest::mouseRelease(&timeline, Qt::RightButton, {}, QPoint(50, 20));
    QVERIFY(seek.isEmpty() && scrub.isEmpty() && !timeline.isDragging());
    QCOMPARE(timeline.playheadUs(), 0);

    // Moves without a button deliver nothing.
    QTest::mouseMove(&timeline, QPoint(70, 20));
    QVERIFY(scrub.isEmpty());

    // A left drag scrubs; a right release does not end it; the left release seeks once
    // and leaves the playhead where the drag put it.
    QTest::mousePress(&timeline, Qt::LeftButton, {}, QPoint(58, 20));
    QVERIFY(timeline.isDragging());
    QCOMPARE(scrub.size(), 1);
    QCOMPARE(scrub.last().at(0).toLongLong(), 500);
    QCOMPARE(timeline.playheadUs(), 500);
    // The event is built by hand so that it states exactly which buttons are held, here the left
    // one.
    QMouseEvent move(QEvent::MouseMove, QPointF(108, 20), timeline.mapToGlobal(QPointF(108, 20)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&timeline, &move);
    QCOMPARE(scrub.size(), 2);
    QCOMPARE(scrub.last().at(0).toLongLong(), 1000);
    // The right button is the one released, while the left one is still listed as held.
    QMouseEvent right(QEvent::MouseButtonRelease, QPointF(108, 20),
                      timeline.mapToGlobal(QPointF(108, 20)), Qt::RightButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&timeline, &right);
    QVERIFY(timeline.isDragging());
    QVERIFY(seek.isEmpty());
    // The release point gives the seek time but adds no scrub, so the playhead keeps the 1000 from
    // the last move.
    QTest::mouseRelease(&timeline, Qt::LeftButton, {}, QPoint(300, 20));
    QVERIFY(!timeline.isDragging());
    QCOMPARE(seek.size(), 1);
    QCOMPARE(seek.at(0).at(0).toLongLong(), 2000); // right of the track: the end
    QCOMPARE(timeline.playheadUs(), 1000);
    QCOMPARE(scrub.size(), 2);

    // A press left of the track scrubs to the start.
    QTest::mousePress(&timeline, Qt::LeftButton, {}, QPoint(1, 30));
    QCOMPARE(scrub.last().at(0).toLongLong(), 0);
    QTest::mouseRelease(&timeline, Qt::LeftButton, {}, QPoint(1, 30));
    QCOMPARE(seek.last().at(0).toLongLong(), 0);
}

void TestReplayTimeline::playheadRepaintsOnlyOnChange()
{
    ReplayTimeline timeline;
    timeline.resize(216, 48);
    timeline.setRange(0, 2000);
    timeline.show();
    // The first paints belong to showing the window, so they have to be over before counting
    // begins.
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));
    timeline.setPlayhead(700);
    // Delivers the repaint for 700 before the counter is installed.
    QCoreApplication::processEvents();
    PaintCounter counter;
    timeline.installEventFilter(&counter);

    timeline.setPlayhead(700);
    // Repaints arrive through the event loop, so without this a needless one would still be
    // pending and the check would pass regardless.
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0);
    // 700 and 701 fall on the same pixel at 10 per pixel, yet a changed value still has to
    // repaint.
    timeline.setPlayhead(701);
    QTRY_VERIFY(counter.paints > 0);
}

void TestReplayTimeline::pixels()
{
    ReplayTimeline timeline;
    plainPalette(&timeline);
    timeline.resize(256, 48); // track 240 pixels: one per bucket
    // 240000 over 240 pixels is 1000 per pixel, so bucket i is drawn at x = 8 + i.
    timeline.setRange(0, 240000);
    timeline.setPlayhead(240000); // out of the way, at the right edge
    QList<long long> activity(240, 0);
    activity[10] = 1000000;
    // Scaled against 1000000 this bar would be far less than a pixel high, so it tests the minimum
    // height.
    activity[100] = 1;
    timeline.setActivity(activity);

    QImage image = paint(timeline);
    // The busiest bucket fills the 20 pixels of the track; a tiny one still shows 1 pixel,
    // standing on the track's bottom; an empty one shows none.
    QCOMPARE(bluishRows(image, 8 + 10, 12, 31), 20);
    QCOMPARE(bluishRows(image, 8 + 10, 0, 11), 0);
    QCOMPARE(bluishRows(image, 8 + 100, 12, 31), 1);
    QVERIFY(bluish(image, 8 + 100, 31, 40));
    QCOMPARE(bluishRows(image, 8 + 50, 12, 31), 0);

    // All zeros: no bars.
    timeline.setActivity(QList<long long>(240, 0));
    image = paint(timeline);
    QCOMPARE(bluishRows(image, 8 + 10, 12, 31), 0);

    // A loop a hair wide still shows a band of at least 1 pixel, down to y = 43.
    timeline.setLoop(120000, 120001);
    image = paint(timeline);
    QVERIFY(bluish(image, 8 + 120, 42, 20));
    QVERIFY(bluish(image, 8 + 120, 14, 20));
    QVERIFY(!bluish(image, 8 + 60, 42, 20));
    // A loop that is not one (start -1, or start not below end) draws no band.
    for (const auto &loop : {std::pair<qint64, qint64>(-1, 120001), {120001, 120001}}) {
        // Each call replaces the loop before it, so the band drawn above has to disappear.
        timeline.setLoop(loop.first, loop.second);
        image = paint(timeline);
        QVERIFY(!bluish(image, 8 + 120, 42, 20));
    }

    // A bookmark marker in the bookmark colour points down at its time.
    timeline.setBookmarks({mark(QStringLiteral("b1"), 60000)});
    image = paint(timeline);
    // The mask drops the alpha byte, leaving only the colour to compare.
    QCOMPARE(image.pixelColor(8 + 60, 2).rgb() & 0xffffff, QRgb(0xe08e0b));
    // Six pixels to the side the marker is no longer drawn, although a click there is still within
    // its reach of 7.
    QVERIFY(image.pixelColor(8 + 66, 2) != QColor(0xe0, 0x8e, 0x0b));
}

PELORIN_TEST_MAIN(TestReplayTimeline)
#include "tst_replay_timeline.moc"
