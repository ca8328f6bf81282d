// Help > Export Diagnostic Pack on full records: 16 panes x 2 MiB and 4 panes x 8 MiB of
// 4096-byte events, 4 bridges with 1 MiB captures, while a 1 ms probe timer runs. Prints
// the phases (collection, planning, writing) with MB/s and peak memory, the probe's worst
// gap from the file choice to the result box, how soon Cancel mid-pack ends the command,
// and the command against exportDiagnosticPackTo of the same state.
// Bars: worst gap at most ~50 ms; Cancel ends the command within ~50 ms; the command at
// most 1.2x exportDiagnosticPackTo.
#include "app/mainwindow.h"
#include "bridge/bridge_manager.h"
#include "export/diagnostic_pack.h"
#include "export/zip_writer.h"
#include "port/utility.h"
#include "support/fake_prompts.h"
#include "support/peak_memory.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_test_access.h"

#include "bench_report.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// The prompts of the command: the file is chosen at once and the result box closed; the
// probe measures from the file choice to the box.
class TimedPrompts : public testsupport::FakePrompts
{
public:
    QString path;
    std::function<void()> onChosen;
    std::function<void()> onBox;
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &,
                         QString *) override
    {
        if (onChosen)
            onChosen();
        return path;
    }
    int execDialog(QDialog *dialog) override
    {
        if (onBox)
            onBox();
        return QDialog::Accepted;
    }
};

// The longest time between two probe ticks (and from the start and to the end mark).
struct Probe
{
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 worst = 0;
    qint64 worstAt = 0; // end of the worst gap, from begin()
    qint64 begun = 0;
    bool on = false;
    std::function<void(qint64)> atTick;
    Probe()
    {
        timer.setInterval(1);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { tick(); });
        clock.start();
        timer.start();
    }
    void begin()
    {
        on = true;
        worst = 0;
        last = begun = clock.elapsed();
    }
    void tick()
    {
        if (!on)
            return;
        const qint64 now = clock.elapsed();
        if (now - last > worst) {
            worst = now - last;
            worstAt = now - begun;
        }
        last = now;
        if (atTick)
            atTick(now);
    }
    void end()
    {
        tick();
        on = false;
    }
};

QByteArray captureBody(qint64 bytes)
{
    QByteArray out("# Pelorin 6.6.8 bridge capture\n# Link:    bench\n# End A:   a\n"
                   "# End B:   b\n# Started: now\n# Format:  hex\n");
    while (out.size() < bytes)
        out += "2026-03-05 14:07:09.123  A->B  -  01 03 00 00 00 0A C5 CD 48 65 6C 6C 6F\n";
    return out;
}

double mbps(qint64 bytes, qint64 ns)
{
    return ns > 0 ? double(bytes) / 1e6 / (double(ns) / 1e9) : 0;
}

