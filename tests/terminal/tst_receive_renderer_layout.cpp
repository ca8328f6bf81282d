#include "terminal/receive_renderer_layout.h"

#include "port/settings_service.h"
#include "rendered_piece.h"
#include "support/test_support.h"
#include "terminal/receive_renderer.h"

#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>

#include <numeric>

using renderertest::piece;

namespace {

// The sums BlockHeights keeps, counted the slow way.
struct PlainHeights
{
    std::vector<qreal> h;
    qreal top(int i) const { return std::accumulate(h.begin(), h.begin() + i, qreal(0)); }
    int blockAt(qreal y) const
    {
        qreal sum = 0;
        for (size_t i = 0; i < h.size(); ++i) {
            sum += h[i];
            if (sum > y)
                return int(i);
        }
        return int(h.size());
    }
};

} // namespace

class TestReceiveRendererLayout : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTextBrowser> m_view;
    FormatSetting m_format;
    std::unique_ptr<ReceiveRenderer> m_renderer;

    ReceiveTextLayout *layout() const
    {
        return qobject_cast<ReceiveTextLayout *>(m_view->document()->documentLayout());
    }
    QScrollBar *bar() const { return m_view->verticalScrollBar(); }
    bool atEnd() const { return bar()->value() == bar()->maximum(); }

    // Lines "line 00000 ..." of 40 to 100 characters, one piece each.
    QList<QByteArray> lines(int count, const QByteArray &filler = "abcdefghij") const
    {
        QList<QByteArray> out;
        for (int i = 0; i < count; ++i) {
            QByteArray line = QByteArray("line ") + QByteArray::number(i).rightJustified(5, '0');
            while (line.size() < 40 + (i * 7) % 60)
                line += ' ' + filler;
            out << line + '\n';
        }
        return out;
    }

    void renderAll(const QList<QByteArray> &pieces)
    {
        m_renderer->beginBatch();
        for (const QByteArray &p : pieces)
            m_renderer->render(piece(RxDirection, p));
        m_renderer->endBatch();
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        m_view = std::make_unique<QTextBrowser>();
        m_view->resize(500, 300);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_format = SettingsService::defaultFormatSettings();
        m_renderer = std::make_unique<ReceiveRenderer>(m_view.get(), &m_format);
        QVERIFY(layout());
    }

    void cleanup()
    {
        m_renderer.reset();
        m_view.reset();
    }

    // Random edits of the kinds a receive view makes, against sums counted the slow way.
    void heightsAgreeWithPlainSums_data()
    {
        QTest::addColumn<int>("appendWeight");
        QTest::addColumn<int>("trimWeight");
        QTest::addColumn<int>("changeWeight");
        QTest::addColumn<int>("hiddenPercent");
        // A front trim takes up to this share of the blocks (a view's trim steps take less).
        QTest::addColumn<int>("trimShare");
        QTest::newRow("appends") << 10 << 0 << 0 << 0 << 2;
        QTest::newRow("appends and front trims") << 8 << 1 << 0 << 0 << 2;
        QTest::newRow("front trims in steps") << 3 << 4 << 1 << 10 << 20;
        QTest::newRow("changes anywhere") << 4 << 1 << 5 << 0 << 2;
        QTest::newRow("hidden blocks") << 5 << 1 << 4 << 40 << 2;
    }
    void heightsAgreeWithPlainSums()
    {
        QFETCH(int, appendWeight);
        QFETCH(int, trimWeight);
        QFETCH(int, changeWeight);
        QFETCH(int, hiddenPercent);
        QFETCH(int, trimShare);
        QRandomGenerator rng(17);
        BlockHeights heights;
        heights.clear();
        PlainHeights plain;
        const auto height = [&] {
            // Multiples of 1/64 px, as text metrics are.
            return int(rng.bounded(100)) < hiddenPercent ? 0.0
                                                             : (1 + rng.bounded(4000)) / 64.0;
        };
        for (int step = 0; step < 600; ++step) {
            const int pick = int(rng.bounded(appendWeight + trimWeight + changeWeight));
            const int n = heights.size();
            if (pick < appendWeight || n == 0) {
                std::vector<qreal> added(1 + rng.bounded(40));
                for (qreal &h : added)
                    h = height();
                const int replaced = n > 0 ? 1 : 0;
                heights.splice(n - replaced, replaced, added);
                plain.h.erase(plain.h.end() - replaced, plain.h.end());
                plain.h.insert(plain.h.end(), added.begin(), added.end());
            } else if (pick < appendWeight + trimWeight) {
                const int gone = int(rng.bounded(n / trimShare + 1));
                const std::vector<qreal> first{height()};
                heights.splice(0, gone + 1, first);
                plain.h.erase(plain.h.begin(), plain.h.begin() + std::min(n, gone + 1));
                plain.h.insert(plain.h.begin(), first.front());
            } else {
                const int at = int(rng.bounded(n));
                if (rng.bounded(2)) {
                    const qreal h = height();
                    heights.set(at, h);
                    plain.h[size_t(at)] = h;
                } else {
                    const int gone = std::min(n - at, int(rng.bounded(5)));
                    std::vector<qreal> added(rng.bounded(5));
                    for (qreal &h : added)
                        h = height();
                    heights.splice(at, gone, added);
                    plain.h.erase(plain.h.begin() + at, plain.h.begin() + at + gone);
                    plain.h.insert(plain.h.begin() + at, added.begin(), added.end());
                }
            }
            QCOMPARE(heights.size(), int(plain.h.size()));
            QCOMPARE(heights.total(), plain.top(heights.size()));
            for (int probe = 0; probe < 8 && heights.size() > 0; ++probe) {
                const int i = int(rng.bounded(heights.size() + 1));
                QCOMPARE(heights.top(i), plain.top(i));
                const qreal y = rng.bounded(plain.top(heights.size()) + 10.0);
                QCOMPARE(heights.blockAt(y), plain.blockAt(y));
                QCOMPARE(heights.blockAt(plain.top(i)), plain.blockAt(plain.top(i)));
            }
        }
    }

    // A view of many lines lays out the part it shows and the end, and lets go of the rest:
    // scrolled through, it never holds more than a few views' worth.
    void onlyThePartNearTheViewIsLaidOut()
    {
        renderAll(lines(20000));
        QVERIFY(atEnd());
        const int shownLines = m_view->viewport()->height() / m_view->fontMetrics().height() + 1;
        const int bound = int((2 * ReceiveTextLayout::kKeptViews + 2) * shownLines) + 8;
        QVERIFY2(layout()->laidOutBlockCount() <= bound,
                 qPrintable(QString::number(layout()->laidOutBlockCount())));
        for (int value : {0, bar()->maximum() / 3, bar()->maximum() / 2, 17, bar()->maximum()}) {
            bar()->setValue(value);
            m_view->viewport()->repaint();
            QVERIFY2(layout()->laidOutBlockCount() <= 2 * bound,
                     qPrintable(QString::number(layout()->laidOutBlockCount())));
        }
        // The blocks shown are laid out exactly: their rectangles follow one another.
        bar()->setValue(bar()->maximum() / 2);
        QTextBlock block = layout()->blockAtY(bar()->value());
        QVERIFY(block.isValid());
        qreal bottom = layout()->blockBoundingRect(block).top();
        for (int i = 0; i < shownLines && block.isValid(); ++i, block = block.next()) {
            const QRectF rect = layout()->blockBoundingRect(block);
            QCOMPARE(rect.top(), bottom);
            QVERIFY(rect.height() > 0);
            bottom = rect.bottom();
        }
    }

    // The place of a position and the position at a place agree, on short lines and on the
    // wrapped rows of an overlong one, far from where the view last was.
    void placesAndPositionsAgree()
    {
        QList<QByteArray> pieces = lines(3000);
        pieces.insert(1500, QByteArray(3 * ReceiveRenderer::kLongLineChars / 2, 'w') + '\n');
        renderAll(pieces);
        QTextDocument *document = m_view->document();
        QRandomGenerator rng(3);
        for (int i = 0; i < 60; ++i) {
            const int position = i < 20 ? document->findBlockByNumber(1500).position() +
                                              int(rng.bounded(3 * ReceiveRenderer::kLongLineChars /
                                                              2))
                                        : int(rng.bounded(document->characterCount() - 1));
            QTextCursor cursor(document);
            cursor.setPosition(position);
            m_view->setTextCursor(cursor);
            m_view->ensureCursorVisible();
            const QRect rect = m_view->cursorRect();
            QVERIFY(m_view->viewport()->rect().contains(rect.center()));
            const int found = m_view->cursorForPosition(rect.center()).position();
            QCOMPARE(found, position);
        }
    }

    // The test the lighter layout must pass: what the mouse selected maps back to exactly
    // the bytes received, after the view has scrolled far away and let go of those lines.
    void selectionMapsBackAfterTheLayoutWentAway_data()
    {
        QTest::addColumn<QByteArray>("filler");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("ascii lines") << QByteArray("abcdefghij") << 2 << 4;
        QTest::newRow("utf-8 lines") << QByteArray("\xc3\xa4\xe4\xb8\xad\xf0\x9f\x98\x80z") << 1
                                     << 3;
        QTest::newRow("one line") << QByteArray("0123456789") << 3 << 3;
    }
    void selectionMapsBackAfterTheLayoutWentAway()
    {
        QFETCH(QByteArray, filler);
        QFETCH(int, first);
        QFETCH(int, last);
        const QList<QByteArray> pieces = lines(8000, filler);
        renderAll(pieces);
        bar()->setValue(0);
        QCoreApplication::processEvents();
        // Dragged from the start of line `first` to past the end of line `last`.
        QTextDocument *document = m_view->document();
        const QRectF from = layout()->blockBoundingRect(document->findBlockByNumber(first));
        const QRectF to = layout()->blockBoundingRect(document->findBlockByNumber(last));
        const QPoint press(int(from.left()) + 1, int(from.top() + from.height() / 2));
        const QPoint release(m_view->viewport()->width() - 2, int(to.bottom()) - 3);
        QWidget *viewport = m_view->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, press);
        QTest::mouseMove(viewport, (press + release) / 2);
        QTest::mouseMove(viewport, release);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, release);
        QVERIFY(m_view->textCursor().hasSelection());

        bar()->setValue(bar()->maximum());
        QCoreApplication::processEvents();
        m_view->viewport()->repaint();
        QVERIFY(layout()->laidOutBlockCount() < 200);

        QByteArray expected;
        for (int i = first; i <= last; ++i)
            expected += pieces.at(i);
        expected.chop(1); // the selection ends before the last line's line feed
        const SelectionResult result = m_renderer->selectedBytes();
        QCOMPARE(result.joined(), expected);
        QVERIFY(std::all_of(result.pieces.cbegin(), result.pieces.cend(),
                            [](const SelectionPiece &p) { return p.exact; }));
    }

    // A view that shows the end goes on showing it when it is resized, its font changes or
    // its front is trimmed; one scrolled back stays where it was as lines arrive.
    void theEndStaysInView()
    {
        renderAll(lines(5000));
        QVERIFY(atEnd());
        m_view->resize(700, 420);
        QCoreApplication::processEvents();
        QTRY_VERIFY(atEnd());
        QFont bigger = m_view->font();
        bigger.setPointSizeF(bigger.pointSizeF() + 3);
        m_view->setFont(bigger);
        QCoreApplication::processEvents();
        QTRY_VERIFY(atEnd());
        m_format.DisplayBufferSize = m_view->document()->characterCount() / 2;
        renderAll(lines(50));
        QVERIFY(m_renderer->trimToBudget());
        QCoreApplication::processEvents();
        QVERIFY(atEnd());
        const QTextBlock last = m_view->document()->lastBlock().previous();
        const QRectF rect = layout()->blockBoundingRect(last);
        QVERIFY(rect.bottom() <= bar()->value() + m_view->viewport()->height() + 1);
        QVERIFY(rect.bottom() >= bar()->value());
        renderAll(lines(10)); // the trim's hold on the end lasts until the next lines

        bar()->setValue(bar()->maximum() / 2);
        const QTextBlock shown = layout()->blockAtY(bar()->value() + 30);
        renderAll(lines(300));
        QCOMPARE(layout()->blockAtY(bar()->value() + 30).blockNumber(), shown.blockNumber());
    }

    // A block holding a word longer than a line is broken anywhere: breaking it at word
    // boundaries, Qt would look for that word's end again on every line it cuts from it.
    // Words shorter than a line still wrap at their boundaries. The block's own layout (a
    // cursor's place) is filled the same way.
    void wordLongerThanALineBreaksAnywhere_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("anywhere");
        QTest::newRow("words shorter than a line") << QByteArray("ab ").repeated(400) << false;
        QTest::newRow("a word longer than a line")
            << QByteArray("ab ") + QByteArray(3000, 'w') << true;
        QTest::newRow("a long word between short ones")
            << QByteArray("ab ").repeated(50) + QByteArray(3000, 'w') + QByteArray(" ab").repeated(50)
            << true;
    }
    void wordLongerThanALineBreaksAnywhere()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, anywhere);
        renderAll({line + '\n'});
        const QTextBlock block = m_view->document()->firstBlock();
        QCOMPARE(block.text(), QString::fromLatin1(line));
        const QRectF rect = layout()->blockBoundingRect(block);
        const QTextLayout *lines = block.layout();
        QVERIFY(lines->lineCount() > 2);
        QCOMPARE(rect.height(), lines->lineCount() * lines->lineAt(0).height());
        QCOMPARE(lines->textOption().wrapMode(), anywhere
                                                     ? QTextOption::WrapAnywhere
                                                     : QTextOption::WrapAtWordBoundaryOrAnywhere);
        int endsAtBlank = 0;
        for (int i = 0; i + 1 < lines->lineCount(); ++i) {
            const QTextLine l = lines->lineAt(i);
            QVERIFY(l.textLength() > 0);
            endsAtBlank += block.text().at(l.textStart() + l.textLength() - 1) == u' ';
        }
        if (anywhere)
            QVERIFY(endsAtBlank < lines->lineCount() - 1); // the long word starts on a used line
        else
            QCOMPARE(endsAtBlank, lines->lineCount() - 1);
    }

    // Hidden blocks (the find bar's filter) take no room.
    void hiddenBlocksTakeNoRoom()
    {
        renderAll(lines(400));
        QTextDocument *document = m_view->document();
        const qreal before = layout()->documentSize().height();
        int shownBlocks = 0;
        for (QTextBlock b = document->firstBlock(); b.isValid(); b = b.next()) {
            const bool visible = b.blockNumber() % 4 == 0 || b == document->lastBlock();
            b.setVisible(visible);
            shownBlocks += visible ? 1 : 0;
        }
        document->markContentsDirty(0, document->characterCount());
        bar()->setValue(0);
        m_view->viewport()->repaint();
        const qreal line = layout()->blockBoundingRect(document->firstBlock()).height();
        const qreal after = layout()->documentSize().height() - 2 * document->documentMargin();
        QVERIFY(after < before / 2);
        QVERIFY(after >= shownBlocks * line - 1);
        // The block found below a hidden one is the next shown.
        const QTextBlock next = layout()->blockAtY(document->documentMargin() + line + 1);
        QCOMPARE(next.blockNumber(), 4);
    }
};

QTEST_MAIN(TestReceiveRendererLayout)
#include "tst_receive_renderer_layout.moc"
