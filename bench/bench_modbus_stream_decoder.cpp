// Throughput of the Modbus stream decoder. Realistic traffic: request/response pairs of 1 to
// 125 registers as a tap sees them (both sides in one received stream), a few exceptions and
// a little noise, for each framing. Worst case: RTU bytes full of plausible frame starts and
// no valid CRC, which keeps the resynchronisation busy. Each in 1-byte and 4 KiB chunks, at
// two input sizes (10x apart) to show the cost is linear. ASCII input that is all colons or
// a text log, in one piece and byte by byte. "MB/s" is decimal megabytes of
// input per second; a 3 Mbaud line carries about 0.3 MB/s.
#include "decode/modbus_codec.h"
#include "decode/modbus_stream_decoder.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

using Variant = ModbusStreamDecoder::Variant;

QByteArray frameOf(Variant variant, const QByteArray &message, quint16 tid)
{
    switch (variant) {
    case Variant::Rtu: {
        const quint16 crc = ModbusCodec::crc16(message);
        return message + char(crc & 0xFF) + char(crc >> 8);
    }
    case Variant::Ascii: {
        const QByteArray withLrc = message + char(ModbusCodec::lrc(message));
        return ":" + withLrc.toHex().toUpper() + "\r\n";
    }
    case Variant::Tcp:
        break;
    }
    QByteArray header;
    header.append(char(tid >> 8)).append(char(tid & 0xFF)).append('\0').append('\0');
    header.append(char(message.size() >> 8)).append(char(message.size() & 0xFF));
    return header + message;
}

QByteArray realisticTraffic(Variant variant, qsizetype size)
{
    QRandomGenerator rng(7);
    QByteArray out;
    quint16 tid = 0;
    while (out.size() < size) {
        const int unit = 1 + rng.bounded(10);
        const int count = 1 + rng.bounded(125);
        const int start = rng.bounded(1000);
        QByteArray request;
        request.append(char(unit)).append(char(3));
        request.append(char(start >> 8))
            .append(char(start & 0xFF))
            .append('\0')
            .append(char(count));
        out += frameOf(variant, request, ++tid);
        QByteArray response;
        response.append(char(unit));
        if (rng.bounded(50) == 0) {
            response.append(char(0x83)).append(char(2));
        } else {
            response.append(char(3)).append(char(2 * count));
            for (int i = 0; i < 2 * count; ++i)
                response.append(char(rng.bounded(256)));
        }
        out += frameOf(variant, response, tid);
        if (rng.bounded(100) == 0) {
            for (int i = rng.bounded(1, 8); i > 0; --i)
                out.append(char(0xF8 + rng.bounded(8)));
        }
    }
    return out;
}

QByteArray worstCaseRtu(qsizetype size)
{
    // 01 03 and 03 01 are both plausible starts; the predicted lengths never carry a CRC.
    QByteArray out;
    while (out.size() < size)
        out += QByteArray::fromHex("0103");
    return out;
}

void run(benchmark::State &state, Variant variant, const QByteArray &input)
{
    const qsizetype chunk = state.range(0);
    for (auto _ : state) {
        ModbusStreamDecoder decoder(variant);
        DecodeOutput out;
        qint64 ms = 0;
        qint64 frames = 0;
        for (qsizetype at = 0; at < input.size(); at += chunk) {
            decoder.ingest(FrameDirection::Rx, QString(),
                           QByteArrayView(input).sliced(at, qMin(chunk, input.size() - at)), ms,
                           QDateTime(), &out);
            if ((at / chunk) % 64 == 0) {
                ++ms;
                frames += out.frames.size();
                out = {};
            }
        }
        decoder.flush(&out);
        frames += out.frames.size();
        benchmark::DoNotOptimize(frames);
    }
    const double bytes = double(state.iterations()) * double(input.size());
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

void BM_realistic(benchmark::State &state, Variant variant)
{
    run(state, variant, realisticTraffic(variant, state.range(1)));
}

void BM_worstCaseRtu(benchmark::State &state)
{
    run(state, Variant::Rtu, worstCaseRtu(state.range(1)));
}

// ASCII worst cases for one large read (a pane reads with readAll(), so pieces are
// unbounded): every byte a ":" (each one ends a frame and starts the next), and a plain
// text log whose time stamps put two ":" on every line and no CR LF anywhere.
QByteArray colons(qsizetype size)
{
    return QByteArray(size, ':');
}

QByteArray textLog(qsizetype size)
{
    QByteArray out;
    while (out.size() < size)
        out += "12:34:56.789 temp=20.5\n";
    return out;
}

void BM_asciiColons(benchmark::State &state)
{
    run(state, Variant::Ascii, colons(state.range(1)));
}

void BM_asciiTextLog(benchmark::State &state)
{
    run(state, Variant::Ascii, textLog(state.range(1)));
}

// One piece holding everything, and byte by byte for comparison.
void wholeReads(benchmark::internal::Benchmark *b, std::initializer_list<int> inputSizes)
{
    for (const int size : inputSizes)
        for (const int chunk : {1, size})
            b->Args({chunk, size});
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

void colonSizes(benchmark::internal::Benchmark *b)
{
    wholeReads(b, {65536, 1 << 20});
}

void logSizes(benchmark::internal::Benchmark *b)
{
    wholeReads(b, {4 << 20});
}

void sizes(benchmark::internal::Benchmark *b)
{
    for (const int chunk : {1, 4096})
        for (const int size : {100000, 1000000})
            b->Args({chunk, size});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_CAPTURE(BM_realistic, rtu, Variant::Rtu)->Apply(sizes);
BENCHMARK_CAPTURE(BM_realistic, ascii, Variant::Ascii)->Apply(sizes);
BENCHMARK_CAPTURE(BM_realistic, tcp, Variant::Tcp)->Apply(sizes);
BENCHMARK(BM_worstCaseRtu)->Apply(sizes);
BENCHMARK(BM_asciiColons)->Apply(colonSizes);
BENCHMARK(BM_asciiTextLog)->Apply(logSizes);
BENCHMARK_MAIN();
