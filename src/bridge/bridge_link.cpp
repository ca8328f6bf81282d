#include "bridge/bridge_link.h"

#include "bridge/bridge_endpoint.h"

BridgeLink::BridgeLink(const BridgeConfig &config, BridgeEndpoint *a, BridgeEndpoint *b,
                       QObject *parent)
    : QObject(parent), m_config(config), m_endpointA(a), m_endpointB(b), m_pumpTimer(this),
      m_sampleTimer(this)
{
    m_clock.start();
    m_pumpTimer.setObjectName(QStringLiteral("pumpTimer"));
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pumpTimer, &QTimer::timeout, this, &BridgeLink::onTimeout);
    m_sampleTimer.setObjectName(QStringLiteral("sampleTimer"));
    m_sampleTimer.setInterval(1000);
    connect(&m_sampleTimer, &QTimer::timeout, this, &BridgeLink::onSampleTick);
    wireFlows();
    applyEndpointConfig();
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

void BridgeLink::wireFlows()
{
    m_flowAToB.source = m_endpointA.data();
    m_flowAToB.sink = m_endpointB.data();
    m_flowBToA.source = m_endpointB.data();
    m_flowBToA.sink = m_endpointA.data();
}

void BridgeLink::applyEndpointConfig()
{
    const FramingPolicy framing = m_config.framing.sanitized();
    const FlowControlPolicy flow = m_config.flow.sanitized();
    m_flowAToB.setFramingPolicy(framing);
    m_flowAToB.setFlowControlPolicy(flow);
    m_flowBToA.setFramingPolicy(framing);
    m_flowBToA.setFlowControlPolicy(flow);
    const bool show = m_config.showForwardedInDisplay && !m_displayMuted;
    for (BridgeEndpoint *end : {m_endpointA.data(), m_endpointB.data()}) {
        if (!end)
            continue;
        end->showInDisplay = show;
        end->udpTargetMode = m_config.udpTargetMode;
    }
}

void BridgeLink::setConfig(const BridgeConfig &config)
{
    const BridgeDirection oldDirection = m_config.direction;
    m_config = config;
    applyEndpointConfig();
    if (m_config.direction != oldDirection) {
        // Only the flow the new direction leaves unused starts afresh.
        wireFlows();
        if (m_config.direction == BridgeDirection::BToA)
            m_flowAToB.reset();
        else if (m_config.direction == BridgeDirection::AToB)
            m_flowBToA.reset();
    }
    if (m_started) {
        if (m_config.enabled)
            start();
        else
            stop();
    }
    refreshState();
}

void BridgeLink::connectEndSignals(BridgeEndpoint *end)
{
    connect(end, &BridgeEndpoint::peerLost, this, &BridgeLink::onPeerLost);
    connect(end, &BridgeEndpoint::peerArrived, this,
            [this, end](const QString &peer) { peerArrivedFrom(end, peer); });
    connect(end, &BridgeEndpoint::settingsChanged, this, &BridgeLink::onDeviceSettingsChanged);
    connect(end, &BridgeEndpoint::remoteAnswered, this, &BridgeLink::onRemoteAnswered);
}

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
    refreshState();
}

void BridgeLink::stop()
{
    if (!m_started) {
        refreshState();
        return;
    }
    m_started = false;
    if (m_endpointA)
        disconnect(m_endpointA.data(), &BridgeEndpoint::tapped, this, nullptr);
    if (m_endpointB)
        disconnect(m_endpointB.data(), &BridgeEndpoint::tapped, this, nullptr);
    wireFlows();
    const qint64 now = nowMs();
    m_flowAToB.finish(now);
    m_flowBToA.finish(now);
    m_pumpTimer.stop();
    m_sampleTimer.stop();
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

void BridgeLink::handleTap(bool fromA, const QByteArray &raw, const QString &peer)
{
    if (!m_started)
        return;
    // A tap left connected from an earlier direction is harmless.
    if ((fromA && !runsAToB()) || (!fromA && !runsBToA()))
        return;
    wireFlows();
    const qint64 now = nowMs();
    dispatch(fromA, QList<QByteArray>{raw}, peer, now);
    rearmTimer();
}

void BridgeLink::dispatch(bool fromA, const QList<QByteArray> &frames, const QString &peer,
                          qint64 nowMs)
{
    Q_UNUSED(peer);
    BridgeFlow &flow = fromA ? m_flowAToB : m_flowBToA;
    for (const QByteArray &frame : frames) {
        if (frame.isEmpty())
            continue;
        // The receiving end gets the bytes for all its recipients: fan-out among several
        // clients of one end is the end's own work.
        flow.ingest(frame, nowMs, QString());
    }
}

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
    if (next >= 0)
        m_pumpTimer.start(next);
    else
        m_pumpTimer.stop();
}

