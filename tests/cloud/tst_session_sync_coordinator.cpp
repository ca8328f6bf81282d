#include "cloud_fixture.h"

#include "app/privacy_consent.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "cloud/session_sync_coordinator.h"
#include "cloud/sync_service.h"
#include "port/settings_service.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {

QSettings settings()
{
    return QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
}

// Sends nothing: records what the coordinator would send.
class FakeCoordinator : public SessionSyncCoordinator
{
public:
    using SessionSyncCoordinator::SessionSyncCoordinator;
    void sendFetch(const QString &accessToken) override { fetchTokens << accessToken; }
    void sendUpload(const QString &accessToken, int baseRevision,
                    const QJsonObject &payload) override
    {
        Q_UNUSED(accessToken);
        uploads << baseRevision;
        payloads << payload;
    }
    QStringList fetchTokens;
    QList<int> uploads;
    QList<QJsonObject> payloads;
};

QJsonObject loginReply(int expiresIn, const QString &token = QStringLiteral("access-1"))
{
    return {{"type", "account"},
            {"status", true},
            {"access_token", token},
            {"refresh_token", "refresh-1"},
            {"expires_in", expiresIn},
            {"user", QJsonObject{{"id", 4}, {"email", "ann@example.org"}, {"username", "Ann"}}}};
}

void signIn()
{
    AccountSession::instance()->applyLoginResponse(loginReply(3600));
}

// Signed out with a refresh token in hand: the access token expires within 30 s.
void expire()
{
    AccountSession::instance()->applyLoginResponse(loginReply(10));
}

SessionState cloudState()
{
    SessionState s = SettingsService::defaults();
    s.baudRate = 57600;
    s.targetHosts = {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")};
    s.sendList = {QStringLiteral("x"), QString(), QStringLiteral("x")};
    return s;
}

QJsonObject item(int revision, bool compatible = true)
{
    QJsonObject payload = SyncService::toSnapshot(cloudState(), QStringLiteral("other"), 1, true);
    if (!compatible)
        payload.insert("version", 2);
    return {{"namespace", "settings.session"},
            {"item_key", "default"},
            {"revision", revision},
            {"payload", payload}};
}

QJsonObject syncReply(bool ok, const QJsonObject &members)
{
    QJsonObject reply = members;
    reply.insert("type", "sync");
    reply.insert("status", ok);
    return reply;
}

} // namespace

class TestSessionSyncCoordinator : public QObject
{
    Q_OBJECT

private:
    cloudtest::Service m_service;
    SessionState m_owned; // the owner's state, which the second hook returns
    bool m_promptSignsIn = false;
    int m_prompts = 0;

    std::unique_ptr<FakeCoordinator> makeCoordinator(QStringList *log)
    {
        SessionSyncCoordinator::Hooks hooks;
        hooks.signIn = [this] {
            ++m_prompts;
            if (m_promptSignsIn)
                signIn();
            return m_promptSignsIn;
        };
        hooks.currentState = [this] { return m_owned; };
        hooks.deviceId = [] { return QStringLiteral("cid-here"); };
        auto sync = std::make_unique<FakeCoordinator>(std::move(hooks));
        SessionSyncCoordinator *s = sync.get();
        connect(s, &SessionSyncCoordinator::began, s, [log] { *log << "began"; });
        connect(s, &SessionSyncCoordinator::succeeded, s,
                [log](bool manual) { *log << QStringLiteral("succeeded(%1)").arg(manual ? "true" : "false"); });
        connect(s, &SessionSyncCoordinator::failed, s, [log](QString message, bool manual) {
            *log << QStringLiteral("failed(%1,%2)").arg(message).arg(manual ? "true" : "false");
        });
        connect(s, &SessionSyncCoordinator::cancelled, s, [log] { *log << "cancelled"; });
        connect(s, &SessionSyncCoordinator::conflictDeferred, s,
                [log] { *log << "conflictDeferred"; });
        connect(s, &SessionSyncCoordinator::conflictChoiceNeeded, s,
                [log] { *log << "conflictChoiceNeeded"; });
        connect(s, &SessionSyncCoordinator::cloudApplied, s, [log](SessionState, int language) {
            *log << QStringLiteral("cloudApplied(%1)").arg(language);
        });
        connect(s, &SessionSyncCoordinator::listsMerged, s, [this, log](SessionState state) {
            m_owned = state;
            *log << "listsMerged";
        });
        connect(s, &SessionSyncCoordinator::incompatible, s, [log] { *log << "incompatible"; });
        connect(s, &SessionSyncCoordinator::signInExpired, s,
                [log](QString message, bool automatic) {
                    *log << QStringLiteral("signInExpired(%1,%2)").arg(message).arg(automatic ? "true" : "false");
                });
        return sync;
    }

