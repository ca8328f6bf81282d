#pragma once

#include "console/relay_session.h"
#include "port/port_settings.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

class AccountSession;
class ConsoleSocket;
class QTimer;
class RelayController;

// A port that the live console can watch and drive: its traffic comes from the object
// eventSource() returns, as the signal consoleTraffic(QString,bool,QString), and every
// command reaches it through the operations below. Port panes implement it. Out-parameters
// may be null; where there are two, the error code comes first and the message second.
class ConsolePort : public RelayPort
{
public:
    // The object that emits consoleTraffic(QString portKey, bool isTx, QString text).
    virtual QObject *eventSource() = 0;
    virtual QString consolePortKey() const = 0;
    virtual QJsonObject consoleSnapshot() const = 0;
    virtual void setConsoleCapture(bool on) = 0;
    virtual bool consoleWriteBytes(const QByteArray &bytes, QString *errorCode) = 0;
    virtual bool consoleWriteText(const QString &text, _tagLineEndingMode lineEnding,
                                  QString *errorCode, QString *message) = 0;
    virtual bool consoleOpenPort(QString *message) = 0;
    virtual bool consoleClosePort() = 0;
    virtual bool consoleApplyConfig(const QJsonObject &config, QString *errorCode,
                                    QString *message) = 0;
};

// One guest invitation to a port: what the service answered for it, and the passcode the
// owner chose (kept from the request; the service never sends it back).
struct GuestShare
{
    QString shareId;
    QString code;
    QString link;
    QString cid;
    QString deviceName;
    QString portKey;
    QString portName;
    QString label;
    QString passcode;
    qint64 createdAt = 0;
    qint64 expiresAt = 0;
    QString guestName;
    qint64 guestSince = 0;
    QString web = QStringLiteral("none");
    // Raw port access for guests only when the owner asked for it.
    bool relay = false;
    QStringList webGuests;
};
Q_DECLARE_METATYPE(GuestShare)

// Live Console: publishes this computer's port panes to the account's browser through the
// cloud service. While a browser watches it streams each port's traffic, keeps the browser's
// port list current and runs the browser's commands, one result per accepted command. It
// prefers the console WebSocket and otherwise uses the HTTP heartbeat, poll and posts;
// both reach one reply handler. It reaches panes only through ConsolePort.
class CloudConsoleService : public QObject
{
    Q_OBJECT

public:
    // One queued piece of traffic.
    struct PendingEvent
    {
        QString portKey;
        QString eventType; // "rx" or "tx"
        QString text;      // at most 3072 UTF-16 units and 4096 UTF-8 bytes
        qint64 clientTime = 0;
    };
    // One result waiting for the service's confirmation.
    struct UnconfirmedResult
    {
        QJsonObject result;
        int sends = 0;
    };
    // Timer periods in ms; tests shorten them.
    struct Intervals
    {
        int heartbeatMs = 20000;
        QList<int> pollLadderMs = {2000, 5000, 10000, 30000};
        int uploadMs = 2000;
        int resultRetryMs = 30000;
        int socketWatchdogMs = 15000;
        int snapshotMs = 60000;
    };

    // Limits of the traffic pieces, the queue and one upload batch.
    static constexpr int kPieceUnits = 3072;
    static constexpr int kPieceBytes = 4096;
    static constexpr qint64 kQueueBytes = 32768;
    static constexpr int kBatchEvents = 64;
    static constexpr qint64 kBatchBytes = 8192;
    static constexpr int kSeenIds = 128;

    explicit CloudConsoleService(QObject *parent = nullptr);
    ~CloudConsoleService() override;

    void setCid(const QString &cid) { m_cid = cid; }
    QString cid() const { return m_cid; }
    QString sessionId() const { return m_sessionId; }
    void setPortListProvider(std::function<QList<ConsolePort *>()> provider);
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    void setAllowRemoteSend(bool on) { m_allowRemoteSend = on; }
    void setAllowPortControl(bool on) { m_allowPortControl = on; }
    void setAllowRemoteRelay(bool on);
    bool allowRemoteSend() const { return m_allowRemoteSend; }
    bool allowPortControl() const { return m_allowPortControl; }
    bool allowRemoteRelay() const { return m_allowRemoteRelay; }
    void attachPort(ConsolePort *port);
    bool isWatching() const { return m_watching; }

