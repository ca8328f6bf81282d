#pragma once

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <optional>

class QNetworkReply;

// The one HTTP client of the maker's cloud service. Each request carries a route tag; its
// reply becomes exactly one signal: the typed signal chosen by the reply's "type" (and, for
// console and relay replies, by the tag), or networkError with the tag as its domain.
// It keeps no request state: no queue, no retry, no token refresh. Without the privacy
// consent a request is dropped before it is sent, and no signal follows.
class NetworkServices : public QObject
{
    Q_OBJECT

public:
    static NetworkServices *instance();

    QString hostAddress() const;
    QNetworkRequest requestFor(const QString &url, const QString &tag, const QString &token,
                               const QString &guestToken) const;
    void get(const QString &url, const QString &tag, const QString &token);
    // A timeoutMs above 0 replaces the transfer time-out for this request only.
    void post(const QString &url, const QJsonObject &body, const QString &tag, const QString &token,
              int timeoutMs);
    void put(const QString &url, const QJsonObject &body, const QString &tag, const QString &token);
    void deleteResource(const QString &url, const QString &tag, const QString &token);
    bool consentBlocks(const QString &url, const QString &tag) const;

    static QString friendlyErrorMessage(QNetworkReply *reply);
    static QString errorDetail(QNetworkReply *reply);

    // The transfer time-out of every request (10000 ms); tests shorten it.
    int transferTimeout() const { return m_manager.transferTimeout(); }
    void setTransferTimeout(int ms) { m_manager.setTransferTimeout(ms); }
    // The access manager, for tests that watch replies finish or set a proxy.
    QNetworkAccessManager *accessManager() { return &m_manager; }

    // Account (tag "account" → accountResponse).
    void fetchAccount(const QString &token);
    void fetchAccountDevices(const QString &token);
    void sendRegisterCode(const QString &email);
    void registerAccount(const QString &email, const QString &username, const QString &password,
                         const QString &code, const QString &cid, const QString &deviceName,
                         const QString &clientVersion);
    void loginAccount(const QString &email, const QString &password, const QString &cid,
                      const QString &deviceName, const QString &clientVersion);
    void refreshAccountToken(const QString &refreshToken, const QString &cid);
    void logoutAccount(const QString &token, const QString &refreshToken);
    void bindDevice(const QString &token, const QString &cid, const QString &deviceName,
                    const QString &clientVersion);
    void unbindAccountDevice(const QString &token, const QString &deviceId);

    // Settings sync (tag "sync" → syncResponse).
    void fetchSyncItems(const QString &token, const QString &nameSpace);
    void putSyncItem(const QString &token, const QString &nameSpace, const QString &key,
                     int baseRevision, const QJsonObject &payload);

    // Traffic figures (tag "cloud" → cloudQuotaResponse) and the release check (tag
    // "release" → releaseResponse, sent without consent).
    void fetchCloudQuota(const QString &token);
    void fetchLatestRelease(const QString &platform);

    // Live console (tag "console" → consoleResponse). The bodies are sent as given, but
    // for a result's empty "error_code" and "message", which are left out.
    void consoleHeartbeat(const QString &token, const QJsonObject &body);
    void consolePollCommands(const QString &token, const QString &cid, int limit);
    void consolePostSnapshot(const QString &token, const QJsonObject &body);
    void consolePostEvents(const QString &token, const QJsonObject &body);
    void consoleAckCommand(const QString &token, const QString &commandId, const QJsonObject &body);
    void consolePostResult(const QString &token, const QString &commandId, const QJsonObject &body);

    // Relays and guest shares. An empty tag of the first three and relayJoin is "relay";
    // a "relayop:" tag comes back through relayOperationResponse. Share create, list and
    // revoke carry "share:create", "share:list" and "share:revoke" → relayShareResponse.
    void relayFetchTargets(const QString &token, const QString &cid, const QString &tag);
    void relayOpenSession(const QString &token, const QString &cid, const QString &sessionId,
                          const QString &portKey, const QString &tag);
    void relayCloseSession(const QString &token, const QString &relayId);
    void relayCloseGuestSession(const QString &guestToken, const QString &relayId);
    void relayJoin(const QString &code, const QString &passcode, const QString &guestName,
                   const QString &tag);
    void relayPeekShare(const QString &code);
    void relayListShares(const QString &token, const QString &cid);
    void relayListAllShares(const QString &token);
    void relayCreateShare(const QString &token, const QJsonObject &body);
    void relayRevokeShare(const QString &token, const QString &shareId);

signals:
    void releaseResponse(QJsonObject response);
    void cloudQuotaResponse(QJsonObject response);
    void consoleResponse(QJsonObject response);
    void relayResponse(QJsonObject response);
    void relayOperationResponse(QJsonObject response, QString requestTag);
    void relayShareResponse(QJsonObject response, QString requestTag);
    void relayShareOverviewResponse(QJsonObject response);
    void relayPeekResponse(QJsonObject response, QString code);
    void accountResponse(QJsonObject response);
    void syncResponse(QJsonObject response);
    void networkError(QString domain, QString message, QString detail);

private slots:
    void onFinished(QNetworkReply *reply);

private:
    NetworkServices();
    // The consent gate, the request and its debug line ("[NetworkServices] GET" and the
    // URL); nothing when the request is not to go out.
    std::optional<QNetworkRequest> prepare(const char *verb, const QString &url, const QString &tag,
                                           const QString &token, const QString &guestToken,
                                           bool json);
    // True, with a networkError to follow, for a URL that could not be formed (empty).
    bool unsendable(const QString &url, const QString &tag);
    void dispatchTyped(const QString &type, const QJsonObject &object, const QString &tag);

    QNetworkAccessManager m_manager;
};
