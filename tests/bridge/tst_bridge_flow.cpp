/*
 * Drives a BridgeFlow between a recording sink and a recording source and checks what comes out.
 * Bytes enter through ingest, are cut by the framer, wait in the flow's queue and leave through
 * the sink's writeBytes, while the source is paused or released as the sink blocks and drains.
 * Time is a plain number handed to each call, so nothing here waits on a real clock. Scripted rows
 * check each step's writes, pauses and counters exactly; the random runs check order and that the
 * byte totals balance.
 */
#include "bridge/bridge_endpoint.h"
#include "bridge/bridge_flow.h"

#include "support/test_support.h"

#include <QElapsedTimer>

namespace {

// A receiving end that records every write and answers from what the test set: open,
// recipients, pending bytes (optionally grown by what it accepts) and a queue of how much
// it takes per call ('a' or an empty queue: everything; 0 or less: a refusal).
class RecordingSink : public BridgeSink
{
public:
    // The entry notes the size offered, not the size taken, so a frame of 10 taken 3 at a time
    // reads "w10 w7 w4". A "!" marks a refusal. The answer is returned as it stands, so the flow
    // sees a negative result too.
    qint64 writeBytes(const QByteArray &bytes, const QString &peer) override
    {
        qint64 take = bytes.size();
        if (!takes.isEmpty()) {
            // Each call uses up one entry. A 3 against 10 bytes takes 3, a 400 takes 10, a 0 takes
            // none, and -5 goes back unchanged as a refusal.
            const qint64 t = takes.takeFirst();
            take =
                t < 0 && t != kAll ? t : (t == kAll ? bytes.size() : qMin<qint64>(t, bytes.size()));
        }
        QString entry = QStringLiteral("w%1").arg(bytes.size());
        if (!peer.isEmpty())
            entry += QLatin1Char(':') + peer;
        if (take <= 0)
            entry += QStringLiteral("!");
        events << entry;
        if (take > 0) {
            received += bytes.left(take);
            // Nothing in the sink lowers pending again; a test has to set it back, or the sink
            // stays full once it reaches the flow's limit.
            if (pendingGrows)
                pending += take;
        }
        return take;
    }
    qint64 pendingBytes() const override { return pending; }
    bool isOpen() const override { return open; }
    bool hasRecipients() const override { return recipients; }

    // The marker for taking everything. It is negative because a positive number is a cap, so a
    // script can't use -1000 as a refusal, while other negative numbers are passed on as refusals.
    static constexpr qint64 kAll = -1000;
    bool open = true;
    bool recipients = true;
    qint64 pending = 0;
    bool pendingGrows = false;
    QList<qint64> takes;
    QByteArray received;
    // In the scripted cases the source writes here too, through its pointer, so writes and pauses
    // show in the order they happened.
    QStringList events;
};

// A sending end that records every pause and release.
class RecordingSource : public BridgeSource
{
public:
    // Keeps only the pointer: the list belongs to the caller and has to outlive the source.
    explicit RecordingSource(QStringList *events) : events(events) {}
    void setReadThrottled(bool on) override
    {
        *events << (on ? QStringLiteral("+") : QStringLiteral("-"));
    }
    bool supportsThrottle() const override { return true; }
    QStringList *events;
};

// Modes are given as numbers so that tests can loop over them: 0 passes data through, 1 cuts at an
// idle gap, 2 at a delimiter, 3 at a fixed length. The delimiter is left at the policy's own
// default.
FramingPolicy framing(int mode, int idleGap = 4, int hold = 200, int fixed = 256,
                      int maxBytes = 4096)
{
    FramingPolicy p;
    p.mode = BridgeFramingMode(mode);
    p.idleGapMs = idleGap;
    p.maxHoldMs = hold;
    p.fixedLength = fixed;
    p.maxBytes = maxBytes;
    return p;
}

// In overflow, 0 drops the oldest, 1 drops the newest, 2 slows the sender and 3 stops the bridge.
// The defaults are large enough that a row meets only the limit it sets itself.
FlowControlPolicy flow(qint64 limit = 262144, int overflow = 2, bool flood = true,
                       qint64 rate = 8388608, int window = 3000, qint64 pendingLimit = 65536)
{
    FlowControlPolicy p;
    p.queueLimitBytes = limit;
    // The marks shrink with the limit so that low stays under high and high never passes the
    // limit: 262144 gives 196608 and 65536, while a limit of 100 gives 100 and 50.
    p.highWatermark = qMin<qint64>(196608, limit);
    p.lowWatermark = qMin<qint64>(65536, limit / 2);
    p.overflowPolicy = BridgeOverflowPolicy(overflow);
    p.floodGuardEnabled = flood;
    p.floodRateBytesPerSec = rate;
    p.floodWindowMs = window;
    p.sinkPendingLimitBytes = pendingLimit;
    return p;
}

// Truncations, " T" for throttled and " S" for suspended are added only when they apply, so most
// expected lines stay short. A row that expects none of them also proves that they are absent.
QString statsLine(const BridgeFlow &f)
{
    const BridgeStats &s = f.stats();
    QString line = QStringLiteral("fwd %1/%2 drop %3/%4 wf %5 q %6 pk %7 eng %8")
                       .arg(s.forwardedBytes)
                       .arg(s.forwardedFrames)
                       .arg(s.droppedBytes)
                       .arg(s.droppedFrames)
                       .arg(s.writeFailures)
                       .arg(s.queuedBytes)
                       .arg(s.queuePeakBytes)
                       .arg(s.throttleEngagedMs);
    if (s.truncatedFrames)
        line += QStringLiteral(" tr %1").arg(s.truncatedFrames);
    if (f.throttled())
        line += QStringLiteral(" T");
    if (f.suspended())
        line += QStringLiteral(" S");
    return line;
}

// Only the number after "@" is used. The assert catches a script whose words are out of place,
// which would otherwise be read as time 0.
qint64 at(const QString &word)
{
    Q_ASSERT(word.startsWith(QLatin1Char('@')));
    return word.mid(1).toLongLong();
}

} // namespace

