// The plot view and panel on a full buffer (offscreen platform): paints of a 1920 x 1080 view
// into an image with 100000 samples of 32 channels in view (decimated per pixel column),
// the same with 10000 samples, a 1000-sample window (one point per row, antialiased), the
// statistics refresh of the panel over the whole buffer, the CSV export, and the panel's
// ingest of 32-value lines against the bare parser and buffer. Prints each figure and
// whether its bar is met. Optional argument: the number of paints (default 100).
#include "plot/plot_buffer.h"
#include "plot/plot_panel.h"
#include "plot/plot_parser.h"
#include "plot/plot_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kChannels = 32;
constexpr qsizetype kChunk = 4096;

double value(int channel, qint64 i)
{
    // Smooth waves, a ramp and noise, so curves cross and decimated columns are tall.
    switch (channel % 4) {
    case 0:
        return std::sin(double(i) / (50.0 + channel)) * (channel + 1);
    case 1:
        return double(i % 997) / 100.0 - channel;
    case 2:
        return double((i * 7919 + channel * 104729) % 1000) / 250.0;
    default:
        return i % 5000 == 0 ? 40.0 : channel * 0.5;
    }
}

void fillBuffer(PlotBuffer &buffer, qint64 rows)
{
    QList<double> row(kChannels);
    for (qint64 i = 0; i < rows; ++i) {
        for (int c = 0; c < kChannels; ++c)
            row[c] = value(c, i);
        buffer.append(double(i) * 0.001, row);
    }
}

struct Times
{
    double median = 0;
    double slowest = 0;
};

Times paintTimes(PlotView &view, int paints)
{
    QImage image(view.size(), QImage::Format_RGB32);
    view.render(&image); // warm the glyph cache
    std::vector<double> ms;
    ms.reserve(paints);
    for (int i = 0; i < paints; ++i) {
        QElapsedTimer t;
        t.start();
        view.render(&image);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

QByteArray lines32(qint64 rows)
{
    QByteArray out;
    for (qint64 i = 0; i < rows; ++i) {
        for (int c = 0; c < kChannels; ++c) {
            if (c)
                out += ',';
            out += QByteArray::number(value(c, i), 'f', 3);
        }
        out += '\n';
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int paints = argc > 1 ? qMax(1, atoi(argv[1])) : 100;

    PlotBuffer full(100000);
    fillBuffer(full, 100000);
    PlotBuffer tenth(100000);
    fillBuffer(tenth, 10000);

    PlotView view;
    view.resize(1920, 1080);
    view.setBuffer(&full);
    view.setWindow(0);
    std::printf("Plot view, 1920 x 1080, %d channels, %d paints each\n", kChannels, paints);
    const Times big = paintTimes(view, paints);
    std::printf("  100000 rows, whole buffer (decimated): median %6.2f ms  slowest %6.2f ms\n",
                big.median, big.slowest);
    std::printf("    bar: median under 10 ms: %s; slowest under 16 ms: %s\n",
                verdict(big.median < 10), verdict(big.slowest < 16));
    view.setBuffer(&tenth);
    const Times small = paintTimes(view, paints);
    const double ratio = big.median / small.median;
    std::printf("   10000 rows, whole buffer (decimated): median %6.2f ms  slowest %6.2f ms\n",
                small.median, small.slowest);
    std::printf("    10x the rows: %.2fx the time; bar at most ~12x: %s\n", ratio,
                verdict(ratio <= 12.5));
    view.setBuffer(&full);
    view.setWindow(1000);
    const Times window = paintTimes(view, paints);
    std::printf("  window 1000 (one point per row, antialiased): median %6.2f ms  slowest %6.2f "
                "ms\n",
                window.median, window.slowest);

    // The panel over a full buffer fed through ingest.
    const QByteArray input = lines32(100000);
    PlotPanel panel;
    PlotConfig config;
    config.visible = true;
    config.window = 0;
    panel.setConfig(config);
    double now = 0;
    panel.setTimeSource([&now] { return now; });
    QElapsedTimer t;
    t.start();
    for (qsizetype at = 0; at < input.size(); at += kChunk) {
        now += 0.001;
        panel.ingest(
            QByteArray::fromRawData(input.constData() + at, qMin(kChunk, input.size() - at)),
            QString());
    }
    const double panelMs = t.nsecsElapsed() / 1e6;

    PlotParser parser;
    PlotBuffer bare(100000);
    QList<QList<double>> rows;
    t.start();
    for (qsizetype at = 0; at < input.size(); at += kChunk) {
        parser.feed(
            QByteArray::fromRawData(input.constData() + at, qMin(kChunk, input.size() - at)), rows);
        for (const QList<double> &row : rows)
            bare.append(0, row);
        rows.clear();
    }
    const double bareMs = t.nsecsElapsed() / 1e6;
    const double mb = input.size() / 1e6;
    std::printf("Plot panel, %lld lines of %d values (%.1f MB) in 4 KiB chunks\n",
                qint64(panel.buffer().total()), kChannels, mb);
    std::printf("  ingest %.1f ms (%.1f MB/s); bare parser and buffer %.1f ms (%.1f MB/s): "
                "%+.1f%%; bar at most +25%%: %s\n",
                panelMs, mb / panelMs * 1000, bareMs, mb / bareMs * 1000,
                (panelMs / bareMs - 1) * 100, verdict(panelMs <= bareMs * 1.25));

    // The statistics refresh: the eighth tick refreshes, the seven before only count.
    std::vector<double> refresh;
    for (int k = 0; k < 20; ++k) {
        for (int i = 0; i < 7; ++i)
            panel.onRefreshTick();
        t.start();
        panel.onRefreshTick();
        refresh.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(refresh.begin(), refresh.end());
    std::printf("  statistics refresh over 100000 x %d: median %.2f ms  slowest %.2f ms; bar "
                "under one 33 ms tick: %s\n",
                kChannels, refresh[refresh.size() / 2], refresh.back(),
                verdict(refresh.back() < 33));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plot.csv"));
    QString error;
    std::vector<double> exports;
    qint64 size = 0;
    for (int k = 0; k < 5; ++k) {
        t.start();
        if (!panel.exportCsv(path, &error)) {
            std::printf("  export failed: %s\n", qPrintable(error));
            return 1;
        }
        exports.push_back(t.nsecsElapsed() / 1e6);
        size = QFileInfo(path).size();
    }
    std::sort(exports.begin(), exports.end());
    const double exportMs = exports[exports.size() / 2];
    std::printf("  CSV export: %.1f MB in %.1f ms (median of 5): %.1f MB/s\n", size / 1e6, exportMs,
                size / 1e6 / exportMs * 1000);
    return 0;
}
