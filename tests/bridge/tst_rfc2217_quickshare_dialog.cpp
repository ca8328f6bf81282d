/*
 * Tests the dialog that offers a serial port on a TCP port, together with the free functions
 * around it. The dialog tests build it without showing it, reach its widgets by object name and
 * read the answers back through its accessors. Table-driven tests feed the functions that suggest
 * a port, build a bridge configuration and label a remote port. The last test joins the parts: the
 * dialog's answers become a configuration, a BridgeManager opens it, and the addresses found
 * listening are compared with the choice made.
 */
#include "bridge/rfc2217_quickshare_dialog.h"

#include "bridge/bridge_link.h"
#include "bridge/bridge_manager.h"
#include "bridge_config_defaults.h"
#include "listening_addresses.h"
#include "port/port_settings.h"
#include "port/settings_service.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>

using testsupport::waitUntil;
using Dialog = Rfc2217QuickShareDialog;

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row and reads the columns by name,
// so column names in the two must match.
class TestRfc2217QuickShareDialog : public QObject
{
    Q_OBJECT

private slots:
    void shareMode();
    void localServerMode();
    void allowedPeers();
    void exposure_data();
    void exposure();
    void suggestPort_data();
    void suggestPort();
    void localServerConfig_data();
    void localServerConfig();
    void portLabel_data();
    void portLabel();
    void listensWhereAsked_data();
    void listensWhereAsked();
};

void TestRfc2217QuickShareDialog::shareMode()
{
    Dialog dialog(QStringLiteral("COM3"), 2219, nullptr, Dialog::ShareViaRfc2217);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Share COM3 via RFC 2217"));
    QCOMPARE(dialog.findChild<QLabel *>("introLabel")->text(),
             QStringLiteral("COM3 will accept one RFC 2217 client at a time on the TCP port "
                            "below. Point a client at rfc2217://<this host>:<port>, or a virtual "
                            "COM driver that speaks RFC 2217."));
    // There is no protocol choice in this mode, so protocol() has to answer RFC 2217 without any
    // radio button to read.
    QVERIFY(dialog.findChildren<QRadioButton *>().isEmpty());
    QCOMPARE(dialog.tcpPort(), 2219);
    QCOMPARE(dialog.protocol(), ProtocolMode::Rfc2217Server);
    QVERIFY(dialog.findChild<QLabel *>("exposureLabel"));
    QVERIFY(!dialog.listenAllInterfaces());
    // QSpinBox pulls a value outside its range to the nearest bound, so setting 0 and reading 1
    // proves that the minimum is 1. Port 0 would ask the system for an arbitrary free port, which
    // a client could not be told in advance.
    dialog.findChild<QSpinBox *>("tcpPort")->setValue(0);
    QCOMPARE(dialog.tcpPort(), 1);
}

void TestRfc2217QuickShareDialog::localServerMode()
{
    Dialog dialog(QStringLiteral("Lab box"), 3001, nullptr, Dialog::LocalTcpServer);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Serve Lab box on a Local TCP Port"));
    QCOMPARE(dialog.findChild<QLabel *>("introLabel")->text(),
             QStringLiteral("Pelorin will listen on the TCP port below and hand Lab box to one "
                            "client at a time. Choose how the client talks to it:"));
    auto *rfc = dialog.findChild<QRadioButton *>("rfc2217Radio");
    auto *raw = dialog.findChild<QRadioButton *>("rawTcpRadio");
    // findChild gives null for a name it does not find, so both pointers are checked before they
    // are used.
    QVERIFY(rfc && raw);
    QVERIFY(rfc->isChecked());
    QVERIFY(rfc->text().startsWith(QStringLiteral("RFC 2217 — the client can change")));
    QVERIFY(raw->text().startsWith(QStringLiteral("Raw TCP — bytes only")));
    QCOMPARE(dialog.protocol(), ProtocolMode::Rfc2217Server);
    // Checking one radio button unchecks the other, and protocol() has to follow the current
    // choice in both directions, not only the initial one.
    raw->setChecked(true);
    QVERIFY(!rfc->isChecked());
    QCOMPARE(dialog.protocol(), ProtocolMode::Transparent);
    rfc->setChecked(true);
    QCOMPARE(dialog.protocol(), ProtocolMode::Rfc2217Server);
    QCOMPARE(dialog.tcpPort(), 3001);
}

