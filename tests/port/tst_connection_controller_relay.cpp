#include "../console/relay_guest_fixture.h"

#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "console/relay_connector.h"
#include "console/relay_socket.h"
#include "port/connection_controller.h"
#include "port/port_settings.h"
#include "support/test_support.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using relaytest::kHostCid;

namespace {

// A relay link that takes what the test allows: each call takes up to the next figure of
// `takes` (all when none is left) and records what it was offered.
class PartialRelay : public RelaySocket
{
public:
    using RelaySocket::RelaySocket;
    qint64 sendBinary(const QByteArray &bytes) override
    {
        offered << bytes;
        const qint64 limit = takes.isEmpty() ? bytes.size() : takes.takeFirst();
        return std::min<qint64>(limit, bytes.size());
    }
    bool isOpen() const override { return true; }
    qint64 pendingBytes() const override { return pending; }

    QList<qint64> takes;
    QList<QByteArray> offered;
    qint64 pending = 0;
};

QByteArray encoded(const QByteArray &payload)
{
    QByteArray out = payload;
    return out.replace("\xff", QByteArray("\xff\xff", 2));
}

} // namespace

// The controller's live-relay link (mode 8) between two real ends of the stand-in's relay
// gateway: the controller dials as the guest with the ticket its connector got, and the
// host's end is a relay socket of its own, dialled with the host's ticket.
class TestConnectionControllerRelay : public QObject
{
    Q_OBJECT

    relaytest::Rig m_rig;

    struct Tickets
    {
        QString guest;
        QString host;
        QString relayId;
    };

    Tickets openRelay()
    {
        RelayConnector connector;
        QSignalSpy ready(&connector, &RelayConnector::ready);
        connector.open(kHostCid, "COM3", {});
        if (!ready.wait(10000))
            return {};
        Tickets t;
        t.guest = ready.first().value(0).toString();
        t.relayId = ready.first().value(1).toString();
        t.host = m_rig.hostTicketFor(t.relayId);
        return t;
    }

    struct Linked
    {
        ConnectionController controller;
        RelaySocket host;
        QByteArray atHost;
    };

    // A paired relay: the guest's controller and the host's socket.
    bool link(Linked &l)
    {
        const Tickets t = openRelay();
        if (t.guest.isEmpty() || t.host.isEmpty())
            return false;
        connect(&l.host, &RelaySocket::binaryReceived, this,
                [&l](const QByteArray &bytes) { l.atHost += bytes; });
        l.controller.connectCloudRelay(m_rig.cloud->standin.baseAddress(), t.guest);
        if (!l.controller.cloudRelay || l.controller.isOpen(LiveRelayMode))
            return false;
        l.host.open(m_rig.cloud->standin.baseAddress(), t.host);
        return QTest::qWaitFor(
            [&] { return l.controller.isOpen(LiveRelayMode) && l.host.isPaired(); }, 10000);
    }

private slots:
    void initTestCase() { QVERIFY(m_rig.start()); }

    void cleanup()
    {
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        m_rig.closeRelays();
        m_rig.reportHostPorts();
    }

    void withoutALinkNothingGoes()
    {
        ConnectionController controller;
        QVERIFY(!controller.isOpen(LiveRelayMode));
        QVERIFY(!controller.sendCloudRelay("x"));
        QVERIFY(!controller.sendRemoteSerialControl(LiveRelayMode, "x"));
        QVERIFY(!controller.cloudRelayPaired());
        QCOMPARE(controller.pendingWriteBytes(LiveRelayMode), 0);
        QVERIFY(controller.readAvailable(LiveRelayMode).isEmpty());
        QSignalSpy ended(&controller, &ConnectionController::cloudRelayEnded);
        controller.closeAll(LiveRelayMode, "relay");
        QCOMPARE(ended.size(), 0);
    }

    // Both ways, whole, with the pairing seen as a peer arriving; a second connect while
    // the link exists changes nothing.
    void bytesBothWays()
    {
        Linked l;
        QSignalSpy arrived(&l.controller, &ConnectionController::peerArrived);
        QSignalSpy readable(&l.controller, &ConnectionController::readyRead);
        QVERIFY(link(l));
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived.first().value(0).toString(), QString());
        QVERIFY(l.controller.cloudRelayWasPaired);
        RelaySocket *first = l.controller.cloudRelay;
        l.controller.connectCloudRelay(m_rig.cloud->standin.baseAddress(), "another");
        QCOMPARE(l.controller.cloudRelay, first);

