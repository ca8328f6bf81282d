#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QString>

#include <functional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

// The remote-port picker of a live-relay connection: join someone's guest share with an
// invite code (checked live while it is typed), or pick a relay-capable port of one of the
// account's own devices from a tree the cloud service fills. It opens no relay itself; it
// hands the choice back as a Target.
class RelayTargetDialog : public QDialog
{
    Q_OBJECT

public:
    // The chosen remote port. An own-device target fills cid, deviceName, sessionId,
    // portKey and portName; an invite target fills code, passcode, guestName, portName
    // (the shared port's name) and label.
    struct Target
    {
        int kind = 0; // 0 a port of one of the account's own devices, 1 an invite code
        QString cid;
        QString deviceName;
        QString sessionId;
        QString portKey;
        QString portName;
        QString code;
        QString passcode;
        QString guestName;
        QString label;

        bool isComplete() const
        {
            return kind == 1 ? !code.isEmpty() : !cid.isEmpty() && !portKey.isEmpty();
        }
    };

    // Item data roles of the tree: the device's cid on device and port items, and the
    // port's session id, key, display name and device name on relay-capable port items.
    enum Role : int {
        CidRole = Qt::UserRole + 1,
        SessionIdRole = Qt::UserRole + 2,
        PortKeyRole = Qt::UserRole + 3,
        PortNameRole = Qt::UserRole + 4,
        DeviceNameRole = Qt::UserRole + 5,
    };

    static constexpr int kPeekDelayMs = 500;
    static constexpr int kRetryDelayMs = 2000;
    static constexpr int kRetryWindowMs = 45000;

    explicit RelayTargetDialog(QWidget *parent = nullptr);
    ~RelayTargetDialog() override;

    // Passes the privacy-consent gate first: without consent it returns 0 (rejected) and
    // shows nothing.
    int exec() override;
    // The built-in remote-port picker of the connection forms: after the consent gate, the
    // dialog over `parent`, preset with the record's device id, port name and guest name,
    // run through the prompts seam. Returns the dialog's result and fills `target` when it
    // was accepted; 0 without consent.
    static int pick(QWidget *parent, const QString &cid, const QString &portName,
                    const QString &guestName, Target *target);

    // The port to select when the tree is filled (once, and never while a code is typed).
    void setCurrent(const QString &cid, const QString &portName);
    // Puts a non-empty name into the guest name field.
    void prefillGuestName(const QString &name);
    // The choice; read after an accepted exec.
    Target target() const { return m_target; }

    // The clock of the device-list retry window, in milliseconds (monotonic by default);
    // tests replace it to run the window out.
    void setClock(std::function<qint64()> now);

private slots:
    void onRelayResponse(const QJsonObject &response);
    void onPeekResponse(const QJsonObject &response, const QString &code);
    void onNetworkError(const QString &domain, const QString &message, const QString &detail);
    void onSelectionChanged();
    void onCodeEdited();
    void peek();
    void refresh();

private:
    void loadOwnDevices();
    void updateSelection();
    void setBusy(bool busy, const QString &text);
    void restartRetries();
    void acceptWithName();
    void showPasscodeRow(bool shown);
    void forgetConfirmedInvite();
    QTreeWidgetItem *addDevice(const QJsonObject &device, bool *pending);
    QString normalizedCode() const;
    bool signedIn() const;

    QLineEdit *m_codeEdit = nullptr;
    QLineEdit *m_guestNameEdit = nullptr;
    QLabel *m_passcodeLabel = nullptr;
    QLineEdit *m_passcodeEdit = nullptr;
    QLabel *m_codeStatusLabel = nullptr;
    QTimer *m_peekTimer = nullptr;

    struct ConfirmedInvite
    {
        QString code; // normalised
        QString label;
        QString portName;
        bool passcodeRequired = false;
    };
    ConfirmedInvite m_confirmed;

    QTreeWidget *m_tree = nullptr;
    QLabel *m_hintLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QTimer *m_retryTimer = nullptr;
    // When the retry clock started; -1 while it is not running.
    qint64 m_retryStartedAt = -1;
    std::function<qint64()> m_now;

    Target m_target;
    QString m_presetCid;
    QString m_presetPortName;
    bool m_presetTaken = false;
    // A look-up of the devices was sent and neither its list nor a failure came yet.
    bool m_lookupPending = false;
};
