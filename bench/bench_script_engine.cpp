// Script engine costs: the count hook, the allocator and the slices against a
// plain interpreter, and the worst receive-window searches against the longest
// poll a script can cause anyway (10,000,000 instructions where it cannot pause).
// With --hostile it runs the hostile scripts of the engine tests instead, each in
// a child process of its own, and prints the longest poll and the peak memory of
// each against the bars, and the longest the event loop waited while the runner
// ran the case (the tests check these bounds on a clock of their own).

#include "bench_report.h"
#include "scripting/script_api.h"
#include "scripting/script_engine.h"
#include "scripting/script_runner.h"

#include "scripting/hostile_scripts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *const kIntegerLoop = "local x = 0\n"
                                 "for i = 1, 3000000 do x = (x + i * 7) % 1000003 end\n"
                                 "result = x\n";
const char *const kChurn = "local t = {}\n"
                           "for i = 1, 200000 do\n"
                           "  t[#t + 1] = ('item' .. i):upper()\n"
                           "  if #t > 100 then t = {} end\n"
                           "end\n"
                           "result = #t\n";

void emptyHook(lua_State *, lua_Debug *) {}

void plainState(benchmark::State &state, const char *source, bool hooked = false)
{
    for (auto _ : state) {
        lua_State *L = luaL_newstate();
        luaL_openlibs(L);
        // The same count hook with nothing in it: what the interpreter itself
        // charges for counting instructions.
        if (hooked)
            lua_sethook(L, emptyHook, LUA_MASKCOUNT, ScriptEngine::kHookCount);
        if (luaL_loadstring(L, source) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK)
            state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
    }
}

void engineRun(benchmark::State &state, const char *source)
{
    qint64 slices = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        // A real clock, as the runner gives it: the hook reads it.
        ScriptEngine engine([&clock] { return clock.elapsed(); });
        QString error;
        int line = 0;
        if (!engine.load({QStringLiteral("bench"), QString::fromLatin1(source)}, {}, &error,
                         &line)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        engine.start();
        while (engine.poll().action != ScriptEngine::PollResult::Action::Done)
            ++slices;
        if (engine.state() != ScriptState::Passed)
            state.SkipWithError(qPrintable(engine.finishReason()));
    }
    state.counters["slices/run"] =
        benchmark::Counter(double(slices) / double(std::max<int64_t>(state.iterations(), 1)));
}

void BM_IntegerLoopPlain(benchmark::State &state)
{
    plainState(state, kIntegerLoop);
}
void BM_IntegerLoopEngine(benchmark::State &state)
{
    engineRun(state, kIntegerLoop);
}
void BM_IntegerLoopPlainHooked(benchmark::State &state)
{
    plainState(state, kIntegerLoop, true);
}
void BM_ChurnPlain(benchmark::State &state)
{
    plainState(state, kChurn);
}
void BM_ChurnEngine(benchmark::State &state)
{
    engineRun(state, kChurn);
}

BENCHMARK(BM_IntegerLoopPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntegerLoopPlainHooked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntegerLoopEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChurnPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChurnEngine)->Unit(benchmark::kMillisecond);

// The longest poll a script can cause with no help from the window: a loop where
// the body cannot pause runs 10,000,000 instructions before the fault ends it.
double unpausablePollMs()
{
    ScriptEngine engine([] { return qint64(0); });
    QString error;
    int line = 0;
    engine.load({QStringLiteral("bench"),
                 QStringLiteral("table.sort({3, 2, 1}, function() while true do end end)")},
                {}, &error, &line);
    engine.start();
    QElapsedTimer timer;
    timer.start();
    engine.poll();
    return double(timer.nsecsElapsed()) / 1e6;
}

int tRegex(lua_State *L)
{
    auto *impl = scriptImpl(L);
    impl->expectMode = 1;
    impl->expectRegex =
        scriptBoundedRegex(QRegularExpression(QString::fromLatin1(lua_tostring(L, 1))));
    impl->waitApi = QStringLiteral("expectRegex");
    impl->waitTimeoutMs = 0;
    return suspend(L, impl, ScriptEngine::Impl::Wait::Expect);
}

