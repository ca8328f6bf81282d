/*
 * Checks how bridge records are stored in and read from settings. The load tests write raw keys
 * and look at the resulting records, which shows the defaults, clamps and reasons to drop a
 * record; the save tests look at the raw keys that saving leaves behind. The round trip joins the
 * two with random records. Records are compared as lists of "name=value" lines, and each data row
 * or test works on an INI file of its own, so no stored key reaches another.
 */
#include "bridge/bridge_codec.h"

#include "port/settings_service.h"
#include "support/test_support.h"

#include <QRandomGenerator>
#include <QSettings>

namespace {

// Every member of a record as one "name=value" line each, so two records compare as text
// and a difference names its field.
QStringList configLines(const BridgeConfig &c)
{
    // Comparisons see only the fields listed here, so a new field of BridgeConfig needs a line
    // too. Flags and enums print as numbers and the delimiter as hex, which keeps unprintable
    // bytes readable.
    return {
        QStringLiteral("name=%1").arg(c.name),
        QStringLiteral("portA=%1").arg(c.portA),
        QStringLiteral("portB=%1").arg(c.portB),
        QStringLiteral("useBuiltinListener=%1").arg(c.useBuiltinListener),
        QStringLiteral("listenPort=%1").arg(c.listenPort),
        QStringLiteral("listenAllInterfaces=%1").arg(c.listenAllInterfaces),
        QStringLiteral("direction=%1").arg(int(c.direction)),
        QStringLiteral("enabled=%1").arg(c.enabled),
        QStringLiteral("autoOpenPeer=%1").arg(c.autoOpenPeer),
        QStringLiteral("showForwardedInDisplay=%1").arg(c.showForwardedInDisplay),
        QStringLiteral("displayMuteBytesPerSec=%1").arg(c.displayMuteBytesPerSec),
        QStringLiteral("framing.mode=%1").arg(int(c.framing.mode)),
        QStringLiteral("framing.idleGapMs=%1").arg(c.framing.idleGapMs),
        QStringLiteral("framing.delimiter=%1")
            .arg(QString::fromLatin1(c.framing.delimiter.toHex())),
        QStringLiteral("framing.fixedLength=%1").arg(c.framing.fixedLength),
        QStringLiteral("framing.maxBytes=%1").arg(c.framing.maxBytes),
        QStringLiteral("framing.maxHoldMs=%1").arg(c.framing.maxHoldMs),
        QStringLiteral("flow.queueLimitBytes=%1").arg(c.flow.queueLimitBytes),
        QStringLiteral("flow.highWatermark=%1").arg(c.flow.highWatermark),
        QStringLiteral("flow.lowWatermark=%1").arg(c.flow.lowWatermark),
        QStringLiteral("flow.sinkPendingLimitBytes=%1").arg(c.flow.sinkPendingLimitBytes),
        QStringLiteral("flow.overflowPolicy=%1").arg(int(c.flow.overflowPolicy)),
        QStringLiteral("flow.floodGuardEnabled=%1").arg(c.flow.floodGuardEnabled),
        QStringLiteral("flow.floodRateBytesPerSec=%1").arg(c.flow.floodRateBytesPerSec),
        QStringLiteral("flow.floodWindowMs=%1").arg(c.flow.floodWindowMs),
        QStringLiteral("fanoutMode=%1").arg(int(c.fanoutMode)),
        QStringLiteral("udpTargetMode=%1").arg(int(c.udpTargetMode)),
        QStringLiteral("arbiterResponseTimeoutMs=%1").arg(c.arbiterResponseTimeoutMs),
        QStringLiteral("arbiterMaxQueuedRequests=%1").arg(c.arbiterMaxQueuedRequests),
        QStringLiteral("protocol=%1").arg(int(c.protocol)),
        QStringLiteral("modbusTransactionTimeoutMs=%1").arg(c.modbusTransactionTimeoutMs),
        QStringLiteral("allowedPeers=%1").arg(c.allowedPeers.join(QLatin1Char(','))),
        QStringLiteral("logEnabled=%1").arg(c.logEnabled),
        QStringLiteral("logFilePath=%1").arg(c.logFilePath),
        QStringLiteral("logHex=%1").arg(c.logHex),
        QStringLiteral("logRotateBytes=%1").arg(c.logRotateBytes),
    };
}

// The lines of `c` whose names start with `prefix` (one field, or a policy with "flow.").
QString fieldText(const BridgeConfig &c, const QString &prefix)
{
    // The "=" belongs to the match, so a name that begins another one does not pick it up as well.
    // Only a prefix ending in "." selects a group, whose values are joined by spaces in the order
    // of configLines().
    QStringList picked;
    for (const QString &line : configLines(c)) {
        if (line.startsWith(prefix + QLatin1Char('=')) ||
            (prefix.endsWith(QLatin1Char('.')) && line.startsWith(prefix)))
            picked << line.mid(line.indexOf(QLatin1Char('=')) + 1);
    }
    return picked.join(QLatin1Char(' '));
}

// Writes only the fields given and removes nothing, so keys already in the group stay. An invalid
// value is skipped, which lets a row leave out a key that is otherwise filled in.
void writeGroup(QSettings &s, int index, const QVariantMap &fields)
{
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.value().isValid())
            s.setValue(QStringLiteral("Bridge/%1/%2").arg(index).arg(it.key()), it.value());
    }
}

} // namespace

