// The remembered application state: read at construction, given to pane 1, taken back
// and written at close, and given to pane 1 again after a settings sync.
#include "app/mainwindow.h"

#include "automation/auto_reply_codec.h"
#include "automation/command_library_codec.h"
#include "bridge/bridge_codec.h"
#include "bridge/bridge_manager.h"
#include "decode/frame_template_codec.h"
#include "plot/plot_codec.h"
#include "port/config.h"
#include "port/settings_file.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "scripting/script_library_codec.h"
#include "settings/recent_files_model.h"
#include "terminal/serialportwidget.h"
#include "ui/prompts.h"

#include "ui_mainwindow.h"

#include <QDir>
#include <QDockWidget>
#include <QSerialPort>
#include <QSettings>

namespace {

const QString kAutoReplyPrefix = QStringLiteral("LastAutoReply");
const QString kPlotPrefix = QStringLiteral("LastPlot");
const QString kDecodePrefix = QStringLiteral("LastDecode");

} // namespace

void MainWindow::readSettings(QSettings &settings)
{
    m_session = SettingsService::load(settings);

    quickSettingsGroups.showConnection = m_session.quickConnection;
    quickSettingsGroups.showReceive = m_session.quickReceive;
    quickSettingsGroups.showSend = m_session.quickSend;
    quickSettingsGroups.groupOrder = m_session.quickGroupOrder;
    quickSettingsGroups.fieldOrder = m_session.quickFieldOrder;
    quickSettingsGroups.hiddenFields = m_session.quickHiddenFields;
    tabbedLayout = m_session.layoutTabs;
    // Nothing would be left to show with all three groups off: the default layout instead.
    quickSettingsGroups = quickSettingsGroups.withResetRule();
    quickSettingsGroups.groupOrder = quickSettingsGroups.normalizedGroupOrder();

    // Files that vanished since the last run leave the list at once. "LastFile" stays in
    // the remembered state; the last project is not reopened.
    if (m_recentFiles) {
        m_recentFiles->setFiles(m_session.recentFiles);
        m_recentFiles->updateActions(true);
        if (recentFileSeparator)
            recentFileSeparator->setVisible(!m_recentFiles->files().isEmpty());
    }
    lastLogFile = m_session.lastLogFile;
    lastDirectory = m_session.lastDirectory;
    syncLanguageActions();
}

PaneRecord MainWindow::paneRecord(const SerialPortWidget *pane)
{
    return {pane->settings(), pane->formatSettings(), pane->sendHistory()};
}

PaneRecord MainWindow::givePrimaryPortSession(StoredFields::Moment moment)
{
    SerialPortWidget *first = portWidgets[0];
    PaneRecord record = paneRecord(first);
    StoredFields::give(m_session, record, moment);
    first->applySettings(record.settings);
    // Applying the connection shows it in the pane's form: the format is given onto the
    // record the pane holds after that.
    record.format = first->formatSettings();
    StoredFields::give(m_session, record, moment);
    first->applyFormatSetting(record.format);
    return record;
}

void MainWindow::giveSessionToPrimaryPort()
{
    SerialPortWidget *first = portWidgets[0];
    if (!first)
        return;
    first->setSendHistory(givePrimaryPortSession(StoredFields::Moment::Start).sendHistory);
    qCDebug(lcApp) << "MainWindow: lastBaudrate=" << QSerialPort::BaudRate(m_session.baudRate);
}

void MainWindow::givePrimaryPortItsTools()
{
    SerialPortWidget *first = portWidgets[0];
    if (!first)
        return;
    QSettings settings(QString::fromLatin1(AppId::kOrganisation),
                       QString::fromLatin1(AppId::kApplication));
    first->setAutoReplyConfig(AutoReplyCodec::load(settings, kAutoReplyPrefix));
    first->setPlotConfig(PlotCodec::load(settings, kPlotPrefix));
    first->setDecoderChoice(FrameTemplateCodec::loadChoice(settings, kDecodePrefix));
}

