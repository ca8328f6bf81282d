/*
 * Stores a list of bridge configurations as flat entries in a QSettings store and rebuilds the
 * list from them. Saving writes the count, then one entry per field under the bridge's position,
 * then clears what a longer earlier list left behind. Loading walks the stored positions, fills
 * absent entries with fallbacks, and bounds or converts many of the values before a record joins
 * the result. Both directions spell the field names as separate literals, so a name changed in one
 * must change in the other.
 */
#include "bridge/bridge_codec.h"

#include "port/settings_service.h"

#include <QSettings>

namespace {

constexpr char kCountKey[] = "Bridge/Count";

QString key(int index, const char *field)
{
    return SettingsKey::bridgeKey(index, field);
}

// The delimiter as stored: lower-case hex digits, two per byte, no separators.
QString delimiterText(const QByteArray &delimiter)
{
    return QString::fromLatin1(delimiter.toHex());
}

// An absent or empty entry gives a single newline; "0d0a" gives the two bytes CR and LF.
QByteArray delimiterFrom(const QVariant &stored)
{
    const QString text = stored.toString();
    if (text.isEmpty())
        return QByteArray(1, '\n');
    // fromHex skips every character that is not a hex digit; none at all gives an empty
    // delimiter, which turns delimiter framing into forwarding at once.
    return QByteArray::fromHex(text.toLatin1());
}

// A TCP port as stored; a value outside 0..65535 (or not a number) reads as 0, which
// validation refuses, instead of wrapping into some other port.
quint16 portFrom(const QVariant &stored)
{
    bool ok = false;
    const qlonglong value = stored.toLongLong(&ok);
    // The range is checked on the 64-bit value before narrowing: 70000 cast straight to quint16
    // would come out as port 4464.
    if (!ok || value < 0 || value > 65535)
        return 0;
    return quint16(value);
}

// Trims each stored entry and drops blank ones, keeping order and duplicates: " a ", "", "b" gives
// "a", "b".
QStringList peersFrom(const QVariant &stored)
{
    QStringList peers;
    for (const QString &entry : stored.toStringList()) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty())
            peers << trimmed;
    }
    return peers;
}

} // namespace

