// A mode 7 pane against a scripted loopback server and against ser2net: negotiation and
// its fallbacks, pushed settings, forwarded answers, the Telnet layer kept out of view,
// log and record, lamps from the server's answers, and the session's lifecycle.
#include "serialportwidget_lines_rig.h"
#include "bridge/ser2net_peer.h"

#include <QAbstractButton>
#include <QLabel>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace linetest;
using namespace panetest;
using Access = SerialPortWidgetTestAccess;
using State = Rfc2217ClientSession::State;
using rfc2217test::Ser2netRig;
using rfc2217test::sttyOf;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The server's agreement to the com-port option, as an RFC 2217 server sends it.
const QByteArray kAgree = hex("FF FD 2C FF FB 2C");

const QString kGreen = QStringLiteral("on #00ff00");
const QString kOrange = QStringLiteral("on #f0a020");

Settings remoteSettings(SerialPortWidget &pane, quint16 port, bool useRemote, int mode = 7)
{
    Settings s = pane.settings();
    s.mode = mode;
    s.targetHost = QStringLiteral("127.0.0.1");
    s.targetPort = port;
    s.useRemoteSerialConfig = useRemote;
    s.baudRate = 19200;
    s.dataBits = 8;
    s.parity = 0;
    s.stopBits = 1;
    s.flowControl = 0;
    s.dtrOn = true;
    s.rtsOn = true;
    return s;
}

QString remoteSummaryShown(SerialPortWidget &pane)
{
    return child<QLabel>(pane, "rfc2217RemoteNowValue")->text();
}

// A mode 7 pane dialling a loopback server the test holds; `peer` is the accepted end.
struct ScriptedServerPane : ReadyPane
{
    QTcpServer server;
    QTcpSocket *peer = nullptr;
    QByteArray fromPane;
    QByteArray received; // what rxTapped saw, the port's payload

    bool start(bool useRemote = false, int mode = 7)
    {
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        FormatSetting f = pane.formatSettings();
        f.ShowControlLineLeds = true;
        pane.applyFormatSetting(f);
        pane.applySettings(remoteSettings(pane, server.serverPort(), useRemote, mode));
        QObject::connect(&pane, &SerialPortWidget::rxTapped,
                         [this](const QByteArray &raw, const QString &) { received += raw; });
        if (!pane.start())
            return false;
        if (!server.waitForNewConnection(5000))
            return false;
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [this] { fromPane += peer->readAll(); });
        return testsupport::waitUntil([&] { return pane.portIsOpen(); }, 5000);
    }
    bool send(const QByteArray &bytes)
    {
        peer->write(bytes);
        return peer->waitForBytesWritten(5000);
    }
    // Waits until the pane received `count` payload bytes in all.
    bool receivedAtLeast(qsizetype count)
    {
        return testsupport::waitUntil([&] { return received.size() >= count; }, 10000);
    }
};

// A mode 7 pane dialling ser2net (`layers` in front of its TCP accepter); `received`
// is what the taps saw.
struct Ser2netPane : ReadyPane
{
    Ser2netRig rig;
    QByteArray received;

    bool start(const QString &layers, bool useRemote, QString *error)
    {
        if (!rig.start(layers, error))
            return false;
        QObject::connect(&pane, &SerialPortWidget::rxTapped,
                         [this](const QByteArray &raw, const QString &) { received += raw; });
        pane.applySettings(remoteSettings(pane, rig.port, useRemote));
        return pane.start();
    }
};

// Fires the negotiation timer as if 3000 ms had passed.
void negotiationTimesOut(SerialPortWidget &pane)
{
    QTimer *timer = Access::negotiationTimer(pane);
    QVERIFY(timer && timer->isActive());
    timer->stop();
    QMetaObject::invokeMethod(timer, "timeout");
}

} // namespace

