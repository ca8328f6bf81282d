#pragma once

#include "bridge/bridge_framer.h"
#include "bridge/bridge_queue.h"
#include "bridge/bridge_types.h"

#include <QString>

class BridgeSink;
class BridgeSource;

// One direction of a bridge: bytes from the sending end are cut into frames, wait in an
// egress queue and are written into the receiving end as fast as it takes them. It pauses
// the sending end while the queue is above its high watermark or the receiving end is
// stuck, suspends itself on a flood (a likely cable loop) or when the overflow policy
// says stop, and keeps the direction's counters. No clock and no timer: the owner passes
// the time, calls tick() when nextTimeoutMs() says, and reads the state afterwards.
class BridgeFlow
{
public:
    BridgeFlow();

    // The receiving end and the sending end; not owned, either may be null.
    BridgeSink *sink = nullptr;
    BridgeSource *source = nullptr;

    void setFramingPolicy(const FramingPolicy &policy);
    void setFlowControlPolicy(const FlowControlPolicy &policy);
    const FlowControlPolicy &flowControlPolicy() const { return m_policy; }
    const FramingPolicy &framingPolicy() const { return m_framer.policy(); }

    void ingest(const QByteArray &bytes, qint64 nowMs, const QString &peer);
    void tick(qint64 nowMs);
    int nextTimeoutMs(qint64 nowMs) const;
    void resume(qint64 nowMs);
    // The direction ends: delivers what the receiving end takes now, counts the rest as
    // one dropped frame and frees a paused source.
    void finish(qint64 nowMs);
    // Back to an empty, running direction; the counters stay, and what it held counts as
    // dropped.
    void reset();
    void resetStats();

    bool isIdle() const { return m_queue.isEmpty() && m_framer.isEmpty(); }
    const BridgeStats &stats() const { return m_stats; }
    bool suspended() const { return m_suspended; }
    const QString &suspendReason() const { return m_suspendReason; }
    bool throttled() const { return m_throttled; }
    bool sinkBlocked() const { return m_sinkBlocked; }
    const BridgeEgressQueue &queue() const { return m_queue; }

private:
    // Queues the frames, draining between them; true when the sink blocked meanwhile.
    bool enqueueFrames(const QList<QByteArray> &frames, const QString &peer, qint64 nowMs);
    void drain(qint64 nowMs);
    void applyThrottle(qint64 nowMs);
    // Frees a paused source, adding the pause to throttleEngagedMs when countPause is set.
    void releaseSource(bool countPause, qint64 nowMs);
    void suspend(const QString &reason);
    void noteFlood(qint64 bytes, qint64 nowMs);
    void syncStats();

    BridgeStats m_stats;
    bool m_suspended = false;
    QString m_suspendReason;
    BridgeFramer m_framer;
    BridgeEgressQueue m_queue;
    FlowControlPolicy m_policy;
    bool m_sinkBlocked = false;
    bool m_throttled = false;
    qint64 m_throttleSinceMs = 0;
    qint64 m_flowDroppedBytes = 0;
    qint64 m_flowDroppedFrames = 0;
    QString m_lastPeer;
    bool m_floodWindowOpen = false;
    qint64 m_floodWindowStartMs = 0;
    qint64 m_floodBytes = 0;
    qint64 m_floodQueuedAtStart = 0;
};
