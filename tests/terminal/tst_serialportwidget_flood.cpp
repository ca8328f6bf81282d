// Floods into a pane: a writer process filling a pty pair and a loopback server writing as
// fast as it can into a TCP client pane, in text and hex, logging on, stamps off. Every
// byte reaches the session record, the counter, rxTapped and the log; the event loop's
// worst gap is printed (its bar belongs to the benchmark).
#include "terminal/serialportwidget.h"

#include "support/test_support.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_flood_rig.h"
#include "terminal/serialportwidget_test_access.h"

#include <QElapsedTimer>

using Access = SerialPortWidgetTestAccess;
using namespace panetest;

// Each row has the rig configure a fresh pane, floods it, waits until the session record holds the
// full size and then compares the other counts with it. The rxTapped connection and the loop probe
// are set up before start(), so no early byte or stall escapes them, and the pane is started
// before the rig floods. The log is read last, after stop() and finish().
class TestSerialPortWidgetFlood : public QObject
{
    Q_OBJECT

private slots:
    void flood_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<int>("size");
        // A hex row carries half the bytes of its text row. At three log bytes per received byte,
        // the 4 MiB row still writes a 12 MiB log body.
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
        FloodRig rig(tcp, hex, size);
        QString error;
        QVERIFY2(rig.prepare(&error), qPrintable(error));
        SerialPortWidget pane;
        rig.configure(pane);
        qint64 tapped = 0;
        connect(&pane, &SerialPortWidget::rxTapped, this,
                [&](const QByteArray &raw) { tapped += raw.size(); });

        LoopProbe probe;
        probe.start();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(pane.start());
        QVERIFY(rig.flood());
        // The wait ends on >=, so surplus or repeated bytes end it too; the exact comparisons
        // further down then fail on them.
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
        // However large the flood, the queue may exceed the display buffer setting by at most one
        // receive piece.
        QVERIFY(Access::queuedBytes(pane) <=
                pane.formatSettings().DisplayBufferSize + SerialPortWidget::kRxPieceBytes);
        pane.stop();
        QVERIFY(rig.finish());
        const QByteArray body = logBody(rig.logPath());
        // The product is computed in int: the largest hex row gives 50331648, but one above
        // 715827882 bytes would overflow.
        QCOMPARE(body.size(), qsizetype(hex ? 3 * size : size));
        QVERIFY(rig.logHoldsTheFlood(body));
    }
};

PELORIN_TEST_MAIN(TestSerialPortWidgetFlood)
#include "tst_serialportwidget_flood.moc"
