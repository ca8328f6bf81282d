// Replay over two 1 GiB recordings generated in the temporary folder (deleted afterwards),
// one of mixed records (4 to 64 bytes of data) and one of tiny records (1 to 16 bytes): a
// plain read loop as the baseline (with `wc -l` beside it), stepwise indexing, a forward
// search for an absent needle, a backward search from the end for a needle near the start,
// random seeks, and the peak resident memory they add. Bars, as ratios to the read loop of
// the same run: indexing at most 10x, forward search 15x, backward search 25x, memory under
// 32 MiB. Then parseLine per line on the fast and the general path.
// PELORIN_REPLAY_BENCH_MIB sets another size (0: parsing only).
#include "bench_report.h"
#include "replay_generate.h"
#include "replay/replay_index.h"
#include "replay/replay_reader.h"
#include "replay/replay_search.h"
#include "replay/vynlog_format.h"
#include "support/peak_memory.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using replaybench::generate;
using replaybench::kNearStart;
using replaybench::portInfo;

qint64 countLines(const QString &path, qint64 *bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return -1;
    QByteArray buffer(262144, Qt::Uninitialized);
    qint64 lines = 0;
    *bytes = 0;
    for (;;) {
        const qint64 n = f.read(buffer.data(), buffer.size());
        if (n <= 0)
            break;
        *bytes += n;
        const char *p = buffer.constData();
        const char *end = p + n;
        while ((p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))) != nullptr) {
            ++lines;
            ++p;
        }
    }
    return lines;
}

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

bool runSearch(const QString &path, const ReplayIndex &index, const ReplayQuery &query,
               qint64 start, ReplaySearch::Direction direction, std::optional<ReplayHit> *hit)
{
    auto device = std::make_unique<QFile>(path);
    if (!device->open(QIODevice::ReadOnly))
        return false;
    ReplaySearch search(std::move(device), &index, query, start, direction);
    while (!search.step(4 << 20)) {
    }
    *hit = search.found();
    return true;
}