bool runCase(int paneCount, qint64 perPane, const QString &folder)
{
    std::printf("\n== %d panes x %lld MiB, 4096-byte events, 4 bridges x 1 MiB captures ==\n",
                paneCount, qlonglong(perPane / 1048576));
    MainWindow w;
    w.resize(1280, 800);
    w.show();
    while (w.livePortWidgets().size() < paneCount) {
        testsupport::FakePrompts prompts;
        prompts.answerDialog([](QDialog *dialog) {
            dialog->findChild<QPushButton *>(QStringLiteral("pbOK"))->click();
            return dialog->result();
        });
        w.findChild<QAction *>(QStringLiteral("acEditAdd"))->trigger();
    }
    QByteArray event(4096, '\0');
    for (int i = 0; i < event.size(); ++i)
        event[i] = char("0123456789ABCDEF ,;:\r\n"[(i * 7) % 22] + (i % 5));
    qint64 recorded = 0;
    for (SerialPortWidget *pane : w.livePortWidgets()) {
        SessionRecorder &record = SerialPortWidgetTestAccess::sessionRecorder(*pane);
        record.setCapacity(perPane + 65536);
        qint64 t = SessionClock::nowUs() - 3600000000LL;
        for (qint64 done = 0; done + event.size() <= perPane; done += event.size()) {
            event[0] = char(done >> 12);
            record.recordRx(event, QString(), t += 1000);
        }
        recorded += record.stats().retainedBytes;
    }
    QList<BridgeConfig> bridges;
    for (int b = 0; b < 4; ++b) {
        const QString path = QStringLiteral("%1/cap%2.log").arg(folder).arg(b);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(captureBody(1048576 + 4096));
        file.close();
        BridgeConfig c;
        c.name = QStringLiteral("Bridge %1").arg(b + 1);
        c.portA = b % paneCount;
        c.portB = (b + 1) % paneCount;
        c.logEnabled = true;
        c.logFilePath = path;
        bridges << c;
    }
    w.bridgeManager()->setPorts(w.livePortWidgets());
    w.bridgeManager()->setConfigs(bridges);
    // A user's window has drawn its panes before the command runs.
    QTest::qWait(1500);
    std::printf("records: %.1f MiB, bridges: %d\n", recorded / 1048576.0,
                int(w.bridgeManager()->configs().size()));

    DiagnosticPack::Options options;
    const QString target = folder + QStringLiteral("/pack.zip");

    // The phases on their own.
    QElapsedTimer t;
    t.start();
    DiagnosticPack::Input input = w.collectDiagnosticInput(options);
    const qint64 collectNs = t.nsecsElapsed();
    t.restart();
    DiagnosticPack::Plan plan = DiagnosticPack::plan(input);
    const qint64 planNs = t.nsecsElapsed();
    input = DiagnosticPack::Input();
    const qint64 peakBefore = testsupport::peakResidentKiB();
    t.restart();
    QByteArray zipped;
    {
        QFile out(target);
        out.open(QIODevice::WriteOnly);
        ZipWriter zip(&out);
        QString error;
        DiagnosticPack::write(plan, zip, QDateTime::currentDateTime(), &error, {});
    }
    const qint64 writeNs = t.nsecsElapsed();
    plan = DiagnosticPack::Plan();
    std::printf("collection %.1f ms, planning %.1f ms, writing %.1f ms (%.1f MB/s of records), "
                "archive %.1f MiB\n",
                collectNs / 1e6, planNs / 1e6, writeNs / 1e6, mbps(recorded, writeNs),
                QFile(target).size() / 1048576.0);

    // exportDiagnosticPackTo and the command with its dialogs, three rounds each, in turn;
    // the probe times the command from the file choice to the box.
    w.diagnosticPackSeams().runDialog = [](DiagnosticPack::Options *) { return true; };
    Probe probe;
    TimedPrompts prompts;
    prompts.path = target;
    prompts.onChosen = [&] { probe.begin(); };
    bool boxShown = true;
    std::vector<double> directMs, commandMs;
    qint64 worstGap = 0, worstAt = 0;
    QString error;
    bool direct = true;
    for (int round = 0; round < 3; ++round) {
        t.restart();
        direct &= w.exportDiagnosticPackTo(target, options, &error);
        directMs.push_back(t.nsecsElapsed() / 1e6);
        bool shown = false;
        prompts.onBox = [&] {
            probe.end();
            shown = true;
        };
        t.restart();
        w.exportDiagnosticPack();
        commandMs.push_back(t.nsecsElapsed() / 1e6);
        boxShown &= shown;
        if (probe.worst > worstGap) {
            worstGap = probe.worst;
            worstAt = probe.worstAt;
        }
    }
    const double directNs = benchreport::medianOf(directMs) * 1e6;
    const double commandNs = benchreport::medianOf(commandMs) * 1e6;
    const qint64 peakAfter = testsupport::peakResidentKiB();
    std::printf("exportDiagnosticPackTo %.1f ms (%s), command %.1f ms (box %s): %.2fx "
                "(medians of 3)\n",
                directNs / 1e6, direct ? "saved" : qPrintable(error), commandNs / 1e6,
                boxShown ? "shown" : "NOT shown", commandNs / directNs);
    std::printf("probe's worst gap from the file choice to the box (3 runs): %lld ms, ending "
                "%lld ms after the choice\n",
                qlonglong(worstGap), qlonglong(worstAt));
    std::printf("peak memory %.1f MiB (%.1f MiB above the state before writing)\n",
                peakAfter / 1024.0, (peakAfter - peakBefore) / 1024.0);
    bool met = benchreport::bar("worst probe gap <= ~50 ms", worstGap <= 55);
    met &= benchreport::bar("command <= 1.2x exportDiagnosticPackTo", commandNs <= 1.2 * directNs);

    // Cancel half-way: the probe presses Cancel and times the rest of the command.
    qint64 cancelAt = -1;
    probe.atTick = [&](qint64 now) {
        if (cancelAt >= 0)
            return;
        if (auto *progress = w.findChild<QProgressDialog *>()) {
            if (progress->value() >= progress->maximum() / 2 && progress->maximum() > 1) {
                cancelAt = probe.clock.elapsed();
                progress->cancel();
            }
        }
    };
    boxShown = false;
    prompts.onBox = [&] { boxShown = true; };
    prompts.onChosen = [&] { probe.begin(); };
    w.exportDiagnosticPack();
    const qint64 endedAt = probe.clock.elapsed();
    probe.on = false;
    probe.atTick = {};
    const qint64 cancelMs = cancelAt >= 0 ? endedAt - cancelAt : -1;
    std::printf("Cancel half-way: the command ended %lld ms after Cancel (box %s)\n",
                qlonglong(cancelMs), boxShown ? "shown" : "not shown");
    met &= benchreport::bar("Cancel ends the command within ~50 ms",
                            cancelMs >= 0 && cancelMs <= 55 && !boxShown);
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchreport::parseArgs(argc, argv, "", {});
    testsupport::isolateSettings();
    QSettings().setValue(QStringLiteral("PrivacyConsentAsked"), 1);
    QSettings().setValue(QStringLiteral("CONFIG_FILE_PATH"), testsupport::isolatedSettingsPath());
    setSerialPortLister([] { return QList<SerialPortListing>(); });
    testsupport::TempFolder folder;
    bool met = runCase(16, 2 * 1048576, folder.path());
    met &= runCase(4, 8 * 1048576, folder.path());
    std::printf("\nall bars %s\n", met ? "met" : "NOT met");
    return 0;
}
