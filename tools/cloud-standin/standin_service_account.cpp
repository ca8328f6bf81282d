// Accounts, tokens, devices, settings items, traffic figures and the release answer.
#include "standin_service.h"

#include <QJsonDocument>
#include <QRandomGenerator>

namespace standin {

namespace {

// The reply type shared by the account, device and sign-in handlers; the settings, quota and
// release handlers each pass their own.
const QString kAccount = QStringLiteral("account");

// A check of shape only, run on the normalized address by registerCode and registerAccount before
// they look anything up.
bool looksLikeEmail(const QString &email)
{
    const int at = email.indexOf(QLatin1Char('@'));
    // A missing "@" gives -1 and a leading one gives 0, so one test refuses both. The other two
    // tests refuse a second "@" and an empty domain.
    if (at <= 0 || at != email.lastIndexOf(QLatin1Char('@')) || at == email.size() - 1)
        return false;
    if (email.size() > 254)
        return false;
    // isSpace also catches spaces outside ASCII; the comparison with 0x21 catches control
    // characters.
    for (const QChar c : email) {
        if (c.isSpace() || c.unicode() < 0x21)
            return false;
    }
    return email.indexOf(QLatin1Char('.'), at) > at + 1;
}

// A missing member and one that is not a string both come back as empty text, so the callers'
// checks for empty text cover either case.
QString textMember(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

} // namespace

// The password hash is left out on purpose: this object goes into replies to clients.
QJsonObject StandinService::userJson(const Account &account)
{
    return {{QStringLiteral("id"), account.id},
            {QStringLiteral("email"), account.email},
            {QStringLiteral("username"), account.username},
            {QStringLiteral("confirmed"), account.confirmed},
            {QStringLiteral("created_at"), account.createdAt}};
}

QJsonObject StandinService::deviceJson(const Device &device, qint64 now) const
{
    // "online" is not stored with the device; it is worked out for the given moment from the
    // console sessions, so the same device can read differently in two replies.
    return {{QStringLiteral("cid"), device.cid},
            {QStringLiteral("name"), device.name},
            {QStringLiteral("client_version"), device.clientVersion},
            {QStringLiteral("bound_at"), device.boundAt},
            {QStringLiteral("online"), currentLiveSession(device.cid, now) != nullptr}};
}

// A new sign-in: a fresh pair of tokens and the members login, register and refresh share.
QJsonObject StandinService::signInMembers(Account &account, const QString &cid, qint64 now)
{
    // The plain tokens exist only in the returned members. The state keeps just their hashes, so a
    // token the client loses cannot be sent to it again.
    const QString access = randomToken();
    const QString refresh = randomToken();
    TokenPair pair;
    pair.accessHash = tokenHash(access);
    pair.refreshHash = tokenHash(refresh);
    pair.accountId = account.id;
    pair.cid = cid;
    // Seconds become milliseconds. Widening first matters, because a 32-bit product would overflow
    // above 2,147,483 seconds, about 24.8 days.
    pair.accessExpiresAt = now + qint64(m_state.accessLifetimeSeconds) * 1000;
    pair.refreshExpiresAt = now + kRefreshTokenLifetimeMs;
    // The pair is added beside the existing ones, so earlier sign-ins of the account stay valid
    // and several computers can be signed in at once.
    m_state.tokens.append(pair);
    touchState();
    return {{QStringLiteral("user"), userJson(account)},
            {QStringLiteral("access_token"), access},
            {QStringLiteral("refresh_token"), refresh},
            {QStringLiteral("token_type"), QStringLiteral("Bearer")},
            {QStringLiteral("expires_in"), m_state.accessLifetimeSeconds}};
}

// Binds a computer to an account; a computer bound to another account moves over.
void StandinService::bindDeviceTo(Account &account, const QString &cid, const QString &name,
                                  const QString &clientVersion, qint64 now)
{
    // Removing the id from the other accounts first keeps a computer under a single account. The
    // device limit is not tested here; callers that enforce it do so before the call.
    for (Account &other : m_state.accounts) {
        if (other.id != account.id)
            other.devices.remove(cid);
    }
    // The index operator creates an empty entry for a new computer, and its empty cid is what
    // marks it as new. The test must therefore come before cid is assigned; binding again then
    // keeps the first boundAt and only refreshes the name and version.
    Device &device = account.devices[cid];
    if (device.cid.isEmpty())
        device.boundAt = now;
    device.cid = cid;
    device.name = name.trimmed().left(64);
    device.clientVersion = clientVersion.left(32);
    touchState();
}

HttpReply StandinService::accountMe(Call &call)
{
    // The handler uses call.account without a null test, so it must only be reached with a
    // signed-in account filled in. The other handlers that use call.account rely on the same.
    return ok(kAccount, {{QStringLiteral("user"), userJson(*call.account)}});
}

HttpReply StandinService::accountDevices(Call &call)
{
    QJsonArray devices;
    for (const Device &device : qAsConst(call.account->devices))
        devices.append(deviceJson(device, call.now));
    return ok(kAccount, {{QStringLiteral("devices"), devices}});
}

HttpReply StandinService::registerCode(Call &call)
{
    const QString email = normalizedEmail(textMember(call.body, "email"));
    if (!looksLikeEmail(email))
        return refuse(kAccount, 400, QStringLiteral("invalid_email"),
                      QStringLiteral("Enter a valid e-mail address."));
    if (accountByEmail(email))
        return refuse(kAccount, 409, QStringLiteral("email_taken"),
                      QStringLiteral("An account with this e-mail address exists already."));
    // The number runs from 0 to 999999 and is padded to six digits, so 42 becomes "000042". Codes
    // must therefore be compared as text, as registerAccount does.
    RegisterCode code;
    code.code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10,
                                         QLatin1Char('0'));
    code.expiresAt = call.now + kRegisterCodeLifetimeMs;
    // Inserting replaces an earlier code for the address along with its count of wrong tries, so
    // only the newest code works.
    m_codes.insert(email, code);
    // The reply does not contain the code; this signal is what hands it on.
    emit registrationCodeIssued(email, code.code);
    return ok(kAccount, {{QStringLiteral("description"),
                          QStringLiteral("A registration code was sent to %1.").arg(email)},
                         {QStringLiteral("expires_in"), int(kRegisterCodeLifetimeMs / 1000)}});
}

HttpReply StandinService::registerAccount(Call &call)
{
    // The input checks come before the code is looked at, so a bad user name or a short password
    // does not use up one of the tries.
    const QString email = normalizedEmail(textMember(call.body, "email"));
    const QString username = textMember(call.body, "username").trimmed();
    const QString password = textMember(call.body, "password");
    const QString codeText = textMember(call.body, "code").trimmed();
    if (!looksLikeEmail(email))
        return refuse(kAccount, 400, QStringLiteral("invalid_email"),
                      QStringLiteral("Enter a valid e-mail address."));
    if (username.isEmpty() || username.size() > 64)
        return refuse(kAccount, 400, QStringLiteral("invalid_username"),
                      QStringLiteral("Choose a user name of 1 to 64 characters."));
    if (password.size() < 8 || password.size() > 256)
        return refuse(kAccount, 400, QStringLiteral("weak_password"),
                      QStringLiteral("Choose a password of at least 8 characters."));
    // Checked again although registerCode did so, because the address may have been registered
    // after the code was issued.
    if (accountByEmail(email))
        return refuse(kAccount, 409, QStringLiteral("email_taken"),
                      QStringLiteral("An account with this e-mail address exists already."));
    auto code = m_codes.find(email);
    // The end test must come first, since the other two read through the iterator. A code is
    // already expired at the very millisecond of expiresAt, and presenting it then counts as a
    // wrong try too.
    if (code == m_codes.end() || code->expiresAt <= call.now || code->code != codeText) {
        // Five wrong codes void the code: a new one must be asked for.
        if (code != m_codes.end() && ++code->wrongTries >= 5)
            m_codes.erase(code);
        return refuse(kAccount, 400, QStringLiteral("invalid_code"),
                      QStringLiteral("The registration code is wrong or has expired."));
    }
    // Tested before the code is erased, so a registration refused for this reason leaves the code
    // usable until it expires.
    if (m_state.accounts.size() >= kMaxAccounts)
        return refuse(kAccount, 409, QStringLiteral("account_limit"),
                      QStringLiteral("This service takes no more accounts."));
    m_codes.erase(code);

    Account account;
    account.id = m_state.nextAccountId++;
    account.email = email;
    account.username = username;
    account.passwordHash = hashPassword(password);
    account.confirmed = !m_state.holdNewAccounts;
    account.createdAt = call.now;
    // From here on the entry in the map is used, not the local copy: a device bound to the local
    // one would be lost when the method returns.
    Account &stored = m_state.accounts[account.id] = account;
    const QString cid = textMember(call.body, "cid").trimmed();
    // An empty or overlong id only skips the binding; the registration itself still succeeds.
    if (!cid.isEmpty() && cid.size() <= 64)
        bindDeviceTo(stored, cid, textMember(call.body, "device_name"),
                     textMember(call.body, "client_version"), call.now);
    touchState();
    // The answer is a refusal although the account has been stored and its code used up. No tokens
    // are issued, and a second attempt with the same address gets "email_taken".
    if (!stored.confirmed)
        return refuse(kAccount, 403, QStringLiteral("account_pending_review"),
                      QStringLiteral("Thank you for registering. The account is waiting for "
                                     "review; you can sign in once it is confirmed."));
    return ok(kAccount, signInMembers(stored, cid, call.now));
}

HttpReply StandinService::login(Call &call)
{
    Account *account = accountByEmail(textMember(call.body, "email"));
    // One answer for an unknown address and a wrong password.
    if (!account || !verifyPassword(textMember(call.body, "password"), account->passwordHash))
        return refuse(kAccount, 401, QStringLiteral("invalid_credentials"),
                      QStringLiteral("The e-mail address or the password is wrong."));
    // Tested after the password, so only someone who knows the password learns that the account is
    // waiting.
    if (!account->confirmed)
        return refuse(kAccount, 403, QStringLiteral("account_pending_review"),
                      QStringLiteral("The account is waiting for review; you can sign in once "
                                     "it is confirmed."));
    const QString cid = textMember(call.body, "cid").trimmed();
    // A full device list does not stop the sign-in, it only leaves a new computer unbound;
    // bindDevice answers 409 in that case. A computer already on the list is refreshed even when
    // the list is full.
    if (!cid.isEmpty() && cid.size() <= 64 &&
        (account->devices.contains(cid) || account->devices.size() < kMaxDevicesPerAccount))
        bindDeviceTo(*account, cid, textMember(call.body, "device_name"),
                     textMember(call.body, "client_version"), call.now);
    return ok(kAccount, signInMembers(*account, cid, call.now));
}

HttpReply StandinService::refreshToken(Call &call)
{
    const QString refresh = textMember(call.body, "refresh_token");
    const QByteArray hash = tokenHash(refresh);
    TokenPair *pair = nullptr;
    for (TokenPair &candidate : m_state.tokens) {
        // An empty text has a hash as well, so the test for empty text keeps a request without a
        // refresh token from being matched by hash.
        if (!refresh.isEmpty() && candidate.refreshHash == hash)
            pair = &candidate;
    }
    // The account is looked for with contains because the index operator below would create an
    // empty account for an unknown id.
    if (!pair || pair->refreshExpiresAt <= call.now || !m_state.accounts.contains(pair->accountId))
        return refuse(kAccount, 401, QStringLiteral("invalid_refresh_token"),
                      QStringLiteral("Sign in has expired. Please sign in again."));
    Account &account = m_state.accounts[pair->accountId];
    if (!account.confirmed)
        return refuse(kAccount, 403, QStringLiteral("account_pending_review"),
                      QStringLiteral("The account is waiting for review."));
    const QString access = randomToken();
    // The pair is changed in place rather than added anew, so the previous access token's hash is
    // gone at once, whatever the refresh mode.
    pair->accessHash = tokenHash(access);
    pair->accessExpiresAt = call.now + qint64(m_state.accessLifetimeSeconds) * 1000;
    const QString cid = textMember(call.body, "cid").trimmed();
    // A request that names no computer keeps the one recorded at sign-in.
    if (!cid.isEmpty())
        pair->cid = cid;
    QJsonObject members{{QStringLiteral("user"), userJson(account)},
                        {QStringLiteral("access_token"), access},
                        {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                        {QStringLiteral("expires_in"), m_state.accessLifetimeSeconds}};
    // Omit and Null leave the stored refresh hash and its expiry alone, so the presented token can
    // be used again until its original end. They differ only in the reply, which lacks the member
    // or carries it as null.
    switch (m_state.refreshMode) {
    case RefreshMode::Rotate: {
        // The used refresh token ends; the new one takes its place.
        const QString next = randomToken();
        pair->refreshHash = tokenHash(next);
        pair->refreshExpiresAt = call.now + kRefreshTokenLifetimeMs;
        members.insert(QStringLiteral("refresh_token"), next);
        break;
    }
    case RefreshMode::Omit:
        break;
    case RefreshMode::Null:
        members.insert(QStringLiteral("refresh_token"), QJsonValue::Null);
        break;
    }
    touchState();
    return ok(kAccount, members);
}

HttpReply StandinService::logout(Call &call)
{
    // Ends the sign-in named by the bearer token and the one named by the refresh token
    // (normally the same), so a client whose access token ran out can still end it.
    TokenPair *byAccess = tokenByAccess(call.request.authorization, call.now);
    // The hash is copied because byAccess points into the token list, which the loop below
    // shrinks.
    const QByteArray accessHash = byAccess ? byAccess->accessHash : QByteArray();
    const QString refresh = textMember(call.body, "refresh_token");
    const QByteArray refreshHash = refresh.isEmpty() ? QByteArray() : tokenHash(refresh);
    QList<QByteArray> ended;
    // Running backwards keeps removeAt from shifting entries not yet visited: with entries 0, 1
    // and 2, removing 2 leaves 0 and 1 in place. An empty hash means that token was not given or
    // not found, and it must match nothing.
    for (int i = m_state.tokens.size() - 1; i >= 0; --i) {
        const TokenPair &pair = m_state.tokens[i];
        if ((!accessHash.isEmpty() && pair.accessHash == accessHash) ||
            (!refreshHash.isEmpty() && pair.refreshHash == refreshHash)) {
            // Must precede removeAt, since pair refers to the entry being removed.
            ended.append(pair.accessHash);
            m_state.tokens.removeAt(i);
        }
    }
    if (ended.isEmpty())
        return refuse(kAccount, 401, QStringLiteral("unauthorized"),
                      QStringLiteral("There is no such sign-in."));
    touchState();
    // Sent once the pairs are gone, with the access hashes of the ended sign-ins, so that console
    // sockets opened with them can be closed.
    emit accessTokensEnded(ended);
    return ok(kAccount, {{QStringLiteral("description"), QStringLiteral("Signed out.")}});
}

HttpReply StandinService::bindDevice(Call &call)
{
    const QString cid = textMember(call.body, "cid").trimmed();
    if (cid.isEmpty() || cid.size() > 64)
        return refuse(kAccount, 400, QStringLiteral("device_invalid_cid"),
                      QStringLiteral("The device id is missing or too long."));
    // The limit applies to new computers only; one already bound can be bound again to change its
    // name or version when the list is full.
    if (!call.account->devices.contains(cid) &&
        call.account->devices.size() >= kMaxDevicesPerAccount)
        return refuse(kAccount, 409, QStringLiteral("device_limit_reached"),
                      QStringLiteral("This account has %1 computers already; unbind one first.")
                          .arg(kMaxDevicesPerAccount));
    bindDeviceTo(*call.account, cid, textMember(call.body, "device_name"),
                 textMember(call.body, "client_version"), call.now);
    return ok(kAccount,
              {{QStringLiteral("device"), deviceJson(call.account->devices[cid], call.now)},
               {QStringLiteral("description"), QStringLiteral("Device bound.")}});
}

HttpReply StandinService::unbindDevice(Call &call)
{
    // A missing path section gives empty text, which ends in the 404 below unless a device has
    // that id.
    const QString cid = call.args.value(0);
    if (!call.account->devices.contains(cid))
        return refuse(kAccount, 404, QStringLiteral("device_not_found"),
                      QStringLiteral("No computer with this id is bound to the account."));
    call.account->devices.remove(cid);
    // The ids are gathered first so that revokeShare does not run while m_state.shares is being
    // iterated. Only shares of this computer that belong to this account are taken.
    QStringList ids;
    for (const Share &share : qAsConst(m_state.shares)) {
        if (share.cid == cid && share.accountId == call.account->id)
            ids.append(share.id);
    }
    for (const QString &id : qAsConst(ids))
        revokeShare(id, QStringLiteral("device_unbound"));
    touchState();
    return ok(kAccount, {{QStringLiteral("cid"), cid}});
}

namespace {

QJsonObject itemJson(const SyncItem &item)
{
    QJsonObject json{{QStringLiteral("namespace"), item.ns},
                     {QStringLiteral("item_key"), item.key},
                     {QStringLiteral("revision"), item.revision}};
    // putSyncItem raises the revision with each store, so a stored item is above 0. An item at 0
    // goes out without payload and time, which tells a client in a conflict reply that the server
    // holds nothing under that key.
    if (item.revision > 0) {
        json.insert(QStringLiteral("payload"), item.payload);
        json.insert(QStringLiteral("updated_at"), item.updatedAt);
    }
    return json;
}

} // namespace

HttpReply StandinService::syncItems(Call &call)
{
    const QString ns =
        call.request.query.queryItemValue(QStringLiteral("namespace"), QUrl::FullyDecoded);
    QJsonArray items;
    // value() gives an empty map for an account that has stored nothing, and unlike the index
    // operator it adds no entry. Without a namespace in the query, the items of all namespaces are
    // listed.
    for (const SyncItem &item : m_state.sync.value(call.account->id)) {
        if (ns.isEmpty() || item.ns == ns)
            items.append(itemJson(item));
    }
    return ok(QStringLiteral("sync"), {{QStringLiteral("items"), items}});
}

HttpReply StandinService::putSyncItem(Call &call)
{
    const QString type = QStringLiteral("sync");
    const QString ns = call.args.value(0);
    const QString key = call.args.value(1);
    if (ns.isEmpty() || key.isEmpty() || ns.size() > 128 || key.size() > 128)
        return refuse(type, 400, QStringLiteral("invalid_request"),
                      QStringLiteral("The namespace and the key take 1 to 128 characters."));
    // The isDouble test comes first so that a number sent as text, such as "3", is refused here
    // even if wholeNumber would take it.
    const std::optional<qint64> base =
        call.body.value(QStringLiteral("base_revision")).isDouble()
            ? wholeNumber(call.body.value(QStringLiteral("base_revision")))
            : std::nullopt;
    if (!base || !call.body.value(QStringLiteral("payload")).isObject())
        return refuse(type, 400, QStringLiteral("invalid_request"),
                      QStringLiteral("An upload needs an integer base_revision and an object "
                                     "payload."));
    const QJsonObject payload = call.body.value(QStringLiteral("payload")).toObject();
    // The size is that of the payload written again as compact UTF-8 JSON, so spacing in the
    // request does not count.
    if (QJsonDocument(payload).toJson(QJsonDocument::Compact).size() > kMaxSyncPayloadBytes)
        return refuse(
            type, 400, QStringLiteral("payload_too_large"),
            QStringLiteral("The payload is larger than %1 bytes.").arg(kMaxSyncPayloadBytes));
    QMap<QString, SyncItem> &items = m_state.sync[call.account->id];
    const QString id = ns + QLatin1Char('/') + key;
    // This is a copy, so a refusal below leaves the stored item unchanged; only the insert at the
    // end makes the new values count.
    SyncItem item = items.value(id);
    item.ns = ns;
    item.key = key;
    // The upload must name the revision it was based on. With revision 4 stored, two clients may
    // both send base 4: the first is accepted and makes it 5, the second gets 409 with the item at
    // revision 5 and can merge before it tries again.
    if (*base != item.revision) {
        return refuse(type, 409, QStringLiteral("revision_conflict"),
                      QStringLiteral("The item was changed on another computer."),
                      {{QStringLiteral("server_item"), itemJson(item)}});
    }
    // Only a new item can hit the limit; updates to existing ones still pass when the account is
    // full.
    if (!items.contains(id) && items.size() >= kMaxSyncItemsPerAccount)
        return refuse(
            type, 409, QStringLiteral("sync_limit"),
            QStringLiteral("This account keeps at most %1 items.").arg(kMaxSyncItemsPerAccount));
    item.revision += 1;
    item.payload = payload;
    item.updatedAt = call.now;
    items.insert(id, item);
    touchState();
    return ok(type, {{QStringLiteral("item"), itemJson(item)}});
}

HttpReply StandinService::cloudQuota(Call &call)
{
    // Uses the same figures that the control reads by e-mail address, so both show the same
    // numbers.
    QJsonObject reply = quotaFigures(call.account->email);
    return ok(QStringLiteral("quota"), reply);
}

HttpReply StandinService::latestRelease(Call &call)
{
    const QString type = QStringLiteral("release");
    const QString platform =
        call.request.query.queryItemValue(QStringLiteral("platform"), QUrl::FullyDecoded);
    if (platform.isEmpty())
        return refuse(type, 400, QStringLiteral("invalid_request"),
                      QStringLiteral("Name the platform."));
    // These are defaults: members set through setReleaseAnswer replace those of the same name and
    // add any others.
    QJsonObject members{
        {QStringLiteral("platform"), platform},
        {QStringLiteral("version"), QStringLiteral("6.6.8")},
        {QStringLiteral("notes_url"), m_baseAddress + QStringLiteral("/releases/6.6.8")},
        {QStringLiteral("download_url"), m_baseAddress + QStringLiteral("/download")}};
    for (auto it = m_state.release.begin(); it != m_state.release.end(); ++it)
        members.insert(it.key(), it.value());
    // "status" is set once more on the finished reply, so the value from the control is the one
    // that goes out, whatever ok() put there.
    HttpReply reply = ok(type, members);
    // The control may answer "status" false too.
    if (m_state.release.contains(QStringLiteral("status")))
        reply.json.insert(QStringLiteral("status"),
                          m_state.release.value(QStringLiteral("status")));
    return reply;
}

} // namespace standin
