/*
 * Drives a real MainWindow through Qt Test cases: a test builds the window, finds actions, menus
 * and panes by object name, acts on them, and compares what the window shows, stores, logs or
 * asks. Values the constructor reads, such as the remembered connection, go into store() before
 * the window is built; results written at close or destruction are read back from store()
 * afterwards. MainWindowTestAccess and SerialPortWidgetTestAccess reach internal state that has no
 * public way in, while FakePrompts and LogCapture must exist before the step whose dialogs or
 * messages they record. The fixture's beginTest and endTest bracket the tests, so a test does not
 * rely on what another left behind.
 */
#include "app/mainwindow.h"

#include "app/appearance.h"
#include "app/log_capture.h"
#include "app/mainwindow_fixture.h"
#include "app/mainwindow_test_access.h"
#include "cloud/cid_generator.h"
#include "port/config.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "support/drawn_ink.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_test_access.h"
#include "ui/text_colours.h"

#include <QActionGroup>
#include <QDesktopServices>
#include <QGridLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSerialPort>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>

#include <memory>

using testsupport::FakePrompts;
using Access = MainWindowTestAccess;
using mainwindowtest::action;
using mainwindowtest::store;
using PaneAccess = SerialPortWidgetTestAccess;

namespace {

// Built from the code point so that the single character cannot be mistaken in the source for
// three full stops, which most of the expected texts below use.
const QString kEllipsis = QString(QChar(0x2026));

// Looks the menu up among all descendants of the window, so submenus such as menuAppearance are
// found too. The result is null for an unknown name, and the callers use it directly, so the name
// has to match the form exactly.
QMenu *menu(const MainWindow &w, const char *name)
{
    return w.findChild<QMenu *>(QString::fromLatin1(name));
}

// A menu's or tool bar's entries: object names, "-" for a separator, "<menuName>" for a
// submenu, "[widget]" for an embedded widget; hidden entries carry "(hidden)".
QStringList entries(const QList<QAction *> &actions, const QToolBar *bar = nullptr)
{
    // Turns a list of actions into strings so that one comparison covers order, separators,
    // submenus and visibility together, and a failure prints the first entry that differs.
    QStringList out;
    for (QAction *a : actions) {
        QString e;
        // The order of these tests matters. A submenu is known by its menu's name rather than its
        // action's. A tool bar also returns a widget for an ordinary action, namely its button, so
        // "[widget]" additionally requires that the action has no object name. A nameless action
        // outside a bar becomes "?", as with the recent-file entries.
        if (a->isSeparator())
            e = QStringLiteral("-");
        else if (a->menu())
            e = QLatin1Char('<') + a->menu()->objectName() + QLatin1Char('>');
        else if (bar && bar->widgetForAction(a) && a->objectName().isEmpty())
            e = QStringLiteral("[widget]");
        else
            e = a->objectName().isEmpty() ? QStringLiteral("?") : a->objectName();
        // This is the action's own visible flag, not whether the menu is on screen, so the lists
        // can be checked without opening a menu. The suffix is added last and therefore also marks
        // separators, giving "-(hidden)".
        if (!a->isVisible())
            e += QStringLiteral("(hidden)");
        out << e;
    }
    return out;
}

// Images in different pixel formats do not compare equal even when they show the same picture, so
// both sides of a comparison pass through here first.
QImage argb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Catches the addresses handed to the desktop instead of opening a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Not owned. It has to be set before the first address arrives, because open() uses it
    // unchecked, and the list must outlive the time the catcher is registered.
    QStringList *journal = nullptr;
public slots:
    // Called by its name through QDesktopServices, so it must stay a slot named "open" that takes
    // one QUrl. The prefix lets addresses and logged warnings share one journal and still be told
    // apart.
    void open(const QUrl &url) { journal->append(QStringLiteral("open ") + url.toString()); }
};

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared. A slot whose name ends
// in _data is not a test itself: it supplies the rows for the slot with the same name without the
// suffix, which then runs once for each row.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and again before each data row, not once for the class;
    // cleanup() follows in the same rhythm, also after a failure.
    void init() { mainwindowtest::beginTest(); }
    void cleanup() { mainwindowtest::endTest(); }

    // ---- form ----

    void actionTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("icon");   // file under :/images/resource/, "" none
        QTest::addColumn<QString>("iconOn"); // the checked state's file, "" none
        QTest::addColumn<int>("check");      // 0 not checkable, 1 checkable, 2 checked
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("statusTip");
        // The row name doubles as the object name that actionTable() looks up. Trailing arguments
        // have defaults, so a row gives values only up to the last one that matters and fills gaps
        // with {}. For example, acFileAddBookmark passes F9, skips both icons, gives 0 for not
        // checkable, skips the tool tip and ends with a status tip.
        const auto row = [](const char *name, const QString &text, const QString &shortcut = {},
                            const QString &icon = {}, const QString &iconOn = {}, int check = 0,
                            const QString &tip = {}, const QString &status = {}) {
            QTest::newRow(name) << QString::fromLatin1(name) << text << shortcut << icon << iconOn
                                << check << tip << status;
        };
        // For actions that show one and the same text as tool tip and as status tip. The check
        // code comes before the text here, since these rows have neither shortcut nor icon.
        const auto both = [&row](const char *name, const QString &text, int check,
                                 const QString &tip) {
            row(name, text, {}, {}, {}, check, tip, tip);
        };
        // File
        row("acFileNew", "New...", {}, "new.png");
        row("acFileOpen", "Open Settings...");
        row("acFileSave", "Save Settings...", "Ctrl+S", "save.png", {}, 0, "Save current config");
        row("acFileSaveAs", "Save Settings As...", {}, {}, {}, 0,
            "Save current settings as new file");
        // Here the two icon files differ: log.png while recording is off and log_recording.png
        // while it is on. Code 1 means the action can be checked but starts unchecked.
        row("acFileRecordDataLog", "Log Recording", {}, "log.png", "log_recording.png", 1,
            "Record all port messages as log files");
        row("acFileViewCurrentDataLog", "View Current Data Log");
        row("acFileOpenLogFolder", "Open Log Folder");
        row("acFileExportSession", "Export Session...", {}, {}, {}, 0, {},
            "Save what the focused port, or every port, sent and received this session as "
            "CSV, JSON Lines or text");
        row("acFileExportSequenceReport", "Export Sequence Report...", {}, {}, {}, 0, {},
            "Save the results of the focused port's recent sequence runs");
        row("acFileRecordSession", "Record Session...", {}, {}, {}, 1, {},
            "Record every port's traffic to a .vynlog file you can replay later");
        row("acFileAddBookmark", "Add Bookmark", "F9", {}, {}, 0, {},
            "Mark this moment; the bookmark goes into the recording and the session record");
        row("acFileOpenRecording", "Open Recording...", {}, {}, {}, 0, {},
            "Replay a .vynlog recording or a JSON Lines session export");
        row("acFileReplaySession", "Replay This Session", {}, {}, {}, 0, {},
            "Replay what VYN holds from this session, without saving it first");
        row("acFileExit", "Exit", "Ctrl+Q", "exit.png");
        // Connection
        row("acMonStart", "Start", "F5", "start.png");
        row("acEditPause", "Pause", "F6", "pause.png");
        row("acMonStop", "Stop", "F7", "stop.png");
        row("acEditAdd", "Add Port", {}, "add_port.png");
        row("acEditRemove", "Remove Port", {}, "remove_port.png");
        row("acEditClear", "Clear All Displays", "Ctrl+L", "cleanport.png");
        row("actionClearSendHistory", "Clear All Send Histories");
        row("acControlOpen", "Auto Restore Last Connection", {}, {}, {}, 1,
            "Restore the connection that was open at last exit");
        row("acAutoReconnect", "Auto Reconnect", {}, {}, {}, 1,
            "Automatically reconnect after a serial unplug or TCP connection loss");
        row("acXferSend", "Send File...", "Ctrl+Shift+S", {}, {}, 0,
            "Send a file to the device with XMODEM or YMODEM");
        row("acXferReceive", "Receive File...", "Ctrl+Shift+R", {}, {}, 0,
            "Receive a file from the device with XMODEM or YMODEM");
        row("acXferCancel", "Cancel Transfer");
        // Cloud
        row("acAccountSignIn", "Sign In...");
        row("acAccountMe", "My Account");
        row("acAccountSignOut", "Sign Out");
        row("acAccountDelete", "Delete Account...", {}, {}, {}, 0, {},
            "Delete your Kelvane account on the Kelvane web site.");
        row("acAccountSyncNow", "Sync Now", {}, {}, {}, 0, {},
            "Sync app settings with your account now");
        row("acAccountSyncSettings", "Sync Settings...", {}, {}, {}, 0, {},
            "Choose what app settings to sync with your account and how often");
        row("acAccountDeviceName", "Device Name...", {}, {}, {}, 0, {},
            "Choose the name this computer shows in your account, Live Console and Live Share");
        both("acCloudConsole", "Live Console", 1,
             "Let a signed-in browser on the Kelvane web site view this device's ports live and "
             "send to them. Data is uploaded only while someone is watching and counts toward "
             "your monthly traffic quota.");
        both("acCloudConsoleAllowSend", "Allow Remote Send", 1,
             "Permit the Live Console to write to this device's ports. Off means the console "
             "is view-only.");
        both("acCloudConsoleAllowPortControl", "Allow Remote Port Control", 1,
             "Permit the Live Console to open, close and reconfigure this device's ports "
             "remotely. Independent of Allow Remote Send.");
        both("acCloudConsoleAllowRelay", "Live Relay", 1,
             "Permit a remote copy of Pelorin to use this computer's serial port as if it were "
             "its own. Independent of the two consents above, and stronger than both.");
        both("acCloudShareGuest", "Share Port with a Guest" + kEllipsis, 0,
             "Mint a time-limited invite code that lets a colleague without an account use the "
             "focused serial port through Live Relay. Independent of Live Relay; you can stop "
             "it at any time.");
        both("acCloudManageShares", "Manage Guest Shares" + kEllipsis, 0,
             "See every invite code live on any computer signed in to this account, and who is "
             "on each; stop any of them here.");
        both("acRemoteSerialLocalServer", "Remote Serial Port to Local TCP Server" + kEllipsis, 0,
             "Open a TCP port on this computer for the focused Remote Serial port (RFC 2217 or "
             "Live Relay), so other programs or a virtual COM driver can use the remote serial "
             "port.");
        // View
        row("acViewHorizontal", "Horizontal", {}, {}, {}, 2);
        row("acViewVertical", "Vertical", {}, {}, {}, 1);
        row("acViewGrid", "Grid", {}, {}, {}, 1);
        row("acViewCustom", "Custom", {}, {}, {}, 1);
        row("acViewTabs", "Tabs", {}, {}, {}, 1);
        // Checked by the constructor, which makes its text follow.
        row("acViewQuickSettings", "Close Quick Settings", {}, "quick_settings.png", {}, 2);
        row("acViewProtocolDecode", "Protocol Decode Panel", {}, {}, {}, 1,
            "Show or hide the focused connection's decoded frames under its receive view");
        row("acViewAlwaysTop", "Always On Top", {}, {}, {}, 1);
        // On an empty store the marks follow the stored values: System, and the language
        // of the system locale.
        row("acAppearanceSystem", "System", {}, {}, {}, 2);
        row("acAppearanceLight", "Light", {}, {}, {}, 1);
        row("acAppearanceDark", "Dark", {}, {}, {}, 1);
        // Only the exact locale name zh_CN selects Chinese. With de_DE or zh_TW, for instance,
        // English gets code 2 and Chinese code 1, so one of the two is checked on any system.
        const bool zhCn = QLocale::system().name() == QLatin1String("zh_CN");
        row("actionEnglish", "English", {}, {}, {}, zhCn ? 1 : 2);
        row("actionChinese", "Chinese", {}, {}, {}, zhCn ? 2 : 1);
        // Tools
        row("acToolCalc", "Toolbox...");
        row("acToolsAscii", "ASCII Code...");
        row("acToolsModbus", "Modbus Request Builder...");
        row("acToolsBridge", "Bridges...", {}, {}, {}, 0,
            "Forward data between two ports (network to serial gateway)");
        row("acToolsAutoReply", "Auto Reply...", {}, {}, {}, 0,
            "Answer matching received data automatically, so VYN can stand in for a device");
        row("acToolsCommandLibrary", "Command Library...", {}, {}, {}, 0,
            "Keep the commands you send every day as buttons, and build sequences that send, "
            "wait and check the replies");
        row("acToolsScripts", "Scripts...", {}, {}, {}, 0,
            "Automate a debugging or test flow with Lua scripts that send, wait, check and loop");
        row("acToolsPlot", "Plot", {}, {}, {}, 1,
            "Draw the numbers the focused port receives as a live waveform");
        row("acToolsFrameTemplates", "Frame Templates...", {}, {}, {}, 0,
            "Describe your own protocol's frames and fields so Protocol Decode can read them");
        row("acToolsSetting", "Settings...", {}, "settings.png");
        // Help
        row("acHelpOnline", "Help");
        row("acHelpHomepage", "Homepage");
        row("acHelpCheckUpdate", "Check for Updates...");
        row("acHelpDiagnosticPack", "Export Diagnostic Pack...", {}, {}, {}, 0, {},
            "Collect the version, system, serial port list, project and recent data into one "
            ".zip to send to support");
        row("acHelpPrivacy", "Privacy and Online Features...", {}, {}, {}, 0, {},
            "Choose whether Pelorin may connect to the Kelvane web service.");
        row("actionAbout", "About");
        // Debug
        row("acSettingSavePath", "Save Path...");
        // The Debug menu is hidden at start, yet its actions still exist as children of the
        // window, so they are looked up and checked like the others.
        row("actionNew_Connection", "New Connection");
        row("acDebugResizeAppStore", "Resize for App Store");
    }

    void actionTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, shortcut);
        QFETCH(QString, icon);
        QFETCH(QString, iconOn);
        QFETCH(int, check);
        QFETCH(QString, toolTip);
        QFETCH(QString, statusTip);
        // A new window for each row means the check marks and enabled states compared below are
        // those the constructor leaves, untouched by any earlier row.
        MainWindow w;
        QAction *a = w.findChild<QAction *>(name);
        // QVERIFY2 returns from the test on failure, so a missing action is reported by name here
        // instead of being dereferenced in the next line.
        QVERIFY2(a, qPrintable(name));
        QCOMPARE(a->text(), text);
        // Parsing the expected text as portable text keeps the comparison independent of how the
        // platform spells its keys. An empty text gives an empty sequence, which equals that of an
        // action without a shortcut.
        QCOMPARE(a->shortcut(), QKeySequence(shortcut, QKeySequence::PortableText));
        // The code unfolds into two flags: 0 gives neither, 1 gives checkable but off, 2 gives
        // checkable and on.
        QCOMPARE(a->isCheckable(), check > 0);
        QCOMPARE(a->isChecked(), check == 2);
        QCOMPARE(a->statusTip(), statusTip);
        // Without a tip of its own an action shows its text as the tool tip.
        QAction plain;
        // A real QAction is used because Qt derives the default tool tip from the text and strips
        // a trailing "..." and mnemonic marks. "New..." is thus expected to show as "New", without
        // repeating Qt's rule here.
        plain.setText(text);
        QCOMPARE(a->toolTip(), toolTip.isEmpty() ? plain.toolTip() : toolTip);
        // Signed out, My Account and Sign Out are off; the console's permissions are enabled
        // only while Live Console is on.
        const QStringList startDisabled{"acXferCancel", "acAccountMe", "acAccountSignOut",
                                        "acCloudConsoleAllowSend",
                                        "acCloudConsoleAllowPortControl",
                                        "acCloudConsoleAllowRelay"};
        // This works in both directions: a listed action must be off and a row that is not listed
        // must be on. Delete Account, Sync Now and Share Port with a Guest, for example, are
        // expected to be enabled even while signed out. A new action that starts disabled has to
        // be added to the list.
        QCOMPARE(a->isEnabled(), !startDisabled.contains(name));
        if (icon.isEmpty()) {
            QVERIFY(a->icon().isNull());
        } else if (name == u"acViewQuickSettings") {
            // Drawn readable on the tool bar: quickSettingsIconReads compares it with its file.
            QVERIFY(!a->icon().isNull());
        } else {
            // A wrong resource path gives a null image with an empty size, so it is ruled out by
            // name before its size is used to ask for the icon's pixmap.
            const QImage file(QStringLiteral(":/images/resource/") + icon);
            QVERIFY2(!file.isNull(), qPrintable(icon));
            QCOMPARE(argb(a->icon().pixmap(file.size()).toImage()), argb(file));
            // Without a file of its own for the checked state, the icon must draw the same picture
            // when on. Asking for the pixmap at the file's own size avoids scaling, so the pixels
            // can be compared exactly.
            const QImage on(QStringLiteral(":/images/resource/") +
                            (iconOn.isEmpty() ? icon : iconOn));
            QCOMPARE(argb(a->icon().pixmap(file.size(), QIcon::Normal, QIcon::On).toImage()),
                     argb(on));
        }
    }

    // U+2026 stands in exactly the three texts that use it; every other text that ends in
    // an ellipsis uses three full stops.
    void ellipsisCharacterOnlyWhereNamed()
    {
        MainWindow w;
        QStringList withCharacter;
        // Searches all descendants, so actions in submenus and in the hidden Debug menu are
        // covered as well. A new text with the single character fails the test until its action is
        // added to the list below.
        for (QAction *a : w.findChildren<QAction *>())
            if (a->text().contains(kEllipsis))
                withCharacter << a->objectName();
        // The order in which children are found follows the object tree, so the names are sorted,
        // and the expected list has to be in sorted order too.
        withCharacter.sort();
        QCOMPARE(withCharacter, (QStringList{"acCloudManageShares", "acCloudShareGuest",
                                             "acRemoteSerialLocalServer"}));
    }

    void menus()
    {
        MainWindow w;
        QStringList bar;
        // The texts keep their "&" marks, so the access keys are checked as well: Cloud uses its
        // o, because C already belongs to Connection.
        for (QAction *a : w.menuBar()->actions())
            bar << a->text() + (a->isVisible() ? QString() : QStringLiteral("(hidden)"));
        QCOMPARE(bar, (QStringList{"&File", "&Connection", "Cl&oud", "&View", "&Tools", "&Help",
                                   "&Debug(hidden)"}));

        QStringList file{"acFileNew",
                         "acFileOpen",
                         "acFileSave",
                         "acFileSaveAs",
                         "-",
                         "acFileRecordDataLog",
                         "acFileViewCurrentDataLog",
                         "acFileOpenLogFolder",
                         "-",
                         "acFileExportSession",
                         "acFileExportSequenceReport",
                         "-",
                         "acFileRecordSession",
                         "acFileAddBookmark",
                         "acFileOpenRecording",
                         "acFileReplaySession",
                         "-"};
        // The window creates nine recent-file actions up front and shows them only when there are
        // files to list. They have no object names, hence "?".
        for (int i = 0; i < 9; ++i)
            file << "?(hidden)"; // the recent-file actions
        file << "-(hidden)"
             << "acFileExit";
        QCOMPARE(entries(menu(w, "fileMenu")->actions()), file);
        // Index 26 follows from the list above: 17 fixed entries at 0 to 16, nine recent-file
        // actions at 17 to 25, then the separator that belongs to them. Adding an entry before
        // them shifts this number.
        QCOMPARE(Access::recentFileSeparator(w), menu(w, "fileMenu")->actions().at(26));

        QCOMPARE(
            entries(menu(w, "menuConnection")->actions()),
            (QStringList{"acMonStart", "acEditPause", "acMonStop", "-", "acEditAdd", "acEditRemove",
                         "-", "acEditClear", "actionClearSendHistory", "-", "acControlOpen",
                         "acAutoReconnect", "-", "acXferSend", "acXferReceive", "acXferCancel"}));
        // While signed out, Sign Out is both hidden and disabled, whereas My Account stays visible
        // and is only disabled, as actionTable() checks.
        QCOMPARE(entries(menu(w, "menuCloud")->actions()),
                 (QStringList{"acAccountSignIn", "acAccountMe", "acAccountSignOut(hidden)",
                              "acAccountDelete", "-", "acAccountSyncNow", "acAccountSyncSettings",
                              "acAccountDeviceName", "-", "acCloudConsole", "-",
                              "acCloudConsoleAllowSend", "acCloudConsoleAllowPortControl",
                              "acCloudConsoleAllowRelay", "-", "acCloudShareGuest",
                              "acCloudManageShares", "acRemoteSerialLocalServer"}));
        QCOMPARE(
            entries(menu(w, "menuView")->actions()),
            (QStringList{"acViewHorizontal", "acViewVertical", "acViewGrid", "acViewCustom",
                         "acViewTabs", "-", "acViewQuickSettings", "acViewProtocolDecode", "-",
                         // The command dock's own toggle action has no object name.
                         "?", "-", "acViewAlwaysTop", "-", "<menuAppearance>", "<menuLanguate>"}));
        QCOMPARE(menu(w, "menuAppearance")->title(), QStringLiteral("Appearance"));
        QCOMPARE(entries(menu(w, "menuAppearance")->actions()),
                 (QStringList{"acAppearanceSystem", "acAppearanceLight", "acAppearanceDark"}));
        QCOMPARE(menu(w, "menuLanguate")->title(), QStringLiteral("Language"));
        QCOMPARE(entries(menu(w, "menuLanguate")->actions()),
                 (QStringList{"actionEnglish", "actionChinese"}));
        QCOMPARE(entries(menu(w, "menuTools")->actions()),
                 (QStringList{"acToolCalc", "acToolsAscii", "acToolsModbus", "-", "acToolsBridge",
                              "acToolsAutoReply", "acToolsCommandLibrary", "acToolsScripts",
                              "acToolsPlot", "acToolsFrameTemplates", "-", "acToolsSetting"}));
        QCOMPARE(entries(menu(w, "menuHelp")->actions()),
                 (QStringList{"acHelpOnline", "acHelpHomepage", "acHelpCheckUpdate",
                              "acHelpDiagnosticPack", "acHelpPrivacy", "-", "actionAbout"}));
        QCOMPARE(
            entries(menu(w, "menuDebug")->actions()),
            (QStringList{"acSettingSavePath", "actionNew_Connection", "acDebugResizeAppStore"}));

        // With no recent files one separator stands between Replay This Session and Exit.
        QStringList shown;
        for (const QString &e : file)
            if (!e.endsWith(QLatin1String("(hidden)")))
                shown << e;
        // Reuses the expected list rather than the menu, which the comparison above has already
        // shown to be equal. The separator after Replay This Session stays, while the one at 26 is
        // hidden along with the recent files, so no two separators meet.
        QCOMPARE(shown.mid(shown.indexOf("acFileReplaySession")),
                 (QStringList{"acFileReplaySession", "-", "acFileExit"}));
    }

    void toolBar()
    {
        MainWindow w;
        auto *bar = w.findChild<QToolBar *>(QStringLiteral("toolBar"));
        QVERIFY(bar);
        QCOMPARE(bar->windowTitle(), QStringLiteral("Main Toolbar"));
        QCOMPARE(w.toolBarArea(bar), Qt::TopToolBarArea);
        QVERIFY(!bar->isMovable());
        // The style sheet is compared character by character, including the missing space between
        // a closing brace and the next QToolButton. The fills are translucent, so they tint
        // whatever colour the bar has, light or dark.
        QCOMPARE(bar->styleSheet(),
                 QStringLiteral("QToolButton { padding: 3px; border: 1px solid transparent; "
                                "border-radius: 4px; }QToolButton:hover { background: rgba(0, "
                                "120, 215, 0.10); }QToolButton:pressed { background: rgba(0, "
                                "120, 215, 0.22); }QToolButton:checked { background: rgba(0, "
                                "120, 215, 0.14); border-color: rgba(0, 120, 215, 0.45); }"));
        QCOMPARE(
            entries(bar->actions(), bar),
            (QStringList{"acMonStart", "acEditPause", "acMonStop", "-", "acEditAdd", "acEditRemove",
                         "-", "acFileSave", "acFileRecordDataLog", "-", "acEditClear", "-",
                         "[widget]", "acViewQuickSettings", "acToolsSetting"}));
        // Position 12 is the "[widget]" entry in the list above, counted from 0. A button or
        // separator added before it moves the spacer, and this index must move with it.
        QWidget *spacer = bar->widgetForAction(bar->actions().at(12));
        QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
        QCOMPARE(spacer->parent(), bar); // taken over by the bar from the window

        // The spacer pushes the last two buttons to the right end of a shown bar.
        w.resize(1000, 600);
        w.show();
        // Before the window is exposed the bar's layout may not have run, and the geometries read
        // below would mean nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget *settings = bar->widgetForAction(action(w, "acToolsSetting"));
        // The Settings button has to end within 40 pixels of the bar's right edge, while Clear All
        // Displays, the last button before the spacer, must end left of 500, half of the 1000
        // pixel window. Together these show that the spacer takes up the free width between them.
        QVERIFY(settings->geometry().right() > bar->width() - 40);
        QVERIFY(bar->widgetForAction(action(w, "acEditClear"))->geometry().right() < 500);
    }

    // The Quick Settings button's icon reads on the bar, light or dark, and follows a change
    // of appearance: its strokes stand out at least 4.5:1 (allowing for the smoothing of
    // their edges) from the bar as the button draws it.
    void quickSettingsIconReads_data()
    {
        QTest::addColumn<bool>("darkFirst");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << true;
        // The first two rows build the window in the appearance it is checked in. This one changes
        // the palette while the window is showing, so it covers the restyling path instead of the
        // construction path.
        QTest::newRow("dark, then light") << true << false;
    }

    void quickSettingsIconReads()
    {
        QFETCH(bool, darkFirst);
        QFETCH(bool, dark);
        const auto palette = [](bool dark) {
            return dark ? Appearance::darkPalette() : Appearance::lightPalette();
        };
        // The appearance is the application's palette, as View > Appearance sets it.
        const QPalette before = QApplication::palette();
        // The palette belongs to the whole application, so it is put back even when a check
        // returns early; otherwise later tests would run in the wrong appearance. Because the
        // guard is declared before the window, the window is already destroyed when the palette
        // changes back.
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        QApplication::setPalette(palette(darkFirst));
        MainWindow w;
        w.resize(1000, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Pending start-up work is run first, so that the new palette reaches a settled window and
        // is handled as a change of appearance rather than being merged into the construction.
        if (dark != darkFirst) {
            QCoreApplication::processEvents();
            QApplication::setPalette(palette(dark));
        }
        auto *bar = w.findChild<QToolBar *>(QStringLiteral("toolBar"));
        QWidget *button = bar->widgetForAction(action(w, "acViewQuickSettings"));
        // The bar takes the new appearance with its style sheet set anew, queued.
        QTRY_COMPARE(TextColours::isDark(bar->palette()), dark);
        // Read only after the bar has turned light or dark, since a colour taken earlier would be
        // that of the old appearance and every contrast below would be measured against it.
        const QColor background = bar->palette().color(bar->backgroundRole());
        // The button draws its icon (the action is checked) once the queued restyling ran.
        QTRY_VERIFY_WITH_TIMEOUT(
            TextColours::contrastRatio(testsupport::strongestInk(*button, background),
                                       background) >= 4.4,
            2000);
        // The icon's own pixels against its file's: the same shape (alpha), every opaque one
        // at 4.5:1 on the bar at least, and the colour of one that read already kept (the
        // colours of translucent ones are rounded in the icon's premultiplied pixmap).
        const QImage file = QImage(QStringLiteral(":/images/resource/quick_settings.png"))
                                .convertToFormat(QImage::Format_ARGB32);
        // Taken at the file's own size, so that pixel (x, y) of the icon corresponds to pixel (x,
        // y) of the file in the loop below.
        const QImage icon = action(w, "acViewQuickSettings")
                                ->icon()
                                .pixmap(file.size())
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(icon.size(), file.size());
        // The loop counts the offending pixels instead of stopping at the first, so a failure
        // tells whether one pixel or the whole icon is wrong.
        int faint = 0;
        int changedThatRead = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) {
                const QColor pixel = icon.pixelColor(x, y);
                const QColor given = file.pixelColor(x, y);
                // Recolouring may change the colours but not the shape, so the transparency must
                // match the file's to within one step out of 255.
                QVERIFY(qAbs(pixel.alpha() - given.alpha()) <= 1);
                // A translucent pixel is seen mixed with the bar behind it, so its own colour says
                // little about how well it reads. Only fully opaque pixels are held to the
                // contrast rule.
                if (pixel.alpha() < 255)
                    continue;
                if (TextColours::contrastRatio(pixel, background) < TextColours::kReadableContrast)
                    ++faint;
                // A colour that already reads on this background must come through exactly as it
                // is in the file. An icon recoloured as a whole would pass the contrast check
                // above and fail here.
                if (TextColours::contrastRatio(given, background) >=
                        TextColours::kReadableContrast &&
                    pixel != given)
                    ++changedThatRead;
            }
        QCOMPARE(faint, 0);
        QCOMPARE(changedThatRead, 0);
    }

    void windowForm()
    {
        MainWindow w;
        QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(w.font().pointSize(), 11);
        // The family depends on the fonts of the machine, so the expected name comes from the
        // helper and not from a fixed string.
        QCOMPARE(w.font().family(), defaultMonospaceFamily());
        QVERIFY(!w.windowIcon().isNull());
        // "[*]" is the place where Qt shows the mark for unsaved changes. windowTitle() returns
        // the raw text with the placeholder, and without it the modified state set elsewhere would
        // not appear in the title.
        QCOMPARE(w.windowTitle(), QStringLiteral("Pelorin[*]"));
        QVERIFY(!w.isWindowModified());
        auto *grid = w.findChild<QGridLayout *>(QStringLiteral("gridLayout"));
        QVERIFY(grid);
        QCOMPARE(grid->parentWidget(), w.centralWidget());
        const QMargins m = grid->contentsMargins();
        // The left and top margins are left to the style and therefore vary by platform, while the
        // right and bottom ones are fixed at 9 and 0.
        QCOMPARE(m.left(), w.style()->pixelMetric(QStyle::PM_LayoutLeftMargin));
        QCOMPARE(m.top(), w.style()->pixelMetric(QStyle::PM_LayoutTopMargin));
        QCOMPARE(m.right(), 9);
        QCOMPARE(m.bottom(), 0);
        QVERIFY(w.findChild<QStatusBar *>(QStringLiteral("statusBar")));
    }

    // ---- construction ----

    void deviceId_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("made");
        // An invalid QVariant means that the key is not written at all, which differs from the
        // next row, where the key exists but holds an empty string.
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("empty") << QVariant(QString()) << true;
        QTest::newRow("0") << QVariant(QStringLiteral("0")) << true;
        // The form of a stored identity is not checked when it is loaded. Of the stored texts
        // tried here, only the empty one and exactly "0" are replaced; a malformed one survives
        // unchanged, so an installation keeps the identity it has.
        QTest::newRow("malformed is kept") << QVariant(QStringLiteral("not a uuid")) << false;
        QTest::newRow("00 is not 0") << QVariant(QStringLiteral("00")) << false;
    }

    void deviceId()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, made);
        if (stored.isValid())
            store().setValue(QStringLiteral("ValueD"), stored);
        MainWindow w;
        const QString id = Access::deviceId(w);
        // The identity in use and the stored one must already agree once the constructor has
        // returned, so a newly made one is saved at once and not only at close.
        QCOMPARE(store().value(QStringLiteral("ValueD")).toString(), id);
        if (made)
            QVERIFY2(validateCid(id), qPrintable(id));
        else
            QCOMPARE(id, stored.toString());
        // Made once: the next window keeps it.
        MainWindow again;
        QCOMPARE(Access::deviceId(again), id);
    }

    void constructedState()
    {
        // Written before the window is built, because the constructor reads it. Its effect is
        // checked in two places below: the menu's check mark and pane 1's own flag.
        store().setValue(QStringLiteral("AutoReconnect"), true);
        MainWindow w;
        const auto timers = Access::timers(w);
        // The display timer ticks every 100 ms and the background timer every 30 s. The latter is
        // set up as repeating, but its step stops it after one run, as backgroundStepOnce() shows.
        // The notice and autoSync timers exist from the start but are idle here.
        QVERIFY(timers.display->isActive());
        QCOMPARE(timers.display->interval(), 100);
        QVERIFY(!timers.display->isSingleShot());
        QVERIFY(timers.background->isActive());
        QCOMPARE(timers.background->interval(), 30000);
        QVERIFY(!timers.background->isSingleShot());
        QVERIFY(!timers.notice->isActive());
        QVERIFY(timers.notice->isSingleShot());
        QVERIFY(!timers.autoSync->isActive());

        auto *group = action(w, "acAppearanceSystem")->actionGroup();
        QVERIFY(group);
        // Exclusive means that checking one appearance unchecks the other two, so the handlers
        // need not do it.
        QVERIFY(group->isExclusive());
        QCOMPARE(group->actions(),
                 (QList<QAction *>{action(w, "acAppearanceSystem"), action(w, "acAppearanceLight"),
                                   action(w, "acAppearanceDark")}));
        QVERIFY(!menu(w, "menuDebug")->menuAction()->isVisible());

        QAction *quick = action(w, "acViewQuickSettings");
        QVERIFY(quick->isChecked());
        // setChecked() changes the state without triggering the action, so this shows that the
        // text follows the check mark however it was changed, not just when the user clicks.
        quick->setChecked(false);
        QCOMPARE(quick->text(), QStringLiteral("Open Quick Settings"));
        quick->setChecked(true);
        QCOMPARE(quick->text(), QStringLiteral("Close Quick Settings"));

        // The run states used throughout are 0 running, 1 paused and 2 stopped, as the rows of
        // closeRemembersTheConnection() name them. A new window with nothing to restore is
        // stopped.
        QCOMPARE(w.runState(), 2);
        QVERIFY(!w.isWindowModified());
        QVERIFY(action(w, "acAutoReconnect")->isChecked());

        // Pane 1 stands in the first row of the pane splitter, which scrolls in the area at
        // row 1 of the central grid (row 0 is the notice bar's).
        const QList<SerialPortWidget *> panes = w.livePortWidgets();
        QCOMPARE(panes.size(), 1);
        QCOMPARE(panes.first()->portIndex(), 0);
        QVERIFY(panes.first()->autoReconnect());
        auto *grid = w.findChild<QGridLayout *>(QStringLiteral("gridLayout"));
        auto *stack = w.findChild<QSplitter *>(QStringLiteral("portSplitter"));
        QVERIFY(stack);
        auto *area = w.findChild<QScrollArea *>(QStringLiteral("portArea"));
        QVERIFY(area);
        QCOMPARE(area->widget(), stack);
        // Qt leaves these variables alone when the area is not in the grid, so the starting values
        // of -1 then fail the comparisons of row and column below.
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(area), &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(row, 1);
        QCOMPARE(column, 0);
        QCOMPARE(panes.first()->parentWidget()->objectName(), QStringLiteral("portRowSplitter0"));
        QCOMPARE(w.focusedPortWidget(), panes.first());

        // A user change of pane 1's settings marks the window modified.
        emit panes.first()->settingsChanged();
        // The window was unmodified a few lines above, so the flag can only come from the pane's
        // signal. This connection is what puts the mark for unsaved changes in the title.
        QVERIFY(w.isWindowModified());
    }

    // Pane 1 takes the remembered connection fields, and gives them back at close.
    void primaryPaneConnection()
    {
        {
            // The settings object lives in its own block so that it is destroyed, and its values
            // are written out, before the window reads them. Mode 2 is a TCP client, as a row of
            // lastConnection() names it.
            QSettings s = store();
            s.setValue(QStringLiteral("LastConnMode"), 2);
            s.setValue(QStringLiteral("LastTargetHost"), QStringLiteral("10.0.0.9"));
            s.setValue(QStringLiteral("LastTargetHosts"), QStringList{"10.0.0.9", "h2"});
            s.setValue(QStringLiteral("LastTargetPort"), 4001);
            s.setValue(QStringLiteral("LastUdpLocalPort"), 6100);
            s.setValue(QStringLiteral("LastDtrOn"), false);
        }
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        Settings got = pane->settings();
        QCOMPARE(got.mode, 2);
        QCOMPARE(got.targetHost, QStringLiteral("10.0.0.9"));
        QCOMPARE(got.targetHosts, (QStringList{"10.0.0.9", "h2"}));
        QCOMPARE(got.targetPort, 4001);
        // QCOMPARE needs both sides to have the same type, and the local UDP port is a quint16
        // while the target port is a plain int.
        QCOMPARE(got.udpLocalPort, quint16(6100));
        QVERIFY(!got.dtrOn);

        got.targetPort = 4002;
        got.targetHost = QStringLiteral("h3");
        pane->applySettings(got);
        // The state is gathered from the live pane, so the new values appear here before anything
        // has been stored. Closing the window is what carries them into the store, which is
        // checked after this.
        const SessionState state = w.currentSessionState();
        QCOMPARE(state.targetPort, 4002);
        QCOMPARE(state.targetHost, QStringLiteral("h3"));
        QVERIFY(w.close());
        QCOMPARE(store().value(QStringLiteral("LastTargetPort")).toInt(), 4002);
        QCOMPARE(store().value(QStringLiteral("LastTargetHost")).toString(), QStringLiteral("h3"));
        QCOMPARE(store().value(QStringLiteral("LastConnMode")).toInt(), 2);
    }

    // ---- layout check marks ----

    void viewChecks_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("c");
        QTest::addColumn<bool>("tabs");
        QTest::addColumn<QString>("before"); // H V G C, '1' checked
        QTest::addColumn<QString>("after");  // H V G C T
        // The tabs flag wins over any count: both tab rows end with the tabs mark alone, whatever
        // was checked before.
        QTest::newRow("tabs, one pane") << 1 << 1 << true << "1000"
                                        << "00001";
        QTest::newRow("tabs, many panes") << 5 << 2 << true << "0010"
                                          << "00001";
        // With a single pane the arrangements look alike, so no mark can be derived from the
        // counts. The user's last choice is kept, even when that is no mark at all, as in the next
        // row.
        QTest::newRow("one pane keeps marks") << 1 << 1 << false << "0010"
                                              << "00100";
        QTest::newRow("one pane keeps none") << 1 << 3 << false << "0000"
                                             << "00000";
        // The rows for several panes follow one rule, for n panes with c in a row: c = 1 is
        // vertical, c >= n is horizontal, otherwise c = 2 is a grid and anything else is custom.
        // So 4 and 2 give a grid, 5 and 3 give custom, and 3 and 9 give horizontal.
        QTest::newRow("4 panes, 2 a row: grid") << 4 << 2 << false << "1000"
                                                << "00100";
        QTest::newRow("4 panes, 4 a row: horizontal") << 4 << 4 << false << "0001"
                                                      << "10000";
        QTest::newRow("5 panes, 3 a row: custom") << 5 << 3 << false << "1000"
                                                  << "00010";
        QTest::newRow("2 panes, 1 a row: vertical") << 2 << 1 << false << "1000"
                                                    << "01000";
        QTest::newRow("7 panes, 1 a row: vertical") << 7 << 1 << false << "0011"
                                                    << "01000";
        // Two in a row would be a grid, but here both panes fit in a single row, so horizontal
        // takes precedence.
        QTest::newRow("2 panes, 2 a row: horizontal") << 2 << 2 << false << "0100"
                                                      << "10000";
        QTest::newRow("3 panes, 9 a row: horizontal") << 3 << 9 << false << "0000"
                                                      << "10000";
        QTest::newRow("3 panes, 2 a row: grid") << 3 << 2 << false << "0000"
                                                << "00100";
        QTest::newRow("16 panes, 15 a row: custom") << 16 << 15 << false << "0000"
                                                    << "00010";
    }

    void viewChecks()
    {
        QFETCH(int, n);
        QFETCH(int, c);
        QFETCH(bool, tabs);
        QFETCH(QString, before);
        QFETCH(QString, after);
        MainWindow w;
        QAction *const actions[] = {action(w, "acViewHorizontal"), action(w, "acViewVertical"),
                                    action(w, "acViewGrid"), action(w, "acViewCustom"),
                                    action(w, "acViewTabs")};
        for (int i = 0; i < 4; ++i)
            actions[i]->setChecked(before.at(i) == QLatin1Char('1'));
        // Starts the tabs mark at the opposite of what is expected, so the test fails if the sync
        // leaves it alone.
        actions[4]->setChecked(!tabs); // the tabs mark always follows the flag
        // The access functions return references to the window's counters, so any arrangement can
        // be set without opening panes. The window still holds one real pane; the marks are
        // derived from these values alone.
        Access::portCount(w) = n;
        Access::columnCount(w) = c;
        Access::tabbedLayout(w) = tabs;
        w.syncViewActions();
        QString got;
        // Collects the marks in the order of the array, H V G C T, to match the strings in the
        // rows.
        for (QAction *a : actions)
            got += a->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(got, after);
    }

    // ---- hooks ----

    void fileMenuHook()
    {
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        QMenu *file = menu(w, "fileMenu");
        // All four are switched off by hand first, so those found enabled after the signal must
        // have been enabled by the hook and not left so by the constructor.
        for (const char *name : {"acFileExportSession", "acFileAddBookmark", "acFileReplaySession",
                                 "acFileExportSequenceReport"})
            action(w, name)->setEnabled(false);
        // Emitting the signal runs the same handler as opening the menu does, without a popup that
        // would take over input and have to be closed again.
        emit file->aboutToShow();
        QVERIFY(action(w, "acFileExportSession")->isEnabled());
        QVERIFY(action(w, "acFileAddBookmark")->isEnabled());
        // Export Session and Add Bookmark are offered even with an empty record, but Replay needs
        // at least one recorded event and the report at least one sequence run. The lines below
        // add one of each and ask again.
        QVERIFY(!action(w, "acFileReplaySession")->isEnabled());
        QVERIFY(!action(w, "acFileExportSequenceReport")->isEnabled());

        pane->noteSession(QStringLiteral("a note is an event of the record"));
        // The pane hands out its report log as const. The cast lets the test add a run directly
        // instead of playing a sequence. A run that has merely started is enough to enable the
        // report.
        auto &log = const_cast<SequenceReportLog &>(pane->sequenceReportLog());
        log.runStarted(QStringLiteral("seq"), 1, QStringLiteral("p"), QStringLiteral("s"), 1);
        emit file->aboutToShow();
        QVERIFY(action(w, "acFileReplaySession")->isEnabled());
        QVERIFY(action(w, "acFileExportSequenceReport")->isEnabled());
    }

    // The check marks of Plot and Protocol Decode follow the focused pane's panels each time
    // their menu shows.
    void toolsAndViewMenuHooks()
    {
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        // Both marks are set wrongly on purpose, since the panels are hidden, so that an unchecked
        // mark afterwards proves that the hook read the pane.
        for (const char *name : {"acToolsPlot", "acViewProtocolDecode"})
            action(w, name)->setChecked(true);
        emit menu(w, "menuTools")->aboutToShow();
        QVERIFY(action(w, "acToolsPlot")->isEnabled());
        QVERIFY(!action(w, "acToolsPlot")->isChecked());
        QVERIFY(action(w, "acViewProtocolDecode")->isChecked()); // not its menu
        emit menu(w, "menuView")->aboutToShow();
        QVERIFY(action(w, "acViewProtocolDecode")->isEnabled());
        QVERIFY(!action(w, "acViewProtocolDecode")->isChecked());

        // Shown through the pane and not through the actions, so the marks stay out of step until
        // the menus are about to show.
        pane->showPlot(true);
        pane->setFramesPanelVisible(true);
        emit menu(w, "menuTools")->aboutToShow();
        emit menu(w, "menuView")->aboutToShow();
        QVERIFY(action(w, "acToolsPlot")->isChecked());
        QVERIFY(action(w, "acViewProtocolDecode")->isChecked());
    }

    // Protocol Decode toggles the focused pane's panel, whatever the check mark showed.
    void protocolDecodeToggle()
    {
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        QAction *decode = action(w, "acViewProtocolDecode");
        decode->setChecked(true); // out of step with the hidden panel
        // Cleared so that the modified flag found after the trigger comes from showing the panel
        // and not from earlier set-up.
        w.setWindowModified(false);
        // The trigger itself flips the mark from on to off, yet the panel has to appear. The
        // handler therefore goes by the panel's own visibility and then sets the mark to match,
        // instead of trusting the state the action hands over.
        decode->trigger();
        QVERIFY(pane->framesPanelVisible());
        QVERIFY(decode->isChecked());
        QVERIFY(w.isWindowModified());
        decode->trigger();
        QVERIFY(!pane->framesPanelVisible());
        QVERIFY(!decode->isChecked());
        decode->setChecked(true);
        decode->trigger(); // unchecks the action, yet shows the panel
        QVERIFY(pane->framesPanelVisible());
        QVERIFY(decode->isChecked());
    }

    // Plot hands the pane its configuration with the action's state; the same state as the
    // pane's changes nothing and does not mark the window.
    void plotToggle()
    {
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        QAction *plot = action(w, "acToolsPlot");
        w.setWindowModified(false);
        // setChecked() emits toggled but not triggered, so neither change may reach the pane. The
        // triggered(false) that follows does reach the handler, but asks for the state the pane
        // already has, so the window must stay unmodified.
        plot->setChecked(true);
        plot->setChecked(false);
        emit plot->triggered(false);
        QVERIFY(!pane->plotVisible());
        QVERIFY(!w.isWindowModified());
        plot->trigger();
        QVERIFY(plot->isChecked());
        QVERIFY(pane->plotVisible());
        QVERIFY(pane->plotConfig().visible);
        QVERIFY(w.isWindowModified());
        w.setWindowModified(false);
        // The same no-change case from the other side: the plot is already visible, so asking for
        // it again must not mark the window.
        emit plot->triggered(true);
        QVERIFY(!w.isWindowModified());
        plot->trigger();
        QVERIFY(!pane->plotVisible());
        QVERIFY(w.isWindowModified());
    }

    // Only focus landing inside the window runs the hook; the window's destruction
    // disconnects it.
    void focusHook()
    {
        // Held by pointer so that the window can be destroyed in the middle of the test while the
        // application and the other widget live on.
        auto w = std::make_unique<MainWindow>();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // Showing and activating the window may already have moved the focus, so later counts are
        // compared with this one and not with zero.
        const int before = Access::focusHookRuns(*w);
        // A line edit that can take the focus (the hidden plot panel holds one too).
        QLineEdit *inside = nullptr;
        for (QLineEdit *edit : w->livePortWidgets().first()->findChildren<QLineEdit *>()) {
            if (!inside && edit->isVisible())
                inside = edit;
        }
        QVERIFY(inside);
        inside->setFocus();
        QTRY_COMPARE(Access::focusHookRuns(*w), before + 1);

        // A separate top-level window, not a child of the main one, so focus landing in it must
        // not count.
        QWidget other;
        auto *edit = new QLineEdit(&other);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        edit->setFocus();
        // Waits until the focus has really arrived before the counter is compared; checked
        // earlier, an unchanged count would prove nothing.
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(Access::focusHookRuns(*w), before + 1);

        // Destroys the window while the focus signal of the application can still fire. The focus
        // change below would call into a deleted object if the connection had outlived it.
        w.reset();
        auto *second = new QLineEdit(&other);
        second->show();
        second->setFocus(); // no window to call any more
        QTRY_COMPARE(QApplication::focusWidget(), second);
    }

    // The first-show step runs once, on the event loop, and never again after hiding or
    // minimising.
    void firstShowOnce()
    {
        MainWindow w;
        w.show();
        // The step is queued from showEvent, so it cannot have run before control returns to the
        // event loop; the next line lets the loop run.
        QCOMPARE(Access::firstShowRuns(w), 0); // deferred, not inside showEvent
        QTRY_COMPARE(Access::firstShowRuns(w), 1);
        w.hide();
        w.show();
        w.showMinimized();
        w.showNormal();
        // Gives a wrongly queued second run time to happen. Comparing straight away would pass
        // even if hiding and showing had scheduled the step again.
        QTest::qWait(50);
        QCOMPARE(Access::firstShowRuns(w), 1);
    }

    void backgroundStepOnce()
    {
        LogCapture log(true);
        MainWindow w;
        QTimer *background = Access::timers(w).background;
        // Restarting with 10 ms keeps the timer's connection and changes only the interval. In the
        // 200 ms that follow it could fire about twenty times, so one log line and an inactive
        // timer show that the step stops its own timer.
        background->start(10); // instead of 30 s
        QTest::qWait(200);
        QVERIFY(!background->isActive());
        // Counts the lines by their exact text, so the filter has to be changed together with the
        // message the window logs.
        QCOMPARE(log.texts(QtDebugMsg, QStringLiteral("vyn.app"))
                     .filter(QStringLiteral("[backgroudInitialize] Initializing..."))
                     .size(),
                 1);
    }

    // ---- closing and destruction ----

    void closeRemembersTheConnection_data()
    {
        QTest::addColumn<int>("runState");
        QTest::addColumn<bool>("open");
        QTest::newRow("stopped") << 2 << false;
        QTest::newRow("paused") << 1 << true;
        QTest::newRow("running") << 0 << true;
    }

    void closeRemembersTheConnection()
    {
        QFETCH(int, runState);
        QFETCH(bool, open);
        // Stores the opposite of the expected value first, so the test passes only if closing
        // really writes the flag.
        store().setValue(QStringLiteral("LastConnectionOpen"), !open);
        MainWindow w;
        w.show();
        // Sets the state directly, without any open port, because the stored flag depends on the
        // run state alone. A paused connection counts as open, so only state 2 stores false.
        PaneAccess::runState(*w.livePortWidgets().first()) = runState;
        FakePrompts prompts;
        QVERIFY(w.close()); // always accepted
        QVERIFY(!w.isVisible());
        QVERIFY(prompts.calls().isEmpty()); // no save question
        QCOMPARE(store().value(QStringLiteral("LastConnectionOpen")).toBool(), open);
    }

    void destructorStoresGeometry()
    {
        // Taller than the form's least height, which the window cannot go below.
        QSize size;
        {
            // The block ends the window's life, because the geometry is stored by the destructor;
            // the values are read only after it.
            MainWindow w;
            w.move(50, 60);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // The extra 17 pixels keep the height above the minimum, below which the window could
            // not be resized, and make a size that is unlikely to match a default by chance.
            size = QSize(700, w.minimumSizeHint().height() + 17);
            w.resize(size);
            // The window system may apply a resize later, so the test waits for the size to arrive
            // before closing.
            QTRY_COMPARE(w.size(), size);
            w.close();
        }
        QCOMPARE(store().value(QStringLiteral("LAST_WINDOW_SIZE")).toSize(), size);
        QCOMPARE(store().value(QStringLiteral("LAST_WINDOW_POSITION")).toPoint(), QPoint(50, 60));
        {
            // A screenshot run leaves the user's geometry alone.
            MainWindow w;
            // With remembering switched off, this window's own 1280 by 800 at (80, 80) must not
            // replace the stored values, so the comparisons below still expect those of the first
            // window.
            w.setRememberGeometry(false);
            w.resize(1280, 800);
            w.move(80, 80);
        }
        QCOMPARE(store().value(QStringLiteral("LAST_WINDOW_SIZE")).toSize(), size);
        QCOMPARE(store().value(QStringLiteral("LAST_WINDOW_POSITION")).toPoint(), QPoint(50, 60));
    }

    void exitCloses()
    {
        MainWindow w;
        w.show();
        action(w, "acFileExit")->trigger();
        QVERIFY(!w.isVisible());
    }

    // ---- event hooks ----

    void menuStatusTips()
    {
        MainWindow w;
        QMenu popup;
        // Makes the window filter the popup's events, the way a menu's hover texts reach it. The
        // filter handles the status tip itself, which is why sendEvent() reports it as consumed.
        popup.installEventFilter(&w);
        QStatusTipEvent tip(QStringLiteral("what this entry does"));
        QVERIFY(QCoreApplication::sendEvent(&popup, &tip)); // consumed
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("what this entry does"));
        // The message has to last. The wait gives any later event that would clear it the chance
        // to do so.
        QTest::qWait(50);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("what this entry does"));

        // Not a menu: the event goes on.
        QWidget plain;
        // The same filter on a plain widget must let the event pass without touching the status
        // bar, so the menu's text is still there at the end. Widgets other than menus keep Qt's
        // normal handling.
        plain.installEventFilter(&w);
        QStatusTipEvent other(QStringLiteral("other"));
        QCoreApplication::sendEvent(&plain, &other);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("what this entry does"));
    }

    void resizeDebugLine()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Stays above the window's minimum height, so that both resizes below are carried out as
        // asked.
        const int h = w.minimumSizeHint().height() + 20;
        {
            LogCapture quiet; // debug off: nothing
            w.resize(710, h);
            QTRY_COMPARE(w.size(), QSize(710, h));
            QVERIFY(quiet.texts(QtDebugMsg).filter(QStringLiteral("[resizeEvent]")).isEmpty());
        }
        LogCapture log(true);
        // Width and height both differ from the previous size, so a resize event is certain to
        // follow, this time with debug messages captured.
        w.resize(720, h + 1);
        QTRY_VERIFY(!log.texts(QtDebugMsg).filter(QStringLiteral("[resizeEvent]")).isEmpty());
        const QString line = log.texts(QtDebugMsg).filter(QStringLiteral("[resizeEvent]")).last();
        const QSize frame = w.frameGeometry().size();
        // The arguments fill the lowest free number in turn: frame width into %1, frame height
        // into %2, content height into %3 at both of its places. At a device pixel ratio of 1 the
        // logical and pixel sizes in the line are the same, so the expected text holds only on an
        // unscaled display.
        QCOMPARE(line, QStringLiteral("[resizeEvent] dpr=1, content=720x%3 (720x%3px), "
                                      "frame=%1x%2 (%1x%2px)")
                           .arg(frame.width())
                           .arg(frame.height())
                           .arg(h + 1));
    }

    void alwaysOnTopKeepsThePosition()
    {
        MainWindow w;
        w.move(120, 130);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Read back instead of assuming (120, 130), since a window manager may place the window
        // elsewhere. What matters is that the position does not change afterwards.
        const QPoint position = w.pos();
        QAction *top = action(w, "acViewAlwaysTop");
        top->trigger();
        QVERIFY(top->isChecked());
        // Changing the window flags makes Qt hide the window and create it again, so the handler
        // has to show it and put it back in place. The next two checks would fail if it changed
        // only the flag.
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(w.isVisible());
        QCOMPARE(w.pos(), position);
        top->trigger();
        QVERIFY(!(w.windowFlags() & Qt::WindowStaysOnTopHint));
        QCOMPARE(w.pos(), position);
        w.close();
        // The choice is not remembered: no key in the store may mention it, whatever its exact
        // spelling. A new window therefore starts with the action unchecked.
        for (const QString &key : store().allKeys())
            QVERIFY2(!key.contains(QLatin1String("OnTop"), Qt::CaseInsensitive) &&
                         !key.contains(QLatin1String("AlwaysTop"), Qt::CaseInsensitive),
                     qPrintable(key));
    }

    void sizePresets_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QSize>("frame");
        QTest::newRow("1280 x 800") << 0 << QSize(1280, 800);
        QTest::newRow("1440 x 900") << 1 << QSize(1440, 900);
    }

    void sizePresets()
    {
        QFETCH(int, entry);
        QFETCH(QSize, frame);
        MainWindow w;
        w.move(100, 100);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QStringList texts;
        // Has to be scheduled before the slot is invoked, because the popup runs its own event
        // loop and blocks until an entry is chosen. The lambda runs inside that loop, records the
        // texts and picks the entry with the Return key.
        QTimer::singleShot(100, &w, [&] {
            auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!popup)
                return;
            for (QAction *a : popup->actions())
                texts << a->text();
            popup->setActiveAction(popup->actions().at(entry));
            QTest::keyClick(popup, Qt::Key_Return);
        });
        // Invoked by name through the meta-object system. The call returns only once the popup has
        // closed, so the texts are complete in the next line.
        QMetaObject::invokeMethod(&w, "on_acDebugResizeAppStore_triggered");
        QCOMPARE(texts, (QStringList{QString::fromUtf8("1280 × 800  (→ 2560 × 1600 @2x)"),
                                     QString::fromUtf8("1440 × 900  (→ 2880 × 1800 @2x)")}));
        // The height is compared with the frame included, title bar and all, while the width is
        // that of the content. The window started at (100, 100), so the origin checked below shows
        // that the preset also moves it.
        QTRY_COMPARE(w.frameGeometry().height(), frame.height());
        QCOMPARE(w.width(), frame.width());
        QCOMPARE(w.pos(), QPoint(0, 0));
    }

    // ---- web pages and About ----

    void webPages()
    {
        QStringList journal;
        UrlCatcher catcher;
        catcher.journal = &journal;
        // The handler is global to the application and diverts only https addresses, so no browser
        // opens during the test. It refers to a local object and is therefore removed again at the
        // end of the test.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        MainWindow w;
        action(w, "acHelpOnline")->trigger();
        action(w, "acHelpHomepage")->trigger();
        QCOMPARE(journal, (QStringList{"open " + Config::helpAddress(),
                                       "open " + Config::homepageAddress()}));
        QVERIFY(Config::helpAddress().endsWith(QLatin1String("/help")));

        // openURL says what it opens before it opens it.
        journal.clear();
        {
            LogCapture log;
            w.openURL(QStringLiteral("https://cloud.example/api/v3/x"));
            for (const LogCapture::Line &line : log.lines())
                if (line.type == QtWarningMsg)
                    journal.prepend(QStringLiteral("warn ") + line.text);
        }
        QCOMPARE(journal, (QStringList{"warn URL: https://cloud.example/api/v3/x",
                                       "open https://cloud.example/api/v3/x"}));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    void about_data()
    {
        QTest::addColumn<QVariant>("cid");
        QTest::addColumn<QString>("cell");
        // The row without an identity expects an empty cell: the About box shows what is stored
        // and does not make a new identity.
        QTest::newRow("no device identity") << QVariant() << "";
        QTest::newRow("stored identity") << QVariant(QStringLiteral("abc-1")) << "abc-1";
        // The identity is placed in HTML, so any markup in the stored text has to appear as text.
        // "<b>x</b>" must arrive as "&lt;b&gt;x&lt;/b&gt;" and not turn the x bold.
        QTest::newRow("escaped") << QVariant(QStringLiteral("<b>x</b>")) << "&lt;b&gt;x&lt;/b&gt;";
    }

    void about()
    {
        QFETCH(QVariant, cid);
        QFETCH(QString, cell);
        // The window is built before the key is set or removed, because the constructor would
        // otherwise fill in a missing identity and the empty case could not be reached. The box
        // reads the store when it opens.
        MainWindow w;
        if (cid.isValid())
            store().setValue(QStringLiteral("ValueD"), cid);
        else
            store().remove(QStringLiteral("ValueD"));
        FakePrompts prompts;
        QString title, text, info;
        bool hasIcon = false;
        // The callback runs while the dialog is open and copies what it needs, so the checks below
        // do not touch the box after it has closed. A dialog of another kind leaves the strings
        // empty and fails them.
        prompts.answerDialog([&](QDialog *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            if (!box)
                return 0;
            title = box->windowTitle();
            text = box->text();
            info = box->informativeText();
            hasIcon = !box->iconPixmap().isNull();
            return int(QDialog::Accepted);
        });
        action(w, "actionAbout")->trigger();
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(title, QStringLiteral("About Pelorin"));
        QCOMPARE(text, QStringLiteral("<h3>About Pelorin</h3>"));
        // The version is spelled out, so this line has to change together with the application's
        // version number.
        QVERIFY2(info.contains(QStringLiteral("Version:</td><td>6.6.8.0930</td>")),
                 qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("CID:</td><td>%1</td>").arg(cell)), qPrintable(info));
        QVERIFY(
            info.contains(QStringLiteral("<h4>Provide fully customized software solutions.</h4>")));
        QVERIFY(
            info.contains(QStringLiteral("<a href=\"%1\">%1</a>").arg(Config::homepageAddress())));
        QVERIFY(info.contains(QStringLiteral("Lua 5.4 (MIT License)")));
        QVERIFY(!info.contains(QStringLiteral("CRC++")));
        QVERIFY(hasIcon);
    }

    // ---- opening ----

    void quietStartFailureIsLogged()
    {
        MainWindow w;
        FakePrompts prompts;
        LogCapture log;
        // An empty name means the pane's own port, and true asks for a quiet start: the failure
        // goes to the log as a single warning and no box appears.
        w.start(QString(), true);
        // The run state is running although the port did not open, so it tells what was asked for
        // and not whether the port is open; portIsOpen() tells that.
        QCOMPARE(w.runState(), 0);
        QVERIFY(prompts.calls().isEmpty());
        const QStringList warnings = log.texts(QtWarningMsg).filter(QStringLiteral("OPEN FAILED"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().startsWith(QLatin1String("Serial Port ")));
    }

    void loudStartFailureAsks()
    {
        MainWindow w;
        FakePrompts prompts;
        // The answer is prepared before the start, because the message box waits for one inside
        // the call.
        prompts.answerButton(QMessageBox::Ok);
        w.start(QString(), false);
        QCOMPARE(prompts.calls().size(), 1);
        const FakePrompts::Call call = prompts.calls().first();
        QCOMPARE(call.icon, QMessageBox::Warning);
        QCOMPARE(call.title, QStringLiteral("Pelorin"));
        // Only the beginning and the end of the message are compared, since the port name between
        // them is not set by this test.
        QVERIFY(call.text.startsWith(QLatin1String("Serial Port ")));
        QVERIFY(call.text.endsWith(QLatin1String(" OPEN FAILED")));
    }

    // A named port makes pane 1 a serial pane on that port whatever it remembered; its
    // failure to open is not reported by the window.
    void namedPortIsASerialPort()
    {
        store().setValue(QStringLiteral("LastConnMode"), 2);
        store().setValue(QStringLiteral("LastPortName"), QStringLiteral("ttyOld"));
        MainWindow w;
        // Confirms that the pane really starts as a TCP client, so the mode of 0 found later must
        // come from start().
        QCOMPARE(w.livePortWidgets().first()->settings().mode, 2);
        FakePrompts prompts;
        LogCapture log;
        w.start(QStringLiteral("/tmp/no-such-port-here"), false);
        const Settings s = w.livePortWidgets().first()->settings();
        QCOMPARE(s.mode, 0);
        QCOMPARE(s.name, QStringLiteral("/tmp/no-such-port-here"));
        QCOMPARE(w.runState(), 0);
        QVERIFY(prompts.calls().isEmpty());
        // Unlike the starts without a name above, the window neither asks nor warns here, even
        // though the start is not quiet.
        QVERIFY(log.texts(QtWarningMsg).filter(QStringLiteral("OPEN FAILED")).isEmpty());
    }

    // The last connection is opened only when both flags say so. A serial port is tried by
    // its name even when it is gone; its failure is said in a notice, never in a box.
    void lastConnection_data()
    {
        QTest::addColumn<bool>("openLast");
        QTest::addColumn<bool>("wasOpen");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("tried");
        // A connection is tried only if restoring is on and it was open at the last exit. The two
        // middle rows switch off one condition each, so neither is enough alone.
        QTest::newRow("serial port absent") << true << true << 0 << true;
        QTest::newRow("was closed") << true << false << 2 << false;
        QTest::newRow("restoring off") << false << true << 2 << false;
        QTest::newRow("tcp client") << true << true << 2 << true;
    }

    void lastConnection()
    {
        QFETCH(bool, openLast);
        QFETCH(bool, wasOpen);
        QFETCH(int, mode);
        QFETCH(bool, tried);
        {
            QSettings s = store();
            s.setValue(QStringLiteral("OpenLastConnection"), openLast);
            s.setValue(QStringLiteral("LastConnectionOpen"), wasOpen);
            s.setValue(QStringLiteral("LastConnMode"), mode);
            s.setValue(QStringLiteral("LastPortName"), QStringLiteral("/tmp/no-such-port-here"));
            // A closed loopback port: a TCP client's dial fails at once.
            s.setValue(QStringLiteral("LastTargetHost"), QStringLiteral("127.0.0.1"));
            s.setValue(QStringLiteral("LastTargetPort"), testsupport::freeLoopbackTcpPort());
        }
        FakePrompts prompts;
        LogCapture log;
        // Built after the prompts and the log are in place, because the constructor itself makes
        // the attempt.
        MainWindow w;
        // A tried connection leaves the state at running even when it failed; one that was not
        // tried stays stopped.
        QCOMPARE(w.runState(), tried ? 0 : 2);
        QVERIFY(prompts.calls().isEmpty()); // quiet either way
        const bool failedSerial = tried && mode == 0;
        const QString failure = QStringLiteral("Serial Port /tmp/no-such-port-here OPEN FAILED");
        bool said = false;
        // Text and kind must match in the same notice, so the right words shown as an ordinary
        // message do not count. For the rows that are not a failed serial port, the notice must be
        // absent.
        for (const MainWindow::StatusNotice &notice : w.noticeHistory())
            said = said || (notice.text == failure && notice.kind == MainWindow::NoticeError);
        QCOMPARE(said, failedSerial);
        // Only the serial rows are held to a closed port. For the TCP client the state of the dial
        // is left open.
        QVERIFY(!w.livePortWidgets().first()->portIsOpen() || mode != 0);
    }

    // A remembered serial port reopens at start-up by its name, listed or not (a pty link
    // never is). Closing stops the pane and remembers that it was open.
    void reopensTheLastSerialPort_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::newRow("listed pty reopens") << true;
        QTest::newRow("unlisted pty reopens") << false;
    }

    void reopensTheLastSerialPort()
    {
        QFETCH(bool, listed);
        testsupport::PtyPair pty;
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));
        // Replaces the search for ports with a list that holds just the pty or nothing. In the
        // empty case the window can open the port only by its remembered name.
        setSerialPortLister([&] {
            return listed ? QList<SerialPortListing>{SerialPortListing(pty.portB())}
                          : QList<SerialPortListing>();
        });
        {
            QSettings s = store();
            s.setValue(QStringLiteral("LastConnectionOpen"), true);
            s.setValue(QStringLiteral("LastConnMode"), 0);
            s.setValue(QStringLiteral("LastPortName"), pty.portB());
            s.setValue(QStringLiteral("LastBaudrate"), 115200);
        }
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        // Checked right after construction without running the event loop, so the port has to be
        // opened within the constructor.
        QVERIFY(pane->portIsOpen());
        QCOMPARE(pane->runState(), 0);
        QCOMPARE(pane->serialPort()->portName(), pty.portB());
        QCOMPARE(pane->currentRealPortName(), pty.portB());
        QVERIFY(w.close());
        QCOMPARE(pane->runState(), 2);
        QVERIFY(!pane->portIsOpen());
        // The pane is stopped by now, yet the stored flag says open: closing has to take note of
        // the state before it stops the pane, or the port would not reopen at the next start.
        QVERIFY(store().value(QStringLiteral("LastConnectionOpen")).toBool());
        QCOMPARE(store().value(QStringLiteral("LastPortName")).toString(), pty.portB());
    }
};

// Both classes with Q_OBJECT are defined in this .cpp, so their generated code has to be included
// here, after the definitions; without it the build fails at link time.
PELORIN_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