// QTest columns hold their values in a QVariant, so both policy types must be known to the
// meta-type system before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(FramingPolicy)
Q_DECLARE_METATYPE(FlowControlPolicy)

class TestBridgeFlow : public QObject
{
    Q_OBJECT

private slots:
    // Steps that drive the flow: "i N @T [peer]" ingest N bytes of 'x', "ih HEX @T [peer]"
    // ingest those bytes, "t @T" tick, "resume @T", "finish @T", "reset", "rs" resetStats.
    // Each gives the sink's writes and the source's pauses ("+") and releases ("-") during
    // the step, then " | " and the counters. "n @T" gives nextTimeoutMs, "why" the suspend
    // reason and last error. Steps that set the sink give nothing: "open 0|1", "rcpt 0|1",
    // "pend N", "grow 0|1", "take N,N,..." ('a' takes everything).
    void cases_data()
    {
        QTest::addColumn<FramingPolicy>("framingPolicy");
        QTest::addColumn<FlowControlPolicy>("flowPolicy");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("results");

        // What the flow reports while bytes sit only in the framer: they are in no counter until a
        // frame is cut.
        const QString idle = QStringLiteral("fwd 0/0 drop 0/0 wf 0 q 0 pk 0 eng 0");

        // The peak is 10 although the frame leaves at once, because each frame passes through the
        // queue on its way to the sink. With nothing waiting there is no timeout, hence -1.
        QTest::newRow("a sink that keeps up")
            << framing(0) << flow() << QStringList{"i 10 @0 p1", "n @0"}
            << QStringList{"w10:p1 | fwd 10/1 drop 0/0 wf 0 q 0 pk 10 eng 0", "-1"};
        QTest::newRow("a frame written in parts counts once")
            << framing(0) << flow() << QStringList{"take 3,3", "i 10 @0"}
            << QStringList{"", "w10 w7 w4 | fwd 10/1 drop 0/0 wf 0 q 0 pk 10 eng 0"};
        // The sink takes 4 and its pending count grows to the limit of 4, so the other 6 bytes
        // wait. Those 4 count as forwarded bytes but not yet as a frame; the frame counts when its
        // last byte goes. The pause runs from 0 to 20, and eng shows it only once it has ended.
        QTest::newRow("partial write, then pending at the limit")
            << framing(0) << flow(262144, 2, true, 8388608, 3000, 4)
            << QStringList{"grow 1", "take 4", "i 10 @0", "n @0", "t @5", "pend 0", "t @20"}
            << QStringList{"",
                           "",
                           "w10 + | fwd 4/0 drop 0/0 wf 0 q 6 pk 10 eng 0 T",
                           "20",
                           " | fwd 4/0 drop 0/0 wf 0 q 6 pk 10 eng 0 T",
                           "",
                           "w6 - | fwd 10/1 drop 0/0 wf 0 q 0 pk 10 eng 20"};
        // The source is paused at 100 queued bytes, far below the high mark of 196608: a blocked
        // sink is reason enough. The second frame finds the pause already in force, so there is no
        // second "+".
        QTest::newRow("a closed sink blocks, opening it drains")
            << framing(0) << flow()
            << QStringList{"open 0", "i 100 @0", "i 50 @5", "t @10", "open 1", "t @30"}
            << QStringList{"",
                           "+ | fwd 0/0 drop 0/0 wf 0 q 100 pk 100 eng 0 T",
                           " | fwd 0/0 drop 0/0 wf 0 q 150 pk 150 eng 0 T",
                           " | fwd 0/0 drop 0/0 wf 0 q 150 pk 150 eng 0 T",
                           "",
                           "w100 w50 - | fwd 150/2 drop 0/0 wf 0 q 0 pk 150 eng 30"};
        // With nobody to receive, a frame is dropped rather than kept, and the source is not
        // paused. The peak stays at 10 because the first frame has left the queue before the
        // second comes in.
        QTest::newRow("no recipients drops and counts each frame")
            << framing(0) << flow() << QStringList{"rcpt 0", "i 10 @0", "i 5 @1", "n @1"}
            << QStringList{"", " | fwd 0/0 drop 10/1 wf 0 q 0 pk 10 eng 0",
                           " | fwd 0/0 drop 15/2 wf 0 q 0 pk 10 eng 0", "-1"};
        // The order of the two questions decides whether data is lost: asked about recipients
        // first, the flow would drop these 10 bytes instead of keeping them for when the sink
        // opens.
        QTest::newRow("a closed sink is asked before recipients")
            << framing(0) << flow() << QStringList{"rcpt 0", "open 0", "i 10 @0"}
            << QStringList{"", "", "+ | fwd 0/0 drop 0/0 wf 0 q 10 pk 10 eng 0 T"};
        // The limit itself already blocks: 65536 stops the write and 65535 lets it through. Only
        // what is pending is weighed, not the frame's size, so 10 bytes go out even though they
        // carry the total past the limit.
        QTest::newRow("pending at the limit blocks before any write")
            << framing(0) << flow() << QStringList{"pend 65536", "i 10 @0", "pend 65535", "t @7"}
            << QStringList{"", "+ | fwd 0/0 drop 0/0 wf 0 q 10 pk 10 eng 0 T", "",
                           "w10 - | fwd 10/1 drop 0/0 wf 0 q 0 pk 10 eng 7"};
        // After a refusal the flow stops trying until the next tick, so each step shows one write
        // and one more failure. The frame stays queued whole, and the later success leaves the
        // failure count at 2.
        QTest::newRow("a write of 0 or less is one failure per attempt")
            << framing(0) << flow() << QStringList{"take 0,-5", "i 10 @0", "t @20", "t @40"}
            << QStringList{"", "w10! + | fwd 0/0 drop 0/0 wf 1 q 10 pk 10 eng 0 T",
                           "w10! | fwd 0/0 drop 0/0 wf 2 q 10 pk 10 eng 0 T",
                           "w10 - | fwd 10/1 drop 0/0 wf 2 q 0 pk 10 eng 40"};
        // The shorter of two waits wins. At 1 the queued frame asks for a retry in 20 and the
        // framer's hold is much further off. At 195 that hold, which ends at 200, is only 5 away.
        QTest::newRow("at most 20 while frames wait")
            << framing(2, 4, 200) << flow()
            << QStringList{"ih 61620A6364 @0", "n @0", "open 0", "ih 650A66 @1", "n @1", "n @195"}
            << QStringList{"w3 | fwd 3/1 drop 0/0 wf 0 q 0 pk 3 eng 0",  "200", "",
                           "+ | fwd 3/1 drop 0/0 wf 0 q 4 pk 4 eng 0 T", "20",  "5"};
        // The gap of 4 is measured from the last bytes, at 2, so tick 5 cuts nothing and tick 6
        // cuts all 7 bytes. They came from two peers but make one frame, which goes out under pB.
        QTest::newRow("idle-gap frames cut by tick carry the last peer")
            << framing(1) << flow()
            << QStringList{"i 5 @0 pA", "n @0", "i 2 @2 pB", "t @5", "t @6", "n @6"}
            << QStringList{" | " + idle,
                           "4",
                           " | " + idle,
                           " | " + idle,
                           "w7:pB | fwd 7/1 drop 0/0 wf 0 q 0 pk 7 eng 0",
                           "-1"};
        // The sink is still closed, so finish can't write any of the three frames. Their 300 bytes
        // are dropped as a single frame, the source is released and the whole pause of 50 is
        // counted.
        QTest::newRow("finish delivers, then counts the rest as one frame")
            << framing(0) << flow()
            << QStringList{"open 0", "i 100 @0", "i 100 @1", "i 100 @2", "finish @50", "n @50"}
            << QStringList{"",
                           "+ | fwd 0/0 drop 0/0 wf 0 q 100 pk 100 eng 0 T",
                           " | fwd 0/0 drop 0/0 wf 0 q 200 pk 200 eng 0 T",
                           " | fwd 0/0 drop 0/0 wf 0 q 300 pk 300 eng 0 T",
                           "- | fwd 0/0 drop 300/1 wf 0 q 0 pk 300 eng 50",
                           "-1"};
        // The first call sends 2 of the 4 bytes and is then refused. Finish must send the rest of
        // that frame before the two bytes the framer still held, or the order would break.
        QTest::newRow("finish flushes the framer and writes what it can")
            << framing(2) << flow() << QStringList{"take 2,0", "ih 6162630A6465 @0", "finish @9"}
            << QStringList{"", "w4 w2! + | fwd 2/0 drop 0/0 wf 1 q 2 pk 4 eng 0 T",
                           "w2 w2 - | fwd 6/2 drop 0/0 wf 1 q 0 pk 4 eng 9"};
        // What it held is lost, and counted so.
        QTest::newRow("reset frees the source without counting the pause")
            << framing(1) << flow()
            << QStringList{"open 0", "i 5 @0", "t @4", "reset", "n @4", "open 1", "t @9"}
            << QStringList{"",
                           " | " + idle,
                           "+ | fwd 0/0 drop 0/0 wf 0 q 5 pk 5 eng 0 T",
                           "- | fwd 0/0 drop 5/1 wf 0 q 0 pk 5 eng 0",
                           "-1",
                           "",
                           " | fwd 0/0 drop 5/1 wf 0 q 0 pk 5 eng 0"};
        // These 7 bytes never reached the queue, so the peak stays 0, yet reset counts them as one
        // dropped frame. The tick at 9 shows that no frame is left behind to be cut later.
        QTest::newRow("reset counts what the framer held")
            << framing(1) << flow() << QStringList{"i 7 @0", "reset", "t @9"}
            << QStringList{" | " + QStringLiteral("fwd 0/0 drop 0/0 wf 0 q 0 pk 0 eng 0"),
                           " | fwd 0/0 drop 7/1 wf 0 q 0 pk 0 eng 0",
                           " | fwd 0/0 drop 7/1 wf 0 q 0 pk 0 eng 0"};
        // At 1024 bytes a second a window of 100 ms allows about 102 bytes; 2000 came in and the
        // queue grew, so the flow suspends. From then on ticks write nothing, no timeout is asked
        // for and new bytes are dropped, while the 2000 already queued are kept. An empty ingest
        // adds no dropped frame.
        QTest::newRow("flood guard trips over a whole window with the queue grown")
            << framing(0) << flow(262144, 2, true, 1024, 100)
            << QStringList{"open 0", "i 1000 @0", "i 1000 @100", "n @100",
                           "why",    "t @120",    "i 50 @130",   "i 0 @131"}
            << QStringList{"",
                           "+ | fwd 0/0 drop 0/0 wf 0 q 1000 pk 1000 eng 0 T",
                           "- + | fwd 0/0 drop 0/0 wf 0 q 2000 pk 2000 eng 0 T S",
                           "-1",
                           "Flood guard tripped (possible cable loop)|Flood guard tripped "
                           "(possible cable loop)",
                           " | fwd 0/0 drop 0/0 wf 0 q 2000 pk 2000 eng 0 T S",
                           " | fwd 0/0 drop 50/1 wf 0 q 2000 pk 2000 eng 0 T S",
                           " | fwd 0/0 drop 50/1 wf 0 q 2000 pk 2000 eng 0 T S"};
        // The rate is far over the limit here as well, but the queue is empty again after each
        // call. High speed alone is not a loop; the guard also needs data piling up.
        QTest::newRow("flood guard: a sink that keeps up never trips it")
            << framing(0) << flow(262144, 2, true, 1024, 100)
            << QStringList{"i 1000 @0", "i 1000 @100", "i 3000 @150", "i 1000 @200", "n @200"}
            << QStringList{"w1000 | fwd 1000/1 drop 0/0 wf 0 q 0 pk 1000 eng 0",
                           "w1000 | fwd 2000/2 drop 0/0 wf 0 q 0 pk 1000 eng 0",
                           "w3000 | fwd 5000/3 drop 0/0 wf 0 q 0 pk 3000 eng 0",
                           "w1000 | fwd 6000/4 drop 0/0 wf 0 q 0 pk 3000 eng 0", "-1"};
        // 99 is still inside the window, so 2000 bytes pass unjudged. At 100 a single byte is
        // enough, because the verdict rests on all 2001 bytes of the window and not on the call
        // that closes it.
        QTest::newRow("flood guard: only over a whole window")
            << framing(0) << flow(262144, 2, true, 1024, 100)
            << QStringList{"open 0", "i 1000 @0", "i 1000 @99", "i 1 @100"}
            << QStringList{"", "+ | fwd 0/0 drop 0/0 wf 0 q 1000 pk 1000 eng 0 T",
                           " | fwd 0/0 drop 0/0 wf 0 q 2000 pk 2000 eng 0 T",
                           "- + | fwd 0/0 drop 0/0 wf 0 q 2001 pk 2001 eng 0 T S"};
        // The first window holds 100 bytes in 100 ms, which is 1000 a second and just under 1024,
        // so counting starts afresh at 100. The 2000 bytes at 150 are then judged at 200, not at
        // 199.
        QTest::newRow("flood guard: a slow window starts a new one")
            << framing(0) << flow(262144, 2, true, 1024, 100)
            << QStringList{"open 0", "i 50 @0", "i 50 @100", "i 2000 @150", "i 1 @199", "i 1 @200"}
            << QStringList{"",
                           "+ | fwd 0/0 drop 0/0 wf 0 q 50 pk 50 eng 0 T",
                           " | fwd 0/0 drop 0/0 wf 0 q 100 pk 100 eng 0 T",
                           " | fwd 0/0 drop 0/0 wf 0 q 2100 pk 2100 eng 0 T",
                           " | fwd 0/0 drop 0/0 wf 0 q 2101 pk 2101 eng 0 T",
                           "- + | fwd 0/0 drop 0/0 wf 0 q 2102 pk 2102 eng 0 T S"};
        // The same traffic as in the row that trips, going on for longer: the queue only grows,
        // and the one pause from the closed sink stays in force.
        QTest::newRow("flood guard off")
            << framing(0) << flow(262144, 2, false, 1024, 100)
            << QStringList{"open 0", "i 1000 @0", "i 1000 @100", "i 1000 @200"}
            << QStringList{"", "+ | fwd 0/0 drop 0/0 wf 0 q 1000 pk 1000 eng 0 T",
                           " | fwd 0/0 drop 0/0 wf 0 q 2000 pk 2000 eng 0 T",
                           " | fwd 0/0 drop 0/0 wf 0 q 3000 pk 3000 eng 0 T"};
        // Resume clears the suspend reason but leaves lastError, so what happened can still be
        // read. The 50 ms counted run from the suspension at 100 to the resume at 150.
        QTest::newRow("resume writes what waited and opens a new flood window")
            << framing(0) << flow(262144, 2, true, 1024, 100)
            << QStringList{"open 0", "i 1000 @0",   "i 1000 @100", "open 1", "resume @150",
                           "why",    "i 1000 @160", "i 1000 @260", "n @260"}
            << QStringList{"",
                           "+ | fwd 0/0 drop 0/0 wf 0 q 1000 pk 1000 eng 0 T",
                           "- + | fwd 0/0 drop 0/0 wf 0 q 2000 pk 2000 eng 0 T S",
                           "",
                           "w1000 w1000 - | fwd 2000/2 drop 0/0 wf 0 q 0 pk 2000 eng 50",
                           "|Flood guard tripped (possible cable loop)",
                           "w1000 | fwd 3000/3 drop 0/0 wf 0 q 0 pk 2000 eng 50",
                           "w1000 | fwd 4000/4 drop 0/0 wf 0 q 0 pk 2000 eng 50",
                           "-1"};
        // 60 and 60 would make 120 against a limit of 100. The second frame is refused whole and
        // counted as dropped, while the first stays queued.
        QTest::newRow("overflow with stop the bridge suspends")
            << framing(0) << flow(100, 3)
            << QStringList{"open 0", "i 60 @0", "i 60 @1", "why", "n @1"}
            << QStringList{"", "+ | fwd 0/0 drop 0/0 wf 0 q 60 pk 60 eng 0 T",
                           "- + | fwd 0/0 drop 60/1 wf 0 q 60 pk 60 eng 0 T S",
                           "Egress queue overflowed|Egress queue overflowed", "-1"};
        // The refused frame and the two after it: every byte of the call is counted.
        QTest::newRow("overflow stop counts the rest of the call as dropped")
            << framing(3, 4, 200, 50) << flow(100, 3) << QStringList{"open 0", "i 250 @0"}
            << QStringList{"", "+ | fwd 0/0 drop 150/3 wf 0 q 100 pk 100 eng 0 T S"};
        // Finish writes what was queued before the stop, since the sink is open again, but it does
        // not lift the suspension: the line still ends in S. The 9 ms run from the stop at 1 to
        // the finish at 10.
        QTest::newRow("suspended finish still delivers and clears")
            << framing(0) << flow(100, 3)
            << QStringList{"open 0", "i 60 @0", "i 60 @1", "open 1", "finish @10"}
            << QStringList{"", "+ | fwd 0/0 drop 0/0 wf 0 q 60 pk 60 eng 0 T",
                           "- + | fwd 0/0 drop 60/1 wf 0 q 60 pk 60 eng 0 T S", "",
                           "w60 - | fwd 60/1 drop 60/1 wf 0 q 0 pk 60 eng 9 S"};
        // The first frame leaves before the second is queued: the peak is one frame.
        QTest::newRow("resetStats keeps truncations and the fill as the peak")
            << framing(0, 4, 200, 256, 4) << flow()
            << QStringList{"ih 61626364656667 @0", "open 0", "i 3 @1", "rs"}
            << QStringList{"w4 w3 | fwd 7/2 drop 0/0 wf 0 q 0 pk 4 eng 0 tr 1", "",
                           "+ | fwd 7/2 drop 0/0 wf 0 q 3 pk 4 eng 0 tr 1 T",
                           " | fwd 0/0 drop 0/0 wf 0 q 3 pk 3 eng 0 tr 1 T"};
    }

