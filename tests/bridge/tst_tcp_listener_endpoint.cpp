/*
 * Runs a TcpListenerEndpoint against real loopback sockets and checks what it reports through its
 * queries, its return values and its signals. A typical test picks a free port, builds the
 * endpoint, sets its options, calls ensureOpen() and connects clients through connectClient().
 * Peers are compared by the key that keyOf() gives for the client's socket. Accepting, reading and
 * noticing a disconnect need the event loop, so those results are awaited with waitUntil(), while
 * opening and closing are checked straight after the call.
 */
#include "bridge/tcp_listener_endpoint.h"

#include "bridge_peer_clients.h"
#include "listening_addresses.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using bridgetest::connectClient;
using bridgetest::keyOf;
using bridgetest::listeningAddresses;
using testsupport::waitUntil;

class TestTcpListenerEndpoint : public QObject
{
    Q_OBJECT

private slots:
    void closedAndListeningWithoutClients()
    {
        const quint16 port = testsupport::freeLoopbackTcpPort();
        TcpListenerEndpoint end(port);
        // Built from the port alone, so port 5000 reads "TCP :5000 (built-in)" before the endpoint
        // is ever opened.
        QCOMPARE(end.displayName(), QStringLiteral("TCP :%1 (built-in)").arg(port));
        QVERIFY(end.hasMultiplePeers());
        QVERIFY(end.isTcp());
        QVERIFY(!end.isTcpClient());
        QVERIFY(!end.isSerial());
        QVERIFY(end.isAvailable());
        QVERIFY(end.supportsThrottle());
        QVERIFY(!end.isOpen());
        end.ensureOpen();
        QVERIFY(end.isOpen());
        QVERIFY(!end.hasRecipients());
        QVERIFY(end.connectedPeers().isEmpty());
        // The result is the number of bytes taken. With no client it is 0, and the pendingBytes()
        // check after it shows the data was not queued for a client that might come later.
        QCOMPARE(end.writeTransport("abc", true, QString()), 0);
        QCOMPARE(end.pendingBytes(), 0);
        QString reason;
        // A quint64 of 0 means nothing was forwarded; the explanation comes back through the out
        // parameter.
        QCOMPARE(end.forwardRfc2217(Rfc2217Codec::Event(), &reason), quint64(0));
        QCOMPARE(reason, QStringLiteral("this end has no remote serial port"));
        end.close();
        QVERIFY(!end.isOpen());
    }

    // By default only this computer can reach the listener; every interface (IPv4 and
    // IPv6 on one socket) only when asked.
    void bindAddress()
    {
        // Both endpoints below use this one port. The inner block destroys the first, which frees
        // the port before the second tries to listen on it.
        const quint16 port = testsupport::freeLoopbackTcpPort();
        {
            TcpListenerEndpoint end(port);
            end.ensureOpen();
            QVERIFY(end.isOpen());
            QCOMPARE(end.server().serverAddress(), QHostAddress(QHostAddress::LocalHost));
            // Comparing the whole list, not searching it, makes an additional listener on another
            // address fail the test too.
            QCOMPARE(listeningAddresses(port),
                     QStringList{QStringLiteral("127.0.0.1:%1").arg(port)});
        }
        TcpListenerEndpoint end(port);
        // Set before ensureOpen(), because the address is chosen when the socket starts listening.
        end.setListenAllInterfaces(true);
        end.ensureOpen();
        QVERIFY(end.isOpen());
        QCOMPARE(end.server().serverAddress(), QHostAddress(QHostAddress::Any));
        const QStringList listening = listeningAddresses(port);
        QCOMPARE(listening.size(), 1);
        // One wildcard socket may be listed in either form, so for port 5000 both "*:5000" and
        // "[::]:5000" pass.
        QVERIFY2(listening.first() == QStringLiteral("*:%1").arg(port) ||
                     listening.first() == QStringLiteral("[::]:%1").arg(port),
                 qPrintable(listening.first()));
        auto client = connectClient(port);
        QVERIFY(client);
    }

