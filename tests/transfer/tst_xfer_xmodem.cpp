/*
 * Drives the XMODEM and YMODEM codec as a plain state machine, without a port and without real
 * time. Bytes go in through receive(), the passing of time through tick() and the end of a write
 * through onEgressDrained(). Each call returns a step with the bytes to send, the time to wait
 * and, at the end, success or an error with its message. Most tests go through a Wire, which feeds
 * input with in(), moves the clock with at() and hands over the output with take(), while a memory
 * source or sink takes the place of the file. Tests about pacing call the codec directly, because
 * there the moment at which a write completes matters.
 */
#include "transfer/xfer_xmodem.h"

#include "support/crc_checks.h"
#include "support/test_support.h"
#include "xfer_fuzz_checks.h"
#include "xfer_test_util.h"

#include <QtTest/QtTest>

using namespace xfertest;

namespace {

// The defaults stand for what a sender may not know: size -1 means unknown and mtime 0 means no
// time.
XferFileMeta named(const QString &name, qint64 size = -1, qint64 mtime = 0)
{
    XferFileMeta m;
    m.name = name;
    m.size = size;
    m.mtime = mtime;
    return m;
}

// Takes int values so that constants such as 0xC3 and expressions such as c >> 8 can stand in
// braces; a list of char would reject them as narrowing. Each value is cut to its low 8 bits.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

// A YMODEM sender of a file of random bytes that the receiver asked to start: the header
// is out, its ACK not yet in.
struct YmodemSend
{
    YmodemSend(const QString &name, int size, quint32 seed)
        : file(randomBytes(size, seed)), source(file),
          codec(XmodemCodec::Role::Sender, XferProtocol::Ymodem, 1024), wire(codec)
    {
        // The codec keeps the pointer and reads from the source while sending, so the source has
        // to live as long as the transfer. A copy of this struct would still read from the first
        // one's source.
        codec.setSource(&source);
        wire.begin(named(name, size, 0));
        // The sender says nothing until it is asked. The 'C' draws the header, which is then taken
        // off the wire so that a test starts with empty output.
        wire.in('C');
        head = wire.take();
    }
    // The header and the data acknowledged, EOT out.
    void sendAll()
    {
        // The first input acknowledges the header and asks for data. After that each pass takes
        // what was sent and acknowledges it. For a 3-byte file this means one block, one ACK and
        // then EOT, whose own acknowledgement is left to the caller.
        wire.in(bytes({ACK, 'C'}));
        while (!wire.take().endsWith(EOT))
            wire.in(ACK);
    }

    // Members are initialised in the order of declaration, whatever the constructor's list says.
    // The source is built from file and the wire from codec, so these pairs must not change
    // places.
    QByteArray file;
    MemorySource source;
    XmodemCodec codec;
    Wire wire;
    QByteArray head;
};

} // namespace

class TestXferXmodem : public QObject
{
    Q_OBJECT

private slots:
    // --- wire format --------------------------------------------------------------------
    void crcCheckValue()
    {
        QCOMPARE(XmodemCodec::crc16(testsupport::kCrcCheckInput, 9),
                 quint16(testsupport::crcCheck("CRC-16/XMODEM").check));
        XmodemCodec codec(XmodemCodec::Role::Sender, XferProtocol::XmodemCrc, 128);
        // frameBlock() does not pad: 9 bytes of data stay 9 bytes. Filling up a block is the job
        // of the code that cuts the file, so the frame is 3 + 9 + 2 = 14 bytes here.
        const QByteArray frame = codec.frameBlock(1, QByteArray("123456789"));
        QCOMPARE(frame.size(), 3 + 9 + 2);
        // The CRC travels with its high byte first. For this input it is 0x31C3, so 0x31 comes
        // before 0xC3.
        QCOMPARE(frame.right(2), bytes({0x31, 0xC3}));
    }

