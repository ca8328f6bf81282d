#pragma once

#include "app/appearance.h"
#include "bridge/bridge_types.h"
#include "transfer/xfer_xmodem.h"
#include "automation/command_library.h"
#include "app/live_sync_sources.h"
#include "cloud/live_sync_status.h"
#include "decode/frame_template.h"
#include "export/export_dialogs.h"
#include "scripting/script_library_codec.h"
#include "port/port_settings.h"
#include "port/stored_fields.h"
#include "replay/replay_services.h"
#include "replay/session_recording.h"
#include "settings/quick_settings_groups.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QPair>
#include <QPalette>
#include <QSize>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <functional>

class QAction;
class QActionGroup;
class QCloseEvent;
class QColor;
class BridgeManager;
class CloudConsoleService;
class CommandPanel;
class ConsolePort;
class QComboBox;
class QDockWidget;
class QShortcut;
class ScriptWindow;
class SessionSyncCoordinator;
class QEvent;
class QLabel;
class QMenu;
class QResizeEvent;
class QSettings;
class QShowEvent;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QTimer;
class QuotaInfoBar;
class RecentFilesModel;
class QToolButton;
class ReplayWindow;
class BridgeManager;
class SerialPortWidget;
class ToolBox;
class Ui_MainWindow;
class QUrl;
namespace DiagnosticPack {
struct Input;
struct Options;
} // namespace DiagnosticPack
namespace quota {
class SendHistoryArchive;
}

// The byte count of a traffic figure: "%1 B" below 1024, else one decimal of KB, MB or GB.
QString formatTrafficBytes(qint64 bytes);

