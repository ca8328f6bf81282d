// The window's side of the online services: the sign-in that several commands share, My
// Account, Sync Now and the timer's sync, Delete Account, the notices and boxes of the
// sync and the relays, the device-identity conflict, the privacy dialog and what
// withdrawing the consent ends.
#include "app/mainwindow.h"

#include "app/privacy_consent.h"
#include "app/quota_info_bar.h"
#include "cloud/account_dialog.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "cloud/session_sync_coordinator.h"
#include "console/cloud_console_service.h"
#include "console/manage_guest_shares_dialog.h"
#include "port/config.h"
#include "terminal/serialportwidget.h"
#include "ui/prompts.h"

#include "ui_mainwindow.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A modal warning box over the window with only OK; the text is shown as typed, since it
// may come from the service.
void warningBox(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    Prompts::instance().execDialog(&box);
}

} // namespace

bool MainWindow::ensureSignedIn()
{
    AccountSession *session = AccountSession::instance();
    if (session->isSignedIn())
        return true;
    int result = 0;
    {
        AccountDialog dialog(this);
        result = Prompts::instance().execDialog(&dialog);
    }
    updateAccountStatus();
    return result == QDialog::Accepted && session->isSignedIn();
}

void MainWindow::on_acAccountMe_triggered()
{
    if (!ensureSignedIn())
        return;
    AccountSession *session = AccountSession::instance();
    setAccountInfoRequested(true);
    NetworkServices::instance()->fetchAccount(session->accessToken());
    NetworkServices::instance()->fetchCloudQuota(session->accessToken());
}

void MainWindow::on_acAccountSyncNow_triggered()
{
    m_syncCoordinator->start(SessionSyncCoordinator::Manual);
}

void MainWindow::runAutomaticSync()
{
    if (!PrivacyConsent::given())
        return;
    m_syncCoordinator->start(SessionSyncCoordinator::Automatic);
}

void MainWindow::on_acAccountDelete_triggered()
{
    const QString address = Config::dasHostAddress() +
                            QLatin1String("/dashboard/account/delete?lang=") + uiLanguageTag();
    if (!QDesktopServices::openUrl(QUrl(address))) {
        warningBox(this, tr("Delete Account"),
                   tr("Could not open the browser. Visit %1 to delete your account.").arg(address));
        return;
    }
    showStatusNotice(tr("Opened the account deletion page in your browser."), NoticeInfo);
}

