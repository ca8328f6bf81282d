/*
 * Sets up one account with two computers and lets tests act as the host. start() must succeed
 * before anything else, because it fills the members that the other methods use unchecked. Host
 * actions go out as HTTP requests carrying `hostToken`, while relays, queued commands and the
 * request log are read straight from the in-process service.
 */
#include "relay_guest_fixture.h"

#include "cloud/network_services.h"

namespace relaytest {

bool Rig::start(bool withHost)
{
    cloudtest::keepOffTheUsersKeyring();
    cloudtest::setConsent(true);
    cloud = std::make_unique<cloudtest::Service>();
    if (!cloud->start() || !cloud->createAccount(kEmail, kPassword))
        return false;
    // The host login below uses the same email and password with another cid, which makes it a
    // second computer of this account.
    if (!cloudtest::signInProcessSession(kEmail, kPassword, kGuestCid))
        return false;
    // `host` stays null on this path, so reportHostPorts() and shareHostPort() must not be called
    // afterwards.
    if (!withHost)
        return true;
    host = std::make_unique<standintest::Client>(cloud->standin.baseAddress());
    const standintest::Reply login =
        host->post(QStringLiteral("/api/v3/account/login"),
                   {{QStringLiteral("email"), kEmail},
                    {QStringLiteral("password"), kPassword},
                    {QStringLiteral("cid"), kHostCid},
                    {QStringLiteral("device_name"), kHostName},
                    {QStringLiteral("client_version"), QStringLiteral("6.6.8")}});
    // A reply without an access token gives an empty string, which is how a failed login is
    // noticed.
    hostToken = login.json.value(QStringLiteral("access_token")).toString();
    if (hostToken.isEmpty())
        return false;
    reportHostPorts();
    return true;
}

void Rig::reportHostPorts(const QJsonArray &ports)
{
    // The heartbeat, the snapshot and shareHostPort() all name kHostSession, so they describe one
    // console session; change them together.
    host->post(QStringLiteral("/api/v3/console/heartbeat"),
               {{QStringLiteral("cid"), kHostCid},
                {QStringLiteral("session_id"), kHostSession},
                {QStringLiteral("version"), QStringLiteral("6.6.8")},
                {QStringLiteral("poll"), true}},
               hostToken);
    host->post(QStringLiteral("/api/v3/console/ports/snapshot"),
               {{QStringLiteral("cid"), kHostCid},
                {QStringLiteral("session_id"), kHostSession},
                {QStringLiteral("ports"), ports}},
               hostToken);
}

void Rig::closeRelays()
{
    for (const QJsonValue &relay : cloud->standin.service().relays()) {
        const QString id = relay.toObject().value(QStringLiteral("relay_id")).toString();
        host->request("DELETE", QStringLiteral("/api/v3/relay/sessions/") + id, {}, hostToken);
    }
}

QString Rig::shareHostPort(const QString &passcode, const QString &label)
{
    QJsonObject body{{QStringLiteral("cid"), kHostCid},
                     {QStringLiteral("session_id"), kHostSession},
                     {QStringLiteral("port_key"), QStringLiteral("ser-0")},
                     {QStringLiteral("ttl_seconds"), 3600},
                     {QStringLiteral("web"), QStringLiteral("none")},
                     {QStringLiteral("relay"), true}};
    // An empty passcode or label is left out of the body instead of being sent as an empty string.
    if (!passcode.isEmpty())
        body.insert(QStringLiteral("passcode"), passcode);
    if (!label.isEmpty())
        body.insert(QStringLiteral("label"), label);
    // A reply without a code comes back as an empty string, so callers can test for that.
    return host->post(QStringLiteral("/api/v3/relay/shares"), body, hostToken)
        .json.value(QStringLiteral("code"))
        .toString();
}

QString Rig::hostTicketFor(const QString &relayId) const
{
    // Takes the first "open_relay" command whose payload names this relay; other commands queued
    // for the host are passed over.
    for (const QJsonValue &value : cloud->standin.service().commands(kHostCid)) {
        const QJsonObject command = value.toObject();
        const QJsonObject payload = command.value(QStringLiteral("payload")).toObject();
        if (command.value(QStringLiteral("command")).toString() == QLatin1String("open_relay") &&
            payload.value(QStringLiteral("relay_id")).toString() == relayId)
            return payload.value(QStringLiteral("ticket")).toString();
    }
    return {};
}

QList<standin::LogEntry> Rig::requests(qint64 since, const QString &method,
                                       const QString &pathPrefix) const
{
    QList<standin::LogEntry> found;
    for (const standin::LogEntry &entry : cloud->requestsSince(since)) {
        // The method must match exactly, the path only by its start: "/api/v3/relay/sessions" also
        // finds requests for a single session below it. Entries keep the log's order.
        if (entry.method == method && entry.path.startsWith(pathPrefix))
            found << entry;
    }
    return found;
}

} // namespace relaytest
