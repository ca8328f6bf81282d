/*
 * Drives the NetworkServices singleton against a service on loopback and checks both ends: the
 * request the service logged and the signal that its reply led to. Most tests go through send,
 * which clears the recorder, runs one call and waits for the reply, and then read the log from a
 * mark taken before. The singleton, its proxy and time-out, the consent, "ValueL" and the VYN_HOST
 * variable are shared by the tests, so whatever changes them must put them back. The same program
 * also runs as a child that prints one header, see main.
 */
#include "cloud_fixture.h"

#include "cloud/network_services.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

using namespace cloudtest;

using Op = std::function<void(NetworkServices *)>;
// Makes the callable known to the meta-type system, so that a row can carry the call it makes as a
// column of its table.
Q_DECLARE_METATYPE(Op)

namespace {

const QString kToken = QStringLiteral("tok-1");

// Bytes that are not a JSON object give an empty object and no error, so a broken body shows up as
// a failed comparison.
QJsonObject parse(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// Opens the store that the child branch of main also writes "ValueL" to; the organization and
// application names must stay the same in both places.
QSettings settings()
{
    return QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
}

// The texts of networkError, restated from what the user is to read.
const QString kUnexpected =
    QStringLiteral("The server returned an unexpected response. Please try again later.");
// Expected for a 404 or 405 whose body carries no type.
const QString kNotOffered = QStringLiteral(
    "The server does not offer this feature yet. The service may be under maintenance or being "
    "upgraded; please try again later or check for a newer version.");
// Expected for a 401 or 403 without a typed body. A typed refusal with the same status goes to its
// own signal instead and does not show this text.
const QString kDeclined =
    QStringLiteral("The server declined the request. Please sign in again and retry.");
const QString kInternal =
    QStringLiteral("The server encountered an internal error. Please try again later.");
const QString kTimedOut = QStringLiteral(
    "The server did not respond in time. Please check your network connection and try again.");
const QString kNoConnection = QStringLiteral(
    "Could not connect to the server. Please check your network connection and try again.");
const QString kProxy =
    QStringLiteral("The proxy server could not be reached. Please check your proxy settings.");
const QString kTls = QStringLiteral("A secure connection to the server could not be established. "
                                    "Please check your network environment.");

} // namespace

class TestNetworkServices : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase and kept for the whole run. Members are destroyed in reverse order,
    // so the recorder goes before the service.
    std::unique_ptr<Service> m_service;
    std::unique_ptr<SignalRecorder> m_signals;
    // There is one instance for the process, so a time-out or proxy set by one test is still in
    // force in the next unless it is undone.
    NetworkServices *net() { return NetworkServices::instance(); }

    // Sends through `op` and waits for its reply to finish.
    bool send(const Op &op, int replies = 1)
    {
        // Clearing comes before the call, so that the names and the count of finished replies
        // belong to this call alone. The wait is for finished replies and not for a signal, which
        // lets a test prove that a reply led to no signal at all.
        m_signals->clear();
        op(net());
        return m_signals->waitFinished(replies);
    }

    // Has to be called before the request it is meant for, with the path that request will use.
    // cleanup clears the overrides, so one that was not used up does not reach a later row.
    void overrideNext(const QString &path, standin::CloudStandin::BodyKind body, int status,
                      const QJsonObject &json = {}, int delayMs = 0)
    {
        m_service->overrideNext(path, body, status, json, delayMs);
    }

private slots:
    // The service is started first because its start also points VYN_HOST at it, as
    // addressReadAtEachCall relies on. Consent is given last but before the first request: without
    // it nothing except the release check goes out.
    void initTestCase()
    {
        m_service = std::make_unique<Service>();
        QVERIFY(m_service->start());
        m_signals = std::make_unique<SignalRecorder>(net());
        setConsent(true);
    }

    // Runs after each row, also after a failed one, so a check that leaves a test early does not
    // pass on a short time-out, a language or a withdrawn consent. The proxy and VYN_HOST are not
    // covered here; the tests that change them put them back in their own bodies.
    void cleanup()
    {
        m_service->standin.clearReplyOverrides();
        net()->setTransferTimeout(10000);
        settings().remove(QStringLiteral("ValueL"));
        setConsent(true);
    }

