/*
 * Checks both directions of the session snapshot: toSnapshot writing a SessionState as JSON, and
 * applySnapshot reading such JSON back over a local state. Tests start from a fixed local state,
 * usually build a small snapshot around one member, apply it and compare the state field by field
 * through string keys. A key leads to its value through one table and to its place in the JSON
 * through another, so a data row needs only a key, a JSON text and an expected value. Fonts
 * resolve against a fixed family list that is installed before the first test and removed after
 * the last.
 */
#include "cloud/sync_service.h"

#include "port/config.h"
#include "port/settings_service.h"
#include "support/test_support.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// The fonts these tests see, whatever this machine has installed.
const QStringList kFamilies = {QStringLiteral("DejaVu Sans Mono"),
                               QStringLiteral("Liberation Mono"), QStringLiteral("Courier New")};

// A local state whose carried fields all differ from the defaults.
SessionState localState()
{
    // Starting from the defaults leaves fields that a snapshot does not carry at their default.
    // The values set below must also be ones the readers accept, because roundTrip sends them
    // through applySnapshot and expects them all back: an interval of 250, for instance, lies
    // above the refused 9.
    SessionState s = SettingsService::defaults();
    s.connMode = 2;
    s.portName = QStringLiteral("/dev/ttyUSB3");
    s.baudRate = 19200;
    s.dataBits = 7;
    s.stopBits = 2;
    s.parity = 2;
    s.flowControl = 1;
    s.targetHost = QStringLiteral("10.0.0.7");
    s.targetHosts = {QStringLiteral("a"), QStringLiteral("b")};
    s.targetPort = 4001;
    s.udpLocalPort = 50001;
    s.udpServerPort = 50002;
    s.receiveMsgFormat = 1;
    s.sendMsgFormat = 1;
    s.receiveEncoding = QStringLiteral("GBK");
    s.sendEncoding = QStringLiteral("Big5");
    s.sendChecksum = 4;
    s.sendEscapes = true;
    s.rxAutoFeedLine = true;
    s.rxLineEndingMode = 3;
    s.txAutoFeedLine = true;
    s.txLineEndingMode = 2;
    s.terminalEnterMode = 4;
    s.autoFeedInterval = 250;
    s.splitterLeft = 120;
    s.splitterRight = 480;
    s.displaySendMsg = true;
    s.localEcho = true;
    s.displayMsgTime = true;
    s.rxTimeFormat = QStringLiteral("<rx> ");
    s.txTimeFormat = QStringLiteral("<tx> ");
    s.displayBufferSize = 2 * 1024 * 1024;
    // Courier New is in kFamilies, so this needs the lister that initTestCase installs. It is also
    // not the first family there, which lets a test tell a kept local font from a fallback.
    s.font = resolveDisplayFont(QStringLiteral("Courier New"), 15);
    s.formatDisplayColor = true;
    s.sendTextColor = QColor(0x12, 0x34, 0x56);
    s.receiveTextColor = QColor(0xab, 0xcd, 0xef);
    s.sendList = {QStringLiteral("AT"), QStringLiteral("ATI")};
    s.restoreLastConnection = false;
    s.autoReconnect = true;
    return s;
}

