// One settings sync at a time: its phases, the revision rules that decide between upload,
// deferral and question, and the user's answer to a conflict.
#include "cloud/session_sync_coordinator.h"

#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "cloud/sync_service.h"
#include "port/config.h"
#include "port/settings_file.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSettings>

#include <climits>

namespace {

const QString kNamespace = QStringLiteral("settings.session");
const QString kItemKey = QStringLiteral("default");
const QString kRevisionKey = QStringLiteral("AccountSyncRevision");
const QString kLastSyncKey = QStringLiteral("AccountLastSyncAt");

// QSettings can be neither copied nor moved, so the object is built directly in the caller's
// variable. Two calls give two objects over the same stored settings.
QSettings store()
{
    return QSettings(QString::fromLatin1(AppId::kOrganisation),
                     QString::fromLatin1(AppId::kApplication));
}

// A member as a whole number; 0 when missing or not an integer.
int revisionOf(const QJsonObject &item)
{
    const QJsonValue value = item.value(QLatin1String("revision"));
    if (!value.isDouble())
        return 0;
    // JSON numbers arrive as doubles. 7.0 gives 7, while 7.5 and 3000000000, which is above
    // INT_MAX, give 0. handleFetchedItem treats 0 as an item without a usable revision.
    const double number = value.toDouble();
    if (number != double(qint64(number)) || number < INT_MIN || number > INT_MAX)
        return 0;
    return int(number);
}

// The first list unchanged, then each new non-empty entry of the second in order.
QStringList mergedUniqueLists(const QStringList &first, const QStringList &second)
{
    QStringList result = first;
    // The check runs against the growing result, so repeats inside the second list drop out too:
    // [a, b] with [b, "", c, c] gives [a, b, c]. Repeats or empty entries already in the first
    // list stay.
    for (const QString &entry : second)
        if (!entry.isEmpty() && !result.contains(entry))
            result.append(entry);
    return result;
}

// Notes the revision that this computer's settings now match. handleFetchedItem compares the next
// fetched item with it, so it must be called only after an upload succeeded or the cloud's item
// was applied.
void recordSync(QSettings &settings, int revision)
{
    SettingsFile::update(settings, [revision](QSettings &store) {
        store.setValue(kRevisionKey, revision);
        store.setValue(kLastSyncKey, QDateTime::currentDateTimeUtc());
    });
}

} // namespace

SessionSyncCoordinator::SessionSyncCoordinator(Hooks hooks, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks))
{}

SessionSyncCoordinator::~SessionSyncCoordinator() = default;

void SessionSyncCoordinator::sendFetch(const QString &accessToken)
{
    NetworkServices::instance()->fetchSyncItems(accessToken, kNamespace);
}

// baseRevision names the cloud revision this upload is meant to replace; 0 means no usable item
// was found there. A revision_conflict reply brings the server's item back through
// handleSyncResponse.
void SessionSyncCoordinator::sendUpload(const QString &accessToken, int baseRevision,
                                        const QJsonObject &payload)
{
    NetworkServices::instance()->putSyncItem(accessToken, kNamespace, kItemKey, baseRevision,
                                             payload);
}

// The mode is read before it is reset, because callers still need it for their signals. They emit
// after this call, so a directly connected slot already finds the phase Idle and may start another
// sync. A kept conflict item and a wait for a token are not touched.
bool SessionSyncCoordinator::finish()
{
    const bool wasManual = m_mode == Manual;
    m_phase = Idle;
    m_mode = Manual;
    return wasManual;
}

