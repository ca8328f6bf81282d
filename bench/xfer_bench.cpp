// Wall-clock time of a 4 MiB random file over a fresh socat pty pair, for XMODEM,
// XMODEM-CRC, XMODEM-1K and YMODEM: lrzsz to lrzsz (the reference), ours to lrzsz and
// lrzsz to ours, in one run. The sender always starts first. After the runs a table
// compares each of ours with lrzsz's time (bar: within 10%). YMODEM-G (ours to ours,
// sb to ours) is printed without a bar. Needs socat and lrzsz.
#include "support/test_support.h"
#include "transfer/xfer_port_driver.h"
#include "transfer/xfer_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

// 4194304 bytes, a whole number of blocks in every mode: 32768 of 128 bytes or 4096 of 1024. The
// last block is therefore full in each.
constexpr int kFileSize = 4 * 1048576;
// Rounds in main(). Odd, so that a key with no failed run has a true middle value.
constexpr int kRuns = 5;

// One protocol to time. The label ends both the benchmark's name and the key in results(), so
// changing it also means changing the keys printBar() spells out for YMODEM-G.
struct Mode
{
    const char *label;
    XferProtocol protocol;
    int blockSize;
    // The first item is the program itself, which startLrzsz() takes off the list.
    QStringList sxArgs; // lrzsz sender, FILE = the file
    // Empty means there is no lrzsz receiver run: main() then registers ours to ours instead, and
    // printBar() leaves the mode out of the table. rb gets no file name because YMODEM sends the
    // name ahead of the data.
    QStringList rxArgs; // lrzsz receiver
};

const QList<Mode> &modes()
{
    // YMODEM and YMODEM-G share the same sb command, as it is the receiver's request that selects
    // the streaming variant.
    static const QList<Mode> list = {
        {"XMODEM", XferProtocol::Xmodem, 128, {"sx", "FILE"}, {"rx", "FILE"}},
        {"XMODEM-CRC", XferProtocol::XmodemCrc, 128, {"sx", "FILE"}, {"rx", "-c", "FILE"}},
        {"XMODEM-1K", XferProtocol::Xmodem1K, 1024, {"sx", "-k", "FILE"}, {"rx", "-c", "FILE"}},
        {"YMODEM", XferProtocol::Ymodem, 1024, {"sb", "FILE"}, {"rb"}},
        {"YMODEM-G", XferProtocol::YmodemG, 1024, {"sb", "FILE"}, {}},
    };
    return list;
}

// Every run's seconds per key; the table compares medians, as single runs of the
// 128-byte modes over a pty vary by 20% and more from one run to the next.
QMap<QString, QList<double>> &results()
{
    // Keys look like "ours->lrzsz/XMODEM", while the reference is plain "lrzsz/XMODEM". record()
    // adds successful runs only, so a list can be shorter than kRuns or absent.
    static QMap<QString, QList<double>> map;
    return map;
}

// Gives -1 when no run under the key succeeded, which printBar() turns into a miss. With an even
// count it takes the upper of the two middle values: of 4 runs, the third smallest.
double median(const QString &key)
{
    // A copy, so sorting leaves the stored order alone, and value() adds no entry for an unknown
    // key.
    QList<double> runs = results().value(key);
    if (runs.isEmpty())
        return -1;
    std::sort(runs.begin(), runs.end());
    return runs.at(runs.size() / 2);
}

// A fresh folder, file and pty pair for one transfer. The runners build it before starting their
// timer, so making the 4 MiB of data is not in the figures.
struct Fixture
{
    testsupport::TempFolder folder;
    testsupport::PtyPair pair;
    QString sendDir, recvDir, name = QStringLiteral("bench.bin");
    // The runners fold this into the result they hand to record(), so a failed setup is reported
    // as a failed transfer.
    bool ok = false;

    Fixture()
    {
        sendDir = folder.filePath("send");
        recvDir = folder.filePath("recv");
        QDir().mkpath(sendDir);
        QDir().mkpath(recvDir);
        QByteArray data(kFileSize, Qt::Uninitialized);
        // The fixed seed gives every run the same bytes, so the times differ by protocol and
        // program, not by content.
        QRandomGenerator rng(42);
        for (char &c : data)
            c = char(rng.bounded(256));
        QFile f(QDir(sendDir).filePath(name));
        ok = f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
        // Flushes what QFile still buffers, so that a sender opening the file by name finds all of
        // it.
        f.close();
        ok = ok && pair.start();
    }
};

