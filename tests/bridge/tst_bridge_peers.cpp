/*
 * Sends bytes between two loopback TCP clients through a BridgeLink and checks that they come out
 * unchanged at the far side. Each test builds a ListenerPair, attaches clients to its two ports,
 * waits for the listeners to see them, sends a payload, then compares the receiver's output file
 * and the link's counters with what was sent. The waits poll a condition up to a time limit, and
 * their order matters: nothing is sent before the receiving side is attached.
 */
#include "bridge/bridge_link.h"
#include "bridge/tcp_listener_endpoint.h"

#include "bridge_peer_clients.h"
#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <memory>

using bridgetest::randomBytes;
using bridgetest::startClient;
using bridgetest::stop;
using testsupport::waitUntil;

namespace {

// A fresh QFileInfo on every call avoids a size cached by an earlier poll. A missing file gives 0,
// so a wait can begin before the client has created its output.
qint64 fileSize(const QString &path)
{
    return QFileInfo(path).size();
}

// Gathers both flows, the endpoints' pending bytes and the pump timer into one line for the
// failure messages of the long waits.
QString linkState(const BridgeLink &link, const TcpListenerEndpoint &a,
                  const TcpListenerEndpoint &b)
{
    const auto flow = [](const BridgeFlow &f) {
        return QStringLiteral("fwd %1 drop %2 q %3 thr %4 blk %5 sus %6 eng %7")
            .arg(f.stats().forwardedBytes)
            .arg(f.stats().droppedBytes)
            .arg(f.stats().queuedBytes)
            .arg(f.throttled())
            .arg(f.sinkBlocked())
            .arg(f.suspended())
            .arg(f.stats().throttleEngagedMs);
    };
    // Found by object name, so renaming the timer inside the link means changing the string here
    // too.
    QTimer *pump = link.findChild<QTimer *>(QStringLiteral("pumpTimer"));
    // The two-argument call fills %1 and %2 in one pass; each later call takes the lowest marker
    // left, so the calls must stay in the order %3 to %6.
    return QStringLiteral("A->B [%1] B->A [%2] pending A %3 B %4 pump %5/%6")
        .arg(flow(link.flowAToB()), flow(link.flowBToA()))
        .arg(a.pendingBytes())
        .arg(b.pendingBytes())
        .arg(pump->isActive())
        .arg(pump->interval());
}

// Two built-in listeners joined by one link: the bridge machinery between two real TCP
// peers, with nothing else in the way.
struct ListenerPair
{
    // Both endpoints are tuned and opened before the link starts.
    explicit ListenerPair(const BridgeConfig &config)
        : a(testsupport::freeLoopbackTcpPort()), b(testsupport::freeLoopbackTcpPort()),
          link(config, &a, &b)
    {
        a.applyTuning(FanoutMode::OneClientAtATime, {});
        b.applyTuning(FanoutMode::OneClientAtATime, {});
        a.ensureOpen();
        b.ensureOpen();
        link.start();
    }
    // The link holds pointers to both endpoints, so they are declared first: members are built in
    // this order and destroyed in reverse, which ends the link before a and b.
    TcpListenerEndpoint a;
    TcpListenerEndpoint b;
    BridgeLink link;
};

// Shared starting point, with the flood guard off for each test, so the throttling measured in the
// flood test happens without it.
BridgeConfig config()
{
    BridgeConfig c;
    c.name = QStringLiteral("peers");
    c.flow.floodGuardEnabled = false;
    return c;
}

} // namespace

class TestBridgePeers : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests, which is why each uses its own file names.
    testsupport::TempFolder m_folder;

