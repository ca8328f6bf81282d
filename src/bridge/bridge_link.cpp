/*
 * Carries bytes tapped at one end to the other and keeps everything around that in step. A tap
 * goes through handleTap, which decodes it by protocol, and then either through dispatch into the
 * arbiter or the flow of that direction, or into the Modbus line. The parts own no timers: each
 * reports its next deadline, rearmTimer arms the pump timer for the nearest, and onTimeout ticks
 * them all. Paths that may change a deadline therefore finish with rearmTimer. A separate
 * one-second tick takes the traffic samples and refreshes the state.
 */
#include "bridge/bridge_link.h"

#include "bridge/bridge_endpoint.h"

// Leaves the link unstarted: the policies are applied, but no tap is connected and no timer runs
// until start(). The clock starts first because nowMs() reads it whenever no other time base is
// set.
BridgeLink::BridgeLink(const BridgeConfig &config, BridgeEndpoint *a, BridgeEndpoint *b,
                       QObject *parent)
    : QObject(parent), m_config(config), m_endpointA(a), m_endpointB(b), m_pumpTimer(this),
      m_sampleTimer(this), m_flushTimer(this)
{
    m_clock.start();
    m_pumpTimer.setObjectName(QStringLiteral("pumpTimer"));
    m_pumpTimer.setSingleShot(true);
    // Qt's default coarse timers may be off by some percent; the deadlines here can be idle gaps
    // of a few milliseconds.
    m_pumpTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pumpTimer, &QTimer::timeout, this, &BridgeLink::onTimeout);
    m_sampleTimer.setObjectName(QStringLiteral("sampleTimer"));
    m_sampleTimer.setInterval(1000);
    connect(&m_sampleTimer, &QTimer::timeout, this, &BridgeLink::onSampleTick);
    m_flushTimer.setObjectName(QStringLiteral("flushTimer"));
    m_flushTimer.setInterval(kFlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &BridgeLink::onFlushTimer);
    wireFlows();
    applyEndpointConfig(true);
}

qint64 BridgeLink::nowMs() const
{
    return m_now ? m_now() : m_clock.elapsed();
}

void BridgeLink::setClock(Clock clock)
{
    m_now = std::move(clock);
}

bool BridgeLink::runsAToB() const
{
    return m_config.direction == BridgeDirection::AToB ||
           m_config.direction == BridgeDirection::Both;
}

bool BridgeLink::runsBToA() const
{
    return m_config.direction == BridgeDirection::BToA ||
           m_config.direction == BridgeDirection::Both;
}

// The flows hold raw pointers while the link holds QPointers that turn null when an end is
// destroyed. Entry points such as handleTap, onTimeout, resume and stop therefore call this before
// they touch a flow.
void BridgeLink::wireFlows()
{
    m_flowAToB.source = m_endpointA.data();
    m_flowAToB.sink = m_endpointB.data();
    m_flowBToA.source = m_endpointB.data();
    m_flowBToA.sink = m_endpointA.data();
}

