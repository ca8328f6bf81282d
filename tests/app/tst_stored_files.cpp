// The stored files byte for byte. A settings store, a project, a settings-sync snapshot and
// the diagnostic pack's project entry are written from one rich fixture (every field away
// from its default, panes of several connection modes) and compared with the copies kept in
// tests/data/stored_files. Each kept copy, and a few odd files, read back must then give the
// records kept beside them (".read.txt"), field by field: what a missing key reads as, how a
// value out of range is bounded. The copies come from the program as it stood before its
// stored fields moved into tables; a change that means to change a stored byte writes them
// anew with PELORIN_WRITE_STORED_FILES=1 and shows the difference in its commit.
#include "app/mainwindow.h"

#include "app/mainwindow_fixture.h"
#include "app/mainwindow_test_access.h"
#include "app/pane_records.h"
#include "cloud/sync_service.h"
#include "export/diagnostic_pack.h"
#include "port/config.h"
#include "port/settings_file.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTest>

#include <functional>

using Access = MainWindowTestAccess;

namespace {

// ---- the fixture ----

const QString kFamily = QStringLiteral("Pelorin Fixture Mono");
const QString kHome = QStringLiteral("/home/tester");

// Every remembered field away from its default, with texts the INI form has to quote or
// escape (a comma, a semicolon, a quote, an equals sign, a non-ASCII letter).
SessionState richState()
{
    SessionState s;
    s.connMode = SerialPortMode;
    s.portName = QStringLiteral("ttyFIXTURE0");
    s.baudRate = 230400;
    s.dataBits = 7;
    s.stopBits = 2;
    s.parity = 3;
    s.flowControl = 2;
    s.dtrOn = false;
    s.rtsOn = false;
    s.targetHost = QStringLiteral("192.0.2.10");
    s.targetHosts = {QStringLiteral("192.0.2.10"), QString(), QStringLiteral("peer.example")};
    s.targetPort = 4010;
    s.udpLocalPort = 50001;
    s.udpServerPort = 50002;
    s.receiveMsgFormat = HexFormat;
    s.sendMsgFormat = HexFormat;
    s.receiveEncoding = QStringLiteral("gbk");
    s.sendEncoding = QStringLiteral("Shift-JIS");
    s.sendChecksum = ChecksumCrc16Modbus;
    s.sendEscapes = true;
    s.rxAutoFeedLine = true;
    s.rxLineEndingMode = LineEndingLF;
    s.txAutoFeedLine = true;
    s.txLineEndingMode = LineEndingCRLF;
    s.terminalEnterMode = LineEndingLFCR;
    s.autoFeedInterval = 350;
    s.splitterLeft = 12345;
    s.splitterRight = 23456;
    s.quickConnection = false;
    s.quickReceive = false;
    s.quickSend = true;
    s.layoutTabs = true;
    s.quickGroupOrder = {QStringLiteral("send"), QStringLiteral("receive"),
                         QStringLiteral("connection")};
    s.quickFieldOrder = {{QStringLiteral("receive"), {"rxFormat", "rxAutoFeed"}},
                         {QStringLiteral("send"), {}}};
    s.quickHiddenFields = {{QStringLiteral("controlLines"), {"indicatorLights"}},
                           {QStringLiteral("receive"), {"rxDisplayTime"}}};
    s.displaySendMsg = true;
    s.localEcho = true;
    s.displayMsgTime = true;
    s.rxTimeFormat = QStringLiteral("<hh:mm:ss> rx; ");
    s.txTimeFormat = QStringLiteral("{hh:mm:ss} \"tx\" ");
    s.logSaveFlag = true;
    s.logAppend = false;
    s.logPromptForName = true;
    s.logStartOnConnect = true;
    s.logFilePath = kHome + QStringLiteral("/logs/%N-%Y.log");
    s.legacyLogFileName = QStringLiteral("old_");
    s.logTimestampEnabled = true;
    s.logTimestamp = QStringLiteral("[%h:%m] ");
    s.logFileName = kHome + QStringLiteral("/logs/now.log");
    s.logRotateAtSize = false;
    s.logRotateSize = 7340032;
    s.logRotateAtTime = true;
    s.logRotateTime = QTime(13, 45, 10, 250);
    s.needHourTimeStamp = false;
    s.displayBufferSize = 3 * 1048576;
    s.font = resolveDisplayFont(kFamily, 15);
    s.font.setWeight(QFont::DemiBold);
    s.formatDisplayColor = true;
    s.sendTextColor = QColor(0x12, 0xab, 0x34);
    s.receiveTextColor = QColor(0xfe, 0x01, 0x99, 0x80);
    s.showControlLineLeds = false;
    s.recentFiles = {kHome + QStringLiteral("/a.vyn"), kHome + QStringLiteral("/b, c.vyn")};
    s.lastFile = kHome + QStringLiteral("/a.vyn");
    s.lastLogFile = kHome + QStringLiteral("/logs/last.log");
    s.lastDirectory = kHome + QStringLiteral("/wörk=1");
    s.sendList = {QStringLiteral("AT"), QStringLiteral("AT+GMR"), QStringLiteral("01 02 ff"),
                  QStringLiteral("semi;colon,comma")};
    s.restoreLastConnection = false;
    s.lastConnectionOpen = true;
    s.autoReconnect = true;
    return s;
}

// The same state in TCP client mode with other serial values: its save leaves the serial
// keys of an earlier serial session as they were.
SessionState tcpClientState()
{
    SessionState s = richState();
    s.connMode = TcpClientMode;
    s.baudRate = 1200;
    s.dataBits = 5;
    s.stopBits = 3;
    s.parity = 4;
    s.flowControl = 1;
    s.targetHost = QStringLiteral("peer.example");
    return s;
}

// One pane's connection in each connection mode the fixture's panes use.
Settings paneSettings(Settings s, int pane)
{
    s.dtrOn = pane % 2 == 1;
    s.rtsOn = pane % 3 == 1;
    s.targetHosts = {QStringLiteral("192.0.2.%1").arg(20 + pane), QString(),
                     QStringLiteral("host-%1.example").arg(pane)};
    s.targetHost = s.targetHosts.last();
    s.targetPort = 4100 + pane;
    s.udpLocalPort = quint16(51000 + pane);
    s.udpServerPort = quint16(52000 + pane);
    s.relayCid = QStringLiteral("CID-%1").arg(pane);
    s.relayPortName = QStringLiteral("remote-%1").arg(pane);
    s.relayPortKey = QStringLiteral("key-%1").arg(pane);
    s.relayShareLabel = QStringLiteral("label %1").arg(pane);
    s.relayGuestName = QStringLiteral("guest %1").arg(pane);
    switch (pane) {
    case 0:
        s.mode = SerialPortMode;
        s.name = QStringLiteral("ttyFIXTURE0");
        s.baudRate = 230400;
        s.dataBits = 7;
        s.parity = 2;
        s.stopBits = 2;
        s.flowControl = 1;
        break;
    case 1:
        s.mode = TcpClientMode;
        break;
    case 2:
        s.mode = UdpServerMode;
        break;
    case 3:
        s.mode = TcpServerMode;
        s.tcpServerBind = QHostAddress::LocalHost;
        break;
    default:
        s.mode = Rfc2217ClientMode;
        s.useRemoteSerialConfig = false;
        break;
    }
    return s;
}

// One pane's format options, every one away from a new pane's value and each pane's apart
// from the others'. Values the pane's form can show (it reads some of them back on save).
FormatSetting paneFormat(FormatSetting f, int pane)
{
    f.ReceiveMsgFormat = pane % 2 ? TextFormat : HexFormat;
    f.ReceiveEncoding = pane % 2 ? QStringLiteral("Big5") : QStringLiteral("GBK");
    f.RxAutoFeedLine = true;
    f.RxLineEndingMode = LineEndingCRLF;
    f.AutoFeedInterval = 70 + pane;
    f.SplitterLeft = 1000 + pane;
    f.SplitterRight = 3000 + pane;
    f.DisplaySendMsg = true;
    f.LocalEcho = true;
    f.DisplayMsgTime = true;
    f.RxTimeFormat = QStringLiteral("<rx %1> ").arg(pane);
    f.TxTimeFormat = QStringLiteral("<tx %1> ").arg(pane);
    f.SendMsgFormat = pane % 2 ? HexFormat : TextFormat;
    f.SendEncoding = QStringLiteral("ISO-8859-1");
    f.AutoSend = true;
    f.SendInterval = 3000 + 1000 * pane;
    f.SendTimeUnit = 1000;
    f.SupportComment = true;
    f.FormatSend = true;
    f.SendChecksum = ChecksumXor;
    f.SendEscapes = true;
    f.TxAutoFeedLine = true;
    f.TxLineEndingMode = LineEndingCRLF;
    f.TerminalEnterMode = LineEndingLF;
    f.LocalEcho = true;
    f.LogSaveFlag = pane == 2;
    f.LogAppend = false;
    f.LogPromptForName = true;
    f.LogStartOnConnect = true;
    f.LogFilePath = kHome + QStringLiteral("/logs/pane-%1-%N.log").arg(pane);
    f.LogFileTime = QStringLiteral("[%h:%m] ");
    f.LogTimestampEnabled = true;
    f.LogFileName = kHome + QStringLiteral("/logs/current-%1.log").arg(pane);
    f.LogRotateAtSize = false;
    f.LogRotateSize = (3 + pane) * 1048576;
    f.LogRotateAtTime = true;
    f.LogRotateTime = QTime(13, 45 + pane, 0, 125);
    f.NeedHourTimeStamp = false;
    f.DisplayBufferSize = (5 + pane) * 1048576;
    f.LogFont = resolveDisplayFont(kFamily, 17 + pane);
    f.LogFont.setWeight(QFont::Bold);
    f.FormatDisplayColor = true;
    f.ShowControlLineLeds = false;
    f.SendTextColor = QColor(0x12, 0xab, 0x34 + pane);
    f.ReceiveTextColor = pane == 3 ? QColor() : QColor(0xfe, 0x01, 0x99);
    return f;
}

constexpr int kPanes = 5;

// The window of the fixture: five panes, each given its records, a send history of its
// own and, on pane 1, the three blocks; the Quick Settings layout and tabs changed.
void fillWindow(MainWindow &w)
{
    testsupport::FakePrompts prompts;
    while (w.livePortWidgets().size() < kPanes)
        mainwindowtest::addPane(w);
    const QList<SerialPortWidget *> panes = w.livePortWidgets();
    for (int i = 0; i < panes.size(); ++i) {
        SerialPortWidget *pane = panes.at(i);
        pane->applySettings(paneSettings(pane->settings(), i));
        pane->applyFormatSetting(paneFormat(pane->formatSettings(), i));
        pane->setSendHistory(
            {QStringLiteral("pane %1").arg(i), QStringLiteral("AT"), QStringLiteral("a,b;c")});
    }
    panes.at(1)->setAutoReplyConfig(panerecords::sampleRules());
    panes.at(1)->setPlotConfig(panerecords::samplePlot());
    panes.at(1)->setDecoderChoice(panerecords::sampleDecoder());
    QuickSettingsGroups &groups = Access::quickSettings(w);
    groups.showReceive = false;
    groups.groupOrder = {QStringLiteral("send"), QStringLiteral("connection")};
    groups.fieldOrder = {{QStringLiteral("send"), {"txFormat", "txLoop"}}};
    groups.hiddenFields = {{QStringLiteral("controlLines"), {"indicatorLights"}},
                           {QStringLiteral("send"), {}}};
    Access::tabbedLayout(w) = true;
    Access::columnCount(w) = 2;
}

// ---- the records as text, every field by name ----

QString shown(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    case QMetaType::QStringList: {
        QStringList parts;
        for (const QString &entry : value.toStringList())
            parts << QLatin1Char('"') + entry + QLatin1Char('"');
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case QMetaType::QColor: {
        const QColor colour = value.value<QColor>();
        return colour.isValid() ? colour.name(QColor::HexArgb) : QStringLiteral("invalid");
    }
    case QMetaType::QTime: {
        const QTime time = value.toTime();
        return time.isNull()    ? QStringLiteral("null")
               : time.isValid() ? time.toString(QStringLiteral("HH:mm:ss.zzz"))
                                : QStringLiteral("invalid");
    }
    case QMetaType::QFont: {
        const QFont font = value.value<QFont>();
        return QStringLiteral("\"%1\" %2pt weight %3%4%5")
            .arg(font.family())
            .arg(font.pointSize())
            .arg(int(font.weight()))
            .arg(font.italic() ? QStringLiteral(" italic") : QString())
            .arg(font.fixedPitch() ? QStringLiteral(" fixed") : QString());
    }
    default:
        return value.toString();
    }
}

class Lines
{
public:
    template <typename T> void add(const QString &name, const T &value)
    {
        m_text += name + QLatin1Char('=') + shown(QVariant::fromValue(value)) + QLatin1Char('\n');
    }
    void add(const QString &name, const QMap<QString, QStringList> &map)
    {
        QStringList parts;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            parts << it.key() + QLatin1Char(':') + shown(it.value());
        m_text +=
            name + QStringLiteral("={") + parts.join(QLatin1Char(' ')) + QStringLiteral("}\n");
    }
    void heading(const QString &text) { m_text += QLatin1Char('[') + text + QStringLiteral("]\n"); }
    // The text with this run's home folder (in the default log path) in a placeholder.
    QByteArray bytes() const
    {
        return QString(m_text).replace(QDir::homePath(), QStringLiteral("@HOME@")).toUtf8();
    }

private:
    QString m_text;
};

void addState(Lines &out, const SessionState &s)
{
#define M(member) out.add(QStringLiteral(#member), s.member)
    M(connMode);
    M(portName);
    M(baudRate);
    M(dataBits);
    M(stopBits);
    M(parity);
    M(flowControl);
    M(dtrOn);
    M(rtsOn);
    M(targetHost);
    M(targetHosts);
    M(targetPort);
    M(udpLocalPort);
    M(udpServerPort);
    M(receiveMsgFormat);
    M(sendMsgFormat);
    M(receiveEncoding);
    M(sendEncoding);
    M(sendChecksum);
    M(sendEscapes);
    M(rxAutoFeedLine);
    M(rxLineEndingMode);
    M(txAutoFeedLine);
    M(txLineEndingMode);
    M(terminalEnterMode);
    M(autoFeedInterval);
    M(splitterLeft);
    M(splitterRight);
    M(quickConnection);
    M(quickReceive);
    M(quickSend);
    M(layoutTabs);
    M(quickGroupOrder);
    M(quickFieldOrder);
    M(quickHiddenFields);
    M(displaySendMsg);
    M(localEcho);
    M(displayMsgTime);
    M(rxTimeFormat);
    M(txTimeFormat);
    M(logSaveFlag);
    M(logAppend);
    M(logPromptForName);
    M(logStartOnConnect);
    M(logFilePath);
    M(legacyLogFileName);
    M(logTimestampEnabled);
    M(logTimestamp);
    M(logFileName);
    M(logRotateAtSize);
    M(logRotateSize);
    M(logRotateAtTime);
    M(logRotateTime);
    M(needHourTimeStamp);
    M(displayBufferSize);
    M(font);
    M(formatDisplayColor);
    M(sendTextColor);
    M(receiveTextColor);
    M(showControlLineLeds);
    M(recentFiles);
    M(lastFile);
    M(lastLogFile);
    M(lastDirectory);
    M(sendList);
    M(restoreLastConnection);
    M(lastConnectionOpen);
    M(autoReconnect);
#undef M
}

void addSettings(Lines &out, const Settings &s)
{
#define M(member) out.add(QStringLiteral("settings." #member), s.member)
    M(mode);
    M(name);
    M(baudRate);
    M(dataBits);
    M(dataBitsText);
    M(parity);
    M(parityText);
    M(stopBits);
    M(stopBitsText);
    M(flowControl);
    M(flowControlText);
    M(dtrOn);
    M(rtsOn);
    M(useRemoteSerialConfig);
    M(relayCid);
    M(relayPortName);
    M(relayPortKey);
    M(relaySessionId);
    M(relayInviteCode);
    M(relayPasscode);
    M(relayShareLabel);
    M(relayGuestName);
    M(targetPort);
    M(targetHost);
    M(targetHosts);
    M(udpLocalPort);
    M(udpServerPort);
#undef M
    out.add(QStringLiteral("settings.tcpServerBind"), int(s.tcpServerBind));
}

void addFormat(Lines &out, const FormatSetting &f)
{
#define M(member) out.add(QStringLiteral("format." #member), f.member)
    M(ReceiveMsgFormat);
    M(SendMsgFormat);
    M(ReceiveEncoding);
    M(SendEncoding);
    M(SplitterLeft);
    M(SplitterRight);
    M(RxAutoFeedLine);
    M(RxLineEndingMode);
    M(AutoFeedInterval);
    M(LineByLine);
    M(DisplaySendMsg);
    M(DisplayMsgTime);
    M(RxTimeFormat);
    M(TxTimeFormat);
    M(AutoSend);
    M(SendInterval);
    M(SendTimeUnit);
    M(SupportComment);
    M(FormatSend);
    M(SendChecksum);
    M(SendEscapes);
    M(TxAutoFeedLine);
    M(TxLineEndingMode);
    M(TerminalEnterMode);
    M(LocalEcho);
    M(LogSaveFlag);
    M(LogAppend);
    M(LogPromptForName);
    M(LogStartOnConnect);
    M(LogFilePath);
    M(LogFileTime);
    M(LogTimestampEnabled);
    M(LogFileName);
    M(LogRotateAtSize);
    M(LogRotateSize);
    M(LogRotateAtTime);
    M(LogRotateTime);
    M(NeedHourTimeStamp);
    M(DisplayBufferSize);
    M(LogFont);
    M(FormatDisplayColor);
    M(SendTextColor);
    M(ReceiveTextColor);
    M(ShowControlLineLeds);
#undef M
}

// Every pane's records and send history, and the window's layout values.
QByteArray windowRecords(MainWindow &w)
{
    Lines out;
    const QuickSettingsGroups &groups = Access::quickSettings(w);
    out.heading(QStringLiteral("window"));
    out.add(QStringLiteral("panes"), int(w.livePortWidgets().size()));
    out.add(QStringLiteral("columns"), Access::columnCount(w));
    out.add(QStringLiteral("tabs"), Access::tabbedLayout(w));
    out.add(QStringLiteral("quick.showConnection"), groups.showConnection);
    out.add(QStringLiteral("quick.showReceive"), groups.showReceive);
    out.add(QStringLiteral("quick.showSend"), groups.showSend);
    out.add(QStringLiteral("quick.groupOrder"), groups.groupOrder);
    out.add(QStringLiteral("quick.fieldOrder"), groups.fieldOrder);
    out.add(QStringLiteral("quick.hiddenFields"), groups.hiddenFields);
    const QList<SerialPortWidget *> panes = w.livePortWidgets();
    for (int i = 0; i < panes.size(); ++i) {
        out.heading(QStringLiteral("pane %1").arg(i));
        addSettings(out, panes.at(i)->settings());
        addFormat(out, panes.at(i)->formatSettings());
        out.add(QStringLiteral("sendHistory"), panes.at(i)->sendHistory());
    }
    return out.bytes();
}

QByteArray stateRecords(const SessionState &state)
{
    Lines out;
    addState(out, state);
    return out.bytes();
}

// ---- the kept copies ----

QString keptFolder()
{
    return qEnvironmentVariable("PELORIN_SOURCE_DIR") + QStringLiteral("/tests/data/stored_files");
}

bool writingKeptCopies()
{
    return qEnvironmentVariableIntValue("PELORIN_WRITE_STORED_FILES") == 1;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The first line where two texts part, for a failure a person can read.
QString firstDifference(const QByteArray &kept, const QByteArray &made)
{
    const QList<QByteArray> a = kept.split('\n');
    const QList<QByteArray> b = made.split('\n');
    for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
        const QByteArray x = a.value(i, "<end>");
        const QByteArray y = b.value(i, "<end>");
        if (x != y)
            return QStringLiteral("line %1: kept \"%2\", made \"%3\"")
                .arg(i + 1)
                .arg(QString::fromUtf8(x), QString::fromUtf8(y));
    }
    return QStringLiteral("same lines, other bytes");
}

// Compares `made` with the kept copy `name`, or writes it there when asked to.
bool sameAsKept(const QString &name, const QByteArray &made)
{
    const QString path = keptFolder() + QLatin1Char('/') + name;
    if (writingKeptCopies()) {
        if (!writeFile(path, made))
            qWarning().noquote() << "cannot write" << path;
        return true;
    }
    const QByteArray kept = readFile(path);
    if (kept.isEmpty()) {
        qWarning().noquote() << "no kept copy" << path;
        return false;
    }
    if (kept == made)
        return true;
    qWarning().noquote() << name << "differs from its kept copy:" << firstDifference(kept, made);
    return false;
}

QByteArray keptCopy(const QString &name)
{
    return readFile(keptFolder() + QLatin1Char('/') + name);
}

// The snapshot as its JSON text, the program's version (no field of the record) in a
// placeholder so that a new version keeps the copy.
QByteArray snapshotText(const QJsonObject &snapshot)
{
    QByteArray text = QJsonDocument(snapshot).toJson(QJsonDocument::Indented);
    return text.replace("\"" + Config::appVersion().toUtf8() + "\"", "\"@VERSION@\"");
}

QJsonObject snapshotOf(QByteArray text)
{
    text.replace("\"@VERSION@\"", "\"" + Config::appVersion().toUtf8() + "\"");
    return QJsonDocument::fromJson(text).object();
}

// The per-user store's file with this run's own folder in a placeholder.
QByteArray storeText()
{
    QByteArray text = readFile(SettingsFile::storePath());
    return text.replace(testsupport::isolatedSettingsPath().toUtf8(), "@SETTINGS@");
}

// The per-user store holding what a kept store file holds, this run's folder in place of
// the placeholder.
void putStore(const QString &name)
{
    QSettings kept(keptFolder() + QLatin1Char('/') + name, QSettings::IniFormat);
    QSettings store = mainwindowtest::store();
    store.clear();
    for (const QString &key : kept.allKeys()) {
        QVariant value = kept.value(key);
        if (value.toString() == QLatin1String("@SETTINGS@"))
            value = testsupport::isolatedSettingsPath();
        store.setValue(key, value);
    }
    store.sync();
}

// The project's keys as the pack's planner takes them from a written project file.
QMap<QString, QVariant> projectValues(const QString &path)
{
    QMap<QString, QVariant> values;
    QSettings file(path, QSettings::IniFormat);
    for (const QString &key : file.allKeys())
        values.insert(key, file.value(key));
    return values;
}

// ---- odd files: values a person or another version may leave ----

const char kOddStore[] = R"([General]
LastConnMode=7
LastPortName=
LastBaudrate=abc
LastDatabits=99999999999
LastStopbits=-3
LastParity=2.5
LastFlowControl=
LastDtrOn=maybe
LastRtsOn=0
LastTargetHost=
LastTargetHosts=one
LastTargetPort=65536
LastUdpLocalPort=70000
LastUdpServerPort=-1
LastReceiveMessageFormat=9
LastSendMessageFormat=x
LastReceiveEncoding=cp936
LastSendEncoding=nonsense
LastAutoFeedInterval=-5
LastDisplayRxTimeFormat=
LastDisplayFontFamily=Nowhere Sans
LastDisplayFontSize=0
LastSendTextColor=notacolour
LastReceiveTextColor=#abc
LastLogRotateTime=25:61
LastLogRotateSize=4294967297
LastLogFileName=older_
LastDisplayBufferSize=1
RecentFiles=one
SendList=a, b
OpenLastConnection=false
AutoReconnect=true

[QuickSettings]
Receive=false
Fields\receive\Order=rxFormat
Fields\send\Hidden=txLoop, txAutoFeed
)";

