// A view over its budget sheds half of it in steps that the program's trim runner takes one
// per turn: each step within its bound, the steps together the same as one whole trim (view,
// span index, find bar, selection), a selection right between steps, the document bounded
// while steps wait, and two panes never stepping in the same turn.
#include "terminal/trim_runner.h"

#include "serialportwidget_fixture.h"
#include "terminal/receive_find_bar.h"
#include "terminal/receive_renderer.h"

#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

#include <memory>
#include <numeric>

using namespace panetest;
using Access = SerialPortWidgetTestAccess;

namespace {

int charsOf(SerialPortWidget &pane)
{
    return viewOf(pane)->document()->characterCount();
}

// Numbered lines of 64 bytes, so that a stretch shifted between view and index shows.
QByteArray numberedLines(int first, int count)
{
    QByteArray bytes;
    for (int i = first; i < first + count; ++i)
        bytes += QByteArray::number(i).rightJustified(8, '0') + " abcdefghijklmnopqrstuvwxyz "
                                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ\n";
    return bytes;
}

// A shown pane with the given budget whose drains draw everything queued.
struct TrimPane
{
    NoPorts ports;
    SerialPortWidget pane;
    int nextLine = 0;

    TrimPane(int budget, int format, bool colour)
    {
        pane.applySettings(SettingsService::defaultPortSettings(QString()));
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.DisplayBufferSize = budget;
        f.ReceiveMsgFormat = format;
        f.FormatDisplayColor = colour;
        f.DisplayMsgTime = false;
        f.RxAutoFeedLine = false;
        pane.applyFormatSetting(f);
        pane.resize(600, 400);
        pane.show();
        Access::setDrainClock(pane, [] { return qint64(0); });
        Access::runState(pane) = 2; // the display timer draws nothing: the test drains
    }

    // Feeds lines through the drain until the view holds more than `chars` characters.
    void fillPast(int chars)
    {
        while (charsOf(pane) <= chars) {
            Access::pushByteArray(pane, numberedLines(nextLine, 64), true, RxDirection, {});
            nextLine += 64;
            Access::displayPortBuffer(pane, qint64(1) << 40);
        }
    }
};

// What a selection of [from, to) maps to, less the times (two panes stamp their pieces
// apart).
QList<QByteArray> selectionOf(SerialPortWidget &pane, int from, int to)
{
    QTextBrowser *view = viewOf(pane);
    QTextCursor cursor(view->document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    const SelectionResult result = pane.selectedBytes();
    QList<QByteArray> pieces;
    for (const SelectionPiece &piece : result.pieces)
        pieces << piece.bytes + (piece.exact ? " exact" : " whole");
    pieces << QByteArray(result.olderLeftOut ? "older left out" : "all held");
    return pieces;
}

// The span index as positions and bytes (times aside).
QList<QByteArray> spansOf(SerialPortWidget &pane)
{
    QList<QByteArray> spans;
    const DisplaySpanIndex &index = pane.displaySpans();
    for (const DisplaySpanIndex::Entry &entry : index.entries())
        spans << QByteArray::number(entry.absStart) + ':' +
                     QByteArray::number(entry.span.docLength) + ':' + entry.span.bytes;
    spans << "trimmed " + QByteArray::number(index.trimmedChars()) + " covers from " +
                 QByteArray::number(index.coversFrom());
    return spans;
}

struct FindState
{
    QList<ReceiveFindBar::FindMatch> matches;
    int current = -1;
    int highlightFrom = -1;
    int highlightTo = -1;
    int trimmed = 0;
    bool operator==(const FindState &o) const
    {
        return matches == o.matches && current == o.current && highlightFrom == o.highlightFrom &&
               highlightTo == o.highlightTo && trimmed == o.trimmed;
    }
};

FindState findStateOf(SerialPortWidget &pane)
{
    ReceiveFindBar *bar = barOf(pane);
    return {bar->matches(), bar->currentIndex(), bar->highlightFrom(), bar->highlightTo(),
            bar->trimmedChars()};
}

// Runs turns until `pane` has no step waiting; the characters each of its steps removed.
QList<int> stepsOf(SerialPortWidget &pane)
{
    QList<int> steps;
    TrimRunner *runner = TrimRunner::instance();
    while (runner->waiting(&pane)) {
        const int before = charsOf(pane);
        runner->runTurn();
        if (charsOf(pane) != before)
            steps << before - charsOf(pane);
    }
    return steps;
}

} // namespace

class TestTrimRunner : public QObject
{
    Q_OBJECT

private slots:
    // A trim of half a budget of 1,000,000 characters goes in steps: the first of the size
    // a pane starts with, every later one what the view removes in the step's time at the
    // rate the steps measured (the test's clock makes removal cost 4 characters a
    // microsecond). The steps end where one whole trim of the same view ends; between steps
    // a selection maps to the bytes it shows, as after a whole trim of as many characters.
    void stepsEndAsOneTrim_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("colour");
        QTest::newRow("text") << int(TextFormat) << false;
        QTest::newRow("text in colour") << int(TextFormat) << true;
        QTest::newRow("hex") << int(HexFormat) << false;
    }

