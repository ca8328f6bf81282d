// A pane keeps the device it was given. Pane 1 is started on end A of a socat pair that
// the port listing does not show (as a USB-serial board played by a pty is not shown),
// while the listing shows only a decoy pair's end A (as the machine's own ttyS0 is). Every
// road that reads the pane's form back, opens, reopens or writes must keep the named pty:
// the pane and its form name it, this process holds it open (/proc/self/fd) and not the
// decoy, what is sent arrives at its far end, and the decoy's far end receives nothing.
#include "app/mainwindow.h"
#include "app/mainwindow_fixture.h"
#include "app/mainwindow_test_access.h"
#include "automation/auto_reply_engine.h"
#include "automation/command_library.h"
#include "bridge/bridge_manager.h"
#include "port/utility.h"
#include "scripting/script_library_codec.h"
#include "support/fake_prompts.h"
#include "support/sequence_steps.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_test_access.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSerialPort>
#include <QSpinBox>
#include <QTabWidget>
#include <QRegularExpression>
#include <QTextBrowser>

#include <functional>
#include <memory>

using testsupport::FakePrompts;
using Access = MainWindowTestAccess;
using PaneAccess = SerialPortWidgetTestAccess;
using mainwindowtest::action;
using mainwindowtest::store;

namespace {

// What this process holds open: the targets of its file descriptors.
QStringList heldFiles()
{
    QStringList targets;
    const QFileInfoList fds =
        QDir(QStringLiteral("/proc/self/fd"))
            .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &fd : fds)
        targets << fd.symLinkTarget();
    return targets;
}

// Waits until at least `size` bytes arrived at a far end; what arrived.
QByteArray farEnd(QSerialPort &port, qsizetype size)
{
    return testsupport::readUntil(port, size, 10000);
}

QString sttySpeed(const QString &tty)
{
    return QString::fromLatin1(
               testsupport::runProgram(QStringLiteral("stty"), {"-F", tty, "speed"}).out)
        .trimmed();
}

QStringList noteTexts(const SessionRecorder &record)
{
    QStringList notes;
    for (const SessionEvent &event : record.events()) {
        if (event.kind == 2) // a note
            notes << event.text;
    }
    return notes;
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

// pyserial's RFC 2217 client: opens at 19200 (a pty refuses the modem-line ioctls, so
// their options are ignored), sends a line, waits for a line on its input, closes.
const char *const kRfc2217Client =
    "import sys, serial\n"
    "s = serial.serial_for_url('rfc2217://127.0.0.1:%s?ign_set_control' % sys.argv[1],\n"
    "                          baudrate=19200, timeout=10)\n"
    "print('opened', flush=True)\n"
    "s.write(b'to-device\\n')\n"
    "s.flush()\n"
    "sys.stdin.readline()\n"
    "s.close()\n";

// The device rig: the pane's pty and the decoy, each with the far end held by the test,
// and the window started as "pelorin PTY" starts it.
struct DeviceRig
{
    testsupport::PtyPair own, decoy;
    QSerialPort far, decoyFar;
    FakePrompts prompts;
    testsupport::TempFolder folder;
    std::unique_ptr<MainWindow> w;
    int opened = 1; // openings the pane's record is to note

    bool start()
    {
        QString error;
        if (!own.start(&error) || !decoy.start(&error)) {
            qWarning() << error;
            return false;
        }
        const QString listed = decoy.portA();
        setSerialPortLister(
            [listed] { return QList<SerialPortListing>{SerialPortListing(listed)}; });
        far.setPortName(own.portB());
        decoyFar.setPortName(decoy.portB());
        if (!far.open(QIODevice::ReadWrite) || !decoyFar.open(QIODevice::ReadWrite))
            return false;
        w = std::make_unique<MainWindow>();
        w->resize(1000, 700);
        w->start(own.portA(), false);
        return pane()->portIsOpen();
    }
    SerialPortWidget *pane() const { return w->livePortWidgets().first(); }

    void sendBox(const QString &text, bool hex = false)
    {
        pane()->setSendText(text, hex);
        pane()->findChild<QAbstractButton *>(QStringLiteral("sendButton"))->click();
    }

    // The quick share on a free loopback port; its TCP port.
    quint16 share()
    {
        const quint16 port = testsupport::freeLoopbackTcpPort();
        prompts.answerDialog([port](QDialog *dialog) {
            dialog->findChild<QSpinBox *>(QStringLiteral("tcpPort"))->setValue(port);
            dialog->accept();
            return dialog->result();
        });
        w->startRfc2217QuickShare();
        return w->bridgeManager()->configs().size() == 1 ? port : 0;
    }

    // pyserial's RFC 2217 client through the share: it sets 19200 and sends a line, which
    // must reach the pane's device; then it closes.
    bool clientThroughShare(quint16 port)
    {
        const QString script = folder.writeFile(QStringLiteral("client.py"), kRfc2217Client);
        std::unique_ptr<QProcess> py =
            testsupport::startSystemPython({script, QString::number(port)});
        QString error;
        const std::optional<QByteArray> line =
            testsupport::waitForPeerLine(py.get(), &error, 20000);
        if (!line || *line != "opened") {
            qWarning() << error;
            return false;
        }
        const QByteArray got = farEnd(far, 10);
        py->write("\n");
        testsupport::waitUntil([&] { return py->state() == QProcess::NotRunning; }, 20000);
        if (got != "to-device\n") {
            qWarning() << "far end got" << got;
            return false;
        }
        return true;
    }
};

using Path = std::function<void(DeviceRig &)>;

} // namespace

