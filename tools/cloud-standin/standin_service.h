#pragma once

#include "standin_types.h"

#include <QObject>

#include <functional>
#include <optional>

// The cloud service's rules, without sockets: accounts and tokens, settings items, the
// live console's sessions and commands, guest shares, relay records and traffic figures.
// The server hands it parsed requests and socket frames and sends what it returns; it
// announces what sockets must learn (console pushes, relay ends) through signals. It owns
// no timer: the time comes from its clock, and the owner calls sweep() now and then.
namespace standin {

class StandinService : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<qint64()>;

    explicit StandinService(QObject *parent = nullptr);

    void setClock(Clock clock);
    qint64 now() const;
    // The address links and pages are built from ("http://127.0.0.1:PORT").
    void setBaseAddress(const QString &address);
    QString baseAddress() const { return m_baseAddress; }

    const StandinState &state() const { return m_state; }
    void restoreState(const StandinState &state);

    // A request whose path starts with "/api/v3".
    HttpReply handleApi(const HttpRequest &request);
    // Ends what time ran out for: expired shares (and their relays), unused tickets,
    // registration codes, console sessions long gone.
    void sweep();

    // --- Console socket ---
    struct HelloResult
    {
        QJsonObject reply;
        bool accepted = false;
        QString cid;
        QString sessionId;
        QByteArray accessHash;
    };
    HelloResult consoleHello(const QByteArray &authorization, const QJsonObject &hello);
    // A frame of an accepted socket; returns the message to send back (empty: none).
    QJsonObject consoleFrame(const QString &cid, const QString &sessionId,
                             const QJsonObject &frame);
    void consoleSocketClosed(const QString &cid, const QString &sessionId);
    // The state message a socket of this session gets when something changed.
    QJsonObject consolePush(const QString &cid, const QString &sessionId);
    bool hasPendingCommands(const QString &cid) const;

    // --- Relay gateway ---
    struct TicketClaim
    {
        bool ok = false;
        QString relayId;
        RelayRole role = RelayRole::Guest;
        QString portKey;
        bool refused = false; // the host already refused: tell the guest and close
        QString refusedReason;
    };
    TicketClaim claimTicket(const QString &ticket);
    void relayPaired(const QString &relayId);
    // The gateway ended the relay itself (an end left): forget it.
    void relayFinished(const QString &relayId);
    // Counts bytes that one end sent; false when the host account's enforced quota is spent.
    bool countRelayTraffic(const QString &relayId, RelayRole from, qint64 bytes);
    // Ends a relay with a gateway message ("closing", "quota_exhausted", "peer_refused").
    void endRelay(const QString &relayId, const QString &messageType,
                  const QJsonObject &extra = {});

