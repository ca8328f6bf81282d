#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// The most bytes one connection holds taken and not yet written: the serial port's write
// buffer, the TCP client socket's together with what waits for its connection, each TCP
// server client's, the relay link's. A far end that stops reading costs at most this much
// memory per connection; the relay's queue toward a port keeps the same figure.
inline constexpr qint64 kSendQueueLimitBytes = 16 * 1024 * 1024;

// Why a write of `size` bytes is refused while `waiting` bytes still wait to be written on
// its connection; empty when it fits. A write is taken whole or not at all, so what waits
// never goes past kSendQueueLimitBytes.
QString sendQueueRefusal(qint64 waiting, qint64 size);

// The writes one connection took, oldest first, and how much of their payload has left.
// The owner tells it how many bytes still wait in the transport and gets back the payload
// bytes that went since it last asked. A write's wire bytes can be more than its payload
// (the doubled 0xFF of a Telnet stream) or hold none of it (protocol bytes); a write that
// has left in part counts its share of the payload, one that has left whole counts all of
// it. Bytes in the transport that it was never told of only delay the count, they never
// advance it. No I/O and no clock.
class SendLedger
{
public:
    // One write handed to the transport: `wireBytes` as written, `payloadBytes` of them the
    // sender's own. A write without wire bytes is ignored.
    void add(qint64 wireBytes, qint64 payloadBytes);
    // The transport still holds `waitingWireBytes`; returns the payload bytes that left
    // since the last call.
    qint64 settle(qint64 waitingWireBytes);
    // Forgets every write (the connection went away with them).
    void clear();
    // Wire bytes taken and not yet known to have left.
    qint64 heldWireBytes() const { return m_held; }

private:
    struct Write
    {
        qint64 wire = 0;
        qint64 payload = 0;
    };
    QList<Write> m_writes;
    qint64 m_held = 0;
    // Of the oldest write: wire bytes that left, and payload bytes already counted.
    qint64 m_headLeft = 0;
    qint64 m_headCounted = 0;
};
