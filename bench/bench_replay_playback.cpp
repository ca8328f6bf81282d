// Playing a 2 GiB recording (generated in the temporary folder, deleted afterwards) in a
// replay window on the offscreen platform, four panes shown in hex, while a 1 ms probe timer
// records the longest gap between its ticks. Runs: 20 s of play at Fastest, 100x and 1x; 50
// seeks to random times (and the bulk refill of one seek measured alone); a forward search
// for an absent needle over the whole file, paused and while playing at 1x, beside the
// headless search of the same file; Fastest on the same recording with 100000 port records.
// Bars: worst gap under 100 ms in every run; the paused search within 1.2x the headless
// one; a seek near the end within 1.2x one near the start; the port-record file's batches
// within 1.2x the plain file's; peak resident memory within 64 MiB of its value after
// opening. Printed without a bar: MB/s at Fastest and a step back over 1 GiB of hidden
// events. PELORIN_REPLAY_PLAYBACK_BENCH_MIB sets another size, PELORIN_REPLAY_PLAYBACK_BENCH_S
// another play time, PELORIN_REPLAY_PLAYBACK_BENCH_BUFFER the panes' display buffer in
// characters (default: the program's default setting).
// First, on recordings of 5 MB/s (four ports, 1 KiB events every 200 us; random bytes for
// hex panes, text lines for text panes): 1x in hex and in text (bar: keeps up, at least
// 0.95 s of recording a second, with no "cannot keep up"), Fastest (bar: the full tick
// budget on every pump, at least 90 % of 256 KiB per 16 ms), the worst event-loop gap of
// each run (bar: 50 ms) and the memory while playing (bar: at most 4 bytes per character
// the panes can hold over the resident size after opening), beside a bare document fed
// four budgets of what pane 1 shows within its budget (its peak, append rate and worst
// removal: what the document itself costs, whatever the view); the trim of a full replay pane
// (bar: 50 ms); seeks after a long play on text panes of binary data (bar: 100 ms each);
// Export Range over the whole file (bar: its peak at most 1.2x its cost estimate).
// PELORIN_REPLAY_PLAYBACK_BENCH_RATES_ONLY=1 runs only these; PELORIN_REPLAY_PLAYBACK_BENCH_ONLY
// =hex or =text only the plays of that recording.
#include "bare_document.h"
#include "bench_report.h"
#include "port/settings_service.h"
#include "replay/replay_document.h"
#include "replay/replay_port_view.h"
#include "replay/replay_reader.h"
#include "replay/replay_search.h"
#include "replay/replay_window.h"
#include "replay_generate.h"
#include "support/peak_memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextBrowser>
#include <QTextDocument>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// The longest gap between ticks of a 1 ms timer while the event loop runs.
class Probe
{
public:
    Probe()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, &m_tick, [this] { sample(); });
    }
    void start()
    {
        m_worst = 0;
        m_since.start();
        m_tick.start();
    }
    // Counts the time since the last tick too, for work done outside the event loop.
    void sample()
    {
        m_worst = std::max(m_worst, m_since.nsecsElapsed());
        m_since.restart();
    }
    qint64 stop()
    {
        sample();
        m_tick.stop();
        return m_worst;
    }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_worst = 0;
};