SessionState MainWindow::currentSessionState() const
{
    SessionState state = m_session;
    if (SerialPortWidget *first = portWidgets[0])
        StoredFields::takeBack(state, paneRecord(first));
    if (m_recentFiles)
        state.recentFiles = m_recentFiles->files();
    state.lastFile = curFile;
    state.lastLogFile = lastLogFile;
    state.lastDirectory = lastDirectory;
    state.quickConnection = quickSettingsGroups.showConnection;
    state.quickReceive = quickSettingsGroups.showReceive;
    state.quickSend = quickSettingsGroups.showSend;
    state.quickGroupOrder = quickSettingsGroups.normalizedGroupOrder();
    state.quickFieldOrder = quickSettingsGroups.fieldOrder;
    state.quickHiddenFields = quickSettingsGroups.hiddenFields;
    state.layoutTabs = tabbedLayout;
    return state;
}

QList<BridgeConfig> MainWindow::bridgesToStore(QSettings &settings) const
{
    QList<BridgeConfig> bridges = m_bridgeManager->configs() + m_waitingBridges;
    // Bridges that start-up never loaded are still the user's: keep them behind the ones
    // this run holds instead of storing an empty list over them.
    if (!m_bridgesLoaded)
        bridges += BridgeCodec::load(settings);
    return bridges;
}

void MainWindow::writeSettings()
{
    const SessionState state = currentSessionState();
    // Whole or not at all: a disk that fills during the write leaves the store as it was.
    QString reason;
    const bool saved = SettingsFile::writeStore(
        [&](QSettings &settings) {
            SettingsService::save(settings, state);

            if (m_bridgeManager)
                BridgeCodec::save(settings, bridgesToStore(settings));

            const bool projectOpen = !curFile.isEmpty();
            if (SerialPortWidget *first = portWidgets[0]) {
                AutoReplyCodec::save(settings, kAutoReplyPrefix, first->autoReplyConfig());
                PlotCodec::save(settings, kPlotPrefix, first->plotConfig());
                if (!projectOpen)
                    FrameTemplateCodec::saveChoice(settings, kDecodePrefix, first->decoderChoice());
            }
            // While a project is open the libraries live in it; the stored copies stay as
            // they were.
            if (!projectOpen) {
                FrameTemplateCodec::save(settings, QStringLiteral("FrameTemplateLibrary/"),
                                         m_frameTemplates);
                CommandLibraryCodec::save(settings, QStringLiteral("CommandLibrary/"),
                                          m_commandLibrary);
                ScriptLibraryCodec::save(settings, QStringLiteral("ScriptLibrary/"),
                                         m_scriptLibrary);
            }
            if (m_commandDock)
                settings.setValue(QStringLiteral("CommandPanelVisible"),
                                  !m_commandDock->isHidden());
        },
        &reason);
    m_session = state;
    if (!saved)
        warnSettingsNotSaved(SettingsFile::storePath(), reason);
}

namespace {

bool s_settingsWarningShown = false;

} // namespace

void MainWindow::warnSettingsNotSaved(const QString &path, const QString &reason)
{
    qWarning().noquote() << "Settings cannot be saved to" << path << ":" << reason;
    if (s_settingsWarningShown)
        return;
    s_settingsWarningShown = true;
    Prompts::instance().warning(
        nullptr, tr("Pelorin"),
        tr("Settings cannot be saved to %1: %2").arg(QDir::toNativeSeparators(path), reason));
}

void MainWindow::setSettingsWarningShown(bool shown)
{
    s_settingsWarningShown = shown;
}

void MainWindow::applySessionToPrimaryPort()
{
    SerialPortWidget *first = portWidgets[0];
    if (!first)
        return;
    // The log options stay this computer's own; the send lists are merged.
    first->mergeSendHistory(givePrimaryPortSession(StoredFields::Moment::Sync).sendHistory);

    ui->acAutoReconnect->setChecked(m_session.autoReconnect);
    applyAutoReconnectToPorts();
    updateGrid();
    updateStatusBar();
}