Q_DECLARE_METATYPE(Path)

class TestMainWindowPaneDevice : public QObject
{
    Q_OBJECT

private slots:
    void init() { mainwindowtest::beginTest(); }
    void cleanup() { mainwindowtest::endTest(); }

    void keepsTheDevice_data()
    {
        QTest::addColumn<Path>("path");
        QTest::addColumn<QByteArray>("arrives"); // at the pane's far end, along the path

        QTest::newRow("started on it") << Path([](DeviceRig &) {}) << QByteArray();
        QTest::newRow("send box, text")
            << Path([](DeviceRig &r) { r.sendBox("text"); }) << QByteArray("text");
        QTest::newRow("send box, hex")
            << Path([](DeviceRig &r) { r.sendBox("41 42", true); }) << QByteArray("AB");
        QTest::newRow("send loop") << Path([](DeviceRig &r) {
            r.pane()->setSendText("L", false);
            r.pane()->findChild<QSpinBox *>(QStringLiteral("sendIntervelSB"))->setValue(100);
            auto *loop = r.pane()->findChild<QCheckBox *>(QStringLiteral("autoSendBox"));
            loop->click();
            QVERIFY(farEnd(r.far, 3).startsWith("LLL"));
            loop->click();
        }) << QByteArray();
        QTest::newRow("command") << Path([](DeviceRig &r) {
            QString error;
            QVERIFY2(r.pane()->sendCommand(textCommand("Ping", "PING"), &error), qPrintable(error));
        }) << QByteArray("PING");
        QTest::newRow("sequence") << Path([](DeviceRig &r) {
            QString error;
            QVERIFY2(r.pane()->startSequence({"seq", {sequencetest::sendStep("SEQ")}}, &error),
                     qPrintable(error));
            QVERIFY(testsupport::waitUntil([&] { return !r.pane()->sequenceRunning(); }));
        }) << QByteArray("SEQ");
        QTest::newRow("script") << Path([](DeviceRig &r) {
            QString error;
            QVERIFY2(r.pane()->startScript({"s", "send('LUA')"}, &error, nullptr),
                     qPrintable(error));
            QVERIFY(testsupport::waitUntil([&] { return !r.pane()->scriptRunning(); }));
        }) << QByteArray("LUA");
        QTest::newRow("auto reply") << Path([](DeviceRig &r) {
            AutoReplyConfig config;
            AutoReplyRule rule;
            rule.name = "ping";
            rule.pattern = "ping";
            rule.reply = "pong";
            rule.enabled = true;
            rule.match = AutoReplyMatch::Text;
            config.rules = {rule};
            r.pane()->setAutoReplyConfig(config);
            r.far.write("ping");
            QVERIFY(r.far.waitForBytesWritten(2000));
        }) << QByteArray("pong");
        QTest::newRow("typing") << Path([](DeviceRig &r) {
            r.w->show();
            QApplication::setActiveWindow(r.w.get());
            QVERIFY(QTest::qWaitForWindowActive(r.w.get()));
            auto *view = r.pane()->findChild<QTextBrowser *>(QStringLiteral("textBrowser"));
            view->setFocus();
            QVERIFY(view->hasFocus());
            QTest::keyClicks(view, "ty");
        }) << QByteArray("ty");
        QTest::newRow("Stop, Start") << Path([](DeviceRig &r) {
            action(*r.w, "acMonStop")->trigger();
            QVERIFY(!r.pane()->portIsOpen());
            action(*r.w, "acMonStart")->trigger();
            r.opened = 2;
        }) << QByteArray();
        QTest::newRow("settings dialog, OK with no change") << Path([](DeviceRig &r) {
            r.prompts.answerDialog([](QDialog *dialog) {
                dialog->findChild<QPushButton *>(QStringLiteral("pbOK"))->click();
                return dialog->result();
            });
            QVERIFY(r.w->execSettingsDialog());
        }) << QByteArray();
        QTest::newRow("console close_port, open_port") << Path([](DeviceRig &r) {
            QVERIFY(r.pane()->consoleClosePort());
            QVERIFY(!r.pane()->portIsOpen());
            QString message;
            QVERIFY2(r.pane()->consoleOpenPort(&message), qPrintable(message));
            r.opened = 2;
        }) << QByteArray();
        QTest::newRow("RFC 2217 bridge client sets the baud rate") << Path([](DeviceRig &r) {
            const quint16 port = r.share();
            QVERIFY(port);
            QVERIFY(r.clientThroughShare(port));
            QCOMPARE(sttySpeed(r.own.portA()), QString("19200"));
            QCOMPARE(r.pane()->settings().baudRate, 19200);
            QVERIFY(
                PaneAccess::connectionLabel(*r.pane()).contains(r.own.portA() + " OPENED, 19200"));
        }) << QByteArray();
        QTest::newRow("quick share, then Stop and Start") << Path([](DeviceRig &r) {
            const quint16 port = r.share();
            QVERIFY(port);
            action(*r.w, "acMonStop")->trigger();
            action(*r.w, "acMonStart")->trigger();
            QVERIFY(r.clientThroughShare(port));
            r.opened = 2;
        }) << QByteArray();
        QTest::newRow("restart with Auto Restore Last Connection") << Path([](DeviceRig &r) {
            Access::tick(*r.w);
            QVERIFY(action(*r.w, "acControlOpen")->isChecked());
            QVERIFY(r.w->close());
            r.w.reset();
            QCOMPARE(store().value("LastPortName").toString(), r.own.portA());
            r.w = std::make_unique<MainWindow>();
        }) << QByteArray();
        QTest::newRow("5 s of port-list ticks with Auto Reconnect") << Path([](DeviceRig &r) {
            QAction *reconnect = action(*r.w, "acAutoReconnect");
            QVERIFY(!reconnect->isChecked());
            reconnect->trigger();
            QVERIFY(reconnect->isChecked());
            QTest::qWait(5000);
        }) << QByteArray();
    }

