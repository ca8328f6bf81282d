// Floods into a pane: a writer process filling a pty pair and a loopback server writing as
// fast as it can into a TCP client pane, in text and hex, logging on, stamps off. Every
// byte reaches the session record, the counter, rxTapped and the log; the event loop's
// worst gap is printed (its bar belongs to the benchmark).
#include "terminal/serialportwidget.h"

#include "support/test_support.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_test_access.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

using Access = SerialPortWidgetTestAccess;
using namespace panetest;

namespace {

// Writes the file named first to the device named second as fast as it can, then keeps
// the device open until told to go, so the pty pair does not hang up before the reader
// has everything.
const char *kPtyWriter = R"(
import sys
data = open(sys.argv[1], 'rb').read()
with open(sys.argv[2], 'wb', buffering=0) as out:
    view = memoryview(data)
    done = 0
    while done < len(data):
        done += out.write(view[done:done + 65536])
    print('written', flush=True)
    sys.stdin.readline()
)";

// Serves the file once, as fast as the socket takes it, to the first client, and waits
// for that client to close.
const char *kTcpServer = R"(
import socket, sys
data = open(sys.argv[1], 'rb').read()
server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen(1)
print(server.getsockname()[1], flush=True)
client, _ = server.accept()
client.sendall(data)
client.recv(1)
)";

QByteArray floodText(qsizetype size)
{
    QRandomGenerator random(27);
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        const int length = 20 + int(random.bounded(100));
        for (int i = 0; i < length && bytes.size() < size; ++i)
            bytes += char(' ' + random.bounded(95));
        if (bytes.size() < size)
            bytes += '\n';
    }
    return bytes;
}

QByteArray floodBinary(qsizetype size)
{
    QRandomGenerator random(28);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}

} // namespace

class TestSerialPortWidgetFlood : public QObject
{
    Q_OBJECT

private slots:
    void flood_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<int>("size");
        QTest::newRow("pty text") << false << false << 8 * 1024 * 1024;
        QTest::newRow("pty hex") << false << true << 4 * 1024 * 1024;
        QTest::newRow("tcp text") << true << false << 32 * 1024 * 1024;
        QTest::newRow("tcp hex") << true << true << 16 * 1024 * 1024;
    }

    void flood()
    {
        QFETCH(bool, tcp);
        QFETCH(bool, hex);
        QFETCH(int, size);
        testsupport::TempFolder folder;
        const QByteArray data = hex ? floodBinary(size) : floodText(size);
        const QString dataPath = folder.writeFile("flood.bin", data);
        QVERIFY(!dataPath.isEmpty());

        testsupport::PtyPair pty;
        std::unique_ptr<ListedPorts> ports;
        std::unique_ptr<QProcess> peer;
        quint16 port = 0;
        if (tcp) {
            peer = testsupport::startSystemPython({"-c", kTcpServer, dataPath});
            QString error;
            const auto line = testsupport::waitForPeerLine(peer.get(), &error);
            QVERIFY2(line, qPrintable(error));
            port = quint16(line->toUInt());
            ports = std::make_unique<ListedPorts>(QStringList());
        } else {
            QString error;
            QVERIFY2(pty.start(&error), qPrintable(error));
            ports = std::make_unique<ListedPorts>(QStringList{pty.portA()});
        }

        SerialPortWidget pane;
        Settings s = SettingsService::defaultPortSettings(tcp ? QString() : pty.portA());
        if (tcp) {
            s.mode = TcpClientMode;
            s.targetHost = "127.0.0.1";
            s.targetPort = port;
        }
        pane.applySettings(s);
        const QString logPath = folder.filePath("flood.log");
        FormatSetting f = plainLogFormat(SettingsService::defaultFormatSettings(), logPath);
        f.ReceiveMsgFormat = hex ? HexFormat : TextFormat;
        pane.applyFormatSetting(f);
        qint64 tapped = 0;
        connect(&pane, &SerialPortWidget::rxTapped, this,
                [&](const QByteArray &raw) { tapped += raw.size(); });

        LoopProbe probe;
        probe.start();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(pane.start());
        if (!tcp) {
            peer = testsupport::startSystemPython({"-c", kPtyWriter, dataPath, pty.portB()});
            QVERIFY(peer->waitForStarted(5000));
        }
        const bool all = testsupport::waitUntil(
            [&] { return pane.sessionRecorder().stats().totalRxBytes >= size; }, 120000);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        probe.stop();
        QVERIFY2(all, qPrintable(QString("received %1 of %2 bytes")
                                     .arg(pane.sessionRecorder().stats().totalRxBytes)
                                     .arg(size)));
        qInfo().noquote() << QString("%1: %2 MB in %3 s (%4 MB/s), %5 bytes not shown, worst "
                                     "loop gap %6 ms")
                                 .arg(QTest::currentDataTag())
                                 .arg(size / 1e6, 0, 'f', 1)
                                 .arg(seconds, 0, 'f', 2)
                                 .arg(size / 1e6 / seconds, 0, 'f', 1)
                                 .arg(pane.unshownByteCount())
                                 .arg(probe.worstGapMs(), 0, 'f', 1);

        QCOMPARE(pane.sessionRecorder().stats().totalRxBytes, qint64(size));
        QCOMPARE(pane.receivedByteCount(), qint64(size));
        QCOMPARE(tapped, qint64(size));
        QVERIFY(Access::queuedBytes(pane) <= f.DisplayBufferSize + SerialPortWidget::kRxPieceBytes);
        pane.stop();
        if (!tcp)
            peer->write("go\n");
        QVERIFY(peer->waitForFinished(10000));

        const QByteArray body = logBody(logPath);
        if (hex) {
            QCOMPARE(body.size(), qsizetype(size) * 3);
            QVERIFY(QByteArray::fromHex(body) == data);
        } else {
            QCOMPARE(body.size(), qsizetype(size));
            QVERIFY(body == data);
        }
    }
};

PELORIN_TEST_MAIN(TestSerialPortWidgetFlood)
#include "tst_serialportwidget_flood.moc"
