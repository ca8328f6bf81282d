#include "cloud_fixture.h"

#include "app/privacy_consent.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "platform/secret_store.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>

using namespace cloudtest;

namespace {

// Returning by value works although QSettings can't be copied, because the returned temporary is
// built directly in the caller's object. Objects for the same organisation and application share
// their data within a process, so a value set through one call shows up in the next.
QSettings settings()
{
    return QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
}

QString settingsFile()
{
    return settings().fileName();
}

QByteArray settingsBytes()
{
    // Flushes pending changes first; without it the bytes read from disk could lag behind what the
    // sessions have set.
    settings().sync();
    return testsupport::TempFolder::readFile(settingsFile());
}

// A clock the test moves: wall time (UTC) and a monotonic count of ms.
struct FakeClock
{
    // Wall time and monotonic time are separate fields so that a case can set one back or forward
    // without touching the other.
    QDateTime wall = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    qint64 mono = 1000;

    AccountSession::Clocks clocks()
    {
        // Both lambdas read through this pointer, so the clock must outlive the sessions made with
        // it. Changing a field takes effect at once in a session that already exists.
        return {[this] { return wall; }, [this] { return mono; }};
    }
};

// Hex SHA-256 of a token, to be matched against the digest the child process prints in place of
// the token itself.
QString digest(const QString &token)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

// Holds one service and one recorder for the whole run, with a clock that is reset per case. Test
// slots with a _data partner run once per row, and init() runs before each row, so rows don't
// inherit state from one another.
class TestAccountSession : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Service> m_service;
    std::unique_ptr<SignalRecorder> m_signals;
    FakeClock m_clock;

    // Each call gives an independent object over the same settings file, so calling it again while
    // another session is alive shows what a later start would load. The clock is shared, not
    // copied.
    std::unique_ptr<AccountSession> newSession()
    {
        return std::make_unique<AccountSession>(std::make_unique<FileSecretStore>(settingsFile()),
                                                m_clock.clocks());
    }
    QString storedToken() const
    {
        // Reads through a store object of its own, so the result shows what was really saved and
        // not what a session still holds in memory.
        return FileSecretStore(settingsFile()).read(AccountSession::refreshTokenSecretName());
    }
    int refreshRequestsSince(qint64 mark) const
    {
        // The comparison in the loop adds 1 for a request to the refresh path and 0 for any other,
        // so a login after the mark doesn't disturb the count.
        int count = 0;
        for (const standin::LogEntry &entry : m_service->requestsSince(mark))
            count += entry.path == QLatin1String("/api/v3/account/token/refresh");
        return count;
    }
    // Signs in at the stand-in and returns the login reply.
    QJsonObject login(const QString &email)
    {
        // Login, refresh, registration and logout all answer with accountResponse. Clearing first
        // keeps an older reply from satisfying the wait below. An empty object comes back if no
        // reply arrives.
        m_signals->clear();
        NetworkServices::instance()->loginAccount(email, "correct horse", "pc-1", "Lab", "6.6.8");
        if (!m_signals->waitFor("accountResponse"))
            return {};
        return m_signals->last("accountResponse").args.value(0).toJsonObject();
    }
    // Sends a refresh and returns the reply without applying it, so the pending mark stays until
    // the caller applies the result. An empty object means that the session refused the request or
    // that no reply came.
    QJsonObject refreshed(AccountSession &session)
    {
        m_signals->clear();
        if (!session.requestTokenRefresh("pc-1") || !m_signals->waitFor("accountResponse"))
            return {};
        return m_signals->last("accountResponse").args.value(0).toJsonObject();
    }

private slots:
    void initTestCase()
    {
        keepOffTheUsersKeyring();
        m_service = std::make_unique<Service>();
        QVERIFY(m_service->start());
        m_signals = std::make_unique<SignalRecorder>(NetworkServices::instance());
        // This account is made once and reused by later cases; the password must match the one
        // login() sends.
        QVERIFY(m_service->createAccount("ann@example.org", "correct horse"));
    }

