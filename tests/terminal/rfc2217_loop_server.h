#pragma once

// Starts rfc2217_loop_server.py (pyserial's RFC 2217 port manager over its loop:// port)
// under Debian's python3. A test that includes this defines PELORIN_TERMINAL_TEST_DIR.

#include "support/test_support.h"

#include <QProcess>

#include <memory>

namespace rfc2217test {

struct LoopServer
{
    std::unique_ptr<QProcess> process;
    quint16 port = 0; // 0: it did not come up, and `error` says why
    QString error;
};

// Listens on `host` (a loopback address).
inline LoopServer startLoopServer(const QString &host = QStringLiteral("127.0.0.1"))
{
    LoopServer s;
    s.process = testsupport::startSystemPython(
        {QStringLiteral(PELORIN_TERMINAL_TEST_DIR "/rfc2217_loop_server.py"), host});
    const std::optional<QByteArray> line = testsupport::waitForPeerLine(s.process.get(), &s.error);
    if (line)
        s.port = quint16(line->trimmed().toUInt());
    if (line && s.port == 0)
        s.error = QStringLiteral("no port in \"%1\"").arg(QString::fromLatin1(*line));
    return s;
}

} // namespace rfc2217test
