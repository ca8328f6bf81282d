// The Live Sync label's refresh (updateLiveSyncIndicator) with 1, 16 and 256 listening
// bridges on loopback and 50 guest shares: unchanged (the summary is rebuilt and found
// equal) and changed (one share's guest alternates). Bars: 16x the bridges cost at most ~20x
// the time; at least 1000 unchanged refreshes per second with 256 bridges. Medians of 15 runs
// (optional argument: runs), wall clock.
#include "app/live_sync_sources.h"
#include "app/mainwindow.h"
#include "bench_report.h"
#include "bridge/bridge_manager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Microseconds per call of the refresh, for the two cases.
struct Figures
{
    double unchangedUs = 0;
    double changedUs = 0;
};

// Builds a new window and manager for each bridge count, so nothing carries over from one count to
// the next. Only the refresh calls are timed, not the set-up.
Figures measure(int bridges, int runs)
{
    MainWindow w;
    BridgeManager manager;
    manager.setPorts(w.livePortWidgets());
    for (int i = 0; i < bridges; ++i) {
        BridgeConfig c;
        c.portA = 0;
        c.portB = -1;
        c.useBuiltinListener = true;
        // Listening without a port number makes the system pick a free one. The probe must be
        // closed before addLink(), or it would still hold the port the bridge is to listen on.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        c.listenPort = probe.serverPort();
        probe.close();
        QString reason;
        if (!manager.addLink(c, &reason))
            std::fprintf(stderr, "bridge %d refused: %s\n", i, qPrintable(reason));
    }
    LiveServiceInfo service;
    service.present = true;
    service.consoleOn = true;
    // Gives each share its own port name, code and expiry, the expiries one minute apart.
    for (int i = 0; i < 50; ++i) {
        LiveShareInfo s;
        s.portName = QStringLiteral("COM%1").arg(i + 1);
        s.inviteCode = QStringLiteral("CODE%1").arg(i);
        s.expiresAtMs = 1767225600000 + i * 60000;
        service.shares << s;
    }
    w.onlineSeams().bridgeManager = [&manager] { return &manager; };
    // The lambda returns a copy of service as it stands at the call, so a later change to the
    // local variable reaches the window through it.
    w.onlineSeams().liveServices = [&service] { return service; };
    // An untimed first refresh, so that the timed unchanged calls already find the summary in
    // place.
    w.updateLiveSyncIndicator();

    Figures f;
    f.unchangedUs =
        benchreport::microsecondsPerCall([&] { w.updateLiveSyncIndicator(); }, runs, 200);
    bool flip = false;
    f.changedUs = benchreport::microsecondsPerCall(
        [&] {
            // Flipping on each call makes every refresh differ from the one before: the name is
            // set, then empty, then set again. A name assigned once would change only the first
            // call.
            flip = !flip;
            service.shares[0].guestName = flip ? QStringLiteral("Ann") : QString();
            w.updateLiveSyncIndicator();
        },
        runs, 50);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    double runs = 15;
    benchreport::parseArgs(argc, argv, "[--runs=N]", {{"runs", &runs}});
    // Settings go to a temporary folder, which must be in the environment before the first
    // QSettings is made. The folder is deleted when main() ends.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        // The inner scope destroys this object, which writes the values out before measure()
        // builds a window.
        QSettings s(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
        s.setValue(QStringLiteral("CONFIG_FILE_PATH"), home.path());
        s.setValue(QStringLiteral("PrivacyConsentAsked"), 1);
    }
    const int n = int(runs);
    const Figures one = measure(1, n);
    const Figures sixteen = measure(16, n);
    const Figures many = measure(256, n);
    std::printf("bridges  unchanged(us)  changed(us)\n");
    std::printf("%7d  %13.2f  %11.2f\n", 1, one.unchangedUs, one.changedUs);
    std::printf("%7d  %13.2f  %11.2f\n", 16, sixteen.unchangedUs, sixteen.changedUs);
    std::printf("%7d  %13.2f  %11.2f\n", 256, many.unchangedUs, many.changedUs);
    // Both steps, 1 to 16 and 16 to 256, are sixteenfold. With 20 us at 16 bridges and 300 us at
    // 256, the ratio is 15 and meets the bar.
    const double ratioUnchanged = many.unchangedUs / sixteen.unchangedUs;
    const double ratioChanged = many.changedUs / sixteen.changedUs;
    const double ratioSmall = sixteen.unchangedUs / one.unchangedUs;
    std::printf("16x bridges: 1->16 unchanged %.1fx, 16->256 unchanged %.1fx, changed %.1fx\n",
                ratioSmall, ratioUnchanged, ratioChanged);
    bool ok = benchreport::bar("16x the bridges at most ~20x the time",
                               ratioSmall <= 20 && ratioUnchanged <= 20 && ratioChanged <= 20);
    // 1000 refreshes per second means at most 1000 us for each.
    const double perSecond = 1e6 / many.unchangedUs;
    std::printf("unchanged refreshes per second with 256 bridges: %.0f\n", perSecond);
    // The bar stands before the && so that it is evaluated even when the first one was missed.
    ok = benchreport::bar("at least 1000 unchanged refreshes per second with 256 bridges",
                          perSecond >= 1000) &&
         ok;
    return ok ? 0 : 1;
}
