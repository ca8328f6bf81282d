/*
 * Keeps the state of the cloud account and decides when its access token is usable and when a
 * refresh may be sent. The constructor loads the stored profile and refresh token; login replies
 * then update the members, are saved and are announced through changed(). The profile goes to
 * QSettings and the refresh token to the secret store, and storeRefreshToken() keeps the latter in
 * step with the remember choice. Traffic figures are held in memory only and change without a
 * signal of their own.
 */
#include "cloud/account_session.h"

#include "app/privacy_consent.h"
#include "cloud/network_services.h"
#include "platform/secret_store.h"
#include "port/settings_file.h"
#include "port/utility.h"

#include <QElapsedTimer>
#include <QJsonValue>
#include <QSettings>

#include <limits>

namespace {

// While a refresh is younger than this, another request for one sends nothing.
constexpr qint64 kRefreshWindowMs = 15000;
// The token is treated as expired this early, so that one handed out now does not run out on the
// way.
constexpr int kSignedInMarginSecs = 30;
constexpr int kDefaultExpiresInSecs = 3600;

const QString kUserIdKey = QStringLiteral("AccountUserId");
const QString kEmailKey = QStringLiteral("AccountEmail");
const QString kUsernameKey = QStringLiteral("AccountUsername");
const QString kRememberKey = QStringLiteral("AccountRememberMe");
const QString kSyncRevisionKey = QStringLiteral("AccountSyncRevision");

// The caller owns the result, and each caller here wraps it in a unique_ptr. QSettings cannot be
// copied, hence the heap.
QSettings *openSettings()
{
    return new QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
}

// A byte figure as a 64-bit integer (figures pass 2^31 within a month); missing gives 0.
qint64 byteFigure(const QJsonObject &object, const QString &name)
{
    return object.value(name).toInteger(0);
}

} // namespace

AccountSession::Clocks AccountSession::systemClocks()
{
    return {[] { return QDateTime::currentDateTimeUtc(); },
            [] {
                // Started on the first call, so readings count from then and can be 0. That is why
                // "no refresh" is stored as -1.
                static QElapsedTimer timer;
                if (!timer.isValid())
                    timer.start();
                return timer.elapsed();
            }};
}

AccountSession *AccountSession::instance()
{
    // The settings object is needed only for its file name, which selects the secret store, and is
    // gone once the session exists.
    static AccountSession session([] {
        const std::unique_ptr<QSettings> settings(openSettings());
        return SecretStore::forSettingsFile(settings->fileName());
    }());
    return &session;
}

