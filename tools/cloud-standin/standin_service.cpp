/*
 * Answers the JSON API from in-memory state and holds the password, token and quota rules behind
 * it. A request enters at handleApi(), which first sweeps out what has run out, then finds the
 * route, checks body and bearer token, and calls the handler with a filled Call. Replies are built
 * by ok() and refuse(), so they share one shape. The token and account lookups return pointers
 * into m_state, which hold only as long as the container behind them is not changed. Times are
 * milliseconds from m_clock, which setClock() can replace.
 */
#include "standin_service.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace standin {

namespace {

// The URL alphabet without padding lets the result stand in an address or header unescaped; 16
// bytes give 22 characters.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Compares without stopping at the first difference, so timing tells nothing.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of all byte pairs; a single unequal pair leaves a nonzero value.
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

// Derives a 32-byte key with a fresh 16-byte salt, so equal passwords give different strings.
// Iterations and salt are stored beside the key because verifyPassword() needs them to repeat the
// derivation. Base64 has no "$", which keeps the four parts separable.
QString hashPassword(const QString &password, int iterations)
{
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, 32);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool verifyPassword(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool numeric = false;
    const int iterations = parts[1].toInt(&numeric);
    // The upper bound keeps a stored string from demanding an endless derivation.
    if (!numeric || iterations < 1 || iterations > 10000000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    // Derives as many bytes as the stored key has, so the two can be compared at equal length.
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, expected.size());
    // An empty stored key would lead to an empty derived one, and the two would match for any
    // password; the first test rules that out.
    return !expected.isEmpty() && sameBytes(key, expected);
}

// The argument counts random bytes, not characters: 32 bytes become 43 characters.
QString randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(base64Url(raw));
}

// Gives 64 lowercase hex digits. Tokens are looked up by this value, so whatever stores a token
// hash must produce it the same way.
QByteArray tokenHash(const QString &token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Accepts a JSON number or a string of digits, but no fractions: 1.5 is cut to 1, differs from the
// original and is refused, while " 42 " is trimmed and gives 42.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (value.isDouble()) {
        // d != d is true only for NaN. The range test has to come before the cast, because
        // converting a double outside the qint64 range is undefined.
        const double d = value.toDouble();
        // 2^63 is not representable as qint64; stay strictly below it.
        if (d != d || d < -9.2e18 || d > 9.2e18 || d != static_cast<double>(qint64(d)))
            return std::nullopt;
        return qint64(d);
    }
    if (value.isString()) {
        bool numeric = false;
        const qint64 n = value.toString().trimmed().toLongLong(&numeric);
        if (numeric)
            return n;
    }
    return std::nullopt;
}

QString normalizedEmail(const QString &email)
{
    return email.trimmed().toLower();
}

