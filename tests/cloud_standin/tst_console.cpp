#include "standin_fixture.h"

#include "support/test_support.h"

using namespace standintest;

// The live console over HTTP and over "/ws/console/v1": sessions, the state every reply
// carries, commands that come again until their result, confirmations, the quota.
class TestConsole : public QObject
{
    Q_OBJECT

private:
    // Owns the world behind the reference that world() returns. It is a member so that the world
    // outlives the helper call and lasts for the whole test.
    std::unique_ptr<World> m_world;

    // Builds a new signed-in world and drops the previous one, so no queue, quota or clock setting
    // leaks from one test into the next. Call it once a test and keep the reference: a second call
    // destroys the world the first reference points to.
    World &world()
    {
        m_world = signedInWorld(true);
        return *m_world;
    }

    // Asks for the pending commands without reporting a result, so calling it has no effect on the
    // queue and a test may poll as often as it likes. It names no session, unlike heartbeat().
    Reply poll(World &w, int limit = 16)
    {
        return w.client->get(
            QString("/api/v3/console/commands/poll?cid=%1&limit=%2").arg(w.cid).arg(limit),
            w.token);
    }

    // The session id is a parameter rather than taken from the world, so a test can speak as a
    // second run of the same computer. With "poll" true the reply carries the pending commands as
    // well as the state.
    Reply heartbeat(World &w, const QString &session)
    {
        return w.client->post(
            "/api/v3/console/heartbeat",
            {{"cid", w.cid}, {"session_id", session}, {"version", "6.6.8"}, {"poll", true}},
            w.token);
    }

    // Keeps the order of the reply, which the callers compare too. A reply without "commands"
    // gives an empty list, just as one with an empty array does, so an empty result alone does not
    // tell the two apart.
    static QStringList ids(const QJsonObject &reply)
    {
        QStringList list;
        for (const QJsonValue &command : reply.value("commands").toArray())
            list.append(command.toObject().value("command_id").toString());
        return list;
    }

    // An accepted console socket of the world's computer.
    std::unique_ptr<WsEnd> consoleSocket(World &w, const QString &session)
    {
        // Connects, says hello and waits for the answer. The results of the waits are dropped
        // here, so a caller has to look at lastText() to know that the hello was accepted. That
        // answer is text number 1, and later waitText() counts go on from it.
        auto socket = std::make_unique<WsEnd>();
        socket->open(w.wsUrl("/ws/console/v1"), "Bearer " + w.token.toUtf8());
        socket->waitConnected();
        socket->sendJson(
            {{"type", "hello"}, {"cid", w.cid}, {"session_id", session}, {"version", "6.6.8"}});
        socket->waitText(1);
        return socket;
    }

private slots:
    void commandsComeAgainUntilTheirResult()
    {
        World &w = world();
        standin::StandinService &service = w.standin.service();
        const QString first = service.queueCommand(w.cid, "send_text", "ser-0",
                                                   {{"text", "AT"}, {"line_ending", "crlf"}});
        const QString second = service.queueCommand(w.cid, "open_port", "ser-0", {}, "sh_1");
        // Polled twice with the same outcome: handing a command out does not take it off the
        // queue, and the oldest comes first.
        QCOMPARE(ids(poll(w).json), (QStringList{first, second}));
        QCOMPARE(ids(poll(w).json), (QStringList{first, second}));
        // The limit cuts from the end of the queue, so with a limit of 1 the older command is the
        // one that comes.
        QCOMPARE(ids(poll(w, 1).json), QStringList{first});
        QCOMPARE(ids(heartbeat(w, w.sessionId).json), (QStringList{first, second}));
        // The command as the computer gets it.
        const QJsonObject command = poll(w).json.value("commands").toArray().at(1).toObject();
        QCOMPARE(command.value("command"), QJsonValue("open_port"));
        QCOMPARE(command.value("share_id"), QJsonValue("sh_1"));
        QCOMPARE(command.value("port_key"), QJsonValue("ser-0"));
        QCOMPARE(command.value("session_id"), QJsonValue(w.sessionId));
        // The command was queued with empty braces as its payload, yet the computer still gets an
        // object and need not handle a missing member.
        QVERIFY(command.value("payload").isObject());
        // The first command was queued without a share, and then the member is left out altogether
        // instead of being sent empty.
        QVERIFY(!poll(w).json.value("commands").toArray().at(0).toObject().contains("share_id"));

        // A failed result finishes a command just as a successful one does: afterwards the poll
        // holds the second command alone.
        const Reply result = w.client->post(
            "/api/v3/console/commands/" + first + "/result",
            {{"cid", w.cid}, {"status", "failed"}, {"error_code", "port_closed"}}, w.token);
        QCOMPARE(result.json.value("command_id"), QJsonValue(first));
        QCOMPARE(ids(poll(w).json), QStringList{second});
        // A result sent again is confirmed again and counted.
        w.client->post("/api/v3/console/commands/" + first + "/result",
                       {{"cid", w.cid}, {"status", "failed"}, {"error_code", "port_closed"}},
                       w.token);
        // The service's own record keeps finished commands in the order they were queued, so index
        // 0 is still the first command although polls no longer return it.
        const QJsonObject recorded = service.commands(w.cid).at(0).toObject();
        QCOMPARE(recorded.value("results_received").toInt(), 2);
        QCOMPARE(recorded.value("result").toObject().value("error_code"),
                 QJsonValue("port_closed"));
        // The result was posted without a message, and the record does not invent an empty one.
        QVERIFY(!recorded.value("result").toObject().contains("message"));

        // Withheld: recorded, but the reply does not confirm it.
        service.setWithholdConfirmations(true);
        const Reply withheld = w.client->post("/api/v3/console/commands/" + second + "/result",
                                              {{"cid", w.cid}, {"status", "succeeded"}}, w.token);
        // Withholding shows in the missing "command_id" alone. The status stays 200, so a client
        // that looks only at the status would take the result for confirmed.
        QCOMPARE(withheld.status, 200);
        QVERIFY(!withheld.json.contains("command_id"));
        // The unconfirmed result has still emptied the queue, so the command does not come again
        // even though its sender was told nothing.
        QVERIFY(ids(poll(w).json).isEmpty());
        QCOMPARE(
            service.commands(w.cid).at(1).toObject().value("result").toObject().value("status"),
            QJsonValue("succeeded"));
    }

