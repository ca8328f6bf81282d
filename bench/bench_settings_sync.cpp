// Settings sync's pure work: a snapshot written and read back (toSnapshot plus
// applySnapshot) with 100 and 10000 send-history entries, and the Live Sync summary over 10
// and 1000 channel states. Bar: 100x the entries (or states) cost at most ~120x the time.
// Medians of 15 runs (optional argument: runs), wall clock.
#include "bench_report.h"
#include "cloud/live_sync_status.h"
#include "cloud/sync_service.h"
#include "port/settings_service.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Two pure functions are timed at a small and a 100 times larger input, and the ratio of the times
// per call is held against a bar, so the result depends little on the machine's speed. Inputs are
// built before the clock matters, and only the lambdas handed to microsecondsPerCall are measured.
// The repeat counts shrink as the input grows, so both sizes handle equal totals per run: 300 x
// 100 and 3 x 10000 entries are both 30000.
double snapshotRoundTrip(int entries, int runs)
{
    SessionState state = SettingsService::defaults();
    for (int i = 0; i < entries; ++i) {
        state.sendList << QStringLiteral("AT+CMD=%1,\"value\"").arg(i);
        // Hosts stop at 50 for both sizes, so only the send list grows between the two
        // measurements.
        if (i < 50)
            state.targetHosts << QStringLiteral("10.0.0.%1").arg(i);
    }
    SessionState target = SettingsService::defaults();
    int language = 0;
    const int reps = entries >= 10000 ? 3 : 300;
    return benchreport::microsecondsPerCall(
        [&] {
            const QJsonObject snap = SyncService::toSnapshot(state, QStringLiteral("cid"), 1, true);
            SyncService::applySnapshot(snap, &target, &language);
        },
        runs, reps);
}

// Builds count varied states and times their summary alone. Names and lines are unique to each
// state, while kinds, levels and hints repeat: state 7 gets kind 3, level 3, one in use and hint
// 2.
double summarize(int count, int runs)
{
    QList<LiveSyncState> states;
    for (int i = 0; i < count; ++i) {
        LiveSyncState s;
        s.kind = i % 4;
        s.level = LiveSyncLevel(i % 4);
        s.sharedCount = 1;
        s.inUseCount = i % 3;
        s.name = QStringLiteral("user %1").arg(i);
        s.lines = {QStringLiteral("TCP :%1").arg(3000 + i)};
        s.stopHint = QStringLiteral("hint %1").arg(i % 5);
        states << s;
    }
    // Both sizes again total 30000 states per run: 30 x 1000 and 3000 x 10.
    const int reps = count >= 1000 ? 30 : 3000;
    return benchreport::microsecondsPerCall([&] { LiveSyncStatus::summarize(states); }, runs, reps);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double runsOption = 15;
    benchreport::parseArgs(argc, argv, "[--runs=N]", {{"runs", &runsOption}});
    // The option is parsed as a double and truncated, so 0.5 becomes 0 and is then raised to 1.
    const int runs = std::max(1, int(runsOption));

    const double small = snapshotRoundTrip(100, runs);
    const double large = snapshotRoundTrip(10000, runs);
    std::printf("toSnapshot + applySnapshot, 100 entries: %.1f us, 10000 entries: %.1f us "
                "(%.1fx)\n",
                small, large, large / small);
    // With 50 us for 100 entries, 10000 entries may take up to 6000 us.
    benchreport::bar("snapshot 100x entries <= ~120x time", large / small <= 120.0);

    const double few = summarize(10, runs);
    const double many = summarize(1000, runs);
    std::printf("summarize, 10 states: %.2f us, 1000 states: %.2f us (%.1fx)\n", few, many,
                many / few);
    benchreport::bar("summarize 100x states <= ~120x time", many / few <= 120.0);
    return 0;
}
