// Floods into a pane: a writer process filling a pty pair and a loopback server writing as
// fast as it can into a TCP client pane, in text and hex, logging on, stamps off. Every
// byte reaches the session record, the counter, rxTapped and the log; the event loop's
// worst gap is printed (its bar belongs to the benchmark).
#include "terminal/serialportwidget.h"

#include "support/test_support.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_test_access.h"

#include <QElapsedTimer>

using Access = SerialPortWidgetTestAccess;
using namespace panetest;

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
        const QByteArray data = floodData(size, hex);
        const QString dataPath = folder.writeFile("flood.bin", data);
        QVERIFY(!dataPath.isEmpty());

        testsupport::PtyPair pty;
        std::unique_ptr<ListedPorts> ports;
        std::unique_ptr<QProcess> peer;
        quint16 port = 0;
        if (tcp) {
            peer = testsupport::startSystemPython({"-c", kTcpFloodServer, dataPath});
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
            peer = testsupport::startSystemPython({"-c", kPtyFloodWriter, dataPath, pty.portB()});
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
