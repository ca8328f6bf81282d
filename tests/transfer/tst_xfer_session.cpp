/*
 * Drives FileTransferSession without a port or a real clock: the tests hand it bytes and a time in
 * milliseconds and check the steps it returns, its state and its texts. A step's bytes have to be
 * reported as written through egressDrained before the transfer moves on; the Receive helper does
 * that for receive tests, while send tests do it by hand. The sink or source and the file details
 * go in before start(). A cancel or a failure leads to Cancelling, and finishCancel() takes the
 * session on to Ended, while a finished transfer is Completed and stays so.
 */
#include "transfer/xfer_session.h"

#include "support/test_support.h"
#include "xfer_test_util.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QtTest/QtTest>

using namespace xfertest;
using Cause = FileTransferSession::CancelCause;

namespace {

constexpr qint64 kNowSecs = 1750000000;

XferConfig config(XferProtocol protocol, XferDirection direction, int blockSize = 1024)
{
    XferConfig c;
    c.protocol = protocol;
    c.direction = direction;
    c.blockSize = blockSize;
    return c;
}

// A receive session on a real sink in `folder`, driven as a pane would with a port that
// writes everything at once.
struct Receive
{
    // The sink and the file details are in place before start(), because an XMODEM start() already
    // fails if the file cannot be created (see startThatCannotCreate). For YMODEM the device's
    // header brings its own name later.
    Receive(XferProtocol protocol, const QString &folder, const QString &saveAs = "saved.bin")
        : session(config(protocol, XferDirection::Receive), {})
    {
        session.setSink(std::make_unique<XferFileSink>(folder, saveAs, kNowSecs));
        XferFileMeta m;
        m.name = saveAs;
        session.setMeta(m);
    }
    // Plays a port that never blocks: each step's bytes are recorded and reported as drained,
    // which may give further bytes. It stops at a step without bytes or when the session leaves
    // Running, so the bytes of a final step, such as a cancel sequence, are returned to the test
    // and are not added to sent.
    XferStep drive(XferStep step)
    {
        while (!step.bytes.isEmpty() && session.state() == FileTransferSession::Running) {
            sent += step.bytes;
            step = session.egressDrained(now);
        }
        return step;
    }
    XferStep start() { return drive(session.start(now)); }
    XferStep in(const QByteArray &b) { return drive(session.ingest(b, now)); }

    FileTransferSession session;
    // Milliseconds, moved on by the tests themselves. start(), in() and drive() pass it on, so a
    // test sets it before the call it should apply to.
    qint64 now = 0;
    QByteArray sent;
};

} // namespace

