/*
 * Dials the relay gateway with a ticket and carries binary payload once the gateway reports the
 * other side present. Text messages are JSON and steer the state, while binary ones pass through
 * untouched. m_connected means the WebSocket handshake succeeded, m_paired that a "ready" message
 * came, and only the latter lets sendBinary() work. Refusals, drops and the pairing deadline meet
 * in finish(), which emits stopped() once; open() does not clear m_finished, so one object serves
 * one relay.
 */
#include "console/relay_socket.h"

#include "port/config.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

namespace {

// Qt 6.4's client does not know close code 1013 (try again later): it reports a protocol
// error with this reason in place of the code and reason the gateway sent.
bool isMangledTryAgainLater(int code, const QString &reason)
{
    // Both parts must match: a real protocol error (1002) with any other reason text keeps its own
    // code.
    return code == int(QWebSocketProtocol::CloseCodeProtocolError) &&
           reason == QLatin1String("Invalid close code 1002 detected.");
}

constexpr int kTryAgainLater = 1013;

} // namespace

RelaySocket::RelaySocket(QObject *parent)
    : QObject(parent), m_socket(new QWebSocket(QString(), QWebSocketProtocol::Version13, this)),
      m_deadline(new QTimer(this))
{
    // A queued connection copies its arguments by meta type, so stopped() needs Stop registered to
    // travel through one.
    qRegisterMetaType<RelaySocket::Stop>();
    m_deadline->setSingleShot(true);
    m_deadline->setInterval(kPairDeadlineMs);
    connect(m_deadline, &QTimer::timeout, this, &RelaySocket::onPairDeadline);
    connect(m_socket, &QWebSocket::connected, this, &RelaySocket::onConnected);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &RelaySocket::onBinaryMessage);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &RelaySocket::onTextMessage);
    connect(m_socket, &QWebSocket::disconnected, this, &RelaySocket::onDisconnected);
    connect(m_socket, &QWebSocket::bytesWritten, this, &RelaySocket::bytesWritten);
}

RelaySocket::~RelaySocket()
{
    // The socket goes with this object; its last disconnect must not reach a half-destroyed
    // owner.
    m_socket->disconnect(this);
}