void runFor(qint64 msecs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < msecs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::unique_ptr<ReplayWindow> openWindow(const QString &path)
{
    ReplayServices services;
    services.displayFormat = SettingsService::defaultFormatSettings();
    // Each pane keeps up to this many characters (the user's display buffer setting).
    if (qEnvironmentVariableIsSet("PELORIN_REPLAY_PLAYBACK_BENCH_BUFFER"))
        services.displayFormat.DisplayBufferSize =
            qEnvironmentVariableIntValue("PELORIN_REPLAY_PLAYBACK_BENCH_BUFFER");
    auto w = std::make_unique<ReplayWindow>(services);
    w->show();
    QString error;
    if (!w->openFile(path, false, &error, true)) {
        std::printf("could not open %s: %s\n", qPrintable(path), qPrintable(error));
        return nullptr;
    }
    for (int i = 0; i < w->portCount(); ++i) {
        if (ReplayPortView *v = w->view(i))
            v->setReceiveHex(true);
    }
    QCoreApplication::processEvents();
    return w;
}

struct PlayRun
{
    qint64 worstGapNs = 0;
    qint64 events = 0;
    qint64 bytes = 0;
    qint64 ns = 0;
};

PlayRun play(ReplayWindow &w, double speed, qint64 msecs)
{
    PlayRun run;
    const ReplayIndex &index = w.document()->index();
    w.goToStart();
    w.setSpeed(speed);
    const qint64 from = w.position();
    Probe probe;
    QElapsedTimer t;
    t.start();
    probe.start();
    w.play();
    runFor(msecs);
    w.pause();
    run.worstGapNs = probe.stop();
    run.ns = t.nsecsElapsed();
    run.events = w.position() - from;
    run.bytes =
        index.checkpointAtOrBefore(w.position()).bytes - index.checkpointAtOrBefore(from).bytes;
    return run;
}

void printPlay(const char *what, const PlayRun &r)
{
    std::printf("%s: %lld events, about %.1f MB/s of data, worst gap %.1f ms\n", what, r.events,
                double(r.bytes) / 1e6 / (double(r.ns) / 1e9), ms(r.worstGapNs));
}

// Median of the seek costs to times drawn in [from, to).
double seekMs(ReplayWindow &w, qint64 from, qint64 to, int n, QRandomGenerator &rng)
{
    std::vector<double> costs;
    for (int i = 0; i < n; ++i) {
        const qint64 t = from + qint64(rng.bounded(double(to - from)));
        QElapsedTimer timer;
        timer.start();
        w.seekToPlayUs(t);
        costs.push_back(ms(timer.nsecsElapsed()));
    }
    return benchreport::medianOf(costs);
}

qint64 searchInWindow(ReplayWindow &w, const QString &needle, qint64 *worstGapNs)
{
    Probe probe;
    QElapsedTimer t;
    t.start();
    probe.start();
    w.findEdit()->setText(needle);
    w.findInRecording(false);
    while (w.searchRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    *worstGapNs = probe.stop();
    return t.nsecsElapsed();
}

qint64 headlessSearch(const ReplayDocument &doc, const QString &needle, qint64 start)
{
    ReplayQuery query;
    QString error;
    ReplayQuery::fromInput(needle, false, QStringLiteral("UTF-8"), &query, &error);
    query.ports = {0, 1, 2, 3};
    QElapsedTimer t;
    t.start();
    ReplaySearch search(doc.openDevice(), &doc.index(), query, start,
                        ReplaySearch::Direction::Forward);
    while (!search.step(ReplayWindow::kSearchStepBytes)) {
    }
    return t.nsecsElapsed();
}

// One p1 event, then `size` bytes of p2 events, then another p1 event.
bool writeGapFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    Vynlog::RecordingHeader h;
    h.ports = {replaybench::portInfo(1), replaybench::portInfo(2)};
    h.appVersion = QStringLiteral("bench");
    h.timeZone = QStringLiteral("UTC");
    h.startedAt = 1700000000000000;
    qint64 t = h.startedAt;
    QByteArray out = Vynlog::headerLine(h).toUtf8() + '\n';
    SessionEvent e;
    e.tUs = t;
    e.data = QByteArray(32, 'a');
    out += SessionExport::jsonlEvent(e, QStringLiteral("p1")).toUtf8() + '\n';
    qint64 written = 0;
    while (written + out.size() < size) {
        e.tUs = ++t;
        out += SessionExport::jsonlEvent(e, QStringLiteral("p2")).toUtf8() + '\n';
        if (out.size() > (8 << 20)) {
            if (f.write(out) != out.size())
                return false;
            written += out.size();
            out.clear();
        }
    }
    e.tUs = ++t;
    out += SessionExport::jsonlEvent(e, QStringLiteral("p1")).toUtf8() + '\n';
    return f.write(out) == out.size();
}

// Four ports, one event of `eventBytes` every `everyUs` in turn, for `seconds` of recording:
// random bytes, or printable lines of 20 to 120 characters.
bool writeRateFile(const QString &path, bool text, double seconds, int eventBytes, int everyUs)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    Vynlog::RecordingHeader h;
    h.ports = {replaybench::portInfo(1), replaybench::portInfo(2), replaybench::portInfo(3),
               replaybench::portInfo(4)};
    h.appVersion = QStringLiteral("bench");
    h.timeZone = QStringLiteral("UTC");
    h.startedAt = 1700000000000000;
    const QString ports[4] = {"p1", "p2", "p3", "p4"};
    QRandomGenerator rng(5);
    QByteArray out = Vynlog::headerLine(h).toUtf8() + '\n';
    const qint64 events = qint64(seconds * 1e6 / everyUs);
    int lineLeft = 40;
    SessionEvent e;
    for (qint64 i = 0; i < events; ++i) {
        e.tUs = h.startedAt + i * everyUs;
        e.data.resize(eventBytes);
        for (char &c : e.data) {
            if (!text) {
                c = char(rng.bounded(256));
            } else if (lineLeft-- == 0) {
                c = '\n';
                lineLeft = 20 + int(rng.bounded(100));
            } else {
                c = char(' ' + rng.bounded(95));
            }
        }
        out += SessionExport::jsonlEvent(e, ports[i % 4]).toUtf8() + '\n';
        if (out.size() > (8 << 20)) {
            if (f.write(out) != out.size())
                return false;
            out.clear();
        }
    }
    out += Vynlog::endLine(e.tUs, QStringLiteral("stopped"), {}).toUtf8() + '\n';
    return f.write(out) == out.size();
}

