/*
 * Runs complete transfers over a pseudo-terminal pair, with the session under test on one end and
 * a peer on the other: lrzsz's sx or sb, a Python script, or a second driver of the same kind. A
 * test writes its input file, opens the ports, starts both sides, waits until both have ended and
 * then compares results, exit codes and the files left in the folder. Modes are passed as the
 * numbers 0 to 4, for XMODEM, XMODEM-CRC, XMODEM-1K, YMODEM and YMODEM-G. From 3 upwards the file
 * name and size come from the sender's header, so checks there are exact, while below 3 the saved
 * file keeps the padding of its last block.
 */
#include "transfer/xfer_session.h"

#include "support/file_size_limit.h"
#include "support/test_support.h"
#include "xfer_peer_util.h"
#include "xfer_port_driver.h"
#include "xfer_test_util.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QtTest/QtTest>

#include <cerrno>
#include <optional>

using namespace xfertest;

namespace {

// The byte that fills up the last block of a file. scriptedSender() needs it to work out what a
// file looks like when its padding could not be trimmed.
constexpr int kSub = 0x1A;

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". The class has no data members, so the tests depend on neither their order nor each
// other's leftovers.
class TestXferSessionPeers : public QObject
{
    Q_OBJECT

private slots:
    // Our receiver against lrzsz's senders.
    void receiveFromLrzsz_data()
    {
        LrzszRow::addColumns();
        // The number after the label is the protocol and the next one the block size;
        // receiveFromLrzsz() hands both to config(). They must fit the command, since plain sx
        // sends 128-byte blocks and -k makes it send 1024.
        LrzszRow::addSizes("xmodem from sx", 0, 128, "sx", {"FILE"});
        LrzszRow::addSizes("xmodem-crc from sx", 1, 128, "sx", {"FILE"});
        LrzszRow::addSizes("xmodem-1k from sx -k", 2, 1024, "sx", {"-k", "FILE"});
        LrzszRow::addSizes("ymodem from sb", 3, 1024, "sb", {"FILE"});
        // The command is the same as for plain YMODEM. The receiver picks streaming by asking with
        // 'G' instead of 'C', so only the protocol number differs.
        LrzszRow::addSizes("ymodem-g from sb", 4, 1024, "sb", {"FILE"});
    }
    void receiveFromLrzsz()
    {
        const LrzszRow row = LrzszRow::fetch();
        const Folders dirs;
        QVERIFY(dirs.ok);
        // The peer runs inside the "peer" folder, so the file has to be there before the program
        // starts. The returned path is kept because the modification time is compared with it at
        // the end.
        const QString sent = dirs.folder.writeFile("peer/" + row.name, row.original);
        QVERIFY(!sent.isEmpty());

        DriverOnPair rig;
        QVERIFY2(rig.start(), qPrintable(rig.error));
        XferPortDriver &driver = *rig.driver;
        auto peer = testsupport::startOnPty(row.program, row.args, rig.pair.portB(), dirs.peerDir);
        // The receiver sends its first request as soon as it starts. The pause gives the freshly
        // started program time to get to its port first.
        QTest::qWait(50);
        driver.startReceive(config(row.protocol, XferDirection::Receive, row.blockSize),
                            dirs.ourDir, "saved.bin");
        // XMODEM waits for an answer after each block, and 4 MiB in 128-byte blocks means 32768
        // round trips. Files above 64 KiB therefore get five minutes and the others one.
        QVERIFY2(waitForBoth(driver, *peer, row.size > 65536 ? 300000 : 60000),
                 qPrintable("transfer did not end in time: " + peerFailure(driver, *peer)));
        QVERIFY2(driver.result().ok, qPrintable(peerFailure(driver, *peer)));
        QCOMPARE(peer->exitCode(), 0);
        // Only a YMODEM header carries a name, a size and a time. With it the suggested
        // "saved.bin" gives way to the sender's name, and the declared size lets the receiver cut
        // the padding, so the bytes must match exactly.
        if (row.protocol >= 3) {
            const QString got = QDir(dirs.ourDir).filePath(row.name);
            QCOMPARE(testsupport::TempFolder::readFile(got), row.original);
            QCOMPARE(driver.result().name, row.name);
            QCOMPARE(driver.result().declaredSize, qint64(row.size));
            // The header holds the time in whole seconds, so any finer part of the original time
            // is lost and the comparison is made in seconds.
            QCOMPARE(QFileInfo(got).lastModified().toSecsSinceEpoch(),
                     QFileInfo(sent).lastModified().toSecsSinceEpoch());
        } else {
            // XMODEM sends no name and no length. The file gets the name given to startReceive()
            // and may be longer than the original by the padding, which paddedCopy() allows for;
            // it explains a mismatch in why.
            const QByteArray got =
                testsupport::TempFolder::readFile(QDir(dirs.ourDir).filePath("saved.bin"));
            QString why;
            QVERIFY2(paddedCopy(row.original, got, &why), qPrintable(why));
        }
    }

