/*
 * Runs BridgeEgressQueue through short scripts of text steps and compares a one-line picture of
 * its fill, counters, flag and head after each step. A row supplies the starting policy, the steps
 * and the expected pictures; cases() carries the steps out in order on one queue, so a step builds
 * on what the earlier ones left. Two further tests check the address of a shortened head and an
 * overflow policy value that is no enumerator.
 */
#include "bridge/bridge_queue.h"

#include "support/test_support.h"

namespace {

// The overflow policy comes as a plain int so that a test can also pass a number that is no
// enumerator, such as 9. In the rows 0 drops the oldest, 1 drops the newest, 2 slows the sender
// and 3 stops the bridge.
FlowControlPolicy policy(qint64 limit, qint64 high, qint64 low, int overflow)
{
    FlowControlPolicy p;
    p.queueLimitBytes = limit;
    p.highWatermark = high;
    p.lowWatermark = low;
    p.overflowPolicy = BridgeOverflowPolicy(overflow);
    return p;
}

// A frame of `size` bytes whose bytes count up from `first`, so a shortened head shows
// which bytes it lost.
BridgeFrame frame(int size, int first = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The bytes start uninitialized, so the loop must write each one. The mask wraps the count at
    // 256: a first of 250 and a size of 8 give 250 to 255, then 0 and 1.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((first + i) & 0xff);
    return BridgeFrame{bytes, QStringLiteral("peer")};
}

// The queue's state in one line: fill, peak, drops, watermark flag, frames and the head's
// size and first byte.
QString state(const BridgeEgressQueue &q)
{
    QString head = QStringLiteral("-");
    // at(0) needs a head with at least one byte, so an empty queue shows "-" instead.
    if (!q.isEmpty()) {
        head = QStringLiteral("%1@%2").arg(q.head().bytes.size()).arg(quint8(q.head().bytes.at(0)));
    }
    return QStringLiteral("q%1 k%2 d%3/%4 t%5 f%6 h%7")
        .arg(q.queuedBytes())
        .arg(q.peakBytes())
        .arg(q.droppedBytes())
        .arg(q.droppedFrames())
        .arg(int(q.throttle()))
        .arg(q.frameCount())
        .arg(head);
}

} // namespace

Q_DECLARE_METATYPE(FlowControlPolicy)

