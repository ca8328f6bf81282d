// The request operations of NetworkServices: one member per request of the service, each
// fixing its method, path, query, body, route tag and credentials.
#include "cloud/network_services.h"

#include "port/config.h"
#include "port/utility.h"

#include <QJsonValue>
#include <QNetworkReply>
#include <QPair>
#include <QUrl>

namespace {

using Query = QList<QPair<QString, QString>>;

// These tags come back as the domain of networkError. Of the four, dispatchTyped() compares only
// "relay", so that text must stay the same in both places; account and sync replies are routed by
// their type alone.
const QString kAccount = QStringLiteral("account");
const QString kSync = QStringLiteral("sync");
const QString kConsole = QStringLiteral("console");
const QString kRelay = QStringLiteral("relay");

// One path segment from outside (an id from a reply, a typed code): every byte outside
// the unreserved set is percent-encoded, and so are dots, so "/", "?", "#", "%" or ".."
// stay inside the segment instead of changing the path or the query.
QString segment(const QString &text)
{
    // The last argument adds the dot to the encoded characters, which toPercentEncoding() would
    // otherwise leave alone: "a/b.c" becomes "a%2Fb%2Ec". The result is plain ASCII, so
    // fromLatin1() loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), "."));
}

// The base address, the path, each extra part as one encoded segment, then the query
// items in the given order with their values percent-encoded. Empty when a part is "." or
// "..": HTTP clients and servers resolve such a segment however it is encoded (Qt's own
// request line does), so it would name another path; no id of the service is one.
QString serviceUrl(const QString &path, const QStringList &parts = {}, const Query &query = {})
{
    // The path is appended as it stands, so callers must pass text that needs no encoding; outside
    // values belong in the parts or the query.
    QString url = Config::dasHostAddress() + path;
    for (const QString &part : parts) {
        // Tested on the raw text, before encoding hides the dots. Only these two exact values are
        // refused; "a.b" passes. The empty result travels through the verb method to unsendable(),
        // which reports it instead of sending.
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return {};
        // The parts "42" and "ack" extend "/api/v3/console/commands" to
        // "/api/v3/console/commands/42/ack".
        url += QLatin1Char('/') + segment(part);
    }
    // Only the values are encoded, so an "&" inside one becomes "%26" and cannot start a new item.
    // The names go in unchanged and must be fit for a URL already.
    QStringList items;
    for (const auto &item : query)
        items << item.first + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(item.second));
    if (!items.isEmpty())
        url += QLatin1Char('?') + items.join(QLatin1Char('&'));
    return url;
}

// With the default tag, replies of type "relay" and of type "console" both end in relayResponse.
QString tagOrRelay(const QString &tag)
{
    return tag.isEmpty() ? kRelay : tag;
}

// Adds a text member only when it is not empty.
void insertOptional(QJsonObject &body, const QString &name, const QString &value)
{
    if (!value.isEmpty())
        body.insert(name, value);
}

// Removes a member whose value is an empty text (or missing), as optional members go.
void dropEmpty(QJsonObject &body, const QString &name)
{
    // Numbers and booleans stay, 0 and false included; only null and empty text are removed.
    const QJsonValue value = body.value(name);
    if (value.isUndefined() || value.isNull() || (value.isString() && value.toString().isEmpty()))
        body.remove(name);
}

} // namespace

// --- Account ---

void NetworkServices::fetchAccount(const QString &token)
{
    get(serviceUrl(QStringLiteral("/api/v3/account/me")), kAccount, token);
}

// Every request of this section uses the account tag and accountResponse carries no tag, so a
// receiver can tell the replies apart only by their content.
void NetworkServices::fetchAccountDevices(const QString &token)
{
    get(serviceUrl(QStringLiteral("/api/v3/account/devices")), kAccount, token);
}

void NetworkServices::sendRegisterCode(const QString &email)
{
    // The empty token leaves out the Authorization header, and the final 0 keeps the manager's
    // time-out.
    post(serviceUrl(QStringLiteral("/api/v3/account/register/code")),
         {{QStringLiteral("email"), email}}, kAccount, {}, 0);
}

