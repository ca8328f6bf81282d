// The cloud stand-in's relay gateway between two WebSocket ends: throughput in 8192-byte
// messages, and the one-way time of a small message against a direct WebSocket echo
// measured in the same run (both cross two WebSocket hops). Everything runs on one
// thread and one event loop, the ends included, so the figures are the whole loop's cost.
// Run by hand: build/bench/bench_cloud_standin_gateway
#include "bench_report.h"
#include "cloud_standin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Measures a relay gateway with Google Benchmark functions that leave their results in globals,
// from which main works out the bars once the benchmarks have returned. Relay prepares the
// account, the port and two paired WebSocket ends for the throughput and one-way runs, while the
// echo run sets up its own server and client. Waiting goes through spinUntil, because the servers
// and clients share one event loop and a blocking wait would stop the peer being waited for. A
// global still at 0 means no result, and the verdict that depends on it is a miss.
constexpr int kMessage = 8192;
constexpr int kMessagesPerIteration = 4096; // 32 MiB
constexpr qint64 kInFlight = 1 << 20;       // the sender waits while this much is queued
constexpr int kSmall = 16;
constexpr double kThroughputBar = 32.0; // MiB/s: 4x the relay's 8 MiB/s flood guard
constexpr double kLatencyBar = 3.0;     // gateway one-way / direct echo

double g_throughput = 0;
double g_gatewayMicros = 0;
double g_echoMicros = 0;

// Tests the condition before the clock, so one that already holds costs no event pass.
// processEvents returns when nothing is pending, up to 1 ms, so this polls without sleeping and
// adds little delay to the latency figures. The timeout is checked between passes and gives false.
template <typename Ready> bool spinUntil(Ready ready, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// A stand-in with one signed-in account, a console session with a relay-capable port,
// and a relay whose two ends are paired.
struct Relay
{
    // Declared before the sockets, so it is destroyed after them.
    standin::CloudStandin standin;
    QWebSocket host;
    QWebSocket guest;
    // Both counters run on for the life of the object. The benchmarks compare them with a value
    // taken beforehand instead of resetting them.
    qint64 guestBytes = 0;
    int guestMessages = 0;

    bool start()
    {
        if (!standin.start({}))
            return false;
        standin::StandinService &service = standin.service();
        service.createAccount("bench@example.org", "Bench", "correct horse", true);
        // Far above the traffic of a run: the throughput benchmark sends 8 x 32 MiB, about 268
        // million bytes.
        service.setQuota("bench@example.org", {{"up_free_limit", "1000000000000000"},
                                               {"down_free_limit", "1000000000000000"}});
        standin::HttpRequest login;
        login.method = "POST";
        login.segments = QStringList{"api", "v3", "account", "login"};
        login.body = R"({"email":"bench@example.org","password":"correct horse","cid":"pc-1"})";
        const QString token = service.handleApi(login).json.value("access_token").toString();
        const QByteArray bearer = "Bearer " + token.toUtf8();
        const QJsonObject port{{"port_key", "ser-0"},
                               {"display_name", "COM3"},
                               {"connection_mode", "0"},
                               {"capabilities", QJsonArray{"open_relay"}}};
        standin::HttpRequest snapshot;
        snapshot.method = "POST";
        snapshot.segments = QStringList{"api", "v3", "console", "ports", "snapshot"};
        snapshot.authorization = bearer;
        snapshot.body =
            QJsonDocument(
                QJsonObject{{"cid", "pc-1"}, {"session_id", "run"}, {"ports", QJsonArray{port}}})
                .toJson();
        service.handleApi(snapshot);
        standin::HttpRequest open;
        open.method = "POST";
        open.segments = QStringList{"api", "v3", "relay", "sessions"};
        open.authorization = bearer;
        open.body = R"({"cid":"pc-1","session_id":"run","port_key":"ser-0"})";
        const QJsonObject opened = service.handleApi(open).json;
        const QString guestTicket = opened.value("ticket").toString();
        const QString hostTicket = service.commands("pc-1")
                                       .at(0)
                                       .toObject()
                                       .value("payload")
                                       .toObject()
                                       .value("ticket")
                                       .toString();
        // Connected before the sockets open, so no early message goes uncounted. The handler keeps
        // this, so the object must stay where it is.
        QObject::connect(&guest, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray &bytes) {
                             guestBytes += bytes.size();
                             ++guestMessages;
                         });
        int ready = 0;
        QObject::connect(&host, &QWebSocket::textMessageReceived, [&ready] { ++ready; });
        QObject::connect(&guest, &QWebSocket::textMessageReceived, [&ready] { ++ready; });
        host.open(url(hostTicket));
        guest.open(url(guestTicket));
        const bool paired = spinUntil([&] { return ready >= 2; });
        // The counting handlers refer to the local variable ready, so they must be gone before
        // start() returns, whether pairing worked or not.
        host.disconnect(&host, &QWebSocket::textMessageReceived, nullptr, nullptr);
        guest.disconnect(&guest, &QWebSocket::textMessageReceived, nullptr, nullptr);
        return paired;
    }

    QUrl url(const QString &ticket) const
    {
        // Swaps the first four characters, so an address starting with "http:" then starts with
        // "ws:". This relies on the base address beginning with http.
        QUrl address(standin.baseAddress().replace(0, 4, "ws") + "/ws/relay/v1");
        QUrlQuery query;
        query.addQueryItem("ticket", ticket);
        address.setQuery(query);
        return address;
    }
};