// Pushes m_config into the parts. It runs again on every configuration change and on every change
// of the display mute, so each setting here must bear being applied repeatedly to a running link.
void BridgeLink::applyEndpointConfig(bool withCapture)
{
    BridgeEndpoint *a = m_endpointA.data();
    BridgeEndpoint *b = m_endpointB.data();
    const FramingPolicy framing = m_config.framing.sanitized();
    const FlowControlPolicy flow = m_config.flow.sanitized();
    m_arbiter.setFramingPolicy(framing);
    m_arbiter.setResponseTimeoutMs(m_config.arbiterResponseTimeoutMs);
    m_arbiter.setMaxQueuedRequests(m_config.arbiterMaxQueuedRequests);
    // Only the mode differs from the configured framing; limits such as maxBytes still apply to
    // the flows that get this copy.
    FramingPolicy immediate = framing;
    immediate.mode = BridgeFramingMode::Immediate;

    // Payload toward the network end of a Telnet stream has its 0xFF bytes doubled;
    // protocol bytes go out through writeControl as they are.
    BridgeEndpoint *network = protocolNetworkEndpoint();
    const bool telnet = m_config.protocol == ProtocolMode::Rfc2217Server ||
                        m_config.protocol == ProtocolMode::Rfc2217Client;
    // Both ends are written, not only the network one, so the flag is cleared when the protocol is
    // switched off or the network end changes sides.
    for (BridgeEndpoint *end : {a, b}) {
        if (end)
            end->rfc2217Payload = telnet && end == network;
    }

    // framingA is for the flow that leaves A, framingB for the flow that leaves B.
    FramingPolicy framingA = framing;
    FramingPolicy framingB = framing;
    if (m_config.protocol == ProtocolMode::ModbusGateway) {
        m_arbiter.setFramingPolicy(FramingPolicy());
        // The configured framing cuts the device's RTU answers here, in place of the flow's own
        // framer.
        m_modbusFramer.setPolicy(framing);
        for (ModbusGateway &gateway : m_modbusGateways)
            gateway.setTransactionTimeoutMs(m_config.modbusTransactionTimeoutMs);
        m_modbusLine.setTransactionTimeoutMs(m_config.modbusTransactionTimeoutMs);
        // Both directions already carry whole frames (RTU requests, Modbus TCP answers
        // to one client each): a framer of the bridge's own would hold them back and
        // merge requests, or answers meant for different clients.
        if (network) {
            framingA = immediate;
            framingB = immediate;
        }
    }
    // The arbiter already cuts each client's requests: the flow out of the arbitrated
    // end passes each request whole.
    BridgeEndpoint *arbitrated = arbitratedEndpoint();
    if (arbitrated && arbitrated == a)
        framingA = immediate;
    if (arbitrated && arbitrated == b)
        framingB = immediate;
    m_flowAToB.setFramingPolicy(framingA);
    m_flowAToB.setFlowControlPolicy(flow);
    m_flowBToA.setFramingPolicy(framingB);
    m_flowBToA.setFlowControlPolicy(flow);

    // A change of the display mute passes false, so the log writer is not configured again in the
    // middle of a capture.
    if (withCapture) {
        m_logWriter.setHeaderFields(m_config.name, a ? a->displayName() : QString(),
                                    b ? b->displayName() : QString());
        m_logWriter.configure(m_config.logEnabled, m_config.logFilePath, m_config.logHex,
                              m_config.logRotateBytes);
        // A capture switched on again starts with no error.
        if (m_config.logEnabled)
            m_captureError.clear();
    }

    const bool show = m_config.showForwardedInDisplay && !m_displayMuted;
    for (BridgeEndpoint *end : {a, b}) {
        if (!end)
            continue;
        end->showInDisplay = show;
        end->udpTargetMode = m_config.udpTargetMode;
    }
}

void BridgeLink::setConfig(const BridgeConfig &config)
{
    // The old values are read before m_config is overwritten; the comparisons below decide which
    // state must go.
    const BridgeDirection oldDirection = m_config.direction;
    const ProtocolMode oldProtocol = m_config.protocol;
    const FanoutMode oldFanout = m_config.fanoutMode;
    m_config = config;
    // Requests queued for another arrangement of clients, and protocol state of another
    // protocol, have no meaning in the new one.
    if (m_config.protocol != oldProtocol || m_config.fanoutMode != oldFanout)
        m_arbiter.reset();
    if (m_config.protocol != oldProtocol) {
        clearRfc2217State();
        clearModbusState();
    }
    applyEndpointConfig(true);
    if (m_config.direction != oldDirection) {
        // Only the flow the new direction leaves unused starts afresh.
        wireFlows();
        // A change to Both resets neither flow, so bytes waiting in the direction that was already
        // running are kept.
        if (m_config.direction == BridgeDirection::BToA)
            m_flowAToB.reset();
        else if (m_config.direction == BridgeDirection::AToB)
            m_flowBToA.reset();
    }
    // On a started link start() only adds what is missing. A link that was not started stays so
    // even if the new configuration enables it; the caller has to call start().
    if (m_started) {
        if (m_config.enabled)
            start();
        else
            stop();
    }
    refreshState();
}