void NetworkServices::registerAccount(const QString &email, const QString &username,
                                      const QString &password, const QString &code,
                                      const QString &cid, const QString &deviceName,
                                      const QString &clientVersion)
{
    // All members are sent even when empty, unlike in relayJoin(), which leaves empty optional
    // texts out.
    post(serviceUrl(QStringLiteral("/api/v3/account/register")),
         {{QStringLiteral("email"), email},
          {QStringLiteral("username"), username},
          {QStringLiteral("password"), password},
          {QStringLiteral("code"), code},
          {QStringLiteral("cid"), cid},
          {QStringLiteral("device_name"), deviceName},
          {QStringLiteral("client_version"), clientVersion}},
         kAccount, {}, 0);
}

void NetworkServices::loginAccount(const QString &email, const QString &password,
                                   const QString &cid, const QString &deviceName,
                                   const QString &clientVersion)
{
    // No bearer token here either: the email and password in the body are the credentials.
    post(serviceUrl(QStringLiteral("/api/v3/account/login")),
         {{QStringLiteral("email"), email},
          {QStringLiteral("password"), password},
          {QStringLiteral("cid"), cid},
          {QStringLiteral("device_name"), deviceName},
          {QStringLiteral("client_version"), clientVersion}},
         kAccount, {}, 0);
}

// The refresh token goes in the body without an Authorization header, so the call does not depend
// on an access token. The class stores no tokens, so the caller must take new ones from
// accountResponse and pass them to later requests.
void NetworkServices::refreshAccountToken(const QString &refreshToken, const QString &cid)
{
    post(serviceUrl(QStringLiteral("/api/v3/account/token/refresh")),
         {{QStringLiteral("refresh_token"), refreshToken}, {QStringLiteral("cid"), cid}}, kAccount,
         {}, 0);
}

void NetworkServices::logoutAccount(const QString &token, const QString &refreshToken)
{
    // The access token goes in the header and the refresh token in the body. Nothing is cleared
    // here, since this class holds neither.
    post(serviceUrl(QStringLiteral("/api/v3/account/logout")),
         {{QStringLiteral("refresh_token"), refreshToken}}, kAccount, token, 0);
}

void NetworkServices::bindDevice(const QString &token, const QString &cid,
                                 const QString &deviceName, const QString &clientVersion)
{
    // The same three device fields as in loginAccount(), but under a bearer token in place of the
    // password.
    post(serviceUrl(QStringLiteral("/api/v3/account/devices/bind")),
         {{QStringLiteral("cid"), cid},
          {QStringLiteral("device_name"), deviceName},
          {QStringLiteral("client_version"), clientVersion}},
         kAccount, token, 0);
}

void NetworkServices::unbindAccountDevice(const QString &token, const QString &deviceId)
{
    // The id becomes a single encoded segment, so "a/b" cannot reach a deeper path. An id of ".."
    // yields an empty URL, and no DELETE is sent.
    deleteResource(serviceUrl(QStringLiteral("/api/v3/account/devices"), {deviceId}), kAccount,
                   token);
}

// --- Settings sync ---

void NetworkServices::fetchSyncItems(const QString &token, const QString &nameSpace)
{
    // An empty namespace leaves the query out altogether instead of sending "namespace=" without a
    // value.
    Query query;
    if (!nameSpace.isEmpty())
        query << qMakePair(QStringLiteral("namespace"), nameSpace);
    get(serviceUrl(QStringLiteral("/api/v3/sync/items"), {}, query), kSync, token);
}

void NetworkServices::putSyncItem(const QString &token, const QString &nameSpace,
                                  const QString &key, int baseRevision, const QJsonObject &payload)
{
    // Namespace "ui" and key "theme" address "/api/v3/sync/items/ui/theme". Nothing here tracks
    // revisions, so the caller must supply the base revision that belongs to its payload.
    put(serviceUrl(QStringLiteral("/api/v3/sync/items"), {nameSpace, key}),
        {{QStringLiteral("base_revision"), baseRevision}, {QStringLiteral("payload"), payload}},
        kSync, token);
}

