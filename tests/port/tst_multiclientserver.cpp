/*
 * Drives a MultiClientServer over real loopback sockets and checks who is let in, how messages
 * flow each way, and what is signalled as clients come and go. Clients are bound to different
 * 127.0.0.x source addresses, so one machine can play several peers. Tests attach signal spies,
 * wait until the expected signals or socket states appear, then compare the signal arguments with
 * the server's client list. The peer key carried by the arrival signal is what later ties
 * messages, writes and departures to one client.
 */
#include "port/multiclientserver.h"

#include "support/test_support.h"

#include <QSignalSpy>
#include <QTcpSocket>

#include <memory>
#include <vector>

using testsupport::waitUntil;

namespace {

// Refusal reasons as the server words them.
const char kNotAllowed[] = "not on the address allowlist";
// Both texts are compared whole with the second argument of connectionRefused, so rewording a
// refusal in the server means changing it here too.
const char kExclusive[] = "the port already has a client (exclusive mode)";

// A client socket bound to a chosen loopback source address, so the server sees it
// arrive from that address.
std::unique_ptr<QTcpSocket> connectFrom(const QString &source, quint16 port,
                                        const QHostAddress &to = QHostAddress::LocalHost)
{
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(QHostAddress(source), 0))
        return nullptr;
    socket->connectToHost(to, port);
    return socket;
}