class TestSerialPortWidgetRfc2217 : public QObject
{
    Q_OBJECT

private slots:
    // Only modes 7 and 8 negotiate: a TCP client says nothing of its own.
    void negotiationOnlyInRemoteModes()
    {
        ScriptedServerPane tcp;
        QVERIFY(tcp.start(false, TcpClientMode));
        Access::beginRfc2217Session(tcp.pane); // as a stray peerArrived would
        QTest::qWait(100);
        QCOMPARE(tcp.fromPane, QByteArray());
        QVERIFY(!Access::negotiationTimer(tcp.pane));
        QVERIFY(!Access::pushRfc2217Settings(tcp.pane));

        ScriptedServerPane remote;
        QVERIFY(remote.start());
        QVERIFY(testsupport::waitUntil([&] { return !remote.fromPane.isEmpty(); }, 5000));
        // The option offers: WILL and DO COM-PORT-OPTION (44) somewhere in the greeting.
        QVERIFY2(remote.fromPane.contains(hex("FF FB 2C")) &&
                     remote.fromPane.contains(hex("FF FD 2C")),
                 remote.fromPane.toHex(' ').constData());
        QTimer *timer = Access::negotiationTimer(remote.pane);
        QVERIFY(timer && timer->isActive() && timer->isSingleShot());
        QCOMPARE(timer->interval(), 3000);
        QCOMPARE(remote.pane.rfc2217Session().state, State::Negotiating);
        // Nothing agreed yet: no requests to push.
        QVERIFY(!Access::pushRfc2217Settings(remote.pane));
    }