// Must run only once per end, which m_endSignalsConnected ensures: Qt::UniqueConnection does not
// work for lambdas, and a second connection would handle each arrival twice. The lambda is there
// to remember which end the client came in through, as the signal carries only the peer.
void BridgeLink::connectEndSignals(BridgeEndpoint *end)
{
    connect(end, &BridgeEndpoint::peerLost, this, &BridgeLink::onPeerLost);
    connect(end, &BridgeEndpoint::peerArrived, this,
            [this, end](const QString &peer) { peerArrivedFrom(end, peer); });
    connect(end, &BridgeEndpoint::settingsChanged, this, &BridgeLink::onDeviceSettingsChanged);
    connect(end, &BridgeEndpoint::remoteAnswered, this, &BridgeLink::onRemoteAnswered);
}

// Does nothing unless both ends exist and the bridge is enabled, and goes no further than a state
// refresh while an end is unavailable. Otherwise it may be called repeatedly: the peer list and
// the sample timer are set up only on the first call after construction or stop().
void BridgeLink::start()
{
    BridgeEndpoint *a = m_endpointA.data();
    BridgeEndpoint *b = m_endpointB.data();
    if (!a || !b || !m_config.enabled)
        return;
    if (!a->isAvailable() || !b->isAvailable()) {
        refreshState();
        return;
    }
    wireFlows();
    const bool first = !m_started;
    m_started = true;
    // Unique: a second start (from setConfig) adds only what is missing, such as the tap
    // of a direction that was just switched on.
    if (runsAToB())
        connect(a, &BridgeEndpoint::tapped, this, &BridgeLink::onTapA, Qt::UniqueConnection);
    if (runsBToA())
        connect(b, &BridgeEndpoint::tapped, this, &BridgeLink::onTapB, Qt::UniqueConnection);
    if (first) {
        if (!m_endSignalsConnected) {
            // These stay across stop(); only the taps are taken down.
            m_endSignalsConnected = true;
            connectEndSignals(a);
            connectEndSignals(b);
        }
        // Clients that connected before the start were not listed, because peerArrivedFrom lists
        // nobody while the link is stopped. They are collected here, each name once.
        for (BridgeEndpoint *end : {a, b}) {
            if (!end->hasMultiplePeers())
                continue;
            for (const QString &peer : end->connectedPeers()) {
                if (!m_peers.contains(peer))
                    m_peers.append(peer);
            }
        }
        if (!m_peers.isEmpty())
            emit peersChanged();
        m_sampleTimer.start();
    }
    // The client role greets its server once the connection is there.
    noteNetworkOpenState();
    refreshState();
}

// The order matters: the taps go first so that no new bytes come in, then the flows deliver what
// they still can, then the protocol state and timers go, and the capture closes last. The samples
// and the flows' counters are kept.
void BridgeLink::stop()
{
    if (!m_started) {
        refreshState();
        return;
    }
    m_started = false;
    // The null method removes every connection from this one signal to the link, so the signals
    // wired by connectEndSignals are untouched.
    if (m_endpointA)
        disconnect(m_endpointA.data(), &BridgeEndpoint::tapped, this, nullptr);
    if (m_endpointB)
        disconnect(m_endpointB.data(), &BridgeEndpoint::tapped, this, nullptr);
    // An end may have been destroyed since the last call, and finish() below uses the sink and the
    // source.
    wireFlows();
    const qint64 now = nowMs();
    m_flowAToB.finish(now);
    m_flowBToA.finish(now);
    m_arbiter.reset();
    clearRfc2217State();
    clearModbusState();
    m_pumpTimer.stop();
    m_sampleTimer.stop();
    m_flushTimer.stop();
    // The lines of the last half second are written before the file closes.
    QString error;
    if (!m_logWriter.close(&error))
        reportCaptureError(error);
    if (!m_peers.isEmpty()) {
        m_peers.clear();
        emit peersChanged();
    }
    refreshState();
}