    void init()
    {
        // Lets replies still under way from the previous case arrive before the recorder is
        // cleared below; otherwise one could be taken for an answer in this case.
        QVERIFY(drainReplies(NetworkServices::instance()));
        // Without consent a session ignores login replies and refuses refreshes, so a case that
        // switched it off must not pass that on.
        setConsent(true);
        m_signals->clear();
        // Assigns into the existing member, so its address, which the session clocks hold, stays
        // the same.
        m_clock = FakeClock();
        // Removes the stored profile and token of the previous case. The remember choice survives
        // clear() by design, which is why the next line removes it separately.
        newSession()->clear();
        settings().remove("AccountRememberMe");
        // Undoes the Omit and Null modes that registerRefreshLogout() sets on the shared service.
        m_service->standin.service().setRefreshMode(standin::RefreshMode::Rotate);
        m_service->standin.service().setAccessLifetime(3600);
    }

    // Signed in while the access token lives more than 30 s longer.
    void isSignedIn_data()
    {
        QTest::addColumn<QString>("expiresIn"); // JSON value; empty: member missing
        QTest::addColumn<int>("laterSecs");
        QTest::addColumn<bool>("signedIn");
        // The margin is strict: 30 s left is not more than 30, while 31 s is. One second later the
        // same 31 s token has 30 s left and no longer counts.
        QTest::newRow("30 s never signs in") << "30" << 0 << false;
        QTest::newRow("31 s") << "31" << 0 << true;
        QTest::newRow("31 s, one second on") << "31" << 1 << false;
        // With the fallback of 3600 s, 3569 s later leaves 31 s and the session is signed in; 3570
        // s later leaves 30 s and it is not. The pair pins the fallback to the second.
        QTest::newRow("missing: 3600 s") << "" << 3569 << true;
        QTest::newRow("missing: 3600 s, at the margin") << "" << 3570 << false;
        QTest::newRow("not a whole number: 3600 s") << "1.5" << 3569 << true;
        QTest::newRow("a text: 3600 s") << "\"60\"" << 3569 << true;
        // A negative lifetime doesn't get the 3600 s fallback: with that, the session would be
        // signed in at offset 0.
        QTest::newRow("negative") << "-5" << 0 << false;
    }
    void isSignedIn()
    {
        QFETCH(QString, expiresIn);
        QFETCH(int, laterSecs);
        QFETCH(bool, signedIn);
        auto session = newSession();
        QJsonObject reply{{"status", true}, {"access_token", "at"}};
        // The value is wrapped in an array because the JSON parser takes an object or array at the
        // top level. This way a row can give a number, a fraction or a quoted text, and an empty
        // row leaves the member out.
        if (!expiresIn.isEmpty())
            reply.insert("expires_in",
                         QJsonDocument::fromJson("[" + expiresIn.toUtf8() + "]").array().at(0));
        session->applyLoginResponse(reply);
        // The clock moves after the reply is applied, so the expiry was reckoned from the earlier
        // time and laterSecs eats into the remaining life.
        m_clock.wall = m_clock.wall.addSecs(laterSecs);
        QCOMPARE(session->isSignedIn(), signedIn);
    }

    void noAccessTokenIsNotSignedIn()
    {
        auto session = newSession();
        session->applyLoginResponse({{"status", true}, {"expires_in", 3600}});
        // The expiry is set and an hour away, so the missing access token is what keeps the
        // session signed out.
        QVERIFY(session->expiresAt().isValid());
        QVERIFY(!session->isSignedIn());
    }