void MainWindow::on_acCloudManageShares_triggered()
{
    if (!AccountSession::instance()->isSignedIn() && !ensureSignedIn())
        return;
    // Not modal, and each use opens a window of its own.
    auto *dialog = new ManageGuestSharesDialog(m_cloudConsole, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void MainWindow::createNoticeBar()
{
    // A strip in row 0 of the central grid, above the panes in row 1, shown exactly while
    // its bar is (the window's event filter follows the bar's show and hide).
    m_quotaBars = new QWidget(ui->centralwidget);
    m_quotaBars->setObjectName(QStringLiteral("quotaBars"));
    auto *layout = new QVBoxLayout(m_quotaBars);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_noticeBar = new QuotaInfoBar(m_quotaBars);
    layout->addWidget(m_noticeBar);
    ui->gridLayout->addWidget(m_quotaBars, 0, 0);
    m_quotaBars->hide();
    m_noticeBar->installEventFilter(this);
}

bool MainWindow::followNoticeBar(QObject *watched, QEvent *event)
{
    if (!m_noticeBar || watched != m_noticeBar || !m_quotaBars)
        return false;
    if (event->type() == QEvent::ShowToParent)
        m_quotaBars->show();
    else if (event->type() == QEvent::HideToParent)
        m_quotaBars->hide();
    return false;
}

void MainWindow::on_acHelpPrivacy_triggered()
{
    PrivacyConsentDialog::openFor(this);
}

// ---- sync outcomes ----

void MainWindow::onSyncBegan()
{
    setSyncNoticeId(presentNotice(tr("Syncing..."), NoticeInfo, 60000));
}

void MainWindow::clearSyncNotice()
{
    // Only this sync's own notice goes; one that replaced it stays.
    if (m_syncNoticeId != 0 && m_syncNoticeId == noticeSerial)
        clearStatusNotice();
    m_syncNoticeId = 0;
}

void MainWindow::onSyncCancelled()
{
    clearSyncNotice();
}

void MainWindow::onSyncIncompatible()
{
    clearSyncNotice();
    warningBox(this, tr("Sync Settings"), tr("Cloud settings are not compatible."));
}

void MainWindow::onSyncFailed(const QString &message, bool wasManual)
{
    const QString text = message.isEmpty() ? tr("Sync failed.") : message;
    if (wasManual) {
        clearSyncNotice();
        appendNoticeHistory(text, NoticeError, QString());
        warningBox(this, tr("Sync Settings"), text);
        return;
    }
    m_syncNoticeId = 0;
    showStatusNotice(text, NoticeError);
}

void MainWindow::onSyncSignInExpired(const QString &message, bool wasAutomatic)
{
    if (wasAutomatic) {
        showStatusNotice(message, NoticeWarning);
        return;
    }
    warningBox(this, tr("Account"), message);
}

// ---- live services ----

void MainWindow::onRelayEngaged(const QString &portKey, const QString &guestName)
{
    Q_UNUSED(portKey);
    const QString text =
        guestName.isEmpty()
            ? tr("A remote operator is using this port (Cloud > Live Relay to stop).")
            : tr("Guest %1 is using this port (Cloud > Share Port with a Guest… to stop).")
                  .arg(guestName);
    showStatusNotice(text, NoticeWarning, 15000);
}

void MainWindow::onRelayEnded(const QString &portKey, const QString &reason)
{
    Q_UNUSED(portKey);
    showStatusNotice(tr("Live Relay ended: %1").arg(reason), NoticeInfo, 15000);
}

void MainWindow::onCloudConsoleCidConflict()
{
    const QString text =
        tr("Another running copy of Pelorin is using this computer's device identity \u2014 "
           "usually a second copy on this computer, or a copy of this system on another "
           "machine. The two take each other's remote commands, so Live Console and Live "
           "Relay actions fail at random. Close one of them.");
    showStatusNotice(text, NoticeWarning, 30000);
    if (m_noticeBar)
        m_noticeBar->enqueue(5, text);
}

void MainWindow::stopOnlineServices()
{
    // 1. Only the live-relay panes close; the others keep their ports.
    for (SerialPortWidget *pane : portWidgets) {
        if (pane && pane->runState() != kStopped && pane->settings().mode == int(LiveRelayMode))
            pane->stop();
    }
    // 2. Guest shares end while the consent still lets the service hear of it, and the
    // relays this computer serves without a share end with them.
    const QString reason = tr("Online features were turned off.");
    m_cloudConsole->revokeAllShares(reason);
    m_cloudConsole->stopAllRelays(reason);
    // 3. and 4. The live console goes off with its permissions.
    m_cloudConsole->setEnabled(false);
    ui->acCloudConsole->setChecked(false);
    // Live Relay is offered by itself, console or not: it goes off with the consent too.
    m_cloudConsole->setAllowRemoteRelay(false);
    ui->acCloudConsoleAllowRelay->setChecked(false);
    updateCloudConsentActions();
    updateLiveSyncIndicator();
    // 5. No automatic sync.
    m_autoSyncTimer->stop();
    // 6. Signed out on the service as Sign Out does, while the consent still lets the
    // request out: clearing alone would leave the refresh token valid there.
    AccountSession *session = AccountSession::instance();
    if (session->hasRefreshToken() || session->isSignedIn())
        NetworkServices::instance()->logoutAccount(session->accessToken(), session->refreshToken());
    session->clear();
    // 7.
    m_cloudTogglesRestored = false;
    updateAccountStatus();
    // 8.
    showStatusNotice(tr("Online features are off. Pelorin keeps working offline."), NoticeInfo);
}
