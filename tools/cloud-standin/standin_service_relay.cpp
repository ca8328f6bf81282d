// Guest shares, invites, relay targets and relay records, and what the gateway asks of them.
#include "standin_service.h"

#include "console/relay_connector.h"

#include <QRandomGenerator>

namespace standin {

namespace {

// Every ok and refuse reply built below carries this as its first argument, and relayLimit puts it
// under "type" by hand.
const QString kRelay = QStringLiteral("relay");

// A missing key and a value that is not a string both come back empty, so callers need only test
// isEmpty and cannot tell the two apart.
QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// Gives the level's place in the list: "none" is 0, "view" 1, "send" 2, "control" 3, and any other
// text, also in another letter case, is -1. createShare relies on both ends of this: below 0 is an
// invalid level and 0 means no browser access, so "none" has to stay first.
int webLevel(const QString &level)
{
    static const QStringList levels{QStringLiteral("none"), QStringLiteral("view"),
                                    QStringLiteral("send"), QStringLiteral("control")};
    return levels.indexOf(level);
}

// Missing or malformed capabilities read as an empty array, so a port has to list open_relay
// itself before it counts as offering a relay.
bool offersRelay(const QJsonObject &port)
{
    return port.value(QStringLiteral("capabilities"))
        .toArray()
        .contains(QJsonValue(QStringLiteral("open_relay")));
}

// openRelay returns null for two different reasons without saying which, so its callers share this
// one reply, whose description names both.
HttpReply relayLimit()
{
    HttpReply reply;
    reply.status = 429;
    reply.json = {{QStringLiteral("type"), kRelay},
                  {QStringLiteral("status"), false},
                  {QStringLiteral("code"), QStringLiteral("relay_limit")},
                  {QStringLiteral("description"),
                   QStringLiteral("Too many relays are open, or the computer has too many "
                                  "commands waiting; try again later.")}};
    return reply;
}

} // namespace

// Draws codes until one is free. Only the shares still in m_state.shares are compared, so the code
// of an ended share can be drawn again.
QString StandinService::newInviteCode() const
{
    for (;;) {
        QString code;
        // bounded excludes its upper limit, so the index runs from 0 to the alphabet's size minus
        // one.
        for (int i = 0; i < kInviteCodeLength; ++i)
            code.append(kInviteCodeAlphabet.at(
                int(QRandomGenerator::system()->bounded(quint32(kInviteCodeAlphabet.size())))));
        bool used = false;
        for (const Share &share : m_state.shares)
            used = used || share.code == code;
        if (!used)
            return code;
    }
}

// Compares exactly, so text typed by a guest has to go through normalizeInviteCode first, as
// invitedShare does. The pointer leads into m_state.shares and must not be used once the share is
// erased.
Share *StandinService::shareByCode(const QString &code)
{
    for (Share &share : m_state.shares) {
        if (share.code == code)
            return &share;
    }
    return nullptr;
}

// The share an invite code names, typed as a guest types it, for a relay; null with the
// refusal when the text is no code, names no live share, or a share for the browser only.
Share *StandinService::invitedShare(const QString &typed, HttpReply *refusal)
{
    const QString code = normalizeInviteCode(typed);
    Share *share = code.isEmpty() ? nullptr : shareByCode(code);
    // The tests go from the text to the share to its permission, and the first that fails fills
    // the refusal. On success the refusal is left untouched.
    if (code.isEmpty())
        *refusal = refuse(kRelay, 400, QStringLiteral("invalid_code"),
                          QStringLiteral("That does not look like an invite code."));
    else if (!share)
        *refusal = refuse(kRelay, 404, QStringLiteral("share_not_found"),
                          QStringLiteral("That code is not valid or has expired."));
    else if (!share->relay)
        *refusal = refuse(kRelay, 403, QStringLiteral("relay_not_allowed"),
                          QStringLiteral("This invitation is for a browser only."));
    // Matches the three branches above: whenever this gives null, one of them has filled the
    // refusal, so callers can return it as it stands.
    return share && share->relay ? share : nullptr;
}

// A relay holds its port from the moment it is stored, before either side has connected. One
// marked refused is kept only until its guest hears of it and does not hold the port, so a new
// relay can be opened meanwhile.
const Relay *StandinService::relayOn(const QString &cid, const QString &portKey) const
{
    for (const Relay &relay : m_relays) {
        if (relay.cid == cid && relay.portKey == portKey && !relay.refused)
            return &relay;
    }
    return nullptr;
}

// The port argument may be null when only the yes or no matters, and it is written only on a
// match. Until the session's first snapshot is received no port is found.
bool StandinService::portInSnapshot(const ConsoleSession &session, const QString &portKey,
                                    QJsonObject *port) const
{
    if (!session.snapshotReceived)
        return false;
    for (const QJsonValue &value : session.ports) {
        if (value.toObject().value(QStringLiteral("port_key")).toString() == portKey) {
            if (port)
                *port = value.toObject();
            return true;
        }
    }
    return false;
}

// What a share and a relay of an own computer's port both need, checked in this order: a
// live console session of the computer, the session the request names, the port in that
// session's snapshot.
std::optional<HttpReply> StandinService::checkLivePort(const QString &cid, const QString &sessionId,
                                                       const QString &portKey, qint64 now,
                                                       QJsonObject *port) const
{
    // This looks for any live session of the computer and the next lookup for the one named.
    // Asking in this order lets a caller tell a console that is not running from one that has been
    // started anew.
    if (!currentLiveSession(cid, now))
        return refuse(kRelay, 409, QStringLiteral("device_not_ready"),
                      QStringLiteral("The computer's Live Console is not running."));
    const ConsoleSession *session = liveSession(cid, sessionId, now);
    if (!session)
        return refuse(kRelay, 409, QStringLiteral("session_mismatch"),
                      QStringLiteral("The request names another run of the Live Console."));
    // On success this call has also filled the caller's port object, which createShare reads for
    // the display name and relayOpenSession for the capabilities.
    if (!portInSnapshot(*session, portKey, port))
        return refuse(kRelay, 404, QStringLiteral("port_not_found"),
                      QStringLiteral("The port is not in the computer's last snapshot."));
    return std::nullopt;
}

// The owner's view of a share. The passcode is reported only as required or not. The guest entry
// is present only while a relay of this share is paired; a relay still waiting for a side does not
// show.
QJsonObject StandinService::shareJson(const Share &share) const
{
    QJsonObject json{{QStringLiteral("share_id"), share.id},
                     {QStringLiteral("code"), share.code},
                     {QStringLiteral("link"), m_baseAddress + QStringLiteral("/s/") + share.code},
                     {QStringLiteral("cid"), share.cid},
                     {QStringLiteral("device_name"), share.deviceName},
                     {QStringLiteral("port_key"), share.portKey},
                     {QStringLiteral("port_name"), share.portName},
                     {QStringLiteral("label"), share.label},
                     {QStringLiteral("created_at"), share.createdAt},
                     {QStringLiteral("expires_at"), share.expiresAt},
                     {QStringLiteral("web"), share.web},
                     {QStringLiteral("relay"), share.relay},
                     {QStringLiteral("passcode_required"), !share.passcodeHash.isEmpty()}};
    for (const Relay &relay : m_relays) {
        if (relay.shareId == share.id && relay.paired) {
            json.insert(QStringLiteral("guest"),
                        QJsonObject{{QStringLiteral("name"), relay.guestName},
                                    {QStringLiteral("since"), relay.pairedAt}});
        }
    }
    QJsonArray guests;
    for (const QString &name : share.webGuests)
        guests.append(QJsonObject{{QStringLiteral("name"), name}});
    json.insert(QStringLiteral("web_guests"), guests);
    return json;
}

// Ends a share: listed among the revoked with its reason; its relays close.
void StandinService::revokeShare(const QString &shareId, const QString &reason)
{
    const auto it = m_state.shares.constFind(shareId);
    // An unknown or already ended share is ignored, so ending one twice does not add a second
    // revoked entry.
    if (it == m_state.shares.constEnd())
        return;
    // The copy has to be taken before the erase. The iterator ends with it, and shareId may itself
    // refer into the erased share, as when relayJoin passes share->id. From here on only the
    // copy's id is used.
    const Share share = *it;
    m_state.shares.erase(it);
    RevokedShare revoked;
    revoked.id = share.id;
    revoked.accountId = share.accountId;
    revoked.cid = share.cid;
    revoked.portKey = share.portKey;
    revoked.portName = share.portName;
    revoked.reason = reason;
    revoked.revokedAt = m_clock();
    m_state.revoked.append(revoked);
    // New entries are appended at the end, so the oldest are dropped first once the list is over
    // its limit.
    while (m_state.revoked.size() > kMaxRevokedKept)
        m_state.revoked.removeFirst();
    endRelaysOfShare(share.id, QStringLiteral("closing"));
    // The console is signalled only when browser guests were on the share, since they are part of
    // what changes with it; relay guests are handled by the call above.
    if (!share.webGuests.isEmpty())
        emit consoleChanged(share.cid);
    touchState();
}

void StandinService::endRelaysOfShare(const QString &shareId, const QString &messageType)
{
    // The ids are gathered first because endRelay can erase from m_relays, which must not happen
    // while a loop is running over it.
    QStringList ids;
    for (const Relay &relay : qAsConst(m_relays)) {
        if (relay.shareId == shareId)
            ids.append(relay.id);
    }
    for (const QString &id : qAsConst(ids))
        endRelay(id, messageType);
}

// Copies a fixed set of the port's fields, so whatever else the host reports stays out of the
// reply. A field the host left out stays absent and does not become null. The last two values are
// worked out here.
QJsonObject StandinService::portJson(const QString &cid, const QJsonObject &port) const
{
    QJsonObject json;
    for (const char *key : {"port_key", "display_name", "title", "connection_mode", "is_open",
                            "baud_rate", "bridged_to"}) {
        if (port.contains(QLatin1String(key)))
            json.insert(QLatin1String(key), port.value(QLatin1String(key)));
    }
    json.insert(QStringLiteral("relay_capable"), offersRelay(port));
    json.insert(QStringLiteral("busy"),
                relayOn(cid, port.value(QStringLiteral("port_key")).toString()) != nullptr);
    return json;
}

HttpReply StandinService::relayTargets(Call &call)
{
    // Without a cid in the query this is empty and every computer of the account is listed.
    const QString only =
        call.request.query.queryItemValue(QStringLiteral("cid"), QUrl::FullyDecoded);
    QJsonArray devices;
    for (const Device &device : qAsConst(call.account->devices)) {
        if (!only.isEmpty() && device.cid != only)
            continue;
        const ConsoleSession *session = currentLiveSession(device.cid, call.now);
        const DeviceControl control = m_deviceControl.value(device.cid);
        // An online computer that has not reported its ports for this run yet.
        const bool pending =
            session && (!session->snapshotReceived || control.forcedSnapshotPending);
        // A pending computer is listed with no ports, because what is held in m_lastPorts may not
        // belong to this run. An offline computer has no session and so is not pending: it still
        // shows the ports held for it, with online false.
        QJsonArray ports;
        if (!pending) {
            for (const QJsonValue &port : m_lastPorts.value(device.cid))
                ports.append(portJson(device.cid, port.toObject()));
        }
        devices.append(
            QJsonObject{{QStringLiteral("cid"), device.cid},
                        {QStringLiteral("name"), device.name},
                        {QStringLiteral("online"), session != nullptr},
                        {QStringLiteral("session_id"), session ? session->sessionId : QString()},
                        {QStringLiteral("snapshot_pending"), pending},
                        {QStringLiteral("ports"), ports}});
    }
    return ok(kRelay, {{QStringLiteral("devices"), devices}});
}

// A new relay and the open_relay command that tells its host; null when the gateway has
// as many relays as it takes, or the host as many waiting commands.
const Relay *StandinService::openRelay(qint64 accountId, const QString &cid,
                                       const QString &sessionId, const QString &portKey,
                                       const QString &shareId, const QString &guestName,
                                       qint64 guestAccountId, QString *guestTicket,
                                       QString *guestToken)
{
    // Checked before any ticket is made. Refused relays that still wait for their guest are in
    // m_relays too and count towards the limit.
    if (m_relays.size() >= kMaxRelays)
        return nullptr;
    const qint64 now = m_clock();
    Relay relay;
    relay.id = QStringLiteral("rl_") + randomToken(9);
    relay.accountId = accountId;
    relay.cid = cid;
    relay.sessionId = sessionId;
    relay.portKey = portKey;
    relay.shareId = shareId;
    relay.guestName = guestName;
    relay.guestAccountId = guestAccountId;
    relay.createdAt = now;
    // The record keeps only hashes. The plain host ticket leaves in the command's payload and the
    // plain guest ticket through guestTicket, so neither can be read back from the relay later.
    const QString hostTicket = randomToken();
    *guestTicket = randomToken();
    relay.hostTicketHash = tokenHash(hostTicket);
    relay.guestTicketHash = tokenHash(*guestTicket);
    // A null guestToken means the guest is the account itself. The hash then stays empty, and
    // relayCloseSession accepts only an account token for such a relay.
    if (guestToken) {
        *guestToken = randomToken();
        relay.guestTokenHash = tokenHash(*guestToken);
    }
    // The host learns of the relay as a console command with its own ticket.
    QJsonObject payload{{QStringLiteral("relay_id"), relay.id},
                        {QStringLiteral("ticket"), hostTicket},
                        {QStringLiteral("guest_name"), guestName}};
    // The host's command carries a share_id only when the relay came through an invitation.
    if (!shareId.isEmpty())
        payload.insert(QStringLiteral("share_id"), shareId);
    // The command is queued before the relay is stored. If the queue takes no more, the id comes
    // back empty and there is no relay entry to undo.
    relay.commandId =
        queueCommand(cid, QStringLiteral("open_relay"), portKey, payload, shareId, sessionId);
    if (relay.commandId.isEmpty())
        return nullptr;
    // The result points at the entry inside m_relays and is good only until that entry is removed,
    // so callers read the id from it at once.
    Relay &stored = m_relays[relay.id] = relay;
    // queueCommand hands back only an id, so the queued command is looked up again to give it the
    // relay it belongs to.
    auto commands = m_commands.find(cid);
    if (commands != m_commands.end()) {
        for (Command &command : *commands) {
            if (command.id == relay.commandId)
                command.relayId = relay.id;
        }
    }
    return &stored;
}

// Opens a relay to a port of the caller's own computer. The checks run from the request's form
// through ownership and the live port to capability, occupancy and quota, and nothing is created
// until they have all passed.
HttpReply StandinService::relayOpenSession(Call &call)
{
    const QString cid = text(call.body, "cid");
    const QString sessionId = text(call.body, "session_id");
    const QString portKey = text(call.body, "port_key");
    if (cid.isEmpty() || sessionId.isEmpty() || portKey.isEmpty())
        return refuse(kRelay, 400, QStringLiteral("invalid_request"),
                      QStringLiteral("A relay names the computer, its session and the port."));
    // Ownership comes before the session lookup, so the answer for a computer of another account
    // does not depend on whether that computer is running.
    if (!call.account->devices.contains(cid))
        return refuse(kRelay, 404, QStringLiteral("device_not_found"),
                      QStringLiteral("That computer is not bound to this account."));
    QJsonObject port;
    if (auto refusal = checkLivePort(cid, sessionId, portKey, call.now, &port))
        return *refusal;
    if (!offersRelay(port))
        return refuse(kRelay, 403, QStringLiteral("relay_not_allowed"),
                      QStringLiteral("That port does not allow Live Relay."));
    if (relayOn(cid, portKey))
        return refuse(kRelay, 409, QStringLiteral("relay_busy"),
                      QStringLiteral("That port already has a relay."));
    if (anyQuotaSpent(*call.account, call.now))
        return refuse(kRelay, 403, QStringLiteral("quota_exceeded"),
                      QStringLiteral("The monthly cloud traffic is used up."));
    QString ticket;
    // The caller is both host and guest here, so the same account id is given twice. There is no
    // share, no guest name and no guest token.
    const Relay *relay = openRelay(call.account->id, cid, sessionId, portKey, {}, {},
                                   call.account->id, &ticket, nullptr);
    if (!relay)
        return relayLimit();
    return ok(kRelay, {{QStringLiteral("relay_id"), relay->id},
                       {QStringLiteral("ticket"), ticket},
                       {QStringLiteral("port_key"), portKey}});
}

HttpReply StandinService::relayCloseSession(Call &call)
{
    const QString id = call.args.value(0);
    const bool hasBearer = !call.request.authorization.isEmpty();
    const bool hasGuest = !call.request.guestToken.isEmpty();
    // When an authorization is sent it has to be valid. A failed one gives 401 even if a guest
    // token comes along, because the guest token is looked at only when there is no authorization
    // at all.
    TokenPair *token = hasBearer ? tokenByAccess(call.request.authorization, call.now) : nullptr;
    if ((!hasBearer && !hasGuest) || (hasBearer && !token))
        return refuse(kRelay, 401, QStringLiteral("unauthorized"),
                      QStringLiteral("Closing a relay needs the account or the guest token."));
    const auto it = m_relays.constFind(id);
    if (it == m_relays.constEnd())
        return refuse(kRelay, 404, QStringLiteral("relay_not_found"),
                      QStringLiteral("There is no such relay."));
    // An account may close the relay as its host or as its guest. Otherwise the guest token's hash
    // has to match, and a relay that was opened without a guest token has an empty hash and cannot
    // be closed this way.
    bool allowed = false;
    if (token)
        allowed = token->accountId == it->accountId || token->accountId == it->guestAccountId;
    else
        allowed = !it->guestTokenHash.isEmpty() &&
                  tokenHash(QString::fromUtf8(call.request.guestToken)) == it->guestTokenHash;
    if (!allowed)
        return refuse(kRelay, 403, QStringLiteral("forbidden"),
                      QStringLiteral("This relay is not yours to close."));
    endRelay(id, QStringLiteral("closing"));
    return ok(kRelay, {{QStringLiteral("relay_id"), id}, {QStringLiteral("closed"), true}});
}

// Shows a guest what an invite code leads to before joining. Offline and busy are plain fields
// here, while relayJoin refuses for the same conditions.
HttpReply StandinService::relayPeek(Call &call)
{
    const QString peer = call.request.peer.toString();
    QList<qint64> &times = m_peeks[peer];
    if (times.size() >= kPeeksPerMinute)
        return refuse(kRelay, 429, QStringLiteral("rate_limited"),
                      QStringLiteral("Too many tries. Wait a minute."));
    // Each try that gets past the limit counts, whether or not the code turns out to be valid.
    // Tries refused by the limit are not added.
    times.append(call.now);
    HttpReply refusal;
    const Share *share = invitedShare(call.args.value(0), &refusal);
    if (!share)
        return refusal;
    return ok(kRelay, {{QStringLiteral("code"), share->code},
                       {QStringLiteral("label"), share->label},
                       {QStringLiteral("port_name"), share->portName},
                       {QStringLiteral("device_name"), share->deviceName},
                       {QStringLiteral("passcode_required"), !share->passcodeHash.isEmpty()},
                       {QStringLiteral("online"),
                        liveSession(share->cid, share->sessionId, call.now) != nullptr},
                       {QStringLiteral("busy"), relayOn(share->cid, share->portKey) != nullptr},
                       {QStringLiteral("expires_at"), share->expiresAt}});
}

// Turns an invite code into a guest's relay: the code, then the passcode, then the host's session,
// the port and the host's quota. The passcode comes before the rest, so wrong ones are counted
// even while the host is offline or the port is taken.
HttpReply StandinService::relayJoin(Call &call)
{
    HttpReply refusal;
    Share *share = invitedShare(text(call.body, "code"), &refusal);
    if (!share)
        return refusal;
    if (!share->passcodeHash.isEmpty()) {
        // A request without a passcode is checked as an empty text. With a limit of five, the
        // first wrong try sets the counter to 1 and answers attempts_left 4, the fourth answers 1,
        // and the fifth ends the share.
        if (!verifyPassword(text(call.body, "passcode"), share->passcodeHash)) {
            // Five wrong passcodes in a row end the share.
            if (++share->wrongPasscodes >= kWrongPasscodesToRevoke) {
                // This erases the share, so the share pointer is dead afterwards and the reply
                // below must not read from it.
                revokeShare(share->id, QStringLiteral("too_many_attempts"));
                return refuse(kRelay, 403, QStringLiteral("too_many_attempts"),
                              QStringLiteral("Too many wrong passcodes; the invitation ended."));
            }
            touchState();
            return refuse(kRelay, 403, QStringLiteral("invalid_passcode"),
                          QStringLiteral("The passcode is wrong."),
                          {{QStringLiteral("attempts_left"),
                            kWrongPasscodesToRevoke - share->wrongPasscodes}});
        }
        // A correct passcode clears the count, so only wrong ones in a row add up. The test spares
        // a touchState when there is nothing to clear.
        if (share->wrongPasscodes != 0) {
            share->wrongPasscodes = 0;
            touchState();
        }
    }
    // It is the session stored in the share that has to be live. Another running session of the
    // same computer does not count.
    if (!liveSession(share->cid, share->sessionId, call.now))
        return refuse(kRelay, 409, QStringLiteral("device_offline"),
                      QStringLiteral("The host computer is offline right now."));
    if (relayOn(share->cid, share->portKey))
        return refuse(kRelay, 409, QStringLiteral("relay_busy"),
                      QStringLiteral("Someone is already connected to that port."));
    // The relay's traffic is charged to the host's account, as in countRelayTraffic, so it is the
    // host's quota that decides and not the guest's.
    const auto host = m_state.accounts.constFind(share->accountId);
    if (host != m_state.accounts.constEnd() && anyQuotaSpent(*host, call.now))
        return refuse(kRelay, 403, QStringLiteral("quota_exceeded"),
                      QStringLiteral("The host's monthly cloud traffic is used up."));
    // The reply below is built from this copy, so it does not depend on the pointer into
    // m_state.shares after openRelay has run.
    const Share joined = *share;
    QString ticket;
    QString guestToken;
    // The guest's name is trimmed before it is cut to 64, so leading spaces do not use up the
    // room. The guest account is 0, since joining needs none; the guest token is what lets this
    // guest close the relay.
    const Relay *relay =
        openRelay(joined.accountId, joined.cid, joined.sessionId, joined.portKey, joined.id,
                  text(call.body, "guest_name").trimmed().left(64), 0, &ticket, &guestToken);
    if (!relay)
        return relayLimit();
    return ok(kRelay, {{QStringLiteral("relay_id"), relay->id},
                       {QStringLiteral("ticket"), ticket},
                       {QStringLiteral("guest_token"), guestToken},
                       {QStringLiteral("port_key"), joined.portKey},
                       {QStringLiteral("share_id"), joined.id},
                       {QStringLiteral("label"), joined.label},
                       {QStringLiteral("port_name"), joined.portName},
                       {QStringLiteral("device_name"), joined.deviceName}});
}

HttpReply StandinService::listShares(Call &call)
{
    const QString only =
        call.request.query.queryItemValue(QStringLiteral("cid"), QUrl::FullyDecoded);
    QList<Share> mine;
    for (const Share &share : qAsConst(m_state.shares)) {
        if (share.accountId == call.account->id && (only.isEmpty() || share.cid == only))
            mine.append(share);
    }
    // Newest first. The shares are sorted in a list of copies, so the stored ones keep their own
    // order.
    std::sort(mine.begin(), mine.end(),
              [](const Share &a, const Share &b) { return a.createdAt > b.createdAt; });
    QJsonArray shares;
    for (const Share &share : qAsConst(mine))
        shares.append(shareJson(share));
    QJsonArray revoked;
    // revokeShare appends, so walking backwards gives the latest ended share first, in line with
    // the list above.
    for (int i = m_state.revoked.size() - 1; i >= 0; --i) {
        const RevokedShare &entry = m_state.revoked[i];
        if (entry.accountId != call.account->id || (!only.isEmpty() && entry.cid != only))
            continue;
        revoked.append(QJsonObject{{QStringLiteral("share_id"), entry.id},
                                   {QStringLiteral("reason"), entry.reason},
                                   {QStringLiteral("cid"), entry.cid},
                                   {QStringLiteral("port_key"), entry.portKey},
                                   {QStringLiteral("port_name"), entry.portName},
                                   {QStringLiteral("revoked_at"), entry.revokedAt}});
    }
    return ok(kRelay, {{QStringLiteral("shares"), shares}, {QStringLiteral("revoked"), revoked}});
}

HttpReply StandinService::createShare(Call &call)
{
    const QString cid = text(call.body, "cid");
    const QString sessionId = text(call.body, "session_id");
    const QString portKey = text(call.body, "port_key");
    // A missing ttl_seconds, one that is not a number and one wholeNumber has no value for all
    // become -1, which leaves a single range check to refuse them.
    const qint64 ttl =
        call.body.value(QStringLiteral("ttl_seconds")).isDouble()
            ? wholeNumber(call.body.value(QStringLiteral("ttl_seconds"))).value_or(-1)
            : -1;
    // The raw value is kept next to the text because the text alone cannot tell a missing passcode
    // from one of the wrong type. Missing means no passcode; null, a number or an empty string is
    // refused below.
    const QJsonValue passcodeValue = call.body.value(QStringLiteral("passcode"));
    const QString passcode = passcodeValue.toString();
    const QString label = text(call.body, "label").trimmed();
    // Only a missing "web" means "none". One that is present but not a string becomes empty text,
    // which webLevel rejects.
    const QString web =
        call.body.contains(QStringLiteral("web")) ? text(call.body, "web") : QStringLiteral("none");
    const QJsonValue relayValue = call.body.value(QStringLiteral("relay"));
    if (cid.isEmpty() || sessionId.isEmpty() || portKey.isEmpty())
        return refuse(kRelay, 400, QStringLiteral("invalid_request"),
                      QStringLiteral("A share names the computer, its session and the port."));
    if (ttl < kMinShareTtlSeconds || ttl > kMaxShareTtlSeconds)
        return refuse(kRelay, 400, QStringLiteral("invalid_ttl"),
                      QStringLiteral("A share lasts %1 to %2 seconds.")
                          .arg(kMinShareTtlSeconds)
                          .arg(kMaxShareTtlSeconds));
    if (!passcodeValue.isUndefined() &&
        (!passcodeValue.isString() || passcode.size() < 4 || passcode.size() > 16))
        return refuse(kRelay, 400, QStringLiteral("invalid_passcode"),
                      QStringLiteral("A passcode is 4 to 16 characters."));
    // The length is taken after trimming. A label that is too long is refused, whereas relayJoin
    // cuts a guest's name.
    if (label.size() > 64)
        return refuse(kRelay, 400, QStringLiteral("invalid_label"),
                      QStringLiteral("A label is at most 64 characters."));
    if (webLevel(web) < 0)
        return refuse(kRelay, 400, QStringLiteral("invalid_web_level"),
                      QStringLiteral("The browser level is none, view, send or control."));
    if (!relayValue.isUndefined() && !relayValue.isBool())
        return refuse(kRelay, 400, QStringLiteral("invalid_request"),
                      QStringLiteral("\"relay\" is true or false."));
    // A missing "relay" means true. A request with neither field therefore makes a share for the
    // relay only, while "none" together with false leaves no access and is refused next.
    const bool relay = relayValue.toBool(true);
    if (webLevel(web) == 0 && !relay)
        return refuse(kRelay, 400, QStringLiteral("no_way_in"),
                      QStringLiteral("Allow the browser, the relay or both."));
    if (!call.account->devices.contains(cid))
        return refuse(kRelay, 403, QStringLiteral("device_not_bound"),
                      QStringLiteral("Bind this computer to the account first."));
    // Only shares still in m_state.shares count, so stopping one makes room at once.
    int held = 0;
    for (const Share &share : qAsConst(m_state.shares))
        held += share.accountId == call.account->id ? 1 : 0;
    if (held >= kMaxSharesPerAccount)
        return refuse(kRelay, 409, QStringLiteral("share_limit"),
                      QStringLiteral("This account has %1 shares already; stop one first.")
                          .arg(kMaxSharesPerAccount));
    // The share travels over the running console session.
    QJsonObject port;
    if (auto refusal = checkLivePort(cid, sessionId, portKey, call.now, &port))
        return *refusal;

    Share share;
    share.id = QStringLiteral("sh_") + randomToken(9);
    share.code = newInviteCode();
    share.accountId = call.account->id;
    share.cid = cid;
    share.deviceName = call.account->devices.value(cid).name;
    share.sessionId = sessionId;
    share.portKey = portKey;
    // The port's and the computer's names are copied into the share, so relayPeek can show them to
    // a guest even while the computer is offline.
    share.portName = port.value(QStringLiteral("display_name")).toString();
    share.label = label;
    // An empty hash is the mark of a share without a passcode; relayJoin, relayPeek and shareJson
    // all test for it.
    if (!passcode.isEmpty())
        share.passcodeHash = hashPassword(passcode, 2000);
    share.createdAt = call.now;
    // The ttl is in seconds and the clock in milliseconds: a ttl of 3600 puts the end 3600000
    // after createdAt. The range check above has already bounded the value being multiplied.
    share.expiresAt = call.now + ttl * 1000;
    share.web = web;
    share.relay = relay;
    m_state.shares.insert(share.id, share);
    touchState();
    return ok(kRelay, shareJson(share));
}

// A share of another account gets the same 404 as one that does not exist, so the reply does not
// reveal that the id is in use. Revoking the same share again gives 404 too.
HttpReply StandinService::revokeShareRoute(Call &call)
{
    const QString id = call.args.value(0);
    const auto it = m_state.shares.constFind(id);
    if (it == m_state.shares.constEnd() || it->accountId != call.account->id)
        return refuse(kRelay, 404, QStringLiteral("share_not_found"),
                      QStringLiteral("There is no such share."));
    revokeShare(id, QStringLiteral("revoked"));
    return ok(kRelay, {{QStringLiteral("share_id"), id}, {QStringLiteral("revoked"), true}});
}

// Exchanges a ticket for its relay and role, once. A default claim is returned for an empty,
// unknown, used or expired ticket, so the caller cannot tell these apart.
StandinService::TicketClaim StandinService::claimTicket(const QString &ticket)
{
    TicketClaim claim;
    if (ticket.isEmpty())
        return claim;
    const qint64 now = m_clock();
    const QByteArray hash = tokenHash(ticket);
    for (Relay &relay : m_relays) {
        const bool host = relay.hostTicketHash == hash;
        const bool guest = relay.guestTicketHash == hash;
        if (!host && !guest)
            continue;
        bool &used = host ? relay.hostTicketUsed : relay.guestTicketUsed;
        // Both tickets age from the relay's creation, and one exactly as old as the limit still
        // passes. The host's ticket is void once the relay is refused, but the guest's still works
        // so that the guest can learn the reason.
        if (used || now - relay.createdAt > kTicketLifetimeMs || (host && relay.refused))
            return claim;
        used = true;
        claim.ok = true;
        claim.relayId = relay.id;
        claim.role = host ? RelayRole::Host : RelayRole::Guest;
        claim.portKey = relay.portKey;
        // A guest who connects after a refusal gets a claim that is ok and refused at once, with
        // the reason. That delivery is what the record was kept for, so it is dropped afterwards.
        claim.refused = relay.refused;
        claim.refusedReason = relay.refusedReason;
        if (relay.refused)
            m_relays.remove(relay.id);
        return claim;
    }
    return claim;
}

// From here on shareJson shows the relay's guest, with this time as "since". A relay that has
// ended in the meantime is ignored.
void StandinService::relayPaired(const QString &relayId)
{
    auto it = m_relays.find(relayId);
    if (it == m_relays.end())
        return;
    it->paired = true;
    it->pairedAt = m_clock();
}

// Drops the record without emitting relayEnding, unlike endRelay. The port is free for another
// relay afterwards.
void StandinService::relayFinished(const QString &relayId)
{
    m_relays.remove(relayId);
}

// Returns whether the relay may go on. A relay or account that is no longer known gives true, and
// nothing is counted for it.
bool StandinService::countRelayTraffic(const QString &relayId, RelayRole from, qint64 bytes)
{
    const auto relay = m_relays.constFind(relayId);
    if (relay == m_relays.constEnd())
        return true;
    auto account = m_state.accounts.find(relay->accountId);
    if (account == m_state.accounts.end())
        return true;
    const qint64 now = m_clock();
    // The host's account pays: what its computer sends is "up", what it gets is "down".
    if (from == RelayRole::Host)
        countTraffic(*account, bytes, 0, now);
    else
        countTraffic(*account, 0, bytes, now);
    // Asked after counting, so the bytes that cross the limit are still charged and that same call
    // already returns false.
    return !anyQuotaSpent(*account, now);
}

// Ends a relay and announces it through relayEnding. An id without a record emits nothing, so a
// relay that was already erased is not announced again.
void StandinService::endRelay(const QString &relayId, const QString &messageType,
                              const QJsonObject &extra)
{
    auto it = m_relays.find(relayId);
    if (it == m_relays.end())
        return;
    // A refusal that comes before the guest dialled waits for the guest's socket.
    if (messageType == QLatin1String("peer_refused") && !it->guestTicketUsed) {
        // The record stays, but relayOn passes over it, so the port is free. When the guest's
        // ticket is claimed, claimTicket hands over this reason and removes the record.
        it->refused = true;
        it->refusedReason = extra.value(QStringLiteral("reason")).toString();
    } else {
        // With the record gone its tickets match nothing, so a side that has not connected yet can
        // no longer do so.
        m_relays.erase(it);
    }
    // Emitted after the record is marked or erased, so a slot that runs at once already finds the
    // port free.
    emit relayEnding(relayId, messageType, extra);
}

} // namespace standin