    // sb cuts a name of 128 bytes or more to the 128-byte header block, leaving no NUL and
    // no size: the file is taken under the bytes that came, padding and all.
    void receiveLongNameFromSb_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("savedAs");
        QTest::addColumn<qint64>("declaredSize");
        const QString e(QChar(0x00E9));
        // 123 letters and ".bin" make 127 bytes. The closing NUL takes the last place of the
        // 128-byte block, so the name is whole but no size follows and the declared size stays at
        // -1.
        QTest::newRow("127 bytes")
            << QString(123, 'n') + ".bin" << QString(123, 'n') + ".bin" << qint64(-1);
        QTest::newRow("128 bytes")
            << QString(124, 'n') + ".bin" << QString(124, 'n') + ".bin" << qint64(-1);
        // 146 letters and ".bin" make 150 bytes. The cut at 128 falls inside the run of letters,
        // so the extension is gone from the saved name.
        QTest::newRow("150 bytes") << QString(146, 'n') + ".bin" << QString(128, 'n') << qint64(-1);
        // "a" and 63 two-byte characters fill 127 bytes; the 128th is half a character.
        QTest::newRow("cut inside a character")
            << "a" + e.repeated(80) << "a" + e.repeated(63) << qint64(-1);
    }
    void receiveLongNameFromSb()
    {
        QFETCH(QString, name);
        QFETCH(QString, savedAs);
        QFETCH(qint64, declaredSize);
        const Folders dirs;
        QVERIFY(dirs.ok);
        // 3000 is a multiple of neither 128 nor 1024, so the last block carries padding whichever
        // size sb uses. That makes the untrimmed tail visible in the result.
        const QByteArray original = randomBytes(3000, 36);
        QVERIFY(!dirs.folder.writeFile("peer/" + name, original).isEmpty());
        DriverOnPair rig;
        QVERIFY2(rig.start(), qPrintable(rig.error));
        XferPortDriver &driver = *rig.driver;
        auto peer = testsupport::startOnPty("sb", {name}, rig.pair.portB(), dirs.peerDir);
        QTest::qWait(50);
        driver.startReceive(config(3, XferDirection::Receive, 1024), dirs.ourDir, "saved.bin");
        QVERIFY2(waitForBoth(driver, *peer, 30000),
                 qPrintable("transfer did not end in time: " + peerFailure(driver, *peer)));
        QVERIFY2(driver.result().ok, qPrintable(peerFailure(driver, *peer)));
        QCOMPARE(peer->exitCode(), 0);
        // Hidden files are listed too, because a file still being received has a hidden temporary
        // name. One single entry proves that it was renamed and that nothing was saved as
        // "saved.bin".
        QCOMPARE(QDir(dirs.ourDir).entryList(QDir::Files | QDir::Hidden), QStringList{savedAs});
        QCOMPARE(driver.result().declaredSize, declaredSize);
        const QByteArray got =
            testsupport::TempFolder::readFile(QDir(dirs.ourDir).filePath(savedAs));
        QString why;
        // Without a declared size the receiver cannot tell data from padding, so an exact
        // comparison would fail here even though this is YMODEM.
        QVERIFY2(paddedCopy(original, got, &why), qPrintable(why));
    }

