/*
 * Drives a ScriptWindow whose runs the tests start on the panes' own script runners, and checks
 * the output lines, state label, buttons, editor mark, prompts and closing. Ports holds the panes
 * and the list that the window reads through its callbacks once install() has been called; a later
 * change to that list is taken up at Access::refreshPorts. A run test usually goes from install
 * through startRun to waitEnded, then compares described(), which turns output lines into strings.
 * Clock replaces a runner's time where durations must be exact. Answers for dialogs are queued in
 * FakePrompts before the action that opens them.
 */
#include "scripting/script_window.h"

#include "script_window_fixture.h"
#include "support/limited_child.h"

#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTextBlock>
#include <QToolButton>

#include <cerrno>

using namespace scriptwindowtest;

namespace {

QComboBox *combo(const QWidget &w)
{
    return child<QComboBox>(w, "scriptPortCombo");
}

// Texts in list order, so that ports() can compare them with an expectation split at '|'. An empty
// combo gives an empty list.
QStringList comboTexts(const QWidget &w)
{
    QStringList texts;
    for (int i = 0; i < combo(w)->count(); ++i)
        texts << combo(w)->itemText(i);
    return texts;
}

// A still clock for a runner: the test moves it.
struct Clock
{
    // In milliseconds: 75400 is shown as 75.40 s in a finish line and as 01:15 in the label of a
    // running script.
    qint64 now = 0;
    // The runner keeps a function that reads this object, so the Clock must stay where it is and
    // outlive the runner's last look at the time.
    void attach(ScriptRunner *runner)
    {
        runner->clock = [this] { return now; };
    }
};

// Skips the rest of a test that needs the pane to report its own script runs
// (SerialPortWidget::scriptRunning and stopScript), which the pane's automation hosting
// brings; the checks run as soon as the pane does.
#define REQUIRE_PANE_HOSTING(pane)                                                                 \
    do {                                                                                           \
        if (!(pane)->scriptRunning())                                                              \
            QSKIP("the pane does not report its script runs yet (automation hosting)");            \
    } while (false)

// The output line's colour as a letter: e error, m muted, n none, ? other.
QChar colourKind(const QWidget &w, const Line &line)
{
    // A line without a colour of its own carries an invalid QColor. It is sorted out before the
    // comparisons with the two colours expected for the widget.
    if (!line.colour.isValid())
        return u'n';
    if (line.colour == expectedErrorColour(w))
        return u'e';
    if (line.colour == expectedMutedColour(w))
        return u'm';
    // A colour that is none of the expected ones gets a letter no expectation uses, so the
    // comparison fails and shows which line it was.
    return u'?';
}

// "kind italic|text|link" for every output line, the header's time as hh:mm:ss.
QStringList described(const QWidget &w)
{
    // The header holds the time of day, which differs from run to run. Durations such as 75.40 s
    // have no colons, so the pattern leaves them as they are.
    static const QRegularExpression time(QStringLiteral("\\d\\d:\\d\\d:\\d\\d"));
    QStringList out;
    for (const Line &line : outputLines(w)) {
        QString text = line.text;
        text.replace(time, QStringLiteral("hh:mm:ss"));
        // The colour letter comes first, then i or a blank, then the text. A muted italic hint
        // becomes "mi|Hint: ..." and an upright error line starts with "e |".
        QString entry = QString(colourKind(w, line)) + (line.italic ? u'i' : u' ') + u'|' + text;
        if (!line.link.isEmpty())
            entry += u'|' + line.link;
        out << entry;
    }
    return out;
}

// Clicks the output paragraph `index` where its text is.
void clickLine(ScriptWindow &w, int index)
{
    // The index counts paragraphs from 0, so 0 is the first output line. The window must be shown
    // and the paragraph in view, because the click goes to real viewport coordinates.
    QPlainTextEdit *view = output(w);
    QTextCursor cursor(view->document()->findBlockByNumber(index));
    // One character in, the cursor's rectangle lies within the text. At the very start of the
    // paragraph the point could fall on the margin beside the link.
    cursor.movePosition(QTextCursor::NextCharacter);
    const QPoint at = view->cursorRect(cursor).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

// Qt Test runs the private slots in the order of declaration; a slot ending in _data fills the
// table and its namesake runs once per row. The tests build their own windows, so nothing is
// carried over from one to the next through the window.
class TestScriptWindowRuns : public QObject
{
    Q_OBJECT

private slots:
    void ports_data();
    void ports();
    void runsOfEveryListedPaneAreLogged();

    void runLines_data();
    void runLines();
    void secondsFollowTheLocale();
    void printedMarkupStaysText();
    void stateTexts_data();
    void stateTexts();
    void runClock_data();
    void runClock();

    void errorMarkOnlyForTheShownScript();
    void links_data();
    void links();
    void linkCommitsTypingFirst();
    void check_data();
    void check();
    void showRunError_data();
    void showRunError();
    void runNeedsAPort();
    void runShortcut();
    void refusedStart();

    void following();
    void paragraphCap();
    void outputMenu();
    void saveOutput_data();
    void saveOutput();
    void saveOutputOnAFullDisk_data();
    void saveOutputOnAFullDisk();

    void closingWithoutRuns();
    void hiddenWindowKeepsLogging();
    void pictures_data();
    void pictures();

    // Need the pane to report its runs.
    void prefixWhileSeveralRun();
    void buttonsWhileRunning();
    void closingWhileRunning_data();
    void closingWhileRunning();
};

// ---- ports ----

void TestScriptWindowRuns::ports_data()
{
    // The rows are small programs for ports(): the first word of a step is the action, the rest
    // its arguments. Pane numbers and combo indexes count from 0 while the titles count from 1, so
    // pane 0 is "1: tty1".
    QTest::addColumn<QStringList>("steps");
    // The index moves from 1 to 2 with the focus at the refresh. After "choose 0" the focus goes
    // to pane 1, yet the next refresh leaves the index at 0.
    QTest::newRow("follows the focus until the user chooses")
        << QStringList{"list 0 1 2", "focus 1", "install",        "expect index 1",
                       "focus 2",    "refresh", "expect index 2", "choose 0",
                       "focus 1",    "refresh", "expect index 0", "expect label Ready"};
    // Destroying the chosen pane 2 leaves no selection at first. The next refresh falls back to
    // the focused pane 1, and the later move to focus 0 is followed too, so the earlier choice has
    // lapsed with its pane.
    QTest::newRow("a choice holds while its pane lives")
        << QStringList{"list 0 1 2",
                       "focus 0",
                       "install",
                       "choose 2",
                       "focus 1",
                       "refresh",
                       "expect index 2",
                       "destroy 2",
                       "expect label No port",
                       "expect selected none",
                       "refresh",
                       "expect items 1: tty1|2: tty2",
                       "expect index 1",
                       "focus 0",
                       "refresh",
                       "expect index 0"};
    // Selecting pane 2 by code binds the window as the combo does: the focus moves to pane 1 and
    // the refresh keeps index 2.
    QTest::newRow("selectPort is a choice")
        << QStringList{"list 0 1 2", "focus 0", "install",        "select 2",
                       "focus 1",    "refresh", "expect index 2", "expect selected 2"};
    // The ignored call must not count as a choice either. The index stays at 1 and still follows
    // the focus to 0 at the next refresh.
    QTest::newRow("selectPort of a pane not listed does nothing")
        << QStringList{"list 0 1",       "focus 1", "install", "select 2",
                       "expect index 1", "focus 0", "refresh", "expect index 0"};
    QTest::newRow("titles change in place")
        << QStringList{"list 0 1",         "focus 1", "install",
                       "title 0 1: modem", "refresh", "expect items 1: modem|2: tty2",
                       "expect index 1"};
    QTest::newRow("without a focus callback the first") << QStringList{
        "list 0 1 2", "install nofocus", "expect index 0", "refresh", "expect index 0"};
    // The focus callback names pane 2, which the list lacks, so the first entry is taken.
    QTest::newRow("focus on a pane not listed")
        << QStringList{"list 0 1", "focus 2", "install", "expect index 0"};
    // The list grows and the focus moves before the same refresh; the new entry must be in the
    // combo by the time the focus is looked up, or index 1 could not be reached.
    QTest::newRow("a pane joins") << QStringList{
        "list 0",        "focus 0", "install", "expect items 1: tty1",
        "list 0 1",      "focus 1", "refresh", "expect items 1: tty1|2: tty2",
        "expect index 1"};
    QTest::newRow("no panes") << QStringList{"list", "install", "expect items ",
                                             "expect label No port", "expect selected none"};
}

// Runs the steps in order on one window and stops at the first failed check. The window learns of
// list, focus and title changes when an install, refresh or similar step makes it ask.
void TestScriptWindowRuns::ports()
{
    QFETCH(QStringList, steps);
    FakePrompts prompts;
    Ports ports(3);
    // A copy of the entries for the three panes. A list step clears ports.entries and refills it
    // from here, so a pane left out earlier can be listed again.
    const QList<ScriptPortEntry> all = ports.entries;
    ScriptWindow w;
    w.setLibrary(libraryOf({"A"}));
    for (const QString &step : steps) {
        const QStringList words = step.split(u' ');
        const QString what = words.first();
        const QString rest = step.section(u' ', 1);
        if (what == "list") {
            ports.entries.clear();
            for (const QString &n : words.mid(1))
                ports.entries << all.at(n.toInt());
        } else if (what == "focus") {
            ports.focused = ports.pane(words.at(1).toInt());
        } else if (what == "install") {
            // "install nofocus" passes an empty function as the second callback, which is how a
            // window without knowledge of the focus is set up.
            if (rest == "nofocus")
                w.setPortProvider([&ports] { return ports.entries; }, {});
            else
                ports.install(w);
        } else if (what == "refresh") {
            Access::refreshPorts(w);
        } else if (what == "choose") {
            // Setting the index from code does not make QComboBox emit activated, the signal of a
            // user's choice, so the test emits it. The index is set first so that the combo
            // already shows the chosen entry.
            combo(w)->setCurrentIndex(words.at(1).toInt());
            emit combo(w)->activated(words.at(1).toInt());
        } else if (what == "select") {
            w.selectPort(ports.pane(words.at(1).toInt()));
        } else if (what == "title") {
            // The text after the pane number is the title, blanks included: "title 0 1: modem"
            // gives pane 0 the title "1: modem".
            const int n = words.at(1).toInt();
            for (ScriptPortEntry &e : ports.entries)
                if (e.pane == ports.pane(n))
                    e.title = step.section(u' ', 2);
        } else if (what == "destroy") {
            // The pane goes; the main window lists it no more.
            SerialPortWidget *gone = ports.pane(words.at(1).toInt());
            // The entry and the focus are cleared before the pane is deleted. If the window asks
            // for its ports during the deletion, the callbacks then hand out no pointer to the
            // dying pane.
            ports.entries.erase(
                std::remove_if(ports.entries.begin(), ports.entries.end(),
                               [gone](const ScriptPortEntry &e) { return e.pane == gone; }),
                ports.entries.end());
            if (ports.focused == gone)
                ports.focused = nullptr;
            ports.panes.at(words.at(1).toInt()).reset();
            // Delivers posted events before the next step, which looks at the label and the
            // selection without a refresh in between.
            QCoreApplication::processEvents();
        } else if (what == "expect") {
            const QString kind = words.at(1);
            // "expect items " ends in a blank and so gives an empty value. It is compared with an
            // empty list, since splitting an empty string would yield one empty item.
            const QString value = step.section(u' ', 2);
            if (kind == "index")
                QCOMPARE(combo(w)->currentIndex(), value.toInt());
            else if (kind == "items")
                QCOMPARE(comboTexts(w), value.isEmpty() ? QStringList() : value.split(u'|'));
            else if (kind == "label")
                QCOMPARE(stateLabel(w)->text(), value);
            else if (kind == "selected")
                QCOMPARE(w.selectedPort(), value == "none" ? nullptr : ports.pane(value.toInt()));
            else
                QFAIL(qPrintable(step));
        } else {
            // An unknown word fails the test with the whole step as the message, so a mistyped row
            // cannot pass without checking anything.
            QFAIL(qPrintable(step));
        }
    }
}

void TestScriptWindowRuns::runsOfEveryListedPaneAreLogged()
{
    FakePrompts prompts;
    Ports ports(2);
    ScriptWindow w;
    // With the focus on pane 0 the window does not choose pane 1, whose run has to be logged all
    // the same.
    ports.focused = ports.pane(0);
    ports.install(w);
    // Refreshes with an unchanged list and a title change make no second connection.
    Access::refreshPorts(w);
    ports.entries[1].title = QStringLiteral("2: renamed");
    Access::refreshPorts(w);
    // A run started by someone else on the pane that is not chosen.
    QVERIFY(startRun(ports.runner(1), QStringLiteral("Elsewhere"), QStringLiteral("print('hi')")));
    QVERIFY(waitEnded(ports.runner(1)));
    QStringList lines = described(w);
    // Header, printed line and finish line. A second connection to the same runner would write
    // lines twice and raise the count.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QStringLiteral("m |── \"Elsewhere\" on 2: renamed · hh:mm:ss ──"));
    QCOMPARE(lines.at(1), QStringLiteral("n |hi"));
    // This runner keeps its real clock, so the seconds are copied from the actual line. Split at
    // blanks, "m |✓ passed in 0.01 s" has the number as field 4, and the rest of the line is still
    // compared.
    QCOMPARE(lines.at(2), QStringLiteral("m |✓ passed in 0.00 s")
                              .replace(QStringLiteral("0.00"), lines.at(2).section(u' ', 4, 4)));
    // A pane taken off the list is no longer heard.
    ports.entries.removeLast();
    Access::refreshPorts(w);
    QVERIFY(startRun(ports.runner(1), QStringLiteral("Gone"), QStringLiteral("print('x')")));
    QVERIFY(waitEnded(ports.runner(1)));
    // The count stays at 3: the run on the pane taken off the list adds not even a header.
    QCOMPARE(outputLines(w).size(), 3);
}

// ---- lines written for runs ----

void TestScriptWindowRuns::runLines_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<qint64>("stopAtMs"); // -1: the script ends by itself
    QTest::addColumn<QStringList>("lines");
    // Shared by the rows. "Run" is the name runLines() starts every source under, and the time has
    // the form described() gives it.
    const QString header = QStringLiteral("m |── \"Run\" on 1: tty1 · hh:mm:ss ──");
    // print puts a tab between its arguments, so 'a' and 1 come out as "a\t1".
    QTest::newRow("print and log")
        << "print('a', 1)\nlog('b')" << qint64(-1)
        << QStringList{header, "n |a\t1", "n |b", "m |✓ passed in 0.00 s"};
    // An error raised in the onStop handler becomes a warning and the run still counts as passed.
    // Level 0 makes Lua leave out the position, so the message is the bare word.
    QTest::newRow("warning from onStop")
        << "onStop(function() error('late', 0) end)" << qint64(-1)
        << QStringList{header, "mi|⚠ onStop: late", "m |✓ passed in 0.00 s"};
    // The error line carries the link; the hint and the finish line have none, though the finish
    // line repeats the line number.
    QTest::newRow("error with a line and a hint")
        << "local t = nil\nprint(t.x)" << qint64(-1)
        << QStringList{header, "e |✗ line 2: attempt to index a nil value (local 't')|line:2:Run",
                       "mi|Hint: A value is nil. The usual causes are a tryExpect or read "
                       "that timed out, or a misspelt variable name.",
                       "e |✗ failed at line 2 after 0.00 s"};
    QTest::newRow("error naming an API function")
        << "\n\nsendline('AT')" << qint64(-1)
        << QStringList{header, "e |✗ line 3: variable 'sendline' is not defined|line:3:Run",
                       "mi|Hint: Names are case-sensitive: did you mean sendLine?",
                       "e |✗ failed at line 3 after 0.00 s"};
    // The message given to fail() stands as it is after the line number, and no hint follows it.
    QTest::newRow("fail") << "print(1)\nfail('bad reply')" << qint64(-1)
                          << QStringList{header, "n |1", "e |✗ line 2: bad reply|line:2:Run",
                                         "e |✗ failed at line 2 after 0.00 s"};
    // 1500 ms on the still clock give 1.50 s. A stop by the user is muted, not in the error
    // colour, and has no link.
    QTest::newRow("stopped") << "idle()" << qint64(1500)
                             << QStringList{header,
                                            "m |■ stopped after 1.50 s: stopped by the user"};
    // The handler gets the outcome and the reason, and what it prints comes before the finish
    // line. 75400 ms stay 75.40 s here; minutes are not split off.
    QTest::newRow("stopped with last words")
        << "onStop(function(w, r) print(w, r) end)\nidle()" << qint64(75400)
        << QStringList{header, "n |stopped\tstopped by the user",
                       "m |■ stopped after 75.40 s: stopped by the user"};
}

void TestScriptWindowRuns::runLines()
{
    QFETCH(QString, source);
    QFETCH(qint64, stopAtMs);
    QFETCH(QStringList, lines);
    FakePrompts prompts;
    Ports ports(1);
    ScriptWindow w;
    ports.install(w);
    Clock clock;
    clock.attach(ports.runner(0));
    QVERIFY(startRun(ports.runner(0), QStringLiteral("Run"), source));
    if (stopAtMs >= 0) {
        // The script must have reached idle() before it is stopped. Stopped sooner, it might not
        // yet have registered its onStop handler, and the line with the last words would be
        // missing.
        QVERIFY(testsupport::waitUntil(
            [&] { return !ports.runner(0)->engine()->waitingFor().isEmpty(); }));
        // The clock moves before the stop, so that the run is measured from 0 to this value.
        clock.now = stopAtMs;
        ports.runner(0)->stop(QStringLiteral("stopped by the user"));
    }
    QVERIFY(waitEnded(ports.runner(0)));
    QCOMPARE(described(w), lines);
    // A tool tip goes with a link: error lines that lead to a script line have one, and other
    // lines must have an empty one.
    for (const Line &line : outputLines(w))
        QCOMPARE(line.toolTip,
                 line.link.isEmpty() ? QString() : QStringLiteral("Click to go to the line"));
}

void TestScriptWindowRuns::secondsFollowTheLocale()
{
    FakePrompts prompts;
    Ports ports(1);
    ScriptWindow w;
    ports.install(w);
    Clock clock;
    clock.attach(ports.runner(0));
    // A default-constructed QLocale takes the current default, kept here to be put back later.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QVERIFY(startRun(ports.runner(0), QStringLiteral("Run"), QStringLiteral("idle()")));
    QVERIFY(testsupport::waitUntil([&] { return ports.runner(0)->engine()->isRunning(); }));
    clock.now = 75400;
    ports.runner(0)->stop(QStringLiteral("stopped by the user"));
    // Put back ahead of the comparison, because a failing QCOMPARE returns from the function at
    // once. The comma in 75,40 therefore comes from the text written during stop(), not from
    // reading it afterwards.
    QLocale::setDefault(before);
    QCOMPARE(outputTexts(w).last(), QStringLiteral("■ stopped after 75,40 s: stopped by the user"));
}

void TestScriptWindowRuns::printedMarkupStaysText()
{
    FakePrompts prompts;
    Ports ports(1);
    ScriptWindow w;
    ports.install(w);
    w.setLibrary(libraryOf({"A"}));
    w.resize(800, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(startRun(ports.runner(0), QStringLiteral("A"),
                     QStringLiteral("print('<a href=\"line:1:A\">x</a> <b>bold</b> &amp;')")));
    QVERIFY(waitEnded(ports.runner(0)));
    const QList<Line> lines = outputLines(w);
    QCOMPARE(lines.at(1).text, QStringLiteral("<a href=\"line:1:A\">x</a> <b>bold</b> &amp;"));
    QVERIFY(lines.at(1).link.isEmpty());
    editor(w)->moveCursor(QTextCursor::End);
    clickLine(w, 1);
    QCOMPARE(editor(w)->errorLine(), -1);
    QCOMPARE(editor(w)->textCursor().blockNumber(), 1);
}

void TestScriptWindowRuns::stateTexts_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<qint64>("atMs");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("label");
    // The %1 is filled in by the test with what the engine says it waits for. 75400 ms are 1 min
    // 15.4 s; the running label drops the fraction.
    QTest::newRow("running, waiting")
        << "expect('OK', 0)" << qint64(75400) << false << "Running \"T\" 01:15 · %1";
    // Once the run has ended the label gives seconds with two decimals instead of minutes and
    // seconds.
    QTest::newRow("passed") << "sleep(0)" << qint64(75400) << false << "\"T\" passed in 75.40 s";
    // The label of a failed run names the line and leaves out the duration and the message.
    QTest::newRow("failed at a line")
        << "\nerror('x')" << qint64(0) << false << "\"T\" failed at line 2";
    QTest::newRow("stopped") << "idle()" << qint64(3000) << true
                             << "\"T\" stopped: stopped by the user";
}

void TestScriptWindowRuns::stateTexts()
{
    QFETCH(QString, source);
    QFETCH(qint64, atMs);
    QFETCH(bool, stop);
    QFETCH(QString, label);
    FakePrompts prompts;
    Ports ports(2);
    ports.focused = ports.pane(0);
    ScriptWindow w;
    ports.install(w);
    QCOMPARE(stateLabel(w)->text(), QStringLiteral("Ready"));
    Clock clock;
    clock.attach(ports.runner(0));
    // Stopped by hand first, so that finding the timer active after startRun shows that the start
    // of the run set it going.
    Access::refreshTimer(w).stop();
    QVERIFY(startRun(ports.runner(0), QStringLiteral("T"), source));
    // A running engine keeps the clock going.
    QCOMPARE(Access::refreshTimer(w).isActive(), true);
    // Moved before the event loop runs again. The sleep(0) script ends in waitEnded further down
    // and so is measured as having taken 75.40 s.
    clock.now = atMs;
    if (stop) {
        QVERIFY(testsupport::waitUntil(
            [&] { return !ports.runner(0)->engine()->waitingFor().isEmpty(); }));
        ports.runner(0)->stop(QStringLiteral("stopped by the user"));
    }
    if (label.startsWith(QLatin1String("Running"))) {
        QVERIFY(testsupport::waitUntil(
            [&] { return !ports.runner(0)->engine()->waitingFor().isEmpty(); }));
        // Builds the label anew from the moved clock without waiting for the refresh timer.
        Access::refreshState(w);
        // The text after the dot is taken from the engine, so the test does not depend on how a
        // wait for OK is worded.
        label = label.arg(ports.runner(0)->engine()->waitingFor());
    } else {
        QVERIFY(waitEnded(ports.runner(0)));
    }
    QCOMPARE(stateLabel(w)->text(), label);
    // The label describes the chosen pane only.
    w.selectPort(ports.pane(1));
    QCOMPARE(stateLabel(w)->text(), QStringLiteral("Ready"));
    w.selectPort(ports.pane(0));
    QCOMPARE(stateLabel(w)->text(), label);
}

void TestScriptWindowRuns::runClock_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("shown");
    QTest::newRow("start") << qint64(0) << "00:00";
    // Whole seconds are cut off, not rounded: 59999 ms would otherwise show as 01:00.
    QTest::newRow("just under a minute") << qint64(59999) << "00:59";
    QTest::newRow("75.4 s") << qint64(75400) << "01:15";
    // Minutes run on past 59 with no hours field: 6000000 / 60000 = 100.
    QTest::newRow("100 minutes") << qint64(6000000) << "100:00";
}

