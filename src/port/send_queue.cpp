/*
 * Words the refusal of a write that does not fit, and works out how much payload has left a
 * connection. add() appends a write and raises the held total; settle() takes the drop from that
 * total to what the transport still holds and uses it up from the oldest write on, keeping its
 * place inside a half-sent one for the next call.
 */
#include "port/send_queue.h"

#include <QCoreApplication>

QString sendQueueRefusal(qint64 waiting, qint64 size)
{
    if (size > kSendQueueLimitBytes) {
        return QCoreApplication::translate(
                   "SendQueue",
                   "%L1 bytes are more than a send queue holds (%L2 bytes); nothing was sent.")
            .arg(size)
            .arg(kSendQueueLimitBytes);
    }
    // A write that fills the queue exactly still fits.
    if (waiting + size <= kSendQueueLimitBytes)
        return {};
    return QCoreApplication::translate("SendQueue",
                                       "The send queue is full: %L1 bytes still wait to be "
                                       "written and it holds at most %L2; the far end is not "
                                       "taking them. %L3 bytes were not sent.")
        .arg(waiting)
        .arg(kSendQueueLimitBytes)
        .arg(size);
}

void SendLedger::add(qint64 wireBytes, qint64 payloadBytes)
{
    if (wireBytes <= 0)
        return;
    m_writes.append({wireBytes, qMax<qint64>(payloadBytes, 0)});
    m_held += wireBytes;
}

qint64 SendLedger::settle(qint64 waitingWireBytes)
{
    // What the transport holds beyond the writes known here is not theirs, so at most the
    // known bytes that no longer wait have left.
    qint64 left = m_held - qMax<qint64>(waitingWireBytes, 0);
    qint64 payload = 0;
    while (left > 0 && !m_writes.isEmpty()) {
        const Write &head = m_writes.first();
        const qint64 step = qMin(left, head.wire - m_headLeft);
        m_headLeft += step;
        m_held -= step;
        left -= step;
        if (m_headLeft >= head.wire) {
            // Counts what the rounded shares left over, and must come before removeFirst(), which
            // invalidates head.
            payload += head.payload - m_headCounted;
            m_writes.removeFirst();
            m_headLeft = 0;
            m_headCounted = 0;
            continue;
        }
        // Cumulative and rounded down: of 10 wire bytes with 8 of payload, 5 gone count 4; at 8
        // gone the share is 6, so 2 more are added.
        const qint64 share = head.payload * m_headLeft / head.wire;
        payload += share - m_headCounted;
        m_headCounted = share;
    }
    return payload;
}

void SendLedger::clear()
{
    m_writes.clear();
    m_held = 0;
    m_headLeft = 0;
    m_headCounted = 0;
}
