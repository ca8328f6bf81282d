/*
 * Feeds byte chunks with explicit millisecond times to FrameSplitter and checks the pieces it
 * cuts, so that no test waits on a real clock. Bytes go in through ingest(), time passes through
 * tick(), and flush() forces out what is still held. Most checks compare a compact text of the
 * pieces, and several also join the pieces' bytes again to show that nothing was lost, repeated or
 * reordered. The later tests go through TemplateStreamDecoder, which adds separate streams,
 * numbering and deadlines. The last one runs random templates over random bytes and uses
 * FrameInterpreter as a second opinion on the frames called good.
 */
#include "decode/frame_splitter.h"

#include "modbus_peer.h"
#include "modbus_stream_helpers.h"
#include "support/test_support.h"

#include <QRandomGenerator>

// Lets a FrameTemplate be stored in a QVariant, which is how QTest keeps the values of a data
// column.
Q_DECLARE_METATYPE(FrameTemplate)

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a typo in a test string gives
// fewer bytes, not an error.
QByteArray hex(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1());
}

// The fixed length counts the header too: AA55 plus four more bytes make the 6.
FrameTemplate headerFixed()
{
    FrameTemplate t;
    t.name = QStringLiteral("fixed");
    t.framing = FramingKind::HeaderFixed;
    t.header = hex(QStringLiteral("AA55"));
    t.fixedLength = 6;
    return t;
}

// The length field keeps the template's defaults. As the cases show, that is one byte right after
// the header which counts the payload only, so AA55 01 with a 16-bit sum claims 2 + 1 + 1 + 2 = 6
// bytes.
FrameTemplate headerLength(ChecksumKind checksum)
{
    FrameTemplate t;
    t.name = QStringLiteral("length");
    t.framing = FramingKind::HeaderLength;
    t.header = hex(QStringLiteral("AA55"));
    t.checksum.kind = checksum;
    t.maxFrameBytes = 64;
    return t;
}

// The delimiter keeps its default, which the cases below rely on being 0D0A. With an empty header
// a frame may start at any byte.
FrameTemplate delimited(const QByteArray &header, int maxFrameBytes = 1024)
{
    FrameTemplate t;
    t.name = QStringLiteral("lines");
    t.framing = FramingKind::Delimiter;
    t.header = header;
    t.maxFrameBytes = maxFrameBytes;
    return t;
}

// The gap keeps its default, and the expected timeouts below depend on it being 20 ms.
FrameTemplate idleGap()
{
    FrameTemplate t;
    t.name = QStringLiteral("gap");
    t.framing = FramingKind::IdleGap;
    return t;
}

QString pieceText(const FrameSplitter::Piece &p)
{
    // Indexed by the number of the status, so the order here must follow the order of the
    // FrameStatus enumerators.
    static const char *const names[] = {"Ok",        "Exception",  "ChecksumError",
                                        "Malformed", "Incomplete", "Unrecognized"};
    // Up to 16 bytes are written in hex. Longer pieces show only their size, such as "#300", which
    // keeps failure messages readable.
    const QString bytes = p.bytes.size() > 16 ? QStringLiteral("#%1").arg(p.bytes.size())
                                              : QString::fromLatin1(p.bytes.toHex().toUpper());
    return QStringLiteral("%1:%2@%3").arg(QLatin1String(names[int(p.status)]), bytes).arg(p.ms);
}

// An empty list gives an empty string, which is what a step without pieces has as its expected
// result.
QString piecesText(const QList<FrameSplitter::Piece> &pieces)
{
    QStringList parts;
    for (const FrameSplitter::Piece &p : pieces)
        parts << pieceText(p);
    return parts.join(QLatin1Char(' '));
}

} // namespace

