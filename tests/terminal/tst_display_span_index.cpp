/*
 * Pins down how a DisplaySpanIndex stores spans. append joins a span to the last entry when
 * continues allows it and otherwise opens a new one; it also attaches the bytes breakChain set
 * aside and the unfinished character an earlier entry ended in. The byte budget drops the oldest
 * entries, and trimFront moves the positions when the document loses text at its front. Tests that
 * are not about eviction, trimming or clearing use a budget of 1 << 20 bytes, far above what they
 * append.
 */
#include "terminal/display_span_index.h"

#include "support/test_support.h"
#include "terminal/span_index_room.h"

Q_DECLARE_METATYPE(DisplaySpan)

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// docLength is set to the number of bytes, which matches the text only for ASCII. For
// hex("41E4B8") it is 3, so the next span in such a test starts at 3; tests that need another
// length set it afterwards.
DisplaySpan textSpan(int docStart, const QByteArray &bytes, const QString &peer = {})
{
    DisplaySpan s;
    s.docStart = docStart;
    s.docLength = int(bytes.size());
    s.bytes = bytes;
    s.peer = peer;
    s.utf8 = true;
    return s;
}

} // namespace

class TestDisplaySpanIndex : public QObject
{
    Q_OBJECT

private slots:
    // Whether a span continues the last entry, one condition changed per row. The last
    // entry is a received UTF-8 text span "ab" at 0..2 from peer "p".
    void continues_data()
    {
        QTest::addColumn<DisplaySpan>("last");
        QTest::addColumn<DisplaySpan>("span");
        QTest::addColumn<bool>("expected");
        // base covers 0 to 2 and next starts at 2, so unchanged they join; the rows below vary
        // this pair, or replace base where its bytes matter.
        const DisplaySpan base = textSpan(0, "ab", "p");
        const DisplaySpan next = textSpan(2, "cd", "p");
        auto with = [](DisplaySpan s, auto change) {
            change(s);
            return s;
        };
        QTest::newRow("plain continuation") << base << next << true;
        QTest::newRow("prefix") << base << with(next, [](DisplaySpan &s) { s.prefixLength = 1; })
                                << false;
        QTest::newRow("gap") << base << with(next, [](DisplaySpan &s) { s.docStart = 3; }) << false;
        QTest::newRow("overlap") << base << with(next, [](DisplaySpan &s) { s.docStart = 1; })
                                 << false;
        const auto sent = [](DisplaySpan &s) { s.tx = true; };
        QTest::newRow("sent never merges") << with(base, sent) << with(next, sent) << false;
        const auto echo = [](DisplaySpan &s) {
            s.tx = true;
            s.localEcho = true;
        };
        QTest::newRow("local echo merges") << with(base, echo) << with(next, echo) << true;
        QTest::newRow("echo after received") << base << with(next, echo) << false;
        QTest::newRow("hex differs")
            << base << with(next, [](DisplaySpan &s) { s.hex = true; }) << false;
        QTest::newRow("utf8 differs")
            << base << with(next, [](DisplaySpan &s) { s.utf8 = false; }) << false;
        QTest::newRow("peer differs")
            << base << with(next, [](DisplaySpan &s) { s.peer = "q"; }) << false;
        QTest::newRow("stamp on span")
            << base << with(next, [](DisplaySpan &s) { s.stampText = "[t] "; }) << false;
        QTest::newRow("stamp on last")
            << with(base, [](DisplaySpan &s) { s.stampText = "[t] "; }) << next << false;
        QTest::newRow("last text ends a line with LF") << textSpan(0, "a\n", "p") << next << false;
        QTest::newRow("last text ends a line with CR") << textSpan(0, "a\r", "p") << next << false;
        const auto asHex = [](DisplaySpan &s) { s.hex = true; };
        QTest::newRow("hex ignores line ends")
            << with(textSpan(0, "a\n", "p"), asHex) << with(next, asHex) << true;
        // 4000 + 96 is exactly the 4096 bytes that text may reach by merging; the row after it is
        // one byte over.
        QTest::newRow("4096 together") << textSpan(0, QByteArray(4000, 'a'), "p")
                                       << textSpan(4000, QByteArray(96, 'b'), "p") << true;
        QTest::newRow("4097 together") << textSpan(0, QByteArray(4000, 'a'), "p")
                                       << textSpan(4000, QByteArray(97, 'b'), "p") << false;
        // 4200 bytes together are over the limit, yet a span without length in the document joins
        // all the same, so an entry can grow past 4096 bytes.
        QTest::newRow("zero length ignores the size")
            << textSpan(0, QByteArray(4000, 'a'), "p")
            << with(textSpan(4000, QByteArray(200, 'b'), "p"),
                    [](DisplaySpan &s) { s.docLength = 0; })
            << true;
    }

