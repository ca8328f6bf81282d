#pragma once

#include "console/cloud_console_service.h"

#include <QDialog>
#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

// Lists every guest share live on any computer of the signed-in account, one device row per
// computer with its shares under it, and copies a share's invite code or stops the share.
// The list comes from the live console service's account-wide overview, asked for every
// 10 s and shortly after a local share event; the dialog keeps no share state of its own
// beyond the last list, and creates no share.
class ManageGuestSharesDialog : public QDialog
{
    Q_OBJECT

public:
    // Column 0 of a share row holds the share's id under this role.
    static constexpr int kShareIdRole = Qt::UserRole + 1;
    static constexpr int kRefreshMs = 10000;
    static constexpr int kSettleMs = 750;

    ManageGuestSharesDialog(CloudConsoleService *service, QWidget *parent = nullptr);
    ~ManageGuestSharesDialog() override;

private slots:
    void refresh();
    void onOverviewFetched(QList<GuestShare> shares, QJsonArray revoked);
    void onOverviewFailed(QString message);
    void onLocalShareEvent();
    void onSelectionChanged();
    void onStop();
    void onCopyCode();

private:
    void rebuild(const QList<GuestShare> &list);
    GuestShare selectedShare() const;

    QPointer<CloudConsoleService> service;
    QTreeWidget *tree = nullptr;
    QLabel *statusLabel = nullptr;
    QPushButton *stopButton = nullptr;
    QPushButton *copyButton = nullptr;
    QPushButton *refreshButton = nullptr;
    QTimer *refreshTimer = nullptr;
    QTimer *settleTimer = nullptr;
    QList<GuestShare> shares;
    QString selectedId;
};