    void keepsTheDevice()
    {
        QFETCH(Path, path);
        QFETCH(QByteArray, arrives);
        DeviceRig r;
        QVERIFY(r.start());
        path(r);
        if (QTest::currentTestFailed())
            return;
        if (!arrives.isEmpty())
            QCOMPARE(farEnd(r.far, arrives.size()), arrives);

        SerialPortWidget *pane = r.pane();
        const QString own = r.own.portA();
        QCOMPARE(pane->settings().mode, 0);
        QCOMPARE(pane->settings().name, own);
        QCOMPARE(pane->currentRealPortName(), own);
        QVERIFY(pane->portIsOpen());
        QCOMPARE(pane->serialPort()->portName(), own);
        const QStringList held = heldFiles();
        QVERIFY2(held.contains(QFileInfo(own).canonicalFilePath()), qPrintable(held.join(' ')));
        QVERIFY2(!held.contains(QFileInfo(r.decoy.portA()).canonicalFilePath()),
                 qPrintable(held.join(' ')));
        QVERIFY(held.filter(QStringLiteral("/dev/tty")).isEmpty());
        // Everywhere the name shows.
        PaneAccess::portListTick(*pane);
        Access::tick(*r.w);
        QVERIFY2(PaneAccess::connectionLabel(*pane).contains(own + " OPENED"),
                 qPrintable(PaneAccess::connectionLabel(*pane)));
        QCOMPARE(r.w->portTitle(pane), "1: " + own);
        QCOMPARE(r.w->portTabTitle(0), "1: " + own);
        const QStringList notes = noteTexts(pane->sessionRecorder());
        QCOMPARE(notes.filter(QRegularExpression("^Opened ")).size(), r.opened);
        QCOMPARE(notes.filter(QRegularExpression("^Opened ")).filter(r.decoy.portA()).size(), 0);

        // And a Send after it all goes to the pane's own device.
        r.sendBox("probe");
        QCOMPARE(farEnd(r.far, 5).right(5), QByteArray("probe"));
        QCOMPARE(pane->serialPort()->portName(), own);
        QTest::qWait(100);
        QCOMPARE(r.decoyFar.readAll(), QByteArray());
        QVERIFY(!heldFiles().contains(QFileInfo(r.decoy.portA()).canonicalFilePath()));
    }

    // A fresh start without a remembered port: pane 1 names the listed device its form
    // shows, so its tab, the bridges and the quick share all mean the device Start would
    // open. With nothing listed it names none and the quick share says so.
    void freshStartNamesTheShownDevice_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::newRow("a port listed") << true;
        QTest::newRow("nothing listed") << false;
    }

    void freshStartNamesTheShownDevice()
    {
        QFETCH(bool, listed);
        testsupport::PtyPair listedPty;
        QVERIFY(listedPty.start());
        const QString shown = listed ? listedPty.portA() : QString();
        if (listed)
            setSerialPortLister(
                [shown] { return QList<SerialPortListing>{SerialPortListing(shown)}; });
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        QCOMPARE(pane->settings().mode, 0);
        QCOMPARE(pane->settings().name, shown);
        QCOMPARE(pane->currentRealPortName(), listed ? shown : QString("COM2"));
        QCOMPARE(w.portTitle(pane), listed ? "1: " + shown : QString("(not configured)"));
        QCOMPARE(w.portTabTitle(0), "1: " + (listed ? shown : QString("Connection")));
        FakePrompts prompts;
        prompts.answerDialog(int(QDialog::Rejected));
        w.startRfc2217QuickShare();
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().first().title,
                 listed ? QString("Share %1 via RFC 2217").arg(shown) : QString("RFC 2217 Server"));
        QVERIFY(!pane->portIsOpen());
    }
};

PELORIN_TEST_MAIN(TestMainWindowPaneDevice)
#include "tst_mainwindow_pane_device.moc"