AccountSession::AccountSession(std::unique_ptr<SecretStore> store, Clocks clocks, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_clocks(std::move(clocks))
{
    // Brings back the refresh token but no access token, so a new session is not signed in until a
    // login response is applied.
    loadProfile();
}

AccountSession::~AccountSession() = default;

void AccountSession::setClocks(Clocks clocks)
{
    m_clocks = std::move(clocks);
}

QString AccountSession::refreshTokenSecretName()
{
    return QStringLiteral("account-refresh-token");
}

bool AccountSession::isSignedIn() const
{
    // With an expiry of 13:00:00 this holds at 12:59:29 and turns false at 12:59:30.
    return !m_accessToken.isEmpty() && m_expiresAt.isValid() &&
           m_clocks.utcNow().addSecs(kSignedInMarginSecs) < m_expiresAt;
}

bool AccountSession::tokenRefreshPending() const
{
    // A refresh sent at 40000 ms is pending up to 54999; at 55000 it counts as lost and a new one
    // may go out.
    return m_refreshRequestedMs >= 0 &&
           m_clocks.monotonicMs() - m_refreshRequestedMs < kRefreshWindowMs;
}

bool AccountSession::requestTokenRefresh(const QString &cid)
{
    if (m_refreshToken.isEmpty())
        return false;
    if (!PrivacyConsent::given())
        return false;
    if (tokenRefreshPending())
        return true;
    // Recorded before sending, so a second call made meanwhile already sees the refresh as
    // pending.
    m_refreshRequestedMs = m_clocks.monotonicMs();
    NetworkServices::instance()->refreshAccountToken(m_refreshToken, cid);
    return true;
}

QString AccountSession::displayName() const
{
    if (!m_username.isEmpty())
        return m_username;
    if (!m_email.isEmpty())
        return m_email;
    return QStringLiteral("Not signed in");
}

void AccountSession::applyLoginResponse(const QJsonObject &response)
{
    // Without the consent the whole response is dropped: nothing is stored and changed() is not
    // emitted.
    if (!PrivacyConsent::given())
        return;
    const QJsonObject user = response.value(QLatin1String("user")).toObject();
    // Stands for "no whole number": a missing, textual or fractional id yields it, and the id
    // already known is kept. The checks below do the same for the other fields.
    constexpr qint64 kNotWhole = std::numeric_limits<qint64>::min();
    const qint64 id = user.value(QLatin1String("id")).toInteger(kNotWhole);
    if (id != kNotWhole)
        m_userId = int(id);
    if (user.value(QLatin1String("email")).isString())
        m_email = user.value(QLatin1String("email")).toString();
    if (user.value(QLatin1String("username")).isString())
        m_username = user.value(QLatin1String("username")).toString();
    if (response.value(QLatin1String("access_token")).isString())
        m_accessToken = response.value(QLatin1String("access_token")).toString();
    // Without the member the old refresh token stays in force; null or a non-text empties it.
    if (response.contains(QLatin1String("refresh_token")))
        m_refreshToken = response.value(QLatin1String("refresh_token")).toString();
    const QJsonValue expiresIn = response.value(QLatin1String("expires_in"));
    // A missing, textual or fractional lifetime falls back to one hour. A value of 900 received at
    // 12:00:00 gives an expiry of 12:15:00 by the local clock.
    const qint64 seconds = expiresIn.isDouble() ? expiresIn.toInteger(kDefaultExpiresInSecs)
                                                : qint64(kDefaultExpiresInSecs);
    m_expiresAt = m_clocks.utcNow().addSecs(seconds);
    // The answer has arrived, so the next refresh need not wait for the window to pass.
    m_refreshRequestedMs = -1;
    saveProfile();
    emit changed();
}

void AccountSession::storeRefreshToken() const
{
    // Not remembering actively deletes the stored token, as does an empty one. The copy in memory
    // stays, so the running session goes on.
    if (m_rememberSession && !m_refreshToken.isEmpty()) {
        if (!m_store->write(refreshTokenSecretName(), m_refreshToken))
            qCWarning(lcCloud) << "The sign-in could not be stored; the next start asks again";
    } else {
        m_store->remove(refreshTokenSecretName());
    }
}

void AccountSession::saveProfile() const
{
    const std::unique_ptr<QSettings> settings(openSettings());
    SettingsFile::update(*settings, [this](QSettings &store) {
        store.setValue(kUserIdKey, m_userId);
        store.setValue(kEmailKey, m_email);
        store.setValue(kUsernameKey, m_username);
        store.setValue(kRememberKey, m_rememberSession);
    });
    storeRefreshToken();
}

void AccountSession::loadProfile()
{
    const std::unique_ptr<QSettings> settings(openSettings());
    m_userId = settings->value(kUserIdKey, 0).toInt();
    m_email = settings->value(kEmailKey).toString();
    m_username = settings->value(kUsernameKey).toString();
    // Remembering is the default until the user has chosen otherwise.
    m_rememberSession = settings->value(kRememberKey, true).toBool();
    m_refreshToken = m_store->read(refreshTokenSecretName());
}

void AccountSession::setRememberSession(bool remember)
{
    // An unchanged choice touches neither the settings nor the secret store.
    if (remember == m_rememberSession)
        return;
    m_rememberSession = remember;
    const std::unique_ptr<QSettings> settings(openSettings());
    SettingsFile::setValue(*settings, kRememberKey, remember);
    // Switching it on stores the token already in memory, with no new login needed.
    storeRefreshToken();
}

// Signs out locally. The remember choice is kept, in memory and in the settings, because it
// belongs to the user's habits and not to the account.
void AccountSession::clear()
{
    m_userId = 0;
    m_email.clear();
    m_username.clear();
    m_accessToken.clear();
    m_refreshToken.clear();
    m_expiresAt = QDateTime();
    m_refreshRequestedMs = -1;
    clearQuota();
    {
        const std::unique_ptr<QSettings> settings(openSettings());
        SettingsFile::update(*settings, [](QSettings &store) {
            store.remove(kUserIdKey);
            store.remove(kEmailKey);
            store.remove(kUsernameKey);
            store.remove(kSyncRevisionKey);
        });
    }
    m_store->remove(refreshTokenSecretName());
    emit changed();
}

// Replaces the whole set of figures; whatever the response lacks becomes 0 or empty and does not
// keep its old value.
void AccountSession::applyQuotaResponse(const QJsonObject &response)
{
    const QJsonObject up = response.value(QLatin1String("up")).toObject();
    const QJsonObject down = response.value(QLatin1String("down")).toObject();
    m_quotaMonth = response.value(QLatin1String("month")).toString();
    m_quotaEnforced = response.value(QLatin1String("enforced")).toBool(false);
    m_upUsed = byteFigure(up, QStringLiteral("used"));
    m_upFreeLimit = byteFigure(up, QStringLiteral("free_limit"));
    m_upRemaining = byteFigure(up, QStringLiteral("remaining"));
    m_downUsed = byteFigure(down, QStringLiteral("used"));
    m_downFreeLimit = byteFigure(down, QStringLiteral("free_limit"));
    m_downRemaining = byteFigure(down, QStringLiteral("remaining"));
    m_purchasedBytes = byteFigure(response, QStringLiteral("purchased_bytes"));
    m_quotaKnown = true;
}

// Updates the upload remainder alone. If no full response came before, the other figures are still
// 0 although quotaKnown() is true.
void AccountSession::setUpRemaining(qint64 bytes, bool enforced)
{
    m_upRemaining = bytes;
    m_quotaEnforced = enforced;
    m_quotaKnown = true;
}

void AccountSession::clearQuota()
{
    // Tells "no figures yet" apart from a real remainder of 0.
    m_quotaKnown = false;
    m_quotaEnforced = false;
    m_quotaMonth.clear();
    m_upUsed = m_upFreeLimit = m_upRemaining = 0;
    m_downUsed = m_downFreeLimit = m_downRemaining = 0;
    m_purchasedBytes = 0;
}
