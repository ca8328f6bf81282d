#include "port/settings_service.h"

#include "port/utility.h"
#include "port/wire_text_codec.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QSettings>
#include <QWidget>

#include <limits>
#include <optional>

SessionState SettingsService::defaults()
{
    return SessionState();
}

Settings SettingsService::defaultPortSettings(const QString &portName)
{
    const SessionState state = defaults();
    Settings s;
    s.useRemoteSerialConfig = true;

    s.mode = state.connMode;
    s.name = portName;
    s.baudRate = state.baudRate;
    s.dataBits = state.dataBits;
    s.dataBitsText = QString::number(state.dataBits);
    s.parity = state.parity;
    s.stopBits = state.stopBits;
    s.flowControl = state.flowControl;
    // The texts of the default line values as the connection form shows them.
    s.parityText = QStringLiteral("None");
    s.stopBitsText = QStringLiteral("1");
    s.flowControlText = QStringLiteral("None");

    s.dtrOn = state.dtrOn;
    s.rtsOn = state.rtsOn;
    s.targetPort = state.targetPort;
    s.targetHost = state.targetHost;
    s.targetHosts = state.targetHosts;
    s.udpLocalPort = state.udpLocalPort;
    s.udpServerPort = state.udpServerPort;
    return s;
}

FormatSetting SettingsService::defaultFormatSettings()
{
    const SessionState state = defaults();
    FormatSetting f;
    f.SendInterval = 1000;
    f.SendTimeUnit = 1;

    f.ReceiveMsgFormat = state.receiveMsgFormat;
    f.SendMsgFormat = state.sendMsgFormat;
    f.ReceiveEncoding = state.receiveEncoding;
    f.SendEncoding = state.sendEncoding;
    f.SplitterLeft = state.splitterLeft;
    f.SplitterRight = state.splitterRight;
    f.RxAutoFeedLine = state.rxAutoFeedLine;
    f.RxLineEndingMode = state.rxLineEndingMode;
    f.AutoFeedInterval = state.autoFeedInterval;
    f.DisplaySendMsg = state.displaySendMsg;
    f.DisplayMsgTime = state.displayMsgTime;
    f.RxTimeFormat = state.rxTimeFormat;
    f.TxTimeFormat = state.txTimeFormat;
    f.SendChecksum = state.sendChecksum;
    f.SendEscapes = state.sendEscapes;
    f.TxAutoFeedLine = state.txAutoFeedLine;
    f.TxLineEndingMode = state.txLineEndingMode;
    f.TerminalEnterMode = state.terminalEnterMode;
    f.LocalEcho = state.localEcho;
    f.LogSaveFlag = state.logSaveFlag;
    f.LogAppend = state.logAppend;
    f.LogPromptForName = state.logPromptForName;
    f.LogStartOnConnect = state.logStartOnConnect;
    f.LogFilePath = state.logFilePath;
    f.LogFileTime = state.logTimestamp;
    f.LogTimestampEnabled = state.logTimestampEnabled;
    f.LogFileName = state.logFileName;
    f.LogRotateAtSize = state.logRotateAtSize;
    f.LogRotateSize = state.logRotateSize;
    f.LogRotateAtTime = state.logRotateAtTime;
    f.LogRotateTime = state.logRotateTime;
    f.NeedHourTimeStamp = state.needHourTimeStamp;
    f.DisplayBufferSize = state.displayBufferSize;
    f.LogFont = state.font;
    f.FormatDisplayColor = state.formatDisplayColor;
    f.SendTextColor = state.sendTextColor;
    f.ReceiveTextColor = state.receiveTextColor;
    f.ShowControlLineLeds = state.showControlLineLeds;
    return f;
}

QStringList SettingsKey::quickSettingsFieldGroupIds()
{
    return {QStringLiteral("connection"), QStringLiteral("controlLines"), QStringLiteral("receive"),
            QStringLiteral("send")};
}

