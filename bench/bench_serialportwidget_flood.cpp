// Floods into a shown 800 x 600 pane: a writer process filling a socat pty pair, and a
// loopback server writing as fast as it can into a TCP client pane; text and hex, logging
// on, stamps off. Prints intake and view MB/s, bytes not shown, the display queue's peak,
// the event loop's worst gap outside the view's trims and the worst with a trim, the time
// an echoed send takes in mid-flood (as the send road echoes: queue, then drain to empty)
// and the stop; then checks that the session record and the log hold every byte.
// Bars: no gap above ~50 ms outside trims; TCP intake above 30 MB/s (100x a 3 Mbaud
// line); the queue within DisplayBufferSize plus one read.
// Then full views: a shown pane's view filled to its default DisplayBufferSize through the
// drain, once with text lines and once with random binary shown as text, for the view's
// memory per shown character over the idle pane (bar: at most 4 bytes; the idle pane has
// shown and cleared a screenful of the same data, which loads the fonts its characters
// need), beside the same characters in a bare document (its memory, append rate and
// removal of a trim's count: what the document itself costs, whatever the view); and on
// that full view the time a resize, a font change, a switch to hex and back and a trim
// (three, each beside an append without one; a trim goes in steps, one a turn, each timed)
// hold the window (bars: 200 ms for the first three, 50 ms for the append that brings a
// trim and for each of its steps; the view at most 1.2x its bare document in memory, and a
// trim's steps together at most 1.3x the bare removal of as many characters at once), with
// the worst event-loop gap in the second after each; and 16 such panes side by side (bar:
// under 1 GiB resident in all).
// Run under Xvfb for a real window (xvfb-run -a -s '-screen 0 1280x800x24'); without a
// display it runs offscreen. Arguments: MB for the pty floods (default 24) and for the TCP
// floods (default 64); 0 skips the floods and runs only the full views.
#include "bare_document.h"
#include "bench_report.h"
#include "port/multiclientserver.h"
#include "port/settings_service.h"
#include "support/peak_memory.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_flood_rig.h"
#include "terminal/serialportwidget_test_access.h"
#include "terminal/trim_runner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTextBrowser>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <vector>

using Access = SerialPortWidgetTestAccess;