StandinService::StandinService(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{}

void StandinService::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

qint64 StandinService::now() const
{
    return m_clock();
}

void StandinService::setBaseAddress(const QString &address)
{
    m_baseAddress = address;
}

void StandinService::restoreState(const StandinState &state)
{
    // Emits no stateChanged: loading a state is not reported as a change to it.
    m_state = state;
}

void StandinService::touchState()
{
    emit stateChanged();
}

// Every route of the service. A "*" section takes one path section (an id), which the
// handler finds in Call::args, decoded.
QList<StandinService::Route> StandinService::routes()
{
    const QString account = QStringLiteral("account");
    const QString sync = QStringLiteral("sync");
    const QString quota = QStringLiteral("quota");
    const QString release = QStringLiteral("release");
    const QString console = QStringLiteral("console");
    const QString relay = QStringLiteral("relay");
    // Splits a pattern into sections, the form in which handleApi() compares it.
    auto p = [](const char *path) { return QString::fromLatin1(path).split(QLatin1Char('/')); };
    return {
        {"GET", p("account/me"), account, Auth::Bearer, &StandinService::accountMe},
        {"GET", p("account/devices"), account, Auth::Bearer, &StandinService::accountDevices},
        {"POST", p("account/register/code"), account, Auth::None, &StandinService::registerCode},
        {"POST", p("account/register"), account, Auth::None, &StandinService::registerAccount},
        {"POST", p("account/login"), account, Auth::None, &StandinService::login},
        {"POST", p("account/token/refresh"), account, Auth::None, &StandinService::refreshToken},
        {"POST", p("account/logout"), account, Auth::None, &StandinService::logout},
        {"POST", p("account/devices/bind"), account, Auth::Bearer, &StandinService::bindDevice},
        {"DELETE", p("account/devices/*"), account, Auth::Bearer, &StandinService::unbindDevice},
        {"GET", p("sync/items"), sync, Auth::Bearer, &StandinService::syncItems},
        {"PUT", p("sync/items/*/*"), sync, Auth::Bearer, &StandinService::putSyncItem},
        {"GET", p("cloud/quota"), quota, Auth::Bearer, &StandinService::cloudQuota},
        {"GET", p("releases/latest"), release, Auth::None, &StandinService::latestRelease},
        {"POST", p("console/heartbeat"), console, Auth::Bearer, &StandinService::consoleHeartbeat},
        {"GET", p("console/commands/poll"), console, Auth::Bearer, &StandinService::consolePoll},
        {"POST", p("console/ports/snapshot"), console, Auth::Bearer,
         &StandinService::consoleSnapshot},
        {"POST", p("console/events"), console, Auth::Bearer, &StandinService::consoleEvents},
        {"POST", p("console/commands/*/ack"), console, Auth::Bearer, &StandinService::consoleAck},
        {"POST", p("console/commands/*/result"), console, Auth::Bearer,
         &StandinService::consoleResult},
        {"GET", p("relay/targets"), relay, Auth::Bearer, &StandinService::relayTargets},
        {"POST", p("relay/sessions"), relay, Auth::Bearer, &StandinService::relayOpenSession},
        // Bearer or guest token: the handler checks which.
        {"DELETE", p("relay/sessions/*"), relay, Auth::None, &StandinService::relayCloseSession},
        {"POST", p("relay/join"), relay, Auth::None, &StandinService::relayJoin},
        {"GET", p("relay/join/*"), relay, Auth::None, &StandinService::relayPeek},
        {"GET", p("relay/shares"), relay, Auth::Bearer, &StandinService::listShares},
        {"POST", p("relay/shares"), relay, Auth::Bearer, &StandinService::createShare},
        {"DELETE", p("relay/shares/*"), relay, Auth::Bearer, &StandinService::revokeShareRoute},
    };
}

HttpReply StandinService::ok(const QString &type, QJsonObject members)
{
    // Inserted last, so a "type" or "status" among the members is overwritten.
    members.insert(QStringLiteral("type"), type);
    members.insert(QStringLiteral("status"), true);
    HttpReply reply;
    reply.json = members;
    return reply;
}

HttpReply StandinService::refuse(const QString &type, int status, const QString &code,
                                 const QString &description, QJsonObject members)
{
    // An empty type leaves the member out; handleApi() uses this when no route was chosen and
    // there is no type to name.
    if (!type.isEmpty())
        members.insert(QStringLiteral("type"), type);
    members.insert(QStringLiteral("status"), false);
    members.insert(QStringLiteral("code"), code);
    members.insert(QStringLiteral("description"), description);
    HttpReply reply;
    reply.status = status;
    reply.json = members;
    return reply;
}

HttpReply StandinService::handleApi(const HttpRequest &request)
{
    // Read once and passed on in the Call, so the token check and the handler judge expiry by the
    // same moment.
    const qint64 now = m_clock();
    // Runs before routing, so a handler does not meet shares or codes that had already expired.
    sweep();
    // Sections after "/api/v3".
    const QStringList path = request.segments.mid(2);
    bool pathKnown = false;
    for (const Route &route : routes()) {
        if (route.pattern.size() != path.size())
            continue;
        QStringList args;
        bool match = true;
        for (int i = 0; i < path.size() && match; ++i) {
            if (route.pattern[i] == QLatin1String("*"))
                args.append(path[i]);
            else
                match = route.pattern[i] == path[i];
        }
        if (!match)
            continue;
        // Remembers that the path exists even if the method does not fit; the search goes on, as a
        // later entry may have the same path with the right method. This is what separates 405
        // from 404 below.
        pathKnown = true;
        if (route.method != request.method)
            continue;

        Call call{request, {}, args, nullptr, nullptr, route.type, now};
        if (request.method == "POST" || request.method == "PUT") {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
            // An empty or blank body passes and leaves an empty object for the handler to judge.
            // Malformed text and arrays such as [] get 400, even before the access token is looked
            // at.
            if (!request.body.trimmed().isEmpty() && !document.isObject())
                return refuse(route.type, 400, QStringLiteral("invalid_json"),
                              QStringLiteral("The request body is not a JSON object."));
            call.body = document.object();
        }
        if (route.auth == Auth::Bearer) {
            call.token = tokenByAccess(request.authorization, now);
            // Indexing a Qt map with an unknown key would insert an empty account; tokenByAccess()
            // has already checked that the account exists.
            call.account = call.token ? &m_state.accounts[call.token->accountId] : nullptr;
            if (!call.account)
                return refuse(route.type, 401, QStringLiteral("unauthorized"),
                              QStringLiteral("Sign in again: the access token is missing, "
                                             "unknown or expired."));
        }
        return (this->*route.handler)(call);
    }
    if (pathKnown)
        return refuse({}, 405, QStringLiteral("method_not_allowed"),
                      QStringLiteral("This address does not take that method."));
    return refuse({}, 404, QStringLiteral("not_found"),
                  QStringLiteral("There is no such address on this service."));
}

// Finds the token pair for an "Authorization: Bearer" value, with the scheme in any letter case.
// The state holds only hashes, so the presented token is hashed before the search. Null covers a
// missing, unknown or expired token and one whose account is gone.
TokenPair *StandinService::tokenByAccess(const QByteArray &authorization, qint64 now)
{
    const QByteArray scheme("bearer ");
    // A value no longer than the 7 characters of the scheme has no token after it.
    if (authorization.size() <= scheme.size() ||
        authorization.left(scheme.size()).toLower() != scheme)
        return nullptr;
    const QString token = QString::fromUtf8(authorization.mid(scheme.size()).trimmed());
    if (token.isEmpty())
        return nullptr;
    const QByteArray hash = tokenHash(token);
    for (TokenPair &pair : m_state.tokens) {
        if (pair.accessHash == hash) {
            // A token is already expired in the very millisecond of accessExpiresAt.
            if (pair.accessExpiresAt <= now || !m_state.accounts.contains(pair.accountId))
                return nullptr;
            return &pair;
        }
    }
    return nullptr;
}

Account *StandinService::accountByEmail(const QString &email)
{
    const QString key = normalizedEmail(email);
    for (Account &account : m_state.accounts) {
        // Only the argument is normalized here, so accounts must be stored with trimmed, lowercase
        // addresses to be found.
        if (account.email == key)
            return &account;
    }
    return nullptr;
}

const Account *StandinService::accountByEmail(const QString &email) const
{
    return const_cast<StandinService *>(this)->accountByEmail(email);
}

// Finds the account by one of its devices and returns the first that lists the id, so the result
// is unambiguous only while a device belongs to a single account.
Account *StandinService::accountOf(const QString &cid)
{
    for (Account &account : m_state.accounts) {
        if (account.devices.contains(cid))
            return &account;
    }
    return nullptr;
}

QString StandinService::monthOf(qint64 now)
{
    // Months change at midnight UTC, whatever the local time zone; now = 0 gives "1970-01". The
    // text is the key of Account::traffic, so a new month starts from zero without any reset.
    return QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).toString(QStringLiteral("yyyy-MM"));
}

