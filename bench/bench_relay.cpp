// The host side of a live relay against a direct RFC 2217 link to the same pty. Relay: the
// live console serves a serial pane on pty end A through the in-process cloud stand-in,
// and the guest is a relay socket speaking RFC 2217 by hand. Direct: ser2net
// telnet(rfc2217) serves end A on loopback and the guest is a TCP socket speaking the same.
// End B is the device. Paced 16 MiB each way at 4 MiB/s (random and all-0xFF), an unpaced
// 4 MiB burst to the device, and the time of 16-byte writes either way.
// Run by hand: build/bench/bench_relay
#include "relay_bench_runs.h"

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
#include <QTcpSocket>

#include <cstdio>
#include <memory>

namespace {

using namespace relaybench;

const QString kCid = QStringLiteral("5f3a1c20-1b2e-0001-a099-0123456789ab");

// The guests here speak RFC 2217 by hand: payload goes out 0xFF-doubled, and what comes
// back is decoded before it counts.
struct Rfc2217Guest : GuestEnd
{
    Rfc2217Codec codec{Rfc2217Codec::Role::Client};
    void feed(const QByteArray &wire) { received += codec.decode(wire, nullptr, nullptr); }
};

struct RelayGuest : Rfc2217Guest
{
    RelaySocket socket;
    RelayGuest()
    {
        QObject::connect(&socket, &RelaySocket::binaryReceived, &socket,
                         [this](const QByteArray &b) { feed(b); });
    }
    qint64 write(const QByteArray &payload) override
    {
        socket.sendBinary(Rfc2217Codec::encodePayload(payload));
        return payload.size();
    }
};

struct TcpGuest : Rfc2217Guest
{
    QTcpSocket socket;
    TcpGuest()
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                         [this] { feed(socket.readAll()); });
    }
    qint64 write(const QByteArray &payload) override
    {
        socket.write(Rfc2217Codec::encodePayload(payload));
        return payload.size();
    }
};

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
    bars(relay, direct);
    return 0;
}
