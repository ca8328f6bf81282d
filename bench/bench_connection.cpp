// Throughput of the connection controller on loopback, and the cost of reading UDP
// datagrams against a full peer table. Run by hand: build/bench/bench_connection
#include "bench_report.h"
#include "port/connection_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kFloodBytes = 64 << 20; // per connection and iteration
// A flood is exactly 1024 chunks, so a writer that stops at kFloodBytes stops on the byte. Keep it
// a divisor: the loops below rely on no surplus being left over for the next iteration.
constexpr int kChunk = 64 << 10;
// Writers stop handing over bytes while this much waits, as a bridge would.
constexpr qint64 kHighWater = 1 << 20;

const QByteArray &chunk()
{
    // Filled on the first call and shared after that, so later sends pay for neither an allocation
    // nor a fill.
    static const QByteArray bytes(kChunk, 'x');
    return bytes;
}

void spin()
{
    // Returns as soon as nothing is pending and stops after about 1 ms under load, so the loops
    // built on it poll without sleeping.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Runs the event loop until ready() holds; false after five seconds.
template <typename Ready> bool spinUntil(Ready ready)
{
    // The condition is tested before the clock and before any event runs, so one that already
    // holds returns true at once.
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > 5000)
            return false;
        spin();
    }
    return true;
}

struct TcpClientPair
{
    QTcpServer server;
    ConnectionController controller;
    // The socket is also a child of the server. Members are destroyed in reverse order, so it goes
    // first and detaches itself; declared above the server, it would be deleted twice.
    std::unique_ptr<QTcpSocket> peer;

    bool start()
    {
        // No port is given, so the system picks a free one, read back through serverPort().
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        controller.connectTcpClient("127.0.0.1", server.serverPort());
        // Both ends have to be up: the pending connection supplies the peer, and the controller
        // must be open before anything is sent.
        if (!spinUntil([this] {
                return server.hasPendingConnections() && controller.isOpen(TcpClientMode);
            }))
            return false;
        peer.reset(server.nextPendingConnection());
        return true;
    }
};