void BridgeLink::onTimeout()
{
    wireFlows();
    const qint64 now = nowMs();
    m_flowAToB.tick(now);
    m_flowBToA.tick(now);
    rearmTimer();
}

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
        if ((a && !a->hasRecipients()) || (b && !b->hasRecipients()))
            return tr("Running, no client connected");
        if (m_displayMuted)
            return tr("Running (display paused)");
        return tr("Running");
    case BridgeState::Degraded: {
        QString name;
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

QString BridgeLink::suspendReason() const
{
    if (runsAToB() && m_flowAToB.suspended())
        return m_flowAToB.suspendReason();
    if (runsBToA() && m_flowBToA.suspended())
        return m_flowBToA.suspendReason();
    return QString();
}

bool BridgeLink::sourceThrottleUnavailable() const
{
    if (m_config.flow.overflowPolicy != BridgeOverflowPolicy::SlowSender)
        return false;
    return (runsAToB() && m_endpointA && !m_endpointA->supportsThrottle()) ||
           (runsBToA() && m_endpointB && !m_endpointB->supportsThrottle());
}

void BridgeLink::resume()
{
    wireFlows();
    const qint64 now = nowMs();
    m_flowAToB.resume(now);
    m_flowBToA.resume(now);
    rearmTimer();
    refreshState();
}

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

    const qint64 limit = m_config.displayMuteBytesPerSec;
    if (limit > 0) {
        const qint64 peak = qMax(m_lastSecondAToB, m_lastSecondBToA);
        if (peak > limit && !m_displayMuted) {
            m_displayMuted = true;
            applyEndpointConfig();
            emit message(
                tr("%1: high throughput, forwarded traffic is no longer shown (logging continues)")
                    .arg(m_config.name));
        } else if (peak <= limit && limit / 2 > peak && m_displayMuted) {
            // Shown again only below half the limit, so the display does not flicker.
            m_displayMuted = false;
            applyEndpointConfig();
        }
    }
    refreshState();
    emit statsChanged();
}

void BridgeLink::onPeerArrived(const QString &peer)
{
    peerArrivedFrom(nullptr, peer);
}

void BridgeLink::peerArrivedFrom(BridgeEndpoint *end, const QString &peer)
{
    // Only clients of an end with several peers are listed.
    if (!m_started || !end || peer.isEmpty() || !end->hasMultiplePeers())
        return;
    if (end != m_endpointA.data() && end != m_endpointB.data())
        return;
    if (m_peers.contains(peer))
        return;
    m_peers.append(peer);
    emit message(tr("%1: remote client %2 connected").arg(m_config.name, peer));
    emit peersChanged();
}

void BridgeLink::onPeerLost(const QString &peer)
{
    if (m_peers.removeAll(peer) > 0) {
        emit message(tr("%1: remote client %2 disconnected").arg(m_config.name, peer));
        emit peersChanged();
    }
    rearmTimer();
}

void BridgeLink::onDeviceSettingsChanged() {}

void BridgeLink::onRemoteAnswered(qulonglong ticket, const Rfc2217Codec::Event &answer)
{
    Q_UNUSED(ticket);
    Q_UNUSED(answer);
}
