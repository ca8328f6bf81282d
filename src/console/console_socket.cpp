/*
 * Runs the channel as a cycle driven by socket and timer signals. connectToServer stores the
 * address, token and hello, and open() uses them for each attempt; the hello goes out on
 * connecting, and an accepting answer sets m_ready. A lost connection leads through
 * scheduleReconnect and the timer back to open(). m_wanted decides whether that cycle continues,
 * so it must be cleared before the socket is closed for good.
 */
#include "console/console_socket.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrl>

namespace {
constexpr int kNormalClose = 1000;
}

ConsoleSocket::ConsoleSocket(QObject *parent)
    : QObject(parent), m_socket(QString(), QWebSocketProtocol::Version13, this),
      m_reconnectTimer(this), m_random([] { return QRandomGenerator::global()->generate(); })
{
    m_reconnectTimer.setSingleShot(true);
    connect(&m_socket, &QWebSocket::connected, this, &ConsoleSocket::onConnected);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &ConsoleSocket::onTextMessage);
    connect(&m_socket, &QWebSocket::disconnected, this, &ConsoleSocket::onDisconnected);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &ConsoleSocket::onReconnectTimeout);
}

ConsoleSocket::~ConsoleSocket()
{
    // The socket reports its end while it is destroyed, after the timer it would start.
    m_wanted = false;
    disconnect(&m_socket, nullptr, this, nullptr);
}

// On a socket that is not idle this only stores the new values, which take effect with the next
// open.
void ConsoleSocket::connectToServer(const QString &baseAddress, const QString &token,
                                    const QJsonObject &hello)
{
    m_baseAddress = baseAddress;
    m_token = token;
    m_hello = hello;
    m_wanted = true;
    m_attempts = 0;
    m_reconnectTimer.stop();
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        open();
}

// m_wanted is cleared before the close, otherwise onDisconnected would schedule a reconnect.
void ConsoleSocket::disconnectFromServer()
{
    m_wanted = false;
    m_reconnectTimer.stop();
    m_socket.close(QWebSocketProtocol::CloseCode(kNormalClose), QString());
}

void ConsoleSocket::send(const QJsonObject &object)
{
    if (!m_ready)
        return;
    m_socket.sendTextMessage(
        QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

bool ConsoleSocket::isConnected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

QUrl ConsoleSocket::socketUrl(const QString &baseAddress)
{
    QUrl url(baseAddress);
    const QString scheme = url.scheme().toLower();
    url.setScheme(scheme == QLatin1String("https") || scheme == QLatin1String("wss")
                      ? QStringLiteral("wss")
                      : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/ws/console/v1"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

int ConsoleSocket::reconnectDelayMs(int attempt, quint32 random)
{
    // Scales the draw without a modulo: attempt 3 has the bound 8000, and a draw of 2^31 gives
    // 4000. The product needs 64 bits. The test for 6 also keeps the shift small however many
    // attempts fail.
    const quint64 bound = attempt < 6 ? 1000ull << attempt : 60000ull;
    return int((quint64(random) * (bound + 1)) >> 32);
}

void ConsoleSocket::setRandomSource(std::function<quint32()> source)
{
    m_random = std::move(source);
}

void ConsoleSocket::open()
{
    if (!m_wanted || m_baseAddress.isEmpty() || m_token.isEmpty())
        return;
    QNetworkRequest request(socketUrl(m_baseAddress));
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    m_socket.open(request);
}

void ConsoleSocket::scheduleReconnect()
{
    const int attempt = m_attempts++;
    m_lastDelayMs = reconnectDelayMs(attempt, m_random());
    m_reconnectTimer.start(m_lastDelayMs);
}

void ConsoleSocket::onConnected()
{
    // Written to the socket directly, because send() drops everything until the hello is accepted.
    m_socket.sendTextMessage(
        QString::fromUtf8(QJsonDocument(m_hello).toJson(QJsonDocument::Compact)));
}

void ConsoleSocket::onTextMessage(const QString &message)
{
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    if (object.value(QLatin1String("type")).toString() == QLatin1String("hello")) {
        if (!object.value(QLatin1String("status")).toBool(false)) {
            // A refused hello leaves m_wanted set and m_attempts as it was, so the close leads to
            // another try with a growing delay bound.
            m_socket.close(QWebSocketProtocol::CloseCode(kNormalClose), QString());
            return;
        }
        m_ready = true;
        // Reset only on acceptance, not on connecting, so repeated refusals keep backing off.
        m_attempts = 0;
        emit ready();
    }
    emit consoleResponse(object);
}

void ConsoleSocket::onDisconnected()
{
    // Only a channel that had been ready reports its loss; failed attempts in between stay silent.
    const bool wasReady = m_ready;
    m_ready = false;
    if (wasReady)
        emit disconnected();
    if (!m_wanted)
        return;
    scheduleReconnect();
}

void ConsoleSocket::onReconnectTimeout()
{
    open();
}
