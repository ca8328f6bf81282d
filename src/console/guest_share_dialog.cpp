/*
 * Lets the owner invite a guest to one port, with a form page and a page for the running share.
 * onCreate checks the form and hands the request to the service; the dialog then changes only on
 * the service's signals, which it sorts by port key or share id. m_share is its copy of the share
 * on display, and an empty id means there is none. While a share runs, a timer redraws the time
 * left and has the service fetch its list, whose changes come back as signals.
 */
#include "console/guest_share_dialog.h"

#include "cloud/device_identity.h"
#include "port/config.h"
#include "port/settings_file.h"
#include "port/settings_service.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The level is stored as its index in kWebLevels, so reordering that array would change what saved
// settings mean.
const QString kWebLevelKey = QStringLiteral("remoteAssist/webLevel");
const QString kAllowRelayKey = QStringLiteral("remoteAssist/allowRelay");
// The browser levels in the order of the form's choice; the index is the level.
const char *const kWebLevels[] = {"none", "view", "send", "control"};

// QSettings cannot be copied; returning it works because the temporary is built directly in the
// caller's variable.
QSettings shareSettings()
{
    return QSettings(QString::fromLatin1(AppId::kOrganisation),
                     QString::fromLatin1(AppId::kApplication));
}

// The local time of a moment (ms since the Unix epoch) as "HH:mm".
QString clockTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("HH:mm"));
}

// The stretch on both sides keeps the row in the middle, also when one of its buttons is hidden.
void centredRow(QVBoxLayout *layout, const QList<QPushButton *> &buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton *button : buttons)
        row->addWidget(button);
    row->addStretch();
    layout->addLayout(row);
}

} // namespace

