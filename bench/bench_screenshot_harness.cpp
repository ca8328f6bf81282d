// Every picture run of the command line, each with a settings store of its own on a bare
// Xvfb display (the traffic scenes against the tests' loopback peers): wall time from start
// to exit and the run's peak memory. Bar: each run ends within 2 s of its last scheduled
// step (the window acts 1500 ms after start; the step times are the scenes' own).
// Usage: bench_screenshot_harness [RUNS]
#include "support/desktop_session.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// One row of the picture table. The strings are never null: main reads the first character of peer
// and extra to tell whether they are set, so an unused one has to be "".
struct Run
{
    const char *kind; // "scene" or "dialog"
    const char *name;
    int lastStepMs;   // after the window acts
    const char *peer; // "", "modbus" or "at"
    // Passed as a further argument after the picture's path; "@" is replaced by the path of the
    // shared recording.
    const char *extra;
};

const Run kRuns[] = {
    {"scene", "plot", 13000, "", ""},
    {"scene", "decode", 6500, "modbus", ""},
    {"scene", "frame-template", 1400, "", ""},
    {"scene", "command-panel", 6000, "at", ""},
    {"scene", "auto-reply", 1400, "", ""},
    {"scene", "copy-selection", 5900, "modbus", ""},
    {"scene", "diagnostic-pack", 1400, "", ""},
    // "@" stands for a recording shared by the two rows: written first, then replayed.
    {"scene", "recording", 8200, "", "@"},
    {"scene", "replay", 8400, "", "@"},
    {"dialog", "help-menu", 800, "", ""},
    {"dialog", "sign-in", 800, "", ""},
    {"dialog", "register", 800, "", ""},
};

// The path is fixed at build time, so the source tree has to be present where the benchmark runs.
QString peerScript()
{
    return QStringLiteral(PELORIN_SOURCE_DIR "/tests/app/screenshot_peers.py");
}

// Returns the running peer, which the caller owns and stops, or null when its expected line does
// not arrive.
std::unique_ptr<QProcess> startPeer(const QString &role, quint16 port)
{
    auto peer = testsupport::startSystemPython({peerScript(), role, QString::number(port)});
    QString error;
    if (!testsupport::waitForPeerLine(peer.get(), &error))
        return nullptr;
    // Each attempt uses a fresh socket whose destructor closes it, so no probe connection stays
    // open when the program connects.
    testsupport::waitUntil(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(200);
        },
        10000);
    return peer;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number gives 0 from atoi and is raised to 1, as are negative counts.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 1;
    testsupport::DesktopSession desktop;
    QString error;
    if (!desktop.start(1920, 1080, &error, false)) {
        std::fprintf(stderr, "no display: %s\n", qPrintable(error));
        return 1;
    }
    const bool haveTime = QFileInfo::exists(QStringLiteral("/usr/bin/time"));
    // Lives outside the loops because the replay row needs the file the recording row wrote, while
    // each run's home folder is new.
    testsupport::TempFolder shared;
    const QString recording = shared.filePath(QStringLiteral("demo.vynlog"));
    bool allMet = true;
    std::printf("%-8s %-16s %10s %10s %10s\n", "kind", "name", "wall ms", "bound ms", "peak MiB");
    for (const Run &r : kRuns) {
        for (int i = 0; i < runs; ++i) {
            testsupport::TempFolder home;
            QDir().mkpath(home.filePath("cfg/KELVANE"));
            QDir().mkpath(home.filePath("folder"));
            quint16 port = 0;
            std::unique_ptr<QProcess> peer;
            QByteArray seed = "[General]\nCONFIG_FILE_PATH=" + home.filePath("folder").toUtf8() +
                              "\nPrivacyConsentAsked=1\n";
            // The same port goes to the peer and into the seeded settings, which must be on disk
            // before the program starts.
            if (*r.peer) {
                port = testsupport::freeLoopbackTcpPort();
                peer = startPeer(QString::fromLatin1(r.peer), port);
                seed += "LastConnMode=2\nLastTargetHost=127.0.0.1\nLastTargetPort=" +
                        QByteArray::number(port) + "\nLastConnectionOpen=true\n";
            }
            home.writeFile(QStringLiteral("cfg/KELVANE/Pelorin.conf"), seed);
            QProcess program;
            QProcessEnvironment env = desktop.environment();
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("cfg"));
            env.insert(QStringLiteral("HOME"), home.path());
            program.setProcessEnvironment(env);
            QStringList arguments = {QStringLiteral("--screenshot-%1").arg(QLatin1String(r.kind)),
                                     QString::fromLatin1(r.name), home.filePath("out.png")};
            // The empty argument holds the place between the picture's path and the extra one:
            // --screenshot-scene replay out.png "" demo.vynlog.
            if (*r.extra)
                arguments << QString()
                          << (QByteArray(r.extra) == "@" ? recording
                                                         : QString::fromLatin1(r.extra));
            const QString peakFile = home.filePath("peak.txt");
            QElapsedTimer clock;
            clock.start();
            // GNU time writes the peak resident size in KiB to its own file, apart from the
            // program's output, and passes on the program's exit code, so the check below works
            // either way.
            if (haveTime)
                program.start(QStringLiteral("/usr/bin/time"),
                              QStringList{QStringLiteral("-o"), peakFile, QStringLiteral("-f"),
                                          QStringLiteral("%M"), QStringLiteral(PELORIN_PROGRAM)} +
                                  arguments);
            else
                program.start(QStringLiteral(PELORIN_PROGRAM), arguments);
            // The limit of 60 s is well above the longest bound, 16.5 s; a run that reaches it
            // counts as missed.
            const bool ended = program.waitForFinished(60000);
            const qint64 wall = clock.elapsed();
            // A file holding anything but a lone number reads as 0; -1 means that time is not
            // installed.
            const double peakMib =
                haveTime ? testsupport::TempFolder::readFile(peakFile).trimmed().toDouble() / 1024.0
                         : -1;
            // For the plot scene this is 1500 + 13000 + 2000 = 16500 ms.
            const int bound = 1500 + r.lastStepMs + 2000;
            const bool met = ended && program.exitCode() == 0 && wall <= bound;
            allMet = allMet && met;
            // The note marks a timeout or a failing exit code; a run that was merely slow shows
            // only as wall above bound.
            std::printf("%-8s %-16s %10lld %10d %10.1f%s\n", r.kind, r.name, wall, bound, peakMib,
                        ended && program.exitCode() == 0 ? "" : "  (did not save)");
            if (peer) {
                peer->kill();
                peer->waitForFinished(3000);
            }
        }
    }
    // A missed bar appears only in this line; the exit code stays 0.
    std::printf("bar every run ends within 2 s of its last step: %s\n", allMet ? "met" : "MISSED");
    return 0;
}
