#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <tuple>
#include <utility>

// The plain records every bridge part shares: one bridge's whole configuration with its
// framing and flow-control policies, the enumerations they use (stored as the plain numbers
// below in settings, project files and the diagnostic pack) with tolerant conversions from
// stored integers, the state of a running bridge, one direction's counters and one queued
// frame. Values only: the two sanitized() functions are the only behaviour.

enum class BridgeDirection : int {
    AToB = 0,
    BToA = 1,
    Both = 2,
};

enum class BridgeFramingMode : int {
    Immediate = 0,
    IdleGap = 1,
    Delimiter = 2,
    FixedLength = 3,
};

enum class BridgeOverflowPolicy : int {
    DropOldest = 0,
    DropNewest = 1,
    SlowSender = 2,
    StopBridge = 3,
};

enum class ProtocolMode : int {
    Transparent = 0,
    Rfc2217Server = 1,
    ModbusGateway = 2,
    Rfc2217Client = 3,
};

// How several TCP clients of one port share it.
enum class FanoutMode : int {
    AllClientsShare = 0,
    OneClientAtATime = 1,
    TakeTurns = 2,
};

enum class UdpTargetMode : int {
    LastSender = 0,
    FixedDestination = 1,
    AllPeers = 2,
};

enum class BridgeState : int {
    Off = 0,
    Idle = 1,
    Running = 2,
    Degraded = 3,
    Suspended = 4,
};

// The translated display word of a state ("Off", "Idle", "Running", "Degraded", "Suspended").
QString bridgeStateText(BridgeState state);

namespace BridgeTypesDetail {

// Stands in for any member in a brace initializer.
struct AnyMember
{
    template <typename T> operator T() const;
};

template <typename T, typename... Given>
constexpr auto bracedFrom(int) -> decltype(T{std::declval<Given>()...}, true)
{
    return true;
}
template <typename T, typename... Given> constexpr bool bracedFrom(...)
{
    return false;
}

// The number of members of the aggregate T: the most initializers its braces take.
template <typename T, typename... Given> constexpr std::size_t memberCount()
{
    if constexpr (bracedFrom<T, Given..., AnyMember>(0))
        return memberCount<T, Given..., AnyMember>();
    else
        return sizeof...(Given);
}

// Whether T's tied() names as many members as T has.
template <typename T> constexpr bool tiesEveryMember()
{
    return memberCount<T>() == std::tuple_size_v<decltype(std::declval<const T &>().tied())>;
}

} // namespace BridgeTypesDetail

struct FramingPolicy
{
    BridgeFramingMode mode = BridgeFramingMode::Immediate;
    int idleGapMs = 4;
    QByteArray delimiter = QByteArray(1, '\n');
    int fixedLength = 256;
    int maxBytes = 4096;
    int maxHoldMs = 200;

    // A copy with every field in range (the mode itself is not range-checked).
    FramingPolicy sanitized() const;

    // Every member in order; the comparison goes through it, and the check below the record
    // fails to build when a member is added without it.
    auto tied() const
    {
        return std::tie(mode, idleGapMs, delimiter, fixedLength, maxBytes, maxHoldMs);
    }

    friend bool operator==(const FramingPolicy &a, const FramingPolicy &b)
    {
        return a.tied() == b.tied();
    }
    friend bool operator!=(const FramingPolicy &a, const FramingPolicy &b) { return !(a == b); }
};
static_assert(BridgeTypesDetail::tiesEveryMember<FramingPolicy>(),
              "FramingPolicy::tied() names every member");

struct FlowControlPolicy
{
    qint64 queueLimitBytes = 262144;
    qint64 highWatermark = 196608;
    qint64 lowWatermark = 65536;
    qint64 sinkPendingLimitBytes = 65536;
    BridgeOverflowPolicy overflowPolicy = BridgeOverflowPolicy::SlowSender;
    bool floodGuardEnabled = true;
    qint64 floodRateBytesPerSec = 8388608;
    int floodWindowMs = 3000;

    // A copy with every field in range; the low watermark ends strictly below the high one.
    FlowControlPolicy sanitized() const;

    // Every member in order; the comparison goes through it, and the check below the record
    // fails to build when a member is added without it.
    auto tied() const
    {
        return std::tie(queueLimitBytes, highWatermark, lowWatermark, sinkPendingLimitBytes,
                        overflowPolicy, floodGuardEnabled, floodRateBytesPerSec, floodWindowMs);
    }

    friend bool operator==(const FlowControlPolicy &a, const FlowControlPolicy &b)
    {
        return a.tied() == b.tied();
    }
    friend bool operator!=(const FlowControlPolicy &a, const FlowControlPolicy &b)
    {
        return !(a == b);
    }
};
static_assert(BridgeTypesDetail::tiesEveryMember<FlowControlPolicy>(),
              "FlowControlPolicy::tied() names every member");

struct BridgeConfig
{
    QString name;
    int portA = 0;
    int portB = 1;
    bool useBuiltinListener = false;
    quint16 listenPort = 2217;
    // The built-in listener takes clients from every interface; by default it listens on
    // the loopback address only, since a client can drive the bridged device.
    bool listenAllInterfaces = false;
    BridgeDirection direction = BridgeDirection::Both;
    bool enabled = true;
    bool autoOpenPeer = true;
    bool showForwardedInDisplay = true;
    qint64 displayMuteBytesPerSec = 262144;
    FramingPolicy framing;
    FlowControlPolicy flow;
    FanoutMode fanoutMode = FanoutMode::OneClientAtATime;
    UdpTargetMode udpTargetMode = UdpTargetMode::LastSender;
    int arbiterResponseTimeoutMs = 1000;
    int arbiterMaxQueuedRequests = 64;
    ProtocolMode protocol = ProtocolMode::Transparent;
    int modbusTransactionTimeoutMs = 2000;
    QStringList allowedPeers;
    bool logEnabled = false;
    QString logFilePath;
    bool logHex = true;
    qint64 logRotateBytes = 16777216;
};

struct BridgeStats
{
    qint64 forwardedBytes = 0;
    qint64 forwardedFrames = 0;
    qint64 droppedBytes = 0;
    qint64 droppedFrames = 0;
    qint64 truncatedFrames = 0;
    qint64 writeFailures = 0;
    qint64 queuedBytes = 0;
    qint64 queuePeakBytes = 0;
    qint64 throttleEngagedMs = 0;
    QString lastError;
};

struct BridgeFrame
{
    QByteArray bytes;
    QString peer;
};

// Conversions of stored integers; each unknown value falls back to its own type's default.
BridgeDirection bridgeDirectionFromInt(int value);
BridgeFramingMode framingModeFromInt(int value);
BridgeOverflowPolicy overflowPolicyFromInt(int value);
ProtocolMode protocolModeFromInt(int value);
FanoutMode fanoutModeFromInt(int value);
UdpTargetMode udpTargetModeFromInt(int value);
