/*
 * Drives a real MainWindow and checks how it arranges, names, opens and clears its panes. Tests
 * reach the window in two ways: through its actions, as a user would, and through Access, which
 * reads and sets internals such as the column count, the session flags and the display tick.
 * Prompts are answered from a FakePrompts queue filled before the action that asks, and serial
 * traffic runs over pty pairs whose far ends the tests write to. Enabled states, tab titles and
 * the port combo's list are brought up to date at the tick, so a test that changes one of these
 * ticks before it looks. Where sizes are measured, the window must first be shown and its pending
 * layout events processed.
 */
#include "app/mainwindow.h"

#include "app/elided_combo_box.h"
#include "app/log_capture.h"
#include "app/mainwindow_fixture.h"
#include "app/mainwindow_test_access.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "support/fake_prompts.h"
#include "support/listed_ports.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QSerialPort>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolBar>
#include <QToolTip>

#include <algorithm>
#include <memory>
#include <vector>

using testsupport::FakePrompts;
using Access = MainWindowTestAccess;
using mainwindowtest::store;

namespace {

// Ends the whole run with qFatal when the name is unknown, so callers can use the result without a
// null check. A misspelt action name therefore stops the program rather than failing a single
// test.
QAction *action(const MainWindow &w, const char *name)
{
    QAction *a = mainwindowtest::action(w, name);
    if (!a)
        qFatal("no action %s", name);
    return a;
}

// Adds panes as the Add command does until the window holds n.
void addPanes(MainWindow &w, int n)
{
    // n is a target and not an increment: on a window with three panes, addPanes(w, 4) adds one,
    // and addPanes(w, 3) adds none. The loop ends only because each addPane raises the count, so n
    // must not exceed what the window accepts; 16 is the highest used here.
    while (w.livePortWidgets().size() < n)
        mainwindowtest::addPane(w);
}

// A pane command as the user gives it: the display tick has set what is enabled.
void command(MainWindow &w, const char *name)
{
    Access::tick(w);
    // The tick has to come first, because isEnabled is read from the state it sets.
    // QAction::trigger does nothing on a disabled action, so without the fatal check a test would
    // carry on and fail later, far from the cause.
    QAction *a = action(w, name);
    if (!a->isEnabled())
        qFatal("%s is disabled", name);
    a->trigger();
}

// toPlainText separates blocks with a newline, so callers can search for a full line such as "held
// 1\n" and not match "held 10".
QString viewText(SerialPortWidget *pane)
{
    return pane->findChild<QTextEdit *>(QStringLiteral("textBrowser"))->toPlainText();
}

// Looks the bar up by object name inside the pane, which keeps it apart from the window's own
// status bar that QMainWindow::statusBar returns.
QStatusBar *paneStatusBar(SerialPortWidget *pane)
{
    return pane->findChild<QStatusBar *>(QStringLiteral("statusbar"));
}

// The panes of each visible row splitter, in order.
QList<QList<SerialPortWidget *>> rows(const MainWindow &w)
{
    QList<QList<SerialPortWidget *>> out;
    QSplitter *stack = Access::portSplitter(w);
    for (int i = 0; i < stack->count(); ++i) {
        auto *row = qobject_cast<QSplitter *>(stack->widget(i));
        // isHidden tells whether the row itself was hidden and does not depend on its parents
        // being shown. That lets the tests that never show the window use this helper, where
        // isVisible would be false for each row.
        if (!row || row->isHidden())
            continue;
        QList<SerialPortWidget *> panes;
        // A child that is not a pane enters the list as null instead of being skipped, so it still
        // counts in the row's size and spoils a comparison with the expected shape.
        for (int j = 0; j < row->count(); ++j)
            panes << qobject_cast<SerialPortWidget *>(row->widget(j));
        out << panes;
    }
    return out;
}

// Starts from the pane's current settings, so a test changes the name and mode and nothing else.
// The result is a copy that takes effect only when the caller passes it to applySettings.
Settings namedSerial(SerialPortWidget *pane, const QString &name)
{
    Settings s = pane->settings();
    s.mode = SerialPortMode;
    s.name = name;
    return s;
}

using Pairs = mainwindowtest::ListedPtyPairs;

// The peer's end of a pair, open for writing.
std::unique_ptr<QSerialPort> openPeer(const QString &path)
{
    // Returns null when the open fails, which callers check before writing. The unique_ptr owns
    // the port, and QSerialPort closes itself on destruction, so a peer stays open just as long as
    // the test keeps the pointer.
    auto port = std::make_unique<QSerialPort>(path);
    if (!port->open(QIODevice::ReadWrite))
        return nullptr;
    return port;
}

bool sendFromPeer(QSerialPort &peer, const QByteArray &bytes)
{
    // write only fills QSerialPort's buffer; waitForBytesWritten pushes it out without an event
    // loop, for up to 3 seconds. True means that bytes have left the peer, not that the pane has
    // read them, so tests go on to poll the view or the byte count.
    peer.write(bytes);
    return peer.waitForBytesWritten(3000);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. QFETCH finds a column by its name and type, so a change to an addColumn
// line needs the same change in the matching QFETCH.
class TestMainWindowPanes : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function and, where there are data rows,
    // around each row, so the fixture's setup is renewed per row and not once per class.
    void init() { mainwindowtest::beginTest(); }
    void cleanup() { mainwindowtest::endTest(); }

    // ---- layout ----

    // Rows and panes per row from the pane count and the column count.
    void layout_data()
    {
        // Panes fill rows of c from the top, and the last row takes what is left: 16 panes with c
        // = 5 make three full rows and one row of 1. A c larger than n gives a single row, and 0
        // must give the same shape as 1, so it cannot serve as a divisor unchanged.
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("c");
        QTest::addColumn<QList<int>>("shape"); // panes in each visible row
        QTest::newRow("one pane") << 1 << 1 << QList<int>{1};
        QTest::newRow("three with two: two, then one") << 3 << 2 << QList<int>{2, 1};
        QTest::newRow("more columns than panes: one row") << 3 << 5 << QList<int>{3};
        QTest::newRow("four in a grid") << 4 << 2 << QList<int>{2, 2};
        QTest::newRow("vertical") << 4 << 1 << QList<int>{1, 1, 1, 1};
        QTest::newRow("sixteen, five per row") << 16 << 5 << QList<int>{5, 5, 5, 1};
        QTest::newRow("column count 0 is one per row") << 2 << 0 << QList<int>{1, 1};
    }

    void layout()
    {
        QFETCH(int, n);
        QFETCH(int, c);
        QFETCH(QList<int>, shape);
        MainWindow w;
        addPanes(w, n);
        // The count is written directly and the grid rebuilt by hand, so the layout is tested
        // apart from the menu commands. This also allows 0, which the Custom prompt, with its
        // range starting at 1, does not offer.
        Access::columnCount(w) = c;
        Access::updateGrid(w);
        const QList<QList<SerialPortWidget *>> got = rows(w);
        QList<int> sizes;
        // The index runs on across the rows instead of restarting in each. With three panes in the
        // shape {2, 1}, the single pane of the second row is compared with pane index 2.
        int i = 0;
        for (const QList<SerialPortWidget *> &row : got) {
            sizes << int(row.size());
            for (SerialPortWidget *pane : row) {
                QCOMPARE(pane, w.livePortWidgets().at(i++)); // pane order along the rows
                QVERIFY(!pane->isHidden());
            }
        }
        QCOMPARE(sizes, shape);

        // Splitters: the stack in the scrolling area at row 1 of the central grid, rows named
        // by their index.
        QSplitter *stack = Access::portSplitter(w);
        QCOMPARE(stack->objectName(), QStringLiteral("portSplitter"));
        QCOMPARE(stack->orientation(), Qt::Vertical);
        auto *area = w.centralWidget()->findChild<QScrollArea *>(QStringLiteral("portArea"));
        QVERIFY(area);
        QCOMPARE(area->widget(), stack);
        QVERIFY(area->widgetResizable());
        auto *grid = w.centralWidget()->findChild<QGridLayout *>(QStringLiteral("gridLayout"));
        // getItemPosition leaves its outputs untouched for an index that is not in the layout.
        // Starting row and column at -1 makes an area missing from the grid fail the comparisons
        // below instead of matching by chance.
        int row = -1, column = -1, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(area), &row, &column, &rs, &cs);
        QCOMPARE(row, 1);
        QCOMPARE(column, 0);
        const QList<QSplitter *> rowSplitters = Access::rowSplitters(w);
        // Collects the stack and every row splitter, hidden ones included, so the handle width and
        // the ban on collapsing are checked for rows that may be shown again later.
        QList<QSplitter *> all{stack};
        for (int j = 0; j < rowSplitters.size(); ++j) {
            QCOMPARE(rowSplitters[j]->objectName(), QStringLiteral("portRowSplitter%1").arg(j));
            QCOMPARE(rowSplitters[j]->orientation(), Qt::Horizontal);
            all << rowSplitters[j];
        }
        for (QSplitter *s : all) {
            QCOMPARE(s->handleWidth(), 8);
            QVERIFY(!s->childrenCollapsible());
        }
    }