    void continues()
    {
        QFETCH(DisplaySpan, last);
        QFETCH(DisplaySpan, span);
        QFETCH(bool, expected);
        DisplaySpanIndex index(1 << 20);
        QVERIFY(!index.continues(span, span.docStart));
        index.append(last);
        QCOMPARE(index.continues(span, span.docStart), expected);
        index.append(span);
        // append must decide as continues answered just before: one entry when joined, else two.
        // The byte count is the plain sum either way.
        QCOMPARE(index.entries().size(), size_t(expected ? 1 : 2));
        QCOMPARE(index.byteCount(), last.bytes.size() + span.bytes.size());
        // In the zero-length row the span still starts at the entry's end after it was appended,
        // so there only the broken chain can refuse it.
        index.breakChain("x", false, "p");
        QVERIFY(!index.continues(span, span.docStart));
    }

    void readsMergeUntilALineEnds()
    {
        DisplaySpanIndex index(1 << 20);
        index.append(textSpan(0, "ab"));
        index.append(textSpan(2, "cd"));
        QCOMPARE(index.entries().size(), size_t(1));
        QCOMPARE(index.entries().front().span.bytes, QByteArray("abcd"));
        QCOMPARE(index.entries().front().span.docLength, 4);
        // The line end still joins the open entry, giving "abcde\n", and closes it, so "f" at 6
        // starts the second one.
        index.append(textSpan(4, "e\n"));
        index.append(textSpan(6, "f"));
        QCOMPARE(index.entries().size(), size_t(2));
        QCOMPARE(index.entries().back().span.bytes, QByteArray("f"));
        // An empty span without bytes changes nothing, not even a broken chain.
        index.breakChain(QByteArray(), false, QString());
        QVERIFY(index.chainBroken());
        DisplaySpan empty = textSpan(7, QByteArray());
        index.append(empty);
        QVERIFY(index.chainBroken());
        QCOMPARE(index.entries().size(), size_t(2));
    }

    // Bytes of a piece that was not shown lead the next span of its direction.
    void pendingLead_data()
    {
        QTest::addColumn<QString>("breaks"); // "r|s:size:peer" separated by blanks
        QTest::addColumn<bool>("spanSent");
        QTest::addColumn<QString>("spanPeer");
        QTest::addColumn<QByteArray>("leadBytes");
        QTest::addColumn<bool>("leadLost");
        QTest::newRow("same peer") << "r:1:p" << false << "p" << QByteArray(1, 'x') << false;
        QTest::newRow("two pieces same peer")
            << "r:1:p r:2:p" << false << "p" << QByteArray(3, 'x') << false;
        QTest::newRow("other peer") << "r:1:p" << false << "q" << QByteArray() << true;
        // 4000 + 97 is one byte over 4096. The lead is then given up whole, not cut to fit, and
        // the span is marked with leadLost.
        QTest::newRow("overflow beyond 4096")
            << "r:4000:p r:97:p" << false << "p" << QByteArray() << true;
        QTest::newRow("exactly 4096")
            << "r:4000:p r:96:p" << false << "p" << QByteArray(4096, 'x') << false;
        // Only two bytes, and the later one from the span's own peer, but bytes of different peers
        // are not kept in one lead, so both are given up.
        QTest::newRow("two peers overflow")
            << "r:1:p r:1:q" << false << "q" << QByteArray() << true;
        QTest::newRow("sent lead waits for a sent span")
            << "s:1:p" << false << "p" << QByteArray() << false;
        QTest::newRow("sent lead") << "s:2:" << true << "" << QByteArray(2, 'x') << false;
        QTest::newRow("nothing skipped") << "" << false << "p" << QByteArray() << false;
    }

