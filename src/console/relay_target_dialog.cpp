/*
 * Offers two rival ways to name a remote serial port, a typed invite code or an item in a tree of
 * the account's devices, and condenses them into one target. Typing a code starts a short timer
 * whose peek asks the service about it, and only an answer for the code still in the field makes
 * it choosable. The device list is fetched when the dialog is built and on Refresh, and polled
 * again while a device still owes its ports. Input changes and answers end in updateSelection,
 * which rebuilds the target from the widgets and enables OK to match.
 */
#include "console/relay_target_dialog.h"

#include "app/privacy_consent.h"
#include "cloud/account_session.h"
#include "cloud/device_identity.h"
#include "cloud/network_services.h"
#include "console/relay_connector.h"
#include "port/settings_file.h"
#include "ui/prompts.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The clock starts on the first call and is shared by the dialogs of the process, so only
// differences between two results mean anything. A result of 0 is a real time, which is why an
// idle retry window is marked with -1.
qint64 monotonicNow()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// An item the user can see but not choose.
void makeUnselectable(QTreeWidgetItem *item)
{
    // Setting this one flag drops the selectable one but keeps the text from being greyed. Such an
    // item can still become the tree's current item, so other methods test for a port key rather
    // than rely on this.
    item->setFlags(Qt::ItemIsEnabled);
}

} // namespace

RelayTargetDialog::RelayTargetDialog(QWidget *parent) : QDialog(parent), m_now(monotonicNow)
{
    setWindowTitle(tr("Select a Remote Serial Port"));
    resize(540, 480);

    auto *inviteGroup = new QGroupBox(tr("Join with an invite code"), this);
    auto *form = new QFormLayout(inviteGroup);
    m_codeEdit = new QLineEdit(inviteGroup);
    m_codeEdit->setPlaceholderText(tr("XXXX-XXXX-XXXX or the invite link"));
    form->addRow(tr("Invite code"), m_codeEdit);
    m_guestNameEdit = new QLineEdit(inviteGroup);
    m_guestNameEdit->setPlaceholderText(tr("The name the host will see"));
    // Set before the textChanged connections below exist: updateSelection reads the tree and the
    // button box, which are not created yet.
    m_guestNameEdit->setText(DeviceIdentity::savedGuestName());
    form->addRow(tr("Your name"), m_guestNameEdit);
    m_passcodeLabel = new QLabel(tr("Passcode"), inviteGroup);
    m_passcodeEdit = new QLineEdit(inviteGroup);
    m_passcodeEdit->setEchoMode(QLineEdit::Password);
    form->addRow(m_passcodeLabel, m_passcodeEdit);
    m_codeStatusLabel = new QLabel(inviteGroup);
    m_codeStatusLabel->setWordWrap(true);
    form->addRow(m_codeStatusLabel);
    // Hidden until a peek reports that the invite needs a passcode.
    showPasscodeRow(false);

    auto *devicesGroup = new QGroupBox(tr("Or choose one of your own devices"), this);
    auto *devicesLayout = new QVBoxLayout(devicesGroup);
    m_hintLabel = new QLabel(devicesGroup);
    m_hintLabel->setWordWrap(true);
    devicesLayout->addWidget(m_hintLabel);
    m_tree = new QTreeWidget(devicesGroup);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({tr("Device / Port"), tr("Status")});
    // Tree headers stretch their last column by default, which would override the fit-to-contents
    // mode of the status column.
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    devicesLayout->addWidget(m_tree);
    m_statusLabel = new QLabel(devicesGroup);
    m_statusLabel->setWordWrap(true);
    devicesLayout->addWidget(m_statusLabel);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // A button with the reset role triggers neither accepted nor rejected, so refreshing leaves
    // the dialog open.
    m_refreshButton = m_buttons->addButton(tr("Refresh"), QDialogButtonBox::ResetRole);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(inviteGroup);
    layout->addWidget(devicesGroup, 1);
    layout->addWidget(m_buttons);

    m_peekTimer = new QTimer(this);
    // Each start covers one wait, and starting it again while it runs pushes the peek back.
    m_peekTimer->setSingleShot(true);
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &RelayTargetDialog::acceptWithName);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_peekTimer, &QTimer::timeout, this, &RelayTargetDialog::peek);
    connect(m_codeEdit, &QLineEdit::textChanged, this, &RelayTargetDialog::onCodeEdited);
    connect(m_passcodeEdit, &QLineEdit::textChanged, this, &RelayTargetDialog::updateSelection);
    connect(m_guestNameEdit, &QLineEdit::textChanged, this, &RelayTargetDialog::updateSelection);
    connect(m_retryTimer, &QTimer::timeout, this, &RelayTargetDialog::refresh);
    // A manual refresh opens a fresh retry window and lets the preset port be selected again if it
    // has turned up since.
    connect(m_refreshButton, &QPushButton::clicked, this, [this] {
        restartRetries();
        m_presetTaken = false;
        loadOwnDevices();
    });
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this,
            &RelayTargetDialog::onSelectionChanged);
    // Connected besides the selection signal because updateSelection reads the current item, which
    // can move to an unselectable row without that row being selected.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &RelayTargetDialog::onSelectionChanged);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] {
        updateSelection();
        if (m_target.isComplete())
            accept();
    });

    // The service object is shared, so its signals can carry answers this dialog did not ask for.
    // The handlers sort them by content, code or error domain.
    NetworkServices *services = NetworkServices::instance();
    connect(services, &NetworkServices::relayResponse, this, &RelayTargetDialog::onRelayResponse);
    connect(services, &NetworkServices::relayPeekResponse, this,
            &RelayTargetDialog::onPeekResponse);
    connect(services, &NetworkServices::networkError, this, &RelayTargetDialog::onNetworkError);

    updateSelection();
    loadOwnDevices();
}

