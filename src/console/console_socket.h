#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWebSocket>

#include <functional>

// The live console's WebSocket to the cloud service ("/ws/console/v1"): opens it with the
// account's bearer token, says hello, reports readiness once the service accepts the hello,
// hands every message object upward and sends objects while ready. While its owner wants
// the channel it reconnects after a random delay that doubles per attempt. It knows nothing
// of the messages beyond the hello.
class ConsoleSocket : public QObject
{
    Q_OBJECT

public:
    explicit ConsoleSocket(QObject *parent = nullptr);
    ~ConsoleSocket() override;

    void connectToServer(const QString &baseAddress, const QString &token,
                         const QJsonObject &hello);
    void disconnectFromServer();
    // Sends while ready; otherwise the object is dropped.
    void send(const QJsonObject &object);
    bool isConnected() const;
    bool isReady() const { return m_ready; }

    // The channel's URL for a service base address: https/wss give wss, anything else ws,
    // and the path is always "/ws/console/v1".
    static QUrl socketUrl(const QString &baseAddress);
    // The reconnect delay for attempt n (0-based) and a 32-bit random draw r: uniform over
    // 0 .. 1000 * 2^n ms for n < 6, else 0 .. 60000 ms, both ends included.
    static int reconnectDelayMs(int attempt, quint32 random);
    // Where the 32-bit draws come from (the process-wide generator unless replaced).
    void setRandomSource(std::function<quint32()> source);
    int attemptCount() const { return m_attempts; }
    bool reconnectPending() const { return m_reconnectTimer.isActive(); }
    int lastReconnectDelayMs() const { return m_lastDelayMs; }

signals:
    void ready();
    void disconnected();
    void consoleResponse(QJsonObject response);

private:
    void open();
    void scheduleReconnect();
    void onConnected();
    void onTextMessage(const QString &message);
    void onDisconnected();
    void onReconnectTimeout();

    QWebSocket m_socket;
    QTimer m_reconnectTimer;
    QString m_baseAddress;
    QString m_token;
    QJsonObject m_hello;
    bool m_wanted = false;
    bool m_ready = false;
    int m_attempts = 0;
    int m_lastDelayMs = -1;
    std::function<quint32()> m_random;
};
