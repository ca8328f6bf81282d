// The window's settings-sync members: the automatic sync timer and its dialog, the outcomes
// the coordinator reports (success, deferral, the conflict question, the cloud's settings
// applied or the lists merged) and the one-line sync summary.
#include "app/mainwindow.h"

#include "cloud/session_sync_coordinator.h"
#include "port/config.h"
#include "port/settings_file.h"
#include "port/settings_service.h"
#include "ui/prompts.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>

namespace {

// The dialog's spin box and storedIntervalMinutes() share these bounds, so the box can show every
// value the timer may use.
constexpr int kMinIntervalMinutes = 5;
constexpr int kMaxIntervalMinutes = 1440;
constexpr int kDefaultIntervalMinutes = 30;

// QSettings cannot be copied, so this has to stay a single return of a temporary, which is built
// directly in the caller.
QSettings appStore()
{
    return QSettings(QString::fromLatin1(AppId::kOrganisation),
                     QString::fromLatin1(AppId::kApplication));
}

// The stored interval as used: clamped to 5..1440 minutes; a text that is no number as 0.
int storedIntervalMinutes(const QSettings &settings)
{
    // The default of 30 stands in only for a missing key. A stored "abc" converts to 0 and leaves
    // here as 5, and 2000 leaves as 1440. The lower bound matters because a repeating QTimer with
    // an interval of 0 would fire on every pass of the event loop.
    const int minutes =
        settings.value(QStringLiteral("AccountAutoSyncIntervalMinutes"), kDefaultIntervalMinutes)
            .toInt();
    return qBound(kMinIntervalMinutes, minutes, kMaxIntervalMinutes);
}

// The notice, its history entry and lastSyncSummary() take their wording from here, so they agree.
// The text is translated at each call rather than once at program start.
QString deferredText()
{
    return MainWindow::tr("Cloud settings changed; use Sync Now to resolve.");
}

} // namespace

// Takes its values from the store, not from the caller, so new settings must be written before the
// call. Starting a running timer restarts it, so each call with automatic sync on begins a full
// interval again.
void MainWindow::configureAutoSyncTimer()
{
    if (!m_autoSyncTimer)
        return;
    const QSettings settings = appStore();
    if (settings.value(QStringLiteral("AccountAutoSync"), false).toBool())
        m_autoSyncTimer->start(storedIntervalMinutes(settings) * 60000);
    else
        m_autoSyncTimer->stop();
}

// The widgets are filled from the store and written back only after OK. The dialog lives on the
// stack and owns them, so they go with it on every return.
void MainWindow::on_acAccountSyncSettings_triggered()
{
    QSettings settings = appStore();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("syncSettingsDialog"));
    dialog.setWindowTitle(tr("Sync Settings"));
    auto *form = new QFormLayout(&dialog);
    auto *history = new QCheckBox(tr("Sync send history"), &dialog);
    history->setObjectName(QStringLiteral("syncSendHistory"));
    history->setChecked(settings.value(QStringLiteral("AccountSyncSendHistory"), false).toBool());
    form->addRow(history);
    auto *automatic = new QCheckBox(tr("Sync automatically"), &dialog);
    automatic->setObjectName(QStringLiteral("syncAutomatically"));
    automatic->setChecked(settings.value(QStringLiteral("AccountAutoSync"), false).toBool());
    form->addRow(automatic);
    auto *interval = new QSpinBox(&dialog);
    interval->setObjectName(QStringLiteral("syncInterval"));
    interval->setRange(kMinIntervalMinutes, kMaxIntervalMinutes);
    interval->setSuffix(tr(" min"));
    interval->setValue(storedIntervalMinutes(settings));
    form->addRow(tr("Auto sync interval"), interval);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);

    // Cancel leaves both the store and the running timer untouched.
    if (Prompts::instance().execDialog(&dialog) != QDialog::Accepted)
        return;
    // The lambda reads the widgets through captured references, so it must run while the dialog
    // still exists.
    SettingsFile::update(settings, [&](QSettings &store) {
        store.setValue(QStringLiteral("AccountSyncSendHistory"), history->isChecked());
        store.setValue(QStringLiteral("AccountAutoSync"), automatic->isChecked());
        store.setValue(QStringLiteral("AccountAutoSyncIntervalMinutes"), interval->value());
    });
    configureAutoSyncTimer();
}