class TestXferSession : public QObject
{
    Q_OBJECT

private slots:
    // The texts checked below contain grouped numbers such as 10,240, which would differ under
    // another default locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Cause and error are the enums' own numbers, so the rows rely on the order in which the
    // enumerators are declared. Budgets are in milliseconds.
    void cancelBudgets_data()
    {
        QTest::addColumn<int>("cause");
        QTest::addColumn<int>("budget");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("sendsCancel");
        QTest::addColumn<bool>("answers"); // the device's next ACK gets the sequence again
        QTest::newRow("user") << 0 << 2000 << 4 << true << true;
        QTest::newRow("device") << 1 << 2000 << 3 << false << false;
        QTest::newRow("protocol") << 2 << 2000 << 17 << true << true;
        // A closed connection still gets the cancel sequence, within 200 ms, but the session does
        // not wait for an answer; a lost one gets nothing and has no time to wait.
        QTest::newRow("connection closed") << 3 << 200 << 5 << true << false;
        QTest::newRow("connection lost") << 4 << 0 << 5 << false << false;
    }
    void cancelBudgets()
    {
        QFETCH(int, cause);
        QFETCH(int, budget);
        QFETCH(int, error);
        QFETCH(bool, sendsCancel);
        QFETCH(bool, answers);
        FileTransferSession session(config(XferProtocol::Xmodem1K, XferDirection::Send), {});
        QCOMPARE(session.cancelBudgetMs(), 2000);
        session.start(0);
        const XferStep step = session.beginCancel(Cause(cause), 50);
        QCOMPARE(session.state(), int(FileTransferSession::Cancelling));
        QCOMPARE(session.cancelBudgetMs(), budget);
        QCOMPARE(int(session.error()), error);
        const QByteArray sequence = QByteArray(8, CAN) + QByteArray(8, BS);
        QCOMPARE(step.bytes, sendsCancel ? sequence : QByteArray());
        QVERIFY(!step.done && !step.failed);
        QCOMPARE(step.timeoutMs, -1);
        // The receiver may have read the cancel together with a block and dropped it:
        // its next answer gets the sequence once more, and only once.
        QCOMPARE(session.awaitsCancelAnswer(), answers);
        QCOMPARE(session.ingest(QByteArray("x"), 55).bytes, QByteArray());
        QCOMPARE(session.ingest(QByteArray(1, ACK), 60).bytes, answers ? sequence : QByteArray());
        QVERIFY(!session.awaitsCancelAnswer());
        QVERIFY(session.ingest(QByteArray(1, NAK), 70).bytes.isEmpty());
        // A second cancel changes nothing.
        QVERIFY(session.beginCancel(Cause::ConnectionLost, 60).bytes.isEmpty());
        // The first cause holds: a lost connection on its own would have set the budget to 0.
        QCOMPARE(session.cancelBudgetMs(), budget);
        session.finishCancel();
        QCOMPARE(session.state(), int(FileTransferSession::Ended));
        QVERIFY(!session.end(100).ok);
        // Time stops at the cancel, 50 ms after the start, not when end() is asked at 100.
        QCOMPARE(session.end(100).elapsedMs, qint64(50));
    }

