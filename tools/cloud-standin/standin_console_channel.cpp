/*
 * Runs the console protocol over WebSockets, keeping one Peer record for each open socket. A
 * socket is adopted with the Authorization header of its upgrade request; its first JSON object is
 * judged as the hello, and once that is accepted the record holds the computer and session that
 * later frames are handled under. State goes out to ready sockets when the service reports a
 * change, and again on a timer while commands are pending. Text frames are logged in both
 * directions, and a record lives until its socket reports the disconnect.
 */
#include "standin_console_channel.h"

#include <QJsonDocument>

namespace standin {

ConsoleChannel::ConsoleChannel(StandinService *service, StandinLog *log, QObject *parent)
    : QObject(parent), m_service(service), m_log(log)
{
    connect(m_service, &StandinService::consoleChanged, this, &ConsoleChannel::push);
    connect(m_service, &StandinService::accessTokensEnded, this,
            [this](const QList<QByteArray> &hashes) {
                // Works on a copy of the keys, because a close that leads to onGone() removes the
                // entry from m_peers.
                const QList<QWebSocket *> sockets = m_peers.keys();
                for (QWebSocket *socket : sockets) {
                    if (hashes.contains(m_peers.value(socket).accessHash))
                        socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                                      QStringLiteral("signed out"));
                }
            });
    m_resend.setInterval(10000);
    connect(&m_resend, &QTimer::timeout, this, [this] {
        QStringList cids;
        // Each computer is collected once, since push() already reaches all its sockets: with two
        // sockets on one cid, a push per peer would send the state four times instead of twice.
        for (const Peer &peer : qAsConst(m_peers)) {
            if (peer.ready && !cids.contains(peer.cid) && m_service->hasPendingCommands(peer.cid))
                cids.append(peer.cid);
        }
        for (const QString &cid : qAsConst(cids))
            push(cid);
    });
    m_resend.start();
}

ConsoleChannel::~ConsoleChannel()
{
    // Sockets are children; they go with the channel without reporting back.
    for (QWebSocket *socket : m_peers.keys())
        socket->disconnect(this);
}

// Ownership passes from the unique_ptr to the Qt parent; onGone() later schedules the deletion.
void ConsoleChannel::adopt(std::unique_ptr<QWebSocket> owned)
{
    QWebSocket *socket = owned.release();
    socket->setParent(this);
    Peer peer;
    peer.authorization = socket->request().rawHeader("Authorization");
    m_peers.insert(socket, peer);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &message) { onText(socket, message); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onGone(socket); });
}

void ConsoleChannel::send(QWebSocket *socket, const QJsonObject &message)
{
    const QByteArray text = QJsonDocument(message).toJson(QJsonDocument::Compact);
    LogEntry entry;
    entry.kind = QStringLiteral("console-out");
    entry.path = QStringLiteral("/ws/console/v1");
    entry.body = text;
    m_log->append(entry);
    socket->sendTextMessage(QString::fromUtf8(text));
}

void ConsoleChannel::onText(QWebSocket *socket, const QString &message)
{
    auto it = m_peers.find(socket);
    if (it == m_peers.end())
        return;
    LogEntry entry;
    entry.kind = QStringLiteral("console-in");
    entry.path = QStringLiteral("/ws/console/v1");
    entry.authorization = it->authorization;
    entry.body = message.toUtf8();
    // Logged before parsing, so frames that are not JSON objects, which get no answer, still show
    // in the log.
    m_log->append(entry);
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    if (!document.isObject())
        return;
    if (!it->ready) {
        const StandinService::HelloResult hello =
            m_service->consoleHello(it->authorization, document.object());
        send(socket, hello.reply);
        if (!hello.accepted) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("hello refused"));
            return;
        }
        it = m_peers.find(socket);
        // Set after the hello reply has gone out: push() skips sockets that are not ready, so a
        // state change during consoleHello() cannot overtake that reply.
        it->ready = true;
        it->cid = hello.cid;
        it->sessionId = hello.sessionId;
        it->accessHash = hello.accessHash;
        return;
    }
    const QJsonObject reply = m_service->consoleFrame(it->cid, it->sessionId, document.object());
    // An empty object from the service means there is nothing to send back.
    if (!reply.isEmpty())
        send(socket, reply);
}

void ConsoleChannel::onGone(QWebSocket *socket)
{
    const auto it = m_peers.constFind(socket);
    if (it == m_peers.constEnd())
        return;
    // A socket without an accepted hello has no session to report as closed.
    if (it->ready)
        m_service->consoleSocketClosed(it->cid, it->sessionId);
    m_peers.erase(it);
    // This runs inside the socket's own signal, so it must not be deleted on the spot.
    socket->deleteLater();
}

void ConsoleChannel::push(const QString &cid)
{
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it) {
        // The state is built separately for each session, and sockets already closing are passed
        // over.
        if (it->ready && it->cid == cid && it.key()->state() == QAbstractSocket::ConnectedState)
            send(it.key(), m_service->consolePush(cid, it->sessionId));
    }
}

// Counts the sockets asked to close; their records go later through onGone(). A socket still
// waiting for its hello has an empty cid, so only a call with an empty cid reaches it.
int ConsoleChannel::close(const QString &cid, int code, const QString &reason)
{
    int closed = 0;
    const QList<QWebSocket *> sockets = m_peers.keys();
    for (QWebSocket *socket : sockets) {
        const Peer peer = m_peers.value(socket);
        if (cid.isEmpty() || peer.cid == cid) {
            socket->close(QWebSocketProtocol::CloseCode(code), reason);
            ++closed;
        }
    }
    return closed;
}

} // namespace standin
