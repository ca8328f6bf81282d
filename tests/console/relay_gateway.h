/*
 * Plays the far end of a relay's WebSocket inside the test process. Call listen() first, since
 * base() reads the port it obtained, and let waitClient() succeed before say() or lastClosed(),
 * which take the last client without checking that there is one. Connections and messages arrive
 * through the event loop, which the waiting methods keep running for up to five seconds.
 */
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTest>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

// A relay gateway on loopback that the relay tests speak for: it records each connection's
// URL and the binary messages that arrive, and sends what the test tells it to.
namespace relaytest {

struct Gateway
{
    QWebSocketServer server{"gateway", QWebSocketServer::NonSecureMode};
    QList<QWebSocket *> clients;
    QList<QUrl> urls;
    QList<int> messageSizes;
    QByteArray received;

    bool listen()
    {
        // No port is given, so the system picks a free one.
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            QWebSocket *client = server.nextPendingConnection();
            // The server stays the parent of each socket; the list only points to them.
            clients.append(client);
            urls.append(client->requestUrl());
            QObject::connect(client, &QWebSocket::binaryMessageReceived, client,
                             [this](const QByteArray &bytes) {
                                 messageSizes.append(int(bytes.size()));
                                 // All connections share this buffer: messages of 3 and 5 bytes
                                 // leave sizes 3 and 5 and 8 bytes here.
                                 received += bytes;
                             });
        });
        return true;
    }
    QString base() const { return QString("http://127.0.0.1:%1").arg(server.serverPort()); }
    bool waitClient()
    {
        return QTest::qWaitFor([this] { return !clients.isEmpty(); }, 5000);
    }
    bool waitReceived(qsizetype size)
    {
        // Counts the total since the start, not new bytes: with 10 already in, waiting for 4 more
        // means passing 14.
        return QTest::qWaitFor([&] { return received.size() >= size; }, 5000);
    }
    bool lastClosed()
    {
        return QTest::qWaitFor(
            [this] { return clients.last()->state() == QAbstractSocket::UnconnectedState; }, 5000);
    }
    void say(const QJsonObject &object)
    {
        clients.last()->sendTextMessage(
            QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }
};

} // namespace relaytest
