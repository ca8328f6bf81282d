#include "standin_fixture.h"

#include "standin_store.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QSignalSpy>

using namespace standintest;

// Accounts and tokens, settings items and the traffic figures.
class TestAccount : public QObject
{
    Q_OBJECT

private:
    // Keeps the current world alive for the references that the tests hold.
    std::unique_ptr<World> m_world;

    // The reference is valid until the next call. The new world is built before the assignment
    // destroys the old one, so for a moment both exist.
    World &world()
    {
        m_world = signedInWorld(false);
        return *m_world;
    }

    // Signs the existing account in once more. Unlike World::signIn it creates no account and
    // leaves w.token and w.refreshToken untouched, so a test can hold two sign-ins side by side.
    static QJsonObject login(World &w, const QString &password = "correct horse")
    {
        return w.client
            ->post("/api/v3/account/login",
                   {{"email", w.email}, {"password", password}, {"cid", w.cid}})
            .json;
    }

    // Sends no access token: the refresh token in the body is the only credential.
    Reply refresh(World &w, const QString &token)
    {
        return w.client->post("/api/v3/account/token/refresh",
                              {{"refresh_token", token}, {"cid", w.cid}});
    }

private slots:
    void registration()
    {
        World &w = world();
        // The spy has to exist before the request, because the signal is emitted while post() is
        // still waiting.
        QSignalSpy issued(&w.standin, &standin::CloudStandin::registrationCodeIssued);
        // Spaces and capitals are put in on purpose: the checks below expect the code under the
        // trimmed, lower-case address.
        QCOMPARE(w.client->post("/api/v3/account/register/code", {{"email", " New@Example.org "}})
                     .status,
                 200);
        QCOMPARE(issued.size(), 1);
        QCOMPARE(issued[0][0].toString(), QString("new@example.org"));
        const QString code = issued[0][1].toString();
        QCOMPARE(code.size(), 6);
        QCOMPARE(w.standin.service().registrationCode("new@example.org"), code);
        // Name and password both have outer spaces but follow opposite rules: the name comes back
        // as "Neo", while the password keeps its spaces.
        QJsonObject body{{"email", "new@example.org"},
                         {"username", " Neo "},
                         {"password", "  spaces kept  "},
                         {"code", code},
                         {"cid", "pc-2"},
                         {"device_name", "Lab"},
                         {"client_version", "6.6.8"}};
        // The same body is sent twice. The second answer must be email_taken, not a complaint
        // about the code, although the code has been used by then.
        const Reply created = w.client->post("/api/v3/account/register", body);
        QCOMPARE(created.status, 200);
        QCOMPARE(created.json.value("user").toObject().value("username"), QJsonValue("Neo"));
        QCOMPARE(created.json.value("expires_in").toInt(), 3600);
        // The code is spent; the password is taken as typed; the computer is bound.
        QCOMPARE(w.client->post("/api/v3/account/register", body).json.value("code"),
                 QJsonValue("email_taken"));
        QCOMPARE(w.client
                     ->post("/api/v3/account/login",
                            {{"email", "new@example.org"}, {"password", "spaces kept"}})
                     .status,
                 401);
        const Reply signedIn =
            w.client->post("/api/v3/account/login",
                           {{"email", "new@example.org"}, {"password", "  spaces kept  "}});
        QCOMPARE(signedIn.status, 200);
        // Neither login above sent a cid, so the "Lab" entry can only come from the registration.
        const Reply devices = w.client->get("/api/v3/account/devices",
                                            signedIn.json.value("access_token").toString());
        QCOMPARE(devices.json.value("devices").toArray().at(0).toObject().value("name"),
                 QJsonValue("Lab"));
    }

    void fiveWrongCodesVoidTheCode()
    {
        World &w = world();
        w.client->post("/api/v3/account/register/code", {{"email", "new@example.org"}});
        // Read before the wrong attempts, so that the last attempt uses the code which was valid
        // at the start.
        const QString code = w.standin.service().registrationCode("new@example.org");
        QJsonObject body{{"email", "new@example.org"},
                         {"username", "Neo"},
                         {"password", "long enough"},
                         {"code", "x"}};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(w.client->post("/api/v3/account/register", body).json.value("code"),
                     QJsonValue("invalid_code"));
        // The sixth attempt carries the right code and still gets invalid_code, the same answer as
        // a wrong one.
        body.insert("code", code);
        QCOMPARE(w.client->post("/api/v3/account/register", body).json.value("code"),
                 QJsonValue("invalid_code"));
    }