    // A batch of three from sb: the first file is received, the second header gets the
    // cancel sequence (sb stops at once) and the user is told that more was offered.
    void receiveBatchFromSb()
    {
        const Folders dirs;
        QVERIFY(dirs.ok);
        const QByteArray first = randomBytes(3000, 37);
        dirs.folder.writeFile("peer/a.bin", first);
        dirs.folder.writeFile("peer/b.bin", randomBytes(2000, 38));
        dirs.folder.writeFile("peer/c.bin", randomBytes(1000, 39));
        DriverOnPair rig;
        QVERIFY2(rig.start(), qPrintable(rig.error));
        XferPortDriver &driver = *rig.driver;
        auto peer = testsupport::startOnPty("sb", {"-k", "a.bin", "b.bin", "c.bin"},
                                            rig.pair.portB(), dirs.peerDir);
        QTest::qWait(50);
        driver.startReceive(config(3, XferDirection::Receive, 1024), dirs.ourDir, "saved.bin");
        QVERIFY2(waitForBoth(driver, *peer, 15000),
                 qPrintable("transfer did not end in time: " + peerFailure(driver, *peer)));
        QVERIFY2(driver.result().ok, qPrintable(driver.summary()));
        // The two ends judge the same event differently: the receiver has its one file complete
        // and reports success, while sb was cancelled with files left to send and exits with an
        // error.
        QVERIFY(peer->exitCode() != 0);
        QCOMPARE(QDir(dirs.ourDir).entryList(QDir::Files | QDir::Hidden), QStringList{"a.bin"});
        QCOMPARE(testsupport::TempFolder::readFile(QDir(dirs.ourDir).filePath("a.bin")), first);
        QCOMPARE(driver.notices(),
                 QStringList{"The device sent a batch of several files; only the first, "
                             "\"a.bin\", was received. Send the others one at a time."});
        // After that only sb's own cancel sequence arrives, no block of the other files.
        const QByteArray stray = driver.strayInput();
        // Each stray byte must be one of the two that make up a cancel sequence. An empty buffer
        // passes as well, since 0 + 0 == 0.
        QVERIFY2(stray.count(CAN) + stray.count(BS) == stray.size(), stray.toHex(' ').constData());
    }

