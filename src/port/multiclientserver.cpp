#include "port/multiclientserver.h"

#include "port/held_bytes.h"
#include "port/utility.h"

#include <QCoreApplication>
#include <QTcpSocket>

void applyTcpSocketOptions(QTcpSocket *socket, bool bridgeTuning, bool readThrottled)
{
    if (!socket)
        return;
    if (bridgeTuning) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    }
    if (readThrottled)
        socket->setReadBufferSize(kThrottledReadBufferSize);
    else
        socket->setReadBufferSize(bridgeTuning ? kBridgeReadChunkSize : kReadSliceBytes);
}

void pushToKernelWhenBridged(QTcpSocket *socket, bool bridgeTuning)
{
    if (socket && bridgeTuning && socket->bytesToWrite() > 0)
        socket->flush();
}

namespace {

// The IPv4 address inside an IPv4-mapped IPv6 address (::ffff:a.b.c.d); null otherwise.
QHostAddress ipv4MappedForm(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return {};
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 0; i < 10; ++i) {
        if (bytes[i] != 0)
            return {};
    }
    if (bytes[10] != 0xff || bytes[11] != 0xff)
        return {};
    return QHostAddress((quint32(bytes[12]) << 24) | (quint32(bytes[13]) << 16) |
                        (quint32(bytes[14]) << 8) | quint32(bytes[15]));
}

} // namespace

MultiClientServer::MultiClientServer(QObject *parent) : QTcpServer(parent)
{
    connect(this, &QTcpServer::newConnection, this, &MultiClientServer::handleNewConnection);
}

MultiClientServer::~MultiClientServer()
{
    stop();
}

bool MultiClientServer::start(quint16 port, const QHostAddress &address)
{
    return listen(address, port);
}

void MultiClientServer::stop()
{
    close();
    for (QTcpSocket *socket : std::as_const(clients)) {
        // What still waits goes with the client: it is never counted as sent.
        settleClient(socket);
        // Detach first so the dropped client cannot call back into the server.
        socket->disconnect(this);
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
        socket->deleteLater();
    }
    clients.clear();
    buffers.clear();
    clientKeys.clear();
    ledgers.clear();
    emit connectionStateChange();
}

void MultiClientServer::setFanoutMode(FanoutMode mode)
{
    fanoutMode = mode;
}

void MultiClientServer::setAllowedPeers(const QStringList &peers)
{
    allowedPeers = peers;
}

void MultiClientServer::setReadThrottled(bool on)
{
    if (readThrottled == on)
        return;
    readThrottled = on;
    for (QTcpSocket *socket : std::as_const(clients))
        tuneClient(socket);
    if (on)
        return;
    // Copy: a newMessage handler may write to or drop clients.
    const QList<QTcpSocket *> waiting = clients;
    for (QTcpSocket *socket : waiting) {
        if (clients.contains(socket) && socket->bytesAvailable() > 0)
            drainClient(socket);
    }
}

void MultiClientServer::setBridgeSocketTuning(bool on)
{
    bridgeSocketTuning = on;
    for (QTcpSocket *socket : std::as_const(clients))
        tuneClient(socket);
}

qint64 MultiClientServer::broadcast(const QByteArray &bytes, QString *refusal)
{
    if (bytes.isEmpty())
        return 0;
    const QList<QTcpSocket *> targets = clients;
    // All or none: bytes that skipped one client would leave a hole in its stream.
    for (QTcpSocket *socket : targets) {
        if (socket->state() == QAbstractSocket::ConnectedState &&
            !hasRoom(socket, bytes.size(), refusal))
            return 0;
    }
    qint64 largest = 0;
    for (QTcpSocket *socket : targets) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            continue;
        const qint64 written = socket->write(bytes);
        largest = qMax(largest, written);
        if (written > 0)
            noteWritten(socket, bytes);
    }
    return largest;
}

bool MultiClientServer::writeTo(const QString &key, const QByteArray &bytes, QString *refusal)
{
    if (bytes.isEmpty())
        return false;
    for (QTcpSocket *socket : std::as_const(clients)) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            continue;
        if (clientKeys.value(socket) != key)
            continue;
        return writeToClient(socket, bytes, refusal);
    }
    return false;
}

bool MultiClientServer::writeToClient(QTcpSocket *socket, const QByteArray &bytes, QString *refusal)
{
    if (!socket || !hasRoom(socket, bytes.size(), refusal))
        return false;
    if (socket->write(bytes) < 0)
        return false;
    noteWritten(socket, bytes);
    return true;
}

bool MultiClientServer::hasRoom(QTcpSocket *socket, qint64 size, QString *refusal) const
{
    const QString reason = sendQueueRefusal(socket->bytesToWrite(), size);
    if (reason.isEmpty())
        return true;
    if (refusal) {
        *refusal = QCoreApplication::translate("MultiClientServer", "Client %1: %2")
                       .arg(clientKeys.value(socket, peerKeyFor(socket)), reason);
    }
    return false;
}

// The bookkeeping after bytes went into a client's socket.
void MultiClientServer::noteWritten(QTcpSocket *socket, const QByteArray &bytes)
{
    ledgers[socket].add(bytes.size(), bytes.size());
    pushToKernelWhenBridged(socket, bridgeSocketTuning);
    // A push from inside a handler of the socket's bytesWritten announces nothing, so what
    // it wrote is counted here.
    settleClient(socket);
}