    // --- Control (never called by the program's client) ---
    bool createAccount(const QString &email, const QString &username, const QString &password,
                       bool confirmed, QString *error = nullptr);
    bool confirmAccount(const QString &email);
    void setHoldNewAccounts(bool hold);
    // The last registration code issued for an e-mail address (empty: none).
    QString registrationCode(const QString &email) const;
    QJsonArray registrationCodes() const;
    void setAccessLifetime(int seconds);
    void setRefreshMode(RefreshMode mode);
    int revokeTokens(const QString &email);
    bool revokeToken(const QString &token);
    int expireAccessTokens(const QString &email);
    void setReleaseAnswer(const QJsonObject &members);
    // Sets any of "month", "up_used", "down_used", "up_free_limit", "down_free_limit",
    // "purchased_bytes" (numbers or decimal texts, 64-bit) and "enforced".
    bool setQuota(const QString &email, const QJsonObject &figures, QString *error = nullptr);
    QJsonObject quotaFigures(const QString &email) const;
    bool setWatching(const QString &cid, bool watching, bool authoritative);
    void setOfferSocket(bool offer);
    void setWithholdConfirmations(bool withhold);
    void setDeviceOffline(const QString &cid, bool offline);
    void setSnapshotPending(const QString &cid, bool pending);
    // Queues a command as a browser would; an empty session id means the device's current
    // session. Returns the command id, or empty with the reason in error.
    QString queueCommand(const QString &cid, const QString &command, const QString &portKey,
                         const QJsonObject &payload, const QString &shareId = {},
                         const std::optional<QString> &sessionId = std::nullopt,
                         QString *error = nullptr);
    QJsonArray commands(const QString &cid) const; // with their results
    QJsonArray events(const QString &cid) const;
    bool expireShare(const QString &shareIdOrCode);
    bool setWebGuests(const QString &shareId, const QStringList &names);
    QJsonArray allShares() const;
    QJsonArray relays() const;
    QJsonObject consoleSessions() const;

signals:
    // Something the console sockets of this computer must hear about.
    void consoleChanged(const QString &cid);
    // The relay ends: its connected ends get {"type": messageType, ...extra}, then close.
    void relayEnding(const QString &relayId, const QString &messageType, const QJsonObject &extra);
    void registrationCodeIssued(const QString &email, const QString &code);
    // These access tokens no longer count: console sockets opened with them close.
    void accessTokensEnded(const QList<QByteArray> &accessHashes);
    // The lasting state changed (a data folder is written).
    void stateChanged();

private:
    struct Call
    {
        const HttpRequest &request;
        QJsonObject body;
        QStringList args; // the path sections that stood for "*"
        Account *account = nullptr;
        TokenPair *token = nullptr;
        QString type;
        qint64 now = 0;
    };
    using Handler = HttpReply (StandinService::*)(Call &);
    enum class Auth { None, Bearer };
    struct Route
    {
        QByteArray method;
        QStringList pattern;
        QString type;
        Auth auth;
        Handler handler;
    };
    struct RegisterCode
    {
        QString code;
        qint64 expiresAt = 0;
        int wrongTries = 0;
    };

    static QList<Route> routes();

    // Replies.
    static HttpReply ok(const QString &type, QJsonObject members = {});
    static HttpReply refuse(const QString &type, int status, const QString &code,
                            const QString &description, QJsonObject members = {});

    // Accounts and tokens (standin_service_account.cpp).
    HttpReply accountMe(Call &call);
    HttpReply accountDevices(Call &call);
    HttpReply registerCode(Call &call);
    HttpReply registerAccount(Call &call);
    HttpReply login(Call &call);
    HttpReply refreshToken(Call &call);
    HttpReply logout(Call &call);
    HttpReply bindDevice(Call &call);
    HttpReply unbindDevice(Call &call);
    HttpReply syncItems(Call &call);
    HttpReply putSyncItem(Call &call);
    HttpReply cloudQuota(Call &call);
    HttpReply latestRelease(Call &call);
    QJsonObject signInMembers(Account &account, const QString &cid, qint64 now);
    void bindDeviceTo(Account &account, const QString &cid, const QString &name,
                      const QString &clientVersion, qint64 now);
    static QJsonObject userJson(const Account &account);
    QJsonObject deviceJson(const Device &device, qint64 now) const;

    // Console (standin_service_console.cpp).
    HttpReply consoleHeartbeat(Call &call);
    HttpReply consolePoll(Call &call);
    HttpReply consoleSnapshot(Call &call);
    HttpReply consoleEvents(Call &call);
    HttpReply consoleAck(Call &call);
    HttpReply consoleResult(Call &call);
    std::optional<HttpReply> consoleGate(Call &call, const QString &cid);
    ConsoleSession &touchSession(const QString &cid, const QString &sessionId, qint64 accountId,
                                 qint64 now);
    ConsoleSession *latestSession(const QString &cid);
    QString touchLatestSession(const QString &cid, qint64 now);
    const ConsoleSession *liveSession(const QString &cid, const QString &sessionId,
                                      qint64 now) const;
    const ConsoleSession *currentLiveSession(const QString &cid, qint64 now) const;
    bool isLive(const ConsoleSession &session, qint64 now) const;
    int liveSessionCount(const QString &cid, qint64 now) const;
    QJsonObject consoleState(const QString &cid, const QString &sessionId, int limit,
                             bool withCommands);
    static QString validatePorts(const QJsonValue &ports);
    static QString validateEvents(const QJsonValue &events);
    QString storeEvents(Account &account, const QString &cid, const QJsonArray &events, qint64 now);
    QString storeResult(const QString &commandId, const QString &cid, const QJsonObject &body,
                        qint64 now, int *httpStatus);
    static QJsonObject commandJson(const Command &command);

