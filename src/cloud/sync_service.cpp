// The settings-sync snapshot: what of the remembered session state travels, in which JSON
// form, and how strictly it is read back.
#include "cloud/sync_service.h"

#include "port/config.h"
#include "port/settings_service.h"
#include "port/wire_text_codec.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonValue>
#include <QSerialPort>

#include <cmath>
#include <functional>
#include <limits>

namespace {

const QString kSchema = QStringLiteral("vyn.session-settings");
constexpr int kVersion = 1;

// ---- strict readers: a member of another JSON type keeps the fallback ----

int intValue(const QJsonObject &object, const QString &key, int fallback)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || !it->isDouble())
        return fallback;
    const double value = it->toDouble();
    if (!std::isfinite(value) || std::floor(value) != value ||
        value < double(std::numeric_limits<int>::min()) ||
        value > double(std::numeric_limits<int>::max()))
        return fallback;
    return int(value);
}

bool boolValue(const QJsonObject &object, const QString &key, bool fallback)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || !it->isBool())
        return fallback;
    return it->toBool();
}

QString stringValue(const QJsonObject &object, const QString &key, const QString &fallback)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || !it->isString())
        return fallback;
    return it->toString();
}

QStringList toStringList(const QJsonArray &array)
{
    QStringList list;
    list.reserve(array.size());
    for (const QJsonValue &value : array)
        list.append(value.isString() ? value.toString() : QString());
    return list;
}

// ---- domains: what this computer's own readers and editors accept ----

// An integer member taken only when `accepts` says so; otherwise the current value stays.
void takeInt(const QJsonObject &object, const QString &key, int *field,
             const std::function<bool(int)> &accepts)
{
    const int value = intValue(object, key, *field);
    if (accepts(value))
        *field = value;
}

auto within(int low, int high)
{
    return [low, high](int value) { return value >= low && value <= high; };
}

bool knownConnectionMode(int mode)
{
    return (mode >= SerialPortMode && mode <= TcpClientMode) ||
           (mode >= UdpServerMode && mode <= LiveRelayMode);
}

bool knownParity(int parity)
{
    switch (parity) {
    case QSerialPort::NoParity:
    case QSerialPort::EvenParity:
    case QSerialPort::OddParity:
    case QSerialPort::SpaceParity:
    case QSerialPort::MarkParity:
        return true;
    default:
        return false;
    }
}

bool knownStopBits(int stopBits)
{
    return stopBits == QSerialPort::OneStop || stopBits == QSerialPort::OneAndHalfStop ||
           stopBits == QSerialPort::TwoStop;
}

// The receive view's buffer as its editor offers it: 1 to 1024 MiB, held in bytes.
constexpr int kMiB = 1024 * 1024;
constexpr int kMinDisplayBuffer = kMiB;
constexpr int kMaxDisplayBuffer = 1024 * kMiB;
// The auto line-feed gap as the settings panel offers it.
constexpr int kMinAutoFeedMs = 10;
constexpr int kMaxAutoFeedMs = 1000000;

void takeList(const QJsonObject &object, const QString &key, QStringList *field)
{
    const QJsonValue value = object.value(key);
    if (value.isArray())
        *field = toStringList(value.toArray());
}

// A text that names no colour gives an invalid colour, as a local read of the store does.
void takeColor(const QJsonObject &object, const QString &key, QColor *field)
{
    if (!object.value(key).isString())
        return;
    *field = QColor::fromString(object.value(key).toString());
}

QJsonArray toArray(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

} // namespace

