// A pane whose far end stops reading, in every mode that queues: the send loop fills the
// connection's send queue to 16 MiB, is refused and stops with a message; the pane's write
// entry (bridges, relays, the console) and its commands and scripts are refused with the
// reason, and a bridge direction holds what the pane would not take until it takes it. The
// sent count is what left, never what waits; once the far end reads it is everything the
// record holds, and that is exactly what arrived.
#include "terminal/serialportwidget.h"

#include "bridge/bridge_flow.h"
#include "port/connection_controller.h"
#include "port/multiclientserver.h"
#include "support/test_support.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_test_access.h"

#include <QCheckBox>
#include <QSerialPort>
#include <QSpinBox>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeWidget>

#include <memory>

using Access = SerialPortWidgetTestAccess;
using namespace panetest;
using testsupport::waitUntil;
using testsupport::waitWhileProgressing;

namespace {

constexpr int kSerial = 0;
constexpr int kTcpServer = 1;
constexpr int kTcpClient = 2;
constexpr int kRfc2217 = 7;

// The limit restated: 16 MiB per connection.
constexpr qint64 kLimit = 16 * 1024 * 1024;
// A far end that reads nothing still takes this much into its own buffer, then stops.
constexpr qint64 kPeerBuffer = 4096;

// The bytes of every write the pane took, as its listeners hear of them (the record keeps
// only its budget's worth).
struct TakenBytes
{
    explicit TakenBytes(SerialPortWidget &pane)
    {
        QObject::connect(&pane, &SerialPortWidget::txTapped, &pane,
                         [this](const QByteArray &bytes) { total += bytes.size(); });
    }
    qint64 total = 0;
};

QByteArray patterned(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('A' + (i / 7 + seed) % 26);
    return bytes;
}

// A pane of one mode, open, and its far end, which reads nothing until told to.
struct QueuePane
{
    int mode = kTcpClient;
    testsupport::PtyPair pty;
    std::unique_ptr<ListedPorts> ports;
    std::unique_ptr<SerialPortWidget> pane;
    QSerialPort device;
    QTcpServer server;
    std::unique_ptr<QTcpSocket> peer;
    QByteArray received;

    bool setUp(int m)
    {
        mode = m;
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.DisplaySendMsg = false;
        if (mode == kSerial) {
            if (!pty.start())
                return false;
            ports = std::make_unique<ListedPorts>(QStringList{pty.portA()});
            pane = std::make_unique<SerialPortWidget>();
            pane->applySettings(SettingsService::defaultPortSettings(pty.portA()));
            pane->applyFormatSetting(f);
            device.setPortName(pty.portB());
            device.setReadBufferSize(kPeerBuffer);
            return device.open(QIODevice::ReadWrite) && pane->start();
        }
        ports = std::make_unique<NoPorts>();
        pane = std::make_unique<SerialPortWidget>();
        pane->applySettings(SettingsService::defaultPortSettings(QString()));
        pane->applyFormatSetting(f);
        Settings s = pane->settings();
        s.mode = mode;
        if (mode == kTcpServer) {
            s.targetPort = 0;
            pane->applySettings(s);
            if (!pane->start())
                return false;
            peer = std::make_unique<QTcpSocket>();
            peer->setReadBufferSize(kPeerBuffer);
            peer->connectToHost(QHostAddress::LocalHost,
                                Access::controller(*pane)->tcpServerEndpoint()->serverPort());
            return waitUntil(
                [&] { return child<QTreeWidget>(*pane, "clientTw")->topLevelItemCount() == 1; });
        }
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        s.targetHost = QStringLiteral("127.0.0.1");
        s.targetPort = server.serverPort();
        pane->applySettings(s);
        pane->start();
        if (!server.waitForNewConnection(5000))
            return false;
        peer.reset(server.nextPendingConnection());
        peer->setParent(nullptr);
        peer->setReadBufferSize(kPeerBuffer);
        return waitUntil([&] { return pane->portIsOpen(); });
    }

    QIODevice &farEnd() { return mode == kSerial ? static_cast<QIODevice &>(device) : *peer; }
    void readFreely()
    {
        if (mode == kSerial)
            device.setReadBufferSize(0);
        else
            peer->setReadBufferSize(0);
    }
    qint64 take()
    {
        received += farEnd().readAll();
        return received.size();
    }
    qint64 pending() const { return pane->pendingBytes(); }
};

// The sent count against what was taken and still waits: exact where the transport tells
// each write as it goes; a serial port tells its last write to the device only when the
// device takes more, and protocol bytes of a remote serial port wait beside the payload, so
// there it may be off by one write of the driver.
bool countIsWhatLeft(int mode, qint64 sent, qint64 taken, qint64 pending)
{
    const qint64 left = taken - pending;
    if (mode == kSerial || mode == kRfc2217)
        return qAbs(sent - left) <= 65536;
    return sent == left;
}

// A source that only notes whether the bridge holds it back.
class NotedSource : public BridgeSource
{
public:
    void setReadThrottled(bool on) override { throttled = on; }
    bool supportsThrottle() const override { return true; }
    bool throttled = false;
};

} // namespace