    // Shares and relays (standin_service_relay.cpp).
    HttpReply relayTargets(Call &call);
    HttpReply relayOpenSession(Call &call);
    HttpReply relayCloseSession(Call &call);
    HttpReply relayJoin(Call &call);
    HttpReply relayPeek(Call &call);
    HttpReply listShares(Call &call);
    HttpReply createShare(Call &call);
    HttpReply revokeShareRoute(Call &call);
    QJsonObject shareJson(const Share &share) const;
    void revokeShare(const QString &shareId, const QString &reason);
    Share *shareByCode(const QString &code);
    Share *invitedShare(const QString &typed, HttpReply *refusal);
    QString newInviteCode() const;
    const Relay *openRelay(qint64 accountId, const QString &cid, const QString &sessionId,
                           const QString &portKey, const QString &shareId, const QString &guestName,
                           qint64 guestAccountId, QString *guestTicket, QString *guestToken);
    const Relay *relayOn(const QString &cid, const QString &portKey) const;
    QJsonObject portJson(const QString &cid, const QJsonObject &port) const;
    bool portInSnapshot(const ConsoleSession &session, const QString &portKey,
                        QJsonObject *port) const;
    std::optional<HttpReply> checkLivePort(const QString &cid, const QString &sessionId,
                                           const QString &portKey, qint64 now,
                                           QJsonObject *port) const;
    void endRelaysOfShare(const QString &shareId, const QString &messageType);

    // Shared helpers (standin_service.cpp).
    Account *accountByEmail(const QString &email);
    const Account *accountByEmail(const QString &email) const;
    Account *accountOf(const QString &cid);
    TokenPair *tokenByAccess(const QByteArray &authorization, qint64 now);
    static QString monthOf(qint64 now);
    qint64 remaining(const Account &account, bool up, qint64 now) const;
    bool upQuotaSpent(const Account &account, qint64 now) const;
    bool anyQuotaSpent(const Account &account, qint64 now) const;
    void countTraffic(Account &account, qint64 up, qint64 down, qint64 now);
    void touchState();

    StandinState m_state;
    Clock m_clock;
    QString m_baseAddress;
    QMap<QString, RegisterCode> m_codes;                     // by e-mail
    QMap<QString, QMap<QString, ConsoleSession>> m_sessions; // cid → session id → session
    QMap<QString, QJsonArray> m_lastPorts;                   // cid → ports of its last snapshot
    QMap<QString, DeviceControl> m_deviceControl;            // by cid
    QMap<QString, QList<Command>> m_commands;                // cid → commands, oldest first
    QMap<QString, QList<ConsoleEvent>> m_events;             // cid → events, oldest first
    QMap<QString, Relay> m_relays;                           // by id
    QHash<QString, QList<qint64>> m_peeks;                   // peer → times of recent peeks
    bool m_offerSocket = true;
    bool m_withholdConfirmations = false;
    quint64 m_commandSerial = 0;
};

// Password and token helpers, shared with the store and the tests.
QString hashPassword(const QString &password, int iterations = kPasswordIterations);
bool verifyPassword(const QString &password, const QString &stored);
QString randomToken(int bytes = 32);
QByteArray tokenHash(const QString &token);
// The text of a whole-number JSON value, or nullopt when it is none.
std::optional<qint64> wholeNumber(const QJsonValue &value);
QString normalizedEmail(const QString &email);

} // namespace standin