// The program's one top-level window: the form with its menus and tool bar, the port panes
// (1 to 16, pane 1 always there) laid out in its central grid, the remembered application
// state, the window's timers and the start-up and shut-down decisions. It owns every pane
// and long-lived service object through Qt parenting. Protocol work stays in the panes and
// their engines; the window only wires, shows and remembers. Its definitions are spread over
// mainwindow*.cpp by concern; this file declares the whole window.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int kMaxPorts = 16;
    // Run state of the window (and of a pane): 0 running, 1 paused, 2 stopped.
    static constexpr int kRunning = 0;
    static constexpr int kPaused = 1;
    static constexpr int kStopped = 2;

    // How a status notice is accented and how long it stays by default.
    enum NoticeKind { NoticeInfo = 0, NoticeWarning = 1, NoticeError = 2 };
    // One entry of the notice history.
    struct StatusNotice
    {
        QDateTime at;
        NoticeKind kind = NoticeInfo;
        QString text;
        QString detail;
    };
    static constexpr int kNoticeHistoryLimit = 100;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // ---- panes ----
    // The live panes, pane 1 first.
    QList<SerialPortWidget *> livePortWidgets() const;
    // The pane of the current tab in the tab layout, else the pane holding the keyboard
    // focus, else pane 1.
    SerialPortWidget *focusedPortWidget() const;
    // "n: name" of a live pane (or "(not configured)"), the bare name of another pane,
    // empty for none.
    QString portTitle(SerialPortWidget *pane) const;
    QString portTabTitle(int index) const;
    // Hands the window's switch to every live pane.
    void applyAutoReconnectToPorts();
    void applyQuickSettingsGroupsToPorts();
    // Opens panes: a named port opens in pane 1 (made a serial pane first); an empty name
    // opens every pane with its own settings. A quiet failure is logged, a loud one asked
    // about in a message box; a named port that fails is not reported.
    void start(const QString &portName, bool quiet);
    int runState() const { return monitorState; }

    // ---- settings dialog ----
    // Runs the settings dialog over every pane; true when it ended with OK and its result
    // reached the panes, the layout and (after Restore Defaults) the per-user settings.
    bool execSettingsDialog();

    // ---- status bar and notices ----
    // Records the notice and shows it; timeoutMs < 0: 5000 ms for info, 15000 ms otherwise;
    // 0: until replaced. Returns the notice id, 0 while the status bar does not exist yet.
    int showStatusNotice(const QString &text, NoticeKind kind = NoticeInfo, int timeoutMs = -1,
                         const QString &detail = QString());
    // ---- session export ----
    // The Export Session command for a pane (null: the focused pane): the dialog, a file
    // name, the file and a notice or an error box.
    void exportSession(SerialPortWidget *port);
    // Exports without any dialog or box; false with the reason in `error` on failure.
    bool exportSessionTo(const QString &path, const SessionExportDialog::Options &options,
                         QString *error = nullptr);
    // Saves the focused pane's sequence runs as text or JSON.
    void exportSequenceReport();
    // Gives every live pane the session-record budget of the current pane count.
    void applySessionRecordCapacity();

    // ---- diagnostic pack ----
    // Help > Export Diagnostic Pack: the pack dialog, a file name, the pack written under a
    // progress dialog with Cancel, then the "Saved" box or an error box.
    void exportDiagnosticPack();
    // The same without any dialog, progress or box; false with the reason in `error`.
    bool exportDiagnosticPackTo(const QString &path, const DiagnosticPack::Options &options,
                                QString *error = nullptr);
    // Both commands' body: collects, plans, then writes through a save-file, so a failed
    // or cancelled pack leaves an existing file as it was. progress(done, total) may be
    // empty; false from it cancels ("cancelled").
    bool writeDiagnosticPack(const QString &path, DiagnosticPack::Options options, QString *error,
                             const std::function<bool(int, int)> &progress);
    DiagnosticPack::Input collectDiagnosticInput(const DiagnosticPack::Options &options);
    // The stored and held values the pack must redact, each once.
    QStringList diagnosticSecrets() const;
    // The keys a project file of the current work space holds (a test hook).
    QStringList projectKeysForTest();
    // One network interface as the pack reads it.
    struct DiagnosticInterface
    {
        bool loopback = false;
        QString hardwareAddress;
    };
    // Where the pack reads the computer's names and interfaces, how it asks and shows, and
    // its sources of work still to come. An empty member takes its default: Qt's call, the
    // pack dialog through the prompts seam, the desktop's handler, the window's project
    // writer, the window's guest tokens and shares.
    struct DiagnosticPackSeams
    {
        std::function<QString()> homePath;
        std::function<QString()> loginName;
        std::function<QString()> hostName;
        std::function<QList<DiagnosticInterface>()> interfaces;
        // Runs the pack dialog; true with the chosen options when the user saves.
        std::function<bool(DiagnosticPack::Options *)> runDialog;
        std::function<void(const QUrl &)> showInFolder;
        // Writes the current work space as a project file at the path.
        std::function<void(const QString &)> writeProject;
        // Guest tokens and the guest shares' codes, links and passcodes.
        std::function<QStringList()> guestSecrets;
    };
    DiagnosticPackSeams &diagnosticPackSeams() { return m_packSeams; }

    // Shows a notice without recording it.
    int presentNotice(const QString &text, NoticeKind kind, int timeoutMs,
                      const QString &detail = QString());
    void recordStatusNotice(const QString &text, NoticeKind kind);
    void appendNoticeHistory(const QString &text, NoticeKind kind, const QString &detail);
    void clearStatusNotice();
    // Clears the shown notice only when it is the one with this id (never for 0).
    void dismissStatusNotice(int id);
    void relayoutStatusNotice();
    // While a notice shows, the labels that may shrink leave it room.
    void shareStatusBarRoom();
    const QList<StatusNotice> &noticeHistory() const { return m_noticeHistory; }
    bool statusBarIsDark() const;
    QColor statusBarAccent(NoticeKind kind) const;
    // The single-pane mirror of pane 1's status, traffic and log file.
    void updateStatusBar();
    // With one pane its own status bar is hidden: the pane's temporary messages show as
    // notices for as long as the pane keeps them.
    void mirrorPaneMessage(SerialPortWidget *pane, const QString &text);

    // ---- remembered application state ----
    void readSettings(QSettings &settings);
    // The state as it would be saved now: pane 1 gives its connection, format, display, log
    // and splitter fields and its send history; the remembered copy stays as it is.
    SessionState currentSessionState() const;
    void writeSettings();
    // Tells the user once per run that nothing can be kept in the settings store at
    // `path`, and why (a store that cannot be written at start, a write at exit that
    // failed); every call goes to the warning log.
    static void warnSettingsNotSaved(const QString &path, const QString &reason);
    // Start-up clears it for its run; set: the warning counts as shown.
    static void setSettingsWarningShown(bool shown);
    // After a settings sync stored a received state: pane 1 takes its connection, format
    // and display fields (not its log options) and merges the send list.
    void applySessionToPrimaryPort();

    // ---- project files ----
    // Writes the whole work space to an INI project file; false when the file could not be
    // written, with the reason in `reason` (empty while another read or write runs).
    // showProgress: a "Saving..." bar while the panes are written (user input waits
    // meanwhile; commands that replace panes or files do nothing until it ends).
    bool writeSettingFile(const QString &path, bool showProgress, QString *reason = nullptr);
    // Replaces the work space with the project in the file. False, with nothing changed,
    // for a missing file (error left empty) and for a file that is no project (error
    // names it). Current file, title, modified flag and layout are the callers' work.
    bool readSettingFile(const QString &path, QString *error = nullptr);
    // The File commands and what they share.
    bool saveFile(const QString &path, bool showProgress);
    bool save();
    bool saveAs();
    bool okToContinue();
    void open();
    bool loadFile(const QString &path);
    bool readProjectForTest(const QString &path);
    const QString &currentFile() const { return curFile; }
    RecentFilesModel *recentFiles() const { return m_recentFiles; }
    // True while a project is being read or written.
    bool projectBusy() const { return m_projectBusy; }

    // ---- form ----
    void createActions();
    // The tool bar's look, set again when the application's palette changes.
    void applyToolBarStyle();
    void createMenus();
    // The check marks of the layout actions from the pane count, panes per row and tabs.
    void syncViewActions();

    // ---- screenshot options of the command line ----
    void runScreenshotScene(const QString &scene, const QString &outputPath,
                            const QString &language, const QString &extra);
    void captureDialogScreenshot(const QString &name, const QString &outputPath, const QSize &size);
    // "--screenshot": clears the focus, grabs the whole window, saves it and ends the event
    // loop with 0 (saved) or 1.
    void grabScreenshot(const QString &outputPath);
    // A screenshot run must not leave its 1280 x 800 at (80, 80) as the user's geometry.
    void setRememberGeometry(bool on) { m_rememberGeometry = on; }
    bool remembersGeometry() const { return m_rememberGeometry; }
    // Set by start-up before the window is made when the command line asks for a picture:
    // such a run leaves the user's stored state as it found it (no archive taken into pane
    // 1, no privacy question asked or marked) and reopens only a loopback network
    // connection, so it never talks to a device.
    static void setScreenshotRun(bool on);
    static bool screenshotRun();

    // ---- appearance, language and tool windows ----
    // Stores "Appearance", applies the mode at once and sets the menu's marks.
    void setAppearance(AppearanceMode mode);
    void syncAppearanceActions();
    // The language marks from the stored "ValueL" and the system locale.
    void syncLanguageActions();
    // "zh" or "en": the language of the service's web pages.
    QString uiLanguageTag() const;
    // The one CRC tool window, null while none is open.
    ToolBox *toolBox() const;
    // Puts a frame (hex pairs) into the focused pane's send box in hex mode.
    void insertFrameIntoFocusedPort(const QString &hex);
    // The same with the note shown for 6000 ms when the pane appends a checksum on send.
    void insertFrameIntoFocusedPort(const QString &hex, const QString &checksumNote);

    // ---- command library, sequences and scripts ----
    CommandLibrary loadApplicationCommandLibrary() const;
    const CommandLibrary &commandLibrary() const { return m_commandLibrary; }
    // Installs the library; markModified: a user change (marked, saved without a project,
    // the dock shown when an empty library gains its first items).
    void setCommandLibrary(const CommandLibrary &library, bool markModified);
    void setupCommandPanel();
    CommandPanel *commandPanel() const { return m_commandPanel; }
    BridgeManager *bridgeManager() const { return m_bridgeManager; }
    QDockWidget *commandDock() const { return m_commandDock; }
    void refreshCommandPanel();
    void sendLibraryCommand(int group, int command);
    void rebuildCommandShortcuts();
    // page 1: sequences, else commands; a group >= 0 opens that command's editor, a
    // sequence >= 0 selects it.
    void openCommandLibrary(int page, int group, int command, int sequence);
    void importCommandFile();
    void exportCommandFile();
    // The command a script names: "Group/Title" first, else a title unique in the library.
    bool findLibraryCommand(const QString &name, Command *command, QString *error) const;
    void runLibrarySequence(int sequence);
    ScriptLibrary loadApplicationScriptLibrary() const;
    const ScriptLibrary &scriptLibrary() const { return m_scriptLibrary; }
    void setScriptLibrary(const ScriptLibrary &library, bool markModified);
    ScriptWindow *scriptWindow() const;
    void runScript(int script, SerialPortWidget *pane);

    // ---- tool launchers ----
    QList<FrameTemplate> loadApplicationFrameTemplates() const;
    const QList<FrameTemplate> &frameTemplates() const { return m_frameTemplates; }
    void setFrameTemplates(const QList<FrameTemplate> &templates, bool markModified,
                           const QHash<QString, QString> &renames);
    void openFrameTemplates();
    void openAutoReplyDialog(SerialPortWidget *pane);
    // Send File (0) or Receive File (1) on the focused pane.
    void startFileTransfer(XferDirection direction);
    // Send and Receive enabled exactly while the focused pane has no transfer, Cancel
    // exactly while it has one.
    void refreshTransferActions();

    // ---- update check ----
    // Asks the service for the latest release; a check the user started disables Help >
    // Check for Updates and shows a notice until its answer.
    void checkForUpdates(bool interactive);
    // Ends a check (action enabled, its notice cleared while still shown); true when it was
    // the user's.
    bool finishUpdateCheck();

    // ---- account and settings sync ----
    // This computer's device id, read afresh from the store.
    QString accountCid() const;
    // Tells the service this computer and its name belong to the signed-in account.
    void bindCurrentDevice();
    // At start: renews a remembered sign-in.
    void restoreAccountSession();
    void showAccountInfo(const QJsonObject &user);
    void configureAutoSyncTimer();
    // One line: the deferred conflict, the last sync time or "Not synced yet".
    QString lastSyncSummary() const;
    SessionSyncCoordinator *syncCoordinator() const { return m_syncCoordinator; }

    // Sources and commands of work still to come, reached through function objects; an
    // empty one does nothing (gives nothing).
    struct OnlineSeams
    {
        // What the live services run, for the Live Sync indicator (none: no service).
        std::function<LiveServiceInfo()> liveServices;
        // Replaces the window's bridge manager for the Live Sync indicator (tests).
        std::function<BridgeManager *()> bridgeManager;
    };
    OnlineSeams &onlineSeams() { return m_onlineSeams; }
    // The notice "Syncing..." of the sync in hand (0 none), as the began handler keeps it.
    int syncNoticeId() const { return m_syncNoticeId; }
    void setSyncNoticeId(int id) { m_syncNoticeId = id; }
    // Set by My Account: the next account reply is shown in the information box.
    void setAccountInfoRequested(bool on) { m_accountInfoRequested = on; }
    bool accountInfoRequested() const { return m_accountInfoRequested; }
    // ---- Live Sync indicator ----
    // Always four states, peer 0 (bridge listeners) to 3 (Live Share).
    QList<LiveSyncState> liveSyncStates() const;
    // An invalid colour for nothing shared.
    QColor liveSyncAccent(LiveSyncLevel level) const;
    // The bar above the panes for notices that stay until closed.
    QuotaInfoBar *noticeBar() const { return m_noticeBar; }

    // ---- session recording and replay ----
    // Lets a running recording write the last events of panes about to close; nothing
    // while no recording runs.
    void drainRecording(const QList<SerialPortWidget *> &ports);
    // One entry per live pane, keyed by the serial number of its session record.
    QList<SessionRecording::Port> recordingPorts() const;
    // The Record Session command with its dialog.
    void startRecording();
    // Starts with the options plus the version text, the time zone and the window's
    // bookmarks; false with the recording's reason in `error`.
    bool startRecordingTo(const SessionRecording::Options &options, QString *error);
    void stopRecording();
    // A bookmark at this moment for the focused pane (nothing without a pane).
    void addBookmark();
    // The action, the button, its tool tip and the replay windows' recording path.
    void updateRecordingStatus();
    void showRecordingMenu();
    SessionRecording *sessionRecording() const { return m_recording; }
    QToolButton *recordingButton() const { return m_recordingButton; }
    const QList<ReplayBookmark> &sessionBookmarks() const { return m_bookmarks; }

    ReplayServices replayServices() const;
    // A recording in a new replay window (deleted when closed); null with the reason in
    // `error` when it cannot be opened.
    ReplayWindow *openReplayWindow(const QString &path, bool temporary, QString *error,
                                   bool quiet);
    // Open Recording: an empty path asks for the file.
    void openRecording(const QString &path);
    // Replays what the panes hold through a temporary session file.
    ReplayWindow *replaySessionWindow(QString *error, bool quiet);
    // Closes every replay window as part of the shut-down.
    void closeReplayWindows();
    // Deletes this user's temporary session files older than a day.
    void removeStaleReplayFiles();
    // The open replay windows, oldest first.
    QList<ReplayWindow *> replayWindows() const;
    // Opens a folder in the desktop's file browser; tests replace it.
    std::function<void(const QString &folder)> &showInFolderHook() { return m_showInFolder; }
    // ---- bridges ----
    // Every pane's badge from the manager's bridges and their clients.
    void updateBridgeBadges();
    // Whether the panes a bridge names exist (a listener bridge needs only its end A).
    bool bridgePortsExist(const BridgeConfig &config) const;
    // The manager's ports follow the panes; waiting bridges whose panes now exist join it.
    void syncBridgePorts();
    // The first TCP port from `start` that no TCP server pane and no listener bridge takes.
    quint16 suggestRfc2217Port(quint16 start) const;
    // The focused serial pane on a built-in RFC 2217 listener, in one dialog.
    void startRfc2217QuickShare();
    // The focused remote serial pane served on a local TCP port, in one dialog.
    void startRemoteSerialLocalServer();
    const QList<BridgeConfig> &waitingBridges() const { return m_waitingBridges; }

