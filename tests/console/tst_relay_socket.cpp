#include "console/relay_socket.h"

#include "../cloud_standin/standin_fixture.h"
#include "relay_gateway.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

// The relay socket: its gateway address, every way a relay ends (against a scripted
// gateway on loopback that sends control messages and closes with chosen codes), the
// pairing deadline, message cutting, and a real relay through the stand-in's gateway.
class TestRelaySocket : public QObject
{
    Q_OBJECT

    using Gateway = relaytest::Gateway;

    // Records the socket's signals from construction on; what was emitted earlier is not seen.
    // Build it before open() when the end may come inside that call, and after dial() when the
    // pairing should not be counted.
    struct Watch
    {
        explicit Watch(RelaySocket &socket)
            : stopped(&socket, &RelaySocket::stopped), paired(&socket, &RelaySocket::paired),
              noticed(&socket, &RelaySocket::noticed), data(&socket, &RelaySocket::binaryReceived)
        {}
        // Reads the first stopped signal, so a recorded one is required: first() on an empty spy
        // is not allowed. Wait for the signal or check the count before calling this or detail().
        RelaySocket::Stop reason() const
        {
            return stopped.first().at(0).value<RelaySocket::Stop>();
        }
        QString detail() const { return stopped.first().at(1).toString(); }
        QSignalSpy stopped;
        QSignalSpy paired;
        QSignalSpy noticed;
        QSignalSpy data;
    };

    // What both ends need to dial the same relay. The host ticket stays empty when no queued
    // command names the relay, so a caller that needs it has to check it.
    struct StandinTickets
    {
        QString relayId;
        QString host;
        QString guest;
    };

    // A guest joins a new share of ser-0 by its invite code: the relay's tickets of both
    // ends (the host's from the open_relay command the service queued).
    static StandinTickets invite(standintest::World &w)
    {
        // The share is created with the user's token, while the join below passes none: the invite
        // code alone admits the guest.
        const QJsonObject share = w.client
                                      ->post("/api/v3/relay/shares",
                                             {{"cid", w.cid},
                                              {"session_id", w.sessionId},
                                              {"port_key", "ser-0"},
                                              {"ttl_seconds", 3600},
                                              {"web", "view"},
                                              {"relay", true}},
                                             w.token)
                                      .json;
        const standintest::Reply join = w.client->post(
            "/api/v3/relay/join", {{"code", share.value("code")}, {"guest_name", "Bob"}});
        StandinTickets tickets;
        tickets.relayId = join.json.value("relay_id").toString();
        tickets.guest = join.json.value("ticket").toString();
        // The join's reply holds only the guest's ticket. The host's is looked up among the
        // commands queued for this computer, matched by relay id because the queue may hold
        // others; the last match wins.
        for (const QJsonValue &value : w.standin.service().commands(w.cid)) {
            const QJsonObject payload = value.toObject().value("payload").toObject();
            if (payload.value("relay_id").toString() == tickets.relayId)
                tickets.host = payload.value("ticket").toString();
        }
        return tickets;
    }

    // A socket connected to the gateway, and paired when asked.
    bool dial(Gateway &gateway, RelaySocket &socket, bool ready)
    {
        // The gateway must be listening before the socket dials. Every step that fails or times
        // out returns false, so callers wrap the call in QVERIFY.
        if (!gateway.listen())
            return false;
        socket.open(gateway.base(), "t-1");
        if (!gateway.waitClient())
            return false;
        // Only the gateway's end of the connection is checked here. The socket under test may
        // still have to process the end of the handshake, and it is not paired.
        if (!ready)
            return QTest::qWaitFor(
                [&] { return gateway.clients.last()->state() == QAbstractSocket::ConnectedState; },
                5000);
        // The spy exists before "ready" is sent and dies with this function, so a Watch the caller
        // builds afterwards starts with no paired signal.
        QSignalSpy paired(&socket, &RelaySocket::paired);
        gateway.say({{"type", "ready"}, {"relay_id", "r-1"}, {"port_key", "ser-0"}});
        return paired.wait(5000) && socket.isOpen();
    }

private slots:
    // QSignalSpy stores arguments as QVariant, which needs the enum known to the meta-type system;
    // reason() could not read it back otherwise.
    void initTestCase() { qRegisterMetaType<RelaySocket::Stop>(); }

