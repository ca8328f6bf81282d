// Cost of template framing. Per byte: one frame of 256, 1024 or 4096 bytes fed one byte at a
// time through the frame splitter (length-field template with CRC-16/MODBUS, delimiter
// template, idle-gap template) and through the bridge framer in delimiter mode; the time per
// byte should stay flat as the frame grows. Throughput: the template stream decoder on 16- to
// 64-byte frames with some noise, and the bridge framer in modes 0, 2 and 1, in 4 KiB chunks.
// "MB/s" is decimal megabytes of input per second; a 3 Mbaud line carries about 0.3 MB/s.
// Claims: a header template with a 2-byte whole-frame length (Sum16, at most 4096 bytes) fed
// "AA 0F F0" repeated byte by byte, so that every third byte starts a candidate that claims
// 4080 bytes, beside random noise of the same size; bar: at least 5 MB/s, linear in the size.
#include "bench_report.h"
#include "bridge/bridge_framer.h"
#include "decode/frame_splitter.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <map>

namespace {

constexpr qsizetype kChunk = 4096;

void reportRate(benchmark::State &state, qsizetype bytesPerIteration)
{
    const double bytes = double(state.iterations()) * double(bytesPerIteration);
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
    state.counters["ns/byte"] =
        benchmark::Counter(bytes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}

QByteArray randomPayload(qsizetype size, QRandomGenerator &rng)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes) {
        c = char(rng.bounded(256));
        if (c == '\r')
            c = 'x'; // keeps the delimiter template's frames whole
    }
    return bytes;
}

FrameTemplate lengthTemplate()
{
    FrameTemplate t;
    t.name = QStringLiteral("length");
    t.framing = FramingKind::HeaderLength;
    t.header = QByteArray::fromHex("AA55");
    t.length.width = 2;
    t.checksum.kind = ChecksumKind::Crc;
    t.checksum.crc = CrcCatalog::Crc16Modbus;
    t.maxFrameBytes = 4096;
    return t;
}

QByteArray lengthFrame(qsizetype size, QRandomGenerator &rng)
{
    const qsizetype data = size - 6;
    QByteArray frame = QByteArray::fromHex("AA55");
    frame.append(char(data >> 8)).append(char(data & 0xFF));
    frame += randomPayload(data, rng);
    const quint64 crc = CrcCatalog::calculate(CrcCatalog::Crc16Modbus, frame);
    frame.append(char(crc & 0xFF)).append(char(crc >> 8));
    return frame;
}

// Feeds the input one byte per call; returns how many pieces came out.
qint64 feedBytewise(FrameSplitter &splitter, const QByteArray &input)
{
    qint64 pieces = 0;
    for (qsizetype i = 0; i < input.size(); ++i)
        pieces += splitter.ingest(QByteArrayView(input).sliced(i, 1), 0, QDateTime()).size();
    return pieces;
}

void BM_splitterBytewise(benchmark::State &state, FramingKind framing)
{
    QRandomGenerator rng(3);
    FrameTemplate t;
    QByteArray frame;
    if (framing == FramingKind::HeaderLength) {
        t = lengthTemplate();
        frame = lengthFrame(state.range(0), rng);
    } else {
        t.name = QStringLiteral("other");
        t.framing = framing;
        t.maxFrameBytes = 4096;
        frame = randomPayload(state.range(0) - 2, rng) + "\r\n";
    }
    for (auto _ : state) {
        FrameSplitter splitter(t);
        qint64 pieces = feedBytewise(splitter, frame);
        pieces += splitter.tick(1000).size();
        benchmark::DoNotOptimize(pieces);
    }
    reportRate(state, frame.size());
}

void BM_framerBytewise(benchmark::State &state)
{
    QRandomGenerator rng(3);
    const QByteArray frame = randomPayload(state.range(0) - 1, rng).replace('\n', 'y') + "\n";
    FramingPolicy policy;
    policy.mode = BridgeFramingMode::Delimiter;
    for (auto _ : state) {
        BridgeFramer framer(policy);
        qint64 frames = 0;
        for (qsizetype i = 0; i < frame.size(); ++i)
            frames += framer.ingest(frame.mid(i, 1), 0).size();
        benchmark::DoNotOptimize(frames);
    }
    reportRate(state, frame.size());
}

