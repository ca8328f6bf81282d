#include "app/mainwindow.h"

#include "app/log_capture.h"
#include "app/mainwindow_fixture.h"
#include "app/mainwindow_peer_rig.h"
#include "app/mainwindow_test_access.h"
#include "app/opened_urls.h"
#include "automation/command_library_codec.h"
#include "bridge/bridge_codec.h"
#include "bridge/bridge_manager.h"
#include "decode/frame_template_codec.h"
#include "scripting/script_library_codec.h"
#include "support/fake_prompts.h"
#include "support/limited_child.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <cerrno>
#include <functional>
#include <memory>

using mainwindowtest::action;
using mainwindowtest::store;
using Access = MainWindowTestAccess;

namespace {

// One remembered field as the exchange with pane 1 sees it: where it is stored, how the
// remembered state and the pane hold it, and three distinct values (stored, synced and
// set on the pane).
struct Field
{
    const char *key;
    QVariant stored, synced, onPane;
    std::function<void(SessionState &, const QVariant &)> setState;
    std::function<QVariant(const SessionState &)> state;
    std::function<QVariant(const SerialPortWidget *)> pane;
    std::function<void(SerialPortWidget *, const QVariant &)> setPane;
};

template <typename T> using StateMember = T SessionState::*;

// Pane 1's connection or format record, read and applied the way the window does.
Settings record(const SerialPortWidget *p, Settings *)
{
    return p->settings();
}
FormatSetting record(const SerialPortWidget *p, FormatSetting *)
{
    return p->formatSettings();
}
void apply(SerialPortWidget *p, const Settings &s)
{
    p->applySettings(s);
}
void apply(SerialPortWidget *p, const FormatSetting &f)
{
    p->applyFormatSetting(f);
}

// A member of one of pane 1's records against a SessionState member of the same type.
template <typename Record, typename T>
Field paneField(const char *key, StateMember<T> member, T Record::*paneMember, QVariant stored,
                QVariant synced, QVariant onPane)
{
    return {key,
            stored,
            synced,
            onPane,
            [member](SessionState &s, const QVariant &v) { s.*member = v.value<T>(); },
            [member](const SessionState &s) { return QVariant::fromValue(s.*member); },
            [paneMember](const SerialPortWidget *p) {
                return QVariant::fromValue(record(p, static_cast<Record *>(nullptr)).*paneMember);
            },
            [paneMember](SerialPortWidget *p, const QVariant &v) {
                Record r = record(p, static_cast<Record *>(nullptr));
                r.*paneMember = v.value<T>();
                apply(p, r);
            }};
}

const QList<Field> &fields()
{
    static const QList<Field> list = {
        paneField("LastBaudrate", &SessionState::baudRate, &Settings::baudRate, QVariant(57600),
                  QVariant(19200), QVariant(38400)),
        paneField("LastTargetHost", &SessionState::targetHost, &Settings::targetHost,
                  QVariant(QStringLiteral("127.0.0.5")), QVariant(QStringLiteral("127.0.0.6")),
                  QVariant(QStringLiteral("127.0.0.7"))),
        paneField("LastUdpServerPort", &SessionState::udpServerPort, &Settings::udpServerPort,
                  QVariant(4001), QVariant(4002), QVariant(4003)),
        paneField("LastSendChecksum", &SessionState::sendChecksum, &FormatSetting::SendChecksum,
                  QVariant(4), QVariant(2), QVariant(5)),
        paneField("LastDisplayRxTimeFormat", &SessionState::rxTimeFormat,
                  &FormatSetting::RxTimeFormat, QVariant(QStringLiteral("<hh> ")),
                  QVariant(QStringLiteral("<mm> ")), QVariant(QStringLiteral("<ss> "))),
        paneField("LastShowControlLineLeds", &SessionState::showControlLineLeds,
                  &FormatSetting::ShowControlLineLeds, QVariant(false), QVariant(true),
                  QVariant(false)),
        paneField("LastLogFilePath", &SessionState::logFilePath, &FormatSetting::LogFilePath,
                  QVariant(QStringLiteral("/tmp/a_%S.log")),
                  QVariant(QStringLiteral("/tmp/b_%S.log")),
                  QVariant(QStringLiteral("/tmp/c_%S.log"))),
        paneField("LastLogTimestamp", &SessionState::logTimestamp, &FormatSetting::LogFileTime,
                  QVariant(QStringLiteral("[%h] ")), QVariant(QStringLiteral("[%m] ")),
                  QVariant(QStringLiteral("[%s] "))),
        paneField("LastSplitterLeft", &SessionState::splitterLeft, &FormatSetting::SplitterLeft,
                  QVariant(20000), QVariant(30000), QVariant(40000)),
        // Connection fields no sync carries.
        {"LastTcpServerBind", QVariant(int(QHostAddress::LocalHost)),
         QVariant(int(QHostAddress::AnyIPv4)), QVariant(int(QHostAddress::LocalHostIPv6)),
         [](SessionState &s, const QVariant &v) { s.tcpServerBind = v.toInt(); },
         [](const SessionState &s) { return QVariant(s.tcpServerBind); },
         [](const SerialPortWidget *p) { return QVariant(int(p->settings().tcpServerBind)); },
         [](SerialPortWidget *p, const QVariant &v) {
             Settings s = p->settings();
             s.tcpServerBind = QHostAddress::SpecialAddress(v.toInt());
             p->applySettings(s);
         }},
        paneField("LastUseRemoteSerialConfig", &SessionState::useRemoteSerialConfig,
                  &Settings::useRemoteSerialConfig, QVariant(false), QVariant(true),
                  QVariant(false)),
        paneField("LastRelayCid", &SessionState::relayCid, &Settings::relayCid,
                  QVariant(QStringLiteral("cid-1")), QVariant(QStringLiteral("cid-2")),
                  QVariant(QStringLiteral("cid-3"))),
        paneField("LastRelayGuestName", &SessionState::relayGuestName, &Settings::relayGuestName,
                  QVariant(QStringLiteral("Ann")), QVariant(QStringLiteral("Bo")),
                  QVariant(QStringLiteral("Cy"))),
        // The older log file name key: read into the state, never given nor taken.
        paneField("LastLogFileName", &SessionState::legacyLogFileName, &FormatSetting::LogFileName,
                  QVariant(QStringLiteral("old_")), QVariant(QStringLiteral("older_")),
                  QVariant(QStringLiteral("/tmp/x.log"))),
    };
    return list;
}

const Field &field(const QString &key)
{
    for (const Field &f : fields())
        if (QLatin1String(f.key) == key)
            return f;
    qFatal("no such field");
}

QStringList names(const QList<BridgeConfig> &bridges)
{
    QStringList list;
    for (const BridgeConfig &b : bridges)
        list << b.name;
    return list;
}

BridgeConfig bridge(const QString &name, bool listener)
{
    BridgeConfig b;
    b.name = name;
    b.portA = 0;
    b.portB = listener ? -1 : 1;
    b.useBuiltinListener = listener;
    b.listenPort = 40217;
    b.enabled = false;
    return b;
}

// Add asks for the new pane's connection first; the dialog is accepted as it opens.
void addPane(MainWindow &w, testsupport::FakePrompts &prompts)
{
    prompts.answerDialog(int(QDialog::Accepted));
    action(w, "acEditAdd")->trigger();
}

QString paneMessage(SerialPortWidget *pane)
{
    return pane->findChild<QStatusBar *>(QStringLiteral("statusbar"))->currentMessage();
}

} // namespace

