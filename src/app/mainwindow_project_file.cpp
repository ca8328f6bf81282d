// The project file (".vyn"): the main window's writer and reader of the whole work space as
// an INI file through QSettings. The embedded blocks (auto reply, plot, decoder choice,
// bridges, libraries) belong to their codecs; the project's own keys are those of
// settings/vyn_document.h.
#include "app/mainwindow.h"

#include "automation/auto_reply_codec.h"
#include "automation/command_library_codec.h"
#include "bridge/bridge_codec.h"
#include "bridge/bridge_manager.h"
#include "decode/frame_template_codec.h"
#include "plot/plot_codec.h"
#include "port/settings_file.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "port/wire_text_codec.h"
#include "scripting/script_library_codec.h"
#include "settings/vyn_document.h"
#include "terminal/serialportwidget.h"

#include "ui_mainwindow.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <limits>

using namespace VynDocument;

namespace {

// The "Saving..." window of a save the user started. Between steps only events that are
// not user input run: a click could otherwise delete a pane the writer still walks. The
// store's own deferred flush is held back meanwhile: run at every step it would write the
// whole file again each time (80 times for 16 panes); the writer flushes once at the end.
class SaveProgress
{
public:
    SaveProgress(bool shown, QSettings *store) : m_store(store)
    {
        if (!shown)
            return;
        m_bar = std::make_unique<QProgressBar>();
        m_bar->setWindowTitle(QCoreApplication::translate("MainWindow", "Saving..."));
        m_bar->setObjectName(QStringLiteral("projectSaveProgress"));
        m_bar->resize(400, 40);
        m_bar->setRange(0, 100);
        m_bar->setValue(0);
        m_bar->show();
        runEvents();
    }
    void step(int value)
    {
        if (!m_bar)
            return;
        m_bar->setValue(value);
        runEvents();
    }
    void finish()
    {
        if (!m_bar)
            return;
        m_bar->setValue(100);
        m_bar->hide();
    }

private:
    void runEvents()
    {
        QCoreApplication::removePostedEvents(m_store, QEvent::UpdateRequest);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    std::unique_ptr<QProgressBar> m_bar;
    QSettings *m_store;
};

} // namespace

bool MainWindow::writeSettingFile(const QString &path, bool showProgress)
{
    // A save started while another read or write runs (from a timer of its progress steps)
    // does nothing.
    if (m_projectBusy)
        return false;
    m_projectBusy = true;
    qCDebug(lcApp).noquote() << "writeFile: fileName = " << path;
    qCDebug(lcApp).noquote() << "write settings to file >>" << path;

    // Written whole or not at all: the settings API fills a private copy of the file, and
    // only a copy read back complete replaces it.
    QString reason;
    const bool ok = SettingsFile::writeIni(
        path, [&](QSettings &settings) { writeProjectKeys(settings, showProgress); }, &reason);
    if (ok)
        qCDebug(lcApp) << "writeFile: Write Success!";
    else
        qWarning().noquote() << "writeFile: could not write" << path << ":" << reason;
    endProjectWork();
    return ok;
}

void MainWindow::writeProjectKeys(QSettings &settings, bool showProgress)
{
    SaveProgress progress(showProgress, &settings);

    settings.setValue(QStringLiteral("PortNumber"), QString::number(portCount));
    settings.setValue(QStringLiteral("ColumnNumber"), QString::number(columnCount));
    settings.setValue(QStringLiteral("LayoutMode"), tabbedLayout ? 1 : 0);
    settings.setValue(QStringLiteral("QuickView"), ui->acViewQuickSettings->isChecked());
    settings.setValue(QStringLiteral("QuickSettings/Connection"),
                      quickSettingsGroups.showConnection);
    settings.setValue(QStringLiteral("QuickSettings/Receive"), quickSettingsGroups.showReceive);
    settings.setValue(QStringLiteral("QuickSettings/Send"), quickSettingsGroups.showSend);
    settings.setValue(QStringLiteral("QuickSettings/GroupOrder"),
                      quickSettingsGroups.normalizedGroupOrder());
    for (const QString &group : SettingsKey::quickSettingsFieldGroupIds()) {
        if (!quickSettingsGroups.fieldOrder.contains(group) &&
            !quickSettingsGroups.hiddenFields.contains(group))
            continue;
        settings.setValue(quickOrderKey(group), quickSettingsGroups.fieldOrder.value(group));
        settings.setValue(quickHiddenKey(group), quickSettingsGroups.hiddenFields.value(group));
    }

    // Held weakly: a pane that goes anyway (the window closing under a nested loop) is
    // skipped, never touched.
    QList<QPointer<SerialPortWidget>> panes;
    for (SerialPortWidget *pane : livePortWidgets())
        panes.append(pane);
    const int n = int(panes.size());
    for (int i = 0; i < n; ++i) {
        SerialPortWidget *pane = panes.at(i);
        if (!pane)
            continue;
        const auto at = [&](int k) { progress.step((100 * i) / n + k / n); };
        at(10);
        pane->updateSettings();
        const Settings s = pane->settings();
        const FormatSetting f = pane->formatSettings();
        const auto put = [&](const char *name, const QVariant &value) {
            settings.setValue(paneKey(i, name), value);
        };
        put("PortName", s.name);
        put("BaudRate", s.baudRate);
        put("DataBits", s.dataBits);
        put("StopBits", s.stopBits);
        put("Parity", s.parity);
        put("FlowControl", s.flowControl);
        put("DtrOn", s.dtrOn);
        put("RtsOn", s.rtsOn);
        at(20);
        put("ReceiveMsgForamt", f.ReceiveMsgFormat);
        put("ReceiveEncoding", WireTextCodecRegistry::normalizeName(f.ReceiveEncoding));
        put("RxAutoFeedLine", f.RxAutoFeedLine);
        put("RxLineEndingMode", f.RxLineEndingMode);
        put("SplitterLeft", f.SplitterLeft);
        put("SplitterRight", f.SplitterRight);
        put("AutoFeedInterval", f.AutoFeedInterval);
        put("DisplaySendMsg", f.DisplaySendMsg);
        put("LocalEcho", f.LocalEcho);
        put("DisplayMsgTime", f.DisplayMsgTime);
        put("RxTimeFormat", f.RxTimeFormat);
        put("TxTimeFormat", f.TxTimeFormat);
        put("SendMsgFormat", f.SendMsgFormat);
        put("SendEncoding", WireTextCodecRegistry::normalizeName(f.SendEncoding));
        put("AutoSend", f.AutoSend);
        put("SendInterval", f.SendInterval);
        put("SendTimeUnit", f.SendTimeUnit);
        put("SupportComment", f.SupportComment);
        put("FormatSend", f.FormatSend);
        put("SendChecksum", f.SendChecksum);
        put("SendEscapes", f.SendEscapes);
        put("TxAutoFeedLine", f.TxAutoFeedLine);
        put("TxLineEndingMode", f.TxLineEndingMode);
        put("TerminalEnterMode", f.TerminalEnterMode);
        const QStringList history = pane->sendHistory();
        qCDebug(lcApp) << "SendList: " << history;
        put("SendList", history);
        at(30);
        put("LogSaveFlag", f.LogSaveFlag);
        put("LogAppend", f.LogAppend);
        put("LogPromptForName", f.LogPromptForName);
        put("LogStartOnConnect", f.LogStartOnConnect);
        put("LogFilePath", f.LogFilePath);
        put("LogTimestampEnabled", f.LogTimestampEnabled);
        put("LogFileTime", f.LogFileTime);
        at(50);
        // Rotation and the hourly line: without them every open would turn both off.
        put("LogRotateAtSize", f.LogRotateAtSize);
        put("LogRotateSize", f.LogRotateSize);
        put("LogRotateAtTime", f.LogRotateAtTime);
        put("LogRotateTime", f.LogRotateTime.toString(kRotateTimeFormat));
        put("NeedHourTimeStamp", f.NeedHourTimeStamp);
        put("DisplayBufferSize", f.DisplayBufferSize);
        put("LogFontFamily", fontFamilyForStore(f.LogFont));
        put("LogFontSize", f.LogFont.pointSize());
        put("LogFontWeight", int(f.LogFont.weight()));
        put("FormatDisplayColor", f.FormatDisplayColor);
        put("ShowControlLineLeds", f.ShowControlLineLeds);
        // An unset colour stays unset (QColor::name() would make it black).
        put("SendTextColor", f.SendTextColor.isValid() ? f.SendTextColor.name() : QString());
        put("ReceiveTextColor",
            f.ReceiveTextColor.isValid() ? f.ReceiveTextColor.name() : QString());
        put("LastTargetHost", s.targetHosts.join(kHostJoin));
        put("LastTargetPort", s.targetPort);
        put("UdpLocalPort", int(s.udpLocalPort));
        // Without these a UDP or TCP server pane would reopen on the default port and
        // address.
        put("UdpServerPort", int(s.udpServerPort));
        put("TcpServerBind", int(s.tcpServerBind));
        put("ConnMode", s.mode);
        put("UseRemoteSerialConfig", s.useRemoteSerialConfig);
        put("RelayCid", s.relayCid);
        put("RelayPortName", s.relayPortName);
        put("RelayPortKey", s.relayPortKey);
        put("RelayShareLabel", s.relayShareLabel);
        put("RelayGuestName", s.relayGuestName);
        AutoReplyCodec::save(settings, paneKey(i, "AutoReply"), pane->autoReplyConfig());
        PlotCodec::save(settings, paneKey(i, "Plot"), pane->plotConfig());
        FrameTemplateCodec::saveChoice(settings, paneKey(i, "Decode"), pane->decoderChoice());
        at(100);
    }

    BridgeCodec::save(settings,
                      m_bridgeManager ? m_bridgeManager->configs() : QList<BridgeConfig>());
    CommandLibraryCodec::save(settings, QString(), m_commandLibrary);
    FrameTemplateCodec::save(settings, QString(), m_frameTemplates);
    ScriptLibraryCodec::save(settings, QString(), m_scriptLibrary);
    progress.finish();
}

bool MainWindow::readSettingFile(const QString &path, QString *error)
{
    if (m_projectBusy)
        return false;
    if (!QFileInfo::exists(path)) {
        qWarning().noquote() << "readSettingFile: file not found:" << path;
        return false;
    }
    // The settings API keeps what it parsed of a path and does not parse an unchanged file
    // again, so a damaged file opened a second time would show no error and be read as far
    // as it goes: the file is read from a copy of its own, parsed afresh every time (from
    // the file itself only where no copy can be made, as on a full temporary folder).
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("open.vyn"));
    const bool copied = scratch.isValid() && QFile::copy(path, copy);
    QSettings settings(copied ? copy : path, QSettings::IniFormat);
    // Refused before anything changes: a file the settings API cannot parse, or one with
    // no key a project writes, would otherwise replace the work space with defaults.
    if (settings.status() != QSettings::NoError || !holdsProjectKeys(settings)) {
        qWarning().noquote() << "readSettingFile: not a project file:" << path;
        if (error)
            *error = tr("%1 is not a Pelorin project file.").arg(QFileInfo(path).fileName());
        return false;
    }
    m_projectBusy = true;