RelayTargetDialog::~RelayTargetDialog() = default;

int RelayTargetDialog::exec()
{
    if (!PrivacyConsentDialog::ensureAllowed(parentWidget()))
        return QDialog::Rejected;
    return QDialog::exec();
}

int RelayTargetDialog::pick(QWidget *parent, const QString &cid, const QString &portName,
                            const QString &guestName, Target *target)
{
    // Consent comes before the dialog is constructed because the constructor already sends the
    // device look-up when the user is signed in.
    if (!PrivacyConsentDialog::ensureAllowed(parent))
        return 0;
    RelayTargetDialog dialog(parent);
    // The preset has to be in place before the device list is handled, since onRelayResponse reads
    // it while filling the tree.
    dialog.setCurrent(cid, portName);
    dialog.prefillGuestName(guestName);
    const int result = Prompts::instance().execDialog(&dialog);
    // After a cancel the caller's target stays as it was.
    if (result == QDialog::Accepted)
        *target = dialog.target();
    return result;
}

void RelayTargetDialog::setCurrent(const QString &cid, const QString &portName)
{
    // Only stored here: it takes effect when the next device list is handled and does not touch a
    // tree that is already filled.
    m_presetCid = cid;
    m_presetPortName = portName;
}

void RelayTargetDialog::prefillGuestName(const QString &name)
{
    // An empty name keeps the saved one the constructor put there.
    if (!name.isEmpty())
        m_guestNameEdit->setText(name);
}

void RelayTargetDialog::setClock(std::function<qint64()> now)
{
    // An empty function brings the default clock back, so m_now can be called without a check.
    m_now = now ? std::move(now) : std::function<qint64()>(monotonicNow);
}

QString RelayTargetDialog::normalizedCode() const
{
    // Peeks, their answers and the confirmed invite are compared in this form, so two spellings
    // that normalise alike count as the same code.
    return RelayConnector::normalizeCode(m_codeEdit->text());
}

