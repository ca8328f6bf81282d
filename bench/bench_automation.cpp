// Command library storage at the library's limits and sequence reports at the report's
// limits, each also at a tenth of the content so that the growth can be read off. For the
// library: MB/s of the file and the peak resident memory over the size before the call.
// Bars: peak at most 4x the file, load and save each at least 20 MB/s, 10x the commands at
// most 12x the time.
#include "automation/command_library_codec.h"
#include "automation/sequence_report.h"
#include "bench_report.h"
#include "support/peak_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <map>

#include <malloc.h>

namespace {

struct LibraryFigures
{
    double seconds = 0; // the best run
    qint64 peakKiB = 0; // the highest peak over the start of a run
    qint64 fileBytes = 0;
};

// (0 save, 1 load; tenths) -> figures, read by main() for the bars.
std::map<std::pair<int, int>, LibraryFigures> &libraryFigures()
{
    // Built on first use and kept until exit, so main() can still read it after the benchmarks
    // have ended. Looking up a missing key with [] inserts zeroed figures.
    static std::map<std::pair<int, int>, LibraryFigures> figures;
    return figures;
}

// Times one save or load and the peak memory it adds, and keeps the figures.
template <typename Run> void measure(int op, int tenths, const QString &path, Run run)
{
    malloc_trim(0); // memory freed by an earlier run would hide this run's growth
    // The order counts: trim first, then reset the peak, then read the start. A peak left from
    // building the library would otherwise be charged to this run.
    testsupport::resetPeakResident();
    const qint64 startKiB = testsupport::residentKiB();
    QElapsedTimer timer;
    timer.start();
    run();
    const double s = double(timer.nsecsElapsed()) / 1e9;
    LibraryFigures &f = libraryFigures()[{op, tenths}];
    // Zero stands for no run yet; without that case the minimum would stay 0 for good. Runs of 0.9
    // s and 0.7 s leave 0.7.
    f.seconds = f.seconds == 0 ? s : std::min(f.seconds, s);
    f.peakKiB = std::max(f.peakKiB, testsupport::peakResidentKiB() - startKiB);
    // Read after the clock has stopped. `run` must have written the file completely by the time it
    // returns, or the size, and every rate and ratio built on it, comes out too small.
    f.fileBytes = QFileInfo(path).size();
}

void libraryCounters(benchmark::State &state, int op)
{
    // Needs at least one measure() call with the same operation and size before it, since the rate
    // divides by `seconds`, which is 0 in a new entry.
    const LibraryFigures &f = libraryFigures()[{op, int(state.range(0))}];
    state.counters["fileBytes"] = double(f.fileBytes);
    // Uses the best single run, so it need not agree with the mean time the benchmark library
    // prints beside it.
    state.counters["MB/s"] = double(f.fileBytes) / 1e6 / f.seconds;
    state.counters["peakMiB"] = double(f.peakKiB) / 1024;
}

// range(0) = 10 is the full library (64 x 256 commands, 256 x 1000 steps); 1 a tenth.
CommandLibrary library(int tenths)
{
    CommandLibrary lib;
    // Rounds down to 25 commands per group at a tenth, so the full library has 10.24 times the
    // commands but exactly 10 times the steps.
    const int commands = 256 * tenths / 10;
    const int steps = 1000 * tenths / 10;
    for (int g = 0; g < 64; ++g) {
        CommandGroup group{QStringLiteral("Group %1").arg(g), {}};
        for (int c = 0; c < commands; ++c) {
            Command cmd;
            cmd.name = QStringLiteral("Command %1").arg(c);
            cmd.text = QStringLiteral("AT+CMD=%1,%2\\r").arg(g).arg(c);
            cmd.lineEnding = c % 5;
            group.commands.append(cmd);
        }
        lib.groups.append(group);
    }
    for (int s = 0; s < 256; ++s) {
        Sequence seq{QStringLiteral("Sequence %1").arg(s), {}};
        for (int k = 0; k < steps; ++k) {
            SequenceStep step;
            step.kind = SequenceStepKind(k % 4);
            step.command.text = QStringLiteral("AT%1").arg(k);
            step.pattern = QStringLiteral("OK");
            step.ms = 100;
            seq.steps.append(step);
        }
        lib.sequences.append(seq);
    }
    return lib;
}

void BM_LibrarySave(benchmark::State &state)
{
    const CommandLibrary lib = library(int(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lib.ini"));
    for (auto _ : state) {
        // Outside the measured call, so deleting the old file does not count towards the save
        // figures, though it does count in the benchmark library's own time.
        QFile::remove(path);
        measure(0, int(state.range(0)), path, [&] {
            // Created inside the lambda so that opening, writing and closing the settings are all
            // measured, and the file is finished when measure() reads its size.
            QSettings ini(path, QSettings::IniFormat);
            CommandLibraryCodec::save(ini, QString(), lib);
            ini.sync();
        });
    }
    libraryCounters(state, 0);
}

void BM_LibraryLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lib.ini"));
    {
        // Closed at the end of this scope, which writes the file before the first load opens it.
        QSettings ini(path, QSettings::IniFormat);
        CommandLibraryCodec::save(ini, QString(), library(int(state.range(0))));
    }
    int commands = 0;
    for (auto _ : state) {
        measure(1, int(state.range(0)), path, [&] {
            QSettings ini(path, QSettings::IniFormat);
            // Only the count leaves the lambda, so the settings object is also released within the
            // measured time.
            commands = CommandLibraryCodec::load(ini, QString()).commandCount();
        });
    }
    state.counters["commands"] = commands;
    libraryCounters(state, 1);
}

QList<SequenceRunRecord> runs(int stepsPerRun)
{
    SequenceReportLog log;
    // Carried on from run to run, so the records stay in time order across all 20 runs.
    qint64 t = 1700000000000000;
    for (int r = 0; r < 20; ++r) {
        log.runStarted(QStringLiteral("Sequence %1").arg(r), 4, QStringLiteral("COM3"),
                       QStringLiteral("115200 8N1"), t);
        for (int s = 0; s < stepsPerRun; ++s) {
            // Only 4 steps were announced, so the index wraps at 4, and every third step of a
            // round passes true for the flag.
            log.stepStarted(s % 4, QStringLiteral("Expect \"OK\" within 500 ms"), s % 4 == 2, t,
                            QStringLiteral("Expect"));
            t += 1500;
            log.stepFinished(s % 4, true, QStringLiteral("matched after 1 ms"), t);
        }
        log.runFinished(SequenceRunOutcome::Passed, 0, -1, {}, t);
    }
    return log.runs;
}

void BM_ReportText(benchmark::State &state)
{
    const QList<SequenceRunRecord> list = runs(int(state.range(0)));
    qint64 size = 0;
    for (auto _ : state)
        size = SequenceReport::toText(list, QTimeZone::utc()).size();
    state.counters["chars"] = double(size);
}

void BM_ReportJson(benchmark::State &state)
{
    const QList<SequenceRunRecord> list = runs(int(state.range(0)));
    qint64 size = 0;
    for (auto _ : state)
        size = SequenceReport::toJson(list).size();
    state.counters["bytes"] = double(size);
}

} // namespace

// main() looks up its figures under 10 and 1. With other arguments here it would find no pair and
// skip the bars without a message.
BENCHMARK(BM_LibrarySave)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LibraryLoad)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReportText)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportJson)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!benchreport::runBenchmarks(argc, argv))
        return 1;
    const auto &figures = libraryFigures();
    for (const int op : {0, 1}) {
        const auto full = figures.find({op, 10});
        const auto tenth = figures.find({op, 1});
        // Either size can be absent, for instance when a benchmark filter leaves one out. The
        // growth needs both, so the operation is then passed over.
        if (full == figures.end() || tenth == figures.end())
            continue;
        const LibraryFigures &f = full->second;
        const double rate = double(f.fileBytes) / 1e6 / f.seconds;
        // The peak is in KiB and the file in bytes, hence the 1024: a peak of 20000 KiB over a
        // file of 10240000 bytes gives 2.
        const double peakRatio = double(f.peakKiB) * 1024 / double(f.fileBytes);
        // Best run against best run: 1.0 s over 0.1 s is 10. The bar of 12 leaves some room above
        // the 10.24 times as many commands.
        const double growth = f.seconds / tenth->second.seconds;
        const char *name = op == 0 ? "save" : "load";
        std::printf("library %s at the limits: %.1f MB file, %.3f s (%.1f MB/s), peak %.1f MiB "
                    "(%.2fx the file), %.1fx the time of a tenth\n",
                    name, double(f.fileBytes) / 1e6, f.seconds, rate, double(f.peakKiB) / 1024,
                    peakRatio, growth);
        benchreport::bar(op == 0 ? "library save peak <= 4x the file"
                                 : "library load peak <= 4x the file",
                         peakRatio <= 4);
        benchreport::bar(op == 0 ? "library save >= 20 MB/s" : "library load >= 20 MB/s",
                         rate >= 20);
        benchreport::bar(op == 0 ? "library save linear (<= 12x)" : "library load linear (<= 12x)",
                         growth <= 12);
    }
    // The bars do not change this value; only a false result from runBenchmarks makes the program
    // return 1.
    return 0;
}
