// The update check of the main window: asking the service for the latest release, reading
// its reply or failure, and what the user sees (a box for a check the user started, a
// quiet notice for the one 30 s after start).
#include "app/mainwindow.h"

#include "app/update_check.h"
#include "cloud/account_dialog.h"
#include "cloud/session_sync_coordinator.h"
#include "cloud/network_services.h"
#include "port/config.h"
#include "port/utility.h"
#include "ui/prompts.h"

#include "ui_mainwindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

// A box whose texts are shown as written: the service's version must not become markup.
void preparePlainBox(QMessageBox &box, QMessageBox::Icon icon, const QString &text)
{
    box.setIcon(icon);
    box.setWindowTitle(MainWindow::tr("Check for Updates"));
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
}

} // namespace

void MainWindow::checkForUpdates(bool interactive)
{
    if (interactive) {
        m_updateCheckInteractive = true;
        ui->acHelpCheckUpdate->setEnabled(false);
        m_updateNoticeId = showStatusNotice(tr("Checking for updates..."), NoticeInfo, 15000);
    }
    NetworkServices::instance()->fetchLatestRelease(UpdateCheck::platformName());
}

void MainWindow::on_acHelpCheckUpdate_triggered()
{
    checkForUpdates(true);
}

bool MainWindow::finishUpdateCheck()
{
    const bool interactive = m_updateCheckInteractive;
    m_updateCheckInteractive = false;
    ui->acHelpCheckUpdate->setEnabled(true);
    dismissStatusNotice(m_updateNoticeId);
    m_updateNoticeId = 0;
    return interactive;
}

void MainWindow::updateRelease(const QJsonObject &reply)
{
    const bool interactive = finishUpdateCheck();
    const ReleaseInfo info = UpdateCheck::parseReply(reply);
    const QString running = Config::appVersion();
    if (lcApp().isDebugEnabled())
        qCDebug(lcApp) << "[updateRelease] latest" << info.version << "running" << running;

    switch (UpdateCheck::verdict(info, running)) {
    case 0:
        if (interactive) {
            QMessageBox box(this);
            preparePlainBox(box, QMessageBox::Information,
                            tr("You are running the latest version (%1).").arg(running));
            box.setStandardButtons(QMessageBox::Ok);
            Prompts::instance().execDialog(&box);
        }
        break;
    case 1: {
        // Only an https page goes to the desktop: a file: or other address from the reply
        // would start a local handler.
        const QString address = UpdateCheck::chooseAddress(info, Config::downloadsAddress());
        if (!interactive) {
            showStatusNotice(
                tr("Version %1 is available (Help > Check for Updates...)").arg(info.version),
                NoticeInfo, 30000, address);
            break;
        }
        QMessageBox box(this);
        preparePlainBox(
            box, QMessageBox::Information,
            tr("Version %1 is available. You are running %2.").arg(info.version, running));
        box.setInformativeText(tr("Open the download page?"));
        QPushButton *open = box.addButton(tr("Open"), QMessageBox::AcceptRole);
        box.addButton(tr("Later"), QMessageBox::RejectRole);
        box.setDefaultButton(open);
        Prompts::instance().execDialog(&box);
        if (box.clickedButton() == open)
            QDesktopServices::openUrl(QUrl(address));
        break;
    }
    default:
        if (interactive) {
            QMessageBox box(this);
            preparePlainBox(box, QMessageBox::Warning,
                            tr("The server did not report a version for this platform. Please "
                               "try again later."));
            box.setStandardButtons(QMessageBox::Ok);
            Prompts::instance().execDialog(&box);
        }
        break;
    }
}

void MainWindow::updateNetworkError(const QString &domain, const QString &message,
                                    const QString &detail)
{
    if (domain == QLatin1String("release")) {
        if (!finishUpdateCheck())
            return;
        QMessageBox box(this);
        preparePlainBox(box, QMessageBox::Warning, message);
        box.setStandardButtons(QMessageBox::Ok);
        box.setDetailedText(detail);
        Prompts::instance().execDialog(&box);
    }
    if (domain == QLatin1String("account") || domain == QLatin1String("sync")) {
        m_syncCoordinator->handleNetworkError(domain);
        m_accountInfoRequested = false;
        // The account dialog shows its own failures.
        if (domain == QLatin1String("account") &&
            qobject_cast<AccountDialog *>(QApplication::activeModalWidget()))
            return;
        showStatusNotice(message, NoticeError, 15000, detail);
    }
    // The live console, relay and shares listen to the same signal themselves.
}
