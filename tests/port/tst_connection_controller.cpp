#include "port/connection_controller.h"

#include "port/multiclientserver.h"
#include "port/settings_service.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

using testsupport::waitUntil;
using Line = ConnectionController::SerialLine;

namespace {

// A driver that refuses writes: while `refusedFd` is set, every `refuseEvery`-th write to
// that descriptor fails with `refusedErrno` (see write() below).
std::atomic<int> refusedFd{-1};
std::atomic<int> refusedErrno{0};
std::atomic<int> refuseEvery{1};
std::atomic<int> writesToRefusedFd{0};

} // namespace

// Stands in for the C library's write() in this test program, which Qt's serial port calls
// for the device: a pty cannot be made to refuse a write, a driver can.
extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    using Fn = ssize_t (*)(int, const void *, size_t);
    static const Fn realWrite = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "write"));
    if (fd >= 0 && fd == refusedFd.load() && ++writesToRefusedFd % refuseEvery.load() == 0) {
        errno = refusedErrno.load();
        return -1;
    }
    return realWrite(fd, buffer, count);
}

namespace {

// Refuses the writes to one descriptor while it lives.
struct RefusedWrites
{
    RefusedWrites(int fd, int error, int every)
    {
        refusedErrno = error;
        refuseEvery = every;
        writesToRefusedFd = 0;
        refusedFd = fd;
    }
    ~RefusedWrites() { refusedFd = -1; }
};

// Connection modes as the records number them.
constexpr int kSerial = 0;
constexpr int kTcpServer = 1;
constexpr int kTcpClient = 2;
constexpr int kUnused = 3;
constexpr int kUdpServer = 4;
constexpr int kUdpClient = 5;
constexpr int kUdpGroup = 6;
constexpr int kRfc2217 = 7;
constexpr int kRelay = 8;

// QSerialPort's numbers as the records carry them.
constexpr int kNoFlow = 0;
constexpr int kRtsCts = 1;
constexpr int kNoParity = 0;
constexpr int kEven = 2;
constexpr int kOdd = 3;
constexpr int kOneStop = 1;
constexpr int kTwoStop = 2;

Settings serialSettings(const QString &name, int baud = 9600, int dataBits = 8,
                        int parity = kNoParity, int stopBits = kOneStop, int flow = kNoFlow)
{
    Settings s = SettingsService::defaultPortSettings(name);
    s.baudRate = baud;
    s.dataBits = dataBits;
    s.parity = parity;
    s.stopBits = stopBits;
    s.flowControl = flow;
    return s;
}

// `stty -a` of a terminal device, as one line of text.
QString sttyOf(const QString &device)
{
    const auto result = testsupport::runProgram("stty", {"-F", device, "-a"}, 5000);
    return QString::fromLocal8Bit(result.out).simplified();
}

// Whether a word of stty's flag list is set (present without a leading '-').
bool sttyFlag(const QString &stty, const QString &flag)
{
    return stty.split(QRegularExpression("[ ;]+")).contains(flag);
}

// What of a pty's settings reaches the line: speed, character size, parity, stop
// bits and hardware flow control (a parodd without parenb means nothing).
QString lineSummary(const QString &device)
{
    const QString stty = sttyOf(device);
    QStringList summary{stty.section(';', 0, 0)};
    for (const char *flag : {"cs5", "cs6", "cs7", "cs8", "parenb", "cstopb", "crtscts"})
        summary << QString("%1=%2").arg(flag).arg(sttyFlag(stty, flag));
    return summary.join(' ');
}

QStringList statusTexts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const auto &args : spy)
        texts << QString("%1|%2").arg(args.at(0).toString()).arg(args.at(1).toInt());
    return texts;
}

QByteArray patternBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 31 + (i >> 11));
    return bytes;
}

// Records every line call and parameter setter in order, forwards them to the real
// port, and refuses the ones listed in `refuse` with its own error text.
class RecordingSeam : public SerialPortSeam
{
public:
    using SerialPortSeam::SerialPortSeam;

    QStringList calls;
    QSet<QString> refuse;
    // Modem-line ioctls fail on a pseudo-terminal; the recording seam accepts them.
    bool forwardLines = false;

    bool setBaudRate(qint32 rate) override
    {
        return take("baud", QString::number(rate)) && SerialPortSeam::setBaudRate(rate);
    }
    bool setDataBits(QSerialPort::DataBits bits) override
    {
        return take("data", QString::number(bits)) && SerialPortSeam::setDataBits(bits);
    }
    bool setParity(QSerialPort::Parity parity) override
    {
        return take("parity", QString::number(parity)) && SerialPortSeam::setParity(parity);
    }
    bool setStopBits(QSerialPort::StopBits bits) override
    {
        return take("stop", QString::number(bits)) && SerialPortSeam::setStopBits(bits);
    }
    bool setFlowControl(QSerialPort::FlowControl flow) override
    {
        return take("flow", QString::number(flow)) && SerialPortSeam::setFlowControl(flow);
    }
    bool setDataTerminalReady(bool on) override
    {
        return take("dtr", QString::number(on)) &&
               (!forwardLines || SerialPortSeam::setDataTerminalReady(on));
    }
    bool setRequestToSend(bool on) override
    {
        return take("rts", QString::number(on)) &&
               (!forwardLines || SerialPortSeam::setRequestToSend(on));
    }
    bool setBreakEnabled(bool on) override
    {
        return take("break", QString::number(on)) &&
               (!forwardLines || SerialPortSeam::setBreakEnabled(on));
    }
    QString errorString() const override { return "refused by the test driver"; }

private:
    bool take(const QString &item, const QString &value)
    {
        calls << item + ":" + value;
        return !refuse.contains(item);
    }
};

// Counts the reads of the input lines; forwards them to the real port (a pseudo-terminal
// refuses them) or answers with `inputs` as a driver with modem lines would.
class InputLineSeam : public SerialPortSeam
{
public:
    InputLineSeam(QSerialPort *port, bool forward) : SerialPortSeam(port), m_forward(forward) {}

    QSerialPort::PinoutSignals pinoutSignals() const override
    {
        ++reads;
        return m_forward ? SerialPortSeam::pinoutSignals() : inputs;
    }

    QSerialPort::PinoutSignals inputs = QSerialPort::NoSignal;
    mutable int reads = 0;

private:
    bool m_forward;
};

// Puts a recording seam between the controller and its port; the controller owns it.
RecordingSeam *installRecorder(ConnectionController &controller)
{
    auto seam = std::make_unique<RecordingSeam>(controller.serial);
    RecordingSeam *recorder = seam.get();
    controller.setSerialSeam(std::move(seam));
    return recorder;
}

// Connects the controller's TCP client to a listening server and returns the server's
// side of the connection (null when it did not come up).
std::unique_ptr<QTcpSocket> connectTcpClientTo(ConnectionController &controller, QTcpServer &server)
{
    if (!server.isListening() && !server.listen(QHostAddress::LocalHost))
        return nullptr;
    controller.connectTcpClient("127.0.0.1", server.serverPort());
    if (!waitUntil([&] { return server.hasPendingConnections(); }))
        return nullptr;
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    peer->setParent(nullptr);
    if (!waitUntil([&] { return controller.isOpen(TcpClientMode); }))
        return nullptr;
    return peer;
}

// A serial port on a socat pty pair: the controller opens end A, the test plays the
// device on end B.
struct PtyFixture
{
    testsupport::PtyPair pair;
    QSerialPort device;

    bool start()
    {
        if (!pair.start())
            return false;
        device.setPortName(pair.portB());
        return device.open(QIODevice::ReadWrite);
    }
};

} // namespace

