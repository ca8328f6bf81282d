/*
 * Shows a table of guest shares grouped by computer and lets the user copy a code or stop a share.
 * Data runs one way: a refresh asks the service for the overview, the answer replaces the stored
 * list, and the tree is rebuilt from that list. Actions start from the current row, whose share id
 * is looked up in the stored list, so the list must be replaced before the tree is. Local share
 * events and a stop don't edit rows; they start a short timer that leads to another refresh.
 */
#include "console/manage_guest_shares_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHash>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// These values serve both as item columns and as header sections, so their order must match the
// header labels set in the constructor.
enum Column { DeviceColumn = 0, CodeColumn = 1, GuestColumn = 2, ExpiresColumn = 3 };

// The relay guest first, then every browser guest.
QString guestText(const GuestShare &share)
{
    // A relay guest "A" and a browser guest "B" give "A, B (browser)"; with neither, the cell
    // reads "waiting".
    QStringList names;
    if (!share.guestName.isEmpty())
        names << share.guestName;
    for (const QString &name : share.webGuests)
        names << ManageGuestSharesDialog::tr("%1 (browser)").arg(name);
    return names.isEmpty() ? ManageGuestSharesDialog::tr("waiting")
                           : names.join(QLatin1String(", "));
}

// Why the first share of the service's ended list ended, for an empty list.
QString endedText(const QJsonObject &revoked)
{
    QString name = revoked.value(QLatin1String("port_name")).toString();
    if (name.isEmpty())
        name = revoked.value(QLatin1String("port_key")).toString();
    // Two known reason codes get a readable text; another reason is shown just as the service sent
    // it.
    QString reason = revoked.value(QLatin1String("reason")).toString();
    if (reason == QLatin1String("too_many_attempts"))
        reason = ManageGuestSharesDialog::tr("too many wrong passcodes");
    else if (reason == QLatin1String("stale"))
        reason = ManageGuestSharesDialog::tr("the computer restarted");
    // The two-argument form of arg() fills both places in one pass, so a port name that itself
    // contains "%2" is not replaced by the reason.
    return ManageGuestSharesDialog::tr("%1: the share ended (%2).").arg(name, reason);
}

} // namespace