int tAny(lua_State *L)
{
    auto *impl = scriptImpl(L);
    QList<QByteArray> items;
    for (int i = 0; i < 1000; ++i)
        items.append("never-" + QByteArray::number(i) + "-matches");
    impl->expectMode = 2;
    impl->setExpectAlternatives(items);
    impl->waitApi = QStringLiteral("expectAny");
    impl->waitTimeoutMs = 0;
    return suspend(L, impl, ScriptEngine::Impl::Wait::Expect);
}

// The waits are reached through native functions installed by a wrapper chunk,
// since these benchmarks measure the engine, not the script API.
void worstWithFunction(benchmark::State &state, lua_CFunction function, const char *call,
                       const QByteArray &unit)
{
    const double limitMs = unpausablePollMs();
    double longestMs = 0;
    for (auto _ : state) {
        qint64 now = 0;
        ScriptEngine engine([&now] { return now; });
        QString error;
        int line = 0;
        engine.load({QStringLiteral("bench"), QString::fromLatin1(call)}, {}, &error, &line);
        lua_pushcfunction(engine.impl()->lua, function);
        lua_setglobal(engine.impl()->lua, "wait");
        engine.start();
        engine.poll();
        QByteArray fill;
        while (fill.size() < ScriptEngine::kWindowBytes)
            fill += unit;
        engine.feed(fill.right(ScriptEngine::kWindowBytes), QString());
        QElapsedTimer timer;
        timer.start();
        engine.poll();
        longestMs = std::max(longestMs, double(timer.nsecsElapsed()) / 1e6);
        for (int i = 0; i < 2000; ++i) {
            engine.feed(QByteArray(1, unit.at(i % unit.size())), QString());
            timer.start();
            engine.poll();
            longestMs = std::max(longestMs, double(timer.nsecsElapsed()) / 1e6);
        }
        if (!engine.isRunning())
            state.SkipWithError("the wait ended");
    }
    state.counters["longestPollMs"] = longestMs;
    state.counters["unpausablePollMs"] = limitMs;
}

void BM_WorstRegex(benchmark::State &state)
{
    worstWithFunction(state, tRegex, "wait('(a|a)+x')", QByteArray(30, 'a') + "yx");
}

void BM_WorstAnyOf1000(benchmark::State &state)
{
    worstWithFunction(state, tAny, "wait()", QByteArray("never-42-match "));
}

BENCHMARK(BM_WorstRegex)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WorstAnyOf1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---------------------------------------------------------------------------
// Hostile scripts
// ---------------------------------------------------------------------------

constexpr double kPollBarMs = 200;
constexpr qint64 kPeakBarKiB = 128 * 1024;
const char *const kContexts[] = {"body", "onReceive", "onStop"};

struct LoopFigures
{
    double longestGapMs = -1; // -1: the run did not start
    double stopMs = 0;
};

// Runs one case through ScriptRunner on the event loop, as a port pane runs it,
// with a 5 ms timer standing for the loop's other work: its longest gap between
// two ticks is how long the loop was kept from it, the setup included. Once the
// setup waits, the body's costly call starts, or for onReceive a device sends
// 64 KiB of "a" in 4 KiB reads. After runForMs more the run is stopped, and the
// stop timed.
LoopFigures runHostileOnLoop(const HostileScript &hostile, HostileContext context, qint64 runForMs)
{
    LoopFigures figures;
    ScriptRunner runner;
    QElapsedTimer pulse;
    qint64 longestNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, &runner, [&] {
        longestNs = std::max(longestNs, pulse.nsecsElapsed());
        pulse.start();
    });
    qsizetype fed = 0;
    QTimer device;
    QObject::connect(&device, &QTimer::timeout, &runner, [&] {
        if (fed < 65536) {
            runner.ingest(QByteArray(4096, 'a'), QString());
            fed += 4096;
        }
    });
    pulse.start();
    ticker.start(5);
    QString error;
    int line = 0;
    if (!runner.start({QStringLiteral("hostile"), hostileSource(hostile, context)}, {}, &error,
                      &line))
        return figures;
    // The setup ends in a wait that lasts until the harness ends it.
    QElapsedTimer guard;
    guard.start();
    while (runner.isRunning() && runner.engine()->waitingFor().isEmpty() && guard.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (context == HostileContext::Body)
        runner.ingest(hostileStartData(context), QString());
    else if (context == HostileContext::OnReceive)
        device.start(5);
    QEventLoop loop;
    QTimer::singleShot(int(runForMs), &loop, &QEventLoop::quit);
    loop.exec();
    // A poll that blocked at the end shows only here.
    longestNs = std::max(longestNs, pulse.nsecsElapsed());
    ticker.stop();
    device.stop();
    QElapsedTimer stopping;
    stopping.start();
    runner.stop(QStringLiteral("stopped by the user"));
    figures.stopMs = double(stopping.nsecsElapsed()) / 1e6;
    figures.longestGapMs = double(longestNs) / 1e6;
    return figures;
}