    void needSnapshotUntilTheNewSessionsSnapshot()
    {
        World &w = world();
        // The world's own session starts with its ports already reported, which gives the false
        // value that the next lines depart from.
        QCOMPARE(heartbeat(w, w.sessionId).json.value("need_snapshot"), QJsonValue(false));
        // A session id not seen before makes the service ask for a snapshot. The heartbeat is sent
        // twice because asking must not clear the flag: it stays until the ports arrive.
        QCOMPARE(heartbeat(w, "run-2").json.value("need_snapshot"), QJsonValue(true));
        QCOMPARE(heartbeat(w, "run-2").json.value("need_snapshot"), QJsonValue(true));
        // An empty port list is a full answer. What clears the flag is that a snapshot came for
        // this session, not that it holds any ports.
        const Reply snapshot = w.client->post(
            "/api/v3/console/ports/snapshot",
            {{"cid", w.cid}, {"session_id", "run-2"}, {"ports", QJsonArray()}}, w.token);
        QCOMPARE(snapshot.json.value("need_snapshot"), QJsonValue(false));
        QCOMPARE(heartbeat(w, "run-2").json.value("need_snapshot"), QJsonValue(false));
    }

    void cidConflictWhileTwoSessionsAreLive()
    {
        World &w = world();
        QCOMPARE(heartbeat(w, w.sessionId).json.value("cid_conflict"), QJsonValue(false));
        // A second session id for the same cid, while the first is still fresh, is the conflict.
        // Both runs are told, whichever of them reports next.
        QCOMPARE(heartbeat(w, "other-run").json.value("cid_conflict"), QJsonValue(true));
        QCOMPARE(heartbeat(w, w.sessionId).json.value("cid_conflict"), QJsonValue(true));
        // The first run stops; once it counts as gone, the conflict is over.
        const qint64 later = QDateTime::currentMSecsSinceEpoch() + 40000;
        // The clock moves in two steps so that the runs age apart. "other-run" reports at +40 s,
        // so at +70 s its last report is 30 s old, while that of the first run is about 70 s old.
        // A single jump to +70 s would age both alike.
        w.standin.service().setClock([later] { return later; });
        heartbeat(w, "other-run");
        w.standin.service().setClock([later] { return later + 30000; });
        QCOMPARE(heartbeat(w, "other-run").json.value("cid_conflict"), QJsonValue(false));
    }

