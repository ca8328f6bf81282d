// Project files on a real main window (offscreen, isolated settings): the writer and reader
// of every key, their clamps and defaults, foreign keys, refusals, the File commands with the
// title and the unsaved-changes question, recent files, the guard while a save runs, the
// question before a project's log target is written, and a check of the file by Python.
#include "app/mainwindow.h"

#include "app/log_capture.h"
#include "app/mainwindow_fixture.h"
#include "app/mainwindow_test_access.h"
#include "app/pane_records.h"
#include "automation/command_library_codec.h"
#include "bridge/bridge_codec.h"
#include "bridge/bridge_manager.h"
#include "port/settings_service.h"
#include "replay/session_recording.h"
#include "port/utility.h"
#include "settings/recent_files_model.h"
#include "support/fake_prompts.h"
#include "support/limited_child.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <functional>
#include <memory>

using mainwindowtest::action;
using testsupport::FakePrompts;
using Access = MainWindowTestAccess;

namespace {

QStatusBar *paneStatusBar(SerialPortWidget *pane)
{
    return pane->findChild<QStatusBar *>(QStringLiteral("statusbar"));
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QByteArray readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One stored field of a pane: its key, how a non-default value is put into the records and
// how the field is read back for comparison.
struct Field
{
    const char *key;
    std::function<void(Settings &, FormatSetting &)> set;
    std::function<QVariant(const Settings &, const FormatSetting &)> get;
};

#define S_FIELD(key, member, value)                                                                \
    Field                                                                                          \
    {                                                                                              \
        key, [](Settings &s, FormatSetting &) { s.member = value; },                               \
            [](const Settings &s, const FormatSetting &) { return QVariant::fromValue(s.member); } \
    }
#define F_FIELD(key, member, value)                                                                \
    Field                                                                                          \
    {                                                                                              \
        key, [](Settings &, FormatSetting &f) { f.member = value; },                               \
            [](const Settings &, const FormatSetting &f) { return QVariant::fromValue(f.member); } \
    }

// Values differ from a new pane's and between the two panes (pane 1 adds 1 where it can).
QList<Field> paneFields()
{
    return {
        S_FIELD("PortName", name, QStringLiteral("COM7")),
        S_FIELD("BaudRate", baudRate, 57600),
        S_FIELD("DataBits", dataBits, 7),
        S_FIELD("StopBits", stopBits, 2),
        S_FIELD("Parity", parity, 2),
        S_FIELD("FlowControl", flowControl, 1),
        S_FIELD("DtrOn", dtrOn, false),
        S_FIELD("RtsOn", rtsOn, false),
        F_FIELD("ReceiveMsgForamt", ReceiveMsgFormat, 1),
        F_FIELD("ReceiveEncoding", ReceiveEncoding, QStringLiteral("GBK")),
        F_FIELD("RxAutoFeedLine", RxAutoFeedLine, true),
        F_FIELD("RxLineEndingMode", RxLineEndingMode, 3),
        F_FIELD("AutoFeedInterval", AutoFeedInterval, 77),
        F_FIELD("DisplaySendMsg", DisplaySendMsg, true),
        F_FIELD("LocalEcho", LocalEcho, true),
        F_FIELD("DisplayMsgTime", DisplayMsgTime, true),
        F_FIELD("RxTimeFormat", RxTimeFormat, QStringLiteral("<hh:mm> ")),
        F_FIELD("TxTimeFormat", TxTimeFormat, QStringLiteral("{hh:mm} ")),
        F_FIELD("SendMsgFormat", SendMsgFormat, 1),
        F_FIELD("SendEncoding", SendEncoding, QStringLiteral("ISO-8859-1")),
        F_FIELD("AutoSend", AutoSend, true),
        F_FIELD("SendInterval", SendInterval, 3000),
        F_FIELD("SendTimeUnit", SendTimeUnit, 1000),
        F_FIELD("SupportComment", SupportComment, true),
        F_FIELD("FormatSend", FormatSend, true),
        F_FIELD("SendChecksum", SendChecksum, 4),
        F_FIELD("SendEscapes", SendEscapes, true),
        // The send line ending is on exactly while it names an ending: both go together.
        Field{"TxAutoFeedLine",
              [](Settings &, FormatSetting &f) {
                  f.TxAutoFeedLine = true;
                  f.TxLineEndingMode = 2;
              },
              [](const Settings &, const FormatSetting &f) { return f.TxAutoFeedLine; }},
        Field{"TxLineEndingMode",
              [](Settings &, FormatSetting &f) {
                  f.TxAutoFeedLine = true;
                  f.TxLineEndingMode = 4;
              },
              [](const Settings &, const FormatSetting &f) { return f.TxLineEndingMode; }},
        F_FIELD("TerminalEnterMode", TerminalEnterMode, 3),
        F_FIELD("LogSaveFlag", LogSaveFlag, true),
        F_FIELD("LogAppend", LogAppend, false),
        F_FIELD("LogPromptForName", LogPromptForName, true),
        F_FIELD("LogStartOnConnect", LogStartOnConnect, true),
        F_FIELD("LogFilePath", LogFilePath, QStringLiteral("/tmp/pelorin-project-%N.log")),
        F_FIELD("LogTimestampEnabled", LogTimestampEnabled, true),
        F_FIELD("LogFileTime", LogFileTime, QStringLiteral("[%h:%m] ")),
        F_FIELD("LogRotateAtSize", LogRotateAtSize, true),
        F_FIELD("LogRotateSize", LogRotateSize, 3 * 1048576),
        F_FIELD("LogRotateAtTime", LogRotateAtTime, true),
        F_FIELD("LogRotateTime", LogRotateTime, QTime(13, 45, 7, 250)),
        F_FIELD("NeedHourTimeStamp", NeedHourTimeStamp, true),
        F_FIELD("DisplayBufferSize", DisplayBufferSize, 5 * 1048576),
        // An installed family other than the default monospace one (the test lists it).
        Field{
            "LogFontFamily",
            [](Settings &, FormatSetting &f) {
                f.LogFont = resolveDisplayFont(QStringLiteral("Pelorin Test Mono"), 12);
            },
            [](const Settings &, const FormatSetting &f) { return fontFamilyForStore(f.LogFont); }},
        Field{"LogFontSize", [](Settings &, FormatSetting &f) { f.LogFont.setPointSize(17); },
              [](const Settings &, const FormatSetting &f) { return f.LogFont.pointSize(); }},
        Field{"LogFontWeight",
              [](Settings &, FormatSetting &f) { f.LogFont.setWeight(QFont::Bold); },
              [](const Settings &, const FormatSetting &f) { return int(f.LogFont.weight()); }},
        F_FIELD("FormatDisplayColor", FormatDisplayColor, true),
        F_FIELD("ShowControlLineLeds", ShowControlLineLeds, false),
        F_FIELD("SendTextColor", SendTextColor, QColor(0x12, 0xab, 0x34)),
        F_FIELD("ReceiveTextColor", ReceiveTextColor, QColor(0xfe, 0x01, 0x99)),
        Field{"LastTargetHost",
              [](Settings &s, FormatSetting &) {
                  s.targetHosts = {QStringLiteral("10.0.0.1"), QString(),
                                   QStringLiteral("example.net")};
              },
              [](const Settings &s, const FormatSetting &) { return s.targetHosts; }},
        S_FIELD("TargetHost", targetHost, QStringLiteral("10.9.8.7")),
        S_FIELD("LastTargetPort", targetPort, 4321),
        S_FIELD("UdpLocalPort", udpLocalPort, quint16(40001)),
        S_FIELD("UdpServerPort", udpServerPort, quint16(5000)),
        Field{"TcpServerBind",
              [](Settings &s, FormatSetting &) { s.tcpServerBind = QHostAddress::LocalHost; },
              [](const Settings &s, const FormatSetting &) { return int(s.tcpServerBind); }},
        S_FIELD("ConnMode", mode, int(UdpClientMode)),
        S_FIELD("UseRemoteSerialConfig", useRemoteSerialConfig, false),
        S_FIELD("RelayCid", relayCid, QStringLiteral("cid-42")),
        S_FIELD("RelayPortName", relayPortName, QStringLiteral("ttyUSB3")),
        S_FIELD("RelayPortKey", relayPortKey, QStringLiteral("key-9")),
        S_FIELD("RelayShareLabel", relayShareLabel, QStringLiteral("bench")),
        S_FIELD("RelayGuestName", relayGuestName, QStringLiteral("guest")),
    };
}

using panerecords::sampleDecoder;
using panerecords::samplePlot;
using panerecords::sampleRules;

// A window the tests drive, with a project folder of its own.
struct Rig
{
    testsupport::TempFolder folder;
    std::unique_ptr<MainWindow> w = std::make_unique<MainWindow>();
    QString file(const QString &name) const { return folder.filePath(name); }
};

} // namespace

class TestMainWindowProject : public QObject
{
    Q_OBJECT

private slots:
    void init() { mainwindowtest::beginTest(); }
    void cleanup() { mainwindowtest::endTest(); }

