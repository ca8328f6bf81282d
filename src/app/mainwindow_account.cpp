// The window's account commands: this computer's device id and binding, the remembered
// sign-in, Sign In, Sign Out and Device Name, every account reply and the account label,
// and the wiring of the settings-sync coordinator at construction.
#include "app/mainwindow.h"

#include "console/cloud_console_service.h"

#include "app/privacy_consent.h"
#include "cloud/account_dialog.h"
#include "cloud/account_session.h"
#include "cloud/device_identity.h"
#include "cloud/network_services.h"
#include "cloud/session_sync_coordinator.h"
#include "port/config.h"
#include "ui/prompts.h"
#include "ui/status_label.h"

#include "ui_mainwindow.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// QSettings can be neither copied nor moved, so the object has to be built in the return statement
// itself, where C++17 constructs it directly in the caller. Naming it first and then returning it
// would not compile.
QSettings appStore()
{
    return QSettings(QString::fromLatin1(AppId::kOrganisation),
                     QString::fromLatin1(AppId::kApplication));
}

// Calls a seam when it is set.
template <typename F, typename... Args> void callSeam(const F &seam, Args &&...args)
{
    if (seam)
        seam(std::forward<Args>(args)...);
}

} // namespace

// ---- construction ----

void MainWindow::setUpAccountAndSync()
{
    m_applySessionToPrimaryPort = [this] { applySessionToPrimaryPort(); };

    NetworkServices *services = NetworkServices::instance();
    // Account replies go to the window and not straight to the coordinator. updateAccount stores a
    // new access token first and only then offers the reply to the coordinator, so a waiting sync
    // finds the fresh sign-in.
    connect(services, &NetworkServices::accountResponse, this, &MainWindow::updateAccount);

    // The coordinator asks the window for these through callbacks at the moment it needs them, so
    // it gets the state and device id of that moment and not those of construction time.
    SessionSyncCoordinator::Hooks hooks;
    hooks.signIn = [this] { return ensureSignedIn(); };
    hooks.currentState = [this] { return currentSessionState(); };
    hooks.deviceId = [this] { return accountCid(); };
    m_syncCoordinator = new SessionSyncCoordinator(std::move(hooks), this);
    SessionSyncCoordinator *sync = m_syncCoordinator;
    connect(services, &NetworkServices::syncResponse, sync,
            &SessionSyncCoordinator::handleSyncResponse);
    connect(sync, &SessionSyncCoordinator::succeeded, this, &MainWindow::onSyncSucceeded);
    connect(sync, &SessionSyncCoordinator::conflictDeferred, this,
            &MainWindow::onSyncConflictDeferred);
    connect(sync, &SessionSyncCoordinator::conflictChoiceNeeded, this,
            &MainWindow::onSyncConflictChoiceNeeded);
    connect(sync, &SessionSyncCoordinator::cloudApplied, this, &MainWindow::onSyncCloudApplied);
    connect(sync, &SessionSyncCoordinator::listsMerged, this, &MainWindow::onSyncListsMerged);
    connect(sync, &SessionSyncCoordinator::began, this, &MainWindow::onSyncBegan);
    connect(sync, &SessionSyncCoordinator::failed, this, &MainWindow::onSyncFailed);
    connect(sync, &SessionSyncCoordinator::cancelled, this, &MainWindow::onSyncCancelled);
    connect(sync, &SessionSyncCoordinator::incompatible, this, &MainWindow::onSyncIncompatible);
    connect(sync, &SessionSyncCoordinator::signInExpired, this, &MainWindow::onSyncSignInExpired);

    connect(services, &NetworkServices::cloudQuotaResponse, this, &MainWindow::updateQuota);
    connect(AccountSession::instance(), &AccountSession::changed, this,
            &MainWindow::updateAccountStatus);
    // Stopped before its handler is connected, so the wiring alone sets off no automatic sync.
    // configureAutoSyncTimer sets the timer up at start, after a login reply and at sign-out.
    m_autoSyncTimer->stop();
    connect(m_autoSyncTimer, &QTimer::timeout, this, &MainWindow::runAutomaticSync);
    connect(PrivacyConsentEvents::instance(), &PrivacyConsentEvents::withdrawing, this,
            &MainWindow::stopOnlineServices);
}

// Draws the label from the state at hand first. A restored sign-in shows up only when a reply with
// an access token reaches updateAccount, which sets up the timer and refreshes the label again.
void MainWindow::startAccountAndSync()
{
    updateAccountStatus();
    configureAutoSyncTimer();
    restoreAccountSession();
}

// ---- device id and binding ----

QString MainWindow::accountCid() const
{
    // Read from the store on each call. A missing key gives an empty string, which is passed on as
    // it is; no id is created here.
    return appStore().value(QStringLiteral("ValueD")).toString();
}

