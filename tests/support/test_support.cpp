#include "support/test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTextDocument>
#include <QUdpSocket>

#include <utility>

namespace testsupport {

namespace {
// A value, not a leaked pointer: the folder is removed when the test program ends.
QTemporaryDir *settingsDir()
{
    static QTemporaryDir dir(QDir::tempPath() + "/pelorin-settings-XXXXXX");
    return &dir;
}
} // namespace

void isolateSettings()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KELVANE"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelorin"));
    const QString path = settingsDir()->path();
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, path + "/user");
        QSettings::setPath(format, QSettings::SystemScope, path + "/system");
    }
    // Settings sync and the cloud client read the service address from here.
    qunsetenv("VYN_HOST");
    // The service address points at a closed loopback port, so a window's start-up update
    // check (allowed without consent) never looks up the built-in host; tests of a service
    // store their own address, tests of the built-in one remove it.
    QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"))
        .setValue(QStringLiteral("HostAddress"), QStringLiteral("http://127.0.0.1:9"));
}

QString isolatedSettingsPath()
{
    return settingsDir()->path();
}

TempFolder::TempFolder() : m_dir(QDir::tempPath() + "/pelorin-test-XXXXXX") {}

QString TempFolder::writeFile(const QString &name, const QByteArray &bytes) const
{
    const QString path = filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

QByteArray TempFolder::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

TempHome::TempHome()
{
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        m_saved.append({QByteArray(name), qgetenv(name)});
        const QString path = QByteArray(name) == "HOME"
                                 ? m_folder.path()
                                 : m_folder.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
}

TempHome::~TempHome()
{
    for (const auto &[name, value] : std::as_const(m_saved)) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

PtyPair::PtyPair() = default;

PtyPair::~PtyPair()
{
    stop();
}

QString PtyPair::portA() const
{
    return m_folder.filePath(QStringLiteral("ttyA"));
}

QString PtyPair::portB() const
{
    return m_folder.filePath(QStringLiteral("ttyB"));
}

bool PtyPair::start(QString *error, int timeoutMs)
{
    stop();
    m_socat = std::make_unique<QProcess>();
    m_socat->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString end = QStringLiteral("pty,raw,echo=0,link=%1");
    m_socat->start(QStringLiteral(PELORIN_SOCAT), {end.arg(portA()), end.arg(portB())});
    if (!m_socat->waitForStarted(timeoutMs)) {
        if (error)
            *error = QStringLiteral("socat did not start: ") + m_socat->errorString();
        m_socat.reset();
        return false;
    }
    const bool linked = waitUntil(
        [this] {
            return m_socat->state() == QProcess::Running && QFileInfo::exists(portA()) &&
                   QFileInfo::exists(portB());
        },
        timeoutMs);
    if (!linked) {
        if (error)
            *error = QStringLiteral("socat did not create both pseudo-terminals");
        stop();
        return false;
    }
    return true;
}

void PtyPair::stop()
{
    if (!m_socat)
        return;
    if (m_socat->state() != QProcess::NotRunning) {
        m_socat->terminate();
        if (!m_socat->waitForFinished(2000)) {
            m_socat->kill();
            m_socat->waitForFinished(2000);
        }
    }
    m_socat.reset();
}

bool PtyPair::isRunning() const
{
    return m_socat && m_socat->state() == QProcess::Running;
}

std::unique_ptr<QProcess> startOnPty(const QString &program, const QStringList &arguments,
                                     const QString &tty, const QString &folder)
{
    auto process = std::make_unique<QProcess>();
    process->setWorkingDirectory(folder);
    process->setStandardInputFile(tty);
    process->setStandardOutputFile(tty, QIODevice::Append);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PELORIN_PTY_FLUSH_SHIM));
    process->setProcessEnvironment(env);
    process->start(program, arguments);
    process->waitForStarted(5000);
    return process;
}

namespace {

// The ports a test may take for a server of its own: those below the kernel's range of
// ephemeral ports (32768 and up on Linux). Every outgoing connection or unbound datagram
// socket on the machine, those of the tests running beside this one among them, takes its
// port from that range, so a port of it that was free a moment ago can be taken by a client
// before the test listens on it, and the listen fails. Empty when the range leaves no room.
std::pair<int, int> serverPortRange()
{
    int low = 32768;
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        bool ok = false;
        const int read = fields.value(0).toInt(&ok);
        if (ok)
            low = read;
    }
    return {10000, low};
}