void BM_templateDecoder(benchmark::State &state)
{
    QRandomGenerator rng(5);
    QByteArray input;
    while (input.size() < 1000000) {
        input += lengthFrame(16 + rng.bounded(49), rng);
        if (rng.bounded(20) == 0)
            input += randomPayload(rng.bounded(1, 10), rng);
    }
    const FrameTemplate t = lengthTemplate();
    for (auto _ : state) {
        TemplateStreamDecoder decoder(t);
        DecodeOutput out;
        qint64 frames = 0;
        for (qsizetype at = 0; at < input.size(); at += kChunk) {
            decoder.ingest(FrameDirection::Rx, QString(),
                           QByteArrayView(input).sliced(at, qMin(kChunk, input.size() - at)),
                           at / kChunk, QDateTime(), &out);
            frames += out.frames.size();
            out = {};
        }
        decoder.flush(&out);
        benchmark::DoNotOptimize(frames);
    }
    reportRate(state, input.size());
}

void BM_framerChunks(benchmark::State &state)
{
    QRandomGenerator rng(9);
    const auto mode = BridgeFramingMode(state.range(0));
    QByteArray input;
    while (input.size() < 1000000)
        input += randomPayload(63, rng).replace('\n', 'y') + "\n";
    FramingPolicy policy;
    policy.mode = mode;
    policy.idleGapMs = 2;
    QList<QByteArray> chunks;
    for (qsizetype at = 0; at < input.size(); at += kChunk)
        chunks.append(input.mid(at, kChunk));
    for (auto _ : state) {
        BridgeFramer framer(policy);
        qint64 frames = 0;
        qint64 now = 0;
        for (const QByteArray &chunk : std::as_const(chunks)) {
            frames += framer.ingest(chunk, now).size();
            now += 5; // a gap after each chunk
            frames += framer.tick(now).size();
        }
        frames += framer.flush().size();
        benchmark::DoNotOptimize(frames);
    }
    reportRate(state, input.size());
}

FrameTemplate claimsTemplate()
{
    FrameTemplate t;
    t.name = QStringLiteral("claims");
    t.framing = FramingKind::HeaderLength;
    t.header = QByteArray::fromHex("AA");
    t.length.offset = 1;
    t.length.width = 2;
    t.length.scope = LengthScope::WholeFrame;
    t.checksum.kind = ChecksumKind::Sum16;
    t.maxFrameBytes = 4096;
    return t;
}

QByteArray claimsStream(qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size + 3);
    while (bytes.size() < size)
        bytes.append("\xAA\x0F\xF0", 3);
    bytes.truncate(size);
    return bytes;
}

// MB/s of each (claims or noise, size) run, read by main() for the bar.
std::map<std::pair<int, int64_t>, double> &claimRates()
{
    static std::map<std::pair<int, int64_t>, double> rates;
    return rates;
}

// range(0): 0 the claims stream, 1 noise; range(1): the size in KiB.
void BM_splitterClaims(benchmark::State &state)
{
    const qsizetype size = qsizetype(state.range(1)) * 1024;
    QByteArray input = claimsStream(size);
    if (state.range(0) == 1) {
        QRandomGenerator rng(11);
        input = randomPayload(size, rng);
    }
    const FrameTemplate t = claimsTemplate();
    double best = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        FrameSplitter splitter(t);
        qint64 pieces = feedBytewise(splitter, input);
        pieces += splitter.flush().size();
        benchmark::DoNotOptimize(pieces);
        best = std::max(best, double(input.size()) / 1e6 / (double(timer.nsecsElapsed()) / 1e9));
    }
    claimRates()[{int(state.range(0)), state.range(1)}] = best;
    reportRate(state, input.size());
    state.SetLabel(state.range(0) == 0 ? "AA 0F F0 repeated" : "noise");
}

} // namespace

BENCHMARK(BM_splitterClaims)
    ->Args({0, 256})
    ->Args({0, 1024})
    ->Args({1, 256})
    ->Args({1, 1024})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3); // the best of three sets the bar: the machine is shared
BENCHMARK_CAPTURE(BM_splitterBytewise, length, FramingKind::HeaderLength)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096);
BENCHMARK_CAPTURE(BM_splitterBytewise, delimiter, FramingKind::Delimiter)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096);
BENCHMARK_CAPTURE(BM_splitterBytewise, idleGap, FramingKind::IdleGap)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096);
BENCHMARK(BM_framerBytewise)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_templateDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_framerChunks)->Arg(0)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (!benchreport::runBenchmarks(argc, argv))
        return 1;
    const auto &rates = claimRates();
    const auto small = rates.find({0, 256});
    const auto large = rates.find({0, 1024});
    if (small != rates.end() && large != rates.end()) {
        std::printf("claims stream byte by byte: %.2f MB/s (256 KiB), %.2f MB/s (1 MiB)\n",
                    small->second, large->second);
        // Linear: the larger stream keeps at least 80 % of the smaller one's rate.
        benchreport::bar("claims stream >= 5 MB/s and linear",
                         large->second >= 5 && small->second >= 5 &&
                             large->second >= 0.8 * small->second);
    }
    return 0;
}
