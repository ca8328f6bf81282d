// Wall-clock time of a 4 MiB random file over a fresh socat pty pair, for XMODEM,
// XMODEM-CRC, XMODEM-1K and YMODEM (lrzsz with 1024-byte blocks, as ours: sx -k, sb -k):
// lrzsz to lrzsz (the reference), ours to lrzsz and lrzsz to ours, in one run. The sender
// always starts first. Every transfer is also timed with a 1 KiB file; the difference is
// the data phase, without the fixed costs of start and end that lrzsz's waits dominate
// (rx waits about 1 s after EOT, rb about 3 s). After the runs a table compares each of
// ours with lrzsz's data phase (bar: within 10%), the whole times beside. YMODEM-G (ours to
// ours, sb -k to ours) is printed without a bar. The same runs go through a serial port pane
// (offscreen, at 115200 on the pair's end, as a user starts a transfer in it) for XMODEM-1K
// and YMODEM both ways, in a second table beside lrzsz's and the bare driver's figures
// (bar: within 10% of lrzsz's data phase). Needs socat and lrzsz.
// Usage: bench_xfer [--rounds=N] [Google Benchmark flags]; 5 rounds take about 12 minutes;
// --benchmark_filter='XMODEM-1K|YMODEM/' times only what the pane's table needs.
#include "bench_report.h"
#include "port/settings_service.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_fixture.h"
#include "transfer/xfer_port_driver.h"
#include "transfer/xfer_session.h"

#include <QApplication>
#include <QSignalSpy>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kFileSize = 4 * 1048576;
constexpr int kSmallFileSize = 1024;
constexpr int kDefaultRounds = 5;
int g_rounds = kDefaultRounds;

struct Mode
{
    const char *label;
    XferProtocol protocol;
    int blockSize;
    QStringList sxArgs; // lrzsz sender, FILE = the file
    QStringList rxArgs; // lrzsz receiver
};

const QList<Mode> &modes()
{
    static const QList<Mode> list = {
        {"XMODEM", XferProtocol::Xmodem, 128, {"sx", "FILE"}, {"rx", "FILE"}},
        {"XMODEM-CRC", XferProtocol::XmodemCrc, 128, {"sx", "FILE"}, {"rx", "-c", "FILE"}},
        {"XMODEM-1K", XferProtocol::Xmodem1K, 1024, {"sx", "-k", "FILE"}, {"rx", "-c", "FILE"}},
        {"YMODEM", XferProtocol::Ymodem, 1024, {"sb", "-k", "FILE"}, {"rb"}},
        {"YMODEM-G", XferProtocol::YmodemG, 1024, {"sb", "-k", "FILE"}, {}},
    };
    return list;
}

// Every run's seconds per key; the table compares medians, as single runs of the
// 128-byte modes over a pty vary by 20% and more from one run to the next.
QMap<QString, QList<double>> &results()
{
    static QMap<QString, QList<double>> map;
    return map;
}

double median(const QString &key)
{
    QList<double> runs = results().value(key);
    if (runs.isEmpty())
        return -1;
    std::sort(runs.begin(), runs.end());
    return runs.at(runs.size() / 2);
}

struct Fixture
{
    testsupport::TempFolder folder;
    testsupport::PtyPair pair;
    QString sendDir, recvDir, name = QStringLiteral("bench.bin");
    bool ok = false;

    explicit Fixture(int size)
    {
        sendDir = folder.filePath("send");
        recvDir = folder.filePath("recv");
        QDir().mkpath(sendDir);
        QDir().mkpath(recvDir);
        QByteArray data(size, Qt::Uninitialized);
        QRandomGenerator rng(42);
        for (char &c : data)
            c = char(rng.bounded(256));
        QFile f(QDir(sendDir).filePath(name));
        ok = f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
        f.close();
        ok = ok && pair.start();
    }
};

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

