// Decoding speed of the wire text decoders on 8 MiB of ASCII mixed with each encoding's
// own characters, fed in 1 MiB pieces and in 64-byte pieces (a serial read), against
// QString::fromUtf8 on the same buffer; plus the escape filter and hex text over 1 MiB.
// After the Google Benchmark runs, a summary prints MB/s (decimal megabytes of input per
// second), the ratios to the baseline and whether each bar holds: UTF-8 within 3x and
// legacy decoders within 10x of the baseline in 1 MiB pieces, everything above 30 MB/s
// (100x a 3 Mbaud line) in 64-byte pieces.
#include "bench_report.h"
#include "port/message_codec.h"
#include "port/wire_text_codec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A multiple of both piece sizes: 8 full pieces of 1 MiB or 131072 of 64 bytes, with no short last
// piece in either case.
constexpr qsizetype kBufferSize = 8 * 1024 * 1024;

// Each line has to keep to characters its encoding can represent. An encoding not named here gets
// the last line, which is meant for UTF-8.
QString sampleLine(const QString &encoding)
{
    if (encoding == "GBK" || encoding == "GB18030")
        return QString::fromUtf8("temp=25.3 温度 湿度 正常 status OK 中文测试\r\n");
    // Half-width katakana take one byte in Shift-JIS, kana and kanji two, so the decoder keeps
    // switching between lengths.
    if (encoding == "Shift-JIS")
        return QString::fromUtf8("temp=25.3 温度 ｶﾀｶﾅ ひらがな status OK 漢字\r\n");
    if (encoding == "Big5")
        return QString::fromUtf8("temp=25.3 溫度 濕度 正常 status OK 繁體中文\r\n");
    if (encoding == "Windows-1252")
        return QString::fromUtf8("temp=25.3 Café €5 naïve “ok” status OK\r\n");
    // Covers UTF-8 lengths of one to four bytes; the emoji becomes a surrogate pair, two QChars,
    // in the result.
    return QString::fromUtf8("temp=25.3 温度 Café 😀 status OK ひらがな\r\n");
}

// Builds the buffer on the first call for an encoding and returns the cached one afterwards. The
// reference points into the hash, and a later insert may move its entries, so don't hold it across
// a call for another encoding.
const QByteArray &bufferFor(const QString &encoding)
{
    static QHash<QString, QByteArray> buffers;
    auto it = buffers.find(encoding);
    if (it != buffers.end())
        return *it;
    const QByteArray line = WireTextCodecRegistry::encode(sampleLine(encoding), encoding).bytes;
    QByteArray buffer;
    // The loop overshoots by less than one line, so the extra room spares a reallocation on the
    // last append.
    buffer.reserve(kBufferSize + line.size());
    while (buffer.size() < kBufferSize)
        buffer += line;
    // The cut goes by size alone and may fall inside a line or a multi-byte character.
    buffer.truncate(kBufferSize);
    return *buffers.insert(encoding, buffer);
}

// Cuts without regard to character boundaries, so a character may be split between two calls and
// the pieces must reach the same decoder in order. `piece` must be above zero or the loop never
// advances. The summed length gives callers a result to pass to DoNotOptimize.
qsizetype decodeInPieces(WireTextDecoder &decoder, const QByteArray &buffer, qsizetype piece)
{
    qsizetype units = 0;
    for (qsizetype pos = 0; pos < buffer.size(); pos += piece)
        units +=
            decoder.decode(QByteArrayView(buffer).sliced(pos, qMin(piece, buffer.size() - pos)))
                .size();
    return units;
}

// Call it after the timing loop, when the iteration count is final. 10 iterations over 8388608
// bytes give 83.9 decimal megabytes, which kIsRate divides by the measured time: 0.5 s would show
// as about 168 MB/s.
void reportRate(benchmark::State &state, qsizetype size)
{
    const double bytes = double(state.iterations()) * double(size);
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

void BM_decode(benchmark::State &state, const char *encoding)
{
    // Buffer and decoder are set up before the loop, so their cost stays out of the timing; the
    // one decoder serves all iterations.
    const QByteArray &buffer = bufferFor(encoding);
    auto decoder = WireTextCodecRegistry::createDecoder(encoding);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeInPieces(*decoder, buffer, state.range(0)));
    reportRate(state, buffer.size());
}

// For the legacy encodings the bytes are largely not valid UTF-8, so the text produced means
// nothing; just the time over the same bytes counts.
void BM_fromUtf8(benchmark::State &state, const char *encoding)
{
    const QByteArray &buffer = bufferFor(encoding);
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::fromUtf8(buffer).size());
    reportRate(state, buffer.size());
}

QByteArray terminalTraffic()
{
    QByteArray chunk = "\x1b[32mOK\x1b[0m temp=25.3 \x1b]0;title\x07 line of text\r\n";
    QByteArray data;
    // Appends whole chunks, so the data never ends inside an escape sequence and a repeated pass
    // starts on plain ground. 22311 chunks of 47 bytes make 1048617, slightly over 1 MiB, hence
    // callers use data.size().
    while (data.size() < 1024 * 1024)
        data += chunk;
    return data;
}