// Accepts the null that connectFrom returns on a failed bind, so a wait on it simply stays false
// instead of crashing.
bool connected(const QTcpSocket *socket)
{
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

// Whether the server closed this client: the peer sees its socket go unconnected.
bool closedByServer(QTcpSocket *socket)
{
    // The state changes only as Qt handles socket events, so it is polled instead of being read
    // once. The pointer must not be null.
    return waitUntil([socket] { return socket->state() == QAbstractSocket::UnconnectedState; });
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data, if there is one. Tests that need a server build their own and start it on port 0, so
// they share no state and cannot collide on a fixed port.
class TestMultiClientServer : public QObject
{
    Q_OBJECT

private slots:
    void allowlistRule_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("allowlist");
        QTest::addColumn<bool>("allowed");

        QTest::newRow("empty list allows all") << "192.168.2.1" << QStringList() << true;
        QTest::newRow("subnet inside") << "192.168.1.77" << QStringList{"192.168.1.0/24"} << true;
        QTest::newRow("subnet outside") << "192.168.2.1" << QStringList{"192.168.1.0/24"} << false;
        // A dual-stack listener reports IPv4 peers in the ::ffff: form, so an IPv4 rule has to
        // match that spelling as well as the plain one.
        QTest::newRow("subnet, v4-mapped client inside")
            << "::ffff:192.168.1.77" << QStringList{"192.168.1.0/24"} << true;
        QTest::newRow("subnet, v4-mapped client outside")
            << "::ffff:192.168.2.1" << QStringList{"192.168.1.0/24"} << false;
        QTest::newRow("subnet /29 edge inside")
            << "127.0.0.7" << QStringList{"127.0.0.0/29"} << true;
        QTest::newRow("subnet /29 edge outside")
            << "127.0.0.8" << QStringList{"127.0.0.0/29"} << false;
        QTest::newRow("v6 subnet") << "fd00::12" << QStringList{"fd00::/64"} << true;
        // Mixed address families count as no match, not as an error or a pass.
        QTest::newRow("v6 subnet, v4 client") << "10.0.0.1" << QStringList{"fd00::/64"} << false;
        QTest::newRow("single with blanks") << "10.0.0.5" << QStringList{"  10.0.0.5 "} << true;
        QTest::newRow("single other") << "10.0.0.6" << QStringList{"10.0.0.5"} << false;
        QTest::newRow("single, v4-mapped client")
            << "::ffff:10.0.0.5" << QStringList{"10.0.0.5"} << true;
        QTest::newRow("loopbacks are equal") << "::1" << QStringList{"127.0.0.1"} << true;
        // Only a list with no entries at all admits everyone. A list holding nothing but blanks
        // still counts as a restriction and matches nobody.
        QTest::newRow("only blank entries") << "10.0.0.5" << QStringList{"", "   ", "\t"} << false;
        // Entries that cannot be parsed match nobody, and do not turn the list back into an open
        // one: 300 exceeds an octet, and /99 exceeds the 32 bits of an IPv4 prefix.
        QTest::newRow("only unreadable entries")
            << "10.0.0.5" << QStringList{"not-an-address", "300.1.1.1/8", "10.0.0.0/99"} << false;
        QTest::newRow("unreadable then match")
            << "10.0.0.5" << QStringList{"bogus", " ", "10.0.0.0/8"} << true;
    }

    void allowlistRule()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, allowlist);
        QFETCH(bool, allowed);
        QCOMPARE(MultiClientServer::addressAllowed(QHostAddress(address), allowlist), allowed);
    }

    // Real clients from 127.0.0.2, .5 and .9, on an IPv4 and on a dual-stack listener.
    void allowlistOnLoopback_data()
    {
        QTest::addColumn<bool>("dualStack");
        QTest::addColumn<QStringList>("allowlist");
        QTest::addColumn<QStringList>("accepted");

        const QStringList all{"127.0.0.2", "127.0.0.5", "127.0.0.9"};
        // Five rules on two listener kinds give ten rows; the expected clients are the same for
        // both kinds.
        for (const bool dual : {false, true}) {
            const char *stack = dual ? "dual-stack" : "IPv4";
            QTest::addRow("%s, subnet", stack)
                << dual << QStringList{"127.0.0.0/29"} << QStringList{"127.0.0.2", "127.0.0.5"};
            QTest::addRow("%s, single with blanks", stack)
                << dual << QStringList{" 127.0.0.5 "} << QStringList{"127.0.0.5"};
            QTest::addRow("%s, blank entries", stack)
                << dual << QStringList{"", "  "} << QStringList{};
            QTest::addRow("%s, unreadable entries", stack)
                << dual << QStringList{"127.0.0.300", "x/24"} << QStringList{};
            QTest::addRow("%s, empty list", stack) << dual << QStringList{} << all;
        }
    }

    void allowlistOnLoopback()
    {
        QFETCH(bool, dualStack);
        QFETCH(QStringList, allowlist);
        QFETCH(QStringList, accepted);

        MultiClientServer server;
        server.setAllowedPeers(allowlist);
        // In Qt, Any listens on IPv6 and IPv4 together, while AnyIPv4 opens a plain IPv4 socket.
        // Only the first makes these clients appear as v4-mapped addresses.
        QVERIFY(server.start(0, dualStack ? QHostAddress(QHostAddress::Any)
                                          : QHostAddress(QHostAddress::AnyIPv4)));
        QSignalSpy arrived(&server, &MultiClientServer::clientArrived);
        QSignalSpy refused(&server, &MultiClientServer::connectionRefused);
        QSignalSpy changed(&server, &MultiClientServer::connectionStateChange);

        const QStringList sources{"127.0.0.2", "127.0.0.5", "127.0.0.9"};
        std::vector<std::unique_ptr<QTcpSocket>> peers;
        for (const QString &source : sources) {
            peers.push_back(connectFrom(source, server.serverPort()));
            QVERIFY(peers.back());
        }
        // Each client ends as either an arrival or a refusal, so the sum reaching three means that
        // all of them have been decided, whatever the split.
        QVERIFY(waitUntil([&] { return arrived.size() + refused.size() == sources.size(); }));

        QStringList arrivedFrom;
        for (const auto &args : arrived)
            arrivedFrom << args.at(0).toString().section(':', 0, -2).remove("::ffff:");
        arrivedFrom.sort();
        QCOMPARE(arrivedFrom, accepted);
        for (const auto &args : refused)
            QCOMPARE(args.at(1).toString(), QString(kNotAllowed));
        QCOMPARE(server.clients.size(), accepted.size());
        if (accepted.isEmpty())
            QCOMPARE(changed.size(), 0); // refusals alone change nothing

        // A refusal must also be visible to the peer, so each client missing from the accepted
        // list has to see its connection closed.
        for (int i = 0; i < sources.size(); ++i) {
            if (!accepted.contains(sources.at(i)))
                QVERIFY2(closedByServer(peers[i].get()), qPrintable(sources.at(i)));
        }
        for (const auto &peer : peers) {
            if (connected(peer.get()))
                QVERIFY(accepted.contains(peer->localAddress().toString()));
        }
    }

    void keysAreStableAndShowThePeer()
    {
        MultiClientServer server;
        QVERIFY(server.start(0, QHostAddress::AnyIPv4));
        QSignalSpy arrived(&server, &MultiClientServer::clientArrived);
        QSignalSpy message(&server, &MultiClientServer::newMessage);
        QSignalSpy gone(&server, &MultiClientServer::clientGone);

        auto peer = connectFrom("127.0.0.2", server.serverPort());
        QVERIFY(waitUntil([&] { return arrived.size() == 1 && connected(peer.get()); }));
        const QString key = arrived.at(0).at(0).toString();
        // The key is the client's own address and port as the server sees them, so it can be
        // checked against the peer's local port.
        QCOMPARE(key, QString("127.0.0.2:%1").arg(peer->localPort()));
        QCOMPARE(MultiClientServer::peerKeyFor(server.clients.at(0)), key);
        QCOMPARE(MultiClientServer::peerKeyFor(nullptr), QString());

        peer->write("hello");
        QVERIFY(waitUntil([&] { return message.size() == 1; }));
        QCOMPARE(message.at(0).at(0).toString(), key);
        QCOMPARE(server.takeMessage(key), QByteArray("hello"));

        // After the peer leaves, the departure carries the same key as the arrival did, the client
        // is already off the list, and writing to the old key reports failure.
        peer->disconnectFromHost();
        QVERIFY(waitUntil([&] { return gone.size() == 1; }));
        QCOMPARE(gone.at(0).at(0).toString(), key);
        QVERIFY(server.clients.isEmpty());
        QVERIFY(!server.writeTo(key, "late"));
    }

    void exclusiveMode()
    {
        MultiClientServer server;
        server.setFanoutMode(FanoutMode::OneClientAtATime);
        QVERIFY(server.start(0, QHostAddress::LocalHost));
        QSignalSpy arrived(&server, &MultiClientServer::clientArrived);
        QSignalSpy refused(&server, &MultiClientServer::connectionRefused);

        auto first = connectFrom("127.0.0.2", server.serverPort());
        // The first client must be in before the second connects, otherwise either of them could
        // take the only place.
        QVERIFY(waitUntil([&] { return arrived.size() == 1; }));
        auto second = connectFrom("127.0.0.5", server.serverPort());
        // Read now because Qt resets a socket's local port once it disconnects, and the server is
        // about to close this one. The bind has already fixed the number.
        const quint16 secondPort = second->localPort();
        QVERIFY(waitUntil([&] { return refused.size() == 1; }));
        QCOMPARE(refused.at(0).at(0).toString(), QString("127.0.0.5:%1").arg(secondPort));
        QCOMPARE(refused.at(0).at(1).toString(), QString(kExclusive));
        QVERIFY(closedByServer(second.get()));
        QCOMPARE(server.clients.size(), 1);

        first->disconnectFromHost();
        // The place is free only once the server has noticed the departure; connecting the third
        // client earlier could get it refused.
        QVERIFY(waitUntil([&] { return server.clients.isEmpty(); }));
        auto third = connectFrom("127.0.0.9", server.serverPort());
        QVERIFY(waitUntil([&] { return arrived.size() == 2; }));
        QVERIFY(arrived.at(1).at(0).toString().startsWith("127.0.0.9:"));
        QCOMPARE(refused.size(), 1);
    }

    void allowlistIsCheckedBeforeExclusiveMode()
    {
        MultiClientServer server;
        server.setFanoutMode(FanoutMode::OneClientAtATime);
        server.setAllowedPeers({"127.0.0.2"});
        QVERIFY(server.start(0, QHostAddress::LocalHost));
        QSignalSpy arrived(&server, &MultiClientServer::clientArrived);
        QSignalSpy refused(&server, &MultiClientServer::connectionRefused);

        auto first = connectFrom("127.0.0.2", server.serverPort());
        QVERIFY(waitUntil([&] { return arrived.size() == 1; }));
        // With the place taken, this client breaks both rules and the next one only the exclusive
        // rule. The reason given to this one therefore shows which check comes first.
        auto stranger = connectFrom("127.0.0.5", server.serverPort());
        auto again = connectFrom("127.0.0.2", server.serverPort());
        QVERIFY(waitUntil([&] { return refused.size() == 2; }));
        QMap<QString, QString> reasonBySource;
        for (const auto &args : refused)
            reasonBySource.insert(args.at(0).toString().section(':', 0, 0), args.at(1).toString());
        QCOMPARE(reasonBySource.value("127.0.0.5"), QString(kNotAllowed));
        QCOMPARE(reasonBySource.value("127.0.0.2"), QString(kExclusive));
    }

    // Fan-out and allowlist apply to later arrivals; a connected client stays.
    void newRulesKeepConnectedClients()
    {
        MultiClientServer server;
        QVERIFY(server.start(0, QHostAddress::LocalHost));
        QSignalSpy arrived(&server, &MultiClientServer::clientArrived);
        QSignalSpy refused(&server, &MultiClientServer::connectionRefused);
        auto first = connectFrom("127.0.0.2", server.serverPort());
        QVERIFY(waitUntil([&] { return arrived.size() == 1; }));

        server.setAllowedPeers({"127.0.0.9"});
        server.setFanoutMode(FanoutMode::TakeTurns); // shares like mode 0 here
        auto allowed = connectFrom("127.0.0.9", server.serverPort());
        auto other = connectFrom("127.0.0.5", server.serverPort());
        QVERIFY(waitUntil([&] { return arrived.size() == 2 && refused.size() == 1; }));
        QCOMPARE(server.clients.size(), 2);
        QVERIFY(connected(first.get()));
    }

    void oneStateChangePerAcceptPass()
    {
        MultiClientServer server;
        QVERIFY(server.start(0, QHostAddress::LocalHost));
        QSignalSpy arrived(&server, &MultiClientServer::clientArrived);
        QSignalSpy changed(&server, &MultiClientServer::connectionStateChange);

        // Let three clients queue up, then hand them to the server as one pass.
        server.pauseAccepting();
        // While accepting is paused the system still completes the handshakes in its listen
        // backlog, so the clients become connected although the server has not picked them up.
        std::vector<std::unique_ptr<QTcpSocket>> peers;
        for (const char *source : {"127.0.0.2", "127.0.0.5", "127.0.0.9"})
            peers.push_back(connectFrom(source, server.serverPort()));
        QVERIFY(waitUntil([&] {
            return std::all_of(peers.begin(), peers.end(),
                               [](auto &p) { return connected(p.get()); });
        }));
        // With signals blocked, QTcpServer moves the waiting sockets into its pending queue
        // without announcing them. Otherwise newConnection could fire during the wait and the
        // server would handle the clients before the test is ready.
        server.blockSignals(true);
        server.resumeAccepting();
        const bool pending = waitUntil([&] { return server.hasPendingConnections(); });
        // Unblocked before the check, since the hand-over below depends on signals getting
        // through.
        server.blockSignals(false);
        QVERIFY(pending);
        // One emission stands for one accept pass. The counts are compared right after it with no
        // event loop in between, so all three clients must be handled inside this call, with a
        // single state change between them.
        emit server.newConnection();

        QCOMPARE(arrived.size(), 3);
        QCOMPARE(changed.size(), 1);
    }

    void takeMessageJoinsPieces()
    {
        MultiClientServer server;
        QVERIFY(server.start(0, QHostAddress::LocalHost));
        QSignalSpy arrived(&server, &MultiClientServer::clientArrived);
        QSignalSpy message(&server, &MultiClientServer::newMessage);
        auto peer = connectFrom("127.0.0.2", server.serverPort());
        QVERIFY(waitUntil([&] { return arrived.size() == 1 && connected(peer.get()); }));
        const QString key = arrived.at(0).at(0).toString();

        QCOMPARE(server.takeMessage(key), QByteArray()); // nothing yet
        // The explicit length keeps the trailing zero byte, which would otherwise end the data.
        // Waiting for the first message before the second write keeps the two pieces from arriving
        // as one.
        peer->write(QByteArray("ab\0", 3));
        QVERIFY(waitUntil([&] { return message.size() == 1; }));
        // The literal is split because a hex escape takes as many hex digits as follow, and c and
        // d are hex digits. The piece is three bytes, so the joined message has 3 + 3 = 6.
        peer->write("\xff"
                    "cd");
        QVERIFY(waitUntil([&] { return message.size() == 2; }));
        QCOMPARE(server.takeMessage(key), QByteArray("ab\0\xff"
                                                     "cd",
                                                     6));
        // Taking a message empties it, and an unknown key gives the same empty result as a client
        // with nothing waiting.
        QCOMPARE(server.takeMessage(key), QByteArray());
        QCOMPARE(server.takeMessage("10.9.9.9:1"), QByteArray());
    }

    void throttleHoldsSendersAndResumeDrainsInClientOrder()
    {
        MultiClientServer server;
        QVERIFY(server.start(0, QHostAddress::LocalHost));
        QSignalSpy arrived(&server, &MultiClientServer::clientArrived);
        QSignalSpy message(&server, &MultiClientServer::newMessage);
        auto a = connectFrom("127.0.0.2", server.serverPort());
        // Waiting for a before connecting b fixes the order of acceptance, on which the keys, the
        // client index and the drain order below rely.
        QVERIFY(waitUntil([&] { return arrived.size() == 1; }));
        auto b = connectFrom("127.0.0.5", server.serverPort());
        QVERIFY(waitUntil(
            [&] { return arrived.size() == 2 && connected(a.get()) && connected(b.get()); }));
        const QString keyA = arrived.at(0).at(0).toString();
        const QString keyB = arrived.at(1).at(0).toString();

        server.setReadThrottled(true);
        // b sends first; the drain still follows the order of acceptance.
        QByteArray flood(8 << 20, Qt::Uninitialized);
        // The shift adds one per 8192-byte block, so neighbouring blocks differ: byte 0 is 0,
        // while byte 8192 is 57344 + 1, which is 1 modulo 256. A repeating pattern alone could
        // hide blocks that were swapped.
        for (int i = 0; i < flood.size(); ++i)
            flood[i] = char(i * 7 + (i >> 13));
        b->write(flood);
        a->write("from a");
        // Nothing is expected to happen, so there is no condition to wait for. The pause gives
        // both senders time to push data before the silence is checked.
        QTest::qWait(300);
        QCOMPARE(message.size(), 0);
        QVERIFY(server.clients.at(1)->bytesAvailable() <= kThrottledReadBufferSize);
        // The server's small read buffer and the system's socket buffers fill up long before 8
        // MiB, so the remainder has to stay queued in the sender.
        QVERIFY2(b->bytesToWrite() > 0, "the flooding client is held back");

        QByteArray gotA, gotB;
        connect(&server, &MultiClientServer::newMessage, this, [&](const QString &key) {
            (key == keyA ? gotA : gotB) += server.takeMessage(key);
        });
        // Resuming reports the held data before it returns: the count is checked at once, with one
        // message for each client and a ahead of b. The rest of the flood follows through the
        // event loop, hence the longer limit on the wait below.
        server.setReadThrottled(false);
        QCOMPARE(message.size(), 2);
        QCOMPARE(message.at(0).at(0).toString(), keyA);
        QCOMPARE(message.at(1).at(0).toString(), keyB);
        QVERIFY(waitUntil([&] { return gotB.size() == flood.size(); }, 15000));
        QCOMPARE(gotA, QByteArray("from a"));
        QVERIFY(gotB == flood);
    }

    // A client that sends and leaves while reading is paused: its last bytes still sit
    // in its socket and reach the owner before the client is reported gone.
    void clientLeavingWhileThrottledDeliversItsLastBytes()
    {
        MultiClientServer server;
        QVERIFY(server.start(0, QHostAddress::LocalHost));
        QSignalSpy arrived(&server, &MultiClientServer::clientArrived);
        auto a = connectFrom("127.0.0.2", server.serverPort());
        QVERIFY(waitUntil([&] { return arrived.size() == 1 && connected(a.get()); }));
        const QString key = arrived.at(0).at(0).toString();

        QStringList events;
        QByteArray got;
        connect(&server, &MultiClientServer::newMessage, this, [&](const QString &peer) {
            events << QStringLiteral("message ") + peer;
            got += server.takeMessage(peer);
        });
        connect(&server, &MultiClientServer::clientGone, this,
                [&](const QString &peer) { events << QStringLiteral("gone ") + peer; });
        server.setReadThrottled(true);
        a->write("last words");
        // disconnectFromHost sends what is still queued before closing, so the bytes and the close
        // both reach a server that is not reading.
        a->disconnectFromHost();
        QVERIFY(waitUntil([&] { return events.contains(QStringLiteral("gone ") + key); }));
        QCOMPARE(got, QByteArray("last words"));
        // Comparing the whole list checks the order and also that neither event came twice.
        QCOMPARE(events,
                 (QStringList{QStringLiteral("message ") + key, QStringLiteral("gone ") + key}));
        QVERIFY(server.clients.isEmpty());
        QCOMPARE(server.takeMessage(key), QByteArray());
    }

    void stopDropsClientsWithoutClientGone()
    {
        MultiClientServer server;
        QVERIFY(server.start(0, QHostAddress::LocalHost));
        QSignalSpy arrived(&server, &MultiClientServer::clientArrived);
        auto a = connectFrom("127.0.0.2", server.serverPort());
        auto b = connectFrom("127.0.0.5", server.serverPort());
        QVERIFY(waitUntil([&] { return arrived.size() == 2; }));

        // These spies are created after both arrivals, so what they count comes from stop alone.
        QSignalSpy changed(&server, &MultiClientServer::connectionStateChange);
        QSignalSpy gone(&server, &MultiClientServer::clientGone);
        server.stop();
        QCOMPARE(changed.size(), 1);
        QVERIFY(!server.isListening());
        QVERIFY(server.clients.isEmpty());
        QVERIFY(closedByServer(a.get()));
        QVERIFY(closedByServer(b.get()));
        // Gives late disconnect events of the dropped sockets a chance to run. They must add
        // neither a clientGone nor a second state change.
        QTest::qWait(50);
        QCOMPARE(gone.size(), 0);
        QCOMPARE(changed.size(), 1);
    }

    void writing()
    {
        MultiClientServer server;
        QVERIFY(server.start(0, QHostAddress::LocalHost));
        QCOMPARE(server.broadcast("nobody"), qint64(0));
        QSignalSpy arrived(&server, &MultiClientServer::clientArrived);
        QSignalSpy written(&server, &MultiClientServer::bytesWritten);
        auto a = connectFrom("127.0.0.2", server.serverPort());
        auto b = connectFrom("127.0.0.5", server.serverPort());
        QVERIFY(waitUntil(
            [&] { return arrived.size() == 2 && connected(a.get()) && connected(b.get()); }));
        const QString keyB = MultiClientServer::peerKeyFor(server.clients.at(1));

        QCOMPARE(server.broadcast(""), qint64(0));
        // The result is the payload length, not the sum over clients: three bytes sent to two
        // clients still give 3.
        QCOMPARE(server.broadcast("all"), qint64(3));
        // An empty payload and an unknown key are both reported as failure, and neither adds to
        // the bytes counted at the end.
        QVERIFY(!server.writeTo(keyB, ""));
        QVERIFY(!server.writeTo("127.0.0.7:1", "x"));
        QVERIFY(server.writeTo(keyB, "+b"));
        // a receives only the broadcast, 3 bytes; b also gets the direct write, 3 + 2 = 5.
        QVERIFY(waitUntil([&] { return a->bytesAvailable() == 3 && b->bytesAvailable() == 5; }));
        QCOMPARE(a->readAll(), QByteArray("all"));
        QCOMPARE(b->readAll(), QByteArray("all+b"));
        qint64 total = 0;
        for (const auto &args : written)
            total += args.at(0).toLongLong();
        // bytesWritten covers all clients together: 3 + 3 for the broadcast and 2 for the direct
        // write.
        QCOMPARE(total, qint64(8));
    }

    void listensOnExactlyTheAddressGiven()
    {
        MultiClientServer server;
        QVERIFY(server.start(0, QHostAddress::LocalHost));
        auto elsewhere = connectFrom("127.0.0.2", server.serverPort(), QHostAddress("127.0.0.2"));
        QSignalSpy error(elsewhere.get(), &QAbstractSocket::errorOccurred);
        QVERIFY(waitUntil([&] { return error.size() > 0; }));
        QCOMPARE(error.at(0).at(0).value<QAbstractSocket::SocketError>(),
                 QAbstractSocket::ConnectionRefusedError);
        QVERIFY(server.clients.isEmpty());
    }
};

// The moc include has to come after the class, because a Q_OBJECT class defined in a .cpp file
// gets its generated code compiled into that same file.
PELORIN_TEST_MAIN(TestMultiClientServer)
#include "tst_multiclientserver.moc"
