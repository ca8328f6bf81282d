// CRC throughput of the catalogue's built-in routines and of the generic routine, on a
// small frame-sized buffer and a large one. The counter "MB/s" is decimal megabytes
// per second of input; a 3 Mbaud serial line carries about 0.3 MB/s.
#include "port/crc_catalog.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator rng(42);
    for (char &c : data)
        c = char(rng.bounded(256));
    return data;
}

CrcCatalog::CustomParameters paramsOf(CrcCatalog::Algorithm algorithm)
{
    const CrcCatalog::Definition *d = CrcCatalog::definition(algorithm);
    return {d->width, d->poly, d->init, d->xorout, d->reflectIn, d->reflectOut};
}

void reportRate(benchmark::State &state, qsizetype size)
{
    const double bytes = double(state.iterations()) * double(size);
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

void BM_calculate(benchmark::State &state, CrcCatalog::Algorithm algorithm)
{
    const QByteArray data = randomBytes(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(CrcCatalog::calculate(algorithm, data));
    reportRate(state, data.size());
}

void BM_calculateCustom(benchmark::State &state, CrcCatalog::Algorithm algorithm)
{
    const QByteArray data = randomBytes(state.range(0));
    const CrcCatalog::CustomParameters params = paramsOf(algorithm);
    for (auto _ : state) {
        benchmark::DoNotOptimize(params);
        benchmark::DoNotOptimize(CrcCatalog::calculateCustom(data, params));
    }
    reportRate(state, data.size());
}

} // namespace

BENCHMARK_CAPTURE(BM_calculate, crc16_modbus, CrcCatalog::Crc16Modbus)->Arg(4096)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_calculate, crc32, CrcCatalog::Crc32)->Arg(4096)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_calculateCustom, crc16_modbus, CrcCatalog::Crc16Modbus)
    ->Arg(4096)
    ->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_calculateCustom, crc32, CrcCatalog::Crc32)->Arg(4096)->Arg(1 << 20);

BENCHMARK_MAIN();
