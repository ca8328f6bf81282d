/*
 * Drives a CloudConsoleService from the inside: fake ports below it, a tap on its outgoing bodies
 * above it, and clocks that the test moves by hand. Tests that need a complete setup call
 * service(), which builds account, service and ports in dependency order. They then feed answers
 * through reply() or run() into onConsoleResponse(), or call a tick or flush method directly. What
 * follows is read from m_out (routes and bodies), from the fakes' call lists and from the
 * service's own getters. Data-driven tests rebuild the setup for each row, so counters such as the
 * event sequence start afresh.
 */
#include "console_fakes.h"

#include "../cloud/cloud_fixture.h"
#include "cloud/account_session.h"
#include "console/console_socket.h"
#include "platform/secret_store.h"
#include "port/config.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace consoletest;

// The live console service without a browser: the session id and the bodies it sends, the
// readiness rule, switching on and off, the poll ladder, the reply handler, the watch state,
// the traffic pieces, queue and batches, the quota guard, and every command check and result.
// Timers are set far out and the ticks are run by hand; the bodies are read at the tap.
class TestCloudConsoleService : public QObject
{
    Q_OBJECT

    struct Clock
    {
        // Moving wall past the token's lifetime is how a test signs the account out. It isn't
        // moved back between tests; a later signIn() counts from the shifted time, so the new
        // token is valid again.
        QDateTime wall = QDateTime::currentDateTimeUtc();
        qint64 mono = 1000000;
    };

    std::unique_ptr<cloudtest::Service> m_cloud;
    // One directory serves the whole run, so successive AccountSession objects are given the same
    // settings file. It is removed when the test object goes.
    QTemporaryDir m_dir;
    Clock m_clock;
    std::unique_ptr<AccountSession> m_account;
    std::unique_ptr<CloudConsoleService> m_service;
    std::unique_ptr<FakePort> m_serial;
    std::unique_ptr<FakePort> m_tcp;
    Outbound m_out;
    // Fixed, so that the time stamped on an event can be compared exactly. The value is far below
    // 2^53, so it also survives the trip through a JSON double unchanged.
    qint64 m_now = 1700000000000;

    static constexpr const char *kCid = "5f3a1c20-1b2e-0001-a099-0123456789ab";

    // On an account already attached to an enabled service this also restarts traffic, which
    // readiness() relies on. Within service() it runs before setAccountSession(), so it sends
    // nothing there.
    void signIn(qint64 seconds = 3600)
    {
        m_account->applyLoginResponse({{"status", true},
                                       {"access_token", "tok"},
                                       {"refresh_token", "refresh"},
                                       {"expires_in", double(seconds)}});
    }

    // A service switched on, signed in, with a serial port "ser-0" and a TCP client "tcpc-1".
    CloudConsoleService &service(bool enabled = true)
    {
        // The clocks are lambdas over m_clock, not copies of it, so a test can expire the token
        // after the account has been built.
        m_account = std::make_unique<AccountSession>(
            std::make_unique<FileSecretStore>(m_dir.filePath("settings.ini")),
            AccountSession::Clocks{[this] { return m_clock.wall; },
                                   [this] { return m_clock.mono; }});
        signIn();
        m_service = std::make_unique<CloudConsoleService>();
        m_service->setAccountSession(m_account.get());
        m_service->setCid(kCid);
        m_service->setClock([this] { return m_now; });
        // Must come before setEnabled(), otherwise timers with the normal periods could fire
        // during a test and add bodies to the ones counted.
        m_service->setIntervals(farIntervals());
        m_serial = std::make_unique<FakePort>("ser-0", "0");
        m_tcp = std::make_unique<FakePort>("tcpc-1", "2");
        // The lambda reads the unique_ptrs at call time, so a port destroyed by a test shows up as
        // null in the list. The fixed null in the middle checks that gaps are skipped: the
        // snapshot in watchingTraffic() has two ports, not three.
        m_service->setPortListProvider([this] {
            return QList<ConsolePort *>{m_serial.get(), nullptr, m_tcp.get()};
        });
        m_service->attachPort(m_serial.get());
        m_service->attachPort(m_tcp.get());
        m_out.clear();
        // The tap is attached before switching on, so the first heartbeat and poll are recorded.
        // Tests that count routes from a later point must therefore clear m_out themselves.
        m_out.attach(*m_service);
        if (enabled)
            m_service->setEnabled(true);
        return *m_service;
    }

    // Builds a successful reply and lays the given members over it. A member with the same key
    // replaces the default. No "cid" is added, and the service treats such a reply as its own.
    void reply(const QJsonObject &members)
    {
        QJsonObject object{{"type", "console"}, {"status", true}};
        for (auto it = members.begin(); it != members.end(); ++it)
            object.insert(it.key(), it.value());
        m_service->onConsoleResponse(object);
    }

