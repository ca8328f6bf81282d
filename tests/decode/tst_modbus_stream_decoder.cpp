/*
 * Feeds hand-made, random and pymodbus byte streams to ModbusStreamDecoder and checks the frames,
 * pairings and field explanations it gives back. The tests drive it the same way: ingest() takes
 * bytes for a direction and a peer at a given millisecond, tick() or flush() ends what is still
 * open, and results pile up in a DecodeOutput. Time is a plain number handed in by the test, so
 * silences and pair windows are exact; the live test alone uses a real clock. The helpers in the
 * unnamed namespace build valid, damaged and ambiguous frames, with fixed seeds so that a failing
 * run can be repeated.
 */
#include "decode/modbus_stream_decoder.h"

#include "decode/frame_bytes.h"
#include "modbus_peer.h"
#include "modbus_stream_helpers.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>

#include <limits>

using Variant = ModbusStreamDecoder::Variant;
// The data tables carry these enums as columns. QTest keeps column values in QVariant, so
// addColumn and QFETCH need them as meta types.
Q_DECLARE_METATYPE(ModbusStreamDecoder::Variant)
Q_DECLARE_METATYPE(FrameDirection)

namespace {

const FrameDirection Rx = FrameDirection::Rx;
const FrameDirection Tx = FrameDirection::Tx;

// Unit 1, function 3, start 0, quantity 1. The CRC travels low byte first, so the last two bytes
// 84 0A are the value 0x0A84 that explainRtu() expects.
const QByteArray kRequest = hexBytes("010300000001840A"); // from the protocol documents

struct Piece
{
    QByteArray bytes;
    qint64 ms = 0;
};

// Feeds pieces of one stream, 1 ms apart from 1000 ms, then flushes.
QList<DecodedFrame> decodePieces(Variant variant, FrameDirection direction,
                                 const QList<QByteArray> &pieces, QList<qint64> *pieceStarts)
{
    // The default options apply, with a silence gap of 100 ms. Pieces come 1 ms apart, so no
    // silence ever falls between them and flush() alone ends a frame that is still open.
    ModbusStreamDecoder decoder(variant);
    DecodeOutput out;
    qint64 ms = 1000;
    qint64 offset = 0;
    for (const QByteArray &piece : pieces) {
        // The list is optional, as uncertainLengths() passes null. Each entry is the stream offset
        // of a piece's first byte, which lets cutting() work out the piece a frame began in.
        if (pieceStarts)
            pieceStarts->append(offset);
        decoder.ingest(direction, QString(), piece, ms, stamp(ms), &out);
        offset += piece.size();
        ++ms;
    }
    // Bytes still held, such as a truncated frame or a run of noise, come out here. Without it the
    // joined frames would fall short of the input.
    decoder.flush(&out);
    return out.frames;
}

// One piece for each byte, so in decodePieces() a byte's offset is also its piece number and its
// delay in milliseconds after 1000.
QList<QByteArray> bytewise(const QByteArray &input)
{
    QList<QByteArray> pieces;
    for (const char c : input)
        pieces.append(QByteArray(1, c));
    return pieces;
}

// Puts the raw bytes of the frames back together. Equality with the input shows that no byte was
// lost, repeated or moved.
QByteArray joined(const QList<DecodedFrame> &frames)
{
    QByteArray all;
    for (const DecodedFrame &f : frames)
        all += f.raw;
    return all;
}

// With no frame or several, a default frame comes back instead of an access past the end, so the
// comparison in the calling test does the reporting.
DecodedFrame single(const DecodeOutput &out)
{
    return out.frames.size() == 1 ? out.frames.first() : DecodedFrame();
}

// A random unit-and-PDU of a plausible shape (requests, responses, exceptions, odd functions).
QByteArray randomMessage(QRandomGenerator &rng)
{
    QByteArray m;
    // One message in ten goes to unit 255, the others to units 0 to 247, which includes the serial
    // broadcast address 0.
    m.append(char(rng.bounded(10) == 0 ? 255 : rng.bounded(248)));
    // Appends a 16-bit value high byte first, the order Modbus uses inside a PDU: 125 becomes 00
    // 7D.
    auto be = [&](int v) {
        m.append(char((v >> 8) & 0xFF));
        m.append(char(v & 0xFF));
    };
    // Values 0 to 5 pick the shapes below and 6 falls to the default branch, so about one message
    // in seven has no sensible structure at all.
    switch (rng.bounded(7)) {
    case 0: // read request
        // Functions 1 to 4 share one request layout: start address, then quantity.
        m.append(char(1 + rng.bounded(4)));
        be(rng.bounded(65536));
        be(1 + rng.bounded(125));
        break;
    case 1: { // register response
        m.append(char(3 + rng.bounded(2)));
        // At most 125 registers, so the byte count is at most 250 and fits its single byte. The
        // message is then 253 bytes long, 255 with a CRC, which stays within the 256 bytes fuzz()
        // allows an RTU frame.
        const int count = 1 + rng.bounded(125);
        m.append(char(2 * count));
        for (int i = 0; i < 2 * count; ++i)
            m.append(char(rng.bounded(256)));
        break;
    }
    case 2: // write single
        m.append(char(5 + rng.bounded(2)));
        be(rng.bounded(65536));
        be(rng.bounded(65536));
        break;
    case 3: { // write multiple registers
        m.append(char(16));
        // The limit is 123 rather than 125 because this request has four more bytes ahead of its
        // data. Two for unit and function, five for start, quantity and byte count, and 246 of
        // data again make 253.
        const int count = 1 + rng.bounded(123);
        be(rng.bounded(1000));
        be(count);
        m.append(char(2 * count));
        for (int i = 0; i < 2 * count; ++i)
            m.append(char(rng.bounded(256)));
        break;
    }
    case 4: // exception
        // An exception answer is the request's function with the top bit set, so this gives 0x81
        // to 0x90, followed by one exception code from 1 to 11.
        m.append(char(0x80 | (1 + rng.bounded(16))));
        m.append(char(1 + rng.bounded(11)));
        break;
    case 5: { // diagnostics of any length
        m.append(char(8));
        // Between 2 and 21 bytes follow the function. Nothing in the message tells the length, so
        // over RTU the decoder has to find the end from the CRC.
        const int n = 2 + rng.bounded(20);
        for (int i = 0; i < n; ++i)
            m.append(char(rng.bounded(256)));
        break;
    }
    default: { // any function code with any bytes
        // The first random byte serves as the function code, so known functions turn up here too,
        // with bytes that need not fit them.
        const int n = 1 + rng.bounded(30);
        for (int i = 0; i < n; ++i)
            m.append(char(rng.bounded(256)));
        break;
    }
    }
    return m;
}

// Turns a bare unit-and-PDU into the frame of one variant: CRC appended, ASCII with its LRC, or a
// TCP header in front. The generator is used for TCP alone, to pick a transaction id.
QByteArray wrap(Variant variant, const QByteArray &message, QRandomGenerator &rng)
{
    switch (variant) {
    case Variant::Rtu:
        return withCrc(message);
    case Variant::Ascii:
        return asciiFrame(message);
    case Variant::Tcp:
        break;
    }
    // Six header bytes: transaction id, protocol id 0, and a length that counts the unit byte and
    // the PDU. A six-byte read request therefore gets the length 00 06.
    QByteArray header;
    const int tid = rng.bounded(65536);
    const int length = int(message.size());
    header.append(char(tid >> 8)).append(char(tid & 0xFF)).append('\0').append('\0');
    header.append(char(length >> 8)).append(char(length & 0xFF));
    return header + message;
}

// Reference frames with noise, truncations and flipped bits between them.
QByteArray randomStream(Variant variant, QRandomGenerator &rng, int items)
{
    QByteArray stream;
    for (int i = 0; i < items; ++i) {
        QByteArray frame = wrap(variant, randomMessage(rng), rng);
        // Three values in eight disturb the stream. Noise goes in front of a frame that stays
        // whole, while the other two damage the frame itself; the remaining five leave it
        // untouched.
        switch (rng.bounded(8)) {
        case 0: // noise
            // The upper bound is exclusive, so this adds 1 to 399 bytes, enough to pass the 256
            // bytes at which a noise run is cut. For ASCII a quarter of the characters come from
            // the frame alphabet, so that false starts and false ends occur; bounded(19) covers
            // its 19 characters and leaves out the closing NUL.
            for (int k = rng.bounded(1, 400); k > 0; --k)
                stream.append(variant == Variant::Ascii && rng.bounded(4) == 0
                                  ? ":0123456789ABCDEF\r\n"[rng.bounded(19)]
                                  : char(rng.bounded(256)));
            break;
        case 1: // truncated
            // Keeps between no bytes and all but one, so a frame may also vanish completely.
            frame.truncate(rng.bounded(int(frame.size())));
            break;
        case 2: { // flipped bit
            const int at = rng.bounded(int(frame.size()));
            // A single flipped bit always breaks a CRC or an LRC. TCP frames have no checksum, so
            // there the result may still pass as a different good frame.
            frame[at] = char(frame[at] ^ (1 << rng.bounded(8)));
            break;
        }
        default:
            break;
        }
        stream += frame;
    }
    return stream;
}

// Recomputes the CRC over all but the last two bytes and compares the whole frame. Four bytes is
// the least that can hold a unit, a function and a CRC.
bool crcHolds(const QByteArray &frame)
{
    return frame.size() >= 4 && withCrc(frame.chopped(2)) == frame;
}

// A frame for the uncertain-length test: diagnostics, device identification or an unknown
// function of any length (a third of them ending in 00), or an ordinary frame of its
// direction, or a broadcast write. No uncertain frame holds a shorter valid frame other than
// the one every frame ending in 00 holds.
QByteArray uncertainTraffic(QRandomGenerator &rng, FrameDirection direction)
{
    auto randomBytes = [&](QByteArray *into, int count) {
        for (int i = 0; i < count; ++i)
            into->append(char(rng.bounded(256)));
    };
    // Draws candidates until one meets the rule about shorter valid frames. The ordinary kinds
    // return at once, and the uncertain ones may need several rounds.
    for (;;) {
        QByteArray body;
        // Kind 3 is an ordinary read and 4 a broadcast. The rest go by kind % 3: 0 gives
        // diagnostics, 1 identification, 2 and 5 the unknown function 0x41, which is thus twice as
        // frequent as the other two.
        const int kind = rng.bounded(6);
        if (kind == 3) { // read request or its answer
            body = hexBytes("0103");
            body[0] = char(1 + rng.bounded(247));
            if (direction == FrameDirection::Tx) {
                randomBytes(&body, 2);
                // The quantity is 1 to 10 with a high byte of 0. The answer in the other branch
                // carries the same 1 to 10 registers, as a byte count from 2 to 20.
                body.append('\0').append(char(1 + rng.bounded(10)));
            } else {
                const int count = 2 * (1 + rng.bounded(10));
                body.append(char(count));
                randomBytes(&body, count);
            }
            return withCrc(body);
        }
        if (kind == 4) { // broadcast write
            // Unit 0 puts a 00 right after the previous frame. That is the hardest neighbour for a
            // frame of uncertain length, because a valid frame followed by 00 also passes the CRC
            // check one byte longer.
            body = hexBytes("0006");
            randomBytes(&body, 4);
            return withCrc(body);
        }
        // A length one off the predicted one (8 for diagnostics, 7 for identification)
        // looks like it to the CRC when a 00 is involved; the prediction wins then.
        const char functions[] = {8, 43, 0x41};
        // The length the decoder tries first for the function, CRC included, or 0 where there is
        // none to try.
        const int predicted = kind % 3 == 0 ? 8 : kind % 3 == 1 ? 7 : 0;
        int length = 0;
        do {
            // The whole frame is 6 to 35 bytes long. Diagnostics never get 7 or 9 and
            // identification never 6 or 8, the neighbours of the predicted lengths.
            length = 6 + rng.bounded(30);
        } while (predicted && qAbs(length - predicted) == 1);
        body.append(char(1 + rng.bounded(247))).append(functions[kind % 3]);
        // Unit and function take two bytes and the CRC two more, so length - 4 random bytes bring
        // the finished frame to exactly the chosen length.
        randomBytes(&body, length - 4);
        QByteArray frame = withCrc(body);
        const bool end00 = rng.bounded(3) == 0;
        // The last byte of the frame is the high byte of the CRC. It cannot be set directly, so
        // the last data byte runs through its values until the CRC happens to end in 00.
        for (int last = 0; end00 && last < 256 && frame.back() != '\0'; ++last) {
            body.back() = char(last);
            frame = withCrc(body);
        }
        // No value gave the wanted ending, so a new candidate is drawn rather than a frame of the
        // wrong sort returned.
        if (end00 && frame.back() != '\0')
            continue;
        bool prefix = false;
        // Tries each shorter length from 4 up. For a frame ending in 00 the length one byte short
        // is left out, since that prefix is always valid: in 01 08 00 00 00 1B A0 00 the bytes 1B
        // A0 are the CRC of the five before them. Any other valid prefix would make the expected
        // cut ambiguous, so the frame is thrown away.
        for (int length = 4; length < frame.size() - (end00 ? 1 : 0); ++length)
            prefix = prefix || crcHolds(frame.left(length));
        if (!prefix)
            return frame;
    }
}

} // namespace

