// Long names in the window (run it under xvfb-run): a project whose pane names a device of
// 1 KB, 1 MB and 50 MB is opened in a shown main window, and so is a pane given such a name
// directly (as a peer's status text would reach the bar); for each, the time of the open,
// then the slowest of 20 keys typed into the send box, each until the window has painted
// again. Bar: every key answers within 100 ms.
#include "app/mainwindow.h"
#include "port/utility.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include "bench_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

// Milliseconds of the slowest of `keys` key presses into the send box, each with the
// events it causes and a repaint of the window.
double slowestKeyMs(MainWindow &w, int keys)
{
    auto *box = w.findChild<QPlainTextEdit *>(QStringLiteral("textEdit"));
    double slowest = 0;
    for (int i = 0; i < keys; ++i) {
        QElapsedTimer t;
        t.start();
        QTest::keyClick(box, Qt::Key_A);
        // The display tick copies pane 1's status into the window's bar each 100 ms: let one
        // run inside the measured key.
        QTest::qWait(110);
        w.repaint();
        slowest = std::max(slowest, t.nsecsElapsed() / 1e6 - 110);
    }
    return slowest;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    setSerialPortLister([] { return QList<SerialPortListing>(); });
    testsupport::TempFolder folder;
    bool allMet = true;
    const struct
    {
        const char *what;
        int length;
    } sizes[] = {{"1 KB", 1 << 10}, {"1 MB", 1 << 20}, {"50 MB", 50 << 20}};
    for (const auto &size : sizes) {
        const QByteArray name = "/dev/serial/by-id/" + QByteArray(size.length, 'n');
        for (const bool project : {true, false}) {
            MainWindow w;
            w.resize(1000, 760);
            w.show();
            if (!QTest::qWaitForWindowExposed(&w))
                return 1;
            QElapsedTimer t;
            t.start();
            if (project) {
                const QString path = folder.filePath(QStringLiteral("long.vyn"));
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly))
                    return 1;
                file.write("[General]\nPortNumber=1\n0\\PortName=" + name + "\n");
                file.close();
                w.loadFile(path);
            } else {
                // The pane's own record, as no file can give it: the status text alone is
                // long, and the settings column that would list the name is closed.
                SerialPortWidget *pane = w.livePortWidgets().first();
                pane->updateSplitterSizes({0, 100});
                Settings s = pane->settings();
                s.name = QString::fromLatin1(name);
                pane->applySettings(s);
            }
            QCoreApplication::processEvents();
            w.repaint();
            const double openMs = t.nsecsElapsed() / 1e6;
            const double keyMs = slowestKeyMs(w, 20);
            std::printf("%s name, %s: open %.1f ms, slowest key %.1f ms\n", size.what,
                        project ? "from a project" : "given to the pane", openMs, keyMs);
            allMet &= benchreport::bar(QByteArray(size.what) + (project ? " project" : " pane") +
                                           " keys within 100 ms",
                                       keyMs <= 100);
        }
    }
    return allMet ? 0 : 1;
}
