// The bridge link's RFC 2217 roles: the server that serves the device end to the clients
// of the network end (or passes their requests on to the remote port behind the device
// end), and the client that configures a remote RFC 2217 server from the device end.
#include "bridge/bridge_link.h"

#include "bridge/bridge_endpoint.h"

namespace {

using Type = Rfc2217Codec::Event::Type;
using Line = Rfc2217ServerSession::Line;

// Modes whose network end speaks Telnet; greetRfc2217Peer does nothing in the others.
bool isTelnet(ProtocolMode protocol)
{
    return protocol == ProtocolMode::Rfc2217Server || protocol == ProtocolMode::Rfc2217Client;
}

// Keeps the low eight bits as one raw byte, not as digits: 8 becomes 0x08, and 300 would become
// 0x2C.
QByteArray oneByte(int value)
{
    return QByteArray(1, char(quint8(value)));
}

} // namespace

bool BridgeLink::rfc2217Role() const
{
    return m_config.protocol == ProtocolMode::Rfc2217Client;
}

// True only in the server role with a device end that is itself a remote serial port. Line
// requests are then forwarded to that port instead of being applied to a local one.
bool BridgeLink::rfc2217PassesThrough() const
{
    if (m_config.protocol != ProtocolMode::Rfc2217Server)
        return false;
    BridgeEndpoint *device = protocolDeviceEndpoint();
    return device && device->isRemoteSerial();
}

// Counts the peers whose codec has com port control agreed; a peer that has only been greeted does
// not count yet.
int BridgeLink::rfc2217NegotiatedPeers() const
{
    int n = 0;
    for (const Rfc2217Codec &codec : m_codecs)
        n += codec.comPortActive ? 1 : 0;
    return n;
}

void BridgeLink::clearRfc2217State()
{
    m_codecs.clear();
    m_modemReporters.clear();
    // A null peer withdraws every outstanding ticket from the device end as well as emptying the
    // table.
    forgetRemoteAnswers(nullptr);
    m_pushedParams.clear();
    m_remoteModemState = 0;
    m_remoteSeen = false;
    // -1 stands for "not reported" in parity and flow control. For the baud rate it is 0, which
    // keeps the first report silent in recordRfc2217Response and leaves the rate out of the
    // summary.
    m_remoteParity = -1;
    m_remoteFlowControl = -1;
    m_remoteDataBits = 0;
    m_remoteStopBits = 0;
    m_remoteBaudRate = 0;
    m_remoteSignature.clear();
    // With the flag down, the next noteNetworkOpenState greets a connection that is already open.
    m_networkSeenOpen = false;
}

// A new client of the network end (or, in the client role, a new connection to the
// server) gets a fresh codec and the Telnet offers of the role.
void BridgeLink::greetRfc2217Peer(BridgeEndpoint *end, const QString &peer)
{
    if (!isTelnet(m_config.protocol))
        return;
    BridgeEndpoint *network = protocolNetworkEndpoint();
    // A null end means the caller does not name one. A peer that arrived on the device end gets no
    // Telnet offers.
    if (!network || (end && end != network))
        return;
    const Rfc2217Codec::Role role =
        rfc2217Role() ? Rfc2217Codec::Role::Client : Rfc2217Codec::Role::Server;
    // Inserting replaces a codec already held under this key, so a returning peer negotiates from
    // the beginning. The records removed below belong to the old session and must not outlive it.
    auto it = m_codecs.insert(peer, Rfc2217Codec(role));
    const QByteArray greeting = it->greeting();
    m_pushedParams.remove(peer);
    m_modemReporters.remove(peer);
    forgetRemoteAnswers(&peer);
    // Raised before the write, so that noteNetworkOpenState does not greet the same connection a
    // second time.
    if (rfc2217Role())
        m_networkSeenOpen = true;
    network->writeControl(greeting, peer);
}

