/*
 * Relays binary data between two ends, each a WebSocket or a plain TCP connection, matched by the
 * relay id and opposite roles that their tickets yield. Both adopt() and openTap() register an end
 * in m_ends and lead to join(); once its peer is there too, onBinary() passes bytes across and has
 * the service count them. A relay is over when a connection drops (onGone) or the service signals
 * it (onRelayEnding). The joined flag gates this: without it an end has no peer, carries no data
 * and reports no loss.
 */
#include "standin_gateway.h"

#include <QJsonDocument>
#include <QTimer>
#include <QUrlQuery>

namespace standin {

namespace {

// A receiver this far behind ends its relay instead of growing the gateway's memory.
constexpr qint64 kMaxBacklogBytes = 64LL << 20;
// Upper bound for one message made from tap bytes: 20000 waiting bytes travel as 8192, 8192 and
// 3616.
constexpr int kTapMessageBytes = 8192;
constexpr int kTapWaitMs = 60000;

} // namespace

RelayGateway::RelayGateway(StandinService *service, StandinLog *log, const QHostAddress &address,
                           QObject *parent)
    : QObject(parent), m_service(service), m_log(log), m_address(address)
{
    connect(m_service, &StandinService::relayEnding, this, &RelayGateway::onRelayEnding);
}

RelayGateway::~RelayGateway()
{
    // The connections are children, deleted only in ~QObject when m_ends is already destroyed.
    // Cutting their signals here keeps onGone() from running against members that no longer exist.
    for (QObject *key : m_ends.keys())
        key->disconnect(this);
}

void RelayGateway::adopt(std::unique_ptr<QWebSocket> owned)
{
    // Ownership moves from the unique_ptr to the QObject parent; from here on onGone() schedules
    // the deletion.
    QWebSocket *socket = owned.release();
    socket->setParent(this);
    End end;
    end.socket = socket;
    m_ends.insert(socket, end);
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray &bytes) { onBinary(socket, bytes); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onGone(socket); });
    // Joined from the event loop: the HTTP server is still busy handing the socket over,
    // and an end refused at once would be closed under its feet.
    const QString ticket = QUrlQuery(socket->requestUrl())
                               .queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded);
    // With the socket as context the timer dies with it, and the lookup covers a socket that
    // disconnected before the timer fired but is not deleted yet.
    QTimer::singleShot(0, socket, [this, socket, ticket] {
        if (m_ends.contains(socket))
            join(socket, ticket);
    });
}

quint16 RelayGateway::openTap(const QString &ticket, QString *error)
{
    auto *server = new QTcpServer(this);
    // Port 0 lets the system pick a free port, which the caller gets from serverPort() below.
    if (!server->listen(m_address, 0)) {
        if (error)
            *error = server->errorString();
        delete server;
        return 0;
    }
    // One connection per tap; a tap nobody uses closes by itself.
    QTimer::singleShot(kTapWaitMs, server, [server] { server->deleteLater(); });
    // The server is the timer's context, so the timeout does nothing once a first connection has
    // already removed the server.
    connect(server, &QTcpServer::newConnection, this, [this, server, ticket] {
        QTcpSocket *tap = server->nextPendingConnection();
        server->close();
        server->deleteLater();
        if (!tap)
            return;
        // A pending connection is a child of its server. Without the new parent it would be
        // deleted together with the server, whose deleteLater() is already queued.
        tap->setParent(this);
        End end;
        end.tap = tap;
        m_ends.insert(tap, end);
        // Reads until the buffer is empty, even while no peer is there: onBinary() then discards
        // the bytes, so what a TCP client sends before pairing is lost, not queued.
        connect(tap, &QTcpSocket::readyRead, this, [this, tap] {
            while (tap->bytesAvailable() > 0)
                onBinary(tap, tap->read(kTapMessageBytes));
        });
        connect(tap, &QTcpSocket::disconnected, this, [this, tap] { onGone(tap); });
        join(tap, ticket);
    });
    return server->serverPort();
}

