#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QtTest>

#include <memory>
#include <optional>

namespace testsupport {

// Points every QSettings of this process (native and INI, user and system scope)
// at a private temporary folder and sets the program's organisation and application
// names, so a test never reads or writes the user's real settings.
void isolateSettings();

// Path of the folder isolateSettings() chose (empty before the first call).
QString isolatedSettingsPath();

// A temporary folder removed with the object.
class TempFolder
{
public:
    TempFolder();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Writes bytes to a file in the folder and returns its path (empty on failure).
    QString writeFile(const QString &name, const QByteArray &bytes) const;
    static QByteArray readFile(const QString &path);

private:
    QTemporaryDir m_dir;
};

// Points HOME and the XDG data, config and cache folders at a temporary folder of the test's
// own while it lives, and puts them back when destroyed. Default folders derived from them
// (application data, test mode's ~/.qttest) are then the test's alone, so tests run in
// parallel elsewhere on the machine cannot create or delete them under it.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;
    QString path() const { return m_folder.path(); }

private:
    TempFolder m_folder;
    QList<QPair<QByteArray, QByteArray>> m_saved; // name, old value (null: was unset)
};

// A pair of linked pseudo-terminals made by socat: bytes written to one end are
// read at the other. Stops socat when destroyed.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // Starts socat and waits (up to timeoutMs) until both links exist.
    bool start(QString *error = nullptr, int timeoutMs = 5000);
    void stop();
    bool isRunning() const;
    // Device paths of the two ends (symlinks to /dev/pts/N inside a temp folder).
    QString portA() const;
    QString portB() const;

private:
    TempFolder m_folder;
    std::unique_ptr<QProcess> m_socat;
};

// Starts a terminal program in `folder` with its standard input and output on `tty`
// (an end of a PtyPair), the way it would run on a serial line: its flushes are kept
// from deleting bytes that a serial line would have delivered (see pty_flush_shim.cpp).
// Waits until it has started.
std::unique_ptr<QProcess> startOnPty(const QString &program, const QStringList &arguments,
                                     const QString &tty, const QString &folder);

// A TCP port for a server of the test that was free a moment ago on every address (bound,
// then released). It lies below the kernel's range of ephemeral ports, so no client
// connection on the machine takes it in the meantime.
quint16 freeLoopbackTcpPort();
// The same for a UDP port.
quint16 freeLoopbackUdpPort();

// Debian's own interpreter, which has python3-serial and python3-pymodbus (the
// python3 first on PATH may not).
QString systemPython();

struct ProcessResult
{
    bool started = false;
    bool finished = false; // false: timed out and killed
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs Debian's python3 with the given arguments to completion, feeding stdin.
ProcessResult runSystemPython(const QStringList &arguments, int timeoutMs = 30000,
                              const QByteArray &stdinBytes = {});
// Starts Debian's python3 in the background; the caller owns and stops it.
std::unique_ptr<QProcess> startSystemPython(const QStringList &arguments);

// Waits until a peer started in the background prints its first line on standard output
// and returns that line without its line end. A peer that ends first, or prints no line
// within timeoutMs, gives std::nullopt and *error says how it ended with its standard error
// (a traceback naming the module it could not import), so the test fails at once in the
// peer's own words instead of after a bare time-out.
std::optional<QByteArray> waitForPeerLine(QProcess *peer, QString *error, int timeoutMs = 10000);
// How a peer ended (or that it still runs) and what it wrote to standard error, for the
// message of a test that stops because its peer went away.
QString peerFailure(QProcess *peer);

// What a rich-text string (a tool tip) reads as on screen.
QString plainTextOf(const QString &html);

// Runs any program to completion (same contract as runSystemPython).
ProcessResult runProgram(const QString &program, const QStringList &arguments,
                         int timeoutMs = 30000, const QByteArray &stdinBytes = {},
                         const QString &workingDir = {});

// Runs the event loop until pred() is true or timeoutMs passes; returns pred().
// The loop sleeps in the event dispatcher, so an event is handled as soon as it comes
// (as in the program's own loop); a 5 ms timer wakes it to check predicates that no
// event announces (a file appearing).
template <typename Pred> bool waitUntil(Pred pred, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(5);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop until pred() is true, for as long as progress() keeps changing: it
// returns false only when progress() stood still for stallMs. A transfer through real peers
// can be slow on a busy machine; a stalled one is a fault.
template <typename Pred, typename Progress>
bool waitWhileProgressing(Pred pred, Progress progress, int stallMs = 30000)
{
    auto last = progress();
    QDeadlineTimer stall(stallMs);
    QTimer wake;
    wake.start(5);
    while (!pred()) {
        const auto now = progress();
        if (now != last) {
            last = now;
            stall.setRemainingTime(stallMs);
        } else if (stall.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Reads what arrives at a device of the test until it holds at least size bytes or
// timeoutMs passes; returns what arrived.
inline QByteArray readUntil(QIODevice &device, qsizetype size, int timeoutMs = 5000)
{
    QByteArray got;
    waitUntil(
        [&] {
            got += device.readAll();
            return got.size() >= size;
        },
        timeoutMs);
    return got;
}

} // namespace testsupport

// Like QTEST_MAIN, with the program's settings isolated before any test runs.
#define PELORIN_TEST_MAIN(TestObject)                                                              \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        QApplication app(argc, argv);                                                              \
        testsupport::isolateSettings();                                                            \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
