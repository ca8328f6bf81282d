// The host side of a live relay against a direct RFC 2217 link to the same pty. Relay: the
// live console serves a serial pane on pty end A through the in-process cloud stand-in,
// and the guest is a relay socket speaking RFC 2217 by hand. Direct: ser2net
// telnet(rfc2217) serves end A on loopback and the guest is a TCP socket speaking the same.
// End B is the device. Paced 16 MiB each way at 4 MiB/s (random and all-0xFF), an unpaced
// 4 MiB burst to the device, and the time of 16-byte writes to the device.
// Run by hand: build/bench/bench_relay
#include "bench_report.h"

#include "../tests/cloud/cloud_fixture.h"
#include "bridge/bridge_rfc2217.h"
#include "bridge/ser2net_peer.h"
#include "cloud/account_session.h"
#include "console/cloud_console_service.h"
#include "console/console_socket.h"
#include "console/relay_socket.h"
#include "console/owner_relay_request.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kPacedBytes = 16 << 20;
constexpr double kPaceBytesPerSec = 4 << 20;
constexpr int kPaceChunk = 32768;
constexpr qint64 kBurstBytes = 4 << 20;
constexpr int kSmallWrites = 300;
const QString kCid = QStringLiteral("5f3a1c20-1b2e-0001-a099-0123456789ab");

template <typename Ready> bool spin(Ready ready, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// A guest end of either path: writes payload toward the device, hands up decoded payload.
struct GuestEnd
{
    virtual ~GuestEnd() = default;
    virtual void write(const QByteArray &payload) = 0;
    virtual qint64 backlog() const = 0;
    Rfc2217Codec codec{Rfc2217Codec::Role::Client};
    QByteArray received;
    void feed(const QByteArray &wire) { received += codec.decode(wire, nullptr, nullptr); }
};

struct RelayGuest : GuestEnd
{
    RelaySocket socket;
    RelayGuest()
    {
        QObject::connect(&socket, &RelaySocket::binaryReceived, &socket,
                         [this](const QByteArray &b) { feed(b); });
    }
    void write(const QByteArray &payload) override
    {
        const QByteArray wire = Rfc2217Codec::encodePayload(payload);
        socket.sendBinary(wire);
    }
    qint64 backlog() const override { return socket.pendingBytes(); }
};

struct TcpGuest : GuestEnd
{
    QTcpSocket socket;
    TcpGuest()
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                         [this] { feed(socket.readAll()); });
    }
    void write(const QByteArray &payload) override
    {
        socket.write(Rfc2217Codec::encodePayload(payload));
    }
    qint64 backlog() const override { return socket.bytesToWrite(); }
};

struct Figures
{
    double upPacedRandom = 0, upPacedFf = 0, downPacedRandom = 0, downPacedFf = 0;
    bool exact = true;
    double burst = 0;
    double p50 = 0, p99 = 0;
};

double rate(qint64 bytes, qint64 ns)
{
    return ns > 0 ? double(bytes) / (1 << 20) / (double(ns) / 1e9) : 0;
}

// Paced guest to device: chunks on a 4 MiB/s schedule; MiB/s until the last byte is in.
double pacedUp(GuestEnd &guest, rfc2217test::PtyEnd &device, const QByteArray &data, bool *exact)
{
    device.clear();
    QElapsedTimer t;
    t.start();
    qint64 sent = 0;
    const bool done = spin(
        [&] {
            const qint64 due =
                std::min<qint64>(data.size(), qint64(t.nsecsElapsed() / 1e9 * kPaceBytesPerSec));
            while (sent + kPaceChunk <= due || (sent < data.size() && due == data.size())) {
                const qint64 n = std::min<qint64>(kPaceChunk, data.size() - sent);
                guest.write(data.mid(sent, n));
                sent += n;
            }
            return device.read().size() >= data.size();
        },
        60000);
    if (!done || device.read() != data)
        std::printf("paced up: %lld of %lld bytes, %s\n", qint64(device.read().size()),
                    qint64(data.size()), done ? "different" : "incomplete");
    *exact = *exact && done && device.read() == data;
    return rate(data.size(), t.nsecsElapsed());
}

// Paced device to guest.
double pacedDown(GuestEnd &guest, rfc2217test::PtyEnd &device, const QByteArray &data, bool *exact)
{
    guest.received.clear();
    QElapsedTimer t;
    t.start();
    qint64 written = 0;
    const bool done = spin(
        [&] {
            const qint64 due =
                std::min<qint64>(data.size(), qint64(t.nsecsElapsed() / 1e9 * kPaceBytesPerSec));
            while (written < due) {
                const qint64 n =
                    device.writeSome(data.mid(written, std::min<qint64>(4096, due - written)));
                if (n == 0)
                    break; // the pty is full: again on the next turn
                written += n;
            }
            return guest.received.size() >= data.size();
        },
        60000);
    if (!done || guest.received != data)
        std::printf("paced down: %lld of %lld bytes, %s\n", qint64(guest.received.size()),
                    qint64(data.size()), done ? "different" : "incomplete");
    *exact = *exact && done && guest.received == data;
    return rate(data.size(), t.nsecsElapsed());
}

double burstUp(GuestEnd &guest, rfc2217test::PtyEnd &device, bool *exact)
{
    const QByteArray data = randomBytes(kBurstBytes);
    device.clear();
    QElapsedTimer t;
    t.start();
    for (qint64 at = 0; at < data.size(); at += kPaceChunk)
        guest.write(data.mid(at, kPaceChunk));
    const bool done = spin([&] { return device.read().size() >= data.size(); }, 60000);
    if (!done || device.read() != data)
        std::printf("burst: %lld of %lld bytes\n", qint64(device.read().size()),
                    qint64(data.size()));
    *exact = *exact && done && device.read() == data;
    return rate(data.size(), t.nsecsElapsed());
}