    // One step of a script.
    void step(FakeCoordinator &sync, const QString &text)
    {
        const QStringList words = text.split(QLatin1Char(' '));
        const QString verb = words.value(0);
        const QString arg = words.value(1);
        const int number = arg.toInt();
        if (verb == "start") {
            sync.start(arg == "A" ? SessionSyncCoordinator::Automatic
                                  : SessionSyncCoordinator::Manual);
        } else if (verb == "items") {
            QJsonArray items;
            if (arg == "other")
                items = {
                    QJsonObject{
                        {"namespace", "settings.session"}, {"item_key", "other"}, {"revision", 5}},
                    QJsonObject{
                        {"namespace", "settings.other"}, {"item_key", "default"}, {"revision", 5}},
                    QJsonValue(7)};
            else if (arg == "bad")
                items = {item(3, false)};
            else if (arg != "none")
                items = {item(number)};
            sync.handleSyncResponse(syncReply(true, {{"items", items}}));
        } else if (verb == "uploaded") {
            sync.handleSyncResponse(syncReply(true, {{"item", item(number)}}));
        } else if (verb == "refused") {
            QJsonObject members{{"code", "sync_limit"}};
            if (arg != "bare")
                members.insert("description", "No room.");
            sync.handleSyncResponse(syncReply(false, members));
        } else if (verb == "conflict") {
            QJsonObject members{{"code", "revision_conflict"}};
            if (arg != "noitem")
                members.insert("server_item", item(number));
            sync.handleSyncResponse(syncReply(false, members));
        } else if (verb == "other-type") {
            QJsonObject reply = syncReply(true, {{"items", QJsonArray()}});
            reply.insert("type", "Sync");
            sync.handleSyncResponse(reply);
        } else if (verb == "choose") {
            static const QHash<QString, SessionSyncCoordinator::ConflictChoice> choices = {
                {"cloud", SessionSyncCoordinator::UseCloud},
                {"local", SessionSyncCoordinator::KeepLocal},
                {"merge", SessionSyncCoordinator::MergeLists},
                {"cancel", SessionSyncCoordinator::Cancel}};
            sync.resolveConflict(choices.value(arg));
        } else if (verb == "account") {
            if (arg == "ok")
                signIn();
            sync.handleAccountResponse(arg == "ok", QStringLiteral("Expired here."));
        } else if (verb == "neterr") {
            sync.handleNetworkError(arg);
        } else if (verb == "expire") {
            expire();
        } else if (verb == "signin") {
            signIn();
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + text));
        }
    }

