/*
 * Holds the rules that make stored bridge settings usable. Both sanitized() functions work on a
 * copy and pull each numeric field into its range, while the FromInt functions accept the numbers
 * of real enumerators and replace others with a fallback. Nothing is reported when a value
 * changes, so a caller that wants to know compares the copy with the original.
 */
#include "bridge/bridge_types.h"

#include <QCoreApplication>

QString bridgeStateText(BridgeState state)
{
    switch (state) {
    case BridgeState::Off:
        return QCoreApplication::translate("BridgeState", "Off");
    case BridgeState::Idle:
        return QCoreApplication::translate("BridgeState", "Idle");
    case BridgeState::Running:
        return QCoreApplication::translate("BridgeState", "Running");
    case BridgeState::Degraded:
        return QCoreApplication::translate("BridgeState", "Degraded");
    case BridgeState::Suspended:
        return QCoreApplication::translate("BridgeState", "Suspended");
    }
    // Reached only when the value is none of the enumerators, for example after a cast from an
    // unchecked integer.
    return QString();
}

FramingPolicy FramingPolicy::sanitized() const
{
    FramingPolicy p = *this;
    p.idleGapMs = qBound(1, p.idleGapMs, 60000);
    p.fixedLength = qBound(1, p.fixedLength, 1048576);
    p.maxBytes = qBound(1, p.maxBytes, 1048576);
    p.maxHoldMs = qBound(1, p.maxHoldMs, 60000);
    if (p.mode == BridgeFramingMode::Delimiter) {
        // An empty delimiter cannot mark the end of a frame, so the mode falls back to Immediate.
        if (p.delimiter.isEmpty()) {
            p.mode = BridgeFramingMode::Immediate;
            return p;
        }
        // A frame must be able to hold its delimiter, however long that is.
        p.maxBytes = int(qMax<qsizetype>(p.maxBytes, p.delimiter.size()));
    }
    // Runs after both lengths are clamped: fixedLength 1000 with maxBytes 256 ends with maxBytes
    // 1000.
    if (p.mode == BridgeFramingMode::FixedLength && p.maxBytes < p.fixedLength)
        p.maxBytes = p.fixedLength;
    return p;
}

FlowControlPolicy FlowControlPolicy::sanitized() const
{
    FlowControlPolicy p = *this;
    p.queueLimitBytes = qBound(qint64(1), p.queueLimitBytes, qint64(1073741824));
    // Each limit depends on the one before it, so the order matters: a queue limit of 1000 with
    // watermarks 5000 and 3000 gives 1000 and 999. Even a limit of 1 leaves a valid pair, 1 and 0.
    p.highWatermark = qMax<qint64>(qMin(p.highWatermark, p.queueLimitBytes), 1);
    p.lowWatermark = qMax<qint64>(qMin(p.lowWatermark, p.highWatermark - 1), 0);
    p.sinkPendingLimitBytes = qBound(qint64(1), p.sinkPendingLimitBytes, qint64(268435456));
    p.floodRateBytesPerSec = qMax<qint64>(p.floodRateBytesPerSec, 1024);
    p.floodWindowMs = qBound(100, p.floodWindowMs, 600000);
    return p;
}

BridgeDirection bridgeDirectionFromInt(int value)
{
    return (value == 0 || value == 1) ? BridgeDirection(value) : BridgeDirection::Both;
}

BridgeFramingMode framingModeFromInt(int value)
{
    return (value >= 1 && value <= 3) ? BridgeFramingMode(value) : BridgeFramingMode::Immediate;
}

BridgeOverflowPolicy overflowPolicyFromInt(int value)
{
    return (value >= 0 && value <= 3) ? BridgeOverflowPolicy(value)
                                      : BridgeOverflowPolicy::SlowSender;
}

ProtocolMode protocolModeFromInt(int value)
{
    return (value >= 1 && value <= 3) ? ProtocolMode(value) : ProtocolMode::Transparent;
}

FanoutMode fanoutModeFromInt(int value)
{
    // Value 1 needs no test because the fallback is that same enumerator.
    return (value == 0 || value == 2) ? FanoutMode(value) : FanoutMode::OneClientAtATime;
}

UdpTargetMode udpTargetModeFromInt(int value)
{
    return (value == 1 || value == 2) ? UdpTargetMode(value) : UdpTargetMode::LastSender;
}