ManageGuestSharesDialog::ManageGuestSharesDialog(CloudConsoleService *service, QWidget *parent)
    : QDialog(parent), service(service)
{
    setWindowTitle(tr("Manage Guest Shares"));
    resize(620, 440);

    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(
        tr("Every invite live on any of your computers, and who is on each. Stopping one ends "
           "its session too. Invites are created on the computer that owns the port: Cloud > "
           "Share Port with a Guest\u2026"),
        this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("tree"));
    tree->setColumnCount(4);
    tree->setHeaderLabels({tr("Device / Port"), tr("Code"), tr("Guest"), tr("Expires")});
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Device rows always stay expanded.
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    QHeaderView *header = tree->header();
    // The last section would otherwise take the spare width; here it goes to the device column,
    // and the other three stay as wide as their contents.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(DeviceColumn, QHeaderView::Stretch);
    for (int column : {CodeColumn, GuestColumn, ExpiresColumn})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    layout->addWidget(tree, 1);

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // Port names and reasons come from the service: shown as typed, never as markup.
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setWordWrap(true);
    layout->addWidget(statusLabel);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    copyButton = new QPushButton(tr("Copy Code"), this);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    stopButton = new QPushButton(tr("Stop Sharing"), this);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    refreshButton = new QPushButton(tr("Refresh"), this);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    // Action and reset roles emit neither accepted nor rejected, so these buttons leave the dialog
    // open; Close has the reject role and ends it.
    buttons->addButton(copyButton, QDialogButtonBox::ActionRole);
    buttons->addButton(stopButton, QDialogButtonBox::ActionRole);
    buttons->addButton(refreshButton, QDialogButtonBox::ResetRole);
    copyButton->setEnabled(false);
    stopButton->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    refreshTimer = new QTimer(this);
    refreshTimer->setObjectName(QStringLiteral("refreshTimer"));
    refreshTimer->setInterval(kRefreshMs);
    settleTimer = new QTimer(this);
    settleTimer->setObjectName(QStringLiteral("settleTimer"));
    settleTimer->setSingleShot(true);
    settleTimer->setInterval(kSettleMs);

    connect(tree, &QTreeWidget::itemSelectionChanged, this,
            &ManageGuestSharesDialog::onSelectionChanged);
    // A device row can become current without the selection changing (keyboard): the
    // buttons follow the current row as well.
    connect(tree, &QTreeWidget::currentItemChanged, this,
            &ManageGuestSharesDialog::onSelectionChanged);
    connect(stopButton, &QPushButton::clicked, this, &ManageGuestSharesDialog::onStop);
    connect(copyButton, &QPushButton::clicked, this, &ManageGuestSharesDialog::onCopyCode);
    connect(refreshButton, &QPushButton::clicked, this, &ManageGuestSharesDialog::refresh);
    if (service) {
        connect(service, &CloudConsoleService::shareOverviewFetched, this,
                &ManageGuestSharesDialog::onOverviewFetched);
        connect(service, &CloudConsoleService::shareOverviewFailed, this,
                &ManageGuestSharesDialog::onOverviewFailed);
        // Both signals have the same type, so one loop can connect them. The ended signal carries
        // other arguments and needs its own connect; the slot takes none, which Qt allows for all
        // three.
        for (auto signal : {&CloudConsoleService::shareCreated, &CloudConsoleService::shareChanged})
            connect(service, signal, this, &ManageGuestSharesDialog::onLocalShareEvent);
        connect(service, &CloudConsoleService::shareEnded, this,
                &ManageGuestSharesDialog::onLocalShareEvent);
    }
    connect(refreshTimer, &QTimer::timeout, this, &ManageGuestSharesDialog::refresh);
    connect(settleTimer, &QTimer::timeout, this, &ManageGuestSharesDialog::refresh);

    // The first request comes last in the setup, when the widgets, timers and connections that an
    // answer relies on exist.
    refresh();
    refreshTimer->start();
}

ManageGuestSharesDialog::~ManageGuestSharesDialog() = default;

void ManageGuestSharesDialog::refresh()
{
    refreshButton->setEnabled(false);
    // With a list on screen the last outcome stays readable.
    if (shares.isEmpty())
        statusLabel->setText(tr("Loading\u2026"));
    if (service)
        service->requestShareOverview();
}

void ManageGuestSharesDialog::onOverviewFetched(QList<GuestShare> list, QJsonArray revoked)
{
    // Must come before rebuild(): restoring the current row there fires the selection slot, which
    // looks the share up in this list.
    shares = list;
    rebuild(list);
    refreshButton->setEnabled(true);
    // With shares to show, an earlier "Loading", "Stopping", "Code copied" or error text is wiped
    // here.
    if (!list.isEmpty())
        statusLabel->clear();
    else if (revoked.isEmpty())
        statusLabel->setText(tr("Nothing is shared right now."));
    else
        statusLabel->setText(endedText(revoked.first().toObject()));
}

void ManageGuestSharesDialog::onOverviewFailed(QString message)
{
    // The stored list and the tree stay as they were, so rows from the last good answer can still
    // be used; the refresh timer keeps running and asks again.
    refreshButton->setEnabled(true);
    statusLabel->setText(tr("Could not load the share list: %1").arg(message));
}

// Starting a running timer restarts it: events at 0, 300 and 600 ms give one request at 1350 ms.
void ManageGuestSharesDialog::onLocalShareEvent()
{
    // A burst of events leads to one refresh after the last of them.
    settleTimer->start();
}

void ManageGuestSharesDialog::onSelectionChanged()
{
    // A device row carries no share id, so it yields an empty id here and turns both buttons off.
    selectedId = selectedShare().shareId;
    stopButton->setEnabled(!selectedId.isEmpty());
    copyButton->setEnabled(!selectedId.isEmpty());
}