// Keeps the host and port of the base address but replaces its path, query and fragment. A ticket
// "a+b" goes out as "ticket=a%2Bb".
QUrl RelaySocket::relayUrl(const QString &base, const QString &ticket)
{
    QUrl url(base, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    const bool encrypted = scheme == QLatin1String("https") || scheme == QLatin1String("wss");
    // Plain ws is left to a loopback host whose base address is not encrypted. An http address of
    // another host is raised to wss, so the ticket does not cross a network in clear text.
    url.setScheme(encrypted || !Config::isLoopbackHost(url.host()) ? QStringLiteral("wss")
                                                                   : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/ws/relay/v1"));
    // Encoded by hand: a '+' or '&' in the ticket must reach the gateway as itself.
    url.setQuery(QStringLiteral("ticket=") + QString::fromLatin1(QUrl::toPercentEncoding(ticket)),
                 QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}

void RelaySocket::setPairDeadlineMs(int ms)
{
    // On a running timer this restarts the wait with the new length; time already spent does not
    // count.
    m_deadline->setInterval(ms);
}

int RelaySocket::pairDeadlineMs() const
{
    return m_deadline->interval();
}

void RelaySocket::open(const QString &base, const QString &ticket)
{
    // Here stopped() is emitted before open() returns, so its receivers must be connected
    // beforehand.
    if (base.trimmed().isEmpty() || ticket.isEmpty()) {
        finish(Stop::Rejected, tr("Missing relay address or ticket."));
        return;
    }
    m_connected = false;
    // The ticket is the only credential: no headers of the account travel here.
    m_socket->open(QNetworkRequest(relayUrl(base, ticket)));
    // One deadline covers both the dial and the wait for the other side; only "ready" or an ending
    // stops it.
    m_deadline->start();
}

void RelaySocket::close()
{
    // Cleared first so nothing more is sent while the socket closes. The disconnect that follows
    // still reaches onDisconnected() and is reported as a Transport stop, unless an ending was
    // reported before.
    m_paired = false;
    m_deadline->stop();
    m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

qint64 RelaySocket::sendBinary(const QByteArray &bytes)
{
    if (!isOpen() || bytes.isEmpty())
        return 0;
    qint64 sent = 0;
    // Cuts by size alone: two and a half times the limit goes out as three messages, the last one
    // half full.
    for (qsizetype at = 0; at < bytes.size(); at += kMaxMessageBytes) {
        const QByteArray message = bytes.mid(at, kMaxMessageBytes);
        if (m_socket->sendBinaryMessage(message) < 1)
            break;
        sent += message.size();
    }
    // A count below the input size makes CloudEndpoint::writeBytes() stop there, leaving the
    // unsent payload with its flow.
    return sent;
}

qint64 RelaySocket::pendingBytes() const
{
    return m_socket->bytesToWrite();
}

bool RelaySocket::isOpen() const
{
    // Both tests are needed: a connected socket may still be waiting for the other side, and
    // m_paired stays set after a drop until onDisconnected() has run.
    return m_paired && m_socket->state() == QAbstractSocket::ConnectedState;
}

QString RelaySocket::dialFailureDetail() const
{
    // A socket that never reported an error says "Unknown error": nothing worth showing.
    const QString error = m_socket->error() == QAbstractSocket::UnknownSocketError
                              ? QString()
                              : m_socket->errorString();
    if (error.isEmpty())
        return tr("The relay gateway could not be reached.");
    return tr("The relay gateway could not be reached: %1").arg(error);
}

void RelaySocket::onConnected()
{
    // Only the gateway has answered so far. The flag later separates a failed dial from a lost
    // connection or an absent peer.
    m_connected = true;
}

void RelaySocket::onBinaryMessage(const QByteArray &message)
{
    if (!message.isEmpty())
        emit binaryReceived(message);
}

void RelaySocket::onTextMessage(const QString &message)
{
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    const QString type = object.value(QLatin1String("type")).toString();
    if (type == QLatin1String("ready")) {
        // Set before the signal, so a slot on paired() can already send.
        m_paired = true;
        m_deadline->stop();
        emit paired(object.value(QLatin1String("relay_id")).toString(),
                    object.value(QLatin1String("port_key")).toString());
        return;
    }
    if (type == QLatin1String("rate_limited")) {
        // A notice only: the relay stays paired and goes on.
        emit noticed(tr("The relay is rate limited to %1 bytes per second.")
                         .arg(object.value(QLatin1String("limit_bytes_per_sec")).toInteger()));
        return;
    }
    // Left unset here because each branch below either assigns it or returns.
    Stop reason;
    QString detail;
    if (type == QLatin1String("peer_refused")) {
        const QString why = object.value(QLatin1String("reason")).toString();
        // The same stop as a missed pairing deadline; the detail text tells the cases apart, and
        // an unknown reason is shown as received.
        reason = Stop::PeerAbsent;
        if (why == QLatin1String("permission_denied"))
            detail = tr("The remote computer does not allow Live Relay on that port.");
        else if (why == QLatin1String("relay_busy"))
            detail = tr("The remote port already has a relay session.");
        else if (why == QLatin1String("session_mismatch") || why == QLatin1String("port_not_found"))
            detail = tr("The remote computer's ports changed. Choose the port again.");
        else if (why.isEmpty())
            detail = tr("The remote computer declined the relay.");
        else
            detail = tr("The remote computer declined the relay (%1).").arg(why);
    } else if (type == QLatin1String("peer_gone")) {
        reason = Stop::PeerGone;
        detail = tr("The remote end disconnected.");
    } else if (type == QLatin1String("quota_exhausted")) {
        reason = Stop::QuotaExhausted;
        detail = tr("The monthly cloud traffic quota is exhausted.");
    } else if (type == QLatin1String("closing")) {
        reason = Stop::Closing;
        detail = tr("The server closed the relay.");
    } else {
        // Unknown types are ignored, so a new kind of gateway message does not end a running
        // relay.
        return;
    }
    // The gateway's own explanation stands: the close that follows makes onDisconnected() return
    // early.
    m_endedByGateway = true;
    finish(reason, detail);
}

void RelaySocket::onDisconnected()
{
    m_deadline->stop();
    if (m_endedByGateway)
        return;
    // Without a handshake there was no close frame, so the socket's error is used instead of a
    // close code.
    if (!m_connected) {
        finish(Stop::Transport, dialFailureDetail());
        return;
    }
    int code = int(m_socket->closeCode());
    QString reason = m_socket->closeReason();
    // Qt's 1002 with its stock text becomes 1013 with no reason, so the user reads "closed (code
    // 1013)" and the stop counts as Rejected. A 1013 that arrives intact keeps the gateway's text.
    if (isMangledTryAgainLater(code, reason)) {
        code = kTryAgainLater;
        reason.clear(); // Qt's text, not the gateway's
    }
    const QString detail =
        reason.isEmpty() ? tr("The relay connection was closed (code %1).").arg(code) : reason;
    finish(code == kTryAgainLater ? Stop::Rejected : Stop::Transport, detail);
}

void RelaySocket::onPairDeadline()
{
    if (m_paired)
        return;
    if (m_connected) {
        // Reported before the abort below, so the disconnect it causes cannot replace this message
        // with a vaguer one.
        finish(Stop::PeerAbsent,
               tr("The remote computer did not join the relay. Check that it is online and "
                  "that Live Relay is allowed on that port."));
    } else {
        finish(Stop::Transport, dialFailureDetail());
    }
    // Nothing more comes of this relay: a dial still hanging is given up.
    m_socket->abort();
}

void RelaySocket::finish(RelaySocket::Stop reason, const QString &detail)
{
    if (m_finished)
        return;
    // All state is settled before the signal: a slot that calls close() or sends finds the relay
    // closed, and a nested finish() returns at once.
    m_paired = false;
    m_finished = true;
    m_deadline->stop();
    emit stopped(reason, detail);
}