public slots:
    void updateAccount(const QJsonObject &response);
    // ---- online glue ----
    // True when signed in, else after the account dialog signed the user in.
    bool ensureSignedIn();
    void on_acAccountMe_triggered();
    void on_acAccountSyncNow_triggered();
    void on_acAccountDelete_triggered();
    void on_acCloudManageShares_triggered();
    void on_acHelpPrivacy_triggered();
    // The timer's sync: nothing without the privacy consent.
    void runAutomaticSync();
    void onSyncBegan();
    void onSyncCancelled();
    void onSyncIncompatible();
    void onSyncFailed(const QString &message, bool wasManual);
    void onSyncSignInExpired(const QString &message, bool wasAutomatic);
    void onRelayEngaged(const QString &portKey, const QString &guestName);
    void onRelayEnded(const QString &portKey, const QString &reason);
    void onCloudConsoleCidConflict();
    // The consent is being withdrawn: ends every online service of this computer.
    void stopOnlineServices();
    // Shows the summary of what is shared; an unchanged summary touches nothing.
    void updateLiveSyncIndicator();
    void remeasureLiveSyncWidth();
    void updateQuota(const QJsonObject &reply);
    void updateAccountStatus();
    void onSyncSucceeded(bool wasManual);
    void onSyncConflictDeferred();
    void onSyncConflictChoiceNeeded();
    void onSyncCloudApplied(const SessionState &state, int language);
    void onSyncListsMerged(const SessionState &state);

    // The release reply and the service's failures (the "release" domain ends a check).
    void updateRelease(const QJsonObject &reply);
    void updateNetworkError(const QString &domain, const QString &message, const QString &detail);
    // The work 30 s after start (so spelled).
    void backgroudInitialize();
    // Opens a web page of the maker with the desktop's handler, logging it first.
    void openURL(QString url);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    // Menu handlers, connected by name when the form is set up.
    void on_acFileExit_triggered();
    void on_acViewAlwaysTop_triggered();
    void on_acDebugResizeAppStore_triggered();
    void on_acHelpOnline_triggered();
    void on_acHelpHomepage_triggered();
    void on_actionAbout_triggered();
    void on_acAppearanceSystem_triggered();
    void on_acAppearanceLight_triggered();
    void on_acAppearanceDark_triggered();
    void on_actionChinese_triggered();
    void on_actionEnglish_triggered();
    void on_acToolCalc_triggered();
    void on_acToolsAscii_triggered();
    void on_acHelpCheckUpdate_triggered();
    void on_acToolsCommandLibrary_triggered();
    void on_acToolsScripts_triggered();
    void on_acToolsFrameTemplates_triggered();
    void on_acToolsModbus_triggered();
    void on_acToolsAutoReply_triggered();
    void on_acToolsBridge_triggered();
    void on_acRemoteSerialLocalServer_triggered();
    void on_acXferSend_triggered();
    void on_acXferReceive_triggered();
    void on_acXferCancel_triggered();
    void on_acFileRecordDataLog_triggered();
    void on_acFileViewCurrentDataLog_triggered();
    void on_acFileOpenLogFolder_triggered();
    void on_acToolsSetting_triggered();
    void on_actionNew_Connection_triggered();
    void on_acViewProtocolDecode_triggered();
    void on_acToolsPlot_triggered(bool checked);
    void on_acAccountSignIn_triggered();
    void on_acAccountSignOut_triggered();
    void on_acAccountDeviceName_triggered();
    void on_acAccountSyncSettings_triggered();
    // Pane commands.
    void on_acMonStart_triggered();
    void on_acMonStop_triggered();
    void on_acEditPause_triggered();
    void on_acEditClear_triggered();
    void on_acEditAdd_triggered();
    void on_acEditRemove_triggered();
    void on_acViewVertical_triggered();
    void on_acViewHorizontal_triggered();
    void on_acViewGrid_triggered();
    void on_acViewCustom_triggered();
    void on_acViewTabs_triggered();
    void on_acViewQuickSettings_triggered();
    void on_acAutoReconnect_triggered();
    void on_acControlOpen_triggered();
    void on_actionClearSendHistory_triggered();
    void on_acFileExportSession_triggered();
    void on_acFileExportSequenceReport_triggered();
    void on_acHelpDiagnosticPack_triggered();
    void on_acFileNew_triggered();
    void on_acFileOpen_triggered();
    void on_acFileSave_triggered();
    void on_acFileSaveAs_triggered();
    void onRecentFileRequested(const QString &path);
    void on_acFileRecordSession_triggered(bool checked);
    void on_acFileAddBookmark_triggered();
    void on_acFileOpenRecording_triggered();
    void on_acFileReplaySession_triggered();
    // Saves the shared send-history archive as a text file the user chooses.
    void exportSendHistoryArchive();
    // The 100 ms display tick.
    void onUpdateDisplay();

    // Live Console and its permissions (Cloud menu).
    void on_acCloudConsole_triggered();
    void on_acCloudConsoleAllowSend_triggered();
    void on_acCloudConsoleAllowPortControl_triggered();
    void on_acCloudConsoleAllowRelay_triggered();
    void on_acCloudShareGuest_triggered();
    void onCloudConsoleStopped(const QString &reason);
    void resumeOnlineServices();