// Runs one case in one context in this process and prints "longest-poll-ms
// stop-ms peak-KiB loop-gap-ms runner-stop-ms state reason".
int runHostileCase(int index, int context)
{
    const HostileOutcome outcome =
        runHostileScript(kHostileScripts[index], HostileContext(context), HostileClock::Real, 1500);
    if (!outcome.loaded) {
        std::printf("load failed: %s\n", qPrintable(outcome.reason));
        return 1;
    }
    const LoopFigures loop =
        runHostileOnLoop(kHostileScripts[index], HostileContext(context), 1500);
    QString reason = outcome.reason.left(60);
    reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::printf("%.1f %.1f %lld %.1f %.1f %d %s\n", outcome.longestPollMs, outcome.stopMs,
                qlonglong(outcome.peakKiB), loop.longestGapMs, loop.stopMs, int(outcome.state),
                qPrintable(reason));
    return 0;
}

// Every case in every context, each in a child process that is killed after
// timeoutS seconds.
int runHostileTable(const char *self, int timeoutS)
{
    const int count = int(sizeof(kHostileScripts) / sizeof(kHostileScripts[0]));
    std::printf("%-42s %-9s %12s %9s %10s %10s %9s  %s\n", "case", "context", "longest ms",
                "stop ms", "peak KiB", "loop gap", "run stop", "bars");
    int missed = 0;
    for (int i = 0; i < count; ++i) {
        for (int context = 0; context < 3; ++context) {
            QProcess child;
            child.start(
                QString::fromLocal8Bit(self),
                {QStringLiteral("--hostile"), QString::number(i), QString::number(context)});
            QString line;
            if (!child.waitForFinished(timeoutS * 1000)) {
                child.kill();
                child.waitForFinished();
                line = QStringLiteral("(killed after %1 s)").arg(timeoutS);
            } else {
                line = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
            }
            const QStringList parts = line.split(QLatin1Char(' '));
            bool ok = false;
            const double longest = parts.value(0).toDouble(&ok);
            const double stopMs = parts.value(1).toDouble();
            const qint64 peak = parts.value(2).toLongLong();
            const double gapMs = parts.value(3).toDouble();
            const double runnerStopMs = parts.value(4).toDouble();
            const bool met = ok && longest <= kPollBarMs && stopMs <= kPollBarMs &&
                             peak <= kPeakBarKiB && gapMs >= 0 && gapMs <= kPollBarMs &&
                             runnerStopMs <= kPollBarMs;
            const QString bars = QLatin1String(benchreport::verdict(met));
            if (!met)
                ++missed;
            if (ok)
                std::printf("%-42s %-9s %12.1f %9.1f %10lld %10.1f %9.1f  %s  (%s)\n",
                            kHostileScripts[i].name, kContexts[context], longest, stopMs,
                            qlonglong(peak), gapMs, runnerStopMs, qPrintable(bars),
                            qPrintable(parts.mid(5).join(QLatin1Char(' '))));
            else
                std::printf("%-42s %-9s %s  %s\n", kHostileScripts[i].name, kContexts[context],
                            qPrintable(line), benchreport::verdict(false));
            std::fflush(stdout);
        }
    }
    std::printf("bars: every poll and stop() within %.0f ms, the event loop never kept waiting "
                "longer than that under the runner, peak within %lld MiB: %s (%d missed)\n",
                kPollBarMs, qlonglong(kPeakBarKiB / 1024), benchreport::verdict(missed == 0),
                missed);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--hostile") == 0) {
        QCoreApplication app(argc, argv);
        if (argc >= 4)
            return runHostileCase(std::atoi(argv[2]), std::atoi(argv[3]));
        return runHostileTable(argv[0], argc >= 3 ? std::atoi(argv[2]) : 30);
    }
    return benchreport::runBenchmarks(argc, argv) ? 0 : 1;
}
