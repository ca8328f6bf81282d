#pragma once

// A pane's two records as the round-trip tests compare them: every stored field by name,
// and a format record with every option away from a new pane's value.
#include "automation/auto_reply_engine.h"
#include "decode/decoded_frame.h"
#include "plot/plot_codec.h"
#include "port/port_settings.h"
#include "port/settings_service.h"

#include <QFontDatabase>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace panerecords {

// A view font family no machine has, listed as installed while a TestFamilyListed lives:
// a font other than the default monospace one is then there on every machine.
inline const QString kTestFamily = QStringLiteral("Pelorin Test Mono");

class TestFamilyListed
{
public:
    // The machine's families and the test family.
    TestFamilyListed() : TestFamilyListed(QFontDatabase::families() + QStringList{kTestFamily}) {}
    // Exactly these families, whatever the machine has: the default monospace family is
    // then the same on every machine too.
    explicit TestFamilyListed(const QStringList &families)
    {
        setFontFamilyLister([families] { return families; });
        resetDisplayFontCaches();
    }
    ~TestFamilyListed()
    {
        setFontFamilyLister({});
        resetDisplayFontCaches();
    }
    TestFamilyListed(const TestFamilyListed &) = delete;
    TestFamilyListed &operator=(const TestFamilyListed &) = delete;
};

inline QString shown(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QStringList)
        return QLatin1Char('[') + value.toStringList().join(QLatin1Char('|')) + QLatin1Char(']');
    return value.toString();
}

using Diff = std::function<void(const char *, const QVariant &, const QVariant &)>;

inline Diff differences(QStringList *out)
{
    return [out](const char *name, const QVariant &x, const QVariant &y) {
        if (x != y)
            *out << QStringLiteral("%1: %2 -> %3").arg(QLatin1String(name), shown(x), shown(y));
    };
}

// The connection fields that differ, as "field: before -> after". Left out: the display
// texts of the serial values (no project or store keeps them; a pane takes them from its
// form) and the relay session's id, invite code and passcode (kept in memory only).
inline QStringList settingsDiff(const Settings &a, const Settings &b)
{
    QStringList out;
    const Diff cmp = differences(&out);
#define S(member) cmp(#member, QVariant::fromValue(a.member), QVariant::fromValue(b.member))
    S(mode);
    S(name);
    S(baudRate);
    S(dataBits);
    S(parity);
    S(stopBits);
    S(flowControl);
    S(dtrOn);
    S(rtsOn);
    S(useRemoteSerialConfig);
    S(relayCid);
    S(relayPortName);
    S(relayPortKey);
    S(relayShareLabel);
    S(relayGuestName);
    S(targetPort);
    S(targetHost);
    S(targetHosts);
    S(udpLocalPort);
    S(udpServerPort);
#undef S
    cmp("tcpServerBind", int(a.tcpServerBind), int(b.tcpServerBind));
    return out;
}

// The format fields that differ. Of the font, its family, size and weight, the parts a
// project keeps; left out: the current log file's name and "Line by Line", which no
// project or store keeps.
inline QStringList formatDiff(const FormatSetting &a, const FormatSetting &b)
{
    QStringList out;
    const Diff cmp = differences(&out);
#define F(member) cmp(#member, QVariant::fromValue(a.member), QVariant::fromValue(b.member))
    F(ReceiveMsgFormat);
    F(SendMsgFormat);
    F(ReceiveEncoding);
    F(SendEncoding);
    F(SplitterLeft);
    F(SplitterRight);
    F(RxAutoFeedLine);
    F(RxLineEndingMode);
    F(AutoFeedInterval);
    F(DisplaySendMsg);
    F(DisplayMsgTime);
    F(RxTimeFormat);
    F(TxTimeFormat);
    F(AutoSend);
    F(SendInterval);
    F(SendTimeUnit);
    F(SupportComment);
    F(FormatSend);
    F(SendChecksum);
    F(SendEscapes);
    F(TxAutoFeedLine);
    F(TxLineEndingMode);
    F(TerminalEnterMode);
    F(LocalEcho);
    F(LogSaveFlag);
    F(LogAppend);
    F(LogPromptForName);
    F(LogStartOnConnect);
    F(LogFilePath);
    F(LogFileTime);
    F(LogTimestampEnabled);
    F(LogRotateAtSize);
    F(LogRotateSize);
    F(LogRotateAtTime);
    F(LogRotateTime);
    F(NeedHourTimeStamp);
    F(DisplayBufferSize);
    F(FormatDisplayColor);
    F(ShowControlLineLeds);
#undef F
    cmp("LogFont family", fontFamilyForStore(a.LogFont), fontFamilyForStore(b.LogFont));
    cmp("LogFont size", a.LogFont.pointSize(), b.LogFont.pointSize());
    cmp("LogFont weight", int(a.LogFont.weight()), int(b.LogFont.weight()));
    cmp("SendTextColor", a.SendTextColor.name(), b.SendTextColor.name());
    cmp("ReceiveTextColor", a.ReceiveTextColor.name(), b.ReceiveTextColor.name());
    return out;
}

