/*
 * Forwards to members of the main window so that tests can read and change them without the user
 * interface. It keeps no state: each call goes straight to the window passed in, so references and
 * pointers obtained here must not outlive that window. Accessors that return a non-const reference
 * let a test assign to the member itself, and such an assignment runs none of the window's code.
 */
#pragma once

#include "app/mainwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

// The main window's private state as its tests see it: layout values a test sets up the
// way the pane commands would, the window's timers and the counts of its one-time steps.
struct MainWindowTestAccess
{
    static int &portCount(MainWindow &w) { return w.portCount; }
    static MainWindow::CloudConsoleHooks &consoleHooks(MainWindow &w) { return w.m_consoleHooks; }
    static int &columnCount(MainWindow &w) { return w.columnCount; }
    static bool &tabbedLayout(MainWindow &w) { return w.tabbedLayout; }
    static SessionState &session(MainWindow &w) { return w.m_session; }
    static QuickSettingsGroups &quickSettings(MainWindow &w) { return w.quickSettingsGroups; }
    static QList<BridgeConfig> &waitingBridges(MainWindow &w) { return w.m_waitingBridges; }
    // A reference to the pointer, so a test can swap the pointer itself; assigning does not delete
    // the object it pointed to.
    static BridgeManager *&bridgeManager(MainWindow &w) { return w.m_bridgeManager; }
    static QString &lastLogFile(MainWindow &w) { return w.lastLogFile; }
    static QString &lastDirectory(MainWindow &w) { return w.lastDirectory; }
    // Refers to the live member; take a copy to compare the value before and after a step.
    static const QString &deviceId(const MainWindow &w) { return w.m_deviceId; }
    static int firstShowRuns(const MainWindow &w) { return w.m_firstShowRuns; }
    static int focusHookRuns(const MainWindow &w) { return w.m_focusHookRuns; }
    static QAction *recentFileSeparator(const MainWindow &w) { return w.recentFileSeparator; }

    static int &monitorState(MainWindow &w) { return w.monitorState; }
    static QString &currentFile(MainWindow &w) { return w.curFile; }
    static const QList<QShortcut *> &commandShortcuts(const MainWindow &w)
    {
        return w.m_commandShortcuts;
    }
    static void updateGrid(MainWindow &w) { w.updateGrid(); }
    // Runs the display update at once instead of waiting for a timer. The fixtures call it between
    // applying a pane's settings and triggering Start.
    static void tick(MainWindow &w) { w.onUpdateDisplay(); }
    // Calls the filter directly, past Qt's event delivery; true means the filter would stop the
    // event.
    static bool filter(MainWindow &w, QObject *watched, QEvent *event)
    {
        return w.eventFilter(watched, event);
    }
    static QSplitter *portSplitter(const MainWindow &w) { return w.portSplitter; }
    static const QList<QSplitter *> &rowSplitters(const MainWindow &w) { return w.rowSplitters; }
    static QTabWidget *portTabs(const MainWindow &w) { return w.portTabs; }
    static const QList<int> &rowSizes(const MainWindow &w) { return w.rowSizes; }
    static const QList<int> &stackSizes(const MainWindow &w) { return w.stackSizes; }
    static QComboBox *portCombo(const MainWindow &w) { return w.quickPortCombo; }
    static QAction *portComboAction(const MainWindow &w) { return w.quickPortComboAction; }
    static QLabel *&noticeLabel(MainWindow &w) { return w.noticeLabel; }
    // The stored text, whether or not its label is visible; noticeShown() in the fixture checks
    // that as well.
    static const QString &noticeText(const MainWindow &w) { return w.noticeText; }
    static MainWindow::NoticeKind noticeKind(const MainWindow &w) { return w.noticeKind; }
    struct Labels
    {
        QLabel *notice, *paneStatus, *paneTraffic, *logFile, *account, *liveSync;
    };
    static Labels labels(const MainWindow &w)
    {
        // Filled by position, and all members have one type, so a swapped order would still
        // compile: keep it the same as in Labels.
        return {w.noticeLabel,  w.paneStatusLabel, w.paneTrafficLabel,
                w.logFileLabel, w.accountLabel,    w.liveSyncLabel};
    }

    struct Timers
    {
        QTimer *background, *notice, *autoSync, *display;
    };
    static Timers timers(const MainWindow &w)
    {
        // Matched to Timers by position too.
        return {w.m_backgroundTimer, w.m_noticeTimer, w.m_autoSyncTimer, w.m_displayTimer};
    }
};
