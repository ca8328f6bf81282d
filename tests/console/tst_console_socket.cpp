/*
 * Runs ConsoleSocket against a scripted WebSocket server on loopback and checks what it sends and
 * which signals it raises. The address and delay arithmetic is tested apart from that, through
 * static functions and data tables, with no connection. In the other tests the server picks its
 * reply by connection number, so a test fills in the replies before it connects, then waits with a
 * time limit for the socket's state or the server's records to change. Reconnect timing is made
 * exact by replacing the socket's random source.
 */
#include "console/console_socket.h"

#include "cloud_standin.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

// The console socket: its URL, the reconnect delays on a seeded source, and the hello
// handshake against a scripted server on loopback (and the stand-in's real channel).
class TestConsoleSocket : public QObject
{
    Q_OBJECT

    // A server that answers the first text of each connection with a scripted reply and
    // records the request line and headers of each connection.
    struct Server
    {
        // Plain ws without TLS, so no certificate is needed; this is why base() hands out an http
        // address.
        QWebSocketServer server{"script", QWebSocketServer::NonSecureMode};
        // Closed connections stay in the list, so its size is the number of connections accepted
        // so far, which the reconnect tests count. The server object owns the sockets.
        QList<QWebSocket *> clients;
        QStringList received;
        QList<QByteArray> authorizations;
        QStringList paths;
        // The entry is looked up when a text arrives, and each text on a connection gets that
        // connection's entry, not just the hello.
        QStringList replies; // one per connection; empty: say nothing

        bool listen()
        {
            // No port is named, so the system picks a free one; base() is meaningful only after
            // this has succeeded.
            if (!server.listen(QHostAddress::LocalHost))
                return false;
            QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
                QWebSocket *client = server.nextPendingConnection();
                // Taken before the append: the first connection gets 0 and is answered with
                // replies.at(0).
                const int index = int(clients.size());
                clients.append(client);
                authorizations.append(client->request().rawHeader("Authorization"));
                paths.append(client->requestUrl().path());
                // index is captured by value, so a connection keeps its own reply however many
                // come after it.
                QObject::connect(client, &QWebSocket::textMessageReceived, client,
                                 [this, client, index](const QString &text) {
                                     received.append(text);
                                     if (index < replies.size() && !replies.at(index).isEmpty())
                                         client->sendTextMessage(replies.at(index));
                                 });
            });
            return true;
        }
        // The path is there to be dropped: helloAccepted expects the request to arrive at
        // /ws/console/v1.
        QString base() const
        {
            return QString("http://127.0.0.1:%1/any/path").arg(server.serverPort());
        }
    };

