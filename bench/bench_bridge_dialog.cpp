// The Bridges dialog's per-second work and its traffic graph. refreshList (the rebuild on a
// change) and refreshStats (the tick) with 1, 16 and 256 bridges over switched-off panes;
// the sparkline painted into an image at 240 and 1920 px with 120 samples.
// Bars: 16x the bridges at most ~20x the time; 256 bridges refreshed in under 20 ms (a
// fiftieth of the 1000 ms tick); at least 1000 sparkline paints a second at both widths.
// Medians of 15 runs (optional argument: runs), wall clock on the offscreen platform.
#include "bench_report.h"
#include "bridge/bridge_manager.h"
#include "bridge/bridgedialog.h"
#include "port/settings_service.h"
#include "terminal/serialportwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

// Milliseconds of one call of the dialog's slot, median of `runs`.
double timeSlot(BridgeDialog &dialog, const char *slot, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        QMetaObject::invokeMethod(&dialog, slot);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return medianOf(ms);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double runsOption = 15;
    benchreport::parseArgs(argc, argv, "[--runs=N]", {{"runs", &runsOption}});
    const int runs = std::max(1, int(runsOption));

    // 24 panes give 552 distinct one-way pairs, enough for 256 bridges.
    const int paneCount = 24;
    std::vector<std::unique_ptr<SerialPortWidget>> panes;
    QList<SerialPortWidget *> paneList;
    QStringList names;
    for (int i = 0; i < paneCount; ++i) {
        panes.push_back(std::make_unique<SerialPortWidget>());
        panes.back()->setPortIndex(i);
        panes.back()->applySettings(
            SettingsService::defaultPortSettings(QStringLiteral("/nonexistent/ttyBench%1").arg(i)));
        paneList << panes.back().get();
        names << QStringLiteral("COM%1").arg(i + 1);
    }

    double listMs[3] = {};
    double statsMs[3] = {};
    const int counts[3] = {1, 16, 256};
    for (int k = 0; k < 3; ++k) {
        BridgeManager manager;
        manager.setPaneStateApplier(
            [](SerialPortWidget *, bool, FanoutMode, const QStringList &) {});
        manager.setPorts(paneList);
        QList<BridgeConfig> configs;
        for (int a = 0; a < paneCount && configs.size() < counts[k]; ++a) {
            for (int b = 0; b < paneCount && configs.size() < counts[k]; ++b) {
                if (a == b)
                    continue;
                BridgeConfig c;
                c.name = QStringLiteral("Bridge %1").arg(configs.size() + 1);
                c.portA = a;
                c.portB = b;
                c.direction = BridgeDirection::AToB;
                c.enabled = false;
                configs << c;
            }
        }
        manager.setConfigs(configs);
        BridgeDialog dialog(&manager, names);
        listMs[k] = timeSlot(dialog, "refreshList", runs);
        statsMs[k] = timeSlot(dialog, "refreshStats", runs);
        std::printf("%3d bridges (%d in the list): refreshList %.3f ms, refreshStats %.3f ms\n",
                    counts[k], int(manager.configs().size()), listMs[k], statsMs[k]);
    }
    benchreport::bar("refreshList 16x bridges <= ~20x time", listMs[2] <= listMs[1] * 20.0 * 1.05);
    benchreport::bar("refreshStats 16x bridges <= ~20x time",
                     statsMs[2] <= std::max(statsMs[1], 0.001) * 20.0 * 1.05);
    benchreport::bar("256 bridges refreshList + refreshStats < 20 ms",
                     listMs[2] + statsMs[2] < 20.0);

    QList<BridgeLink::Sample> samples;
    for (int i = 0; i < 120; ++i)
        samples.append(BridgeLink::Sample{(i * 7919) % 5000, (i * 104729) % 3000, i % 9 == 0});
    for (const int width : {240, 1920}) {
        BridgeSparkline spark;
        spark.resize(width, 56);
        spark.setSamples(samples);
        QImage image(width, 56, QImage::Format_ARGB32_Premultiplied);
        std::vector<double> rates;
        for (int r = 0; r < runs; ++r) {
            const int paints = 200;
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < paints; ++i)
                spark.render(&image);
            rates.push_back(paints / (double(t.nsecsElapsed()) / 1e9));
        }
        const double rate = medianOf(rates);
        std::printf("sparkline %4d px, 120 samples: %.0f paints/s\n", width, rate);
        benchreport::bar(QByteArray("sparkline ") + QByteArray::number(width) +
                             " px >= 1000 paints/s",
                         rate >= 1000.0);
    }
    return 0;
}