    void pendingLead()
    {
        QFETCH(QString, breaks);
        QFETCH(bool, spanSent);
        QFETCH(QString, spanPeer);
        QFETCH(QByteArray, leadBytes);
        QFETCH(bool, leadLost);
        DisplaySpanIndex index(1 << 20);
        for (const QString &b : breaks.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // "r:97:p" becomes a received break of 97 bytes from peer p. SkipEmptyParts above
            // makes an empty string run no loop, while this split keeps the empty peer of "s:2:"
            // as f[2].
            const QStringList f = b.split(QLatin1Char(':'));
            index.breakChain(QByteArray(f[1].toInt(), 'x'), f[0] == "s", f[2]);
        }
        DisplaySpan span = textSpan(0, "ab", spanPeer);
        span.tx = spanSent;
        span.localEcho = spanSent;
        index.append(span);
        const DisplaySpan &got = index.entries().back().span;
        QCOMPARE(got.leadBytes, leadBytes);
        QCOMPARE(got.leadLost, leadLost);
        // Record 1 is for sent, 0 for received. The span took the lead, or its loss, with it, so
        // the record of its direction must be empty again, or the same bytes would lead a later
        // span too.
        const auto &record = index.pendingLead(spanSent ? 1 : 0);
        QVERIFY(record.bytes.isEmpty());
        QVERIFY(!record.overflowed);
    }