// Each private slot is one test, and a slot ending in _data fills the table for the slot of the
// same name. No decoder is shared between slots, so the numbers start again from 1 in each and the
// order of the tests does not matter.
class TestModbusStreamDecoder : public QObject
{
    Q_OBJECT

private slots:
    // Pins the defaults that serve as markers elsewhere. Frames are numbered from 1, so a
    // pairedSeq of 0 can mean "not paired"; a latency of -1 means "none", because 0 ms is a real
    // latency, and an offset of -1 marks a field that stands for no bytes.
    void vocabulary()
    {
        const DecodedFrame frame;
        QCOMPARE(frame.seq, 0);
        QCOMPARE(frame.generation, 0u);
        QVERIFY(!frame.time.isValid());
        QCOMPARE(frame.ms, 0);
        QCOMPARE(frame.direction, Rx);
        QCOMPARE(frame.status, FrameStatus::Ok);
        QCOMPARE(frame.pairedSeq, 0);
        QCOMPARE(frame.latencyMs, -1);
        QVERIFY(!frame.modbus.valid);
        const DecodedField field;
        QCOMPARE(field.offset, -1);
        QCOMPARE(field.length, 0);

        DecoderChoice a;
        QCOMPARE(a.kind, DecoderKind::None);
        QVERIFY(a.templateName.isEmpty());
        QVERIFY(!a.panelVisible);
        a.kind = DecoderKind::Template;
        a.templateName = QStringLiteral("Sensor");
        DecoderChoice b = a;
        QVERIFY(a == b);
        // Template names compare with case, so "Sensor" and "sensor" are different choices.
        b.templateName = QStringLiteral("sensor");
        QVERIFY(a != b);
        b = a;
        // Panel visibility takes part in the comparison too, so a change of that alone still
        // counts as a changed choice.
        b.panelVisible = true;
        QVERIFY(a != b);

        registerDecodeMetaTypes();
        // Looking the types up by name works after registration, and the lists must be known under
        // exactly these spellings.
        for (const char *name : {"DecoderChoice", "QList<DecodedFrame>", "QList<PairUpdate>"})
            QVERIFY2(QMetaType::fromName(name).isValid(), name);
        QVariant v = QVariant::fromValue(QList<DecodedFrame>{frame});
        QCOMPARE(v.value<QList<DecodedFrame>>().size(), 1);
    }

    // Values that are too small are raised to the least usable one instead of being refused. The
    // initializer follows the order of the checks below: gap 0, window -5, pending 0 and scan 0
    // each become 1, and a buffer of 512 becomes 513, the longest ASCII frame that cutting()
    // accepts.
    void optionsAreBounded()
    {
        const ModbusStreamDecoder low(Variant::Ascii, {0, -5, 0, 512, 0});
        QCOMPARE(low.options().silenceGapMs, 1);
        QCOMPARE(low.options().pairWindowMs, 1);
        QCOMPARE(low.options().maxPending, 1);
        QCOMPARE(low.options().maxBuffer, 513);
        QCOMPARE(low.options().resyncScan, 1);
        const ModbusStreamDecoder defaults(Variant::Rtu);
        QCOMPARE(defaults.options().silenceGapMs, 100);
        QCOMPARE(defaults.options().pairWindowMs, 2000);
        QCOMPARE(defaults.options().maxPending, 32);
        QCOMPARE(defaults.options().maxBuffer, 1024);
        QCOMPARE(defaults.options().resyncScan, 256);
    }

    // No upper bound applies to the options: the largest values must not overflow anything.
    void largestOptions()
    {
        const int top = std::numeric_limits<int>::max();
        ModbusStreamDecoder decoder(Variant::Rtu, {top, top, top, top, top});
        DecodeOutput out;
        const QByteArray bad = hexBytes("0103000000010000"); // a request with a wrong CRC
        decoder.ingest(Tx, QString(), bad, 0, stamp(0), &out);
        QVERIFY(out.frames.isEmpty()); // it may still be followed by its real end
        // With nothing to pair, the silence gap alone sets the timeout, and from the moment of the
        // last byte the full gap is still to run.
        QCOMPARE(decoder.nextTimeoutMs(0), top);
        decoder.flush(&out);
        QCOMPARE(frameLines(out.frames), QStringList{"ChecksumError:0103000000010000"});
    }