void smallWrites(GuestEnd &guest, rfc2217test::PtyEnd &device, Figures *f)
{
    std::vector<double> ms;
    for (int i = 0; i < kSmallWrites; ++i) {
        device.clear();
        const QByteArray data = randomBytes(16);
        QElapsedTimer t;
        t.start();
        guest.write(data);
        if (!spin([&] { return device.read().size() >= 16; }, 5000))
            f->exact = false;
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    f->p50 = ms.at(ms.size() / 2);
    f->p99 = ms.at(ms.size() * 99 / 100);
}

void measure(GuestEnd &guest, rfc2217test::PtyEnd &device, Figures *f)
{
    const QByteArray random = randomBytes(kPacedBytes);
    const QByteArray ff(kPacedBytes, char(0xFF));
    f->upPacedRandom = pacedUp(guest, device, random, &f->exact);
    f->upPacedFf = pacedUp(guest, device, ff, &f->exact);
    f->downPacedRandom = pacedDown(guest, device, random, &f->exact);
    f->downPacedFf = pacedDown(guest, device, ff, &f->exact);
    f->burst = burstUp(guest, device, &f->exact);
    smallWrites(guest, device, f);
}

bool runRelay(cloudtest::Service &cloud, Figures *f)
{
    testsupport::PtyPair pty;
    QString error;
    if (!pty.start(&error))
        return false;
    setSerialPortLister([&] { return QList<SerialPortListing>{SerialPortListing(pty.portA())}; });
    auto pane = std::make_unique<SerialPortWidget>();
    Settings s = SettingsService::defaultPortSettings(pty.portA());
    s.baudRate = 115200;
    pane->applySettings(s);
    rfc2217test::PtyEnd device(pty.portB());
    if (!device.isOpen() || !pane->start())
        return false;
    CloudConsoleService service;
    service.setCid(kCid);
    QPointer<SerialPortWidget> guard = pane.get();
    service.setPortListProvider(
        [guard] { return guard ? QList<ConsolePort *>{guard.data()} : QList<ConsolePort *>{}; });
    service.attachPort(pane.get());
    service.setEnabled(true);
    service.setAllowRemoteRelay(true);
    if (!spin([&] { return service.consoleSocket()->isReady(); }, 10000))
        return false;
    const QJsonObject reply = relaytest::requestOwnerRelay(
        cloud.standin.baseAddress(), AccountSession::instance()->accessToken(), kCid,
        service.sessionId(), "ser-0");
    RelayGuest guest;
    guest.socket.open(cloud.standin.baseAddress(), reply.value("ticket").toString());
    if (!spin([&] { return guest.socket.isOpen() && !service.relayPortKeys().isEmpty(); }, 15000))
        return false;
    spin([] { return false; }, 300); // the controller's socket pairs too
    measure(guest, device, f);
    service.stopAllRelays("done");
    return true;
}

bool runDirect(Figures *f)
{
    rfc2217test::Ser2netRig rig;
    QString error;
    if (!rig.start("telnet(rfc2217),", &error)) {
        std::printf("ser2net: %s\n", qPrintable(error));
        return false;
    }
    TcpGuest guest;
    guest.socket.connectToHost(QHostAddress::LocalHost, rig.port);
    if (!guest.socket.waitForConnected(5000))
        return false;
    // Answer nothing of ser2net's negotiation: payload passes all the same.
    spin([] { return false; }, 300);
    guest.received.clear();
    measure(guest, *rig.device, f);
    return true;
}

void print(const char *name, const Figures &f)
{
    std::printf("%-7s paced up %.2f / %.2f MiB/s (random / 0xFF), paced down %.2f / %.2f, "
                "burst %.2f MiB/s, 16-byte p50 %.2f ms p99 %.2f ms, exact %s\n",
                name, f.upPacedRandom, f.upPacedFf, f.downPacedRandom, f.downPacedFf, f.burst,
                f.p50, f.p99, f.exact ? "yes" : "NO");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    benchreport::parseArgs(argc, argv, "(no arguments)", {});
    cloudtest::keepOffTheUsersKeyring();
    cloudtest::Service cloud;
    if (!cloud.start())
        return 1;
    cloudtest::setConsent(true);
    if (!cloud.createAccount("ann@example.org", "correct horse") ||
        !cloudtest::signInProcessSession("ann@example.org", "correct horse", kCid))
        return 1;

    Figures relay, direct;
    if (!runRelay(cloud, &relay)) {
        std::printf("the relay did not start\n");
        return 1;
    }
    if (!runDirect(&direct)) {
        std::printf("the direct link did not start\n");
        return 1;
    }
    print("relay", relay);
    print("direct", direct);
    const double pace = kPaceBytesPerSec / (1 << 20);
    const double least =
        std::min({relay.upPacedRandom, relay.upPacedFf, relay.downPacedRandom, relay.downPacedFf});
    benchreport::bar("relay keeps 4 MiB/s within 5% each way", least >= pace * 0.95);
    benchreport::bar("relay loses nothing", relay.exact);
    benchreport::bar("relay burst at least half the direct rate", relay.burst >= direct.burst / 2);
    benchreport::bar("16-byte p50 within direct + 10 ms", relay.p50 <= direct.p50 + 10);
    benchreport::bar("16-byte p99 within direct + 40 ms", relay.p99 <= direct.p99 + 40);
    return 0;
}
