#include "bridge/bridge_flow.h"

#include "bridge/bridge_endpoint.h"

#include <QCoreApplication>

namespace {

// How often a flow with waiting frames wants to be ticked at the latest.
constexpr int kRetryMs = 20;

QString floodText()
{
    return QCoreApplication::translate("BridgeFlow", "Flood guard tripped (possible cable loop)");
}

QString overflowText()
{
    return QCoreApplication::translate("BridgeFlow", "Egress queue overflowed");
}

} // namespace

BridgeFlow::BridgeFlow() : m_framer(FramingPolicy()), m_queue(FlowControlPolicy())
{
    m_policy = FlowControlPolicy().sanitized();
}

void BridgeFlow::setFramingPolicy(const FramingPolicy &policy)
{
    m_framer.setPolicy(policy);
}

void BridgeFlow::setFlowControlPolicy(const FlowControlPolicy &policy)
{
    m_policy = policy.sanitized();
    m_queue.setPolicy(m_policy);
}

bool BridgeFlow::enqueueFrames(const QList<QByteArray> &frames, const QString &peer,
                               qint64 nowMs)
{
    bool blocked = false;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (m_queue.enqueue(BridgeFrame{frames.at(i), peer}) != BridgeEnqueueResult::DroppedStop) {
            // Frames go out as soon as the sink takes them: one read that makes more frames
            // than the queue holds must not overflow it while the sink has room. Once the
            // sink is blocked the rest waits for the next turn (the caller drains after the
            // last frame).
            if (!blocked && i + 1 < frames.size()) {
                drain(nowMs);
                blocked = m_sinkBlocked;
            }
            continue;
        }
        // The direction stops. The queue counted the refused frame; the frames after it
        // are lost as well and counted here, so every byte read is accounted for.
        suspend(overflowText());
        for (qsizetype j = i + 1; j < frames.size(); ++j) {
            if (frames.at(j).isEmpty())
                continue;
            m_flowDroppedBytes += frames.at(j).size();
            ++m_flowDroppedFrames;
        }
        return blocked;
    }
    return blocked;
}

void BridgeFlow::ingest(const QByteArray &bytes, qint64 nowMs, const QString &peer)
{
    if (bytes.isEmpty())
        return;
    if (m_suspended) {
        m_flowDroppedBytes += bytes.size();
        ++m_flowDroppedFrames;
        syncStats();
        return;
    }
    // A trip suspends the direction, but this call still runs to the end, so a source the
    // suspension released can be paused again while the sink is blocked.
    noteFlood(bytes.size(), nowMs);
    const bool blocked = enqueueFrames(m_framer.ingest(bytes, nowMs), peer, nowMs);
    m_lastPeer = peer;
    if (!blocked)
        drain(nowMs);
    applyThrottle(nowMs);
    syncStats();
}

void BridgeFlow::tick(qint64 nowMs)
{
    if (m_suspended)
        return;
    if (!enqueueFrames(m_framer.tick(nowMs), m_lastPeer, nowMs))
        drain(nowMs);
    applyThrottle(nowMs);
    syncStats();
}

void BridgeFlow::drain(qint64 nowMs)
{
    Q_UNUSED(nowMs);
    m_sinkBlocked = false;
    while (!m_queue.isEmpty()) {
        const qint64 headSize = m_queue.head().bytes.size();
        if (!sink || !sink->isOpen()) {
            m_sinkBlocked = true;
            return;
        }
        if (!sink->hasRecipients()) {
            m_flowDroppedBytes += headSize;
            ++m_flowDroppedFrames;
            m_queue.consume(headSize);
            continue;
        }
        if (sink->pendingBytes() >= m_policy.sinkPendingLimitBytes) {
            m_sinkBlocked = true;
            return;
        }
        qint64 written = 0;
        {
            // A copy: the sink runs foreign code, which must not see the head change under it.
            const BridgeFrame head = m_queue.head();
            written = sink->writeBytes(head.bytes, head.peer);
        }
        if (written <= 0) {
            m_sinkBlocked = true;
            ++m_stats.writeFailures;
            return;
        }
        // A sink may claim more than it was given; never count past the frame.
        const qint64 taken = qMin(written, headSize);
        m_queue.consume(taken);
        m_stats.forwardedBytes += taken;
        if (taken >= headSize)
            ++m_stats.forwardedFrames;
    }
}

