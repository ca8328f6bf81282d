/*
 * Drives a ReceiveFindBar over a real QTextBrowser and checks its match list, current match,
 * status text, highlights, block filter, shortcuts and narrow layout. A test puts text in the
 * document, types a keyword into the bar's own field, and after a later change to the document
 * calls refreshResults so that the bar catches up. Results are read back from the bar, from the
 * view's extra selections and from the visibility of the document's blocks. One test runs the bar
 * against a plain whole-document search over hundreds of random edits, which guards the
 * incremental refresh. Trims must be announced to the bar before the characters are removed,
 * because the current match is carried over by its position.
 */
#include "terminal/receive_find_bar.h"
#include "ui/wrapping_row_layout.h"

#include "support/test_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

using Match = ReceiveFindBar::FindMatch;

// The view and bar as a pane holds them: the bar above the view, the host around both.
struct Rig
{
    // Owns the whole widget tree: the view and the bar are children of the host, so the raw
    // pointers below stay valid as long as the rig and must not be deleted separately.
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    QTextBrowser *view = nullptr;
    ReceiveFindBar *bar = nullptr;

    Rig()
    {
        auto *layout = new QVBoxLayout(host.get());
        view = new QTextBrowser(host.get());
        // With undo off the document keeps no history of the text that trims and clears remove.
        view->document()->setUndoRedoEnabled(false);
        bar = new ReceiveFindBar(view, host.get(), host.get());
        layout->addWidget(bar);
        layout->addWidget(view);
        host->resize(500, 300);
        host->show();
    }
    // The controls are looked up by object name on each call, so renaming one in the bar makes
    // these return null and the tests that use them crash rather than fail.
    QLineEdit *edit() const { return bar->findChild<QLineEdit *>("receiveFindEdit"); }
    QCheckBox *caseBox() const { return bar->findChild<QCheckBox *>("receiveFindCaseBox"); }
    QCheckBox *filterBox() const { return bar->findChild<QCheckBox *>("receiveFindFilterBox"); }
    QString status() const { return bar->findChild<QLabel *>("receiveFindStatusLabel")->text(); }
    // Writes through a cursor of its own at the end of the document. It does not refresh the bar;
    // a test that appends during a search calls refreshResults(false) afterwards.
    void append(const QString &text) const
    {
        QTextCursor cursor(view->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
    }
    // Removes the first n characters, as the renderer trims.
    void trim(int n) const
    {
        // The bar is told first, while the document still holds the characters. n may be at most
        // characterCount() - 1, the last position a cursor can take.
        bar->noteTrimmedChars(n);
        QTextCursor cursor(view->document());
        cursor.setPosition(0);
        cursor.setPosition(n, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    // The bar is opened before the text is set, since a hidden bar counts as having an empty
    // keyword.
    void search(const QString &keyword) const
    {
        bar->open();
        edit()->setText(keyword);
    }
    // Returns the highlight that begins exactly at this document position. With none there the
    // result is default-made and its cursor is null, which is what callers test to tell a missing
    // highlight from a present one.
    QTextEdit::ExtraSelection selectionAt(int start) const
    {
        for (const QTextEdit::ExtraSelection &s : view->extraSelections())
            if (s.cursor.selectionStart() == start)
                return s;
        return {};
    }
};

// Every occurrence as the whole-document search finds it: QTextDocument::find from the
// start, each search going on after the previous match.
QList<Match> fullSearch(QTextDocument *document, const QString &keyword, bool matchCase)
{
    QList<Match> matches;
    if (keyword.isEmpty())
        return matches;
    // Starts at position 0 with no selection. Each found match then becomes the cursor for the
    // next find, which goes on from the end of that selection, so matches never overlap: "aa" in
    // "aaaa aaa" gives 0, 2 and 5, not 1 or 6.
    QTextCursor cursor(document);
    for (;;) {
        cursor = document->find(keyword, cursor,
                                matchCase ? QTextDocument::FindCaseSensitively
                                          : QTextDocument::FindFlags());
        // A null cursor means no further match. A match without length would leave the cursor in
        // place and the loop would never end, so that stops it too.
        if (cursor.isNull() || cursor.selectionEnd() - cursor.selectionStart() < 1)
            break;
        matches << Match{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    }
    return matches;
}

} // namespace

// Each test builds its own Rig, so no document, keyword or checkbox state passes from one test to
// the next. A slot ending in _data supplies the rows for the slot of the same name without that
// ending.
class TestReceiveFindBar : public QObject
{
    Q_OBJECT

private slots:
    void form()
    {
        Rig rig;
        ReceiveFindBar *bar = rig.bar;
        QCOMPARE(bar->objectName(), QStringLiteral("receiveFindBar"));
        QVERIFY(bar->isHidden());
        QVERIFY(!bar->active());
        auto *layout = dynamic_cast<WrappingRowLayout *>(bar->layout());
        QVERIFY(layout);
        // Case, Filter, the count and the close button are what takes a second line.
        QCOMPARE(layout->breaks(), QList<int>{4});
        QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(layout->spacing(), 6);
        struct Expected
        {
            const char *className;
            const char *name;
            QString text;
            QString toolTip;
        };
        const QList<Expected> expected = {
            {"QLabel", "", "Find", ""},
            {"QLineEdit", "receiveFindEdit", "", ""},
            {"QPushButton", "receiveFindPreviousButton", "Prev", "Previous match (Shift+F3)"},
            {"QPushButton", "receiveFindNextButton", "Next", "Next match (F3)"},
            {"QCheckBox", "receiveFindCaseBox", "Case", ""},
            {"QCheckBox", "receiveFindFilterBox", "Filter", ""},
            {"QLabel", "receiveFindStatusLabel", "", ""},
            {"QToolButton", "receiveFindCloseButton", QStringLiteral("\u2715"), "Close (Esc)"},
        };
        // Checked before the loop, which indexes the expected table by layout position and would
        // otherwise read past its end.
        QCOMPARE(layout->count(), expected.size());
        for (int i = 0; i < layout->count(); ++i) {
            QWidget *w = layout->itemAt(i)->widget();
            QVERIFY(w);
            QCOMPARE(w->metaObject()->className(), expected[i].className);
            QCOMPARE(w->objectName(), QString::fromLatin1(expected[i].name));
            // Reading the text as a property lets one line serve labels, buttons, checkboxes and
            // the line edit alike.
            QCOMPARE(w->property("text").toString(), expected[i].text);
            QCOMPARE(w->toolTip(), expected[i].toolTip);
            // Only the keyword field, item 1, takes up spare width; the other items keep a stretch
            // of 0.
            QCOMPARE(layout->stretch(i), i == 1 ? 1 : 0);
        }
        QCOMPARE(rig.edit()->placeholderText(), QStringLiteral("Keyword"));
        QVERIFY(rig.edit()->isClearButtonEnabled());
        auto *status = bar->findChild<QLabel *>("receiveFindStatusLabel");
        QCOMPARE(status->minimumWidth(), 48);
        QCOMPARE(status->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QVERIFY(bar->findChild<QToolButton *>("receiveFindCloseButton")->autoRaise());
        // Nothing has been searched yet, so there is no match to step to.
        QVERIFY(!bar->findChild<QPushButton *>("receiveFindPreviousButton")->isEnabled());

        // The find shortcuts and Escape serve the host; Escape only while the bar is shown.
        QList<QKeySequence> keys;
        QShortcut *escape = nullptr;
        // Only shortcuts parented directly to the host are looked at, and their context makes them
        // fire when the focus is in the host or in one of its children. Two panes with a bar each
        // can therefore use the same keys without a clash.
        for (QShortcut *s : rig.host->findChildren<QShortcut *>(Qt::FindDirectChildrenOnly)) {
            QCOMPARE(s->context(), Qt::WidgetWithChildrenShortcut);
            keys << s->key();
            if (s->key() == QKeySequence(Qt::Key_Escape))
                escape = s;
        }
        // Compared through the standard keys, so the check follows the platform's own binding.
        QVERIFY(keys.contains(QKeySequence(QKeySequence::Find)));
        QVERIFY(keys.contains(QKeySequence(QKeySequence::FindNext)));
        QVERIFY(keys.contains(QKeySequence(QKeySequence::FindPrevious)));
        QVERIFY(escape);
        QVERIFY(!escape->isEnabled());
        bar->open();
        QVERIFY(escape->isEnabled());
        bar->closeBar();
        QVERIFY(!escape->isEnabled());
    }

    // The find bar's behaviour cases, each a script of steps over one view.
    void cases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        // Steps: k<keyword> type, n next, p prev, c toggle Case, a<text> append and
        // refresh, t<n> trim n and refresh, h hide, o open, f<text> findText(last) -> F/N.
        // Each step records the status label, separated by blanks.
        QTest::newRow("three matches, wrapping") << "abab ab"
                                                 << "kab n n n p p"
                                                 << "1/3 2/3 3/3 1/3 3/3 2/3";
        // The matches start at 0, 2 and 5.
        QTest::newRow("no overlapping matches") << "aaaa aaa"
                                                << "kaa"
                                                << "1/3";
        QTest::newRow("not found") << "hello"
                                   << "kxyz n"
                                   << "0/0 0/0";
        QTest::newRow("case off finds upper case") << "Ok OK ok"
                                                   << "kok"
                                                   << "1/3";
        // With case off the matches start at 0, 3 and 6. Turning case on leaves only the one at 6,
        // hence 1/1. Turning it off again keeps that occurrence current, so the status reads 3/3
        // and not 1/3.
        QTest::newRow("case on") << "Ok OK ok"
                                 << "kok c c"
                                 << "1/3 1/1 3/3";
        // The current match starts at 6 and the new one at 9, so only the total changes.
        QTest::newRow("appending keeps a later current") << "x1\nx2\nx3\n"
                                                         << "kx n n ax4\n"
                                                         << "1/3 2/3 3/3 3/4";
        // The current match starts at 3. After three characters are trimmed the same occurrence
        // starts at 0 and is the first of four.
        QTest::newRow("trim keeps the same occurrence") << "x1\nx2\nx3\nx4\nx5\n"
                                                        << "kx n t3"
                                                        << "1/5 2/5 1/4";
        // The trim removes "x1\nx", so the current match at 3 is gone. Its shifted position, -1,
        // counts as 0, and the first match from there on is the x of "x3", now at 2.
        QTest::newRow("current trimmed goes to the first left") << "x1\nx2\nx3\n"
                                                                << "kx n t4"
                                                                << "1/3 2/3 1/1";
        // The hide step records an empty status, which is why the expected text has two blanks in
        // a row.
        QTest::newRow("hidden counts as empty") << "ab ab"
                                                << "kab h o"
                                                << "1/2  1/2";
        // This step records two entries, the F or N answer and then the status. The search picks
        // the last of the three matches, not the first.
        QTest::newRow("findText newest") << "ab ab ab"
                                         << "fab"
                                         << "F 3/3";
        QTest::newRow("findText gone") << "ab ab ab"
                                       << "fzz"
                                       << "N 0/0";
    }

    void cases()
    {
        QFETCH(QString, text);
        QFETCH(QString, script);
        QFETCH(QString, expected);
        Rig rig;
        rig.append(text);
        QStringList seen;
        // Steps are cut at single blanks, so an argument cannot contain one, and an empty step
        // would break the at(0) below. A doubled blank in a script is therefore not allowed,
        // although it is in the expected text.
        for (const QString &step : script.split(' ')) {
            const QChar op = step.at(0);
            const QString arg = step.mid(1).replace(QLatin1String("\\n"), QLatin1String("\n"));
            if (op == 'k') {
                rig.search(arg);
            } else if (op == 'n') {
                rig.bar->moveMatch(+1);
            } else if (op == 'p') {
                rig.bar->moveMatch(-1);
            } else if (op == 'c') {
                rig.caseBox()->toggle();
            } else if (op == 'a') {
                rig.append(arg);
                rig.bar->refreshResults(false);
            } else if (op == 't') {
                rig.trim(arg.toInt());
                rig.bar->refreshResults(false);
            } else if (op == 'h') {
                rig.bar->closeBar();
            } else if (op == 'o') {
                rig.bar->open();
            } else if (op == 'f') {
                // Called on a bar that was never opened: the two checks after it require findText
                // itself to show the bar and put the keyword in the field.
                seen << (rig.bar->findText(arg, true) ? "F" : "N");
                QVERIFY(!rig.bar->isHidden());
                QCOMPARE(rig.edit()->text(), arg);
            }
            // Runs after every step, whatever its kind, so the expected text needs one status for
            // each step.
            seen << rig.status();
        }
        QCOMPARE(seen.join(' '), expected);
    }

    void matchesAndSelection()
    {
        Rig rig;
        rig.append("abab ab");
        rig.search("ab");
        QCOMPARE(rig.bar->matches(), (QList<Match>{{0, 2}, {2, 2}, {5, 2}}));
        // Typing selects the current match in the view.
        QCOMPARE(rig.view->textCursor().selectionStart(), 0);
        // Going back from match 0 wraps to the last match, the one at 5.
        rig.bar->moveMatch(-1);
        QCOMPARE(rig.view->textCursor().selectionStart(), 5);
        QCOMPARE(rig.view->textCursor().selectedText(), QStringLiteral("ab"));
        // Colours: the current match and the others.
        const QTextEdit::ExtraSelection current = rig.selectionAt(5);
        const QTextEdit::ExtraSelection other = rig.selectionAt(2);
        QCOMPARE(current.format.background().color(), QColor("#ffcc66"));
        QCOMPARE(other.format.background().color(), QColor("#fff2a8"));
        QCOMPARE(current.format.foreground().color(), QColor(Qt::black));
        QCOMPARE(current.format.background().style(), Qt::SolidPattern);
        // The text is short enough to be wholly in view, so each of the three matches has its
        // highlight.
        QCOMPARE(rig.view->extraSelections().size(), 3);
        // Without an anchor a refresh starts at match 0.
        rig.edit()->setText("b");
        // The letter b is at 1, 3 and 6. Had the match at 5 stayed as the anchor, the one at 6
        // would be current with index 2, so a 0 shows that typing a new keyword drops the anchor.
        QCOMPARE(rig.bar->currentIndex(), 0);
        // Hiding clears highlights and status; the keyword stays.
        rig.bar->closeBar();
        QVERIFY(rig.view->extraSelections().isEmpty());
        QVERIFY(rig.status().isEmpty());
        QCOMPARE(rig.edit()->text(), QStringLiteral("b"));
    }

    // What the view draws: the current match on #ffcc66 with black text, selected or not,
    // and the other matches on #fff2a8; a selection the user makes elsewhere is drawn in the
    // view's own selection colour again.
    void drawnColours()
    {
        Rig rig;
        QVERIFY(QTest::qWaitForWindowExposed(rig.host.get()));
        // The matches start at 0, 13 and 26, with " and " between them.
        rig.append(QStringLiteral("MMMMMMMM and MMMMMMMM and MMMMMMMM"));
        rig.search(QStringLiteral("MMMMMMMM"));
        rig.bar->moveMatch(+1);
        QCOMPARE(rig.bar->currentIndex(), 1);
        QCoreApplication::processEvents();
        const auto colourAt = [&](int position) {
            QTextCursor cursor(rig.view->document());
            cursor.setPosition(position);
            // cursorRect works in viewport coordinates, so the image below is taken of the
            // viewport and not of the whole view with its frame.
            const QRect r = rig.view->cursorRect(cursor);
            const QImage image = rig.view->viewport()->grab().toImage();
            // Just right of the cursor, above the letters' middle: background, not glyph.
            return image.pixelColor(r.right() + 2, r.top() + 1);
        };
        // One past the start puts the sampled point behind the first letter, well inside the
        // match: 14 for the current match and 27 for the other.
        const int current = rig.bar->matches().at(1).start + 1;
        const int other = rig.bar->matches().at(2).start + 1;
        QCOMPARE(rig.view->textCursor().selectionStart(), current - 1);
        QCOMPARE(colourAt(current), QColor("#ffcc66"));
        QCOMPARE(colourAt(other), QColor("#fff2a8"));
        // A selection of the user's own, away from the match.
        QTextCursor mine(rig.view->document());
        // Positions 9 to 12 cover the word "and" between the first two matches, and the sample at
        // 10 lies inside it.
        mine.setPosition(9);
        mine.setPosition(12, QTextCursor::KeepAnchor);
        rig.view->setTextCursor(mine);
        QCoreApplication::processEvents();
        // The palette has separate highlight colours for a focused and an unfocused view. Whether
        // the test window gets the focus depends on the desktop, so the group is chosen at run
        // time.
        const QPalette::ColorGroup group =
            rig.view->hasFocus() ? QPalette::Active : QPalette::Inactive;
        QCOMPARE(colourAt(10), rig.view->palette().color(group, QPalette::Highlight));
        // Without this the check above would prove nothing on a palette whose selection colour
        // equals that of the current match.
        QVERIFY(rig.view->palette().color(group, QPalette::Highlight) != QColor("#ffcc66"));
    }

    // In a narrow pane the field keeps room for a needle of a dozen characters.
    void fieldRoomInANarrowPane()
    {
        Rig rig;
        rig.host->resize(260, 300);
        rig.bar->open();
        QVERIFY(QTest::qWaitForWindowExposed(rig.host.get()));
        rig.edit()->setText(QStringLiteral("0123456789AB"));
        QCoreApplication::processEvents();
        const QFontMetrics metrics(rig.edit()->font());
        // The width of the field takes in its frame and margins, so it must exceed the bare text
        // width. A failure prints the width the field got.
        QVERIFY2(rig.edit()->width() >= metrics.horizontalAdvance(rig.edit()->text()) + 16,
                 qPrintable(QString::number(rig.edit()->width())));
    }

    // In a receive column narrower than the bar's one line (two panes side by side with
    // Quick Settings shown) the bar takes a second line instead of widening the pane: every
    // control stays whole, inside the bar and clear of the others, and the buttons keep
    // room for their words.
    void narrowBarTakesASecondLine_data()
    {
        // The width is that of the bar, not of the window the row is named after.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("twoLines");
        QTest::newRow("1000 px window") << 650 << false;
        QTest::newRow("two panes in 1280 px") << 320 << true;
    }

    void narrowBarTakesASecondLine()
    {
        QFETCH(int, width);
        QFETCH(bool, twoLines);
        Rig rig;
        rig.bar->open();
        QVERIFY(QTest::qWaitForWindowExposed(rig.host.get()));
        // A window cannot be made smaller than the minimum of its layout, so with a larger hint
        // the 320 row could never reach its width.
        QVERIFY(rig.bar->minimumSizeHint().width() <= 320);
        const QMargins margins = rig.host->layout()->contentsMargins();
        // The layout's side margins are added so that the bar itself ends up exactly as wide as
        // the row asks.
        rig.host->resize(width + margins.left() + margins.right(), 300);
        QTRY_COMPARE(rig.bar->width(), width);
        // The field's preferred height stands for one line. A bar more than 2 pixels taller than
        // that counts as having a second line.
        const int line = rig.edit()->sizeHint().height();
        QCOMPARE(rig.bar->height() > line + 2, twoLines);
        const QList<QWidget *> controls =
            rig.bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        // Keeps the loop from passing on missing controls; the number is that of the items in the
        // bar's layout.
        QCOMPARE(controls.size(), 8);
        for (int i = 0; i < controls.size(); ++i) {
            QWidget *control = controls[i];
            QVERIFY2(control->isVisible() && rig.bar->rect().contains(control->geometry()),
                     qPrintable(control->objectName()));
            QVERIFY(control->width() >= control->minimumSizeHint().width() ||
                    control->width() >= control->minimumWidth());
            // Starting at i + 1 compares each pair once and never a control with itself.
            for (int j = i + 1; j < controls.size(); ++j)
                QVERIFY2(!control->geometry().intersects(controls[j]->geometry()),
                         qPrintable(control->objectName() + QLatin1Char('/') +
                                    controls[j]->objectName()));
        }
        for (const char *name : {"receiveFindPreviousButton", "receiveFindNextButton"}) {
            auto *button = rig.bar->findChild<QPushButton *>(name);
            QVERIFY(button->width() > button->fontMetrics().horizontalAdvance(button->text()));
        }
        // The view below starts under the bar's last line.
        QVERIFY(rig.view->y() >= rig.bar->geometry().bottom());
    }

    void keys()
    {
        Rig rig;
        rig.append("one two one");
        rig.view->setFocus();
        QApplication::setActiveWindow(rig.host.get());
        // Key shortcuts and focusWidget() work only in the active window, so no key is sent before
        // the window has become active.
        QVERIFY(QTest::qWaitForWindowActive(rig.host.get()));
        // F3 on a hidden bar opens it and focuses the keyword field, nothing else.
        QTest::keyClick(rig.view, Qt::Key_F3);
        QVERIFY(!rig.bar->isHidden());
        QCOMPARE(QApplication::focusWidget(), rig.edit());
        // The letters arrive one by one and each starts a new search from match 0, so the status
        // ends at the first of two matches.
        QTest::keyClicks(rig.edit(), "one");
        QCOMPARE(rig.status(), QStringLiteral("1/2"));
        QTest::keyClick(rig.edit(), Qt::Key_Return);
        QCOMPARE(rig.status(), QStringLiteral("2/2"));
        QTest::keyClick(rig.edit(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(rig.status(), QStringLiteral("1/2"));
        QTest::keyClick(rig.edit(), Qt::Key_F3, Qt::ShiftModifier);
        // Stepping back from the first match wraps to the last.
        QCOMPARE(rig.status(), QStringLiteral("2/2"));
        // Escape with the keyword focused: the bar closes and the view gets the focus.
        QTest::keyClick(rig.edit(), Qt::Key_Escape);
        QVERIFY(rig.bar->isHidden());
        QCOMPARE(QApplication::focusWidget(), rig.view);
        QTest::keyClick(rig.view, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(!rig.bar->isHidden());
    }

    void filter()
    {
        Rig rig;
        QString text;
        // Numbers ending in 3 or 7 get the key word, two in every ten and so 12 of 60. The final
        // newline adds an empty 61st block.
        for (int i = 0; i < 60; ++i)
            text += (i % 10 == 3 || i % 10 == 7 ? QStringLiteral("line %1 KEY\n")
                                                : QStringLiteral("line %1\n"))
                        .arg(i);
        rig.append(text);
        // The view is put at the bottom before the filter acts, so the scroll check further down
        // tests that hiding 48 lines leaves it there.
        rig.view->verticalScrollBar()->setValue(rig.view->verticalScrollBar()->maximum());
        rig.filterBox()->setChecked(true);
        rig.search("key");
        int hidden = 0;
        for (QTextBlock b = rig.view->document()->firstBlock(); b.isValid(); b = b.next())
            hidden += b.isVisible() ? 0 : 1;
        // Of 61 blocks the 12 matching ones and the empty last one stay visible. If the last block
        // were filtered too, the count would be 49.
        QCOMPARE(hidden, 60 - 12); // the last block, the line still arriving, stays shown
        QScrollBar *bar = rig.view->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        // New lines are filtered as they come.
        rig.append("new line\nnew KEY\n");
        rig.bar->refreshResults(false);
        // Block 60 was the empty last block. The appended text filled it with "new line" and
        // completed it, so it is no longer exempt and must be hidden, while block 61 holds the key
        // word.
        QVERIFY(!rig.view->document()->findBlockByNumber(60).isVisible());
        QVERIFY(rig.view->document()->findBlockByNumber(61).isVisible());
        // A line arriving in pieces stays shown until it is complete, then is filtered.
        rig.append("partial KEY");
        rig.bar->refreshResults(false);
        rig.append(" line\nmore");
        rig.bar->refreshResults(false);
        // The completed line is "partial KEY line" and matches. The piece "more" after it does not
        // match, but is shown because it is now the last block.
        QVERIFY(rig.view->document()->lastBlock().previous().isVisible());
        QVERIFY(rig.view->document()->lastBlock().isVisible());
        rig.append(" text\n");
        rig.bar->refreshResults(false);
        // The newline completed "more text", which has no match, so a block that was shown a
        // moment ago has to be hidden now.
        QVERIFY(!rig.view->document()->lastBlock().previous().isVisible());
        // An unknown keyword hides every block but the last, clearing the keyword shows them all.
        rig.edit()->setText("nothing");
        for (QTextBlock b = rig.view->document()->firstBlock(); b.isValid(); b = b.next())
            QCOMPARE(b.isVisible(), b == rig.view->document()->lastBlock());
        // The filter box is still checked here: an empty keyword filters nothing.
        rig.edit()->clear();
        for (QTextBlock b = rig.view->document()->firstBlock(); b.isValid(); b = b.next())
            QVERIFY(b.isVisible());
    }

    void highlightsFollowTheView()
    {
        Rig rig;
        QString text;
        for (int i = 0; i < 5000; ++i)
            text += QStringLiteral("row %1 key\n").arg(i, 5, 10, QLatin1Char('0'));
        rig.append(text);
        rig.search("key");
        QCOMPARE(rig.bar->matches().size(), 5000);
        // Only matches in and near the visible part carry a highlight.
        const int first = rig.view->extraSelections().size();
        QVERIFY(first > 0);
        QVERIFY(first < 5000);
        // Wraps from match 0 to match 4999, which starts at 69996.
        rig.bar->moveMatch(-1); // the last one: the view scrolls to the end
        const int from = rig.bar->highlightFrom();
        const int last = rig.bar->matches().constLast().start;
        QVERIFY(from > 0);
        QCOMPARE(rig.selectionAt(last).format.background().color(), QColor("#ffcc66"));
        // The first match has lost its highlight, so the highlighted range moved along with the
        // view instead of growing.
        QVERIFY(rig.selectionAt(rig.bar->matches().first().start).cursor.isNull());
        // Scrolling to the top renews them there.
        rig.view->verticalScrollBar()->setValue(0);
        // No refresh is called here: the change of the scroll bar alone has to renew the
        // highlights.
        QVERIFY(!rig.selectionAt(rig.bar->matches().first().start).cursor.isNull());
    }

    // A refresh that searches only what changed gives exactly what a search of the whole
    // document gives, over random appends, trims and clears.
    void incrementalEqualsFullSearch_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("filterOn");
        QTest::addColumn<QString>("alphabet");
        QTest::newRow("aa over runs of a") << "aa" << false << false << "aaaaab\n";
        QTest::newRow("aa over runs of a, filter") << "aa" << false << true << "aaaAb\n";
        QTest::newRow("aba overlapping") << "aba" << true << false << "ababab \n";
        QTest::newRow("case on") << "Ab" << true << true << "aAbB\n ";
        QTest::newRow("case off") << "Ab" << false << false << "aAbB\n ";
        QTest::newRow("rare keyword") << "xyz" << false << true << "abcdefghijklmnopqrstuvwxyz\n";
        QTest::newRow("absent keyword") << "q" << false << true << "abc\n";
    }

    void incrementalEqualsFullSearch()
    {
        QFETCH(QString, keyword);
        QFETCH(bool, matchCase);
        QFETCH(bool, filterOn);
        QFETCH(QString, alphabet);
        Rig rig;
        // The bar of this rig is never opened. Only its document is used, which gets the same
        // edits and is searched whole.
        Rig reference;
        for (Rig *r : {&rig, &reference}) {
            r->caseBox()->setChecked(matchCase);
            r->filterBox()->setChecked(filterOn);
        }
        rig.search(keyword);
        // The seed comes from the first letter of the row's name, so a failing row fails the same
        // way on every run. For the letter a it is 97 * 7919 + 17 = 768160.
        QRandomGenerator random(QTest::currentDataTag()[0] * 7919u + 17);
        // The Part's own state for the reference: matches, current, trimmed characters.
        QList<Match> expected;
        int expectedCurrent = -1;
        int trimmed = 0;
        auto referenceRefresh = [&] {
            // The anchor is where the current match starts once the trimmed characters are gone. A
            // start of 5 with 3 trimmed gives 2, and with 8 trimmed it gives 0, so the first match
            // left is chosen. -1 means there was no current match.
            const int anchor = expectedCurrent >= 0 && expectedCurrent < expected.size()
                                   ? std::max(0, expected.at(expectedCurrent).start - trimmed)
                                   : -1;
            // Reset only after the anchor is worked out; the new positions already count from the
            // trimmed start, and a kept value would shift them twice.
            trimmed = 0;
            expected = fullSearch(reference.view->document(), keyword, matchCase);
            if (expected.isEmpty()) {
                expectedCurrent = -1;
            } else if (anchor >= 0) {
                // The last match is the answer when none starts at or after the anchor. Otherwise
                // the loop replaces it with the first one that does.
                expectedCurrent = int(expected.size()) - 1;
                for (int i = 0; i < expected.size(); ++i)
                    if (expected.at(i).start >= anchor) {
                        expectedCurrent = i;
                        break;
                    }
            } else {
                expectedCurrent = 0;
            }
        };
        referenceRefresh();
        for (int round = 0; round < 400; ++round) {
            // Values 0 to 5 append and 6 and 7 trim. An 8 clears one time in eight; the other 8s
            // and every 9 step through the matches if there is a current one.
            const quint32 op = random.bounded(10);
            if (op < 6) {
                QString text;
                const int length = int(random.bounded(1, 40));
                for (int i = 0; i < length; ++i)
                    text += alphabet.at(int(random.bounded(alphabet.size())));
                // No refresh follows an append or a trim directly, so several of them can pile up
                // and the bar has to take them in at once.
                rig.append(text);
                reference.append(text);
            } else if (op < 8) {
                // characterCount() includes the closing paragraph separator, which cannot be
                // removed. The amount drawn below runs from 1 to count, so a trim can also empty
                // the document.
                const int count = rig.view->document()->characterCount() - 1;
                if (count > 0) {
                    const int n = int(random.bounded(1, count + 1));
                    rig.trim(n);
                    reference.trim(n);
                    trimmed += n;
                }
            } else if (op == 8 && random.bounded(8) == 0) {
                // A clear is followed by a refresh, as the pane and the replay do.
                rig.view->clear();
                reference.view->clear();
                rig.bar->refreshResults(false);
                referenceRefresh();
            } else if (expectedCurrent >= 0) {
                // Step, right after a refresh, on both.
                rig.bar->refreshResults(false);
                referenceRefresh();
                // The refresh may have left no matches, and the remainder below would then divide
                // by zero.
                if (!expected.isEmpty()) {
                    const int step = random.bounded(2) ? 1 : -1;
                    rig.bar->moveMatch(step);
                    // Adding the size before taking the remainder keeps a step back from 0 in
                    // range: with three matches, (0 - 1 + 3) % 3 is 2.
                    expectedCurrent =
                        int((expectedCurrent + step + expected.size()) % expected.size());
                }
            }
            // Checks about every third round, which leaves stretches of unrefreshed edits between
            // checks, and in the last round so that the end state is compared too.
            if (random.bounded(3) == 0 || round == 399) {
                rig.bar->refreshResults(false);
                referenceRefresh();
                QCOMPARE(rig.bar->matches(), expected);
                QCOMPARE(rig.bar->currentIndex(), expectedCurrent);
                QCOMPARE(
                    rig.status(),
                    expected.isEmpty()
                        ? QStringLiteral("0/0")
                        : QStringLiteral("%1/%2").arg(expectedCurrent + 1).arg(expected.size()));
                const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
                // Blocks are judged on their whole text, with the last one exempt as long as it is
                // last.
                const QTextBlock last = rig.view->document()->lastBlock();
                for (QTextBlock b = rig.view->document()->firstBlock(); b.isValid(); b = b.next())
                    QCOMPARE(b.isVisible(),
                             !filterOn || b == last || b.text().contains(keyword, cs));
                // Every match in view carries its highlight in its colour.
                const int top = rig.view->cursorForPosition(QPoint(0, 0)).position();
                const QSize size = rig.view->viewport()->size();
                const int bottom =
                    rig.view->cursorForPosition(QPoint(size.width() - 1, size.height() - 1))
                        .position();
                for (int i = 0; i < expected.size(); ++i) {
                    if (expected.at(i).end() <= top || expected.at(i).start > bottom)
                        continue;
                    const QTextEdit::ExtraSelection s = rig.selectionAt(expected.at(i).start);
                    QVERIFY2(!s.cursor.isNull(), qPrintable(QString::number(i)));
                    QCOMPARE(s.cursor.selectionEnd(), expected.at(i).end());
                    QCOMPARE(s.format.background().color(),
                             QColor(i == expectedCurrent ? "#ffcc66" : "#fff2a8"));
                }
            }
        }
    }

    // A view at the bottom stays at the bottom when filtered blocks come and go, as a view
    // searched whole would.
    void filteredScrollEqualsFullWalk()
    {
        Rig rig;
        rig.filterBox()->setChecked(true);
        // The keyword is set while the document is still empty, so every later line is filtered by
        // the refresh that follows it.
        rig.search("key");
        for (int i = 0; i < 300; ++i) {
            rig.append(i % 3 == 0 ? QStringLiteral("key %1\n").arg(i)
                                  : QStringLiteral("other %1\n").arg(i));
            QScrollBar *bar = rig.view->verticalScrollBar();
            // Set to the maximum before the refresh, so that a wrong value afterwards can only
            // come from blocks being hidden or shown.
            bar->setValue(bar->maximum());
            rig.bar->refreshResults(false);
            QCOMPARE(bar->value(), bar->maximum());
        }
        // The same text filtered in one walk lays out to the same height.
        Rig whole;
        // The text goes in before the keyword is set, so all 300 lines are filtered in a single
        // pass. Both views have the same size, so equal scroll maximums mean equal document
        // heights.
        whole.append(rig.view->toPlainText());
        whole.filterBox()->setChecked(true);
        whole.search("key");
        QCOMPARE(rig.view->verticalScrollBar()->maximum(),
                 whole.view->verticalScrollBar()->maximum());
    }
};

// The test class is declared in a source file, so the moc output for its Q_OBJECT is included at
// the end, where the class is already known.
PELORIN_TEST_MAIN(TestReceiveFindBar)
#include "tst_receive_find_bar.moc"
