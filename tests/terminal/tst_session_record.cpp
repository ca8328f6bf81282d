/*
 * Checks the clock and the recorder behind a pane's session record: sent data, received data and
 * notes become events numbered from 1, kept in order within a capacity. The tests pass their own
 * times in microseconds, so merging and settling do not depend on how fast they run. An event
 * costs its payload plus 140 bytes, and the oldest events go first when the cost passes the
 * capacity. Sequence numbers tie the parts together: clear marks, settled positions, tails and
 * counts all refer to them, not to indexes, which shift on eviction.
 */
#include "terminal/session_record.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDateTime>

class TestSessionRecord : public QObject
{
    Q_OBJECT

private slots:
    void clockFollowsWallTimeAndNeverGoesBack()
    {
        const qint64 wall = QDateTime::currentMSecsSinceEpoch() * 1000;
        const qint64 a = SessionClock::nowUs();
        // The wall time is read in milliseconds and scaled to microseconds, so the tolerance is 2
        // s.
        QVERIFY(qAbs(a - wall) < 2000000);
        qint64 prev = a;
        for (int i = 0; i < 10000; ++i) {
            const qint64 now = SessionClock::nowUs();
            // Equal readings are allowed, as two calls may fall in the same microsecond.
            QVERIFY(now >= prev);
            prev = now;
        }
    }

    // The rows fit 32 MiB shared among the ports, held between 2 MiB and 8 MiB each. Five ports
    // give 33554432 / 5 = 6710886, rounded down; four reach the upper limit exactly and sixteen
    // the lower one. Zero and negative counts get the upper limit.
    void capacityForPorts_data()
    {
        QTest::addColumn<int>("ports");
        QTest::addColumn<qint64>("capacity");
        QTest::newRow("-3") << -3 << qint64(8388608);
        QTest::newRow("0") << 0 << qint64(8388608);
        QTest::newRow("1") << 1 << qint64(8388608);
        QTest::newRow("4") << 4 << qint64(8388608);
        QTest::newRow("5") << 5 << qint64(6710886);
        QTest::newRow("16") << 16 << qint64(2097152);
        QTest::newRow("100") << 100 << qint64(2097152);
    }
    void capacityForPorts()
    {
        QFETCH(int, ports);
        QFETCH(qint64, capacity);
        QCOMPARE(SessionRecorder::capacityForPorts(ports), capacity);
    }

    void newRecordIsEmpty()
    {
        SessionRecorder a(0), b(0);
        QVERIFY(b.id() > a.id());
        // A capacity of 0 is raised to 140, the cost of an event without payload.
        QCOMPARE(a.capacity(), qint64(140));
        // With nothing retained, this is the number the next event will get.
        QCOMPARE(a.firstRetainedSeq(), quint64(1));
        QCOMPARE(a.settled(123).seq, qint64(0));
        // An openUs of -1 means that no chunk is still growing.
        QCOMPARE(a.settled(123).openUs, qint64(-1));
        const auto s = a.stats();
        QCOMPARE(s.retainedEvents + s.retainedBytes + s.droppedEvents + s.droppedBytes +
                     s.totalRxBytes + s.totalTxBytes + s.firstUs + s.lastUs,
                 qint64(0));
        QCOMPARE(a.clearMark(), qint64(-1));
    }

    // Received chunks merge while they follow within 1 ms, come from the same peer and
    // stay within 4096 bytes; everything else starts a new event.
    void rxMerging()
    {
        SessionRecorder r;
        r.recordRx("a", QStringLiteral("p"), 1000);
        // The gap is measured from the previous chunk, 900 µs here, while the merged event keeps
        // the time of its first chunk.
        r.recordRx("b", QStringLiteral("p"), 1900);
        QCOMPARE(int(r.events().size()), 1);
        QCOMPARE(r.events().back().data, QByteArray("ab"));
        QCOMPARE(r.events().back().tUs, qint64(1000));
        r.recordRx("c", QStringLiteral("p"), 3001); // 1101 µs after the previous chunk
        QCOMPARE(int(r.events().size()), 2);
        r.recordRx("d", QStringLiteral("q"), 3002); // another peer
        QCOMPARE(int(r.events().size()), 3);
        r.recordRx("e", QStringLiteral("q"), 2000); // earlier than the last chunk
        QCOMPARE(int(r.events().size()), 4);
        r.recordTx("f", QStringLiteral("q"), 2001);
        r.recordTx("g", QStringLiteral("q"), 2002); // sent data never merges
        QCOMPARE(int(r.events().size()), 6);
        // Empty data and empty notes leave no event and use up no sequence number.
        r.recordRx({}, QString(), 5);
        r.recordTx({}, QString(), 5);
        r.recordNote(QString(), 5);
        QCOMPARE(int(r.events().size()), 6);
        const auto s = r.stats();
        QCOMPARE(s.totalRxBytes, qint64(5));
        QCOMPARE(s.totalTxBytes, qint64(2));
        QCOMPARE(s.retainedBytes, qint64(7));
        // A merged chunk takes no number of its own, so the six events are numbered 1 to 6 without
        // gaps.
        for (int i = 0; i < int(r.events().size()); ++i)
            QCOMPARE(r.events()[i].seq, quint64(i + 1));

        SessionRecorder big;
        big.recordRx(QByteArray(4000, 'x'), {}, 10);
        // Only 10 µs later, but 4000 + 100 is over 4096, so size alone starts the new event.
        big.recordRx(QByteArray(100, 'y'), {}, 20);
        QCOMPARE(int(big.events().size()), 2);
        SessionRecorder huge;
        huge.recordRx(QByteArray(10000, 'x'), {}, 10); // a single large chunk stays whole
        QCOMPARE(huge.events().back().data.size(), 10000);
    }

