/*
 * Runs a loopback HTTP and WebSocket server that plays the cloud service for Pelorin. start()
 * restores saved state, opens the port and builds the console channel and the relay gateway;
 * stop() takes them down and writes the state a last time. onRequest() logs requests other than
 * control calls and sends each to the control, the API service or a plain page; a queued override
 * can change an API reply. Upgrades pass through it to onWebSocket(), which hands them out by
 * path. API calls, both channels and the saved state share one StandinService, whose change signal
 * drives the delayed save.
 */
#include "cloud_standin.h"

#include "standin_console_channel.h"
#include "standin_gateway.h"
#include "standin_store.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QtHttpServer/QAbstractHttpServer>
#include <QtHttpServer/QHttpServerRequest>

namespace standin {

// Hands every request to the stand-in together with its socket, so that a reply can be
// typed, untyped, empty, HTML, late or never come. Upgrades to WebSocket arrive here too
// (for the log) and then go on to the stand-in's socket handlers.
class StandinHttpServer : public QAbstractHttpServer
{
public:
    explicit StandinHttpServer(CloudStandin *owner) : m_owner(owner) {}

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        return m_owner->onRequest(request, socket);
    }
    void missingHandler(const QHttpServerRequest &, QTcpSocket *socket) override
    {
        socket->disconnectFromHost();
    }

private:
    CloudStandin *m_owner;
};

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "UNKNOWN";
    }
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Both texts are escaped because pages put decoded path segments into them. The two-argument arg()
// fills both places in one pass, so a %2 inside the title stays text.
QByteArray htmlPage(const QString &title, const QString &text)
{
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>"
                          "</head>\n<body><h1>%1</h1><p>%2</p>"
                          "<p><small>Pelorin cloud stand-in, running on this computer.</small></p>"
                          "</body></html>\n")
        .arg(title.toHtmlEscaped(), text.toHtmlEscaped())
        .toUtf8();
}

} // namespace

CloudStandin::CloudStandin(QObject *parent) : QObject(parent)
{
    connect(&m_service, &StandinService::registrationCodeIssued, this,
            &CloudStandin::registrationCodeIssued);
    m_sweep.setInterval(1000);
    connect(&m_sweep, &QTimer::timeout, this, [this] { m_service.sweep(); });
    // Changes come in bursts (a login writes tokens and devices): one write shortly after.
    m_save.setSingleShot(true);
    m_save.setInterval(100);
    connect(&m_save, &QTimer::timeout, this, [this] { saveNow(); });
    // A running timer is left alone, so the first change of a burst sets the time of the write:
    // changes at 0, 40 and 90 ms give one save at about 100 ms. Restarting it would put the save
    // off for as long as changes keep coming.
    connect(&m_service, &StandinService::stateChanged, this, [this] {
        if (m_store && !m_save.isActive())
            m_save.start();
    });
}

CloudStandin::~CloudStandin()
{
    stop();
}

bool CloudStandin::isAllowedAddress(const QHostAddress &address)
{
    return !address.isNull() && address.isLoopback();
}

// Leaves nothing listening when it fails, and can then be called again. The state is restored
// before the port opens, so the first request already meets the saved state.
bool CloudStandin::start(const Options &options, QString *error)
{
    QString failure;
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (m_server)
        return fail(QStringLiteral("The stand-in runs already."));
    if (!isAllowedAddress(options.address))
        return fail(QStringLiteral("Refusing to listen on %1: only 127.0.0.0/8 and ::1 are "
                                   "taken.")
                        .arg(options.address.toString()));
    if (!options.dataFolder.isEmpty()) {
        auto store = std::make_unique<StandinStore>(options.dataFolder);
        StandinState state;
        if (!store->prepare(&failure) || !store->load(&state, &failure))
            return fail(failure);
        m_service.restoreState(state);
        // The store is taken over only after a good load. Until then saveNow() finds none and
        // writes nothing, so a folder that could not be read is not overwritten.
        m_store = std::move(store);
    }
    auto server = std::make_unique<StandinHttpServer>(this);
    // Port 0 in the options lets the system pick a free port; the returned number is the one
    // really in use, and 0 means that listening failed.
    m_port = server->listen(options.address, options.port);
    if (m_port == 0) {
        m_store.reset();
        return fail(QStringLiteral("Cannot listen on %1 port %2.")
                        .arg(options.address.toString())
                        .arg(options.port));
    }
    m_server = std::move(server);
    connect(m_server.get(), &QAbstractHttpServer::newWebSocketConnection, this,
            &CloudStandin::onWebSocket);
    const QString host = options.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(options.address.toString())
                             : options.address.toString();
    m_service.setBaseAddress(QStringLiteral("http://%1:%2").arg(host).arg(m_port));
    m_controlKey = options.controlKey.isEmpty() ? randomToken(18) : options.controlKey;
    // Both channels exist before control gets back to the event loop, so onWebSocket() can use
    // them unchecked.
    m_console = std::make_unique<ConsoleChannel>(&m_service, &m_log);
    m_gateway = std::make_unique<RelayGateway>(&m_service, &m_log, options.address);
    m_sweep.start();
    return true;
}

