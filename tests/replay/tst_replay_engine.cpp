/*
 * Drives ReplayEngine with clock values passed in as plain microsecond numbers, so playback is
 * checked without waiting. A FakeSource holds the events; the engine peeks at the next one, works
 * out its due time from an anchor that pairs a recorded time with a clock time, and takes it from
 * the source when tick or step delivers it. Pause, resume and speed changes are checked through
 * that anchor and the playhead. Order matters within a test, because a tick can consume events and
 * stop playback, and the checks after it rely on that.
 */
#include "replay/replay_engine.h"
#include "support/test_support.h"

#include <QApplication>

#include <cmath>

namespace {
// Events in memory, consumed by pop.
class FakeSource : public ReplaySource
{
public:
    QList<ReplayEvent> events;
    qint64 next = 0;

    // Puts the same time on the replay event and on the inner event, and numbers the event by its
    // place in the list. Nothing is sorted here, so callers add in time order.
    void add(qint64 t, int bytes = 1, quint8 kind = 0)
    {
        ReplayEvent e;
        e.t = t;
        e.event.tUs = t;
        e.event.kind = kind;
        // Kind 2 carries its payload as text, so there bytes is a number of characters.
        if (kind == 2)
            e.event.text = QString(bytes, QLatin1Char('n'));
        else
            e.event.data = QByteArray(bytes, 'x');
        e.ordinal = events.size();
        events.append(e);
    }
    // Leaves next alone, so repeated peeks give the same event until pop. A null out only asks
    // whether an event is pending.
    bool peek(ReplayEvent *out) override
    {
        if (next >= events.size())
            return false;
        if (out)
            *out = events.at(next);
        return true;
    }
    void pop() override
    {
        if (next < events.size())
            ++next;
    }
    qint64 position() const override { return next; }
};

using Stop = ReplayEngine::Stop;
constexpr qint64 kT0 = 1700000000000000;
} // namespace

