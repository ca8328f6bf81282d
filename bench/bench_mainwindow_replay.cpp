// Replay This Session over 16 panes whose session records are full (2 MiB each), first of
// 64-byte events, then of 4 KiB events, timed from the command to the replay window shown,
// with a 1 ms probe timer; beside it SessionExport::writeJsonl of the same sources to a file.
// Bars: the command within 2x the plain write; the probe's worst gap while the window indexes
// behind its progress dialog under 100 ms. Also printed: payload MB/s and how long the writing
// alone holds the GUI thread (the first probe gap, which also holds making the window).
#include "app/mainwindow.h"
#include "app/mainwindow_fixture.h"
#include "export/session_exporter.h"
#include "port/config.h"
#include "replay/replay_window.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include "bench_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Fills a pane's record to its budget with alternating rx/tx events of `size` bytes, 2 ms
// apart so that no two merge.
qint64 fill(SerialPortWidget *pane, int size, qint64 startUs)
{
    // The bench writes into the pane's own record, as its receive and send roads do.
    auto &record = const_cast<SessionRecorder &>(pane->sessionRecorder());
    const QByteArray bytes(size, 'x');
    qint64 t = startUs;
    for (qint64 written = 0; written < 2 * 2097152; written += size) {
        if ((written / size) % 2 == 0)
            record.recordRx(bytes, QString(), t);
        else
            record.recordTx(bytes, QString(), t);
        t += 2000;
    }
    return record.stats().retainedBytes;
}

struct Run
{
    qint64 payload = 0;
    qint64 writeNs = 0;
    qint64 commandNs = 0;
    qint64 firstGapNs = 0;
    qint64 worstLaterGapNs = 0;
    bool ok = false;
};

Run runOnce(MainWindow &w, int eventSize, const QString &folder)
{
    Run run;
    qint64 startUs = 1700000000000000LL;
    for (SerialPortWidget *pane : w.livePortWidgets())
        run.payload += fill(pane, eventSize, startUs += 1000);

    // The plain write of the same sources.
    QList<SessionExport::Source> sources;
    for (SerialPortWidget *pane : w.livePortWidgets()) {
        SessionExport::Source source;
        source.info = pane->sessionPortInfo();
        const auto &held = pane->sessionRecorder().events();
        source.events = QList<SessionEvent>(held.begin(), held.end());
        sources.append(source);
    }
    SessionExport::Options options;
    options.timeZone = QTimeZone::systemTimeZone();
    options.hexData = true;
    options.appVersion = Config::appVersion();
    {
        QFile file(folder + QStringLiteral("/plain.jsonl"));
        QElapsedTimer timer;
        timer.start();
        if (!file.open(QIODevice::WriteOnly) || !SessionExport::writeJsonl(&file, sources, options))
            return run;
        file.close();
        run.writeNs = timer.nsecsElapsed();
        QFile::remove(file.fileName());
    }

    // The command, probed every millisecond.
    std::vector<qint64> gaps;
    QElapsedTimer probe;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        gaps.push_back(probe.nsecsElapsed());
        probe.restart();
    });
    QElapsedTimer timer;
    timer.start();
    probe.start();
    tick.start();
    QString error;
    QPointer<ReplayWindow> window = w.replaySessionWindow(&error, false);
    run.commandNs = timer.nsecsElapsed();
    gaps.push_back(probe.nsecsElapsed());
    tick.stop();
    if (!window) {
        std::printf("no window: %s\n", qPrintable(error));
        return run;
    }
    run.firstGapNs = gaps.front();
    for (size_t i = 1; i < gaps.size(); ++i)
        run.worstLaterGapNs = std::max(run.worstLaterGapNs, gaps[i]);
    window->close();
    QCoreApplication::processEvents();
    run.ok = true;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    mainwindowtest::beginTest();
    QTemporaryDir dir(QStringLiteral("/tmp/pelorin-replay-session-bench-XXXXXX"));
    if (!dir.isValid())
        return 1;
    testsupport::FakePrompts prompts;
    bool met = true;
    for (int size : {64, 4096}) {
        MainWindow w;
        w.resize(1280, 800);
        w.show();
        while (w.livePortWidgets().size() < MainWindow::kMaxPorts)
            mainwindowtest::addPane(w);
        QCoreApplication::processEvents();
        const Run run = runOnce(w, size, dir.path());
        if (!run.ok)
            return 1;
        const double mb = double(run.payload) / 1e6;
        std::printf("%d-byte events, 16 panes, %.1f MB payload: writeJsonl %.1f ms (%.0f MB/s); "
                    "Replay This Session %.1f ms (%.0f MB/s, %.2fx); writing holds the GUI "
                    "thread %.1f ms; worst probe gap while indexing %.1f ms\n",
                    size, mb, double(run.writeNs) / 1e6, mb / (double(run.writeNs) / 1e9),
                    double(run.commandNs) / 1e6, mb / (double(run.commandNs) / 1e9),
                    double(run.commandNs) / double(run.writeNs), double(run.firstGapNs) / 1e6,
                    double(run.worstLaterGapNs) / 1e6);
        met &= benchreport::bar(QByteArray::number(size) +
                                    "-byte events: the command within 2x writeJsonl",
                                double(run.commandNs) <= 2.0 * double(run.writeNs));
        met &= benchreport::bar(QByteArray::number(size) +
                                    "-byte events: worst probe gap while indexing under 100 ms",
                                run.worstLaterGapNs < 100000000);
    }
    mainwindowtest::endTest();
    return met ? 0 : 2;
}