    // Every stored pane field, the send history and the three blocks come back in new panes.
    void roundTrip_data()
    {
        QTest::addColumn<int>("index");
        const QList<Field> fields = paneFields();
        for (int i = 0; i < fields.size(); ++i)
            QTest::newRow(fields.at(i).key) << i;
    }
    void roundTrip()
    {
        QFETCH(int, index);
        const Field field = paneFields().at(index);
        const panerecords::TestFamilyListed listed;
        // The connection form shows listed ports only.
        setSerialPortLister([] {
            return QList<SerialPortListing>{SerialPortListing("COM5"), SerialPortListing("COM7")};
        });
        Rig rig;
        mainwindowtest::addPane(*rig.w);
        const QList<SerialPortWidget *> panes = rig.w->livePortWidgets();
        QCOMPARE(panes.size(), 2);
        const QVariant fresh = field.get(panes.at(1)->settings(), panes.at(1)->formatSettings());
        for (SerialPortWidget *pane : panes) {
            Settings s = pane->settings();
            FormatSetting f = pane->formatSettings();
            field.set(s, f);
            // Serial line values stay in a serial pane; the other fields go in any mode.
            pane->applySettings(s);
            pane->applyFormatSetting(f);
        }
        const QVariant wanted = field.get(panes.at(0)->settings(), panes.at(0)->formatSettings());
        QVERIFY2(wanted != fresh, "the value must differ from a new pane's");
        panes.at(0)->setSendHistory({QStringLiteral("AT"), QStringLiteral("ATI")});
        panes.at(1)->setAutoReplyConfig(sampleRules());
        panes.at(1)->setPlotConfig(samplePlot());
        panes.at(1)->setDecoderChoice(sampleDecoder());
        const QString path = rig.file(QStringLiteral("trip.vyn"));
        QVERIFY(rig.w->writeSettingFile(path, false));
        {
            QSettings raw(path, QSettings::IniFormat);
            QVERIFY2(raw.contains(QStringLiteral("1/") + QLatin1String(field.key)), field.key);
        }

        MainWindow other;
        QVERIFY(other.readProjectForTest(path));
        const QList<SerialPortWidget *> read = other.livePortWidgets();
        QCOMPARE(read.size(), 2);
        for (SerialPortWidget *pane : read)
            QCOMPARE(field.get(pane->settings(), pane->formatSettings()), wanted);
        QCOMPARE(read.at(0)->sendHistory(), QStringList({"AT", "ATI"}));
        QCOMPARE(read.at(1)->autoReplyConfig(), sampleRules());
        QCOMPARE(read.at(1)->plotConfig(), samplePlot());
        QCOMPARE(read.at(1)->decoderChoice(), sampleDecoder());
        QCOMPARE(read.at(0)->autoReplyConfig(), AutoReplyConfig());
    }

    // A pane group holding only a port name: the defaults of absent keys.
    void absentKeys()
    {
        Rig rig;
        const QString path = rig.file(QStringLiteral("bare.vyn"));
        writeText(path, "[0]\nPortName=COM3\n");
        QVERIFY(rig.w->readProjectForTest(path));
        SerialPortWidget *pane = rig.w->livePortWidgets().value(0);
        const Settings s = pane->settings();
        const FormatSetting f = pane->formatSettings();
        QCOMPARE(rig.w->livePortWidgets().size(), 1);
        QCOMPARE(s.name, QStringLiteral("COM3"));
        QVERIFY(s.dtrOn && s.rtsOn && s.useRemoteSerialConfig);
        QVERIFY(f.ShowControlLineLeds && f.LogAppend);
        QCOMPARE(s.udpLocalPort, quint16(60001));
        QCOMPARE(s.udpServerPort, quint16(60000));
        QCOMPARE(s.tcpServerBind, QHostAddress::Any);
        QCOMPARE(s.baudRate, 0);
        QCOMPARE(s.mode, 0);
        QCOMPARE(s.targetHosts, QStringList{QString()});
        QCOMPARE(f.TerminalEnterMode, 1);
        QCOMPARE(f.LogFilePath, defaultLogFilePath());
        QCOMPARE(f.RxTimeFormat, QStringLiteral("[Rx][hh:mm:ss.zzz] "));
        QCOMPARE(f.TxTimeFormat, QStringLiteral("[Tx][hh:mm:ss.zzz] "));
        QCOMPARE(f.ReceiveEncoding, QStringLiteral("UTF-8"));
        QCOMPARE(f.SendEncoding, QStringLiteral("UTF-8"));
        QCOMPARE(f.LogFont, resolveDisplayFont(QString(), 12));
        QVERIFY(!f.SendTextColor.isValid());
        QVERIFY(!f.LogSaveFlag);
        QVERIFY(!f.AutoSend);
        // Rotation keys absent: the new pane's own values stay.
        const FormatSetting defaults = SettingsService::defaultFormatSettings();
        QCOMPARE(f.LogRotateAtSize, defaults.LogRotateAtSize);
        QCOMPARE(f.LogRotateSize, defaults.LogRotateSize);
        QCOMPARE(f.NeedHourTimeStamp, defaults.NeedHourTimeStamp);
        // No QuickView key: on for a one-pane project.
        QVERIFY(action(*rig.w, "acViewQuickSettings")->isChecked());
    }