    void stateFromTheBrowserSide()
    {
        World &w = world();
        standin::StandinService &service = w.standin.service();
        QJsonObject state = poll(w).json;
        QCOMPARE(state.value("cid"), QJsonValue(w.cid));
        QCOMPARE(state.value("ws"), QJsonValue(true));
        QCOMPARE(state.value("watching"), QJsonValue(false));
        // The two flags come back in the next reply as "watching" true and "authoritative" false.
        // The returned bool is checked so that a cid the service does not know fails here and not
        // in a later comparison.
        QVERIFY(service.setWatching(w.cid, true, false));
        service.setOfferSocket(false);
        state = poll(w).json;
        QCOMPARE(state.value("watching"), QJsonValue(true));
        QCOMPARE(state.value("authoritative"), QJsonValue(false));
        QCOMPARE(state.value("ws"), QJsonValue(false));
        // The browser's own watch is switched off first, so the true value expected below can come
        // only from the guest on the share.
        service.setWatching(w.cid, false, true);
        // A browser guest on a share watches too.
        const Reply share = w.client->post("/api/v3/relay/shares",
                                           {{"cid", w.cid},
                                            {"session_id", w.sessionId},
                                            {"port_key", "ser-0"},
                                            {"ttl_seconds", 3600},
                                            {"web", "view"},
                                            {"relay", false}},
                                           w.token);
        QVERIFY(service.setWebGuests(share.json.value("share_id").toString(), {"Cy"}));
        QCOMPARE(poll(w).json.value("watching"), QJsonValue(true));
        const QJsonObject listed = w.client->get("/api/v3/relay/shares", w.token)
                                       .json.value("shares")
                                       .toArray()
                                       .at(0)
                                       .toObject();
        QCOMPARE(listed.value("web_guests").toArray().at(0).toObject().value("name"),
                 QJsonValue("Cy"));
    }

    // Events count as upload traffic; once the enforced quota is spent every console
    // reply refuses with "quota_exceeded".
    void quotaExceededOnceSpent()
    {
        World &w = world();
        standin::StandinService &service = w.standin.service();
        // Ten free bytes, none used and enforcement on: small enough to trace through the calls
        // below, 6 bytes, then 5, then a refusal.
        QVERIFY(
            service.setQuota(w.email, {{"up_used", 0}, {"up_free_limit", 10}, {"enforced", true}}));
        // Posts one received chunk with the given text. The sequence number is 1 in all calls, so
        // the tally of stored events below also shows that events with equal numbers are not
        // merged.
        auto events = [&](const QString &text) {
            return w.client->post("/api/v3/console/events",
                                  {{"cid", w.cid},
                                   {"events", QJsonArray{QJsonObject{{"port_key", "ser-0"},
                                                                     {"event_type", "rx"},
                                                                     {"payload_text", text},
                                                                     {"seq", 1},
                                                                     {"client_time", 1}}}}},
                                  w.token);
        };
        const Reply first = events(QString::fromUtf8("\u4e2d\u4e2d")); // 6 bytes in UTF-8
        QCOMPARE(first.status, 200);
        // 10 - 6 = 4, so the text is charged by its UTF-8 bytes. Charged by characters, the two of
        // them would have left 8.
        QCOMPARE(first.json.value("up_remaining").toInteger(), 4);
        // Five bytes with 4 remaining are still taken whole, which brings the use to 11 of 10. The
        // refusal begins with the next request, so an upload is never cut in the middle.
        QCOMPARE(events("12345").status, 200); // spends past the figure
        // A heartbeat uploads no events and is refused all the same: the spent quota shuts the
        // console as a whole, not just its uploads.
        const Reply spent = heartbeat(w, w.sessionId);
        QCOMPARE(spent.status, 403);
        QCOMPARE(spent.json.value("code"), QJsonValue("quota_exceeded"));
        QCOMPARE(spent.json.value("type"), QJsonValue("console"));
        QCOMPARE(events("x").json.value("code"), QJsonValue("quota_exceeded"));
        // Three posts were made and two are stored. The refused one left no trace.
        QCOMPARE(service.events(w.cid).size(), 2);
        // Bought traffic lifts it.
        service.setQuota(w.email, {{"purchased_bytes", 100}});
        // The same session that was refused a moment ago is served again, so the refusal follows
        // the current figures and does not stick to the session.
        QCOMPARE(heartbeat(w, w.sessionId).status, 200);
    }

