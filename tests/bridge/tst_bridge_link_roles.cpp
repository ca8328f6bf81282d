#include "bridge/bridge_link.h"

#include "fake_bridge_end.h"
#include "rfc2217_test_util.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTimer>

#include <memory>

using rfc2217test::hex;

namespace {

// A link between two fake ends on a clock the test moves by hand. The ends are set up
// first (the link reads what they are when it applies its configuration).
struct Rig
{
    Rig() : a(QStringLiteral("1: /dev/ttyS0")), b(QStringLiteral("TCP :2217 (built-in)")) {}

    // End B a listener with these clients.
    void listener(const QStringList &clients = {})
    {
        b.multiplePeers = true;
        b.peers = clients;
    }
    void make(BridgeConfig c)
    {
        if (c.name.isEmpty())
            c.name = QStringLiteral("Rig");
        link = std::make_unique<BridgeLink>(c, &a, &b);
        link->setClock([this] { return now; });
        messages = std::make_unique<QSignalSpy>(link.get(), &BridgeLink::message);
    }
    void start(const BridgeConfig &c)
    {
        make(c);
        link->start();
    }
    // Moves the clock and runs the timer step, as the pump timer would.
    void at(qint64 t)
    {
        now = t;
        link->onTimeout();
    }
    QTimer *pump() const { return link->findChild<QTimer *>(QStringLiteral("pumpTimer")); }
    QStringList said() const
    {
        QStringList out;
        for (const QList<QVariant> &m : *messages)
            out << m.at(0).toString();
        return out;
    }

    qint64 now = 0;
    FakeBridgeEnd a;
    FakeBridgeEnd b;
    std::unique_ptr<BridgeLink> link;
    std::unique_ptr<QSignalSpy> messages;
};

BridgeConfig config(ProtocolMode protocol, FanoutMode fanout = FanoutMode::OneClientAtATime,
                    int framingMode = 0)
{
    BridgeConfig c;
    c.name = QStringLiteral("Rig");
    c.protocol = protocol;
    c.fanoutMode = fanout;
    c.framing.mode = BridgeFramingMode(framingMode);
    c.framing.idleGapMs = 4;
    c.flow.floodGuardEnabled = false;
    return c;
}

QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// A Modbus TCP "read one holding register at `address`" of unit 0x11 under `tid`.
QByteArray mbapRead(quint16 tid, quint16 address)
{
    QByteArray r = hex("00 00 00 00 00 06 11 03");
    r[0] = char(tid >> 8);
    r[1] = char(tid & 0xFF);
    r.append(char(address >> 8));
    r.append(char(address & 0xFF));
    r.append(hex("00 01"));
    return r;
}

QStringList captureLines(const QString &path)
{
    QStringList out;
    for (const QString &line :
         QString::fromUtf8(testsupport::TempFolder::readFile(path)).split(QLatin1Char('\n'))) {
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            out << line.mid(14); // without the time
    }
    return out;
}

} // namespace

class TestBridgeLinkRoles : public QObject
{
    Q_OBJECT

private:
    testsupport::TempFolder m_folder;

private slots:
    void ends_data()
    {
        QTest::addColumn<QString>("kindA");
        QTest::addColumn<QString>("kindB");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("fanout");
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("arbitrated");
        QTest::addColumn<bool>("noTcpEnd");
        QTest::addColumn<bool>("singlePeer");
        QTest::newRow("transparent has no network end") << "serial"
                                                        << "listener" << 0 << 1 << "-"
                                                        << "-"
                                                        << "-" << false << false;
        QTest::newRow("server: the listener") << "serial"
                                              << "listener" << 1 << 1 << "B"
                                              << "A"
                                              << "-" << false << false;
        QTest::newRow("server: listener and TCP client pane, the listener")
            << "tcpclient"
            << "listener" << 1 << 1 << "B"
            << "A"
            << "-" << false << false;
        QTest::newRow("client: listener and TCP client pane, the pane")
            << "tcpclient"
            << "listener" << 3 << 1 << "A"
            << "B"
            << "-" << false << false;
        QTest::newRow("client without a TCP client end") << "serial"
                                                         << "listener" << 3 << 1 << "-"
                                                         << "-"
                                                         << "-" << true << false;
        QTest::newRow("gateway: TCP server pane and listener, end A") << "tcpserver"
                                                                      << "listener" << 2 << 1 << "A"
                                                                      << "B"
                                                                      << "-" << false << false;
        QTest::newRow("gateway: serial pane and listener, the listener")
            << "serial"
            << "listener" << 2 << 1 << "B"
            << "A"
            << "-" << false << false;
        QTest::newRow("gateway between two serial panes") << "serial"
                                                          << "serial" << 2 << 1 << "-"
                                                          << "-"
                                                          << "-" << true << false;
        QTest::newRow("take turns on the listener") << "serial"
                                                    << "listener" << 0 << 2 << "-"
                                                    << "-"
                                                    << "B" << false << false;
        QTest::newRow("take turns between single-peer ends") << "serial"
                                                             << "tcpclient" << 0 << 2 << "-"
                                                             << "-"
                                                             << "-" << false << true;
    }