class TestMainWindowState : public QObject
{
    Q_OBJECT

private slots:
    void init() { mainwindowtest::beginTest(); }
    void cleanup() { mainwindowtest::endTest(); }

    // ---- reading ----

    // The stored layout is repaired as it is read: all groups off gives the default layout
    // (the tab flag stays), and the group order holds each group once.
    void quickSettingsLayout_data()
    {
        QTest::addColumn<QVariantList>("flags");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QVariantList>("wantFlags");
        QTest::addColumn<QStringList>("wantOrder");
        QTest::addColumn<bool>("fieldsKept");
        const QStringList standard{"connection", "receive", "send"};
        QTest::newRow("all off") << QVariantList{false, false, false}
                                 << QStringList{"send", "receive", "connection"}
                                 << QVariantList{true, true, true} << standard << false;
        QTest::newRow("repeated and unknown")
            << QVariantList{true, false, true} << QStringList{"send", "plot", "send"}
            << QVariantList{true, false, true} << QStringList{"send", "connection", "receive"}
            << true;
        QTest::newRow("nothing stored") << QVariantList{} << QStringList{}
                                        << QVariantList{true, true, true} << standard << false;
    }

    void quickSettingsLayout()
    {
        QFETCH(QVariantList, flags);
        QFETCH(QStringList, order);
        QFETCH(QVariantList, wantFlags);
        QFETCH(QStringList, wantOrder);
        QFETCH(bool, fieldsKept);
        {
            QSettings s = store();
            if (!flags.isEmpty()) {
                s.setValue("QuickSettings/Connection", flags[0]);
                s.setValue("QuickSettings/Receive", flags[1]);
                s.setValue("QuickSettings/Send", flags[2]);
                s.setValue("QuickSettings/GroupOrder", order);
                s.setValue("QuickSettings/Fields/send/Order", QStringList{"format"});
                s.setValue("QuickSettings/Fields/send/Hidden", QStringList{"checksum"});
            }
            s.setValue("LastLayoutTabs", true);
        }
        MainWindow w;
        const QuickSettingsGroups &groups = Access::quickSettings(w);
        QCOMPARE(QVariantList({groups.showConnection, groups.showReceive, groups.showSend}),
                 wantFlags);
        QCOMPARE(groups.groupOrder, wantOrder);
        QCOMPARE(groups.fieldOrder.contains("send"), fieldsKept);
        QCOMPARE(groups.hiddenFields.value("send"),
                 fieldsKept ? QStringList{"checksum"} : QStringList{});
        QVERIFY(Access::tabbedLayout(w));
        // Pane 1 lays itself out with the repaired value.
        QCOMPARE(w.livePortWidgets().first()->quickSettingsGroups(), groups);

        const SessionState state = w.currentSessionState();
        QCOMPARE(state.quickGroupOrder, wantOrder);
        QCOMPARE(QVariantList({state.quickConnection, state.quickReceive, state.quickSend}),
                 wantFlags);
        QVERIFY(state.layoutTabs);
    }