class TestReplayEngine : public QObject
{
    Q_OBJECT

private slots:
    // The anchor clock is 1000 in every row, so due is 1000 plus the rounded quotient of span and
    // speed.
    void dueAtRoundsHalfAwayFromZero_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<qint64>("span");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<qint64>("due");
        QTest::newRow("3 / 2 = 1.5 -> 2") << 2.0 << qint64(3) << qint64(0) << qint64(1002);
        QTest::newRow("5 / 4 = 1.25 -> 1") << 4.0 << qint64(5) << qint64(0) << qint64(1001);
        QTest::newRow("7 / 4 = 1.75 -> 2") << 4.0 << qint64(7) << qint64(0) << qint64(1002);
        QTest::newRow("before the anchor is due at once")
            << 1.0 << qint64(-50) << qint64(0) << qint64(1000);
        // The cap applies before the speed: 60 s shrinks to 2 s, then 2000000 / 2 = 1000000 is
        // added to 1000.
        QTest::newRow("capped span")
            << 2.0 << qint64(60000000) << qint64(2000000) << qint64(1001000);
        QTest::newRow("speed 0") << 0.0 << qint64(99) << qint64(0) << qint64(1000);
        // 1000000 / 1e-15 is 1e21, too large for a qint64, so the due time is held at 2^62.
        QTest::newRow("tiny speed: due beyond any clock, not at once")
            << 1e-15 << qint64(1000000) << qint64(0) << (qint64(1) << 62);
    }
    void dueAtRoundsHalfAwayFromZero()
    {
        QFETCH(double, speed);
        QFETCH(qint64, span);
        QFETCH(qint64, cap);
        QFETCH(qint64, due);
        FakeSource source;
        source.add(kT0);
        ReplayEngine engine(&source);
        engine.setSpeed(speed, 0);
        engine.setIdleCapUs(cap, 0);
        // Pairs kT0 with clock time 1000. The speed and cap set above must survive the reset, or
        // the expected values would not hold.
        engine.reset(kT0, 1000);
        QCOMPARE(engine.dueAt(kT0 + span), due);
    }

    void playsOnTheClock()
    {
        FakeSource source;
        source.add(kT0);
        source.add(kT0 + 1000000);
        ReplayEngine engine(&source);
        QCOMPARE(engine.playheadUs(0), kT0); // before play: the first pending event
        QVERIFY(!engine.anchored());
        engine.play(5000);
        ReplayEngine::Batch b = engine.tick(5000);
        QCOMPARE(b.events.size(), 1);
        QCOMPARE(b.stop, Stop::None);
        QCOMPARE(engine.tick(5000 + 999999).events.size(), 0);
        QCOMPARE(engine.playheadUs(5000 + 500000), kT0 + 500000);
        QCOMPARE(engine.usUntilNextDue(5000 + 400000), 600000);
        b = engine.tick(5000 + 1000000);
        QCOMPARE(b.events.size(), 1);
        QCOMPARE(b.events[0].t, kT0 + 1000000);
        QCOMPARE(b.stop, Stop::End); // the events taken before the end stay in the batch
        QVERIFY(!engine.playing());
        // End is reported once. After it the engine is stopped: a tick gives None, and -1 means
        // that nothing is due.
        QCOMPARE(engine.tick(5000 + 1000001).stop, Stop::None);
        QCOMPARE(engine.usUntilNextDue(0), -1);
    }

    void idleCapShortensGaps()
    {
        FakeSource source;
        source.add(kT0);
        source.add(kT0 + 60000000);
        ReplayEngine engine(&source);
        engine.setIdleCapUs(2000000, 0);
        engine.play(0);
        QCOMPARE(engine.tick(0).events.size(), 1);
        QCOMPARE(engine.tick(1999999).events.size(), 0);
        // The playhead passes the whole gap in those 2 s.
        QCOMPARE(engine.playheadUs(1000000), kT0 + 30000000);
        QCOMPARE(engine.tick(2000000).events.size(), 1);
    }

    void speedChangeKeepsThePlayhead()
    {
        FakeSource source;
        source.add(kT0);
        source.add(kT0 + 10000000);
        ReplayEngine engine(&source);
        engine.play(0);
        engine.tick(0);
        const qint64 before = engine.playheadUs(5000000);
        // Re-anchors at the current playhead. The 5 s still left take 5000000 / 10 = 500000, so
        // the next event is due at 5500000.
        engine.setSpeed(10, 5000000);
        QCOMPARE(engine.playheadUs(5000000), before);
        QCOMPARE(before, kT0 + 5000000);
        QCOMPARE(engine.tick(5499999).events.size(), 0);
        QCOMPARE(engine.tick(5500000).events.size(), 1);

        // Unusable values are replaced: a negative or NaN speed by 0, a negative cap by 0 (no
        // cap), a negative end by -1 (no end).
        engine.setSpeed(-3, 0);
        QCOMPARE(engine.speed(), 0.0);
        engine.setSpeed(std::nan(""), 0);
        QCOMPARE(engine.speed(), 0.0);
        engine.setIdleCapUs(-5, 0);
        QCOMPARE(engine.idleCapUs(), 0);
        engine.setEndUs(-7);
        QCOMPARE(engine.endUs(), -1);
        QCOMPARE(engine.maxEvents(), 4096);
        QCOMPARE(engine.maxBytes(), 262144);
    }

    void endTimeStopsBeforeTheEvent()
    {
        FakeSource source;
        source.add(kT0);
        source.add(kT0 + 1000);
        source.add(kT0 + 2000);
        ReplayEngine engine(&source);
        // The end is exclusive: the event exactly at it is not delivered and stays in the source,
        // which is why position is 1 below.
        engine.setEndUs(kT0 + 1000);
        engine.play(0);
        ReplayEngine::Batch b = engine.tick(10000);
        QCOMPARE(b.events.size(), 1);
        QCOMPARE(b.stop, Stop::Limit);
        QVERIFY(!engine.playing());
        QCOMPARE(engine.playheadUs(99999), kT0 + 1000);
        QCOMPARE(engine.anchorNowUs(), 1000); // the end's due time, not now
        QCOMPARE(source.position(), 1);

        ReplayEvent e;
        Stop stop = Stop::None;
        QVERIFY(!engine.step(&e, &stop));
        QCOMPARE(stop, Stop::Limit);
        engine.setEndUs(-1);
        QVERIFY(engine.step(&e, &stop));
        QCOMPARE(e.t, kT0 + 1000);

        // At speed 0 the end stops at once too.
        engine.setEndUs(kT0 + 2000);
        engine.setSpeed(0, 0);
        engine.play(50);
        b = engine.tick(60);
        QCOMPARE(b.events.size(), 0);
        QCOMPARE(b.stop, Stop::Limit);
        // At speed 0 no due time can be derived from the end, so the anchor takes the clock of the
        // tick, 60.
        QCOMPARE(engine.anchorNowUs(), 60);
    }

    void budgetsPerTick()
    {
        FakeSource source;
        for (int i = 0; i < 5000; ++i)
            source.add(kT0);
        ReplayEngine engine(&source);
        engine.play(0);
        // One tick hands out at most 4096 events, which leaves 5000 - 4096 = 904 for the next one
        // at the same clock.
        QCOMPARE(engine.tick(0).events.size(), 4096);
        ReplayEngine::Batch b = engine.tick(0);
        QCOMPARE(b.events.size(), 904);
        QCOMPARE(b.stop, Stop::End);

        FakeSource big;
        // Larger than the byte budget of 262144, yet delivered, alone in its batch; otherwise
        // replay would stay stuck on it. The two small events then fit into one batch.
        big.add(kT0, 300000);
        big.add(kT0, 10);
        big.add(kT0, 10, 2);
        ReplayEngine second(&big);
        second.setSpeed(0, 0);
        second.play(0);
        QCOMPARE(second.usUntilNextDue(0), 0);
        QCOMPARE(second.tick(0).events.size(), 1);
        b = second.tick(0);
        QCOMPARE(b.events.size(), 2);
        QCOMPARE(b.stop, Stop::End);
    }

    void fallsBehindWithoutDroppingEvents()
    {
        FakeSource source;
        for (int i = 0; i < 4100; ++i)
            source.add(kT0 + i * 1000);
        ReplayEngine engine(&source);
        engine.play(0);
        // The clock is far past everything: a full batch, then the rest at once.
        ReplayEngine::Batch b = engine.tick(100000000);
        QCOMPARE(b.events.size(), 4096);
        QVERIFY(b.fellBehind);
        // Having fallen behind, the engine moves its anchor to the next pending event, ordinal
        // 4096, instead of racing through the backlog. That event is due now, and ordinal 4097 one
        // millisecond later.
        QCOMPARE(engine.playheadUs(100000000), kT0 + 4096 * 1000);
        b = engine.tick(100000000);
        QCOMPARE(b.events.size(), 1);
        QCOMPARE(b.events[0].t, kT0 + 4096 * 1000);
        QVERIFY(!b.fellBehind);
        QCOMPARE(engine.tick(100000999).events.size(), 0); // the rest follow at speed 1
        QCOMPARE(engine.tick(100001000).events.size(), 1);

        // 400 ms late is not behind.
        FakeSource near;
        near.add(kT0);
        near.add(kT0 + 1000);
        ReplayEngine calm(&near);
        calm.play(0);
        calm.setIdleCapUs(0, 0);
        QVERIFY(!calm.tick(0).fellBehind);
    }

    void stepPlayAndPause()
    {
        FakeSource source;
        source.add(kT0);
        source.add(kT0 + 5000);
        ReplayEngine engine(&source);
        engine.play(100);
        const qint64 anchorNow = engine.anchorNowUs();
        engine.play(900); // a second play changes nothing
        QCOMPARE(engine.anchorNowUs(), anchorNow);
        ReplayEvent e;
        Stop stop = Stop::Limit;
        // A step takes the pending event whatever the clock says, ends playing, and overwrites the
        // old value in stop.
        QVERIFY(engine.step(&e, &stop));
        QCOMPARE(stop, Stop::None);
        QVERIFY(!engine.playing());
        QVERIFY(engine.step(&e, nullptr));
        QCOMPARE(engine.anchorUs(), kT0 + 5000);
        QVERIFY(!engine.step(nullptr, &stop));
        QCOMPARE(stop, Stop::End);
        engine.pause(123); // not playing: nothing changes
        QCOMPARE(engine.anchorUs(), kT0 + 5000);
        QVERIFY(engine.tick(0).events.isEmpty());

        // Without a source, step reports End as it does for a used-up one, while tick reports
        // None.
        ReplayEngine none(nullptr);
        QCOMPARE(none.anchorPlayUs(), 0);
        none.play(0);
        QCOMPARE(none.tick(0).stop, Stop::None);
        QVERIFY(!none.step(nullptr, &stop));
        QCOMPARE(stop, Stop::End);
    }

    void pauseHoldsThePlayhead()
    {
        FakeSource source;
        source.add(kT0);
        source.add(kT0 + 10000);
        ReplayEngine engine(&source);
        engine.play(0);
        engine.tick(0);
        engine.pause(4000);
        QCOMPARE(engine.playheadUs(999999), kT0 + 4000);
        QCOMPARE(engine.usUntilNextDue(5000), -1);
        // Resuming pairs the held playhead with clock 100000. Of the 10000 gap 6000 are left, so
        // the next event is due at 106000.
        engine.play(100000);
        QCOMPARE(engine.tick(105999).events.size(), 0);
        QCOMPARE(engine.tick(106000).events.size(), 1);
        engine.reset(kT0, 0);
        QCOMPARE(engine.anchorUs(), kT0);
        engine.rebase(0);
        QCOMPARE(engine.anchorUs(), kT0);
    }
};

PELORIN_TEST_MAIN(TestReplayEngine)
#include "tst_replay_engine.moc"