    // Runs one script against a fresh flow and compares after every step, so a failure stops at
    // the first step that went wrong and later ones can't hide it.
    void cases()
    {
        QFETCH(FramingPolicy, framingPolicy);
        QFETCH(FlowControlPolicy, flowPolicy);
        QFETCH(QStringList, script);
        QFETCH(QStringList, results);
        // Each step needs its own result, an empty one for steps that only set the sink; a missing
        // entry would make results.at(i) run past the end.
        QCOMPARE(script.size(), results.size());

        RecordingSink sink;
        RecordingSource source(&sink.events);
        BridgeFlow f;
        f.sink = &sink;
        f.source = &source;
        f.setFramingPolicy(framingPolicy);
        f.setFlowControlPolicy(flowPolicy);

        for (int i = 0; i < script.size(); ++i) {
            const QStringList w = script.at(i).split(QLatin1Char(' '));
            const QString &op = w[0];
            QString result;
            bool driven = true;
            // Cleared for every step, so a result shows only what that step caused. The counters
            // are not cleared and run on through the script.
            sink.events.clear();
            if (op == QLatin1String("i") || op == QLatin1String("ih")) {
                const QByteArray bytes = op == QLatin1String("i")
                                             ? QByteArray(w[1].toInt(), 'x')
                                             : QByteArray::fromHex(w[1].toLatin1());
                f.ingest(bytes, at(w[2]), w.size() > 3 ? w[3] : QString());
            } else if (op == QLatin1String("t")) {
                f.tick(at(w[1]));
            } else if (op == QLatin1String("resume")) {
                f.resume(at(w[1]));
            } else if (op == QLatin1String("finish")) {
                f.finish(at(w[1]));
            } else if (op == QLatin1String("reset")) {
                f.reset();
            } else if (op == QLatin1String("rs")) {
                f.resetStats();
            } else {
                driven = false;
                if (op == QLatin1String("n"))
                    result = QString::number(f.nextTimeoutMs(at(w[1])));
                else if (op == QLatin1String("why"))
                    result = f.suspendReason() + QLatin1Char('|') + f.stats().lastError;
                else if (op == QLatin1String("open"))
                    sink.open = w[1] == QLatin1String("1");
                else if (op == QLatin1String("rcpt"))
                    sink.recipients = w[1] == QLatin1String("1");
                else if (op == QLatin1String("pend"))
                    sink.pending = w[1].toLongLong();
                else if (op == QLatin1String("grow"))
                    sink.pendingGrows = w[1] == QLatin1String("1");
                else if (op == QLatin1String("take")) {
                    for (const QString &t : w[1].split(QLatin1Char(',')))
                        sink.takes
                            << (t == QLatin1String("a") ? RecordingSink::kAll : t.toLongLong());
                } else
                    QFAIL(qPrintable(script.at(i)));
            }
            // A driven step that caused no event still gives " | " and the counters, which is why
            // such results begin with a space.
            if (driven)
                result = sink.events.join(QLatin1Char(' ')) + QStringLiteral(" | ") + statsLine(f);
            QCOMPARE(result, results.at(i));
        }
    }

