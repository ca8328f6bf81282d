// Bridges with real port panes at their ends: serial panes on socat pty pairs or on
// pseudo-terminals whose far end the test holds, and a serial pane joined to the built-in
// listener with socat clients.
#include "bridge/bridge_endpoint.h"
#include "bridge/bridge_link.h"
#include "bridge/bridge_manager.h"
#include "bridge/tcp_listener_endpoint.h"
#include "bridge_peer_clients.h"
#include "listening_addresses.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_fixture.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QtTest/QtTest>

#include <memory>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace bridgetest;

namespace {

// A serial pane on `port` at 115200 baud with `flowControl` (Settings numbering), not yet
// started. The panes' port list holds the pty ends of the test and nothing else.
std::unique_ptr<SerialPortWidget> serialPane(panetest::ListedPorts &listed, QStringList &names,
                                             const QString &port, int flowControl)
{
    names << port;
    listed.set(names);
    auto pane = std::make_unique<SerialPortWidget>();
    Settings s = SettingsService::defaultPortSettings(port);
    s.baudRate = 115200;
    s.flowControl = flowControl;
    pane->applySettings(s);
    pane->applyFormatSetting(SettingsService::defaultFormatSettings());
    pane->setPortIndex(int(names.size()) - 1);
    return pane;
}

// A serial pane open on one end of its own socat pair, the far end opened as a device.
struct SerialEnd
{
    testsupport::PtyPair pty;
    std::unique_ptr<SerialPortWidget> pane;
    std::unique_ptr<QSerialPort> device;
    QByteArray received;
    // While false the device takes nothing: it keeps at most a few bytes in its own buffer,
    // so what the pane sends piles up in the pty and in the pane.
    bool reading = true;
    // Without `withDevice` the far end is left for a peer program to open; `flowControl`
    // is the pane's (Settings numbering).
    bool setUp(panetest::ListedPorts &listed, QStringList &names, bool withDevice = true)
    {
        QString error;
        if (!pty.start(&error)) {
            qWarning() << error;
            return false;
        }
        pane = serialPane(listed, names, pty.portA(), 0);
        if (withDevice) {
            device = std::make_unique<QSerialPort>(pty.portB());
            if (!device->open(QIODevice::ReadWrite))
                return false;
            QObject::connect(device.get(), &QIODevice::readyRead, device.get(), [this] {
                if (reading)
                    received += device->readAll();
            });
        }
        return pane->start() && pane->portIsOpen();
    }
    void stopReading()
    {
        reading = false;
        device->setReadBufferSize(1);
    }
    void resumeReading()
    {
        reading = true;
        device->setReadBufferSize(0);
        received += device->readAll();
    }
};

// The device at the far end of a serial line: the master of a pseudo-terminal whose slave a
// pane opens. Its two directions stop each on its own, as those of a line with RTS/CTS do:
// while the device reads nothing, what the pane sends waits in the pty and in the pane, and
// the device's own sending goes on. A socat pair cannot stand in here: it carries both
// directions in one thread, and once it blocks writing toward a pane that the bridge holds
// back, it no longer carries what that pane sends either.
class PtyDevice
{
public:
    PtyDevice() = default;
    PtyDevice(const PtyDevice &) = delete;
    PtyDevice &operator=(const PtyDevice &) = delete;
    ~PtyDevice()
    {
        m_readNotifier.reset();
        m_writeNotifier.reset();
        for (const int fd : {m_master, m_slave}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    // The slave stays open here as well, so the master never reads a hang-up while the
    // pane has it closed.
    bool open()
    {
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0)
            return false;
        termios raw{};
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated,
                         m_readNotifier.get(), [this] { readAvailable(); });
        m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
        m_writeNotifier->setEnabled(false);
        QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated,
                         m_writeNotifier.get(), [this] { writePending(); });
        return true;
    }
    QString portName() const { return QString::fromLocal8Bit(::ptsname(m_master)); }
    int handle() const { return m_master; }

    void write(const QByteArray &bytes)
    {
        m_out += bytes;
        writePending();
    }
    qint64 bytesToWrite() const { return m_out.size(); }

    // While off, the device takes nothing from the line.
    void setReading(bool on)
    {
        m_readNotifier->setEnabled(on);
        if (on)
            readAvailable();
    }

