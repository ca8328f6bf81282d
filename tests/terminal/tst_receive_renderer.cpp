/*
 * Renders pieces of received and sent data into a real QTextBrowser and checks what comes out: the
 * text shown, the spans that tie it to bytes and times, colours, scrolling, trimming and decoding.
 * QtTest calls init() and cleanup() around each run of a test, data rows included, so no text,
 * span or decoder state passes from one to the next. The renderer is given a pointer to m_format,
 * and the tests steer it by changing that struct between calls of render(). Results are read from
 * three places: the return value of render(), the document through shown(), and the entries of
 * spanIndex().
 */
#include "terminal/receive_renderer.h"

#include "port/settings_service.h"
#include "rendered_piece.h"
#include "support/test_support.h"
#include "terminal/receive_find_bar.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>

using renderertest::kT0;
using renderertest::piece;

class TestReceiveRenderer : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTextBrowser> m_view;
    FormatSetting m_format;
    // Holds plain pointers to the view and the format, so it is declared after both and goes first
    // when the members are destroyed.
    std::unique_ptr<ReceiveRenderer> m_renderer;

    // toPlainText() gives paragraph breaks as '\n', so expected texts spell a new block as a line
    // feed.
    QString shown() const { return m_view->document()->toPlainText(); }

private slots:
    void init()
    {
        m_view = std::make_unique<QTextBrowser>();
        m_view->resize(400, 200);
        m_view->show();
        // Scroll bar ranges depend on the view's real size, so the test waits until the window is
        // up.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_format = SettingsService::defaultFormatSettings();
        m_renderer = std::make_unique<ReceiveRenderer>(m_view.get(), &m_format);
    }

    void cleanup()
    {
        // The renderer works on the view, so it has to go before the view does.
        m_renderer.reset();
        m_view.reset();
    }

    void textAndSpans()
    {
        rxData d = piece(RxDirection, "hello", 5, "10.0.0.2:40000");
        // The raw bytes keep the escape sequence that the data no longer has. The span must return
        // these bytes, while its docLength counts just the 5 characters shown.
        d.raw = "\x1b[1mhello";
        QCOMPARE(m_renderer->render(d), QStringLiteral("hello"));
        QCOMPARE(shown(), QStringLiteral("hello"));
        QVERIFY(!m_view->document()->isUndoRedoEnabled());
        const auto &entries = m_renderer->spanIndex().entries();
        QCOMPARE(entries.size(), size_t(1));
        const DisplaySpan &s = entries.front().span;
        QCOMPARE(s.docLength, 5);
        QCOMPARE(s.bytes, d.raw);
        QCOMPARE(s.peer, d.peer);
        // Span times are in microseconds, while QDateTime counts milliseconds.
        QCOMPARE(s.timeUs, d.time.toMSecsSinceEpoch() * 1000);
        QVERIFY(!s.tx && !s.hex && s.utf8 && !s.localEcho);
        QVERIFY(s.stampText.isEmpty());
        // Without raw bytes the shown bytes are the data.
        rxData sent = piece(TxDirection, "01", 6);
        sent.raw.clear();
        // The format changes between two renders: the new span takes hex and a non-UTF-8 encoding
        // from it, and the first span is not drawn again.
        m_format.SendMsgFormat = HexFormat;
        m_format.SendEncoding = "GBK";
        m_renderer->render(sent);
        const DisplaySpan &t = m_renderer->spanIndex().entries().back().span;
        QVERIFY(t.tx && t.hex && !t.utf8);
        QCOMPARE(t.bytes, QByteArray("01"));
        // The prefix is the line feed that ends the open "hello" line before the sent piece
        // starts. The data "01" is the two characters 0x30 and 0x31, hence "30 31 ".
        QCOMPARE(t.prefixLength, 1);
        QCOMPARE(shown(), QStringLiteral("hello\n30 31 \n"));
    }

    void stampText()
    {
        m_format.DisplayMsgTime = true;
        // One piece with two lines: the stamp is drawn at the start of both, but the span stores
        // its text once.
        m_renderer->render(piece(RxDirection, "a\nb", 0));
        const DisplaySpan &s = m_renderer->spanIndex().entries().back().span;
        QCOMPARE(s.stampText, QStringLiteral("[Rx][10:20:30.000] "));
        QCOMPARE(s.prefixLength, s.stampText.size());
        QCOMPARE(shown(), QStringLiteral("[Rx][10:20:30.000] a\n[Rx][10:20:30.000] b"));
        m_format.ReceiveMsgFormat = HexFormat;
        m_renderer->render(piece(RxDirection, "c", 100));
        // The span of a hex piece has no stampText, even with DisplayMsgTime on.
        QVERIFY(m_renderer->spanIndex().entries().back().span.stampText.isEmpty());
    }

    // A lone line feed at a line start shows nothing; its bytes lead the next span of
    // its direction.
    void swallowedLineFeed()
    {
        m_renderer->render(piece(RxDirection, "ab\n", 0, "p"));
        // render() still returns the line feed although the document does not change, so its
        // return value is not always what the view gained.
        QCOMPARE(m_renderer->render(piece(RxDirection, "\n", 1, "p")), QStringLiteral("\n"));
        QCOMPARE(shown(), QStringLiteral("ab\n"));
        // Bytes that no span holds yet break the chain of spans; the next piece picks them up as
        // leadBytes.
        QVERIFY(m_renderer->spanIndex().chainBroken());
        m_renderer->render(piece(RxDirection, "cd", 2, "p"));
        QCOMPARE(m_renderer->spanIndex().entries().back().span.leadBytes, QByteArray("\n"));
        QCOMPARE(shown(), QStringLiteral("ab\ncd"));
    }

    void carriageReturn_data()
    {
        QTest::addColumn<bool>("colour");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QString>("text");
        QTest::newRow("coloured: CR breaks the line") << true << 2 << QStringLiteral("A\nB");
        QTest::newRow("plain: CRs removed") << false << 1 << QStringLiteral("AB");
    }

    void carriageReturn()
    {
        QFETCH(bool, colour);
        QFETCH(int, blocks);
        QFETCH(QString, text);
        m_format.FormatDisplayColor = colour;
        m_renderer->render(piece(RxDirection, "A\rB"));
        // toPlainText() would also give a soft line separator as '\n', so the block count proves
        // that a real paragraph was started.
        QCOMPARE(m_view->document()->blockCount(), blocks);
        QCOMPARE(shown(), text);
    }

    // Without colours a piece that is only a carriage return shows nothing and leaves the
    // line as it was, so a following lone line feed at a line start is still swallowed.
    void lonelyCarriageReturnKeepsTheLine()
    {
        m_renderer->render(piece(RxDirection, "x\n"));
        // If this counted as text on the new line, the line feed after it would no longer be at a
        // line start, and the view would read "x\n\n".
        m_renderer->render(piece(RxDirection, "\r"));
        m_renderer->render(piece(RxDirection, "\n"));
        QCOMPARE(shown(), QStringLiteral("x\n"));
    }

    void localEcho()
    {
        // 0xE4 is the first of the three UTF-8 bytes of 中 (E4 B8 AD). The decoder has to hold it
        // back, so nothing is shown, but a span of length 0 records the byte.
        rxData first = piece(TxDirection, QByteArray::fromHex("E4"));
        first.flag = true;
        first.raw.clear();
        QCOMPARE(m_renderer->render(first), QString());
        QCOMPARE(shown(), QString());
        const auto &entries = m_renderer->spanIndex().entries();
        QCOMPARE(entries.size(), size_t(1));
        QCOMPARE(entries.back().span.docLength, 0);
        QCOMPARE(entries.back().absStart, 0);
        QVERIFY(entries.back().span.localEcho && entries.back().span.tx);
        rxData rest = first;
        rest.data = QByteArray::fromHex("B8AD0D0A41");
        QCOMPARE(m_renderer->render(rest), QString::fromUtf8("中\nA"));
        QCOMPARE(shown(), QString::fromUtf8("中\nA"));
        // The byte held back earlier leads the bytes of this span, and CR LF stays two bytes
        // although it is shown as one line break.
        QCOMPARE(entries.back().span.bytes, QByteArray::fromHex("E4B8AD0D0A41"));
        // A local echo is never shown as hex.
        m_format.SendMsgFormat = HexFormat;
        // In an echo a carriage return with no line feed after it also ends the line.
        rest.data = "z\r";
        QCOMPARE(m_renderer->render(rest), QStringLiteral("z\n"));
        QVERIFY(!entries.back().span.hex);
    }

    void coloursStayReadable()
    {
        QPalette palette = m_view->palette();
        // Base and text colours are fixed here because the contrast is measured against them and
        // the desktop's theme would change the outcome.
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        m_view->setPalette(palette);
        m_format.FormatDisplayColor = true;
        m_format.ReceiveTextColor = QColor(Qt::yellow); // 1.07:1 on white
        m_format.SendTextColor = QColor(Qt::blue);
        m_renderer->render(piece(RxDirection, "rx"));
        m_renderer->render(piece(TxDirection, "tx"));
        m_renderer->appendSystemLine("\n-- note --\n", QColor(46, 134, 193));
        QTextCursor c(m_view->document());
        // charFormat() describes the character before the cursor, so position 1 reads the "r".
        // Yellow was too faint and gave way to the palette's text colour.
        c.setPosition(1);
        QCOMPARE(c.charFormat().foreground().color(), QColor(Qt::black));
        c.setPosition(4);
        QCOMPARE(c.charFormat().foreground().color(), QColor(Qt::blue));
        // The program line adds no span, so just the two pieces are counted.
        QCOMPARE(m_renderer->spanIndex().entries().size(), size_t(2));
        QCOMPARE(m_renderer->frameTimeAt(8), -1); // the program line maps to no bytes
        m_format.FormatDisplayColor = false;
        m_renderer->render(piece(RxDirection, "p"));
        c.movePosition(QTextCursor::End);
        // With colours off, new text must carry no brush at all; otherwise it would take on the
        // colour of the text before it.
        QCOMPARE(c.charFormat().foreground().style(), Qt::NoBrush);
    }

    // A scrolled-up view stays where it is, except for the first append after a trim.
    void scrolling()
    {
        const QByteArray line(60, 'x');
        for (int i = 0; i < 100; ++i)
            m_renderer->render(piece(RxDirection, line + '\n'));
        QScrollBar *bar = m_view->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(0);
        m_renderer->render(piece(RxDirection, line + '\n'));
        QCOMPARE(bar->value(), 0);
        // A budget 10 below the present count makes sure that the trim has work to do.
        m_format.DisplayBufferSize = m_view->document()->characterCount() - 10;
        QVERIFY(m_renderer->trimToBudget());
        bar->setValue(0);
        m_renderer->render(piece(RxDirection, line + '\n'));
        // The view was scrolled to the top, yet the first append after the trim moves it to the
        // end.
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(0);
        m_renderer->render(piece(RxDirection, line + '\n'));
        // The jump to the end happens once; the second append leaves a scrolled-up view alone
        // again.
        QCOMPARE(bar->value(), 0);
    }

    // Pieces drawn in batches give the view, the spans and the scrolling that the same
    // pieces give one by one.
    void batchesDrawAsSinglePieces_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("colour");
        QTest::newRow("text") << int(TextFormat) << false;
        QTest::newRow("text in colour") << int(TextFormat) << true;
        QTest::newRow("hex") << int(HexFormat) << false;
        QTest::newRow("hex in colour") << int(HexFormat) << true;
    }

    void batchesDrawAsSinglePieces()
    {
        QFETCH(int, format);
        QFETCH(bool, colour);
        m_format.ReceiveMsgFormat = format;
        m_format.FormatDisplayColor = colour;
        m_format.DisplayMsgTime = false;
        // Without stamps and automatic line feeds, pieces of one direction run on in the same
        // line, so batches also have to join text across pieces.
        m_format.RxAutoFeedLine = false;
        QTextBrowser single;
        single.resize(400, 200);
        single.show();
        // Both renderers read the same m_format, so it must not change until both have drawn all
        // pieces.
        ReceiveRenderer one(&single, &m_format);
        QList<rxData> pieces;
        for (int i = 0; i < 30; ++i) {
            // Lengths grow from 300 to 3113 bytes, so lines become long at different places within
            // a batch.
            QByteArray bytes(300 + 97 * i, char('a' + i % 26));
            if (i % 4 == 1)
                bytes += "\r\nend\n";
            // Pieces 3, 10, 17 and 24 are sent ones, so the direction changes both inside a batch
            // and, at 24, at its first piece.
            pieces << piece(i % 7 == 3 ? TxDirection : RxDirection, bytes, i);
        }
        for (const rxData &d : std::as_const(pieces))
            one.render(d);
        for (int i = 0; i < pieces.size(); ++i) {
            if (i % 8 == 0)
                m_renderer->beginBatch();
            m_renderer->render(pieces.at(i));
            // Batches hold 8 pieces; the second condition closes the last one, which has just 6
            // (24 to 29).
            if (i % 8 == 7 || i + 1 == pieces.size())
                m_renderer->endBatch();
        }
        // The HTML holds character formats as well as text, so a colour lost or run over in a
        // batch shows up here.
        QCOMPARE(m_view->document()->toHtml(), single.document()->toHtml());
        const auto &batched = m_renderer->spanIndex().entries();
        const auto &singly = one.spanIndex().entries();
        QCOMPARE(batched.size(), singly.size());
        for (size_t i = 0; i < batched.size(); ++i) {
            QCOMPARE(batched[i].span.docStart, singly[i].span.docStart);
            QCOMPARE(batched[i].span.docLength, singly[i].span.docLength);
            QCOMPARE(batched[i].span.bytes, singly[i].span.bytes);
        }
        QScrollBar *bar = m_view->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        // A scrolled-up view stays up; after a trim the next batch follows the end.
        bar->setValue(0);
        m_renderer->beginBatch();
        m_renderer->render(pieces.first());
        m_renderer->render(pieces.last());
        m_renderer->endBatch();
        QCOMPARE(bar->value(), 0);
        m_format.DisplayBufferSize = m_view->document()->characterCount() - 10;
        QVERIFY(m_renderer->trimToBudget());
        bar->setValue(0);
        m_renderer->beginBatch();
        m_renderer->render(pieces.first());
        m_renderer->endBatch();
        QCOMPARE(bar->value(), bar->maximum());
    }

    void trimToBudget_data()
    {
        QTest::addColumn<int>("textLength"); // the document holds one character more
        QTest::addColumn<int>("budget");
        QTest::addColumn<bool>("trimmed");
        QTest::addColumn<int>("removed");
        // 1000 letters and the final paragraph make 1001, one over the budget. A trim takes half
        // the budget from the front, 1000 / 2 = 500, not just the excess.
        QTest::newRow("1001 over 1000") << 1000 << 1000 << true << 500;
        // A count equal to the budget is not over it.
        QTest::newRow("1000 within 1000") << 999 << 1000 << false << 0;
        // Half of 1 is 0 in whole numbers, so this row expects all 20 letters to go. The one
        // character kept is the final paragraph, which even an empty document counts.
        QTest::newRow("budget 1 keeps one character") << 20 << 1 << true << 20;
        QTest::newRow("budget 0 removes all") << 20 << 0 << true << 20;
        QTest::newRow("negative budget") << 20 << -5 << true << 20;
        // 2 / 2 = 1, so one call removes a single letter and leaves 20 characters: a trim need not
        // reach the budget.
        QTest::newRow("budget 2") << 20 << 2 << true << 1;
    }

    void trimToBudget()
    {
        QFETCH(int, textLength);
        QFETCH(int, budget);
        QFETCH(bool, trimmed);
        QFETCH(int, removed);
        // The bar lives on the stack and is gone before cleanup() deletes the view.
        ReceiveFindBar bar(m_view.get(), m_view.get());
        m_renderer->setFindBar(&bar);
        QByteArray text;
        // The letters run through the alphabet, so a cut at the wrong place changes the text that
        // is left.
        for (int i = 0; i < textLength; ++i)
            text.append(char('a' + i % 26));
        m_renderer->render(piece(RxDirection, text));
        m_format.DisplayBufferSize = budget;
        QCOMPARE(m_renderer->trimToBudget(), trimmed);
        // The find bar and the span index both keep positions in the document, so they must count
        // the same number of removed characters.
        QCOMPARE(bar.trimmedChars(), removed);
        QCOMPARE(m_renderer->spanIndex().trimmedChars(), removed);
        QCOMPARE(shown(), QString::fromLatin1(text.mid(removed)));
    }

    void trimWithoutFindBar()
    {
        {
            ReceiveFindBar bar(m_view.get(), m_view.get());
            // The bar is destroyed at the end of this block while the renderer lives on, and the
            // trim below has to manage without it.
            m_renderer->setFindBar(&bar);
        }
        m_renderer->render(piece(RxDirection, QByteArray(30, 'a')));
        m_format.DisplayBufferSize = 10;
        QVERIFY(m_renderer->trimToBudget());
        // 30 letters and the final paragraph make 31; half of the budget of 10 is removed.
        QCOMPARE(m_view->document()->characterCount(), 31 - 5);
    }

    void frameTimeAt()
    {
        m_renderer->render(piece(RxDirection, "abc\n", 7));
        m_renderer->appendSystemLine("\n-- x --\n", QColor(46, 134, 193));
        m_renderer->render(piece(RxDirection, "def", 9));
        const qint64 first = kT0.addMSecs(7).toMSecsSinceEpoch() * 1000;
        QCOMPARE(m_renderer->frameTimeAt(-1), -1);
        QCOMPARE(m_renderer->frameTimeAt(0), first);
        // "abc\n" fills positions 0 to 3, so 6 lies in the program line, which has no time.
        QCOMPARE(m_renderer->frameTimeAt(6), -1);
        const int defAt = shown().indexOf("def");
        QCOMPARE(m_renderer->frameTimeAt(defAt), kT0.addMSecs(9).toMSecsSinceEpoch() * 1000);
        // Half of 6 is 3, so the trim cuts "abc" and leaves its line feed at position 0. A span
        // that lost part of its text is dropped whole.
        m_format.DisplayBufferSize = 6;
        QVERIFY(m_renderer->trimToBudget());
        QCOMPARE(m_renderer->frameTimeAt(0), -1); // the rest of "abc\n" lost its span
    }

    // Clearing empties view and index but keeps the time marks: a hex piece within the
    // running window gets no new stamp.
    void clearKeepsTimeMarks()
    {
        m_format.ReceiveMsgFormat = HexFormat;
        m_format.DisplayMsgTime = true;
        m_renderer->render(piece(RxDirection, "A", 0));
        QVERIFY(shown().startsWith("[Rx]"));
        m_renderer->clear();
        QCOMPARE(shown(), QString());
        // The view's clear must not bring back the undo stack, which would keep every
        // inserted and trimmed text.
        QVERIFY(!m_view->document()->isUndoRedoEnabled());
        QVERIFY(m_renderer->spanIndex().entries().empty());
        m_renderer->render(piece(RxDirection, "B", 5));
        // 5 ms after the first piece the window still runs, so there is no stamp. At 50 ms it is
        // over, and the next piece starts a new line with one.
        QCOMPARE(shown(), QStringLiteral("42 "));
        m_renderer->render(piece(RxDirection, "C", 50));
        QCOMPARE(shown(), QStringLiteral("42 \n[Rx][10:20:30.050] 43 "));
    }

    // A byte order mark in the stream is text: kept whether or not a record starts with it.
    void byteOrderMarkIsShown()
    {
        m_renderer->render(piece(RxDirection, "ab"));
        // The literals are split because "c" is a hex digit and would be read as part of the
        // escape \xBF. The same holds for "f" below.
        m_renderer->render(piece(RxDirection,
                                 "\xEF\xBB\xBF"
                                 "cd",
                                 1));
        m_renderer->render(piece(RxDirection,
                                 "e\xEF\xBB\xBF"
                                 "f",
                                 2));
        QCOMPARE(shown(), QString::fromUtf8("ab\uFEFFcde\uFEFFf"));
    }

    // A line that never ends goes on in new paragraphs, so no append lays out an ever
    // longer one; the breaks map to no bytes.
    void overlongLinesGoOnInNewParagraphs()
    {
        m_format.ReceiveMsgFormat = HexFormat;
        m_format.DisplayMsgTime = false;
        m_format.RxAutoFeedLine = false;
        QByteArray all;
        QString hex;
        for (int i = 0; i < 60; ++i) {
            const QByteArray bytes(1000, char(i));
            all += bytes;
            // A byte becomes three characters in hex, so each piece adds 3000. The returned text
            // has no breaks in it.
            hex += m_renderer->render(piece(RxDirection, bytes, i));
        }
        int longest = 0;
        int blocks = 0;
        for (QTextBlock b = m_view->document()->begin(); b.isValid(); b = b.next()) {
            longest = std::max(longest, b.length());
            ++blocks;
        }
        // A piece may start in a paragraph that is just short of the limit and still add its 3000
        // characters; the 1 is the paragraph separator, which length() counts.
        QVERIFY2(longest <= ReceiveRenderer::kLongLineChars + 3000 + 1,
                 qPrintable(QString::number(longest)));
        QVERIFY(blocks > 1);
        QCOMPARE(shown().remove(QLatin1Char('\n')), hex);
        QByteArray spanned;
        for (const DisplaySpanIndex::Entry &entry : m_renderer->spanIndex().entries())
            spanned += entry.span.bytes;
        // The bytes of all spans in order must be the input exactly, so the added breaks neither
        // drop nor repeat a byte.
        QCOMPARE(spanned, all);

        // Text that ends its lines is left as it is.
        m_renderer->clear();
        m_format.ReceiveMsgFormat = TextFormat;
        for (int i = 0; i < 40; ++i)
            m_renderer->render(piece(RxDirection, QByteArray(999, 'x') + '\n', i));
        // 40 lines and the empty block after the last line feed. The limit applies to a single
        // line, not to the text as a whole.
        QCOMPARE(m_view->document()->blockCount(), 41);
    }

    // Decoders follow the format's encodings and are replaced by resetDecoders.
    void decodersFollowTheFormat()
    {
        m_format.ReceiveEncoding = "GBK";
        m_renderer->resetDecoders();
        // D6 D0 is 中 in GBK. The first byte waits in the decoder, and the span made with the
        // second holds both.
        m_renderer->render(piece(RxDirection, QByteArray::fromHex("D6")));
        m_renderer->render(piece(RxDirection, QByteArray::fromHex("D0")));
        QCOMPARE(shown(), QString::fromUtf8("中"));
        QCOMPARE(m_renderer->spanIndex().entries().back().span.bytes, QByteArray::fromHex("D6D0"));
        m_renderer->render(piece(RxDirection, QByteArray::fromHex("D6")));
        // 0x41 is a valid second byte in GBK, so if the pending D6 were kept, the "A" would be
        // swallowed into another character.
        m_renderer->resetDecoders();
        m_renderer->render(piece(RxDirection, "A"));
        QCOMPARE(shown(), QString::fromUtf8("中A"));
    }
};

PELORIN_TEST_MAIN(TestReceiveRenderer)
#include "tst_receive_renderer.moc"
