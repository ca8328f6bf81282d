#include "console_fakes.h"

#include "../cloud/cloud_fixture.h"
#include "cloud/account_session.h"
#include "platform/secret_store.h"
#include "relay_gateway.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace consoletest;

// Relays opened from the console, with the service's base address on a scripted relay
// gateway: the command's results, one relay per port, pairing and ending reports, the Live
// Relay switch, and every way the owner ends relays. Commands are handed to the reply
// handler; results and snapshots are read at the outbound tap.
class TestConsoleRelays : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<relaytest::Gateway> m_gateway;
    std::unique_ptr<AccountSession> m_account;
    std::unique_ptr<CloudConsoleService> m_service;
    std::unique_ptr<FakePort> m_serial;
    std::unique_ptr<FakePort> m_second;
    std::unique_ptr<QSignalSpy> m_engaged;
    std::unique_ptr<QSignalSpy> m_ended;
    Outbound m_out;
    int m_ids = 0;

    static inline QtMessageHandler s_previousHandler = nullptr;
    static constexpr const char *kCid = "5f3a1c20-1b2e-0001-a099-0123456789ab";

    CloudConsoleService &service()
    {
        // A fresh gateway per test: no relay of an earlier test answers this one.
        m_gateway = std::make_unique<relaytest::Gateway>();
        if (!m_gateway->listen())
            qFatal("no gateway");
        qputenv("VYN_HOST", m_gateway->base().toUtf8());
        m_account = std::make_unique<AccountSession>(
            std::make_unique<FileSecretStore>(m_dir.filePath("settings.ini")));
        signInWithTestToken(*m_account);
        m_service = std::make_unique<CloudConsoleService>();
        m_service->setAccountSession(m_account.get());
        m_service->setCid(kCid);
        m_service->setIntervals(farIntervals());
        m_serial = std::make_unique<FakePort>("ser-0", "0");
        m_second = std::make_unique<FakePort>("ser-1", "0");
        m_service->setPortListProvider([this] {
            return QList<ConsolePort *>{m_serial.get(), m_second.get()};
        });
        m_service->attachPort(m_serial.get());
        m_service->attachPort(m_second.get());
        m_out.attach(*m_service);
        m_engaged =
            std::make_unique<QSignalSpy>(m_service.get(), &CloudConsoleService::relayEngaged);
        m_ended = std::make_unique<QSignalSpy>(m_service.get(), &CloudConsoleService::relayEnded);
        m_service->setEnabled(true);
        m_service->setAllowRemoteRelay(true);
        m_out.clear();
        return *m_service;
    }

    // Runs "open_relay" for the port; returns its command id.
    QString openRelay(const QString &portKey, const QString &ticket, QJsonObject payload = {})
    {
        const QString id = QString("c%1").arg(++m_ids);
        if (!payload.contains("ticket"))
            payload.insert("ticket", ticket);
        if (!payload.contains("relay_id"))
            payload.insert("relay_id", "r-" + ticket);
        const QJsonObject c{{"command_id", id},
                            {"command", "open_relay"},
                            {"port_key", portKey},
                            {"session_id", m_service->sessionId()},
                            {"payload", payload}};
        m_service->onConsoleResponse(
            {{"type", "console"}, {"status", true}, {"commands", QJsonArray{c}}});
        return id;
    }

    // The gateway's end of the relay that dialled with this ticket.
    QWebSocket *gatewayEnd(const QString &ticket)
    {
        QWebSocket *found = nullptr;
        const bool dialled = QTest::qWaitFor(
            [&] {
                for (int i = 0; i < m_gateway->urls.size(); ++i) {
                    if (QUrlQuery(m_gateway->urls.at(i)).queryItemValue("ticket") == ticket)
                        found = m_gateway->clients.at(i);
                }
                return found != nullptr;
            },
            5000);
        if (!dialled)
            QTest::qFail(qPrintable("no relay dialled with ticket " + ticket), __FILE__, __LINE__);
        return found;
    }

    bool pair(const QString &ticket)
    {
        QWebSocket *end = gatewayEnd(ticket);
        if (!end)
            return false;
        const int before = int(m_engaged->count());
        end->sendTextMessage(QString(R"({"type":"ready","relay_id":"r-%1"})").arg(ticket));
        return QTest::qWaitFor([&] { return m_engaged->count() > before; }, 5000);
    }

    // A share of ser-0 that allows relay, held by the service (created as the dialog
    // would, answered as the service would).
    void adoptShare(const QString &id, double expiresAt = 0)
    {
        m_service->createShare(m_serial.get(), 600, "", "", "none", true);
        m_service->onRelayShareResponse({{"type", "relay"},
                                         {"status", true},
                                         {"share_id", id},
                                         {"code", "C" + id},
                                         {"port_key", "ser-0"},
                                         {"relay", true},
                                         {"expires_at", expiresAt}},
                                        "share:create");
    }

    // "open_relay" of a guest through the share, as the service forwards it.
    QString openSharedRelay(const QString &shareId, const QString &ticket)
    {
        const QString id = QString("c%1").arg(++m_ids);
        const QJsonObject c{
            {"command_id", id},
            {"command", "open_relay"},
            {"port_key", "ser-0"},
            {"session_id", m_service->sessionId()},
            {"share_id", shareId},
            {"payload",
             QJsonObject{{"share_id", shareId}, {"ticket", ticket}, {"relay_id", "r-" + ticket}}}};
        m_service->onConsoleResponse(
            {{"type", "console"}, {"status", true}, {"commands", QJsonArray{c}}});
        return id;
    }

    QStringList endings() const
    {
        QStringList list;
        for (const QVariantList &args : *m_ended)
            list.append(args.at(0).toString() + ": " + args.at(1).toString());
        return list;
    }