// Sends the device id, name and version under the current access token, and does nothing when
// signed out. A refusal comes back through updateAccount, which shows codes starting with
// "device_" as a notice.
void MainWindow::bindCurrentDevice()
{
    AccountSession *session = AccountSession::instance();
    if (!session->isSignedIn())
        return;
    NetworkServices::instance()->bindDevice(session->accessToken(), accountCid(),
                                            DeviceIdentity::name(), Config::appVersion());
}

void MainWindow::restoreAccountSession()
{
    AccountSession *session = AccountSession::instance();
    // Without consent no request leaves the computer, even if a sign-in is remembered. A session
    // already signed in needs no renewal here.
    if (PrivacyConsent::given() && session->hasRefreshToken() && !session->isSignedIn())
        session->requestTokenRefresh(accountCid());
}

// ---- commands ----

void MainWindow::on_acAccountSignIn_triggered()
{
    AccountDialog dialog(this);
    Prompts::instance().execDialog(&dialog);
    // The dialog's result is not looked at: the label is drawn from the session, so it is right
    // after a cancelled dialog as well as after a sign-in.
    updateAccountStatus();
}

void MainWindow::on_acAccountSignOut_triggered()
{
    const QString reason = tr("You signed out.");
    m_cloudConsole->revokeAllShares(reason);
    // A relay this computer serves without a share would otherwise keep the port open to
    // a remote operator of the account that just left.
    m_cloudConsole->stopAllRelays(reason);
    AccountSession *session = AccountSession::instance();
    // Has to come before clear(), while the session still holds the tokens this request sends. A
    // refresh token alone is enough, as when a remembered sign-in has not been renewed yet.
    if (session->hasRefreshToken() || session->isSignedIn())
        NetworkServices::instance()->logoutAccount(session->accessToken(), session->refreshToken());
    session->clear();
    // Without this reset the flag would stay true, and the next sign-in in the same run would skip
    // restoreCloudTogglesIfSignedIn.
    m_cloudTogglesRestored = false;
    configureAutoSyncTimer();
    updateAccountStatus();
}

