/*
 * Checks how a BridgeFramer cuts a stream of bytes into frames. Scripted rows feed one framer step
 * by step, with the time given as a number, and compare the text of every step at the end; they
 * pin down the exact moments and sizes at which each mode cuts. A random run then checks what must
 * hold in all modes: no byte is lost, added or moved, and no frame is empty or over the size
 * limit.
 */
#include "bridge/bridge_framer.h"

#include "support/test_support.h"

#include <QRandomGenerator>

Q_DECLARE_METATYPE(FramingPolicy)

namespace {

FramingPolicy policy(int mode, int maxBytes = 4096, QByteArray delimiter = "\n",
                     int fixedLength = 256, int idleGap = 4, int hold = 200)
{
    FramingPolicy p;
    p.mode = BridgeFramingMode(mode);
    p.maxBytes = maxBytes;
    p.delimiter = delimiter;
    p.fixedLength = fixedLength;
    p.idleGapMs = idleGap;
    p.maxHoldMs = hold;
    return p;
}

// Frames are joined with "|" and their bytes written as hex pairs, so "78 0A|79 0A" is two frames.
// No frames give an empty string.
QString framesText(const QList<QByteArray> &frames)
{
    QStringList parts;
    for (const QByteArray &f : frames)
        parts << QString::fromLatin1(f.toHex(' ').toUpper());
    return parts.join(QLatin1Char('|'));
}

} // namespace

class TestBridgeFramer : public QObject
{
    Q_OBJECT

private slots:
    // A small script per row: "i HEX @T" ingest, "t @T" tick, "f" flush, "r" reset,
    // "m MODE" setPolicy with another mode, "n @T" nextTimeoutMs, "s" scanFrom,
    // "c" truncatedFrames, "b" buffered bytes. Each step's result is one line.
    void cases_data()
    {
        QTest::addColumn<FramingPolicy>("policy");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("results");

        // 10000 is cut into 4096, 4096 and 1808. The two cuts forced by the limit count as
        // truncations, and since nothing is held back there is no timeout.
        QTest::newRow("mode 0 splits at maxBytes")
            << policy(0) << QStringList{"i *10000 @0", "c", "n @0"}
            << QStringList{"4096|4096|1808", "2", "-1"};
        QTest::newRow("mode 0 exactly maxBytes")
            << policy(0) << QStringList{"i *4096 @0", "c"} << QStringList{"4096", "0"};
        // After 41 42 0D the search resumes at index 2, not 3: the last byte may be the first half
        // of the delimiter and has to be looked at again when 0A arrives.
        QTest::newRow("delimiter split across pieces")
            << policy(2, 4096, "\r\n") << QStringList{"i 41420D @0", "s", "i 0A4344 @1", "b"}
            << QStringList{"", "2", "41 42 0D 0A", "2"};
        // The lone 7A has no delimiter, so only the hold lets it out: it came at 10, and 10 + 200
        // makes it due at 210, not at 209.
        QTest::newRow("delimiter frames and hold")
            << policy(2) << QStringList{"i 780A790A7A @10", "n @10", "t @209", "t @210", "n @210"}
            << QStringList{"78 0A|79 0A", "200", "", "7A", "-1"};
        // The second piece is exactly 4 bytes with its delimiter at the end, so it is a proper
        // frame and only the first cut counts as truncated.
        QTest::newRow("delimited frame over maxBytes")
            << policy(2, 4) << QStringList{"i 616263646566670A @0", "c"}
            << QStringList{"61 62 63 64|65 66 67 0A", "1"};
        QTest::newRow("buffer reaching maxBytes")
            << policy(2, 4) << QStringList{"i 616263646566 @0", "c", "b"}
            << QStringList{"61 62 63 64", "1", "2"};
        // A full buffer is cut at once, without waiting for the gap, and counts as truncated.
        // Pass-through differs: there a piece of exactly maxBytes counts none.
        QTest::newRow("buffer of exactly maxBytes")
            << policy(1, 4) << QStringList{"i 61626364 @0", "c", "b"}
            << QStringList{"61 62 63 64", "1", "0"};
        QTest::newRow("idle gap from the last byte")
            << policy(1) << QStringList{"i 01 @0", "i 02 @3", "n @3", "t @6", "t @7"}
            << QStringList{"", "", "4", "", "01 02"};
        // Bytes every 2 ms keep putting off the gap of 4, which after the last one would end at
        // 12. The hold runs from the first byte at 0 and cuts at 10, so a steady stream can't be
        // held for ever.
        QTest::newRow("hold from the first byte")
            << policy(1, 4096, "\n", 256, 4, 10)
            << QStringList{"i 01 @0", "i 02 @2", "i 03 @4", "n @4", "i 04 @6", "i 05 @8",
                           "t @9", "t @10"}
            << QStringList{"", "", "", "4", "", "", "", "01 02 03 04 05"};
        QTest::newRow("fixed length")
            << policy(3, 4096, "\n", 3) << QStringList{"i 0102030405060708 @0", "b", "f", "c"}
            << QStringList{"01 02 03|04 05 06", "2", "07 08", "0"};
        // Reset throws away the held byte and its timers, but the count of truncations is kept.
        QTest::newRow("reset keeps truncations")
            << policy(2, 2) << QStringList{"i 01020304 @0", "c", "i 05 @1", "r", "b", "n @1", "c"}
            << QStringList{"01 02|03 04", "2", "", "", "0", "-1", "2"};
        QTest::newRow("mode 0 releases the buffer")
            << policy(1) << QStringList{"i 0102 @0", "m 0", "i 03 @1", "b"}
            << QStringList{"", "", "01 02 03", "0"};
        // The empty piece at 50 must not move the time of the last byte. The timeout is 0, not
        // negative, as the gap ended at 4, and a tick at 4 still cuts.
        QTest::newRow("empty ingest records nothing")
            << policy(1) << QStringList{"i 01 @0", "i  @50", "n @50", "t @4"}
            << QStringList{"", "", "0", "01"};
        QTest::newRow("flush of nothing")
            << policy(2) << QStringList{"f", "t @100"} << QStringList{"", ""};
    }