    // Stored values that need a conversion or a clamp.
    void conversions_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QVariant>("expected");
        const auto row = [](const char *name, const char *text, const char *what, QVariant v) {
            QTest::newRow(name) << QByteArray(text) << QString::fromLatin1(what) << v;
        };
        row("PortNumber 0", "PortNumber=0\n", "panes", 1);
        row("PortNumber -3", "PortNumber=-3\n", "panes", 1);
        row("PortNumber 17", "PortNumber=17\n", "panes", 16);
        row("PortNumber 2e9", "PortNumber=2000000000\n", "panes", 16);
        row("PortNumber 2^32+1", "PortNumber=4294967297\n", "panes", 16);
        row("PortNumber text", "PortNumber=many\n", "panes", 1);
        row("ColumnNumber 99", "ColumnNumber=99\n", "columns", 16);
        row("ColumnNumber 0", "ColumnNumber=0\n", "columns", 1);
        row("LayoutMode 1", "LayoutMode=1\n", "tabs", true);
        row("LayoutMode 2", "LayoutMode=2\n", "tabs", false);
        row("QuickView absent, 2 panes", "PortNumber=2\n", "quickView", false);
        row("ConnMode 3", "[0]\nConnMode=3\n", "mode", 3);
        row("ConnMode 9", "[0]\nConnMode=9\n", "mode", 0);
        row("ConnMode -1", "[0]\nConnMode=-1\n", "mode", 0);
        row("BaudRate text", "[0]\nBaudRate=fast\n", "baud", 0);
        row("BaudRate 2^32+1", "[0]\nBaudRate=4294967297\n", "baud", 2147483647);
        row("UdpLocalPort 65537", "[0]\nUdpLocalPort=65537\n", "udpLocal", 1);
        row("TcpServerBind 6", "[0]\nTcpServerBind=6\n", "bind", int(QHostAddress::AnyIPv4));
        row("TcpServerBind 5", "[0]\nTcpServerBind=5\n", "bind", int(QHostAddress::Any));
        row("RxTimeFormat blank", "[0]\nRxTimeFormat=\"   \"\n", "rxTime",
            QStringLiteral("[Rx][hh:mm:ss.zzz] "));
        row("host join", "[0]\nLastTargetHost=a-||--||-b\n", "hosts", QStringList{"a", "", "b"});
        // A file without the host's own key (every file of older versions) opens on the
        // newest host of its history; with neither, on a new pane's host.
        row("host of an older file", "[0]\nConnMode=2\nLastTargetHost=127.0.0.77\n", "host",
            QStringLiteral("127.0.0.77"));
        row("host box of an older file", "[0]\nConnMode=2\nLastTargetHost=127.0.0.77\n",
            "hostBox", QStringLiteral("127.0.0.77"));
        row("newest host", "[0]\nLastTargetHost=10.1.1.1-||-10.2.2.2-||-\n", "host",
            QStringLiteral("10.2.2.2"));
        row("no history", "[0]\nPortName=COM3\n", "host", QStringLiteral("127.0.0.1"));
        row("own host key", "[0]\nLastTargetHost=a-||-b\nTargetHost=10.9.8.7\n", "host",
            QStringLiteral("10.9.8.7"));
        row("own host key empty", "[0]\nLastTargetHost=a-||-b\nTargetHost=\n", "host",
            QString());
        row("font size 0", "[0]\nLogFontFamily=NoSuchFamily\nLogFontSize=0\n", "fontSize", 12);
        row("rotate time", "[0]\nLogRotateTime=07:08:09.010\n", "rotateTime", QTime(7, 8, 9, 10));
    }
    void conversions()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, what);
        QFETCH(QVariant, expected);
        Rig rig;
        const QString path = rig.file(QStringLiteral("c.vyn"));
        writeText(path, text);
        QVERIFY(rig.w->readProjectForTest(path));
        MainWindow &w = *rig.w;
        const Settings s = w.livePortWidgets().first()->settings();
        const FormatSetting f = w.livePortWidgets().first()->formatSettings();
        QVariant got;
        if (what == "panes")
            got = int(w.livePortWidgets().size());
        else if (what == "columns")
            got = Access::columnCount(w);
        else if (what == "tabs")
            got = Access::tabbedLayout(w);
        else if (what == "quickView")
            got = action(w, "acViewQuickSettings")->isChecked();
        else if (what == "mode")
            got = s.mode;
        else if (what == "baud")
            got = s.baudRate;
        else if (what == "udpLocal")
            got = int(s.udpLocalPort);
        else if (what == "bind")
            got = int(s.tcpServerBind);
        else if (what == "rxTime")
            got = f.RxTimeFormat;
        else if (what == "hosts")
            got = s.targetHosts;
        else if (what == "host")
            got = s.targetHost;
        else if (what == "hostBox")
            got = w.livePortWidgets().first()->findChild<QComboBox *>("tcpClientHostBox")
                      ->currentText();
        else if (what == "fontSize")
            got = f.LogFont.pointSize();
        else if (what == "rotateTime")
            got = f.LogRotateTime;
        QCOMPARE(got, expected);
    }

    // Quick Settings as the reader keeps them, and as the writer puts them back.
    void quickSettings()
    {
        Rig rig;
        MainWindow &w = *rig.w;
        const QString path = rig.file(QStringLiteral("q.vyn"));
        writeText(path, "[QuickSettings]\nConnection=false\nReceive=false\nSend=false\n"
                        "Fields\\receive\\Order=a, b\n");
        QVERIFY(w.readProjectForTest(path));
        QCOMPARE(Access::quickSettings(w), QuickSettingsGroups());

        writeText(path, "[QuickSettings]\nSend=false\nGroupOrder=send, plot, send\n"
                        "Fields\\receive\\Order=rxFormat\n");
        QVERIFY(w.readProjectForTest(path));
        const QuickSettingsGroups groups = Access::quickSettings(w);
        QVERIFY(!groups.showSend && groups.showReceive);
        QCOMPARE(groups.groupOrder, QStringList({"send", "connection", "receive"}));
        QCOMPARE(groups.fieldOrder.value("receive"), QStringList{"rxFormat"});
        // Order without Hidden: an empty hidden list, not the group's default one.
        QVERIFY(groups.hiddenFields.contains("receive"));
        QVERIFY(groups.hiddenFields.value("receive").isEmpty());
        QVERIFY(!groups.fieldOrder.contains("send"));

        const QString out = rig.file(QStringLiteral("q2.vyn"));
        QVERIFY(w.writeSettingFile(out, false));
        QSettings raw(out, QSettings::IniFormat);
        QCOMPARE(raw.value("QuickSettings/GroupOrder").toStringList(),
                 QStringList({"send", "connection", "receive"}));
        QCOMPARE(raw.value("QuickSettings/Fields/receive/Hidden").toStringList(), QStringList());
        QVERIFY(raw.contains("QuickSettings/Fields/receive/Hidden"));
        QVERIFY(!raw.contains("QuickSettings/Fields/send/Order"));
        QVERIFY(!raw.contains("QuickSettings/Fields/connection/Hidden"));
    }

    // Foreign keys stay; two panes written over four keep groups 2 and 3 and read as two.
    void foreignKeysAndFewerPanes()
    {
        Rig rig;
        MainWindow &w = *rig.w;
        const QString path = rig.file(QStringLiteral("four.vyn"));
        writeText(path, "[General]\nPortNumber=4\nMyTool=keep me\n"
                        "[2]\nPortName=COM22\n[3]\nPortName=COM33\n[Other]\nx=1\n");
        QVERIFY(w.readProjectForTest(path));
        QCOMPARE(w.livePortWidgets().size(), 4);
        Access::portCount(w) = 2; // as two Removes leave it, without their pane deletion
        QVERIFY(w.writeSettingFile(path, false));
        QSettings raw(path, QSettings::IniFormat);
        QCOMPARE(raw.value("MyTool").toString(), QStringLiteral("keep me"));
        QCOMPARE(raw.value("Other/x").toInt(), 1);
        QCOMPARE(raw.value("2/PortName").toString(), QStringLiteral("COM22"));
        QCOMPARE(raw.value("3/PortName").toString(), QStringLiteral("COM33"));
        QCOMPARE(raw.value("PortNumber").toInt(), 2);
        Access::portCount(w) = 4;
        MainWindow other;
        QVERIFY(other.readProjectForTest(path));
        QCOMPARE(other.livePortWidgets().size(), 2);
    }

    // Libraries only when the file holds them; bridges always replaced, switched off, told.
    void librariesAndBridges()
    {
        Rig rig;
        MainWindow &w = *rig.w;
        CommandLibrary library;
        CommandGroup group;
        group.name = QStringLiteral("G");
        Command command;
        command.name = QStringLiteral("hello");
        command.text = QStringLiteral("hi");
        group.commands << command;
        library.groups << group;
        w.setCommandLibrary(library, false);
        mainwindowtest::addPane(w);
        BridgeConfig bridge;
        bridge.name = QStringLiteral("b");
        bridge.enabled = true;
        const QString path = rig.file(QStringLiteral("b.vyn"));
        {
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue("PortNumber", 2);
            BridgeCodec::save(raw, {bridge});
        }
        QVERIFY(w.readProjectForTest(path));
        QCOMPARE(w.commandLibrary(), library); // the file held no library
        QCOMPARE(w.bridgeManager()->configs().size(), 1);
        QVERIFY(!w.bridgeManager()->configs().first().enabled);
        QVERIFY(w.noticeHistory().last().text.contains(QStringLiteral("1")));
        QVERIFY(w.noticeHistory().last().text.contains(QStringLiteral("Tools > Bridges")));

        writeText(path, "PortNumber=1\n");
        QVERIFY(w.readProjectForTest(path));
        QVERIFY(w.bridgeManager()->configs().isEmpty());

        // A library in the file replaces the window's, unmarked.
        {
            QSettings raw(path, QSettings::IniFormat);
            CommandLibrary other;
            other.groups << CommandGroup{};
            other.groups.first().name = QStringLiteral("Other");
            CommandLibraryCodec::save(raw, QString(), other);
        }
        w.setWindowModified(false);
        QVERIFY(w.readProjectForTest(path));
        QCOMPARE(w.commandLibrary().groups.value(0).name, QStringLiteral("Other"));
        QVERIFY(!w.isWindowModified());
    }

    // Files that are no project are refused before anything changes; a missing file is
    // quiet. Bad input never crashes.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("hello world\nthis is a note\n");
        QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe[\x00]=\x80", 10);
        QTest::newRow("other ini") << QByteArray("[Desktop Entry]\nName=x\n");
        QTest::newRow("unknown pane key") << QByteArray("[0]\nColour=red\n");
        // Project keys, then an unclosed section header (a format error of the INI reader):
        // refused at each of the three reads below, not only the first.
        QTest::newRow("damaged project") << QByteArray("PortNumber=2\n[0\nBaudRate=9600\n");
    }
    void refusals()
    {
        QFETCH(QByteArray, content);
        Rig rig;
        MainWindow &w = *rig.w;
        mainwindowtest::addPane(w);
        SerialPortWidget *first = w.livePortWidgets().first();
        const QString path = rig.file(QStringLiteral("notes.vyn"));
        writeText(path, content);
        QString error;
        QVERIFY(!w.readSettingFile(path, &error));
        QCOMPARE(error, QStringLiteral("notes.vyn is not a Pelorin project file."));
        QCOMPARE(w.livePortWidgets().size(), 2);
        QCOMPARE(w.livePortWidgets().first(), first);

        // Open shows the refusal and keeps the current file.
        w.setWindowModified(false);
        FakePrompts prompts;
        prompts.answerFile(FakePrompts::Kind::OpenFile, path);
        prompts.answerButton(QMessageBox::Ok);
        action(w, "acFileOpen")->trigger();
        QCOMPARE(prompts.calls().size(), 2);
        QCOMPARE(prompts.calls().at(1).text, error);
        QVERIFY(w.currentFile().isEmpty());
        QCOMPARE(w.livePortWidgets().first(), first);
        // So does a recent file, which then does not become current.
        prompts.answerButton(QMessageBox::Ok);
        emit w.recentFiles()->fileRequested(path);
        QCOMPARE(prompts.calls().size(), 3);
        QCOMPARE(prompts.calls().at(2).text, error);
        QVERIFY(w.currentFile().isEmpty());
        QCOMPARE(w.livePortWidgets().first(), first);
    }
    void missingFileIsQuiet()
    {
        Rig rig;
        LogCapture log;
        QString error;
        QVERIFY(!rig.w->readSettingFile(rig.file("gone.vyn"), &error));
        QVERIFY(error.isEmpty());
        QVERIFY(log.texts(QtWarningMsg).join('\n').contains("readSettingFile: file not found:"));
    }
    void garbageNeverCrashes_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("variant garbage")
            << QByteArray("PortNumber=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\nx)\n[0]\nLogRotateTime="
                          "@Variant(\\0\\0\\0\\xf\\xff\\xff)\nLogFont=@Variant(zz\n");
        QTest::newRow("huge counts") << QByteArray("PortNumber=4294967297\n[0]\nAutoReply\\Count="
                                                   "2000000000\nPlot\\Count=4294967297\n"
                                                   "[Bridge]\nCount=2000000000\n");
        QTest::newRow("truncated") << QByteArray("PortNumber=3\n[1]\nSendList=a, b, \"c");
        QByteArray big = "PortNumber=2\n[0]\nSendList=";
        big += QByteArray(1 << 20, 'x');
        big += "\nPortName=";
        big += QByteArray(1 << 20, 'y');
        QTest::newRow("1 MiB values") << big;
    }
    void garbageNeverCrashes()
    {
        QFETCH(QByteArray, content);
        Rig rig;
        const QString path = rig.file(QStringLiteral("g.vyn"));
        writeText(path, content);
        const bool read = rig.w->readProjectForTest(path);
        QVERIFY(!rig.w->livePortWidgets().isEmpty());
        QVERIFY(rig.w->livePortWidgets().size() <= 16);
        if (read)
            QVERIFY(rig.w->writeSettingFile(rig.file("again.vyn"), false));
    }
    // Seeded mutations of a full project: each reads or is refused, the window stays whole.
    void mutations()
    {
        Rig rig;
        MainWindow &w = *rig.w;
        mainwindowtest::addPane(w);
        w.livePortWidgets().at(1)->setAutoReplyConfig(sampleRules());
        const QString base = rig.file(QStringLiteral("full.vyn"));
        QVERIFY(w.writeSettingFile(base, false));
        const QByteArray full = readText(base);
        QVERIFY(full.size() > 1000);
        quint32 seed = 12345;
        const auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) & 0xFFFFFF;
        };
        for (int round = 0; round < 40; ++round) {
            QByteArray m = full;
            for (int k = 0; k < 8; ++k) {
                const int at = int(next() % quint32(m.size()));
                switch (next() % 3) {
                case 0:
                    m[at] = char(next() & 0xFF);
                    break;
                case 1:
                    m.remove(at, int(next() % 40));
                    break;
                default:
                    m.insert(at, m.mid(int(next() % quint32(m.size())), 30));
                }
            }
            const QString path = rig.file(QStringLiteral("m%1.vyn").arg(round));
            writeText(path, m);
            w.readProjectForTest(path);
            QVERIFY(!w.livePortWidgets().isEmpty());
            QVERIFY(w.livePortWidgets().size() <= 16);
        }
    }

    // The writer's progress bar and its steps.
    void progressSteps()
    {
        Rig rig;
        MainWindow &w = *rig.w;
        mainwindowtest::addPane(w);
        QList<int> values;
        QSize size;
        QString title;
        QTimer::singleShot(0, &w, [&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *bar = qobject_cast<QProgressBar *>(top); bar && bar->isVisible()) {
                    size = bar->size();
                    title = bar->windowTitle();
                    QObject::connect(bar, &QProgressBar::valueChanged, &w,
                                     [&values](int v) { values << v; });
                }
        });
        QVERIFY(w.writeSettingFile(rig.file("p.vyn"), true));
        QCOMPARE(title, QStringLiteral("Saving..."));
        QCOMPARE(size, QSize(400, 40));
        // n = 2: (100 i)/2 + K/2 for K = 10, 20, 30, 50, 100, then 100.
        QCOMPARE(values, QList<int>({5, 10, 15, 25, 50, 55, 60, 65, 75, 100}));
    }

    // Commands that delete or replace panes or files do nothing while a save runs; a close
    // waits for it.
    void commandsWaitForTheSave_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("remove") << "acEditRemove";
        QTest::newRow("add") << "acEditAdd";
        QTest::newRow("new") << "acFileNew";
        QTest::newRow("open") << "acFileOpen";
        QTest::newRow("save") << "acFileSave";
        QTest::newRow("recent") << "recent";
        QTest::newRow("close") << "close";
    }
    void commandsWaitForTheSave()
    {
        QFETCH(QString, command);
        Rig rig;
        MainWindow &w = *rig.w;
        w.show();
        for (int i = 0; i < 3; ++i)
            mainwindowtest::addPane(w);
        const QString other = rig.file(QStringLiteral("other.vyn"));
        writeText(other, "PortNumber=1\n");
        w.recentFiles()->addFile(other);
        const QList<SerialPortWidget *> before = w.livePortWidgets();
        FakePrompts prompts; // anything asked is answered as a cancel
        bool fired = false;
        QTimer::singleShot(0, &w, [&] {
            fired = true;
            QVERIFY(w.projectBusy());
            if (command == "close")
                w.close();
            else if (command == "recent")
                emit w.recentFiles()->fileRequested(other);
            else
                action(w, command.toLatin1().constData())->trigger();
        });
        QVERIFY(w.writeSettingFile(rig.file("busy.vyn"), true));
        QVERIFY(fired);
        QCOMPARE(w.livePortWidgets(), before);
        QVERIFY(prompts.calls().isEmpty());
        if (command == "close") {
            QVERIFY(w.isVisible());
            QTRY_VERIFY(!w.isVisible());
        }
        QSettings raw(rig.file("busy.vyn"), QSettings::IniFormat);
        QCOMPARE(raw.value("PortNumber").toInt(), 4);
    }

    // A write that fails changes nothing and says so in pane 1's bar.
    void writeError()
    {
        Rig rig;
        MainWindow &w = *rig.w;
        const QString blocker = rig.file(QStringLiteral("plain"));
        writeText(blocker, "x");
        const QString good = rig.file(QStringLiteral("good.vyn"));
        QVERIFY(w.saveFile(good, false));
        w.setWindowModified(true);
        const QString title = w.windowTitle();
        QVERIFY(!w.saveFile(blocker + QStringLiteral("/p.vyn"), false));
        QCOMPARE(w.currentFile(), good);
        QCOMPARE(w.windowTitle(), title);
        QVERIFY(w.isWindowModified());
        QCOMPARE(w.recentFiles()->files(), QStringList{good});
        QCOMPARE(paneStatusBar(w.livePortWidgets().first())->currentMessage(),
                 QStringLiteral("Saving FAILED"));
    }

    // A disk that fills during Save Settings As... onto an existing project (a file-size
    // limit in a child process), and a full device: the old file keeps every byte, pane 1
    // says "Saving FAILED", the window's error notice (in the history: three panes hide the
    // window's status bar) gives the system's reason, and nothing of the save is left in
    // the folder.
    void fullDiskKeepsTheProject_data()
    {
        QTest::addColumn<QString>("target"); // empty: the existing project
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("reason");
        QTest::newRow("limit of 1 KiB")
            << QString() << qint64(1024) << false << qt_error_string(EFBIG);
        QTest::newRow("within the limit") << QString() << qint64(1 << 20) << true << QString();
        QTest::newRow("full device")
            << "/dev/full" << qint64(-1) << false << qt_error_string(ENOSPC);
    }

    void fullDiskKeepsTheProject()
    {
        QFETCH(QString, target);
        QFETCH(qint64, limit);
        QFETCH(bool, saved);
        QFETCH(QString, reason);
        Rig rig;
        MainWindow &w = *rig.w;
        while (w.livePortWidgets().size() < 3)
            mainwindowtest::addPane(w);
        // The existing project holds other content than the one saved now.
        const QString existing = rig.file(QStringLiteral("p.vyn"));
        QVERIFY(w.saveFile(existing, false));
        writeText(existing, readText(existing) + "\n[Other]\nkept=1\n");
        const QByteArray before = readText(existing);
        for (SerialPortWidget *pane : w.livePortWidgets())
            pane->setSendHistory(QStringList{QString(300, 'h'), QString(300, 'i')});
        if (target.isEmpty())
            target = existing;

        testsupport::ChildLimits limits;
        limits.fileSizeBytes = limit;
        limits.unprivileged = target.startsWith(QLatin1String("/dev/"));
        const qsizetype noticesBefore = w.noticeHistory().size();
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            const bool ok = w.saveFile(target, false);
            QByteArray out = QByteArray(ok ? "1" : "0") +
                             paneStatusBar(w.livePortWidgets().first())->currentMessage().toUtf8();
            for (qsizetype i = noticesBefore; i < w.noticeHistory().size(); ++i) {
                const MainWindow::StatusNotice &notice = w.noticeHistory().at(i);
                out += '|' + QByteArray::number(int(notice.kind)) + ' ' + notice.text.toUtf8();
            }
            return out;
        });
        QVERIFY(child.ok);
        QCOMPARE(QString::fromUtf8(child.output),
                 saved ? QStringLiteral("1File saved")
                       : QStringLiteral("0Saving FAILED|2 Could not save %1: %2")
                             .arg(QDir::toNativeSeparators(target), reason));
        QCOMPARE(QDir(rig.folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("p.vyn")});
        QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
        const QByteArray after = readText(existing);
        if (!saved) {
            QCOMPARE(after, before);
            return;
        }
        // Whole: every pane's history, and the keys the writer does not write stay.
        QVERIFY(after.size() > 1024);
        QSettings file(existing, QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("Other/kept")).toInt(), 1);
        QCOMPARE(file.value(QStringLiteral("2/SendList")).toStringList(),
                 (QStringList{QString(300, 'h'), QString(300, 'i')}));
    }

    // Title forms, Save and Save As, and the recent list after saves.
    void saveCommands()
    {
        Rig rig;
        MainWindow &w = *rig.w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Pelorin[*]"));
        FakePrompts prompts;
        // Save without a file is Save As; no suffix gets ".vyn".
        prompts.answerFile(FakePrompts::Kind::SaveFile, rig.file("Session_bench"));
        action(w, "acFileSave")->trigger();
        const QString first = rig.file("Session_bench.vyn");
        QVERIFY(QFile::exists(first));
        QCOMPARE(prompts.calls().at(0).title, QStringLiteral("Save Pelorin"));
        QCOMPARE(prompts.calls().at(0).filter, QStringLiteral("Pelorin files (*.vyn)"));
        QCOMPARE(w.currentFile(), first);
        QCOMPARE(w.windowTitle(), QStringLiteral("bench.vyn[*] - Pelorin"));
        QVERIFY(!w.isWindowModified());
        QCOMPARE(paneStatusBar(w.livePortWidgets().first())->currentMessage(),
                 QStringLiteral("File saved"));
        // Another suffix stays.
        prompts.answerFile(FakePrompts::Kind::SaveFile, rig.file("b.ini"));
        action(w, "acFileSaveAs")->trigger();
        QCOMPARE(w.currentFile(), rig.file("b.ini"));
        QCOMPARE(prompts.calls().at(1).text, rig.folder.path()); // starts in the last folder
        // Save with a file asks nothing.
        w.setWindowModified(true);
        action(w, "acFileSave")->trigger();
        QCOMPARE(prompts.calls().size(), 2);
        QVERIFY(!w.isWindowModified());
        // Cancelled Save As changes nothing.
        action(w, "acFileSaveAs")->trigger();
        QCOMPARE(w.currentFile(), rig.file("b.ini"));
        QCOMPARE(w.recentFiles()->files(), QStringList({rig.file("b.ini"), first}));
        QVERIFY(action(w, "acFileExit")->isVisible());
        QVERIFY(Access::recentFileSeparator(w)->isVisible());
    }

    // A name typed without the suffix gets ".vyn" after the file dialog's own overwrite
    // question: an existing file of the full name is replaced only when the user agrees.
    void saveAsAsksBeforeTheSuffixReplaces_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("chooseAgain"); // a name given in the dialog that comes back
        QTest::addColumn<bool>("replaced");
        QTest::newRow("yes") << int(QMessageBox::Yes) << false << true;
        QTest::newRow("no, dialog cancelled") << int(QMessageBox::No) << false << false;
        QTest::newRow("no, another name") << int(QMessageBox::No) << true << false;
        QTest::newRow("closed") << int(QMessageBox::NoButton) << false << false;
    }
    void saveAsAsksBeforeTheSuffixReplaces()
    {
        QFETCH(int, answer);
        QFETCH(bool, chooseAgain);
        QFETCH(bool, replaced);
        Rig rig;
        MainWindow &w = *rig.w;
        const QString existing = rig.file("kept.vyn");
        const QByteArray old("[General]\nPortNumber=3\nNote=the user's other project\n");
        writeText(existing, old);
        FakePrompts prompts;
        prompts.answerFile(FakePrompts::Kind::SaveFile, rig.file("kept"));
        prompts.answerButton(QMessageBox::StandardButton(answer));
        if (chooseAgain)
            prompts.answerFile(FakePrompts::Kind::SaveFile, rig.file("other"));
        QCOMPARE(w.saveAs(), replaced || chooseAgain);
        QVERIFY(prompts.calls().size() >= 2);
        const FakePrompts::Call &question = prompts.calls().at(1);
        QCOMPARE(question.kind, FakePrompts::Kind::Message);
        QCOMPARE(question.title, QStringLiteral("Save Pelorin"));
        QCOMPARE(question.text,
                 QStringLiteral("kept.vyn already exists.\nDo you want to replace it?"));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        // After a "no" the file dialog comes back.
        QCOMPARE(prompts.calls().size(), answer == QMessageBox::Yes ? 2 : 3);
        if (replaced) {
            QVERIFY(readText(existing) != old);
            QCOMPARE(w.currentFile(), existing);
        } else {
            QCOMPARE(readText(existing), old);
            QCOMPARE(w.currentFile(), chooseAgain ? rig.file("other.vyn") : QString());
        }
        QCOMPARE(QFile::exists(rig.file("other.vyn")), chooseAgain);
    }

    // OK in the settings dialog saves an open project at once; without one nothing is saved.
    void settingsDialogSavesTheProject()
    {
        Rig rig;
        MainWindow &w = *rig.w;
        const QString path = rig.file(QStringLiteral("s.vyn"));
        QVERIFY(w.saveFile(path, false));
        QFile::remove(path);
        FakePrompts prompts;
        prompts.answerDialog([](QDialog *d) {
            d->findChild<QPushButton *>(QStringLiteral("pbOK"))->click();
            return d->result();
        });
        QVERIFY(w.execSettingsDialog());
        QVERIFY(QFile::exists(path));
        QVERIFY(!w.isWindowModified());
    }

    // The unsaved-changes question before New and Open.
    void unsavedQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saveAsAnswered");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("yes, saved") << int(QMessageBox::Yes) << true << true;
        QTest::newRow("yes, Save As cancelled") << int(QMessageBox::Yes) << false << false;
        QTest::newRow("no") << int(QMessageBox::No) << false << true;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false;
        QTest::newRow("closed") << int(QMessageBox::NoButton) << false << false;
    }
    void unsavedQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, saveAsAnswered);
        QFETCH(bool, replaced);
        for (const char *command : {"acFileNew", "acFileOpen"}) {
            Rig rig;
            MainWindow &w = *rig.w;
            mainwindowtest::addPane(w);
            const QString project = rig.file("p.vyn");
            writeText(project, "PortNumber=3\n");
            QVERIFY(w.isWindowModified());
            FakePrompts prompts;
            prompts.answerButton(QMessageBox::StandardButton(answer));
            if (saveAsAnswered)
                prompts.answerFile(FakePrompts::Kind::SaveFile, rig.file("saved.vyn"));
            if (QByteArray(command) == "acFileOpen")
                prompts.answerFile(FakePrompts::Kind::OpenFile, project);
            LogCapture log;
            action(w, command)->trigger();
            const FakePrompts::Call &question = prompts.calls().first();
            QCOMPARE(question.kind, FakePrompts::Kind::Message);
            QCOMPARE(question.icon, QMessageBox::Warning);
            QCOMPARE(question.title, QStringLiteral("Pelorin"));
            QCOMPARE(question.text,
                     QStringLiteral(
                         "The document has been modified.\nDo you want to save your changes?"));
            QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            QCOMPARE(question.defaultButton, QMessageBox::NoButton);
            const int expectedPanes = !replaced ? 2 : QByteArray(command) == "acFileNew" ? 1 : 3;
            QCOMPARE(w.livePortWidgets().size(), expectedPanes);
            QCOMPARE(QFile::exists(rig.file("saved.vyn")), saveAsAnswered);
            if (replaced && QByteArray(command) == "acFileNew") {
                QVERIFY(w.currentFile().isEmpty());
                QCOMPARE(w.windowTitle(), QStringLiteral("Pelorin[*]"));
                QVERIFY(!w.isWindowModified());
            }
            if (!replaced && QByteArray(command) == "acFileNew")
                QVERIFY(log.texts(QtWarningMsg)
                            .contains("on_acFileNew_triggered: okToContinue FAILED!"));
        }
    }

    // New keeps the layout, Quick Settings and bridges and reloads the per-user libraries.
    void newKeepsTheLayout()
    {
        Rig rig;
        MainWindow &w = *rig.w;
        mainwindowtest::addPane(w);
        Access::tabbedLayout(w) = true;
        Access::columnCount(w) = 3;
        Access::quickSettings(w).showSend = false;
        BridgeConfig bridge;
        bridge.name = QStringLiteral("kept");
        // On pane 1 alone: a bridge to a pane that New removes is the manager's to drop.
        bridge.useBuiltinListener = true;
        bridge.listenPort = 40217;
        w.bridgeManager()->setConfigs({bridge});
        CommandLibrary stored;
        stored.groups << CommandGroup{};
        stored.groups.first().name = QStringLiteral("Stored");
        {
            QSettings s = mainwindowtest::store();
            CommandLibraryCodec::save(s, QStringLiteral("CommandLibrary/"), stored);
        }
        w.setWindowModified(false);
        action(w, "acFileNew")->trigger();
        QCOMPARE(w.livePortWidgets().size(), 1);
        QVERIFY(Access::tabbedLayout(w));
        QCOMPARE(Access::columnCount(w), 3);
        QVERIFY(!Access::quickSettings(w).showSend);
        QCOMPARE(w.bridgeManager()->configs().size(), 1);
        QCOMPARE(w.commandLibrary().groups.value(0).name, QStringLiteral("Stored"));
        QCOMPARE(w.runState(), int(MainWindow::kStopped));
    }

    // A running recording takes the old panes' last events before New or a read deletes them.
    void recordingTakesTheLastEvents_data()
    {
        QTest::addColumn<bool>("viaNew");
        QTest::newRow("new") << true;
        QTest::newRow("project read") << false;
    }
    void recordingTakesTheLastEvents()
    {
        QFETCH(bool, viaNew);
        Rig rig;
        MainWindow &w = *rig.w;
        const QString project = rig.file(QStringLiteral("p.vyn"));
        writeText(project, "PortNumber=2\n");
        SessionRecording::Options o;
        o.path = rig.file(QStringLiteral("r.vynlog"));
        QString error;
        QVERIFY2(w.startRecordingTo(o, &error), qPrintable(error));
        // No poll runs between the note and the command.
        w.livePortWidgets().first()->noteSession(QStringLiteral("last words of pane 1"));
        w.setWindowModified(false);
        if (viaNew)
            action(w, "acFileNew")->trigger();
        else
            QVERIFY(w.readProjectForTest(project));
        QVERIFY(w.sessionRecording()->stop(QStringLiteral("stopped")));
        QVERIFY(readText(o.path).contains("last words of pane 1"));
    }

    // Nine recent entries; a recent file asks about unsaved work and becomes current only
    // once read.
    void recentFiles()
    {
        Rig rig;
        MainWindow &w = *rig.w;
        QStringList saved;
        for (int i = 0; i < 11; ++i) {
            const QString path = rig.file(QStringLiteral("r%1.vyn").arg(i));
            QVERIFY(w.saveFile(path, false));
            saved.prepend(path);
        }
        QCOMPARE(w.recentFiles()->files(), saved);
        int shown = 0;
        for (QAction *a : w.findChild<QMenu *>(QStringLiteral("fileMenu"))->actions())
            if (a->isVisible() && a->data().toString().endsWith(".vyn"))
                ++shown;
        QCOMPARE(shown, 9);

        // A missing recent file: nothing changes, nothing is shown.
        const QString current = w.currentFile();
        {
            FakePrompts prompts;
            emit w.recentFiles()->fileRequested(rig.file("gone.vyn"));
            QVERIFY(prompts.calls().isEmpty());
            QCOMPARE(w.currentFile(), current);
        }
        // Modified: the question comes first; Cancel keeps everything.
        mainwindowtest::addPane(w);
        {
            FakePrompts prompts;
            prompts.answerButton(QMessageBox::Cancel);
            emit w.recentFiles()->fileRequested(saved.last());
            QCOMPARE(prompts.calls().size(), 1);
            QCOMPARE(w.livePortWidgets().size(), 2);
            QCOMPARE(w.currentFile(), current);
        }
        {
            FakePrompts prompts;
            prompts.answerButton(QMessageBox::No);
            emit w.recentFiles()->fileRequested(saved.last());
            QCOMPARE(w.livePortWidgets().size(), 1);
            QCOMPARE(w.currentFile(), saved.last());
            QCOMPARE(w.recentFiles()->files().first(), saved.last());
        }
        // The list goes to the remembered state, and vanished files leave it at start.
        QFile::remove(saved.at(0));
        QCOMPARE(w.currentSessionState().recentFiles.size(), 11);
        w.writeSettings();
        MainWindow again;
        QCOMPARE(again.recentFiles()->files().size(), 10);
        QVERIFY(!again.recentFiles()->files().contains(saved.at(0)));
    }

    // A project's log target that is not ours needs a yes before the pane writes to it.
    void projectLogTarget_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("existing"); // null: no file
        QTest::addColumn<bool>("append");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("written");
        QTest::newRow("new .log") << "a.log" << QByteArray() << true << 0 << false << true;
        QTest::newRow("own log") << "b.txt" << QByteArray("  Product: Pelorin\nold\n") << false << 0
                                 << false << true;
        QTest::newRow("foreign .log, no")
            << "c.log" << QByteArray("secret\n") << false << int(QMessageBox::No) << true << false;
        QTest::newRow("foreign .log, yes")
            << "d.log" << QByteArray("keep\n") << true << int(QMessageBox::Yes) << true << true;
        QTest::newRow("start-up file") << ".profile" << QByteArray("export A=1\n") << true
                                       << int(QMessageBox::No) << true << false;
        QTest::newRow("new, other suffix")
            << "e.conf" << QByteArray() << true << int(QMessageBox::No) << true << false;
    }
    void projectLogTarget()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, existing);
        QFETCH(bool, append);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, written);
        Rig rig;
        MainWindow &w = *rig.w;
        const QString target = rig.file(name);
        if (!existing.isNull())
            writeText(target, existing);
        const QString path = rig.file("log.vyn");
        {
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue("0/LogFilePath", target);
            raw.setValue("0/LogSaveFlag", true);
            raw.setValue("0/LogAppend", append);
        }
        QVERIFY(w.readProjectForTest(path));
        SerialPortWidget *pane = w.livePortWidgets().first();
        QVERIFY(pane->logSettingsFromProject());
        FakePrompts prompts;
        if (asked)
            prompts.answerButton(QMessageBox::StandardButton(answer));
        pane->flushLog();
        QCOMPARE(prompts.calls().size(), asked ? 1 : 0);
        if (asked)
            QVERIFY(prompts.calls().first().text.contains(QFileInfo(target).absoluteFilePath()));
        const QByteArray after = readText(target);
        QCOMPARE(pane->isLogging(), written);
        if (!written && !existing.isNull())
            QCOMPARE(after, existing);
        if (!written && existing.isNull())
            QVERIFY(!QFile::exists(target));
        if (written && existing.isNull())
            QVERIFY(after.startsWith("  Product: Pelorin"));
        if (written && append && !existing.isNull())
            QVERIFY(after.startsWith(existing));
        // Asked once: a yes ends the mark, so the next flush goes ahead unasked.
        if (written) {
            QVERIFY(!pane->logSettingsFromProject());
            pane->flushLog();
            QCOMPARE(prompts.calls().size(), asked ? 1 : 0);
        }
    }
    // Setting the path oneself ends the mark.
    void ownLogPathEndsTheMark()
    {
        Rig rig;
        MainWindow &w = *rig.w;
        const QString path = rig.file("log.vyn");
        {
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue("0/LogFilePath", rig.file("x.conf"));
            raw.setValue("0/LogSaveFlag", true);
        }
        QVERIFY(w.readProjectForTest(path));
        SerialPortWidget *pane = w.livePortWidgets().first();
        FormatSetting f = pane->formatSettings();
        f.LogFilePath = rig.file("mine.conf");
        f.LogFileName = unresolvedLogFileName();
        pane->applyFormatSetting(f);
        FakePrompts prompts;
        pane->flushLog();
        QVERIFY(prompts.calls().isEmpty());
        QVERIFY(QFile::exists(rig.file("mine.conf")));
    }

    // Debian's Python reads a saved 16-pane project as a plain INI file.
    void pythonReadsTheFile()
    {
        Rig rig;
        MainWindow &w = *rig.w;
        while (w.livePortWidgets().size() < 16)
            mainwindowtest::addPane(w);
        const QString path = rig.file("sixteen.vyn");
        QVERIFY(w.writeSettingFile(path, false));
        const QString script = QStringLiteral(R"(
import configparser, sys
c = configparser.RawConfigParser(strict=False, interpolation=None)
c.optionxform = str
c.read(sys.argv[1], encoding='utf-8')
assert c['General']['PortNumber'] == '16', c['General']['PortNumber']
assert 'ReceiveMsgForamt' in c['0'] and 'ReceiveMsgForamt' in c['15']
for s in ('Commands', 'FrameTemplates', 'Scripts'):
    assert c.has_section(s), s
for sec in [str(i) for i in range(16)] + ['General']:
    for k, v in c[sec].items():
        assert '@Variant(' not in v, (sec, k, v)
print('ok', len(c.sections()))
)");
        const testsupport::ProcessResult r =
            testsupport::runSystemPython({QStringLiteral("-c"), script, path});
        QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
        QVERIFY(r.out.startsWith("ok"));
    }
};

PELORIN_TEST_MAIN(TestMainWindowProject)
#include "tst_mainwindow_project.moc"
