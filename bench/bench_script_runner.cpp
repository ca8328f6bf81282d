// Script API and runner throughput: echoing lines through ScriptRunner on a real
// event loop, non-matching waits on a full receive window, and checksums of 1 MiB.

#include "bench_report.h"
#include "scripting/script_engine.h"
#include "scripting/script_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

// The loop has no exit, so the run ends only when echo() stops the runner. The script therefore
// never finishes by itself unless it fails.
const char *const kBodyEcho = "while true do\n"
                              "  local line = readLine(0)\n"
                              "  sendLine(line, {keepRx = true})\n"
                              "end\n";
// pending carries an unfinished line from one callback to the next. The scan moves from past each
// line feed and cuts pending once after the loop, so a chunk of 128 lines costs one cut of the
// remainder instead of 128. The fourth argument of find makes the search plain text, without Lua
// patterns.
const char *const kCallbackEcho = "local pending = ''\n"
                                  "onReceive(function(data)\n"
                                  "  pending = pending .. data\n"
                                  "  local from = 1\n"
                                  "  while true do\n"
                                  "    local lf = pending:find('\\n', from, true)\n"
                                  "    if not lf then break end\n"
                                  "    sendLine(pending:sub(from, lf - 1))\n"
                                  "    from = lf + 1\n"
                                  "  end\n"
                                  "  pending = pending:sub(from)\n"
                                  "end)\n"
                                  "idle()\n";

