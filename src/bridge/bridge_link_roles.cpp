// The bridge link's protocol ends, take-turns arbitration, Modbus TCP-to-RTU gateway and
// capture log.
#include "bridge/bridge_link.h"

#include "bridge/bridge_endpoint.h"

// ---- ends ----

BridgeEndpoint *BridgeLink::protocolNetworkEndpoint() const
{
    BridgeEndpoint *a = m_endpointA.data();
    BridgeEndpoint *b = m_endpointB.data();
    switch (m_config.protocol) {
    case ProtocolMode::Transparent:
        return nullptr;
    case ProtocolMode::Rfc2217Client:
        // Only an outgoing TCP connection can carry the client role. End A wins if both qualify.
        if (a && a->isTcpClient())
            return a;
        if (b && b->isTcpClient())
            return b;
        return nullptr;
    case ProtocolMode::Rfc2217Server:
    case ProtocolMode::ModbusGateway: {
        const bool aTcp = a && a->isTcp();
        const bool bTcp = b && b->isTcp();
        // With TCP on both sides, the end that accepts several peers is taken as the network. If A
        // does not, B is chosen, even when B has a single peer too.
        if (aTcp && bTcp)
            return a->hasMultiplePeers() ? a : b;
        if (aTcp)
            return a;
        if (bTcp)
            return b;
        return nullptr;
    }
    }
    return nullptr;
}

// The end opposite the network end. Null when the protocol has no network end, and possibly null
// when the other end is not set, so callers test it.
BridgeEndpoint *BridgeLink::protocolDeviceEndpoint() const
{
    BridgeEndpoint *network = protocolNetworkEndpoint();
    if (!network)
        return nullptr;
    return network == m_endpointA.data() ? m_endpointB.data() : m_endpointA.data();
}

// The end whose clients must wait for each other. A comes first if both ends accept several peers.
BridgeEndpoint *BridgeLink::arbitratedEndpoint() const
{
    if (m_config.fanoutMode != FanoutMode::TakeTurns)
        return nullptr;
    if (m_endpointA && m_endpointA->hasMultiplePeers())
        return m_endpointA.data();
    if (m_endpointB && m_endpointB->hasMultiplePeers())
        return m_endpointB.data();
    return nullptr;
}

// A protocol is configured, but neither end can play its network part, so the protocol code has
// nothing to work on.
bool BridgeLink::protocolIdleBecauseNoTcpEnd() const
{
    return m_config.protocol != ProtocolMode::Transparent && !protocolNetworkEndpoint();
}

bool BridgeLink::arbiterIdleBecauseSinglePeer() const
{
    return m_config.fanoutMode == FanoutMode::TakeTurns && !arbitratedEndpoint();
}

// Picks the flow by its source. Anything that is not end A, null included, counts as B, so callers
// check the pointer first.
BridgeFlow &BridgeLink::flowFrom(const BridgeEndpoint *end)
{
    return end == m_endpointA.data() ? m_flowAToB : m_flowBToA;
}

BridgeLog::Direction BridgeLink::directionFrom(const BridgeEndpoint *end) const
{
    return end == m_endpointA.data() ? BridgeLog::Direction::AToB : BridgeLog::Direction::BToA;
}

// ---- take turns ----

void BridgeLink::pumpArbiter(qint64 nowMs)
{
    // Moves waiting requests into the device-bound flow one at a time. Ingesting one normally
    // makes the flow busy and ends the loop until a later call finds it idle again.
    BridgeEndpoint *arbitrated = arbitratedEndpoint();
    if (!arbitrated)
        return;
    BridgeFlow &flow = flowFrom(arbitrated);
    const BridgeLog::Direction direction = directionFrom(arbitrated);
    // A request goes to the device only when everything before it has left the flow.
    BridgeArbiter::Request request;
    while (flow.isIdle() && m_arbiter.takeNext(nowMs, &request)) {
        logFrame(direction, request.peer, request.bytes);
        flow.ingest(request.bytes, nowMs, QString());
    }
}

// ---- Modbus gateway ----

ModbusGateway &BridgeLink::modbusFor(const QString &peer)
{
    // Each client has its own gateway, made on first use, so equal transaction ids from two
    // clients do not collide. The timeout is taken from the configuration at that moment.
    auto it = m_modbusGateways.find(peer);
    if (it == m_modbusGateways.end())
        it = m_modbusGateways.insert(peer, ModbusGateway(m_config.modbusTransactionTimeoutMs));
    return *it;
}

qint64 BridgeLink::modbusCrcErrors() const
{
    // Frames that matched no transaction are counted in m_unownedAnswers, so it belongs in the sum
    // beside the clients' gateways.
    qint64 sum = m_unownedAnswers.crcErrors();
    for (const ModbusGateway &gateway : m_modbusGateways)
        sum += gateway.crcErrors();
    return sum;
}

