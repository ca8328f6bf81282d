// The live console's guest shares: the one pending share request, the table of shares this
// computer holds and its reconciliation with the service's list, the consent checks that
// use shares, ending shares (their relays first), the expiry sweep and the account-wide
// overview.
#include "console/cloud_console_service.h"

#include "cloud/account_session.h"
#include "cloud/network_services.h"

#include <QTimer>

#include <algorithm>

namespace {

// A member that is missing or holds another type reads as empty, so a malformed reply yields blank
// fields instead of an error.
QString stringMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// A missing or non-numeric time reads as 0, which the expiry sweep takes as a share without an
// end. JSON numbers are doubles, which hold whole milliseconds exactly up to 2^53.
qint64 timeMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? qint64(value.toDouble()) : 0; // truncated toward zero
}

} // namespace

// Parses one share object, whether it is the answer to a creation or an entry of a list. It
// rejects nothing, so callers check shareId themselves. The passcode is not read here:
// onRelayShareResponse copies it from the pending request.
GuestShare CloudConsoleService::shareFromJson(const QJsonObject &object)
{
    GuestShare share;
    share.shareId = stringMember(object, "share_id");
    share.code = stringMember(object, "code");
    share.link = stringMember(object, "link");
    share.cid = stringMember(object, "cid");
    share.deviceName = stringMember(object, "device_name");
    share.portKey = stringMember(object, "port_key");
    share.portName = stringMember(object, "port_name");
    share.label = stringMember(object, "label");
    share.createdAt = timeMember(object, "created_at");
    share.expiresAt = timeMember(object, "expires_at");
    // toObject() turns a missing or null guest into an empty object, so the name becomes empty and
    // the time 0, which means that nobody is connected.
    const QJsonObject guest = object.value(QLatin1String("guest")).toObject();
    share.guestName = stringMember(guest, "name");
    share.guestSince = timeMember(guest, "since");
    const QJsonValue web = object.value(QLatin1String("web"));
    if (web.isString())
        share.web = web.toString();
    // Only an explicit true lets a guest reach the port as a relay.
    share.relay = object.value(QLatin1String("relay")).toBool(false);
    const QJsonArray webGuests = object.value(QLatin1String("web_guests")).toArray();
    for (const QJsonValue &entry : webGuests) {
        // Nameless entries are skipped: [{"name":"Ann"},{}] gives one watcher.
        const QString name = stringMember(entry.toObject(), "name");
        if (!name.isEmpty())
            share.webGuests.append(name);
    }
    return share;
}

// Ranks a level by its place in the list, so levels compare with >=. Keep the order: webConsented
// and the share dialog's switch both depend on these numbers.
int CloudConsoleService::webLevel(const QString &level)
{
    static const QStringList levels{QStringLiteral("none"), QStringLiteral("view"),
                                    QStringLiteral("send"), QStringLiteral("control")};
    // "send" gives 2. An unknown word gives -1 from indexOf and is raised to 0, the same as
    // "none", so it grants nothing.
    return std::max(0, int(levels.indexOf(level)));
}

// Newest first. The share dialog relies on this order: it takes the first record for its port and
// so shows the latest one.
QList<GuestShare> CloudConsoleService::shares() const
{
    QList<GuestShare> list = m_shares.values();
    std::stable_sort(list.begin(), list.end(), [](const GuestShare &a, const GuestShare &b) {
        return a.createdAt > b.createdAt;
    });
    return list;
}

// Counts only shares that allow a relay; a port shared for the browser alone gives false.
bool CloudConsoleService::hasShareFor(const QString &portKey) const
{
    return std::any_of(m_shares.cbegin(), m_shares.cend(), [&](const GuestShare &share) {
        return share.portKey == portKey && share.relay;
    });
}

// Stores the request and then tries to post it. The outcome comes later as shareCreated or
// shareFailed, but the refusals below emit shareFailed before this returns, so a caller must be
// prepared before it calls.
void CloudConsoleService::createShare(ConsolePort *port, int ttlSeconds, const QString &passcode,
                                      const QString &label, const QString &webLevel, bool relay)
{
    if (!port)
        return;
    // One request at a time: a creation's reply is paired with whatever is pending, so a second
    // request would hand its passcode to the first one's share.
    if (m_pendingShare) {
        emit shareFailed(tr("A share is still being created; wait for it."));
        return;
    }
    if (!m_enabled || m_cid.isEmpty()) {
        emit shareFailed(tr("Switch Live Console on first: the share travels over its channel."));
        return;
    }
    PendingShare pending;
    pending.portKey = port->consolePortKey();
    pending.ttlSeconds = ttlSeconds;
    pending.passcode = passcode;
    pending.label = label;
    pending.web = webLevel.isEmpty() ? QStringLiteral("none") : webLevel;
    pending.relay = relay;
    m_pendingShare = pending;
    postPendingShare();
}