namespace {

FontFamilyLister &installedFontLister()
{
    static FontFamilyLister lister;
    return lister;
}

// Asking the font database is slow and views ask often; a font installed while the
// program runs is therefore seen only under names not asked for before.
QHash<QString, bool> &familyCache()
{
    static QHash<QString, bool> cache;
    return cache;
}

std::optional<QString> &monospaceFamilyCache()
{
    static std::optional<QString> family;
    return family;
}

} // namespace

FontFamilyLister setFontFamilyLister(FontFamilyLister lister)
{
    FontFamilyLister previous = std::move(installedFontLister());
    installedFontLister() = std::move(lister);
    return previous;
}

void resetDisplayFontCaches()
{
    familyCache().clear();
    monospaceFamilyCache().reset();
}

// The font database needs a GUI application; without one (a headless tool building a
// default SessionState) no family counts as installed and nothing is cached.
static bool fontDatabaseUsable()
{
    return installedFontLister() || qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

bool fontFamilyAvailable(const QString &family)
{
    if (family.trimmed().isEmpty() || !fontDatabaseUsable())
        return false;
    QHash<QString, bool> &cache = familyCache();
    const QString key = family.toCaseFolded();
    const auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return it.value();
    const FontFamilyLister &lister = installedFontLister();
    const QStringList families = lister ? lister() : QFontDatabase::families();
    const bool available = families.contains(family, Qt::CaseInsensitive);
    cache.insert(key, available);
    return available;
}

QString defaultMonospaceFamily()
{
    std::optional<QString> &family = monospaceFamilyCache();
    if (family)
        return *family;
    if (!fontDatabaseUsable())
        return QStringLiteral("monospace");
    const QStringList candidates = {
        QStringLiteral("Consolas"),         QStringLiteral("Menlo"),
        QStringLiteral("SF Mono"),          QStringLiteral("Monaco"),
        QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
        QStringLiteral("Noto Sans Mono"),   QStringLiteral("Courier New")};
    for (const QString &candidate : candidates) {
        if (fontFamilyAvailable(candidate)) {
            family = candidate;
            return candidate;
        }
    }
    family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    return *family;
}

void applyMonospaceFamily(QWidget *widget)
{
    if (!widget)
        return;
    QFont font = widget->font();
    font.setFamily(defaultMonospaceFamily());
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    widget->setFont(font);
}

QFont resolveDisplayFont(const QString &family, int pointSize)
{
    const QString chosen = fontFamilyAvailable(family) ? family : defaultMonospaceFamily();
    QFont font(chosen, pointSize < 1 ? 12 : pointSize, QFont::Normal, false);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setFixedPitch(true);
    return font;
}

namespace {

QString quickOrderKey(const QString &group)
{
    return QStringLiteral("QuickSettings/Fields/%1/Order").arg(group);
}

QString quickHiddenKey(const QString &group)
{
    return QStringLiteral("QuickSettings/Fields/%1/Hidden").arg(group);
}

// Stored as unsigned; a value beyond 16 bits keeps its low 16 bits, one that is no
// unsigned number reads as the default.
quint16 readPort(QSettings &settings, const char *key, quint16 fallback)
{
    bool ok = false;
    const qint64 value = settings.value(key).toLongLong(&ok);
    return ok && value >= 0 ? quint16(quint64(value) & 0xFFFFu) : fallback;
}

} // namespace

QString fontFamilyForStore(const QFont &font)
{
    const QString family = font.family();
    const qsizetype comma = family.indexOf(QLatin1Char(','));
    return comma < 0 ? family : family.left(comma);
}

SessionState SettingsService::load(QSettings &settings)
{
    using namespace SettingsKeys;
    SessionState s = defaults();
    // A stored value that is no number (or none that fits) reads as its default, as an
    // absent one does: "LastBaudrate=abc" would otherwise give a baud rate of 0.
    auto readInt = [&](const char *key, int fallback) {
        // Read at 64 bits: the variant's own conversion to int cuts 99999999999 to 1215752191.
        bool ok = false;
        const qint64 value = settings.value(key).toLongLong(&ok);
        const bool fits = ok && value >= std::numeric_limits<int>::min() &&
                          value <= std::numeric_limits<int>::max();
        return fits ? int(value) : fallback;
    };
    auto readBool = [&](const char *key, bool fallback) {
        return settings.value(key, fallback).toBool();
    };
    auto readString = [&](const char *key, const QString &fallback) {
        return settings.value(key, fallback).toString();
    };

    s.connMode = readInt("LastConnMode", 0);
    s.portName = readString("LastPortName", QString());
    // The serial keys are read whatever the mode: they hold the last serial session.
    s.baudRate = readInt("LastBaudrate", 9600);
    s.dataBits = readInt("LastDatabits", 8);
    s.stopBits = readInt("LastStopbits", 1);
    s.parity = readInt("LastParity", 0);
    s.flowControl = readInt("LastFlowControl", 0);
    s.dtrOn = readBool("LastDtrOn", true);
    s.rtsOn = readBool("LastRtsOn", true);
    s.targetHost = readString(LastTargetHost, QStringLiteral("127.0.0.1"));
    s.targetHosts =
        settings.value(LastTargetHosts, QStringList{QStringLiteral("127.0.0.1")}).toStringList();
    s.targetPort = readInt("LastTargetPort", 6000);
    s.udpLocalPort = readPort(settings, "LastUdpLocalPort", 60001);
    s.udpServerPort = readPort(settings, "LastUdpServerPort", 60000);
    s.receiveMsgFormat = readInt("LastReceiveMessageFormat", 2);
    s.sendMsgFormat = readInt("LastSendMessageFormat", 2);
    s.sendChecksum = readInt("LastSendChecksum", 0);
    s.sendEscapes = readBool("LastSendEscapes", false);
    s.receiveEncoding =
        WireTextCodecRegistry::normalizeName(readString("LastReceiveEncoding", QString()));
    s.sendEncoding =
        WireTextCodecRegistry::normalizeName(readString("LastSendEncoding", QString()));
    s.rxAutoFeedLine = readBool(LastRxAutoFeedLine, false);
    s.rxLineEndingMode = readInt(LastRxLineEndingMode, 0);
    s.txAutoFeedLine = readBool(LastTxAutoFeedLine, false);
    s.txLineEndingMode = readInt(LastTxLineEndingMode, 0);
    s.terminalEnterMode = readInt("LastTerminalEnterMode", 1);
    s.autoFeedInterval = readInt("LastAutoFeedInterval", 20);
    s.splitterLeft = readInt("LastSplitterLeft", 10000);
    s.splitterRight = readInt("LastSplitterRight", 50000);
    s.quickConnection = readBool("QuickSettings/Connection", true);
    s.quickReceive = readBool("QuickSettings/Receive", true);
    s.quickSend = readBool("QuickSettings/Send", true);
    s.layoutTabs = readBool("LastLayoutTabs", false);
    s.quickGroupOrder = settings.value("QuickSettings/GroupOrder").toStringList();
    // A group stored with either key gets an entry in both maps.
    for (const QString &group : SettingsKey::quickSettingsFieldGroupIds()) {
        const QString orderKey = quickOrderKey(group);
        const QString hiddenKey = quickHiddenKey(group);
        if (!settings.contains(orderKey) && !settings.contains(hiddenKey))
            continue;
        s.quickFieldOrder.insert(group, settings.value(orderKey).toStringList());
        s.quickHiddenFields.insert(group, settings.value(hiddenKey).toStringList());
    }
    s.displaySendMsg = readBool("LastDisplaySendMsg", false);
    s.localEcho = readBool("LastLocalEcho", false);
    s.displayMsgTime = readBool("LastDisplaySendTime", false);
    s.rxTimeFormat = readString("LastDisplayRxTimeFormat", QStringLiteral("[Rx][hh:mm:ss.zzz] "));
    s.txTimeFormat = readString("LastDisplayTxTimeFormat", QStringLiteral("[Tx][hh:mm:ss.zzz] "));
    s.logSaveFlag = readBool("LastLogSaveFlag", false);
    s.logAppend = readBool("LastLogAppend", true);
    s.logPromptForName = readBool("LastLogPromptForName", false);
    s.logStartOnConnect = readBool("LastLogStartOnConnect", false);
    s.logFilePath = readString("LastLogFilePath", defaultLogFilePath());
    s.legacyLogFileName = readString("LastLogFileName", QStringLiteral("vyn_"));
    s.logTimestampEnabled = readBool("LastLogTimestampEnabled", false);
    s.logTimestamp = readString("LastLogTimestamp", QStringLiteral("[%h:%m:%s.%z] "));
    s.logFileName = unresolvedLogFileName();
    s.logRotateAtSize = readBool("LastLogRotateAtSize", true);
    s.logRotateSize = readInt("LastLogRotateSize", 104857600);
    s.logRotateAtTime = readBool("LastLogRotateAtTime", false);
    s.logRotateTime = settings.value("LastLogRotateTime", QTime(0, 0, 0, 0)).toTime();
    s.needHourTimeStamp = readBool("LastNeedHourTimeStamp", true);
    s.displayBufferSize = readInt("LastDisplayBufferSize", 10485760);
    s.font = resolveDisplayFont(readString("LastDisplayFontFamily", QString()),
                                readInt("LastDisplayFontSize", 12));
    s.formatDisplayColor = readBool("LastFormatDisplayColor", false);
    s.sendTextColor =
        QColor::fromString(readString("LastSendTextColor", QStringLiteral("#000000")));
    s.receiveTextColor =
        QColor::fromString(readString("LastReceiveTextColor", QStringLiteral("#000000")));
    s.showControlLineLeds = readBool("LastShowControlLineLeds", true);
    s.recentFiles = settings.value("RecentFiles").toStringList();
    s.lastFile = readString("LastFile", QString());
    s.lastLogFile = readString("LastLogFile", QString());
    s.lastDirectory = readString("LastDirectory", QString());
    s.sendList = settings.value("SendList").toStringList();
    s.restoreLastConnection = readBool("OpenLastConnection", true);
    s.lastConnectionOpen = readBool("LastConnectionOpen", false);
    s.autoReconnect = readBool("AutoReconnect", false);
    return s;
}

void SettingsService::save(QSettings &settings, const SessionState &s)
{
    using namespace SettingsKeys;
    settings.setValue("RecentFiles", s.recentFiles);
    settings.setValue("LastFile", s.lastFile);
    settings.setValue("LastLogFile", s.lastLogFile);
    settings.setValue("LastConnMode", s.connMode);
    settings.setValue("LastPortName", s.portName);
    if (s.connMode == SerialPortMode) {
        settings.setValue("LastBaudrate", s.baudRate);
        settings.setValue("LastDatabits", s.dataBits);
        settings.setValue("LastStopbits", s.stopBits);
        settings.setValue("LastParity", s.parity);
        settings.setValue("LastFlowControl", s.flowControl);
    }
    settings.setValue("LastDtrOn", s.dtrOn);
    settings.setValue("LastRtsOn", s.rtsOn);
    settings.setValue(LastTargetHost, s.targetHost);
    settings.setValue(LastTargetHosts, s.targetHosts);
    settings.setValue("LastTargetPort", s.targetPort);
    settings.setValue("LastUdpLocalPort", int(s.udpLocalPort));
    settings.setValue("LastUdpServerPort", int(s.udpServerPort));
    settings.setValue("LastSendMessageFormat", s.sendMsgFormat);
    settings.setValue("LastSendChecksum", s.sendChecksum);
    settings.setValue("LastSendEscapes", s.sendEscapes);
    settings.setValue("LastAutoFeedInterval", s.autoFeedInterval);
    settings.setValue("LastSplitterLeft", s.splitterLeft);
    settings.setValue("LastSplitterRight", s.splitterRight);
    settings.setValue("QuickSettings/Connection", s.quickConnection);
    settings.setValue("QuickSettings/Receive", s.quickReceive);
    settings.setValue("QuickSettings/Send", s.quickSend);
    settings.setValue("LastLayoutTabs", s.layoutTabs);
    settings.setValue("QuickSettings/GroupOrder", s.quickGroupOrder);
    // A group with an entry in either map writes both keys; a group in neither keeps
    // whatever the store held.
    for (const QString &group : SettingsKey::quickSettingsFieldGroupIds()) {
        if (!s.quickFieldOrder.contains(group) && !s.quickHiddenFields.contains(group))
            continue;
        settings.setValue(quickOrderKey(group), s.quickFieldOrder.value(group));
        settings.setValue(quickHiddenKey(group), s.quickHiddenFields.value(group));
    }
    settings.setValue(LastRxAutoFeedLine, s.rxAutoFeedLine);
    settings.setValue(LastRxLineEndingMode, s.rxLineEndingMode);
    settings.setValue("LastDisplaySendMsg", s.displaySendMsg);
    settings.setValue("LastLocalEcho", s.localEcho);
    settings.setValue("LastDisplaySendTime", s.displayMsgTime);
    settings.setValue("LastDisplayRxTimeFormat", s.rxTimeFormat);
    settings.setValue("LastDisplayTxTimeFormat", s.txTimeFormat);
    settings.setValue("LastReceiveMessageFormat", s.receiveMsgFormat);
    settings.setValue(LastTxAutoFeedLine, s.txAutoFeedLine);
    settings.setValue(LastTxLineEndingMode, s.txLineEndingMode);
    settings.setValue("LastTerminalEnterMode", s.terminalEnterMode);
    settings.setValue("LastReceiveEncoding",
                      WireTextCodecRegistry::normalizeName(s.receiveEncoding));
    settings.setValue("LastSendEncoding", WireTextCodecRegistry::normalizeName(s.sendEncoding));
    settings.setValue("LastDisplayBufferSize", s.displayBufferSize);
    settings.setValue("LastDisplayFontFamily", fontFamilyForStore(s.font));
    settings.setValue("LastDisplayFontSize", s.font.pointSize());
    settings.setValue("LastFormatDisplayColor", s.formatDisplayColor);
    settings.setValue("LastSendTextColor", s.sendTextColor.name());
    settings.setValue("LastReceiveTextColor", s.receiveTextColor.name());
    settings.setValue("LastShowControlLineLeds", s.showControlLineLeds);
    settings.setValue("LastDirectory", s.lastDirectory);
    settings.setValue("LastLogSaveFlag", s.logSaveFlag);
    settings.setValue("LastLogAppend", s.logAppend);
    settings.setValue("LastLogPromptForName", s.logPromptForName);
    settings.setValue("LastLogStartOnConnect", s.logStartOnConnect);
    settings.setValue("LastLogFilePath", s.logFilePath);
    settings.setValue("LastLogTimestampEnabled", s.logTimestampEnabled);
    settings.setValue("LastLogTimestamp", s.logTimestamp);
    settings.setValue("LastLogRotateAtSize", s.logRotateAtSize);
    settings.setValue("LastLogRotateSize", s.logRotateSize);
    settings.setValue("LastLogRotateAtTime", s.logRotateAtTime);
    settings.setValue("LastLogRotateTime", s.logRotateTime);
    settings.setValue("LastNeedHourTimeStamp", s.needHourTimeStamp);
    settings.setValue("SendList", s.sendList);
    settings.setValue("LastConnectionOpen", s.lastConnectionOpen);
}

QString SettingsKey::bridgeKey(int index, const char *field)
{
    return QStringLiteral("Bridge/%1/%2").arg(index).arg(QLatin1String(field));
}