void BridgeCodec::save(QSettings &settings, const QList<BridgeConfig> &bridges)
{
    // Read before the next line overwrites it: the clean-up loop at the end needs the earlier
    // length.
    const int oldCount = settings.value(kCountKey, 0).toInt();
    settings.setValue(kCountKey, qint64(bridges.size()));
    for (int i = 0; i < bridges.size(); ++i) {
        const BridgeConfig &b = bridges.at(i);
        settings.setValue(key(i, "Name"), b.name);
        settings.setValue(key(i, "PortA"), b.portA);
        settings.setValue(key(i, "PortB"), b.portB);
        settings.setValue(key(i, "UseBuiltinListener"), b.useBuiltinListener);
        settings.setValue(key(i, "ListenPort"), int(b.listenPort));
        // Enums are stored as their numeric values, so renumbering an enumerator changes the
        // meaning of settings already saved.
        settings.setValue(key(i, "Direction"), int(b.direction));
        settings.setValue(key(i, "Enabled"), b.enabled);
        settings.setValue(key(i, "AutoOpenPeer"), b.autoOpenPeer);
        settings.setValue(key(i, "ShowForwardedInDisplay"), b.showForwardedInDisplay);
        settings.setValue(key(i, "DisplayMuteBytesPerSec"), b.displayMuteBytesPerSec);
        settings.setValue(key(i, "FramingMode"), int(b.framing.mode));
        settings.setValue(key(i, "FramingIdleGapMs"), b.framing.idleGapMs);
        settings.setValue(key(i, "FramingDelimiterHex"), delimiterText(b.framing.delimiter));
        settings.setValue(key(i, "FramingFixedLength"), b.framing.fixedLength);
        settings.setValue(key(i, "FramingMaxBytes"), b.framing.maxBytes);
        settings.setValue(key(i, "FramingMaxHoldMs"), b.framing.maxHoldMs);
        settings.setValue(key(i, "QueueLimitBytes"), b.flow.queueLimitBytes);
        settings.setValue(key(i, "HighWatermark"), b.flow.highWatermark);
        settings.setValue(key(i, "LowWatermark"), b.flow.lowWatermark);
        settings.setValue(key(i, "SinkPendingLimitBytes"), b.flow.sinkPendingLimitBytes);
        settings.setValue(key(i, "OverflowPolicy"), int(b.flow.overflowPolicy));
        settings.setValue(key(i, "FloodGuardEnabled"), b.flow.floodGuardEnabled);
        settings.setValue(key(i, "FloodRateBytesPerSec"), b.flow.floodRateBytesPerSec);
        settings.setValue(key(i, "FloodWindowMs"), b.flow.floodWindowMs);
        settings.setValue(key(i, "FanoutMode"), int(b.fanoutMode));
        settings.setValue(key(i, "UdpTargetMode"), int(b.udpTargetMode));
        settings.setValue(key(i, "Protocol"), int(b.protocol));
        settings.setValue(key(i, "ModbusTransactionTimeoutMs"), b.modbusTransactionTimeoutMs);
        settings.setValue(key(i, "ArbiterResponseTimeoutMs"), b.arbiterResponseTimeoutMs);
        settings.setValue(key(i, "ArbiterMaxQueuedRequests"), b.arbiterMaxQueuedRequests);
        settings.setValue(key(i, "AllowedPeers"), b.allowedPeers);
        settings.setValue(key(i, "LogEnabled"), b.logEnabled);
        settings.setValue(key(i, "LogFilePath"), b.logFilePath);
        settings.setValue(key(i, "LogHex"), b.logHex);
        settings.setValue(key(i, "LogRotateBytes"), b.logRotateBytes);
        settings.setValue(key(i, "ListenAllInterfaces"), b.listenAllInterfaces);
    }
    // Positions below the new size were overwritten above; here the rest of the old range goes.
    // With 5 bridges before and 3 now, "Bridge/3" and "Bridge/4" are removed, each with every
    // entry below it; a list that grew or kept its length removes nothing.
    for (int j = int(bridges.size()); j < oldCount; ++j)
        settings.remove(QStringLiteral("Bridge/%1").arg(j));
}

