// The bridge roles: the Modbus gateway's conversions and the arbiter on 1 MiB of traffic,
// capture line formatting, a gateway transaction against pymodbus's RTU server compared
// with pymodbus's own serial client on the same pty, and RFC 2217 server payload with many
// 0xFF bytes compared with a transparent bridge. Medians of interleaved rounds; each bar
// is printed as met or missed.

#include "bench_report.h"
#include "bridge/bridge_arbiter.h"
#include "bridge/bridge_link.h"
#include "bridge/bridge_log.h"
#include "bridge/bridge_modbus.h"
#include "bridge/bridge_rfc2217.h"
#include "bridge/tcp_listener_endpoint.h"
#include "bridge/controller_ends.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Runs four measurements in turn: protocol conversion and log formatting purely in memory, then a
// Modbus transaction over a pty and bulk payload over loopback sockets. The transaction part
// starts Python peers as child processes and reads their figures as text lines, while the bulk
// part keeps writer, bridge and reader on this thread's event loop. A failed run travels as -1
// through the same median as good figures, and a median that is not positive makes the verdict a
// miss. Bars affect the printed text; main returns 0 whether they are met or not.
constexpr int kRounds = 5;
constexpr qint64 kMiB = 1 << 20;

// Sorts its own copy and takes index size / 2: the middle of an odd count (index 2 of five), the
// upper middle of an even one. An empty list gives -1 instead of an out-of-range access.
double median(QList<double> v)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

// The callable returns the nanoseconds it timed itself, so it can keep its setup out of the
// figure; zero or less falls back to the timer around the whole call. Megabytes are decimal:
// 1,048,576 bytes in 10 ms give about 104.9 MB/s.
template <typename F> double medianMBs(qint64 bytes, F &&run)
{
    QList<double> rates;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer t;
        t.start();
        const qint64 ns = run();
        rates << bytes / 1e6 / ((ns > 0 ? ns : t.nsecsElapsed()) / 1e9);
    }
    return median(rates);
}

QByteArray request(quint16 tid, quint16 address)
{
    // 12 bytes: MBAP header and "read one holding register".
    QByteArray r = QByteArray::fromHex("000000000006010300000001");
    // The id sits at offsets 0-1 and the register address at 8-9, high byte first. The length
    // field of 6 counts from the unit id on, so patching these bytes leaves it valid.
    r[0] = char(tid >> 8);
    r[1] = char(tid & 0xFF);
    r[8] = char(address >> 8);
    r[9] = char(address & 0xFF);
    return r;
}

// Builds the RTU reply to request(): the same unit 1 and function 3, byte count 2 for the one
// register, the value high byte first, then the CRC over those five bytes.
QByteArray answer(quint16 value)
{
    QByteArray a = QByteArray::fromHex("010302");
    a.append(char(value >> 8));
    a.append(char(value & 0xFF));
    return ModbusGateway::appendCrc(a);
}