// Spends the ticket and puts the end into its relay. The first end finds no peer and waits; the
// second finds the first, and this one call announces "ready" to both. Needs the key to be in
// m_ends already.
void RelayGateway::join(QObject *key, const QString &ticket)
{
    const StandinService::TicketClaim claim = m_service->claimTicket(ticket);
    auto it = m_ends.find(key);
    if (!claim.ok) {
        // Accepted first, then closed: the end learns why from the close code.
        closeEnd(key, 1013, QStringLiteral("unknown or used ticket"));
        return;
    }
    it->relayId = claim.relayId;
    it->role = claim.role;
    it->portKey = claim.portKey;
    it->joined = true;
    // A refused end is joined for a moment only: closeEnd() clears the flag again, so its
    // disconnect does not reach relayFinished().
    if (claim.refused) {
        sendText(key, {{QStringLiteral("type"), QStringLiteral("peer_refused")},
                       {QStringLiteral("reason"), claim.refusedReason}});
        closeEnd(key, 1000, QString());
        return;
    }
    QObject *peer = peerOf(key);
    if (!peer)
        return; // unpaired ends wait; the client keeps its own pairing deadline
    const QJsonObject ready{{QStringLiteral("type"), QStringLiteral("ready")},
                            {QStringLiteral("relay_id"), claim.relayId},
                            {QStringLiteral("port_key"), claim.portKey}};
    // The service learns of the pairing before either end can react to "ready".
    m_service->relayPaired(claim.relayId);
    sendText(peer, ready);
    sendText(key, ready);
}

// Scans for a joined end with the same relay id and the other role. An unknown key yields a
// default End, which is not joined, so the answer is null just as for an end that is waiting or
// closed.
QObject *RelayGateway::peerOf(QObject *key) const
{
    const End end = m_ends.value(key);
    if (!end.joined)
        return nullptr;
    for (auto it = m_ends.begin(); it != m_ends.end(); ++it) {
        if (it.key() != key && it->joined && it->relayId == end.relayId && it->role != end.role)
            return it.key();
    }
    return nullptr;
}

qint64 RelayGateway::backlog(QObject *key) const
{
    const End end = m_ends.value(key);
    if (end.socket)
        return end.socket->bytesToWrite();
    return end.tap ? end.tap->bytesToWrite() : 0;
}

void RelayGateway::onBinary(QObject *key, const QByteArray &bytes)
{
    // A copy, because the service calls below can end the relay and change m_ends while the fields
    // are still needed.
    const End end = m_ends.value(key);
    QObject *peer = peerOf(key);
    if (!end.joined || !peer || bytes.isEmpty())
        return; // nothing travels before both ends are in
    // Counted before sending, yet the message that crosses the quota is still handed on; only then
    // does the relay end.
    const bool withinQuota = m_service->countRelayTraffic(end.relayId, end.role, bytes.size());
    if (m_delayMs > 0) {
        // The peer may be deleted during the delay; the QPointer turns null then, and the lookup
        // also rejects one that is gone but not deleted yet.
        QPointer<QObject> target(peer);
        QTimer::singleShot(m_delayMs, Qt::PreciseTimer, this, [this, target, bytes] {
            if (target && m_ends.contains(target))
                sendBinary(target, bytes);
        });
    } else {
        sendBinary(peer, bytes);
    }
    if (!withinQuota)
        m_service->endRelay(end.relayId, QStringLiteral("quota_exhausted"));
    else if (backlog(peer) > kMaxBacklogBytes)
        m_service->endRelay(end.relayId, QStringLiteral("closing"));
}

