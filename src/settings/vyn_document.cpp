#include "settings/vyn_document.h"

#include "automation/command_library_codec.h"
#include "decode/frame_template_codec.h"
#include "port/utility.h"
#include "scripting/script_library_codec.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <limits>

namespace VynDocument {

const QString kHostJoin = QStringLiteral("-||-");
const QString kRotateTimeFormat = QStringLiteral("HH:mm:ss.zzz");

QString paneKey(int pane, const char *name)
{
    return QString::number(pane) + QLatin1Char('/') + QLatin1String(name);
}

QString quickOrderKey(const QString &group)
{
    return QStringLiteral("QuickSettings/Fields/%1/Order").arg(group);
}

QString quickHiddenKey(const QString &group)
{
    return QStringLiteral("QuickSettings/Fields/%1/Hidden").arg(group);
}

qint64 readWide(QSettings &settings, const QString &key, qint64 fallback)
{
    return readIntegerSetting(settings, key, fallback, 0);
}

int readInt(QSettings &settings, const QString &key, int fallback)
{
    const qint64 low = std::numeric_limits<int>::min();
    const qint64 high = std::numeric_limits<int>::max();
    return int(std::clamp(readWide(settings, key, fallback), low, high));
}

int readClamped(QSettings &settings, const QString &key, int fallback, int low, int high)
{
    return int(std::clamp(readWide(settings, key, fallback), qint64(low), qint64(high)));
}

quint16 readPort(QSettings &settings, const QString &key, quint16 fallback)
{
    return quint16(quint64(readWide(settings, key, fallback)) & 0xFFFFu);
}

bool readBool(QSettings &settings, const QString &key, bool fallback)
{
    return settings.value(key, fallback).toBool();
}

QString readString(QSettings &settings, const QString &key, const QString &fallback)
{
    return settings.value(key, fallback).toString();
}

QString readName(QSettings &settings, const QString &key, const QString &fallback)
{
    const QString name = readString(settings, key, fallback);
    if (name.size() <= kNameLength)
        return name;
    qWarning().noquote() << "project: the value of" << key << "is" << name.size()
                         << "characters long, no name; read as" << fallback;
    return fallback;
}

QString timeFormatOr(const QString &stored, const QString &fallback)
{
    return stored.trimmed().isEmpty() ? fallback : stored;
}

const QStringList &paneKeyNames()
{
    static const QStringList names = {"PortName",
                                      "BaudRate",
                                      "DataBits",
                                      "StopBits",
                                      "Parity",
                                      "FlowControl",
                                      "DtrOn",
                                      "RtsOn",
                                      "ReceiveMsgForamt",
                                      "ReceiveEncoding",
                                      "RxAutoFeedLine",
                                      "RxLineEndingMode",
                                      "SplitterLeft",
                                      "SplitterRight",
                                      "AutoFeedInterval",
                                      "DisplaySendMsg",
                                      "LocalEcho",
                                      "DisplayMsgTime",
                                      "RxTimeFormat",
                                      "TxTimeFormat",
                                      "SendMsgFormat",
                                      "SendEncoding",
                                      "AutoSend",
                                      "SendInterval",
                                      "SendTimeUnit",
                                      "SupportComment",
                                      "FormatSend",
                                      "SendChecksum",
                                      "SendEscapes",
                                      "TxAutoFeedLine",
                                      "TxLineEndingMode",
                                      "TerminalEnterMode",
                                      "SendList",
                                      "LogSaveFlag",
                                      "LogAppend",
                                      "LogPromptForName",
                                      "LogStartOnConnect",
                                      "LogFilePath",
                                      "LogTimestampEnabled",
                                      "LogFileTime",
                                      "LogRotateAtSize",
                                      "LogRotateSize",
                                      "LogRotateAtTime",
                                      "LogRotateTime",
                                      "NeedHourTimeStamp",
                                      "DisplayBufferSize",
                                      "LogFontFamily",
                                      "LogFontSize",
                                      "LogFontWeight",
                                      "FormatDisplayColor",
                                      "ShowControlLineLeds",
                                      "SendTextColor",
                                      "ReceiveTextColor",
                                      "LastTargetHost",
                                      "LastTargetPort",
                                      "UdpLocalPort",
                                      "UdpServerPort",
                                      "TcpServerBind",
                                      "ConnMode",
                                      "UseRemoteSerialConfig",
                                      "RelayCid",
                                      "RelayPortName",
                                      "RelayPortKey",
                                      "RelayShareLabel",
                                      "RelayGuestName"};
    return names;
}

bool holdsProjectKeys(QSettings &settings)
{
    static const QRegularExpression paneKeyPattern(QStringLiteral("^(\\d{1,2})/([A-Za-z]+)$"));
    for (const char *key :
         {"PortNumber", "ColumnNumber", "LayoutMode", "QuickView", "Bridge/Count"})
        if (settings.contains(QLatin1String(key)))
            return true;
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        if (key.startsWith(QLatin1String("QuickSettings/")))
            return true;
        const QRegularExpressionMatch m = paneKeyPattern.match(key);
        if (m.hasMatch() && paneKeyNames().contains(m.captured(2)))
            return true;
    }
    const QString root;
    return CommandLibraryCodec::contains(settings, root) ||
           FrameTemplateCodec::contains(settings, root) ||
           ScriptLibraryCodec::contains(settings, root);
}

} // namespace VynDocument