class TestConnectionController : public QObject
{
    Q_OBJECT

private slots:
    void signalsInDeclarationOrder()
    {
        const QStringList expected{"statusMessage",
                                   "errorOccurred",
                                   "readyRead",
                                   "serialPortLost",
                                   "tcpClientDisconnected",
                                   "cloudRelayEnded",
                                   "serverConnectionsChanged",
                                   "serverMessage",
                                   "peerLost",
                                   "peerArrived",
                                   "udpReadyRead",
                                   "udpPeersChanged",
                                   "bytesWritten",
                                   "txWritten"};
        const QMetaObject &meta = ConnectionController::staticMetaObject;
        QStringList found;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            if (meta.method(i).methodType() == QMetaMethod::Signal)
                found << QString::fromLatin1(meta.method(i).name());
        }
        QCOMPARE(found, expected);
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(meta.method(meta.methodOffset() + i).name(), expected.at(i).toLatin1());
        QCOMPARE(int(Line::Dtr), 0);
        QCOMPARE(int(Line::Rts), 1);
        QCOMPARE(int(Line::Break), 2);
    }

    void modeSupportsThrottle_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("flow");
        QTest::addColumn<bool>("supported");
        QTest::newRow("serial, no flow") << kSerial << kNoFlow << false;
        QTest::newRow("serial, RTS/CTS") << kSerial << kRtsCts << true;
        QTest::newRow("serial, XON/XOFF") << kSerial << 2 << true;
        QTest::newRow("tcp server") << kTcpServer << kNoFlow << true;
        QTest::newRow("tcp client") << kTcpClient << kNoFlow << true;
        QTest::newRow("rfc 2217") << kRfc2217 << kNoFlow << true;
        for (const int mode :
             std::initializer_list<int>{kUnused, kUdpServer, kUdpClient, kUdpGroup, kRelay, 9, -1})
            QTest::addRow("mode %d", mode) << mode << kRtsCts << false;
    }

    void modeSupportsThrottle()
    {
        QFETCH(int, mode);
        QFETCH(int, flow);
        QFETCH(bool, supported);
        QCOMPARE(ConnectionController::modeSupportsThrottle(
                     mode, static_cast<QSerialPort::FlowControl>(flow)),
                 supported);
    }

    // isOpen, readAvailable, pendingWriteBytes and closeAll for every mode, on a live
    // connection with a real peer, and again after closeAll.
    void modeTable_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("readsPeerBytes");
        QTest::addColumn<bool>("countsPending");
        QTest::addColumn<QString>("closeSignal");

        QTest::newRow("0 serial") << kSerial << true << true << true << "statusMessage";
        QTest::newRow("1 tcp server")
            << kTcpServer << true << false << true << "serverConnectionsChanged";
        QTest::newRow("2 tcp client")
            << kTcpClient << true << true << true << "tcpClientDisconnected";
        QTest::newRow("7 rfc 2217") << kRfc2217 << true << true << true << "tcpClientDisconnected";
        QTest::newRow("4 udp server") << kUdpServer << true << false << false << "udpPeersChanged";
        QTest::newRow("5 udp client") << kUdpClient << true << false << false << "udpPeersChanged";
        QTest::newRow("6 udp group") << kUdpGroup << true << false << false << "udpPeersChanged";
        QTest::newRow("3 unused") << kUnused << false << false << false << "";
        QTest::newRow("8 relay") << kRelay << false << false << false << "";
        QTest::newRow("9 unknown") << 9 << false << false << false << "";
        QTest::newRow("-1 unknown") << -1 << false << false << false << "";
    }

    void modeTable()
    {
        QFETCH(int, mode);
        QFETCH(bool, opens);
        QFETCH(bool, readsPeerBytes);
        QFETCH(bool, countsPending);
        QFETCH(QString, closeSignal);

        ConnectionController controller;
        QCOMPARE(controller.isOpen(mode), false);
        QCOMPARE(controller.readAvailable(mode), QByteArray());
        QCOMPARE(controller.pendingWriteBytes(mode), qint64(0));

        PtyFixture pty;
        QTcpServer tcpPeerServer;
        std::unique_ptr<QTcpSocket> tcpPeer;
        QUdpSocket udpPeer;
        std::function<void(const QByteArray &)> peerSends = [](const QByteArray &) {};
        std::function<bool(const QByteArray &)> controllerSends = [](const QByteArray &) {
            return false;
        };

        if (mode == kSerial) {
            QVERIFY(pty.start());
            QVERIFY(controller.openSerial(serialSettings(pty.pair.portA()), QString(), "A", false));
            peerSends = [&](const QByteArray &b) { pty.device.write(b); };
            controllerSends = [&](const QByteArray &b) {
                return controller.sendSerial(b, serialSettings(pty.pair.portA()), pty.pair.portA());
            };
        } else if (mode == kTcpServer) {
            controller.listenTcpServer(0, QHostAddress::LocalHost);
            QSignalSpy arrived(&controller, &ConnectionController::peerArrived);
            tcpPeer = std::make_unique<QTcpSocket>();
            tcpPeer->connectToHost(QHostAddress::LocalHost,
                                   controller.tcpServerAddressString().section(':', -1).toUShort());
            QVERIFY(waitUntil([&] { return arrived.size() == 1; }));
            peerSends = [&](const QByteArray &b) { tcpPeer->write(b); };
            controllerSends = [&](const QByteArray &b) { return controller.sendTcpServer(b, 0); };
        } else if (mode == kTcpClient || mode == kRfc2217) {
            tcpPeer = connectTcpClientTo(controller, tcpPeerServer);
            QVERIFY(tcpPeer);
            peerSends = [&](const QByteArray &b) { tcpPeer->write(b); };
            controllerSends = [&](const QByteArray &b) {
                return controller.sendRemoteSerialControl(mode, b);
            };
        } else if (mode == kUdpServer || mode == kUdpClient || mode == kUdpGroup) {
            const quint16 port = testsupport::freeLoopbackUdpPort();
            controller.bindUdp(port, mode);
            QVERIFY(udpPeer.bind(QHostAddress("127.0.0.2"), 0));
            peerSends = [&, port](const QByteArray &b) {
                udpPeer.writeDatagram(b, QHostAddress::LocalHost, port);
            };
            controllerSends = [&](const QByteArray &b) {
                return controller.sendUdpToLastSender(b);
            };
        }
        QCOMPARE(controller.isOpen(mode), opens);

        // Bytes from the peer: read by readAvailable only in the single-stream modes.
        peerSends("ping");
        if (opens) {
            QVERIFY(waitUntil([&] {
                if (mode >= kUdpServer && mode <= kUdpGroup)
                    return !controller.readUdpDatagrams().isEmpty();
                if (mode == kTcpServer)
                    return !controller.serverMessageFor(controller.tcpServerPeerAt(0)).isEmpty();
                return controller.readAvailable(mode).isEmpty() == false;
            }));
        }
        peerSends("pong");
        QTest::qWait(100);
        const QByteArray read = controller.readAvailable(mode);
        QCOMPARE(read, readsPeerBytes ? QByteArray("pong") : QByteArray());

        // Bytes handed over wait in the transport until the event loop writes them; the
        // buffered transports then report what they wrote (UDP writes at once, silently).
        QSignalSpy written(&controller, &ConnectionController::bytesWritten);
        const QByteArray payload = patternBytes(2000);
        QCOMPARE(controllerSends(payload), opens);
        QCOMPARE(controller.pendingWriteBytes(mode), countsPending ? qint64(2000) : qint64(0));
        auto writtenSum = [&] {
            qint64 sum = 0;
            for (const auto &args : written)
                sum += args.at(0).toLongLong();
            return sum;
        };
        if (countsPending)
            QVERIFY(waitUntil([&] { return writtenSum() == 2000; }));
        else
            QTest::qWait(50);
        QCOMPARE(writtenSum(), countsPending ? qint64(2000) : qint64(0));
        QCOMPARE(controller.pendingWriteBytes(mode), qint64(0));

        QSignalSpy status(&controller, &ConnectionController::statusMessage);
        std::unique_ptr<QSignalSpy> closeSpy;
        if (!closeSignal.isEmpty()) {
            const QByteArray signature = "2" + closeSignal.toLatin1() +
                                         (closeSignal == "statusMessage" ? "(QString,int)" : "()");
            closeSpy = std::make_unique<QSignalSpy>(&controller, signature.constData());
        }
        QSignalSpy error(&controller, &ConnectionController::errorOccurred);
        controller.closeAll(mode, "A");
        if (closeSpy)
            QCOMPARE(closeSpy->size(), 1);
        if (mode == kSerial)
            QCOMPARE(statusTexts(status), QStringList{"Serial Port A CLOSE SUCCESS|3000"});
        else
            QCOMPARE(status.size(), 0);
        QCOMPARE(error.size(), 0);
        QCOMPARE(controller.isOpen(mode), false);
        QCOMPARE(controller.readAvailable(mode), QByteArray());

        // Closing again has nothing left to close.
        QSignalSpy again(&controller, &ConnectionController::statusMessage);
        controller.closeAll(mode, "A");
        QCOMPARE(again.size(), 0);
    }

    // ---- serial port on a pseudo-terminal ----

    void serialCarriesBytesBothWays()
    {
        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        QSignalSpy status(&controller, &ConnectionController::statusMessage);
        QSignalSpy ready(&controller, &ConnectionController::readyRead);
        QVERIFY(controller.openSerial(serialSettings("ignored"), pty.pair.portA(), "Pty A", false));
        QCOMPARE(controller.serial->portName(), pty.pair.portA());
        const QStringList texts = statusTexts(status);
        QVERIFY(!texts.isEmpty());
        QCOMPARE(texts.first(), QString("Serial Port Pty A OPEN SUCCESS|1000"));
        // A pty refuses modem-line ioctls, so the DTR request is reported.
        QVERIFY2(texts.size() >= 2 && texts.at(1).startsWith("Failed to set DTR: "),
                 qPrintable(texts.join('\n')));

        const QByteArray toDevice("\x00\x01hello\xff", 8);
        QVERIFY(
            controller.sendSerial(toDevice, serialSettings(pty.pair.portA()), pty.pair.portA()));
        QByteArray atDevice;
        QVERIFY(waitUntil([&] {
            atDevice += pty.device.readAll();
            return atDevice.size() >= toDevice.size();
        }));
        QCOMPARE(atDevice, toDevice);

        pty.device.write("from device");
        QByteArray atController;
        QVERIFY(waitUntil([&] {
            atController += controller.readAvailable(kSerial);
            return atController.size() >= 11;
        }));
        QCOMPARE(atController, QByteArray("from device"));
        QVERIFY(ready.size() >= 1);
    }

    void serialOpenFailures_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("reported") << false;
        QTest::newRow("quiet") << true;
    }

    void serialOpenFailures()
    {
        QFETCH(bool, quiet);
        testsupport::TempFolder folder;
        const QString missing = folder.filePath("no-such-tty");
        ConnectionController controller;
        QSignalSpy status(&controller, &ConnectionController::statusMessage);
        QSignalSpy error(&controller, &ConnectionController::errorOccurred);
        QVERIFY(!controller.openSerial(serialSettings(missing), QString(), "Gone", quiet));
        QVERIFY(!controller.isOpen(kSerial));
        if (quiet) {
            QCOMPARE(status.size(), 0);
            QCOMPARE(error.size(), 0);
            return;
        }
        QCOMPARE(error.size(), 1);
        const QString text = error.at(0).at(0).toString();
        QVERIFY2(text.startsWith("Serial Port Gone OPEN FAILED! ERROR: ") && text.size() > 37,
                 qPrintable(text));
        QCOMPARE(statusTexts(status), QStringList{text + "|5000"});
    }

    void openOnAnOpenPortOnlyRenames()
    {
        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        QVERIFY(
            controller.openSerial(serialSettings(pty.pair.portA(), 19200), QString(), "A", false));
        const QString before = sttyOf(pty.pair.portA());
        QVERIFY2(before.contains("speed 19200 baud"), qPrintable(before));

        QSignalSpy status(&controller, &ConnectionController::statusMessage);
        QVERIFY(
            controller.openSerial(serialSettings("COM9", 115200, 7, kEven), QString(), "B", false));
        QCOMPARE(controller.serial->portName(), QString("COM9"));
        QCOMPARE(status.size(), 0);
        QCOMPARE(sttyOf(pty.pair.portA()), before);
    }

    void applySerialParamsReachesTheLine_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("flow");
        QTest::addColumn<QStringList>("sttyWords");

        // A pseudo-terminal keeps 8 data bits and no parity whatever is asked (the
        // kernel forces them), so those are covered by ptyRefusesCharacterFormat.
        QTest::newRow("115200 8N1") << 115200 << 8 << kNoParity << kOneStop << kNoFlow
                                    << QStringList{"cs8", "-parenb", "-cstopb", "-crtscts"};
        QTest::newRow("57600 8N2 RTS/CTS") << 57600 << 8 << kNoParity << kTwoStop << kRtsCts
                                           << QStringList{"cs8", "cstopb", "crtscts"};
        QTest::newRow("1200 8N1 XON/XOFF") << 1200 << 8 << kNoParity << kOneStop << 2
                                           << QStringList{"-cstopb", "-crtscts", "ixon", "ixoff"};
    }

    void applySerialParamsReachesTheLine()
    {
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, flow);
        QFETCH(QStringList, sttyWords);

        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        QString error = "untouched";
        QVERIFY(!controller.applySerialParams(serialSettings(pty.pair.portA()), &error));
        QCOMPARE(error, QString("the port is not open"));

        QVERIFY(controller.openSerial(serialSettings(pty.pair.portA()), QString(), "A", true));
        QVERIFY(controller.applySerialParams(
            serialSettings(pty.pair.portA(), baud, dataBits, parity, stopBits, flow), &error));
        const QString stty = sttyOf(pty.pair.portA());
        QVERIFY2(stty.contains(QString("speed %1 baud").arg(baud)), qPrintable(stty));
        for (const QString &word : sttyWords)
            QVERIFY2(sttyFlag(stty, word), qPrintable(word + " in " + stty));
    }

    // The pty driver refuses 7 data bits and even parity: the refusal is named and the
    // speed changed before it is undone on the line.
    void ptyRefusesCharacterFormat_data()
    {
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<QString>("name");
        QTest::newRow("7 data bits") << 7 << kNoParity << "7 data bits";
        QTest::newRow("even parity") << 8 << kEven << "parity";
    }

    void ptyRefusesCharacterFormat()
    {
        QFETCH(int, dataBits);
        QFETCH(int, parity);
        QFETCH(QString, name);
        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        QVERIFY(
            controller.openSerial(serialSettings(pty.pair.portA(), 19200), QString(), "A", true));
        QString error;
        QVERIFY(!controller.applySerialParams(
            serialSettings(pty.pair.portA(), 115200, dataBits, parity, kTwoStop), &error));
        const QString head = name + " was refused by the driver: ";
        QVERIFY2(error.startsWith(head) && error.size() > head.size(), qPrintable(error));
        const QString stty = sttyOf(pty.pair.portA());
        QVERIFY2(stty.contains("speed 19200 baud"), qPrintable(stty));
        QVERIFY2(sttyFlag(stty, "-cstopb"), qPrintable(stty));
        QCOMPARE(controller.serial->baudRate(), 19200);
    }

    // A refused item is named, and all five parameters go back to what they were.
    void applySerialParamsRefusal_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("name");
        QTest::newRow("baud") << "baud"
                              << "baud rate 57600";
        QTest::newRow("data bits") << "data"
                                   << "5 data bits";
        QTest::newRow("parity") << "parity"
                                << "parity";
        QTest::newRow("stop bits") << "stop"
                                   << "stop bits";
        QTest::newRow("flow control") << "flow"
                                      << "flow control";
    }

    void applySerialParamsRefusal()
    {
        QFETCH(QString, refused);
        QFETCH(QString, name);

        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        RecordingSeam *recorder = installRecorder(controller);
        QVERIFY(
            controller.openSerial(serialSettings(pty.pair.portA(), 9600), QString(), "A", true));
        const QString before = lineSummary(pty.pair.portA());

        recorder->calls.clear();
        recorder->refuse = {refused};
        QString error;
        // Values the pty driver itself accepts, so only the test driver refuses.
        QVERIFY(!controller.applySerialParams(
            serialSettings(pty.pair.portA(), 57600, 5, kOdd, kTwoStop, kRtsCts), &error));
        QCOMPARE(error, name + " was refused by the driver: refused by the test driver");
        // The walk stopped at the refused item; what came before it was undone.
        const QStringList order{"baud", "data", "parity", "stop", "flow"};
        const int stoppedAt = order.indexOf(refused);
        QCOMPARE(recorder->calls.at(stoppedAt).section(':', 0, 0), refused);
        QCOMPARE(recorder->calls.mid(stoppedAt + 1, 5),
                 (QStringList{"baud:9600", "data:8", "parity:0", "stop:1", "flow:0"}));
        QCOMPARE(lineSummary(pty.pair.portA()), before);
    }

    void applySerialParamsChangesOnlyWhatDiffers()
    {
        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        RecordingSeam *recorder = installRecorder(controller);
        QVERIFY(controller.openSerial(serialSettings(pty.pair.portA()), QString(), "A", true));
        recorder->calls.clear();
        QVERIFY(controller.applySerialParams(
            serialSettings(pty.pair.portA(), 9600, 8, kOdd, kOneStop, kNoFlow)));
        QCOMPARE(recorder->calls, QStringList{"parity:3"});
    }

    void openSequence_data()
    {
        QTest::addColumn<int>("flow");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QStringList>("calls");
        const QStringList params{"baud:9600", "data:8", "parity:0", "stop:1"};
        QTest::newRow("no flow") << kNoFlow << false
                                 << params + QStringList{"flow:0", "break:0", "dtr:1", "rts:1"};
        QTest::newRow("quiet") << kNoFlow << true
                               << params + QStringList{"flow:0", "break:0", "dtr:1", "rts:1"};
        QTest::newRow("RTS/CTS leaves RTS alone")
            << kRtsCts << false << params + QStringList{"flow:1", "break:0", "dtr:1"};
    }

    // Open sets the five parameters, switches Break off, then drives DTR and RTS; the
    // success text comes also when the open is quiet.
    void openSequence()
    {
        QFETCH(int, flow);
        QFETCH(bool, quiet);
        QFETCH(QStringList, calls);
        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        RecordingSeam *recorder = installRecorder(controller);
        recorder->refuse = {"break"}; // refused quietly
        QSignalSpy status(&controller, &ConnectionController::statusMessage);
        QVERIFY(controller.openSerial(
            serialSettings(pty.pair.portA(), 9600, 8, kNoParity, kOneStop, flow), QString(), "A",
            quiet));
        QCOMPARE(recorder->calls, calls);
        QCOMPARE(statusTexts(status), QStringList{"Serial Port A OPEN SUCCESS|1000"});
    }

    // A parameter the driver refuses fails the open with the refusal text.
    void openFailsOnARefusedParameter()
    {
        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        installRecorder(controller)->refuse = {"parity"};
        QSignalSpy status(&controller, &ConnectionController::statusMessage);
        QSignalSpy error(&controller, &ConnectionController::errorOccurred);
        QVERIFY(!controller.openSerial(serialSettings(pty.pair.portA(), 9600, 8, kEven), QString(),
                                       "A", false));
        QVERIFY(!controller.isOpen(kSerial));
        const QString text = "Serial Port A OPEN FAILED! ERROR: parity was refused by the "
                             "driver: refused by the test driver";
        QCOMPARE(error.size(), 1);
        QCOMPARE(error.at(0).at(0).toString(), text);
        QCOMPARE(statusTexts(status), QStringList{text + "|5000"});
    }

    void lineRequests()
    {
        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        RecordingSeam *recorder = installRecorder(controller);
        QSignalSpy status(&controller, &ConnectionController::statusMessage);

        // Closed port: the request is remembered and applied at the next open.
        QVERIFY(controller.setSerialLine(Line::Dtr, false));
        QVERIFY(!controller.serialLineRequested(Line::Dtr));
        QVERIFY(controller.serialLineRequested(Line::Rts));
        QVERIFY(controller.setSerialLine(Line::Break, false));
        QVERIFY(!controller.setSerialLine(Line::Break, true));
        QCOMPARE(statusTexts(status),
                 QStringList{"Open the serial port before sending Break|3000"});
        QVERIFY(!controller.serialLineRequested(Line::Break));
        QVERIFY(!controller.serialLineRequested(static_cast<Line>(7)));
        QVERIFY(recorder->calls.isEmpty());

        QVERIFY(controller.openSerial(serialSettings(pty.pair.portA()), QString(), "A", true));
        QVERIFY(recorder->calls.contains("dtr:0"));
        QVERIFY(recorder->calls.contains("rts:1"));

        // Break is requested only when accepted.
        QVERIFY(controller.setSerialLine(Line::Break, true));
        QVERIFY(controller.serialLineRequested(Line::Break));
        recorder->refuse = {"break", "dtr", "rts"};
        status.clear();
        QVERIFY(!controller.setSerialLine(Line::Break, true));
        QVERIFY(!controller.serialLineRequested(Line::Break));
        QVERIFY(!controller.setSerialLine(Line::Dtr, true));
        QVERIFY(controller.serialLineRequested(Line::Dtr)); // remembered though refused
        QVERIFY(!controller.setSerialLine(Line::Rts, false));
        QCOMPARE(statusTexts(status),
                 (QStringList{"Failed to set Break: refused by the test driver|3000",
                              "Failed to set DTR: refused by the test driver|3000",
                              "Failed to set RTS: refused by the test driver|3000"}));
        // Without reports a refusal stays silent.
        status.clear();
        QVERIFY(!controller.applySerialLine(Line::Dtr, true, false));
        QVERIFY(!controller.applySerialLine(static_cast<Line>(5), true, true));
        QCOMPARE(status.size(), 0);
    }

    // Under RTS/CTS the RTS request is remembered, not applied; leaving RTS/CTS hands
    // the line back at the remembered level.
    void rtsUnderHardwareFlowControl()
    {
        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        RecordingSeam *recorder = installRecorder(controller);
        QVERIFY(controller.openSerial(
            serialSettings(pty.pair.portA(), 9600, 8, kNoParity, kOneStop, kRtsCts), QString(), "A",
            true));
        QSignalSpy status(&controller, &ConnectionController::statusMessage);
        recorder->calls.clear();
        QVERIFY(!controller.setSerialLine(Line::Rts, false));
        QCOMPARE(statusTexts(status),
                 QStringList{"RTS is managed automatically by RTS/CTS flow control|3000"});
        QVERIFY(!controller.serialLineRequested(Line::Rts));
        QVERIFY(recorder->calls.isEmpty());

        QVERIFY(controller.applySerialParams(serialSettings(pty.pair.portA())));
        QCOMPARE(recorder->calls, (QStringList{"flow:0", "rts:0"}));
    }

    void closeDropsLinesButKeepsRequests_data()
    {
        QTest::addColumn<int>("flow");
        QTest::addColumn<QStringList>("closeCalls");
        QTest::newRow("no flow") << kNoFlow << QStringList{"break:0", "dtr:0", "rts:0"};
        QTest::newRow("RTS/CTS") << kRtsCts << QStringList{"break:0", "dtr:0"};
    }

    void closeDropsLinesButKeepsRequests()
    {
        QFETCH(int, flow);
        QFETCH(QStringList, closeCalls);
        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        RecordingSeam *recorder = installRecorder(controller);
        const Settings settings =
            serialSettings(pty.pair.portA(), 9600, 8, kNoParity, kOneStop, flow);
        QVERIFY(controller.openSerial(settings, QString(), "A", true));
        QVERIFY(controller.setSerialLine(Line::Break, true));
        recorder->calls.clear();
        controller.closeAll(kSerial, "A");
        QCOMPARE(recorder->calls, closeCalls);
        QVERIFY(controller.serialLineRequested(Line::Dtr));
        QVERIFY(controller.serialLineRequested(Line::Rts));
        QVERIFY(!controller.serialLineRequested(Line::Break));

        recorder->calls.clear();
        QVERIFY(controller.openSerial(settings, QString(), "A", true));
        QVERIFY(recorder->calls.contains("dtr:1"));
        QCOMPARE(recorder->calls.contains("rts:1"), flow == kNoFlow);
    }

    // The lamps poll the input lines five times a second. A driver that refuses to report
    // them (a pseudo-terminal) is asked once per opening, and the refusal is neither a loss
    // nor an error; a driver that reports them is read each time and its changes show.
    void inputLinesOfARefusingDriver_data()
    {
        QTest::addColumn<bool>("refusing");
        QTest::newRow("pseudo-terminal: no modem lines") << true;
        QTest::newRow("driver with modem lines") << false;
    }

    void inputLinesOfARefusingDriver()
    {
        QFETCH(bool, refusing);
        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        auto owned = std::make_unique<InputLineSeam>(controller.serial, refusing);
        InputLineSeam *seam = owned.get();
        controller.setSerialSeam(std::move(owned));
        QSignalSpy lost(&controller, &ConnectionController::serialPortLost);
        QSignalSpy error(&controller, &ConnectionController::errorOccurred);
        const Settings settings = serialSettings(pty.pair.portA());

        QCOMPARE(controller.serialPinoutSignals(), QSerialPort::NoSignal); // closed: not asked
        QCOMPARE(seam->reads, 0);
        QVERIFY(controller.openSerial(settings, QString(), "A", true));
        const QSerialPort::PinoutSignals lines[] = {QSerialPort::ClearToSendSignal,
                                                    QSerialPort::DataCarrierDetectSignal |
                                                        QSerialPort::RingIndicatorSignal,
                                                    QSerialPort::NoSignal};
        for (const QSerialPort::PinoutSignals in : lines) {
            seam->inputs = in;
            QCOMPARE(controller.serialPinoutSignals(), refusing ? QSerialPort::NoSignal : in);
        }
        QCOMPARE(seam->reads, refusing ? 1 : 3);

        // A new opening asks again.
        controller.closeAll(kSerial, "A");
        QVERIFY(controller.openSerial(settings, QString(), "A", true));
        seam->inputs = QSerialPort::DataSetReadySignal;
        QCOMPARE(controller.serialPinoutSignals(),
                 refusing ? QSerialPort::NoSignal : QSerialPort::DataSetReadySignal);
        QCOMPARE(controller.serialPinoutSignals(),
                 refusing ? QSerialPort::NoSignal : QSerialPort::DataSetReadySignal);
        QCOMPARE(seam->reads, refusing ? 2 : 5);
        QVERIFY(controller.isOpen(kSerial));
        QCOMPARE(lost.size(), 0);
        QCOMPARE(error.size(), 0);
    }

    // Killing socat is the unplug: the port closes and is reported lost once, whatever
    // the auto-reconnect option says.
    void vanishedDeviceIsReportedOnce_data()
    {
        QTest::addColumn<bool>("autoReconnect");
        QTest::newRow("auto-reconnect off") << false;
        QTest::newRow("auto-reconnect on") << true;
    }

    void vanishedDeviceIsReportedOnce()
    {
        QFETCH(bool, autoReconnect);
        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        controller.autoReconnect = autoReconnect;
        QVERIFY(controller.openSerial(serialSettings(pty.pair.portA()), QString(), "A", true));
        QSignalSpy status(&controller, &ConnectionController::statusMessage);
        QSignalSpy lost(&controller, &ConnectionController::serialPortLost);
        QSignalSpy error(&controller, &ConnectionController::errorOccurred);
        QSignalSpy ready(&controller, &ConnectionController::readyRead);

        pty.device.close();
        pty.pair.stop();
        QVERIFY(waitUntil([&] { return lost.size() == 1; }));
        QVERIFY(!controller.isOpen(kSerial));
        QTest::qWait(300);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(statusTexts(status),
                 QStringList{QString("Serial Port %1 DISCONNECTED|5000").arg(pty.pair.portA())});
        QCOMPARE(error.size(), 0);
        QVERIFY(ready.size() <= 1);
    }

    // Qt tries a refused write again whenever the port is writable. A driver that refuses
    // now and then delays the bytes; one that refuses every write for a second with not a
    // byte written would hold them for good, so the port is closed as lost, once, with
    // the driver's reason.
    void refusedWrites_data()
    {
        QTest::addColumn<int>("every");
        QTest::addColumn<bool>("lost");
        QTest::newRow("every write refused") << 1 << true;
        QTest::newRow("every other write refused") << 2 << false;
        QTest::newRow("every fifth write refused") << 5 << false;
    }

    void refusedWrites()
    {
        QFETCH(int, every);
        QFETCH(bool, lost);
        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        const QString port = pty.pair.portA();
        QVERIFY(controller.openSerial(serialSettings(port), QString(), "A", true));
        QSignalSpy status(&controller, &ConnectionController::statusMessage);
        QSignalSpy lostSpy(&controller, &ConnectionController::serialPortLost);
        QSignalSpy error(&controller, &ConnectionController::errorOccurred);
        qint64 written = 0;
        connect(&controller, &ConnectionController::txWritten, this,
                [&](qint64 bytes) { written += bytes; });
        const QByteArray bytes = patternBytes(65536);
        QByteArray atDevice;
        {
            RefusedWrites refused(controller.serial->handle(), EINVAL, every);
            // Sent in pieces, so that the port writes many times.
            for (int at = 0; at < bytes.size(); at += 4096)
                QVERIFY(controller.sendSerial(bytes.mid(at, 4096), serialSettings(port), port));
            QVERIFY(waitUntil(
                [&] {
                    atDevice += pty.device.readAll();
                    return lostSpy.size() == 1 || atDevice.size() >= bytes.size();
                },
                10000));
            QTest::qWait(100);
        }
        QCOMPARE(lostSpy.size(), lost ? 1 : 0);
        QCOMPARE(controller.isOpen(kSerial), !lost);
        if (lost) {
            const QString reason = QStringLiteral("Invalid argument");
            QCOMPARE(error.size(), 1);
            QCOMPARE(error.at(0).at(0).toString(),
                     QString("Serial Port %1 WRITE FAILED! ERROR: %2").arg(port, reason));
            QCOMPARE(statusTexts(status),
                     QStringList{QString("Serial Port %1 DISCONNECTED: %2|5000").arg(port, reason)});
            QCOMPARE(atDevice, QByteArray());
            QCOMPARE(written, 0);
        } else {
            QCOMPARE(error.size(), 0);
            QVERIFY(status.isEmpty());
            QVERIFY(atDevice == bytes);
            QTRY_COMPARE(written, bytes.size());
        }
    }

    // Back-pressure on a serial port with flow control: nothing is read while paused,
    // the driver buffer stays small, and every byte arrives after the resume.
    void serialThrottleHoldsTheFlood()
    {
        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        QVERIFY(controller.openSerial(
            serialSettings(pty.pair.portA(), 115200, 8, kNoParity, kOneStop, kRtsCts), QString(),
            "A", true));
        controller.setReadThrottled(kSerial, true);

        const QByteArray flood = patternBytes(1 << 20);
        pty.device.write(flood);
        QTest::qWait(300);
        QCOMPARE(controller.readAvailable(kSerial), QByteArray());
        QVERIFY(controller.serial->bytesAvailable() > 0);
        QVERIFY(controller.serial->bytesAvailable() <= kThrottledReadBufferSize);
        QVERIFY2(pty.device.bytesToWrite() > 0, "the device is held back");

        QByteArray got;
        QSignalSpy ready(&controller, &ConnectionController::readyRead);
        controller.setReadThrottled(kSerial, false);
        QCOMPARE(ready.size(), 1);
        connect(&controller, &ConnectionController::readyRead, this,
                [&] { got += controller.readAvailable(kSerial); });
        got += controller.readAvailable(kSerial);
        QVERIFY(waitUntil([&] { return got.size() >= flood.size(); }, 20000));
        QVERIFY(got == flood);
    }

    // A device that sends and vanishes while reading is paused: what the port already
    // holds reaches the reader before the loss is reported.
    void serialLastBytesWhileThrottled()
    {
        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        QVERIFY(controller.openSerial(
            serialSettings(pty.pair.portA(), 115200, 8, kNoParity, kOneStop, kRtsCts), QString(),
            "A", true));
        controller.setReadThrottled(kSerial, true);
        QStringList events;
        QByteArray got;
        connect(&controller, &ConnectionController::readyRead, this, [&] {
            const QByteArray bytes = controller.readAvailable(kSerial);
            if (!bytes.isEmpty())
                events << QStringLiteral("read");
            got += bytes;
        });
        connect(&controller, &ConnectionController::serialPortLost, this,
                [&] { events << QStringLiteral("lost"); });
        pty.device.write("last words");
        QVERIFY(waitUntil([&] { return controller.serial->bytesAvailable() == 10; }));
        QCOMPARE(got, QByteArray());
        pty.device.close();
        pty.pair.stop();
        QVERIFY(waitUntil([&] { return events.contains(QStringLiteral("lost")); }));
        QCOMPARE(got, QByteArray("last words"));
        QCOMPARE(events, (QStringList{QStringLiteral("read"), QStringLiteral("lost")}));
    }

    void serialWithoutFlowControlIsNotThrottled()
    {
        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        QVERIFY(controller.openSerial(serialSettings(pty.pair.portA()), QString(), "A", true));
        controller.setReadThrottled(kSerial, true);
        pty.device.write("abc");
        QByteArray got;
        QVERIFY(waitUntil([&] {
            got += controller.readAvailable(kSerial);
            return got.size() == 3;
        }));
        pty.device.write("def");
        QVERIFY(waitUntil([&] { return controller.serial->bytesAvailable() == 3; }));
        QSignalSpy ready(&controller, &ConnectionController::readyRead);
        controller.setReadThrottled(kSerial, false);
        QCOMPARE(ready.size(), 0);
        QCOMPARE(controller.readAvailable(kSerial), QByteArray("def"));
    }

    void sendSerialOpensQuietly()
    {
        PtyFixture pty;
        QVERIFY(pty.start());
        ConnectionController controller;
        QSignalSpy error(&controller, &ConnectionController::errorOccurred);
        testsupport::TempFolder folder;
        QVERIFY(!controller.sendSerial("x", serialSettings("unused"), folder.filePath("none")));
        QCOMPARE(error.size(), 0);

        QVERIFY(controller.sendSerial("first", serialSettings("unused"), pty.pair.portA()));
        QVERIFY(controller.isOpen(kSerial));
        QByteArray atDevice;
        QVERIFY(waitUntil([&] {
            atDevice += pty.device.readAll();
            return atDevice == "first";
        }));
        // On an open port the name only takes effect at the next open.
        QVERIFY(controller.sendSerial("second", serialSettings("unused"), "COM7"));
        QCOMPARE(controller.serial->portName(), QString("COM7"));
        QVERIFY(waitUntil([&] {
            atDevice += pty.device.readAll();
            return atDevice == "firstsecond";
        }));
    }

    // ---- TCP client ----

    void tcpClientQueuesUntilConnected()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        ConnectionController controller;
        QSignalSpy arrived(&controller, &ConnectionController::peerArrived);
        QVERIFY(!controller.sendTcpClient("no socket"));
        controller.connectTcpClient("127.0.0.1", server.serverPort());
        QTcpSocket *socket = controller.tcpClient;
        QVERIFY(socket);
        QVERIFY(!controller.sendTcpClient(QByteArray()));
        QVERIFY(controller.sendTcpClient("one "));
        QVERIFY(controller.sendTcpClient("two "));
        QCOMPARE(controller.pendingWriteBytes(kTcpClient), qint64(8));
        // A second connect changes nothing, even towards another peer.
        controller.connectTcpClient("127.0.0.9", 1);
        QCOMPARE(controller.tcpClient, socket);

        // What the pane sends on arrival goes after the queue.
        connect(&controller, &ConnectionController::peerArrived, this,
                [&] { controller.sendTcpClient("three"); });
        QVERIFY(waitUntil([&] { return arrived.size() == 1; }));
        QCOMPARE(arrived.at(0).at(0).toString(), QString(""));
        QVERIFY(waitUntil([&] { return server.hasPendingConnections(); }));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QByteArray got;
        QVERIFY(waitUntil([&] {
            got += peer->readAll();
            return got.size() >= 13;
        }));
        QCOMPARE(got, QByteArray("one two three"));
        QCOMPARE(controller.pendingWriteBytes(kTcpClient), qint64(0));
    }

    void tcpClientFailures_data()
    {
        QTest::addColumn<bool>("established");
        QTest::addColumn<int>("socketError");
        QTest::newRow("refused before connecting")
            << false << int(QAbstractSocket::ConnectionRefusedError);
        QTest::newRow("peer closes the connection")
            << true << int(QAbstractSocket::RemoteHostClosedError);
    }

    // Every socket error is "TCP connect FAILED: %1" and drops queue and socket; a
    // disconnect that follows still reaches the pane.
    void tcpClientFailures()
    {
        QFETCH(bool, established);
        QFETCH(int, socketError);
        QTcpServer server;
        quint16 port = testsupport::freeLoopbackTcpPort();
        if (established) {
            QVERIFY(server.listen(QHostAddress::LocalHost));
            port = server.serverPort();
        }
        ConnectionController controller;
        QSignalSpy status(&controller, &ConnectionController::statusMessage);
        QSignalSpy error(&controller, &ConnectionController::errorOccurred);
        QSignalSpy disconnected(&controller, &ConnectionController::tcpClientDisconnected);
        controller.connectTcpClient("127.0.0.1", port);
        QVERIFY(controller.sendTcpClient("queued"));
        std::unique_ptr<QTcpSocket> peer;
        if (established) {
            QVERIFY(waitUntil([&] { return server.hasPendingConnections(); }));
            peer.reset(server.nextPendingConnection());
            QVERIFY(waitUntil([&] { return controller.isOpen(kTcpClient); }));
            peer->close();
        }
        QVERIFY(waitUntil([&] { return error.size() == 1; }));
        const QString expected = established
                                     ? "TCP connect FAILED: The remote host closed the connection"
                                     : "TCP connect FAILED: Connection refused";
        QCOMPARE(error.at(0).at(0).toString(), expected);
        QCOMPARE(statusTexts(status), QStringList{expected + "|5000"});
        QVERIFY(!controller.tcpClient);
        // The dropped socket's error stays readable, until the next connection attempt.
        QCOMPARE(int(controller.lastTcpClientError()), socketError);
        QCOMPARE(controller.pendingWriteBytes(kTcpClient), qint64(0));
        QVERIFY(!controller.sendTcpClient("after"));
        QTest::qWait(100);
        QCOMPARE(disconnected.size(), established ? 1 : 0);
        QCOMPARE(error.size(), 1);
        controller.connectTcpClient("127.0.0.1", port);
        QCOMPARE(int(controller.lastTcpClientError()), int(QAbstractSocket::UnknownSocketError));
    }

    // A reconnect made right in the error handler keeps its new socket when the old
    // one's disconnect arrives afterwards.
    void reconnectInTheErrorHandlerKeepsTheNewSocket()
    {
        QTcpServer server;
        ConnectionController controller;
        auto first = connectTcpClientTo(controller, server);
        QVERIFY(first);

        connect(&controller, &ConnectionController::errorOccurred, this,
                [&] { controller.connectTcpClient("127.0.0.1", server.serverPort()); });
        first->close();
        QVERIFY(waitUntil([&] { return server.hasPendingConnections(); }));
        std::unique_ptr<QTcpSocket> second(server.nextPendingConnection());
        QVERIFY(waitUntil([&] { return controller.isOpen(kTcpClient); }));
        QVERIFY(controller.sendTcpClient("still here"));
        QVERIFY(waitUntil([&] { return second->bytesAvailable() == 10; }));
    }

    void tcpClientCloseAndRemoteControl()
    {
        QTcpServer server;
        ConnectionController controller;
        auto peer = connectTcpClientTo(controller, server);
        QVERIFY(peer);
        QVERIFY(controller.isOpen(kRfc2217));

        QVERIFY(controller.sendRemoteSerialControl(kRfc2217, "\xff\xfa\x2c"));
        QVERIFY(!controller.sendRemoteSerialControl(kRfc2217, QByteArray()));
        QVERIFY(!controller.sendRemoteSerialControl(kRelay, "\xff\xfa\x2c"));
        QVERIFY(waitUntil([&] { return peer->bytesAvailable() == 3; }));

        QSignalSpy disconnected(&controller, &ConnectionController::tcpClientDisconnected);
        QSignalSpy error(&controller, &ConnectionController::errorOccurred);
        controller.closeAll(kRfc2217, "A");
        QCOMPARE(disconnected.size(), 1);
        QVERIFY(!controller.tcpClient);
        QVERIFY(waitUntil([&] { return peer->state() == QAbstractSocket::UnconnectedState; }));
        QTest::qWait(50);
        QCOMPARE(disconnected.size(), 1);
        QCOMPARE(error.size(), 0);
    }

    // Tuned for a bridge, a write reaches the kernel at once instead of waiting in the
    // socket for the event loop (a bridge holds back while bytes are pending).
    void bridgedTcpClientWritesGoOutAtOnce()
    {
        QTcpServer server;
        ConnectionController controller;
        auto peer = connectTcpClientTo(controller, server);
        QVERIFY(peer);
        QVERIFY(controller.sendTcpClient(QByteArray(4096, 'u')));
        QCOMPARE(controller.pendingWriteBytes(kTcpClient), 4096);
        controller.setBridgeSocketTuning(true);
        QVERIFY(controller.sendTcpClient(QByteArray(4096, 't')));
        QCOMPARE(controller.pendingWriteBytes(kTcpClient), 0);
        QVERIFY(waitUntil([&] { return peer->bytesAvailable() >= 8192; }));
        QCOMPARE(peer->readAll(), QByteArray(4096, 'u') + QByteArray(4096, 't'));
    }

    void tcpClientThrottleAndTuning()
    {
        QTcpServer server;
        ConnectionController controller;
        controller.setBridgeSocketTuning(true);
        auto peer = connectTcpClientTo(controller, server);
        QVERIFY(peer);
        QCOMPARE(controller.tcpClient->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
        QCOMPARE(controller.tcpClient->socketOption(QAbstractSocket::KeepAliveOption).toInt(), 1);

        controller.setReadThrottled(kTcpClient, true);
        const QByteArray flood = patternBytes(8 << 20);
        peer->write(flood);
        QTest::qWait(300);
        QCOMPARE(controller.readAvailable(kTcpClient), QByteArray());
        QVERIFY(controller.tcpClient->bytesAvailable() <= kThrottledReadBufferSize);
        QVERIFY2(peer->bytesToWrite() > 0, "the peer is held back");

        QSignalSpy ready(&controller, &ConnectionController::readyRead);
        controller.setReadThrottled(kTcpClient, false);
        QCOMPARE(ready.size(), 1);
        QByteArray got = controller.readAvailable(kTcpClient);
        connect(&controller, &ConnectionController::readyRead, this,
                [&] { got += controller.readAvailable(kTcpClient); });
        QVERIFY(waitUntil([&] { return got.size() >= flood.size(); }, 20000));
        QVERIFY(got == flood);
    }

    // A flooding peer is read in slices, so no single read holds the event loop long; all
    // of it arrives, also when the peer closes right after its last byte.
    void tcpClientReadsInSlices()
    {
        QTcpServer server;
        ConnectionController controller;
        auto peer = connectTcpClientTo(controller, server);
        QVERIFY(peer);
        QByteArray got;
        qsizetype largest = 0;
        bool disconnected = false;
        connect(&controller, &ConnectionController::readyRead, this, [&] {
            const QByteArray bytes = controller.readAvailable(kTcpClient);
            largest = std::max(largest, bytes.size());
            got += bytes;
        });
        connect(&controller, &ConnectionController::tcpClientDisconnected, this,
                [&] { disconnected = true; });
        const QByteArray flood = patternBytes(8 << 20);
        peer->write(flood);
        peer->disconnectFromHost();
        QVERIFY(waitUntil([&] { return disconnected; }, 20000));
        QVERIFY(got == flood);
        QVERIFY(largest > 0);
        QVERIFY2(largest <= kReadSliceBytes, qPrintable(QString::number(largest)));
    }

    // A peer that sends and closes while reading is paused: the bytes its socket still
    // holds reach the reader before the loss is reported, since no later read could.
    void tcpClientLastBytesWhileThrottled()
    {
        QTcpServer server;
        ConnectionController controller;
        auto peer = connectTcpClientTo(controller, server);
        QVERIFY(peer);
        controller.setReadThrottled(kTcpClient, true);

        QStringList events;
        QByteArray got;
        connect(&controller, &ConnectionController::readyRead, this, [&] {
            const QByteArray bytes = controller.readAvailable(kTcpClient);
            if (!bytes.isEmpty())
                events << QStringLiteral("read");
            got += bytes;
        });
        connect(&controller, &ConnectionController::errorOccurred, this,
                [&] { events << QStringLiteral("error"); });
        connect(&controller, &ConnectionController::tcpClientDisconnected, this,
                [&] { events << QStringLiteral("disconnected"); });
        peer->write("last words");
        peer->disconnectFromHost();
        QVERIFY(waitUntil([&] { return events.contains(QStringLiteral("disconnected")); }));
        QCOMPARE(got, QByteArray("last words"));
        QCOMPARE(events.first(), QStringLiteral("read"));
        QVERIFY(!controller.tcpClient);
        // Still paused for whatever connection comes next.
        QCOMPARE(controller.readAvailable(kTcpClient), QByteArray());
    }

    // ---- UDP ----

    void udpPeerTable_data()
    {
        QTest::addColumn<QString>("senders"); // one letter per datagram: A, B or C
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QChar>("lastSender");
        QTest::addColumn<int>("changes");
        QTest::newRow("same sender twice") << "AA"
                                           << "A" << QChar('A') << 1;
        QTest::newRow("A B A") << "ABA"
                               << "AB" << QChar('A') << 2;
        QTest::newRow("B A C A") << "BACA"
                                 << "BAC" << QChar('A') << 3;
        QTest::newRow("C B A") << "CBA"
                               << "CBA" << QChar('A') << 3;
        QTest::newRow("A B B") << "ABB"
                               << "AB" << QChar('B') << 2;
    }

    void udpPeerTable()
    {
        QFETCH(QString, senders);
        QFETCH(QString, rows);
        QFETCH(QChar, lastSender);
        QFETCH(int, changes);

        const quint16 port = testsupport::freeLoopbackUdpPort();
        ConnectionController controller;
        controller.bindUdp(port, kUdpServer);
        QVERIFY(controller.isOpen(kUdpServer));
        QMap<QChar, std::shared_ptr<QUdpSocket>> peers;
        const QMap<QChar, QString> sourceOf{
            {'A', "127.0.0.2"}, {'B', "127.0.0.5"}, {'C', "127.0.0.9"}};
        for (auto it = sourceOf.begin(); it != sourceOf.end(); ++it) {
            auto socket = std::make_shared<QUdpSocket>();
            QVERIFY(socket->bind(QHostAddress(it.value()), 0));
            peers.insert(it.key(), socket);
        }
        auto keyOf = [&](QChar c) {
            return QString("%1:%2").arg(sourceOf.value(c)).arg(peers.value(c)->localPort());
        };

        QSignalSpy changed(&controller, &ConnectionController::udpPeersChanged);
        QStringList datagramPeers;
        for (const QChar c : senders) {
            peers.value(c)->writeDatagram(QByteArray(1, c.toLatin1()), QHostAddress::LocalHost,
                                          port);
            // One at a time, so the arrival order is the sending order.
            QList<ConnectionController::UdpDatagram> got;
            QVERIFY(waitUntil([&] {
                got = controller.readUdpDatagrams();
                return !got.isEmpty();
            }));
            QCOMPARE(got.size(), 1);
            QCOMPARE(got.at(0).data, QByteArray(1, c.toLatin1()));
            datagramPeers << got.at(0).peer;
        }
        QCOMPARE(changed.size(), changes);
        QCOMPARE(controller.udpPeers.size(), rows.size());
        for (int row = 0; row < rows.size(); ++row) {
            QCOMPARE(controller.udpPeerKeyAt(row), keyOf(rows.at(row)));
            QCOMPARE(controller.udpPeers.at(row).port, peers.value(rows.at(row))->localPort());
        }
        QCOMPARE(datagramPeers.last(), keyOf(senders.back()));
        QCOMPARE(controller.udpLastSenderKey(), keyOf(lastSender));
        // A row out of range means row 0.
        QCOMPARE(controller.udpPeerKeyAt(7), keyOf(rows.at(0)));
        QCOMPARE(controller.udpPeerKeyAt(-1), keyOf(rows.at(0)));

        auto received = [&](QChar c) {
            QByteArray data;
            waitUntil([&] { return peers.value(c)->hasPendingDatagrams(); }, 2000);
            while (peers.value(c)->hasPendingDatagrams()) {
                QByteArray one(peers.value(c)->pendingDatagramSize(), Qt::Uninitialized);
                peers.value(c)->readDatagram(one.data(), one.size());
                data += one + ";";
            }
            return data;
        };
        QVERIFY(controller.sendUdpToLastSender("last"));
        QVERIFY(controller.sendUdpToPeer("row7", 7));
        QVERIFY(controller.sendUdpToPeerKey(keyOf(rows.back()), "bykey"));
        QVERIFY(!controller.sendUdpToPeerKey("127.0.0.3:1", "unknown"));
        QVERIFY(!controller.sendUdpToPeer(QByteArray(), 0));
        QCOMPARE(controller.broadcastUdp("all"), qint64(3));
        QVERIFY(controller.sendUdp("fixed", "127.0.0.9", peers.value('C')->localPort()));

        QMap<QChar, QByteArray> expected;
        expected[lastSender] += "last;";
        expected[rows.at(0)] += "row7;";
        expected[rows.back()] += "bykey;";
        for (const QChar c : rows)
            expected[c] += "all;";
        expected['C'] += "fixed;";
        for (const QChar c : {QChar('A'), QChar('B'), QChar('C')}) {
            QByteArray want = expected.value(c);
            QByteArray got = received(c);
            // Datagrams to one peer arrive in the order sent on loopback.
            QCOMPARE(got, want);
        }
    }

    void udpEmptyTable()
    {
        ConnectionController controller;
        QVERIFY(!controller.sendUdp("x", "127.0.0.1", 9));
        QCOMPARE(controller.readUdpDatagrams().size(), 0);
        controller.bindUdp(testsupport::freeLoopbackUdpPort(), kUdpClient);
        QSignalSpy status(&controller, &ConnectionController::statusMessage);
        QSignalSpy changed(&controller, &ConnectionController::udpPeersChanged);
        QCOMPARE(controller.udpPeerKeyAt(0), QString());
        QCOMPARE(controller.udpPeerKeyAt(3), QString());
        QCOMPARE(controller.udpLastSenderKey(), QString());
        QVERIFY(!controller.sendUdpToLastSender("x"));
        QCOMPARE(status.size(), 0);
        QCOMPARE(controller.broadcastUdp("x"), qint64(0));
        QVERIFY(!controller.sendUdpToPeer("x", 0));
        QCOMPARE(statusTexts(status), QStringList{"No UDP peer to reply to yet|3000"});
        controller.clearUdpPeers();
        QCOMPARE(changed.size(), 0);
    }

    // Binding again, even to the same port, empties the table once; closing empties it
    // and leaves the socket unable to send.
    void udpRebindAndClose()
    {
        const quint16 port = testsupport::freeLoopbackUdpPort();
        ConnectionController controller;
        controller.bindUdp(port, kUdpServer);
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress("127.0.0.5"), 0));
        auto hearFromPeer = [&] {
            peer.writeDatagram("hi", QHostAddress::LocalHost, port);
            return waitUntil([&] { return !controller.readUdpDatagrams().isEmpty(); });
        };
        QVERIFY(hearFromPeer());
        QSignalSpy changed(&controller, &ConnectionController::udpPeersChanged);
        controller.bindUdp(port, kUdpServer);
        QVERIFY(controller.isOpen(kUdpServer));
        QCOMPARE(changed.size(), 1);
        QVERIFY(controller.udpPeers.isEmpty());
        QCOMPARE(controller.udpLastSenderKey(), QString());
        controller.bindUdp(port, kUdpServer);
        QCOMPARE(changed.size(), 1);

        QVERIFY(hearFromPeer());
        controller.closeAll(kUdpServer, "A");
        QCOMPARE(changed.size(), 3);
        QVERIFY(!controller.isOpen(kUdpServer));
        // A closed socket must not bind itself again by sending.
        QVERIFY(!controller.sendUdp("x", "127.0.0.5", peer.localPort()));
        QCOMPARE(controller.broadcastUdp("x"), qint64(0));
        QVERIFY(!controller.isOpen(kUdpServer));
    }

    void udpEmptyDatagram()
    {
        const quint16 port = testsupport::freeLoopbackUdpPort();
        ConnectionController controller;
        controller.bindUdp(port, kUdpGroup);
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress("127.0.0.2"), 0));
        QSignalSpy ready(&controller, &ConnectionController::udpReadyRead);
        peer.writeDatagram(QByteArray(), QHostAddress::LocalHost, port);
        peer.writeDatagram("after", QHostAddress::LocalHost, port);
        QVERIFY(waitUntil([&] { return ready.size() >= 1; }));
        QList<ConnectionController::UdpDatagram> got;
        QVERIFY(waitUntil([&] {
            got += controller.readUdpDatagrams();
            return got.size() >= 2;
        }));
        QVERIFY(ready.size() >= 1);
        QCOMPARE(got.at(0).data, QByteArray());
        QCOMPARE(got.at(0).peer, QString("127.0.0.2:%1").arg(peer.localPort()));
        QCOMPARE(got.at(1).data, QByteArray("after"));
        QCOMPARE(controller.udpPeers.size(), 1);
    }

    // Server and client ports are exclusive; only a group port is shared.
    void udpPortSharing_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("othersMayBind");
        QTest::newRow("4 server") << kUdpServer << false;
        QTest::newRow("5 client") << kUdpClient << false;
        QTest::newRow("6 group") << kUdpGroup << true;
    }

    void udpPortSharing()
    {
        QFETCH(int, mode);
        QFETCH(bool, othersMayBind);
        const quint16 port = testsupport::freeLoopbackUdpPort();
        ConnectionController controller;
        controller.bindUdp(port, mode);
        QVERIFY(controller.isOpen(mode));
        QUdpSocket other;
        QCOMPARE(other.bind(QHostAddress::AnyIPv4, port,
                            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint),
                 othersMayBind);
        ConnectionController second;
        QSignalSpy error(&second, &ConnectionController::errorOccurred);
        second.bindUdp(port, mode);
        QCOMPARE(second.isOpen(mode), othersMayBind);
        QCOMPARE(error.size(), othersMayBind ? 0 : 1);
    }

    void udpBindFailure()
    {
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 0));
        ConnectionController controller;
        QSignalSpy status(&controller, &ConnectionController::statusMessage);
        QSignalSpy error(&controller, &ConnectionController::errorOccurred);
        controller.bindUdp(holder.localPort(), kUdpGroup);
        QVERIFY(!controller.isOpen(kUdpGroup));
        QCOMPARE(error.size(), 1);
        const QString text = error.at(0).at(0).toString();
        const QString head = QString("UDP bind to port %1 FAILED: ").arg(holder.localPort());
        QVERIFY2(text.startsWith(head) && text.size() > head.size(), qPrintable(text));
        QCOMPARE(statusTexts(status), QStringList{text + "|5000"});
    }

    // At the cap a new sender pushes out the peer heard from longest ago; rows after
    // it move up and the index, the last sender and sends by key stay right.
    void udpPeerTableCap()
    {
        const int cap = ConnectionController::kMaxUdpPeers;
        QCOMPARE(cap, 1024);
        const quint16 port = testsupport::freeLoopbackUdpPort();
        ConnectionController controller;
        controller.bindUdp(port, kUdpServer);

        auto sourceFor = [](int i) { return QString("127.0.%1.%2").arg(i / 250).arg(i % 250 + 1); };
        std::map<int, std::unique_ptr<QUdpSocket>> kept; // senders the test hears back from
        auto sendFrom = [&](int i) {
            auto socket = std::make_unique<QUdpSocket>();
            if (kept.count(i))
                socket = std::move(kept[i]);
            else if (!socket->bind(QHostAddress(sourceFor(i)), 0))
                return quint16(0);
            socket->writeDatagram("x", QHostAddress::LocalHost, port);
            const quint16 from = socket->localPort();
            kept[i] = std::move(socket);
            return from;
        };
        std::map<int, quint16> portOf;
        int read = 0;
        auto drain = [&](int expected) {
            return waitUntil([&] {
                read += controller.readUdpDatagrams().size();
                return read >= expected;
            });
        };
        for (int i = 0; i < cap; ++i) {
            portOf[i] = sendFrom(i);
            QVERIFY(portOf[i]);
            if (i > 3 && i < cap - 1)
                kept.erase(i); // keep file descriptors few
            if (i % 64 == 63)
                QVERIFY(drain(i + 1));
        }
        QVERIFY(drain(cap));
        QCOMPARE(controller.udpPeers.size(), cap);

        // Peer 0 speaks again, so peer 1 is now the one heard from longest ago.
        sendFrom(0);
        QVERIFY(drain(cap + 1));
        QSignalSpy changed(&controller, &ConnectionController::udpPeersChanged);
        portOf[cap] = sendFrom(cap);
        QVERIFY(drain(cap + 2));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(controller.udpPeers.size(), cap);

        auto keyOf = [&](int i) { return QString("%1:%2").arg(sourceFor(i)).arg(portOf[i]); };
        QCOMPARE(controller.udpPeerKeyAt(0), keyOf(0));
        QCOMPARE(controller.udpPeerKeyAt(1), keyOf(2));
        QCOMPARE(controller.udpPeerKeyAt(cap - 2), keyOf(cap - 1));
        QCOMPARE(controller.udpPeerKeyAt(cap - 1), keyOf(cap));
        QCOMPARE(controller.udpLastSenderKey(), keyOf(cap));
        QVERIFY(!controller.sendUdpToPeerKey(keyOf(1), "gone"));
        for (int i : {0, 2, 3, cap - 1, cap}) {
            QVERIFY(controller.sendUdpToPeerKey(keyOf(i), "back"));
            QVERIFY2(waitUntil([&] { return kept[i]->hasPendingDatagrams(); }),
                     qPrintable(keyOf(i)));
            kept[i]->receiveDatagram();
        }
        QVERIFY(controller.sendUdpToLastSender("last"));
        QVERIFY(waitUntil([&] { return kept[cap]->hasPendingDatagrams(); }));
    }

    // ---- TCP server glue ----

    // Tuning, throttle, fan-out and allowlist given before the listen reach the server.
    void serverGlueHandsOverItsSettings()
    {
        ConnectionController controller;
        controller.setBridgeSocketTuning(true);
        controller.setReadThrottled(kTcpServer, true);
        controller.setTcpServerFanout(FanoutMode::OneClientAtATime);
        controller.setAllowedPeers({"127.0.0.0/30"});
        QSignalSpy changed(&controller, &ConnectionController::serverConnectionsChanged);
        controller.listenTcpServer(0, QHostAddress::LocalHost);
        QCOMPARE(changed.size(), 1);
        QVERIFY(controller.isOpen(kTcpServer));
        const quint16 port = controller.tcpServerAddressString().section(':', -1).toUShort();
        QCOMPARE(controller.tcpServerAddressString(), QString("127.0.0.1:%1").arg(port));

        QSignalSpy status(&controller, &ConnectionController::statusMessage);
        QSignalSpy arrived(&controller, &ConnectionController::peerArrived);
        QSignalSpy message(&controller, &ConnectionController::serverMessage);
        QTcpSocket stranger, first, second;
        QVERIFY(stranger.bind(QHostAddress("127.0.0.5"), 0));
        QVERIFY(first.bind(QHostAddress("127.0.0.2"), 0));
        QVERIFY(second.bind(QHostAddress("127.0.0.3"), 0));
        const quint16 strangerPort = stranger.localPort();
        stranger.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(waitUntil([&] { return status.size() == 1; }));
        first.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(waitUntil([&] { return arrived.size() == 1; }));
        const quint16 secondPort = second.localPort();
        second.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(waitUntil([&] { return status.size() == 2; }));
        QCOMPARE(statusTexts(status),
                 (QStringList{QString("Refused 127.0.0.5:%1: not on the address allowlist|5000")
                                  .arg(strangerPort),
                              QString("Refused 127.0.0.3:%1: the port already has a client "
                                      "(exclusive mode)|5000")
                                  .arg(secondPort)}));
        const QString key = arrived.at(0).at(0).toString();
        QCOMPARE(key, QString("127.0.0.2:%1").arg(first.localPort()));
        QCOMPARE(controller.tcpServerPeerAt(0), key);

        first.write("held");
        QTest::qWait(200);
        QCOMPARE(message.size(), 0);
        controller.setReadThrottled(kTcpServer, false);
        QCOMPARE(message.size(), 1);
        QCOMPARE(message.at(0).at(0).toString(), key);
        QCOMPARE(controller.serverMessageFor(key), QByteArray("held"));
        QCOMPARE(controller.serverMessageFor(key), QByteArray());
    }

    void serverGlueWritesAndLosses()
    {
        ConnectionController controller;
        QVERIFY(!controller.sendTcpServer("x", 0));
        QVERIFY(!controller.sendTcpServerTo("127.0.0.1:1", "x"));
        QCOMPARE(controller.broadcastTcpServer("x"), qint64(0));
        QCOMPARE(controller.serverMessageFor("127.0.0.1:1"), QByteArray());
        QCOMPARE(controller.tcpServerAddressString(), QString());
        QCOMPARE(controller.tcpServerPeerAt(0), QString());

        controller.listenTcpServer(0, QHostAddress::LocalHost);
        QVERIFY(!controller.sendTcpServer("x", 0)); // no clients yet
        QCOMPARE(controller.tcpServerPeerAt(0), QString());
        const quint16 port = controller.tcpServerAddressString().section(':', -1).toUShort();
        QSignalSpy arrived(&controller, &ConnectionController::peerArrived);
        QSignalSpy lost(&controller, &ConnectionController::peerLost);
        QSignalSpy written(&controller, &ConnectionController::bytesWritten);
        QTcpSocket a, b;
        QVERIFY(a.bind(QHostAddress("127.0.0.2"), 0));
        QVERIFY(b.bind(QHostAddress("127.0.0.5"), 0));
        a.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(waitUntil([&] { return arrived.size() == 1; }));
        b.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(waitUntil([&] { return arrived.size() == 2; }));
        const QString keyB = arrived.at(1).at(0).toString();

        QVERIFY(controller.sendTcpServer("r-1,", -1));
        QVERIFY(controller.sendTcpServer("r9,", 9));
        QVERIFY(controller.sendTcpServer("r1,", 1));
        QVERIFY(controller.sendTcpServerTo(keyB, "key,"));
        QCOMPARE(controller.broadcastTcpServer("all"), qint64(3));
        QCOMPARE(controller.tcpServerPeerAt(5), controller.tcpServerPeerAt(0));
        QCOMPARE(controller.tcpServerPeerAt(1), keyB);
        QVERIFY(waitUntil([&] { return a.bytesAvailable() == 10 && b.bytesAvailable() == 10; }));
        QCOMPARE(a.readAll(), QByteArray("r-1,r9,all"));
        QCOMPARE(b.readAll(), QByteArray("r1,key,all"));
        qint64 total = 0;
        for (const auto &args : written)
            total += args.at(0).toLongLong();
        QCOMPARE(total, qint64(20));

        b.disconnectFromHost();
        QVERIFY(waitUntil([&] { return lost.size() == 1; }));
        QCOMPARE(lost.at(0).at(0).toString(), keyB);
        QVERIFY(!controller.sendTcpServerTo(keyB, "late"));

        // Listening again stops first: every client is dropped without peerLost.
        QSignalSpy changed(&controller, &ConnectionController::serverConnectionsChanged);
        controller.listenTcpServer(port, QHostAddress::LocalHost);
        QCOMPARE(changed.size(), 1);
        QVERIFY(waitUntil([&] { return a.state() == QAbstractSocket::UnconnectedState; }));
        QCOMPARE(lost.size(), 1);
        QVERIFY(controller.isOpen(kTcpServer));

        // Another listener on a taken port does not come up.
        ConnectionController other;
        other.listenTcpServer(port, QHostAddress::LocalHost);
        QVERIFY(!other.isOpen(kTcpServer));
    }
};

PELORIN_TEST_MAIN(TestConnectionController)
#include "tst_connection_controller.moc"
