#include "console_fakes.h"

#include "../cloud/cloud_fixture.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "platform/secret_store.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace consoletest;

// Guest shares of the live console: the record's JSON form, the one pending request and
// its retries, the created reply, reconciliation with the service's list, ending shares,
// expiry and the consent checks. Replies are handed to the share slot with their request
// tag; bodies are read at the outbound tap. The HTTP client points at a loopback service
// that never answers, so no real answer races the scripted ones; the last test runs
// against the stand-in.
class TestConsoleShares : public QObject
{
    Q_OBJECT

    std::unique_ptr<cloudtest::Service> m_cloud;
    // Gives the HTTP client an address to talk to; service() puts it in VYN_HOST unless the caller
    // brings its own session.
    SilentService m_silent;
    QTemporaryDir m_dir;
    // Declared before m_service, and so destroyed after it: the service is given a plain pointer
    // to this session and does not own it.
    std::unique_ptr<AccountSession> m_account;
    std::unique_ptr<CloudConsoleService> m_service;
    std::unique_ptr<FakePort> m_serial;
    std::unique_ptr<FakePort> m_second;
    // Signals and outbound bodies in the order they happened.
    QStringList m_events;
    Outbound m_out;
    // The service's clock in milliseconds, read through setClock(). It stands still unless a test
    // moves it, so an expiry can be checked to the exact millisecond.
    qint64 m_now = 1700000000000;

    static constexpr const char *kCid = "5f3a1c20-1b2e-0001-a099-0123456789ab";
    static inline QtMessageHandler s_previousHandler = nullptr;

    // Builds the fixture and returns it with both logs empty. Without a session argument it makes
    // its own account on the silent address, signed in on request. With one, signedIn is ignored
    // and VYN_HOST is left alone, so the caller must have set the address and signed in before the
    // call.
    CloudConsoleService &service(bool signedIn = true, bool enabled = true,
                                 AccountSession *session = nullptr)
    {
        if (!session) {
            qputenv("VYN_HOST", m_silent.address());
            m_account = std::make_unique<AccountSession>(
                std::make_unique<FileSecretStore>(m_dir.filePath("settings.ini")));
            if (signedIn)
                signInWithTestToken(*m_account);
            session = m_account.get();
        }
        m_service = std::make_unique<CloudConsoleService>();
        m_service->setAccountSession(session);
        m_service->setCid(kCid);
        // The lambda reads m_now at each call, so a test changes the service's time by changing
        // the member, with no need to set the clock again.
        m_service->setClock([this] { return m_now; });
        // Keeps the service's periodic work out of the short run of a test; ticks that matter here
        // are called by hand, such as onShareSweepTick().
        m_service->setIntervals(farIntervals());
        m_serial = std::make_unique<FakePort>("ser-0", "0");
        m_second = std::make_unique<FakePort>("ser-1", "0");
        // Captures this and not the pointers, so the list is made from the ports held at the
        // moment of the call.
        m_service->setPortListProvider([this] {
            return QList<ConsolePort *>{m_serial.get(), m_second.get()};
        });
        m_service->attachPort(m_serial.get());
        m_service->attachPort(m_second.get());
        m_events.clear();
        m_out.clear();
        // Bodies go to m_out without exception, but the event log leaves out heartbeats and polls:
        // they come from the console's own rhythm and would land at unpredictable places between
        // the share events.
        m_service->setOutboundTap([this](const QString &route, const QJsonObject &body) {
            m_out.sent.append({route, body});
            if (route != "heartbeat" && route != "poll")
                m_events.append("out:" + route);
        });
        CloudConsoleService *s = m_service.get();
        // The signals are written down as short texts in the same list as the outbound routes.
        // That is what lets one comparison prove, for example, that a revoke request left before
        // the share was reported as ended.
        connect(s, &CloudConsoleService::shareCreated, this,
                [this](const GuestShare &share) { m_events.append("created:" + share.shareId); });
        connect(s, &CloudConsoleService::shareChanged, this, [this](const GuestShare &share) {
            m_events.append(QString("changed:%1:%2:%3:%4")
                                .arg(share.shareId, share.guestName)
                                .arg(share.guestSince)
                                .arg(share.webGuests.join(',')));
        });
        connect(s, &CloudConsoleService::shareEnded, this,
                [this](const QString &id, const QString &reason) {
                    m_events.append("ended:" + id + ":" + reason);
                });
        connect(s, &CloudConsoleService::shareFailed, this,
                [this](const QString &message) { m_events.append("failed:" + message); });
        // Switched on last, when cid, clock, ports and tap are in place. Tests for the switched
        // off console skip this step and get a service that is otherwise identical.
        if (enabled)
            m_service->setEnabled(true);
        // Drops what switching on has just sent, so that the expected lists in the tests hold only
        // the effects of the test's own calls.
        m_events.clear();
        m_out.clear();
        return *m_service;
    }

