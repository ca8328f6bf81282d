#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>

#include <deque>

// One entry of a pane's session record.
struct SessionEvent
{
    quint64 seq = 0;
    qint64 tUs = 0;  // microseconds since the Unix epoch, on SessionClock
    quint8 kind = 0; // 0 rx, 1 tx, 2 note
    QString peer;    // peer key of multi-client and UDP traffic; empty for the single far end
    QByteArray data; // rx and tx bytes
    QString text;    // note text
};
Q_DECLARE_METATYPE(SessionEvent)

// The program-wide microsecond clock: wall time of the first call advanced by the
// monotonic clock, so it never goes backwards and ignores later system clock changes.
class SessionClock
{
public:
    static qint64 nowUs();
};

// A pane's bounded, in-memory record of its traffic and notes, stamped on SessionClock.
// Small received chunks that follow each other within 1 ms merge into one event of at
// most 4096 bytes; the oldest events fall out when the byte budget (140 bytes of cost per
// event plus its payload) or 200000 events are exceeded. Plain value class, GUI thread
// only; writes nothing to disk.
class SessionRecorder
{
public:
    struct Stats
    {
        qint64 retainedEvents = 0;
        qint64 retainedBytes = 0;
        qint64 droppedEvents = 0;
        qint64 droppedBytes = 0;
        qint64 totalRxBytes = 0;
        qint64 totalTxBytes = 0;
        qint64 firstUs = 0;
        qint64 lastUs = 0;
    };

    struct Settled
    {
        qint64 seq = 0;     // highest sequence number that will not change any more
        qint64 openUs = -1; // time of the one event that may still grow, -1 when none may
    };

    static constexpr qint64 kEventOverhead = 140;
    static constexpr qint64 kMaxEvents = 200000;
    static constexpr int kMergeLimit = 4096;
    static constexpr qint64 kMergeWindowUs = 1000;
    static constexpr int kMaxNoteLength = 512;
    static constexpr int kMaxPeers = 256;

    explicit SessionRecorder(qint64 capacity = 8388608);

    static qint64 capacityForPorts(int ports);

    void setCapacity(qint64 capacity);
    void recordRx(const QByteArray &bytes, const QString &peer, qint64 tUs);
    void recordTx(const QByteArray &bytes, const QString &peer, qint64 tUs);
    void recordNote(const QString &text, qint64 tUs);
    void markClear(qint64 tUs);
    void append(SessionEvent event);
    int evict();
    const QString &internPeer(const QString &peer);

    int firstIndexAfter(qint64 seq) const;
    int countAfter(qint64 seq) const;
    quint64 firstRetainedSeq() const;
    Settled settled(qint64 nowUs) const;
    Stats stats() const;
    QList<SessionEvent> tail(int maxEvents, qint64 maxBytes, qint64 afterSeq) const;
    void clear();

    // Read access for the recording, the exports and the diagnostic pack.
    const std::deque<SessionEvent> &events() const { return m_events; }
    quint64 id() const { return m_id; }
    qint64 capacity() const { return m_capacity; }
    qint64 clearMark() const { return m_clearMark; }

private:
    static qint64 payload(const SessionEvent &event);
    static void releaseSpare(SessionEvent &event);

    std::deque<SessionEvent> m_events;
    quint64 m_id = 0;
    qint64 m_capacity = 0;
    qint64 m_heldCost = 0;
    qint64 m_heldPayload = 0;
    quint64 m_nextSeq = 1;
    qint64 m_clearMark = -1;
    qint64 m_lastRxUs = 0;
    QSet<QString> m_peers;
    qint64 m_droppedEvents = 0;
    qint64 m_droppedBytes = 0;
    qint64 m_totalRxBytes = 0;
    qint64 m_totalTxBytes = 0;
};