    // "ValueL" and the system locale choose the language the service answers in. The
    // system locale is read once per process, so each row runs in a child of this test.
    void acceptLanguage_data()
    {
        QTest::addColumn<int>("valueL");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray zh("zh-CN,zh;q=0.9,en;q=0.8");
        // 0 follows the system, and there only zh_CN of the locales tried leads to Chinese; the
        // zh_TW and zh_HK rows below expect English.
        QTest::newRow("follow system, zh_CN") << 0 << "zh_CN.UTF-8" << zh;
        QTest::newRow("follow system, zh_TW") << 0 << "zh_TW.UTF-8" << QByteArray("en");
        QTest::newRow("follow system, zh_HK") << 0 << "zh_HK.UTF-8" << QByteArray("en");
        QTest::newRow("follow system, de_DE") << 0 << "de_DE.UTF-8" << QByteArray("en");
        QTest::newRow("Chinese on any system") << 1 << "de_DE.UTF-8" << zh;
        QTest::newRow("English on a Chinese system") << 2 << "zh_CN.UTF-8" << QByteArray("en");
        // A value outside 0 to 2 does not fall back to the system's language: on a zh_CN system
        // that would give the Chinese header.
        QTest::newRow("unknown value") << 5 << "zh_CN.UTF-8" << QByteArray("en");
    }
    void acceptLanguage()
    {
        QFETCH(int, valueL);
        QFETCH(QString, locale);
        QFETCH(QByteArray, expected);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This variable sends the child into the short branch of main, which prints the header and
        // ends. Without it the child would run the whole test program again, this row included.
        env.insert(QStringLiteral("PELORIN_ACCEPT_LANGUAGE_PROBE"), QString::number(valueL));
        // LC_ALL outranks the other locale variables, so whatever the calling environment sets for
        // a single category has no effect on the child.
        env.insert(QStringLiteral("LC_ALL"), locale);
        env.insert(QStringLiteral("LANG"), locale);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        // The exit code is checked before the output, so a child that failed is reported as such
        // and not as a wrong header.
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().trimmed(), expected);
    }

    // Only the headers of the request's own credentials: no "Bearer " for an empty token,
    // the guest token alone when it is given.
    void requestHeaders_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("guestToken");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("none") << ""
                              << "" << QList<QByteArray>{"Accept-Language"} << QByteArray();
        // The token is sent as UTF-8: the letter ö becomes the two bytes c3 b6.
        QTest::newRow("bearer") << "tök"
                                << "" << QList<QByteArray>{"Accept-Language", "Authorization"}
                                << QByteArray("Bearer t\xc3\xb6k");
        QTest::newRow("guest") << ""
                               << "g-1"
                               << QList<QByteArray>{"Accept-Language", "X-Relay-Guest-Token"}
                               << QByteArray();
    }
    void requestHeaders()
    {
        QFETCH(QString, token);
        QFETCH(QString, guestToken);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(QByteArray, authorization);
        // requestFor only builds the request. Nothing is sent here, so neither the recorder nor
        // the service's log is involved.
        const QNetworkRequest request = net()->requestFor(
            m_service->url("/api/v3/x"), QStringLiteral("relayop:1"), token, guestToken);
        // The whole list is compared, in order, so a header that is added for no reason fails the
        // row as much as a missing one.
        QCOMPARE(request.rawHeaderList(), headers);
        QCOMPARE(request.rawHeader("Authorization"), authorization);
        // An absent header reads as an empty array, which equals the empty guest token of the
        // first two rows; the list compared above is what tells absent from empty.
        QCOMPARE(request.rawHeader("X-Relay-Guest-Token"), guestToken.toUtf8());
        // The route tag travels in the request's User attribute and not in a header, so the
        // service does not see it.
        QCOMPARE(request.attribute(QNetworkRequest::User).toString(), QString("relayop:1"));
        // The same 10000 ms that cleanup sets again after each row.
        QCOMPARE(net()->transferTimeout(), 10000);
    }

    // Every request of the service as the stand-in received it, and the signal its typed
    // reply reached (a refusal of the made-up token still carries the route's type).
    void requests_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        // Empty in this column and the next means that the request must not carry the credential.
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QByteArray>("guestToken");
        QTest::addColumn<QString>("body"); // JSON; empty: no body
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("tag"); // the signal's second argument, if it has one
        const QByteArray bearer = "Bearer " + kToken.toUtf8();
        // Captured by value in the calls below: the rows are run after this function has returned,
        // so a reference to this local would dangle. kToken stands at namespace scope and needs no
        // capture.
        const QString cid = QStringLiteral("5f3a1c20-1b2e-0001-a099-0123456789ab");

        QTest::newRow("fetchAccount")
            << Op([](NetworkServices *n) { n->fetchAccount(kToken); }) << "GET"
            << "/api/v3/account/me"
            << "" << bearer << QByteArray() << ""
            << "accountResponse"
            << "";
        QTest::newRow("fetchAccountDevices")
            << Op([](NetworkServices *n) { n->fetchAccountDevices(kToken); }) << "GET"
            << "/api/v3/account/devices"
            << "" << bearer << QByteArray() << ""
            << "accountResponse"
            << "";
        QTest::newRow("sendRegisterCode")
            << Op([](NetworkServices *n) { n->sendRegisterCode("ann@example.org"); }) << "POST"
            << "/api/v3/account/register/code"
            << "" << QByteArray() << QByteArray() << R"({"email":"ann@example.org"})"
            << "accountResponse"
            << "";
        // The blanks around and inside the password must arrive untouched, since a trimmed
        // password would be a different one.
        QTest::newRow("registerAccount")
            << Op([cid](NetworkServices *n) {
                   n->registerAccount("ann@example.org", "Ann", " pass word ", "123456", cid,
                                      "Linux · 89AB", "6.6.8");
               })
            << "POST"
            << "/api/v3/account/register"
            << "" << QByteArray() << QByteArray()
            << QString(R"({"email":"ann@example.org","username":"Ann","password":" pass word ",)"
                       R"("code":"123456","cid":"%1","device_name":"Linux · 89AB",)"
                       R"("client_version":"6.6.8"})")
                   .arg(cid)
            << "accountResponse"
            << "";
        QTest::newRow("loginAccount")
            << Op([cid](NetworkServices *n) {
                   n->loginAccount("ann@example.org", "pw", cid, "Lab", "6.6.8");
               })
            << "POST"
            << "/api/v3/account/login"
            << "" << QByteArray() << QByteArray()
            << QString(R"({"email":"ann@example.org","password":"pw","cid":"%1",)"
                       R"("device_name":"Lab","client_version":"6.6.8"})")
                   .arg(cid)
            << "accountResponse"
            << "";
        // No bearer here: the refresh token in the body is the only credential of this request.
        QTest::newRow("refreshAccountToken")
            << Op([cid](NetworkServices *n) { n->refreshAccountToken("rt-1", cid); }) << "POST"
            << "/api/v3/account/token/refresh"
            << "" << QByteArray() << QByteArray()
            << QString(R"({"refresh_token":"rt-1","cid":"%1"})").arg(cid) << "accountResponse"
            << "";
        // Needs both credentials, the access token in the header and the refresh token in the
        // body.
        QTest::newRow("logoutAccount")
            << Op([](NetworkServices *n) { n->logoutAccount(kToken, "rt-1"); }) << "POST"
            << "/api/v3/account/logout"
            << "" << bearer << QByteArray() << R"({"refresh_token":"rt-1"})"
            << "accountResponse"
            << "";
        QTest::newRow("bindDevice")
            << Op([cid](NetworkServices *n) { n->bindDevice(kToken, cid, "Lab", "6.6.8"); })
            << "POST"
            << "/api/v3/account/devices/bind"
            << "" << bearer << QByteArray()
            << QString(R"({"cid":"%1","device_name":"Lab","client_version":"6.6.8"})").arg(cid)
            << "accountResponse"
            << "";
        // The device id is part of the path, and the request has neither a body nor a content
        // type.
        QTest::newRow("unbindAccountDevice")
            << Op([](NetworkServices *n) { n->unbindAccountDevice(kToken, "dev-9"); }) << "DELETE"
            << "/api/v3/account/devices/dev-9"
            << "" << bearer << QByteArray() << ""
            << "accountResponse"
            << "";
        QTest::newRow("fetchSyncItems")
            << Op([](NetworkServices *n) { n->fetchSyncItems(kToken, "settings.session"); })
            << "GET"
            << "/api/v3/sync/items"
            << "namespace=settings.session" << bearer << QByteArray() << ""
            << "syncResponse"
            << "";
        // An empty namespace leaves the parameter out altogether, so the query is empty and not
        // "namespace=".
        QTest::newRow("fetchSyncItems, no namespace")
            << Op([](NetworkServices *n) { n->fetchSyncItems(kToken, ""); }) << "GET"
            << "/api/v3/sync/items"
            << "" << bearer << QByteArray() << ""
            << "syncResponse"
            << "";
        // A base revision of 0 is a real value and must be sent; it is not treated like an empty
        // field.
        QTest::newRow("putSyncItem")
            << Op([](NetworkServices *n) {
                   n->putSyncItem(kToken, "settings.session", "default", 0,
                                  {{"schema", "vyn.session-settings"}});
               })
            << "PUT"
            << "/api/v3/sync/items/settings.session/default"
            << "" << bearer << QByteArray()
            << R"({"base_revision":0,"payload":{"schema":"vyn.session-settings"}})"
            << "syncResponse"
            << "";
        QTest::newRow("fetchCloudQuota")
            << Op([](NetworkServices *n) { n->fetchCloudQuota(kToken); }) << "GET"
            << "/api/v3/cloud/quota"
            << "" << bearer << QByteArray() << ""
            << "cloudQuotaResponse"
            << "";
        // Carries no credentials, and it is the one request that consentGate expects to go out
        // without consent.
        QTest::newRow("fetchLatestRelease")
            << Op([](NetworkServices *n) { n->fetchLatestRelease("windows"); }) << "GET"
            << "/api/v3/releases/latest"
            << "platform=windows" << QByteArray() << QByteArray() << ""
            << "releaseResponse"
            << "";
        QTest::newRow("consoleHeartbeat")
            << Op([cid](NetworkServices *n) {
                   n->consoleHeartbeat(
                       kToken,
                       {{"cid", cid}, {"session_id", "s1"}, {"version", "6.6.8"}, {"poll", true}});
               })
            << "POST"
            << "/api/v3/console/heartbeat"
            << "" << bearer << QByteArray()
            << QString(R"({"cid":"%1","session_id":"s1","version":"6.6.8","poll":true})").arg(cid)
            << "consoleResponse"
            << "";
        // Unlike the namespace above, an empty cid stays in the query as "cid=".
        QTest::newRow("consolePollCommands, empty cid")
            << Op([](NetworkServices *n) { n->consolePollCommands(kToken, "", 16); }) << "GET"
            << "/api/v3/console/commands/poll"
            << "cid=&limit=16" << bearer << QByteArray() << ""
            << "consoleResponse"
            << "";
        // The blank becomes %20 and the ampersand %26. Left as it is, the ampersand would end the
        // cid at "a b" and start another parameter named "c".
        QTest::newRow("consolePollCommands")
            << Op([](NetworkServices *n) { n->consolePollCommands(kToken, "a b&c", 7); }) << "GET"
            << "/api/v3/console/commands/poll"
            << "cid=a%20b%26c&limit=7" << bearer << QByteArray() << ""
            << "consoleResponse"
            << "";
        QTest::newRow("consolePostSnapshot")
            << Op([cid](NetworkServices *n) {
                   n->consolePostSnapshot(
                       kToken, {{"cid", cid},
                                {"session_id", "s1"},
                                {"ports", QJsonArray{QJsonObject{{"port_key", "ser-0"}}}}});
               })
            << "POST"
            << "/api/v3/console/ports/snapshot"
            << "" << bearer << QByteArray()
            << QString(R"({"cid":"%1","session_id":"s1","ports":[{"port_key":"ser-0"}]})").arg(cid)
            << "consoleResponse"
            << "";
        // The client time, 1717000000000, does not fit into 32 bits. It is built as a qint64 and
        // must arrive as the same integer.
        QTest::newRow("consolePostEvents")
            << Op([cid](NetworkServices *n) {
                   n->consolePostEvents(
                       kToken, {{"cid", cid},
                                {"events",
                                 QJsonArray{QJsonObject{{"port_key", "ser-0"},
                                                        {"event_type", "rx"},
                                                        {"payload_text", "AT"},
                                                        {"seq", 1},
                                                        {"client_time", qint64(1717000000000)}}}}});
               })
            << "POST"
            << "/api/v3/console/events"
            << "" << bearer << QByteArray()
            << QString(R"({"cid":"%1","events":[{"port_key":"ser-0","event_type":"rx",)"
                       R"("payload_text":"AT","seq":1,"client_time":1717000000000}]})")
                   .arg(cid)
            << "consoleResponse"
            << "";
        QTest::newRow("consoleAckCommand") << Op([](NetworkServices *n) {
            n->consoleAckCommand(kToken, "c1", {{"x", 1}});
        }) << "POST"
                                           << "/api/v3/console/commands/c1/ack"
                                           << "" << bearer << QByteArray() << R"({"x":1})"
                                           << "consoleResponse"
                                           << "";
        // The empty message is dropped from the body while the filled fields around it stay.
        QTest::newRow("consolePostResult, failed without message")
            << Op([cid](NetworkServices *n) {
                   n->consolePostResult(kToken, "c1",
                                        {{"cid", cid},
                                         {"status", "failed"},
                                         {"error_code", "port_closed"},
                                         {"message", ""}});
               })
            << "POST"
            << "/api/v3/console/commands/c1/result"
            << "" << bearer << QByteArray()
            << QString(R"({"cid":"%1","status":"failed","error_code":"port_closed"})").arg(cid)
            << "consoleResponse"
            << "";
        // The empty cid leaves the query out, and the empty tag falls back to the ordinary relay
        // route, so the reply comes by relayResponse.
        QTest::newRow("relayFetchTargets, all computers")
            << Op([](NetworkServices *n) { n->relayFetchTargets(kToken, "", ""); }) << "GET"
            << "/api/v3/relay/targets"
            << "" << bearer << QByteArray() << ""
            << "relayResponse"
            << "";
        // A tag with the prefix "relayop:" moves the reply to relayOperationResponse, which
        // repeats the whole tag. A caller can tell its own reply from others that way.
        QTest::newRow("relayFetchTargets, own tag")
            << Op([](NetworkServices *n) { n->relayFetchTargets(kToken, "pc-2", "relayop:t1"); })
            << "GET"
            << "/api/v3/relay/targets"
            << "cid=pc-2" << bearer << QByteArray() << ""
            << "relayOperationResponse"
            << "relayop:t1";
        // The empty last argument is the tag, not a field of the body, so the body equals that of
        // the next row, where a tag is given.
        QTest::newRow("relayOpenSession")
            << Op([](NetworkServices *n) {
                   n->relayOpenSession(kToken, "pc-2", "s2", "ser-0", "");
               })
            << "POST"
            << "/api/v3/relay/sessions"
            << "" << bearer << QByteArray()
            << R"({"cid":"pc-2","session_id":"s2","port_key":"ser-0"})"
            << "relayResponse"
            << "";
        QTest::newRow("relayOpenSession, own tag")
            << Op([](NetworkServices *n) {
                   n->relayOpenSession(kToken, "pc-2", "s2", "ser-0", "relayop:o1");
               })
            << "POST"
            << "/api/v3/relay/sessions"
            << "" << bearer << QByteArray()
            << R"({"cid":"pc-2","session_id":"s2","port_key":"ser-0"})"
            << "relayOperationResponse"
            << "relayop:o1";
        QTest::newRow("relayCloseSession")
            << Op([](NetworkServices *n) { n->relayCloseSession(kToken, "r1"); }) << "DELETE"
            << "/api/v3/relay/sessions/r1"
            << "" << bearer << QByteArray() << ""
            << "relayResponse"
            << "";
        // Same method and path as relayCloseSession, but the guest token goes into its own header
        // and there is no "Authorization".
        QTest::newRow("relayCloseGuestSession")
            << Op([](NetworkServices *n) { n->relayCloseGuestSession("g-1", "r1"); }) << "DELETE"
            << "/api/v3/relay/sessions/r1"
            << "" << QByteArray() << QByteArray("g-1") << ""
            << "relayResponse"
            << "";
        // An empty passcode and guest name are left out of the body instead of being sent as empty
        // strings; the empty tag leads to relayResponse.
        QTest::newRow("relayJoin, code alone")
            << Op([](NetworkServices *n) { n->relayJoin("ABCD-EFGH-JKMN", "", "", ""); }) << "POST"
            << "/api/v3/relay/join"
            << "" << QByteArray() << QByteArray() << R"({"code":"ABCD-EFGH-JKMN"})"
            << "relayResponse"
            << "";
        QTest::newRow("relayJoin, all")
            << Op([](NetworkServices *n) {
                   n->relayJoin("ABCDEFGHJKMN", "1234", "Bob", "relayop:j1");
               })
            << "POST"
            << "/api/v3/relay/join"
            << "" << QByteArray() << QByteArray()
            << R"({"code":"ABCDEFGHJKMN","passcode":"1234","guest_name":"Bob"})"
            << "relayOperationResponse"
            << "relayop:j1";
        // The code is used twice: as the last segment of the path and, through the route tag, as
        // the second argument of the signal. The receiver can match the answer to the code it
        // asked about.
        QTest::newRow("relayPeekShare")
            << Op([](NetworkServices *n) { n->relayPeekShare("ABCDEFGHJKMN"); }) << "GET"
            << "/api/v3/relay/join/ABCDEFGHJKMN"
            << "" << QByteArray() << QByteArray() << ""
            << "relayPeekResponse"
            << "ABCDEFGHJKMN";
        QTest::newRow("relayListShares")
            << Op([cid](NetworkServices *n) { n->relayListShares(kToken, cid); }) << "GET"
            << "/api/v3/relay/shares"
            << "cid=" + cid << bearer << QByteArray() << ""
            << "relayShareResponse"
            << "share:list";
        QTest::newRow("relayListShares, no cid")
            << Op([](NetworkServices *n) { n->relayListShares(kToken, ""); }) << "GET"
            << "/api/v3/relay/shares"
            << "" << bearer << QByteArray() << ""
            << "relayShareResponse"
            << "share:list";
        // Same request as relayListShares without a cid. Only the route tag differs, and it leads
        // to a signal of its own that has no tag argument.
        QTest::newRow("relayListAllShares")
            << Op([](NetworkServices *n) { n->relayListAllShares(kToken); }) << "GET"
            << "/api/v3/relay/shares"
            << "" << bearer << QByteArray() << ""
            << "relayShareOverviewResponse"
            << "";
        // The empty label and passcode are dropped, but "relay" stays although it is false: only
        // empty strings go, not false values. The 3600.0 given as a double must be written as
        // 3600.
        QTest::newRow("relayCreateShare, no label or passcode")
            << Op([cid](NetworkServices *n) {
                   n->relayCreateShare(kToken, {{"cid", cid},
                                                {"session_id", "s1"},
                                                {"port_key", "ser-0"},
                                                {"ttl_seconds", 3600.0},
                                                {"label", ""},
                                                {"passcode", ""},
                                                {"web", "view"},
                                                {"relay", false}});
               })
            << "POST"
            << "/api/v3/relay/shares"
            << "" << bearer << QByteArray()
            << QString(R"({"cid":"%1","session_id":"s1","port_key":"ser-0","ttl_seconds":3600,)"
                       R"("web":"view","relay":false})")
                   .arg(cid)
            << "relayShareResponse"
            << "share:create";
        // With both texts filled in, each field given is sent. Beside the row above, this shows
        // that the label and passcode were missing there because they were empty.
        QTest::newRow("relayCreateShare, all")
            << Op([cid](NetworkServices *n) {
                   n->relayCreateShare(kToken, {{"cid", cid},
                                                {"session_id", "s1"},
                                                {"port_key", "ser-0"},
                                                {"ttl_seconds", 60},
                                                {"label", "Bench"},
                                                {"passcode", "4321"},
                                                {"web", "control"},
                                                {"relay", true}});
               })
            << "POST"
            << "/api/v3/relay/shares"
            << "" << bearer << QByteArray()
            << QString(R"({"cid":"%1","session_id":"s1","port_key":"ser-0","ttl_seconds":60,)"
                       R"("label":"Bench","passcode":"4321","web":"control","relay":true})")
                   .arg(cid)
            << "relayShareResponse"
            << "share:create";
        QTest::newRow("relayRevokeShare")
            << Op([](NetworkServices *n) { n->relayRevokeShare(kToken, "s1"); }) << "DELETE"
            << "/api/v3/relay/shares/s1"
            << "" << bearer << QByteArray() << ""
            << "relayShareResponse"
            << "share:revoke";
    }
    void requests()
    {
        QFETCH(Op, op);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, guestToken);
        QFETCH(QString, body);
        QFETCH(QString, signal);
        QFETCH(QString, tag);

        // Taken before the call, so that requestsSince leaves out what earlier rows sent to the
        // same service.
        const qint64 mark = m_service->mark();
        QVERIFY(send(op));
        const QList<standin::LogEntry> sent = m_service->requestsSince(mark);
        // Exactly one: a repeated or an additional request fails here before its content is looked
        // at.
        QCOMPARE(sent.size(), 1);
        const standin::LogEntry &entry = sent.first();
        QCOMPARE(entry.method, method);
        QCOMPARE(entry.path, path);
        QCOMPARE(entry.query, query);
        QCOMPARE(entry.authorization, authorization);
        QCOMPARE(entry.guestToken, guestToken);
        QCOMPARE(entry.acceptLanguage, QByteArray("en"));
        // A request without a body must not name a content type either.
        if (body.isEmpty()) {
            QVERIFY(entry.body.isEmpty());
            QVERIFY(entry.contentType.isEmpty());
        } else {
            QCOMPARE(entry.contentType, QByteArray("application/json"));
            const QJsonObject expected = QJsonDocument::fromJson(body.toUtf8()).object();
            // Guards the table itself: a slip in the expected JSON would parse to an empty object
            // and make the comparison below meaningless.
            QVERIFY2(!expected.isEmpty(), qPrintable(body));
            // Compared as objects, so the order of the keys does not matter. The checks after it
            // look at the raw bytes for what parsing hides, the number format and the indentation.
            QCOMPARE(parse(entry.body), expected);
            // Integers go out as JSON integers, the body indented.
            QVERIFY(!entry.body.contains(".0"));
            QVERIFY(entry.body.contains("\n    \""));
        }
        // The whole list is compared, so a second signal from the same reply fails as well as a
        // wrong one.
        QCOMPARE(m_signals->names(), QStringList{signal});
        const Emission emission = m_signals->emissions.first();
        if (!tag.isEmpty())
            QCOMPARE(emission.args.value(1).toString(), tag);
        // The reply is the service's refusal or answer, handed over whole.
        QVERIFY(emission.args.value(0).toJsonObject().contains("status"));
    }

    // One table of reply type × route tag: types trimmed and lower-cased, tags exact.
    void dispatch_data()
    {
        // Two things decide the signal. The body's type picks the family, and for console and
        // relay types the tag picks the signal within it. The HTTP status matters only where the
        // body has no usable type.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body"); // JSON object, "[array]", or "" for an untyped {}
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("signal"); // "" when nothing is to come
        QTest::addColumn<QString>("argument");
        QTest::newRow("release") << 200 << R"({"type":"release"})"
                                 << "release"
                                 << "releaseResponse"
                                 << "";
        QTest::newRow("account, trimmed and lower-cased") << 200 << R"({"type":" Account "})"
                                                          << "account"
                                                          << "accountResponse"
                                                          << "";
        // A typed refusal is an answer like any other: despite the 401 it goes to its typed signal
        // and not to networkError.
        QTest::newRow("account refused with 401")
            << 401 << R"({"type":"account","status":false,"code":"unauthorized"})"
            << "account"
            << "accountResponse"
            << "";
        QTest::newRow("sync") << 200 << R"({"type":"SYNC"})"
                              << "sync"
                              << "syncResponse"
                              << "";
        QTest::newRow("quota") << 200 << R"({"type":"quota"})"
                               << "cloud"
                               << "cloudQuotaResponse"
                               << "";
        QTest::newRow("console, console tag") << 200 << R"({"type":" Console "})"
                                              << "console"
                                              << "consoleResponse"
                                              << "";
        // The type alone would mean consoleResponse, as in the row above; the relay tag turns it
        // into relayResponse.
        QTest::newRow("console, relay tag") << 200 << R"({"type":" Console "})"
                                            << "relay"
                                            << "relayResponse"
                                            << "";
        // The reverse does not hold: a console tag does not turn a relay reply into a console one.
        QTest::newRow("relay, console tag") << 200 << R"({"type":"relay"})"
                                            << "console"
                                            << "relayResponse"
                                            << "";
        QTest::newRow("relay, relay tag") << 200 << R"({"type":"relay"})"
                                          << "relay"
                                          << "relayResponse"
                                          << "";
        // The prefix wins over the type, and the whole tag, prefix included, is handed on.
        QTest::newRow("console, relayop tag") << 200 << R"({"type":"console"})"
                                              << "relayop:6d1f"
                                              << "relayOperationResponse"
                                              << "relayop:6d1f";
        QTest::newRow("relay, relayop tag") << 409 << R"({"type":"relay","status":false})"
                                            << "relayop:x"
                                            << "relayOperationResponse"
                                            << "relayop:x";
        QTest::newRow("relay, share:create") << 200 << R"({"type":"relay"})"
                                             << "share:create"
                                             << "relayShareResponse"
                                             << "share:create";
        QTest::newRow("console, share:list") << 200 << R"({"type":"console"})"
                                             << "share:list"
                                             << "relayShareResponse"
                                             << "share:list";
        QTest::newRow("relay, share:revoke") << 200 << R"({"type":"relay"})"
                                             << "share:revoke"
                                             << "relayShareResponse"
                                             << "share:revoke";
        // Not one of the "share:" tags: it has no colon, and its signal carries the reply alone.
        QTest::newRow("relay, shareall") << 200 << R"({"type":"relay"})"
                                         << "shareall"
                                         << "relayShareOverviewResponse"
                                         << "";
        // Here the prefix "relaypeek:" is cut off and only the code is handed on, unlike the
        // "relayop:" and "share:" tags, which arrive whole.
        QTest::newRow("relay, relaypeek tag") << 200 << R"({"type":"relay"})"
                                              << "relaypeek:ABCDEFGHJKMN"
                                              << "relayPeekResponse"
                                              << "ABCDEFGHJKMN";
        QTest::newRow("console, relaypeek tag") << 404 << R"({"type":"console"})"
                                                << "relaypeek:Q"
                                                << "relayPeekResponse"
                                                << "Q";
        // With a capital letter the tag matches no prefix, so the reply takes the default route of
        // its type and the tag is not handed on.
        QTest::newRow("tags are case-sensitive: Relayop") << 200 << R"({"type":"relay"})"
                                                          << "Relayop:x"
                                                          << "relayResponse"
                                                          << "";
        QTest::newRow("tags are case-sensitive: Share:create") << 200 << R"({"type":"console"})"
                                                               << "Share:create"
                                                               << "consoleResponse"
                                                               << "";
        QTest::newRow("tags are case-sensitive: RELAY") << 200 << R"({"type":"console"})"
                                                        << "RELAY"
                                                        << "consoleResponse"
                                                        << "";
        // A type nobody handles is passed over without a signal; the row below expects the same
        // for a 500.
        QTest::newRow("unknown type") << 200 << R"({"type":"news"})"
                                      << "release"
                                      << ""
                                      << "";
        QTest::newRow("unknown type of a failed reply") << 500 << R"({"type":"news"})"
                                                        << "release"
                                                        << ""
                                                        << "";
        // A type that is not a string counts as none. With a 200 that is passed over, while the
        // 500 of the next row gives networkError.
        QTest::newRow("numeric type") << 200 << R"({"type":3})"
                                      << "release"
                                      << ""
                                      << "";
        QTest::newRow("numeric type of a failed reply") << 500 << R"({"type":3})"
                                                        << "account"
                                                        << "networkError"
                                                        << "account";
        QTest::newRow("no type") << 200 << ""
                                 << "release"
                                 << ""
                                 << "";
        QTest::newRow("no type, failed") << 400 << ""
                                         << "sync"
                                         << "networkError"
                                         << "sync";
        // An array at 200 leads to no signal, whereas an empty or broken body at 200 gives
        // networkError, see untypedReplies.
        QTest::newRow("array") << 200 << "[array]"
                               << "release"
                               << ""
                               << "";
        QTest::newRow("array, failed") << 502 << "[array]"
                                       << "share:list"
                                       << "networkError"
                                       << "share:list";
    }
    void dispatch()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, tag);
        QFETCH(QString, signal);
        QFETCH(QString, argument);
        // One path serves the whole table: the tag is given to get by hand and the body is
        // replaced, so the path has no part in the choice of signal.
        const QString path = QStringLiteral("/api/v3/releases/latest");
        using Kind = standin::CloudStandin::BodyKind;
        if (body == QLatin1String("[array]"))
            overrideNext(path, Kind::Array, status); // the route's own reply in an array
        else
            overrideNext(path, Kind::Json, status, QJsonDocument::fromJson(body.toUtf8()).object());
        const QString url = m_service->url(path);
        // Announced only where networkError is due, because an announced warning that does not
        // come fails the row.
        if (signal == QLatin1String("networkError"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[NetworkServices\\] "));
        QVERIFY(send([&](NetworkServices *n) { n->get(url, tag, {}); }));
        // By now the reply has finished, so an empty list means that it was passed over and not
        // that it is still on its way.
        if (signal.isEmpty()) {
            QCOMPARE(m_signals->names(), QStringList());
            return;
        }
        QCOMPARE(m_signals->names(), QStringList{signal});
        const Emission emission = m_signals->emissions.first();
        if (signal == QLatin1String("networkError")) {
            QCOMPARE(emission.args.value(0).toString(), argument);
            return;
        }
        if (!body.isEmpty())
            QCOMPARE(emission.args.value(0).toJsonObject(),
                     QJsonDocument::fromJson(body.toUtf8()).object());
        // An empty argument in the table is a check too: the signal must then carry the reply and
        // nothing else.
        if (!argument.isEmpty())
            QCOMPARE(emission.args.value(1).toString(), argument);
        else
            QCOMPARE(emission.args.size(), 1);
    }

    // A body that is not one JSON object: the user text follows the status, the detail
    // has the URL, the status line and, for a failed reply, Qt's error text.
    void untypedReplies_data()
    {
        // The enum is carried as an int and cast back in the test, so it needs no meta-type of its
        // own.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // 2 for a reply with status 200, which has no error text of Qt's; 3 for the failed ones.
        QTest::addColumn<int>("detailLines");
        QTest::addColumn<QString>("statusLine");
        using Kind = standin::CloudStandin::BodyKind;
        QTest::newRow("empty 200")
            << int(Kind::Empty) << 200 << kUnexpected << 2 << "HTTP status: 200 OK";
        QTest::newRow("HTML 404") << int(Kind::Html) << 404 << kNotOffered << 3
                                  << "HTTP status: 404 Not Found";
        QTest::newRow("HTML 405") << int(Kind::Html) << 405 << kNotOffered << 3
                                  << "HTTP status: 405 Method Not Allowed";
        QTest::newRow("broken JSON 200")
            << int(Kind::Garbage) << 200 << kUnexpected << 2 << "HTTP status: 200 OK";
        QTest::newRow("empty 401")
            << int(Kind::Empty) << 401 << kDeclined << 3 << "HTTP status: 401 Unauthorized";
        QTest::newRow("HTML 403") << int(Kind::Html) << 403 << kDeclined << 3
                                  << "HTTP status: 403 Forbidden";
        // A status without a text of its own falls to the general one, which names the number.
        QTest::newRow("HTML 409") << int(Kind::Html) << 409
                                  << "The server rejected the request (HTTP 409). Please try "
                                     "again later."
                                  << 3 << "HTTP status: 409 Conflict";
        QTest::newRow("HTML 502") << int(Kind::Html) << 502 << kInternal << 3
                                  << "HTTP status: 502 Bad Gateway";
        // This body differs from the HTML and empty ones of the other rows, but a 500 leads to the
        // same text as the 502 above.
        QTest::newRow("untyped 500") << int(Kind::Untyped) << 500 << kInternal << 3
                                     << "HTTP status: 500 Internal Server Error";
    }
    void untypedReplies()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(int, detailLines);
        QFETCH(QString, statusLine);
        // Must be the path that loginAccount posts to, or the override would not meet the request.
        const QString path = QStringLiteral("/api/v3/account/login");
        overrideNext(path, standin::CloudStandin::BodyKind(kind), status);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[NetworkServices\\] "));
        QVERIFY(send([](NetworkServices *n) { n->loginAccount("a@b.c", "pw", "", "", "6.6.8"); }));
        QCOMPARE(m_signals->names(), QStringList{"networkError"});
        const QVariantList args = m_signals->emissions.first().args;
        QCOMPARE(args.value(0).toString(), QString("account"));
        QCOMPARE(args.value(1).toString(), message);
        // The detail is one text with a line for each part in a fixed order: the URL, the status,
        // then the error text if there is one. The first two can therefore be checked by position,
        // while Qt's wording is left open.
        const QStringList detail = args.value(2).toString().split('\n');
        QCOMPARE(detail.size(), detailLines);
        QCOMPARE(detail.value(0), "URL: " + m_service->url(path));
        QCOMPARE(detail.value(1), statusLine);
    }

    // A reply held past the time-out ends as cancelled: the manager's time-out for every
    // request, or a post's own for that one.
    void heldReplyTimesOut_data()
    {
        QTest::addColumn<int>("managerMs");
        QTest::addColumn<int>("postMs");
        // 0 for the post means no time-out of its own, so the manager's 300 ms must apply. In the
        // next row the manager keeps 10000 ms and the post's 300 ms must win.
        QTest::newRow("manager time-out shortened") << 300 << 0;
        QTest::newRow("time-out of one post") << 10000 << 300;
    }
    void heldReplyTimesOut()
    {
        QFETCH(int, managerMs);
        QFETCH(int, postMs);
        net()->setTransferTimeout(managerMs);
        const QString path = QStringLiteral("/api/v3/account/register/code");
        // The answer is held for 3000 ms, ten times the time-out under test.
        overrideNext(path, standin::CloudStandin::BodyKind::Route, 0, {}, 3000);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[NetworkServices\\] "));
        QElapsedTimer clock;
        clock.start();
        const QString url = m_service->url(path);
        QVERIFY(send([&](NetworkServices *n) { n->post(url, {}, "account", {}, postMs); }));
        // 2500 ms leaves a busy machine much room above the 300 ms and still lies below the 3000
        // ms after which the held answer would come.
        QVERIFY2(clock.elapsed() < 2500, "the reply waited for the held answer");
        QCOMPARE(m_signals->names(), QStringList{"networkError"});
        const QVariantList args = m_signals->emissions.first().args;
        QCOMPARE(args.value(1).toString(), kTimedOut);
        // There is no status line, since no answer arrived.
        QCOMPARE(args.value(2).toString().split('\n').size(), 2); // URL and Qt's error text
    }

    // Nothing listens: the transport's failure, with the URL and Qt's text as detail.
    void closedPort()
    {
        // Asks for a port that is free at this moment, so that the connection is refused and no
        // service answers.
        const quint16 port = testsupport::freeLoopbackTcpPort();
        qputenv("VYN_HOST", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[NetworkServices\\] "));
        // The result is kept instead of being checked at once: a failing QVERIFY returns from the
        // function, and VYN_HOST would then keep the dead address for the tests that follow.
        const bool sent = send([](NetworkServices *n) { n->fetchAccount(kToken); });
        qputenv("VYN_HOST", m_service->standin.baseAddress().toUtf8());
        QVERIFY(sent);
        QCOMPARE(m_signals->names(), QStringList{"networkError"});
        const QVariantList args = m_signals->emissions.first().args;
        QCOMPARE(args.value(0).toString(), QString("account"));
        QCOMPARE(args.value(1).toString(), kNoConnection);
        const QStringList detail = args.value(2).toString().split('\n');
        // Without an answer the status line is missing, which leaves the URL and the error text.
        QCOMPARE(detail.size(), 2);
        QCOMPARE(detail.value(0),
                 QStringLiteral("URL: http://127.0.0.1:%1/api/v3/account/me").arg(port));
    }

    // A proxy nobody answers at: Qt 6.4 reports it as an unknown error (SOCKS5) or as the
    // server's refusal (an HTTP proxy of a plain http URL), and the user is to check the
    // proxy all the same.
    void deadProxy_data()
    {
        QTest::addColumn<int>("type");
        // The proxy type is carried as an int and cast back when the proxy is built.
        QTest::newRow("SOCKS5") << int(QNetworkProxy::Socks5Proxy);
        QTest::newRow("HTTP") << int(QNetworkProxy::HttpProxy);
    }
    void deadProxy()
    {
        QFETCH(int, type);
        const quint16 port = testsupport::freeLoopbackTcpPort();
        // The proxy is set on the singleton's own access manager and would hold for later tests
        // too. It is taken back right after the call, before the first check that could leave the
        // function.
        net()->accessManager()->setProxy(
            QNetworkProxy(QNetworkProxy::ProxyType(type), QStringLiteral("127.0.0.1"), port));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[NetworkServices\\] "));
        const bool sent = send([](NetworkServices *n) { n->fetchSyncItems(kToken, "x"); });
        net()->accessManager()->setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
        QVERIFY(sent);
        QCOMPARE(m_signals->names(), QStringList{"networkError"});
        // The tag shows that the failure is reported for the route that was called, here the sync
        // items.
        QCOMPARE(m_signals->emissions.first().args.value(0).toString(), QString("sync"));
        QCOMPARE(m_signals->emissions.first().args.value(1).toString(), kProxy);
    }

    // An https address on loopback whose certificate nobody vouches for.
    void tlsHandshakeFails()
    {
        // Without TLS support the request would fail for another reason, so this is settled first.
        QVERIFY(QSslSocket::supportsSsl());
        testsupport::TempFolder folder;
        // Makes a self-signed certificate and key for this run with the openssl program, which
        // must be installed. "-nodes" leaves the key without a passphrase, so that QSslKey can
        // read it as it is.
        const testsupport::ProcessResult made = testsupport::runProgram(
            QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
             "/CN=127.0.0.1", "-keyout", folder.filePath("key.pem"), "-out",
             folder.filePath("cert.pem")});
        // Shows the program's own error output when the certificate could not be made.
        QVERIFY2(made.finished && made.exitCode == 0, made.err.constData());
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(
            QSslCertificate(testsupport::TempFolder::readFile(folder.filePath("cert.pem"))));
        tls.setPrivateKey(
            QSslKey(testsupport::TempFolder::readFile(folder.filePath("key.pem")), QSsl::Rsa));
        QSslServer server;
        server.setSslConfiguration(tls);
        // Counts the handshakes begun. At least one proves that the connection was made and that
        // the failure lies in the handshake, not in a port that did not answer.
        int handshakesTried = 0;
        connect(&server, &QSslServer::startedEncryptionHandshake, this,
                [&](QSslSocket *) { ++handshakesTried; });
        // No port is given, so the system picks a free one and serverPort tells which.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        qputenv("VYN_HOST",
                QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort()).toUtf8());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[NetworkServices\\] "));
        const bool sent = send([](NetworkServices *n) { n->fetchAccount(kToken); });
        qputenv("VYN_HOST", m_service->standin.baseAddress().toUtf8());
        QVERIFY(sent);
        QVERIFY(handshakesTried >= 1);
        QCOMPARE(m_signals->names(), QStringList{"networkError"});
        QCOMPARE(m_signals->emissions.first().args.value(1).toString(), kTls);
    }

    // Without consent only the release check goes out; a blocked request sends nothing,
    // emits nothing and says so on a debug line of "vyn.cloud".
    void consentGate()
    {
        setConsent(false);
        // Debug lines of "vyn.cloud" on, the rules deciding the rest. The filter learns the
        // rules' own filter from the first install and applies it from the second.
        static QLoggingCategory::CategoryFilter previous = nullptr;
        // installFilter takes a plain function pointer, and only a lambda without captures
        // converts to one. That is why the filter before it is kept in a static variable.
        const QLoggingCategory::CategoryFilter filter = [](QLoggingCategory *category) {
            // During the first install the filter is already called for the existing categories,
            // while the variable is still null.
            if (!previous)
                return;
            previous(category);
            if (qstrcmp(category->categoryName(), "vyn.cloud") == 0)
                category->setEnabled(QtDebugMsg, true);
        };
        previous = QLoggingCategory::installFilter(filter);
        QLoggingCategory::installFilter(filter);
        // These announcements are checks as well: each blocked call has to write its line with its
        // own tag, or the test fails.
        QTest::ignoreMessage(QtDebugMsg, "[NetworkServices] blocked without consent: account");
        QTest::ignoreMessage(QtDebugMsg, "[NetworkServices] blocked without consent: relay");
        QTest::ignoreMessage(QtDebugMsg, "[NetworkServices] blocked without consent: share:create");
        const QString release = m_service->url("/api/v3/releases/latest?platform=windows");
        // The request that passes the gate is logged with its full URL, query included.
        QTest::ignoreMessage(QtDebugMsg, qPrintable("[NetworkServices] GET " + release));
        const qint64 mark = m_service->mark();
        // send is not used, because four calls are made and only one of them may produce a reply.
        m_signals->clear();
        net()->fetchAccount(kToken);
        net()->relayCloseGuestSession("g-1", "r1");
        net()->relayCreateShare(kToken, {});
        net()->fetchLatestRelease("windows");
        QVERIFY(m_signals->waitFinished(1));
        // Gives a request that should have been blocked the time to reach the service or to
        // finish, so that the counts below would show it.
        QTest::qWait(100);
        // Taken back before the checks, so that a failure does not leave the filter installed for
        // the tests after this one.
        QLoggingCategory::installFilter(previous);
        previous = nullptr;
        QCOMPARE(m_signals->finished, 1);
        QCOMPARE(m_signals->names(), QStringList{"releaseResponse"});
        const QList<standin::LogEntry> sent = m_service->requestsSince(mark);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().path, QString("/api/v3/releases/latest"));
    }

    // An id or code from outside stays one path segment: the service looks it up (and
    // does not find it) instead of seeing another path or a query.
    void pathArgumentsStayOneSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("slash") << "a/b";
        QTest::newRow("query and fragment") << "x?y=1#z";
        // Read as a path, this would climb out of the shares and end at another route of the
        // service.
        QTest::newRow("dot dot and more") << "../../account/me";
        // Three dots are an ordinary segment; only "." and ".." have a special meaning in a path.
        QTest::newRow("dots") << "...";
        // The percent signs must be encoded themselves. Passed on as they are, they would be
        // decoded by the service to "A/".
        QTest::newRow("percent") << "%41%2F";
        QTest::newRow("blank and plus") << " a+b ";
    }
    void pathArgumentsStayOneSegment()
    {
        QFETCH(QString, id);
        // The service looks an id up only for an account it knows, so the made-up token will not
        // do. The first row creates the account and signs in, and later rows use the token kept in
        // the member.
        if (m_signedInToken.isEmpty()) {
            QVERIFY(m_service->createAccount("seg@example.org", "correct horse"));
            QVERIFY(send([](NetworkServices *n) {
                n->loginAccount("seg@example.org", "correct horse", "pc-seg", "Seg", "6.6.8");
            }));
            m_signedInToken = m_signals->last("accountResponse")
                                  .args.value(0)
                                  .toJsonObject()
                                  .value("access_token")
                                  .toString();
            QVERIFY(!m_signedInToken.isEmpty());
        }
        // One call, with the path the service should log, the signal expected and the error code
        // of the reply; an empty code is not checked.
        struct Case
        {
            Op op;
            QString path;
            QString signal;
            QString code;
        };
        const QString token = m_signedInToken;
        // The calls capture the token and the id by reference, which is sound because they are run
        // in the loop below, while both still exist.
        const QList<Case> cases{
            {[&](NetworkServices *n) { n->relayRevokeShare(token, id); },
             "/api/v3/relay/shares/" + id, "relayShareResponse", "share_not_found"},
            {[&](NetworkServices *n) { n->unbindAccountDevice(token, id); },
             "/api/v3/account/devices/" + id, "accountResponse", "device_not_found"},
            {[&](NetworkServices *n) { n->relayCloseSession(token, id); },
             "/api/v3/relay/sessions/" + id, "relayResponse", "relay_not_found"},
            {[&](NetworkServices *n) { n->consoleAckCommand(token, id, {}); },
             "/api/v3/console/commands/" + id + "/ack", "consoleResponse", ""},
            {[&](NetworkServices *n) { n->putSyncItem(token, id, id, 0, {}); },
             "/api/v3/sync/items/" + id + '/' + id, "syncResponse", ""},
        };
        for (const Case &c : cases) {
            const qint64 mark = m_service->mark();
            QVERIFY(send(c.op));
            const QList<standin::LogEntry> sent = m_service->requestsSince(mark);
            QCOMPARE(sent.size(), 1);
            // The log holds the decoded path, in which the id "a/b" looks the same whether its
            // slash was encoded or not. The error codes settle it: a "not found" for the share,
            // device or session shows that the right route received the id.
            QCOMPARE(sent.first().path, c.path);
            // A question mark in the id must not have started a query.
            QCOMPARE(sent.first().query, QString());
            QCOMPARE(m_signals->names(), QStringList{c.signal});
            if (!c.code.isEmpty())
                QCOMPARE(m_signals->emissions.first().args.value(0).toJsonObject().value("code"),
                         QJsonValue(c.code));
        }
    }

    // "." and ".." cannot travel as one segment (the request line resolves them however
    // they are encoded): such a request is not sent and fails like one that got no answer.
    void dotSegmentsAreNotSent_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("tag");
        QTest::newRow("revoke ..")
            << Op([](NetworkServices *n) { n->relayRevokeShare(kToken, ".."); }) << "share:revoke";
        // The tag reaches networkError whole, with its prefix, although relayPeekResponse would
        // hand on the code alone.
        QTest::newRow("peek .") << Op([](NetworkServices *n) { n->relayPeekShare("."); })
                                << "relaypeek:.";
        QTest::newRow("guest close ..")
            << Op([](NetworkServices *n) { n->relayCloseGuestSession("g-1", ".."); }) << "relay";
        QTest::newRow("sync key ..") << Op([](NetworkServices *n) {
            n->putSyncItem(kToken, "settings.session", "..", 0, {});
        }) << "sync";
    }
    void dotSegmentsAreNotSent()
    {
        QFETCH(Op, op);
        QFETCH(QString, tag);
        const qint64 mark = m_service->mark();
        // send cannot be used: it waits for a finished reply, and here there is none. The test
        // waits for the signal itself.
        m_signals->clear();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not sent"));
        op(net());
        QVERIFY(m_signals->emissions.isEmpty()); // not inside the caller's call
        // The failure comes once the event loop runs, as it would for a request that was sent, so
        // a caller sees the same order of events in both cases.
        QVERIFY(m_signals->waitFor("networkError"));
        QCOMPARE(m_signals->emissions.first().args.value(0).toString(), tag);
        // No reply object finished and nothing reached the service: the request was turned back
        // before it was handed to the network.
        QCOMPARE(m_signals->finished, 0);
        QCOMPARE(m_service->requestsSince(mark).size(), 0);
    }

    // A redirect is followed within the service's own address only: the bearer token must
    // not travel to a host a reply names.
    void redirectsStayOnTheService_data()
    {
        QTest::addColumn<bool>("sameOrigin");
        QTest::newRow("same origin, followed") << true;
        QTest::newRow("another host, refused") << false;
    }
    void redirectsStayOnTheService()
    {
        QFETCH(bool, sameOrigin);
        QTcpServer service;
        QTcpServer elsewhere;
        QVERIFY(service.listen(QHostAddress::LocalHost));
        // A second loopback address counts as another host although it is the same machine. Linux
        // answers on it without any setup.
        QVERIFY(elsewhere.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
        // Filled by both servers in the order of arrival; the name in front tells which of them
        // was asked.
        QByteArrayList seen; // request heads, "service" or "elsewhere" first
        // Sets up one small HTTP server by hand. The handlers capture this function's locals by
        // reference, which holds because they run inside send, before the function returns; the
        // server pointer and the name are parameters of this lambda and must be copied.
        auto serve = [&](QTcpServer *server, const QByteArray &name) {
            connect(server, &QTcpServer::newConnection, this, [&, server, name] {
                QTcpSocket *socket = server->nextPendingConnection();
                // A head may come in more than one piece on a busy machine: answer it whole.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, this, [&, socket, name, buffer] {
                    *buffer += socket->readAll();
                    // The blank line ends the head. The requests are GETs without a body, so
                    // nothing else belongs to them.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = buffer->left(end + 4);
                    // Takes out just the head that was handled, since the connection may be used
                    // again for the next request.
                    buffer->remove(0, end + 4);
                    seen << name + ' ' + head;
                    // Where the redirect points: back to the first server, or to the other one
                    // with its own port.
                    const QByteArray target = sameOrigin
                                                  ? QByteArray("http://127.0.0.1:") +
                                                        QByteArray::number(service.serverPort())
                                                  : QByteArray("http://127.0.0.2:") +
                                                        QByteArray::number(elsewhere.serverPort());
                    // The first path is answered with the redirect and any other with a typed
                    // reply. Its length must be exact: {"type":"account"} has 1 + 6 + 1 + 9 + 1 =
                    // 18 bytes.
                    if (head.startsWith("GET /api/v3/account/me "))
                        socket->write("HTTP/1.1 302 Found\r\nLocation: " + target +
                                      "/moved\r\nContent-Length: 0\r\n\r\n");
                    else
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                      "Content-Length: 18\r\n\r\n{\"type\":\"account\"}");
                });
            });
        };
        serve(&service, "service");
        serve(&elsewhere, "elsewhere");
        qputenv("VYN_HOST",
                QStringLiteral("http://127.0.0.1:%1").arg(service.serverPort()).toUtf8());
        // A followed redirect ends as an ordinary answer and gives no warning; only the refused
        // one does.
        if (!sameOrigin)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[NetworkServices\\] "));
        const bool sent = send([](NetworkServices *n) { n->fetchAccount(kToken); });
        qputenv("VYN_HOST", m_service->standin.baseAddress().toUtf8());
        QVERIFY(sent);
        // Under load Qt may send the first request twice on its connection before it takes
        // the redirect; what matters is where the requests went and that one signal came.
        const QByteArray heads = seen.join("\n---\n");
        QVERIFY2(!seen.isEmpty(), "nothing reached the service");
        // Each head is checked, not just the first. One that starts with "elsewhere" matches
        // neither pattern and fails in both rows.
        for (const QByteArray &head : seen) {
            const bool first = head.startsWith("service GET /api/v3/account/me ");
            const bool moved = head.startsWith("service GET /moved ");
            QVERIFY2(sameOrigin ? first || moved : first, heads.constData());
        }
        if (sameOrigin) {
            // The redirected request must be the last to arrive and still carry the bearer token,
            // as it stayed on the service's address.
            QVERIFY2(seen.last().startsWith("service GET /moved "), heads.constData());
            QVERIFY(seen.last().contains("Authorization: Bearer tok-1"));
            QCOMPARE(m_signals->names(), QStringList{"accountResponse"});
        } else {
            QCOMPARE(m_signals->names(), QStringList{"networkError"});
            QCOMPARE(m_signals->emissions.first().args.value(0).toString(), QString("account"));
        }
    }

    // Every request reads the address afresh, so a changed VYN_HOST takes effect at once.
    void addressReadAtEachCall()
    {
        Service other;
        // Starting a second service moves VYN_HOST to it, so the first request below goes there
        // without any further step.
        QVERIFY(other.start());
        const qint64 mark = m_service->mark();
        const qint64 otherMark = other.mark();
        QVERIFY(send([](NetworkServices *n) { n->fetchLatestRelease("windows"); }));
        // The address changes between two calls on the same instance. The differing platforms,
        // windows and linux, then tell in the logs which service received which request.
        qputenv("VYN_HOST", m_service->standin.baseAddress().toUtf8());
        QCOMPARE(net()->hostAddress(), m_service->standin.baseAddress());
        QVERIFY(send([](NetworkServices *n) { n->fetchLatestRelease("linux"); }));
        QCOMPARE(other.requestsSince(otherMark).size(), 1);
        QCOMPARE(other.requestsSince(otherMark).first().query, QString("platform=windows"));
        QCOMPARE(m_service->requestsSince(mark).size(), 1);
        QCOMPARE(m_service->requestsSince(mark).first().query, QString("platform=linux"));
    }