void SessionSyncCoordinator::start(Mode mode)
{
    if (m_phase != Idle)
        return;
    m_mode = mode;
    AccountSession *session = AccountSession::instance();
    if (!session->isSignedIn()) {
        // While the refresh is out the phase stays Idle; m_waitingForToken marks the wait, and
        // handleAccountResponse calls start again with the remembered mode.
        if (session->requestTokenRefresh(m_hooks.deviceId())) {
            m_waitingForToken = true;
            m_pendingMode = mode;
            return;
        }
        // An automatic sync never opens the sign-in question and gives up silently. A manual one
        // goes on to the fetch once the hook reports success.
        if (mode == Automatic || !m_hooks.signIn()) {
            m_mode = Manual;
            return;
        }
    }
    m_phase = Fetching;
    emit began();
    sendFetch(session->accessToken());
}

bool SessionSyncCoordinator::handleAccountResponse(bool ok, const QString &message)
{
    // Account replies that no sync is waiting for are left alone, so the owner can pass on all of
    // them.
    if (!m_waitingForToken)
        return false;
    // The wait is cleared before start runs, since start may set it again.
    m_waitingForToken = false;
    const Mode mode = m_pendingMode;
    m_pendingMode = Manual;
    if (ok && AccountSession::instance()->isSignedIn()) {
        start(mode);
        return true;
    }
    emit signInExpired(message, mode == Automatic);
    return false;
}

// Emits nothing: a lost sync request only returns the phase to Idle, and a lost account request
// only ends the wait for a token.
void SessionSyncCoordinator::handleNetworkError(QString domain)
{
    if (domain == QLatin1String("sync")) {
        finish();
    } else if (domain == QLatin1String("account") && m_waitingForToken) {
        m_waitingForToken = false;
        m_pendingMode = Manual;
    }
}

void SessionSyncCoordinator::handleSyncResponse(QJsonObject response)
{
    if (response.value(QLatin1String("type")) != QLatin1String("sync"))
        return;
    const bool ok = response.value(QLatin1String("status")).toBool(false);
    if (!ok) {
        const QJsonValue serverItem = response.value(QLatin1String("server_item"));
        // The refusal already carries the server's item, so it goes through the same revision
        // rules as a fetched one, without a second fetch.
        if (response.value(QLatin1String("code")) == QLatin1String("revision_conflict") &&
            serverItem.isObject()) {
            handleFetchedItem(serverItem.toObject());
            return;
        }
        const bool wasManual = finish();
        emit failed(response.value(QLatin1String("description")).toString(), wasManual);
        return;
    }
    // The phase tells which request the reply belongs to, as both have the type "sync". A
    // successful reply that arrives while Idle changes nothing.
    if (m_phase == Fetching) {
        const QJsonArray items = response.value(QLatin1String("items")).toArray();
        for (const QJsonValue &value : items) {
            const QJsonObject item = value.toObject();
            if (value.isObject() && item.value(QLatin1String("namespace")) == kNamespace &&
                item.value(QLatin1String("item_key")) == kItemKey) {
                handleFetchedItem(item);
                return;
            }
        }
        // The cloud holds no item under this namespace and key yet, so there is nothing to
        // overwrite. A missing "items" array ends here too.
        uploadSnapshot(0);
    } else if (m_phase == Uploading) {
        const int revision = revisionOf(response.value(QLatin1String("item")).toObject());
        QSettings settings = store();
        recordSync(settings, revision);
        m_deferredConflict = false;
        const bool wasManual = finish();
        emit succeeded(wasManual);
    }
}

// With 4 recorded here, an item at revision 4 has not changed since the last sync and is replaced
// with base 4. An item at revision 6 was written elsewhere, so it is deferred or asked about. A
// computer that never synced has 0 recorded and so meets any existing item as a conflict.
void SessionSyncCoordinator::handleFetchedItem(const QJsonObject &item)
{
    const int revision = revisionOf(item);
    const int stored = store().value(kRevisionKey, 0).toInt();
    if (revision < 1) {
        uploadSnapshot(0);
    } else if (revision == stored) {
        uploadSnapshot(revision);
    } else if (m_mode == Automatic) {
        m_deferredConflict = true;
        finish();
        emit conflictDeferred();
    } else {
        // Also when the conflict was met at upload time: the question is open, so a start
        // made meanwhile is refused.
        m_pendingItem = item;
        m_phase = Fetching;
        emit conflictChoiceNeeded();
    }
}