// One carried field of the state by its snapshot key.
QVariant field(const SessionState &s, const QString &key)
{
    // Built once, on first use. Wrapping each value in a QVariant lets callers compare fields of
    // different types with one operator. The UDP ports are cast to int so that they have the same
    // type as the int literals in the data rows.
    static const QHash<QString, std::function<QVariant(const SessionState &)>> fields = {
        {"conn_mode", [](auto &s) { return QVariant(s.connMode); }},
        {"port_name", [](auto &s) { return QVariant(s.portName); }},
        {"baud_rate", [](auto &s) { return QVariant(s.baudRate); }},
        {"data_bits", [](auto &s) { return QVariant(s.dataBits); }},
        {"stop_bits", [](auto &s) { return QVariant(s.stopBits); }},
        {"parity", [](auto &s) { return QVariant(s.parity); }},
        {"flow_control", [](auto &s) { return QVariant(s.flowControl); }},
        {"target_host", [](auto &s) { return QVariant(s.targetHost); }},
        {"target_hosts", [](auto &s) { return QVariant(s.targetHosts); }},
        {"target_port", [](auto &s) { return QVariant(s.targetPort); }},
        {"udp_local_port", [](auto &s) { return QVariant(int(s.udpLocalPort)); }},
        {"udp_server_port", [](auto &s) { return QVariant(int(s.udpServerPort)); }},
        {"receive_msg_format", [](auto &s) { return QVariant(s.receiveMsgFormat); }},
        {"send_msg_format", [](auto &s) { return QVariant(s.sendMsgFormat); }},
        {"receive_encoding", [](auto &s) { return QVariant(s.receiveEncoding); }},
        {"send_encoding", [](auto &s) { return QVariant(s.sendEncoding); }},
        {"send_checksum", [](auto &s) { return QVariant(s.sendChecksum); }},
        {"send_escapes", [](auto &s) { return QVariant(s.sendEscapes); }},
        {"rx_auto_feed_line", [](auto &s) { return QVariant(s.rxAutoFeedLine); }},
        {"rx_line_ending_mode", [](auto &s) { return QVariant(s.rxLineEndingMode); }},
        {"tx_auto_feed_line", [](auto &s) { return QVariant(s.txAutoFeedLine); }},
        {"tx_line_ending_mode", [](auto &s) { return QVariant(s.txLineEndingMode); }},
        {"terminal_enter_mode", [](auto &s) { return QVariant(s.terminalEnterMode); }},
        {"auto_feed_interval", [](auto &s) { return QVariant(s.autoFeedInterval); }},
        {"splitter_left", [](auto &s) { return QVariant(s.splitterLeft); }},
        {"splitter_right", [](auto &s) { return QVariant(s.splitterRight); }},
        {"display_send_msg", [](auto &s) { return QVariant(s.displaySendMsg); }},
        {"local_echo", [](auto &s) { return QVariant(s.localEcho); }},
        {"display_msg_time", [](auto &s) { return QVariant(s.displayMsgTime); }},
        {"rx_time_format", [](auto &s) { return QVariant(s.rxTimeFormat); }},
        {"tx_time_format", [](auto &s) { return QVariant(s.txTimeFormat); }},
        {"display_buffer_size", [](auto &s) { return QVariant(s.displayBufferSize); }},
        {"family", [](auto &s) { return QVariant(s.font.family()); }},
        {"point_size", [](auto &s) { return QVariant(s.font.pointSize()); }},
        {"format_display_color", [](auto &s) { return QVariant(s.formatDisplayColor); }},
        {"send_text", [](auto &s) { return QVariant(s.sendTextColor); }},
        {"receive_text", [](auto &s) { return QVariant(s.receiveTextColor); }},
        {"auto_reconnect", [](auto &s) { return QVariant(s.autoReconnect); }},
        {"restore_last_connection", [](auto &s) { return QVariant(s.restoreLastConnection); }},
        {"send_history", [](auto &s) { return QVariant(s.sendList); }},
    };
    // The key must be in the table: an unknown one yields an empty std::function, and calling that
    // throws std::bad_function_call.
    return fields.value(key)(s);
}

// Where each key sits in "settings".
QStringList pathOf(const QString &key)
{
    // Only keys outside "display" are listed. A new field that lives elsewhere needs an entry
    // here, or its test row would put it under "display", where the reader would not find it.
    static const QHash<QString, QString> paths = {
        {"conn_mode", "connection"},
        {"port_name", "connection"},
        {"baud_rate", "connection/serial"},
        {"data_bits", "connection/serial"},
        {"stop_bits", "connection/serial"},
        {"parity", "connection/serial"},
        {"flow_control", "connection/serial"},
        {"target_host", "connection/network"},
        {"target_hosts", "connection/network"},
        {"target_port", "connection/network"},
        {"udp_local_port", "connection/network"},
        {"udp_server_port", "connection/network"},
        {"family", "display/font"},
        {"point_size", "display/font"},
        {"send_text", "display/colors"},
        {"receive_text", "display/colors"},
        {"auto_reconnect", "behavior"},
        {"restore_last_connection", "behavior"},
        {"send_history", ""},
    };
    // An empty path means the member sits directly in "settings", as send_history does. It is
    // handled apart because splitting an empty string gives a list with one empty part, which
    // would nest the member under an empty name.
    const QString path = paths.value(key, QStringLiteral("display"));
    return path.isEmpty() ? QStringList() : path.split(QLatin1Char('/'));
}