// --- Traffic figures and release check ---

void NetworkServices::fetchCloudQuota(const QString &token)
{
    get(serviceUrl(QStringLiteral("/api/v3/cloud/quota")), QStringLiteral("cloud"), token);
}

// No exception from the consent gate is made here: prepare() still asks
// PrivacyConsent::allowsUrl() about this URL, so the permission to send it without consent has to
// come from there. A change of this path must be matched by that check.
void NetworkServices::fetchLatestRelease(const QString &platform)
{
    get(serviceUrl(QStringLiteral("/api/v3/releases/latest"), {},
                   {qMakePair(QStringLiteral("platform"), platform)}),
        QStringLiteral("release"), {});
}

// --- Live console ---

void NetworkServices::consoleHeartbeat(const QString &token, const QJsonObject &body)
{
    // All requests of this section share the console tag, so consoleResponse receives their
    // "console" replies alike and its receiver must go by the object.
    post(serviceUrl(QStringLiteral("/api/v3/console/heartbeat")), body, kConsole, token, 0);
}

// The limit is sent as decimal text after the cid, so 5 gives "&limit=5"; its range is not checked
// here.
void NetworkServices::consolePollCommands(const QString &token, const QString &cid, int limit)
{
    get(serviceUrl(QStringLiteral("/api/v3/console/commands/poll"), {},
                   {qMakePair(QStringLiteral("cid"), cid),
                    qMakePair(QStringLiteral("limit"), QString::number(limit))}),
        kConsole, token);
}

// Neither the path nor a query names the computer, so anything that identifies it must already be
// in the body.
void NetworkServices::consolePostSnapshot(const QString &token, const QJsonObject &body)
{
    post(serviceUrl(QStringLiteral("/api/v3/console/ports/snapshot")), body, kConsole, token, 0);
}

void NetworkServices::consolePostEvents(const QString &token, const QJsonObject &body)
{
    post(serviceUrl(QStringLiteral("/api/v3/console/events")), body, kConsole, token, 0);
}

void NetworkServices::consoleAckCommand(const QString &token, const QString &commandId,
                                        const QJsonObject &body)
{
    // The id sits in the middle of the path, so the fixed word after it is passed as a part too;
    // encoding leaves its letters unchanged.
    post(serviceUrl(QStringLiteral("/api/v3/console/commands"), {commandId, QStringLiteral("ack")}),
         body, kConsole, token, 0);
}

void NetworkServices::consolePostResult(const QString &token, const QString &commandId,
                                        const QJsonObject &body)
{
    // A copy, because the caller's object is const. A body with "message" set to "" goes out
    // without that member, while the other members stay as given.
    QJsonObject sent = body;
    dropEmpty(sent, QStringLiteral("error_code"));
    dropEmpty(sent, QStringLiteral("message"));
    post(serviceUrl(QStringLiteral("/api/v3/console/commands"),
                    {commandId, QStringLiteral("result")}),
         sent, kConsole, token, 0);
}

// --- Relays and guest shares ---

void NetworkServices::relayFetchTargets(const QString &token, const QString &cid,
                                        const QString &tag)
{
    // An empty cid sends the bare path without a query.
    Query query;
    if (!cid.isEmpty())
        query << qMakePair(QStringLiteral("cid"), cid);
    get(serviceUrl(QStringLiteral("/api/v3/relay/targets"), {}, query), tagOrRelay(tag), token);
}

void NetworkServices::relayOpenSession(const QString &token, const QString &cid,
                                       const QString &sessionId, const QString &portKey,
                                       const QString &tag)
{
    // A caller with several openings under way can give each its own "relayop:" tag:
    // relayOperationResponse hands the tag back, whereas relayResponse carries none.
    post(serviceUrl(QStringLiteral("/api/v3/relay/sessions")),
         {{QStringLiteral("cid"), cid},
          {QStringLiteral("session_id"), sessionId},
          {QStringLiteral("port_key"), portKey}},
         tagOrRelay(tag), token, 0);
}

