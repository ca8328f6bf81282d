/*
 * Carries Modbus TCP requests to a serial RTU device and its answers back. The gateway cuts
 * requests out of the TCP bytes, remembers each as pending and later pairs an RTU answer with such
 * an entry to rebuild the TCP header. The line class queues requests and hands out one at a time;
 * its owner calls enqueue, takeNext, writes the frame, then calls completes and finishInFlight on
 * the answer. Ages are differences between times the caller passes in, so these must come from one
 * clock that never runs backwards.
 */
#include "bridge/bridge_modbus.h"

#include "decode/modbus_codec.h"
#include "decode/modbus_decoder.h"

namespace {

int clampTimeout(int ms)
{
    return qBound(1, ms, ModbusGateway::kMaxTimeoutMs);
}

} // namespace

// ---- ModbusGateway ----

ModbusGateway::ModbusGateway(int transactionTimeoutMs)
    : m_transactionTimeoutMs(clampTimeout(transactionTimeoutMs))
{}

void ModbusGateway::setTransactionTimeoutMs(int ms)
{
    m_transactionTimeoutMs = clampTimeout(ms);
}

void ModbusGateway::setMaxPendingTransactions(int n)
{
    m_maxPendingTransactions = qBound(1, n, 4096);
}

QList<QByteArray> ModbusGateway::tcpToRtu(const QByteArray &bytes, qint64 nowMs)
{
    QList<QByteArray> frames;
    for (Request &request : tcpToRtuRequests(bytes, nowMs))
        frames.append(std::move(request.rtu));
    return frames;
}

QList<ModbusGateway::Request> ModbusGateway::tcpToRtuRequests(const QByteArray &bytes, qint64 nowMs)
{
    // TCP keeps no message boundaries: a call may bring part of a request or several at once. An
    // incomplete tail stays buffered for the next call.
    m_tcpBuffer.append(bytes);
    QList<Request> out;
    qsizetype start = 0;
    while (true) {
        const QByteArrayView rest = QByteArrayView(m_tcpBuffer).sliced(start);
        ModbusDecoder::MbapHeader header;
        const int parsed = ModbusDecoder::parseMbapHeader(rest, &header);
        if (parsed == 0)
            break;
        if (parsed == 1) {
            // Garbage: nothing buffered can be trusted; the stream starts afresh with the
            // next bytes.
            m_tcpBuffer.clear();
            return out;
        }
        // The MBAP length counts the unit id and the PDU, not the 6 bytes before them. Length 6
        // gives a total of 12, a 5-byte PDU and an 8-byte RTU frame.
        const qsizetype total = qsizetype(header.length) + 6;
        if (rest.size() < total)
            break;
        const QByteArray pdu = rest.sliced(7, header.length - 1).toByteArray();
        start += total;
        // At the limit the oldest transaction makes room and counts as timed out, even if its time
        // is not yet up.
        if (m_pending.size() >= m_maxPendingTransactions) {
            m_pending.removeFirst();
            ++m_timedOutTransactions;
        }
        m_pending.append({header.transactionId, header.unitId, nowMs});
        QByteArray frame;
        frame.reserve(pdu.size() + 3);
        frame.append(char(header.unitId));
        frame.append(pdu);
        out.append({header.transactionId, header.unitId, appendCrc(frame)});
    }
    m_tcpBuffer.remove(0, start);
    return out;
}

QByteArray ModbusGateway::answer(qsizetype index, const QByteArray &rtuFrame)
{
    // Taking the entry out ensures that one transaction gets at most one answer.
    const Pending entry = m_pending.takeAt(index);
    quint8 unit = 0;
    QByteArrayView pdu;
    ModbusDecoder::splitRtu(rtuFrame, &unit, &pdu);
    return buildMbap(entry.transactionId, unit, pdu.toByteArray());
}

