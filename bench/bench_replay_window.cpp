// Opening a 2 GiB recording (generated in the temporary folder, deleted afterwards) in a
// replay window on the offscreen platform, not quiet, while a 1 ms probe timer records the
// longest gap between its ticks; beside it the headless indexing of the same file (before and
// after the window, as the page cache warms) and the peak resident memory of opening a 1 MiB
// recording. Bars: worst gap under 100 ms; opening within 1.2x the headless indexing; peak
// resident memory less than 32 MiB above the 1 MiB opening's.
// PELORIN_REPLAY_WINDOW_BENCH_MIB sets another size.
#include "bench_report.h"
#include "replay/replay_document.h"
#include "replay/replay_window.h"
#include "replay_generate.h"
#include "port/settings_service.h"
#include "support/peak_memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

double seconds(qint64 ns)
{
    return double(ns) / 1e9;
}

// Indexes the whole file without a window, as the window does in its quiet mode.
qint64 headlessIndexNs(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    auto doc = ReplayDocument::open(path, false, nullptr);
    if (!doc)
        return -1;
    ReplayIndexerOptions options;
    options.checkpointEvents = 1024;
    options.checkpointBytes = 65536;
    ReplayIndexer indexer = doc->indexer(options);
    while (indexer.step(ReplayWindow::kIndexStepBytes)) {
    }
    doc->adoptIndexedBookmarks();
    return timer.nsecsElapsed();
}

struct WindowRun
{
    bool opened = false;
    qint64 ns = 0;
    qint64 worstGapNs = 0;
    qint64 peakKiB = 0;
    qint64 events = 0;
};

WindowRun openInWindow(const QString &path)
{
    WindowRun run;
    testsupport::resetPeakResident();
    ReplayServices services;
    services.displayFormat = SettingsService::defaultFormatSettings();
    ReplayWindow window(services);
    window.show();
    QCoreApplication::processEvents();

    QElapsedTimer probe;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        run.worstGapNs = std::max(run.worstGapNs, probe.nsecsElapsed());
        probe.restart();
    });
    QElapsedTimer timer;
    timer.start();
    probe.start();
    tick.start();
    QString error;
    run.opened = window.openFile(path, false, &error, false);
    QCoreApplication::processEvents();
    run.worstGapNs = std::max(run.worstGapNs, probe.nsecsElapsed());
    tick.stop();
    run.ns = timer.nsecsElapsed();
    if (!run.opened)
        std::printf("could not open %s: %s\n", qPrintable(path), qPrintable(error));
    else
        run.events = window.document()->index().eventCount;
    run.peakKiB = testsupport::peakResidentKiB();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 mib = qEnvironmentVariableIsSet("PELORIN_REPLAY_WINDOW_BENCH_MIB")
                           ? qEnvironmentVariableIntValue("PELORIN_REPLAY_WINDOW_BENCH_MIB")
                           : 2048;
    QTemporaryDir dir(QStringLiteral("/tmp/pelorin-replay-window-bench-XXXXXX"));
    if (!dir.isValid() || mib <= 0)
        return 1;
    const QString small = dir.filePath(QStringLiteral("small.vynlog"));
    const QString big = dir.filePath(QStringLiteral("big.vynlog"));
    QElapsedTimer timer;
    timer.start();
    if (!replaybench::generate(small, 1 << 20, 4, 64) ||
        !replaybench::generate(big, mib << 20, 4, 64)) {
        std::printf("could not write the recordings in %s\n", qPrintable(dir.path()));
        return 1;
    }
    std::printf("generated %lld MiB in %.1f s\n", mib, seconds(timer.nsecsElapsed()));

    const WindowRun smallRun = openInWindow(small);
    const qint64 headlessBefore = headlessIndexNs(big);
    const WindowRun bigRun = openInWindow(big);
    const qint64 headlessAfter = headlessIndexNs(big);
    if (!smallRun.opened || !bigRun.opened || headlessBefore < 0 || headlessAfter < 0)
        return 1;
    const qint64 headless = (headlessBefore + headlessAfter) / 2;

    std::printf("1 MiB recording: opened in %.3f s, peak resident %lld KiB\n", seconds(smallRun.ns),
                smallRun.peakKiB);
    std::printf("%lld MiB recording, %lld events: headless indexing %.2f s and %.2f s; "
                "window %.2f s (%.2fx the mean), worst probe gap %.1f ms, peak resident "
                "%lld KiB (+%lld KiB)\n",
                mib, bigRun.events, seconds(headlessBefore), seconds(headlessAfter),
                seconds(bigRun.ns), double(bigRun.ns) / double(headless),
                double(bigRun.worstGapNs) / 1e6, bigRun.peakKiB, bigRun.peakKiB - smallRun.peakKiB);
    bool met = benchreport::bar("worst gap under 100 ms", bigRun.worstGapNs < 100000000);
    met &= benchreport::bar("opening within 1.2x the headless indexing",
                            double(bigRun.ns) <= 1.2 * double(headless));
    met &= benchreport::bar("peak resident memory under 32 MiB above the 1 MiB opening",
                            bigRun.peakKiB - smallRun.peakKiB < 32 * 1024);
    return met ? 0 : 2;
}