    void notesAndClear()
    {
        SessionRecorder r;
        r.recordNote(QString(600, QLatin1Char('n')), 1);
        QCOMPARE(r.events().back().text.size(), 512);
        r.recordTx("x", {}, 2);
        // The mark is itself recorded as a note, number 3 here, and clearMark() gives that number.
        // Counting after it therefore leaves the note out.
        r.markClear(3);
        QCOMPARE(r.clearMark(), qint64(3));
        QCOMPARE(r.events().back().text, QStringLiteral("Display cleared"));
        QCOMPARE(r.countAfter(r.clearMark()), 0);
        r.recordTx("y", {}, 4);
        r.recordTx("z", {}, 5);
        QCOMPARE(r.countAfter(r.clearMark()), 2);
        QCOMPARE(r.countAfter(-1), 5);
        // The result is an index, not a number: index 2 holds event 3, the first after 2. When
        // nothing follows, it is the number of events, as with 99.
        QCOMPARE(r.firstIndexAfter(2), 2);
        QCOMPARE(r.firstIndexAfter(99), 5);
        r.clear();
        QCOMPARE(r.clearMark(), qint64(-1));
        QCOMPARE(r.firstRetainedSeq(), quint64(6));
        r.recordTx("again", {}, 6);
        QCOMPARE(r.events().front().seq, quint64(6)); // sequence numbers never repeat
        // The totals outlive clear(): x, y and z make 3 bytes and "again" adds 5.
        QCOMPARE(r.stats().totalTxBytes, qint64(8));
    }

    void eviction()
    {
        SessionRecorder tiny(140);
        tiny.recordTx("a", {}, 1);
        // Even one byte costs 141, over the capacity of 140, yet the newest event stays; only
        // older ones are evicted.
        tiny.recordTx("b", {}, 2);
        QCOMPARE(int(tiny.events().size()), 1);
        QCOMPARE(tiny.events().back().data, QByteArray("b"));
        QCOMPARE(tiny.stats().droppedEvents, qint64(1));
        QCOMPARE(tiny.stats().droppedBytes, qint64(1));
        QCOMPARE(tiny.firstRetainedSeq(), quint64(2));

        // 200001 events of 141 bytes cost about 28 million, far below this capacity, so it is the
        // limit of 200000 events that drops one.
        SessionRecorder many(67108864);
        for (int i = 0; i < 200001; ++i)
            many.recordTx("x", {}, i);
        QCOMPARE(int(many.events().size()), 200000);
        QCOMPARE(many.stats().droppedEvents, qint64(1));

        // Bytes merged into an rx event cost only themselves: 142 + 141 fit in 283.
        SessionRecorder merged(283);
        merged.recordRx("a", {}, 0);
        merged.recordRx("b", {}, 10);
        merged.recordTx("c", {}, 20);
        QCOMPARE(int(merged.events().size()), 2);
        // A lower capacity takes effect at once. At one byte too few, the oldest event goes whole,
        // with both of its merged bytes.
        merged.setCapacity(282);
        QCOMPARE(int(merged.events().size()), 1);
        QCOMPARE(merged.stats().droppedBytes, qint64(2));

        SessionRecorder shrink(1 << 20);
        for (int i = 0; i < 100; ++i)
            shrink.recordTx(QByteArray(100, 'x'), {}, i);
        shrink.setCapacity(1000); // 240 bytes of cost each: four fit
        QCOMPARE(int(shrink.events().size()), 4);
        QCOMPARE(shrink.events().back().seq, quint64(100));
        // Counts payload only: four events of 100 bytes, without the 140 each costs on top.
        QCOMPARE(shrink.stats().retainedBytes, qint64(400));
    }