// Wraps one member in its parent objects, working from the innermost name outwards. With path
// {"connection", "serial"} and key "baud_rate" it makes {"baud_rate": v}, then {"serial": {...}},
// then {"connection": {...}}. An empty path returns the bare member.
QJsonObject nest(const QStringList &path, const QString &key, const QJsonValue &value)
{
    QJsonObject object{{key, value}};
    for (auto it = path.crbegin(); it != path.crend(); ++it)
        object = QJsonObject{{*it, object}};
    return object;
}

// Supplies the schema and version that applySnapshot accepts, so a test using it exercises the
// settings and not the compatibility check.
QJsonObject snapshotWith(const QJsonObject &settings)
{
    return {{"schema", "vyn.session-settings"}, {"version", 1}, {"settings", settings}};
}

// Turns a JSON text into a value. The brackets are needed because QJsonDocument takes only an
// array or an object at the top level, so a bare 5 or null would not parse. A malformed text gives
// an empty array and thus an undefined value.
QJsonValue parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

// Every carried field of two states is equal (fonts by family and size).
void compareCarried(const SessionState &a, const SessionState &b)
{
    // This list repeats the keys of field(); a carried field missing here is compared by neither
    // roundTrip nor incompatible.
    for (const char *key : {"conn_mode",
                            "port_name",
                            "baud_rate",
                            "data_bits",
                            "stop_bits",
                            "parity",
                            "flow_control",
                            "target_host",
                            "target_hosts",
                            "target_port",
                            "udp_local_port",
                            "udp_server_port",
                            "receive_msg_format",
                            "send_msg_format",
                            "receive_encoding",
                            "send_encoding",
                            "send_checksum",
                            "send_escapes",
                            "rx_auto_feed_line",
                            "rx_line_ending_mode",
                            "tx_auto_feed_line",
                            "tx_line_ending_mode",
                            "terminal_enter_mode",
                            "auto_feed_interval",
                            "splitter_left",
                            "splitter_right",
                            "display_send_msg",
                            "local_echo",
                            "display_msg_time",
                            "rx_time_format",
                            "tx_time_format",
                            "display_buffer_size",
                            "family",
                            "point_size",
                            "format_display_color",
                            "send_text",
                            "receive_text",
                            "auto_reconnect",
                            "restore_last_connection",
                            "send_history"}) {
        // QFAIL records the failure and returns from this helper alone, so the first differing key
        // ends the comparison while the calling test runs on.
        if (field(a, QLatin1String(key)) != field(b, QLatin1String(key)))
            QFAIL(qPrintable(QStringLiteral("%1 differs").arg(QLatin1String(key))));
    }
}

} // namespace

// Qt Test runs initTestCase first and cleanupTestCase last. A slot whose name ends in _data fills
// the table for the slot of the same name, which then runs once per row. Each test builds its own
// states, so the font lister is the only thing they share.
class TestSyncService : public QObject
{
    Q_OBJECT

private:
    // The lister that was active before the tests, held so that cleanupTestCase can put it back.
    FontFamilyLister m_previousLister;

private slots:
    void initTestCase()
    {
        // The lister is swapped before the caches are cleared, so that nothing resolved from the
        // machine's real fonts survives into the tests.
        m_previousLister = setFontFamilyLister([] { return kFamilies; });
        resetDisplayFontCaches();
    }

    void cleanupTestCase()
    {
        // Same order as in initTestCase: restore first, then drop what was resolved from the test
        // families.
        setFontFamilyLister(m_previousLister);
        resetDisplayFontCaches();
    }