private slots:
    void initTestCase()
    {
        cloudtest::keepOffTheUsersKeyring();
        cloudtest::setConsent(true);
        // The console's HTTP posts reach the gateway, which speaks no HTTP: their failures
        // are expected here, and the bodies are read at the tap.
        s_previousHandler = quietNetworkWarnings();
    }

    void cleanup()
    {
        m_service.reset();
        m_account.reset();
    }

    void cleanupTestCase()
    {
        qunsetenv("VYN_HOST");
        qInstallMessageHandler(s_previousHandler);
    }

    void refusedCommands_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::newRow("empty ticket") << QJsonObject{{"ticket", ""}};
        QTest::newRow("no relay id") << QJsonObject{{"relay_id", ""}};
    }
    void refusedCommands()
    {
        QFETCH(QJsonObject, payload);
        service();
        const QString id = openRelay("ser-0", "t1", payload);
        QCOMPARE(m_out.last("result:" + id),
                 (QJsonObject{{"cid", kCid},
                              {"status", "failed"},
                              {"error_code", "internal_error"},
                              {"message", "open_relay needs a relay_id and a ticket"}}));
        QVERIFY(m_service->relayPortKeys().isEmpty());
        QCOMPARE(m_out.count("snapshot"), 0);
    }

    // Success is reported before the relay pairs, then the snapshot; the owner's relay
    // engages without a guest name even when one was sent.
    void succeedsBeforePairing()
    {
        service();
        const QString id = openRelay("ser-0", "t1", {{"guest_name", "  Bob "}});
        QCOMPARE(m_out.routes(), (QStringList{"result:" + id, "snapshot"}));
        QCOMPARE(m_out.last("result:" + id), (QJsonObject{{"cid", kCid}, {"status", "succeeded"}}));
        QCOMPARE(m_service->relayPortKeys(), QStringList{"ser-0"});
        QVERIFY(m_engaged->isEmpty());
        m_out.clear();
        QVERIFY(pair("t1"));
        QCOMPARE(m_engaged->first(), (QVariantList{"ser-0", ""}));
        QVERIFY(QTest::qWaitFor([&] { return m_out.routes() == QStringList{"snapshot"}; }, 5000));
        QVERIFY(m_ended->isEmpty());
    }

    // One relay per port: a second command is refused and leaves the first alone; once
    // the first ended a new one is taken. Another port is not affected.
    void oneRelayPerPort()
    {
        service();
        openRelay("ser-0", "t1");
        QVERIFY(pair("t1"));
        const QString second = openRelay("ser-0", "t2");
        QCOMPARE(m_out.last("result:" + second),
                 (QJsonObject{{"cid", kCid},
                              {"status", "failed"},
                              {"error_code", "relay_busy"},
                              {"message", "this port already has a relay"}}));
        openRelay("ser-1", "t3");
        QCOMPARE(m_service->relayPortKeys().size(), 2);
        QWebSocket *first = gatewayEnd("t1");
        QVERIFY(gatewayEnd("t3"));
        for (const QUrl &url : m_gateway->urls) // the refused command dialled nothing
            QVERIFY(QUrlQuery(url).queryItemValue("ticket") != "t2");
        QCOMPARE(first->state(), QAbstractSocket::ConnectedState);
        first->sendTextMessage(R"({"type":"peer_gone"})");
        QVERIFY(m_ended->wait(5000));
        QCOMPARE(endings(), QStringList{"ser-0: The remote end disconnected."});
        QCOMPARE(m_service->relayPortKeys(), QStringList{"ser-1"});
        const QString again = openRelay("ser-0", "t4");
        QCOMPARE(m_out.last("result:" + again).value("status").toString(), QString("succeeded"));
        QVERIFY(pair("t4"));
    }

    // The owner's ways to end relays: each ends every relay it covers at once, with its
    // reason, and leaves nothing in the tables.
    void ownerEndsRelays_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("endings");
        QTest::newRow("Live Relay off")
            << "relay off"
            << QStringList{"ser-0: Live Relay was switched off on this computer.",
                           "ser-1: Live Relay was switched off on this computer."};
        QTest::newRow("Live Console off") << "console off"
                                          << QStringList{"ser-0: Live Console was switched off.",
                                                         "ser-1: Live Console was switched off."};
        QTest::newRow("stop all") << "all"
                                  << QStringList{"ser-0: You signed out.",
                                                 "ser-1: You signed out."};
        QTest::newRow("one port") << "one" << QStringList{"ser-1: Disconnected by the owner."};
        QTest::newRow("a port without a relay") << "none" << QStringList{};
        QTest::newRow("revoking shares leaves unshared relays") << "shares" << QStringList{};
    }
    void ownerEndsRelays()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, endings);
        service();
        openRelay("ser-0", "a1");
        openRelay("ser-1", "a2");
        QVERIFY(pair("a1"));
        m_out.clear();
        if (how == "relay off")
            m_service->setAllowRemoteRelay(false);
        else if (how == "console off")
            m_service->setEnabled(false);
        else if (how == "all")
            m_service->stopAllRelays("You signed out.");
        else if (how == "one")
            m_service->stopRelayOn("ser-1", "Disconnected by the owner.");
        else if (how == "none")
            m_service->stopRelayOn("ser-7", "Disconnected by the owner.");
        else {
            m_service->revokeAllShares("Online features were turned off.");
            m_service->revokeShare("sh_1", "You stopped sharing.");
            m_service->revokeSharesFor("ser-0", "The shared port was closed.");
        }
        QStringList sorted = this->endings();
        sorted.sort();
        QCOMPARE(sorted, endings); // ended before the call returned
        QCOMPARE(m_service->relayPortKeys().size(), 2 - int(endings.size()));
        if (how == "relay off") // the switch's own upload comes after the stops
            QCOMPARE(m_out.routes(), QStringList{"snapshot"});
        if (!endings.isEmpty() && how != "console off") // and the relays' one upload
            QVERIFY(QTest::qWaitFor(
                [&] { return m_out.count("snapshot") == (how == "relay off" ? 2 : 1); }, 5000));
        for (const QString &ending : endings) {
            QWebSocket *end = gatewayEnd(ending.startsWith("ser-0") ? "a1" : "a2");
            QVERIFY(QTest::qWaitFor(
                [&] { return end->state() == QAbstractSocket::UnconnectedState; }, 5000));
        }
        QTest::qWait(100);
        QCOMPARE(this->endings().size(), endings.size());
    }

    // A pane that goes away mid-relay ends it with its own reason; the port can be relayed
    // again once a pane with that key is back.
    void paneGoneEndsItsRelay()
    {
        service();
        openRelay("ser-0", "p1");
        QVERIFY(pair("p1"));
        m_serial.reset();
        QCOMPARE(endings(), QStringList{"ser-0: the shared port was closed"});
        QVERIFY(m_service->relayPortKeys().isEmpty());
        QWebSocket *end = gatewayEnd("p1");
        QVERIFY(QTest::qWaitFor([&] { return end->state() == QAbstractSocket::UnconnectedState; },
                                5000));
    }

    // A relay that never pairs, or whose ticket the gateway refuses, ends by itself with
    // the socket's words; the command had already succeeded.
    void endsByItself()
    {
        service();
        const QString id = openRelay("ser-0", "x1");
        QCOMPARE(m_out.last("result:" + id).value("status").toString(), QString("succeeded"));
        gatewayEnd("x1")->close(QWebSocketProtocol::CloseCode(1013), "unknown or used ticket");
        QVERIFY(m_ended->wait(5000));
        QCOMPARE(endings(), QStringList{"ser-0: The relay connection was closed (code 1013)."});
        QVERIFY(m_engaged->isEmpty());
        QVERIFY(m_service->relayPortKeys().isEmpty());
    }

    // However a share leaves the table, the relays it let in end first, then the share.
    // A relay of the owner's own computer on another port is not touched.
    void shareEndsItsRelays_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("revoked") << "revoke"
                                 << "You stopped sharing.";
        QTest::newRow("the port's shares") << "port"
                                           << "The shared port was closed.";
        QTest::newRow("expired") << "expire"
                                 << "The share expired.";
        QTest::newRow("no longer listed") << "list"
                                          << "The share ended.";
        QTest::newRow("too many wrong passcodes")
            << "passcodes"
            << "Too many wrong passcodes; the share was revoked.";
    }
    void shareEndsItsRelays()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        service();
        adoptShare("sh_1", how == "expire" ? 1.0 : 0.0);
        QStringList order;
        connect(m_service.get(), &CloudConsoleService::relayEnded, this,
                [&](const QString &port, const QString &why) {
                    order.append("relay " + port + ": " + why);
                });
        connect(m_service.get(), &CloudConsoleService::shareEnded, this,
                [&](const QString &id, const QString &why) {
                    order.append("share " + id + ": " + why);
                });
        const QString id = openSharedRelay("sh_1", "s1");
        QCOMPARE(m_out.last("result:" + id).value("status").toString(), QString("succeeded"));
        openRelay("ser-1", "o1");
        QVERIFY(pair("s1"));
        QVERIFY(pair("o1"));
        if (how == "revoke") {
            m_service->revokeShare("sh_1", reason);
        } else if (how == "port") {
            m_service->revokeSharesFor("ser-0", reason);
        } else if (how == "expire") {
            m_service->onShareSweepTick();
        } else {
            QJsonArray revoked;
            if (how == "passcodes")
                revoked.append(QJsonObject{{"share_id", "sh_1"}, {"reason", "too_many_attempts"}});
            m_service->onRelayShareResponse({{"type", "relay"},
                                             {"status", true},
                                             {"shares", QJsonArray()},
                                             {"revoked", revoked}},
                                            "share:list");
        }
        QCOMPARE(order, (QStringList{"relay ser-0: " + reason, "share sh_1: " + reason}));
        QVERIFY(m_service->shares().isEmpty());
        QCOMPARE(m_service->relayPortKeys(), QStringList{"ser-1"});
        QWebSocket *end = gatewayEnd("s1");
        QVERIFY(QTest::qWaitFor([&] { return end->state() == QAbstractSocket::UnconnectedState; },
                                5000));
        QCOMPARE(gatewayEnd("o1")->state(), QAbstractSocket::ConnectedState);
    }

    // A guest without a name is "Guest" on the share while the relay runs; switching Live
    // Relay off ends only the owner's relays; the relay's end clears the share's guest.
    void sharedRelayGuest()
    {
        service();
        adoptShare("sh_1");
        QSignalSpy changed(m_service.get(), &CloudConsoleService::shareChanged);
        openSharedRelay("sh_1", "g1");
        openRelay("ser-1", "o1");
        QVERIFY(pair("g1"));
        QCOMPARE(m_engaged->first(), (QVariantList{"ser-0", "Guest"}));
        QCOMPARE(changed.size(), 1);
        GuestShare share = changed.at(0).at(0).value<GuestShare>();
        QCOMPARE(share.guestName, QString("Guest"));
        QVERIFY(share.guestSince > 0);
        QCOMPARE(m_service->shares().at(0).guestName, QString("Guest"));

        m_service->setAllowRemoteRelay(false);
        QCOMPARE(endings(), QStringList{"ser-1: Live Relay was switched off on this computer."});
        QCOMPARE(m_service->relayPortKeys(), QStringList{"ser-0"});

        gatewayEnd("g1")->sendTextMessage(R"({"type":"peer_gone"})");
        QVERIFY(QTest::qWaitFor([&] { return m_ended->size() == 2; }, 5000));
        QCOMPARE(changed.size(), 2);
        share = changed.at(1).at(0).value<GuestShare>();
        QCOMPARE(share.guestName, QString());
        QCOMPARE(share.guestSince, 0);
        QCOMPARE(m_service->shares().size(), 1); // the share outlives its relay
    }
};

PELORIN_TEST_MAIN(TestConsoleRelays)
#include "tst_console_relays.moc"