QJsonObject SyncService::toSnapshot(const SessionState &state, const QString &cid, int language,
                                    bool includeSendHistory)
{
    const QJsonObject serial{
        {QStringLiteral("baud_rate"), state.baudRate},
        {QStringLiteral("data_bits"), state.dataBits},
        {QStringLiteral("stop_bits"), state.stopBits},
        {QStringLiteral("parity"), state.parity},
        {QStringLiteral("flow_control"), state.flowControl},
    };
    const QJsonObject network{
        {QStringLiteral("target_host"), state.targetHost},
        {QStringLiteral("target_hosts"), toArray(state.targetHosts)},
        {QStringLiteral("target_port"), state.targetPort},
        {QStringLiteral("udp_local_port"), int(state.udpLocalPort)},
        {QStringLiteral("udp_server_port"), int(state.udpServerPort)},
    };
    const QJsonObject connection{
        {QStringLiteral("conn_mode"), state.connMode},
        {QStringLiteral("port_name"), state.portName},
        {QStringLiteral("serial"), serial},
        {QStringLiteral("network"), network},
    };
    const QJsonObject font{
        {QStringLiteral("family"), fontFamilyForStore(state.font)},
        {QStringLiteral("point_size"), state.font.pointSize()},
    };
    const QJsonObject colors{
        {QStringLiteral("send_text"), state.sendTextColor.name(QColor::HexRgb)},
        {QStringLiteral("receive_text"), state.receiveTextColor.name(QColor::HexRgb)},
    };
    const QJsonObject display{
        {QStringLiteral("receive_msg_format"), state.receiveMsgFormat},
        {QStringLiteral("send_msg_format"), state.sendMsgFormat},
        {QStringLiteral("receive_encoding"),
         WireTextCodecRegistry::normalizeName(state.receiveEncoding)},
        {QStringLiteral("send_encoding"), WireTextCodecRegistry::normalizeName(state.sendEncoding)},
        {QStringLiteral("send_checksum"), state.sendChecksum},
        {QStringLiteral("send_escapes"), state.sendEscapes},
        {QStringLiteral("rx_auto_feed_line"), state.rxAutoFeedLine},
        {QStringLiteral("rx_line_ending_mode"), state.rxLineEndingMode},
        {QStringLiteral("tx_auto_feed_line"), state.txAutoFeedLine},
        {QStringLiteral("tx_line_ending_mode"), state.txLineEndingMode},
        {QStringLiteral("terminal_enter_mode"), state.terminalEnterMode},
        {QStringLiteral("auto_feed_interval"), state.autoFeedInterval},
        {QStringLiteral("splitter_left"), state.splitterLeft},
        {QStringLiteral("splitter_right"), state.splitterRight},
        {QStringLiteral("display_send_msg"), state.displaySendMsg},
        {QStringLiteral("local_echo"), state.localEcho},
        {QStringLiteral("display_msg_time"), state.displayMsgTime},
        {QStringLiteral("rx_time_format"), state.rxTimeFormat},
        {QStringLiteral("tx_time_format"), state.txTimeFormat},
        {QStringLiteral("display_buffer_size"), state.displayBufferSize},
        {QStringLiteral("font"), font},
        {QStringLiteral("format_display_color"), state.formatDisplayColor},
        {QStringLiteral("colors"), colors},
    };
    const QJsonObject behavior{
        {QStringLiteral("auto_reconnect"), state.autoReconnect},
        {QStringLiteral("restore_last_connection"), state.restoreLastConnection},
        {QStringLiteral("language"), language},
    };
    QJsonObject settings{
        {QStringLiteral("connection"), connection},
        {QStringLiteral("display"), display},
        {QStringLiteral("behavior"), behavior},
    };
    if (includeSendHistory)
        settings.insert(QStringLiteral("send_history"), toArray(state.sendList));
    return QJsonObject{
        {QStringLiteral("schema"), kSchema},
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("app_version"), Config::appVersion()},
        {QStringLiteral("updated_by"), QJsonObject{{QStringLiteral("cid"), cid}}},
        {QStringLiteral("settings"), settings},
    };
}

