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

enum class Towards { Pane, State };

// One field moved between the remembered state and a pane record, one way or the other.
template <typename A, typename B> void move(A &stateField, B &paneField, Towards towards)
{
    if (towards == Towards::Pane)
        paneField = stateField;
    else
        stateField = paneField;
}

// The connection fields pane 1 and the remembered state exchange (the display texts and
// the remote-serial and relay fields stay the pane's own).
void exchangeConnection(SessionState &state, Settings &pane, Towards towards)
{
    if (towards == Towards::Pane)
        pane.mode = connectionModeFromInt(state.connMode);
    else
        state.connMode = pane.mode;
    move(state.portName, pane.name, towards);
    move(state.baudRate, pane.baudRate, towards);
    move(state.dataBits, pane.dataBits, towards);
    move(state.stopBits, pane.stopBits, towards);
    move(state.parity, pane.parity, towards);
    move(state.flowControl, pane.flowControl, towards);
    move(state.dtrOn, pane.dtrOn, towards);
    move(state.rtsOn, pane.rtsOn, towards);
    move(state.targetHost, pane.targetHost, towards);
    move(state.targetHosts, pane.targetHosts, towards);
    move(state.targetPort, pane.targetPort, towards);
    move(state.udpLocalPort, pane.udpLocalPort, towards);
    move(state.udpServerPort, pane.udpServerPort, towards);
}

// The format and display fields: given at start-up and after a sync, read back always.
void exchangeFormat(SessionState &state, FormatSetting &pane, Towards towards)
{
    move(state.receiveMsgFormat, pane.ReceiveMsgFormat, towards);
    move(state.sendMsgFormat, pane.SendMsgFormat, towards);
    move(state.receiveEncoding, pane.ReceiveEncoding, towards);
    move(state.sendEncoding, pane.SendEncoding, towards);
    move(state.sendChecksum, pane.SendChecksum, towards);
    move(state.sendEscapes, pane.SendEscapes, towards);
    move(state.rxAutoFeedLine, pane.RxAutoFeedLine, towards);
    move(state.rxLineEndingMode, pane.RxLineEndingMode, towards);
    move(state.txAutoFeedLine, pane.TxAutoFeedLine, towards);
    move(state.txLineEndingMode, pane.TxLineEndingMode, towards);
    move(state.terminalEnterMode, pane.TerminalEnterMode, towards);
    move(state.autoFeedInterval, pane.AutoFeedInterval, towards);
    move(state.displaySendMsg, pane.DisplaySendMsg, towards);
    move(state.localEcho, pane.LocalEcho, towards);
    move(state.displayMsgTime, pane.DisplayMsgTime, towards);
    move(state.rxTimeFormat, pane.RxTimeFormat, towards);
    move(state.txTimeFormat, pane.TxTimeFormat, towards);
    move(state.displayBufferSize, pane.DisplayBufferSize, towards);
    move(state.font, pane.LogFont, towards);
    move(state.formatDisplayColor, pane.FormatDisplayColor, towards);
    move(state.sendTextColor, pane.SendTextColor, towards);
    move(state.receiveTextColor, pane.ReceiveTextColor, towards);
    move(state.showControlLineLeds, pane.ShowControlLineLeds, towards);
}

// The log options: given at start-up only (a sync never changes how this computer logs),
// read back always. The current log file name is given, never read back.
void exchangeLog(SessionState &state, FormatSetting &pane, Towards towards)
{
    move(state.logSaveFlag, pane.LogSaveFlag, towards);
    move(state.logAppend, pane.LogAppend, towards);
    move(state.logPromptForName, pane.LogPromptForName, towards);
    move(state.logStartOnConnect, pane.LogStartOnConnect, towards);
    move(state.logFilePath, pane.LogFilePath, towards);
    move(state.logTimestampEnabled, pane.LogTimestampEnabled, towards);
    move(state.logTimestamp, pane.LogFileTime, towards);
    move(state.logRotateAtSize, pane.LogRotateAtSize, towards);
    move(state.logRotateSize, pane.LogRotateSize, towards);
    move(state.logRotateAtTime, pane.LogRotateAtTime, towards);
    move(state.logRotateTime, pane.LogRotateTime, towards);
    move(state.needHourTimeStamp, pane.NeedHourTimeStamp, towards);
    if (towards == Towards::Pane)
        pane.LogFileName = state.logFileName;
}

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

void MainWindow::giveSessionToPrimaryPort()
{
    SerialPortWidget *first = portWidgets[0];
    if (!first)
        return;
    Settings settings = first->settings();
    exchangeConnection(m_session, settings, Towards::Pane);
    first->applySettings(settings);
    FormatSetting format = first->formatSettings();
    exchangeFormat(m_session, format, Towards::Pane);
    exchangeLog(m_session, format, Towards::Pane);
    first->applyFormatSetting(format);
    first->setSendHistory(m_session.sendList);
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
    if (SerialPortWidget *first = portWidgets[0]) {
        Settings settings = first->settings();
        exchangeConnection(state, settings, Towards::State);
        FormatSetting format = first->formatSettings();
        exchangeFormat(state, format, Towards::State);
        exchangeLog(state, format, Towards::State);
        state.splitterLeft = format.SplitterLeft;
        state.splitterRight = format.SplitterRight;
        state.sendList = first->sendHistory();
    }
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
    Settings settings = first->settings();
    exchangeConnection(m_session, settings, Towards::Pane);
    first->applySettings(settings);
    // The log options stay this computer's own.
    FormatSetting format = first->formatSettings();
    exchangeFormat(m_session, format, Towards::Pane);
    first->applyFormatSetting(format);
    first->mergeSendHistory(m_session.sendList);

    ui->acAutoReconnect->setChecked(m_session.autoReconnect);
    applyAutoReconnectToPorts();
    updateGrid();
    updateStatusBar();
}