    // Agreed once, but the connection is gone: Break and the lines cannot be sent, and
    // the flag is put back. Mode 8 has no link yet, so its negotiation sends nothing.
    void agreedButClosed_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("RFC 2217") << 7;
        QTest::newRow("live relay") << 8;
    }
    void agreedButClosed()
    {
        QFETCH(int, mode);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        pane.applySettings(remoteSettings(pane, 9, false, mode));
        Access::beginRfc2217Session(pane); // as the controller's peerArrived would
        QTimer *timer = Access::negotiationTimer(pane);
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 3000);
        Rfc2217ClientSession &session = pane.rfc2217Session();
        session.receive(kAgree);
        QCOMPARE(session.state, State::Active);
        QVERIFY(!Access::pushRfc2217Settings(pane)); // requests made, not sent

        ControlLineLedRow *row = Access::ledRow(pane);
        clearStatus(pane);
        click(row->txLed);
        QCOMPARE(statusMessage(pane), QString("Could not send Break: the connection is not open."));
        QCOMPARE(statusTimeout(pane), 5000);
        QVERIFY(!Access::breakOn(pane));
        QCOMPARE(row->txCaption->text(), QString("TX"));

        const bool rts = pane.settings().rtsOn;
        click(row->rtsLed);
        QCOMPARE(statusMessage(pane),
                 QString("The remote peer did not accept RFC 2217 com-port control, so RTS "
                         "cannot be set from here."));
        QCOMPARE(statusTimeout(pane), 6000);
        QCOMPARE(pane.settings().rtsOn, rts);
    }

    // An agreement settles before the timer, pushes the pane's settings, shows the message
    // and the summary; answers light the lamps at once and forwarded answers come out in
    // order, one signal each.
    void agreementAndAnswers()
    {
        ScriptedServerPane s;
        QVERIFY(s.start());
        QVERIFY(testsupport::waitUntil([&] { return !s.fromPane.isEmpty(); }, 5000));
        s.fromPane.clear();
        Access::controlLinePollTimer(s.pane)->stop(); // lamps must follow the answers alone
        QVERIFY(s.send(kAgree));
        QVERIFY(testsupport::waitUntil(
            [&] { return s.pane.rfc2217Session().state == State::Active; }, 5000));
        QVERIFY(!Access::negotiationTimer(s.pane)->isActive());
        QCOMPARE(statusMessage(s.pane), QString("The remote port accepted serial parameter "
                                                "control."));
        QCOMPARE(statusTimeout(s.pane), 5000);
        // SET-BAUDRATE 19200 (command 1) among the pushed requests, DTR and RTS on.
        QVERIFY(testsupport::waitUntil(
            [&] { return s.fromPane.contains(hex("FF FA 2C 01 00 00 4B 00 FF F0")); }, 5000));
        QVERIFY(s.fromPane.contains(hex("FF FA 2C 05 08 FF F0"))); // DTR on
        QVERIFY(s.fromPane.contains(hex("FF FA 2C 05 0B FF F0"))); // RTS on
        ControlLineLedRow *row = Access::ledRow(s.pane);
        QCOMPARE(lamp(row->dtrLed), kOrange); // asked for, not confirmed
        QCOMPARE(lamp(row->rtsLed), kOrange);

        // The server confirms the rate and DTR, and reports CTS and DCD.
        QVERIFY(s.send(hex("FF FA 2C 65 00 00 4B 00 FF F0"
                           "FF FA 2C 69 08 FF F0"
                           "FF FA 2C 6B 90 FF F0")));
        QVERIFY(testsupport::waitUntil([&] { return lamp(row->dcdLed) == kGreen; }, 5000));
        QCOMPARE(lamp(row->ctsLed), kGreen);
        QCOMPARE(lamp(row->dsrLed), QString("off"));
        QCOMPARE(lamp(row->dtrLed), kGreen);
        QCOMPARE(lamp(row->rtsLed), kOrange);
        QVERIFY2(remoteSummaryShown(s.pane).startsWith("19200"),
                 qPrintable(remoteSummaryShown(s.pane)));
        QCOMPARE(s.received, QByteArray()); // none of it was data

        // Two forwarded requests, answered in one chunk: two signals in request order.
        Rfc2217ClientSession &session = s.pane.rfc2217Session();
        Rfc2217Codec::Event baud;
        baud.type = Rfc2217Codec::Event::Type::BaudRate;
        baud.value = 9600;
        Rfc2217Codec::Event dtrOff;
        dtrOff.type = Rfc2217Codec::Event::Type::Dtr;
        dtrOff.on = false;
        QByteArray bytes;
        const quint64 first = session.forwardRequest(baud, &bytes);
        session.commitForward(first);
        const quint64 second = session.forwardRequest(dtrOff, &bytes);
        session.commitForward(second);
        QVERIFY(first != 0 && second != 0 && first != second);
        QSignalSpy answered(&s.pane, &SerialPortWidget::rfc2217Answered);
        QVERIFY(s.send(hex("FF FA 2C 65 00 00 25 80 FF F0 FF FA 2C 69 09 FF F0")));
        QVERIFY(testsupport::waitUntil([&] { return answered.size() >= 2; }, 5000));
        QCOMPARE(answered.size(), 2);
        QCOMPARE(answered.at(0).at(0).toULongLong(), first);
        QCOMPARE(answered.at(1).at(0).toULongLong(), second);
    }

    // The server's bytes in pieces: only the payload reaches the taps (and so the view, the
    // log and the record), the same as one session fed them whole; memory stays bounded.
    void onlyPayloadGetsThrough_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("piece");
        QRandomGenerator random(2217);
        QByteArray noise(65536, Qt::Uninitialized);
        for (char &c : noise)
            c = char(random.bounded(256));
        QTest::newRow("random bytes, 1-byte pieces") << noise.left(4096) << 1;
        QTest::newRow("random bytes, 700-byte pieces") << noise << 700;
        QByteArray stray = "ab" + hex("FF") + "cd" + hex("FF FF") + "e" + hex("FF F1 FF FB") + "f" +
                           hex("FF FA 2C 6B") + hex("FF F0") + "g" + hex("FF") + "hi";
        QTest::newRow("stray IACs") << stray << 3;
        const QByteArray open = hex("FF FA 2C 0A") + QByteArray(1 << 20, 'A');
        QTest::newRow("1 MiB open subnegotiation")
            << QByteArray(open + hex("FF F0") + "after") << 4096;
    }
    void onlyPayloadGetsThrough()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, piece);
        ScriptedServerPane s;
        QVERIFY(s.start());
        QVERIFY(s.send(kAgree));
        QVERIFY(testsupport::waitUntil(
            [&] { return s.pane.rfc2217Session().state == State::Active; }, 5000));

        Rfc2217ClientSession reference;
        reference.begin();
        reference.receive(kAgree);
        const QByteArray payload = reference.receive(stream).data;

        for (qsizetype at = 0; at < stream.size(); at += piece)
            s.peer->write(stream.mid(at, piece));
        // A last marker, so the test knows everything before it arrived.
        s.peer->write("#END#");
        QVERIFY(s.peer->waitForBytesWritten(10000));
        QVERIFY(testsupport::waitUntil([&] { return s.received.endsWith("#END#"); }, 20000));
        QCOMPARE(s.received.size(), payload.size() + 5);
        QVERIFY(s.received.chopped(5) == payload);
        QVERIFY(s.pane.rfc2217Session().codec.subnegotiationBuffer.size() <=
                Rfc2217Codec::kMaxSubnegotiation + 1);
        QCOMPARE(s.pane.receivedByteCount(), qint64(payload.size() + 5));
    }

    // A dropped connection and a stop both end the session: timer, state, summary.
    void lifecycle_data()
    {
        QTest::addColumn<bool>("byStop");
        QTest::newRow("server closes") << false;
        QTest::newRow("pane stops") << true;
    }
    void lifecycle()
    {
        QFETCH(bool, byStop);
        ScriptedServerPane s;
        QVERIFY(s.start());
        QVERIFY(s.send(kAgree + hex("FF FA 2C 65 00 00 4B 00 FF F0")));
        QVERIFY(testsupport::waitUntil([&] { return !remoteSummaryShown(s.pane).isEmpty(); }));
        // A second connection attempt leaves a running timer behind until it settles.
        Access::beginRfc2217Session(s.pane);
        QVERIFY(Access::negotiationTimer(s.pane)->isActive());
        if (byStop) {
            s.pane.stop();
        } else {
            s.peer->close();
            QVERIFY(testsupport::waitUntil([&] { return !s.pane.portIsOpen(); }, 5000));
        }
        QVERIFY(!Access::negotiationTimer(s.pane)->isActive());
        QCOMPARE(s.pane.rfc2217Session().state, State::Negotiating);
        QVERIFY(!s.pane.rfc2217Session().pushedValid);
        QCOMPARE(remoteSummaryShown(s.pane), QString());
        QVERIFY(!Access::pushRfc2217Settings(s.pane));
    }

    // A silent listener: the timeout falls back to transparent TCP and data is unchanged.
    void silentListenerFallsBack()
    {
        ScriptedServerPane s;
        QVERIFY(s.start());
        negotiationTimesOut(s.pane);
        QCOMPARE(s.pane.rfc2217Session().state, State::TransparentTcp);
        QCOMPARE(statusMessage(s.pane),
                 QString("The remote is not an RFC 2217 server; continuing as transparent TCP. "
                         "The handshake bytes may have reached the remote serial line."));
        QCOMPARE(statusTimeout(s.pane), 5000);
        // Typed bytes go out as they are (after the option offers, which went first).
        const QByteArray offers = Rfc2217ClientSession().begin();
        QVERIFY(testsupport::waitUntil([&] { return s.fromPane.size() >= offers.size(); }));
        QCOMPARE(s.fromPane, offers);
        s.fromPane.clear();
        s.pane.setSendText(QStringLiteral("41 FF 42"), true);
        child<QAbstractButton>(s.pane, "sendButton")->click();
        QVERIFY(testsupport::waitUntil([&] { return s.fromPane.size() >= 3; }, 5000));
        QTest::qWait(50);
        QCOMPARE(s.fromPane, hex("41 FF 42"));
        QVERIFY(s.send(hex("01 FF FA 2C FF FF 02")));
        QVERIFY(s.receivedAtLeast(7));
        QCOMPARE(s.received, hex("01 FF FA 2C FF FF 02"));
        // Lamps and toggles: nothing was agreed.
        clearStatus(s.pane);
        click(Access::ledRow(s.pane)->dtrLed);
        QVERIFY(statusMessage(s.pane).endsWith("so DTR cannot be set from here."));
        QVERIFY(s.pane.settings().dtrOn);
    }

    // pyserial's RFC 2217 server over its loop:// port: it confirms settings, lines and
    // Break, echoes data and reports CTS following RTS, DSR following DTR and DCD on. The
    // output lamps go orange when asked for and green once confirmed; the input lamps
    // light from the server's notifications with the poll stopped.
    void pyserialLoopServer()
    {
        auto server = testsupport::startSystemPython(
            {QStringLiteral(PELORIN_TERMINAL_TEST_DIR "/rfc2217_loop_server.py")});
        QString error;
        const std::optional<QByteArray> line = testsupport::waitForPeerLine(server.get(), &error);
        QVERIFY2(line, qPrintable(error));
        const quint16 port = quint16(line->trimmed().toUInt());
        QVERIFY(port != 0);

        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        Access::controlLinePollTimer(pane)->stop();
        QByteArray received;
        connect(&pane, &SerialPortWidget::rxTapped, this,
                [&](const QByteArray &raw, const QString &) { received += raw; });
        pane.applySettings(remoteSettings(pane, port, false));
        QVERIFY(pane.start());
        ControlLineLedRow *row = Access::ledRow(pane);
        // The DTR lamp after every chunk the pane took from the server.
        QStringList dtrSeen;
        QTcpSocket *socket = Access::controller(pane)->tcpClient;
        QVERIFY(socket);
        connect(socket, &QIODevice::readyRead, this, [&] {
            if (dtrSeen.value(dtrSeen.size() - 1) != lamp(row->dtrLed))
                dtrSeen << lamp(row->dtrLed);
        });
        QVERIFY(testsupport::waitUntil([&] { return pane.rfc2217Session().state == State::Active; },
                                       2500));
        QVERIFY(!Access::negotiationTimer(pane)->isActive());
        QVERIFY(testsupport::waitUntil(
            [&] {
                return lamp(row->dtrLed) == kGreen && lamp(row->rtsLed) == kGreen &&
                       lamp(row->ctsLed) == kGreen && lamp(row->dsrLed) == kGreen &&
                       lamp(row->dcdLed) == kGreen;
            },
            5000));
        QCOMPARE(lamp(row->riLed), QString("off"));
        QVERIFY2(dtrSeen.contains(kOrange) && dtrSeen.indexOf(kOrange) < dtrSeen.indexOf(kGreen),
                 qPrintable(dtrSeen.join(", ")));
        QVERIFY2(remoteSummaryShown(pane).startsWith("19200 8N1"),
                 qPrintable(remoteSummaryShown(pane)));

        // DTR off: asked, confirmed, and DSR follows on the loop.
        clearStatus(pane);
        click(row->dtrLed);
        QCOMPARE(statusMessage(pane), QString("Asked the remote port for DTR low; the lamp turns "
                                              "green when the server confirms it."));
        QCOMPARE(statusTimeout(pane), 5000);
        QVERIFY(!pane.settings().dtrOn);
        QVERIFY(testsupport::waitUntil(
            [&] { return lamp(row->dtrLed) == "off" && lamp(row->dsrLed) == "off"; }, 5000));
        QVERIFY(pane.rfc2217Session().remoteDtrKnown && !pane.rfc2217Session().remoteDtr);
        QCOMPARE(lamp(row->ctsLed), kGreen);

        // RTS off: CTS follows.
        click(row->rtsLed);
        QVERIFY(testsupport::waitUntil(
            [&] { return lamp(row->rtsLed) == "off" && lamp(row->ctsLed) == "off"; }, 5000));

        // Break, answered by the server.
        qint64 now = 0;
        Access::setLineClock(pane, [&now] { return now; });
        click(row->txLed);
        QCOMPARE(statusMessage(pane),
                 QString("Sent Break to the remote port; it is released when you let go."));
        QVERIFY(Access::breakOn(pane));
        now = 300;
        QTimer *hold = Access::breakHoldTimer(pane);
        QVERIFY(hold->isActive());
        hold->stop();
        QMetaObject::invokeMethod(hold, "timeout");
        QVERIFY(!Access::breakOn(pane));
        const auto breakOutstanding = [&] {
            for (const Rfc2217ClientSession::Outstanding &o : pane.rfc2217Session().outstanding)
                if (o.type == Rfc2217Codec::Event::Type::Break)
                    return true;
            return false;
        };
        QVERIFY(testsupport::waitUntil([&] { return !breakOutstanding(); }, 5000));

        // Data with 0xFF comes back once, unescaped.
        QVERIFY(Access::controller(pane)->sendTcpClient(
            pane.rfc2217Session().encodePayload(hex("01 FF 02 FF FF 03"))));
        QVERIFY(testsupport::waitUntil([&] { return received.size() >= 6; }, 5000));
        QTest::qWait(50);
        QCOMPARE(received, hex("01 FF 02 FF FF 03"));

        pane.stop();
        QVERIFY(server->waitForFinished(5000));
    }

    // Against ser2net with RFC 2217: settled before the timer; with the remote's own config
    // kept the summary is the device's 9600 8N1 and a lamp click explains; driven, the
    // pane's rate reaches the device, data with 0xFF arrives once, Break is sent, and the
    // output lamps stay orange (ser2net confirms no line request on a pty).
    void ser2netRfc2217_data()
    {
        QTest::addColumn<bool>("useRemote");
        QTest::newRow("own config kept") << true;
        QTest::newRow("driven from the pane") << false;
    }
    void ser2netRfc2217()
    {
        QFETCH(bool, useRemote);
        Ser2netPane p;
        QString error;
        QVERIFY2(p.start(QStringLiteral("telnet(rfc2217),"), useRemote, &error), qPrintable(error));
        SerialPortWidget &pane = p.pane;
        Ser2netRig &rig = p.rig;
        QByteArray &received = p.received;
        QVERIFY(testsupport::waitUntil([&] { return pane.rfc2217Session().state == State::Active; },
                                       2500));
        QVERIFY(Access::negotiationTimer(pane) && !Access::negotiationTimer(pane)->isActive());
        QCOMPARE(statusMessage(pane),
                 QString("The remote port accepted serial parameter control."));
        ControlLineLedRow *row = Access::ledRow(pane);

        // Typed bytes with 0xFF reach the device once, and the TX lamp flashes.
        rig.device->clear();
        pane.setSendText(QStringLiteral("61 FF 62 FF FF 63"), true);
        child<QAbstractButton>(pane, "sendButton")->click();
        QCOMPARE(lamp(row->txLed), kGreen);
        QVERIFY(testsupport::waitUntil([&] { return rig.device->read().size() >= 6; }, 5000));
        QTest::qWait(50);
        QCOMPARE(rig.device->read(), hex("61 FF 62 FF FF 63"));

        if (useRemote) {
            QVERIFY(testsupport::waitUntil(
                [&] { return remoteSummaryShown(pane).startsWith("9600 8N1"); }, 5000));
            for (HLed *led : {row->txLed, row->dtrLed, row->rtsLed}) {
                clearStatus(pane);
                click(led);
                QVERIFY(statusMessage(pane).startsWith(
                    "The remote port is left under its own configuration."));
                QCOMPARE(statusTimeout(pane), 8000);
            }
            QVERIFY(sttyOf(rig.pty.portA()).contains("speed 9600 baud"));
        } else {
            QVERIFY(testsupport::waitUntil(
                [&] { return remoteSummaryShown(pane).startsWith("19200 8N1"); }, 5000));
            QVERIFY(sttyOf(rig.pty.portA()).contains("speed 19200 baud"));
            clearStatus(pane);
            click(row->txLed);
            QCOMPARE(statusMessage(pane),
                     QString("Sent Break to the remote port; it is released when you let go."));
            QCOMPARE(statusTimeout(pane), 5000);
            QVERIFY(Access::breakOn(pane));
            QCOMPARE(row->txCaption->text(), QString("BRK"));
            Access::pollControlLines(pane);
            QCOMPARE(lamp(row->dtrLed), kOrange);
            QCOMPARE(lamp(row->rtsLed), kOrange);
        }
        // The device's bytes, 0xFF among them, reach the pane once and unescaped.
        rig.device->clear();
        QVERIFY(rig.device->write(hex("03 FF 04 FF FA 2C 05")));
        QVERIFY(testsupport::waitUntil([&] { return received.size() >= 7; }, 5000));
        QTest::qWait(50);
        QCOMPARE(received, hex("03 FF 04 FF FA 2C 05"));
        // ser2net reports modem state 0 on a pty: the input lamps stay dark.
        Access::pollControlLines(pane);
        for (HLed *led : {row->ctsLed, row->dsrLed, row->dcdLed, row->riLed})
            QCOMPARE(lamp(led), QString("off"));
        pane.stop();
    }

    // Plain Telnet: the timeout falls back with its message; with the own config cleared a
    // DTR click is put back and explained.
    void ser2netPlainTelnet()
    {
        Ser2netPane p;
        QString error;
        QVERIFY2(p.start(QStringLiteral("telnet,"), false, &error), qPrintable(error));
        SerialPortWidget &pane = p.pane;
        Ser2netRig &rig = p.rig;
        QByteArray &received = p.received;
        QVERIFY(testsupport::waitUntil([&] { return pane.portIsOpen(); }, 5000));
        QTest::qWait(200); // ser2net's own option talk, which does not settle anything
        QCOMPARE(pane.rfc2217Session().state, State::Negotiating);
        negotiationTimesOut(pane);
        QCOMPARE(pane.rfc2217Session().state, State::PlainTelnet);
        QCOMPARE(statusMessage(pane), QString("The remote does not support serial parameter "
                                              "control; continuing as plain Telnet."));
        clearStatus(pane);
        click(Access::ledRow(pane)->dtrLed);
        QCOMPARE(statusMessage(pane),
                 QString("The remote peer did not accept RFC 2217 com-port control, so DTR "
                         "cannot be set from here."));
        QCOMPARE(statusTimeout(pane), 6000);
        QVERIFY(pane.settings().dtrOn);
        // Typed bytes go out escaped and reach the device once (and show it is open).
        rig.device->clear();
        pane.setSendText(QStringLiteral("44 FF 45"), true);
        child<QAbstractButton>(pane, "sendButton")->click();
        QVERIFY(testsupport::waitUntil([&] { return rig.device->read().size() >= 3; }, 5000));
        QTest::qWait(50);
        QCOMPARE(rig.device->read(), hex("44 FF 45"));
        rig.device->clear();
        QVERIFY(rig.device->write(hex("41 FF 42")));
        QVERIFY(testsupport::waitUntil([&] { return received.endsWith(hex("41 FF 42")); }, 5000));
        pane.stop();
    }

    // Raw TCP: the transparent-TCP message at the timeout, data unchanged.
    void ser2netRawTcp()
    {
        Ser2netPane p;
        QString error;
        QVERIFY2(p.start(QString(), false, &error), qPrintable(error));
        SerialPortWidget &pane = p.pane;
        Ser2netRig &rig = p.rig;
        QByteArray &received = p.received;
        QVERIFY(testsupport::waitUntil([&] { return pane.portIsOpen(); }, 5000));
        negotiationTimesOut(pane);
        QCOMPARE(pane.rfc2217Session().state, State::TransparentTcp);
        QVERIFY(statusMessage(pane).startsWith("The remote is not an RFC 2217 server; continuing "
                                               "as transparent TCP."));
        // ser2net has the device open once the option offers came through to it (a raw
        // accepter passes them on, as the fallback message warns).
        const QByteArray offers = Rfc2217ClientSession().begin();
        QVERIFY(testsupport::waitUntil([&] { return rig.device->read().size() >= offers.size(); },
                                       5000));
        QCOMPARE(rig.device->read(), offers);
        rig.device->clear();
        QVERIFY(rig.device->write(hex("FF FA 2C 01 FF F0")));
        QVERIFY(testsupport::waitUntil([&] { return received.size() >= 6; }, 5000));
        QCOMPARE(received, hex("FF FA 2C 01 FF F0"));
        pane.stop();
    }
};

QTEST_MAIN(TestSerialPortWidgetRfc2217)
#include "tst_serialportwidget_rfc2217.moc"
