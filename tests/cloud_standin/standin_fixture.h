#pragma once

#include "cloud_standin.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QWebSocket>

#include <memory>

// What the stand-in's tests share: a bare HTTP client, a world with a running stand-in,
// one signed-in account and one bound computer, WebSocket ends that record what arrives,
// and a raw WebSocket client that reads the close code as it stands on the wire.
namespace standintest {

struct Reply
{
    int status = 0;
    QJsonObject json;
    QByteArray body;
    QByteArray contentType;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool finished = false;
    bool isJsonObject = false;
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

class Client
{
public:
    explicit Client(const QString &base) : m_base(base) {}
    // `path` is appended to the base address as it stands (already percent-encoded).
    Reply request(const QByteArray &method, const QString &path, const QJsonObject &body = {},
                  const QString &token = {}, const Headers &headers = {}, int timeoutMs = 10000);
    Reply get(const QString &path, const QString &token = {})
    {
        return request("GET", path, {}, token);
    }
    Reply post(const QString &path, const QJsonObject &body, const QString &token = {})
    {
        return request("POST", path, body, token);
    }
    QNetworkAccessManager &manager() { return m_nam; }

private:
    QNetworkAccessManager m_nam;
    QString m_base;
};

// A WebSocket end that keeps every message and its close.
class WsEnd : public QObject
{
    Q_OBJECT

public:
    WsEnd();
    void open(const QString &url, const QByteArray &authorization = {});
    bool waitConnected(int timeoutMs = 5000);
    bool waitText(int count, int timeoutMs = 5000);
    bool waitBinary(qint64 bytes, int timeoutMs = 5000);
    bool waitClosed(int timeoutMs = 5000);
    void sendJson(const QJsonObject &object);
    QJsonObject lastText() const { return texts.isEmpty() ? QJsonObject() : texts.last(); }
    QStringList types() const;

    QWebSocket socket;
    QList<QJsonObject> texts;
    QByteArray binary;
    int binaryMessages = 0;
    bool connected = false;
    bool closed = false;
};

// Reads frames without Qt's WebSocket, which in Qt 6.4 reports close codes from 1012 on
// as a protocol error (1002) instead of the code the server sent.
class RawWsClient : public QObject
{
    Q_OBJECT

public:
    void open(quint16 port, const QByteArray &pathAndQuery);
    bool waitClosed(int timeoutMs = 5000);
    int closeCode = -1;
    QByteArray closeReason;
    QList<QByteArray> texts;
    bool upgraded = false;

private:
    void onData();
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

// A running stand-in with the account ann@example.org signed in and one computer bound.
class World
{
public:
    World();
    ~World();
    bool start(const standin::CloudStandin::Options &options = {});

    QString url(const QString &path) const { return standin.baseAddress() + path; }
    QString wsUrl(const QString &path) const;
    // Creates the account through the control and signs in; returns the access token.
    QString signIn(const QString &email, const QString &password = QStringLiteral("correct horse"));
    Reply bind(const QString &cid, const QString &token);
    // Heartbeat and snapshot of a console session with the given ports.
    void startConsole(const QString &cid, const QString &sessionId, const QString &token,
                      const QJsonArray &ports);
    static QJsonArray serialPorts();

    standin::CloudStandin standin;
    std::unique_ptr<Client> client;
    QString email = QStringLiteral("ann@example.org");
    QString token;
    QString refreshToken;
    QString cid = QStringLiteral("5f3a1c20-1b2e-0001-a099-0123456789ab");
    QString sessionId = QStringLiteral("0a1b2c3d4e5f60718293a4b5c6d7e8f9");
};

// A started world with ann signed in and, with `console`, her computer's console running
// with the serial ports.
std::unique_ptr<World> signedInWorld(bool console);

// Replaces "{name}" placeholders in a text.
QString fill(QString text, const QMap<QString, QString> &values);
QJsonObject parseObject(const QString &text);

} // namespace standintest