void gatewayEngines()
{
    // Integer division gives 87381 requests, 1,048,572 bytes. The casts to quint16 below make ids
    // and addresses start again at 0 after 65536 requests.
    const int count = int(kMiB / 12);
    QByteArray requests;
    QList<QByteArray> answers;
    for (int i = 0; i < count; ++i) {
        requests += request(quint16(i), quint16(i));
        answers << answer(quint16(i));
    }
    qint64 answerBytes = 0;
    for (const QByteArray &a : answers)
        answerBytes += a.size();

    const double toRtu = medianMBs(requests.size(), [&] {
        ModbusGateway g;
        QElapsedTimer t;
        t.start();
        // 4096 is not a multiple of 12: the first slice ends 4 bytes into the 342nd request, so
        // requests reach the gateway cut across calls, as reads from a TCP stream can be.
        for (qsizetype at = 0; at < requests.size(); at += 4096)
            benchmark::DoNotOptimize(g.tcpToRtu(requests.mid(at, 4096), 0));
        return t.nsecsElapsed();
    });
    // The answers pair with pending requests: 4096 requests at a time, then their answers.
    const double toTcp = medianMBs(answerBytes, [&] {
        ModbusGateway g;
        // A whole batch is outstanding before its first answer arrives, so the pending limit has
        // to be at least the batch size used below.
        g.setMaxPendingTransactions(4096);
        qint64 ns = 0;
        for (int first = 0; first < count; first += 4096) {
            // After 21 full batches 1365 requests remain, which qMin turns into a shorter last
            // batch.
            const int n = qMin(4096, count - first);
            g.tcpToRtu(requests.mid(qsizetype(first) * 12, qsizetype(n) * 12), 0);
            // Started after the requests are in, so just the conversion of answers is timed; ns
            // adds up the batches.
            QElapsedTimer t;
            t.start();
            for (int i = first; i < first + n; ++i)
                benchmark::DoNotOptimize(g.rtuToTcp(answers.at(i), 0));
            ns += t.nsecsElapsed();
        }
        return ns;
    });
    // 64 clients submit 12-byte requests in turn; each goes out and is answered.
    QStringList peers;
    for (int i = 0; i < 64; ++i)
        peers << QStringLiteral("127.0.0.1:%1").arg(40000 + i);
    const QByteArray one = request(1, 1);
    const double arbiter = medianMBs(qsizetype(count) * 12, [&] {
        BridgeArbiter a(FramingPolicy(), 1000);
        BridgeArbiter::Request r;
        QElapsedTimer t;
        t.start();
        // A counter passed in as the time, so nothing waits in reality. It moves 1002 per request,
        // past the 1000 given to the constructor.
        qint64 now = 0;
        for (int i = 0; i < count; ++i) {
            a.submit(peers.at(i % 64), one, now);
            if (a.takeNext(now, &r))
                benchmark::DoNotOptimize(r.bytes.data());
            a.routeResponse(now);
            now += 1002; // the window closes before the next request
        }
        return t.nsecsElapsed();
    });
    std::printf("tcpToRtu, 1 MiB of 12-byte requests   %8.1f MB/s  bar >= 10: %s\n", toRtu,
                benchreport::verdict(toRtu >= 10));
    std::printf("rtuToTcp, their answers               %8.1f MB/s  bar >= 10: %s\n", toTcp,
                benchreport::verdict(toTcp >= 10));
    std::printf("arbiter, 64 clients, 1 MiB            %8.1f MB/s  bar >= 10: %s\n", arbiter,
                benchreport::verdict(arbiter >= 10));
}

void formatLines()
{
    // The fixed seed repeats the same frames from run to run. Values cover 0 to 255, so the text
    // format also meets unprintable bytes. The loop ends at exactly 16384 frames of 64 bytes.
    QRandomGenerator gen(114);
    QList<QByteArray> frames;
    qint64 total = 0;
    while (total < kMiB) {
        QByteArray f(64, Qt::Uninitialized);
        for (char &c : f)
            c = char(gen.bounded(256));
        frames << f;
        total += f.size();
    }
    // Taken once and shared by the lines, which keeps reading the clock out of the measured time.
    const QDateTime when = QDateTime::currentDateTime();
    for (const bool hex : {true, false}) {
        const double rate = medianMBs(total, [&] {
            QElapsedTimer t;
            t.start();
            for (const QByteArray &f : frames)
                benchmark::DoNotOptimize(BridgeLog::formatLine(
                    when, BridgeLog::Direction::AToB, QStringLiteral("127.0.0.1:50123"), f, hex));
            return t.nsecsElapsed();
        });
        std::printf("formatLine %s, 64-byte frames         %8.1f MB/s  bar >= 30: %s\n",
                    hex ? "hex " : "text", rate, benchreport::verdict(rate >= 30));
    }
}

std::unique_ptr<QProcess> startPeer(const QStringList &args)
{
    return testsupport::startSystemPython(
        QStringList{QStringLiteral(PELORIN_TESTS_DIR "/bridge/bridge_roles_peer.py")} + args);
}

// Also ends the wait when the process stops, so a peer that dies early does not use up the
// timeout. A complete line still buffered at that point is returned; otherwise the result is an
// empty string.
QString nextLine(QProcess *peer, int timeoutMs)
{
    testsupport::waitUntil(
        [&] { return peer->canReadLine() || peer->state() == QProcess::NotRunning; }, timeoutMs);
    return peer->canReadLine() ? QString::fromUtf8(peer->readLine()).trimmed() : QString();
}