    // Our sender against our receiver over the pair, in every mode. YMODEM-G needs a
    // receiver that asks with 'G'; rb never does.
    void oursToOurs_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("size");
        // The sizes cover an empty file, a single byte, one byte more than a 128-byte block, one
        // byte more than a 1024-byte block, and 4 MiB. The last is 4096 blocks of 1024, so the
        // 8-bit block number wraps 16 times. With the skipped rows this gives 4 sizes for
        // protocols 0 and 1 and 5 for the others.
        for (int protocol = 0; protocol <= 4; ++protocol)
            for (int size : {0, 1, 129, 1025, 4 * 1048576}) {
                // 4 MiB in 128-byte blocks is covered by the sx rows; it is slow on a pty.
                if (protocol <= 1 && size > 65536)
                    continue;
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(protocol).arg(size)))
                    << protocol << size;
            }
    }
    void oursToOurs()
    {
        QFETCH(int, protocol);
        QFETCH(int, size);
        testsupport::TempFolder folder;
        const QByteArray original = randomBytes(size, 31);
        const QString path = folder.writeFile("g.bin", original);
        testsupport::PtyPair pair;
        QString error;
        QVERIFY2(pair.start(&error), qPrintable(error));
        XferPortDriver receiver(pair.portB());
        XferPortDriver sender(pair.portA());
        QVERIFY(receiver.open(&error) && sender.open(&error));
        const int blockSize = protocol <= 1 ? 128 : 1024;
        // The sender goes first because it only waits for a request. When the receiver starts and
        // asks at once, somebody is already there to answer.
        QVERIFY(sender.startSend(config(protocol, XferDirection::Send, blockSize), path, &error));
        receiver.startReceive(config(protocol, XferDirection::Receive, blockSize),
                              folder.filePath("in"), "x.bin");
        QVERIFY(testsupport::waitUntil([&] { return sender.finished() && receiver.finished(); },
                                       300000));
        QVERIFY2(sender.result().ok, qPrintable(sender.summary()));
        QVERIFY2(receiver.result().ok, qPrintable(receiver.summary()));
        // The receiver was told "x.bin", but a YMODEM header names the file "g.bin" and that name
        // wins. XMODEM has nothing to replace the suggested name with.
        if (protocol >= 3) {
            QCOMPARE(testsupport::TempFolder::readFile(folder.filePath("in/g.bin")), original);
        } else {
            QString why;
            QVERIFY2(paddedCopy(original,
                                testsupport::TempFolder::readFile(folder.filePath("in/x.bin")),
                                &why),
                     qPrintable(why));
        }
    }

    // Streaming without acknowledgements, checked against an independent receiver. 300000 bytes
    // need 293 blocks of 1024, which takes the block number past 255 and leaves 32 bytes of
    // padding for the other side to trim.
    void ymodemGToScriptedReceiver()
    {
        testsupport::TempFolder folder;
        const QByteArray original = randomBytes(300000, 32);
        const QString path = folder.writeFile("gs.bin", original);
        QVERIFY(QDir().mkpath(folder.filePath("out")));
        DriverOnPair rig;
        QVERIFY2(rig.start(), qPrintable(rig.error));
        XferPortDriver &sender = *rig.driver;
        // The sender may start long before the script is up: it stays silent until the script asks
        // with 'G'.
        QVERIFY(sender.startSend(config(4, XferDirection::Send, 1024), path, &rig.error));
        auto peer = testsupport::startSystemPython(
            {scriptPath(), rig.pair.portB(), "g-receive", folder.filePath("out")});
        QVERIFY(testsupport::waitUntil(
            [&] { return sender.finished() && peer->state() == QProcess::NotRunning; }, 60000));
        // The script explains a failure on its error output, which becomes the text of the failed
        // check.
        QVERIFY2(peer->exitCode() == 0, peer->readAllStandardError().constData());
        QVERIFY2(sender.result().ok, qPrintable(sender.summary()));
        // The count is of file bytes. The 293 blocks hold 300032 bytes, and the padding must not
        // be included.
        QCOMPARE(sender.result().bytes, qint64(original.size()));
        QCOMPARE(testsupport::TempFolder::readFile(folder.filePath("out/gs.bin")), original);
    }

    // What lrzsz never does, played by a scripted YMODEM sender against our receiver.
    void scriptedSender_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("ok");
        // The int value of an XferError, with 0 in the rows that succeed. It is a plain number so
        // that it can sit in a table column.
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("savedAs"); // file left in the folder
        QTest::addColumn<int>("savedSize");
        QTest::newRow("repeated EOT")
            << QStringList{"--repeat-eot"} << true << 0 << "s.bin" << 5000;
        // Sending block 2 twice is what a sender does when the acknowledgement got lost. The
        // receiver has to acknowledge the copy without storing it, so the size stays at 5000.
        QTest::newRow("lost ACK") << QStringList{"--repeat-block", "2"} << true << 0 << "s.bin"
                                  << 5000;
        // Two blocks of 1024 arrive before the cancel, and these 2048 bytes are kept under the
        // name with ".partial" added.
        QTest::newRow("CAN CAN mid-file")
            << QStringList{"--cancel-after", "2"} << false << 3 << "s.bin.partial" << 2048;
        // Block 3 follows block 1. A gap cannot be repaired, because the protocol has no way to
        // ask for an earlier block, so the transfer fails with just the first 1024 bytes kept.
        QTest::newRow("out of step")
            << QStringList{"--skip-block", "2"} << false << 17 << "s.bin.partial" << 1024;
        QTest::newRow("second batch file")
            << QStringList{"--second-file"} << true << 0 << "s.bin" << 5000;
        QTest::newRow("EOT in the header's read")
            << QStringList{"--eot-before-header"} << true << 0 << "s.bin" << 5000;
        // Declared 6000, sent 5000 padded to 5120: nothing is trimmed, all of it is kept.
        QTest::newRow("short file") << QStringList{"--declare", "6000", "--expect-cancel"} << false
                                    << 17 << "s.bin.partial" << 5120;
        // 246 letters and ".bin" are 250 bytes, more than a 128-byte header can hold, hence the
        // 1024-byte one. The name on disk is cut to its first 200 characters, which drops the
        // extension.
        QTest::newRow("250-byte name in a 1024-byte header")
            << QStringList{"--stx-header", "--name", QString(246, 'n') + ".bin"} << true << 0
            << QString(200, 'n') << 5000;
    }
    void scriptedSender()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, ok);
        QFETCH(int, error);
        QFETCH(QString, savedAs);
        QFETCH(int, savedSize);
        testsupport::TempFolder folder;
        const QByteArray original = randomBytes(5000, 33);
        const QString path = folder.writeFile("s.bin", original);
        const QString in = folder.filePath("in");
        DriverOnPair rig;
        QVERIFY2(rig.start(), qPrintable(rig.error));
        XferPortDriver &receiver = *rig.driver;
        auto peer = testsupport::startSystemPython(
            QStringList{scriptPath(), rig.pair.portB(), "send", path} + options);
        QTest::qWait(300); // pyserial flushes its input when it opens the port
        receiver.startReceive(config(3, XferDirection::Receive, 1024), in, "x.bin");
        QVERIFY(testsupport::waitUntil(
            [&] { return receiver.finished() && peer->state() == QProcess::NotRunning; }, 60000));
        // The script must exit with 0 in the failing rows too: there the failure is what it was
        // told to provoke, and only an unexpected course counts as its own error.
        QVERIFY2(peer->exitCode() == 0, peer->readAllStandardError().constData());
        QCOMPARE(receiver.result().ok, ok);
        QCOMPARE(int(receiver.result().error), error);
        QCOMPARE(QDir(in).entryList(QDir::Files | QDir::Hidden), QStringList{savedAs});
        const QByteArray got = testsupport::TempFolder::readFile(QDir(in).filePath(savedAs));
        // The expected file is built from the original in both directions. A savedSize of 2048
        // just takes the first 2048 bytes, and 5120 takes all 5000 and adds 120 padding bytes. At
        // 5000 nothing is added.
        QByteArray expected = original.left(savedSize);
        expected.append(QByteArray(savedSize - expected.size(), char(kSub)));
        QCOMPARE(got, expected);
        // A failed transfer has to tell the user where the partial file is, so the reported path
        // must be that of the file found in the folder.
        if (!ok)
            QCOMPARE(receiver.result().keptPath, QDir(in).filePath(savedAs));
    }

    // YMODEM from sb onto a volume without room for the file, and onto a disk that fills
    // in the middle of it (a file-size limit, SIGXFSZ ignored): the summary gives the
    // transfer's own failure text, then the reason the destination knows; what arrived is
    // kept as a partial file.
    void receiveFromSbOntoAFullDisk_data()
    {
        QTest::addColumn<qint64>("free");     // the volume's free bytes; -1: its own
        QTest::addColumn<qint64>("limit");    // -1: none
        QTest::addColumn<QString>("failure"); // %1: the volume's name, %2: the partial file
        QTest::addColumn<bool>("kept");
        // The declared 3 MB are compared with the reported 2 MB when the header arrives. The
        // transfer is refused before a file exists, so nothing is left behind.
        QTest::newRow("no room for the file")
            << qint64(2 * 1048576) << qint64(-1)
            << "Transfer failed: Could not create the destination file. %1 has 2 MB free but "
               "the file needs 3 MB. Choose another location."
            << false;
        // The write that would pass 1 MiB fails with EFBIG. The expected text stops at the opening
        // bracket because the summary is only compared up to there.
        QTest::newRow("disk fills mid-file")
            << qint64(-1) << qint64(1048576)
            << "Transfer failed: Writing to disk failed. Could not write %2: " +
                   qt_error_string(EFBIG) + " ("
            << true;
    }
    void receiveFromSbOntoAFullDisk()
    {
        QFETCH(qint64, free);
        QFETCH(qint64, limit);
        QFETCH(QString, failure);
        QFETCH(bool, kept);
        const Folders dirs;
        QVERIFY(dirs.ok);
        dirs.folder.writeFile("peer/big.bin", randomBytes(3 * 1048576, 35));
        DriverOnPair rig;
        QVERIFY2(rig.start(), qPrintable(rig.error));
        XferPortDriver &driver = *rig.driver;
        // Replaces the query for free space with a fixed answer. The other row leaves the query
        // alone, so the header passes and the failure comes from writing.
        if (free >= 0)
            driver.setFreeSpaceQuery([free](const QString &) { return free; });
        auto peer = testsupport::startOnPty("sb", {"big.bin"}, rig.pair.portB(), dirs.peerDir);
        QTest::qWait(50);
        {
            // Lowered for this process only after sb started: its own files stay free.
            std::optional<testsupport::FileSizeLimit> lowered;
            // The optional creates the limit only in rows that have one, and the enclosing block
            // ends its life as soon as both sides have stopped, before the checks below.
            if (limit >= 0)
                lowered.emplace(rlim_t(limit));
            driver.startReceive(config(3, XferDirection::Receive, 1024), dirs.ourDir, "saved.bin");
            QVERIFY2(waitForBoth(driver, *peer, 120000),
                     qPrintable("transfer did not end in time: " + peerFailure(driver, *peer)));
        }
        QVERIFY(!driver.result().ok);
        const QStorageInfo volume(dirs.ourDir);
        // While it is being received the file is called ".big.bin.part", so that is the path in
        // the write error. Only after the failure does it become "big.bin.partial", the name
        // checked further down.
        failure.replace(QLatin1String("%1"), volume.isValid() ? volume.displayName() : dirs.ourDir)
            .replace(QLatin1String("%2"),
                     QDir(dirs.ourDir).filePath(QStringLiteral(".big.bin.part")));
        QVERIFY2(driver.summary().startsWith(failure), qPrintable(driver.summary()));
        const QStringList left = QDir(dirs.ourDir).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, kept ? QStringList{QStringLiteral("big.bin.partial")} : QStringList());
        // The partial file must reach exactly up to the limit: 1048576 bytes are 1024 full blocks,
        // and none of them may be lost when the next write fails.
        if (kept)
            QCOMPARE(QFileInfo(QDir(dirs.ourDir).filePath(left.value(0))).size(), limit);
    }

    // A user cancel mid-file stops lrzsz's sender too, and deletes what arrived.
    void userCancelStopsThePeer_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("receive from sb") << "sb" << QStringList{"big.bin"};
        QTest::newRow("receive from sx -k") << "sx" << QStringList{"-k", "big.bin"};
    }
    void userCancelStopsThePeer()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        const Folders dirs;
        QVERIFY(dirs.ok);
        // 8 MiB is large enough for the transfer to be still running when the cancel comes shortly
        // after the first 64 KiB.
        dirs.folder.writeFile("peer/big.bin", randomBytes(8 * 1048576, 34));
        DriverOnPair rig;
        QVERIFY2(rig.start(), qPrintable(rig.error));
        XferPortDriver &driver = *rig.driver;
        auto peer = testsupport::startOnPty(program, args, rig.pair.portB(), dirs.peerDir);
        QTest::qWait(50);
        // The protocol has to match the program: sb speaks YMODEM, and sx -k speaks XMODEM with
        // 1024-byte blocks.
        driver.startReceive(config(program == "sb" ? 3 : 2, XferDirection::Receive, 1024),
                            dirs.ourDir, "saved.bin");
        QVERIFY(
            testsupport::waitUntil([&] { return driver.lastProgress().bytesDone > 65536; }, 30000));
        driver.cancel();
        QVERIFY(testsupport::waitUntil([&] { return driver.finished(); }, 3000));
        QCOMPARE(driver.result().error, XferError::UserCancelled);
        // Our side ends first, within 3 seconds. The program gets longer, as it has to notice the
        // cancel sequence among its own output and wind down.
        QVERIFY(
            testsupport::waitUntil([&] { return peer->state() == QProcess::NotRunning; }, 15000));
        QVERIFY(peer->exitCode() != 0);
        // A cancel by our own user leaves no file at all, not even a partial one. This differs
        // from a cancel by the device, after which the bytes received are kept.
        QCOMPARE(QDir(dirs.ourDir).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A user cancel while sending stops the receiver at the other end: it sees the
    // cancel sequence and keeps what arrived.
    void userCancelWhileSending_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("xmodem-1k") << 2;
        QTest::newRow("ymodem") << 3;
        QTest::newRow("ymodem-g") << 4;
    }
    void userCancelWhileSending()
    {
        QFETCH(int, protocol);
        const Folders dirs;
        QVERIFY(dirs.ok);
        const QByteArray original = randomBytes(8 * 1048576, 35);
        const QString path = dirs.folder.writeFile("big.bin", original);
        testsupport::PtyPair pair;
        QString error;
        QVERIFY2(pair.start(&error), qPrintable(error));
        XferPortDriver sender(pair.portA());
        XferPortDriver receiver(pair.portB());
        QVERIFY(sender.open(&error));
        QVERIFY(receiver.open(&error));
        QVERIFY(sender.startSend(config(protocol, XferDirection::Send, 1024), path, &error));
        receiver.startReceive(config(protocol, XferDirection::Receive, 1024), dirs.ourDir,
                              "big.bin");
        QVERIFY(
            testsupport::waitUntil([&] { return sender.lastProgress().bytesDone > 65536; }, 30000));
        sender.cancel();
        // Within the cancel time of 2 s, which the sender waits out for an answer.
        QVERIFY(testsupport::waitUntil([&] { return sender.finished(); }, 5000));
        QCOMPARE(sender.result().error, XferError::UserCancelled);
        QVERIFY(testsupport::waitUntil([&] { return receiver.finished(); }, 15000));
        // One cancel gives two different errors: the side that asked for it reports UserCancelled,
        // and the side that received the sequence reports DeviceCancelled.
        QCOMPARE(receiver.result().error, XferError::DeviceCancelled);
        const QString kept = receiver.result().keptPath;
        QVERIFY2(kept.endsWith(".partial"), qPrintable(kept));
        const QByteArray got = testsupport::TempFolder::readFile(kept);
        QVERIFY(got.size() >= 65536);
        // The kept file must be an unbroken start of the original. Its exact length depends on
        // timing, so the original is cut to the length found.
        QCOMPARE(got, original.left(got.size()));
    }

private:
    static QString scriptPath()
    {
        // The script is looked up in the source tree, whose path comes from the environment, so
        // the test does not depend on the folder it is run from.
        return qEnvironmentVariable("PELORIN_SOURCE_DIR") + "/tests/data/xmodem_peer.py";
    }
};

// The Q_OBJECT class is defined in this .cpp and not in a header, so the generated moc code has to
// be included here, after the class.
PELORIN_TEST_MAIN(TestXferSessionPeers)
#include "tst_xfer_session_peers.moc"
