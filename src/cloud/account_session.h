#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class SecretStore;

// The signed-in cloud account of this process: profile, access token and its expiry, the
// refresh token, the "Keep me signed in" choice and the month's traffic figures. The
// profile lives in the per-user settings; the refresh token, only while it is to be
// remembered, in the platform's secret store (never in the settings). The access token
// lives in memory only. It sends one request, the token refresh; the replies are handed
// to it by the account dialog and the main window.
class AccountSession : public QObject
{
    Q_OBJECT

public:
    // Wall time (UTC) for the token's expiry; a monotonic clock in ms for the refresh
    // window, so a clock set back or forward neither blocks nor repeats a refresh.
    struct Clocks
    {
        std::function<QDateTime()> utcNow;
        std::function<qint64()> monotonicMs;
    };
    static Clocks systemClocks();

    // The process-wide session, with the secret store of the per-user settings store.
    static AccountSession *instance();
    // A session of its own (tests); loads the stored profile from the settings and `store`.
    explicit AccountSession(std::unique_ptr<SecretStore> store, Clocks clocks = systemClocks(),
                            QObject *parent = nullptr);
    ~AccountSession() override;
    void setClocks(Clocks clocks);

    // The secret's name in the store.
    static QString refreshTokenSecretName();

    bool isSignedIn() const;
    bool hasRefreshToken() const { return !m_refreshToken.isEmpty(); }
    // Posts a token refresh unless one went out less than 15 s ago (then true as well).
    // False, sending nothing, without a refresh token or without the privacy consent.
    bool requestTokenRefresh(const QString &cid);
    bool tokenRefreshPending() const;
    QString displayName() const;
    void applyLoginResponse(const QJsonObject &response);
    void setRememberSession(bool remember);
    void clear();
    void applyQuotaResponse(const QJsonObject &response);
    void setUpRemaining(qint64 bytes, bool enforced);
    void clearQuota();
    void loadProfile();
    void saveProfile() const;

    int userId() const { return m_userId; }
    QString email() const { return m_email; }
    QString username() const { return m_username; }
    QString accessToken() const { return m_accessToken; }
    QString refreshToken() const { return m_refreshToken; }
    bool rememberSession() const { return m_rememberSession; }
    QDateTime expiresAt() const { return m_expiresAt; }
    bool quotaKnown() const { return m_quotaKnown; }
    bool quotaEnforced() const { return m_quotaEnforced; }
    QString quotaMonth() const { return m_quotaMonth; }
    qint64 upUsed() const { return m_upUsed; }
    qint64 upFreeLimit() const { return m_upFreeLimit; }
    qint64 upRemaining() const { return m_upRemaining; }
    qint64 downUsed() const { return m_downUsed; }
    qint64 downFreeLimit() const { return m_downFreeLimit; }
    qint64 downRemaining() const { return m_downRemaining; }
    qint64 purchasedBytes() const { return m_purchasedBytes; }

signals:
    void changed();

private:
    void storeRefreshToken() const;

    std::unique_ptr<SecretStore> m_store;
    Clocks m_clocks;
    int m_userId = 0;
    QString m_email;
    QString m_username;
    QString m_accessToken;
    QString m_refreshToken;
    bool m_rememberSession = true;
    QDateTime m_expiresAt;
    qint64 m_refreshRequestedMs = -1; // monotonic; -1 when no refresh is pending
    bool m_quotaKnown = false;
    bool m_quotaEnforced = false;
    QString m_quotaMonth;
    qint64 m_upUsed = 0;
    qint64 m_upFreeLimit = 0;
    qint64 m_upRemaining = 0;
    qint64 m_downUsed = 0;
    qint64 m_downFreeLimit = 0;
    qint64 m_downRemaining = 0;
    qint64 m_purchasedBytes = 0;
};
