// Session export throughput: events/s per format on a discarding device, and the ZIP
// writer's deflate against qCompress of the same data. Peak memory: a 64 MiB entry of random
// bytes written through the ZIP writer with deflate, against a plain write of the same
// buffer; bar: the caller's bytes plus one deflated copy at most.
#include "bench_report.h"
#include "export/session_exporter.h"
#include "export/zip_writer.h"
#include "support/discard_device.h"
#include "support/peak_memory.h"

#include <QIODevice>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

using testsupport::DiscardDevice;

// Four ports, rx/tx of 1 to 64 bytes, some with peers, a note every 50 events.
QList<SessionExport::Source> makeSources(int events)
{
    QList<SessionExport::Source> sources(4);
    for (int p = 0; p < 4; ++p) {
        sources[p].info.id = QStringLiteral("p%1").arg(p + 1);
        sources[p].info.label = QStringLiteral("COM%1").arg(p + 3);
        sources[p].info.mode = QStringLiteral("serial");
        sources[p].info.settings = QStringLiteral("115200 8N1");
        sources[p].info.rxEncoding = QStringLiteral("UTF-8");
        sources[p].info.txEncoding = QStringLiteral("UTF-8");
        sources[p].events.reserve(events / 4 + 1);
    }
    // A fixed seed gives the same events in every run, so timings of different runs compare. The
    // unsigned arithmetic below wraps modulo 2^32, which is well defined.
    quint32 seed = 12345;
    for (int i = 0; i < events; ++i) {
        seed = seed * 1103515245u + 12345u;
        SessionEvent e;
        const int p = i % 4;
        // Numbers count from 1 within each port: the size is read before the append, so a port's
        // first event gets 0 + 1.
        e.seq = quint64(sources[p].events.size() + 1);
        // Time rises by 37 with every event across all ports, so neighbours on one port lie 4 * 37
        // = 148 apart and the four ports interleave.
        e.tUs = 1717000000000000 + qint64(i) * 37;
        // The first note comes at i = 49, which lands on port index 49 % 4 = 1. A note carries
        // text and leaves data and peer empty.
        if (i % 50 == 49) {
            e.kind = 2;
            e.text = QStringLiteral("Opened COM3 (115200 8N1)");
        } else {
            e.kind = quint8(seed & 1);
            // The remainder is 0 to 63, so adding 1 keeps every payload between 1 and 64 bytes,
            // never empty.
            const int n = int((seed >> 8) % 64) + 1;
            e.data = QByteArray(n, char('A' + (seed >> 16) % 26));
            if (p == 3)
                e.peer = QStringLiteral("127.0.0.1:%1").arg(5000 + (seed >> 20) % 4);
        }
        sources[p].events.append(e);
    }
    return sources;
}

