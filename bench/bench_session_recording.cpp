// Session recording throughput: 16 full session records (2 MiB each) of 64-byte or 4 KiB
// rx/tx events recorded to a real file as one backlog, reported as payload bytes per
// second and the time of one 1 MiB poll; and an idle poll over full records, whose cost
// must not grow with the number of held events.
#include "bench_report.h"
#include "replay/session_recording.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

// Sixteen in-memory session records are filled up front and then read by the three benchmarks, so
// filling stays out of the timed loops. One records the whole backlog through polls, one times
// only the batch planning, and one times a poll after the backlog is drained. The recorders are
// owned by the Panes object and reached through raw pointers in its port list, so it has to
// outlive every SessionRecording made over it. A recording is driven in a fixed order: start,
// pollNow until it returns false, then stop.
constexpr int kPorts = 16;
constexpr qint64 kRecordBytes = 2 * 1024 * 1024;

struct Panes
{
    std::vector<std::unique_ptr<SessionRecorder>> records;
    QList<SessionRecording::Port> ports;
    qint64 payload = 0;
    qint64 events = 0;
};

// Fills every record until its budget is spent; events 2 ms apart never merge.
std::unique_ptr<Panes> fill(int eventBytes, qint64 recordBytes)
{
    auto panes = std::make_unique<Panes>();
    // The stamps begin an hour back and must stay in the past. Even with no overhead per event,
    // the largest record here, 20 MiB of 64-byte events, holds 327,680 of them, which at 2 ms each
    // span about 655 s.
    const qint64 start = SessionClock::nowUs() - 3600LL * 1000000;
    for (int p = 0; p < kPorts; ++p) {
        auto r = std::make_unique<SessionRecorder>(recordBytes);
        const QByteArray data(eventBytes, char('A' + p));
        // Each event is charged its payload plus a fixed overhead, so small events fill a record
        // with far less payload than large ones.
        const qint64 perRecord = recordBytes / (eventBytes + SessionRecorder::kEventOverhead);
        for (qint64 i = 0; i < perRecord; ++i) {
            // Adding p shifts each port by a microsecond, so no two ports share a stamp.
            const qint64 t = start + i * 2000 + p;
            if (i % 2)
                r->recordTx(data, {}, t);
            else
                r->recordRx(data, {}, t);
        }
        // Totals come from what the record still retains, not from what was fed, so the rates
        // count only payload that is there to be recorded.
        const SessionRecorder::Stats s = r->stats();
        panes->payload += s.retainedBytes;
        panes->events += s.retainedEvents;
        SessionExport::PortInfo info{
            QStringLiteral("p%1").arg(p + 1), QStringLiteral("COM%1").arg(p + 3),
            QStringLiteral("serial"),         QStringLiteral("3000000 8N1"),
            QStringLiteral("UTF-8"),          QStringLiteral("UTF-8"),
            QStringLiteral("text"),           QStringLiteral("hex")};
        // The raw pointer is taken before the unique_ptr is moved in the next step. The recorder
        // itself stays at the same heap address, so the pointer stays valid.
        panes->ports.append({QString::number(r->id()), info, r.get()});
        panes->records.push_back(std::move(r));
    }
    return panes;
}

SessionRecording::Options options(const QTemporaryDir &dir)
{
    SessionRecording::Options o;
    o.path = dir.filePath(QStringLiteral("bench.vynlog"));
    o.partBytes = 0;
    o.appVersion = QStringLiteral("bench");
    o.timeZone = QStringLiteral("UTC");
    return o;
}

void BM_RecordBacklog(benchmark::State &state)
{
    const int eventBytes = int(state.range(0));
    const auto panes = fill(eventBytes, kRecordBytes);
    QTemporaryDir dir;
    double pollSeconds = 0;
    qint64 polls = 0;
    for (auto _ : state) {
        // A new recording for each iteration meets the same full backlog again. The lambda holds
        // panes by reference, which works because panes is declared first and so is destroyed
        // last.
        SessionRecording recording([&panes] { return panes->ports; });
        recording.start(options(dir));
        bool more = true;
        while (more) {
            // Only the poll is clocked here. The benchmark's own time also covers constructing,
            // starting and stopping the recording.
            const auto t0 = std::chrono::steady_clock::now();
            more = recording.pollNow(false, {}, true);
            pollSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            ++polls;
        }
        recording.stop(QStringLiteral("stopped"));
        benchmark::DoNotOptimize(recording.bytesWritten());
    }
    // This rate uses the benchmark's own time, while payload_MB_per_s below divides by the summed
    // poll time alone, so the two figures differ.
    state.SetBytesProcessed(state.iterations() * panes->payload);
    state.counters["payload_MB"] = double(panes->payload) / 1e6;
    state.counters["events"] = double(panes->events);
    state.counters["polls"] = double(polls) / double(state.iterations());
    // A mean over all polls of all iterations, including the last one of each backlog, which may
    // carry less than a full batch. The loop above runs at least once, so polls is never zero.
    state.counters["ms_per_poll"] = 1000.0 * pollSeconds / double(polls);
    state.counters["payload_MB_per_s"] =
        double(panes->payload) * double(state.iterations()) / 1e6 / pollSeconds;
}

// The plan alone: one 1 MiB batch of the backlog, as the first poll takes it.
void BM_CollectBatch(benchmark::State &state)
{
    const auto panes = fill(int(state.range(0)), kRecordBytes);
    qint64 items = 0;
    for (auto _ : state) {
        // Built afresh on each pass with the same starting values, so nothing collect does to the
        // list can carry over and each pass plans the same first batch.
        QList<RecordingPlan::PortState> ports;
        for (const SessionRecording::Port &p : panes->ports)
            ports.append({p.info.id, p.recorder, 0, false});
        QList<ReplayBookmark> bookmarks;
        bool more = false;
        const QList<RecordingPlan::Item> batch = RecordingPlan::collect(
            ports, bookmarks, SessionClock::nowUs(), false, SessionRecording::kPollBudget, &more);
        items += batch.size();
        benchmark::DoNotOptimize(batch.constData());
    }
    state.counters["items"] = double(items) / double(state.iterations());
}

// A poll that finds nothing new over records holding 1x or 10x the events.
void BM_IdlePoll(benchmark::State &state)
{
    // The argument scales the budget of each record: 1 gives 2 MiB, 10 gives 20 MiB, with the
    // event size fixed at 64 bytes so that the number of held events grows tenfold.
    const auto panes = fill(64, kRecordBytes * state.range(0));
    QTemporaryDir dir;
    SessionRecording recording([&panes] { return panes->ports; });
    recording.start(options(dir));
    // Drains the backlog outside the timed loop. Without this the first timed polls would be
    // writing events rather than finding nothing.
    while (recording.pollNow(false, {}, true)) {
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(recording.pollNow(false, {}, true));
    state.counters["held_events"] = double(panes->events);
    recording.stop(QStringLiteral("stopped"));
}

} // namespace

// The argument here and in the next benchmark is the event size in bytes; for the idle poll it is
// the multiple of the record budget.
BENCHMARK(BM_RecordBacklog)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectBatch)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdlePoll)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!benchreport::runBenchmarks(argc, argv))
        return 1;
    return 0;
}