private slots:
    void initTestCase()
    {
        cloudtest::keepOffTheUsersKeyring();
        QVERIFY(m_service.start());
        cloudtest::setConsent(true);
    }

    void cleanup()
    {
        AccountSession::instance()->clear();
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
    }

    // The coordinator's state table and its edge cases, on fake senders.
    void stateTable_data()
    {
        QTest::addColumn<QString>("account"); // in, out, refresh
        QTest::addColumn<bool>("promptSignsIn");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("emitted");
        QTest::addColumn<int>("fetches");
        QTest::addColumn<QList<int>>("uploads");
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("storedAfter");
        QTest::addColumn<bool>("deferred");

        using L = QStringList;
        using U = QList<int>;
        const L twoBegan{"began", "began"};
        QTest::newRow("first sync: no item, base 0")
            << "in" << false << 0 << L{"start M", "items none", "uploaded 1"}
            << L{"began", "began", "succeeded(true)"} << 1 << U{0} << 0 << 1 << false;
        QTest::newRow("only another key and another namespace: base 0")
            << "in" << false << 4 << L{"start M", "items other"} << twoBegan << 1 << U{0} << 2 << 4
            << false;
        QTest::newRow("item without a revision: base 0")
            << "in" << false << 4 << L{"start A", "items 0"} << twoBegan << 1 << U{0} << 2 << 4
            << false;
        QTest::newRow("unchanged revision: base is the stored one")
            << "in" << false << 7 << L{"start A", "items 7", "uploaded 8"}
            << L{"began", "began", "succeeded(false)"} << 1 << U{7} << 0 << 8 << false;
        QTest::newRow("automatic, changed elsewhere: deferred")
            << "in" << false << 7 << L{"start A", "items 9"} << L{"began", "conflictDeferred"} << 1
            << U{} << 0 << 7 << true;
        QTest::newRow("deferral cleared by a later success")
            << "in" << false << 7
            << L{"start A", "items 9", "start M", "items 9", "choose local", "uploaded 10"}
            << L{"began", "conflictDeferred", "began", "conflictChoiceNeeded",
                 "began", "succeeded(true)"}
            << 2 << U{9} << 0 << 10 << false;
        QTest::newRow("deferral cleared by the cloud's settings")
            << "in" << false << 7 << L{"start A", "items 9", "start M", "items 9", "choose cloud"}
            << L{"began", "conflictDeferred", "began", "conflictChoiceNeeded", "cloudApplied(1)"}
            << 2 << U{} << 0 << 9 << false;
        QTest::newRow("manual conflict, Cancel")
            << "in" << false << 7 << L{"start M", "items 9", "choose cancel"}
            << L{"began", "conflictChoiceNeeded", "cancelled"} << 1 << U{} << 0 << 7 << false;
        QTest::newRow("manual conflict, Keep Local uploads on the cloud's revision")
            << "in" << false << 7 << L{"start M", "items 9", "choose local", "uploaded 10"}
            << L{"began", "conflictChoiceNeeded", "began", "succeeded(true)"} << 1 << U{9} << 0
            << 10 << false;
        QTest::newRow("manual conflict, Use Cloud stores the cloud's revision")
            << "in" << false << 7 << L{"start M", "items 9", "choose cloud"}
            << L{"began", "conflictChoiceNeeded", "cloudApplied(1)"} << 1 << U{} << 0 << 9 << false;
        QTest::newRow("Use Cloud of an incompatible snapshot")
            << "in" << false << 7 << L{"start M", "items bad", "choose cloud"}
            << L{"began", "conflictChoiceNeeded", "incompatible"} << 1 << U{} << 0 << 7 << false;
        QTest::newRow("Merge Lists uploads on the cloud's revision")
            << "in" << false << 7 << L{"start M", "items 9", "choose merge"}
            << L{"began", "conflictChoiceNeeded", "listsMerged", "began"} << 1 << U{9} << 2 << 7
            << false;
        QTest::newRow("Merge Lists of an incompatible snapshot")
            << "in" << false << 7 << L{"start M", "items bad", "choose merge"}
            << L{"began", "conflictChoiceNeeded", "incompatible"} << 1 << U{} << 0 << 7 << false;
        QTest::newRow("a second answer does nothing")
            << "in" << false << 7 << L{"start M", "items 9", "choose cancel", "choose local"}
            << L{"began", "conflictChoiceNeeded", "cancelled"} << 1 << U{} << 0 << 7 << false;
        QTest::newRow("start refused while the question is open")
            << "in" << false << 7 << L{"start M", "items 9", "start A", "start M"}
            << L{"began", "conflictChoiceNeeded"} << 1 << U{} << 1 << 7 << false;
        QTest::newRow("start refused while uploading")
            << "in" << false << 0 << L{"start M", "items none", "start M"} << twoBegan << 1 << U{0}
            << 2 << 0 << false;
        QTest::newRow("conflict at upload time with the stored revision: upload again")
            << "in" << false << 7 << L{"start M", "items 7", "conflict 7"}
            << L{"began", "began", "began"} << 1 << U{7, 7} << 2 << 7 << false;
        QTest::newRow("conflict at upload time, manual: the question, phase fetching")
            << "in" << false << 7 << L{"start M", "items 7", "conflict 9", "start M"}
            << L{"began", "began", "conflictChoiceNeeded"} << 1 << U{7} << 1 << 7 << false;
        QTest::newRow("conflict at upload time, automatic: deferred")
            << "in" << false << 7 << L{"start A", "items 7", "conflict 9"}
            << L{"began", "began", "conflictDeferred"} << 1 << U{7} << 0 << 7 << true;
        QTest::newRow("a conflict without the server's item fails")
            << "in" << false << 7 << L{"start M", "items 7", "conflict noitem"}
            << L{"began", "began", "failed(,true)"} << 1 << U{7} << 0 << 7 << false;
        QTest::newRow("refused: failed with the description")
            << "in" << false << 0 << L{"start M", "refused"} << L{"began", "failed(No room.,true)"}
            << 1 << U{} << 0 << 0 << false;
        QTest::newRow("refused without a description, automatic")
            << "in" << false << 0 << L{"start A", "items none", "refused bare"}
            << L{"began", "began", "failed(,false)"} << 1 << U{0} << 0 << 0 << false;
        QTest::newRow("sync network error ends quietly; the next start runs")
            << "in" << false << 0 << L{"start M", "neterr sync", "start M"} << twoBegan << 2 << U{}
            << 1 << 0 << false;
        QTest::newRow("console network error changes nothing")
            << "in" << false << 0 << L{"start M", "neterr console", "start M"} << L{"began"} << 1
            << U{} << 1 << 0 << false;
        QTest::newRow("a success reply while idle is ignored")
            << "in" << false << 0 << L{"items none", "uploaded 3"} << L{} << 0 << U{} << 0 << 0
            << false;
        QTest::newRow("a reply of another type is ignored")
            << "in" << false << 0 << L{"start M", "other-type"} << L{"began"} << 1 << U{} << 1 << 0
            << false;
        QTest::newRow("automatic while signed out without a refresh token: nothing")
            << "out" << true << 0 << L{"start A"} << L{} << 0 << U{} << 0 << 0 << false;
        QTest::newRow("manual while signed out, sign-in refused: nothing")
            << "out" << false << 0 << L{"start M"} << L{} << 0 << U{} << 0 << 0 << false;
        QTest::newRow("manual while signed out, signed in by the prompt")
            << "out" << true << 0 << L{"start M"} << L{"began"} << 1 << U{} << 1 << 0 << false;
        QTest::newRow("waits for the refresh, then fetches")
            << "refresh" << false << 0 << L{"start M", "account ok"} << L{"began"} << 1 << U{} << 1
            << 0 << false;
        QTest::newRow("refresh failed, manual")
            << "refresh" << false << 0 << L{"start M", "account fail"}
            << L{"signInExpired(Expired here.,false)"} << 0 << U{} << 0 << 0 << false;
        QTest::newRow("the second start's mode counts")
            << "refresh" << false << 0 << L{"start M", "start A", "account fail"}
            << L{"signInExpired(Expired here.,true)"} << 0 << U{} << 0 << 0 << false;
        QTest::newRow("an account network error drops the waiting start")
            << "refresh" << false << 0 << L{"start M", "neterr account", "account ok"} << L{} << 0
            << U{} << 0 << 0 << false;
        QTest::newRow("an account reply nobody waits for")
            << "in" << false << 0 << L{"account fail"} << L{} << 0 << U{} << 0 << 0 << false;
        // An upload due while signed out ends the sync, so later starts run.
        QTest::newRow("signed out while the fetch was out")
            << "in" << false << 0 << L{"start M", "expire", "items none", "signin", "start M"}
            << L{"began", "signInExpired(Sign in has expired.,false)", "began"} << 2 << U{} << 1
            << 0 << false;
        QTest::newRow("token ran out while the question was open")
            << "in" << false << 7 << L{"start M", "items 9", "expire", "choose local"}
            << L{"began", "conflictChoiceNeeded", "signInExpired(Sign in has expired.,false)"} << 1
            << U{} << 0 << 7 << false;
        QTest::newRow("signed out during an automatic fetch")
            << "in" << false << 7 << L{"start A", "expire", "items 7"}
            << L{"began", "signInExpired(Sign in has expired.,true)"} << 1 << U{} << 0 << 7
            << false;
    }

    void stateTable()
    {
        QFETCH(QString, account);
        QFETCH(bool, promptSignsIn);
        QFETCH(int, stored);
        QFETCH(QStringList, script);
        QFETCH(QStringList, emitted);
        QFETCH(int, fetches);
        QFETCH(QList<int>, uploads);
        QFETCH(int, phase);
        QFETCH(int, storedAfter);
        QFETCH(bool, deferred);

        AccountSession::instance()->clear();
        if (account == "in")
            signIn();
        else if (account == "refresh")
            expire();
        settings().setValue("AccountSyncRevision", stored);
        m_promptSignsIn = promptSignsIn;
        m_owned = SettingsService::defaults();

        QStringList log;
        auto sync = makeCoordinator(&log);
        for (const QString &s : script)
            step(*sync, s);

        QCOMPARE(log, emitted);
        QCOMPARE(sync->fetchTokens.size(), fetches);
        for (const QString &token : sync->fetchTokens)
            QCOMPARE(token, QStringLiteral("access-1"));
        QCOMPARE(sync->uploads, uploads);
        QCOMPARE(sync->phase(), phase);
        QCOMPARE(settings().value("AccountSyncRevision").toInt(), storedAfter);
        QCOMPARE(sync->hasDeferredConflict(), deferred);
        QVERIFY(!sync->waitingForToken());
    }

    // The upload carries this computer's snapshot with the store's choices.
    void uploadPayload()
    {
        signIn();
        QSettings s = settings();
        s.setValue("AccountSyncRevision", 0);
        s.setValue("AccountSyncSendHistory", true);
        s.setValue("ValueL", 2);
        s.setValue("ValueD", "cid-stored");
        m_owned = SettingsService::defaults();
        m_owned.sendList = {QStringLiteral("hello")};
        QStringList log;
        auto sync = makeCoordinator(&log);
        sync->start(SessionSyncCoordinator::Manual);
        step(*sync, "items none");
        QCOMPARE(sync->payloads.size(), 1);
        const QJsonObject payload = sync->payloads.first();
        QCOMPARE(payload.value("updated_by").toObject().value("cid").toString(),
                 QStringLiteral("cid-stored"));
        const QJsonObject settingsJson = payload.value("settings").toObject();
        QCOMPARE(settingsJson.value("send_history").toArray(), QJsonArray{"hello"});
        QCOMPARE(settingsJson.value("behavior").toObject().value("language").toInt(), 2);

        // Success writes the revision and the time.
        s.remove("AccountLastSyncAt");
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        step(*sync, "uploaded 5");
        const QDateTime at = settings().value("AccountLastSyncAt").toDateTime();
        QVERIFY(at.isValid());
        QVERIFY(at >= before);
        QCOMPARE(settings().value("AccountSyncRevision").toInt(), 5);
    }

    // Use Cloud gives the owner the cloud's state and stores its language; without a
    // language in the snapshot the local one stays.
    void useCloud()
    {
        signIn();
        settings().setValue("AccountSyncRevision", 7);
        settings().setValue("ValueL", 2);
        m_owned = SettingsService::defaults();
        QStringList log;
        auto sync = makeCoordinator(&log);
        QSignalSpy applied(sync.get(), &SessionSyncCoordinator::cloudApplied);
        sync->start(SessionSyncCoordinator::Manual);
        step(*sync, "items 9");
        step(*sync, "choose cloud");
        QCOMPARE(applied.size(), 1);
        QCOMPARE(applied.first().at(0).value<SessionState>().baudRate, 57600);
        QCOMPARE(applied.first().at(1).toInt(), 1);
        QCOMPARE(settings().value("ValueL").toInt(), 1);

        // A snapshot without "language".
        QJsonObject other = item(11);
        QJsonObject payload = other.value("payload").toObject();
        QJsonObject inner = payload.value("settings").toObject();
        inner.remove("behavior");
        payload.insert("settings", inner);
        other.insert("payload", payload);
        settings().setValue("ValueL", 2);
        sync->start(SessionSyncCoordinator::Manual);
        sync->handleSyncResponse(syncReply(true, {{"items", QJsonArray{other}}}));
        sync->resolveConflict(SessionSyncCoordinator::UseCloud);
        QCOMPARE(applied.size(), 2);
        QCOMPARE(applied.last().at(1).toInt(), 2);
        QCOMPARE(settings().value("AccountSyncRevision").toInt(), 11);
    }

    // Merge Lists: hosts a, b with b, c, a give a, b, c; an empty history with x, "", x gives x;
    // the upload rereads the owner's state.
    void mergeLists()
    {
        signIn();
        settings().setValue("AccountSyncRevision", 7);
        m_owned = SettingsService::defaults();
        m_owned.targetHosts = {QStringLiteral("a"), QStringLiteral("b")};
        m_owned.sendList = {};
        m_owned.baudRate = 1200;
        QStringList log;
        auto sync = makeCoordinator(&log);
        sync->start(SessionSyncCoordinator::Manual);
        step(*sync, "items 9");
        step(*sync, "choose merge");
        QCOMPARE(m_owned.targetHosts, (QStringList{"a", "b", "c"}));
        QCOMPARE(m_owned.sendList, QStringList{"x"});
        QCOMPARE(m_owned.baudRate, 1200);
        QCOMPARE(sync->payloads.size(), 1);
        const QJsonObject network = sync->payloads.first()
                                        .value("settings")
                                        .toObject()
                                        .value("connection")
                                        .toObject()
                                        .value("network")
                                        .toObject();
        QCOMPARE(network.value("target_hosts").toArray(), (QJsonArray{"a", "b", "c"}));
        // Duplicates and empty entries of the local list stay as they are.
        m_owned.targetHosts = {QStringLiteral("a"), QString(), QStringLiteral("a")};
        step(*sync, "uploaded 10");
        sync->start(SessionSyncCoordinator::Manual);
        step(*sync, "items 12");
        step(*sync, "choose merge");
        QCOMPARE(m_owned.targetHosts, (QStringList{"a", "", "a", "b", "c"}));
    }
};

PELORIN_TEST_MAIN(TestSessionSyncCoordinator)
#include "tst_session_sync_coordinator.moc"
