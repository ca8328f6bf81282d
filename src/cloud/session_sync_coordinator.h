#pragma once

#include "port/port_settings.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

// Runs one settings sync at a time between this computer's remembered session state and
// the cloud's item "default" of the namespace "settings.session": fetch, compare the item's
// revision with the one recorded after this computer's last sync, upload when that is safe,
// defer (automatic) or ask the owner (manual) when the item changed elsewhere. It owns no
// user interface and no timer; the owner starts it, feeds it the replies and shows what its
// signals report.
class SessionSyncCoordinator : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        std::function<bool()> signIn;               // asks the user to sign in if needed
        std::function<SessionState()> currentState; // the state as it stands now
        std::function<QString()> deviceId;          // this computer's device id
    };
    enum Mode { Manual = 0, Automatic = 1 };
    enum ConflictChoice { UseCloud = 0, KeepLocal = 1, MergeLists = 2, Cancel = 3 };
    enum Phase { Idle = 0, Fetching = 1, Uploading = 2 };

    SessionSyncCoordinator(Hooks hooks, QObject *parent = nullptr);
    ~SessionSyncCoordinator() override;

    void start(Mode mode);
    void resolveConflict(ConflictChoice choice);
    // Every account reply; true when it restarted a sync that waited for a token refresh.
    bool handleAccountResponse(bool ok, const QString &message);
    bool hasDeferredConflict() const { return m_deferredConflict; }

    int phase() const { return m_phase; }
    bool waitingForToken() const { return m_waitingForToken; }
    bool hasPendingItem() const { return !m_pendingItem.isEmpty(); }

public slots:
    virtual void sendFetch(const QString &accessToken);
    virtual void sendUpload(const QString &accessToken, int baseRevision,
                            const QJsonObject &payload);
    void handleSyncResponse(QJsonObject response);
    void handleNetworkError(QString domain);

signals:
    void began();
    void succeeded(bool wasManual);
    void failed(QString message, bool wasManual);
    void cancelled();
    void conflictDeferred();
    void conflictChoiceNeeded();
    void cloudApplied(SessionState state, int language);
    void listsMerged(SessionState state);
    void incompatible();
    void signInExpired(QString message, bool wasAutomatic);

private:
    void uploadSnapshot(int baseRevision);
    void handleFetchedItem(const QJsonObject &item);
    // Back to idle; the mode goes back to Manual. Returns whether the sync was manual.
    bool finish();

    Hooks m_hooks;
    int m_phase = Idle;
    Mode m_mode = Manual;
    Mode m_pendingMode = Manual;
    bool m_waitingForToken = false;
    bool m_deferredConflict = false;
    QJsonObject m_pendingItem;
};
