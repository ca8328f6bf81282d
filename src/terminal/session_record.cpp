/*
 * Keeps a bounded log of received bytes, sent bytes and notes in memory, oldest first. The record
 * methods build events for append(), which numbers them, adds their cost and lets evict() drop the
 * oldest; received chunks that arrive close together extend the last event instead. Sequence
 * numbers only grow, so readers can resume after a number they have seen and find the place by
 * binary search. The held totals must change together with the events, since eviction relies on
 * them.
 */
#include "terminal/session_record.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <iterator>

namespace {
std::atomic<quint64> g_nextRecordId{1};
} // namespace

// The wall clock is read once and a monotonic timer adds to it, so a change of the system time
// cannot make later stamps jump. An anchor of 1000 ms plus 2500000 ns gives 1002500.
qint64 SessionClock::nowUs()
{
    static const qint64 anchorUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return anchorUs + clock.nsecsElapsed() / 1000;
}

SessionRecorder::SessionRecorder(qint64 capacity)
    : m_id(g_nextRecordId.fetch_add(1)), m_capacity(std::max(capacity, kEventOverhead))
{}

qint64 SessionRecorder::capacityForPorts(int ports)
{
    constexpr qint64 kMax = 8388608;
    if (ports < 1)
        return kMax;
    // Shares 32 MiB among the ports, within 2 to 8 MiB each: 2 ports get 8 MiB, 8 get 4 MiB and 32
    // get 2 MiB.
    return std::clamp<qint64>(33554432 / ports, 2097152, kMax);
}

qint64 SessionRecorder::payload(const SessionEvent &event)
{
    // Kind 2 is a note, measured in characters; kinds 0 and 1 hold received and sent bytes.
    return event.kind == 2 ? event.text.size() : event.data.size();
}

void SessionRecorder::setCapacity(qint64 capacity)
{
    m_capacity = std::max(capacity, kEventOverhead);
    evict();
}

// A byte array grown by appends holds about twice its size (a merged rx event of 4096
// bytes keeps 8176 on Qt 6.4); once an event can no longer grow, its spare room is given
// back so that the memory held stays near the budget.
void SessionRecorder::releaseSpare(SessionEvent &event)
{
    if (event.data.capacity() > event.data.size())
        event.data.squeeze();
}

void SessionRecorder::append(SessionEvent event)
{
    // Only the last event can grow, so the one about to be followed is final.
    if (!m_events.empty())
        releaseSpare(m_events.back());
    event.seq = m_nextSeq++;
    const qint64 size = payload(event);
    m_heldCost += size + kEventOverhead;
    m_heldPayload += size;
    m_events.push_back(std::move(event));
    evict();
}

int SessionRecorder::evict()
{
    // The newest event stays even if it alone exceeds the capacity.
    while (m_events.size() > 1 &&
           (m_heldCost > m_capacity || qint64(m_events.size()) > kMaxEvents)) {
        const qint64 size = payload(m_events.front());
        m_heldPayload -= size;
        m_heldCost -= size + kEventOverhead;
        ++m_droppedEvents;
        m_droppedBytes += size;
        m_events.pop_front();
    }
    return int(m_events.size());
}

void SessionRecorder::recordRx(const QByteArray &bytes, const QString &peer, qint64 tUs)
{
    if (bytes.isEmpty())
        return;
    m_totalRxBytes += bytes.size();
    if (!m_events.empty()) {
        SessionEvent &last = m_events.back();
        const qint64 gap = tUs - m_lastRxUs;
        // The gap runs from the last chunk, not from the event's start, so a steady stream merges
        // until the size limit. A time that runs backwards starts a new event.
        if (last.kind == 0 && last.peer == peer && gap >= 0 && gap <= kMergeWindowUs &&
            last.data.size() + bytes.size() <= kMergeLimit) {
            last.data += bytes;
            if (last.data.size() == kMergeLimit)
                releaseSpare(last);
            m_lastRxUs = tUs;
            m_heldCost += bytes.size();
            m_heldPayload += bytes.size();
            evict();
            return;
        }
    }
    SessionEvent event;
    event.kind = 0;
    event.tUs = tUs;
    event.peer = internPeer(peer);
    event.data = bytes;
    m_lastRxUs = tUs;
    append(std::move(event));
}

// Sent data is never merged, and an event of this kind also ends the merging of received chunks.
void SessionRecorder::recordTx(const QByteArray &bytes, const QString &peer, qint64 tUs)
{
    if (bytes.isEmpty())
        return;
    m_totalTxBytes += bytes.size();
    SessionEvent event;
    event.kind = 1;
    event.tUs = tUs;
    event.peer = internPeer(peer);
    event.data = bytes;
    append(std::move(event));
}