    void clientsReadAndWrite()
    {
        const quint16 port = testsupport::freeLoopbackTcpPort();
        TcpListenerEndpoint end(port);
        // Two clients are to stay connected at once, so sharing is chosen before opening. The
        // empty address list refuses nobody.
        end.applyTuning(FanoutMode::AllClientsShare, {});
        QSignalSpy arrived(&end, &BridgeEndpoint::peerArrived);
        QSignalSpy lost(&end, &BridgeEndpoint::peerLost);
        QSignalSpy tapped(&end, &BridgeEndpoint::tapped);
        end.ensureOpen();

        auto first = connectClient(port);
        auto second = connectClient(port);
        QVERIFY(first && second);
        QVERIFY(waitUntil([&] { return arrived.size() == 2; }));
        // The connections are made one after the other, and both the signals and connectedPeers()
        // must keep that order.
        QCOMPARE(arrived.at(0).at(0).toString(), keyOf(*first));
        QCOMPARE(arrived.at(1).at(0).toString(), keyOf(*second));
        QCOMPARE(end.connectedPeers(), (QStringList{keyOf(*first), keyOf(*second)}));
        QVERIFY(end.hasRecipients());

        first->write("hello");
        QVERIFY(waitUntil([&] { return !tapped.isEmpty(); }));
        // The first tap must already hold all five bytes, along with the key of the client that
        // sent them.
        QCOMPARE(tapped.at(0).at(0).toByteArray(), QByteArray("hello"));
        QCOMPARE(tapped.at(0).at(1).toString(), keyOf(*first));

        // Empty peer: every client, the count one client took; a peer: that client only.
        QCOMPARE(end.writeTransport("all", false, QString()), 3);
        // Both writes return 3. The one before this reached two clients and still counts 3, not 6,
        // so the caller can compare the result with the length of its data.
        QCOMPARE(end.writeTransport("one", true, keyOf(*second)), 3);
        // Written bytes reach the kernel at once, so nothing is left pending.
        QCOMPARE(end.pendingBytes(), 0);
        // A key that no connected client has, and an empty array for a client that is connected,
        // both give 0 and send nothing.
        QCOMPARE(end.writeTransport("none", true, QStringLiteral("127.0.0.1:1")), 0);
        QCOMPARE(end.writeTransport(QByteArray(), true, keyOf(*second)), 0);
        // The first client is due 3 bytes and the second 3 + 3 = 6. Waiting for the full counts
        // matters because TCP may deliver them in parts and readAll() takes only what has arrived.
        QVERIFY(waitUntil(
            [&] { return first->bytesAvailable() >= 3 && second->bytesAvailable() >= 6; }));
        QCOMPARE(first->readAll(), QByteArray("all"));
        QCOMPARE(second->readAll(), QByteArray("allone"));

        // Taken while still connected, since a Qt socket forgets its addresses and ports once it
        // is disconnected.
        const QString firstKey = keyOf(*first);
        first->disconnectFromHost();
        QVERIFY(waitUntil([&] { return lost.size() == 1; }));
        QCOMPARE(lost.at(0).at(0).toString(), firstKey);
        QCOMPARE(end.connectedPeers(), QStringList{keyOf(*second)});
    }

    // While reading is paused a client's bytes stay in its socket; they come on release.
    void readThrottle()
    {
        const quint16 port = testsupport::freeLoopbackTcpPort();
        TcpListenerEndpoint end(port);
        QSignalSpy tapped(&end, &BridgeEndpoint::tapped);
        end.ensureOpen();
        auto client = connectClient(port);
        QVERIFY(client);
        // The client has to be accepted before reading is paused, so that the pause is tested on
        // an existing connection.
        QVERIFY(waitUntil([&] { return end.hasRecipients(); }));
        end.setReadThrottled(true);
        client->write("held");
        // Sends the bytes now, so the wait below begins with them already on their way.
        client->flush();
        // The absence of a signal cannot be awaited, so the test gives the bytes a fixed time in
        // which they would have shown up.
        QTest::qWait(100);
        QVERIFY(tapped.isEmpty());
        end.setReadThrottled(false);
        QVERIFY(waitUntil([&] { return !tapped.isEmpty(); }));
        QCOMPARE(tapped.at(0).at(0).toByteArray(), QByteArray("held"));
    }

    // A client's bytes come in pieces a bridge direction's queue can hold, however much
    // the client sent at once and however long reading was paused.
    void boundedPieces()
    {
        const quint16 port = testsupport::freeLoopbackTcpPort();
        TcpListenerEndpoint end(port);
        qint64 total = 0;
        qint64 largest = 0;
        // Only sizes are kept: the sum proves nothing was lost or repeated, the maximum proves the
        // limit on a piece.
        connect(&end, &BridgeEndpoint::tapped, this, [&](const QByteArray &bytes) {
            total += bytes.size();
            largest = qMax<qint64>(largest, bytes.size());
        });
        end.ensureOpen();
        auto client = connectClient(port);
        QVERIFY(client);
        QVERIFY(waitUntil([&] { return end.hasRecipients(); }));
        end.setReadThrottled(true);
        // 8 << 20 is 8388608 bytes. In pieces of at most 65536 that takes at least 128 taps, so
        // one oversized read cannot go unnoticed.
        const QByteArray burst(8 << 20, 'b');
        client->write(burst);
        QTest::qWait(300); // the backlog builds up in the kernel while paused
        end.setReadThrottled(false);
        // The longer limit of 20 s allows for moving the whole burst through the event loop.
        QVERIFY(waitUntil([&] { return total == burst.size(); }, 20000));
        QVERIFY2(largest <= 65536, qPrintable(QString::number(largest)));
    }

