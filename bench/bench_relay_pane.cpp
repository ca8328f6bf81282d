// A live relay pane (mode 8) against a remote serial pane (mode 7) on one pty, both measured
// through the panes: what a pane writes goes its real send road, and what it receives counts
// once its receive road tapped it (after the RFC 2217 layer). Relay: the host is served by
// the live console (a serial pane on pty end A, its relay controller, a sign-in of its own)
// through the in-process cloud stand-in, and the guest pane picks the host's port as one of
// its own computers. Direct: ser2net telnet(rfc2217) serves the same end A on loopback.
// End B is the device. Paced 16 MiB each way at 4 MiB/s (random and all-0xFF), an unpaced
// 4 MiB burst to the device, and 16-byte writes either way.
// Run by hand: build/bench/bench_relay_pane [--rounds=N]
#include "relay_bench_runs.h"

#include "bridge/ser2net_peer.h"
#include "cloud/account_session.h"
#include "console/cloud_console_service.h"
#include "console/relay_guest_fixture.h"
#include "platform/secret_store.h"
#include "port/connection_controller.h"
#include "port/settings_service.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_fixture.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

using namespace relaybench;

using relaytest::kHostCid;

// A pane as the main window makes it, with what its receive road handed on.
struct PaneGuest : GuestEnd
{
    SerialPortWidget pane;
    explicit PaneGuest(const Settings &s)
    {
        pane.applySettings(s);
        pane.applyFormatSetting(SettingsService::defaultFormatSettings());
        QObject::connect(&pane, &SerialPortWidget::rxTapped, &pane,
                         [this](const QByteArray &bytes, const QString &) { received += bytes; });
    }
    qint64 write(const QByteArray &payload) override
    {
        return pane.writeBytes(payload, QStringLiteral("bench"));
    }
    bool negotiated()
    {
        return spin(
            [&] { return pane.rfc2217Session().state == Rfc2217ClientSession::State::Active; },
            10000);
    }
};

Settings guestSettings(int mode)
{
    Settings s = SettingsService::defaultPortSettings(QString());
    s.mode = mode;
    s.useRemoteSerialConfig = false;
    s.baudRate = 115200;
    s.dataBits = 8;
    s.parity = 0;
    s.stopBits = 1;
    s.flowControl = 0;
    return s;
}

// The host computer as the program runs it: signed in with a device id of its own, its
// live console serving a serial pane on `device` with Live Relay allowed.
struct ConsoleHost
{
    QTemporaryDir dir;
    AccountSession account{std::make_unique<FileSecretStore>(dir.filePath("host.ini"))};
    SerialPortWidget pane;
    CloudConsoleService service;

    bool start(const QString &base, const QString &device)
    {
        standintest::Client http(base);
        account.applyLoginResponse(
            http.post("/api/v3/account/login", {{"email", relaytest::kEmail},
                                                {"password", relaytest::kPassword},
                                                {"cid", kHostCid},
                                                {"device_name", "Host"},
                                                {"client_version", "6.6.8"}})
                .json);
        if (!account.isSignedIn())
            return false;
        Settings s = SettingsService::defaultPortSettings(device);
        s.baudRate = 115200;
        pane.applySettings(s);
        pane.applyFormatSetting(SettingsService::defaultFormatSettings());
        if (!pane.start())
            return false;
        service.setAccountSession(&account);
        service.setCid(kHostCid);
        service.setPortListProvider([this] { return QList<ConsolePort *>{&pane}; });
        service.attachPort(&pane);
        service.setAllowRemoteRelay(true);
        service.setEnabled(true);
        return true;
    }
    QString portName() const { return pane.consoleSnapshot().value("display_name").toString(); }
};

// The relay: the guest pane asks for the host's port until the host's first snapshot has
// reached the service and the pane is paired and negotiated.
bool runRelay(relaytest::Rig &rig, const QString &ptyA, rfc2217test::PtyEnd &device, Figures *f)
{
    ConsoleHost host;
    if (!host.start(rig.cloud->standin.baseAddress(), ptyA)) {
        std::printf("the host did not start\n");
        return false;
    }
    Settings s = guestSettings(LiveRelayMode);
    s.relayCid = kHostCid;
    s.relayPortName = host.portName();
    PaneGuest guest(s);
    const bool paired = spin(
        [&] {
            guest.pane.start();
            spin([&] { return guest.pane.portIsOpen() || guest.pane.runState() == 2; }, 10000);
            return guest.pane.portIsOpen();
        },
        30000);
    if (!paired || !guest.negotiated() ||
        !spin([&] { return !host.service.relayPortKeys().isEmpty(); }, 10000)) {
        std::printf("the relay did not pair\n");
        return false;
    }
    spin([] { return false; }, 300); // the settings confirmations settle
    guest.received.clear();
    measure(guest, device, f);
    guest.pane.stop();
    spin([&] { return host.service.relayPortKeys().isEmpty(); }, 10000);
    host.service.setEnabled(false);
    host.pane.stop();
    return true;
}

bool runDirect(const QString &ptyA, rfc2217test::PtyEnd &device, Figures *f)
{
    rfc2217test::Ser2net ser2net;
    const quint16 port = testsupport::freeLoopbackTcpPort();
    QString error;
    if (!ser2net.start(QStringLiteral("telnet(rfc2217),"), ptyA, port, &error)) {
        std::printf("ser2net: %s\n", qPrintable(error));
        return false;
    }
    Settings s = guestSettings(Rfc2217ClientMode);
    s.targetHost = QStringLiteral("127.0.0.1");
    s.targetPort = port;
    PaneGuest guest(s);
    if (!guest.pane.start() || !guest.negotiated()) {
        std::printf("the remote serial pane did not negotiate\n");
        return false;
    }
    spin([] { return false; }, 300);
    guest.received.clear();
    measure(guest, device, f);
    guest.pane.stop();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    double rounds = 1;
    benchreport::parseArgs(argc, argv, "[--rounds=N]", {{"rounds", &rounds}});
    relaytest::Rig rig;
    if (!rig.start(false)) {
        std::printf("the cloud stand-in did not start\n");
        return 1;
    }
    testsupport::PtyPair pty;
    QString error;
    if (!pty.start(&error)) {
        std::printf("pty: %s\n", qPrintable(error));
        return 1;
    }
    panetest::ListedPorts listed({pty.portA()});
    rfc2217test::PtyEnd device(pty.portB());
    if (!device.isOpen())
        return 1;

    bool met = true;
    for (int round = 0; round < int(rounds); ++round) {
        Figures relay, direct;
        if (!runRelay(rig, pty.portA(), device, &relay) || !runDirect(pty.portA(), device, &direct))
            return 1;
        std::printf("round %d\n", round + 1);
        print("relay", relay);
        print("direct", direct);
        met &= bars(relay, direct);
    }
    return met ? 0 : 1;
}
