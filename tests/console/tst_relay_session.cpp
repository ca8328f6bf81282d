#include "console/relay_session.h"

#include "../bridge/rfc2217_test_util.h"
#include "relay_fakes.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using relaytest::FakePort;
using relaytest::FakeTransport;
using rfc2217test::hex;

namespace {

QByteArray randomBytes(int size, bool withIac)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes) {
        c = char(QRandomGenerator::global()->bounded(256));
        if (!withIac && quint8(c) == 0xFF)
            c = 0x7F;
    }
    return bytes;
}

// Undoubles a Telnet payload; false when a lone 0xFF stands anywhere (a cut escape).
bool undouble(const QByteArray &wire, QByteArray *out)
{
    out->clear();
    for (qsizetype i = 0; i < wire.size(); ++i) {
        if (quint8(wire.at(i)) == 0xFF) {
            if (i + 1 >= wire.size() || quint8(wire.at(i + 1)) != 0xFF)
                return false;
            ++i;
        }
        out->append(wire.at(i));
    }
    return true;
}

// The client's request that sets the modem-state mask (the server reports nothing before).
const char kMaskF0[] = "FF FA 2C 0B F0 FF F0";

} // namespace

// The relay session as the owner drives it: bytes both ways with 0xFF doubled on the
// relay side, RFC 2217 requests applied before the data that follows them and confirmed
// from what the port took, the modem poll, queueing while unpaired, and suspension.
class TestRelaySession : public QObject
{
    Q_OBJECT

private slots:
    void payloadBothWays_data()
    {
        QTest::addColumn<bool>("fromPort");
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("port FF") << true << hex("FF") << hex("FF FF");
        QTest::newRow("port run") << true << hex("00 FF FF 41 FF")
                                  << hex("00 FF FF FF FF 41 FF FF");
        QTest::newRow("relay FF FF") << false << hex("FF FF") << hex("FF");
        QTest::newRow("relay run") << false << hex("41 FF FF FF FF 42") << hex("41 FF FF 42");
        QTest::newRow("relay plain") << false << QByteArray("hello") << QByteArray("hello");
    }
    void payloadBothWays()
    {
        QFETCH(bool, fromPort);
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        FakePort port;
        FakeTransport transport;
        RelaySession session(&port, &transport);
        session.start(1000);
        if (fromPort) {
            session.fromPort(in, 1000);
            QCOMPARE(transport.all(), out);
            QVERIFY(port.written.isEmpty());
        } else {
            session.fromCloud(in, 1000);
            QCOMPARE(port.written, out);
            QVERIFY(transport.messages.isEmpty());
        }
    }