    // Builds a command that passes the session check, since it carries the running service's id.
    // The service must exist already. "share_id" is left out altogether unless given, because
    // having the member is what marks a guest's command.
    QJsonObject command(const QString &id, const QString &name, const QJsonObject &payload = {},
                        const QString &portKey = "ser-0", const QString &shareId = {})
    {
        QJsonObject c{{"command_id", id},
                      {"command", name},
                      {"port_key", portKey},
                      {"session_id", m_service->sessionId()},
                      {"payload", payload}};
        if (!shareId.isEmpty())
            c.insert("share_id", shareId);
        return c;
    }

    // Delivers one command in a reply of its own. The reply says nothing about watching, so the
    // watch state stays as it was.
    void run(const QJsonObject &c) { reply({{"commands", QJsonArray{c}}}); }

private slots:
    void initTestCase()
    {
        cloudtest::keepOffTheUsersKeyring();
        m_cloud = std::make_unique<cloudtest::Service>();
        QVERIFY(m_cloud->start());
        // Consent is the first readiness condition; without it a service that is switched on sends
        // nothing.
        cloudtest::setConsent(true);
    }

    // Qt Test runs this after each test function and after each data row. The service was handed a
    // raw pointer to the account, so it has to go first.
    void cleanup()
    {
        m_service.reset();
        m_account.reset();
        // readiness() withdraws consent halfway, and a failing check there returns early.
        // Restoring it here keeps such a failure from silencing the tests that follow.
        cloudtest::setConsent(true);
    }

    // Uses bare services without account or ports: the session id exists from construction, and
    // both bodies are built by static functions from their arguments alone.
    void sessionAndFrames()
    {
        CloudConsoleService a;
        CloudConsoleService b;
        const QRegularExpression form("^[0-9a-f]{32}$");
        QVERIFY(form.match(a.sessionId()).hasMatch());
        QVERIFY(form.match(b.sessionId()).hasMatch());
        QVERIFY(a.sessionId() != b.sessionId());
        QCOMPARE(CloudConsoleService::helloFrame("c", "s"),
                 (QJsonObject{{"type", "hello"},
                              {"cid", "c"},
                              {"session_id", "s"},
                              {"version", Config::appVersion()}}));
        QCOMPARE(CloudConsoleService::heartbeatPayload("c", "s"),
                 (QJsonObject{{"cid", "c"},
                              {"session_id", "s"},
                              {"version", Config::appVersion()},
                              {"poll", true}}));
    }

    // Consent, device id and sign-in are checked in that order; signed out asks a refresh.
    void readiness()
    {
        // Starts from a complete setup that is still switched off; the blocks below each take away
        // one condition. This first one shows the full case, with the heartbeat going out before
        // the poll.
        service(false);
        m_service->setEnabled(true);
        QCOMPARE(m_out.routes(), (QStringList{"heartbeat", "poll"}));

        service(false);
        cloudtest::setConsent(false);
        m_service->setEnabled(true);
        QVERIFY(m_out.sent.isEmpty());
        cloudtest::setConsent(true);

        service(false);
        m_service->setCid(QString());
        m_service->setEnabled(true);
        QVERIFY(m_out.sent.isEmpty());

        // Signed out (the token ran out): nothing is sent, a refresh is asked for.
        service(false);
        // The token was given 3600 s, so 7200 s later it has run out. The two checks below show
        // that expiry by itself asks for nothing; it is setEnabled() that triggers the refresh.
        m_clock.wall = m_clock.wall.addSecs(7200);
        QVERIFY(!m_account->isSignedIn());
        QVERIFY(!m_account->tokenRefreshPending());
        m_service->setEnabled(true);
        QVERIFY(m_out.sent.isEmpty());
        QVERIFY(m_account->tokenRefreshPending());
        // The refresh's answer starts the traffic again at once.
        signIn();
        // setEnabled() isn't called again here. The service stayed switched on while it waited,
        // and the account's new login is enough to send both bodies.
        QCOMPARE(m_out.routes(), (QStringList{"heartbeat", "poll"}));
    }

    // Unwatched polls wait 5, 10, 30, 30 s after the first; a command brings 2 s back.
    void pollLadder()
    {
        CloudConsoleService::Intervals normal;
        // Built switched off so that the normal intervals are in place before the first poll. With
        // the far intervals from service() the ladder's figures wouldn't appear.
        service(false);
        m_service->setIntervals(normal);
        m_service->setEnabled(true);
        // Switching on has already polled once, so the first value is the 5000 ms step. Three
        // ticks then give 10000, 30000 and 30000, the last one showing that the ladder stays on
        // its top step.
        QList<int> waits{m_service->pollIntervalMs()};
        for (int i = 0; i < 3; ++i) {
            m_service->onPollTick();
            waits.append(m_service->pollIntervalMs());
        }
        QCOMPARE(waits, (QList<int>{5000, 10000, 30000, 30000}));
        run(command("c1", "request_snapshot"));
        QCOMPARE(m_service->pollIntervalMs(), 2000);
        QCOMPARE(m_service->idleStep(), 0);
        // Watching keeps 2 s.
        reply({{"watching", true}});
        // Two ticks without a command would have climbed the ladder to 10000 ms if the watch
        // didn't hold the interval.
        m_service->onPollTick();
        m_service->onPollTick();
        QCOMPARE(m_service->pollIntervalMs(), 2000);
        // Switching on twice does nothing the second time.
        m_out.clear();
        m_service->setEnabled(true);
        QVERIFY(m_out.sent.isEmpty());
    }