void MultiClientServer::settleClient(QTcpSocket *socket)
{
    const auto it = ledgers.find(socket);
    if (it == ledgers.end())
        return;
    const qint64 left = it->settle(socket->bytesToWrite());
    if (left > 0)
        emit txWritten(left);
}

QByteArray MultiClientServer::takeMessage(const QString &key)
{
    const auto it = buffers.find(key);
    if (it == buffers.end())
        return {};
    // A client's one read is its buffer as the socket gave it, with a read's room.
    return HeldBytes::kept(std::exchange(it.value(), QByteArray()));
}

bool MultiClientServer::addressAllowed(const QHostAddress &address, const QStringList &allowedPeers)
{
    if (allowedPeers.isEmpty())
        return true;
    // A dual-stack listener reports IPv4 clients as ::ffff:a.b.c.d, and a subnet never
    // matches an address of the other protocol, so subnets also see the IPv4 form.
    const QHostAddress mapped = ipv4MappedForm(address);
    for (const QString &raw : allowedPeers) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        if (entry.contains(QLatin1Char('/'))) {
            const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(entry);
            if (subnet.first.isNull() || subnet.second < 0)
                continue;
            if (address.isInSubnet(subnet) || (!mapped.isNull() && mapped.isInSubnet(subnet)))
                return true;
            continue;
        }
        QHostAddress single;
        if (!single.setAddress(entry))
            continue;
        if (single.isEqual(address, QHostAddress::TolerantConversion))
            return true;
    }
    return false;
}

QString MultiClientServer::peerKeyFor(const QTcpSocket *socket)
{
    if (!socket)
        return {};
    return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

void MultiClientServer::tuneClient(QTcpSocket *socket) const
{
    applyTcpSocketOptions(socket, bridgeSocketTuning, readThrottled);
}

void MultiClientServer::drainClient(QTcpSocket *socket)
{
    const QByteArray bytes = socket->readAll();
    if (bytes.isEmpty())
        return;
    const QString key = clientKeys.value(socket);
    buffers[key].append(bytes);
    emit newMessage(key);
}

void MultiClientServer::handleNewConnection()
{
    bool acceptedAny = false;
    while (hasPendingConnections()) {
        QTcpSocket *socket = nextPendingConnection();
        if (!socket)
            continue;
        // The allowlist is checked first, so a stranger gets the allowlist reason even
        // when the port is also taken.
        if (!addressAllowed(socket->peerAddress(), allowedPeers)) {
            refuse(socket, QCoreApplication::translate("MultiClientServer",
                                                       "not on the address allowlist"));
            continue;
        }
        if (fanoutMode == FanoutMode::OneClientAtATime && !clients.isEmpty()) {
            refuse(socket,
                   QCoreApplication::translate("MultiClientServer",
                                               "the port already has a client (exclusive mode)"));
            continue;
        }
        accept(socket);
        acceptedAny = true;
    }
    if (acceptedAny)
        emit connectionStateChange();
}

void MultiClientServer::refuse(QTcpSocket *socket, const QString &reason)
{
    const QString key = peerKeyFor(socket);
    socket->disconnectFromHost();
    socket->deleteLater();
    emit connectionRefused(key, reason);
}

void MultiClientServer::accept(QTcpSocket *socket)
{
    connect(socket, &QAbstractSocket::disconnected, this,
            [this, socket] { clientDisconnected(socket); });
    connect(socket, &QIODevice::readyRead, this, [this, socket] { readReady(socket); });
    // Counted before the written bytes are announced, as the controller does.
    connect(socket, &QIODevice::bytesWritten, this, [this, socket] { settleClient(socket); });
    connect(socket, &QIODevice::bytesWritten, this, &MultiClientServer::bytesWritten);
    clients.append(socket);
    const QString key = peerKeyFor(socket);
    clientKeys.insert(socket, key);
    tuneClient(socket);
    emit clientArrived(key);
    qCDebug(lcTerminal) << "hasPendingConnections" << socket->peerAddress() << socket->peerPort();
}

void MultiClientServer::readReady(QTcpSocket *socket)
{
    if (readThrottled || !clientKeys.contains(socket))
        return;
    drainClient(socket);
}

void MultiClientServer::clientDisconnected(QTcpSocket *socket)
{
    if (!clientKeys.contains(socket) && !clients.contains(socket))
        return;
    // A client that sent and left while reading was paused still has its last bytes in
    // its socket; they reach the owner before the client and its buffer go away.
    if (clientKeys.contains(socket) && socket->bytesAvailable() > 0) {
        drainClient(socket);
        if (!clientKeys.contains(socket) && !clients.contains(socket))
            return; // the owner stopped the server from its newMessage handler
    }
    const QString key = clientKeys.take(socket);
    clients.removeAll(socket);
    buffers.remove(key);
    settleClient(socket);
    ledgers.remove(socket);
    socket->disconnect(this);
    socket->deleteLater();
    if (!key.isEmpty())
        emit clientGone(key);
    emit connectionStateChange();
}
