/*
 * Runs bridge links in several protocol roles against peers that are not the bridge's own code:
 * Python scripts, ser2net, and plain Qt sockets whose bytes are written out in hex. A test builds
 * two ends, lays a BridgeLink over them, starts it and drives the peer from outside. It then
 * compares what came out: bytes on the sockets, the pty's settings as stty reports them, the
 * link's message signals or the capture file. The ends are declared before the link that points to
 * them, so they outlive it even when a failed check leaves the test early.
 */
#include "bridge/bridge_link.h"
#include "bridge/tcp_listener_endpoint.h"

#include "controller_ends.h"
#include "rfc2217_test_util.h"
#include "ser2net_peer.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using bridgetest::RemoteSerialControllerEnd;
using bridgetest::SerialControllerEnd;
using bridgetest::TcpClientControllerEnd;
using rfc2217test::hex;
using rfc2217test::PtyEnd;
using rfc2217test::Ser2net;
using rfc2217test::sttyOf;
using testsupport::waitUntil;

namespace {

// Fixes 8 data bits, no parity and no flow control with both lines on, so a test varies only the
// rate and the stop bits. A test starts from values that differ from those it later expects;
// otherwise a setting that never arrived would go unnoticed.
Settings serialSettings(int baud, int stopBits = QSerialPort::OneStop)
{
    Settings s;
    s.mode = SerialPortMode;
    s.baudRate = baud;
    s.dataBits = QSerialPort::Data8;
    s.parity = QSerialPort::NoParity;
    s.stopBits = stopBits;
    s.flowControl = QSerialPort::NoFlowControl;
    s.dtrOn = true;
    s.rtsOn = true;
    return s;
}

BridgeConfig config(ProtocolMode protocol, FanoutMode fanout = FanoutMode::AllClientsShare)
{
    BridgeConfig c;
    // The link puts this name in front of its messages, so the "Peers: ..." texts compared below
    // depend on it.
    c.name = QStringLiteral("Peers");
    c.protocol = protocol;
    c.fanoutMode = fanout;
    c.flow.floodGuardEnabled = false;
    return c;
}

// The first argument selects what the script does ("rfc2217", "modbus-server" or "modbus-clients")
// and the rest are that role's own arguments. The caller owns the process and checks the pointer
// before use; if a failed check returns early, destroying the QProcess kills the script.
std::unique_ptr<QProcess> startPeer(const QStringList &args)
{
    return testsupport::startSystemPython(
        QStringList{QStringLiteral(PELORIN_BRIDGE_TEST_DIR "/bridge_roles_peer.py")} + args);
}

// The peer's next line (without its line end), or a null text after timeoutMs.
QString nextLine(QProcess *peer, int timeoutMs = 10000)
{
    // Also stops waiting when the process has ended, so a script that dies fails the test at once
    // instead of after the full timeout.
    waitUntil([&] { return peer->canReadLine() || peer->state() == QProcess::NotRunning; },
              timeoutMs);
    // Asked again after the wait rather than testing the state, because a process that has ended
    // may still have complete lines buffered. Text without a line end does not count as a line and
    // gives the null result.
    if (!peer->canReadLine())
        return QString();
    return QString::fromUtf8(peer->readLine()).trimmed();
}

// Accepts null and a process that has already ended. After the kill it waits up to 3 seconds, so
// the process is normally gone before the test moves on.
void stop(QProcess *p)
{
    if (p && p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(3000);
    }
}

// True when every entry of `words` stands as a whole setting in the device's stty output; an empty
// list is true. A match must be bounded by white space, a semicolon or the end of the text, so
// "cstopb" is not found in "-cstopb" and one stop bit cannot pass for two. An entry may hold
// spaces, as in "speed 19200 baud".
bool stty(const QString &device, const QStringList &words)
{
    const QString text = sttyOf(device);
    for (const QString &w : words) {
        if (!QRegularExpression(
                 QStringLiteral("(^|[\\s;])%1([\\s;]|$)").arg(QRegularExpression::escape(w)))
                 .match(text)
                 .hasMatch())
            return false;
    }
    return true;
}

// Takes the first argument of each recorded signal in order, so position n here is signal n of the
// spy and a count taken from the spy can be used with mid().
QStringList said(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &m : spy)
        out << m.at(0).toString();
    return out;
}

