// Session export throughput: events/s per format on a discarding device, and the ZIP
// writer's deflate against qCompress of the same data.
#include "export/session_exporter.h"
#include "export/zip_writer.h"

#include <QIODevice>

#include <benchmark/benchmark.h>

namespace {

class DiscardDevice : public QIODevice
{
public:
    DiscardDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override { return len; }
};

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
    quint32 seed = 12345;
    for (int i = 0; i < events; ++i) {
        seed = seed * 1103515245u + 12345u;
        SessionEvent e;
        const int p = i % 4;
        e.seq = quint64(sources[p].events.size() + 1);
        e.tUs = 1717000000000000 + qint64(i) * 37;
        if (i % 50 == 49) {
            e.kind = 2;
            e.text = QStringLiteral("Opened COM3 (115200 8N1)");
        } else {
            e.kind = quint8(seed & 1);
            const int n = int((seed >> 8) % 64) + 1;
            e.data = QByteArray(n, char('A' + (seed >> 16) % 26));
            if (p == 3)
                e.peer = QStringLiteral("127.0.0.1:%1").arg(5000 + (seed >> 20) % 4);
        }
        sources[p].events.append(e);
    }
    return sources;
}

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
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_QCompress(benchmark::State &state)
{
    const QByteArray data = sessionText(16 * 1024 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(qCompress(data, 6));
    state.SetBytesProcessed(state.iterations() * data.size());
}

} // namespace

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
BENCHMARK(BM_Export<2>)
    ->Name("csv")
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCompress)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