class TestBridgeQueue : public QObject
{
    Q_OBJECT

private slots:
    // Steps: "e SIZE[@FIRST]" enqueue (result in front of the state), "c N" consume,
    // "p LIMIT HIGH LOW" setPolicy keeping the overflow policy, "r" resetCounters, "x" clear,
    // "u" updateThrottle. Every step gives the queue's state after it.
    void cases_data()
    {
        // script and states run in parallel. An enqueue step puts its result first: 0 queued, 1
        // queued after dropping older frames, 2 refused, 3 refused with the bridge to stop.
        QTest::addColumn<FlowControlPolicy>("start");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("states");

        // Both marks are inclusive: the flag rises at exactly 80, holds at 25 and 21 and falls at
        // 20. "c 55" takes the whole first frame and 5 bytes of the second, leaving 25 bytes that
        // start at 55.
        QTest::newRow("hysteresis 80/20 and the 25-byte head")
            << policy(100, 80, 20, 2) << QStringList{"e 50@0", "e 30@50", "c 55", "c 4", "c 1"}
            << QStringList{"0 q50 k50 d0/0 t0 f1 h50@0", "0 q80 k80 d0/0 t1 f2 h50@0",
                           "q25 k80 d0/0 t1 f1 h25@55", "q21 k80 d0/0 t1 f1 h21@59",
                           "q20 k80 d0/0 t0 f1 h20@60"};
        // 90 + 40 exceeds 100, so the 60-byte head goes and 30 + 40 = 70 remain. The drop comes
        // before the fill grows, so the peak stays 90 and never shows 130.
        QTest::newRow("drop the oldest makes room")
            << policy(100, 100, 0, 0) << QStringList{"e 60@0", "e 30@60", "e 40@90"}
            << QStringList{"0 q60 k60 d0/0 t0 f1 h60@0", "0 q90 k90 d0/0 t0 f2 h60@0",
                           "1 q70 k90 d60/1 t0 f2 h30@60"};
        QTest::newRow("drop the oldest: a frame above the limit is queued alone")
            << policy(100, 100, 0, 0) << QStringList{"e 150"}
            << QStringList{"0 q150 k150 d0/0 t1 f1 h150@0"};
        QTest::newRow("drop the oldest: an oversized frame empties the queue")
            << policy(100, 100, 0, 0) << QStringList{"e 40", "e 30@40", "e 150@1"}
            << QStringList{"0 q40 k40 d0/0 t0 f1 h40@0", "0 q70 k70 d0/0 t0 f2 h40@0",
                           "1 q150 k150 d70/2 t1 f1 h150@1"};
        QTest::newRow("drop the newest refuses into a full queue")
            << policy(100, 80, 20, 1) << QStringList{"e 90", "e 20@7"}
            << QStringList{"0 q90 k90 d0/0 t1 f1 h90@0", "2 q90 k90 d20/1 t1 f1 h90@0"};
        QTest::newRow("slow the sender refuses like drop the newest")
            << policy(100, 80, 20, 2) << QStringList{"e 100", "e 1"}
            << QStringList{"0 q100 k100 d0/0 t1 f1 h100@0", "2 q100 k100 d1/1 t1 f1 h100@0"};
        QTest::newRow("stop the bridge")
            << policy(100, 80, 20, 3) << QStringList{"e 70", "e 31"}
            << QStringList{"0 q70 k70 d0/0 t0 f1 h70@0", "3 q70 k70 d31/1 t0 f1 h70@0"};
        QTest::newRow("empty frames are ignored under every policy")
            << policy(1, 1, 0, 3) << QStringList{"e 1", "e 0", "c 1", "e 0"}
            << QStringList{"0 q1 k1 d0/0 t1 f1 h1@0", "0 q1 k1 d0/0 t1 f1 h1@0",
                           "q0 k1 d0/0 t0 f0 h-", "0 q0 k1 d0/0 t0 f0 h-"};
        QTest::newRow("consume more than queued")
            << policy(100, 80, 20, 2) << QStringList{"e 10", "e 10", "c 1000"}
            << QStringList{"0 q10 k10 d0/0 t0 f1 h10@0", "0 q20 k20 d0/0 t0 f2 h10@0",
                           "q0 k20 d0/0 t0 f0 h-"};
        QTest::newRow("a head of exactly n goes whole")
            << policy(100, 80, 20, 2) << QStringList{"e 10@0", "e 10@10", "c 10", "c 0"}
            << QStringList{"0 q10 k10 d0/0 t0 f1 h10@0", "0 q20 k20 d0/0 t0 f2 h10@0",
                           "q10 k20 d0/0 t0 f1 h10@10", "q10 k20 d0/0 t0 f1 h10@10"};
        QTest::newRow("setPolicy lowers the high mark below the fill")
            << policy(100, 80, 20, 2) << QStringList{"e 50", "p 100 40 10"}
            << QStringList{"0 q50 k50 d0/0 t0 f1 h50@0", "q50 k50 d0/0 t1 f1 h50@0"};
        // 45 lies between the marks 20 and 80, so the flag holds; raising the low mark to 60
        // clears it without another consume.
        QTest::newRow("setPolicy raises the low mark above the fill")
            << policy(100, 80, 20, 2) << QStringList{"e 85", "c 40", "p 100 90 60"}
            << QStringList{"0 q85 k85 d0/0 t1 f1 h85@0", "q45 k85 d0/0 t1 f1 h45@40",
                           "q45 k85 d0/0 t0 f1 h45@40"};
        // The flag rises at a fill of 60, so the high mark of 500 was not taken as given. Lowering
        // the limit to 50 keeps the 60 bytes already queued and only refuses new ones.
        QTest::newRow("setPolicy is sanitized")
            << policy(100, 80, 20, 2) << QStringList{"e 60", "p 50 500 500", "e 1"}
            << QStringList{"0 q60 k60 d0/0 t0 f1 h60@0", "q60 k60 d0/0 t1 f1 h60@0",
                           "2 q60 k60 d1/1 t1 f1 h60@0"};
        QTest::newRow("resetCounters keeps the fill as the peak")
            << policy(100, 100, 0, 1) << QStringList{"e 90", "e 20", "c 50", "r"}
            << QStringList{"0 q90 k90 d0/0 t0 f1 h90@0", "2 q90 k90 d20/1 t0 f1 h90@0",
                           "q40 k90 d20/1 t0 f1 h40@50", "q40 k40 d0/0 t0 f1 h40@50"};
        QTest::newRow("clear neither counts nor lowers the peak")
            << policy(100, 80, 20, 1) << QStringList{"e 90", "e 20", "x", "e 5"}
            << QStringList{"0 q90 k90 d0/0 t1 f1 h90@0", "2 q90 k90 d20/1 t1 f1 h90@0",
                           "q0 k90 d20/1 t0 f0 h-", "0 q5 k90 d20/1 t0 f1 h5@0"};
    }

