// The settings dialog over every pane and the new-connection question.
#include "app/mainwindow.h"

#include "port/settings_file.h"
#include "port/settings_service.h"
#include "settings/multiportsettingdlg.h"
#include "settings/newconnection.h"
#include "settings/settingspanel.h"
#include "terminal/serialportwidget.h"
#include "ui/prompts.h"

#include "ui_mainwindow.h"

#include <QSettings>

namespace {

// Whether an open connection of `before` runs somewhere else than `after` names: another
// serial device, host, port or listening address. applySettingsLive leaves such a
// connection on its old target.
bool targetMoved(const Settings &before, const Settings &after)
{
    // A new mode settles it before any field is compared: the switch below picks its fields by the
    // old mode alone, and those say nothing about a target of another mode.
    if (before.mode != after.mode)
        return true;
    // Only what names the target in this mode counts. A serial pane going from 9600 to 115200 baud
    // on the same device gives false, so its connection is not reopened; another device name gives
    // true.
    switch (before.mode) {
    case SerialPortMode:
        return before.name != after.name;
    case TcpServerMode:
        return before.targetPort != after.targetPort || before.tcpServerBind != after.tcpServerBind;
    case UdpServerMode:
        return before.udpServerPort != after.udpServerPort;
    case UdpClientMode:
    case UdpGroupMode:
        return before.targetHost != after.targetHost || before.targetPort != after.targetPort ||
               before.udpLocalPort != after.udpLocalPort;
    case LiveRelayMode:
        return before.relayCid != after.relayCid || before.relayPortKey != after.relayPortKey ||
               before.relayInviteCode != after.relayInviteCode;
    default:
        return before.targetHost != after.targetHost || before.targetPort != after.targetPort;
    }
}

} // namespace

void MainWindow::on_acToolsSetting_triggered()
{
    execSettingsDialog();
}

// Returns false on cancel and true once accepted, even if a pane refused its settings or did not
// open. Pane i and panel i belong together, so both loops must walk the panes in the same order
// and with the same bound; a pane past kMaxPanels is neither shown nor changed.
bool MainWindow::execSettingsDialog()
{
    MultiPortSettingDlg dialog(this, portCount);
    const QList<SerialPortWidget *> panes = livePortWidgets();
    for (int i = 0; i < panes.size() && i < MultiPortSettingDlg::kMaxPanels; ++i) {
        // Comes before the two reads below, so the panel is filled from what the pane holds after
        // the update.
        panes.at(i)->updateSettings();
        dialog.panels[i]->applySettings(panes.at(i)->settings(), panes.at(i)->formatSettings());
    }
    dialog.showQuickSettingsPage(quickSettingsGroups);
    if (Prompts::instance().execDialog(&dialog) != QDialog::Accepted)
        return false;

    // Panes stop before the loop below reads wasRunning: a pane stopped here does not count as
    // running there and is not started again on the default settings.
    const bool restored = dialog.defaultsRestored();
    if (restored) {
        for (SerialPortWidget *pane : panes)
            if (pane->runState() != kStopped)
                pane->stop();
        monitorState = kStopped;
    }

    for (int i = 0; i < panes.size() && i < MultiPortSettingDlg::kMaxPanels; ++i) {
        SerialPortWidget *pane = panes.at(i);
        // A copy, taken before the live apply changes the pane's settings; targetMoved needs both
        // states.
        const Settings before = pane->settings();
        const bool wasRunning = pane->runState() == kRunning;
        QString error;
        const bool applied = pane->applySettingsLive(dialog.panels[i]->portSettings(),
                                                     SerialPortWidget::TxActor::User, &error);
        // A refusal does not end the loop: the message stays for 5 seconds, the format below is
        // still applied, and only the restart is skipped.
        if (!applied)
            pane->showMessage(error, 5000);
        pane->applyFormatSetting(dialog.panels[i]->formatSettings());
        // A pane that was running runs on its new connection: the live apply closes it on a
        // change of mode and leaves it on its old device or target otherwise.
        if (applied && wasRunning &&
            (pane->runState() == kStopped || targetMoved(before, pane->settings()))) {
            // After a change of mode the pane is already stopped; after a moved target it still
            // runs on the old one and has to be closed before start().
            if (pane->runState() != kStopped)
                pane->stop();
            if (!pane->start()) {
                const QString reason = pane->lastTransportError();
                pane->showMessage(reason.isEmpty() ? tr("The connection did not open.") : reason,
                                  5000);
            }
        }
    }

    quickSettingsGroups = dialog.quickSettingsGroups();
    if (restored) {
        // These go into m_session before currentSessionState() is called below, because that
        // builds its result on a copy of m_session.
        const SessionState defaults = SettingsService::defaults();
        m_session.restoreLastConnection = defaults.restoreLastConnection;
        m_session.lastConnectionOpen = defaults.lastConnectionOpen;
        m_session.autoReconnect = defaults.autoReconnect;
        ui->acAutoReconnect->setChecked(m_session.autoReconnect);
        ui->acViewQuickSettings->setChecked(true);
        applyAutoReconnectToPorts();
    }
    applyQuickSettingsGroupsToPorts();
    updatePort(ui->acViewQuickSettings->isChecked());

    m_session = currentSessionState();
    m_session.quickConnection = quickSettingsGroups.showConnection;
    m_session.quickReceive = quickSettingsGroups.showReceive;
    m_session.quickSend = quickSettingsGroups.showSend;
    // Replaces the normalized order from currentSessionState() with the order as the dialog
    // returned it.
    m_session.quickGroupOrder = quickSettingsGroups.groupOrder;
    m_session.quickFieldOrder = quickSettingsGroups.fieldOrder;
    m_session.quickHiddenFields = quickSettingsGroups.hiddenFields;

    if (restored) {
        QString reason;
        // Only a restore writes the store here. A failed write warns and goes on: the panes and
        // m_session keep the new values.
        if (!SettingsFile::writeStore(
                [&](QSettings &store) {
                    SettingsService::save(store, m_session);
                    store.setValue(QStringLiteral("OpenLastConnection"),
                                   m_session.restoreLastConnection);
                    store.setValue(QStringLiteral("AutoReconnect"), m_session.autoReconnect);
                },
                &reason))
            warnSettingsNotSaved(SettingsFile::storePath(), reason);
    }
    setWindowModified(true);
    // The settings belong to the open project: it is saved at once. Defaults restored are
    // not the project's: they reach its file only when the user saves it.
    if (!restored && !curFile.isEmpty())
        save();
    return true;
}

void MainWindow::on_actionNew_Connection_triggered()
{
    NewConnection dialog(this);
    // selectedKind() is asked only after acceptance; any kind other than 2 ends here without
    // further action.
    if (Prompts::instance().execDialog(&dialog) == QDialog::Accepted && dialog.selectedKind() == 2)
        ui->acToolsBridge->trigger();
}
