// Life cycle of the main window: construction in its fixed order, the hooks it installs,
// the first show, the background step 30 s after start, closing and destruction.
#include "app/mainwindow.h"

#include "app/privacy_consent.h"
#include "app/screenshot_demo.h"

#include "bridge/bridge_manager.h"
#include "decode/frame_template_codec.h"
#include "scripting/script_window.h"

#include "cloud/cid_generator.h"
#include "cloud/network_services.h"
#include "console/cloud_console_service.h"
#include "port/config.h"
#include "port/settings_file.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "terminal/send_history_policy.h"
#include "terminal/serialportwidget.h"

#include "ui_mainwindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QSettings>
#include <QShowEvent>
#include <QTimer>

namespace {

// The window that tells the user of failed store writes: the first of the windows alive.
const MainWindow *s_storeFailureWindow = nullptr;

} // namespace

// Each step's object is made here in this order; steps whose objects other parts of the
// window bring (notice bar, recording, cloud services, bridges, status bar, libraries)
// take their places between these as they arrive.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), m_session(SettingsService::defaults())
{
    // The form; setting it up connects the on_<action>_triggered handlers by name.
    ui = new Ui_MainWindow;
    ui->setupUi(this);
    applyMonospaceFamily(this);

    // A store write that fails while the program runs is told when the event loop is back:
    // the write may stand inside a change that a message box must not interrupt.
    if (!s_storeFailureWindow) {
        s_storeFailureWindow = this;
        SettingsFile::setFailureHandler([this](const QString &path, const QString &reason) {
            QTimer::singleShot(0, this, [path, reason] { warnSettingsNotSaved(path, reason); });
        });
    }

    // The app settings of the constructor, kept until it ends.
    QSettings settings(QString::fromLatin1(AppId::kOrganisation),
                       QString::fromLatin1(AppId::kApplication));

    // This computer's device id: made once; any other stored text is used as it is.
    m_deviceId = settings.value(QStringLiteral("ValueD")).toString();
    if (m_deviceId.isEmpty() || m_deviceId == QLatin1String("0")) {
        m_deviceId = generateCid();
        qCDebug(lcApp).noquote() << "Generated new cid:" << m_deviceId;
        SettingsFile::update(settings, [&](QSettings &store) {
            store.setValue(QStringLiteral("ValueD"), m_deviceId);
        });
    }

    // The second store, kept for the window's life, and the one send-history archive over
    // it that every pane is given. The notice bar goes first.
    createNoticeBar();
    m_archiveStore = new QSettings(QString::fromLatin1(AppId::kOrganisation),
                                   QString::fromLatin1(AppId::kApplication), this);
    sendHistoryArchive = std::make_unique<quota::SendHistoryArchive>(m_archiveStore);

    // The session recording and its status-bar button, before the status bar is built.
    setupReplay();

    // Menu refresh hooks: some actions follow the focused pane each time their menu opens.
    connect(ui->fileMenu, &QMenu::aboutToShow, this, &MainWindow::onFileMenuAboutToShow);
    connect(ui->menuTools, &QMenu::aboutToShow, this, &MainWindow::onToolsMenuAboutToShow);
    connect(ui->menuView, &QMenu::aboutToShow, this, &MainWindow::onViewMenuAboutToShow);

    // The service's answers: the release check's reply, and every request's failure.
    NetworkServices *services = NetworkServices::instance();
    connect(services, &NetworkServices::releaseResponse, this, &MainWindow::updateRelease);
    connect(services, &NetworkServices::networkError, this, &MainWindow::updateNetworkError);

    createActions();
    createMenus();

    m_appearanceGroup = new QActionGroup(this);
    m_appearanceGroup->setExclusive(true);
    for (QAction *action : {ui->acAppearanceSystem, ui->acAppearanceLight, ui->acAppearanceDark})
        m_appearanceGroup->addAction(action);
    syncAppearanceActions();

    // The four timers; only the display and background timers are started, at the end.
    m_backgroundTimer = new QTimer(this);
    connect(m_backgroundTimer, &QTimer::timeout, this, &MainWindow::backgroudInitialize);
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    connect(m_noticeTimer, &QTimer::timeout, this, &MainWindow::clearStatusNotice);
    m_autoSyncTimer = new QTimer(this);
    m_displayTimer = new QTimer(this);
    connect(m_displayTimer, &QTimer::timeout, this, &MainWindow::onUpdateDisplay);

    // The account replies, the settings-sync coordinator with its hooks, the quota replies
    // and the account label's source.
    setUpAccountAndSync();

    readSettings(settings);

    // The Debug menu stays reachable by code only.
    ui->menuDebug->menuAction()->setVisible(false);

    // Live Console: the service with this computer's id and the panes as its ports; the
    // permission actions follow its switch.
    setupCloudConsole();
    updateCloudConsentActions();

    portWidgets[0] = createPortWidget(0);

    m_focusHook =
        connect(qApp, &QApplication::focusChanged, this, &MainWindow::onApplicationFocusChanged);

    // The bridges' owner; its bridges and their clients show on the pane badges.
    m_bridgeManager = new BridgeManager(this);
    connect(m_bridgeManager, &BridgeManager::message, this, &MainWindow::onBridgeMessage);
    connect(m_bridgeManager, &BridgeManager::linksChanged, this, &MainWindow::updateBridgeBadges);
    connect(m_bridgeManager, &BridgeManager::badgesChanged, this, &MainWindow::updateBridgeBadges);

    connect(ui->acViewQuickSettings, &QAction::toggled, this, [this](bool on) {
        ui->acViewQuickSettings->setText(on ? tr("Close Quick Settings")
                                            : tr("Open Quick Settings"));
    });
    ui->acViewQuickSettings->setChecked(true);

    // From here on a notice is shown, not only kept in the history.
    createStatusBar();
    updateLiveSyncIndicator();
    startAccountAndSync();

    updateGrid();
    giveSessionToPrimaryPort();
    givePrimaryPortItsTools();

    ui->acAutoReconnect->setChecked(m_session.autoReconnect);
    for (SerialPortWidget *pane : livePortWidgets())
        pane->setAutoReconnect(m_session.autoReconnect);

    // The libraries, installed without marking the window: templates first (pane 1's
    // decoder keeps only a template that exists), then the command panel with its library,
    // then the scripts.
    setFrameTemplates(loadApplicationFrameTemplates(), false, {});
    if (SerialPortWidget *first = portWidgets[0])
        first->setDecoderChoice(
            FrameTemplateCodec::withKnownTemplate(first->decoderChoice(), m_frameTemplates));
    setupCommandPanel();
    setScriptLibrary(loadApplicationScriptLibrary(), false);

    monitorState = kStopped;
    setCurrentFile(QString());
    setWindowModified(false);
    m_startTime = QDateTime::currentDateTime();

    // The last connection and the saved bridges come back only when the user asked for it.
    if (m_session.restoreLastConnection) {
        openLastConnection();
        restoreSavedBridges();
    }

    // What the caps cut off earlier comes back into pane 1's history as far as it fits. A
    // picture run never writes the history back, so it leaves the archive as it is.
    if (SerialPortWidget *first = portWidgets[0];
        first && !screenshotRun() && !sendHistoryArchive->entries().isEmpty())
        first->setSendHistory(
            sendHistoryArchive->takeMergedInto(first->sendHistory(), quota::kSendHistoryCap));

    m_displayTimer->start(100);
    m_backgroundTimer->start(30000);
}

