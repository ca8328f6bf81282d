// The pane's send road against real peers: the send button on pseudo-terminals, the send
// loop, library commands, the automation writers, the two write paths over a TCP server
// with clients from two loopback addresses and over UDP, terminal typing with local echo,
// and the pane's event filter on the badges.
#include "terminal/serialportwidget.h"

#include "port/connection_controller.h"
#include "port/multiclientserver.h"
#include "support/pane_pty_rig.h"
#include "support/test_support.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_test_access.h"

#include "ui_serialportwidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QUdpSocket>

using Access = SerialPortWidgetTestAccess;
using namespace panetest;

namespace {

QString statusMessage(SerialPortWidget &pane)
{
    return child<QStatusBar>(pane, "statusbar")->currentMessage();
}

QPlainTextEdit *sendBox(SerialPortWidget &pane)
{
    return child<QPlainTextEdit>(pane, "textEdit");
}

void clickSend(SerialPortWidget &pane)
{
    child<QAbstractButton>(pane, "sendButton")->click();
}

int openedNotes(const SerialPortWidget &pane)
{
    int n = 0;
    for (const QString &note : noteTexts(pane.sessionRecorder()))
        n += note.startsWith("Opened ");
    return n;
}

// The sent bytes of the record with their peers.
QList<QPair<QByteArray, QString>> recordedTx(const SerialPortWidget &pane)
{
    QList<QPair<QByteArray, QString>> out;
    for (const SessionEvent &event : pane.sessionRecorder().events()) {
        if (event.kind == 1)
            out.append({event.data, event.peer});
    }
    return out;
}

using testsupport::readUntil;

using testsupport::PanePtyRig;

// A TCP server pane on 127.0.0.1 with two clients, from 127.0.0.2 and 127.0.0.5.
struct TcpServerRig : ReadyPane
{
    QTcpSocket a, b;
    QString keyA, keyB;
    bool setUp(int clients = 2)
    {
        // Port 0: the system picks a free port as the server listens, so no other program
        // on a busy machine can take it between a look-up and the listen.
        Settings s = pane.settings();
        s.mode = TcpServerMode;
        s.targetPort = 0;
        pane.applySettings(s);
        if (!pane.start())
            return false;
        const quint16 port = Access::controller(pane)->tcpServerEndpoint()->serverPort();
        QTcpSocket *sockets[] = {&a, &b};
        const char *from[] = {"127.0.0.2", "127.0.0.5"};
        for (int i = 0; i < clients; ++i) {
            if (!sockets[i]->bind(QHostAddress(QString::fromLatin1(from[i])), 0))
                return false;
            sockets[i]->connectToHost(QHostAddress::LocalHost, port);
            if (!sockets[i]->waitForConnected(5000))
                return false;
            // One at a time, so the server's list has them in this order.
            if (!testsupport::waitUntil([&] {
                    return child<QTreeWidget>(pane, "clientTw")->topLevelItemCount() == i + 1;
                }))
                return false;
        }
        // The server names its clients (a dual-stack listener in the IPv4-mapped form).
        const ConnectionController *controller = Access::controller(pane);
        keyA = controller->tcpServerPeerAt(0);
        keyB = controller->tcpServerPeerAt(1);
        return clients < 2 || (keyA.contains("127.0.0.2:") && keyB.contains("127.0.0.5:"));
    }
};

// The default format with "Display Send" on and no stamps in the view.
FormatSetting echoingFormat()
{
    FormatSetting f = SettingsService::defaultFormatSettings();
    f.DisplaySendMsg = true;
    f.DisplayMsgTime = false;
    return f;
}

Command textCommand(const QString &name, const QString &text)
{
    Command c;
    c.name = name;
    c.text = text;
    c.lineEnding = 0;
    c.checksum = 0;
    return c;
}

} // namespace

class TestSerialPortWidgetSend : public QObject
{
    Q_OBJECT

private slots:
    // What the send box holds arrives byte for byte, and the history keeps its entry; the
    // pane is closed, so every Send also opens it.
    void sendBoxArrives_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<bool>("formatSend");
        QTest::addColumn<int>("lineEnding"); // -1: no line ending appended
        QTest::addColumn<bool>("escapes");
        QTest::addColumn<int>("checksum");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("boxAfter");