bool RelayTargetDialog::signedIn() const
{
    return AccountSession::instance()->isSignedIn();
}

void RelayTargetDialog::showPasscodeRow(bool shown)
{
    m_passcodeLabel->setVisible(shown);
    m_passcodeEdit->setVisible(shown);
}

void RelayTargetDialog::forgetConfirmedInvite()
{
    // The blank invite has an empty code, which updateSelection never accepts as a match.
    m_confirmed = ConfirmedInvite();
}

// Starts from a blank target so that no field of one kind survives into the other. A current item
// with a port key goes before a confirmed code; the code wins only because onCodeEdited drops the
// current item. Example: an invite that needs a passcode leaves the target blank and OK disabled
// while that field is empty, and the first character typed there turns it into a complete target
// of kind 1.
void RelayTargetDialog::updateSelection()
{
    m_target = Target();
    const QTreeWidgetItem *item = m_tree->currentItem();
    const QString portKey = item ? item->data(0, PortKeyRole).toString() : QString();
    const QString code = normalizedCode();
    if (!portKey.isEmpty()) {
        m_target.kind = 0;
        m_target.cid = item->data(0, CidRole).toString();
        m_target.sessionId = item->data(0, SessionIdRole).toString();
        m_target.portKey = portKey;
        m_target.portName = item->data(0, PortNameRole).toString();
        m_target.deviceName = item->data(0, DeviceNameRole).toString();
    } else if (!code.isEmpty() && code == m_confirmed.code &&
               (!m_confirmed.passcodeRequired || !m_passcodeEdit->text().isEmpty())) {
        // Reached only if the service confirmed the very code now in the field and a required
        // passcode has been entered.
        m_target.kind = 1;
        // The trimmed text as typed is handed on, not the normalised form used for comparing.
        m_target.code = m_codeEdit->text().trimmed();
        // Not trimmed, unlike the code and the name, since spaces can belong to a passcode.
        m_target.passcode = m_passcodeEdit->text();
        m_target.guestName = m_guestNameEdit->text().trimmed();
        m_target.portName = m_confirmed.portName;
        m_target.label = m_confirmed.label.isEmpty() ? m_confirmed.portName : m_confirmed.label;
    }
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(m_target.isComplete());
}

void RelayTargetDialog::onSelectionChanged()
{
    updateSelection();
}

void RelayTargetDialog::onCodeEdited()
{
    // Editing the code uses up the preset, so a device list that arrives later cannot move the
    // choice back to the old port.
    m_presetTaken = true;
    // An invite wins over a port picked before.
    m_tree->clearSelection();
    // Clearing the selection leaves the current item in place, and updateSelection goes by the
    // current item.
    m_tree->setCurrentItem(nullptr);
    // The confirmation and the passcode belonged to the previous text, so both go before the new
    // one is checked.
    forgetConfirmedInvite();
    m_passcodeEdit->clear();
    showPasscodeRow(false);
    m_codeStatusLabel->clear();
    // Every edit restarts the delay: with 500 ms, keystrokes at 0, 200 and 400 ms lead to one peek
    // at about 900 ms. An emptied field cancels the waiting peek.
    if (normalizedCode().isEmpty())
        m_peekTimer->stop();
    else
        m_peekTimer->start(kPeekDelayMs);
    updateSelection();
}

void RelayTargetDialog::peek()
{
    const QString code = normalizedCode();
    if (code.isEmpty())
        return;
    m_codeStatusLabel->setText(tr("Checking the code…"));
    NetworkServices::instance()->relayPeekShare(code);
}