        QVERIFY(!l.controller.sendCloudRelay(QByteArray()));
        qint64 tx = 0;
        connect(&l.controller, &ConnectionController::txWritten, this,
                [&](qint64 bytes) { tx += bytes; });
        QByteArray out(20000, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(out.data()), out.size() / 4);
        QVERIFY(l.controller.sendCloudRelay(out));
        QVERIFY(l.controller.sendRemoteSerialControl(LiveRelayMode, "\xff\xfb\x2c"));
        QVERIFY(QTest::qWaitFor([&] { return l.atHost.size() >= out.size() + 3; }, 10000));
        QCOMPARE(l.atHost, out + "\xff\xfb\x2c");
        // What left is counted once the link wrote it, framing and protocol bytes not.
        QVERIFY(QTest::qWaitFor([&] { return l.controller.pendingWriteBytes(LiveRelayMode) == 0; },
                                10000));
        QCOMPARE(tx, qint64(out.size()));

        const QByteArray back(70000, '\xa5');
        QCOMPARE(l.host.sendBinary(back), back.size());
        QByteArray read;
        QVERIFY(QTest::qWaitFor(
            [&] {
                read += l.controller.readAvailable(LiveRelayMode);
                return read.size() >= back.size();
            },
            10000));
        QCOMPARE(read, back);
        QVERIFY(readable.size() >= 1);
        QVERIFY(l.controller.readAvailable(LiveRelayMode).isEmpty()); // the inbox was emptied
    }

    // A relay is never throttled: the flag stays clear and the inbox is still handed over.
    void throttlingLeavesTheRelayAlone()
    {
        Linked l;
        QVERIFY(link(l));
        l.controller.setReadThrottled(LiveRelayMode, true);
        QCOMPARE(l.host.sendBinary("abc"), 3);
        QByteArray read;
        QVERIFY(QTest::qWaitFor(
            [&] {
                read += l.controller.readAvailable(LiveRelayMode);
                return read.size() >= 3;
            },
            10000));
        QCOMPARE(read, QByteArray("abc"));
        l.controller.setReadThrottled(LiveRelayMode, false);
    }

    void noticeBecomesAStatusMessage()
    {
        Linked l;
        QVERIFY(link(l));
        QSignalSpy status(&l.controller, &ConnectionController::statusMessage);
        const QString relayId =
            m_rig.cloud->standin.service().relays().at(0).toObject().value("relay_id").toString();
        QVERIFY(m_rig.cloud->standin.sendRateLimited(relayId, 4096) >= 1);
        QVERIFY(status.wait(10000));
        QCOMPARE(status.first().value(0).toString(),
                 QString("The relay is rate limited to 4096 bytes per second."));
        QCOMPARE(status.first().value(1).toInt(), 8000);
        QVERIFY(l.controller.isOpen(LiveRelayMode));
    }

    // The far end leaving ends the link once, detached at once and deleted later; closing
    // from this side says nothing.
    void endings_data()
    {
        QTest::addColumn<bool>("hostLeaves");
        QTest::newRow("host leaves") << true;
        QTest::newRow("closed here") << false;
    }

    void endings()
    {
        QFETCH(bool, hostLeaves);
        Linked l;
        QVERIFY(link(l));
        QSignalSpy ended(&l.controller, &ConnectionController::cloudRelayEnded);
        QPointer<RelaySocket> relay = l.controller.cloudRelay;
        if (hostLeaves) {
            l.host.close();
            QVERIFY(ended.wait(10000));
            QCOMPARE(ended.first().value(0).toString(), QString("The remote end disconnected."));
        } else {
            l.controller.closeAll(LiveRelayMode, "relay");
            QVERIFY(QTest::qWaitFor([&] { return !l.host.isPaired(); }, 10000));
        }
        QVERIFY(!l.controller.cloudRelay);
        QVERIFY(!l.controller.isOpen(LiveRelayMode));
        QVERIFY(!l.controller.sendCloudRelay("late"));
        QVERIFY(QTest::qWaitFor([&] { return relay.isNull(); }, 5000));
        QTest::qWait(200);
        QCOMPARE(ended.size(), hostLeaves ? 1 : 0);
        // The pairing is remembered for whoever releases the reservation.
        QVERIFY(l.controller.cloudRelayWasPaired);
    }

    // The bytes go to the relay in messages of at most 8192 bytes, never between the two
    // bytes of a doubled 0xFF; a piece not taken whole ends the write there, nothing after
    // it is handed over, and the write is true only when every byte went.
    void partialWrites_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // as the pane hands them over, 0xFF doubled
        QTest::addColumn<QList<qint64>>("takes");
        QTest::addColumn<QList<int>>("offered"); // the sizes handed to the relay
        QTest::addColumn<bool>("sent");
        const QByteArray random = [] {
            QByteArray b(20000, Qt::Uninitialized);
            QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(b.data()), b.size() / 4);
            return b.replace('\xff', '\x00');
        }();
        QTest::newRow("all taken")
            << random << QList<qint64>{} << QList<int>{8192, 8192, 3616} << true;
        QTest::newRow("second piece short")
            << random << QList<qint64>{8192, 100} << QList<int>{8192, 8192} << false;
        QTest::newRow("nothing taken") << random << QList<qint64>{0} << QList<int>{8192} << false;
        QTest::newRow("last piece short")
            << random << QList<qint64>{8192, 8192, 3615} << QList<int>{8192, 8192, 3616} << false;
        // 8191 plain bytes, then a doubled 0xFF that would straddle the first cut.
        QTest::newRow("doubled 0xFF at the cut")
            << random.left(8191) + encoded("\xff") + random.left(100) << QList<qint64>{}
            << QList<int>{8191, 102} << true;
        QTest::newRow("doubled 0xFF at the cut, the first piece short")
            << random.left(8191) + encoded("\xff") + random.left(100) << QList<qint64>{8190}
            << QList<int>{8191} << false;
        // One plain byte, then 10000 0xFF doubled: every cut falls between two pairs.
        QTest::newRow("0xFF run after one byte")
            << "a" + encoded(QByteArray(10000, '\xff')) << QList<qint64>{}
            << QList<int>{8191, 8192, 3618} << true;
        // A command's lone IAC next to data: only a doubled 0xFF counts as a pair.
        QTest::newRow("lone IAC") << random.left(8191) + QByteArray::fromHex("fff0")
                                  << QList<qint64>{} << QList<int>{8192, 1} << true;
    }

    void partialWrites()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<qint64>, takes);
        QFETCH(QList<int>, offered);
        QFETCH(bool, sent);
        ConnectionController controller;
        auto *relay = new PartialRelay(&controller);
        relay->takes = takes;
        controller.cloudRelay = relay;
        QCOMPARE(controller.sendCloudRelay(bytes), sent);
        QList<int> sizes;
        QByteArray handed;
        for (const QByteArray &piece : relay->offered) {
            sizes << int(piece.size());
            handed += piece;
            // No cut between the two bytes of a doubled 0xFF: the 0xFF run before the
            // cut is even when another 0xFF follows it.
            const qsizetype cut = handed.size();
            int run = 0;
            for (qsizetype i = cut - 1; i >= 0 && bytes.at(i) == '\xff'; --i)
                ++run;
            QVERIFY2(cut == bytes.size() || bytes.at(cut) != '\xff' || run % 2 == 0,
                     qPrintable(QString("cut inside a doubled 0xFF at %1").arg(cut)));
        }
        QCOMPARE(sizes, offered);
        // What was offered is the start of the write, in order.
        QVERIFY(bytes.startsWith(handed));
    }

    // The link's queue has the limit of every connection: a write that would take what
    // waits past 16 MiB is refused whole with the reason, and nothing of it is handed over.
    void relayQueueIsCapped()
    {
        ConnectionController controller;
        auto *relay = new PartialRelay(&controller);
        relay->pending = 16 * 1024 * 1024 - 100;
        controller.cloudRelay = relay;
        QString refusal;
        QVERIFY(controller.sendCloudRelay(QByteArray(100, 'a'), &refusal));
        QVERIFY(refusal.isEmpty());
        QVERIFY(!controller.sendCloudRelay(QByteArray(101, 'a'), &refusal));
        QVERIFY(refusal.startsWith("The send queue is full:"));
        QCOMPARE(relay->offered.size(), 1);
        QVERIFY(!controller.sendRemoteSerialControl(LiveRelayMode, QByteArray(101, 'c')));
        QCOMPARE(relay->offered.size(), 1);
    }

    // Before pairing the link is not open and takes nothing; a refused ticket ends it.
    void unpairedLink()
    {
        const Tickets t = openRelay();
        QVERIFY(!t.guest.isEmpty());
        ConnectionController controller;
        QSignalSpy ended(&controller, &ConnectionController::cloudRelayEnded);
        controller.connectCloudRelay(m_rig.cloud->standin.baseAddress(), t.guest);
        QVERIFY(controller.cloudRelay);
        QTest::qWait(300);
        QVERIFY(!controller.isOpen(LiveRelayMode));
        QVERIFY(!controller.cloudRelayWasPaired);
        QVERIFY(!controller.sendCloudRelay("early"));

        ConnectionController refused;
        QSignalSpy refusedEnded(&refused, &ConnectionController::cloudRelayEnded);
        refused.connectCloudRelay(m_rig.cloud->standin.baseAddress(), t.guest); // used already
        QVERIFY(refusedEnded.wait(10000));
        QVERIFY(!refused.cloudRelay);
        controller.closeAll(LiveRelayMode, "relay");
        QCOMPARE(ended.size(), 0);
    }
};

PELORIN_TEST_MAIN(TestConnectionControllerRelay)
#include "tst_connection_controller_relay.moc"
