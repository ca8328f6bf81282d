// The window on a small screen as a person sees it: a 1280 x 800 X display with a window
// manager (Xvfb + openbox). The built program's frame at a first start and after a restart;
// the main window of this process with 1 to 16 panes in every layout, the one box of a
// failing Start, and a replay window.
#include "app/mainwindow.h"
#include "app/privacy_consent.h"
#include "replay/replay_window.h"
#include "replay/session_recording.h"
#include "terminal/receive_find_bar.h"

#include "mainwindow_fixture.h"
#include "port/utility.h"
#include "program_run.h"
#include "support/desktop_session.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>

#include <cstdio>

using testsupport::DesktopSession;

namespace {

DesktopSession *g_desktop = nullptr;
const QRect kScreen(0, 0, 1280, 800);

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The frame the window manager drew around this process's window, once it is framed.
QRect framedGeometry(QWidget &w)
{
    QRect frame;
    testsupport::waitUntil(
        [&] {
            frame = g_desktop->frameGeometry(w.winId());
            return frame != g_desktop->clientGeometry(w.winId());
        },
        5000);
    return frame;
}

} // namespace

class TestDesktopGeometry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QFileInfo::exists(QStringLiteral(PELORIN_PROGRAM))); }
    void init()
    {
        mainwindowtest::beginTest();
        PrivacyConsent::markAsked();
    }
    void cleanup() { mainwindowtest::endTest(); }

    // The whole frame, title bar and status bar included, lies inside the screen at a first
    // start and after a restart; a position at the very edge or a huge size comes back
    // inside as well.
    void framesInsideTheScreen_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("first start") << QByteArray();
        QTest::newRow("remembered (0, 0)")
            << QByteArray("LAST_WINDOW_POSITION=@Point(0 0)\nLAST_WINDOW_SIZE=@Size(1000 700)\n");
        QTest::newRow("near the bottom right corner")
            << QByteArray("LAST_WINDOW_POSITION=@Point(1200 700)\nLAST_WINDOW_SIZE=@Size(1000 "
                          "800)\n");
        QTest::newRow("30000 x 30000")
            << QByteArray("LAST_WINDOW_POSITION=@Point(100 50)\nLAST_WINDOW_SIZE=@Size(30000 "
                          "30000)\n");
    }

    void framesInsideTheScreen()
    {
        QFETCH(QByteArray, stored);
        ProgramRun run(g_desktop);
        run.seed(stored);
        QRect first;
        for (int start = 0; start < 2; ++start) {
            QVERIFY(run.start({}));
            QVERIFY(run.waitForWindow());
            QRect frame;
            const bool inside = testsupport::waitUntil(
                [&] {
                    frame = g_desktop->frameGeometry(run.window);
                    return kScreen.contains(frame);
                },
                10000);
            QVERIFY2(
                inside,
                qPrintable(QStringLiteral("start %1: %2").arg(start + 1).arg(describe(frame))));
            if (start == 0)
                first = frame;
            else // the restart keeps the frame where the first start left it
                QCOMPARE(frame, first);
            g_desktop->key(run.window, QStringLiteral("ctrl+q"));
            QCOMPARE(run.finish(), 0);
        }
        QSettings settings(run.configFile(), QSettings::IniFormat);
        const QSize size = settings.value(QStringLiteral("LAST_WINDOW_SIZE")).toSize();
        QVERIFY(size.width() <= kScreen.width() && size.height() <= kScreen.height());
    }

    // With 1 to 16 panes in every layout the window's least frame fits the screen, and the
    // shown window stays inside it while panes come and go.
    void panesFitTheScreen_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("Horizontal") << "acViewHorizontal";
        QTest::newRow("Vertical") << "acViewVertical";
        QTest::newRow("Grid") << "acViewGrid";
        QTest::newRow("Tabs") << "acViewTabs";
    }

    void panesFitTheScreen()
    {
        QFETCH(QString, layout);
        MainWindow w;
        w.resize(1000, 700);
        w.move(100, 40);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect before = framedGeometry(w);
        const QMargins frame(w.geometry().left() - before.left(), w.geometry().top() - before.top(),
                             0, 0);
        QAction *chosen = mainwindowtest::action(w, layout.toLatin1().constData());
        for (int n = 1; n <= 16; ++n) {
            if (n > 1)
                mainwindowtest::addPane(w);
            chosen->trigger();
            QCoreApplication::processEvents();
            const QSize least = w.minimumSizeHint().expandedTo(w.minimumSize());
            QVERIFY2(least.width() + 2 * frame.left() <= kScreen.width() &&
                         least.height() + frame.top() + frame.left() <= kScreen.height(),
                     qPrintable(QStringLiteral("%1 panes: least %2 x %3")
                                    .arg(n)
                                    .arg(least.width())
                                    .arg(least.height())));
        }
        QTest::qWait(200);
        QVERIFY2(kScreen.contains(g_desktop->frameGeometry(w.winId())),
                 qPrintable(describe(g_desktop->frameGeometry(w.winId()))));
        if (layout == "acViewGrid" || layout == "acViewTabs")
            keepScreenshot(QStringLiteral("16-panes-%1").arg(layout.mid(6).toLower()));
        while (w.livePortWidgets().size() > 1) {
            QVERIFY(QMetaObject::invokeMethod(&w, "on_acEditRemove_triggered"));
            chosen->trigger();
        }
        QCoreApplication::processEvents();
        // Back to one pane the window can be made as small as before. The least size is
        // read again until the removals' layout requests have all been handled.
        QTRY_VERIFY((w.resize(w.minimumSizeHint()), w.width() <= 1000 && w.height() <= 700));
        QTRY_VERIFY(kScreen.contains(g_desktop->frameGeometry(w.winId())));
    }

    // A maximized window on a 1280 x 800 screen shows up to four panes in every layout, with
    // the panels people open (Quick Settings, the find bar, the decode panel), without a
    // horizontal scroll bar; side by side each receive view keeps the larger part of its
    // pane. The frame stays in the available area with the panels open and after they close.
    void panesShareTheRow_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("panes");
        // q Quick Settings shown, f every find bar open, d every decode panel shown.
        QTest::addColumn<QString>("panels");
        const struct
        {
            const char *layout;
            int panes;
            const char *panels;
        } rows[] = {
            {"acViewHorizontal", 1, "qfd"}, {"acViewHorizontal", 2, ""},
            {"acViewHorizontal", 2, "q"},   {"acViewHorizontal", 2, "qf"},
            {"acViewHorizontal", 2, "qfd"}, {"acViewHorizontal", 4, ""},
            {"acViewGrid", 4, "q"},         {"acViewGrid", 4, "qf"},
            {"acViewGrid", 4, "qfd"},       {"acViewCustom", 4, "qfd"},
            {"acViewVertical", 2, "qfd"},   {"acViewVertical", 4, "qfd"},
            {"acViewTabs", 1, "qfd"},       {"acViewTabs", 4, "qfd"},
        };
        for (const auto &row : rows)
            QTest::addRow("%s, %d, %s", row.layout + 6, row.panes,
                          *row.panels ? row.panels : "none")
                << QString::fromLatin1(row.layout) << row.panes << QString::fromLatin1(row.panels);
    }

    void panesShareTheRow()
    {
        QFETCH(QString, layout);
        QFETCH(int, panes);
        QFETCH(QString, panels);
        testsupport::FakePrompts prompts;
        MainWindow w;
        w.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int n = 1; n < panes; ++n)
            mainwindowtest::addPane(w);
        QAction *quick = mainwindowtest::action(w, "acViewQuickSettings");
        if (quick->isChecked() != panels.contains(QLatin1Char('q')))
            quick->trigger();
        prompts.answerInt(2); // Custom: two panes per row
        mainwindowtest::action(w, layout.toLatin1().constData())->trigger();
        for (SerialPortWidget *pane : w.livePortWidgets()) {
            if (panels.contains(QLatin1Char('f')))
                pane->findChild<ReceiveFindBar *>()->open();
            if (panels.contains(QLatin1Char('d')))
                pane->setFramesPanelVisible(true);
        }
        const QString name = QStringLiteral("%1, %2 panes, %3")
                                 .arg(layout.mid(6))
                                 .arg(panes)
                                 .arg(panels.isEmpty() ? QStringLiteral("none") : panels);
        QTest::qWait(300);
        QTRY_VERIFY2(kScreen.contains(g_desktop->frameGeometry(w.winId())),
                     qPrintable(describe(g_desktop->frameGeometry(w.winId()))));
        const QString area =
            layout == "acViewTabs" ? QStringLiteral("portTabsArea") : QStringLiteral("portArea");
        auto *scroll = w.findChild<QScrollArea *>(area);
        QVERIFY(scroll);
        QVERIFY2(!scroll->horizontalScrollBar()->isVisible(),
                 qPrintable(QStringLiteral("%1: %2 wide, %3 needed")
                                .arg(name)
                                .arg(scroll->viewport()->width())
                                .arg(scroll->widget()->minimumSizeHint().width())));
        for (SerialPortWidget *pane : w.livePortWidgets()) {
            if (!pane->isVisible())
                continue;
            const QWidget *view = pane->findChild<QWidget *>(QStringLiteral("textBrowser"));
            const QWidget *column = pane->findChild<QWidget *>(QStringLiteral("layoutWidget"));
            QVERIFY2(view->width() > column->width(),
                     qPrintable(QStringLiteral("%1: view %2, settings %3")
                                    .arg(name)
                                    .arg(view->width())
                                    .arg(column->width())));
        }
        keepScreenshot(QStringLiteral("share-%1-%2-%3")
                           .arg(layout.mid(6).toLower())
                           .arg(panes)
                           .arg(panels.isEmpty() ? QStringLiteral("none") : panels));

        // The panels close; the frame stays where the screen has room for it.
        for (SerialPortWidget *pane : w.livePortWidgets()) {
            pane->findChild<ReceiveFindBar *>()->closeBar();
            pane->setFramesPanelVisible(false);
        }
        if (quick->isChecked())
            quick->trigger();
        w.showNormal();
        QTest::qWait(300);
        QTRY_VERIFY2(kScreen.contains(g_desktop->frameGeometry(w.winId())),
                     qPrintable(describe(g_desktop->frameGeometry(w.winId()))));
        QVERIFY(w.width() <= kScreen.width() && w.height() <= kScreen.height());
    }

    // The box of a failing Start with 16 panes stands over the window's centre.
    void openFailedBoxCentred()
    {
        testsupport::TempFolder folder;
        MainWindow w;
        w.resize(1100, 700);
        w.move(60, 40);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int n = 2; n <= 16; ++n)
            mainwindowtest::addPane(w);
        // Every pane names a device that does not exist: each one fails to open.
        for (SerialPortWidget *pane : w.livePortWidgets()) {
            Settings s = pane->settings();
            s.mode = SerialPortMode;
            s.name = folder.filePath(QStringLiteral("no-device-%1").arg(pane->portIndex()));
            pane->applySettings(s);
        }
        const QRect window = framedGeometry(w);
        QVERIFY2(kScreen.contains(window), qPrintable(describe(window)));
        QRect box;
        QString text;
        QTimer::singleShot(300, &w, [&] {
            testsupport::waitUntil([] { return QApplication::activeModalWidget() != nullptr; },
                                   10000);
            if (auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                testsupport::waitUntil(
                    [&] {
                        box = g_desktop->frameGeometry(shown->winId());
                        return box != g_desktop->clientGeometry(shown->winId());
                    },
                    5000);
                QTest::qWait(200);
                box = g_desktop->frameGeometry(shown->winId());
                text = shown->text();
                keepScreenshot(QStringLiteral("open-failed-box"));
                shown->accept();
            }
        });
        mainwindowtest::action(w, "acMonStart")->trigger();
        QVERIFY2(text.endsWith(QStringLiteral("OPEN FAILED")), qPrintable(text));
        const QPoint offset = box.center() - window.center();
        QVERIFY2(qAbs(offset.x()) <= 40 && qAbs(offset.y()) <= 40,
                 qPrintable(describe(box) + QStringLiteral(" over ") + describe(window)));
        QVERIFY(kScreen.contains(box));
    }

    // A replay window opens inside the screen, however large it would like to be.
    void replayWindowInsideTheScreen()
    {
        testsupport::TempFolder folder;
        MainWindow w;
        w.resize(1000, 700);
        w.move(250, 80);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        framedGeometry(w);
        SessionRecording::Options o;
        o.path = folder.filePath(QStringLiteral("screen.vynlog"));
        QString error;
        QVERIFY2(w.startRecordingTo(o, &error), qPrintable(error));
        w.livePortWidgets()[0]->noteSession(QStringLiteral("x"));
        QVERIFY(testsupport::waitUntil([&] { return QFileInfo(o.path).size() > 200; }, 5000));
        ReplayWindow *replay = w.openReplayWindow(o.path, false, &error, true);
        QVERIFY2(replay, qPrintable(error));
        QVERIFY(QTest::qWaitForWindowExposed(replay));
        const QRect frame = framedGeometry(*replay);
        QTest::qWait(200);
        QVERIFY2(kScreen.contains(g_desktop->frameGeometry(replay->winId())),
                 qPrintable(describe(g_desktop->frameGeometry(replay->winId()))));
        keepScreenshot(QStringLiteral("replay-window"));
        Q_UNUSED(frame);
        replay->close();
        w.stopRecording();
    }

private:
    // Keeps a picture of the screen where a person can look at it after the run.
    static void keepScreenshot(const QString &name)
    {
        const QString path =
            QDir::temp().filePath(QStringLiteral("pelorin-desktop-geometry-%1.png").arg(name));
        if (g_desktop->screenshot(path))
            std::printf("screenshot kept: %s\n", qPrintable(path));
    }
};

int main(int argc, char **argv)
{
    return runOnOwnDesktop<TestDesktopGeometry>(argc, argv, kScreen.size(), &g_desktop);
}

#include "tst_desktop_geometry.moc"
