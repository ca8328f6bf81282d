#pragma once

#include "scripting/script_window.h"

#include <QMenu>
#include <QTimer>

// The Scripts window's private steps as its tests reach them: the timed commit and the
// refresh tick without waiting for their timers, an example from another resource file,
// a run with no usable port, and the output menu without opening it.
struct ScriptWindowTestAccess
{
    static QTimer &commitTimer(ScriptWindow &w) { return w.m_commitTimer; }
    static QTimer &refreshTimer(ScriptWindow &w) { return w.m_refreshTimer; }
    static void commitOnTimer(ScriptWindow &w) { w.commitOnTimer(); }
    static void refreshPorts(ScriptWindow &w) { w.refreshPorts(); }
    static void refreshState(ScriptWindow &w) { w.refreshState(); }
    static void run(ScriptWindow &w) { w.run(); }
    static int addExample(ScriptWindow &w, const QString &file, const QString &title)
    {
        return w.addExample(file, title);
    }
    static int current(const ScriptWindow &w) { return w.m_current; }
    static QMenu *outputMenu(ScriptWindow &w) { return w.createOutputMenu(); }
};