    void cases()
    {
        QFETCH(FramingPolicy, policy);
        QFETCH(QStringList, script);
        QFETCH(QStringList, results);
        BridgeFramer framer(policy);
        QStringList got;
        for (const QString &step : std::as_const(script)) {
            const QStringList words = step.split(QLatin1Char(' '));
            // Steps without a time, such as "f" or "b", give 0.
            auto at = [&] {
                return words.last().startsWith(QLatin1Char('@')) ? words.last().mid(1).toLongLong()
                                                                 : 0;
            };
            const QString op = words.first();
            if (op == QLatin1String("i")) {
                QByteArray bytes;
                // "*N" stands for N equal bytes. Its result lists frame sizes instead of hex,
                // which would be unreadable at 4096 bytes.
                if (words.at(1).startsWith(QLatin1Char('*')))
                    bytes = QByteArray(words.at(1).mid(1).toInt(), 'D');
                else
                    bytes = QByteArray::fromHex(words.at(1).toLatin1());
                const QList<QByteArray> frames = framer.ingest(bytes, at());
                got << (words.at(1).startsWith(QLatin1Char('*')) ? [&] {
                    QStringList sizes;
                    for (const QByteArray &f : frames)
                        sizes << QString::number(f.size());
                    return sizes.join(QLatin1Char('|'));
                }()
                                                                 : framesText(frames));
            } else if (op == QLatin1String("t")) {
                got << framesText(framer.tick(at()));
            } else if (op == QLatin1String("f")) {
                got << framesText(framer.flush());
            } else if (op == QLatin1String("r")) {
                framer.reset();
                got << QString();
            } else if (op == QLatin1String("m")) {
                FramingPolicy changed = policy;
                changed.mode = BridgeFramingMode(words.at(1).toInt());
                framer.setPolicy(changed);
                got << QString();
            } else if (op == QLatin1String("n")) {
                got << QString::number(framer.nextTimeoutMs(at()));
            } else if (op == QLatin1String("s")) {
                got << QString::number(framer.scanFrom());
            } else if (op == QLatin1String("c")) {
                got << QString::number(framer.truncatedFrames());
            } else if (op == QLatin1String("b")) {
                got << QString::number(framer.bufferedBytes());
            }
        }
        // Compared as whole lists, so a step with an unknown letter, which adds no result, fails
        // here by the length.
        QCOMPARE(got, results);
    }

    // Whatever the mode and the pieces, the frames put together are the bytes ingested and
    // no frame is longer than maxBytes.
    void framesKeepEveryByte()
    {
        QRandomGenerator rng(99);
        for (int round = 0; round < 200; ++round) {
            const FramingPolicy p =
                policy(rng.bounded(4), rng.bounded(1, 64),
                       rng.bounded(2) ? QByteArray("\r\n") : QByteArray("\n"), rng.bounded(1, 40),
                       rng.bounded(1, 20), rng.bounded(1, 100));
            BridgeFramer framer(p);
            // Read back from the framer, so the check uses the limit it really works with. The
            // draws include awkward mixes, such as a limit of 1 with a delimiter of two bytes.
            const int maxBytes = framer.policy().maxBytes;
            QByteArray in;
            QByteArray out;
            qint64 now = 0;
            auto take = [&](const QList<QByteArray> &frames) {
                for (const QByteArray &f : frames) {
                    QVERIFY(!f.isEmpty());
                    QVERIFY(f.size() <= maxBytes);
                    out += f;
                }
            };
            for (int i = 0; i < 100; ++i) {
                QByteArray piece(rng.bounded(0, 30), '\0');
                // Only four values, so delimiters are frequent and "\r\n" is often split between
                // two pieces.
                for (char &c : piece)
                    c = "ab\r\n"[rng.bounded(4)];
                in += piece;
                take(framer.ingest(piece, now));
                // Time moves on between ingest and tick, by 0 to 9 ms, so some ticks find a gap or
                // hold that has ended and others come too early.
                now += rng.bounded(10);
                if (rng.bounded(3) == 0)
                    take(framer.tick(now));
                QVERIFY(framer.nextTimeoutMs(now) >= -1);
            }
            // Flush hands over whatever is still held; without it the tail would be missing from
            // out and the comparison would fail.
            take(framer.flush());
            QCOMPARE(out, in);
            QCOMPARE(framer.bufferedBytes(), 0);
        }
    }
};

PELORIN_TEST_MAIN(TestBridgeFramer)
#include "tst_bridge_framer.moc"
