// The port panes of the window: making and wiring a pane, the focused pane and pane titles,
// the split and tab layouts with their remembered sizes, the pane commands (Start, Pause,
// Stop, Clear, Add, Remove), the toolbar port combo of a single serial pane, the switches,
// clearing every send history and the 100 ms display tick.
#include "app/mainwindow.h"

#include "console/cloud_console_service.h"

#include "app/elided_combo_box.h"
#include "app/send_history_export.h"
#include "port/settings_file.h"
#include "port/utility.h"
#include "settings/connectionsettingswidget.h"
#include "settings/multiportsettingdlg.h"
#include "settings/settingspanel.h"
#include "terminal/send_history_policy.h"
#include "terminal/serialportwidget.h"
#include "ui/prompts.h"

#include "ui_mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QSerialPort>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

namespace {

constexpr int kSplitterHandleWidth = 8;
// Characters of an entry the tool bar's port box shows before it elides one.
constexpr int kPortComboChars = 36;
// The weight of one pane's or one row's share; far above any least size, so a splitter
// raises no share to a widget's minimum before it spreads the room.
constexpr int kEqualShare = 100000;

QString paneName(const SerialPortWidget *pane)
{
    return pane->settings().name;
}

} // namespace

// ---- making and finding panes ----

SerialPortWidget *MainWindow::createPortWidget(int index)
{
    // Without a parent: the layout that takes the pane becomes its owner.
    auto *pane = new SerialPortWidget();
    pane->setPortIndex(index);
    pane->setQuickSettingsGroups(quickSettingsGroups);
    pane->setSendHistoryArchive(sendHistoryArchive.get());
    connect(pane, &SerialPortWidget::sendHistoryArchiveExportRequested, this,
            &MainWindow::exportSendHistoryArchive);
    connect(pane, &SerialPortWidget::sendHistoryArchiveChanged, this, [this, pane] {
        // The pane that moved entries into the archive shows them already.
        for (SerialPortWidget *other : livePortWidgets())
            if (other != pane)
                other->updateSendListDisplay();
    });
    connect(pane, &SerialPortWidget::settingsChanged, this, [this] { setWindowModified(true); });
    // Every pane decodes with the window's templates and resolves script command names in
    // the window's library.
    pane->setFrameTemplates(m_frameTemplates, {});
    pane->setScriptCommandLookup([this](const QString &name, Command *command, QString *error) {
        return findLibraryCommand(name, command, error);
    });
    connect(pane, &SerialPortWidget::autoReplyEditRequested, this,
            [this, pane] { openAutoReplyDialog(pane); });
    connect(pane, &SerialPortWidget::frameTemplatesEditRequested, this,
            &MainWindow::openFrameTemplates);
    connect(pane, &SerialPortWidget::sessionExportRequested, this,
            [this, pane] { exportSession(pane); });
    connect(pane, &SerialPortWidget::sequenceStateChanged, this, &MainWindow::refreshCommandPanel);
    connect(pane, &SerialPortWidget::transferStateChanged, this,
            &MainWindow::refreshTransferActions);
    connect(pane, &SerialPortWidget::bridgeCloseRequested, this,
            [this, pane] { onBridgeCloseRequested(pane); });
    connect(pane, &SerialPortWidget::statusMessageChanged, this,
            [this, pane](const QString &text) { mirrorPaneMessage(pane, text); });
    m_cloudConsole->attachPort(pane);
    return pane;
}

QList<SerialPortWidget *> MainWindow::livePortWidgets() const
{
    QList<SerialPortWidget *> panes;
    for (int i = 0; i < portCount; ++i)
        if (portWidgets[i])
            panes.append(portWidgets[i]);
    return panes;
}

SerialPortWidget *MainWindow::focusedPortWidget() const
{
    if (tabbedLayout && portTabs)
        if (auto *pane = qobject_cast<SerialPortWidget *>(portTabs->currentWidget()))
            return pane;
    if (QWidget *focus = QApplication::focusWidget())
        for (SerialPortWidget *pane : livePortWidgets())
            if (pane == focus || pane->isAncestorOf(focus))
                return pane;
    return portWidgets[0];
}