void BridgeLink::onTapA(const QByteArray &raw, const QString &peer)
{
    handleTap(true, raw, peer);
}

void BridgeLink::onTapB(const QByteArray &raw, const QString &peer)
{
    handleTap(false, raw, peer);
}

// Turns one tapped piece into frames by protocol and hands them on. The Modbus gateway branch
// returns early because its requests and answers go through m_modbusLine and deliverModbusAnswer
// instead of dispatch.
void BridgeLink::handleTap(bool fromA, const QByteArray &raw, const QString &peer)
{
    if (!m_started)
        return;
    // A tap left connected from an earlier direction is harmless.
    if ((fromA && !runsAToB()) || (!fromA && !runsBToA()))
        return;
    wireFlows();
    const qint64 now = nowMs();
    BridgeEndpoint *source = fromA ? m_endpointA.data() : m_endpointB.data();
    BridgeEndpoint *network = protocolNetworkEndpoint();
    const bool fromNetwork = network && source == network;
    QList<QByteArray> frames;
    switch (m_config.protocol) {
    case ProtocolMode::Rfc2217Server:
    case ProtocolMode::Rfc2217Client:
        if (fromNetwork) {
            // A new connection is greeted before its first bytes are decoded.
            noteNetworkOpenState();
            const QByteArray payload = telnetFromNetwork(peer, raw);
            // A piece made up only of protocol bytes leaves no payload, and then nothing is
            // forwarded.
            if (!payload.isEmpty())
                frames.append(payload);
        } else {
            // Bytes from the device go on undecoded; the network end doubles their 0xFF bytes
            // itself, as its rfc2217Payload flag tells it.
            frames.append(raw);
        }
        break;
    case ProtocolMode::ModbusGateway:
        // Without a network end there is nothing to translate, so the bytes pass as they are, like
        // in Transparent mode.
        if (!network) {
            frames.append(raw);
            break;
        }
        if (fromNetwork) {
            // Each client has its own gateway, and the line entry keeps the peer and transaction
            // id, so an answer from the shared RTU line can be matched to its request.
            const QList<ModbusGateway::Request> requests =
                modbusFor(peer).tcpToRtuRequests(raw, now);
            if (!requests.isEmpty())
                m_lastModbusPeer = peer;
            for (const ModbusGateway::Request &r : requests)
                m_modbusLine.enqueue({peer, r.transactionId, r.unitId, r.rtu, now});
        } else {
            // The device's answers.
            m_modbusLine.noteDeviceBytes(now);
            for (const QByteArray &frame : m_modbusFramer.ingest(raw, now))
                deliverModbusAnswer(frame, now);
        }
        // Both cases can give the line work: a request may find it free, and an answer may free it
        // for the next one.
        pumpModbus(now);
        rearmTimer();
        return;
    case ProtocolMode::Transparent:
        frames.append(raw);
        break;
    }
    dispatch(fromA, frames, peer, now);
    rearmTimer();
}