void MainWindow::on_acAccountDeviceName_triggered()
{
    const QString defaultName = DeviceIdentity::defaultName(accountCid(), QSysInfo::productType());

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("deviceNameDialog"));
    dialog.setWindowTitle(tr("Device Name"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *hint = new QLabel(tr("The name this computer shows in your account, Live Console and "
                               "Live Share. Leave it empty to use %1.")
                                .arg(defaultName),
                            &dialog);
    hint->setWordWrap(true);
    // The hint contains the default device name, which must not be read as markup.
    hint->setTextFormat(Qt::PlainText);
    layout->addWidget(hint);
    auto *edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("deviceNameEdit"));
    // Set before setText below, so a longer stored name is cut to 64 characters as well.
    edit->setMaxLength(64);
    edit->setPlaceholderText(defaultName);
    // Filled from the stored setting and not with the default, so a computer without a name of its
    // own shows an empty field with the default as placeholder.
    edit->setText(appStore().value(QStringLiteral("DeviceName")).toString());
    layout->addWidget(edit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    if (Prompts::instance().execDialog(&dialog) != QDialog::Accepted)
        return;
    DeviceIdentity::setName(edit->text());
    // Binding again carries the new name to the account. When signed out, the name goes along with
    // the binding that follows the next login reply.
    if (AccountSession::instance()->isSignedIn())
        bindCurrentDevice();
    showStatusNotice(tr("Device name saved."), NoticeInfo);
}

// ---- replies ----

void MainWindow::updateAccount(const QJsonObject &response)
{
    // A reply that arrives after consent was withdrawn is dropped here, before it can sign the
    // session in.
    if (response.value(QLatin1String("type")).toString() != QLatin1String("account") ||
        !PrivacyConsent::given())
        return;
    // A missing status, or one that is not a JSON boolean, counts as failure: the number 1 and the
    // string "true" both give false.
    const bool ok = response.value(QLatin1String("status")).toBool(false);
    AccountSession *session = AccountSession::instance();
    // Only replies with a token change the session. They are applied first because the binding and
    // the quota request below both read the new token from it.
    if (ok && response.contains(QLatin1String("access_token"))) {
        session->applyLoginResponse(response);
        bindCurrentDevice();
        configureAutoSyncTimer();
        NetworkServices::instance()->fetchCloudQuota(session->accessToken());
        // Later token replies pass through here too, so the flag limits the restore to once per
        // sign-in. It is set before the call, so a reply handled during the restore cannot start a
        // second one.
        if (!m_cloudTogglesRestored && session->isSignedIn()) {
            m_cloudTogglesRestored = true;
            restoreCloudTogglesIfSignedIn();
        }
    }

    const QString description = response.value(QLatin1String("description")).toString();
    const QString expired = description.isEmpty() ? tr("Sign in has expired.") : description;
    // The coordinator has first claim on the reply, success or failure. If it returns true,
    // nothing below runs: no box opens and the request flag keeps its value.
    if (m_syncCoordinator && m_syncCoordinator->handleAccountResponse(ok, expired))
        return;

    if (ok) {
        if (m_accountInfoRequested) {
            // Cleared before the modal box opens. Replies still arrive while the box is up, and
            // with the flag set they would open another one.
            m_accountInfoRequested = false;
            showAccountInfo(response.value(QLatin1String("user")).toObject());
        }
        updateAccountStatus();
        return;
    }
    // Nobody is waiting for this answer, so no box interrupts the user. A code starting with
    // "device_" gives a status notice; other failures only refresh the label.
    if (!m_accountInfoRequested) {
        if (response.value(QLatin1String("code")).toString().startsWith(QLatin1String("device_")))
            showStatusNotice(description.isEmpty() ? tr("Device binding failed.") : description,
                             NoticeError);
        updateAccountStatus();
        return;
    }
    m_accountInfoRequested = false;
    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(tr("My Account"));
    // The description comes from the reply and is shown literally, not as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(description.isEmpty() ? tr("Request failed.") : description);
    box.setStandardButtons(QMessageBox::Ok);
    Prompts::instance().execDialog(&box);
    updateAccountStatus();
}

void MainWindow::updateQuota(const QJsonObject &reply)
{
    AccountSession::instance()->applyQuotaResponse(reply);
}

void MainWindow::showAccountInfo(const QJsonObject &user)
{
    const AccountSession *session = AccountSession::instance();
    // Both values go in through one two-argument arg() call, which replaces in a single pass. A
    // username such as "%2" therefore stays as typed, where chained calls would substitute into
    // it.
    const QString row = QStringLiteral("<tr><td align=right>%1</td><td>%2</td></tr>");
    QString traffic;
    // The quota comes in a reply of its own, requested after login. The text is built once, so an
    // open box keeps showing the loading row until the user opens it again.
    if (!session->quotaKnown()) {
        traffic = row.arg(tr("Cloud traffic:"), tr("Loading…"));
    } else {
        const auto pair = [](qint64 used, qint64 limit) {
            return QStringLiteral("%1 / %2").arg(formatTrafficBytes(used),
                                                 formatTrafficBytes(limit));
        };
        traffic =
            row.arg(tr("Monitor this month:"), pair(session->upUsed(), session->upFreeLimit())) +
            row.arg(tr("Send this month:"), pair(session->downUsed(), session->downFreeLimit())) +
            row.arg(tr("Top-up balance:"), formatTrafficBytes(session->purchasedBytes()));
    }
    // The box renders rich text, so the email and username are escaped. An absent "confirmed"
    // field reads as false and shows as pending.
    const QString text =
        QStringLiteral("<table>") +
        row.arg(tr("Email:"), user.value(QLatin1String("email")).toString().toHtmlEscaped()) +
        row.arg(tr("Username:"), user.value(QLatin1String("username")).toString().toHtmlEscaped()) +
        row.arg(tr("Status:"), user.value(QLatin1String("confirmed")).toBool()
                                   ? tr("Confirmed")
                                   : tr("Pending review")) +
        traffic + QStringLiteral("</table>");

    QMessageBox box(this);
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(tr("My Account"));
    box.setTextFormat(Qt::RichText);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    QPushButton *topUp = box.addButton(tr("Top Up Traffic"), QMessageBox::ActionRole);
    Prompts::instance().execDialog(&box);
    // Compared by pointer because a button added with a role has no standard button value to test
    // for.
    if (box.clickedButton() == topUp)
        openURL(Config::dasHostAddress() + QStringLiteral("/telemetry/traffic"));
}

void MainWindow::updateAccountStatus()
{
    // Without a label the whole update is skipped, the menu commands included.
    if (!accountLabel)
        return;
    const AccountSession *session = AccountSession::instance();
    const bool signedIn = session->isSignedIn();
    // A user name is the user's own text, never markup.
    accountLabel->setTextFormat(Qt::PlainText);
    accountLabel->setStatusText(signedIn ? session->displayName() : tr("Not signed in"));
    const QString click = tr("Click for recent messages");
    accountLabel->setToolTip(signedIn ? lastSyncSummary() + QLatin1Char('\n') + click : click);
    // Sign In and Sign Out are never visible together. The account menu adds both actions and
    // relies on this to show just the one that applies, while My Account stays in place and is
    // only disabled.
    ui->acAccountSignIn->setVisible(!signedIn);
    ui->acAccountSignIn->setEnabled(!signedIn);
    ui->acAccountSignOut->setVisible(signedIn);
    ui->acAccountSignOut->setEnabled(signedIn);
    ui->acAccountMe->setEnabled(signedIn);
}
