#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <deque>

// One entry of a pane's session record.
struct SessionEvent
{
    enum Kind : quint8 { Rx = 0, Tx = 1, Note = 2 };

    quint64 seq = 0;
    qint64 tUs = 0; // microseconds since the Unix epoch, on SessionClock
    quint8 kind = Rx;
    QString peer;    // peer key, "*" for a write to all, empty for the single far end
    QByteArray data; // rx and tx bytes
    QString text;    // note text

    // Size of data for rx and tx, UTF-16 length of text for a note.
    qint64 payload() const { return kind == Note ? text.size() : data.size(); }
};

// The program-wide clock: wall time of the first call (to the millisecond) advanced by a
// monotonic clock, in microseconds since the Unix epoch. It never goes back and does not
// follow later changes of the system clock.
class SessionClock
{
public:
    SessionClock() = delete;
    static qint64 nowUs();
};

// A pane's bounded in-memory record of its traffic and notes, oldest first. Each event
// costs its payload plus 140 bytes against the budget; the oldest events fall out when the
// budget or 200000 events are exceeded, never the newest. Small received chunks that follow
// each other within 1 ms merge into one event of up to 4096 bytes.
// A plain value class for the GUI thread: the caller passes every time; nothing is written
// to disk. Readers (recording, export, diagnostics) read the members directly.
class SessionRecorder
{
public:
    static constexpr qint64 kEventOverhead = 140;
    static constexpr qsizetype kMaxMergedBytes = 4096;
    static constexpr qint64 kMergeWindowUs = 1000;
    static constexpr qsizetype kMaxEvents = 200000;
    static constexpr qsizetype kMaxNoteLength = 512;
    static constexpr qsizetype kMaxPeers = 256;
    static constexpr qint64 kDefaultCapacity = 8388608;

    struct Stats
    {
        qint64 heldEvents = 0;
        qint64 heldPayload = 0;
        qint64 droppedEvents = 0;
        qint64 droppedBytes = 0;
        qint64 totalRxBytes = 0;
        qint64 totalTxBytes = 0;
        qint64 oldestUs = 0;
        qint64 newestUs = 0;
    };

    struct Settled
    {
        qint64 seq = 0;     // highest sequence number that will not change any more
        qint64 openUs = -1; // time of the one event that may still grow, -1 when none may
    };

    explicit SessionRecorder(qint64 capacity = kDefaultCapacity);

    // Budget of each record when `ports` panes share the program: 32 MiB shared, each
    // between 2 MiB and 8 MiB; 8 MiB for fewer than one port.
    static qint64 capacityForPorts(int ports);

    void setCapacity(qint64 capacity);
    void recordRx(const QByteArray &bytes, const QString &peer, qint64 tUs);
    void recordTx(const QByteArray &bytes, const QString &peer, qint64 tUs);
    void recordNote(const QString &text, qint64 tUs);
    // The note "Display cleared"; clearMark becomes its sequence number.
    void markClear(qint64 tUs);
    void append(SessionEvent event);
    // Drops the oldest events beyond the budget; returns the number of events left.
    qsizetype evict();
    const QString &internPeer(const QString &peer);

    qsizetype firstIndexAfter(qint64 seq) const;
    qsizetype countAfter(qint64 seq) const;
    quint64 firstRetainedSeq() const;
    Settled settled(qint64 nowUs) const;
    Stats stats() const;
    // The newest events after afterSeq (-1: all), at most maxEvents (< 1: no limit) and
    // maxBytes of payload (< 1: no limit; a newest event alone over the limit is cut to its
    // last maxBytes), oldest first.
    QList<SessionEvent> tail(int maxEvents, qint64 maxBytes, qint64 afterSeq) const;
    // Drops every event; sequence numbers, the last rx time, peers and totals stay.
    void clear();

    std::deque<SessionEvent> events;
    quint64 id;
    qint64 capacity;
    qint64 heldCost = 0;
    qint64 heldPayload = 0;
    quint64 nextSeq = 1;
    qint64 clearMark = -1;
    qint64 lastRxUs = 0;
    QSet<QString> peers;
    qint64 droppedEvents = 0;
    qint64 droppedBytes = 0;
    qint64 totalRxBytes = 0;
    qint64 totalTxBytes = 0;

private:
    void settleNewest();
};