    // Which answers of the device get the cancel sequence again while a send is being
    // cancelled: the bytes come in one read; "due" says whether the session still waits.
    void cancelAnswers_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("due");
        QTest::newRow("ACK") << 0 << QByteArray(1, ACK) << true << false;
        QTest::newRow("NAK") << 0 << QByteArray(1, NAK) << true << false;
        // A receiver asks for blocks with C or G, so these bytes show it is still waiting, just as
        // an ACK or NAK does.
        QTest::newRow("C") << 0 << QByteArray("C") << true << false;
        QTest::newRow("G") << 0 << QByteArray("G") << true << false;
        QTest::newRow("noise, then ACK") << 0 << QByteArray("zz\x06") << true << false;
        QTest::newRow("noise") << 0 << QByteArray("zz\x01") << false << true;
        // The device's own cancel shows it saw ours.
        QTest::newRow("device cancels") << 0 << QByteArray(2, CAN) + ACK << false << false;
        // Direction 1 is Receive: the device is the sender there, so the session expects no answer
        // and due is false from the start.
        QTest::newRow("receiving") << 1 << QByteArray(1, ACK) << false << false;
    }
    void cancelAnswers()
    {
        QFETCH(int, direction);
        QFETCH(QByteArray, input);
        QFETCH(bool, answered);
        QFETCH(bool, due);
        testsupport::TempFolder folder;
        FileTransferSession session(config(XferProtocol::Ymodem, XferDirection(direction)), {});
        if (direction == 1)
            session.setSink(std::make_unique<XferFileSink>(folder.path(), "r.bin", kNowSecs));
        session.start(0);
        session.beginCancel(Cause::User, 10);
        const XferStep step = session.ingest(input, 20);
        QCOMPARE(step.bytes, answered ? QByteArray(8, CAN) + QByteArray(8, BS) : QByteArray());
        QVERIFY(!step.done && !step.failed);
        QCOMPARE(session.awaitsCancelAnswer(), due);
        QCOMPARE(session.state(), int(FileTransferSession::Cancelling));
    }

    // A send that fails with the cancel sequence (retries used up) answers the same way.
    void failedSendAnswersDuringCancel()
    {
        testsupport::TempFolder folder;
        FileTransferSession session(config(XferProtocol::Xmodem1K, XferDirection::Send), {});
        auto source = std::make_unique<XferFileSource>();
        QString error;
        QVERIFY(source->open(folder.writeFile("f.bin", QByteArray(3000, 'f')), &error));
        // The details are read before the move on the next line, which leaves source empty.
        session.setMeta(source->meta());
        session.setSource(std::move(source));
        session.start(0);
        XferStep step = session.ingest("C", 0);
        // Eleven NAKs: the first block goes out, ten NAKs each bring it again, and the eleventh
        // finds the retries used up. The check at the top holds for all eleven sends.
        for (int i = 0; i <= 10; ++i) {
            QVERIFY(!step.bytes.isEmpty());
            step = session.egressDrained(0);
            step = session.ingest(QByteArray(1, NAK), 0);
        }
        QVERIFY(step.failed);
        QCOMPARE(step.bytes, QByteArray(8, CAN) + QByteArray(8, BS));
        QVERIFY(session.awaitsCancelAnswer());
        QCOMPARE(session.ingest(QByteArray(1, NAK), 5).bytes, step.bytes);
        QVERIFY(!session.awaitsCancelAnswer());
    }

    void cancelTexts()
    {
        FileTransferSession send(config(XferProtocol::Xmodem, XferDirection::Send), {});
        FileTransferSession receive(config(XferProtocol::Ymodem, XferDirection::Receive), {});
        // Only the send's text warns about the device, since only there has the device been taking
        // in data. Both texts can be read before start().
        QCOMPARE(receive.cancelledText(), QStringLiteral("Cancelled."));
        QCOMPARE(send.cancelledText(),
                 QStringLiteral("Cancelled. The device may still have received up to one more "
                                "block of data -- if this was a firmware update, run the whole "
                                "update again."));
        send.start(0);
        // Closed and lost share one error, 5 in cancelBudgets, so the text is chosen by the cause
        // as well.
        send.beginCancel(Cause::ConnectionClosed, 0);
        QCOMPARE(send.errorText(),
                 QStringLiteral("The connection was closed, so the transfer stopped. If this was "
                                "a firmware update the device may be left with an incomplete "
                                "image -- run the update again."));
        receive.start(0);
        receive.beginCancel(Cause::ConnectionLost, 0);
        QCOMPARE(receive.errorText(),
                 QStringLiteral("The connection was lost, so the transfer stopped. If this was "
                                "a firmware update the device may be left with an incomplete "
                                "image -- run the update again."));
        QVERIFY(receive.ingest("x", 1).bytes.isEmpty());
        QVERIFY(receive.tick(100000).bytes.isEmpty());
    }

    void completedSendSummary()
    {
        testsupport::TempFolder folder;
        const QString path = folder.writeFile("ten.bin", randomBytes(10240, 3));
        // 10 blocks and EOT, 3 of them refused once, answered 2000 ms after the start.
        FileTransferSession timed(config(XferProtocol::Xmodem1K, XferDirection::Send), {});
        auto source = std::make_unique<XferFileSource>();
        QVERIFY(source->open(path, nullptr));
        timed.setMeta(source->meta());
        timed.setSource(std::move(source));
        QCOMPARE(timed.startedText(), QStringLiteral("Sending ten.bin (XMODEM-1K, 10,240 bytes)"));
        timed.start(1000);
        XferStep step = timed.ingest("C", 1000);
        int nak = 3;
        // The first three rounds answer with NAK, so block 1 is sent four times, giving 3 retries.
        // Ten ACKs for the blocks and one for the EOT follow: 14 rounds, and the guard of 40 ends
        // the loop if the session does not finish.
        for (int guard = 0; guard < 40 && !step.done; ++guard) {
            timed.egressDrained(1500);
            step = timed.ingest(QByteArray(1, nak-- > 0 ? NAK : ACK), 3000);
        }
        // The rate is 10240 bytes over 3000 - 1000 = 2000 ms, 5120 bytes a second, shown as 5.0
        // KB/s because 1024 bytes make a KB. The 9999 has no effect once the transfer has ended.
        QCOMPARE(timed.summaryText(9999),
                 QStringLiteral("Transfer complete: 10,240 bytes in 2.0 s, 5.0 KB/s, 3 retries"));
        QCOMPARE(timed.bytesPerSecond(9999), 5120.0);
        QCOMPARE(timed.secondsRemaining(9999), qint64(0));
        QCOMPARE(timed.progress().bytesDone, qint64(10240));
        const XferEnd end = timed.end(9999);
        QVERIFY(end.ok);
        QCOMPARE(end.bytes, qint64(10240));
        QCOMPARE(end.elapsedMs, qint64(2000));
        QCOMPARE(end.name, QStringLiteral("ten.bin"));
        // The declared size is one announced by the device, so a send reports -1 although the
        // file's size is known.
        QCOMPARE(end.declaredSize, qint64(-1));
        QCOMPARE(end.direction, XferDirection::Send);
        // Nothing after the end moves it.
        QVERIFY(timed.beginCancel(Cause::User, 4000).bytes.isEmpty());
        timed.finishCancel();
        QCOMPARE(timed.state(), int(FileTransferSession::Completed));
    }

    void remainingSeconds()
    {
        // 1000 bytes in 2000 ms are 500 a second; the 4000 still to come take 8 s. With no total,
        // nothing done or no time passed there is nothing to work it out from, and the result is
        // -1.
        QCOMPARE(FileTransferSession::remainingSeconds(1000, 5000, 2000), qint64(8));
        QCOMPARE(FileTransferSession::remainingSeconds(1000, -1, 2000), qint64(-1));
        QCOMPARE(FileTransferSession::remainingSeconds(0, 5000, 2000), qint64(-1));
        QCOMPARE(FileTransferSession::remainingSeconds(1000, 5000, 0), qint64(-1));
        QCOMPARE(FileTransferSession::remainingSeconds(5000, 5000, 2000), qint64(0));
        // On a running XMODEM receive the total is unknown.
        testsupport::TempFolder folder;
        Receive r(XferProtocol::XmodemCrc, folder.path());
        r.start();
        r.now = 1000;
        r.in(block(1, "x"));
        QCOMPARE(r.session.secondsRemaining(2000), qint64(-1));
        // XMODEM gives no length, so the block holding x counts as its full 128 bytes: 128 in 2 s
        // are 64 a second.
        QCOMPARE(r.session.bytesPerSecond(2000), 64.0);
    }

    void unnamedStartText()
    {
        FileTransferSession send(config(XferProtocol::Xmodem, XferDirection::Send), {});
        QCOMPARE(send.startedText(), QStringLiteral("Sending (unnamed) (XMODEM, 0 bytes)"));
        FileTransferSession receive(config(XferProtocol::YmodemG, XferDirection::Receive), {});
        QCOMPARE(receive.startedText(), QStringLiteral("Receiving with YMODEM-G"));
        QCOMPARE(FileTransferSession::protocolLabel(XferProtocol(9)), QString());
    }

    void ymodemReceiveReportsTheHeader()
    {
        testsupport::TempFolder folder;
        Receive r(XferProtocol::Ymodem, folder.path());
        r.start();
        // The literal is split after \0 because \03 would be read as one octal escape. The 18
        // bytes are the name's 16, the NUL and the digit.
        r.in(header(QByteArray("../up/\xe2\x80\xae"
                               "gpj.exe\0"
                               "3\0",
                               18)));
        r.in(block(1, "abc"));
        r.in(QByteArray(1, EOT));
        // An empty header, block 0 filled with zeros, ends a YMODEM batch; the EOT before it ended
        // only the file, so done comes here.
        const XferStep step = r.in(block(0, QByteArray(128, '\0')));
        QVERIFY(step.done);
        QCOMPARE(r.session.state(), int(FileTransferSession::Completed));
        // The saved name loses the folders and the bidi mark, and the declared size of 3 cuts the
        // block's padding off.
        QCOMPARE(testsupport::TempFolder::readFile(folder.filePath("gpj.exe")), QByteArray("abc"));
        const XferEnd end = r.session.end(0);
        QVERIFY(end.ok);
        // The end reports the name as the device sent it; the changed one appears in the notice.
        QCOMPARE(end.name, QString::fromUtf8("../up/\xe2\x80\xae"
                                             "gpj.exe"));
        QCOMPARE(end.declaredSize, qint64(3));
        QCOMPARE(end.bytes, qint64(3));
        QCOMPARE(
            r.session.takeNotices(),
            QStringList({QStringLiteral("The device asked for the name \"../up/\\u202Egpj.exe\"; "
                                        "it was saved as \"gpj.exe\".")}));
        // Taking the notices empties the list, so each is shown once.
        QVERIFY(r.session.takeNotices().isEmpty());
    }

    // Only one file of a batch is received: the next header is refused with the cancel
    // sequence, the first file stays complete and the user hears that more was offered.
    void ymodemBatchOfSeveral()
    {
        testsupport::TempFolder folder;
        Receive r(XferProtocol::Ymodem, folder.path());
        r.start();
        r.in(header(QByteArray("one.bin\0"
                               "3\0",
                               10)));
        r.in(block(1, "abc"));
        r.in(QByteArray(1, EOT));
        r.sent.clear();
        const XferStep step = r.in(header(QByteArray("two.bin\0"
                                                     "5\0",
                                                     10)));
        QVERIFY(step.done);
        // The step is done and still carries bytes: the refusal has to be written although the
        // transfer is over.
        QCOMPARE(step.bytes, QByteArray(8, CAN) + QByteArray(8, BS));
        QCOMPARE(r.session.state(), int(FileTransferSession::Completed));
        QVERIFY(r.session.end(0).ok);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"one.bin"});
        QCOMPARE(r.session.takeNotices(),
                 QStringList({QStringLiteral("The device sent a batch of several files; only the "
                                             "first, \"one.bin\", was received. Send the others "
                                             "one at a time.")}));
    }

    void takenNameNotice()
    {
        testsupport::TempFolder folder;
        folder.writeFile("log.txt", "old");
        Receive r(XferProtocol::XmodemCrc, folder.path(), "log.txt");
        r.start();
        r.in(block(1, "new"));
        QVERIFY(r.in(QByteArray(1, EOT)).done);
        QCOMPARE(r.session.takeNotices(),
                 QStringList({QStringLiteral("A file of that name already existed, so this one "
                                             "was saved as \"log (1).txt\".")}));
        QCOMPARE(r.session.end(0).name, QStringLiteral("log.txt"));
        QCOMPARE(r.session.end(0).declaredSize, qint64(-1));
    }

    void failedReceiveKeepsPartial()
    {
        testsupport::TempFolder folder;
        Receive r(XferProtocol::Ymodem, folder.path());
        r.start();
        r.now = 1000;
        r.in(header(QByteArray("part.bin\0"
                               "2048\0",
                               14)));
        // Four blocks of 128 bytes are 512 of the declared 2048, the 25% in the summary below.
        for (int i = 1; i <= 4; ++i)
            r.in(block(quint8(i), QByteArray(128, char('0' + i))));
        const XferStep step = r.in(QByteArray(2, CAN));
        QVERIFY(step.failed);
        // A device cancel goes through Cancelling as well, so the caller has to call
        // finishCancel() before the session is over.
        QCOMPARE(r.session.state(), int(FileTransferSession::Cancelling));
        QCOMPARE(r.session.cause(), Cause::Device);
        QCOMPARE(r.session.cancelBudgetMs(), 2000);
        // Bytes after the failure are dropped.
        QVERIFY(r.session.ingest(block(5, "x"), 1100).bytes.isEmpty());
        r.session.finishCancel();
        QCOMPARE(r.session.summaryText(5000),
                 QStringLiteral("Transfer failed: The device cancelled the transfer. (25% "
                                "transferred)"));
        // After a failure the data is kept under the final name plus .partial, so it cannot be
        // taken for a whole file.
        const QString kept = folder.filePath("part.bin.partial");
        QCOMPARE(r.session.keptPath(), kept);
        QCOMPARE(testsupport::TempFolder::readFile(kept).size(), 512);
        QCOMPARE(r.session.takeNotices(),
                 QStringList({QStringLiteral("What arrived was kept as \"%1\".").arg(kept)}));
        const XferEnd end = r.session.end(5000);
        QCOMPARE(end.error, XferError::DeviceCancelled);
        QCOMPARE(end.keptPath, kept);
        QCOMPARE(end.bytes, qint64(512));
        QCOMPARE(end.declaredSize, qint64(2048));
    }

    void userCancelDeletesWhatArrived()
    {
        testsupport::TempFolder folder;
        Receive r(XferProtocol::XmodemCrc, folder.path());
        r.start();
        r.in(block(1, "abc"));
        const XferStep step = r.session.beginCancel(Cause::User, 10);
        QCOMPARE(step.bytes, QByteArray(8, CAN) + QByteArray(8, BS));
        r.session.finishCancel();
        QVERIFY(r.session.takeNotices().isEmpty());
        QVERIFY(r.session.keptPath().isEmpty());
        // Unlike the failed receive above, a user's cancel removes the data, and no kept path or
        // notice is left.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(r.session.summaryText(10), QStringLiteral("Transfer failed: Cancelled."));
    }

    void startThatCannotCreate()
    {
        testsupport::TempFolder folder;
        const QString file = folder.writeFile("plain", "x");
        // The path goes through plain, which is a file, so no folder can exist below it. Building
        // the sink does not fail; the error shows only at start().
        Receive r(XferProtocol::Xmodem, file + "/sub");
        const XferStep step = r.start();
        QVERIFY(step.failed);
        QVERIFY(step.bytes.isEmpty());
        QCOMPARE(r.session.state(), int(FileTransferSession::Cancelling));
        QCOMPARE(r.session.error(), XferError::CreateFailed);
        r.session.finishCancel();
        // The transfer's own text, then why the destination could not be made.
        QCOMPARE(r.session.summaryText(0),
                 QStringLiteral("Transfer failed: Could not create the destination file. The "
                                "folder %1/sub does not exist.")
                     .arg(file));
    }

    void peerAndMetatype()
    {
        FileTransferSession any(config(XferProtocol::Xmodem, XferDirection::Send), {});
        FileTransferSession one(config(XferProtocol::Xmodem, XferDirection::Send), "1.2.3.4:5");
        // A session made without a peer accepts one it was not told about; with a peer, address
        // and port must both match.
        QVERIFY(any.ownsPeer("x"));
        QVERIFY(one.ownsPeer("1.2.3.4:5"));
        QVERIFY(!one.ownsPeer("1.2.3.4:6"));
        // fromName finds a custom type only once it is registered under that name; the QVariant
        // round trip alone would not show that.
        QVERIFY(QMetaType::fromName("XferEnd").isValid());
        XferEnd e;
        e.name = "n";
        e.bytes = 7;
        const QVariant v = QVariant::fromValue(e);
        QCOMPARE(v.value<XferEnd>().name, QStringLiteral("n"));
        QCOMPARE(v.value<XferEnd>().bytes, qint64(7));
    }
};

PELORIN_TEST_MAIN(TestXferSession)
#include "tst_xfer_session.moc"