    QByteArray received;

private:
    void readAvailable()
    {
        char buffer[65536];
        qint64 n;
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
            received.append(buffer, n);
    }
    void writePending()
    {
        while (!m_out.isEmpty()) {
            const qint64 n = ::write(m_master, m_out.constData(), size_t(m_out.size()));
            if (n <= 0)
                break;
            m_out.remove(0, n);
        }
        m_writeNotifier->setEnabled(!m_out.isEmpty());
    }

    int m_master = -1;
    int m_slave = -1;
    QByteArray m_out;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
};

// A serial pane open on a pseudo-terminal whose far end is a PtyDevice.
struct LineEnd
{
    PtyDevice device;
    std::unique_ptr<SerialPortWidget> pane;
    bool setUp(panetest::ListedPorts &listed, QStringList &names, int flowControl)
    {
        if (!device.open())
            return false;
        pane = serialPane(listed, names, device.portName(), flowControl);
        return pane->start() && pane->portIsOpen();
    }
};

// What a failed run shows of where its bytes wait: the devices, the panes and their ports
// (Qt buffers, then the kernel queues of the pty ends), and the two directions.
QString kernelQueues(const QSerialPort *port)
{
    if (!port || port->handle() < 0)
        return QStringLiteral("closed");
    int in = -1, out = -1;
    ioctl(port->handle(), FIONREAD, &in);
    ioctl(port->handle(), TIOCOUTQ, &out);
    return QStringLiteral("avail %1 toWrite %2 kin %3 kout %4 err %5")
        .arg(port->bytesAvailable())
        .arg(port->bytesToWrite())
        .arg(in)
        .arg(out)
        .arg(port->error());
}

QString diag(const SerialEnd &e)
{
    return QStringLiteral("device[%1] pane[%2] rx %3 tx %4 open %5 socat %6")
        .arg(kernelQueues(e.device.get()), kernelQueues(e.pane->findChild<QSerialPort *>()))
        .arg(e.pane->receivedByteCount())
        .arg(e.pane->sentByteCount())
        .arg(e.pane->portIsOpen())
        .arg(e.pty.isRunning());
}

QString diag(const LineEnd &e)
{
    int in = -1;
    ioctl(e.device.handle(), FIONREAD, &in);
    return QStringLiteral("device[toWrite %1 kin %2] pane[%3] rx %4 tx %5 open %6")
        .arg(e.device.bytesToWrite())
        .arg(in)
        .arg(kernelQueues(e.pane->findChild<QSerialPort *>()))
        .arg(e.pane->receivedByteCount())
        .arg(e.pane->sentByteCount())
        .arg(e.pane->portIsOpen());
}

QString diag(const BridgeFlow &f)
{
    return QStringLiteral("queued %1 frames %2 blocked %3 throttled %4 fwd %5 fails %6 susp %7 "
                          "dropped %8 peak %9")
        .arg(f.queue().queuedBytes())
        .arg(f.queue().frameCount())
        .arg(f.sinkBlocked())
        .arg(f.throttled())
        .arg(f.stats().forwardedBytes)
        .arg(f.stats().writeFailures)
        .arg(f.suspended())
        .arg(f.stats().droppedBytes)
        .arg(f.stats().queuePeakBytes);
}

QString sttyOf(const QString &device)
{
    return QString::fromLocal8Bit(
        testsupport::runProgram(QStringLiteral("stty"),
                                {QStringLiteral("-F"), device, QStringLiteral("-a")}, 5000)
            .out);
}

BridgeConfig config()
{
    BridgeConfig c;
    c.name = QStringLiteral("panes");
    c.flow.floodGuardEnabled = false;
    return c;
}

// Pane 0 joined to the built-in listener on `port`, both ways.
BridgeConfig listenerBridge(quint16 port, FanoutMode fanout, const QStringList &allowed,
                            bool allInterfaces)
{
    BridgeConfig c = config();
    c.name = QStringLiteral("listener");
    c.portA = 0;
    c.portB = -1;
    c.useBuiltinListener = true;
    c.listenPort = port;
    c.listenAllInterfaces = allInterfaces;
    c.fanoutMode = fanout;
    c.allowedPeers = allowed;
    return c;
}

