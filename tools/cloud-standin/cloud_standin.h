#pragma once

#include "standin_log.h"
#include "standin_service.h"

#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <memory>

class QHttpServerRequest;
class QTcpSocket;

// A local stand-in of the cloud service: one HTTP/1.1 server on a loopback address with
// the REST routes under "/api/v3", the console socket "/ws/console/v1", the relay gateway
// "/ws/relay/v1", a few HTML pages, and control routes under "/_standin/". Tests start it
// in-process and pull its levers through C++ calls; the program pelorin-cloud-standin runs
// it for a person, whose levers are the control routes. It refuses any address that is
// not this computer's.
namespace standin {

class ConsoleChannel;
class RelayGateway;
class StandinHttpServer;
class StandinStore;

class CloudStandin : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 port = 0;   // 0: any free port
        QString dataFolder; // empty: state in memory only
        QString controlKey; // empty: a random one
    };

    // How a route's next reply is replaced.
    enum class BodyKind {
        Route,   // the route's own reply
        Untyped, // the route's reply without "type"
        Array,   // the route's reply inside a JSON array
        Json,    // the given object (the route does not run)
        Empty,   // no body (the route does not run)
        Html,    // an HTML error page (the route does not run)
        Garbage, // broken JSON (the route does not run)
    };
    struct ReplyOverride
    {
        QByteArray method; // empty: any
        QString path;      // the decoded path, e.g. "/api/v3/account/login"
        int status = 0;    // 0: the route's own status (or 200, or 502 for Html)
        BodyKind body = BodyKind::Route;
        QJsonObject json;
        int delayMs = 0;
        bool drop = false; // the connection closes without an answer
        int count = 1;     // how many requests it applies to
    };

    explicit CloudStandin(QObject *parent = nullptr);
    ~CloudStandin() override;

    // Only loopback addresses (127.0.0.0/8, ::1) are taken.
    static bool isAllowedAddress(const QHostAddress &address);
    bool start(const Options &options, QString *error = nullptr);
    // Closes every socket and writes the state to the data folder.
    void stop();

    QString baseAddress() const { return m_service.baseAddress(); }
    quint16 port() const { return m_port; }
    QString controlKey() const { return m_controlKey; }
    StandinService &service() { return m_service; }
    const StandinLog &log() const { return m_log; }
    StandinLog &log() { return m_log; }

    void overrideReply(const ReplyOverride &change);
    void clearReplyOverrides() { m_overrides.clear(); }
    int closeConsoleSockets(const QString &cid, int code, const QString &reason);
    int closeRelaySockets(const QString &relayId, int code, const QString &reason);
    void setGatewayDelay(int ms);
    int sendRateLimited(const QString &relayId, qint64 limitBytesPerSecond);
    quint16 openTap(const QString &ticket, QString *error = nullptr);
    int consoleSocketCount() const;
    int relaySocketCount() const;
    // Writes the state now (it is also written shortly after each change).
    bool saveNow(QString *error = nullptr);

signals:
    void registrationCodeIssued(const QString &email, const QString &code);

private:
    friend class StandinHttpServer;
    bool onRequest(const QHttpServerRequest &request, QTcpSocket *socket);
    void onWebSocket();
    HttpReply handleControl(const HttpRequest &request);
    HttpReply page(const HttpRequest &request) const;
    static void writeReply(QTcpSocket *socket, const HttpReply &reply);

    StandinService m_service;
    StandinLog m_log;
    std::unique_ptr<StandinHttpServer> m_server;
    std::unique_ptr<ConsoleChannel> m_console;
    std::unique_ptr<RelayGateway> m_gateway;
    std::unique_ptr<StandinStore> m_store;
    QList<ReplyOverride> m_overrides;
    QString m_controlKey;
    quint16 m_port = 0;
    QTimer m_sweep;
    QTimer m_save;
};

} // namespace standin