void TestScriptWindowRuns::runClock()
{
    QFETCH(qint64, ms);
    QFETCH(QString, shown);
    FakePrompts prompts;
    Ports ports(1);
    ScriptWindow w;
    ports.install(w);
    Clock clock;
    clock.attach(ports.runner(0));
    QVERIFY(startRun(ports.runner(0), QStringLiteral("T"), QStringLiteral("sleep(86400000)")));
    clock.now = ms;
    Access::refreshState(w);
    // The beginning alone is compared, because the label goes on with what the script is waiting
    // for.
    QVERIFY2(stateLabel(w)->text().startsWith(QStringLiteral("Running \"T\" %1").arg(shown)),
             qPrintable(stateLabel(w)->text()));
    // Ends the sleeping run while the clock and the window it reports to still exist.
    ports.runner(0)->stop(QStringLiteral("end"));
}

// ---- error lines, links and the editor's mark ----

void TestScriptWindowRuns::errorMarkOnlyForTheShownScript()
{
    FakePrompts prompts;
    Ports ports(1);
    ScriptWindow w;
    ports.install(w);
    w.setLibrary(libraryOf({"A", "B"}));
    child<QListWidget>(w, "scriptList")->setCurrentRow(1);
    QVERIFY(startRun(ports.runner(0), QStringLiteral("A"), QStringLiteral("\nerror('x')")));
    QVERIFY(waitEnded(ports.runner(0)));
    QCOMPARE(editor(w)->errorLine(), -1);
    QVERIFY(startRun(ports.runner(0), QStringLiteral("B"), QStringLiteral("\nerror('x')")));
    QVERIFY(waitEnded(ports.runner(0)));
    QCOMPARE(editor(w)->errorLine(), 2);
}