namespace {

const QByteArray kEcho = QByteArrayLiteral("an echoed send\n");

struct Figures
{
    double intakeMBps = 0;
    double viewMBps = 0;
    qint64 unshown = 0;
    qint64 peakQueue = 0;
    double worstGapMs = 0;     // outside trims
    double worstTrimGapMs = 0; // a gap during which the view was trimmed
    int trims = 0;
    double echoMs = 0;
    double stopMs = 0;
    bool recordComplete = false;
    bool logComplete = false;
    qint64 rssKiB = 0;
};

Figures flood(bool tcp, bool hex, qsizetype size)
{
    Figures figures;
    panetest::FloodRig rig(tcp, hex, size);
    QString error;
    if (!rig.prepare(&error)) {
        std::printf("the flood could not start: %s\n", qPrintable(error));
        return figures;
    }
    SerialPortWidget pane;
    pane.resize(800, 600);
    pane.show();
    rig.configure(pane);
    QCoreApplication::processEvents();

    QTextDocument *document = pane.findChild<QTextBrowser *>("textBrowser")->document();
    QElapsedTimer clock;
    qint64 firstByteNs = -1;
    QObject::connect(&pane, &SerialPortWidget::rxTapped, &pane, [&] {
        if (firstByteNs < 0)
            firstByteNs = clock.nsecsElapsed();
        figures.peakQueue = std::max(figures.peakQueue, Access::queuedBytes(pane));
    });

    // The probe: a 5 ms timer that keeps the longest gap between its runs, told apart by
    // whether the view was trimmed meanwhile (its character count fell).
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    qint64 last = -1;
    int lastChars = document->characterCount();
    bool echoed = false;
    QObject::connect(&probe, &QTimer::timeout, &pane, [&] {
        const qint64 now = clock.nsecsElapsed();
        const int chars = document->characterCount();
        if (last >= 0) {
            const double gap = double(now - last) / 1e6;
            if (chars < lastChars) {
                ++figures.trims;
                figures.worstTrimGapMs = std::max(figures.worstTrimGapMs, gap);
            } else {
                figures.worstGapMs = std::max(figures.worstGapMs, gap);
            }
        }
        lastChars = chars;
        figures.peakQueue = std::max(figures.peakQueue, Access::queuedBytes(pane));
        const qint64 received = pane.sessionRecorder().stats().totalRxBytes;
        if (!echoed && received >= size / 2) {
            // As the send road echoes a sent line: queue it, then drain to empty.
            echoed = true;
            QElapsedTimer echo;
            echo.start();
            Access::pushByteArray(pane, kEcho, false, TxDirection, QString());
            Access::displayPortBuffer(pane);
            figures.echoMs = double(echo.nsecsElapsed()) / 1e6;
            lastChars = document->characterCount();
        }
        last = clock.nsecsElapsed();
    });

    testsupport::resetPeakResident();
    clock.start();
    probe.start();
    pane.start();
    rig.flood();
    testsupport::waitUntil([&] { return pane.sessionRecorder().stats().totalRxBytes >= size; },
                           300000);
    const qint64 endNs = clock.nsecsElapsed();
    probe.stop();
    // From the first byte in to the last.
    const double seconds = double(endNs - std::max<qint64>(firstByteNs, 0)) / 1e9;
    const qint64 received = pane.sessionRecorder().stats().totalRxBytes;
    figures.intakeMBps = received / 1e6 / seconds;
    figures.unshown = pane.unshownByteCount();
    const qint64 drawn = received - figures.unshown - Access::queuedBytes(pane);
    figures.viewMBps = drawn / 1e6 / seconds;
    figures.recordComplete = received == size && pane.receivedByteCount() == size;

    QElapsedTimer stop;
    stop.start();
    pane.stop();
    figures.stopMs = double(stop.nsecsElapsed()) / 1e6;
    figures.rssKiB = testsupport::peakResidentKiB();
    rig.finish();
    // The echoed send is logged too, on a line of its own.
    const QByteArray body = panetest::logBody(rig.logPath());
    figures.logComplete = rig.logHoldsTheFlood(body, kEcho);
    if (!figures.logComplete || !figures.recordComplete)
        std::printf("received %lld of %lld bytes; the log holds %lld bytes after its header\n",
                    received, qint64(size), qint64(body.size()));
    return figures;
}

// Flood data made piece by piece, so the benchmark holds no copy of the whole: log-like
// lines of printable text, or random bytes.
class PieceMaker
{
public:
    explicit PieceMaker(bool binary) : m_binary(binary), m_random(31) {}
    QByteArray next(qsizetype size)
    {
        QByteArray bytes;
        bytes.reserve(size);
        while (bytes.size() < size) {
            if (m_binary) {
                bytes += char(m_random.bounded(256));
                continue;
            }
            if (m_lineLeft == 0) {
                bytes += '\n';
                m_lineLeft = 20 + int(m_random.bounded(100));
                continue;
            }
            bytes += char(' ' + m_random.bounded(95));
            --m_lineLeft;
        }
        return bytes;
    }

private:
    bool m_binary;
    QRandomGenerator m_random;
    int m_lineLeft = 40;
};

QTextDocument *viewDocument(SerialPortWidget &pane)
{
    return pane.findChild<QTextBrowser *>("textBrowser")->document();
}

// Runs the event loop for `ms` and returns its worst gap between turns in ms.
double worstGapFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    }
    return double(worst) / 1e6;
}

// Drains the pane's queue as its display ticks do, until it is empty.
void drainAll(SerialPortWidget &pane)
{
    while (Access::queuedBytes(pane) > 0)
        Access::displayPortBuffer(pane, qint64(1) << 40);
}

// Fills a pane's view through the drain to just under its budget, without a trim.
void fillView(SerialPortWidget &pane, PieceMaker &maker, qint64 budget)
{
    QTextDocument *document = viewDocument(pane);
    while (document->characterCount() < budget - 70000) {
        Access::pushByteArray(pane, maker.next(16384), true, RxDirection, QString());
        drainAll(pane);
        QCoreApplication::processEvents();
    }
}

void settle()
{
    QCoreApplication::processEvents();
    malloc_trim(0);
}

// One change on a full view: the time until it returned and the window has been painted,
// and the worst gap of the event loop in the second after.
struct Hold
{
    double ms = 0;
    double gapAfterMs = 0;
};

template <typename F> Hold timeHold(SerialPortWidget &pane, F change)
{
    Hold hold;
    QElapsedTimer t;
    t.start();
    change();
    QCoreApplication::processEvents();
    pane.repaint();
    hold.ms = double(t.nsecsElapsed()) / 1e6;
    hold.gapAfterMs = worstGapFor(1000);
    return hold;
}

