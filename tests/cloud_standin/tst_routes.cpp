#include "standin_fixture.h"

#include "support/test_support.h"

#include <QJsonDocument>

using namespace standintest;

// Every route under "/api/v3" answers as the client expects and refuses what a real
// service would, with the route's type, "status" false, a code and a fitting HTTP status;
// replies can be replaced for error paths; the pages and the loopback-only rule.
class TestRoutes : public QObject
{
    Q_OBJECT

private:
    // Owns the server and client of the current row. Assigning a new world destroys the previous
    // one, but after the new one has been built, so two servers exist for a moment.
    std::unique_ptr<World> m_world;
    // Values for the {name} placeholders in paths and bodies. buildWorld() assigns the map as a
    // whole, so keys that prepare() added for an earlier row (regcode, relay, guest) do not leak
    // into the next.
    QMap<QString, QString> m_values;

    // One world per row: ann signed in, her computer's console running with two ports, a
    // share of ser-0 with browser view and relay, one with a passcode, one for the
    // browser only, and a queued command.
    void buildWorld()
    {
        // Everything below needs the token, the device id and the session id that this leaves in
        // the world.
        m_world = signedInWorld(true);
        World &w = *m_world;
        // QVERIFY returns from the function it stands in, so a failure here ends buildWorld()
        // while the calling test method goes on.
        QVERIFY(!w.token.isEmpty());
        // Creates one share of ser-0 over HTTP and hands back the service's answer. The arguments
        // are merged over a body that would succeed by itself, so a call names just its
        // difference.
        auto share = [&](const QJsonObject &extra) {
            QJsonObject body{{"cid", w.cid},        {"session_id", w.sessionId},
                             {"port_key", "ser-0"}, {"ttl_seconds", 3600},
                             {"web", "view"},       {"relay", true}};
            // insert() replaces a member that is already there: {"relay", false} overrides the
            // true above, while {"passcode", "1234"} is added as a new member.
            for (auto it = extra.begin(); it != extra.end(); ++it)
                body.insert(it.key(), it.value());
            const Reply reply = w.client->post("/api/v3/relay/shares", body, w.token);
            return reply.json;
        };
        // These three are the shares in the world, and controlRoutes() counts on it: it expects a
        // list of 3, then 2 after expiring the one with the passcode.
        const QJsonObject open = share({});
        const QJsonObject guarded = share({{"passcode", "1234"}});
        const QJsonObject browserOnly = share({{"relay", false}});
        QString error;
        // Queued directly on the service, as the browser side would do it. Its id feeds the ack
        // and result rows, and controlRoutes() finds it ahead of the command it queues itself.
        const QString command = w.standin.service().queueCommand(
            w.cid, "send_text", "ser-0", {{"text", "hi"}}, {}, std::nullopt, &error);
        // The keys are the placeholder names used in the table. "code", "pcode" and "norelay" are
        // the join codes of the three shares in the order they were made; "share" is the id of the
        // first, not its code.
        m_values = {{"token", w.token},
                    {"refresh", w.refreshToken},
                    {"cid", w.cid},
                    {"session", w.sessionId},
                    {"share", open.value("share_id").toString()},
                    {"code", open.value("code").toString()},
                    {"pcode", guarded.value("code").toString()},
                    {"norelay", browserOnly.value("code").toString()},
                    {"command", command}};
        // An empty id or code would otherwise surface later as a puzzling 400 or 404 in some row,
        // far from the setup step that went wrong.
        QVERIFY(!m_values.value("share").isEmpty());
        QVERIFY(!m_values.value("pcode").isEmpty());
        QVERIFY(!m_values.value("norelay").isEmpty());
        QVERIFY(!command.isEmpty());
    }