    // Whole, byte by byte and split in two at every position: the same frames, and each frame
    // stamped by the piece that brought its first byte.
    void cutting_data()
    {
        // Each row gives a stream and the frames it must yield, in the "Status:HEX" form of
        // frameLines(). The expected raw bytes of a row add up to its whole input, noise included,
        // which cutting() also checks.
        QTest::addColumn<Variant>("variant");
        QTest::addColumn<FrameDirection>("direction");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("frames");

        const QByteArray request2 = withCrc(hexBytes("1106000100 03"));
        const QByteArray response = withCrc(hexBytes("0103 04 000A FFFF"));
        const QString req = QString::fromLatin1(kRequest.toHex().toUpper());
        // Builds an expected entry in the text form that frameLines() gives for a decoded frame,
        // so the two lists compare as strings.
        auto line = [](const char *status, const QByteArray &raw) -> QString {
            return QString::fromLatin1(status) + QLatin1Char(':') +
                   QString::fromLatin1(raw.toHex().toUpper());
        };

        QTest::newRow("rtu two requests")
            << Variant::Rtu << Tx << QByteArray(kRequest + request2)
            << QStringList{line("Ok", kRequest), line("Ok", request2)};
        // A received stream may hold requests as well, for instance when the program plays the
        // slave, so the direction must not rule them out.
        QTest::newRow("rtu request received")
            << Variant::Rtu << Rx << QByteArray(kRequest + kRequest)
            << QStringList{line("Ok", kRequest), line("Ok", kRequest)};
        QTest::newRow("rtu responses") << Variant::Rtu << Rx << QByteArray(response + response)
                                       << QStringList{line("Ok", response), line("Ok", response)};
        QByteArray bad = kRequest;
        // Changes the high byte of the CRC from 0A to 0B. The length of the request is still
        // known, so the eight bytes stay together as one frame with a checksum error and the next
        // frame begins right after them.
        bad[7] = char(0x0B);
        QTest::newRow("rtu bad crc then good")
            << Variant::Rtu << Tx << QByteArray(bad + request2)
            << QStringList{line("ChecksumError", bad), line("Ok", request2)};
        // No further frame confirms where the bad one ends, so it waits for the silence or the
        // flush and is then reported whole.
        QTest::newRow("rtu bad crc before silence")
            << Variant::Rtu << Tx << bad << QStringList{line("ChecksumError", bad)};
        QTest::newRow("rtu noise first")
            << Variant::Rtu << Rx << QByteArray(hexBytes("FFFF") + kRequest)
            << QStringList{line("Unrecognized", hexBytes("FFFF")), line("Ok", kRequest)};
        // 01 01 could begin a request for function 1, so the decoder has to give up that reading
        // and try again one byte further on, where the real frame starts.
        QTest::newRow("rtu repeated lead byte")
            << Variant::Rtu << Tx << QByteArray(hexBytes("01") + kRequest)
            << QStringList{line("Unrecognized", hexBytes("01")), line("Ok", kRequest)};
        // 01 03 00 reads as the beginning of a request until its CRC fails. The bytes must then be
        // searched again from inside, not dropped with the false start.
        QTest::newRow("rtu false start")
            << Variant::Rtu << Tx << QByteArray(hexBytes("010300") + kRequest)
            << QStringList{line("Unrecognized", hexBytes("010300")), line("Ok", kRequest)};
        // Diagnostics are most often eight bytes long with the CRC, which is the length tried
        // first. The second frame has two more data bytes, so its end can be found by the CRC
        // alone.
        const QByteArray diag8 = withCrc(hexBytes("010800001234"));
        const QByteArray diag10 = withCrc(hexBytes("0108000012345678"));
        QTest::newRow("rtu diagnostics 8") << Variant::Rtu << Rx << QByteArray(diag8 + kRequest)
                                           << QStringList{line("Ok", diag8), line("Ok", kRequest)};
        QTest::newRow("rtu diagnostics 10 aligned")
            << Variant::Rtu << Rx << diag10 << QStringList{line("Ok", diag10)};
        // The same ten bytes after a stray FF are not cut out. A length that rests on the CRC
        // alone is accepted at an aligned start, not in the middle of noise, where a chance match
        // would be far more likely.
        QTest::newRow("rtu diagnostics 10 not aligned")
            << Variant::Rtu << Rx << QByteArray(hexBytes("FF") + diag10)
            << QStringList{line("Unrecognized", hexBytes("FF") + diag10)};
        // Function 0x83 is function 3 with the top bit set. The CRC is good, so the status tells
        // of the exception and not of damage.
        const QByteArray exception = withCrc(hexBytes("018302"));
        QTest::newRow("rtu exception")
            << Variant::Rtu << Rx << exception << QStringList{line("Exception", exception)};
        const QByteArray unknown = withCrc(hexBytes("0141AABB"));
        QTest::newRow("rtu unknown function aligned")
            << Variant::Rtu << Tx << unknown << QStringList{line("Ok", unknown)};
        QTest::newRow("rtu truncated") << Variant::Rtu << Tx << hexBytes("01030000")
                                       << QStringList{line("Incomplete", hexBytes("01030000"))};
        // A run of noise is cut at 256 bytes, so 300 bytes give one frame of 256 and one of 44.
        QTest::newRow("rtu 300 noise bytes")
            << Variant::Rtu << Rx << QByteArray(300, char(0xFF))
            << QStringList{line("Unrecognized", QByteArray(256, char(0xFF))),
                           line("Unrecognized", QByteArray(44, char(0xFF)))};
        // The byte count of 2 gives a frame of 7 bytes: unit, function, count, two of data and the
        // CRC. A fixed length of 8 would swallow the first byte of the request behind it.
        const QByteArray shortResponse = withCrc(hexBytes("010302000A"));
        QTest::newRow("rtu short response by count")
            << Variant::Rtu << Rx << QByteArray(shortResponse + kRequest)
            << QStringList{line("Ok", shortResponse), line("Ok", kRequest)};
        // A response the program sends that a 00 follows also reads as the request one byte
        // longer that its direction prefers: byte by byte the cut waits for what follows.
        const QByteArray sentAnswer = withCrc(hexBytes("F704028000"));
        // Appending 00 to a frame with a good CRC gives another good one: the old low CRC byte
        // becomes data, and its high byte with the 00 is the new CRC. Eight bytes is also the
        // length of a function 4 request, which is the rule tried first for Tx.
        QTest::newRow("rtu response sent, then a 00")
            << Variant::Rtu << Tx << QByteArray(sentAnswer + hexBytes("00"))
            << QStringList{line("Ok", sentAnswer + hexBytes("00"))};
        // A frame of unknown length whose CRC also fits past a whole request inside it: byte
        // by byte the request is complete first and wins, and taken at once the same.
        const QByteArray outer = withCrc(hexBytes("0141AABB") + kRequest + hexBytes("CCDDEEFF"));
        // The inner request takes bytes 4 to 11, so mid(12) is the last six bytes: CC DD EE FF and
        // the outer CRC. They belong to no frame any more once the request has been cut.
        QTest::newRow("rtu request inside a longer uncertain frame")
            << Variant::Rtu << Rx << outer
            << QStringList{line("Unrecognized", hexBytes("0141AABB")), line("Ok", kRequest),
                           line("Unrecognized", outer.mid(12))};
        // Here the byte after the answer is 01 and not 00, so the eight-byte reading fails its CRC
        // and the answer is cut at its own seven bytes.
        QTest::newRow("rtu response sent, then a request")
            << Variant::Rtu << Tx << QByteArray(sentAnswer + kRequest)
            << QStringList{line("Ok", sentAnswer), line("Ok", kRequest)};

        // A valid frame that ends in 00 holds a valid frame one byte shorter: frames whose
        // length only the CRC tells are cut where what follows agrees. The first two are
        // pymodbus 3.0's Return Query Data request and Read Device Identification answer.
        const QByteArray diag00 = hexBytes("01080000001BA000");
        // The first seven bytes, 01 08 00 00 00 1B A0, pass the CRC check by themselves. Cutting
        // there would leave a lone 00 behind as noise.
        QTest::newRow("rtu diagnostics ending in 00")
            << Variant::Rtu << Tx << diag00 << QStringList{line("Ok", diag00)};
        const QByteArray identity00 =
            hexBytes("012B0E0183000003000950656C6F72696E33330101500203312E30B300");
        QTest::newRow("rtu identification answer ending in 00")
            << Variant::Rtu << Rx << identity00 << QStringList{line("Ok", identity00)};
        const QByteArray answer = withCrc(hexBytes("0103 02 002A"));
        // A cut one byte early would leave 00 in front of the answer. A cut that leaves the answer
        // starting cleanly is the one that what follows agrees with.
        QTest::newRow("rtu identification answer ending in 00, then a response")
            << Variant::Rtu << Rx << QByteArray(identity00 + answer)
            << QStringList{line("Ok", identity00), line("Ok", answer)};
        const QByteArray identityRequest00 = hexBytes("012B0E01B47000");
        // Again two readings: 01 2B 0E 01 with the CRC B4 70, or all seven bytes. The request
        // behind it fits after the seventh byte and not after the sixth.
        QTest::newRow("rtu identification request ending in 00")
            << Variant::Rtu << Tx << QByteArray(identityRequest00 + kRequest)
            << QStringList{line("Ok", identityRequest00), line("Ok", kRequest)};
        const QByteArray unknown00 = withCrc(hexBytes("0141AA90"));
        // Guards the rows below: with other data the CRC would not end in 00, and they would pass
        // without testing what they are named for.
        QCOMPARE(unknown00.back(), '\0');
        const QByteArray broadcast = withCrc(hexBytes("0006 0001 0003"));
        // The opposite trap. The broadcast starts with unit 00, so the frame before it also passes
        // the CRC check one byte longer, and taking that byte would break the broadcast.
        QTest::newRow("rtu uncertain frame, then a broadcast")
            << Variant::Rtu << Tx << QByteArray(unknown + broadcast)
            << QStringList{line("Ok", unknown), line("Ok", broadcast)};
        // Both traps at once: five, six and seven bytes all pass the CRC check, and six is the one
        // that leaves a whole broadcast behind.
        QTest::newRow("rtu uncertain frame ending in 00, then a broadcast")
            << Variant::Rtu << Tx << QByteArray(unknown00 + broadcast)
            << QStringList{line("Ok", unknown00), line("Ok", broadcast)};
        // Noise behind the frame speaks for no particular cut, and still the 00 must stay with its
        // frame.
        QTest::newRow("rtu uncertain frame ending in 00, then noise")
            << Variant::Rtu << Tx << QByteArray(unknown00 + hexBytes("FFFF"))
            << QStringList{line("Ok", unknown00), line("Unrecognized", hexBytes("FFFF"))};

        // Without its colon this is 010300000001FB: the bytes add up to 5, and the LRC is the
        // negative of that in one byte, FB.
        const QByteArray a1 = asciiFrame(hexBytes("010300000001"));
        const QByteArray aEx = asciiFrame(hexBytes("018302"));
        QTest::newRow("ascii frame") << Variant::Ascii << Tx << a1 << QStringList{line("Ok", a1)};
        // FC instead of FB. Colon, digits and CR LF are all in order, so this counts as a checksum
        // error and not as malformed.
        QTest::newRow("ascii wrong lrc")
            << Variant::Ascii << Tx << QByteArray(":010300000001FC\r\n")
            << QStringList{line("ChecksumError", ":010300000001FC\r\n")};
        QTest::newRow("ascii exception")
            << Variant::Ascii << Rx << aEx << QStringList{line("Exception", aEx)};
        // A colon cannot occur inside a frame, so a second one ends the first frame early, as
        // malformed, and starts the next.
        QTest::newRow("ascii second colon")
            << Variant::Ascii << Rx << QByteArray(":0103" + a1)
            << QStringList{line("Malformed", ":0103"), line("Ok", a1)};
        QTest::newRow("ascii noise first")
            << Variant::Ascii << Rx << QByteArray("xx\r\n" + a1)
            << QStringList{line("Unrecognized", "xx\r\n"), line("Ok", a1)};
        // G is no hexadecimal digit. The bytes up to the CR LF still come out as one malformed
        // frame, so the good frame behind it starts cleanly.
        QTest::newRow("ascii bad digit")
            << Variant::Ascii << Rx << QByteArray(":01030G000001FB\r\n" + a1)
            << QStringList{line("Malformed", ":01030G000001FB\r\n"), line("Ok", a1)};
        // A colon and 599 digits without an end. After 513 characters no end can come in time any
        // more, so those are cut as malformed and the other 87 count as noise.
        const QByteArray longRun = ':' + QByteArray(599, '0');
        QTest::newRow("ascii 600 characters")
            << Variant::Ascii << Rx << longRun
            << QStringList{line("Malformed", longRun.left(513)),
                           line("Unrecognized", longRun.mid(513))};
        // What ends a frame beyond its longest length comes too late, in one piece as byte
        // by byte: the first 513 characters are cut, the rest is unrecognized.
        QTest::newRow("ascii second colon after 600 characters")
            << Variant::Ascii << Rx << QByteArray(longRun + ':' + a1)
            << QStringList{line("Malformed", longRun.left(513)),
                           line("Unrecognized", longRun.mid(513)), line("Malformed", ":"),
                           line("Ok", a1)};
        QTest::newRow("ascii CR LF after 600 characters")
            << Variant::Ascii << Rx << QByteArray(longRun + "\r\n" + a1)
            << QStringList{line("Malformed", longRun.left(513)),
                           line("Unrecognized", longRun.mid(513) + "\r\n"), line("Ok", a1)};
        // 513 characters, a wrong LRC: checked, so its CR LF was found.
        const QByteArray longest = ":01" + QByteArray(508, '0') + "\r\n";
        QTest::newRow("ascii CR LF ends the longest frame")
            << Variant::Ascii << Rx << QByteArray(longest + a1)
            << QStringList{line("ChecksumError", longest), line("Ok", a1)};
        // The next colon is the 513th character, the last place at which it can still end the
        // frame, so the 512 characters before it come out in one piece.
        QTest::newRow("ascii colon at the longest length")
            << Variant::Ascii << Rx << QByteArray(longest.left(512) + a1)
            << QStringList{line("Malformed", longest.left(512)), line("Ok", a1)};
        QTest::newRow("ascii truncated") << Variant::Ascii << Rx << QByteArray(":0103")
                                         << QStringList{line("Incomplete", ":0103")};

        // The length 6 counts the unit byte and five bytes of PDU. The exception next to it has
        // the length 3: unit, function 0x83 and the code 02.
        const QByteArray t1 = hexBytes("000100000006010300000001");
        const QByteArray tEx = hexBytes("000200000003018302");
        QTest::newRow("tcp frame") << Variant::Tcp << Tx << QByteArray(t1 + tEx)
                                   << QStringList{line("Ok", t1), line("Exception", tEx)};
        // The protocol id is 1 instead of 0, so its length field is not trusted either. The
        // decoder moves on until a proper header begins, which is after these eight bytes.
        QTest::newRow("tcp bad protocol")
            << Variant::Tcp << Rx << QByteArray(hexBytes("0009000100060103") + t1)
            << QStringList{line("Unrecognized", hexBytes("0009000100060103")), line("Ok", t1)};
        // The header is in order and the length fits, so the frame can be cut. Function 0 does not
        // exist in Modbus, which makes the frame malformed and not noise.
        QTest::newRow("tcp function 0")
            << Variant::Tcp << Rx << hexBytes("0001000000020100")
            << QStringList{line("Malformed", hexBytes("0001000000020100"))};
        // The header promises six bytes and four have come, so the flush reports the frame as
        // incomplete.
        QTest::newRow("tcp truncated")
            << Variant::Tcp << Rx << hexBytes("00010000000601030000")
            << QStringList{line("Incomplete", hexBytes("00010000000601030000"))};
    }