// Detects the moments when the network end opens and closes by comparing its present state with
// m_networkSeenOpen; calls in between change nothing. The flag is raised inside greetRfc2217Peer.
// In the client role the single connection to the server is kept under the empty peer name.
void BridgeLink::noteNetworkOpenState()
{
    if (!m_started || !rfc2217Role())
        return;
    BridgeEndpoint *network = protocolNetworkEndpoint();
    const bool open = network && network->isOpen();
    if (open && !m_networkSeenOpen) {
        greetRfc2217Peer(nullptr, QString());
    } else if (!open && m_networkSeenOpen) {
        // The next connection is a new Telnet session: nothing agreed or sent carries over.
        m_networkSeenOpen = false;
        m_codecs.remove(QString());
        m_pushedParams.remove(QString());
    }
}

// Feeds one received chunk through the peer's codec and returns what is left for the serial
// stream. Negotiation replies go straight back to the peer, and the decoded requests or answers
// are handled here according to the role.
QByteArray BridgeLink::telnetFromNetwork(const QString &peer, const QByteArray &raw)
{
    auto it = m_codecs.find(peer);
    if (it == m_codecs.end()) {
        // A client whose arrival was not seen gets its codec here.
        it = m_codecs.insert(peer, Rfc2217Codec(rfc2217Role() ? Rfc2217Codec::Role::Client
                                                              : Rfc2217Codec::Role::Server));
    }
    // Compared with the value after decoding, this shows whether agreement was reached in this
    // very chunk, so the full parameter set is pushed once and not with every chunk.
    const bool wasAgreed = it->comPortActive;
    QList<Rfc2217Codec::Event> events;
    QByteArray reply;
    const QByteArray payload = it->decode(raw, &events, &reply);
    const bool clientRole = it->role == Rfc2217Codec::Role::Client;
    const bool agreedNow = !wasAgreed && it->comPortActive;
    // No reference into the table from here on: a write can take a client away.
    BridgeEndpoint *network = protocolNetworkEndpoint();
    // The reply leaves before any configuration request, so the server sees the end of the
    // negotiation first.
    if (!reply.isEmpty() && network)
        network->writeControl(reply, peer);

    if (clientRole) {
        for (const Rfc2217Codec::Event &event : std::as_const(events))
            recordRfc2217Response(event, peer);
        if (agreedNow)
            pushRfc2217ClientConfig(peer);
        return payload;
    }
    // Collected over all events of the chunk. A later value replaces an earlier one, so requests
    // for 9600 and then 19200 baud are announced as 19200 only, while line actions are appended
    // and all appear.
    QJsonObject config;
    QList<Rfc2217ServerSession::ControlAction> actions;
    QString reason;
    for (const Rfc2217Codec::Event &event : std::as_const(events))
        applyRfc2217Event(event, peer, &config, &actions, &reason);
    // At most one refusal and one report of what was set per chunk.
    if (!reason.isEmpty())
        emit message(tr("%1: could not pass the client's request on to the remote port: %2")
                         .arg(m_config.name, reason));
    announceRemoteActions(config, actions, rfc2217PassesThrough());
    // The chunk may have changed a notification mask or a control line, so clients that are due
    // hear the modem state now.
    pollModemStates(nowMs());
    return payload;
}