void TestRfc2217QuickShareDialog::allowedPeers()
{
    // The address restriction must behave alike in both modes, so the same steps run on a fresh
    // dialog for each.
    for (const Dialog::Mode mode : {Dialog::ShareViaRfc2217, Dialog::LocalTcpServer}) {
        Dialog dialog(QStringLiteral("COM1"), 2217, nullptr, mode);
        auto *restrict = dialog.findChild<QCheckBox *>("restrictCheck");
        auto *hint = dialog.findChild<QLabel *>("restrictHint");
        auto *edit = dialog.findChild<QPlainTextEdit *>("allowedPeers");
        QCOMPARE(restrict->text(), QStringLiteral("Restrict to specific addresses / subnets"));
        QVERIFY(!restrict->isChecked());
        // isHidden() reports an explicit hide. isVisible() would be false for each child here,
        // because the dialog itself is never shown, and so would prove nothing.
        QVERIFY(hint->isHidden() && edit->isHidden());
        QCOMPARE(edit->maximumHeight(), 80);
        // The text goes in while the box is unticked, so it must not count yet. Once ticked, the
        // four lines give two entries: the first is trimmed, and the empty line and the one with
        // only spaces are dropped.
        edit->setPlainText(QStringLiteral(" 192.168.1.10 \n\n  \n192.168.1.0/24"));
        QVERIFY(dialog.allowedPeers().isEmpty());
        restrict->setChecked(true);
        QVERIFY(!hint->isHidden() && !edit->isHidden());
        QCOMPARE(dialog.allowedPeers(), (QStringList{"192.168.1.10", "192.168.1.0/24"}));
        // The test leaves the text in the editor. The empty answer therefore comes from the
        // unticked box, not from an empty editor.
        restrict->setChecked(false);
        QVERIFY(hint->isHidden() && edit->isHidden());
        QVERIFY(dialog.allowedPeers().isEmpty());
    }
}

void TestRfc2217QuickShareDialog::exposure_data()
{
    // The mode travels as a number and is cast back to Dialog::Mode in the test: 0 is the share
    // mode, 1 the local server, the only one of the two with radio buttons.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("text");
    const QString local = "Only programs on this computer can connect.";
    const QString rfc = "Unless you restrict it below, any computer that can reach this one on "
                        "that TCP port can use COM2, including changing its serial settings and "
                        "DTR/RTS.";
    // Raw TCP carries bytes only, so this warning leaves out the serial settings and DTR/RTS that
    // an RFC 2217 client could change.
    const QString raw = "Unless you restrict it below, any computer that can reach this one on "
                        "that TCP port can use COM2.";
    QTest::newRow("share, this computer") << 0 << false << false << local;
    QTest::newRow("share, every computer") << 0 << false << true << rfc;
    QTest::newRow("serve RFC 2217, this computer") << 1 << false << false << local;
    QTest::newRow("serve RFC 2217, every computer") << 1 << false << true << rfc;
    QTest::newRow("serve raw, this computer") << 1 << true << false << local;
    QTest::newRow("serve raw, every computer") << 1 << true << true << raw;
}

void TestRfc2217QuickShareDialog::exposure()
{
    QFETCH(int, mode);
    QFETCH(bool, raw);
    QFETCH(bool, all);
    QFETCH(QString, text);
    Dialog dialog(QStringLiteral("COM2"), 2217, nullptr, Dialog::Mode(mode));
    auto *label = dialog.findChild<QLabel *>("exposureLabel");
    auto *box = dialog.findChild<QCheckBox *>("listenAllInterfaces");
    QCOMPARE(box->text(), QStringLiteral("Accept clients from other computers"));
    QVERIFY(!box->isChecked());
    // Only rows with mode 1 set raw. In share mode the radio button does not exist and the lookup
    // would give a null pointer.
    if (raw)
        dialog.findChild<QRadioButton *>("rawTcpRadio")->setChecked(true);
    box->setChecked(all);
    QCOMPARE(label->text(), text);
    QCOMPARE(dialog.listenAllInterfaces(), all);
    // The text follows a later change of the protocol choice too.
    if (mode == 1 && all) {
        // Switches to the protocol the row did not use. Rows limited to this computer are left out
        // because their text is the same for both protocols, so the inequality would fail.
        dialog.findChild<QRadioButton *>(raw ? "rfc2217Radio" : "rawTcpRadio")->setChecked(true);
        QVERIFY(label->text() != text);
    }
}