QByteArray ModbusGateway::rtuToTcp(const QByteArray &rtuFrame, qint64 nowMs)
{
    Q_UNUSED(nowMs);
    return pairAnswer(rtuFrame, nullptr);
}

QByteArray ModbusGateway::rtuToTcpFor(quint16 transactionId, const QByteArray &rtuFrame,
                                      qint64 nowMs)
{
    Q_UNUSED(nowMs);
    return pairAnswer(rtuFrame, &transactionId);
}

QByteArray ModbusGateway::pairAnswer(const QByteArray &rtuFrame, const quint16 *transactionId)
{
    // The check comes before the unit id is read: a damaged frame could name a wrong unit and use
    // up its transaction.
    if (!crcValid(rtuFrame)) {
        ++m_crcErrors;
        return {};
    }
    const quint8 unit = quint8(rtuFrame.at(0));
    // Entries stand in arrival order, so the first match is the oldest. With ids 7 and 9 pending
    // for unit 1, its answer goes to 7, or to 9 when that id is given.
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const Pending &p = m_pending.at(i);
        if (p.unitId == unit && (!transactionId || p.transactionId == *transactionId))
            return answer(i, rtuFrame);
    }
    ++m_unmatchedResponses;
    return {};
}

bool ModbusGateway::hasPending(quint16 transactionId, quint8 unitId) const
{
    for (const Pending &p : m_pending) {
        if (p.transactionId == transactionId && p.unitId == unitId)
            return true;
    }
    return false;
}

void ModbusGateway::tick(qint64 nowMs)
{
    // Arrival order lets the loop stop at the first entry still in time. With a time-out of 2000,
    // an entry from 500 stays at 2500 and goes at 2501.
    while (!m_pending.isEmpty() && nowMs - m_pending.first().sentAtMs > m_transactionTimeoutMs) {
        m_pending.removeFirst();
        ++m_timedOutTransactions;
    }
}

int ModbusGateway::nextTimeoutMs(qint64 nowMs) const
{
    if (m_pending.isEmpty())
        return -1;
    const qint64 left = m_transactionTimeoutMs + m_pending.first().sentAtMs - nowMs;
    return int(qBound<qint64>(0, left, qint64(kMaxTimeoutMs)));
}

void ModbusGateway::reset()
{
    m_tcpBuffer.clear();
    m_pending.clear();
}

QByteArray ModbusGateway::buildMbap(quint16 transactionId, quint8 unitId, const QByteArray &pdu)
{
    const int length = int(pdu.size()) + 1;
    QByteArray out;
    out.reserve(7 + pdu.size());
    out.append(char(transactionId >> 8));
    out.append(char(transactionId & 0xFF));
    out.append('\0');
    out.append('\0');
    out.append(char((length >> 8) & 0xFF));
    out.append(char(length & 0xFF));
    out.append(char(unitId));
    out.append(pdu);
    return out;
}

QByteArray ModbusGateway::appendCrc(const QByteArray &frame)
{
    // RTU puts the CRC's low byte first, unlike the big-endian MBAP fields: 0x1234 is sent as 34
    // 12.
    const quint16 crc = ModbusCodec::crc16(frame);
    QByteArray out = frame;
    out.append(char(crc & 0xFF));
    out.append(char(crc >> 8));
    return out;
}

bool ModbusGateway::crcValid(const QByteArray &frame)
{
    return ModbusDecoder::rtuCrcValid(frame);
}

// ---- ModbusRtuLine ----

qint64 ModbusRtuLine::silentIntervalUs(int baudRate)
{
    // Up to 19200 baud the division below applies: 9600 baud gives 4010.4 us, which rounds up to
    // 4011.
    if (baudRate <= 0 || baudRate > 19200)
        return 1750;
    // 38.5 bit times, rounded up to whole microseconds.
    return (38500000LL + baudRate - 1) / baudRate;
}

void ModbusRtuLine::setTransactionTimeoutMs(int ms)
{
    m_timeoutMs = clampTimeout(ms);
}