// Handles one client request. A line request for a remote device end is forwarded and confirmed
// later by onRemoteAnswered; everything else is applied to the device end and confirmed at once.
// What took, or was passed on, is added to config and actions for the announcement.
void BridgeLink::applyRfc2217Event(const Rfc2217Codec::Event &event, const QString &peer,
                                   QJsonObject *config,
                                   QList<Rfc2217ServerSession::ControlAction> *actions,
                                   QString *reason)
{
    BridgeEndpoint *network = protocolNetworkEndpoint();
    BridgeEndpoint *device = protocolDeviceEndpoint();
    if (!network || !device || !device->isAvailable())
        return;
    // Relies on the order of the enumerators: all line requests must lie between BaudRate and Rts,
    // or they would miss the forwarding branch.
    const bool lineRequest =
        int(event.type) >= int(Type::BaudRate) && int(event.type) <= int(Type::Rts);
    if (lineRequest && rfc2217PassesThrough()) {
        // The remote port answers; its answer is confirmed to the client when it comes.
        QString why;
        // Ticket 0 means that nothing was forwarded. Only the first reason in a chunk is kept, and
        // this client gets no confirmation.
        const quint64 ticket = device->forwardRfc2217(event, &why);
        if (ticket == 0) {
            if (reason && reason->isEmpty())
                *reason = why;
            return;
        }
        // The ticket is the only link from the later answer back to this client. The deadline lets
        // expireRemoteAnswers drop the entry if no answer comes.
        m_pendingRemoteAnswers.insert(ticket, {peer, nowMs() + m_remoteAnswerTimeoutMs});
        // A query changes nothing on the remote port, so there is nothing to announce.
        if (event.query)
            return;
        // The outcome serves the announcement only: no line or setting is touched here, and its
        // reply is not sent because the remote port has the last word.
        const Rfc2217ServerSession::Outcome outcome =
            Rfc2217ServerSession::apply(event, device->settings());
        actions->append(outcome.actions);
        for (auto it = outcome.config.constBegin(); it != outcome.config.constEnd(); ++it)
            config->insert(it.key(), it.value());
        return;
    }
    // Worked out from the settings before the change; the confirmation further down reads them
    // again after it.
    const Rfc2217ServerSession::Outcome outcome =
        Rfc2217ServerSession::apply(event, device->settings());
    for (const Rfc2217ServerSession::ControlAction &action : outcome.actions)
        device->setControlLine(action.line, action.on);
    if (!outcome.config.isEmpty())
        device->applySerialConfig(outcome.config);
    if (outcome.reply.isEmpty())
        return;
    // The client hears what took: a setting the port refused is confirmed as the port
    // still has it, so the client knows its request failed. The announcement names only
    // what took, the requests whose confirmation is the answer they asked for.
    const QByteArray confirmation = Rfc2217ServerSession::confirmationOf(event, device->settings());
    // If a client asks for 250000 baud and the port stays at 9600, the confirmation carries 9600,
    // differs from the expected reply and leaves the request out of the announcement.
    if (confirmation == outcome.reply) {
        actions->append(outcome.actions);
        for (auto it = outcome.config.constBegin(); it != outcome.config.constEnd(); ++it)
            config->insert(it.key(), it.value());
    }
    network->writeControl(confirmation, peer);
}

// Joins everything into one message, settings first and then line actions in the order they were
// requested. Nothing is emitted when both are empty.
void BridgeLink::announceRemoteActions(const QJsonObject &config,
                                       const QList<Rfc2217ServerSession::ControlAction> &actions,
                                       bool passedThrough)
{
    QStringList parts;
    if (config.contains(QLatin1String("baud_rate")))
        parts << tr("%1 baud").arg(config.value(QLatin1String("baud_rate")).toInteger());
    if (config.contains(QLatin1String("data_bits")))
        parts << tr("%1 data bits").arg(config.value(QLatin1String("data_bits")).toInteger());
    if (config.contains(QLatin1String("parity")))
        parts << tr("parity %1").arg(config.value(QLatin1String("parity")).toString());
    // Read as a double because 1.5 is possible; QString::number still prints 2 as "2".
    if (config.contains(QLatin1String("stop_bits")))
        parts << tr("%1 stop bits")
                     .arg(QString::number(config.value(QLatin1String("stop_bits")).toDouble()));
    if (config.contains(QLatin1String("flow_control")))
        parts << tr("flow control %1").arg(config.value(QLatin1String("flow_control")).toString());
    for (const Rfc2217ServerSession::ControlAction &action : actions) {
        switch (action.line) {
        case Line::Dtr:
            parts << (action.on ? tr("DTR on") : tr("DTR off"));
            break;
        case Line::Rts:
            parts << (action.on ? tr("RTS on") : tr("RTS off"));
            break;
        case Line::Break:
            parts << (action.on ? tr("Break on") : tr("Break off"));
            break;
        }
    }
    if (parts.isEmpty())
        return;
    const QString joined = parts.join(QStringLiteral(", "));
    emit message(
        passedThrough
            ? tr("%1: the local client asked the remote port for %2").arg(m_config.name, joined)
            : tr("%1: the remote client set %2").arg(m_config.name, joined));
}

