#include "terminal/session_record.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<quint64> g_recordCounter{0};

} // namespace

qint64 SessionClock::nowUs()
{
    static const qint64 anchorUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return anchorUs + clock.nsecsElapsed() / 1000;
}

SessionRecorder::SessionRecorder(qint64 capacity)
    : id(++g_recordCounter), capacity(std::max(capacity, kEventOverhead))
{}

qint64 SessionRecorder::capacityForPorts(int ports)
{
    if (ports < 1)
        return kDefaultCapacity;
    return std::clamp<qint64>(33554432 / ports, 2097152, kDefaultCapacity);
}

void SessionRecorder::setCapacity(qint64 newCapacity)
{
    capacity = std::max(newCapacity, kEventOverhead);
    evict();
}

// A byte array grown by appends holds about twice its size; once the newest event can no
// longer grow, give the spare room back so that memory stays near the budget.
void SessionRecorder::settleNewest()
{
    if (events.empty())
        return;
    QByteArray &data = events.back().data;
    if (data.capacity() > data.size())
        data.squeeze();
}

void SessionRecorder::recordRx(const QByteArray &bytes, const QString &peer, qint64 tUs)
{
    if (bytes.isEmpty())
        return;
    totalRxBytes += bytes.size();
    if (!events.empty()) {
        SessionEvent &newest = events.back();
        const qint64 gap = tUs - lastRxUs;
        if (newest.kind == SessionEvent::Rx && newest.peer == peer && gap >= 0 &&
            gap <= kMergeWindowUs && newest.data.size() + bytes.size() <= kMaxMergedBytes) {
            newest.data.append(bytes);
            lastRxUs = tUs;
            heldCost += bytes.size();
            heldPayload += bytes.size();
            if (newest.data.size() == kMaxMergedBytes)
                newest.data.squeeze();
            evict();
            return;
        }
    }
    SessionEvent event;
    event.kind = SessionEvent::Rx;
    event.tUs = tUs;
    event.peer = internPeer(peer);
    event.data = bytes;
    lastRxUs = tUs;
    append(std::move(event));
}

void SessionRecorder::recordTx(const QByteArray &bytes, const QString &peer, qint64 tUs)
{
    if (bytes.isEmpty())
        return;
    totalTxBytes += bytes.size();
    SessionEvent event;
    event.kind = SessionEvent::Tx;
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
    event.kind = SessionEvent::Note;
    event.tUs = tUs;
    event.text = text.left(kMaxNoteLength);
    append(std::move(event));
}

void SessionRecorder::markClear(qint64 tUs)
{
    recordNote(QStringLiteral("Display cleared"), tUs);
    clearMark = qint64(nextSeq) - 1;
}

void SessionRecorder::append(SessionEvent event)
{
    settleNewest();
    event.seq = nextSeq++;
    const qint64 payload = event.payload();
    heldCost += payload + kEventOverhead;
    heldPayload += payload;
    events.push_back(std::move(event));
    evict();
}

qsizetype SessionRecorder::evict()
{
    while (events.size() > 1 && (heldCost > capacity || qsizetype(events.size()) > kMaxEvents)) {
        const qint64 payload = events.front().payload();
        heldPayload -= payload;
        heldCost -= payload + kEventOverhead;
        ++droppedEvents;
        droppedBytes += payload;
        events.pop_front();
    }
    return qsizetype(events.size());
}

const QString &SessionRecorder::internPeer(const QString &peer)
{
    const auto it = peers.constFind(peer);
    if (it != peers.constEnd())
        return *it;
    if (peers.size() < kMaxPeers)
        return *peers.insert(peer);
    return peer;
}

qsizetype SessionRecorder::firstIndexAfter(qint64 seq) const
{
    const auto it =
        std::partition_point(events.begin(), events.end(),
                             [seq](const SessionEvent &e) { return qint64(e.seq) <= seq; });
    return qsizetype(it - events.begin());
}

qsizetype SessionRecorder::countAfter(qint64 seq) const
{
    if (seq < 0)
        return qsizetype(events.size());
    return qsizetype(events.size()) - firstIndexAfter(seq);
}

quint64 SessionRecorder::firstRetainedSeq() const
{
    return events.empty() ? nextSeq : events.front().seq;
}

SessionRecorder::Settled SessionRecorder::settled(qint64 nowUs) const
{
    if (!events.empty()) {
        const SessionEvent &newest = events.back();
        if (newest.kind == SessionEvent::Rx && nowUs - lastRxUs <= kMergeWindowUs &&
            newest.data.size() < kMaxMergedBytes)
            return {qint64(newest.seq) - 1, newest.tUs};
    }
    return {qint64(nextSeq) - 1, -1};
}

SessionRecorder::Stats SessionRecorder::stats() const
{
    Stats s;
    s.heldEvents = qint64(events.size());
    s.heldPayload = heldPayload;
    s.droppedEvents = droppedEvents;
    s.droppedBytes = droppedBytes;
    s.totalRxBytes = totalRxBytes;
    s.totalTxBytes = totalTxBytes;
    if (!events.empty()) {
        s.oldestUs = events.front().tUs;
        s.newestUs = events.back().tUs;
    }
    return s;
}

QList<SessionEvent> SessionRecorder::tail(int maxEvents, qint64 maxBytes, qint64 afterSeq) const
{
    QList<SessionEvent> taken;
    qint64 sum = 0;
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (qint64(it->seq) <= afterSeq)
            break;
        if (maxEvents >= 1 && taken.size() >= maxEvents)
            break;
        if (maxBytes >= 1) {
            const qint64 payload = it->payload();
            if (sum + payload > maxBytes) {
                if (taken.isEmpty()) {
                    SessionEvent cut = *it;
                    if (cut.kind == SessionEvent::Note)
                        cut.text = cut.text.right(maxBytes);
                    else
                        cut.data = cut.data.right(maxBytes);
                    taken.append(std::move(cut));
                }
                break;
            }
            sum += payload;
        }
        taken.append(*it);
    }
    std::reverse(taken.begin(), taken.end());
    return taken;
}

void SessionRecorder::clear()
{
    events.clear();
    heldCost = 0;
    heldPayload = 0;
    droppedEvents = 0;
    droppedBytes = 0;
    clearMark = -1;
}