void TestScriptWindowRuns::links_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("renameTo"); // rename the script after the error
    QTest::addColumn<bool>("follows");
    QTest::newRow("plain name") << "Poll"
                                << "" << true;
    // The link reads "line:3:a:b:3". The name is what follows the second colon, colons included;
    // splitting off the last part would look for a wrong script.
    QTest::newRow("name with colons") << "a:b:3"
                                      << "" << true;
    // The link keeps the old name, which no script bears after the rename, so the click must
    // change neither the shown script nor the mark.
    QTest::newRow("renamed since") << "Poll"
                                   << "Poller" << false;
}

void TestScriptWindowRuns::links()
{
    QFETCH(QString, name);
    QFETCH(QString, renameTo);
    QFETCH(bool, follows);
    FakePrompts prompts;
    Ports ports(1);
    ScriptWindow w;
    ports.install(w);
    ScriptLibrary library = libraryOf({"Other", name});
    library.scripts[1].source = QStringLiteral("a = 1\nb = 2\nc = nil + 1\n");
    w.setLibrary(library);
    w.resize(800, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(startRun(ports.runner(0), name, library.scripts[1].source));
    QVERIFY(waitEnded(ports.runner(0)));
    // Paragraph 0 is the run's header, which puts the error line at 1.
    QCOMPARE(outputLines(w).at(1).link, QStringLiteral("line:3:") + name);
    if (!renameTo.isEmpty()) {
        child<QListWidget>(w, "scriptList")->setCurrentRow(1);
        // The answer is queued first because the click on Rename asks for the new name before it
        // returns.
        prompts.answerText(renameTo);
        button(w, "scriptRenameButton")->click();
    }
    // The other script is shown with the cursor at its start, so following the link has to change
    // the selection, the mark and the cursor.
    child<QListWidget>(w, "scriptList")->setCurrentRow(0);
    editor(w)->moveCursor(QTextCursor::Start);
    clickLine(w, 1);
    if (follows) {
        QCOMPARE(Access::current(w), 1);
        QCOMPARE(editor(w)->errorLine(), 3);
        QCOMPARE(editor(w)->textCursor().blockNumber(), 2);
    } else {
        QCOMPARE(Access::current(w), 0);
        QCOMPARE(editor(w)->errorLine(), -1);
    }
    // A click beside the links does nothing.
    editor(w)->moveCursor(QTextCursor::Start);
    const int before = Access::current(w);
    // Clicks the run's header, which carries no link.
    clickLine(w, 0);
    QCOMPARE(Access::current(w), before);
}

void TestScriptWindowRuns::linkCommitsTypingFirst()
{
    FakePrompts prompts;
    Ports ports(1);
    ScriptWindow w;
    ports.install(w);
    w.setLibrary(libraryOf({"A", "B"}));
    w.resize(800, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Writes an error line with a link to B without any run, so the link is in paragraph 0. A
    // remains the shown script because the error belongs to another.
    w.showRunError(QStringLiteral("B"), QStringLiteral("boom"), 1);
    QSignalSpy edited(&w, &ScriptWindow::libraryEdited);
    editor(w)->moveCursor(QTextCursor::End);
    // The text goes into the editor of A and has yet to reach the library when the link is
    // clicked.
    editor(w)->insertPlainText(QStringLiteral("-- typed"));
    clickLine(w, 0);
    QCOMPARE(Access::current(w), 1);
    // A single signal, with the text under A: the typing is stored before the editor switches to
    // B, so it is neither lost nor written into the other script.
    QCOMPARE(edited.size(), 1);
    QCOMPARE(w.library().scripts.at(0).source, QStringLiteral("print(\"A\")\n-- typed"));
}

void TestScriptWindowRuns::check_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("markedLine");
    QTest::newRow("compiles") << "print(1)\n" << QStringList{"m |✓ \"S\": no syntax errors."} << -1;
    // Lua reads elif as an ordinary name, so the parser stumbles over the b after it. That is why
    // the message says 'b' while the hint speaks of elif.
    QTest::newRow("elif") << "if a then\nelif b then\nend\n"
                          << QStringList{"e |✗ line 2: syntax error near 'b'|line:2:S",
                                         "mi|Hint: Lua writes elif as elseif."}
                          << 2;
}

// Check works without a port, since none is installed here, and it must not ask for a run: the spy
// stays empty.
void TestScriptWindowRuns::check()
{
    QFETCH(QString, source);
    QFETCH(QStringList, lines);
    QFETCH(int, markedLine);
    FakePrompts prompts;
    ScriptWindow w;
    ScriptLibrary library;
    library.scripts.append({QStringLiteral("S"), source});
    w.setLibrary(library);
    QSignalSpy runs(&w, &ScriptWindow::runRequested);
    editor(w)->setErrorLine(3);
    button(w, "scriptCheckButton")->click();
    QCOMPARE(described(w), lines);
    QCOMPARE(editor(w)->errorLine(), markedLine);
    if (markedLine > 0)
        QCOMPARE(editor(w)->textCursor().blockNumber(), markedLine - 1);
    QCOMPARE(runs.size(), 0);
}

void TestScriptWindowRuns::showRunError_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("line");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("marked");
    QTest::newRow("shown script, with a line")
        << "A" << 2
        << QStringList{"e |✗ line 2: attempt to call a nil value (global 'sendd')|line:2:A",
                       "mi|Hint: Perhaps a typo: did you mean send?"}
        << 2;
    // The editor shows A, so the error in B gets its line and link in the output but no mark in
    // the editor.
    QTest::newRow("another script") << "B" << 2
                                    << QStringList{"e |✗ line 2: attempt to call a nil value "
                                                   "(global 'sendd')|line:2:B",
                                                   "mi|Hint: Perhaps a typo: did you mean send?"}
                                    << -1;
    // A line of -1 means that no line is known. The text then has no "line N:" part, the output
    // line has no link and the editor no mark.
    QTest::newRow("no line") << "A" << -1
                             << QStringList{"e |✗ attempt to call a nil value (global 'sendd')",
                                            "mi|Hint: Perhaps a typo: did you mean send?"}
                             << -1;
    // A refusal that has nothing to do with the script's text is shown without a hint.
    QTest::newRow("a sequence runs") << "A" << -1
                                     << QStringList{"e |✗ A sequence is running on this port; "
                                                    "stop it first."}
                                     << -1;
}