void CloudStandin::stop()
{
    if (!m_server)
        return;
    m_sweep.stop();
    m_save.stop();
    m_console.reset();
    m_gateway.reset();
    m_server.reset();
    // The pending save was cancelled above, so this write is what keeps the latest changes,
    // including any made while the channels and the server went down. It needs the store, which
    // therefore goes last.
    saveNow();
    m_store.reset();
}

// Having no store counts as success, as there is nothing to keep. A failure is logged as well as
// returned, because the timer calls this without an error string.
bool CloudStandin::saveNow(QString *error)
{
    if (!m_store)
        return true;
    QString failure;
    if (m_store->save(m_service.state(), &failure))
        return true;
    qWarning("cloud stand-in: %s", qPrintable(failure));
    if (error)
        *error = failure;
    return false;
}

void CloudStandin::writeReply(QTcpSocket *socket, const HttpReply &reply)
{
    QByteArray body = reply.raw;
    QByteArray type = reply.contentType;
    // An empty content type stands for JSON: the body is made from reply.json and raw is ignored.
    // To send other bytes, or JSON that is not an object, a caller sets both raw and the type.
    if (type.isEmpty()) {
        body = QJsonDocument(reply.json).toJson(QJsonDocument::Compact);
        type = "application/json";
    }
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    // The type "none" with an empty body leaves the header out; the Empty override is sent this
    // way.
    if (!body.isEmpty() || reply.contentType != "none")
        head += "Content-Type: " + type + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    socket->write(head + body);
}