// Remaining bytes of one direction this month: what is left of the free limit, plus the
// bought balance; never below 0.
qint64 StandinService::remaining(const Account &account, bool up, qint64 now) const
{
    const MonthTraffic traffic = account.traffic.value(monthOf(now));
    const qint64 used = up ? traffic.up : traffic.down;
    const qint64 limit = up ? account.upFreeLimit : account.downFreeLimit;
    // Use beyond the free limit counts as nothing left, not as a debt: with a limit of 100, 130
    // used and 50 bought, the result is 50, not 20.
    const qint64 free = used < limit ? limit - used : 0;
    const qint64 total = free + account.purchasedBytes;
    return total < 0 ? 0 : total;
}

bool StandinService::upQuotaSpent(const Account &account, qint64 now) const
{
    // Without enforcement the quota never counts as spent, whatever the counters say.
    return account.quotaEnforced && remaining(account, true, now) <= 0;
}

bool StandinService::anyQuotaSpent(const Account &account, qint64 now) const
{
    return account.quotaEnforced &&
           (remaining(account, true, now) <= 0 || remaining(account, false, now) <= 0);
}

void StandinService::countTraffic(Account &account, qint64 up, qint64 down, qint64 now)
{
    if (up == 0 && down == 0)
        return;
    MonthTraffic &traffic = account.traffic[monthOf(now)];
    // Saturate instead of wrapping: a counter is 64-bit but the figures may be set near it.
    traffic.up = up > std::numeric_limits<qint64>::max() - traffic.up
                     ? std::numeric_limits<qint64>::max()
                     : traffic.up + up;
    // The subtraction tests for room before adding, since signed overflow is undefined: with 10
    // left below the maximum, adding 25 stores the maximum.
    traffic.down = down > std::numeric_limits<qint64>::max() - traffic.down
                       ? std::numeric_limits<qint64>::max()
                       : traffic.down + down;
    touchState();
}