    void replyHandler()
    {
        service();
        QSignalSpy conflicts(m_service.get(), &CloudConsoleService::cidConflictDetected);
        // Another device's reply is dropped, its commands too; an empty cid is ours.
        m_service->setAllowRemoteSend(true);
        // Remote sending was allowed just before, so the untouched port proves that the foreign
        // "cid" dropped the command. Without the permission the port would stay untouched for
        // another reason.
        reply({{"cid", "other"},
               {"commands", QJsonArray{command("x1", "send_text", {{"text", "A"}})}}});
        QVERIFY(m_serial->calls.isEmpty());
        reply({{"cid", ""}, {"commands", QJsonArray{command("x2", "send_text", {{"text", "B"}})}}});
        // The fake notes text sends as "text:", the text and a line ending number. As the rows in
        // commands_data() show, 0 is none, 1 is cr, 2 is lf and 3 is crlf.
        QCOMPARE(m_serial->calls, QStringList{"text:B:0"});
        // A refusal other than the quota changes nothing.
        m_service->onConsoleResponse(
            {{"status", false}, {"code", "unauthorized"}, {"watching", true}});
        QVERIFY(!m_service->isWatching());
        QVERIFY(m_service->isEnabled());
        // The conflict is told once in the object's life.
        reply({{"cid_conflict", true}});
        reply({{"cid_conflict", true}});
        QCOMPARE(conflicts.count(), 1);
        // The figure left changes, the enforcement stays as the account holds it.
        m_account->setUpRemaining(5, true);
        // The figure is larger than 32 bits can hold and has a fraction. The account must end up
        // with 12345678901, so the value is cut, not rounded, and passes through no 32-bit
        // integer.
        reply({{"up_remaining", 12345678901.9}});
        QCOMPARE(m_account->upRemaining(), Q_INT64_C(12345678901));
        QVERIFY(m_account->quotaEnforced());
        // need_snapshot uploads one.
        m_out.clear();
        reply({{"need_snapshot", true}});
        QCOMPARE(m_out.routes(), QStringList{"snapshot"});
        // "ws" true while signed out opens nothing.
        m_clock.wall = m_clock.wall.addSecs(7200);
        // The offer is remembered even though it can't be used yet. An attempt count of 0 shows
        // that no connection was tried, which isConnected() alone couldn't tell from a failed
        // attempt.
        reply({{"ws", true}});
        QVERIFY(m_service->socketOffered());
        QVERIFY(!m_service->consoleSocket()->isConnected());
        QCOMPARE(m_service->consoleSocket()->attemptCount(), 0);
    }

    void quotaExceededReply()
    {
        service();
        // A watch must be running, so that the stop has something to end. The spies are created
        // after this reply, hence one watchingChanged below and not two.
        reply({{"watching", true}});
        QSignalSpy stopped(m_service.get(), &CloudConsoleService::stoppedItself);
        QSignalSpy watching(m_service.get(), &CloudConsoleService::watchingChanged);
        m_service->onConsoleResponse({{"status", false}, {"code", "quota_exceeded"}});
        QVERIFY(!m_service->isEnabled());
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(stopped.at(0).at(0).toString(),
                 QString("Live Console stopped: monthly traffic quota used up. Please top up to "
                         "continue."));
        QCOMPARE(watching.count(), 1);
        QVERIFY(!m_serial->capture);
        // Disabled: further replies are ignored.
        m_service->onConsoleResponse({{"status", false}, {"code", "quota_exceeded"}});
        QCOMPARE(stopped.count(), 1);
    }

    // A plain "watching": false needs a second one in a row to take effect, while "authoritative"
    // makes a single one enough. In on, off, on, off the second "on" resets the count, so the last
    // "off" is again the first of its run and the watch goes on.
    void watchState_data()
    {
        QTest::addColumn<QList<QJsonObject>>("replies");
        QTest::addColumn<bool>("watching");
        const QJsonObject on{{"watching", true}};
        const QJsonObject off{{"watching", false}};
        const QJsonObject offHard{{"watching", false}, {"authoritative", true}};
        QTest::newRow("one soft unwatch ignored") << QList<QJsonObject>{on, off} << true;
        QTest::newRow("two soft unwatches stop") << QList<QJsonObject>{on, off, off} << false;
        QTest::newRow("one authoritative stops") << QList<QJsonObject>{on, offHard} << false;
        QTest::newRow("watching between clears the count")
            << QList<QJsonObject>{on, off, on, off} << true;
        QTest::newRow("unwatched stays") << QList<QJsonObject>{off, offHard} << false;
    }

