// The receive find bar over a streaming view: a shown 800 x 600 view held at its character
// budget by the renderer (64-character lines; the keyword in every line, or in one line of
// 100), fed in the drain's ticks (12 KiB, the bar refreshed by its 250 ms timer, so every
// 25th tick of 10 ms) and as a trickle (2 KiB per 20 ms tick, the queue empty after each,
// so the bar refreshes after every tick), with the renderer's trims, Filter off and on.
// Each tick is: render, trim, the bar's refresh as the drain does it, and the repaint.
// Prints the mean refresh and tick times at a 1 MiB and a 10 MiB budget, with the bar
// closed and open; then a new keyword's full search and selectedBytes of Select All at
// 1/10 and all of the text. Bars: a streaming refresh on 10 MiB costs at most ~1.5x what it
// costs on 1 MiB; at most half the renderer's tick in the same run; the tick with the bar
// open at most ~1.2x the tick without; full search and Select All linear (10x the text, at
// most ~12x the time).
// Usage: bench_receive_find_bar [--one] (under xvfb-run or QT_QPA_PLATFORM=offscreen;
// --one runs one 10 MiB streaming case with the bar open, for a profiler).
#include "bench_report.h"
#include "port/settings_service.h"
#include "terminal/receive_find_bar.h"
#include "terminal/receive_renderer.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace {

constexpr int kLineChars = 64;

// Lines of 64 characters (line feed included); every `every`-th holds the keyword.
class Lines
{
public:
    explicit Lines(int every) : m_every(every) {}
    QByteArray take(int bytes)
    {
        QByteArray out;
        while (out.size() < bytes) {
            QByteArray line = QByteArray::number(m_n).rightJustified(10, '0') + " data ";
            if (m_n % m_every == 0)
                line += "KEYWORD ";
            line += QByteArray(kLineChars - 1 - line.size(), 'x');
            line += '\n';
            out += line;
            ++m_n;
        }
        return out;
    }

private:
    int m_every;
    qint64 m_n = 0;
};

rxData piece(const QByteArray &bytes)
{
    rxData d;
    d.time = QDateTime::currentDateTime();
    d.dir = RxDirection;
    d.data = bytes;
    d.raw = bytes;
    return d;
}

struct Rig
{
    QWidget host;
    QTextBrowser *view;
    ReceiveFindBar *bar;
    FormatSetting format = SettingsService::defaultFormatSettings();
    std::unique_ptr<ReceiveRenderer> renderer;

    explicit Rig(int budget)
    {
        auto *layout = new QVBoxLayout(&host);
        view = new QTextBrowser(&host);
        bar = new ReceiveFindBar(view, &host, &host);
        layout->addWidget(bar);
        layout->addWidget(view);
        host.resize(800, 600);
        host.show();
        format.DisplayMsgTime = false;
        format.RxAutoFeedLine = false;
        format.DisplayBufferSize = budget;
        renderer = std::make_unique<ReceiveRenderer>(view, &format);
        renderer->setFindBar(bar);
    }
    // Fills the view up to its budget in large pieces.
    void fill(Lines &lines)
    {
        while (view->document()->characterCount() < format.DisplayBufferSize) {
            renderer->render(piece(lines.take(65536)));
            QCoreApplication::processEvents();
        }
        renderer->trimToBudget();
    }
};

struct Result
{
    double refreshMs = 0; // mean of the refreshes
    double tickMs = 0;    // mean of the ticks
    double renderMs = 0;  // mean render + trim
};

Result stream(int budget, int every, bool open, bool filter, int tickBytes, int refreshEvery,
              int ticks)
{
    Rig rig(budget);
    Lines lines(every);
    rig.fill(lines);
    if (open) {
        rig.bar->findChild<QCheckBox *>("receiveFindFilterBox")->setChecked(filter);
        rig.bar->open();
        rig.bar->findChild<QLineEdit *>("receiveFindEdit")->setText("KEYWORD");
    }
    QCoreApplication::processEvents();
    Result r;
    int refreshes = 0;
    QElapsedTimer clock;
    for (int t = 0; t < ticks; ++t) {
        clock.start();
        rig.renderer->render(piece(lines.take(tickBytes)));
        rig.renderer->trimToBudget();
        const qint64 rendered = clock.nsecsElapsed();
        if (open && rig.bar->active() && (t + 1) % refreshEvery == 0) {
            rig.bar->refreshResults(false);
            ++refreshes;
        }
        const qint64 refreshed = clock.nsecsElapsed();
        rig.view->viewport()->repaint();
        const qint64 painted = clock.nsecsElapsed();
        r.renderMs += rendered / 1e6;
        r.refreshMs += (refreshed - rendered) / 1e6;
        r.tickMs += painted / 1e6;
    }
    r.renderMs /= ticks;
    r.tickMs /= ticks;
    r.refreshMs = refreshes ? r.refreshMs / refreshes : 0;
    return r;
}

