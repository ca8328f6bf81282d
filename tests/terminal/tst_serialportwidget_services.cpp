// The pane's port services for bridges, relays and the live console, and the arbitration
// every writer consults while a file transfer owns the port.
#include "terminal/serialportwidget.h"

#include "port/connection_controller.h"
#include "port/settings_service.h"
#include "support/pane_pty_rig.h"
#include "support/test_support.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_test_access.h"
#include "ui_serialportwidget.h"

#include <QJsonArray>
#include <QLabel>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace panetest;
using TA = SerialPortWidgetTestAccess;

// The config column of consoleApplyConfig_data carries whole QJsonObject patches, and QtTest
// passes column values through Qt's meta-type system.
Q_DECLARE_METATYPE(QJsonObject)

namespace {

using testsupport::readUntil;

using testsupport::PanePtyRig;

// The pane at 115200 showing what it sends, open on its pty.
bool openRig(PanePtyRig &rig)
{
    FormatSetting format = SettingsService::defaultFormatSettings();
    // With sent data displayed, consoleWrites can look for its own "AT" in the view after writing
    // it.
    format.DisplaySendMsg = true;
    // 115200 is the baseline of the tests that use this rig: an untouched or refused setting must
    // still read 115200, while the patches ask for 9600.
    return rig.setUp(format, 115200, true);
}

// Puts the pane's transfer into the given state: 1 running, 2 cancelling.
void ownPort(SerialPortWidget &pane, int state)
{
    // Any value other than 1 gives the cancelling state. The numbers are also compared with what
    // fileTransfer()->state() returns, so they have to stay equal to the transfer's own state
    // values.
    if (state == 1)
        TA::startTransfer(pane);
    else
        TA::startCancellingTransfer(pane);
}

} // namespace