    void heldAccountsWaitForReview()
    {
        World &w = world();
        standin::StandinService &service = w.standin.service();
        // Set before the registration, so that the new account is created on hold. Ann was signed
        // in earlier and isn't involved.
        service.setHoldNewAccounts(true);
        w.client->post("/api/v3/account/register/code", {{"email", "new@example.org"}});
        const QJsonObject body{{"email", "new@example.org"},
                               {"username", "Neo"},
                               {"password", "long enough"},
                               {"code", service.registrationCode("new@example.org")}};
        // The account exists after this answer even though it reads like a refusal: the login
        // below gets the same code, and confirmAccount finds the account.
        QCOMPARE(w.client->post("/api/v3/account/register", body).json.value("code"),
                 QJsonValue("account_pending_review"));
        const QJsonObject credentials{{"email", "new@example.org"}, {"password", "long enough"}};
        QCOMPARE(w.client->post("/api/v3/account/login", credentials).json.value("code"),
                 QJsonValue("account_pending_review"));
        // Confirms with different capitals to show that the address is matched without regard to
        // case.
        QVERIFY(service.confirmAccount("NEW@example.org"));
        const Reply confirmed = w.client->post("/api/v3/account/login", credentials);
        QCOMPARE(confirmed.status, 200);
        QCOMPARE(confirmed.json.value("user").toObject().value("confirmed"), QJsonValue(true));
    }