bool SyncService::applySnapshot(const QJsonObject &snapshot, SessionState *state, int *language)
{
    if (!state)
        return false;
    if (stringValue(snapshot, QStringLiteral("schema"), QString()) != kSchema)
        return false;
    if (intValue(snapshot, QStringLiteral("version"), 0) != kVersion)
        return false;

    // A missing or non-object section reads as empty: its fields keep their values.
    const auto section = [](const QJsonObject &parent, const char *key) {
        return parent.value(QLatin1String(key)).toObject();
    };
    const QJsonObject settings = section(snapshot, "settings");
    const QJsonObject connection = section(settings, "connection");
    const QJsonObject serial = section(connection, "serial");
    const QJsonObject network = section(connection, "network");
    const QJsonObject display = section(settings, "display");
    const QJsonObject font = section(display, "font");
    const QJsonObject colors = section(display, "colors");
    const QJsonObject behavior = section(settings, "behavior");

    SessionState &s = *state;
    const auto lineEnding = within(LineEndingNone, LineEndingLFCR);
    const auto format = within(HexFormat, TextFormat);
    const auto nonNegative = [](int value) { return value >= 0; };

    takeInt(connection, QStringLiteral("conn_mode"), &s.connMode, knownConnectionMode);
    s.portName = stringValue(connection, QStringLiteral("port_name"), s.portName);
    takeInt(serial, QStringLiteral("baud_rate"), &s.baudRate, [](int baud) { return baud > 0; });
    takeInt(serial, QStringLiteral("data_bits"), &s.dataBits,
            within(QSerialPort::Data5, QSerialPort::Data8));
    takeInt(serial, QStringLiteral("stop_bits"), &s.stopBits, knownStopBits);
    takeInt(serial, QStringLiteral("parity"), &s.parity, knownParity);
    takeInt(serial, QStringLiteral("flow_control"), &s.flowControl,
            within(QSerialPort::NoFlowControl, QSerialPort::SoftwareControl));

    s.targetHost = stringValue(network, QStringLiteral("target_host"), s.targetHost);
    takeList(network, QStringLiteral("target_hosts"), &s.targetHosts);
    takeInt(network, QStringLiteral("target_port"), &s.targetPort, within(0, 65535));
    // A UDP port keeps its low 16 bits, as a local read of the store does.
    s.udpLocalPort = quint16(intValue(network, QStringLiteral("udp_local_port"), s.udpLocalPort));
    s.udpServerPort =
        quint16(intValue(network, QStringLiteral("udp_server_port"), s.udpServerPort));

    takeInt(display, QStringLiteral("receive_msg_format"), &s.receiveMsgFormat, format);
    takeInt(display, QStringLiteral("send_msg_format"), &s.sendMsgFormat, format);
    takeInt(display, QStringLiteral("send_checksum"), &s.sendChecksum,
            within(ChecksumNone, ChecksumCrc32));
    s.sendEscapes = boolValue(display, QStringLiteral("send_escapes"), s.sendEscapes);
    s.receiveEncoding = WireTextCodecRegistry::normalizeName(
        stringValue(display, QStringLiteral("receive_encoding"), s.receiveEncoding));
    s.sendEncoding = WireTextCodecRegistry::normalizeName(
        stringValue(display, QStringLiteral("send_encoding"), s.sendEncoding));
    s.rxAutoFeedLine = boolValue(display, QStringLiteral("rx_auto_feed_line"), s.rxAutoFeedLine);
    takeInt(display, QStringLiteral("rx_line_ending_mode"), &s.rxLineEndingMode, lineEnding);
    s.txAutoFeedLine = boolValue(display, QStringLiteral("tx_auto_feed_line"), s.txAutoFeedLine);
    takeInt(display, QStringLiteral("tx_line_ending_mode"), &s.txLineEndingMode, lineEnding);
    takeInt(display, QStringLiteral("terminal_enter_mode"), &s.terminalEnterMode, lineEnding);
    takeInt(display, QStringLiteral("auto_feed_interval"), &s.autoFeedInterval,
            within(kMinAutoFeedMs, kMaxAutoFeedMs));
    takeInt(display, QStringLiteral("splitter_left"), &s.splitterLeft, nonNegative);
    takeInt(display, QStringLiteral("splitter_right"), &s.splitterRight, nonNegative);
    s.displaySendMsg = boolValue(display, QStringLiteral("display_send_msg"), s.displaySendMsg);
    s.localEcho = boolValue(display, QStringLiteral("local_echo"), s.localEcho);
    s.displayMsgTime = boolValue(display, QStringLiteral("display_msg_time"), s.displayMsgTime);
    s.rxTimeFormat = stringValue(display, QStringLiteral("rx_time_format"), s.rxTimeFormat);
    s.txTimeFormat = stringValue(display, QStringLiteral("tx_time_format"), s.txTimeFormat);
    takeInt(display, QStringLiteral("display_buffer_size"), &s.displayBufferSize,
            within(kMinDisplayBuffer, kMaxDisplayBuffer));

    // The font as a local read of the store makes it: an installed family (else the default
    // monospace one) at a normal weight, 12 points for a size below 1.
    const int pointSize = intValue(font, QStringLiteral("point_size"), s.font.pointSize());
    const QString family = stringValue(font, QStringLiteral("family"), fontFamilyForStore(s.font));
    s.font = resolveDisplayFont(family, pointSize);

    s.formatDisplayColor =
        boolValue(display, QStringLiteral("format_display_color"), s.formatDisplayColor);
    takeColor(colors, QStringLiteral("send_text"), &s.sendTextColor);
    takeColor(colors, QStringLiteral("receive_text"), &s.receiveTextColor);

    s.autoReconnect = boolValue(behavior, QStringLiteral("auto_reconnect"), s.autoReconnect);
    s.restoreLastConnection =
        boolValue(behavior, QStringLiteral("restore_last_connection"), s.restoreLastConnection);
    if (language && behavior.contains(QLatin1String("language")))
        takeInt(behavior, QStringLiteral("language"), language, within(0, 2));
    takeList(settings, QStringLiteral("send_history"), &s.sendList);
    return true;
}
