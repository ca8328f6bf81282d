/*
 * Checks how a range of characters selected in the terminal view is traced back to the bytes that
 * produced it. The first tests align a single span's text with its bytes, the next one merges
 * several hand-built spans into a selection result, and the rest render traffic into a real text
 * browser and read the selection back. All three levels keep one rule: bytes are given exactly
 * where the text can be matched, and otherwise the whole span is taken and marked as such. The
 * renderer tests share a view, a format and a renderer that are built afresh for each test, and a
 * test changes the format before it renders the traffic concerned.
 */
#include "terminal/selection_mapper.h"

#include "port/settings_service.h"
#include "rendered_piece.h"
#include "support/test_support.h"
#include "terminal/receive_renderer.h"

#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>

#include <memory>

using SelectionMapper::CharBytes;

using renderertest::piece;

namespace {

// A character map as text: '.' for a character without bytes, a digit for a single byte,
// "(f-l)" for a range.
QString describe(const QList<CharBytes> &map)
{
    // Base 36 keeps a single index to one character up to 35, so index 10 prints as "a". An empty
    // string means an empty map, which is what the aligners give when text and bytes do not match.
    QString out;
    for (const CharBytes &c : map) {
        if (c.firstByte < 0)
            out += '.';
        else if (c.firstByte == c.lastByte)
            out += QString::number(c.firstByte, 36);
        else
            out += QStringLiteral("(%1-%2)").arg(c.firstByte).arg(c.lastByte);
    }
    return out;
}

// Document position and length are left for the caller to set; the alignment tests do without them
// because they pass the text directly.
DisplaySpan span(const QByteArray &bytes, int prefix = 0)
{
    DisplaySpan s;
    s.bytes = bytes;
    s.prefixLength = prefix;
    s.utf8 = true;
    return s;
}

} // namespace