    void stepsEndAsOneTrim()
    {
        QFETCH(int, format);
        QFETCH(bool, colour);
        constexpr int kBudget = 1000000;
        constexpr int kCharsPerMs = 4000;
        const int bound = int(kCharsPerMs * SerialPortWidget::kTrimStepMs);
        // The reference trims at once, before the other pane asks for turns; its own turn
        // then finds nothing left.
        TrimPane whole(kBudget, format, colour);
        TrimPane stepped(kBudget, format, colour);
        for (TrimPane *p : {&whole, &stepped}) {
            // The current match, the newest at three quarters, outlives the trim.
            p->fillPast(kBudget * 3 / 4);
            barOf(p->pane)->findText(format == HexFormat ? QStringLiteral("37 20 61 62")
                                                         : QStringLiteral("7 abc"),
                                     true);
            p->fillPast(kBudget);
            // The drain does not remove: it plans.
            QVERIFY(charsOf(p->pane) > kBudget);
            QCOMPARE(Access::renderer(p->pane).trimPending(), kBudget / 2);
            QVERIFY(TrimRunner::instance()->waiting(&p->pane));
            viewOf(p->pane)->verticalScrollBar()->setValue(0);
            if (p == &whole) {
                QVERIFY(Access::renderer(whole.pane).trimToBudget());
                QCOMPARE(stepsOf(whole.pane), QList<int>());
            }
        }

        const DisplaySpanIndex &index = stepped.pane.displaySpans();
        Access::setTrimClock(stepped.pane,
                             [&] { return index.trimmedChars() * 1000 / kCharsPerMs; });
        TrimRunner *runner = TrimRunner::instance();
        QList<int> steps;
        while (runner->waiting(&stepped.pane)) {
            const int before = charsOf(stepped.pane);
            runner->runTurn();
            steps << before - charsOf(stepped.pane);
            if (steps.size() == 3) {
                // Half done: the view and the index agree, as after one trim of as much.
                TrimPane half(kBudget, format, colour);
                half.fillPast(kBudget);
                Access::renderer(half.pane).trimStep(int(index.trimmedChars()));
                QCOMPARE(spansOf(stepped.pane), spansOf(half.pane));
                // The entry the cut went through is gone whole: the index holds the rest
                // from its end.
                const int held = std::max(0, index.coversFrom());
                const int end = charsOf(stepped.pane) - 1;
                for (const auto &[from, to] :
                     {std::pair{0, 700}, std::pair{150, 151}, std::pair{held, held + 700},
                      std::pair{end - 900, end}}) {
                    QCOMPARE(selectionOf(stepped.pane, from, to), selectionOf(half.pane, from, to));
                    // Plain text shows its bytes one for one: the selection is those bytes.
                    if (format == TextFormat && !colour && from >= held) {
                        QString text = viewOf(stepped.pane)->textCursor().selectedText();
                        text.replace(QChar::ParagraphSeparator, u'\n');
                        QCOMPARE(stepped.pane.selectedBytes().joined(), text.toLatin1());
                    }
                }
            }
        }
        QVERIFY2(steps.size() >= 3, qPrintable(QString::number(steps.size())));
        QCOMPARE(std::accumulate(steps.cbegin(), steps.cend(), 0), kBudget / 2);
        QVERIFY(steps.first() <= SerialPortWidget::kFirstTrimStepChars);
        for (qsizetype i = 1; i < steps.size(); ++i)
            QVERIFY2(steps.at(i) <= bound,
                     qPrintable(QString("step %1 removed %2 characters").arg(i).arg(steps.at(i))));

        QCOMPARE(viewOf(stepped.pane)->document()->toHtml(),
                 viewOf(whole.pane)->document()->toHtml());
        QCOMPARE(spansOf(stepped.pane), spansOf(whole.pane));
        // The find bar moved its matches with each step as with the whole trim, and counts
        // the same characters trimmed; refreshed, both show the same.
        for (ReceiveFindBar *bar : {barOf(stepped.pane), barOf(whole.pane)})
            QVERIFY(!bar->matches().isEmpty() && bar->currentIndex() >= 0);
        QCOMPARE(barOf(stepped.pane)->matches(), barOf(whole.pane)->matches());
        QCOMPARE(barOf(stepped.pane)->currentIndex(), barOf(whole.pane)->currentIndex());
        QCOMPARE(barOf(stepped.pane)->trimmedChars(), kBudget / 2);
        QCOMPARE(barOf(whole.pane)->trimmedChars(), kBudget / 2);
        for (TrimPane *p : {&stepped, &whole}) {
            viewOf(p->pane)->verticalScrollBar()->setValue(0);
            barOf(p->pane)->refreshResults(false);
        }
        QCOMPARE(findStateOf(stepped.pane), findStateOf(whole.pane));
        const int end = charsOf(whole.pane) - 1;
        for (const auto &[from, to] :
             {std::pair{0, 2000}, std::pair{end / 2, end / 2 + 10}, std::pair{end - 3000, end}})
            QCOMPARE(selectionOf(stepped.pane, from, to), selectionOf(whole.pane, from, to));
        // Scrolled up since the trim, the view still goes to the end with the next lines.
        for (TrimPane *p : {&stepped, &whole}) {
            viewOf(p->pane)->verticalScrollBar()->setValue(0);
            p->fillPast(charsOf(p->pane) + 100);
            const QScrollBar *bar = viewOf(p->pane)->verticalScrollBar();
            QVERIFY(bar->maximum() > 0);
            QCOMPARE(bar->value(), bar->maximum());
        }
    }