void RelayTargetDialog::onPeekResponse(const QJsonObject &response, const QString &code)
{
    // An answer for a text that is no longer in the field.
    if (code != normalizedCode())
        return;
    if (response.value(QLatin1String("status")).toBool()) {
        // Stored in normalised form because updateSelection compares it with the normalised field
        // text.
        m_confirmed.code = code;
        m_confirmed.label = response.value(QLatin1String("label")).toString();
        m_confirmed.portName = response.value(QLatin1String("port_name")).toString();
        m_confirmed.passcodeRequired = response.value(QLatin1String("passcode_required")).toBool();
        showPasscodeRow(m_confirmed.passcodeRequired);
        const QString name = m_confirmed.label.isEmpty() ? m_confirmed.portName : m_confirmed.label;
        // Online and busy only change the text. The invite stays confirmed, so OK can be used for
        // a host that is offline or a port that is taken.
        const bool online = response.value(QLatin1String("online")).toBool();
        const bool busy = response.value(QLatin1String("busy")).toBool();
        if (online && busy)
            m_codeStatusLabel->setText(
                tr("%1 — someone is already connected to that port.").arg(name));
        else if (online)
            m_codeStatusLabel->setText(tr("%1 — ready.").arg(name));
        else
            m_codeStatusLabel->setText(tr("%1 — the host is offline right now.").arg(name));
    } else {
        // A rate limit says nothing about the code itself and so gets its own text, but it too
        // leaves the invite unconfirmed. No new peek is scheduled here; the next edit starts one.
        m_codeStatusLabel->setText(response.value(QLatin1String("code")).toString() ==
                                           QLatin1String("rate_limited")
                                       ? tr("Too many tries. Wait a minute.")
                                       : tr("That code is not valid or has expired."));
        forgetConfirmedInvite();
        showPasscodeRow(false);
    }
    updateSelection();
}

void RelayTargetDialog::setBusy(bool busy, const QString &text)
{
    // Refresh stays disabled while signed out even when nothing is running, because a look-up
    // needs the account's token.
    m_refreshButton->setEnabled(!busy && signedIn());
    m_statusLabel->setText(text);
}

void RelayTargetDialog::restartRetries()
{
    // Marks the window as not running. A retry timer already started is not stopped by this;
    // refresh does that.
    m_retryStartedAt = -1;
}

void RelayTargetDialog::loadOwnDevices()
{
    if (signedIn()) {
        m_tree->setEnabled(true);
        m_hintLabel->clear();
        m_hintLabel->hide();
        refresh();
        return;
    }
    // Signed out, only the device half is shut down; the invite form keeps working.
    m_tree->clear();
    m_tree->setEnabled(false);
    m_refreshButton->setEnabled(false);
    m_hintLabel->setText(tr("Sign in to see your own devices."));
    m_hintLabel->show();
    m_statusLabel->clear();
}

void RelayTargetDialog::refresh()
{
    // Drops a scheduled retry so that a manual refresh is not followed by a second look-up from
    // the old timer.
    m_retryTimer->stop();
    // Within a retry window the button is left as it is, so the user can press Refresh between
    // polls. Only a look-up outside a window disables it.
    if (m_retryStartedAt >= 0)
        m_statusLabel->setText(tr("Waiting for the device to report its ports…"));
    else
        setBusy(true, tr("Looking for your devices…"));
    // Set before the request goes out, so an answer finds it set however soon it comes.
    m_lookupPending = true;
    NetworkServices::instance()->relayFetchTargets(AccountSession::instance()->accessToken(),
                                                   QString(), QString());
}

