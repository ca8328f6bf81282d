// The controller's send queues against far ends that stop reading: a loopback TCP server
// that accepts and reads nothing, a TCP server client that reads nothing, a socat pty whose
// far end is not read. Each connection takes writes until 16 MiB wait, then refuses them
// whole with the reason; txWritten counts what left, never what waits; what was taken
// arrives once the far end reads, and what waits when the connection goes is never counted.
#include "port/connection_controller.h"

#include "port/settings_service.h"
#include "support/test_support.h"

#include <QLocale>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <memory>

using testsupport::waitUntil;

namespace {

constexpr int kSerial = 0;
constexpr int kTcpServer = 1;
constexpr int kTcpClient = 2;
constexpr int kUdpClient = 5;
constexpr int kRfc2217 = 7;

// The limit restated: 16 MiB per connection.
constexpr qint64 kLimit = 16 * 1024 * 1024;
// What a far end that "reads nothing" still takes into its own buffer before it stops.
constexpr qint64 kPeerBuffer = 4096;

QByteArray chunkOf(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// One connection of the controller and its far end, which reads nothing until told to.
class QueueRig
{
public:
    virtual ~QueueRig() = default;
    virtual bool start() = 0;
    virtual int mode() const = 0;
    virtual bool send(const QByteArray &bytes, QString *refusal) = 0;
    // The far end reads everything from now on; what it read so far.
    virtual void readFreely() = 0;
    virtual qint64 received() = 0;

    qint64 waiting() const { return controller.pendingWriteBytes(mode()); }

    ConnectionController controller;
    qint64 tx = 0;

protected:
    void countTx()
    {
        QObject::connect(&controller, &ConnectionController::txWritten, &controller,
                         [this](qint64 bytes) { tx += bytes; });
    }
};

class TcpClientRig : public QueueRig
{
public:
    bool start() override
    {
        countTx();
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        controller.connectTcpClient("127.0.0.1", server.serverPort());
        if (!waitUntil([&] { return server.hasPendingConnections(); }))
            return false;
        peer.reset(server.nextPendingConnection());
        peer->setParent(nullptr);
        peer->setReadBufferSize(kPeerBuffer);
        return waitUntil([&] { return controller.isOpen(kTcpClient); });
    }
    int mode() const override { return kTcpClient; }
    bool send(const QByteArray &bytes, QString *refusal) override
    {
        return controller.sendTcpClient(bytes, refusal);
    }
    void readFreely() override { peer->setReadBufferSize(0); }
    qint64 received() override { return got += peer->readAll().size(); }

    QTcpServer server;
    std::unique_ptr<QTcpSocket> peer;
    qint64 got = 0;
};

class TcpServerRig : public QueueRig
{
public:
    bool start() override
    {
        countTx();
        QSignalSpy arrived(&controller, &ConnectionController::peerArrived);
        controller.listenTcpServer(0, QHostAddress::LocalHost);
        const quint16 port = controller.tcpServerAddressString().section(':', -1).toUShort();
        client.setReadBufferSize(kPeerBuffer);
        client.connectToHost(QHostAddress::LocalHost, port);
        if (!waitUntil([&] { return arrived.size() == 1; }))
            return false;
        key = arrived.at(0).at(0).toString();
        return true;
    }
    int mode() const override { return kTcpServer; }
    bool send(const QByteArray &bytes, QString *refusal) override
    {
        return controller.sendTcpServerTo(key, bytes, refusal);
    }
    void readFreely() override { client.setReadBufferSize(0); }
    qint64 received() override { return got += client.readAll().size(); }

    QTcpSocket client;
    QString key;
    qint64 got = 0;
};

class SerialRig : public QueueRig
{
public:
    bool start() override
    {
        countTx();
        if (!pair.start())
            return false;
        device.setPortName(pair.portB());
        device.setReadBufferSize(kPeerBuffer);
        if (!device.open(QIODevice::ReadWrite))
            return false;
        return controller.openSerial(SettingsService::defaultPortSettings(pair.portA()),
                                     pair.portA(), pair.portA(), false);
    }
    int mode() const override { return kSerial; }
    bool send(const QByteArray &bytes, QString *refusal) override
    {
        return controller.sendSerial(bytes, SettingsService::defaultPortSettings(pair.portA()),
                                     pair.portA(), refusal);
    }
    void readFreely() override { device.setReadBufferSize(0); }
    qint64 received() override { return got += device.readAll().size(); }

    testsupport::PtyPair pair;
    QSerialPort device;
    qint64 got = 0;
};

std::unique_ptr<QueueRig> rigFor(int mode)
{
    if (mode == kSerial)
        return std::make_unique<SerialRig>();
    if (mode == kTcpServer)
        return std::make_unique<TcpServerRig>();
    return std::make_unique<TcpClientRig>();
}

// What filling a connection came to.
struct Filled
{
    qint64 taken = 0;
    qint64 peakWaiting = 0;
    QString refusal;
    bool otherFailure = false;
};

// Writes `chunk` until the connection refuses it, lets the event loop hand bytes on, and
// goes on until a write right after such a pause is refused (the kernel holds all it takes).
Filled fill(QueueRig &rig, const QByteArray &chunk)
{
    Filled f;
    for (int round = 0; round < 400; ++round) {
        int takenNow = 0;
        for (;;) {
            QString refusal;
            if (!rig.send(chunk, &refusal)) {
                f.refusal = refusal;
                f.otherFailure = refusal.isEmpty();
                break;
            }
            f.taken += chunk.size();
            f.peakWaiting = qMax(f.peakWaiting, rig.waiting());
            ++takenNow;
        }
        if (f.otherFailure || (takenNow == 0 && round > 0))
            break;
        QTest::qWait(30);
    }
    return f;
}

QByteArray encodedPayload(const QByteArray &payload)
{
    QByteArray out = payload;
    return out.replace("\xff", QByteArray("\xff\xff", 2));
}

} // namespace

class TestConnectionControllerSend : public QObject
{
    Q_OBJECT

private slots:
    // A far end that reads nothing: the connection takes writes until 16 MiB wait and then
    // refuses with the reason; the count is what left; once the far end reads, exactly what
    // was taken arrives and is counted, the refused writes never. Closed instead, the
    // connection drops what waits uncounted, and a new opening counts only its own bytes.
    void farEndThatStopsReading_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("closeInstead");
        QTest::newRow("tcp client, read") << kTcpClient << false;
        QTest::newRow("tcp server client, read") << kTcpServer << false;
        QTest::newRow("serial pty, read") << kSerial << false;
        QTest::newRow("tcp client, closed") << kTcpClient << true;
        QTest::newRow("serial pty, closed") << kSerial << true;
    }

