// Bridge throughput and latency against socat, in one run, and the cost of a slow sink.
// The path: a generator connects to port P; P forwards to a counting (or echoing) sink
// listening on port Q. Ours: a built-in listener on P bridged (mode 0 or delimiter, flood
// guard off) to a TCP client end that connects to Q through the connection controller,
// the transport a TCP-client pane uses ("ours"), and the same listener bridged to a real
// TCP-client pane (offscreen, told its bridge state as the bridge manager tells it, the
// display muted at the default rate, "pane"); socat: "socat TCP-LISTEN:P,reuseaddr
// TCP:127.0.0.1:Q". 256 MiB one way and both ways (echoed back), in MB/s of one
// direction's payload; 64-byte round trips, median and 99th percentile. Bars: at least a
// quarter of socat's throughput; median round trip at most socat's plus 1 ms, for both of
// ours. Last,
// BridgeFlow draining 10x the queued frames into a sink that takes half of each write:
// at most ~12x the time. Needs socat and Debian's python3. Takes no arguments.
#include "bench_report.h"
#include "bridge/bridge_endpoint.h"
#include "bridge/bridge_flow.h"
#include "bridge/bridge_link.h"
#include "bridge/controller_ends.h"
#include "bridge/tcp_listener_endpoint.h"
#include "port/connection_controller.h"
#include "port/multiclientserver.h"
#include "port/settings_service.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr qint64 kBulkBytes = 256LL << 20;
constexpr int kRounds = 3;
constexpr int kPings = 2000;

// The TCP-client side of the bridge: the connection controller's TCP client, driven the
// way a TCP-client pane drives it for a bridge.
using ControllerEnd = bridgetest::TcpClientControllerEnd;

QMap<QString, QList<double>> g_results;