std::unique_ptr<ReplayWindow> openRateWindow(const QString &path, bool hex)
{
    std::unique_ptr<ReplayWindow> w = openWindow(path);
    if (w && !hex) {
        for (int i = 0; i < w->portCount(); ++i) {
            if (ReplayPortView *v = w->view(i))
                v->setReceiveHex(false);
        }
        w->goToStart();
        QCoreApplication::processEvents();
    }
    return w;
}

struct RateRun
{
    PlayRun play;
    double recordingPerSecond = 0; // seconds of recording played per second
    double mbPerSecond = 0;
    bool fellBehind = false;
    qint64 growthKiB = 0;
};

RateRun playRate(ReplayWindow &w, double speed, qint64 msecs)
{
    RateRun r;
    w.goToStart();
    QCoreApplication::processEvents();
    const qint64 startUs = w.playheadUs();
    const qint64 openKiB = testsupport::residentKiB();
    testsupport::resetPeakResident();
    w.setStatus(QString(), 0);
    r.play = play(w, speed, msecs);
    r.fellBehind = w.lastStatus().contains(QStringLiteral("cannot keep up"));
    r.recordingPerSecond = double(w.playheadUs() - startUs) / 1e6 / (double(r.play.ns) / 1e9);
    r.mbPerSecond = double(r.play.bytes) / 1e6 / (double(r.play.ns) / 1e9);
    r.growthKiB = testsupport::peakResidentKiB() - openKiB;
    return r;
}

qint64 shownCharsBudget(ReplayWindow &w)
{
    qint64 chars = 0;
    for (int i = 0; i < w.portCount(); ++i) {
        if (ReplayPortView *v = w.view(i))
            chars += v->format().DisplayBufferSize;
    }
    return chars;
}