MainWindow::~MainWindow()
{
    // From here on a failed store write goes to the warning log only.
    if (s_storeFailureWindow == this) {
        SettingsFile::setFailureHandler({});
        s_storeFailureWindow = nullptr;
    }
    disconnect(m_focusHook);
    if (m_bridgeManager)
        disconnect(m_bridgeManager, nullptr, this, nullptr);
    if (m_cloudConsole)
        disconnect(m_cloudConsole, nullptr, this, nullptr);

    // The panes go with the window after this; nothing of theirs may reach it any more.
    for (int i = 0; i < portCount; ++i)
        if (SerialPortWidget *pane = portWidgets[i]) {
            disconnect(pane, nullptr, this, nullptr);
            pane->setSendHistoryArchive(nullptr);
        }

    // A recording still running ends here with the reason "closed", telling nobody.
    if (m_recording) {
        disconnect(m_recording, nullptr, this, nullptr);
        if (m_recording->isActive())
            m_recording->stop(QStringLiteral("closed"));
    }

    // The size without the frame, the position of the frame: move() places the frame, so
    // the next start puts the window back exactly where it was.
    // Written whole, like the rest of the store at close. A failure only goes to the
    // warning log: a message box here would run an event loop inside the destructor, and
    // a store that could not be written at close was reported then.
    if (m_rememberGeometry) {
        qCDebug(lcApp) << "### position:" << pos();
        qCDebug(lcApp) << "###     size:" << size();
        const QSize windowSize = size();
        const QPoint framePosition = pos();
        QString reason;
        if (!SettingsFile::writeStore(
                [&](QSettings &settings) {
                    settings.setValue(QStringLiteral("LAST_WINDOW_SIZE"), windowSize);
                    settings.setValue(QStringLiteral("LAST_WINDOW_POSITION"), framePosition);
                },
                &reason))
            qWarning().noquote() << "The window's size and place could not be saved to"
                                 << SettingsFile::storePath() << ":" << reason;
    }

    delete ui;
    ui = nullptr;
}