// Adds one device with its ports to the tree, which owns the items. The pending flag is only ever
// raised, so a single variable can gather the result over several devices.
QTreeWidgetItem *RelayTargetDialog::addDevice(const QJsonObject &device, bool *pending)
{
    const QString cid = device.value(QLatin1String("cid")).toString();
    QString name = device.value(QLatin1String("name")).toString();
    if (name.isEmpty())
        name = cid;
    const bool online = device.value(QLatin1String("online")).toBool();
    const bool snapshotPending = device.value(QLatin1String("snapshot_pending")).toBool();
    *pending = *pending || snapshotPending;
    const QString sessionId = device.value(QLatin1String("session_id")).toString();

    auto *deviceItem = new QTreeWidgetItem(m_tree, {name, online ? tr("Online") : tr("Offline")});
    // The cid on the device row is what lets a rebuild recognise which devices were collapsed.
    deviceItem->setData(0, CidRole, cid);
    makeUnselectable(deviceItem);

    const QJsonArray ports = device.value(QLatin1String("ports")).toArray();
    for (const QJsonValue &value : ports) {
        const QJsonObject port = value.toObject();
        const QString portName = port.value(QLatin1String("display_name")).toString();
        auto *portItem = new QTreeWidgetItem(deviceItem, {portName});
        // Only relay-capable ports receive a port key, and its presence is the test for a
        // choosable row elsewhere. The others are still listed, with the reason.
        if (port.value(QLatin1String("relay_capable")).toBool()) {
            portItem->setText(1, port.value(QLatin1String("is_open")).toBool() ? tr("Open")
                                                                               : tr("Closed"));
            portItem->setData(0, CidRole, cid);
            portItem->setData(0, SessionIdRole, sessionId);
            portItem->setData(0, PortKeyRole, port.value(QLatin1String("port_key")).toString());
            portItem->setData(0, PortNameRole, portName);
            portItem->setData(0, DeviceNameRole, name);
        } else {
            portItem->setText(1, tr("Relay not allowed there"));
            makeUnselectable(portItem);
        }
    }
    // An offline device without ports gets no note, as its status already explains the gap.
    if (online && ports.isEmpty()) {
        auto *note =
            new QTreeWidgetItem(deviceItem, {snapshotPending ? tr("Asking for the port list…")
                                                             : tr("No ports reported yet")});
        makeUnselectable(note);
    }
    return deviceItem;
}