double median(const QString &key)
{
    QList<double> v = g_results.value(key);
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

QString peerScript()
{
    return QStringLiteral(PELORIN_BENCH_DIR "/bridge_bench_peer.py");
}

std::unique_ptr<QProcess> startPeer(const QStringList &args)
{
    return testsupport::startSystemPython(QStringList{peerScript()} + args);
}

// Waits for the peer's next line that starts with `word`; its words after that one.
QStringList awaitLine(QProcess *peer, const QString &word, int timeoutMs = 120000)
{
    QStringList found;
    testsupport::waitUntil(
        [&] {
            while (peer->canReadLine()) {
                const QStringList w =
                    QString::fromLatin1(peer->readLine()).simplified().split(QLatin1Char(' '));
                if (w.value(0) == word) {
                    found = w.mid(1);
                    return true;
                }
            }
            return peer->state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}

bool listening(quint16 port)
{
    const testsupport::ProcessResult r =
        testsupport::runProgram(QStringLiteral("ss"), {QStringLiteral("-Hltn")});
    return r.out.contains(QStringLiteral(":%1 ").arg(port).toLatin1());
}

void stop(QProcess *p)
{
    if (p && p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(3000);
    }
}

enum class Forwarder { Socat, Controller, Pane };

// A TCP-client pane dialling the sink on `q`, told a bridge uses it before it opens.
std::unique_ptr<SerialPortWidget> paneDialling(quint16 q)
{
    auto pane = std::make_unique<SerialPortWidget>();
    Settings s = SettingsService::defaultPortSettings(QString());
    s.mode = TcpClientMode;
    s.targetHost = QStringLiteral("127.0.0.1");
    s.targetPort = q;
    pane->applySettings(s);
    pane->applyFormatSetting(SettingsService::defaultFormatSettings());
    pane->setBridgeActive(true, FanoutMode::OneClientAtATime, {});
    pane->start();
    return pane;
}

// One forwarder between P and the sink on Q: ours (through the controller or a pane) or
// socat's.
struct Path
{
    Path(Forwarder kind, int framingMode, quint16 p, quint16 q)
        : ours(kind != Forwarder::Socat), p(p), q(q)
    {
        if (kind == Forwarder::Pane) {
            BridgeConfig c;
            c.name = QStringLiteral("bench");
            c.framing.mode = BridgeFramingMode(framingMode);
            c.flow.floodGuardEnabled = false;
            listener = std::make_unique<TcpListenerEndpoint>(p);
            listener->applyTuning(FanoutMode::OneClientAtATime, {});
            pane = paneDialling(q);
            paneEnd = std::make_unique<PortEndpoint>(pane.get(), 0);
            link = std::make_unique<BridgeLink>(c, listener.get(), paneEnd.get());
            listener->ensureOpen();
            ok = testsupport::waitUntil([this] { return pane->portIsOpen(); }, 5000);
            link->start();
        } else if (kind == Forwarder::Controller) {
            BridgeConfig c;
            c.name = QStringLiteral("bench");
            c.framing.mode = BridgeFramingMode(framingMode);
            c.flow.floodGuardEnabled = false;
            c.displayMuteBytesPerSec = 0;
            listener = std::make_unique<TcpListenerEndpoint>(p);
            listener->applyTuning(FanoutMode::OneClientAtATime, {});
            client = std::make_unique<ControllerEnd>(q);
            client->recordWrites = false;
            client->open();
            link = std::make_unique<BridgeLink>(c, listener.get(), client.get());
            listener->ensureOpen();
            ok = testsupport::waitUntil([this] { return client->isOpen(); }, 5000);
            link->start();
        } else {
            socat = std::make_unique<QProcess>();
            socat->start(QStringLiteral("socat"), {QStringLiteral("TCP-LISTEN:%1,reuseaddr").arg(p),
                                                   QStringLiteral("TCP:127.0.0.1:%1").arg(q)});
            ok = socat->waitForStarted(5000) &&
                 testsupport::waitUntil([p] { return listening(p); }, 5000);
        }
    }
    ~Path()
    {
        if (link)
            link->stop();
        stop(socat.get());
    }
    // The generator is connected and the forwarder has its far side open.
    bool ready()
    {
        if (!ours)
            return true;
        return testsupport::waitUntil([this] { return listener->hasRecipients(); }, 5000);
    }
    QString dropped() const
    {
        if (!link)
            return QString();
        return QStringLiteral(" dropped %1/%2")
            .arg(link->statsAToB().droppedBytes)
            .arg(link->statsBToA().droppedBytes);
    }

    bool ours;
    quint16 p;
    quint16 q;
    bool ok = false;
    std::unique_ptr<TcpListenerEndpoint> listener;
    std::unique_ptr<ControllerEnd> client;
    std::unique_ptr<SerialPortWidget> pane;
    std::unique_ptr<PortEndpoint> paneEnd;
    std::unique_ptr<BridgeLink> link;
    std::unique_ptr<QProcess> socat;
};

QString label(Forwarder kind)
{
    switch (kind) {
    case Forwarder::Socat:
        return QStringLiteral("socat");
    case Forwarder::Controller:
        return QStringLiteral("ours");
    case Forwarder::Pane:
        break;
    }
    return QStringLiteral("pane");
}

void bulk(Forwarder ours, bool both)
{
    const quint16 p = testsupport::freeLoopbackTcpPort();
    const quint16 q = testsupport::freeLoopbackTcpPort();
    auto sink = startPeer({QStringLiteral("sink"), QString::number(q),
                           both ? QStringLiteral("echo") : QStringLiteral("count"),
                           QString::number(kBulkBytes)});
    awaitLine(sink.get(), QStringLiteral("listening"), 10000);
    Path path(ours, 0, p, q);
    QElapsedTimer timer;
    timer.start();
    auto gen = startPeer({QStringLiteral("send"), QString::number(p), QString::number(kBulkBytes),
                          both ? QStringLiteral("1") : QStringLiteral("0")});
    bool done = path.ok && path.ready();
    if (done) {
        if (both)
            done = awaitLine(gen.get(), QStringLiteral("sent")).value(1).toLongLong() == kBulkBytes;
        else
            done = !awaitLine(sink.get(), QStringLiteral("done")).isEmpty();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const QString key = label(ours) + (both ? QStringLiteral("/both") : QStringLiteral("/one"));
    std::printf("%-12s %s %8.1f MB/s%s\n", qPrintable(key), done ? "ok  " : "FAIL",
                kBulkBytes / 1e6 / seconds, qPrintable(path.dropped()));
    if (done)
        g_results[key] << kBulkBytes / 1e6 / seconds;
    stop(gen.get());
    stop(sink.get());
}

void pings(Forwarder ours, int framingMode)
{
    const quint16 p = testsupport::freeLoopbackTcpPort();
    const quint16 q = testsupport::freeLoopbackTcpPort();
    auto sink = startPeer(
        {QStringLiteral("sink"), QString::number(q), QStringLiteral("echo"), QStringLiteral("0")});
    awaitLine(sink.get(), QStringLiteral("listening"), 10000);
    Path path(ours, framingMode, p, q);
    auto gen = startPeer({QStringLiteral("ping"), QString::number(p), QString::number(kPings),
                          QStringLiteral("64"), framingMode == 2 ? "1" : "0"});
    const QStringList rtt =
        path.ok && path.ready() ? awaitLine(gen.get(), QStringLiteral("rtt")) : QStringList();
    const QString key = label(ours) + (framingMode == 2 ? QStringLiteral("/rtt-delimiter")
                                                        : QStringLiteral("/rtt"));
    if (rtt.size() == 2) {
        std::printf("%-18s median %.3f ms, p99 %.3f ms\n", qPrintable(key), rtt[0].toDouble(),
                    rtt[1].toDouble());
        g_results[key] << rtt[0].toDouble();
        g_results[key + QStringLiteral("/p99")] << rtt[1].toDouble();
    } else {
        std::printf("%-18s FAIL\n", qPrintable(key));
    }
    stop(gen.get());
    stop(sink.get());
}

// A sink that takes half of each write (at least one byte).
class HalfSink : public BridgeSink
{
public:
    qint64 writeBytes(const QByteArray &bytes, const QString &) override
    {
        const qint64 n = qMax<qint64>(1, bytes.size() / 2);
        taken += n;
        return n;
    }
    qint64 pendingBytes() const override { return 0; }
    bool isOpen() const override { return open; }
    bool open = false;
    qint64 taken = 0;
};

double halfSinkSeconds(int frames)
{
    BridgeFlow flow;
    HalfSink sink;
    flow.sink = &sink;
    FlowControlPolicy policy;
    policy.queueLimitBytes = 1LL << 30;
    policy.highWatermark = 1LL << 30;
    policy.floodGuardEnabled = false;
    flow.setFlowControlPolicy(policy);
    const QByteArray frame(64, 'f');
    for (int i = 0; i < frames; ++i)
        flow.ingest(frame, 0, QString());
    sink.open = true;
    QElapsedTimer timer;
    timer.start();
    flow.tick(1);
    const double s = timer.nsecsElapsed() / 1e9;
    if (flow.stats().forwardedFrames != frames || sink.taken != qint64(frames) * 64)
        std::printf("half sink: FAIL, %lld frames\n", flow.stats().forwardedFrames);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::isolateSettings();
    benchreport::parseArgs(argc, argv, "(no arguments)", {});
    for (int round = 0; round < kRounds; ++round) {
        for (Forwarder ours : {Forwarder::Socat, Forwarder::Controller, Forwarder::Pane}) {
            bulk(ours, false);
            bulk(ours, true);
            pings(ours, 0);
            pings(ours, 2);
        }
    }

    QList<double> small, large;
    for (int i = 0; i < 5; ++i) {
        small << halfSinkSeconds(10000);
        large << halfSinkSeconds(100000);
    }
    std::sort(small.begin(), small.end());
    std::sort(large.begin(), large.end());
    const double ratio = large.at(2) / small.at(2);

    std::printf("\nMedians of %d rounds\n", kRounds);
    for (const char *ours : {"ours", "pane"}) {
        const QString mine = QLatin1String(ours) + QLatin1Char('/');
        const auto throughput = [&](const char *what, const QString &key) {
            const double s = median(QStringLiteral("socat/") + key);
            const double o = median(mine + key);
            std::printf("%-22s socat %8.1f MB/s  %s %8.1f MB/s  (%.0f%%)  bar >= 25%%: %s\n", what,
                        s, ours, o, s > 0 ? 100 * o / s : 0.0,
                        benchreport::verdict(s > 0 && o >= s / 4));
        };
        throughput("256 MiB one way", QStringLiteral("one"));
        throughput("256 MiB both ways", QStringLiteral("both"));
        const auto latency = [&](const char *what, const QString &key) {
            const double s = median(QStringLiteral("socat/rtt"));
            const double o = median(mine + key);
            std::printf("%-22s socat %.3f ms (p99 %.3f)  %s %.3f ms (p99 %.3f)  bar <= +1 ms: %s\n",
                        what, s, median(QStringLiteral("socat/rtt/p99")), ours, o,
                        median(mine + key + QStringLiteral("/p99")),
                        benchreport::verdict(s > 0 && o > 0 && o <= s + 1.0));
        };
        latency("64-byte round trip", QStringLiteral("rtt"));
        latency("  delimiter mode", QStringLiteral("rtt-delimiter"));
    }
    std::printf("BridgeFlow, half-taking sink: 10000 frames %.2f ms, 100000 frames %.2f ms, "
                "%.1fx  bar <= ~12x: %s\n",
                small.at(2) * 1e3, large.at(2) * 1e3, ratio, benchreport::verdict(ratio <= 12.5));
    return 0;
}
