// A pane's session record under a flood: 64 MiB of received 64-byte chunks 50 us apart
// (so they merge) into an 8 MiB record, and 8 million one-byte sent events. Prints time
// per MiB (thread CPU time), events per second, the heap the record really holds against
// its budget (bytes per held event against the nominal 140), and how the time grows with
// the input once the record is full. Bars: 10x the input costs at most ~12x the time; heap
// at most 1.5x the budget.
#include "bench_report.h"
#include "terminal/session_record.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <malloc.h>

namespace {

constexpr qint64 kBudget = 8388608;

// CPU time of this thread: the machine is shared, and wall time would count the slices
// other processes take.
double threadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

qint64 heapInUse()
{
    return qint64(mallinfo2().uordblks);
}

struct Run
{
    double seconds = 0;
    qint64 calls = 0;
};

Run feedRx(SessionRecorder &r, qint64 bytes, qint64 &tUs)
{
    const QByteArray chunk(64, 'r');
    const double start = threadSeconds();
    Run run;
    // A fresh array per chunk, as a port read gives one.
    for (qint64 fed = 0; fed < bytes; fed += chunk.size()) {
        r.recordRx(QByteArray(chunk.constData(), chunk.size()), QString(), tUs);
        tUs += 50;
        ++run.calls;
    }
    run.seconds = threadSeconds() - start;
    return run;
}

Run feedTx(SessionRecorder &r, qint64 events, qint64 &tUs)
{
    const QByteArray one(1, 't');
    const double start = threadSeconds();
    Run run;
    for (qint64 i = 0; i < events; ++i) {
        r.recordTx(QByteArray(one.constData(), 1), QString(), tUs++);
        ++run.calls;
    }
    run.seconds = threadSeconds() - start;
    return run;
}

// The fastest of three runs.
template <typename F> Run fastest(F f)
{
    Run best = f();
    for (int i = 0; i < 2; ++i) {
        const Run run = f();
        if (run.seconds < best.seconds)
            best = run;
    }
    return best;
}

void printMemory(const char *label, const SessionRecorder &r, qint64 heapBefore)
{
    const qint64 held = heapInUse() - heapBefore;
    const qint64 events = qint64(r.events().size());
    const double perEvent = events ? double(held - r.stats().retainedBytes) / double(events) : 0;
    std::printf("%s: %lld events held, heap %.2f MiB = %.2fx the budget; %.1f bytes per event "
                "besides the payload (nominal 140) -> %s\n",
                label, (long long)events, double(held) / 1048576.0, double(held) / double(kBudget),
                perEvent, benchreport::verdict(double(held) <= 1.5 * double(kBudget)));
}

void BM_recordRx(benchmark::State &state)
{
    SessionRecorder r(kBudget);
    const QByteArray chunk(64, 'r');
    qint64 tUs = 0;
    for (auto _ : state) {
        r.recordRx(chunk, QString(), tUs);
        tUs += 50;
    }
    state.SetBytesProcessed(state.iterations() * chunk.size());
}

void BM_recordTx(benchmark::State &state)
{
    SessionRecorder r(kBudget);
    const QByteArray one(1, 't');
    qint64 tUs = 0;
    for (auto _ : state)
        r.recordTx(one, QString(), tUs++);
    state.SetItemsProcessed(state.iterations());
}

// With the record full, feeding 10x the input should take about 10x the time.
template <typename Feed>
void printScaling(const char *label, const char *smallLabel, const char *largeLabel, Feed feed)
{
    const Run small = fastest([&] { return feed(1); });
    const Run large = fastest([&] { return feed(10); });
    const double ratio = large.seconds / small.seconds;
    std::printf("%s with the record full (fastest of 3): %s %.1f ms, %s %.1f ms: %.1fx the time "
                "for 10x the input (bar ~12x) -> %s\n",
                label, smallLabel, small.seconds * 1000, largeLabel, large.seconds * 1000, ratio,
                benchreport::verdict(ratio <= 12.5));
}

void summary()
{
    std::printf("\nFlood summary (budget %lld bytes)\n", (long long)kBudget);
    {
        const qint64 heapBefore = heapInUse();
        SessionRecorder r(kBudget);
        qint64 tUs = 0;
        const Run fill = feedRx(r, 64LL << 20, tUs);
        std::printf("rx 64 MiB in 64-byte chunks: %.2f ms per MiB, %.2f M calls/s, %lld events "
                    "held of %lld bytes each\n",
                    fill.seconds * 1000 / 64, double(fill.calls) / fill.seconds / 1e6,
                    (long long)r.events().size(),
                    (long long)(r.events().empty() ? 0 : r.events().front().data.size()));
        printMemory("rx", r, heapBefore);
        printScaling("rx", "4 MiB", "40 MiB",
                     [&](qint64 scale) { return feedRx(r, (4LL << 20) * scale, tUs); });
    }
    {
        const qint64 heapBefore = heapInUse();
        SessionRecorder r(kBudget);
        qint64 tUs = 0;
        const Run fill = feedTx(r, 8000000, tUs);
        std::printf("tx 8 million one-byte events: %.2f M events/s, %lld events held\n",
                    double(fill.calls) / fill.seconds / 1e6, (long long)r.events().size());
        printMemory("tx", r, heapBefore);
        printScaling("tx", "0.8 M", "8 M",
                     [&](qint64 scale) { return feedTx(r, 800000 * scale, tUs); });
    }
}

} // namespace

BENCHMARK(BM_recordRx);
BENCHMARK(BM_recordTx);

int main(int argc, char **argv)
{
    if (!benchreport::runBenchmarks(argc, argv))
        return 1;
    summary();
    return 0;
}
