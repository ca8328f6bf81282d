// The program and its window on a real X display with a window manager (Xvfb + openbox),
// as a person sees them: the built pelorin started with its own settings store, driven
// with xdotool and measured with xwininfo; and the main window of this process, for what
// only code reaches (the Debug menu's presets).
#include "app/privacy_consent.h"
#include "app/mainwindow.h"

#include "port/utility.h"
#include "program_run.h"
#include "support/desktop_session.h"
#include "support/test_support.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <memory>

using testsupport::DesktopSession;

namespace {

DesktopSession *g_desktop = nullptr;

// Keeps a picture of the screen where a person can look at it after the run.
void keepScreenshot(const QString &name)
{
    const QString path = QDir::temp().filePath(QStringLiteral("pelorin-desktop-%1.png").arg(name));
    if (g_desktop->screenshot(path))
        std::printf("screenshot kept: %s\n", qPrintable(path));
}

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QFileInfo::exists(QStringLiteral(PELORIN_PROGRAM))); }
    // The windows made in this process start as after an earlier start: no privacy question.
    void init() { PrivacyConsent::markAsked(); }

    // A fresh store shows the folder question; Cancel ends the program with 0 and leaves
    // no settings file behind.
    void firstRunCancel()
    {
        ProgramRun run(g_desktop);
        QVERIFY(run.start({}));
        QVERIFY(run.waitForWindow());
        QCOMPARE(g_desktop->windowName(run.window), QStringLiteral("Pelorin"));
        keepScreenshot(QStringLiteral("first-run"));
        // Cancel is the last button at the bottom right (OK, Cancel); click it there.
        const QRect client = g_desktop->clientGeometry(run.window);
        g_desktop->click(run.window, QPoint(client.width() - 55, client.height() - 27));
        const int code = run.finish();
        if (code == -1)
            QFAIL(qPrintable(QStringLiteral("still running after Cancel; window %1x%2")
                                 .arg(client.width())
                                 .arg(client.height())));
        QCOMPARE(code, 0);
        QVERIFY(!QFileInfo::exists(run.configFile()));
        QVERIFY(!QFileInfo::exists(run.home.filePath("cfg/KELVANE")) ||
                QDir(run.home.filePath("cfg/KELVANE")).isEmpty());
    }

    // A store seeded as the flood tool seeds it asks nothing, and "pelorin PTY" shows what
    // the pty's peer writes in pane 1: the receive view's pixels change with the text.
    void portFromTheCommandLineShowsThePeersBytes()
    {
        testsupport::PtyPair pty;
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));
        ProgramRun run(g_desktop);
        run.seed("LAST_WINDOW_POSITION=@Point(100 60)\nLAST_WINDOW_SIZE=@Size(1100 790)\n");
        QVERIFY(run.start({pty.portB()}));
        QVERIFY(run.waitForWindow());
        QCOMPARE(g_desktop->windowName(run.window), QStringLiteral("Pelorin"));
        QTest::qWait(500);
        const QString before = run.home.filePath("before.png");
        const QString after = run.home.filePath("after.png");
        const QString id = QString::number(run.window);
        g_desktop->x(QStringLiteral("import"), {QStringLiteral("-window"), id, before});
        QFile peer(pty.portA());
        QVERIFY(peer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        for (int i = 1; i <= 20; ++i)
            peer.write(
                QStringLiteral("line %1 from the peer: 0123456789 ABCDEFGHIJ\r\n").arg(i).toUtf8());
        // The peer's lines show in pane 1: the window's picture changes. Pictures are taken
        // until it does, since a busy machine can draw late.
        int differing = 0;
        const auto changed = [&] {
            g_desktop->x(QStringLiteral("import"), {QStringLiteral("-window"), id, after});
            // compare prints the number of differing pixels on its standard error.
            QProcess compare;
            compare.start(QStringLiteral("compare"),
                          {QStringLiteral("-metric"), QStringLiteral("AE"), before, after,
                           QStringLiteral("null:")});
            if (!compare.waitForFinished(20000) || compare.exitCode() != 1)
                return false;
            differing = compare.readAllStandardError().trimmed().toInt();
            return differing > 2000;
        };
        QVERIFY2(testsupport::waitUntil(changed, 15000),
                 qPrintable(QStringLiteral("%1 pixels changed").arg(differing)));
        keepScreenshot(QStringLiteral("pty-peer"));
        g_desktop->key(run.window, QStringLiteral("ctrl+q"));
        QCOMPARE(run.finish(), 0);
    }

    // Two starts put the frame exactly where the first one left it, also when the
    // remembered size is below the form's least height (the window grows as it is shown).
    void twoStartsKeepTheFrame_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("tall enough") << QSize(900, 790);
        QTest::newRow("below the least height") << QSize(900, 600);
    }

    void twoStartsKeepTheFrame()
    {
        QFETCH(QSize, size);
        ProgramRun run(g_desktop);
        run.seed(
            QStringLiteral("LAST_WINDOW_POSITION=@Point(300 150)\nLAST_WINDOW_SIZE=@Size(%1 %2)\n")
                .arg(size.width())
                .arg(size.height())
                .toUtf8());
        for (int start = 0; start < 2; ++start) {
            QVERIFY(run.start({}));
            QVERIFY(run.waitForWindow());
            // The placement can land late on a busy machine; a frame that creeps never gets
            // there.
            QTRY_COMPARE_WITH_TIMEOUT(g_desktop->frameGeometry(run.window).topLeft(),
                                      QPoint(300, 150), 10000);
            g_desktop->key(run.window, QStringLiteral("ctrl+q"));
            QCOMPARE(run.finish(), 0);
            QSettings stored(run.configFile(), QSettings::IniFormat);
            QCOMPARE(stored.value(QStringLiteral("LAST_WINDOW_POSITION")).toPoint(),
                     QPoint(300, 150));
        }
    }

    // Under a file-size limit below the size of its store (SIGXFSZ ignored: a disk that
    // refuses every write), the program keeps the store it started with, whole: the device
    // id it stores at start and the store written at close each fail as a whole. The first
    // failure is told in a warning, once; the log names every one with the reason.
    void storeKeptOnAFullDisk()
    {
        ProgramRun run(g_desktop);
        QByteArray library = "HostAddress=http://127.0.0.1:9\n\n[CommandLibrary]\n"
                             "Commands\\Count=1\nCommands\\0\\Name=Group\n"
                             "Commands\\0\\Count=120\n";
        for (int i = 0; i < 120; ++i)
            library += QStringLiteral("Commands\\0\\%1\\Name=command %1\n"
                                      "Commands\\0\\%1\\Text=AT+TEST=%1\n")
                           .arg(i)
                           .toUtf8();
        library += "Sequences\\Count=0\n";
        run.seed(library);
        const QByteArray before = testsupport::TempFolder::readFile(run.configFile());
        QVERIFY(before.size() > 6000);
        run.fileSizeLimit = 4096;
        QVERIFY(run.start({}));
        QVERIFY(run.waitForWindow());
        const auto windows = [&] {
            return g_desktop
                ->x(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--pid"), QString::number(run.process->processId())})
                .trimmed()
                .split('\n')
                .size();
        };
        // The start stored a new device id; the settings API would write it when idle.
        QTest::qWait(1500);
        QCOMPARE(testsupport::TempFolder::readFile(run.configFile()), before);
        // The warning about it is up beside the window.
        QVERIFY(testsupport::waitUntil([&] { return windows() >= 2; }, 10000));
        keepScreenshot(QStringLiteral("store-full"));
        g_desktop->x(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(testsupport::waitUntil([&] { return windows() == 1; }, 10000));
        // The window found at the start may have been the warning, when it was up before the
        // main window was framed: the one left now is the main window.
        run.window = g_desktop->windowOfPid(run.process->processId());
        QVERIFY(run.window);
        // Asked again until it ends: on a busy display the first key can miss the window.
        const bool ended = testsupport::waitUntil(
            [&] {
                g_desktop->key(run.window, QStringLiteral("ctrl+q"));
                return run.process->waitForFinished(2000);
            },
            30000);
        const QString out = run.output();
        QVERIFY2(ended, qPrintable(out));
        QCOMPARE(run.process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process->exitCode(), 0);
        const QString warning = QStringLiteral("Settings cannot be saved to %1 : %2")
                                    .arg(run.configFile(), qt_error_string(EFBIG));
        QVERIFY2(out.count(warning) >= 2, qPrintable(out));
        QCOMPARE(testsupport::TempFolder::readFile(run.configFile()), before);
    }

    // View > Always On Top chosen from the keyboard: on and off, the frame stays in place
    // and the window manager keeps the window above while it is on.
    void alwaysOnTopFromTheMenu()
    {
        ProgramRun run(g_desktop);
        run.seed("LAST_WINDOW_POSITION=@Point(250 100)\nLAST_WINDOW_SIZE=@Size(900 790)\n");
        QVERIFY(run.start({}));
        QVERIFY(run.waitForWindow());
        const QPoint frame(250, 100);
        QTRY_COMPARE_WITH_TIMEOUT(g_desktop->frameGeometry(run.window).topLeft(), frame, 10000);
        const qint64 pid = run.process->processId();
        for (const bool on : {true, false}) {
            // From Horizontal down past Vertical, Grid, Custom, Tabs, Quick Settings,
            // Protocol Decode Panel and Command Panel.
            const quint64 before = run.window;
            g_desktop->key(run.window, QStringLiteral("alt+v"));
            QTest::qWait(300);
            g_desktop->x(QStringLiteral("xdotool"),
                         {"key", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down",
                          "Return"});
            // The native window is made anew with the new flags.
            QVERIFY(testsupport::waitUntil(
                [&] { return g_desktop->windowOfPid(pid, 100) != before; }, 5000));
            run.window = g_desktop->windowOfPid(pid);
            QVERIFY(testsupport::waitUntil(
                [&] {
                    return g_desktop->frameGeometry(run.window) !=
                           g_desktop->clientGeometry(run.window);
                },
                5000));
            QTRY_COMPARE(g_desktop->frameGeometry(run.window).topLeft(), frame);
            QCOMPARE(
                g_desktop->netWmState(run.window).contains(QStringLiteral("_NET_WM_STATE_ABOVE")),
                on);
        }
        g_desktop->key(run.window, QStringLiteral("ctrl+q"));
        QCOMPARE(run.finish(), 0);
        QSettings stored(run.configFile(), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("LAST_WINDOW_POSITION")).toPoint(), frame);
    }

    void screenshotOption_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::newRow("png") << "shot.png" << 0;
        QTest::newRow("xyz") << "shot.xyz" << 1;
    }

    void screenshotOption()
    {
        QFETCH(QString, name);
        QFETCH(int, code);
        ProgramRun run(g_desktop);
        run.seed();
        const QString path = run.home.filePath(name);
        QVERIFY(run.start({QStringLiteral("--screenshot"), path}));
        QCOMPARE(run.finish(), code);
        const QString out = run.output();
        QVERIFY2(
            out.contains(
                QStringLiteral("screenshot \"%1\" %2").arg(path, code == 0 ? "saved" : "FAILED")),
            qPrintable(out));
        if (code != 0) {
            QVERIFY(!QFileInfo::exists(path));
            return;
        }
        const QByteArray identified =
            g_desktop->x(QStringLiteral("identify"),
                         {QStringLiteral("-format"), QStringLiteral("%m %wx%h"), path});
        QCOMPARE(identified, QByteArray("PNG 1280x800"));
        QSettings stored(run.configFile(), QSettings::IniFormat);
        QVERIFY(!stored.contains(QStringLiteral("LAST_WINDOW_SIZE")));
    }

    // Always On Top on and off leaves the frame where it was; the window manager is told.
    void alwaysOnTopKeepsTheFrame()
    {
        MainWindow w;
        w.resize(900, w.minimumSizeHint().height() + 20);
        w.move(200, 120);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const quint64 id = g_desktop->windowOfPid(QCoreApplication::applicationPid());
        QVERIFY(testsupport::waitUntil(
            [&] { return g_desktop->frameGeometry(id) != g_desktop->clientGeometry(id); }));
        QTest::qWait(200);
        const QRect before = g_desktop->frameGeometry(id);
        QAction *top = w.findChild<QAction *>(QStringLiteral("acViewAlwaysTop"));
        top->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The native window is made anew with the new flags: find it again.
        const qint64 self = QCoreApplication::applicationPid();
        QTRY_VERIFY(g_desktop->windowOfPid(self, 100) != id);
        const quint64 onTop = g_desktop->windowOfPid(self);
        QTRY_VERIFY(g_desktop->netWmState(onTop).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
        QTRY_COMPARE(g_desktop->frameGeometry(onTop).topLeft(), before.topLeft());
        top->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(g_desktop->windowOfPid(self, 100) != onTop);
        const quint64 plain = g_desktop->windowOfPid(self);
        QTRY_VERIFY(g_desktop->frameGeometry(plain) != g_desktop->clientGeometry(plain));
        QTRY_COMPARE(g_desktop->frameGeometry(plain).topLeft(), before.topLeft());
        QVERIFY(!g_desktop->netWmState(plain).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
    }

    // The Debug menu's 1440 x 900 preset leaves the outer frame exactly 900 high at the
    // top-left corner of the screen.
    void sizePresetFrameHeight()
    {
        MainWindow w;
        w.resize(900, w.minimumSizeHint().height() + 20);
        w.move(150, 100);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const quint64 id = w.winId();
        QVERIFY(testsupport::waitUntil(
            [&] { return g_desktop->frameGeometry(id) != g_desktop->clientGeometry(id); }));
        QTRY_VERIFY(w.frameGeometry() != w.geometry()); // Qt knows the frame too
        QTimer::singleShot(300, &w, [] {
            if (auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                popup->setActiveAction(popup->actions().at(1));
                QTest::keyClick(popup, Qt::Key_Return);
            }
        });
        QMetaObject::invokeMethod(&w, "on_acDebugResizeAppStore_triggered");
        QTRY_COMPARE(g_desktop->frameGeometry(id).height(), 900);
        QTRY_COMPARE(g_desktop->frameGeometry(id).topLeft(), QPoint(0, 0));
        QCOMPARE(g_desktop->clientGeometry(id).width(), 1440);
        QTest::qWait(500); // drawn at the new size before the picture
        keepScreenshot(QStringLiteral("size-preset"));
    }
};

int main(int argc, char **argv)
{
    return runOnOwnDesktop<TestDesktop>(argc, argv, QSize(1600, 1000), &g_desktop);
}

#include "tst_desktop.moc"