void TestScriptWindowRuns::showRunError()
{
    QFETCH(QString, name);
    QFETCH(int, line);
    QFETCH(QStringList, lines);
    QFETCH(int, marked);
    FakePrompts prompts;
    ScriptWindow w;
    w.setLibrary(libraryOf({"A", "B"}));
    // The row's tag picks the message, so renaming the row "a sequence runs" here or in the table
    // alone would test the wrong text.
    const QString message = QTest::currentDataTag() == QLatin1String("a sequence runs")
                                ? QStringLiteral("A sequence is running on this port; stop it "
                                                 "first.")
                                : QStringLiteral("attempt to call a nil value (global 'sendd')");
    w.showRunError(name, message, line);
    QCOMPARE(described(w), lines);
    QCOMPARE(editor(w)->errorLine(), marked);
}

void TestScriptWindowRuns::runNeedsAPort()
{
    FakePrompts prompts;
    ScriptWindow w;
    w.setLibrary(libraryOf({"A"}));
    QSignalSpy runs(&w, &ScriptWindow::runRequested);
    QVERIFY(!button(w, "scriptRunButton")->isEnabled());
    QCOMPARE(stateLabel(w)->text(), QStringLiteral("No port"));
    // The button is disabled, so the command is called directly to reach its own check for a port.
    // It writes an error line and requests nothing.
    Access::run(w);
    QCOMPARE(runs.size(), 0);
    QCOMPARE(described(w), QStringList{"e |There is no port to run the script on."});
}

