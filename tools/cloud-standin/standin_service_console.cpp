// The live console: sessions of each computer, the state every reply and push carries,
// snapshots, events, commands and their results, over HTTP and over the console socket.
#include "standin_service.h"

namespace standin {

namespace {

// Both the "type" of a console message and the first argument of refuse(). consoleHello takes a
// state made with this type and then sets "hello" over it.
const QString kConsole = QStringLiteral("console");

// A member that is absent or is not a string comes back as an empty string, so callers need a
// single isEmpty() check for both cases.
QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

} // namespace

// Decides for the whole service whether a session counts as running: an open socket is enough, and
// without one the session must have been heard from recently.
bool StandinService::isLive(const ConsoleSession &session, qint64 now) const
{
    // Comes first on purpose: a computer forced offline has no live session even while its sockets
    // are open, and so no conflict between sessions either.
    if (m_deviceControl.value(session.cid).forcedOffline)
        return false;
    // The comparison is strict: with no socket, a session last seen exactly kConsoleLiveMs ago is
    // no longer live, while one seen a millisecond later still is.
    return session.sockets > 0 || now - session.lastSeen < kConsoleLiveMs;
}

int StandinService::liveSessionCount(const QString &cid, qint64 now) const
{
    int count = 0;
    for (const ConsoleSession &session : m_sessions.value(cid)) {
        if (isLive(session, now))
            ++count;
    }
    return count;
}

// Returns a pointer into m_sessions, or null when the computer has no session. The session need
// not be live; callers that care ask currentLiveSession. The pointer must not be held across
// touchSession, which can remove sessions.
ConsoleSession *StandinService::latestSession(const QString &cid)
{
    auto device = m_sessions.find(cid);
    if (device == m_sessions.end())
        return nullptr;
    ConsoleSession *latest = nullptr;
    for (ConsoleSession &session : *device) {
        if (!latest || session.lastSeen > latest->lastSeen ||
            (session.sockets > 0 && latest->sockets == 0))
            latest = &session;
    }
    return latest;
}

// A request that names no session counts for the computer's latest one.
QString StandinService::touchLatestSession(const QString &cid, qint64 now)
{
    ConsoleSession *session = latestSession(cid);
    // No session is started here, as the request gave no id for one. The empty id makes
    // consoleState find no session and ask for a snapshot.
    if (!session)
        return {};
    // Liveness is not checked, so a request that arrives after a quiet spell makes the session
    // live again, unless the computer is forced offline.
    session->lastSeen = now;
    return session->sessionId;
}

const ConsoleSession *StandinService::currentLiveSession(const QString &cid, qint64 now) const
{
    // latestSession is not const because touchLatestSession writes through its result. The cast
    // only reads here, and the caller gets a const pointer.
    const ConsoleSession *latest = const_cast<StandinService *>(this)->latestSession(cid);
    return latest && isLive(*latest, now) ? latest : nullptr;
}

// Looks for one exact session and never falls back to the latest one. Null stands for an unknown
// computer, an unknown session and a session that is no longer live alike.
const ConsoleSession *StandinService::liveSession(const QString &cid, const QString &sessionId,
                                                  qint64 now) const
{
    const auto device = m_sessions.constFind(cid);
    if (device == m_sessions.constEnd())
        return nullptr;
    const auto session = device->constFind(sessionId);
    if (session == device->constEnd() || !isLive(*session, now))
        return nullptr;
    return &*session;
}

// Finds or starts the session; a new session of a computer ends its sessions that are
// no longer live, and their shares become stale.
ConsoleSession &StandinService::touchSession(const QString &cid, const QString &sessionId,
                                             qint64 accountId, qint64 now)
{
    QMap<QString, ConsoleSession> &sessions = m_sessions[cid];
    // The clean-up runs only for an id that is not in the map. A known session that had gone quiet
    // is simply taken up again further down, and other sessions and shares stay as they are.
    if (!sessions.contains(sessionId)) {
        // Ids are gathered first and removed afterwards, because removing an entry from the map
        // while walking it would invalidate the loop's iterator.
        QStringList gone;
        for (const ConsoleSession &other : qAsConst(sessions)) {
            if (!isLive(other, now))
                gone.append(other.sessionId);
        }
        for (const QString &id : qAsConst(gone))
            sessions.remove(id);
        // The same two steps for shares: revokeShare works on the service's shares, so it is
        // called after the walk over them has ended. This must follow the removal above and come
        // before the new session is inserted.
        QStringList stale;
        for (const Share &share : qAsConst(m_state.shares)) {
            // The starting session is not in the map yet, so liveSession would not find it. The
            // comparison of ids spares its own shares, for example when a session that was removed
            // earlier comes back under the same id.
            if (share.cid == cid && share.sessionId != sessionId &&
                !liveSession(cid, share.sessionId, now))
                stale.append(share.id);
        }
        for (const QString &id : qAsConst(stale))
            revokeShare(id, QStringLiteral("stale"));
        ConsoleSession session;
        session.cid = cid;
        session.sessionId = sessionId;
        session.accountId = accountId;
        session.startedAt = now;
        session.lastSeen = now;
        // Inserted before the live sessions are counted, with lastSeen at now, so it counts
        // itself. A count of 2 therefore means that one other session is still live, and a count
        // of 1 means no conflict.
        m_sessions[cid].insert(sessionId, session);
        // A second live run of one device id: its sockets hear of the conflict.
        if (liveSessionCount(cid, now) > 1)
            emit consoleChanged(cid);
    }
    // Looked up afresh, since revokeShare and the slots of consoleChanged may have run in between.
    // Callers write ports and socket counts through the returned reference, so it has to point at
    // the entry in the map and not at the local copy.
    ConsoleSession &session = m_sessions[cid][sessionId];
    session.lastSeen = now;
    // Written on each touch, not just at the start, so the session follows its computer when
    // another account uses it under the same session id.
    session.accountId = accountId;
    return session;
}

// The form in which a command goes to the client. It leaves out the result and the bookkeeping;
// commands() adds those for its own callers. "share_id" is present only when the command belongs
// to a share.
QJsonObject StandinService::commandJson(const Command &command)
{
    QJsonObject json{{QStringLiteral("command_id"), command.id},
                     {QStringLiteral("command"), command.command},
                     {QStringLiteral("port_key"), command.portKey},
                     {QStringLiteral("session_id"), command.sessionId},
                     {QStringLiteral("payload"), command.payload}};
    if (!command.shareId.isEmpty())
        json.insert(QStringLiteral("share_id"), command.shareId);
    return json;
}

// A command is pending until its result is stored. Having been sent or acknowledged makes no
// difference.
bool StandinService::hasPendingCommands(const QString &cid) const
{
    for (const Command &command : m_commands.value(cid)) {
        if (!command.hasResult)
            return true;
    }
    return false;
}

// The members every console reply and push carries. Commands come again in every message
// until their result arrives; the client drops ids it has seen.
QJsonObject StandinService::consoleState(const QString &cid, const QString &sessionId, int limit,
                                         bool withCommands)
{
    const qint64 now = m_clock();
    Account *account = accountOf(cid);
    // A spent quota replaces the whole state with a refusal, so "commands", "need_snapshot" and
    // the rest are missing from it. Callers that add members of their own have to look at "status"
    // first if those members would mean success.
    if (account && upQuotaSpent(*account, now))
        return {{QStringLiteral("type"), kConsole},
                {QStringLiteral("status"), false},
                {QStringLiteral("cid"), cid},
                {QStringLiteral("code"), QStringLiteral("quota_exceeded")},
                {QStringLiteral("description"),
                 QStringLiteral("The monthly upload traffic is used up.")}};
    const DeviceControl control = m_deviceControl.value(cid);
    const ConsoleSession *session = nullptr;
    const auto device = m_sessions.constFind(cid);
    if (device != m_sessions.constEnd()) {
        const auto it = device->constFind(sessionId);
        // An id that is unknown or empty falls back to the computer's latest session, so
        // "need_snapshot" speaks of that one. If the computer has no session at all, the pointer
        // stays null and a snapshot is asked for.
        session = it != device->constEnd() ? &*it : latestSession(cid);
    }
    // One share with web guests is enough to have the computer watched, even when the control has
    // set watching to false.
    bool webGuests = false;
    for (const Share &share : qAsConst(m_state.shares))
        webGuests = webGuests || (share.cid == cid && !share.webGuests.isEmpty());
    QJsonObject state{
        {QStringLiteral("type"), kConsole},
        {QStringLiteral("status"), true},
        {QStringLiteral("cid"), cid},
        {QStringLiteral("ws"), m_offerSocket},
        {QStringLiteral("watching"), control.watching || webGuests},
        {QStringLiteral("authoritative"), control.authoritative},
        {QStringLiteral("need_snapshot"), !session || !session->snapshotReceived},
        {QStringLiteral("up_remaining"), account ? remaining(*account, true, now) : 0},
        {QStringLiteral("cid_conflict"), liveSessionCount(cid, now) > 1}};
    if (withCommands) {
        QJsonArray commands;
        for (const Command &command : m_commands.value(cid)) {
            // The limit counts the commands put into the message, not those looked at, so answered
            // ones use up no place. With a limit of 2 and a list of answered, pending, pending,
            // pending, the second and third go out and the fourth waits for a later message.
            if (commands.size() >= limit)
                break;
            if (!command.hasResult)
                commands.append(commandJson(command));
        }
        state.insert(QStringLiteral("commands"), commands);
    }
    return state;
}

// The common entry check of heartbeat, poll, snapshot and events; an empty optional means go on.
// The order matters for the answer: a missing cid is a 400, an unbound computer a 403, and the
// quota is looked at only for a computer of this account. Acknowledgements and results do not pass
// through here.
std::optional<HttpReply> StandinService::consoleGate(Call &call, const QString &cid)
{
    if (cid.isEmpty())
        return refuse(kConsole, 400, QStringLiteral("invalid_request"),
                      QStringLiteral("Name the computer (cid)."), {{QStringLiteral("cid"), cid}});
    if (!call.account->devices.contains(cid))
        return refuse(kConsole, 403, QStringLiteral("device_not_bound"),
                      QStringLiteral("Bind this computer to the account first."),
                      {{QStringLiteral("cid"), cid}});
    if (upQuotaSpent(*call.account, call.now))
        return refuse(kConsole, 403, QStringLiteral("quota_exceeded"),
                      QStringLiteral("The monthly upload traffic is used up."),
                      {{QStringLiteral("cid"), cid}});
    return std::nullopt;
}

HttpReply StandinService::consoleHeartbeat(Call &call)
{
    const QString cid = text(call.body, "cid");
    const QString sessionId = text(call.body, "session_id");
    if (auto refusal = consoleGate(call, cid))
        return *refusal;
    if (sessionId.isEmpty())
        return refuse(kConsole, 400, QStringLiteral("invalid_request"),
                      QStringLiteral("A heartbeat names its session."),
                      {{QStringLiteral("cid"), cid}});
    // All checks stand before this call, because it can start a session, end others and revoke
    // shares. A refused heartbeat has none of these effects.
    touchSession(cid, sessionId, call.account->id, call.now);
    HttpReply reply;
    // Commands are included only when the body says "poll": true. Otherwise the member "commands"
    // is absent, which is different from an empty list.
    reply.json = consoleState(cid, sessionId, kDefaultCommandLimit,
                              call.body.value(QStringLiteral("poll")).toBool(false));
    return reply;
}

HttpReply StandinService::consolePoll(Call &call)
{
    const QString cid =
        call.request.query.queryItemValue(QStringLiteral("cid"), QUrl::FullyDecoded);
    if (auto refusal = consoleGate(call, cid))
        return *refusal;
    bool numeric = false;
    int limit = call.request.query.queryItemValue(QStringLiteral("limit")).toInt(&numeric);
    // A missing limit, one that is not a number, 0 and negative values all become the default
    // instead of an error. Larger values are then cut to kMaxCommandLimit.
    if (!numeric || limit < 1)
        limit = kDefaultCommandLimit;
    limit = qMin(limit, kMaxCommandLimit);
    // A poll names no session, so it keeps the latest one alive but cannot start one.
    const QString sessionId = touchLatestSession(cid, call.now);
    HttpReply reply;
    reply.json = consoleState(cid, sessionId, limit, true);
    return reply;
}

// Returns the error text, empty when the ports are acceptable. An empty array passes and so does
// one of 64 entries, but 65 are refused. Only "port_key" is checked; all other members are stored
// as they came.
QString StandinService::validatePorts(const QJsonValue &ports)
{
    if (!ports.isArray() || ports.toArray().size() > 64)
        return QStringLiteral("\"ports\" is an array of at most 64 port objects.");
    for (const QJsonValue &port : ports.toArray()) {
        if (!port.isObject() ||
            port.toObject().value(QStringLiteral("port_key")).toString().isEmpty())
            return QStringLiteral("Every port object has a \"port_key\".");
    }
    return {};
}

// Works like validatePorts: one bad event refuses the whole batch, so callers must run it before
// storing anything. "payload_text" may be an empty string, but it must be a string, since
// storeEvents counts its bytes.
QString StandinService::validateEvents(const QJsonValue &events)
{
    if (!events.isArray() || events.toArray().size() > kMaxEventsPerBatch)
        return QStringLiteral("\"events\" is an array of at most %1 events.")
            .arg(kMaxEventsPerBatch);
    for (const QJsonValue &value : events.toArray()) {
        const QJsonObject event = value.toObject();
        const QString type = event.value(QStringLiteral("event_type")).toString();
        if (!value.isObject() || event.value(QStringLiteral("port_key")).toString().isEmpty() ||
            (type != QLatin1String("rx") && type != QLatin1String("tx")) ||
            !event.value(QStringLiteral("payload_text")).isString())
            return QStringLiteral("Every event has a \"port_key\", an \"event_type\" of rx or tx "
                                  "and a \"payload_text\".");
    }
    return {};
}

// Expects events that validateEvents has accepted. The quota is not checked before storing: a
// batch that needs more than what is left is still kept whole, and only the requests after it are
// refused.
QString StandinService::storeEvents(Account &account, const QString &cid, const QJsonArray &events,
                                    qint64 now)
{
    qint64 bytes = 0;
    QList<ConsoleEvent> &kept = m_events[cid];
    for (const QJsonValue &value : events) {
        const QJsonObject event = value.toObject();
        // Traffic is the payload in UTF-8 bytes, not characters, and the JSON around it is not
        // counted: "é" adds 2, "ok" adds 2, an empty payload 0.
        bytes += event.value(QStringLiteral("payload_text")).toString().toUtf8().size();
        kept.append({cid, event, now});
    }
    // New events are appended, so the front holds the oldest and those are dropped first. The
    // bound is per computer.
    while (kept.size() > kMaxEventsKept)
        kept.removeFirst();
    // Read before the traffic is counted, so that the push goes out just at the step from not
    // spent to spent and not again for each later batch.
    const bool wasSpent = upQuotaSpent(account, now);
    countTraffic(account, bytes, 0, now);
    if (!wasSpent && upQuotaSpent(account, now)) {
        // The quota belongs to the account, so every computer of the account is told, not just the
        // one that sent the events.
        for (const Device &device : qAsConst(account.devices))
            emit consoleChanged(device.cid);
    }
    return {};
}

HttpReply StandinService::consoleSnapshot(Call &call)
{
    const QString cid = text(call.body, "cid");
    const QString sessionId = text(call.body, "session_id");
    if (auto refusal = consoleGate(call, cid))
        return *refusal;
    // Checked before touchSession, so a refused snapshot neither starts a session nor replaces the
    // ports of one.
    const QString error = sessionId.isEmpty()
                              ? QStringLiteral("A snapshot names its session.")
                              : validatePorts(call.body.value(QStringLiteral("ports")));
    if (!error.isEmpty())
        return refuse(kConsole, 400, QStringLiteral("invalid_request"), error,
                      {{QStringLiteral("cid"), cid}});
    ConsoleSession &session = touchSession(cid, sessionId, call.account->id, call.now);
    session.ports = call.body.value(QStringLiteral("ports")).toArray();
    // Has to be set before consoleState is called, or the reply to a snapshot would ask for a
    // snapshot again.
    session.snapshotReceived = true;
    session.snapshotAt = call.now;
    // A second copy kept by computer: touchSession removes ended sessions together with their
    // ports but leaves this one alone.
    m_lastPorts.insert(cid, session.ports);
    HttpReply reply;
    reply.json = consoleState(cid, sessionId, kDefaultCommandLimit, false);
    return reply;
}

HttpReply StandinService::consoleEvents(Call &call)
{
    const QString cid = text(call.body, "cid");
    if (auto refusal = consoleGate(call, cid))
        return *refusal;
    const QString error = validateEvents(call.body.value(QStringLiteral("events")));
    if (!error.isEmpty())
        return refuse(kConsole, 400, QStringLiteral("invalid_request"), error,
                      {{QStringLiteral("cid"), cid}});
    // Stored before the state is built, so the reply shows the traffic of this very batch. A batch
    // that spends the quota is kept, yet its own reply already says quota_exceeded.
    storeEvents(*call.account, cid, call.body.value(QStringLiteral("events")).toArray(), call.now);
    const QString sessionId = touchLatestSession(cid, call.now);
    HttpReply reply;
    reply.json = consoleState(cid, sessionId, kDefaultCommandLimit, false);
    return reply;
}

// Changes nothing: the command stays pending and goes out again until a result comes in. The route
// gives only the command id, so the computer is found by searching all computers of the account; a
// command of another account ends in the same 404 as an unknown one.
HttpReply StandinService::consoleAck(Call &call)
{
    const QString id = call.args.value(0);
    for (const Device &device : qAsConst(call.account->devices)) {
        for (const Command &command : m_commands.value(device.cid)) {
            if (command.id != id)
                continue;
            HttpReply reply;
            reply.json = consoleState(device.cid, command.sessionId, kDefaultCommandLimit, false);
            reply.json.insert(QStringLiteral("command_id"), id);
            reply.json.insert(QStringLiteral("acknowledged"), true);
            return reply;
        }
    }
    return refuse(kConsole, 404, QStringLiteral("command_not_found"),
                  QStringLiteral("There is no such command."));
}

// Records a result; returns an error code (and its HTTP status) when it is refused.
QString StandinService::storeResult(const QString &commandId, const QString &cid,
                                    const QJsonObject &body, qint64 now, int *httpStatus)
{
    const QString status = text(body, "status");
    // Tested before the command is looked up, so a bad status gives 400 even for an unknown
    // command, and the command found below is never half changed.
    if (status != QLatin1String("succeeded") && status != QLatin1String("failed")) {
        *httpStatus = 400;
        return QStringLiteral("invalid_request");
    }
    // find() and not value(), because the result has to be written into the kept command and not
    // into a copy.
    const auto device = m_commands.find(cid);
    if (device != m_commands.end()) {
        for (Command &command : *device) {
            if (command.id != commandId)
                continue;
            // A result may come more than once. Each one replaces the stored result and raises
            // resultsReceived, but only the first can end a relay: after "failed" twice the count
            // is 2 and endRelay has been called once.
            const bool first = !command.hasResult;
            command.hasResult = true;
            command.resultsReceived += 1;
            command.result = {{QStringLiteral("status"), status},
                              {QStringLiteral("received_at"), now}};
            // Copied only when the client sent them, so the stored result shows whether they were
            // there. Other members of the body are not kept.
            for (const char *key : {"error_code", "message"}) {
                if (body.contains(QLatin1String(key)))
                    command.result.insert(QLatin1String(key), body.value(QLatin1String(key)));
            }
            // The host refused the relay: the guest hears why.
            if (first && status == QLatin1String("failed") && !command.relayId.isEmpty())
                endRelay(command.relayId, QStringLiteral("peer_refused"),
                         {{QStringLiteral("reason"), text(body, "error_code")}});
            return {};
        }
    }
    *httpStatus = 404;
    return QStringLiteral("command_not_found");
}

// Does without consoleGate, so a result is stored even when the upload quota is spent, and the
// command stops being pending. Only the reply then carries the refusal.
HttpReply StandinService::consoleResult(Call &call)
{
    const QString id = call.args.value(0);
    // The command's own computer: the body names it, and it must be this account's.
    QString cid = text(call.body, "cid");
    if (cid.isEmpty() || !call.account->devices.contains(cid))
        return refuse(kConsole, 404, QStringLiteral("command_not_found"),
                      QStringLiteral("There is no such command for this computer."),
                      {{QStringLiteral("cid"), cid}});
    int status = 200;
    const QString error = storeResult(id, cid, call.body, call.now, &status);
    if (!error.isEmpty())
        return refuse(kConsole, status, error,
                      error == QLatin1String("invalid_request")
                          ? QStringLiteral("A result's status is \"succeeded\" or \"failed\".")
                          : QStringLiteral("There is no such command for this computer."),
                      {{QStringLiteral("cid"), cid}});
    const QString sessionId = touchLatestSession(cid, call.now);
    HttpReply reply;
    reply.json = consoleState(cid, sessionId, kDefaultCommandLimit, false);
    // The returned id is what confirms the result. It is left out when confirmations are withheld,
    // and also when consoleState answered with a quota refusal; in both cases the result has
    // already been stored.
    if (!m_withholdConfirmations && reply.json.value(QStringLiteral("status")).toBool())
        reply.json.insert(QStringLiteral("command_id"), id);
    return reply;
}

// Opens a console socket: checks the token, then the form of the frame, the binding and the quota,
// and answers the first one that fails. Nothing is changed until all have passed.
StandinService::HelloResult StandinService::consoleHello(const QByteArray &authorization,
                                                         const QJsonObject &hello)
{
    const qint64 now = m_clock();
    HelloResult result;
    auto refused = [&](const QString &code, const QString &description) {
        result.reply = {{QStringLiteral("type"), QStringLiteral("hello")},
                        {QStringLiteral("status"), false},
                        {QStringLiteral("code"), code},
                        {QStringLiteral("description"), description}};
        return result;
    };
    TokenPair *token = tokenByAccess(authorization, now);
    if (!token)
        return refused(QStringLiteral("unauthorized"),
                       QStringLiteral("Sign in again: the access token is missing, unknown or "
                                      "expired."));
    const QString cid = text(hello, "cid");
    const QString sessionId = text(hello, "session_id");
    if (text(hello, "type") != QLatin1String("hello") || cid.isEmpty() || sessionId.isEmpty())
        return refused(QStringLiteral("invalid_request"),
                       QStringLiteral("The first frame is a hello naming the computer and its "
                                      "session."));
    Account &account = m_state.accounts[token->accountId];
    if (!account.devices.contains(cid))
        return refused(QStringLiteral("device_not_bound"),
                       QStringLiteral("Bind this computer to the account first."));
    if (upQuotaSpent(account, now))
        return refused(QStringLiteral("quota_exceeded"),
                       QStringLiteral("The monthly upload traffic is used up."));
    ConsoleSession &session = touchSession(cid, sessionId, account.id, now);
    // Each accepted hello must be matched by one consoleSocketClosed. While the count is above 0
    // the session stays live however old lastSeen gets, unless the computer is forced offline.
    session.sockets += 1;
    result.accepted = true;
    result.cid = cid;
    result.sessionId = sessionId;
    // The same hash that accessTokensEnded carries, so an open socket can be matched to the token
    // it was opened with.
    result.accessHash = token->accessHash;
    // Built after the session and its socket are counted, so a conflict with another live session
    // shows in the hello itself. Pending commands come along at once.
    result.reply = consoleState(cid, sessionId, kDefaultCommandLimit, true);
    result.reply.insert(QStringLiteral("type"), QStringLiteral("hello"));
    return result;
}

QJsonObject StandinService::consoleFrame(const QString &cid, const QString &sessionId,
                                         const QJsonObject &frame)
{
    const qint64 now = m_clock();
    const QString type = text(frame, "type");
    const QString frameCid = text(frame, "cid");
    Account *account = accountOf(cid);
    auto failure = [&](const QString &code, const QString &description) {
        return QJsonObject{{QStringLiteral("type"), kConsole},
                           {QStringLiteral("status"), false},
                           {QStringLiteral("cid"), cid},
                           {QStringLiteral("code"), code},
                           {QStringLiteral("description"), description}};
    };
    // Other frame types get an empty object. This stands before touchSession, so such a frame does
    // not keep the session alive.
    if (type != QLatin1String("snapshot") && type != QLatin1String("events") &&
        type != QLatin1String("result"))
        return {};
    // The account is looked up for every frame, because a computer can lose its binding while its
    // socket stays open.
    if (!account)
        return failure(QStringLiteral("device_not_bound"),
                       QStringLiteral("This computer is no longer bound to the account."));
    // The cid in a frame is optional, but when it is given it must be the one from the hello.
    if (!frameCid.isEmpty() && frameCid != cid)
        return failure(QStringLiteral("invalid_request"),
                       QStringLiteral("A frame names the computer of its socket."));
    // Comes before the content is checked, unlike the HTTP snapshot: even a frame refused for its
    // ports or events shows that the session is running.
    ConsoleSession &session = touchSession(cid, sessionId, account->id, now);
    // Ends the frame before its content is used: with the quota spent no ports, events or results
    // are taken from the socket, and the client gets the refusal that consoleState makes.
    if (upQuotaSpent(*account, now))
        return consoleState(cid, sessionId, kDefaultCommandLimit, false);
    if (type == QLatin1String("snapshot")) {
        const QString error = validatePorts(frame.value(QStringLiteral("ports")));
        if (!error.isEmpty())
            return failure(QStringLiteral("invalid_request"), error);
        session.ports = frame.value(QStringLiteral("ports")).toArray();
        session.snapshotReceived = true;
        session.snapshotAt = now;
        m_lastPorts.insert(cid, session.ports);
        // Over the socket a snapshot is answered with the pending commands; the HTTP snapshot
        // leaves them out.
        return consoleState(cid, sessionId, kDefaultCommandLimit, true);
    }
    if (type == QLatin1String("events")) {
        const QString error = validateEvents(frame.value(QStringLiteral("events")));
        if (!error.isEmpty())
            return failure(QStringLiteral("invalid_request"), error);
        storeEvents(*account, cid, frame.value(QStringLiteral("events")).toArray(), now);
        return consoleState(cid, sessionId, kDefaultCommandLimit, false);
    }
    const QString id = text(frame, "command_id");
    // Needed only for the call, as a socket frame has no HTTP status. The error code alone tells a
    // bad status from an unknown command.
    int status = 200;
    const QString error = storeResult(id, cid, frame, now, &status);
    if (!error.isEmpty())
        return failure(error, QStringLiteral("The result names no command of this computer, or "
                                             "its status is not \"succeeded\" or \"failed\"."));
    QJsonObject reply = consoleState(cid, sessionId, kDefaultCommandLimit, false);
    if (!m_withholdConfirmations)
        reply.insert(QStringLiteral("command_id"), id);
    return reply;
}

// Takes back what an accepted hello counted. The session is not removed here; that happens when
// touchSession starts a new one and finds this one no longer live.
void StandinService::consoleSocketClosed(const QString &cid, const QString &sessionId)
{
    auto device = m_sessions.find(cid);
    if (device == m_sessions.end())
        return;
    auto session = device->find(sessionId);
    if (session == device->end())
        return;
    // Stays at 0 when the entry was removed and started again in the meantime, since the new entry
    // does not know of the older socket.
    session->sockets = qMax(0, session->sockets - 1);
    // The time without a socket is counted from the closing, so the session stays live for another
    // kConsoleLiveMs in which the client can come back.
    session->lastSeen = m_clock();
}

// consoleChanged names only the computer. The message is made here for one session from the state
// at the time of the call, because "need_snapshot" can differ between sessions of the same
// computer.
QJsonObject StandinService::consolePush(const QString &cid, const QString &sessionId)
{
    return consoleState(cid, sessionId, kDefaultCommandLimit, true);
}

} // namespace standin