    void cases()
    {
        QFETCH(FlowControlPolicy, start);
        QFETCH(QStringList, script);
        QFETCH(QStringList, states);
        // Checked first, since states.at(i) below must not run past its end.
        QCOMPARE(script.size(), states.size());

        BridgeEgressQueue q(start);
        FlowControlPolicy current = start;
        for (int i = 0; i < script.size(); ++i) {
            const QStringList w = script.at(i).split(QLatin1Char(' '));
            QString result;
            if (w[0] == QLatin1String("e")) {
                const QStringList sizeAndFirst = w[1].split(QLatin1Char('@'));
                const int first = sizeAndFirst.size() > 1 ? sizeAndFirst[1].toInt() : 0;
                // Only enqueue fills result; after other steps it stays empty and the expected
                // text starts at "q".
                result = QString::number(int(q.enqueue(frame(sizeAndFirst[0].toInt(), first)))) +
                         QLatin1Char(' ');
            } else if (w[0] == QLatin1String("c")) {
                q.consume(w[1].toLongLong());
            } else if (w[0] == QLatin1String("p")) {
                current.queueLimitBytes = w[1].toLongLong();
                current.highWatermark = w[2].toLongLong();
                current.lowWatermark = w[3].toLongLong();
                q.setPolicy(current);
            } else if (w[0] == QLatin1String("r")) {
                q.resetCounters();
            } else if (w[0] == QLatin1String("x")) {
                q.clear();
            } else if (w[0] == QLatin1String("u")) {
                q.updateThrottle();
            } else {
                QFAIL(qPrintable(script.at(i)));
            }
            QCOMPARE(result + state(q), states.at(i));
        }
    }

    // A partial write shortens the head where it lies: its remaining bytes are those after
    // the accepted ones, and an unshared head is not copied to get there.
    void partialConsumeShortensHeadInPlace()
    {
        BridgeEgressQueue q(policy(1000, 900, 100, 2));
        QCOMPARE(q.enqueue(frame(64)), BridgeEnqueueResult::Queued);
        QCOMPARE(q.enqueue(frame(8, 200)), BridgeEnqueueResult::Queued);
        // constData does not detach, so taking the address cannot itself cause a copy.
        const char *before = q.head().bytes.constData();
        q.consume(10);
        QCOMPARE(q.head().bytes, frame(54, 10).bytes);
        QCOMPARE(q.head().peer, QStringLiteral("peer"));
        // The same buffer, 10 bytes further on: a head copied out or moved to the front would have
        // another address.
        QCOMPARE(q.head().bytes.constData(), before + 10);
        q.consume(54);
        QCOMPARE(q.head().bytes, frame(8, 200).bytes);
        QCOMPARE(q.queuedBytes(), 8);
    }

    // An overflow policy outside the enumeration refuses without counting or touching the
    // flag (storage maps every stored value into the enumeration first).
    void unknownOverflowPolicyRefusesUncounted()
    {
        // Ten bytes just fit the limit of 10, so the overflow policy is not consulted yet; the
        // fill passes the high mark of 5 and sets the flag.
        BridgeEgressQueue q(policy(10, 5, 1, 9));
        QCOMPARE(q.enqueue(frame(10)), BridgeEnqueueResult::Queued);
        QVERIFY(q.throttle());
        q.consume(8);
        QVERIFY(q.throttle()); // 2 bytes: above the low mark
        // 2 + 9 = 11 exceeds the limit and reaches the unknown policy: the result is Dropped, but
        // unlike under policies 1 to 3 the counters stay 0.
        QCOMPARE(q.enqueue(frame(9)), BridgeEnqueueResult::Dropped);
        QCOMPARE(q.droppedBytes(), 0);
        QCOMPARE(q.droppedFrames(), 0);
        QVERIFY(q.throttle());
    }
};

PELORIN_TEST_MAIN(TestBridgeQueue)
#include "tst_bridge_queue.moc"