// QTest runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row.
class TestFrameSplitter : public QObject
{
    Q_OBJECT

private slots:
    // Steps: "i HEX @T" ingest ("*N:XX" for N bytes XX), "t @T" tick, "f" flush,
    // "n @T" nextTimeoutMs, "idle". Each step gives one line of pieces "Status:HEX@ms".
    void cases_data()
    {
        // QFETCH finds the columns by these names, so they must match the variables in cases(),
        // and so must the types.
        QTest::addColumn<FrameTemplate>("t");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("results");

        QTest::newRow("noise then frame") << headerFixed() << QStringList{"i 0011AA5501020304 @7"}
                                          << QStringList{"Unrecognized:0011@7 Ok:AA5501020304@7"};
        // The default frame timeout is 100 ms: at 99 the partial frame is still held, at 100 the
        // tick gives it up and the splitter is idle.
        QTest::newRow("partial frame times out")
            << headerFixed() << QStringList{"i AA5501 @0", "n @0", "t @99", "t @100", "idle"}
            << QStringList{"", "100", "", "Incomplete:AA5501@0", "1"};
        // The overdue partial must be ended before the new bytes are added. Otherwise AA5501 and
        // the next AA5501 would join into a false frame of six bytes.
        QTest::newRow("old partial ends at the next ingest")
            << headerFixed() << QStringList{"i AA5501 @0", "i AA5501020304 @150"}
            << QStringList{"", "Incomplete:AA5501@0 Ok:AA5501020304@150"};
        // The last AA could be the first half of a header, so it cannot be judged yet. The flush
        // hands it out together with the noise before it.
        QTest::newRow("bytes without a header wait in garbage")
            << headerFixed() << QStringList{"i 010203AA @0", "idle", "f"}
            << QStringList{"", "0", "Unrecognized:010203AA@0"};
        // Noise is handed out in runs of at most 256 bytes, so a stream that never shows a header
        // cannot pile up: 256 leave at once and 44 wait for the flush.
        QTest::newRow("300 bytes without a header")
            << headerFixed() << QStringList{"i *300:11 @0", "f"}
            << QStringList{"Unrecognized:#256@0", "Unrecognized:#44@0"};
        QTest::newRow("two frames in one call")
            << headerFixed() << QStringList{"i AA5501020304AA5505060708 @5"}
            << QStringList{"Ok:AA5501020304@5 Ok:AA5505060708@5"};
        // A piece carries the time at which its first byte came, so the frame completed at 3 is
        // still stamped 1.
        QTest::newRow("frame over two calls")
            << headerFixed() << QStringList{"i 00AA55 @1", "i 01020304 @3"}
            << QStringList{"", "Unrecognized:00@1 Ok:AA5501020304@1"};

        // The first header claims 2 + 1 + 5 + 2 = 10 bytes, which are all there but have a wrong
        // sum. The search goes on inside it and finds AA5500 with the sum FF (AA + 55 + 00), low
        // byte first. The two zeros left over are noise.
        QTest::newRow("damaged head with a frame inside")
            << headerLength(ChecksumKind::Sum16) << QStringList{"i AA5505AA5500FF000000 @0", "f"}
            << QStringList{"Unrecognized:AA5505@0 Ok:AA5500FF00@0", "Unrecognized:0000@0"};
        // The sum should be 0107 but zeros are stored. With no other header inside, there is
        // nothing to wait for and the whole claim is reported as one damaged frame.
        QTest::newRow("damaged head alone")
            << headerLength(ChecksumKind::Sum16) << QStringList{"i AA5501070000 @0"}
            << QStringList{"ChecksumError:AA5501070000@0"};
        // The head's 10 bytes are complete but wrong. The header inside claims 2 + 1 + 9 + 2 = 14
        // bytes and has only 7, so the verdict waits. Once the flush rules that candidate out, the
        // head is reported whole.
        QTest::newRow("damaged head waits for a later candidate")
            << headerLength(ChecksumKind::Sum16) << QStringList{"i AA5505AA550900000000 @0", "f"}
            << QStringList{"", "ChecksumError:AA5505AA550900000000@0"};
        // The trailer adds one byte, so the head now claims 11 bytes. There is no 0D among them,
        // and the wrong trailer is reported as Malformed, not as ChecksumError.
        FrameTemplate withTrailer = headerLength(ChecksumKind::Sum16);
        withTrailer.trailer = hex(QStringLiteral("0D"));
        QTest::newRow("waiting head with a wrong trailer ends malformed")
            << withTrailer << QStringList{"i AA5505AA55090000000000 @0", "f"}
            << QStringList{"", "Malformed:AA5505AA55090000000000@0"};
        // The head claims 2 + 1 + 16 + 2 = 21 bytes and only 8 have come. The complete inner frame
        // with its matching 16-bit sum is proof enough to drop the head without waiting for the
        // rest.
        QTest::newRow("wide checksum: later frame wins at once")
            << headerLength(ChecksumKind::Sum16) << QStringList{"i AA5510AA5500FF00 @0"}
            << QStringList{"Unrecognized:AA5510@0 Ok:AA5500FF00@0"};
        // An 8-bit sum matches random bytes about once in 256 times, so the inner frame alone does
        // not overrule a head that is still incomplete. The flush tells that no more bytes will
        // come and settles it.
        QTest::newRow("narrow checksum at the end waits for a final pass")
            << headerLength(ChecksumKind::Sum8) << QStringList{"i AA5510AA5500FF @0", "f"}
            << QStringList{"", "Unrecognized:AA5510@0 Ok:AA5500FF@0"};
        // Here the next header directly behind the inner frame serves as the proof, so the frame
        // comes out in the same call. The header itself then stays as a partial frame.
        QTest::newRow("narrow checksum with a header after it")
            << headerLength(ChecksumKind::Sum8) << QStringList{"i AA5510AA5500FFAA55 @0", "f"}
            << QStringList{"Unrecognized:AA5510@0 Ok:AA5500FF@0", "Incomplete:AA55@0"};
        // The timeout makes the same final pass as a flush: the complete inner frame is given as
        // Ok, and the head is not reported as Incomplete.
        QTest::newRow("no checksum at the end waits too")
            << headerLength(ChecksumKind::None) << QStringList{"i AA5510AA5500 @0", "t @100"}
            << QStringList{"", "Unrecognized:AA5510@0 Ok:AA5500@0"};
        // The length FF claims 2 + 1 + 255 + 2 = 260 bytes, over the limit of 64, so the header is
        // rejected at once and the frame behind it is found without a wait.
        QTest::newRow("length beyond the maximum")
            << headerLength(ChecksumKind::Sum16) << QStringList{"i AA55FFAA5500FF00 @0"}
            << QStringList{"Unrecognized:AA55FF@0 Ok:AA5500FF00@0"};

        QTest::newRow("delimiter with header")
            << delimited(hex(QStringLiteral("AA"))) << QStringList{"i 01AA020D0A @0"}
            << QStringList{"Unrecognized:01@0 Ok:AA020D0A@0"};
        QTest::newRow("delimiter without header")
            << delimited(QByteArray()) << QStringList{"i 01AA020D0A @0"}
            << QStringList{"Ok:01AA020D0A@0"};
        // After 8 bytes without a delimiter the run is cut as Malformed. The ninth byte starts a
        // new frame, which then times out.
        QTest::newRow("delimiter size limit")
            << delimited(QByteArray(), 8) << QStringList{"i 010203040506070809 @0", "t @100"}
            << QStringList{"Malformed:0102030405060708@0", "Incomplete:09@0"};
        // A delimiter split over two calls must still be seen: 0D ends the first chunk and 0A
        // opens the second.
        QTest::newRow("delimiter over pieces")
            << delimited(QByteArray()) << QStringList{"i 01020D @4", "n @4", "i 0A @9"}
            << QStringList{"", "100", "Ok:01020D0A@4"};

        // The chunk at 30 comes more than 20 ms after the first, so ingest itself closes the old
        // frame, with no tick in between. The tick at 50 closes the second one, and -1 means that
        // no deadline is left.
        QTest::newRow("idle gap") << idleGap() << QStringList{"i 0102 @0", "n @0",  "i 0304 @30",
                                                              "n @30",     "t @50", "n @50"}
                                  << QStringList{"", "20", "Ok:0102@0", "20", "Ok:0304@30", "-1"};
    }