void TestRfc2217QuickShareDialog::suggestPort_data()
{
    QTest::addColumn<QList<int>>("used");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("port");
    QTest::newRow("2217 and 2218 used") << QList<int>{2217, 2218} << 2217 << 2219;
    QTest::newRow("nothing used") << QList<int>{} << 2217 << 2217;
    QTest::newRow("used below the start") << QList<int>{3000, 2999} << 3001 << 3001;
    QTest::newRow("a gap") << QList<int>{3000, 3002} << 3000 << 3001;
    // The search includes 65535: with 65534 taken, the next candidate is the last valid port.
    QTest::newRow("the last port") << QList<int>{65534} << 65534 << 65535;
    // When nothing from the start upwards is free, the start itself comes back. The search neither
    // wraps to 0 nor looks below the start.
    QTest::newRow("every port from the start used") << QList<int>{65534, 65535} << 65534 << 65534;
    QList<int> all;
    // The counter is an int on purpose. A quint16 can't exceed 65535, so it would wrap to 0 and
    // the loop would not end.
    for (int p = 60000; p <= 65535; ++p)
        all << p;
    QTest::newRow("full range from 60000") << all << 60000 << 60000;
}

void TestRfc2217QuickShareDialog::suggestPort()
{
    QFETCH(QList<int>, used);
    QFETCH(int, start);
    QFETCH(int, port);
    QSet<quint16> set;
    for (int p : used)
        set.insert(quint16(p));
    // The result is widened to int to match the type of the port column, since QCOMPARE wants the
    // same type on both sides.
    QCOMPARE(int(suggestRfc2217ListenPort(set, quint16(start))), port);
}

void TestRfc2217QuickShareDialog::localServerConfig_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("stored");
    QTest::newRow("transparent") << 0 << 0;
    QTest::newRow("RFC 2217 server") << 1 << 1;
    // A local server can only be transparent or an RFC 2217 server. The other protocol numbers, 2
    // and 3, are accepted as input but stored as 0.
    QTest::newRow("Modbus gateway gives transparent") << 2 << 0;
    QTest::newRow("RFC 2217 client gives transparent") << 3 << 0;
}

void TestRfc2217QuickShareDialog::localServerConfig()
{
    QFETCH(int, protocol);
    QFETCH(int, stored);
    const BridgeConfig c = remoteSerialLocalServerConfig(4, 3005, ProtocolMode(protocol),
                                                         {QStringLiteral("10.0.0.1")});
    QCOMPARE(int(c.protocol), stored);
    QVERIFY(c.name.isEmpty());
    QCOMPARE(c.portA, 4);
    // Only one serial port takes part. The built-in listener is the other end, so portB stays at
    // -1.
    QCOMPARE(c.portB, -1);
    QCOMPARE(c.useBuiltinListener, true);
    QCOMPARE(c.listenPort, quint16(3005));
    QCOMPARE(c.autoOpenPeer, false);
    QCOMPARE(c.allowedPeers, QStringList{QStringLiteral("10.0.0.1")});
    bridgetest::verifyNewBridgeDefaults(c);
    // A failed check inside a helper returns from the helper only. Without this test the slot
    // would carry on after verifyNewBridgeDefaults() had failed.
    if (QTest::currentTestFailed())
        return;
    // The fifth argument was left out above. Passing true has to reach the configuration whatever
    // the protocol is.
    QCOMPARE(
        remoteSerialLocalServerConfig(0, 1, ProtocolMode(protocol), {}, true).listenAllInterfaces,
        true);
}