    void watchState()
    {
        QFETCH(QList<QJsonObject>, replies);
        QFETCH(bool, watching);
        service();
        for (const QJsonObject &r : replies)
            reply(r);
        QCOMPARE(m_service->isWatching(), watching);
        // Capturing must follow the watch state on both ports; a port left capturing after the
        // watch would go on collecting traffic nobody reads.
        QCOMPARE(m_serial->capture, watching);
        QCOMPARE(m_tcp->capture, watching);
    }

    // Watching starts with a snapshot; its end sends one last batch and empties the queue.
    void watchingTraffic()
    {
        service();
        QSignalSpy changes(m_service.get(), &CloudConsoleService::watchingChanged);
        // Traffic seen while nobody watches is dropped, not stored for later. It uses up no
        // sequence number either: "AT" below still gets "seq" 1.
        m_serial->emitTraffic(false, "before");
        QVERIFY(m_service->pendingEvents().empty());
        reply({{"watching", true}});
        QCOMPARE(m_out.routes().last(), QString("snapshot"));
        const QJsonObject snapshot = m_out.last("snapshot");
        QCOMPARE(snapshot.value("session_id").toString(), m_service->sessionId());
        QCOMPARE(snapshot.value("cid").toString(), QString(kCid));
        QCOMPARE(snapshot.value("ports").toArray().size(), 2);
        m_serial->emitTraffic(false, "AT");
        m_tcp->emitTraffic(true, "OK");
        // Both events wait in the queue, because the upload timer is set far out and nothing has
        // flushed yet. The next reply ends the watch at once, so the batch it triggers is the one
        // that carries them.
        QCOMPARE(int(m_service->pendingEvents().size()), 2);
        reply({{"watching", false}, {"authoritative", true}});
        const QJsonObject events = m_out.last("events");
        QVERIFY(!events.contains("session_id"));
        const QJsonArray list = events.value("events").toArray();
        QCOMPARE(list.size(), 2);
        // The whole object is compared, so an additional member would fail the test too.
        // emitTraffic() with false becomes "rx" and with true "tx".
        QCOMPARE(list.at(0).toObject(), (QJsonObject{{"port_key", "ser-0"},
                                                     {"event_type", "rx"},
                                                     {"payload_text", "AT"},
                                                     {"seq", 1},
                                                     {"client_time", double(m_now)}}));
        QCOMPARE(list.at(1).toObject().value("event_type").toString(), QString("tx"));
        QVERIFY(m_service->pendingEvents().empty());
        QCOMPARE(changes.count(), 2);
    }