// Posts the pending request, for the first time or again. When the network is not ready the
// request stays pending and no attempt is counted, so a later call can still post it.
void CloudConsoleService::postPendingShare()
{
    if (!m_pendingShare || !readyForNetwork())
        return;
    // The service finds the port in this session's snapshot.
    if (m_pendingShare->attempts == 0)
        uploadSnapshot();
    // Counted before the reply can arrive. onRelayShareResponse compares this with kSharePosts, so
    // at most that many posts are refused before the request fails.
    ++m_pendingShare->attempts;
    QJsonObject body{{QStringLiteral("cid"), m_cid},
                     {QStringLiteral("session_id"), m_sessionId},
                     {QStringLiteral("port_key"), m_pendingShare->portKey},
                     {QStringLiteral("ttl_seconds"), m_pendingShare->ttlSeconds},
                     {QStringLiteral("web"), m_pendingShare->web},
                     {QStringLiteral("relay"), m_pendingShare->relay}};
    if (!m_pendingShare->label.isEmpty())
        body.insert(QStringLiteral("label"), m_pendingShare->label);
    if (!m_pendingShare->passcode.isEmpty())
        body.insert(QStringLiteral("passcode"), m_pendingShare->passcode);
    tap(QStringLiteral("share:create"), body);
    NetworkServices::instance()->relayCreateShare(accessToken(), body);
}

// Sorts replies by their tag. A creation ends in one of three ways: a new post after a retryable
// refusal, shareFailed, or a share that enters the table and is announced.
void CloudConsoleService::onRelayShareResponse(QJsonObject response, QString requestTag)
{
    const bool ok = response.value(QLatin1String("status")).toBool(false);
    // Each request's replies go only to its own step: a failed list or revoke must not end
    // or re-post a pending creation, and only the list reconciles the table.
    if (requestTag == QLatin1String("share:list")) {
        // A failed reply or one without the list must not get through: reconcileShares would take
        // every held share as missing and end them all.
        if (ok && response.contains(QLatin1String("shares")))
            reconcileShares(response);
        return;
    }
    if (requestTag != QLatin1String("share:create"))
        return; // a revoke's answer: the share ended here already
    if (!ok) {
        // The request may have ended before its refusal arrived, for example through
        // onShareCreateLost, and its failure has then been told already.
        if (!m_pendingShare)
            return;
        const QString code = response.value(QLatin1String("code")).toString();
        // These refusals are worth another post after a fresh snapshot, because the service looks
        // the port up there. Any other code ends the request at once.
        const bool retry = code == QLatin1String("device_not_ready") ||
                           code == QLatin1String("session_mismatch") ||
                           code == QLatin1String("port_not_found");
        if (retry && m_pendingShare->attempts < kSharePosts) {
            uploadSnapshot();
            m_sharePostTimer->start();
            return;
        }
        // Reset before the signal, so a slot that calls createShare again is not refused because
        // of the request that just failed.
        m_pendingShare.reset();
        const QString description = response.value(QLatin1String("description")).toString();
        emit shareFailed(description.isEmpty() ? code : description);
        return;
    }
    if (response.contains(QLatin1String("shares")) ||
        !response.contains(QLatin1String("share_id")) ||
        !response.contains(QLatin1String("code"))) {
        // The creation's own answer, but no share in it: nothing else will answer the
        // request, so it ends here instead of refusing every later share.
        if (m_pendingShare) {
            m_pendingShare.reset();
            m_sharePostTimer->stop();
            emit shareFailed(tr("The service answered without an invite."));
        }
        return;
    }
    GuestShare share = shareFromJson(response);
    if (m_pendingShare) {
        // The parsed share has no passcode. It is taken from the request before the reset destroys
        // it, so the owner can still be shown what to pass on.
        share.passcode = m_pendingShare->passcode;
        m_pendingShare.reset();
    }
    m_sharePostTimer->stop();
    if (!share.shareId.isEmpty())
        adoptShare(share);
    emit shareCreated(m_shares.value(share.shareId));
}

// Ends the pending request without another post. With nothing pending it stays silent, so one
// request is not reported as failed twice.
void CloudConsoleService::onShareCreateLost(const QString &message)
{
    if (!m_pendingShare)
        return;
    m_pendingShare.reset();
    m_sharePostTimer->stop();
    emit shareFailed(message);
}