// ---- modem-state notifications (server role) ----

void BridgeLink::pollModemStates(qint64 nowMs)
{
    // Sends each subscribed client the modem state when its own reporter is due. Clients have
    // separate masks and reporters, so one can be due while another still waits.
    if (!m_started || m_config.protocol != ProtocolMode::Rfc2217Server)
        return;
    BridgeEndpoint *network = protocolNetworkEndpoint();
    BridgeEndpoint *device = protocolDeviceEndpoint();
    if (!network || !device || !device->isAvailable())
        return;
    // The device is asked at most once per poll, and not at all when nobody is due. All clients
    // served in this round see the same state.
    bool stateRead = false;
    quint8 state = 0;
    // Writes wait until the loop is over, because a write can remove a client and so change
    // m_codecs during the iteration.
    QList<QPair<QString, QByteArray>> notes;
    for (auto it = m_codecs.cbegin(); it != m_codecs.cend(); ++it) {
        if (it->role != Rfc2217Codec::Role::Server)
            continue;
        // A zero mask means the client wants no notifications. Dropping its reporter makes a later
        // subscription start afresh.
        if (it->modemStateMask == 0) {
            m_modemReporters.remove(it.key());
            continue;
        }
        auto reporter = m_modemReporters.find(it.key());
        if (reporter == m_modemReporters.end())
            reporter = m_modemReporters.insert(it.key(), Rfc2217ModemReporter());
        // A client due in 40 ms is left for a later poll; only a timeout of 0 lets it through.
        if (reporter->nextTimeoutMs(nowMs) != 0)
            continue;
        if (!stateRead) {
            state = device->modemState();
            stateRead = true;
        }
        const QByteArray bytes = reporter->report(*it, state, nowMs);
        if (!bytes.isEmpty())
            notes.append({it.key(), bytes});
    }
    for (const auto &note : std::as_const(notes))
        network->writeControl(note.second, note.first);
}

// Time until pollModemStates next has work, or -1 when no client is subscribed or an end is
// missing. Waits of 120 and 40 ms give 40.
int BridgeLink::modemPollTimeoutMs(qint64 nowMs) const
{
    if (!m_started || m_config.protocol != ProtocolMode::Rfc2217Server)
        return -1;
    BridgeEndpoint *network = protocolNetworkEndpoint();
    BridgeEndpoint *device = protocolDeviceEndpoint();
    if (!network || !device || !device->isAvailable())
        return -1;
    int next = -1;
    for (auto it = m_codecs.cbegin(); it != m_codecs.cend(); ++it) {
        if (it->role != Rfc2217Codec::Role::Server || it->modemStateMask == 0)
            continue;
        const auto reporter = m_modemReporters.constFind(it.key());
        // A subscribed client without a reporter counts as due now, since the poll is what creates
        // the reporter.
        const int t = reporter == m_modemReporters.cend() ? 0 : reporter->nextTimeoutMs(nowMs);
        if (next < 0 || t < next)
            next = t;
    }
    return next;
}

// ---- pass-through answers (server role with a remote device end) ----

void BridgeLink::onRemoteAnswered(qulonglong ticket, const Rfc2217Codec::Event &answer)
{
    // Tickets that have expired or been forgotten are no longer in the table, so a late answer
    // ends here.
    const auto it = m_pendingRemoteAnswers.find(ticket);
    if (it == m_pendingRemoteAnswers.end())
        return;
    // The name is copied before the erase, which destroys the entry it lives in.
    const QString peer = it->peer;
    m_pendingRemoteAnswers.erase(it);
    BridgeEndpoint *network = protocolNetworkEndpoint();
    // Answered only while its client is known: one that left gets nothing.
    if (m_started && m_config.protocol == ProtocolMode::Rfc2217Server && network &&
        m_codecs.contains(peer))
        network->writeControl(Rfc2217ServerSession::confirmationFor(answer), peer);
    // The removed entry may have held the nearest deadline, so the timer is set anew.
    if (m_started)
        rearmTimer();
}