    // One refresh per 15 s on the monotonic clock, whatever the wall clock does; a
    // refused request (no token, no consent) sends nothing.
    void requestTokenRefresh_data()
    {
        // Both lists hold offsets from the start of the case and are read in step, so they need
        // the same length.
        QTest::addColumn<QList<qint64>>("monoMs");   // the calls, on the monotonic clock
        QTest::addColumn<QList<qint64>>("wallSecs"); // the wall clock's offset at each call
        QTest::addColumn<int>("sent");
        QTest::newRow("once") << QList<qint64>{0} << QList<qint64>{0} << 1;
        QTest::newRow("10 s apart: one") << QList<qint64>{0, 10000} << QList<qint64>{0, 10} << 1;
        // One millisecond under the limit while the wall clock already shows a full 15 s: the
        // monotonic count decides.
        QTest::newRow("14.999 s apart: one")
            << QList<qint64>{0, 14999} << QList<qint64>{0, 15} << 1;
        QTest::newRow("15 s apart: two") << QList<qint64>{0, 15000} << QList<qint64>{0, 15} << 2;
        // The call at 0 is sent, 10000 falls in its window, 15000 is sent and 20000 is only 5000
        // after that, which makes two. If the held-back call at 10000 restarted the window, the
        // one at 15000 would be held back too.
        QTest::newRow("the window counts from the sent one")
            << QList<qint64>{0, 10000, 15000, 20000} << QList<qint64>{0, 10, 15, 20} << 2;
        // Judged by wall time, the second call would lie an hour before the first and would be
        // held back; 16 s on the monotonic clock let it through.
        QTest::newRow("wall clock set back an hour: sent after 15 s")
            << QList<qint64>{0, 16000} << QList<qint64>{0, -3600} << 2;
        QTest::newRow("wall clock set forward an hour: not repeated")
            << QList<qint64>{0, 1000} << QList<qint64>{0, 3600} << 1;
    }
    void requestTokenRefresh()
    {
        QFETCH(QList<qint64>, monoMs);
        QFETCH(QList<qint64>, wallSecs);
        QFETCH(int, sent);
        auto session = newSession();
        session->applyLoginResponse(login("ann@example.org"));
        const QDateTime start = m_clock.wall;
        const qint64 first = m_clock.mono;
        // Taken after the login so that the count covers just the calls in the loop.
        const qint64 mark = m_service->mark();
        m_signals->clear();
        for (int i = 0; i < monoMs.size(); ++i) {
            m_clock.mono = first + monoMs[i];
            m_clock.wall = start.addSecs(wallSecs[i]);
            // True also comes back for a call inside the window that sends nothing. It tells that
            // a refresh is under way, not that this call sent one, so the service's log has to
            // give the count.
            QVERIFY(session->requestTokenRefresh("pc-1"));
            QVERIFY(session->tokenRefreshPending());
        }
        QVERIFY(m_signals->waitFinished(sent));
        // Gives a surplus request time to reach the service's log; otherwise one too many could go
        // unnoticed.
        QTest::qWait(50);
        QCOMPARE(refreshRequestsSince(mark), sent);
    }

    void refreshRefusedWithoutTokenOrConsent()
    {
        auto session = newSession();
        const qint64 mark = m_service->mark();
        QVERIFY(!session->requestTokenRefresh("pc-1")); // no refresh token
        session->applyLoginResponse(login("ann@example.org"));
        // The session now holds a refresh token, so the refusal that follows is due to consent
        // alone.
        setConsent(false);
        QVERIFY(!session->requestTokenRefresh("pc-1"));
        // A refusal must not leave the mark set, or callers would wait for a reply that never
        // comes.
        QVERIFY(!session->tokenRefreshPending());
        setConsent(true);
        QTest::qWait(50);
        QCOMPARE(refreshRequestsSince(mark), 0);
    }

    // Applying a reply or clearing ends the pending mark, so the next call sends at once.
    void pendingEndsWithAReplyOrClear()
    {
        auto session = newSession();
        session->applyLoginResponse(login("ann@example.org"));
        QVERIFY(session->requestTokenRefresh("pc-1"));
        QVERIFY(session->tokenRefreshPending());
        // The login reply still on record stands in for a refresh reply. Nothing here waits for
        // the refresh just sent; init() drains what is left of it before the next case.
        session->applyLoginResponse(
            m_signals->last("accountResponse").args.value(0).toJsonObject());
        QVERIFY(!session->tokenRefreshPending());
        QVERIFY(session->requestTokenRefresh("pc-1"));
        session->clear();
        QVERIFY(!session->tokenRefreshPending());
    }