// ---- hooks ----

void MainWindow::onFileMenuAboutToShow()
{
    SerialPortWidget *focused = focusedPortWidget();
    ui->acFileExportSession->setEnabled(focused != nullptr);
    ui->acFileAddBookmark->setEnabled(focused != nullptr);
    bool anyEvents = false;
    for (SerialPortWidget *pane : livePortWidgets())
        anyEvents = anyEvents || !pane->sessionRecorder().events().empty();
    ui->acFileReplaySession->setEnabled(anyEvents);
    ui->acFileExportSequenceReport->setEnabled(focused &&
                                               !focused->sequenceReportLog().runs.isEmpty());
}

void MainWindow::onToolsMenuAboutToShow()
{
    // Plot's check mark follows the focused pane's plot.
    SerialPortWidget *focused = focusedPortWidget();
    ui->acToolsPlot->setChecked(focused && focused->plotVisible());
}

void MainWindow::onViewMenuAboutToShow()
{
    // The check mark follows the focused pane's frames panel.
    SerialPortWidget *focused = focusedPortWidget();
    ui->acViewProtocolDecode->setChecked(focused && focused->framesPanelVisible());
}

void MainWindow::onApplicationFocusChanged(QWidget *old, QWidget *now)
{
    Q_UNUSED(old);
    // Only focus that lands inside this window (a pane, the tool bar) concerns it; a
    // dialog or another top-level window taking the focus does not.
    if (now && (now == this || isAncestorOf(now)))
        onFocusEnteredWindow();
}

void MainWindow::onFocusEnteredWindow()
{
    ++m_focusHookRuns;
    refreshTransferActions();
    refreshCommandPanel();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Once per run: showing the window again after hiding or minimising it asks nothing.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    QTimer::singleShot(0, this, &MainWindow::onFirstShown);
}

void MainWindow::onFirstShown()
{
    // The privacy-consent question comes once per settings store by itself; whatever the
    // answer, it is not asked again at start.
    ++m_firstShowRuns;
    // A window closed before this ran asks nothing: the dialog would outlive it.
    // A picture run neither asks nor marks the question as asked.
    if (isVisible() && !screenshotRun() && PrivacyConsent::shouldAskOnStartup()) {
        PrivacyConsentDialog::openFor(this);
        PrivacyConsent::markAsked();
    }
}

void MainWindow::backgroudInitialize()
{
    qCDebug(lcApp) << "[backgroudInitialize] Initializing...";
    // Runs once: the timer repeats only until this first timeout stops it.
    m_backgroundTimer->stop();
    // The silent update check: the one request that goes out without the privacy consent.
    checkForUpdates(false);
}

// ---- start-up connection ----

void MainWindow::openLastConnection()
{
    if (!m_session.lastConnectionOpen)
        return;
    // A remembered serial device opens by its name, listed or not (a pty link never is);
    // one that is gone fails to open, the window says so, and nothing else is opened.
    // A picture run sends demonstration traffic: it reopens only a loopback network link,
    // never a device.
    if (screenshotRun() &&
        !screenshotdemo::maySendThrough(m_session.connMode, m_session.targetHost, true))
        return;
    start(QString(), true);
}

void MainWindow::onBridgeMessage(const QString &text)
{
    if (SerialPortWidget *first = portWidgets[0])
        first->showMessage(text, 8000);
    qWarning().noquote() << "bridge:" << text;
}

// ---- closing ----

void MainWindow::on_acFileExit_triggered()
{
    close();
}

// Always accepted; an open project file is not offered for saving here.
void MainWindow::closeEvent(QCloseEvent *event)
{
    qCDebug(lcApp).noquote() << QDateTime::currentDateTime().toString(Qt::ISODateWithMs)
                             << "closeEvent...";
    // A project being read or written walks the panes: the close comes right after it.
    if (m_projectBusy) {
        m_closeAfterProject = true;
        event->ignore();
        return;
    }
    SerialPortWidget *first = portWidgets[0];
    // A paused pane still holds its connection: it reopens at the next start.
    m_session.lastConnectionOpen = first && first->runState() != kStopped;
    // Its runs end with the ports; nothing is left to ask about.
    if (m_scriptWindow)
        m_scriptWindow->closeWithoutAsking();
    for (SerialPortWidget *pane : livePortWidgets())
        if (pane->runState() != kStopped)
            pane->stop();
    if (m_recording && m_recording->isActive())
        m_recording->stop(QStringLiteral("closed"));
    closeReplayWindows();
    hide();
    m_cloudConsole->revokeAllShares(tr("The application is closing."));
    writeSettings();
    event->accept();
}
