#pragma once

#include "console/cloud_console_service.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTimer;

// The time left until a moment, as the share views show it: "%1 min" under an hour, else
// "%1 h %2 min" (whole minutes, rounded down). A free function so every view of a share's
// expiry says it the same way.
QString guestShareTimeLeft(qint64 remainingMs);

// The window in which the owner of a serial port invites a guest to it and then watches the
// invitation: a form that asks the live console service for a share of the port, and a
// sharing view with the invite code and link, who is connected and when the share expires,
// with copy, disconnect and stop. One dialog serves one port; it owns no share (closing it
// ends nothing) and reaches the service only through its share and relay members.
class GuestShareDialog : public QDialog
{
    Q_OBJECT

public:
    // Durations of the form's choice, in seconds; the third is chosen at first.
    static constexpr int kDurations[] = {3600, 14400, 43200, 86400};
    static constexpr int kTickMs = 10000;
    static constexpr int kCopyNoteMs = 2000;

    GuestShareDialog(CloudConsoleService *service, ConsolePort *port, const QString &portName,
                     QWidget *parent = nullptr);
    ~GuestShareDialog() override;

    // The share the dialog shows (a default record while the form is shown) and whether it
    // has ended.
    GuestShare currentShare() const { return m_share; }
    bool shareHasEnded() const { return m_ended; }

    // The clock of the expiry line, in ms since the Unix epoch (the wall clock by default);
    // tests replace it.
    void setClock(std::function<qint64()> nowMs);

private slots:
    void onCreate();
    void onShareCreated(GuestShare share);
    void onShareChanged(GuestShare share);
    void onShareEnded(QString shareId, QString reason);
    void onShareFailed(QString message);
    void onTick();

private:
    void buildForm();
    void buildSharing();
    void showSharing();
    void refreshStatus();
    void refreshOthers();
    void copyToClipboard(const QString &text, const QString &message);
    void shareAgain();
    void onPortGone();

    QPointer<CloudConsoleService> m_service;
    ConsolePort *m_port = nullptr;
    // The pane behind the port: the port pointer is dropped when it goes.
    QPointer<QObject> m_portObject;
    QString m_portKey;
    QString m_portName;
    GuestShare m_share;
    bool m_ended = false;
    // This dialog asked for a share and waits for the answer.
    bool m_creating = false;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_formPage = nullptr;
    QWidget *m_sharingPage = nullptr;

    QComboBox *m_durationCombo = nullptr;
    QLineEdit *m_passcodeEdit = nullptr;
    QLineEdit *m_labelEdit = nullptr;
    QComboBox *m_webCombo = nullptr;
    QCheckBox *m_relayCheck = nullptr;
    QLabel *m_formStatus = nullptr;
    QPushButton *m_createButton = nullptr;

    QLabel *m_codeLabel = nullptr;
    QLabel *m_linkLabel = nullptr;
    QPushButton *m_copyCodeButton = nullptr;
    QPushButton *m_copyLinkButton = nullptr;
    QLabel *m_passcodeLabel = nullptr;
    QLabel *m_waysLabel = nullptr;
    QLabel *m_expiryLabel = nullptr;
    QLabel *m_guestLabel = nullptr;
    QPushButton *m_disconnectButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_againButton = nullptr;
    QLabel *m_othersHeading = nullptr;
    QListWidget *m_othersList = nullptr;

    QTimer *m_tickTimer = nullptr;
    QTimer *m_copyNoteTimer = nullptr;
    std::function<qint64()> m_nowMs;
};
