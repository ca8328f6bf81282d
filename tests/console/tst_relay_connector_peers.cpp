#include "relay_guest_fixture.h"

#include "app/privacy_consent.h"
#include "cloud/network_services.h"
#include "console/relay_connector.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using relaytest::kHostCid;

// The relay connector against the stand-in: the account's own host computer reports its
// ports, this process is the guest computer of the same account, and guest shares of the
// host's port are joined by invite code.
class TestRelayConnectorPeers : public QObject
{
    Q_OBJECT

    relaytest::Rig m_rig;

    // What an attempt came to. The failure is the text carried by failed; args are those of ready,
    // in the order ticket, relay id, port key, guest token. After a timeout ready is false and
    // failure is empty, so a test that expects a failure must also look at the text.
    struct Outcome
    {
        bool ready = false;
        QString failure;
        QVariantList args;
    };

    // Watches a connector from before the call, so a failure reported at once is seen.
    struct Watch
    {
        explicit Watch(RelayConnector &connector)
            : ready(&connector, &RelayConnector::ready), failed(&connector, &RelayConnector::failed)
        {}
        Outcome wait(int timeoutMs = 10000)
        {
            // Returns at once when a signal has already been recorded, which happens if the
            // connector fails inside the call itself. The result of the wait is not kept; a
            // timeout shows up as an Outcome with nothing in it.
            QTest::qWaitFor([&] { return !ready.isEmpty() || !failed.isEmpty(); }, timeoutMs);
            Outcome outcome;
            // The two signals are read independently, so a connector that emitted both would give
            // ready together with a failure text. Later repeats are not copied; a test that cares
            // about them counts the spies.
            outcome.ready = !ready.isEmpty();
            if (!ready.isEmpty())
                outcome.args = ready.first();
            if (!failed.isEmpty())
                outcome.failure = failed.first().value(0).toString();
            return outcome;
        }
        QSignalSpy ready;
        QSignalSpy failed;
    };

private slots:
    // Qt Test runs this once before the other tests and skips them all if it fails, so they can
    // rely on a started rig.
    void initTestCase() { QVERIFY(m_rig.start()); }

    // Runs after each test function and each data row, failed ones included. It undoes what tests
    // change: consent switched off, the host set offline, an extra port reported. Replies are
    // drained first so that a late one does not reach the next test; if that check fails, the
    // steps after it are skipped.
    void cleanup()
    {
        cloudtest::setConsent(true);
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        m_rig.closeRelays();
        m_rig.cloud->standin.service().setDeviceOffline(kHostCid, false);
        m_rig.reportHostPorts();
    }

    void openOwnPort_data()
    {
        QTest::addColumn<QString>("cid");
        QTest::addColumn<QString>("portName");
        QTest::addColumn<QString>("portKey");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("expectedKey");     // ready with this port key, or
        QTest::addColumn<QString>("expectedFailure"); // this failure

        QTest::newRow("by name") << kHostCid << "COM3"
                                 << "" << false << "ser-0"
                                 << "";
        QTest::newRow("by key alone") << kHostCid << ""
                                      << "ser-0" << false << "ser-0"
                                      << "";
        // The key belongs to another port, the one in the "port without relays" row, yet the name
        // decides: COM3 leads to ser-0.
        QTest::newRow("name wins over a stale key") << kHostCid << "COM3"
                                                    << "tcp-1" << false << "ser-0"
                                                    << "";
        // No port is called COM9, so the look-up falls back to the key and still finds ser-0.
        QTest::newRow("renamed port found by its key") << kHostCid << "COM9"
                                                       << "ser-0" << false << "ser-0"
                                                       << "";
        // Here name and key agree on a port the host does report, but one that cannot be relayed.
        // The user gets the same message as for a port that is gone.
        QTest::newRow("port without relays")
            << kHostCid << "TCP Client 127.0.0.1:502"
            << "tcp-1" << false << ""
            << "Bench no longer shares a port called \"TCP Client 127.0.0.1:502\". Choose it "
               "again.";
        QTest::newRow("port gone") << kHostCid << "COM7"
                                   << "" << false << ""
                                   << "Bench no longer shares a port called \"COM7\". Choose it "
                                      "again.";
        // Differs from the "by name" row just in the offline flag, so the failure can come from
        // nothing else.
        QTest::newRow("offline") << kHostCid << "COM3"
                                 << "" << true << ""
                                 << "Bench is offline.";
        QTest::newRow("not bound to the account")
            << "00000000-0000-4000-8000-000000000000"
            << "COM3"
            << "" << false << ""
            << "That computer is no longer bound to this account.";
    }