// A new keyword's full search and the bytes of Select All over a view of `chars`.
void searchAndSelect(int chars, int every, double *searchMs, double *selectMs)
{
    Rig rig(chars + 1024);
    Lines lines(every);
    rig.fill(lines);
    rig.bar->open();
    QElapsedTimer clock;
    clock.start();
    rig.bar->findChild<QLineEdit *>("receiveFindEdit")->setText("KEYWORD");
    *searchMs = clock.nsecsElapsed() / 1e6;
    QTextCursor all(rig.view->document());
    all.select(QTextCursor::Document);
    rig.view->setTextCursor(all);
    clock.start();
    const SelectionResult result = rig.renderer->selectedBytes();
    *selectMs = clock.nsecsElapsed() / 1e6;
    if (result.joined().isEmpty())
        std::printf("  (Select All gave no bytes)\n");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--one") == 0) {
        // One streaming run with the bar open, for a profiler.
        const Result r = stream(10485760, 1, true, false, 12288, 25, 200);
        std::printf("refresh %.3f ms, tick %.3f ms, render %.3f ms\n", r.refreshMs, r.tickMs,
                    r.renderMs);
        return 0;
    }
    bool allMet = true;
    struct Feed
    {
        const char *name;
        int tickBytes;
        int refreshEvery;
        int ticks;
    };
    const Feed feeds[] = {{"drain ticks (12 KiB)", 12288, 25, 500},
                          {"trickle (2 KiB / 20 ms)", 2048, 1, 500}};
    for (const Feed &feed : feeds) {
        for (const int every : {1, 100}) {
            for (const bool filter : {false, true}) {
                std::printf("%s, keyword in %s, Filter %s\n", feed.name,
                            every == 1 ? "every line" : "one line of 100", filter ? "on" : "off");
                const Result closed10 = stream(10485760, every, false, filter, feed.tickBytes,
                                               feed.refreshEvery, feed.ticks);
                const Result open1 = stream(1048576, every, true, filter, feed.tickBytes,
                                            feed.refreshEvery, feed.ticks);
                const Result open10 = stream(10485760, every, true, filter, feed.tickBytes,
                                             feed.refreshEvery, feed.ticks);
                std::printf("  1 MiB open:    refresh %.3f ms, tick %.3f ms\n", open1.refreshMs,
                            open1.tickMs);
                std::printf("  10 MiB open:   refresh %.3f ms, tick %.3f ms, render %.3f ms\n",
                            open10.refreshMs, open10.tickMs, open10.renderMs);
                std::printf("  10 MiB closed: tick %.3f ms, render %.3f ms\n", closed10.tickMs,
                            closed10.renderMs);
                allMet &= benchreport::bar("refresh 10 MiB <= ~1.5x 1 MiB",
                                           open10.refreshMs <= 1.5 * open1.refreshMs + 0.05);
                allMet &= benchreport::bar("refresh <= half the renderer's tick",
                                           open10.refreshMs <= 0.5 * open10.renderMs);
                allMet &= benchreport::bar("tick open <= ~1.2x tick closed",
                                           open10.tickMs <= 1.2 * closed10.tickMs);
            }
        }
    }
    for (const int every : {1, 100}) {
        double search1 = 0, select1 = 0, search10 = 0, select10 = 0;
        // The span index keeps 4 MiB of bytes; Select All is measured within it.
        searchAndSelect(400000, every, &search1, &select1);
        searchAndSelect(4000000, every, &search10, &select10);
        std::printf("keyword in %s: full search %.1f ms / %.1f ms, Select All %.1f ms / %.1f ms "
                    "(0.4 / 4 M characters)\n",
                    every == 1 ? "every line" : "one line of 100", search1, search10, select1,
                    select10);
        allMet &= benchreport::bar("full search linear (10x text <= ~12x time)",
                                   search10 <= 12 * search1);
        allMet &=
            benchreport::bar("Select All linear (10x text <= ~12x time)", select10 <= 12 * select1);
    }
    return allMet ? 0 : 1;
}
