// The pane's status texts and its description for recordings, exports and scripts.
#include "terminal/serialportwidget.h"

#include "automation/auto_reply_runner.h"
#include "port/connection_controller.h"
#include "support/drawn_ink.h"
#include "support/test_support.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_test_access.h"
#include "ui/text_colours.h"

#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QSerialPort>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolTip>

using Access = SerialPortWidgetTestAccess;
using namespace panetest;

// Checks the texts a terminal pane builds about its connection: the status bar labels with the run
// state that goes with them, and the names, modes and settings it reports for exports and scripts.
// A test puts a pane into a known state, by real settings and sockets or by writing its private
// records through the Access class, then calls a refresh or query and compares whole strings. The
// refresh calls matter, since the labels are read only after one. Methods ending in _data supply
// the rows that Qt Test feeds, one at a time, to the method of the same name without that ending.
// Throughout, run state 0 is running, 1 is paused and 2 is stopped.
class TestSerialPortWidgetStatus : public QObject
{
    Q_OBJECT

private slots:
    // The expected traffic counts contain comma separators, as in 1,234, so the default locale is
    // fixed before the tests run; otherwise the result would depend on the machine's own locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // A closed port is named by the device the form shows; "cu." (exact case) is cut.
    void closedSerialLabel_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("form device") << "/dev/ttyUSB0"
                                     << "/dev/ttyUSB0";
        QTest::newRow("cu. cut") << "cu.usbmodem1"
                                 << "usbmodem1";
        QTest::newRow("CU. kept") << "CU.usbmodem1"
                                  << "CU.usbmodem1";
    }

    // The port object and the form are given different names, so the expected text can only come
    // from the form's device. For "cu.usbmodem1" the whole label is "<font color = red> usbmodem1
    // CLOSED </font>", including the spaces inside the tags.
    void closedSerialLabel()
    {
        QFETCH(QString, listed);
        QFETCH(QString, shown);
        ListedPorts ports({listed});
        SerialPortWidget pane;
        pane.serialPort()->setPortName("/dev/ttyOLD");
        // Starting from running makes the later value 2 prove that the refresh itself stopped the
        // pane, and that the button went back to "Open" with it.
        Access::runState(pane) = 0;
        Access::serialRefresh(pane);
        QCOMPARE(Access::connectionLabel(pane),
                 QString("<font color = red> %1 CLOSED </font>").arg(shown));
        QCOMPARE(pane.runState(), 2);
        QCOMPARE(pane.findChild<QAbstractButton *>("sendButton")->text(), QString("Open"));
    }

    // The numbers are the values of the QSerialPort enums, not quantities. Parity has no 1, and
    // stop bits 3 means one and a half, so the "odd" row expects "1.5" where the value passed is
    // 3.
    void openSerialLabel_data()
    {
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("flow");
        QTest::addColumn<QString>("words");
        QTest::newRow("none") << 0 << 1 << 0 << "NONE, 1, OFF";
        QTest::newRow("even") << 2 << 2 << 1 << "EVEN, 2, Hardware";
        QTest::newRow("odd") << 3 << 3 << 2 << "ODD, 1.5, Xon/Xoff";
        QTest::newRow("space") << 4 << 1 << 0 << "SPACE, 1, OFF";
        QTest::newRow("mark") << 5 << 1 << 0 << "MARK, 1, OFF";
    }

    void openSerialLabel()
    {
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, flow);
        QFETCH(QString, words);
        // The values are handed in directly, so no port has to be open. The fixed 7 is the data
        // bits, which land between the baud rate and the parity word: "ttyS0 OPENED, 115200, 7,
        // ODD, 1.5, Xon/Xoff".
        QCOMPARE(Access::openSerialLabel("ttyS0", 115200, 7, parity, stopBits, flow),
                 QString("<font color = green> ttyS0 OPENED, 115200, 7, %1 </font>").arg(words));
    }

    // An open port reads its own values; a stopped pane runs, a paused one stays paused.
    void openSerialOnAPty()
    {
        // Declared before the pane so that it is destroyed after it; the pane's port is one end of
        // this pair and needs it to exist while open.
        testsupport::PtyPair pty;
        QVERIFY(pty.start());
        ListedPorts ports({pty.portA()});
        SerialPortWidget pane;
        Settings s = SettingsService::defaultPortSettings(pty.portA());
        // The baud rate and stop bits differ from the 9600 8N1 that description() expects of the
        // same defaults, so a label built from defaults would not match. Data bits and parity are
        // left alone and appear as 8 and NONE.
        s.baudRate = 115200;
        s.stopBits = 2;
        s.flowControl = 1;
        pane.applySettings(s);
        QVERIFY(pane.start());
        // Paused is set by hand after the start, because the refresh of an open port must leave 1
        // as it is and not turn it into running.
        Access::runState(pane) = 1;
        Access::serialRefresh(pane);
        QCOMPARE(pane.runState(), 1);
        QCOMPARE(Access::connectionLabel(pane),
                 QString("<font color = green> %1 OPENED, 115200, 8, NONE, 2, Hardware </font>")
                     .arg(pty.portA()));
        QCOMPARE(pane.findChild<QAbstractButton *>("sendButton")->text(), QString("Send"));

        // On a dark status bar the green is drawn readable (4.5:1, allowing for the
        // smoothing of glyph edges); the label keeps its text.
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
        dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
        pane.setPalette(dark);
        pane.resize(1000, 600);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // The status bar holds several labels, so the connection label is found by its text. The
        // pointer stays null when none matches, and the check after the loop ends the test before
        // it is dereferenced.
        QLabel *label = nullptr;
        for (QLabel *l : pane.findChild<QStatusBar *>("statusbar")->findChildren<QLabel *>())
            if (l->text() == pane.statusText())
                label = l;
        QVERIFY(label);
        const QColor drawn = testsupport::strongestInk(*label, dark.color(QPalette::Window));
        QVERIFY2(TextColours::contrastRatio(drawn, dark.color(QPalette::Window)) >= 4.4,
                 qPrintable(drawn.name()));
        QVERIFY(Access::connectionLabel(pane).startsWith("<font color = green>"));

        // The reverse of the closed port case: there a refresh takes 0 to 2, here the open port
        // takes 2 to 0.
        Access::runState(pane) = 2;
        Access::serialRefresh(pane);
        QCOMPARE(pane.runState(), 0);
        pane.stop();
    }

    // The TCP client's socket state as the label shows it.
    void tcpClientLabel_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("label");
        // Only the row without a socket moves a paused pane to stopped. A lookup or a connection
        // attempt in progress counts as live and keeps 1.
        QTest::addColumn<int>("runState"); // from paused
        QTest::newRow("no socket")
            << "" << false << "<font color = red>The socket is not connected </font>" << 2;
        QTest::newRow("host lookup")
            << "localhost" << false
            << "<font color = red>The socket is performing a host name lookup. </font>" << 1;
        QTest::newRow("connecting")
            << "127.0.0.1" << false
            << "<font color = red>The socket has started establishing a connection... </font>" << 1;
        QTest::newRow("connected")
            << "127.0.0.1" << true << "<font color = green>Connection is established. </font>" << 1;
    }

    // The socket states are real ones, caught at the right moment. A host name leaves the socket
    // in its lookup, while a numeric address needs no lookup and goes straight to connecting. Both
    // are read before control returns to the event loop, which would let the socket move on.
    void tcpClientLabel()
    {
        QFETCH(QString, host);
        QFETCH(bool, connected);
        QFETCH(QString, label);
        QFETCH(int, runState);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        QTcpServer server;
        // No port is given, so the system picks a free one, and serverPort() passes it to the
        // client. This keeps the test from clashing with other programs.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Access::settingsRecord(pane).mode = TcpClientMode;
        ConnectionController *c = Access::controller(pane);
        if (!host.isEmpty())
            c->connectTcpClient(host, server.serverPort());
        // Only the connected row may wait here. Waiting in the lookup or connecting rows would let
        // the attempt finish and change the label under test.
        if (connected)
            QVERIFY(testsupport::waitUntil([&] { return c->isOpen(TcpClientMode); }));
        Access::runState(pane) = 1;
        Access::tcpClientRefresh(pane);
        QCOMPARE(Access::connectionLabel(pane), label);
        QCOMPARE(pane.runState(), runState);
        // Refreshing the client's state also has to fill the traffic label, whatever the socket is
        // doing.
        QVERIFY(Access::trafficLabel(pane).startsWith("Rx: "));
    }

    void trafficAndLogLabels()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        // The first number is the received count and the second the sent one; their different
        // sizes show up a swap and test one and two separators.
        Access::setCounters(pane, 1234, 5678901);
        Access::updateCommonStatus(pane);
        QCOMPARE(Access::trafficLabel(pane), QString("Rx: 1,234 Bytes  ·  Tx: 5,678,901 Bytes"));
        // With logging off the label holds two spaces, not an empty string, and has no tool tip.
        QCOMPARE(Access::logLabel(pane), QString("  "));
        QCOMPARE(Access::logLabelToolTip(pane), QString());
        // A reference to the pane's own format, so the edits below take effect in the pane; the
        // labels follow only at the next update call. The label then shows just the file name and
        // the tool tip the full path.
        FormatSetting &f = Access::format(pane);
        f.LogSaveFlag = true;
        f.LogFileName = "/var/tmp/logs/port-a.log";
        Access::updateCommonStatus(pane);
        QCOMPARE(Access::logLabel(pane), QString("port-a.log"));
        QCOMPARE(Access::logLabelToolTip(pane), QString("/var/tmp/logs/port-a.log"));
    }

    // The connection label of a device with a long name gives way in a narrow pane, drawn
    // elided with the whole text in its tool tip; a name of a megabyte is held only as far
    // as a bar can show it, while the pane still answers with the whole text.
    void longNamesInTheStatusBar_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("150 characters") << 150;
        QTest::newRow("1 MB") << (1 << 20);
    }

    void longNamesInTheStatusBar()
    {
        QFETCH(int, length);
        // The prefix is 18 characters long, so the name has exactly the length of the row: 18 +
        // 132 = 150 in the first one.
        const QString name = QStringLiteral("/dev/serial/by-id/") + QString(length - 18, u'A');
        ListedPorts ports({name});
        SerialPortWidget pane;
        Settings s = pane.settings();
        s.name = name;
        pane.applySettings(s);
        pane.updateSplitterSizes({0, 100});
        pane.resize(400, 500);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        Access::serialRefresh(pane);
        QVERIFY(pane.statusText().contains(name));
        StatusLabel *label = Access::connectionStatusLabel(pane);
        // The label's own text is capped, while wholeText() must still equal the pane's full
        // status text. Both hold for the short and the huge name.
        QVERIFY(label->text().size() <= StatusLabel::kHeldLength);
        QCOMPARE(label->wholeText(), pane.statusText());
        // A label that demanded room for its full text would raise the pane's minimum width above
        // the 400 pixels set earlier, and the window could not stay narrow.
        QVERIFY(pane.minimumSizeHint().width() <= 400);
        // The character is the ellipsis. The check is retried while events run, as the shortened
        // text need not be ready right after the refresh.
        QTRY_VERIFY(label->shownText().endsWith(QChar(0x2026)));
        QVERIFY(label->geometry().right() < pane.width());
        // The help event is sent directly, so the test does not depend on a real mouse resting
        // over the label. It carries the same point in label and in screen coordinates.
        QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), label->mapToGlobal(QPoint(4, 4)));
        QCoreApplication::sendEvent(label, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        // Only a leading piece of the name is required, since the megabyte name cannot be expected
        // whole. left() returns the full name when it is shorter than that piece.
        QVERIFY(QToolTip::text().contains(name.left(StatusLabel::kHeldLength / 2)));
        // The tool tip is shared by the whole application, so one left open could satisfy the
        // visibility check of the next row.
        QToolTip::hideText();
    }

    void lineSummary_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<QString>("summary");
        QTest::newRow("8N1") << 115200 << 8 << 0 << 1 << "115200 8N1";
        QTest::newRow("even") << 9600 << 7 << 2 << 2 << "9600 7E2";
        QTest::newRow("odd, 1.5") << 300 << 5 << 3 << 3 << "300 5O1.5";
        QTest::newRow("space") << 1200 << 8 << 4 << 1 << "1200 8S1";
        QTest::newRow("mark") << 1200 << 8 << 5 << 1 << "1200 8M1";
        // A parity value outside the known ones, here 7, is written as N rather than left out, so
        // the summary keeps its three-part form.
        QTest::newRow("unknown parity") << 1200 << 8 << 7 << 1 << "1200 8N1";
    }

    // The summary is baud rate, a space, then data bits, parity letter and stop bits run together:
    // 300, 5, 3 and 3 give "300 5O1.5". It is read from the settings record, with no port opened.
    void lineSummary()
    {
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(QString, summary);
        ReadyPane ready;
        Settings &s = Access::settingsRecord(ready.pane);
        s.baudRate = baud;
        s.dataBits = dataBits;
        s.parity = parity;
        s.stopBits = stopBits;
        QCOMPARE(Access::serialLineSummary(ready.pane), summary);
    }

    // The label, mode and settings texts by connection mode.
    void description_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("relayPort");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("modeText");
        QTest::addColumn<QString>("settings");
        QTest::newRow("serial without a port") << 0 << ""
                                               << ""
                                               << "serial"
                                               << "serial"
                                               << "9600 8N1";
        QTest::newRow("serial COM7") << 0 << "COM7"
                                     << ""
                                     << "COM7"
                                     << "serial"
                                     << "9600 8N1";
        QTest::newRow("TCP server") << 1 << ""
                                    << ""
                                    << "tcp-server :6000"
                                    << "tcp-server"
                                    << ":6000";
        QTest::newRow("TCP client") << 2 << ""
                                    << ""
                                    << "tcp-client 192.168.1.20:4001"
                                    << "tcp-client"
                                    << "192.168.1.20:4001";
        QTest::newRow("UDP server") << 4 << ""
                                    << ""
                                    << "udp-server :60000"
                                    << "udp-server"
                                    << ":60000";
        QTest::newRow("UDP client") << 5 << ""
                                    << ""
                                    << "udp-client 192.168.1.20:4001"
                                    << "udp-client"
                                    << "192.168.1.20:4001";
        QTest::newRow("UDP group") << 6 << ""
                                   << ""
                                   << "udp-group 192.168.1.20:4001"
                                   << "udp-group"
                                   << "192.168.1.20:4001";
        // This mode reports both parts, the address and then the line parameters, because the
        // client drives a serial port at the far end of a network connection.
        QTest::newRow("RFC 2217 client") << 7 << ""
                                         << ""
                                         << "rfc2217-client 192.168.1.20:4001"
                                         << "rfc2217-client"
                                         << "192.168.1.20:4001, 9600 8N1";
        // Without a relay port name the label is the bare mode text; the next row adds the name
        // after a space.
        QTest::newRow("guest live relay") << 8 << ""
                                          << ""
                                          << "live-relay"
                                          << "live-relay"
                                          << "9600 8N1";
        QTest::newRow("live relay") << 8 << ""
                                    << "COM3"
                                    << "live-relay COM3"
                                    << "live-relay"
                                    << "9600 8N1";
        // Mode 3 gets the same three texts as mode 5, so a record holding that number still yields
        // a usable description.
        QTest::newRow("unused mode 3") << 3 << ""
                                       << ""
                                       << "udp-client 192.168.1.20:4001"
                                       << "udp-client"
                                       << "192.168.1.20:4001";
    }

    // One record is filled with a distinct value for each field and then read through three
    // queries, which must agree: the session label, the export info and the script info. A text
    // taken from the wrong field shows up as a wrong port or host.
    void description()
    {
        QFETCH(int, mode);
        QFETCH(QString, name);
        QFETCH(QString, relayPort);
        QFETCH(QString, label);
        QFETCH(QString, modeText);
        QFETCH(QString, settings);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        pane.setPortIndex(2);
        Settings &s = Access::settingsRecord(pane);
        // This replaces the whole record, so it has to come before the single fields are set.
        s = SettingsService::defaultPortSettings(name);
        s.mode = mode;
        s.targetHost = "192.168.1.20";
        // The TCP server listens on targetPort, the UDP server on udpServerPort. The values 6000,
        // 4001 and 60000 differ so that each row shows which field was used.
        s.targetPort = mode == 1 ? 6000 : 4001;
        s.udpServerPort = 60000;
        s.relayPortName = relayPort;
        // Set in every row but expected in none of the texts, not even those of the live relay.
        s.relayShareLabel = "a share label";
        FormatSetting &f = Access::format(pane);
        // Receive and send get different formats and encodings, so swapping the two directions
        // would fail the comparisons below.
        f.ReceiveMsgFormat = HexFormat;
        f.SendMsgFormat = TextFormat;
        f.ReceiveEncoding = "GBK";
        f.SendEncoding = "UTF-8";
        QCOMPARE(pane.sessionPortLabel(), label);
        const SessionExport::PortInfo info = pane.sessionPortInfo();
        // The index counts from zero and the id from one, so index 2 becomes "p3".
        QCOMPARE(info.id, QString("p3"));
        QCOMPARE(info.label, label);
        QCOMPARE(info.mode, modeText);
        QCOMPARE(info.settings, settings);
        QCOMPARE(info.rxEncoding, QString("GBK"));
        QCOMPARE(info.txEncoding, QString("UTF-8"));
        QCOMPARE(info.rxFormat, QString("hex"));
        QCOMPARE(info.txFormat, QString("text"));
        const ScriptPortInfo script = pane.scriptPortInfo();
        QCOMPARE(script.portName, label);
        QCOMPARE(script.mode, modeText);
        QCOMPARE(script.format.ReceiveEncoding, QString("GBK"));
        QCOMPARE(script.format.ReceiveMsgFormat, int(HexFormat));
        // The script gets the pane's format settings, not just the fields set above; a field left
        // at its existing value has to match too.
        QCOMPARE(script.format.DisplayBufferSize, f.DisplayBufferSize);
    }

    // A script learns whether the auto-reply rules answer on its port.
    void scriptAutoReplyFlag_data()
    {
        QTest::addColumn<bool>("ruleEnabled");
        QTest::addColumn<bool>("playDead");
        QTest::addColumn<bool>("noRules");
        QTest::addColumn<bool>("flag");
        QTest::newRow("an active rule") << true << false << false << true;
        QTest::newRow("only disabled rules") << false << false << false << false;
        // Playing dead outweighs an enabled rule, so the flag is false although the rule would
        // match.
        QTest::newRow("playing dead") << true << true << false << false;
        QTest::newRow("no rules") << true << false << true << false;
    }

    // The flag is true only when the list has an enabled rule and the port is not playing dead. It
    // follows from the configuration alone: no data is sent to trigger a reply.
    void scriptAutoReplyFlag()
    {
        QFETCH(bool, ruleEnabled);
        QFETCH(bool, playDead);
        QFETCH(bool, noRules);
        QFETCH(bool, flag);
        ReadyPane ready;
        AutoReplyConfig config;
        config.playDead = playDead;
        // In the "no rules" row the list stays empty and the row's ruleEnabled value goes unused.
        if (!noRules) {
            AutoReplyRule rule;
            rule.pattern = "ping";
            rule.reply = "pong";
            rule.enabled = ruleEnabled;
            config.rules << rule;
        }
        Access::autoReplyRunner(ready.pane)->setConfig(config);
        QCOMPARE(ready.pane.scriptPortInfo().autoReplyActive, flag);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a source file;
// without it the class would have no meta-object code to link.
PELORIN_TEST_MAIN(TestSerialPortWidgetStatus)
#include "tst_serialportwidget_status.moc"
