// The main window at rest on an X display (run it under xvfb-run): the CPU time the
// process spends over 30 s with one closed pane (Quick Settings closed, so the display tick
// lists the serial ports every 100 ms) and with 16 panes, added as Add adds them, open on
// quiet socat pty pairs; the resident memory of both; and the time each layout command
// takes at 16 panes (the command is the relayout: `updateGrid` and the window's own redo of
// its check marks). Bars: each CPU figure at most 2 % of one core; the 16-pane RSS at most
// the 1-pane RSS + 15 x 8 MiB.
// Arguments: the seconds of each CPU window (default 30); "free-listing" as the second
// hands out one listing of the system's ports again instead of listing them each time.
#include "app/mainwindow.h"
#include "port/utility.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include "bench_report.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

double rssMib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024.0;
    return -1;
}

// Runs the event loop for `ms` as the program's own loop runs: blocked in the dispatcher
// until a timer or a descriptor wakes it. (QTest::qWait instead sleeps 10 ms between
// passes over the events, 100 wake-ups a second of its own, each polling every descriptor
// of the process: at 16 panes that alone cost more than the window at rest.)
void runLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The share of one core the process used while the event loop ran for `seconds`.
double cpuShare(int seconds)
{
    runLoopFor(2000); // settle: first layouts, first port listings
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runLoopFor(seconds * 1000);
    return (cpuSeconds() - before) / (wall.nsecsElapsed() / 1e9);
}

QAction *action(MainWindow &w, const char *name)
{
    return w.findChild<QAction *>(QString::fromLatin1(name));
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    // "free-listing": the system's ports listed once and handed out again, to show what the
    // window and panes cost apart from listing.
    const bool freeListing = argc > 2 && QByteArray(argv[2]) == "free-listing";
    const QList<SerialPortListing> listedOnce = systemSerialPorts();
    const auto systemPorts = [&] { return freeListing ? listedOnce : cachedSystemSerialPorts(); };
    if (freeListing)
        setSerialPortLister(systemPorts);
    std::printf("platform %s; CPU windows of %d s\n", qPrintable(QGuiApplication::platformName()),
                seconds);

    {
        QElapsedTimer t;
        t.start();
        int count = 0;
        for (int i = 0; i < 20; ++i)
            count = int(systemSerialPorts().size());
        std::printf("one listing of the system's serial ports: %.2f ms (%d ports)\n",
                    t.nsecsElapsed() / 1e6 / 20, count);
        // The first look lists; the later ones are answered from the program's listing
        // until a device comes or goes.
        t.restart();
        count = int(listUsableSerialPorts().size());
        std::printf("first look at the program's listing: %.3f ms\n", t.nsecsElapsed() / 1e6);
        t.restart();
        for (int i = 0; i < 200; ++i)
            count = int(listUsableSerialPorts().size());
        std::printf("a later look: %.4f ms\n", t.nsecsElapsed() / 1e6 / 200);
    }

    MainWindow w;
    w.resize(1280, 800);
    w.show();
    QTest::qWaitForWindowExposed(&w);
    const double quickOpenCpu = cpuShare(std::max(5, seconds / 3));
    std::printf("1 closed pane, Quick Settings open: CPU %.2f %% of a core\n", quickOpenCpu * 100);
    action(w, "acViewQuickSettings")->trigger(); // closed: the tick lists the ports
    const double oneCpu = cpuShare(seconds);
    const double oneRss = rssMib();
    std::printf("1 closed pane:  CPU %.2f %% of a core, RSS %.1f MiB\n", oneCpu * 100, oneRss);

    // 16 quiet pty pairs, listed beside the system's ports.
    std::vector<std::unique_ptr<testsupport::PtyPair>> pairs;
    for (int i = 0; i < 16; ++i) {
        auto pair = std::make_unique<testsupport::PtyPair>();
        QString error;
        if (!pair->start(&error)) {
            std::printf("socat pair %d: %s\n", i, qPrintable(error));
            return 1;
        }
        pairs.push_back(std::move(pair));
    }
    // The pairs' entries are made once: the bench's own listing should cost no more than
    // a look at the program's.
    QList<SerialPortListing> pairListings;
    for (const auto &pair : pairs)
        pairListings << SerialPortListing(pair->portA());
    setSerialPortLister([&] { return systemPorts() + pairListings; });
    while (w.livePortWidgets().size() < 16) {
        // Add asks for the connection first: answered with OK as the dialog stands.
        testsupport::FakePrompts prompts;
        prompts.answerDialog([](QDialog *dialog) {
            dialog->findChild<QPushButton *>(QStringLiteral("pbOK"))->click();
            return dialog->result();
        });
        action(w, "acEditAdd")->trigger();
    }
    // Each pane's form lists the ports again within a second; a pane opens what its form
    // shows, so the links must be listed there first.
    QTest::qWait(1500);
    const QList<SerialPortWidget *> panes = w.livePortWidgets();
    for (int i = 0; i < 16; ++i)
        panes[i]->setPortName(pairs[size_t(i)]->portA());
    action(w, "acMonStart")->trigger();
    int open = 0;
    for (SerialPortWidget *pane : panes)
        open += pane->portIsOpen() ? 1 : 0;
    const double manyCpu = cpuShare(seconds);
    const double manyRss = rssMib();
    std::printf("16 open panes (%d open): CPU %.2f %% of a core, RSS %.1f MiB\n", open,
                manyCpu * 100, manyRss);

    // Each layout command at 16 panes; Custom asks for 4 per row. Each is timed from a
    // different layout, as a user switches.
    testsupport::FakePrompts prompts;
    const char *const commands[] = {"acViewVertical", "acViewHorizontal", "acViewGrid",
                                    "acViewCustom", "acViewTabs"};
    std::printf("layout command at 16 panes (median of 5, ms):");
    for (const char *command : commands) {
        std::vector<double> ms;
        for (int round = 0; round < 5; ++round) {
            const char *other = command == commands[0] ? commands[1] : commands[0];
            action(w, other)->trigger();
            QTest::qWait(50);
            if (QLatin1String(command) == QLatin1String("acViewCustom"))
                prompts.answerInt(4);
            QElapsedTimer t;
            t.start();
            action(w, command)->trigger();
            ms.push_back(t.nsecsElapsed() / 1e6);
            QTest::qWait(50);
        }
        std::printf(" %s %.2f", command + 6, medianOf(ms));
    }
    std::printf("\n");
    action(w, "acMonStop")->trigger();

    bool met = benchreport::bar("1 closed pane CPU <= 2 % of a core", oneCpu <= 0.02);
    met = benchreport::bar("16 open panes CPU <= 2 % of a core", manyCpu <= 0.02) && met;
    met = benchreport::bar("16-pane RSS <= 1-pane RSS + 15 x 8 MiB", manyRss <= oneRss + 15 * 8) &&
          met;
    return met ? 0 : 1;
}