// A change that brings a trim: its own hold until the window has been painted, then the
// trim's steps one turn each as the loop runs them, each timed alone, with the paints the
// loop does between them; then the worst gap of the event loop in the second after.
struct TrimHold
{
    double ms = 0;
    int steps = 0;
    double worstStepMs = 0;
    double stepsMs = 0;
    double gapAfterMs = 0;
    double worstMs() const { return std::max({ms, worstStepMs, gapAfterMs}); }
};

template <typename F> TrimHold timeTrim(SerialPortWidget &pane, F change)
{
    TrimHold hold;
    QElapsedTimer t;
    t.start();
    change();
    pane.repaint();
    hold.ms = double(t.nsecsElapsed()) / 1e6;
    const DisplaySpanIndex &spans = pane.displaySpans();
    TrimRunner *runner = TrimRunner::instance();
    while (runner->waiting(&pane)) {
        const qint64 before = spans.trimmedChars();
        t.restart();
        runner->runTurn();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (spans.trimmedChars() > before) {
            ++hold.steps;
            hold.worstStepMs = std::max(hold.worstStepMs, ms);
            hold.stepsMs += ms;
        }
        QCoreApplication::sendPostedEvents();
    }
    hold.gapAfterMs = worstGapFor(1000);
    return hold;
}

// What a bare document costs for the characters a view holds: its memory per character,
// the rate at which it takes them in 16 KiB appends, and its removal of the first `trim`.
struct BareFigures
{
    double bytesPerChar = 0;
    double appendMBps = 0;
    double removeMs = 0;
};

BareFigures bareDocument(const QTextDocument &shown, int trim)
{
    BareFigures figures;
    const QString text = shown.toPlainText();
    settle();
    const qint64 beforeKiB = testsupport::residentKiB();
    QTextDocument bare;
    baredocument::prepare(bare);
    const qint64 ns = baredocument::append(bare, text, 16384);
    settle();
    const qint64 afterKiB = testsupport::residentKiB();
    figures.bytesPerChar = double(afterKiB - beforeKiB) * 1024.0 / double(bare.characterCount());
    figures.appendMBps = double(text.size()) / 1e6 / (double(ns) / 1e9);
    figures.removeMs = baredocument::removeFront(bare, trim);
    return figures;
}

