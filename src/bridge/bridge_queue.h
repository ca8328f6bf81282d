#pragma once

#include "bridge/bridge_types.h"

#include <QList>

// What enqueue() did with a frame.
enum class BridgeEnqueueResult : int {
    Queued = 0,          // queued, nothing dropped (also an ignored empty frame)
    QueuedAfterDrop = 1, // queued after older frames were dropped (drop the oldest)
    Dropped = 2,         // the frame itself was dropped
    DroppedStop = 3,     // dropped, and the owner must stop the direction
};

// The frames of one bridge direction that the receiving end has not accepted yet. It
// keeps the byte limit by the overflow policy, the watermark flag with hysteresis that
// tells the owner to pause the sending end, and counts what it dropped. It never writes:
// the owner takes the head, writes it and reports back through consume().
class BridgeEgressQueue
{
public:
    explicit BridgeEgressQueue(const FlowControlPolicy &policy = FlowControlPolicy());

    const FlowControlPolicy &policy() const { return m_policy; }
    void setPolicy(const FlowControlPolicy &policy);

    BridgeEnqueueResult enqueue(const BridgeFrame &frame);
    // Removes the first n bytes (those the receiving end accepted); a partly accepted
    // head frame is shortened in place.
    void consume(qint64 n);
    // Empties the queue without counting the frames as dropped.
    void clear();
    void resetCounters();
    void updateThrottle();

    bool isEmpty() const { return m_frames.isEmpty(); }
    qsizetype frameCount() const { return m_frames.size(); }
    // The next frame to write; only valid while the queue is not empty.
    const BridgeFrame &head() const { return m_frames.first(); }
    qint64 queuedBytes() const { return m_queuedBytes; }
    qint64 peakBytes() const { return m_peakBytes; }
    qint64 droppedBytes() const { return m_droppedBytes; }
    qint64 droppedFrames() const { return m_droppedFrames; }
    bool throttle() const { return m_throttle; }

private:
    void append(const BridgeFrame &frame);

    FlowControlPolicy m_policy;
    // Arrival order, head first. Qt's list removes its first element by moving its start,
    // and a byte array erased at the front does the same, so draining never shifts data.
    QList<BridgeFrame> m_frames;
    qint64 m_queuedBytes = 0;
    qint64 m_peakBytes = 0;
    qint64 m_droppedBytes = 0;
    qint64 m_droppedFrames = 0;
    bool m_throttle = false;
};
