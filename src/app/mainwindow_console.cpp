// Live Console from the Cloud menu: switching it on and off, its three device permissions,
// sharing the focused port with a guest, the service stopping itself, and the stored
// switches coming back after a sign-in.
#include "app/mainwindow.h"

#include "app/privacy_consent.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "console/cloud_console_service.h"
#include "console/guest_share_dialog.h"
#include "port/config.h"
#include "port/settings_file.h"
#include "terminal/serialportwidget.h"
#include "ui/prompts.h"

#include "ui_mainwindow.h"

#include <QMessageBox>
#include <QSettings>

namespace {

QSettings consoleSettings()
{
    // QSettings can be neither copied nor moved, so the object must be built straight in the
    // caller's variable. Keep this one unnamed return expression: a named local would not compile
    // here.
    return QSettings(QString::fromLatin1(AppId::kOrganisation),
                     QString::fromLatin1(AppId::kApplication));
}

} // namespace

// Has to run before the menu handlers and the restore below, which use m_cloudConsole without a
// null test. The window is the service's parent and deletes it.
void MainWindow::setupCloudConsole()
{
    m_cloudConsole = new CloudConsoleService(this);
    m_cloudConsole->setCid(m_deviceId);
    // The list is built anew on each call, so panes added or removed later show up without being
    // registered with the service.
    m_cloudConsole->setPortListProvider([this] {
        QList<ConsolePort *> ports;
        for (SerialPortWidget *pane : livePortWidgets())
            ports.append(pane);
        return ports;
    });
    connect(m_cloudConsole, &CloudConsoleService::stoppedItself, this,
            &MainWindow::onCloudConsoleStopped);
    connect(m_cloudConsole, &CloudConsoleService::relayEngaged, this, &MainWindow::onRelayEngaged);
    connect(m_cloudConsole, &CloudConsoleService::relayEnded, this, &MainWindow::onRelayEnded);
    connect(m_cloudConsole, &CloudConsoleService::cidConflictDetected, this,
            &MainWindow::onCloudConsoleCidConflict);
    connect(PrivacyConsentEvents::instance(), &PrivacyConsentEvents::granted, this,
            &MainWindow::resumeOnlineServices);
    // Modeless: the owner keeps working in the window while the share is watched.
    m_consoleHooks.openGuestShareDialog = [this](ConsolePort *port, const QString &portName) {
        // Each call makes its own dialog, which deletes itself when closed. The window as parent
        // covers the case where the window goes first.
        auto *dialog = new GuestShareDialog(m_cloudConsole, port, portName, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    };
}

// May open the sign-in prompt, so callers must be ready for a wait and for a false answer.
bool MainWindow::consoleSignedIn()
{
    // Signed in already: no prompt (the sign-in prompt answers so at once as well).
    if (AccountSession::instance()->isSignedIn())
        return true;
    return ensureSignedIn();
}

// Greys out the three permissions while the console is off but leaves their check marks alone, so
// the choices are still there when it comes back on. Code that changes the console's mark with
// setChecked() has to call this itself, because setChecked() does not emit triggered().
void MainWindow::updateCloudConsentActions()
{
    const bool on = ui->acCloudConsole->isChecked();
    for (QAction *action : {ui->acCloudConsoleAllowSend, ui->acCloudConsoleAllowPortControl,
                            ui->acCloudConsoleAllowRelay})
        action->setEnabled(on);
}

void MainWindow::on_acCloudConsole_triggered()
{
    // Qt has already flipped the mark when triggered() arrives, so this is the state the user
    // wants, not the one before the click.
    const bool on = ui->acCloudConsole->isChecked();
    if (on) {
        if (!consoleSignedIn()) {
            // A refused sign-in takes the mark back and leaves before the service or the stored
            // switch is touched.
            ui->acCloudConsole->setChecked(false);
            updateCloudConsentActions();
            return;
        }
        bindCurrentDevice();
        NetworkServices::instance()->fetchCloudQuota(AccountSession::instance()->accessToken());
    }
    m_cloudConsole->setEnabled(on);
    SettingsFile::setStoreValue(QStringLiteral("LastCloudConsole"), on);
    updateCloudConsentActions();
    // The action's own toggle came before the service changed: Live Sync looks again now.
    updateLiveSyncIndicator();
}

void MainWindow::on_acCloudConsoleAllowSend_triggered()
{
    const bool on = ui->acCloudConsoleAllowSend->isChecked();
    m_cloudConsole->setAllowRemoteSend(on);
    SettingsFile::setStoreValue(QStringLiteral("CloudConsoleAllowRemoteSend"), on);
}

void MainWindow::on_acCloudConsoleAllowPortControl_triggered()
{
    const bool on = ui->acCloudConsoleAllowPortControl->isChecked();
    m_cloudConsole->setAllowPortControl(on);
    SettingsFile::setStoreValue(QStringLiteral("CloudConsoleAllowPortControl"), on);
}

// Unlike the other two permissions, this one refreshes the Live Sync indicator, because
// liveServiceInfo() reports whether the relay is allowed.
void MainWindow::on_acCloudConsoleAllowRelay_triggered()
{
    const bool on = ui->acCloudConsoleAllowRelay->isChecked();
    m_cloudConsole->setAllowRemoteRelay(on);
    SettingsFile::setStoreValue(QStringLiteral("CloudConsoleAllowRelay"), on);
    updateLiveSyncIndicator();
}

void MainWindow::on_acCloudShareGuest_triggered()
{
    if (!consoleSignedIn())
        return;
    if (!ui->acCloudConsole->isChecked()) {
        if (Prompts::instance().question(
                this, tr("Share Port with a Guest"),
                tr("Sharing needs Live Console switched on. Switch it on now?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
        // setChecked() does not emit triggered(), so the handler is called by hand to sign in,
        // enable the service and store the switch.
        ui->acCloudConsole->setChecked(true);
        on_acCloudConsole_triggered();
        // The handler clears the mark again when the sign-in fails, so the mark tells whether the
        // console really came on.
        if (!ui->acCloudConsole->isChecked())
            return;
    }
    SerialPortWidget *pane = focusedPortWidget();
    if (!pane)
        return;
    if (pane->settings().mode == 0 && pane->isOpen()) {
        // The hook is filled by setupCloudConsole(). If it is empty, the command ends here without
        // a message.
        if (m_consoleHooks.openGuestShareDialog)
            m_consoleHooks.openGuestShareDialog(
                pane, pane->consoleSnapshot().value(QLatin1String("display_name")).toString());
        return;
    }
    Prompts::instance().information(
        this, tr("Share Port with a Guest"),
        tr("Open a serial port connection first: only an open serial port can be shared."));
}

// Brings the menu in line with a service that has already stopped. setChecked() does not run the
// menu handler, so setEnabled(false) is not sent back to the service. The stored switch is cleared
// too, so the next restore does not turn the console on again, while the three stored permissions
// keep their values.
void MainWindow::onCloudConsoleStopped(const QString &reason)
{
    ui->acCloudConsole->setChecked(false);
    SettingsFile::setStoreValue(QStringLiteral("LastCloudConsole"), false);
    updateCloudConsentActions();
    appendNoticeHistory(reason, NoticeWarning, QString());
    presentNotice(reason, NoticeWarning, 15000, QString());
}

void MainWindow::restoreCloudTogglesIfSignedIn()
{
    if (!AccountSession::instance()->isSignedIn())
        return;
    QSettings settings = consoleSettings();
    const bool console = settings.value(QStringLiteral("LastCloudConsole"), false).toBool();
    const bool send = settings.value(QStringLiteral("CloudConsoleAllowRemoteSend"), false).toBool();
    const bool control =
        settings.value(QStringLiteral("CloudConsoleAllowPortControl"), false).toBool();
    const bool relay = settings.value(QStringLiteral("CloudConsoleAllowRelay"), false).toBool();
    // Each permission is set on both the action and the service, since setChecked() alone would
    // not run the handler that passes it on. All three are in place before setEnabled(true) below,
    // so the service starts with the stored permissions and not with its earlier ones.
    ui->acCloudConsoleAllowSend->setChecked(send);
    m_cloudConsole->setAllowRemoteSend(send);
    ui->acCloudConsoleAllowPortControl->setChecked(control);
    m_cloudConsole->setAllowPortControl(control);
    ui->acCloudConsoleAllowRelay->setChecked(relay);
    m_cloudConsole->setAllowRemoteRelay(relay);
    // Only a stored "on" acts here. A stored "off" leaves the service as it is and fetches no
    // quota.
    if (console) {
        bindCurrentDevice();
        ui->acCloudConsole->setChecked(true);
        m_cloudConsole->setEnabled(true);
        NetworkServices::instance()->fetchCloudQuota(AccountSession::instance()->accessToken());
    }
    updateCloudConsentActions();
    updateLiveSyncIndicator();

    // Remote access that comes back by itself is named once, so a sign-in never opens the
    // ports to a browser or a remote computer without the user seeing it.
    QStringList allowed;
    if (send)
        allowed.append(tr("remote send"));
    if (control)
        allowed.append(tr("remote port control"));
    if (relay)
        allowed.append(tr("Live Relay"));
    // Joins the names as a sentence would: send and relay give "remote send and Live Relay", all
    // three give "remote send, remote port control and Live Relay".
    QString list;
    if (allowed.size() == 1)
        list = allowed.at(0);
    else if (allowed.size() > 1)
        list = tr("%1 and %2")
                   .arg(QStringList(allowed.mid(0, allowed.size() - 1)).join(QStringLiteral(", ")),
                        allowed.last());
    // Stays empty, and so shows nothing, when the console and all three permissions are stored as
    // off.
    QString notice;
    if (console && list.isEmpty())
        notice = tr("Live Console is on again (Cloud menu to change).");
    else if (console)
        notice = tr("Live Console is on again, with %1 allowed (Cloud menu to change).").arg(list);
    else if (!list.isEmpty())
        notice = tr("Allowed again: %1; Live Console stays off (Cloud menu to change).").arg(list);
    if (!notice.isEmpty())
        showStatusNotice(notice, NoticeInfo, -1, QString());
}

void MainWindow::resumeOnlineServices()
{
    // A remembered sign-in renews itself; its reply brings the console switches back.
    restoreAccountSession();
    configureAutoSyncTimer();
}