    // The relay end hands over pieces that are each one message and never cut a doubled
    // 0xFF; a piece not taken stops the write and the flow keeps the rest.
    void cloudEndpointPieces_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("accept"); // messages the transport takes; -1 all
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<qint64>("taken");
        const QByteArray plain = randomBytes(20000, false);
        QTest::newRow("20000 plain")
            << plain << -1 << QList<int>{8192, 8192, 3616} << qint64(20000);
        QTest::newRow("5000 FF") << QByteArray(5000, char(0xFF)) << -1 << QList<int>{8192, 1808}
                                 << qint64(5000);
        QByteArray edge(8191, 'a');
        edge += char(0xFF);
        edge += 'b';
        QTest::newRow("FF at the cut") << edge << -1 << QList<int>{8191, 3} << qint64(8193);
        QByteArray exact(8190, 'a');
        exact += char(0xFF);
        QTest::newRow("FF ends a full message") << exact << -1 << QList<int>{8192} << qint64(8191);
        QTest::newRow("one message taken") << plain << 1 << QList<int>{8192} << qint64(8192);
        QTest::newRow("FF, one message taken")
            << QByteArray(5000, char(0xFF)) << 1 << QList<int>{8192} << qint64(4096);
        QTest::newRow("none taken") << plain << 0 << QList<int>{} << qint64(0);
        QTest::newRow("empty") << QByteArray() << -1 << QList<int>{} << qint64(0);
    }
    void cloudEndpointPieces()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, accept);
        QFETCH(QList<int>, sizes);
        QFETCH(qint64, taken);
        FakeTransport transport;
        transport.acceptMessages = accept;
        RelaySession::CloudEndpoint end(&transport);
        QCOMPARE(end.writeBytes(bytes, QString()), taken);
        QList<int> sent;
        for (const QByteArray &m : transport.messages) {
            sent.append(int(m.size()));
            QByteArray plain;
            QVERIFY2(undouble(m, &plain), "a message ends inside a doubled 0xFF");
        }
        QCOMPARE(sent, sizes);
        QByteArray carried;
        QVERIFY(undouble(transport.all(), &carried));
        QCOMPARE(carried, bytes.left(taken));
        RelaySession::CloudEndpoint none(nullptr);
        QCOMPARE(none.writeBytes(bytes, QString()), qint64(0));
        QVERIFY(!none.isOpen());
    }

    // A transport that takes one message per turn still gets every byte, in order: the
    // port-to-cloud flow keeps what a write did not take.
    void shortWritesLoseNothing()
    {
        FakePort port;
        FakeTransport transport;
        RelaySession session(&port, &transport);
        session.start(0);
        const QByteArray bytes = randomBytes(60000, true);
        qint64 now = 0;
        transport.acceptMessages = 1;
        session.fromPort(bytes, now);
        for (int turn = 0; turn < 100 && !session.portToCloud().isIdle(); ++turn) {
            transport.acceptMessages = 1;
            now += 20;
            session.tick(now);
        }
        QVERIFY(session.portToCloud().isIdle());
        QByteArray carried;
        QVERIFY(undouble(transport.all(), &carried));
        QCOMPARE(carried, bytes);
        QCOMPARE(session.portToCloud().stats().droppedBytes, qint64(0));
    }

    // The relay cannot be slowed: a guest's burst waits for a port that takes nothing for
    // a while, and none of it is dropped.
    void slowPortKeepsTheBurst()
    {
        FakePort port;
        port.open = false;
        FakeTransport transport;
        RelaySession session(&port, &transport);
        session.start(0);
        const QByteArray burst = randomBytes(4 * 1024 * 1024, false);
        for (int at = 0; at < burst.size(); at += 8192)
            session.fromCloud(burst.mid(at, 8192), 0);
        QCOMPARE(session.cloudToPort().stats().droppedBytes, qint64(0));
        port.open = true;
        session.tick(20);
        QCOMPARE(port.written.size(), burst.size());
        QVERIFY(port.written == burst);
    }

    // A guest's burst that has all arrived reaches a port at the port's own pace: the port
    // sends `bytesPerSec` of what it holds unsent, and the session is ticked when it asks
    // (time is the test's). Before, the port was refilled with at most 64 KiB per 20 ms
    // tick, so a port faster than about 3 MiB/s idled between ticks.
    void burstAtThePortsPace_data()
    {
        QTest::addColumn<int>("bytesPerSec");
        QTest::addColumn<int>("burstBytes");
        QTest::newRow("115200 baud") << 11520 << 65536;
        QTest::newRow("3 Mbaud adapter") << 300000 << (1 << 20);
        QTest::newRow("pty, 8 MiB/s") << 8 * 1024 * 1024 << 4 * 1024 * 1024;
    }

    void burstAtThePortsPace()
    {
        QFETCH(int, bytesPerSec);
        QFETCH(int, burstBytes);
        FakePort port;
        port.buffers = true;
        FakeTransport transport;
        RelaySession session(&port, &transport);
        session.start(0);
        const QByteArray burst = randomBytes(burstBytes, false);
        for (int at = 0; at < burst.size(); at += 8192)
            session.fromCloud(burst.mid(at, 8192), 0);
        qint64 now = 0;
        while (port.written.size() < burst.size() && now < 600000) {
            const int wait = std::max(session.nextTimeoutMs(now), 1);
            port.pending = std::max<qint64>(0, port.pending - qint64(bytesPerSec) * wait / 1000);
            now += wait;
            session.tick(now);
        }
        QVERIFY(port.written == burst);
        QCOMPARE(session.cloudToPort().stats().droppedBytes, qint64(0));
        // Sent out once what it holds is gone too; one tick of slack.
        const qint64 doneMs = now + port.pending * 1000 / bytesPerSec;
        const qint64 paceMs = qint64(burstBytes) * 1000 / bytesPerSec;
        QVERIFY2(doneMs <= paceMs * 11 / 10 + 20,
                 qPrintable(QString("%1 ms at the port's pace, %2 ms").arg(paceMs).arg(doneMs)));
    }

    // Requests are applied (lines first, then settings) and confirmed from what the port
    // reports afterwards, before the data of the same chunk reaches the port.
    void requestsBeforeData_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<QStringList>("log");
        const QString baud19200 = "config:{\"baud_rate\":19200}";
        QTest::newRow("baud then data")
            << (hex("FF FA 2C 01 00 00 4B 00 FF F0") + "hi")
            << QStringList{baud19200, "relay:FF FA 2C 65 00 00 4B 00 FF F0", "port:68 69"};
        QTest::newRow("refused baud confirmed as it stands")
            << (hex("FF FA 2C 01 00 01 C2 00 FF F0") + "hi")
            << QStringList{"config:{\"baud_rate\":115200}", "relay:FF FA 2C 65 00 00 25 80 FF F0",
                           "port:68 69"};
        QTest::newRow("DTR off, RTS on, data")
            << (hex("FF FA 2C 05 09 FF F0 FF FA 2C 05 0B FF F0") + "x")
            << QStringList{"line:dtr:0", "line:rts:1",
                           "relay:FF FA 2C 69 09 FF F0 FF FA 2C 69 0B FF F0", "port:78"};
        QTest::newRow("data, baud, data")
            << ("a" + hex("FF FA 2C 01 00 00 4B 00 FF F0") + "b")
            << QStringList{baud19200, "relay:FF FA 2C 65 00 00 4B 00 FF F0", "port:61 62"};
        QTest::newRow("data size 7")
            << hex("FF FA 2C 02 07 FF F0")
            << QStringList{"config:{\"data_bits\":7}", "relay:FF FA 2C 66 07 FF F0"};
    }
    void requestsBeforeData()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(QStringList, log);
        QStringList calls;
        FakePort port(&calls);
        port.current.dtrOn = true;
        port.current.rtsOn = false;
        port.refusedBaudRates = {115200};
        FakeTransport transport;
        transport.log = &calls;
        RelaySession session(&port, &transport);
        session.start(0);
        session.fromCloud(chunk, 0);
        QCOMPARE(calls, log);
    }

    void nothingWithoutPortOrBytes()
    {
        QStringList calls;
        FakeTransport transport;
        transport.log = &calls;
        RelaySession lonely(nullptr, &transport);
        lonely.start(0);
        lonely.fromCloud(hex("FF FA 2C 01 00 00 4B 00 FF F0") + "hi", 0);
        QCOMPARE(calls, QStringList{});
        QCOMPARE(lonely.nextTimeoutMs(0), -1); // no port: no modem poll due forever

        FakePort port(&calls);
        RelaySession session(&port, &transport);
        session.start(0);
        session.fromCloud(QByteArray(), 0);
        session.fromPort(QByteArray(), 0);
        QCOMPARE(calls, QStringList{});
    }

    // Before start, and while the relay is not open, the modem reporter neither polls nor
    // sets a deadline; once both hold it polls every 250 ms and reports changes only.
    void modemPoll()
    {
        FakePort port;
        port.modem = 0x30;
        FakeTransport transport;
        RelaySession session(&port, &transport);
        QCOMPARE(session.nextTimeoutMs(0), -1);
        session.pollModemState(0);
        QVERIFY(transport.messages.isEmpty());

        session.start(0);
        QCOMPARE(session.nextTimeoutMs(0), 0);
        // The client asks for modem reports (no answer of its own); the poll that follows
        // the chunk reports at once.
        session.fromCloud(hex(kMaskF0), 0);
        QCOMPARE(transport.messages, QList<QByteArray>{hex("FF FA 2C 6B 30 FF F0")});
        QCOMPARE(session.nextTimeoutMs(0), 250);
        QCOMPARE(session.nextTimeoutMs(100), 150);
        port.modem = 0xB0;
        session.tick(200); // not due yet
        QCOMPARE(transport.messages.size(), 1);
        session.tick(250);
        QCOMPARE(transport.messages.last(), hex("FF FA 2C 6B B0 FF F0"));
        session.tick(500); // unchanged: nothing
        QCOMPARE(transport.messages.size(), 2);
        QCOMPARE(session.nextTimeoutMs(500), 250);

        transport.open = false;
        QCOMPARE(session.nextTimeoutMs(750), -1);
        port.modem = 0x10;
        session.tick(750);
        QCOMPARE(transport.messages.size(), 2);
    }

    // While the relay is not paired, port bytes wait in the flow (the port throttled
    // once the queue is high) and go out once it opens.
    void unpairedQueues()
    {
        QStringList calls;
        FakePort port(&calls);
        FakeTransport transport;
        transport.open = false;
        RelaySession session(&port, &transport);
        session.start(0);
        const QByteArray bytes = randomBytes(200000, false);
        session.fromPort(bytes, 0);
        QVERIFY(transport.messages.isEmpty());
        QCOMPARE(session.portToCloud().queue().queuedBytes(), qint64(bytes.size()));
        QVERIFY(port.throttled);
        QCOMPARE(session.nextTimeoutMs(0), 20); // the flow's retry, no modem deadline
        transport.open = true;
        session.tick(20);
        QCOMPARE(transport.all(), bytes);
        QVERIFY(!port.throttled);
    }

    // A tripped flood guard suspends the direction for the rest of the relay: a second
    // start leaves it, only finish and start clear it. A second start keeps the
    // negotiation (the modem state already reported is not sent again).
    void suspensionIsFinal()
    {
        FakePort port;
        FakeTransport transport;
        transport.open = false; // nothing drains: the queue grows
        RelaySession session(&port, &transport);
        session.start(0);
        session.fromPort(QByteArray(1024, 'a'), 0);
        session.fromPort(QByteArray(26 * 1024 * 1024, 'b'), 3000);
        QVERIFY(session.isSuspended());
        QCOMPARE(session.suspendReason(), QString("Flood guard tripped (possible cable loop)"));
        session.start(3000);
        QVERIFY(session.isSuspended());
        transport.open = true;
        session.tick(3020);
        session.fromPort("more", 3020);
        QVERIFY(transport.messages.isEmpty());
        session.finish(3100);
        QVERIFY(!session.isStarted());
        transport.messages.clear(); // what the ended queue still delivered
        session.start(3100);
        QVERIFY(!session.isSuspended());
        session.fromPort("again", 3100);
        QCOMPARE(transport.all(), QByteArray("again"));
    }

    void secondStartKeepsNegotiation()
    {
        FakePort port;
        port.modem = 0x30;
        FakeTransport transport;
        RelaySession session(&port, &transport);
        session.start(0);
        session.fromCloud(hex(kMaskF0), 0);
        QCOMPARE(transport.messages.size(), 1); // the first report
        session.start(100);
        QCOMPARE(session.nextTimeoutMs(100), 150); // the poll keeps its time
        session.finish(120);
        session.start(120);
        QCOMPARE(session.nextTimeoutMs(120), 0); // reset: due at once
        session.tick(120);
        QCOMPARE(transport.messages.size(), 1); // and the mask is gone
        session.fromCloud(hex(kMaskF0), 300);
        QCOMPARE(transport.messages.last(), hex("FF FA 2C 6B 30 FF F0"));
    }
};

QTEST_GUILESS_MAIN(TestRelaySession)
#include "tst_relay_session.moc"