    // Fewer rows hide the row splitters they no longer need; they are never deleted, and
    // a pane already in its place is not inserted again.
    void rowSplittersAreKept()
    {
        MainWindow w;
        // Four panes are the least that give different row counts here: Vertical needs four rows
        // and Grid needs two, so two row splitters fall out of use.
        addPanes(w, 4);
        action(w, "acViewVertical")->trigger();
        const QList<QPointer<QSplitter>> made(Access::rowSplitters(w).begin(),
                                              Access::rowSplitters(w).end());
        // QPointer turns null when its object is deleted, so the later check of made[j] detects a
        // deleted splitter. A raw pointer would be left dangling and could not be tested.
        QCOMPARE(made.size(), 4);
        action(w, "acViewGrid")->trigger();
        QCOMPARE(Access::rowSplitters(w).size(), 4);
        for (int j = 0; j < 4; ++j) {
            QVERIFY(made[j]);
            // Four panes in two columns need rows 0 and 1, so rows 2 and 3 must still exist but be
            // hidden.
            QCOMPARE(made[j]->isHidden(), j >= 2);
        }
        // Pane 1 stays at its place: a relayout of the same shape leaves the row's widgets.
        QSplitter *row0 = Access::rowSplitters(w).first();
        QObject *childBefore = row0->widget(0);
        Access::updateGrid(w);
        QCOMPARE(row0->widget(0), childBefore);
        QCOMPARE(rows(w).size(), 2);
    }

    // Moving one row's divider moves every visible row's, without echoes; the same shape
    // keeps the sizes, a new shape forgets them.
    void rowsMoveTogether()
    {
        MainWindow w;
        w.resize(1200, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The window is exposed before the panes go in, because a splitter reports useful sizes
        // only after it has been laid out. The wait for row0 to pass 600 pixels below covers
        // layout work that is still queued.
        addPanes(w, 4);
        action(w, "acViewGrid")->trigger();
        QSplitter *row0 = Access::rowSplitters(w)[0];
        QSplitter *row1 = Access::rowSplitters(w)[1];
        QTRY_VERIFY(row0->width() > 600);
        const int total = row0->sizes().value(0) + row0->sizes().value(1);
        // The second size is the rest and not three quarters, so the sum stays exact when total
        // does not divide by 4: 1001 gives 250 and 751. A sum that differs from the available
        // width would be rescaled by the splitter.
        row0->setSizes({total / 4, total - total / 4});
        // setSizes does not emit splitterMoved, so the test emits it by hand to stand for the
        // user's drag. The spy on row1 then shows whether copying the sizes made the second row
        // report a move of its own, which would send the sizes round again.
        QSignalSpy echoes(row1, &QSplitter::splitterMoved);
        emit row0->splitterMoved(total / 4, 1);
        QCOMPARE(echoes.count(), 0);
        QCOMPARE(Access::rowSizes(w), row0->sizes());
        QCOMPARE(row1->sizes(), row0->sizes());
        // If row1's signals stayed blocked after the copy, the echo count would still be 0, but a
        // later drag of row1 would no longer reach the other rows.
        QVERIFY(!row1->signalsBlocked());

        QSplitter *stack = Access::portSplitter(w);
        const int height = stack->sizes().value(0) + stack->sizes().value(1);
        stack->setSizes({height / 3, height - height / 3});
        emit stack->splitterMoved(height / 3, 1);
        // The stack's sizes are the row heights, remembered apart from the widths within a row.
        // Its divider is moved by hand in the same way as row0's.
        QCOMPARE(Access::stackSizes(w), stack->sizes());

        // Custom with two per row is the same shape: the sizes stay.
        FakePrompts prompts;
        // The answer is queued before the trigger because Custom asks for its number while the
        // trigger is still running.
        prompts.answerInt(2);
        action(w, "acViewCustom")->trigger();
        QCOMPARE(Access::rowSizes(w), row1->sizes());
        QVERIFY(!Access::stackSizes(w).isEmpty());
        // Vertical is another shape: both are forgotten.
        action(w, "acViewVertical")->trigger();
        // The remembered widths describe two panes per row and the heights two rows. Vertical has
        // four rows of one pane, so neither list fits the new shape.
        QVERIFY(Access::rowSizes(w).isEmpty());
        QVERIFY(Access::stackSizes(w).isEmpty());
    }

    // The least window the layouts allow fits a 1280 x 800 screen (a title bar of up to
    // 40 px included) with any number of panes from 1 to 16, and the window shown at
    // 1000 x 760 keeps its size while panes are added and removed again.
    void fitsTheScreen_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("Horizontal") << "acViewHorizontal";
        QTest::newRow("Vertical") << "acViewVertical";
        QTest::newRow("Grid") << "acViewGrid";
        QTest::newRow("Tabs") << "acViewTabs";
    }

    void fitsTheScreen()
    {
        QFETCH(QString, layout);
        // 800 less the 40 pixels for a title bar leaves 760, the same height the window is given
        // below, so a least height above the limit would also force the shown window to grow.
        const QSize screen(1280, 800 - 40);
        MainWindow w;
        w.resize(1000, 760);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QSize shown = w.size();
        // QVERIFY2 and QCOMPARE return from the lambda and not from the test, so a failure is
        // recorded while the loop goes on to the next pane count. The message carries the phase
        // and the count to tell the failures apart.
        const auto check = [&](const char *when) {
            // expandedTo takes the larger value in each dimension: a hint of 700 x 300 with a set
            // minimum of 500 x 400 gives 700 x 400. Both limits hold a window back, so checking
            // one alone could miss the other.
            const QSize least = w.minimumSizeHint().expandedTo(w.minimumSize());
            const int n = int(w.livePortWidgets().size());
            QVERIFY2(least.width() <= screen.width() && least.height() <= screen.height(),
                     qPrintable(QStringLiteral("%1 %2 panes: least %3 x %4")
                                    .arg(QLatin1String(when))
                                    .arg(n)
                                    .arg(least.width())
                                    .arg(least.height())));
            QCOMPARE(w.size(), shown);
        };
        for (int n = 1; n <= 16; ++n) {
            // A new window already has one pane, so the first round adds none and checks the
            // layout with that pane alone.
            if (n > 1)
                mainwindowtest::addPane(w);
            // Add makes the split layout Horizontal; the layout asked for comes back.
            action(w, layout.toLatin1().constData())->trigger();
            // Layout requests are posted events. Without this call the size hint and the window
            // size could still be those from before the pane was added.
            QCoreApplication::processEvents();
            check("adding");
        }
        while (w.livePortWidgets().size() > 1) {
            // Invoking the slot by name keeps the removal independent of the action's enabled
            // state, which this loop never refreshes with a tick. If the name stopped matching,
            // invokeMethod would return false and the QVERIFY would end the test.
            QVERIFY(QMetaObject::invokeMethod(&w, "on_acEditRemove_triggered"));
            action(w, layout.toLatin1().constData())->trigger();
            QCoreApplication::processEvents();
            check("removing");
        }
        // The panes stay reachable: every pane is shown, none squeezed below its least size.
        QSplitter *stack = Access::portSplitter(w);
        // In the tabs layout the splitter is hidden and its width says nothing about the panes, so
        // the check applies to the split layouts alone.
        if (layout != "acViewTabs")
            QVERIFY(stack->width() >= stack->minimumSizeHint().width());
    }

