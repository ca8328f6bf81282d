#pragma once

// The built program started on a test's X display with a settings store of its own.
#include "port/utility.h"
#include "support/desktop_session.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

// One program run with a settings store of its own.
struct ProgramRun
{
    explicit ProgramRun(const testsupport::DesktopSession *desktop) : desktop(desktop) {}

    const testsupport::DesktopSession *desktop;
    testsupport::TempFolder home;
    std::unique_ptr<QProcess> process;
    quint64 window = 0;
    // The largest file the program may write (-1: no limit). SIGXFSZ is ignored there, so
    // a write past it fails with EFBIG as on a disk that fills.
    qint64 fileSizeLimit = -1;

    ~ProgramRun()
    {
        // A test that failed half-way leaves no program behind.
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(3000);
        }
    }

    QString configFile() const { return home.filePath("cfg/KELVANE/Pelorin.conf"); }

    // A store as the flood tool seeds it: only the configuration folder and the privacy
    // question already asked, plus extra lines.
    void seed(const QByteArray &extra = {}) const
    {
        QDir().mkpath(home.filePath("cfg/KELVANE"));
        QDir().mkpath(home.filePath("folder"));
        QFile f(configFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\nCONFIG_FILE_PATH=" + home.filePath("folder").toUtf8() +
                "\nPrivacyConsentAsked=1\n" + extra);
    }

    bool start(const QStringList &arguments)
    {
        process = std::make_unique<QProcess>();
        QProcessEnvironment env = desktop->environment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("cfg"));
        env.insert(QStringLiteral("HOME"), home.path());
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        if (fileSizeLimit >= 0) {
            const rlim_t limit = rlim_t(fileSizeLimit);
            // In the child between fork and exec: only calls that are safe there.
            process->setChildProcessModifier([limit] {
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit lowered{};
                ::getrlimit(RLIMIT_FSIZE, &lowered);
                lowered.rlim_cur = limit;
                ::setrlimit(RLIMIT_FSIZE, &lowered);
            });
        }
        process->start(QStringLiteral(PELORIN_PROGRAM), arguments);
        return process->waitForStarted(10000);
    }

    bool waitForWindow()
    {
        window = desktop->windowOfPid(process->processId());
        // Mapped and framed: the window manager has put its frame around it.
        return window &&
               testsupport::waitUntil(
                   [&] {
                       return desktop->frameGeometry(window) != desktop->clientGeometry(window);
                   },
                   5000);
    }

    // Waits for the end; -1 when it did not end in time (then it is killed).
    int finish(int timeoutMs = 15000)
    {
        if (!process->waitForFinished(timeoutMs)) {
            process->kill();
            process->waitForFinished(3000);
            return -1;
        }
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }

    QString output() const { return QString::fromLocal8Bit(process->readAll()); }
};

// The main of a test that runs the program on a display of its own. The display and its
// window manager come first: the application connects to them. The test's own process lists
// no serial port of the machine.
template <typename Test>
int runOnOwnDesktop(int argc, char **argv, QSize screen, testsupport::DesktopSession **session)
{
    testsupport::DesktopSession desktop;
    QString error;
    if (!desktop.start(screen.width(), screen.height(), &error)) {
        std::fprintf(stderr, "FAIL: %s\n", qPrintable(error));
        return 1;
    }
    *session = &desktop;
    qputenv("DISPLAY", desktop.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    setSerialPortLister([] { return QList<SerialPortListing>(); });
    Test tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