void TestScriptWindowRuns::runShortcut()
{
    FakePrompts prompts;
    Ports ports(1);
    ScriptWindow w;
    QSignalSpy runs(&w, &ScriptWindow::runRequested);
    // Takes a QShortcut without giving a name, so the test relies on the one for Run being what
    // findChild returns.
    QShortcut *shortcut = w.findChild<QShortcut *>();
    w.setLibrary(libraryOf({"A"}));
    emit shortcut->activated(); // no port yet: Run is disabled
    QCOMPARE(runs.size(), 0);
    // Through the shortcut the missing port is passed over without a message, whereas Access::run
    // writes a line about it.
    QVERIFY(outputLines(w).isEmpty());
    ports.install(w);
    QVERIFY(button(w, "scriptRunButton")->isEnabled());
    // A mark left by an earlier error must be gone once a new run is requested.
    editor(w)->setErrorLine(1);
    emit shortcut->activated();
    QCOMPARE(runs.size(), 1);
    // The signal carries the index of the shown script and the chosen pane; the receiver looks up
    // the source itself.
    QCOMPARE(runs.first().at(0).toInt(), 0);
    QCOMPARE(runs.first().at(1).value<SerialPortWidget *>(), ports.pane(0));
    QCOMPARE(editor(w)->errorLine(), -1);
}

void TestScriptWindowRuns::refusedStart()
{
    // The main window's answer to a request as it will give it: a refusal goes to
    // showRunError; the label keeps the runner's previous state.
    FakePrompts prompts;
    Ports ports(1);
    ScriptWindow w;
    ports.install(w);
    ScriptLibrary library;
    library.scripts.append({QStringLiteral("A"), QStringLiteral("print(1)\nx = = 2\n")});
    w.setLibrary(library);
    // A finished run gives the label a text other than Ready. Otherwise the comparison at the end
    // could not tell an untouched label from one that had been reset.
    QVERIFY(startRun(ports.runner(0), QStringLiteral("Before"), QStringLiteral("print(0)")));
    QVERIFY(waitEnded(ports.runner(0)));
    const QString before = stateLabel(w)->text();
    connect(&w, &ScriptWindow::runRequested, &w, [&](int script, SerialPortWidget *pane) {
        QString error;
        int line = -1;
        if (!startRun(pane->scriptRunner(), w.library().scripts.at(script).name,
                      w.library().scripts.at(script).source, &error, &line))
            w.showRunError(w.library().scripts.at(script).name, error, line);
    });
    // The connected handler runs within the click, so the refusal is already in the output and in
    // the editor when the next line looks.
    button(w, "scriptRunButton")->click();
    QCOMPARE(outputTexts(w).last(), QStringLiteral("✗ line 2: unexpected symbol near '='"));
    QCOMPARE(editor(w)->errorLine(), 2);
    QCOMPARE(stateLabel(w)->text(), before);
}