void NetworkServices::relayCloseSession(const QString &token, const QString &relayId)
{
    // The tag is fixed, so it does not tell which relay a reply or an error belongs to.
    deleteResource(serviceUrl(QStringLiteral("/api/v3/relay/sessions"), {relayId}), kRelay, token);
}

void NetworkServices::relayCloseGuestSession(const QString &guestToken, const QString &relayId)
{
    // The guest token alone: this request carries no account credentials.
    const QString url = serviceUrl(QStringLiteral("/api/v3/relay/sessions"), {relayId});
    // Calls prepare() directly because deleteResource() has no parameter for a guest token; the
    // consent and empty-URL checks still apply. The text "DELETE (guest)" appears only in the log.
    if (const auto request = prepare("DELETE (guest)", url, kRelay, {}, guestToken, false))
        m_manager.deleteResource(*request);
}

void NetworkServices::relayJoin(const QString &code, const QString &passcode,
                                const QString &guestName, const QString &tag)
{
    // The code is always present, while an empty passcode or guest name is left out. The request
    // has no Authorization header, so joining works without an account token.
    QJsonObject body{{QStringLiteral("code"), code}};
    insertOptional(body, QStringLiteral("passcode"), passcode);
    insertOptional(body, QStringLiteral("guest_name"), guestName);
    post(serviceUrl(QStringLiteral("/api/v3/relay/join")), body, tagOrRelay(tag), {}, 0);
}

// The path holds the code in encoded form, but the tag holds it as typed, so relayPeekResponse
// returns exactly the text that was asked about. A caller can compare it with the current input
// and ignore an answer to an earlier code.
void NetworkServices::relayPeekShare(const QString &code)
{
    get(serviceUrl(QStringLiteral("/api/v3/relay/join"), {code}),
        QStringLiteral("relaypeek:") + code, {});
}

void NetworkServices::relayListShares(const QString &token, const QString &cid)
{
    Query query;
    if (!cid.isEmpty())
        query << qMakePair(QStringLiteral("cid"), cid);
    get(serviceUrl(QStringLiteral("/api/v3/relay/shares"), {}, query), QStringLiteral("share:list"),
        token);
}

// With an empty cid, relayListShares() asks for this same URL; only the tag separates the two.
// "shareall" leads to relayShareOverviewResponse, "share:list" to relayShareResponse.
void NetworkServices::relayListAllShares(const QString &token)
{
    get(serviceUrl(QStringLiteral("/api/v3/relay/shares")), QStringLiteral("shareall"), token);
}

void NetworkServices::relayCreateShare(const QString &token, const QJsonObject &body)
{
    // Works on a copy, since the caller's object is const; members not named below pass through
    // unchanged.
    QJsonObject sent = body;
    dropEmpty(sent, QStringLiteral("label"));
    dropEmpty(sent, QStringLiteral("passcode"));
    // Always present, as the service expects: relay as a bool (missing means no relay)
    // and the lifetime as an integer.
    sent.insert(QStringLiteral("relay"), body.value(QStringLiteral("relay")).toBool());
    // A missing or non-numeric lifetime becomes 0 and is sent as that; 3600 stays 3600.
    sent.insert(QStringLiteral("ttl_seconds"),
                body.value(QStringLiteral("ttl_seconds")).toInteger());
    post(serviceUrl(QStringLiteral("/api/v3/relay/shares")), sent, QStringLiteral("share:create"),
         token, 0);
}

void NetworkServices::relayRevokeShare(const QString &token, const QString &shareId)
{
    // The tag names the operation but not the share, so a caller revoking several at once cannot
    // match replies to ids by the tag.
    deleteResource(serviceUrl(QStringLiteral("/api/v3/relay/shares"), {shareId}),
                   QStringLiteral("share:revoke"), token);
}