private:
    // Tests reach the window's state through this (defined in the tests only).
    friend struct MainWindowTestAccess;

    static constexpr int kRecentFileCount = 9;

    // Construction and hooks.
    void onFileMenuAboutToShow();
    void onToolsMenuAboutToShow();
    void onViewMenuAboutToShow();
    void onApplicationFocusChanged(QWidget *old, QWidget *now);
    void onFocusEnteredWindow();
    void onFirstShown();
    void openLastConnection();
    void setCurrentFile(const QString &fileName);
    // Stops, drains and deletes every pane and empties the slots (New and project reads).
    void takeDownPanes();
    // Reads a project: stopped run state, the read, then (makeCurrent) the current file
    // and the layout; reportRefusal: a file that is no project is reported in a box.
    bool openProject(const QString &path, bool makeCurrent, bool reportRefusal);
    // Ends a project read or write: the busy mark goes, a close that waited runs.
    void endProjectWork();
    // The project's keys into `settings` (a private copy of the file being saved).
    void writeProjectKeys(QSettings &settings, bool showProgress);

    // Panes.
    SerialPortWidget *createPortWidget(int index);
    void updateGrid();
    void rebuildPortLayout();
    void rebuildPortTabs();
    void capturePortSplitterSizes(QSplitter *splitter);
    void onPortTabChanged(int index);
    void refreshPortTabTitles();
    // A split layout command: its column count, its check mark, the grid and the mark of
    // a change.
    void applySplitLayout(QAction *checked, int columns);
    // After Add or Remove outside the tab layout: all panes side by side.
    void useHorizontalForAllPanes();
    void updatePort(bool quickView);
    void repopulatePortCombo();
    void changePort();
    void giveSessionToPrimaryPort();
    // Gives pane 1 the remembered fields handed over at `moment` and returns its records,
    // the send history given but not applied (replaced at start-up, merged after a sync).
    PaneRecord givePrimaryPortSession(StoredFields::Moment moment);
    // A pane's records as the stored fields see them.
    static PaneRecord paneRecord(const SerialPortWidget *pane);
    // Pane 1's auto-reply rules, plot settings and decoder choice from the store.
    void givePrimaryPortItsTools();
    // The bridges the close stores: the manager's, the waiting ones, and those start-up
    // never loaded.
    QList<BridgeConfig> bridgesToStore(QSettings &settings) const;
    void onBridgeMessage(const QString &text);
    // The close mark of a pane's bridge badge: that pane's bridges go.
    void onBridgeCloseRequested(SerialPortWidget *pane);
    // Start-up: the saved bridges whose panes exist go to the manager, the rest wait.
    void restoreSavedBridges();
    // What the live console shares, for the Live Sync indicator.
    LiveServiceInfo liveServiceInfo() const;
    // The panes' relay guest tokens and every held share's code, link and passcode.
    QStringList guestSecrets() const;

    // Status bar.
    void createStatusBar();
    QPalette noticePalette(NoticeKind kind) const;
    // The menus of the account and Live Sync labels.
    void showAccountStatusDetails();
    void showLiveSyncMenu();
    // Places a status-bar menu with its bottom-right at the label's top-right and runs it.
    QAction *runStatusMenu(QMenu *menu, QLabel *label);

    // Account and sync: the coordinator with its hooks and connections, the replies' and
    // the commands' wiring (construction), and the calls after the status bar exists.
    void setUpAccountAndSync();
    void startAccountAndSync();

    // Live Console.