// Reads `size` bytes from a pty end into `outPath`, opening it at once and then reading
// nothing for two seconds, as a device that stops taking bytes for a while.
std::unique_ptr<QProcess> startStalledPtyReader(const QString &tty, qint64 size,
                                                const QString &outPath)
{
    const QString script = QStringLiteral("import os, sys, time\n"
                                          "fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY)\n"
                                          "print('open', flush=True)\n"
                                          "time.sleep(2)\n"
                                          "want, got = int(sys.argv[2]), bytearray()\n"
                                          "while len(got) < want:\n"
                                          "    chunk = os.read(fd, 1 << 16)\n"
                                          "    if not chunk:\n"
                                          "        break\n"
                                          "    got += chunk\n"
                                          "open(sys.argv[3], 'wb').write(got)\n"
                                          "print('done', len(got), flush=True)\n");
    return testsupport::startSystemPython(
        {QStringLiteral("-c"), script, tty, QString::number(size), outPath});
}

} // namespace

class TestBridgePanePeers : public QObject
{
    Q_OBJECT

private slots:
    // Two serial panes joined both ways, each on a pseudo-terminal whose far end the test
    // holds as the device, 1 MiB from each far end at once, while the far end of pane B
    // takes nothing until pane A has read all it was sent or has read nothing more for 2 s.
    // With RTS/CTS on the panes the bridge holds pane A's reading back and every byte
    // arrives in order; without flow control pane A cannot be held back, its direction's
    // queue overflows, and what the bridge dropped is counted to the byte: what arrived
    // and what was dropped add up to what was sent. The other direction runs freely (and
    // without flow control may drop too when the machine is busy, counted the same way).
    void twoSerialPanesBothWays_data()
    {
        QTest::addColumn<int>("flowControl");
        QTest::newRow("RTS/CTS") << int(QSerialPort::HardwareControl);
        QTest::newRow("no flow control") << int(QSerialPort::NoFlowControl);
    }
    void twoSerialPanesBothWays()
    {
        QFETCH(int, flowControl);
        const bool lossless = flowControl != int(QSerialPort::NoFlowControl);
        panetest::ListedPorts listed;
        QStringList names;
        LineEnd a, b;
        QVERIFY(a.setUp(listed, names, flowControl));
        QVERIFY(b.setUp(listed, names, flowControl));
        PortEndpoint endA(a.pane.get(), 0);
        PortEndpoint endB(b.pane.get(), 1);
        BridgeLink link(config(), &endA, &endB);
        link.start();
        const QByteArray fromA = randomBytes(1 << 20, 1);
        const QByteArray fromB = randomBytes(1 << 20, 2);
        b.device.setReading(false);
        a.device.write(fromA);
        b.device.write(fromB);
        const auto report = [&] {
            return QStringLiteral("%1 and %2 bytes\nA: %3\nB: %4\nA to B: %5\nB to A: %6")
                .arg(a.device.received.size())
                .arg(b.device.received.size())
                .arg(diag(a), diag(b), diag(link.flowAToB()), diag(link.flowBToA()));
        };
        // Held back, pane A stops reading well before the end.
        const bool readAll = testsupport::waitWhileProgressing(
            [&] { return a.pane->receivedByteCount() >= fromA.size(); },
            [&] { return a.pane->receivedByteCount(); }, lossless ? 2000 : 30000);
        QVERIFY2(readAll != lossless, qPrintable(report()));
        QCOMPARE(link.flowAToB().throttled(), true);
        b.device.setReading(true);
        const BridgeStats &aToB = link.statsAToB();
        const BridgeStats &bToA = link.statsBToA();
        QVERIFY2(testsupport::waitWhileProgressing(
                     [&] {
                         return a.device.received.size() + bToA.droppedBytes >= fromB.size() &&
                                b.device.received.size() + aToB.droppedBytes >= fromA.size();
                     },
                     [&] { return a.device.received.size() + b.device.received.size(); }),
                 qPrintable(report()));
        QCOMPARE(a.device.received.size() + bToA.droppedBytes, fromB.size());
        QCOMPARE(b.device.received.size() + aToB.droppedBytes, fromA.size());
        QCOMPARE(bToA.forwardedBytes, a.device.received.size());
        QCOMPARE(aToB.forwardedBytes, b.device.received.size());
        if (bToA.droppedBytes == 0)
            QVERIFY(a.device.received == fromB);
        if (lossless) {
            QVERIFY(b.device.received == fromA);
            QCOMPARE(aToB.droppedBytes, 0);
            QCOMPARE(bToA.droppedBytes, 0);
            QVERIFY(aToB.throttleEngagedMs > 0);
        } else {
            // The queue held only its limit, so frames were dropped as they came; what it
            // held was delivered, and the first 64 KiB (far less than the queue took before
            // its first drop) arrived as they were sent.
            QVERIFY(aToB.droppedBytes > 0);
            QVERIFY(aToB.queuePeakBytes <= link.config().flow.queueLimitBytes);
            QVERIFY(b.device.received.size() >= aToB.queuePeakBytes);
            QVERIFY(fromA.startsWith(b.device.received.first(65536)));
        }
        // The panes counted what crossed them: pane A everything it read, pane B what the
        // bridge handed it. A serial port announces a write one notifier turn after the
        // bytes left, so the far end can hold them before Tx counts them: wait for it.
        QCOMPARE(a.pane->receivedByteCount(), fromA.size());
        QTRY_COMPARE(a.pane->sentByteCount(), a.device.received.size());
        QTRY_COMPARE(b.pane->sentByteCount(), b.device.received.size());
    }

