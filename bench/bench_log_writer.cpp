// Port log writer and remembered state figures. The log text is that of 5 s of a
// 921600-baud port shown as hex (92160 bytes/s, 32 bytes a line as "AB " triples, about
// 1.4 MB in 14400 lines). Bars: one flush of it within 3x one QFile::write of its UTF-8
// (BM_FileWriteBaseline); appending grows linearly (BM_AppendLines at 10x the lines
// takes at most ~12x the time).
#include "bench_report.h"
#include "port/log_writer.h"
#include "port/settings_service.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// 92160 bytes/s at 32 bytes a line is 2880 lines a second, times 5 s.
constexpr int kLinesOf5s = 14400;

// Builds the lines once, on the first call, and then hands out the same list. It holds ten times
// the 5 s of text, enough for the largest BM_AppendLines argument. The benchmarks call it before
// their timed part, so that building it is not measured.
const QStringList &hexLines()
{
    static const QStringList lines = [] {
        QStringList out;
        out.reserve(kLinesOf5s * 10);
        for (int i = 0; i < kLinesOf5s * 10; ++i) {
            QString line;
            for (int b = 0; b < 32; ++b)
                line += QStringLiteral("%1 ")
                            .arg((i * 32 + b) & 0xFF, 2, 16, QLatin1Char('0'))
                            .toUpper();
            line += QLatin1Char('\n');
            out.append(line);
        }
        return out;
    }();
    return lines;
}

// The same name goes into both path fields; BM_Flush5s looks for the written file under
// LogFileName. Rotation and the hour stamp are off.
FormatSetting logFormat(const QString &fileName)
{
    FormatSetting f = SettingsService::defaultFormatSettings();
    f.LogSaveFlag = true;
    f.LogAppend = true;
    f.LogRotateAtSize = false;
    f.NeedHourTimeStamp = false;
    f.LogFilePath = fileName;
    f.LogFileName = fileName;
    return f;
}

// Measures appending alone, without a call to flush(). The count may not exceed the size of
// hexLines(), as the lines are read by index.
void BM_AppendLines(benchmark::State &state)
{
    const QStringList &lines = hexLines();
    const int count = int(state.range(0));
    const FormatSetting format = logFormat(QStringLiteral("/nonexistent/unused.log"));
    for (auto _ : state) {
        LogWriter writer;
        for (int i = 0; i < count; ++i)
            writer.appendLine(lines.at(i), format);
        // Makes the compiler treat the stored lines as observed, so the appends cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.counters["lines"] = count;
}

// Both timed by hand around the file work alone (the set-up of each round is not timed).
void BM_Flush5s(benchmark::State &state)
{
    QTemporaryDir dir;
    const QStringList &lines = hexLines();
    int n = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        LogWriter writer;
        // A new name in every round, so no flush appends to the file of an earlier one.
        FormatSetting format = logFormat(dir.filePath(QStringLiteral("f%1.log").arg(n++)));
        for (int i = 0; i < kLinesOf5s; ++i)
            writer.appendLine(lines.at(i), format);
        QElapsedTimer timer;
        timer.start();
        const bool ok = writer.flush(format, QStringLiteral("COM3"),
                                     QStringLiteral("Port Name: COM3\n"), nullptr);
        // The library wants seconds, so nanoseconds are divided by 1e9. Manual timing needs this
        // call in every iteration.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!ok)
            state.SkipWithError("flush failed");
        // SkipWithError() does not leave the loop body, so this also runs after a failed flush.
        // The size has to be read before the file is removed.
        bytes = QFileInfo(format.LogFileName).size();
        QFile::remove(format.LogFileName);
    }
    state.counters["file_bytes"] = double(bytes);
}

void BM_FileWriteBaseline(benchmark::State &state)
{
    QTemporaryDir dir;
    QString text;
    for (int i = 0; i < kLinesOf5s; ++i)
        text += hexLines().at(i);
    // Converted before the clock starts, so the baseline holds only opening, writing and closing.
    const QByteArray utf8 = text.toUtf8();
    int n = 0;
    for (auto _ : state) {
        const QString name = dir.filePath(QStringLiteral("b%1.log").arg(n++));
        QElapsedTimer timer;
        timer.start();
        QFile file(name);
        // A failed open skips the write, and a short write counts as a failure too.
        const bool ok =
            file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(utf8) == utf8.size();
        // Closing is inside the timed span because it pushes out whatever QFile still buffers.
        file.close();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!ok)
            state.SkipWithError("write failed");
        QFile::remove(name);
    }
    state.counters["file_bytes"] = double(utf8.size());
}

// One iteration is a full round trip: save the state to an ini file, then read it back through a
// second QSettings. The same path is used throughout, so later iterations save over existing
// values.
void BM_SaveLoadState(benchmark::State &state)
{
    QTemporaryDir dir;
    SessionState full;
    full.recentFiles = {QStringLiteral("/a/one.vyn"), QStringLiteral("/a/two.vyn")};
    for (int i = 0; i < 100; ++i)
        full.sendList.append(QStringLiteral("AT+CMD%1").arg(i));
    for (const char *group : {"connection", "controlLines", "receive", "send"}) {
        full.quickFieldOrder.insert(QString::fromLatin1(group), {QStringLiteral("baudRate")});
        full.quickHiddenFields.insert(QString::fromLatin1(group), {QStringLiteral("parity")});
    }
    const QString path = dir.filePath(QStringLiteral("state.ini"));
    for (auto _ : state) {
        {
            // The inner scope ends the writing object, whose destructor syncs the file, before the
            // second one opens it.
            QSettings settings(path, QSettings::IniFormat);
            SettingsService::save(settings, full);
        }
        QSettings settings(path, QSettings::IniFormat);
        benchmark::DoNotOptimize(SettingsService::load(settings));
    }
}

} // namespace

// 1440, 14400 and 144000 lines; the growth bar compares neighbouring sizes.
BENCHMARK(BM_AppendLines)
    ->Arg(kLinesOf5s / 10)
    ->Arg(kLinesOf5s)
    ->Arg(kLinesOf5s * 10)
    ->Unit(benchmark::kMillisecond);
// UseManualTime() makes the library take the times passed to SetIterationTime() instead of timing
// the whole loop, set-up included.
BENCHMARK(BM_Flush5s)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileWriteBaseline)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLoadState)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The remembered state holds a font, which needs a GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Turns off debug messages of the matching categories, so printing them does not add to the
    // figures.
    QLoggingCategory::setFilterRules(QStringLiteral("vyn.*.debug=false"));
    if (!benchreport::runBenchmarks(argc, argv))
        return 1;
    return 0;
}