void BM_TcpClientSend(benchmark::State &state)
{
    TcpClientPair pair;
    if (!pair.start()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    for (auto _ : state) {
        qint64 sent = 0, received = 0;
        while (received < kFloodBytes) {
            // Tops up the backlog, then lets the event loop move it. The mark is tested before
            // each write, so the backlog can pass it by up to one chunk.
            while (sent < kFloodBytes &&
                   pair.controller.pendingWriteBytes(TcpClientMode) < kHighWater) {
                pair.controller.sendTcpClient(chunk());
                sent += kChunk;
            }
            spin();
            received += pair.peer->readAll().size();
        }
    }
    // iterations() is the final count only once the loop has ended, so the total is set here.
    state.SetBytesProcessed(state.iterations() * kFloodBytes);
}
// The rate is taken from wall time; the library's default is the CPU time of this thread.
BENCHMARK(BM_TcpClientSend)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TcpClientReceive(benchmark::State &state)
{
    TcpClientPair pair;
    if (!pair.start()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    qint64 received = 0;
    // The handler runs inside spin(), so received grows there and the loop below never reads for
    // itself.
    QObject::connect(&pair.controller, &ConnectionController::readyRead, &pair.controller,
                     [&] { received += pair.controller.readAvailable(TcpClientMode).size(); });
    for (auto _ : state) {
        // Starting again from zero is exact, since the last iteration sent no more than the flood
        // it waited for.
        received = 0;
        qint64 sent = 0;
        while (received < kFloodBytes) {
            while (sent < kFloodBytes && pair.peer->bytesToWrite() < kHighWater) {
                pair.peer->write(chunk());
                sent += kChunk;
            }
            spin();
        }
    }
    state.SetBytesProcessed(state.iterations() * kFloodBytes);
}
BENCHMARK(BM_TcpClientReceive)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kServerClients = 8;

struct ServerWithClients
{
    ConnectionController controller;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    QStringList keys;

    bool start()
    {
        // Connected before listening starts. Keys are stored in order of arrival, which need not
        // be the order of clients.
        QObject::connect(&controller, &ConnectionController::peerArrived, &controller,
                         [this](const QString &key) { keys << key; });
        controller.listenTcpServer(0, QHostAddress::LocalHost);
        // Port 0 lets the system choose; the number is what follows the last colon of the address
        // text.
        const quint16 port = controller.tcpServerAddressString().section(':', -1).toUShort();
        for (int i = 0; i < kServerClients; ++i) {
            clients.push_back(std::make_unique<QTcpSocket>());
            clients.back()->connectToHost(QHostAddress::LocalHost, port);
        }
        // Waits for the controller's keys and not for the sockets' own state, because sends are
        // addressed by key.
        return spinUntil([this] { return keys.size() >= kServerClients; });
    }
};

// Bytes per second per client connection (all eight run at once).
void BM_TcpServerSend(benchmark::State &state)
{
    ServerWithClients rig;
    if (!rig.start()) {
        state.SkipWithError("clients did not connect");
        return;
    }
    for (auto _ : state) {
        std::vector<qint64> sent(kServerClients, 0), received(kServerClients, 0);
        bool done = false;
        while (!done) {
            for (int i = 0; i < kServerClients; ++i) {
                while (sent[i] < kFloodBytes &&
                       rig.controller.pendingWriteBytes(TcpServerMode) < kHighWater) {
                    // keys[i] and clients[i] may be different connections. That does no harm,
                    // because each key is sent the same amount and each client waits for that
                    // amount.
                    rig.controller.sendTcpServerTo(rig.keys.at(i), chunk());
                    sent[i] += kChunk;
                }
            }
            spin();
            done = true;
            for (int i = 0; i < kServerClients; ++i) {
                // The read stands outside the && so that every client is drained on each pass,
                // even after one has been found short.
                received[i] += rig.clients[i]->readAll().size();
                done = done && received[i] >= kFloodBytes;
            }
        }
    }
    // An iteration moves 512 MiB over the eight connections, but one connection's 64 MiB is
    // counted.
    state.SetBytesProcessed(state.iterations() * kFloodBytes);
}
BENCHMARK(BM_TcpServerSend)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TcpServerReceive(benchmark::State &state)
{
    ServerWithClients rig;
    if (!rig.start()) {
        state.SkipWithError("clients did not connect");
        return;
    }
    QHash<QString, qint64> received;
    QObject::connect(
        &rig.controller, &ConnectionController::serverMessage, &rig.controller,
        [&](const QString &key) { received[key] += rig.controller.serverMessageFor(key).size(); });
    for (auto _ : state) {
        // Dropping the keys as well as the counts makes size() below count only the clients heard
        // in this iteration.
        received.clear();
        std::vector<qint64> sent(kServerClients, 0);
        bool done = false;
        while (!done) {
            for (int i = 0; i < kServerClients; ++i) {
                while (sent[i] < kFloodBytes && rig.clients[i]->bytesToWrite() < kHighWater) {
                    rig.clients[i]->write(chunk());
                    sent[i] += kChunk;
                }
            }
            spin();
            // Without the size test an empty hash would pass the loop below and end the iteration
            // before any data arrived.
            done = received.size() == kServerClients;
            for (qint64 count : std::as_const(received))
                done = done && count >= kFloodBytes;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFloodBytes);
}
BENCHMARK(BM_TcpServerReceive)->Unit(benchmark::kMillisecond)->UseRealTime();

// A UDP endpoint whose table already knows `peers` senders; the timed part reads a
// batch of datagrams from known senders (or, with `newSenders`, from strangers, so
// every datagram pushes a peer out of the full table).
void readUdpBatches(benchmark::State &state, int peers, bool newSenders)
{
    constexpr int kBatch = 64; // stays well inside the socket's receive buffer
    ConnectionController controller;
    QUdpSocket probe;
    // The probe obtains a free port from the system and must close before the controller can bind
    // it.
    probe.bind(QHostAddress::LocalHost, 0);
    const quint16 port = probe.localPort();
    probe.close();
    controller.bindUdp(port, UdpServerMode);

    int serial = 0;
    // Gives each serial its own loopback address, 250 values to an octet: 249 ends in 0.250, 250
    // ends in 1.1, and 62500 (250 x 250) raises the second octet from 1 to 2.
    auto sourceFor = [](int i) {
        return QHostAddress(
            QString("127.%1.%2.%3").arg(1 + i / 62500).arg(i / 250 % 250).arg(i % 250 + 1));
    };
    auto sendFrom = [&](const QHostAddress &source) {
        QUdpSocket socket;
        socket.bind(source, 0);
        socket.writeDatagram("d", QHostAddress::LocalHost, port);
    };
    // Strangers first, then the senders that keep talking: `peers` rows in all.
    const int strangers = newSenders ? peers : peers - kBatch;
    // For 1000 known peers this makes 936 strangers: 14 batches of 64 and one of 40. The count
    // comes from the table, so a lost datagram is made up by a further stranger. Reading after
    // each batch keeps the receive buffer from overflowing.
    while (controller.udpPeers.size() < strangers) {
        const int want = std::min(kBatch, strangers - int(controller.udpPeers.size()));
        for (int i = 0; i < want; ++i)
            sendFrom(sourceFor(serial++));
        controller.readUdpDatagrams();
    }
    // These sockets stay open so that their address and port stay the same and the timed datagrams
    // come from peers already in the table.
    std::vector<std::unique_ptr<QUdpSocket>> talkers;
    for (int i = 0; i < kBatch && !newSenders; ++i) {
        talkers.push_back(std::make_unique<QUdpSocket>());
        talkers.back()->bind(sourceFor(serial++), 0);
        talkers.back()->writeDatagram("d", QHostAddress::LocalHost, port);
        controller.readUdpDatagrams();
    }

    qint64 datagrams = 0;
    double seconds = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            if (newSenders)
                sendFrom(sourceFor(serial++));
            else
                talkers[i]->writeDatagram("d", QHostAddress::LocalHost, port);
        }
        // The batch is sent before the clock starts, so only the read is timed.
        const auto start = std::chrono::steady_clock::now();
        const int got = controller.readUdpDatagrams().size();
        const auto end = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        datagrams += got;
    }
    state.counters["peers"] = double(controller.udpPeers.size());
    // Divides by what was really read, not by 64 per iteration, and gives 0 if nothing arrived.
    state.counters["ns_per_datagram"] = datagrams ? seconds * 1e9 / double(datagrams) : 0;
}

void BM_UdpReadKnownPeers(benchmark::State &state)
{
    readUdpBatches(state, int(state.range(0)), false);
}
// Manual time makes the library use the values from SetIterationTime; its own clock would include
// the sending.
BENCHMARK(BM_UdpReadKnownPeers)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_UdpReadEvicting(benchmark::State &state)
{
    readUdpBatches(state, ConnectionController::kMaxUdpPeers, true);
}
BENCHMARK(BM_UdpReadEvicting)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The sockets and processEvents need the application object, so it is created before any
    // benchmark runs.
    QCoreApplication app(argc, argv);
    if (!benchreport::runBenchmarks(argc, argv))
        return 1;
    return 0;
}