// Feeds lines of 32 bytes in 4 KiB chunks, one chunk per turn of the event loop
// while the script keeps up, and counts the echoed lines.
void echo(benchmark::State &state, const char *source)
{
    // 3200 lines make 102,400 bytes, or 25 chunks of 4096; 32000 lines make 250 chunks.
    const int lines = int(state.range(0));
    QByteArray stream;
    // Each number is padded to 31 digits plus a line feed. The feeder's factor of 32 relies on
    // this exact length.
    for (int i = 0; i < lines; ++i)
        stream += QByteArray::number(i).rightJustified(31, '0') + '\n';
    qint64 echoedLines = 0;
    for (auto _ : state) {
        ScriptRunner runner;
        qint64 echoed = 0;
        // Counting line feeds rather than calls keeps the total right however the output is split
        // into writes.
        runner.sendBytes = [&echoed](const QByteArray &bytes, QString *) {
            echoed += bytes.count('\n');
            return true;
        };
        QString error;
        int line = 0;
        if (!runner.start({QStringLiteral("echo"), QString::fromLatin1(source)}, {}, &error,
                          &line)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        qsizetype fed = 0;
        QTimer feeder;
        // The test comes before the feed: with nothing echoed, chunks go out at fed 0, 4096 and
        // 8192, then 12288 holds the feeder until 128 lines (4096 bytes) have come back.
        QObject::connect(&feeder, &QTimer::timeout, &runner, [&] {
            // A device that waits for the answers: at most two chunks ahead.
            if (fed < stream.size() && fed - echoed * 32 <= 8192) {
                runner.ingest(stream.mid(fed, 4096), QString());
                fed += 4096;
            }
        });
        // An interval of 0 fires once per turn of the event loop, so the script's own events get
        // their share between chunks.
        feeder.start(0);
        QElapsedTimer guard;
        guard.start();
        // A script that fails or stalls must not hang the benchmark: the loop also ends when the
        // runner stops or after 60 seconds.
        while (echoed < lines && runner.isRunning() && guard.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Printed before stop(), so the figures show the state the echo itself ended in.
        if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
            qInfo() << "fed" << fed << "echoed" << echoed << "window"
                    << runner.engine()->windowBytes() << runner.engine()->waitingFor()
                    << runner.engine()->finishReason();
        feeder.stop();
        runner.stop(QStringLiteral("done"));
        if (echoed != lines)
            state.SkipWithError("not every line was echoed once");
        echoedLines += echoed;
    }
    // Counts the stream once per iteration, although every byte travels in and back out.
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
    state.counters["lines"] = double(lines);
}

void BM_EchoBody(benchmark::State &state)
{
    echo(state, kBodyEcho);
}
void BM_EchoOnReceive(benchmark::State &state)
{
    echo(state, kCallbackEcho);
}
BENCHMARK(BM_EchoBody)->Arg(3200)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoOnReceive)->Arg(3200)->Arg(32000)->Unit(benchmark::kMillisecond);

// A wait that never matches, on a full window, one byte per feed and poll.
void waitOnFullWindow(benchmark::State &state, const char *source)
{
    // The clock stays at 0, so no time passes for the engine during the waits.
    qint64 now = 0;
    ScriptEngine engine([&now] { return now; });
    QString error;
    int line = 0;
    if (!engine.load({QStringLiteral("wait"), QString::fromLatin1(source)}, {}, &error, &line)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    // The first poll brings the script to its wait before any data arrives. The poll after the
    // fill then takes the first search of the whole window out of the timing.
    engine.start();
    engine.poll();
    QByteArray fill;
    while (fill.size() < ScriptEngine::kWindowBytes)
        fill += "status: all quiet here; ";
    // The text is 24 bytes long, so fill can overshoot the window; left() cuts it to exactly
    // kWindowBytes.
    engine.feed(fill.left(ScriptEngine::kWindowBytes), QString());
    engine.poll();
    qsizetype at = 0;
    for (auto _ : state) {
        // Walking through fill and wrapping at its end keeps the new bytes in the same lowercase
        // text, which holds none of the words waited for.
        engine.feed(fill.mid(at, 1), QString());
        benchmark::DoNotOptimize(engine.poll());
        at = (at + 1) % fill.size();
    }
    // Had the wait ended, later iterations would have timed polls of a finished script, so the
    // result is rejected.
    if (!engine.isRunning())
        state.SkipWithError(qPrintable(engine.finishReason()));
    state.counters["chunks/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ExpectNoMatch(benchmark::State &state)
{
    waitOnFullWindow(state, "expect('ERROR 42', 0)");
}
void BM_ExpectAny8NoMatch(benchmark::State &state)
{
    waitOnFullWindow(state, "expectAny({'ERROR', 'FAIL', 'BUSY', 'NO CARRIER', 'RING', "
                            "'CONNECT', '+CME', 'READY'}, 0)");
}
void BM_ExpectRegexNoMatch(benchmark::State &state)
{
    // Two layers of escaping: the C++ literal gives Lua two backslashes before d, and Lua's string
    // turns them into the one the regex needs.
    waitOnFullWindow(state, "expectRegex('ERROR (\\\\d+)', 0)");
}
BENCHMARK(BM_ExpectNoMatch);
BENCHMARK(BM_ExpectAny8NoMatch);
BENCHMARK(BM_ExpectRegexNoMatch);

// checksum() over 1 MiB, called from a script.
void checksumOf1MiB(benchmark::State &state, const char *name)
{
    // 349,526 repeats of 3 bytes give 1,048,578, which sub() trims to 1,048,576; one repeat fewer
    // would fall a byte short. Lua resolves the \x escapes, so the source itself stays ASCII.
    const QString source = QStringLiteral("local s = string.rep('\\x5A\\xA5\\x01', 349526):sub(1, "
                                          "1048576)\nfor i = 1, 10 do checksum('%1', s) end")
                               .arg(QLatin1String(name));
    for (auto _ : state) {
        ScriptEngine engine([] { return qint64(0); });
        QString error;
        int line = 0;
        engine.load({QStringLiteral("crc"), source}, {}, &error, &line);
        engine.start();
        // A script may need several polls, so the loop runs until Done, and the state then tells a
        // pass from a failure.
        while (engine.poll().action != ScriptEngine::PollResult::Action::Done) {
        }
        if (engine.state() != ScriptState::Passed)
            state.SkipWithError(qPrintable(engine.finishReason()));
    }
    // The 10 matches the script's loop count and must change with it. Loading the engine and
    // building the string are timed too, spread over the ten checksums.
    state.SetBytesProcessed(int64_t(state.iterations()) * 10 * 1048576);
}

void BM_ChecksumCrc16Modbus(benchmark::State &state)
{
    checksumOf1MiB(state, "crc16modbus");
}
void BM_ChecksumCrc32(benchmark::State &state)
{
    checksumOf1MiB(state, "crc32");
}
BENCHMARK(BM_ChecksumCrc16Modbus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChecksumCrc32)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The timers and processEvents() in echo() need an application object, so it is created before
    // the benchmarks run.
    QCoreApplication app(argc, argv);
    if (!benchreport::runBenchmarks(argc, argv))
        return 1;
    return 0;
}