// Drops each request whose deadline has been reached, the exact millisecond included, and
// withdraws its ticket from the device end. The client is sent nothing; one message covers all
// that expired in this call.
void BridgeLink::expireRemoteAnswers(qint64 nowMs)
{
    BridgeEndpoint *device = protocolDeviceEndpoint();
    int expired = 0;
    for (auto it = m_pendingRemoteAnswers.begin(); it != m_pendingRemoteAnswers.end();) {
        if (it->deadlineMs > nowMs) {
            ++it;
            continue;
        }
        if (device)
            device->withdrawRfc2217(it.key());
        it = m_pendingRemoteAnswers.erase(it);
        ++expired;
    }
    if (expired > 0)
        emit message(tr("%1: the remote port did not answer the client's request within %2 s")
                         .arg(m_config.name)
                         .arg(qMax(1, m_remoteAnswerTimeoutMs / 1000)));
}

// With a peer, drops only that client's outstanding requests; with null, drops them all.
void BridgeLink::forgetRemoteAnswers(const QString *peer)
{
    BridgeEndpoint *device = protocolDeviceEndpoint();
    for (auto it = m_pendingRemoteAnswers.begin(); it != m_pendingRemoteAnswers.end();) {
        if (peer && it->peer != *peer) {
            ++it;
            continue;
        }
        if (device)
            device->withdrawRfc2217(it.key());
        it = m_pendingRemoteAnswers.erase(it);
    }
}

// Milliseconds to the nearest deadline: -1 when nothing is pending, 0 when one is overdue. At
// 4900, deadlines of 5200 and 5000 give 100.
int BridgeLink::remoteAnswerWaitMs(qint64 nowMs) const
{
    qint64 next = -1;
    for (const PendingRemoteAnswer &pending : m_pendingRemoteAnswers) {
        const qint64 left = qMax<qint64>(0, pending.deadlineMs - nowMs);
        if (next < 0 || left < next)
            next = left;
    }
    return int(next);
}

// ---- client role ----

void BridgeLink::pushRfc2217ClientConfig(const QString &peer)
{
    // Sends the server whatever differs from the last push to this peer. The first push sends
    // everything, later ones only the changes, so going from 9600 to 115200 baud produces a single
    // request.
    if (m_config.protocol != ProtocolMode::Rfc2217Client)
        return;
    BridgeEndpoint *network = protocolNetworkEndpoint();
    BridgeEndpoint *device = protocolDeviceEndpoint();
    const auto codec = m_codecs.constFind(peer);
    if (!network || !device || !device->isAvailable() || codec == m_codecs.cend() ||
        !codec->comPortActive)
        return;
    const Settings s = device->settings();
    // Creates the record when there is none. onDeviceSettingsChanged goes by these records to find
    // the peers to update.
    PushedParams &p = m_pushedParams[peer];
    const bool first = !p.sent;
    QByteArray out;
    if (first)
        out += Rfc2217Codec::clientRequest(0, QByteArrayLiteral("Pelorin"));
    if (first || s.baudRate != p.baudRate)
        out += Rfc2217Codec::clientRequest(1, Rfc2217Codec::baudRatePayload(quint32(s.baudRate)));
    if (first || s.dataBits != p.dataBits)
        out += Rfc2217Codec::clientRequest(2, oneByte(s.dataBits));
    if (first || s.parity != p.parity)
        out += Rfc2217Codec::clientRequest(3, oneByte(Rfc2217Codec::parityToWire(s.parity)));
    if (first || s.stopBits != p.stopBits)
        out += Rfc2217Codec::clientRequest(4, oneByte(Rfc2217Codec::stopSizeToWire(s.stopBits)));
    // Flow control, DTR and RTS share command 5 and differ only in the value, so each needs a
    // request of its own.
    if (first || s.flowControl != p.flowControl)
        out +=
            Rfc2217Codec::clientRequest(5, oneByte(Rfc2217Codec::flowControlToWire(s.flowControl)));
    if (first || s.dtrOn != p.dtr)
        out += Rfc2217Codec::clientRequest(
            5, oneByte(Rfc2217Codec::controlLineToWire(Type::Dtr, s.dtrOn)));
    if (first || s.rtsOn != p.rts)
        out += Rfc2217Codec::clientRequest(
            5, oneByte(Rfc2217Codec::controlLineToWire(Type::Rts, s.rtsOn)));
    // Records what was sent, not what the server accepted; its answers go to
    // recordRfc2217Response. This must stay ahead of the write, which can take the peer away and
    // leave p dangling.
    p.baudRate = s.baudRate;
    p.dataBits = s.dataBits;
    p.parity = s.parity;
    p.stopBits = s.stopBits;
    p.flowControl = s.flowControl;
    p.dtr = s.dtrOn;
    p.rts = s.rtsOn;
    p.sent = true;
    if (out.isEmpty())
        return;
    network->writeControl(out, peer);
    if (first)
        emit message(tr("%1: sent the serial parameters to the remote port").arg(m_config.name));
}