    // What reaches the sink is exactly what went in, in order, whatever the framing cuts
    // and however little the sink takes per call.
    void bytesArriveInOrder_data()
    {
        QTest::addColumn<int>("mode");
        // One row for each framing mode, so a failure names the mode it came from.
        for (int mode = 0; mode <= 3; ++mode)
            QTest::addRow("mode %d", mode) << mode;
    }

    void bytesArriveInOrder()
    {
        QFETCH(int, mode);
        // The seed is fixed, so a failure repeats with the same data. Adding or moving a draw
        // changes everything that follows it.
        QRandomGenerator rng(4242 + mode);
        RecordingSink sink;
        QStringList events;
        RecordingSource source(&events);
        BridgeFlow f;
        f.sink = &sink;
        f.source = &source;
        f.setFramingPolicy(framing(mode, 3, 40, 17, 64));
        // The queue must never overflow here: 2000 rounds of at most 50 bytes make 100000, well
        // under the limit of 1048576. With the flood guard off as well, no byte may be dropped.
        FlowControlPolicy p = flow(1 << 20);
        p.floodGuardEnabled = false;
        f.setFlowControlPolicy(p);
        QByteArray sent;
        qint64 now = 0;
        for (int round = 0; round < 2000; ++round) {
            now += rng.bounded(3);
            sink.open = rng.bounded(8) != 0;
            sink.takes.clear();
            // Three answers from -1 to 39, so refusals and partial writes are both common. Once
            // they are used up, the sink takes the rest of that round whole.
            for (int k = 0; k < 3; ++k)
                sink.takes << qint64(rng.bounded(-1, 40));
            QByteArray chunk(rng.bounded(1, 50), Qt::Uninitialized);
            for (char &c : chunk)
                c = char(rng.bounded(256));
            // Random bytes contain a line feed only once in 256, so delimiter mode gets extra ones
            // to cut at.
            if (mode == 2 && rng.bounded(4) == 0)
                chunk.append('\n');
            sent += chunk;
            f.ingest(chunk, now, QString());
            if (rng.bounded(3) == 0)
                f.tick(now);
        }
        // With the sink open and no limits left, finish can empty the framer and the queue
        // completely, which the exact comparisons below rely on.
        sink.open = true;
        sink.takes.clear();
        f.finish(now + 1);
        QCOMPARE(f.stats().droppedBytes, 0);
        QCOMPARE(sink.received.size(), sent.size());
        QVERIFY(sink.received == sent);
        QCOMPARE(f.stats().forwardedBytes, sent.size());
        // Each pause must have been released by the end; a "+" left over would mean a source that
        // stays stopped.
        QCOMPARE(events.count(QStringLiteral("+")), events.count(QStringLiteral("-")));
    }

