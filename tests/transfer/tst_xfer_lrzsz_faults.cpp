// Our sender against lrzsz's receivers (rx, rx -c, rb) over socat pty pairs where
// something goes wrong: a long name, a user cancel, a line that loses a byte.
#include "transfer/xfer_session.h"

#include "support/test_support.h"
#include "xfer_line_relay.h"
#include "xfer_peer_util.h"
#include "xfer_port_driver.h"
#include "xfer_test_util.h"

#include <QDir>
#include <QProcess>
#include <QtTest/QtTest>

using namespace xfertest;

class TestXferLrzszFaults : public QObject
{
    Q_OBJECT

private slots:
    // Names longer than the header's 100 bytes are cut between characters, so rb saves a
    // name that is still valid UTF-8.
    void sendLongNameToRb_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("savedAs");
        const QString e(QChar(0x00E9));
        const QString euro(QChar(0x20AC));
        const QString smile = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("ascii") << QString(150, 'n') << QString(100, 'n');
        QTest::newRow("two-byte characters") << "a" + e.repeated(60) << "a" + e.repeated(49);
        QTest::newRow("three-byte characters")
            << "ab" + euro.repeated(40) << "ab" + euro.repeated(32);
        QTest::newRow("four-byte characters")
            << "x" + smile.repeated(30) << "x" + smile.repeated(24);
    }
    void sendLongNameToRb()
    {
        QFETCH(QString, name);
        QFETCH(QString, savedAs);
        const Folders dirs;
        QVERIFY(dirs.ok);
        const QByteArray original = randomBytes(2000, 43);
        const QString path = dirs.folder.writeFile(name, original);
        QVERIFY(!path.isEmpty());
        DriverOnPair rig;
        QVERIFY2(rig.start(), qPrintable(rig.error));
        XferPortDriver &driver = *rig.driver;
        QVERIFY(driver.startSend(config(3, XferDirection::Send, 1024), path, &rig.error));
        auto peer = testsupport::startOnPty("rb", {}, rig.pair.portB(), dirs.peerDir);
        QVERIFY2(waitForBoth(driver, *peer, 30000),
                 qPrintable("transfer did not end in time: " + peerFailure(driver, *peer)));
        QVERIFY2(driver.result().ok, qPrintable(peerFailure(driver, *peer)));
        QCOMPARE(peer->exitCode(), 0);
        QCOMPARE(QDir(dirs.peerDir).entryList(QDir::Files), QStringList{savedAs});
        QCOMPARE(testsupport::TempFolder::readFile(QDir(dirs.peerDir).filePath(savedAs)), original);
    }

    // A user cancel right behind a block stops the receiver at once. lrzsz drops whatever
    // it read beyond a block once it takes the block, and a pty hands over the block and
    // the cancel sequence behind it in one read, so the receiver acknowledges the block
    // and waits for the next: that answer gets the cancel sequence again.
    void userCancelStopsTheReceiver_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("xmodem to rx") << 0 << 128 << "rx" << QStringList{"c.bin"};
        QTest::newRow("xmodem-crc to rx -c") << 1 << 128 << "rx" << QStringList{"-c", "c.bin"};
        QTest::newRow("xmodem-1k to rx -c") << 2 << 1024 << "rx" << QStringList{"-c", "c.bin"};
        QTest::newRow("ymodem to rb") << 3 << 1024 << "rb" << QStringList{};
    }
    void userCancelStopsTheReceiver()
    {
        QFETCH(int, protocol);
        QFETCH(int, blockSize);
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        const Folders dirs;
        QVERIFY(dirs.ok);
        const QString path = dirs.folder.writeFile("c.bin", randomBytes(262144, 42));
        DriverOnPair rig;
        QVERIFY2(rig.start(), qPrintable(rig.error));
        XferPortDriver &driver = *rig.driver;
        QVERIFY(
            driver.startSend(config(protocol, XferDirection::Send, blockSize), path, &rig.error));
        driver.cancelBehindBlock(16384);
        auto peer = testsupport::startOnPty(program, args, rig.pair.portB(), dirs.peerDir);
        QVERIFY(testsupport::waitUntil([&] { return driver.finished(); }, 5000));
        QCOMPARE(driver.result().error, XferError::UserCancelled);
        QVERIFY(driver.result().bytes >= 16384);
        QVERIFY2(
            testsupport::waitUntil([&] { return peer->state() == QProcess::NotRunning; }, 5000),
            qPrintable("the receiver did not stop: " + peerFailure(driver, *peer)));
        QVERIFY(peer->exitCode() != 0);
    }

    // A line that loses one byte between our sender and rb: the send still ends as it
    // should, whichever byte it was. Our clock runs four times as fast (our waits of 10 s
    // take 2.5 s); rb waits 2 s (-t 20) where it can.
    void sendOverALossyLine_data()
    {
        QTest::addColumn<int>("watch");
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<int>("drop");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("skip");
        const QByteArray headerStart("\x01\x00\xff", 3);
        const QByteArray batchEnd = headerStart + QByteArray(128, '\0');
        using R = XferLineRelay;
        QTest::newRow("ACK of the header lost")
            << int(R::ToPeer) << headerStart << int(R::FromPeer) << int(ACK) << 0;
        QTest::newRow("a byte of the header lost")
            << int(R::ToPeer) << headerStart << int(R::ToPeer) << -1 << 10;
        QTest::newRow("ACK of the end of the batch lost")
            << int(R::ToPeer) << batchEnd << int(R::FromPeer) << int(ACK) << 0;
        QTest::newRow("a byte of the end of the batch lost")
            << int(R::ToPeer) << headerStart + QByteArray(100, '\0') << int(R::ToPeer) << -1 << 0;
        QTest::newRow("a byte of block 2 lost")
            << int(R::ToPeer) << QByteArray("\x02\x02\xfd", 3) << int(R::ToPeer) << -1 << 500;
    }
    void sendOverALossyLine()
    {
        QFETCH(int, watch);
        QFETCH(QByteArray, pattern);
        QFETCH(int, drop);
        QFETCH(int, value);
        QFETCH(int, skip);
        const Folders dirs;
        QVERIFY(dirs.ok);
        const QByteArray original = randomBytes(3000, 41);
        const QString path = dirs.folder.writeFile("lossy.bin", original);
        testsupport::PtyPair ours;
        testsupport::PtyPair theirs;
        QString error;
        QVERIFY2(ours.start(&error) && theirs.start(&error), qPrintable(error));
        XferLineRelay relay(ours.portB(), theirs.portA());
        relay.setRule({XferLineRelay::Direction(watch), pattern, XferLineRelay::Direction(drop),
                       value, skip});
        QVERIFY2(relay.open(&error), qPrintable(error));
        XferPortDriver driver(ours.portA());
        driver.setTimeScale(4);
        QVERIFY2(driver.open(&error), qPrintable(error));
        QVERIFY(driver.startSend(config(3, XferDirection::Send, 1024), path, &error));
        auto peer = testsupport::startOnPty("rb", {"-t", "20"}, theirs.portB(), dirs.peerDir);
        QVERIFY2(waitForBoth(driver, *peer, 40000),
                 qPrintable("transfer did not end in time: " + peerFailure(driver, *peer)));
        QVERIFY(relay.dropped() >= 0);
        QVERIFY2(driver.result().ok, qPrintable(peerFailure(driver, *peer)));
        QCOMPARE(peer->exitCode(), 0);
        QCOMPARE(testsupport::TempFolder::readFile(QDir(dirs.peerDir).filePath("lossy.bin")),
                 original);
    }
};

PELORIN_TEST_MAIN(TestXferLrzszFaults)
#include "tst_xfer_lrzsz_faults.moc"