    // The snapshot's form: members, JSON types, canonical values.
    void snapshotForm()
    {
        SessionState s = localState();
        // These inputs are deliberately not in canonical form: an encoding alias, an encoding name
        // that ends up as UTF-8, a colour with alpha and a comma-separated family list. The checks
        // below expect GBK, UTF-8, #abcdef without the alpha, and the first family alone.
        s.receiveEncoding = QStringLiteral("cp936");
        s.sendEncoding = QStringLiteral("latin9");
        s.sendTextColor = QColor(0xAB, 0xCD, 0xEF, 0x40);
        s.font.setFamily(QStringLiteral("Liberation Mono,Courier New"));
        const QJsonObject snap = SyncService::toSnapshot(s, QString(), 2, false);
        QCOMPARE(snap.value("schema").toString(), QStringLiteral("vyn.session-settings"));
        QCOMPARE(snap.value("version").toVariant(), QVariant(qlonglong(1)));
        QCOMPARE(snap.value("app_version").toString(), Config::appVersion());
        // The presence check comes first because value() on a missing member also reads as an
        // empty string; the comparison alone could not tell an absent cid from an empty one.
        QVERIFY(snap.value("updated_by").toObject().contains("cid"));
        QCOMPARE(snap.value("updated_by").toObject().value("cid").toString(), QString());
        const QJsonObject settings = snap.value("settings").toObject();
        // The last argument is false here, so the history must be left out entirely and not
        // written as an empty list, which a reader would take as "clear the history".
        QVERIFY(!settings.contains("send_history"));
        const QJsonObject display = settings.value("display").toObject();
        QCOMPARE(display.value("receive_encoding").toString(), QStringLiteral("GBK"));
        QCOMPARE(display.value("send_encoding").toString(), QStringLiteral("UTF-8"));
        QCOMPARE(display.value("colors").toObject().value("send_text").toString(),
                 QStringLiteral("#abcdef"));
        QCOMPARE(display.value("font").toObject().value("family").toString(),
                 QStringLiteral("Liberation Mono"));
        // The language is no part of SessionState. It is passed to toSnapshot separately and ends
        // up under "behavior".
        QCOMPARE(settings.value("behavior").toObject().value("language").toInt(), 2);
        const QJsonObject network =
            settings.value("connection").toObject().value("network").toObject();
        // The types are checked directly, since a port written as text would still look plausible
        // in the output but be refused by the readers.
        QVERIFY(network.value("target_hosts").isArray());
        QVERIFY(network.value("udp_local_port").isDouble());

        // Integers only: the compact text holds no fraction or exponent.
        const QByteArray text = QJsonDocument(snap).toJson(QJsonDocument::Compact);
        // The pattern wants a number straight after the colon, which holds only in compact text;
        // the indented form puts a space there. A text such as "1.2" does not match, because a
        // quote follows its colon.
        QVERIFY2(!QRegularExpression(QStringLiteral(":-?\\d+[.eE]"))
                      .match(QString::fromUtf8(text))
                      .hasMatch(),
                 text.constData());

        // A font sized in pixels has no point size, and QFont reports -1 for it. The snapshot is
        // expected to carry that -1 unchanged.
        s.font.setPixelSize(14);
        const QJsonObject pixel = SyncService::toSnapshot(s, QStringLiteral("c1"), 0, true);
        QCOMPARE(pixel.value("settings")
                     .toObject()
                     .value("display")
                     .toObject()
                     .value("font")
                     .toObject()
                     .value("point_size")
                     .toInt(),
                 -1);
        // With the last argument true the history is written, in its original order.
        QCOMPARE(pixel.value("settings").toObject().value("send_history").toArray(),
                 QJsonArray({"AT", "ATI"}));
        QCOMPARE(pixel.value("updated_by").toObject().value("cid").toString(),
                 QStringLiteral("c1"));
    }

    // Each reader takes a member only when its JSON type and this computer's own domain
    // for the field allow; otherwise the local value stays.
    void readers_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QVariant>("expected"); // invalid: the local value is kept