    void heldTail_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray() << true << QByteArray();
        QTest::newRow("ascii") << QByteArray("ab") << true << QByteArray();
        QTest::newRow("two-byte lead") << hex("41C3") << true << hex("C3");
        QTest::newRow("two-byte complete") << hex("41C3A9") << true << QByteArray();
        QTest::newRow("three-byte half") << hex("41E4B8") << true << hex("E4B8");
        QTest::newRow("three-byte lead") << hex("E4") << true << hex("E4");
        QTest::newRow("three-byte complete") << hex("E4B8AD") << true << QByteArray();
        QTest::newRow("four-byte three of four") << hex("F09F98") << true << hex("F09F98");
        QTest::newRow("four-byte complete") << hex("F09F9880") << true << QByteArray();
        QTest::newRow("four-byte run too long") << hex("41F09F9880") << true << QByteArray();
        // C0, C1 and F5 can never start a valid UTF-8 character, so no later byte could complete
        // them and they are not held.
        QTest::newRow("C0 lead") << hex("41C0") << true << QByteArray();
        QTest::newRow("C1 lead") << hex("C1") << true << QByteArray();
        QTest::newRow("F5 lead") << hex("F580") << true << QByteArray();
        QTest::newRow("only continuations") << hex("8080") << true << QByteArray();
        // Without UTF-8, high bytes at the end are held, three at most: of D6 D0 CE C4 the first
        // is left out.
        QTest::newRow("legacy one high byte") << hex("41D6") << false << hex("D6");
        QTest::newRow("legacy at most three") << hex("D6D0CEC4") << false << hex("D0CEC4");
        QTest::newRow("legacy ascii") << QByteArray("ab") << false << QByteArray();
    }

    void heldTail()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        QFETCH(QByteArray, expected);
        // The leading :: is needed because the test slot of the same name hides the free function.
        // Comparing hex text keeps a failure readable.
        QCOMPARE(::heldTail(bytes, utf8).toHex(), expected.toHex());
    }

    // The held tail is looked for at most 8 entries back, in the span's direction class,
    // for text and local echo only.
    void heldTailLookup()
    {
        DisplaySpanIndex index(1 << 20);
        index.append(textSpan(0, hex("41E4B8")));
        DisplaySpan sent = textSpan(3, "x");
        sent.tx = true;
        index.append(sent);
        // This span gets E4 B8 from two entries back: the sent one between is of another class and
        // is passed over. AD completes that three-byte character.
        index.append(textSpan(4, hex("AD42")));
        QCOMPARE(index.entries().back().span.heldTail, hex("E4B8"));

        DisplaySpan own = textSpan(6, hex("80"));
        own.docStart = index.entries().back().absStart + 2;
        // A tail the span brings along is kept. The entry before it ends in plain ASCII, so a
        // lookup there would have found nothing.
        own.heldTail = hex("F09F98");
        index.breakChain("z", true, QString()); // keep entries apart
        index.append(own);
        QCOMPARE(index.entries().back().span.heldTail, hex("F09F98"));

        DisplaySpan hexSpan = textSpan(7, hex("E4"));
        hexSpan.hex = true;
        index.append(hexSpan);
        QVERIFY(index.entries().back().span.heldTail.isEmpty());
        // A text span after a hex span of its class takes nothing from it.
        index.append(textSpan(8, "q"));
        // The hex entry's E4 would count as an unfinished three-byte character if it were read as
        // text.
        QVERIFY(index.entries().back().span.heldTail.isEmpty());

        DisplaySpanIndex far(1 << 20);
        far.append(textSpan(0, hex("E4")));
        // Sent spans without local echo never merge, so each of these stays an entry of its own.
        // With eight of them the E4 entry is the ninth back and out of reach; with seven, below,
        // it is the eighth and still found.
        for (int i = 0; i < 8; ++i) {
            DisplaySpan s = textSpan(1 + i, "s");
            s.tx = true;
            far.append(s);
        }
        far.append(textSpan(9, hex("B8AD")));
        QVERIFY(far.entries().back().span.heldTail.isEmpty());
        DisplaySpanIndex near(1 << 20);
        near.append(textSpan(0, hex("E4")));
        for (int i = 0; i < 7; ++i) {
            DisplaySpan s = textSpan(1 + i, "s");
            s.tx = true;
            near.append(s);
        }
        near.append(textSpan(8, hex("B8AD")));
        QCOMPARE(near.entries().back().span.heldTail, hex("E4"));
    }

    void evictionKeepsTheNewest()
    {
        DisplaySpanIndex index(10);
        index.append(textSpan(0, "aaaa\n"));
        index.append(textSpan(5, "bbbb\n"));
        // Three lines make 15 bytes against a budget of 10, so the first is dropped and the 10
        // left just fit. coversFrom is then 5, the end of what was dropped.
        index.append(textSpan(10, "cccc\n"));
        QCOMPARE(index.entries().size(), size_t(2));
        QCOMPARE(index.byteCount(), 10);
        QCOMPARE(index.coversFrom(), 5);
        // The newest entry is kept even when it alone is over the budget: 100 bytes stay where 10
        // are allowed.
        DisplaySpan big = textSpan(15, QByteArray(100, 'd'));
        index.append(big);
        QCOMPARE(index.entries().size(), size_t(1));
        QCOMPARE(index.byteCount(), 100);
        QCOMPARE(index.firstDocStart(), 15);
        DisplaySpanIndex tiny(0);
        QCOMPARE(tiny.byteBudget(), 1);
    }

    // Entries hold their bytes at about their size, whatever room the arrays they were
    // handed hold (a device read's array holds some 64 KiB), and an entry grown by merges
    // gives its room back once the next entry starts: the budget counts what is held.
    void holdsWhatItCounts_data()
    {
        QTest::addColumn<bool>("hexSpans");
        QTest::addColumn<int>("pieceBytes");
        QTest::newRow("text lines, one entry each") << false << 100;
        QTest::newRow("hex, merged to 4096 bytes") << true << 100;
        QTest::newRow("hex, merged from single bytes") << true << 1;
    }

    void holdsWhatItCounts()
    {
        QFETCH(bool, hexSpans);
        QFETCH(int, pieceBytes);
        DisplaySpanIndex index(1 << 20);
        int at = 0;
        for (int i = 0; i < 2000; ++i) {
            QByteArray read;
            // Were this room kept, 2000 pieces of text would hold about 131 million bytes for the
            // 200000 they count.
            read.reserve(65536);
            read.append(QByteArray(pieceBytes - 1, char('a' + i % 26)));
            // A line end keeps text pieces apart. Hex pieces merge: 40 of 100 bytes fill an entry
            // to 4000, as one more would pass 4096, which makes 50 entries.
            read.append(hexSpans ? 'x' : '\n');
            DisplaySpan span = textSpan(at, read);
            span.hex = hexSpans;
            if (hexSpans)
                span.docLength = 3 * pieceBytes;
            index.append(span);
            at += span.docLength;
        }
        QCOMPARE(index.byteCount(), qint64(2000) * pieceBytes);
        // Nothing was evicted, as at most 200000 bytes were added. For that count the room may be
        // 25000 + 2 * 4096 = 33192 bytes more, for 2000 it may be 8442 more.
        const QString overholding = spanIndexOverholding(index);
        QVERIFY2(overholding.isEmpty(), qPrintable(overholding));
    }

    void trimFront()
    {
        DisplaySpanIndex index(10);
        index.append(textSpan(0, "aaaa\n"));
        index.append(textSpan(5, "bbbb\n"));
        index.append(textSpan(10, "cccc\n")); // evicts the first: covered from 5
        QCOMPARE(index.coversFrom(), 5);
        index.trimFront(0);
        QCOMPARE(index.trimmedChars(), 0);
        index.trimFront(7); // cuts "bbbb\n" in the middle
        QCOMPARE(index.trimmedChars(), 7);
        // The cut entry is dropped whole though three of its characters remain. Coverage starts
        // where it ended, at 10, which is position 3 once 7 characters are gone.
        QCOMPARE(index.coversFrom(), 3);
        QCOMPARE(index.entries().size(), size_t(1));
        QCOMPARE(index.firstDocStart(), 3);
        index.trimFront(3); // the cut passed every dropped entry
        // Ten characters are gone now, up to the end of the last dropped entry, so no uncovered
        // text is left and coversFrom returns to -1.
        QCOMPARE(index.coversFrom(), -1);
        QCOMPARE(index.firstDocStart(), 0);
        QCOMPARE(index.intersecting(0, 1).first().bytes, QByteArray("cccc\n"));
        index.append(textSpan(5, "d"));
        // absStart counts from the start before any trimming: 5 + 10 trimmed = 15.
        QCOMPARE(index.entries().back().absStart, 15);
    }

    void intersecting()
    {
        DisplaySpanIndex index(1 << 20);
        for (int i = 0; i < 100; ++i)
            index.append(textSpan(i * 3, QByteArray("ab\n")));
        DisplaySpan empty = textSpan(300, QByteArray("z"));
        empty.docLength = 0;
        index.append(empty);
        QVERIFY(index.intersecting(5, 5).isEmpty());
        QVERIFY(index.intersecting(6, 2).isEmpty());
        QList<DisplaySpan> got = index.intersecting(5, 7);
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].docStart, 3);
        QCOMPARE(got[1].docStart, 6);
        got = index.intersecting(299, 301);
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[1].docLength, 0);
        QCOMPARE(got[1].docStart, 300);
        // A span without length is not found when the range begins right at it, though the range
        // from 299 to 301 above has it inside.
        QVERIFY(index.intersecting(300, 301).isEmpty());
        index.trimFront(30);
        // Ten lines were trimmed, and the line once at 30 comes back with docStart 0: results are
        // in current positions.
        got = index.intersecting(0, 1);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].docStart, 0);
    }

    void clear()
    {
        DisplaySpanIndex index(10);
        index.append(textSpan(0, "aaaa\n"));
        index.append(textSpan(5, "bbbb\n"));
        index.append(textSpan(10, "cccc\n"));
        index.trimFront(2);
        index.breakChain("x", false, QString());
        index.breakChain(QByteArray(5000, 'y'), true, QString());
        // The steps before leave something behind in each kind of state: evicted and trimmed text,
        // a received lead, and a sent lead past 4096 bytes. clear resets all of it but the budget.
        index.clear();
        QVERIFY(index.entries().empty());
        QCOMPARE(index.byteCount(), 0);
        QCOMPARE(index.trimmedChars(), 0);
        QCOMPARE(index.coversFrom(), -1);
        QVERIFY(!index.chainBroken());
        QVERIFY(index.pendingLead(0).bytes.isEmpty());
        QVERIFY(!index.pendingLead(1).overflowed);
        QCOMPARE(index.byteBudget(), 10);
        QCOMPARE(index.firstDocStart(), -1);
    }

    void selectionJoined()
    {
        SelectionResult r;
        // The pieces differ in their other fields too, which play no part: joined puts the bytes
        // together in list order.
        r.pieces = {SelectionPiece{false, {}, 1, "ab", true},
                    SelectionPiece{true, {}, 2, "cd", false}};
        QCOMPARE(r.joined(), QByteArray("abcd"));
        QCOMPARE(SelectionResult().joined(), QByteArray());
    }
};

PELORIN_TEST_MAIN(TestDisplaySpanIndex)
#include "tst_display_span_index.moc"