    // What a login or refresh reply keeps and what it replaces.
    void applyLoginResponse_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("userId");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("accessToken");
        QTest::addColumn<QString>("refreshToken");
        QTest::newRow("all new")
            << R"({"user":{"id":9,"email":"b@x.org","username":"Bea"},"access_token":"at2",)"
               R"("refresh_token":"rt2"})"
            << 9 << "b@x.org"
            << "Bea"
            << "at2"
            << "rt2";
        QTest::newRow("no user, no tokens: all kept") << "{}" << 7 << "a@x.org"
                                                      << "Ann"
                                                      << "at1"
                                                      << "rt1";
        QTest::newRow("refresh token left out: kept")
            << R"({"access_token":"at2"})" << 7 << "a@x.org"
            << "Ann"
            << "at2"
            << "rt1";
        // A null refresh token differs from a missing one: null takes the token away, a missing
        // member leaves it in force.
        QTest::newRow("refresh token null: emptied")
            << R"({"access_token":"at2","refresh_token":null})" << 7 << "a@x.org"
            << "Ann"
            << "at2"
            << "";
        // The two tokens are treated differently. A refresh token of the wrong kind is emptied,
        // while an access token of the wrong kind, as in the next row, keeps its old value.
        QTest::newRow("refresh token not a text: emptied")
            << R"({"refresh_token":12})" << 7 << "a@x.org"
            << "Ann"
            << "at1"
            << "";
        QTest::newRow("members of the wrong kind are kept")
            << R"({"user":{"id":"9","email":3,"username":null},"access_token":5})" << 7 << "a@x.org"
            << "Ann"
            << "at1"
            << "rt1";
        QTest::newRow("id not whole: kept") << R"({"user":{"id":9.5}})" << 7 << "a@x.org"
                                            << "Ann"
                                            << "at1"
                                            << "rt1";
        // An empty text is still a text, so it replaces the old value instead of counting as
        // missing.
        QTest::newRow("empty texts replace") << R"({"user":{"email":"","username":""}})" << 7 << ""
                                             << ""
                                             << "at1"
                                             << "rt1";
    }
    void applyLoginResponse()
    {
        QFETCH(QString, reply);
        QFETCH(int, userId);
        QFETCH(QString, email);
        QFETCH(QString, username);
        QFETCH(QString, accessToken);
        QFETCH(QString, refreshToken);
        auto session = newSession();
        session->applyLoginResponse(
            QJsonDocument::fromJson(R"({"user":{"id":7,"email":"a@x.org","username":"Ann"},)"
                                    R"("access_token":"at1","refresh_token":"rt1"})")
                .object());
        // Attached after the base reply, so it counts the second reply alone. Even an empty reply
        // gives exactly one signal.
        QSignalSpy changed(session.get(), &AccountSession::changed);
        session->applyLoginResponse(QJsonDocument::fromJson(reply.toUtf8()).object());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(session->userId(), userId);
        QCOMPARE(session->email(), email);
        QCOMPARE(session->username(), username);
        QCOMPARE(session->accessToken(), accessToken);
        QCOMPARE(session->refreshToken(), refreshToken);
        // The profile and the remembered token as the next start reads them.
        QCOMPARE(storedToken(), refreshToken);
        QCOMPARE(settings().value("AccountUserId").toInt(), userId);
        QCOMPARE(settings().value("AccountEmail").toString(), email);
        QCOMPARE(settings().value("AccountUsername").toString(), username);
        // A new session finds the profile and the refresh token but is not signed in, since the
        // access token is not carried over; it needs a refresh first.
        const auto later = newSession();
        QCOMPARE(later->refreshToken(), refreshToken);
        QCOMPARE(later->email(), email);
        QVERIFY(!later->isSignedIn());
        // Checked in the rows that keep rt1 as well: there the token sits in the secret store,
        // never in the settings file.
        QVERIFY(!settingsBytes().contains("rt1"));
    }

    void applyLoginResponseNeedsConsent()
    {
        auto session = newSession();
        setConsent(false);
        // Without consent the reply leaves no trace: no signal, no token in memory and none in the
        // store.
        QSignalSpy changed(session.get(), &AccountSession::changed);
        session->applyLoginResponse({{"access_token", "at"}, {"refresh_token", "rt"}});
        QCOMPARE(changed.size(), 0);
        QVERIFY(session->accessToken().isEmpty());
        QVERIFY(storedToken().isEmpty());
    }

    // "Keep me signed in" acts on the stored token at once; off, a login stores the
    // profile without the token.
    void rememberSession()
    {
        auto session = newSession();
        QVERIFY(session->rememberSession()); // default
        QSignalSpy changed(session.get(), &AccountSession::changed);
        session->setRememberSession(false);
        QCOMPARE(settings().value("AccountRememberMe").toBool(), false);
        session->applyLoginResponse({{"user", QJsonObject{{"email", "a@x.org"}}},
                                     {"access_token", "at"},
                                     {"refresh_token", "rt"}});
        // The profile is stored with remembering off as well; just the token is held back.
        QCOMPARE(settings().value("AccountEmail").toString(), QString("a@x.org"));
        QVERIFY(storedToken().isEmpty());
        QCOMPARE(newSession()->refreshToken(), QString());
        // The session still has rt in memory from the login, so switching on can write it to the
        // store without a new sign-in.
        session->setRememberSession(true);
        QCOMPARE(storedToken(), QString("rt"));
        session->setRememberSession(false);
        QVERIFY(storedToken().isEmpty());
        // Three switches and one login give one signal: setRememberSession() stays silent.
        QCOMPARE(changed.size(), 1); // the login only
        QVERIFY(!newSession()->rememberSession());
    }

    // Sign-out forgets the account but keeps the remember choice.
    void clear()
    {
        auto session = newSession();
        // Remembering is the default without any entry. Setting it off and on again leaves an
        // explicit entry, whose survival is checked after clear().
        session->setRememberSession(false);
        session->setRememberSession(true);
        session->applyLoginResponse({{"user", QJsonObject{{"id", 3}, {"email", "a@x.org"}}},
                                     {"access_token", "at"},
                                     {"refresh_token", "rt"}});
        session->applyQuotaResponse({{"month", "2024-05"}});
        // Written straight to the settings, not through the session, yet clear() has to remove it
        // with the rest of the account.
        settings().setValue("AccountSyncRevision", 4);
        QSignalSpy changed(session.get(), &AccountSession::changed);
        session->clear();
        QCOMPARE(changed.size(), 1);
        QVERIFY(!session->isSignedIn());
        QCOMPARE(session->userId(), 0);
        QVERIFY(session->email().isEmpty() && session->refreshToken().isEmpty());
        QVERIFY(!session->quotaKnown());
        QVERIFY(session->rememberSession());
        QSettings s = settings();
        QVERIFY(s.contains("AccountRememberMe"));
        for (const char *key : {"AccountUserId", "AccountEmail", "AccountUsername",
                                "AccountSyncRevision", "AccountRefreshToken"})
            QVERIFY2(!s.contains(key), key);
        QVERIFY(storedToken().isEmpty());
        // The file itself must be gone, since an empty one would also read back as an empty token.
        QVERIFY(!QFile::exists(
            FileSecretStore(settingsFile()).filePath(AccountSession::refreshTokenSecretName())));
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("name");
        // The user name wins, then the e-mail address, then the fixed text.
        QTest::newRow("user name") << "a@x.org"
                                   << "Ann"
                                   << "Ann";
        QTest::newRow("user name, no e-mail") << ""
                                              << "Ann"
                                              << "Ann";
        QTest::newRow("e-mail only") << "a@x.org"
                                     << ""
                                     << "a@x.org";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "Not signed in";
    }
    void displayName()
    {
        QFETCH(QString, email);
        QFETCH(QString, username);
        QFETCH(QString, name);
        auto session = newSession();
        // The reply carries no tokens, so the name follows from the profile alone and not from
        // being signed in.
        session->applyLoginResponse(
            {{"user", QJsonObject{{"email", email}, {"username", username}}}});
        QCOMPARE(session->displayName(), name);
    }

    // Traffic figures as 64-bit integers; a missing member is 0, the figures known anyway.
    void applyQuotaResponse_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QList<qint64>>("figures"); // up used, free, remaining; down ...; bought
        QTest::addColumn<bool>("enforced");
        QTest::addColumn<QString>("month");
        // 2147483649 is one over 2^31 and would overflow a signed 32-bit integer. 9007199254740993
        // is 2^53 + 1, which a double can't hold and would round to ...992. 4294967296 is 2^32 and
        // would be cut to 0 in 32 bits. The figures must therefore stay integers from parser to
        // getter.
        QTest::newRow("beyond 2^31 and 2^53")
            << R"({"month":"2024-05","enforced":true,"up":{"used":2147483649,"free_limit":)"
               R"(9007199254740993,"remaining":5000000000},"down":{"used":1,"free_limit":2,)"
               R"("remaining":3},"purchased_bytes":4294967296})"
            << QList<qint64>{2147483649LL, 9007199254740993LL, 5000000000LL, 1, 2, 3, 4294967296LL}
            << true << "2024-05";
        // The missing remainder reads as 0; it is not worked out as 6 - 5 = 1.
        QTest::newRow("up without remaining") << R"({"up":{"used":5,"free_limit":6}})"
                                              << QList<qint64>{5, 6, 0, 0, 0, 0, 0} << false << "";
        QTest::newRow("empty reply") << "{}" << QList<qint64>{0, 0, 0, 0, 0, 0, 0} << false << "";
    }
    void applyQuotaResponse()
    {
        QFETCH(QString, reply);
        QFETCH(QList<qint64>, figures);
        QFETCH(bool, enforced);
        QFETCH(QString, month);
        auto session = newSession();
        QSignalSpy changed(session.get(), &AccountSession::changed);
        session->applyQuotaResponse(QJsonDocument::fromJson(reply.toUtf8()).object());
        // Known means that a reply was applied, not that it held figures, so the empty row passes
        // too.
        QVERIFY(session->quotaKnown());
        QCOMPARE(session->quotaEnforced(), enforced);
        QCOMPARE(session->quotaMonth(), month);
        const QList<qint64> got{session->upUsed(),        session->upFreeLimit(),
                                session->upRemaining(),   session->downUsed(),
                                session->downFreeLimit(), session->downRemaining(),
                                session->purchasedBytes()};
        QCOMPARE(got, figures);
        // The flag is flipped so that a call that set the figure but left the flag alone would
        // fail.
        session->setUpRemaining(7, !enforced);
        QCOMPARE(session->upRemaining(), qint64(7));
        QCOMPARE(session->quotaEnforced(), !enforced);
        session->clearQuota();
        QVERIFY(!session->quotaKnown());
        QCOMPARE(session->upUsed(), qint64(0));
        // Neither applying, adjusting nor clearing the figures emits changed(), so a view of them
        // can't rely on that signal.
        QCOMPARE(changed.size(), 0);
    }

    // The service's own figures, over 2^32, arrive whole.
    void quotaFromTheService()
    {
        auto session = newSession();
        session->applyLoginResponse(login("ann@example.org"));
        QVERIFY(m_service->standin.service().setQuota(
            "ann@example.org", {{"up_used", "5000000000"}, {"up_free_limit", "6000000000"}}));
        m_signals->clear();
        NetworkServices::instance()->fetchCloudQuota(session->accessToken());
        QVERIFY(m_signals->waitFor("cloudQuotaResponse"));
        session->applyQuotaResponse(
            m_signals->last("cloudQuotaResponse").args.value(0).toJsonObject());
        // Both inputs exceed 2^32 = 4294967296. The remainder, 6000000000 - 5000000000 =
        // 1000000000, comes from the service, as the session doesn't derive it.
        QCOMPARE(session->upUsed(), qint64(5000000000));
        QCOMPARE(session->upRemaining(), qint64(1000000000));
    }

    // Registration with the code the service sends, then refreshes as the service hands
    // out (or leaves out, or nulls) the refresh token, then the logout.
    void registerRefreshLogout()
    {
        auto session = newSession();
        NetworkServices *net = NetworkServices::instance();
        QSignalSpy issued(&m_service->standin, &standin::CloudStandin::registrationCodeIssued);
        m_signals->clear();
        net->sendRegisterCode("neo@example.org");
        QVERIFY(m_signals->waitFor("accountResponse"));
        QCOMPARE(issued.size(), 1);
        m_signals->clear();
        net->registerAccount("neo@example.org", "Neo", "long enough", issued[0][1].toString(),
                             "pc-1", "Lab", "6.6.8");
        QVERIFY(m_signals->waitFor("accountResponse"));
        const QJsonObject registered =
            m_signals->last("accountResponse").args.value(0).toJsonObject();
        QVERIFY(registered.value("status").toBool());
        session->applyLoginResponse(registered);
        QVERIFY(session->isSignedIn());
        QCOMPARE(session->username(), QString("Neo"));
        const QString first = session->refreshToken();
        QVERIFY(!first.isEmpty());

        // Rotated: the new token replaces the old, in the store too.
        session->applyLoginResponse(refreshed(*session));
        // The reply is applied before the next refresh, which ends the pending mark and makes this
        // the token that the next request sends.
        const QString rotated = session->refreshToken();
        QVERIFY(!rotated.isEmpty() && rotated != first);
        QCOMPARE(storedToken(), rotated);
        // Left out: the old one stays in force.
        m_service->standin.service().setRefreshMode(standin::RefreshMode::Omit);
        // Steps past the 15 s window, so the next request can't be held back by the previous one.
        m_clock.mono += 15000;
        const QJsonObject omitted = refreshed(*session);
        // Shows that the refresh succeeded and really lacked the member; a refused reply would
        // leave the token alone for another reason.
        QVERIFY(omitted.value("status").toBool() && !omitted.contains("refresh_token"));
        session->applyLoginResponse(omitted);
        QCOMPARE(session->refreshToken(), rotated);
        QCOMPARE(storedToken(), rotated);
        QVERIFY(session->isSignedIn());
        // Null: emptied and removed.
        m_service->standin.service().setRefreshMode(standin::RefreshMode::Null);
        m_clock.mono += 15000;
        session->applyLoginResponse(refreshed(*session));
        QVERIFY(session->refreshToken().isEmpty());
        QVERIFY(storedToken().isEmpty());
        // The access token is still good, so the sign-in lasts until it expires, but without a
        // refresh token it can't be renewed.
        QVERIFY(session->isSignedIn());
        QVERIFY(!session->requestTokenRefresh("pc-1"));

        // Logout ends the sign-in at the service.
        m_signals->clear();
        // Passes the saved copy because the session's own refresh token was emptied by the null
        // reply.
        net->logoutAccount(session->accessToken(), rotated);
        QVERIFY(m_signals->waitFor("accountResponse"));
        m_signals->clear();
        // The session was not cleared, so it can still offer its access token; the service turning
        // it down proves that the logout took effect there.
        net->fetchAccount(session->accessToken());
        QVERIFY(m_signals->waitFor("accountResponse"));
        QCOMPARE(m_signals->last("accountResponse").args.value(0).toJsonObject().value("status"),
                 QJsonValue(false));
    }

    // A refused refresh changes nothing: the token stays, in the store too, and is tried
    // again once the window has passed, also after the wall clock went back an hour.
    void refusedRefreshKeepsTheToken()
    {
        auto session = newSession();
        session->applyLoginResponse(login("ann@example.org"));
        const QString token = session->refreshToken();
        // A count above 0 confirms that there was something to revoke, so the refusal below has a
        // real cause.
        QVERIFY(m_service->standin.service().revokeTokens("ann@example.org") > 0);
        const QJsonObject refused = refreshed(*session);
        QCOMPARE(refused.value("status"), QJsonValue(false));
        QCOMPARE(refused.value("code"), QJsonValue("invalid_refresh_token"));
        QCOMPARE(session->refreshToken(), token);
        QCOMPARE(storedToken(), token);
        // The refused reply is returned but not applied, so the mark remains. Retrying then
        // depends on the window, not on a reply.
        QVERIFY(session->tokenRefreshPending());
        m_clock.wall = m_clock.wall.addSecs(-3600);
        // Together with the wall clock set back, this leaves the monotonic step as the sole reason
        // for the retry to be sent.
        m_clock.mono += 15000;
        const qint64 mark = m_service->mark();
        QVERIFY(!refreshed(*session).isEmpty());
        QCOMPARE(refreshRequestsSince(mark), 1);
        // Taking the first entry is sound because the comparison above ends the case unless a
        // refresh was logged. The body shows that the old token was sent again.
        const standin::LogEntry sent = m_service->requestsSince(mark).first();
        QCOMPARE(QJsonDocument::fromJson(sent.body).object().value("refresh_token").toString(),
                 token);
    }

    // A later start of the process renews a remembered sign-in from the stored token and
    // is signed out without one; the settings file never holds the token.
    void keepSignedInAcrossRestart_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("kept") << true;
        QTest::newRow("not kept") << false;
    }
    void keepSignedInAcrossRestart()
    {
        QFETCH(bool, remember);
        // The process-wide instance doesn't run on the fake clock and outlives a row, so it is
        // cleared both before use and at the end.
        AccountSession *session = AccountSession::instance();
        session->clear();
        session->setRememberSession(remember);
        session->applyLoginResponse(login("ann@example.org"));
        const QString token = session->refreshToken();
        QVERIFY(!token.isEmpty());
        // Reading the bytes also syncs the settings, which puts the profile on disk before the
        // child looks for it.
        QVERIFY(!settingsBytes().contains(token.toUtf8()));
        QVERIFY(!settingsBytes().contains("AccountRefreshToken"));
        const QString file =
            FileSecretStore(settingsFile()).filePath(AccountSession::refreshTokenSecretName());
        QCOMPARE(QFile::exists(file), remember);
        // Read and write for the owner and nobody else. Qt reports the current user's rights next
        // to the owner's, so both pairs appear in the expected value.
        if (remember)
            QCOMPARE(QFile::permissions(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadUser | QFileDevice::WriteUser);

        const qint64 mark = m_service->mark();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PELORIN_CHILD_SETTINGS", testsupport::isolatedSettingsPath());
        env.insert("VYN_HOST", m_service->standin.baseAddress());
        env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(PELORIN_ACCOUNT_SESSION_CHILD), {"refresh"});
        // Blocks just until the child has launched. Blocking here until it ended would hang both
        // sides, as the child would wait for an answer this process couldn't give.
        QVERIFY(child.waitForStarted());
        // The stand-in answers from this process's event loop.
        QVERIFY(
            testsupport::waitUntil([&] { return child.state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(child.exitCode(), 0);
        // The child prints two JSON lines: its state as loaded, then its state after the refresh
        // attempt.
        const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        const QJsonObject loaded = QJsonDocument::fromJson(lines[0]).object();
        const QJsonObject after = QJsonDocument::fromJson(lines[1]).object();
        // False in both rows, as the access token is never stored. With remembering on, the one
        // refresh turns it true; with it off, there is no token, no request and no sign-in.
        QCOMPARE(loaded.value("signedIn"), QJsonValue(false));
        QCOMPARE(loaded.value("email"), QJsonValue("ann@example.org"));
        QCOMPARE(loaded.value("remember"), QJsonValue(remember));
        QCOMPARE(loaded.value("refreshDigest").toString(), remember ? digest(token) : QString());
        QCOMPARE(after.value("signedIn"), QJsonValue(remember));
        QCOMPARE(refreshRequestsSince(mark), remember ? 1 : 0);
        session->clear();
    }
};

// Supplies the entry point. The .moc file is included after it because a class with Q_OBJECT
// defined in a .cpp file needs its generated code in the same unit.
PELORIN_TEST_MAIN(TestAccountSession)

#include "tst_account_session.moc"