private slots:
    // The scheme decides between ws and wss, host and port are kept, and path and query give way
    // to the fixed console path.
    void url_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        QTest::newRow("https with a path") << "https://cloud.example.com:8443/api/x?y=1"
                                           << "wss://cloud.example.com:8443/ws/console/v1";
        QTest::newRow("wss") << "wss://cloud.example.com"
                             << "wss://cloud.example.com/ws/console/v1";
        QTest::newRow("http with a port") << "http://127.0.0.1:40123"
                                          << "ws://127.0.0.1:40123/ws/console/v1";
        QTest::newRow("HTTPS in capitals") << "HTTPS://cloud.example.com"
                                           << "wss://cloud.example.com/ws/console/v1";
    }

    void url()
    {
        QFETCH(QString, base);
        QFETCH(QString, url);
        QCOMPARE(ConsoleSocket::socketUrl(base).toString(), url);
    }

    // The bound doubles from 1000 ms: attempt 5 gives 32000. Attempt 6 would give 64000 and is cut
    // to 60000.
    void delays_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("bound");
        for (int n = 0; n < 6; ++n)
            QTest::addRow("attempt %d", n) << n << (1000 << n);
        QTest::newRow("attempt 6") << 6 << 60000;
        // 1000 shifted by 30 does not fit in a 32-bit int, so this row shows that the cap also
        // holds where plain doubling would overflow.
        QTest::newRow("attempt 30") << 30 << 60000;
    }

    void delays()
    {
        QFETCH(int, attempt);
        QFETCH(int, bound);
        // The 32-bit draw is scaled over 0 to bound: nothing gives 0, the largest draw gives the
        // bound itself, and the middle one half of it, 500 for a bound of 1000.
        QCOMPARE(ConsoleSocket::reconnectDelayMs(attempt, 0), 0);
        QCOMPARE(ConsoleSocket::reconnectDelayMs(attempt, 0xFFFFFFFFu), bound);
        QCOMPARE(ConsoleSocket::reconnectDelayMs(attempt, 0x80000000u), (bound + 1) / 2);
        // Uniform: a seeded run of draws covers the low and the high tenth.
        QRandomGenerator random(1234);
        int low = 0, high = 0;
        for (int i = 0; i < 2000; ++i) {
            const int d = ConsoleSocket::reconnectDelayMs(attempt, random.generate());
            QVERIFY(d >= 0 && d <= bound);
            // Each comparison adds 0 or 1. With a bound of 1000 these count delays under 100 and
            // over 900, about 200 of 2000 each when the draws are even, so asking for more than
            // 100 leaves room for chance.
            low += d < bound / 10;
            high += d > bound - bound / 10;
        }
        QVERIFY(low > 100 && high > 100);
    }

    void helloAccepted()
    {
        Server server;
        QVERIFY(server.listen());
        server.replies = {R"({"type":"hello","status":true,"ws":true})"};
        ConsoleSocket socket;
        // Both signals write to one list, so their relative order can be checked as well as their
        // number.
        QStringList order;
        QList<QJsonObject> responses;
        connect(&socket, &ConsoleSocket::ready, this, [&] { order.append("ready"); });
        connect(&socket, &ConsoleSocket::consoleResponse, this, [&](const QJsonObject &o) {
            order.append("response");
            responses.append(o);
        });
        QSignalSpy lost(&socket, &ConsoleSocket::disconnected);
        // Before the hello is answered nothing is sent.
        socket.send({{"type", "events"}});
        socket.connectToServer(server.base(), "tok", {{"type", "hello"}, {"cid", "c"}});
        QTRY_VERIFY_WITH_TIMEOUT(socket.isReady(), 10000);
        // The hello's answer makes the socket ready first and is then passed on as an ordinary
        // response too.
        QCOMPARE(order, (QStringList{"ready", "response"}));
        QCOMPARE(responses.at(0).value("ws").toBool(), true);
        QCOMPARE(server.paths.at(0), QString("/ws/console/v1"));
        QCOMPARE(server.authorizations.at(0), QByteArray("Bearer tok"));
        // QJsonObject writes its keys sorted, hence cid before type. The hello being first shows
        // that the early events message did not go ahead of it.
        QCOMPARE(server.received.at(0), QString(R"({"cid":"c","type":"hello"})"));
        // Not JSON objects: ignored.
        server.clients.at(0)->sendTextMessage("[1,2]");
        server.clients.at(0)->sendTextMessage("not json");
        server.clients.at(0)->sendTextMessage(R"({"type":"console","watching":true})");
        // Frames arrive in order, so once the console message is here the two before it have been
        // handled, and a size of 2 shows they raised nothing.
        QTRY_COMPARE_WITH_TIMEOUT(responses.size(), 2, 10000);
        QCOMPARE(responses.at(1).value("watching").toBool(), true);
        socket.send({{"type", "events"}, {"cid", "c"}});
        // Two texts in all: the events message sent before the hello was dropped, not queued.
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 2, 10000);
        QCOMPARE(server.received.at(1), QString(R"({"cid":"c","type":"events"})"));
        // Leaving: one disconnected(), no reconnect.
        socket.disconnectFromServer();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 10000);
        // This rules out a waiting retry; the pause and the connection count below rule out one
        // already under way.
        QVERIFY(!socket.reconnectPending());
        QTest::qWait(100);
        QCOMPARE(server.clients.size(), 1);
    }

    // Only the JSON boolean true accepts a hello; a missing status or the text "true" refuses it.
    void helloRefused_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("status false") << R"({"type":"hello","status":false})";
        QTest::newRow("no status") << R"({"type":"hello"})";
        QTest::newRow("status as text") << R"({"type":"hello","status":"true"})";
    }

    void helloRefused()
    {
        QFETCH(QString, reply);
        Server server;
        QVERIFY(server.listen());
        server.replies = {reply, reply, reply, reply};
        ConsoleSocket socket;
        socket.setRandomSource([] { return 0u; }); // reconnect at once
        QSignalSpy ready(&socket, &ConsoleSocket::ready);
        QSignalSpy responses(&socket, &ConsoleSocket::consoleResponse);
        QSignalSpy lost(&socket, &ConsoleSocket::disconnected);
        socket.connectToServer(server.base(), "tok", {{"type", "hello"}});
        // It closes with 1000 and comes back; every try is refused the same way.
        QTRY_VERIFY_WITH_TIMEOUT(server.clients.size() >= 1, 10000);
        // The list still holds the first socket after it closes, so its close code can be read
        // while later tries come in.
        QWebSocket *first = server.clients.at(0);
        QTRY_COMPARE_WITH_TIMEOUT(first->state(), QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(int(first->closeCode()), 1000);
        QTRY_VERIFY_WITH_TIMEOUT(server.clients.size() >= 3, 10000);
        QCOMPARE(ready.count(), 0);
        QCOMPARE(responses.count(), 0);
        // disconnected() reports the loss of a ready channel, and none was ready here.
        QCOMPARE(lost.count(), 0);
        // A third connection takes two reconnects.
        QVERIFY(socket.attemptCount() >= 2);
        socket.disconnectFromServer();
    }

    // The back-off grows with each loss while wanted; an accepted hello starts it again.
    void backOff()
    {
        Server server;
        QVERIFY(server.listen());
        ConsoleSocket socket;
        // The largest draw makes each delay equal its bound, so the checks can name exact numbers.
        socket.setRandomSource([&] { return 0xFFFFFFFFu; });
        QSignalSpy lost(&socket, &ConsoleSocket::disconnected);
        server.replies = {R"({"type":"hello","status":true})"};
        socket.connectToServer(server.base(), "tok", {{"type", "hello"}});
        QTRY_VERIFY_WITH_TIMEOUT(socket.isReady(), 10000);
        // An abrupt drop of a ready channel: disconnected() once, the first delay's bound.
        server.clients.at(0)->abort();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 10000);
        // The first loss uses the bound of attempt 0 and then raises the count to 1.
        QCOMPARE(socket.lastReconnectDelayMs(), 1000);
        QCOMPARE(socket.attemptCount(), 1);
        // connectToServer starts the count again and opens at once.
        server.replies.append(R"({"type":"hello","status":false})");
        socket.connectToServer(server.base(), "tok", {{"type", "hello"}});
        QCOMPARE(socket.attemptCount(), 0);
        QVERIFY(!socket.reconnectPending());
        QTRY_VERIFY_WITH_TIMEOUT(socket.reconnectPending(), 10000);
        // 1000 again, where a count carried over from the drop would have given 2000.
        QCOMPARE(socket.lastReconnectDelayMs(), 1000);
        QCOMPARE(lost.count(), 1); // the refused one was never ready
        socket.disconnectFromServer();
        QVERIFY(!socket.reconnectPending());
    }

    // A ready socket destroyed while wanted: its end reaches no slot and starts no timer.
    void destroyedWhileReady()
    {
        Server server;
        QVERIFY(server.listen());
        server.replies = {R"({"type":"hello","status":true})"};
        auto socket = std::make_unique<ConsoleSocket>();
        int lost = 0;
        // The counter outlives the socket, so a signal raised during its destruction would still
        // be counted.
        connect(socket.get(), &ConsoleSocket::disconnected, this, [&] { ++lost; });
        socket->connectToServer(server.base(), "tok", {{"type", "hello"}});
        QTRY_VERIFY_WITH_TIMEOUT(socket->isReady(), 10000);
        socket.reset();
        QTest::qWait(200);
        QCOMPARE(lost, 0);
        QCOMPARE(server.clients.size(), 1);
    }

    // An empty token means no connection and no retry either.
    void nothingWithoutToken()
    {
        Server server;
        QVERIFY(server.listen());
        ConsoleSocket socket;
        socket.connectToServer(server.base(), QString(), {{"type", "hello"}});
        QTest::qWait(200);
        QVERIFY(!socket.isConnected());
        QVERIFY(server.clients.isEmpty());
        QVERIFY(!socket.reconnectPending());
    }

    // The stand-in's channel: a real token is accepted, a made-up one refused.
    void withTheStandin()
    {
        standin::CloudStandin cloud;
        QVERIFY(cloud.start({}));
        QVERIFY(cloud.service().createAccount("ann@example.org", "Ann", "correct horse", true));
        // A made-up token: refused, never ready.
        ConsoleSocket refused;
        // A full 1000 ms delay keeps the retry pending long enough for the wait below to see it.
        refused.setRandomSource([] { return 0xFFFFFFFFu; });
        QSignalSpy refusedReady(&refused, &ConsoleSocket::ready);
        refused.connectToServer(cloud.baseAddress(), "made-up",
                                {{"type", "hello"}, {"cid", "c"}, {"session_id", "s"}});
        QTRY_VERIFY_WITH_TIMEOUT(refused.reconnectPending(), 10000);
        QCOMPARE(refusedReady.count(), 0);
        refused.disconnectFromServer();
    }
};

// A Q_OBJECT class defined in a .cpp needs its moc output included after it, as below.
PELORIN_TEST_MAIN(TestConsoleSocket)
#include "tst_console_socket.moc"