// Takes the arguments by value because it edits them: {"rx", "-c", "FILE"} becomes program rx with
// "-c bench.bin", and the shared list of modes stays as it was.
std::unique_ptr<QProcess> startLrzsz(QStringList args, const QString &tty, const QString &dir,
                                     const QString &name)
{
    const QString program = args.takeFirst();
    args.replaceInStrings("FILE", name);
    return testsupport::startOnPty(program, args, tty, dir);
}

bool waitFor(const std::function<bool()> &done)
{
    return testsupport::waitUntil(done, 600000);
}

// Called for failed runs too, since manual timing needs a time for every iteration. A failed run
// is flagged and kept out of results(), where a quick failure would pull the median down.
void record(benchmark::State &state, const QString &key, double seconds, bool ok)
{
    state.SetIterationTime(seconds);
    // Decimal megabytes of file data, without protocol overhead: 4194304 bytes in 2 s give about
    // 2.1 MB/s.
    state.counters["MB/s"] = kFileSize / seconds / 1e6;
    if (!ok)
        state.SkipWithError("transfer failed");
    else
        results()[key].append(seconds);
}

XferConfig config(const Mode &m, XferDirection direction)
{
    XferConfig c;
    c.protocol = m.protocol;
    c.direction = direction;
    c.blockSize = m.blockSize;
    return c;
}

// The reference the other directions are held against. The clock starts before either process
// does, so their startup counts as part of the time.
void lrzszToLrzsz(benchmark::State &state, const Mode &mode)
{
    for (auto _ : state) {
        Fixture fx;
        QElapsedTimer timer;
        timer.start();
        // The receiver opens an XMODEM or YMODEM transfer by asking for the first block. A sender
        // that came up late could miss that request and sit idle until the next one, adding the
        // wait to the time.
        auto sender = startLrzsz(mode.sxArgs, fx.pair.portA(), fx.sendDir, fx.name);
        auto receiver = startLrzsz(mode.rxArgs, fx.pair.portB(), fx.recvDir, fx.name);
        const bool ended = waitFor([&] {
            return sender->state() == QProcess::NotRunning &&
                   receiver->state() == QProcess::NotRunning;
        });
        record(state, QStringLiteral("lrzsz/%1").arg(mode.label), timer.nsecsElapsed() / 1e9,
               fx.ok && ended && sender->exitCode() == 0 && receiver->exitCode() == 0);
    }
}

void oursToLrzsz(benchmark::State &state, const Mode &mode)
{
    for (auto _ : state) {
        Fixture fx;
        // Declared after the fixture, so it is destroyed before the pty pair it is attached to.
        XferPortDriver driver(fx.pair.portA());
        QString error;
        QElapsedTimer timer;
        timer.start();
        // Each step runs only if the one before succeeded, so nothing is sent on a port that did
        // not open.
        bool ok = fx.ok && driver.open(&error) &&
                  driver.startSend(config(mode, XferDirection::Send),
                                   QDir(fx.sendDir).filePath(fx.name), &error);
        auto receiver = startLrzsz(mode.rxArgs, fx.pair.portB(), fx.recvDir, fx.name);
        // Waits for both ends: our side finishing does not mean the receiver has exited, and its
        // exit code counts only once it has.
        ok = ok && waitFor([&] {
                 return driver.finished() && receiver->state() == QProcess::NotRunning;
             });
        record(state, QStringLiteral("ours->lrzsz/%1").arg(mode.label), timer.nsecsElapsed() / 1e9,
               ok && driver.result().ok && receiver->exitCode() == 0);
    }
}