    void cutting()
    {
        QFETCH(Variant, variant);
        QFETCH(FrameDirection, direction);
        QFETCH(QByteArray, input);
        QFETCH(QStringList, frames);

        QList<QList<QByteArray>> feeds{{input}, bytewise(input)};
        // A 16-byte input gives 15 splits besides the whole and the bytewise feed. A decoder that
        // decides too early on a partial buffer shows up at one of these positions.
        for (int k = 1; k < input.size(); ++k)
            feeds.append({input.left(k), input.mid(k)});
        for (const QList<QByteArray> &pieces : std::as_const(feeds)) {
            QList<qint64> starts;
            const QList<DecodedFrame> got = decodePieces(variant, direction, pieces, &starts);
            const QString where = QStringLiteral("%1 pieces, first %2 bytes")
                                      .arg(pieces.size())
                                      .arg(pieces.first().size());
            // The message names the feed by the number of pieces and the size of the first, which
            // is enough to find the split that failed.
            QVERIFY2(frameLines(got) == frames,
                     qPrintable(where + QStringLiteral(": ") + frameLines(got).join(u' ')));
            // Checked apart from the cuts: whatever the statuses are, the frames together must
            // carry the input unchanged.
            QCOMPARE(joined(got), input);
            qint64 offset = 0;
            for (int i = 0; i < got.size(); ++i) {
                QCOMPARE(got[i].seq, i + 1);
                QCOMPARE(got[i].direction, direction);
                // The piece that holds the frame's first byte.
                int piece = 0;
                // Moves on while the next piece begins at or before the frame. With two 8-byte
                // frames split at 8 the starts are 0 and 8, so the second frame belongs to piece 1
                // and is stamped 1001; split at 9 its first byte came with piece 0 and the stamp
                // is 1000.
                while (piece + 1 < starts.size() && starts[piece + 1] <= offset)
                    ++piece;
                QCOMPARE(got[i].ms, 1000 + piece);
                QCOMPARE(got[i].time, stamp(1000 + piece));
                offset += got[i].raw.size();
            }
        }
    }

