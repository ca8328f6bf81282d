// The pane's connection lifecycle against real peers: opening and closing in every mode,
// run states, following a vanished serial device, re-dialling a dropped TCP client, the
// port-list tick and new settings while open.
#include "terminal/serialportwidget.h"

#include "port/connection_controller.h"
#include "port/multiclientserver.h"
#include "settings/connectionsettingswidget.h"
#include "support/test_support.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_test_access.h"

#include "ui_serialportwidget.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QSerialPort>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeWidget>
#include <QUdpSocket>

using Access = SerialPortWidgetTestAccess;
using namespace panetest;

namespace {

// A driver that refuses one baud rate, which a pseudo-terminal never does.
class RefusingSeam : public SerialPortSeam
{
public:
    // The refused rate is matched by its exact value; each other rate goes through to the real
    // port, so a test can change the speed before and after the refusal.
    RefusingSeam(QSerialPort *port, qint32 refused) : SerialPortSeam(port), m_refused(refused) {}
    // The comparison comes first, so for the refused rate the base class is not called and the
    // device keeps the speed it had. With 57600 refused, setBaudRate(57600) returns false at once,
    // while 115200 still reaches the driver.
    bool setBaudRate(qint32 rate) override
    {
        return rate != m_refused && SerialPortSeam::setBaudRate(rate);
    }
    // This text ends up in the message the user sees; applySettingsLive compares the whole
    // sentence, so changing the wording here breaks that test.
    QString errorString() const override { return QStringLiteral("refused by the test"); }

private:
    qint32 m_refused;
};

// QStatusBar::currentMessage gives only the temporary message on show and is empty once that has
// been cleared, so callers read it right after the event they check.
QString statusMessage(SerialPortWidget &pane)
{
    return child<QStatusBar>(pane, "statusbar")->currentMessage();
}

// Asks the terminal itself for its speed through an outside program. That tells a rate that
// reached the device from one that is merely stored in QSerialPort. stty ends its output with a
// newline, which the trimming removes: "57600\n" becomes "57600".
QString sttySpeed(const QString &tty)
{
    const testsupport::ProcessResult r = testsupport::runProgram("stty", {"-F", tty, "speed"});
    return QString::fromLatin1(r.out).trimmed();
}

// A serial pane on one end of a socat pair, listed as the only port.
struct PtyPane
{
    // Members are destroyed in reverse order, so the pane goes first, then the port list, and the
    // pair of terminals last. Keep this order, or the pane would outlive its device.
    testsupport::PtyPair pty;
    std::unique_ptr<ListedPorts> ports;
    std::unique_ptr<SerialPortWidget> pane;
    // Returns false when either the pair or the pane does not start. If the pair fails, the pane
    // is never created and stays null, so callers have to check the result before they dereference
    // it.
    bool start()
    {
        QString error;
        if (!pty.start(&error)) {
            qWarning() << error;
            return false;
        }
        // The device name is known only once the pair runs, so the list cannot be a plain
        // initialised member. It is set before the pane is built, because a new pane already takes
        // in the list as it stands.
        ports = std::make_unique<ListedPorts>(QStringList{pty.portA()});
        pane = std::make_unique<SerialPortWidget>();
        pane->applySettings(SettingsService::defaultPortSettings(pty.portA()));
        pane->applyFormatSetting(SettingsService::defaultFormatSettings());
        return pane->start();
    }
};

// Starts from the pane's present settings and changes only mode, host and port, so the other
// fields stay as they were. Nothing takes effect until the caller applies the result.
Settings tcpClientSettings(SerialPortWidget &pane, quint16 port,
                           const QString &host = QStringLiteral("127.0.0.1"))
{
    Settings s = pane.settings();
    s.mode = TcpClientMode;
    s.targetHost = host;
    s.targetPort = port;
    return s;
}

// A TCP client pane aimed at a loopback server of the test.
struct TcpClientPane : ReadyPane
{
    QTcpServer server;
    // Kept apart from the server because QTcpServer::serverPort() gives 0 once the server is
    // closed. Tests that close it and listen again need the number the pane is still dialling. It
    // stays 0 if the first listen fails.
    quint16 port = 0;
    explicit TcpClientPane(bool autoReconnect = false)
    {
        if (server.listen(QHostAddress::LocalHost))
            port = server.serverPort();
        // The constructor only configures the pane; the test calls start() itself, so it can first
        // close the server or look at the state before the dial.
        pane.applySettings(tcpClientSettings(pane, port));
        pane.setAutoReconnect(autoReconnect);
    }
};

} // namespace

// Run states are plain numbers throughout: 0 running, 1 paused, 2 stopped. The periodic work is
// mostly triggered by hand through the access class, so a test need not wait for a timer, while
// the devices and sockets behind it are real. Slots ending in _data supply the rows for the slot
// of the same name.
class TestSerialPortWidgetConnection : public QObject
{
    Q_OBJECT

private slots:
    // The save timer runs exactly as long as the connection is open, whereas the send timer also
    // needs AutoSend, which the default format leaves off. The recorder's notes are compared as a
    // complete list, so an extra or missing note fails as well.
    void serialOpensAndCloses()
    {
        PtyPane p;
        QVERIFY(p.start());
        SerialPortWidget &pane = *p.pane;
        QCOMPARE(pane.runState(), 0);
        QVERIFY(pane.portIsOpen());
        QVERIFY(Access::timers(pane).save->isActive());
        QVERIFY(!Access::timers(pane).send->isActive());
        // The expected name is worked out from the pane's own path pattern and the device name,
        // which shows that opening the port has set the log file name for this very device.
        QCOMPARE(pane.formatSettings().LogFileName,
                 decode_file_name(pane.formatSettings().LogFilePath, p.pty.portA()));
        QCOMPARE(noteTexts(pane.sessionRecorder()),
                 QStringList{QString("Opened %1 (9600 8N1)").arg(p.pty.portA())});
        pane.stop();
        QVERIFY(!pane.portIsOpen());
        QCOMPARE(pane.runState(), 2);
        QVERIFY(!Access::timers(pane).save->isActive());
        pane.stop(); // nothing was active: no second note
        QCOMPARE(noteTexts(pane.sessionRecorder()),
                 QStringList({QString("Opened %1 (9600 8N1)").arg(p.pty.portA()),
                              QString("Closed %1").arg(p.pty.portA())}));
    }