    void settledHoldsBackAGrowingChunk()
    {
        SessionRecorder r;
        r.recordTx("t", {}, 100);
        // Sent data never grows, so it is settled at its own time.
        QCOMPARE(r.settled(100).seq, qint64(1));
        r.recordRx("r", {}, 5000);
        // Only 500 µs after the chunk another could still merge, so settled() stops at the event
        // before it and reports the open one's time. At 6001 the 1 ms has passed and event 2
        // counts as settled.
        auto s = r.settled(5500);
        QCOMPARE(s.seq, qint64(1));
        QCOMPARE(s.openUs, qint64(5000));
        s = r.settled(6001);
        QCOMPARE(s.seq, qint64(2));
        QCOMPARE(s.openUs, qint64(-1));
        // This merges with the single byte at 5000: 1 + 4095 = 4096, so event 2 is settled without
        // waiting out the 1 ms.
        r.recordRx(QByteArray(4095, 'f'), {}, 5100); // full: cannot grow any more
        QCOMPARE(r.settled(5100).seq, qint64(2));
    }

    void tailLimits()
    {
        SessionRecorder r;
        r.recordTx(QByteArray(8, 'o'), {}, 1);
        r.recordTx(QByteArray(5, 'n'), {}, 2);
        // The arguments are the most events, the most payload and the number to start after; 0
        // lifts a limit and -1 starts at the oldest. Here 5 + 8 bytes would pass 10, so the older
        // event is left out whole.
        QList<SessionEvent> t = r.tail(0, 10, -1);
        QCOMPARE(t.size(), 1);
        QCOMPARE(t.first().data.size(), 5);
        r.recordRx(QByteArray(40, 'a') + QByteArray(10, 'b'), {}, 3);
        // The newest event alone is over the limit, so it is cut to its last 10 bytes instead of
        // being dropped.
        t = r.tail(0, 10, -1);
        QCOMPARE(t.size(), 1);
        QCOMPARE(t.first().data, QByteArray(10, 'b'));
        t = r.tail(2, 0, -1);
        QCOMPARE(t.size(), 2);
        QCOMPARE(t.first().seq, quint64(2)); // oldest first
        t = r.tail(0, 0, 1);
        QCOMPARE(t.size(), 2);
        QCOMPARE(t.first().seq, quint64(2)); // after the start point, in record order
        QCOMPARE(t.last().data, QByteArray(40, 'a') + QByteArray(10, 'b'));
        QCOMPARE(r.tail(0, 0, -1).size(), 3);
        QCOMPARE(r.tail(0, 0, -1).first().seq, quint64(1));
        QVERIFY(r.tail(0, 0, 3).isEmpty()); // nothing after the newest record
        r.recordNote(QStringLiteral("0123456789abc"), 4);
        // For a note the limit applies to its text, and again the end is kept.
        t = r.tail(0, 3, -1);
        QCOMPARE(t.first().text, QStringLiteral("abc"));
    }

    void peersAreInternedUpTo256()
    {
        SessionRecorder r;
        // Peers 0 to 255 fill the table, so 256 is the first that is not stored; its event still
        // carries the right text.
        for (int i = 0; i < 300; ++i)
            r.recordTx("x", QStringLiteral("10.0.0.1:%1").arg(i), i);
        QCOMPARE(r.events().back().peer, QStringLiteral("10.0.0.1:299"));
        QCOMPARE(r.events()[256].peer, QStringLiteral("10.0.0.1:256"));
        const QString again = QStringLiteral("10.0.0.1:5");
        QCOMPARE(r.internPeer(again), again);
        // An equal text gives the stored copy, shared with the events that carry it;
        // past 256 texts the argument itself comes back.
        QVERIFY(&r.internPeer(again) != &again);
        // Equal data pointers show that event 5 and the table share one buffer, not just equal
        // text.
        QCOMPARE(r.internPeer(again).constData(), r.events()[5].peer.constData());
        QVERIFY(r.internPeer(again).constData() != again.constData());
        const QString past = QStringLiteral("10.0.0.1:299");
        QCOMPARE(&r.internPeer(past), &past);
    }

    // An event gives its spare capacity back once it can no longer grow: at 4096 merged
    // bytes, or when the next event starts.
    void mergedEventsReleaseSpareCapacity()
    {
        SessionRecorder r;
        const QByteArray chunk(64, 'x');
        // 64 chunks of 64 bytes, 50 µs apart, reach exactly 4096. Each is a fresh copy that does
        // not share the buffer of `chunk`.
        for (int i = 0; i < 64; ++i)
            r.recordRx(QByteArray(chunk.constData(), chunk.size()), QString(), i * 50);
        QCOMPARE(r.events().size(), size_t(1));
        QCOMPARE(r.events().back().data.size(), 4096);
        QCOMPARE(r.events().back().data.capacity(), 4096);
        // 850 µs after the last chunk at 3150, so the full event, not the gap, starts a new one.
        r.recordRx(chunk, QString(), 4000);
        r.recordRx(chunk, QString(), 4050);
        QVERIFY(r.events().back().data.capacity() > 128);
        // Starting the next event ends the growth of the one before, which shrinks to its 128
        // bytes.
        r.recordTx("y", QString(), 4100);
        QCOMPARE(r.events()[1].data.size(), 128);
        QCOMPARE(r.events()[1].data.capacity(), 128);
    }
};

PELORIN_TEST_MAIN(TestSessionRecord)
#include "tst_session_record.moc"
