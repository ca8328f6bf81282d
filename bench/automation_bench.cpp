// Command library storage at the library's limits and sequence reports at the report's
// limits, each also at a tenth of the content so that the growth can be read off.
#include "automation/command_library_codec.h"
#include "automation/sequence_report.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace {

// range(0) = 10 is the full library (64 x 256 commands, 256 x 1000 steps); 1 a tenth.
CommandLibrary library(int tenths)
{
    CommandLibrary lib;
    // Whole-number division, so a tenth of 256 commands is 25, not 25.6, while the steps come to
    // exactly 100. The 64 groups and 256 sequences stay the same at both sizes; only what they
    // hold grows, from 1600 to 16384 commands and from 25600 to 256000 steps.
    const int commands = 256 * tenths / 10;
    const int steps = 1000 * tenths / 10;
    for (int g = 0; g < 64; ++g) {
        CommandGroup group{QStringLiteral("Group %1").arg(g), {}};
        for (int c = 0; c < commands; ++c) {
            Command cmd;
            cmd.name = QStringLiteral("Command %1").arg(c);
            cmd.text = QStringLiteral("AT+CMD=%1,%2\\r").arg(g).arg(c);
            // Cycles through the values 0 to 4, so that neighbouring commands differ in what is
            // stored.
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
    qint64 size = 0;
    for (auto _ : state) {
        const QString path = dir.filePath(QStringLiteral("lib.ini"));
        // Each pass starts without a file; otherwise QSettings would read the previous pass's keys
        // first and merge the new ones into them.
        QFile::remove(path);
        QSettings ini(path, QSettings::IniFormat);
        CommandLibraryCodec::save(ini, QString(), lib);
        // Forces the write to disk inside the timed loop. Without it the file would be written
        // only when `ini` is destroyed, after its size is read below.
        ini.sync();
        size = QFileInfo(path).size();
    }
    state.counters["fileBytes"] = double(size);
}

void BM_LibraryLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lib.ini"));
    {
        // The inner scope matters: destroying `ini` writes the file out, and that has to happen
        // before the loop below opens the same path.
        QSettings ini(path, QSettings::IniFormat);
        CommandLibraryCodec::save(ini, QString(), library(int(state.range(0))));
    }
    int commands = 0;
    for (auto _ : state) {
        QSettings ini(path, QSettings::IniFormat);
        commands = CommandLibraryCodec::load(ini, QString()).commandCount();
    }
    state.counters["commands"] = commands;
    state.counters["fileBytes"] = double(QFileInfo(path).size());
}

QList<SequenceRunRecord> runs(int stepsPerRun)
{
    SequenceReportLog log;
    // One clock runs through the whole log and is never reset, so each run starts at the time the
    // previous one finished, and a run of 200 steps spans 200 x 1500 = 300000.
    qint64 t = 1700000000000000;
    for (int r = 0; r < 20; ++r) {
        log.runStarted(QStringLiteral("Sequence %1").arg(r), 4, QStringLiteral("COM3"),
                       QStringLiteral("115200 8N1"), t);
        for (int s = 0; s < stepsPerRun; ++s) {
            // The step index wraps within the 4 steps announced to runStarted, so a long run reads
            // as many rounds of a short sequence: step 5 is logged as index 1.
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
    // Built once before the loop, so that only the formatting is timed.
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

BENCHMARK(BM_LibrarySave)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LibraryLoad)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2);
// The argument is steps per run; with 20 runs the reports cover 4000 and 40000 steps.
BENCHMARK(BM_ReportText)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportJson)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
