// Sixteen busy panes in one shown window, each on its own socat pty pair, fed by one writer
// process one line a write: by default 10 KB/s to each pane in 100-byte lines, until every
// view is full (it has trimmed once: about 18 minutes with the default display buffer), then
// 5 minutes more. Each pane's session record has the share the main window gives 16 panes.
// Prints the resident memory every 30 s beside the views' characters, the event loop's
// worst gap since the last line and the worst of the gaps during which a view trimmed.
// Bars: under 1 GiB resident throughout; over the last 5
// minutes (the views full) a growth of at most 5 MiB a minute; no event-loop gap above 50 ms
// (keys answer within it); record, log and taps of every pane complete; with --against=MiB
// (the figure of the 100-byte run), the end within 1.2x of it.
// Run under Xvfb for a real window (xvfb-run -a -s '-screen 0 1280x800x24'); without a
// display it runs offscreen. Options: --line=B bytes a line (default 100), --rate=B bytes a
// second to each pane (default 10000), --panes=N (default 16), --tail=S seconds after the views
// are full (default 300), --against=MiB, --stop-above=MiB
// (default 4096: a run whose memory outgrows it stops there, so that it cannot take the
// machine's memory; its bars are missed).
#include "bench_report.h"
#include "small_reads_rig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Sample
{
    double seconds = 0;
    qint64 residentKiB = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    double line = 100;
    double rate = 10000;
    double paneCount = 16;
    double against = 0;
    double stopAbove = 4096;
    double tail = 300;
    benchreport::parseArgs(
        argc, argv, "[--line=B] [--rate=B] [--panes=N] [--tail=S] [--against=MiB] [--stop-above=MiB]",
        {{"line", &line},
                            {"rate", &rate},
                            {"panes", &paneCount},
                            {"tail", &tail},
                            {"against", &against},
                            {"stop-above", &stopAbove}});
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    const int length = std::max(2, int(line));
    const int count = std::max(1, int(paneCount));
    const double linesPerSecond = rate / length;

    testsupport::TempFolder folder;
    std::unique_ptr<testsupport::ListedPorts> ports;
    auto panes = smallreads::makePanes(count, folder.path(), &ports);
    if (panes.empty())
        return 1;
    QWidget window;
    auto *grid = new QGridLayout(&window);
    const int columns = int(std::ceil(std::sqrt(double(count))));
    for (int i = 0; i < count; ++i)
        grid->addWidget(panes[size_t(i)]->pane.get(), i / columns, i % columns);
    window.resize(1280, 800);
    window.show();
    const qint64 recordShare = SessionRecorder::capacityForPorts(count);
    for (const auto &fed : panes) {
        fed->pane->setSessionRecordCapacity(recordShare);
        if (!fed->pane->start()) {
            std::printf("a pane did not open its port\n");
            return 1;
        }
    }
    QCoreApplication::processEvents();
    const qint64 budget = SettingsService::defaultFormatSettings().DisplayBufferSize;
    std::printf("platform %s; %d panes, %d-byte lines, %.0f bytes a second each (%.0f writes a "
                "second in all); DisplayBufferSize %lld\n",
                qPrintable(QGuiApplication::platformName()), count, length, rate,
                linesPerSecond * count, budget);
    std::printf("%8s %10s %14s %14s %12s %12s\n", "seconds", "RSS MiB", "view chars min",
                "received MB", "worst gap ms", "trim gap ms");

    QElapsedTimer clock;
    clock.start();
    // A gap during which a view's characters fell had a trim step in it.
    std::vector<int> probeChars(size_t(count), 0);
    smallreads::GapProbe probe([&] {
        bool fell = false;
        for (int i = 0; i < count; ++i) {
            const int chars = panes[size_t(i)]->document()->characterCount();
            fell = fell || chars < probeChars[size_t(i)];
            probeChars[size_t(i)] = chars;
        }
        return fell;
    });
    double worstGapMs = 0;
    double worstTrimGapMs = 0;

    // A view is full once it has trimmed: its character count fell.
    bool outgrown = false;
    std::vector<int> lastChars(size_t(count), 0);
    std::vector<bool> full(size_t(count), false);
    std::vector<Sample> samples;
    qint64 peakKiB = 0;
    auto sample = [&] {
        int fewest = std::numeric_limits<int>::max();
        qint64 received = 0;
        for (int i = 0; i < count; ++i) {
            fewest = std::min(fewest, panes[size_t(i)]->document()->characterCount());
            received += panes[size_t(i)]->pane->receivedByteCount();
        }
        const qint64 kib = testsupport::residentKiB();
        peakKiB = std::max(peakKiB, kib);
        const double seconds = double(clock.elapsed()) / 1000.0;
        samples.push_back({seconds, kib});
        const double gapMs = probe.takeWorstMs();
        const double trimGapMs = probe.takeWorstMarkedMs();
        std::printf("%8.0f %10.1f %14d %14.2f %12.1f %12.1f\n", seconds, double(kib) / 1024.0,
                    fewest, double(received) / 1e6, gapMs, trimGapMs);
        std::fflush(stdout);
        worstGapMs = std::max(worstGapMs, gapMs);
        worstTrimGapMs = std::max(worstTrimGapMs, trimGapMs);
    };
    QTimer fullness;
    fullness.setInterval(1000);
    QObject::connect(&fullness, &QTimer::timeout, &fullness, [&] {
        for (int i = 0; i < count; ++i) {
            const int chars = panes[size_t(i)]->document()->characterCount();
            if (chars < lastChars[size_t(i)])
                full[size_t(i)] = true;
            lastChars[size_t(i)] = chars;
        }
        if (testsupport::residentKiB() > qint64(stopAbove * 1024)) {
            outgrown = true;
            sample();
        }
    });
    QTimer printer;
    printer.setInterval(30000);
    QObject::connect(&printer, &QTimer::timeout, &printer, sample);

    sample();
    probe.start();
    fullness.start();
    printer.start();
    auto writer = smallreads::startWriter(panes, linesPerSecond, length);
    // A view fills in about budget / rate seconds; a run that cannot fill them stops at 3x.
    const int limitMs = int(3.0 * double(budget) / rate * 1000.0);
    testsupport::waitUntil(
        [&] {
            return outgrown || std::all_of(full.begin(), full.end(), [](bool f) { return f; });
        },
        limitMs);
    if (outgrown)
        std::printf("stopped: resident memory above %.0f MiB\n", stopAbove);
    const bool allFull = std::all_of(full.begin(), full.end(), [](bool f) { return f; });
    sample();
    const double fullAt = samples.back().seconds;
    if (allFull && !outgrown) {
        testsupport::waitUntil([&] { return outgrown; }, int(tail * 1000));
        sample();
    }
    printer.stop();
    fullness.stop();
    probe.stop();
    const qint64 lines = smallreads::stopWriter(*writer);
    const qint64 bytes = lines * length;
    testsupport::waitUntil(
        [&] {
            return std::all_of(panes.begin(), panes.end(),
                               [&](const auto &fed) { return fed->tapped >= bytes; });
        },
        30000);
    for (const auto &fed : panes)
        fed->pane->stop();
    int complete = 0;
    for (const auto &fed : panes)
        complete += lines > 0 && fed->complete(bytes) ? 1 : 0;
    smallreads::releaseWriter(*writer);

    const Sample &end = samples.back();
    auto fiveBefore = std::find_if(samples.rbegin(), samples.rend(), [&](const Sample &s) {
        return s.seconds <= end.seconds - 300;
    });
    const Sample &from = fiveBefore != samples.rend() ? *fiveBefore : samples.front();
    const double minutes = std::max(1e-3, (end.seconds - from.seconds) / 60.0);
    const double perMinute = double(end.residentKiB - from.residentKiB) / 1024.0 / minutes;
    std::printf("%s after %.0f s, the run ended at %.0f s; %lld lines (%lld bytes) to each pane; resident at the end %.1f "
                "MiB, peak %.1f MiB; over the last %.1f minutes %+.1f MiB a minute; worst gap "
                "%.1f ms (%.1f ms with a trim); %d of %d panes complete\n",
                allFull ? "every view full" : "NOT every view full", fullAt, end.seconds, lines,
                bytes,
                double(end.residentKiB) / 1024.0, double(peakKiB) / 1024.0, minutes, perMinute,
                worstGapMs, worstTrimGapMs, complete, count);
    // A longer tail shows whether the growth after full levels off: the documents keep the
    // text they removed in their buffers until a buffer is nearly full, then compact it.
    qint64 tailPeakKiB = 0;
    for (const Sample &s : samples) {
        if (s.seconds >= fullAt)
            tailPeakKiB = std::max(tailPeakKiB, s.residentKiB);
    }
    const auto atFull = std::find_if(samples.begin(), samples.end(),
                                     [&](const Sample &s) { return s.seconds >= fullAt; });
    if (atFull != samples.end() && end.seconds > atFull->seconds) {
        std::printf("from the views full (%.1f MiB) to the end: %+.1f MiB a minute over %.1f "
                    "minutes, peak %.1f MiB\n",
                    double(atFull->residentKiB) / 1024.0,
                    double(end.residentKiB - atFull->residentKiB) / 1024.0 /
                        ((end.seconds - atFull->seconds) / 60.0),
                    (end.seconds - atFull->seconds) / 60.0, double(tailPeakKiB) / 1024.0);
    }
    bool met = benchreport::bar("every view full within 3x the time to fill it", allFull);
    met &= benchreport::bar("under 1 GiB resident throughout", peakKiB < 1024 * 1024);
    met &= benchreport::bar("the last 5 minutes grow at most 5 MiB a minute", perMinute <= 5.0);
    met &= benchreport::bar("no event-loop gap above 50 ms", worstGapMs <= 50);
    met &= benchreport::bar("record, log and taps of every pane complete", complete == count);
    if (against > 0)
        met &= benchreport::bar("within 1.2x of the given figure",
                                double(end.residentKiB) / 1024.0 <= 1.2 * against);
    std::printf("%s\n", met ? "all bars met" : "some bars missed");
    // The panes go before the window that holds them.
    for (const auto &fed : panes)
        fed->pane.reset();
    return 0;
}