qint64 BridgeLink::modbusUnmatchedResponses() const
{
    qint64 sum = m_unownedAnswers.unmatchedResponses();
    for (const ModbusGateway &gateway : m_modbusGateways)
        sum += gateway.unmatchedResponses();
    return sum;
}

qint64 BridgeLink::modbusTimedOutTransactions() const
{
    qint64 sum = m_unownedAnswers.timedOutTransactions();
    for (const ModbusGateway &gateway : m_modbusGateways)
        sum += gateway.timedOutTransactions();
    return sum;
}

// The client whose request is on the line now, or an empty name when the line is free.
QString BridgeLink::modbusOwner(qint64 nowMs) const
{
    Q_UNUSED(nowMs);
    const ModbusRtuLine::Transaction *t = m_modbusLine.inFlight();
    return t ? t->peer : QString();
}

void BridgeLink::clearModbusState()
{
    m_modbusGateways.clear();
    m_lastModbusPeer.clear();
    m_modbusFramer.reset();
    m_modbusLine.reset();
    // A new object also sets the counters of unowned frames back to zero.
    m_unownedAnswers = ModbusGateway();
}

// Puts the next waiting request on the RTU line when the line is free: the one before
// it answered or expired, the device has been silent for 3.5 characters, and the
// device-bound flow has delivered everything before.
void BridgeLink::pumpModbus(qint64 nowMs)
{
    if (m_config.protocol != ProtocolMode::ModbusGateway)
        return;
    BridgeEndpoint *network = protocolNetworkEndpoint();
    BridgeEndpoint *device = protocolDeviceEndpoint();
    if (!network || !device)
        return;
    BridgeFlow &flow = flowFrom(network);
    if (!flow.isIdle())
        return;
    // Refreshed on each call because the required silence depends on the rate: 3.5 characters of
    // 11 bits last about 4 ms at 9600 baud.
    m_modbusLine.setBaudRate(device->settings().baudRate);
    // Tells the line whether a queued request still has a client waiting for it. Requests of
    // clients that left or whose transaction is no longer pending need not occupy the device.
    const auto wanted = [this](const ModbusRtuLine::Transaction &t) {
        const auto it = m_modbusGateways.constFind(t.peer);
        return it != m_modbusGateways.constEnd() && it->hasPending(t.transactionId, t.unitId);
    };
    ModbusRtuLine::Transaction t;
    if (m_modbusLine.takeNext(nowMs, &t, wanted)) {
        logFrame(directionFrom(network), t.peer, t.rtu);
        flow.ingest(t.rtu, nowMs, QString());
    }
}

// One RTU frame from the device: the answer to the transaction on the line goes to its
// client under its transaction id; anything else is counted and dropped.
void BridgeLink::deliverModbusAnswer(const QByteArray &rtuFrame, qint64 nowMs)
{
    BridgeEndpoint *device = protocolDeviceEndpoint();
    const ModbusRtuLine::Transaction *t = m_modbusLine.inFlight();
    if (!device || !t || !m_modbusLine.completes(rtuFrame)) {
        // The converted result is discarded; the call is made for the counters.
        m_unownedAnswers.rtuToTcp(rtuFrame, nowMs);
        return;
    }
    // Copied first, because finishInFlight ends the transaction that t points to.
    const QString peer = t->peer;
    const quint16 transactionId = t->transactionId;
    // The line is released before the client is looked up, so a client that has gone cannot block
    // the requests of the others.
    m_modbusLine.finishInFlight();
    const auto it = m_modbusGateways.find(peer);
    if (it == m_modbusGateways.end())
        return; // the client left meanwhile
    const QByteArray reply = it->rtuToTcpFor(transactionId, rtuFrame, nowMs);
    if (reply.isEmpty())
        return;
    // The log keeps the RTU frame as the device sent it, while the client receives the TCP form.
    logFrame(directionFrom(device), peer, rtuFrame);
    flowFrom(device).ingest(reply, nowMs, peer);
}

// ---- capture ----

void BridgeLink::logFrame(BridgeLog::Direction direction, const QString &peer,
                          const QByteArray &bytes)
{
    if (!m_logWriter.isEnabled())
        return;
    m_logWriter.append(direction, peer, bytes, QDateTime::currentDateTime());
    // A running timer is left alone; restarting it for every frame would keep postponing the flush
    // under steady traffic.
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void BridgeLink::onFlushTimer()
{
    QString error;
    if (!m_logWriter.flush(&error))
        reportCaptureError(error);
    // Checked after the flush, since a failed one switches the writer off and the timer would then
    // run for nothing.
    if (!m_logWriter.isEnabled())
        m_flushTimer.stop();
}

void BridgeLink::reportCaptureError(const QString &error)
{
    // Once: the writer has switched itself off and the error stays until the capture
    // is switched on again.
    if (error.isEmpty() || !m_captureError.isEmpty())
        return;
    // Stored before the signals, so a slot that leads back here finds the error already reported.
    m_captureError = error;
    emit message(tr("%1: capture stopped, %2").arg(m_config.name, error));
    emit stateChanged();
}
