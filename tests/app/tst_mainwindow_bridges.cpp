// The main window's bridges: the manager's ports following the panes, the saved bridges at
// start, the pane badges and their close mark, the Bridges dialog's labels and the two
// one-step shares, the last against real clients (pyserial's RFC 2217 client, socat) on a
// socat pty and on ser2net.
#include "app/mainwindow.h"
#include "app/mainwindow_fixture.h"
#include "app/mainwindow_peer_rig.h"
#include "app/mainwindow_test_access.h"
#include "app/quota_info_bar.h"
#include "bridge/bridge_codec.h"
#include "bridge/bridge_manager.h"
#include "bridge/bridgedialog.h"
#include "bridge/rfc2217_quickshare_dialog.h"
#include "bridge/ser2net_peer.h"
#include "console/cloud_console_service.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSerialPort>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

using testsupport::FakePrompts;
using Access = MainWindowTestAccess;
using mainwindowtest::action;
using mainwindowtest::store;

namespace {

// A bridge with the built-in listener on pane `port`, switched off unless asked.
BridgeConfig listenerBridge(const QString &name, int port, quint16 tcpPort, bool enabled = false)
{
    BridgeConfig c;
    c.name = name;
    c.portA = port;
    // No second pane: the listener is the other end, so only portA has to name a pane. Pane
    // numbers here are zero-based, while the texts shown to the user count from 1.
    c.portB = -1;
    c.useBuiltinListener = true;
    c.listenPort = tcpPort;
    c.enabled = enabled;
    return c;
}

// Joins two panes by zero-based number and leaves the listener fields at their defaults. The
// restore cases rely on such a bridge needing both of its panes before the manager gets it.
BridgeConfig paneBridge(const QString &name, int a, int b, bool enabled = false)
{
    BridgeConfig c;
    c.name = name;
    c.portA = a;
    c.portB = b;
    c.enabled = enabled;
    return c;
}

// Changes a copy of the pane's settings, so fields not named here keep their values. The name is
// overwritten even when omitted: a call without one leaves the pane with an empty port name, which
// some cases need.
void setMode(SerialPortWidget *pane, connectionMode mode, const QString &name = QString(),
             int targetPort = 0)
{
    Settings s = pane->settings();
    s.mode = mode;
    s.name = name;
    // Zero keeps the port the pane already has, since it is no usable TCP port.
    if (targetPort)
        s.targetPort = targetPort;
    pane->applySettings(s);
}

// The quick share dialog answered as a user fills it in.
struct ShareAnswer
{
    int tcpPort = 0; // 0: the suggested port
    bool listenAll = false;
    // Empty leaves the restriction box as the dialog set it up. Entries tick the box and go into
    // the text field one to a line, in this order.
    QStringList allowed;
    bool raw = false;
    bool accept = true;
};

// Builds the handler that FakePrompts runs while the share has its dialog open. The answer is
// captured by value, but the two pointers are kept as they are, so their targets must outlive the
// share call. Widgets are looked up by object name and, apart from the optional groups, used at
// once: renaming one in the dialog breaks the tests here.
std::function<int(QDialog *)> fillShare(const ShareAnswer &answer, int *suggested = nullptr,
                                        QString *title = nullptr)
{
    return [answer, suggested, title](QDialog *dialog) {
        auto *port = dialog->findChild<QSpinBox *>(QStringLiteral("tcpPort"));
        // Read before setValue() below replaces it, otherwise the caller would get its own port
        // back instead of the suggestion.
        if (suggested)
            *suggested = port->value();
        if (title)
            *title = dialog->windowTitle();
        // With 0 the box is left alone, so accepting takes the suggested port.
        if (answer.tcpPort)
            port->setValue(answer.tcpPort);
        dialog->findChild<QCheckBox *>(QStringLiteral("listenAllInterfaces"))
            ->setChecked(answer.listenAll);
        if (!answer.allowed.isEmpty()) {
            dialog->findChild<QCheckBox *>(QStringLiteral("restrictCheck"))->setChecked(true);
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("allowedPeers"))
                ->setPlainText(answer.allowed.join('\n'));
        }
        if (answer.raw)
            dialog->findChild<QRadioButton *>(QStringLiteral("rawTcpRadio"))->setChecked(true);
        // Comes after all fields are filled, because accepting is the point where the dialog's
        // values count. The result is read back from the dialog rather than assumed, so a dialog
        // that declined to close on accept() would not be reported as accepted.
        if (answer.accept)
            dialog->accept();
        else
            dialog->reject();
        return dialog->result();
    };
}

// The local addresses `ss` lists as listening on a TCP port.
QStringList listeningOn(quint16 port)
{
    const testsupport::ProcessResult r = testsupport::runProgram(
        QStringLiteral("ss"), {QStringLiteral("-ltnH"), QStringLiteral("sport = :%1").arg(port)},
        5000);
    QStringList addresses;
    for (const QString &line : QString::fromLocal8Bit(r.out).split('\n', Qt::SkipEmptyParts)) {
        // The columns are padded with runs of blanks; simplified() reduces each run to one, so the
        // split gives no empty fields and index 3 stays the local address.
        const QStringList fields = line.simplified().split(' ');
        if (fields.size() >= 4)
            addresses << fields.at(3);
    }
    return addresses;
}

// Seeds the store with saved bridges and whether start-up restores them.
void seedBridges(const QList<BridgeConfig> &bridges, bool openLast)
{
    // Has to run before the window is built, since the saved bridges are taken up during its
    // construction. The sync at the end writes the values out before the caller goes on.
    QSettings s = store();
    s.setValue(QStringLiteral("OpenLastConnection"), openLast);
    BridgeCodec::save(s, bridges);
    s.sync();
}

// Keeps the list's order, so comparing the result checks the order of the bridges as well as their
// presence.
QStringList names(const QList<BridgeConfig> &list)
{
    QStringList out;
    for (const BridgeConfig &c : list)
        out << c.name;
    return out;
}