QString MainWindow::portTitle(SerialPortWidget *pane) const
{
    if (!pane)
        return QString();
    const int position = livePortWidgets().indexOf(pane);
    const QString name = paneName(pane);
    if (position < 0)
        return name;
    return name.isEmpty() ? tr("(not configured)") : tr("%1: %2").arg(position + 1).arg(name);
}

QString MainWindow::portTabTitle(int index) const
{
    const SerialPortWidget *pane = index >= 0 && index < kMaxPorts ? portWidgets[index] : nullptr;
    const QString name = pane ? paneName(pane).trimmed() : QString();
    return QStringLiteral("%1: %2").arg(index + 1).arg(name.isEmpty() ? tr("Connection") : name);
}

void MainWindow::refreshPortTabTitles()
{
    if (!portTabs)
        return;
    for (int i = 0; i < portTabs->count() && i < portCount; ++i) {
        const QString title = portTabTitle(i);
        if (portTabs->tabText(i) != title) {
            portTabs->setTabText(i, title);
            portTabs->setTabToolTip(i, title);
        }
    }
}

void MainWindow::applyAutoReconnectToPorts()
{
    for (SerialPortWidget *pane : livePortWidgets())
        pane->setAutoReconnect(m_session.autoReconnect);
}

void MainWindow::applyQuickSettingsGroupsToPorts()
{
    for (SerialPortWidget *pane : livePortWidgets())
        pane->setQuickSettingsGroups(quickSettingsGroups);
}

// ---- layout ----

void MainWindow::updateGrid()
{
    rebuildPortLayout();
    // One pane: the window's status bar carries the notices; more: pane 1 shows its own.
    if (SerialPortWidget *first = portWidgets[0]) {
        statusBar()->setVisible(portCount == 1);
        first->setStatusBarVisible(portCount > 1);
    }
    const bool quickView = ui->acViewQuickSettings->isChecked();
    for (SerialPortWidget *pane : livePortWidgets()) {
        pane->setQuickSettingsGroups(quickSettingsGroups);
        pane->updateSplitterSizes(quickView
                                      ? QList<int>{m_session.splitterLeft, m_session.splitterRight}
                                      : QList<int>{0, 100});
    }
    updatePort(quickView);
    syncBridgePorts();
    applySessionRecordCapacity();
}

void MainWindow::rebuildPortLayout()
{
    if (tabbedLayout) {
        rebuildPortTabs();
        syncViewActions();
        return;
    }
    if (portTabs) {
        // The panes stay alive; the row splitters take them again below.
        while (portTabs->count() > 0)
            portTabs->removeTab(0);
        portTabs->hide();
        portTabsArea->hide();
    }

    const int perRow = qMax(qMin(portCount, columnCount), 1);
    const int rows = (portCount + perRow - 1) / perRow;

    if (!portSplitter) {
        // The panes' least sizes add up along a row and down the stack: sixteen panes side
        // by side need several screens. The splitters stay non-collapsible inside an area
        // that scrolls once they need more room than the window gives, so the window's
        // least size stays that of one small viewport.
        portArea = new QScrollArea(ui->centralwidget);
        portArea->setObjectName(QStringLiteral("portArea"));
        portArea->setFrameShape(QFrame::NoFrame);
        portArea->setWidgetResizable(true);
        portSplitter = new QSplitter(Qt::Vertical);
        portSplitter->setObjectName(QStringLiteral("portSplitter"));
        portSplitter->setChildrenCollapsible(false);
        portSplitter->setHandleWidth(kSplitterHandleWidth);
        connect(portSplitter, &QSplitter::splitterMoved, this,
                [this] { capturePortSplitterSizes(portSplitter); });
        portArea->setWidget(portSplitter);
        // Row 0 of the central grid is the notice bar's.
        ui->gridLayout->addWidget(portArea, 1, 0);
    }

    // Remembered sizes belong to one shape; another shape starts from the splitters' own.
    const QPair<int, int> shape(rows, perRow);
    if (shape != gridShape) {
        rowSizes.clear();
        stackSizes.clear();
        gridShape = shape;
    }

    while (rowSplitters.size() < rows) {
        auto *row = new QSplitter(Qt::Horizontal, portSplitter);
        row->setObjectName(QStringLiteral("portRowSplitter%1").arg(rowSplitters.size()));
        row->setChildrenCollapsible(false);
        row->setHandleWidth(kSplitterHandleWidth);
        connect(row, &QSplitter::splitterMoved, this,
                [this, row] { capturePortSplitterSizes(row); });
        rowSplitters.append(row);
    }

    // A pane already in its place is left alone: re-inserting it would reset the sizes.
    for (int i = 0; i < portCount; ++i) {
        SerialPortWidget *pane = portWidgets[i];
        if (!pane)
            continue;
        QSplitter *row = rowSplitters[i / perRow];
        const int position = i % perRow;
        if (row->indexOf(pane) != position)
            row->insertWidget(position, pane);
        pane->setVisible(true);
    }

    for (int j = 0; j < rowSplitters.size(); ++j) {
        QSplitter *row = rowSplitters[j];
        if (j < rows) {
            if (portSplitter->indexOf(row) != j)
                portSplitter->insertWidget(j, row);
            row->setVisible(true);
        } else {
            row->setVisible(false);
        }
    }

    // Sizes the user set stay; without them every pane of a row and every row of the stack
    // get an equal share (equal weights: a splitter spreads its room by them), so a pane
    // just added is not squeezed to its least width beside the others.
    const QList<int> equalRow(perRow, kEqualShare);
    for (int j = 0; j < rows; ++j)
        rowSplitters[j]->setSizes(rowSizes.isEmpty() ? equalRow : rowSizes);
    portSplitter->setSizes(stackSizes.isEmpty() ? QList<int>(rows, kEqualShare) : stackSizes);

    portSplitter->show();
    portArea->show();
    syncViewActions();
}