    // The one share request waiting for the service's answer.
    struct PendingShare
    {
        QString portKey;
        int ttlSeconds = 0;
        QString passcode;
        QString label;
        QString web;
        bool relay = false;
        int attempts = 0;
    };
    // Posts of one share request at most, while the service answers a retry code.
    static constexpr int kSharePosts = 5;

    // Guest shares. Every share that leaves the table (revoked, expired, dropped by the
    // service) ends its relays first, then emits shareEnded once.
    void createShare(ConsolePort *port, int ttlSeconds, const QString &passcode,
                     const QString &label, const QString &webLevel, bool relay);
    QList<GuestShare> shares() const;
    bool hasShareFor(const QString &portKey) const;
    void refreshShares();
    void requestShareOverview();
    void revokeShare(const QString &shareId, const QString &reason);
    void revokeSharesFor(const QString &portKey, const QString &reason);
    void revokeAllShares(const QString &reason);
    void clearGuest(const QString &shareId);
    bool hasPendingShare() const { return m_pendingShare.has_value(); }
    PendingShare pendingShare() const { return m_pendingShare.value_or(PendingShare()); }
    static GuestShare shareFromJson(const QJsonObject &object);
    static int webLevel(const QString &level);

    // Relays this computer serves, at most one per port. Each stop ends the relay at once
    // (relayEnded has been emitted when the call returns).
    void stopRelays(bool unshared, bool shared, const QString &reason);
    void stopAllRelays(const QString &reason);
    void stopRelayOn(const QString &portKey, const QString &reason);
    // The ports with a relay starting or running.
    QStringList relayPortKeys() const { return m_relays.keys(); }
    // The relays paired with their far end and not ended: the sessions the service runs.
    int runningRelayCount() const;

    static QJsonObject helloFrame(const QString &cid, const QString &sessionId);
    static QJsonObject heartbeatPayload(const QString &cid, const QString &sessionId);

    // Seams for tests: the account session (the process-wide one by default), the clock of
    // the events' client time (ms since the Unix epoch), the timer periods, and a tap that
    // sees every body the service hands to the socket or the HTTP client, with the route
    // ("socket:<type>", "heartbeat", "poll", "snapshot", "events", "result:<id>").
    void setAccountSession(AccountSession *session);
    void setClock(std::function<qint64()> nowMs);
    void setIntervals(const Intervals &intervals);
    void setOutboundTap(std::function<void(const QString &, const QJsonObject &)> tap);
    ConsoleSocket *consoleSocket() const { return m_socket; }

    // State, for the window and for tests.
    int pollIntervalMs() const;
    int idleStep() const { return m_idleStep; }
    const std::deque<PendingEvent> &pendingEvents() const { return m_events; }
    qint64 queuedBytes() const { return m_queuedBytes; }
    quint64 eventSequence() const { return m_eventSeq; }
    const QMap<QString, UnconfirmedResult> &unconfirmedResults() const { return m_unconfirmed; }
    QStringList seenCommandIds() const { return m_seenOrder; }
    bool socketOffered() const { return m_socketOffered; }
    bool shareSweepRunning() const;
    int attachedPortCount() const { return int(m_portSources.size()); }
    QJsonObject withRelayCapability(QJsonObject portSnapshot) const;