    // A start that fails leaves the pane stopped with the send and save timers off.
    void failedStart_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("serial device missing") << 0;
        QTest::newRow("UDP port taken") << 4;
        QTest::newRow("TCP server port taken") << 1;
    }

    void failedStart()
    {
        QFETCH(int, mode);
        // The list names a device that does not exist, so in the serial row there is a port to
        // choose but nothing to open.
        ListedPorts ports({"/nonexistent/ttyPelorin"});
        SerialPortWidget pane;
        QUdpSocket udp;
        // Port 0 lets the system pick a free number, read back below with localPort().
        // DontShareAddress matters: if the address could be shared, the pane might bind the same
        // port and the start would succeed.
        QVERIFY(udp.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
        QTcpServer tcp;
        QVERIFY(tcp.listen(QHostAddress::Any));
        Settings s = SettingsService::defaultPortSettings("/nonexistent/ttyPelorin");
        // One record serves all three rows. Both port fields point at numbers already taken and
        // the name at a missing device; the mode alone decides which of these obstacles the start
        // meets.
        s.mode = mode;
        s.udpServerPort = udp.localPort();
        s.targetPort = tcp.serverPort();
        pane.applySettings(s);
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.AutoSend = true;
        pane.applyFormatSetting(f);
        // Started by hand so that there is something to switch off. Without this, the check that
        // the timer is inactive after the failed start would pass even if the start never touched
        // it.
        Access::timers(pane).send->start(1000);
        QVERIFY(!pane.start());
        QCOMPARE(pane.runState(), 2);
        QVERIFY(!Access::timers(pane).send->isActive());
        QVERIFY(!Access::timers(pane).save->isActive());
        QVERIFY(noteTexts(pane.sessionRecorder()).filter("Opened").isEmpty());
    }

    void autoSendStartsTheLoop()
    {
        // Only the pair of terminals is used from this struct. Its own start() would open the pane
        // with the default format, and AutoSend has to be set before the pane starts.
        PtyPane p;
        QVERIFY(p.pty.start());
        ListedPorts ports({p.pty.portA()});
        SerialPortWidget pane;
        pane.applySettings(SettingsService::defaultPortSettings(p.pty.portA()));
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.AutoSend = true;
        pane.applyFormatSetting(f);
        QVERIFY(pane.start());
        QVERIFY(Access::timers(pane).send->isActive());
        pane.stop();
        QVERIFY(!Access::timers(pane).send->isActive());
    }

    // The run state as every event leaves it; a paused pane stays paused until start.
    void runStates_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        // Each row reads as event, state before, state after. For example, "serial open" with 2
        // and 0 means that a refresh finds the port open and lifts a stopped pane to running,
        // while with 1 and 1 the same refresh leaves a paused pane alone.
        QTest::newRow("start") << "start" << 2 << 0;
        QTest::newRow("start of a paused pane") << "start" << 1 << 0;
        QTest::newRow("start that fails") << "failed start" << 2 << 2;
        QTest::newRow("pause") << "pause" << 0 << 1;
        QTest::newRow("stop running") << "stop" << 0 << 2;
        QTest::newRow("stop paused") << "stop" << 1 << 2;
        // A closed port overrides a pause: both 0 and 1 turn into 2, so a paused pane does not
        // stay paused on a connection that is gone.
        QTest::newRow("refresh: serial closed") << "serial closed" << 0 << 2;
        QTest::newRow("refresh: serial closed, paused") << "serial closed" << 1 << 2;
        QTest::newRow("refresh: serial open, stopped") << "serial open" << 2 << 0;
        QTest::newRow("refresh: serial open, paused") << "serial open" << 1 << 1;
        QTest::newRow("refresh: no TCP client socket") << "no socket" << 0 << 2;
        QTest::newRow("refresh: TCP client connected, stopped") << "connected" << 2 << 0;
        QTest::newRow("refresh: TCP client connected, paused") << "connected" << 1 << 1;
        // A server that merely listens does not count as running. The refresh moves the pane from
        // 2 to 0 only once a client is connected.
        QTest::newRow("refresh: TCP server without clients") << "server waiting" << 2 << 2;
        QTest::newRow("refresh: TCP server with a client") << "server client" << 2 << 0;
        QTest::newRow("refresh: TCP server with a client, paused") << "server client" << 1 << 1;
        // For a bound UDP socket the refresh leaves a stopped pane at 2, unlike an open serial
        // port or a connected TCP client, which move it to 0.
        QTest::newRow("refresh: UDP bound") << "udp bound" << 2 << 2;
        QTest::newRow("reconnect tick finds the client back") << "reconnected" << 2 << 0;
    }

    // Each branch first builds the real connection its event needs, then overwrites the run state
    // with the row's starting value, and only then triggers the event. Writing the state last
    // matters, since setting up the connection may change it.
    void runStates()
    {
        QFETCH(QString, event);
        QFETCH(int, before);
        QFETCH(int, after);
        testsupport::PtyPair pty;
        QVERIFY(pty.start());
        ListedPorts ports({pty.portA()});
        SerialPortWidget pane;
        pane.applySettings(SettingsService::defaultPortSettings(pty.portA()));
        pane.applyFormatSetting(SettingsService::defaultFormatSettings());
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket client;
        ConnectionController *c = Access::controller(pane);

        if (event == "failed start") {
            Settings s = pane.settings();
            s.mode = UdpServerMode;
            QUdpSocket taken;
            // The socket lives only inside this branch, so pane.start() has to be called before
            // the brace closes; afterwards the port would be free again.
            QVERIFY(taken.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
            s.udpServerPort = taken.localPort();
            pane.applySettings(s);
            Access::runState(pane) = before;
            pane.start();
        } else if (event == "start") {
            Access::runState(pane) = before;
            pane.start();
        } else if (event == "pause") {
            Access::runState(pane) = before;
            pane.pause();
        } else if (event == "stop") {
            // The pane is really started first, so that stop() has an open port to close. The
            // start leaves state 0; the next line turns it into 1 for the paused row.
            QVERIFY(pane.start());
            Access::runState(pane) = before;
            pane.stop();
        } else if (event == "serial closed" || event == "serial open") {
            // For "serial closed" nothing is opened at all: the pane keeps its serial settings
            // with a closed port, which is just what the refresh has to find.
            if (event == "serial open")
                QVERIFY(c->openSerial(pane.settings(), pty.portA(), pty.portA(), true));
            Access::runState(pane) = before;
            Access::portListTick(pane);
        } else if (event == "no socket" || event == "connected" || event == "reconnected") {
            pane.applySettings(tcpClientSettings(pane, server.serverPort()));
            if (event != "no socket") {
                // Dials through the controller instead of pane.start(), so the pane itself has not
                // been started when the tick finds the connection. The wait asks for an open
                // connection as well as a socket, because the socket exists while the dial is
                // still under way.
                c->connectTcpClient("127.0.0.1", server.serverPort());
                QVERIFY(testsupport::waitUntil(
                    [&] { return c->tcpClient && c->isOpen(TcpClientMode); }));
            }
            Access::runState(pane) = before;
            if (event == "reconnected") {
                // Auto-reconnect has to be on here; with it off, the tick only ends the waiting
                // and would not look for the restored connection.
                pane.setAutoReconnect(true);
                Access::reconnectTick(pane);
            } else {
                Access::portListTick(pane);
            }
        } else if (event.startsWith("server")) {
            Settings s = pane.settings();
            s.mode = TcpServerMode;
            // Port 0 again leaves the choice to the system, so the client below asks the endpoint
            // for the real number instead of taking it from the settings.
            s.targetPort = 0;
            s.tcpServerBind = QHostAddress::LocalHost;
            pane.applySettings(s);
            c->listenTcpServer(0, QHostAddress::LocalHost);
            if (event == "server client") {
                client.connectToHost(QHostAddress::LocalHost, c->tcpServerEndpoint()->serverPort());
                QVERIFY(testsupport::waitUntil(
                    [&] { return !c->tcpServerEndpoint()->clients.isEmpty(); }));
            }
            Access::runState(pane) = before;
            Access::portListTick(pane);
        } else if (event == "udp bound") {
            Settings s = pane.settings();
            s.mode = UdpClientMode;
            pane.applySettings(s);
            c->bindUdp(0, UdpClientMode);
            Access::runState(pane) = before;
            Access::portListTick(pane);
        }
        QCOMPARE(pane.runState(), after);
        // The client and the server are declared after the pane and are therefore destroyed before
        // it. Stopping here closes the connection from the pane's side while its peers still
        // exist.
        pane.stop();
    }

    // Killing socat is the unplug. Without auto-reconnect the pane shows the port closed
    // and stops within a second, and nothing waits for the device.
    void unplugWithoutReconnect()
    {
        PtyPane p;
        QVERIFY(p.start());
        SerialPortWidget &pane = *p.pane;
        p.pty.stop();
        QVERIFY(testsupport::waitUntil([&] { return !pane.portIsOpen(); }));
        // No tick is called by hand in this test, so the pane's own periodic refresh has to bring
        // the state to 2. The limit of 1500 ms leaves half a second beyond the second promised
        // above.
        QVERIFY(testsupport::waitUntil([&] { return pane.runState() == 2; }, 1500));
        QCOMPARE(Access::connectionLabel(pane),
                 QString("<font color = red> %1 CLOSED </font>").arg(p.pty.portA()));
        QVERIFY(!Access::timers(pane).reconnect->isActive());
        QVERIFY(noteTexts(pane.sessionRecorder()).contains("Serial port lost"));
    }

    // With auto-reconnect the pane waits for exactly that device, re-opens it quietly
    // with the same parameters and says so.
    void unplugAndReconnect()
    {
        PtyPane p;
        QVERIFY(p.pty.start());
        ListedPorts ports({p.pty.portA()});
        SerialPortWidget pane;
        Settings s = SettingsService::defaultPortSettings(p.pty.portA());
        // Differs from the default of 9600, so a port re-opened with default parameters would be
        // noticed.
        s.baudRate = 57600;
        pane.applySettings(s);
        pane.applyFormatSetting(SettingsService::defaultFormatSettings());
        pane.setAutoReconnect(true);
        QVERIFY(pane.start());
        // The pair is stopped and started again below and is expected to come back under this same
        // name; the reconnect depends on that.
        const QString name = p.pty.portA();

        p.pty.stop();
        // Empties the list as well, so the device is missing both in fact and by name until the
        // test lists it again.
        ports.set({});
        QVERIFY(testsupport::waitUntil([&] { return Access::lostFlag(pane); }));
        QCOMPARE(statusMessage(pane),
                 QString("Serial Port %1 lost, waiting for it to come back...").arg(name));
        QTimer *reconnect = Access::timers(pane).reconnect;
        QVERIFY(reconnect->isActive());
        QCOMPARE(reconnect->interval(), 2000);

        Access::reconnectTick(pane); // not listed: nothing this tick
        QVERIFY(!pane.portIsOpen());
        QVERIFY(p.pty.start());
        // The device itself is back by now, but the list does not show it, and for a device that
        // was once listed the list decides. The second entry is the wanted name with a 0 added, so
        // matching by prefix would wrongly accept it.
        ports.set({p.pty.portB(), name + "0"}); // other names are not taken for it
        Access::reconnectTick(pane);
        QVERIFY(!pane.portIsOpen());
        QVERIFY(reconnect->isActive());

        // The other end of the pair stands first in the list, so simply taking the first entry
        // would open the wrong device.
        ports.set({p.pty.portB(), name});
        Access::reconnectTick(pane);
        QVERIFY(pane.portIsOpen());
        QCOMPARE(pane.runState(), 0);
        QVERIFY(!reconnect->isActive());
        QVERIFY(!Access::lostFlag(pane));
        QCOMPARE(statusMessage(pane), QString("Serial Port %1 RECONNECTED").arg(name));
        // QSerialPort reports the rate it was given, stty the rate the terminal has. Both are
        // checked, since the first could be right without the second.
        QCOMPARE(pane.serialPort()->baudRate(), 57600);
        QCOMPARE(sttySpeed(name), QString("57600"));
        // mid(1) skips the note of the first opening; what remains must be exactly one loss and
        // one reconnection, with no second "Opened".
        QCOMPARE(noteTexts(pane.sessionRecorder()).mid(1),
                 QStringList({"Serial port lost", QString("Reconnected %1").arg(name)}));
    }

    // The port-list tick notices a device that left the list, only with auto-reconnect on.
    // A device the list never showed (a pty link, the list showing a decoy) is not taken
    // for gone: it stays open on its own device through the ticks, and the pane and its
    // form keep naming it.
    void lossByDisappearance_data()
    {
        QTest::addColumn<bool>("autoReconnect");
        QTest::addColumn<bool>("listed");
        QTest::newRow("left the list, auto-reconnect on") << true << true;
        QTest::newRow("left the list, auto-reconnect off") << false << true;
        QTest::newRow("never listed, auto-reconnect on") << true << false;
        QTest::newRow("never listed, auto-reconnect off") << false << false;
    }

    void lossByDisappearance()
    {
        QFETCH(bool, autoReconnect);
        QFETCH(bool, listed);
        testsupport::PtyPair pty, decoy;
        QVERIFY(pty.start());
        QVERIFY(decoy.start());
        // The decoy is listed in every row, so the list is never empty. The listed flag decides
        // only whether the pane's own device was in it when the pane started.
        ListedPorts ports(listed ? QStringList{pty.portA(), decoy.portA()}
                                 : QStringList{decoy.portA()});
        SerialPortWidget pane;
        pane.applySettings(SettingsService::defaultPortSettings(pty.portA()));
        pane.applyFormatSetting(SettingsService::defaultFormatSettings());
        pane.setAutoReconnect(autoReconnect);
        QVERIFY(pane.start());
        // From here the list is the same for all four rows and both terminals are still alive. A
        // loss can therefore come only from comparing this list with the earlier one, not from a
        // driver error.
        ports.set({decoy.portA()});
        // Several ticks, because a device wrongly taken for gone might be dropped only on a later
        // one. In the row with a real loss they also show that further ticks do not undo it.
        for (int tick = 0; tick < 3; ++tick)
            Access::portListTick(pane);
        // True in one row out of four: the device was listed before and auto-reconnect is on. With
        // either one false, the port has to stay open and running.
        const bool lost = autoReconnect && listed;
        QCOMPARE(pane.portIsOpen(), !lost);
        QCOMPARE(Access::lostFlag(pane), lost);
        QCOMPARE(Access::timers(pane).reconnect->isActive(), lost);
        // Checked in every row, lost or not: the record and the form must not slide over to the
        // decoy, although it is now the only entry in the list.
        QCOMPARE(pane.settings().name, pty.portA());
        QCOMPARE(pane.currentRealPortName(), pty.portA());
        if (!lost) {
            QCOMPARE(pane.serialPort()->portName(), pty.portA());
            QCOMPARE(pane.runState(), 0);
        }
    }

    // A lost device the list never showed is tried by its name on every reconnect tick and
    // reopened with its parameters once it is back; the listed decoy is never taken.
    void unlistedDeviceComesBack()
    {
        testsupport::PtyPair pty, decoy;
        QVERIFY(pty.start());
        QVERIFY(decoy.start());
        ListedPorts ports({decoy.portA()});
        SerialPortWidget pane;
        Settings s = SettingsService::defaultPortSettings(pty.portA());
        s.baudRate = 57600;
        pane.applySettings(s);
        pane.applyFormatSetting(SettingsService::defaultFormatSettings());
        pane.setAutoReconnect(true);
        QVERIFY(pane.start());
        const QString name = pty.portA();

        pty.stop(); // the link and its pty go: the driver reports the loss
        QVERIFY(testsupport::waitUntil([&] { return Access::lostFlag(pane); }));
        QVERIFY(!pane.portIsOpen());
        // The listed decoy could be opened at this moment, so a closed port here shows that the
        // tick tried only the lost name. The timer stays active for the next attempt.
        Access::reconnectTick(pane); // not there yet
        QVERIFY(!pane.portIsOpen());
        QVERIFY(Access::timers(pane).reconnect->isActive());

        QVERIFY(pty.start());
        // The list has not changed and still shows the decoy alone. Opening therefore rests on the
        // remembered name, unlike in unplugAndReconnect, where the device has to reappear in the
        // list first.
        Access::reconnectTick(pane);
        QVERIFY(pane.portIsOpen());
        QCOMPARE(pane.serialPort()->portName(), name);
        QCOMPARE(pane.runState(), 0);
        QVERIFY(!Access::lostFlag(pane));
        QVERIFY(!Access::timers(pane).reconnect->isActive());
        QCOMPARE(statusMessage(pane), QString("Serial Port %1 RECONNECTED").arg(name));
        QCOMPARE(sttySpeed(name), QString("57600"));
        QCOMPARE(pane.currentRealPortName(), name);
        // Bytes go both ways over the pty that came back.
        QSerialPort far(pty.portB());
        QVERIFY(far.open(QIODevice::ReadWrite));
        // The return value is the number of bytes accepted, 3 for "out". Reading them at the far
        // end then shows that they really crossed the new pair.
        QCOMPARE(Access::writeRaw(pane, "out", false, UdpTargetMode::LastSender, QString()),
                 qint64(3));
        QCOMPARE(testsupport::readUntil(far, 3), QByteArray("out"));
        far.write("back");
        QVERIFY(far.waitForBytesWritten(2000));
        // The counter was still at zero, as nothing had been received before, so the four bytes of
        // "back" must bring it to exactly 4.
        QVERIFY(testsupport::waitUntil([&] { return pane.receivedByteCount() == 4; }));
    }

    // The form's port list is refilled only when the list changed.
    void refillOnlyOnANewList()
    {
        ListedPorts ports({"/dev/ttyP1"});
        SerialPortWidget pane;
        auto *box = pane.findChild<QComboBox *>("portBox");
        // Refilling a combo box inserts rows into its model, which makes this signal a measure of
        // refills. The spy is attached after the pane is built, so the first fill is not counted.
        QSignalSpy refills(box->model(), &QAbstractItemModel::rowsInserted);
        Access::portListTick(pane);
        QCOMPARE(refills.size(), 0);
        // The signature is one string made from the port names in list order. The tick compares
        // lists through it, so an unchanged list leaves the box alone.
        QCOMPARE(Access::portListSignature(pane), QString("/dev/ttyP1"));
        ports.set({"/dev/ttyP1", "/dev/ttyP2"});
        Access::portListTick(pane);
        QVERIFY(refills.size() > 0);
        QCOMPARE(Access::portListSignature(pane), QString("/dev/ttyP1/dev/ttyP2"));
        QVERIFY(box->findText("ttyP2", Qt::MatchContains) >= 0);
        QCOMPARE(pane.currentRealPortName(), QString("/dev/ttyP1")); // chosen again
    }

    // The tick copies the format controls into the record.
    void formatControlsCopied_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("member");
        // Some row names differ from the control that is operated. The row called asciiRadio
        // checks hexRadio, the button of the pair that is off by default, so that the format
        // really changes and ends as HexFormat.
        QTest::newRow("asciiRadio") << "hexRadio"
                                    << "ReceiveMsgFormat";
        QTest::newRow("rxAutoFeedLine") << "rxAutoFeedLine"
                                        << "RxAutoFeedLine";
        QTest::newRow("displaySendBox") << "displaySendBox"
                                        << "DisplaySendMsg";
        QTest::newRow("localEchoBox") << "localEchoBox"
                                      << "LocalEcho";
        QTest::newRow("displayTimeBox") << "displayTimeBox"
                                        << "DisplayMsgTime";
        QTest::newRow("asciiSendRaido") << "hexSendRadio"
                                        << "SendMsgFormat";
        QTest::newRow("autoSendBox") << "autoSendBox"
                                     << "AutoSend";
        QTest::newRow("receiveEncodingBox") << "receiveEncodingBox"
                                            << "ReceiveEncoding";
        QTest::newRow("sendEncodingBox") << "sendEncodingBox"
                                         << "SendEncoding";
    }

    void formatControlsCopied()
    {
        QFETCH(QString, control);
        QFETCH(QString, member);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        // A reference to the pane's own record, not a copy, so the values read after the tick are
        // the ones the tick has written.
        FormatSetting &f = Access::format(pane);
        // Changed behind the pane's back, as the form's own signals never tell it.
        if (auto *box = pane.findChild<QComboBox *>(control)) {
            // While the blocker lives, the box emits no signals, so no slot of the pane can pass
            // the change on. Only the tick that follows can bring it into the record.
            const QSignalBlocker blocker(box);
            box->setCurrentIndex(box->findData("GBK"));
        } else {
            auto *button = child<QAbstractButton>(pane, control);
            const QSignalBlocker blocker(button);
            button->setChecked(!button->isChecked());
        }
        Access::portListTick(pane);
        // Has to be built after the tick, because the hash copies the values at the moment it is
        // filled.
        const QHash<QString, QVariant> values = {
            {"ReceiveMsgFormat", f.ReceiveMsgFormat},
            {"RxAutoFeedLine", f.RxAutoFeedLine},
            {"DisplaySendMsg", f.DisplaySendMsg},
            {"LocalEcho", f.LocalEcho},
            {"DisplayMsgTime", f.DisplayMsgTime},
            {"SendMsgFormat", f.SendMsgFormat},
            {"AutoSend", f.AutoSend},
            {"ReceiveEncoding", f.ReceiveEncoding},
            {"SendEncoding", f.SendEncoding},
        };
        const FormatSetting defaults = SettingsService::defaultFormatSettings();
        // Switches are expected as the opposite of their default rather than as a fixed true or
        // false, so the test still holds if a default changes. The formats and encodings have
        // fixed targets.
        const QHash<QString, QVariant> expected = {
            {"ReceiveMsgFormat", int(HexFormat)},
            {"RxAutoFeedLine", !defaults.RxAutoFeedLine},
            {"DisplaySendMsg", !defaults.DisplaySendMsg},
            {"LocalEcho", !defaults.LocalEcho},
            {"DisplayMsgTime", !defaults.DisplayMsgTime},
            {"SendMsgFormat", int(HexFormat)},
            {"AutoSend", !defaults.AutoSend},
            {"ReceiveEncoding", QString("GBK")},
            {"SendEncoding", QString("GBK")},
        };
        QCOMPARE(values.value(member), expected.value(member));
    }

    void sendButtonCaption_data()
    {
        QTest::addColumn<int>("runState");
        QTest::addColumn<QString>("caption");
        QTest::newRow("running") << 0 << "Send";
        QTest::newRow("paused") << 1 << "Open";
        QTest::newRow("stopped") << 2 << "Open";
    }

    void sendButtonCaption()
    {
        QFETCH(int, runState);
        QFETCH(QString, caption);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        Settings s = pane.settings();
        s.mode = UdpGroupMode; // its status refresh leaves the caption alone
        pane.applySettings(s);
        // Written directly, with no socket opened, so the caption can follow only from this
        // number: 0 gives "Send", while 1 and 2 both give "Open".
        Access::runState(pane) = runState;
        Access::portListTick(pane);
        QCOMPARE(child<QAbstractButton>(pane, "sendButton")->text(), caption);
    }

    // A baud rate edited in the form reaches the open port; one the driver refuses puts the
    // form and the record back.
    void serialParamsEditedWhileOpen()
    {
        PtyPane p;
        QVERIFY(p.start());
        SerialPortWidget &pane = *p.pane;
        auto *baud = pane.findChild<QComboBox *>("baudRateBox");
        QSignalSpy dirty(&pane, &SerialPortWidget::settingsChanged);
        baud->setCurrentIndex(baud->findData(115200));
        // The number of signals one accepted edit sends is measured here instead of being assumed,
        // and serves as the yardstick for the refused edit below.
        const qsizetype editSignals = dirty.size();
        QCOMPARE(pane.settings().baudRate, 115200);
        QCOMPARE(pane.serialPort()->baudRate(), 115200);
        QCOMPARE(sttySpeed(p.pty.portA()), QString("115200"));

        // Installed only after the first edit has succeeded, so the port has a known good rate of
        // 115200 to return to. The controller takes ownership of the seam.
        Access::controller(pane)->setSerialSeam(
            std::make_unique<RefusingSeam>(pane.serialPort(), 57600));
        dirty.clear();
        baud->setCurrentIndex(baud->findData(57600));
        // The refused 57600 must leave no trace in four places: the record, the form, the port
        // object and the terminal all have to show 115200 again.
        QCOMPARE(pane.settings().baudRate, 115200);
        QCOMPARE(baud->currentData().toInt(), 115200);
        QCOMPARE(pane.serialPort()->baudRate(), 115200);
        QCOMPARE(sttySpeed(p.pty.portA()), QString("115200"));
        QVERIFY2(statusMessage(pane).startsWith("The port keeps its previous settings: baud rate "
                                                "57600 was refused by the driver: refused"),
                 qPrintable(statusMessage(pane)));
        QCOMPARE(dirty.size(), editSignals); // the edit itself; putting the form back is silent
    }

    // New settings while connected: the three cases.
    void applySettingsLive()
    {
        PtyPane p;
        QVERIFY(p.start());
        SerialPortWidget &pane = *p.pane;
        const QString device = p.pty.portA();

        Settings next = pane.settings();
        next.baudRate = 38400;
        QString error;
        QVERIFY(pane.applySettingsLive(next, SerialPortWidget::TxActor::User, &error));
        // The new rate has to reach the running terminal directly; the port is not closed for a
        // change of parameters.
        QCOMPARE(sttySpeed(device), QString("38400"));

        Access::controller(pane)->setSerialSeam(
            std::make_unique<RefusingSeam>(pane.serialPort(), 19200));
        next.baudRate = 19200;
        // On a refusal the call returns false and explains itself through the error argument. The
        // record keeps 38400, although the settings passed in say 19200.
        QVERIFY(!pane.applySettingsLive(next, SerialPortWidget::TxActor::User, &error));
        QCOMPARE(error, QString("The port keeps its previous settings: baud rate 19200 was "
                                "refused by the driver: refused by the test"));
        QCOMPARE(pane.settings().baudRate, 38400);
        QVERIFY(pane.portIsOpen());
        Access::controller(pane)->setSerialSeam(nullptr);

        // Another device: the open port keeps running on its own.
        next = pane.settings();
        // The settings were read afresh from the pane just above, because the earlier copy still
        // held the refused 19200. Only the name differs now.
        next.name = p.pty.portB();
        QVERIFY(pane.applySettingsLive(next, SerialPortWidget::TxActor::User, &error));
        QVERIFY(pane.portIsOpen());
        // From here the open device and the recorded name differ: the port stays on the first
        // terminal while the settings already name the second.
        QCOMPARE(pane.serialPort()->portName(), device);
        QCOMPARE(pane.settings().name, p.pty.portB());

        // Another mode: closed, and left closed.
        next.mode = UdpClientMode;
        // The call succeeds although it closes the connection: changing the mode counts as
        // accepted settings, and the pane then waits for the user to start it again.
        QVERIFY(pane.applySettingsLive(next, SerialPortWidget::TxActor::User, &error));
        QVERIFY(!pane.serialPort()->isOpen());
        QCOMPARE(pane.runState(), 2);
        QCOMPARE(pane.settings().mode, int(UdpClientMode));
        QVERIFY(noteTexts(pane.sessionRecorder()).last().startsWith("Closed "));
    }

    void applySettingsLiveKeepsANetworkTarget()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        QTcpServer first, second;
        QVERIFY(first.listen(QHostAddress::LocalHost));
        QVERIFY(second.listen(QHostAddress::LocalHost));
        pane.applySettings(tcpClientSettings(pane, first.serverPort()));
        QVERIFY(pane.start());
        QVERIFY(testsupport::waitUntil([&] { return first.hasPendingConnections(); }));
        QString error;
        // The mode stays the same and only the target port changes, which corresponds to the
        // serial case of naming another device.
        QVERIFY(pane.applySettingsLive(tcpClientSettings(pane, second.serverPort()),
                                       SerialPortWidget::TxActor::User, &error));
        // A connection that must not happen cannot be waited for. Running the event loop for 50 ms
        // gives a wrong dial over loopback time to show up in the second server.
        QTest::qWait(50);
        QVERIFY(!second.hasPendingConnections());
        QVERIFY(pane.portIsOpen());
        // The record already holds the new target, while the open socket still leads to the first
        // server.
        QCOMPARE(pane.settings().targetPort, int(second.serverPort()));
        pane.stop();
    }

    // Choosing another serial port in the form while one is open reopens at once on the
    // new device; choosing a network mode closes it.
    void connectionFormChanged()
    {
        testsupport::PtyPair one, two;
        QVERIFY(one.start());
        QVERIFY(two.start());
        ListedPorts ports({one.portA(), two.portA()});
        SerialPortWidget pane;
        pane.applySettings(SettingsService::defaultPortSettings(one.portA()));
        pane.applyFormatSetting(SettingsService::defaultFormatSettings());
        QVERIFY(pane.start());
        auto *portBox = pane.findChild<QComboBox *>("portBox");
        // Picks the row that is not current: if the first entry containing "ttyA" is at index 0,
        // row 1 is chosen, otherwise row 0. Choosing the current row would change nothing and emit
        // no signal. The checks below expect the second device.
        portBox->setCurrentIndex(portBox->findText("ttyA", Qt::MatchContains) == 0 ? 1 : 0);
        // Checked without running the event loop in between, so closing the old port and opening
        // the new one must both be finished when the selection call returns.
        QVERIFY(pane.portIsOpen());
        QCOMPARE(pane.serialPort()->portName(), two.portA());
        QCOMPARE(pane.settings().name, two.portA());

        // Nothing has been lost, so the timer is started by hand; otherwise its being inactive at
        // the end would prove nothing.
        Access::timers(pane).reconnect->start();
        portBox->setCurrentIndex(portBox->findData(-1)); // TCP/UDP
        QVERIFY(!pane.serialPort()->isOpen());
        QCOMPARE(pane.runState(), 2);
        QVERIFY(!Access::timers(pane).reconnect->isActive());
        QCOMPARE(pane.settings().mode, int(TcpClientMode));
    }

    void targetHostsJoinOnce_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<QStringList>("after");
        // The columns are the host to dial, the history before, and the history after the start. A
        // host that is not yet in the list is added at its end.
        QTest::newRow("new host") << "127.0.0.1" << QStringList{"10.0.0.1"}
                                  << QStringList{"10.0.0.1", "127.0.0.1"};
        // The form's history puts the chosen host last; the start adds no second one.
        QTest::newRow("listed host") << "127.0.0.1" << QStringList{"127.0.0.1", "10.0.0.1"}
                                     << QStringList{"10.0.0.1", "127.0.0.1"};
        // Host names are compared with their case, so "localhost" and "LocalHost" are kept as two
        // entries.
        QTest::newRow("other case")
            << "LocalHost" << QStringList{"localhost"} << QStringList{"localhost", "LocalHost"};
        // An empty host is not added to the history. The start still returns true, as it does not
        // wait for the outcome of the dial.
        QTest::newRow("empty host") << "" << QStringList{"10.0.0.1"} << QStringList{"10.0.0.1"};
    }

    void targetHostsJoinOnce()
    {
        QFETCH(QString, host);
        QFETCH(QStringList, hosts);
        QFETCH(QStringList, after);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Settings s = tcpClientSettings(pane, server.serverPort(), host);
        s.targetHosts = hosts;
        pane.applySettings(s);
        QVERIFY(pane.start());
        QCOMPARE(pane.settings().targetHosts, after);
        pane.stop();
    }

    // A start while the socket exists dials nothing more and notes no second opening.
    void secondStartDoesNotDial()
    {
        TcpClientPane ready;
        SerialPortWidget &pane = ready.pane;
        QTcpServer &server = ready.server;
        QVERIFY(pane.start());
        QVERIFY(testsupport::waitUntil([&] { return server.hasPendingConnections(); }));
        // Takes the first connection out of the server's queue. From then on
        // hasPendingConnections() can be true only for a further dial, which is what the second
        // start must not cause.
        QTcpSocket *accepted = server.nextPendingConnection();
        QVERIFY(pane.start());
        QTest::qWait(50);
        QVERIFY(!server.hasPendingConnections());
        // The first connection has to survive too: a second start that replaced the socket would
        // show up here as a disconnected peer.
        QCOMPARE(accepted->state(), QAbstractSocket::ConnectedState);
        // Only the dial that really opened is noted.
        QCOMPARE(noteTexts(pane.sessionRecorder()).filter("Opened").size(), 1);
        pane.stop();
    }

    // The peer closes: a loss note, "Connection lost, reconnecting...", a new dial every
    // 2000 ms without back-off, then "TCP connection RESTORED".
    void tcpPeerCloses()
    {
        TcpClientPane ready(true);
        SerialPortWidget &pane = ready.pane;
        QTcpServer &server = ready.server;
        const quint16 port = ready.port;
        QVERIFY(pane.start());
        QVERIFY(testsupport::waitUntil([&] { return server.hasPendingConnections(); }));
        // The server may have accepted the connection before the pane's own socket has processed
        // it, so both ends are waited for separately.
        QVERIFY(testsupport::waitUntil([&] { return pane.portIsOpen(); }));
        QTcpSocket *peer = server.nextPendingConnection();
        peer->write("bye");
        QVERIFY(peer->waitForBytesWritten(1000));
        QVERIFY(testsupport::waitUntil([&] { return pane.receivedByteCount() == 3; }));
        peer->disconnectFromHost();

        QTimer *reconnect = Access::timers(pane).reconnect;
        QVERIFY(testsupport::waitUntil([&] { return reconnect->isActive(); }));
        QCOMPARE(statusMessage(pane), QString("Connection lost, reconnecting..."));
        QCOMPARE(noteTexts(pane.sessionRecorder()).last(), QString("Connection lost"));
        server.close(); // the first attempts are refused
        // The old socket must be gone before the tick is triggered, since no new dial is made
        // while one exists.
        QVERIFY(testsupport::waitUntil([&] { return !Access::controller(pane)->tcpClient; }));
        Access::reconnectTick(pane);
        QCOMPARE(statusMessage(pane), QString("Reconnecting to 127.0.0.1:%1 ...").arg(port));
        // The refused attempt gives up its socket again, which clears the way for the next one.
        // That the interval is still 2000 afterwards shows that a failure does not lengthen it.
        QVERIFY(testsupport::waitUntil([&] { return !Access::controller(pane)->tcpClient; }));
        QCOMPARE(reconnect->interval(), 2000);
        QVERIFY(reconnect->isActive());

        // Listens on the number kept from the beginning, because the pane goes on dialling its
        // configured target.
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        // Coming back takes two ticks: this one starts the dial, and the one after the wait finds
        // the connection open, reports it as restored and ends the waiting.
        Access::reconnectTick(pane);
        QVERIFY(testsupport::waitUntil([&] { return pane.portIsOpen(); }));
        Access::reconnectTick(pane);
        QCOMPARE(statusMessage(pane), QString("TCP connection RESTORED"));
        QCOMPARE(pane.runState(), 0);
        QVERIFY(!reconnect->isActive());
        QCOMPARE(noteTexts(pane.sessionRecorder()).last(),
                 QString("Reconnected tcp-client 127.0.0.1:%1").arg(port));
        pane.stop();
    }

    // Every path that ends the wait for a lost connection.
    void reconnectDisarmed_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("start") << "start";
        QTest::newRow("stop") << "stop";
        QTest::newRow("new settings") << "applySettings";
        QTest::newRow("auto-reconnect switched off") << "autoReconnectOff";
        QTest::newRow("disarmReconnect") << "disarm";
        QTest::newRow("connection form changed") << "formChanged";
        QTest::newRow("tick with auto-reconnect off") << "tickOff";
        QTest::newRow("tick with nothing to wait for") << "tickNothing";
        QTest::newRow("tick in a UDP mode") << "tickUdp";
    }

    void reconnectDisarmed()
    {
        QFETCH(QString, path);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        Settings s = pane.settings();
        s.mode = UdpClientMode;
        // Used by the "start" and "tickUdp" rows. A UDP start needs neither a peer nor a device,
        // so it can succeed here; the other rows use the serial mode, in which a lost port is
        // something to wait for.
        s.udpLocalPort = testsupport::freeLoopbackUdpPort();
        if (path != "tickUdp" && path != "start")
            s.mode = SerialPortMode;
        pane.applySettings(s);
        pane.setAutoReconnect(true);
        QTimer *reconnect = Access::timers(pane).reconnect;
        reconnect->start();
        // Timer and flag are set by hand to imitate a pane that is waiting. The flag stays off in
        // the two rows that test a tick without a loss, so there only the check of the timer has
        // meaning.
        Access::setLostFlag(pane, path != "tickNothing" && path != "tickUdp");
        if (path == "start") {
            QVERIFY(pane.start());
        } else if (path == "stop") {
            pane.stop();
        } else if (path == "applySettings") {
            // Even applying the very same settings again ends the waiting; nothing needs to
            // differ.
            pane.applySettings(pane.settings());
        } else if (path == "autoReconnectOff") {
            pane.setAutoReconnect(false);
        } else if (path == "disarm") {
            // Called by name through the meta-object system, so renaming the slot does not break
            // the build. The call would then do nothing, and the checks below would fail because
            // the timer still runs.
            QMetaObject::invokeMethod(&pane, "disarmReconnect");
        } else if (path == "formChanged") {
            // Emits the form's signal from outside, as if the user had edited the connection,
            // without changing a control.
            emit child<ConnectionSettingsWidget>(pane, "connectionWidget")
                ->connectionConfigChanged();
        } else if (path == "tickOff") {
            pane.setAutoReconnect(false); // disarms; the tick itself must, too
            reconnect->start();
            Access::setLostFlag(pane, true);
            Access::reconnectTick(pane);
        } else {
            Access::reconnectTick(pane);
        }
        QVERIFY(!reconnect->isActive());
        QVERIFY(!Access::lostFlag(pane));
        pane.stop();
    }

    // The timer itself re-dials every 2000 ms.
    void reconnectTimerRedials()
    {
        TcpClientPane ready(true);
        SerialPortWidget &pane = ready.pane;
        QTcpServer &server = ready.server;
        const quint16 port = ready.port;
        server.close();
        QVERIFY(pane.start()); // refused: the error kicks the reconnect timer
        QVERIFY(testsupport::waitUntil([&] { return Access::timers(pane).reconnect->isActive(); }));
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        // No tick is called by hand here. The limit covers one interval of 2000 ms with 1500 ms to
        // spare.
        QVERIFY(testsupport::waitUntil([&] { return server.hasPendingConnections(); }, 3500));
        // The connection is reported by the tick after the one that dialled, so a second interval
        // may pass before the message appears.
        QVERIFY(testsupport::waitUntil(
            [&] { return statusMessage(pane) == "TCP connection RESTORED"; }, 3500));
        pane.stop();
    }

    // A deliberate stop closes the socket without calling it a loss.
    void deliberateStopIsNoLoss()
    {
        // Auto-reconnect is on deliberately: if the stop were mistaken for a loss, the timer would
        // be armed and the last check would catch it.
        TcpClientPane ready(true);
        SerialPortWidget &pane = ready.pane;
        QTcpServer &server = ready.server;
        QVERIFY(pane.start());
        QVERIFY(testsupport::waitUntil([&] { return pane.portIsOpen(); }));
        pane.stop();
        const QString label = QString("tcp-client 127.0.0.1:%1").arg(server.serverPort());
        QCOMPARE(
            noteTexts(pane.sessionRecorder()),
            QStringList({QString("Opened %1 (127.0.0.1:%2)").arg(label).arg(server.serverPort()),
                         QString("Closed %1").arg(label)}));
        QVERIFY(!Access::timers(pane).reconnect->isActive());
    }

    // A TCP server pane listens where the user chose; its clients are listed and their
    // data carries their peer key.
    void tcpServerMode()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        Settings s = listening(pane.settings(), TcpServerMode);
        s.tcpServerBind = QHostAddress::Any;
        pane.applySettings(s);
        FormatSetting f = pane.formatSettings();
        f.LogFilePath = "%S.log";
        pane.applyFormatSetting(f);
        QVERIFY(pane.start());
        // Starting a server replaces the pane's name with the address it listens on, and the
        // status label and the log file name are then built from that.
        QCOMPARE(pane.settings().name, Access::controller(pane)->tcpServerAddressString());
        QVERIFY(pane.settings().name.endsWith(QString(":%1").arg(s.targetPort)));
        // The pane's name now holds a colon in front of the port, and some file systems do not
        // accept one in a file name, so it must not appear in the log name.
        QVERIFY2(!pane.formatSettings().LogFileName.contains(':'),
                 qPrintable(pane.formatSettings().LogFileName));
        Access::portListTick(pane);
        QCOMPARE(Access::connectionLabel(pane),
                 QString("<font color = green>Waiting for Connections on %1... </font>")
                     .arg(pane.settings().name));

        QTcpSocket a, b;
        // Two different loopback addresses let the clients be told apart by address and not by
        // port alone. Linux accepts every 127.x.x.x address locally without any setup.
        QVERIFY(a.bind(QHostAddress("127.0.0.2")));
        QVERIFY(b.bind(QHostAddress("127.0.0.5")));
        a.connectToHost("127.0.0.1", s.targetPort);
        QVERIFY(a.waitForConnected(2000));
        b.connectToHost("127.0.0.1", s.targetPort);
        QVERIFY(b.waitForConnected(2000));
        auto *list = child<QTreeWidget>(pane, "clientTw");
        QVERIFY(testsupport::waitUntil([&] { return list->topLevelItemCount() == 2; }));
        QStringList rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(0);
        rows.sort();
        // Only the end is compared: a socket listening on all addresses may report an IPv4 peer in
        // its IPv6-mapped form, with a prefix before the address.
        QVERIFY2(rows.at(0).endsWith(QString("127.0.0.2:%1").arg(a.localPort())),
                 qPrintable(rows.join(',')));
        QVERIFY(rows.at(1).endsWith(QString("127.0.0.5:%1").arg(b.localPort())));
        Access::portListTick(pane);
        QVERIFY(Access::connectionLabel(pane).contains("Listening on"));
        QCOMPARE(child<QAbstractButton>(pane, "sendButton")->text(), QString("Send"));

        QStringList peers;
        // The tap is connected once both clients are there, and only b sends. A peer key taken
        // from the first client in the list would therefore name a and fail.
        connect(&pane, &SerialPortWidget::rxTapped, this,
                [&](const QByteArray &, const QString &peer) { peers << peer; });
        b.write("from b");
        QVERIFY(testsupport::waitUntil([&] { return peers.size() == 1; }));
        QVERIFY(peers.first().endsWith(QString("127.0.0.5:%1").arg(b.localPort())));
        pane.stop();
        QCOMPARE(noteTexts(pane.sessionRecorder()).last(),
                 QString("Closed tcp-server :%1").arg(s.targetPort));
    }

    // Bound to the loopback address, the server is not reachable at another address.
    void tcpServerBoundToLocalHost()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        Settings s = listening(pane.settings(), TcpServerMode);
        s.tcpServerBind = QHostAddress::LocalHost;
        pane.applySettings(s);
        QVERIFY(pane.start());
        QCOMPARE(pane.settings().name, QString("127.0.0.1:%1").arg(s.targetPort));
        QTcpSocket other;
        // This address belongs to the same machine, so a server listening on all addresses would
        // answer here. The error has to be a refusal, not a timeout, which shows that nothing
        // listens there.
        other.connectToHost("127.0.0.2", s.targetPort);
        QVERIFY(!other.waitForConnected(2000));
        QCOMPARE(other.error(), QAbstractSocket::ConnectionRefusedError);
        QTcpSocket local;
        // The counterpart of the refusal: without it, a server that was not listening at all would
        // pass the check above.
        local.connectToHost("127.0.0.1", s.targetPort);
        QVERIFY(local.waitForConnected(2000));
        pane.stop();
    }

    void udpModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("server") << 4;
        QTest::newRow("client") << 5;
    }

    // Every UDP mode binds its own port and shows it bound (the group too).
    void udpModes()
    {
        QFETCH(int, mode);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        const Settings s = listening(pane.settings(), mode);
        // The server's port field is read for both rows, so the test relies on the helper's
        // settings holding the same number for the client mode's own port.
        const quint16 port = s.udpServerPort;
        pane.applySettings(s);
        QVERIFY(pane.start());
        QVERIFY(pane.portIsOpen());
        Access::portListTick(pane);
        QCOMPARE(
            Access::connectionLabel(pane),
            QString("<font color = green>UDP socket is bound to 0.0.0.0:%1. </font>").arg(port));
        QUdpSocket sender;
        // The sender has its own address and a port chosen by the system, so the row in the client
        // list can be checked exactly.
        QVERIFY(sender.bind(QHostAddress("127.0.0.2"), 0));
        sender.writeDatagram("hi", QHostAddress::LocalHost, port);
        QVERIFY(testsupport::waitUntil([&] { return pane.receivedByteCount() == 2; }));
        // UDP has no connections, so a peer can enter the list only through a datagram it has
        // sent. One datagram must give exactly one row.
        QVERIFY(testsupport::waitUntil(
            [&] { return child<QTreeWidget>(pane, "clientTw")->topLevelItemCount() == 1; }));
        QCOMPARE(child<QTreeWidget>(pane, "clientTw")->topLevelItem(0)->text(0),
                 QString("127.0.0.2:%1").arg(sender.localPort()));
        pane.stop();
        QVERIFY(!pane.portIsOpen());
    }

    // The connection form offers no group mode; a group socket shows its state like the
    // other UDP modes.
    void udpGroupStatus()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        // Written straight into the record, past the form and applySettings(). The socket below is
        // likewise bound through the controller, so the tick is the only part of the pane at work
        // here.
        Access::settingsRecord(pane).mode = UdpGroupMode;
        const quint16 port = testsupport::freeLoopbackUdpPort();
        Access::controller(pane)->bindUdp(port, UdpGroupMode);
        Access::portListTick(pane);
        QCOMPARE(
            Access::connectionLabel(pane),
            QString("<font color = green>UDP socket is bound to 0.0.0.0:%1. </font>").arg(port));
        // The same tick refreshes the traffic label too, which reads zero because nothing has been
        // received.
        QVERIFY(Access::trafficLabel(pane).startsWith("Rx: 0 Bytes"));
    }
};

PELORIN_TEST_MAIN(TestSerialPortWidgetConnection)
#include "tst_serialportwidget_connection.moc"