void TestRfc2217QuickShareDialog::portLabel_data()
{
    // Modes 7 and 8 are the ones that give a label: 7 joins host and port, 8 uses the relay names.
    // Modes 0 and 2 must give an empty label even when the other fields are filled in.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("relayPort");
    QTest::addColumn<QString>("shareLabel");
    QTest::addColumn<QString>("label");
    // An IPv6 address contains colons itself, so it needs brackets to keep the port apart. The
    // next row checks that brackets already present are not doubled.
    QTest::newRow("IPv6 bracketed") << 7 << "fe80::1" << 2217 << ""
                                    << ""
                                    << "[fe80::1]:2217";
    QTest::newRow("IPv6 already bracketed") << 7 << "[::1]" << 4000 << ""
                                            << ""
                                            << "[::1]:4000";
    QTest::newRow("IPv4 plain") << 7 << "192.168.1.5" << 2217 << ""
                                << ""
                                << "192.168.1.5:2217";
    QTest::newRow("host name plain") << 7 << "nport.lab" << 950 << ""
                                     << ""
                                     << "nport.lab:950";
    // Without a host the label is empty, not a bare ":2217".
    QTest::newRow("empty host") << 7 << "" << 2217 << ""
                                << ""
                                << "";
    QTest::newRow("relay port name") << 8 << "" << 0 << "COM7 on bench"
                                     << "Share"
                                     << "COM7 on bench";
    // The share label is used only when the relay port name is empty. The row above has both and
    // shows the port name winning.
    QTest::newRow("relay falls back to the share label") << 8 << "" << 0 << ""
                                                         << "Bench share"
                                                         << "Bench share";
    QTest::newRow("serial empty") << 0 << "host" << 1 << "x"
                                  << "y"
                                  << "";
    QTest::newRow("TCP client empty") << 2 << "host" << 1 << ""
                                      << ""
                                      << "";
}

void TestRfc2217QuickShareDialog::portLabel()
{
    QFETCH(int, mode);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, relayPort);
    QFETCH(QString, shareLabel);
    QFETCH(QString, label);
    Settings s;
    s.mode = mode;
    s.targetHost = host;
    s.targetPort = port;
    s.relayPortName = relayPort;
    s.relayShareLabel = shareLabel;
    QCOMPARE(remoteSerialPortLabel(s), label);
}

// The bridge the quick share's answers make listens on 127.0.0.1, and on every interface
// only with "Accept clients from other computers" ticked.
void TestRfc2217QuickShareDialog::listensWhereAsked_data()
{
    QTest::addColumn<bool>("all");
    QTest::newRow("this computer") << false;
    QTest::newRow("every computer") << true;
}

void TestRfc2217QuickShareDialog::listensWhereAsked()
{
    QFETCH(bool, all);
    SerialPortWidget pane;
    pane.setPortIndex(0);
    // The device path does not exist, so the test does not depend on serial hardware. The listener
    // has to come up all the same.
    pane.applySettings(SettingsService::defaultPortSettings(QStringLiteral("/nonexistent/ttyQS")));
    BridgeManager manager;
    // The applier does nothing here, so state changes the manager sends through it do not reach
    // the pane.
    manager.setPaneStateApplier([](SerialPortWidget *, bool, FanoutMode, const QStringList &) {});
    // The manager is given a pointer to the pane. The pane is declared first, so it is destroyed
    // after the manager.
    manager.setPorts({&pane});

    const quint16 port = testsupport::freeLoopbackTcpPort();
    Dialog dialog(QStringLiteral("COM1"), port, nullptr, Dialog::LocalTcpServer);
    dialog.findChild<QCheckBox *>("listenAllInterfaces")->setChecked(all);
    QString error;
    QVERIFY2(manager.addLink(remoteSerialLocalServerConfig(0, quint16(dialog.tcpPort()),
                                                           dialog.protocol(), dialog.allowedPeers(),
                                                           dialog.listenAllInterfaces()),
                             &error),
             qPrintable(error));
    // The address may not show up as soon as addLink() returns, so the test waits for the first
    // entry before it compares the list.
    QVERIFY(waitUntil([&] { return !bridgetest::listeningAddresses(port).isEmpty(); }));
    const QStringList listening = bridgetest::listeningAddresses(port);
    if (all) {
        QCOMPARE(listening.size(), 1);
        // The wildcard address can be written in either form, so both count. The size check before
        // it rules out a second listener on the port.
        QVERIFY2(listening.at(0) == QStringLiteral("*:%1").arg(port) ||
                     listening.at(0) == QStringLiteral("[::]:%1").arg(port),
                 qPrintable(listening.join(' ')));
    } else {
        // The whole list is compared, so one more address besides loopback would fail the row.
        QCOMPARE(listening, QStringList{QStringLiteral("127.0.0.1:%1").arg(port)});
    }
    // The protocol was not touched in the dialog, so this is its default carried through the
    // configuration into the link.
    QCOMPARE(manager.linkAt(0)->config().protocol, ProtocolMode::Rfc2217Server);
}

PELORIN_TEST_MAIN(TestRfc2217QuickShareDialog)
#include "tst_rfc2217_quickshare_dialog.moc"