    void farEndThatStopsReading()
    {
        QFETCH(int, mode);
        QFETCH(bool, closeInstead);
        const std::unique_ptr<QueueRig> rig = rigFor(mode);
        QVERIFY(rig->start());
        const QByteArray chunk = chunkOf(65536);
        const Filled f = fill(*rig, chunk);
        QVERIFY2(!f.otherFailure, "a write failed without a full queue");
        QVERIFY2(!f.refusal.isEmpty(), "the queue never filled");
        QVERIFY2(f.refusal.contains(QLocale().toString(qint64(chunk.size()))),
                 qPrintable(f.refusal));
        QVERIFY2(f.peakWaiting <= kLimit, qPrintable(QString::number(f.peakWaiting)));
        const qint64 waiting = rig->waiting();
        QVERIFY2(waiting > kLimit - chunk.size(), qPrintable(QString::number(waiting)));
        // Counted is what left: the taken bytes less what still waits. A serial port reports
        // its last write to the device only when the device takes more, so it may be that
        // one write (at most a chunk) behind until then.
        if (mode == kSerial) {
            QVERIFY2(rig->tx <= f.taken - waiting && rig->tx >= f.taken - waiting - chunk.size(),
                     qPrintable(QString("%1 of %2").arg(rig->tx).arg(f.taken - waiting)));
        } else {
            QCOMPARE(rig->tx, f.taken - waiting);
        }

        if (closeInstead) {
            rig->controller.closeAll(mode, "far end");
            const qint64 counted = rig->tx;
            QTest::qWait(100);
            QCOMPARE(rig->tx, counted);
            if (mode == kSerial) {
                // Reopened, the port counts its new byte once it leaves, nothing of before.
                const QString port = static_cast<SerialRig &>(*rig).pair.portA();
                QVERIFY(rig->controller.openSerial(SettingsService::defaultPortSettings(port), port,
                                                   "again", false));
                QString refusal;
                QVERIFY(rig->send("!", &refusal));
                rig->readFreely();
                QVERIFY(testsupport::waitWhileProgressing(
                    [&] { return rig->waiting() == 0 && rig->tx == counted + 1; },
                    [&] { return rig->received(); }));
                QTest::qWait(100);
                QCOMPARE(rig->tx, counted + 1);
            }
            return;
        }

        rig->readFreely();
        QVERIFY(testsupport::waitWhileProgressing([&] { return rig->received() >= f.taken; },
                                                  [&] { return rig->received(); }));
        QTest::qWait(100);
        QCOMPARE(rig->received(), f.taken);
        QCOMPARE(rig->waiting(), qint64(0));
        QCOMPARE(rig->tx, f.taken);
        // The refusal does not stick: the emptied connection takes writes again.
        QString refusal;
        QVERIFY(rig->send(chunk, &refusal));
        QVERIFY(refusal.isEmpty());
    }