// ---- the output view ----

void TestScriptWindowRuns::following()
{
    FakePrompts prompts;
    ScriptWindow w;
    w.resize(700, 500);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Enough notes to overflow the shown view; without a scroll range the positions set below
    // would all be the same.
    for (int i = 0; i < 300; ++i)
        w.appendNote(QStringLiteral("note %1").arg(i), false);
    QScrollBar *bar = output(w)->verticalScrollBar();
    QVERIFY(bar->maximum() > 10);
    QCOMPARE(bar->value(), bar->maximum());

    // Two single steps above the end still count as being at the end, so the new note pulls the
    // view down. Three steps, tried next, do not.
    bar->setValue(bar->maximum() - 2 * bar->singleStep());
    w.appendNote(QStringLiteral("still following"), false);
    QCOMPARE(bar->value(), bar->maximum());

    bar->setValue(bar->maximum() - 3 * bar->singleStep());
    // Read back from the bar rather than computed, so the comparison holds even if the bar
    // adjusted the value it was given.
    const int held = bar->value();
    w.appendNote(QStringLiteral("not following"), false);
    QCOMPARE(bar->value(), held);

    bar->setValue(0);
    // An error note does not pull the view down either when the reader has scrolled up.
    w.appendNote(QStringLiteral("scrolled up"), true);
    QCOMPARE(bar->value(), 0);
}

void TestScriptWindowRuns::paragraphCap()
{
    FakePrompts prompts;
    ScriptWindow w;
    // Three more than the 5000 lines kept, so notes 0, 1 and 2 drop out and note 3 is first. Even
    // numbers are errors: the last, 5002, is one and the first is not.
    for (int i = 0; i < 5003; ++i)
        w.appendNote(QStringLiteral("note %1").arg(i), i % 2 == 0);
    const QList<Line> lines = outputLines(w);
    QCOMPARE(lines.size(), 5000);
    QCOMPARE(lines.first().text, QStringLiteral("note 3"));
    QCOMPARE(lines.last().text, QStringLiteral("note 5002"));
    // Notes: errors upright in the error colour, others muted and italic.
    QCOMPARE(colourKind(w, lines.last()), u'e');
    QVERIFY(!lines.last().italic);
    QCOMPARE(colourKind(w, lines.first()), u'm');
    QVERIFY(lines.first().italic);

    button(w, "scriptClearOutputButton")->click();
    QVERIFY(outputLines(w).isEmpty());
    // The first note after clearing must take the first paragraph, with no blank one in front of
    // it.
    w.appendNote(QStringLiteral("after"), false);
    QCOMPARE(outputTexts(w), QStringList{"after"});

    // An empty line written first is a line of its own.
    button(w, "scriptClearOutputButton")->click();
    w.appendNote(QString(), false);
    w.appendNote(QStringLiteral("second"), false);
    // An empty text document already has one block. If the view judged by the text whether
    // anything had been written, the second note would fill that block and the count would be 1.
    QCOMPARE(output(w)->document()->blockCount(), 2);
    QCOMPARE(output(w)->document()->lastBlock().text(), QStringLiteral("second"));
}

void TestScriptWindowRuns::outputMenu()
{
    FakePrompts prompts;
    ScriptWindow w;
    w.appendNote(QStringLiteral("one"), false);
    w.appendNote(QStringLiteral("two"), true);
    // The caller owns the menu it gets, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(Access::outputMenu(w));
    QStringList entries;
    for (QAction *a : menu->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The separator takes index 2, so Copy All is action 3, Save As 4 and Clear 5 in the lookups
    // of this test and of the save tests.
    QCOMPARE(entries, (QStringList{"Copy", "Select All", "-", "Copy All", "Save As...", "Clear"}));
    QVERIFY(!menu->actions().at(0)->isEnabled());
    QCOMPARE(menu->actions().at(3)->objectName(), QStringLiteral("scriptOutputCopyAll"));
    QCOMPARE(menu->actions().at(4)->objectName(), QStringLiteral("scriptOutputSaveAs"));

    // Emptied first, so that the text compared must have come from Copy All.
    QGuiApplication::clipboard()->clear();
    menu->actions().at(3)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("one\ntwo"));

    menu->actions().at(1)->trigger(); // Select All
    // Built anew after the selection, so that the state of Copy is judged with text selected; in
    // the first menu, without a selection, it was disabled.
    std::unique_ptr<QMenu> again(Access::outputMenu(w));
    QVERIFY(again->actions().at(0)->isEnabled());
    again->actions().at(5)->trigger(); // Clear
    QVERIFY(outputLines(w).isEmpty());
}

void TestScriptWindowRuns::saveOutput_data()
{
    QTest::addColumn<QString>("target"); // in the temporary folder; empty: cancelled
    QTest::addColumn<bool>("written");
    QTest::newRow("written") << "out.txt" << true;
    QTest::newRow("cancelled") << "" << false;
    // A path that leads through a plain file cannot be opened whatever rights the tests run with,
    // unlike a folder without write permission.
    QTest::newRow("a file where a folder should be") << "file/out.txt" << false;
}