void MainWindow::capturePortSplitterSizes(QSplitter *splitter)
{
    if (splitter == portSplitter) {
        stackSizes = portSplitter->sizes();
        return;
    }
    rowSizes = splitter->sizes();
    // Every other visible row follows, without echoing the move back.
    for (QSplitter *row : std::as_const(rowSplitters)) {
        if (row == splitter || !row->isVisibleTo(portSplitter))
            continue;
        const bool wasBlocked = row->blockSignals(true);
        row->setSizes(rowSizes);
        row->blockSignals(wasBlocked);
    }
}

void MainWindow::rebuildPortTabs()
{
    if (!portTabs) {
        // A tab widget is as large as its largest pane needs: with the decode panel and
        // Quick Settings that can be more than the screen. The tabs scroll instead, as the
        // split layout does.
        portTabsArea = new QScrollArea(ui->centralwidget);
        portTabsArea->setObjectName(QStringLiteral("portTabsArea"));
        portTabsArea->setFrameShape(QFrame::NoFrame);
        portTabsArea->setWidgetResizable(true);
        portTabs = new QTabWidget;
        portTabs->setObjectName(QStringLiteral("portTabs"));
        portTabs->setDocumentMode(true);
        // The tabs are not elided: short of room QTabBar takes the same width off every tab,
        // and beside one long device path the short titles would shrink to "1:…sB". A title
        // wider than the row is reached by the scroll arrows; each tab's tool tip holds its
        // whole title.
        portTabs->setElideMode(Qt::ElideNone);
        connect(portTabs, &QTabWidget::currentChanged, this, &MainWindow::onPortTabChanged);
        portTabsArea->setWidget(portTabs);
        ui->gridLayout->addWidget(portTabsArea, 1, 0);
    }
    if (portSplitter) {
        portSplitter->hide();
        portArea->hide();
    }
    for (int i = 0; i < portCount; ++i) {
        SerialPortWidget *pane = portWidgets[i];
        if (pane && portTabs->indexOf(pane) != i)
            portTabs->insertTab(i, pane, portTabTitle(i));
    }
    portTabs->show();
    portTabsArea->show();
    refreshPortTabTitles();
    if (portTabs->currentIndex() < 0 && portTabs->count() > 0)
        portTabs->setCurrentIndex(0);
}

