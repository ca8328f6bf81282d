#include "bridge/bridge_link.h"

#include "fake_bridge_end.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTimer>

namespace {

BridgeConfig config(int direction = 2, int framingMode = 0)
{
    BridgeConfig c;
    c.name = QStringLiteral("Bench");
    c.direction = BridgeDirection(direction);
    c.framing.mode = BridgeFramingMode(framingMode);
    return c;
}

// A link on a clock the test moves by hand.
struct Rig
{
    explicit Rig(const BridgeConfig &c = config(), bool withB = true)
        : a(QStringLiteral("1: COM3")), b(QStringLiteral("TCP :2217 (built-in)")),
          link(c, &a, withB ? &b : nullptr)
    {
        link.setClock([this] { return now; });
    }
    QTimer *pump() const { return link.findChild<QTimer *>(QStringLiteral("pumpTimer")); }
    QTimer *sampler() const { return link.findChild<QTimer *>(QStringLiteral("sampleTimer")); }

    qint64 now = 0;
    FakeBridgeEnd a;
    FakeBridgeEnd b;
    BridgeLink link;
};

} // namespace

class TestBridgeLink : public QObject
{
    Q_OBJECT

private slots:
    void forwardsBothWaysInsideTheTap()
    {
        Rig r;
        r.link.start();
        QVERIFY(r.link.isStarted());
        QVERIFY(r.sampler()->isActive());
        QCOMPARE(r.sampler()->interval(), 1000);
        r.a.receive("ping", QStringLiteral("ignored-peer"));
        r.b.receive("pong", QStringLiteral("127.0.0.1:5000"));
        // The receiving end gets the bytes for all its recipients: the peer stays empty.
        QCOMPARE(r.b.writes, QStringList{"ping|shown|"});
        QCOMPARE(r.a.writes, QStringList{"pong|shown|"});
        QCOMPARE(r.link.statsAToB().forwardedBytes, 4);
        QCOMPARE(r.link.statsBToA().forwardedFrames, 1);
        // Mode 0 with sinks that keep up: nothing waits, no timer runs.
        QVERIFY(!r.pump()->isActive());
        // Its timers: the pump, the sampler and the capture flush (idle without a capture).
        QCOMPARE(r.link.findChildren<QTimer *>().size(), 3);
        QVERIFY(!r.link.findChild<QTimer *>(QStringLiteral("flushTimer"))->isActive());
    }

