// The plot view and panel on a full buffer (offscreen platform): paints of a 1920 x 1080 view
// into an image with 100000 samples of 32 channels in view (decimated per pixel column),
// the same with 10000 samples, a 1000-sample window (one point per row, antialiased), the
// statistics refresh of the panel over the whole buffer, the CSV export, and the panel's
// ingest of 32-value lines against the bare parser and buffer. Prints each figure and
// whether its bar is met. Times are wall clock and this thread's processor time: on a
// shared machine the thread waits for a core, and the processor time shows the work
// itself; the bars are judged on both. Last, the stall: a shown panel of 32 channels fed
// 16 KiB of lines every 2 ms for 5 s, with the worst gap between turns of the event loop
// (bar: 50 ms).
// Usage: bench_plot_view [--paints=N] (default 100).
#include "bench_report.h"
#include "plot/plot_buffer.h"
#include "plot/plot_panel.h"
#include "plot/plot_parser.h"
#include "plot/plot_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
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

double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Wall and processor time of one stretch of work.
struct Stopwatch
{
    QElapsedTimer wall;
    double cpu0 = 0;
    void start()
    {
        wall.start();
        cpu0 = cpuMs();
    }
    std::pair<double, double> elapsed() const
    {
        return {wall.nsecsElapsed() / 1e6, cpuMs() - cpu0};
    }
};

struct Times
{
    double median = 0;
    double slowest = 0;
    double cpuMedian = 0;
    double cpuSlowest = 0;
};

Times summary(std::vector<double> wall, std::vector<double> cpu)
{
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], wall.back(), cpu[cpu.size() / 2], cpu.back()};
}

void print(const char *what, const Times &t)
{
    std::printf("  %s: median %6.2f ms, slowest %6.2f ms (processor %6.2f, %6.2f)\n", what,
                t.median, t.slowest, t.cpuMedian, t.cpuSlowest);
}

Times paintTimes(PlotView &view, int paints)
{
    QImage image(view.size(), QImage::Format_RGB32);
    view.render(&image); // warm the glyph cache
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < paints; ++i) {
        Stopwatch t;
        t.start();
        view.render(&image);
        const auto [w, c] = t.elapsed();
        wall.push_back(w);
        cpu.push_back(c);
    }
    return summary(wall, cpu);
}

