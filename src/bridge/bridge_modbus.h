#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// Converts Modbus TCP (MBAP) requests of one TCP client into Modbus RTU frames for a
// serial device and the device's RTU answers back into Modbus TCP answers under the
// transaction id of the request they answer. A plain copyable value: no I/O, no clock;
// the owner passes "now" in milliseconds, calls tick() when nextTimeoutMs() says and
// keeps one gateway per client.
class ModbusGateway
{
public:
    // A transaction sent to the device and not yet answered.
    struct Pending
    {
        quint16 transactionId = 0;
        quint8 unitId = 0;
        qint64 sentAtMs = 0;
    };
    // One complete request of the client, as the device is to get it.
    struct Request
    {
        quint16 transactionId = 0;
        quint8 unitId = 0;
        QByteArray rtu;
    };

    static constexpr int kDefaultMaxPending = 32;
    static constexpr int kMaxTimeoutMs = 600000;

    explicit ModbusGateway(int transactionTimeoutMs = 2000);

    void setTransactionTimeoutMs(int ms);
    void setMaxPendingTransactions(int n);
    int transactionTimeoutMs() const { return m_transactionTimeoutMs; }
    int maxPendingTransactions() const { return m_maxPendingTransactions; }

    QList<QByteArray> tcpToRtu(const QByteArray &bytes, qint64 nowMs);
    // The same as tcpToRtu, with each frame's transaction id and unit id.
    QList<Request> tcpToRtuRequests(const QByteArray &bytes, qint64 nowMs);
    // Pairs the answer with the oldest pending transaction of its unit.
    QByteArray rtuToTcp(const QByteArray &rtuFrame, qint64 nowMs);
    // Pairs the answer with the pending transaction `transactionId` of the answer's unit
    // (the one a shared line knows to be on the wire); counted like rtuToTcp when the
    // frame is damaged or no such transaction waits.
    QByteArray rtuToTcpFor(quint16 transactionId, const QByteArray &rtuFrame, qint64 nowMs);
    bool hasPending(quint16 transactionId, quint8 unitId) const;
    void tick(qint64 nowMs);
    int nextTimeoutMs(qint64 nowMs) const;
    void reset();

    static QByteArray buildMbap(quint16 transactionId, quint8 unitId, const QByteArray &pdu);
    static QByteArray appendCrc(const QByteArray &frame);
    static bool crcValid(const QByteArray &frame);

    const QList<Pending> &pending() const { return m_pending; }
    qsizetype bufferedBytes() const { return m_tcpBuffer.size(); }
    qint64 crcErrors() const { return m_crcErrors; }
    qint64 unmatchedResponses() const { return m_unmatchedResponses; }
    qint64 timedOutTransactions() const { return m_timedOutTransactions; }

private:
    QByteArray answer(qsizetype index, const QByteArray &rtuFrame);
    // The oldest pending transaction of the answer's unit (with `transactionId`, that
    // transaction only) gets the answer; a damaged frame or no such transaction is
    // counted and gives nothing.
    QByteArray pairAnswer(const QByteArray &rtuFrame, const quint16 *transactionId);

    int m_transactionTimeoutMs;
    int m_maxPendingTransactions = kDefaultMaxPending;
    QByteArray m_tcpBuffer;
    QList<Pending> m_pending;
    qint64 m_crcErrors = 0;
    qint64 m_unmatchedResponses = 0;
    qint64 m_timedOutTransactions = 0;
};

// The one RTU line behind a gateway bridge, shared by all its clients: a device on a
// serial line answers one request at a time and cannot tell two requests apart that
// arrive back to back. Requests wait here in arrival order; one is on the wire at a
// time, until its answer or until it expires; the next leaves only after the line has
// been silent for 3.5 character times since the device's last byte. A plain value: no
// clock, no I/O; the owner passes "now" and writes what takeNext() hands out.
class ModbusRtuLine
{
public:
    struct Transaction
    {
        QString peer;
        quint16 transactionId = 0;
        quint8 unitId = 0;
        QByteArray rtu;
        qint64 arrivedAtMs = 0;
    };
    // Whether a waiting transaction is still wanted (its client and its pending entry
    // still exist); one that is not is skipped.
    using Wanted = std::function<bool(const Transaction &)>;

    static constexpr int kDefaultMaxWaiting = 256;

    // The silent interval between frames: 3.5 characters of 11 bits (38.5 bit times) up
    // to 19200 baud, a fixed 1750 us above (and for an unknown rate).
    static qint64 silentIntervalUs(int baudRate);

    void setTransactionTimeoutMs(int ms);
    void setMaxWaiting(int n);
    void setBaudRate(int baudRate);
    int transactionTimeoutMs() const { return m_timeoutMs; }
    qint64 silentIntervalUs() const { return m_silentUs; }

    // A new request; the oldest waiting one goes when the line already holds the most.
    void enqueue(const Transaction &transaction);
    // Bytes from the device arrived now: the line is busy until it has been silent.
    void noteDeviceBytes(qint64 nowMs);
    // The next transaction to put on the wire, when one may go now.
    bool takeNext(qint64 nowMs, Transaction *out, const Wanted &wanted = {});
    const Transaction *inFlight() const { return m_busy ? &m_inFlight : nullptr; }
    // The answer frame ends the transaction on the wire: its CRC holds and it comes from
    // the unit that was asked.
    bool completes(const QByteArray &rtuFrame) const;
    void finishInFlight();
    // A client left: its waiting requests go; one on the wire stays there until its
    // answer or expiry (the device is still busy with it); its owner drops that answer.
    void forgetPeer(const QString &peer);
    void reset();
    int nextTimeoutMs(qint64 nowMs) const;

    int waiting() const { return int(m_queue.size()); }
    qint64 droppedRequests() const { return m_droppedRequests; }

private:
    void expire(qint64 nowMs);
    bool silentLongEnough(qint64 nowMs) const;

    QList<Transaction> m_queue;
    Transaction m_inFlight;
    bool m_busy = false;
    bool m_deviceHeard = false;
    qint64 m_lastDeviceByteMs = 0;
    int m_timeoutMs = 2000;
    int m_maxWaiting = kDefaultMaxWaiting;
    qint64 m_silentUs = 1750;
    qint64 m_droppedRequests = 0;
};
