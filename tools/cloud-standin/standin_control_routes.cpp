// The control as JSON routes under "/_standin/", for the program: the same levers the
// tests pull through C++ calls. Every call needs the control key in "X-Standin-Key".
#include "cloud_standin.h"

#include <QJsonDocument>

namespace standin {

namespace {

// Builds a success reply and keeps HttpReply's default status. "ok" is inserted last, so it
// replaces a member of that name in the argument.
HttpReply answer(QJsonObject members = {})
{
    members.insert(QStringLiteral("ok"), true);
    HttpReply reply;
    reply.json = members;
    return reply;
}

// Gives the error both ways: as the HTTP status and as "ok": false with a text in the body.
HttpReply failure(int status, const QString &error)
{
    HttpReply reply;
    reply.status = status;
    reply.json = {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
    return reply;
}

// A missing member and one that is not a string both give an empty string, so {"cid": 5} reads
// like {}. Routes that must tell absent from empty ask contains() first.
QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// Compares the keys without stopping at the first difference, so the time taken does not tell how
// many leading bytes match. An empty expected key refuses every call, even one with an empty
// header.
bool sameKey(const QByteArray &given, const QString &key)
{
    const QByteArray expected = key.toUtf8();
    if (expected.isEmpty() || given.size() != expected.size())
        return false;
    unsigned char diff = 0;
    // XOR gives 0 for equal bytes and OR keeps any bit once set, so one differing byte leaves diff
    // nonzero to the end: 'a' ^ 'b' is 3.
    for (int i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return diff == 0;
}

// Matches the exact lower-case name. An unknown one gives nullopt rather than a default, so that
// the caller can refuse it.
std::optional<CloudStandin::BodyKind> bodyKind(const QString &name)
{
    using Kind = CloudStandin::BodyKind;
    static const QList<QPair<QString, Kind>> kinds{
        {QStringLiteral("route"), Kind::Route},    {QStringLiteral("untyped"), Kind::Untyped},
        {QStringLiteral("array"), Kind::Array},    {QStringLiteral("json"), Kind::Json},
        {QStringLiteral("empty"), Kind::Empty},    {QStringLiteral("html"), Kind::Html},
        {QStringLiteral("garbage"), Kind::Garbage}};
    for (const auto &kind : kinds) {
        if (kind.first == name)
            return kind.second;
    }
    return std::nullopt;
}

} // namespace

// Checks the key first, then the body, then finds the route. The order of the blocks matters: the
// DELETE routes come first, the GET block always returns, and what follows the 405 check can rely
// on the method being POST. A new GET or DELETE route therefore belongs above that check.
HttpReply CloudStandin::handleControl(const HttpRequest &request)
{
    // The key keeps other local users away from the log (which holds tokens) and the levers.
    if (!sameKey(request.controlKey, m_controlKey))
        return failure(401, QStringLiteral("the control needs the key in X-Standin-Key"));
    // Drops the leading segment and joins the rest, so "/_standin/browser/commands" becomes
    // "browser/commands".
    const QString route = request.segments.mid(1).join(QLatin1Char('/'));
    const QByteArray &method = request.method;
    QJsonObject body;
    if (method == "POST") {
        const QJsonDocument document = QJsonDocument::fromJson(request.body);
        // A blank body is allowed and acts as an object without members, so a POST without a body
        // gets each route's defaults. Broken JSON or an array is refused.
        if (!request.body.trimmed().isEmpty() && !document.isObject())
            return failure(400, QStringLiteral("the body is not a JSON object"));
        body = document.object();
    }
    // Decodes percent escapes fully, so an email sent as "a%40b" is looked up as "a@b".
    auto query = [&](const char *key) {
        return request.query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    };
    // Takes the error by reference, and that matters: in calls such as done(service.setQuota(...,
    // &error), error) the arguments may be evaluated in either order, and the text is read only
    // inside the lambda, after the service has filled it.
    auto done = [](bool ok, const QString &error) { return ok ? answer() : failure(400, error); };
    StandinService &service = m_service;

    if (route == QLatin1String("log") && method == "GET") {
        // A missing or non-numeric "since" becomes 0.
        const qint64 since = query("since").toLongLong();
        return answer({{QStringLiteral("entries"), m_log.toJson(since)},
                       {QStringLiteral("last"), m_log.lastSeq()}});
    }
    if (route == QLatin1String("log") && method == "DELETE") {
        m_log.clear();
        return answer();
    }
    if (route == QLatin1String("replies") && method == "DELETE") {
        clearReplyOverrides();
        return answer();
    }
    // Ends in its own 404, so a GET on a path that only takes POST is reported as unknown rather
    // than as a wrong method.
    if (method == "GET") {
        if (route == QLatin1String("codes"))
            return answer({{QStringLiteral("codes"), service.registrationCodes()}});
        if (route == QLatin1String("quota"))
            return answer({{QStringLiteral("quota"), service.quotaFigures(query("email"))}});
        if (route == QLatin1String("browser/commands"))
            return answer({{QStringLiteral("commands"), service.commands(query("cid"))}});
        if (route == QLatin1String("browser/events"))
            return answer({{QStringLiteral("events"), service.events(query("cid"))}});
        if (route == QLatin1String("shares"))
            return answer({{QStringLiteral("shares"), service.allShares()}});
        if (route == QLatin1String("relays"))
            return answer({{QStringLiteral("relays"), service.relays()}});
        if (route == QLatin1String("devices"))
            return answer({{QStringLiteral("devices"), service.consoleSessions()}});
        return failure(404, QStringLiteral("no such control route"));
    }
    if (method != "POST")
        return failure(405, QStringLiteral("control routes take GET, POST or DELETE"));

    QString error;
    if (route == QLatin1String("accounts"))
        return done(service.createAccount(
                        text(body, "email"), text(body, "username"), text(body, "password"),
                        body.value(QStringLiteral("confirmed")).toBool(true), &error),
                    error);
    // The service answers just yes or no here, so the error text is fixed; the other routes with a
    // fixed text work the same way.
    if (route == QLatin1String("accounts/confirm"))
        return done(service.confirmAccount(text(body, "email")),
                    QStringLiteral("account_not_found"));
    if (route == QLatin1String("accounts/hold")) {
        service.setHoldNewAccounts(body.value(QStringLiteral("hold")).toBool(true));
        return answer();
    }
    // Both members are optional: without "expires_in" the lifetime stays, and without "refresh"
    // the mode stays.
    if (route == QLatin1String("tokens")) {
        if (body.contains(QStringLiteral("expires_in")))
            service.setAccessLifetime(body.value(QStringLiteral("expires_in")).toInt());
        const QString mode = text(body, "refresh");
        if (mode == QLatin1String("rotate"))
            service.setRefreshMode(RefreshMode::Rotate);
        else if (mode == QLatin1String("omit"))
            service.setRefreshMode(RefreshMode::Omit);
        else if (mode == QLatin1String("null"))
            service.setRefreshMode(RefreshMode::Null);
        else if (!mode.isEmpty())
            return failure(400, QStringLiteral("refresh is rotate, omit or null"));
        return answer();
    }
    // A "token" member ends that one token and fails if it is not found; without it the call goes
    // by email and reports how many were revoked.
    if (route == QLatin1String("tokens/revoke")) {
        if (body.contains(QStringLiteral("token")))
            return done(service.revokeToken(text(body, "token")),
                        QStringLiteral("token_not_found"));
        return answer({{QStringLiteral("revoked"), service.revokeTokens(text(body, "email"))}});
    }
    if (route == QLatin1String("tokens/expire"))
        return answer(
            {{QStringLiteral("expired"), service.expireAccessTokens(text(body, "email"))}});
    // The whole body serves as the release answer, with no check of its members here.
    if (route == QLatin1String("release")) {
        service.setReleaseAnswer(body);
        return answer();
    }
    // The email and the new figures share one body, which is handed over whole.
    if (route == QLatin1String("quota"))
        return done(service.setQuota(text(body, "email"), body, &error), error);
    if (route == QLatin1String("browser/watch"))
        return done(service.setWatching(text(body, "cid"),
                                        body.value(QStringLiteral("watching")).toBool(true),
                                        body.value(QStringLiteral("authoritative")).toBool(true)),
                    QStringLiteral("device_not_found"));
    if (route == QLatin1String("browser/socket")) {
        service.setOfferSocket(body.value(QStringLiteral("offer")).toBool(true));
        return answer();
    }
    if (route == QLatin1String("browser/confirmations")) {
        service.setWithholdConfirmations(body.value(QStringLiteral("withhold")).toBool(true));
        return answer();
    }
    if (route == QLatin1String("browser/commands")) {
        // Keeps an absent "session_id" (nullopt) apart from one given as an empty string, which
        // text() alone would not do.
        std::optional<QString> session;
        if (body.contains(QStringLiteral("session_id")))
            session = text(body, "session_id");
        const QString id =
            service.queueCommand(text(body, "cid"), text(body, "command"), text(body, "port_key"),
                                 body.value(QStringLiteral("payload")).toObject(),
                                 text(body, "share_id"), session, &error);
        // An empty id is the service's sign of failure; the reason is then in error.
        if (id.isEmpty())
            return failure(400, error);
        return answer({{QStringLiteral("command_id"), id}});
    }
    // Changes just the flags the body names, so one can be set without touching the other. A value
    // that is not a boolean counts as false.
    if (route == QLatin1String("devices")) {
        const QString cid = text(body, "cid");
        if (body.contains(QStringLiteral("offline")))
            service.setDeviceOffline(cid, body.value(QStringLiteral("offline")).toBool());
        if (body.contains(QStringLiteral("snapshot_pending")))
            service.setSnapshotPending(cid,
                                       body.value(QStringLiteral("snapshot_pending")).toBool());
        return answer();
    }
    // Takes a share by its id or its code; when both are given, "share_id" wins.
    if (route == QLatin1String("shares/expire"))
        return done(service.expireShare(body.contains(QStringLiteral("share_id"))
                                            ? text(body, "share_id")
                                            : text(body, "code")),
                    QStringLiteral("share_not_found"));
    if (route == QLatin1String("shares/web-guests")) {
        QStringList names;
        // Missing "names" gives an empty list, and an entry that is not a string becomes an empty
        // name.
        for (const QJsonValue &name : body.value(QStringLiteral("names")).toArray())
            names.append(name.toString());
        return done(service.setWebGuests(text(body, "share_id"), names),
                    QStringLiteral("share_not_found"));
    }
    // Queues a replacement for coming replies. An empty method matches any method, and a missing
    // status becomes 0, which keeps the route's own.
    if (route == QLatin1String("replies")) {
        ReplyOverride change;
        change.method = text(body, "method").toUpper().toLatin1();
        change.path = text(body, "path");
        change.status = body.value(QStringLiteral("status")).toInt();
        // A missing "body" means the route's own reply, but one that is present and unknown, or
        // not a string, is refused.
        const std::optional<BodyKind> kind = bodyKind(
            body.contains(QStringLiteral("body")) ? text(body, "body") : QStringLiteral("route"));
        if (!kind || change.path.isEmpty())
            return failure(400, QStringLiteral("a reply names its path and a body of route, "
                                               "untyped, array, json, empty, html or garbage"));
        change.body = *kind;
        change.json = body.value(QStringLiteral("json")).toObject();
        // Out-of-range numbers are clamped, not refused: a delay of 90000 becomes 60000 and -5
        // becomes 0. The count below goes the same way, so 0 becomes 1 and 5000 becomes 1000.
        change.delayMs = qBound(0, body.value(QStringLiteral("delay_ms")).toInt(), 60000);
        change.drop = body.value(QStringLiteral("drop")).toBool();
        change.count = qBound(1, body.value(QStringLiteral("count")).toInt(1), 1000);
        overrideReply(change);
        return answer();
    }
    // The presence of "relay_id" picks the relay sockets, otherwise the console sockets are meant.
    // The default code 1000 is the WebSocket code for a normal close.
    if (route == QLatin1String("sockets/close")) {
        const int code = body.value(QStringLiteral("code")).toInt(1000);
        const QString reason = text(body, "reason");
        const int closed = body.contains(QStringLiteral("relay_id"))
                               ? closeRelaySockets(text(body, "relay_id"), code, reason)
                               : closeConsoleSockets(text(body, "cid"), code, reason);
        return answer({{QStringLiteral("closed"), closed}});
    }
    if (route == QLatin1String("gateway")) {
        // A missing "delay_ms" gives 0, so an empty body takes the delay away again.
        setGatewayDelay(body.value(QStringLiteral("delay_ms")).toInt());
        return answer();
    }
    if (route == QLatin1String("gateway/rate-limited"))
        return answer(
            {{QStringLiteral("sent"),
              sendRateLimited(
                  text(body, "relay_id"),
                  wholeNumber(body.value(QStringLiteral("limit_bytes_per_sec"))).value_or(0))}});
    if (route == QLatin1String("taps")) {
        const quint16 port = openTap(text(body, "ticket"), &error);
        // Port 0 can only mean failure, since a listening socket has a real port.
        if (port == 0)
            return failure(500, error);
        return answer({{QStringLiteral("port"), port}});
    }
    // Reached by POST requests that matched no route above.
    return failure(404, QStringLiteral("no such control route"));
}

} // namespace standin
