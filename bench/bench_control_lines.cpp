// The lamps' cost and the Telnet layer's cost.
// (a) 16 serial panes on socat pty pairs, every lamp shown (input lines from a test seam),
//     idle for 10 s: process CPU per second with the 200 ms polls running, against the
//     same panes with the polls stopped. Bar: the polls and their repaints under 20 ms of
//     CPU per second in total (2% of one core).
// (b) 64 MiB in 4 KiB chunks from a loopback server process into an RFC 2217 pane in the
//     agreed state, against the same bytes into a TCP client pane in the same run; data
//     without 0xFF, and with one 0xFF in 16 bytes (sent doubled, as Telnet escapes it).
//     Bar: at most 1.3x the TCP client's time.
// Run under Xvfb for real windows (xvfb-run -a -s '-screen 0 1280x800x24'); without a
// display it runs offscreen. Arguments: idle seconds (default 10), MiB (default 64), and
// optionally a PNG path for a screenshot of a serial pane and an RFC 2217 pane.
#include "port/connection_controller.h"
#include "port/settings_service.h"
#include "support/test_support.h"
#include "terminal/control_line_led_row.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_lines_rig.h"
#include "terminal/serialportwidget_test_access.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <ctime>

using Access = SerialPortWidgetTestAccess;

namespace {

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs the event loop, sleeping while it has nothing to do, for `ms`.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The server of (b): agrees to the com-port option (or not), then writes the file in
// 4 KiB chunks and reads whatever the pane sends; stays connected until killed.
const char *const kChunkServer = R"(
import socket, sys, threading
data = open(sys.argv[1], 'rb').read()
agree = sys.argv[2] == '1'
server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen(1)
print(server.getsockname()[1], flush=True)
client, _ = server.accept()
def drain():
    while client.recv(65536):
        pass
threading.Thread(target=drain, daemon=True).start()
if agree:
    client.sendall(bytes([255, 253, 44, 255, 251, 44]))
for at in range(0, len(data), 4096):
    client.sendall(data[at:at + 4096])
threading.Event().wait(60)  # open until killed: a close would end the session
)";

struct Flood
{
    double seconds = 0;
    bool complete = false;
};