// Accepts null and does nothing for a finished process. Waiting after the kill lets the system
// close the peer's pty or socket before the caller goes on.
void stop(QProcess *p)
{
    if (p && p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(3000);
    }
}

double medianFrom(QProcess *peer)
{
    const QString line = nextLine(peer, 120000);
    // The prefix is 10 characters long, so "median_ms 4.25" gives 4.25. Text that is not a number
    // converts to 0, which fails the caller's test for a positive value.
    return line.startsWith(QLatin1String("median_ms ")) ? line.mid(10).toDouble() : -1;
}

void gatewayTransactions()
{
    testsupport::PtyPair pty;
    QString error;
    if (!pty.start(&error)) {
        std::printf("gateway transaction: FAIL, %s\n", qPrintable(error));
        return;
    }
    auto server =
        startPeer({QStringLiteral("modbus-server"), pty.portB(), QStringLiteral("19200")});
    if (nextLine(server.get(), 10000) != QLatin1String("ready")) {
        std::printf("gateway transaction: FAIL, no pymodbus server\n");
        return;
    }
    QThread::msleep(300);
    constexpr int kReads = 200;
    QList<double> direct, ours;
    const BridgeConfig defaults;
    for (int round = 0; round < 3; ++round) {
        {
            auto client = startPeer({QStringLiteral("modbus-serial"), pty.portA(),
                                     QStringLiteral("19200"), QString::number(kReads)});
            direct << medianFrom(client.get());
            // The direct client and the bridge take turns on port A, so this process must be gone
            // before the serial end below opens the same path.
            stop(client.get());
        }
        Settings s;
        s.baudRate = 19200;
        s.dataBits = QSerialPort::Data8;
        s.parity = QSerialPort::NoParity;
        s.stopBits = QSerialPort::OneStop;
        s.flowControl = QSerialPort::NoFlowControl;
        bridgetest::SerialControllerEnd serial(pty.portA(), s);
        TcpListenerEndpoint listener(testsupport::freeLoopbackTcpPort());
        listener.ensureOpen();
        BridgeConfig c;
        c.name = QStringLiteral("bench");
        c.protocol = ProtocolMode::ModbusGateway;
        c.framing.mode = BridgeFramingMode::IdleGap;
        // The link receives plain pointers to both ends. Being declared after them, it is
        // destroyed before them.
        BridgeLink link(c, &serial, &listener);
        link.start();
        auto client = startPeer({QStringLiteral("modbus-tcp"),
                                 QString::number(listener.listenPort()), QString::number(kReads)});
        ours << medianFrom(client.get());
        stop(client.get());
        link.stop();
    }
    stop(server.get());
    const double d = median(direct);
    const double o = median(ours);
    // Idle-gap framing knows a reply is over only after the line has been quiet for the gap, so
    // that wait is allowed on top of the direct time, plus 2 ms. The gap read from defaults also
    // applies to c, which changes just the framing mode.
    const double bar = d + defaults.framing.idleGapMs + 2;
    std::printf("gateway read of 10 registers: pymodbus serial client %.3f ms, through the "
                "gateway %.3f ms  bar <= %.3f ms: %s\n",
                d, o, bar, benchreport::verdict(d > 0 && o > 0 && o <= bar));
}

