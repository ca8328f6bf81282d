#include "port/settings_service.h"

#include <QFontDatabase>
#include <QHash>
#include <QWidget>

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

bool fontFamilyAvailable(const QString &family)
{
    if (family.trimmed().isEmpty())
        return false;
    // Asking the font database is slow and panes ask often; a font installed while the
    // program runs is therefore seen only under names not asked for before.
    static QHash<QString, bool> cache;
    const QString key = family.toCaseFolded();
    const auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return it.value();
    const bool available = QFontDatabase::families().contains(family, Qt::CaseInsensitive);
    cache.insert(key, available);
    return available;
}

QString defaultMonospaceFamily()
{
    static const QString family = [] {
        const QStringList candidates = {
            QStringLiteral("Consolas"),         QStringLiteral("Menlo"),
            QStringLiteral("SF Mono"),          QStringLiteral("Monaco"),
            QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
            QStringLiteral("Noto Sans Mono"),   QStringLiteral("Courier New")};
        for (const QString &candidate : candidates) {
            if (fontFamilyAvailable(candidate))
                return candidate;
        }
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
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