    // Each piece may hold at most 3072 UTF-16 units and 4096 UTF-8 bytes, and a surrogate pair
    // must stay whole. ASCII meets the unit limit first, while wider characters meet the byte
    // limit.
    void pieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("units");
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, two units
        QTest::newRow("3072 ASCII: one piece") << QString(3072, 'a') << QList<int>{3072};
        QTest::newRow("3073 ASCII: two pieces") << QString(3073, 'a') << QList<int>{3072, 1};
        // At three bytes a character the pieces are 3792, 3903 and 1305 bytes. 1365 characters
        // would still fit in 4096 bytes, so the cut is not the tightest possible; a change to how
        // it is found can alter these figures while the limits still hold.
        QTest::newRow("3000 x U+4E2D")
            << QString(3000, QChar(0x4E2D)) << QList<int>{1264, 1301, 435};
        QTest::newRow("empty") << QString() << QList<int>{};
        // The text has 3073 units, and a cut at 3072 would leave half of the pair on each side.
        // The first piece gives up one unit and the emoji moves whole into the second.
        QTest::newRow("emoji across the unit cut")
            << QString(3071, 'a') + emoji << QList<int>{3071, 2};
        QTest::newRow("emoji at the end of a whole piece")
            << QString(3070, 'a') + emoji << QList<int>{3072};
        // 1200 emoji are 2400 units and 4800 bytes: the byte cut leaves 1799 units, which
        // would end on a high surrogate.
        QTest::newRow("emoji across the byte cut") << emoji.repeated(1200) << QList<int>{1798, 602};
    }

    void pieces()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, units);
        service();
        m_service->queueEvent("ser-0", "rx", text);
        QList<int> got;
        QString joined;
        qint64 bytes = 0;
        // The limits and the surrogate rule are checked on each piece, then the joined text shows
        // that nothing was lost or reordered. An empty text queues no event, so front() and back()
        // are not called on an empty string.
        for (const auto &event : m_service->pendingEvents()) {
            got.append(int(event.text.size()));
            joined += event.text;
            bytes += event.text.toUtf8().size();
            QVERIFY(event.text.size() <= 3072);
            QVERIFY(event.text.toUtf8().size() <= 4096);
            QVERIFY(!event.text.back().isHighSurrogate());
            QVERIFY(!event.text.front().isLowSurrogate());
            QCOMPARE(event.clientTime, m_now);
        }
        QCOMPARE(got, units);
        QCOMPARE(joined, text);
        QCOMPARE(m_service->queuedBytes(), bytes);
    }

    // The cap keeps the newest 32768 bytes; batches hold at most 64 events and 8192 bytes;
    // "seq" runs on over batches.
    void queueAndBatches()
    {
        service();
        m_clock.wall = m_clock.wall.addSecs(7200); // not ready: events stay queued
        // 40 events of 1000 bytes are more than 32768 allows: 32 of them make 32000, and a 33rd
        // would make 33000. Events 0 to 7 are dropped from the front, so the oldest one left is
        // number 8, filled with 'i'.
        for (int i = 0; i < 40; ++i)
            m_service->queueEvent("ser-0", "rx", QString(1000, QChar('a' + i % 26)));
        QCOMPARE(int(m_service->pendingEvents().size()), 32);
        QCOMPARE(m_service->queuedBytes(), 32000);
        QCOMPARE(m_service->pendingEvents().front().text.at(0), QChar('a' + 8));
        m_service->flushEvents();
        QCOMPARE(m_out.count("events"), 0);

        service();
        // Ten bytes each, 1000 in all, so the count limit decides and not the byte limit. The
        // first batch takes 64 events and the second the other 36, numbered 65 to 100.
        for (int i = 0; i < 100; ++i)
            m_service->queueEvent("ser-0", "rx", QString("%1").arg(i, 10, 10, QChar('0')));
        m_service->flushEvents();
        QJsonArray batch = m_out.last("events").value("events").toArray();
        QCOMPARE(batch.size(), 64);
        QCOMPARE(batch.first().toObject().value("seq").toInt(), 1);
        QCOMPARE(batch.last().toObject().value("seq").toInt(), 64);
        m_service->onUploadTick();
        batch = m_out.last("events").value("events").toArray();
        QCOMPARE(batch.size(), 36);
        QCOMPARE(batch.first().toObject().value("seq").toInt(), 65);
        QCOMPARE(batch.last().toObject().value("seq").toInt(), 100);
        QCOMPARE(m_service->queuedBytes(), 0);

        // 5000, 5000, 100 bytes: the second would lift the batch over 8192.
        m_service->appendPendingEvent({"ser-0", "rx", QString(5000, 'x'), m_now});
        // Appended directly because queueEvent() would cut 5000 characters into 3072 and 1928.
        // With the first event alone the batch is 5000 bytes; this one would make 10000. It goes
        // out next together with the 100 bytes, 5100 in total.
        m_service->appendPendingEvent({"ser-0", "rx", QString(5000, 'y'), m_now});
        m_service->appendPendingEvent({"ser-0", "tx", QString(100, 'z'), m_now});
        m_service->flushEvents();
        batch = m_out.last("events").value("events").toArray();
        QCOMPARE(batch.size(), 1);
        QCOMPARE(batch.at(0).toObject().value("seq").toInt(), 101);
        m_service->flushEvents();
        batch = m_out.last("events").value("events").toArray();
        QCOMPARE(batch.size(), 2);
        QCOMPARE(batch.at(1).toObject().value("payload_text").toString(), QString(100, 'z'));
        // The sequence survives switching off and on.
        m_service->setEnabled(false);
        m_service->setEnabled(true);
        m_service->queueEvent("ser-0", "rx", "again");
        m_service->flushEvents();
        // 101 went out in the first of the three-event batches, 102 and 103 in the second, so the
        // next number is 104. Restarting at 1 would reuse numbers within the same session.
        QCOMPARE(
            m_out.last("events").value("events").toArray().at(0).toObject().value("seq").toInt(),
            104);
    }

    void quotaGuard_data()
    {
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<bool>("enforced");
        QTest::addColumn<bool>("stops");
        // The guard compares the queued text bytes with what is left before sending: 150 against
        // 100 stops the service. In the last row 150 against 150 still goes out, so an exact fit
        // is allowed and the JSON around the text isn't counted.
        QTest::newRow("100 left, 150 queued, enforced") << qint64(100) << true << true;
        QTest::newRow("not enforced") << qint64(100) << false << false;
        QTest::newRow("150 left") << qint64(150) << true << false;
    }

    void quotaGuard()
    {
        QFETCH(qint64, remaining);
        QFETCH(bool, enforced);
        QFETCH(bool, stops);
        service();
        m_account->setUpRemaining(remaining, enforced);
        QSignalSpy stopped(m_service.get(), &CloudConsoleService::stoppedItself);
        m_service->queueEvent("ser-0", "rx", QString(150, 'q'));
        m_service->flushEvents();
        QCOMPARE(m_out.count("events"), stops ? 0 : 1);
        QCOMPARE(stopped.count(), stops ? 1 : 0);
        QCOMPARE(m_service->isEnabled(), !stops);
        // Holds in all rows for two different reasons: the batch was sent, or the stop emptied the
        // queue.
        QVERIFY(m_service->pendingEvents().empty());
    }

    // "open_relay" needs both the switch and a serial port, so the TCP client doesn't get it even
    // with the switch on. The lists are compared in order, and the added entry comes last.
    void relayCapability_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("relaySwitch");
        QTest::addColumn<QStringList>("capabilities");
        const QStringList serial{"send_text", "send_hex", "open_port", "close_port",
                                 "set_port_config"};
        QTest::newRow("serial, relay on") << "0" << true << (serial + QStringList{"open_relay"});
        QTest::newRow("serial, relay off") << "0" << false << serial;
        QTest::newRow("TCP client, relay on")
            << "2" << true << QStringList{"send_text", "send_hex", "open_port", "close_port"};
    }

    void relayCapability()
    {
        QFETCH(QString, mode);
        QFETCH(bool, relaySwitch);
        QFETCH(QStringList, capabilities);
        service();
        m_service->setAllowRemoteRelay(relaySwitch);
        // This port isn't attached to the service; the capability is worked out from its snapshot
        // and the switch alone.
        FakePort port("p", mode);
        QStringList got;
        for (const QJsonValue &v :
             m_service->withRelayCapability(port.consoleSnapshot()).value("capabilities").toArray())
            got.append(v.toString());
        QCOMPARE(got, capabilities);
    }

    void attachAndDestroy()
    {
        service();
        reply({{"watching", true}});
        // Attaching the same port again must neither count it twice nor connect its signals twice.
        // A second connection would show as two queued events for the single "once".
        m_service->attachPort(m_serial.get());
        QCOMPARE(m_service->attachedPortCount(), 2);
        m_serial->emitTraffic(false, "once");
        QCOMPARE(int(m_service->pendingEvents().size()), 1);
        // A port attached while watching captures at once.
        FakePort late("ser-5");
        m_service->attachPort(&late);
        QVERIFY(late.capture);
        // With the late port there were three; destroying one brings the count back to two without
        // any detach call. The late port is a local and also dies before cleanup() destroys the
        // service, so the service has to let go of ports that vanish during a watch.
        m_tcp.reset();
        QCOMPARE(m_service->attachedPortCount(), 2);
        m_service->attachPort(nullptr);
    }

    // The rows fix the order in which a command is checked: known name, permission, session, port,
    // then the content. Several rows break two rules at once, and the expected error tells which
    // check comes first.
    void commands_data()
    {
        QTest::addColumn<QJsonObject>("command");
        QTest::addColumn<QString>("switches"); // s send, c control, r relay
        QTest::addColumn<QJsonObject>("result");
        QTest::addColumn<QStringList>("portCalls");
        QTest::addColumn<bool>("snapshot");
        // The session id is random and no service exists while the rows are built. commands()
        // therefore replaces the word SESSION with the running service's id; other values are sent
        // as they stand.
        const auto c = [](const QString &name, const QJsonObject &payload = {},
                          const QString &port = "ser-0", const QString &share = {}) {
            QJsonObject o{{"command_id", "id1"},
                          {"command", name},
                          {"port_key", port},
                          {"session_id", "SESSION"},
                          {"payload", payload}};
            if (!share.isEmpty())
                o.insert("share_id", share);
            return o;
        };
        const auto ok = QJsonObject{{"cid", kCid}, {"status", "succeeded"}};
        // Results are compared as whole objects, so a row without a message also demands that the
        // result has no "message" member.
        const auto fail = [](const QString &code, const QString &message = {}) {
            QJsonObject o{{"cid", kCid}, {"status", "failed"}, {"error_code", code}};
            if (!message.isEmpty())
                o.insert("message", message);
            return o;
        };
        const QString denied = "permission_denied";
        QJsonObject wrongSession = c("send_text", {{"text", "A"}});
        wrongSession["session_id"] = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
        QJsonObject snapshotOtherRun = c("request_snapshot");
        snapshotOtherRun.remove("session_id");
        snapshotOtherRun.insert("port_key", "nowhere");
        QJsonObject unknownOtherRun = c("reboot");
        unknownOtherRun["session_id"] = "old";

        // No switch is on, the session is missing and the port doesn't exist, yet the command
        // succeeds: a snapshot request depends on none of the three.
        QTest::newRow("request_snapshot passes every check")
            << snapshotOtherRun << "" << ok << QStringList{} << true;
        // All switches are on, so no permission can be the reason. The session is wrong as well,
        // yet the error names the unsupported command.
        QTest::newRow("unknown, before the session check")
            << unknownOtherRun << "scr" << fail("internal_error", "unsupported command: reboot")
            << QStringList{} << false;
        QTest::newRow("send, remote send off")
            << c("send_text", {{"text", "A"}}) << "cr"
            << fail(denied, "remote send is disabled on the device") << QStringList{} << false;
        QTest::newRow("send through a share not held")
            << c("send_text", {{"text", "A"}}, "ser-0", "sh_1") << "scr"
            << fail(denied, "the share does not allow sending from a browser") << QStringList{}
            << false;
        QTest::newRow("control through a share not held")
            << c("open_port", {}, "ser-0", "sh_1") << "scr"
            << fail(denied, "the share does not allow port control from a browser") << QStringList{}
            << false;
        QTest::newRow("control, port control off")
            << c("close_port") << "sr"
            << fail(denied, "remote port control is disabled on the device") << QStringList{}
            << false;
        // The same command appears in the next row with sending allowed. Here the missing
        // permission is reported; there, with that out of the way, the wrong session is.
        QTest::newRow("permission before session")
            << wrongSession << "" << fail(denied, "remote send is disabled on the device")
            << QStringList{} << false;
        QTest::newRow("session of an earlier run")
            << wrongSession << "s" << fail("session_mismatch") << QStringList{} << false;
        QTest::newRow("no such port") << c("send_hex", {{"hex", "41"}}, "ser-9") << "s"
                                      << fail("port_not_found") << QStringList{} << false;
        QTest::newRow("text with crlf") << c("send_text", {{"text", "AT"}, {"line_ending", "crlf"}})
                                        << "s" << ok << QStringList{"text:AT:3"} << false;
        QTest::newRow("cr") << c("send_text", {{"text", "AT"}, {"line_ending", "cr"}}) << "s" << ok
                            << QStringList{"text:AT:1"} << false;
        QTest::newRow("lf") << c("send_text", {{"text", "AT"}, {"line_ending", "lf"}}) << "s" << ok
                            << QStringList{"text:AT:2"} << false;
        // The names of line endings are matched with their case. An unknown name isn't an error:
        // the text goes out without an ending.
        QTest::newRow("CRLF in capitals sends no ending")
            << c("send_text", {{"text", "AT"}, {"line_ending", "CRLF"}}) << "s" << ok
            << QStringList{"text:AT:0"} << false;
        QTest::newRow("empty text")
            << c("send_text", {{"text", ""}}) << "s" << fail("internal_error", "empty payload")
            << QStringList{} << false;
        QTest::newRow("hex with a blank")
            << c("send_hex", {{"hex", "41 42"}}) << "s" << ok << QStringList{"bytes:4142"} << false;
        // Nothing is left after decoding, so it ends like the empty text, and the port isn't
        // called at all.
        QTest::newRow("hex without digits")
            << c("send_hex", {{"hex", "zz"}}) << "s" << fail("internal_error", "empty payload")
            << QStringList{} << false;
        QTest::newRow("close_port, then a snapshot")
            << c("close_port") << "c" << ok << QStringList{"close"} << true;
        QTest::newRow("open_port") << c("open_port") << "c" << ok << QStringList{"open"} << true;
        // The port is asked and refuses, and a snapshot is still sent. A control command that
        // reached its port reports the state afterwards whether it worked or not.
        QTest::newRow("set_port_config on a TCP pane")
            << c("set_port_config", {{"baud_rate", 9600}}, "tcpc-1") << "c"
            << fail("internal_error", "only a serial port has parameters") << QStringList{"config"}
            << true;
        QTest::newRow("set_port_config on a serial pane")
            << c("set_port_config", {{"baud_rate", 9600}}) << "c" << ok << QStringList{"config"}
            << true;
        QTest::newRow("open_relay, empty share_id member, relay on")
            << c("open_relay", {{"share_id", ""}}) << "r"
            << fail("internal_error", "open_relay needs a relay_id and a ticket") << QStringList{}
            << false;
        QTest::newRow("open_relay, empty share_id member, relay off")
            << c("open_relay", {{"share_id", ""}}) << "sc"
            << fail(denied, "this computer holds no such share") << QStringList{} << false;
        QTest::newRow("open_relay without a share, relay off")
            << c("open_relay", {{"ticket", "t"}, {"relay_id", "r"}}) << "sc"
            << fail(denied, "cloud relay is disabled on the device") << QStringList{} << false;
        // Succeeds without a port call, since the relay isn't opened through the port's own
        // methods, yet a snapshot follows as it does for port control.
        QTest::newRow("open_relay of the owner, relay on")
            << c("open_relay", {{"ticket", "t"}, {"relay_id", "r"}}) << "r" << ok << QStringList{}
            << true;
        // The outer "share_id" makes this a guest's command. Leaving it out of the payload doesn't
        // turn it into the owner's command, and the relay switch being on doesn't help.
        QTest::newRow("guest open_relay leaving the share out of the payload")
            << c("open_relay", {{"ticket", "t"}, {"relay_id", "r"}}, "ser-0", "sh_1") << "r"
            << fail(denied, "this computer holds no such share") << QStringList{} << false;
        QTest::newRow("guest open_relay naming another share")
            << c("open_relay", {{"ticket", "t"}, {"relay_id", "r"}, {"share_id", ""}}, "ser-0",
                 "sh_1")
            << "r" << fail(denied, "this computer holds no such share") << QStringList{} << false;
    }

    void commands()
    {
        // This local variable hides the helper command() in the rest of the function, so the
        // helper can't be called here.
        QFETCH(QJsonObject, command);
        QFETCH(QString, switches);
        QFETCH(QJsonObject, result);
        QFETCH(QStringList, portCalls);
        QFETCH(bool, snapshot);
        service();
        m_service->setAllowRemoteSend(switches.contains('s'));
        m_service->setAllowPortControl(switches.contains('c'));
        m_service->setAllowRemoteRelay(switches.contains('r'));
        if (command.value("session_id") == QJsonValue("SESSION"))
            command["session_id"] = m_service->sessionId();
        // Clears the heartbeat and poll sent on switching on. The service isn't being watched, so
        // a snapshot counted below comes from the command itself.
        m_out.clear();
        run(command);
        QCOMPARE(m_out.count("result:id1"), 1);
        QCOMPARE(m_out.last("result:id1"), result);
        // No row expects more than one call, so joining the two lists loses nothing about order
        // and also catches a call on the wrong port.
        QCOMPARE(m_serial->calls + m_tcp->calls, portCalls);
        QCOMPARE(m_out.count("snapshot"), snapshot ? 1 : 0);
        if (snapshot) // the snapshot follows the result of a control command
            QVERIFY(m_out.routes().indexOf("snapshot") > m_out.routes().indexOf("result:id1") ||
                    command.value("command") == QJsonValue("request_snapshot"));
    }

    void repeatsAndIds()
    {
        service();
        m_service->setAllowRemoteSend(true);
        const QJsonObject c = command("a", "send_text", {{"text", "X"}});
        // The repeat comes in both forms: twice within one reply and once more in a later one. It
        // neither runs again nor brings a second result, as the count of one below shows.
        reply({{"commands", QJsonArray{c, c}}});
        run(c);
        QCOMPARE(m_serial->calls, QStringList{"text:X:0"});
        QCOMPARE(m_out.count("result:a"), 1);
        // Without an id a repeat couldn't be recognised and no result could be assigned, so the
        // command is ignored.
        QJsonObject noId = c;
        noId.remove("command_id");
        run(noId);
        QCOMPARE(m_serial->calls.size(), 1);
        // 128 ids are remembered; the oldest is forgotten and runs again.
        for (int i = 0; i < 128; ++i)
            run(command(QString("n%1").arg(i), "request_snapshot"));
        QCOMPARE(m_service->seenCommandIds().size(), 128);
        run(c);
        QCOMPARE(m_serial->calls.size(), 2);
    }

    // Results go out once, again at the next two occasions, then are dropped; a reply with
    // "command_id" confirms one; switching off drops them and keeps the seen ids.
    void resultsUntilConfirmed()
    {
        service();
        m_service->setAllowRemoteSend(true);
        // Makes the fake port turn the send down with this code, which must reach the result
        // unchanged and without a message.
        m_serial->refuseCode = "encode_failed";
        run(command("r1", "send_text", {{"text", "\xe2\x82\xac"}}));
        run(command("r2", "request_snapshot"));
        // Still 1 although another command came in between: running a new command is not an
        // occasion for sending older results again.
        QCOMPARE(m_service->unconfirmedResults().value("r1").sends, 1);
        QCOMPARE(
            m_out.last("result:r1"),
            (QJsonObject{{"cid", kCid}, {"status", "failed"}, {"error_code", "encode_failed"}}));
        reply({{"command_id", "r2"}});
        QVERIFY(!m_service->unconfirmedResults().contains("r2"));
        m_out.clear();
        // The first two ticks resend "r1", which makes three sends in all; the third finds the
        // limit reached and drops it. The confirmed "r2" is no longer in the list.
        for (int i = 0; i < 3; ++i)
            m_service->onPollTick();
        QCOMPARE(m_out.count("result:r1"), 2);
        QVERIFY(m_service->unconfirmedResults().isEmpty());
        // The retry timer's tick resends only while the socket is ready.
        run(command("r3", "request_snapshot"));
        m_out.clear();
        // No reply here offered a socket, so it isn't ready and the tick sends nothing; over HTTP
        // the resends hang on the poll tick instead.
        m_service->onResultRetryTick();
        QCOMPARE(m_out.count("result:r3"), 0);
        m_service->setEnabled(false);
        QVERIFY(m_service->unconfirmedResults().isEmpty());
        // Keeping the ids matters after switching on again: a command delivered a second time
        // would otherwise run twice.
        QVERIFY(m_service->seenCommandIds().contains("r3"));
        QVERIFY(m_service->pendingEvents().empty());
    }
};

// The class is declared in a source file with Q_OBJECT, so the moc output has to be included here,
// after the class; without it the meta-object code would be missing at link time.
PELORIN_TEST_MAIN(TestCloudConsoleService)
#include "tst_cloud_console_service.moc"