// A dropped record leaves no gap: if the second of three stored bridges is skipped, the third
// takes list position 1. Positions in the result can therefore differ from the group numbers in
// the store until the list is saved again.
QList<BridgeConfig> BridgeCodec::load(QSettings &settings)
{
    QList<BridgeConfig> bridges;
    int count = settings.value(kCountKey, 0).toInt();
    // A missing, negative or non-numeric count ends here with an empty list.
    if (count < 1)
        return bridges;
    // Caps the work a corrupt count can cause: 100000 still visits only 256 groups.
    count = qMin(count, kMaxBridges);
    for (int i = 0; i < count; ++i) {
        // Source of most fallbacks, so a field absent from the store takes the same value as in a
        // newly made configuration.
        const BridgeConfig d;
        BridgeConfig b;
        const auto value = [&settings, i](const char *field, const QVariant &fallback) {
            return settings.value(key(i, field), fallback);
        };
        b.name = value("Name", d.name).toString();
        // The fallback is -1 instead of the configuration's default, so that an absent port is
        // recognised by the check at the end of the loop.
        b.portA = value("PortA", -1).toInt();
        b.portB = value("PortB", -1).toInt();
        b.useBuiltinListener = value("UseBuiltinListener", false).toBool();
        b.listenPort = portFrom(value("ListenPort", int(d.listenPort)));
        b.direction = bridgeDirectionFromInt(value("Direction", int(d.direction)).toInt());
        b.enabled = value("Enabled", d.enabled).toBool();
        b.autoOpenPeer = value("AutoOpenPeer", d.autoOpenPeer).toBool();
        b.showForwardedInDisplay =
            value("ShowForwardedInDisplay", d.showForwardedInDisplay).toBool();
        b.displayMuteBytesPerSec =
            value("DisplayMuteBytesPerSec", d.displayMuteBytesPerSec).toLongLong();

        b.framing.mode = framingModeFromInt(value("FramingMode", int(d.framing.mode)).toInt());
        b.framing.idleGapMs = value("FramingIdleGapMs", d.framing.idleGapMs).toInt();
        b.framing.delimiter = delimiterFrom(value("FramingDelimiterHex", QString()));
        b.framing.fixedLength = value("FramingFixedLength", d.framing.fixedLength).toInt();
        b.framing.maxBytes = value("FramingMaxBytes", d.framing.maxBytes).toInt();
        b.framing.maxHoldMs = value("FramingMaxHoldMs", d.framing.maxHoldMs).toInt();
        // Comes after the last framing field, so none of the raw numbers read above reaches the
        // result without passing through it.
        b.framing = b.framing.sanitized();

        b.flow.queueLimitBytes = value("QueueLimitBytes", d.flow.queueLimitBytes).toLongLong();
        b.flow.highWatermark = value("HighWatermark", d.flow.highWatermark).toLongLong();
        b.flow.lowWatermark = value("LowWatermark", d.flow.lowWatermark).toLongLong();
        b.flow.sinkPendingLimitBytes =
            value("SinkPendingLimitBytes", d.flow.sinkPendingLimitBytes).toLongLong();
        b.flow.overflowPolicy =
            overflowPolicyFromInt(value("OverflowPolicy", int(d.flow.overflowPolicy)).toInt());
        b.flow.floodGuardEnabled = value("FloodGuardEnabled", d.flow.floodGuardEnabled).toBool();
        b.flow.floodRateBytesPerSec =
            value("FloodRateBytesPerSec", d.flow.floodRateBytesPerSec).toLongLong();
        b.flow.floodWindowMs = value("FloodWindowMs", d.flow.floodWindowMs).toInt();
        b.flow = b.flow.sanitized();

        b.fanoutMode = fanoutModeFromInt(value("FanoutMode", int(d.fanoutMode)).toInt());
        b.udpTargetMode =
            udpTargetModeFromInt(value("UdpTargetMode", int(d.udpTargetMode)).toInt());
        b.protocol = protocolModeFromInt(value("Protocol", int(d.protocol)).toInt());
        // toInt() gives 0 for text that is not a number, and the lower bound turns that into 1 ms;
        // the upper bound of 600000 ms is ten minutes.
        b.modbusTransactionTimeoutMs = qBound(
            1, value("ModbusTransactionTimeoutMs", d.modbusTransactionTimeoutMs).toInt(), 600000);
        b.arbiterResponseTimeoutMs = qBound(
            1, value("ArbiterResponseTimeoutMs", d.arbiterResponseTimeoutMs).toInt(), 600000);
        b.arbiterMaxQueuedRequests =
            qBound(1, value("ArbiterMaxQueuedRequests", d.arbiterMaxQueuedRequests).toInt(), 4096);
        b.allowedPeers = peersFrom(value("AllowedPeers", QStringList()));
        b.logEnabled = value("LogEnabled", d.logEnabled).toBool();
        b.logFilePath = value("LogFilePath", d.logFilePath).toString();
        b.logHex = value("LogHex", d.logHex).toBool();
        // Only a lower bound: 100 becomes 4096, while larger sizes stay as stored.
        b.logRotateBytes =
            qMax<qint64>(4096, value("LogRotateBytes", d.logRotateBytes).toLongLong());
        // Listening on all interfaces has to be stored explicitly; an absent entry reads as off.
        b.listenAllInterfaces = value("ListenAllInterfaces", false).toBool();

        // Capture needs somewhere to write; the path itself stays as read.
        if (b.logFilePath.trimmed().isEmpty())
            b.logEnabled = false;
        // End A is needed in every case, end B only when no built-in listener is used: ports 0 and
        // -1 are kept with the listener on and dropped with it off.
        if (b.portA < 0 || (!b.useBuiltinListener && b.portB < 0))
            continue;
        bridges.append(b);
    }
    return bridges;
}