    // A serial pane on a pty served over RFC 2217 to pyserial's client. Even parity is
    // refused by the pty: pyserial is told, the pty keeps no parity, and the pane's message
    // names only what took, never the parity; a baud rate that takes is named.
    void rfc2217ServerNamesWhatTook()
    {
        panetest::ListedPorts listed;
        QStringList names;
        SerialEnd a;
        QVERIFY(a.setUp(listed, names));
        PortEndpoint endA(a.pane.get(), 0);
        TcpListenerEndpoint listener(testsupport::freeLoopbackTcpPort());
        listener.applyTuning(FanoutMode::OneClientAtATime, {});
        listener.ensureOpen();
        BridgeConfig c = config();
        c.protocol = ProtocolMode::Rfc2217Server;
        BridgeLink link(c, &endA, &listener);
        QSignalSpy messages(&link, &BridgeLink::message);
        link.start();
        const QString script = QStringLiteral(
            "import sys, serial\n"
            "out = lambda *a: print(*a, flush=True)\n"
            "s = serial.serial_for_url('rfc2217://127.0.0.1:%s' % sys.argv[1], baudrate=38400,\n"
            "                          timeout=3)\n"
            "out('opened')\n"
            "sys.stdin.readline()\n"
            "try:\n"
            "    s.parity = 'E'\n"
            "    out('parity accepted')\n"
            "except ValueError as e:\n"
            "    out('parity refused:', e)\n"
            "s._parity = 'N'\n"
            "sys.stdin.readline()\n"
            "s.baudrate = 57600\n"
            "out('baud', s.baudrate)\n"
            "s.close()\n");
        auto peer = testsupport::startSystemPython(
            {QStringLiteral("-c"), script, QString::number(listener.listenPort())});
        QVERIFY(peer);
        const auto nextLine = [&] {
            testsupport::waitUntil([&] { return peer->canReadLine(); }, 10000);
            return QString::fromUtf8(peer->readLine()).trimmed();
        };
        QCOMPARE(nextLine(), QStringLiteral("opened"));
        QVERIFY(testsupport::waitUntil(
            [&] { return sttyOf(a.pty.portA()).contains("speed 38400 baud"); }));
        messages.clear();
        peer->write("\n");
        QCOMPARE(nextLine(),
                 QStringLiteral("parity refused: remote rejected value for option 'parity'"));
        QVERIFY2(sttyOf(a.pty.portA()).contains("-parenb"), qPrintable(sttyOf(a.pty.portA())));
        QCOMPARE(a.pane->settings().parity, int(QSerialPort::NoParity));
        // pyserial asked for all four settings again; three of them took.
        QStringList said;
        for (const QList<QVariant> &m : std::as_const(messages))
            said << m.at(0).toString();
        const QString joined = said.join('\n');
        QVERIFY2(!joined.contains("parity"), qPrintable(joined));
        QVERIFY2(joined.contains("panes: the remote client set 38400 baud"), qPrintable(joined));
        QVERIFY2(joined.contains("1 stop bits"), qPrintable(joined));
        QVERIFY2(joined.contains("8 data bits"), qPrintable(joined));
        messages.clear();
        peer->write("\n");
        QCOMPARE(nextLine(), QStringLiteral("baud 57600"));
        QVERIFY(testsupport::waitUntil(
            [&] { return sttyOf(a.pty.portA()).contains("speed 57600 baud"); }));
        said.clear();
        for (const QList<QVariant> &m : std::as_const(messages))
            said << m.at(0).toString();
        QVERIFY2(said.join('\n').contains("panes: the remote client set 57600 baud"),
                 qPrintable(said.join('\n')));
        QVERIFY(peer->waitForFinished(10000));
        link.stop();
    }