// A port of the server range that nothing on the machine holds right now on any address,
// IPv4 or IPv6 (bound on the dual-stack wildcard, then released); 0 when none was found in
// a few tries.
template <typename Bind> quint16 freeServerPort(Bind bind)
{
    static QRandomGenerator rng(quint32(QCoreApplication::applicationPid()) ^
                                quint32(QDateTime::currentMSecsSinceEpoch()));
    const auto [low, high] = serverPortRange();
    for (int attempt = 0; high - low >= 1000 && attempt < 100; ++attempt) {
        const quint16 port = quint16(low + int(rng.bounded(quint32(high - low))));
        if (bind(QHostAddress(QHostAddress::Any), port))
            return port;
    }
    return 0;
}

} // namespace

quint16 freeLoopbackTcpPort()
{
    const quint16 port = freeServerPort([](const QHostAddress &address, quint16 candidate) {
        QTcpServer server;
        return server.listen(address, candidate);
    });
    if (port != 0)
        return port;
    // The kernel's pick, free on every address too (the dual-stack wildcard covers 127.0.0.1
    // and ::1, and falls back to IPv4 alone where the machine has no IPv6).
    QTcpServer server;
    if (!server.listen(QHostAddress::Any, 0))
        return 0;
    return server.serverPort();
}

quint16 freeLoopbackUdpPort()
{
    const quint16 port = freeServerPort([](const QHostAddress &address, quint16 candidate) {
        QUdpSocket socket;
        // Not shared, so that a socket of another test bound to the port shows.
        return socket.bind(address, candidate, QAbstractSocket::DontShareAddress);
    });
    if (port != 0)
        return port;
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress))
        return 0;
    return socket.localPort();
}

QString systemPython()
{
    return QStringLiteral("/usr/bin/python3");
}

ProcessResult runProgram(const QString &program, const QStringList &arguments, int timeoutMs,
                         const QByteArray &stdinBytes, const QString &workingDir)
{
    ProcessResult result;
    QProcess process;
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program, arguments);
    result.started = process.waitForStarted(5000);
    if (!result.started)
        return result;
    if (!stdinBytes.isEmpty())
        process.write(stdinBytes);
    process.closeWriteChannel();
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

ProcessResult runSystemPython(const QStringList &arguments, int timeoutMs,
                              const QByteArray &stdinBytes)
{
    return runProgram(systemPython(), arguments, timeoutMs, stdinBytes);
}

std::unique_ptr<QProcess> startSystemPython(const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->start(systemPython(), arguments);
    process->waitForStarted(5000);
    return process;
}

std::optional<QByteArray> waitForPeerLine(QProcess *peer, QString *error, int timeoutMs)
{
    waitUntil([&] { return peer->canReadLine() || peer->state() == QProcess::NotRunning; },
              timeoutMs);
    if (peer->canReadLine()) {
        QByteArray line = peer->readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        return line;
    }
    if (peer->state() == QProcess::NotRunning) {
        *error = peerFailure(peer);
    } else {
        *error = QStringLiteral("%1 printed no line within %2 ms; %3")
                     .arg(peer->program())
                     .arg(timeoutMs)
                     .arg(peerFailure(peer));
    }
    return std::nullopt;
}

QString plainTextOf(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

QString peerFailure(QProcess *peer)
{
    QString how;
    if (peer->state() != QProcess::NotRunning)
        how = QStringLiteral("still running");
    else if (peer->error() == QProcess::FailedToStart)
        how = QStringLiteral("could not start (%1)").arg(peer->errorString());
    else if (peer->exitStatus() == QProcess::CrashExit)
        how = QStringLiteral("crashed");
    else
        how = QStringLiteral("exited with code %1").arg(peer->exitCode());
    const QString err = QString::fromLocal8Bit(peer->readAllStandardError()).trimmed();
    return QStringLiteral("%1 %2 %3%4")
        .arg(peer->program(), peer->arguments().value(0), how,
             err.isEmpty() ? QStringLiteral(", nothing on standard error")
                           : QStringLiteral(":\n") + err);
}

} // namespace testsupport