        // Leaving out the expected value means "refused, the local value stays". A refused row
        // therefore has to use a value that differs from localState(), or taking and refusing it
        // would look the same.
        const auto row = [](const char *name, const char *key, const char *json,
                            QVariant expected = QVariant()) {
            QTest::newRow(name) << QString::fromLatin1(key) << parse(json) << expected;
        };
        // The local rate is 19200. Only a positive whole JSON number replaces it: digits in a
        // text, a fraction, zero and null are refused. 4294967296 is 2^32, which would turn into 0
        // if it were cut to 32 bits.
        row("baud as a number", "baud_rate", "115200", 115200);
        row("baud as a text of digits", "baud_rate", "\"115200\"");
        row("baud with a fraction", "baud_rate", "115200.5");
        row("baud beyond 32 bits", "baud_rate", "4294967296");
        row("baud 0", "baud_rate", "0");
        row("baud as null", "baud_rate", "null");
        // The accepted modes are not one unbroken range: 8 is taken while 3 is refused, so a plain
        // minimum and maximum check would not satisfy these rows.
        row("mode 8", "conn_mode", "8", 8);
        row("mode 42", "conn_mode", "42");
        row("mode 3 (unused)", "conn_mode", "3");
        row("mode -1", "conn_mode", "-1");
        row("data bits 5", "data_bits", "5", 5);
        row("data bits 9", "data_bits", "9");
        // The serial values follow the QSerialPort enums, where 3 stands for one and a half stop
        // bits and parity has no value 1.
        row("stop bits 1.5 as Qt has it", "stop_bits", "3", 3);
        row("stop bits 4", "stop_bits", "4");
        row("parity odd", "parity", "3", 3);
        row("parity 1 (no such value)", "parity", "1");
        row("parity mark", "parity", "5", 5);
        row("flow control 2", "flow_control", "2", 2);
        row("flow control 3", "flow_control", "3");
        // The target port is checked against its range, so 0 is taken and 65536 refused.
        row("target port 0", "target_port", "0", 0);
        row("target port 65536", "target_port", "65536");
        // Unlike the target port, the UDP ports wrap to 16 bits instead of being refused: 70000 -
        // 65536 = 4464, and -1 becomes 65535. A text is still refused, since the type check
        // applies first.
        row("udp port 70000 keeps 16 bits", "udp_local_port", "70000", 4464);
        row("udp port -1", "udp_server_port", "-1", 65535);
        row("udp port as text", "udp_local_port", "\"80\"");
        // Both formats are 1 locally. Zero is refused here, although it is a proper value for
        // fields such as the enter mode or the splitters.
        row("format hex", "receive_msg_format", "1", 1);
        row("format 0", "send_msg_format", "0");
        row("format 3", "receive_msg_format", "3");
        row("checksum 5", "send_checksum", "5", 5);
        row("checksum 6", "send_checksum", "6");
        row("line ending 4", "rx_line_ending_mode", "4", 4);
        row("line ending 5", "tx_line_ending_mode", "5");
        row("enter mode 0", "terminal_enter_mode", "0", 0);
        row("enter mode -1", "terminal_enter_mode", "-1");
        // The lower bound is inclusive: 10 is taken and 9 is kept out.
        row("auto feed 10", "auto_feed_interval", "10", 10);
        row("auto feed 9", "auto_feed_interval", "9");
        row("auto feed 1000001", "auto_feed_interval", "1000001");
        row("buffer 1 MiB", "display_buffer_size", "1048576", 1048576);
        // 1073741824 is 1024 * 1024 * 1024, the largest size taken; one byte more leaves the local
        // 2097152 in place.
        row("buffer 1 GiB", "display_buffer_size", "1073741824", 1073741824);
        row("buffer 0", "display_buffer_size", "0");
        row("buffer 1 GiB + 1", "display_buffer_size", "1073741825");
        row("splitter 0", "splitter_left", "0", 0);
        row("splitter -1", "splitter_right", "-1");
        // There is no conversion between numbers, texts and booleans: 1 is not true, and the text
        // "false" is not false.
        row("escapes 1 is no bool", "send_escapes", "1");
        row("escapes false", "send_escapes", "false", false);
        row("reconnect as text", "auto_reconnect", "\"false\"");
        row("restore true", "restore_last_connection", "true", true);
        // An empty QString still makes a valid QVariant, so this row expects the name to become
        // empty and not the local one to stay.
        row("port name empty", "port_name", "\"\"", QString());
        row("port name as number", "port_name", "5");
        row("time format null", "rx_time_format", "null");
        row("time format", "tx_time_format", "\"[t] \"", QStringLiteral("[t] "));
        // Aliases are reduced to one canonical name. A text naming no supported encoding, such as
        // latin9, becomes UTF-8 and does not keep the local GBK; only a value of the wrong JSON
        // type does that.
        row("encoding utf8", "receive_encoding", "\"utf8\"", QStringLiteral("UTF-8"));
        row("encoding utf_8", "receive_encoding", "\"utf_8\"", QStringLiteral("UTF-8"));
        row("encoding cp65001", "send_encoding", "\"cp65001\"", QStringLiteral("UTF-8"));
        row("encoding cp936", "send_encoding", "\"cp936\"", QStringLiteral("GBK"));
        row("encoding latin9", "receive_encoding", "\"latin9\"", QStringLiteral("UTF-8"));
        row("encoding as number", "receive_encoding", "7");
        row("colour #ff0000", "send_text", "\"#ff0000\"", QColor(Qt::red));
        row("colour keyword", "receive_text", "\"navy\"", QColor(0, 0, 128));
        row("colour as number", "send_text", "16711680");
        // A text that names no colour is still taken and leaves an invalid QColor, whereas a
        // number is refused. The QVariant around QColor() is valid, so the row does not mean
        // "kept".
        row("colour naming none", "send_text", "\"nocolour\"", QColor());
        row("hosts as a text", "target_hosts", "\"a\"");
        // An array is taken whole, with each element that is not a text turned into an empty one,
        // so the result keeps three entries. The reader checks the type of the container, not that
        // of its elements.
        row("hosts of mixed types", "target_hosts", "[\"x\", 5, null]", QStringList{"x", "", ""});
        // An empty array is a real value and clears the list; an absent or mistyped member leaves
        // it alone.
        row("hosts empty", "target_hosts", "[]", QStringList());
        row("history empty", "send_history", "[]", QStringList());
        row("history as object", "send_history", "{}");
        // Zero is replaced by 12, not by the local 15, so this is neither refused nor passed on as
        // it came.
        row("font size 0", "point_size", "0", 12);
        row("font size 20", "point_size", "20", 20);
        row("font size as text", "point_size", "\"20\"");
        row("font family installed", "family", "\"Liberation Mono\"",
            QStringLiteral("Liberation Mono"));
        // The fallback is a family from the test's list, not the local Courier New. Without the
        // fixed lister the result would depend on the machine.
        row("font family not installed", "family", "\"Wingdings\"",
            QStringLiteral("DejaVu Sans Mono"));
    }

    void readers()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QVariant, expected);
        const SessionState before = localState();
        SessionState state = before;
        int language = 2;
        // The snapshot holds just this one member. A refused value still makes applySnapshot
        // return true, because false is kept for snapshots that cannot be applied at all.
        QVERIFY(SyncService::applySnapshot(snapshotWith(nest(pathOf(key), key, value)), &state,
                                           &language));
        const QVariant want = expected.isValid() ? expected : field(before, key);
        // Colours are compared by validity and then by their #rrggbb name. Validity has to come
        // first, since an invalid QColor also gives "#000000" as its name and would pass for
        // black.
        if (want.userType() == QMetaType::QColor) {
            const QColor got = field(state, key).value<QColor>();
            QCOMPARE(got.isValid(), want.value<QColor>().isValid());
            if (got.isValid())
                QCOMPARE(got.name(), want.value<QColor>().name());
        } else {
            QCOMPARE(field(state, key), want);
        }
        // No row carries a language, so the caller's value must come through untouched.
        QCOMPARE(language, 2);
    }

    // Another schema or version: false, and neither the state nor the language changes.
    void incompatible_data()
    {
        QTest::addColumn<QJsonObject>("snapshot");
        // The settings are acceptable in themselves and differ from the local ones, with 115200
        // against 19200 and language 1 against 2. If the schema or version check let a snapshot
        // through, the change would show.
        const QJsonObject settings = nest({"connection", "serial"}, "baud_rate", 115200);
        const QJsonObject behavior = QJsonObject{{"behavior", QJsonObject{{"language", 1}}}};
        QJsonObject both = settings;
        // "behavior" is a sibling of "connection", so it can be added at the top level of the
        // nested object.
        both.insert("behavior", behavior.value("behavior"));
        QTest::newRow("version 2")
            << QJsonObject{{"schema", "vyn.session-settings"}, {"version", 2}, {"settings", both}};
        QTest::newRow("no version")
            << QJsonObject{{"schema", "vyn.session-settings"}, {"settings", both}};
        // The version must be a number, so the text "1" counts as incompatible. The schema is
        // compared with regard to case, as the next row shows.
        QTest::newRow("version as text") << QJsonObject{
            {"schema", "vyn.session-settings"}, {"version", "1"}, {"settings", both}};
        QTest::newRow("schema in capitals")
            << QJsonObject{{"schema", "VYN.session-settings"}, {"version", 1}, {"settings", both}};
        QTest::newRow("no schema") << QJsonObject{{"version", 1}, {"settings", both}};
    }

    void incompatible()
    {
        QFETCH(QJsonObject, snapshot);
        const SessionState before = localState();
        SessionState state = before;
        int language = 2;
        QVERIFY(!SyncService::applySnapshot(snapshot, &state, &language));
        compareCarried(state, before);
        QCOMPARE(language, 2);
        // A null state is refused even when the snapshot itself is compatible. The language
        // pointer, by contrast, may be null, as language() shows.
        QVERIFY(!SyncService::applySnapshot(snapshotWith({}), nullptr, &language));
    }

    void language_data()
    {
        QTest::addColumn<QJsonObject>("behavior");
        QTest::addColumn<bool>("nullPointer");
        QTest::addColumn<int>("expected");
        QTest::newRow("1 over 2") << QJsonObject{{"language", 1}} << false << 1;
        // Zero is a language of its own and must not be confused with a missing member, which
        // leaves the 2 in place.
        QTest::newRow("0 over 2") << QJsonObject{{"language", 0}} << false << 0;
        QTest::newRow("as text") << QJsonObject{{"language", "1"}} << false << 2;
        QTest::newRow("7 is no language") << QJsonObject{{"language", 7}} << false << 2;
        QTest::newRow("missing") << QJsonObject{{"auto_reconnect", true}} << false << 2;
        // The caller may decline the language by passing null; the rest of the snapshot is still
        // applied.
        QTest::newRow("null pointer") << QJsonObject{{"language", 1}} << true << 2;
    }

    void language()
    {
        QFETCH(QJsonObject, behavior);
        QFETCH(bool, nullPointer);
        QFETCH(int, expected);
        SessionState state = localState();
        int language = 2;
        // Success is expected in every row: an unusable language is skipped like any other refused
        // member and does not make the snapshot fail.
        QVERIFY(SyncService::applySnapshot(snapshotWith({{"behavior", behavior}}), &state,
                                           nullPointer ? nullptr : &language));
        QCOMPARE(language, expected);
    }

    // A compatible snapshot without settings changes nothing; a round trip moves every
    // carried field and leaves the others.
    void roundTrip()
    {
        const SessionState defaults = SettingsService::defaults();
        SessionState untouched = defaults;
        int language = 2;
        // "settings" is missing altogether, which counts as nothing to apply and not as an
        // incompatible snapshot.
        QVERIFY(SyncService::applySnapshot({{"schema", "vyn.session-settings"}, {"version", 1}},
                                           &untouched, &language));
        compareCarried(untouched, defaults);
        QCOMPARE(language, 2);

        SessionState source = localState();
        // These two fields are set on the source and must not reach the target, since they are not
        // carried. The two set on the target below test the other side, that applying does not
        // reset what the snapshot leaves out.
        source.dtrOn = false;
        source.logFilePath = QStringLiteral("/tmp/elsewhere");
        SessionState target = defaults;
        target.recentFiles = {QStringLiteral("/tmp/p.pelorin")};
        target.lastConnectionOpen = true;
        // Set to differ from the 1 that the snapshot carries, so that the later check proves it
        // was applied.
        language = 0;
        const QJsonObject snap = SyncService::toSnapshot(source, QStringLiteral("c"), 1, true);
        // Through text, as the service keeps it.
        const QJsonObject travelled =
            QJsonDocument::fromJson(QJsonDocument(snap).toJson()).object();
        QVERIFY(SyncService::applySnapshot(travelled, &target, &language));
        // The history is among the compared keys, so this holds only because the snapshot was made
        // with the history included.
        compareCarried(target, source);
        QCOMPARE(language, 1);
        QCOMPARE(target.dtrOn, defaults.dtrOn);
        QCOMPARE(target.logFilePath, defaults.logFilePath);
        QCOMPARE(target.recentFiles, QStringList{QStringLiteral("/tmp/p.pelorin")});
        QVERIFY(target.lastConnectionOpen);

        // Without the history the local one stays.
        SessionState keeps = defaults;
        // The source's own history is AT and ATI, so "mine" can survive only if the absent member
        // is left alone.
        keeps.sendList = {QStringLiteral("mine")};
        QVERIFY(SyncService::applySnapshot(SyncService::toSnapshot(source, {}, 1, false), &keeps,
                                           nullptr));
        QCOMPARE(keeps.sendList, QStringList{QStringLiteral("mine")});
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it, as the next
// line does.
PELORIN_TEST_MAIN(TestSyncService)
#include "tst_sync_service.moc"