const char kOddProject[] = R"([General]
PortNumber=3
ColumnNumber=40
LayoutMode=2

[QuickSettings]
Connection=false
Receive=false
Send=false

[0]
PortName=ttyBARE

[1]
BaudRate=abc
DataBits=99999999999
StopBits=-4294967297
DtrOn=false
ReceiveMsgForamt=7
ReceiveEncoding=cp936
SendEncoding=
RxTimeFormat="   "
TxTimeFormat=
LogFontFamily=Nowhere Sans
LogFontSize=-3
LogFontWeight=5000
LogRotateTime=nonsense
SendTextColor=notacolour
ReceiveTextColor=#abc
LastTargetHost=a-||--||-b
LastTargetPort=70000
UdpLocalPort=70000
UdpServerPort=-1
TcpServerBind=99
ConnMode=9

[2]
ConnMode=3
LogRotateAtSize=false
LogRotateTime=07:08:09.010
LastTargetHost=-||-
TcpServerBind=5
UseRemoteSerialConfig=false
LogFontWeight=0
)";

const char kOddSnapshot[] = R"({
    "schema": "vyn.session-settings",
    "version": 1,
    "settings": {
        "connection": {
            "conn_mode": 3,
            "port_name": 5,
            "serial": {"baud_rate": "115200", "data_bits": 9, "stop_bits": 3,
                       "parity": 1, "flow_control": 2.5},
            "network": {"target_host": "", "target_hosts": "one", "target_port": 65536,
                        "udp_local_port": 70000, "udp_server_port": -1}
        },
        "display": {
            "receive_msg_format": 3, "send_msg_format": 1, "receive_encoding": "utf_8",
            "send_encoding": "latin9", "send_checksum": 6, "send_escapes": 1,
            "rx_auto_feed_line": false, "rx_line_ending_mode": 5,
            "tx_line_ending_mode": 4, "terminal_enter_mode": -1,
            "auto_feed_interval": 9, "splitter_left": -1, "splitter_right": 0,
            "display_send_msg": "true", "rx_time_format": "", "tx_time_format": null,
            "display_buffer_size": 1048576,
            "font": {"family": "Nowhere Sans", "point_size": 0},
            "colors": {"send_text": "#ff0000", "receive_text": 7}
        },
        "behavior": {"auto_reconnect": false, "language": "1"},
        "send_history": ["x", 5, null]
    }
})";

} // namespace

class TestStoredFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<testsupport::TempHome>();
        // The installed families as these tests see them on every machine: the fixture's
        // own and one of the default monospace candidates.
        m_families = std::make_unique<panerecords::TestFamilyListed>(
            QStringList{kFamily, QStringLiteral("DejaVu Sans Mono")});
    }
    void cleanupTestCase()
    {
        m_families.reset();
        m_home.reset();
    }
    void init() { mainwindowtest::beginTest(); }
    void cleanup() { mainwindowtest::endTest(); }

    // The store as the settings service writes a state, over an empty store and, in TCP
    // client mode, over the store of a serial session; read back, each gives its records.
    void store_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("overSerial");
        QTest::newRow("serial") << "store_serial.ini" << false;
        QTest::newRow("tcp client over serial") << "store_tcp_over_serial.ini" << true;
    }
    void store()
    {
        QFETCH(QString, name);
        QFETCH(bool, overSerial);
        testsupport::TempFolder folder;
        const QString path = folder.filePath(name);
        {
            QSettings settings(path, QSettings::IniFormat);
            SettingsService::save(settings, richState());
            if (overSerial) {
                settings.sync();
                SettingsService::save(settings, tcpClientState());
            }
        }
        QVERIFY(sameAsKept(name, readFile(path)));

        QSettings kept(keptFolder() + QLatin1Char('/') + name, QSettings::IniFormat);
        QVERIFY(sameAsKept(name + QStringLiteral(".read.txt"),
                           stateRecords(SettingsService::load(kept))));
    }

    // What an empty store and one of odd values read as.
    void storeReadsDefaultsAndBounds_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QByteArray() << "store_empty.read.txt";
        QTest::newRow("odd") << QByteArray(kOddStore) << "store_odd.read.txt";
    }
    void storeReadsDefaultsAndBounds()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, name);
        testsupport::TempFolder folder;
        QSettings settings(folder.writeFile(QStringLiteral("odd.ini"), text), QSettings::IniFormat);
        QVERIFY(sameAsKept(name, stateRecords(SettingsService::load(settings))));
    }

    // The snapshot settings sync sends, with and without the send history; read back onto
    // the defaults it gives its records and the language.
    void snapshot_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("history");
        QTest::newRow("with history") << "sync.json" << true;
        QTest::newRow("without history") << "sync_no_history.json" << false;
    }
    void snapshot()
    {
        QFETCH(QString, name);
        QFETCH(bool, history);
        QVERIFY(sameAsKept(name, snapshotText(SyncService::toSnapshot(
                                     richState(), QStringLiteral("CID-FIXTURE"), 2, history))));
        SessionState state;
        int language = 0;
        QVERIFY(SyncService::applySnapshot(snapshotOf(keptCopy(name)), &state, &language));
        QVERIFY(
            sameAsKept(name + QStringLiteral(".read.txt"),
                       stateRecords(state) + "language=" + QByteArray::number(language) + "\n"));
    }

    // A snapshot of odd values onto the rich state: what is taken and what is kept.
    void snapshotReadsBounds()
    {
        SessionState state = richState();
        int language = 2;
        QVERIFY(SyncService::applySnapshot(QJsonDocument::fromJson(kOddSnapshot).object(), &state,
                                           &language));
        QVERIFY(
            sameAsKept(QStringLiteral("sync_odd.read.txt"),
                       stateRecords(state) + "language=" + QByteArray::number(language) + "\n"));
    }

    // The window's own store at close, pane 1 giving its records through the exchange, and
    // the snapshot a settings sync would send of the same state.
    void windowStore()
    {
        // A device id of the fixture's own (the window makes one when the store has none).
        mainwindowtest::store().setValue(QStringLiteral("ValueD"), QStringLiteral("FIXTURE-ID"));
        {
            MainWindow w;
            fillWindow(w);
            Access::session(w) = richState();
            Access::currentFile(w) = kHome + QStringLiteral("/open.vyn");
            Access::lastLogFile(w) = kHome + QStringLiteral("/logs/last.log");
            Access::lastDirectory(w) = kHome + QStringLiteral("/wörk=1");
            w.writeSettings();
            QVERIFY(sameAsKept(QStringLiteral("store_window.ini"), storeText()));
            QVERIFY(
                sameAsKept(QStringLiteral("sync_window.json"),
                           snapshotText(SyncService::toSnapshot(
                               w.currentSessionState(), QStringLiteral("CID-FIXTURE"), 1, false))));
        }
        // A new window started from that store: pane 1 and the window take it back. The last
        // connection stays closed (its device is the fixture's name of none).
        putStore(QStringLiteral("store_window.ini"));
        mainwindowtest::store().setValue(QStringLiteral("OpenLastConnection"), false);
        MainWindow w;
        Lines state;
        addState(state, w.currentSessionState());
        QVERIFY(sameAsKept(QStringLiteral("store_window.ini.read.txt"),
                           windowRecords(w) + "[state]\n" + state.bytes()));

        // A settings sync brings the kept snapshot: pane 1 takes its share of it.
        SessionState synced = Access::session(w);
        QVERIFY(SyncService::applySnapshot(snapshotOf(keptCopy(QStringLiteral("sync.json"))),
                                           &synced, nullptr));
        Access::session(w) = synced;
        w.applySessionToPrimaryPort();
        QVERIFY(sameAsKept(QStringLiteral("store_window.synced.read.txt"), windowRecords(w)));
    }

    // The project of the fixture's window (saved with the progress window as the File
    // commands do, and without it as the pack's snapshot does), its pack entry with and
    // without the library and the send history, and the class the pack's filter gives each
    // key it holds.
    void project_data()
    {
        QTest::addColumn<bool>("progress");
        QTest::newRow("snapshot") << false;
        QTest::newRow("save with progress") << true;
    }
    void project()
    {
        QFETCH(bool, progress);
        testsupport::TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("fixture.vyn"));
        {
            MainWindow w;
            fillWindow(w);
            QVERIFY(w.writeSettingFile(path, progress));
        }
        QVERIFY(sameAsKept(QStringLiteral("project.vyn"), readFile(path)));

        const QString kept = keptFolder() + QStringLiteral("/project.vyn");
        const QMap<QString, QVariant> values = projectValues(kept);
        DiagnosticPack::Options everything;
        everything.library = true;
        everything.sendHistory = true;
        DiagnosticPack::Options bare;
        bare.library = false;
        bare.sendHistory = false;
        QVERIFY(sameAsKept(
            QStringLiteral("pack_project.vyn"),
            DiagnosticPack::renderIni(DiagnosticPack::filterProject(values, {kHome}, everything))));
        QVERIFY(sameAsKept(
            QStringLiteral("pack_project_bare.vyn"),
            DiagnosticPack::renderIni(DiagnosticPack::filterProject(values, {kHome}, bare))));
        QByteArray classes;
        QStringList keys = values.keys();
        // Keys a pane may hold that this writer does not write.
        keys << QStringLiteral("0/LogFileName") << QStringLiteral("0/LineByLine")
             << QStringLiteral("0/RelaySessionId") << QStringLiteral("0/TargetHosts");
        for (const QString &key : std::as_const(keys)) {
            bool recognised = false;
            const int c = int(DiagnosticPack::classifyProjectKey(key, &recognised));
            classes += QStringLiteral("%1 %2%3\n")
                           .arg(key)
                           .arg(c)
                           .arg(recognised ? QString() : QStringLiteral(" unknown"))
                           .toUtf8();
        }
        QVERIFY(sameAsKept(QStringLiteral("pack_classes.txt"), classes));

        MainWindow reader;
        QVERIFY(reader.readProjectForTest(kept));
        QVERIFY(sameAsKept(QStringLiteral("project.vyn.read.txt"), windowRecords(reader)));
    }

    // What a project of absent and odd values reads as.
    void projectReadsDefaultsAndBounds()
    {
        testsupport::TempFolder folder;
        MainWindow reader;
        QVERIFY(reader.readProjectForTest(
            folder.writeFile(QStringLiteral("odd.vyn"), QByteArray(kOddProject))));
        QVERIFY(sameAsKept(QStringLiteral("project_odd.read.txt"), windowRecords(reader)));
    }

private:
    // A home folder of the run's own: the default log path lies in it.
    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<panerecords::TestFamilyListed> m_families;
};

PELORIN_TEST_MAIN(TestStoredFiles)

#include "tst_stored_files.moc"