// Replaces the whole tree with each list while keeping the user's place in it, then decides
// whether to poll again. Answers without a device list never touch the tree.
void RelayTargetDialog::onRelayResponse(const QJsonObject &response)
{
    if (!response.contains(QLatin1String("devices"))) {
        // A refusal while the look-up waits is its answer: no list will follow, so the
        // dialog stops looking and says why instead of looking for good.
        if (m_lookupPending && response.value(QLatin1String("status")).toBool() != true) {
            m_lookupPending = false;
            const QString description = response.value(QLatin1String("description")).toString();
            setBusy(false,
                    description.isEmpty() ? tr("Your devices could not be listed.") : description);
        }
        return;
    }
    m_lookupPending = false;
    // Clears the status first; the cases below write their own text over it.
    setBusy(false, QString());

    // What the user had: the selected port, the collapsed devices and the scroll position.
    QString selectedCid;
    QString selectedPortName;
    // Remembered by cid and port name, because clearing the tree deletes the items themselves.
    // Device rows and notes have no port key and do not count as a choice.
    if (const QTreeWidgetItem *current = m_tree->currentItem();
        current && !current->data(0, PortKeyRole).toString().isEmpty()) {
        selectedCid = current->data(0, CidRole).toString();
        selectedPortName = current->data(0, PortNameRole).toString();
    }
    QSet<QString> collapsed;
    // Collapsed devices are recorded rather than expanded ones, so a device seen for the first
    // time opens expanded.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *device = m_tree->topLevelItem(i);
        if (!device->isExpanded())
            collapsed.insert(device->data(0, CidRole).toString());
    }
    const int scroll = m_tree->verticalScrollBar()->value();

    // Rebuilt without selection signals: the selection is set once below.
    const QSignalBlocker blocker(m_tree);
    m_tree->clear();
    bool pending = false;
    QTreeWidgetItem *reselection = nullptr;
    QTreeWidgetItem *presetMatch = nullptr;
    const QJsonArray devices = response.value(QLatin1String("devices")).toArray();
    for (const QJsonValue &value : devices) {
        QTreeWidgetItem *device = addDevice(value.toObject(), &pending);
        device->setExpanded(!collapsed.contains(device->data(0, CidRole).toString()));
        for (int i = 0; i < device->childCount(); ++i) {
            QTreeWidgetItem *port = device->child(i);
            if (port->data(0, PortKeyRole).toString().isEmpty())
                continue;
            const QString cid = port->data(0, CidRole).toString();
            const QString name = port->data(0, PortNameRole).toString();
            // The first match is kept if two ports of a device share a name.
            if (!reselection && !selectedCid.isEmpty() && cid == selectedCid &&
                name == selectedPortName)
                reselection = port;
            if (!presetMatch && !m_presetCid.isEmpty() && cid == m_presetCid &&
                name == m_presetPortName)
                presetMatch = port;
        }
    }
    m_tree->verticalScrollBar()->setValue(scroll);
    if (devices.isEmpty())
        m_statusLabel->setText(tr("No devices are bound to this account yet."));

    // The user's own selection goes first, then the preset, once and only with an empty code
    // field. Example: while the preset's device is still pending without ports, no branch applies
    // and the preset stays unused; when a later poll lists the port, it is selected.
    if (reselection) {
        m_tree->setCurrentItem(reselection);
    } else if (presetMatch && !m_presetTaken && m_codeEdit->text().trimmed().isEmpty()) {
        m_tree->setCurrentItem(presetMatch);
        m_presetTaken = true;
    } else if (!m_presetCid.isEmpty() && !m_presetTaken && !pending) {
        // Said only when no device is pending, since the port could still be in a list to come.
        m_statusLabel->setText(tr("The port this project used (%1) is not available right now.")
                                   .arg(m_presetPortName));
        restartRetries();
    }
    // The blocker still holds back the tree's signals here, so the target has to be rebuilt by
    // hand.
    updateSelection();

    if (pending) {
        if (m_retryStartedAt < 0)
            m_retryStartedAt = m_now();
        // The window runs from the first pending answer, not from the request. With a start at
        // 1000 ms, an answer at 45999 schedules another poll and one at 46000 ends the polling.
        // The start time then stays set until Refresh or a list with nothing pending clears it.
        if (m_now() - m_retryStartedAt >= kRetryWindowMs) {
            m_statusLabel->setText(
                tr("The device has not reported its ports. Press Refresh to ask again."));
        } else {
            m_statusLabel->setText(tr("Waiting for the device to report its ports…"));
            m_retryTimer->start(kRetryDelayMs);
        }
    } else {
        // Nothing is pending, so a later pending list gets the full window again.
        restartRetries();
    }
}

void RelayTargetDialog::onNetworkError(const QString &domain, const QString &message,
                                       const QString &detail)
{
    static const QLatin1String peekPrefix("relaypeek:");
    if (domain.startsWith(peekPrefix)) {
        // The rest of the domain is the code that was asked about: "relaypeek:ABC" concerns ABC
        // and is ignored if the field now holds something else.
        if (domain.mid(peekPrefix.size()) == normalizedCode())
            m_codeStatusLabel->setText(message);
        return;
    }
    if (domain == QLatin1String("relay")) {
        // No retry is started here, so a failure also ends automatic polling until the user
        // presses Refresh.
        m_lookupPending = false;
        setBusy(false, detail.isEmpty() ? message : QStringLiteral("%1 (%2)").arg(message, detail));
    }
}

void RelayTargetDialog::acceptWithName()
{
    // Rebuilt once more so that the check and the stored name use what the widgets hold now.
    updateSelection();
    if (!m_target.isComplete())
        return;
    // Only an invite uses a guest name, and an empty one does not overwrite the stored name.
    if (m_target.kind == 1 && !m_target.guestName.isEmpty())
        SettingsFile::setStoreValue(QStringLiteral("RelayGuestName"), m_target.guestName);
    accept();
}