class TestSelectionMapper : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTextBrowser> m_view;
    // The renderer holds a pointer to this object, so tests switch format, encoding or time stamps
    // by changing it in place, without building a new renderer.
    FormatSetting m_format;
    std::unique_ptr<ReceiveRenderer> m_renderer;

    // The range is half open: select(1, 5) takes the characters at positions 1 to 4. The cursor is
    // a separate object, so the view sees the selection only once it is set back.
    void select(int from, int to)
    {
        QTextCursor cursor(m_view->document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        m_view->setTextCursor(cursor);
    }
    // Takes the first occurrence, so the text must be unique or come first. An index into the
    // plain text serves as document position because a line break counts as one character in both.
    // A failed check leaves this helper but not the calling test, which goes on with the old
    // selection.
    void selectText(const QString &what)
    {
        const int at = int(m_view->toPlainText().indexOf(what));
        QVERIFY(at >= 0);
        select(at, at + int(what.size()));
    }
    static QByteArray bytesOf(const SelectionResult &r) { return r.joined(); }

private slots:
    // Time stamps are off, so the view holds just the data and positions can be counted by hand.
    // The test for stamps turns them on itself.
    void init()
    {
        m_view = std::make_unique<QTextBrowser>();
        m_view->resize(400, 200);
        m_format = SettingsService::defaultFormatSettings();
        m_format.DisplayMsgTime = false;
        m_renderer = std::make_unique<ReceiveRenderer>(m_view.get(), &m_format);
    }
    // The renderer goes first because it was given a raw pointer to the view.
    void cleanup()
    {
        m_renderer.reset();
        m_view.reset();
    }

    // Every byte takes three characters: two digits that map to it and a blank that maps to none.
    // "41 42 43 " thus gives 00.11.22. and a stamp in front adds one dot per character. The rows
    // with an empty map are texts that must be turned down as a whole, not matched in part.
    void alignHex_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("prefix");
        QTest::addColumn<bool>("tx");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("map");
        QTest::newRow("three pairs") << QByteArray("ABC") << 0 << false << "41 42 43 "
                                     << "00.11.22.";
        QTest::newRow("stamp prefix") << QByteArray("\xfe") << 3 << false << "[t]FE "
                                      << "...00.";
        // Sent data may end with a line feed that is no part of the bytes, so it maps to none. Any
        // other character in that place, as in the next row, rejects the text.
        QTest::newRow("sent ends with LF") << QByteArray("A") << 0 << true << "41 \n"
                                           << "00..";
        QTest::newRow("sent without LF") << QByteArray("A") << 0 << true << "41 x"
                                         << "";
        // J is 0x4a, so the value is right and the lower-case digit alone causes the refusal.
        QTest::newRow("lower case digit") << QByteArray("J") << 0 << false << "4a "
                                          << "";
        QTest::newRow("wrong byte") << QByteArray("A") << 0 << false << "42 "
                                    << "";
        QTest::newRow("no blank") << QByteArray("A") << 0 << false << "41x"
                                  << "";
        // Two bytes need six characters, and the text has three.
        QTest::newRow("length") << QByteArray("AB") << 0 << false << "41 "
                                << "";
        QTest::newRow("negative prefix") << QByteArray("A") << -1 << false << "41 "
                                         << "";
    }
    void alignHex()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, prefix);
        QFETCH(bool, tx);
        QFETCH(QString, text);
        QFETCH(QString, map);
        DisplaySpan s = span(bytes, prefix);
        s.hex = true;
        s.tx = tx;
        QCOMPARE(describe(SelectionMapper::alignHex(s, text)), map);
    }

    // Indexes in the map count the held bytes first and the span's own bytes after them. An empty
    // map with text present means that the two could not be aligned, and the caller then has to
    // fall back on the whole span.
    void alignText_data()
    {
        QTest::addColumn<QByteArray>("held");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<int>("prefix");
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("map");
        const QByteArray none;
        // Both bytes of the line end belong to the one line break shown, hence (1-2), and b is
        // byte 3.
        QTest::newRow("CR LF") << none << QByteArray("a\r\nb") << true << 0 << ""
                               << "a\nb"
                               << "0(1-2)3";
        // A carriage return that shows nothing must not get lost from a selection. It joins the
        // character before it: a covers bytes 0 and 1.
        QTest::newRow("lone CR unshown") << none << QByteArray("a\rb") << true << 0 << ""
                                         << "ab"
                                         << "(0-1)2";
        // With no character before it, the carriage return joins the one after it.
        QTest::newRow("lone CR first") << none << QByteArray("\rab") << true << 0 << ""
                                       << "ab"
                                       << "(0-1)2";
        QTest::newRow("lone CR as LF") << none << QByteArray("a\r") << true << 0 << ""
                                       << "a\n"
                                       << "01";
        // With no text there is nothing to attach the byte to, so the empty map is not a mismatch
        // here.
        QTest::newRow("lone CR alone") << none << QByteArray("\r") << true << 0 << ""
                                       << ""
                                       << "";
        // The stamp repeated after a line feed is text of the program, so its four characters map
        // to no byte and b follows as byte 2.
        QTest::newRow("LF skips the stamp") << none << QByteArray("a\nb") << true << 0 << "[t] "
                                            << "a\n[t] b"
                                            << "01....2";
        QTest::newRow("prefix") << none << QByteArray("b") << true << 2 << ""
                                << "\n b"
                                << "..0";
        QTest::newRow("tab") << none << QByteArray("\t") << true << 0 << ""
                             << "\t"
                             << "0";
        // Control characters are shown as the box U+25A1, so the aligner has to expect the box in
        // place of the character itself.
        QTest::newRow("controls") << none << QByteArray("\x01\x7f") << true << 0 << ""
                                  << QString(2, QChar(0x25A1)) << "01";
        // U+0085 takes two bytes in UTF-8 but shows one box, which covers both.
        QTest::newRow("C1 control") << none << QByteArray("\xc2\x85") << true << 0 << ""
                                    << QString(QChar(0x25A1)) << "(0-1)";
        QTest::newRow("two bytes") << none << QByteArray("\xc3\xa9") << true << 0 << ""
                                   << QString::fromUtf8("\xc3\xa9") << "(0-1)";
        QTest::newRow("three bytes") << none << QByteArray("\xe4\xb8\xad") << true << 0 << ""
                                     << QString::fromUtf8("\xe4\xb8\xad") << "(0-2)";
        // Beyond U+FFFF a character takes two QChars. Each half carries the full range, so
        // selecting either one gives all four bytes.
        QTest::newRow("four bytes") << none << QByteArray("\xf0\x9f\x98\x80") << true << 0 << ""
                                    << QString::fromUtf8("\xf0\x9f\x98\x80") << "(0-3)(0-3)";
        // This and the next two rows are invalid UTF-8: an overlong form, the surrogate U+D800 and
        // U+110000, which is past the last code point. Each is refused even though some
        // replacement text is shown.
        QTest::newRow("E0 overlong") << none << QByteArray("\xe0\x80\x80") << true << 0 << ""
                                     << "???"
                                     << "";
        QTest::newRow("ED surrogate") << none << QByteArray("\xed\xa0\x80") << true << 0 << ""
                                      << "?"
                                      << "";
        QTest::newRow("F4 above range") << none << QByteArray("\xf4\x90\x80\x80") << true << 0 << ""
                                        << "?"
                                        << "";
        // An unfinished character at the end shows nothing yet, so the map simply ends with a.
        QTest::newRow("tail held at the end") << none << QByteArray("a\xe4\xb8") << true << 0 << ""
                                              << "a"
                                              << "0";
        // The same bytes with a further character in the text fail, because an incomplete sequence
        // can wait for more data just at the end of a span.
        QTest::newRow("held tail needs the end")
            << none << QByteArray("a\xe4\xb8") << true << 0 << ""
            << "ab"
            << "";
        // The byte e4 held from the previous span is index 0, so the completed character covers 0
        // to 2 and z is 3.
        QTest::newRow("held tail from before")
            << QByteArray("\xe4") << QByteArray("\xb8\xadz") << true << 0 << ""
            << QString::fromUtf8("\xe4\xb8\xadz") << "(0-2)3";
        // Outside UTF-8 the held byte is not matched to any character, but it still counts: a is 1
        // and b is 2.
        QTest::newRow("held tail of another encoding")
            << QByteArray("\xb0") << QByteArray("ab") << false << 0 << ""
            << "ab"
            << "12";
        // Without UTF-8 the length of a character starting with a high byte is not known here, so
        // the text is refused. Plain ASCII, as in the next row, still maps byte for byte.
        QTest::newRow("other encoding, high byte") << none << QByteArray("\xb0") << false << 0 << ""
                                                   << "x"
                                                   << "";
        QTest::newRow("other encoding, ASCII") << none << QByteArray("ab") << false << 0 << ""
                                               << "ab"
                                               << "01";
        QTest::newRow("escape sequence") << none << QByteArray("\x1b[1mx") << true << 0 << ""
                                         << "x"
                                         << "";
        QTest::newRow("text left over") << none << QByteArray("a") << true << 0 << ""
                                        << "ab"
                                        << "";
        // The prefix of 3 is longer than the two characters of text.
        QTest::newRow("text too short") << none << QByteArray("a") << true << 3 << ""
                                        << "ab"
                                        << "";
    }
    void alignText()
    {
        QFETCH(QByteArray, held);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        QFETCH(int, prefix);
        QFETCH(QString, stamp);
        QFETCH(QString, text);
        QFETCH(QString, map);
        DisplaySpan s = span(bytes, prefix);
        s.heldTail = held;
        s.utf8 = utf8;
        s.stampText = stamp;
        QCOMPARE(describe(SelectionMapper::alignText(s, text)), map);
    }

    void mapInto()
    {
        // Two received spans; the second has a swallowed line feed in front of it.
        DisplaySpan first = span("ab\n");
        // Together the spans cover "ab\ncd": positions 0 to 2 are the first, 3 and 4 the second.
        // The lead bytes have no position of their own, so whether they belong to a selection
        // follows from what was taken before them.
        first.docStart = 0;
        first.docLength = 3;
        DisplaySpan second = span("cd");
        second.docStart = 3;
        second.docLength = 2;
        second.leadBytes = "\n";
        const QList<DisplaySpan> spans{first, second};
        const QStringList texts{"ab\n", "cd"};

        // Continuing from the first span takes the lead bytes; starting in the second not.
        SelectionResult across = SelectionMapper::map(spans, texts, 1, 5, -1);
        QCOMPARE(across.pieces.size(), 2);
        QCOMPARE(across.pieces[0].bytes, QByteArray("b\n"));
        QCOMPARE(across.pieces[1].bytes, QByteArray("\ncd"));
        QVERIFY(across.pieces[1].exact);
        QVERIFY(!across.wholeFrames && !across.olderLeftOut);
        // The selection begins with the second span, so no received piece precedes it and the line
        // feed in front stays out.
        QCOMPARE(SelectionMapper::map(spans, texts, 3, 5, -1).joined(), QByteArray("cd"));
        // A sent piece in between does not count as continuing received data.
        SelectionResult sentFirst;
        sentFirst.pieces << SelectionPiece{true, {}, 0, "x", true};
        // mapInto adds to a result that already has pieces, and the last of them decides whether
        // the lead bytes count.
        SelectionMapper::mapInto(sentFirst, {second}, {"cd"}, 3, 5);
        QCOMPARE(sentFirst.pieces.constLast().bytes, QByteArray("cd"));

        // Lost lead bytes make the piece inexact.
        QList<DisplaySpan> lost = spans;
        // Works on a copy of the list, so the original spans stay unchanged.
        lost[1].leadLost = true;
        const SelectionResult lostResult = SelectionMapper::map(lost, texts, 1, 5, -1);
        QVERIFY(!lostResult.pieces[1].exact);
        QVERIFY(lostResult.wholeFrames);

        // Text that cannot be aligned gives the whole span, but not for stamps alone.
        DisplaySpan escaped = span("\x1b[1mhi", 4);
        // The stamp takes four of the six characters, "hi" the other two. Selecting just the "i"
        // gives all six bytes because the escape sequence prevents an alignment, whereas positions
        // 0 to 2 lie within the stamp and give nothing.
        escaped.docLength = 6;
        const SelectionResult whole = SelectionMapper::map({escaped}, {"[t] hi"}, 5, 6, -1);
        QCOMPARE(whole.joined(), QByteArray("\x1b[1mhi"));
        QVERIFY(whole.wholeFrames);
        QVERIFY(!whole.pieces[0].exact);
        QVERIFY(SelectionMapper::map({escaped}, {"[t] hi"}, 0, 3, -1).pieces.isEmpty());

        // A held tail already in an earlier whole piece is not taken twice.
        DisplaySpan cut = span("\x1b[0m\xe4");
        cut.docLength = 0;
        DisplaySpan rest = span("\xb8\xad");
        // The one character shown is made of the held e4 and the two new bytes. The earlier piece
        // already ends in e4, so just b8 ad may be added, or the joined bytes would contain it
        // twice.
        rest.heldTail = "\xe4";
        rest.docStart = 0;
        rest.docLength = 1;
        SelectionResult joined;
        joined.pieces << SelectionPiece{false, {}, 0, "\x1b[0m\xe4", false};
        SelectionMapper::mapInto(joined, {rest}, {QString::fromUtf8("\xe4\xb8\xad")}, 0, 1);
        QCOMPARE(joined.joined(), QByteArray("\x1b[0m\xe4\xb8\xad"));

        // Blanks of hex pairs show no byte; an empty or reversed selection gives nothing.
        DisplaySpan hex = span("ABC");
        hex.hex = true;
        // Three bytes at three characters each. Positions 3 and 4 are the digits of B, and
        // position 2 is the blank after A.
        hex.docLength = 9;
        QCOMPARE(SelectionMapper::map({hex}, {"41 42 43 "}, 3, 5, -1).joined(), QByteArray("B"));
        QVERIFY(SelectionMapper::map({hex}, {"41 42 43 "}, 2, 3, -1).pieces.isEmpty());
        QVERIFY(SelectionMapper::map({hex}, {"41 42 43 "}, 5, 5, -1).pieces.isEmpty());
        // Older than the kept bytes.
        QVERIFY(SelectionMapper::map({hex}, {"41 42 43 "}, 0, 5, 3).olderLeftOut);
        // The last argument is the first position whose bytes are still kept. A selection from 0
        // reaches before it, while one starting exactly at 3 does not.
        QVERIFY(!SelectionMapper::map({hex}, {"41 42 43 "}, 3, 5, 3).olderLeftOut);
    }

    // The renderer's selection over real traffic, as the pane and the replay read it.
    void rendererSelection()
    {
        // UTF-8 cut across two reads: the character shows in the second span.
        m_renderer->render(piece(RxDirection, "ab\xe4", 1));
        // The literal is split because c and d are hex digits and would be read as part of the
        // \xad escape.
        m_renderer->render(piece(RxDirection,
                                 "\xb8\xad"
                                 "cd",
                                 2));
        selectText(QString::fromUtf8("\xe4\xb8\xad"));
        SelectionResult r = m_renderer->selectedBytes();
        QCOMPARE(bytesOf(r), QByteArray("\xe4\xb8\xad"));
        QVERIFY(!r.wholeFrames);
        // Crosses the border between the two reads: b comes from the first, and the e4 received
        // there must appear exactly once, together with the rest of its character.
        selectText(QString::fromUtf8("b\xe4\xb8\xad"
                                     "c"));
        QCOMPARE(bytesOf(m_renderer->selectedBytes()), QByteArray("b\xe4\xb8\xad"
                                                                  "c"));
        // No selection: nothing.
        select(0, 0);
        QVERIFY(m_renderer->selectedBytes().pieces.isEmpty());
    }

    // The second line feed shows nothing in the view but was received, so an exact selection
    // across it has to bring it back.
    void rendererLoneLineFeed()
    {
        m_renderer->render(piece(RxDirection, "ab\n", 1));
        m_renderer->render(piece(RxDirection, "\n", 2)); // swallowed at a line start
        m_renderer->render(piece(RxDirection, "cd", 3));
        QCOMPARE(m_view->toPlainText(), QStringLiteral("ab\ncd"));
        // Four characters give five bytes: the hidden line feed comes along since the selection
        // runs on from the first span. Starting at 3 leaves it out.
        select(1, 5);
        QCOMPARE(bytesOf(m_renderer->selectedBytes()), QByteArray("b\n\ncd"));
        select(3, 5);
        QCOMPARE(bytesOf(m_renderer->selectedBytes()), QByteArray("cd"));
    }

    void rendererHexAndEscapes()
    {
        m_format.ReceiveMsgFormat = HexFormat;
        m_renderer->render(piece(RxDirection, "ABC", 1));
        selectText("42");
        SelectionResult r = m_renderer->selectedBytes();
        QCOMPARE(r.pieces.size(), 1);
        QVERIFY(r.pieces[0].exact);
        QCOMPARE(r.pieces[0].bytes, QByteArray("B"));
        m_renderer->clear();
        m_format.ReceiveMsgFormat = TextFormat;
        // The displayed text and the raw bytes differ here: the escape sequence is in raw alone,
        // so selecting "there" has to return the entire raw span.
        rxData escaped = piece(RxDirection, "hi there\n", 1);
        escaped.raw = "\x1b[1mhi there\n";
        m_renderer->render(escaped);
        selectText("there");
        r = m_renderer->selectedBytes();
        QCOMPARE(bytesOf(r), escaped.raw);
        QVERIFY(r.wholeFrames);
        // Another encoding: ASCII maps exactly, a high byte takes the span whole.
        m_renderer->clear();
        // The decoders have to be reset after the encoding changes, and the old content is cleared
        // first so that the next selection meets new spans alone.
        m_format.ReceiveEncoding = QStringLiteral("GB18030");
        m_renderer->resetDecoders();
        m_renderer->render(piece(RxDirection, "plain\n", 1));
        m_renderer->render(piece(RxDirection, "x\xd6\xd0y\n", 2));
        selectText("lai");
        QCOMPARE(bytesOf(m_renderer->selectedBytes()), QByteArray("lai"));
        // The two high bytes before y cannot be matched to characters, so selecting y alone takes
        // all five bytes. The line before it is a span of its own and stays out.
        selectText("y");
        r = m_renderer->selectedBytes();
        QCOMPARE(bytesOf(r), QByteArray("x\xd6\xd0y\n"));
        QVERIFY(r.wholeFrames);
    }

    void rendererHiddenBlocksAndWholeSpansOnce()
    {
        rxData escaped = piece(RxDirection, "one\ntwo\nthree\n", 1);
        escaped.raw = "\x1b[0mone\ntwo\nthree\n";
        m_renderer->render(escaped);
        // The middle line hidden: two visible ranges cross the one span, taken once.
        m_view->document()->findBlockByNumber(1).setVisible(false);
        // The character count includes the closing paragraph separator, so the last valid cursor
        // position is one less.
        select(0, m_view->document()->characterCount() - 1);
        SelectionResult r = m_renderer->selectedBytes();
        QCOMPARE(r.pieces.size(), 1);
        QCOMPARE(bytesOf(r), escaped.raw);
        // Exact text: hidden lines are left out.
        m_renderer->clear();
        m_renderer->render(piece(RxDirection, "one\n", 1));
        m_renderer->render(piece(RxDirection, "two\n", 2));
        m_renderer->render(piece(RxDirection, "three\n", 3));
        m_view->document()->findBlockByNumber(1).setVisible(false);
        select(0, m_view->document()->characterCount() - 1);
        // The hidden line's break goes with it, so no empty line is left between one and three.
        QCOMPARE(bytesOf(m_renderer->selectedBytes()), QByteArray("one\nthree\n"));
    }

    void rendererStampsAndProgramLines()
    {
        m_format.DisplayMsgTime = true;
        m_renderer->render(piece(RxDirection, "ab\n", 1));
        // A line written by the program has no span behind it. Selecting it gives nothing, and a
        // selection across it joins the data on both sides.
        m_renderer->appendSystemLine("\n-- note --\n", Qt::blue);
        m_renderer->render(piece(RxDirection, "cd\n", 2));
        const QString text = m_view->toPlainText();
        // Only the stamp of the first line: nothing.
        select(0, int(text.indexOf("ab")));
        QVERIFY(m_renderer->selectedBytes().pieces.isEmpty());
        selectText("-- note --");
        QVERIFY(m_renderer->selectedBytes().pieces.isEmpty());
        select(0, int(text.size()));
        QCOMPARE(bytesOf(m_renderer->selectedBytes()), QByteArray("ab\ncd\n"));
    }

    // The display buffer is made large so that the view still shows text whose bytes the index has
    // already dropped. Without that, a selection could not reach past the kept bytes.
    void rendererOlderThanKept()
    {
        // More than the index keeps: the front of a Select All is left out and said so.
        m_format.DisplayBufferSize = 16 * 1024 * 1024;
        const QByteArray line = QByteArray(63, 'x') + '\n';
        const QByteArray chunk = line.repeated(4096 / 64);
        // Each chunk is 64 lines of 64 bytes, 4096 in all. The eight extra chunks take the total
        // past the byte budget even when the division leaves a remainder.
        const int chunks = int(ReceiveRenderer::kSpanByteBudget / chunk.size()) + 8;
        for (int i = 0; i < chunks; ++i)
            m_renderer->render(piece(RxDirection, chunk, i));
        select(0, m_view->document()->characterCount() - 1);
        const SelectionResult r = m_renderer->selectedBytes();
        QVERIFY(r.olderLeftOut);
        QVERIFY(!r.wholeFrames);
        // Everything the index still holds must be in the selection, so the loss is confined to
        // the dropped front. The next check makes sure that something was in fact dropped.
        QCOMPARE(r.joined().size(), m_renderer->spanIndex().byteCount());
        QVERIFY(r.joined().size() < qint64(chunks) * chunk.size());
    }
};

PELORIN_TEST_MAIN(TestSelectionMapper)
#include "tst_selection_mapper.moc"