private slots:
    // 1 MiB of random bytes from each far end at once arrives exact, nothing dropped.
    void bothWaysAtOnce()
    {
        ListenerPair pair(config());
        const QString outA = m_folder.filePath(QStringLiteral("a.out"));
        const QString outB = m_folder.filePath(QStringLiteral("b.out"));
        auto clientA = startClient(pair.a.listenPort(), outA);
        auto clientB = startClient(pair.b.listenPort(), outB);
        QVERIFY(clientA && clientB);
        QVERIFY(waitUntil([&] { return pair.a.hasRecipients() && pair.b.hasRecipients(); }));
        // The second argument differs per direction. With equal payloads, a client that got its
        // own bytes back would pass the comparison.
        const QByteArray fromA = randomBytes(1 << 20, 1);
        const QByteArray fromB = randomBytes(1 << 20, 2);
        clientA->write(fromA);
        clientB->write(fromB);
        // The files are crossed: outA collects what client B sent. Using >= lets surplus bytes end
        // the wait too, and the exact comparison below then catches them.
        QVERIFY2(
            waitUntil(
                [&] { return fileSize(outA) >= fromB.size() && fileSize(outB) >= fromA.size(); },
                30000),
            qPrintable(QStringLiteral("%1 and %2 bytes; %3")
                           .arg(fileSize(outA))
                           .arg(fileSize(outB))
                           .arg(linkState(pair.link, pair.a, pair.b))));
        stop(clientA.get());
        stop(clientB.get());
        QVERIFY(testsupport::TempFolder::readFile(outB) == fromA);
        QVERIFY(testsupport::TempFolder::readFile(outA) == fromB);
        QCOMPARE(pair.link.statsAToB().forwardedBytes, fromA.size());
        QCOMPARE(pair.link.statsBToA().forwardedBytes, fromB.size());
        QCOMPARE(pair.link.statsAToB().droppedBytes, 0);
        QCOMPARE(pair.link.statsBToA().droppedBytes, 0);
    }

    // Lines written a byte at a time leave as one frame each when cut on CR LF.
    void delimiterFramesFromSingleBytes()
    {
        BridgeConfig c = config();
        c.direction = BridgeDirection::AToB;
        c.framing.mode = BridgeFramingMode::Delimiter;
        c.framing.delimiter = QByteArray("\r\n");
        ListenerPair pair(c);
        const QString outA = m_folder.filePath(QStringLiteral("la.out"));
        const QString outB = m_folder.filePath(QStringLiteral("lb.out"));
        auto clientA = startClient(pair.a.listenPort(), outA);
        auto clientB = startClient(pair.b.listenPort(), outB);
        QVERIFY(clientA && clientB);
        QVERIFY(waitUntil([&] { return pair.a.hasRecipients() && pair.b.hasRecipients(); }));
        QByteArray sent;
        // Each line is 17 bytes with its CR LF, so the eight make 136 bytes: 136 taps on the way
        // in, 8 frames on the way out.
        for (int line = 0; line < 8; ++line)
            sent += QStringLiteral("line %1 of eight\r\n").arg(line).toLatin1();
        int tapped = 0;
        connect(&pair.a, &BridgeEndpoint::tapped, this, [&tapped] { ++tapped; });
        // The next byte goes out only after endpoint a has reported the previous one. Without that
        // wait TCP could merge several writes into one read, and the tap count would fall below
        // 136.
        for (char byte : std::as_const(sent)) {
            const int before = tapped;
            clientA->write(QByteArray(1, byte));
            QVERIFY(waitUntil([&] { return tapped > before; }));
        }
        QCOMPARE(tapped, sent.size()); // every byte came as a piece of its own
        QVERIFY(waitUntil([&] { return fileSize(outB) >= sent.size(); }));
        stop(clientA.get());
        stop(clientB.get());
        // The comparison includes every CR LF, so the delimiters must be forwarded along with
        // their lines.
        QCOMPARE(testsupport::TempFolder::readFile(outB), sent);
        QCOMPARE(pair.link.statsAToB().forwardedFrames, 8);
        QCOMPARE(pair.link.statsAToB().truncatedFrames, 0);
    }

    // 16 MiB from one client while the far client does not read for 2 s: the bridge pauses
    // the sender instead of dropping, and everything arrives.
    void floodWithAStalledReader()
    {
        ListenerPair pair(config());
        const QByteArray flood = randomBytes(16 << 20, 3);
        const QString in = m_folder.writeFile(QStringLiteral("flood.bin"), flood);
        const QString out = m_folder.filePath(QStringLiteral("flood.out"));
        // Arguments are the port, the byte count and the output path. The flush pushes "connected"
        // through the pipe before the sleep; the file is written only at the end, so the test
        // waits for the process to exit, not for a file size.
        const QString script =
            QStringLiteral("import socket, sys, time\n"
                           "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                           "print('connected', flush=True)\n"
                           "time.sleep(2)\n"
                           "want, got = int(sys.argv[2]), bytearray()\n"
                           "while len(got) < want:\n"
                           "    chunk = s.recv(1 << 16)\n"
                           "    if not chunk:\n"
                           "        break\n"
                           "    got += chunk\n"
                           "open(sys.argv[3], 'wb').write(got)\n"
                           "print('done', len(got), flush=True)\n");
        auto reader = testsupport::startSystemPython({QStringLiteral("-c"), script,
                                                      QString::number(pair.b.listenPort()),
                                                      QString::number(flood.size()), out});
        QString error;
        QVERIFY2(testsupport::waitForPeerLine(reader.get(), &error), qPrintable(error));
        // A successful connect in the script shows only that the system took the connection; this
        // waits until the endpoint itself counts the client.
        QVERIFY(waitUntil([&] { return pair.b.hasRecipients(); }));
        QProcess sender;
        sender.start(QStringLiteral("socat"),
                     {QStringLiteral("-u"), QStringLiteral("FILE:%1").arg(in),
                      QStringLiteral("TCP:127.0.0.1:%1").arg(pair.a.listenPort())});
        QVERIFY(sender.waitForStarted(5000));
        QVERIFY2(waitUntil([&] { return reader->state() == QProcess::NotRunning; }, 60000),
                 qPrintable(testsupport::peerFailure(reader.get()) + QLatin1Char(' ') +
                            linkState(pair.link, pair.a, pair.b)));
        stop(&sender);
        QVERIFY(testsupport::TempFolder::readFile(out) == flood);
        QCOMPARE(pair.link.statsAToB().droppedBytes, 0);
        QCOMPARE(pair.link.statsAToB().forwardedBytes, flood.size());
        // Proves that the sender really was held back. Without this check the test would also pass
        // if buffers had simply absorbed all 16 MiB.
        QVERIFY(pair.link.statsAToB().throttleEngagedMs > 0);
    }
};

PELORIN_TEST_MAIN(TestBridgePeers)
#include "tst_bridge_peers.moc"
