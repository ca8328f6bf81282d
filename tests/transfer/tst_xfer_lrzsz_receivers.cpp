// Our sender against lrzsz's receivers (rx, rx -c, rb) over a socat pty pair.
#include "transfer/xfer_session.h"

#include "support/test_support.h"
#include "xfer_peer_util.h"
#include "xfer_port_driver.h"
#include "xfer_test_util.h"

#include <QDir>
#include <QProcess>
#include <QtTest/QtTest>

using namespace xfertest;

// Each row runs one whole transfer to a real lrzsz program: sendToLrzsz writes the file, sends it
// and compares what the program saved with what was sent.
class TestXferLrzszReceivers : public QObject
{
    Q_OBJECT

private slots:
    void sendToLrzsz_data()
    {
        LrzszRow::addColumns();
        LrzszRow::addSizes("xmodem to rx", 0, 128, "rx", {"FILE"});
        LrzszRow::addSizes("xmodem-crc to rx -c", 1, 128, "rx", {"-c", "FILE"});
        LrzszRow::addSizes("xmodem-1k to rx -c", 2, 1024, "rx", {"-c", "FILE"});
        LrzszRow::addSizes("ymodem to rb", 3, 1024, "rb", {});
    }
    void sendToLrzsz()
    {
        const LrzszRow row = LrzszRow::fetch();
        const Folders dirs;
        QVERIFY(dirs.ok);
        const QString path = dirs.folder.writeFile(row.name, row.original);

        DriverOnPair rig;
        QVERIFY2(rig.start(), qPrintable(rig.error));
        XferPortDriver &driver = *rig.driver;
        // The sender starts first: the receiver's first request must find it waiting.
        QVERIFY(driver.startSend(config(row.protocol, XferDirection::Send, row.blockSize), path,
                                 &rig.error));
        auto peer = testsupport::startOnPty(row.program, row.args, rig.pair.portB(), dirs.peerDir);
        // Waits for both ends, because the exit code and the saved file can be checked only after
        // the receiver has ended. Rows above 65536 bytes get 300 s, the others 60 s.
        QVERIFY2(waitForBoth(driver, *peer, row.size > 65536 ? 300000 : 60000),
                 qPrintable("transfer did not end in time: " + peerFailure(driver, *peer)));
        QVERIFY2(driver.result().ok, qPrintable(peerFailure(driver, *peer)));
        QCOMPARE(peer->exitCode(), 0);
        QCOMPARE(driver.result().bytes, qint64(row.size));
        const QByteArray got =
            testsupport::TempFolder::readFile(QDir(dirs.peerDir).filePath(row.name));
        // Protocols 0 to 2 are the XMODEM kinds, which carry no file size, so the saved copy may
        // end in the last block's padding and paddedCopy allows for it. A YMODEM header gives the
        // size, so rb must save exactly the original bytes.
        if (row.protocol >= 3) {
            QCOMPARE(got, row.original);
        } else {
            QString why;
            QVERIFY2(paddedCopy(row.original, got, &why), qPrintable(why));
        }
    }
};

PELORIN_TEST_MAIN(TestXferLrzszReceivers)
#include "tst_xfer_lrzsz_receivers.moc"