void MainWindow::onPortTabChanged(int index)
{
    if (!portTabs)
        return;
    if (QWidget *pane = portTabs->widget(index))
        pane->setFocus(Qt::OtherFocusReason);
    refreshTransferActions();
    refreshCommandPanel();
}

// ---- layout commands ----

void MainWindow::applySplitLayout(QAction *checked, int columns)
{
    columnCount = qMax(columns, 1);
    tabbedLayout = false;
    for (QAction *action :
         {ui->acViewHorizontal, ui->acViewVertical, ui->acViewGrid, ui->acViewCustom})
        action->setChecked(action == checked);
    updateGrid();
    setWindowModified(true);
}

void MainWindow::on_acViewVertical_triggered()
{
    applySplitLayout(ui->acViewVertical, 1);
}

void MainWindow::on_acViewHorizontal_triggered()
{
    applySplitLayout(ui->acViewHorizontal, portCount);
}

void MainWindow::on_acViewGrid_triggered()
{
    applySplitLayout(ui->acViewGrid, 2);
}

void MainWindow::on_acViewCustom_triggered()
{
    bool ok = false;
    const int value =
        Prompts::instance().intInput(this, tr("Set Port Number Per Column"),
                                     tr("Port Number Per Column:"), columnCount, 1, 16, 1, &ok);
    // Cancel keeps the count; the layout still becomes Custom.
    applySplitLayout(ui->acViewCustom, ok ? value : columnCount);
}

void MainWindow::on_acViewTabs_triggered()
{
    tabbedLayout = true;
    updateGrid();
    setWindowModified(true);
}

void MainWindow::on_acViewQuickSettings_triggered()
{
    applyQuickSettingsGroupsToPorts();
    updateGrid();
}

// ---- toolbar port combo ----

void MainWindow::updatePort(bool quickView)
{
    SerialPortWidget *first = portWidgets[0];
    const bool wanted =
        first && first->settings().mode == SerialPortMode && portCount < 2 && !quickView;
    if (!wanted) {
        if (quickPortComboAction)
            quickPortComboAction->setVisible(false);
        return;
    }
    if (!quickPortCombo) {
        quickPortCombo = new ElidedComboBox(ui->toolBar);
        quickPortCombo->setObjectName(QStringLiteral("quickPortCombo"));
        // As wide as its entries, but an unlisted device's long name is drawn elided rather
        // than pushing the tool bar's buttons behind its arrow and the window past the
        // screen.
        quickPortCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        quickPortCombo->setMaximumWidth(quickPortCombo->fontMetrics().averageCharWidth() *
                                        kPortComboChars);
        quickPortComboAction = ui->toolBar->insertWidget(ui->acMonStart, quickPortCombo);
        connect(quickPortCombo, &QComboBox::currentIndexChanged, this, &MainWindow::changePort);
    }
    repopulatePortCombo();
    quickPortComboAction->setVisible(true);
}

void MainWindow::repopulatePortCombo()
{
    if (!quickPortCombo)
        return;
    const QList<SerialPortListing> ports = listUsableSerialPorts();
    knownSerialPortCount = int(ports.size());
    const bool wasBlocked = quickPortCombo->blockSignals(true);
    quickPortCombo->clear();
    appendSerialPortEntries(quickPortCombo, ports);
    // Only the port pane 1 names is selected, an unlisted one on an entry of its own. A
    // looser match (the name as a prefix of the listed name, or inside an entry's text)
    // would put "COM10" on screen for a pane on "COM1" that is gone.
    const QString current = portWidgets[0] ? paneName(portWidgets[0]) : QString();
    if (selectSerialPortEntry(quickPortCombo, current) < 0)
        quickPortCombo->setCurrentIndex(-1);
    quickPortCombo->blockSignals(wasBlocked);
}

void MainWindow::changePort()
{
    qCDebug(lcApp) << "Start to change port...";
    SerialPortWidget *first = portWidgets[0];
    if (!first || !quickPortCombo || quickPortCombo->currentIndex() < 0)
        return;
    QString name = quickPortCombo->currentData().toStringList().value(0);
    if (name.isEmpty())
        name = embracedString(quickPortCombo->currentText());
    QSerialPort *port = first->serialPort();
    const bool wasOpen = port && port->isOpen();
    if (wasOpen)
        first->stop();
    first->setPortName(name);
    if (wasOpen)
        start(QString(), false);
    setWindowModified(true);
}

