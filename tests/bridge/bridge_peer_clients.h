#pragma once

// Clients the bridge tests put on loopback TCP ports: a socat client fed by the test and
// writing what it hears to a file, a Qt socket from a chosen loopback address, and the
// random bytes they carry.

#include "support/test_support.h"

#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <memory>

namespace bridgetest {

inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(rng.bounded(256));
    return bytes;
}

// A socat client of a listener: what the test writes to its standard input goes to the
// listener, and what the listener sends lands in `outPath`. It never closes its sending
// side on its own, so the reply direction stays open.
inline std::unique_ptr<QProcess> startClient(quint16 port, const QString &outPath)
{
    auto p = std::make_unique<QProcess>();
    p->setStandardOutputFile(outPath);
    p->start(QStringLiteral("socat"),
             {QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("STDIO"),
              QStringLiteral("TCP:127.0.0.1:%1,shut-none").arg(port)});
    if (!p->waitForStarted(5000))
        return nullptr;
    return p;
}

// Stops a peer the test started (by its own handle).
inline void stop(QProcess *p)
{
    if (!p)
        return;
    p->kill();
    p->waitForFinished(3000);
}

// A client of a server on 127.0.0.1, optionally from another loopback address.
inline std::unique_ptr<QTcpSocket> connectClient(quint16 port, const QString &from = QString())
{
    auto socket = std::make_unique<QTcpSocket>();
    if (!from.isEmpty() && !socket->bind(QHostAddress(from), 0))
        return nullptr;
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(3000))
        return nullptr;
    return socket;
}

// How a server keys a client: by the address and port it sees, the client's own local ones.
inline QString keyOf(const QTcpSocket &client)
{
    return QStringLiteral("%1:%2").arg(client.localAddress().toString()).arg(client.localPort());
}

} // namespace bridgetest
