// One shown pane fed as a board feeds it: a writer process writes one line at a time through
// a socat pty pair, so that each line arrives as a read of its own. 10-byte lines at 100 a
// second for 30 s, then 100-byte lines at 100 a second (10 KB/s) for 60 s. Prints the pane's
// resident growth against the bytes received (as the process sees it, and after malloc_trim
// gave back what is free), the span index's entries, its count of bytes and the room its
// arrays really hold, and the event loop's worst gap. Bars: the index holds at most 1.25x its
// count; record, log and taps complete.
// Run under Xvfb for a real window (xvfb-run -a -s '-screen 0 1280x800x24'); without a
// display it runs offscreen. Argument: --scale=F multiplies both durations (default 1).
#include "bench_report.h"
#include "small_reads_rig.h"

#include <QApplication>

#include <cstdio>
#include <malloc.h>

namespace {

struct Run
{
    int length = 0;
    double rate = 0;
    double seconds = 0;
};

bool feed(const Run &run)
{
    testsupport::TempFolder folder;
    std::unique_ptr<testsupport::ListedPorts> ports;
    auto panes = smallreads::makePanes(1, folder.path(), &ports);
    if (panes.empty())
        return false;
    smallreads::FedPane &fed = *panes.front();
    fed.pane->resize(800, 600);
    fed.pane->show();
    if (!fed.pane->start()) {
        std::printf("the pane did not open its port\n");
        return false;
    }
    QCoreApplication::processEvents();
    malloc_trim(0);
    const qint64 beforeKiB = testsupport::residentKiB();

    smallreads::GapProbe probe;
    probe.start();
    auto writer = smallreads::startWriter(panes, run.rate, run.length);
    testsupport::waitUntil([] { return false; }, int(run.seconds * 1000));
    const qint64 lines = smallreads::stopWriter(*writer);
    const qint64 bytes = lines * run.length;
    testsupport::waitUntil([&] { return fed.tapped >= bytes; }, 10000);
    testsupport::waitUntil([] { return false; }, 200);
    probe.stop();
    const double worstGapMs = probe.takeWorstMs();
    const qint64 afterKiB = testsupport::residentKiB();
    malloc_trim(0);
    const qint64 trimmedKiB = testsupport::residentKiB();
    const smallreads::IndexFigures index = smallreads::indexFigures(fed.pane->displaySpans());
    fed.pane->stop();
    smallreads::releaseWriter(*writer);
    const bool complete = lines > 0 && fed.complete(bytes);

    const double growth = double(afterKiB - beforeKiB) * 1024.0;
    const double trimmedGrowth = double(trimmedKiB - beforeKiB) * 1024.0;
    std::printf("%d-byte lines, %.0f a second for %.0f s: %lld bytes received in %lld reads or "
                "fewer\n",
                run.length, run.rate, run.seconds, bytes, lines);
    std::printf("  resident %lld KiB before, +%.1f MiB after (%.1f bytes per received byte); "
                "after malloc_trim +%.1f MiB (%.1f)\n",
                beforeKiB, growth / 1048576.0, growth / double(std::max<qint64>(bytes, 1)),
                trimmedGrowth / 1048576.0, trimmedGrowth / double(std::max<qint64>(bytes, 1)));
    std::printf("  span index: %lld entries, count %lld bytes, its arrays hold %lld bytes "
                "(%.2fx); worst event-loop gap %.1f ms\n",
                index.entries, index.count, index.room,
                double(index.room) / double(std::max<qint64>(index.count, 1)),
                worstGapMs);
    bool met = benchreport::bar(QByteArray::number(run.length) +
                                    "-byte lines: the span index holds at most 1.25x its count",
                                index.room <= index.count + index.count / 4);
    met &= benchreport::bar(QByteArray::number(run.length) +
                                "-byte lines: record, log and taps complete",
                            complete);
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    double scale = 1;
    benchreport::parseArgs(argc, argv, "[--scale=F]", {{"scale", &scale}});
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    bool met = true;
    for (const Run &run : {Run{10, 100, 30 * scale}, Run{100, 100, 60 * scale}})
        met = feed(run) && met;
    std::printf("%s\n", met ? "all bars met" : "some bars missed");
    return 0;
}