    // 1 MiB into pane A, which has no flow control and so cannot be held back, bridged to
    // pane B, whose far end takes nothing until pane A has read it all: a 16 KiB queue and a
    // 4 KiB limit on what pane B may hold unsent overflow under every policy (a stopped
    // bridge drops the rest). Every byte pane A read is forwarded, dropped or queued, to the
    // byte, and what was forwarded is what pane B's far end gets.
    void floodCountsEveryByte_data()
    {
        QTest::addColumn<int>("policy");
        QTest::newRow("drop the oldest") << int(BridgeOverflowPolicy::DropOldest);
        QTest::newRow("drop the newest") << int(BridgeOverflowPolicy::DropNewest);
        QTest::newRow("slow the sender") << int(BridgeOverflowPolicy::SlowSender);
        QTest::newRow("stop the bridge") << int(BridgeOverflowPolicy::StopBridge);
    }
    void floodCountsEveryByte()
    {
        QFETCH(int, policy);
        panetest::ListedPorts listed;
        QStringList names;
        SerialEnd a, b;
        QVERIFY(a.setUp(listed, names));
        QVERIFY(b.setUp(listed, names));
        PortEndpoint endA(a.pane.get(), 0);
        PortEndpoint endB(b.pane.get(), 1);
        BridgeConfig c = config();
        c.direction = BridgeDirection::AToB;
        c.flow.queueLimitBytes = 16384;
        c.flow.highWatermark = 12288;
        c.flow.lowWatermark = 4096;
        c.flow.sinkPendingLimitBytes = 4096;
        c.flow.overflowPolicy = BridgeOverflowPolicy(policy);
        // Small frames: one read of pane A makes many, so the queue refuses one in the
        // middle of a call.
        c.framing.maxBytes = 256;
        BridgeLink link(c, &endA, &endB);
        link.start();
        const QByteArray flood = randomBytes(1 << 20, 21);
        b.stopReading();
        a.device->write(flood);
        const BridgeFlow &flow = link.flowAToB();
        const auto counted = [&] {
            const BridgeStats &s = flow.stats();
            return s.forwardedBytes + s.droppedBytes + s.queuedBytes;
        };
        const auto report = [&] {
            return QStringLiteral("read %1, counted %2\nA: %3\nB: %4\nflow: %5")
                .arg(a.pane->receivedByteCount())
                .arg(counted())
                .arg(diag(a), diag(b), diag(flow));
        };
        QVERIFY2(testsupport::waitWhileProgressing(
                     [&] { return a.pane->receivedByteCount() >= flood.size(); },
                     [&] { return a.pane->receivedByteCount(); }, 30000),
                 qPrintable(report()));
        QCOMPARE(a.pane->receivedByteCount(), flood.size());
        QVERIFY2(counted() == flood.size(), qPrintable(report()));
        QVERIFY(flow.stats().droppedBytes > 0);
        QCOMPARE(flow.suspended(), policy == int(BridgeOverflowPolicy::StopBridge));

        // Pane B's far end reads again: a running bridge delivers what it queued, a stopped
        // one keeps it; the sums still hold.
        b.resumeReading();
        QVERIFY2(testsupport::waitWhileProgressing(
                     [&] {
                         return b.received.size() >= flow.stats().forwardedBytes &&
                                (flow.suspended() || flow.stats().queuedBytes == 0);
                     },
                     [&] { return b.received.size(); }),
                 qPrintable(report()));
        QCOMPARE(counted(), flood.size());
        QCOMPARE(b.received.size(), flow.stats().forwardedBytes);
        // Tx follows one notifier turn after the bytes left (see above).
        QTRY_COMPARE(b.pane->sentByteCount(), flow.stats().forwardedBytes);
        // The first frames went out before anything was dropped: the far end got the
        // flood's start.
        QVERIFY(b.received.size() >= 4096);
        QVERIFY(flood.startsWith(b.received.first(4096)));
    }

