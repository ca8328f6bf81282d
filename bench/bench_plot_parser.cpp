// Throughput of the plot parser on the inputs a plot panel meets, fed in 4 KiB chunks
// like received data, plus the sample ring's append and statistics.
#include "plot/plot_buffer.h"
#include "plot/plot_parser.h"

#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr qsizetype kChunk = 4096;

// Appends whole units, so the result is never cut mid-line and may exceed size by less than one
// unit, which the reserve allows for. The 5-byte unit "1.25," at 1 MiB gives 209716 units, 1048580
// bytes. An empty unit would never end the loop.
QByteArray repeatTo(const QByteArray &unit, qsizetype size)
{
    QByteArray out;
    out.reserve(size + unit.size());
    while (out.size() < size)
        out += unit;
    return out;
}

QByteArray namedLines(qsizetype size)
{
    return repeatTo("temp:21.50 hum:40.25 press:1013.25 volt:3.30\n", size);
}

// Forty bare values from -7.00 to 41.75, formatted once and then repeated.
QByteArray positionalLines(qsizetype size)
{
    QByteArrayList values;
    for (int i = 0; i < 40; ++i)
        values.append(QByteArray::number(i * 1.25 - 7, 'f', 2));
    return repeatTo(values.join(',') + '\n', size);
}

QByteArray regexLines(qsizetype size)
{
    return repeatTo("T=21.50 P=1013.25 V=3.30 I=0.125 H=40.25\n", size);
}

QByteArray floatFrames(qsizetype size)
{
    QByteArray frame;
    for (int i = 0; i < 8; ++i) {
        const float v = 0.5f * float(i) - 1.0f;
        char le[4];
        // Fixes the byte order of the frame whatever the host's own order is.
        qToLittleEndian(v, le);
        frame.append(le, 4);
    }
    // The length is explicit because the tail begins with zero bytes, at which a plain C string
    // would end. A frame is 8 x 4 + 4 = 36 bytes.
    frame.append("\x00\x00\x80\x7f", 4);
    return repeatTo(frame, size);
}

// No newline ever arrives, so the parser is fed one line that never completes.
QByteArray unterminated(qsizetype size)
{
    return repeatTo("1.25,", size);
}

void feedAll(benchmark::State &state, const PlotParser &proto, const QByteArray &input)
{
    QList<QList<double>> rows;
    qint64 produced = 0;
    for (auto _ : state) {
        // A fresh copy for each pass, so no partial line or skip count carries over from the pass
        // before.
        PlotParser parser = proto;
        for (qsizetype at = 0; at < input.size(); at += kChunk) {
            // Wraps the input without copying it, so input must outlive the chunk; the last chunk
            // may be shorter.
            const QByteArray chunk =
                QByteArray::fromRawData(input.constData() + at, qMin(kChunk, input.size() - at));
            parser.feed(chunk, rows);
            produced += rows.size();
            // Emptied after counting, so no row is counted twice.
            rows.clear();
        }
        benchmark::DoNotOptimize(parser.skipped);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * input.size());
    state.counters["rows"] = double(produced) / double(state.iterations());
}

PlotParser parserFor(PlotFormat format, const QString &pattern = {})
{
    PlotParser p;
    p.setFormat(format);
    // Without a pattern the parser keeps its own regex setting.
    if (!pattern.isEmpty())
        p.setRegex(pattern);
    return p;
}

void BM_NamedValues(benchmark::State &state)
{
    feedAll(state, parserFor(PlotFormat::Text), namedLines(state.range(0)));
}

void BM_Positional40(benchmark::State &state)
{
    feedAll(state, parserFor(PlotFormat::Text), positionalLines(state.range(0)));
}

void BM_RegexNamedGroups(benchmark::State &state)
{
    // The groups take the first and last fields of the line; the greedy .* between them overshoots
    // and has to back up to H=.
    feedAll(state,
            parserFor(PlotFormat::Regex, QStringLiteral("T=(?<T>[-\\d.]+).*H=(?<H>[-\\d.]+)")),
            regexLines(state.range(0)));
}

void BM_JustFloat8(benchmark::State &state)
{
    feedAll(state, parserFor(PlotFormat::JustFloat), floatFrames(state.range(0)));
}

void BM_UnterminatedLine(benchmark::State &state)
{
    feedAll(state, parserFor(PlotFormat::Text), unterminated(state.range(0)));
}

void BM_BufferAppend32(benchmark::State &state)
{
    PlotBuffer buffer(100000);
    QList<double> row(32);
    for (int i = 0; i < 32; ++i)
        row[i] = i * 0.5;
    double t = 0;
    for (auto _ : state) {
        buffer.append(t, row);
        t += 0.001;
    }
    // One item is a whole row of 32 values.
    state.SetItemsProcessed(state.iterations());
}

void BM_BufferStatsFull(benchmark::State &state)
{
    PlotBuffer buffer(100000);
    QList<double> row(32);
    // Writes 150000 rows into a capacity of 100000, so the statistics run on a ring that has
    // wrapped.
    for (int i = 0; i < 150000; ++i) {
        for (int c = 0; c < 32; ++c)
            row[c] = double((i * 7 + c) % 1000) * 0.01;
        buffer.append(i * 0.001, row);
    }
    for (auto _ : state) {
        // The range ends at the running total and starts count rows earlier: with 100000 held of
        // 150000, it is 50000 to 150000.
        for (int c = 0; c < 32; ++c)
            benchmark::DoNotOptimize(
                buffer.stats(c, buffer.total() - buffer.count(), buffer.total()));
    }
    // Here an item is one value, not one row.
    state.SetItemsProcessed(qint64(state.iterations()) * 32 * buffer.count());
}

} // namespace

// The two sizes are 1 MiB and 10 MiB, so linear cost shows as about ten times the time.
BENCHMARK(BM_NamedValues)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Positional40)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexNamedGroups)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JustFloat8)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnterminatedLine)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferAppend32);
BENCHMARK(BM_BufferStatsFull)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