// Picks the route for frames that are ready to forward. Requests from the arbitrated end wait in
// m_arbiter and reach the flow later through pumpArbiter; everything else enters the flow now.
void BridgeLink::dispatch(bool fromA, const QList<QByteArray> &frames, const QString &peer,
                          qint64 nowMs)
{
    BridgeFlow &flow = fromA ? m_flowAToB : m_flowBToA;
    const BridgeLog::Direction direction =
        fromA ? BridgeLog::Direction::AToB : BridgeLog::Direction::BToA;
    BridgeEndpoint *source = fromA ? m_endpointA.data() : m_endpointB.data();
    BridgeEndpoint *arbitrated = arbitratedEndpoint();
    if (arbitrated && arbitrated == source) {
        // Requests of the clients: they wait for their turn in the arbiter.
        for (const QByteArray &frame : frames) {
            if (!frame.isEmpty())
                m_arbiter.submit(peer, frame, nowMs);
        }
        pumpArbiter(nowMs);
        return;
    }
    for (const QByteArray &frame : frames) {
        if (frame.isEmpty())
            continue;
        if (arbitrated) {
            // An answer reaches only the client whose window is open (every client
            // when none is).
            const QString target = m_arbiter.routeResponse(nowMs);
            // The capture gets the frame before the flow does, so what is logged does not depend
            // on whether the flow later drops it.
            logFrame(direction, target, frame);
            flow.ingest(frame, nowMs, target);
            continue;
        }
        logFrame(direction, peer, frame);
        // The receiving end gets the bytes for all its recipients: fan-out among several
        // clients of one end is the end's own work.
        flow.ingest(frame, nowMs, QString());
    }
}

// Finds the nearest deadline of all parts. A negative value means that a part waits for nothing:
// answers of -1, 50 and 20 arm the timer for 20 ms, and only negative answers stop it. Starting a
// running QTimer replaces its earlier deadline.
void BridgeLink::rearmTimer()
{
    const qint64 now = nowMs();
    int next = -1;
    const auto take = [&next](int t) {
        if (t >= 0 && (next < 0 || t < next))
            next = t;
    };
    if (runsAToB())
        take(m_flowAToB.nextTimeoutMs(now));
    if (runsBToA())
        take(m_flowBToA.nextTimeoutMs(now));
    // Requests that wait only for the device-bound flow to empty have nothing to do
    // before the flow's own deadline: their 0 would spin the timer while it is blocked.
    if (BridgeEndpoint *arbitrated = arbitratedEndpoint()) {
        if (flowFrom(arbitrated).isIdle())
            take(m_arbiter.nextTimeoutMs(now));
    }
    BridgeEndpoint *network = protocolNetworkEndpoint();
    // The Modbus line follows the same rule as the arbiter: its deadline counts only once the flow
    // toward the device is empty.
    if (m_config.protocol == ProtocolMode::ModbusGateway && network) {
        take(m_modbusFramer.nextTimeoutMs(now));
        for (const ModbusGateway &gateway : std::as_const(m_modbusGateways))
            take(gateway.nextTimeoutMs(now));
        if (flowFrom(network).isIdle())
            take(m_modbusLine.nextTimeoutMs(now));
    }
    take(modemPollTimeoutMs(now));
    take(remoteAnswerWaitMs(now));
    if (next >= 0)
        m_pumpTimer.start(next);
    else
        m_pumpTimer.stop();
}

// The timer does not record whose deadline fired, so every part is ticked and finds out for itself
// whether it is due. The flows go first, since draining them can free the device for the requests
// that pumpArbiter and pumpModbus hold. The new deadline is worked out last, from the state all of
// them leave behind.
void BridgeLink::onTimeout()
{
    wireFlows();
    const qint64 now = nowMs();
    m_flowAToB.tick(now);
    m_flowBToA.tick(now);
    if (arbitratedEndpoint()) {
        m_arbiter.tick(now);
        pumpArbiter(now);
    }
    if (m_config.protocol == ProtocolMode::ModbusGateway && protocolNetworkEndpoint()) {
        // Answers completed by the idle gap or the hold time.
        for (const QByteArray &frame : m_modbusFramer.tick(now))
            deliverModbusAnswer(frame, now);
        for (ModbusGateway &gateway : m_modbusGateways)
            gateway.tick(now);
        pumpModbus(now);
    }
    pollModemStates(now);
    expireRemoteAnswers(now);
    rearmTimer();
}

