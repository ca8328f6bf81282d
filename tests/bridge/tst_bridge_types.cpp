/*
 * Pins down the value records that configure a bridge: their defaults, their equality, the
 * clean-up done by sanitized() and the conversions from a raw integer to an enum. No port or link
 * is involved; each check works on plain copies. For the table-driven tests a _data slot fills the
 * rows first and Qt Test then runs the slot of the same name once per row. framing() and flow()
 * build the records for those rows, and eachChangeCounts() serves the equality test for both
 * policy types.
 */
#include "bridge/bridge_types.h"

#include "support/test_support.h"

// Table cells travel through QVariant, so both policies are declared to the meta-type system. The
// macro has to stand at global scope, which is why it comes before the unnamed namespace.
Q_DECLARE_METATYPE(FramingPolicy)
Q_DECLARE_METATYPE(FlowControlPolicy)

namespace {

// The mode is taken as an int so that a row can hold a number outside the enumerators, such as 7.
// The two trailing defaults equal those of FramingPolicy, so a short call changes no timing.
FramingPolicy framing(int mode, QByteArray delimiter, int fixedLength, int maxBytes,
                      int idleGap = 4, int hold = 200)
{
    FramingPolicy p;
    p.mode = BridgeFramingMode(mode);
    p.delimiter = delimiter;
    p.fixedLength = fixedLength;
    p.maxBytes = maxBytes;
    p.idleGapMs = idleGap;
    p.maxHoldMs = hold;
    return p;
}

// Sets the six numeric members; overflowPolicy and floodGuardEnabled keep their defaults in the
// rows built here. The three trailing defaults equal the record's own, so a row naming only limit
// and watermarks expects the rest back unchanged.
FlowControlPolicy flow(qint64 limit, qint64 high, qint64 low, qint64 sink = 65536,
                       qint64 rate = 8388608, int window = 3000)
{
    FlowControlPolicy p;
    p.queueLimitBytes = limit;
    p.highWatermark = high;
    p.lowWatermark = low;
    p.sinkPendingLimitBytes = sink;
    p.floodRateBytesPerSec = rate;
    p.floodWindowMs = window;
    return p;
}

// Policies that each differ from the default in one member, one for every member that
// tied() names; each must compare unequal to the default and equal to its own copy.
template <typename Policy> bool eachChangeCounts(const QList<Policy> &changed)
{
    // Ties the list to tied(): a member added there without a new entry here makes the sizes
    // differ and the test fails, instead of leaving the new member unchecked.
    if (changed.size() != qsizetype(std::tuple_size_v<decltype(Policy().tied())>))
        return false;
    for (const Policy &p : changed) {
        // Asks both operators, since a wrong != would go unnoticed if only == were used. The
        // comparison with a copy guards against an equality that is simply false for everything.
        if (p == Policy() || !(p != Policy()) || !(p == Policy(p)))
            return false;
    }
    return true;
}

} // namespace