bool CloudStandin::onRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    HttpRequest call;
    call.method = methodName(request.method());
    const QUrl url = request.url();
    // Each section is decoded on its own, so an id holding "%2F" stays one section.
    const QStringList sections =
        url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &section : sections)
        call.segments.append(QUrl::fromPercentEncoding(section.toLatin1()));
    // The joined path is normalised: doubled and trailing slashes are gone, so //api/v3/x/ becomes
    // /api/v3/x, and overrides have to be given in that form. A decoded %2F looks like a separator
    // here, so only the segments keep the sections apart.
    call.path = QLatin1Char('/') + call.segments.join(QLatin1Char('/'));
    call.query = QUrlQuery(url);
    call.authorization = request.value("authorization");
    call.guestToken = request.value("x-relay-guest-token");
    call.acceptLanguage = request.value("accept-language");
    call.contentType = request.value("content-type");
    call.controlKey = request.value("x-standin-key");
    call.body = request.body();
    call.peer = request.remoteAddress();

    LogEntry entry;
    entry.method = QString::fromLatin1(call.method);
    entry.path = call.path;
    entry.query = url.query(QUrl::FullyEncoded);
    entry.authorization = call.authorization;
    entry.guestToken = call.guestToken;
    entry.acceptLanguage = call.acceptLanguage;
    entry.contentType = call.contentType;
    // Upgrades go on to the WebSocket side once this returns.
    if (request.value("upgrade").toLower() == "websocket") {
        // Nothing may be written to the socket on this path: the handshake answer still has to go
        // out on it.
        entry.kind = QStringLiteral("ws-open");
        m_log.append(entry);
        return true;
    }
    // The log shows what clients sent the service; the control's own calls stay out.
    const bool control = call.segments.value(0) == QLatin1String("_standin");
    entry.kind = QStringLiteral("http");
    // Logged before the size check, so an oversized request shows up too, with its body cut to the
    // limit. A body of exactly kMaxBodyBytes passes that check.
    entry.body = call.body.left(kMaxBodyBytes);
    if (!control)
        m_log.append(entry);

    if (call.body.size() > kMaxBodyBytes) {
        HttpReply tooLarge;
        tooLarge.status = 413;
        tooLarge.json = {{QStringLiteral("status"), false},
                         {QStringLiteral("code"), QStringLiteral("payload_too_large")}};
        writeReply(socket, tooLarge);
        return true;
    }
    if (control) {
        writeReply(socket, handleControl(call));
        return true;
    }
    if (call.segments.value(0) != QLatin1String("api") ||
        call.segments.value(1) != QLatin1String("v3")) {
        writeReply(socket, page(call));
        return true;
    }

    // A reply the control asked to replace.
    std::optional<ReplyOverride> change;
    // The oldest matching override wins, and an empty method matches any. Its count drops by one
    // per use and it is removed at zero: a count of 2 changes two replies, and a count of 0 still
    // changes one.
    for (int i = 0; i < m_overrides.size(); ++i) {
        ReplyOverride &candidate = m_overrides[i];
        if ((candidate.method.isEmpty() || candidate.method == call.method) &&
            candidate.path == call.path) {
            change = candidate;
            if (--candidate.count <= 0)
                m_overrides.removeAt(i);
            break;
        }
    }
    HttpReply reply;
    // Only these kinds build on the real reply. For the others, and for a dropped request, the
    // service is not called, so its state stays as it was.
    const bool runsRoute = !change || change->body == BodyKind::Route ||
                           change->body == BodyKind::Untyped || change->body == BodyKind::Array;
    if (runsRoute && !(change && change->drop))
        reply = m_service.handleApi(call);
    if (change) {
        switch (change->body) {
        case BodyKind::Route:
            break;
        case BodyKind::Untyped:
            reply.json.remove(QStringLiteral("type"));
            break;
        case BodyKind::Array:
            // Naming the type makes writeReply() send raw; left empty, it would write the bare
            // object instead of the array.
            reply.contentType = "application/json";
            reply.raw = QJsonDocument(QJsonArray{reply.json}).toJson(QJsonDocument::Compact);
            break;
        case BodyKind::Json:
            reply.status = 200;
            reply.json = change->json;
            break;
        case BodyKind::Empty:
            reply.status = 200;
            reply.contentType = "none";
            break;
        case BodyKind::Html:
            reply.status = 502;
            reply.contentType = "text/html; charset=utf-8";
            reply.raw = htmlPage(QStringLiteral("Bad Gateway"),
                                 QStringLiteral("The service is being upgraded."));
            break;
        case BodyKind::Garbage:
            reply.status = 200;
            reply.contentType = "application/json";
            reply.raw = "{\"type\":\"acc";
            break;
        }
        // Comes after the switch so that a set status beats the one its kind chose: Html with 503
        // goes out as 503, not 502.
        if (change->status > 0)
            reply.status = change->status;
    }
    // The client can go away during a delay and its socket be deleted; the guarded pointer then
    // reads null and finish does nothing.
    QPointer<QTcpSocket> target(socket);
    auto finish = [target, reply, drop = change && change->drop] {
        if (!target)
            return;
        if (drop)
            target->abort();
        else
            writeReply(target, reply);
    };
    if (change && change->delayMs > 0)
        QTimer::singleShot(change->delayMs, this, finish);
    else
        finish();
    return true;
}

void CloudStandin::onWebSocket()
{
    while (m_server && m_server->hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = m_server->nextPendingWebSocketConnection();
        if (!socket)
            continue;
        const QString path = socket->requestUrl().path();
        if (m_console->count() + m_gateway->count() >= kMaxSockets) {
            socket.release()->close(QWebSocketProtocol::CloseCode(1013),
                                    QStringLiteral("too many sockets"));
            continue;
        }
        if (path == QLatin1String("/ws/console/v1")) {
            m_console->adopt(std::move(socket));
        } else if (path == QLatin1String("/ws/relay/v1")) {
            m_gateway->adopt(std::move(socket));
        } else {
            QWebSocket *stray = socket.release();
            stray->setParent(this);
            connect(stray, &QWebSocket::disconnected, stray, &QObject::deleteLater);
            stray->close(QWebSocketProtocol::CloseCodePolicyViolated,
                         QStringLiteral("no such endpoint"));
        }
    }
}

