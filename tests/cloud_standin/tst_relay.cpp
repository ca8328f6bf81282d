/*
 * Takes a share from its creation through a guest's join to the traffic between two sockets, with
 * both ends played by the tests. A join yields the guest's ticket and queues an open_relay command
 * that holds the host's ticket; when both tickets have been dialled, the gateway sends "ready" to
 * each end and passes binary messages on. Further tests end such a relay in different ways, put a
 * plain TCP connection in the guest's place, and check the rules for shares: their checks,
 * passcodes, rate limit and expiry. Joins and commands meet in openRelayCommand(), which
 * pairedRelay() builds on.
 */
#include "standin_fixture.h"

#include "bridge/rfc2217_test_util.h"
#include "support/test_support.h"

#include <QUrlQuery>

using namespace standintest;

// Guest shares, invites and the relay gateway, with bare WebSockets at both ends.
class TestRelay : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<World> m_world;

    // Replaces the world of the previous test, so shares, quota use and a moved clock do not carry
    // over. A reference from an earlier call is dead after the next one, hence one call a test.
    World &world()
    {
        m_world = signedInWorld(true);
        return *m_world;
    }

    // Posts a valid share and lets extra replace or add single members, so a test states just what
    // differs. Mind "code" in the returned object: it is the share's code on success but the error
    // code on a refusal, and the HTTP status is not passed on.
    QJsonObject createShare(World &w, const QJsonObject &extra = {})
    {
        QJsonObject body{{"cid", w.cid},        {"session_id", w.sessionId},
                         {"port_key", "ser-0"}, {"ttl_seconds", 3600},
                         {"web", "view"},       {"relay", true},
                         {"label", "Lab bench"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        return w.client->post("/api/v3/relay/shares", body, w.token).json;
    }

    // The ticket in the query is all that an end shows to the gateway. The relay sockets are
    // opened without an "Authorization" header, so a guest needs no account.
    QString relayUrl(World &w, const QString &ticket)
    {
        QUrl url(w.wsUrl("/ws/relay/v1"));
        QUrlQuery query;
        query.addQueryItem("ticket", ticket);
        url.setQuery(query);
        return url.toString();
    }

    // The open_relay command the host computer gets for a relay.
    QJsonObject openRelayCommand(World &w, const QString &relayId)
    {
        // Looks through the whole record of commands and not just the pending ones, so a command
        // is found after its result too. If none matches, the empty object leads to an empty
        // ticket, which shows up later as a refused socket.
        for (const QJsonValue &value : w.standin.service().commands(w.cid)) {
            const QJsonObject command = value.toObject();
            if (command.value("payload").toObject().value("relay_id").toString() == relayId)
                return command;
        }
        return {};
    }

    struct Pair
    {
        QString relayId;
        // Lets the guest close the relay without an account; it goes into the X-Relay-Guest-Token
        // header.
        QString guestToken;
        // Held by pointer because Pair is returned by value, while a WsEnd contains a socket that
        // cannot be copied.
        std::unique_ptr<WsEnd> host;
        std::unique_ptr<WsEnd> guest;
    };

    // A guest joins by invite; both ends dial the gateway and are paired.
    Pair pairedRelay(World &w, const QString &code)
    {
        // One join provides for both ends: its reply holds the guest's ticket, the command it
        // queues holds the host's. The waits at the end let "ready" reach both sides, so a caller
        // may send at once; their results are dropped, and a failed pairing shows in the caller's
        // own checks.
        Pair pair;
        const Reply join =
            w.client->post("/api/v3/relay/join", {{"code", code}, {"guest_name", " Bob "}});
        pair.relayId = join.json.value("relay_id").toString();
        pair.guestToken = join.json.value("guest_token").toString();
        const QJsonObject command = openRelayCommand(w, pair.relayId);
        pair.host = std::make_unique<WsEnd>();
        pair.guest = std::make_unique<WsEnd>();
        pair.host->open(
            relayUrl(w, command.value("payload").toObject().value("ticket").toString()));
        pair.guest->open(relayUrl(w, join.json.value("ticket").toString()));
        pair.host->waitText(1);
        pair.guest->waitText(1);
        return pair;
    }

private slots:
    // What the gateway and the console socket rely on: Qt 6.4's HTTP server hands the
    // upgraded socket over with its request, "Authorization" and query readable.
    void upgradeRequestsAreReadable()
    {
        World &w = world();
        // Signing in has already filled the log. Remembering the last number lets the test look at
        // its own two connections alone.
        const qint64 since = w.standin.log().lastSeq();
        WsEnd console;
        console.open(w.wsUrl("/ws/console/v1"), "Bearer " + w.token.toUtf8());
        QVERIFY(console.waitConnected());
        WsEnd relay;
        // %2B is an encoded plus sign. Read back as "T+1" below, it shows that the query is logged
        // as it was sent and is decoded once; a second decoding could turn the plus into something
        // else.
        relay.open(w.wsUrl("/ws/relay/v1?ticket=T%2B1"));
        QVERIFY(relay.waitConnected());
        // No relay has this ticket, so the socket is closed, but its opening is in the log before
        // that, which is what this test needs.
        QVERIFY(relay.waitClosed());
        const QList<standin::LogEntry> entries = w.standin.log().entries(since);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].kind, QString("ws-open"));
        QCOMPARE(entries[0].path, QString("/ws/console/v1"));
        QCOMPARE(entries[0].authorization, "Bearer " + w.token.toUtf8());
        QCOMPARE(entries[1].path, QString("/ws/relay/v1"));
        QCOMPARE(QUrlQuery(entries[1].query).queryItemValue("ticket", QUrl::FullyDecoded),
                 QString("T+1"));
        // The server-side socket carries the header too: a hello on it is accepted.
        console.sendJson(
            {{"type", "hello"}, {"cid", w.cid}, {"session_id", w.sessionId}, {"version", "6.6.8"}});
        QVERIFY(console.waitText(1));
        QCOMPARE(console.lastText().value("status"), QJsonValue(true));
    }

    void pairedRelayCarriesBytesBothWaysUnchanged()
    {
        World &w = world();
        const QJsonObject share = createShare(w);
        Pair pair = pairedRelay(w, share.value("code").toString());
        QCOMPARE(pair.host->types(), QStringList{"ready"});
        QCOMPARE(pair.guest->types(), QStringList{"ready"});
        // Both ends are told the same relay and port, so either can check what it has been
        // connected to.
        for (WsEnd *end : {pair.host.get(), pair.guest.get()}) {
            QCOMPARE(end->lastText().value("relay_id").toString(), pair.relayId);
            QCOMPARE(end->lastText().value("port_key").toString(), QString("ser-0"));
        }
        // The command names the share twice and the guest as they came.
        const QJsonObject command = openRelayCommand(w, pair.relayId);
        QCOMPARE(command.value("command").toString(), QString("open_relay"));
        QCOMPARE(command.value("share_id").toString(), share.value("share_id").toString());
        QCOMPARE(command.value("session_id").toString(), w.sessionId);
        QCOMPARE(command.value("payload").toObject().value("share_id").toString(),
                 share.value("share_id").toString());
        QCOMPARE(command.value("payload").toObject().value("guest_name").toString(),
                 QString("Bob"));

        // Every byte value, IAC included, and message sizes up to 8192 pass as they are.
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        // 256 * 32 = 8192 bytes, the largest message size that this test claims to pass.
        const QByteArray big = all.repeated(32);
        pair.host->socket.sendBinaryMessage(all);
        pair.host->socket.sendBinaryMessage(big);
        // Begins with 0xff, which a telnet layer would double or interpret. Four bytes in and the
        // same four out show that the gateway does neither.
        pair.guest->socket.sendBinaryMessage(QByteArray("\xff\xfa\x2c\x01", 4));
        // 256 + 8192 = 8448 bytes in total. The wait is for an amount, not for messages, and the
        // number of messages is checked separately.
        QVERIFY(pair.guest->waitBinary(all.size() + big.size()));
        QVERIFY(pair.host->waitBinary(4));
        QCOMPARE(pair.guest->binary, all + big);
        // The two messages were not merged or split on their way, so message borders survive when
        // both ends are WebSockets.
        QCOMPARE(pair.guest->binaryMessages, 2);
        QCOMPARE(pair.host->binary, QByteArray("\xff\xfa\x2c\x01", 4));

        // While paired the share lists its relay guest.
        const Reply list = w.client->get("/api/v3/relay/shares?cid=" + w.cid, w.token);
        const QJsonObject listed = list.json.value("shares").toArray().at(0).toObject();
        QCOMPARE(listed.value("guest").toObject().value("name").toString(), QString("Bob"));
        QVERIFY(listed.value("guest").toObject().value("since").toDouble() > 0);
        // The traffic counts for the host's account: what it sent up, what it got down.
        const QJsonObject quota = w.standin.service().quotaFigures(w.email);
        // 8448 bytes sent by the host count as up and the guest's 4 as down. The guest's side is
        // not charged to anybody, as a guest need not have an account.
        QCOMPARE(quota.value("up").toObject().value("used").toInteger(), all.size() + big.size());
        QCOMPARE(quota.value("down").toObject().value("used").toInteger(), 4);
    }

    void oneEndLeavingTellsTheOther_data()
    {
        QTest::addColumn<bool>("hostLeaves");
        QTest::newRow("host leaves") << true;
        QTest::newRow("guest leaves") << false;
    }

    void oneEndLeavingTellsTheOther()
    {
        QFETCH(bool, hostLeaves);
        World &w = world();
        Pair pair = pairedRelay(w, createShare(w).value("code").toString());
        // The same steps serve both rows. The roles are swapped here, as either end must be
        // treated alike when it leaves.
        WsEnd *leaving = hostLeaves ? pair.host.get() : pair.guest.get();
        WsEnd *staying = hostLeaves ? pair.guest.get() : pair.host.get();
        leaving->socket.close();
        QVERIFY(staying->waitClosed());
        // The remaining end is told first and closed afterwards, with the standard's code 1000 for
        // a normal end. Without the notice it could not tell a departed peer from a closed
        // session.
        QCOMPARE(staying->types(), (QStringList{"ready", "peer_gone"}));
        QCOMPARE(int(staying->socket.closeCode()), 1000);
        // The service forgets the relay as well; closing the sockets alone would leave the port
        // looking occupied.
        QVERIFY(w.standin.service().relays().isEmpty());
        // The port is free for the next guest.
        const Reply again =
            w.client->post("/api/v3/relay/join", {{"code", createShare(w).value("code")}});
        QVERIFY(again.json.value("status").toBool() || again.json.value("code") == "share_limit");
    }

    // The second column is the type of the last text that both ends must get, whichever way the
    // relay ends.
    void endedByTheService_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("guest closes the session") << "guest"
                                                  << "closing";
        QTest::newRow("owner closes the session") << "owner"
                                                  << "closing";
        QTest::newRow("share revoked") << "revoke"
                                       << "closing";
        QTest::newRow("share expired") << "expire"
                                       << "closing";
        QTest::newRow("quota spent by the relay") << "quota"
                                                  << "quota_exhausted";
        QTest::newRow("quota set spent") << "setquota"
                                         << "quota_exhausted";
    }

    void endedByTheService()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        World &w = world();
        const QJsonObject share = createShare(w);
        Pair pair = pairedRelay(w, share.value("code").toString());
        QVERIFY(!pair.relayId.isEmpty());
        standin::StandinService &service = w.standin.service();
        if (how == "guest") {
            // The guest closes with its own token and no account token, which is the empty
            // argument before the headers.
            const Reply closed =
                w.client->request("DELETE", "/api/v3/relay/sessions/" + pair.relayId, {}, {},
                                  {{QByteArray("X-Relay-Guest-Token"), pair.guestToken.toUtf8()}});
            QCOMPARE(closed.status, 200);
        } else if (how == "owner") {
            // The same address with the account's token and without a guest token: either proof is
            // enough to close the relay.
            QCOMPARE(
                w.client->request("DELETE", "/api/v3/relay/sessions/" + pair.relayId, {}, w.token)
                    .status,
                200);
        } else if (how == "revoke") {
            QCOMPARE(w.client
                         ->request("DELETE",
                                   "/api/v3/relay/shares/" + share.value("share_id").toString(), {},
                                   w.token)
                         .status,
                     200);
        } else if (how == "expire") {
            QVERIFY(service.expireShare(share.value("code").toString()));
        } else if (how == "quota") {
            // One message of 150 bytes crosses the limit of 100 in a single step. It is still
            // delivered whole, and the relay ends after it.
            service.setQuota(w.email, {{"up_used", 0}, {"up_free_limit", 100}, {"enforced", true}});
            pair.host->socket.sendBinaryMessage(QByteArray(150, 'x'));
        } else {
            // No traffic flows in this case: setting the figures is enough to end a running relay.
            // Used equals free, which already counts as spent, and the numbers are too large for
            // 32 bits. It is the down figure here, so either direction can end a relay.
            service.setQuota(w.email, {{"down_used", "5000000000"},
                                       {"down_free_limit", "5000000000"},
                                       {"enforced", true}});
        }
        QVERIFY(pair.host->waitClosed());
        QVERIFY(pair.guest->waitClosed());
        QCOMPARE(pair.host->types().last(), message);
        QCOMPARE(pair.guest->types().last(), message);
        // Exactly two texts: "ready" and the reason. A "peer_gone" on top would mean that one end
        // was closed first and the other took it for a departure.
        QCOMPARE(pair.host->types().size(), 2);
        if (how == "quota")
            QCOMPARE(pair.guest->binary.size(), 150); // the message that spent it arrived
    }

    void ticketUsedOrUnknownClosesWith1013()
    {
        World &w = world();
        Pair pair = pairedRelay(w, createShare(w).value("code").toString());
        // The guest's ticket is taken from the address it dialled. Pairing has already used it up,
        // so dialling it again must fail.
        const QString guestTicket =
            QUrlQuery(pair.guest->socket.requestUrl()).queryItemValue("ticket", QUrl::FullyDecoded);
        for (const QString &ticket : {guestTicket, QString("unknown"), QString()}) {
            // This client shows the close code as it came over the wire. QWebSocket would report
            // another one, as the end of this test demonstrates.
            RawWsClient raw;
            // The three characters kept from encoding hold the address together; anything else
            // special in a ticket, such as a plus sign, is escaped so that the server reads back
            // the same ticket.
            raw.open(w.standin.port(),
                     QUrl::toPercentEncoding("/ws/relay/v1?ticket=" + ticket, "/?="));
            QVERIFY(raw.waitClosed());
            QVERIFY(raw.upgraded); // accepted first, then closed
            QCOMPARE(raw.closeCode, 1013);
            QVERIFY(raw.texts.isEmpty());
        }
        // Qt 6.4's own client turns that code into a protocol error.
        WsEnd bare;
        bare.open(relayUrl(w, guestTicket));
        QVERIFY(bare.waitClosed());
        QCOMPARE(int(bare.socket.closeCode()), 1002);
        // The paired relay goes on.
        pair.host->socket.sendBinaryMessage("still here");
        // 10 is the length of "still here". The refused attempts with the guest's old ticket must
        // not have disturbed the relay it belongs to.
        QVERIFY(pair.guest->waitBinary(10));
    }

    void unpairedEndWaits()
    {
        World &w = world();
        const Reply join =
            w.client->post("/api/v3/relay/join", {{"code", createShare(w).value("code")}});
        WsEnd guest;
        guest.open(relayUrl(w, join.json.value("ticket").toString()));
        QVERIFY(guest.waitConnected());
        // A negative check has to give a wrong close or an early text time to happen. qWait()
        // keeps events running, so either would be noticed.
        QTest::qWait(1500);
        QVERIFY(!guest.closed);
        QVERIFY(guest.texts.isEmpty());
        guest.socket.sendBinaryMessage("lost"); // nothing travels before both ends are in
        const QJsonObject command = openRelayCommand(w, join.json.value("relay_id").toString());
        WsEnd host;
        host.open(relayUrl(w, command.value("payload").toObject().value("ticket").toString()));
        QVERIFY(host.waitText(1));
        QVERIFY(guest.waitText(1));
        QCOMPARE(host.types(), QStringList{"ready"});
        // Time for the early message to arrive, if the gateway had kept it for later. Both ends
        // are ready by now, so an empty buffer means that it was dropped.
        QTest::qWait(100);
        QVERIFY(host.binary.isEmpty());
    }

    void hostRefusalReachesTheGuest_data()
    {
        QTest::addColumn<bool>("guestFirst");
        QTest::newRow("guest dialled before the refusal") << true;
        QTest::newRow("guest dials after the refusal") << false;
    }

    void hostRefusalReachesTheGuest()
    {
        // The order matters because the service has to remember the refusal for a guest who has
        // not dialled yet, while one who already waits must be told at once.
        QFETCH(bool, guestFirst);
        World &w = world();
        const Reply join =
            w.client->post("/api/v3/relay/join", {{"code", createShare(w).value("code")}});
        const QString relayId = join.json.value("relay_id").toString();
        WsEnd guest;
        if (guestFirst) {
            guest.open(relayUrl(w, join.json.value("ticket").toString()));
            QVERIFY(guest.waitConnected());
        }
        const QJsonObject command = openRelayCommand(w, relayId);
        // The host declines by reporting the open_relay command as failed. Its error_code reaches
        // the guest as "reason", while the result is confirmed to the host like that of any
        // console command.
        const Reply result = w.client->post("/api/v3/console/commands/" +
                                                command.value("command_id").toString() + "/result",
                                            {{"cid", w.cid},
                                             {"status", "failed"},
                                             {"error_code", "relay_busy"},
                                             {"message", "this port already has a relay"}},
                                            w.token);
        QCOMPARE(result.json.value("command_id").toString(),
                 command.value("command_id").toString());
        // The guest's ticket is still good after the refusal; otherwise a late guest would just be
        // turned away and never learn the reason.
        if (!guestFirst)
            guest.open(relayUrl(w, join.json.value("ticket").toString()));
        QVERIFY(guest.waitClosed());
        QCOMPARE(guest.types(), QStringList{"peer_refused"});
        QCOMPARE(guest.lastText().value("reason").toString(), QString("relay_busy"));
        // The host's ticket is worth nothing now.
        RawWsClient host;
        // This ticket was never dialled, so it is the refusal that made it void and not an earlier
        // use.
        host.open(w.standin.port(),
                  "/ws/relay/v1?ticket=" +
                      QUrl::toPercentEncoding(
                          command.value("payload").toObject().value("ticket").toString()));
        QVERIFY(host.waitClosed());
        QCOMPARE(host.closeCode, 1013);
    }

    void ownDeviceRelayHasNoShare()
    {
        World &w = world();
        // The owner opens a relay to a computer of the same account, with the account's token and
        // without any share or code. The host still gets an ordinary open_relay command with a
        // ticket.
        const Reply opened = w.client->post(
            "/api/v3/relay/sessions",
            {{"cid", w.cid}, {"session_id", w.sessionId}, {"port_key", "ser-0"}}, w.token);
        QCOMPARE(opened.status, 200);
        const QJsonObject command = openRelayCommand(w, opened.json.value("relay_id").toString());
        // The member is missing at both levels and not just empty, which is how a host can tell
        // this relay from a guest's.
        QVERIFY(!command.contains("share_id"));
        QVERIFY(!command.value("payload").toObject().contains("share_id"));
        QVERIFY(!command.value("payload").toObject().value("ticket").toString().isEmpty());
        // Only the account may close it: there is no guest token.
        QVERIFY(opened.json.value("guest_token").toString().isEmpty());
    }

    void gatewayNoticesAndDelay()
    {
        World &w = world();
        Pair pair = pairedRelay(w, createShare(w).value("code").toString());
        // Returns the number of ends that got the notice, here both. It is only a notice: the
        // relay stays open, as the transfer below shows.
        QCOMPARE(w.standin.sendRateLimited(pair.relayId, 4096), 2);
        QVERIFY(pair.guest->waitText(2));
        QCOMPARE(pair.guest->lastText().value("type").toString(), QString("rate_limited"));
        QCOMPARE(pair.guest->lastText().value("limit_bytes_per_sec").toInt(), 4096);
        // Set on the running relay, so the delay applies to messages sent from now on and needs no
        // new connection.
        w.standin.setGatewayDelay(400);
        QElapsedTimer timer;
        timer.start();
        // Five single bytes sent back to back must arrive as "abcde": a delayed gateway may hold
        // messages up but must not let them overtake each other.
        for (int i = 0; i < 5; ++i)
            pair.host->socket.sendBinaryMessage(QByteArray(1, char('a' + i)));
        QVERIFY(pair.guest->waitBinary(5));
        // 350 and not 400, to leave room for timers that fire a little early.
        QVERIFY(timer.elapsed() >= 350);
        QCOMPARE(pair.guest->binary, QByteArray("abcde"));
        QVERIFY(!pair.guest->closed);
    }

    void socketClosedWithCodeAndReason()
    {
        World &w = world();
        Pair pair = pairedRelay(w, createShare(w).value("code").toString());
        // Closes both ends of the relay and says so by returning 2. Code and reason are passed
        // through as given.
        QCOMPARE(w.standin.closeRelaySockets(pair.relayId, 4000, "maintenance"), 2);
        QVERIFY(pair.guest->waitClosed());
        QCOMPARE(int(pair.guest->socket.closeCode()), 4000);
        QCOMPARE(pair.guest->socket.closeReason(), QString("maintenance"));
    }

    // A TCP tap takes one side: the bytes of a plain TCP client travel as binary messages.
    void tapIsOneEnd()
    {
        World &w = world();
        const Reply join =
            w.client->post("/api/v3/relay/join", {{"code", createShare(w).value("code")}});
        QString error;
        // The tap uses up the guest's ticket in place of a WebSocket. A port of 0 means that it
        // could not be opened, and error then says why.
        const quint16 tapPort = w.standin.openTap(join.json.value("ticket").toString(), &error);
        QVERIFY2(tapPort != 0, qPrintable(error));
        QTcpSocket tcp;
        tcp.connectToHost(QHostAddress::LocalHost, tapPort);
        QVERIFY(
            testsupport::waitUntil([&] { return tcp.state() == QAbstractSocket::ConnectedState; }));
        const QJsonObject command = openRelayCommand(w, join.json.value("relay_id").toString());
        WsEnd host;
        host.open(relayUrl(w, command.value("payload").toObject().value("ticket").toString()));
        // "ready" arrives although one side is a plain TCP connection, so the host need not know
        // about the tap. A TCP client cannot be sent texts, so only the host's side is checked.
        QVERIFY(host.waitText(1));
        QCOMPARE(host.types(), QStringList{"ready"});
        // TCP has no message borders, so the tap cuts the stream itself. 20000 bytes at no more
        // than 8192 a message need at least three, for example 8192, 8192 and 3616.
        const QByteArray payload = QByteArray(20000, 'z');
        tcp.write(payload);
        QVERIFY(host.waitBinary(payload.size()));
        QCOMPARE(host.binary, payload);
        QVERIFY(host.binaryMessages >= 3); // at most 8192 bytes a message
        host.socket.sendBinaryMessage("back");
        QVERIFY(testsupport::waitUntil([&] { return tcp.bytesAvailable() >= 4; }));
        QCOMPARE(tcp.readAll(), QByteArray("back"));
        // Hanging up the TCP side counts as the guest leaving, so the host gets the same notice as
        // with a WebSocket guest.
        tcp.disconnectFromHost();
        QVERIFY(host.waitClosed());
        QCOMPARE(host.types().last(), QString("peer_gone"));
    }

    // pyserial's RFC 2217 client on a tap as the guest, an RFC 2217 server session behind
    // a bare WebSocket as the host: the two speak across the gateway.
    void pyserialThroughATap()
    {
        World &w = world();
        const Reply join =
            w.client->post("/api/v3/relay/join", {{"code", createShare(w).value("code")}});
        const quint16 tapPort = w.standin.openTap(join.json.value("ticket").toString());
        QVERIFY(tapPort != 0);
        const QJsonObject command = openRelayCommand(w, join.json.value("relay_id").toString());
        WsEnd host;
        // Together these make up the host's serial end: the session reads the telnet stream, and
        // the port holds the settings that the session changes through its applier.
        Rfc2217ServerSession session;
        rfc2217test::FakePort port;
        QByteArray served;
        // Connected before the socket is opened so that "ready" cannot be missed. The greeting
        // waits for it, since whatever is sent before both ends are in is lost, and the
        // negotiation would then never start.
        connect(&host.socket, &QWebSocket::textMessageReceived, this, [&](const QString &text) {
            if (text.contains("\"ready\""))
                host.socket.sendBinaryMessage(session.codec.greeting());
        });
        connect(&host.socket, &QWebSocket::binaryMessageReceived, this,
                [&](const QByteArray &bytes) {
                    // One chunk can hold negotiation, serial data or both. The session separates
                    // them: reply goes back as it is, data is what the serial port would have
                    // received.
                    const Rfc2217ServerSession::Outcome outcome =
                        session.receive(bytes, port.settings, port.applier());
                    if (!outcome.reply.isEmpty())
                        host.socket.sendBinaryMessage(outcome.reply);
                    if (!outcome.data.isEmpty()) {
                        served += outcome.data;
                        // Echoes the data, as a loopback plug would. It goes through the encoder
                        // because a data byte 0xff must be doubled in a telnet stream; sent bare,
                        // the client would read it as the start of a command.
                        host.socket.sendBinaryMessage(Rfc2217Codec::encodePayload(outcome.data));
                    }
                });
        host.open(relayUrl(w, command.value("payload").toObject().value("ticket").toString()));
        QVERIFY(host.waitConnected());
        // Writes five bytes, the last of them 0xff, and prints the echo in hex, so that the
        // awkward byte survives as plain text. The output is flushed before the port is closed, so
        // the line can be read while the client is still running.
        const QString script = "import sys, serial\n"
                               "s = serial.serial_for_url('rfc2217://127.0.0.1:%s' % sys.argv[1],"
                               " baudrate=19200, timeout=5)\n"
                               "s.write(b'ping\\xff')\n"
                               "print(s.read(5).hex(), flush=True)\n"
                               "s.close()\n";
        std::unique_ptr<QProcess> python =
            testsupport::startSystemPython({"-c", script, QString::number(tapPort)});
        QString error;
        // The host's side is served by the lambdas above in this same thread, so the wait has to
        // keep events running; a blocking read would leave both ends waiting for each other.
        const std::optional<QByteArray> echoed =
            testsupport::waitForPeerLine(python.get(), &error, 30000);
        QVERIFY2(echoed, qPrintable(error));
        QCOMPARE(*echoed, QByteArray("70696e67ff"));
        QVERIFY(
            testsupport::waitUntil([&] { return python->state() == QProcess::NotRunning; }, 10000));
        QVERIFY2(python->exitCode() == 0, qPrintable(testsupport::peerFailure(python.get())));
        // The data that reached the port is the five bytes alone: negotiation was filtered out,
        // and the doubled 0xff became one again.
        QCOMPARE(served, QByteArray("ping\xff"));
        // The client asked for 19200 when it opened the port, so the setting has travelled through
        // the tap, the gateway and the session to the port.
        QCOMPARE(port.settings.baudRate, 19200);
        QVERIFY(host.waitClosed());
        QCOMPARE(host.types().last(), QString("peer_gone"));
    }

    // Codes of the alphabet, a link ending in the code, the end from the duration.
    void shareCreation()
    {
        World &w = world();
        // Taken before the request, so that together with the time after it the creation time can
        // be bounded without knowing it exactly.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QJsonObject share = createShare(w, {{"ttl_seconds", 43200}, {"web", "send"}});
        const QString code = share.value("code").toString();
        QCOMPARE(code.size(), 12);
        // The digits and the capital letters without I, L, O and U, which are easily misread or
        // mistyped.
        for (const QChar c : code)
            QVERIFY(QString("0123456789ABCDEFGHJKMNPQRSTVWXYZ").contains(c));
        QVERIFY(share.value("link").toString().endsWith("/" + code));
        const qint64 created = share.value("created_at").toInteger();
        QVERIFY(created >= before && created <= QDateTime::currentMSecsSinceEpoch());
        // Counted from the service's own creation time and not from the test's clock: 43200 s are
        // 12 hours, or 43,200,000 ms.
        QCOMPARE(share.value("expires_at").toInteger(), created + 43200LL * 1000);
        // The request gave only the key "ser-0". The readable name comes from the ports that the
        // computer last reported.
        QCOMPARE(share.value("port_name").toString(), QString("COM3"));
        QCOMPARE(share.value("label").toString(), QString("Lab bench"));
        QCOMPARE(share.value("device_name").toString(), QString("Bench"));
        QCOMPARE(share.value("web").toString(), QString("send"));
        QCOMPARE(share.value("passcode_required"), QJsonValue(false));
        QVERIFY(share.value("web_guests").toArray().isEmpty());
        // A second share gets another code.
        QVERIFY(createShare(w).value("code").toString() != code);
    }

    // The checks, in order: a live console session, its session id, the port.
    void shareCreationChecksInOrder()
    {
        World &w = world();
        standin::StandinService &service = w.standin.service();
        service.setDeviceOffline(w.cid, true);
        // Three faults at once: the computer is offline, the session is old and the port is
        // unknown. Only the first is reported, and each of the next calls removes one fault and so
        // uncovers the next.
        QCOMPARE(createShare(w, {{"session_id", "old"}, {"port_key", "x"}}).value("code"),
                 QJsonValue("device_not_ready"));
        service.setDeviceOffline(w.cid, false);
        QCOMPARE(createShare(w, {{"session_id", "old"}, {"port_key", "x"}}).value("code"),
                 QJsonValue("session_mismatch"));
        QCOMPARE(createShare(w, {{"port_key", "x"}}).value("code"), QJsonValue("port_not_found"));
        // A new run without a snapshot yet has no ports.
        w.client->post("/api/v3/console/heartbeat",
                       {{"cid", w.cid}, {"session_id", "run-2"}, {"poll", true}}, w.token);
        // The heartbeat made "run-2" the current session, so the session check passes and it is
        // the port that is missing. The ports of the previous run are not carried over.
        QCOMPARE(createShare(w, {{"session_id", "run-2"}}).value("code"),
                 QJsonValue("port_not_found"));
    }

    void expiredCodeIsRefused()
    {
        World &w = world();
        const QString code = createShare(w).value("code").toString();
        QVERIFY(w.standin.service().expireShare(code));
        // Guests get the same answer as for a code that never existed. The true reason, "expired",
        // is kept for the owner's list.
        QCOMPARE(w.client->post("/api/v3/relay/join", {{"code", code}}).json.value("code"),
                 QJsonValue("share_not_found"));
        QCOMPARE(w.client->get("/api/v3/relay/join/" + code).status, 404);
        const Reply list = w.client->get("/api/v3/relay/shares", w.token);
        QCOMPARE(list.json.value("revoked").toArray().at(0).toObject().value("reason"),
                 QJsonValue("expired"));
    }

    void fiveWrongPasscodesRevoke()
    {
        World &w = world();
        const QJsonObject share = createShare(w, {{"passcode", "s3cret"}});
        const QString code = share.value("code").toString();
        // A right one in between starts the count again.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(w.client->post("/api/v3/relay/join", {{"code", code}, {"passcode", "x"}})
                         .json.value("code"),
                     QJsonValue("invalid_passcode"));
        // Comes after four wrong tries. If the count were not reset here, the first wrong try
        // below would be the fifth and would revoke the share.
        const Reply right =
            w.client->post("/api/v3/relay/join", {{"code", code}, {"passcode", "s3cret"}});
        QCOMPARE(right.status, 200);
        // Closes the relay that the right passcode opened, so that the tries below do not meet a
        // port that is already in use.
        w.client->request("DELETE",
                          "/api/v3/relay/sessions/" + right.json.value("relay_id").toString(), {},
                          w.token);
        for (int i = 0; i < 4; ++i) {
            // Sent without any passcode: leaving it out counts as a wrong try just like a bad one.
            const Reply wrong = w.client->post("/api/v3/relay/join", {{"code", code}});
            QCOMPARE(wrong.json.value("code"), QJsonValue("invalid_passcode"));
            // The tries left run 4, 3, 2, 1, so the next wrong one is the fifth and the last.
            QCOMPARE(wrong.json.value("attempts_left").toInt(), 4 - i);
        }
        const Reply fifth =
            w.client->post("/api/v3/relay/join", {{"code", code}, {"passcode", "y"}});
        QCOMPARE(fifth.status, 403);
        QCOMPARE(fifth.json.value("code"), QJsonValue("too_many_attempts"));
        // Gone: the right passcode no longer helps, and the lists say why.
        QCOMPARE(w.client->post("/api/v3/relay/join", {{"code", code}, {"passcode", "s3cret"}})
                     .json.value("code"),
                 QJsonValue("share_not_found"));
        // The share has moved from "shares" to "revoked". The entry there still has its name and
        // port, so the owner can see which share was lost and why.
        const Reply list = w.client->get("/api/v3/relay/shares", w.token);
        QVERIFY(list.json.value("shares").toArray().isEmpty());
        const QJsonObject revoked = list.json.value("revoked").toArray().at(0).toObject();
        QCOMPARE(revoked.value("share_id"), share.value("share_id"));
        QCOMPARE(revoked.value("reason"), QJsonValue("too_many_attempts"));
        QCOMPARE(revoked.value("port_name"), QJsonValue("COM3"));
        QCOMPARE(revoked.value("port_key"), QJsonValue("ser-0"));
    }

    void peeksAreRateLimited()
    {
        World &w = world();
        const QString code = createShare(w, {{"passcode", "1234"}}).value("code").toString();
        for (int i = 0; i < 10; ++i) {
            // Typed as a guest would: grouped and in lower case.
            const QString typed =
                (code.left(4) + "-" + code.mid(4, 4) + "-" + code.mid(8)).toLower();
            // A code such as "ABCDEFGHJKMN" is sent as "abcd-efgh-jkmn" and is still found, so
            // hyphens and case do not matter when it is looked up.
            const Reply peek = w.client->get("/api/v3/relay/join/" + typed);
            QCOMPARE(peek.status, 200);
            QCOMPARE(peek.json.value("passcode_required"), QJsonValue(true));
            QCOMPARE(peek.json.value("online"), QJsonValue(true));
            QCOMPARE(peek.json.value("busy"), QJsonValue(false));
            QCOMPARE(peek.json.value("label"), QJsonValue("Lab bench"));
        }
        // Written plainly this time and still counted with the ten before it, so another spelling
        // does not start a new count.
        const Reply eleventh = w.client->get("/api/v3/relay/join/" + code);
        QCOMPARE(eleventh.status, 429);
        QCOMPARE(eleventh.json.value("type"), QJsonValue("relay"));
        QCOMPARE(eleventh.json.value("code"), QJsonValue("rate_limited"));
        // A minute later peeks pass again.
        w.standin.service().setClock([] { return QDateTime::currentMSecsSinceEpoch() + 61000; });
        // The clock set here runs on at 61 s ahead instead of standing still, which puts all the
        // earlier peeks more than a minute into the past.
        QCOMPARE(w.client->get("/api/v3/relay/join/" + code).status, 200);
    }

    void newRunMakesSharesStale()
    {
        World &w = world();
        const QJsonObject share = createShare(w);
        // The old run stops reporting; a minute later the computer starts a new one.
        const qint64 later = QDateTime::currentMSecsSinceEpoch() + 61000;
        // The clock stands still at 61 s ahead, so by its reckoning the old run has been silent
        // for more than a minute when the new one starts.
        w.standin.service().setClock([later] { return later; });
        w.startConsole(w.cid, "run-2", w.token, World::serialPorts());
        const Reply list = w.client->get("/api/v3/relay/shares?cid=" + w.cid, w.token);
        QVERIFY(list.json.value("shares").toArray().isEmpty());
        // The share names a session that has been replaced, and it is withdrawn with a reason of
        // its own. The owner did nothing, so "stale" is what tells this case from an expiry.
        QCOMPARE(list.json.value("revoked").toArray().at(0).toObject().value("reason"),
                 QJsonValue("stale"));
        QCOMPARE(list.json.value("revoked").toArray().at(0).toObject().value("share_id"),
                 share.value("share_id"));
    }

    void targets()
    {
        World &w = world();
        standin::StandinService &service = w.standin.service();
        // A second computer on the account, which starts no console here. It is listed all the
        // same, so the total below is two.
        w.bind("lab-2", w.token);
        Reply list = w.client->get("/api/v3/relay/targets", w.token);
        QJsonArray devices = list.json.value("devices").toArray();
        QCOMPARE(devices.size(), 2);
        QJsonObject mine;
        // Found by its cid, so that the test does not depend on the order of the list.
        for (const QJsonValue &device : devices) {
            if (device.toObject().value("cid") == w.cid)
                mine = device.toObject();
        }
        QCOMPARE(mine.value("online"), QJsonValue(true));
        QCOMPARE(mine.value("session_id"), QJsonValue(w.sessionId));
        QCOMPARE(mine.value("snapshot_pending"), QJsonValue(false));
        QCOMPARE(mine.value("name"), QJsonValue("Bench"));
        const QJsonArray ports = mine.value("ports").toArray();
        QCOMPARE(ports.size(), 2);
        QCOMPARE(ports[0].toObject().value("relay_capable"), QJsonValue(true));
        QCOMPARE(ports[0].toObject().value("display_name"), QJsonValue("COM3"));
        // Ports that cannot be relayed are listed and marked rather than left out, so a client has
        // to look at the flag before it offers one.
        QCOMPARE(ports[1].toObject().value("relay_capable"), QJsonValue(false));

        // One computer by its id; a pending snapshot hides the old ports.
        service.setSnapshotPending(w.cid, true);
        list = w.client->get("/api/v3/relay/targets?cid=" + w.cid, w.token);
        devices = list.json.value("devices").toArray();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0].toObject().value("snapshot_pending"), QJsonValue(true));
        // While a snapshot is pending the old ports may no longer be right, so none are shown. An
        // offline computer is treated the other way round below and keeps its last ports.
        QVERIFY(devices[0].toObject().value("ports").toArray().isEmpty());
        service.setSnapshotPending(w.cid, false);
        // Offline: still listed with the ports it last reported.
        service.setDeviceOffline(w.cid, true);
        list = w.client->get("/api/v3/relay/targets?cid=" + w.cid, w.token);
        const QJsonObject offline = list.json.value("devices").toArray().at(0).toObject();
        QCOMPARE(offline.value("online"), QJsonValue(false));
        // Present but empty, unlike the share members elsewhere that are left out when they do not
        // apply.
        QCOMPARE(offline.value("session_id"), QJsonValue(""));
        QCOMPARE(offline.value("ports").toArray().size(), 2);
        // Another account's computer is not among the targets.
        QVERIFY(w.client->get("/api/v3/relay/targets?cid=else", w.token)
                    .json.value("devices")
                    .toArray()
                    .isEmpty());
    }
};

PELORIN_TEST_MAIN(TestRelay)
#include "tst_relay.moc"