// Format picks the writer: 0 is JSONL, 1 is text and any other value is CSV. The first argument is
// the event count, the second the textColumn option. The sources are built before the loop, so
// their cost stays out of the timing.
template <int Format> void BM_Export(benchmark::State &state)
{
    const auto sources = makeSources(int(state.range(0)));
    SessionExport::Options options;
    options.textColumn = int(state.range(1));
    for (auto _ : state) {
        DiscardDevice device;
        bool ok = false;
        if (Format == 0)
            ok = SessionExport::writeJsonl(&device, sources, options);
        else if (Format == 1)
            ok = SessionExport::writeText(&device, sources, options);
        else
            ok = SessionExport::writeCsv(&device, sources, options);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Repeats the text export of 200000 events by doubling until it reaches size, then cuts it to
// exactly that length, possibly in mid-line. The export must not be empty, or doubling would never
// end.
QByteArray sessionText(qsizetype size)
{
    const auto sources = makeSources(200000);
    QByteArray text = SessionExport::toText(sources, {});
    while (text.size() < size)
        text += text;
    text.truncate(size);
    return text;
}

void BM_ZipDeflate(benchmark::State &state)
{
    const QByteArray data = sessionText(16 * 1024 * 1024);
    for (auto _ : state) {
        DiscardDevice device;
        ZipWriter zip(&device);
        benchmark::DoNotOptimize(
            zip.addFile(QStringLiteral("session.txt"), data, QDateTime(), ZipWriter::Deflate));
    }
    // Counts input bytes, not compressed ones, as BM_QCompress does over the same text, so the two
    // rates compare directly.
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_QCompress(benchmark::State &state)
{
    const QByteArray data = sessionText(16 * 1024 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(qCompress(data, 6));
    state.SetBytesProcessed(state.iterations() * data.size());
}

struct ZipPeak
{
    // Stays false when BM_ZipPeak did not run, for instance when filtered out; main then skips the
    // bar.
    bool ran = false;
    qint64 plainKiB = 0;    // peak during the plain write, over the buffer alone
    qint64 zipKiB = 0;      // peak during addFile with deflate, over the buffer alone
    qint64 deflatedKiB = 0; // the size of one deflated copy
    qint64 dataKiB = 0;
};

ZipPeak &zipPeak()
{
    static ZipPeak peak;
    return peak;
}

void BM_ZipPeak(benchmark::State &state)
{
    QByteArray data(ZipWriter::kMaxEntrySize, Qt::Uninitialized);
    QRandomGenerator rng(17);
    // fillRange counts 32-bit words, hence the division by 4; the entry size must be a multiple of
    // 4 to be filled completely. Random bytes hardly compress, so the deflated copy is about as
    // large as the input.
    rng.fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
    ZipPeak &peak = zipPeak();
    for (auto _ : state) {
        // Hands freed heap pages back to the system first. Otherwise they would count in the base,
        // and a write reusing them would show too small a rise.
        malloc_trim(0);
        testsupport::resetPeakResident();
        // The buffer is already resident here, so subtracting this base leaves only what each
        // write adds. Both peaks use the same base.
        const qint64 base = testsupport::residentKiB();
        {
            DiscardDevice device;
            benchmark::DoNotOptimize(device.write(data));
        }
        peak.plainKiB = testsupport::peakResidentKiB() - base;
        // Without this second reset, the peak of the plain write would carry over into the ZIP
        // figure.
        malloc_trim(0);
        testsupport::resetPeakResident();
        {
            DiscardDevice device;
            ZipWriter zip(&device);
            benchmark::DoNotOptimize(
                zip.addFile(QStringLiteral("random.bin"), data, QDateTime(), ZipWriter::Deflate));
        }
        peak.zipKiB = testsupport::peakResidentKiB() - base;
    }
    // Made after both peaks are read, so this extra copy does not count in them.
    peak.deflatedKiB = qCompress(data, 6).size() / 1024;
    peak.dataKiB = data.size() / 1024;
    peak.ran = true;
    state.counters["plainPeakMiB"] = double(peak.plainKiB) / 1024;
    state.counters["zipPeakMiB"] = double(peak.zipKiB) / 1024;
}

} // namespace

// Registered first, so it runs before the other benchmarks have grown the heap. One iteration is
// enough, since each pass overwrites the figures of the last.
BENCHMARK(BM_ZipPeak)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Export<0>)
    ->Name("jsonl")
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export<1>)
    ->Name("text")
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond);
// CSV alone also runs with textColumn at 1, at both event counts, which shows what that option
// costs.
BENCHMARK(BM_Export<2>)
    ->Name("csv")
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCompress)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (!benchreport::runBenchmarks(argc, argv))
        return 1;
    const ZipPeak &peak = zipPeak();
    if (peak.ran) {
        std::printf(
            "64 MiB random entry: peak %.1f MiB over the buffer with deflate, %.1f MiB for a "
            "plain write; one deflated copy is %.1f MiB\n",
            double(peak.zipKiB) / 1024, double(peak.plainKiB) / 1024,
            double(peak.deflatedKiB) / 1024);
        // 2 MiB of slack for the allocator and zlib's own state.
        benchreport::bar("ZIP deflate peak <= plain write + one deflated copy",
                         peak.zipKiB <= peak.plainKiB + peak.deflatedKiB + 2048);
    }
    // The bar's result does not affect the exit code.
    return 0;
}
