// What the stand-in's control sets and reads: the levers tests and the README's curl
// examples pull. The program's own client never reaches these.
#include "standin_service.h"

namespace standin {

// Makes an account directly, without a registration code. Only the address is checked, for an "@"
// and for being free; the username and password are taken as given. The error pointer may be null.
bool StandinService::createAccount(const QString &email, const QString &username,
                                   const QString &password, bool confirmed, QString *error)
{
    // The normalized form is used for the checks and is also what gets stored, so later lookups by
    // address meet the same spelling.
    const QString key = normalizedEmail(email);
    if (key.isEmpty() || !key.contains(QLatin1Char('@'))) {
        if (error)
            *error = QStringLiteral("invalid_email");
        return false;
    }
    if (accountByEmail(key)) {
        if (error)
            *error = QStringLiteral("email_taken");
        return false;
    }
    Account account;
    // Taken after the checks, so a refused call uses up no id.
    account.id = m_state.nextAccountId++;
    account.email = key;
    account.username = username.trimmed();
    account.passwordHash = hashPassword(password);
    account.confirmed = confirmed;
    account.createdAt = m_clock();
    m_state.accounts.insert(account.id, account);
    touchState();
    return true;
}

bool StandinService::confirmAccount(const QString &email)
{
    Account *account = accountByEmail(email);
    if (!account)
        return false;
    account->confirmed = true;
    touchState();
    return true;
}

void StandinService::setHoldNewAccounts(bool hold)
{
    m_state.holdNewAccounts = hold;
    touchState();
}

// Empty when the address has no code. The expiry is not looked at; registrationCodes() gives it
// along with each code.
QString StandinService::registrationCode(const QString &email) const
{
    return m_codes.value(normalizedEmail(email)).code;
}

QJsonArray StandinService::registrationCodes() const
{
    QJsonArray codes;
    for (auto it = m_codes.begin(); it != m_codes.end(); ++it)
        codes.append(QJsonObject{{QStringLiteral("email"), it.key()},
                                 {QStringLiteral("code"), it->code},
                                 {QStringLiteral("expires_at"), it->expiresAt}});
    return codes;
}

// Held between 1 second and 365 days, which is 31536000 seconds; 0 and negative values become 1.
// Tokens already given out keep their expiry, and expireAccessTokens is there to cut those short.
void StandinService::setAccessLifetime(int seconds)
{
    m_state.accessLifetimeSeconds = qBound(1, seconds, 365 * 24 * 3600);
    touchState();
}

void StandinService::setRefreshMode(RefreshMode mode)
{
    m_state.refreshMode = mode;
    touchState();
}

// Removes both halves of every pair of the account, so its clients have nothing left to refresh
// with. The result is 0 for an unknown account as well as for one without tokens.
int StandinService::revokeTokens(const QString &email)
{
    const Account *account = accountByEmail(email);
    if (!account)
        return 0;
    QList<QByteArray> ended;
    // Walks from the end because removeAt moves later entries down by one. Going forward, removing
    // index 0 would put the next token at 0 while the loop went on to 1.
    for (int i = m_state.tokens.size() - 1; i >= 0; --i) {
        if (m_state.tokens[i].accountId == account->id) {
            ended.append(m_state.tokens[i].accessHash);
            m_state.tokens.removeAt(i);
        }
    }
    if (!ended.isEmpty()) {
        touchState();
        // Sent once, after the list is final, so whoever handles it no longer finds the tokens in
        // the state.
        emit accessTokensEnded(ended);
    }
    return ended.size();
}

// Accepts either half of a pair, and either one ends the whole pair.
bool StandinService::revokeToken(const QString &token)
{
    const QByteArray hash = tokenHash(token);
    for (int i = 0; i < m_state.tokens.size(); ++i) {
        // A copy, because the entry is gone by the time its hash is sent. The signal carries the
        // access hash even when the caller gave the refresh token.
        const TokenPair pair = m_state.tokens[i];
        if (pair.accessHash == hash || pair.refreshHash == hash) {
            m_state.tokens.removeAt(i);
            touchState();
            emit accessTokensEnded({pair.accessHash});
            return true;
        }
    }
    return false;
}

// Ends only the access half: the pairs stay in the list and their refresh tokens are untouched.
// Unlike the revoking calls, this sends no accessTokensEnded.
int StandinService::expireAccessTokens(const QString &email)
{
    const Account *account = accountByEmail(email);
    if (!account)
        return 0;
    const qint64 now = m_clock();
    int count = 0;
    for (TokenPair &pair : m_state.tokens) {
        // A token that expires exactly now counts as expired, so a second call at the same moment
        // returns 0.
        if (pair.accountId == account->id && pair.accessExpiresAt > now) {
            pair.accessExpiresAt = now;
            ++count;
        }
    }
    touchState();
    return count;
}

void StandinService::setReleaseAnswer(const QJsonObject &members)
{
    // Replaces the earlier answer as a whole, so members that are not given again are gone. A
    // "type" from the caller is never kept.
    m_state.release = members;
    m_state.release.remove(QStringLiteral("type"));
    touchState();
}

// Sets the figures that are given and leaves the others as they are. "up_used" and "down_used" are
// new totals for the month, not amounts to add. Returns false with an error code for an unknown
// account or a bad figure.
bool StandinService::setQuota(const QString &email, const QJsonObject &figures, QString *error)
{
    Account *account = accountByEmail(email);
    if (!account) {
        if (error)
            *error = QStringLiteral("account_not_found");
        return false;
    }
    // Without a month the current one is meant. A given month is used as it stands, so the traffic
    // of other months can be set too.
    const QString month = figures.contains(QStringLiteral("month"))
                              ? figures.value(QStringLiteral("month")).toString()
                              : monthOf(m_clock());
    // Ties a member name to the field it sets. The checking loop and the writing loop both run
    // over the same table, so a figure added there is covered by both.
    struct Target
    {
        const char *key;
        qint64 *value;
    };
    MonthTraffic &traffic = account->traffic[month];
    const Target targets[] = {{"up_used", &traffic.up},
                              {"down_used", &traffic.down},
                              {"up_free_limit", &account->upFreeLimit},
                              {"down_free_limit", &account->downFreeLimit},
                              {"purchased_bytes", &account->purchasedBytes}};
    // Check every figure before changing any, so a bad one changes nothing.
    for (const Target &target : targets) {
        const QJsonValue value = figures.value(QLatin1String(target.key));
        // Absent figures pass, 0 is allowed, and fractions and negative numbers are refused. With
        // "up_used" 500 and "down_used" -1 the call returns "invalid_down_used" and the old upload
        // figure stays.
        if (!value.isUndefined() && (!wholeNumber(value) || *wholeNumber(value) < 0)) {
            if (error)
                *error = QStringLiteral("invalid_%1").arg(QLatin1String(target.key));
            return false;
        }
    }
    const QJsonValue enforced = figures.value(QStringLiteral("enforced"));
    // Still part of the checking, and so placed before the loop that writes.
    if (!enforced.isUndefined() && !enforced.isBool()) {
        if (error)
            *error = QStringLiteral("invalid_enforced");
        return false;
    }
    for (const Target &target : targets) {
        const QJsonValue value = figures.value(QLatin1String(target.key));
        // The value can be taken without another test, because the first loop has already refused
        // everything that is not a whole number.
        if (!value.isUndefined())
            *target.value = *wholeNumber(value);
    }
    if (enforced.isBool())
        account->quotaEnforced = enforced.toBool();
    touchState();
    // Console sockets carry "up_remaining": every change reaches them.
    for (const Device &device : qAsConst(account->devices))
        emit consoleChanged(device.cid);
    // A spent quota ends the account's relays.
    if (anyQuotaSpent(*account, m_clock())) {
        // Ids are collected first, since endRelay works on the relays that this loop walks over.
        QStringList ids;
        for (const Relay &relay : qAsConst(m_relays)) {
            if (relay.accountId == account->id)
                ids.append(relay.id);
        }
        for (const QString &id : qAsConst(ids))
            endRelay(id, QStringLiteral("quota_exhausted"));
    }
    return true;
}

// The reading side of setQuota, always for the current month. "remaining" for uploads comes from
// the same calculation as "up_remaining" in the console state. An unknown account gives an empty
// object.
QJsonObject StandinService::quotaFigures(const QString &email) const
{
    const Account *account = accountByEmail(email);
    if (!account)
        return {};
    const qint64 now = m_clock();
    const QString month = monthOf(now);
    // value() and not operator[], so that reading a month without traffic does not add an entry
    // for it.
    const MonthTraffic traffic = account->traffic.value(month);
    return {{QStringLiteral("month"), month},
            {QStringLiteral("enforced"), account->quotaEnforced},
            {QStringLiteral("up"),
             QJsonObject{{QStringLiteral("used"), traffic.up},
                         {QStringLiteral("free_limit"), account->upFreeLimit},
                         {QStringLiteral("remaining"), remaining(*account, true, now)}}},
            {QStringLiteral("down"),
             QJsonObject{{QStringLiteral("used"), traffic.down},
                         {QStringLiteral("free_limit"), account->downFreeLimit},
                         {QStringLiteral("remaining"), remaining(*account, false, now)}}},
            {QStringLiteral("purchased_bytes"), account->purchasedBytes}};
}

// Sets both flags at once, so a caller who wants to change one has to pass the present value of
// the other. A computer without an account is refused, and no control entry is made for it.
bool StandinService::setWatching(const QString &cid, bool watching, bool authoritative)
{
    if (!accountOf(cid))
        return false;
    DeviceControl &control = m_deviceControl[cid];
    control.watching = watching;
    control.authoritative = authoritative;
    emit consoleChanged(cid);
    return true;
}

void StandinService::setOfferSocket(bool offer)
{
    // Kept outside m_state, hence no touchState. The flag is the "ws" member of every console
    // state, so all computers of all accounts are told.
    m_offerSocket = offer;
    for (const Account &account : qAsConst(m_state.accounts)) {
        for (const Device &device : account.devices)
            emit consoleChanged(device.cid);
    }
}

// Affects only the replies: results are still stored and counted, but the "command_id" that
// confirms them is missing. A client that sends its result again shows up as a higher
// "results_received" in commands().
void StandinService::setWithholdConfirmations(bool withhold)
{
    m_withholdConfirmations = withhold;
}

void StandinService::setDeviceOffline(const QString &cid, bool offline)
{
    // Works through isLive. The sessions and their socket counts remain, so lifting the flag can
    // make them live again. A session started in the meantime, however, ends all others of the
    // computer, as none of them counts as live.
    m_deviceControl[cid].forcedOffline = offline;
}

void StandinService::setSnapshotPending(const QString &cid, bool pending)
{
    // Only records the flag. The "need_snapshot" of the console state is worked out from the
    // session alone.
    m_deviceControl[cid].forcedSnapshotPending = pending;
}

// Adds a command for a computer and returns its id, or an empty string with an error code. The
// command goes out with the pushes and polls that follow, until storeResult marks it as answered.
QString StandinService::queueCommand(const QString &cid, const QString &command,
                                     const QString &portKey, const QJsonObject &payload,
                                     const QString &shareId,
                                     const std::optional<QString> &sessionId, QString *error)
{
    if (!accountOf(cid)) {
        if (error)
            *error = QStringLiteral("device_not_found");
        return {};
    }
    QList<Command> &commands = m_commands[cid];
    int pending = 0;
    // Only unanswered commands count towards the limit, so a client that answers can be sent any
    // number of commands over time.
    for (const Command &queued : qAsConst(commands))
        pending += queued.hasResult ? 0 : 1;
    if (pending >= kMaxPendingCommands) {
        if (error)
            *error = QStringLiteral("too_many_commands");
        return {};
    }
    Command queued;
    // The serial goes up with each command, so two ids of one run differ even if their random
    // parts were the same.
    queued.id = QStringLiteral("cmd_%1_%2").arg(++m_commandSerial).arg(randomToken(6));
    queued.cid = cid;
    // Three cases: a given session is used as it is, even when empty; without one the latest
    // session is taken, live or not; and if the computer has no session the id stays empty.
    if (sessionId) {
        queued.sessionId = *sessionId;
    } else if (const ConsoleSession *session = latestSession(cid)) {
        queued.sessionId = session->sessionId;
    }
    queued.command = command;
    queued.portKey = portKey;
    queued.shareId = shareId;
    queued.payload = payload;
    queued.createdAt = m_clock();
    commands.append(queued);
    // Answered commands are kept for reading back, within a bound.
    while (commands.size() > 2 * kMaxPendingCommands) {
        // The list is in order of creation, so this finds the oldest answered command. Pending
        // ones are never dropped. With a maximum of 10, trimming starts at 21 commands, of which
        // at most 10 are pending, so there is an answered one to remove.
        const auto answered = std::find_if(commands.begin(), commands.end(),
                                           [](const Command &c) { return c.hasResult; });
        if (answered == commands.end())
            break;
        commands.erase(answered);
    }
    emit consoleChanged(cid);
    return queued.id;
}

// Lists answered commands as well, unlike the console state. "result" is present only after an
// answer, and a "results_received" above 1 means the client sent its result again.
QJsonArray StandinService::commands(const QString &cid) const
{
    QJsonArray list;
    for (const Command &command : m_commands.value(cid)) {
        QJsonObject json = commandJson(command);
        json.insert(QStringLiteral("created_at"), command.createdAt);
        json.insert(QStringLiteral("results_received"), command.resultsReceived);
        if (command.hasResult)
            json.insert(QStringLiteral("result"), command.result);
        list.append(json);
    }
    return list;
}

QJsonArray StandinService::events(const QString &cid) const
{
    QJsonArray list;
    for (const ConsoleEvent &event : m_events.value(cid)) {
        QJsonObject json = event.event;
        // Added to a copy, so the kept event stays as the client sent it. A "received_at" from the
        // client is replaced by the service's own time.
        json.insert(QStringLiteral("received_at"), event.receivedAt);
        list.append(json);
    }
    return list;
}

// Takes an id or a code and tries the id first. The share is not removed by hand: its expiry is
// moved to now and sweep() is run at once, without waiting for the next time it would be called.
bool StandinService::expireShare(const QString &shareIdOrCode)
{
    Share *share = nullptr;
    auto it = m_state.shares.find(shareIdOrCode);
    if (it != m_state.shares.end())
        share = &*it;
    else
        share = shareByCode(shareIdOrCode);
    if (!share)
        return false;
    share->expiresAt = m_clock();
    sweep();
    return true;
}

// Replaces the whole list, and an empty one means that no web guest is there. Takes the share's id
// only, not its code.
bool StandinService::setWebGuests(const QString &shareId, const QStringList &names)
{
    auto it = m_state.shares.find(shareId);
    if (it == m_state.shares.end())
        return false;
    it->webGuests = names;
    touchState();
    // Web guests alone make "watching" true in the console state, so the computer has to hear of
    // the change.
    emit consoleChanged(it->cid);
    return true;
}

QJsonArray StandinService::allShares() const
{
    QJsonArray list;
    for (const Share &share : m_state.shares) {
        // Starts from the common form of a share and adds the session it belongs to and the count
        // of wrong passcodes.
        QJsonObject json = shareJson(share);
        json.insert(QStringLiteral("session_id"), share.sessionId);
        json.insert(QStringLiteral("wrong_passcodes"), share.wrongPasscodes);
        list.append(json);
    }
    return list;
}

QJsonArray StandinService::relays() const
{
    QJsonArray list;
    for (const Relay &relay : m_relays) {
        list.append(QJsonObject{{QStringLiteral("relay_id"), relay.id},
                                {QStringLiteral("cid"), relay.cid},
                                {QStringLiteral("session_id"), relay.sessionId},
                                {QStringLiteral("port_key"), relay.portKey},
                                {QStringLiteral("share_id"), relay.shareId},
                                {QStringLiteral("guest_name"), relay.guestName},
                                {QStringLiteral("command_id"), relay.commandId},
                                {QStringLiteral("host_joined"), relay.hostTicketUsed},
                                {QStringLiteral("guest_joined"), relay.guestTicketUsed},
                                {QStringLiteral("paired"), relay.paired},
                                {QStringLiteral("refused"), relay.refused}});
    }
    return list;
}

// Lists every session still kept, including those no longer live, because these stay in the map
// until a new session of the same computer starts.
QJsonObject StandinService::consoleSessions() const
{
    // Read once, so that all sessions are judged at the same moment.
    const qint64 now = m_clock();
    QJsonObject devices;
    for (auto device = m_sessions.begin(); device != m_sessions.end(); ++device) {
        QJsonArray sessions;
        for (const ConsoleSession &session : *device) {
            sessions.append(QJsonObject{{QStringLiteral("session_id"), session.sessionId},
                                        {QStringLiteral("live"), isLive(session, now)},
                                        {QStringLiteral("sockets"), session.sockets},
                                        {QStringLiteral("snapshot"), session.snapshotReceived},
                                        {QStringLiteral("ports"), session.ports},
                                        {QStringLiteral("last_seen"), session.lastSeen}});
        }
        devices.insert(device.key(), sessions);
    }
    return devices;
}

} // namespace standin
