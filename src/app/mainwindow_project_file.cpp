// The project file (".vyn"): the main window's writer and reader of the whole work space as
// an INI file through QSettings. The embedded blocks (auto reply, plot, decoder choice,
// bridges, libraries) belong to their codecs; each pane's own keys are the rows of
// StoredFields, written and read by VynDocument::writePane and readPane.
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

bool MainWindow::writeSettingFile(const QString &path, bool showProgress, QString *failure)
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
    if (!ok && failure)
        *failure = reason;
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
    SettingsKey::writeQuickFields(settings, quickSettingsGroups.fieldOrder,
                                  quickSettingsGroups.hiddenFields);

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
        writePane(settings, i, paneRecord(pane), at);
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
    SettingsKey::readQuickFields(settings, &groups.fieldOrder, &groups.hiddenFields);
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
            PaneRecord record = paneRecord(pane);
            readPane(settings, i, record);
            pane->applySettings(record.settings);
            pane->applyFormatSetting(record.format);
            pane->setSendHistory(record.sendHistory);
            // The log target came from a file: the pane asks before it first writes there.
            pane->markLogSettingsFromProject();
            pane->setAutoReplyConfig(AutoReplyCodec::load(settings, paneKey(i, "AutoReply")));
            pane->setPlotConfig(PlotCodec::load(settings, paneKey(i, "Plot")));
            pane->setDecoderChoice(FrameTemplateCodec::loadChoice(settings, paneKey(i, "Decode")));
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