// Export Range over the whole file, against its cost estimate.
bool exportWhole(ReplayWindow &w, const QTemporaryDir &dir, const char *what)
{
    long long from = 0;
    long long to = 0;
    w.exportRangeBounds(&from, &to);
    long long low = 0;
    long long high = 0;
    w.rangeCost(from, to, &low, &high);
    w.setExportCapBytes(std::max<qint64>(w.exportCapBytes(), high * 2));
    QCoreApplication::processEvents();
    const qint64 beforeKiB = testsupport::residentKiB();
    testsupport::resetPeakResident();
    QString error;
    ReplayWindow::ExportResult result;
    QElapsedTimer t;
    t.start();
    const bool ok = w.exportRangeTo(dir.filePath("range.jsonl"), from, to, &error, &result, {});
    const qint64 peakKiB = testsupport::peakResidentKiB() - beforeKiB;
    std::printf("Export Range of a whole file of %s: %s, %lld records in %.0f ms; peak +%lld KiB "
                "against an estimate of %lld KiB (%.2fx)\n",
                what, ok ? "written" : qPrintable(error), result.records, ms(t.nsecsElapsed()),
                peakKiB, high / 1024, double(peakKiB) * 1024 / double(std::max(1LL, high)));
    QFile::remove(dir.filePath("range.jsonl"));
    return benchreport::bar(QByteArray("Export Range of ") + what +
                                ": peak at most 1.2x its estimate",
                            ok && double(peakKiB) * 1024 <= 1.2 * double(high));
}