    // Frames whose length only the CRC tells, back to back with ordinary frames and
    // broadcasts, a third of them ending in 00: whole, byte by byte and in random pieces,
    // every frame is cut whole.
    void uncertainLengths_data()
    {
        QTest::addColumn<FrameDirection>("direction");
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1; seed <= 3; ++seed) {
            QTest::addRow("tx %u", seed) << Tx << seed;
            QTest::addRow("rx %u", seed) << Rx << seed;
        }
    }

    void uncertainLengths()
    {
        QFETCH(FrameDirection, direction);
        QFETCH(quint32, seed);
        QRandomGenerator rng(seed);
        QStringList expected;
        QByteArray input;
        int ending00 = 0;
        while (expected.size() < 200) {
            const QByteArray frame = uncertainTraffic(rng, direction);
            // Counts the frames ending in 00 whose length is uncertain. Functions 3 and 6 are the
            // ordinary frames, whose length the decoder knows without the CRC.
            ending00 += frame.back() == '\0' && frame.at(1) != 3 && frame.at(1) != 6;
            expected << QString::fromLatin1(frame.toHex().toUpper());
            input += frame;
        }
        // Makes sure that the seed really produced the difficult case often enough; otherwise the
        // test could pass on easy frames alone.
        QVERIFY(ending00 >= 20);
        QList<QByteArray> pieces;
        for (qsizetype at = 0; at < input.size();) {
            // Pieces of 1 to 39 bytes. mid() stops at the end of the input, so the last piece may
            // be shorter than its drawn size.
            const int size = rng.bounded(1, 40);
            pieces.append(input.mid(at, size));
            at += size;
        }
        for (const QList<QByteArray> &feed : {QList<QByteArray>{input}, bytewise(input), pieces}) {
            QStringList got;
            for (const DecodedFrame &f : decodePieces(Variant::Rtu, direction, feed, nullptr)) {
                // An unrecognized frame means that a cut went wrong somewhere before it. Stopping
                // here shows the first bad place instead of two long lists that differ.
                QVERIFY2(f.status != FrameStatus::Unrecognized,
                         qPrintable(QStringLiteral("%1 pieces: ").arg(feed.size()) + frameLine(f)));
                got << QString::fromLatin1(f.raw.toHex().toUpper());
            }
            QCOMPARE(got, expected);
        }
    }

    // Each pair of direction and peer has a buffer of its own. Halves of one request go to
    // different streams, and a decoder that mixed any of them would report a good frame.
    void directionsAndPeersNeverJoin()
    {
        ModbusStreamDecoder decoder(Variant::Rtu);
        DecodeOutput out;
        // Each half alone is no frame; joined across a direction or a peer they would be one.
        decoder.ingest(Rx, QString(), kRequest.left(4), 0, stamp(0), &out);
        decoder.ingest(Tx, QString(), kRequest.mid(4), 0, stamp(0), &out);
        decoder.ingest(Rx, QStringLiteral("a"), kRequest.left(4), 0, stamp(0), &out);
        decoder.ingest(Rx, QStringLiteral("B"), kRequest.mid(4), 0, stamp(0), &out);
        decoder.ingest(Rx, QStringLiteral("a"), kRequest.left(4), 1, stamp(1), &out);
        QVERIFY(out.frames.isEmpty());
        decoder.flush(&out);
        QStringList order;
        for (const DecodedFrame &f : std::as_const(out.frames)) {
            QVERIFY(f.status != FrameStatus::Ok);
            const QString key =
                (f.direction == Rx ? QStringLiteral("Rx/") : QStringLiteral("Tx/")) + f.peer;
            // One stream may yield several frames at the flush. Neighbours from the same stream
            // count once, so the list shows the order of the streams and not the number of frames.
            if (order.isEmpty() || order.last() != key)
                order << key;
        }
        // Rx before Tx, peers by code unit ("B" before "a").
        QCOMPARE(order, (QStringList{"Rx/", "Rx/B", "Rx/a", "Tx/"}));
    }

    // 01 01 01 00 51 88 is a good Read Coils response and, with its own CRC 00 00 after it, the
    // eight bytes are a good Read Coils request too: what is sent is cut by the request rule
    // first, what is received by the response rule.
    void directionPicksTheRuleFirst()
    {
        const QByteArray both = hexBytes("0101010051880000");
        ModbusStreamDecoder decoder(Variant::Rtu);
        DecodeOutput out;
        decoder.ingest(Tx, QString(), both, 0, stamp(0), &out);
        decoder.flush(&out);
        QCOMPARE(frameLines(out.frames), QStringList{"Ok:0101010051880000"});
        // The decoder is used again after its flush, which left nothing buffered. Frame numbers go
        // on rising, but frameLines() compares status and bytes alone.
        out = {};
        decoder.ingest(Rx, QString(), both, 0, stamp(0), &out);
        decoder.flush(&out);
        QCOMPARE(frameLines(out.frames), (QStringList{"Ok:010101005188", "Unrecognized:0000"}));
    }

    void silenceEndsPartialFrame()
    {
        ModbusStreamDecoder decoder(Variant::Rtu);
        DecodeOutput out;
        // -1 says that nothing is waiting, so the caller needs no timer.
        QCOMPARE(decoder.nextTimeoutMs(0), -1);
        // Four bytes in two parts, 30 ms apart. The silence runs from the second part, while the
        // frame keeps the time of the first.
        decoder.ingest(Tx, QString(), hexBytes("010300"), 1000, stamp(1000), &out);
        decoder.ingest(Tx, QString(), hexBytes("00"), 1030, stamp(1030), &out);
        QVERIFY(out.frames.isEmpty());
        // Counted from the last byte; asking twice changes nothing.
        QCOMPARE(decoder.nextTimeoutMs(1030), 100);
        QCOMPARE(decoder.nextTimeoutMs(1100), 30);
        QCOMPARE(decoder.nextTimeoutMs(1100), 30);
        QCOMPARE(decoder.nextTimeoutMs(5000), 0);
        // At 1129 the stream has been quiet for 99 ms, at 1130 for 100, and the gap is reached at
        // exactly 100.
        decoder.tick(1129, &out);
        QVERIFY(out.frames.isEmpty());
        decoder.tick(1130, &out);
        QCOMPARE(frameLines(out.frames), QStringList{"Incomplete:01030000"});
        QCOMPARE(out.frames.first().ms, 1000);
        QCOMPARE(decoder.nextTimeoutMs(1130), -1);

        // New bytes after a silence end the old partial frame first.
        out = {};
        decoder.ingest(Tx, QString(), hexBytes("0103"), 2000, stamp(2000), &out);
        // No tick came in between, so ingest() has to notice the 100 ms of silence itself. It ends
        // the old bytes before it adds the new ones; otherwise 01 03 would run into the request.
        decoder.ingest(Tx, QString(), kRequest, 2100, stamp(2100), &out);
        QCOMPARE(frameLines(out.frames), (QStringList{"Incomplete:0103", "Ok:010300000001840A"}));
        QCOMPARE(out.frames.at(1).ms, 2100);
    }

    void noiseRunsWaitForFrameOrSilence()
    {
        ModbusStreamDecoder decoder(Variant::Rtu);
        DecodeOutput out;
        // The first 256 bytes come out at once because the run is full. The other 44 wait, since
        // the run may still grow.
        decoder.ingest(Rx, QString(), QByteArray(300, char(0xFF)), 0, stamp(0), &out);
        QCOMPARE(frameLines(out.frames), QStringList{"Unrecognized:" + QString(512, u'F')});
        QCOMPARE(out.frames.first().summary, QStringLiteral("256 unrecognized bytes"));
        decoder.ingest(Rx, QString(), kRequest, 10, stamp(10), &out);
        // The good frame ends the waiting run, which is reported ahead of it so that the order of
        // the bytes holds. The run keeps the time of its own first byte, 0, not that of the frame.
        QCOMPARE(out.frames.size(), 3);
        QCOMPARE(out.frames.at(1).raw.size(), 44);
        QCOMPARE(out.frames.at(1).ms, 0);
        QCOMPARE(out.frames.at(2).status, FrameStatus::Ok);

        out = {};
        decoder.ingest(Rx, QString(), hexBytes("FFFF"), 20, stamp(20), &out);
        // No frame follows this time, so the silence ends the run: 20 plus the gap of 100 gives
        // 120.
        decoder.tick(120, &out);
        QCOMPARE(frameLines(out.frames), QStringList{"Unrecognized:FFFF"});
        out = {};
        decoder.ingest(Rx, QString(), hexBytes("FF"), 200, stamp(200), &out);
        decoder.tick(300, &out);
        QCOMPARE(out.frames.first().summary, QStringLiteral("1 unrecognized byte"));
    }

    void numbersRiseAfterReset()
    {
        ModbusStreamDecoder decoder(Variant::Rtu);
        DecodeOutput out;
        // Leaves two requests waiting for answers, and the next line adds a partial frame on the
        // other side, so the reset has both kinds of state to clear.
        decoder.ingest(Tx, QString(), QByteArray(kRequest + kRequest), 0, stamp(0), &out);
        decoder.ingest(Rx, QString(), hexBytes("0103"), 0, stamp(0), &out);
        // The nearer of two deadlines counts: the partial frame ends after 100 ms, the first
        // request lapses after 2001.
        QCOMPARE(decoder.nextTimeoutMs(0), 100);
        decoder.reset();
        QCOMPARE(decoder.nextTimeoutMs(0), -1);
        decoder.ingest(Rx, QString(), withCrc(hexBytes("01030200 0A")), 10, stamp(10), &out);
        QCOMPARE(out.frames.size(), 3);
        // The reset forgets buffers and requests but not the counter, so numbers given out before
        // it are never used a second time.
        QCOMPARE(out.frames.at(2).seq, 3);
        // The pending requests went with the reset.
        QCOMPARE(out.frames.at(2).pairedSeq, 0);
    }

    void pairing()
    {
        ModbusStreamDecoder decoder(Variant::Rtu);
        DecodeOutput out;
        const QByteArray response = withCrc(hexBytes("0103 02 002A"));
        decoder.ingest(Tx, QString(), kRequest, 1000, stamp(1000), &out);
        // The window of 2000 ms is inclusive, so a request lapses one millisecond later. The
        // request frame is complete, so no silence gap is pending that would be nearer.
        QCOMPARE(decoder.nextTimeoutMs(1000), 2001);
        decoder.ingest(Rx, QString(), response, 1042, stamp(1042), &out);
        QCOMPARE(out.frames.size(), 2);
        const DecodedFrame request = out.frames.at(0);
        const DecodedFrame answer = out.frames.at(1);
        QVERIFY(!request.modbus.isResponse);
        QVERIFY(answer.modbus.isResponse);
        QCOMPARE(answer.pairedSeq, request.seq);
        QCOMPARE(answer.latencyMs, 42);
        // A read answer does not say which address it answers. The decoder copies function, start
        // and quantity over from the request, so the frame can be explained without looking the
        // request up.
        QVERIFY(answer.modbus.hasRequest);
        QCOMPARE(answer.modbus.requestFunction, quint8(3));
        QCOMPARE(answer.modbus.requestStart, quint16(0));
        QCOMPARE(answer.modbus.requestQuantity, quint16(1));
        QCOMPARE(answer.summary,
                 QStringLiteral("Slave 1 \u00B7 Read Holding Registers \u2192 1 register(s)"));
        // The request frame was handed out before its answer came, so it cannot be changed any
        // more. The pair update carries the news instead, naming both frames by number.
        QCOMPARE(out.pairs.size(), 1);
        QCOMPARE(out.pairs.first().requestSeq, request.seq);
        QCOMPARE(out.pairs.first().responseSeq, answer.seq);
        QCOMPARE(out.pairs.first().latencyMs, 42);
        // The request found its answer: nothing waits any more once the stream is quiet.
        decoder.tick(1142, &out);
        QCOMPARE(decoder.nextTimeoutMs(1142), -1);
    }

    void pairWindow_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("paired");
        // The two sides of the limit: an answer after exactly 2000 ms still counts, one
        // millisecond more does not.
        QTest::newRow("2000 ms") << 2000 << true;
        QTest::newRow("2001 ms") << 2001 << false;
    }

    void pairWindow()
    {
        QFETCH(int, delay);
        QFETCH(bool, paired);
        ModbusStreamDecoder decoder(Variant::Rtu);
        DecodeOutput out;
        decoder.ingest(Tx, QString(), kRequest, 1000, stamp(1000), &out);
        decoder.tick(1100, &out);
        // The deadline is 1000 + 2001 = 3001, and at 1100 that leaves 1901. The tick in between
        // does not push it back.
        QCOMPARE(decoder.nextTimeoutMs(1100), 1901);
        if (!paired) {
            // The request is still there just before its deadline, gone at it.
            decoder.tick(3000, &out);
            QCOMPARE(decoder.nextTimeoutMs(3000), 1);
            decoder.tick(3001, &out);
            QCOMPARE(decoder.nextTimeoutMs(3001), -1);
        }
        // Drops the request frame from the output so that single() sees the answer alone. The
        // decoder itself still holds the request, or has let it lapse.
        out = {};
        decoder.ingest(Rx, QString(), withCrc(hexBytes("0103 02 002A")), 1000 + delay,
                       stamp(1000 + delay), &out);
        QCOMPARE(single(out).pairedSeq, paired ? 1 : 0);
        QCOMPARE(single(out).latencyMs, paired ? delay : -1);
        QCOMPARE(out.pairs.size(), paired ? 1 : 0);
    }

    void lateResponseWithoutTick()
    {
        // Even without a tick in between, a response past the window finds nothing.
        ModbusStreamDecoder decoder(Variant::Rtu);
        DecodeOutput out;
        decoder.ingest(Tx, QString(), kRequest, 0, stamp(0), &out);
        decoder.ingest(Rx, QString(), withCrc(hexBytes("0103 02 002A")), 2001, stamp(2001), &out);
        QCOMPARE(out.frames.last().pairedSeq, 0);
        // The role comes from the shape and direction of the frame, so an answer without a request
        // is still known as an answer.
        QVERIFY(out.frames.last().modbus.isResponse);
    }

    // Both requests read one register from unit 1, so an RTU answer fits either of them. The
    // oldest is taken and removed, which leaves the second for the next answer.
    void oldestMatchWins()
    {
        ModbusStreamDecoder decoder(Variant::Rtu);
        DecodeOutput out;
        const QByteArray second = withCrc(hexBytes("010300100001"));
        decoder.ingest(Tx, QString(), kRequest, 0, stamp(0), &out);
        decoder.ingest(Tx, QString(), second, 10, stamp(10), &out);
        decoder.ingest(Rx, QString(), withCrc(hexBytes("0103 02 0001")), 20, stamp(20), &out);
        decoder.ingest(Rx, QString(), withCrc(hexBytes("0103 02 0002")), 30, stamp(30), &out);
        QCOMPARE(out.frames.size(), 4);
        QCOMPARE(out.frames.at(2).pairedSeq, 1);
        QCOMPARE(out.frames.at(2).latencyMs, 20);
        QCOMPARE(out.frames.at(3).pairedSeq, 2);
        // Start 0x10 belongs to the second request, which shows that the right details were copied
        // and not just the right number.
        QCOMPARE(out.frames.at(3).modbus.requestStart, quint16(0x10));
    }

    // Exception 0x83 answers function 3, so the older request with function 6 is passed over
    // although it comes first. The latency is counted from the matching request: 9 - 5 = 4.
    void exceptionPairsWithItsFunction()
    {
        ModbusStreamDecoder decoder(Variant::Rtu);
        DecodeOutput out;
        decoder.ingest(Tx, QString(), withCrc(hexBytes("0106 0001 0003")), 0, stamp(0), &out);
        decoder.ingest(Tx, QString(), kRequest, 5, stamp(5), &out);
        decoder.ingest(Rx, QString(), withCrc(hexBytes("018302")), 9, stamp(9), &out);
        const DecodedFrame exception = out.frames.last();
        QCOMPARE(exception.status, FrameStatus::Exception);
        QCOMPARE(exception.pairedSeq, 2);
        QCOMPARE(exception.latencyMs, 4);
        QCOMPARE(exception.summary,
                 QStringLiteral("Slave 1 \u00B7 Exception 02 Illegal Data Address (Read Holding "
                                "Registers)"));
    }

    // The default limit is 32 waiting requests. The 33rd pushes the oldest out, so a bus on which
    // nobody answers cannot make the list grow without end.
    void pendingListIsBounded()
    {
        ModbusStreamDecoder decoder(Variant::Rtu);
        DecodeOutput out;
        // 33 requests to units 1..33; the first one is dropped.
        for (int unit = 1; unit <= 33; ++unit) {
            QByteArray body = hexBytes("0003000000 01");
            body[0] = char(unit);
            // The unit serves as the time too, so all requests lie well within the window at 100
            // ms and a missing one can only be due to the limit.
            decoder.ingest(Tx, QString(), withCrc(body), unit, stamp(unit), &out);
        }
        for (int unit : {1, 2, 33}) {
            QByteArray body = hexBytes("00 03 02 0001");
            body[0] = char(unit);
            out = {};
            decoder.ingest(Rx, QString(), withCrc(body), 100, stamp(100), &out);
            // Requests went out in the order of their units, so the number of a request equals its
            // unit. Unit 1 was dropped, unit 2 is now the oldest and 33 the newest.
            QCOMPARE(single(out).pairedSeq, unit == 1 ? 0 : unit);
        }
    }

    void broadcastAndTransactions()
    {
        const QByteArray broadcast = withCrc(hexBytes("0006 0001 0003"));
        {
            // A serial broadcast expects no answer: the echo stays unpaired.
            ModbusStreamDecoder decoder(Variant::Rtu);
            DecodeOutput out;
            decoder.ingest(Tx, QString(), broadcast, 0, stamp(0), &out);
            // At 200 ms there is no deadline at all, so the broadcast was never put on the waiting
            // list.
            QCOMPARE(decoder.nextTimeoutMs(200), -1);
            decoder.ingest(Rx, QString(), broadcast, 10, stamp(10), &out);
            QCOMPARE(out.frames.last().pairedSeq, 0);
        }
        {
            ModbusStreamDecoder decoder(Variant::Tcp);
            DecodeOutput out;
            // Two requests that differ in their transaction id alone. Going by age, the first
            // would be taken.
            decoder.ingest(Tx, QStringLiteral("10.0.0.2:502"),
                           hexBytes("0007000000060006 0001 0003"), 0, stamp(0), &out);
            decoder.ingest(Tx, QStringLiteral("10.0.0.2:502"),
                           hexBytes("0008000000060006 0001 0003"), 0, stamp(0), &out);
            // Unit 0 is an ordinary unit over TCP; the transaction id picks the request.
            decoder.ingest(Rx, QStringLiteral("10.0.0.2:502"),
                           hexBytes("0008000000060006 0001 0003"), 5, stamp(5), &out);
            QCOMPARE(out.frames.last().pairedSeq, 2);
            QCOMPARE(out.frames.last().modbus.transactionId, quint16(8));
            decoder.ingest(Rx, QStringLiteral("10.0.0.2:502"),
                           hexBytes("0009000000060006 0001 0003"), 6, stamp(6), &out);
            // Transaction 9 belongs to no request. The one with id 7 is still waiting and
            // otherwise fits, but the id must agree over TCP.
            QCOMPARE(out.frames.last().pairedSeq, 0);
        }
        {
            // Over RTU the transaction id plays no part (it is 0 on both sides).
            ModbusStreamDecoder decoder(Variant::Rtu);
            DecodeOutput out;
            decoder.ingest(Tx, QString(), withCrc(hexBytes("0706 0001 0003")), 0, stamp(0), &out);
            decoder.ingest(Rx, QString(), withCrc(hexBytes("0706 0001 0003")), 1, stamp(1), &out);
            QCOMPARE(out.frames.last().pairedSeq, 1);
        }
    }

    // An empty peer on either side matches any peer, since a source may not know its partner. Two
    // names that are both given must be equal, case included.
    void peersMatch_data()
    {
        QTest::addColumn<QString>("requestPeer");
        QTest::addColumn<QString>("responsePeer");
        QTest::addColumn<bool>("paired");
        QTest::newRow("both empty") << QString() << QString() << true;
        QTest::newRow("request empty") << QString() << QStringLiteral("a:1") << true;
        QTest::newRow("response empty") << QStringLiteral("a:1") << QString() << true;
        QTest::newRow("equal") << QStringLiteral("a:1") << QStringLiteral("a:1") << true;
        QTest::newRow("different") << QStringLiteral("a:1") << QStringLiteral("a:2") << false;
        QTest::newRow("case differs") << QStringLiteral("a:1") << QStringLiteral("A:1") << false;
    }

    void peersMatch()
    {
        QFETCH(QString, requestPeer);
        QFETCH(QString, responsePeer);
        QFETCH(bool, paired);
        ModbusStreamDecoder decoder(Variant::Rtu);
        DecodeOutput out;
        decoder.ingest(Tx, requestPeer, kRequest, 0, stamp(0), &out);
        // Both directions as received, as a passive tap would deliver them.
        decoder.ingest(Rx, responsePeer, withCrc(hexBytes("0103 02 002A")), 3, stamp(3), &out);
        QCOMPARE(out.frames.last().pairedSeq, paired ? 1 : 0);
    }

    // With the largest window the sums pass the range of int, so deadlines have to be reckoned in
    // 64 bits and cut down when they are returned.
    void latencyClamped()
    {
        ModbusStreamDecoder::Options options;
        options.pairWindowMs = std::numeric_limits<int>::max();
        ModbusStreamDecoder decoder(Variant::Rtu, options);
        DecodeOutput out;
        decoder.ingest(Tx, QString(), kRequest, 0, stamp(0), &out);
        // The deadline lies past the largest int: reported as that.
        QCOMPARE(decoder.nextTimeoutMs(0), std::numeric_limits<int>::max());
        // The deadline is the largest int plus 1. Less the 200 ms gone by that is the largest int
        // minus 199, which fits again and is reported exactly.
        QCOMPARE(decoder.nextTimeoutMs(200), std::numeric_limits<int>::max() - 199);
        const qint64 late = std::numeric_limits<int>::max();
        // Arrives on the last millisecond of the window and so still pairs, with the largest
        // latency a qint32 can hold. The time stamp stays at 0, which shows that the millisecond
        // count alone is used for the latency.
        decoder.ingest(Rx, QString(), withCrc(hexBytes("0103 02 002A")), late, stamp(0), &out);
        QCOMPARE(out.frames.last().latencyMs, std::numeric_limits<qint32>::max());
    }

    void damagedFramesAreNeverPaired()
    {
        ModbusStreamDecoder decoder(Variant::Rtu);
        DecodeOutput out;
        QByteArray badRequest = kRequest;
        // Spoils the low byte of the CRC. The fields could still be read, but with a wrong
        // checksum they are not to be relied on for pairing.
        badRequest[6] = char(0x85);
        decoder.ingest(Tx, QString(), badRequest, 0, stamp(0), &out);
        decoder.tick(100, &out);
        QCOMPARE(out.frames.last().status, FrameStatus::ChecksumError);
        QCOMPARE(decoder.nextTimeoutMs(100), -1); // not remembered
        decoder.ingest(Tx, QString(), kRequest, 200, stamp(200), &out);
        QByteArray badResponse = withCrc(hexBytes("0103 02 002A"));
        // Changes a data byte and leaves the CRC as it was. A good request from 200 ms is waiting
        // and fits by unit and function, so the checksum alone keeps the two apart.
        badResponse[4] = char(0x2B);
        decoder.ingest(Rx, QString(), badResponse, 210, stamp(210), &out);
        decoder.tick(310, &out);
        QCOMPARE(out.frames.last().status, FrameStatus::ChecksumError);
        // The role of a damaged frame is still worked out for display; it is just not used to pair
        // the frame.
        QVERIFY(out.frames.last().modbus.isResponse);
        QCOMPARE(out.frames.last().pairedSeq, 0);
        QVERIFY(out.pairs.isEmpty());
        // A good CRC around a shape that fits neither role is malformed.
        out = {};
        decoder.ingest(Rx, QString(), withCrc(hexBytes("0103 01 05")), 400, stamp(400), &out);
        QCOMPARE(single(out).status, FrameStatus::Malformed);
        QCOMPARE(single(out).pairedSeq, 0);
    }

    void explainRtu()
    {
        ModbusStreamDecoder decoder(Variant::Rtu);
        DecodeOutput out;
        QByteArray bad = kRequest;
        bad[7] = char(0x0B);
        decoder.ingest(Tx, QString(), kRequest, 0, stamp(0), &out);
        // One frame of each sort for explain(): a good one, one with a wrong CRC that the tick
        // ends at 1 + 100, and a partial one that the flush ends.
        decoder.ingest(Tx, QString(), bad, 1, stamp(1), &out);
        decoder.tick(101, &out);
        decoder.ingest(Tx, QString(), hexBytes("0103"), 200, stamp(200), &out);
        decoder.flush(&out);
        QCOMPARE(out.frames.size(), 3);

        QList<DecodedField> fields = decoder.explain(out.frames.at(0));
        // The fields cover the eight bytes in order: one byte each for unit and function, two each
        // for start, quantity and CRC. That puts the CRC at offset 6.
        QCOMPARE(fields.size(), 5);
        QCOMPARE(fields.first().name, QStringLiteral("Slave"));
        QCOMPARE(fields.first().value, QStringLiteral("1"));
        QCOMPARE(fields.at(1).offset, 1);
        QCOMPARE(fields.last().name, QStringLiteral("CRC"));
        // The bytes 84 0A are shown as one value, the low byte having been sent first.
        QCOMPARE(fields.last().value, QStringLiteral("0x0A84 OK"));
        QCOMPARE(fields.last().offset, 6);
        QCOMPARE(fields.last().length, 2);
        QVERIFY(!fields.last().error);

        fields = decoder.explain(out.frames.at(1));
        // The wrong value and the computed one appear together, and the error flag marks the
        // field.
        QCOMPARE(fields.last().value, QStringLiteral("0x0B84 (expected 0x0A84)"));
        QVERIFY(fields.last().error);

        // An incomplete frame has no CRC: its bytes after the unit are all PDU.
        fields = decoder.explain(out.frames.at(2));
        QCOMPARE(out.frames.at(2).status, FrameStatus::Incomplete);
        // Unit, function and a start address of which no byte has come, shown as a dash. The
        // fields after it are left out.
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields.at(2).name, QStringLiteral("Start"));
        QCOMPARE(fields.at(2).value, QStringLiteral("\u2014"));

        // A frame made by hand that the decoder never saw: explain() works from the frame it is
        // given and not from the decoder's buffers.
        DecodedFrame noise;
        noise.status = FrameStatus::Unrecognized;
        noise.raw = hexBytes("FFFE01");
        fields = decoder.explain(noise);
        QCOMPARE(fields.size(), 1);
        QCOMPARE(fields.first().name, QStringLiteral("Data"));
        QCOMPARE(fields.first().value, QStringLiteral("FF FE 01"));
        QCOMPARE(fields.first().offset, 0);
        QCOMPARE(fields.first().length, 3);
    }

    void explainAscii()
    {
        ModbusStreamDecoder decoder(Variant::Ascii);
        DecodeOutput out;
        // Three frames in one chunk: a whole one with a wrong LRC, two spaces of noise, and a
        // colon with a single digit, which makes no full byte.
        decoder.ingest(Rx, QString(), QByteArray(":010300000001FC\r\n  :0\r\n"), 0, stamp(0), &out);
        QCOMPARE(out.frames.size(), 3);
        QList<DecodedField> fields = decoder.explain(out.frames.at(0));
        QCOMPARE(fields.first().name, QStringLiteral("Note"));
        QCOMPARE(fields.first().value,
                 QStringLiteral("ASCII frame; offsets count the decoded bytes"));
        // The note stands for no bytes, hence the offset -1, and it moves the unit to the second
        // place in the list.
        QCOMPARE(fields.first().offset, -1);
        QCOMPARE(fields.at(1).name, QStringLiteral("Slave"));
        QCOMPARE(fields.at(1).offset, 0);
        QCOMPARE(fields.at(2).name, QStringLiteral("Function"));
        QCOMPARE(fields.at(2).offset, 1);
        QCOMPARE(fields.last().name, QStringLiteral("LRC"));
        // Offsets count decoded bytes. Six bytes from 01 to 01 precede the LRC, so it sits at 6
        // with a length of 1, though in the text it takes two characters.
        QCOMPARE(fields.last().offset, 6);
        QCOMPARE(fields.last().length, 1);
        QCOMPARE(fields.last().value, QStringLiteral("0xFC (expected 0xFB)"));
        QVERIFY(fields.last().error);
        // A malformed frame without a PDU: just its bytes.
        QCOMPARE(out.frames.at(2).status, FrameStatus::Malformed);
        fields = decoder.explain(out.frames.at(2));
        QCOMPARE(fields.size(), 1);
        QCOMPARE(fields.first().name, QStringLiteral("Data"));
        QCOMPARE(out.frames.at(2).summary, QStringLiteral("Malformed frame"));

        out = {};
        decoder.ingest(Rx, QString(), asciiFrame(hexBytes("010300000001")), 10, stamp(10), &out);
        fields = decoder.explain(single(out));
        QCOMPARE(fields.last().value, QStringLiteral("0xFB OK"));
        QVERIFY(!fields.last().error);
    }

    void explainTcp()
    {
        ModbusStreamDecoder decoder(Variant::Tcp);
        DecodeOutput out;
        decoder.ingest(Rx, QString(), hexBytes("000100000006010300000001"), 0, stamp(0), &out);
        QList<DecodedField> fields = decoder.explain(single(out));
        // Three header fields of two bytes each, then unit, function, start and quantity. TCP has
        // no checksum field, so the list ends with the PDU.
        QCOMPARE(fields.size(), 7);
        QCOMPARE(fields.at(0).name, QStringLiteral("Transaction"));
        QCOMPARE(fields.at(0).value, QStringLiteral("1"));
        QCOMPARE(fields.at(2).name, QStringLiteral("Length"));
        QCOMPARE(fields.at(2).offset, 4);
        QVERIFY(!fields.at(2).error);
        QCOMPARE(fields.at(3).name, QStringLiteral("Unit"));
        QCOMPARE(fields.at(3).offset, 6);
        QCOMPARE(fields.at(4).offset, 7);

        // The length field disagrees with the bytes: in error, unless the frame is incomplete.
        DecodedFrame frame = single(out);
        // Thirteen bytes now, seven of them behind the header, while the length field still says
        // six.
        frame.raw.append(char(0));
        QVERIFY(decoder.explain(frame).at(2).error);
        // A frame that was cut short is bound to be shorter than its length field says, so the
        // disagreement is not marked a second time.
        frame.status = FrameStatus::Incomplete;
        QVERIFY(!decoder.explain(frame).at(2).error);
        // Header and unit without a function code leave nothing to break down, so the bytes come
        // back as a single field.
        frame.raw = frame.raw.left(7);
        QCOMPARE(decoder.explain(frame).size(), 1);
    }

    // Random traffic on two peers per direction, cut into random chunks at random times.
    void fuzz_data()
    {
        QTest::addColumn<Variant>("variant");
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1; seed <= 12; ++seed) {
            QTest::addRow("rtu %u", seed) << Variant::Rtu << seed;
            QTest::addRow("ascii %u", seed) << Variant::Ascii << seed;
            QTest::addRow("tcp %u", seed) << Variant::Tcp << seed;
        }
    }

    void fuzz()
    {
        QFETCH(Variant, variant);
        QFETCH(quint32, seed);
        QRandomGenerator rng(seed);
        using Key = std::pair<FrameDirection, QString>;
        // Four streams, each direction with and without a peer name. They are fed in turns, so any
        // mixing of their buffers spoils the comparison at the end.
        const QList<Key> keys{{Rx, QString()},
                              {Rx, QStringLiteral("p2")},
                              {Tx, QString()},
                              {Tx, QStringLiteral("p2")}};
        QMap<Key, QByteArray> input;
        // Bytes handed in per stream, while got gathers the bytes that came back in frames. The
        // difference is what the decoder still holds.
        QMap<Key, qsizetype> fed;
        QMap<Key, QByteArray> got;
        for (const Key &key : keys)
            input[key] = randomStream(variant, rng, 60);

        ModbusStreamDecoder decoder(variant);
        const int maxBuffer = decoder.options().maxBuffer;
        DecodeOutput out;
        qint64 ms = 0;
        // The output is never cleared during the run, so each call adds the frames from the given
        // index on and none is counted twice.
        auto collect = [&](qsizetype from) {
            for (qsizetype i = from; i < out.frames.size(); ++i)
                got[{out.frames[i].direction, out.frames[i].peer}] += out.frames[i].raw;
        };
        bool left = true;
        while (left) {
            left = false;
            const Key key = keys.at(rng.bounded(keys.size()));
            const QByteArray &all = input[key];
            if (fed[key] < all.size()) {
                // A quarter of the chunks are single bytes, the rest 1 to 599, so frames arrive
                // both torn apart and several at a time. 599 is also more than the longest frame
                // of any variant.
                const int size = rng.bounded(4) == 0 ? 1 : rng.bounded(1, 600);
                const QByteArray chunk = all.mid(fed[key], size);
                // Goes by the size of the chunk and not by the drawn size, because mid() returns
                // less at the end of the input.
                fed[key] += chunk.size();
                const qsizetype before = out.frames.size();
                decoder.ingest(key.first, key.second, chunk, ms, stamp(ms), &out);
                collect(before);
                // A stream holds at most maxBuffer bytes plus a garbage run in the making.
                QVERIFY(fed[key] - got[key].size() <= maxBuffer + 255);
            }
            // One step in four jumps by 0 to 149 ms and may pass the 100 ms gap in the middle of a
            // frame. The others are 0 to 2 ms, so most neighbouring chunks join.
            ms += rng.bounded(4) == 0 ? rng.bounded(150) : rng.bounded(3);
            // Ticks come on about one step in five. In between, ingest() has to find the silences
            // by itself.
            if (rng.bounded(5) == 0) {
                const int wait = decoder.nextTimeoutMs(ms);
                QVERIFY(wait >= -1);
                const qsizetype before = out.frames.size();
                decoder.tick(ms, &out);
                collect(before);
            }
            // The loop goes on while any stream has bytes left. A step that picks a finished
            // stream feeds nothing but still lets time pass.
            for (const Key &k : keys)
                left = left || fed[k] < input[k].size();
        }
        const qsizetype before = out.frames.size();
        decoder.flush(&out);
        collect(before);

        // However the bytes were judged, each stream must come back complete and in order.
        for (const Key &key : keys)
            QCOMPARE(got[key], input[key]);
        QSet<qint64> seqs;
        // Counts the frames recognized as good. There are 4 streams of 60 items, 240 in all, of
        // which about 150 are left untouched; the bar below is 4 * 60 * 3 / 8 = 90, which leaves
        // room for frames lost to silences and to the noise beside them.
        int good = 0;
        for (int i = 0; i < out.frames.size(); ++i) {
            const DecodedFrame &f = out.frames.at(i);
            QCOMPARE(f.seq, i + 1);
            good += f.status == FrameStatus::Ok || f.status == FrameStatus::Exception;
            seqs.insert(f.seq);
            const int n = int(f.raw.size());
            // Every frame explains within its bytes (decoded bytes for an ASCII frame).
            const qsizetype image = FrameBytes::fieldImage(f).size();
            for (const DecodedField &field : decoder.explain(f)) {
                // Fields without a place in the bytes have a negative offset, and a field marked
                // as an error may point past the end, so neither is held to the limit.
                if (field.offset >= 0 && !field.error)
                    QVERIFY2(field.offset + field.length <= image,
                             qPrintable(QStringLiteral("%1: %2 at %3+%4")
                                            .arg(frameLine(f), field.name)
                                            .arg(field.offset)
                                            .arg(field.length)));
            }
            if (f.status == FrameStatus::Unrecognized) {
                // A noise run is cut at 256 bytes for all variants, and the limits by variant
                // below are for real frames.
                QVERIFY(n <= 256);
                continue;
            }
            switch (variant) {
            case Variant::Rtu:
                QVERIFY2(n <= 256, qPrintable(frameLine(f)));
                break;
            case Variant::Tcp:
                QVERIFY2(n <= 260, qPrintable(frameLine(f)));
                break;
            case Variant::Ascii:
                // However large the chunk, no frame is cut beyond the longest length.
                QVERIFY2(n <= 513, qPrintable(frameLine(f)));
                break;
            }
        }
        // Of the 5 in 8 reference frames left intact, most are found again among the noise.
        QVERIFY2(good >= 4 * 60 * 3 / 8, qPrintable(QString::number(good)));
        // A pairing must name a frame that was really given out, in the frames as well as in the
        // updates.
        for (const DecodedFrame &f : std::as_const(out.frames))
            QVERIFY(f.pairedSeq == 0 || seqs.contains(f.pairedSeq));
        for (const PairUpdate &p : std::as_const(out.pairs)) {
            QVERIFY(seqs.contains(p.requestSeq) && seqs.contains(p.responseSeq));
            // 2000 is the default pair window, and time never runs backwards in this test.
            QVERIFY(p.latencyMs >= 0 && p.latencyMs <= 2000);
        }
    }

    // A pymodbus client and server talk through a relay in the test, which feeds each
    // direction's chunks as they arrive (client to server as Tx) with the real clock.
    void live_data()
    {
        QTest::addColumn<Variant>("variant");
        QTest::newRow("rtu") << Variant::Rtu;
        QTest::newRow("ascii") << Variant::Ascii;
        QTest::newRow("tcp") << Variant::Tcp;
    }

    void live()
    {
        QFETCH(Variant, variant);
        const QString name = variant == Variant::Rtu     ? QStringLiteral("rtu")
                             : variant == Variant::Ascii ? QStringLiteral("ascii")
                                                         : QStringLiteral("tcp");
        const QString script = peerScript(QStringLiteral("modbus_live_peer.py"));
        ModbusStreamDecoder decoder(variant);
        DecodeOutput out;
        QElapsedTimer clock;
        clock.start();
        // All traffic enters the decoder here, with the time since the start as its millisecond
        // count. Silences are therefore real ones and depend on how the chunks arrive.
        auto feed = [&](FrameDirection direction, const QString &peer, const QByteArray &bytes) {
            decoder.ingest(direction, peer, bytes, clock.elapsed(), QDateTime::currentDateTime(),
                           &out);
        };

        // Two pseudo-terminal pairs with the test in the middle: the client opens port A of the
        // first, the test port B of it and port A of the second, and the server port B of the
        // second.
        testsupport::PtyPair clientPair;
        testsupport::PtyPair serverPair;
        QSerialPort clientSide;
        QSerialPort serverSide;
        QTcpServer listener;
        // A QPointer turns null when the socket is deleted, so a late answer can tell that the
        // client has gone.
        QPointer<QTcpSocket> fromClient;
        QTcpSocket toServer;
        QString serverWhere;
        QString clientWhere;
        if (variant == Variant::Tcp) {
            const quint16 serverPort = testsupport::freeLoopbackTcpPort();
            // Port 0 lets the system pick a free one, which the client is then told.
            QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
            serverWhere = QString::number(serverPort);
            clientWhere = QString::number(listener.serverPort());
        } else {
            QString error;
            QVERIFY2(clientPair.start(&error), qPrintable(error));
            QVERIFY2(serverPair.start(&error), qPrintable(error));
            for (QSerialPort *port : {&clientSide, &serverSide}) {
                port->setPortName(port == &clientSide ? clientPair.portB() : serverPair.portA());
                QVERIFY2(port->open(QIODevice::ReadWrite), qPrintable(port->errorString()));
            }
            connect(&clientSide, &QSerialPort::readyRead, this, [&] {
                const QByteArray bytes = clientSide.readAll();
                // The bytes are fed before they are passed on, so a request is in the decoder,
                // with its time, before the server can answer it.
                feed(Tx, QString(), bytes);
                serverSide.write(bytes);
            });
            connect(&serverSide, &QSerialPort::readyRead, this, [&] {
                const QByteArray bytes = serverSide.readAll();
                feed(Rx, QString(), bytes);
                clientSide.write(bytes);
            });
            serverWhere = serverPair.portB();
            clientWhere = clientPair.portA();
        }

        std::unique_ptr<QProcess> server =
            testsupport::startSystemPython({script, QStringLiteral("server"), name, serverWhere});
        // A failed QVERIFY returns from the function at once. The guard ends the server process on
        // that path as well.
        auto stopServer = qScopeGuard([&] {
            server->kill();
            server->waitForFinished(3000);
        });
        QString why;
        const std::optional<QByteArray> ready = testsupport::waitForPeerLine(server.get(), &why);
        QVERIFY2(ready, qPrintable(why));
        QCOMPARE(*ready, QByteArray("ready"));
        if (variant == Variant::Tcp) {
            // The server listens a moment after it says so.
            QVERIFY(testsupport::waitUntil(
                [&] {
                    QTcpSocket probe;
                    probe.connectToHost(QHostAddress::LocalHost, serverWhere.toUShort());
                    return probe.waitForConnected(100);
                },
                10000));
            connect(&listener, &QTcpServer::newConnection, this, [&] {
                fromClient = listener.nextPendingConnection();
                // Both directions use the client's address as their peer, so that requests and
                // answers belong together. The inner lambdas copy it, because this variable is
                // gone when they run.
                const QString peer = QStringLiteral("127.0.0.1:%1").arg(fromClient->peerPort());
                toServer.connectToHost(QHostAddress::LocalHost, serverWhere.toUShort());
                toServer.waitForConnected(3000);
                connect(fromClient, &QTcpSocket::readyRead, this, [&, peer] {
                    const QByteArray bytes = fromClient->readAll();
                    feed(Tx, peer, bytes);
                    toServer.write(bytes);
                });
                connect(&toServer, &QTcpSocket::readyRead, this, [&, peer] {
                    const QByteArray bytes = toServer.readAll();
                    feed(Rx, peer, bytes);
                    if (fromClient)
                        fromClient->write(bytes);
                });
            });
        } else {
            QTest::qWait(300); // let the server open its end before the first request
        }

        std::unique_ptr<QProcess> client =
            testsupport::startSystemPython({script, QStringLiteral("client"), name, clientWhere});
        // A server that went away ends the wait too: the client would only time out.
        QVERIFY(testsupport::waitUntil(
            [&] {
                // The wait does the ticking as well, so that frames held back for a silence are
                // ended while the peers are still talking.
                decoder.tick(clock.elapsed(), &out);
                return client->state() == QProcess::NotRunning ||
                       server->state() == QProcess::NotRunning;
            },
            30000));
        // The server is meant to run on until the guard stops it. If it has ended, its own output
        // says more than the client's failure would.
        QVERIFY2(server->state() == QProcess::Running,
                 qPrintable(testsupport::peerFailure(server.get())));
        // The client prints one line for each step: six that succeed and a last one that must end
        // in an error, the exception counted below.
        const QList<QByteArray> steps = client->readAllStandardOutput().trimmed().split('\n');
        QVERIFY2(steps == (QList<QByteArray>{"ok", "ok", "ok", "ok", "ok", "ok", "error"}),
                 qPrintable(steps.join(' ') + '\n' + testsupport::peerFailure(client.get())));
        decoder.flush(&out);

        // A request learns of its answer through the pair update.
        QSet<qint64> answered;
        for (const PairUpdate &p : std::as_const(out.pairs))
            answered.insert(p.requestSeq);
        int requests = 0;
        int exceptions = 0;
        for (const DecodedFrame &f : std::as_const(out.frames)) {
            QVERIFY2(f.status == FrameStatus::Ok || f.status == FrameStatus::Exception,
                     qPrintable(frameLine(f) + QLatin1Char(' ') + f.summary));
            // Client to server is fed as Tx, so the role read from each frame has to agree with
            // the way it travelled.
            QCOMPARE(f.modbus.isResponse, f.direction == Rx);
            QVERIFY2(f.direction == Tx ? answered.contains(f.seq) : f.pairedSeq != 0,
                     qPrintable(f.summary));
            requests += f.direction == Tx;
            exceptions += f.status == FrameStatus::Exception;
        }
        // Seven steps make seven requests and seven answers. Any retry, split or leftover bytes
        // would change these totals.
        QCOMPARE(requests, 7);
        QCOMPARE(out.frames.size(), 14);
        QCOMPARE(out.pairs.size(), 7);
        QCOMPARE(exceptions, 1);
        QCOMPARE(out.frames.last().summary,
                 QStringLiteral("Slave 1 \u00B7 Exception 02 Illegal Data Address (Read Holding "
                                "Registers)"));
    }

    // pymodbus's frames in one chunk and byte by byte: same cuts, every answer paired.
    void pymodbusSequences_data()
    {
        QTest::addColumn<Variant>("variant");
        QTest::newRow("rtu") << Variant::Rtu;
        QTest::newRow("ascii") << Variant::Ascii;
        QTest::newRow("tcp") << Variant::Tcp;
    }

    void pymodbusSequences()
    {
        QFETCH(Variant, variant);
        QString error;
        const QList<PeerFrame> peer = loadPeerFrames(&error);
        QVERIFY2(!peer.isEmpty(), qPrintable(error));

        // Holds the summaries of the first pass, fed in whole chunks, against which the bytewise
        // pass is compared.
        QStringList reference;
        for (const bool bytewiseFeed : {false, true}) {
            ModbusStreamDecoder decoder(variant);
            DecodeOutput out;
            qint64 ms = 0;
            for (const PeerFrame &f : peer) {
                const QByteArray bytes = variant == Variant::Rtu     ? f.rtu
                                         : variant == Variant::Ascii ? f.ascii
                                                                     : f.tcp;
                const FrameDirection direction = f.kind == QLatin1String("request") ? Tx : Rx;
                // The clock moves 10 ms per frame, and the bytes of one frame share their time.
                // Each answer therefore comes 10 ms after its request, and no silence falls
                // between two frames.
                ms += 10;
                if (bytewiseFeed) {
                    for (const char c : bytes)
                        decoder.ingest(direction, QString(), QByteArray(1, c), ms, stamp(ms), &out);
                } else {
                    decoder.ingest(direction, QString(), bytes, ms, stamp(ms), &out);
                }
            }
            decoder.flush(&out);
            QCOMPARE(out.frames.size(), peer.size());
            QStringList lines;
            for (int i = 0; i < peer.size(); ++i) {
                const DecodedFrame &f = out.frames.at(i);
                const bool request = peer.at(i).kind == QLatin1String("request");
                const bool exception = peer.at(i).kind == QLatin1String("exception");
                QCOMPARE(f.status, exception ? FrameStatus::Exception : FrameStatus::Ok);
                QCOMPARE(f.modbus.isResponse, !request);
                QCOMPARE(int(f.modbus.unit), peer.at(i).unit);
                QCOMPARE(int(f.modbus.function), peer.at(i).function);
                if (!request) {
                    // The frames alternate between request and answer, so the frame just before an
                    // answer has to be its request.
                    QCOMPARE(f.pairedSeq, out.frames.at(i - 1).seq);
                    QCOMPARE(f.latencyMs, 10);
                }
                QVERIFY(!decoder.explain(f).isEmpty());
                lines << f.summary;
            }
            QCOMPARE(out.pairs.size(), peer.size() / 2);
            // In the first round the list is compared with itself; the check has its effect in the
            // second.
            if (reference.isEmpty())
                reference = lines;
            QCOMPARE(lines, reference);
        }
        // A few summaries from the protocol's point of view.
        QCOMPARE(reference.at(0), QStringLiteral("Slave 1 \u00B7 Read Coils 00020-00029 (10)"));
        QCOMPARE(reference.at(1), QStringLiteral("Slave 1 \u00B7 Read Coils \u2192 10 coil(s)"));
        // Odd places hold answers. This one has 125 registers, the most a single read can return.
        QCOMPARE(reference.at(7),
                 QStringLiteral("Slave 2 \u00B7 Read Holding Registers \u2192 125 register(s)"));
        QCOMPARE(reference.at(21), QStringLiteral("Slave 5 \u00B7 Exception 02 Illegal Data "
                                                  "Address (Read Holding Registers)"));
    }

    // A function 8 echo carries its request's bytes, so the bytes cannot tell it from a
    // request: only the pairing and the direction can. A request sent again before any answer
    // (a client's retry) is still a request, and the echo that follows in the other direction
    // answers it, also when one silence (or the end) finishes both.
    void diagnosticsEchoes_data()
    {
        QTest::addColumn<Variant>("variant");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<bool>("endByFlush");
        QTest::newRow("rtu") << Variant::Rtu << false << false;
        QTest::newRow("rtu, retry") << Variant::Rtu << true << false;
        QTest::newRow("rtu, retry, end") << Variant::Rtu << true << true;
        QTest::newRow("ascii, retry") << Variant::Ascii << true << false;
        QTest::newRow("tcp, retry") << Variant::Tcp << true << true;
    }

    void diagnosticsEchoes()
    {
        QFETCH(Variant, variant);
        QFETCH(bool, retry);
        QFETCH(bool, endByFlush);
        QString error;
        const QList<PeerFrame> peer = loadPeerFrames(&error, QStringLiteral("diagnostics"));
        // At least two exchanges, so that requests left over from the first could be mistaken for
        // those of the second.
        QVERIFY2(peer.size() >= 4, qPrintable(error));
        auto bytesOf = [variant](const PeerFrame &f) {
            return variant == Variant::Rtu ? f.rtu : variant == Variant::Ascii ? f.ascii : f.tcp;
        };
        ModbusStreamDecoder decoder(variant);
        DecodeOutput out;
        QList<FrameDirection> expected;
        qint64 ms = 1000;
        // Takes the frames two at a time, the request at i and its echo at i + 1.
        for (int i = 0; i + 1 < peer.size(); i += 2) {
            decoder.ingest(Tx, QString(), bytesOf(peer.at(i)), ms, stamp(ms), &out);
            expected << Tx;
            qint64 at = ms;
            if (retry) {
                // 300 ms is past the silence gap of 100 but within the pair window of 2000, so the
                // first request is complete and still waiting when it is sent again.
                at += 300;
                decoder.ingest(Tx, QString(), bytesOf(peer.at(i)), at, stamp(at), &out);
                expected << Tx;
            }
            // The echo comes 10 ms after the last request, before a silence could end that one. A
            // request that is still held back at this point is finished together with its echo,
            // and the pairing must work then too.
            at += 10;
            decoder.ingest(Rx, QString(), bytesOf(peer.at(i + 1)), at, stamp(at), &out);
            expected << Rx;
            if (endByFlush)
                decoder.flush(&out);
            else
                decoder.tick(at + decoder.options().silenceGapMs, &out);
            // Even with a retry an exchange is over after 300 + 10 + 100 = 410 ms, well before the
            // next one starts.
            ms += 1000;
        }
        QCOMPARE(out.frames.size(), expected.size());
        // The requests sent since the last answer. An echo may pair with either copy of a repeated
        // request, and clearing the set makes a match with an earlier exchange fail.
        QSet<qint64> requests;
        for (int i = 0; i < expected.size(); ++i) {
            const DecodedFrame &f = out.frames.at(i);
            QCOMPARE(f.direction, expected.at(i));
            QCOMPARE(f.status, FrameStatus::Ok);
            QCOMPARE(int(f.modbus.function), 8);
            QCOMPARE(f.modbus.isResponse, expected.at(i) == Rx);
            if (expected.at(i) == Tx) {
                requests.insert(f.seq);
            } else {
                QVERIFY2(requests.contains(f.pairedSeq), qPrintable(f.summary));
                requests.clear();
            }
        }
        // One pair for each exchange, with or without a retry: the second copy of a request gets
        // no answer of its own.
        QCOMPARE(out.pairs.size(), peer.size() / 2);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included below
// it; without that its meta object would be missing and the slots could not be run.
PELORIN_TEST_MAIN(TestModbusStreamDecoder)
#include "tst_modbus_stream_decoder.moc"
