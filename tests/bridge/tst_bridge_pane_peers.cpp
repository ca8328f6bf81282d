// Bridges with real port panes at their ends: serial panes on socat pty pairs, and a
// serial pane joined to the built-in listener with socat clients.
#include "bridge/bridge_endpoint.h"
#include "bridge/bridge_link.h"
#include "bridge/tcp_listener_endpoint.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_fixture.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QtTest/QtTest>

#include <memory>

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray bytes(size, '\0');
    for (char &c : bytes)
        c = char(rng.bounded(256));
    return bytes;
}

// A serial pane open on one end of its own socat pair, the far end opened as a device.
struct SerialEnd
{
    testsupport::PtyPair pty;
    std::unique_ptr<SerialPortWidget> pane;
    std::unique_ptr<QSerialPort> device;
    QByteArray received;
    bool setUp(panetest::ListedPorts &listed, QStringList &names)
    {
        QString error;
        if (!pty.start(&error)) {
            qWarning() << error;
            return false;
        }
        // The panes' port list holds the pty ends of this test and nothing else.
        names << pty.portA();
        listed.set(names);
        pane = std::make_unique<SerialPortWidget>();
        Settings s = SettingsService::defaultPortSettings(pty.portA());
        s.baudRate = 115200;
        pane->applySettings(s);
        pane->applyFormatSetting(SettingsService::defaultFormatSettings());
        device = std::make_unique<QSerialPort>(pty.portB());
        if (!device->open(QIODevice::ReadWrite))
            return false;
        QObject::connect(device.get(), &QIODevice::readyRead, device.get(),
                         [this] { received += device->readAll(); });
        return pane->start() && pane->portIsOpen();
    }
};

BridgeConfig config()
{
    BridgeConfig c;
    c.name = QStringLiteral("panes");
    c.flow.floodGuardEnabled = false;
    return c;
}

std::unique_ptr<QProcess> startClient(quint16 port, const QString &outPath)
{
    auto p = std::make_unique<QProcess>();
    p->setStandardOutputFile(outPath);
    p->start(QStringLiteral("socat"),
             {QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("STDIO"),
              QStringLiteral("TCP:127.0.0.1:%1,shut-none").arg(port)});
    if (!p->waitForStarted(5000))
        return nullptr;
    return p;
}

void stop(QProcess *p)
{
    if (!p)
        return;
    p->kill();
    p->waitForFinished(3000);
}

} // namespace

class TestBridgePanePeers : public QObject
{
    Q_OBJECT

private slots:
    // Two serial panes joined both ways: 1 MiB from each far end at once arrives exact,
    // the counters agree and nothing is dropped.
    void twoSerialPanesBothWays()
    {
        panetest::ListedPorts listed;
        QStringList names;
        SerialEnd a, b;
        QVERIFY(a.setUp(listed, names));
        QVERIFY(b.setUp(listed, names));
        PortEndpoint endA(a.pane.get(), 0);
        PortEndpoint endB(b.pane.get(), 1);
        BridgeLink link(config(), &endA, &endB);
        link.start();
        const QByteArray fromA = randomBytes(1 << 20, 1);
        const QByteArray fromB = randomBytes(1 << 20, 2);
        a.device->write(fromA);
        b.device->write(fromB);
        QVERIFY2(
            testsupport::waitWhileProgressing(
                [&] {
                    return a.received.size() >= fromB.size() && b.received.size() >= fromA.size();
                },
                [&] { return a.received.size() + b.received.size(); }),
            qPrintable(
                QStringLiteral("%1 and %2 bytes").arg(a.received.size()).arg(b.received.size())));
        QVERIFY(b.received == fromA);
        QVERIFY(a.received == fromB);
        QCOMPARE(link.statsAToB().forwardedBytes, fromA.size());
        QCOMPARE(link.statsBToA().forwardedBytes, fromB.size());
        QCOMPARE(link.statsAToB().droppedBytes, 0);
        QCOMPARE(link.statsBToA().droppedBytes, 0);
        // The panes counted what crossed them.
        QCOMPARE(a.pane->receivedByteCount(), fromA.size());
        QCOMPARE(a.pane->sentByteCount(), fromB.size());
    }

    // CR LF lines written a byte at a time arrive as one frame each.
    void delimiterFramesFromAPane()
    {
        panetest::ListedPorts listed;
        QStringList names;
        SerialEnd a, b;
        QVERIFY(a.setUp(listed, names));
        QVERIFY(b.setUp(listed, names));
        PortEndpoint endA(a.pane.get(), 0);
        PortEndpoint endB(b.pane.get(), 1);
        BridgeConfig c = config();
        c.framing.mode = BridgeFramingMode::Delimiter;
        c.framing.delimiter = QByteArray("\r\n");
        BridgeLink link(c, &endA, &endB);
        link.start();
        QByteArray lines;
        for (int i = 0; i < 8; ++i)
            lines += QByteArray("line ") + QByteArray::number(i) + "\r\n";
        for (char ch : lines) {
            a.device->write(&ch, 1);
            a.device->flush();
            QTest::qWait(1);
        }
        QVERIFY(testsupport::waitUntil([&] { return b.received.size() >= lines.size(); }, 20000));
        QCOMPARE(b.received, lines);
        QCOMPARE(link.statsAToB().forwardedFrames, 8);
    }

    // A serial pane and the built-in listener: bytes both ways with a socat client.
    void serialPaneAndListener()
    {
        panetest::ListedPorts listed;
        QStringList names;
        SerialEnd a;
        QVERIFY(a.setUp(listed, names));
        PortEndpoint endA(a.pane.get(), 0);
        TcpListenerEndpoint listener(testsupport::freeLoopbackTcpPort());
        listener.applyTuning(FanoutMode::OneClientAtATime, {});
        listener.ensureOpen();
        BridgeLink link(config(), &endA, &listener);
        link.start();
        testsupport::TempFolder folder;
        const QString out = folder.filePath("client.out");
        auto client = startClient(listener.listenPort(), out);
        QVERIFY(client);
        QVERIFY(testsupport::waitUntil([&] { return listener.hasRecipients(); }));
        const QByteArray toClient = randomBytes(65536, 5);
        const QByteArray fromClient = randomBytes(65536, 6);
        a.device->write(toClient);
        client->write(fromClient);
        QVERIFY(testsupport::waitUntil(
            [&] {
                return a.received.size() >= fromClient.size() &&
                       QFileInfo(out).size() >= toClient.size();
            },
            30000));
        stop(client.get());
        QVERIFY(a.received == fromClient);
        QVERIFY(testsupport::TempFolder::readFile(out) == toClient);
    }
};

PELORIN_TEST_MAIN(TestBridgePanePeers)
#include "tst_bridge_pane_peers.moc"