    // A successful answer to a creation. Members of extra replace the defaults of the same name or
    // are added: {{"relay", false}} turns the relay off, {{"expires_at", 0.0}} adds a member. The
    // code is derived from the id, so "sh_1" gets "CODEsh_1".
    static QJsonObject createdReply(const QString &id, const QString &portKey,
                                    const QJsonObject &extra = {})
    {
        QJsonObject reply{{"type", "relay"},     {"status", true},      {"share_id", id},
                          {"code", "CODE" + id}, {"port_key", portKey}, {"relay", true},
                          {"web", "view"},       {"created_at", 100.0}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            reply.insert(it.key(), it.value());
        return reply;
    }

    // A share of the port, created through the service as the dialog would.
    void adopt(const QString &id, FakePort *port, const QJsonObject &extra = {})
    {
        // The request has to come first: the reply answers a pending creation, and the held record
        // takes its passcode, "1234", from there. Web level and relay are taken from the reply, so
        // a test picks them through extra and not through the arguments here.
        m_service->createShare(port, 600, "1234", QString(), "view", true);
        m_service->onRelayShareResponse(createdReply(id, port->key, extra), "share:create");
    }

    // The service's retry of a refused creation.
    QTimer *sharePostTimer() const
    {
        // Found by its object name among the service's children, so renaming the timer in the
        // service breaks the retry tests at this point.
        auto *timer = m_service->findChild<QTimer *>(QStringLiteral("sharePostTimer"));
        Q_ASSERT(timer);
        return timer;
    }

    // A refusal by the service. The description is present but empty by default, which makes the
    // tests prove that an empty text falls back to the code.
    static QJsonObject failure(const QString &code, const QString &description = {})
    {
        return {{"type", "relay"}, {"status", false}, {"code", code}, {"description", description}};
    }

    // Flattens a record into one line, so a whole share can be compared at once and a difference
    // shows up in the failure message. Sixteen fields give fifteen bars; a new field must be added
    // here and in the expected lines of shareFromJson_data().
    static QString describe(const GuestShare &s)
    {
        return QStringList{s.shareId,
                           s.code,
                           s.link,
                           s.cid,
                           s.deviceName,
                           s.portKey,
                           s.portName,
                           s.label,
                           s.passcode,
                           QString::number(s.createdAt),
                           QString::number(s.expiresAt),
                           s.guestName,
                           QString::number(s.guestSince),
                           s.web,
                           s.relay ? "relay" : "no relay",
                           s.webGuests.join(',')}
            .join('|');
    }

    QJsonObject postControl(const QString &path, const QJsonObject &body)
    {
        return m_cloud->post(path, body, true);
    }

private slots:
    void initTestCase()
    {
        // Comes before anything that could make an account session, so that no test reaches the
        // keyring of the person running it.
        cloudtest::keepOffTheUsersKeyring();
        m_cloud = std::make_unique<cloudtest::Service>();
        QVERIFY(m_cloud->start());
        QVERIFY(m_silent.start());
        cloudtest::setConsent(true);
        // The requests left unanswered are aborted after each test; those failures are
        // expected.
        s_previousHandler = quietNetworkWarnings();
    }

    void cleanup()
    {
        // Runs after each test and each data row. The service goes first because it still points
        // to the account; requests are aborted last, when no service is left to react to their
        // failures.
        m_service.reset();
        m_account.reset();
        SilentService::abortRequests();
    }

    void shareFromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("record");
        // The default record as describe() prints it: nine empty texts up to the passcode, both
        // times 0, no guest, guest time 0, web "none", no relay and an empty guest list.
        const QString empty = "|||||||||0|0||0|none|no relay|";
        QTest::newRow("empty object, as a default record") << QByteArray("{}") << empty;
        QTest::newRow("no web, no relay") << QByteArray(R"({"share_id":"a","port_key":"ser-0"})")
                                          << "a|||||ser-0||||0|0||0|none|no relay|";
        // Values of the wrong JSON kind are not converted: the number 5 does not become a level,
        // and the text "true" does not switch the relay on.
        QTest::newRow("web not a text, relay not a bool")
            << QByteArray(R"({"web":5,"relay":"true"})") << empty;
        // Two rules show in the expected line. The passcode "leak" is missing after the label B,
        // because a passcode from the service is not taken over. Times lose their fraction toward
        // zero: 1234.9 becomes 1234, -5.5 becomes -5 and 77.7 becomes 77.
        QTest::newRow("every member")
            << QByteArray(R"({"share_id":"s","code":"C","link":"L","cid":"D","device_name":"N",
                 "port_key":"K","port_name":"P","label":"B","passcode":"leak",
                 "created_at":1234.9,"expires_at":-5.5,"guest":{"name":"Bo","since":77.7},
                 "web":"control","relay":true})")
            << "s|C|L|D|N|K|P|B||1234|-5|Bo|77|control|relay|";
        // A wrong kind costs only its own field: id, code, time and guest fall back to their
        // defaults, while the well-formed "send" is still read.
        QTest::newRow("members of the wrong kind")
            << QByteArray(R"({"share_id":7,"code":null,"created_at":"9","guest":"Bo",
                 "relay":false,"web":"send"})")
            << "|||||||||0|0||0|send|no relay|";
        // An entry with an empty name and one that is not an object are skipped without ending the
        // list, so A and C remain in their order.
        QTest::newRow("web guests")
            << QByteArray(R"({"web_guests":[{"name":"A"},{"name":""},"B",{"name":"C"}]})")
            << "|||||||||0|0||0|none|no relay|A,C";
    }
    void shareFromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, record);
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        // Malformed test data would parse to an empty object and then match the default record by
        // accident; only the row that really says "{}" may be empty.
        QVERIFY(!object.isEmpty() || json == "{}");
        QCOMPARE(describe(CloudConsoleService::shareFromJson(object)), record);
        // Ties the expected text of the empty rows to a default-constructed GuestShare, so a
        // changed default in the struct is noticed here too.
        QCOMPARE(describe(GuestShare()), QString("|||||||||0|0||0|none|no relay|"));
    }

    void webLevel_data()
    {
        // The index is a rank: a higher one includes the rights below it, which the consent checks
        // depend on. Text that is not exactly one of the known levels ranks 0, so an unknown or
        // misspelled level grants nothing.
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("index");
        QTest::newRow("none") << "none" << 0;
        QTest::newRow("view") << "view" << 1;
        QTest::newRow("send") << "send" << 2;
        QTest::newRow("control") << "control" << 3;
        QTest::newRow("case counts") << "Control" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("unknown") << "admin" << 0;
    }
    void webLevel()
    {
        QFETCH(QString, level);
        QFETCH(int, index);
        QCOMPARE(CloudConsoleService::webLevel(level), index);
    }

    // What createShare refuses, and the body of the first post (after a snapshot).
    void createShare_data()
    {
        // how picks the call, events is the exact log afterwards, and body is the posted request
        // without its session id. An empty body means that no post is expected.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QJsonObject>("body");
        // The snapshot leads, so the service has the current ports before a request names one of
        // them by its key.
        const QString sending = "out:snapshot|out:share:create";
        QTest::newRow("all members")
            << "all" << sending.split('|')
            << QJsonObject{{"cid", kCid},      {"port_key", "ser-0"}, {"ttl_seconds", 600},
                           {"label", "Bench"}, {"passcode", "1234"},  {"web", "send"},
                           {"relay", true}};
        // Empty label and passcode are left out of the body and not sent as empty texts, while an
        // empty web level is sent as "none".
        QTest::newRow("no label, passcode or level") << "bare" << sending.split('|')
                                                     << QJsonObject{{"cid", kCid},
                                                                    {"port_key", "ser-0"},
                                                                    {"ttl_seconds", 60},
                                                                    {"web", "none"},
                                                                    {"relay", false}};
        // The second call is refused with a message and posts nothing; the body expected here is
        // still that of the first call.
        QTest::newRow("twice in a row")
            << "twice"
            << (sending + "|failed:A share is still being created; wait for it.").split('|')
            << QJsonObject{{"cid", kCid},      {"port_key", "ser-0"}, {"ttl_seconds", 600},
                           {"label", "Bench"}, {"passcode", "1234"},  {"web", "send"},
                           {"relay", true}};
        // A missing device id gives the same message as a console that is switched off.
        const QStringList off{
            "failed:Switch Live Console on first: the share travels over its channel."};
        QTest::newRow("Live Console off") << "off" << off << QJsonObject();
        QTest::newRow("no device id") << "no cid" << off << QJsonObject();
        // A null port is ignored without a message: no event, no post and nothing pending.
        QTest::newRow("no port") << "no port" << QStringList{} << QJsonObject();
        // Signed out is not a failure. The request is kept without being posted, so the log stays
        // empty although a share is pending.
        QTest::newRow("signed out: waits") << "signed out" << QStringList{} << QJsonObject();
    }
    void createShare()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, events);
        QFETCH(QJsonObject, body);
        service(how != "signed out", how != "off");
        // Removed only after service() has set it and switched the console on, so the missing id
        // is the one difference from the working case.
        if (how == "no cid")
            m_service->setCid(QString());
        if (how == "bare")
            m_service->createShare(m_serial.get(), 60, "", "", "", false);
        else
            m_service->createShare(how == "no port" ? nullptr : m_serial.get(), 600, "1234",
                                   "Bench", "send", true);
        // Uses the other port and other values, so that a second request overwriting the first
        // would show up in the pending port key below.
        if (how == "twice")
            m_service->createShare(m_second.get(), 60, "", "", "view", false);
        QCOMPARE(m_events, events);
        // A request is pending once it was posted, and also while it waits for a sign-in.
        const bool pending = !body.isEmpty() || how == "signed out";
        QCOMPARE(m_service->hasPendingShare(), pending);
        if (!body.isEmpty()) {
            // The session id differs from run to run, so it is taken out and checked by itself.
            // What remains must match exactly, which also catches members that should not be sent.
            QJsonObject sent = m_out.last("share:create");
            QCOMPARE(sent.take("session_id").toString(), m_service->sessionId());
            QCOMPARE(sent, body);
            // The first request stays as it was.
            QCOMPARE(m_service->pendingShare().portKey, QString("ser-0"));
            // attempts counts posts, not calls: 1 after the first post, and 0 while the request
            // still waits for a sign-in.
            QCOMPARE(m_service->pendingShare().attempts, 1);
        }
        if (how == "signed out") {
            QCOMPARE(m_service->pendingShare().attempts, 0);
            // Switching the console off drops the request.
            m_service->setEnabled(false);
            QVERIFY(!m_service->hasPendingShare());
        }
    }

    // Failure replies: the retry codes post again 1500 ms later, after a snapshot, five
    // posts at most; other codes end the request. Only replies to the creation touch it.
    void failures_data()
    {
        // posts is the number of creation posts expected in all, the first included. An empty
        // failed text means that the reply must leave the request pending.
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<int>("posts");
        QTest::addColumn<QString>("failed");
        // With five posts, replies one to four each lead to another post, and the fifth ends the
        // request with the text of that last reply.
        QTest::newRow("port_not_found, five posts")
            << "share:create" << failure("port_not_found", "No such port.") << 5 << "No such port.";
        QTest::newRow("session_mismatch, five posts")
            << "share:create" << failure("session_mismatch") << 5 << "session_mismatch";
        QTest::newRow("device_not_ready, five posts")
            << "share:create" << failure("device_not_ready") << 5 << "device_not_ready";
        QTest::newRow("other code, with description")
            << "share:create" << failure("share_limit", "Stop one first.") << 1
            << "Stop one first.";
        // With no description the user sees the bare code, here "invalid_ttl".
        QTest::newRow("other code, no description")
            << "share:create" << failure("invalid_ttl") << 1 << "invalid_ttl";
        // The code alone would ask for a retry, but the tag says that the reply belongs to the
        // list, and the tag decides.
        QTest::newRow("a failed list leaves the request")
            << "share:list" << failure("port_not_found") << 1 << "";
        QTest::newRow("a failed revoke leaves the request")
            << "share:revoke" << failure("share_not_found", "There is no such share.") << 1 << "";
    }
    void failures()
    {
        QFETCH(QString, tag);
        QFETCH(QJsonObject, reply);
        QFETCH(int, posts);
        QFETCH(QString, failed);
        service();
        QSignalSpy failures(m_service.get(), &CloudConsoleService::shareFailed);
        m_service->createShare(m_serial.get(), 600, "", "", "view", true);
        // Each round starts with exactly one post in the tap, answers it, and unless it was the
        // last brings about the next one. For a retry code the rounds see attempts 1, 2, 3, 4 and
        // 5; for another code the loop ends in its first round.
        for (int post = 1; post <= posts; ++post) {
            QCOMPARE(m_out.count("share:create"), 1);
            QCOMPARE(m_service->pendingShare().attempts, post);
            // Cleared before the reply, so the routes checked next are only what that reply set
            // off.
            m_out.clear();
            m_service->onRelayShareResponse(reply, tag);
            if (post == posts)
                break;
            // A snapshot at once, the post only when the timer fires: a single shot armed
            // for 1500 ms, fired here at once so the outcome does not hang on the machine's
            // load.
            QCOMPARE(m_out.routes(), QStringList{"snapshot"});
            QTimer *timer = sharePostTimer();
            QVERIFY(timer->isActive());
            QVERIFY(timer->isSingleShot());
            QCOMPARE(timer->interval(), 1500);
            // Gives queued work a turn: a repost that was merely queued, without waiting for the
            // timer, would be caught by the next check.
            QCoreApplication::processEvents();
            QCOMPARE(m_out.count("share:create"), 0);
            // Stopped first, otherwise the real timeout could come later and post a second time.
            // The signal is then invoked by name, because QTimer::timeout is a private signal that
            // code outside the class cannot emit.
            timer->stop();
            QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
            // The snapshot in this list is the one sent right after the reply; the timer itself
            // adds only the post.
            QCOMPARE(m_out.routes(), (QStringList{"snapshot", "share:create"}));
        }
        // For replies to other requests it is not enough that the timer is idle. The wait of 2000
        // ms is longer than the retry delay of 1500 ms, so a repost started in some other way
        // would have shown up by then.
        if (failed.isEmpty()) {
            QVERIFY(m_service->hasPendingShare());
            QVERIFY(!sharePostTimer()->isActive());
            QTest::qWait(2000); // no post follows a reply to another request
            QCOMPARE(m_out.count("share:create"), 0);
            QVERIFY(failures.isEmpty());
            return;
        }
        QVERIFY(!m_service->hasPendingShare());
        // Giving up must leave no timer behind, since it would fire with no request to post.
        QVERIFY(!sharePostTimer()->isActive());
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.at(0).at(0).toString(), failed);
        // A late failure with nothing pending is dropped.
        m_service->onRelayShareResponse(reply, "share:create");
        QCOMPARE(failures.size(), 1);
    }

    // The creation's request fails on its way (the HTTP client's failure of its tag): the
    // request ends with the client's message, also while a retry waits, and the next share
    // is posted. Failures of other requests leave it pending.
    void lostOnTheNetwork_data()
    {
        // domain is the tag of the request that failed; only "share:create" may end the pending
        // creation.
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("retrying"); // a retry code came first
        QTest::addColumn<bool>("ends");
        QTest::newRow("the creation") << "share:create" << false << true;
        QTest::newRow("the creation, while a retry waits") << "share:create" << true << true;
        QTest::newRow("the list") << "share:list" << false << false;
        QTest::newRow("a revoke") << "share:revoke" << false << false;
        QTest::newRow("the overview") << "shareall" << false << false;
        QTest::newRow("a relay's request") << "relayop:1" << false << false;
    }
    void lostOnTheNetwork()
    {
        QFETCH(QString, domain);
        QFETCH(bool, retrying);
        QFETCH(bool, ends);
        service();
        QSignalSpy failures(m_service.get(), &CloudConsoleService::shareFailed);
        m_service->createShare(m_serial.get(), 600, "", "", "view", true);
        // Puts the request between two posts: it was refused, the timer is armed and nothing is on
        // its way. A network failure of the creation has to end this state too.
        if (retrying) {
            m_service->onRelayShareResponse(failure("device_not_ready"), "share:create");
            QVERIFY(sharePostTimer()->isActive());
        }
        const QString message = "The server did not respond in time. Please check your network "
                                "connection and try again.";
        // Stands in for the HTTP client reporting a failure. The second argument is the text that
        // must reach the user unchanged; the third does not appear in what the share reports.
        emit NetworkServices::instance()->networkError(domain, message, "URL: x");
        QCOMPARE(m_service->hasPendingShare(), !ends);
        if (!ends) {
            QVERIFY(failures.isEmpty());
            return;
        }
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.at(0).at(0).toString(), message);
        // Had the timer survived, it would fire after the user was already told that the creation
        // failed.
        QVERIFY(!sharePostTimer()->isActive());
        // Nothing is pending any more: a late error says nothing, the next share goes out.
        emit NetworkServices::instance()->networkError(domain, message, "URL: x");
        QCOMPARE(failures.size(), 1);
        m_out.clear();
        // For the other port, so the body proves that the new request went out and not a leftover
        // of the old one. An undropped request would have refused this call as still being
        // created.
        m_service->createShare(m_second.get(), 600, "", "", "view", true);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(m_out.count("share:create"), 1);
        QCOMPARE(m_out.last("share:create").value("port_key").toString(), QString("ser-1"));
    }

    // The created reply: the passcode comes from the request, the share is adopted and
    // advertised. A reply of the creation that holds no share ends the request (nothing
    // else will answer it); replies of other requests change nothing.
    void created_data()
    {
        // pending tells whether the request outlives the reply. It does so only when the reply
        // carries the tag of another request, whatever the reply looks like.
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("createdId"); // "-": no shareCreated
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("failed"); // the shareFailed text; empty: none
        // Carries a passcode of its own, "other", which must lose against the "4321" typed in for
        // the request.
        const QJsonObject good = createdReply("sh_1", "ser-0", {{"passcode", "other"}});
        QJsonObject noCode = good;
        // Code and id are each needed for a reply to count as an invite; a reply without either
        // one ends the request with the same message.
        noCode.remove("code");
        QJsonObject noId = good;
        noId.remove("share_id");
        const QString noInvite = "The service answered without an invite.";
        QTest::newRow("created") << "share:create" << good << "sh_1" << false << "";
        QTest::newRow("no code") << "share:create" << noCode << "-" << false << noInvite;
        QTest::newRow("no share id") << "share:create" << noId << "-" << false << noInvite;
        // An id that is present but empty differs from a missing one: the request ends without a
        // failure, and shareCreated carries a default record that is not put into the table.
        QTest::newRow("empty id: a default record")
            << "share:create" << createdReply("", "ser-0") << "" << false << "";
        QTest::newRow("a created shape answering the list")
            << "share:list" << good << "-" << true << "";
        QTest::newRow("a created shape answering a revoke")
            << "share:revoke" << good << "-" << true << "";
        // A share id alone does not make an invite; with no code, this counts as an answer without
        // one.
        QTest::newRow("a revoke's shape answering the creation") << "share:create"
                                                                 << QJsonObject{{"type", "relay"},
                                                                                {"status", true},
                                                                                {"revoked", true},
                                                                                {"share_id", "x"}}
                                                                 << "-" << false << noInvite;
    }
    void created()
    {
        QFETCH(QString, tag);
        QFETCH(QJsonObject, reply);
        QFETCH(QString, createdId);
        QFETCH(bool, pending);
        QFETCH(QString, failed);
        service();
        // With the owner's switch off, an "open_relay" capability further down can only come from
        // the share.
        m_service->setAllowRemoteRelay(false);
        QSignalSpy created(m_service.get(), &CloudConsoleService::shareCreated);
        QSignalSpy failures(m_service.get(), &CloudConsoleService::shareFailed);
        m_service->createShare(m_serial.get(), 600, "4321", "", "view", true);
        // Drops the snapshot and post of the creation, so the single snapshot expected later is
        // the one that advertises the adopted share.
        m_out.clear();
        m_service->onRelayShareResponse(reply, tag);
        QCOMPARE(m_service->hasPendingShare(), pending);
        QCOMPARE(failures.size(), failed.isEmpty() ? 0 : 1);
        if (!failed.isEmpty()) {
            QCOMPARE(failures.at(0).at(0).toString(), failed);
            QVERIFY(!sharePostTimer()->isActive());
            // Said once: a second such reply finds nothing pending.
            m_service->onRelayShareResponse(reply, tag);
            QCOMPARE(failures.size(), 1);
        }
        if (createdId == "-") {
            QVERIFY(created.isEmpty());
            QVERIFY(m_service->shares().isEmpty());
            return;
        }
        QCOMPARE(created.size(), 1);
        const GuestShare share = created.at(0).at(0).value<GuestShare>();
        QCOMPARE(share.shareId, createdId);
        // The signal is sent even so, but nothing is held and the sweep has nothing to watch, so
        // it stays off.
        if (createdId.isEmpty()) {
            QCOMPARE(describe(share), describe(GuestShare()));
            QVERIFY(m_service->shares().isEmpty());
            QVERIFY(!m_service->shareSweepRunning());
            return;
        }
        QCOMPARE(share.passcode, QString("4321"));
        QCOMPARE(share.code, QString("CODEsh_1"));
        QCOMPARE(m_service->shares().size(), 1);
        // The signal and the table must agree in every field describe() prints, the passcode from
        // the request included.
        QCOMPARE(describe(m_service->shares().at(0)), describe(share));
        QVERIFY(m_service->shareSweepRunning());
        // Adopted, then advertised: the shared serial port offers the relay with the
        // device's Live Relay switch off.
        QCOMPARE(m_out.routes(), QStringList{"snapshot"});
        QVERIFY(m_service->hasShareFor("ser-0"));
        QVERIFY(!m_service->hasShareFor("ser-1"));
        QVERIFY(m_service->withRelayCapability(m_serial->consoleSnapshot())
                    .value("capabilities")
                    .toArray()
                    .contains("open_relay"));
        // The share opens the relay for its own port only; the second port keeps its capabilities
        // as they were.
        QVERIFY(!m_service->withRelayCapability(m_second->consoleSnapshot())
                     .value("capabilities")
                     .toArray()
                     .contains("open_relay"));
    }

    void sharesNewestFirst()
    {
        service();
        // Created at 5, 9 and 7 in this order of adoption, so neither the order of arrival nor
        // that of the ids gives the expected b, c, a.
        adopt("a", m_serial.get(), {{"created_at", 5.0}});
        adopt("b", m_serial.get(), {{"created_at", 9.0}});
        adopt("c", m_second.get(), {{"created_at", 7.0}});
        QStringList ids;
        for (const GuestShare &share : m_service->shares())
            ids.append(share.shareId);
        QCOMPARE(ids, (QStringList{"b", "c", "a"}));
        // A share without relay does not offer it.
        adopt("d", m_second.get(), {{"relay", false}});
        // c has to go first because it does allow relay on ser-1. What remains there is d, a held
        // share without relay, and hasShareFor() does not count it.
        m_service->revokeShare("c", "x");
        QVERIFY(!m_service->hasShareFor("ser-1"));
    }

    // The service's list: guests are copied, shares it no longer holds end with the
    // text of their reason, and no revoke request goes out.
    void reconcile_data()
    {
        // events is the exact log after the list, held the number of shares left from the two
        // adopted, a on ser-0 and b on ser-1.
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("held");
        const QString both = R"("shares":[{"share_id":"a"},{"share_id":"b"}])";
        // Wraps the given members into a successful reply, so the rows show only the part that
        // matters.
        const auto reply = [](const QString &members) {
            return QByteArray(R"({"type":"relay","status":true,)") + members.toUtf8() + "}";
        };
        QTest::newRow("same guests: nothing")
            << "share:list" << reply(both + R"(,"revoked":[])") << QStringList{} << 2;
        // Only the guest fields are taken from the list: the label "new" comes with the same entry
        // and must not appear in the held share. One signal covers both the relay guest and the
        // two browser guests.
        QTest::newRow("guests arrive")
            << "share:list" << reply(R"("shares":[{"share_id":"a","guest":{"name":"Bo","since":5},
                 "web_guests":[{"name":"W"},{"name":"X"}],"label":"new"},{"share_id":"b"}])")
            << QStringList{"changed:a:Bo:5:W,X"} << 2;
        // The list cannot bring in shares, because it may name ones that were made on another
        // computer.
        QTest::newRow("a listed share not held is not added")
            << "share:list" << reply(R"("shares":[{"share_id":"a"},{"share_id":"b"},
                 {"share_id":"c","guest":{"name":"Z"}}])")
            << QStringList{} << 2;
        QTest::newRow("dropped as stale")
            << "share:list"
            << reply(R"("shares":[{"share_id":"a"}],"revoked":[{"share_id":"b","reason":"stale"}])")
            << QStringList{"ended:b:The share no longer matched this run.", "out:snapshot"} << 1;
        QTest::newRow("dropped after wrong passcodes")
            << "share:list" << reply(R"("shares":[{"share_id":"a"}],
                 "revoked":[{"share_id":"b","reason":"too_many_attempts"}])")
            << QStringList{"ended:b:Too many wrong passcodes; the share was revoked.",
                           "out:snapshot"}
            << 1;
        // When a share is named twice, the last entry gives the text, so "stale" gives way to the
        // wrong passcodes.
        QTest::newRow("dropped, later duplicate counts")
            << "share:list"
            << reply(R"("shares":[{"share_id":"a"}],"revoked":[{"share_id":"b","reason":"stale"},
                 {"share_id":"b","reason":"too_many_attempts"}])")
            << QStringList{"ended:b:Too many wrong passcodes; the share was revoked.",
                           "out:snapshot"}
            << 1;
        // A reason without a text of its own, here "revoked", gets the general one; so does a
        // share that vanished with no entry at all.
        QTest::newRow("dropped without a reason")
            << "share:list"
            << reply(
                   R"("shares":[{"share_id":"a"}],"revoked":[{"share_id":"b","reason":"revoked"}])")
            << QStringList{"ended:b:The share ended.", "out:snapshot"} << 1;
        // Two endings but one snapshot, sent after the last of them, so the service sees the final
        // state once.
        QTest::newRow("both dropped")
            << "share:list" << reply(R"("shares":[])")
            << QStringList{"ended:a:The share ended.", "ended:b:The share ended.", "out:snapshot"}
            << 0;
        QTest::newRow("a list answering the creation does not reconcile")
            << "share:create" << reply(R"("shares":[])") << QStringList{} << 2;
        QTest::newRow("a list answering a revoke does not reconcile")
            << "share:revoke" << reply(R"("shares":[])") << QStringList{} << 2;
    }
    void reconcile()
    {
        QFETCH(QString, tag);
        QFETCH(QByteArray, list);
        QFETCH(QStringList, events);
        QFETCH(int, held);
        service();
        adopt("a", m_serial.get());
        adopt("b", m_second.get());
        m_events.clear();
        const QJsonObject object = QJsonDocument::fromJson(list).object();
        // A row that fails to parse would otherwise be handed over as an empty reply and could
        // pass where no events are expected.
        QVERIFY(!object.isEmpty());
        m_service->onRelayShareResponse(object, tag);
        // Compared with no turn of the event loop in between: on this path the snapshot goes out
        // before the call returns, unlike in revoke().
        QCOMPARE(m_events, events);
        QCOMPARE(m_service->shares().size(), held);
        // The sweep runs exactly as long as a share is held, so it must stop with the last one.
        QCOMPARE(m_service->shareSweepRunning(), held > 0);
        for (const GuestShare &share : m_service->shares())
            QCOMPARE(share.label, QString()); // other members of held shares stay
        if (events.size() == 1 && events.at(0).startsWith("changed:")) {
            // The same list again changes nothing.
            m_service->onRelayShareResponse(object, tag);
            QCOMPARE(m_events, events);
        }
    }

    // Ending shares: the revoke request goes out while signed in, even for a share held
    // elsewhere; the held share ends here either way, after the request.
    void revoke_data()
    {
        // Shares a and c are on ser-0 and b is on ser-1; signedIn tells whether requests can be
        // sent when the shares end.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("held, signed in")
            << "one" << true
            << QStringList{"out:share:revoke", "ended:a:You stopped sharing.", "out:snapshot"};
        // Without an account the share still ends locally, but neither the request nor the
        // snapshot goes out.
        QTest::newRow("held, signed out")
            << "one" << false << QStringList{"ended:a:You stopped sharing."};
        // The id is not in the table, so there is only the request: no ending is reported and
        // nothing new needs to be advertised.
        QTest::newRow("another computer's, signed in")
            << "other" << true << QStringList{"out:share:revoke"};
        QTest::newRow("another computer's, signed out") << "other" << false << QStringList{};
        // One snapshot after all of them.
        const auto each = [](const QStringList &ids, const QString &reason) {
            // Builds the expected log share by share: the ids a and c give request, ending,
            // request, ending and one snapshot, five events in all.
            QStringList events;
            for (const QString &id : ids)
                events << "out:share:revoke"
                       << "ended:" + id + ":" + reason;
            return events << "out:snapshot";
        };
        QTest::newRow("the port's shares")
            << "port" << true << each({"a", "c"}, "The shared port was closed.");
        QTest::newRow("all") << "all" << true << each({"a", "b", "c"}, "You signed out.");
        QTest::newRow("all, signed out")
            << "all" << false
            << QStringList{"ended:a:You signed out.", "ended:b:You signed out.",
                           "ended:c:You signed out."};
        QStringList off = each({"a", "b", "c"}, "Live Console was switched off.");
        off.removeLast(); // switched off: no snapshot follows
        QTest::newRow("Live Console off") << "console off" << true << off;
    }
    void revoke()
    {
        QFETCH(QString, how);
        QFETCH(bool, signedIn);
        QFETCH(QStringList, events);
        service();
        adopt("a", m_serial.get());
        adopt("b", m_second.get());
        adopt("c", m_serial.get());
        // Signing out happens after the shares are held, so they are in the table but can no
        // longer be revoked at the service.
        if (!signedIn)
            m_account->clear();
        m_events.clear();
        if (how == "one")
            m_service->revokeShare("a", "You stopped sharing.");
        else if (how == "other")
            m_service->revokeShare("elsewhere", "You stopped sharing.");
        else if (how == "port")
            m_service->revokeSharesFor("ser-0", "The shared port was closed.");
        else if (how == "all")
            m_service->revokeAllShares("You signed out.");
        else
            m_service->setEnabled(false);
        // Ending several shares asks for one deferred snapshot. Without this wait it would be
        // missing from the log, and a second one too many would go unnoticed.
        QTest::qWait(50); // the snapshot goes out on the next turn
        QCOMPARE(m_events, events);
        if (signedIn && (how == "one" || how == "other"))
            QCOMPARE(m_out.last("share:revoke").value("share_id").toString(),
                     how == "one" ? QString("a") : QString("elsewhere"));
        QCOMPARE(m_service->shareSweepRunning(), !m_service->shares().isEmpty());
    }

    // The sweep ends shares whose end has come (an end of 0 or less is unknown), with no
    // revoke request.
    void expiry()
    {
        service();
        // Four ends around the clock: 0 and -1 count as unknown, one equals the present moment,
        // and one lies a millisecond ahead.
        adopt("never", m_serial.get(), {{"expires_at", 0.0}});
        adopt("negative", m_serial.get(), {{"expires_at", -1.0}});
        adopt("now", m_serial.get(), {{"expires_at", double(m_now)}});
        adopt("later", m_second.get(), {{"expires_at", double(m_now + 1)}});
        m_events.clear();
        m_service->onShareSweepTick();
        // The end itself is already too late: a share whose end equals the clock goes, the one at
        // m_now + 1 stays.
        QCOMPARE(m_events, (QStringList{"ended:now:The share expired.", "out:snapshot"}));
        m_events.clear();
        // The same moment again: the expired share is gone from the table, so it is neither
        // reported twice nor is another snapshot sent.
        m_service->onShareSweepTick();
        QVERIFY(m_events.isEmpty());
        // One millisecond is enough to reach the end of "later".
        ++m_now;
        m_service->onShareSweepTick();
        QCOMPARE(m_events, (QStringList{"ended:later:The share expired.", "out:snapshot"}));
        QCOMPARE(m_service->shares().size(), 2);
        QVERIFY(m_service->shareSweepRunning());
        // The two shares without a known end are still held and keep the sweep running; only when
        // both are revoked does it stop.
        m_service->revokeShare("never", "x");
        m_service->revokeShare("negative", "x");
        QVERIFY(!m_service->shareSweepRunning());
    }

    // A browser's command through a share: sending needs "send" or above, port control
    // "control", and the share must be held for that very port; relay needs a held share
    // for the port that allows it.
    void consents_data()
    {
        // share is both the id and the key to the rights adopted in consents(): v may view, s may
        // send and relay, c may control but not relay. "elsewhere" is held by nobody here.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("share");
        QTest::addColumn<QString>("errorCode"); // empty: succeeded
        QTest::newRow("view share, send") << "send_text"
                                          << "ser-0"
                                          << "v"
                                          << "permission_denied";
        QTest::newRow("send share, send") << "send_text"
                                          << "ser-0"
                                          << "s"
                                          << "";
        QTest::newRow("send share, control") << "close_port"
                                             << "ser-0"
                                             << "s"
                                             << "permission_denied";
        QTest::newRow("control share, control") << "close_port"
                                                << "ser-0"
                                                << "c"
                                                << "";
        // The levels build on each other, so control includes sending.
        QTest::newRow("control share, send") << "send_text"
                                             << "ser-0"
                                             << "c"
                                             << "";
        // The level would be high enough, but s belongs to ser-0 and gives no rights on ser-1.
        QTest::newRow("send share, another port") << "send_text"
                                                  << "ser-1"
                                                  << "s"
                                                  << "permission_denied";
        QTest::newRow("control share, another port") << "close_port"
                                                     << "ser-1"
                                                     << "c"
                                                     << "permission_denied";
        // Here v is held for the right port, and only its missing relay permission refuses the
        // command.
        QTest::newRow("relay, share without relay") << "open_relay"
                                                    << "ser-0"
                                                    << "v"
                                                    << "permission_denied";
        QTest::newRow("relay, share of another computer") << "open_relay"
                                                          << "ser-0"
                                                          << "elsewhere"
                                                          << "permission_denied";
        QTest::newRow("relay, share of another port") << "open_relay"
                                                      << "ser-1"
                                                      << "s"
                                                      << "permission_denied";
    }
    void consents()
    {
        QFETCH(QString, command);
        QFETCH(QString, port);
        QFETCH(QString, share);
        QFETCH(QString, errorCode);
        service();
        // The owner's switches are all off: only the share decides.
        adopt("v", m_serial.get(), {{"web", "view"}, {"relay", false}});
        adopt("s", m_serial.get(), {{"web", "send"}, {"relay", true}});
        adopt("c", m_serial.get(), {{"web", "control"}, {"relay", false}});
        QJsonObject payload{{"text", "A"}};
        // A relay command names its share in the payload as well as on the command itself, and
        // needs a ticket and a relay id in place of text.
        if (command == "open_relay")
            payload = {{"share_id", share}, {"ticket", "t"}, {"relay_id", "r"}};
        const QJsonObject c{{"command_id", "id1"}, {"command", command},
                            {"port_key", port},    {"session_id", m_service->sessionId()},
                            {"share_id", share},   {"payload", payload}};
        m_service->onConsoleResponse(
            {{"type", "console"}, {"status", true}, {"commands", QJsonArray{c}}});
        // The result is posted within the call, so it can be read at once under the command's id.
        const QJsonObject result = m_out.last("result:id1");
        QCOMPARE(result.value("status").toString(),
                 errorCode.isEmpty() ? QString("succeeded") : QString("failed"));
        // A success carries no error code; the missing member reads as an empty text, which
        // matches the empty column.
        QCOMPARE(result.value("error_code").toString(), errorCode);
    }

    // The account-wide overview, and its refusal while signed out.
    void overview()
    {
        service(false);
        QSignalSpy fetched(m_service.get(), &CloudConsoleService::shareOverviewFetched);
        QSignalSpy failed(m_service.get(), &CloudConsoleService::shareOverviewFailed);
        // Refused on the spot with a message, and no request reaches the tap.
        m_service->requestShareOverview();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QString("Sign in to see your shares."));
        QCOMPARE(m_out.count("shareall"), 0);
        // The replies are handed in although nothing was asked, so both forms of failure can be
        // checked: the code alone, then the description, which takes precedence.
        m_service->onRelayShareOverviewResponse(failure("forbidden"));
        m_service->onRelayShareOverviewResponse(failure("forbidden", "Not yours."));
        QCOMPARE(failed.at(1).at(0).toString(), QString("forbidden"));
        QCOMPARE(failed.at(2).at(0).toString(), QString("Not yours."));
        const QJsonArray revoked{QJsonObject{{"share_id", "z"}, {"reason", "expired"}}};
        m_service->onRelayShareOverviewResponse(
            {{"type", "relay"},
             {"status", true},
             {"shares", QJsonArray{QJsonObject{{"share_id", "x"}, {"created_at", 1.0}},
                                   QJsonObject{{"share_id", "y"}, {"created_at", 2.0}}}},
             {"revoked", revoked}});
        QCOMPARE(fetched.size(), 1);
        const auto list = fetched.at(0).at(0).value<QList<GuestShare>>();
        QCOMPARE(list.size(), 2);
        // x is older than y and still comes first. The held table would sort newest first, but the
        // overview keeps the order of the reply.
        QCOMPARE(list.at(0).shareId, QString("x")); // in reply order
        // Passed on as raw JSON; turning the reasons into text is left to the receiver.
        QCOMPARE(fetched.at(0).at(1).toJsonArray(), revoked);
        QVERIFY(m_service->shares().isEmpty()); // the overview is not this computer's table
    }

    // Against the stand-in: a share is created over the running console session (the
    // passcode kept from the request), browser guests come through the list, a share the
    // service expired ends on the next list, and a revoked share is gone at the service.
    void throughTheStandin()
    {
        // Has to be set here, since service() leaves the address alone when it is given a session.
        qputenv("VYN_HOST", m_cloud->standin.baseAddress().toUtf8());
        QVERIFY(m_cloud->createAccount("ann@example.org", "correct horse"));
        // Signs in the process-wide session with the same cid the service uses afterwards.
        QVERIFY(cloudtest::signInProcessSession("ann@example.org", "correct horse", kCid));
        service(true, true, AccountSession::instance());
        QSignalSpy created(m_service.get(), &CloudConsoleService::shareCreated);
        QSignalSpy changed(m_service.get(), &CloudConsoleService::shareChanged);
        QSignalSpy ended(m_service.get(), &CloudConsoleService::shareEnded);
        QSignalSpy failed(m_service.get(), &CloudConsoleService::shareFailed);
        m_service->createShare(m_serial.get(), 600, "4321", "Bench", "view", true);
        // Waits for either outcome, so a refusal ends the wait at once and the next line can show
        // its text. value() gives an empty default when there is no entry, so that message can be
        // built when nothing failed.
        QVERIFY(QTest::qWaitFor([&] { return !created.isEmpty() || !failed.isEmpty(); }, 20000));
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        const GuestShare first = created.at(0).at(0).value<GuestShare>();
        QVERIFY(first.shareId.startsWith("sh_"));
        QCOMPARE(first.code.size(), 12);
        QVERIFY(first.link.endsWith("/s/" + first.code));
        QCOMPARE(first.passcode, QString("4321"));
        QCOMPARE(first.portKey, QString("ser-0"));
        QCOMPARE(first.label, QString("Bench"));
        QCOMPARE(first.web, QString("view"));
        QVERIFY(first.relay);
        QVERIFY(first.expiresAt > first.createdAt);

        // Only after the first share has been created, because a second request is refused while
        // one is pending.
        m_service->createShare(m_second.get(), 600, "", "", "send", false);
        QVERIFY(QTest::qWaitFor([&] { return created.size() == 2 || !failed.isEmpty(); }, 20000));
        QVERIFY(failed.isEmpty());
        const QString second = created.at(1).at(0).value<GuestShare>().shareId;
        QVERIFY(!created.at(1).at(0).value<GuestShare>().relay);

        postControl("/_standin/shares/web-guests",
                    {{"share_id", first.shareId}, {"names", QJsonArray{"Wen"}}});
        postControl("/_standin/shares/expire", {{"share_id", second}});
        m_service->refreshShares();
        QVERIFY(QTest::qWaitFor([&] { return !changed.isEmpty() && !ended.isEmpty(); }, 15000));
        QCOMPARE(changed.at(0).at(0).value<GuestShare>().webGuests, QStringList{"Wen"});
        QCOMPARE(ended.at(0).at(0).toString(), second);
        // The general text and not "The share expired.", which is what the local sweep says; this
        // ending came from the list.
        QCOMPARE(ended.at(0).at(1).toString(), QString("The share ended."));
        QCOMPARE(m_service->shares().size(), 1);

        m_service->revokeShare(first.shareId, "You stopped sharing.");
        // The share ends locally before its revoke request has been answered, so both checks need
        // no wait. The service's side is asked separately below.
        QCOMPARE(ended.size(), 2);
        QVERIFY(m_service->shares().isEmpty());
        QSignalSpy fetched(m_service.get(), &CloudConsoleService::shareOverviewFetched);
        // The revoke may still be on its way, so the overview is asked for repeatedly. A reply
        // that still lists a share is cleared, which makes the next round ask again; the empty one
        // is kept in the spy, because the reasons are read from it afterwards.
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (fetched.isEmpty())
                    m_service->requestShareOverview();
                (void)QTest::qWaitFor([&] { return !fetched.isEmpty(); }, 5000);
                if (fetched.isEmpty())
                    return false;
                const bool gone = fetched.last().at(0).value<QList<GuestShare>>().isEmpty();
                if (!gone)
                    fetched.clear();
                return gone;
            },
            15000));
        QStringList reasons;
        for (const QJsonValue &entry : fetched.last().at(1).toJsonArray())
            reasons.append(entry["share_id"].toString() + ":" + entry["reason"].toString());
        QVERIFY(reasons.contains(first.shareId + ":revoked"));
        // The service does know that this share expired, although the local signal only said that
        // it had ended.
        QVERIFY(reasons.contains(second + ":expired"));
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
    }
};

PELORIN_TEST_MAIN(TestConsoleShares)
#include "tst_console_shares.moc"