// Updates the guests of held shares from the service's list, then ends each held share the list
// lacks. With A and B held and B and C listed, B is updated, A is dropped and C is ignored: a
// listed share is not adopted here.
void CloudConsoleService::reconcileShares(const QJsonObject &response)
{
    QSet<QString> seen;
    const QJsonArray listed = response.value(QLatin1String("shares")).toArray();
    for (const QJsonValue &value : listed) {
        const GuestShare share = shareFromJson(value.toObject());
        seen.insert(share.shareId);
        auto it = m_shares.find(share.shareId);
        if (it == m_shares.end())
            continue;
        // A different guestSince alone is no change, so the time noted locally when a relay
        // engaged stays and a repeated list does not signal again.
        if (it->guestName == share.guestName && it->webGuests == share.webGuests)
            continue;
        it->guestName = share.guestName;
        it->guestSince = share.guestSince;
        it->webGuests = share.webGuests;
        emit shareChanged(*it);
    }
    // Maps share ids to the service's reasons. An id without an entry gives an empty reason and so
    // the general text below.
    QHash<QString, QString> reasons;
    const QJsonArray revoked = response.value(QLatin1String("revoked")).toArray();
    for (const QJsonValue &value : revoked) {
        const QJsonObject entry = value.toObject();
        reasons.insert(entry.value(QLatin1String("share_id")).toString(),
                       entry.value(QLatin1String("reason")).toString());
    }
    bool removed = false;
    // dropShare removes records from m_shares, so the loop runs over a copy of the keys.
    const QStringList held = m_shares.keys();
    for (const QString &id : held) {
        if (seen.contains(id))
            continue;
        const QString reason = reasons.value(id);
        QString text;
        if (reason == QLatin1String("too_many_attempts"))
            text = tr("Too many wrong passcodes; the share was revoked.");
        else if (reason == QLatin1String("stale"))
            text = tr("The share no longer matched this run.");
        else
            text = tr("The share ended.");
        dropShare(id, text);
        removed = true;
    }
    if (removed)
        uploadSnapshot();
    stopSweepWhenNoShares();
}

// Enters a share, or replaces the record with the same id. The sweep timer is started only when
// idle: a restart would put off the next check for the shares already held.
void CloudConsoleService::adoptShare(const GuestShare &share)
{
    // An empty id must stay out of the table: stopSharedRelays reads it as "every shared relay",
    // so dropping such a record would end the relays of other shares too.
    if (share.shareId.isEmpty())
        return;
    m_shares.insert(share.shareId, share);
    if (!m_shareSweepTimer->isActive())
        m_shareSweepTimer->start();
    uploadSnapshot();
}

// Ends a share on this side only, for one that expired or that the service no longer lists;
// revokeShare also tells the service. The callers upload the snapshot and stop the sweep, once for
// all the shares they drop.
void CloudConsoleService::dropShare(const QString &shareId, const QString &reason)
{
    // Removed first: stopping a relay runs clearGuest for its share, which then finds no record
    // and sends no shareChanged for a share that is ending.
    m_shares.remove(shareId);
    // A share that is gone admits nobody: the relays it let in end with it, before the
    // share's own end is told.
    stopSharedRelays(shareId, reason);
    emit shareEnded(shareId, reason);
}

bool CloudConsoleService::shareSweepRunning() const
{
    return m_shareSweepTimer->isActive();
}

void CloudConsoleService::stopSweepWhenNoShares()
{
    if (m_shares.isEmpty())
        m_shareSweepTimer->stop();
}

// Ends a share at the owner's wish. The service is asked even for an id that is not in the table;
// in that case no relay is stopped and no signal is sent. Signed out, a held share still ends
// here, without a request.
void CloudConsoleService::revokeShare(const QString &shareId, const QString &reason)
{
    const bool held = m_shares.remove(shareId) > 0;
    if (held)
        stopSharedRelays(shareId, reason);
    if (account()->isSignedIn() && !shareId.isEmpty()) {
        tap(QStringLiteral("share:revoke"), {{QStringLiteral("share_id"), shareId}});
        NetworkServices::instance()->relayRevokeShare(accessToken(), shareId);
    }
    if (!held)
        return;
    stopSweepWhenNoShares();
    emit shareEnded(shareId, reason);
    // On the next turn, once for every share ended in this one: a pane's shares end
    // inside its destructor, when the port list may still name the half-destroyed pane.
    scheduleRelaySnapshot();
}

// Works on a copy of the records, since revokeShare removes entries while the loop runs. A port
// may have several shares, and each is revoked with its own request.
void CloudConsoleService::revokeSharesFor(const QString &portKey, const QString &reason)
{
    const QList<GuestShare> records = m_shares.values();
    for (const GuestShare &share : records) {
        if (share.portKey == portKey)
            revokeShare(share.shareId, reason);
    }
}

