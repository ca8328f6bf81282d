#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

namespace testsupport {

// A private X display for tests that must see a window as a person would: Xvfb on a free
// display number with the openbox window manager on it (title bars, frames, stacking).
// Stops both when destroyed. The X helpers run xdotool, xwininfo, xprop and import on
// this display.
class DesktopSession
{
public:
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    // Starts Xvfb with one screen of the given size and, unless told not to, openbox, and
    // waits until the window manager runs.
    bool start(int width, int height, QString *error = nullptr, bool windowManager = true);
    // ":N".
    QString display() const { return m_display; }
    // The system environment with DISPLAY set to this display and the Qt platform xcb.
    QProcessEnvironment environment() const;

    // Runs an X helper program on this display to completion; its standard output.
    QByteArray x(const QString &program, const QStringList &arguments, int timeoutMs = 10000,
                 int *exitCode = nullptr) const;
    // The first visible top-level window of a process, waiting up to timeoutMs; 0 if none.
    quint64 windowOfPid(qint64 pid, int timeoutMs = 15000) const;
    // The window's title.
    QString windowName(quint64 window) const;
    // The frame the window manager put around the window, in root coordinates (the window
    // itself when it has no frame).
    QRect frameGeometry(quint64 window) const;
    // The client area in root coordinates.
    QRect clientGeometry(quint64 window) const;
    // The values of the window's _NET_WM_STATE.
    QStringList netWmState(quint64 window) const;
    // Activates the window and types a key combination into it ("ctrl+q", "Escape").
    void key(quint64 window, const QString &keys) const;
    // Clicks the left button at a point of the window's client area.
    void click(quint64 window, const QPoint &point) const;
    // Saves a picture of the whole screen.
    bool screenshot(const QString &path) const;

private:
    QString m_display;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
};

} // namespace testsupport