void BridgeFlow::applyThrottle(qint64 nowMs)
{
    const bool wanted = m_queue.throttle() || (m_sinkBlocked && !m_queue.isEmpty());
    if (wanted && !m_throttled) {
        m_throttled = true;
        m_throttleSinceMs = nowMs;
        if (source)
            source->setReadThrottled(true);
    } else if (!wanted && m_throttled) {
        releaseSource(true, nowMs);
    }
}

void BridgeFlow::releaseSource(bool countPause, qint64 nowMs)
{
    if (!m_throttled)
        return;
    if (countPause)
        m_stats.throttleEngagedMs += qMax<qint64>(nowMs - m_throttleSinceMs, 0);
    m_throttled = false;
    if (source)
        source->setReadThrottled(false);
}

void BridgeFlow::suspend(const QString &reason)
{
    if (m_suspended)
        return;
    m_suspended = true;
    m_suspendReason = reason;
    m_stats.lastError = reason;
    // The open pause is not counted: the direction no longer runs.
    releaseSource(false, 0);
}

void BridgeFlow::noteFlood(qint64 bytes, qint64 nowMs)
{
    if (!m_policy.floodGuardEnabled)
        return;
    if (!m_floodWindowOpen) {
        m_floodWindowOpen = true;
        m_floodWindowStartMs = nowMs;
        m_floodBytes = bytes;
        m_floodQueuedAtStart = m_queue.queuedBytes();
        return;
    }
    m_floodBytes += bytes;
    const qint64 elapsed = nowMs - m_floodWindowStartMs;
    if (elapsed < m_policy.floodWindowMs)
        return;
    const qint64 rate = elapsed > 0 ? m_floodBytes * 1000 / elapsed : m_floodBytes;
    if (rate > m_policy.floodRateBytesPerSec && m_queue.queuedBytes() > m_floodQueuedAtStart) {
        suspend(floodText());
        return;
    }
    m_floodWindowStartMs = nowMs;
    m_floodBytes = 0;
    m_floodQueuedAtStart = m_queue.queuedBytes();
}

int BridgeFlow::nextTimeoutMs(qint64 nowMs) const
{
    if (m_suspended)
        return -1;
    int t = m_framer.nextTimeoutMs(nowMs);
    if (!m_queue.isEmpty() && (t < 0 || t > kRetryMs))
        t = kRetryMs;
    return t;
}

void BridgeFlow::resume(qint64 nowMs)
{
    m_suspended = false;
    m_suspendReason.clear();
    m_floodWindowOpen = false;
    m_floodBytes = 0;
    m_floodWindowStartMs = nowMs;
    drain(nowMs);
    applyThrottle(nowMs);
    syncStats();
}

void BridgeFlow::finish(qint64 nowMs)
{
    for (const QByteArray &frame : m_framer.flush())
        m_queue.enqueue(BridgeFrame{frame, m_lastPeer});
    drain(nowMs);
    if (!m_queue.isEmpty()) {
        m_flowDroppedBytes += m_queue.queuedBytes();
        ++m_flowDroppedFrames;
    }
    m_queue.clear();
    releaseSource(true, nowMs);
    syncStats();
}

void BridgeFlow::reset()
{
    // What waited in the framer and the queue is lost: counted as one dropped frame, as
    // finish() counts what it could not deliver.
    const qint64 discarded = m_queue.queuedBytes() + m_framer.bufferedBytes();
    if (discarded > 0) {
        m_flowDroppedBytes += discarded;
        ++m_flowDroppedFrames;
    }
    m_framer.reset();
    m_queue.clear();
    m_sinkBlocked = false;
    m_suspended = false;
    m_suspendReason.clear();
    m_floodWindowOpen = false;
    m_floodBytes = 0;
    releaseSource(false, 0); // the open pause is not counted
    syncStats();
}

void BridgeFlow::resetStats()
{
    m_stats = BridgeStats();
    m_queue.resetCounters();
    m_flowDroppedBytes = 0;
    m_flowDroppedFrames = 0;
    syncStats();
    m_stats.queuePeakBytes = m_queue.queuedBytes();
}

void BridgeFlow::syncStats()
{
    m_stats.queuedBytes = m_queue.queuedBytes();
    m_stats.queuePeakBytes = qMax(m_stats.queuePeakBytes, m_queue.peakBytes());
    m_stats.droppedBytes = m_queue.droppedBytes() + m_flowDroppedBytes;
    m_stats.droppedFrames = m_queue.droppedFrames() + m_flowDroppedFrames;
    m_stats.truncatedFrames = m_framer.truncatedFrames();
}