    // Runs the small step language of the table: each step calls one splitter method and adds one
    // line to the results, which are compared as a whole at the end.
    void cases()
    {
        QFETCH(FrameTemplate, t);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, results);
        FrameSplitter splitter(t);
        QByteArray in;
        QByteArray out;
        QStringList got;
        for (const QString &step : std::as_const(steps)) {
            const QStringList words = step.split(QLatin1Char(' '));
            // Steps without an "@T" word, such as "f" and "idle", get time 0, which they do not
            // use.
            const qint64 at =
                words.last().startsWith(QLatin1Char('@')) ? words.last().mid(1).toLongLong() : 0;
            QList<FrameSplitter::Piece> pieces;
            if (words.first() == QLatin1String("i")) {
                QByteArray bytes;
                if (words.at(1).startsWith(QLatin1Char('*'))) {
                    const QStringList parts = words.at(1).mid(1).split(QLatin1Char(':'));
                    // "*300:11" becomes 300 bytes of 0x11.
                    bytes = QByteArray(parts.at(0).toInt(), hex(parts.at(1)).at(0));
                } else {
                    bytes = hex(words.at(1));
                }
                in += bytes;
                pieces = splitter.ingest(bytes, at, QDateTime::fromMSecsSinceEpoch(at));
            } else if (words.first() == QLatin1String("t")) {
                pieces = splitter.tick(at);
            } else if (words.first() == QLatin1String("f")) {
                pieces = splitter.flush();
            } else if (words.first() == QLatin1String("n")) {
                // This step and "idle" add their own result line and skip the rest of the loop,
                // which would otherwise add a second line for an empty list of pieces.
                got << QString::number(splitter.nextTimeoutMs(at));
                continue;
            } else if (words.first() == QLatin1String("idle")) {
                got << QString::number(splitter.idle());
                continue;
            }
            for (const FrameSplitter::Piece &p : std::as_const(pieces)) {
                // Each ingest gets the same instant as milliseconds and as a QDateTime, so a piece
                // that mixed the two from different calls would show here.
                QCOMPARE(p.time, QDateTime::fromMSecsSinceEpoch(p.ms));
                out += p.bytes;
            }
            got << piecesText(pieces);
        }
        QCOMPARE(got, results);
        // Only an idle splitter has handed out everything, so the bytes can be compared in full
        // just then.
        if (splitter.idle())
            QCOMPARE(out, in);
    }

    // A long frame fed byte by byte, and the bounds on what waits without a header.
    void bytewiseLongFrame()
    {
        // A two-byte length of 0FA0 is 4000, the 2000 repeats of AA55 below. With header, length
        // and sum the frame has 2 + 2 + 4000 + 2 = 4006 bytes, within the limit of 4096.
        FrameTemplate t = headerLength(ChecksumKind::Sum16);
        t.length.width = 2;
        t.maxFrameBytes = 4096;
        // The payload is full of headers whose length fields are far too large.
        QByteArray frame = hex(QStringLiteral("AA550FA0"));
        for (int i = 0; i < 2000; ++i)
            frame += hex(QStringLiteral("AA55"));
        quint32 sum = 0;
        for (const char c : frame)
            sum += quint8(c);
        // Only the low 16 bits are stored, low byte first: the total 510430 is 7C9DE in hex, so DE
        // C9 is appended.
        frame.append(char(sum & 0xFF)).append(char((sum >> 8) & 0xFF));
        FrameSplitter splitter(t);
        QList<FrameSplitter::Piece> pieces;
        // The time moves 1 ms for every 50 bytes, so the last byte comes at 80 ms, before the
        // default timeout of 100 ms could end the frame.
        for (int i = 0; i < frame.size(); ++i)
            pieces += splitter.ingest(frame.mid(i, 1), i / 50, QDateTime());
        QCOMPARE(piecesText(pieces), QStringLiteral("Ok:#4006@0"));
        QVERIFY(splitter.idle());
    }

    // One-byte header, every third byte a false header claiming 4080 bytes, so that
    // thousands of candidates wait at once; with a 16-bit sum a later frame wins as soon as
    // it is whole, with an 8-bit sum it needs the next header or the end as proof.
    void overlappingClaims_data()
    {
        QTest::addColumn<int>("sumBytes");
        QTest::addColumn<int>("frameAt"); // -1: no valid frame in the stream
        QTest::newRow("16-bit sum, claims only") << 2 << -1;
        // The claims repeat every 3 bytes, so 30 and 4500 put the frame between two of them
        // without splitting one. 4500 lies beyond the 4080 bytes that the first header claims.
        QTest::newRow("16-bit sum, frame inside the first claim") << 2 << 30;
        QTest::newRow("16-bit sum, frame after the first claim") << 2 << 4500;
        QTest::newRow("8-bit sum, claims only") << 1 << -1;
        QTest::newRow("8-bit sum, frame inside the first claim") << 1 << 30;
    }

    // Feeds one stream whole, byte by byte and in sevens, and expects the same pieces each time:
    // the result must not depend on how the bytes were cut on arrival.
    void overlappingClaims()
    {
        QFETCH(int, sumBytes);
        QFETCH(int, frameAt);
        FrameTemplate t;
        t.name = QStringLiteral("claims");
        t.framing = FramingKind::HeaderLength;
        t.header = hex(QStringLiteral("AA"));
        t.length.offset = 1;
        t.length.width = 2;
        // The length now counts the whole frame with header and sum, so 0FF0 claims 4080 bytes and
        // the real frame stores its own size.
        t.length.scope = LengthScope::WholeFrame;
        t.checksum.kind = sumBytes == 2 ? ChecksumKind::Sum16 : ChecksumKind::Sum8;
        t.maxFrameBytes = 4096;

        QByteArray stream;
        // Ends at exactly 9000 bytes, which makes 3000 false headers.
        while (stream.size() < 9000)
            stream += hex(QStringLiteral("AA0FF0"));
        // With a 16-bit sum this is AA 00 08 11 22 33, which adds up to 0118, so 18 01 follows and
        // the size is 8. With an 8-bit sum the length is 07, the single sum byte is 17 and the
        // size is 7.
        QByteArray frame =
            hex(QStringLiteral("AA00")) + char(6 + sumBytes) + hex(QStringLiteral("112233"));
        quint32 sum = 0;
        for (const char c : frame)
            sum += quint8(c);
        frame.append(char(sum & 0xFF));
        if (sumBytes == 2)
            frame.append(char((sum >> 8) & 0xFF));
        if (frameAt >= 0)
            stream.insert(frameAt, frame);

        // The frame is also handed out as soon as it is proven: with the byte that ends it
        // (16-bit sum) or with the next header byte after it (8-bit sum).
        qsizetype provenAt = -1;
        // Each run gets a fresh splitter and a constant time of 0, so no timeout takes part and
        // only the bytes and the final flush decide the pieces.
        auto feed = [&](qsizetype piece) {
            FrameSplitter splitter(t);
            QList<FrameSplitter::Piece> pieces;
            for (qsizetype at = 0; at < stream.size(); at += piece) {
                const QList<FrameSplitter::Piece> got = splitter.ingest(
                    QByteArrayView(stream).sliced(at, qMin(piece, stream.size() - at)), 0,
                    QDateTime());
                for (const FrameSplitter::Piece &p : got) {
                    // Only in the byte-by-byte run is the chunk's offset also the index of the
                    // byte that gave the proof. Pieces from the flush are not looked at here, so a
                    // frame proven that late would leave -1.
                    if (p.status == FrameStatus::Ok && piece == 1)
                        provenAt = at;
                }
                pieces += got;
            }
            pieces += splitter.flush();
            return pieces;
        };
        const QList<FrameSplitter::Piece> whole = feed(stream.size());
        const QString text = piecesText(whole);
        QCOMPARE(piecesText(feed(1)), text);
        QCOMPARE(piecesText(feed(7)), text);
        // Both sums lead to index 37: 30 + 8 - 1 with the 16-bit sum, and 30 + 7 - 1 plus the next
        // header byte with the 8-bit one.
        if (frameAt == 30)
            QCOMPARE(provenAt, frameAt + frame.size() - 1 + (sumBytes == 1 ? 1 : 0));
        QByteArray joined;
        int found = 0;
        for (const FrameSplitter::Piece &p : whole) {
            joined += p.bytes;
            if (p.status == FrameStatus::Ok) {
                QCOMPARE(p.bytes, frame);
                ++found;
            }
        }
        // The pieces in order must give back the stream, so false claims come out as noise or
        // damaged frames and are not dropped.
        QCOMPARE(joined, stream);
        QCOMPARE(found, frameAt >= 0 ? 1 : 0);
    }

    void decoderStreams()
    {
        // Three streams, told apart by direction and peer, each hold a partial piece. Mixed into
        // one, these seven bytes would begin with a complete six-byte frame, so the empty list
        // below shows that they are kept apart.
        TemplateStreamDecoder decoder(headerFixed());
        DecodeOutput out;
        decoder.ingest(FrameDirection::Tx, QString(), hex(QStringLiteral("AA5501")), 0, QDateTime(),
                       &out);
        decoder.ingest(FrameDirection::Rx, QString(), hex(QStringLiteral("AA55")), 0, QDateTime(),
                       &out);
        decoder.ingest(FrameDirection::Rx, QStringLiteral("b"), hex(QStringLiteral("0203")), 0,
                       QDateTime(), &out);
        QVERIFY(out.frames.isEmpty());
        // All three were fed at 0 with a timeout of 100, so 60 ms are left at 40.
        QCOMPARE(decoder.nextTimeoutMs(40), 60);
        decoder.tick(100, &out);
        QCOMPARE(out.frames.size(), 3);
        // Rx streams first, then Tx; numbers shared by all streams.
        QCOMPARE(out.frames.at(0).direction, FrameDirection::Rx);
        QVERIFY(out.frames.at(0).peer.isEmpty());
        QCOMPARE(out.frames.at(1).peer, QStringLiteral("b"));
        QCOMPARE(out.frames.at(2).direction, FrameDirection::Tx);
        QCOMPARE(out.frames.at(2).seq, 3);
        QCOMPARE(out.frames.at(2).status, FrameStatus::Incomplete);
        // The stream of peer "b" never had a header, so its bytes count as noise. The other Rx
        // stream had one and is an incomplete frame without fields, so its summary gives just the
        // size.
        QCOMPARE(out.frames.at(1).summary, QStringLiteral("2 unrecognized bytes"));
        QCOMPARE(out.frames.at(0).summary, QStringLiteral("2 bytes"));
        QCOMPARE(decoder.nextTimeoutMs(100), -1);
        QVERIFY(out.pairs.isEmpty());

        // The decoder appends to the output it is given, so it must be emptied before the frames
        // are counted again.
        out = {};
        decoder.ingest(FrameDirection::Rx, QString(), hex(QStringLiteral("AA5501")), 200,
                       QDateTime(), &out);
        // A reset drops the held bytes without reporting them, but the numbering goes on: the next
        // frame gets 4, not 1.
        decoder.reset();
        QCOMPARE(decoder.nextTimeoutMs(200), -1);
        decoder.ingest(FrameDirection::Rx, QString(), hex(QStringLiteral("AA5501020304")), 300,
                       QDateTime(), &out);
        QCOMPARE(out.frames.size(), 1);
        QCOMPARE(out.frames.first().seq, 4);
        QCOMPARE(out.frames.first().pairedSeq, 0);
        QCOMPARE(out.frames.first().latencyMs, -1);
        QCOMPARE(decoder.nextTimeoutMs(300), -1); // a complete frame leaves no stream

        // Noise has no structure to explain, so one "Data" row covers all of its bytes.
        DecodedFrame noise;
        noise.status = FrameStatus::Unrecognized;
        noise.raw = hex(QStringLiteral("00FF"));
        const QList<DecodedField> rows = decoder.explain(noise);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().name, QStringLiteral("Data"));
        QCOMPARE(rows.first().value, QStringLiteral("00 FF"));
        QCOMPARE(rows.first().length, 2);

        TemplateStreamDecoder gap(idleGap());
        gap.ingest(FrameDirection::Rx, QString(), hex(QStringLiteral("01")), 10, QDateTime(), &out);
        QCOMPARE(gap.nextTimeoutMs(10), 20);
    }

    // The decoder's deadline is the earliest over the streams that hold bytes, whichever
    // stream comes first in order.
    void decoderDeadlineIsTheEarliest()
    {
        TemplateStreamDecoder decoder(headerFixed());
        DecodeOutput out;
        decoder.ingest(FrameDirection::Tx, QString(), hex(QStringLiteral("AA55")), 0, QDateTime(),
                       &out);
        decoder.ingest(FrameDirection::Rx, QString(), hex(QStringLiteral("AA55")), 30, QDateTime(),
                       &out);
        // The Tx stream is due at 100 and the Rx stream at 130. At 40 the answer must be 60, from
        // Tx, although Rx comes first in the order. After the tick at 100 only Rx is left, with 30
        // ms to go.
        QCOMPARE(decoder.nextTimeoutMs(40), 60);
        decoder.tick(100, &out);
        QCOMPARE(out.frames.size(), 1);
        QCOMPARE(out.frames.first().direction, FrameDirection::Tx);
        QCOMPARE(decoder.nextTimeoutMs(100), 30);
    }

    // Frames pymodbus builds decode with a template describing Modbus RTU, fed with gaps.
    void pymodbusRtu()
    {
        QString error;
        const QList<PeerFrame> peer = loadPeerFrames(&error);
        // An empty list would let the loops below pass without checking anything, and the damaged
        // frame at the end is made from the first entry.
        QVERIFY2(!peer.isEmpty(), qPrintable(error));
        FrameTemplate t = idleGap();
        t.name = QStringLiteral("Modbus RTU");
        t.checksum.kind = ChecksumKind::Crc;
        t.checksum.crc = CrcCatalog::Crc16Modbus;
        // Modbus RTU sends the low byte of its CRC first.
        t.checksum.order = Endian::Little;
        t.maxFrameBytes = 256;
        FieldSpec unit;
        unit.name = QStringLiteral("Unit");
        FieldSpec function;
        function.name = QStringLiteral("Function");
        function.offset = 1;
        t.fields << unit << function;
        QVERIFY(t.validate());
        TemplateStreamDecoder decoder(t);
        DecodeOutput out;
        qint64 now = 0;
        for (const PeerFrame &f : peer) {
            // Chunks of 7 bytes 1 ms apart, then silence until the next frame.
            for (int at = 0; at < f.rtu.size(); at += 7) {
                decoder.ingest(FrameDirection::Rx, QString(), f.rtu.mid(at, 7), now, QDateTime(),
                               &out);
                ++now;
            }
            // The chunks of a frame are 1 ms apart, well inside the 20 ms gap, so they join. This
            // pause is longer than the gap, so the tick closes the frame before the next one
            // starts.
            now += 30;
            decoder.tick(now, &out);
        }
        QCOMPARE(out.frames.size(), peer.size());
        for (int i = 0; i < peer.size(); ++i) {
            QCOMPARE(out.frames.at(i).status, FrameStatus::Ok);
            QCOMPARE(out.frames.at(i).raw, peer.at(i).rtu);
            QCOMPARE(out.frames.at(i).summary, QStringLiteral("Unit=%1, Function=%2")
                                                   .arg(peer.at(i).unit)
                                                   .arg(peer.at(i).function));
        }
        QByteArray flipped = peer.first().rtu;
        // Flips one bit of the third byte, ahead of the CRC. A CRC detects every single-bit error,
        // so the frame must come out as ChecksumError, still cut at the right place.
        flipped[2] = char(flipped[2] ^ 0x01);
        out = {};
        decoder.ingest(FrameDirection::Rx, QString(), flipped, now, QDateTime(), &out);
        decoder.tick(now + 20, &out);
        QCOMPARE(out.frames.size(), 1);
        QCOMPARE(out.frames.first().status, FrameStatus::ChecksumError);
        const QList<DecodedField> rows = decoder.explain(out.frames.first());
        QCOMPARE(rows.last().name, QStringLiteral("Checksum"));
        QVERIFY(rows.last().error);
    }

    // Any template inside the storage's read ranges, valid or not, with any bytes: the
    // pieces keep every byte, noise runs stay short, valid templates keep frames in size.
    void fuzz()
    {
        int validTemplates = 0;
        // The seed fixes all random draws of a round, and the messages below print it, so a
        // failing round can be repeated alone.
        for (quint32 seed = 1; seed <= 300; ++seed) {
            QRandomGenerator rng(seed);
            FrameTemplate t;
            t.name = QStringLiteral("fuzz");
            t.framing = FramingKind(rng.bounded(4));
            t.header = QByteArray(rng.bounded(0, 4), '\0');
            // Header, delimiter and trailer use only the values 0 to 3 and the data only 0 to 5,
            // so markers turn up by chance very often, also in part and overlapping.
            for (char &c : t.header)
                c = char(rng.bounded(4));
            t.length.offset = rng.bounded(0, 12);
            t.length.width = rng.bounded(1, 5);
            t.length.endian = Endian(rng.bounded(4));
            t.length.scope = LengthScope(rng.bounded(3));
            t.length.adjust = rng.bounded(-64, 65);
            t.fixedLength = rng.bounded(1, 40);
            t.delimiter = QByteArray(rng.bounded(0, 3), '\0');
            for (char &c : t.delimiter)
                c = char(rng.bounded(4));
            t.idleGapMs = rng.bounded(1, 30);
            t.trailer = QByteArray(rng.bounded(0, 2), char(rng.bounded(4)));
            t.checksum.kind = ChecksumKind(rng.bounded(5));
            t.checksum.crc = CrcCatalog::Algorithm(rng.bounded(9));
            t.checksum.custom.width = rng.bounded(1, 65);
            t.checksum.start = rng.bounded(0, 4);
            t.maxFrameBytes = rng.bounded(4, 80);
            t.frameTimeoutMs = rng.bounded(5, 50);
            const bool valid = t.validate();
            validTemplates += valid;
            const int limit = t.framing == FramingKind::Delimiter
                                  ? qMax(t.maxFrameBytes, int(t.delimiter.size()))
                                  : t.maxFrameBytes;
            // Fields anywhere in the stored ranges (they do not change the cutting); every piece
            // is then explained and summarised, which must stay inside the piece's bytes.
            QRandomGenerator fieldRng(seed + 100000);
            // One draw in eight goes up to 4096, far beyond any frame this test builds; the others
            // stay below top. A separate generator is used so that the field draws do not shift
            // the random bytes and times of the stream.
            auto small = [&](int top) {
                return fieldRng.bounded(8) == 0 ? fieldRng.bounded(0, 4097)
                                                : fieldRng.bounded(0, top);
            };
            for (int f = fieldRng.bounded(0, 6); f > 0; --f) {
                FieldSpec field;
                field.name = QStringLiteral("f%1").arg(f);
                field.offset = small(12);
                field.type = FieldType(fieldRng.bounded(13));
                field.length = small(10);
                // Start and count are drawn independently, so together they can reach past 64
                // bits, for example 63 + 64.
                field.bitStart = fieldRng.bounded(0, 64);
                field.bitCount = fieldRng.bounded(1, 65);
                field.endian = Endian(fieldRng.bounded(4));
                field.decimals = fieldRng.bounded(-1, 16);
                field.labels = QStringLiteral("0=a;1=b;0x02=c");
                field.whenOffset = small(6) - 1;
                field.whenValue = quint8(fieldRng.bounded(4));
                t.fields.append(field);
            }
            // This comes after validate(), so "valid" was decided with the earlier, small start.
            if (fieldRng.bounded(4) == 0)
                t.checksum.start = small(4096);

            FrameSplitter splitter(t);
            QByteArray in;
            QByteArray out;
            qint64 now = 0;
            // A failing QVERIFY normally returns from this lambda only: the failure is recorded,
            // and the loop outside goes on with the next chunk.
            auto take = [&](const QList<FrameSplitter::Piece> &pieces) {
                for (const FrameSplitter::Piece &p : pieces) {
                    QVERIFY(!p.bytes.isEmpty());
                    if (p.status == FrameStatus::Unrecognized)
                        QVERIFY(p.bytes.size() <= 256);
                    else if (valid)
                        QVERIFY2(
                            p.bytes.size() <= limit,
                            qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(pieceText(p))));
                    out += p.bytes;
                    // A frame called good holds a checksum the interpreter finds good: the
                    // splitter's running sums agree with adding the frame up.
                    if (p.status == FrameStatus::Ok && splitter.headerFraming()) {
                        quint64 stored = 0;
                        quint64 computed = 0;
                        QVERIFY2(
                            FrameInterpreter::trailerOk(t, p.bytes) &&
                                FrameInterpreter::checkChecksum(t, p.bytes, &stored, &computed) &&
                                stored == computed,
                            qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(pieceText(p))));
                    }
                    FrameInterpreter::summary(t, p.bytes);
                    for (const DecodedField &f : FrameInterpreter::explain(t, p.bytes)) {
                        // A field at offset 4096 of a 10-byte piece, for example, must be marked
                        // as an error or be left out; a row without the mark has to lie inside the
                        // piece.
                        if (!f.error)
                            QVERIFY2(f.offset >= 0 && f.offset + f.length <= p.bytes.size(),
                                     qPrintable(QStringLiteral("seed %1: %2 at %3+%4 in %5")
                                                    .arg(seed)
                                                    .arg(f.name)
                                                    .arg(f.offset)
                                                    .arg(f.length)
                                                    .arg(pieceText(p))));
                    }
                }
            };
            for (int i = 0; i < 60; ++i) {
                // The size may be 0, so empty chunks are fed too.
                QByteArray chunk(rng.bounded(0, 40), '\0');
                for (char &c : chunk)
                    c = char(rng.bounded(6));
                // Starting about a third of the chunks with the header makes real frame starts
                // common even for three-byte headers.
                if (rng.bounded(3) == 0)
                    chunk.prepend(t.header);
                in += chunk;
                take(splitter.ingest(chunk, now, QDateTime()));
                // A quarter of the steps jump by up to 59 ms, enough to pass the random gaps and
                // timeouts; the rest move 0 to 2 ms. Ticks come only now and then, so ingest often
                // has to end overdue frames itself.
                now += rng.bounded(4) == 0 ? rng.bounded(60) : rng.bounded(3);
                if (rng.bounded(3) == 0)
                    take(splitter.tick(now));
                QVERIFY(splitter.nextTimeoutMs(now) >= -1);
            }
            take(splitter.flush());
            QVERIFY(splitter.idle());
            QCOMPARE(out, in);
        }
        // The size check runs for valid templates only. If validate() refused nearly all of the
        // 300, the test would pass while checking little.
        QVERIFY2(validTemplates >= 30, qPrintable(QString::number(validTemplates)));
    }
};

// The class with Q_OBJECT lives in a .cpp file, so the moc output has to be included at the end,
// after the class is known.
PELORIN_TEST_MAIN(TestFrameSplitter)
#include "tst_frame_splitter.moc"
