// The send road of a pane: writes of 64-byte and 4 KiB chunks into a TCP client pane
// connected to a loopback server of this program, echo off (the write alone) and on (as a
// sequence step writes: the write, its echo and the drain), timed until the server has
// every byte; then a send-loop tick with a full history (1000 entries within 102400 bytes),
// which also rebuilds the history drop-down.
// Bars: 4 KiB writes above 30 MB/s (100x a 3 Mbaud line); ten times the writes in at most
// ~12 times the time; a full-history tick under 2.5 ms (a quarter of the loop's 10 ms
// shortest period).
// Arguments: --writes=N, the writes of the short run (default 2000).
#include "bench_report.h"

#include "port/settings_service.h"
#include "support/test_support.h"
#include "terminal/send_history_policy.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_test_access.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>

using Access = SerialPortWidgetTestAccess;

namespace {

// A TCP client pane with its server end, connected.
struct Rig
{
    panetest::NoPorts ports;
    SerialPortWidget pane;
    QTcpServer server;
    QTcpSocket *peer = nullptr;
    qint64 received = 0;

    bool connect(bool echo)
    {
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        pane.applySettings(SettingsService::defaultPortSettings(QString()));
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.DisplaySendMsg = echo;
        f.DisplayMsgTime = false;
        pane.applyFormatSetting(f);
        Settings s = pane.settings();
        s.mode = TcpClientMode;
        s.targetHost = QStringLiteral("127.0.0.1");
        s.targetPort = server.serverPort();
        pane.applySettings(s);
        pane.start();
        if (!server.waitForNewConnection(5000))
            return false;
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer,
                         [this] { received += peer->readAll().size(); });
        return testsupport::waitUntil([&] { return pane.portIsOpen(); });
    }
};

// Seconds for `writes` chunks of `size` bytes to reach the server.
double timeWrites(qsizetype size, int writes, bool echo)
{
    Rig rig;
    if (!rig.connect(echo)) {
        std::printf("the TCP client pane did not connect\n");
        return -1;
    }
    const QByteArray chunk(size, 'w');
    const qint64 total = qint64(size) * writes;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < writes; ++i) {
        if (echo)
            Access::sendSequenceBytes(rig.pane, chunk);
        else
            Access::sendMessage(rig.pane, chunk);
        // Let the socket hand its buffer to the kernel now and then, as the event loop does
        // between the sends of a running program.
        if (i % 16 == 15)
            QCoreApplication::processEvents();
    }
    testsupport::waitUntil([&] { return rig.received >= total; }, 60000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (rig.received != total)
        std::printf("  only %lld of %lld bytes arrived\n", rig.received, total);
    return seconds;
}

// Mean milliseconds of a loop tick with a full history and a connected pane.
double fullHistoryTickMs(int ticks)
{
    Rig rig;
    if (!rig.connect(false))
        return -1;
    QStringList history;
    for (int i = 0; history.size() < 1000; ++i)
        history << QStringLiteral("history entry %1 ").arg(i).leftJustified(100, QLatin1Char('.'));
    rig.pane.setSendHistory(history);
    Access::format(rig.pane).AutoSend = true;
    rig.pane.setSendText(QStringLiteral("the line the loop sends"), false);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < ticks; ++i)
        Access::sendTick(rig.pane);
    const double ms = clock.nsecsElapsed() / 1e6 / ticks;
    std::printf("  history after the ticks: %lld entries, %lld bytes\n",
                qint64(rig.pane.sendHistory().size()),
                qint64(quota::historyBytes(rig.pane.sendHistory())));
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    double writesOption = 2000;
    benchreport::parseArgs(argc, argv, "[--writes=N]", {{"writes", &writesOption}});
    const int writes = std::max(1, int(writesOption));

    bool allMet = true;
    std::printf("%-6s %-5s %8s %10s %10s %8s\n", "chunk", "echo", "writes", "seconds", "MB/s",
                "x10 time");
    for (const qsizetype size : {qsizetype(64), qsizetype(4096)}) {
        for (const bool echo : {false, true}) {
            const double t1 = timeWrites(size, writes, echo);
            const double t10 = timeWrites(size, writes * 10, echo);
            const double mbps = double(size) * writes * 10 / t10 / 1e6;
            const double ratio = t10 / t1;
            std::printf("%-6lld %-5s %8d %10.3f %10.1f %8.1f\n", qint64(size), echo ? "on" : "off",
                        writes * 10, t10, mbps, ratio);
            const QByteArray name = QByteArray::number(qint64(size)) + (echo ? " echo" : "");
            if (size == 4096)
                allMet &= benchreport::bar("4 KiB writes above 30 MB/s (" + name + ")", mbps > 30);
            allMet &= benchreport::bar("10x the writes in at most ~12x the time (" + name + ")",
                                       ratio <= 12.5);
        }
    }
    const double tick = fullHistoryTickMs(200);
    std::printf("full-history loop tick: %.3f ms\n", tick);
    allMet &= benchreport::bar("full-history tick under 2.5 ms", tick >= 0 && tick < 2.5);
    std::printf("%s\n", allMet ? "all bars met" : "some bars missed");
    return 0;
}