using benchreport::verdict;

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
    double paintsArg = 100;
    benchreport::parseArgs(argc, argv, "[--paints=N (default 100)]", {{"paints", &paintsArg}});
    const int paints = qMax(1, int(paintsArg));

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
    print("100000 rows, whole buffer (decimated)", big);
    std::printf("    bar median under 10 ms: wall %s, processor %s; slowest under 16 ms: wall %s, "
                "processor %s\n",
                verdict(big.median < 10), verdict(big.cpuMedian < 10), verdict(big.slowest < 16),
                verdict(big.cpuSlowest < 16));
    view.setBuffer(&tenth);
    const Times small = paintTimes(view, paints);
    print("10000 rows, whole buffer (decimated)", small);
    const double ratio = big.cpuMedian / small.cpuMedian;
    std::printf("    10x the rows: %.2fx the processor time; bar at most ~12x: %s\n", ratio,
                verdict(ratio <= 12.5));
    view.setBuffer(&full);
    view.setWindow(1000);
    print("window 1000 (one point per row, antialiased)", paintTimes(view, paints));

    // The panel over a full buffer fed through ingest.
    const QByteArray input = lines32(100000);
    PlotPanel panel;
    PlotConfig config;
    config.visible = true;
    config.window = 0;
    panel.setConfig(config);
    double now = 0;
    panel.setTimeSource([&now] { return now; });
    Stopwatch t;
    t.start();
    for (qsizetype at = 0; at < input.size(); at += kChunk) {
        now += 0.001;
        panel.ingest(
            QByteArray::fromRawData(input.constData() + at, qMin(kChunk, input.size() - at)),
            QString());
    }
    const double panelMs = t.elapsed().second;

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
    const double bareMs = t.elapsed().second;
    const double mb = input.size() / 1e6;
    std::printf("Plot panel, %lld lines of %d values (%.1f MB) in 4 KiB chunks\n",
                qint64(panel.buffer().total()), kChannels, mb);
    std::printf("  processor time: ingest %.1f ms (%.1f MB/s); bare parser and buffer %.1f ms "
                "(%.1f MB/s): %+.1f%%; bar at most +25%%: %s\n",
                panelMs, mb / panelMs * 1000, bareMs, mb / bareMs * 1000,
                (panelMs / bareMs - 1) * 100, verdict(panelMs <= bareMs * 1.25));

    // The statistics refresh: the eighth tick refreshes, the seven before only count. New
    // lines arrive between refreshes, as they do live, so the table's cells change.
    std::vector<double> refresh;
    std::vector<double> refreshCpu;
    const QByteArray more = lines32(300);
    for (int k = 0; k < 20; ++k) {
        now += 0.25;
        panel.ingest(more.mid(k * 1000 % (more.size() / 2), more.size() / 2), QString());
        for (int i = 0; i < 7; ++i)
            panel.onRefreshTick();
        t.start();
        panel.onRefreshTick();
        QCoreApplication::processEvents(); // the table's deferred work
        const auto [w, c] = t.elapsed();
        refresh.push_back(w);
        refreshCpu.push_back(c);
    }
    const Times stats = summary(refresh, refreshCpu);
    print("statistics refresh over 100000 x 32", stats);
    std::printf("    bar under one 33 ms tick: wall %s, processor %s\n",
                verdict(stats.slowest < 33), verdict(stats.cpuSlowest < 33));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plot.csv"));
    QString error;
    std::vector<double> exports;
    std::vector<double> exportsCpu;
    qint64 size = 0;
    for (int k = 0; k < 5; ++k) {
        t.start();
        if (!panel.exportCsv(path, &error)) {
            std::printf("  export failed: %s\n", qPrintable(error));
            return 1;
        }
        const auto [w, c] = t.elapsed();
        exports.push_back(w);
        exportsCpu.push_back(c);
        size = QFileInfo(path).size();
    }
    const Times csv = summary(exports, exportsCpu);
    std::printf("  CSV export: %.1f MB, median of 5 %.1f ms (%.1f MB/s), processor %.1f ms "
                "(%.1f MB/s)\n",
                size / 1e6, csv.median, size / 1e6 / csv.median * 1000, csv.cpuMedian,
                size / 1e6 / csv.cpuMedian * 1000);

    // The stall: a shown panel fed as a fast 32-channel device feeds it, its own clock.
    {
        PlotPanel shown;
        PlotConfig live;
        live.visible = true;
        shown.setConfig(live);
        shown.resize(1280, 720);
        shown.show();
        QCoreApplication::processEvents();
        const QByteArray feed = lines32(20000);
        constexpr qsizetype kFeedBytes = 16384;
        qsizetype at = 0;
        qint64 fed = 0;
        QTimer feeder;
        feeder.setTimerType(Qt::PreciseTimer);
        feeder.setInterval(2);
        QObject::connect(&feeder, &QTimer::timeout, &feeder, [&] {
            if (at + kFeedBytes > feed.size())
                at = 0;
            shown.ingest(QByteArray::fromRawData(feed.constData() + at, kFeedBytes), QString());
            at += kFeedBytes;
            fed += kFeedBytes;
        });
        QElapsedTimer clock;
        clock.start();
        feeder.start();
        qint64 last = 0;
        qint64 worst = 0;
        while (clock.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
        }
        feeder.stop();
        std::printf("Shown panel fed 16 KiB of 32-channel lines every 2 ms for 5 s: %.1f MB fed "
                    "(%.1f MB/s), %lld lines taken, worst event-loop gap %.1f ms\n",
                    fed / 1e6, fed / 1e6 / 5, qint64(shown.buffer().total()), worst / 1e6);
        std::printf("    bar worst gap at most 50 ms: %s\n", verdict(worst <= 50000000));
    }
    return 0;
}