    // Every byte that goes in is forwarded, dropped, queued or still held by the framer,
    // under every overflow policy and framing, with the flood guard on or off, through a
    // sink that takes what it likes, across finish and reset.
    void everyByteIsCounted_data()
    {
        QTest::addColumn<int>("overflow");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("flood");
        // Each overflow policy runs with all four framings without the guard, and once more with
        // it on pass-through, which makes 20 rows.
        for (int overflow = 0; overflow <= 3; ++overflow) {
            for (int mode = 0; mode <= 3; ++mode)
                QTest::addRow("policy %d, framing %d", overflow, mode) << overflow << mode << false;
            QTest::addRow("policy %d, flood guard", overflow) << overflow << 0 << true;
        }
    }

    void everyByteIsCounted()
    {
        QFETCH(int, overflow);
        QFETCH(int, mode);
        QFETCH(bool, flood);
        QRandomGenerator rng(77 + overflow * 8 + mode + (flood ? 100 : 0));
        RecordingSink sink;
        QStringList events;
        RecordingSource source(&events);
        BridgeFlow f;
        f.sink = &sink;
        f.source = &source;
        // Small frames and a small queue, so that one call makes many frames and the queue
        // overflows in the middle of them.
        f.setFramingPolicy(framing(mode, 3, 40, 17, 64));
        // A queue of 512 and a pending limit of 256 are soon full against reads of up to 399
        // bytes. When on, the guard allows 2000 bytes a second, only 100 in its window of 50 ms.
        f.setFlowControlPolicy(flow(512, overflow, flood, 2000, 50, 256));
        sink.pendingGrows = true;
        qint64 read = 0;
        qint64 now = 0;
        // The framer's bytes are not shown; after finish or reset it holds none.
        const auto counted = [&f] {
            const BridgeStats &s = f.stats();
            return s.forwardedBytes + s.droppedBytes + s.queuedBytes;
        };
        for (int round = 0; round < 3000; ++round) {
            now += rng.bounded(4);
            sink.open = rng.bounded(10) != 0;
            // About one round in 20 empties the sink's buffer. In between, pending climbs to the
            // limit and blocks the flow, so the queue fills and overflows.
            if (rng.bounded(20) == 0)
                sink.pending = 0;
            sink.takes.clear();
            for (int k = 0; k < 4; ++k)
                sink.takes << qint64(rng.bounded(-1, 80));
            QByteArray chunk(rng.bounded(1, 400), Qt::Uninitialized);
            for (char &c : chunk)
                c = char(rng.bounded(256));
            read += chunk.size();
            f.ingest(chunk, now, QString());
            if (rng.bounded(3) == 0)
                f.tick(now);
            // A stopped flow drops all new input, so without a resume now and then the rest of the
            // run would test nothing else.
            if (rng.bounded(200) == 0)
                f.resume(now);
            // Pass-through framing holds nothing between calls, so the sum must match exactly. The
            // other modes may hold bytes that are in no counter yet, so there the sum may only
            // fall short, never exceed what was read.
            if (mode == 0)
                QCOMPARE(counted(), read);
            else
                QVERIFY(counted() <= read);
            if (rng.bounded(500) == 0) {
                f.reset();
                QCOMPARE(counted(), read);
            }
        }
        sink.open = true;
        sink.pending = 0;
        sink.takes.clear();
        f.finish(now + 1);
        QCOMPARE(f.stats().queuedBytes, 0);
        QCOMPARE(f.stats().forwardedBytes + f.stats().droppedBytes, read);
        QCOMPARE(f.stats().forwardedBytes, sink.received.size());
        // Guards the test itself: with nothing dropped, the run would not have reached the paths
        // it is meant to check.
        QVERIFY(f.stats().droppedBytes > 0);
    }

