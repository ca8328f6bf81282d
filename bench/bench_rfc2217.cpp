// Throughput of the RFC 2217 codec and server session on 1 MiB inputs. Each must
// stay far above a 3 Mbaud line (about 0.3 MB/s); the target is 30 MB/s.

#include "bridge/bridge_rfc2217.h"
#include "bridge/rfc2217_server_session.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

namespace {

constexpr int kSize = 1 << 20;

// Random payload bytes; with `withFf` one byte in 16 is 0xFF.
QByteArray payload(bool withFf)
{
    QByteArray out(kSize, '\0');
    QRandomGenerator gen(2217);
    for (int i = 0; i < kSize; ++i) {
        char c = char(gen.bounded(255)); // 0..254
        if (withFf && i % 16 == 7)
            c = '\xFF';
        out[i] = c;
    }
    return out;
}

void decode(benchmark::State &state, bool withFf)
{
    // What arrives on the wire: the payload with its 0xFF bytes doubled.
    const QByteArray wire = Rfc2217Codec::encodePayload(payload(withFf));
    Rfc2217Codec codec(Rfc2217Codec::Role::Client);
    QList<Rfc2217Codec::Event> events;
    QByteArray replies;
    for (auto _ : state) {
        QByteArray out = codec.decode(wire, &events, &replies);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * wire.size());
}

void encode(benchmark::State &state, bool withFf)
{
    const QByteArray in = payload(withFf);
    for (auto _ : state) {
        QByteArray out = Rfc2217Codec::encodePayload(in);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}

void serverReceive(benchmark::State &state)
{
    // 240 payload bytes, then a baud rate change and a DTR toggle, repeated.
    const QByteArray data = payload(true).left(240);
    QByteArray wire;
    int round = 0;
    while (wire.size() < kSize) {
        wire += Rfc2217Codec::encodePayload(data);
        wire +=
            Rfc2217Codec::clientRequest(1, Rfc2217Codec::baudRatePayload(round % 2 ? 9600 : 19200));
        wire += Rfc2217Codec::clientRequest(5, QByteArray(1, char(round % 2 ? 8 : 9)));
        ++round;
    }
    Settings port;
    port.baudRate = 9600;
    port.dataBits = 8;
    port.stopBits = 1;
    const Rfc2217ServerSession::Applier applier =
        [&port](const QJsonObject &config,
                const QList<Rfc2217ServerSession::ControlAction> &actions) {
            if (config.contains(QLatin1String("baud_rate")))
                port.baudRate = config.value(QLatin1String("baud_rate")).toInt();
            for (const auto &a : actions)
                if (a.line == Rfc2217ServerSession::Line::Dtr)
                    port.dtrOn = a.on;
            return port;
        };
    Rfc2217ServerSession session;
    for (auto _ : state) {
        Rfc2217ServerSession::Outcome o = session.receive(wire, port, applier);
        benchmark::DoNotOptimize(o.reply.data());
    }
    state.SetBytesProcessed(state.iterations() * wire.size());
}

} // namespace

BENCHMARK_CAPTURE(decode, no_ff, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, ff_in_16, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, no_ff, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, ff_in_16, true)->Unit(benchmark::kMillisecond);
BENCHMARK(serverReceive)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