void BM_GatewayThroughput(benchmark::State &state)
{
    Relay relay;
    if (!relay.start()) {
        state.SkipWithError("the relay did not pair");
        return;
    }
    const QByteArray message(kMessage, '\x5a');
    qint64 bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        // The target is cumulative: 33,554,432 bytes for the first iteration, 67,108,864 for the
        // second.
        const qint64 target = relay.guestBytes + qint64(kMessage) * kMessagesPerIteration;
        int sent = 0;
        const auto start = std::chrono::steady_clock::now();
        const bool done = spinUntil(
            [&] {
                // The condition also does the sending. Each pass tops the host's queue up to about
                // 1 MiB, roughly 128 messages, then returns so that the event loop can move them.
                // This keeps the gateway supplied without queueing all 32 MiB at once.
                while (sent < kMessagesPerIteration && relay.host.bytesToWrite() < kInFlight) {
                    relay.host.sendBinaryMessage(message);
                    ++sent;
                }
                return relay.guestBytes >= target;
            },
            60000);
        const auto end = std::chrono::steady_clock::now();
        if (!done) {
            // Returning here leaves g_throughput unset, so a partial run cannot count toward the
            // bar.
            state.SkipWithError("the messages did not all arrive");
            return;
        }
        const double elapsed = std::chrono::duration<double>(end - start).count();
        // With UseManualTime the library takes this value as the iteration's time, so the pairing
        // in start() is not included.
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        bytes += qint64(kMessage) * kMessagesPerIteration;
    }
    // Eight iterations carry 256 MiB; in 2 seconds that would be 128 MiB/s.
    g_throughput = seconds > 0 ? double(bytes) / (1 << 20) / seconds : 0;
    state.counters["MiB_per_s"] = g_throughput;
}
BENCHMARK(BM_GatewayThroughput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// The upper middle value for an even count: index 1000 of 2000. Empty input gives 0, which main
// reads as no result.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Host to guest through the gateway: two WebSocket hops.
void BM_GatewayOneWay(benchmark::State &state)
{
    Relay relay;
    if (!relay.start()) {
        state.SkipWithError("the relay did not pair");
        return;
    }
    const QByteArray message(kSmall, 's');
    std::vector<double> micros;
    for (auto _ : state) {
        // One message is under way at a time, so the figure is a single trip and not time spent
        // queued behind others.
        const int before = relay.guestMessages;
        const auto start = std::chrono::steady_clock::now();
        relay.host.sendBinaryMessage(message);
        // Writes to the socket at once instead of leaving it to a later pass of the event loop.
        relay.host.flush();
        spinUntil([&] { return relay.guestMessages > before; });
        const auto end = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(elapsed);
        micros.push_back(elapsed * 1e6);
    }
    g_gatewayMicros = median(micros);
    state.counters["median_us"] = g_gatewayMicros;
}
BENCHMARK(BM_GatewayOneWay)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

// A client and a QWebSocketServer that echoes: there and back, also two hops.
void BM_DirectEcho(benchmark::State &state)
{
    QWebSocketServer server("echo", QWebSocketServer::NonSecureMode);
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        state.SkipWithError("no echo server");
        return;
    }
    // Accepted sockets start as children of the server. Declared after it, this list deletes them
    // first, and they leave the server's children before it is destroyed.
    std::vector<std::unique_ptr<QWebSocket>> accepted;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        std::unique_ptr<QWebSocket> socket(server.nextPendingConnection());
        QWebSocket *raw = socket.get();
        QObject::connect(raw, &QWebSocket::binaryMessageReceived,
                         [raw](const QByteArray &bytes) { raw->sendBinaryMessage(bytes); });
        accepted.push_back(std::move(socket));
    });
    QWebSocket client;
    int echoes = 0;
    QObject::connect(&client, &QWebSocket::binaryMessageReceived, [&] { ++echoes; });
    // Listening on port 0 let the system choose a free port, which is read back here.
    client.open(QUrl(QString("ws://127.0.0.1:%1").arg(server.serverPort())));
    if (!spinUntil([&] { return client.state() == QAbstractSocket::ConnectedState; })) {
        state.SkipWithError("no echo connection");
        return;
    }
    const QByteArray message(kSmall, 's');
    std::vector<double> micros;
    for (auto _ : state) {
        const int before = echoes;
        const auto start = std::chrono::steady_clock::now();
        client.sendBinaryMessage(message);
        client.flush();
        spinUntil([&] { return echoes > before; });
        const auto end = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(elapsed);
        micros.push_back(elapsed * 1e6);
    }
    g_echoMicros = median(micros);
    state.counters["median_us"] = g_echoMicros;
}
// The same message size and iteration count as the gateway run, so the two medians can be divided.
BENCHMARK(BM_DirectEcho)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!benchreport::runBenchmarks(argc, argv))
        return 1;
    // 90 us through the gateway against 45 us for the echo gives 2.00, within the bar of 3. A
    // missing echo result gives 0, which the verdict's ratio > 0 test turns into a miss.
    const double ratio = g_echoMicros > 0 ? g_gatewayMicros / g_echoMicros : 0;
    std::printf("\ngateway throughput (8192-byte messages): %.1f MiB/s; bar %.0f MiB/s: %s\n",
                g_throughput, kThroughputBar, benchreport::verdict(g_throughput >= kThroughputBar));
    std::printf("one-way through the gateway %.1f us (median), direct echo %.1f us: %.2fx; "
                "bar %.0fx: %s\n",
                g_gatewayMicros, g_echoMicros, ratio, kLatencyBar,
                benchreport::verdict(ratio > 0 && ratio <= kLatencyBar));
    return 0;
}