    // While steps wait, drains go on; once what the pending trim leaves would be over the
    // budget, another half of it is marked, so the view never holds much more than the
    // budget and what arrived meanwhile.
    void pendingTrimKeepsTheBound()
    {
        constexpr int kBudget = 200000;
        TrimPane p(kBudget, TextFormat, false);
        p.fillPast(kBudget);
        ReceiveRenderer &renderer = Access::renderer(p.pane);
        QCOMPARE(renderer.trimPending(), kBudget / 2);
        for (int drains = 0; drains < 100; ++drains) {
            p.fillPast(charsOf(p.pane) + 3000);
            QVERIFY(charsOf(p.pane) - renderer.trimPending() <= kBudget);
        }
        QVERIFY(renderer.trimPending() >= kBudget);
        QVERIFY(!stepsOf(p.pane).isEmpty());
        QCOMPARE(renderer.trimPending(), 0);
        QVERIFY(charsOf(p.pane) <= kBudget);
        // A clear forgets what was pending.
        p.fillPast(kBudget);
        QVERIFY(renderer.trimPending() > 0);
        p.pane.clear();
        QCOMPARE(renderer.trimPending(), 0);
        QCOMPARE(stepsOf(p.pane), QList<int>());
    }

    // Two panes over their budgets at the same drain never step in the same turn: the turns
    // go from one to the other until both are done.
    void panesTakeTurns()
    {
        constexpr int kBudget = 600000;
        TrimPane a(kBudget, TextFormat, false);
        TrimPane b(kBudget, HexFormat, false);
        a.fillPast(kBudget);
        b.fillPast(kBudget);
        TrimRunner *runner = TrimRunner::instance();
        QVERIFY(runner->waiting(&a.pane) && runner->waiting(&b.pane));
        QString turns;
        while (runner->waiting(&a.pane) || runner->waiting(&b.pane)) {
            const int beforeA = charsOf(a.pane);
            const int beforeB = charsOf(b.pane);
            runner->runTurn();
            const bool stepA = charsOf(a.pane) < beforeA;
            const bool stepB = charsOf(b.pane) < beforeB;
            QVERIFY(!(stepA && stepB));
            if (stepA || stepB)
                turns += stepA ? 'a' : 'b';
        }
        QVERIFY2(turns.startsWith(QLatin1String("abab")), qPrintable(turns));
        QCOMPARE(Access::renderer(a.pane).trimPending(), 0);
        QCOMPARE(Access::renderer(b.pane).trimPending(), 0);
        QVERIFY(charsOf(a.pane) <= kBudget && charsOf(b.pane) <= kBudget);
    }

    // The turns run by themselves in the event loop, and a pane that goes while its steps
    // wait leaves them behind.
    void turnsRunInTheLoop()
    {
        constexpr int kBudget = 300000;
        auto gone = std::make_unique<TrimPane>(kBudget, TextFormat, false);
        TrimPane kept(kBudget, TextFormat, false);
        gone->fillPast(kBudget);
        kept.fillPast(kBudget);
        gone.reset();
        QVERIFY(
            testsupport::waitUntil([&] { return Access::renderer(kept.pane).trimPending() == 0; }));
        QVERIFY(charsOf(kept.pane) <= kBudget);
        QVERIFY(testsupport::waitUntil([] { return TrimRunner::instance()->waitingCount() == 0; }));
    }
};

PELORIN_TEST_MAIN(TestTrimRunner)
#include "tst_trim_runner.moc"