    // Before the socket connects its bytes wait in the controller, and they count: 16 MiB
    // are taken, the next byte is refused; once connected all of it goes and is counted.
    void queueBeforeTheConnectionCounts()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        ConnectionController controller;
        qint64 tx = 0;
        connect(&controller, &ConnectionController::txWritten, this,
                [&](qint64 bytes) { tx += bytes; });
        controller.connectTcpClient("127.0.0.1", server.serverPort());
        const QByteArray chunk = chunkOf(1 << 20);
        for (int i = 0; i < 16; ++i)
            QVERIFY(controller.sendTcpClient(chunk));
        QString refusal;
        QVERIFY(!controller.sendTcpClient("x", &refusal));
        QVERIFY(!refusal.isEmpty());
        QCOMPARE(controller.pendingWriteBytes(kTcpClient), kLimit);
        QCOMPARE(tx, qint64(0));

        QVERIFY(waitUntil([&] { return server.hasPendingConnections(); }));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        qint64 got = 0;
        QVERIFY(testsupport::waitWhileProgressing(
            [&] { return (got += peer->readAll().size()) >= kLimit; }, [&] { return got; }));
        QVERIFY(waitUntil([&] { return tx == kLimit; }));
        QCOMPARE(got, kLimit);
    }

    // A write to all clients goes to each or to none: while one client's queue is full it
    // is refused with that client named, and a reading client gets nothing of it but still
    // its own writes. Each client's bytes count on their own, a write to all once per client.
    void writeToAllIsAllOrNone()
    {
        TcpServerRig a;
        QVERIFY(a.start());
        QTcpSocket b;
        QSignalSpy arrived(&a.controller, &ConnectionController::peerArrived);
        b.connectToHost(QHostAddress::LocalHost,
                        a.controller.tcpServerAddressString().section(':', -1).toUShort());
        QVERIFY(waitUntil([&] { return arrived.size() == 1; }));
        const QString keyB = arrived.at(0).at(0).toString();

        const Filled f = fill(a, chunkOf(65536));
        QVERIFY(!f.refusal.isEmpty());
        QString refusal;
        QCOMPARE(a.controller.broadcastTcpServer("to all", &refusal), qint64(0));
        QVERIFY2(refusal.contains(a.key), qPrintable(refusal));
        QVERIFY(a.controller.sendTcpServerTo(keyB, "to b"));
        QByteArray atB = testsupport::readUntil(b, 4);
        QTest::qWait(100);
        atB += b.readAll();
        QCOMPARE(atB, QByteArray("to b"));

        a.readFreely();
        QVERIFY(testsupport::waitWhileProgressing([&] { return a.received() >= f.taken; },
                                                  [&] { return a.received(); }));
        QVERIFY(waitUntil([&] { return a.waiting() == 0; }));
        QCOMPARE(a.controller.broadcastTcpServer("to all", &refusal), qint64(6));
        QCOMPARE(testsupport::readUntil(b, 6), QByteArray("to all"));
        QVERIFY(waitUntil([&] { return a.received() >= f.taken + 6; }));
        QVERIFY(waitUntil([&] { return a.tx == f.taken + 4 + 12; }));
        QTest::qWait(100);
        QCOMPARE(a.received(), f.taken + 6);
        QCOMPARE(a.tx, f.taken + 4 + 12);
    }

    // Over RFC 2217 the count is the payload: doubled 0xFF bytes and protocol bytes are
    // written but not counted.
    void remoteSerialCountsPayload()
    {
        QTcpServer server;
        ConnectionController controller;
        qint64 tx = 0;
        connect(&controller, &ConnectionController::txWritten, this,
                [&](qint64 bytes) { tx += bytes; });
        QVERIFY(server.listen(QHostAddress::LocalHost));
        controller.connectTcpClient("127.0.0.1", server.serverPort());
        QVERIFY(waitUntil([&] { return server.hasPendingConnections(); }));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QVERIFY(waitUntil([&] { return controller.isOpen(kRfc2217); }));

        const QByteArray control = QByteArray::fromHex("fffb2cfffd2c");
        const QByteArray payload = QByteArray::fromHex("01ff02ffff03") + chunkOf(300000);
        QVERIFY(controller.sendRemoteSerialControl(kRfc2217, control));
        QVERIFY(controller.sendTcpClient(encodedPayload(payload), nullptr, payload.size()));
        QVERIFY(controller.sendRemoteSerialControl(kRfc2217, control));
        const QByteArray wire = control + encodedPayload(payload) + control;
        QCOMPARE(testsupport::readUntil(*peer, wire.size()), wire);
        QVERIFY(waitUntil([&] { return controller.pendingWriteBytes(kRfc2217) == 0; }));
        QTest::qWait(50);
        QCOMPARE(tx, qint64(payload.size()));
    }

    // A datagram has left once the socket took it: it counts at once, per peer for a write
    // to all, and nothing waits, also when the peer reads nothing.
    void datagramsCountAtOnce()
    {
        QUdpSocket deaf;
        QVERIFY(deaf.bind(QHostAddress::LocalHost, 0));
        ConnectionController controller;
        qint64 tx = 0;
        connect(&controller, &ConnectionController::txWritten, this,
                [&](qint64 bytes) { tx += bytes; });
        controller.bindUdp(testsupport::freeLoopbackUdpPort(), kUdpClient);
        QVERIFY(controller.isOpen(kUdpClient));
        const QByteArray datagram = chunkOf(1024);
        for (int i = 0; i < 4000; ++i) {
            QVERIFY(controller.sendUdp(datagram, "127.0.0.1", deaf.localPort()));
            QCOMPARE(tx, qint64(i + 1) * datagram.size());
        }
        QCOMPARE(controller.pendingWriteBytes(kUdpClient), qint64(0));

        // Two peers heard from: a write to all is two datagrams.
        QUdpSocket one, two;
        QVERIFY(one.bind(QHostAddress::LocalHost, 0));
        QVERIFY(two.bind(QHostAddress::LocalHost, 0));
        const quint16 port = controller.udpEndpoint()->localPort();
        one.writeDatagram("1", QHostAddress::LocalHost, port);
        two.writeDatagram("2", QHostAddress::LocalHost, port);
        QVERIFY(waitUntil([&] {
            controller.readUdpDatagrams();
            return controller.udpPeers.size() == 2;
        }));
        tx = 0;
        QCOMPARE(controller.broadcastUdp("all"), qint64(3));
        QCOMPARE(tx, qint64(6));
    }
};

PELORIN_TEST_MAIN(TestConnectionControllerSend)
#include "tst_connection_controller_send.moc"