void RelayGateway::onGone(QObject *key)
{
    const auto it = m_ends.constFind(key);
    if (it == m_ends.constEnd())
        return;
    const End end = *it;
    // Must come before the erase, since peerOf() reads the relay and role of this end from m_ends.
    QObject *peer = peerOf(key);
    m_ends.erase(it);
    // Deferred, because this runs inside a signal of the very object being deleted.
    key->deleteLater();
    if (!end.joined)
        return;
    // One end left: the other hears it and is closed; the relay is over.
    m_service->relayFinished(end.relayId);
    if (peer) {
        sendText(peer, {{QStringLiteral("type"), QStringLiteral("peer_gone")}});
        // Clears the peer's joined flag, so its own disconnect returns early above and
        // relayFinished() is not called a second time.
        closeEnd(peer, 1000, QString());
    }
}

void RelayGateway::onRelayEnding(const QString &relayId, const QString &messageType,
                                 const QJsonObject &extra)
{
    QJsonObject message = extra;
    message.insert(QStringLiteral("type"), messageType);
    // A copy of the keys: closing a connection may emit disconnected at once, and onGone() then
    // erases from m_ends. A key erased meanwhile reads as a default End and is skipped as not
    // joined.
    const QList<QObject *> keys = m_ends.keys();
    for (QObject *key : keys) {
        const End end = m_ends.value(key);
        if (!end.joined || end.relayId != relayId)
            continue;
        // A refusal concerns the guest; the host's own command already failed.
        if (messageType == QLatin1String("peer_refused") && end.role == RelayRole::Host) {
            closeEnd(key, 1000, QString());
            continue;
        }
        sendText(key, message);
        closeEnd(key, 1000, QString());
    }
}

void RelayGateway::sendText(QObject *key, const QJsonObject &message)
{
    const End end = m_ends.value(key);
    const QByteArray text = QJsonDocument(message).toJson(QJsonDocument::Compact);
    LogEntry entry;
    entry.kind = QStringLiteral("relay-out");
    entry.path = QStringLiteral("/ws/relay/v1");
    entry.body = text;
    m_log->append(entry);
    // A tap carries bytes only: control messages do not reach it.
    if (end.socket)
        end.socket->sendTextMessage(QString::fromUtf8(text));
}

void RelayGateway::sendBinary(QObject *key, const QByteArray &bytes)
{
    const End end = m_ends.value(key);
    if (end.socket)
        end.socket->sendBinaryMessage(bytes);
    else if (end.tap)
        end.tap->write(bytes);
}

void RelayGateway::closeEnd(QObject *key, int code, const QString &reason)
{
    // A closed end belongs to no relay any more: its disconnect tells nobody.
    auto it = m_ends.find(key);
    if (it == m_ends.end())
        return;
    // Cleared before the close, which may run onGone() immediately. The copy on the next line is
    // needed for the same reason: the iterator may not survive that call.
    it->joined = false;
    const End end = *it;
    if (end.socket)
        end.socket->close(QWebSocketProtocol::CloseCode(code), reason);
    else if (end.tap)
        end.tap->disconnectFromHost();
}

int RelayGateway::sendRateLimited(const QString &relayId, qint64 limitBytesPerSecond)
{
    int sent = 0;
    const QList<QObject *> keys = m_ends.keys();
    for (QObject *key : keys) {
        const End end = m_ends.value(key);
        // An empty relay id selects every joined end.
        if (!end.joined || (!relayId.isEmpty() && end.relayId != relayId))
            continue;
        sendText(key, {{QStringLiteral("type"), QStringLiteral("rate_limited")},
                       {QStringLiteral("limit_bytes_per_sec"), limitBytesPerSecond}});
        ++sent;
    }
    return sent;
}

int RelayGateway::close(const QString &relayId, int code, const QString &reason)
{
    int closed = 0;
    const QList<QObject *> keys = m_ends.keys();
    for (QObject *key : keys) {
        const End end = m_ends.value(key);
        // Ends that have not joined have an empty relay id, so only an empty argument reaches
        // them.
        if (relayId.isEmpty() || end.relayId == relayId) {
            closeEnd(key, code, reason);
            ++closed;
        }
    }
    return closed;
}

} // namespace standin