// Reaches only peers that already had a first push; the others get the current settings once com
// port control is agreed. keys() returns a copy, so the push may touch the map during the loop.
void BridgeLink::onDeviceSettingsChanged()
{
    if (m_config.protocol != ProtocolMode::Rfc2217Client || !m_started)
        return;
    for (const QString &peer : m_pushedParams.keys())
        pushRfc2217ClientConfig(peer);
}

// Stores the server's answers as the known state of the remote port, for rfc2217RemoteSummary.
void BridgeLink::recordRfc2217Response(const Rfc2217Codec::Event &event, const QString &peer)
{
    Q_UNUSED(peer);
    m_remoteSeen = true;
    switch (event.type) {
    case Type::BaudRate:
        // The first rate is stored silently; after that only a change is announced, such as 9600
        // to 115200.
        if (m_remoteBaudRate != 0 && m_remoteBaudRate != int(event.value))
            emit message(
                tr("%1: the remote port is now at %2 baud").arg(m_config.name).arg(event.value));
        m_remoteBaudRate = int(event.value);
        break;
    case Type::DataSize:
        m_remoteDataBits = int(event.value);
        break;
    case Type::Parity:
        m_remoteParity = int(event.value);
        break;
    case Type::StopSize:
        m_remoteStopBits = int(event.value);
        break;
    case Type::FlowControl:
        m_remoteFlowControl = int(event.value);
        break;
    case Type::Signature:
        m_remoteSignature = QString::fromUtf8(event.payload).trimmed();
        break;
    case Type::ModemState:
        m_remoteModemState = quint8(event.value);
        break;
    default:
        break;
    }
    emit statsChanged();
}

// Builds a line such as "9600 8N1, RTS/CTS" from what the server reported, followed by its
// signature. The result is empty outside the client role or before any answer.
QString BridgeLink::rfc2217RemoteSummary() const
{
    if (!rfc2217Role() || !m_remoteSeen)
        return QString();
    QStringList parts;
    // The character format is shown only together with a baud rate. Parity or stop bits not
    // reported yet appear as N and 1.
    if (m_remoteBaudRate != 0) {
        QString line = QString::number(m_remoteBaudRate);
        if (m_remoteDataBits > 0) {
            const QChar parity = m_remoteParity == 2   ? QLatin1Char('E')
                                 : m_remoteParity == 3 ? QLatin1Char('O')
                                 : m_remoteParity == 4 ? QLatin1Char('S')
                                 : m_remoteParity == 5 ? QLatin1Char('M')
                                                       : QLatin1Char('N');
            const QString stop = m_remoteStopBits == 3   ? QStringLiteral("1.5")
                                 : m_remoteStopBits == 2 ? QStringLiteral("2")
                                                         : QStringLiteral("1");
            line += QStringLiteral(" %1%2%3").arg(m_remoteDataBits).arg(parity).arg(stop);
        }
        parts << line;
    }
    // Other values, including -1 for not reported, add nothing.
    if (m_remoteFlowControl == 1)
        parts << tr("RTS/CTS");
    else if (m_remoteFlowControl == 2)
        parts << tr("XON/XOFF");
    if (!m_remoteSignature.isEmpty())
        parts << m_remoteSignature;
    return parts.join(QStringLiteral(", "));
}