// The first match wins: a disabled bridge is Off even with a suspended flow, and a suspended flow
// hides whether the ends are open. A flow counts only if its direction runs. The signal is sent
// only on a real change, so this may be called freely.
void BridgeLink::refreshState()
{
    BridgeState next;
    BridgeEndpoint *a = m_endpointA.data();
    BridgeEndpoint *b = m_endpointB.data();
    if (!m_config.enabled) {
        next = BridgeState::Off;
    } else if ((runsAToB() && m_flowAToB.suspended()) || (runsBToA() && m_flowBToA.suspended())) {
        next = BridgeState::Suspended;
    } else if (a && b) {
        // Two open ends give Running, one gives Degraded and none gives Idle.
        const int open = int(a->isOpen()) + int(b->isOpen());
        next = open == 2 ? BridgeState::Running
                         : (open == 1 ? BridgeState::Degraded : BridgeState::Idle);
    } else {
        next = BridgeState::Idle;
    }
    if (next != m_state) {
        m_state = next;
        emit stateChanged();
    }
}

// The text follows m_state as refreshState last set it, while names, clients and the suspend
// reason are read at the time of the call.
QString BridgeLink::stateDetail() const
{
    BridgeEndpoint *a = m_endpointA.data();
    BridgeEndpoint *b = m_endpointB.data();
    switch (m_state) {
    case BridgeState::Off:
        return tr("Disabled");
    case BridgeState::Idle:
        return tr("Waiting for both ends to open");
    case BridgeState::Running:
        // A missing client is reported ahead of a paused display, so only one of the two notes is
        // shown.
        if ((a && !a->hasRecipients()) || (b && !b->hasRecipients()))
            return tr("Running, no client connected");
        if (m_displayMuted)
            return tr("Running (display paused)");
        return tr("Running");
    case BridgeState::Degraded: {
        QString name;
        // Degraded means that one end was closed, so when A is open the name must be B's.
        if (a && !a->isOpen())
            name = a->displayName();
        else if (b)
            name = b->displayName();
        return tr("Degraded: %1 is closed").arg(name);
    }
    case BridgeState::Suspended:
        return tr("Suspended: %1").arg(suspendReason());
    }
    return QString();
}

bool BridgeLink::isSuspended() const
{
    return (runsAToB() && m_flowAToB.suspended()) || (runsBToA() && m_flowBToA.suspended());
}

// When both directions are suspended, the reason of A to B is the one reported.
QString BridgeLink::suspendReason() const
{
    if (runsAToB() && m_flowAToB.suspended())
        return m_flowAToB.suspendReason();
    if (runsBToA() && m_flowBToA.suspended())
        return m_flowBToA.suspendReason();
    return QString();
}

// Matters only for SlowSender, the policy that relies on pausing the source. The source of A to B
// is end A, so each running direction asks its own sending end.
bool BridgeLink::sourceThrottleUnavailable() const
{
    if (m_config.flow.overflowPolicy != BridgeOverflowPolicy::SlowSender)
        return false;
    return (runsAToB() && m_endpointA && !m_endpointA->supportsThrottle()) ||
           (runsBToA() && m_endpointB && !m_endpointB->supportsThrottle());
}

// Resumes both flows, whichever of them was suspended. The timer is armed again because what they
// hold may have deadlines once more.
void BridgeLink::resume()
{
    wireFlows();
    const qint64 now = nowMs();
    m_flowAToB.resume(now);
    m_flowBToA.resume(now);
    rearmTimer();
    refreshState();
}

