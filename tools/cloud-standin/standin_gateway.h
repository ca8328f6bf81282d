#pragma once

#include "standin_log.h"
#include "standin_service.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

#include <memory>

// The relay gateway of "/ws/relay/v1?ticket=": pairs the two ends of a relay by their
// one-time tickets, tells both "ready", carries binary messages between them unchanged
// (optionally late), and ends the relay with a control message when the service or an end
// says so. An end may also be a loopback TCP connection (a tap), whose bytes travel as
// binary messages, so that a plain TCP client such as an RFC 2217 client can take a side.
namespace standin {

class RelayGateway : public QObject
{
    Q_OBJECT

public:
    RelayGateway(StandinService *service, StandinLog *log, const QHostAddress &address,
                 QObject *parent = nullptr);
    ~RelayGateway() override;

    void adopt(std::unique_ptr<QWebSocket> socket);
    // A loopback TCP port whose first connection joins with this ticket; 0 on failure.
    quint16 openTap(const QString &ticket, QString *error);
    void setDelay(int ms) { m_delayMs = qBound(0, ms, 60000); }
    int sendRateLimited(const QString &relayId, qint64 limitBytesPerSecond);
    // Closes the sockets of one relay (all when empty) with a close code; returns how many.
    int close(const QString &relayId, int code, const QString &reason);
    int count() const { return int(m_ends.size()); }

private:
    struct End
    {
        QPointer<QWebSocket> socket;
        QPointer<QTcpSocket> tap;
        QString relayId;
        RelayRole role = RelayRole::Guest;
        QString portKey;
        bool joined = false;
    };

    void join(QObject *key, const QString &ticket);
    void onBinary(QObject *key, const QByteArray &bytes);
    void onGone(QObject *key);
    void onRelayEnding(const QString &relayId, const QString &messageType,
                       const QJsonObject &extra);
    QObject *peerOf(QObject *key) const;
    void sendText(QObject *key, const QJsonObject &message);
    void sendBinary(QObject *key, const QByteArray &bytes);
    void closeEnd(QObject *key, int code, const QString &reason);
    qint64 backlog(QObject *key) const;

    StandinService *m_service;
    StandinLog *m_log;
    QHostAddress m_address;
    QHash<QObject *, End> m_ends; // by socket or tap connection
    int m_delayMs = 0;
};

} // namespace standin