class TestSerialPortWidgetSendQueue : public QObject
{
    Q_OBJECT

private slots:
    // A 64 KiB text looped every 10 ms towards a far end that reads nothing: the queue never
    // holds more than 16 MiB, the loop stops with the reason and its box unchecked, and the
    // count is what left. Once the far end reads, everything the record booked arrives and
    // is counted, the refused ticks never.
    void loopStopsAtAFullQueue_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("serial pty") << kSerial;
        QTest::newRow("tcp client") << kTcpClient;
        QTest::newRow("tcp server client") << kTcpServer;
        QTest::newRow("remote serial port") << kRfc2217;
    }

    void loopStopsAtAFullQueue()
    {
        QFETCH(int, mode);
        // Outlives the pane, whose closing at the end still shows messages.
        QStringList messages;
        qint64 peak = 0;
        QueuePane q;
        QVERIFY(q.setUp(mode));
        SerialPortWidget &pane = *q.pane;
        const TakenBytes taken(pane);
        connect(child<QStatusBar>(pane, "statusbar"), &QStatusBar::messageChanged, this,
                [&](const QString &text) { messages << text; });
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] { peak = qMax(peak, q.pending()); });
        sampler.start(1);

        pane.setSendText(QString(65536, QLatin1Char('L')), false);
        child<QSpinBox>(pane, "sendIntervelSB")->setValue(10);
        auto *loop = child<QCheckBox>(pane, "autoSendBox");
        loop->click();
        QVERIFY(Access::timers(pane).send->isActive());
        // A loop that outran four queues' worth would never stop.
        QVERIFY(waitWhileProgressing([&] { return !loop->isChecked() || taken.total > 4 * kLimit; },
                                     [&] { return taken.total; }));
        QVERIFY2(!loop->isChecked(), qPrintable(QString("still looping after %1 bytes, %2 waiting")
                                                    .arg(taken.total)
                                                    .arg(q.pending())));
        sampler.stop();
        peak = qMax(peak, q.pending());

        QVERIFY(!Access::timers(pane).send->isActive());
        QVERIFY(!Access::format(pane).AutoSend);
        const QStringList stopped = messages.filter(QRegularExpression(
            "^Loop stopped\\. (Client \\S+: )?The send queue is full: .* bytes were not sent\\.$"));
        QVERIFY2(stopped.size() == 1, qPrintable(messages.join('\n')));
        QVERIFY2(peak <= kLimit, qPrintable(QString::number(peak)));
        const qint64 took = taken.total;
        const qint64 pending = q.pending();
        QVERIFY(pending > kLimit - 65536);
        QVERIFY2(countIsWhatLeft(mode, pane.sentByteCount(), took, pending),
                 qPrintable(QString("Tx %1, taken %2, waiting %3")
                                .arg(pane.sentByteCount())
                                .arg(took)
                                .arg(pending)));

        q.readFreely();
        QVERIFY(
            waitWhileProgressing([&] { return q.take() >= took && pane.sentByteCount() == took; },
                                 [&] { return q.take(); }));
        QTest::qWait(100);
        q.take();
        QCOMPARE(pane.sentByteCount(), took);
        QCOMPARE(q.pending(), qint64(0));
        // The far end got every tick taken, nothing of the refused one (a remote serial
        // port's far end also got the Telnet offers first).
        const QByteArray payload = mode == kRfc2217 ? q.received.right(took) : q.received;
        QCOMPARE(payload.size(), took);
        QCOMPARE(payload, QByteArray(int(took), 'L'));
    }

    // The pane's write entry as bridges and relays use it, the console's writes, commands
    // and scripts: at a full queue each is refused with the reason (the console with
    // "port_busy"), nothing refused is recorded, and once the far end reads the entry takes
    // writes again.
    void writersAtAFullQueue_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("serial pty") << kSerial;
        QTest::newRow("tcp client") << kTcpClient;
        QTest::newRow("tcp server, to all clients") << kTcpServer;
    }

    void writersAtAFullQueue()
    {
        QFETCH(int, mode);
        QueuePane q;
        QVERIFY(q.setUp(mode));
        SerialPortWidget &pane = *q.pane;
        BridgeSink &entry = pane;
        ConsolePort &console = pane;
        const TakenBytes tapped(pane);
        const QByteArray chunk = patterned(1 << 20, 0);
        QByteArray taken;
        for (int round = 0; round < 200 && taken.size() <= 4 * kLimit; ++round) {
            int now = 0;
            while (taken.size() <= 4 * kLimit && entry.writeBytes(chunk, QString()) > 0) {
                taken += chunk;
                QVERIFY(entry.pendingBytes() <= kLimit);
                ++now;
            }
            if (now == 0 && round > 0)
                break;
            QTest::qWait(30);
        }
        QVERIFY(entry.pendingBytes() > kLimit - chunk.size());
        const quint64 lastEvent = pane.sessionRecorder().events().back().seq;
        QCOMPARE(entry.writeBytes(chunk, QString()), qint64(0));
        const QString status = child<QStatusBar>(pane, "statusbar")->currentMessage();
        QVERIFY2(status.startsWith("The send queue is full:") ||
                     status.startsWith(QString("Client %1: The send queue is full:")
                                           .arg(Access::controller(pane)->tcpServerPeerAt(0))),
                 qPrintable(status));

        QString code;
        QVERIFY(!console.consoleWriteBytes(chunk, &code));
        QCOMPARE(code, QString("port_busy"));
        code.clear();
        QString message;
        QVERIFY(!console.consoleWriteText(QString(chunk), _tagLineEndingMode(0), &code, &message));
        QCOMPARE(code, QString("port_busy"));
        QString error;
        Command big;
        big.name = "big";
        big.text = QString(chunk);
        big.lineEnding = 0;
        big.checksum = 0;
        QVERIFY(!pane.sendCommand(big, &error));
        QVERIFY2(error.startsWith("The connection did not accept the command. "),
                 qPrintable(error));
        QVERIFY2(error.contains("The send queue is full:"), qPrintable(error));
        QVERIFY(!Access::sendScriptBytes(pane, chunk, &error));
        QVERIFY2(error.startsWith("The connection did not accept the data. "), qPrintable(error));
        QVERIFY2(error.contains("The send queue is full:"), qPrintable(error));
        // Nothing refused was recorded or heard of.
        QCOMPARE(pane.sessionRecorder().events().back().seq, lastEvent);
        QCOMPARE(tapped.total, qint64(taken.size()));
        QVERIFY(countIsWhatLeft(mode, pane.sentByteCount(), taken.size(), entry.pendingBytes()));

        q.readFreely();
        QVERIFY(waitWhileProgressing([&] { return q.take() >= taken.size(); },
                                     [&] { return q.take(); }));
        QVERIFY(waitUntil([&] { return pane.sentByteCount() == taken.size(); }));
        QCOMPARE(q.received, taken);
        QVERIFY(entry.writeBytes(chunk, QString()) > 0);
        QVERIFY(console.consoleWriteBytes("ok", &code));
    }

    // A bridge direction allowed to hand over more than a queue holds: the pane takes what
    // fits and refuses the rest, the direction keeps it (nothing dropped), holds its sender
    // back, and once the far end reads delivers all of it in order.
    void bridgeHoldsWhatThePaneRefuses()
    {
        QueuePane q;
        QVERIFY(q.setUp(kTcpClient));
        SerialPortWidget &pane = *q.pane;
        NotedSource source;
        BridgeFlow flow;
        flow.sink = &pane;
        flow.source = &source;
        FlowControlPolicy policy;
        policy.queueLimitBytes = 64 << 20;
        policy.highWatermark = 60 << 20;
        policy.lowWatermark = 1 << 20;
        policy.sinkPendingLimitBytes = 64 << 20;
        policy.floodGuardEnabled = false;
        flow.setFlowControlPolicy(policy.sanitized());

        QElapsedTimer clock;
        clock.start();
        QByteArray sent;
        for (int i = 0; i < 40; ++i) {
            const QByteArray piece = patterned(1 << 20, i);
            sent += piece;
            flow.ingest(piece, clock.elapsed(), QString());
            QVERIFY(pane.pendingBytes() <= kLimit);
        }
        QVERIFY(flow.stats().writeFailures >= 1);
        QVERIFY(flow.sinkBlocked());
        QVERIFY(source.throttled);
        QVERIFY(flow.queue().queuedBytes() >= 40 * (1 << 20) - kLimit - 8 * (1 << 20));

        // The far end stays deaf a while: the bridge retries, the pane still refuses.
        for (int i = 0; i < 10; ++i) {
            QTest::qWait(20);
            flow.tick(clock.elapsed());
            QVERIFY(pane.pendingBytes() <= kLimit);
        }
        QCOMPARE(flow.queue().droppedBytes(), qint64(0));

        q.readFreely();
        QVERIFY(waitWhileProgressing(
            [&] {
                flow.tick(clock.elapsed());
                return q.take() >= sent.size();
            },
            [&] { return q.take(); }));
        QCOMPARE(q.received, sent);
        QVERIFY(flow.isIdle());
        QCOMPARE(flow.stats().forwardedBytes, qint64(sent.size()));
        QCOMPARE(flow.queue().droppedBytes(), qint64(0));
        QVERIFY(!source.throttled);
        QVERIFY(waitUntil([&] { return pane.sentByteCount() == sent.size(); }));
    }
};

PELORIN_TEST_MAIN(TestSerialPortWidgetSendQueue)
#include "tst_serialportwidget_send_queue.moc"