    // Quick Settings.
    QuickSettingsGroups groups;
    groups.showConnection = readBool(settings, QStringLiteral("QuickSettings/Connection"), true);
    groups.showReceive = readBool(settings, QStringLiteral("QuickSettings/Receive"), true);
    groups.showSend = readBool(settings, QStringLiteral("QuickSettings/Send"), true);
    groups.groupOrder = settings.value(QStringLiteral("QuickSettings/GroupOrder")).toStringList();
    groups.fieldOrder.clear();
    groups.hiddenFields.clear();
    for (const QString &group : SettingsKey::quickSettingsFieldGroupIds()) {
        if (!settings.contains(quickOrderKey(group)) && !settings.contains(quickHiddenKey(group)))
            continue;
        groups.fieldOrder.insert(group, settings.value(quickOrderKey(group)).toStringList());
        groups.hiddenFields.insert(group, settings.value(quickHiddenKey(group)).toStringList());
    }
    groups = groups.withResetRule();
    groups.groupOrder = groups.normalizedGroupOrder();
    quickSettingsGroups = groups;

    takeDownPanes();

    const int count = readClamped(settings, QStringLiteral("PortNumber"), 1, 1, kMaxPorts);
    columnCount = readClamped(settings, QStringLiteral("ColumnNumber"), 1, 1, kMaxPorts);
    tabbedLayout = readWide(settings, QStringLiteral("LayoutMode"), 0) == 1;

