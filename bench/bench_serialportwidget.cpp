// Port panes offscreen: building a pane as the main window does (construction, then its
// Settings and FormatSetting) and destroying it, alone and 16 at a time; and the form
// round trip updateDisplay + updateSettings on a built pane. Once with the system's serial
// port list, as in the program, and once with an empty list (a pane lists the ports four
// times while it is built). Medians of interleaved rounds.
// Bars: 16 panes at most ~17x the time of one; a round trip below 5 ms.
// Usage: bench_serialportwidget [--rounds=N] (at least 3, default 9).
#include "bench_report.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "terminal/serialportwidget.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::unique_ptr<SerialPortWidget> buildPane(int index)
{
    auto pane = std::make_unique<SerialPortWidget>();
    pane->setPortIndex(index);
    pane->applySettings(SettingsService::defaultPortSettings(QString()));
    pane->applyFormatSetting(SettingsService::defaultFormatSettings());
    return pane;
}

// Milliseconds to build `count` panes and destroy them again.
double buildAndDestroy(int count)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<SerialPortWidget>> panes;
    for (int i = 0; i < count; ++i)
        panes.push_back(buildPane(i));
    panes.clear();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents(); // deferred deletes of the children
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double roundsArg = 9;
    benchreport::parseArgs(argc, argv, "[--rounds=N (at least 3, default 9)]",
                           {{"rounds", &roundsArg}});
    const int rounds = std::max(3, int(roundsArg));

    bool allMet = true;
    for (const bool systemPorts : {true, false}) {
        if (!systemPorts)
            setSerialPortLister([] { return QList<SerialPortListing>(); });
        buildAndDestroy(2); // fonts, codecs and the port list warmed up
        std::vector<double> one, sixteen;
        for (int r = 0; r < rounds; ++r) {
            one.push_back(buildAndDestroy(1));
            sixteen.push_back(buildAndDestroy(16));
        }
        const double oneMs = median(one);
        const double sixteenMs = median(sixteen);
        const double ratio = sixteenMs / oneMs;

        // Round trips with the records unchanged, and with records that differ each time
        // (another mode and page, other formats and encodings), as the settings dialog
        // and project files give them.
        auto pane = buildPane(0);
        Settings serial = SettingsService::defaultPortSettings(QString());
        Settings tcp = serial;
        tcp.mode = TcpClientMode;
        tcp.targetHost = QStringLiteral("192.0.2.1");
        tcp.targetPort = 4001;
        FormatSetting text = SettingsService::defaultFormatSettings();
        FormatSetting hex = text;
        hex.ReceiveMsgFormat = HexFormat;
        hex.SendEncoding = QStringLiteral("GBK");
        hex.SendChecksum = ChecksumCrc16Modbus;
        hex.TxAutoFeedLine = true;
        hex.TxLineEndingMode = LineEndingCRLF;
        std::vector<double> same, changing;
        for (int i = 0; i < 1000; ++i) {
            QElapsedTimer timer;
            timer.start();
            pane->updateDisplay();
            pane->updateSettings();
            same.push_back(double(timer.nsecsElapsed()) / 1e6);
            timer.restart();
            pane->applySettings(i % 2 ? serial : tcp); // both show the records in the form
            pane->applyFormatSetting(i % 2 ? text : hex);
            pane->updateSettings();
            changing.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        pane.reset();
        const double sameWorst = *std::max_element(same.begin(), same.end());
        const double changingWorst = *std::max_element(changing.begin(), changing.end());
        allMet = allMet && ratio <= 17.0 && sameWorst < 5.0 && changingWorst < 5.0;

        std::printf("Port panes offscreen, %s, medians of %d interleaved rounds\n",
                    systemPorts ? "system port list" : "no serial ports", rounds);
        std::printf("  build + destroy 1 pane    %8.2f ms\n", oneMs);
        std::printf("  build + destroy 16 panes  %8.2f ms (%.2f ms a pane)\n", sixteenMs,
                    sixteenMs / 16);
        std::printf("  16 panes / 1 pane %.2fx (bar ~17x) -> %s\n", ratio,
                    benchreport::verdict(ratio <= 17.0));
        std::printf("  updateDisplay + updateSettings, same records: median %.3f ms, worst "
                    "%.3f ms of 1000 (bar 5 ms) -> %s\n",
                    median(same), sameWorst, benchreport::verdict(sameWorst < 5.0));
        std::printf("  records changed, shown and read back: median %.3f ms, worst %.3f ms of "
                    "1000 (bar 5 ms) -> %s\n",
                    median(changing), changingWorst, benchreport::verdict(changingWorst < 5.0));
    }
    benchreport::bar("all of the above", allMet);
    return 0;
}