    void refusals_data()
    {
        QTest::addColumn<int>("fanout");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QString>("secondFrom");
        QTest::addColumn<QString>("reason");

        QTest::newRow("exclusive") << int(FanoutMode::OneClientAtATime) << QStringList()
                                   << QString() << "the port already has a client (exclusive mode)";
        QTest::newRow("allowlist")
            << int(FanoutMode::AllClientsShare) << QStringList{QStringLiteral("127.0.0.1")}
            << QStringLiteral("127.0.0.2") << "not on the address allowlist";
    }

    void refusals()
    {
        QFETCH(int, fanout);
        QFETCH(QStringList, allowed);
        QFETCH(QString, secondFrom);
        QFETCH(QString, reason);

        const quint16 port = testsupport::freeLoopbackTcpPort();
        TcpListenerEndpoint end(port);
        // The table holds the mode as an int, which is turned back into the enum here.
        end.applyTuning(FanoutMode(fanout), allowed);
        QSignalSpy messages(&end, &BridgeEndpoint::endpointMessage);
        QSignalSpy arrived(&end, &BridgeEndpoint::peerArrived);
        end.ensureOpen();
        auto first = connectClient(port);
        QVERIFY(first);
        // The first client must be in before the second tries, or the exclusive row could refuse
        // the wrong one.
        QVERIFY(waitUntil([&] { return arrived.size() == 1; }));
        auto second = connectClient(port, secondFrom);
        // Refusal comes after the TCP connection is made: the second client does connect, then a
        // message names it and its socket is closed.
        QVERIFY(second);
        QVERIFY(waitUntil([&] { return messages.size() == 1; }));
        QCOMPARE(messages.at(0).at(0).toString(),
                 QStringLiteral("Refused %1: %2").arg(keyOf(*second), reason));
        QVERIFY(waitUntil([&] { return second->state() == QAbstractSocket::UnconnectedState; }));
        QCOMPARE(end.connectedPeers(), QStringList{keyOf(*first)});
    }

    // A taken port is reported once until close(), then once again.
    void listenFailureReportedOncePerClose()
    {
        QTcpServer squatter;
        // Port 0 lets the system pick a free port. The address is the endpoint's default one, so
        // the two really collide.
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        const quint16 port = squatter.serverPort();
        TcpListenerEndpoint end(port);
        QSignalSpy messages(&end, &BridgeEndpoint::endpointMessage);
        end.ensureOpen();
        QVERIFY(!end.isOpen());
        QCOMPARE(messages.size(), 1);
        const QString text = messages.at(0).at(0).toString();
        QVERIFY2(text.startsWith(QStringLiteral("Cannot listen on TCP port %1: ").arg(port)),
                 qPrintable(text));
        // The end of the text is the server's own error, read here before another attempt to
        // listen can replace it.
        QCOMPARE(text, QStringLiteral("Cannot listen on TCP port %1: %2")
                           .arg(port)
                           .arg(end.server().errorString()));
        QVERIFY(!end.server().errorString().isEmpty());
        // Further attempts fail silently and the count stays at 1. After close() the next failure
        // is reported again, which makes 2.
        end.ensureOpen();
        end.ensureOpen();
        QCOMPARE(messages.size(), 1);
        end.close();
        end.ensureOpen();
        QCOMPARE(messages.size(), 2);
        squatter.close();
        // Once the port is free a plain ensureOpen() succeeds. No close() is needed after a
        // failure, and success adds no message.
        end.ensureOpen();
        QVERIFY(end.isOpen());
        QCOMPARE(messages.size(), 2);
    }

    // Closing drops every client and stops listening.
    void closeDropsClients()
    {
        const quint16 port = testsupport::freeLoopbackTcpPort();
        TcpListenerEndpoint end(port);
        end.applyTuning(FanoutMode::AllClientsShare, {});
        end.ensureOpen();
        auto client = connectClient(port);
        QVERIFY(client);
        QVERIFY(waitUntil([&] { return end.hasRecipients(); }));
        end.close();
        QVERIFY(!end.isOpen());
        // The endpoint's own list is empty as soon as close() returns; the client learns of it
        // only when its socket handles the disconnect.
        QVERIFY(end.connectedPeers().isEmpty());
        QVERIFY(waitUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; }));
        // connectClient() gives a null pointer when nobody accepts, which shows the port itself
        // was released.
        QVERIFY(!connectClient(port));
    }
};

PELORIN_TEST_MAIN(TestTcpListenerEndpoint)
#include "tst_tcp_listener_endpoint.moc"