    // Runs the traffic road without a pane (the pane's consoleTraffic reaches
    // onPortTraffic the same way).
    void queueEvent(const QString &portKey, const QString &eventType, const QString &text);
    void flushEvents();
    // Puts one event at the end of the queue as it stands, uncut (tests of the batching).
    void appendPendingEvent(const PendingEvent &event);
    void uploadSnapshot();

signals:
    void stoppedItself(QString reason);
    void cidConflictDetected();
    void watchingChanged(bool watching);
    void relayEngaged(QString portKey, QString guestName);
    void relayEnded(QString portKey, QString reason);
    void shareCreated(GuestShare share);
    void shareChanged(GuestShare share);
    void shareEnded(QString shareId, QString reason);
    void shareFailed(QString message);
    void shareOverviewFetched(QList<GuestShare> shares, QJsonArray revoked);
    void shareOverviewFailed(QString message);

public slots:
    void onHeartbeatTick();
    void onPollTick();
    void onUploadTick();
    void onResultRetryTick();
    void onSocketWatchdogTick();
    void onConsoleResponse(QJsonObject response);
    // requestTag: "share:create", "share:list" or "share:revoke".
    void onRelayShareResponse(QJsonObject response, QString requestTag);
    void onRelayShareOverviewResponse(QJsonObject response);
    void onShareSweepTick();
    void onSocketReady();
    void onSocketDisconnected();
    void onPortTraffic(QString portKey, bool isTx, QString text);
    void onPortSourceDestroyed(QObject *source);

private:
    AccountSession *account() const;
    QString accessToken() const;
    bool readyForNetwork();
    bool useSocket() const;
    void sendSocketFrame(const QString &type, const QJsonObject &object);
    void setCaptureOnAllPorts(bool on);
    QList<ConsolePort *> listedPorts() const;
    ConsolePort *findPort(const QString &portKey) const;
    void advanceIdleLadder();
    void resetIdleLadder();
    void connectSocket();
    void applyWatching(bool watching, bool authoritative);
    void stopForQuota();
    void tap(const QString &route, const QJsonObject &body) const;
    void postPendingShare();
    // The creation's request failed on its way (no reply, or one that is no JSON): the
    // request ends with the client's message.
    void onShareCreateLost(const QString &message);
    void adoptShare(const GuestShare &share);
    QStringList pruneExpiredShares(qint64 nowMs);
    void reconcileShares(const QJsonObject &response);
    // Takes a held share out of the table: its relays end, then shareEnded.
    void dropShare(const QString &shareId, const QString &reason);
    void stopSweepWhenNoShares();

    // Commands and results.
    void executeCommand(const QJsonObject &command);
    void executePortControl(const QString &commandId, const QString &command, ConsolePort *port,
                            const QJsonObject &payload);
    void executeOpenRelay(const QString &commandId, ConsolePort *port, const QJsonObject &payload);
    void reportResult(const QString &commandId, bool ok, const QString &errorCode,
                      const QString &message);
    void sendResult(const QString &commandId, const QJsonObject &result);
    void resendUnconfirmedResults();
    bool webConsented(const QString &portKey, const QString &shareId, bool control) const;
    bool relayConsented(const QString &portKey, const QString &shareId) const;

    // Relays.
    void onRelayControllerEngaged(const QString &portKey, const QString &shareId,
                                  const QString &guestName);
    void onRelayControllerEnded(const QString &portKey, RelayController *controller,
                                const QString &shareId, const QString &reason);
    // Ends the relays opened through that share (every share when the id is empty).
    void stopSharedRelays(const QString &shareId, const QString &reason);
    void scheduleRelaySnapshot();
    // The share's relay guest arrived (the share side keeps the name and time).
    void noteShareGuest(const QString &shareId, const QString &guestName, qint64 sinceMs);

    QString m_cid;
    QString m_sessionId;
    std::function<QList<ConsolePort *>()> m_portList;
    bool m_enabled = false;
    bool m_allowRemoteSend = false;
    bool m_allowPortControl = false;
    bool m_allowRemoteRelay = false;
    bool m_watching = false;
    QHash<QObject *, QString> m_portSources;
    bool m_socketOffered = false;
    int m_unwatchStrikes = 0;
    int m_idleStep = 0;
    bool m_cidConflictReported = false;
    QTimer *m_heartbeatTimer = nullptr;
    QTimer *m_pollTimer = nullptr;
    QTimer *m_uploadTimer = nullptr;
    QTimer *m_resultRetryTimer = nullptr;
    QTimer *m_socketWatchdogTimer = nullptr;
    ConsoleSocket *m_socket = nullptr;
    QTimer *m_snapshotTimer = nullptr;
    QTimer *m_sharePostTimer = nullptr;
    QTimer *m_shareSweepTimer = nullptr;
    QSet<QString> m_seenIds;
    QStringList m_seenOrder;
    QMap<QString, UnconfirmedResult> m_unconfirmed;
    std::deque<PendingEvent> m_events;
    qint64 m_queuedBytes = 0;
    // Port key to the relay serving it; port key to the share a relay came through
    // (only while the relay table holds the same key).
    QHash<QString, RelayController *> m_relays;
    QHash<QString, QString> m_relayShares;
    // Share id to the share this computer holds (never an empty id).
    QMap<QString, GuestShare> m_shares;
    std::optional<PendingShare> m_pendingShare;
    bool m_relaySnapshotPending = false;
    quint64 m_eventSeq = 0;

    AccountSession *m_account = nullptr;
    std::function<qint64()> m_nowMs;
    Intervals m_intervals;
    std::function<void(const QString &, const QJsonObject &)> m_tap;
};