    void ends()
    {
        QFETCH(QString, kindA);
        QFETCH(QString, kindB);
        QFETCH(int, protocol);
        QFETCH(int, fanout);
        QFETCH(QString, network);
        QFETCH(QString, device);
        QFETCH(QString, arbitrated);
        QFETCH(bool, noTcpEnd);
        QFETCH(bool, singlePeer);
        Rig r;
        const auto setUp = [](FakeBridgeEnd &end, const QString &kind) {
            end.multiplePeers =
                kind == QLatin1String("listener") || kind == QLatin1String("tcpserver");
            end.tcpClient = kind == QLatin1String("tcpclient");
        };
        setUp(r.a, kindA);
        setUp(r.b, kindB);
        r.make(config(ProtocolMode(protocol), FanoutMode(fanout)));
        const auto name = [&r](BridgeEndpoint *end) {
            return end == &r.a ? QStringLiteral("A") : end == &r.b ? QStringLiteral("B") : "-";
        };
        QCOMPARE(name(r.link->protocolNetworkEndpoint()), network);
        QCOMPARE(name(r.link->protocolDeviceEndpoint()), device);
        QCOMPARE(name(r.link->arbitratedEndpoint()), arbitrated);
        QCOMPARE(r.link->protocolIdleBecauseNoTcpEnd(), noTcpEnd);
        QCOMPARE(r.link->arbiterIdleBecauseSinglePeer(), singlePeer);
        // Only the network end of a Telnet protocol has its payload escaped.
        const bool telnet = protocol == 1 || protocol == 3;
        QCOMPARE(r.a.rfc2217Payload, telnet && network == QLatin1String("A"));
        QCOMPARE(r.b.rfc2217Payload, telnet && network == QLatin1String("B"));
        QCOMPARE(r.link->rfc2217Role(), protocol == 3);
    }

    // Server role, a serial end A and a listener B: each arriving client is greeted;
    // payload loses its Telnet layer on the way to the port and gets its 0xFF doubled on
    // the way back; negotiation answers and confirmations go to their client alone.
    void serverPayloadAndGreeting()
    {
        Rig r;
        r.listener();
        r.start(config(ProtocolMode::Rfc2217Server));
        r.b.peers = {QStringLiteral("X"), QStringLiteral("Y")};
        r.b.arrive(QStringLiteral("X"));
        r.b.arrive(QStringLiteral("Y"));
        QCOMPARE(r.b.wireTo(QStringLiteral("X")), Rfc2217Codec::serverGreeting());
        QCOMPARE(r.b.wireTo(QStringLiteral("Y")), Rfc2217Codec::serverGreeting());
        r.b.clearWire();

        // WILL 44 from X draws DO 44 to X only; the payload reaches the port unescaped.
        r.b.receive(hex("FF FB 2C 41 FF FF 42"), QStringLiteral("X"));
        QCOMPARE(r.a.received, hex("41 FF 42"));
        QCOMPARE(r.b.wireTo(QStringLiteral("X")), hex("FF FD 2C"));
        QVERIFY(r.b.wireTo(QStringLiteral("Y")).isEmpty());
        QCOMPARE(r.link->rfc2217NegotiatedPeers(), 1);
        // A set request of Y is confirmed to Y only.
        r.b.receive(hex("FF FA 2C 01 00 00 25 80 FF F0"), QStringLiteral("Y"));
        QCOMPARE(r.b.wireTo(QStringLiteral("Y")), hex("FF FA 2C 65 00 00 25 80 FF F0"));
        QCOMPARE(r.b.wireTo(QStringLiteral("X")), hex("FF FD 2C"));
        // What the port sends goes to every client, 0xFF doubled, shown as data.
        r.b.clearWire();
        r.a.receive(hex("FF 01"));
        QCOMPARE(r.b.wire.size(), 1);
        QCOMPARE(r.b.wire.at(0).bytes, hex("FF FF 01"));
        QCOMPARE(r.b.wire.at(0).peer, QString());
        QVERIFY(r.b.wire.at(0).display);
        // A client whose arrival was never seen still gets a codec and its answer.
        r.b.receive(hex("FF FA 2C 00 FF F0"), QStringLiteral("Z"));
        QCOMPARE(r.b.wireTo(QStringLiteral("Z")),
                 hex("FF FA 2C 64") + QByteArray("Pelorin bridge") + hex("FF F0"));
        // Transparent bridges escape nothing.
        Rig t;
        t.listener({QStringLiteral("X")});
        t.start(config(ProtocolMode::Transparent));
        t.a.receive(hex("FF 01"));
        QCOMPARE(t.b.received, hex("FF 01"));
        t.b.arrive(QStringLiteral("X"));
        QCOMPARE(t.b.wireTo(QStringLiteral("X")), QByteArray());
    }