void lrzszToOurs(benchmark::State &state, const Mode &mode)
{
    for (auto _ : state) {
        Fixture fx;
        XferPortDriver driver(fx.pair.portB());
        QString error;
        // Opened before the clock starts, so this time leaves out open(), which oursToLrzsz()
        // includes.
        bool ok = fx.ok && driver.open(&error);
        QElapsedTimer timer;
        timer.start();
        auto sender = startLrzsz(mode.sxArgs, fx.pair.portA(), fx.sendDir, fx.name);
        // The name is handed over because XMODEM carries none.
        driver.startReceive(config(mode, XferDirection::Receive), fx.recvDir, fx.name);
        ok = ok &&
             waitFor([&] { return driver.finished() && sender->state() == QProcess::NotRunning; });
        record(state, QStringLiteral("lrzsz->ours/%1").arg(mode.label), timer.nsecsElapsed() / 1e9,
               ok && driver.result().ok && sender->exitCode() == 0);
    }
}

// Registered only for modes without an lrzsz receiver. Both ends are ours, so there is no
// reference to compare the time with.
void oursToOurs(benchmark::State &state, const Mode &mode)
{
    for (auto _ : state) {
        Fixture fx;
        XferPortDriver sender(fx.pair.portA());
        XferPortDriver receiver(fx.pair.portB());
        QString error;
        QElapsedTimer timer;
        timer.start();
        bool ok = fx.ok && sender.open(&error) && receiver.open(&error) &&
                  sender.startSend(config(mode, XferDirection::Send),
                                   QDir(fx.sendDir).filePath(fx.name), &error);
        receiver.startReceive(config(mode, XferDirection::Receive), fx.recvDir, fx.name);
        ok = ok && waitFor([&] { return sender.finished() && receiver.finished(); });
        record(state, QStringLiteral("ours->ours/%1").arg(mode.label), timer.nsecsElapsed() / 1e9,
               ok && sender.result().ok && receiver.result().ok);
    }
}

void printBar()
{
    std::printf("\nMedian seconds of %d runs each\n", kRuns);
    std::printf("%-12s %10s %13s %6s %13s %6s\n", "protocol", "lrzsz s", "ours->lrzsz s", "bar",
                "lrzsz->ours s", "bar");
    for (const Mode &m : modes()) {
        const QString label = QString::fromLatin1(m.label);
        if (m.rxArgs.isEmpty())
            continue;
        const double ref = median("lrzsz/" + label);
        const double out = median("ours->lrzsz/" + label);
        const double in = median("lrzsz->ours/" + label);
        // Missing medians are -1, so a mode without a successful run on either side reads MISS.
        // With a reference of 10 s, 10.9 s is ok and 11.1 s is a miss.
        auto bar = [ref](double t) { return ref > 0 && t > 0 && t <= ref * 1.10 ? "ok" : "MISS"; };
        std::printf("%-12s %10.2f %13.2f %6s %13.2f %6s\n", m.label, ref, out, bar(out), in,
                    bar(in));
    }
    // Prints -1.00 for a direction in which no run succeeded.
    std::printf("YMODEM-G ours->ours %.2f s, sb->ours %.2f s (no bar)\n",
                median("ours->ours/YMODEM-G"), median("lrzsz->ours/YMODEM-G"));
}

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, as QProcess and the waits depend on Qt's event
    // handling.
    QCoreApplication app(argc, argv);
    using Run = void (*)(benchmark::State &, const Mode &);
    auto add = [](const char *direction, Run run, const Mode &m) {
        // One iteration is one whole transfer, and the time is the one record() sets, not the
        // library's own. Each round registers the same names again, so the library lists them once
        // per round while the medians come from results().
        benchmark::RegisterBenchmark((std::string(direction) + "/" + m.label).c_str(), run, m)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    // Rounds of every run rather than repetitions in a row, so that a slow spell of the
    // machine falls on lrzsz's runs and ours alike.
    for (int round = 0; round < kRuns; ++round)
        for (const Mode &m : modes()) {
            if (!m.rxArgs.isEmpty()) {
                add("lrzsz_to_lrzsz", lrzszToLrzsz, m);
                add("ours_to_lrzsz", oursToLrzsz, m);
            } else {
                add("ours_to_ours", oursToOurs, m);
            }
            add("lrzsz_to_ours", lrzszToOurs, m);
        }
    // Takes the library's own flags out of the arguments. Modes left out by a filter have no
    // results, so they show as -1.00 and MISS in the table.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printBar();
    return 0;
}