// Each slot builds its own pane, so no state passes from one test to the next. ReadyPane serves
// where a test needs no far end or opens the pane itself; PanePtyRig gives a pane open on a pty,
// with rig.device as the far end that shows what really left. TA reaches into the pane to start or
// drop a transfer, set counters or feed console traffic without going through the user interface.
// A slot with a _data partner runs once per row.
class TestSerialPortWidgetServices : public QObject
{
    Q_OBJECT

private slots:
    // Every refusal a transfer causes, running and cancelling alike: the three texts, the
    // codes, and the silent ones 0 or false; all allowed again once the transfer is gone.
    void transferOwnsThePort_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("running") << 1;
        QTest::newRow("cancelling") << 2;
    }
    void transferOwnsThePort()
    {
        QFETCH(int, state);
        PanePtyRig rig;
        QVERIFY(openRig(rig));
        SerialPortWidget &pane = *rig.pane;
        // The port is already open here, so each refusal below comes from the transfer and not
        // from a closed port.
        ownPort(pane, state);
        QCOMPARE(pane.fileTransfer()->state(), state);
        QVERIFY(pane.transferActive());

        // The order of the rows matters: rows[2], the port settings text, is used again further
        // down as the message expected from consoleApplyConfig.
        const struct
        {
            SerialPortWidget::Disturb kind;
            const char *text;
        } rows[] = {
            {SerialPortWidget::Disturb::SendData,
             "A file transfer is using this port. Sending data now would corrupt it."},
            {SerialPortWidget::Disturb::ControlLine,
             "A file transfer is using this port. Changing the control lines would interrupt "
             "it."},
            {SerialPortWidget::Disturb::PortSettings,
             "A file transfer is using this port. Changing the port settings would interrupt "
             "it."},
        };
        // Three actors times three kinds give nine combinations, and the text depends on the kind
        // alone: a user, the console and a script read the same sentence.
        for (const auto actor :
             {SerialPortWidget::TxActor::User, SerialPortWidget::TxActor::Console,
              SerialPortWidget::TxActor::Script}) {
            for (const auto &row : rows) {
                QString message;
                QVERIFY(!pane.mayDisturbPort(actor, row.kind, &message));
                QCOMPARE(message, QString::fromUtf8(row.text));
                // The refusal must not depend on the caller asking for the text.
                QVERIFY(!pane.mayDisturbPort(actor, row.kind, nullptr));
            }
        }

        // The byte-writing entries report a refusal as 0 bytes taken, the control line entries as
        // false; neither has an out-parameter for a reason.
        QCOMPARE(pane.writeBytes("abc", QString()), 0);
        QCOMPARE(pane.bridgeWriteBytes("abc", false, UdpTargetMode(0), QString()), 0);
        QVERIFY(!pane.bridgeSetControlLine(SerialPortWidget::BridgeLine::Dtr, true));
        QVERIFY(!pane.setControlLine(Rfc2217ServerSession::Line::Rts, true));
        // Starts with a value the pane never gives, so the comparison proves that the call wrote
        // the code. The later calls clear it for the same reason: a "port_busy" left over from the
        // call before would otherwise pass.
        QString code = QStringLiteral("unset");
        QVERIFY(!pane.consoleWriteBytes("abc", &code));
        QCOMPARE(code, QStringLiteral("port_busy"));
        code.clear();
        QVERIFY(
            !pane.consoleWriteText(QStringLiteral("AT"), _tagLineEndingMode(3), &code, nullptr));
        QCOMPARE(code, QStringLiteral("port_busy"));
        QString message;
        code.clear();
        QVERIFY(!pane.consoleApplyConfig(QJsonObject{{"baud_rate", 9600}}, &code, &message));
        QCOMPARE(code, QStringLiteral("port_busy"));
        QCOMPARE(message, QString::fromUtf8(rows[2].text));
        // These two entries take the same patch as consoleApplyConfig but answer only with false,
        // so the settings are checked afterwards to show that none of the three attempts changed
        // the baud rate.
        QVERIFY(!pane.applySerialConfig(QJsonObject{{"baud_rate", 9600}}));
        QVERIFY(!pane.bridgeApplySerialConfig(QJsonObject{{"baud_rate", 9600}}));
        QCOMPARE(pane.settings().baudRate, 115200);
        // Nothing reached the far end.
        QTest::qWait(50);
        // The wait before this gives bytes that slipped through time to cross the pty; without it
        // an empty read could just mean too early.
        QCOMPARE(rig.device->readAll(), QByteArray());

        // Null out-parameters are allowed everywhere.
        QVERIFY(!pane.consoleWriteBytes("x", nullptr));
        QVERIFY(!pane.consoleApplyConfig({}, nullptr, nullptr));

        TA::dropTransfer(pane);
        QVERIFY(pane.mayDisturbPort(SerialPortWidget::TxActor::User,
                                    SerialPortWidget::Disturb::SendData, &message));
        // The same call that returned 0 above now returns 3. The far end must read exactly "abc",
        // so this also shows that no refused write was kept back and sent once the transfer ended.
        QCOMPARE(pane.writeBytes("abc", QString()), 3);
        QCOMPARE(readUntil(*rig.device, 3), QByteArray("abc"));
    }

    // The port key follows the mode and the index.
    void consolePortKey_data()
    {
        // A key is a prefix chosen by the mode, a dash and the pane's index: mode 1 with index 3
        // gives "tcps-3". Modes without a prefix of their own, here 3 and 42, fall back to "port".
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::newRow("serial") << 0 << 0 << "ser-0";
        QTest::newRow("tcp server") << 1 << 3 << "tcps-3";
        QTest::newRow("tcp client") << 2 << 1 << "tcpc-1";
        QTest::newRow("unused") << 3 << 2 << "port-2";
        QTest::newRow("udp server") << 4 << 0 << "udps-0";
        QTest::newRow("udp client") << 5 << 0 << "udpc-0";
        QTest::newRow("udp group") << 6 << 15 << "udpg-15";
        QTest::newRow("remote serial") << 7 << 0 << "rser-0";
        QTest::newRow("live relay") << 8 << 4 << "crly-4";
        QTest::newRow("unknown") << 42 << 0 << "port-0";
    }
    void consolePortKey()
    {
        QFETCH(int, mode);
        QFETCH(int, index);
        QFETCH(QString, key);
        ReadyPane r;
        r.pane.setPortIndex(index);
        Settings s = r.pane.settings();
        s.mode = mode;
        r.pane.applySettings(s);
        QCOMPARE(r.pane.consolePortKey(), key);
        // The snapshot must carry the same key as the direct call, or a console could not match
        // the two.
        QCOMPARE(r.pane.consoleSnapshot().value("port_key").toString(), key);
        // The pane is its own event source, compared by address.
        QCOMPARE(r.pane.eventSource(), &r.pane);
    }

    // The snapshot of a closed serial pane and of a TCP client pane; the display names.
    void consoleSnapshot()
    {
        ReadyPane r;
        Settings s = r.pane.settings();
        s.mode = SerialPortMode;
        s.name = QStringLiteral("COM3");
        s.baudRate = 115200;
        r.pane.applySettings(s);
        // Two different values, so that swapped counters would show: 12 is received, 34 is sent.
        TA::setCounters(r.pane, 12, 34);
        QJsonObject snap = r.pane.consoleSnapshot();
        // The default of true makes the check fail when the key is missing or holds something
        // other than a bool; a plain toBool() would read false and pass.
        QCOMPARE(snap.value("is_open").toBool(true), false);
        QVERIFY(snap.value("is_open").isBool());
        QCOMPARE(snap.value("baud_rate").toInt(), 115200);
        // The mode goes out as the string "0", not as a number, and the next check pins that type.
        QCOMPARE(snap.value("connection_mode").toString(), QStringLiteral("0"));
        QVERIFY(snap.value("connection_mode").isString());
        QCOMPARE(snap.value("display_name").toString(), QStringLiteral("COM3"));
        QCOMPARE(snap.value("rx_bytes").toInt(), 12);
        QCOMPARE(snap.value("tx_bytes").toInt(), 34);
        // The key is absent, not empty, while the pane has no badge; it appears once
        // setBridgeBadge gives a text.
        QVERIFY(!snap.contains("bridged_to"));
        QCOMPARE(
            snap.value("capabilities").toArray(),
            (QJsonArray{"send_text", "send_hex", "open_port", "close_port", "set_port_config"}));
        QVERIFY(snap.contains("title"));

        r.pane.setBridgeBadge(QStringLiteral("Bridge 1"), {});
        QCOMPARE(r.pane.consoleSnapshot().value("bridged_to").toString(),
                 QStringLiteral("Bridge 1"));

        s.mode = TcpClientMode;
        s.targetHost = QStringLiteral("127.0.0.1");
        s.targetPort = 4001;
        r.pane.applySettings(s);
        snap = r.pane.consoleSnapshot();
        // Away from serial mode the baud rate leaves the snapshot and the capabilities shrink from
        // five to four. Only their count is checked here.
        QVERIFY(!snap.contains("baud_rate"));
        QCOMPARE(snap.value("capabilities").toArray().size(), 4);
        QCOMPARE(snap.value("display_name").toString(),
                 QStringLiteral("TCP Client 127.0.0.1:4001"));

        const struct
        {
            int mode;
            const char *relayPort;
            const char *relayLabel;
            const char *name;
        } names[] = {
            {1, "", "", "TCP Server :4001"},
            {4, "", "", "UDP Server :5005"},
            {5, "", "", "UDP 127.0.0.1:4001"},
            {6, "", "", "UDP 127.0.0.1:4001"},
            {7, "", "", "Remote Serial 127.0.0.1:4001"},
            {8, "ttyS1", "desk", "Live Relay ttyS1"},
            {8, "", "desk", "Live Relay desk"},
            {8, "", "", "Live Relay"},
            {3, "", "", "Port 1"},
        };
        for (const auto &row : names) {
            s.mode = row.mode;
            // Differs from the target port 4001, so the UDP server row proves which of the two
            // ports its name is made from: 5005, while modes 5 and 6 show the target.
            s.udpServerPort = 5005;
            s.relayPortName = QString::fromUtf8(row.relayPort);
            s.relayShareLabel = QString::fromUtf8(row.relayLabel);
            r.pane.applySettings(s);
            QCOMPARE(r.pane.consoleSnapshot().value("display_name").toString(),
                     QString::fromUtf8(row.name));
        }
    }

    // Console writes: ending 0 unchanged, CRLF appended; the echo with "Display Send";
    // a closed port; a text the encoding cannot carry.
    void consoleWrites()
    {
        PanePtyRig rig;
        QVERIFY(openRig(rig));
        SerialPortWidget &pane = *rig.pane;
        QString code;
        QVERIFY(pane.consoleWriteText(QStringLiteral("AT"), _tagLineEndingMode(0), &code, nullptr));
        QCOMPARE(readUntil(*rig.device, 2), QByteArray("AT"));
        // Ending 3 appends CR and LF, so two characters become four bytes at the far end.
        QVERIFY(pane.consoleWriteText(QStringLiteral("AT"), _tagLineEndingMode(3), &code, nullptr));
        QCOMPARE(readUntil(*rig.device, 4), QByteArray("AT\r\n"));
        // The length is given because these are raw bytes and not text: 0x01 and 0xff must arrive
        // as they are, with no encoding or line ending applied.
        QVERIFY(pane.consoleWriteBytes(QByteArray("\x01\xff", 2), &code));
        QCOMPARE(readUntil(*rig.device, 2), QByteArray("\x01\xff", 2));
        // The sum of the three writes: 2 for "AT", 4 for "AT" with CRLF and 2 raw bytes. The count
        // may follow the write with a delay, so it is polled.
        QTRY_COMPARE(pane.sentByteCount(), 8);
        QVERIFY(viewText(pane).contains(QStringLiteral("AT")));

        FormatSetting f = pane.formatSettings();
        // ISO-8859-1 has no euro sign, so the text below cannot be encoded and the write must fail
        // instead of sending a substitute.
        f.SendEncoding = QStringLiteral("ISO-8859-1");
        pane.applyFormatSetting(f);
        QString message;
        code.clear();
        QVERIFY(
            !pane.consoleWriteText(QString::fromUtf8("€"), _tagLineEndingMode(0), &code, &message));
        QCOMPARE(code, QStringLiteral("encode_failed"));
        // The console gets the encoder's own error text unchanged. The check that it is not empty
        // keeps two empty strings from passing as equal.
        QCOMPARE(message,
                 WireTextCodecRegistry::encode(QString::fromUtf8("€"), QStringLiteral("ISO-8859-1"))
                     .error);
        QVERIFY(!message.isEmpty());

        pane.stop();
        code.clear();
        // A closed port has a code of its own, so a console can tell it from "port_busy" under a
        // transfer.
        QVERIFY(!pane.consoleWriteBytes("x", &code));
        QCOMPARE(code, QStringLiteral("port_closed"));
        QVERIFY(pane.consoleOpenPort(&message));
        QVERIFY(pane.portIsOpen());
        // Opening a port that is already open counts as success, and the message pointer may be
        // null.
        QVERIFY(pane.consoleOpenPort(nullptr));
        QVERIFY(pane.consoleClosePort());
        QVERIFY(!pane.portIsOpen());
    }

    // A TCP server without clients is open yet takes nothing: the console hears
    // "port_closed" and the view shows no echo (the write used to be reported as sent).
    void consoleWriteToNobody()
    {
        ReadyPane r;
        FormatSetting f = r.pane.formatSettings();
        // Both echo settings are on, so a refused write that was echoed all the same would be
        // visible in the view.
        f.DisplaySendMsg = true;
        f.LocalEcho = true;
        r.pane.applyFormatSetting(f);
        r.pane.applySettings(listening(r.pane.settings(), TcpServerMode));
        QVERIFY(r.pane.start());
        QVERIFY(r.pane.portIsOpen());
        QString code;
        // portIsOpen() is true at this point, so being open is not enough for a write to succeed:
        // it also needs somebody to receive it.
        QVERIFY(!r.pane.consoleWriteBytes("hello", &code));
        QCOMPARE(code, QStringLiteral("port_closed"));
        QVERIFY(!viewText(r.pane).contains(QStringLiteral("hello")));
        QCOMPARE(r.pane.sentByteCount(), 0);
        // The entry used by bridges must agree with the console: 0 bytes taken and, as the next
        // check shows, no echo.
        QCOMPARE(r.pane.writeBytes("hello", QString()), 0);
        QVERIFY(!viewText(r.pane).contains(QStringLiteral("hello")));

        // With a client it goes, and connectedPeers lists the client.
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(r.pane.settings().targetPort));
        // The write has to wait until the pane has accepted the client; before that it would be
        // refused as above.
        QVERIFY(testsupport::waitUntil([&] { return r.pane.connectedPeers().size() == 1; }));
        QVERIFY(r.pane.consoleWriteBytes("hello", &code));
        QVERIFY(testsupport::waitUntil([&] { return client.bytesAvailable() >= 5; }));
        QCOMPARE(client.readAll(), QByteArray("hello"));
        // Only the end of the entry is compared, so text in front of the address does not matter.
        // The client's local port identifies this very connection.
        QVERIFY(r.pane.connectedPeers().first().endsWith(
            QStringLiteral("127.0.0.1:%1").arg(client.localPort())));
    }

    // The serial patch as a table: exact names and values; an absent key keeps its member.
    void consoleApplyConfig_data()
    {
        // Every row names the patch and then all five resulting values, not just the one it
        // changes, so a key that disturbed another setting would fail. The untouched values are
        // 115200, 8, None, 1 and None.
        QTest::addColumn<QJsonObject>("config");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("stopBits");
        QTest::addColumn<QString>("flow");
        QTest::newRow("empty keeps all") << QJsonObject{} << 115200 << 8 << "None"
                                         << "1"
                                         << "None";
        QTest::newRow("baud") << QJsonObject{{"baud_rate", 9600}} << 9600 << 8 << "None"
                              << "1"
                              << "None";
        QTest::newRow("eight data bits") << QJsonObject{{"data_bits", 8}} << 115200 << 8 << "None"
                                         << "1"
                                         << "None";
        // Values are matched by exact case: "EVEN" is not recognised and gives None, without an
        // error.
        QTest::newRow("EVEN is none") << QJsonObject{{"parity", "EVEN"}} << 115200 << 8 << "None"
                                      << "1"
                                      << "None";
        QTest::newRow("odd") << QJsonObject{{"parity", "odd"}} << 115200 << 8 << "Odd"
                             << "1"
                             << "None";
        QTest::newRow("two stop bits") << QJsonObject{{"stop_bits", 2}} << 115200 << 8 << "None"
                                       << "2"
                                       << "None";
        // Stop bits are read as a number only. The string "2" is not one, so the result is one
        // stop bit, whereas the number 2 in the row above gives two.
        QTest::newRow("string 2 is one") << QJsonObject{{"stop_bits", "2"}} << 115200 << 8 << "None"
                                         << "1"
                                         << "None";
        // JSON numbers are doubles, so 1.5 arrives exactly and has its own setting.
        QTest::newRow("one and a half") << QJsonObject{{"stop_bits", 1.5}} << 115200 << 8 << "None"
                                        << "1.5"
                                        << "None";
        QTest::newRow("rtscts") << QJsonObject{{"flow_control", "rtscts"}} << 115200 << 8 << "None"
                                << "1"
                                << "RTS/CTS";
        QTest::newRow("xonxoff") << QJsonObject{{"flow_control", "xonxoff"}} << 115200 << 8
                                 << "None"
                                 << "1"
                                 << "XON/XOFF";
        // As with the parity, a name in the wrong case turns flow control off and the call still
        // succeeds.
        QTest::newRow("RTSCTS is none")
            << QJsonObject{{"flow_control", "RTSCTS"}} << 115200 << 8 << "None"
            << "1"
            << "None";
    }
    void consoleApplyConfig()
    {
        QFETCH(QJsonObject, config);
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(QString, parity);
        QFETCH(QString, stopBits);
        QFETCH(QString, flow);
        PanePtyRig rig;
        QVERIFY(openRig(rig));
        SerialPortWidget &pane = *rig.pane;
        QSignalSpy changed(&pane, &SerialPortWidget::settingsChanged);
        QString code, message;
        QVERIFY2(pane.consoleApplyConfig(config, &code, &message), qPrintable(message));
        // One signal per accepted call, however many keys it has; the empty patch is announced as
        // well.
        QCOMPARE(changed.count(), 1);
        const Settings s = pane.settings();
        QCOMPARE(s.baudRate, baud);
        QCOMPARE(s.dataBits, dataBits);
        // The settings hold the data bits both as a number and as text, and the patch has to keep
        // the two in step.
        QCOMPARE(s.dataBitsText, QString::number(dataBits));
        QCOMPARE(s.parityText, parity);
        QCOMPARE(s.stopBitsText, stopBits);
        QCOMPARE(s.flowControlText, flow);
        // The record alone is not enough: the open QSerialPort must have taken the values too. Its
        // DataBits enumerators equal the bit counts, which is why the cast can be compared with
        // the column directly.
        QSerialPort *port = pane.serialPort();
        QCOMPARE(port->baudRate(), baud);
        QCOMPARE(int(port->dataBits()), dataBits);
    }

    // A TCP client pane has no parameters; a value the driver refuses keeps the port as it
    // was.
    void consoleApplyConfigRefused()
    {
        ReadyPane r;
        Settings s = r.pane.settings();
        s.mode = TcpClientMode;
        s.targetHost = QStringLiteral("127.0.0.1");
        s.targetPort = 1;
        r.pane.applySettings(s);
        QString code, message;
        // The pane was never started, so the mode alone causes this refusal and no connection to
        // the target is needed.
        QVERIFY(!r.pane.consoleApplyConfig(QJsonObject{{"baud_rate", 9600}}, &code, &message));
        QCOMPARE(code, QStringLiteral("internal_error"));
        QCOMPARE(message, QStringLiteral("only a serial port has parameters"));
        QCOMPARE(r.pane.settings().mode, int(TcpClientMode));

        PanePtyRig rig;
        QVERIFY(openRig(rig));
        QSignalSpy changed(rig.pane.get(), &SerialPortWidget::settingsChanged);
        code.clear();
        // Seven data bits are refused on the pty, while the eight in consoleApplyConfig are
        // accepted. That makes this the way to reach the failure path on an open port.
        QVERIFY(!rig.pane->consoleApplyConfig(QJsonObject{{"data_bits", 7}}, &code, &message));
        QCOMPARE(code, QStringLiteral("internal_error"));
        // Only the fixed beginning is compared, since the reason after it can differ between
        // systems.
        QVERIFY2(message.startsWith(QStringLiteral("The port keeps its previous settings: ")),
                 qPrintable(message));
        // After the failure the record and the device must agree on the old value, and no
        // settingsChanged may tell listeners of a change that did not last.
        QCOMPARE(rig.pane->settings().dataBits, 8);
        QCOMPARE(int(rig.pane->serialPort()->dataBits()), 8);
        QCOMPARE(changed.count(), 0);
    }

    // Bridge control lines: the record follows the request even when the transport
    // refuses it (a closed port); the interface maps 0 DTR, 1 RTS, other Break.
    void bridgeControlLines()
    {
        ReadyPane r;
        // A closed port keeps the request for its next open.
        r.pane.bridgeSetControlLine(SerialPortWidget::BridgeLine::Dtr, true);
        QVERIFY(r.pane.settings().dtrOn);
        r.pane.bridgeSetControlLine(SerialPortWidget::BridgeLine::Rts, true);
        QVERIFY(r.pane.settings().rtsOn);
        // The line set through the bridge call above is cleared through the other interface, which
        // shows that both write to the same record.
        r.pane.setControlLine(Rfc2217ServerSession::Line::Dtr, false);
        QVERIFY(!r.pane.settings().dtrOn);
        // A value outside the enumeration is refused instead of being taken for one of the known
        // lines.
        QVERIFY(!r.pane.bridgeSetControlLine(SerialPortWidget::BridgeLine(7), true));

        PanePtyRig rig;
        QVERIFY(openRig(rig));
        // A pty has no modem lines: the transport refuses, the record still follows.
        QVERIFY(!rig.pane->bridgeSetControlLine(SerialPortWidget::BridgeLine::Dtr, false));
        QVERIFY(!rig.pane->settings().dtrOn);
        // Break is kept apart from the DTR and RTS settings, so it is read through the test
        // access, once set and once released.
        rig.pane->setControlLine(Rfc2217ServerSession::Line::Break, true);
        QVERIFY(TA::breakOn(*rig.pane));
        rig.pane->setControlLine(Rfc2217ServerSession::Line::Break, false);
        QVERIFY(!TA::breakOn(*rig.pane));
        // The pinout comes through the serial seam: CTS and DCD give 0x90.
        struct Lines : SerialPortSeam
        {
            using SerialPortSeam::SerialPortSeam;
            // Replaces only the reading of the input lines, because a pty has none to raise. In
            // the modem state byte CTS is 0x10 and DCD is 0x80, together 0x90.
            QSerialPort::PinoutSignals pinoutSignals() const override
            {
                return QSerialPort::ClearToSendSignal | QSerialPort::DataCarrierDetectSignal;
            }
        };
        ConnectionController *controller = TA::controller(*rig.pane);
        // The controller takes ownership of the seam, which is built on the controller's own
        // serial port.
        controller->setSerialSeam(std::make_unique<Lines>(controller->serial));
        QCOMPARE(rig.pane->bridgeModemState(), quint8(0x90));
        QCOMPARE(rig.pane->modemState(), quint8(0x90));
        rig.pane->stop();
        // A closed pane reports 0, not the lines it last saw.
        QCOMPARE(rig.pane->bridgeModemState(), quint8(0));
    }

    // Remote modes: the server's modem state without its change bits, 0 until known or
    // while closed; forwarding refusals in order.
    void remoteModemStateAndForwardRefusals()
    {
        ReadyPane r;
        Rfc2217Codec::Event set;
        // A request to set the baud rate; the copy made further down turns the same event into a
        // query.
        set.type = Rfc2217Codec::Event::Type::BaudRate;
        set.value = 9600;
        QString error;
        // A return of 0 means that nothing was forwarded, and the error text says why.
        QCOMPARE(r.pane.bridgeForwardRfc2217(set, &error), quint64(0));
        QCOMPARE(error, QStringLiteral("this port is not a remote serial port"));

        Settings s = r.pane.settings();
        s.mode = Rfc2217ClientMode;
        s.targetHost = QStringLiteral("127.0.0.1");
        s.targetPort = 1;
        r.pane.applySettings(s);
        QCOMPARE(r.pane.bridgeForwardRfc2217(set, &error), quint64(0));
        QCOMPARE(error, QStringLiteral("the remote serial port is not connected"));
        TA::startTransfer(r.pane);
        // The pane is still not connected, yet the error names the transfer: for a request that
        // sets something, the transfer is checked before the connection.
        QCOMPARE(r.pane.bridgeForwardRfc2217(set, &error), quint64(0));
        QCOMPARE(error, QStringLiteral("a file transfer is using the port"));
        Rfc2217Codec::Event query = set;
        query.query = true;
        // A query changes nothing on the port, so the transfer does not stop it. It gets as far as
        // the connection check and fails there, with the transfer still running.
        QCOMPARE(r.pane.bridgeForwardRfc2217(query, &error), quint64(0));
        QCOMPARE(error, QStringLiteral("the remote serial port is not connected"));
        TA::dropTransfer(r.pane);

        // The state is marked known and is not zero, so the 0 read below can only come from the
        // pane being closed.
        r.pane.rfc2217Session().remoteModemStateKnown = true;
        r.pane.rfc2217Session().remoteModemState = 0xB3;
        QCOMPARE(r.pane.bridgeModemState(), quint8(0)); // not open
    }

    // Attach and detach: one note per change, the throttle released on detach.
    void bridgeActive()
    {
        ReadyPane r;
        r.pane.setBridgeActive(true, FanoutMode::TakeTurns, {QStringLiteral("127.0.0.1")});
        // A second attach with another fan-out mode and no addresses adds no further note, since
        // the pane is already attached. The doubled detach below is handled the same way.
        r.pane.setBridgeActive(true, FanoutMode::OneClientAtATime, {});
        QVERIFY(TA::bridgeActive(r.pane));
        r.pane.setBridgeActive(false, FanoutMode::AllClientsShare, {});
        r.pane.setBridgeActive(false, FanoutMode::AllClientsShare, {});
        QVERIFY(!TA::bridgeActive(r.pane));
        // Four calls but two changes of state, hence two notes.
        QCOMPARE(noteTexts(r.pane.sessionRecorder()),
                 (QStringList{"Bridge attached", "Bridge detached"}));
        QString reason;
        r.pane.setBridgeActive(true, FanoutMode::AllClientsShare, {});
        // Arbitration works in the other direction too: while a bridge is attached, a transfer may
        // not start.
        QVERIFY(!r.pane.canStartTransfer(&reason));
    }

    // The badge: texts, the two style sheets, visibility and the close button.
    void bridgeBadge_data()
    {
        // The amber column follows the users: true as soon as there is at least one, whatever the
        // text.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("users");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("amber");
        QTest::newRow("empty") << "" << QStringList{} << "" << false;
        QTest::newRow("no users") << "COM3 ⇄ COM4" << QStringList{} << "⇄ COM3 ⇄ COM4" << false;
        QTest::newRow("one user") << "B" << QStringList{"10.0.0.1"} << "⇄ B — in use by 10.0.0.1"
                                  << true;
        QTest::newRow("two users")
            << "B" << QStringList{"a", "b"} << "⇄ B — in use by a, b" << true;
        // Two users are named and the others only counted, so four give "a, b, +2 more".
        QTest::newRow("four users")
            << "B" << QStringList{"a", "b", "c", "d"} << "⇄ B — in use by a, b, +2 more" << true;
    }
    void bridgeBadge()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, users);
        QFETCH(QString, label);
        QFETCH(bool, amber);
        ReadyPane r;
        // Without a bar only the text is kept.
        r.pane.setBridgeBadge(text, users);
        // The snapshot carries the plain text, without the arrow and the users that the label
        // adds.
        QCOMPARE(r.pane.consoleSnapshot().value("bridged_to").toString(), text);
        QWidget bar;
        bar.setObjectName("bridgeBadgeBar");
        auto *labelWidget = new QLabel(&bar);
        auto *close = new QToolButton(&bar);
        TA::setBridgeBadgeBar(r.pane, &bar, close);
        TA::setBridgeBadgeLabel(r.pane, labelWidget);
        bar.show();
        close->show();
        r.pane.setBridgeBadge(text, users);
        QCOMPARE(labelWidget->text(), label);
        QCOMPARE(bar.isVisible(), !text.isEmpty());
        // Asked relative to the bar, the answer is the button's own state. Plain isVisible() would
        // also be false just because the bar is hidden.
        QCOMPARE(close->isVisibleTo(&bar), !text.isEmpty());
        // The two style sheets exclude each other: the amber colour with users, the highlight
        // colour without, and the latter also for the empty badge.
        QCOMPARE(bar.styleSheet().contains("#f0a020"), amber);
        QCOMPARE(bar.styleSheet().contains("palette(highlight)"), !amber);
    }

    // Console traffic only with capture on, through the console's own decoders; a
    // character split across two pieces is joined.
    void consoleTraffic()
    {
        ReadyPane r;
        FormatSetting f = r.pane.formatSettings();
        // Keeps message times out of the text, so that the pieces can be joined and searched.
        f.DisplayMsgTime = false;
        r.pane.applyFormatSetting(f);
        QSignalSpy spy(&r.pane, &SerialPortWidget::consoleTraffic);
        TA::emitConsoleTraffic(r.pane, "hi", RxDirection);
        QCOMPARE(spy.count(), 0);
        r.pane.setConsoleCapture(true);
        // Even with capture on, an empty piece emits nothing.
        TA::emitConsoleTraffic(r.pane, QByteArray(), RxDirection);
        QCOMPARE(spy.count(), 0);
        // Three bytes in UTF-8: E2 82 AC. Peer p1 sends E2, then p2 sends E2 82, then p1 sends 82
        // AC. A single shared decoder would see E2 E2 82 82 AC and never form the character, so
        // finding it proves that each peer's unfinished bytes are kept apart.
        const QByteArray euro = QString::fromUtf8("€").toUtf8();
        TA::emitConsoleTraffic(r.pane, euro.left(1), RxDirection, QStringLiteral("p1"));
        TA::emitConsoleTraffic(r.pane, euro.left(2), RxDirection, QStringLiteral("p2"));
        TA::emitConsoleTraffic(r.pane, euro.mid(1), RxDirection, QStringLiteral("p1"));
        QString joined;
        for (const QList<QVariant> &args : spy) {
            // The signal carries the port key, whether the data was sent, and the decoded text, in
            // that order.
            QCOMPARE(args.at(0).toString(), QStringLiteral("ser-0"));
            QCOMPARE(args.at(1).toBool(), false);
            joined += args.at(2).toString();
        }
        QVERIFY2(joined.contains(QString::fromUtf8("€")), qPrintable(joined));
        spy.clear();
        TA::emitConsoleTraffic(r.pane, "ok", TxDirection);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().at(1).toBool(), true);
        QVERIFY(spy.first().at(2).toString().contains("ok"));
        r.pane.setConsoleCapture(false);
        TA::emitConsoleTraffic(r.pane, "ok", TxDirection);
        // The count was 1 before capture was turned off and must stay there.
        QCOMPARE(spy.count(), 1);
    }

    // Interfaces of a plain pane: throttle support by mode and flow control, pending bytes.
    void throttleAndPending()
    {
        ReadyPane r;
        Settings s = r.pane.settings();
        s.mode = SerialPortMode;
        s.flowControl = 0;
        r.pane.applySettings(s);
        // Without flow control a serial pane has no means to hold its sender back; with it, as the
        // next step shows, it has. The pane stays closed, so the answer comes from the settings.
        QVERIFY(!r.pane.supportsThrottle());
        s.flowControl = 1;
        r.pane.applySettings(s);
        QVERIFY(r.pane.supportsThrottle());
        QVERIFY(r.pane.bridgeSupportsThrottle());
        // The two TCP modes and the remote serial port can be held back whatever the flow control
        // setting says.
        for (int mode : {1, 2, 7}) {
            s.mode = mode;
            r.pane.applySettings(s);
            QVERIFY(r.pane.supportsThrottle());
        }
        // The UDP modes and the live relay offer no way to slow the sender, although flow control
        // is still set to 1 from above.
        for (int mode : {4, 5, 6, 8}) {
            s.mode = mode;
            r.pane.applySettings(s);
            QVERIFY(!r.pane.supportsThrottle());
        }
        QCOMPARE(r.pane.pendingBytes(), 0);
        QCOMPARE(r.pane.pendingWriteBytes(), 0);
        QVERIFY(!r.pane.isOpen());
        // Being closed does not count as having no recipients; the check before this one has just
        // shown that the pane is not open.
        QVERIFY(r.pane.hasRecipients());
    }

    // Under a transfer a change of the open port's parameters or lines is refused before
    // the record takes anything; the lines are not pulsed and the port is not reopened.
    void settingsRefusedUnderTransfer()
    {
        PanePtyRig rig;
        QVERIFY(openRig(rig));
        SerialPortWidget &pane = *rig.pane;
        // Remembered to show after the accepted change that the pane still uses the same port
        // object.
        QSerialPort *port = pane.serialPort();
        TA::startTransfer(pane);
        Settings next = pane.settings();
        next.baudRate = 9600;
        QString error;
        QVERIFY(!pane.applySettingsLive(next, SerialPortWidget::TxActor::User, &error));
        QCOMPARE(error, QStringLiteral("A file transfer is using this port. Changing the port "
                                       "settings would interrupt it."));
        QCOMPARE(pane.settings().baudRate, 115200);
        QCOMPARE(port->baudRate(), 115200);
        // Read afresh to drop the baud rate of the refused attempt. Left in, it would make this a
        // change of parameters as well, and not of the control line alone.
        next = pane.settings();
        next.dtrOn = !next.dtrOn;
        QVERIFY(!pane.applySettingsLive(next, SerialPortWidget::TxActor::User, &error));
        QCOMPARE(error, QStringLiteral("A file transfer is using this port. Changing the control "
                                       "lines would interrupt it."));
        // The record still holds the old value, which is the opposite of the one requested.
        QCOMPARE(pane.settings().dtrOn, !next.dtrOn);
        // Anything else still applies.
        next = pane.settings();
        // The settings are unchanged here, so nothing on the port would be disturbed and the call
        // succeeds in the middle of a transfer.
        QVERIFY(pane.applySettingsLive(next, SerialPortWidget::TxActor::User, &error));
        QVERIFY(pane.portIsOpen());
        QCOMPARE(pane.serialPort(), port);
        TA::dropTransfer(pane);
        next.baudRate = 9600;
        // The very change refused at the start is accepted once the transfer is gone, and it
        // reaches the open device.
        QVERIFY(pane.applySettingsLive(next, SerialPortWidget::TxActor::User, &error));
        QCOMPARE(port->baudRate(), 9600);
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so its moc output has to be included here,
// after the definition it refers to.
PELORIN_TEST_MAIN(TestSerialPortWidgetServices)
#include "tst_serialportwidget_services.moc"