public:
    // The stored console switches come back after a sign-in (once per sign-in).
    void restoreCloudTogglesIfSignedIn();
    CloudConsoleService *cloudConsoleService() const { return m_cloudConsole; }

private:
    void setupCloudConsole();
    void updateCloudConsentActions();
    // True when an account is signed in, after the sign-in prompt when none was.
    bool consoleSignedIn();
    // Opens the guest share dialog for a pane and its display name (by default a
    // GuestShareDialog, modeless and deleted when closed; tests replace it).
    struct CloudConsoleHooks
    {
        std::function<void(ConsolePort *, const QString &)> openGuestShareDialog;
    };
    CloudConsoleHooks m_consoleHooks;
    CloudConsoleService *m_cloudConsole = nullptr;

    // Members the life cycle creates or consults.
    Ui_MainWindow *ui = nullptr;
    QString m_deviceId;
    std::array<SerialPortWidget *, kMaxPorts> portWidgets{};
    int portCount = 1;
    int columnCount = 1;
    bool tabbedLayout = false;
    int monitorState = kStopped;
    QString curFile;
    SessionState m_session;
    QuickSettingsGroups quickSettingsGroups;
    QString lastLogFile;
    QString lastDirectory;
    std::array<QAction *, kRecentFileCount> recentFileActs{};
    QAction *recentFileSeparator = nullptr;
    RecentFilesModel *m_recentFiles = nullptr;
    // A project read or write is under way; a close asked for meanwhile runs after it.
    bool m_projectBusy = false;
    bool m_closeAfterProject = false;
    QActionGroup *m_appearanceGroup = nullptr;
    QTimer *m_backgroundTimer = nullptr;
    QTimer *m_noticeTimer = nullptr;
    QTimer *m_autoSyncTimer = nullptr;
    QTimer *m_displayTimer = nullptr;
    QMetaObject::Connection m_focusHook;
    QDateTime m_startTime;
    bool m_shownOnce = false;
    int m_firstShowRuns = 0;
    int m_focusHookRuns = 0;
    bool m_rememberGeometry = true;
    void startScreenshotRequestLoop(int intervalMs, int count);
    // Whether a scene's send step may go out through the focused pane; warns when not.
    bool screenshotMaySend(const QString &step) const;
    void runScreenshotCopySelection(const QString &outputPath);
    void openScreenshotAccountDialog(int tab, const QString &outputPath, const QSize &size);
    // The screenshot scenes' request loop: sends demo requests through the focused pane.
    QTimer *m_screenshotRequestLoop = nullptr;
    int m_screenshotRequestsSent = 0;
    int m_screenshotRequestCount = 0;
    QPointer<ToolBox> m_toolBox;
    bool m_updateCheckInteractive = false;
    int m_updateNoticeId = 0;

    // Libraries and their windows.
    CommandLibrary m_commandLibrary;
    ScriptLibrary m_scriptLibrary;
    QList<FrameTemplate> m_frameTemplates;
    CommandPanel *m_commandPanel = nullptr;
    QDockWidget *m_commandDock = nullptr;
    QList<QShortcut *> m_commandShortcuts;
    QPointer<ScriptWindow> m_scriptWindow;

    // Bridges: the manager, the saved bridges whose panes do not exist yet, and whether
    // start-up loaded the saved ones (until it has, the close keeps those stored).
    BridgeManager *m_bridgeManager = nullptr;
    QList<BridgeConfig> m_waitingBridges;
    bool m_bridgesLoaded = false;
    // The panes last handed to the manager (a deleted one reads as null).
    QList<QPointer<SerialPortWidget>> m_bridgePorts;
    bool m_bridgePortsHanded = false;

    // The send history every pane's cap cut off, in a store kept for the window's life.
    QSettings *m_archiveStore = nullptr;
    std::unique_ptr<quota::SendHistoryArchive> sendHistoryArchive;

    // Layout of the panes: made on first need, hidden rather than deleted.
    // The split layout scrolls inside this area when its panes need more room than the
    // window has: the window itself never outgrows the screen.
    QScrollArea *portArea = nullptr;
    QSplitter *portSplitter = nullptr;
    QList<QSplitter *> rowSplitters;
    QTabWidget *portTabs = nullptr;
    QList<int> rowSizes;
    QList<int> stackSizes;
    QPair<int, int> gridShape{0, 0};
    QComboBox *quickPortCombo = nullptr;
    QAction *quickPortComboAction = nullptr;
    int knownSerialPortCount = -1;

    // Status bar and notices.
    QList<StatusNotice> m_noticeHistory;
    QLabel *noticeLabel = nullptr;
    QString noticeText;
    NoticeKind noticeKind = NoticeInfo;
    int noticeSerial = 0;
    // The notice that shows pane 1's current message, 0 when none does.
    int m_paneMessageNotice = 0;
    QLabel *paneStatusLabel = nullptr;
    QLabel *paneTrafficLabel = nullptr;
    QLabel *logFileLabel = nullptr;
    QLabel *accountLabel = nullptr;
    QLabel *liveSyncLabel = nullptr;

    // Account and settings sync.
    SessionSyncCoordinator *m_syncCoordinator = nullptr;
    OnlineSeams m_onlineSeams;
    int m_syncNoticeId = 0;
    // Gives the remembered state's connection and format settings to pane 1, as the sync
    // outcomes that replace the state need; set at construction.
    std::function<void()> m_applySessionToPrimaryPort;
    bool m_accountInfoRequested = false;
    bool m_cloudTogglesRestored = false;

    // Online glue.
    void createNoticeBar();
    // The strip above the panes follows its bar's show and hide; false always (the event
    // goes on).
    bool followNoticeBar(QObject *watched, QEvent *event);
    // Clears the "Syncing..." notice of the sync in hand while it is still on screen.
    void clearSyncNotice();
    QWidget *m_quotaBars = nullptr;
    // The Live Sync summary on the label; emptied by a palette change.
    LiveSyncSummary m_liveSyncShown;
    bool m_liveSyncShownValid = false;
    int m_liveSyncRefreshes = 0;
    QuotaInfoBar *m_noticeBar = nullptr;

    // Diagnostic pack.
    DiagnosticPackSeams m_packSeams;
    // The project writer the pack uses: the seam when set, else the window's own.
    std::function<void(const QString &)> packProjectWriter();
    // Session recording and replay.
    void setupReplay();
    void onRecordingFailed(const QString &message);
    SessionRecording *m_recording = nullptr;
    QToolButton *m_recordingButton = nullptr;
    QTimer *m_recordingStatusTimer = nullptr;
    QList<ReplayBookmark> m_bookmarks;
    int m_bookmarkCounter = 1;
    QList<QPointer<ReplayWindow>> m_replayWindows;
    std::function<void(const QString &folder)> m_showInFolder;
};