    void openOwnPort()
    {
        QFETCH(QString, cid);
        QFETCH(QString, portName);
        QFETCH(QString, portKey);
        QFETCH(bool, offline);
        QFETCH(QString, expectedKey);
        QFETCH(QString, expectedFailure);

        // Set for both values, so a row does not depend on the state an earlier one left.
        m_rig.cloud->standin.service().setDeviceOffline(kHostCid, offline);
        const qint64 since = m_rig.cloud->mark();
        RelayConnector connector;
        Watch watch(connector);
        connector.open(cid, portName, portKey);
        // The look-up reply can arrive only once the event loop runs, so the stage and the tag can
        // be checked here while the request is still pending.
        QCOMPARE(connector.stage(), int(RelayConnector::LookingUpTargets));
        QVERIFY(connector.requestTag().startsWith("relayop:"));
        // "relayop:" takes 8 characters; the remaining 36 are the part that differs from one
        // request to the next.
        QCOMPARE(connector.requestTag().size(), 8 + 36);
        const Outcome outcome = watch.wait();
        // Both comparisons are needed to catch a timeout. In a row that expects ready, the empty
        // failure text matches and the ready flag gives it away; in a row that expects a failure,
        // the missing text does.
        QCOMPARE(outcome.failure, expectedFailure);
        QCOMPARE(outcome.ready, !expectedKey.isEmpty());
        QVERIFY(!connector.isActive());
        QCOMPARE(connector.stage(), int(RelayConnector::Idle));
        if (!outcome.ready) {
            // The port is settled from the look-up reply alone, so a failed choice must end the
            // attempt before a session is requested.
            QVERIFY(m_rig.requests(since, "POST", "/api/v3/relay/sessions").isEmpty());
            return;
        }
        QVERIFY(!outcome.args.value(0).toString().isEmpty()); // ticket
        const QString relayId = outcome.args.value(1).toString();
        QVERIFY(relayId.startsWith("rl_"));
        QCOMPARE(outcome.args.value(2).toString(), expectedKey);
        QCOMPARE(outcome.args.value(3).toString(), QString()); // no guest token of one's own
        // The session was asked for the host's run and the port the lookup found.
        const auto posts = m_rig.requests(since, "POST", "/api/v3/relay/sessions");
        // One attempt asks for one session. The count also has to come before posts.first(), which
        // needs a non-empty list.
        QCOMPARE(posts.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(posts.first().body).object();
        QCOMPARE(body.value("session_id").toString(), relaytest::kHostSession);
        QCOMPARE(body.value("port_key").toString(), expectedKey);
    }

    void emptyDeviceFailsAtOnceAndSendsNothing()
    {
        const qint64 since = m_rig.cloud->mark();
        RelayConnector connector;
        QSignalSpy failed(&connector, &RelayConnector::failed);
        connector.open(QString(), "COM3", "ser-0");
        // Counted before the event loop has run, which proves that the signal is emitted from
        // within open(). This is the opposite of the missing consent case, where the failure comes
        // on a later turn.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().value(0).toString(),
                 QString("No remote port has been chosen for this connection yet."));
        QTest::qWait(200);
        QVERIFY(m_rig.cloud->requestsSince(since).isEmpty());
    }