// Removes or ends whatever has run out by the clock. It has no timer of its own in this code;
// handleApi() calls it at the start of a request.
void StandinService::sweep()
{
    const qint64 now = m_clock();
    // Shares past their end: listed as revoked with "expired"; their relays close.
    QStringList expired;
    for (const Share &share : qAsConst(m_state.shares)) {
        // An expiresAt of 0 means the share has no end. Ids are collected first, so that
        // revokeShare() is not called while m_state.shares is being walked.
        if (share.expiresAt > 0 && share.expiresAt <= now)
            expired.append(share.id);
    }
    for (const QString &id : qAsConst(expired))
        revokeShare(id, QStringLiteral("expired"));

    // Relays whose tickets were never used in time.
    QStringList stale;
    for (const Relay &relay : qAsConst(m_relays)) {
        const bool waiting = !relay.hostTicketUsed || !relay.guestTicketUsed;
        // Both tests matter: a paired relay is left alone however old it is, and an unpaired one
        // goes only while a ticket is still unused.
        if (!relay.paired && waiting && now - relay.createdAt > kTicketLifetimeMs)
            stale.append(relay.id);
    }
    for (const QString &id : qAsConst(stale))
        endRelay(id, QStringLiteral("closing"));

    for (auto it = m_codes.begin(); it != m_codes.end();) {
        // erase() returns the next entry, so the iterator advances only when nothing was removed.
        if (it->expiresAt <= now)
            it = m_codes.erase(it);
        else
            ++it;
    }
    // Sessions gone for a day are forgotten (their computer shows offline meanwhile).
    for (auto device = m_sessions.begin(); device != m_sessions.end();) {
        for (auto it = device->begin(); it != device->end();) {
            // An open socket keeps a session however long ago it was last seen.
            if (it->sockets == 0 && now - it->lastSeen > 24LL * 3600 * 1000)
                it = device->erase(it);
            else
                ++it;
        }
        // Drops a device once its last session is gone, so no empty entries pile up.
        if (device->isEmpty())
            device = m_sessions.erase(device);
        else
            ++device;
    }
    for (auto it = m_peeks.begin(); it != m_peeks.end();) {
        QList<qint64> &times = it.value();
        // Keeps a sliding window of 60 seconds and relies on the times being in ascending order.
        // With times 0 and 30000 at now = 70000, the first goes and the second stays.
        while (!times.isEmpty() && now - times.first() >= 60000)
            times.removeFirst();
        if (times.isEmpty())
            it = m_peeks.erase(it);
        else
            ++it;
    }
}

} // namespace standin