// ---- opening, stopping, pausing, clearing ----

void MainWindow::start(const QString &portName, bool quiet)
{
    monitorState = kRunning;
    SerialPortWidget *first = portWidgets[0];
    if (!portName.isEmpty()) {
        // A port named on the command line is pane 1's serial device, whatever pane 1
        // remembered (otherwise it would open its last TCP or UDP connection instead), and
        // listed or not (a pty link never is). The pane's record names it, so its form,
        // tab, log and the remembered state all name the device that is open.
        Settings settings = first->settings();
        if (settings.mode != SerialPortMode || settings.name != portName) {
            // The last connection may have been reopened already: it gives way.
            first->stop();
            settings.mode = SerialPortMode;
            settings.name = portName;
            first->applySettings(settings);
        }
        first->start(QString());
        first->updateSplitterSizes({0, 100});
        // The settings column is gone from the screen: the Quick Settings button says so,
        // and one press brings the column back.
        ui->acViewQuickSettings->setChecked(false);
        updatePort(false);
        return;
    }
    // Every pane is tried, whichever failed before it.
    for (SerialPortWidget *pane : livePortWidgets()) {
        if (pane->start(QString()))
            continue;
        const QString name = pane->serialPort() ? pane->serialPort()->portName() : QString();
        if (pane == first && !quiet) {
            Prompts::instance().warning(this, tr("Pelorin"),
                                        tr("Serial Port %1 OPEN FAILED").arg(name));
            continue;
        }
        if (pane == first)
            showStatusNotice(tr("Serial Port %1 OPEN FAILED").arg(name), NoticeError, 15000);
        qWarning().noquote() << QStringLiteral("Serial Port %1 OPEN FAILED").arg(name);
    }
}

void MainWindow::on_acMonStart_triggered()
{
    // A fresh start begins with empty views; resuming from Pause keeps what they show.
    if (monitorState == kStopped)
        for (SerialPortWidget *pane : livePortWidgets())
            pane->clear();
    start(QString(), false);
}

void MainWindow::on_acMonStop_triggered()
{
    for (SerialPortWidget *pane : livePortWidgets())
        pane->stop();
    monitorState = kStopped;
}

void MainWindow::on_acEditPause_triggered()
{
    for (SerialPortWidget *pane : livePortWidgets())
        pane->pause();
    monitorState = kPaused;
}

void MainWindow::on_acEditClear_triggered()
{
    for (SerialPortWidget *pane : livePortWidgets())
        pane->clear();
}

// ---- adding and removing panes ----

void MainWindow::useHorizontalForAllPanes()
{
    if (tabbedLayout)
        return;
    ui->acViewHorizontal->setChecked(true);
    for (QAction *action : {ui->acViewVertical, ui->acViewGrid, ui->acViewCustom})
        action->setChecked(false);
    columnCount = portCount;
}

void MainWindow::on_acEditAdd_triggered()
{
    // The display tick disables Add at the limit; a direct call must not overrun the slots.
    if (portCount >= kMaxPorts || m_projectBusy)
        return;
    // The new pane's connection is asked for first; Cancel adds nothing.
    MultiPortSettingDlg dialog(nullptr, 1);
    if (Prompts::instance().execDialog(&dialog) != QDialog::Accepted)
        return;
    SerialPortWidget *pane = createPortWidget(portCount);
    pane->applySettings(dialog.panels[0]->portSettings());
    pane->applyFormatSetting(dialog.panels[0]->formatSettings());
    portWidgets[portCount] = pane;
    ++portCount;
    useHorizontalForAllPanes();
    updateGrid();
    setWindowModified(true);
    applyAutoReconnectToPorts();
    qCDebug(lcApp) << "on_actionAd_triggered: Port Number =" << portCount;
}

