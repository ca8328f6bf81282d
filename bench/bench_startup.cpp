// Start-up of the program beside a reference terminal program on a bare Xvfb display (no
// window manager, so both map their own window onto the root): the time from starting the
// process to its first top-level window being mapped, seen as a MapNotify by an xev watching
// the root, and the resident memory after 5 s idle. Each program starts with a fresh
// settings store of its own (Pelorin's with the configuration folder chosen); the two
// alternate run by run. Bars: both medians at most 2x the reference's.
// Usage: bench_startup REFERENCE [RUNS [CONFIG_PATH CONFIG_FILE]]
//   REFERENCE    the reference program (a name on PATH or a path)
//   RUNS         the number of runs (default 5)
//   CONFIG_PATH  a path below the reference's XDG_CONFIG_HOME that gets a copy of
//   CONFIG_FILE  (for example a session that names no device, so it only starts).
#include "support/desktop_session.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

qint64 rssKib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

struct Sample
{
    double mappedMs = -1;
    double rssMib = -1;
};

// Watches the root window for windows being mapped.
class MapWatcher
{
public:
    explicit MapWatcher(const testsupport::DesktopSession &desktop)
    {
        m_xev.setProcessEnvironment(desktop.environment());
        m_xev.start(QStringLiteral("stdbuf"),
                    {QStringLiteral("-oL"), QStringLiteral("xev"), QStringLiteral("-root"),
                     QStringLiteral("-event"), QStringLiteral("substructure")});
        m_xev.waitForStarted(5000);
        QTest::qWait(300);
        m_xev.readAll();
    }
    ~MapWatcher()
    {
        m_xev.kill();
        m_xev.waitForFinished(2000);
    }
    // Forgets what was seen so far.
    void reset()
    {
        m_xev.readAll();
        m_pending.clear();
    }
    // Waits for the next MapNotify of a window that is not override-redirect (a menu or a
    // tool tip); true when it came within timeoutMs.
    bool waitForMap(int timeoutMs)
    {
        return testsupport::waitUntil(
            [&] {
                m_pending += m_xev.readAll();
                int at;
                while ((at = m_pending.indexOf("MapNotify event")) >= 0) {
                    const int end = m_pending.indexOf('\n', m_pending.indexOf('\n', at) + 1);
                    if (end < 0)
                        return false; // its second line is still on the way
                    const QByteArray event = m_pending.mid(at, end - at);
                    m_pending.remove(0, end);
                    if (event.contains("override NO"))
                        return true;
                }
                return false;
            },
            timeoutMs);
    }

private:
    QProcess m_xev;
    QByteArray m_pending;
};

struct Reference
{
    QString program;
    QString configPath; // below XDG_CONFIG_HOME; empty: none
    QByteArray config;
};

Sample runOnce(const testsupport::DesktopSession &desktop, MapWatcher &watcher, bool pelorin,
               const Reference &reference)
{
    testsupport::TempFolder home;
    QDir().mkpath(home.filePath("cfg/KELVANE"));
    QDir().mkpath(home.filePath("folder"));
    if (pelorin) {
        QFile f(home.filePath("cfg/KELVANE/Pelorin.conf"));
        f.open(QIODevice::WriteOnly);
        // The privacy question was answered on an earlier start.
        f.write("[General]\nCONFIG_FILE_PATH=" + home.filePath("folder").toUtf8() +
                "\nPrivacyConsentAsked=1\n");
    } else if (!reference.configPath.isEmpty()) {
        const QString target = home.filePath(QStringLiteral("cfg/") + reference.configPath);
        QDir().mkpath(QFileInfo(target).path());
        QFile f(target);
        f.open(QIODevice::WriteOnly);
        f.write(reference.config);
    }
    QProcess process;
    QProcessEnvironment env = desktop.environment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("cfg"));
    env.insert(QStringLiteral("HOME"), home.path());
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    watcher.reset();
    QElapsedTimer clock;
    clock.start();
    process.start(pelorin ? QStringLiteral(PELORIN_PROGRAM) : reference.program, {});
    Sample s;
    if (process.waitForStarted(10000) && watcher.waitForMap(20000)) {
        s.mappedMs = double(clock.nsecsElapsed()) / 1e6;
        QTest::qWait(5000);
        s.rssMib = double(rssKib(process.processId())) / 1024.0;
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(3000);
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::printf("usage: %s REFERENCE [RUNS [CONFIG_PATH CONFIG_FILE]]\n", argv[0]);
        return 1;
    }
    Reference reference;
    reference.program = QStandardPaths::findExecutable(QString::fromLocal8Bit(argv[1]));
    if (reference.program.isEmpty() && QFileInfo(QString::fromLocal8Bit(argv[1])).isExecutable())
        reference.program = QString::fromLocal8Bit(argv[1]);
    if (reference.program.isEmpty()) {
        std::printf("no such program: %s\n", argv[1]);
        return 1;
    }
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    if (argc > 4) {
        reference.configPath = QString::fromLocal8Bit(argv[3]);
        QFile source(QString::fromLocal8Bit(argv[4]));
        if (!source.open(QIODevice::ReadOnly)) {
            std::printf("cannot read %s\n", argv[4]);
            return 1;
        }
        reference.config = source.readAll();
    }
    testsupport::DesktopSession desktop;
    QString error;
    if (!desktop.start(1280, 800, &error, false)) {
        std::printf("Xvfb: %s\n", qPrintable(error));
        return 1;
    }
    MapWatcher watcher(desktop);
    std::vector<double> mapped[2], rss[2];
    std::printf("run  program    exec->mapped ms  RSS after 5 s idle MiB\n");
    for (int run = 0; run < runs; ++run) {
        // Alternate which goes first, so neither always meets a warm or a cold cache.
        for (int k = 0; k < 2; ++k) {
            const bool pelorin = (run + k) % 2 == 0;
            const Sample s = runOnce(desktop, watcher, pelorin, reference);
            std::printf("%3d  %-9s  %15.1f  %22.1f\n", run + 1, pelorin ? "pelorin" : "reference",
                        s.mappedMs, s.rssMib);
            std::fflush(stdout);
            if (s.mappedMs < 0) {
                std::printf("no window was mapped\n");
                return 1;
            }
            mapped[pelorin ? 0 : 1].push_back(s.mappedMs);
            rss[pelorin ? 0 : 1].push_back(s.rssMib);
        }
    }
    const double m0 = median(mapped[0]), m1 = median(mapped[1]);
    const double r0 = median(rss[0]), r1 = median(rss[1]);
    std::printf("\nmedians of %d runs       pelorin reference   ratio   bar\n", runs);
    std::printf("exec -> mapped (ms)   %9.1f %9.1f %7.2fx  <= 2x %s\n", m0, m1, m0 / m1,
                m0 <= 2 * m1 ? "met" : "MISSED");
    std::printf("RSS after 5 s (MiB)   %9.1f %9.1f %7.2fx  <= 2x %s\n", r0, r1, r0 / r1,
                r0 <= 2 * r1 ? "met" : "MISSED");
    return 0;
}