    void gatewayAddress_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("ticket");
        QTest::addColumn<QString>("url");
        // Only host and port survive from the base address. Path, query and fragment give way to
        // the fixed relay path and the ticket, and https becomes wss.
        QTest::newRow("https, port, path, query")
            << "https://cloud.example.com:8443/api/x?y=1#f"
            << "T1"
            << "wss://cloud.example.com:8443/ws/relay/v1?ticket=T1";
        QTest::newRow("wss kept") << "wss://cloud.example.com"
                                  << "T1"
                                  << "wss://cloud.example.com/ws/relay/v1?ticket=T1";
        // Schemes are case-insensitive, so capitals must not change the outcome.
        QTest::newRow("upper-case HTTPS") << "HTTPS://cloud.example.com"
                                          << "T1"
                                          << "wss://cloud.example.com/ws/relay/v1?ticket=T1";
        // Plain ws is accepted for loopback hosts only, where the traffic stays on the machine.
        // The next rows try the other spellings of loopback.
        QTest::newRow("http loopback") << "http://127.0.0.1:4000/base"
                                       << "T1"
                                       << "ws://127.0.0.1:4000/ws/relay/v1?ticket=T1";
        QTest::newRow("ws localhost") << "ws://localhost:4000"
                                      << "T1"
                                      << "ws://localhost:4000/ws/relay/v1?ticket=T1";
        // The brackets around an IPv6 address must survive, or its colons would run into the port.
        QTest::newRow("http ::1") << "http://[::1]:4000"
                                  << "T1"
                                  << "ws://[::1]:4000/ws/relay/v1?ticket=T1";
        QTest::newRow("http 127.8.9.10") << "http://127.8.9.10:4000"
                                         << "T1"
                                         << "ws://127.8.9.10:4000/ws/relay/v1?ticket=T1";
        // The ticket never crosses the network in the clear.
        QTest::newRow("http elsewhere") << "http://cloud.example.com:8080"
                                        << "T1"
                                        << "wss://cloud.example.com:8080/ws/relay/v1?ticket=T1";
        // A scheme that is neither http nor ws also ends up as wss, and no port is added when the
        // base has none.
        QTest::newRow("other scheme elsewhere") << "ftp://10.0.0.1"
                                                << "T1"
                                                << "wss://10.0.0.1/ws/relay/v1?ticket=T1";
        // Each delimiter has to be percent-encoded: a bare & would end the ticket after "d" and
        // start a second query item, and a bare + is read as a space by many servers.
        QTest::newRow("ticket with delimiters")
            << "http://127.0.0.1:4000"
            << "a+b/c=d&e f"
            << "ws://127.0.0.1:4000/ws/relay/v1?ticket=a%2Bb%2Fc%3Dd%26e%20f";
    }
    void gatewayAddress()
    {
        QFETCH(QString, base);
        QFETCH(QString, ticket);
        QFETCH(QString, url);
        const QUrl dialled = RelaySocket::relayUrl(base, ticket);
        QCOMPARE(dialled.toString(QUrl::FullyEncoded), url);
        const QUrlQuery query(dialled);
        // A single item shows both that the base's own query is gone and that no character of the
        // ticket split it. Decoding must then give back the exact ticket.
        QCOMPARE(query.queryItems().size(), 1);
        QCOMPARE(query.queryItemValue("ticket", QUrl::FullyDecoded), ticket);
    }

    void missingAddressOrTicketEndsAtOnce_data()
    {
        // A flag rather than an address, because the gateway's address is known only once it
        // listens.
        QTest::addColumn<bool>("base");
        QTest::addColumn<QString>("ticket");
        QTest::newRow("no ticket") << true << "";
        QTest::newRow("no address") << false << "T1";
        QTest::newRow("neither") << false << "";
    }
    void missingAddressOrTicketEndsAtOnce()
    {
        QFETCH(bool, base);
        QFETCH(QString, ticket);
        Gateway gateway;
        // The gateway listens even though no dial is expected, so that a dial made by mistake
        // would show up in its client list.
        QVERIFY(gateway.listen());
        RelaySocket socket;
        Watch watch(socket);
        socket.open(base ? gateway.base() : QString(), ticket);
        // No event loop has run since open(), so this demands that stopped is emitted inside the
        // call itself.
        QCOMPARE(watch.stopped.count(), 1);
        QCOMPARE(watch.reason(), RelaySocket::Stop::Rejected);
        QCOMPARE(watch.detail(), QString("Missing relay address or ticket."));
        // Gives a stray connection or a second report time to arrive before both are ruled out.
        QTest::qWait(200);
        QVERIFY(gateway.clients.isEmpty());
        QCOMPARE(watch.stopped.count(), 1);
    }

    // Every control message of the gateway, sent to a paired socket; the gateway closes
    // the socket after an ending message, which must add nothing.
    void controlMessages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("reason"); // -1: the relay goes on
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("notice");
        // Pastes the reason into the JSON without escaping, so it must not contain quotes or
        // backslashes.
        auto refused = [](const char *reason) {
            return QByteArray(R"({"type":"peer_refused","reason":")") + reason + "\"}";
        };
        // Every refusal ends with this one reason; only the detail text tells them apart.
        const int absent = int(RelaySocket::Stop::PeerAbsent);
        QTest::newRow("refused: permission") << refused("permission_denied") << absent
                                             << "The remote computer does not allow Live Relay "
                                                "on that port."
                                             << "";
        QTest::newRow("refused: busy")
            << refused("relay_busy") << absent << "The remote port already has a relay session."
            << "";
        // Shares its text with port_not_found below, since the user's remedy is the same: choose
        // the port again.
        QTest::newRow("refused: session")
            << refused("session_mismatch") << absent
            << "The remote computer's ports changed. Choose the port again."
            << "";
        QTest::newRow("refused: port") << refused("port_not_found") << absent
                                       << "The remote computer's ports changed. Choose the "
                                          "port again."
                                       << "";
        // An empty reason and a missing one must read alike, with no empty parentheses at the end.
        QTest::newRow("refused: empty")
            << refused("") << absent << "The remote computer declined the relay."
            << "";
        QTest::newRow("refused: missing") << QByteArray(R"({"type":"peer_refused"})") << absent
                                          << "The remote computer declined the relay."
                                          << "";
        // A reason the socket has no text for is quoted as received, so it still reaches the user.
        QTest::newRow("refused: other") << refused("quota_exceeded") << absent
                                        << "The remote computer declined the relay "
                                           "(quota_exceeded)."
                                        << "";
        QTest::newRow("peer gone")
            << QByteArray(R"({"type":"peer_gone"})") << int(RelaySocket::Stop::PeerGone)
            << "The remote end disconnected."
            << "";
        QTest::newRow("quota") << QByteArray(R"({"type":"quota_exhausted"})")
                               << int(RelaySocket::Stop::QuotaExhausted)
                               << "The monthly cloud traffic quota is exhausted."
                               << "";
        QTest::newRow("closing") << QByteArray(R"({"type":"closing"})")
                                 << int(RelaySocket::Stop::Closing)
                                 << "The server closed the relay."
                                 << "";
        QTest::newRow("rate limited")
            << QByteArray(R"({"type":"rate_limited","limit_bytes_per_sec":65536})") << -1 << ""
            << "The relay is rate limited to 65536 bytes per second.";
        // A missing figure is reported as 0; the notice is still given and the relay goes on.
        QTest::newRow("rate limited, no figure")
            << QByteArray(R"({"type":"rate_limited"})") << -1 << ""
            << "The relay is rate limited to 0 bytes per "
               "second.";
        QTest::newRow("unknown type") << QByteArray(R"({"type":"hello"})") << -1 << ""
                                      << "";
        // Only a top-level object counts as a control message. The peer_gone inside the array must
        // not end the relay.
        QTest::newRow("array") << QByteArray(R"([{"type":"peer_gone"}])") << -1 << ""
                               << "";
        // The closing brace is missing, so the text does not parse and is ignored whole, although
        // its type is readable.
        QTest::newRow("broken JSON") << QByteArray(R"({"type":"peer_gone")") << -1 << ""
                                     << "";
    }
    void controlMessages()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, reason);
        QFETCH(QString, detail);
        QFETCH(QString, notice);
        Gateway gateway;
        RelaySocket socket;
        QVERIFY(dial(gateway, socket, true));
        Watch watch(socket);
        // Sent as raw text so that the array and the broken JSON reach the socket exactly as
        // written in the table.
        gateway.clients.last()->sendTextMessage(QString::fromUtf8(message));
        if (reason < 0) {
            if (!notice.isEmpty()) {
                QVERIFY(watch.noticed.wait(5000));
                QCOMPARE(watch.noticed.first().at(0).toString(), notice);
            }
            // A marker message shows the one before it was read and changed nothing.
            gateway.clients.last()->sendBinaryMessage("mark");
            // One WebSocket delivers its messages in order, so once the mark arrives the control
            // message has been handled. That makes the checks for no effect below conclusive
            // without a fixed delay.
            QVERIFY(watch.data.wait(5000));
            QVERIFY(socket.isOpen());
            QCOMPARE(watch.stopped.count(), 0);
            if (notice.isEmpty())
                QCOMPARE(watch.noticed.count(), 0);
            return;
        }
        QVERIFY(watch.stopped.wait(5000));
        QCOMPARE(int(watch.reason()), reason);
        QCOMPARE(watch.detail(), detail);
        // The gateway has not closed anything yet: the socket must count itself as ended on the
        // message alone.
        QVERIFY(!socket.isOpen());
        QVERIFY(!socket.isPaired());
        // Now the connection really drops. The socket sees a disconnect after its end was
        // reported, and the count below must stay at 1.
        gateway.clients.last()->close(QWebSocketProtocol::CloseCodeNormal);
        QVERIFY(QTest::qWaitFor(
            [&] { return gateway.clients.last()->state() == QAbstractSocket::UnconnectedState; },
            5000));
        QTest::qWait(100);
        QCOMPARE(watch.stopped.count(), 1);
    }

    void closeCodes_data()
    {
        QTest::addColumn<bool>("paired");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("stop");
        QTest::addColumn<QString>("detail");
        // Of the codes below only 1013 means a rejected ticket, paired or not; the others count as
        // transport ends. The detail is the gateway's reason if it sent one, otherwise a sentence
        // with the code. 1013 is the exception: "unknown or used ticket" is sent, yet the sentence
        // with the code is expected.
        const int rejected = int(RelaySocket::Stop::Rejected);
        const int transport = int(RelaySocket::Stop::Transport);
        // Qt 6.4's client reports 1013 as a protocol error: still a refused ticket.
        QTest::newRow("1013 unpaired") << false << 1013 << "unknown or used ticket" << rejected
                                       << "The relay connection was closed (code 1013).";
        QTest::newRow("1013 paired")
            << true << 1013 << "" << rejected << "The relay connection was closed (code 1013).";
        QTest::newRow("1002 with a reason")
            << true << 1002 << "bad frame" << transport << "bad frame";
        QTest::newRow("4000 with a reason")
            << true << 4000 << "maintenance" << transport << "maintenance";
        QTest::newRow("1001 without a reason")
            << true << 1001 << "" << transport << "The relay connection was closed (code 1001).";
        // Even a normal closure is an end to report when it comes from the gateway.
        QTest::newRow("1000 unpaired")
            << false << 1000 << "" << transport << "The relay connection was closed (code 1000).";
    }
    void closeCodes()
    {
        QFETCH(bool, paired);
        QFETCH(int, code);
        QFETCH(QString, reason);
        QFETCH(int, stop);
        QFETCH(QString, detail);
        Gateway gateway;
        RelaySocket socket;
        QVERIFY(dial(gateway, socket, paired));
        Watch watch(socket);
        // The cast lets codes without an enumerator, such as 4000, go out as they are.
        gateway.clients.last()->close(QWebSocketProtocol::CloseCode(code), reason);
        QVERIFY(watch.stopped.wait(5000));
        QCOMPARE(int(watch.reason()), stop);
        QCOMPARE(watch.detail(), detail);
        QTest::qWait(100);
        QCOMPARE(watch.stopped.count(), 1);
    }

    void unreachableGatewayIsTransport()
    {
        quint16 port = 0;
        {
            // The system picks a free port, and the probe gives it up at the end of this block.
            // Nothing listens there afterwards, so the dial is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        RelaySocket socket;
        Watch watch(socket);
        socket.open(QString("http://127.0.0.1:%1").arg(port), "T1");
        QVERIFY(watch.stopped.wait(10000));
        QCOMPARE(watch.reason(), RelaySocket::Stop::Transport);
        QVERIFY2(watch.detail().startsWith("The relay gateway could not be reached: "),
                 qPrintable(watch.detail()));
        // The prefix alone is not enough: some description of the error has to follow it.
        QVERIFY(watch.detail().size() > int(strlen("The relay gateway could not be reached: ")));
    }

    // The deadline ends a relay that was never paired, by what came of the dial; a
    // paired one outlives it.
    void pairingDeadline_data()
    {
        QTest::addColumn<QString>("peer"); // "silent tcp", "connected", "ready"
        QTest::addColumn<int>("stop");
        QTest::addColumn<QString>("detail");
        // The detail ends with a full stop here, unlike the unreachable case with its colon,
        // because a timeout brings no socket error to quote.
        QTest::newRow("handshake never answered")
            << "silent tcp" << int(RelaySocket::Stop::Transport)
            << "The relay gateway could not be reached.";
        QTest::newRow("connected, never ready")
            << "connected" << int(RelaySocket::Stop::PeerAbsent)
            << "The remote computer did not join the relay. Check that it is online and that "
               "Live Relay is allowed on that port.";
        QTest::newRow("ready in time") << "ready" << -1 << "";
    }
    void pairingDeadline()
    {
        QFETCH(QString, peer);
        QFETCH(int, stop);
        QFETCH(QString, detail);
        RelaySocket socket;
        // Checks the default of 30 seconds before shortening it; the new value is set before
        // open() so that it applies to this dial.
        QCOMPARE(socket.pairDeadlineMs(), 30000);
        socket.setPairDeadlineMs(300);
        Watch watch(socket);
        Gateway gateway;
        // Accepts the TCP connection but never answers the WebSocket upgrade, which leaves the
        // handshake hanging until the deadline.
        QTcpServer silent;
        if (peer == "silent tcp") {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            socket.open(QString("http://127.0.0.1:%1").arg(silent.serverPort()), "T1");
            QVERIFY(silent.waitForNewConnection(5000));
        } else {
            QVERIFY(gateway.listen());
            socket.open(gateway.base(), "T1");
            QVERIFY(gateway.waitClient());
            if (peer == "ready") {
                // There is no port_key here: "ready" pairs the socket without it.
                gateway.say({{"type", "ready"}, {"relay_id", "r-9"}});
                QVERIFY(watch.paired.wait(5000));
            }
        }
        if (stop < 0) {
            QTest::qWait(900); // three deadlines' worth
            QCOMPARE(watch.stopped.count(), 0);
            QVERIFY(socket.isOpen());
            return;
        }
        // The wait is far longer than the 300 ms deadline, so a slow machine does not fail the
        // test.
        QVERIFY(watch.stopped.wait(10000));
        QCOMPARE(int(watch.reason()), stop);
        QCOMPARE(watch.detail(), detail);
        QTest::qWait(200);
        QCOMPARE(watch.stopped.count(), 1);
    }

    void readyPairsAndRepeats()
    {
        Gateway gateway;
        RelaySocket socket;
        QVERIFY(dial(gateway, socket, false));
        // A connection alone does not make the socket open; that takes "ready" as well.
        QVERIFY(!socket.isOpen());
        Watch watch(socket);
        // Data is handed up even before pairing; an empty message is dropped.
        gateway.clients.last()->sendBinaryMessage(QByteArray());
        gateway.clients.last()->sendBinaryMessage("early");
        QVERIFY(watch.data.wait(5000));
        // The empty message was sent first and messages keep their order, so a count of 1 shows
        // that it was dropped and is not merely late.
        QCOMPARE(watch.data.count(), 1);
        QCOMPARE(watch.data.first().at(0).toByteArray(), QByteArray("early"));
        gateway.say({{"type", "ready"}, {"relay_id", "r-1"}, {"port_key", "ser-3"}});
        QVERIFY(watch.paired.wait(5000));
        QCOMPARE(watch.paired.first(), (QVariantList{"r-1", "ser-3"}));
        QVERIFY(socket.isPaired());
        QVERIFY(socket.isOpen());
        // A repeated "ready" is signalled again, with its missing fields as empty strings and not
        // the values of the first.
        gateway.say({{"type", "ready"}});
        QVERIFY(watch.paired.wait(5000));
        QCOMPARE(watch.paired.last(), (QVariantList{"", ""}));
    }

    void sendingCutsMessages_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("messages");
        // The limit is 8192 bytes a message: 20000 is twice 8192 plus a rest of 3616. The rows at
        // 8192 and 8193 pin the edge, where an exact fit must not be followed by an empty message.
        QTest::newRow("20000") << 20000 << QList<int>{8192, 8192, 3616};
        QTest::newRow("8192") << 8192 << QList<int>{8192};
        QTest::newRow("8193") << 8193 << QList<int>{8192, 1};
        QTest::newRow("1") << 1 << QList<int>{1};
    }
    void sendingCutsMessages()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, messages);
        Gateway gateway;
        RelaySocket socket;
        QVERIFY(dial(gateway, socket, true));
        QByteArray bytes(size, Qt::Uninitialized);
        // Random content makes lost, repeated or swapped pieces show up in the final comparison,
        // which equal bytes would hide.
        for (char &c : bytes)
            c = char(QRandomGenerator::global()->generate());
        // The return value is the number of bytes taken from the caller, not the number of
        // messages; empty input takes 0.
        QCOMPARE(socket.sendBinary(bytes), qint64(size));
        QCOMPARE(socket.sendBinary(QByteArray()), qint64(0));
        // Waits for the total size, as the pieces may arrive one by one. Only then are the sizes
        // and their order compared.
        QVERIFY(QTest::qWaitFor([&] { return gateway.received.size() >= size; }, 5000));
        QCOMPARE(gateway.messageSizes, messages);
        QCOMPARE(gateway.received, bytes);
    }

    // Nothing is taken before "ready" (the gateway would drop it), after close() or after
    // the end, though the WebSocket may still be connected.
    void sendingNeedsAPairedSocket()
    {
        Gateway gateway;
        RelaySocket socket;
        QVERIFY(dial(gateway, socket, false));
        QCOMPARE(socket.sendBinary("before"), qint64(0));
        gateway.say({{"type", "ready"}});
        QVERIFY(QTest::qWaitFor([&] { return socket.isOpen(); }, 5000));
        Watch watch(socket);
        gateway.say({{"type", "peer_gone"}});
        QVERIFY(watch.stopped.wait(5000));
        // The gateway has not closed the connection, so the refusal has to come from the socket's
        // own state after peer_gone.
        QCOMPARE(socket.sendBinary("after"), qint64(0));
        QTest::qWait(100);
        // Shows that neither "before" nor "after" was sent or held back for later, not just that 0
        // was returned.
        QVERIFY(gateway.messageSizes.isEmpty());
    }

    void closeFromThisSideReportsOnce()
    {
        Gateway gateway;
        RelaySocket socket;
        QVERIFY(dial(gateway, socket, true));
        Watch watch(socket);
        socket.close();
        // Both states must drop inside close(), before the event loop runs, so that a caller can
        // rely on them at once.
        QVERIFY(!socket.isPaired());
        QVERIFY(!socket.isOpen());
        // Reported by the disconnect that follows (Qt may deliver it inside close()).
        QVERIFY(QTest::qWaitFor([&] { return watch.stopped.count() > 0; }, 5000));
        // An end asked for from this side has no reason of its own; it is reported as Transport.
        QCOMPARE(watch.reason(), RelaySocket::Stop::Transport);
        QVERIFY(QTest::qWaitFor(
            [&] { return gateway.clients.last()->state() == QAbstractSocket::UnconnectedState; },
            5000));
        QCOMPARE(gateway.clients.last()->closeCode(), QWebSocketProtocol::CloseCodeNormal);
        QTest::qWait(100);
        QCOMPARE(watch.stopped.count(), 1);
    }

    // Two sockets dial the stand-in's gateway with the tickets a guest join hands out:
    // paired with the relay id and port key, bytes both ways unchanged, a used ticket
    // refused, and the other end's leaving heard.
    void throughTheStandin()
    {
        auto world = standintest::signedInWorld(true);
        QVERIFY(world);
        standintest::World &w = *world;
        const StandinTickets tickets = invite(w);
        // An empty ticket would make open() end with Rejected, and the wait for both ends would
        // then fail far from the cause.
        QVERIFY(!tickets.host.isEmpty());
        const QString relayId = tickets.relayId;
        const QString hostTicket = tickets.host;
        const QString guestTicket = tickets.guest;

        RelaySocket host;
        RelaySocket guest;
        Watch hostWatch(host);
        Watch guestWatch(guest);
        host.open(w.standin.baseAddress(), hostTicket);
        guest.open(w.standin.baseAddress(), guestTicket);
        // A socket is open only after "ready", so this waits until both ends are paired.
        QVERIFY(QTest::qWaitFor([&] { return host.isOpen() && guest.isOpen(); }, 10000));
        QCOMPARE(hostWatch.paired.first(), (QVariantList{relayId, "ser-0"}));
        QCOMPARE(guestWatch.paired.first(), (QVariantList{relayId, "ser-0"}));

        // The byte 0xFF never occurs in valid UTF-8, so this direction fails if data is handled as
        // text anywhere on the way. At 8192 bytes a message, 100000 bytes take 13 messages: 12
        // full ones and a rest of 1696.
        QByteArray up(100000, char(0xFF));
        QByteArray down(100000, Qt::Uninitialized);
        for (char &c : down)
            c = char(QRandomGenerator::global()->generate());
        QCOMPARE(host.sendBinary(up), qint64(up.size()));
        QCOMPARE(guest.sendBinary(down), qint64(down.size()));
        // The data arrives in several signals, so the pieces are joined; only the content and its
        // order are compared here, not the message sizes.
        auto joined = [](const QSignalSpy &spy) {
            QByteArray all;
            for (const QVariantList &args : spy)
                all += args.at(0).toByteArray();
            return all;
        };
        QVERIFY(QTest::qWaitFor(
            [&] {
                return joined(guestWatch.data).size() >= up.size() &&
                       joined(hostWatch.data).size() >= down.size();
            },
            10000));
        QCOMPARE(joined(guestWatch.data), up);
        QCOMPARE(joined(hostWatch.data), down);

        // Dials with the guest's ticket a second time while the first guest is still connected.
        // The steps that follow also show that this refusal leaves the running relay alone.
        RelaySocket again;
        Watch againWatch(again);
        again.open(w.standin.baseAddress(), guestTicket);
        QVERIFY(againWatch.stopped.wait(10000));
        QCOMPARE(againWatch.reason(), RelaySocket::Stop::Rejected);

        // The expected 2 matches the host and the guest; the refused third socket is not among
        // them.
        QCOMPARE(w.standin.sendRateLimited(relayId, 4096), 2);
        QVERIFY(guestWatch.noticed.wait(5000));
        QCOMPARE(guestWatch.noticed.first().at(0).toString(),
                 QString("The relay is rate limited to 4096 bytes per second."));

        // The same event has two reasons: the guest hears that its peer has gone, while the host's
        // own close counts as Transport.
        host.close();
        QVERIFY(guestWatch.stopped.wait(10000));
        QCOMPARE(guestWatch.reason(), RelaySocket::Stop::PeerGone);
        QCOMPARE(guestWatch.detail(), QString("The remote end disconnected."));
        // The host's signal may already have come during the waits above. QSignalSpy::wait() would
        // look only for a new one, so the count is polled instead.
        QVERIFY(QTest::qWaitFor([&] { return hostWatch.stopped.count() > 0; }, 10000));
        QCOMPARE(hostWatch.reason(), RelaySocket::Stop::Transport);
        QTest::qWait(100);
        QCOMPARE(guestWatch.stopped.count(), 1);
        QCOMPARE(hostWatch.stopped.count(), 1);
    }

    void gatewayCloseThroughTheStandinCarriesItsReason()
    {
        auto world = standintest::signedInWorld(true);
        QVERIFY(world);
        standintest::World &w = *world;
        const StandinTickets tickets = invite(w);
        RelaySocket guest;
        Watch watch(guest);
        guest.open(w.standin.baseAddress(), tickets.guest);
        // Only the guest dials, so one socket is expected and the relay is never paired.
        QVERIFY(QTest::qWaitFor([&] { return w.standin.relaySocketCount() == 1; }, 10000));
        QTest::qWait(100);
        // The outcome must match the scripted 4000 row: the gateway's reason becomes the detail,
        // unpaired as well as paired.
        QCOMPARE(w.standin.closeRelaySockets(tickets.relayId, 4000, "maintenance"), 1);
        QVERIFY(watch.stopped.wait(10000));
        QCOMPARE(watch.reason(), RelaySocket::Stop::Transport);
        QCOMPARE(watch.detail(), QString("maintenance"));
    }
};

// Provides a QCoreApplication, whose event loop sockets and timers need, without requiring a
// display. The moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestRelaySocket)
#include "tst_relay_socket.moc"