    // Brings the world into the state a row's prep word asks for. It must run after buildWorld(),
    // whose m_world and m_values it uses. A word that matches no branch changes nothing, so a
    // misspelt one shows up merely as an unexpected reply.
    void prepare(const QString &what)
    {
        World &w = *m_world;
        standin::StandinService &service = w.standin.service();
        // Both words lead to a valid registration code. "hold" also makes the service hold new
        // accounts, so that the register request then fails for that reason and not for its code.
        if (what == "code" || what == "hold") {
            if (what == "hold")
                service.setHoldNewAccounts(true);
            w.client->post("/api/v3/account/register/code", {{"email", "new@example.org"}});
            // The reply to the code request does not carry the code, so it is read from the
            // service and becomes {regcode}.
            m_values.insert("regcode", service.registrationCode("new@example.org"));
        } else if (what == "pending") {
            // The last argument leaves the account unconfirmed, so the right password must still
            // be answered with account_pending_review.
            service.createAccount("pending@example.org", "P", "correct horse", false);
        } else if (what == "spent") {
            // Use equal to the limit already counts as spent. The figures are passed as text;
            // 3000000000 is also beyond a signed 32-bit integer, whose maximum is 2147483647.
            service.setQuota(
                w.email,
                {{"up_used", "3000000000"}, {"up_free_limit", "3000000000"}, {"enforced", true}});
        } else if (what == "offline") {
            service.setDeviceOffline(w.cid, true);
        } else if (what == "relay") {
            // A guest takes the relay of ser-0 through the open share. That makes the port busy
            // for any further relay and supplies the relay id and guest token for the closing
            // rows.
            const Reply join = w.client->post(
                "/api/v3/relay/join", {{"code", m_values.value("code")}, {"guest_name", "Bob"}});
            m_values.insert("relay", join.json.value("relay_id").toString());
            m_values.insert("guest", join.json.value("guest_token").toString());
        } else if (what == "slash") {
            // Binds a device whose id contains a slash, for the row that unbinds it by the path
            // segment a%2Fb.
            w.bind("a/b", w.token);
        } else if (what == "expire") {
            // m_values keeps the token's text, so the row sends the same token as before and is
            // refused for its age alone.
            service.expireAccessTokens(w.email);
        }
    }

private slots:
    // Each row is one request and what its reply must look like. Paths and bodies may hold {name}
    // placeholders from m_values, and bodies are JSON written with single quotes. Rows share no
    // state, since everyRoute() builds a world for each, so they can be added, removed or
    // reordered freely.
    void everyRoute_data()
    {
        QTest::addColumn<QString>("prep");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("auth"); // "", "bearer", "guest", "badguest"
        QTest::addColumn<int>("http");
        // Expected "type" of the reply. An empty one requires that the member is missing
        // altogether, as for requests that match no route.
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("ok");
        // Compared for refused requests only, so a row with ok true leaves it empty.
        QTest::addColumn<QString>("code");
        // Top-level members that the reply must have, whatever their values. On refusals this
        // covers members beyond the usual code and description, such as server_item.
        QTest::addColumn<QStringList>("present");
        // Members that must not appear, used mainly to show that a reply hands out no token or
        // ticket it should not.
        QTest::addColumn<QStringList>("absent");

        // Keeps the rows short by giving the last two columns a default. The values must be
        // streamed in the order and with the types of the addColumn() calls above, because QTest
        // matches them by position.
        auto row = [](const char *name, const QString &prep, const QByteArray &method,
                      const QString &path, const QString &body, const QString &auth, int http,
                      const QString &type, bool ok, const QString &code,
                      const QStringList &present = {}, const QStringList &absent = {}) {
            QTest::newRow(name) << prep << method << path << body << auth << http << type << ok
                                << code << present << absent;
        };
        // Still a template: {cid} is replaced when the row runs, as the world does not exist while
        // the table is built.
        const QString login =
            "{'email':'ann@example.org','password':'correct horse','cid':'{cid}'}";
        // Shared by the accepted heartbeat, the one with the quota spent and the one without a
        // token, so that those rows differ in circumstances and not in the request.
        const QString heartbeat =
            "{'cid':'{cid}','session_id':'{session}','version':'6.6.8','poll':true}";
        // The same request as buildWorld() uses for its open share, so a second share of the same
        // port must be accepted while the computer is online.
        const QString share = "{'cid':'{cid}','session_id':'{session}','port_key':'ser-0','ttl_"
                              "seconds':3600,'web':'view','relay':true}";
        // Names a port that may be relayed; whether it succeeds depends on the prep word, which
        // can take the computer offline or make the port busy.
        const QString session = "{'cid':'{cid}','session_id':'{session}','port_key':'ser-0'}";

        // Account.
        row("me", "", "GET", "/api/v3/account/me", "", "bearer", 200, "account", true, "", {"user"},
            {"access_token", "refresh_token"});
        // A refusal still carries the type of the route that refused, here "account".
        row("me without a token", "", "GET", "/api/v3/account/me", "", "", 401, "account", false,
            "unauthorized", {"description"});
        // Answered with the same code as a missing token, so a client cannot tell the two apart by
        // the code.
        row("me with an expired token", "expire", "GET", "/api/v3/account/me", "", "bearer", 401,
            "account", false, "unauthorized");
        row("devices", "", "GET", "/api/v3/account/devices", "", "bearer", 200, "account", true, "",
            {"devices"});
        row("register code", "", "POST", "/api/v3/account/register/code",
            "{'email':'new@example.org'}", "", 200, "account", true, "", {"description"},
            {"access_token"});
        row("register code for a bad address", "", "POST", "/api/v3/account/register/code",
            "{'email':'nobody'}", "", 400, "account", false, "invalid_email");
        // The address of the signed-in account with spaces around it and other capitals. It must
        // be trimmed and folded before the comparison: answering 200 or invalid_email would mean
        // one of those steps is gone.
        row("register code for a taken address", "", "POST", "/api/v3/account/register/code",
            "{'email':' Ann@Example.org '}", "", 409, "account", false, "email_taken");
        row("register", "code", "POST", "/api/v3/account/register",
            "{'email':'new@example.org','username':'Neo','password':'long "
            "enough','code':'{regcode}','cid':'c-2','device_name':'B','client_version':'6.6.8'}",
            "", 200, "account", true, "", {"user", "access_token", "refresh_token", "expires_in"});
        // The "code" prep has issued a real code, so this tests a mismatch and not the lack of any
        // issued code.
        row("register with a wrong code", "code", "POST", "/api/v3/account/register",
            "{'email':'new@example.org','username':'Neo','password':'long enough','code':'abc'}",
            "", 400, "account", false, "invalid_code", {}, {"access_token"});
        // The code is the right one here, which leaves the five-character password as the sole
        // reason for the refusal.
        row("register with a short password", "code", "POST", "/api/v3/account/register",
            "{'email':'new@example.org','username':'Neo','password':'short','code':'{regcode}'}",
            "", 400, "account", false, "weak_password");
        // Address, password and code are all acceptable; the reply is still a 403, and it must not
        // contain a token the held account could use.
        row("register held for review", "hold", "POST", "/api/v3/account/register",
            "{'email':'new@example.org','username':'Neo','password':'long "
            "enough','code':'{regcode}'}",
            "", 403, "account", false, "account_pending_review", {"description"}, {"access_token"});
        row("login", "", "POST", "/api/v3/account/login", login, "", 200, "account", true, "",
            {"user", "access_token", "refresh_token", "expires_in"});
        // The password ends in an extra space. Unlike addresses, passwords are compared exactly
        // and not trimmed.
        row("login with a wrong password", "", "POST", "/api/v3/account/login",
            "{'email':'ann@example.org','password':'correct horse '}", "", 401, "account", false,
            "invalid_credentials", {}, {"access_token"});
        // Same status and code as for a wrong password, so the answer does not reveal whether an
        // address has an account.
        row("login of an unknown address", "", "POST", "/api/v3/account/login",
            "{'email':'bob@example.org','password':'correct horse'}", "", 401, "account", false,
            "invalid_credentials");
        // The right password gives 403 and a code of its own, in contrast to the 401 for wrong
        // credentials.
        row("login pending review", "pending", "POST", "/api/v3/account/login",
            "{'email':'pending@example.org','password':'correct horse'}", "", 403, "account", false,
            "account_pending_review");
        // Sent without a bearer token: the refresh token in the body is the credential, since a
        // client refreshes when its access token no longer works.
        row("refresh", "", "POST", "/api/v3/account/token/refresh",
            "{'refresh_token':'{refresh}','cid':'{cid}'}", "", 200, "account", true, "",
            {"user", "access_token", "refresh_token", "expires_in"});
        row("refresh with an unknown token", "", "POST", "/api/v3/account/token/refresh",
            "{'refresh_token':'nope','cid':'{cid}'}", "", 401, "account", false,
            "invalid_refresh_token");
        row("logout", "", "POST", "/api/v3/account/logout", "{'refresh_token':'{refresh}'}",
            "bearer", 200, "account", true, "");
        // Neither a bearer token nor a known refresh token, so there is no session the request
        // could end.
        row("logout of nothing", "", "POST", "/api/v3/account/logout", "{'refresh_token':'nope'}",
            "", 401, "account", false, "unauthorized");
        row("bind", "", "POST", "/api/v3/account/devices/bind",
            "{'cid':'c-2','device_name':'Lab','client_version':'6.6.8'}", "bearer", 200, "account",
            true, "", {"device"}, {"access_token"});
        // A device id of nothing but a space counts as no id.
        row("bind without a device id", "", "POST", "/api/v3/account/devices/bind",
            "{'cid':' ','device_name':'Lab'}", "bearer", 400, "account", false,
            "device_invalid_cid");
        row("bind without a token", "", "POST", "/api/v3/account/devices/bind", "{'cid':'c-2'}", "",
            401, "account", false, "unauthorized");
        row("unbind", "", "DELETE", "/api/v3/account/devices/{cid}", "", "bearer", 200, "account",
            true, "");
        // The service must split the path before decoding it. Decoded first, a%2Fb would become
        // two segments and the request would no longer fit this route.
        row("unbind an id holding a slash", "slash", "DELETE", "/api/v3/account/devices/a%2Fb", "",
            "bearer", 200, "account", true, "");
        row("unbind an unknown device", "", "DELETE", "/api/v3/account/devices/nope", "", "bearer",
            404, "account", false, "device_not_found");

        // Settings sync.
        row("sync items", "", "GET", "/api/v3/sync/items?namespace=settings.session", "", "bearer",
            200, "sync", true, "", {"items"});
        row("sync items without a token", "", "GET", "/api/v3/sync/items", "", "", 401, "sync",
            false, "unauthorized");
        // Nothing is stored in a new world, so 0 is the base revision that matches.
        row("sync upload", "", "PUT", "/api/v3/sync/items/settings.session/default",
            "{'base_revision':0,'payload':{'schema':'vyn.session-settings','version':1}}", "bearer",
            200, "sync", true, "", {"item"});
        // Base 3 does not match an item that was not uploaded yet. The 409 must include
        // server_item, from which a client can see what the service holds.
        row("sync upload on a stale base", "", "PUT", "/api/v3/sync/items/settings.session/default",
            "{'base_revision':3,'payload':{}}", "bearer", 409, "sync", false, "revision_conflict",
            {"server_item", "description"});
        row("sync upload without a payload", "", "PUT",
            "/api/v3/sync/items/settings.session/default", "{'base_revision':0}", "bearer", 400,
            "sync", false, "invalid_request");
        // The type of the number matters: 0 is accepted as a base above, while the text '0' is an
        // invalid request.
        row("sync upload with a text base", "", "PUT",
            "/api/v3/sync/items/settings.session/default", "{'base_revision':'0','payload':{}}",
            "bearer", 400, "sync", false, "invalid_request");

        // Traffic figures and the release check.
        row("quota", "", "GET", "/api/v3/cloud/quota", "", "bearer", 200, "quota", true, "",
            {"up", "down", "month", "enforced", "purchased_bytes"});
        row("quota without a token", "", "GET", "/api/v3/cloud/quota", "", "", 401, "quota", false,
            "unauthorized");
        // Sent without a token, so the release check has to work for a client that is not signed
        // in.
        row("release", "", "GET", "/api/v3/releases/latest?platform=windows", "", "", 200,
            "release", true, "", {"version", "notes_url", "download_url"});
        row("release without a platform", "", "GET", "/api/v3/releases/latest", "", "", 400,
            "release", false, "invalid_request");

        // Live console.
        row("heartbeat", "", "POST", "/api/v3/console/heartbeat", heartbeat, "bearer", 200,
            "console", true, "",
            {"cid", "ws", "watching", "authoritative", "need_snapshot", "up_remaining", "commands",
             "cid_conflict"});
        // The token is valid but the computer does not belong to the account, hence 403. The relay
        // routes answer 404 for a foreign computer instead.
        row("heartbeat of an unbound computer", "", "POST", "/api/v3/console/heartbeat",
            "{'cid':'other','session_id':'{session}','poll':true}", "bearer", 403, "console", false,
            "device_not_bound");
        // Same body as the accepted heartbeat. The refusal must still say which computer it
        // concerns, so "cid" is expected beside the error members.
        row("heartbeat with the quota spent", "spent", "POST", "/api/v3/console/heartbeat",
            heartbeat, "bearer", 403, "console", false, "quota_exceeded", {"cid"});
        row("heartbeat without a token", "", "POST", "/api/v3/console/heartbeat", heartbeat, "",
            401, "console", false, "unauthorized");
        row("poll", "", "GET", "/api/v3/console/commands/poll?cid={cid}&limit=16", "", "bearer",
            200, "console", true, "", {"commands", "watching", "up_remaining"});
        // The parameter is there but empty, which has to be treated like a missing one.
        row("poll without a device id", "", "GET", "/api/v3/console/commands/poll?cid=&limit=16",
            "", "bearer", 400, "console", false, "invalid_request");
        row("snapshot", "", "POST", "/api/v3/console/ports/snapshot",
            "{'cid':'{cid}','session_id':'{session}','ports':[{'port_key':'ser-0'}]}", "bearer",
            200, "console", true, "", {"need_snapshot"});
        // Leaves out the whole "ports" member, which is an invalid request rather than a snapshot
        // of no ports.
        row("snapshot without ports", "", "POST", "/api/v3/console/ports/snapshot",
            "{'cid':'{cid}','session_id':'{session}'}", "bearer", 400, "console", false,
            "invalid_request");
        row("events", "", "POST", "/api/v3/console/events",
            "{'cid':'{cid}','events':[{'port_key':'ser-0','event_type':'rx','payload_text':'hi','"
            "seq':1,'client_time':1}]}",
            "bearer", 200, "console", true, "", {"up_remaining"});
        // Differs from the accepted events in its event type, for which "rx" is one of the values
        // the service takes.
        row("events of another kind", "", "POST", "/api/v3/console/events",
            "{'cid':'{cid}','events':[{'port_key':'ser-0','event_type':'xx','payload_text':'hi'}]}",
            "bearer", 400, "console", false, "invalid_request");
        // The command has not been polled in this world, so an acknowledgement must be accepted
        // without a poll before it.
        row("ack", "", "POST", "/api/v3/console/commands/{command}/ack", "{}", "bearer", 200,
            "console", true, "", {"command_id"});
        row("ack of an unknown command", "", "POST", "/api/v3/console/commands/nope/ack", "{}",
            "bearer", 404, "console", false, "command_not_found");
        // No acknowledgement comes first, so the result route must not insist on one.
        row("result", "", "POST", "/api/v3/console/commands/{command}/result",
            "{'cid':'{cid}','status':'succeeded'}", "bearer", 200, "console", true, "",
            {"command_id"});
        // The body is a valid failure report, so the unknown id is what decides.
        row("result of an unknown command", "", "POST", "/api/v3/console/commands/nope/result",
            "{'cid':'{cid}','status':'failed','error_code':'port_closed'}", "bearer", 404,
            "console", false, "command_not_found");
        // The command exists, and "succeeded" and "failed" are taken in the rows above; any other
        // word such as "done" must not be stored as an outcome.
        row("result with another status", "", "POST", "/api/v3/console/commands/{command}/result",
            "{'cid':'{cid}','status':'done'}", "bearer", 400, "console", false, "invalid_request");

        // Relays and guest shares.
        row("targets", "", "GET", "/api/v3/relay/targets", "", "bearer", 200, "relay", true, "",
            {"devices"});
        row("targets without a token", "", "GET", "/api/v3/relay/targets?cid={cid}", "", "", 401,
            "relay", false, "unauthorized");
        row("relay session", "", "POST", "/api/v3/relay/sessions", session, "bearer", 200, "relay",
            true, "", {"relay_id", "ticket", "port_key"});
        // The computer's second port exists but does not permit relaying, so the answer is 403, as
        // against 404 for a port that is not there at all.
        row("relay session of a port without relay", "", "POST", "/api/v3/relay/sessions",
            "{'cid':'{cid}','session_id':'{session}','port_key':'tcp-1'}", "bearer", 403, "relay",
            false, "relay_not_allowed");
        row("relay session of an unknown port", "", "POST", "/api/v3/relay/sessions",
            "{'cid':'{cid}','session_id':'{session}','port_key':'x'}", "bearer", 404, "relay",
            false, "port_not_found");
        // A session id stands for one run of the console. A port key from an earlier run may mean
        // something else now, so a stale id is refused even though ser-0 exists.
        row("relay session of an earlier run", "", "POST", "/api/v3/relay/sessions",
            "{'cid':'{cid}','session_id':'old','port_key':'ser-0'}", "bearer", 409, "relay", false,
            "session_mismatch");
        // The owner is told device_not_ready; a guest joining the same offline computer gets
        // device_offline.
        row("relay session while offline", "offline", "POST", "/api/v3/relay/sessions", session,
            "bearer", 409, "relay", false, "device_not_ready");
        // The guest from the "relay" prep holds ser-0, and a port carries one relay at a time,
        // even when the second comes from the owner.
        row("relay session of a busy port", "relay", "POST", "/api/v3/relay/sessions", session,
            "bearer", 409, "relay", false, "relay_busy");
        // A computer of somebody else is reported as not found, the same as one that does not
        // exist.
        row("relay session of another account's computer", "", "POST", "/api/v3/relay/sessions",
            "{'cid':'else','session_id':'{session}','port_key':'ser-0'}", "bearer", 404, "relay",
            false, "device_not_found");
        // The guest token alone, with no account behind it, is enough to end the guest's own
        // relay.
        row("close a relay as its guest", "relay", "DELETE", "/api/v3/relay/sessions/{relay}", "",
            "guest", 200, "relay", true, "", {"closed"});
        row("close a relay as its owner", "relay", "DELETE", "/api/v3/relay/sessions/{relay}", "",
            "bearer", 200, "relay", true, "");
        // A token that is wrong gives 403, while sending none gives 401 in the next row.
        row("close a relay with another guest token", "relay", "DELETE",
            "/api/v3/relay/sessions/{relay}", "", "badguest", 403, "relay", false, "forbidden");
        row("close a relay without credentials", "relay", "DELETE",
            "/api/v3/relay/sessions/{relay}", "", "", 401, "relay", false, "unauthorized");
        row("close an unknown relay", "", "DELETE", "/api/v3/relay/sessions/nope", "", "bearer",
            404, "relay", false, "relay_not_found");
        row("join", "", "POST", "/api/v3/relay/join", "{'code':'{code}','guest_name':'Bob'}", "",
            200, "relay", true, "", {"relay_id", "ticket", "guest_token", "port_key"});
        // People paste the whole link. The code has to be found between "/s/" and the slash, with
        // the query string ignored.
        row("join by link", "", "POST", "/api/v3/relay/join",
            "{'code':'http://127.0.0.1/s/{code}/?from=mail'}", "", 200, "relay", true, "",
            {"ticket"});
        // Twelve characters in groups of four have the form of a code, so the service looks it up
        // and answers 404; "hello" does not and is refused with 400 before any lookup matters.
        row("join an unknown code", "", "POST", "/api/v3/relay/join", "{'code':'ABCD-EFGH-JKMN'}",
            "", 404, "relay", false, "share_not_found");
        row("join with what is no code", "", "POST", "/api/v3/relay/join", "{'code':'hello'}", "",
            400, "relay", false, "invalid_code");
        // The refusal must not leak a ticket, since the ticket is what a guest would go on to
        // connect with.
        row("join with a wrong passcode", "", "POST", "/api/v3/relay/join",
            "{'code':'{pcode}','passcode':'9999'}", "", 403, "relay", false, "invalid_passcode", {},
            {"ticket"});
        row("join with the passcode", "", "POST", "/api/v3/relay/join",
            "{'code':'{pcode}','passcode':'1234'}", "", 200, "relay", true, "", {"ticket"});
        // The code is valid, but this share was made with relay false, which leaves the browser as
        // its only way in.
        row("join a browser-only share", "", "POST", "/api/v3/relay/join", "{'code':'{norelay}'}",
            "", 403, "relay", false, "relay_not_allowed");
        row("join while the host is offline", "offline", "POST", "/api/v3/relay/join",
            "{'code':'{code}'}", "", 409, "relay", false, "device_offline");
        row("join a busy port", "relay", "POST", "/api/v3/relay/join", "{'code':'{code}'}", "", 409,
            "relay", false, "relay_busy");
        // Shows a guest what the code leads to before joining; it needs no token and reports
        // whether a passcode will be asked for.
        row("peek", "", "GET", "/api/v3/relay/join/{code}", "", "", 200, "relay", true, "",
            {"label", "port_name", "passcode_required", "online", "busy"});
        // The same code as in the join row above, this time without dashes, so both spellings
        // count as well formed.
        row("peek an unknown code", "", "GET", "/api/v3/relay/join/ABCDEFGHJKMN", "", "", 404,
            "relay", false, "share_not_found");
        row("peek a browser-only share", "", "GET", "/api/v3/relay/join/{norelay}", "", "", 403,
            "relay", false, "relay_not_allowed");
        row("shares of this computer", "", "GET", "/api/v3/relay/shares?cid={cid}", "", "bearer",
            200, "relay", true, "", {"shares", "revoked"});
        row("shares of the account", "", "GET", "/api/v3/relay/shares", "", "bearer", 200, "relay",
            true, "", {"shares", "revoked"});
        row("shares without a token", "", "GET", "/api/v3/relay/shares", "", "", 401, "relay",
            false, "unauthorized");
        row("create a share", "", "POST", "/api/v3/relay/shares", share, "bearer", 200, "relay",
            true, "", {"share_id", "code", "link", "expires_at", "created_at", "web", "relay"});
        row("create a share of an unknown port", "", "POST", "/api/v3/relay/shares",
            "{'cid':'{cid}','session_id':'{session}','port_key':'x','ttl_seconds':3600,'web':'view'"
            ",'relay':true}",
            "bearer", 404, "relay", false, "port_not_found");
        row("create a share for an earlier run", "", "POST", "/api/v3/relay/shares",
            "{'cid':'{cid}','session_id':'old','port_key':'ser-0','ttl_seconds':3600,'web':'view','"
            "relay':true}",
            "bearer", 409, "relay", false, "session_mismatch");
        row("create a share while offline", "offline", "POST", "/api/v3/relay/shares", share,
            "bearer", 409, "relay", false, "device_not_ready");
        // Two characters are too few, while the four of "1234" are accepted in buildWorld().
        row("create a share with a short passcode", "", "POST", "/api/v3/relay/shares",
            "{'cid':'{cid}','session_id':'{session}','port_key':'ser-0','ttl_seconds':3600,'web':'"
            "view','relay':true,'passcode':'12'}",
            "bearer", 400, "relay", false, "invalid_passcode");
        // With web "none" and relay false, nobody could use the share, so it is refused at
        // creation.
        row("create a share without a way in", "", "POST", "/api/v3/relay/shares",
            "{'cid':'{cid}','session_id':'{session}','port_key':'ser-0','ttl_seconds':3600,'web':'"
            "none','relay':false}",
            "bearer", 400, "relay", false, "no_way_in");
        // The number 3600 is fine, the text '3600' is not: durations are not converted from text.
        row("create a share with a text duration", "", "POST", "/api/v3/relay/shares",
            "{'cid':'{cid}','session_id':'{session}','port_key':'ser-0','ttl_seconds':'3600','web':"
            "'view','relay':true}",
            "bearer", 400, "relay", false, "invalid_ttl");
        row("revoke a share", "", "DELETE", "/api/v3/relay/shares/{share}", "", "bearer", 200,
            "relay", true, "", {"revoked"});
        row("revoke an unknown share", "", "DELETE", "/api/v3/relay/shares/nope", "", "bearer", 404,
            "relay", false, "share_not_found");

        // Outside the routes.
        row("unknown route", "", "GET", "/api/v3/nothing/here", "", "bearer", 404, "", false,
            "not_found");
        // The path exists for POST, so the answer is 405 and not the 404 of an unknown path.
        row("wrong method", "", "GET", "/api/v3/account/login", "", "", 405, "", false,
            "method_not_allowed");
        // An array is valid JSON, yet routes expect an object. everyRoute() sends this body by a
        // separate way, as the test client takes objects only.
        row("body that is no object", "", "POST", "/api/v3/account/login", "[1]", "", 400,
            "account", false, "invalid_json");
    }