bool rates(const QTemporaryDir &dir, double seconds)
{
    bool met = true;
    const double pumpBudgetMBps = 262144.0 / 0.016 / 1e6;
    const QByteArray only = qgetenv("PELORIN_REPLAY_PLAYBACK_BENCH_ONLY");
    for (const bool hex : {true, false}) {
        if (!only.isEmpty() && only != (hex ? "hex" : "text"))
            continue;
        const QString path = dir.filePath(hex ? "rate-hex.vynlog" : "rate-text.vynlog");
        if (!writeRateFile(path, !hex, seconds, 1024, 200))
            return false;
        std::unique_ptr<ReplayWindow> w = openRateWindow(path, hex);
        if (!w)
            return false;
        const char *what = hex ? "hex" : "text";
        const qint64 playMs = qint64(seconds * 1000 * 0.8);
        const RateRun one = playRate(*w, 1, playMs);
        std::printf("5 MB/s recording in %s panes, 1x: %.3f s of recording a second, %.2f MB/s, "
                    "worst gap %.1f ms%s, peak +%lld KiB\n",
                    what, one.recordingPerSecond, one.mbPerSecond, ms(one.play.worstGapNs),
                    one.fellBehind ? ", \"cannot keep up\"" : "", one.growthKiB);
        const RateRun fastest = playRate(*w, 0, std::min<qint64>(playMs, 4000));
        std::printf("5 MB/s recording in %s panes, Fastest: %.2f MB/s of recording (the tick "
                    "budget is %.2f MB/s), worst gap %.1f ms, peak +%lld KiB\n",
                    what, fastest.mbPerSecond, pumpBudgetMBps, ms(fastest.play.worstGapNs),
                    fastest.growthKiB);
        const qint64 chars = shownCharsBudget(*w);
        // What the panes' documents alone cost: one bare document fed what pane 1 shows,
        // four budgets of it (fills and trims enough for its steady peak), within the budget.
        if (ReplayPortView *v = w->view(0)) {
            const QString shown = v->receiveView()->document()->toPlainText();
            const int budget = v->format().DisplayBufferSize;
            const qint64 fed = 4 * qint64(budget);
            const baredocument::Cycle bare = baredocument::cycle(shown, fed, 16384, budget);
            std::printf("  pane 1's text in a bare document, %lld characters kept within %d: "
                        "peak +%lld KiB (%.2f bytes a held character; four such +%lld KiB), "
                        "appended at %.1f MB/s, worst of %d removals %.1f ms\n",
                        fed, budget, bare.peakKiB, double(bare.peakKiB) * 1024 / double(budget),
                        4 * bare.peakKiB, double(fed) / 1e6 / (double(bare.appendNs) / 1e9),
                        bare.removals, bare.worstRemoveMs);
        }
        met &= benchreport::bar(QByteArray(what) + ": 1x keeps up with 5 MB/s",
                                one.recordingPerSecond >= 0.95 && !one.fellBehind);
        met &= benchreport::bar(QByteArray(what) + ": Fastest at least 90 % of 256 KiB per 16 ms",
                                fastest.mbPerSecond >= 0.9 * pumpBudgetMBps);
        met &= benchreport::bar(QByteArray(what) + ": no event-loop gap over 50 ms",
                                std::max(one.play.worstGapNs, fastest.play.worstGapNs) <= 50000000);
        met &= benchreport::bar(QByteArray(what) +
                                    ": memory while playing at most 4 bytes a held character",
                                std::max(one.growthKiB, fastest.growthKiB) * 1024 <= 4 * chars);

        if (hex && only.isEmpty()) {
            met &= exportWhole(*w, dir, "1 KiB events");
            const QString small = dir.filePath("small-events.vynlog");
            if (!replaybench::generate(small, 24 << 20, 4, 64))
                return false;
            std::unique_ptr<ReplayWindow> s = openWindow(small);
            if (!s)
                return false;
            met &= exportWhole(*s, dir, "events of 4 to 64 bytes");
            s.reset();
            QFile::remove(small);
        }
        w.reset();
        if (hex && only.isEmpty()) {
            // Text panes of the binary recording: fill them at Fastest, then seek.
            std::unique_ptr<ReplayWindow> b = openRateWindow(path, false);
            if (!b)
                return false;
            play(*b, 0, 6000);
            // A full pane's trim, timed alone.
            ReplayPortView *v = b->view(0);
            QTextDocument *document = v->receiveView()->document();
            std::printf("text panes of binary data after a long play: %d characters in pane 1\n",
                        document->characterCount());
            QRandomGenerator rng(11);
            const ReplayIndex &index = b->document()->index();
            std::vector<double> seeks;
            Probe probe;
            probe.start();
            for (int i = 0; i < 20; ++i) {
                QElapsedTimer t;
                t.start();
                b->seekToPlayUs(index.firstT +
                                qint64(rng.bounded(double(index.lastT - index.firstT))));
                QCoreApplication::processEvents();
                b->repaint();
                seeks.push_back(ms(t.nsecsElapsed()));
                probe.sample();
            }
            const qint64 seekGap = probe.stop();
            const double worstSeek = *std::max_element(seeks.begin(), seeks.end());
            std::printf("20 seeks on text panes of binary data: median %.1f ms, worst %.1f ms "
                        "(worst gap %.1f ms)\n",
                        benchreport::medianOf(seeks), worstSeek, ms(seekGap));
            met &= benchreport::bar("a seek on text panes of binary data within 100 ms",
                                    worstSeek <= 100);
            // The trim: the pane filled past its budget as pumps fill it, then trimmed alone.
            b->pause();
            ReplayReader reader(b->document()->openDevice(), &index);
            ReplayEvent event;
            while (!v->overBudget() && reader.peek(&event)) {
                v->beginBatch();
                for (int k = 0; k < 256 && reader.peek(&event); ++k) {
                    if (event.port == 0)
                        v->apply(event);
                    reader.pop();
                }
                v->afterBatch(false);
                QCoreApplication::processEvents();
            }
            const int before = document->characterCount();
            QElapsedTimer t;
            t.start();
            const bool trimmed = v->trimToBudget();
            QCoreApplication::processEvents();
            b->repaint();
            const double trimMs = ms(t.nsecsElapsed());
            std::printf("trim of a full replay pane (%d characters, text of binary data): %s "
                        "%.1f ms\n",
                        before, trimmed ? "trimmed in" : "no trim in", trimMs);
            met &= benchreport::bar("the trim of a full replay pane within 50 ms",
                                    trimmed && trimMs <= 50);
        }
        QFile::remove(path);
    }
    return met;
}