    // One read that makes more frames than the queue holds, into a sink with room: every
    // frame goes out, under every overflow policy; nothing is dropped or stopped.
    void oneLargeReadIntoAnIdleSink_data()
    {
        QTest::addColumn<int>("overflow");
        QTest::newRow("drop the oldest") << 0;
        QTest::newRow("drop the newest") << 1;
        QTest::newRow("slow the sender") << 2;
        QTest::newRow("stop the bridge") << 3;
    }

    void oneLargeReadIntoAnIdleSink()
    {
        QFETCH(int, overflow);
        RecordingSink sink;
        sink.pendingGrows = true;
        QStringList events;
        RecordingSource source(&events);
        BridgeFlow f;
        f.sink = &sink;
        f.source = &source;
        f.setFramingPolicy(framing(int(BridgeFramingMode::FixedLength), 4, 200, 256));
        // The read makes 128 frames of 256 bytes and the queue holds only 64, so frames must leave
        // while others are still being added. Pending ends at 32768, below its limit of 65536, so
        // the sink never blocks.
        f.setFlowControlPolicy(flow(16384, overflow, false, 8388608, 3000, 65536));
        QByteArray read(32768, Qt::Uninitialized);
        // i * 7 alone repeats every 256 bytes and would make all frames alike. Adding i / 256
        // shifts each frame by one, so lost or swapped frames show in the comparison.
        for (int i = 0; i < read.size(); ++i)
            read[i] = char(i * 7 + i / 256);
        f.ingest(read, 0, QString());
        QCOMPARE(sink.received.size(), read.size());
        QCOMPARE(sink.received, read);
        QCOMPARE(f.stats().droppedBytes, 0);
        QCOMPARE(f.stats().forwardedFrames, 128);
        QVERIFY(!f.suspended());
    }