    // CR LF lines written a byte at a time arrive as one frame each.
    void delimiterFramesFromAPane()
    {
        panetest::ListedPorts listed;
        QStringList names;
        SerialEnd a, b;
        QVERIFY(a.setUp(listed, names));
        QVERIFY(b.setUp(listed, names));
        PortEndpoint endA(a.pane.get(), 0);
        PortEndpoint endB(b.pane.get(), 1);
        BridgeConfig c = config();
        c.framing.mode = BridgeFramingMode::Delimiter;
        c.framing.delimiter = QByteArray("\r\n");
        BridgeLink link(c, &endA, &endB);
        link.start();
        QByteArray lines;
        for (int i = 0; i < 8; ++i)
            lines += QByteArray("line ") + QByteArray::number(i) + "\r\n";
        for (char ch : lines) {
            a.device->write(&ch, 1);
            a.device->flush();
            QTest::qWait(1);
        }
        QVERIFY(testsupport::waitUntil([&] { return b.received.size() >= lines.size(); }, 20000));
        QCOMPARE(b.received, lines);
        QCOMPARE(link.statsAToB().forwardedFrames, 8);
    }

    // A serial pane and the built-in listener: bytes both ways with a socat client.
    void serialPaneAndListener()
    {
        panetest::ListedPorts listed;
        QStringList names;
        SerialEnd a;
        QVERIFY(a.setUp(listed, names));
        PortEndpoint endA(a.pane.get(), 0);
        TcpListenerEndpoint listener(testsupport::freeLoopbackTcpPort());
        listener.applyTuning(FanoutMode::OneClientAtATime, {});
        listener.ensureOpen();
        BridgeLink link(config(), &endA, &listener);
        link.start();
        testsupport::TempFolder folder;
        const QString out = folder.filePath("client.out");
        auto client = startClient(listener.listenPort(), out);
        QVERIFY(client);
        QVERIFY(testsupport::waitUntil([&] { return listener.hasRecipients(); }));
        const QByteArray toClient = randomBytes(65536, 5);
        const QByteArray fromClient = randomBytes(65536, 6);
        a.device->write(toClient);
        client->write(fromClient);
        QVERIFY(testsupport::waitUntil(
            [&] {
                return a.received.size() >= fromClient.size() &&
                       QFileInfo(out).size() >= toClient.size();
            },
            30000));
        stop(client.get());
        QVERIFY(a.received == fromClient);
        QVERIFY(testsupport::TempFolder::readFile(out) == toClient);
    }
    // A serial pane bridged to the built-in listener through the bridge manager: `ss`
    // shows the listener on 127.0.0.1 only (the any address only when every interface is
    // asked for); a second client is refused in exclusive mode, a client from 127.0.0.2
    // against the allowlist "127.0.0.1", each named in one message, dropped, and given
    // nothing; an accepted second client hears the pane's bytes too.
    void listenerClientsOfASerialPane_data()
    {
        QTest::addColumn<int>("fanout");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<bool>("allInterfaces");
        QTest::addColumn<QString>("secondFrom");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("exclusive") << int(FanoutMode::OneClientAtATime) << QStringList() << false
                                   << QString() << "the port already has a client (exclusive mode)";
        QTest::newRow("allowlist")
            << int(FanoutMode::AllClientsShare) << QStringList{QStringLiteral("127.0.0.1")} << false
            << QStringLiteral("127.0.0.2") << "not on the address allowlist";
        QTest::newRow("shared, every interface")
            << int(FanoutMode::AllClientsShare) << QStringList() << true
            << QStringLiteral("127.0.0.2") << QString();
    }
    void listenerClientsOfASerialPane()
    {
        QFETCH(int, fanout);
        QFETCH(QStringList, allowed);
        QFETCH(bool, allInterfaces);
        QFETCH(QString, secondFrom);
        QFETCH(QString, refusal);
        panetest::ListedPorts listed;
        QStringList names;
        SerialEnd a;
        QVERIFY(a.setUp(listed, names));
        BridgeManager manager;
        manager.setPorts({a.pane.get()});
        QSignalSpy messages(&manager, &BridgeManager::message);
        const quint16 port = testsupport::freeLoopbackTcpPort();
        QString reason;
        QVERIFY2(manager.addLink(listenerBridge(port, FanoutMode(fanout), allowed, allInterfaces),
                                 &reason),
                 qPrintable(reason));
        const QStringList listening = listeningAddresses(port);
        if (allInterfaces)
            QVERIFY2(listening == QStringList{QStringLiteral("*:%1").arg(port)} ||
                         listening == QStringList{QStringLiteral("[::]:%1").arg(port)},
                     qPrintable(listening.join(' ')));
        else
            QCOMPARE(listening, QStringList{QStringLiteral("127.0.0.1:%1").arg(port)});

        testsupport::TempFolder folder;
        const QString out = folder.filePath("first.out");
        auto first = startClient(port, out);
        QVERIFY(first);
        QVERIFY(
            testsupport::waitUntil([&] { return manager.remoteClientsForPort(0).size() == 1; }));
        messages.clear();
        auto second = connectClient(port, secondFrom);
        QVERIFY(second);
        const QString secondKey = keyOf(*second);
        if (refusal.isEmpty()) {
            QVERIFY(testsupport::waitUntil(
                [&] { return manager.remoteClientsForPort(0).size() == 2; }));
        } else {
            QVERIFY(testsupport::waitUntil(
                [&] { return second->state() == QAbstractSocket::UnconnectedState; }));
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages.at(0).at(0).toString(),
                     QStringLiteral("Refused %1: %2").arg(secondKey, refusal));
        }
        // The pane's far end speaks; the accepted clients hear it, the refused one nothing.
        const QByteArray toClients = randomBytes(32768, 9);
        a.device->write(toClients);
        QByteArray heard;
        QVERIFY(testsupport::waitUntil(
            [&] {
                if (second->state() == QAbstractSocket::ConnectedState)
                    heard += second->readAll();
                return QFileInfo(out).size() >= toClients.size() &&
                       (!refusal.isEmpty() || heard.size() >= toClients.size());
            },
            20000));
        QVERIFY(testsupport::TempFolder::readFile(out) == toClients);
        if (refusal.isEmpty())
            QVERIFY(heard == toClients);
        else
            QCOMPARE(second->readAll(), QByteArray());
        // And what the first client says reaches the pane's far end.
        first->write("from the first client");
        QVERIFY(testsupport::waitUntil([&] { return a.received.endsWith("from the first client"); },
                                       10000));
        stop(first.get());
        QCOMPARE(manager.linkAt(0)->statsAToB().droppedBytes, 0);
    }

    // 16 MiB from a socat client through the listener into a serial pane while the reader
    // of the pane's far pty takes nothing for 2 s (flood guard off): the bridge holds the
    // sender back instead of dropping, and every byte arrives in order.
    void floodIntoAStalledSerialPane()
    {
        panetest::ListedPorts listed;
        QStringList names;
        SerialEnd a;
        QVERIFY(a.setUp(listed, names, false));
        const QByteArray flood = randomBytes(16 << 20, 11);
        testsupport::TempFolder folder;
        const QString in = folder.writeFile(QStringLiteral("flood.bin"), flood);
        const QString out = folder.filePath(QStringLiteral("flood.out"));
        auto reader = startStalledPtyReader(a.pty.portB(), flood.size(), out);
        QString error;
        QVERIFY2(testsupport::waitForPeerLine(reader.get(), &error), qPrintable(error));

        BridgeManager manager;
        manager.setPorts({a.pane.get()});
        const quint16 port = testsupport::freeLoopbackTcpPort();
        QVERIFY(manager.addLink(listenerBridge(port, FanoutMode::OneClientAtATime, {}, false),
                                nullptr));
        QProcess sender;
        sender.start(QStringLiteral("socat"),
                     {QStringLiteral("-u"), QStringLiteral("FILE:%1").arg(in),
                      QStringLiteral("TCP:127.0.0.1:%1").arg(port)});
        QVERIFY(sender.waitForStarted(5000));
        BridgeLink *link = manager.linkAt(0);
        QVERIFY(link);
        QVERIFY2(
            testsupport::waitUntil([&] { return reader->state() == QProcess::NotRunning; }, 120000),
            qPrintable(QStringLiteral("%1 forwarded, %2 dropped; %3")
                           .arg(link->statsBToA().forwardedBytes)
                           .arg(link->statsBToA().droppedBytes)
                           .arg(testsupport::peerFailure(reader.get()))));
        stop(&sender);
        const QByteArray copy = testsupport::TempFolder::readFile(out);
        QVERIFY2(copy == flood,
                 qPrintable(QStringLiteral("%1 of %2 bytes").arg(copy.size()).arg(flood.size())));
        QCOMPARE(link->statsBToA().droppedBytes, 0);
        QCOMPARE(link->statsBToA().forwardedBytes, flood.size());
        QVERIFY(link->statsBToA().throttleEngagedMs > 0);
        QCOMPARE(a.pane->sentByteCount(), flood.size());
    }

    // A TCP server pane told its bridge state by the manager, checked with real clients:
    // while a bridge uses it in exclusive mode with the allowlist "127.0.0.1", a second
    // client and a client from 127.0.0.2 are refused (the status bar says why) and the
    // bridge's bytes reach the one client; once the bridge is switched off the pane takes
    // every client again, as it did before the bridge. Attach and detach are noted once each.
    void tcpServerPaneUnderABridge()
    {
        panetest::ListedPorts listed;
        QStringList names;
        SerialEnd serial;
        QVERIFY(serial.setUp(listed, names));
        SerialPortWidget server;
        server.setPortIndex(1);
        server.applyFormatSetting(SettingsService::defaultFormatSettings());
        server.applySettings(panetest::listening(server.settings(), TcpServerMode));
        QVERIFY(server.start());
        const quint16 port = quint16(server.settings().targetPort);

        BridgeManager manager;
        manager.setPorts({serial.pane.get(), &server});
        // No bridge uses it yet: it takes several clients, as without a manager.
        {
            auto one = connectClient(port);
            auto two = connectClient(port);
            QVERIFY(one && two);
            QVERIFY(testsupport::waitUntil([&] { return server.connectedPeers().size() == 2; }));
        }
        QVERIFY(testsupport::waitUntil([&] { return server.connectedPeers().isEmpty(); }));
        BridgeConfig c = config();
        c.portA = 0;
        c.portB = 1;
        c.fanoutMode = FanoutMode::OneClientAtATime;
        c.allowedPeers = {QStringLiteral("127.0.0.1")};
        QString reason;
        QVERIFY2(manager.addLink(c, &reason), qPrintable(reason));

        auto first = connectClient(port);
        QVERIFY(first);
        QVERIFY(testsupport::waitUntil([&] { return server.connectedPeers().size() == 1; }));
        // The pane's server listens dual-stack, so it names IPv4 clients in mapped form.
        const QString mapped = server.connectedPeers().first().startsWith(QStringLiteral("::ffff:"))
                                   ? QStringLiteral("::ffff:")
                                   : QString();
        QCOMPARE(server.connectedPeers(), QStringList{mapped + keyOf(*first)});
        auto *bar = panetest::child<QStatusBar>(server, "statusbar");
        for (const QString &from : {QString(), QStringLiteral("127.0.0.2")}) {
            auto other = connectClient(port, from);
            QVERIFY(other);
            const QString key = mapped + keyOf(*other);
            QVERIFY(testsupport::waitUntil(
                [&] { return other->state() == QAbstractSocket::UnconnectedState; }));
            const QString why = from.isEmpty()
                                    ? QStringLiteral("the port already has a client (exclusive "
                                                     "mode)")
                                    : QStringLiteral("not on the address allowlist");
            QCOMPARE(bar->currentMessage(), QStringLiteral("Refused %1: %2").arg(key, why));
        }
        QCOMPARE(server.connectedPeers(), QStringList{mapped + keyOf(*first)});
        // The bridge carries the serial far end's bytes to the client and back.
        serial.device->write("over the bridge");
        QByteArray heard;
        QVERIFY(testsupport::waitUntil(
            [&] {
                heard += first->readAll();
                return heard.size() >= 15;
            },
            10000));
        QCOMPARE(heard, QByteArray("over the bridge"));
        first->write("and back");
        QVERIFY(testsupport::waitUntil([&] { return serial.received.endsWith("and back"); }));

        c.enabled = false;
        QVERIFY2(manager.updateLink(0, c, &reason), qPrintable(reason));
        auto again = connectClient(port);
        auto stranger = connectClient(port, QStringLiteral("127.0.0.2"));
        QVERIFY(again && stranger);
        QVERIFY2(testsupport::waitUntil([&] { return server.connectedPeers().size() == 3; }),
                 qPrintable(QStringLiteral("open %1, clients %2, notes %3, status %4")
                                .arg(server.portIsOpen())
                                .arg(server.connectedPeers().join(' '))
                                .arg(panetest::noteTexts(server.sessionRecorder()).join('|'))
                                .arg(bar->currentMessage())));
        QCOMPARE(
            panetest::noteTexts(server.sessionRecorder())
                .filter(QRegularExpression(QStringLiteral("^Bridge (attached|detached)$"))),
            (QStringList{QStringLiteral("Bridge attached"), QStringLiteral("Bridge detached")}));
        server.stop();
    }
};

PELORIN_TEST_MAIN(TestBridgePanePeers)
#include "tst_bridge_pane_peers.moc"
