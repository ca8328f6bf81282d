/*
 * Links this computer's ports to a remote console, over HTTP at first and over a socket once the
 * server offers one. Timers send heartbeats and poll for commands while the socket is not ready; a
 * ready socket stops them, and its loss starts them again. Replies from both channels meet in
 * onConsoleResponse, which takes up the socket offer, confirmations, quota and watching state, and
 * then runs the commands. Capture and the upload timer run only while somebody is watching. HTTP
 * work first passes readyForNetwork, which needs the service enabled, a device id, privacy consent
 * and a signed-in account.
 */
#include "console/cloud_console_service.h"

#include "app/privacy_consent.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "console/console_socket.h"
#include "port/config.h"

#include <QDateTime>
#include <QTimer>
#include <QUuid>

// The session id is a fresh UUID without its dashes, 32 hex digits, so each object reports itself
// as a new session. The clock can be replaced through setClock.
CloudConsoleService::CloudConsoleService(QObject *parent)
    : QObject(parent),
      m_sessionId(QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-'))),
      m_nowMs([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Qt needs both types registered before queued signals can carry them.
    qRegisterMetaType<GuestShare>();
    qRegisterMetaType<QList<GuestShare>>();
    // The timers are children of this object and are not started here. setEnabled and
    // applyWatching start the ones for heartbeat, polling and upload.
    const auto makeTimer = [this](int ms, bool singleShot, void (CloudConsoleService::*slot)()) {
        auto *timer = new QTimer(this);
        timer->setInterval(ms);
        timer->setSingleShot(singleShot);
        connect(timer, &QTimer::timeout, this, slot);
        return timer;
    };
    m_heartbeatTimer = makeTimer(20000, false, &CloudConsoleService::onHeartbeatTick);
    m_pollTimer = makeTimer(2000, false, &CloudConsoleService::onPollTick);
    m_uploadTimer = makeTimer(2000, false, &CloudConsoleService::onUploadTick);
    m_resultRetryTimer = makeTimer(30000, false, &CloudConsoleService::onResultRetryTick);
    m_socketWatchdogTimer = makeTimer(15000, false, &CloudConsoleService::onSocketWatchdogTick);
    m_socket = new ConsoleSocket(this);
    m_snapshotTimer = makeTimer(60000, false, &CloudConsoleService::uploadSnapshot);
    m_sharePostTimer = makeTimer(1500, true, &CloudConsoleService::postPendingShare);
    m_sharePostTimer->setObjectName(QStringLiteral("sharePostTimer"));
    m_shareSweepTimer = makeTimer(30000, false, &CloudConsoleService::onShareSweepTick);

    NetworkServices *net = NetworkServices::instance();
    connect(net, &NetworkServices::relayShareResponse, this,
            &CloudConsoleService::onRelayShareResponse);
    connect(net, &NetworkServices::relayShareOverviewResponse, this,
            &CloudConsoleService::onRelayShareOverviewResponse);
    connect(net, &NetworkServices::networkError, this,
            [this](const QString &domain, const QString &message, const QString &) {
                if (domain == QLatin1String("shareall"))
                    emit shareOverviewFailed(message);
                else if (domain == QLatin1String("share:create"))
                    onShareCreateLost(message);
            });
    // HTTP replies and socket frames share one handler, so a command or a watching change has the
    // same effect whichever way it came.
    connect(net, &NetworkServices::consoleResponse, this, &CloudConsoleService::onConsoleResponse);

    connect(m_socket, &ConsoleSocket::consoleResponse, this,
            &CloudConsoleService::onConsoleResponse);
    connect(m_socket, &ConsoleSocket::ready, this, &CloudConsoleService::onSocketReady);
    connect(m_socket, &ConsoleSocket::disconnected, this,
            &CloudConsoleService::onSocketDisconnected);
    // Connects to the shared AccountSession until the owner sets another.
    setAccountSession(nullptr);
}

CloudConsoleService::~CloudConsoleService()
{
    // Destruction sends and emits nothing: the socket's end must not reach the slots.
    disconnect(m_socket, nullptr, this, nullptr);
}

void CloudConsoleService::setAccountSession(AccountSession *session)
{
    if (m_account)
        disconnect(m_account, nullptr, this, nullptr);
    m_account = session;
    // Signing in, or a refreshed token, starts the HTTP traffic again at once.
    connect(account(), &AccountSession::changed, this, [this] {
        // A token refresh asked for by readyForNetwork ends here: the work it held back runs now
        // instead of at the next timer tick. With a ready socket the heartbeat and the poll return
        // at once.
        if (m_enabled && readyForNetwork()) {
            onHeartbeatTick();
            onPollTick();
            postPendingShare();
        }
    });
}

AccountSession *CloudConsoleService::account() const
{
    return m_account ? m_account : AccountSession::instance();
}

QString CloudConsoleService::accessToken() const
{
    return account()->accessToken();
}

void CloudConsoleService::setClock(std::function<qint64()> nowMs)
{
    m_nowMs = std::move(nowMs);
}

void CloudConsoleService::setIntervals(const Intervals &intervals)
{
    m_intervals = intervals;
    // m_idleStep runs from 0 to 3 and indexes this list directly, so a list of any other length is
    // replaced by the default one.
    if (m_intervals.pollLadderMs.size() != 4)
        m_intervals.pollLadderMs = Intervals().pollLadderMs;
    m_heartbeatTimer->setInterval(intervals.heartbeatMs);
    // Keeps the current step, so new intervals do not send an idle console back to fast polling.
    m_pollTimer->setInterval(m_intervals.pollLadderMs.at(m_idleStep));
    m_uploadTimer->setInterval(intervals.uploadMs);
    m_resultRetryTimer->setInterval(intervals.resultRetryMs);
    m_socketWatchdogTimer->setInterval(intervals.socketWatchdogMs);
    m_snapshotTimer->setInterval(intervals.snapshotMs);
}

void CloudConsoleService::setOutboundTap(
    std::function<void(const QString &, const QJsonObject &)> tap)
{
    m_tap = std::move(tap);
}

void CloudConsoleService::tap(const QString &route, const QJsonObject &body) const
{
    if (m_tap)
        m_tap(route, body);
}

void CloudConsoleService::setPortListProvider(std::function<QList<ConsolePort *>()> provider)
{
    m_portList = std::move(provider);
}

QJsonObject CloudConsoleService::helloFrame(const QString &cid, const QString &sessionId)
{
    return {{QStringLiteral("type"), QStringLiteral("hello")},
            {QStringLiteral("cid"), cid},
            {QStringLiteral("session_id"), sessionId},
            {QStringLiteral("version"), Config::appVersion()}};
}

QJsonObject CloudConsoleService::heartbeatPayload(const QString &cid, const QString &sessionId)
{
    return {{QStringLiteral("cid"), cid},
            {QStringLiteral("session_id"), sessionId},
            {QStringLiteral("version"), Config::appVersion()},
            {QStringLiteral("poll"), true}};
}

// More than a question: when the sign-in is all that is missing, it also asks for a token refresh.
// The order matters, as without consent or a device id not even that request goes out.
bool CloudConsoleService::readyForNetwork()
{
    if (!m_enabled || m_cid.isEmpty())
        return false;
    if (!PrivacyConsent::given())
        return false;
    if (account()->isSignedIn())
        return true;
    // The answer's `changed` runs the work again.
    account()->requestTokenRefresh(m_cid);
    return false;
}

bool CloudConsoleService::useSocket() const
{
    return m_socket->isReady();
}

// Drops the frame silently when the socket is not ready; a caller that needs delivery must check
// useSocket first.
void CloudConsoleService::sendSocketFrame(const QString &type, const QJsonObject &object)
{
    if (!useSocket())
        return;
    // The type goes in last and replaces any "type" the object already had. The tap sees the frame
    // exactly as it is sent.
    QJsonObject frame = object;
    frame.insert(QStringLiteral("type"), type);
    tap(QStringLiteral("socket:") + type, frame);
    m_socket->send(frame);
}

// Asks the provider anew on each call, so ports that came or went are noticed. Without a provider
// the list is empty, and null entries are skipped.
QList<ConsolePort *> CloudConsoleService::listedPorts() const
{
    QList<ConsolePort *> ports;
    if (!m_portList)
        return ports;
    for (ConsolePort *port : m_portList()) {
        if (port)
            ports.append(port);
    }
    return ports;
}

void CloudConsoleService::setCaptureOnAllPorts(bool on)
{
    for (ConsolePort *port : listedPorts())
        port->setConsoleCapture(on);
}

// The first port with the key wins; null when none has it, so callers must check.
ConsolePort *CloudConsoleService::findPort(const QString &portKey) const
{
    for (ConsolePort *port : listedPorts()) {
        if (port->consolePortKey() == portKey)
            return port;
    }
    return nullptr;
}

int CloudConsoleService::pollIntervalMs() const
{
    return m_pollTimer->interval();
}

// Starting at step 0, three polls lead to step 3, the last entry, where the interval stays.
void CloudConsoleService::advanceIdleLadder()
{
    if (m_idleStep < 3)
        ++m_idleStep;
    m_pollTimer->setInterval(m_intervals.pollLadderMs.at(m_idleStep));
}

void CloudConsoleService::resetIdleLadder()
{
    m_idleStep = 0;
    // While watching, applyWatching has already set the first interval; setting it again would
    // only restart the running timer's wait.
    if (!m_watching)
        m_pollTimer->setInterval(m_intervals.pollLadderMs.at(0));
}

void CloudConsoleService::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    if (on) {
        // Must come before the ticks below, because readyForNetwork refuses while this is false.
        m_enabled = true;
        m_idleStep = 0;
        m_pollTimer->setInterval(m_intervals.pollLadderMs.at(0));
        m_heartbeatTimer->start();
        m_pollTimer->start();
        m_resultRetryTimer->start();
        m_socketWatchdogTimer->start();
        // The first heartbeat and poll go out at once rather than after a full interval. If that
        // poll is sent while nobody watches, it already moves the ladder from step 0 to step 1.
        onHeartbeatTick();
        onPollTick();
        return;
    }
    // Shares and relays end before the socket is closed, since sendSocketFrame drops whatever
    // comes after that.
    revokeAllShares(tr("Live Console was switched off."));
    // Relays served without a share would otherwise keep the port open to a remote
    // operator after the user switched the console off.
    stopAllRelays(tr("Live Console was switched off."));
    m_sharePostTimer->stop();
    m_pendingShare.reset();
    m_heartbeatTimer->stop();
    m_pollTimer->stop();
    m_uploadTimer->stop();
    m_resultRetryTimer->stop();
    m_socketWatchdogTimer->stop();
    m_snapshotTimer->stop();
    m_socket->disconnectFromServer();
    m_enabled = false;
    // Unlike the end of watching in applyWatching, nothing is flushed here: events still queued
    // are discarded.
    if (m_watching) {
        m_watching = false;
        setCaptureOnAllPorts(false);
        emit watchingChanged(false);
    }
    m_socketOffered = false;
    m_unwatchStrikes = 0;
    m_events.clear();
    m_queuedBytes = 0;
    // Results the server has not confirmed are given up, and switching on again does not resend
    // them.
    m_unconfirmed.clear();
}

void CloudConsoleService::stopForQuota()
{
    // Switched off before the signal, so a slot that looks at the service finds it already
    // stopped.
    setEnabled(false);
    emit stoppedItself(
        tr("Live Console stopped: monthly traffic quota used up. Please top up to continue."));
}

void CloudConsoleService::connectSocket()
{
    // The server must have offered a socket with "ws" first. Heartbeat, watchdog and replies all
    // call this, so the check for an existing connection below keeps them from opening a second
    // one.
    if (!m_socketOffered)
        return;
    if (!readyForNetwork() || m_socket->isConnected())
        return;
    m_socket->connectToServer(Config::dasHostAddress(), accessToken(),
                              helloFrame(m_cid, m_sessionId));
}

// Retries a socket that was offered but is not ready, apart from the heartbeat's own attempts.
void CloudConsoleService::onSocketWatchdogTick()
{
    if (m_enabled && !useSocket())
        connectSocket();
}

void CloudConsoleService::onHeartbeatTick()
{
    if (useSocket() || !readyForNetwork())
        return;
    // Connecting takes time, so this heartbeat still goes over HTTP; later ones stop once the
    // socket is ready.
    connectSocket();
    const QJsonObject body = heartbeatPayload(m_cid, m_sessionId);
    tap(QStringLiteral("heartbeat"), body);
    NetworkServices::instance()->consoleHeartbeat(accessToken(), body);
}

void CloudConsoleService::onPollTick()
{
    if (useSocket() || !readyForNetwork())
        return;
    // Earlier results go out before new commands are asked for, so a result whose confirmation was
    // lost is offered again with each HTTP poll.
    resendUnconfirmedResults();
    tap(QStringLiteral("poll"), {{QStringLiteral("cid"), m_cid}, {QStringLiteral("limit"), 16}});
    NetworkServices::instance()->consolePollCommands(accessToken(), m_cid, 16);
    // The step is taken before the answer is known; if the answer brings commands,
    // onConsoleResponse goes back to step 0. While watching, polling stays at the first interval.
    if (!m_watching)
        advanceIdleLadder();
}

// The socket takes over from the HTTP timers. The upload and result retry timers keep running, as
// their work is not tied to HTTP polling.
void CloudConsoleService::onSocketReady()
{
    m_heartbeatTimer->stop();
    m_pollTimer->stop();
    m_snapshotTimer->stop();
    // A watcher gets a full picture over the new channel at once.
    if (m_watching)
        uploadSnapshot();
    resendUnconfirmedResults();
}

// Falls back to HTTP without waiting for an interval, and the heartbeat also tries the socket
// again. After the service was switched off this must not restart the timers.
void CloudConsoleService::onSocketDisconnected()
{
    if (!m_enabled)
        return;
    m_heartbeatTimer->start();
    m_pollTimer->start();
    onHeartbeatTick();
    onPollTick();
}

void CloudConsoleService::onConsoleResponse(QJsonObject response)
{
    if (!m_enabled)
        return;
    // A reply for another device id is ignored; one that names none is accepted.
    const QString cid = response.value(QLatin1String("cid")).toString();
    if (!cid.isEmpty() && cid != m_cid)
        return;
    if (!response.value(QLatin1String("status")).toBool(false)) {
        // Of the failures only a used-up quota has an effect here; after others the timers simply
        // try again.
        if (response.value(QLatin1String("code")).toString() == QLatin1String("quota_exceeded"))
            stopForQuota();
        return;
    }
    // A reply without "ws" leaves the earlier offer as it was, so a missing member does not
    // withdraw the socket.
    if (response.contains(QLatin1String("ws"))) {
        m_socketOffered = response.value(QLatin1String("ws")).toBool(false);
        if (m_socketOffered)
            connectSocket();
    }
    // The flag keeps repeated replies from raising the same warning again.
    if (response.value(QLatin1String("cid_conflict")).toBool(false) && !m_cidConflictReported) {
        m_cidConflictReported = true;
        emit cidConflictDetected();
    }
    const QString confirmed = response.value(QLatin1String("command_id")).toString();
    // A confirmed result is no longer resent by resendUnconfirmedResults.
    if (!confirmed.isEmpty())
        m_unconfirmed.remove(confirmed);
    if (response.contains(QLatin1String("up_remaining"))) {
        AccountSession *session = account();
        session->setUpRemaining(qint64(response.value(QLatin1String("up_remaining")).toDouble()),
                                session->quotaEnforced());
    }
    // Watching is settled before the commands run, so capture is already on for what they cause on
    // the ports.
    if (response.contains(QLatin1String("watching")))
        applyWatching(response.value(QLatin1String("watching")).toBool(false),
                      response.value(QLatin1String("authoritative")).toBool(false));
    if (response.value(QLatin1String("need_snapshot")).toBool(false))
        uploadSnapshot();
    const QJsonArray commands = response.value(QLatin1String("commands")).toArray();
    for (const QJsonValue &command : commands)
        executeCommand(command.toObject());
    // Commands suggest that more will follow, so polling returns from, say, step 3 to the fastest
    // interval.
    if (!commands.isEmpty())
        resetIdleLadder();
}

// Watching starts with the first true, but without an authoritative reply it ends only at the
// second false since the last true: false, true, false keeps it on, and one more false ends it. A
// single stray reply thus does not interrupt the watcher.
void CloudConsoleService::applyWatching(bool watching, bool authoritative)
{
    if (watching) {
        m_unwatchStrikes = 0;
        m_idleStep = 0;
        m_pollTimer->setInterval(m_intervals.pollLadderMs.at(0));
        if (!m_watching) {
            m_watching = true;
            setCaptureOnAllPorts(true);
            m_uploadTimer->start();
            uploadSnapshot();
            // Regular snapshots are for HTTP only; onSocketReady stops this timer.
            if (!useSocket())
                m_snapshotTimer->start();
            emit watchingChanged(true);
        }
        return;
    }
    if (!m_watching)
        return;
    if (!authoritative && ++m_unwatchStrikes < 2)
        return;
    m_watching = false;
    m_unwatchStrikes = 0;
    // Capture ends first so the ports add nothing more, then the queue gets a last flush before
    // what is left is cleared.
    setCaptureOnAllPorts(false);
    flushEvents();
    m_uploadTimer->stop();
    m_snapshotTimer->stop();
    m_events.clear();
    m_queuedBytes = 0;
    emit watchingChanged(false);
}

// Adds "open_relay" when relaying is allowed in general or this port has a share. The snapshot is
// a copy, so the caller's object stays unchanged.
QJsonObject CloudConsoleService::withRelayCapability(QJsonObject portSnapshot) const
{
    if (!m_allowRemoteRelay &&
        !hasShareFor(portSnapshot.value(QLatin1String("port_key")).toString()))
        return portSnapshot;
    // Compares text: a JSON number 0 reads as an empty string here and does not match.
    if (portSnapshot.value(QLatin1String("connection_mode")).toString() != QLatin1String("0"))
        return portSnapshot;
    // A missing list reads as empty and becomes ["open_relay"]. The array is a copy, so it has to
    // be inserted again to take effect.
    QJsonArray capabilities = portSnapshot.value(QLatin1String("capabilities")).toArray();
    capabilities.append(QStringLiteral("open_relay"));
    portSnapshot.insert(QStringLiteral("capabilities"), capabilities);
    return portSnapshot;
}