// Every format option away from a new pane's value, each one a value the settings dialog
// can show (whole seconds, whole MiB, a rotation time without milliseconds), the log file
// in `folder` and the view font of an installed `family`. Logging stays off: a project's
// log target asks before its first write. The send options make "ping\x41" go out as
// "pingA\r\n" with its XOR check byte.
inline FormatSetting awayFromDefaults(FormatSetting f, const QString &folder, const QString &family)
{
    f.ReceiveMsgFormat = HexFormat;
    f.ReceiveEncoding = QStringLiteral("GBK");
    f.RxAutoFeedLine = true;
    f.RxLineEndingMode = LineEndingCRLF;
    f.AutoFeedInterval = 77;
    f.DisplaySendMsg = true;
    f.LocalEcho = true;
    f.DisplayMsgTime = true;
    f.RxTimeFormat = QStringLiteral("<hh:mm> ");
    f.TxTimeFormat = QStringLiteral("{hh:mm} ");
    f.SendMsgFormat = TextFormat;
    f.SendEncoding = QStringLiteral("ISO-8859-1");
    f.AutoSend = true;
    f.SendInterval = 3000;
    f.SendTimeUnit = 1000;
    f.SupportComment = true;
    f.FormatSend = true;
    f.SendChecksum = ChecksumXor;
    f.SendEscapes = true;
    f.TxAutoFeedLine = true;
    f.TxLineEndingMode = LineEndingCRLF;
    f.TerminalEnterMode = LineEndingLF;
    f.LogAppend = false;
    f.LogPromptForName = true;
    f.LogFilePath = folder + QStringLiteral("/pane-%N.log");
    f.LogTimestampEnabled = true;
    f.LogFileTime = QStringLiteral("[%h:%m] ");
    f.LogRotateAtSize = false;
    f.LogRotateSize = 3 * 1048576;
    f.LogRotateAtTime = true;
    f.LogRotateTime = QTime(13, 45);
    f.NeedHourTimeStamp = false;
    f.DisplayBufferSize = 5 * 1048576;
    f.LogFont = resolveDisplayFont(family, 17);
    f.LogFont.setWeight(QFont::Bold);
    f.FormatDisplayColor = true;
    f.ShowControlLineLeds = false;
    f.SendTextColor = QColor(0x12, 0xab, 0x34);
    f.ReceiveTextColor = QColor(0xfe, 0x01, 0x99);
    return f;
}

// The blocks of a pane away from a new pane's: one auto-reply rule, a plot, a decoder.
inline AutoReplyConfig sampleRules()
{
    AutoReplyConfig config;
    config.playDead = true;
    AutoReplyRule rule;
    rule.name = QStringLiteral("ping");
    rule.pattern = QStringLiteral("PING");
    rule.reply = QStringLiteral("PONG");
    rule.delayMs = 25;
    config.rules << rule;
    return config;
}

inline PlotConfig samplePlot()
{
    PlotConfig plot;
    plot.window = 4321;
    plot.autoScale = false;
    plot.yMin = -7;
    plot.yMax = 9;
    plot.channelNames = {QStringLiteral("t"), QStringLiteral("v")};
    return plot;
}

inline DecoderChoice sampleDecoder()
{
    DecoderChoice choice;
    choice.kind = DecoderKind::ModbusRtu;
    return choice;
}

// The names of the fields a diff lists.
inline QStringList fieldNames(const QStringList &diff)
{
    QStringList names;
    for (const QString &line : diff)
        names << line.section(QStringLiteral(": "), 0, 0);
    return names;
}

} // namespace panerecords