    void directions_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("atB");
        QTest::addColumn<QString>("atA");
        QTest::newRow("A to B") << 0 << "a"
                                << "";
        QTest::newRow("B to A") << 1 << ""
                                << "b";
        QTest::newRow("both") << 2 << "a"
                              << "b";
    }

    // Only running directions are tapped; a second start adds no second tap.
    void directions()
    {
        QFETCH(int, direction);
        QFETCH(QString, atB);
        QFETCH(QString, atA);
        Rig r(config(direction));
        r.link.start();
        r.link.start();
        r.link.setConfig(config(direction)); // started: starts again
        r.a.receive("a");
        r.b.receive("b");
        QCOMPARE(QString::fromLatin1(r.b.received), atB);
        QCOMPARE(QString::fromLatin1(r.a.received), atA);
    }

    // Switching a started link from one way to both ways taps the new direction once.
    void directionSwitchedOnAddsItsTap()
    {
        Rig r(config(0));
        r.link.start();
        r.b.receive("lost");
        r.link.setConfig(config(2));
        r.link.setConfig(config(2));
        r.b.receive("b");
        r.a.receive("a");
        QCOMPARE(r.a.received, QByteArray("b"));
        QCOMPARE(r.b.received, QByteArray("a"));
        // And back: the tap left on end B does no harm.
        r.link.setConfig(config(0));
        r.b.receive("x");
        QCOMPARE(r.a.received, QByteArray("b"));
    }

    // One single-shot timer armed for the nearest deadline of the running directions.
    void timerForTheNearestDeadline()
    {
        BridgeConfig c = config(2, 1); // idle gap 4 ms, hold 200 ms
        Rig r(c);
        r.link.start();
        QTimer *pump = r.pump();
        QVERIFY(pump->isSingleShot());
        r.a.receive("abc");
        QVERIFY(pump->isActive());
        QCOMPARE(pump->interval(), 4);
        QVERIFY(r.b.received.isEmpty());
        r.now = 2;
        r.b.receive("z");
        QCOMPARE(pump->interval(), 2); // A to B is due in 2, B to A in 4
        r.now = 4;
        r.link.onTimeout();
        QCOMPARE(r.b.received, QByteArray("abc"));
        QVERIFY(r.a.received.isEmpty());
        QCOMPARE(pump->interval(), 2);
        r.now = 6;
        r.link.onTimeout();
        QCOMPARE(r.a.received, QByteArray("z"));
        QVERIFY(!pump->isActive());

        // A closed sink: frames wait, and the link retries within 20 ms.
        r.b.open = false;
        r.now = 10;
        r.a.receive("q");
        r.now = 14;
        r.link.onTimeout();
        QCOMPARE(pump->interval(), 20);
        QCOMPARE(r.a.throttleCalls, QList<bool>{true});
        r.b.open = true;
        r.now = 34;
        r.link.onTimeout();
        QCOMPARE(r.b.received, QByteArray("abcq"));
        QVERIFY(!pump->isActive());
        QCOMPARE(r.a.throttleCalls, (QList<bool>{true, false}));
        QCOMPARE(r.link.statsAToB().throttleEngagedMs, 20);
    }

    // With one direction only the other flow's deadlines never arm the timer.
    void oneWayIgnoresTheOtherEnd()
    {
        Rig r(config(0, 1));
        r.link.start();
        r.b.receive("ignored");
        QVERIFY(!r.pump()->isActive());
        r.a.receive("x");
        QVERIFY(r.pump()->isActive());
        QCOMPARE(r.pump()->interval(), 4);
    }

    void states_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("aOpen");
        QTest::addColumn<bool>("bOpen");
        QTest::addColumn<bool>("withB");
        QTest::addColumn<bool>("bRecipients");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("detail");

        QTest::newRow("off") << false << true << true << true << true << 0 << "Disabled";
        QTest::newRow("running") << true << true << true << true << true << 2 << "Running";
        QTest::newRow("running without a client")
            << true << true << true << true << false << 2 << "Running, no client connected";
        QTest::newRow("end A closed")
            << true << false << true << true << true << 3 << "Degraded: 1: COM3 is closed";
        QTest::newRow("end B closed") << true << true << false << true << true << 3
                                      << "Degraded: TCP :2217 (built-in) is closed";
        QTest::newRow("both closed")
            << true << false << false << true << true << 1 << "Waiting for both ends to open";
        QTest::newRow("end B missing")
            << true << true << true << false << true << 1 << "Waiting for both ends to open";
    }

    // The state comes from the configuration, the flows and the ends, not from start().
    void states()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, aOpen);
        QFETCH(bool, bOpen);
        QFETCH(bool, withB);
        QFETCH(bool, bRecipients);
        QFETCH(int, state);
        QFETCH(QString, detail);

        BridgeConfig c = config();
        c.enabled = enabled;
        Rig r(c, withB);
        QCOMPARE(r.link.state(), BridgeState::Off); // nothing derived yet
        r.a.open = aOpen;
        r.b.open = bOpen;
        r.b.recipients = bRecipients;
        QSignalSpy changed(&r.link, &BridgeLink::stateChanged);
        r.link.stop(); // never started: only refreshes
        QVERIFY(!r.link.isStarted());
        QCOMPARE(int(r.link.state()), state);
        QCOMPARE(r.link.stateDetail(), detail);
        QCOMPARE(changed.size(), state == 0 ? 0 : 1);
        r.link.stop();
        QCOMPARE(changed.size(), state == 0 ? 0 : 1); // emitted on a change only
    }

    void suspendedAndResumed()
    {
        BridgeConfig c = config();
        c.flow.floodRateBytesPerSec = 1024;
        c.flow.floodWindowMs = 100;
        Rig r(c);
        r.link.start();
        r.b.open = false;
        r.a.receive(QByteArray(1000, 'x'));
        r.now = 100;
        r.a.receive(QByteArray(1000, 'y'));
        r.link.onSampleTick();
        QCOMPARE(r.link.state(), BridgeState::Suspended);
        QVERIFY(r.link.isSuspended());
        QCOMPARE(r.link.suspendReason(),
                 QStringLiteral("Flood guard tripped (possible cable loop)"));
        QCOMPARE(r.link.stateDetail(),
                 QStringLiteral("Suspended: Flood guard tripped (possible cable loop)"));
        QVERIFY(!r.pump()->isActive()); // a suspended flow has no deadline

        // A suspended flow of a direction that no longer runs does not suspend the link.
        BridgeConfig oneWay = c;
        oneWay.direction = BridgeDirection::BToA;
        r.link.setConfig(oneWay); // resets the A-to-B flow anyway
        QVERIFY(!r.link.isSuspended());
        r.link.setConfig(c);

        r.a.receive(QByteArray(1000, 'x'));
        r.now = 200;
        r.a.receive(QByteArray(1000, 'y'));
        QVERIFY(r.link.isSuspended());
        r.b.open = true;
        r.now = 250;
        QSignalSpy changed(&r.link, &BridgeLink::stateChanged);
        r.link.resume();
        QCOMPARE(r.link.state(), BridgeState::Running);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(r.b.received.size(), 2000);
        QVERIFY(r.link.suspendReason().isEmpty());
    }

    // A direction change resets only the flow the new direction leaves unused.
    void directionChangeResetsOnlyTheUnusedFlow()
    {
        Rig r(config(2, 2)); // delimiter framing: bytes wait in the framers
        r.link.start();
        r.a.receive("to b");
        r.b.receive("to a");
        r.link.setConfig(config(0, 2));
        QVERIFY(r.link.flowBToA().isIdle());
        QVERIFY(!r.link.flowAToB().isIdle());
        r.a.receive("\n");
        QCOMPARE(r.b.received, QByteArray("to b\n"));
        r.link.setConfig(config(1, 2));
        QVERIFY(r.link.flowAToB().isIdle());
    }

    void startAndStop()
    {
        Rig r(config(2, 2));
        BridgeConfig disabled = config(2, 2);
        disabled.enabled = false;
        r.link.setConfig(disabled);
        r.link.start(); // disabled: no change at all
        QVERIFY(!r.link.isStarted());
        QVERIFY(!r.sampler()->isActive());
        r.a.receive("x\n");
        QVERIFY(r.b.received.isEmpty());

        r.link.setConfig(config(2, 2)); // not started: stays stopped
        QVERIFY(!r.link.isStarted());
        r.a.available = false;
        r.link.start();
        QVERIFY(!r.link.isStarted());
        r.a.available = true;
        r.link.start();
        QVERIFY(r.link.isStarted());

        // stop() finishes both flows: what can go goes, the rest counts as dropped, and
        // counters and samples stay.
        r.a.receive("held");
        r.a.open = false;
        r.b.receive("stuck\nwaiting");
        r.link.onSampleTick();
        r.link.stop();
        QVERIFY(!r.link.isStarted());
        QVERIFY(!r.pump()->isActive());
        QVERIFY(!r.sampler()->isActive());
        QCOMPARE(r.b.received, QByteArray("held"));
        QCOMPARE(r.link.statsAToB().forwardedBytes, 4);
        QCOMPARE(r.link.statsBToA().droppedBytes, 13);
        QCOMPARE(r.link.statsBToA().droppedFrames, 1);
        QCOMPARE(r.link.samples().size(), 1);
        r.a.receive("after stop\n");
        QCOMPARE(r.b.received, QByteArray("held"));

        // setConfig disabling a started link stops it and turns it off.
        r.a.open = true;
        r.link.start();
        QVERIFY(r.link.isStarted());
        r.link.setConfig(disabled);
        QVERIFY(!r.link.isStarted());
        QCOMPARE(r.link.state(), BridgeState::Off);
    }

    // Every second one sample; the last 120 are kept.
    void samples()
    {
        Rig r;
        r.link.start();
        for (int tick = 1; tick <= 130; ++tick) {
            r.a.receive(QByteArray(tick, 'a'));
            r.b.receive(QByteArray(2 * tick, 'b'));
            r.b.recipients = tick % 2 == 0; // odd ticks drop A to B
            r.a.receive(QByteArray(3, 'c'));
            r.b.recipients = true;
            r.link.onSampleTick();
        }
        QCOMPARE(r.link.samples().size(), 120);
        const BridgeLink::Sample &oldest = r.link.samples().first();
        QCOMPARE(oldest.aToB, 11);
        QCOMPARE(oldest.bToA, 22);
        QCOMPARE(oldest.dropped, 3);
        const BridgeLink::Sample &newest = r.link.samples().last();
        QCOMPARE(newest.aToB, 130 + 3);
        QCOMPARE(newest.bToA, 260);
        QCOMPARE(newest.dropped, 0);
        QCOMPARE(r.link.lastSecondAToB(), 133);
        QCOMPARE(r.link.lastSecondBToA(), 260);
    }

    // Muted once above the limit; shown again, silently, only below half of it.
    void displayMute()
    {
        Rig r;
        QSignalSpy messages(&r.link, &BridgeLink::message);
        r.link.start();
        const QList<QPair<int, bool>> seconds{{300000, true}, {300000, true},  {200000, true},
                                              {131072, true}, {131071, false}, {262144, false},
                                              {262145, true}};
        for (const auto &[bytes, muted] : seconds) {
            r.b.writes.clear();
            // In pieces, as a transport hands them over (one piece above the queue limit
            // would overflow it).
            for (int sent = 0; sent < bytes; sent += 10000)
                r.a.receive(QByteArray(qMin(10000, bytes - sent), 'm'));
            r.link.onSampleTick();
            QCOMPARE(r.link.displayMuted(), muted);
            QCOMPARE(r.a.showInDisplay, !muted);
            QCOMPARE(r.b.showInDisplay, !muted);
            if (muted)
                QCOMPARE(r.link.stateDetail(), QStringLiteral("Running (display paused)"));
        }
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0).at(0).toString(),
                 QStringLiteral("Bench: high throughput, forwarded traffic is no longer shown "
                                "(logging continues)"));
        // What the ends were given while muted is not shown in their views.
        r.a.receive("x");
        QCOMPARE(r.b.writes.last(), QStringLiteral("x|hidden|"));

        // The busier direction counts, whichever it is; a limit of 0 never mutes.
        BridgeConfig noMute = config();
        noMute.displayMuteBytesPerSec = 0;
        Rig quiet(noMute);
        quiet.link.start();
        for (int piece = 0; piece < 50; ++piece)
            quiet.b.receive(QByteArray(10000, 'q'));
        quiet.link.onSampleTick();
        QCOMPARE(quiet.link.lastSecondBToA(), 500000);
        QVERIFY(!quiet.link.displayMuted());
        BridgeConfig low = config();
        low.displayMuteBytesPerSec = 100;
        Rig busyB(low);
        busyB.link.start();
        busyB.b.receive(QByteArray(101, 'q'));
        busyB.link.onSampleTick();
        QVERIFY(busyB.link.displayMuted());
        // The ends follow the configuration's display choice as well.
        BridgeConfig hidden = config();
        hidden.showForwardedInDisplay = false;
        hidden.udpTargetMode = UdpTargetMode::AllPeers;
        quiet.link.setConfig(hidden);
        QVERIFY(!quiet.a.showInDisplay);
        QCOMPARE(quiet.b.udpTargetMode, UdpTargetMode::AllPeers);
    }

    void peers()
    {
        Rig r;
        r.b.multiplePeers = true;
        r.b.peers = {QStringLiteral("127.0.0.1:1"), QStringLiteral("127.0.0.1:2")};
        QSignalSpy messages(&r.link, &BridgeLink::message);
        QSignalSpy changed(&r.link, &BridgeLink::peersChanged);

        emit r.b.peerArrived(QStringLiteral("127.0.0.1:9")); // not started: ignored
        QVERIFY(r.link.peers().isEmpty());
        r.link.start();
        QCOMPARE(r.link.peers(), r.b.peers);
        QCOMPARE(changed.size(), 1);
        QVERIFY(messages.isEmpty());

        emit r.b.peerArrived(QStringLiteral("127.0.0.1:3"));
        emit r.b.peerArrived(QStringLiteral("127.0.0.1:3"));
        emit r.b.peerArrived(QString());
        emit r.a.peerArrived(QStringLiteral("127.0.0.1:4")); // end A has one peer
        r.link.onPeerArrived(QStringLiteral("127.0.0.1:5")); // not from an end
        QCOMPARE(r.link.peers(), (QStringList{"127.0.0.1:1", "127.0.0.1:2", "127.0.0.1:3"}));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(),
                 QStringLiteral("Bench: remote client 127.0.0.1:3 connected"));
        QCOMPARE(changed.size(), 2);

        emit r.b.peerLost(QStringLiteral("127.0.0.1:8")); // never added: silent
        QCOMPARE(messages.size(), 1);
        emit r.b.peerLost(QStringLiteral("127.0.0.1:1"));
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(1).at(0).toString(),
                 QStringLiteral("Bench: remote client 127.0.0.1:1 disconnected"));
        QCOMPARE(r.link.peers(), (QStringList{"127.0.0.1:2", "127.0.0.1:3"}));
        QCOMPARE(changed.size(), 3);

        r.link.stop();
        QVERIFY(r.link.peers().isEmpty());
        QCOMPARE(changed.size(), 4);
        // The end's other connections stay across stop(): a loss is still heard.
        r.link.start();
        QCOMPARE(changed.size(), 5);
        emit r.b.peerLost(QStringLiteral("127.0.0.1:2"));
        QCOMPARE(r.link.peers(), QStringList{"127.0.0.1:1"});
    }

    void sourceThrottleUnavailable_data()
    {
        QTest::addColumn<int>("overflow");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("aThrottles");
        QTest::addColumn<bool>("bThrottles");
        QTest::addColumn<bool>("unavailable");
        QTest::newRow("both can pause") << 2 << 2 << true << true << false;
        QTest::newRow("A cannot pause") << 2 << 2 << false << true << true;
        QTest::newRow("A cannot pause, B to A only") << 2 << 1 << false << true << false;
        QTest::newRow("B cannot pause, B to A only") << 2 << 1 << true << false << true;
        QTest::newRow("another policy") << 1 << 2 << false << false << false;
    }

    void sourceThrottleUnavailable()
    {
        QFETCH(int, overflow);
        QFETCH(int, direction);
        QFETCH(bool, aThrottles);
        QFETCH(bool, bThrottles);
        QFETCH(bool, unavailable);
        BridgeConfig c = config(direction);
        c.flow.overflowPolicy = BridgeOverflowPolicy(overflow);
        Rig r(c);
        r.a.throttles = aThrottles;
        r.b.throttles = bThrottles;
        QCOMPARE(r.link.sourceThrottleUnavailable(), unavailable);
    }

    // An end destroyed under a living link reads as missing; nothing dangles.
    void endDestroyedUnderTheLink()
    {
        auto a = std::make_unique<FakeBridgeEnd>(QStringLiteral("a"));
        FakeBridgeEnd b(QStringLiteral("b"));
        BridgeLink link(config(), a.get(), &b);
        link.start();
        a.reset();
        QCOMPARE(link.endpointA(), nullptr);
        b.receive("to nobody");
        link.onTimeout();
        link.stop();
        QCOMPARE(link.state(), BridgeState::Idle);
    }

    // The link's own clock starts with it and only moves forward.
    void ownClock()
    {
        FakeBridgeEnd a(QStringLiteral("a"));
        FakeBridgeEnd b(QStringLiteral("b"));
        BridgeLink link(config(), &a, &b);
        const qint64 first = link.nowMs();
        QVERIFY(first >= 0 && first < 1000);
        QTest::qWait(20);
        QVERIFY(link.nowMs() >= first + 15);
        link.setClock([] { return qint64(777); });
        QCOMPARE(link.nowMs(), 777);
        link.setClock({});
        QVERIFY(link.nowMs() < 1000);
    }
};

PELORIN_TEST_MAIN(TestBridgeLink)
#include "tst_bridge_link.moc"