    // Recent files, the last project, the last log file and directory are the window's; a
    // recent file that is gone leaves the list at start-up.
    void windowFields()
    {
        testsupport::TempFolder folder;
        const QString a = folder.writeFile(QStringLiteral("a.vyn"), "PortNumber=1\n");
        const QString b = folder.writeFile(QStringLiteral("b.vyn"), "PortNumber=1\n");
        {
            QSettings s = store();
            s.setValue("RecentFiles", QStringList{a, "/nowhere/gone.vyn", b});
            s.setValue("LastFile", "/nowhere/a.vyn");
            s.setValue("LastLogFile", "/tmp/last.log");
            s.setValue("LastDirectory", "/tmp/dir");
        }
        MainWindow w;
        // The last project is not reopened.
        QVERIFY(Access::currentFile(w).isEmpty());
        QCOMPARE(Access::lastLogFile(w), QStringLiteral("/tmp/last.log"));
        SessionState state = w.currentSessionState();
        QCOMPARE(state.recentFiles, QStringList({a, b}));
        QCOMPARE(state.lastFile, QString());
        QCOMPARE(state.lastLogFile, QStringLiteral("/tmp/last.log"));
        QCOMPARE(state.lastDirectory, QStringLiteral("/tmp/dir"));
        Access::currentFile(w) = QStringLiteral("/tmp/open.vyn");
        QCOMPARE(w.currentSessionState().lastFile, QStringLiteral("/tmp/open.vyn"));
    }

    // ---- the exchange with pane 1 ----