// With PELORIN_REPLAY_PLAYBACK_BENCH_SLOW_MS set, prints every turn of the event loop that
// took longer: the receiver's class and the event's type, to find what a gap is made of.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_slowNs <= 0 || m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer t;
        t.start();
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        const qint64 ns = t.nsecsElapsed();
        if (ns >= m_slowNs)
            std::printf("slow turn %.1f ms: %s (%s), event %d\n", double(ns) / 1e6,
                        receiver->metaObject()->className(),
                        qPrintable(receiver->objectName()), int(event->type()));
        return result;
    }
    qint64 m_slowNs = qint64(qEnvironmentVariableIntValue("PELORIN_REPLAY_PLAYBACK_BENCH_SLOW_MS")) *
                      1000000;
    int m_depth = 0;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const qint64 mib = qEnvironmentVariableIsSet("PELORIN_REPLAY_PLAYBACK_BENCH_MIB")
                           ? qEnvironmentVariableIntValue("PELORIN_REPLAY_PLAYBACK_BENCH_MIB")
                           : 2048;
    const qint64 playMs =
        1000 * (qEnvironmentVariableIsSet("PELORIN_REPLAY_PLAYBACK_BENCH_S")
                    ? qEnvironmentVariableIntValue("PELORIN_REPLAY_PLAYBACK_BENCH_S")
                    : 20);
    QTemporaryDir dir(QStringLiteral("/tmp/pelorin-replay-playback-bench-XXXXXX"));
    if (!dir.isValid() || mib <= 0)
        return 1;
    bool met = rates(dir, 12);
    if (qEnvironmentVariableIntValue("PELORIN_REPLAY_PLAYBACK_BENCH_RATES_ONLY") == 1)
        return met ? 0 : 2;
    const QString plain = dir.filePath(QStringLiteral("plain.vynlog"));
    QElapsedTimer timer;
    timer.start();
    if (!replaybench::generate(plain, mib << 20, 4, 64)) {
        std::printf("could not write %s\n", qPrintable(plain));
        return 1;
    }
    std::printf("generated %lld MiB in %.1f s\n", mib, double(timer.nsecsElapsed()) / 1e9);

    qint64 events = 0;
    {
        std::unique_ptr<ReplayWindow> w = openWindow(plain);
        if (!w)
            return 1;
        const ReplayIndex &index = w->document()->index();
        events = index.eventCount;
        const qint64 afterOpenKiB = testsupport::peakResidentKiB();
        std::printf("%lld events, %lld checkpoints, resident after opening %lld KiB, display "
                    "buffer %d characters a pane\n",
                    events, qint64(index.checkpoints.size()), afterOpenKiB,
                    w->view(0)->format().DisplayBufferSize);

        qint64 worst = 0;
        const PlayRun fastest = play(*w, 0, playMs);
        printPlay("Fastest", fastest);
        const PlayRun hundred = play(*w, 100, playMs);
        printPlay("100x", hundred);
        const PlayRun one = play(*w, 1, playMs);
        printPlay("1x", one);
        worst = std::max({fastest.worstGapNs, hundred.worstGapNs, one.worstGapNs});

        // One seek's bulk refill alone, then 50 seeks to random times under the probe.
        QRandomGenerator rng(7);
        {
            QElapsedTimer t;
            t.start();
            w->seekToPlayUs(index.firstT + (index.lastT - index.firstT) / 2);
            std::printf("one seek to the middle (bulk refill of up to 64 KiB in hex): %.1f ms\n",
                        ms(t.nsecsElapsed()));
        }
        Probe probe;
        probe.start();
        for (int i = 0; i < 50; ++i) {
            w->seekToPlayUs(index.firstT + qint64(rng.bounded(double(index.lastT - index.firstT))));
            probe.sample();
            QCoreApplication::processEvents();
        }
        const qint64 seekGap = probe.stop();
        std::printf("50 random seeks: worst gap %.1f ms\n", ms(seekGap));
        worst = std::max(worst, seekGap);
        const qint64 span = index.lastT - index.firstT;
        const double nearStart = seekMs(*w, index.firstT, index.firstT + span / 20, 15, rng);
        const double nearEnd = seekMs(*w, index.lastT - span / 20, index.lastT, 15, rng);
        std::printf("seek near the start %.2f ms, near the end %.2f ms (%.2fx)\n", nearStart,
                    nearEnd, nearEnd / nearStart);

        // Searches from the start for a needle that is not in the file.
        const QString needle = QStringLiteral("needle-that-is-not-there");
        w->goToStart();
        const qint64 headless = headlessSearch(*w->document(), needle, 0);
        qint64 pausedGap = 0;
        const qint64 paused = searchInWindow(*w, needle, &pausedGap);
        w->goToStart();
        w->setSpeed(1);
        w->play();
        qint64 playingGap = 0;
        const qint64 playing = searchInWindow(*w, needle, &playingGap);
        w->pause();
        std::printf("search for an absent needle: headless %.0f ms, window paused %.0f ms "
                    "(%.2fx, worst gap %.1f ms), playing at 1x %.0f ms (worst gap %.1f ms); %s\n",
                    ms(headless), ms(paused), double(paused) / double(headless), ms(pausedGap),
                    ms(playing), ms(playingGap), qPrintable(w->lastStatus()));
        worst = std::max({worst, pausedGap, playingGap});

        const qint64 peakKiB = testsupport::peakResidentKiB();
        std::printf("peak resident %lld KiB (+%lld KiB after opening)\n", peakKiB,
                    peakKiB - afterOpenKiB);
        met &= benchreport::bar("worst gap under 100 ms in every run", worst < 100000000);
        met &= benchreport::bar("search while paused within 1.2x the headless search",
                                double(paused) <= 1.2 * double(headless));
        met &= benchreport::bar("a seek near the end within 1.2x one near the start",
                                nearEnd <= 1.2 * nearStart);
        met &= benchreport::bar("peak resident memory within 64 MiB of its value after opening",
                                peakKiB - afterOpenKiB <= 64 * 1024);

        // Fastest again, for the comparison below on equal terms.
        const PlayRun again = play(*w, 0, playMs);
        const double plainUs = double(again.ns) / 1e3 / double(std::max<qint64>(1, again.events));
        w.reset();
        QFile::remove(plain);

        const QString ported = dir.filePath(QStringLiteral("ports.vynlog"));
        if (!replaybench::generate(ported, mib << 20, 4, 64, std::max<qint64>(1, events / 100000)))
            return 1;
        std::unique_ptr<ReplayWindow> p = openWindow(ported);
        if (!p)
            return 1;
        std::printf("port-record file: %lld port records\n",
                    qint64(p->document()->index().portChanges.size()));
        const PlayRun portRun = play(*p, 0, playMs);
        printPlay("Fastest with port records", portRun);
        const double portUs =
            double(portRun.ns) / 1e3 / double(std::max<qint64>(1, portRun.events));
        std::printf("time per event at Fastest: plain %.2f us, with port records %.2f us "
                    "(%.2fx)\n",
                    plainUs, portUs, portUs / plainUs);
        met &= benchreport::bar("worst gap under 100 ms with port records",
                                portRun.worstGapNs < 100000000);
        met &= benchreport::bar("the port-record file's batches within 1.2x the plain file's",
                                portUs <= 1.2 * plainUs);
        p.reset();
        QFile::remove(ported);
    }

    // A step back whose previous shown event lies 1 GiB back (the events between are of a
    // hidden port).
    const QString gap = dir.filePath(QStringLiteral("gap.vynlog"));
    const qint64 gapMiB = std::min<qint64>(1024, mib / 2);
    if (!writeGapFile(gap, gapMiB << 20))
        return 1;
    {
        std::unique_ptr<ReplayWindow> w = openWindow(gap);
        if (!w)
            return 1;
        w->setPortShown(1, false);
        w->seekToOrdinal(w->document()->index().eventCount);
        QElapsedTimer t;
        t.start();
        w->stepBack();
        std::printf("step back over %lld MiB of hidden events: %.0f ms (position %lld)\n", gapMiB,
                    ms(t.nsecsElapsed()), w->position());
    }
    QFile::remove(gap);
    return met ? 0 : 2;
}