void ModbusRtuLine::setMaxWaiting(int n)
{
    m_maxWaiting = qBound(1, n, 4096);
}

void ModbusRtuLine::setBaudRate(int baudRate)
{
    m_silentUs = silentIntervalUs(baudRate);
}

void ModbusRtuLine::enqueue(const Transaction &transaction)
{
    // A loop, because setMaxWaiting() may have lowered the limit below the current length. The
    // transaction on the wire is not counted.
    while (m_queue.size() >= m_maxWaiting) {
        m_queue.removeFirst();
        ++m_droppedRequests;
    }
    m_queue.append(transaction);
}

void ModbusRtuLine::noteDeviceBytes(qint64 nowMs)
{
    m_deviceHeard = true;
    m_lastDeviceByteMs = nowMs;
}

void ModbusRtuLine::expire(qint64 nowMs)
{
    // The same rule as the gateway's: a transaction is held for its answer for the
    // time-out after it arrived, whether it waited here or went out.
    if (m_busy && nowMs - m_inFlight.arrivedAtMs > m_timeoutMs)
        finishInFlight();
    m_queue.removeIf([&](const Transaction &t) { return nowMs - t.arrivedAtMs > m_timeoutMs; });
}

// The clock has whole milliseconds and the last byte came somewhere inside its
// millisecond, so the wait is one millisecond longer than the interval rounded up.
bool ModbusRtuLine::silentLongEnough(qint64 nowMs) const
{
    if (!m_deviceHeard)
        return true;
    const qint64 waitMs = (m_silentUs + 999) / 1000;
    return nowMs - m_lastDeviceByteMs > waitMs;
}

bool ModbusRtuLine::takeNext(qint64 nowMs, Transaction *out, const Wanted &wanted)
{
    // Expiry runs first because it may free a line whose device never answered.
    expire(nowMs);
    if (m_busy || !out)
        return false;
    if (wanted)
        m_queue.removeIf([&](const Transaction &t) { return !wanted(t); });
    if (m_queue.isEmpty() || !silentLongEnough(nowMs))
        return false;
    m_inFlight = m_queue.takeFirst();
    m_busy = true;
    *out = m_inFlight;
    return true;
}

bool ModbusRtuLine::completes(const QByteArray &rtuFrame) const
{
    return m_busy && ModbusGateway::crcValid(rtuFrame) &&
           quint8(rtuFrame.at(0)) == m_inFlight.unitId;
}

void ModbusRtuLine::finishInFlight()
{
    // A pointer from inFlight() sees an emptied transaction afterwards, so copy what is needed
    // before this call.
    m_busy = false;
    m_inFlight = Transaction();
}

void ModbusRtuLine::forgetPeer(const QString &peer)
{
    m_queue.removeIf([&](const Transaction &t) { return t.peer == peer; });
}

void ModbusRtuLine::reset()
{
    m_queue.clear();
    finishInFlight();
    m_deviceHeard = false;
    m_lastDeviceByteMs = 0;
}

int ModbusRtuLine::nextTimeoutMs(qint64 nowMs) const
{
    // expire() wants an age above the time-out, hence the extra 1: arrival at 500 with 2000
    // allowed means waking at 2501.
    if (m_busy)
        return int(qBound<qint64>(0, m_inFlight.arrivedAtMs + m_timeoutMs + 1 - nowMs,
                                  qint64(ModbusGateway::kMaxTimeoutMs) + 1));
    if (m_queue.isEmpty())
        return -1;
    if (!m_deviceHeard)
        return 0;
    // Must match silentLongEnough(): the same rounding, plus 1 because that test is strict. At
    // 9600 baud the next frame may go 6 ms after the last byte.
    const qint64 readyAt = m_lastDeviceByteMs + (m_silentUs + 999) / 1000 + 1;
    return int(qBound<qint64>(0, readyAt - nowMs, qint64(ModbusGateway::kMaxTimeoutMs)));
}