// Both kinds of sync leave a history entry, but only a manual one presents a notice. An automatic
// one just takes down the notice held in m_syncNoticeId.
void MainWindow::onSyncSucceeded(bool wasManual)
{
    const QString text = tr("Settings synced");
    appendNoticeHistory(text, NoticeInfo, QString());
    if (wasManual)
        presentNotice(text, NoticeInfo, 3000);
    else
        dismissStatusNotice(m_syncNoticeId);
    updateAccountStatus();
}

void MainWindow::onSyncConflictDeferred()
{
    appendNoticeHistory(deferredText(), NoticeWarning, QString());
    presentNotice(deferredText(), NoticeWarning, 30000);
    updateAccountStatus();
}

// Asks the user and passes one choice to the coordinator on every path, so a dismissed box is
// answered too.
void MainWindow::onSyncConflictChoiceNeeded()
{
    QMessageBox box(this);
    box.setWindowTitle(tr("Sync Settings"));
    box.setText(tr("Cloud settings are different from this computer."));
    box.setInformativeText(tr("Choose which settings to keep for this manual sync."));
    QPushButton *cloud = box.addButton(tr("Use Cloud"), QMessageBox::AcceptRole);
    QPushButton *local = box.addButton(tr("Keep Local"), QMessageBox::DestructiveRole);
    QPushButton *merge = box.addButton(tr("Merge Lists"), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    Prompts::instance().execDialog(&box);

    const QAbstractButton *clicked = box.clickedButton();
    // Starting from Cancel covers the Cancel button, Escape and a box that reports no clicked
    // button. The other three are custom buttons without a standard button code, so they are told
    // apart by pointer.
    SessionSyncCoordinator::ConflictChoice choice = SessionSyncCoordinator::Cancel;
    if (clicked == cloud)
        choice = SessionSyncCoordinator::UseCloud;
    else if (clicked == local)
        choice = SessionSyncCoordinator::KeepLocal;
    else if (clicked == merge)
        choice = SessionSyncCoordinator::MergeLists;
    m_syncCoordinator->resolveConflict(choice);
}

// The cloud's state is adopted through the same path as a merged list; this method adds the
// notice, the history entry and the account status.
void MainWindow::onSyncCloudApplied(const SessionState &state, int language)
{
    // The coordinator stored the language; the interface takes it at the next start.
    Q_UNUSED(language);
    onSyncListsMerged(state);
    const QString text = tr("Cloud settings applied");
    appendNoticeHistory(text, NoticeInfo, QString());
    presentNotice(text, NoticeInfo, 3000);
    updateAccountStatus();
}

// Replaces the window's whole session with the given state, whether merged or taken from the
// cloud. The assignment comes first because the lambda saves m_session, not the parameter.
void MainWindow::onSyncListsMerged(const SessionState &state)
{
    m_session = state;
    QSettings settings = appStore();
    SettingsFile::update(settings,
                         [&](QSettings &store) { SettingsService::save(store, m_session); });
    // The callback is optional; without it the new session is still kept and saved.
    if (m_applySessionToPrimaryPort)
        m_applySessionToPrimaryPort();
}

QString MainWindow::lastSyncSummary() const
{
    // A waiting conflict takes precedence over the time of the last sync, so the summary keeps
    // pointing to the pending decision.
    if (m_syncCoordinator && m_syncCoordinator->hasDeferredConflict())
        return deferredText();
    const QDateTime at = appStore().value(QStringLiteral("AccountLastSyncAt")).toDateTime();
    // A missing or unreadable time converts to an invalid QDateTime, which counts as never synced.
    if (!at.isValid())
        return tr("Not synced yet");
    return tr("Last synced: %1").arg(QLocale().toString(at.toLocalTime(), QLocale::ShortFormat));
}