        QTest::newRow("text") << "hello" << false << false << -1 << false << 0
                              << QByteArray("hello") << "hello"
                              << "hello";
        QTest::newRow("text CR LF") << "AT" << false << false << int(LineEndingCRLF) << false << 0
                                    << QByteArray("AT\r\n") << "AT"
                                    << "AT";
        QTest::newRow("text LF CR, two lines") << "a\nb" << false << false << int(LineEndingLFCR)
                                               << false << 0 << QByteArray("a\n\rb\n\r") << "a\nb"
                                               << "a\nb";
        QTest::newRow("escapes") << "A\\x01\\x7fB" << false << false << -1 << true << 0
                                 << QByteArray("A\x01\x7f"
                                               "B")
                                 << "A\\x01\\x7fB"
                                 << "A\\x01\\x7fB";
        QTest::newRow("text SUM8") << "AB" << false << false << -1 << false << int(ChecksumSum8)
                                   << QByteArray("AB\x83") << "AB"
                                   << "AB";
        QTest::newRow("hex formatted") << "01 0a ff" << true << true << -1 << false << 0
                                       << QByteArray("\x01\x0a\xff", 3) << "01 0A FF "
                                       << "01 0A FF ";
        QTest::newRow("hex as typed, upper-cased entry")
            << "ab cd" << true << false << -1 << false << 0 << QByteArray("\xab\xcd") << "AB CD"
            << "ab cd";
        QTest::newRow("hex CRC-16/MODBUS")
            << "0103" << true << false << -1 << false << int(ChecksumCrc16Modbus)
            << QByteArray("\x01\x03\x40\x21", 4) << "0103"
            << "0103";
    }

    void sendBoxArrives()
    {
        QFETCH(QString, text);
        QFETCH(bool, hex);
        QFETCH(bool, formatSend);
        QFETCH(int, lineEnding);
        QFETCH(bool, escapes);
        QFETCH(int, checksum);
        QFETCH(QByteArray, wire);
        QFETCH(QString, entry);
        QFETCH(QString, boxAfter);

        FormatSetting f = SettingsService::defaultFormatSettings();
        f.FormatSend = formatSend;
        f.TxAutoFeedLine = lineEnding >= 0;
        f.TxLineEndingMode = std::max(lineEnding, 0);
        f.SendEscapes = escapes;
        f.SendChecksum = checksum;
        PanePtyRig rig;
        QVERIFY(rig.setUp(f));
        SerialPortWidget &pane = *rig.pane;
        QVERIFY(!pane.portIsOpen());
        pane.setSendText(text, hex);
        QSignalSpy changed(&pane, &SerialPortWidget::settingsChanged);
        clickSend(pane);

        QCOMPARE(rig.farEnd(wire.size()), wire);
        QVERIFY(pane.portIsOpen());
        QCOMPARE(pane.runState(), 0);
        QCOMPARE(openedNotes(pane), 1);
        QCOMPARE(pane.sendHistory(), QStringList{entry});
        QVERIFY(changed.count() >= 1);
        QCOMPARE(sendBox(pane)->toPlainText(), boxAfter);
        QCOMPARE(pane.sentByteCount(), qint64(wire.size()));
        QCOMPARE(recordedTx(pane), (QList<QPair<QByteArray, QString>>{{wire, QString()}}));
    }

    // Send runs start afterwards also on an open pane: a paused view resumes and the loop's
    // line index returns to 0, but the open port is not opened again, so no second opening
    // is noted.
    void sendOnOpenPaneRunsStart_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<int>("notes");
        QTest::newRow("running") << false << 1;
        QTest::newRow("paused") << true << 1;
    }

    void sendOnOpenPaneRunsStart()
    {
        QFETCH(bool, paused);
        QFETCH(int, notes);
        PanePtyRig rig;
        QVERIFY(rig.setUp());
        SerialPortWidget &pane = *rig.pane;
        QVERIFY(pane.start());
        if (paused) {
            pane.pause();
            QCOMPARE(pane.runState(), 1);
        }
        Access::sendLineIndex(pane) = 5;
        pane.setSendText("x", false);
        clickSend(pane);
        QCOMPARE(rig.farEnd(1), QByteArray("x"));
        QCOMPARE(pane.runState(), 0);
        QCOMPARE(openedNotes(pane), notes);
        QCOMPARE(Access::sendLineIndex(pane), 0);
    }

    // An empty box sends nothing and takes the focus; the button still opens the pane.
    void emptyBoxTakesFocus()
    {
        PanePtyRig rig;
        QVERIFY(rig.setUp());
        SerialPortWidget &pane = *rig.pane;
        QVERIFY(rig.focusView());
        clickSend(pane);
        QVERIFY(pane.portIsOpen());
        QVERIFY(sendBox(pane)->hasFocus());
        QVERIFY(pane.sendHistory().isEmpty());
        QCOMPARE(pane.sentByteCount(), qint64(0));
        QCOMPARE(rig.farEndNow(), QByteArray());
    }

    // A text the send encoding cannot carry: its error for 10 s, no entry, no echo, and
    // nothing on the wire.
    void rejectedTextLeavesNoTrace()
    {
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.SendEncoding = "ISO-8859-1";
        f.DisplaySendMsg = true;
        PanePtyRig rig;
        QVERIFY(rig.setUp(f));
        SerialPortWidget &pane = *rig.pane;
        QVERIFY(pane.start());
        pane.setSendText(QString::fromUtf8("ok 中"), false);
        QSignalSpy changed(&pane, &SerialPortWidget::settingsChanged);
        clickSend(pane);
        QVERIFY(statusMessage(pane).contains(QString::fromUtf8("'中'")));
        QVERIFY(statusMessage(pane).contains("ISO-8859-1"));
        QVERIFY(pane.sendHistory().isEmpty());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(viewText(pane), QString());
        QCOMPARE(pane.sentByteCount(), qint64(0));
        QCOMPARE(rig.farEndNow(), QByteArray());
    }

    // The echo of the box is shown before the write, so it shows when the write fails;
    // the failed write books nothing.
    void echoShowsWhenTheWriteFails()
    {
        ReadyPane p;
        p.pane.applyFormatSetting(echoingFormat());
        p.pane.applySettings(listening(p.pane.settings(), TcpServerMode));
        QVERIFY(p.pane.start());
        QSignalSpy tapped(&p.pane, &SerialPortWidget::txTapped);
        p.pane.setSendText("nobody hears", false);
        clickSend(p.pane);
        QVERIFY(viewText(p.pane).contains("nobody hears"));
        QCOMPARE(p.pane.sentByteCount(), qint64(0));
        QVERIFY(recordedTx(p.pane).isEmpty());
        QCOMPARE(tapped.count(), 0);
        QCOMPARE(p.pane.sendHistory(), QStringList{"nobody hears"});
    }

    // Repeated sends keep one entry each, newest first.
    void historyNewestFirstWithoutRepeats()
    {
        ReadyPane p;
        for (const char *text : {"a", "b", "a", "c"})
            Access::encodeSendData(p.pane, QString::fromLatin1(text));
        QCOMPARE(p.pane.sendHistory(), (QStringList{"c", "a", "b"}));
        // Hex entries are upper-cased, so two spellings are one entry.
        p.pane.setSendText("0a", true);
        Access::encodeSendData(p.pane, "0a");
        Access::encodeSendData(p.pane, "0A");
        QCOMPARE(p.pane.sendHistory(), (QStringList{"0A", "c", "a", "b"}));
    }

    // Line by Line keeps empty lines: A, "", B sends A, nothing, B, A; the box keeps all
    // its lines (also in hex with FormatSend on) and each line sent is the newest entry.
    void lineByLineTicks_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QList<QByteArray>>("ticks");
        QTest::addColumn<QString>("newest");

        QTest::newRow("text") << "A\n\nB" << false << QList<QByteArray>{"A", "", "B", "A"} << "A";
        QTest::newRow("hex formatted")
            << "01 02\n\n0a" << true << QList<QByteArray>{"\x01\x02", "", "\x0a", "\x01\x02"}
            << "01 02 ";
    }

    void lineByLineTicks()
    {
        QFETCH(QString, box);
        QFETCH(bool, hex);
        QFETCH(QList<QByteArray>, ticks);
        QFETCH(QString, newest);
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.FormatSend = true;
        PanePtyRig rig;
        QVERIFY(rig.setUp(f));
        SerialPortWidget &pane = *rig.pane;
        QVERIFY(pane.start());
        pane.setSendText(box, hex);
        child<QCheckBox>(pane, "cbLinebyLine")->setChecked(true);
        child<QAbstractButton>(pane, "autoSendBox")->click();
        QVERIFY(Access::timers(pane).send->isActive());
        Access::timers(pane).send->stop(); // the test ticks by itself

        for (const QByteArray &expected : std::as_const(ticks)) {
            Access::sendTick(pane);
            if (expected.isEmpty())
                QCOMPARE(rig.farEndNow(), QByteArray());
            else
                QCOMPARE(rig.farEnd(expected.size()), expected);
            QCOMPARE(sendBox(pane)->toPlainText(), box);
        }
        QCOMPARE(pane.sendHistory().first(), newest);
        QCOMPARE(pane.sendHistory().size(), 2);
        // The index is taken modulo the lines of the box as it is now.
        pane.setSendText("only", false);
        Access::sendLineIndex(pane) = 7;
        Access::sendTick(pane);
        QCOMPARE(rig.farEnd(4), QByteArray("only"));
    }

    // A tick does nothing while closed, with Loop off or during a transfer; it never opens.
    void loopTickIdles_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("closed") << "closed";
        QTest::newRow("loop off") << "loop off";
        QTest::newRow("transfer") << "transfer";
    }

    void loopTickIdles()
    {
        QFETCH(QString, state);
        PanePtyRig rig;
        QVERIFY(rig.setUp());
        SerialPortWidget &pane = *rig.pane;
        pane.setSendText("tick", false);
        if (state != "closed")
            QVERIFY(pane.start());
        if (state != "loop off")
            Access::format(pane).AutoSend = true;
        if (state == "transfer")
            Access::startTransfer(pane);
        Access::sendTick(pane);
        QCOMPARE(pane.portIsOpen(), state != "closed");
        QVERIFY(pane.sendHistory().isEmpty());
        QCOMPARE(rig.farEndNow(), QByteArray());
    }

    // A command on a closed serial pane is written (the write opens the port), start runs
    // after it; the echo comes first.
    void commandOpensClosedPane()
    {
        PanePtyRig rig;
        QVERIFY(rig.setUp(echoingFormat()));
        SerialPortWidget &pane = *rig.pane;
        QString error = "untouched";
        QVERIFY(pane.sendCommand(textCommand("Ping", "PING"), &error));
        QCOMPARE(error, QString("untouched"));
        QCOMPARE(rig.farEnd(4), QByteArray("PING"));
        QVERIFY(pane.portIsOpen());
        QCOMPARE(pane.runState(), 0);
        QCOMPARE(openedNotes(pane), 1);
        QVERIFY(viewText(pane).contains("PING"));
        // Commands leave the send history alone.
        QVERIFY(pane.sendHistory().isEmpty());
        // On an open pane start does not run again.
        QVERIFY(pane.sendCommand(textCommand("Ping", "PING"), &error));
        QCOMPARE(openedNotes(pane), 1);
    }

    void commandRefusals_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("message");
        QTest::newRow("codec") << "codec"
                               << QString::fromUtf8(
                                      "Command \"Bad\": The character '中' cannot be encoded as "
                                      "ISO-8859-1. Change the encoding or edit the message.");
        QTest::newRow("not accepted") << "no client"
                                      << "The connection did not accept the command.";
        QTest::newRow("transfer")
            << "transfer"
            << "A file transfer is using this port. Sending data now would corrupt it.";
    }

    void commandRefusals()
    {
        QFETCH(QString, cause);
        QFETCH(QString, message);
        ReadyPane p;
        FormatSetting f = p.pane.formatSettings();
        f.SendEncoding = "ISO-8859-1";
        p.pane.applyFormatSetting(f);
        p.pane.applySettings(listening(p.pane.settings(), TcpServerMode));
        QVERIFY(p.pane.start()); // a TCP server without clients accepts nothing
        if (cause == "transfer")
            Access::startTransfer(p.pane);
        const Command command =
            textCommand("Bad", cause == "codec" ? QString::fromUtf8("x中") : QString("fine"));
        QString error;
        QVERIFY(!p.pane.sendCommand(command, &error));
        QCOMPARE(error, message);
        QCOMPARE(statusMessage(p.pane), message);
        QVERIFY(!p.pane.sendCommand(command, nullptr));
        QCOMPARE(p.pane.sentByteCount(), qint64(0));
    }

    // The writes of sequences and scripts need an open connection and report what went
    // wrong in the script's terms.
    void automationWrites()
    {
        PanePtyRig rig;
        QVERIFY(rig.setUp(echoingFormat()));
        SerialPortWidget &pane = *rig.pane;
        QString error;
        QVERIFY(!Access::sendSequenceBytes(pane, "seq"));
        QVERIFY(!Access::sendScriptBytes(pane, "lua", &error));
        QCOMPARE(error, QString("The connection is not open."));
        QVERIFY(!pane.portIsOpen()); // neither opens

        QVERIFY(pane.start());
        QVERIFY(Access::sendSequenceBytes(pane, "seq"));
        QVERIFY(Access::sendScriptBytes(pane, "lua", &error));
        QCOMPARE(rig.farEnd(6), QByteArray("seqlua"));
        QVERIFY(viewText(pane).contains("seq"));
        QVERIFY(viewText(pane).contains("lua"));
        QTRY_COMPARE(pane.sentByteCount(), qint64(6));

        Access::startTransfer(pane);
        QVERIFY(!Access::sendSequenceBytes(pane, "x"));
        QVERIFY(!Access::sendAutoReply(pane, "x", QString()));
        QVERIFY(!Access::sendScriptBytes(pane, "x", &error));
        QCOMPARE(error,
                 QString("A file transfer is using this port. Sending data now would corrupt it."));
        QCOMPARE(rig.farEndNow(), QByteArray());
    }

    void ensurePortOpenForSend_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("error");
        QTest::newRow("serial opens") << int(SerialPortMode) << true << QString();
        QTest::newRow("serial device gone") << -1 << false << "The connection is not open.";
        QTest::newRow("TCP client connecting")
            << int(TcpClientMode) << false << "Connecting... try again once the connection is up.";
        QTest::newRow("RFC 2217 connecting")
            << int(Rfc2217ClientMode) << false
            << "Connecting... try again once the connection is up.";
    }

    void ensurePortOpenForSend()
    {
        QFETCH(int, mode);
        QFETCH(bool, open);
        QFETCH(QString, error);
        testsupport::PtyPair pty;
        QVERIFY(pty.start());
        const QString device = mode < 0 ? QString("/nonexistent/ttyPelorin") : pty.portA();
        ListedPorts ports({device});
        SerialPortWidget pane;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Settings s = SettingsService::defaultPortSettings(device);
        s.mode = std::max(mode, 0);
        s.targetHost = "127.0.0.1";
        s.targetPort = server.serverPort();
        pane.applySettings(s);
        pane.applyFormatSetting(SettingsService::defaultFormatSettings());
        QString got = "untouched";
        QCOMPARE(Access::ensurePortOpenForSend(pane, &got), open);
        QCOMPARE(got, open ? QString("untouched") : error);
    }

    // A TCP client pane that is not connected: the first Send starts the connection and
    // the bytes go out once the server takes it.
    void tcpClientFirstSendWaitsForConnect()
    {
        ReadyPane p;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        server.pauseAccepting();
        Settings s = p.pane.settings();
        s.mode = TcpClientMode;
        s.targetHost = "127.0.0.1";
        s.targetPort = server.serverPort();
        p.pane.applySettings(s);
        p.pane.setSendText("early", false);
        clickSend(p.pane);
        QTest::qWait(50);
        server.resumeAccepting();
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket *peer = server.nextPendingConnection();
        QCOMPARE(readUntil(*peer, 5), QByteArray("early"));
        QCOMPARE(p.pane.sentByteCount(), qint64(5));
    }

    // Sends of the form and raw writes of a TCP server pane: the chosen client, the first
    // when none is chosen, all clients as "*"; the record books the peer, the tap only
    // when the write named it.
    void tcpServerPeers()
    {
        TcpServerRig r;
        QVERIFY(r.setUp());
        SerialPortWidget &pane = r.pane;
        QList<QPair<QByteArray, QString>> taps;
        connect(&pane, &SerialPortWidget::txTapped, this,
                [&](const QByteArray &bytes, const QString &peer) {
                    taps.append({bytes, peer});
                });

        // No row chosen: the first client.
        QVERIFY(Access::sendMessage(pane, "one"));
        QCOMPARE(readUntil(r.a, 3), QByteArray("one"));
        // The second row chosen.
        auto *list = child<QTreeWidget>(pane, "clientTw");
        list->setCurrentItem(list->topLevelItem(1));
        QVERIFY(Access::sendMessage(pane, "two"));
        QCOMPARE(readUntil(r.b, 3), QByteArray("two"));
        // An auto reply without a peer goes to everyone as "*"; with one, to that client.
        QVERIFY(Access::sendAutoReply(pane, "all", QString()));
        QCOMPARE(readUntil(r.a, 3), QByteArray("all"));
        QCOMPARE(readUntil(r.b, 3), QByteArray("all"));
        QVERIFY(Access::sendAutoReply(pane, "you", r.keyA));
        QCOMPARE(readUntil(r.a, 3), QByteArray("you"));
        QCOMPARE(Access::writeRaw(pane, "nobody", false, UdpTargetMode::LastSender, "127.0.0.9:1"),
                 qint64(0));

        const QList<QPair<QByteArray, QString>> booked{
            {"one", r.keyA}, {"two", r.keyB}, {"all", "*"}, {"you", r.keyA}};
        QCOMPARE(recordedTx(pane), booked);
        const QList<QPair<QByteArray, QString>> tapped{
            {"one", QString()}, {"two", QString()}, {"all", QString()}, {"you", r.keyA}};
        QCOMPARE(taps, tapped);
        // The count is what left, to each client: the write to all went twice.
        QCOMPARE(pane.sentByteCount(), qint64(15));
        QCOMPARE(r.b.bytesAvailable() + r.b.readAll().size(), qint64(0));
    }

    // Send on an open server pane writes to the open server and never listens or binds
    // again: two Sends in a row reach the first client or peer, a third the chosen one,
    // every client stays connected and listed, the sent count is what the clients read,
    // and the record notes one opening. A paused view still resumes.
    void sendOnOpenServerPane_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("paused");
        QTest::newRow("TCP server") << int(TcpServerMode) << false;
        QTest::newRow("TCP server, paused") << int(TcpServerMode) << true;
        QTest::newRow("UDP server") << int(UdpServerMode) << false;
        QTest::newRow("UDP server, paused") << int(UdpServerMode) << true;
    }

    void sendOnOpenServerPane()
    {
        QFETCH(int, mode);
        QFETCH(bool, paused);
        const bool tcp = mode == TcpServerMode;
        TcpServerRig r;
        SerialPortWidget &pane = r.pane;
        QUdpSocket peerA, peerB;
        if (tcp) {
            QVERIFY(r.setUp());
        } else {
            Settings s = pane.settings();
            s.mode = UdpServerMode;
            s.udpServerPort = 0; // the system's free port, taken as it binds
            pane.applySettings(s);
            QVERIFY(pane.start());
            const quint16 port = Access::controller(pane)->udpEndpoint()->localPort();
            QVERIFY(peerA.bind(QHostAddress("127.0.0.2"), 0));
            QVERIFY(peerB.bind(QHostAddress("127.0.0.5"), 0));
            peerA.writeDatagram("hi", QHostAddress::LocalHost, port);
            QVERIFY(testsupport::waitUntil([&] { return pane.receivedByteCount() == 2; }));
            peerB.writeDatagram("hi", QHostAddress::LocalHost, port);
            QVERIFY(testsupport::waitUntil([&] { return pane.receivedByteCount() == 4; }));
        }
        auto *list = child<QTreeWidget>(pane, "clientTw");
        QVERIFY(testsupport::waitUntil([&] { return list->topLevelItemCount() == 2; }));
        QVERIFY(!list->currentItem());

        // What the first and the second client or peer read, for as long as it takes.
        QByteArray gotA, gotB;
        const auto readBoth = [&](qsizetype a, qsizetype b) {
            return testsupport::waitUntil([&] {
                if (tcp) {
                    gotA += r.a.readAll();
                    gotB += r.b.readAll();
                } else {
                    while (peerA.hasPendingDatagrams())
                        gotA += peerA.receiveDatagram().data();
                    while (peerB.hasPendingDatagrams())
                        gotB += peerB.receiveDatagram().data();
                }
                return gotA.size() >= a && gotB.size() >= b;
            });
        };
        if (paused) {
            pane.pause();
            QCOMPARE(pane.runState(), 1);
        }

        const QByteArray hello = "hello clients";
        pane.setSendText(QString::fromLatin1(hello), false);
        clickSend(pane);
        QCOMPARE(pane.runState(), 0);
        clickSend(pane);
        QVERIFY(readBoth(2 * hello.size(), 0));
        QCOMPARE(gotA, hello + hello);
        list->setCurrentItem(list->topLevelItem(1));
        clickSend(pane);
        QVERIFY(readBoth(2 * hello.size(), hello.size()));
        QCOMPARE(gotB, hello);
        QTest::qWait(100);
        readBoth(0, 0);
        QCOMPARE(gotA, hello + hello);
        QCOMPARE(pane.sentByteCount(), qint64(gotA.size() + gotB.size()));

        // All still there: listed, connected, and heard from.
        QCOMPARE(list->topLevelItemCount(), 2);
        const qint64 before = pane.receivedByteCount();
        if (tcp) {
            QCOMPARE(r.a.state(), QAbstractSocket::ConnectedState);
            QCOMPARE(r.b.state(), QAbstractSocket::ConnectedState);
            r.b.write("still here");
        } else {
            peerB.writeDatagram("still here", QHostAddress::LocalHost,
                                Access::controller(pane)->udpEndpoint()->localPort());
        }
        QVERIFY(testsupport::waitUntil([&] { return pane.receivedByteCount() == before + 10; }));
        QCOMPARE(openedNotes(pane), 1);
    }

    void tcpServerWithoutClients()
    {
        TcpServerRig r;
        QVERIFY(r.setUp(0));
        QVERIFY(!Access::sendMessage(r.pane, "x"));
        QCOMPARE(Access::writeRaw(r.pane, "x", true, UdpTargetMode::LastSender, QString()),
                 qint64(0));
        QCOMPARE(r.pane.sentByteCount(), qint64(0));
        QVERIFY(recordedTx(r.pane).isEmpty());
    }

    // The three UDP targets of a raw write, a named peer, and the form's send of a UDP
    // client, with the labels the record books.
    void udpTargets()
    {
        ReadyPane p;
        SerialPortWidget &pane = p.pane;
        QUdpSocket target, first, last;
        QVERIFY(target.bind(QHostAddress::LocalHost, 0));
        QVERIFY(first.bind(QHostAddress("127.0.0.2"), 0));
        QVERIFY(last.bind(QHostAddress("127.0.0.5"), 0));
        Settings s = listening(pane.settings(), UdpServerMode);
        s.targetHost = "127.0.0.1";
        s.targetPort = target.localPort();
        pane.applySettings(s);
        QVERIFY(pane.start());
        const quint16 port = pane.settings().udpServerPort;
        first.writeDatagram("hi", QHostAddress::LocalHost, port);
        QVERIFY(testsupport::waitUntil([&] { return pane.receivedByteCount() == 2; }));
        last.writeDatagram("hi", QHostAddress::LocalHost, port);
        QVERIFY(testsupport::waitUntil([&] { return pane.receivedByteCount() == 4; }));
        const QString firstKey = QStringLiteral("127.0.0.2:%1").arg(first.localPort());
        const QString lastKey = QStringLiteral("127.0.0.5:%1").arg(last.localPort());
        const QString targetKey = QStringLiteral("127.0.0.1:%1").arg(target.localPort());

        const auto datagram = [](QUdpSocket &socket) {
            testsupport::waitUntil([&] { return socket.hasPendingDatagrams(); });
            return socket.receiveDatagram().data();
        };
        QCOMPARE(Access::writeRaw(pane, "r", false, UdpTargetMode::LastSender, QString()),
                 qint64(1));
        QCOMPARE(datagram(last), QByteArray("r"));
        QCOMPARE(Access::writeRaw(pane, "f", false, UdpTargetMode::FixedDestination, QString()),
                 qint64(1));
        QCOMPARE(datagram(target), QByteArray("f"));
        QCOMPARE(Access::writeRaw(pane, "all", false, UdpTargetMode::AllPeers, QString()),
                 qint64(3));
        QCOMPARE(datagram(first), QByteArray("all"));
        QCOMPARE(datagram(last), QByteArray("all"));
        QCOMPARE(Access::writeRaw(pane, "n", false, UdpTargetMode(7), QString()), qint64(0));
        QCOMPARE(Access::writeRaw(pane, "named", false, UdpTargetMode::AllPeers, firstKey),
                 qint64(5));
        QCOMPARE(datagram(first), QByteArray("named"));
        // The form's send with no row chosen goes to the first peer.
        QVERIFY(Access::sendMessage(pane, "row"));
        QCOMPARE(datagram(first), QByteArray("row"));

        const QList<QPair<QByteArray, QString>> booked{
            {"r", lastKey}, {"f", targetKey}, {"all", "*"}, {"named", firstKey}, {"row", firstKey}};
        QCOMPARE(recordedTx(pane), booked);
        QVERIFY(!last.hasPendingDatagrams() && !target.hasPendingDatagrams());

        // A UDP client sends to its target and books it as "%1:%2".
        pane.stop();
        s = listening(pane.settings(), UdpClientMode);
        s.targetHost = "127.0.0.1";
        s.targetPort = target.localPort();
        pane.applySettings(s);
        QVERIFY(pane.start());
        QVERIFY(Access::sendMessage(pane, "client"));
        QCOMPARE(datagram(target), QByteArray("client"));
        QCOMPARE(recordedTx(pane).last(), (QPair<QByteArray, QString>{"client", targetKey}));
    }

    // Raw writes never open; they are counted, recorded and tapped, but during a transfer
    // only counted.
    void rawWriteBookkeeping()
    {
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.DisplayMsgTime = false;
        PanePtyRig rig;
        QVERIFY(rig.setUp(f));
        SerialPortWidget &pane = *rig.pane;
        QCOMPARE(Access::writeRaw(pane, "closed", true, UdpTargetMode::LastSender, QString()),
                 qint64(0));
        QVERIFY(!pane.portIsOpen());
        QVERIFY(pane.start());
        QSignalSpy tapped(&pane, &SerialPortWidget::txTapped);
        QCOMPARE(Access::writeRaw(pane, "seen", true, UdpTargetMode::LastSender, QString()),
                 qint64(4));
        // The echo waits in the queue: writeRaw leaves the drain to its caller. Looked at
        // before the wait for the far end, whose event loop lets the display tick drain it.
        QCOMPARE(Access::displayQueue(pane).size(), 1);
        QCOMPARE(viewText(pane), QString());
        QCOMPARE(rig.farEnd(4), QByteArray("seen"));
        QCOMPARE(tapped.count(), 1);
        QCOMPARE(tapped.first().at(1).toString(), QString());

        Access::startTransfer(pane);
        QCOMPARE(Access::writeRaw(pane, "xfer", false, UdpTargetMode::LastSender, QString()),
                 qint64(4));
        QCOMPARE(rig.farEnd(4), QByteArray("xfer"));
        QCOMPARE(pane.sentByteCount(), qint64(8));
        QCOMPARE(recordedTx(pane), (QList<QPair<QByteArray, QString>>{{"seen", QString()}}));
        QCOMPARE(tapped.count(), 1);
    }

    // Keys typed into the receive view go out at once in the text send format; the local
    // echo shows them once against a silent device and twice against an echoing one.
    void terminalTyping_data()
    {
        QTest::addColumn<bool>("deviceEchoes");
        QTest::newRow("silent device") << false;
        QTest::newRow("echoing device") << true;
    }

    void terminalTyping()
    {
        QFETCH(bool, deviceEchoes);
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.LocalEcho = true;
        f.DisplayMsgTime = false;
        f.TerminalEnterMode = LineEndingCRLF;
        PanePtyRig rig;
        QVERIFY(rig.setUp(f));
        SerialPortWidget &pane = *rig.pane;
        QVERIFY(pane.start());
        QTextBrowser *view = rig.focusView();
        QVERIFY(view);

        QTest::keyClicks(view, "ab");
        QTest::keyClick(view, Qt::Key_Space);
        QTest::keyClick(view, Qt::Key_Space, Qt::ShiftModifier);
        QTest::keyClick(view, Qt::Key_Space, Qt::ControlModifier); // not sent
        QTest::keyClick(view, Qt::Key_Return);
        const QByteArray typed("ab  \r\n");
        QCOMPARE(rig.farEnd(typed.size()), typed);
        QCOMPARE(rig.farEndNow(), QByteArray());
        QTRY_COMPARE(pane.sentByteCount(), qint64(typed.size()));
        // The echo is not booked: one record per key, none for the echo.
        QCOMPARE(recordedTx(pane).size(), 5);
        if (deviceEchoes) {
            rig.device->write(typed);
            QVERIFY(rig.device->waitForBytesWritten(2000));
            QVERIFY(testsupport::waitUntil([&] { return pane.receivedByteCount() == 6; }));
            QVERIFY(testsupport::waitUntil([&] { return viewText(pane).count("ab") == 2; }));
        }
        QTest::qWait(60); // a display tick
        QCOMPARE(viewText(pane).count("ab"), deviceEchoes ? 2 : 1);
        QCOMPARE(view->textCursor().position(), view->document()->characterCount() - 1);
    }

    // Keys are not sent in the hex send format, nor when the send encoding cannot carry
    // them (the encoder's error is shown), nor without the focus on the view.
    void terminalTypingRefused()
    {
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.SendEncoding = "ISO-8859-1";
        PanePtyRig rig;
        QVERIFY(rig.setUp(f));
        SerialPortWidget &pane = *rig.pane;
        QVERIFY(pane.start());
        QTextBrowser *view = rig.focusView();
        QVERIFY(view);

        QTest::sendKeyEvent(QTest::KeyAction::Click, view, Qt::Key_unknown, QString::fromUtf8("中"),
                            Qt::NoModifier);
        QVERIFY(statusMessage(pane).contains("ISO-8859-1"));

        pane.setSendText(QString(), true); // the hex send format
        pane.updateSettings();
        Access::format(pane).SendMsgFormat = HexFormat;
        view->setFocus();
        QTest::keyClicks(view, "ab");
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(rig.farEndNow(), QByteArray());
        QCOMPARE(pane.sentByteCount(), qint64(0));
    }

    // The badges: a left release on the auto-reply badge asks for the rules' editor; one
    // on the bridge bar shows its close control, a second hides it.
    void badgeClicks()
    {
        ReadyPane p;
        SerialPortWidget &pane = p.pane;
        auto *badge = new QLabel("Auto reply", &pane);
        auto *bar = new QWidget(&pane);
        bar->resize(200, 20);
        auto *close = new QToolButton(bar);
        close->hide();
        Access::setAutoReplyBadge(pane, badge);
        Access::setBridgeBadgeBar(pane, bar, close);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));

        QSignalSpy edit(&pane, &SerialPortWidget::autoReplyEditRequested);
        QTest::mouseClick(badge, Qt::RightButton);
        QCOMPARE(edit.count(), 0);
        QTest::mouseClick(badge, Qt::LeftButton);
        QCOMPARE(edit.count(), 1);

        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(50, 10));
        QVERIFY(close->isVisible());
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(50, 10));
        QVERIFY(!close->isVisible());
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(500, 10)); // outside the bar
        QVERIFY(!close->isVisible());
    }
};

PELORIN_TEST_MAIN(TestSerialPortWidgetSend)
#include "tst_serialportwidget_send.moc"