    // A sink that takes half of each write: every frame still goes out whole and once.
    void halfTakingSink()
    {
        class HalfSink : public RecordingSink
        {
        public:
            qint64 writeBytes(const QByteArray &bytes, const QString &peer) override
            {
                // At least 1, because half of a single byte is 0 and that would be a refusal. A
                // frame of 100 goes out as 50, 25, 12, 6, 3, 2, 1 and 1.
                takes = {qMax<qint64>(1, bytes.size() / 2)};
                return RecordingSink::writeBytes(bytes, peer);
            }
        };
        HalfSink sink;
        BridgeFlow f;
        f.sink = &sink;
        // No source is set and both policies stay at their defaults. The closed sink makes all 100
        // frames queue up first, so the single tick below has to drain them all.
        sink.open = false;
        QByteArray sent;
        for (int i = 0; i < 100; ++i) {
            // Sizes run from 100 to 199 and each frame is filled with its own number, so a
            // mixed-up order or a part sent twice can't go unnoticed.
            const QByteArray chunk(100 + i, char(i));
            sent += chunk;
            f.ingest(chunk, i, QString());
        }
        sink.open = true;
        f.tick(200);
        QCOMPARE(sink.received, sent);
        QCOMPARE(f.stats().forwardedFrames, 100);
        QCOMPARE(f.stats().forwardedBytes, sent.size());
        QCOMPARE(f.stats().queuedBytes, 0);
    }
};

PELORIN_TEST_MAIN(TestBridgeFlow)
#include "tst_bridge_flow.moc"
