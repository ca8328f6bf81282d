#pragma once

#include "standin_log.h"
#include "standin_service.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <memory>

// The service's side of "/ws/console/v1": takes each upgraded socket, answers its hello
// through the service, passes its frames on and sends back what the service answers, and
// pushes the console state whenever the service says a computer's state changed. Holds
// the sockets; the service holds the sessions.
namespace standin {

class ConsoleChannel : public QObject
{
    Q_OBJECT

public:
    ConsoleChannel(StandinService *service, StandinLog *log, QObject *parent = nullptr);
    ~ConsoleChannel() override;

    void adopt(std::unique_ptr<QWebSocket> socket);
    // Closes the sockets of one computer (all when cid is empty); returns how many.
    int close(const QString &cid, int code, const QString &reason);
    int count() const { return int(m_peers.size()); }

private:
    struct Peer
    {
        bool ready = false;
        QString cid;
        QString sessionId;
        QByteArray accessHash;
        QByteArray authorization;
    };

    void onText(QWebSocket *socket, const QString &message);
    void onGone(QWebSocket *socket);
    void push(const QString &cid);
    void send(QWebSocket *socket, const QJsonObject &message);

    StandinService *m_service;
    StandinLog *m_log;
    QHash<QWebSocket *, Peer> m_peers;
    QTimer m_resend; // commands come again until their result does
};

} // namespace standin