bool fullViews()
{
    const FormatSetting defaults = SettingsService::defaultFormatSettings();
    const qint64 budget = defaults.DisplayBufferSize;
    bool met = true;
    std::printf("full views: DisplayBufferSize %lld characters, 800 x 600 panes\n", budget);
    for (const bool binary : {false, true}) {
        PieceMaker maker(binary);
        auto pane = std::make_unique<SerialPortWidget>();
        pane->resize(800, 600);
        pane->show();
        pane->applyFormatSetting(defaults);
        QCoreApplication::processEvents();
        // A view of such data shown once and cleared: the fonts its characters need are
        // loaded for good by the first screenful and are no part of the cost per character.
        Access::pushByteArray(*pane, maker.next(65536), true, RxDirection, QString());
        drainAll(*pane);
        pane->repaint();
        pane->clear();
        QCoreApplication::processEvents();
        settle();
        const qint64 idleKiB = testsupport::residentKiB();
        const qint64 idleFileKiB = testsupport::statusKiB("RssFile");
        QElapsedTimer t;
        t.start();
        fillView(*pane, maker, budget);
        const double fillS = double(t.nsecsElapsed()) / 1e9;
        pane->repaint();
        settle();
        QTextDocument *document = viewDocument(*pane);
        const qint64 chars = document->characterCount();
        const qint64 fullKiB = testsupport::residentKiB();
        const qint64 fullFileKiB = testsupport::statusKiB("RssFile");
        const double perChar = double(fullKiB - idleKiB) * 1024.0 / double(chars);
        // Pages of mapped files (the fonts that draw what is shown, above all) beside the heap.
        const double filePerChar = double(fullFileKiB - idleFileKiB) * 1024.0 / double(chars);
        const char *what = binary ? "binary as text" : "text lines";
        std::printf("%s: %lld characters in %d blocks, filled in %.1f s; resident %lld KiB idle, "
                    "%lld KiB full: %.2f bytes per shown character\n",
                    what, chars, document->blockCount(), fillS, idleKiB, fullKiB, perChar);
        const BareFigures bare = bareDocument(*document, budget / 2);
        std::printf("  of which pages of mapped files (fonts, libraries) %.2f bytes per shown "
                    "character\n",
                    filePerChar);
        std::printf("  the same characters in a bare document: %.2f bytes per character, "
                    "appended at %.1f MB/s; its removal of %lld characters %.1f ms\n",
                    bare.bytesPerChar, bare.appendMBps, budget / 2, bare.removeMs);
        met &= benchreport::bar(QByteArray(what) + ": the view at most 1.2x its bare document",
                                perChar <= 1.2 * bare.bytesPerChar);
        met &= benchreport::bar(QByteArray(what) + ": the view at most 4 bytes per shown character",
                                perChar <= 4.0);

        QTextBrowser *view = pane->findChild<QTextBrowser *>("textBrowser");
        const Hold resize = timeHold(*pane, [&] { pane->resize(1100, 760); });
        const QFont filledIn = view->font();
        const Hold font = timeHold(*pane, [&] {
            QFont bigger = view->font();
            bigger.setPointSizeF(bigger.pointSizeF() + 2);
            view->setFont(bigger);
        });
        auto *hexRadio = pane->findChild<QRadioButton *>("hexRadio");
        auto *textRadio = pane->findChild<QRadioButton *>("asciiRadio");
        const Hold hex = timeHold(*pane, [&] {
            hexRadio->click();
            Access::pushByteArray(*pane, maker.next(4096), true, RxDirection, QString());
            drainAll(*pane);
            textRadio->click();
            Access::pushByteArray(*pane, maker.next(4096), true, RxDirection, QString());
            drainAll(*pane);
        });
        // Trims, in the font the view was filled with. Each follows the same append without
        // one, so that what the trim adds stands apart from what any append costs (random
        // binary shown as text now and then meets a character whose fallback font is not
        // loaded yet, which holds that append, trim or not).
        view->setFont(filledIn);
        QCoreApplication::processEvents();
        pane->repaint();
        settle();
        auto append = [&] {
            Access::pushByteArray(*pane, maker.next(32768), true, RxDirection, QString());
            drainAll(*pane);
        };
        auto fillTo = [&](qint64 chars) {
            while (document->characterCount() < chars) {
                Access::pushByteArray(*pane, maker.next(16384), true, RxDirection, QString());
                drainAll(*pane);
            }
            QCoreApplication::processEvents();
        };
        TrimHold trim;
        Hold untrimmed;
        bool trimmed = true;
        for (int round = 0; round < 3; ++round) {
            fillTo(budget - 80000);
            const Hold plain = timeHold(*pane, append);
            fillTo(budget - 20000);
            const qint64 trimmedBefore = pane->displaySpans().trimmedChars();
            const TrimHold one = timeTrim(*pane, append);
            const qint64 removed = pane->displaySpans().trimmedChars() - trimmedBefore;
            trimmed = trimmed && removed > 0;
            std::printf("  trim %d: an append of 32768 bytes %.1f ms (worst gap after %.1f ms); "
                        "the same with a trim of %lld characters %.1f ms, then %d steps, the "
                        "worst %.1f ms, together %.1f ms (worst gap after %.1f ms)\n",
                        round + 1, plain.ms, plain.gapAfterMs, removed, one.ms, one.steps,
                        one.worstStepMs, one.stepsMs, one.gapAfterMs);
            if (one.worstMs() > trim.worstMs() || one.stepsMs > trim.stepsMs)
                trim = one;
            if (plain.ms > untrimmed.ms)
                untrimmed = plain;
        }
        std::printf("  resize %.1f ms (worst gap after %.1f ms), font change %.1f ms (%.1f), "
                    "hex and back %.1f ms (%.1f), worst trim hold %.1f ms (its steps together "
                    "%.1f ms), worst append without one %.1f ms\n",
                    resize.ms, resize.gapAfterMs, font.ms, font.gapAfterMs, hex.ms, hex.gapAfterMs,
                    trim.worstMs(), trim.stepsMs, untrimmed.ms);
        met &= benchreport::bar(QByteArray(what) + ": resize within 200 ms",
                                std::max(resize.ms, resize.gapAfterMs) <= 200);
        met &= benchreport::bar(QByteArray(what) + ": font change within 200 ms",
                                std::max(font.ms, font.gapAfterMs) <= 200);
        met &= benchreport::bar(QByteArray(what) + ": text/hex switch within 200 ms",
                                std::max(hex.ms, hex.gapAfterMs) <= 200);
        met &= benchreport::bar(QByteArray(what) + ": a trim holds the window at most 50 ms",
                                trimmed && trim.worstMs() <= 50);
        std::printf("  a trim's steps together at worst %.1f ms beside the bare removal's %.1f "
                    "ms of as many characters at once\n",
                    trim.stepsMs, bare.removeMs);
        met &= benchreport::bar(QByteArray(what) +
                                    ": a trim's steps together at most 1.3x the bare removal",
                                trimmed && trim.stepsMs <= 1.3 * bare.removeMs);
    }

    // Sixteen panes, each with a full view of text lines.
    settle();
    const qint64 startKiB = testsupport::residentKiB();
    std::vector<std::unique_ptr<SerialPortWidget>> panes;
    PieceMaker maker(false);
    for (int i = 0; i < 16; ++i) {
        auto pane = std::make_unique<SerialPortWidget>();
        pane->resize(400, 300);
        pane->show();
        pane->applyFormatSetting(defaults);
        fillView(*pane, maker, budget);
        panes.push_back(std::move(pane));
    }
    settle();
    const qint64 sixteenKiB = testsupport::residentKiB();
    std::printf("16 full panes: resident %lld MiB (%lld MiB before them)\n", sixteenKiB / 1024,
                startKiB / 1024);
    met &= benchreport::bar("16 full panes under 1 GiB resident", sixteenKiB < 1024 * 1024);
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    const qsizetype ptyMB = argc > 1 ? std::max(0, atoi(argv[1])) : 24;
    const qsizetype tcpMB = argc > 2 ? std::max(0, atoi(argv[2])) : 64;
    const qint64 bufferSize = SettingsService::defaultFormatSettings().DisplayBufferSize;

    std::printf("platform %s; DisplayBufferSize %lld bytes; one read at most %lld bytes\n",
                qPrintable(QGuiApplication::platformName()), bufferSize, qint64(kReadSliceBytes));
    std::printf("%-9s %6s %8s %8s %11s %11s %8s %9s %6s %7s %7s %9s %s\n", "flood", "MB", "intake",
                "view", "not shown", "peak queue", "gap ms", "trim gap", "trims", "echo ms",
                "stop ms", "peak RSS", "record/log");
    bool allMet = true;
    for (const bool tcp : {false, true}) {
        if ((tcp ? tcpMB : ptyMB) <= 0)
            continue;
        for (const bool hex : {false, true}) {
            const qsizetype mb = tcp ? tcpMB : ptyMB;
            const qsizetype size = (hex ? mb / 2 : mb) * 1000 * 1000;
            const Figures r = flood(tcp, hex, std::max<qsizetype>(size, 1000000));
            const QString name = QString("%1 %2").arg(tcp ? "tcp" : "pty", hex ? "hex" : "text");
            std::printf("%-9s %6.1f %6.1f/s %6.2f/s %11lld %11lld %8.1f %9.1f %6d %7.1f %7.1f "
                        "%6lld MiB %s/%s\n",
                        qPrintable(name), size / 1e6, r.intakeMBps, r.viewMBps, r.unshown,
                        r.peakQueue, r.worstGapMs, r.worstTrimGapMs, r.trims, r.echoMs, r.stopMs,
                        r.rssKiB / 1024, r.recordComplete ? "complete" : "MISSING",
                        r.logComplete ? "complete" : "MISSING");
            const bool gapMet = r.worstGapMs <= 50;
            const bool queueMet = r.peakQueue <= bufferSize + kReadSliceBytes;
            const bool intakeMet = !tcp || r.intakeMBps > 30;
            std::printf("          gap <= 50 ms outside trims: %s; queue within the buffer plus "
                        "one read: %s%s; record and log: %s\n",
                        gapMet ? "met" : "MISSED", queueMet ? "met" : "MISSED",
                        tcp ? (intakeMet ? "; intake > 30 MB/s: met" : "; intake > 30 MB/s: MISSED")
                            : "",
                        r.recordComplete && r.logComplete ? "met" : "MISSED");
            allMet = allMet && gapMet && queueMet && intakeMet && r.recordComplete && r.logComplete;
        }
    }
    allMet = fullViews() && allMet;
    std::printf("%s\n", allMet ? "all bars met" : "some bars missed");
    return 0;
}