class TestBridgeTypes : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        // Expected values are written as numbers and enums are compared as ints, so renumbering an
        // enumerator fails here just like changing a default.
        const BridgeConfig c;
        QVERIFY(c.name.isEmpty());
        QCOMPARE(c.portA, 0);
        QCOMPARE(c.portB, 1);
        QVERIFY(!c.useBuiltinListener);
        QCOMPARE(c.listenPort, quint16(2217));
        QVERIFY(!c.listenAllInterfaces);
        QCOMPARE(int(c.direction), 2);
        QVERIFY(c.enabled);
        QVERIFY(c.autoOpenPeer);
        QVERIFY(c.showForwardedInDisplay);
        QCOMPARE(c.displayMuteBytesPerSec, 262144);
        QCOMPARE(int(c.fanoutMode), 1);
        QCOMPARE(int(c.udpTargetMode), 0);
        QCOMPARE(c.arbiterResponseTimeoutMs, 1000);
        QCOMPARE(c.arbiterMaxQueuedRequests, 64);
        QCOMPARE(int(c.protocol), 0);
        QCOMPARE(c.modbusTransactionTimeoutMs, 2000);
        QVERIFY(c.allowedPeers.isEmpty());
        QVERIFY(!c.logEnabled);
        QVERIFY(c.logFilePath.isEmpty());
        QVERIFY(c.logHex);
        QCOMPARE(c.logRotateBytes, 16777216);

        const FramingPolicy f;
        QCOMPARE(int(f.mode), 0);
        QCOMPARE(f.idleGapMs, 4);
        QCOMPARE(f.delimiter, QByteArray("\n"));
        QCOMPARE(f.fixedLength, 256);
        QCOMPARE(f.maxBytes, 4096);
        QCOMPARE(f.maxHoldMs, 200);
        QVERIFY(c.framing == f);

        const FlowControlPolicy q;
        QCOMPARE(q.queueLimitBytes, 262144);
        // The default watermarks are three quarters and one quarter of the limit: 262144 × 3 / 4 =
        // 196608 and 262144 / 4 = 65536.
        QCOMPARE(q.highWatermark, 196608);
        QCOMPARE(q.lowWatermark, 65536);
        QCOMPARE(q.sinkPendingLimitBytes, 65536);
        QCOMPARE(int(q.overflowPolicy), 2);
        QVERIFY(q.floodGuardEnabled);
        QCOMPARE(q.floodRateBytesPerSec, 8388608);
        QCOMPARE(q.floodWindowMs, 3000);
        QVERIFY(c.flow == q);

        const BridgeStats s;
        // Counters must start at zero without an explicit reset; a member lacking an initialiser
        // would hold an arbitrary value here.
        for (const qint64 v : {s.forwardedBytes, s.forwardedFrames, s.droppedBytes, s.droppedFrames,
                               s.truncatedFrames, s.writeFailures, s.queuedBytes, s.queuePeakBytes,
                               s.throttleEngagedMs})
            QCOMPARE(v, 0);
        QVERIFY(s.lastError.isEmpty());
        QCOMPARE(bridgeStateText(BridgeState::Suspended), QStringLiteral("Suspended"));
    }

    // Each member takes part in the comparison: changing any one of them makes two policies
    // unequal. (The build checks that tied() names as many members as each record has.)
    void comparisonSeesEveryMember()
    {
        QList<FramingPolicy> framings(6);
        // Each value has to differ from the default of its member. An entry set to the default
        // would equal Policy() and make eachChangeCounts() fail.
        framings[0].mode = BridgeFramingMode::Delimiter;
        framings[1].idleGapMs = 5;
        framings[2].delimiter = QByteArray("\r\n");
        framings[3].fixedLength = 8;
        framings[4].maxBytes = 8;
        framings[5].maxHoldMs = 1;
        QVERIFY(eachChangeCounts(framings));

        QList<FlowControlPolicy> flows(8);
        flows[0].queueLimitBytes = 1;
        flows[1].highWatermark = 1;
        flows[2].lowWatermark = 1;
        flows[3].sinkPendingLimitBytes = 1;
        flows[4].overflowPolicy = BridgeOverflowPolicy::DropOldest;
        flows[5].floodGuardEnabled = false;
        flows[6].floodRateBytesPerSec = 1;
        flows[7].floodWindowMs = 1;
        QVERIFY(eachChangeCounts(flows));
    }

    void framingSanitized_data()
    {
        QTest::addColumn<FramingPolicy>("in");
        QTest::addColumn<FramingPolicy>("out");
        QTest::newRow("default") << FramingPolicy() << FramingPolicy();
        // With no delimiter bytes there is nothing to cut at, so mode 2 falls back to mode 0 while
        // the lengths stay.
        QTest::newRow("empty delimiter") << framing(2, {}, 256, 4096) << framing(0, {}, 256, 4096);
        // maxBytes must leave room for the whole delimiter: 1 becomes 2 for the two bytes of
        // "\r\n".
        QTest::newRow("raised to delimiter")
            << framing(2, "\r\n", 256, 1) << framing(2, "\r\n", 256, 2);
        QTest::newRow("raised to fixed length")
            << framing(3, "\n", 5000, 4096) << framing(3, "\n", 5000, 5000);
        // The length is capped at 1048576 and maxBytes is then raised from 4096 to that capped
        // length, not to the 2000000 asked for.
        QTest::newRow("huge fixed length")
            << framing(3, "\n", 2000000, 4096) << framing(3, "\n", 1048576, 1048576);
        QTest::newRow("times") << framing(1, "\n", 256, 4096, 0, 100000)
                               << framing(1, "\n", 256, 4096, 1, 60000);
        QTest::newRow("low values")
            << framing(0, "\n", -3, 0, -1, 0) << framing(0, "\n", 1, 1, 1, 1);
        // sanitized() does not judge the mode number; unknown numbers are mapped by
        // framingModeFromInt(), which conversions() covers.
        QTest::newRow("mode out of range kept")
            << framing(7, "\n", 256, 4096) << framing(7, "\n", 256, 4096);
        // The delimiter wins over the size cap: maxBytes goes to 2000000, beyond the 1048576 that
        // a fixed length is held to.
        const QByteArray longDelimiter(2000000, 'x');
        QTest::newRow("delimiter beyond the limit")
            << framing(2, longDelimiter, 256, 4096) << framing(2, longDelimiter, 256, 2000000);
    }

    void framingSanitized()
    {
        QFETCH(FramingPolicy, in);
        QFETCH(FramingPolicy, out);
        const FramingPolicy got = in.sanitized();
        QCOMPARE(int(got.mode), int(out.mode));
        QCOMPARE(got.idleGapMs, out.idleGapMs);
        QCOMPARE(got.fixedLength, out.fixedLength);
        QCOMPARE(got.maxBytes, out.maxBytes);
        QCOMPARE(got.maxHoldMs, out.maxHoldMs);
        // The whole-record check also covers the delimiter, which has no comparison of its own
        // above.
        QVERIFY(got == out);
    }

    void flowSanitized_data()
    {
        QTest::addColumn<FlowControlPolicy>("in");
        QTest::addColumn<FlowControlPolicy>("out");
        QTest::newRow("default") << FlowControlPolicy() << FlowControlPolicy();
        // The high mark is held to the limit and the low mark strictly below the high one: 500 and
        // 500 under a limit of 100 become 100 and 99.
        QTest::newRow("watermarks above the limit") << flow(100, 500, 500) << flow(100, 100, 99);
        // The low mark is measured against the corrected high mark: 0 is raised to 1, which leaves
        // only 0 for the low one.
        QTest::newRow("high 0") << flow(1000, 0, 50) << flow(1000, 1, 0);
        QTest::newRow("limit 0") << flow(0, 5, 5) << flow(1, 1, 0);
        QTest::newRow("huge limit") << flow(1LL << 40, 10, 20) << flow(1073741824, 10, 9);
        QTest::newRow("negative low") << flow(100, 50, -5) << flow(100, 50, 0);
        QTest::newRow("rates and windows")
            << flow(100, 50, 10, 0, 10, 50) << flow(100, 50, 10, 1, 1024, 100);
        QTest::newRow("long window") << flow(100, 50, 10, 1LL << 40, 5000, 10000000)
                                     << flow(100, 50, 10, 268435456, 5000, 600000);
    }

    void flowSanitized()
    {
        QFETCH(FlowControlPolicy, in);
        QFETCH(FlowControlPolicy, out);
        const FlowControlPolicy got = in.sanitized();
        QCOMPARE(got.queueLimitBytes, out.queueLimitBytes);
        QCOMPARE(got.highWatermark, out.highWatermark);
        QCOMPARE(got.lowWatermark, out.lowWatermark);
        QCOMPARE(got.sinkPendingLimitBytes, out.sinkPendingLimitBytes);
        QCOMPARE(got.floodRateBytesPerSec, out.floodRateBytesPerSec);
        QCOMPARE(got.floodWindowMs, out.floodWindowMs);
        QVERIFY(got == out);
    }

    void conversions_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("framing");
        QTest::addColumn<int>("overflow");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("fanout");
        QTest::addColumn<int>("udp");
        // A number without an enumerator gives the same values as a default BridgeConfig:
        // direction 2, framing 0, overflow 2, protocol 0, fan-out 1, UDP target 0.
        QTest::newRow("-1") << -1 << 2 << 0 << 2 << 0 << 1 << 0;
        QTest::newRow("0") << 0 << 0 << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("1") << 1 << 1 << 1 << 1 << 1 << 1 << 1;
        QTest::newRow("2") << 2 << 2 << 2 << 2 << 2 << 2 << 2;
        // 3 is the last valid number for framing, overflow and protocol; the other three enums end
        // at 2 and fall back.
        QTest::newRow("3") << 3 << 2 << 3 << 3 << 3 << 1 << 0;
        QTest::newRow("4") << 4 << 2 << 0 << 2 << 0 << 1 << 0;
        QTest::newRow("5") << 5 << 2 << 0 << 2 << 0 << 1 << 0;
        QTest::newRow("7") << 7 << 2 << 0 << 2 << 0 << 1 << 0;
    }

    void conversions()
    {
        QFETCH(int, value);
        QFETCH(int, direction);
        QCOMPARE(int(bridgeDirectionFromInt(value)), direction);
        QFETCH(int, framing);
        QFETCH(int, overflow);
        QFETCH(int, protocol);
        QFETCH(int, fanout);
        QFETCH(int, udp);
        QCOMPARE(int(framingModeFromInt(value)), framing);
        QCOMPARE(int(overflowPolicyFromInt(value)), overflow);
        QCOMPARE(int(protocolModeFromInt(value)), protocol);
        QCOMPARE(int(fanoutModeFromInt(value)), fanout);
        QCOMPARE(int(udpTargetModeFromInt(value)), udp);
    }
};

PELORIN_TEST_MAIN(TestBridgeTypes)
#include "tst_bridge_types.moc"