Flood flood(int mode, const QByteArray &wire, qint64 payload)
{
    testsupport::TempFolder folder;
    const QString file = folder.writeFile("flood.bin", wire);
    auto server = testsupport::startSystemPython(
        {"-c", kChunkServer, file, mode == Rfc2217ClientMode ? "1" : "0"});
    QString error;
    const auto line = testsupport::waitForPeerLine(server.get(), &error);
    if (!line) {
        std::printf("server: %s\n", qPrintable(error));
        return {};
    }
    panetest::NoPorts ports;
    SerialPortWidget pane;
    pane.applySettings(SettingsService::defaultPortSettings(QString()));
    FormatSetting f = SettingsService::defaultFormatSettings();
    f.LogSaveFlag = false;
    pane.applyFormatSetting(f);
    Settings s = pane.settings();
    s.mode = mode;
    s.targetHost = "127.0.0.1";
    s.targetPort = line->trimmed().toInt();
    pane.applySettings(s);
    QElapsedTimer clock;
    clock.start();
    pane.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pane.receivedByteCount() >= payload || clock.elapsed() > 120000)
            loop.quit();
    });
    // The received count is looked at every millisecond; the pane's own reads wake the loop.
    poll.start(1);
    loop.exec();
    Flood r;
    r.seconds = clock.elapsed() / 1000.0;
    r.complete = pane.receivedByteCount() == payload &&
                 (mode != Rfc2217ClientMode ||
                  pane.rfc2217Session().state == Rfc2217ClientSession::State::Active);
    if (!r.complete)
        std::printf("  mode %d: received %lld of %lld, session state %d\n", mode,
                    pane.receivedByteCount(), payload, int(pane.rfc2217Session().state));
    pane.stop();
    server->kill();
    server->waitForFinished(3000);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    const int idleSeconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const qsizetype mib = argc > 2 ? std::max(1, atoi(argv[2])) : 64;
    const QString shot = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    bool allMet = true;
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));

    // (a) 16 idle serial panes with every lamp shown.
    {
        std::vector<std::unique_ptr<testsupport::PtyPair>> pairs;
        QStringList names;
        for (int i = 0; i < 16; ++i) {
            auto pair = std::make_unique<testsupport::PtyPair>();
            if (!pair->start()) {
                std::printf("socat failed\n");
                return 1;
            }
            names << pair->portA();
            pairs.push_back(std::move(pair));
        }
        panetest::ListedPorts ports(names);
        QWidget window;
        auto *grid = new QGridLayout(&window);
        std::vector<SerialPortWidget *> panes;
        for (int i = 0; i < 16; ++i) {
            auto *pane = new SerialPortWidget(&window);
            pane->setWindowFlags(Qt::Widget); // a pane inside the window, as the main window has it
            linetest::LineSeam *seam = linetest::installLineSeam(*pane);
            seam->inputs = QSerialPort::ClearToSendSignal | QSerialPort::DataCarrierDetectSignal;
            pane->applySettings(SettingsService::defaultPortSettings(names.at(i)));
            FormatSetting f = SettingsService::defaultFormatSettings();
            f.ShowControlLineLeds = true;
            f.LogSaveFlag = false;
            pane->applyFormatSetting(f);
            pane->start();
            grid->addWidget(pane, i / 4, i % 4);
            panes.push_back(pane);
        }
        window.resize(1280, 800);
        window.show();
        runFor(1000);
        const auto measure = [&] {
            const double cpu0 = cpuSeconds();
            runFor(idleSeconds * 1000);
            return (cpuSeconds() - cpu0) * 1000.0 / idleSeconds;
        };
        const double withPolls = measure();
        for (SerialPortWidget *pane : panes)
            Access::controlLinePollTimer(*pane)->stop();
        const double withoutPolls = measure();
        const double polls = withPolls - withoutPolls;
        const bool met = polls < 20.0;
        allMet &= met;
        std::printf("(a) 16 idle serial panes, all lamps shown, %d s: %.2f ms CPU/s with polls, "
                    "%.2f without; polls and repaints %.2f ms/s (bar < 20): %s\n",
                    idleSeconds, withPolls, withoutPolls, polls, met ? "met" : "MISSED");
        for (SerialPortWidget *pane : panes)
            pane->stop();
    }

    // (b) the Telnet layer under a flood.
    const qsizetype size = mib * 1024 * 1024;
    for (const bool withFF : {false, true}) {
        QByteArray payload(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            payload[i] = withFF && i % 16 == 7 ? char(0xFF) : char('A' + i % 26);
        QByteArray escaped = payload;
        if (withFF)
            escaped.replace(QByteArray(1, char(0xFF)), QByteArray(2, char(0xFF)));
        const Flood tcp = flood(TcpClientMode, payload, size);
        const Flood remote = flood(Rfc2217ClientMode, escaped, size);
        const double ratio = tcp.seconds > 0 ? remote.seconds / tcp.seconds : 0;
        const bool met = tcp.complete && remote.complete && ratio <= 1.3;
        allMet &= met;
        std::printf("(b) %lld MiB %s: TCP client %.2f s (%.1f MB/s)%s, RFC 2217 %.2f s (%.1f "
                    "MB/s)%s; ratio %.2f (bar <= 1.3): %s\n",
                    qint64(mib), withFF ? "one 0xFF in 16" : "no 0xFF", tcp.seconds,
                    size / 1e6 / tcp.seconds, tcp.complete ? "" : " INCOMPLETE", remote.seconds,
                    size / 1e6 / remote.seconds, remote.complete ? "" : " INCOMPLETE", ratio,
                    met ? "met" : "MISSED");
    }

    if (!shot.isEmpty()) {
        // A serial pane (DTR on, RTS orange under RTS/CTS, CTS and DCD from the seam, BRK
        // shown) beside an RFC 2217 pane with an asked-for, unconfirmed DTR.
        testsupport::PtyPair pair;
        pair.start();
        panetest::ListedPorts ports({pair.portA()});
        QTcpServer silent;
        silent.listen(QHostAddress::LocalHost);
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *serial = new SerialPortWidget(&window);
        serial->setWindowFlags(Qt::Widget);
        linetest::LineSeam *seam = linetest::installLineSeam(*serial);
        seam->inputs = QSerialPort::ClearToSendSignal | QSerialPort::DataCarrierDetectSignal;
        Settings s = SettingsService::defaultPortSettings(pair.portA());
        s.flowControl = QSerialPort::HardwareControl;
        s.dtrOn = true;
        serial->applySettings(s);
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.ShowControlLineLeds = true;
        f.LogSaveFlag = false;
        serial->applyFormatSetting(f);
        serial->start();
        auto *remote = new SerialPortWidget(&window);
        remote->setWindowFlags(Qt::Widget);
        remote->applyFormatSetting(f);
        Settings r = SettingsService::defaultPortSettings(QString());
        r.mode = Rfc2217ClientMode;
        r.targetHost = "127.0.0.1";
        r.targetPort = silent.serverPort();
        r.useRemoteSerialConfig = false;
        r.dtrOn = true;
        r.rtsOn = false;
        remote->applySettings(r);
        row->addWidget(serial);
        row->addWidget(remote);
        window.resize(1280, 760);
        window.show();
        runFor(500);
        // As if the server had agreed and the pane pushed its lines: DTR asked, unconfirmed.
        Rfc2217ClientSession &session = remote->rfc2217Session();
        session.pushedValid = true;
        session.pushedDtr = true;
        session.pushedRts = false;
        Access::pollControlLines(*remote);
        linetest::press(Access::ledRow(*serial)->txLed);
        runFor(200);
        window.grab().save(shot);
        linetest::release(Access::ledRow(*serial)->txLed);
        std::printf("screenshot %s\n", qPrintable(shot));
    }
    std::printf("%s\n", allMet ? "all bars met" : "a bar was missed");
    return 0;
}