// Rounds down to whole minutes: 3599999 ms gives "59 min", 3600000 gives "1 h 0 min", 5430000
// gives "1 h 30 min", and less than a minute gives "0 min".
QString guestShareTimeLeft(qint64 remainingMs)
{
    const qint64 minutes = remainingMs / 60000;
    if (remainingMs < 3600000)
        return GuestShareDialog::tr("%1 min").arg(minutes);
    return GuestShareDialog::tr("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

// The order matters: both pages and the timers must exist before the share lookup, because
// showSharing and onPortGone write to their widgets and start or rely on them. The port name is
// settled before buildForm, which puts it into the label.
GuestShareDialog::GuestShareDialog(CloudConsoleService *service, ConsolePort *port,
                                   const QString &portName, QWidget *parent)
    : QDialog(parent), m_service(service), m_port(port),
      m_nowMs([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    if (m_port) {
        // The key is kept as text because the port can go away while its share still has to be
        // recognised.
        m_portKey = m_port->consolePortKey();
        m_portObject = m_port->eventSource();
        // A pane that goes while the dialog is open leaves no port to share again.
        if (m_portObject)
            connect(m_portObject, &QObject::destroyed, this, &GuestShareDialog::onPortGone);
    }
    m_portName = portName.isEmpty() ? m_portKey : portName;

    setWindowTitle(tr("Share Port with a Guest"));
    resize(520, 440);

    m_pages = new QStackedWidget(this);
    buildForm();
    buildSharing();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addWidget(buttons);

    m_tickTimer = new QTimer(this);
    m_tickTimer->setObjectName(QStringLiteral("shareTickTimer"));
    m_tickTimer->setInterval(kTickMs);
    connect(m_tickTimer, &QTimer::timeout, this, &GuestShareDialog::onTick);
    m_copyNoteTimer = new QTimer(this);
    m_copyNoteTimer->setObjectName(QStringLiteral("copyNoteTimer"));
    m_copyNoteTimer->setSingleShot(true);
    m_copyNoteTimer->setTimerType(Qt::CoarseTimer);
    m_copyNoteTimer->setInterval(kCopyNoteMs);
    // refreshStatus writes the guest line anew, which replaces the copy note. After the end of a
    // share it would leave that line alone, so it is not called.
    connect(m_copyNoteTimer, &QTimer::timeout, this, [this] {
        if (!m_ended)
            refreshStatus();
    });

    if (m_service) {
        connect(m_service, &CloudConsoleService::shareCreated, this,
                &GuestShareDialog::onShareCreated);
        connect(m_service, &CloudConsoleService::shareChanged, this,
                &GuestShareDialog::onShareChanged);
        connect(m_service, &CloudConsoleService::shareEnded, this, &GuestShareDialog::onShareEnded);
        connect(m_service, &CloudConsoleService::shareFailed, this,
                &GuestShareDialog::onShareFailed);
        // Opening the dialog for a port that is already shared resumes that share instead of
        // offering the form. shares() is sorted newest first, so the first match is the latest.
        if (!m_portKey.isEmpty()) {
            for (const GuestShare &share : m_service->shares()) {
                if (share.portKey == m_portKey) {
                    m_share = share;
                    break;
                }
            }
        }
    }
    if (!m_share.shareId.isEmpty()) {
        showSharing();
    } else {
        m_pages->setCurrentWidget(m_formPage);
        refreshOthers();
    }
    // Runs after the page is chosen and covers a dialog made without a port: the form can be read,
    // but nothing can be created.
    if (!m_port)
        onPortGone();
}

GuestShareDialog::~GuestShareDialog() = default;

// A share on display is redrawn at once, so its remaining time follows the new clock without
// waiting for a tick.
void GuestShareDialog::setClock(std::function<qint64()> nowMs)
{
    m_nowMs = std::move(nowMs);
    if (!m_share.shareId.isEmpty())
        refreshStatus();
}

void GuestShareDialog::buildForm()
{
    m_formPage = new QWidget(m_pages);
    auto *form = new QFormLayout(m_formPage);

    auto *portLabel = new QLabel(m_portName, m_formPage);
    portLabel->setObjectName(QStringLiteral("sharePortLabel"));
    QFont bold = portLabel->font();
    bold.setWeight(QFont::Bold);
    portLabel->setFont(bold);
    form->addRow(tr("Port"), portLabel);

    m_durationCombo = new QComboBox(m_formPage);
    m_durationCombo->setObjectName(QStringLiteral("shareDurationCombo"));
    // Paired by index with kDurations, whose values are seconds; a change to one needs the same
    // change to the other.
    const QString durationTexts[] = {tr("1 hour"), tr("4 hours"), tr("12 hours"), tr("24 hours")};
    for (int i = 0; i < 4; ++i)
        m_durationCombo->addItem(durationTexts[i], kDurations[i]);
    // Selects 12 hours (43200 s) by value, so the default does not depend on its position.
    m_durationCombo->setCurrentIndex(m_durationCombo->findData(43200));
    form->addRow(tr("Valid for"), m_durationCombo);

    m_passcodeEdit = new QLineEdit(m_formPage);
    m_passcodeEdit->setObjectName(QStringLiteral("sharePasscodeEdit"));
    // The field enforces the upper limit only; onCreate checks the lower one, since a half-typed
    // passcode has to be allowed here.
    m_passcodeEdit->setMaxLength(16);
    m_passcodeEdit->setPlaceholderText(tr("Optional, 4–16 characters"));
    form->addRow(tr("Passcode"), m_passcodeEdit);

    m_labelEdit = new QLineEdit(m_formPage);
    m_labelEdit->setObjectName(QStringLiteral("shareLabelEdit"));
    m_labelEdit->setMaxLength(64);
    m_labelEdit->setPlaceholderText(tr("What the guest sees"));
    m_labelEdit->setText(tr("%1 · %2").arg(DeviceIdentity::name(), m_portName));
    form->addRow(tr("Label"), m_labelEdit);

    m_webCombo = new QComboBox(m_formPage);
    m_webCombo->setObjectName(QStringLiteral("shareWebCombo"));
    const QString levelTexts[] = {tr("Not allowed"), tr("View only"), tr("View and send"),
                                  tr("View, send and port control")};
    for (int i = 0; i < 4; ++i)
        m_webCombo->addItem(levelTexts[i], QString::fromLatin1(kWebLevels[i]));
    QSettings settings = shareSettings();
    // Bounded before it indexes kWebLevels, because the settings file can hold anything: 7 becomes
    // 3, text that is no number becomes 0, and a missing entry gives 1, "view".
    const int level = qBound(0, settings.value(kWebLevelKey, 1).toInt(), 3);
    m_webCombo->setCurrentIndex(m_webCombo->findData(QString::fromLatin1(kWebLevels[level])));
    form->addRow(tr("In a browser"), m_webCombo);

    m_relayCheck =
        new QCheckBox(tr("Also as a real serial port in Pelorin (Live Relay)"), m_formPage);
    m_relayCheck->setObjectName(QStringLiteral("shareRelayCheck"));
    // Raw port access for a guest only once the owner has chosen it.
    m_relayCheck->setChecked(settings.value(kAllowRelayKey, false).toBool());
    form->addRow(m_relayCheck);

    for (const QString &text :
         {tr("A browser guest sees decoded text that passes through the cloud; a relay moves "
             "raw bytes the cloud never reads."),
          tr("The guest needs no account and pays nothing. Traffic counts toward your cloud "
             "allowance: about 81 MB per hour at 115200 baud full rate.")}) {
        auto *note = new QLabel(text, m_formPage);
        note->setWordWrap(true);
        form->addRow(note);
    }

    m_formStatus = new QLabel(m_formPage);
    m_formStatus->setObjectName(QStringLiteral("shareFormStatus"));
    m_formStatus->setWordWrap(true);
    form->addRow(m_formStatus);

    m_createButton = new QPushButton(tr("Create Invite"), m_formPage);
    m_createButton->setObjectName(QStringLiteral("shareCreateButton"));
    m_createButton->setDefault(true);
    connect(m_createButton, &QPushButton::clicked, this, &GuestShareDialog::onCreate);
    form->addRow(m_createButton);

    m_pages->addWidget(m_formPage);
}

// Builds the page empty. showSharing and refreshStatus fill it, so the same widgets serve one
// share after another.
void GuestShareDialog::buildSharing()
{
    m_sharingPage = new QWidget(m_pages);
    auto *layout = new QVBoxLayout(m_sharingPage);

    // Creates a centred line and adds it to the layout, so the order of the calls is the order on
    // the page. The code, link and passcode can be selected with the mouse.
    const auto centredLabel = [this, layout](const QString &name, bool wrap, bool selectable) {
        auto *label = new QLabel(m_sharingPage);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(wrap);
        if (selectable)
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
        return label;
    };

    m_codeLabel = centredLabel(QStringLiteral("shareCodeLabel"), false, true);
    QFont code(defaultMonospaceFamily());
    code.setStyleHint(QFont::Monospace);
    code.setPointSize(m_codeLabel->font().pointSize() + 10);
    code.setLetterSpacing(QFont::PercentageSpacing, 115);
    m_codeLabel->setFont(code);
    m_linkLabel = centredLabel(QStringLiteral("shareLinkLabel"), true, true);

    m_copyCodeButton = new QPushButton(tr("Copy Code"), m_sharingPage);
    m_copyCodeButton->setObjectName(QStringLiteral("shareCopyCodeButton"));
    m_copyLinkButton = new QPushButton(tr("Copy Link"), m_sharingPage);
    m_copyLinkButton->setObjectName(QStringLiteral("shareCopyLinkButton"));
    centredRow(layout, {m_copyCodeButton, m_copyLinkButton});
    // The text is read from m_share at the click, not when the button is built, so it belongs to
    // the share then on display.
    connect(m_copyCodeButton, &QPushButton::clicked, this,
            [this] { copyToClipboard(m_share.code, tr("Code copied.")); });
    connect(m_copyLinkButton, &QPushButton::clicked, this,
            [this] { copyToClipboard(m_share.link, tr("Link copied.")); });

    m_passcodeLabel = centredLabel(QStringLiteral("sharePasscodeLabel"), false, true);
    m_waysLabel = centredLabel(QStringLiteral("shareWaysLabel"), true, false);
    m_expiryLabel = centredLabel(QStringLiteral("shareExpiryLabel"), false, false);
    m_guestLabel = centredLabel(QStringLiteral("shareGuestLabel"), true, false);

    m_disconnectButton = new QPushButton(tr("Disconnect Guest"), m_sharingPage);
    m_disconnectButton->setObjectName(QStringLiteral("shareDisconnectButton"));
    m_stopButton = new QPushButton(tr("Stop Sharing"), m_sharingPage);
    m_stopButton->setObjectName(QStringLiteral("shareStopButton"));
    m_againButton = new QPushButton(tr("Share Again"), m_sharingPage);
    m_againButton->setObjectName(QStringLiteral("shareAgainButton"));
    centredRow(layout, {m_disconnectButton, m_stopButton, m_againButton});
    // Stops the relay on this port but does not revoke the share, so the invite stays valid.
    connect(m_disconnectButton, &QPushButton::clicked, this, [this] {
        if (m_service)
            m_service->stopRelayOn(m_portKey, tr("Disconnected by the owner."));
    });
    // Only asks the service. The page changes when shareEnded comes back, the same path as for an
    // expiry or a revocation from elsewhere.
    connect(m_stopButton, &QPushButton::clicked, this, [this] {
        if (m_service)
            m_service->revokeShare(m_share.shareId, tr("You stopped sharing."));
    });
    connect(m_againButton, &QPushButton::clicked, this, &GuestShareDialog::shareAgain);

    m_othersHeading = new QLabel(tr("Other shares on this computer"), m_sharingPage);
    m_othersHeading->setObjectName(QStringLiteral("shareOthersHeading"));
    layout->addWidget(m_othersHeading);
    m_othersList = new QListWidget(m_sharingPage);
    m_othersList->setObjectName(QStringLiteral("shareOthersList"));
    m_othersList->setMaximumHeight(90);
    m_othersList->setSelectionMode(QAbstractItemView::NoSelection);
    m_othersList->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_othersList);
    layout->addStretch();

    m_pages->addWidget(m_sharingPage);
}

// Checks the input before anything is saved or sent, and each refusal leaves the form usable with
// its reason in the status line.
void GuestShareDialog::onCreate()
{
    const QString passcode = m_passcodeEdit->text().trimmed();
    // Applied after trimming: blanks alone count as no passcode and pass, while " ab " is two
    // characters and is refused.
    if (passcode.size() >= 1 && passcode.size() <= 3) {
        m_formStatus->setText(tr("A passcode is 4–16 characters."));
        return;
    }
    const int levelIndex = m_webCombo->currentIndex();
    const QString level = m_webCombo->currentData().toString();
    const bool relay = m_relayCheck->isChecked();
    // Such a share would admit nobody, neither in a browser nor through a relay.
    if (level == QLatin1String("none") && !relay) {
        m_formStatus->setText(tr("Allow at least one way in: the browser, Pelorin, or both."));
        return;
    }
    if (!m_port || !m_service) {
        onPortGone();
        return;
    }
    // Saved before the service answers, so the choices are offered next time even if this creation
    // fails.
    QSettings settings = shareSettings();
    SettingsFile::update(settings, [&](QSettings &store) {
        store.setValue(kWebLevelKey, levelIndex);
        store.setValue(kAllowRelayKey, relay);
    });

    m_createButton->setEnabled(false);
    m_formStatus->setText(tr("Creating the invite…"));
    // Must be set before createShare, which can emit shareFailed from inside the call:
    // onShareFailed ignores a failure while this is false, and the form would stay at "Creating
    // the invite…" with its button disabled.
    m_creating = true;
    m_service->createShare(m_port, m_durationCombo->currentData().toInt(), passcode,
                           m_labelEdit->text().trimmed(), level, relay);
}

// Puts m_share on the sharing page and starts the ticks. m_share must be set first; the
// constructor uses this for a share found running and onShareCreated for a new one.
void GuestShareDialog::showSharing()
{
    m_ended = false;
    m_codeLabel->setText(m_share.code);
    m_linkLabel->setText(m_share.link);
    m_passcodeLabel->setVisible(!m_share.passcode.isEmpty());
    m_passcodeLabel->setText(tr("Passcode: %1").arg(m_share.passcode));

    QStringList ways;
    // Level 0, which also covers unknown words, adds no browser entry. A view-only share with a
    // relay reads "browser: view only · Pelorin: real serial port".
    switch (CloudConsoleService::webLevel(m_share.web)) {
    case 1:
        ways.append(tr("browser: view only"));
        break;
    case 2:
        ways.append(tr("browser: view and send"));
        break;
    case 3:
        ways.append(tr("browser: view, send and port control"));
        break;
    default:
        break;
    }
    if (m_share.relay)
        ways.append(tr("Pelorin: real serial port"));
    m_waysLabel->setText(tr("Opens in %1").arg(ways.join(QStringLiteral(" · "))));

    refreshStatus();
    refreshOthers();
    m_pages->setCurrentWidget(m_sharingPage);
    m_tickTimer->start();
}

// Redraws what changes during a share: the time, the buttons and the guests. It only reads
// m_share, so it can be called at any time once the pages are built.
void GuestShareDialog::refreshStatus()
{
    if (m_share.expiresAt > 0) {
        const qint64 now = m_nowMs();
        // Only the text changes here. The share ends when the service says so, through
        // onShareEnded.
        if (now >= m_share.expiresAt)
            m_expiryLabel->setText(tr("Expired — the share admits no new guests."));
        else
            m_expiryLabel->setText(tr("Expires at %1 (in %2)")
                                       .arg(clockTime(m_share.expiresAt),
                                            guestShareTimeLeft(m_share.expiresAt - now)));
    }
    // Returns before the guest line is written, so the reason that onShareEnded put there stays
    // readable.
    if (m_ended) {
        m_disconnectButton->setEnabled(false);
        m_stopButton->setEnabled(false);
        m_againButton->setVisible(true);
        return;
    }
    m_againButton->setVisible(false);
    m_stopButton->setEnabled(true);
    // Depends on the relay guest alone. Browser guests are listed below but do not enable the
    // button, since it stops a relay.
    m_disconnectButton->setEnabled(!m_share.guestName.isEmpty());
    QString guest =
        m_share.guestName.isEmpty()
            ? tr("Waiting for a guest…")
            : tr("%1 connected since %2").arg(m_share.guestName, clockTime(m_share.guestSince));
    if (!m_share.webGuests.isEmpty())
        guest += QLatin1Char('\n') +
                 tr("Watching in a browser: %1").arg(m_share.webGuests.join(QStringLiteral(", ")));
    m_guestLabel->setText(guest);
}

// Rebuilds the list from the service's table, leaving out the share on display. Without one the id
// is empty and all held shares are listed. Heading and list are hidden together when there is
// nothing to show.
void GuestShareDialog::refreshOthers()
{
    m_othersList->clear();
    if (m_service) {
        for (const GuestShare &share : m_service->shares()) {
            if (share.shareId == m_share.shareId)
                continue;
            m_othersList->addItem(
                tr("%1 · %2 · %3")
                    .arg(share.portName, share.code,
                         share.guestName.isEmpty() ? tr("waiting") : share.guestName));
        }
    }
    const bool any = m_othersList->count() > 0;
    m_othersHeading->setVisible(any);
    m_othersList->setVisible(any);
}

// Borrows the guest line for a short note. Starting the timer again on a second copy gives the new
// note its full time.
void GuestShareDialog::copyToClipboard(const QString &text, const QString &message)
{
    QApplication::clipboard()->setText(text);
    m_guestLabel->setText(message);
    m_copyNoteTimer->start();
}

// Returns to the form. Emptying m_share also detaches the dialog from the old share: later signals
// about it no longer match an id and only refresh the list of others.
void GuestShareDialog::shareAgain()
{
    m_share = GuestShare();
    m_ended = false;
    m_tickTimer->stop();
    m_copyNoteTimer->stop();
    m_createButton->setEnabled(m_port != nullptr);
    // Cleared before onPortGone is called, which writes its own text to the same line.
    m_formStatus->clear();
    if (!m_port)
        onPortGone();
    m_pages->setCurrentWidget(m_formPage);
}

// Drops the pointer so that nothing uses a destroyed port, but keeps m_portKey and m_share, so a
// share on display still follows its signals. Clearing m_creating keeps a late failure from
// replacing this message.
void GuestShareDialog::onPortGone()
{
    m_port = nullptr;
    m_creating = false;
    m_createButton->setEnabled(false);
    m_formStatus->setText(tr("The port is gone: open it again and share it from the Cloud menu."));
}

// Matched by port, because the dialog cannot know the new share's id yet. A share created for this
// port from elsewhere is therefore shown too, in place of the one on display.
void GuestShareDialog::onShareCreated(GuestShare share)
{
    if (!m_portKey.isEmpty() && share.portKey == m_portKey) {
        m_creating = false;
        m_share = share;
        showSharing();
    } else {
        refreshOthers();
    }
}

// Takes over the whole record, not just the guests, so the copy here stays equal to the service's.
void GuestShareDialog::onShareChanged(GuestShare share)
{
    if (!share.shareId.isEmpty() && share.shareId == m_share.shareId) {
        m_share = share;
        refreshStatus();
    } else {
        refreshOthers();
    }
}

// Keeps m_share, so the code and link stay on the page until "Share Again". m_ended is set before
// refreshStatus, which then disables the buttons and leaves the reason in place.
void GuestShareDialog::onShareEnded(QString shareId, QString reason)
{
    if (!shareId.isEmpty() && shareId == m_share.shareId) {
        m_ended = true;
        m_tickTimer->stop();
        m_guestLabel->setText(tr("Sharing ended: %1").arg(reason));
        refreshStatus();
    } else {
        refreshOthers();
    }
}

void GuestShareDialog::onShareFailed(QString message)
{
    // The service's one failure signal names no port: only a dialog that asked takes it.
    if (!m_creating)
        return;
    m_creating = false;
    // The port can go while the request is under way, so the button returns only if there is still
    // something to share.
    m_createButton->setEnabled(m_port != nullptr);
    m_formStatus->setText(tr("Could not create the invite: %1").arg(message));
}

// Redraws from the local clock first, then asks for the list. A guest who joined or a share that
// ended arrives later through onShareChanged or onShareEnded.
void GuestShareDialog::onTick()
{
    refreshStatus();
    if (m_service)
        m_service->refreshShares();
}
