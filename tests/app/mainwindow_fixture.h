#pragma once

#include "app/mainwindow.h"
#include "port/utility.h"
#include "support/test_support.h"

#include <QAction>
#include <QSettings>

// What the main window's tests share: the isolated per-user store and the window's actions.
namespace mainwindowtest {

inline QSettings store()
{
    return QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
}

// Every test starts from an empty store holding only the chosen configuration folder.
inline void resetStore()
{
    QSettings s = store();
    s.clear();
    // A folder of this test process: window tests run in parallel and write their libraries
    // there, so a shared folder let one test read another's command library.
    s.setValue(QStringLiteral("CONFIG_FILE_PATH"), testsupport::isolatedSettingsPath());
    s.sync();
}

// Each test begins with that store and no serial ports unless it lists some, and ends with
// the system's lister back.
inline void beginTest()
{
    resetStore();
    setSerialPortLister([] { return QList<SerialPortListing>(); });
}

inline void endTest()
{
    setSerialPortLister({});
}

inline QAction *action(const MainWindow &w, const char *name)
{
    return w.findChild<QAction *>(QString::fromLatin1(name));
}

} // namespace mainwindowtest
