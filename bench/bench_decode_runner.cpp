// The decode panel's side of decoding. FrameTableModel without a view: 100,000 and 1,000,000
// frames appended in batches of 1 and of 100 at the default capacity (a 3 Mbaud line of the
// shortest, 4-byte RTU frames brings about 75,000 frames a second). DecodeRunner on fake
// clocks against the bare Modbus decoder on the same RTU traffic in 4 KiB chunks.
#include "bench_report.h"
#include "decode/decode_runner.h"
#include "decode/frame_table_model.h"
#include "decode/modbus_codec.h"
#include "decode/modbus_stream_decoder.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

// Bytes per ingest call in both decoder benchmarks. The cut ignores frame boundaries, so a frame
// can begin in one chunk and end in the next.
constexpr qsizetype kChunk = 4096;

// range(0) is the number of frames and range(1) the batch size, which must divide it: a remainder
// would append more frames than the rate counts. Building the model and the batch is timed too.
void BM_modelAppend(benchmark::State &state)
{
    const qint64 total = state.range(0);
    const int batch = int(state.range(1));
    DecodedFrame prototype;
    // Bytes and summary describe the same request: slave 01, function 03, start 0000, shown as
    // 40001, quantity 0001.
    prototype.raw = QByteArray::fromHex("010300000001840A");
    prototype.summary = QStringLiteral("Slave 1 \u00B7 Read Holding Registers 40001 (1)");
    for (auto _ : state) {
        FrameTableModel model;
        QList<DecodedFrame> frames(batch, prototype);
        qint64 seq = 0;
        while (seq < total) {
            // Numbers run on across batches: with a batch of 100 the first append carries 1 to
            // 100, the second 101 to 200.
            for (DecodedFrame &f : frames)
                f.seq = ++seq;
            model.append(frames);
        }
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * double(total), benchmark::Counter::kIsRate);
}

// Builds request and response pairs from a fixed seed, so each run decodes the same bytes. A
// response takes 2 * quantity + 5 bytes, from 7 for one register to 255 for 125.
QByteArray rtuTraffic()
{
    QRandomGenerator rng(7);
    QByteArray out;
    while (out.size() < 2000000) {
        ModbusCodec::Request r;
        r.slave = quint8(1 + rng.bounded(10));
        r.start = quint16(rng.bounded(1000));
        r.quantity = quint16(1 + rng.bounded(125));
        out += ModbusCodec::buildRtuFrame(r, nullptr);
        QByteArray response;
        response.append(char(r.slave)).append(char(3)).append(char(2 * r.quantity));
        for (int i = 0; i < 2 * r.quantity; ++i)
            response.append(char(rng.bounded(256)));
        const quint16 crc = ModbusCodec::crc16(response);
        // RTU puts the low CRC byte first.
        out += response + char(crc & 0xFF) + char(crc >> 8);
    }
    return out;
}

const QByteArray &traffic()
{
    // Built once, on the first call, which both callers make before their timed loop.
    static const QByteArray bytes = rtuTraffic();
    return bytes;
}

void BM_bareDecoder(benchmark::State &state)
{
    const QByteArray &input = traffic();
    for (auto _ : state) {
        // Time starts at 0 again in each iteration, so the decoder has to be new as well.
        ModbusStreamDecoder decoder(ModbusStreamDecoder::Variant::Rtu);
        qint64 frames = 0;
        qint64 ms = 0;
        for (qsizetype at = 0; at < input.size(); at += kChunk) {
            DecodeOutput out;
            decoder.ingest(FrameDirection::Rx, QString(),
                           QByteArrayView(input).sliced(at, qMin(kChunk, input.size() - at)), ++ms,
                           QDateTime(), &out);
            frames += out.frames.size();
            decoder.nextTimeoutMs(ms);
        }
        benchmark::DoNotOptimize(frames);
    }
    state.counters["MB/s"] = benchmark::Counter(double(state.iterations()) * input.size() / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_runner(benchmark::State &state)
{
    const QByteArray &input = traffic();
    // Cut ahead of the timed loop, since mid() copies; the bare decoder is handed views instead.
    QList<QByteArray> chunks;
    for (qsizetype at = 0; at < input.size(); at += kChunk)
        chunks.append(input.mid(at, kChunk));
    for (auto _ : state) {
        DecodeRunner runner;
        qint64 ms = 0;
        // The clock reads ms by reference, so each ++ms below moves the runner's time by 1 ms per
        // chunk, as in BM_bareDecoder. The null wall time matches too.
        runner.setClock([&] { return ms; });
        runner.setWallClock([] { return QDateTime(); });
        DecoderChoice choice;
        choice.kind = DecoderKind::ModbusRtu;
        choice.panelVisible = true;
        runner.setChoice(choice);
        qint64 frames = 0;
        // Connected before the first chunk, or its frames could go uncounted.
        QObject::connect(&runner, &DecodeRunner::framesDecoded, &runner,
                         [&](const QList<DecodedFrame> &f) { frames += f.size(); });
        for (const QByteArray &chunk : std::as_const(chunks)) {
            ++ms;
            runner.ingestRx(chunk, QString());
        }
        benchmark::DoNotOptimize(frames);
    }
    state.counters["MB/s"] = benchmark::Counter(double(state.iterations()) * input.size() / 1e6,
                                                benchmark::Counter::kIsRate);
}

} // namespace

// Each pair is total, then batch: {1000000, 100} makes 10,000 appends per iteration.
BENCHMARK(BM_modelAppend)
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({100000, 100})
    ->Args({1000000, 100})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bareDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_runner)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the runner's timer needs an application object
    if (!benchreport::runBenchmarks(argc, argv))
        return 1;
    return 0;
}