// A transparent bridge (protocol 0) or an RFC 2217 server (protocol 1) between a listener
// (the network end) and a TCP end (the device end) whose far side is in this program; the
// payload, half of it 0xFF, goes from the listener's client to the device's far side or
// back (escaped on the network side for the RFC 2217 server). Payload megabytes per
// second, the writer, the bridge and the reader sharing one thread as the program does.
double relay(bool rfc2217, bool towardDevice, const QByteArray &payload)
{
    QTcpServer far;
    far.listen(QHostAddress::LocalHost);
    // Set by the handler above once the event loop runs. The socket is a child of far, which
    // deletes it.
    QTcpSocket *farSocket = nullptr;
    QObject::connect(&far, &QTcpServer::newConnection, &far,
                     [&] { farSocket = far.nextPendingConnection(); });
    bridgetest::TcpClientControllerEnd device(far.serverPort());
    device.recordWrites = false;
    device.open();
    TcpListenerEndpoint listener(testsupport::freeLoopbackTcpPort());
    listener.ensureOpen();
    BridgeConfig c;
    c.name = QStringLiteral("bench");
    c.protocol = rfc2217 ? ProtocolMode::Rfc2217Server : ProtocolMode::Transparent;
    // The payload is sent as fast as the sockets take it; a flood guard acting on that would
    // distort the rate.
    c.flow.floodGuardEnabled = false;
    c.displayMuteBytesPerSec = 0;
    testsupport::waitUntil([&] { return device.isOpen() && farSocket; }, 5000);
    BridgeLink link(c, &device, &listener);
    link.start();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.listenPort());
    client.waitForConnected(5000);
    // A client can count as connected before the listener's side has accepted it. Payload from the
    // device needs a recipient on the listener first.
    testsupport::waitUntil([&] { return listener.hasRecipients(); }, 5000);
    const QByteArray escaped = rfc2217 ? Rfc2217Codec::encodePayload(payload) : payload;
    // The RFC 2217 client is greeted first: those bytes are not payload.
    testsupport::waitUntil([&] { return !rfc2217 || client.bytesAvailable() > 0; }, 5000);
    client.readAll();
    QTcpSocket *writer = towardDevice ? &client : farSocket;
    QTcpSocket *reader = towardDevice ? farSocket : &client;
    // Toward the device the bridge removes the escaping, so the plain size arrives; toward the
    // client the escaped bytes do. With half the payload 0xFF and each one doubled, that is about
    // 96 MiB for 64.
    const qint64 expected = towardDevice ? payload.size() : escaped.size();
    qint64 counted = 0;
    QObject::connect(reader, &QTcpSocket::readyRead, reader,
                     [&counted, reader] { counted += reader->readAll().size(); });
    QElapsedTimer t;
    t.start();
    // The write mostly fills the socket's buffer; the data moves while the wait below runs the
    // event loop.
    writer->write(towardDevice ? escaped : payload);
    const bool done = testsupport::waitUntil([&] { return counted >= expected; }, 120000);
    const double seconds = t.nsecsElapsed() / 1e9;
    link.stop();
    // The rate counts payload bytes in both modes, so escaping shows up as lost speed. A timeout
    // or a surplus of bytes gives -1.
    return done && counted == expected ? payload.size() / 1e6 / seconds : -1;
}

void ffPayload()
{
    QByteArray payload(64 * kMiB, Qt::Uninitialized);
    QRandomGenerator gen(2217);
    for (qsizetype i = 0; i < payload.size(); i += 4) {
        const quint32 r = gen.generate();
        // The lowest bit of each octet of r chooses 0xFF; otherwise its upper seven bits become a
        // value up to 0x7F, which can't be 0xFF by chance. Octet 0x07 gives 0xFF, octet 0x06 gives
        // 0x03.
        for (int k = 0; k < 4; ++k)
            payload[i + k] = (r >> (8 * k)) & 1 ? '\xFF' : char((r >> (8 * k + 1)) & 0x7F);
    }
    for (const bool towardDevice : {true, false}) {
        QList<double> plain, served;
        for (int round = 0; round < 3; ++round) {
            plain << relay(false, towardDevice, payload);
            served << relay(true, towardDevice, payload);
        }
        const double p = median(plain);
        const double s = median(served);
        std::printf("64 MiB, half 0xFF, %s: transparent %.1f MB/s, RFC 2217 server %.1f MB/s "
                    "(%.0f%%)  bar >= 50%%: %s\n",
                    towardDevice ? "client to port" : "port to client", p, s,
                    p > 0 ? 100 * s / p : 0.0, benchreport::verdict(p > 0 && s >= p / 2));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Sockets and child processes need the application object first. exec() is not called, so the
    // measurements run events themselves while they wait.
    QCoreApplication app(argc, argv);
    benchreport::parseArgs(argc, argv, "(no arguments)", {});
    gatewayEngines();
    formatLines();
    gatewayTransactions();
    ffPayload();
    return 0;
}
