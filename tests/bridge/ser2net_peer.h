#pragma once

// Real peers of the RFC 2217 tests (the client session's, the bridge roles' and the
// pane's): the far end of a pty pair, ser2net serving a pty end through one accepter on
// a loopback port, and the two together. A test that includes this defines PELORIN_SER2NET.

#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace rfc2217test {

// The far end of a pty pair, read and written without blocking.
class PtyEnd
{
public:
    explicit PtyEnd(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {}
    ~PtyEnd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    QByteArray read()
    {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buf, sizeof buf)) > 0)
            m_got.append(buf, n);
        return m_got;
    }
    bool write(const QByteArray &bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    }
    // Writes what the pty takes now; the count written, 0 when it takes nothing.
    qint64 writeSome(const QByteArray &bytes)
    {
        const ssize_t n = ::write(m_fd, bytes.constData(), size_t(bytes.size()));
        return n > 0 ? qint64(n) : 0;
    }
    void clear()
    {
        read();
        m_got.clear();
    }

private:
    int m_fd;
    QByteArray m_got;
};

// ser2net serving one end of a pty pair through one accepter on a loopback port;
// `layers` goes in front of the TCP accepter ("telnet(rfc2217)," or empty).
class Ser2net
{
public:
    ~Ser2net() { stop(); }

    bool start(const QString &layers, const QString &device, quint16 port, QString *error)
    {
        const QString config = QStringLiteral("connection: &under_test\n"
                                              "    accepter: %1tcp,127.0.0.1,%2\n"
                                              "    connector: serialdev,%3,9600n81,local\n")
                                   .arg(layers)
                                   .arg(port)
                                   .arg(device);
        const QString file = m_folder.writeFile(QStringLiteral("ser2net.yaml"), config.toUtf8());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(PELORIN_SER2NET),
                        {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), file,
                         QStringLiteral("-P"), m_folder.filePath(QStringLiteral("ser2net.pid"))});
        if (!m_process.waitForStarted(5000)) {
            *error = m_process.errorString();
            return false;
        }
        // Listening once a probe connection is accepted.
        const bool up = testsupport::waitUntil(
            [&] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port);
                const bool ok = probe.waitForConnected(200);
                probe.abort();
                return ok || m_process.state() != QProcess::Running;
            },
            5000);
        if (!up || m_process.state() != QProcess::Running) {
            *error = QStringLiteral("ser2net did not listen: ") +
                     QString::fromLocal8Bit(m_process.readAll());
            return false;
        }
        return true;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate(); // by its pid, as started here
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

private:
    testsupport::TempFolder m_folder;
    QProcess m_process;
};

inline QString sttyOf(const QString &device)
{
    const testsupport::ProcessResult r = testsupport::runProgram(
        QStringLiteral("stty"), {QStringLiteral("-F"), device, QStringLiteral("-a")}, 5000);
    return QString::fromLocal8Bit(r.out);
}

// A pty pair with ser2net serving end A and the test holding end B.
struct Ser2netRig
{
    testsupport::PtyPair pty;
    Ser2net server;
    quint16 port = 0;
    std::unique_ptr<PtyEnd> device;

    bool start(const QString &layers, QString *error)
    {
        if (!pty.start(error))
            return false;
        port = testsupport::freeLoopbackTcpPort();
        if (!server.start(layers, pty.portA(), port, error))
            return false;
        device = std::make_unique<PtyEnd>(pty.portB());
        if (!device->isOpen()) {
            *error = QStringLiteral("cannot open ") + pty.portB();
            return false;
        }
        return true;
    }
};

} // namespace rfc2217test