private:
    // Empty until the first row of pathArgumentsStayOneSegment signs in.
    QString m_signedInToken;
};

// A child run reports the "Accept-Language" of a request for the "ValueL" it is given,
// under the locale of its environment (see acceptLanguage).
int main(int argc, char **argv)
{
    // Decided before any test object or application exists. A core application is enough for this
    // branch, as it only builds a request and shows nothing.
    if (qEnvironmentVariableIsSet("PELORIN_ACCEPT_LANGUAGE_PROBE")) {
        QCoreApplication app(argc, argv);
        // Comes before the first write, so that "ValueL" lands in the isolated store.
        testsupport::isolateSettings();
        QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"))
            .setValue(QStringLiteral("ValueL"),
                      qEnvironmentVariableIntValue("PELORIN_ACCEPT_LANGUAGE_PROBE"));
        // Builds the request without sending it, so the address need not answer.
        const QNetworkRequest request = NetworkServices::instance()->requestFor(
            QStringLiteral("http://127.0.0.1:1/api/v3/account/me"), QStringLiteral("account"), {},
            {});
        // Standard output carries this one line, which the parent trims and compares.
        printf("%s\n", request.rawHeader("Accept-Language").constData());
        return 0;
    }
    // Written out instead of using PELORIN_TEST_MAIN as the other tests do, because the child's
    // branch has to come first.
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    TestNetworkServices tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_network_services.moc"