void CloudConsoleService::revokeAllShares(const QString &reason)
{
    const QStringList ids = m_shares.keys();
    for (const QString &id : ids)
        revokeShare(id, reason);
}

// Collects the ids first and drops them afterwards, because dropShare changes the table being
// walked. The end is inclusive: a share that expires at 5000 stays at 4999 and goes at 5000. The
// service is not told, and the dropped ids are returned.
QStringList CloudConsoleService::pruneExpiredShares(qint64 nowMs)
{
    QStringList expired;
    for (const GuestShare &share : qAsConst(m_shares)) {
        if (share.expiresAt > 0 && share.expiresAt <= nowMs)
            expired.append(share.shareId);
    }
    for (const QString &id : qAsConst(expired))
        dropShare(id, tr("The share expired."));
    if (!expired.isEmpty())
        uploadSnapshot();
    stopSweepWhenNoShares();
    return expired;
}

void CloudConsoleService::onShareSweepTick()
{
    pruneExpiredShares(m_nowMs());
}

// Asks for the list only while a share is held, as there is nothing to reconcile otherwise. The
// answer reaches reconcileShares through onRelayShareResponse.
void CloudConsoleService::refreshShares()
{
    if (m_shares.isEmpty() || !readyForNetwork())
        return;
    tap(QStringLiteral("share:list"), {{QStringLiteral("cid"), m_cid}});
    NetworkServices::instance()->relayListShares(accessToken(), m_cid);
}

// Needs only a signed-in account, not a running console. The answer leaves through the overview
// signals and does not touch m_shares.
void CloudConsoleService::requestShareOverview()
{
    if (!account()->isSignedIn()) {
        emit shareOverviewFailed(tr("Sign in to see your shares."));
        return;
    }
    tap(QStringLiteral("shareall"), {});
    NetworkServices::instance()->relayListAllShares(accessToken());
}

void CloudConsoleService::onRelayShareOverviewResponse(QJsonObject response)
{
    if (!response.value(QLatin1String("status")).toBool(false)) {
        const QString description = response.value(QLatin1String("description")).toString();
        emit shareOverviewFailed(
            description.isEmpty() ? response.value(QLatin1String("code")).toString() : description);
        return;
    }
    QList<GuestShare> list;
    const QJsonArray listed = response.value(QLatin1String("shares")).toArray();
    for (const QJsonValue &value : listed)
        list.append(shareFromJson(value.toObject()));
    emit shareOverviewFetched(list, response.value(QLatin1String("revoked")).toArray());
}

// Clears the relay guest and leaves the browser guests alone. Without a guest it sends no signal,
// so a relay that ended before engaging changes nothing on screen.
void CloudConsoleService::clearGuest(const QString &shareId)
{
    auto it = m_shares.find(shareId);
    if (it == m_shares.end() || it->guestName.isEmpty())
        return;
    it->guestName.clear();
    it->guestSince = 0;
    emit shareChanged(*it);
}

// Records the guest of an engaged relay. A share that ended in the meantime is ignored, not
// created again.
void CloudConsoleService::noteShareGuest(const QString &shareId, const QString &guestName,
                                         qint64 sinceMs)
{
    auto it = m_shares.find(shareId);
    if (it == m_shares.end())
        return;
    it->guestName = guestName;
    it->guestSince = sinceMs;
    emit shareChanged(*it);
}

// An empty shareId is judged by this computer's own switches, a guest by the share alone. The
// share must also belong to the port asked for, so an invite for one port opens no other.
bool CloudConsoleService::webConsented(const QString &portKey, const QString &shareId,
                                       bool control) const
{
    if (shareId.isEmpty())
        return control ? m_allowPortControl : m_allowRemoteSend;
    const auto it = m_shares.constFind(shareId);
    if (it == m_shares.cend() || it->portKey != portKey)
        return false;
    // A share at "send" ranks 2: sending needs 2 and passes, port control needs 3 and is refused.
    return webLevel(it->web) >=
           webLevel(control ? QStringLiteral("control") : QStringLiteral("send"));
}

// Follows the same split as webConsented. A guest's relay depends on the share and its port, not
// on the Live Relay switch, which is why setAllowRemoteRelay leaves shared relays running.
bool CloudConsoleService::relayConsented(const QString &portKey, const QString &shareId) const
{
    if (shareId.isEmpty())
        return m_allowRemoteRelay;
    const auto it = m_shares.constFind(shareId);
    return it != m_shares.cend() && it->portKey == portKey && it->relay;
}