    for (int i = 0; i < count; ++i)
        portWidgets[i] = createPortWidget(i);
    portCount = count;
    rowSizes.clear();
    stackSizes.clear();
    applyAutoReconnectToPorts();

    ui->acViewQuickSettings->setChecked(
        readBool(settings, QStringLiteral("QuickView"), count == 1));

    for (int i = 0; i < count; ++i) {
        SerialPortWidget *pane = portWidgets[i];
        try {
            Settings s = pane->settings();
            FormatSetting f = pane->formatSettings();
            const auto key = [i](const char *name) { return paneKey(i, name); };
            s.name = readName(settings, key("PortName"));
            s.baudRate = readInt(settings, key("BaudRate"), 0);
            s.dataBits = readInt(settings, key("DataBits"), 0);
            s.stopBits = readInt(settings, key("StopBits"), 0);
            s.parity = readInt(settings, key("Parity"), 0);
            s.flowControl = readInt(settings, key("FlowControl"), 0);
            s.dtrOn = readBool(settings, key("DtrOn"), true);
            s.rtsOn = readBool(settings, key("RtsOn"), true);
            f.ReceiveMsgFormat = readInt(settings, key("ReceiveMsgForamt"), 0);
            f.ReceiveEncoding =
                WireTextCodecRegistry::normalizeName(readString(settings, key("ReceiveEncoding")));
            f.RxAutoFeedLine = readBool(settings, key("RxAutoFeedLine"), false);
            f.RxLineEndingMode = readInt(settings, key("RxLineEndingMode"), 0);
            f.SplitterLeft = readInt(settings, key("SplitterLeft"), 0);
            f.SplitterRight = readInt(settings, key("SplitterRight"), 0);
            f.AutoFeedInterval = readInt(settings, key("AutoFeedInterval"), 0);
            f.DisplaySendMsg = readBool(settings, key("DisplaySendMsg"), false);
            f.LocalEcho = readBool(settings, key("LocalEcho"), false);
            f.DisplayMsgTime = readBool(settings, key("DisplayMsgTime"), false);
            f.RxTimeFormat = timeFormatOr(readString(settings, key("RxTimeFormat")),
                                          QStringLiteral("[Rx][hh:mm:ss.zzz] "));
            f.TxTimeFormat = timeFormatOr(readString(settings, key("TxTimeFormat")),
                                          QStringLiteral("[Tx][hh:mm:ss.zzz] "));
            f.SendMsgFormat = readInt(settings, key("SendMsgFormat"), 0);
            f.SendEncoding =
                WireTextCodecRegistry::normalizeName(readString(settings, key("SendEncoding")));
            f.AutoSend = readBool(settings, key("AutoSend"), false);
            f.SendInterval = readInt(settings, key("SendInterval"), 0);
            f.SendTimeUnit = readInt(settings, key("SendTimeUnit"), 0);
            f.SupportComment = readBool(settings, key("SupportComment"), false);
            f.FormatSend = readBool(settings, key("FormatSend"), false);
            f.SendChecksum = readInt(settings, key("SendChecksum"), 0);
            f.SendEscapes = readBool(settings, key("SendEscapes"), false);
            f.TxAutoFeedLine = readBool(settings, key("TxAutoFeedLine"), false);
            f.TxLineEndingMode = readInt(settings, key("TxLineEndingMode"), 0);
            f.TerminalEnterMode = readInt(settings, key("TerminalEnterMode"), 1);
            const QStringList history = settings.value(key("SendList")).toStringList();
            f.LogSaveFlag = readBool(settings, key("LogSaveFlag"), false);
            f.LogAppend = readBool(settings, key("LogAppend"), true);
            f.LogPromptForName = readBool(settings, key("LogPromptForName"), false);
            f.LogStartOnConnect = readBool(settings, key("LogStartOnConnect"), false);
            f.LogFilePath = readName(settings, key("LogFilePath"), defaultLogFilePath());
            f.LogTimestampEnabled = readBool(settings, key("LogTimestampEnabled"), false);
            f.LogFileTime = readString(settings, key("LogFileTime"));
            // Rotation keys a file may lack (older files): the new pane's values stay.
            f.LogRotateAtSize = readBool(settings, key("LogRotateAtSize"), f.LogRotateAtSize);
            f.LogRotateSize = readInt(settings, key("LogRotateSize"), f.LogRotateSize);
            f.LogRotateAtTime = readBool(settings, key("LogRotateAtTime"), f.LogRotateAtTime);
            if (settings.contains(key("LogRotateTime"))) {
                const QVariant stored = settings.value(key("LogRotateTime"));
                QTime time = QTime::fromString(stored.toString(), kRotateTimeFormat);
                if (!time.isValid())
                    time = stored.toTime(); // a time stored in the settings API's own form
                f.LogRotateTime = time.isValid() ? time : QTime(0, 0);
            }
            f.NeedHourTimeStamp = readBool(settings, key("NeedHourTimeStamp"), f.NeedHourTimeStamp);
            f.DisplayBufferSize = readInt(settings, key("DisplayBufferSize"), 0);
            const QString family = readName(settings, key("LogFontFamily"));
            const int size = readInt(settings, key("LogFontSize"), 0);
            const int weight = readInt(settings, key("LogFontWeight"), 0);
            qCDebug(lcApp) << "readFile font: " << family << size << weight;
            f.LogFont = resolveDisplayFont(family, size);
            if (weight > 0)
                f.LogFont.setWeight(QFont::Weight(qMin(weight, 1000)));
            f.FormatDisplayColor = readBool(settings, key("FormatDisplayColor"), false);
            f.ShowControlLineLeds = readBool(settings, key("ShowControlLineLeds"), true);
            f.SendTextColor = QColor::fromString(readString(settings, key("SendTextColor")));
            f.ReceiveTextColor = QColor::fromString(readString(settings, key("ReceiveTextColor")));
            s.targetHosts =
                readName(settings, key("LastTargetHost")).split(kHostJoin, Qt::KeepEmptyParts);
            s.targetPort = readInt(settings, key("LastTargetPort"), 0);
            s.udpLocalPort = readPort(settings, key("UdpLocalPort"), 60001);
            s.udpServerPort = readPort(settings, key("UdpServerPort"), 60000);
            s.tcpServerBind = tcpServerBindFromInt(
                readInt(settings, key("TcpServerBind"), int(QHostAddress::Any)));
            s.mode = connectionModeFromInt(readInt(settings, key("ConnMode"), 0));
            s.useRemoteSerialConfig = readBool(settings, key("UseRemoteSerialConfig"), true);
            s.relayCid = readName(settings, key("RelayCid"));
            s.relayPortName = readName(settings, key("RelayPortName"));
            s.relayPortKey = readName(settings, key("RelayPortKey"));
            s.relayShareLabel = readName(settings, key("RelayShareLabel"));
            s.relayGuestName = readName(settings, key("RelayGuestName"));

            pane->applySettings(s);
            pane->applyFormatSetting(f);
            pane->setSendHistory(history);
            // The log target came from a file: the pane asks before it first writes there.
            pane->markLogSettingsFromProject();
            pane->setAutoReplyConfig(AutoReplyCodec::load(settings, key("AutoReply")));
            pane->setPlotConfig(PlotCodec::load(settings, key("Plot")));
            pane->setDecoderChoice(FrameTemplateCodec::loadChoice(settings, key("Decode")));
            pane->updateDisplay();
        } catch (const std::exception &) {
            qWarning() << "readFile: read parameter FAILED!";
        }
    }