// A Modbus TCP "read one holding register at `address`" of unit 1 under `tid`.
QByteArray mbapRead(quint16 tid, quint16 address)
{
    // The fixed part ends at the function code: transaction id (filled in below), protocol 0,
    // length 6, unit 1, function 3. The length counts the unit, the function, two address bytes
    // and two count bytes. For tid 0x1234 and address 5 the result is 12 34 00 00 00 06 01 03 00
    // 05 00 01.
    QByteArray r = hex("00 00 00 00 00 06 01 03");
    r[0] = char(tid >> 8);
    r[1] = char(tid & 0xFF);
    r.append(char(address >> 8));
    r.append(char(address & 0xFF));
    r.append(hex("00 01"));
    return r;
}

} // namespace

class TestBridgeRolesPeers : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests that write capture files and kept as long as the test object, so each
    // file in it needs a name of its own.
    testsupport::TempFolder m_folder;

private slots:
    // A serial port on a pty served over RFC 2217 to pyserial's client: every setting,
    // line and purge confirmed; what the pty refuses is confirmed as what it kept, so
    // pyserial rejects it; data with 0xFF both ways; a raw second client gets the data
    // but not the other client's confirmations.
    void serverRoleWithPyserial()
    {
        testsupport::PtyPair pty;
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));
        // Opens at 9600 with one stop bit, so the 19200 and two stop bits seen later can only have
        // come from the remote client.
        SerialControllerEnd serial(pty.portA(), serialSettings(9600));
        QVERIFY(serial.opened());
        PtyEnd far(pty.portB());
        QVERIFY(far.isOpen());
        TcpListenerEndpoint listener(testsupport::freeLoopbackTcpPort());
        listener.applyTuning(FanoutMode::AllClientsShare, {});
        listener.ensureOpen();
        QVERIFY(listener.isOpen());
        BridgeLink link(config(ProtocolMode::Rfc2217Server), &serial, &listener);
        QSignalSpy messages(&link, &BridgeLink::message);
        link.start();
        QVERIFY(link.isStarted());

        // Connects before pyserial and takes in its greeting first, so everything after the
        // greeting in rawGot was sent while both clients were present.
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, listener.listenPort());
        QVERIFY(raw.waitForConnected(5000));
        QByteArray rawGot;
        connect(&raw, &QTcpSocket::readyRead, &raw, [&] { rawGot += raw.readAll(); });
        QVERIFY(waitUntil([&] { return rawGot == Rfc2217Codec::serverGreeting(); }));

        auto peer = startPeer({QStringLiteral("rfc2217"), QString::number(listener.listenPort())});
        QVERIFY(peer);
        // The script's progress lines and the newlines sent back to it keep both sides in step:
        // the pty is inspected after a stage is reported and before the newline goes out.
        QCOMPARE(nextLine(peer.get()), QStringLiteral("opened"));
        QVERIFY2(stty(pty.portA(), {"speed 19200 baud", "cs8", "cstopb", "-parenb"}),
                 qPrintable(sttyOf(pty.portA())));
        peer->write("\n");
        QCOMPARE(nextLine(peer.get()), QStringLiteral("configured"));
        QVERIFY2(stty(pty.portA(), {"speed 38400 baud", "cstopb"}),
                 qPrintable(sttyOf(pty.portA())));
        peer->write("\n");
        QCOMPARE(nextLine(peer.get()), QStringLiteral("wrote"));
        // The pty sees plain data. On the network side each 0xFF travels doubled, and the link has
        // to undo that before writing to the port.
        QVERIFY(waitUntil([&] { return far.read() == hex("01 FF 02 FF FF"); }));
        QVERIFY(far.write(hex("FF 03 FF 04")));
        QCOMPARE(nextLine(peer.get()), QStringLiteral("read ff03ff04"));
        QCOMPARE(nextLine(peer.get()),
                 QStringLiteral("bytesize refused: remote rejected value for option 'datasize'"));
        QCOMPARE(nextLine(peer.get()),
                 QStringLiteral("parity refused: remote rejected value for option 'parity'"));
        QVERIFY2(stty(pty.portA(), {"cs8", "-parenb", "speed 38400 baud"}),
                 qPrintable(sttyOf(pty.portA())));
        peer->write("\n");
        QCOMPARE(nextLine(peer.get()), QStringLiteral("closed"));
        stop(peer.get());

        // The raw client: the greeting and the port's data, escaped; nothing meant for
        // pyserial.
        QVERIFY(
            waitUntil([&] { return rawGot.size() >= Rfc2217Codec::serverGreeting().size() + 6; }));
        // The port's four bytes FF 03 FF 04 grow to six because each FF is doubled, hence the 6 in
        // the wait above. Comparing the whole buffer, after pyserial has finished, is what shows
        // that none of its confirmations came here; a search for the data alone would miss them.
        QCOMPARE(rawGot.toHex(' '),
                 (Rfc2217Codec::serverGreeting() + hex("FF FF 03 FF FF 04")).toHex(' '));
        // How pyserial's requests fall into chunks is its own business: at least one
        // message reports the new rate.
        QVERIFY(!said(messages)
                     .filter(QStringLiteral("Peers: the remote client set 38400 baud"))
                     .isEmpty());
        link.stop();
    }

    // Passing requests through to a remote serial port behind the device end (ser2net):
    // the baud rate reaches ser2net's pty and the client hears ser2net's answer; with the
    // remote connection closed the client gets nothing and the user one message.
    void passThroughToSer2net()
    {
        testsupport::PtyPair pty;
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));
        Ser2net server;
        const quint16 port = testsupport::freeLoopbackTcpPort();
        QVERIFY2(server.start(QStringLiteral("telnet(rfc2217),"), pty.portA(), port, &error),
                 qPrintable(error));
        RemoteSerialControllerEnd remote(port);
        remote.open();
        // The link is started only once the remote session is active, so the pass-through check
        // right after start() does not depend on how fast ser2net answers.
        QVERIFY(waitUntil(
            [&] { return remote.session().state == Rfc2217ClientSession::State::Active; }, 5000));
        TcpListenerEndpoint listener(testsupport::freeLoopbackTcpPort());
        listener.ensureOpen();
        BridgeLink link(config(ProtocolMode::Rfc2217Server), &remote, &listener);
        QSignalSpy messages(&link, &BridgeLink::message);
        link.start();
        QVERIFY(link.rfc2217PassesThrough());

        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, listener.listenPort());
        QVERIFY(client.waitForConnected(5000));
        QByteArray got;
        connect(&client, &QTcpSocket::readyRead, &client, [&] { got += client.readAll(); });
        // Offers the COM port option (FF FB 2C), then sends request 01, set baud rate, between FF
        // FA 2C and FF F0. The rate is four bytes, high byte first: 00 00 96 00 is 0x9600, or
        // 38400.
        client.write(hex("FF FB 2C FF FA 2C 01 00 00 96 00 FF F0"));
        // A server answers with the request's code plus 100, so 01 comes back as 0x65 (101), with
        // the rate now in force.
        const QByteArray confirmation = hex("FF FA 2C 65 00 00 96 00 FF F0");
        QVERIFY2(waitUntil([&] { return got.contains(confirmation); }, 5000),
                 got.toHex(' ').constData());
        QVERIFY2(stty(pty.portA(), {"speed 38400 baud"}), qPrintable(sttyOf(pty.portA())));
        QVERIFY(said(messages).contains(
            QStringLiteral("Peers: the local client asked the remote port for 38400 baud")));

        remote.close();
        QVERIFY(waitUntil([&] { return !remote.isOpen(); }));
        // Counted after the connection has closed, so messages about the closing itself stay out
        // of the comparison below.
        const qsizetype before = messages.size();
        got.clear();
        // Two requests in one chunk, a rate of 0x2580 (9600) and a control request, which together
        // may produce only one message.
        client.write(hex("FF FA 2C 01 00 00 25 80 FF F0 FF FA 2C 05 08 FF F0"));
        QVERIFY(waitUntil([&] { return messages.size() > before; }, 5000));
        // Leaves time for a second message or a late answer to show up; without the pause the
        // checks for their absence would pass too early.
        QTest::qWait(200);
        QCOMPARE(said(messages).mid(before),
                 QStringList{"Peers: could not pass the client's request on to the remote port: "
                             "the connection to the remote serial port is not open"});
        QVERIFY(got.isEmpty());
        link.stop();
    }

    // The client role against ser2net: all parameters once the option is agreed (ser2net's
    // pty takes them), then only what changes, and everything again on a new connection.
    void clientRoleWithSer2net()
    {
        // `served` is the port ser2net offers over the network, `local` the bridge's own device.
        // The settings start at `local` and must turn up on `served`.
        testsupport::PtyPair served;
        testsupport::PtyPair local;
        QString error;
        QVERIFY2(served.start(&error), qPrintable(error));
        QVERIFY2(local.start(&error), qPrintable(error));
        Ser2net server;
        const quint16 port = testsupport::freeLoopbackTcpPort();
        QVERIFY2(server.start(QStringLiteral("telnet(rfc2217),"), served.portA(), port, &error),
                 qPrintable(error));
        TcpClientControllerEnd network(port);
        SerialControllerEnd device(local.portA(), serialSettings(19200, QSerialPort::TwoStop));
        QVERIFY(device.opened());
        BridgeLink link(config(ProtocolMode::Rfc2217Client), &network, &device);
        QSignalSpy messages(&link, &BridgeLink::message);
        link.start();
        network.open();
        QVERIFY(waitUntil([&] { return link.rfc2217NegotiatedPeers() == 1; }, 5000));
        // The greeting has to come before any parameter, which is why the start of the recorded
        // bytes is checked and not just their presence.
        QVERIFY(network.written.startsWith(Rfc2217Codec::clientGreeting()));
        QVERIFY2(waitUntil(
                     [&] {
                         return stty(served.portA(), {"speed 19200 baud", "cstopb"});
                     },
                     5000),
                 qPrintable(sttyOf(served.portA())));
        QVERIFY(waitUntil(
            [&] { return link.rfc2217RemoteSummary().startsWith(QStringLiteral("19200 8N2")); },
            5000));
        QVERIFY(said(messages).contains(
            QStringLiteral("Peers: sent the serial parameters to the remote port")));

        // Forgets the first configuration, so the exact comparison below sees nothing but the
        // effect of the change.
        network.written.clear();
        QVERIFY(device.change(serialSettings(38400, QSerialPort::TwoStop)));
        // Compared without waiting: the request must be written by the time change() returns. Only
        // the rate differs between the two settings, so a single request for 0x9600 (38400) is
        // allowed and the unchanged stop bits must not be repeated.
        QCOMPARE(network.written.toHex(' '), hex("FF FA 2C 01 00 00 96 00 FF F0").toHex(' '));
        QVERIFY(waitUntil([&] { return stty(served.portA(), {"speed 38400 baud"}); }, 5000));

        // A new connection is configured again.
        network.close();
        QVERIFY(waitUntil([&] { return !network.isOpen(); }));
        // Calls the tick directly instead of waiting for one. The count must drop to 0 here, or
        // the wait for 1 below could be met by the connection that was just closed.
        link.onSampleTick();
        QCOMPARE(link.rfc2217NegotiatedPeers(), 0);
        // Cleared before reopening, so the requests found below belong to the new connection.
        network.written.clear();
        network.open();
        QVERIFY(waitUntil([&] { return link.rfc2217NegotiatedPeers() == 1; }, 5000));
        QVERIFY(waitUntil([&] { return network.written.contains(hex("FF FA 2C 00") + "Pelorin"); },
                          5000));
        // The rate sent again is the changed 38400, not the 19200 the device was opened with.
        QVERIFY(network.written.contains(hex("FF FA 2C 01 00 00 96 00 FF F0")));
        QVERIFY2(waitUntil(
                     [&] {
                         return stty(served.portA(), {"speed 38400 baud", "cstopb"});
                     },
                     5000),
                 qPrintable(sttyOf(served.portA())));
        link.stop();
    }

    // A server that never speaks first still gets the client role's greeting, whether
    // the connection was there at start or came later.
    void clientRoleGreetsASilentServer()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QByteArray got;
        // The server only reads and never writes, so whatever lands in `got` was sent by the link
        // unprompted.
        connect(&silent, &QTcpServer::newConnection, &silent, [&] {
            QTcpSocket *s = silent.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [&got, s] { got += s->readAll(); });
        });
        testsupport::PtyPair local;
        QString error;
        QVERIFY2(local.start(&error), qPrintable(error));
        SerialControllerEnd device(local.portA(), serialSettings(9600));
        // Each round makes a new network end and link on the same device: first with the
        // connection up before start(), then with it opened afterwards.
        for (const bool openFirst : {true, false}) {
            got.clear();
            TcpClientControllerEnd network(silent.serverPort());
            BridgeLink link(config(ProtocolMode::Rfc2217Client), &network, &device);
            if (openFirst) {
                network.open();
                // open() does not finish the connection by itself; without this wait the first
                // round could turn into the second.
                QVERIFY(waitUntil([&] { return network.isOpen(); }));
            }
            link.start();
            if (!openFirst)
                network.open();
            QVERIFY2(waitUntil([&] { return got == Rfc2217Codec::clientGreeting(); }, 5000),
                     got.toHex(' ').constData());
            // The greeting must stay the only thing sent. A repeated greeting, or parameters sent
            // before the server has agreed to the option, would show up within this pause.
            QTest::qWait(100);
            QCOMPARE(got, Rfc2217Codec::clientGreeting());
            link.stop();
        }
    }

    // Three Modbus TCP clients at once through the gateway to pymodbus's RTU server: every
    // answer right and to its client under its transaction id, an illegal address gives
    // the exception, two requests in one chunk reach the device one at a time, and the
    // capture shows each request and its answer with their client, in turn.
    void gatewayWithPymodbus_data()
    {
        // The numbers are cast to FanoutMode, so a row's name holds only as long as the
        // enumeration keeps its values.
        QTest::addColumn<int>("fanout");
        QTest::newRow("all clients share") << 0;
        QTest::newRow("take turns") << 2;
    }

    void gatewayWithPymodbus()
    {
        QFETCH(int, fanout);
        testsupport::PtyPair pty;
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));
        auto server =
            startPeer({QStringLiteral("modbus-server"), pty.portB(), QStringLiteral("19200")});
        QVERIFY(server);
        QCOMPARE(nextLine(server.get()), QStringLiteral("ready"));
        SerialControllerEnd serial(pty.portA(), serialSettings(19200));
        QVERIFY(serial.opened());
        TcpListenerEndpoint listener(testsupport::freeLoopbackTcpPort());
        // The mode is given to the listener here and to the link through its configuration below;
        // the two have to agree.
        listener.applyTuning(FanoutMode(fanout), {});
        listener.ensureOpen();
        BridgeConfig c = config(ProtocolMode::ModbusGateway, FanoutMode(fanout));
        c.framing.mode = BridgeFramingMode::IdleGap;
        c.arbiterResponseTimeoutMs = 100;
        c.logEnabled = true;
        // The row's number is part of the name because both rows run in the same folder and each
        // counts the frames in its own capture.
        c.logFilePath = m_folder.filePath(QStringLiteral("gateway-%1.txt").arg(fanout));
        BridgeLink link(c, &serial, &listener);
        link.start();
        QTest::qWait(300); // the server opens its port

        auto clients = startPeer({QStringLiteral("modbus-clients"),
                                  QString::number(listener.listenPort()), QStringLiteral("3")});
        QVERIFY(clients);
        QStringList lines;
        // A null line means the script ended or was silent for 60 seconds. The loop then stops
        // with too few lines and the comparison fails, so the test cannot hang here.
        for (QString line = nextLine(clients.get(), 60000);
             !line.isNull() && line != QLatin1String("done"); line = nextLine(clients.get(), 60000))
            lines << line;
        // The expected text relies on each register first holding its own address. Client i reads
        // i + 1 registers from 10 * i + r, then writes 100 * i + r and reads it back: client 1 in
        // round 2 reads [12, 13], writes 102 and reads [102]. The final 2 is Modbus's exception
        // code for an illegal address. Lines are expected grouped by client, although the clients
        // run at once.
        QStringList expected;
        for (int i = 0; i < 3; ++i) {
            for (int r = 0; r < 3; ++r) {
                QStringList regs;
                for (int k = 0; k <= i; ++k)
                    regs << QString::number(10 * i + r + k);
                expected << QStringLiteral("client %1 read [%2]")
                                .arg(i)
                                .arg(regs.join(QStringLiteral(", ")))
                         << QStringLiteral("client %1 write %2").arg(i).arg(100 * i + r)
                         << QStringLiteral("client %1 back [%2]").arg(i).arg(100 * i + r);
            }
            expected << QStringLiteral("client %1 illegal 2").arg(i);
        }
        QCOMPARE(lines, expected);

        // Two requests in one chunk: both answered, each under its own id.
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, listener.listenPort());
        QVERIFY(raw.waitForConnected(5000));
        QByteArray got;
        connect(&raw, &QTcpSocket::readyRead, &raw, [&] { got += raw.readAll(); });
        raw.write(mbapRead(0x1234, 5) + mbapRead(0x1235, 6));
        // Each answer is 11 bytes: six up to the end of the length field, then the five it counts
        // (unit, function, byte count and one register).
        QVERIFY(waitUntil([&] { return got.size() >= 22; }, 10000));
        QCOMPARE(
            got.toHex(' '),
            hex("12 34 00 00 00 05 01 03 02 00 05 12 35 00 00 00 05 01 03 02 00 06").toHex(' '));
        QCOMPARE(link.modbusTimedOutTransactions(), 0);
        QCOMPARE(link.modbusUnmatchedResponses(), 0);
        QCOMPARE(link.modbusCrcErrors(), 0);
        // Stopped before the capture is read, so that the file is complete.
        link.stop();
        stop(clients.get());
        stop(server.get());

        // The capture: request, answer, request, answer..., the answer with the client of
        // the request before it, and no request before the answer it waits for.
        QStringList frames;
        for (const QString &line :
             QString::fromUtf8(testsupport::TempFolder::readFile(c.logFilePath))
                 .split(QLatin1Char('\n'))) {
            if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
                frames << line;
        }
        // Three clients with 3 rounds of 3 requests and one illegal read make 30, the raw client
        // adds 2, and each request has an answer: 64 lines. The even count also keeps the index k
        // + 1 below in range.
        QCOMPARE(frames.size(), 2 * (3 * 10 + 2));
        QTime last(0, 0);
        for (int k = 0; k < frames.size(); k += 2) {
            // Two spaces separate the fields: time, direction, client, data. The serial port was
            // passed to the link as end A and the listener as end B, so requests run B->A.
            const QStringList request = frames.at(k).split(QStringLiteral("  "));
            const QStringList answer = frames.at(k + 1).split(QStringLiteral("  "));
            QCOMPARE(request.value(1), QStringLiteral("B->A"));
            QCOMPARE(answer.value(1), QStringLiteral("A->B"));
            QCOMPARE(answer.value(2), request.value(2));
            const QTime sent = QTime::fromString(request.at(0), QStringLiteral("HH:mm:ss.zzz"));
            const QTime back = QTime::fromString(answer.at(0), QStringLiteral("HH:mm:ss.zzz"));
            // No request may be earlier than the previous answer, nor an answer earlier than its
            // request. Equal times are accepted because the stamps only resolve milliseconds.
            QVERIFY2(last.msecsTo(sent) >= 0 && sent.msecsTo(back) >= 0, qPrintable(frames.at(k)));
            last = back;
        }
    }

    // The capture of a link stopped soon after its first frames keeps them; a capture
    // path naming another file leaves it untouched and says why once.
    void captureWithRealClients()
    {
        TcpListenerEndpoint a(testsupport::freeLoopbackTcpPort());
        TcpListenerEndpoint b(testsupport::freeLoopbackTcpPort());
        a.ensureOpen();
        b.ensureOpen();
        BridgeConfig c = config(ProtocolMode::Transparent);
        c.logEnabled = true;
        c.logHex = false;
        c.logFilePath = m_folder.filePath(QStringLiteral("soon.txt"));
        BridgeLink link(c, &a, &b);
        link.start();
        QTcpSocket x;
        QTcpSocket y;
        x.connectToHost(QHostAddress::LocalHost, a.listenPort());
        y.connectToHost(QHostAddress::LocalHost, b.listenPort());
        QVERIFY(x.waitForConnected(5000) && y.waitForConnected(5000));
        // waitForConnected() speaks only for the client's side. Until the listener on B has taken
        // in `y`, data from `x` would have nobody to go to.
        QVERIFY(waitUntil([&] { return a.hasRecipients() && b.hasRecipients(); }));
        x.write("hello\r\n");
        QVERIFY(waitUntil([&] { return y.bytesAvailable() >= 7; }));
        QTest::qWait(100);
        link.stop();
        const QString text = QString::fromUtf8(testsupport::TempFolder::readFile(c.logFilePath));
        // With logHex off the payload is written as text and its line end as the visible
        // characters \r\n, so one frame stays on one line of the file; the last \n in the pattern
        // is the real line end.
        QVERIFY2(text.contains(QRegularExpression(
                     QStringLiteral("  A->B  127\\.0\\.0\\.1:\\d+  hello\\\\r\\\\n\n"))),
                 qPrintable(text));

        const QByteArray notes("not a capture\n");
        const QString other = m_folder.writeFile(QStringLiteral("notes.txt"), notes);
        c.logFilePath = other;
        // The configuration is replaced while the link is stopped; both sockets stay connected and
        // serve the second run as well.
        link.setConfig(c);
        // Created after the first run, so the exact comparison covers only messages from the
        // second.
        QSignalSpy messages(&link, &BridgeLink::message);
        link.start();
        x.write("more");
        QVERIFY(waitUntil([&] { return messages.size() >= 1; }, 5000));
        QCOMPARE(
            said(messages),
            QStringList{QStringLiteral("Peers: capture stopped, %1 is not a bridge capture file")
                            .arg(other)});
        QCOMPARE(testsupport::TempFolder::readFile(other), notes);
        link.stop();
    }
};

// The class is declared in a .cpp file, so moc's output for it has to be included below, after the
// class; without it the meta-object code would be undefined.
PELORIN_TEST_MAIN(TestBridgeRolesPeers)
#include "tst_bridge_roles_peers.moc"