    // Runs one row: build the world, apply the prep word, choose the credentials, send the
    // request, then check the status, the common members and the row's own lists.
    void everyRoute()
    {
        QFETCH(QString, prep);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(QString, auth);
        QFETCH(int, http);
        QFETCH(QString, type);
        QFETCH(bool, ok);
        QFETCH(QString, code);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);

        // The order matters: prepare() works on the new world and adds values that the path and
        // body below may need.
        buildWorld();
        prepare(prep);
        World &w = *m_world;
        Headers headers;
        // Stays empty for the guest cases and for none, so that no account token travels along and
        // decides the outcome in place of the guest token.
        QString token;
        if (auth == "bearer")
            token = m_values.value("token");
        else if (auth == "guest")
            headers.append({QByteArray("X-Relay-Guest-Token"), m_values.value("guest").toUtf8()});
        else if (auth == "badguest")
            headers.append({QByteArray("X-Relay-Guest-Token"), QByteArray("not-the-token")});
        QJsonObject json;
        QByteArray raw;
        // The table writes JSON with single quotes.
        const QString filled = fill(body, m_values).replace('\'', '"');
        // Just a body that starts with a bracket goes out as raw bytes; an empty body leaves json
        // as an empty object.
        if (filled.startsWith('['))
            raw = filled.toUtf8();
        else if (!filled.isEmpty())
            json = parseObject(filled);
        Reply reply;
        // The raw branch always sends a POST to the path as written, without placeholders, token
        // or extra headers. A row with an array body has to fit those limits.
        if (raw.isEmpty()) {
            reply = w.client->request(method, fill(path, m_values), json, token, headers);
        } else {
            // A body that is valid JSON but no object.
            QNetworkRequest request(QUrl(w.url(path)));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
            // The reply object belongs to the caller, hence the deleteLater() once its status and
            // body have been read.
            QNetworkReply *r = w.client->manager().post(request, raw);
            QVERIFY(testsupport::waitUntil([r] { return r->isFinished(); }));
            reply.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply.json = QJsonDocument::fromJson(r->readAll()).object();
            r->deleteLater();
        }
        QCOMPARE(reply.status, http);
        QCOMPARE(reply.json.value("type").toString(), type);
        // toString() gives an empty text for a missing member too, so this second check is what
        // tells a missing type from an empty one.
        QCOMPARE(reply.json.contains("type"), !type.isEmpty());
        QCOMPARE(reply.json.value("status").toBool(), ok);
        // toBool() turns a missing or non-boolean status into false, which would pass for a
        // refusal; this makes sure a real boolean was sent.
        QVERIFY(reply.json.value("status").isBool());
        // Clients rely on both members of a refusal: the code to act on and the description to
        // show.
        if (!ok) {
            QCOMPARE(reply.json.value("code").toString(), code);
            QVERIFY(reply.json.value("description").isString());
        }
        for (const QString &member : present)
            QVERIFY2(reply.json.contains(member), qPrintable(member));
        for (const QString &member : absent)
            QVERIFY2(!reply.json.contains(member), qPrintable(member));
    }

    // What the log keeps of each request: the headers the client is expected to set.
    void logKeepsTheRequestHeaders()
    {
        buildWorld();
        World &w = *m_world;
        // Building the world has already produced log entries, so later ones are picked out by
        // sequence number.
        const qint64 since = w.standin.log().lastSeq();
        // Neither the relay nor the refresh token below exists. The replies are ignored, because
        // the log must keep refused requests as well.
        w.client->request("DELETE", "/api/v3/relay/sessions/r%2F1?x=1", {}, {},
                          {{"X-Relay-Guest-Token", "g-1"}, {"Accept-Language", "zh-CN,zh;q=0.9"}});
        w.client->request("POST", "/api/v3/account/logout", {{"refresh_token", "r"}}, "tok");
        const QList<standin::LogEntry> entries = w.standin.log().entries(since);
        // Checked before the entries are indexed, since the test leaves here if one is missing.
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].kind, QString("http"));
        QCOMPARE(entries[0].method, QString("DELETE"));
        // The log stores the decoded path, so r%2F1 reads as r/1, with the query kept apart from
        // it.
        QCOMPARE(entries[0].path, QString("/api/v3/relay/sessions/r/1"));
        QCOMPARE(entries[0].query, QString("x=1"));
        QCOMPARE(entries[0].guestToken, QByteArray("g-1"));
        QCOMPARE(entries[0].acceptLanguage, QByteArray("zh-CN,zh;q=0.9"));
        // Without a token the client sends no Authorization header at all, not an empty one.
        QVERIFY(entries[0].authorization.isEmpty());
        QCOMPARE(entries[1].authorization, QByteArray("Bearer tok"));
        QCOMPARE(entries[1].contentType, QByteArray("application/json"));
        QCOMPARE(QJsonDocument::fromJson(entries[1].body).object().value("refresh_token"),
                 QJsonValue("r"));
    }

    // A route's next reply replaced: its status, its body's kind, late or never.
    void replacedReplies_data()
    {
        using Kind = standin::CloudStandin::BodyKind;
        // The enum travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("kind");
        // 0 keeps the default status, which is 200 for most kinds and 502 for an HTML page.
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("drop");
        // The status the client sees; 0 stands for a connection closed without any HTTP reply.
        QTest::addColumn<int>("http");
        QTest::addColumn<QString>("contentType"); // expected start
        QTest::addColumn<QString>("bodyStart");
        // Whether the login behind the reply took place, which the test reads from the number of
        // tokens in the service.
        QTest::addColumn<bool>("routeRan");

        // The status changes but the body is the route's own. QJsonObject writes its members in
        // sorted order, which puts access_token first.
        QTest::newRow("status of the route's reply")
            << int(Kind::Route) << 401 << 0 << false << 401 << "application/json"
            << "{'access_token'" << true;
        QTest::newRow("untyped") << int(Kind::Untyped) << 0 << 0 << false << 200
                                 << "application/json"
                                 << "{" << true;
        QTest::newRow("array") << int(Kind::Array) << 0 << 0 << false << 200 << "application/json"
                               << "[{" << true;
        // The body is replaced by the object set in the test, so the login does not run and
        // creates no token.
        QTest::newRow("given object")
            << int(Kind::Json) << 0 << 0 << false << 200 << "application/json"
            << "{'type':'news'}" << false;
        // Nothing is sent as a body, and then no content type may be announced either.
        QTest::newRow("empty body") << int(Kind::Empty) << 0 << 0 << false << 200 << ""
                                    << "" << false;
        QTest::newRow("html error") << int(Kind::Html) << 0 << 0 << false << 502 << "text/html"
                                    << "<!DOCTYPE html>" << false;
        QTest::newRow("html with a status")
            << int(Kind::Html) << 404 << 0 << false << 404 << "text/html"
            << "<!DOCTYPE html>" << false;
        // The text breaks off inside a value, so it is labelled as JSON but cannot be parsed.
        QTest::newRow("broken json")
            << int(Kind::Garbage) << 0 << 0 << false << 200 << "application/json"
            << "{'type':'acc" << false;
        // The delay holds back the genuine reply, so the login still takes effect.
        QTest::newRow("late") << int(Kind::Route) << 0 << 600 << false << 200 << "application/json"
                              << "{" << true;
        QTest::newRow("dropped") << int(Kind::Route) << 0 << 0 << true << 0 << ""
                                 << "" << false;
    }

    // Replaces the reply to a login, checks what the client receives and whether the route ran,
    // then logs in again to see that the service is back to normal.
    void replacedReplies()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(int, delayMs);
        QFETCH(bool, drop);
        QFETCH(int, http);
        QFETCH(QString, contentType);
        QFETCH(QString, bodyStart);
        QFETCH(bool, routeRan);
        // The same single-quote notation as in the route table.
        bodyStart.replace('\'', '"');

        buildWorld();
        World &w = *m_world;
        standin::CloudStandin::ReplyOverride change;
        change.method = "POST";
        change.path = "/api/v3/account/login";
        change.body = standin::CloudStandin::BodyKind(kind);
        change.status = status;
        // Set for every row, though it shows up just in the one of kind Json.
        change.json = {{"type", "news"}};
        change.delayMs = delayMs;
        change.drop = drop;
        // The client sends a request again once when its connection closes unanswered.
        change.count = drop ? 3 : 1;
        w.standin.overrideReply(change);
        const qint64 logBefore = w.standin.log().lastSeq();
        // A login that runs stores new tokens, which makes this count the sign that the route was
        // reached.
        const int tokensBefore = w.standin.service().state().tokens.size();
        QElapsedTimer timer;
        timer.start();
        const QJsonObject login{{"email", w.email}, {"password", "correct horse"}};
        const Reply replaced = w.client->post("/api/v3/account/login", login);
        // Separates a request that ended, if only with an error, from one that was still waiting
        // when the client gave up.
        QVERIFY(replaced.finished);
        QCOMPARE(replaced.status, http);
        // The empty case is compared by itself because every text starts with an empty one, and
        // startsWith() would pass for anything.
        QVERIFY2(contentType.isEmpty()
                     ? replaced.contentType.isEmpty()
                     : QString::fromUtf8(replaced.contentType).startsWith(contentType),
                 replaced.contentType.constData());
        QVERIFY2(bodyStart.isEmpty() ? replaced.body.isEmpty()
                                     : QString::fromUtf8(replaced.body).startsWith(bodyStart),
                 replaced.body.constData());
        if (drop) {
            QCOMPARE(replaced.error, QNetworkReply::RemoteHostClosedError);
            // The first attempt and the repeat are both logged even though neither was answered.
            QVERIFY(w.standin.log().entries(logBefore).size() >= 2);
            // Three drops were ordered and the client may have used two. One left over would
            // swallow the login below.
            w.standin.clearReplyOverrides();
        }
        // Allows 50 ms for timer inaccuracy: the 600 ms row must take at least 550 ms.
        if (delayMs > 0)
            QVERIFY(timer.elapsed() >= delayMs - 50);
        // Only the type is taken out; the rest of the login reply has to survive.
        if (kind == int(standin::CloudStandin::BodyKind::Untyped))
            QVERIFY(!replaced.json.contains("type") && replaced.json.contains("access_token"));
        // Works in both directions: kinds that replace the body, and dropped requests, must leave
        // no token behind.
        QCOMPARE(w.standin.service().state().tokens.size() > tokensBefore, routeRan);
        // Only the next reply: the one after is the route's own.
        const Reply next = w.client->post("/api/v3/account/login", login);
        QCOMPARE(next.status, 200);
        QCOMPARE(next.json.value("type").toString(), QString("account"));
    }

    // The control routes reach the levers they name; without the key they refuse.
    void controlRoutes()
    {
        buildWorld();
        World &w = *m_world;
        // The server's own key, without which its control routes answer 401.
        const Headers key{{QByteArray("X-Standin-Key"), w.standin.controlKey().toUtf8()}};
        // Calls a control route with the key, records a failure unless "ok" is true, and returns
        // the reply so that a caller can look further into it.
        auto control = [&](const QByteArray &method, const QString &route,
                           const QJsonObject &body = {}) {
            const Reply reply = w.client->request(method, "/_standin/" + route, body, {}, key);
            // QVERIFY2 contains a bare return, which would not compile in a lambda that returns an
            // object. Wrapped in one that returns nothing, it records the failure and the outer
            // lambda still returns the reply.
            [&] {
                QVERIFY2(reply.json.value("ok").toBool(), qPrintable(route + ": " + reply.body));
            }();
            return reply.json;
        };
        standin::StandinService &service = w.standin.service();
        const Headers wrongKey{{QByteArray("X-Standin-Key"), QByteArray("nope")}};
        // A wrong key and, in the next check, no key at all are refused alike.
        QCOMPARE(w.client->request("GET", "/_standin/shares", {}, {}, wrongKey).status, 401);
        QCOMPARE(w.client->get("/_standin/shares").status, 401);

        control("POST", "accounts/hold", {{"hold", true}});
        QVERIFY(service.state().holdNewAccounts);
        // Created unconfirmed and then confirmed, because the login further down succeeds for a
        // confirmed account only.
        control("POST", "accounts",
                {{"email", "cy@example.org"}, {"password", "long enough"}, {"confirmed", false}});
        control("POST", "accounts/confirm", {{"email", "cy@example.org"}});
        w.client->post("/api/v3/account/register/code", {{"email", "dee@example.org"}});
        QCOMPARE(control("GET", "codes").value("codes").toArray().at(0).toObject().value("email"),
                 QJsonValue("dee@example.org"));
        // Has to come before cy logs in, as the lifetime is read from that login's reply.
        control("POST", "tokens", {{"expires_in", 77}, {"refresh", "omit"}});
        const QJsonObject cy = w.client
                                   ->post("/api/v3/account/login", {{"email", "cy@example.org"},
                                                                    {"password", "long enough"}})
                                   .json;
        QCOMPARE(cy.value("expires_in").toInt(), 77);
        QCOMPARE(service.state().refreshMode, standin::RefreshMode::Omit);
        // One login gives one token to expire. Expiring does not remove it, so the revocation that
        // follows still finds 1.
        QCOMPARE(control("POST", "tokens/expire", {{"email", "cy@example.org"}})
                     .value("expired")
                     .toInt(),
                 1);
        QCOMPARE(control("POST", "tokens/revoke", {{"email", "cy@example.org"}})
                     .value("revoked")
                     .toInt(),
                 1);
        control("POST", "release", {{"version", "9.9.9"}});
        QCOMPARE(w.client->get("/api/v3/releases/latest?platform=windows").json.value("version"),
                 QJsonValue("9.9.9"));
        // Goes in as text and comes back as a number. toInteger() is needed because 3000000000
        // does not fit the int that toInt() returns.
        control("POST", "quota", {{"email", w.email}, {"up_used", "3000000000"}});
        QCOMPARE(control("GET", "quota?email=" + w.email)
                     .value("quota")
                     .toObject()
                     .value("up")
                     .toObject()
                     .value("used")
                     .toInteger(),
                 3000000000LL);

        // The two levers set here and in the next line are then read the way a client learns of
        // them, from a poll.
        control("POST", "browser/watch", {{"cid", w.cid}, {"authoritative", false}});
        control("POST", "browser/socket", {{"offer", false}});
        const QJsonObject state =
            w.client->get("/api/v3/console/commands/poll?cid=" + w.cid + "&limit=16", w.token).json;
        QCOMPARE(state.value("watching"), QJsonValue(true));
        QCOMPARE(state.value("authoritative"), QJsonValue(false));
        QCOMPARE(state.value("ws"), QJsonValue(false));
        // Unlike the relay routes, this lever accepts the session id of an earlier run, so a test
        // can queue a command that is out of date on arrival.
        const QString id = control("POST", "browser/commands",
                                   {{"cid", w.cid},
                                    {"command", "send_text"},
                                    {"port_key", "ser-0"},
                                    {"share_id", m_values.value("share")},
                                    {"session_id", "old"},
                                    {"payload", QJsonObject{{"text", "x"}}}})
                               .value("command_id")
                               .toString();
        // The command from buildWorld() is listed as well, so the new one is looked for at the
        // end.
        const QJsonArray commands =
            control("GET", "browser/commands?cid=" + w.cid).value("commands").toArray();
        QCOMPARE(commands.last().toObject().value("command_id"), QJsonValue(id));
        QCOMPARE(commands.last().toObject().value("session_id"), QJsonValue("old"));
        QCOMPARE(commands.last().toObject().value("share_id"), QJsonValue(m_values.value("share")));
        // While confirmations are withheld, the reply to a result lacks the command_id that the
        // "result" row requires.
        control("POST", "browser/confirmations", {{"withhold", true}});
        QVERIFY(!w.client
                     ->post("/api/v3/console/commands/" + id + "/result",
                            {{"cid", w.cid}, {"status", "succeeded"}}, w.token)
                     .json.contains("command_id"));
        // Sent as the computer would send it, then read back from the browser's side.
        w.client->post("/api/v3/console/events",
                       {{"cid", w.cid},
                        {"events", QJsonArray{QJsonObject{{"port_key", "ser-0"},
                                                          {"event_type", "rx"},
                                                          {"payload_text", "hey"}}}}},
                       w.token);
        QCOMPARE(control("GET", "browser/events?cid=" + w.cid)
                     .value("events")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("payload_text"),
                 QJsonValue("hey"));

        control("POST", "devices", {{"cid", w.cid}, {"snapshot_pending", true}});
        QCOMPARE(w.client->get("/api/v3/relay/targets", w.token)
                     .json.value("devices")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("snapshot_pending"),
                 QJsonValue(true));
        control("POST", "devices", {{"cid", w.cid}, {"offline", true}});
        QVERIFY(control("GET", "devices").value("devices").toObject().contains(w.cid));
        QCOMPARE(w.client->get("/api/v3/relay/join/" + m_values.value("code")).json.value("online"),
                 QJsonValue(false));
        // Puts the computer back online; otherwise the join below would be refused with
        // device_offline.
        control("POST", "devices",
                {{"cid", w.cid}, {"offline", false}, {"snapshot_pending", false}});
        control("POST", "shares/web-guests",
                {{"share_id", m_values.value("share")}, {"names", QJsonArray{"Eve"}}});
        QCOMPARE(control("GET", "shares").value("shares").toArray().size(), 3);
        // The lever finds the share by its code, and an expired share disappears from the list: 3
        // becomes 2.
        control("POST", "shares/expire", {{"code", m_values.value("pcode")}});
        QCOMPARE(control("GET", "shares").value("shares").toArray().size(), 2);

        // Relay levers.
        const Reply join = w.client->post("/api/v3/relay/join", {{"code", m_values.value("code")}});
        // A tap is opened for the ticket of the join above and reports the port it listens on,
        // where 0 would mean that there is none.
        const quint16 tap = quint16(
            control("POST", "taps", {{"ticket", join.json.value("ticket")}}).value("port").toInt());
        QVERIFY(tap != 0);
        QCOMPARE(control("GET", "relays").value("relays").toArray().size(), 1);
        control("POST", "gateway", {{"delay_ms", 10}});
        // Joining hands out a ticket but opens no connection, so there is nobody to notify. The
        // same holds for the sockets closed next.
        QCOMPARE(control("POST", "gateway/rate-limited", {{"limit_bytes_per_sec", "4096"}})
                     .value("sent")
                     .toInt(),
                 0);
        QCOMPARE(control("POST", "sockets/close", {{"cid", w.cid}, {"code", 4000}})
                     .value("closed")
                     .toInt(),
                 0);
        // Replies: a bad kind is refused, a good one applies once and can be cleared.
        QCOMPARE(w.client
                     ->request("POST", "/_standin/replies",
                               {{"path", "/api/v3/cloud/quota"}, {"body", "nonsense"}}, {}, key)
                     .status,
                 400);
        // Five replies are ordered and one is used by the next request; the DELETE has to discard
        // the other four, or the second request would get 503 too.
        control("POST", "replies",
                {{"path", "/api/v3/cloud/quota"}, {"status", 503}, {"count", 5}});
        QCOMPARE(w.client->get("/api/v3/cloud/quota", w.token).status, 503);
        control("DELETE", "replies");
        QCOMPARE(w.client->get("/api/v3/cloud/quota", w.token).status, 200);
        control("DELETE", "log");
        // Neither the DELETE nor this GET may show up, so requests to the control routes stay out
        // of the log.
        QCOMPARE(control("GET", "log").value("entries").toArray().size(), 0);
        QCOMPARE(w.client->request("GET", "/_standin/nothing", {}, {}, key).status, 404);
    }

    // The title is the text expected in the page's h1 heading.
    void pages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("http");
        QTest::addColumn<QString>("title");
        QTest::newRow("terms") << "/terms" << 200 << "Terms of Service";
        QTest::newRow("privacy") << "/privacy" << 200 << "Privacy Policy";
        QTest::newRow("traffic") << "/telemetry/traffic" << 200 << "Cloud Traffic";
        // No share has this code, and the API answers 404 for it, yet the invitation page is
        // served.
        QTest::newRow("invite link") << "/s/ABCDEFGHJKMN" << 200 << "Invitation";
        QTest::newRow("release notes") << "/releases/6.6.8" << 200 << "Release 6.6.8";
        // An unknown page is an HTML page as well, not the JSON refusal of the API.
        QTest::newRow("unknown page") << "/nothing" << 404 << "Not Found";
    }

    void pages()
    {
        QFETCH(QString, path);
        QFETCH(int, http);
        QFETCH(QString, title);
        buildWorld();
        const Reply page = m_world->client->get(path);
        QCOMPARE(page.status, http);
        QVERIFY(page.contentType.startsWith("text/html"));
        // On failure the whole page is printed as the message.
        QVERIFY2(page.body.contains("<h1>" + title.toUtf8() + "</h1>"), page.body.constData());
    }

    // The share link the service gives is one of its pages.
    void shareLinkIsAPage()
    {
        buildWorld();
        // Read from the service itself, as the routes give the link to the account that owns the
        // share.
        const QString link =
            m_world->standin.service().allShares().at(0).toObject().value("link").toString();
        QVERIFY(link.startsWith(m_world->standin.baseAddress() + "/s/"));
        // The client takes paths, so the base address is cut off the front of the link.
        const Reply page = m_world->client->get(link.mid(m_world->standin.baseAddress().size()));
        QCOMPARE(page.status, 200);
    }

    void onlyLoopbackAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("taken");
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("127.0.0.2") << "127.0.0.2" << true;
        QTest::newRow("::1") << "::1" << true;
        QTest::newRow("any IPv4") << "0.0.0.0" << false;
        QTest::newRow("any IPv6") << "::" << false;
        QTest::newRow("private") << "192.168.1.10" << false;
        // The IPv4 loopback address written in IPv6 form must be recognised as loopback.
        QTest::newRow("mapped loopback") << "::ffff:127.0.0.1" << true;
        QTest::newRow("none") << "" << false;
    }

    // Checks the rule twice for refused addresses: in the static test and in start(), which must
    // fail and say why.
    void onlyLoopbackAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, taken);
        QCOMPARE(standin::CloudStandin::isAllowedAddress(QHostAddress(address)), taken);
        if (taken)
            return; // listening on each would need that address configured
        // A server of its own, since no world can be built on an address that is refused.
        standin::CloudStandin refused;
        standin::CloudStandin::Options options;
        options.address = QHostAddress(address);
        QString error;
        QVERIFY(!refused.start(options, &error));
        QVERIFY2(error.contains("only 127.0.0.0/8 and ::1"), qPrintable(error));
    }

    // The base ends in a colon because the port that follows differs from run to run.
    void listensOnOtherLoopbackAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("base");
        QTest::newRow("127.0.0.2") << "127.0.0.2"
                                   << "http://127.0.0.2:";
        // An IPv6 address needs brackets in a URL, or its colons could not be told from the one
        // before the port.
        QTest::newRow("::1") << "::1"
                             << "http://[::1]:";
    }

    // Starts the server on the row's address and fetches the release through it, which shows that
    // it is reachable there and not just that start() returned true.
    void listensOnOtherLoopbackAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, base);
        // A plain world without sign-in is enough, because the release route needs no token.
        World world;
        standin::CloudStandin::Options options;
        options.address = QHostAddress(address);
        QVERIFY(world.start(options));
        QVERIFY(world.standin.baseAddress().startsWith(base));
        const Reply release = world.client->get("/api/v3/releases/latest?platform=windows");
        QCOMPARE(release.status, 200);
        QCOMPARE(release.json.value("version").toString(), QString("6.6.8"));
    }
};

// The moc include after this belongs to the Q_OBJECT class above: as it is declared in a source
// file and not in a header, its meta-object code has to be compiled into this same unit.
PELORIN_TEST_MAIN(TestRoutes)
#include "tst_routes.moc"
