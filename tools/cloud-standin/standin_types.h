#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

// Records of the cloud stand-in: what it keeps about accounts, devices, settings items,
// console sessions, commands, guest shares and relays. Plain values; StandinService owns
// them, StandinStore writes the lasting ones to JSON files.
namespace standin {

// Limits of the stand-in. Each keeps a loop, a table or a request bounded.
inline constexpr int kMaxAccounts = 1000;
inline constexpr int kMaxDevicesPerAccount = 16;
inline constexpr int kMaxSyncItemsPerAccount = 64;
inline constexpr int kMaxSyncPayloadBytes = 1 << 20;
inline constexpr int kMaxSharesPerAccount = 16;
inline constexpr int kMaxRevokedKept = 32;
inline constexpr int kMaxPendingCommands = 256;
inline constexpr int kMaxEventsKept = 2000;
inline constexpr int kMaxEventsPerBatch = 256;
inline constexpr int kMaxRelays = 32;
inline constexpr int kMaxLogEntries = 5000;
inline constexpr int kMaxBodyBytes = 4 << 20;
inline constexpr int kMaxSockets = 64;
inline constexpr int kDefaultCommandLimit = 16;
inline constexpr int kMaxCommandLimit = 100;
inline constexpr int kMinShareTtlSeconds = 60;
inline constexpr int kMaxShareTtlSeconds = 7 * 24 * 3600;
inline constexpr int kWrongPasscodesToRevoke = 5;
inline constexpr int kPeeksPerMinute = 10;
inline constexpr qint64 kConsoleLiveMs = 60000;
inline constexpr qint64 kRegisterCodeLifetimeMs = 10 * 60 * 1000;
inline constexpr qint64 kRefreshTokenLifetimeMs = 30LL * 24 * 3600 * 1000;
inline constexpr qint64 kTicketLifetimeMs = 120000;
inline constexpr int kDefaultAccessLifetimeSeconds = 3600;
inline constexpr int kPasswordIterations = 20000;

// One HTTP request as the server received it.
struct HttpRequest
{
    QByteArray method;
    QString path;         // decoded, for logs and override matching
    QStringList segments; // the path's sections, each percent-decoded on its own
    QUrlQuery query;
    QByteArray authorization;
    QByteArray guestToken; // X-Relay-Guest-Token
    QByteArray acceptLanguage;
    QByteArray contentType;
    QByteArray controlKey; // X-Standin-Key, for the control routes
    QByteArray body;
    QHostAddress peer;
};

// One reply: a JSON object, or raw bytes of a content type (pages).
struct HttpReply
{
    int status = 200;
    QJsonObject json;
    QByteArray contentType; // set for raw replies
    QByteArray raw;
};

enum class RefreshMode { Rotate, Omit, Null };

struct Device
{
    QString cid;
    QString name;
    QString clientVersion;
    qint64 boundAt = 0;
};

// Traffic of one account in one month, in bytes.
struct MonthTraffic
{
    qint64 up = 0;
    qint64 down = 0;
};

struct Account
{
    qint64 id = 0;
    QString email; // trimmed and lower-cased: the key
    QString username;
    QString passwordHash; // "pbkdf2-sha256$iterations$salt$hash", Base64 parts
    bool confirmed = true;
    qint64 createdAt = 0;
    QMap<QString, Device> devices;       // by cid
    QMap<QString, MonthTraffic> traffic; // by "yyyy-MM" (UTC)
    qint64 upFreeLimit = 1LL << 30;
    qint64 downFreeLimit = 1LL << 30;
    qint64 purchasedBytes = 0;
    bool quotaEnforced = false;
};

// One sign-in: an access token and a refresh token, kept as SHA-256 digests only.
struct TokenPair
{
    QByteArray accessHash;
    QByteArray refreshHash;
    qint64 accountId = 0;
    QString cid;
    qint64 accessExpiresAt = 0;
    qint64 refreshExpiresAt = 0;
};

struct SyncItem
{
    QString ns;
    QString key;
    qint64 revision = 0;
    QJsonObject payload;
    qint64 updatedAt = 0;
};

struct Share
{
    QString id;
    QString code;
    qint64 accountId = 0;
    QString cid;
    QString deviceName;
    QString sessionId;
    QString portKey;
    QString portName;
    QString label;
    QString passcodeHash; // empty: no passcode
    qint64 createdAt = 0;
    qint64 expiresAt = 0;
    QString web = QStringLiteral("none");
    bool relay = true;
    int wrongPasscodes = 0;
    QStringList webGuests;
};

struct RevokedShare
{
    QString id;
    qint64 accountId = 0;
    QString cid;
    QString portKey;
    QString portName;
    QString reason;
    qint64 revokedAt = 0;
};

// What lasts across a restart when the stand-in has a data folder.
struct StandinState
{
    QMap<qint64, Account> accounts;
    QList<TokenPair> tokens;
    QMap<qint64, QMap<QString, SyncItem>> sync; // account → "namespace/key" → item
    QMap<QString, Share> shares;                // by id
    QList<RevokedShare> revoked;                // newest last
    qint64 nextAccountId = 1001;
    bool holdNewAccounts = false;
    int accessLifetimeSeconds = kDefaultAccessLifetimeSeconds;
    RefreshMode refreshMode = RefreshMode::Rotate;
    QJsonObject release; // members of the release answer besides "type" and "status"
};

// A run of the live console of one computer (in memory only).
struct ConsoleSession
{
    QString cid;
    QString sessionId;
    qint64 accountId = 0;
    qint64 startedAt = 0;
    qint64 lastSeen = 0;
    int sockets = 0; // open console sockets of this session
    bool snapshotReceived = false;
    QJsonArray ports;
    qint64 snapshotAt = 0;
};

// What the browser side set for one computer.
struct DeviceControl
{
    bool watching = false;
    bool authoritative = true;
    bool forcedOffline = false;
    bool forcedSnapshotPending = false;
};

struct Command
{
    QString id;
    QString cid;
    QString sessionId;
    QString command;
    QString portKey;
    QString shareId;
    QJsonObject payload;
    qint64 createdAt = 0;
    bool hasResult = false;
    QJsonObject result;
    int resultsReceived = 0;
    QString relayId;
};

struct ConsoleEvent
{
    QString cid;
    QJsonObject event;
    qint64 receivedAt = 0;
};

enum class RelayRole { Host, Guest };

struct Relay
{
    QString id;
    qint64 accountId = 0; // the host's account: its traffic counts there
    QString cid;
    QString sessionId;
    QString portKey;
    QString shareId;
    QString guestName;
    QByteArray guestTokenHash;
    qint64 guestAccountId = 0; // 0 for a guest who came through a share
    QByteArray hostTicketHash;
    QByteArray guestTicketHash;
    bool hostTicketUsed = false;
    bool guestTicketUsed = false;
    qint64 createdAt = 0;
    QString commandId;
    QString refusedReason; // the host's error code when it refused
    bool refused = false;
    bool paired = false;
    qint64 pairedAt = 0;
};

} // namespace standin
