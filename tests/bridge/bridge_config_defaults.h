#pragma once

#include "bridge/bridge_types.h"

#include <QTest>

namespace bridgetest {

// The starting values a new bridge of the dialogs shares, whatever its ends and name:
// both ways, the framing, flow and fan-out defaults, no capture. Check
// QTest::currentTestFailed() after the call.
inline void verifyNewBridgeDefaults(const BridgeConfig &c)
{
    QCOMPARE(c.direction, BridgeDirection::Both);
    QCOMPARE(c.enabled, true);
    QCOMPARE(c.showForwardedInDisplay, true);
    QCOMPARE(c.listenAllInterfaces, false);
    QCOMPARE(c.displayMuteBytesPerSec, qint64(262144));
    QCOMPARE(c.framing.mode, BridgeFramingMode::Immediate);
    QCOMPARE(c.framing.idleGapMs, 4);
    QCOMPARE(c.framing.delimiter, QByteArray("\x0a"));
    QCOMPARE(c.framing.fixedLength, 256);
    QCOMPARE(c.framing.maxBytes, 4096);
    QCOMPARE(c.framing.maxHoldMs, 200);
    QCOMPARE(c.flow.queueLimitBytes, qint64(262144));
    QCOMPARE(c.flow.highWatermark, qint64(196608));
    QCOMPARE(c.flow.lowWatermark, qint64(65536));
    QCOMPARE(c.flow.sinkPendingLimitBytes, qint64(65536));
    QCOMPARE(c.flow.overflowPolicy, BridgeOverflowPolicy::SlowSender);
    QCOMPARE(c.flow.floodGuardEnabled, true);
    QCOMPARE(c.flow.floodRateBytesPerSec, qint64(8388608));
    QCOMPARE(c.flow.floodWindowMs, 3000);
    QCOMPARE(c.fanoutMode, FanoutMode::OneClientAtATime);
    QCOMPARE(c.udpTargetMode, UdpTargetMode::LastSender);
    QCOMPARE(c.arbiterResponseTimeoutMs, 1000);
    QCOMPARE(c.arbiterMaxQueuedRequests, 64);
    QCOMPARE(c.modbusTransactionTimeoutMs, 2000);
    QCOMPARE(c.logEnabled, false);
    QVERIFY(c.logFilePath.isEmpty());
    QCOMPARE(c.logHex, true);
    QCOMPARE(c.logRotateBytes, qint64(16777216));
}

} // namespace bridgetest