void MainWindow::on_acEditRemove_triggered()
{
    // A project read or write walks the panes.
    if (m_projectBusy)
        return;
    if (portCount < 2) {
        if (SerialPortWidget *first = portWidgets[0])
            first->showMessage(tr("Port Number = %1").arg(portCount), 2000);
        qCDebug(lcApp) << "on_acEditRemove_triggered: Port Number =" << portCount;
        return;
    }
    SerialPortWidget *last = portWidgets[portCount - 1];
    last->stop();
    // A running session recording takes the pane's last events before it goes.
    drainRecording({last});
    --portCount;
    portWidgets[portCount] = nullptr;
    last->hide();
    delete last;
    useHorizontalForAllPanes();
    updateGrid();
    setWindowModified(true);
    refreshTransferActions();
    qCDebug(lcApp) << "on_acEditRemove_triggered: Port Number =" << portCount;
}

// ---- switches ----

void MainWindow::on_acAutoReconnect_triggered()
{
    m_session.autoReconnect = ui->acAutoReconnect->isChecked();
    SettingsFile::setStoreValue(QStringLiteral("AutoReconnect"), m_session.autoReconnect);
    applyAutoReconnectToPorts();
}

void MainWindow::on_acControlOpen_triggered()
{
    const bool on = ui->acControlOpen->isChecked();
    m_session.restoreLastConnection = on;
    SettingsFile::setStoreValue(QStringLiteral("OpenLastConnection"), on);
    if (on)
        Prompts::instance().information(
            nullptr, tr("Pelorin"),
            tr("The connection that is open when you exit will be re-opened on the next launch."));
}

// ---- send history of every pane ----

void MainWindow::on_actionClearSendHistory_triggered()
{
    const int archived = int(sendHistoryArchive->entries().size());
    if (archived > 0) {
        const QString text =
            archived == 1
                ? tr("Clear the send history of every port, including 1 archived entry?")
                : tr("Clear the send history of every port, including %1 archived entries?")
                      .arg(archived);
        if (Prompts::instance().question(this, tr("Clear Send History"), text) != QMessageBox::Yes)
            return;
    }
    for (SerialPortWidget *pane : livePortWidgets())
        pane->clearSendList();
    sendHistoryArchive->clear();
    for (SerialPortWidget *pane : livePortWidgets())
        pane->updateSendListDisplay();
}

void MainWindow::exportSendHistoryArchive()
{
    runSendHistoryExport(this, sendHistoryArchive.get(),
                         [this](const QString &text) { showStatusNotice(text, NoticeInfo); });
}

// ---- display tick ----

void MainWindow::onUpdateDisplay()
{
    if (tabbedLayout)
        refreshPortTabTitles();
    const QList<SerialPortWidget *> panes = livePortWidgets();
    if (portCount == 1) {
        ui->acEditRemove->setEnabled(false);
        updateStatusBar();
        if (!ui->acViewQuickSettings->isChecked()) {
            const int count = int(listUsableSerialPorts().size());
            if (count != knownSerialPortCount) {
                qCDebug(lcApp) << "Start to refresh port list...";
                repopulatePortCombo();
                // Without the combo (pane 1 is not serial) the count is still the one seen.
                knownSerialPortCount = count;
            }
        }
        ui->acFileRecordDataLog->setChecked(!panes.isEmpty() && panes.first()->isLogging());
    } else {
        ui->acEditRemove->setEnabled(true);
        bool allLogging = !panes.isEmpty();
        for (SerialPortWidget *pane : panes)
            allLogging = allLogging && pane->isLogging();
        ui->acFileRecordDataLog->setChecked(allLogging);
    }
    ui->acEditAdd->setEnabled(portCount < kMaxPorts);

    // Enabled actions by run state: Start, Pause, Stop.
    struct Enabled
    {
        bool start, pause, stop;
    };
    static constexpr Enabled kByState[] = {
        {false, true, true}, // running
        {true, false, true}, // paused
        {true, false, false} // stopped
    };
    const Enabled &enabled = kByState[qBound(0, monitorState, 2)];
    ui->acMonStart->setEnabled(enabled.start);
    ui->acEditPause->setEnabled(enabled.pause);
    ui->acMonStop->setEnabled(enabled.stop);

    ui->acControlOpen->setChecked(m_session.restoreLastConnection);
    ui->acAutoReconnect->setChecked(m_session.autoReconnect);
}