void SessionSyncCoordinator::uploadSnapshot(int baseRevision)
{
    AccountSession *session = AccountSession::instance();
    if (!session->isSignedIn()) {
        // Signed out while the fetch was out, or the token ran out while the question was
        // open: nothing is sent, and the sync ends so the next start is not refused.
        const bool wasAutomatic = m_mode == Automatic;
        // The mode had to be read first, as finish sets it back to Manual.
        finish();
        emit signInExpired(tr("Sign in has expired."), wasAutomatic);
        return;
    }
    // Read at upload time rather than at the start, so changes made during the fetch or while the
    // question was open are sent too.
    const SessionState state = m_hooks.currentState();
    QSettings settings = store();
    const bool includeHistory =
        settings.value(QStringLiteral("AccountSyncSendHistory"), false).toBool();
    const int language = settings.value(QStringLiteral("ValueL"), 0).toInt();
    const QString cid = settings.value(QStringLiteral("ValueD")).toString();
    const QJsonObject snapshot = SyncService::toSnapshot(state, cid, language, includeHistory);
    // Set before sending, so that the reply is taken as the answer to an upload.
    m_phase = Uploading;
    emit began();
    sendUpload(session->accessToken(), baseRevision, snapshot);
}

void SessionSyncCoordinator::resolveConflict(ConflictChoice choice)
{
    // No question is open. A kept item is never empty, because it got here with a revision of at
    // least 1.
    if (m_pendingItem.isEmpty())
        return;
    const QJsonObject item = m_pendingItem;
    // Cleared before acting, so a second answer to the same question does nothing.
    m_pendingItem = QJsonObject();
    const int revision = revisionOf(item);
    const QJsonObject payload = item.value(QLatin1String("payload")).toObject();

    switch (choice) {
    case Cancel:
        // Neither the recorded revision nor the deferred flag changes, so the next manual sync
        // asks again if the item still differs.
        finish();
        emit cancelled();
        return;
    case UseCloud: {
        // Starting from the current state lets fields the snapshot lacks keep their local values.
        SessionState state = m_hooks.currentState();
        QSettings settings = store();
        int language = settings.value(QStringLiteral("ValueL"), 0).toInt();
        if (!SyncService::applySnapshot(payload, &state, &language)) {
            finish();
            emit incompatible();
            return;
        }
        SettingsFile::setValue(settings, QStringLiteral("ValueL"), language);
        // With the cloud's revision recorded, the next sync finds them equal and may upload.
        // Without it the same item would count as a conflict again.
        recordSync(settings, revision);
        m_deferredConflict = false;
        finish();
        emit cloudApplied(state, language);
        return;
    }
    case KeepLocal:
        // The base is the cloud's revision, not the recorded one: with 4 recorded and 6 in the
        // cloud, the upload goes out with base 6 and so replaces the item knowingly.
        uploadSnapshot(revision);
        return;
    case MergeLists: {
        SessionState local = m_hooks.currentState();
        // The snapshot is applied to a scratch copy from which just the two lists are taken; the
        // other cloud values, the language included, are dropped.
        SessionState cloud = local;
        int language = store().value(QStringLiteral("ValueL"), 0).toInt();
        if (!SyncService::applySnapshot(payload, &cloud, &language)) {
            finish();
            emit incompatible();
            return;
        }
        local.targetHosts = mergedUniqueLists(local.targetHosts, cloud.targetHosts);
        local.sendList = mergedUniqueLists(local.sendList, cloud.sendList);
        emit listsMerged(local);
        // The upload rereads the state: the owner has taken the merged one over by now.
        uploadSnapshot(revision);
        return;
    }
    }
    // Any other value drops the question.
    finish();
}