// Gives the notice on show first and then the queued ones, in the order the user would meet them.
// A negative kind means the bar shows nothing, and then no text is taken from it.
QStringList noticeTexts(QuotaInfoBar *bar)
{
    QStringList out;
    if (bar->currentKind() >= 0)
        out << bar->currentText();
    for (const QuotaInfoBar::Item &item : bar->pending())
        out << item.text;
    return out;
}

// The script and the test take turns. It prints "opened", sends its bytes and then waits for a
// line on stdin, which the test writes once the device's reply is on its way. Each print is
// flushed, because Python buffers output to a pipe and "opened" would otherwise stay unseen while
// the script waits. It reads 12 bytes because "from-device\n" is 12 long, so the read ends with
// the reply and not with the 10 second timeout.
QString sharePeerScript()
{
    // pyserial's RFC 2217 client: opens at 19200 (a pty refuses the modem-line ioctls, so
    // their options are ignored), sends a few bytes with an IAC in them, reads the reply.
    return QStringLiteral(
        "import sys, serial\n"
        "out = lambda *a: print(*a, flush=True)\n"
        "s = serial.serial_for_url('rfc2217://127.0.0.1:%s?ign_set_control' % sys.argv[1],\n"
        "                          baudrate=19200, timeout=10)\n"
        "out('opened')\n"
        "s.write(b'to-device\\xff\\n')\n"
        "sys.stdin.readline()\n"
        "out('got', s.read(12).hex())\n"
        "s.close()\n"
        "out('closed')\n");
}

// Pane 1 open on a socat pty listed as the machine's port, the test holding the far end.
struct OpenSerialPane
{
    // The member order matters, since members are built from top to bottom. The rig starts first,
    // the prompts exist before the window that may ask something, and the far end is built last
    // from the pair's second port. Destruction runs the other way, so the window goes before the
    // prompts and the rig it uses.
    mainwindowtest::PeerRig rig;
    bool listed = rig.start(); // before the window, which lists the ports at start
    FakePrompts prompts;
    MainWindow w;
    QSerialPort peer{rig.pair.portB()};
    // A rig that failed to start ends this at once, before anything is opened. Callers must check
    // the result, as the members exist either way.
    bool start() { return listed && rig.open(w, w.livePortWidgets().first(), &peer); }
};

} // namespace

// Qt Test runs init() and cleanup() around each test function, and around each row where a _data()
// slot supplies rows. Each test builds its own fake prompts and after them its own window, so no
// bridge or pane carries over; a test that needs saved bridges seeds the store before that.
class TestMainWindowBridges : public QObject
{
    Q_OBJECT

private slots:
    void init() { mainwindowtest::beginTest(); }
    void cleanup() { mainwindowtest::endTest(); }

    // The suggested TCP ports skip TCP server panes and listener bridges.
    void suggestions_data()
    {
        QTest::addColumn<int>("serverPanePort"); // 0: no TCP server pane
        QTest::addColumn<QList<int>>("listenerPorts");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected");
        QTest::newRow("nothing taken, quick share") << 0 << QList<int>{} << 2217 << 2217;
        QTest::newRow("nothing taken, local server") << 0 << QList<int>{} << 3000 << 3000;
        // The pane holds 2217 and the bridge 2218, so the search from 2217 passes both and ends at
        // 2219.
        QTest::newRow("server pane and listener") << 2217 << QList<int>{2218} << 2217 << 2219;
        // A taken port below the start does not matter: 2216 is in use, yet 2217 is still the
        // answer.
        QTest::newRow("listener below the start") << 0 << QList<int>{2216} << 2217 << 2217;
        // The pane takes 65534 and the bridge 65535, the highest TCP port there is. With nothing
        // left to try, the start itself comes back instead of a wrapped or zero port.
        QTest::newRow("all taken up to the top") << 65534 << QList<int>{65535} << 65534 << 65534;
    }
    void suggestions()
    {
        QFETCH(int, serverPanePort);
        QFETCH(QList<int>, listenerPorts);
        QFETCH(int, start);
        QFETCH(int, expected);
        FakePrompts prompts;
        MainWindow w;
        // The second pane can then be the TCP server while the listener bridges sit on the first
        // one.
        mainwindowtest::addPane(w);
        if (serverPanePort)
            setMode(w.livePortWidgets().at(1), TcpServerMode, QString(), serverPanePort);
        // These bridges are switched off and the server pane is never opened, so no socket is
        // bound here. Ports are skipped because they are configured, not because something listens
        // on them.
        for (int port : listenerPorts) {
            QString reason;
            QVERIFY2(w.bridgeManager()->addLink(listenerBridge("L", 0, quint16(port)), &reason),
                     qPrintable(reason));
        }
        QCOMPARE(int(w.suggestRfc2217Port(quint16(start))), expected);
    }

