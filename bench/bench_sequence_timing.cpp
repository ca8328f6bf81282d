// Timing of sequence runs on the real event loop: how late Wait and Expect steps end,
// idle and while a 20 ms timer busies the loop for 15 ms, and how fast an endless loop of
// a 0 ms Wait and a Send goes while a 1 ms probe timer keeps running.
// Usage: bench_sequence_timing [--runs=N] (runs per case, default 100: about 5 minutes)
#include "bench_report.h"
#include "automation/sequence_runner.h"

#include "port/port_settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

FormatSetting port()
{
    FormatSetting f;
    f.SendEncoding = QStringLiteral("UTF-8");
    f.ReceiveEncoding = QStringLiteral("UTF-8");
    return f;
}

// Spins the loop for 15 ms every 20 ms and remembers the longest stall it caused.
class Load : public QObject
{
public:
    explicit Load(bool on)
    {
        if (!on)
            return;
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            QElapsedTimer spin;
            spin.start();
            while (spin.nsecsElapsed() < 15000000) {
            }
            longestStallNs = std::max(longestStallNs, spin.nsecsElapsed());
        });
        m_timer.start(20);
    }
    qint64 longestStallNs = 0;

private:
    QTimer m_timer;
};

struct Figures
{
    double median = 0;
    double p99 = 0;
    double max = 0;
};

Figures figures(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    Figures f;
    f.median = ms[ms.size() / 2];
    f.p99 = ms[std::min<qsizetype>(ms.size() - 1, (ms.size() * 99) / 100)];
    f.max = ms.last();
    return f;
}

// Lateness in ms of step `step` of each run: its end minus its start minus `limit`.
QList<double> lateness(const SequenceStep &timed, int runs)
{
    QList<double> out;
    SequenceRunner runner;
    runner.send = [](const QByteArray &) { return true; };
    QElapsedTimer clock;
    clock.start();
    qint64 startedNs = 0;
    QObject::connect(&runner, &SequenceRunner::stepStarted, &runner,
                     [&](int) { startedNs = clock.nsecsElapsed(); });
    QObject::connect(&runner, &SequenceRunner::stepFinished, &runner,
                     [&](int, bool, const QString &) {
                         out.append(double(clock.nsecsElapsed() - startedNs) / 1e6 - timed.ms);
                     });
    for (int i = 0; i < runs; ++i) {
        runner.start({QStringLiteral("timing"), {timed}}, port(), nullptr);
        while (runner.isRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return out;
}

void report(const char *name, bool loaded, int runs, const SequenceStep &step)
{
    Load load(loaded);
    const Figures f = figures(lateness(step, runs));
    std::printf("%-22s %-6s runs %3d  late ms: median %6.3f  p99 %6.3f  max %6.3f", name,
                loaded ? "loaded" : "idle", runs, f.median, f.p99, f.max);
    if (loaded)
        std::printf("  (longest stall %.3f ms)", double(load.longestStallNs) / 1e6);
    std::printf("\n");
    std::fflush(stdout);
}

void throughput()
{
    SequenceRunner runner;
    qint64 sends = 0;
    runner.send = [&](const QByteArray &) {
        ++sends;
        return true;
    };
    SequenceStep wait;
    wait.kind = SequenceStepKind::Wait;
    wait.ms = 0;
    SequenceStep send;
    send.command.text = QStringLiteral("x");
    send.command.lineEnding = 0;
    SequenceStep repeat;
    repeat.kind = SequenceStepKind::Repeat;
    repeat.loopCount = 0;

    QElapsedTimer clock;
    clock.start();
    qint64 lastProbeNs = 0;
    qint64 worstProbeNs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastProbeNs)
            worstProbeNs = std::max(worstProbeNs, now - lastProbeNs - 1000000);
        lastProbeNs = now;
    });
    probe.start(1);
    runner.start({QStringLiteral("loop"), {wait, send, repeat}}, port(), nullptr);
    QTimer::singleShot(2000, &runner, [&] { runner.stop(QStringLiteral("done")); });
    while (runner.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("endless Wait 0 + Send: %.0f sends/s, 1 ms probe at most %.3f ms late\n",
                double(sends) / (double(clock.nsecsElapsed()) / 1e9), double(worstProbeNs) / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    double runsArg = 100;
    benchreport::parseArgs(argc, argv, "[--runs=N (runs per case, default 100)]",
                           {{"runs", &runsArg}});
    const int runs = std::max(1, int(runsArg));
    // Each run waits out its step (1 s or 0.5 s), idle and loaded, then 2 s of throughput.
    const double minutes = (runs * 2 * (1.0 + 0.5) + 2) / 60;
    std::printf("%d runs per case: about %.1f minutes; --runs=N for fewer\n", runs, minutes);
    std::fflush(stdout);
    SequenceStep wait;
    wait.kind = SequenceStepKind::Wait;
    wait.ms = 1000;
    SequenceStep expect;
    expect.kind = SequenceStepKind::Expect;
    expect.pattern = QStringLiteral("never");
    expect.ms = 500;
    expect.continueOnFail = true;
    for (bool loaded : {false, true}) {
        report("Wait 1000 ms", loaded, runs, wait);
        report("Expect, 500 ms limit", loaded, runs, expect);
    }
    throughput();
    return 0;
}