void TestScriptWindowRuns::saveOutput()
{
    QFETCH(QString, target);
    QFETCH(bool, written);
    FakePrompts prompts;
    testsupport::TempFolder folder;
    folder.writeFile(QStringLiteral("file"), "I am a file");
    ScriptWindow w;
    w.appendNote(QStringLiteral("first"), false);
    w.appendNote(QStringLiteral("zweite \u00FC"), true);
    // An empty path is what the file dialog returns when it is cancelled.
    const QString path = target.isEmpty() ? QString() : folder.filePath(target);
    prompts.answerFile(FakePrompts::Kind::SaveFile, path);
    Box box;
    // An answer for the warning box is queued in every row. When the save succeeds or is cancelled
    // no box may appear, so exactly this one answer must still be pending.
    prompts.answerDialog(clickButton(QStringLiteral("OK"), &box));
    std::unique_ptr<QMenu> menu(Access::outputMenu(w));
    menu->actions().at(4)->trigger();
    QCOMPARE(prompts.calls().first().title, QStringLiteral("Save Output"));
    QCOMPARE(prompts.calls().first().text, QStringLiteral("script-output.txt"));
    QCOMPARE(prompts.calls().first().filter, QStringLiteral("Text files (*.txt);;All files (*)"));
    if (written) {
        // The file is UTF-8 and has a newline after the last line too. The colours and italics of
        // the notes do not reach it.
        QCOMPARE(testsupport::TempFolder::readFile(path),
                 QStringLiteral("first\nzweite \u00FC\n").toUtf8());
        QCOMPARE(prompts.pending(), 1);
    } else if (!target.isEmpty()) {
        QCOMPARE(box.title, QStringLiteral("Save Output"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY2(box.text.startsWith(
                     QStringLiteral("Cannot write %1: ").arg(QDir::toNativeSeparators(path))),
                 qPrintable(box.text));
        // More text than the fixed part and the path means that a reason follows the colon.
        QVERIFY(box.text.size() > QStringLiteral("Cannot write %1: ").arg(path).size());
        QCOMPARE(testsupport::TempFolder::readFile(folder.filePath("file")),
                 QByteArray("I am a file"));
    } else {
        QCOMPARE(prompts.pending(), 1);
    }
    // Saving leaves the lines in the view, whether it worked or not.
    QCOMPARE(outputLines(w).size(), 2);
}

// A disk that fills while the output is saved (a file-size limit in a child process,
// /dev/full as the target): an older file stays byte for byte, the warning gives the
// system's reason.
void TestScriptWindowRuns::saveOutputOnAFullDisk_data()
{
    QTest::addColumn<QString>("target"); // empty: a file of the folder with older content
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("reason");
    // The two notes take 16 bytes in UTF-8 with their newlines, 6 for the first and 10 for the
    // second, so a limit of 8 stops the write partway. The expected reason is asked from the
    // system, which keeps the comparison independent of its language.
    QTest::newRow("size limit") << QString() << qint64(8) << qt_error_string(EFBIG);
    // The device opens normally and reports a full disk on writing, so this row needs no size
    // limit.
    QTest::newRow("/dev/full") << QStringLiteral("/dev/full") << qint64(-1)
                               << qt_error_string(ENOSPC);
}

void TestScriptWindowRuns::saveOutputOnAFullDisk()
{
    QFETCH(QString, target);
    QFETCH(qint64, limit);
    QFETCH(QString, reason);
    testsupport::TempFolder folder;
    const QString existing = folder.writeFile(QStringLiteral("kept.txt"), "older output\n");
    // In the first row the older file itself is overwritten, which is the case where a failed save
    // could destroy something.
    if (target.isEmpty())
        target = existing;
    ScriptWindow w;
    w.appendNote(QStringLiteral("first"), false);
    w.appendNote(QStringLiteral("zweite \u00FC"), true);
    testsupport::ChildLimits limits;
    limits.fileSizeBytes = limit;
    // With rights to /dev, a save that works through a new file could put a regular file in the
    // place of the device. The last check of this test confirms that /dev/full is still no regular
    // file.
    limits.unprivileged = target.startsWith(QLatin1String("/dev/"));
    // The limits apply to the child process and leave the test itself alone. What the child
    // changes in its memory does not come back, so the text of the warning is returned as bytes.
    const testsupport::ChildResult child = testsupport::runInChild(limits, [&] {
        FakePrompts prompts;
        prompts.answerFile(FakePrompts::Kind::SaveFile, target);
        Box box;
        prompts.answerDialog(clickButton(QStringLiteral("OK"), &box));
        std::unique_ptr<QMenu> menu(Access::outputMenu(w));
        menu->actions().at(4)->trigger();
        return box.text.toUtf8();
    });
    QVERIFY(child.ok);
    QCOMPARE(QString::fromUtf8(child.output),
             QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(target), reason));
    QCOMPARE(testsupport::TempFolder::readFile(existing), QByteArray("older output\n"));
    // Hidden files are listed as well, so a temporary file left behind by the failed save would
    // show up here.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.txt"});
    QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
}

// ---- closing ----

void TestScriptWindowRuns::closingWithoutRuns()
{
    FakePrompts prompts;
    Ports ports(1);
    ScriptWindow w;
    ports.install(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The refresh timer goes with the visible window: it runs after show(), stops at close() and
    // starts again at the next show().
    QVERIFY(Access::refreshTimer(w).isActive());
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    QVERIFY(!Access::refreshTimer(w).isActive());
    // With no script running, closing asks nothing.
    QVERIFY(prompts.calls().isEmpty());
    w.show();
    QVERIFY(Access::refreshTimer(w).isActive());
    w.closeWithoutAsking();
    QVERIFY(!w.isVisible());
}

void TestScriptWindowRuns::hiddenWindowKeepsLogging()
{
    FakePrompts prompts;
    Ports ports(1);
    ScriptWindow w;
    ports.install(w);
    w.show();
    // Nothing runs yet, so the window closes without a question. The connection to the runner
    // outlives the closing, and the later run is still logged.
    w.close();
    QVERIFY(startRun(ports.runner(0), QStringLiteral("Hidden"), QStringLiteral("print('seen')")));
    QVERIFY(waitEnded(ports.runner(0)));
    // Index 1 is the line after the header. value() gives an empty string if the line is missing,
    // so the test fails with a message instead of an assertion.
    QCOMPARE(outputTexts(w).value(1), QStringLiteral("seen"));
}

// ---- what a person sees ----

void TestScriptWindowRuns::pictures_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The window with an example and a marked error line in a light and a dark palette: the
// error line's background and the red gutter number are there. With
// PELORIN_SCRIPT_WINDOW_PICTURES set to a folder the window is saved there as PNG, to be
// looked at (run under xvfb-run with QT_QPA_PLATFORM=xcb).
void TestScriptWindowRuns::pictures()
{
    QFETCH(bool, dark);
    FakePrompts prompts;
    Ports ports(2);
    ports.focused = ports.pane(0);
    ScriptWindow w;
    ports.install(w);
    QPalette palette;
    if (dark) {
        // Derives the remaining colours from the one given; the calls below replace those that
        // matter for text and marks.
        palette = QPalette(QColor(53, 53, 53));
        palette.setColor(QPalette::Base, QColor(30, 30, 30));
        palette.setColor(QPalette::Text, QColor(220, 220, 220));
        // The disabled group is left out, so disabled labels and buttons keep the colours derived
        // for them.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::WindowText, QColor(220, 220, 220));
            palette.setColor(group, QPalette::ButtonText, QColor(220, 220, 220));
        }
        palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
        palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    } else {
        palette = QPalette(QColor(239, 239, 239));
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::Highlight, QColor(48, 140, 198));
        palette.setColor(QPalette::PlaceholderText, QColor(120, 120, 120));
    }
    w.setPalette(palette);
    w.resize(1100, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The library starts empty, so the first example becomes script 0, whose source is run below.
    child<QToolButton>(w, "scriptExamplesButton")->menu()->actions().first()->trigger();
    QVERIFY(startRun(ports.runner(0), QStringLiteral("AT command regression"),
                     w.library().scripts.at(0).source));
    // Stopped at once: a header and a finish line are enough for the picture, and no peer has to
    // answer.
    ports.runner(0)->stop(QStringLiteral("stopped by the user"));
    w.showRunError(QStringLiteral("AT command regression"),
                   QStringLiteral("attempt to compare number with nil"), 28);
    w.appendNote(QStringLiteral("A note in the muted colour"), false);
    editor(w)->goToLine(20);
    editor(w)->setErrorLine(28);
    QCoreApplication::processEvents();
    QCOMPARE(TextColours::isDark(editor(w)->palette()), dark);

    const QImage gutter = editor(w)->gutter()->grab().toImage();
    int red = 0;
    for (int y = 0; y < gutter.height(); ++y)
        for (int x = 0; x < gutter.width(); ++x) {
            const QRgb p = gutter.pixel(x, y);
            // Adds 1 for a pixel with strong red and weak green and blue. The wide bounds take in
            // the reds of both palettes and the softened edges of the digits.
            red += qRed(p) > 150 && qGreen(p) < 110 && qBlue(p) < 110;
        }
    QVERIFY2(red > 0, "the error line's number is red");
    const QImage text = editor(w)->viewport()->grab().toImage();
    QTextCursor errorLine(editor(w)->document()->findBlockByNumber(27));
    const QRect lineRect = editor(w)->cursorRect(errorLine);
    const QColor mark = dark ? QColor(90, 30, 30) : QColor(255, 214, 214);
    // Taken 5 pixels from the right edge, beyond the end of the text, where the background shows.
    // It proves that the mark fills the width of the line and not just the part behind the words.
    QCOMPARE(QColor(text.pixel(text.width() - 5, lineRect.center().y())), mark);

    const QString folder = qEnvironmentVariable("PELORIN_SCRIPT_WINDOW_PICTURES");
    if (!folder.isEmpty())
        QVERIFY(w.grab().save(
            QStringLiteral("%1/script_window_%2.png")
                .arg(folder, dark ? QStringLiteral("dark") : QStringLiteral("light"))));
}

// ---- with the pane reporting its runs ----

void TestScriptWindowRuns::prefixWhileSeveralRun()
{
    FakePrompts prompts;
    Ports ports(2);
    ScriptWindow w;
    ports.install(w);
    QVERIFY(startRun(ports.runner(0), QStringLiteral("One"),
                     QStringLiteral("print('one alone')\nsleep(86400000)")));
    // Stands after the first start because the macro asks the pane whether a script is running,
    // which would be false before.
    REQUIRE_PANE_HOSTING(ports.pane(0));
    QVERIFY(testsupport::waitUntil([&] { return outputLines(w).size() >= 2; }));
    QVERIFY(startRun(ports.runner(1), QStringLiteral("Two"),
                     QStringLiteral("print('two')\nsleep(86400000)")));
    QVERIFY(testsupport::waitUntil([&] { return outputLines(w).size() >= 4; }));
    QCOMPARE(w.runningCount(), 2);
    QVERIFY(w.anyRunning());
    ports.runner(0)->stop(QStringLiteral("stopped by the user"));
    QStringList texts = outputTexts(w);
    QCOMPARE(texts.at(1), QStringLiteral("one alone"));
    QCOMPARE(texts.at(3), QStringLiteral("[2: tty2] two"));
    // When it finishes only one runs: its finish line has no prefix.
    QVERIFY(texts.at(4).startsWith(QStringLiteral("■ stopped after")));
    QCOMPARE(w.runningCount(), 1);
    ports.runner(1)->stop(QStringLiteral("stopped by the user"));
    QCOMPARE(w.runningCount(), 0);
}

void TestScriptWindowRuns::buttonsWhileRunning()
{
    FakePrompts prompts;
    Ports ports(2);
    ports.focused = ports.pane(0);
    ScriptWindow w;
    ports.install(w);
    w.setLibrary(libraryOf({"A"}));
    QSignalSpy runs(&w, &ScriptWindow::runRequested);
    QVERIFY(button(w, "scriptRunButton")->isEnabled());
    QVERIFY(!button(w, "scriptStopButton")->isEnabled());
    QVERIFY(startRun(ports.runner(0), QStringLiteral("A"), QStringLiteral("idle()")));
    REQUIRE_PANE_HOSTING(ports.pane(0));
    QVERIFY(!button(w, "scriptRunButton")->isEnabled());
    QVERIFY(button(w, "scriptStopButton")->isEnabled());
    // The shortcut follows the Run button: while that is disabled, no second run is requested on
    // the busy pane.
    emit w.findChild<QShortcut *>()->activated();
    QCOMPARE(runs.size(), 0);
    // The other pane is free.
    w.selectPort(ports.pane(1));
    QVERIFY(button(w, "scriptRunButton")->isEnabled());
    QVERIFY(!button(w, "scriptStopButton")->isEnabled());
    w.selectPort(ports.pane(0));
    button(w, "scriptStopButton")->click();
    QVERIFY(!ports.runner(0)->isRunning());
    // Cuts at the first colon, so "■ stopped after 0.01 s: stopped by the user" leaves the reason.
    // The measured time varies and is not compared.
    QCOMPARE(outputTexts(w).last().section(u':', 1).trimmed(),
             QStringLiteral("stopped by the user"));
    QVERIFY(button(w, "scriptRunButton")->isEnabled());
}

void TestScriptWindowRuns::closingWhileRunning_data()
{
    QTest::addColumn<QString>("click"); // empty: closed without a button (Escape)
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("stops");
    QTest::newRow("Stop and Close") << "Stop and Close" << true << true;
    // The window goes but the run stays, unlike Cancel, where both stay.
    QTest::newRow("Keep Running") << "Keep Running" << true << false;
    QTest::newRow("Cancel") << "Cancel" << false << false;
    QTest::newRow("Escape") << "" << false << false;
}

void TestScriptWindowRuns::closingWhileRunning()
{
    QFETCH(QString, click);
    QFETCH(bool, closes);
    QFETCH(bool, stops);
    FakePrompts prompts;
    Ports ports(2);
    ScriptWindow w;
    ports.install(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The run is on the second pane; the question covers the listed panes, whichever of them runs
    // a script.
    QVERIFY(startRun(ports.runner(1), QStringLiteral("A"), QStringLiteral("idle()")));
    REQUIRE_PANE_HOSTING(ports.pane(1));
    Box box;
    // Queued before close(), which does not return until the question has been answered.
    prompts.answerDialog(clickButton(click, &box));
    w.close();
    QCOMPARE(box.title, QStringLiteral("Scripts"));
    QCOMPARE(box.text, QStringLiteral("Stop the script before closing the window?"));
    QCOMPARE(box.informative,
             QStringLiteral("Kept running, its lines stay in the port's receive view, and Tools > "
                            "Scripts shows it again and can stop it."));
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.format, Qt::PlainText);
    QCOMPARE(box.buttonRoles(),
             (QStringList{"Cancel=reject", "Keep Running=destructive", "Stop and Close=accept"}));
    QCOMPARE(box.defaultButton, QStringLiteral("Stop and Close"));
    QCOMPARE(box.escapeButton, QStringLiteral("Cancel"));
    // Cancel and Escape leave the window visible with its timer running. The other two answers
    // hide it and stop the timer, even when the script goes on.
    QCOMPARE(w.isVisible(), !closes);
    QCOMPARE(ports.runner(1)->isRunning(), !stops);
    QCOMPARE(Access::refreshTimer(w).isActive(), !closes);

    // At shut-down nothing is asked, whatever runs.
    if (ports.runner(1)->isRunning()) {
        // After Keep Running the window is hidden, so it is shown again to have something to
        // close. Clearing the prompts drops the first question, so an empty list speaks for the
        // second closing alone.
        w.show();
        prompts.clear();
        w.closeWithoutAsking();
        QVERIFY(!w.isVisible());
        QVERIFY(prompts.calls().isEmpty());
        QVERIFY(ports.runner(1)->isRunning());
        ports.runner(1)->stop(QStringLiteral("end"));
    }
}

// Supplies the main function for the class. The moc file is included after it because a Q_OBJECT
// class defined in a .cpp needs its generated code in the same translation unit.
PELORIN_TEST_MAIN(TestScriptWindowRuns)
#include "tst_script_window_runs.moc"