void BM_escapeFilter(benchmark::State &state)
{
    const QByteArray data = terminalTraffic();
    AnsiEscapeFilter filter;
    for (auto _ : state)
        benchmark::DoNotOptimize(filter.process(data).size());
    reportRate(state, data.size());
}

void BM_toHexString(benchmark::State &state)
{
    QByteArray data(1024 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run.
    QRandomGenerator rng(7);
    for (char &c : data)
        c = char(rng.bounded(256));
    for (auto _ : state)
        benchmark::DoNotOptimize(MessageCodec::toHexString(data).size());
    reportRate(state, data.size());
}

// Drives both the registered benchmarks and the summary. A new entry also needs its own line in
// sampleLine, unless the UTF-8 one suits it.
const char *const kEncodingsUnderTest[] = {"UTF-8",     "GBK",  "GB18030",
                                           "Shift-JIS", "Big5", "Windows-1252"};

// Median MB/s of a few timed runs of f over `bytes` of input.
template <typename F> double medianMBps(qsizetype bytes, F f)
{
    std::vector<double> rates;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer timer;
        timer.start();
        f();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        rates.push_back(double(bytes) / 1e6 / seconds);
    }
    std::sort(rates.begin(), rates.end());
    // With seven sorted runs this is index 3, the true middle, so one run slowed by the machine
    // doesn't shift the figure.
    return rates[rates.size() / 2];
}

// Takes its own measurements instead of reading the Google Benchmark results, so a benchmark
// filter on the command line doesn't leave gaps in the table.
void printSummary()
{
    std::printf("\nSummary (median of 7 runs, MB/s of input)\n");
    std::printf("%-13s %10s %10s %10s %8s %8s  %s\n", "encoding", "fromUtf8", "1MiB", "64B",
                "ratio", "bar", "verdict");
    bool allOk = true;
    for (const char *encoding : kEncodingsUnderTest) {
        const QByteArray &buffer = bufferFor(encoding);
        const double baseline = medianMBps(
            buffer.size(), [&] { benchmark::DoNotOptimize(QString::fromUtf8(buffer).size()); });
        auto decoder = WireTextCodecRegistry::createDecoder(encoding);
        const double big = medianMBps(buffer.size(), [&] {
            benchmark::DoNotOptimize(decodeInPieces(*decoder, buffer, 1024 * 1024));
        });
        const double small = medianMBps(
            buffer.size(), [&] { benchmark::DoNotOptimize(decodeInPieces(*decoder, buffer, 64)); });
        // How many times slower than the baseline: 2000 MB/s against 500 gives 4.00x, which misses
        // the UTF-8 bar of 3 but meets the legacy bar of 10.
        const double ratio = baseline / big;
        const double bar = qstrcmp(encoding, "UTF-8") == 0 ? 3.0 : 10.0;
        const bool ok = ratio <= bar && small > 30.0;
        allOk = allOk && ok;
        std::printf("%-13s %10.1f %10.1f %10.1f %7.2fx %7.0fx  %s\n", encoding, baseline, big,
                    small, ratio, bar, benchreport::verdict(ok));
    }
    const QByteArray traffic = terminalTraffic();
    AnsiEscapeFilter filter;
    const double filterRate = medianMBps(
        traffic.size(), [&] { benchmark::DoNotOptimize(filter.process(traffic).size()); });
    // One repeated byte value here, where BM_toHexString uses varied bytes.
    QByteArray random(1024 * 1024, '\x5a');
    const double hexRate = medianMBps(
        random.size(), [&] { benchmark::DoNotOptimize(MessageCodec::toHexString(random).size()); });
    std::printf("AnsiEscapeFilter::process %.1f MB/s (bar 30) %s\n", filterRate,
                benchreport::verdict(filterRate > 30));
    std::printf("MessageCodec::toHexString %.1f MB/s (bar 30) %s\n", hexRate,
                benchreport::verdict(hexRate > 30));
    allOk = allOk && filterRate > 30 && hexRate > 30;
    benchreport::bar("all of the above", allOk);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const char *encoding : kEncodingsUnderTest) {
        // The benchmark runs after this loop has ended; the encoding pointer is still valid then
        // because it points to a string literal. The Arg values arrive in BM_decode as
        // state.range(0), the piece size.
        benchmark::RegisterBenchmark((std::string("decode/") + encoding).c_str(), BM_decode,
                                     encoding)
            ->Arg(1024 * 1024)
            ->Arg(64)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("fromUtf8/") + encoding).c_str(), BM_fromUtf8,
                                     encoding)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("AnsiEscapeFilter/1MiB", BM_escapeFilter);
    benchmark::RegisterBenchmark("toHexString/1MiB", BM_toHexString);
    // Has to follow the registrations; on failure the summary is skipped.
    if (!benchreport::runBenchmarks(argc, argv))
        return 1;
    // The verdict isn't passed back, so main returns 0 for a missed bar too.
    printSummary();
    return 0;
}
