/*
 * Buffers frames for a slow receiver within a byte limit. enqueue() admits, evicts or refuses a
 * frame by the overflow policy, and consume() removes what the receiver took. Both keep the byte
 * total in step with the frames and then re-evaluate the throttle flag, which the owner reads to
 * pause the sender.
 */
#include "bridge/bridge_queue.h"

BridgeEgressQueue::BridgeEgressQueue(const FlowControlPolicy &policy) : m_policy(policy.sanitized())
{}

void BridgeEgressQueue::setPolicy(const FlowControlPolicy &policy)
{
    m_policy = policy.sanitized();
    updateThrottle();
}

void BridgeEgressQueue::updateThrottle()
{
    // Between the marks the flag keeps its state. With marks 100 and 40 it sets at 100, holds at
    // 60 and clears at 40.
    if (!m_throttle && m_queuedBytes >= m_policy.highWatermark)
        m_throttle = true;
    else if (m_throttle && m_queuedBytes <= m_policy.lowWatermark)
        m_throttle = false;
}

void BridgeEgressQueue::append(const BridgeFrame &frame)
{
    m_frames.append(frame);
    m_queuedBytes += frame.bytes.size();
    m_peakBytes = qMax(m_peakBytes, m_queuedBytes);
    updateThrottle();
}

BridgeEnqueueResult BridgeEgressQueue::enqueue(const BridgeFrame &frame)
{
    // An empty frame is not stored, since consume(0) could not remove it from the head.
    const qint64 size = frame.bytes.size();
    if (size == 0)
        return BridgeEnqueueResult::Queued;
    if (m_queuedBytes + size <= m_policy.queueLimitBytes) {
        append(frame);
        return BridgeEnqueueResult::Queued;
    }
    switch (m_policy.overflowPolicy) {
    case BridgeOverflowPolicy::DropOldest: {
        bool dropped = false;
        // With a limit of 100 and frames of 60 and 30 queued, a new 50 evicts only the 60. A
        // partly consumed head counts as dropped with its remaining bytes only.
        while (!m_frames.isEmpty() && m_queuedBytes + size > m_policy.queueLimitBytes) {
            const qint64 headSize = m_frames.first().bytes.size();
            m_frames.removeFirst();
            m_queuedBytes -= headSize;
            m_droppedBytes += headSize;
            ++m_droppedFrames;
            dropped = true;
        }
        // A frame larger than the whole limit empties the queue and is queued alone.
        append(frame);
        return dropped ? BridgeEnqueueResult::QueuedAfterDrop : BridgeEnqueueResult::Queued;
    }
    case BridgeOverflowPolicy::DropNewest:
    case BridgeOverflowPolicy::SlowSender:
    case BridgeOverflowPolicy::StopBridge:
        m_droppedBytes += size;
        ++m_droppedFrames;
        updateThrottle();
        return m_policy.overflowPolicy == BridgeOverflowPolicy::StopBridge
                   ? BridgeEnqueueResult::DroppedStop
                   : BridgeEnqueueResult::Dropped;
    }
    // A value outside the enumeration (stored values are mapped into it on loading).
    return BridgeEnqueueResult::Dropped;
}

void BridgeEgressQueue::consume(qint64 n)
{
    while (n > 0 && !m_frames.isEmpty()) {
        QByteArray &head = m_frames.first().bytes;
        const qint64 headSize = head.size();
        // A head of exactly n bytes is removed below, so no empty frame remains. Consuming 15 from
        // frames of 10 and 20 leaves one of 15.
        if (headSize > n) {
            head.remove(0, n);
            m_queuedBytes -= n;
            break;
        }
        m_queuedBytes -= headSize;
        n -= headSize;
        m_frames.removeFirst();
    }
    if (m_queuedBytes < 0)
        m_queuedBytes = 0;
    updateThrottle();
}

void BridgeEgressQueue::clear()
{
    m_frames.clear();
    m_queuedBytes = 0;
    m_throttle = false;
}

void BridgeEgressQueue::resetCounters()
{
    m_droppedBytes = 0;
    m_droppedFrames = 0;
    // The peak restarts from the present fill, as those bytes are still queued.
    m_peakBytes = m_queuedBytes;
}