    // One row per refresh mode. The modes differ in what the answer says about the refresh token
    // and in whether the old one survives.
    void refreshModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("member"); // "new", "absent" or "null"
        QTest::addColumn<bool>("oldStillWorks");
        // The mode travels as an int, a type that Qt Test knows already, and is cast back in the
        // test.
        QTest::newRow("rotate") << int(standin::RefreshMode::Rotate) << "new" << false;
        QTest::newRow("leave out") << int(standin::RefreshMode::Omit) << "absent" << true;
        QTest::newRow("null") << int(standin::RefreshMode::Null) << "null" << true;
    }

    void refreshModes()
    {
        QFETCH(int, mode);
        QFETCH(QString, member);
        QFETCH(bool, oldStillWorks);
        World &w = world();
        // Both settings come after ann's sign-in, so they shape the refresh and not the tokens she
        // already holds. A lifetime of 120 can't be mistaken for the 3600 that registration()
        // expects by default.
        w.standin.service().setRefreshMode(standin::RefreshMode(mode));
        w.standin.service().setAccessLifetime(120);
        const Reply renewed = refresh(w, w.refreshToken);
        QCOMPARE(renewed.status, 200);
        const QString access = renewed.json.value("access_token").toString();
        // The access token has to change in every mode, also when the refresh token stays the
        // same.
        QVERIFY(!access.isEmpty() && access != w.token);
        QCOMPARE(renewed.json.value("expires_in").toInt(), 120);
        // The renewed access token works and the one it replaced does not; "me" never
        // hands one out.
        const Reply me = w.client->get("/api/v3/account/me", access);
        QCOMPARE(me.status, 200);
        QVERIFY(!me.json.contains("access_token"));
        QCOMPARE(me.json.value("user").toObject().value("email"), QJsonValue(w.email));
        QCOMPARE(w.client->get("/api/v3/account/me", w.token).status, 401);
        if (member == "new") {
            QVERIFY(renewed.json.value("refresh_token").isString());
            QVERIFY(renewed.json.value("refresh_token").toString() != w.refreshToken);
            // The replacement must itself be usable. Using it doesn't touch the check at the end,
            // which tries the original token.
            QCOMPARE(refresh(w, renewed.json.value("refresh_token").toString()).status, 200);
        } else if (member == "absent") {
            QVERIFY(!renewed.json.contains("refresh_token"));
        } else {
            // A missing member would read as undefined, for which isNull() is false, so this row
            // can't pass for the "absent" one.
            QVERIFY(renewed.json.value("refresh_token").isNull());
        }
        // With rotation the first refresh spent the old token, so 401 is expected. In the other
        // two modes the client was given no replacement and has to be able to go on with the old
        // one.
        QCOMPARE(refresh(w, w.refreshToken).status, oldStillWorks ? 200 : 401);
    }

    void logoutEndsBothTokens()
    {
        World &w = world();
        // The access token goes in the header and the refresh token in the body; the two checks
        // that follow show that both have ended.
        QCOMPARE(
            w.client->post("/api/v3/account/logout", {{"refresh_token", w.refreshToken}}, w.token)
                .status,
            200);
        QCOMPARE(w.client->get("/api/v3/account/me", w.token).status, 401);
        QCOMPARE(refresh(w, w.refreshToken).json.value("code"),
                 QJsonValue("invalid_refresh_token"));
        // An expired access token still lets the refresh token be ended.
        const QJsonObject again = login(w);
        // Expires the access token of the new sign-in, so the logout below has to work from the
        // refresh token in its body.
        w.standin.service().expireAccessTokens(w.email);
        QCOMPARE(w.client
                     ->post("/api/v3/account/logout",
                            {{"refresh_token", again.value("refresh_token")}},
                            again.value("access_token").toString())
                     .status,
                 200);
        // The 200 alone would not show that anything was ended; the refused refresh does.
        QCOMPARE(refresh(w, again.value("refresh_token").toString()).status, 401);
    }

    void revokedAndExpiredTokens()
    {
        World &w = world();
        const QJsonObject second = login(w);
        // Two sign-ins exist, the world's own and `second`, and the count is 2 although each of
        // them also came with a refresh token.
        QCOMPARE(w.standin.service().revokeTokens(w.email), 2);
        for (const QString &token : {w.token, second.value("access_token").toString()}) {
            const Reply me = w.client->get("/api/v3/account/me", token);
            QCOMPARE(me.status, 401);
            QCOMPARE(me.json.value("code"), QJsonValue("unauthorized"));
        }
        // A lifetime of one second: the token is gone a second later.
        w.standin.service().setAccessLifetime(1);
        // Signs in after the lifetime was set, since a token gets its lifetime when it is issued.
        const QJsonObject shortLived = login(w);
        QCOMPARE(shortLived.value("expires_in").toInt(), 1);
        const QString token = shortLived.value("access_token").toString();
        QCOMPARE(w.client->get("/api/v3/account/me", token).status, 200);
        // The token was issued before this moment and lasts 1000 ms, so 1500 ms from now is past
        // its end wherever in that second the test stands.
        const qint64 later = QDateTime::currentMSecsSinceEpoch() + 1500;
        w.standin.service().setClock([later] { return later; });
        QCOMPARE(w.client->get("/api/v3/account/me", token).status, 401);
    }

    // Passwords as salted PBKDF2 digests, tokens as digests: neither in the clear.
    void secretsAreNotKeptAsGiven()
    {
        World &w = world();
        // Bob gets the same password as ann, so that equal hashes would reveal a missing salt.
        w.standin.service().createAccount("bob@example.org", "Bob", "correct horse", true);
        const standin::StandinState &state = w.standin.service().state();
        QStringList hashes;
        for (const standin::Account &account : state.accounts) {
            QVERIFY(account.passwordHash.startsWith("pbkdf2-sha256$"));
            QVERIFY(!account.passwordHash.contains("correct horse"));
            // Checks both directions: the right password verifies, and one with a single extra
            // character does not.
            QVERIFY(standin::verifyPassword("correct horse", account.passwordHash));
            QVERIFY(!standin::verifyPassword("correct horse!", account.passwordHash));
            hashes.append(account.passwordHash);
        }
        // Ann and bob. A failed comparison leaves the test, so the indexing below stays in range.
        QCOMPARE(hashes.size(), 2);
        QVERIFY(hashes[0] != hashes[1]); // salted
        // Builds the contents of both files in memory through the store's own conversion, so
        // nothing has to be read from disk.
        QByteArray files;
        for (const char *file : {"accounts.json", "tokens.json"})
            files += QJsonDocument(standin::StandinStore::toJson(state, file)).toJson();
        QVERIFY(!files.contains(w.token.toUtf8()));
        QVERIFY(!files.contains(w.refreshToken.toUtf8()));
        // Finding the digest shows that the token's entry really is in the text, so the two checks
        // before it don't pass merely because the output is empty.
        QVERIFY(files.contains(standin::tokenHash(w.token)));
    }

    void syncRevisions()
    {
        World &w = world();
        // Stores one item. `base` is the revision the writer believes to be current, and a write
        // is accepted only when it matches the server's.
        auto put = [&](int base, const QJsonObject &payload,
                       const QString &ns = "settings.session") {
            return w.client->request("PUT", "/api/v3/sync/items/" + ns + "/default",
                                     {{"base_revision", base}, {"payload", payload}}, w.token);
        };
        // An item not stored yet counts as revision 0, so base 0 creates it as revision 1, and
        // base 1 then makes it 2.
        QCOMPARE(put(0, {{"n", 1}}).json.value("item").toObject().value("revision").toInt(), 1);
        QCOMPARE(put(1, {{"n", 2}}).json.value("item").toObject().value("revision").toInt(), 2);
        // The server is at 2 by now, so base 1 is out of date.
        const Reply conflict = put(1, {{"n", 3}});
        QCOMPARE(conflict.status, 409);
        QCOMPARE(conflict.json.value("code"), QJsonValue("revision_conflict"));
        // The refusal brings along the server's copy, with which a client can merge and try again.
        // Its n is still 2, so the refused payload was not stored.
        const QJsonObject server = conflict.json.value("server_item").toObject();
        QCOMPARE(server.value("revision").toInt(), 2);
        QCOMPARE(server.value("namespace"), QJsonValue("settings.session"));
        QCOMPARE(server.value("item_key"), QJsonValue("default"));
        QCOMPARE(server.value("payload").toObject().value("n").toInt(), 2);
        // Another namespace starts at 0: a base of 0 there, a conflict with 1.
        const Reply fresh = put(2, {}, "other");
        // Nothing is stored under "other" yet, so the conflict reports revision 0, and a write
        // with exactly that base goes through.
        QCOMPARE(fresh.json.value("server_item").toObject().value("revision").toInt(), 0);
        QCOMPARE(put(0, {{"x", true}}, "other").status, 200);
        const Reply all = w.client->get("/api/v3/sync/items", w.token);
        QCOMPARE(all.json.value("items").toArray().size(), 2);
        // The namespace in the query narrows the list from two items to one.
        const Reply one = w.client->get("/api/v3/sync/items?namespace=settings.session", w.token);
        QCOMPARE(one.json.value("items").toArray().size(), 1);
        QCOMPARE(one.json.value("items")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("payload")
                     .toObject()
                     .value("n")
                     .toInt(),
                 2);
        // Another account sees none of them.
        const QString bob = w.signIn("bob@example.org");
        // Bob signs in from the same computer, so the empty list shows that items belong to the
        // account and not to the device.
        QVERIFY(w.client->get("/api/v3/sync/items", bob).json.value("items").toArray().isEmpty());
    }

    // Figures beyond 2^31, and beyond what a double holds exactly, come back exact.
    void quotaFiguresAre64Bit()
    {
        World &w = world();
        // Large figures are given as strings because a QJsonValue made from a double can't hold
        // 9007199254740993, which is 2^53 + 1. The plain number 3000000000.0 is exact as a double
        // and shows that both forms are accepted.
        QVERIFY(w.standin.service().setQuota(w.email, {{"up_used", "5000000000"},
                                                       {"up_free_limit", "9007199254740993"},
                                                       {"down_used", 3000000000.0},
                                                       {"purchased_bytes", "2147483648"},
                                                       {"enforced", true}}));
        const Reply quota = w.client->get("/api/v3/cloud/quota", w.token);
        QCOMPARE(quota.json.value("type"), QJsonValue("quota"));
        QCOMPARE(quota.json.value("enforced"), QJsonValue(true));
        const QJsonObject up = quota.json.value("up").toObject();
        // toInteger() reads the full 64 bits; toInt() would give its default for values beyond the
        // int range.
        QCOMPARE(up.value("used").toInteger(), 5000000000LL);
        QCOMPARE(up.value("free_limit").toInteger(), 9007199254740993LL);
        // Purchased bytes add to what is left of the free limit: 9007199254740993 - 5000000000 +
        // 2147483648 = 9007196402224641.
        QCOMPARE(up.value("remaining").toInteger(),
                 9007199254740993LL - 5000000000LL + 2147483648LL);
        // Looks at the raw body, so that the exact digits are checked without a JSON parser in
        // between. It also relies on compact output with no space after the colon.
        QVERIFY(quota.body.contains("\"free_limit\":9007199254740993"));
        QCOMPARE(quota.json.value("down").toObject().value("used").toInteger(), 3000000000LL);
        QCOMPARE(quota.json.value("purchased_bytes").toInteger(), 2147483648LL);
        // The month is reckoned in UTC, so a local date could differ from it around the turn of a
        // month.
        QCOMPARE(quota.json.value("month").toString(),
                 QDateTime::currentDateTimeUtc().toString("yyyy-MM"));
        // A bad figure changes nothing.
        QString error;
        // One bad and one good figure in the same call: the good one must not be applied either,
        // which is why `enforced` is read again below.
        QVERIFY(
            !w.standin.service().setQuota(w.email, {{"up_used", -1}, {"enforced", false}}, &error));
        // The error names the figure that was refused.
        QCOMPARE(error, QString("invalid_up_used"));
        QCOMPARE(w.standin.service().quotaFigures(w.email).value("enforced"), QJsonValue(true));
    }

    void releaseAnswerFromControl()
    {
        World &w = world();
        Reply release = w.client->get("/api/v3/releases/latest?platform=windows");
        QCOMPARE(release.json.value("version"), QJsonValue("6.6.8"));
        QVERIFY(release.json.value("notes_url").toString().startsWith(w.standin.baseAddress()));
        // The values set here are passed on as given, outer spaces included, while "type" still
        // reads "release" although it isn't among them.
        w.standin.service().setReleaseAnswer({{"version", " 7.0.1 "}, {"notes_url", "x"}});
        release = w.client->get("/api/v3/releases/latest?platform=windows");
        QCOMPARE(release.json.value("version"), QJsonValue(" 7.0.1 "));
        QCOMPARE(release.json.value("type"), QJsonValue("release"));
        // A boolean status must come through as JSON false, not as text or a number.
        w.standin.service().setReleaseAnswer({{"status", false}});
        QCOMPARE(w.client->get("/api/v3/releases/latest?platform=windows").json.value("status"),
                 QJsonValue(false));
    }

    void devicesMoveBetweenAccounts()
    {
        World &w = world();
        // signIn sends the world's cid, which so far was bound to ann. The computer moves to bob:
        // her list becomes empty and his has one entry.
        const QString bob = w.signIn("bob@example.org"); // signs in from the same computer
        QVERIFY(w.client->get("/api/v3/account/devices", w.token)
                    .json.value("devices")
                    .toArray()
                    .isEmpty());
        QCOMPARE(
            w.client->get("/api/v3/account/devices", bob).json.value("devices").toArray().size(),
            1);
        // With the computer from the sign-in, these 15 make 16, the most that an account may have.
        for (int i = 0; i < 15; ++i)
            QCOMPARE(w.bind(QString("pc-%1").arg(i), bob).status, 200);
        // The seventeenth computer is refused with a code of its own.
        const Reply full = w.bind("one-too-many", bob);
        QCOMPARE(full.status, 409);
        QCOMPARE(full.json.value("code"), QJsonValue("device_limit_reached"));
    }
};

// The moc include after this line is needed because the Q_OBJECT class is declared in a .cpp file
// and not in a header.
PELORIN_TEST_MAIN(TestAccount)
#include "tst_account.moc"