int recordingRun(const char *name, int minData, int maxData)
{
    const qint64 mib = qEnvironmentVariableIsSet("PELORIN_REPLAY_BENCH_MIB")
                           ? qEnvironmentVariableIntValue("PELORIN_REPLAY_BENCH_MIB")
                           : 1024;
    QTemporaryDir dir(QStringLiteral("/tmp/pelorin-replay-bench-XXXXXX"));
    if (mib <= 0)
        return 0;
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath(QStringLiteral("bench.vynlog"));
    QElapsedTimer timer;
    timer.start();
    if (!generate(path, mib << 20, minData, maxData)) {
        std::printf("could not write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("== %s file (%d to %d bytes of data per record)\n", name, minData, maxData);
    std::printf("generated %lld MiB in %.1f s: %s\n", mib, seconds(timer), qPrintable(path));

    qint64 bytes = 0;
    countLines(path, &bytes); // warm the page cache
    // The best of three, so that one run disturbed by other work does not set the bars.
    double baseline = 0;
    qint64 lines = 0;
    for (int run = 0; run < 3; ++run) {
        timer.restart();
        lines = countLines(path, &bytes);
        baseline = run == 0 ? seconds(timer) : std::min(baseline, seconds(timer));
    }
    std::printf(
        "read loop (256 KiB reads, counting \\n; best of 3): %lld lines, %lld bytes, %.3f s\n",
        lines, bytes, baseline);
    QProcess wc;
    timer.restart();
    wc.start(QStringLiteral("wc"), {QStringLiteral("-l"), path});
    wc.waitForFinished(600000);
    std::printf("wc -l: %s in %.3f s\n", wc.readAllStandardOutput().trimmed().constData(),
                seconds(timer));

    // The generator's buffers raised the peak already: start from the current size.
    testsupport::resetPeakResident();
    const qint64 peakStart = testsupport::residentKiB();
    QFile device(path);
    if (!device.open(QIODevice::ReadOnly))
        return 1;
    ReplayIndex index;
    timer.restart();
    {
        ReplayIndexer indexer(&device, &index, {1024, 65536, 16777216});
        while (indexer.step(4 << 20)) {
        }
    }
    const double indexing = seconds(timer);
    std::printf("indexing in 4 MiB steps: %.3f s (%.1fx the read loop), %lld events, "
                "%zu checkpoints, %lld unreadable, %lld skipped, %lld reversals\n",
                indexing, indexing / baseline, index.eventCount, index.checkpoints.size(),
                index.unreadableLines, index.skippedLines, index.timeReversals);

    ReplayQuery absent;
    ReplayQuery::fromInput(QStringLiteral("needle-that-is-absent"), false, QStringLiteral("UTF-8"),
                           &absent, nullptr);
    std::optional<ReplayHit> hit;
    timer.restart();
    runSearch(path, index, absent, 0, ReplaySearch::Direction::Forward, &hit);
    const double forward = seconds(timer);
    std::printf("forward search, absent needle: %.3f s (%.1fx the read loop), %s\n", forward,
                forward / baseline, hit ? "found (unexpected)" : "not found");

    ReplayQuery near;
    ReplayQuery::fromInput(QLatin1String(kNearStart), false, QStringLiteral("UTF-8"), &near,
                           nullptr);
    timer.restart();
    runSearch(path, index, near, index.eventCount, ReplaySearch::Direction::Backward, &hit);
    const double backward = seconds(timer);
    std::printf("backward search from the end, needle near the start: %.3f s (%.1fx), hit at "
                "ordinal %lld\n",
                backward, backward / baseline, hit ? hit->endOrdinal : -1);
    const qint64 peakEnd = testsupport::peakResidentKiB();

    auto readerDevice = std::make_unique<QFile>(path);
    readerDevice->open(QIODevice::ReadOnly);
    ReplayReader reader(std::move(readerDevice), &index);
    QRandomGenerator rng(7);
    const int seeks = 2000;
    timer.restart();
    ReplayEvent event;
    for (int i = 0; i < seeks; ++i) {
        reader.seekOrdinal(qint64(rng.generate64() % quint64(index.eventCount)));
        reader.peek(&event);
    }
    std::printf("random seeks: %.1f us per seekOrdinal + peek (%d seeks)\n",
                seconds(timer) * 1e6 / seeks, seeks);

    const qint64 grown = peakEnd - peakStart;
    std::printf("peak resident memory grew by %lld KiB while indexing and searching\n", grown);
    const QByteArray prefix = QByteArray(name) + " file: ";
    benchreport::bar(prefix + "indexing <= 10x the read loop", indexing <= 10 * baseline);
    benchreport::bar(prefix + "forward search <= 15x", forward <= 15 * baseline);
    benchreport::bar(prefix + "backward search <= 25x", backward <= 25 * baseline);
    benchreport::bar(prefix + "memory < 32 MiB", grown < 32 * 1024);
    return 0;
}

// Indexing a recording of `count` bookmarks, each after an event, in steps of `step` bytes:
// the bookmark list is kept up at every step, which should cost about as much in small steps
// as in one.
double bookmarkIndexing(int count, qint64 step)
{
    QByteArray content =
        Vynlog::headerLine(
            {{portInfo(1)}, QStringLiteral("bench"), QStringLiteral("UTC"), {}, 1, 1})
            .toUtf8() +
        '\n';
    for (int i = 0; i < count; ++i) {
        SessionEvent e;
        e.tUs = 1000 + i;
        e.data = "ab";
        content += SessionExport::jsonlEvent(e, QStringLiteral("p1")).toUtf8() + '\n';
        content += Vynlog::bookmarkLine({QStringLiteral("b%1").arg(i + 1),
                                         1000 + i,
                                         QStringLiteral("p1"),
                                         QStringLiteral("mark"),
                                         {}})
                       .toUtf8() +
                   '\n';
    }
    QBuffer device(&content);
    device.open(QIODevice::ReadOnly);
    ReplayIndex index;
    QElapsedTimer timer;
    timer.start();
    ReplayIndexer indexer(&device, &index);
    while (indexer.step(step)) {
    }
    return seconds(timer);
}

int bookmarkRun()
{
    double whole = 1e9;
    double stepped = 1e9;
    for (int run = 0; run < 3; ++run) { // the best of three
        whole = std::min(whole, bookmarkIndexing(20000, qint64(1) << 30));
        stepped = std::min(stepped, bookmarkIndexing(20000, 4096));
    }
    std::printf("20000 bookmarks, best of 3: indexed in one step %.3f s, in 4 KiB steps %.3f s "
                "(%.1fx)\n",
                whole, stepped, stepped / whole);
    benchreport::bar("bookmarks: 4 KiB steps at most 2x one step", stepped <= 2 * whole);
    return 0;
}

const QByteArray kWriterLine = "{\"t\":1717000000123456,\"port\":\"p1\",\"dir\":\"rx\",\"hex\":"
                               "\"48656C6C6F2C20776F726C64210D0A0102030405060708090A0B0C0D0E\"}";

void parseLinePath(benchmark::State &state)
{
    const bool fast = state.range(0) != 0;
    const bool withData = state.range(1) != 0;
    for (auto _ : state) {
        Vynlog::ParsedLine p = Vynlog::parseLine(kWriterLine, withData, fast);
        benchmark::DoNotOptimize(p);
    }
    state.SetLabel(std::string(fast ? "fast path" : "general path") +
                   (withData ? ", with data" : ", without data"));
}
BENCHMARK(parseLinePath)->Args({1, 0})->Args({1, 1})->Args({0, 0})->Args({0, 1});

void parseNoteLine(benchmark::State &state)
{
    const QByteArray line =
        "{\"t\":1717000000123456,\"port\":\"p1\",\"dir\":\"note\",\"text\":\"Connection opened\"}";
    for (auto _ : state) {
        Vynlog::ParsedLine p = Vynlog::parseLine(line, true);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(parseNoteLine);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (const int rc = recordingRun("mixed", 4, 64); rc != 0)
        return rc;
    if (const int rc = recordingRun("tiny", 1, 16); rc != 0)
        return rc;
    bookmarkRun();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