    void socketHelloIsCheckedAndAnswered()
    {
        World &w = world();
        w.bind("unused-pc", w.token);
        struct Case
        {
            QByteArray authorization;
            QString cid;
            QString code;
        };
        // Each row has one thing wrong. The first three pair a bound cid with an absent, unknown
        // or wrongly labelled token, the last two a good token with a cid that is not bound or is
        // empty, so the code in the answer can be traced to that one fault.
        const QList<Case> refused{{"", w.cid, "unauthorized"},
                                  {"Bearer nope", w.cid, "unauthorized"},
                                  {"Basic " + w.token.toUtf8(), w.cid, "unauthorized"},
                                  {"Bearer " + w.token.toUtf8(), "not-bound", "device_not_bound"},
                                  {"Bearer " + w.token.toUtf8(), "", "invalid_request"}};
        for (const Case &c : refused) {
            WsEnd socket;
            socket.open(w.wsUrl("/ws/console/v1"), c.authorization);
            // The upgrade succeeds even with a bad token. The refusal comes later, as the answer
            // to hello, and then the socket is closed; the waits below follow that order.
            QVERIFY(socket.waitConnected());
            socket.sendJson(
                {{"type", "hello"}, {"cid", c.cid}, {"session_id", "s"}, {"version", "6.6.8"}});
            QVERIFY(socket.waitText(1));
            QCOMPARE(socket.lastText().value("type"), QJsonValue("hello"));
            QCOMPARE(socket.lastText().value("status"), QJsonValue(false));
            QCOMPARE(socket.lastText().value("code").toString(), c.code);
            QVERIFY(socket.waitClosed());
        }
        // Queued before the socket exists, so it cannot have been pushed: the hello answer itself
        // has to bring what was already waiting.
        const QString queued = w.standin.service().queueCommand(w.cid, "request_snapshot", {}, {});
        std::unique_ptr<WsEnd> socket = consoleSocket(w, w.sessionId);
        const QJsonObject hello = socket->lastText();
        QCOMPARE(hello.value("type"), QJsonValue("hello"));
        QCOMPARE(hello.value("status"), QJsonValue(true));
        for (const char *member : {"cid", "ws", "watching", "authoritative", "need_snapshot",
                                   "up_remaining", "commands"})
            QVERIFY2(hello.contains(member), member);
        QCOMPARE(ids(hello), QStringList{queued});
    }

    void socketPushesAndFrames()
    {
        World &w = world();
        standin::StandinService &service = w.standin.service();
        // A session id other than the world's own, so the service has no ports for this run and
        // the first answer asks for a snapshot.
        std::unique_ptr<WsEnd> socket = consoleSocket(w, "run-ws");
        QCOMPARE(socket->lastText().value("need_snapshot"), QJsonValue(true));

        // A command from the browser is pushed at once.
        const QString id = service.queueCommand(w.cid, "send_hex", "ser-0", {{"hex", "41 42"}});
        // waitText() counts all texts since the connection opened. The hello answer was 1, this
        // push is 2, and the steps below go on to 6, so a step added in between shifts the numbers
        // after it.
        QVERIFY(socket->waitText(2));
        QCOMPARE(ids(socket->lastText()), QStringList{id});
        // Aimed at the computer's current run: the socket's.
        QCOMPARE(
            socket->lastText().value("commands").toArray().at(0).toObject().value("session_id"),
            QJsonValue("run-ws"));
        // So is a change of the watch.
        service.setWatching(w.cid, true, false);
        QVERIFY(socket->waitText(3));
        QCOMPARE(socket->lastText().value("watching"), QJsonValue(true));
        QCOMPARE(socket->lastText().value("authoritative"), QJsonValue(false));

        // The snapshot frame does what the HTTP snapshot does, and its answer is a frame of its
        // own with the flag cleared.
        socket->sendJson({{"type", "snapshot"},
                          {"cid", w.cid},
                          {"session_id", "run-ws"},
                          {"ports", World::serialPorts()}});
        QVERIFY(socket->waitText(4));
        QCOMPARE(socket->lastText().value("need_snapshot"), QJsonValue(false));
        socket->sendJson({{"type", "events"},
                          {"cid", w.cid},
                          {"events", QJsonArray{QJsonObject{{"port_key", "ser-0"},
                                                            {"event_type", "tx"},
                                                            {"payload_text", "AB"},
                                                            {"seq", 7},
                                                            {"client_time", 5}}}}});
        QVERIFY(socket->waitText(5));
        QCOMPARE(service.events(w.cid).last().toObject().value("seq").toInt(), 7);
        // The confirmation carries the command id as the HTTP reply does. The pending queue is
        // checked on the service as well, since the answer alone would not show that the command
        // is finished.
        socket->sendJson(
            {{"type", "result"}, {"cid", w.cid}, {"command_id", id}, {"status", "succeeded"}});
        QVERIFY(socket->waitText(6));
        QCOMPARE(socket->lastText().value("command_id"), QJsonValue(id));
        QVERIFY(!service.hasPendingCommands(w.cid));
        // The log keeps the frames both ways, the incoming ones with the socket's sign-in.
        int in = 0;
        int out = 0;
        for (const standin::LogEntry &entry : w.standin.log().entries()) {
            if (entry.kind == "console-in") {
                ++in;
                // A frame has no headers of its own. The value logged with it is the one the
                // socket was opened with.
                QCOMPARE(entry.authorization, "Bearer " + w.token.toUtf8());
            }
            out += entry.kind == "console-out" ? 1 : 0;
        }
        // The four frames sent above: hello, snapshot, events and result.
        QCOMPARE(in, 4);
        // Compared with what the client received rather than with a fixed number, so a frame
        // logged as sent but never delivered would show.
        QCOMPARE(out, socket->texts.size());
        // Over HTTP the console reports the socket's session as the live one.
        QCOMPARE(w.client->get("/api/v3/relay/targets?cid=" + w.cid, w.token)
                     .json.value("devices")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("session_id"),
                 QJsonValue("run-ws"));
    }