void SessionRecorder::recordNote(const QString &text, qint64 tUs)
{
    if (text.isEmpty())
        return;
    SessionEvent event;
    event.kind = 2;
    event.tUs = tUs;
    event.text = text.left(kMaxNoteLength);
    append(std::move(event));
}

void SessionRecorder::markClear(qint64 tUs)
{
    recordNote(QStringLiteral("Display cleared"), tUs);
    // The mark is the number of the note itself, so what follows it came after the clear.
    m_clearMark = qint64(m_nextSeq) - 1;
}

// Returns the stored copy, so events of one peer share its string data. Once the set is full, the
// argument itself comes back.
const QString &SessionRecorder::internPeer(const QString &peer)
{
    const auto it = m_peers.constFind(peer);
    if (it != m_peers.constEnd())
        return *it;
    if (m_peers.size() < kMaxPeers)
        return *m_peers.insert(peer);
    return peer;
}

int SessionRecorder::firstIndexAfter(qint64 seq) const
{
    if (seq < 0)
        return 0;
    // With numbers 5, 6 and 7 held, 6 gives index 2.
    const auto it = std::upper_bound(m_events.begin(), m_events.end(), quint64(seq),
                                     [](quint64 s, const SessionEvent &e) { return s < e.seq; });
    return int(it - m_events.begin());
}

int SessionRecorder::countAfter(qint64 seq) const
{
    if (seq < 0)
        return int(m_events.size());
    return int(m_events.size()) - firstIndexAfter(seq);
}

quint64 SessionRecorder::firstRetainedSeq() const
{
    return m_events.empty() ? m_nextSeq : m_events.front().seq;
}

SessionRecorder::Settled SessionRecorder::settled(qint64 nowUs) const
{
    Settled result{qint64(m_nextSeq) - 1, -1};
    if (!m_events.empty()) {
        const SessionEvent &last = m_events.back();
        // A recent received event below the size limit may still grow, so the settled range ends
        // just before it: if it is number 9, the result is 8.
        if (last.kind == 0 && nowUs - m_lastRxUs <= kMergeWindowUs &&
            last.data.size() < kMergeLimit) {
            result.seq = qint64(last.seq) - 1;
            result.openUs = last.tUs;
        }
    }
    return result;
}

SessionRecorder::Stats SessionRecorder::stats() const
{
    Stats s;
    s.retainedEvents = qint64(m_events.size());
    s.retainedBytes = m_heldPayload;
    s.droppedEvents = m_droppedEvents;
    s.droppedBytes = m_droppedBytes;
    s.totalRxBytes = m_totalRxBytes;
    s.totalTxBytes = m_totalTxBytes;
    if (!m_events.empty()) {
        s.firstUs = m_events.front().tUs;
        s.lastUs = m_events.back().tUs;
    }
    return s;
}

QList<SessionEvent> SessionRecorder::tail(int maxEvents, qint64 maxBytes, qint64 afterSeq) const
{
    // Without a count or byte limit: every record after the start point, copied once in
    // order (exports take whole records this way).
    if (maxEvents < 1 && maxBytes < 1) {
        QList<SessionEvent> all;
        const int from = firstIndexAfter(afterSeq);
        all.reserve(qsizetype(m_events.size()) - from);
        std::copy(m_events.begin() + from, m_events.end(), std::back_inserter(all));
        return all;
    }
    QList<SessionEvent> taken;
    qint64 sum = 0;
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
        if (afterSeq >= 0 && it->seq <= quint64(afterSeq))
            break;
        if (maxEvents >= 1 && taken.size() >= maxEvents)
            break;
        if (maxBytes >= 1) {
            const qint64 size = payload(*it);
            // Sizes 40, 50 and 30 with a limit of 100 return the last two. If the newest alone is
            // too big, its end is returned.
            if (sum + size > maxBytes) {
                if (it == m_events.rbegin()) {
                    SessionEvent cut = *it;
                    if (cut.kind == 2)
                        cut.text = cut.text.right(maxBytes);
                    else
                        cut.data = cut.data.right(maxBytes);
                    taken.append(cut);
                }
                break;
            }
            sum += size;
        }
        taken.append(*it);
    }
    std::reverse(taken.begin(), taken.end());
    return taken;
}

// Numbering and the total byte counts go on, so numbers given out earlier are not reused.
void SessionRecorder::clear()
{
    m_events.clear();
    m_heldCost = 0;
    m_heldPayload = 0;
    m_droppedEvents = 0;
    m_droppedBytes = 0;
    m_clearMark = -1;
}
