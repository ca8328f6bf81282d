/*
 * Adapts a multi-client TCP server to the bridge endpoint interface. Incoming data travels from
 * the server's signal through a lambda that fetches the bytes and emits them with the client's
 * key; outgoing data goes straight to the server. Client counts, pending bytes and peer lists are
 * read from the server's own client list on each call, so no copy can go stale.
 */
#include "bridge/tcp_listener_endpoint.h"

#include <QTcpSocket>

TcpListenerEndpoint::TcpListenerEndpoint(quint16 listenPort, QObject *parent)
    : BridgeEndpoint(parent), m_listenPort(listenPort)
{
    // The signal carries the key alone, so the bytes are fetched here. An empty result is dropped,
    // and listeners to tapped never get an empty block from here.
    connect(&m_server, &MultiClientServer::newMessage, this, [this](const QString &key) {
        const QByteArray bytes = m_server.takeMessage(key);
        if (!bytes.isEmpty())
            emit tapped(bytes, key);
    });
    connect(&m_server, &MultiClientServer::clientArrived, this, &BridgeEndpoint::peerArrived);
    connect(&m_server, &MultiClientServer::clientGone, this, &BridgeEndpoint::peerLost);
    connect(&m_server, &MultiClientServer::connectionRefused, this,
            [this](const QString &peer, const QString &reason) {
                emit endpointMessage(tr("Refused %1: %2").arg(peer, reason));
            });
}

void TcpListenerEndpoint::applyTuning(FanoutMode mode, const QStringList &allowedPeers)
{
    m_server.setFanoutMode(mode);
    m_server.setAllowedPeers(allowedPeers);
}

void TcpListenerEndpoint::close()
{
    // Clients can still be listed when the server no longer listens, so either condition calls for
    // a stop.
    if (m_server.isListening() || !m_server.clients.isEmpty())
        m_server.stop();
    m_listenErrorReported = false;
}

QStringList TcpListenerEndpoint::connectedPeers() const
{
    QStringList peers;
    for (const QTcpSocket *socket : m_server.clients) {
        if (socket)
            peers << MultiClientServer::peerKeyFor(socket);
    }
    return peers;
}

QString TcpListenerEndpoint::displayName() const
{
    return tr("TCP :%1 (built-in)").arg(m_listenPort);
}

void TcpListenerEndpoint::ensureOpen()
{
    if (m_server.isListening())
        return;
    m_server.setBridgeSocketTuning(true);
    // Qt's Any is the dual-stack address: IPv4 and IPv6 clients alike.
    m_server.start(m_listenPort, m_listenAllInterfaces ? QHostAddress(QHostAddress::Any)
                                                       : QHostAddress(QHostAddress::LocalHost));
    // ensureOpen() may be called repeatedly while the port is taken; the flag lets the first
    // failure through and silences the rest until close() clears it.
    if (!m_server.isListening() && !m_listenErrorReported) {
        m_listenErrorReported = true;
        emit endpointMessage(
            tr("Cannot listen on TCP port %1: %2").arg(m_listenPort).arg(m_server.errorString()));
    }
}

qint64 TcpListenerEndpoint::writeTransport(const QByteArray &bytes, bool display,
                                           const QString &peer)
{
    Q_UNUSED(display);
    // An empty peer means every client. A write to one client counts as all or nothing: the full
    // size, or 0 when writeTo() fails.
    if (peer.isEmpty())
        return m_server.broadcast(bytes);
    return m_server.writeTo(peer, bytes) ? bytes.size() : 0;
}

qint64 TcpListenerEndpoint::pendingBytes() const
{
    qint64 pending = 0;
    for (const QTcpSocket *socket : m_server.clients) {
        if (socket)
            pending += socket->bytesToWrite();
    }
    return pending;
}

bool TcpListenerEndpoint::isOpen() const
{
    return m_server.isListening();
}

bool TcpListenerEndpoint::hasRecipients() const
{
    // A socket can be listed while it is already closing, so the state is checked too.
    for (const QTcpSocket *socket : m_server.clients) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            return true;
    }
    return false;
}

void TcpListenerEndpoint::setReadThrottled(bool on)
{
    m_server.setReadThrottled(on);
}