class TestBridgeCodec : public QObject
{
    Q_OBJECT

private:
    testsupport::TempFolder m_folder;
    int m_files = 0;

    // A new name at each call, b1.ini, b2.ini and so on, so no test reads keys left by an earlier
    // one.
    QString freshPath() { return m_folder.filePath(QStringLiteral("b%1.ini").arg(++m_files)); }

private slots:
    void bridgeKey()
    {
        // Index 0 and index 255, the last one that a load reads, as counts() shows.
        QCOMPARE(SettingsKey::bridgeKey(0, "Name"), QStringLiteral("Bridge/0/Name"));
        QCOMPARE(SettingsKey::bridgeKey(255, "FramingDelimiterHex"),
                 QStringLiteral("Bridge/255/FramingDelimiterHex"));
    }

    // One stored group (PortA 0 and PortB 1 unless the row says otherwise; an invalid value
    // leaves the key out) and what one field loads as ("dropped": no record).
    void loadRules_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("loaded");

        // An invalid QVariant, which takes the default PortA or PortB out of the stored group.
        const QVariant absent;
        const auto row = [](const char *name, const QVariantMap &stored, const char *field,
                            const QString &loaded) {
            QTest::newRow(name) << stored << QString::fromLatin1(field) << loaded;
        };
        row("name", {{"Name", "Bench"}}, "name", "Bench");
        row("name missing", {}, "name", "");
        // End A is required and may not be negative; without it there is nothing to attach the
        // bridge to and the record is dropped.
        row("portA missing drops", {{"PortA", absent}}, "name", "dropped");
        row("portA negative drops", {{"PortA", -1}}, "name", "dropped");
        // End B is needed only between two panes. With the built-in listener the record loads and
        // holds -1 for it.
        row("portB missing drops a pane bridge", {{"PortB", absent}}, "name", "dropped");
        row("portB missing with a listener", {{"PortB", absent}, {"UseBuiltinListener", true}},
            "portB", "-1");
        row("listener flag", {{"UseBuiltinListener", true}}, "useBuiltinListener", "1");
        row("listener flag missing", {}, "useBuiltinListener", "0");
        // Absent and wrong differ: without the key the port is 2217, but a value outside 0 to
        // 65535 or one that is no number gives 0.
        row("listen port missing", {}, "listenPort", "2217");
        row("listen port", {{"ListenPort", 65535}}, "listenPort", "65535");
        row("listen port above the range", {{"ListenPort", 70000}}, "listenPort", "0");
        row("listen port negative", {{"ListenPort", -1}}, "listenPort", "0");
        row("listen port not a number", {{"ListenPort", "abc"}}, "listenPort", "0");
        row("all interfaces missing", {}, "listenAllInterfaces", "0");
        row("all interfaces", {{"ListenAllInterfaces", true}}, "listenAllInterfaces", "1");
        // A direction outside 0 to 2 falls back to the default 2; it is not moved to the nearest
        // valid value.
        row("direction missing", {}, "direction", "2");
        row("direction 0", {{"Direction", 0}}, "direction", "0");
        row("direction 1", {{"Direction", 1}}, "direction", "1");
        row("direction 7", {{"Direction", 7}}, "direction", "2");
        row("enabled missing", {}, "enabled", "1");
        row("enabled off", {{"Enabled", false}}, "enabled", "0");
        row("auto open missing", {}, "autoOpenPeer", "1");
        row("auto open off", {{"AutoOpenPeer", false}}, "autoOpenPeer", "0");
        row("show forwarded missing", {}, "showForwardedInDisplay", "1");
        row("show forwarded off", {{"ShowForwardedInDisplay", false}}, "showForwardedInDisplay",
            "0");
        row("mute rate missing", {}, "displayMuteBytesPerSec", "262144");
        // The mute rate is taken as stored, negative values included. The next row needs 64 bits,
        // as 10000000000 does not fit in 32.
        row("mute rate not clamped", {{"DisplayMuteBytesPerSec", -5}}, "displayMuteBytesPerSec",
            "-5");
        row("mute rate 64-bit", {{"DisplayMuteBytesPerSec", qint64(10000000000)}},
            "displayMuteBytesPerSec", "10000000000");
        // The six values are mode, idle gap, delimiter, fixed length, largest size and hold time.
        row("framing missing", {}, "framing.", "0 4 0a 256 4096 200");
        // An unknown mode turns framing off, while the numbers in the rows below are clamped to
        // their nearest bound.
        row("framing mode 4", {{"FramingMode", 4}}, "framing.mode", "0");
        row("framing mode -1", {{"FramingMode", -1}}, "framing.mode", "0");
        row("framing idle gap 0", {{"FramingIdleGapMs", 0}}, "framing.idleGapMs", "1");
        row("framing fixed length too long", {{"FramingFixedLength", 2000000}},
            "framing.fixedLength", "1048576");
        row("framing max bytes 0", {{"FramingMaxBytes", 0}}, "framing.maxBytes", "1");
        row("framing hold too long", {{"FramingMaxHoldMs", 100000}}, "framing.maxHoldMs", "60000");
        // The default maximum of 4096 could not hold a frame of 5000 bytes, so it is raised to the
        // fixed length.
        row("fixed length raises max bytes", {{"FramingMode", 3}, {"FramingFixedLength", 5000}},
            "framing.maxBytes", "5000");
        row("delimiter", {{"FramingMode", 2}, {"FramingDelimiterHex", "0d0a"}}, "framing.",
            "2 4 0d0a 256 4096 200");
        row("delimiter read skipping non-hex", {{"FramingDelimiterHex", "0D 0A"}},
            "framing.delimiter", "0d0a");
        row("delimiter with separators and case", {{"FramingDelimiterHex", "fF:-0a"}},
            "framing.delimiter", "ff0a");
        row("delimiter empty text", {{"FramingDelimiterHex", ""}}, "framing.delimiter", "0a");
        // No hex digit is left, so the delimiter is empty and mode 2 has nothing to search for:
        // the mode becomes 0. The two spaces in a row in the expected text enclose the empty
        // delimiter.
        row("delimiter without hex digits", {{"FramingMode", 2}, {"FramingDelimiterHex", "zz"}},
            "framing.", "0 4  256 4096 200");
        // The maximum must hold at least the delimiter itself, so 1 is raised to the 2 bytes of
        // 0d0a.
        row("delimiter raises max bytes",
            {{"FramingMode", 2}, {"FramingDelimiterHex", "0d0a"}, {"FramingMaxBytes", 1}},
            "framing.maxBytes", "2");
        // In order: queue limit, high and low watermark, sink limit, overflow policy, flood guard,
        // flood rate and flood window. The default watermarks are three quarters and one quarter
        // of the limit of 262144.
        row("flow missing", {}, "flow.", "262144 196608 65536 65536 2 1 8388608 3000");
        // The high watermark comes down to the limit, 500 to 100. The low one must stay below the
        // high one, so it ends at 99.
        row("watermarks above the limit",
            {{"QueueLimitBytes", 100}, {"HighWatermark", 500}, {"LowWatermark", 500}}, "flow.",
            "100 100 99 65536 2 1 8388608 3000");
        row("low watermark at the high one", {{"HighWatermark", 1000}, {"LowWatermark", 1000}},
            "flow.lowWatermark", "999");
        // 5000000000 is more than 32 bits hold, so the value has to be read as 64-bit before it is
        // cut to 1 GiB.
        row("queue limit above 1 GiB", {{"QueueLimitBytes", qint64(5000000000)}},
            "flow.queueLimitBytes", "1073741824");
        row("sink pending 0", {{"SinkPendingLimitBytes", 0}}, "flow.sinkPendingLimitBytes", "1");
        row("sink pending too large", {{"SinkPendingLimitBytes", 300000000}},
            "flow.sinkPendingLimitBytes", "268435456");
        // An unknown overflow policy becomes 2, the default; 0 and 3 are the ends of the valid
        // range.
        row("overflow -1", {{"OverflowPolicy", -1}}, "flow.overflowPolicy", "2");
        row("overflow 0", {{"OverflowPolicy", 0}}, "flow.overflowPolicy", "0");
        row("overflow 3", {{"OverflowPolicy", 3}}, "flow.overflowPolicy", "3");
        row("flood guard off", {{"FloodGuardEnabled", false}}, "flow.floodGuardEnabled", "0");
        row("flood rate 10", {{"FloodRateBytesPerSec", 10}}, "flow.floodRateBytesPerSec", "1024");
        row("flood window 50", {{"FloodWindowMs", 50}}, "flow.floodWindowMs", "100");
        row("flood window 10000000", {{"FloodWindowMs", 10000000}}, "flow.floodWindowMs", "600000");
        // Fan-out falls back to 1, unlike the UDP target and the protocol below, which fall back
        // to 0.
        row("fan-out missing", {}, "fanoutMode", "1");
        row("fan-out 0", {{"FanoutMode", 0}}, "fanoutMode", "0");
        row("fan-out 2", {{"FanoutMode", 2}}, "fanoutMode", "2");
        row("fan-out 9", {{"FanoutMode", 9}}, "fanoutMode", "1");
        row("udp target 2", {{"UdpTargetMode", 2}}, "udpTargetMode", "2");
        row("udp target 3", {{"UdpTargetMode", 3}}, "udpTargetMode", "0");
        row("protocol 3", {{"Protocol", 3}}, "protocol", "3");
        row("protocol 4", {{"Protocol", 4}}, "protocol", "0");
        row("modbus timeout missing", {}, "modbusTransactionTimeoutMs", "2000");
        row("modbus timeout too long", {{"ModbusTransactionTimeoutMs", 10000000}},
            "modbusTransactionTimeoutMs", "600000");
        row("modbus timeout 0", {{"ModbusTransactionTimeoutMs", 0}}, "modbusTransactionTimeoutMs",
            "1");
        row("arbiter timeout missing", {}, "arbiterResponseTimeoutMs", "1000");
        // The bounds for the arbiter's time-out and queue are the same ones that the arbiter's own
        // setters keep: 1 to 600000 and 1 to 4096.
        row("arbiter timeout 0", {{"ArbiterResponseTimeoutMs", 0}}, "arbiterResponseTimeoutMs",
            "1");
        row("arbiter timeout too long", {{"ArbiterResponseTimeoutMs", 700000}},
            "arbiterResponseTimeoutMs", "600000");
        row("arbiter queue missing", {}, "arbiterMaxQueuedRequests", "64");
        row("arbiter queue 0", {{"ArbiterMaxQueuedRequests", 0}}, "arbiterMaxQueuedRequests", "1");
        row("arbiter queue 5000", {{"ArbiterMaxQueuedRequests", 5000}}, "arbiterMaxQueuedRequests",
            "4096");
        // Entries are trimmed first and then dropped when empty, so one made of spaces goes as
        // well.
        row("allowed peers trimmed, empty entries dropped",
            {{"AllowedPeers", QStringList{" 10.0.0.1 ", "", "192.168.0.0/16", "  "}}},
            "allowedPeers", "10.0.0.1,192.168.0.0/16");
        row("allowed peers missing", {}, "allowedPeers", "");
        row("capture missing", {}, "logEnabled", "0");
        row("capture on with a path", {{"LogEnabled", true}, {"LogFilePath", "/tmp/cap.txt"}},
            "logEnabled", "1");
        // Capture needs somewhere to write, so a path that is blank or absent switches it off at
        // load.
        row("capture on with a blank path", {{"LogEnabled", true}, {"LogFilePath", "  "}},
            "logEnabled", "0");
        row("capture on without a path", {{"LogEnabled", true}}, "logEnabled", "0");
        // The blank path itself is not trimmed or cleared; only the flag changes.
        row("blank path kept as read", {{"LogEnabled", true}, {"LogFilePath", "  "}}, "logFilePath",
            "  ");
        row("capture hex missing", {}, "logHex", "1");
        row("capture as text", {{"LogHex", false}}, "logHex", "0");
        row("rotation missing", {}, "logRotateBytes", "16777216");
        // The rotation size has a lower bound of 4096 but takes 64-bit values such as the
        // 8000000000 in the next row.
        row("rotation 100", {{"LogRotateBytes", 100}}, "logRotateBytes", "4096");
        row("rotation 64-bit", {{"LogRotateBytes", qint64(8000000000)}}, "logRotateBytes",
            "8000000000");
    }

    void loadRules()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, field);
        QFETCH(QString, loaded);

        QVariantMap fields{{QStringLiteral("PortA"), 0}, {QStringLiteral("PortB"), 1}};
        // insert() replaces, so a row can override PortA and PortB, and with an invalid value
        // withhold them.
        for (auto it = stored.begin(); it != stored.end(); ++it)
            fields.insert(it.key(), it.value());
        QSettings s(freshPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Bridge/Count"), 1);
        writeGroup(s, 0, fields);
        // Puts the keys into the file before a second QSettings object opens it.
        s.sync();

        QSettings reread(s.fileName(), QSettings::IniFormat);
        const QList<BridgeConfig> bridges = BridgeCodec::load(reread);
        // "dropped" is a marker and not a field value. It has to be handled before first(), which
        // needs a list that is not empty.
        if (loaded == QLatin1String("dropped")) {
            QVERIFY(bridges.isEmpty());
            return;
        }
        QCOMPARE(bridges.size(), 1);
        QCOMPARE(fieldText(bridges.first(), field), loaded);
    }

    // A listener group with nothing but its end A loads with every other field at its
    // default: port 2217, both ways, enabled.
    void listenerDefaults()
    {
        QSettings s(freshPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Bridge/Count"), 1);
        s.setValue(QStringLiteral("Bridge/0/PortA"), 0);
        s.setValue(QStringLiteral("Bridge/0/UseBuiltinListener"), true);
        const QList<BridgeConfig> bridges = BridgeCodec::load(s);
        QCOMPARE(bridges.size(), 1);
        // A default-constructed record is the reference, so the test follows when a default
        // changes in BridgeConfig. Only what the stored group decides is set: both ends and the
        // listener flag.
        BridgeConfig expected;
        expected.portA = 0;
        expected.portB = -1;
        expected.useBuiltinListener = true;
        QCOMPARE(configLines(bridges.first()), configLines(expected));
    }

    void counts_data()
    {
        QTest::addColumn<QVariant>("count");
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("loaded");

        // An invalid QVariant means that the key is not written at all. In this row and the next
        // three the groups exist, yet nothing loads, so the count decides and not the groups
        // found.
        QTest::newRow("missing") << QVariant() << 3 << 0;
        QTest::newRow("zero") << QVariant(0) << 3 << 0;
        QTest::newRow("negative") << QVariant(-4) << 3 << 0;
        QTest::newRow("not a number") << QVariant(QStringLiteral("x")) << 3 << 0;
        QTest::newRow("fewer than stored") << QVariant(2) << 3 << 2;
        // Groups 3 and 4 do not exist, so they have no end A and are dropped like any record
        // without one.
        QTest::newRow("more than stored") << QVariant(5) << 3 << 3;
        // 300 groups are stored, so it is the cap of 256 that ends the reading and not a shortage
        // of groups.
        QTest::newRow("1000 reads 256") << QVariant(1000) << 300 << 256;
    }

    void counts()
    {
        QFETCH(QVariant, count);
        QFETCH(int, groups);
        QFETCH(int, loaded);
        QSettings s(freshPath(), QSettings::IniFormat);
        if (count.isValid())
            s.setValue(QStringLiteral("Bridge/Count"), count);
        for (int i = 0; i < groups; ++i)
            writeGroup(s, i, {{"Name", QStringLiteral("b%1").arg(i)}, {"PortA", 0}, {"PortB", 1}});
        const QList<BridgeConfig> bridges = BridgeCodec::load(s);
        QCOMPARE(bridges.size(), loaded);
        // The names show that the first groups are the ones read, in stored order.
        for (int i = 0; i < loaded; ++i)
            QCOMPARE(bridges.at(i).name, QStringLiteral("b%1").arg(i));
    }

    // A dropped record leaves no gap: the later ones move up.
    void droppedRecordLeavesNoGap()
    {
        QSettings s(freshPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Bridge/Count"), 4);
        writeGroup(s, 0, {{"Name", "first"}, {"PortA", 0}, {"PortB", 1}});
        // Dropped because it has neither an end B nor the listener.
        writeGroup(s, 1, {{"Name", "no end B"}, {"PortA", 0}});
        // Dropped for its negative end A; the listener makes up for a missing end B only.
        writeGroup(s, 2, {{"Name", "no end A"}, {"PortA", -3}, {"UseBuiltinListener", true}});
        writeGroup(s, 3, {{"Name", "last"}, {"PortA", 2}, {"UseBuiltinListener", true}});
        const QList<BridgeConfig> bridges = BridgeCodec::load(s);
        QCOMPARE(bridges.size(), 2);
        QCOMPARE(bridges.at(0).name, QStringLiteral("first"));
        // Stored as group 3 but loaded at index 1, so an index in the list is not always the
        // number of the stored group.
        QCOMPARE(bridges.at(1).name, QStringLiteral("last"));
    }

    // The stored layout: the count as a number, 36 fields per group under their names,
    // values exactly as held (no sanitizing) and the delimiter as lower-case hex.
    void saveLayout()
    {
        BridgeConfig c;
        // The comma matters, as an INI file separates the entries of a list with commas; the name
        // must still come back as one text.
        c.name = QStringLiteral("Lab, bench 2");
        c.framing.mode = BridgeFramingMode::Delimiter;
        c.framing.delimiter = QByteArray::fromHex("0D0AFF");
        c.framing.idleGapMs = 0;          // out of range: saved as held
        c.flow.highWatermark = 999999999; // likewise
        c.listenPort = 4001;
        c.allowedPeers = {QStringLiteral("127.0.0.1"), QStringLiteral("10.1.0.0/16")};
        QSettings s(freshPath(), QSettings::IniFormat);
        // Every field not set above is saved with its default, which the key list and the fan-out
        // check below rely on.
        BridgeCodec::save(s, {c});
        s.sync();

        QSettings reread(s.fileName(), QSettings::IniFormat);
        QCOMPARE(reread.value(QStringLiteral("Bridge/Count")).toInt(), 1);
        reread.beginGroup(QStringLiteral("Bridge/0"));
        QStringList keys = reread.childKeys();
        // Both lists are sorted before they are compared, so the order in which the keys were
        // written does not matter.
        keys.sort();
        QStringList expected{"Name",
                             "PortA",
                             "PortB",
                             "UseBuiltinListener",
                             "ListenPort",
                             "Direction",
                             "Enabled",
                             "AutoOpenPeer",
                             "ShowForwardedInDisplay",
                             "DisplayMuteBytesPerSec",
                             "FramingMode",
                             "FramingIdleGapMs",
                             "FramingDelimiterHex",
                             "FramingFixedLength",
                             "FramingMaxBytes",
                             "FramingMaxHoldMs",
                             "QueueLimitBytes",
                             "HighWatermark",
                             "LowWatermark",
                             "SinkPendingLimitBytes",
                             "OverflowPolicy",
                             "FloodGuardEnabled",
                             "FloodRateBytesPerSec",
                             "FloodWindowMs",
                             "FanoutMode",
                             "UdpTargetMode",
                             "Protocol",
                             "ModbusTransactionTimeoutMs",
                             "ArbiterResponseTimeoutMs",
                             "ArbiterMaxQueuedRequests",
                             "AllowedPeers",
                             "LogEnabled",
                             "LogFilePath",
                             "LogHex",
                             "LogRotateBytes",
                             "ListenAllInterfaces"};
        // Guards the list in this test: with a name lost here, the comparison below would fail for
        // the wrong reason.
        QCOMPARE(expected.size(), 36);
        expected.sort();
        // Equality works both ways: a field that is no longer saved fails, and so does a new key
        // not listed here.
        QCOMPARE(keys, expected);
        QCOMPARE(reread.value(QStringLiteral("FramingDelimiterHex")).toString(),
                 QStringLiteral("0d0aff"));
        // A load would raise this 0 to 1 and lower the watermark below to the queue limit. The raw
        // keys show that the correction belongs to loading.
        QCOMPARE(reread.value(QStringLiteral("FramingIdleGapMs")).toInt(), 0);
        QCOMPARE(reread.value(QStringLiteral("HighWatermark")).toLongLong(), 999999999);
        QCOMPARE(reread.value(QStringLiteral("Name")).toString(), c.name);
        QCOMPARE(reread.value(QStringLiteral("ListenPort")).toInt(), 4001);
        QCOMPARE(reread.value(QStringLiteral("FanoutMode")).toInt(), 1);
        QCOMPARE(reread.value(QStringLiteral("AllowedPeers")).toStringList(), c.allowedPeers);
        QCOMPARE(reread.value(QStringLiteral("ListenAllInterfaces")).toBool(), false);
    }

    // Groups from the new count up to the old one go; those beyond the old count are not
    // looked for.
    void saveRemovesOldGroups()
    {
        QSettings s(freshPath(), QSettings::IniFormat);
        BridgeConfig c;
        BridgeCodec::save(s, {c, c, c});
        // Saving an empty list must still clear groups 0 to 2, which the old count of 3 says are
        // there.
        BridgeCodec::save(s, {});
        QCOMPARE(s.value(QStringLiteral("Bridge/Count")).toInt(), 0);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!s.contains(QStringLiteral("Bridge/%1/PortA").arg(i)));

        s.setValue(QStringLiteral("Bridge/Count"), 5);
        // Eight groups under a count of 5: groups 5 to 7 are outside what the count covers.
        // `Stray` is a key the codec does not know, which shows whether a group was cleared or
        // just written over.
        for (int i = 0; i < 8; ++i)
            writeGroup(s, i, {{"Name", QStringLiteral("old%1").arg(i)}, {"Stray", 1}});
        c.name = QStringLiteral("new");
        BridgeCodec::save(s, {c, c});
        QCOMPARE(s.value(QStringLiteral("Bridge/Count")).toInt(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(s.value(QStringLiteral("Bridge/%1/Name").arg(i)).toString(),
                     QStringLiteral("new"));
            QVERIFY(s.contains(QStringLiteral("Bridge/%1/Stray").arg(i))); // overwritten key by key
        }
        // Groups 2 to 4 lie between the new count and the old one. No key may be left in them, not
        // even the unknown one.
        for (int i = 2; i < 5; ++i) {
            s.beginGroup(QStringLiteral("Bridge/%1").arg(i));
            QVERIFY(s.childKeys().isEmpty());
            // Keys are relative to the open group, so it has to be closed before the next
            // beginGroup() and before full keys are used again.
            s.endGroup();
        }
        // Beyond the old count of 5 nothing is removed, although these groups exist.
        for (int i = 5; i < 8; ++i)
            QVERIFY(s.contains(QStringLiteral("Bridge/%1/Name").arg(i)));
    }

    // Records whose values are in range and whose ends are set come back as they were,
    // through a file, names and paths with the characters an INI file must escape included.
    void roundTrip()
    {
        // A fixed seed gives the same 40 records in each run, so a failure can be repeated.
        QRandomGenerator rng(2217);
        // Separators, quotes, a backslash, brackets, a tab and two characters outside ASCII.
        const QString oddChars = QStringLiteral("a ,;=\"\\#[]/@%\u4E2D\u00E9\t");
        const auto text = [&](int maxLen) {
            QString t;
            // bounded() leaves out its upper end, so + 1 makes `maxLen` itself possible; 0 gives
            // an empty text.
            const int n = rng.bounded(maxLen + 1);
            for (int i = 0; i < n; ++i)
                t += oddChars.at(rng.bounded(oddChars.size()));
            return t;
        };
        QList<BridgeConfig> bridges;
        for (int i = 0; i < 40; ++i) {
            BridgeConfig c;
            c.name = text(12);
            c.portA = rng.bounded(16);
            c.useBuiltinListener = rng.bounded(2);
            // Follows from the listener flag, since -1 without a listener would drop the record on
            // loading and shift the later ones.
            c.portB = c.useBuiltinListener ? -1 : rng.bounded(16);
            c.listenPort = quint16(rng.bounded(65536));
            c.listenAllInterfaces = rng.bounded(2);
            c.direction = BridgeDirection(rng.bounded(3));
            c.enabled = rng.bounded(2);
            c.autoOpenPeer = rng.bounded(2);
            c.showForwardedInDisplay = rng.bounded(2);
            // The factor 7 takes values beyond 32 bits, up to about 7.5 billion. Negative ones may
            // occur because this rate is not clamped.
            c.displayMuteBytesPerSec = qint64(rng.bounded(-1000, 1 << 30)) * 7;
            c.framing.mode = BridgeFramingMode(rng.bounded(4));
            c.framing.idleGapMs = rng.bounded(1, 60001);
            // One to four bytes and never none: a load turns an empty delimiter into another
            // framing mode.
            c.framing.delimiter = QByteArray(rng.bounded(1, 5), Qt::Uninitialized);
            for (char &b : c.framing.delimiter)
                b = char(rng.bounded(256));
            c.framing.fixedLength = rng.bounded(1, 1048577);
            c.framing.maxBytes = rng.bounded(1, 1048577);
            c.framing.maxHoldMs = rng.bounded(1, 60001);
            // The fields are drawn one by one and may contradict each other, for instance a fixed
            // length of 5000 with a maximum of 100. Loading would correct that, and the record
            // would not come back as saved, so it is corrected before saving.
            c.framing = c.framing.sanitized();
            c.flow.queueLimitBytes = rng.bounded(1, 1 << 30);
            c.flow.highWatermark = rng.bounded(1, 1 << 30);
            c.flow.lowWatermark = rng.bounded(0, 1 << 30);
            c.flow.sinkPendingLimitBytes = rng.bounded(1, 268435457);
            c.flow.overflowPolicy = BridgeOverflowPolicy(rng.bounded(4));
            c.flow.floodGuardEnabled = rng.bounded(2);
            c.flow.floodRateBytesPerSec = 1024 + qint64(rng.bounded(1 << 30)) * 3;
            c.flow.floodWindowMs = rng.bounded(100, 600001);
            // Needed for the same reason: random watermarks can lie above the queue limit or in
            // the wrong order.
            c.flow = c.flow.sanitized();
            c.fanoutMode = FanoutMode(rng.bounded(3));
            c.udpTargetMode = UdpTargetMode(rng.bounded(3));
            c.protocol = ProtocolMode(rng.bounded(4));
            c.modbusTransactionTimeoutMs = rng.bounded(1, 600001);
            c.arbiterResponseTimeoutMs = rng.bounded(1, 600001);
            c.arbiterMaxQueuedRequests = rng.bounded(1, 4097);
            // The loop draws its count once, from 0 to 3. The entries have no outer spaces, as
            // loading would trim them.
            for (int k = rng.bounded(4); k > 0; --k)
                c.allowedPeers << QStringLiteral("10.%1.0.0/16").arg(rng.bounded(256));
            // Either no path or one that begins with /tmp/ and ends in "x", so it is never blank
            // and the odd characters stay inside it.
            c.logFilePath = rng.bounded(2) ? QStringLiteral("/tmp/") + text(8) + QStringLiteral("x")
                                           : QString();
            // Set only together with a path, because loading switches capture off without one.
            c.logEnabled = !c.logFilePath.isEmpty() && rng.bounded(2);
            c.logHex = rng.bounded(2);
            // Starts at the lower bound of 4096 and reaches past 32 bits.
            c.logRotateBytes = 4096 + qint64(rng.bounded(1 << 30)) * 5;
            bridges << c;
        }
        QSettings s(freshPath(), QSettings::IniFormat);
        BridgeCodec::save(s, bridges);
        s.sync();
        QSettings reread(s.fileName(), QSettings::IniFormat);
        const QList<BridgeConfig> loaded = BridgeCodec::load(reread);
        // A difference in size ends the test here, before at() could go past the end of the loaded
        // list.
        QCOMPARE(loaded.size(), bridges.size());
        for (int i = 0; i < bridges.size(); ++i)
            QCOMPARE(configLines(loaded.at(i)), configLines(bridges.at(i)));
    }
};

// The .moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
PELORIN_TEST_MAIN(TestBridgeCodec)
#include "tst_bridge_codec.moc"