    // A share on a pane it cannot share explains why and creates nothing, asking no dialog.
    void preconditions_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("quickShare");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString quickText = "Select and configure a serial port first: only a real serial "
                                  "port can be shared this way.";
        const QString serverText =
            "Focus a port whose type is Remote Serial (RFC 2217) or Remote Serial (Live Relay) "
            "first. To share a local serial port, use RFC 2217 Server instead.";
        // A serial pane is not enough for the quick share: without a port name there is nothing to
        // open, so it gets the same message as a pane of another type.
        QTest::newRow("quick share, empty port name")
            << int(SerialPortMode) << QString() << true << "RFC 2217 Server" << quickText;
        QTest::newRow("quick share, TCP pane")
            << int(TcpClientMode) << "host" << true << "RFC 2217 Server" << quickText;
        QTest::newRow("quick share, RFC 2217 pane")
            << int(Rfc2217ClientMode) << "x" << true << "RFC 2217 Server" << quickText;
        // The local server wants the reverse of the quick share: a named serial port is refused,
        // and so is a TCP pane that is not one of the two remote serial types.
        QTest::newRow("local server, serial pane")
            << int(SerialPortMode) << "/dev/ttyS9" << false << "Local TCP Server" << serverText;
        QTest::newRow("local server, TCP server pane")
            << int(TcpServerMode) << QString() << false << "Local TCP Server" << serverText;
    }
    void preconditions()
    {
        QFETCH(int, mode);
        QFETCH(QString, name);
        QFETCH(bool, quickShare);
        QFETCH(QString, title);
        QFETCH(QString, text);
        FakePrompts prompts;
        MainWindow w;
        setMode(w.livePortWidgets().first(), connectionMode(mode), name);
        // The local server goes through its menu action, so the action's connection to the window
        // is tested along with the message.
        if (quickShare)
            w.startRfc2217QuickShare();
        else
            action(w, "acRemoteSerialLocalServer")->trigger();
        // Dialogs are recorded as calls too, so a single call of kind Message also shows that the
        // share dialog was never opened.
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(int(prompts.calls().first().kind), int(FakePrompts::Kind::Message));
        QCOMPARE(prompts.calls().first().icon, QMessageBox::Information);
        QCOMPARE(prompts.calls().first().title, title);
        QCOMPARE(prompts.calls().first().text, text);
        QVERIFY(w.bridgeManager()->configs().isEmpty());
        // There is no reset after setMode(), so this also needs the settings change alone to leave
        // the window unmarked.
        QVERIFY(!w.isWindowModified());
    }

    // Each share builds its bridge from the dialog's answers; a cancelled dialog builds
    // nothing.
    void shareConfigs_data()
    {
        QTest::addColumn<bool>("quickShare");
        QTest::addColumn<bool>("raw");
        QTest::addColumn<bool>("listenAll");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<bool>("accept");
        QTest::newRow("quick share, defaults") << true << false << false << QStringList() << true;
        QTest::newRow("quick share, other computers, allowlist")
            << true << false << true << QStringList{"192.168.1.0/24", "10.0.0.5"} << true;
        QTest::newRow("quick share, cancelled") << true << false << false << QStringList() << false;
        QTest::newRow("local server, RFC 2217") << false << false << false << QStringList() << true;
        // The one row with raw set. Only then does fillShare() look for the raw TCP button, so the
        // quick share rows never depend on that button being in their dialog.
        QTest::newRow("local server, raw, allowlist")
            << false << true << true << QStringList{"127.0.0.1"} << true;
        QTest::newRow("local server, cancelled")
            << false << false << false << QStringList() << false;
    }
    void shareConfigs()
    {
        QFETCH(bool, quickShare);
        QFETCH(bool, raw);
        QFETCH(bool, listenAll);
        QFETCH(QStringList, allowed);
        QFETCH(bool, accept);
        FakePrompts prompts;
        MainWindow w;
        mainwindowtest::addPane(w);
        // Using the second pane tells the focused pane from the first one: a share that always
        // took pane 0 would fail the portA check below.
        SerialPortWidget *pane = w.livePortWidgets().at(1);
        // The bridge is created enabled, so its listener really binds. A free port avoids clashing
        // with whatever may hold 2217 or 3000 on the machine. The upstream port only has to appear
        // in the pane's label.
        const quint16 tcpPort = testsupport::freeLoopbackTcpPort();
        const quint16 upstream = testsupport::freeLoopbackTcpPort();
        if (quickShare) {
            setMode(pane, SerialPortMode, "/dev/ttyUSB7");
        } else {
            Settings s = pane->settings();
            s.mode = Rfc2217ClientMode;
            s.targetHost = "127.0.0.1";
            s.targetPort = upstream;
            pane->applySettings(s);
        }
        // The second pane holds the focus.
        w.show();
        // Focus can only settle in a window that is exposed and active. Activation comes back from
        // the window system later, which is why the focused pane is polled below instead of
        // compared once.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        pane->activateWindow();
        pane->setFocus();
        QTRY_COMPARE(w.focusedPortWidget(), pane);

        int suggested = 0;
        QString title;
        ShareAnswer answer;
        answer.tcpPort = tcpPort;
        answer.listenAll = listenAll;
        answer.allowed = allowed;
        answer.raw = raw;
        answer.accept = accept;
        // Queued before the share starts, because the share call does not return until its dialog
        // has been answered. The handler fills the suggested port and the title during that call,
        // so both are read only afterwards.
        prompts.answerDialog(fillShare(answer, &suggested, &title));
        // Clears any mark left by adding and configuring the pane, so the checks below see only
        // what the share did.
        w.setWindowModified(false);
        if (quickShare)
            w.startRfc2217QuickShare();
        else
            action(w, "acRemoteSerialLocalServer")->trigger();
        // Each share searches from its own starting port. The pane's upstream port does not count
        // as taken, as the pane connects to it and does not listen on it.
        QCOMPARE(suggested, quickShare ? 2217 : 3000);
        const QString label = QStringLiteral("127.0.0.1:%1").arg(upstream);
        QCOMPARE(title, quickShare ? QString("Share /dev/ttyUSB7 via RFC 2217")
                                   : QString("Serve %1 on a Local TCP Port").arg(label));
        // The suggestion and the title are checked before this, so a cancelled row still proves
        // that the dialog was opened and correctly set up.
        if (!accept) {
            QVERIFY(w.bridgeManager()->configs().isEmpty());
            QVERIFY(!w.isWindowModified());
            return;
        }
        QCOMPARE(w.bridgeManager()->configs().size(), 1);
        const BridgeConfig c = w.bridgeManager()->configs().first();
        QCOMPARE(c.name, quickShare ? QString("RFC 2217 Server :%1").arg(tcpPort)
                                    : QString("Remote Serial Local Server :%1").arg(tcpPort));
        // The zero-based number of the second pane; -1 below says there is no pane at the other
        // end.
        QCOMPARE(c.portA, 1);
        QCOMPARE(c.portB, -1);
        QVERIFY(c.useBuiltinListener);
        QCOMPARE(c.listenPort, tcpPort);
        QCOMPARE(c.listenAllInterfaces, listenAll);
        QCOMPARE(int(c.direction), int(BridgeDirection::Both));
        QVERIFY(c.enabled);
        // Only the quick share asks for the pane to be opened for its clients. The local server
        // leaves connecting to the user, which is why its notice carries the connect hint.
        QCOMPARE(c.autoOpenPeer, quickShare);
        QCOMPARE(int(c.fanoutMode), int(FanoutMode::OneClientAtATime));
        // The raw choice changes just the protocol: a transparent listener passes bytes as they
        // are, while the RFC 2217 one also handles the option commands within the stream.
        QCOMPARE(int(c.protocol),
                 int(raw ? ProtocolMode::Transparent : ProtocolMode::Rfc2217Server));
        QCOMPARE(c.allowedPeers, allowed);
        QVERIFY(w.isWindowModified());
        // The badge of the shared pane shows the listener at once.
        QCOMPARE(pane->findChild<QLabel *>("bridgeBadgeLabel")->text(),
                 QString::fromUtf8("⇄ Bridged to :%1").arg(tcpPort));
        // The two-argument arg() fills %1, in both places, and %2 in one step; the arg() after it
        // then fills the lowest marker left, which is %3.
        if (!quickShare) {
            // The pane is not connected: the served-on text, a blank and the connect hint.
            QCOMPARE(Access::noticeText(w),
                     QString("%1 is now served as %2 on TCP port %3 of this computer. Connect "
                             "%1 to start passing bytes.")
                         .arg(label, raw ? "raw TCP" : "RFC 2217")
                         .arg(tcpPort));
            // In milliseconds: this notice stays for 10 seconds, against 8 for the one about
            // removed bridges.
            QCOMPARE(Access::timers(w).notice->interval(), 10000);
        }
    }

    // The manager refuses the bridge (its TCP port is another bridge's): a warning titled
    // after the share with the manager's reason, nothing added.
    void refusedShare_data()
    {
        QTest::addColumn<bool>("quickShare");
        QTest::newRow("quick share") << true;
        QTest::newRow("local server") << false;
    }
    void refusedShare()
    {
        QFETCH(bool, quickShare);
        FakePrompts prompts;
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        if (quickShare)
            setMode(pane, SerialPortMode, "/dev/ttyUSB7");
        else
            setMode(pane, Rfc2217ClientMode, QString(), 4000);
        QString reason;
        // This bridge is switched off and binds nothing, so the refusal comes from the manager's
        // own list of bridges and not from a failed bind.
        QVERIFY(w.bridgeManager()->addLink(listenerBridge("Taken", 0, 5999), &reason));
        ShareAnswer answer;
        // Typed over the suggestion on purpose, since the suggested port would have skipped 5999
        // as taken.
        answer.tcpPort = 5999;
        prompts.answerDialog(fillShare(answer));
        w.setWindowModified(false);
        if (quickShare)
            w.startRfc2217QuickShare();
        else
            w.startRemoteSerialLocalServer();
        // The first call is the share dialog, the second the warning. The refusal comes after the
        // dialog is accepted, so the user does see the dialog first.
        QCOMPARE(prompts.calls().size(), 2);
        const FakePrompts::Call box = prompts.calls().last();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, quickShare ? QString("RFC 2217 Server") : QString("Local TCP Server"));
        QCOMPARE(box.text, QString("TCP port 5999 is already used by \"Taken\""));
        QCOMPARE(names(w.bridgeManager()->configs()), QStringList{"Taken"});
        QVERIFY(!w.isWindowModified());
    }

    // The close mark of a badge removes that pane's bridges, newest named first; a pane
    // without bridges says nothing and leaves the window unmarked.
    void badgeClose()
    {
        FakePrompts prompts;
        MainWindow w;
        mainwindowtest::addPane(w);
        mainwindowtest::addPane(w);
        BridgeManager *m = w.bridgeManager();
        QString reason;
        // Sets up four bridges in this order: A on panes 0 and 1, Other on 2 and 0, B on 1 with a
        // listener, and an unnamed one on 1 and 2. Pane 1 is part of all but Other, as first end
        // or second, so its close mark has to look at both ends.
        QVERIFY2(m->addLink(paneBridge("A", 0, 1, true), &reason), qPrintable(reason));
        QVERIFY2(m->addLink(paneBridge("Other", 2, 0), &reason), qPrintable(reason));
        QVERIFY2(m->addLink(listenerBridge("B", 1, testsupport::freeLoopbackTcpPort()), &reason),
                 qPrintable(reason));
        QVERIFY2(m->addLink(paneBridge(QString(), 1, 2), &reason), qPrintable(reason));
        QList<SerialPortWidget *> panes = w.livePortWidgets();
        // Only A is enabled, so the badge names its far end alone, pane 0 shown as 1. The two
        // switched-off bridges on this pane are missing from the badge, yet its close mark removes
        // them as well.
        QCOMPARE(panes.at(1)->findChild<QLabel *>("bridgeBadgeLabel")->text(),
                 QString::fromUtf8("⇄ Bridged to 1"));

        // Pane 2's close mark: "Other" (panes 3 and 1) stays.
        w.setWindowModified(false);
        auto closeBadge = [](SerialPortWidget *pane) {
            pane->findChild<QToolButton *>("bridgeBadgeCloseButton")->click();
        };
        closeBadge(panes.at(1));
        QCOMPARE(names(m->configs()), QStringList{"Other"});
        // The removed bridges stood at positions 3, 2 and 0, and the notice lists them from the
        // highest down. A bridge without a name appears as "(unnamed)".
        QCOMPARE(Access::noticeText(w), QString("Bridge removed: (unnamed), B, A"));
        QCOMPARE(Access::timers(w).notice->interval(), 8000);
        QVERIFY(w.isWindowModified());
        // The window was never shown, so isVisible() would be false whatever happened. isHidden()
        // tells whether the bar itself was hidden.
        QVERIFY(panes.at(1)->findChild<QWidget *>("bridgeBadgeBar")->isHidden());

        w.setWindowModified(false);
        // A pane with no bridge at all.
        mainwindowtest::addPane(w);
        // Cleared again because adding a pane may itself mark the window; the last check is about
        // the click alone.
        w.setWindowModified(false);
        // Compared as a count, because the earlier removal notice is still in the history and the
        // click must add none to it.
        const int notices = int(w.noticeHistory().size());
        // The panes are fetched anew, as the list taken earlier does not hold the fourth one.
        // click() works on a hidden button, so the handler runs even though this pane shows no
        // badge.
        closeBadge(w.livePortWidgets().at(3));
        QCOMPARE(names(m->configs()), QStringList{"Other"});
        QCOMPARE(int(w.noticeHistory().size()), notices);
        QVERIFY(!w.isWindowModified());
    }

    // The Bridges command names every pane by number and port, "(not configured)" without
    // one, and marks the window afterwards whatever the dialog's result.
    void bridgesDialog()
    {
        FakePrompts prompts;
        MainWindow w;
        mainwindowtest::addPane(w);
        setMode(w.livePortWidgets().first(), SerialPortMode, "/dev/ttyS3");
        setMode(w.livePortWidgets().at(1), SerialPortMode, QString());
        QString reason;
        QVERIFY(w.bridgeManager()->addLink(paneBridge("X", 0, 1), &reason));
        QStringList row;
        bool isBridgeDialog = false;
        // The handler captures locals by reference, which holds because it runs inside trigger()
        // below. It only records what it sees: QVERIFY leaves the function with a plain return,
        // which a lambda returning int cannot contain.
        prompts.answerDialog([&](QDialog *dialog) {
            isBridgeDialog = qobject_cast<BridgeDialog *>(dialog) != nullptr;
            // The list names both ends of the bridge with the labels the window gave.
            auto *list = dialog->findChild<QTreeWidget *>(QStringLiteral("bridgeList"));
            // A missing list or a wrong number of bridges leaves the row empty, and the label
            // checks further down then fail with a message instead of a crash here.
            if (list && list->topLevelItemCount() == 1)
                for (int c = 0; c < list->columnCount(); ++c)
                    row << list->topLevelItem(0)->text(c);
            // Rejected is the result that could pass for "nothing changed", so the mark on the
            // window is checked in that case.
            return int(QDialog::Rejected);
        });
        w.setWindowModified(false);
        action(w, "acToolsBridge")->trigger();
        QVERIFY(isBridgeDialog);
        QVERIFY2(row.contains("1: /dev/ttyS3"), qPrintable(row.join('|')));
        QVERIFY2(row.contains("2: (not configured)"), qPrintable(row.join('|')));
        QVERIFY(w.isWindowModified());
    }

    // Start-up with "OpenLastConnection": the saved bridges whose panes exist go to the
    // manager switched off, the others wait switched off; the notice bar says how many of
    // each. Without it nothing is restored and nothing is said.
    void restore_data()
    {
        QTest::addColumn<bool>("openLast");
        QTest::addColumn<QList<BridgeConfig>>("saved");
        QTest::addColumn<QStringList>("ready");
        QTest::addColumn<QStringList>("waiting");
        QTest::addColumn<QStringList>("notices");
        // Saved as enabled, so restoring it switched off is a real change that the test can see.
        const BridgeConfig listener0 = listenerBridge("L0", 0, 2301, true);
        BridgeConfig listener0MissingB = listenerBridge("L0b", 0, 2302, false);
        // Names a second pane that does not exist. The bridge still counts as ready, because for a
        // listener bridge only portA has to be there.
        listener0MissingB.portB = 5;
        const BridgeConfig listener1 = listenerBridge("L1", 1, 2303, true);
        // The window starts with a single pane, so this bridge lacks pane 1 and has to wait,
        // although pane 0 is there.
        const BridgeConfig pair01 = paneBridge("P01", 0, 1, true);
        const BridgeConfig pair12 = paneBridge("P12", 1, 2, false);
        const QString waitOne = "1 saved bridge waits for its ports: add the connections it "
                                "names and it appears in Tools > Bridges, not enabled.";
        const QString waitTwo = "2 saved bridges wait for their ports: add the connections they "
                                "name and they appear in Tools > Bridges, not enabled.";
        // Counts only restored bridges that had been saved enabled. In the "ready only" row L0 was
        // on and L0b off, so two bridges return but the text says 1.
        const QString offOne =
            "1 saved bridge was restored switched off: enable it in Tools > Bridges.";
        QTest::newRow("off: nothing restored") << false << QList<BridgeConfig>{listener0, listener1}
                                               << QStringList() << QStringList() << QStringList();
        QTest::newRow("ready only")
            << true << QList<BridgeConfig>{listener0, listener0MissingB} << QStringList{"L0", "L0b"}
            << QStringList() << QStringList{offOne};
        // L0b is restored but was already off, so nothing is said about it and the waiting notice
        // stands alone.
        QTest::newRow("one waiting")
            << true << QList<BridgeConfig>{listener0MissingB, listener1} << QStringList{"L0b"}
            << QStringList{"L1"} << QStringList{waitOne};
        // L0 is ready and was on, giving the first notice; P01 and P12 both lack panes, giving the
        // second with its plural wording. The order of the notices is checked too.
        QTest::newRow("two waiting, one ready on")
            << true << QList<BridgeConfig>{pair01, listener0, pair12} << QStringList{"L0"}
            << QStringList{"P01", "P12"} << QStringList{offOne, waitTwo};
        QTest::newRow("nothing saved")
            << true << QList<BridgeConfig>{} << QStringList() << QStringList() << QStringList();
    }
    void restore()
    {
        QFETCH(bool, openLast);
        QFETCH(QList<BridgeConfig>, saved);
        QFETCH(QStringList, ready);
        QFETCH(QStringList, waiting);
        QFETCH(QStringList, notices);
        seedBridges(saved, openLast);
        FakePrompts prompts;
        MainWindow w;
        QCOMPARE(names(w.bridgeManager()->configs()), ready);
        QCOMPARE(names(w.waitingBridges()), waiting);
        // Covers both lists, as a waiting bridge that kept its enabled flag would start listening
        // the moment its pane was added.
        for (const BridgeConfig &c : w.bridgeManager()->configs() + w.waitingBridges())
            QVERIFY2(!c.enabled, qPrintable(c.name));
        QCOMPARE(noticeTexts(w.noticeBar()), notices);
        if (!notices.isEmpty())
            QCOMPARE(w.noticeBar()->currentKind(), 0);
        for (const QuotaInfoBar::Item &item : w.noticeBar()->pending())
            QCOMPARE(item.kind, 0);
        QVERIFY(w.noticeBar()->currentActionText().isEmpty());
        // Nothing listens: restored bridges wait for the user to enable them.
        for (const BridgeConfig &c : saved)
            if (c.useBuiltinListener)
                QVERIFY2(listeningOn(c.listenPort).isEmpty(), qPrintable(c.name));

        // The close stores each bridge once, whether restored or not.
        w.close();
        // With restoring off, the saved bridges must survive the close untouched, so the names
        // from the seed are expected. With it on, they are the ready and the waiting ones
        // together. Sorting takes the order out of the comparison, while a bridge stored twice
        // would still show up as an extra name.
        QSettings s = store();
        QStringList stored = names(BridgeCodec::load(s));
        QStringList expected = openLast ? ready + waiting : names(saved);
        stored.sort();
        expected.sort();
        QCOMPARE(stored, expected);
    }

    // A waiting bridge joins the manager, still off, once its panes exist; one whose panes
    // do not exist yet keeps waiting.
    void waitingJoinWithTheirPanes()
    {
        const quint16 port = testsupport::freeLoopbackTcpPort();
        // One pane exists at first. L1 needs pane 1 and P02 needs pane 2, so the two panes added
        // below release them one at a time. Both are saved enabled, to show that joining does not
        // switch them on.
        seedBridges({listenerBridge("L1", 1, port, true), paneBridge("P02", 0, 2, true)}, true);
        FakePrompts prompts;
        MainWindow w;
        QCOMPARE(names(w.waitingBridges()), (QStringList{"L1", "P02"}));
        mainwindowtest::addPane(w);
        QCOMPARE(names(w.bridgeManager()->configs()), QStringList{"L1"});
        QCOMPARE(names(w.waitingBridges()), QStringList{"P02"});
        QVERIFY(!w.bridgeManager()->configs().first().enabled);
        // A check on the system itself: the bridge is in the manager now, but its port must not be
        // bound.
        QVERIFY(listeningOn(port).isEmpty());
        mainwindowtest::addPane(w);
        // P02 is appended behind L1, so the bridge that joined first keeps its position.
        QCOMPARE(names(w.bridgeManager()->configs()), (QStringList{"L1", "P02"}));
        QVERIFY(w.waitingBridges().isEmpty());
    }

    // A waiting bridge the manager refuses stays waiting, silently, and is tried again.
    void refusedWaitingStays()
    {
        seedBridges({listenerBridge("L1", 1, 2400)}, true);
        FakePrompts prompts;
        MainWindow w;
        QString reason;
        // Takes port 2400 in the manager after start-up, so L1 is refused when its pane appears.
        // Both bridges are off and nothing binds the port, which is why a fixed number will do.
        QVERIFY(w.bridgeManager()->addLink(listenerBridge("Mine", 0, 2400), &reason));
        mainwindowtest::addPane(w);
        QCOMPARE(names(w.waitingBridges()), QStringList{"L1"});
        QCOMPARE(names(w.bridgeManager()->configs()), QStringList{"Mine"});
        // Frees the port in the manager. The next pane is not one L1 needs; adding it merely sets
        // off another try, which now succeeds.
        w.bridgeManager()->removeLink(0);
        mainwindowtest::addPane(w);
        QVERIFY(w.waitingBridges().isEmpty());
        QCOMPARE(names(w.bridgeManager()->configs()), QStringList{"L1"});
        QCOMPARE(prompts.calls().size(), 2); // the two Add dialogs only
    }

    // A layout change or a settings sync leaves the same panes: a listener's client stays
    // connected through it and bytes still pass.
    void layoutKeepsClients()
    {
        OpenSerialPane open;
        QVERIFY(open.start());
        MainWindow &w = open.w;
        QSerialPort &peer = open.peer;
        BridgeConfig c = listenerBridge("Raw", 0, testsupport::freeLoopbackTcpPort(), true);
        QString reason;
        QVERIFY2(w.bridgeManager()->addLink(c, &reason), qPrintable(reason));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, c.listenPort);
        QVERIFY(client.waitForConnected(5000));
        // The client counts as connected once the system has completed the handshake, which can be
        // before the window accepts it. Waiting for the manager to list the client makes sure the
        // layout changes happen with a client truly attached.
        QTRY_COMPARE_WITH_TIMEOUT(w.bridgeManager()->remoteClientsForPort(0).size(), 1, 5000);
        // Three layouts in a row, each rearranging the pane the bridge hangs on. The settings sync
        // after them is the other event that must not rebuild the bridge.
        for (const char *layout : {"acViewVertical", "acViewTabs", "acViewGrid"})
            action(w, layout)->trigger();
        w.applySessionToPrimaryPort();
        client.write("after-layout\n");
        QCOMPARE(mainwindowtest::readUntil(peer, "after-layout\n"), QByteArray("after-layout\n"));
        // The socket never reconnects by itself, so being connected here means the original
        // connection lasted through all the changes.
        QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
    }

    // The quick share against real clients: pyserial's RFC 2217 client sets 19200 on the
    // pty and passes bytes both ways; the listener is on loopback unless the box is ticked;
    // an allowlist of 127.0.0.1 turns a client from 127.0.0.2 away.
    void quickShareWithRealClients()
    {
        OpenSerialPane open;
        QVERIFY(open.start());
        FakePrompts &prompts = open.prompts;
        MainWindow &w = open.w;
        QSerialPort &peer = open.peer;
        const mainwindowtest::PeerRig &rig = open.rig;

        // Loopback only by default.
        ShareAnswer answer;
        answer.tcpPort = testsupport::freeLoopbackTcpPort();
        prompts.answerDialog(fillShare(answer));
        w.startRfc2217QuickShare();
        QCOMPARE(w.bridgeManager()->configs().size(), 1);
        // The whole list is compared, so a second listener on another address would fail this as
        // well. It is polled because ss is a separate program looking at the system's state.
        QTRY_COMPARE_WITH_TIMEOUT(listeningOn(answer.tcpPort),
                                  QStringList{QString("127.0.0.1:%1").arg(answer.tcpPort)}, 5000);

        // The folder has to outlive the Python process, which loads its script from there.
        testsupport::TempFolder folder;
        const QString script =
            folder.writeFile(QStringLiteral("peer.py"), sharePeerScript().toUtf8());
        std::unique_ptr<QProcess> py =
            testsupport::startSystemPython({script, QString::number(answer.tcpPort)});
        QString error;
        std::optional<QByteArray> line = testsupport::waitForPeerLine(py.get(), &error, 20000);
        QVERIFY2(line && *line == "opened", qPrintable(error));
        // The byte 0xff is the telnet command marker and travels doubled inside an RFC 2217
        // stream. One 0xff at the far end shows that the listener undid the doubling and did not
        // take the byte for a command.
        QCOMPARE(mainwindowtest::readUntil(peer, "to-device\xff\n", 10000),
                 QByteArray("to-device\xff\n"));
        // Read from the pty the pane has open, not from the client. 19200 is the rate the script
        // asked for, so seeing it here means the request went through the listener to the device.
        QVERIFY2(rfc2217test::sttyOf(rig.pair.portA()).contains("speed 19200 baud"),
                 qPrintable(rfc2217test::sttyOf(rig.pair.portA())));
        // Written before the script is released by the line on its stdin, so the reply is already
        // under way when its read begins.
        peer.write("from-device\n");
        QVERIFY(peer.waitForBytesWritten(2000));
        py->write("\n");
        QVERIFY(testsupport::waitUntil([&] { return py->state() == QProcess::NotRunning; }, 20000));
        const QString out = QString::fromUtf8(py->readAllStandardOutput());
        // The script prints hex, so the expected text is "got 66726f6d2d6465766963650a", with the
        // closing 0a for the line feed.
        QVERIFY2(out.contains(QString("got ") + QByteArray("from-device\n").toHex()),
                 qPrintable(out + testsupport::peerFailure(py.get())));

        // Ticked: every interface; an allowlist of this computer's own address.
        w.bridgeManager()->removeLink(0);
        ShareAnswer wide;
        wide.tcpPort = testsupport::freeLoopbackTcpPort();
        wide.listenAll = true;
        wide.allowed = {"127.0.0.1"};
        prompts.answerDialog(fillShare(wide));
        w.startRfc2217QuickShare();
        // ss writes "*" for a wildcard socket that takes IPv6 and IPv4 together; one bound to IPv4
        // alone would be listed as 0.0.0.0.
        QTRY_COMPARE_WITH_TIMEOUT(listeningOn(wide.tcpPort),
                                  QStringList{QString("*:%1").arg(wide.tcpPort)}, 5000);
        // socat from 127.0.0.2 is turned away: its bytes never reach the device.
        peer.readAll();
        const testsupport::ProcessResult refused = testsupport::runProgram(
            QStringLiteral("socat"),
            {QStringLiteral("-"),
             QStringLiteral("TCP:127.0.0.1:%1,bind=127.0.0.2").arg(wide.tcpPort)},
            10000, QByteArray("stranger\n"));
        QVERIFY(refused.finished);
        // That nothing arrives can only be shown by waiting: this pause and the 500 ms read below
        // give stray bytes time to come through.
        QTest::qWait(300);
        QVERIFY(!mainwindowtest::readUntil(peer, "stranger", 500).contains("stranger"));
        // The same from 127.0.0.1 gets through.
        std::unique_ptr<QProcess> allowed = std::make_unique<QProcess>();
        // Run in the background, unlike the refused client, because the connection has to stay up
        // while the far end is read. It proves that the silence before came from the allowlist and
        // not from a dead listener.
        allowed->start(QStringLiteral("socat"),
                       {QStringLiteral("-"),
                        QStringLiteral("TCP:127.0.0.1:%1,bind=127.0.0.1").arg(wide.tcpPort)});
        QVERIFY(allowed->waitForStarted(5000));
        allowed->write("friend\n");
        QCOMPARE(mainwindowtest::readUntil(peer, "friend\n", 10000), QByteArray("friend\n"));
        // Ends the client explicitly, as socat may otherwise stay connected; the wait keeps the
        // process object from being destroyed while its program runs.
        allowed->closeWriteChannel();
        allowed->terminate();
        allowed->waitForFinished(3000);
    }

    // The local TCP server of an RFC 2217 pane connected to ser2net: a raw client (socat)
    // and an RFC 2217 client (pyserial) each reach ser2net's device.
    void localServerOnSer2net_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::newRow("raw TCP with socat") << true;
        QTest::newRow("RFC 2217 with pyserial") << false;
    }
    void localServerOnSer2net()
    {
        QFETCH(bool, raw);
        rfc2217test::Ser2netRig rig;
        QString error;
        // The accepter text makes ser2net speak telnet with the RFC 2217 options in front of its
        // device, which the pane's client mode needs.
        QVERIFY2(rig.start(QStringLiteral("telnet(rfc2217),"), &error), qPrintable(error));
        FakePrompts prompts;
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        Settings s = pane->settings();
        s.mode = Rfc2217ClientMode;
        s.targetHost = "127.0.0.1";
        s.targetPort = rig.port;
        pane->applySettings(s);
        QVERIFY(pane->start());
        // Connecting goes on in the background after start() returns, so the share must wait for
        // the open pane. A share made too early would have the connect hint in its notice and fail
        // the comparison below.
        QTRY_VERIFY_WITH_TIMEOUT(pane->portIsOpen(), 10000);

        ShareAnswer answer;
        answer.tcpPort = testsupport::freeLoopbackTcpPort();
        answer.raw = raw;
        prompts.answerDialog(fillShare(answer));
        w.startRemoteSerialLocalServer();
        QCOMPARE(w.bridgeManager()->configs().size(), 1);
        const QString label = QString("127.0.0.1:%1").arg(rig.port);
        // The pane is open here, so the notice ends after the first sentence; the share on an
        // unconnected pane adds the hint to connect.
        QCOMPARE(Access::noticeText(w),
                 QString("%1 is now served as %2 on TCP port %3 of this computer.")
                     .arg(label, raw ? "raw TCP" : "RFC 2217")
                     .arg(answer.tcpPort));
        QTRY_COMPARE_WITH_TIMEOUT(listeningOn(answer.tcpPort),
                                  QStringList{QString("127.0.0.1:%1").arg(answer.tcpPort)}, 5000);
        // Drops what the device got while the pane was connecting, so the checks below see only
        // bytes sent through the new listener.
        rig.device->clear();

        if (raw) {
            QProcess socat;
            socat.start(
                QStringLiteral("socat"),
                {QStringLiteral("-"), QStringLiteral("TCP:127.0.0.1:%1").arg(answer.tcpPort)});
            QVERIFY(socat.waitForStarted(5000));
            socat.write("raw-bytes\n");
            // The raw client knows nothing of RFC 2217. Its bytes enter the listener as they are
            // and are wrapped by the pane's own client on the way to ser2net.
            QVERIFY(testsupport::waitUntil(
                [&] { return rig.device->read().contains("raw-bytes\n"); }, 10000));
            QVERIFY(rig.device->write("device-says\n"));
            QVERIFY(testsupport::waitUntil(
                [&] {
                    // The short wait lets the process object take in output. peek() leaves the
                    // bytes in the buffer, so a reply arriving in pieces is matched as a whole on
                    // a later round.
                    socat.waitForReadyRead(20);
                    return socat.peek(64).contains("device-says\n");
                },
                10000));
            socat.closeWriteChannel();
            socat.terminate();
            socat.waitForFinished(3000);
        } else {
            // Here RFC 2217 is spoken twice: between the script and the window's listener, and
            // again between the pane and ser2net. The 0xff byte is doubled and undone on each leg
            // and must reach the device as one byte.
            testsupport::TempFolder folder;
            const QString script =
                folder.writeFile(QStringLiteral("peer.py"), sharePeerScript().toUtf8());
            std::unique_ptr<QProcess> py =
                testsupport::startSystemPython({script, QString::number(answer.tcpPort)});
            std::optional<QByteArray> line = testsupport::waitForPeerLine(py.get(), &error, 20000);
            QVERIFY2(line && *line == "opened", qPrintable(error));
            QVERIFY2(testsupport::waitUntil(
                         [&] { return rig.device->read().contains("to-device\xff\n"); }, 10000),
                     rig.device->read().toHex().constData());
            // Sent only after the device has received the script's bytes, and before the newline
            // that lets the script start reading.
            QVERIFY(rig.device->write("from-device\n"));
            py->write("\n");
            QVERIFY(
                testsupport::waitUntil([&] { return py->state() == QProcess::NotRunning; }, 20000));
            const QString out = QString::fromUtf8(py->readAllStandardOutput());
            QVERIFY2(out.contains(QString("got ") + QByteArray("from-device\n").toHex()),
                     qPrintable(out + testsupport::peerFailure(py.get())));
        }
    }

    // Peers 1 to 3 of Live Sync come from the window's live console, and its switch
    // refreshes the label.
    void liveSyncFromTheConsole()
    {
        FakePrompts prompts;
        MainWindow w;
        QCOMPARE(int(w.liveSyncStates().at(1).level), int(LiveSyncLevel::Inactive));
        w.cloudConsoleService()->setEnabled(true);
        const LiveSyncState console = w.liveSyncStates().at(1);
        // Switching the console on is enough for a status line, even with no viewer; the text says
        // so instead of staying empty.
        QCOMPARE(console.lines, QStringList{"Live Console · on, nobody watching"});
        w.cloudConsoleService()->setAllowRemoteRelay(true);
        // Only asks that the relay peer has left Inactive once remote relaying is allowed; which
        // level it takes is left open.
        QVERIFY(int(w.liveSyncStates().at(2).level) != int(LiveSyncLevel::Inactive));
        w.cloudConsoleService()->setEnabled(false);
    }

    // The label follows its sources by itself: a bridge added and removed, a client coming
    // and going, the Live Console switch.
    void liveSyncLabelFollows()
    {
        FakePrompts prompts;
        MainWindow w;
        QLabel *label = Access::labels(w).liveSync;
        QCOMPARE(label->text(), QString("Live Sync"));
        BridgeConfig c = listenerBridge("L", 0, testsupport::freeLoopbackTcpPort(), true);
        QString reason;
        QVERIFY2(w.bridgeManager()->addLink(c, &reason), qPrintable(reason));
        // Compared without waiting: the label has to be up to date when addLink() returns. An
        // enabled listener with no client reads "Shared".
        QCOMPARE(label->text(), QString("Shared"));
        {
            // The block ends the client's life: its destructor closes the connection, and the
            // label must then fall back from "In use" to "Shared". Both changes come over the
            // network, so they are polled.
            QTcpSocket client;
            client.connectToHost(QHostAddress::LocalHost, c.listenPort);
            QVERIFY(client.waitForConnected(5000));
            QTRY_COMPARE_WITH_TIMEOUT(label->text(), QString("In use"), 5000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QString("Shared"), 5000);
        w.bridgeManager()->removeLink(0);
        QCOMPARE(label->text(), QString("Live Sync"));

        // The switch's own handler asks for a sign-in; the service is switched here and the
        // action's mark follows, as the handler does after it.
        w.cloudConsoleService()->setEnabled(true);
        action(w, "acCloudConsole")->setChecked(true);
        // The console gives the same word as an idle listener, since it too is open to others with
        // nobody using it.
        QCOMPARE(label->text(), QString("Shared"));
        w.cloudConsoleService()->setEnabled(false);
        action(w, "acCloudConsole")->setChecked(false);
        QCOMPARE(label->text(), QString("Live Sync"));
    }
};

// The include below is needed because a class with Q_OBJECT defined in a source file has its moc
// output compiled as part of that same file.
PELORIN_TEST_MAIN(TestMainWindowBridges)
#include "tst_mainwindow_bridges.moc"