// The method is checked first, so a POST to an unknown page gives 405, not 404. The segment count
// is compared before segments[1] is read, which also makes /terms/x a 404.
HttpReply CloudStandin::page(const HttpRequest &request) const
{
    HttpReply reply;
    reply.contentType = "text/html; charset=utf-8";
    const QString first = request.segments.value(0);
    const int count = request.segments.size();
    if (request.method != "GET") {
        reply.status = 405;
        reply.raw = htmlPage(QStringLiteral("Method Not Allowed"),
                             QStringLiteral("Pages are read with GET."));
    } else if (count == 0) {
        reply.raw = htmlPage(QStringLiteral("Pelorin cloud stand-in"),
                             QStringLiteral("Point Pelorin at %1 (VYN_HOST) to try the account, "
                                            "sync, Live Console, relays and guest shares.")
                                 .arg(baseAddress()));
    } else if (count == 1 && first == QLatin1String("terms")) {
        reply.raw = htmlPage(QStringLiteral("Terms of Service"),
                             QStringLiteral("This stand-in keeps test accounts on this computer "
                                            "only. Nothing leaves it."));
    } else if (count == 1 && first == QLatin1String("privacy")) {
        reply.raw = htmlPage(QStringLiteral("Privacy Policy"),
                             QStringLiteral("Everything you send stays in the stand-in's memory "
                                            "or its data folder."));
    } else if (count == 2 && first == QLatin1String("telemetry") &&
               request.segments[1] == QLatin1String("traffic")) {
        reply.raw = htmlPage(QStringLiteral("Cloud Traffic"),
                             QStringLiteral("Traffic figures are set through the stand-in's "
                                            "control (POST /_standin/quota)."));
    } else if (count == 1 && first == QLatin1String("download")) {
        reply.raw = htmlPage(QStringLiteral("Download"), QStringLiteral("No downloads here."));
    } else if (count == 2 && first == QLatin1String("releases")) {
        reply.raw = htmlPage(QStringLiteral("Release %1").arg(request.segments[1]),
                             QStringLiteral("Release notes would stand here."));
    } else if (count == 2 && first == QLatin1String("s")) {
        reply.raw = htmlPage(QStringLiteral("Invitation"),
                             QStringLiteral("Open Pelorin, choose Live Relay as the connection "
                                            "and enter the code %1.")
                                 .arg(request.segments[1]));
    } else {
        reply.status = 404;
        reply.raw = htmlPage(QStringLiteral("Not Found"), QStringLiteral("No such page."));
    }
    return reply;
}

// Overrides queue up: two for the same path and method are used in the order they were added, the
// second once the first's count has run out.
void CloudStandin::overrideReply(const ReplyOverride &change)
{
    m_overrides.append(change);
}

int CloudStandin::closeConsoleSockets(const QString &cid, int code, const QString &reason)
{
    return m_console ? m_console->close(cid, code, reason) : 0;
}

int CloudStandin::closeRelaySockets(const QString &relayId, int code, const QString &reason)
{
    return m_gateway ? m_gateway->close(relayId, code, reason) : 0;
}

// The delay belongs to the gateway, which start() makes anew: set before start() it is lost, and
// it has to be set again after a restart.
void CloudStandin::setGatewayDelay(int ms)
{
    if (m_gateway)
        m_gateway->setDelay(ms);
}

int CloudStandin::sendRateLimited(const QString &relayId, qint64 limitBytesPerSecond)
{
    return m_gateway ? m_gateway->sendRateLimited(relayId, limitBytesPerSecond) : 0;
}

quint16 CloudStandin::openTap(const QString &ticket, QString *error)
{
    return m_gateway ? m_gateway->openTap(ticket, error) : 0;
}

int CloudStandin::consoleSocketCount() const
{
    return m_console ? m_console->count() : 0;
}

int CloudStandin::relaySocketCount() const
{
    return m_gateway ? m_gateway->count() : 0;
}

} // namespace standin