    void frameSizes_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("frameSize");
        QTest::addColumn<int>("startByte");
        // A frame has 3 leading bytes, the data and a trailer of 1 byte for a checksum or 2 for a
        // CRC: 3 + 128 + 1 = 132.
        QTest::newRow("checksum 128") << 0 << 128 << 132 << 0x01;
        QTest::newRow("crc 128") << 1 << 128 << 133 << 0x01;
        // Normal sending in this mode uses 128-byte blocks, but the framing goes by the data it is
        // given: 1024 bytes get the start byte 0x02 and still a 1-byte checksum.
        QTest::newRow("checksum 1024") << 0 << 1024 << 1028 << 0x02;
        QTest::newRow("crc 1024") << 2 << 1024 << 1029 << 0x02;
    }
    void frameSizes()
    {
        QFETCH(int, protocol);
        QFETCH(int, length);
        QFETCH(int, frameSize);
        QFETCH(int, startByte);
        XmodemCodec codec(XmodemCodec::Role::Sender, XferProtocol(protocol), length);
        const QByteArray data = randomBytes(length, 7);
        const QByteArray frame = codec.frameBlock(200, data);
        QCOMPARE(frame.size(), frameSize);
        QCOMPARE(int(quint8(frame[0])), startByte);
        QCOMPARE(int(quint8(frame[1])), 200);
        // The third byte is the complement of the block number: 200 + 55 = 255. A receiver uses it
        // to tell a real block start from a stray byte.
        QCOMPARE(int(quint8(frame[2])), 55);
        QCOMPARE(frame, block(200, data, protocol != 0));
        // The trailer begins behind the 3 leading bytes and the data. This closes the circle: what
        // frameBlock() writes, trailerOk() has to accept.
        QVERIFY(codec.trailerOk(data, frame.mid(3 + length)));
    }

    void trailerLengthsMustMatch()
    {
        XmodemCodec crc(XmodemCodec::Role::Receiver, XferProtocol::XmodemCrc, 128);
        XmodemCodec sum(XmodemCodec::Role::Receiver, XferProtocol::Xmodem, 128);
        const QByteArray data(128, 'a');
        const quint16 c = crc16(data);
        QVERIFY(crc.trailerOk(data, bytes({c >> 8, c & 0xFF})));
        // A trailer that is too short must be refused, not compared as far as it goes. The line
        // after this one has both bytes but in the wrong order.
        QVERIFY(!crc.trailerOk(data, bytes({c >> 8})));
        QVERIFY(!crc.trailerOk(data, bytes({c & 0xFF, c >> 8})));
        // The checksum is the sum of the bytes modulo 256: 128 times 97 is 12416, which leaves
        // 128.
        const int s = (128 * 'a') & 0xFF;
        QVERIFY(sum.trailerOk(data, bytes({s})));
        // The first byte is right, but a checksum is exactly one byte long, so the extra one makes
        // the trailer invalid.
        QVERIFY(!sum.trailerOk(data, bytes({s, 0})));
    }

    void cancelSequence()
    {
        // Two CAN bytes in a row are enough to cancel, so eight still work if some are lost. The
        // eight backspaces after them follow the same length.
        QCOMPARE(XmodemCodec::cancelSequence(), QByteArray(8, 0x18) + QByteArray(8, 0x08));
        // A header whose name is empty ends a batch, so 128 zero bytes are all it takes.
        QCOMPARE(XmodemCodec::buildTerminatorBlock(), QByteArray(128, '\0'));
    }

    void headerBlock_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("mtime");
        // What the 128-byte block starts with; headerBlock() adds the zero fill. The rows pass a
        // length because a QByteArray made from a plain string would stop at the first NUL.
        QTest::addColumn<QByteArray>("content");
        // The text is written as two literals on purpose: in a single one "\0" followed by "1000"
        // would be read as the octal escape \010. A modification time of 0 leaves out the time
        // field and the space before it.
        QTest::newRow("plain") << "hello" << qint64(1000) << qint64(0)
                               << QByteArray("hello\0"
                                             "1000\0",
                                             11);
        // The time is written in octal, so 8 becomes "10". The length is 6 for the name with its
        // NUL, 7 for "1000 10" and 1 for the last NUL.
        QTest::newRow("mtime 8 in octal") << "hello" << qint64(1000) << qint64(8)
                                          << QByteArray("hello\0"
                                                        "1000 10\0",
                                                        14);
        // An unknown size is sent as 0, since the field has no way to say "unknown".
        QTest::newRow("unknown size") << "a" << qint64(-1) << qint64(0)
                                      << QByteArray("a\0"
                                                    "0\0",
                                                    4);
        QTest::newRow("mtime 1700000000") << "f.bin" << qint64(5) << qint64(1700000000)
                                          << QByteArray("f.bin\0"
                                                        "5 14524770400\0",
                                                        20);
        // 50 two-byte characters = 100 bytes: cut at 100 bytes exactly. Where 100 bytes
        // would end inside a character, the whole character goes: a receiver keeps the
        // name's bytes as they come.
        const QByteArray sizeOne("\0"
                                 "1\0",
                                 3);
        // 75 characters would be 150 bytes. The 50th ends exactly at byte 100 and is kept.
        QTest::newRow("cut at 100 bytes") << QString(75, QChar(0x00E9)) << qint64(1) << qint64(0)
                                          << QString(50, QChar(0x00E9)).toUtf8() + sizeOne;
        // One byte for the "x" and 49 times 2 make 99. The 50th two-byte character would end at
        // 101, so the name stops one byte short of the limit.
        QTest::newRow("cut before a two-byte character")
            << (QString("x") + QString(60, QChar(0x00E9))) << qint64(1) << qint64(0)
            << (QString("x") + QString(49, QChar(0x00E9))).toUtf8() + sizeOne;
        // Here 2 + 32 * 3 = 98 bytes fit, and one more character would end at 101.
        QTest::newRow("cut before a three-byte character")
            << (QString("ab") + QString(40, QChar(0x20AC))) << qint64(1) << qint64(0)
            << (QString("ab") + QString(32, QChar(0x20AC))).toUtf8() + sizeOne;
        // The emoji takes four bytes in UTF-8, and two QChars in a QString. 1 + 24 * 4 = 97 bytes
        // fit, and a cut must not split such a pair either.
        QTest::newRow("cut before a four-byte character")
            << (QString("x") + QString::fromUcs4(U"\U0001F600").repeated(30)) << qint64(1)
            << qint64(0)
            << (QString("x") + QString::fromUcs4(U"\U0001F600").repeated(24)).toUtf8() + sizeOne;
    }
    void headerBlock()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(qint64, mtime);
        QFETCH(QByteArray, content);
        XmodemCodec codec(XmodemCodec::Role::Sender, XferProtocol::Ymodem, 1024);
        // The source is as long as the declared size. The unknown size -1 has to be raised to 0
        // first, as a byte array cannot have a negative length.
        MemorySource source(QByteArray(qMax<qint64>(size, 0), 'z'));
        codec.setSource(&source);
        Wire wire(codec);
        wire.begin(named(name, size, mtime));
        wire.in('C');
        const QByteArray sent = wire.take();
        // The header goes out as a 128-byte CRC frame, 3 + 128 + 2 bytes, even though this codec
        // is set to 1024-byte data blocks.
        QCOMPARE(sent.size(), 133);
        QByteArray expected = content;
        // A header is filled up with zero bytes, not with the padding byte used for file data.
        expected.append(QByteArray(128 - expected.size(), '\0'));
        QCOMPARE(sent.mid(3, 128), expected);
        QCOMPARE(codec.buildHeaderBlock(), expected);
        QCOMPARE(sent, header(content));
    }

    void headerContentOver128IsCut()
    {
        XmodemCodec codec(XmodemCodec::Role::Sender, XferProtocol::Ymodem, 1024);
        Wire wire(codec);
        wire.begin(named(QString(100, 'n'), 123456789012345678LL, 077777777777LL));
        const QByteArray h = codec.buildHeaderBlock();
        QCOMPARE(h.size(), 128);
        QCOMPARE(h.left(101), QByteArray(100, 'n') + QByteArray(1, '\0'));
        // The name and its NUL take 101 bytes, which leaves 27. The size with its 18 digits and
        // the space fit, but only 8 of the 11 octal digits of the time do. The cut takes the end
        // of the fields and never makes the block longer.
        QCOMPARE(h.mid(101), QByteArray("123456789012345678 77777777777").left(27));
    }

    void parseHeader_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("mtime");
        // An empty name is a valid header, not an error: it tells the receiver that no more files
        // follow.
        QTest::newRow("end of batch")
            << QByteArray(128, '\0') << true << "" << qint64(-1) << qint64(0);
        QTest::newRow("empty") << QByteArray() << false << "" << qint64(-1) << qint64(0);
        // A name that fills the block leaves no room for the NUL and the size; a character
        // the sender's cut split in two is left out.
        QTest::newRow("name fills the block")
            << QByteArray(128, 'a') << true << QString(128, 'a') << qint64(-1) << qint64(0);
        QTest::newRow("name fills a 1024-byte block")
            << QByteArray(1024, 'b') << true << QString(1024, 'b') << qint64(-1) << qint64(0);
        // 126 letters and a two-byte character end exactly at byte 128. The last character is
        // complete and must not be dropped along with the halves tested below.
        QTest::newRow("name fills the block, last character whole")
            << QByteArray(126, 'a') + "\xc3\xa9" << true << QString(126, 'a') + QChar(0xE9)
            << qint64(-1) << qint64(0);
        QTest::newRow("name fills the block, cut in a two-byte character")
            << QByteArray(127, 'a') + "\xc3" << true << QString(127, 'a') << qint64(-1)
            << qint64(0);
        // Three of the character's four bytes made it into the block. None of them may show up in
        // the name, so 125 letters remain.
        QTest::newRow("name fills the block, cut in a four-byte character")
            << QByteArray(125, 'a') + "\xf0\x9f\x98" << true << QString(125, 'a') << qint64(-1)
            << qint64(0);
        // The second field is not a number. The size in front of it still counts, and the time
        // falls back to 0.
        QTest::newRow("size, letter") << QByteArray("f\0"
                                                    "12 x\0",
                                                    7)
                                      << true << "f" << qint64(12) << qint64(0);
        // The size is decimal and the time octal: "100" is one hundred, but "17" is 15.
        QTest::newRow("size and octal mtime") << QByteArray("f\0"
                                                            "100 17\0",
                                                            9)
                                              << true << "f" << qint64(100) << qint64(15);
        // lrzsz adds the file mode and some counters. Only the first two fields are used, and the
        // rest must not disturb them.
        QTest::newRow("lrzsz fields") << QByteArray("a.bin\0"
                                                    "4096 14524770400 100644 0 1 4096\0",
                                                    40)
                                      << true << "a.bin" << qint64(4096) << qint64(1700000000);
        // Any run of blanks and tabs separates two fields, also in front of the first one. The
        // octal "10" gives 8.
        QTest::newRow("white space runs") << QByteArray("f\0"
                                                        "  7 \t  10  \0",
                                                        14)
                                          << true << "f" << qint64(7) << qint64(8);
        // The data may end without a NUL after the fields. Their end is then the end of the data,
        // and the parser must not read past it.
        QTest::newRow("no second NUL") << QByteArray("f\0"
                                                     "33",
                                                     4)
                                       << true << "f" << qint64(33) << qint64(0);
        // A negative size is treated as unknown, but the field still takes up its place, so the 7
        // behind it is read as the time.
        QTest::newRow("negative size") << QByteArray("f\0"
                                                     "-5 7\0",
                                                     7)
                                       << true << "f" << qint64(-1) << qint64(7);
        // The field is refused as a whole: neither the leading 0 nor the hexadecimal value 16 may
        // be taken as the size.
        QTest::newRow("not decimal") << QByteArray("f\0"
                                                   "0x10\0",
                                                   7)
                                     << true << "f" << qint64(-1) << qint64(0);
        QTest::newRow("mtime 0") << QByteArray("f\0"
                                               "1 0\0",
                                               6)
                                 << true << "f" << qint64(1) << qint64(0);
        // 8 is not an octal digit, so there is no valid time. The result is the same as for an
        // explicit 0.
        QTest::newRow("mtime 8 is not octal") << QByteArray("f\0"
                                                            "1 8\0",
                                                            6)
                                              << true << "f" << qint64(1) << qint64(0);
        QTest::newRow("nothing after name")
            << QByteArray("f\0", 2) << true << "f" << qint64(-1) << qint64(0);
        QTest::newRow("utf-8 name")
            << QByteArray("\xc3\xa9t\xc3\xa9\0"
                          "3\0",
                          8)
            << true << QString::fromUtf8("\xc3\xa9t\xc3\xa9") << qint64(3) << qint64(0);
        // The parser hands over the name just as it was sent, path parts included. Turning it into
        // a name for the disk is a separate step that comes later, so code that uses a parsed name
        // must not skip it.
        QTest::newRow("path kept for the sink") << QByteArray("../x\0"
                                                              "1\0",
                                                              7)
                                                << true << "../x" << qint64(1) << qint64(0);
    }
    void parseHeader()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, ok);
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(qint64, mtime);
        // Filled with odd values beforehand, so that a field the parser forgets to set shows up as
        // "old" or 99 instead of passing by chance.
        XferFileMeta meta = named("old", 99, 99);
        QCOMPARE(XmodemCodec::parseHeaderBlock(data, &meta), ok);
        if (!ok)
            return;
        QCOMPARE(meta.name, name);
        QCOMPARE(meta.size, size);
        QCOMPARE(meta.mtime, mtime);
    }

    void parseHeaderFuzz()
    {
        // The fixed seed gives the same 20000 inputs in each run, so a failure can be repeated.
        // The lengths run from 0 to 199 and thus lie on both sides of the 128-byte block.
        QRandomGenerator gen(1234);
        for (int i = 0; i < 20000; ++i) {
            QByteArray data = randomBytes(int(gen.bounded(200)), gen.generate());
            // In about half of the rounds a NUL is planted somewhere. Without it many inputs would
            // be one long name and would not reach the code that reads the fields.
            if (!data.isEmpty() && gen.bounded(2))
                data[int(gen.bounded(qMax<qsizetype>(1, data.size())))] = '\0';
            // The check returns the broken rule as text, or an empty string if all is well. The
            // input is added in hex so that the case can be rebuilt.
            const QString broken = headerViolation(data);
            QVERIFY2(broken.isEmpty(), qPrintable(broken + ": " + data.toHex()));
        }
    }

    // --- pacing ------------------------------------------------------------------------
    void egressPacing()
    {
        XmodemCodec codec(XmodemCodec::Role::Sender, XferProtocol::XmodemCrc, 128);
        MemorySource source(QByteArray(300, 'a'));
        codec.setSource(&source);
        XferStep step = codec.begin({}, 0);
        // A sender starts by waiting up to 60 seconds for the receiver's first request.
        QCOMPARE(step.timeoutMs, 60000);
        step = codec.receive("C", 100);
        QCOMPARE(step.bytes.size(), 133);
        // -1 means that no timer is needed. The answer cannot be due before the block has left the
        // port, so the codec waits for onEgressDrained() instead.
        QCOMPARE(step.timeoutMs, -1);
        QVERIFY(codec.egressPending());
        // Output is still pending: no timeout handling, even far past any deadline.
        step = codec.tick(200000);
        QVERIFY(step.bytes.isEmpty());
        QCOMPARE(step.timeoutMs, -1);
        QVERIFY(!step.failed);
        // Input while pending only waits in the inbox.
        step = codec.receive(QByteArray(1, ACK), 200);
        QVERIFY(step.bytes.isEmpty());
        // The wait starts when the bytes are written; the ACK is then handled.
        step = codec.onEgressDrained(5000);
        // The ACK that came early at 200 is taken from the inbox now, and block 2 follows in the
        // same step.
        QCOMPARE(step.bytes.size(), 133);
        QCOMPARE(int(quint8(step.bytes[1])), 2);
        step = codec.onEgressDrained(6000);
        // Block 2 was written at 6000, so its answer is due at 16000. At 15999 there is still 1 ms
        // to wait, and a tick at that time must not resend anything.
        QCOMPARE(step.timeoutMs, 10000);
        step = codec.tick(15999);
        QVERIFY(step.bytes.isEmpty());
        QCOMPARE(step.timeoutMs, 1);
        step = codec.tick(16000);
        QCOMPARE(step.bytes.size(), 133); // resent after 10000 ms
        QCOMPARE(codec.progress().retries, 1);
    }

    void cancelEndsEverything()
    {
        XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::XmodemCrc, 128);
        MemorySink sink;
        codec.setSink(&sink);
        codec.begin(named("x"), 0);
        XferStep step = codec.cancel(10);
        // Cancelling hands back the sequence for the other side together with the failure, all in
        // one step, since the codec gives out nothing more afterwards.
        QCOMPARE(step.bytes, XmodemCodec::cancelSequence());
        QVERIFY(step.failed);
        QCOMPARE(step.error, XferError::UserCancelled);
        QCOMPARE(step.message, QStringLiteral("Cancelled."));
        // Each way into the codec is tried once it has ended. The steps must be empty and neither
        // failed nor done, so that a caller does not report the same end twice.
        for (const XferStep &s : {codec.cancel(11), codec.receive(block(1, "a"), 12),
                                  codec.tick(100000), codec.onEgressDrained(13), codec.pump(14)}) {
            QVERIFY(s.bytes.isEmpty());
            QVERIFY(!s.failed && !s.done);
            QCOMPARE(s.timeoutMs, -1);
        }
        // Block 1 came in after the cancel and must not have reached the file.
        QVERIFY(sink.data.isEmpty());
    }

    // --- sender ------------------------------------------------------------------------
    void senderFirstRequestTimeout()
    {
        XmodemCodec codec(XmodemCodec::Role::Sender, XferProtocol::Xmodem, 128);
        MemorySource source("abc");
        codec.setSource(&source);
        Wire wire(codec);
        QCOMPARE(wire.begin().timeoutMs, 60000);
        QVERIFY(!wire.at(59999).failed);
        const XferStep step = wire.at(60000);
        QVERIFY(step.failed);
        QCOMPARE(step.error, XferError::NoStart);
        // Nothing was ever heard from the other side, so no cancel sequence is sent either; there
        // is no transfer there to stop.
        QVERIFY(step.bytes.isEmpty());
        QCOMPARE(step.message, QStringLiteral("The device did not request the transfer. Check "
                                              "that it is waiting to receive and that the baud "
                                              "rate matches."));
    }

    void senderRequestPicksMode_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<char>("request");
        QTest::addColumn<int>("frameSize");
        QTest::addColumn<bool>("streams");
        // The request decides the trailer: NAK asks for a checksum, 'C' and 'G' for a CRC. The
        // block size comes from the protocol, so the 1024 given to the codec only matters in the
        // rows with protocol 2.
        QTest::newRow("xmodem NAK") << 0 << NAK << 132 << false;
        QTest::newRow("xmodem C") << 0 << 'C' << 133 << false;
        QTest::newRow("crc NAK") << 1 << NAK << 132 << false;
        QTest::newRow("crc C") << 1 << 'C' << 133 << false;
        // 'G' is honoured even if the sender was set to plain XMODEM-CRC. The receiver's request
        // wins over the protocol chosen here.
        QTest::newRow("crc G streams") << 1 << 'G' << 133 << true;
        QTest::newRow("1k C") << 2 << 'C' << 1029 << false;
        QTest::newRow("1k NAK") << 2 << NAK << 1028 << false;
    }
    void senderRequestPicksMode()
    {
        QFETCH(int, protocol);
        QFETCH(char, request);
        QFETCH(int, frameSize);
        QFETCH(bool, streams);
        const QByteArray file = randomBytes(3000, 5);
        XmodemCodec codec(XmodemCodec::Role::Sender, XferProtocol(protocol), 1024);
        MemorySource source(file);
        codec.setSource(&source);
        XferStep step = codec.begin({}, 0);
        step = codec.receive(QByteArray(1, request), 0);
        QCOMPARE(step.bytes.size(), frameSize);
        // The moment after the first block is written shows the mode: a streaming sender goes on
        // by itself, and the others start their 10-second wait for an answer.
        step = codec.onEgressDrained(1);
        if (streams) {
            // The next block follows as soon as the last is written, without an ACK.
            QCOMPARE(step.bytes.size(), frameSize);
            QCOMPARE(int(quint8(step.bytes[1])), 2);
        } else {
            QVERIFY(step.bytes.isEmpty());
            QCOMPARE(step.timeoutMs, 10000);
        }
    }

    void senderBlockLayout_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<QList<int>>("blocks"); // data length of each block on the wire
        // 1030 bytes leave 6 after the first block. A rest of up to 128 bytes goes into a small
        // block, which saves sending almost 1 KiB of padding.
        QTest::newRow("1k 1030") << 2 << 1024 << 1030 << QList<int>{1024, 128};
        // One byte more than a small block holds: the remaining 129 bytes go into one large block
        // instead of two small ones.
        QTest::newRow("1k 1153: 129 left") << 2 << 1024 << 1153 << QList<int>{1024, 1024};
        QTest::newRow("1k 128") << 2 << 1024 << 128 << QList<int>{128};
        QTest::newRow("1k 129") << 2 << 1024 << 129 << QList<int>{1024};
        // 300 bytes are 128 + 128 + 44, and the last block is filled up.
        QTest::newRow("1k with block size 128") << 2 << 128 << 300 << QList<int>{128, 128, 128};
        // The smaller size is kept here although 1024 is asked for, since only XMODEM-1K and the
        // YMODEM modes use large blocks.
        QTest::newRow("crc ignores 1024") << 1 << 1024 << 300 << QList<int>{128, 128, 128};
        QTest::newRow("xmodem") << 0 << 1024 << 129 << QList<int>{128, 128};
        QTest::newRow("empty file") << 2 << 1024 << 0 << QList<int>{};
    }
    void senderBlockLayout()
    {
        QFETCH(int, protocol);
        QFETCH(int, blockSize);
        QFETCH(int, fileSize);
        QFETCH(QList<int>, blocks);
        const QByteArray file = randomBytes(fileSize, 9);
        XmodemCodec codec(XmodemCodec::Role::Sender, XferProtocol(protocol), blockSize);
        MemorySource source(file);
        codec.setSource(&source);
        Wire wire(codec);
        wire.begin();
        wire.in('C');
        qint64 offset = 0;
        for (int i = 0; i < blocks.size(); ++i) {
            const QByteArray frame = wire.take();
            const int length = blocks.at(i);
            // The 5 extra bytes are the start byte, the block number, its complement and two CRC
            // bytes; the 'C' above asked for a CRC.
            QCOMPARE(frame.size(), length + 5);
            // Block numbers start at 1. For the last block mid() returns fewer bytes than length,
            // and the fourth argument makes block() pad them to the size expected on the wire.
            QCOMPARE(frame, block(quint8(i + 1), file.mid(offset, length), true, length));
            offset += length;
            wire.in(ACK);
        }
        QCOMPARE(wire.take(), QByteArray(1, EOT));
        QVERIFY(wire.in(ACK).done);
        // Progress counts file bytes, so it ends at the file size even though offset has passed it
        // by the padding.
        QCOMPARE(codec.progress().bytesDone, qint64(fileSize));
    }

    void senderRetriesThenGivesUp()
    {
        XmodemCodec codec(XmodemCodec::Role::Sender, XferProtocol::XmodemCrc, 128);
        MemorySource source(QByteArray(10, 'q'));
        codec.setSource(&source);
        Wire wire(codec);
        wire.begin();
        wire.in('C');
        const QByteArray first = wire.take();
        // Ten NAKs or timeouts resend the block; the eleventh failure gives up.
        for (int i = 0; i < 10; ++i) {
            // Even rounds let the 10 seconds run out and odd ones send a NAK. Both must use up the
            // same counter, five times each.
            const XferStep step = (i % 2) ? wire.in(NAK) : wire.at(wire.now + 10000);
            QVERIFY(!step.failed);
            // The resent block has to be identical, number included, or the receiver would take it
            // for a new one.
            QCOMPARE(wire.take(), first);
        }
        QCOMPARE(codec.progress().retries, 10);
        const XferStep step = wire.in(NAK);
        QVERIFY(step.failed);
        QCOMPARE(step.error, XferError::RetryLimit);
        QCOMPARE(step.message, QStringLiteral("Gave up after 10 retries."));
        // The receiver was still answering, so it is told that the transfer is over.
        QCOMPARE(step.bytes, XmodemCodec::cancelSequence());
    }

    void senderBlockNumbersWrap()
    {
        const QByteArray file = randomBytes(300 * 128, 3);
        XmodemCodec codec(XmodemCodec::Role::Sender, XferProtocol::Xmodem, 128);
        MemorySource source(file);
        codec.setSource(&source);
        Wire wire(codec);
        wire.begin();
        wire.in(NAK);
        for (int i = 1; i < 300; ++i) {
            // The number is one byte and goes from 255 to 0, not back to 1: block 256 is sent as 0
            // and block 300 as 300 - 256 = 44.
            QCOMPARE(int(quint8(wire.take()[1])), i % 256);
            wire.in(ACK);
        }
        QCOMPARE(int(quint8(wire.take()[1])), 44);
        // Progress shows the number as it is on the wire, not the count of blocks sent so far.
        QCOMPARE(codec.progress().block, 44);
    }

    void senderEmptyFileAnswersWithEot()
    {
        // A source without bytes and no source at all must behave alike: the request is answered
        // with EOT at once, and no empty block is sent.
        for (bool withSource : {true, false}) {
            XmodemCodec codec(XmodemCodec::Role::Sender, XferProtocol::Xmodem1K, 1024);
            MemorySource source({});
            if (withSource)
                codec.setSource(&source);
            Wire wire(codec);
            wire.begin();
            wire.in('C');
            QCOMPARE(wire.take(), QByteArray(1, EOT));
            QVERIFY(wire.in(ACK).done);
        }
    }

    void senderFileChangedOrUnreadable()
    {
        {
            XmodemCodec codec(XmodemCodec::Role::Sender, XferProtocol::XmodemCrc, 128);
            MemorySource source(QByteArray(100, 'a'));
            codec.setSource(&source);
            Wire wire(codec);
            wire.begin();
            wire.in('C');
            // Block 1 is already out and holds the whole 100-byte file. The change has to be
            // noticed when its ACK arrives, before the sender could end the transfer as a success.
            source.intact = false;
            const XferStep step = wire.in(ACK);
            QVERIFY(step.failed);
            QCOMPARE(step.error, XferError::SourceChanged);
            QCOMPARE(step.message, QStringLiteral("The file changed while it was being sent."));
            QVERIFY(step.bytes.endsWith(XmodemCodec::cancelSequence()));
        }
        {
            XmodemCodec codec(XmodemCodec::Role::Sender, XferProtocol::XmodemCrc, 128);
            MemorySource source(QByteArray(100, 'a'));
            // Reading fails from the start, but begin() does not read yet. The error appears only
            // when the request calls for the first block.
            source.failReads = true;
            codec.setSource(&source);
            Wire wire(codec);
            wire.begin();
            const XferStep step = wire.in('C');
            QCOMPARE(step.error, XferError::ReadFailed);
            QCOMPARE(step.message, QStringLiteral("Could not read the file being sent."));
        }
    }

    void senderCancelByDevice_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("cancels");
        // Two CAN bytes count only if nothing lies between them. A single one can be line noise,
        // which the other two rows stand for.
        QTest::newRow("CAN CAN before request") << bytes({CAN, CAN}) << true;
        QTest::newRow("CAN x CAN") << bytes({CAN, 'x', CAN}) << false;
        QTest::newRow("CAN NAK CAN") << bytes({CAN, NAK, CAN}) << false;
    }
    void senderCancelByDevice()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, cancels);
        XmodemCodec codec(XmodemCodec::Role::Sender, XferProtocol::Xmodem, 128);
        MemorySource source(QByteArray(1000, 'a'));
        codec.setSource(&source);
        Wire wire(codec);
        wire.begin();
        XferStep step;
        // One byte per step, so the codec has to remember the first CAN from one call to the next.
        for (char b : input)
            step = wire.in(b);
        QCOMPARE(codec.state() == XmodemCodec::Failed, cancels);
        if (cancels) {
            QCOMPARE(step.error, XferError::DeviceCancelled);
            // The device has already given up, so no cancel sequence is sent back to it.
            QVERIFY(step.bytes.isEmpty());
        }
        // Mid-file, a CAN pair cancels too.
        if (!cancels) {
            // The ACK comes after the last CAN of the input and keeps it from forming a pair with
            // the first CAN of the next step. In the NAK row it also moves the sender on to block
            // 2.
            wire.in(ACK);
            step = wire.in(bytes({CAN, CAN}));
            QCOMPARE(step.error, XferError::DeviceCancelled);
            QCOMPARE(step.message, QStringLiteral("The device cancelled the transfer."));
        }
    }

    void senderYmodemBatch()
    {
        YmodemSend send("data.bin", 2000, 11);
        const QByteArray &file = send.file;
        const QByteArray &head = send.head;
        XmodemCodec &codec = send.codec;
        Wire &wire = send.wire;
        QCOMPARE(head, header(QByteArray("data.bin\0"
                                         "2000\0",
                                         14)));
        // A NAK brings the header again and counts as a retry.
        wire.in(NAK);
        QCOMPARE(wire.take(), head);
        QCOMPARE(codec.progress().retries, 1);
        // 'C' right behind the ACK starts block 1 at once.
        wire.in(bytes({ACK, 'C'}));
        QCOMPARE(wire.take(), block(1, file.left(1024)));
        wire.in(ACK);
        // The second block holds the remaining 976 bytes and is padded to 1024. The receiver can
        // trim it, as the header said 2000.
        QCOMPARE(wire.take(), block(2, file.mid(1024)));
        wire.in(ACK);
        QCOMPARE(wire.take(), QByteArray(1, EOT));
        wire.in(ACK);
        // The acknowledged EOT ends the file but not the session. The sender waits for the
        // receiver to ask for another header and then answers with an empty one.
        QCOMPARE(codec.state(), int(XmodemCodec::AwaitBatchEndRequest));
        wire.in('C');
        QCOMPARE(wire.take(), block(0, QByteArray(128, '\0')));
        QVERIFY(wire.in(ACK).done);
    }

    void senderYmodemEndsWithoutBatchRequest()
    {
        YmodemSend send("a", 3, 14);
        Wire &wire = send.wire;
        send.sendAll();
        QCOMPARE(wire.in(ACK).timeoutMs, 10000);
        QVERIFY(!wire.at(9999).done);
        // Silence after the acknowledged EOT ends the send as a success: the whole file has been
        // confirmed, and a receiver that does not ask for more only skips the closing formality.
        QVERIFY(wire.at(10000).done);
    }

    // After EOT: the end-of-batch block goes out on request; when nothing answers it (the
    // receiver took it and exited, its ACK lost), the send is complete all the same.
    // Inputs come one per step; "" lets the 10 s wait pass.
    void senderYmodemBatchEnd_data()
    {
        // The two lists run in parallel: inputs[i] is what the receiver does and replies[i] what
        // the sender must put on the wire in answer.
        QTest::addColumn<QList<QByteArray>>("inputs");
        QTest::addColumn<QList<QByteArray>>("replies"); // "end": the end-of-batch block
        QTest::addColumn<int>("retries");
        const QByteArray silence, ack(1, ACK), nak(1, NAK);
        using L = QList<QByteArray>;
        QTest::newRow("never asked for") << L{silence} << L{""} << 0;
        QTest::newRow("acknowledged") << L{"C", ack} << L{"end", ""} << 0;
        QTest::newRow("unanswered") << L{"C", silence} << L{"end", ""} << 0;
        // The second 'C' means that the block did not arrive. It is sent again and counted as one
        // retry, the same as for the NAK in the next row.
        QTest::newRow("asked for again") << L{"C", "C", ack} << L{"end", "end", ""} << 1;
        QTest::newRow("refused, then unanswered")
            << L{"C", nak, silence} << L{"end", "end", ""} << 1;
    }
    void senderYmodemBatchEnd()
    {
        QFETCH(QList<QByteArray>, inputs);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(int, retries);
        YmodemSend send("a", 3, 15);
        XmodemCodec &codec = send.codec;
        Wire &wire = send.wire;
        send.sendAll();
        wire.in(ACK);
        const QByteArray end = block(0, QByteArray(128, '\0'));
        for (int i = 0; i < inputs.size(); ++i) {
            // Nothing before the last input may end the codec, not even the first sending of the
            // end-of-batch block.
            QVERIFY(!codec.isEnded());
            XferStep step;
            if (inputs[i].isEmpty()) {
                // Nothing may happen within the wait, and the next line goes past its end.
                QVERIFY(!wire.at(wire.now + 9999).done);
                step = wire.at(wire.now + 10000);
            } else {
                step = wire.in(inputs[i]);
            }
            QCOMPARE(wire.take(), replies[i] == "end" ? end : replies[i]);
            // The send has to be complete exactly at the last input, neither earlier nor later.
            QCOMPARE(step.done, i == inputs.size() - 1);
        }
        QCOMPARE(codec.state(), int(XmodemCodec::Done));
        QCOMPARE(codec.progress().retries, retries);
    }

    // A request where the header's ACK should be: the ACK was lost, or the header came
    // damaged. The header goes again; a receiver that had it acknowledges the duplicate
    // and, waiting for block 1, asks with NAK, which starts the data as 'C' does.
    void senderYmodemHeaderAnswers_data()
    {
        QTest::addColumn<QList<QByteArray>>("inputs");
        QTest::addColumn<QList<QByteArray>>("replies"); // "head", "block 1" or the bytes
        QTest::addColumn<int>("retries");
        const QByteArray ack(1, ACK), nak(1, NAK), ackRequest = bytes({ACK, 'C'});
        using L = QList<QByteArray>;
        QTest::newRow("ACK and request") << L{ack, "C"} << L{"", "block 1"} << 0;
        // Step by step: 'C' in place of the ACK brings the header again as retry 1, the ACK for
        // the duplicate draws no output, and the NAK then starts block 1.
        QTest::newRow("ACK lost, duplicate acknowledged, then NAK")
            << L{"C", ack, nak} << L{"head", "", "block 1"} << 1;
        QTest::newRow("header damaged, asked for again")
            << L{"C", ackRequest} << L{"head", "block 1"} << 1;
        // The same NAK means two things. After the header's ACK it asks for the first data block,
        // and before it, as in the next row, it asks for the header again.
        QTest::newRow("NAK asks for data") << L{ack, nak} << L{"", "block 1"} << 0;
        QTest::newRow("NAK asks for the header again")
            << L{nak, ackRequest} << L{"head", "block 1"} << 1;
    }
    void senderYmodemHeaderAnswers()
    {
        QFETCH(QList<QByteArray>, inputs);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(int, retries);
        YmodemSend send("h.bin", 2000, 13);
        QCOMPARE(send.head, header(QByteArray("h.bin\0"
                                              "2000\0",
                                              11)));
        for (int i = 0; i < inputs.size(); ++i) {
            send.wire.in(inputs[i]);
            const QByteArray expected = replies[i] == "head"      ? send.head
                                        : replies[i] == "block 1" ? block(1, send.file.left(1024))
                                                                  : replies[i];
            QCOMPARE(send.wire.take(), expected);
        }
        // In XMODEM a first NAK would choose the checksum. Here it only starts the data: CRC stays
        // on and the sender still waits for each ACK.
        QVERIFY(!send.codec.streaming());
        QVERIFY(send.codec.crcMode());
        QCOMPARE(send.codec.progress().retries, retries);
        // One more exchange shows that the sender has really entered its normal course, whichever
        // way it got there.
        send.wire.in(ACK);
        QCOMPARE(send.wire.take(), block(2, send.file.mid(1024)));
    }

    void senderYmodemGStreams()
    {
        const QByteArray file = randomBytes(5000, 12);
        XmodemCodec codec(XmodemCodec::Role::Sender, XferProtocol::YmodemG, 1024);
        MemorySource source(file);
        codec.setSource(&source);
        Wire wire(codec);
        wire.begin(named("g.bin", 5000));
        wire.in('G');
        wire.take();
        // After this single request the sender puts out everything. The 5000 bytes give four full
        // blocks and one with 904 bytes and padding, with EOT right behind them.
        wire.in(bytes({ACK, 'G'}));
        QByteArray expected;
        for (int i = 0; i < 5; ++i)
            expected += block(quint8(i + 1), file.mid(i * 1024, 1024));
        expected += QByteArray(1, EOT);
        QCOMPARE(wire.take(), expected);
        // Even when streaming, the EOT is acknowledged, and the request for the next header is 'G'
        // again.
        wire.in(bytes({ACK, 'G'}));
        QCOMPARE(wire.take(), block(0, QByteArray(128, '\0')));
        QVERIFY(wire.in(ACK).done);
    }

    void senderYmodemGFailures()
    {
        for (bool byTimeout : {false, true}) {
            XmodemCodec codec(XmodemCodec::Role::Sender, XferProtocol::YmodemG, 1024);
            MemorySource source(randomBytes(5000, 1));
            codec.setSource(&source);
            // The calls are made without a Wire so that the test decides when each write is
            // finished. The first drain belongs to the header and the second to block 1, which
            // releases block 2.
            codec.begin(named("g", 5000), 0);
            codec.receive("G", 0);
            codec.onEgressDrained(0);
            codec.receive(bytes({ACK, 'G'}), 0);
            XferStep step = codec.onEgressDrained(0); // block 2 in flight
            QVERIFY(!step.bytes.isEmpty());
            if (byTimeout) {
                // The receiver stops taking data: the write never drains, then does late.
                codec.onEgressDrained(0);
                // Each finished write releases the next block, until the last one is out and EOT
                // follows.
                while (codec.state() == XmodemCodec::Streaming)
                    step = codec.onEgressDrained(0);
                QCOMPARE(step.bytes, QByteArray(1, EOT));
                // EOT is the first thing after the start of the data that needs an answer, so a
                // timer runs again from here.
                QCOMPARE(codec.onEgressDrained(0).timeoutMs, 10000);
                step = codec.tick(10000); // EOT unanswered
                QCOMPARE(step.message, QStringLiteral("The device stopped responding. YMODEM-G "
                                                      "has no retransmission, so the transfer "
                                                      "has failed."));
            } else {
                // Block 2 is still being written, so the NAK waits in the inbox. The failure
                // appears with the next drain, not with this call.
                codec.receive(QByteArray(1, NAK), 1);
                step = codec.onEgressDrained(1);
                QCOMPARE(step.message,
                         QStringLiteral("The device reported an error. YMODEM-G cannot resend a "
                                        "block, so the transfer has been abandoned."));
            }
            QVERIFY(step.failed);
            // Nothing is retried in this mode, as blocks already sent cannot be repeated. The same
            // error code is used as if the retries had run out, and the message tells the two
            // cases apart.
            QCOMPARE(step.error, XferError::RetryLimit);
            QCOMPARE(step.bytes, XmodemCodec::cancelSequence());
        }
    }

    // --- receiver ----------------------------------------------------------------------
    void receiverHandshakeTimeline_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QList<int>>("times"); // seconds of each request
        QTest::addColumn<QByteArray>("requests");
        QTest::addColumn<int>("failAt");
        // Six times 'C', 3 seconds apart, cover the time up to 15. A sender that knows no CRC
        // stays silent, so from 18 on the receiver asks with NAK every 10 seconds, five times, and
        // gives up 10 seconds after the last one, at 68.
        QTest::newRow("xmodem-crc falls back")
            << 1 << QList<int>{0, 3, 6, 9, 12, 15, 18, 28, 38, 48, 58}
            << QByteArray("CCCCCC\x15\x15\x15\x15\x15") << 68;
        QTest::newRow("xmodem-1k falls back")
            << 2 << QList<int>{0, 3, 6, 9, 12, 15, 18, 28, 38, 48, 58}
            << QByteArray("CCCCCC\x15\x15\x15\x15\x15") << 68;
        QTest::newRow("xmodem checksum") << 0 << QList<int>{0, 10, 20, 30, 40, 50}
                                         << QByteArray("\x15\x15\x15\x15\x15\x15") << 60;
        QList<int> every3;
        for (int t = 0; t < 60; t += 3)
            every3 << t;
        // YMODEM requires CRC, so there is nothing to fall back to: 20 requests from 0 to 57
        // seconds, and the end at 60.
        QTest::newRow("ymodem never falls back") << 3 << every3 << QByteArray(20, 'C') << 60;
        QTest::newRow("ymodem-g") << 4 << every3 << QByteArray(20, 'G') << 60;
    }
    void receiverHandshakeTimeline()
    {
        QFETCH(int, protocol);
        QFETCH(QList<int>, times);
        QFETCH(QByteArray, requests);
        QFETCH(int, failAt);
        XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol(protocol), 1024);
        MemorySink sink;
        codec.setSink(&sink);
        // The port takes 5 ms to write each request; waits count from then.
        qint64 now = 0;
        XferStep step = codec.begin(named("r"), now);
        QList<int> seen;
        QByteArray sent;
        // The bound ends the test if the codec should go on asking forever.
        for (int guard = 0; guard < 100 && !step.failed; ++guard) {
            if (!step.bytes.isEmpty()) {
                // The 5 ms added for each request come to 100 ms at most for 20 requests. The
                // division to whole seconds drops them, so the times can be compared with round
                // numbers.
                seen << int(now / 1000);
                sent += step.bytes;
                now += 5;
                step = codec.onEgressDrained(now);
            }
            // The codec must name a wait each time here. A -1 would turn the clock back in the
            // next line.
            QVERIFY(step.timeoutMs >= 0);
            now += step.timeoutMs;
            step = codec.tick(now);
        }
        QCOMPARE(seen, times);
        QCOMPARE(sent, requests);
        QVERIFY(step.failed);
        QCOMPARE(step.error, XferError::NoStart);
        QVERIFY(step.bytes.isEmpty());
        QCOMPARE(int(now / 1000), failAt);
        QCOMPARE(step.message, QStringLiteral("The device did not start sending. Check that it is "
                                              "ready to send and that the baud rate matches."));
    }

    void receiverCannotCreate()
    {
        MemorySink sink;
        sink.failOpen = true;
        XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::Xmodem, 128);
        codec.setSink(&sink);
        // XMODEM gets its file name from the user, so the file is opened in begin(). The failure
        // comes before the device has been asked for anything, and no bytes are sent.
        const XferStep step = codec.begin(named("x"), 0);
        QCOMPARE(step.error, XferError::CreateFailed);
        QVERIFY(step.bytes.isEmpty());
        XmodemCodec ymodem(XmodemCodec::Role::Receiver, XferProtocol::Ymodem, 1024);
        ymodem.setSink(&sink);
        Wire wire(ymodem);
        wire.begin();
        // YMODEM can open the file only when the header has named it. By then the device is
        // sending, so it has to be stopped with the cancel sequence.
        const XferStep late = wire.in(header(QByteArray("f\0"
                                                        "1\0",
                                                        4)));
        QCOMPARE(late.error, XferError::CreateFailed);
        QCOMPARE(late.bytes, XmodemCodec::cancelSequence());
    }

    void receiverBadBlocks_data()
    {
        QTest::addColumn<int>("corrupt"); // 0 complement, 1 trailer
        QTest::newRow("complement") << 0;
        QTest::newRow("trailer") << 1;
    }
    void receiverBadBlocks()
    {
        QFETCH(int, corrupt);
        XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::XmodemCrc, 128);
        MemorySink sink;
        codec.setSink(&sink);
        Wire wire(codec);
        wire.begin(named("x"));
        wire.take();
        QByteArray bad = block(1, "hello");
        // Flips the lowest bit of one byte: index 2 is the complement of the block number, and the
        // last byte belongs to the CRC. The rest of the frame stays valid, so each row tests one
        // check alone.
        bad[corrupt == 0 ? 2 : bad.size() - 1] = char(bad[corrupt == 0 ? 2 : bad.size() - 1] ^ 1);
        // Ten bad copies are answered with NAK, and the eleventh ends the transfer.
        for (int i = 0; i < 10; ++i) {
            const XferStep step = wire.in(bad);
            QVERIFY(!step.failed);
            QCOMPARE(wire.take(), QByteArray(1, NAK));
        }
        const XferStep step = wire.in(bad);
        QVERIFY(step.failed);
        QCOMPARE(step.error, XferError::RetryLimit);
        QCOMPARE(step.message, QStringLiteral("Data kept failing its checksum. This is usually a "
                                              "baud rate mismatch or line noise."));
        QCOMPARE(step.bytes, XmodemCodec::cancelSequence());
        QVERIFY(sink.data.isEmpty());
    }

    void receiverDuplicateAndOutOfStep()
    {
        XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::XmodemCrc, 128);
        MemorySink sink;
        codec.setSink(&sink);
        Wire wire(codec);
        wire.begin(named("x"));
        wire.take();
        wire.in(block(1, "one"));
        // The same block again, as after a lost ACK. It must be acknowledged or the sender would
        // repeat it until it gives up, but it must not be stored twice; the 256 bytes further down
        // show that.
        wire.in(block(1, "one"));
        QCOMPARE(wire.take(), bytes({ACK, ACK}));
        wire.in(block(2, "two"));
        QCOMPARE(sink.data.size(), 256);
        // A block other than the expected one or its predecessor means that data is missing. A NAK
        // would only bring block 4 again, so the transfer ends here.
        const XferStep step = wire.in(block(4, "four"));
        QCOMPARE(step.error, XferError::Protocol);
        QCOMPARE(step.message, QStringLiteral("Block 4 arrived when block 3 was expected; the "
                                              "transfer is out of step."));
        QVERIFY(step.bytes.endsWith(XmodemCodec::cancelSequence()));
        QCOMPARE(sink.data.size(), 256); // what arrived stays
    }

    void receiverXmodemKeepsPadding()
    {
        const QByteArray file = randomBytes(200, 4);
        XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::Xmodem, 128);
        MemorySink sink;
        codec.setSink(&sink);
        Wire wire(codec);
        wire.begin(named("x"));
        // Plain XMODEM uses the checksum, so the first request is already a NAK.
        QCOMPARE(wire.take(), QByteArray(1, NAK));
        wire.in(block(1, file.left(128), false));
        wire.in(block(2, file.mid(128), false));
        const XferStep step = wire.in(EOT);
        QVERIFY(step.done);
        // One ACK for each of the two blocks and one for EOT.
        QCOMPARE(wire.take(), bytes({ACK, ACK, ACK}));
        // 200 bytes fill one block and 72 bytes of the next. XMODEM has no length, so the 56
        // padding bytes cannot be recognised and stay in the file.
        QCOMPARE(sink.data, file + QByteArray(56, SUB));
        QVERIFY(sink.committed);
    }

    void receiverYmodemTrimsAndEnds()
    {
        const QByteArray file = randomBytes(200, 8);
        XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::Ymodem, 1024);
        MemorySink sink;
        codec.setSink(&sink);
        Wire wire(codec);
        // The name given to begin() only serves if the header brings none; the check of
        // sink.meta.name shows that the sender's name replaces it.
        wire.begin(named("fallback"));
        QCOMPARE(wire.take(), QByteArray("C"));
        wire.in(header(QByteArray("y.bin\0"
                                  "200 14524770400\0",
                                  22)));
        // The header gets two answers: ACK takes it, and 'C' asks for the first data block.
        QCOMPARE(wire.take(), bytes({ACK, 'C'}));
        QCOMPARE(sink.meta.name, QStringLiteral("y.bin"));
        QCOMPARE(sink.meta.mtime, qint64(1700000000));
        QCOMPARE(codec.progress().bytesTotal, qint64(200));
        wire.in(block(1, file.left(128)));
        wire.in(block(2, file.mid(128)));
        wire.in(block(3, "beyond the size")); // acknowledged and dropped
        QCOMPARE(wire.take(), bytes({ACK, ACK, ACK}));
        // The declared 200 bytes are reached inside block 2. Its padding and the whole of block 3
        // are left out of the file.
        QCOMPARE(sink.data, file);
        wire.in(EOT);
        // The file is committed at EOT, and the 'C' already asks for the header of the next file
        // or the end of the batch.
        QCOMPARE(wire.take(), bytes({ACK, 'C'}));
        QCOMPARE(sink.commits, 1);
        // The sender repeats EOT (our ACK was lost): answered again, committed only once.
        XferStep step = wire.in(EOT);
        QVERIFY(!step.failed && !step.done);
        QCOMPARE(wire.take(), bytes({ACK, 'C'}));
        QCOMPARE(sink.commits, 1);
        // A second file's header is refused with the cancel sequence, so the sender stops
        // instead of sending a file nobody takes; the first file stays complete.
        QVERIFY(!codec.moreFilesOffered());
        step = wire.in(header(QByteArray("second\0"
                                         "5\0",
                                         9)));
        // Refusing the second file counts as success, because the one wanted is complete.
        // moreFilesOffered() is how the caller learns that something was left out.
        QVERIFY(step.done);
        QCOMPARE(wire.take(), XmodemCodec::cancelSequence());
        QVERIFY(codec.moreFilesOffered());
        QCOMPARE(sink.opens, 1);
        QCOMPARE(sink.commits, 1);
        // The refused header must not overwrite the description of the file that was received.
        QCOMPARE(codec.offered().name, QStringLiteral("y.bin"));
    }

    void receiverYmodemEndsAfterSilence()
    {
        XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::Ymodem, 1024);
        MemorySink sink;
        codec.setSink(&sink);
        Wire wire(codec);
        wire.begin();
        wire.in(header(QByteArray("a\0"
                                  "1\0",
                                  4)));
        wire.in(block(1, "a"));
        wire.in(EOT);
        // After EOT the file is complete, so a sender that does not close the batch must not turn
        // it into a failure. The receiver waits 10 seconds and then ends with success.
        QVERIFY(!wire.at(9999).done);
        QVERIFY(wire.at(10000).done);
        QCOMPARE(sink.data, QByteArray("a"));
    }

    void receiverYmodemEmptyBatchAndNoise()
    {
        XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::Ymodem, 1024);
        MemorySink sink;
        codec.setSink(&sink);
        Wire wire(codec);
        wire.begin();
        wire.take();
        // EOT before any header is noise: no commit of a sink never opened.
        QVERIFY(!wire.in(EOT).failed);
        QCOMPARE(sink.commits, 0);
        // An empty header as the very first one means that the sender has nothing to send. The
        // transfer ends well with a single ACK and without a file, and no further 'C' is sent.
        const XferStep step = wire.in(header(QByteArray()));
        QVERIFY(step.done);
        QCOMPARE(wire.take(), QByteArray(1, ACK));
        QCOMPARE(sink.opens, 0);
    }

    // Noise before the header, in the same read as the header: EOT and CAN alone are
    // skipped like any other stray byte and the header is answered at once.
    void receiverYmodemNoiseBeforeHeader_data()
    {
        QTest::addColumn<QByteArray>("noise");
        QTest::addColumn<bool>("endOfBatch"); // the end-of-batch block follows, not a file
        QTest::newRow("EOT") << QByteArray(1, EOT) << false;
        QTest::newRow("EOT EOT") << QByteArray(2, EOT) << false;
        // The letters stand around the EOT to show that its place in the noise does not matter.
        QTest::newRow("text, EOT, text") << QByteArray("zz\x04q") << false;
        QTest::newRow("one CAN") << QByteArray(1, CAN) << false;
        // Two CAN bytes with another byte between them are no pair, so this must not cancel.
        QTest::newRow("CAN EOT CAN") << bytes({CAN, EOT, CAN}) << false;
        QTest::newRow("EOT, then the end of the batch") << QByteArray(1, EOT) << true;
    }
    void receiverYmodemNoiseBeforeHeader()
    {
        QFETCH(QByteArray, noise);
        QFETCH(bool, endOfBatch);
        XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::Ymodem, 1024);
        MemorySink sink;
        codec.setSink(&sink);
        Wire wire(codec);
        wire.begin();
        QCOMPARE(wire.take(), QByteArray("C"));
        // Noise and header arrive in a single call. The header has to be found in the rest of the
        // same input; waiting for more bytes would leave the sender without an answer.
        const XferStep step = wire.in(noise + (endOfBatch ? header(QByteArray())
                                                          : header(QByteArray("n.bin\0"
                                                                              "9\0",
                                                                              8))));
        // An EOT among the noise must not end a file that was never opened.
        QCOMPARE(sink.commits, 0);
        if (endOfBatch) {
            QVERIFY(step.done);
            QCOMPARE(wire.take(), QByteArray(1, ACK));
            QCOMPARE(sink.opens, 0);
            return;
        }
        QCOMPARE(wire.take(), bytes({ACK, 'C'}));
        QCOMPARE(sink.opens, 1);
        QCOMPARE(sink.meta.name, QStringLiteral("n.bin"));
        QCOMPARE(codec.state(), int(XmodemCodec::Receiving));
    }

    void receiverYmodemShortFile_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("ymodem") << 3;
        QTest::newRow("ymodem-g") << 4;
    }
    void receiverYmodemShortFile()
    {
        QFETCH(int, protocol);
        XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol(protocol), 1024);
        MemorySink sink;
        codec.setSink(&sink);
        Wire wire(codec);
        wire.begin();
        wire.in(header(QByteArray("s\0"
                                  "2000\0",
                                  7)));
        wire.in(block(1, QByteArray(1024, 'a')));
        wire.take();
        XferStep step = wire.in(EOT);
        // With YMODEM the first EOT that comes too early is answered with NAK, as it may be a
        // damaged byte. Only when the sender repeats it is it believed. YMODEM-G cannot ask again,
        // so there the first one is final.
        if (protocol == 3) {
            QVERIFY(!step.failed);
            QCOMPARE(wire.take(), QByteArray(1, NAK));
            step = wire.in(EOT);
        }
        QVERIFY(step.failed);
        QCOMPARE(step.error, XferError::Protocol);
        QCOMPARE(step.message,
                 QStringLiteral("The device ended the file after 1024 of 2000 bytes."));
        // The file is not committed, but the one block that came stays in the sink, so that a
        // caller can keep it as a partial file.
        QCOMPARE(sink.commits, 0);
        QCOMPARE(sink.data.size(), 1024);
    }

    void receiverSizeCaps()
    {
        {
            XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::Ymodem, 1024);
            MemorySink sink;
            codec.setSink(&sink);
            // One byte less than the header declares, so the file is refused on its size alone,
            // before the sink is opened.
            codec.setReceiveCap(1000);
            Wire wire(codec);
            wire.begin();
            const XferStep step = wire.in(header(QByteArray("big\0"
                                                            "1001\0",
                                                            9)));
            QCOMPARE(step.error, XferError::SizeLimit);
            QCOMPARE(step.message, QStringLiteral("The device offered a 1001 byte file, which is "
                                                  "over the receive limit."));
            QCOMPARE(sink.opens, 0);
        }
        for (const QByteArray &head : {QByteArray("u\0\0", 3), QByteArray("u\0"
                                                                          "5000000\0",
                                                                          10)}) {
            // An unknown size passes the cap; then the bytes received count (and with a
            // known size under the cap, so does a sender that declares one and overruns).
            XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::Ymodem, 1024);
            MemorySink sink;
            codec.setSink(&sink);
            codec.setReceiveCap(head.size() == 3 ? 2048 : 0);
            Wire wire(codec);
            wire.begin();
            wire.in(header(head));
            if (head.size() != 3)
                continue;
            wire.in(block(1, QByteArray(1024, 'a')));
            wire.in(block(2, QByteArray(1024, 'a')));
            // Blocks 1 and 2 come to exactly 2048 bytes, which the cap still allows. Block 3 goes
            // over it, and its bytes are already stored when the failure is reported, hence 3072
            // both in the message and in the sink.
            const XferStep step = wire.in(block(3, QByteArray(1024, 'a')));
            QCOMPARE(step.error, XferError::SizeLimit);
            QCOMPARE(step.message, QStringLiteral("Received 3072 bytes without an end of transfer. "
                                                  "XMODEM has no length field, so there is no way "
                                                  "to tell when it should stop."));
            QCOMPARE(sink.data.size(), 3072);
        }
        {
            XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::Xmodem1K, 1024);
            MemorySink sink;
            codec.setSink(&sink);
            // 1 MiB is exactly 1024 blocks. They all pass, and block 1025 is the first one over
            // the cap.
            codec.setReceiveCap(1048576);
            Wire wire(codec);
            wire.begin(named("x"));
            XferStep step;
            int n = 1;
            for (; n < 2000 && !step.failed; ++n)
                step = wire.in(block(quint8(n), QByteArray(1024, 'x')));
            // The loop raises n once more after the failing block, so the number of that block is
            // n - 1.
            QCOMPARE(n - 1, 1025);
            QCOMPARE(step.error, XferError::SizeLimit);
            QCOMPARE(sink.data.size(), 1025 * 1024);
        }
    }

    void receiverYmodemGFailures()
    {
        for (int kind = 0; kind < 2; ++kind) {
            XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::YmodemG, 1024);
            MemorySink sink;
            codec.setSink(&sink);
            Wire wire(codec);
            wire.begin();
            QCOMPARE(wire.take(), QByteArray("G"));
            wire.in(header(QByteArray("g\0"
                                      "5000\0",
                                      7)));
            QCOMPARE(wire.take(), bytes({ACK, 'G'}));
            // Streamed blocks get no answer.
            QCOMPARE(wire.in(block(1, QByteArray(1024, 'a'))).timeoutMs, 10000);
            QVERIFY(wire.take().isEmpty());
            XferStep step;
            if (kind == 0) {
                step = wire.at(10000);
                QCOMPARE(step.message, QStringLiteral("The device stopped sending. YMODEM-G "
                                                      "cannot recover, so the transfer has "
                                                      "failed."));
            } else {
                QByteArray bad = block(2, QByteArray(1024, 'a'));
                // Changes one data byte behind the 3 leading bytes and leaves the trailer as it
                // was, so only the CRC check can notice it.
                bad[100] = 'b';
                step = wire.in(bad);
                QCOMPARE(step.message, QStringLiteral("A block failed its checksum. YMODEM-G "
                                                      "cannot ask for it again, so the transfer "
                                                      "has failed."));
            }
            QCOMPARE(step.error, XferError::RetryLimit);
            QCOMPARE(step.bytes, XmodemCodec::cancelSequence());
            // Block 1 was good and stays stored in both cases; the damaged block 2 must not be
            // added.
            QCOMPARE(sink.data.size(), 1024);
        }
    }

    void receiverTimeoutsAskAgain()
    {
        XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::Ymodem, 1024);
        MemorySink sink;
        codec.setSink(&sink);
        Wire wire(codec);
        wire.begin();
        wire.in(header(QByteArray("a\0"
                                  "3000\0",
                                  7)));
        wire.take();
        // No data yet: the request character again (its ACK and 'C' may have been lost).
        wire.at(10000);
        // Before the first block a NAK would be the wrong question: the sender may not know that
        // its header was accepted, and 'C' is what it waits for.
        QCOMPARE(wire.take(), QByteArray("C"));
        wire.in(block(1, QByteArray(1024, 'a')));
        wire.take();
        // Once a block has arrived, silence is answered with NAK. The timeout before block 1 does
        // not count against these ten.
        for (int i = 1; i <= 10; ++i) {
            wire.at(wire.now + 10000);
            QCOMPARE(wire.take(), QByteArray(1, NAK));
        }
        const XferStep step = wire.at(wire.now + 10000);
        QCOMPARE(step.message, QStringLiteral("Gave up after 10 retries."));
    }

    void receiverCanPairCancels()
    {
        XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::XmodemCrc, 128);
        MemorySink sink;
        codec.setSink(&sink);
        Wire wire(codec);
        wire.begin(named("x"));
        wire.in(block(1, "a"));
        // The two CAN bytes are apart here, so the stream goes on. Between blocks they are skipped
        // as noise.
        QVERIFY(!wire.in(bytes({CAN, 'z', CAN})).failed);
        const XferStep step = wire.in(bytes({CAN, CAN}));
        QCOMPARE(step.error, XferError::DeviceCancelled);
        QVERIFY(step.bytes.isEmpty());
    }

    // The same stream whole, byte by byte and split at every position gives the same file
    // and the same replies: noise (a stray EOT too) before SOH, blocks in pieces, a false
    // start byte.
    void receiverSplitting_data()
    {
        // One number describes the three ways to cut the stream, with the sign separating equal
        // pieces from a single split.
        QTest::addColumn<int>("chunk"); // 0 whole, n: n-byte pieces, -k: one split at k
        QTest::newRow("whole") << 0;
        QTest::newRow("byte by byte") << 1;
        QTest::newRow("pieces of 7") << 7;
        QTest::newRow("pieces of 133") << 133;
        // The noise takes 9 bytes and the header frame 133, so these places fall into the noise,
        // the header, block 1 and, at 300, block 2.
        for (int k : {1, 2, 3, 50, 131, 132, 133, 134, 200, 266, 300})
            QTest::newRow(qPrintable(QStringLiteral("split at %1").arg(k))) << -k;
    }
    void receiverSplitting()
    {
        QFETCH(int, chunk);
        const QByteArray file = randomBytes(300, 21);
        // QByteArrayLiteral is needed because the text starts with a NUL byte, which would end an
        // ordinary string at once. Block 2 is in the stream twice, to have a duplicate cut in
        // pieces as well.
        QByteArray stream = QByteArrayLiteral("\x00\x7f noise\x04") +
                            header(QByteArray("s.bin\0"
                                              "300\0",
                                              10)) +
                            QByteArray("zz") + block(1, file.left(128)) +
                            block(2, file.mid(128, 128)) + block(2, file.mid(128, 128)) +
                            QByteArray(1, 'q') + block(3, file.mid(256)) + QByteArray(1, EOT) +
                            block(0, QByteArray(128, '\0'));
        // The receiver answers each step before looking at more input, so the replies
        // depend only on the stream, not on how it was cut.
        XmodemCodec codec(XmodemCodec::Role::Receiver, XferProtocol::Ymodem, 1024);
        MemorySink sink;
        codec.setSink(&sink);
        Wire wire(codec);
        wire.begin();
        XferStep step;
        QList<QByteArray> pieces;
        if (chunk == 0)
            pieces << stream;
        else if (chunk > 0)
            for (int i = 0; i < stream.size(); i += chunk)
                pieces << stream.mid(i, chunk);
        else
            pieces << stream.left(-chunk) << stream.mid(-chunk);
        for (const QByteArray &p : pieces)
            step = wire.in(p);
        QVERIFY(step.done);
        QCOMPARE(sink.data, file);
        // In order: 'C' as the first request, ACK and 'C' for the header, four ACKs for blocks 1,
        // 2, 2 again and 3, ACK and 'C' for EOT, and a last ACK for the end of the batch.
        QCOMPARE(wire.sent, QByteArray("C") + bytes({ACK, 'C', ACK, ACK, ACK, ACK, ACK, 'C', ACK}));
    }

    void receiverFuzz()
    {
        // A fixed seed, so that a script that breaks a rule comes up again in the next run.
        QRandomGenerator gen(99);
        for (int round = 0; round < 300; ++round) {
            // The first byte is a value from 0 to 4. After it come pieces of data, each behind a
            // byte that holds its length, mixed with single bytes from 0xF0 up for the passing of
            // time.
            QByteArray script(1, char(gen.bounded(5)));
            // Random bytes with real frame starts sprinkled in, in pieces, with time passing.
            for (int i = 0; i < 40; ++i) {
                QByteArray piece = randomBytes(int(gen.bounded(300)), gen.generate());
                // In about one round of three a well-formed block with number 0, 1 or 2 and up to
                // 128 bytes of data goes in front. Random bytes alone would rarely get past the
                // checks at the start of a block.
                if (gen.bounded(3) == 0)
                    piece.prepend(
                        block(quint8(gen.bounded(3)), randomBytes(int(gen.bounded(129)), i)));
                while (!piece.isEmpty()) {
                    // A part is 1 to 240 bytes long and its length is stored less one, as 0x00 to
                    // 0xEF. This leaves 0xF0 to 0xFF free for the time bytes; longer parts would
                    // be mistaken for them.
                    const QByteArray part = piece.left(1 + int(gen.bounded(240)));
                    piece.remove(0, part.size());
                    script.append(char(part.size() - 1)).append(part);
                }
                if (gen.bounded(4) == 0)
                    script.append(char(0xF0 + gen.bounded(16)));
            }
            const QString broken = receiverViolation(script);
            QVERIFY2(broken.isEmpty(), qPrintable(broken));
        }
    }

    // The fuzzers' seed inputs hold the same rules in every run of the suite.
    void fuzzSeeds_data()
    {
        QTest::addColumn<QString>("corpus");
        // The value is both the name of the folder with the seed files and the key by which
        // fuzzSeeds() picks the check.
        QTest::newRow("header") << "xfer_header";
        QTest::newRow("receiver") << "xfer_receiver";
        QTest::newRow("safe name") << "xfer_safe_name";
    }
    void fuzzSeeds()
    {
        QFETCH(QString, corpus);
        const QDir dir(qEnvironmentVariable("PELORIN_SOURCE_DIR") + "/tests/fuzz/corpus/" + corpus);
        const QStringList files = dir.entryList(QDir::Files);
        // A wrong path gives an empty list, and the loop below would then pass without having
        // checked anything.
        QVERIFY2(!files.isEmpty(), qPrintable(dir.path()));
        for (const QString &file : files) {
            const QByteArray data = testsupport::TempFolder::readFile(dir.filePath(file));
            // Each corpus has its own input format and so its own check. A new row in
            // fuzzSeeds_data() needs a branch here, or its files go to the check for file names.
            const QString broken = corpus == "xfer_header"     ? headerViolation(data)
                                   : corpus == "xfer_receiver" ? receiverViolation(data)
                                                               : utf8SafeNameViolation(data);
            QVERIFY2(broken.isEmpty(), qPrintable(file + ": " + broken));
        }
    }
};

PELORIN_TEST_MAIN(TestXferXmodem)
#include "tst_xfer_xmodem.moc"