void ManageGuestSharesDialog::onStop()
{
    // Works on a copy of the record, so the id and code stay valid even if the stored list is
    // replaced meanwhile.
    const GuestShare share = selectedShare();
    if (share.shareId.isEmpty())
        return;
    // Keeps the same share from being stopped twice by a double click; the button's state is
    // worked out again on a selection change or the next rebuild.
    stopButton->setEnabled(false);
    statusLabel->setText(tr("Stopping %1\u2026").arg(share.code));
    if (service)
        service->revokeShare(share.shareId, tr("You stopped sharing."));
    // The outcome shows in the list asked for shortly.
    settleTimer->start();
}

void ManageGuestSharesDialog::onCopyCode()
{
    const GuestShare share = selectedShare();
    if (share.shareId.isEmpty())
        return;
    QApplication::clipboard()->setText(share.code);
    statusLabel->setText(tr("Code copied."));
}

void ManageGuestSharesDialog::rebuild(const QList<GuestShare> &list)
{
    // Must be saved before clear(), as the slot run by the clearing overwrites the member.
    const QString previous = selectedId;
    // Emptying the tree clears the selection (and selectedId); the selected share is found
    // again below.
    tree->clear();
    const QString own = service ? service->cid() : QString();
    QHash<QString, QTreeWidgetItem *> devices;
    QTreeWidgetItem *remembered = nullptr;
    for (const GuestShare &share : list) {
        // Device rows appear in the order their cid is first met: shares with cids A, B, A give
        // row A with two shares, then row B with one. The name comes from the first share of each
        // cid.
        QTreeWidgetItem *device = devices.value(share.cid);
        if (!device) {
            const QString name = share.deviceName.isEmpty() ? share.cid : share.deviceName;
            device = new QTreeWidgetItem(tree);
            device->setText(DeviceColumn, !own.isEmpty() && own == share.cid
                                              ? tr("%1 (this computer)").arg(name)
                                              : name);
            device->setToolTip(DeviceColumn, share.cid);
            // Enabled but not selectable, so a click on a computer's row does not select it as if
            // it were a share.
            device->setFlags(Qt::ItemIsEnabled);
            devices.insert(share.cid, device);
        }
        auto *row = new QTreeWidgetItem(device);
        row->setText(DeviceColumn, share.portName.isEmpty() ? share.portKey : share.portName);
        row->setToolTip(DeviceColumn, share.label);
        row->setData(DeviceColumn, kShareIdRole, share.shareId);
        row->setText(CodeColumn, share.code);
        row->setText(GuestColumn, guestText(share));
        // The expiry is in ms since the epoch and shown in local time; zero or less leaves the
        // cell blank.
        if (share.expiresAt > 0)
            row->setText(ExpiresColumn, QDateTime::fromMSecsSinceEpoch(share.expiresAt)
                                            .toLocalTime()
                                            .toString(QStringLiteral("MM-dd HH:mm")));
        if (!previous.isEmpty() && share.shareId == previous)
            remembered = row;
    }
    tree->expandAll();
    if (remembered)
        tree->setCurrentItem(remembered);
    // Worked out again directly, because no signal need follow when the remembered share is gone
    // or the list is empty; the buttons would otherwise reflect a row that no longer exists.
    selectedId = selectedShare().shareId;
    stopButton->setEnabled(!selectedId.isEmpty());
    copyButton->setEnabled(!selectedId.isEmpty());
}

GuestShare ManageGuestSharesDialog::selectedShare() const
{
    // Goes by the current row, not the selection. The row's id is matched against the stored list,
    // as rows are destroyed on every rebuild; no row, a device row or an unknown id gives a
    // default record, which callers recognise by its empty share id.
    const QTreeWidgetItem *item = tree->currentItem();
    if (!item)
        return GuestShare();
    const QString id = item->data(DeviceColumn, kShareIdRole).toString();
    if (id.isEmpty())
        return GuestShare();
    for (const GuestShare &share : shares)
        if (share.shareId == id)
            return share;
    return GuestShare();
}