// The counters are running totals, so a sample is the difference from the previous tick: 5000 and
// then 5600 forwarded bytes give 600. This relies on the totals only growing between ticks;
// resetting them without m_lastTotalAToB and its siblings would give a negative sample.
void BridgeLink::onSampleTick()
{
    const qint64 totalAToB = m_flowAToB.stats().forwardedBytes;
    const qint64 totalBToA = m_flowBToA.stats().forwardedBytes;
    const qint64 totalDropped = m_flowAToB.stats().droppedBytes + m_flowBToA.stats().droppedBytes;
    Sample sample;
    sample.aToB = totalAToB - m_lastTotalAToB;
    sample.bToA = totalBToA - m_lastTotalBToA;
    sample.dropped = totalDropped - m_lastTotalDropped;
    m_lastTotalAToB = totalAToB;
    m_lastTotalBToA = totalBToA;
    m_lastTotalDropped = totalDropped;
    m_lastSecondAToB = sample.aToB;
    m_lastSecondBToA = sample.bToA;
    m_samples.append(sample);
    while (m_samples.size() > kMaxSamples)
        m_samples.removeFirst();
    // Checked every second as well, so a network end that opens or closes without any traffic is
    // still noticed.
    noteNetworkOpenState();

    const qint64 limit = m_config.displayMuteBytesPerSec;
    if (limit > 0) {
        // The faster direction decides, not the sum. With a limit of 1000, a peak of 1001 mutes,
        // 700 changes nothing in either state, and 499 shows the data again.
        const qint64 peak = qMax(m_lastSecondAToB, m_lastSecondBToA);
        if (peak > limit && !m_displayMuted) {
            m_displayMuted = true;
            applyEndpointConfig(false);
            emit message(
                tr("%1: high throughput, forwarded traffic is no longer shown (logging continues)")
                    .arg(m_config.name));
        } else if (peak <= limit && limit / 2 > peak && m_displayMuted) {
            // Shown again only below half the limit, so the display does not flicker.
            m_displayMuted = false;
            applyEndpointConfig(false);
        }
    }
    // A flow has no signal to report that it suspended itself, so this regular look picks it up.
    refreshState();
    emit statsChanged();
}

// This slot does not know the end, so the client is not added to the list; only the greeting is
// passed on.
void BridgeLink::onPeerArrived(const QString &peer)
{
    peerArrivedFrom(nullptr, peer);
}

void BridgeLink::peerArrivedFrom(BridgeEndpoint *end, const QString &peer)
{
    // Only clients of an end with several peers are listed.
    const bool ours = end && (end == m_endpointA.data() || end == m_endpointB.data());
    // Arrivals on a stopped link are skipped, as start() collects the connected clients itself.
    // The check for a known name keeps the list free of duplicates when an end reports a client
    // twice.
    if (m_started && ours && !peer.isEmpty() && end->hasMultiplePeers() &&
        !m_peers.contains(peer)) {
        m_peers.append(peer);
        emit message(tr("%1: remote client %2 connected").arg(m_config.name, peer));
        emit peersChanged();
    }
    // Outside the condition on purpose of order only: an arrival that is not listed still reaches
    // the greeting.
    greetRfc2217Peer(end, peer);
}

// Drops what is kept under this client's name, also on a stopped link, so that a later client with
// the same name does not inherit a codec, pushed parameters or queued requests. The message and
// the signal are sent only if the client was listed.
void BridgeLink::onPeerLost(const QString &peer)
{
    if (m_peers.removeAll(peer) > 0) {
        emit message(tr("%1: remote client %2 disconnected").arg(m_config.name, peer));
        emit peersChanged();
    }
    m_arbiter.forgetPeer(peer);
    m_codecs.remove(peer);
    m_modemReporters.remove(peer);
    m_pushedParams.remove(peer);
    forgetRemoteAnswers(&peer);
    m_modbusGateways.remove(peer);
    m_modbusLine.forgetPeer(peer);
    if (m_started) {
        // The device may be free now for the next client.
        wireFlows();
        const qint64 now = nowMs();
        // Pumped after the client's requests are gone, so the next turn goes to a client that is
        // still there.
        pumpArbiter(now);
        pumpModbus(now);
    }
    rearmTimer();
}