// The key of a run: direction and mode, and "/small" for the 1 KiB file.
QString runKey(const char *direction, const Mode &mode, int size)
{
    return QStringLiteral("%1/%2%3").arg(QLatin1String(direction), QLatin1String(mode.label),
                                         size == kSmallFileSize ? QStringLiteral("/small")
                                                                : QString());
}

void record(benchmark::State &state, const QString &key, double seconds, bool ok)
{
    state.SetIterationTime(seconds);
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

void lrzszToLrzsz(benchmark::State &state, const Mode &mode, int size)
{
    for (auto _ : state) {
        Fixture fx(size);
        QElapsedTimer timer;
        timer.start();
        auto sender = startLrzsz(mode.sxArgs, fx.pair.portA(), fx.sendDir, fx.name);
        auto receiver = startLrzsz(mode.rxArgs, fx.pair.portB(), fx.recvDir, fx.name);
        const bool ended = waitFor([&] {
            return sender->state() == QProcess::NotRunning &&
                   receiver->state() == QProcess::NotRunning;
        });
        record(state, runKey("lrzsz", mode, size), timer.nsecsElapsed() / 1e9,
               fx.ok && ended && sender->exitCode() == 0 && receiver->exitCode() == 0);
    }
}

void oursToLrzsz(benchmark::State &state, const Mode &mode, int size)
{
    for (auto _ : state) {
        Fixture fx(size);
        XferPortDriver driver(fx.pair.portA());
        QString error;
        QElapsedTimer timer;
        timer.start();
        bool ok = fx.ok && driver.open(&error) &&
                  driver.startSend(config(mode, XferDirection::Send),
                                   QDir(fx.sendDir).filePath(fx.name), &error);
        auto receiver = startLrzsz(mode.rxArgs, fx.pair.portB(), fx.recvDir, fx.name);
        ok = ok && waitFor([&] {
                 return driver.finished() && receiver->state() == QProcess::NotRunning;
             });
        record(state, runKey("ours->lrzsz", mode, size), timer.nsecsElapsed() / 1e9,
               ok && driver.result().ok && receiver->exitCode() == 0);
    }
}

void lrzszToOurs(benchmark::State &state, const Mode &mode, int size)
{
    for (auto _ : state) {
        Fixture fx(size);
        XferPortDriver driver(fx.pair.portB());
        QString error;
        bool ok = fx.ok && driver.open(&error);
        QElapsedTimer timer;
        timer.start();
        auto sender = startLrzsz(mode.sxArgs, fx.pair.portA(), fx.sendDir, fx.name);
        driver.startReceive(config(mode, XferDirection::Receive), fx.recvDir, fx.name);
        ok = ok &&
             waitFor([&] { return driver.finished() && sender->state() == QProcess::NotRunning; });
        record(state, runKey("lrzsz->ours", mode, size), timer.nsecsElapsed() / 1e9,
               ok && driver.result().ok && sender->exitCode() == 0);
    }
}

void oursToOurs(benchmark::State &state, const Mode &mode, int size)
{
    for (auto _ : state) {
        Fixture fx(size);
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
        record(state, runKey("ours->ours", mode, size), timer.nsecsElapsed() / 1e9,
               ok && sender.result().ok && receiver.result().ok);
    }
}

// A serial pane open on `tty` at 115200, as the transfer tests make it.
std::unique_ptr<SerialPortWidget> openPane(const QString &tty)
{
    auto pane = std::make_unique<SerialPortWidget>();
    Settings s = SettingsService::defaultPortSettings(tty);
    s.baudRate = 115200;
    pane->applySettings(s);
    pane->applyFormatSetting(SettingsService::defaultFormatSettings());
    if (!pane->start() || !pane->portIsOpen())
        return nullptr;
    return pane;
}

// Whether the pane's transfer ended well (false when it did not end).
bool paneEndedWell(const QSignalSpy &ended)
{
    return !ended.isEmpty() && ended.first().at(0).toBool();
}

void paneToLrzsz(benchmark::State &state, const Mode &mode, int size)
{
    for (auto _ : state) {
        Fixture fx(size);
        panetest::ListedPorts listed({fx.pair.portA()});
        auto pane = openPane(fx.pair.portA());
        QString error;
        QElapsedTimer timer;
        timer.start();
        bool ok = fx.ok && pane;
        std::unique_ptr<QSignalSpy> ended;
        if (ok) {
            ended = std::make_unique<QSignalSpy>(pane.get(), &SerialPortWidget::transferEnded);
            ok = pane->startFileTransfer(config(mode, XferDirection::Send),
                                         QDir(fx.sendDir).filePath(fx.name), QString(), &error);
        }
        auto receiver = startLrzsz(mode.rxArgs, fx.pair.portB(), fx.recvDir, fx.name);
        ok = ok && waitFor([&] {
                 return !ended->isEmpty() && receiver->state() == QProcess::NotRunning;
             });
        record(state, runKey("pane->lrzsz", mode, size), timer.nsecsElapsed() / 1e9,
               ok && paneEndedWell(*ended) && receiver->exitCode() == 0);
    }
}

void lrzszToPane(benchmark::State &state, const Mode &mode, int size)
{
    for (auto _ : state) {
        Fixture fx(size);
        panetest::ListedPorts listed({fx.pair.portB()});
        auto pane = openPane(fx.pair.portB());
        QString error;
        bool ok = fx.ok && pane;
        std::unique_ptr<QSignalSpy> ended;
        if (ok)
            ended = std::make_unique<QSignalSpy>(pane.get(), &SerialPortWidget::transferEnded);
        QElapsedTimer timer;
        timer.start();
        auto sender = startLrzsz(mode.sxArgs, fx.pair.portA(), fx.sendDir, fx.name);
        ok = ok && pane->startFileTransfer(config(mode, XferDirection::Receive), fx.recvDir,
                                           fx.name, &error);
        ok = ok &&
             waitFor([&] { return !ended->isEmpty() && sender->state() == QProcess::NotRunning; });
        record(state, runKey("lrzsz->pane", mode, size), timer.nsecsElapsed() / 1e9,
               ok && paneEndedWell(*ended) && sender->exitCode() == 0);
    }
}

bool hostedInPane(const Mode &m)
{
    return m.protocol == XferProtocol::Xmodem1K || m.protocol == XferProtocol::Ymodem;
}

void printBar()
{
    // The data phase: the 4 MiB file's time less the 1 KiB file's, medians of each.
    auto data = [](const QString &key) {
        const double whole = median(key);
        const double small = median(key + "/small");
        return whole > 0 && small > 0 ? whole - small : -1.0;
    };
    std::printf("\nMedians of %d runs each: the data phase (4 MiB less 1 KiB), the whole 4 MiB run "
                "in brackets\n",
                g_rounds);
    std::printf("%-12s %16s %18s %7s %18s %7s\n", "protocol", "lrzsz s", "ours->lrzsz s", "bar",
                "lrzsz->ours s", "bar");
    bool all = true;
    for (const Mode &m : modes()) {
        const QString label = QString::fromLatin1(m.label);
        if (m.rxArgs.isEmpty())
            continue;
        const double ref = data("lrzsz/" + label);
        const double out = data("ours->lrzsz/" + label);
        const double in = data("lrzsz->ours/" + label);
        auto met = [ref](double t) { return ref > 0 && t > 0 && t <= ref * 1.10; };
        all = all && met(out) && met(in);
        std::printf("%-12s %6.2f (%7.2f) %7.2f (%8.2f) %7s %7.2f (%8.2f) %7s\n", m.label, ref,
                    median("lrzsz/" + label), out, median("ours->lrzsz/" + label),
                    benchreport::verdict(met(out)), in, median("lrzsz->ours/" + label),
                    benchreport::verdict(met(in)));
    }
    std::printf("YMODEM-G data phase ours->ours %.2f s, sb -k->ours %.2f s (whole %.2f s and %.2f "
                "s; no bar)\n",
                data("ours->ours/YMODEM-G"), data("lrzsz->ours/YMODEM-G"),
                median("ours->ours/YMODEM-G"), median("lrzsz->ours/YMODEM-G"));
    benchreport::bar("transfers within 10% of lrzsz's data phase", all);

    std::printf("\nThrough a serial pane (same run, medians of %d): data phase, whole run in "
                "brackets; the bare driver's data phase beside\n",
                g_rounds);
    std::printf("%-10s %16s %8s %18s %7s %8s %18s %7s\n", "protocol", "lrzsz s", "drv->lrz",
                "pane->lrzsz s", "bar", "lrz->drv", "lrzsz->pane s", "bar");
    bool pane = true;
    for (const Mode &m : modes()) {
        if (!hostedInPane(m))
            continue;
        const QString label = QString::fromLatin1(m.label);
        const double ref = data("lrzsz/" + label);
        const double out = data("pane->lrzsz/" + label);
        const double in = data("lrzsz->pane/" + label);
        auto met = [ref](double t) { return ref > 0 && t > 0 && t <= ref * 1.10; };
        pane = pane && met(out) && met(in);
        std::printf("%-10s %6.2f (%7.2f) %8.2f %7.2f (%8.2f) %7s %8.2f %7.2f (%8.2f) %7s\n",
                    m.label, ref, median("lrzsz/" + label), data("ours->lrzsz/" + label), out,
                    median("pane->lrzsz/" + label), benchreport::verdict(met(out)),
                    data("lrzsz->ours/" + label), in, median("lrzsz->pane/" + label),
                    benchreport::verdict(met(in)));
    }
    benchreport::bar("pane transfers within 10% of lrzsz's data phase", pane);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    // "--rounds=N" is this program's own; every other argument goes to Google Benchmark,
    // which refuses what it does not know.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--rounds=")) {
            bool ok = false;
            g_rounds = arg.mid(9).toInt(&ok);
            if (!ok || g_rounds < 1) {
                std::fprintf(stderr, "usage: %s [--rounds=N (default %d)] [benchmark flags]\n",
                             argv[0], kDefaultRounds);
                return 2;
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    std::printf("%d rounds of 36 transfers: about %.0f minutes; --rounds=N for fewer\n", g_rounds,
                g_rounds * 2.4);
    std::fflush(stdout);
    using Run = void (*)(benchmark::State &, const Mode &, int);
    auto add = [](const char *direction, Run run, const Mode &m, int size) {
        const std::string name =
            std::string(direction) + "/" + m.label + (size == kSmallFileSize ? "/1KiB" : "/4MiB");
        benchmark::RegisterBenchmark(name.c_str(), run, m, size)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    // Rounds of every run rather than repetitions in a row, so that a slow spell of the
    // machine falls on lrzsz's runs and ours alike.
    for (int round = 0; round < g_rounds; ++round)
        for (const Mode &m : modes()) {
            for (const int size : {kFileSize, kSmallFileSize}) {
                if (!m.rxArgs.isEmpty()) {
                    add("lrzsz_to_lrzsz", lrzszToLrzsz, m, size);
                    add("ours_to_lrzsz", oursToLrzsz, m, size);
                } else {
                    add("ours_to_ours", oursToOurs, m, size);
                }
                add("lrzsz_to_ours", lrzszToOurs, m, size);
                if (hostedInPane(m)) {
                    add("pane_to_lrzsz", paneToLrzsz, m, size);
                    add("lrzsz_to_pane", lrzszToPane, m, size);
                }
            }
        }
    if (!benchreport::runBenchmarks(argc, argv))
        return 1;
    printBar();
    return 0;
}
