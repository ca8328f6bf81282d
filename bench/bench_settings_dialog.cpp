// The settings dialog over 1 and 16 panes, offscreen: open (build, load every panel, the
// Quick Settings page, shown), commit and apply to the panes, in the same run.
// Usage: bench_settings_dialog [rounds]
#include "port/settings_service.h"
#include "port/utility.h"
#include "settings/multiportsettingdlg.h"
#include "settings/settingspanel.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include "bench_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Times a settings dialog's whole life over a set of panes that is built once and reused by all
// rounds. Each round loads the panes' settings into the dialog's panels, shows it, commits, writes
// the panels back to the panes and destroys the dialog. The two times of a round cover separate
// spans, so their sum is the full cost. One untimed pass comes first, then each round measures 1
// pane and 16 panes back to back, so that slow drift of the machine touches both alike, and the
// bars are judged on medians.
struct Round
{
    double openMs = 0;
    double commitApplyMs = 0;
};

// Uses the first count panes, so panes must hold at least that many; panel i belongs to pane i
// throughout.
Round runOnce(const std::vector<std::unique_ptr<SerialPortWidget>> &panes, int count)
{
    Round r;
    QElapsedTimer t;
    t.start();
    auto dialog = std::make_unique<MultiPortSettingDlg>(nullptr, count);
    for (int i = 0; i < count; ++i) {
        panes[size_t(i)]->updateSettings();
        dialog->panels[i]->applySettings(panes[size_t(i)]->settings(),
                                         panes[size_t(i)]->formatSettings());
    }
    dialog->showQuickSettingsPage(QuickSettingsGroups());
    dialog->show();
    // Runs the events queued by show(), so their work falls into the open time and not into the
    // commit time.
    QCoreApplication::processEvents();
    r.openMs = t.nsecsElapsed() / 1e6;
    t.restart();
    if (!dialog->commitAll())
        std::printf("commitAll refused\n");
    for (int i = 0; i < count; ++i) {
        panes[size_t(i)]->applySettingsLive(dialog->panels[i]->portSettings(),
                                            SerialPortWidget::TxActor::User);
        panes[size_t(i)]->applyFormatSetting(dialog->panels[i]->formatSettings());
    }
    // Destroying the dialog belongs to the measured span, which is why it is reset explicitly
    // before the clock is read.
    dialog.reset();
    QCoreApplication::processEvents();
    r.commitApplyMs = t.nsecsElapsed() / 1e6;
    return r;
}

// Works on its own copy, so the caller's order is kept. The input must not be empty. For an even
// count it takes the upper of the two middle values: of 4 sorted values, the third.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Has to happen before QApplication is constructed, since the platform plugin is picked there.
    // A value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    // atoi gives 0 for text that is no number, and max raises it to 1, so the medians always have
    // a value.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    // Two listed ports, the same in every round, so the figures are the dialog's own.
    setSerialPortLister([] {
        return QList<SerialPortListing>{SerialPortListing(QStringLiteral("ttyS0")),
                                        SerialPortListing(QStringLiteral("ttyS1"))};
    });
    std::vector<std::unique_ptr<SerialPortWidget>> panes;
    for (int i = 0; i < 16; ++i) {
        panes.push_back(std::make_unique<SerialPortWidget>());
        panes.back()->applySettings(SettingsService::defaultPortSettings(QStringLiteral("ttyS0")));
        panes.back()->applyFormatSetting(SettingsService::defaultFormatSettings());
    }
    runOnce(panes, 1); // warm: fonts, styles, first layouts
    std::vector<double> open1, total1, open16, total16;
    for (int i = 0; i < rounds; ++i) {
        const Round a = runOnce(panes, 1);
        const Round b = runOnce(panes, 16);
        open1.push_back(a.openMs);
        // Summed per round before the median is taken, because the median of sums need not equal
        // the sum of two medians.
        total1.push_back(a.openMs + a.commitApplyMs);
        open16.push_back(b.openMs);
        total16.push_back(b.openMs + b.commitApplyMs);
    }
    const double o1 = median(open1), t1 = median(total1), o16 = median(open16),
                 t16 = median(total16);
    std::printf("platform %s, medians of %d interleaved rounds\n",
                qPrintable(QGuiApplication::platformName()), rounds);
    std::printf("1 pane:   open %.1f ms, open + commit + apply %.1f ms\n", o1, t1);
    std::printf("16 panes: open %.1f ms, open + commit + apply %.1f ms (%.1fx one)\n", o16, t16,
                t16 / t1);
    benchreport::bar("one pane opens within 200 ms", o1 <= 200);
    // Relative to this run's own one-pane figure: if one pane takes 30 ms, 16 panes may take 600
    // ms.
    benchreport::bar("16 panes cost at most ~20x one", t16 <= 20 * t1);
    setSerialPortLister({});
    return 0;
}