    // What pane 1 gets at start-up and after a sync, and what is read back from it; taking
    // the state never changes the remembered copy.
    void exchange_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<bool>("afterSync");
        QTest::addColumn<bool>("readBack");
        QTest::newRow("connection: baud rate") << "LastBaudrate" << true << true << true;
        QTest::newRow("connection: host") << "LastTargetHost" << true << true << true;
        QTest::newRow("connection: UDP server port") << "LastUdpServerPort" << true << true << true;
        QTest::newRow("format: checksum") << "LastSendChecksum" << true << true << true;
        QTest::newRow("display: time format") << "LastDisplayRxTimeFormat" << true << true << true;
        QTest::newRow("display: lamps") << "LastShowControlLineLeds" << true << true << true;
        QTest::newRow("log: file pattern") << "LastLogFilePath" << true << false << true;
        QTest::newRow("log: time stamp") << "LastLogTimestamp" << true << false << true;
        QTest::newRow("splitter") << "LastSplitterLeft" << false << false << true;
        QTest::newRow("server bind address") << "LastTcpServerBind" << true << false << true;
        QTest::newRow("remote-serial switch")
            << "LastUseRemoteSerialConfig" << true << false << true;
        QTest::newRow("relay device") << "LastRelayCid" << true << false << true;
        QTest::newRow("relay guest name") << "LastRelayGuestName" << true << false << true;
        QTest::newRow("older log name") << "LastLogFileName" << false << false << false;
    }

    void exchange()
    {
        QFETCH(QString, key);
        QFETCH(bool, atStart);
        QFETCH(bool, afterSync);
        QFETCH(bool, readBack);
        const Field &f = field(key);
        store().setValue(f.key, f.stored);

        // What a pane has without the remembered state.
        QVariant own;
        {
            SerialPortWidget bare;
            own = f.pane(&bare);
        }
        QVERIFY(own != f.stored && f.synced != f.stored && f.onPane != f.synced);

        MainWindow w;
        SerialPortWidget *first = w.livePortWidgets().first();
        QCOMPARE(f.pane(first), atStart ? f.stored : own);
        const QVariant beforeSync = f.pane(first);

        // A sync stored a received state as the remembered one.
        f.setState(Access::session(w), f.synced);
        w.applySessionToPrimaryPort();
        QCOMPARE(f.pane(first), afterSync ? f.synced : beforeSync);

        f.setPane(first, f.onPane);
        const QVariant remembered = f.state(Access::session(w));
        const SessionState taken = w.currentSessionState();
        QCOMPARE(f.state(taken), readBack ? f.onPane : remembered);
        QCOMPARE(f.state(Access::session(w)), remembered);
    }

    // The send list replaces pane 1's history at start-up and is merged after a sync.
    void sendList()
    {
        store().setValue("SendList", QStringList{"one", "two"});
        MainWindow w;
        SerialPortWidget *first = w.livePortWidgets().first();
        QCOMPARE(first->sendHistory(), QStringList({"one", "two"}));

        first->setSendHistory({"mine"});
        Access::session(w).sendList = QStringList{"synced"};
        w.applySessionToPrimaryPort();
        const QStringList merged = first->sendHistory();
        QVERIFY2(merged.contains("mine") && merged.contains("synced"),
                 qPrintable(merged.join(',')));
        QCOMPARE(w.currentSessionState().sendList, merged);
    }

    // A sync's auto-reconnect switch reaches the action and every pane.
    void syncSetsAutoReconnect()
    {
        testsupport::FakePrompts prompts;
        MainWindow w;
        Access::portCount(w) = 1;
        addPane(w, prompts);
        QCOMPARE(w.livePortWidgets().size(), 2);
        Access::session(w).autoReconnect = true;
        w.applySessionToPrimaryPort();
        QVERIFY(action(w, "acAutoReconnect")->isChecked());
        for (SerialPortWidget *pane : w.livePortWidgets())
            QVERIFY(pane->autoReconnect());
    }

    // ---- writing ----

    // The close stores the state and pane 1's tools; with a project open the decoder
    // choice and the three libraries stay as they were in the store.
    void writeSettings_data()
    {
        QTest::addColumn<bool>("project");
        QTest::newRow("no project") << false;
        QTest::newRow("project open") << true;
    }

    void writeSettings()
    {
        QFETCH(bool, project);
        {
            QSettings s = store();
            s.setValue("LastDecode/Kind", 3);
            // Markers inside the library groups: a save removes the whole group.
            s.setValue("FrameTemplateLibrary/FrameTemplates/Marker", 1);
            s.setValue("CommandLibrary/Commands/Marker", 1);
            s.setValue("ScriptLibrary/Scripts/Marker", 1);
        }
        MainWindow w;
        w.show();
        if (project)
            Access::currentFile(w) = QStringLiteral("/tmp/work.vyn");
        SerialPortWidget *first = w.livePortWidgets().first();
        // Start-up gave pane 1 the stored choice (Modbus TCP); the run changes it.
        QCOMPARE(int(first->decoderChoice().kind), 3);
        DecoderChoice choice = first->decoderChoice();
        choice.kind = DecoderKind::ModbusRtu;
        first->setDecoderChoice(choice);
        Settings settings = first->settings();
        settings.baudRate = 230400;
        first->applySettings(settings);
        w.close();

        QSettings s = store();
        QCOMPARE(s.value("LastBaudrate").toInt(), 230400);
        QCOMPARE(Access::session(w).baudRate, 230400);
        QCOMPARE(s.value("LastFile").toString(), project ? "/tmp/work.vyn" : "");
        QVERIFY(s.contains("LastAutoReply/Count"));
        QVERIFY(s.contains("LastPlot/Visible"));
        QVERIFY(s.contains("Bridge/Count"));
        QVERIFY(s.contains("CommandPanelVisible"));
        QCOMPARE(s.value("LastDecode/Kind").toInt(), project ? 3 : 1);
        QCOMPARE(s.contains("FrameTemplateLibrary/FrameTemplates/Marker"), project);
        QCOMPARE(s.contains("CommandLibrary/Commands/Marker"), project);
        QCOMPARE(s.contains("ScriptLibrary/Scripts/Marker"), project);
        QCOMPARE(s.contains("FrameTemplateLibrary/FrameTemplates/Count"), !project);
    }

    // Pane 1's relay target reaches the store at close; its session id, invite code and
    // passcode never do, in no key and no value.
    void relaySecretsStayOutOfTheStore()
    {
        {
            MainWindow w;
            SerialPortWidget *first = w.livePortWidgets().first();
            Settings s = first->settings();
            s.mode = LiveRelayMode;
            s.relayCid = QStringLiteral("cid-7");
            s.relayPortName = QStringLiteral("COM7");
            s.relayPortKey = QStringLiteral("p1");
            s.relaySessionId = QStringLiteral("session-SECRET");
            s.relayInviteCode = QStringLiteral("invite-SECRET");
            s.relayPasscode = QStringLiteral("pass-SECRET");
            s.relayShareLabel = QStringLiteral("bench");
            s.relayGuestName = QStringLiteral("Ann");
            first->applySettings(s);
            w.close();
        }
        QSettings s = store();
        QCOMPARE(s.value("LastConnMode").toInt(), int(LiveRelayMode));
        QCOMPARE(s.value("LastRelayCid").toString(), QStringLiteral("cid-7"));
        QCOMPARE(s.value("LastRelayPortName").toString(), QStringLiteral("COM7"));
        QCOMPARE(s.value("LastRelayPortKey").toString(), QStringLiteral("p1"));
        QCOMPARE(s.value("LastRelayShareLabel").toString(), QStringLiteral("bench"));
        QCOMPARE(s.value("LastRelayGuestName").toString(), QStringLiteral("Ann"));
        QFile file(s.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(!text.isEmpty());
        QVERIFY2(!text.contains("SECRET"), text.constData());
    }

    // A store of about 7 KB (a send list of 200 entries and a command library) and a disk
    // that fills at exit (a file-size limit in a child process): the store keeps every
    // byte, and one warning names the store and the system's reason, although the window's
    // size and place fail to be written after it too. Within the limit the store is whole
    // and new, and nothing is said.
    void storeSurvivesAFullDiskAtExit_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("stream"); // the command library written as a stream of lines
        QTest::addColumn<bool>("saved");
        // The store does not even fit the limit.
        QTest::newRow("limit of 4 KiB") << qint64(4096) << false << false;
        // The store fits, the grown send list does not: the settings API's write that comes
        // before the library's stream is cut short, and says nothing.
        QTest::newRow("limit of 8 KiB, library as a stream") << qint64(8192) << true << false;
        QTest::newRow("within the limit") << qint64(1 << 20) << false << true;
        QTest::newRow("within the limit, library as a stream") << qint64(1 << 20) << true << true;
    }

    void storeSurvivesAFullDiskAtExit()
    {
        QFETCH(qint64, limit);
        QFETCH(bool, stream);
        QFETCH(bool, saved);
        CommandLibraryCodec::setStreamingThreshold(stream ? 0 : 256);
        const auto threshold = qScopeGuard([] { CommandLibraryCodec::setStreamingThreshold(256); });
        QStringList sendList;
        for (int i = 0; i < 200; ++i)
            sendList << QStringLiteral("AT+CMD=%1,value").arg(i, 4, 10, QLatin1Char('0'));
        CommandLibrary library;
        CommandGroup group;
        group.name = QStringLiteral("Modem");
        for (int i = 0; i < 20; ++i) {
            Command command;
            command.name = QStringLiteral("Command %1").arg(i);
            command.text = QStringLiteral("ATI%1").arg(i);
            group.commands.append(command);
        }
        library.groups.append(group);
        {
            QSettings s = store();
            s.setValue("SendList", sendList);
            CommandLibraryCodec::save(s, QStringLiteral("CommandLibrary/"), library);
        }
        testsupport::FakePrompts prompts;
        MainWindow::setSettingsWarningShown(false);
        auto w = std::make_unique<MainWindow>();
        w->show();
        SerialPortWidget *first = w->livePortWidgets().first();
        Settings settings = first->settings();
        settings.baudRate = 230400;
        first->applySettings(settings);
        QCoreApplication::processEvents();
        store().sync();
        const QString path = store().fileName();
        const QByteArray before = testsupport::TempFolder::readFile(path);
        QVERIFY2(before.size() > 6500 && before.size() < 8192,
                 QByteArray::number(before.size()).constData());
        // The run sent half as many texts again as were stored.
        QStringList grown = sendList;
        for (int i = 200; i < 300; ++i)
            grown << QStringLiteral("AT+CMD=%1,value").arg(i, 4, 10, QLatin1Char('0'));
        first->setSendHistory(grown);

        testsupport::ChildLimits limits;
        limits.fileSizeBytes = limit;
        const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
            w->close();
            delete w.release();
            QStringList texts;
            for (const testsupport::FakePrompts::Call &call : prompts.calls())
                texts << call.title + QLatin1Char('|') + call.text;
            return texts.join(QLatin1Char('\n')).toUtf8();
        });
        QVERIFY(child.ok);
        if (!saved) {
            QCOMPARE(QString::fromUtf8(child.output),
                     QStringLiteral("Pelorin|Settings cannot be saved to %1: %2")
                         .arg(QDir::toNativeSeparators(path), qt_error_string(EFBIG)));
            // The window's size and place may fit where the state did not: written whole by
            // the destructor, they are the only lines the store gained.
            QByteArray after;
            for (const QByteArray &line : testsupport::TempFolder::readFile(path).split('\n'))
                if (!line.startsWith("LAST_WINDOW_"))
                    after += line + '\n';
            after.chop(1);
            QVERIFY(!before.contains("LAST_WINDOW_"));
            QCOMPARE(after, before);
            return;
        }
        QCOMPARE(child.output, QByteArray());
        QSettings after = store();
        QCOMPARE(after.value("LastBaudrate").toInt(), 230400);
        QCOMPARE(after.value("SendList").toStringList(), grown);
        QVERIFY(after.contains("LAST_WINDOW_SIZE"));
        QCOMPARE(CommandLibraryCodec::load(after, QStringLiteral("CommandLibrary/"))
                     .groups.value(0)
                     .commands.size(),
                 20);
    }

    // ---- bridges ----

    // The manager is the window's; its messages go to pane 1's status bar and the log.
    void bridgeMessage()
    {
        MainWindow w;
        QVERIFY(w.bridgeManager());
        QCOMPARE(w.bridgeManager()->parent(), &w);
        LogCapture log;
        emit w.bridgeManager()->message(QStringLiteral("Port 2 is gone"));
        QCOMPARE(paneMessage(w.livePortWidgets().first()), QStringLiteral("Port 2 is gone"));
        QVERIFY(log.texts(QtWarningMsg).contains(QStringLiteral("bridge: Port 2 is gone")));
    }

    // Saved bridges that start-up did not load survive the close, behind the ones of this
    // run (the manager's, then the waiting ones).
    void savedBridgesSurvive_data()
    {
        QTest::addColumn<bool>("openLast");
        QTest::addColumn<bool>("addRunBridges");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("nothing new") << false << false << QStringList{"pair", "share"};
        QTest::newRow("new and waiting")
            << false << true << QStringList{"new", "waits", "pair", "share"};
        // Restored at start: the manager's ("share", ready on pane 1), then the waiting one
        // ("pair" names pane 2), each once.
        QTest::newRow("open last connection on") << true << false << QStringList{"share", "pair"};
    }

    void savedBridgesSurvive()
    {
        QFETCH(bool, openLast);
        QFETCH(bool, addRunBridges);
        QFETCH(QStringList, stored);
        {
            QSettings s = store();
            BridgeCodec::save(s, {bridge("pair", false), bridge("share", true)});
            s.setValue("OpenLastConnection", openLast);
        }
        MainWindow w;
        if (addRunBridges) {
            BridgeConfig fresh = bridge("new", true);
            fresh.listenPort = 40218;
            w.bridgeManager()->setConfigs({fresh});
            QCOMPARE(w.bridgeManager()->configs().size(), 1);
            BridgeConfig waiting = bridge("waits", false);
            waiting.portA = 5;
            Access::waitingBridges(w) << waiting;
        }
        w.close();
        QSettings s = store();
        QCOMPARE(names(BridgeCodec::load(s)), stored);
    }

    // ---- data log ----

    // Log Recording switches by pane 1's state; switching off first writes what each pane
    // holds, so the file has every line received before "off".
    void logRecordingKeepsEveryLine()
    {
        testsupport::TempFolder folder;
        mainwindowtest::PeerRig rig;
        QVERIFY(rig.start());
        testsupport::FakePrompts prompts;
        MainWindow w;
        w.show();
        addPane(w, prompts);
        const QList<SerialPortWidget *> panes = w.livePortWidgets();
        QCOMPARE(panes.size(), 2);
        SerialPortWidget *first = panes.first();
        const QString logPath = QDir(folder.path()).filePath("pane1.log");
        FormatSetting format = first->formatSettings();
        format.LogFilePath = logPath;
        format.LogPromptForName = false;
        first->applyFormatSetting(format);
        format = panes[1]->formatSettings();
        format.LogFilePath = QDir(folder.path()).filePath("pane2.log");
        format.LogPromptForName = false;
        panes[1]->applyFormatSetting(format);

        QSerialPort peer(rig.pair.portB());
        QVERIFY(rig.open(w, first, &peer));
        QAction *record = action(w, "acFileRecordDataLog");
        // Pane 1 logging, pane 2 not: off for both, then on for both.
        QVERIFY(first->enableLogging());
        record->trigger();
        QVERIFY(!first->isLogging() && !panes[1]->isLogging());
        record->trigger();
        QVERIFY(first->isLogging() && panes[1]->isLogging());
        QVERIFY(w.isWindowModified());

        QByteArray sent;
        for (int i = 0; i < 50; ++i)
            sent += QByteArray("line ") + QByteArray::number(i) + "\r\n";
        peer.write(sent);
        QVERIFY(peer.waitForBytesWritten(2000));
        QVERIFY(testsupport::waitUntil([&] { return first->receivedByteCount() >= sent.size(); },
                                       10000));
        record->trigger();
        QVERIFY(!first->isLogging() && !panes[1]->isLogging());
        // The periodic write runs with logging off and must find nothing left to lose.
        QTest::qWait(50);
        QFile file(first->logFileName());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(first->logFileName()));
        const QByteArray logged = file.readAll();
        for (int i = 0; i < 50; ++i)
            QVERIFY2(logged.contains("line " + QByteArray::number(i)),
                     qPrintable(QString::number(i)));
        QCOMPARE(prompts.calls().size(), 1); // the new pane's connection
    }

    // View Current Data Log and Open Log Folder act on pane 1 with untranslated boxes, and
    // hand the desktop only a log or text file, else its folder.
    void logCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("fileName"); // in the temp folder; "NULL" as it is
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("opened"); // "file", "folder" or ""
        QTest::addColumn<QString>("warning");
        const char *view = "acFileViewCurrentDataLog";
        const char *folder = "acFileOpenLogFolder";
        const QString missing = QStringLiteral("Current log file does not exist.");
        QTest::newRow("view NULL") << view << "NULL" << false << "" << missing;
        QTest::newRow("view missing") << view << "gone.log" << false << "" << missing;
        QTest::newRow("view .log") << view << "p1.log" << true << "file"
                                   << "";
        QTest::newRow("view .TXT") << view << "p1.TXT" << true << "file"
                                   << "";
        QTest::newRow("view script") << view << "run.sh" << true << "folder"
                                     << "";
        QTest::newRow("view no suffix") << view << "p1" << true << "folder"
                                        << "";
        QTest::newRow("folder") << folder << "p1.log" << false << "folder"
                                << "";
        QTest::newRow("folder missing") << folder << "no/such/dir/p1.log" << false << ""
                                        << QStringLiteral("Current log folder does not exist.");
    }

    void logCommands()
    {
        QFETCH(QString, command);
        QFETCH(QString, fileName);
        QFETCH(bool, create);
        QFETCH(QString, opened);
        QFETCH(QString, warning);
        testsupport::TempFolder folder;
        const QString path = fileName == "NULL" ? fileName : QDir(folder.path()).filePath(fileName);
        if (create) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("logged\n");
        }
        OpenedUrls recorder;
        testsupport::FakePrompts prompts;
        MainWindow w;
        FormatSetting format = w.livePortWidgets().first()->formatSettings();
        format.LogFileName = path;
        w.livePortWidgets().first()->applyFormatSetting(format);
        action(w, command.toLatin1().constData())->trigger();

        QStringList want;
        if (opened == "file")
            want << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
        else if (opened == "folder")
            want << QUrl::fromLocalFile(QFileInfo(path).absolutePath()).toString();
        QCOMPARE(recorder.urls, want);
        if (warning.isEmpty()) {
            QVERIFY(prompts.calls().isEmpty());
        } else {
            QCOMPARE(prompts.calls().size(), 1);
            QCOMPARE(prompts.calls().first().title, QStringLiteral("Warning"));
            QCOMPARE(prompts.calls().first().icon, QMessageBox::Warning);
            QCOMPARE(prompts.calls().first().text, warning);
        }
        if (fileName == "NULL")
            QVERIFY(!QFileInfo::exists(QDir::current().filePath("NULL")));
    }

    // The log file named in the status bar opens as View Current Data Log opens it; a log
    // that cannot be written is reported with the pane's reason, and the status bar no
    // longer names it.
    void logShownInStatusBar_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("byLink");
        QTest::newRow("link") << true << true;
        QTest::newRow("write fails") << false << false;
    }

    void logShownInStatusBar()
    {
        QFETCH(bool, writable);
        QFETCH(bool, byLink);
        testsupport::TempFolder folder;
        OpenedUrls recorder;
        testsupport::FakePrompts prompts;
        MainWindow w;
        w.show();
        SerialPortWidget *first = w.livePortWidgets().first();
        FormatSetting format = first->formatSettings();
        // A folder as the log file: the write fails.
        format.LogFileName = writable ? folder.filePath("shown.log") : folder.path();
        format.LogPromptForName = false;
        first->applyFormatSetting(format);
        QVERIFY(first->enableLogging());
        w.updateStatusBar();
        QLabel *label = Access::labels(w).logFile;
        QVERIFY(label->text().contains("href"));
        if (byLink)
            emit label->linkActivated(QStringLiteral("current-log"));
        else
            action(w, "acFileViewCurrentDataLog")->trigger();
        if (writable) {
            QCOMPARE(recorder.urls,
                     QStringList{QUrl::fromLocalFile(format.LogFileName).toString()});
            QVERIFY(prompts.calls().isEmpty());
            return;
        }
        QVERIFY(recorder.urls.isEmpty());
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().first().title, QStringLiteral("Warning"));
        QVERIFY2(prompts.calls().first().text.startsWith("Log path is a directory"),
                 qPrintable(prompts.calls().first().text));
        QVERIFY(!label->text().contains("href"));
    }

    // ---- file transfer ----

    // A refusal before the dialog is an information box with the pane's reason.
    void transferRefused()
    {
        testsupport::FakePrompts prompts;
        MainWindow w;
        action(w, "acXferSend")->trigger();
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().first().kind, testsupport::FakePrompts::Kind::Message);
        QCOMPARE(prompts.calls().first().icon, QMessageBox::Information);
        QCOMPARE(prompts.calls().first().title, QStringLiteral("File Transfer"));
        QCOMPARE(prompts.calls().first().text, QStringLiteral("The connection is not open."));
    }

    // A start the pane refuses after the dialog is a warning box with its reason.
    void transferRefusedAfterDialog()
    {
        mainwindowtest::PeerRig rig;
        QVERIFY(rig.start());
        testsupport::FakePrompts prompts;
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        pane->applySettings(mainwindowtest::namedSerial(pane, rig.pair.portA()));
        QVERIFY(pane->start());
        prompts.answerDialog([](QDialog *dialog) {
            dialog->findChild<QLineEdit *>("pathEdit")->setText("/nonexistent/file.bin");
            return int(QDialog::Accepted);
        });
        action(w, "acXferSend")->trigger();
        QVERIFY(!pane->transferActive());
        QCOMPARE(prompts.calls().size(), 2);
        const auto &box = prompts.calls().at(1);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QStringLiteral("File Transfer"));
        QVERIFY2(!box.text.isEmpty(), "the pane's reason");
        QVERIFY(action(w, "acXferSend")->isEnabled());
    }

    // Send File to lrzsz's rb and Receive File from its sb, started from the window's
    // commands; the file arrives whole and the actions follow the transfer.
    void transferWithLrzsz_data()
    {
        QTest::addColumn<bool>("send");
        QTest::newRow("send to rb") << true;
        QTest::newRow("receive from sb") << false;
    }

    void transferWithLrzsz()
    {
        QFETCH(bool, send);
        testsupport::TempFolder ours;
        testsupport::TempFolder theirs;
        mainwindowtest::PeerRig rig;
        QVERIFY(rig.start());
        testsupport::FakePrompts prompts;
        MainWindow w;
        w.show();
        // Two panes as tabs: the actions follow the current one.
        addPane(w, prompts);
        action(w, "acViewTabs")->trigger();
        QTabWidget *tabs = Access::portTabs(w);
        QVERIFY(tabs);
        SerialPortWidget *pane = w.livePortWidgets().first();
        Settings settings = mainwindowtest::namedSerial(pane, rig.pair.portA());
        settings.baudRate = 115200;
        pane->applySettings(settings);
        QVERIFY(pane->start());
        QVERIFY(pane->portIsOpen());

        QByteArray original;
        for (int i = 0; i < 5000; ++i)
            original += char((i * 7 + i / 256) & 0xFF);
        const QString name = QStringLiteral("data.bin");
        QFile source(QDir(send ? ours.path() : theirs.path()).filePath(name));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(original);
        source.close();

        std::unique_ptr<QProcess> peer;
        if (!send)
            peer = testsupport::startOnPty("sb", {name}, rig.pair.portB(), theirs.path());
        prompts.answerDialog([&](QDialog *dialog) {
            auto *combo = dialog->findChild<QComboBox *>("protocolCombo");
            combo->setCurrentIndex(combo->findData(int(XferProtocol::Ymodem)));
            dialog->findChild<QLineEdit *>("pathEdit")
                ->setText(send ? source.fileName() : ours.path());
            return int(QDialog::Accepted);
        });
        QSignalSpy ended(pane, &SerialPortWidget::transferEnded);
        action(w, send ? "acXferSend" : "acXferReceive")->trigger();
        QCOMPARE(prompts.pending(), 0);
        QVERIFY(pane->transferActive());
        QVERIFY(!action(w, "acXferSend")->isEnabled());
        QVERIFY(!action(w, "acXferReceive")->isEnabled());
        QVERIFY(action(w, "acXferCancel")->isEnabled());
        tabs->setCurrentIndex(1);
        QVERIFY(action(w, "acXferSend")->isEnabled());
        QVERIFY(action(w, "acXferReceive")->isEnabled());
        QVERIFY(!action(w, "acXferCancel")->isEnabled());
        tabs->setCurrentIndex(0);
        QVERIFY(action(w, "acXferCancel")->isEnabled());
        QVERIFY(!action(w, "acXferSend")->isEnabled());
        if (send)
            peer = testsupport::startOnPty("rb", {}, rig.pair.portB(), theirs.path());
        QVERIFY(peer);

        QVERIFY(testsupport::waitUntil([&] { return !pane->transferActive(); }, 60000));
        QCOMPARE(ended.size(), 1);
        QVERIFY2(ended.first().at(0).toBool(),
                 qPrintable(ended.first().at(1).toString() + " / " +
                            QString::fromLocal8Bit(peer->readAllStandardError()).right(300)));
        // The pane's last bytes leave on the event loop, so the peer ends while it runs.
        QVERIFY(
            testsupport::waitUntil([&] { return peer->state() == QProcess::NotRunning; }, 10000));
        QCOMPARE(peer->exitCode(), 0);
        QFile arrived(QDir(send ? theirs.path() : ours.path()).filePath(name));
        QVERIFY(arrived.open(QIODevice::ReadOnly));
        QCOMPARE(arrived.readAll(), original);
        QVERIFY(action(w, "acXferSend")->isEnabled());
        QVERIFY(action(w, "acXferReceive")->isEnabled());
        QVERIFY(!action(w, "acXferCancel")->isEnabled());
        // Only the two dialogs were asked: no box reported a refusal.
        QCOMPARE(prompts.calls().size(), 2); // the new pane's connection, the transfer
    }
};

PELORIN_TEST_MAIN(TestMainWindowState)
#include "tst_mainwindow_state.moc"