    // Two connectors in the targets stage at once, and a failed lookup of the shared
    // "relay" tag (the remote-port dialog's) in between: each connector takes only its own
    // reply and ends with its own relay.
    void twoConnectorsKeepTheirOwnLookups()
    {
        QJsonArray ports = standintest::World::serialPorts();
        // A copy of the first port, COM3 with key ser-0, turned into COM4 with ser-1. The original
        // entry stays as it is, so the host now reports both.
        QJsonObject second = ports.at(0).toObject();
        second["port_key"] = "ser-1";
        second["display_name"] = "COM4";
        ports.append(second);
        m_rig.reportHostPorts(ports);

        RelayConnector first;
        RelayConnector other;
        QSignalSpy firstReady(&first, &RelayConnector::ready);
        QSignalSpy otherReady(&other, &RelayConnector::ready);
        QSignalSpy firstFailed(&first, &RelayConnector::failed);
        QSignalSpy otherFailed(&other, &RelayConnector::failed);
        first.open(kHostCid, "COM3", {});
        other.open(kHostCid, "COM4", {});
        QVERIFY(first.requestTag() != other.requestTag());
        // Emitted while both look-ups are still pending. The connectors' own tags begin with
        // "relayop:", so comparing just the start of the tag with "relay" would wrongly end both
        // attempts.
        emit NetworkServices::instance()->networkError("relay", "Could not reach the service", "");
        // The sum would also reach 2 if one connector became ready twice, which is why each spy is
        // counted separately below.
        QVERIFY(QTest::qWaitFor([&] { return firstReady.size() + otherReady.size() == 2; }, 10000));
        QCOMPARE(firstFailed.size(), 0);
        QCOMPARE(otherFailed.size(), 0);
        QCOMPARE(firstReady.size(), 1);
        QCOMPARE(otherReady.size(), 1);
        QCOMPARE(firstReady.first().value(2).toString(), QString("ser-0"));
        QCOMPARE(otherReady.first().value(2).toString(), QString("ser-1"));
        QVERIFY(firstReady.first().value(1) != otherReady.first().value(1));
    }

    // A new request replaces the pending one: the first reply no longer matches.
    void secondOpenReplacesTheFirst()
    {
        RelayConnector connector;
        QSignalSpy ready(&connector, &RelayConnector::ready);
        connector.open(kHostCid, "COM3", {});
        const QString firstTag = connector.requestTag();
        // Host and port are the same as in the first call, so the two replies do not differ in
        // what they offer. The tag is what tells the outdated one apart.
        connector.open(kHostCid, "COM3", {});
        QVERIFY(connector.requestTag() != firstTag);
        QVERIFY(ready.wait(10000));
        // The reply to the first request may still be on its way when ready arrives. Draining and
        // waiting a little longer lets it come in; if it were accepted, the count would become 2.
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        QTest::qWait(100);
        QCOMPARE(ready.size(), 1);
    }

    void serviceErrorOfItsOwnRequest()
    {
        m_rig.cloud->overrideNext("/api/v3/relay/targets", standin::CloudStandin::BodyKind::Html,
                                  502);
        RelayConnector connector;
        Watch watch(connector);
        connector.open(kHostCid, "COM3", {});
        const Outcome outcome = watch.wait();
        QVERIFY(!outcome.ready);
        // The client's message with its detail in brackets.
        QVERIFY2(outcome.failure.contains(" (") && outcome.failure.endsWith(")"),
                 qPrintable(outcome.failure));
    }

