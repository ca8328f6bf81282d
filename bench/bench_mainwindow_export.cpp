// The window's Export Session to a file (`exportSessionTo`) over full session records,
// 4 panes x 8 MiB and 16 panes x 2 MiB, as 1-byte and as 4096-byte events, in each format,
// against the bare writer of the same sources through a save-file in the same run. Prints
// events/s, how long each export holds the GUI thread, and how long the record budget takes
// to follow the pane count from 4 full panes to 5.
// Bars: the command at most 1.2x the bare writer; ten times the events at most ~12x the time.
// Argument: the runs per figure (default 3; the median is printed).
#include "app/mainwindow.h"
#include "app/mainwindow_fixture.h"
#include "export/session_exporter.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_test_access.h"

#include "bench_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Access = SerialPortWidgetTestAccess;

// Fills every pane's record with `events` events of `size` printable bytes, 2 ms apart so
// none merge; 0 events fills each record until it starts evicting. Returns the events held.
qint64 fill(const QList<SerialPortWidget *> &panes, int size, qint64 events)
{
    qint64 held = 0;
    for (SerialPortWidget *pane : panes) {
        SessionRecorder &record = Access::sessionRecorder(*pane);
        record.clear();
        const QByteArray bytes(size, 'k');
        qint64 t = SessionClock::nowUs() - 3600LL * 1000000;
        for (qint64 i = 0; events == 0 ? record.stats().droppedEvents == 0 : i < events; ++i) {
            record.recordRx(bytes, QString(), t);
            t += 2000;
        }
        held += record.stats().retainedEvents;
    }
    return held;
}

// What the command collects, built before the bare writer's clock starts.
QList<SessionExport::Source> sourcesOf(const QList<SerialPortWidget *> &panes)
{
    QList<SessionExport::Source> sources;
    for (SerialPortWidget *pane : panes) {
        SessionExport::Source source;
        source.info = pane->sessionPortInfo();
        source.events = pane->sessionRecorder().tail(0, 0, -1);
        source.dropped = pane->sessionRecorder().stats().droppedEvents;
        sources.append(source);
    }
    return sources;
}

bool bareWrite(const QString &path, const QList<SessionExport::Source> &sources,
               const SessionExportDialog::Options &chosen)
{
    const int format = chosen.format;
    SessionExport::Options options;
    options.timeZone = QTimeZone::systemTimeZone();
    options.textColumn = chosen.textColumn;
    options.hexData = chosen.hexData;
    options.appVersion = QStringLiteral("bench");
    options.exportedAt = SessionClock::nowUs();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    bool ok = format == 0   ? SessionExport::writeCsv(&file, sources, options)
              : format == 1 ? SessionExport::writeJsonl(&file, sources, options)
                            : SessionExport::writeText(&file, sources, options);
    if (ok && file.commit())
        return true;
    file.cancelWriting();
    return false;
}

template <typename F> double timedMs(F call)
{
    QElapsedTimer t;
    t.start();
    if (!call()) {
        std::printf("an export failed\n");
        std::exit(1);
    }
    return t.nsecsElapsed() / 1e6;
}

// Medians of the two calls, run in turns so load on the machine falls on both alike.
template <typename F, typename G> std::pair<double, double> medianPairMs(int runs, F a, G b)
{
    std::vector<double> first;
    std::vector<double> second;
    for (int i = 0; i < runs; ++i) {
        first.push_back(timedMs(a));
        second.push_back(timedMs(b));
    }
    return {benchreport::medianOf(first), benchreport::medianOf(second)};
}

const char *const kFormats[] = {"CSV", "JSON Lines", "text"};

bool measure(MainWindow &w, int size, int runs, const QString &dir)
{
    const QList<SerialPortWidget *> panes = w.livePortWidgets();
    const qint64 full = fill(panes, size, 0);
    const qint64 perPane = full / panes.size();
    std::printf("\n%d panes x %.0f MiB, %d-byte events: %lld events (%lld per pane)\n",
                int(panes.size()), panes[0]->sessionRecorder().capacity() / 1048576.0, size,
                static_cast<long long>(full), static_cast<long long>(perPane));
    bool met = true;
    for (int format = 0; format < 3; ++format) {
        SessionExportDialog::Options options;
        options.scopeAll = 1;
        options.format = SessionExportDialog::Format(format);
        const QString path =
            dir + QStringLiteral("/export.") + SessionExportDialog::suffixFor(options.format);
        fill(panes, size, 0);
        QList<SessionExport::Source> sources;
        const double collect = timedMs([&] {
            sources = sourcesOf(panes);
            return true;
        });
        const auto [command, writer] = medianPairMs(
            runs, [&] { return w.exportSessionTo(path, options); },
            [&] { return bareWrite(path, sources, options); });
        const double fileSize = QFile(path).size() / 1048576.0;
        // The same command over a tenth of the events, in turns with the full one.
        fill(panes, size, std::max<qint64>(1, perPane / 10));
        const QString tenthPath = path + QStringLiteral(".tenth");
        double tenth = 0;
        {
            std::vector<double> ms;
            for (int i = 0; i < runs; ++i)
                ms.push_back(timedMs([&] { return w.exportSessionTo(tenthPath, options); }));
            tenth = benchreport::medianOf(ms);
        }
        QFile::remove(path);
        QFile::remove(tenthPath);
        std::printf("  %-10s command %8.1f ms (holds the GUI thread as long; %.0f events/s, "
                    "%.1f MiB), bare writer %8.1f ms, ratio %.2f (collecting alone %.1f ms); "
                    "a tenth of the events %7.1f ms, full/tenth %.1f\n",
                    kFormats[format], command, full / (command / 1000.0), fileSize, writer,
                    command / writer, collect, tenth, command / tenth);
        met &= benchreport::bar(QByteArray(kFormats[format]) + " command <= 1.2x bare writer",
                                command <= 1.2 * writer);
        met &= benchreport::bar(QByteArray(kFormats[format]) + " 10x events <= ~12x time",
                                command <= 12.0 * tenth);
    }
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    mainwindowtest::resetStore();
    setSerialPortLister([] { return QList<SerialPortListing>(); });
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    testsupport::TempFolder folder;
    std::printf("platform %s; median of %d runs; files in %s\n",
                qPrintable(QGuiApplication::platformName()), runs, qPrintable(folder.path()));

    MainWindow w;
    while (w.livePortWidgets().size() < 4)
        mainwindowtest::addPane(w);
    bool met = true;
    for (int size : {1, 4096})
        met &= measure(w, size, runs, folder.path());

    // 4 full panes to 5: the budget falls from 8 MiB to 6710886 bytes, evicting at once.
    {
        mainwindowtest::addPane(w);
        const QList<SerialPortWidget *> four = w.livePortWidgets().mid(0, 4);
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            // Back to the 4-pane budget, full, as the panes were before the fifth came.
            for (SerialPortWidget *pane : four)
                pane->setSessionRecordCapacity(SessionRecorder::capacityForPorts(4));
            fill(four, 1, 0);
            QElapsedTimer t;
            t.start();
            w.applySessionRecordCapacity();
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("\napplySessionRecordCapacity, 4 full panes of 1-byte events to 5: %.2f ms "
                    "(budget now %lld bytes)\n",
                    benchreport::medianOf(ms),
                    static_cast<long long>(w.livePortWidgets()[0]->sessionRecorder().capacity()));
    }

    while (w.livePortWidgets().size() < 16)
        mainwindowtest::addPane(w);
    for (int size : {1, 4096})
        met &= measure(w, size, runs, folder.path());
    std::printf("\nall bars %s\n", benchreport::verdict(met));
    return 0;
}