    if (m_bridgeManager) {
        // Handed as the layout's own hand-over would, so the next layout change does not
        // rebuild the links again.
        const QList<SerialPortWidget *> panes = livePortWidgets();
        m_bridgeManager->setPorts(panes);
        m_bridgePorts.clear();
        for (SerialPortWidget *pane : panes)
            m_bridgePorts.append(pane);
        m_bridgePortsHanded = true;
        const int waiting = m_bridgeManager->setConfigs(BridgeCodec::load(settings));
        updateBridgeBadges();
        if (waiting > 0)
            showStatusNotice(
                tr("Bridges switched off: %1. Turn them on in Tools > Bridges.").arg(waiting),
                NoticeInfo);
    }

    const QString root;
    if (CommandLibraryCodec::contains(settings, root))
        setCommandLibrary(CommandLibraryCodec::load(settings, root), false);
    if (FrameTemplateCodec::contains(settings, root))
        setFrameTemplates(FrameTemplateCodec::load(settings, root), false, {});
    if (ScriptLibraryCodec::contains(settings, root))
        setScriptLibrary(ScriptLibraryCodec::load(settings, root), false);

    endProjectWork();
    return true;
}

void MainWindow::endProjectWork()
{
    m_projectBusy = false;
    if (m_closeAfterProject) {
        m_closeAfterProject = false;
        QTimer::singleShot(0, this, &MainWindow::close);
    }
}
