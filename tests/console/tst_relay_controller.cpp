#include "console/relay_controller.h"

#include "../bridge/rfc2217_test_util.h"
#include "relay_fakes.h"
#include "relay_gateway.h"

#include <QSignalSpy>
#include <QTest>

using relaytest::FakePort;
using relaytest::Gateway;
using rfc2217test::hex;

// The relay controller between a scripted gateway and a fake pane: data both ways, the
// pairing report, every way it ends (once), a pane destroyed mid-relay, a controller
// without a pane, and its tick.
class TestRelayController : public QObject
{
    Q_OBJECT

    struct Rig
    {
        Gateway gateway;
        std::unique_ptr<FakePort> port = std::make_unique<FakePort>();
        std::unique_ptr<RelayController> controller;
        std::unique_ptr<QSignalSpy> engaged;
        std::unique_ptr<QSignalSpy> ended;

        bool start(bool withPort = true, bool ready = true)
        {
            if (!gateway.listen())
                return false;
            controller = std::make_unique<RelayController>(withPort ? port.get() : nullptr);
            engaged = std::make_unique<QSignalSpy>(controller.get(), &RelayController::engaged);
            ended = std::make_unique<QSignalSpy>(controller.get(), &RelayController::ended);
            controller->start(gateway.base(), "T1");
            if (!gateway.waitClient())
                return false;
            if (!ready)
                return true;
            gateway.say({{"type", "ready"}, {"relay_id", "r-7"}, {"port_key", "ser-0"}});
            return engaged->wait(5000);
        }
        QStringList endings() const
        {
            QStringList list;
            for (const QVariantList &args : *ended)
                list.append(args.at(0).toString());
            return list;
        }
    };

private slots:
    void initTestCase() { qRegisterMetaType<RelaySocket::Stop>(); }

    void carriesBothWays()
    {
        Rig rig;
        QVERIFY(rig.start());
        QCOMPARE(rig.engaged->first().at(0).toString(), QString("r-7"));
        QCOMPARE(rig.gateway.urls.first().path(), QString("/ws/relay/v1"));
        rig.port->receive(hex("41 FF 42"));
        QVERIFY(rig.gateway.waitReceived(4));
        QCOMPARE(rig.gateway.received, hex("41 FF FF 42"));
        rig.gateway.clients.last()->sendBinaryMessage(hex("FF FF 43"));
        QVERIFY(QTest::qWaitFor([&] { return rig.port->written.size() >= 2; }, 5000));
        QCOMPARE(rig.port->written, hex("FF 43"));
        QCOMPARE(rig.ended->count(), 0);
    }

    // However it ends, `ended` comes once: the owner's reason for a stop, the socket's
    // detail for the gateway's end, and nothing from the disconnect or a second stop.
    void endsOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("stop") << "stop"
                              << "Disconnected by the owner.";
        QTest::newRow("stop before ready") << "stop unpaired"
                                           << "Disconnected by the owner.";
        QTest::newRow("peer gone") << "peer_gone"
                                   << "The remote end disconnected.";
        QTest::newRow("gateway close") << "close"
                                       << "maintenance";
        QTest::newRow("pane destroyed") << "pane"
                                        << "the shared port was closed";
    }
    void endsOnce()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        Rig rig;
        QVERIFY(rig.start(true, how != "stop unpaired"));
        if (how.startsWith("stop")) {
            rig.controller->stop("Disconnected by the owner.");
            QCOMPARE(rig.endings(), QStringList{reason}); // ended before stop returns
        } else if (how == "peer_gone") {
            rig.gateway.say({{"type", "peer_gone"}});
            QVERIFY(rig.ended->wait(5000));
            rig.gateway.clients.last()->close(); // as the gateway does after its message
        } else if (how == "close") {
            rig.gateway.clients.last()->close(QWebSocketProtocol::CloseCode(4000), "maintenance");
        } else {
            rig.port.reset();
        }
        QVERIFY(QTest::qWaitFor([&] { return rig.ended->count() > 0; }, 5000));
        QCOMPARE(rig.endings(), QStringList{reason});
        QVERIFY(rig.controller->hasEnded());
        QVERIFY(rig.gateway.lastClosed());
        rig.controller->stop("again");
        QTest::qWait(100);
        QCOMPARE(rig.endings(), QStringList{reason});
        QCOMPARE(rig.controller->tickIntervalMs(), -1);
        QVERIFY(!rig.controller->session().isStarted());
    }

    // After the end the pane's traffic no longer reaches the relay, and relay data that
    // still arrives is written nowhere.
    void endedRelayIsDetached()
    {
        Rig rig;
        QVERIFY(rig.start());
        rig.port->receive("before");
        QVERIFY(rig.gateway.waitReceived(6));
        QWebSocket *gatewayEnd = rig.gateway.clients.last();
        rig.gateway.say({{"type", "peer_gone"}});
        QVERIFY(rig.ended->wait(5000));
        rig.port->receive("after");
        gatewayEnd->sendBinaryMessage("late");
        QTest::qWait(200);
        QCOMPARE(rig.gateway.received, QByteArray("before"));
        QVERIFY(rig.port->written.isEmpty());
    }

    // Without a pane the relay still opens and answers the negotiation from empty
    // settings, applies nothing and writes nowhere.
    void withoutPane()
    {
        Rig rig;
        QVERIFY(rig.start(false));
        rig.gateway.clients.last()->sendBinaryMessage(hex("FF FA 2C 01 00 00 4B 00 FF F0") +
                                                      "data");
        QVERIFY(rig.gateway.waitReceived(10));
        QCOMPARE(rig.gateway.received, hex("FF FA 2C 65 00 00 00 00 FF F0"));
        rig.controller->stop("done");
        QCOMPARE(rig.endings(), QStringList{"done"});
    }

    // The tick waits for the first data; from then on the modem poll keeps it at most
    // 250 ms away while the relay is open, and modem changes reach the guest.
    void tickFollowsData()
    {
        Rig rig;
        rig.port->modem = 0x30;
        QVERIFY(rig.start());
        QCOMPARE(rig.controller->tickIntervalMs(), -1);
        QTest::qWait(300);
        QCOMPARE(rig.controller->tickIntervalMs(), -1);
        rig.gateway.clients.last()->sendBinaryMessage(hex("FF FA 2C 0B F0 FF F0"));
        QVERIFY(rig.gateway.waitReceived(7));
        QCOMPARE(rig.gateway.received, hex("FF FA 2C 6B 30 FF F0"));
        for (int i = 0; i < 5; ++i) {
            const int interval = rig.controller->tickIntervalMs();
            QVERIFY2(interval >= 0 && interval <= 250, qPrintable(QString::number(interval)));
            QTest::qWait(120);
        }
        rig.port->modem = 0x90;
        QVERIFY(rig.gateway.waitReceived(14));
        QCOMPARE(rig.gateway.received.mid(7), hex("FF FA 2C 6B 90 FF F0"));
    }
};

QTEST_GUILESS_MAIN(TestRelayController)
#include "tst_relay_controller.moc"