    void socketEndsWithItsSignIn()
    {
        World &w = world();
        std::unique_ptr<WsEnd> socket = consoleSocket(w, w.sessionId);
        QCOMPARE(socket->lastText().value("status"), QJsonValue(true));
        // The logout goes over HTTP, yet it ends the socket that was opened with the same token.
        // Close code 1008 is the WebSocket standard's policy violation.
        w.client->post("/api/v3/account/logout", {{"refresh_token", w.refreshToken}}, w.token);
        QVERIFY(socket->waitClosed());
        QCOMPARE(int(socket->socket.closeCode()), 1008);
    }

    void socketClosedWithCodeAndReason()
    {
        World &w = world();
        std::unique_ptr<WsEnd> socket = consoleSocket(w, w.sessionId);
        // Returns how many sockets it closed, here the only one open. Codes from 4000 to 4999 are
        // left to applications by the WebSocket standard, so 4001 passes through as given.
        QCOMPARE(w.standin.closeConsoleSockets(w.cid, 4001, "going away"), 1);
        QVERIFY(socket->waitClosed());
        QCOMPARE(int(socket->socket.closeCode()), 4001);
        QCOMPARE(socket->socket.closeReason(), QString("going away"));
        // The client can see the close before the server has dropped its side, so the count is
        // waited for and not compared at once.
        QVERIFY(testsupport::waitUntil([&] { return w.standin.consoleSocketCount() == 0; }));
    }

    void socketQuotaSpent()
    {
        World &w = world();
        std::unique_ptr<WsEnd> socket = consoleSocket(w, w.sessionId);
        // The figures go in as strings and are 2 to the power of 32, one more than an unsigned
        // 32-bit number can hold. Used equals free here, so reaching the limit exactly already
        // counts as spent.
        w.standin.service().setQuota(
            w.email,
            {{"up_used", "4294967296"}, {"up_free_limit", "4294967296"}, {"enforced", true}});
        // The client has sent nothing since its hello. The change of the quota alone makes the
        // service push the refusal.
        QVERIFY(socket->waitText(2));
        QCOMPARE(socket->lastText().value("status"), QJsonValue(false));
        QCOMPARE(socket->lastText().value("code"), QJsonValue("quota_exceeded"));
        QCOMPARE(socket->lastText().value("cid"), QJsonValue(w.cid));
    }
};

// The class has Q_OBJECT inside a .cpp file, so moc's output must be included after it; without
// that include its meta-object is undefined and the test does not link.
PELORIN_TEST_MAIN(TestConsole)
#include "tst_console.moc"