    // Added panes share a row fairly, and rows share the stack: no pane is left at its
    // least size beside a wide one.
    void fairShares_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QSize>("window");
        // Uneven sharing shows in the space beyond the panes' least sizes, so the wide window,
        // with more to hand out, makes a pane left at its least size stand out.
        const QSize usual(1000, 760);
        const QSize wide(1900, 1000);
        QTest::newRow("two side by side") << 2 << "acViewHorizontal" << usual;
        QTest::newRow("two side by side, wide") << 2 << "acViewHorizontal" << wide;
        QTest::newRow("three side by side, wide") << 3 << "acViewHorizontal" << wide;
        QTest::newRow("four in a grid") << 4 << "acViewGrid" << usual;
        QTest::newRow("three one above the other") << 3 << "acViewVertical" << wide;
    }

    void fairShares()
    {
        QFETCH(int, n);
        QFETCH(QString, layout);
        QFETCH(QSize, window);
        MainWindow w;
        w.resize(window);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        addPanes(w, n);
        action(w, layout.toLatin1().constData())->trigger();
        QCoreApplication::processEvents();
        // Gives the largest size minus the smallest, so 495, 495 and 494 give 1. The callers
        // accept up to 2 pixels, since a width seldom divides evenly among panes and handles. The
        // list must not be empty, because both iterators are dereferenced.
        const auto spread = [](const QList<int> &sizes) {
            const auto [low, high] = std::minmax_element(sizes.begin(), sizes.end());
            return *high - *low;
        };
        for (const QList<SerialPortWidget *> &row : rows(w)) {
            QList<int> widths;
            // The text view is measured as well as the pane, because equal panes can still divide
            // their own width differently between the settings column and the view.
            QList<int> views;
            for (SerialPortWidget *pane : row) {
                widths << pane->width();
                views << pane->findChild<QTextEdit *>(QStringLiteral("textBrowser"))->width();
            }
            QVERIFY2(spread(widths) <= 2, qPrintable(QString::number(spread(widths))));
            QVERIFY2(spread(views) <= 2, qPrintable(QString::number(spread(views))));
        }
        QList<int> heights;
        // One pane stands for its row, since a horizontal splitter gives its children the same
        // height. With a single row the spread is 0 and this check is met at once.
        for (const QList<SerialPortWidget *> &row : rows(w))
            heights << row.first()->height();
        QVERIFY2(spread(heights) <= 2, qPrintable(QString::number(spread(heights))));
    }

    // A port from the command line collapses pane 1's settings column; the Quick Settings
    // button then shows it off, and one press brings the column back.
    void quickSettingsButtonFollowsTheColumn()
    {
        // The pair is declared before the window so that it is destroyed after it; the pane's
        // device then exists for as long as the window does.
        testsupport::PtyPair pty;
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));
        MainWindow w;
        w.resize(1000, 760);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        SerialPortWidget *pane = w.livePortWidgets().first();
        auto *column = pane->findChild<QSplitter *>(QStringLiteral("splitter"));
        QAction *quick = action(w, "acViewQuickSettings");
        QVERIFY(quick->isChecked());
        // QSplitter reports 0 for a collapsed part. Checking that the column is open before start
        // makes the later 0 a real change and not the state it began in.
        QVERIFY(column->sizes().value(0) > 0);
        w.start(pty.portB(), false);
        QVERIFY(pane->portIsOpen());
        QCOMPARE(column->sizes().value(0), 0);
        QVERIFY(!quick->isChecked());
        QCOMPARE(quick->text(), QStringLiteral("Open Quick Settings"));
        // One press must both open the column and set the check mark. If the button had kept its
        // mark while the column was collapsed, this press would clear the mark instead of opening
        // anything.
        quick->trigger();
        QVERIFY(quick->isChecked());
        QTRY_VERIFY(column->sizes().value(0) > 0);
        quick->trigger();
        QVERIFY(!quick->isChecked());
        QCOMPARE(column->sizes().value(0), 0);
        // The port is closed while both the pane and the pair still exist, before the locals are
        // destroyed.
        pane->stop();
    }

    // One pane shows the window's status bar and hides pane 1's; more the reverse.
    void statusBars()
    {
        MainWindow w;
        SerialPortWidget *first = w.livePortWidgets().first();
        QVERIFY(!w.statusBar()->isHidden());
        QVERIFY(paneStatusBar(first)->isHidden());
        // The pane count goes from one to two and back, because the bars have to swap on removal
        // as well as on adding.
        addPanes(w, 2);
        QVERIFY(w.statusBar()->isHidden());
        QVERIFY(!paneStatusBar(first)->isHidden());
        action(w, "acEditRemove")->trigger();
        QVERIFY(!w.statusBar()->isHidden());
        QVERIFY(paneStatusBar(first)->isHidden());
    }

    // ---- tabs ----

    void tabs()
    {
        MainWindow w;
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        addPanes(w, 3);
        QList<SerialPortWidget *> panes = w.livePortWidgets();
        // The three names cover the cases of a tab title: surrounding spaces are trimmed, an empty
        // name becomes "Connection", and a plain name is used as it is.
        panes[0]->applySettings(namedSerial(panes[0], QStringLiteral("  ttyA ")));
        panes[1]->applySettings(namedSerial(panes[1], QString()));
        panes[2]->applySettings(namedSerial(panes[2], QStringLiteral("ttyC")));
        QVERIFY(w.isWindowModified());
        // Applying the settings has already marked the window modified. Clearing the mark here
        // means that the next check can be met only by the switch to tabs.
        w.setWindowModified(false);
        action(w, "acViewTabs")->trigger();
        QVERIFY(w.isWindowModified());
        QTabWidget *tabs = Access::portTabs(w);
        QVERIFY(tabs);
        QCOMPARE(tabs->objectName(), QStringLiteral("portTabs"));
        QVERIFY(tabs->documentMode());
        QVERIFY(Access::portSplitter(w)->isHidden());
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QStringLiteral("1: ttyA"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("2: Connection"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("3: ttyC"));
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(action(w, "acViewTabs")->isChecked());
        QVERIFY(!action(w, "acViewHorizontal")->isChecked());

        // A tab change focuses its pane, which becomes the focused pane.
        tabs->setCurrentIndex(2);
        // The focused pane is compared right after the index change, without waiting. The keyboard
        // focus itself is polled below, and it may rest on the pane or on a widget inside it.
        QCOMPARE(w.focusedPortWidget(), panes[2]);
        QTRY_VERIFY(panes[2]->isAncestorOf(QApplication::focusWidget()) ||
                    QApplication::focusWidget() == panes[2]);
        QVERIFY(action(w, "acXferSend")->isEnabled());
        QVERIFY(!action(w, "acXferCancel")->isEnabled());

        // Titles follow the names at the tick, set only when they differ.
        panes[1]->applySettings(namedSerial(panes[1], QStringLiteral("ttyB")));
        // The tab text is set from the pane's name at the tick, so without this call the tab could
        // still carry the old title. The tool tip has to follow with it.
        Access::tick(w);
        QCOMPARE(tabs->tabText(1), QStringLiteral("2: ttyB"));
        QCOMPARE(tabs->tabToolTip(1), QStringLiteral("2: ttyB"));

        // A long device name: the tab keeps its title and tool tip whole, and the short titles
        // beside it are not cut to make room for it.
        const QString longName = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_") +
                                 QString(96, QLatin1Char('A')) + QStringLiteral("-if00-port0");
        // The name has 43 characters before the run of 96 and 11 after it, 150 in total, which is
        // far wider than the short titles next to it.
        panes[2]->applySettings(namedSerial(panes[2], longName));
        Access::tick(w);
        QCOMPARE(tabs->tabText(2), QStringLiteral("3: ") + longName);
        QCOMPARE(tabs->tabToolTip(2), QStringLiteral("3: ") + longName);
        QCOMPARE(tabs->elideMode(), Qt::ElideNone);
        QCoreApplication::processEvents();
        // A tab's rectangle includes its padding, so it must be wider than the bare text when the
        // title is drawn whole. An equal or smaller width would mean that the short titles had
        // been squeezed.
        for (int i : {0, 1})
            QVERIFY(tabs->tabBar()->tabRect(i).width() >
                    tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)));
        panes[2]->applySettings(namedSerial(panes[2], QStringLiteral("ttyC")));
        Access::tick(w);

        // Add inside tabs keeps the column count; the new pane gets its tab.
        const int columns = Access::columnCount(w);
        addPanes(w, 4);
        // In the split layout Add sets the column count to the number of panes. Inside the tabs it
        // must leave the count alone, although a fourth pane has joined the three.
        QCOMPARE(Access::columnCount(w), columns);
        QCOMPARE(tabs->count(), 4);

        // Leaving the tabs empties and hides them; the panes live on in the rows.
        action(w, "acViewGrid")->trigger();
        // Removing a page from a QTabWidget does not delete the page widget, so the panes can move
        // back to the row splitters. Four panes in Grid then show as two rows, and the window must
        // still hold all four.
        QCOMPARE(tabs->count(), 0);
        QVERIFY(tabs->isHidden());
        QVERIFY(!Access::portSplitter(w)->isHidden());
        QCOMPARE(rows(w).size(), 2);
        QCOMPARE(w.livePortWidgets().size(), 4);
    }

    // A pane wider than the window (Quick Settings and the decode panel in a narrow window)
    // scrolls inside the tabs, as in the split layout, rather than widening the window;
    // closing the panel leaves the window as it was.
    void tabsScrollAWidePane()
    {
        // Chosen to be narrower than the pane with its frames panel open. The wait for the pane's
        // least width to pass this value is what gives the window checks meaning; with a narrower
        // pane they would hold without scrolling.
        constexpr int kWidth = 480;
        MainWindow w;
        w.resize(kWidth, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        action(w, "acViewTabs")->trigger();
        SerialPortWidget *pane = w.livePortWidgets().first();
        pane->setFramesPanelVisible(true);
        // The pane itself needs more than the window's width.
        QTRY_VERIFY(pane->findChild<QWidget *>(QStringLiteral("framesPanel"))->isVisible());
        QTRY_VERIFY(pane->minimumSizeHint().width() > kWidth);
        // The pane's least width must stop at the scrolling area. If it reached the window's own
        // hint, the layout would force the window wider than 480.
        QVERIFY2(w.minimumSizeHint().width() <= kWidth,
                 qPrintable(QString::number(w.minimumSizeHint().width())));
        QCOMPARE(w.width(), kWidth);
        QVERIFY(Access::portTabs(w)->isVisible());
        pane->setFramesPanelVisible(false);
        QCoreApplication::processEvents();
        QCOMPARE(w.width(), kWidth);
    }

    // ---- titles and the focused pane ----

    void portTitles()
    {
        MainWindow w;
        addPanes(w, 2);
        SerialPortWidget *second = w.livePortWidgets()[1];
        // The leading space tells the two kinds of title apart: portTitle keeps it and gives two
        // spaces after "2:", while portTabTitle trims the name and gives one.
        second->applySettings(namedSerial(second, QStringLiteral(" COM7")));
        QCOMPARE(w.portTitle(second), QStringLiteral("2:  COM7")); // untrimmed
        SerialPortWidget *first = w.livePortWidgets()[0];
        first->applySettings(namedSerial(first, QString()));
        // An empty name gives the placeholder without a pane number, even though the window holds
        // two panes.
        QCOMPARE(w.portTitle(first), QStringLiteral("(not configured)"));
        QCOMPARE(w.portTitle(nullptr), QString());
        // A pane that does not belong to the window has no position in it, so its title is the
        // bare name without a number. A null pane must be accepted too and give an empty title.
        SerialPortWidget stranger;
        stranger.applySettings(namedSerial(&stranger, QStringLiteral("ttyX")));
        QCOMPARE(w.portTitle(&stranger), QStringLiteral("ttyX"));
        QCOMPARE(w.portTabTitle(1), QStringLiteral("2: COM7"));
        // portTabTitle takes a zero-based index and must check its range: index 5 in a window of
        // two panes gives number 6 and the text used for an unnamed pane.
        QCOMPARE(w.portTabTitle(5), QStringLiteral("6: Connection")); // no pane there
    }

    void focusedPane()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        addPanes(w, 3);
        const QList<SerialPortWidget *> panes = w.livePortWidgets();
        // QApplication::focusWidget is null while no window of the application is active, so the
        // window is activated before focus is set and then polled.
        w.activateWindow();
        // Focus goes to the text view and not to the pane, so the window has to find which pane
        // the focused widget lies in.
        QWidget *inside = panes[1]->findChild<QTextEdit *>(QStringLiteral("textBrowser"));
        inside->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), inside);
        QCOMPARE(w.focusedPortWidget(), panes[1]);
        // clearFocus acts only on the widget that holds the focus, which here is the text view and
        // not the window, so the application's focus widget is cleared as well.
        w.clearFocus();
        if (QApplication::focusWidget())
            QApplication::focusWidget()->clearFocus();
        // Without a focused widget the first pane is the answer, not the pane that had the focus
        // last.
        QCOMPARE(w.focusedPortWidget(), panes[0]);
    }

    // ---- layout commands ----

    void layoutCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("answer"); // Custom's answer; -1 cancels
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("tabbed");
        QTest::addColumn<QString>("checked");
        // Each row starts from three panes side by side. Vertical gives 1 column, Horizontal the
        // pane count, Grid 2, and Custom the number answered.
        QTest::newRow("vertical") << "acViewVertical" << 0 << 1 << false << "acViewVertical";
        QTest::newRow("horizontal") << "acViewHorizontal" << 0 << 3 << false << "acViewHorizontal";
        QTest::newRow("grid") << "acViewGrid" << 0 << 2 << false << "acViewGrid";
        // The check mark follows the resulting shape and not the command: 1 column is marked as
        // Vertical, and 16 columns for three panes is one row and so Horizontal. The count stays
        // 16 and is not cut down to 3.
        QTest::newRow("custom 1 is vertical")
            << "acViewCustom" << 1 << 1 << false << "acViewVertical";
        QTest::newRow("custom 16 is horizontal")
            << "acViewCustom" << 16 << 16 << false << "acViewHorizontal";
        // Three panes side by side already (Add made it so): cancel keeps 3.
        QTest::newRow("custom cancelled keeps the count")
            << "acViewCustom" << -1 << 3 << false << "acViewHorizontal";
        QTest::newRow("tabs") << "acViewTabs" << 0 << 3 << true << "acViewTabs";
    }

    void layoutCommands()
    {
        QFETCH(QString, command);
        QFETCH(int, answer);
        QFETCH(int, columns);
        QFETCH(bool, tabbed);
        QFETCH(QString, checked);
        MainWindow w;
        addPanes(w, 3);
        w.setWindowModified(false);
        FakePrompts prompts;
        // An answer of 0 queues nothing, because those commands are not expected to ask. For a
        // cancel, the false passed to answerInt marks the prompt as rejected, so the 0 beside it
        // must not become a column count.
        if (answer > 0)
            prompts.answerInt(answer);
        else if (answer < 0)
            prompts.answerInt(0, false);
        action(w, qPrintable(command))->trigger();
        QCOMPARE(Access::columnCount(w), columns);
        QCOMPARE(Access::tabbedLayout(w), tabbed);
        // Holds for the cancelled row as well: choosing a layout command marks the window modified
        // even when the column count stays the same.
        QVERIFY(w.isWindowModified());
        // Compares all five actions with the expected name, so a second mark left on fails just as
        // a missing one does.
        for (const char *name :
             {"acViewVertical", "acViewHorizontal", "acViewGrid", "acViewCustom", "acViewTabs"})
            QVERIFY2(action(w, name)->isChecked() == (checked == QLatin1String(name)), name);
        if (command == QLatin1String("acViewCustom")) {
            QCOMPARE(prompts.calls().size(), 1);
            const FakePrompts::Call call = prompts.calls().first();
            QCOMPARE(call.kind, FakePrompts::Kind::Int);
            QCOMPARE(call.title, QStringLiteral("Set Port Number Per Column"));
            QCOMPARE(call.text, QStringLiteral("Port Number Per Column:"));
            // The prompt proposes the current column count, which is 3 because Add has placed the
            // three panes in one row. The range ends at 16, the largest number of panes.
            QCOMPARE(call.proposed, QStringLiteral("3"));
            QCOMPARE(call.filter, QStringLiteral("1..16/1"));
        }
    }

    // Custom cancelled with two per row and three panes: Grid is derived again.
    void customCancelDerivesGrid()
    {
        MainWindow w;
        addPanes(w, 3);
        action(w, "acViewGrid")->trigger();
        FakePrompts prompts;
        // A cancelled prompt leaves the count at 2, and the marks must be worked out from that
        // count, or Custom could stay marked although its number was never taken.
        prompts.answerInt(0, false);
        action(w, "acViewCustom")->trigger();
        QCOMPARE(Access::columnCount(w), 2);
        QVERIFY(action(w, "acViewGrid")->isChecked());
        QVERIFY(!action(w, "acViewCustom")->isChecked());
    }

    // ---- Add and Remove ----

    void addAndRemove()
    {
        MainWindow w;
        LogCapture log(true);
        // Starting from Vertical makes the later check for Horizontal show that Add changed the
        // layout.
        action(w, "acViewVertical")->trigger();
        w.setWindowModified(false);
        // The flag is set in the session alone, so the new pane can have it only if Add passes the
        // session's value on.
        Access::session(w).autoReconnect = true;
        mainwindowtest::addPane(w);
        QCOMPARE(w.livePortWidgets().size(), 2);
        SerialPortWidget *second = w.livePortWidgets()[1];
        QCOMPARE(second->portIndex(), 1);
        QVERIFY(second->autoReconnect());
        QVERIFY(w.isWindowModified());
        QCOMPARE(Access::columnCount(w), 2); // Horizontal, all in one row
        QVERIFY(action(w, "acViewHorizontal")->isChecked());
        QVERIFY(!action(w, "acViewVertical")->isChecked());
        QVERIFY(log.texts(QtDebugMsg)
                    .contains(QStringLiteral("on_actionAd_triggered: Port Number = 2")));

        // Adds fourteen panes to the two already there. At 16 the tick must turn Add off, and
        // since Add sets the column count to the pane count, they all stand in one row.
        addPanes(w, 16);
        Access::tick(w);
        QVERIFY(!action(w, "acEditAdd")->isEnabled());
        QVERIFY(action(w, "acEditRemove")->isEnabled());
        QCOMPARE(rows(w).size(), 1);
        QCOMPARE(rows(w).first().size(), 16);

        // Remove takes the last pane, whichever has the focus.
        QPointer<SerialPortWidget> last = w.livePortWidgets().last();
        w.setWindowModified(false);
        action(w, "acEditRemove")->trigger();
        // The QPointer is tested right after the trigger, with no event loop in between, so the
        // removed pane must be deleted at once; a deletion left for later would still show a live
        // pane here.
        QVERIFY(!last);
        QCOMPARE(w.livePortWidgets().size(), 15);
        QCOMPARE(Access::portCount(w), 15);
        // The column count follows the pane count down from 16 to 15, so the panes stay in one row
        // after a removal.
        QCOMPARE(Access::columnCount(w), 15);
        QVERIFY(w.isWindowModified());
        Access::tick(w);
        QVERIFY(action(w, "acEditAdd")->isEnabled());
        QVERIFY(log.texts(QtDebugMsg)
                    .contains(QStringLiteral("on_acEditRemove_triggered: Port Number = 15")));

        while (w.livePortWidgets().size() > 1)
            action(w, "acEditRemove")->trigger();
        Access::tick(w);
        QVERIFY(!action(w, "acEditRemove")->isEnabled());
        // With one pane Remove (disabled) refuses with a message in pane 1's own bar.
        QVERIFY(QMetaObject::invokeMethod(&w, "on_acEditRemove_triggered"));
        // The slot is called directly because triggering a disabled action does nothing. The slot
        // must therefore keep the last pane by its own check and not rely on the action being off.
        QCOMPARE(w.livePortWidgets().size(), 1);
        QCOMPARE(paneStatusBar(w.livePortWidgets().first())->currentMessage(),
                 QStringLiteral("Port Number = 1"));
        QVERIFY(log.texts(QtDebugMsg)
                    .contains(QStringLiteral("on_acEditRemove_triggered: Port Number = 1")));
    }

    // Removing an open pane closes its port first.
    void removeClosesThePane()
    {
        Pairs pairs;
        QVERIFY(pairs.start(2));
        MainWindow w;
        addPanes(w, 2);
        SerialPortWidget *second = w.livePortWidgets()[1];
        // The second pair is used because Remove takes the last pane; pane 1 stays closed
        // throughout.
        second->applySettings(namedSerial(second, pairs[1].portA()));
        QVERIFY(second->start());
        QVERIFY(second->portIsOpen());
        action(w, "acEditRemove")->trigger();
        // The pane's end is free again: another opener gets it.
        QSerialPort again(pairs[1].portA());
        // QSerialPort opens with exclusive access, so this open can succeed only once the removed
        // pane has let go of the device.
        QVERIFY(again.open(QIODevice::ReadWrite));
    }

    // ---- the display tick ----

    void tickActions_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("start");
        QTest::addColumn<bool>("pause");
        QTest::addColumn<bool>("stop");
        // The states are 0 for running, 1 for paused and 2 for stopped. Start is offered whenever
        // the window is not running, Pause only while it is, and Stop unless it is already
        // stopped.
        QTest::newRow("running") << 0 << false << true << true;
        QTest::newRow("paused") << 1 << true << false << true;
        QTest::newRow("stopped") << 2 << true << false << false;
    }

    void tickActions()
    {
        QFETCH(int, state);
        QFETCH(bool, start);
        QFETCH(bool, pause);
        QFETCH(bool, stop);
        MainWindow w;
        addPanes(w, 2); // with one pane the mirror takes pane 1's own state
        Access::monitorState(w) = state;
        // The two session flags are set opposite to each other in each row, so a tick that showed
        // one flag on the other's action would fail. For the paused state restore is on and
        // reconnect is off.
        Access::session(w).restoreLastConnection = state == 1;
        Access::session(w).autoReconnect = state != 1;
        Access::tick(w);
        QCOMPARE(action(w, "acMonStart")->isEnabled(), start);
        QCOMPARE(action(w, "acEditPause")->isEnabled(), pause);
        QCOMPARE(action(w, "acMonStop")->isEnabled(), stop);
        QCOMPARE(action(w, "acControlOpen")->isChecked(), state == 1);
        QCOMPARE(action(w, "acAutoReconnect")->isChecked(), state != 1);
    }

    // ---- opening ----

    // Four panes on four pairs: Start opens all and each peer's bytes reach their pane;
    // Pause holds them; Start shows them; Stop closes; Start after Stop clears the views.
    void fourPanesOnFourPairs()
    {
        Pairs pairs;
        QVERIFY(pairs.start(4));
        MainWindow w;
        w.resize(1200, 800);
        w.show();
        addPanes(w, 4);
        const QList<SerialPortWidget *> panes = w.livePortWidgets();
        for (int i = 0; i < 4; ++i)
            panes[i]->applySettings(namedSerial(panes[i], pairs[i].portA()));
        FakePrompts prompts;
        command(w, "acMonStart");
        // An empty list of prompts shows that none of the four opens raised a box.
        QVERIFY(prompts.calls().isEmpty());
        QCOMPARE(w.runState(), 0);
        std::vector<std::unique_ptr<QSerialPort>> peers;
        for (int i = 0; i < 4; ++i) {
            QVERIFY(panes[i]->portIsOpen());
            QCOMPARE(panes[i]->serialPort()->portName(), pairs[i].portA());
            peers.push_back(openPeer(pairs[i].portB()));
            QVERIFY(peers.back());
        }
        // Each peer sends its own number, so text that reached the wrong pane can be recognised.
        // The check for foreign text runs after all four views have shown their own line.
        for (int i = 0; i < 4; ++i)
            QVERIFY(
                sendFromPeer(*peers[size_t(i)], QStringLiteral("from peer %1\n").arg(i).toUtf8()));
        for (int i = 0; i < 4; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(
                viewText(panes[i]).contains(QStringLiteral("from peer %1").arg(i)), 5000);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (i != j)
                    QVERIFY(!viewText(panes[i]).contains(QStringLiteral("from peer %1").arg(j)));

        command(w, "acEditPause");
        QCOMPARE(w.runState(), 1);
        for (SerialPortWidget *pane : panes)
            QCOMPARE(pane->runState(), 1);
        // The lines are 7, 8 or 9 bytes long depending on the digits: 10 x 7 + 90 x 8 + 100 x 9 =
        // 1690 bytes for each pane.
        QByteArray burst;
        for (int k = 0; k < 200; ++k)
            burst += QStringLiteral("held %1\n").arg(k).toUtf8();
        for (auto &peer : peers)
            QVERIFY(sendFromPeer(*peer, burst));
        QVERIFY(testsupport::waitUntil([&] {
            // The 12 is the length of the earlier line "from peer 0\n", which the counter already
            // includes, so the wait ends at 1690 + 12 = 1702 bytes. The counter rises during a
            // pause although nothing is drawn, which shows that the data was read and is being
            // held.
            for (SerialPortWidget *pane : panes)
                if (pane->receivedByteCount() < qint64(burst.size()) + 12)
                    return false;
            return true;
        }));
        QTest::qWait(150); // ticks while paused draw nothing
        for (SerialPortWidget *pane : panes)
            QVERIFY(!viewText(pane).contains(QStringLiteral("held 0")));

        // Start after Pause resumes without clearing: the earlier lines stay, the held ones
        // appear, none lost.
        command(w, "acMonStart");
        for (int i = 0; i < 4; ++i) {
            // "held 199" is the last line sent, so once it shows, the earlier ones must be there
            // too. The search below includes the newline, or "held 1" would be found inside "held
            // 10" and a lost line would pass.
            QTRY_VERIFY_WITH_TIMEOUT(viewText(panes[i]).contains(QStringLiteral("held 199")), 5000);
            const QString text = viewText(panes[i]);
            QVERIFY(text.contains(QStringLiteral("from peer %1").arg(i)));
            for (int k = 0; k < 200; ++k)
                QVERIFY2(text.contains(QStringLiteral("held %1\n").arg(k)),
                         qPrintable(QString::number(k)));
        }

        command(w, "acMonStop");
        QCOMPARE(w.runState(), 2);
        for (SerialPortWidget *pane : panes) {
            QVERIFY(!pane->portIsOpen());
            QCOMPARE(pane->runState(), 2);
        }
        // Start after Stop clears every view before opening.
        command(w, "acMonStart");
        // The peers are still open but send nothing more, so any "held" text found now would be
        // left over from before the Stop.
        for (SerialPortWidget *pane : panes) {
            QVERIFY(pane->portIsOpen());
            QVERIFY(!viewText(pane).contains(QStringLiteral("held")));
        }
        command(w, "acMonStop");
    }

    // A pane on a missing port fails while the others open; how pane 1's failure is told
    // depends on quiet, another pane's is only logged.
    void failingPaneAmongOthers_data()
    {
        QTest::addColumn<int>("missing"); // which pane's port is missing
        QTest::addColumn<bool>("quiet");
        QTest::newRow("pane 1, loud") << 0 << false;
        QTest::newRow("pane 1, quiet") << 0 << true;
        QTest::newRow("pane 2, loud") << 1 << false;
        QTest::newRow("pane 3, quiet") << 2 << true;
    }

    void failingPaneAmongOthers()
    {
        QFETCH(int, missing);
        QFETCH(bool, quiet);
        Pairs pairs;
        QVERIFY(pairs.start(3));
        // Listed but not there (a device unplugged since the listing), so the pane's form
        // keeps the name and the open fails.
        const QString gone = QStringLiteral("/tmp/pelorin-missing-port");
        // The lambda refers to the locals pairs, gone and missing, so it may be called only while
        // they exist. They are declared before the window and thus outlive it.
        setSerialPortLister([&] {
            QList<SerialPortListing> listed;
            for (int i = 0; i < 3; ++i)
                listed << SerialPortListing(i == missing ? gone : pairs[i].portA());
            return listed;
        });
        MainWindow w;
        addPanes(w, 3);
        const QList<SerialPortWidget *> panes = w.livePortWidgets();
        for (int i = 0; i < 3; ++i)
            panes[i]->applySettings(namedSerial(panes[i], i == missing ? gone : pairs[i].portA()));
        FakePrompts prompts;
        // Only the loud failure of pane 1 uses this answer. In the other rows it stays in the
        // queue, and the count of calls shows that no box was raised.
        prompts.answerButton(QMessageBox::Ok);
        LogCapture log;
        // Counted before the start, so that notices the window already holds do not enter the
        // comparison.
        const int notices = int(w.noticeHistory().size());
        w.start(QString(), quiet);
        // One failed pane does not keep the window from running: the state is 0 and the other two
        // ports must be open.
        QCOMPARE(w.runState(), 0);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(panes[i]->portIsOpen(), i != missing);
        const QString text = QStringLiteral("Serial Port %1 OPEN FAILED").arg(gone);
        // A failure is told by a box or by a warning in the log, not by both. Only pane 1 started
        // loudly raises the box; for pane 3 started quietly, box and notice are both false and the
        // log line is all there is.
        const bool box = missing == 0 && !quiet;
        QCOMPARE(prompts.calls().size(), box ? 1 : 0);
        if (box) {
            QCOMPARE(prompts.calls().first().icon, QMessageBox::Warning);
            QCOMPARE(prompts.calls().first().title, QStringLiteral("Pelorin"));
            QCOMPARE(prompts.calls().first().text, text);
        }
        QCOMPARE(log.texts(QtWarningMsg).filter(QStringLiteral("OPEN FAILED")),
                 box ? QStringList() : QStringList{text});
        // A quiet failure of pane 1 adds exactly one notice, on top of its log line. The notice
        // must be shown at once, with its timer running at 15 seconds.
        const bool notice = missing == 0 && quiet;
        QCOMPARE(int(w.noticeHistory().size()), notices + (notice ? 1 : 0));
        if (notice) {
            QCOMPARE(w.noticeHistory().last().text, text);
            QCOMPARE(w.noticeHistory().last().kind, MainWindow::NoticeError);
            QCOMPARE(Access::noticeText(w), text);
            QVERIFY(Access::timers(w).notice->isActive());
            QCOMPARE(Access::timers(w).notice->interval(), 15000);
        }
        command(w, "acMonStop");
    }

    // Clear empties every view and leaves the run state.
    void clearKeepsTheState()
    {
        Pairs pairs;
        QVERIFY(pairs.start(2));
        MainWindow w;
        addPanes(w, 2);
        const QList<SerialPortWidget *> panes = w.livePortWidgets();
        for (int i = 0; i < 2; ++i)
            panes[i]->applySettings(namedSerial(panes[i], pairs[i].portA()));
        command(w, "acMonStart");
        std::vector<std::unique_ptr<QSerialPort>> peers;
        for (int i = 0; i < 2; ++i) {
            peers.push_back(openPeer(pairs[i].portB()));
            QVERIFY(peers.back());
            QVERIFY(sendFromPeer(*peers.back(), "line\n"));
        }
        // The text must be on screen before Clear is given. Otherwise the line could arrive
        // afterwards and the empty view would prove nothing.
        for (SerialPortWidget *pane : panes)
            QTRY_VERIFY_WITH_TIMEOUT(viewText(pane).contains(QStringLiteral("line")), 5000);
        command(w, "acEditClear");
        QCOMPARE(w.runState(), 0);
        // Clear resets the byte counter along with the view but leaves the port open. The peers
        // send nothing more, so the counter stays at 0 while it is compared.
        for (SerialPortWidget *pane : panes) {
            QVERIFY(viewText(pane).isEmpty());
            QCOMPARE(pane->receivedByteCount(), 0);
            QVERIFY(pane->portIsOpen());
        }
        command(w, "acMonStop");
    }

    // ---- toolbar port combo ----

    // A device the listing lacks stands on an entry of its own, selected, after the listed
    // ones; a refill keeps it, and only one such entry is ever there.
    void portComboUnlisted()
    {
        QList<SerialPortListing> listed{SerialPortListing(QStringLiteral("ttyS0"))};
        // The lambda refers to listed, so each append below changes what the next tick finds.
        setSerialPortLister([&] { return listed; });
        MainWindow w;
        SerialPortWidget *first = w.livePortWidgets().first();
        first->applySettings(namedSerial(first, QStringLiteral("/tmp/rig/devA")));
        action(w, "acViewQuickSettings")->trigger();
        QComboBox *combo = Access::portCombo(w);
        QVERIFY(combo);
        // One listed port and the device's own entry make two, with the own entry last at index 1.
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentIndex(), 1);
        QCOMPARE(combo->currentText(), QStringLiteral("/tmp/rig/devA"));
        QCOMPARE(first->settings().name, QStringLiteral("/tmp/rig/devA"));
        // The listing grows from one port to two, so the tick refills the combo. The own entry
        // must be put back after the listed ones and stay selected, which makes three.
        listed.append(SerialPortListing(QStringLiteral("ttyUSB0")));
        Access::tick(w);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->currentText(), QStringLiteral("/tmp/rig/devA"));
        // The user's choice of a listed port takes it, and the own entry goes.
        combo->setCurrentIndex(0);
        QCOMPARE(first->settings().name, QStringLiteral("ttyS0"));
        Access::tick(w);
        // A further port is added to bring about another refill. The count of 3 is now made up of
        // the three listed ports, so the own entry has gone.
        listed.append(SerialPortListing(QStringLiteral("ttyUSB1")));
        Access::tick(w);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->currentText(), QStringLiteral("ttyS0"));
        // The lister refers to a local of this test, so it is replaced before that local goes out
        // of scope.
        setSerialPortLister({});
    }

    void portCombo()
    {
        SerialPortListing usb(QStringLiteral("cu.usbserial-1"),
                              QStringLiteral("/dev/cu.usbserial-1"), QStringLiteral("USB UART"),
                              QStringLiteral("Maker"));
        // These identifiers come back in the item data as lower-case hexadecimal text: 0x10C4 as
        // "10c4" and 0xEA60 as "ea60".
        usb.setVendorIdentifier(0x10C4);
        usb.setProductIdentifier(0xEA60);
        SerialPortListing plain(QStringLiteral("ttyS0"), QStringLiteral("/dev/ttyS0"));
        SerialPortListing cap(QStringLiteral("CU.keep"));
        QList<SerialPortListing> listed{usb, plain, cap};
        setSerialPortLister([&] { return listed; });
        MainWindow w;
        SerialPortWidget *first = w.livePortWidgets().first();
        first->applySettings(namedSerial(first, QStringLiteral("ttyS0")));
        // With Quick Settings on there is no combo.
        QVERIFY(!Access::portComboAction(w) || !Access::portComboAction(w)->isVisible());
        // Turning Quick Settings off is what brings the combo in. Before that its action may not
        // exist yet or may exist but be hidden, and the check above accepts both.
        action(w, "acViewQuickSettings")->trigger();
        QVERIFY(!action(w, "acViewQuickSettings")->isChecked());
        QComboBox *combo = Access::portCombo(w);
        QVERIFY(combo);
        QCOMPARE(combo->objectName(), QStringLiteral("quickPortCombo"));
        QVERIFY(Access::portComboAction(w)->isVisible());
        // The combo's place is compared through the tool bar's list of actions, where it must come
        // directly before Start.
        const QList<QAction *> bar = w.findChild<QToolBar *>()->actions();
        QCOMPARE(bar.indexOf(Access::portComboAction(w)) + 1, bar.indexOf(action(w, "acMonStart")));
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QStringLiteral("usbserial-1 (USB UART)"));
        QCOMPARE(combo->itemText(1), QStringLiteral("ttyS0"));
        QCOMPARE(combo->itemText(2), QStringLiteral("CU.keep")); // case-sensitive
        // The data holds six strings in a fixed order: name, description, manufacturer, location,
        // vendor and product. The name keeps its "cu." although the shown text drops it. Missing
        // values stay as empty strings, as the next entry shows, so the positions never shift.
        QCOMPARE(combo->itemData(0).toStringList(),
                 QStringList({"cu.usbserial-1", "USB UART", "Maker", "/dev/cu.usbserial-1", "10c4",
                              "ea60"}));
        QCOMPARE(combo->itemData(1).toStringList(),
                 QStringList({"ttyS0", "", "", "/dev/ttyS0", "", ""}));
        QCOMPARE(combo->currentIndex(), 1);

        // Choosing an entry of a closed pane renames it, marks the window modified; the
        // pane gets the name with its "cu.".
        w.setWindowModified(false);
        combo->setCurrentIndex(0);
        QCOMPARE(first->settings().name, QStringLiteral("cu.usbserial-1"));
        QVERIFY(w.isWindowModified());
        QVERIFY(!first->portIsOpen());

        // The tick refills only when the count changes.
        listed = {plain, usb, cap};
        // The listing has been put in another order but still holds three ports, so the combo
        // keeps its old order.
        Access::tick(w);
        QCOMPARE(combo->itemText(0), QStringLiteral("usbserial-1 (USB UART)"));
        listed = {plain, usb};
        Access::tick(w);
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QStringLiteral("ttyS0"));
        // The pane's port has moved from index 0 to 1 in the new listing. The selection must
        // follow the pane's port name and not stay at the old index.
        QCOMPARE(combo->currentIndex(), 1);

        // Two panes or a network pane: no combo.
        addPanes(w, 2);
        QVERIFY(!Access::portComboAction(w)->isVisible());
        // The ticks above ran with one pane, which turns Remove off. This one turns it on again
        // for two panes; without it the trigger below could do nothing.
        Access::tick(w);
        action(w, "acEditRemove")->trigger();
        QVERIFY(Access::portComboAction(w)->isVisible());
        Settings tcp = first->settings();
        tcp.mode = TcpClientMode;
        first->applySettings(tcp);
        // The grid update works out anew whether the combo belongs on the tool bar, here for a
        // single pane that no longer uses a serial port.
        Access::updateGrid(w);
        QVERIFY(!Access::portComboAction(w)->isVisible());
    }

    // An unlisted device's long name neither widens the tool bar's port box past its cap
    // nor pushes the tool bar's buttons behind its arrow or the window wider: the box draws
    // the name elided and tells it whole in its tool tip; its entry stays the whole name.
    void portComboElidesALongName_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("120 characters") << 120;
        QTest::newRow("150 characters") << 150;
    }

    void portComboElidesALongName()
    {
        QFETCH(int, length);
        const testsupport::ListedPorts listed({QStringLiteral("/dev/ttyUSB0")});
        MainWindow w;
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString name = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_") +
                             QString(length - 54, QLatin1Char('A')) + QStringLiteral("-if00-port0");
        // The fixed text is 43 characters before the run and 11 after it, 54 in all, so a length
        // of 120 leaves 66 for the run and 150 leaves 96. This check fails if the fixed text is
        // edited without the 54.
        QCOMPARE(name.size(), length);
        SerialPortWidget *first = w.livePortWidgets().first();
        first->applySettings(namedSerial(first, name));
        action(w, "acViewQuickSettings")->trigger();
        // The cast gives access to shownText, the text as drawn, which differs from currentText
        // once the name is cut. It gives null if the combo is of another type.
        auto *combo = qobject_cast<ElidedComboBox *>(Access::portCombo(w));
        QVERIFY(combo);
        QCOMPARE(combo->currentText(), name);
        QCoreApplication::processEvents();
        QCOMPARE(w.width(), 1000);
        QVERIFY(w.minimumSizeHint().width() <= 1000);
        QVERIFY(combo->width() < combo->fontMetrics().horizontalAdvance(name));
        const QString shown = combo->shownText();
        // 0x2026 is the ellipsis character. The cut must leave the end of the name visible,
        // because long device names like this one often differ only there.
        QVERIFY2(shown.contains(QChar(0x2026)) && shown.endsWith(QStringLiteral("port0")),
                 qPrintable(shown));
        // Every tool bar button stays on the bar, none behind its extension arrow.
        auto *bar = w.findChild<QToolBar *>();
        for (QAction *a : bar->actions()) {
            QWidget *button = bar->widgetForAction(a);
            // Hidden actions, separators and actions without a widget have no button to look for.
            // A button that does not fit is moved behind the extension arrow and is no longer
            // visible within the bar's rectangle.
            if (!a->isVisible() || a->isSeparator() || !button)
                continue;
            QVERIFY2(button->isVisible() && bar->rect().contains(button->geometry()),
                     qPrintable(a->objectName()));
        }
        // The tool tip event is sent directly, so the test does not depend on the mouse position
        // or on the delay before a tip appears.
        QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), combo->mapToGlobal(QPoint(4, 4)));
        QCoreApplication::sendEvent(combo, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        // The tip may hold markup or escaped characters. Reading it as HTML and taking the plain
        // text compares what the user sees with the name.
        QCOMPARE(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), name);
        // A tip left on screen could satisfy the isVisible check of the next data row before that
        // row's own tip appears.
        QToolTip::hideText();
    }

    // With COM1 gone, "COM10 (USB)" must not stand for it: COM1 stands on an entry of its
    // own, and choosing COM10 then changes the pane's port.
    void portComboMatchesExactly()
    {
        SerialPortListing com10(QStringLiteral("COM10"), QString(), QStringLiteral("USB"));
        SerialPortListing com2(QStringLiteral("COM2"));
        setSerialPortLister([&] { return QList<SerialPortListing>{com10, com2}; });
        MainWindow w;
        SerialPortWidget *first = w.livePortWidgets().first();
        first->applySettings(namedSerial(first, QStringLiteral("COM1")));
        action(w, "acViewQuickSettings")->trigger();
        QComboBox *combo = Access::portCombo(w);
        // Two listed ports and COM1's own entry make three, with COM1 last at index 2. Matching on
        // the beginning of the text would have picked index 0, since "COM10 (USB)" starts with
        // "COM1".
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->currentIndex(), 2);
        QCOMPARE(combo->currentText(), QStringLiteral("COM1"));
        // QComboBox reports a change only when the index differs. Had entry 0 already stood for
        // COM1, this call would change nothing and the pane would keep its old port.
        combo->setCurrentIndex(0);
        QCOMPARE(first->settings().name, QStringLiteral("COM10"));
    }

    // changePort on an open pane: stop, rename, start; the new peer's bytes arrive.
    void changePortWhileOpen()
    {
        Pairs pairs;
        QVERIFY(pairs.start(2));
        MainWindow w;
        SerialPortWidget *first = w.livePortWidgets().first();
        first->applySettings(namedSerial(first, pairs[0].portA()));
        action(w, "acViewQuickSettings")->trigger();
        QComboBox *combo = Access::portCombo(w);
        QCOMPARE(combo->currentIndex(), 0);
        command(w, "acMonStart");
        QVERIFY(first->portIsOpen());
        // Cleared after the start, so the modified mark checked below can come only from the
        // change of port.
        w.setWindowModified(false);
        combo->setCurrentIndex(1);
        // Checked without waiting, so the stop, rename and start must be finished by the time the
        // combo's index change returns.
        QVERIFY(first->portIsOpen());
        QCOMPARE(first->serialPort()->portName(), pairs[1].portA());
        QCOMPARE(first->settings().name, pairs[1].portA());
        QVERIFY(w.isWindowModified());
        auto peerB = openPeer(pairs[1].portB());
        QVERIFY(peerB);
        QVERIFY(sendFromPeer(*peerB, "from B\n"));
        QTRY_VERIFY_WITH_TIMEOUT(viewText(first).contains(QStringLiteral("from B")), 5000);
        // A's end is free again.
        QSerialPort a(pairs[0].portA());
        // The open is exclusive, so it succeeds only if the pane closed the old device and did not
        // just open the new one beside it.
        QVERIFY(a.open(QIODevice::ReadWrite));
        command(w, "acMonStop");
    }

    // ---- send history of every pane ----

    // The archive comes back into pane 1's history at construction as far as it fits.
    void archiveMergesIntoPaneOne()
    {
        // The archive is written before the window is built, because the merge happens in the
        // constructor.
        store().setValue(QStringLiteral("SendHistoryArchive"), QStringList{"old1", "old2"});
        MainWindow w;
        const QStringList history = w.livePortWidgets().first()->sendHistory();
        QVERIFY2(history.contains(QStringLiteral("old1")) &&
                     history.contains(QStringLiteral("old2")),
                 qPrintable(history.join(u',')));
        // The entries are moved and not copied. If they stayed in the archive, the next window
        // would merge them a second time.
        QVERIFY(store().value(QStringLiteral("SendHistoryArchive")).toStringList().isEmpty());
    }

    void clearSendHistory_data()
    {
        QTest::addColumn<QStringList>("archived");
        QTest::addColumn<int>("answer"); // QMessageBox button, 0: no question expected
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("empty archive: no question") << QStringList() << 0 << "" << true;
        // The question uses "entry" for a count of 1 and "entries" above that, so both forms have
        // a row.
        QTest::newRow("one entry, Yes")
            << QStringList{"a"} << int(QMessageBox::Yes)
            << "Clear the send history of every port, including 1 archived entry?" << true;
        QTest::newRow("three entries, Yes")
            << QStringList{"a", "b", "c"} << int(QMessageBox::Yes)
            << "Clear the send history of every port, including 3 archived entries?" << true;
        QTest::newRow("three entries, No")
            << QStringList{"a", "b", "c"} << int(QMessageBox::No)
            << "Clear the send history of every port, including 3 archived entries?" << false;
        // NoButton has the value 0, so the test queues no answer for this row, the same as for the
        // empty archive. The question text is what tells that a prompt is expected, and the
        // outcome must match that of No.
        QTest::newRow("closed without an answer")
            << QStringList{"a", "b"} << int(QMessageBox::NoButton)
            << "Clear the send history of every port, including 2 archived entries?" << false;
    }

    void clearSendHistory()
    {
        QFETCH(QStringList, archived);
        QFETCH(int, answer);
        QFETCH(QString, question);
        QFETCH(bool, cleared);
        MainWindow w;
        addPanes(w, 2);
        // Each pane gets an entry of its own, so a clear that reached only one pane would be
        // noticed.
        for (SerialPortWidget *pane : w.livePortWidgets())
            pane->setSendHistory({QStringLiteral("sent %1").arg(pane->portIndex())});
        // Stored after the window is built; otherwise the constructor would move the entries into
        // pane 1's history and leave the archive empty before the action runs.
        store().setValue(QStringLiteral("SendHistoryArchive"), archived);
        FakePrompts prompts;
        if (answer != 0)
            prompts.answerButton(QMessageBox::StandardButton(answer));
        action(w, "actionClearSendHistory")->trigger();
        QCOMPARE(prompts.calls().size(), question.isEmpty() ? 0 : 1);
        if (!question.isEmpty()) {
            const FakePrompts::Call call = prompts.calls().first();
            QCOMPARE(call.icon, QMessageBox::Question);
            QCOMPARE(call.title, QStringLiteral("Clear Send History"));
            QCOMPARE(call.text, question);
            QCOMPARE(call.buttons, QMessageBox::Yes | QMessageBox::No);
        }
        // Panes and archive must agree: either both are emptied or, after a refusal, both keep
        // their entries.
        for (SerialPortWidget *pane : w.livePortWidgets())
            QCOMPARE(pane->sendHistory().isEmpty(), cleared);
        QCOMPARE(store().value(QStringLiteral("SendHistoryArchive")).toStringList(),
                 cleared ? QStringList() : archived);
    }

    // A pane's archive change refreshes the other panes' drop-downs; its export request
    // reaches the window's export, which tells the outcome as a notice.
    void archiveSignals()
    {
        MainWindow w;
        addPanes(w, 2);
        const QList<SerialPortWidget *> panes = w.livePortWidgets();
        auto *other = panes[1]->findChild<QComboBox *>(QStringLiteral("sendBox"));
        // Taken before the archive is written, so the growth of the other pane's drop-down can be
        // measured after the signal.
        const int before = other->count();
        store().setValue(QStringLiteral("SendHistoryArchive"), QStringList{"archived"});
        // Emitted by hand in place of a real change in pane 1. Writing to the store does not tell
        // the panes, so the signal is what makes pane 2 read the archive again.
        emit panes[0]->sendHistoryArchiveChanged();
        QVERIFY(other->count() > before);
        bool saysArchived = false;
        // Searches for the text within each item, so the check does not depend on the entry's
        // position or on what else the item shows.
        for (int i = 0; i < other->count(); ++i)
            saysArchived = saysArchived || other->itemText(i).contains(QLatin1String("archived"));
        QVERIFY(saysArchived);

        testsupport::TempFolder folder;
        const QString path = folder.path() + QStringLiteral("/history.txt");
        FakePrompts prompts;
        // The save dialog's answer is queued first, since the export asks for the file while the
        // signal is being handled.
        prompts.answerFile(FakePrompts::Kind::SaveFile, path);
        emit panes[1]->sendHistoryArchiveExportRequested();
        QCOMPARE(prompts.calls().size(), 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file holds one entry per line, each ended by a newline, with nothing before or
        // after.
        QCOMPARE(file.readAll(), QByteArray("archived\n"));
        QCOMPARE(
            w.noticeHistory().last().text,
            QStringLiteral("Saved 1 archived entry to %1.").arg(QDir::toNativeSeparators(path)));
        QCOMPARE(w.noticeHistory().last().kind, MainWindow::NoticeInfo);
    }

    // ---- switches ----

    void autoReconnectSwitch()
    {
        MainWindow w;
        addPanes(w, 3);
        QAction *a = action(w, "acAutoReconnect");
        // Taken as the opposite of the current state, so the test does not depend on how the
        // switch starts. The two triggers together cover both directions, and each must reach the
        // store and all three panes.
        const bool on = !a->isChecked();
        a->trigger();
        QCOMPARE(a->isChecked(), on);
        QCOMPARE(store().value(QStringLiteral("AutoReconnect")).toBool(), on);
        for (SerialPortWidget *pane : w.livePortWidgets())
            QCOMPARE(pane->autoReconnect(), on);
        a->trigger();
        QCOMPARE(store().value(QStringLiteral("AutoReconnect")).toBool(), !on);
        for (SerialPortWidget *pane : w.livePortWidgets())
            QCOMPARE(pane->autoReconnect(), !on);
    }

    void autoRestoreSwitch()
    {
        MainWindow w;
        QAction *a = action(w, "acControlOpen");
        FakePrompts prompts;
        // setChecked emits toggled but not triggered, so this sets a known start without running
        // the command. The single prompt counted below confirms that.
        a->setChecked(false);
        a->trigger(); // on
        QVERIFY(store().value(QStringLiteral("OpenLastConnection")).toBool());
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().first().icon, QMessageBox::Information);
        QCOMPARE(prompts.calls().first().text,
                 QStringLiteral("The connection that is open when you exit will be re-opened on "
                                "the next launch."));
        a->trigger(); // off
        // Turning the switch off must not raise the message again, so the number of calls stays at
        // 1.
        QCOMPARE(store().value(QStringLiteral("OpenLastConnection")).toBool(), false);
        QCOMPARE(prompts.calls().size(), 1);
        // The tick sets the action's mark from the session flag. If the flag were still on, the
        // mark would come back here even though the trigger had cleared it.
        Access::tick(w);
        QVERIFY(!a->isChecked());
        QVERIFY(!Access::session(w).restoreLastConnection);
    }
};

// A class with Q_OBJECT defined in a .cpp needs its moc output included after the definition, as
// done below. Without that include the class's meta-object code would be missing at link time.
PELORIN_TEST_MAIN(TestMainWindowPanes)
#include "tst_mainwindow_panes.moc"