    void serverApplies_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("lineChanges");
        QTest::newRow("baud rate") << hex("FF FA 2C 01 00 00 25 80 FF F0") << QStringList()
                                   << hex("FF FA 2C 65 00 00 25 80 FF F0")
                                   << "Rig: the remote client set 9600 baud" << QStringList();
        // What the device end refused is confirmed as it stands and not announced as set.
        QTest::newRow("a refused baud rate is confirmed as the old one")
            << hex("FF FA 2C 01 00 00 25 80 FF F0") << QStringList{"baud_rate"}
            << hex("FF FA 2C 65 00 00 4B 00 FF F0") << "" << QStringList();
        QTest::newRow("refused 7 data bits and even parity")
            << hex("FF FA 2C 02 07 FF F0 FF FA 2C 03 03 FF F0")
            << QStringList{"data_bits", "parity"}
            << hex("FF FA 2C 66 08 FF F0 FF FA 2C 67 01 FF F0") << "" << QStringList();
        QTest::newRow("a refused parity among settings that took")
            << hex("FF FA 2C 01 00 00 25 80 FF F0 FF FA 2C 03 03 FF F0 FF FA 2C 04 02 FF F0")
            << QStringList{"parity"}
            << hex("FF FA 2C 65 00 00 25 80 FF F0 FF FA 2C 67 01 FF F0 FF FA 2C 68 02 FF F0")
            << "Rig: the remote client set 9600 baud, 2 stop bits" << QStringList();
        QTest::newRow("stop bits, flow control")
            << hex("FF FA 2C 04 03 FF F0 FF FA 2C 05 03 FF F0") << QStringList()
            << hex("FF FA 2C 68 03 FF F0 FF FA 2C 69 03 FF F0")
            << "Rig: the remote client set 1.5 stop bits, flow control rtscts" << QStringList();
        QTest::newRow("lines apply before the answer, a query reads them back")
            << hex("FF FA 2C 05 09 FF F0 FF FA 2C 05 07 FF F0 FF FA 2C 05 0C FF F0 "
                   "FF FA 2C 05 05 FF F0")
            << QStringList()
            << hex("FF FA 2C 69 09 FF F0 FF FA 2C 69 09 FF F0 FF FA 2C 69 0C FF F0 "
                   "FF FA 2C 69 05 FF F0")
            << "Rig: the remote client set DTR off, RTS off, Break on"
            << QStringList{"DTR off", "RTS off", "Break on"};
        QTest::newRow("one message for a chunk of settings and lines")
            << hex("FF FA 2C 01 00 00 96 00 FF F0 FF FA 2C 04 02 FF F0 FF FA 2C 05 08 FF F0")
            << QStringList()
            << hex("FF FA 2C 65 00 00 96 00 FF F0 FF FA 2C 68 02 FF F0 FF FA 2C 69 08 FF F0")
            << "Rig: the remote client set 38400 baud, 2 stop bits, DTR on"
            << QStringList{"DTR on"};
        QTest::newRow("signature and purge: answers, no message")
            << hex("FF FA 2C 00 FF F0 FF FA 2C 0C 01 FF F0") << QStringList()
            << hex("FF FA 2C 64") + QByteArray("Pelorin bridge") + hex("FF F0 FF FA 2C 70 01 FF F0")
            << "" << QStringList();
        QTest::newRow("a query sets nothing")
            << hex("FF FA 2C 01 00 00 00 00 FF F0") << QStringList()
            << hex("FF FA 2C 65 00 00 4B 00 FF F0") << "" << QStringList();
    }

    // The local path: lines first, then the serial settings, then the answer of what
    // took, read back from the device end.
    void serverApplies()
    {
        QFETCH(QByteArray, request);
        QFETCH(QStringList, refused);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        QFETCH(QStringList, lineChanges);
        Rig r;
        r.listener({QStringLiteral("X")});
        for (const QString &key : refused)
            r.a.refused.insert(key);
        r.start(config(ProtocolMode::Rfc2217Server));
        r.b.receive(request, QStringLiteral("X"));
        QCOMPARE(hexText(r.b.wireTo(QStringLiteral("X"))), hexText(reply));
        QCOMPARE(r.said(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(r.a.lineChanges, lineChanges);
        QVERIFY(r.a.received.isEmpty());
        QCOMPARE(r.link->statsBToA().forwardedBytes, 0);
    }

    // A device end that is a remote serial port gets the requests passed on; the client
    // hears the remote port's answer, or nothing.
    void passThrough()
    {
        using Type = Rfc2217Codec::Event::Type;
        Rig r;
        r.a.remoteSerial = true;
        r.listener({QStringLiteral("X")});
        r.start(config(ProtocolMode::Rfc2217Server));
        QVERIFY(r.link->rfc2217PassesThrough());
        r.b.arrive(QStringLiteral("X"));
        r.b.clearWire();
        r.b.receive(
            hex("FF FA 2C 01 00 00 25 80 FF F0 FF FA 2C 05 08 FF F0 FF FA 2C 01 00 00 00 00 FF F0"),
            QStringLiteral("X"));
        QCOMPARE(r.a.forwarded.size(), 3);
        QCOMPARE(r.link->pendingRemoteAnswers(), 3);
        QVERIFY(r.a.configs.isEmpty());
        QVERIFY(r.a.lineChanges.isEmpty());
        QVERIFY(r.b.wireTo(QStringLiteral("X")).isEmpty());
        QCOMPARE(r.said(),
                 QStringList{"Rig: the local client asked the remote port for 9600 baud, DTR on"});
        QVERIFY(r.pump()->isActive());
        QCOMPARE(r.pump()->interval(), 10000);

        Rfc2217Codec::Event baud;
        baud.type = Type::BaudRate;
        baud.value = 9600;
        r.a.answer(1, baud);
        QCOMPARE(r.b.wireTo(QStringLiteral("X")), hex("FF FA 2C 65 00 00 25 80 FF F0"));
        r.a.answer(1, baud); // once only
        QCOMPARE(r.b.wire.size(), 1);

        // The other two expire together: withdrawn, one message, no answer.
        r.at(9999);
        QVERIFY(r.a.withdrawn.isEmpty());
        r.at(10000);
        QCOMPARE(r.a.withdrawn, (QList<quint64>{2, 3}));
        QCOMPARE(
            r.said().last(),
            QStringLiteral("Rig: the remote port did not answer the client's request within 10 s"));
        QCOMPARE(r.said().size(), 2);
        QCOMPARE(r.link->pendingRemoteAnswers(), 0);
        QVERIFY(!r.pump()->isActive());

        // A refusal: one message for the chunk with the end's reason, nothing else.
        r.a.forwardRefusal = QStringLiteral("the connection to the remote serial port is not open");
        r.b.receive(hex("FF FA 2C 01 00 00 25 80 FF F0 FF FA 2C 05 08 FF F0"), QStringLiteral("X"));
        QCOMPARE(r.said().size(), 3);
        QCOMPARE(r.said().last(),
                 QStringLiteral("Rig: could not pass the client's request on to the remote port: "
                                "the connection to the remote serial port is not open"));
        QCOMPARE(r.link->pendingRemoteAnswers(), 0);

        // A client that leaves takes its pending requests along; a late answer is dropped.
        r.a.forwardRefusal.clear();
        r.b.receive(hex("FF FA 2C 05 0B FF F0"), QStringLiteral("X"));
        QCOMPARE(r.link->pendingRemoteAnswers(), 1);
        r.b.leave(QStringLiteral("X"));
        QCOMPARE(r.a.withdrawn.last(), quint64(4));
        r.b.clearWire();
        Rfc2217Codec::Event rts;
        rts.type = Type::Rts;
        rts.on = true;
        r.a.answer(4, rts);
        QVERIFY(r.b.wire.isEmpty());

        // Signature and purge are answered here, never passed on.
        r.b.receive(hex("FF FA 2C 0C 02 FF F0"), QStringLiteral("W"));
        QCOMPARE(r.b.wireTo(QStringLiteral("W")), hex("FF FA 2C 70 02 FF F0"));
        QCOMPARE(r.a.forwarded.size(), 4);
    }

    // Modem-state notifications go only to clients that set a mask, and then only when
    // the masked state changes, checked every 250 ms.
    void modemNotifications()
    {
        Rig r;
        r.listener({QStringLiteral("X"), QStringLiteral("Y")});
        r.a.modem = 0x30;
        r.start(config(ProtocolMode::Rfc2217Server));
        r.b.receive(hex("FF FB 2C"), QStringLiteral("X"));
        r.b.receive(hex("FF FB 2C"), QStringLiteral("Y"));
        QVERIFY(!r.pump()->isActive());
        QCOMPARE(r.a.modemReads, 0);
        r.b.clearWire();
        r.b.receive(hex("FF FA 2C 0B F0 FF F0"), QStringLiteral("X"));
        QCOMPARE(r.b.wireTo(QStringLiteral("X")), hex("FF FA 2C 6B 30 FF F0"));
        QCOMPARE(r.a.modemReads, 1);
        QCOMPARE(r.pump()->interval(), 250);
        r.at(100);
        QCOMPARE(r.a.modemReads, 1);
        r.a.modem = 0x20;
        r.at(250);
        QCOMPARE(r.b.wireTo(QStringLiteral("X")), hex("FF FA 2C 6B 30 FF F0 FF FA 2C 6B 20 FF F0"));
        r.at(500);
        QCOMPARE(r.a.modemReads, 3);
        QCOMPARE(r.b.wire.size(), 2);
        QVERIFY(r.b.wireTo(QStringLiteral("Y")).isEmpty());
        // Mask 0: no more polls.
        r.b.receive(hex("FF FA 2C 0B 00 FF F0"), QStringLiteral("X"));
        QVERIFY(!r.pump()->isActive());
        r.at(1000);
        QCOMPARE(r.a.modemReads, 3);
        // Set again, the state is reported again.
        r.b.receive(hex("FF FA 2C 0B 20 FF F0"), QStringLiteral("X"));
        QCOMPARE(r.b.wire.last().bytes, hex("FF FA 2C 6B 20 FF F0"));
    }

    // Client role: greeting at start, all parameters once the option is agreed, then only
    // what changed; the server's answers fill the remote summary.
    void clientRole()
    {
        Rig r;
        r.a.tcpClient = true;
        Settings s = FakeBridgeEnd::defaultSerial();
        s.stopBits = 2;
        r.b.serial = s;
        r.start(config(ProtocolMode::Rfc2217Client));
        QCOMPARE(r.a.wireTo(QString()), Rfc2217Codec::clientGreeting());
        QCOMPARE(r.a.wire.at(0).peer, QString());
        QVERIFY(!r.a.wire.at(0).display);
        r.a.clearWire();
        QVERIFY(r.link->rfc2217RemoteSummary().isEmpty());

        r.a.receive(hex("FF FD 2C FF FB 2C"));
        const QByteArray burst =
            hex("FF FA 2C 00") + QByteArray("Pelorin") +
            hex("FF F0 FF FA 2C 01 00 00 4B 00 FF F0 FF FA 2C 02 08 FF F0 "
                "FF FA 2C 03 01 FF F0 FF FA 2C 04 02 FF F0 FF FA 2C 05 01 FF F0 "
                "FF FA 2C 05 08 FF F0 FF FA 2C 05 0B FF F0");
        QVERIFY(r.a.wireTo(QString()).endsWith(burst));
        QCOMPARE(r.said(), QStringList{"Rig: sent the serial parameters to the remote port"});
        QCOMPARE(r.link->rfc2217NegotiatedPeers(), 1);
        r.a.clearWire();

        s.baudRate = 38400;
        r.b.changeSettings(s);
        QCOMPARE(hexText(r.a.wireTo(QString())), hexText(hex("FF FA 2C 01 00 00 96 00 FF F0")));
        s.dtrOn = false;
        r.b.changeSettings(s);
        QCOMPARE(r.a.wire.last().bytes, hex("FF FA 2C 05 09 FF F0"));
        r.b.changeSettings(s);
        QCOMPARE(r.a.wire.size(), 2);

        // The server's answers: the first baud answer gives no message, a different one does.
        r.a.receive(hex("FF FA 2C 65 00 00 4B 00 FF F0"));
        QCOMPARE(r.link->rfc2217RemoteSummary(), QStringLiteral("19200"));
        r.a.receive(hex("FF FA 2C 66 08 FF F0 FF FA 2C 67 01 FF F0 FF FA 2C 68 02 FF F0"));
        QCOMPARE(r.link->rfc2217RemoteSummary(), QStringLiteral("19200 8N2"));
        r.a.receive(hex("FF FA 2C 65 00 00 96 00 FF F0 FF FA 2C 64") + QByteArray(" ser2net ") +
                    hex("FF F0"));
        QCOMPARE(r.said().last(), QStringLiteral("Rig: the remote port is now at 38400 baud"));
        QCOMPARE(r.said().size(), 2);
        QCOMPARE(r.link->rfc2217RemoteSummary(), QStringLiteral("38400 8N2, ser2net"));
        r.a.receive(hex("FF FA 2C 66 07 FF F0 FF FA 2C 67 03 FF F0 FF FA 2C 69 03 FF F0"));
        QCOMPARE(r.link->rfc2217RemoteSummary(), QStringLiteral("38400 7E2, RTS/CTS, ser2net"));

        // Payload both ways; the device end's 0xFF is doubled toward the server.
        r.a.receive(hex("68 FF FF 69"));
        QCOMPARE(r.b.received, hex("68 FF 69"));
        r.a.clearWire();
        r.b.receive(hex("FF 00"));
        QCOMPARE(r.a.wireTo(QString()), hex("FF FF 00"));

        // stop forgets all of it.
        r.link->stop();
        QVERIFY(r.link->rfc2217RemoteSummary().isEmpty());
        QCOMPARE(r.link->rfc2217NegotiatedPeers(), 0);
    }

    // The client role greets whenever its network end opens (also after a reconnect,
    // with a fresh codec and nothing counted as pushed) and forgets a closed connection.
    void clientRoleFollowsTheConnection()
    {
        Rig r;
        r.a.tcpClient = true;
        r.a.open = false;
        r.start(config(ProtocolMode::Rfc2217Client));
        QVERIFY(r.a.wire.isEmpty());
        // Opened, no signal: the next sample tick greets.
        r.a.open = true;
        r.link->onSampleTick();
        QCOMPARE(r.a.wireTo(QString()), Rfc2217Codec::clientGreeting());
        r.link->onSampleTick();
        QCOMPARE(r.a.wire.size(), 1);
        r.a.receive(hex("FF FD 2C"));
        QCOMPARE(r.said().size(), 1);
        QCOMPARE(r.link->rfc2217NegotiatedPeers(), 1);

        // Closed at a tick, opened again: the server's first bytes come after a greeting,
        // and the agreement pushes everything again.
        r.a.open = false;
        r.link->onSampleTick();
        QCOMPARE(r.link->rfc2217NegotiatedPeers(), 0);
        r.a.open = true;
        r.a.clearWire();
        r.a.receive(hex("FF FD 2C"));
        QVERIFY(r.a.wireTo(QString()).startsWith(Rfc2217Codec::clientGreeting()));
        QVERIFY(r.a.wireTo(QString()).contains(hex("FF FA 2C 00") + QByteArray("Pelorin")));
        QCOMPARE(r.said().size(), 2);

        // A reconnect announced by the end (its peerArrived with the empty key) does the
        // same, and the tick after it does not greet twice.
        r.a.clearWire();
        r.a.arrive(QString());
        QCOMPARE(r.a.wireTo(QString()), Rfc2217Codec::clientGreeting());
        r.link->onSampleTick();
        QCOMPARE(r.a.wire.size(), 1);
        r.a.receive(hex("FF FD 2C"));
        QCOMPARE(r.said().size(), 3);

        // A configuration change of a started link greets nobody again.
        r.a.clearWire();
        BridgeConfig c = r.link->config();
        c.name = QStringLiteral("Renamed");
        r.link->setConfig(c);
        QVERIFY(r.a.wire.isEmpty());
        QCOMPARE(r.link->rfc2217NegotiatedPeers(), 1);
    }

    // Take turns: the requests of two clients go to the device one at a time, the
    // answer only to the client that asked; the flow out of the clients' end forwards at
    // once (the arbiter cuts the requests).
    void takeTurns()
    {
        Rig r;
        r.listener({QStringLiteral("X"), QStringLiteral("Y")});
        BridgeConfig c = config(ProtocolMode::Transparent, FanoutMode::TakeTurns, 1);
        r.start(c);
        QCOMPARE(r.link->flowBToA().framingPolicy().mode, BridgeFramingMode::Immediate);
        QCOMPARE(r.link->flowAToB().framingPolicy().mode, BridgeFramingMode::IdleGap);
        r.b.receive("r1", QStringLiteral("X"));
        r.b.receive("r2", QStringLiteral("Y"));
        QVERIFY(r.a.received.isEmpty());
        QCOMPARE(r.pump()->interval(), 4);
        r.at(4);
        QCOMPARE(r.a.received, QByteArray("r1"));
        QCOMPARE(r.link->arbiterQueuedRequests(), 1);
        r.now = 10;
        r.a.receive("a1");
        r.at(14);
        QCOMPARE(r.b.wireTo(QStringLiteral("X")), QByteArray("a1"));
        QVERIFY(r.b.wireTo(QStringLiteral("Y")).isEmpty());
        r.at(1010);
        QCOMPARE(r.a.received, QByteArray("r1"));
        r.at(1011);
        QCOMPARE(r.a.received, QByteArray("r1r2"));
        QCOMPARE(r.link->arbiterQueuedRequests(), 0);
        QCOMPARE(r.link->arbiterTimedOutRequests(), 0);
        // Y leaves while its request is out: the next client's request goes at once.
        r.b.receive("r3", QStringLiteral("X"));
        r.at(1015);
        QCOMPARE(r.link->arbiterQueuedRequests(), 1);
        r.b.leave(QStringLiteral("Y"));
        QCOMPARE(r.a.received, QByteArray("r1r2r3"));
        // An answer with no window open goes to every client.
        r.at(3000);
        r.a.received.clear();
        r.b.clearWire();
        r.now = 3000;
        r.a.receive("late");
        r.at(3004 + 1000);
        QCOMPARE(r.b.wire.size(), 1);
        QCOMPARE(r.b.wire.at(0).peer, QString());
        QCOMPARE(r.link->arbiterTimedOutRequests(), 1);
    }

    // With requests waiting and the device-bound flow blocked (its end closed), the link
    // waits for the flow's own retry instead of spinning on a 0 ms timer.
    void blockedDeviceFlowDoesNotSpin_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("fanout");
        QTest::newRow("take turns") << 0 << 2;
        QTest::newRow("Modbus gateway") << 2 << 1;
    }

    void blockedDeviceFlowDoesNotSpin()
    {
        QFETCH(int, protocol);
        QFETCH(int, fanout);
        Rig r;
        r.listener({QStringLiteral("X"), QStringLiteral("Y")});
        r.a.open = false;
        BridgeConfig c = config(ProtocolMode(protocol), FanoutMode(fanout));
        c.arbiterResponseTimeoutMs = 100;
        c.modbusTransactionTimeoutMs = 100;
        r.start(c);
        const QByteArray request = protocol == 2 ? mbapRead(1, 1) : QByteArray("r1");
        r.b.receive(request, QStringLiteral("X"));
        r.b.receive(protocol == 2 ? mbapRead(2, 2) : QByteArray("r2"), QStringLiteral("Y"));
        QVERIFY(!r.link->flowBToA().isIdle());
        for (qint64 t : {20, 40, 60, 80, 101, 121}) {
            r.at(t);
            QVERIFY(r.pump()->isActive());
            QVERIFY2(r.pump()->interval() > 0, qPrintable(QString::number(t)));
        }
        QVERIFY(r.a.received.isEmpty());
    }

    // The gateway puts one RTU transaction on the line at a time, whatever the fan-out:
    // two requests of one chunk and a later one of another client go one after another,
    // each after the answer to the one before and 3.5 characters of silence, and each
    // answer goes to the client and transaction id on the line.
    void modbusOneTransactionAtATime_data()
    {
        QTest::addColumn<int>("fanout");
        QTest::newRow("all clients share") << 0;
        QTest::newRow("take turns") << 2;
    }

    void modbusOneTransactionAtATime()
    {
        QFETCH(int, fanout);
        Rig r;
        r.listener({QStringLiteral("X"), QStringLiteral("Y")});
        BridgeConfig c = config(ProtocolMode::ModbusGateway, FanoutMode(fanout), 1);
        c.arbiterResponseTimeoutMs = 100;
        c.logEnabled = true;
        c.logFilePath = m_folder.filePath(QStringLiteral("modbus-%1.txt").arg(fanout));
        r.a.serial.baudRate = 9600;
        r.start(c);
        r.b.receive(mbapRead(1, 0x6B) + mbapRead(2, 0x0A), QStringLiteral("X"));
        QCOMPARE(hexText(r.a.received), hexText(hex("11 03 00 6B 00 01 F7 46")));
        r.now = 1;
        r.b.receive(mbapRead(7, 0x01), QStringLiteral("Y"));
        QCOMPARE(r.a.received.size(), 8);
        QCOMPARE(r.link->modbusQueuedRequests(), 2);
        QCOMPARE(r.link->modbusOwner(r.now), QStringLiteral("X"));

        // X's answer, cut by the idle gap: to X under id 1; the next request leaves once
        // the line has been silent for 3.5 characters (9600 baud: 4.011 ms, so 6 ms on
        // the clock after the last byte).
        r.now = 20;
        r.a.receive(hex("11 03 02 00"));
        r.a.receive(hex("2A F8 58"));
        r.at(23);
        QVERIFY(r.b.wire.isEmpty());
        r.at(24);
        QCOMPARE(hexText(r.b.wireTo(QStringLiteral("X"))),
                 hexText(hex("00 01 00 00 00 05 11 03 02 00 2A")));
        QCOMPARE(r.a.received.size(), 8);
        QCOMPARE(r.pump()->interval(), 2);
        r.at(25);
        QCOMPARE(r.a.received.size(), 8);
        r.at(26);
        QCOMPARE(hexText(r.a.received.mid(8)), hexText(hex("11 03 00 0A 00 01 A6 98")));
        QCOMPARE(r.link->modbusOwner(r.now), QStringLiteral("X"));

        // Another unit's answer is unmatched: nobody gets it, the line stays busy.
        r.now = 30;
        r.a.receive(hex("12 03 02 00 00 3D 87"));
        r.at(34);
        QCOMPARE(r.link->modbusUnmatchedResponses(), 1);
        QCOMPARE(r.b.wire.size(), 1);
        r.at(40);
        QCOMPARE(r.a.received.size(), 16);
        r.a.receive(hex("11 03 02 00 07 38 45"));
        r.at(44);
        QCOMPARE(hexText(r.b.wireTo(QStringLiteral("X")).mid(11)),
                 hexText(hex("00 02 00 00 00 05 11 03 02 00 07")));
        r.at(46);
        QCOMPARE(hexText(r.a.received.mid(16)), hexText(hex("11 03 00 01 00 01 D7 5A")));
        QCOMPARE(r.link->modbusOwner(r.now), QStringLiteral("Y"));
        r.now = 50;
        r.a.receive(hex("11 03 02 00 2A F8 58"));
        r.at(54);
        QCOMPARE(hexText(r.b.wireTo(QStringLiteral("Y"))),
                 hexText(hex("00 07 00 00 00 05 11 03 02 00 2A")));
        QCOMPARE(r.link->modbusQueuedRequests(), 0);
        QCOMPARE(r.link->modbusTimedOutTransactions(), 0);
        QCOMPARE(r.link->modbusCrcErrors(), 0);

        // The capture: each request B to A and each answer A to B with its client; the
        // unmatched answer is not there.
        r.link->stop();
        QCOMPARE(
            captureLines(c.logFilePath),
            (QStringList{"B->A  X  11 03 00 6B 00 01 F7 46", "A->B  X  11 03 02 00 2A F8 58",
                         "B->A  X  11 03 00 0A 00 01 A6 98", "A->B  X  11 03 02 00 07 38 45",
                         "B->A  Y  11 03 00 01 00 01 D7 5A", "A->B  Y  11 03 02 00 2A F8 58"}));
    }

    // A transaction that gets no answer holds the line until it expires; requests that
    // waited past their time-out never go; a client that leaves loses its answer.
    void modbusExpiryAndDeparture()
    {
        Rig r;
        r.listener({QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")});
        BridgeConfig c = config(ProtocolMode::ModbusGateway, FanoutMode::AllClientsShare, 1);
        c.modbusTransactionTimeoutMs = 100;
        r.start(c);
        r.b.receive(mbapRead(1, 1), QStringLiteral("X"));
        r.b.receive(mbapRead(2, 2), QStringLiteral("Y"));
        r.now = 50;
        r.b.receive(mbapRead(3, 3), QStringLiteral("Z"));
        QCOMPARE(r.a.received.size(), 8);
        QCOMPARE(r.pump()->interval(), 50);
        r.at(100);
        QCOMPARE(r.a.received.size(), 8);
        r.at(101);
        // X's and Y's expired (Y's without going out); Z's goes.
        QCOMPARE(r.link->modbusTimedOutTransactions(), 2);
        QCOMPARE(hexText(r.a.received.mid(8)), hexText(hex("11 03 00 03 00 01 76 9A")));
        // Z leaves while its request is out: its answer goes nowhere.
        r.b.leave(QStringLiteral("Z"));
        r.now = 110;
        r.a.receive(hex("11 03 02 00 2A F8 58"));
        r.at(114);
        QVERIFY(r.b.wire.isEmpty());
        QCOMPARE(r.link->modbusUnmatchedResponses(), 0);
        // Without a network end the bytes pass unchanged.
        Rig s;
        s.start(config(ProtocolMode::ModbusGateway));
        QVERIFY(s.link->protocolIdleBecauseNoTcpEnd());
        s.b.receive(mbapRead(1, 1));
        QCOMPARE(s.a.received, mbapRead(1, 1));
    }

    // Every frame of the core path is captured with the peer it came from; Telnet and
    // control bytes never are; stopping writes the lines no flush has written yet.
    void captureWhatCrosses()
    {
        Rig r;
        r.listener({QStringLiteral("X")});
        BridgeConfig c = config(ProtocolMode::Rfc2217Server);
        c.logEnabled = true;
        c.logFilePath = m_folder.filePath(QStringLiteral("server.txt"));
        r.start(c);
        r.b.arrive(QStringLiteral("X"));
        r.b.receive(hex("FF FB 2C 41 FF FF 42 FF FA 2C 01 00 00 25 80 FF F0"), QStringLiteral("X"));
        r.a.receive(hex("FF 01"));
        QVERIFY(r.link->findChild<QTimer *>(QStringLiteral("flushTimer"))->isActive());
        r.link->stop();
        const QString text = QString::fromUtf8(testsupport::TempFolder::readFile(c.logFilePath));
        QVERIFY(text.contains(
            QStringLiteral("# End A:   1: /dev/ttyS0\n# End B:   TCP :2217 (built-in)\n")));
        QCOMPARE(captureLines(c.logFilePath), (QStringList{"B->A  X  41 FF 42", "A->B  -  FF 01"}));
        QVERIFY(!r.link->findChild<QTimer *>(QStringLiteral("flushTimer"))->isActive());
    }

    // A capture that cannot be written says so once, with the writer's reason; switched
    // on again by a configuration it tries again.
    void captureStopsOnce()
    {
        m_folder.writeFile(QStringLiteral("plain"), "x");
        Rig r;
        r.listener({QStringLiteral("X")});
        BridgeConfig c = config(ProtocolMode::Transparent);
        c.logEnabled = true;
        c.logFilePath = m_folder.filePath(QStringLiteral("plain/cap.txt"));
        r.start(c);
        QSignalSpy state(r.link.get(), &BridgeLink::stateChanged);
        r.a.receive("one");
        const QString expected =
            QStringLiteral("Rig: capture stopped, Cannot create the log folder %1")
                .arg(m_folder.filePath(QStringLiteral("plain")));
        QVERIFY(testsupport::waitUntil([&] { return r.messages->size() == 1; }, 5000));
        QCOMPARE(r.said(), QStringList{expected});
        QCOMPARE(r.link->captureError(), QStringLiteral("Cannot create the log folder %1")
                                             .arg(m_folder.filePath(QStringLiteral("plain"))));
        QCOMPARE(state.size(), 1);
        r.a.receive("two");
        QTest::qWait(700);
        r.link->stop();
        QCOMPARE(r.messages->size(), 1);
        // Saved again with capture on: the error clears and the next failure is reported.
        r.link->setConfig(c);
        QVERIFY(r.link->captureError().isEmpty());
        r.link->start();
        r.a.receive("three");
        QVERIFY(testsupport::waitUntil([&] { return r.messages->size() == 2; }, 5000));
        QCOMPARE(r.said().last(), expected);
    }

    // A write that fails after the file opened stops the capture once.
    void captureWriteFailureOnce()
    {
        Rig r;
        r.listener({QStringLiteral("X")});
        BridgeConfig c = config(ProtocolMode::Transparent);
        c.logEnabled = true;
        c.logFilePath = m_folder.filePath(QStringLiteral("limited.txt"));
        r.start(c);
        r.a.receive("first");
        QVERIFY(testsupport::waitUntil(
            [&] {
                return QFileInfo(c.logFilePath).size() > 0 &&
                       r.link->captureWriter().pendingLines() == 0;
            },
            5000));
        const qint64 size = QFileInfo(c.logFilePath).size();
        {
            testsupport::FileSizeLimit limit(rlim_t(size + 10));
            QVERIFY(limit.ok());
            r.a.receive(QByteArray(100, 'x'));
            QVERIFY(testsupport::waitUntil([&] { return r.messages->size() >= 1; }, 5000));
            r.a.receive(QByteArray(100, 'y'));
            QTest::qWait(700);
        }
        QCOMPARE(r.said(),
                 QStringList{QStringLiteral("Rig: capture stopped, Cannot write %1: File too large")
                                 .arg(c.logFilePath)});
        r.link->stop();
        QCOMPARE(r.messages->size(), 1);
    }
};

PELORIN_TEST_MAIN(TestBridgeLinkRoles)
#include "tst_bridge_link_roles.moc"
