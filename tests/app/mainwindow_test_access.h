#pragma once

#include "app/mainwindow.h"

#include <QTimer>

// The main window's private state as its tests see it: layout values a test sets up the
// way the pane commands would, the window's timers and the counts of its one-time steps.
struct MainWindowTestAccess
{
    static int &portCount(MainWindow &w) { return w.portCount; }
    static int &columnCount(MainWindow &w) { return w.columnCount; }
    static bool &tabbedLayout(MainWindow &w) { return w.tabbedLayout; }
    static SessionState &session(MainWindow &w) { return w.m_session; }
    static const QString &deviceId(const MainWindow &w) { return w.m_deviceId; }
    static int firstShowRuns(const MainWindow &w) { return w.m_firstShowRuns; }
    static int focusHookRuns(const MainWindow &w) { return w.m_focusHookRuns; }
    static QAction *recentFileSeparator(const MainWindow &w) { return w.recentFileSeparator; }

    struct Timers
    {
        QTimer *background, *notice, *autoSync, *display;
    };
    static Timers timers(const MainWindow &w)
    {
        return {w.m_backgroundTimer, w.m_noticeTimer, w.m_autoSyncTimer, w.m_displayTimer};
    }
};