    // The service refuses the look-up of the account's relay targets, through the
    // stand-in's replaced answers: the reply carries the connector's own tag, so it ends the
    // attempt with the service's reason, and nothing more is asked.
    void refusedLookupEndsTheAttempt_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("expectedFailure");
        QTest::newRow("refused with a reason")
            << 403
            << QJsonObject{{"type", "relay"},
                           {"status", false},
                           {"code", "forbidden"},
                           {"description", "Not allowed right now."}}
            << "Not allowed right now.";
        QTest::newRow("refused without one")
            << 429 << QJsonObject{{"type", "relay"}, {"status", false}, {"code", "rate_limited"}}
            << "The relay could not be opened.";
        // The HTTP status and the status field both report success, but there is no device list to
        // search. The connector must treat that as a refusal and use its general message, as it
        // does when a reason is missing.
        QTest::newRow("an answer without devices")
            << 200 << QJsonObject{{"type", "console"}, {"status", true}}
            << "The relay could not be opened.";
    }
    void refusedLookupEndsTheAttempt()
    {
        QFETCH(int, status);
        QFETCH(QJsonObject, reply);
        QFETCH(QString, expectedFailure);
        QVERIFY(m_rig.cloud
                    ->post("/_standin/replies",
                           {{"method", "GET"},
                            {"path", "/api/v3/relay/targets"},
                            {"status", status},
                            {"body", "json"},
                            {"json", reply},
                            {"count", 5}},
                           true)
                    .value("ok")
                    .toBool());
        const qint64 since = m_rig.cloud->mark();
        RelayConnector connector;
        Watch watch(connector);
        connector.open(kHostCid, "COM3", {});
        const Outcome outcome = watch.wait();
        // Comes before the checks because a failing one leaves the function at once, and cleanup()
        // does not remove replaced answers. The second attempt below also needs the regular
        // answer.
        m_rig.cloud->standin.clearReplyOverrides();
        QVERIFY(!outcome.ready);
        QCOMPARE(outcome.failure, expectedFailure);
        // Outcome holds just the first failure, so the spy itself is counted to show that it was
        // reported once.
        QCOMPARE(watch.failed.size(), 1);
        QVERIFY(!connector.isActive());
        QCOMPARE(connector.stage(), int(RelayConnector::Idle));
        QCOMPARE(m_rig.requests(since, "GET", "/api/v3/relay/targets").size(), 1);
        QVERIFY(m_rig.requests(since, "POST", "/api/v3/relay/sessions").isEmpty());
        // Idle again: the next attempt goes through.
        Watch again(connector);
        // Watched by a fresh Watch: the first one already holds a failure, so its wait() would
        // return immediately with the old result.
        connector.open(kHostCid, "COM3", {});
        const Outcome second = again.wait();
        QVERIFY2(second.ready, qPrintable(second.failure));
    }

    void joinWithCode_data()
    {
        QTest::addColumn<QString>("passcode"); // of the share
        QTest::addColumn<QString>("typed");    // what the guest types: {code} is replaced
        QTest::addColumn<QString>("typedPasscode");
        QTest::addColumn<QString>("expectedFailure");

        QTest::newRow("grouped code") << ""
                                      << "{dashed}"
                                      << ""
                                      << "";
        QTest::newRow("invite link with query") << ""
                                                << "{link}/?from=mail"
                                                << ""
                                                << "";
        QTest::newRow("passcode right") << "4711"
                                        << "{code}"
                                        << "4711"
                                        << "";
        QTest::newRow("passcode wrong") << "4711"
                                        << "{code}"
                                        << "1234"
                                        << "The passcode is wrong.";
        // Eight characters instead of twelve, so the connector refuses the text itself and sends
        // no join request.
        QTest::newRow("not a code") << ""
                                    << "ABCD-EFGH"
                                    << ""
                                    << "That does not look like an invite code.";
        // Twelve characters of the alphabet, so the local check passes and the service has to
        // refuse it. The "*" stands for any failure text that is not empty.
        QTest::newRow("well formed but unknown") << ""
                                                 << "ZZZZ-ZZZZ-ZZZZ"
                                                 << ""
                                                 << "*";
    }

    void joinWithCode()
    {
        QFETCH(QString, passcode);
        QFETCH(QString, typed);
        QFETCH(QString, typedPasscode);
        QFETCH(QString, expectedFailure);

        const QString code = m_rig.shareHostPort(passcode);
        QCOMPARE(code.size(), 12);
        // For a code ABCDEFGHJKMN, {dashed} becomes abcd-EFGH-JKMN: toLower() applies to the first
        // group alone, which gives mixed case. A typed text without placeholders is used as it
        // stands.
        const QString text = standintest::fill(
            typed, {{"code", code},
                    {"dashed", code.left(4).toLower() + "-" + code.mid(4, 4) + "-" + code.mid(8)},
                    {"link", m_rig.cloud->standin.baseAddress() + "/s/" + code}});
        // Taken after the share was created, so the host's own requests are not among those
        // examined below.
        const qint64 since = m_rig.cloud->mark();
        RelayConnector connector;
        Watch watch(connector);
        connector.openWithCode(text, typedPasscode, "Cy");
        const Outcome outcome = watch.wait();
        const auto joins = m_rig.requests(since, "POST", "/api/v3/relay/join");
        if (expectedFailure == "That does not look like an invite code.") {
            QCOMPARE(outcome.failure, expectedFailure);
            QVERIFY(joins.isEmpty());
            return;
        }
        // A wrong passcode or an unknown code also costs exactly one join request; the connector
        // does not try again by itself.
        QCOMPARE(joins.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(joins.first().body).object();
        // The code goes out as typed, not in its normalised form.
        QCOMPARE(body.value("code").toString(), text);
        QCOMPARE(body.value("guest_name").toString(), QString("Cy"));
        if (!expectedFailure.isEmpty()) {
            QVERIFY(!outcome.ready);
            if (expectedFailure != "*")
                QCOMPARE(outcome.failure, expectedFailure);
            // Matters most for the "*" row: a timeout would also leave ready false, and just the
            // missing text shows that no failure was reported.
            QVERIFY(!outcome.failure.isEmpty());
            return;
        }
        QVERIFY2(outcome.ready, qPrintable(outcome.failure));
        // A join learns the port from the service and holds a guest token.
        QCOMPARE(outcome.args.value(2).toString(), QString("ser-0"));
        // Unlike open(), where this argument is empty.
        QVERIFY(!outcome.args.value(3).toString().isEmpty());
    }

    void withoutConsentFailsOnTheNextTurn_data()
    {
        QTest::addColumn<bool>("withCode");
        QTest::addColumn<bool>("cancelFirst");
        QTest::newRow("own port") << false << false;
        QTest::newRow("invite code") << true << false;
        QTest::newRow("cancelled before the turn") << false << true;
    }

    void withoutConsentFailsOnTheNextTurn()
    {
        QFETCH(bool, withCode);
        QFETCH(bool, cancelFirst);
        cloudtest::setConsent(false);
        const qint64 since = m_rig.cloud->mark();
        RelayConnector connector;
        QSignalSpy failed(&connector, &RelayConnector::failed);
        // The code is well formed, so the failure cannot come from the invite code check.
        if (withCode)
            connector.openWithCode("ABCD-EFGH-JKMN", {}, {});
        else
            connector.open(kHostCid, "COM3", {});
        // Nothing may be signalled during the call. The attempt counts as active in a stage of its
        // own until the event loop turns, which leaves the caller a chance to cancel it.
        QCOMPARE(failed.size(), 0);
        QVERIFY(connector.isActive());
        QCOMPARE(connector.stage(), int(RelayConnector::ConsentMissing));
        if (cancelFirst)
            connector.cancel();
        // Lets the postponed failure arrive. After a cancel the same wait shows that it was
        // withdrawn and does not fire late.
        QTest::qWait(50);
        QCOMPARE(failed.size(), cancelFirst ? 0 : 1);
        if (!cancelFirst)
            QCOMPARE(failed.first().value(0).toString(),
                     QString("Live Relay needs the online features, which are off. Turn them on "
                             "under Help > Privacy and Online Features..."));
        QVERIFY(!connector.isActive());
        QVERIFY(m_rig.cloud->requestsSince(since).isEmpty());
    }

    // Replies that come after a cancel are ignored.
    void cancelIgnoresTheLateReply()
    {
        RelayConnector connector;
        QSignalSpy ready(&connector, &RelayConnector::ready);
        QSignalSpy failed(&connector, &RelayConnector::failed);
        connector.open(kHostCid, "COM3", {});
        connector.cancel();
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        QTest::qWait(100);
        // Covers both outcomes: the late reply must not make the connector ready, and cancelling
        // must not be reported as a failure either.
        QCOMPARE(ready.size() + failed.size(), 0);
    }
};

PELORIN_TEST_MAIN(TestRelayConnectorPeers)
#include "tst_relay_connector_peers.moc"
