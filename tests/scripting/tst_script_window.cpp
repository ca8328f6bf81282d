/*
 * Drives a ScriptWindow through its own buttons, list, editor and example menu, then checks the
 * library it holds, the signals it emits and the dialogs it raises. A typical test fills the
 * window with setLibrary(), attaches a Recorder, queues the answers for coming dialogs in
 * FakePrompts, triggers a command and compares events, names, sources and the current row. Answers
 * have to be queued before the click that opens the dialog. Typed text reaches the library only
 * through a commit, so many tests turn on when that commit happens: on the timer, before a command
 * or on a row change. The window geometry lives in QSettings, which the tests share, so init()
 * clears it.
 */
#include "scripting/script_window.h"

#include "script_window_fixture.h"

#include <QDataStream>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>

using namespace scriptwindowtest;

namespace {

// Gives an invalid QVariant for a key that was never written, which toByteArray() turns into an
// empty array; geometryIsRemembered() relies on that to notice a missing key.
QVariant storedValue(const QString &key)
{
    return QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin")).value(key);
}

// The temporary QSettings is destroyed at the end of the statement, which flushes the value, so a
// ScriptWindow constructed afterwards reads it. The names must match those in storedValue() and
// clearWindowKeys(), or the helpers would work on different settings.
void store(const QString &key, const QVariant &value)
{
    QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin")).setValue(key, value);
}

// Removes just the two window keys and leaves other settings alone. Removing a key that does not
// exist does nothing, so this also works on a first run.
void clearWindowKeys()
{
    QSettings s(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
    s.remove(QStringLiteral("ScriptWindowGeometry"));
    s.remove(QStringLiteral("ScriptWindowState"));
}

QListWidget *list(const QWidget &w)
{
    return child<QListWidget>(w, "scriptList");
}

// Reads the rows from top to bottom, so comparing the result with the library's names checks order
// as well as content.
QStringList listTexts(const QWidget &w)
{
    QStringList texts;
    for (int i = 0; i < list(w)->count(); ++i)
        texts << list(w)->item(i)->text();
    return texts;
}

// Found by orientation: findChildren() searches the whole widget tree and the first horizontal
// splitter wins. A second horizontal splitter in the window could make this return the wrong one.
// Callers use the result without a null check.
QSplitter *mainSplitter(const QWidget &w)
{
    for (QSplitter *s : w.findChildren<QSplitter *>())
        if (s->orientation() == Qt::Horizontal)
            return s;
    return nullptr;
}

// The vertical counterpart of mainSplitter(); layout() checks that its two panes are the parents
// of the editor and the output.
QSplitter *rightSplitter(const QWidget &w)
{
    for (QSplitter *s : w.findChildren<QSplitter *>())
        if (s->orientation() == Qt::Vertical)
            return s;
    return nullptr;
}

// Types text into the editor the way a user does (not through the window's own writes).
void type(ScriptWindow &w, const QString &text)
{
    // Moving the cursor also drops any selection, so the text is appended and replaces nothing.
    // Tests that want to replace the whole text call selectAll() and insertPlainText() themselves.
    editor(w)->moveCursor(QTextCursor::End);
    editor(w)->insertPlainText(text);
}

QString repeatedEuro(int n)
{
    // U+20AC is one UTF-16 unit but three bytes in UTF-8, so n characters make 3 * n bytes. That
    // separates a limit on stored bytes from a limit on QString length.
    return QString(n, QChar(0x20AC));
}

// Every emitted signal of the window, in order, with the library or the run request.
struct Recorder
{
    // One entry per signal, in order of arrival. The lists below grow in step with it: libraries
    // with each "edited", runScripts and runPorts with each "run N".
    QStringList events;
    QList<ScriptLibrary> libraries;
    QList<int> runScripts;
    QList<SerialPortWidget *> runPorts;

    // Sees only what is emitted after its construction, so tests create it once the setup they do
    // not want to count is done.
    explicit Recorder(ScriptWindow &w)
    {
        QObject::connect(&w, &ScriptWindow::libraryEdited, &w, [this](const ScriptLibrary &l) {
            events << QStringLiteral("edited");
            // Stores a copy, so a later edit in the window does not change what an earlier signal
            // carried.
            libraries << l;
        });
        QObject::connect(&w, &ScriptWindow::runRequested, &w,
                         [this](int script, SerialPortWidget *port) {
                             events << QStringLiteral("run %1").arg(script);
                             runScripts << script;
                             runPorts << port;
                         });
    }
};

} // namespace

class TestScriptWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void layout();
    void emptyLibraryHint();
    void geometryIsRemembered();
    void damagedState_data();
    void damagedState();

    void runCommitsTypingFirst();
    void timedCommit();
    void setLibrary_data();
    void setLibrary();
    void rowChangeCommits();
    void nonBreakingSpacesStay();

    void names_data();
    void names();
    void renameChangesNothing_data();
    void renameChangesNothing();
    void deleteScript_data();
    void deleteScript();
    void fullLibrary();
    void examples();
    void exampleLineEnds();
    void importScript_data();
    void importScript();
    void exportScript_data();
    void exportScript();
    void oversizedSource_data();
    void oversizedSource();
    void oversizedStopsCommands();
};

// Qt Test calls this before each test function and each data row. Without it, the geometry saved
// by a window closed in one test would replace the default size and splitter positions that a
// later test expects.
void TestScriptWindow::init()
{
    clearWindowKeys();
}

void TestScriptWindow::layout()
{
    // Declared before the window, here and in the other tests, so that it is destroyed after it
    // and is still in place while the window goes away.
    FakePrompts prompts;
    ScriptWindow w;
    QCOMPARE(w.objectName(), QStringLiteral("scriptWindow"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Scripts"));
    QVERIFY(w.isWindow());
    QCOMPARE(w.size(), QSize(960, 640));

    // The text is compared only for widgets that are QAbstractButtons; the combo box leaves it
    // empty. An empty toolTip is a check too: that widget must have none.
    struct Expect
    {
        const char *name;
        const char *className;
        QString text;
        QString toolTip;
    };
    const QList<Expect> widgets = {
        {"scriptPortCombo", "QComboBox", {}, "The port the script sends to and reads from"},
        {"scriptRunButton", "QPushButton", "Run", "Run the script on the chosen port (Ctrl+R)"},
        {"scriptStopButton", "QPushButton", "Stop", "Stop the script running on the chosen port"},
        {"scriptCheckButton", "QPushButton", "Check",
         "Check the script for syntax errors without running it"},
        {"scriptNewButton", "QPushButton", "New", {}},
        {"scriptDuplicateButton", "QPushButton", "Duplicate", {}},
        {"scriptRenameButton", "QPushButton", "Rename...", {}},
        {"scriptDeleteButton", "QPushButton", "Delete", {}},
        {"scriptExamplesButton", "QToolButton", "Examples", {}},
        {"scriptImportButton", "QPushButton", "Import...", "Add a .lua file to the library"},
        {"scriptExportButton", "QPushButton", "Export...", "Save the script as a .lua file"},
        {"scriptClearOutputButton", "QToolButton", "Clear", {}},
    };
    for (const Expect &e : widgets) {
        QWidget *widget = child<QWidget>(w, e.name);
        QVERIFY2(widget, e.name);
        // className() names the object's own class, so a subclass with its own Q_OBJECT fails
        // here, where a qobject_cast would let it through.
        QCOMPARE(widget->metaObject()->className(), e.className);
        if (auto *b = qobject_cast<QAbstractButton *>(widget))
            QCOMPARE(b->text(), e.text);
        QCOMPARE(widget->toolTip(), e.toolTip);
    }
    auto *combo = child<QComboBox>(w, "scriptPortCombo");
    QCOMPARE(combo->sizeAdjustPolicy(), QComboBox::AdjustToContents);
    // Keeps room for 14 characters, so the box does not shrink to nothing while it has no or only
    // short entries.
    QCOMPARE(combo->minimumContentsLength(), 14);
    // With plain text, a "<" or "&" in the state line is shown as it is and not read as markup.
    QCOMPARE(stateLabel(w)->textFormat(), Qt::PlainText);
    QVERIFY(stateLabel(w)->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(list(w));
    QVERIFY(editor(w));

    auto *examples = child<QToolButton>(w, "scriptExamplesButton");
    QCOMPARE(examples->popupMode(), QToolButton::InstantPopup);
    QCOMPARE(examples->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QStringList entries;
    // Joining label and tool tip lets one comparison cover both, along with the order and number
    // of the entries.
    for (QAction *a : examples->menu()->actions())
        entries << a->text() + u'|' + a->toolTip();
    QCOMPARE(entries,
             (QStringList{"AT command regression|Send AT commands, check the replies, print a "
                          "summary",
                          "Modbus RTU slave|Answer Modbus FC03 reads and FC06 writes from a "
                          "register table",
                          "Answer PING with PONG|The simplest onReceive: play a device that "
                          "answers"}));

    QPlainTextEdit *out = output(w);
    QVERIFY(out->isReadOnly());
    // Past 5000 blocks the oldest lines are dropped from the top, which bounds the memory a chatty
    // script can use.
    QCOMPARE(out->maximumBlockCount(), 5000);
    QCOMPARE(out->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(out->font(), editor(w)->font());
    QCOMPARE(out->contextMenuPolicy(), Qt::CustomContextMenu);
    // With tracking on, the viewport gets mouse moves while no button is pressed.
    QVERIFY(out->viewport()->hasMouseTracking());
    QVERIFY(!out->isUndoRedoEnabled());

    QCOMPARE(mainSplitter(w)->count(), 2);
    QCOMPARE(rightSplitter(w)->count(), 2);
    // The editor shares a stacked widget with the empty-library hint, so the splitter's pane is
    // the editor's parent and not the editor itself.
    QCOMPARE(rightSplitter(w)->widget(0), editor(w)->parentWidget());
    QCOMPARE(rightSplitter(w)->widget(1), output(w)->parentWidget());

    // The list keeps its 200 pixels; the editor and output take the rest.
    w.show();
    // The splitter sizes are settled by the layout when the window is shown, so the 200 pixels can
    // only be checked after this.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(mainSplitter(w)->sizes().first(), 200);

    QShortcut *shortcut = w.findChild<QShortcut *>();
    QVERIFY(shortcut);
    QCOMPARE(shortcut->key(), QKeySequence(QStringLiteral("Ctrl+R")));
    // The window context makes the shortcut work whichever widget of the window has the focus, the
    // editor included.
    QCOMPARE(shortcut->context(), Qt::WindowShortcut);
}

void TestScriptWindow::emptyLibraryHint()
{
    FakePrompts prompts;
    ScriptWindow w;
    auto *hint = child<QLabel>(w, "scriptEmptyHint");
    // The hint and the editor are pages of one stack, so just one of them is visible at a time.
    auto *stack = qobject_cast<QStackedWidget *>(editor(w)->parentWidget());
    QVERIFY(hint && stack);
    // QCOMPARE needs both sides to have the same type, hence the cast to QWidget.
    QCOMPARE(stack->currentWidget(), static_cast<QWidget *>(hint));
    QVERIFY(hint->wordWrap());
    QCOMPARE(hint->alignment(), Qt::AlignCenter);
    QCOMPARE(hint->margin(), 24);
    QCOMPARE(hint->text(),
             QStringLiteral("<p><b>Scripts are for flows that need variables, loops, arithmetic "
                            "or parsing binary replies.</b></p><p>If all you need is to send, "
                            "wait and check the replies, a sequence in Tools &gt; Command "
                            "Library does it without programming.</p><p>Start with <b>New</b>, "
                            "or pick one of the <b>Examples</b>.</p>"));
    QVERIFY(!editor(w)->isEnabled());
    // These commands need a script to work on, or a running one for Stop. The three buttons
    // checked next can each add the first script and so stay enabled.
    for (const char *name :
         {"scriptRunButton", "scriptCheckButton", "scriptDuplicateButton", "scriptRenameButton",
          "scriptDeleteButton", "scriptExportButton", "scriptStopButton"})
        QVERIFY2(!button(w, name)->isEnabled(), name);
    for (const char *name : {"scriptNewButton", "scriptExamplesButton", "scriptImportButton"})
        QVERIFY2(button(w, name)->isEnabled(), name);

    // Setting a library that is not empty has to undo the empty state completely: the stack turns
    // to the editor, the editor is enabled and the first script is shown. libraryOf() gives each
    // script a source that prints its own name.
    w.setLibrary(libraryOf({"A"}));
    QCOMPARE(stack->currentWidget(), static_cast<QWidget *>(editor(w)));
    QVERIFY(editor(w)->isEnabled());
    QCOMPARE(editor(w)->toPlainText(), QStringLiteral("print(\"A\")\n"));
}

// Saves from one window and restores into a second. The first lives in its own scope, so it is
// closed and destroyed before the settings are read and the second is built.
void TestScriptWindow::geometryIsRemembered()
{
    FakePrompts prompts;
    QList<int> mainSizes;
    QList<int> rightSizes;
    {
        ScriptWindow w;
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        mainSplitter(w)->setSizes({300, 590});
        rightSplitter(w)->setSizes({350, 150});
        // The sizes are read back because QSplitter fits a request to the room it has; the
        // requested numbers need not be the ones it applies.
        mainSizes = mainSplitter(w)->sizes();
        rightSizes = rightSplitter(w)->sizes();
        w.close();
        QVERIFY(!w.isVisible());
    }
    QVERIFY(!storedValue(QStringLiteral("ScriptWindowGeometry")).toByteArray().isEmpty());
    QByteArray state = storedValue(QStringLiteral("ScriptWindowState")).toByteArray();
    // The value holds two byte arrays, one for each splitter. If the second were missing, the read
    // would run past the end and the status would no longer be Ok.
    QDataStream in(state);
    QByteArray a, b;
    in >> a >> b;
    QCOMPARE(in.status(), QDataStream::Ok);

    ScriptWindow again;
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.size(), QSize(900, 600));
    QCOMPARE(mainSplitter(again)->sizes(), mainSizes);
    QCOMPARE(rightSplitter(again)->sizes(), rightSizes);
}

void TestScriptWindow::damagedState_data()
{
    QTest::addColumn<QByteArray>("state");
    // Builds a value in the shape the window stores, a pair of length-prefixed arrays, so that a
    // row can damage one half while the outer format stays readable.
    const auto streamOf = [](const QByteArray &a, const QByteArray &b) {
        QByteArray out;
        QDataStream s(&out, QIODevice::WriteOnly);
        s << a << b;
        return out;
    };
    // Real splitters supply the bytes, so restoreState() would accept them. A saved state carries
    // orientation, handle width, collapsibility and opaque resizing as well as the sizes, and
    // restoring it applies them all.
    QSplitter horizontal(Qt::Horizontal);
    QSplitter vertical(Qt::Vertical);
    for (QSplitter *s : {&horizontal, &vertical}) {
        s->addWidget(new QWidget);
        s->addWidget(new QWidget);
        s->setSizes({123, 456});
    }
    const QByteArray goodH = horizontal.saveState();
    const QByteArray goodV = vertical.saveState();
    QSplitter wide(Qt::Horizontal);
    wide.setHandleWidth(40);
    wide.addWidget(new QWidget);
    wide.addWidget(new QWidget);

    QTest::newRow("random bytes") << QByteArray("\x01\x02garbage\xff\xfe", 12);
    // A streamed array is a four-byte length followed by its bytes, so the first takes
    // goodH.size() + 4. The cut leaves six bytes of the second: its length and two bytes of data.
    QTest::newRow("cut off in the second array") << streamOf(goodH, goodV).left(goodH.size() + 10);
    // Both arrays can be read from the stream here, so the damage shows only when a splitter is
    // asked to restore them.
    QTest::newRow("two arrays of garbage") << streamOf("abc", "defg");
    // The first half alone would restore without error. Both splitters must still keep their
    // defaults, so a good half may not be applied before the other half is known to be good.
    QTest::newRow("good first, garbage second") << streamOf(goodH, "defg");
    // Each half is a valid state, but for the other splitter; applied as it is, it would turn the
    // splitters' directions round.
    QTest::newRow("orientations swapped") << streamOf(goodV, goodH);
    // Also a valid state, which would give the main splitter a handle 40 pixels wide.
    QTest::newRow("another handle width") << streamOf(wide.saveState(), goodV);
}

void TestScriptWindow::damagedState()
{
    QFETCH(QByteArray, state);
    FakePrompts prompts;
    // Built before the damaged values are stored, so it shows the defaults. Created any later, it
    // would read the same damaged values and prove nothing.
    ScriptWindow fresh;
    store(QStringLiteral("ScriptWindowState"), state);
    store(QStringLiteral("ScriptWindowGeometry"), QByteArray("nonsense"));
    ScriptWindow w;
    QCOMPARE(w.size(), QSize(960, 640));
    // Runs the same checks for both splitters by calling the finder functions through pointers.
    // The properties compared are those a saved splitter state can change.
    for (auto pick : {&mainSplitter, &rightSplitter}) {
        QSplitter *got = pick(w);
        QSplitter *want = pick(fresh);
        QCOMPARE(got->orientation(), want->orientation());
        QCOMPARE(got->sizes(), want->sizes());
        QCOMPARE(got->handleWidth(), want->handleWidth());
        QCOMPARE(got->childrenCollapsible(), want->childrenCollapsible());
        QCOMPARE(got->opaqueResize(), want->opaqueResize());
    }
}

// ---- committing typed edits ----

void TestScriptWindow::runCommitsTypingFirst()
{
    FakePrompts prompts;
    Ports ports(1);
    ScriptWindow w;
    ports.install(w);
    w.setLibrary(libraryOf({"A", "B"}));
    Recorder rec(w);
    type(w, QStringLiteral("print(2)\n"));
    // The timer runs because text was inserted through the editor. It is still pending when Run is
    // clicked, so the commit seen below comes from the click and not from the timer.
    QVERIFY(Access::commitTimer(w).isActive());
    QCOMPARE(Access::commitTimer(w).interval(), 500);
    QVERIFY(Access::commitTimer(w).isSingleShot());
    button(w, "scriptRunButton")->click();
    // The order matters: the run request carries only the script's index, so whoever handles it
    // needs the library with the typed text first.
    QCOMPARE(rec.events, (QStringList{"edited", "run 0"}));
    QCOMPARE(rec.libraries.last().scripts.at(0).source, QStringLiteral("print(\"A\")\nprint(2)\n"));
    QCOMPARE(rec.runPorts.last(), ports.pane(0));
    // The click has already stored the text, so no timed commit may be left over.
    QVERIFY(!Access::commitTimer(w).isActive());

    // Nothing typed since: the next Run only asks for the run.
    button(w, "scriptRunButton")->click();
    QCOMPARE(rec.events, (QStringList{"edited", "run 0", "run 0"}));
}

void TestScriptWindow::timedCommit()
{
    FakePrompts prompts;
    ScriptWindow w;
    w.setLibrary(libraryOf({"A"}));
    Recorder rec(w);
    // The window's own writes to the editor start no commit.
    QVERIFY(!Access::commitTimer(w).isActive());
    type(w, QStringLiteral("x = 1\n"));
    // Called directly, so the test need not wait out the 500 ms.
    Access::commitOnTimer(w);
    QCOMPARE(rec.events, QStringList{"edited"});
    QCOMPARE(w.library().scripts.at(0).source, QStringLiteral("print(\"A\")\nx = 1\n"));
    // The text has not changed since the last commit, so a second commit must not report an edit.
    Access::commitOnTimer(w);
    QCOMPARE(rec.events, QStringList{"edited"});
    QVERIFY(outputLines(w).isEmpty());
}

// "shown" and "expectShown" are rows, with -1 for no script. The row is kept if it still exists,
// otherwise it falls back to the last one: row 2 of three becomes row 1 of two. From no script the
// window goes to row 0, and an emptied library gives -1.
void TestScriptWindow::setLibrary_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("expectShown");
    QTest::newRow("fewer, row kept")
        << QStringList{"A", "B", "C"} << 1 << QStringList{"X", "Y"} << 1;
    QTest::newRow("fewer, last row")
        << QStringList{"A", "B", "C"} << 2 << QStringList{"X", "Y"} << 1;
    QTest::newRow("none shown before") << QStringList{} << -1 << QStringList{"X", "Y"} << 0;
    QTest::newRow("emptied") << QStringList{"A"} << 0 << QStringList{} << -1;
    // The names are equal and only the sources differ, so a window that compared names alone would
    // wrongly treat this as no change.
    QTest::newRow("same names, other source")
        << QStringList{"A", "B"} << 1 << QStringList{"A", "B"} << 1;
}

void TestScriptWindow::setLibrary()
{
    QFETCH(QStringList, before);
    QFETCH(int, shown);
    QFETCH(QStringList, after);
    QFETCH(int, expectShown);
    FakePrompts prompts;
    ScriptWindow w;
    w.setLibrary(libraryOf(before));
    if (shown >= 0)
        list(w)->setCurrentRow(shown);
    QCOMPARE(Access::current(w), shown);
    Recorder rec(w);

    // An equal library touches nothing, a pending edit included.
    if (shown >= 0)
        type(w, QStringLiteral("pending"));
    const QString typed = editor(w)->toPlainText();
    // Equal to the stored library, though not to the editor, which holds the pending text. The
    // comparison must use what is stored, or this call would throw the typing away.
    w.setLibrary(libraryOf(before));
    QCOMPARE(Access::current(w), shown);
    QCOMPARE(editor(w)->toPlainText(), typed);
    // Where a script was shown, text was typed and its commit must still be due; with no script
    // nothing was typed and the timer is idle.
    QCOMPARE(Access::commitTimer(w).isActive(), shown >= 0);

    // Another library wins over the pending edit, keeps the row where it can, emits nothing.
    ScriptLibrary other = libraryOf(after);
    // Changes each source, so the new library differs from the old one even where the names are
    // the same.
    for (Script &s : other.scripts)
        s.source += QStringLiteral("-- new\n");
    w.setLibrary(other);
    QCOMPARE(w.library(), other);
    QCOMPARE(listTexts(w), after);
    QCOMPARE(Access::current(w), expectShown);
    QCOMPARE(list(w)->currentRow(), expectShown);
    QCOMPARE(editor(w)->toPlainText(),
             expectShown >= 0 ? other.scripts.at(expectShown).source : QString());
    // A commit left running would later write the old pending text over the library just set.
    QVERIFY(!Access::commitTimer(w).isActive());
    // The caller supplied this library, so it is not reported back as an edit.
    QVERIFY(rec.events.isEmpty());
}

void TestScriptWindow::rowChangeCommits()
{
    FakePrompts prompts;
    ScriptWindow w;
    w.setLibrary(libraryOf({"A", "B"}));
    Recorder rec(w);
    type(w, QStringLiteral("-- typed\n"));
    // The typing has to be stored under row 0 before the editor is refilled with row 1. In the
    // other order it would be lost or end up in script B.
    list(w)->setCurrentRow(1);
    QCOMPARE(rec.events, QStringList{"edited"});
    QCOMPARE(w.library().scripts.at(0).source, QStringLiteral("print(\"A\")\n-- typed\n"));
    QCOMPARE(editor(w)->toPlainText(), QStringLiteral("print(\"B\")\n"));
    QCOMPARE(Access::current(w), 1);
}

void TestScriptWindow::nonBreakingSpacesStay()
{
    // Showing a script and running it must not change it: the editor's plain text would
    // turn non-breaking spaces into blanks.
    FakePrompts prompts;
    Ports ports(1);
    ScriptWindow w;
    ports.install(w);
    ScriptLibrary library;
    library.scripts.append(
        {QStringLiteral("Nbsp"), QStringLiteral("send(\"a\u00A0b\")\nprint('\u00A0')\n")});
    w.setLibrary(library);
    Recorder rec(w);
    button(w, "scriptRunButton")->click();
    // An "edited" before the run would mean that the text read back from the editor differs from
    // the stored source.
    QCOMPARE(rec.events, QStringList{"run 0"});
    QCOMPARE(w.library(), library);
}

// ---- library commands ----

void TestScriptWindow::names_data()
{
    // "shown" is the row selected before the command and "selected" the row after it. "input" is
    // the typed name for Rename, the file name for Import and the menu text for Example; New and
    // Duplicate ignore it.
    QTest::addColumn<QStringList>("library");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("selected");

    const QString long80 = QString(80, u'x');
    const QString long78 = QString(78, u'y');
    // Unit 76 of this name is the blank. Cutting the name to 76 units therefore leaves a blank at
    // the end, which must go before " (2)" is added.
    const QString long80Blank = QString(75, u'z') + QStringLiteral(" wxyz");

    QTest::newRow("new") << QStringList{} << -1 << "New"
                         << "" << QStringList{"New script"} << 0;
    QTest::newRow("new, taken") << QStringList{"New script"} << 0 << "New"
                                << "" << QStringList{"New script", "New script (2)"} << 1;
    // A copy goes directly below its original, while New, Import and Example add at the end of the
    // list.
    QTest::newRow("duplicate Poll") << QStringList{"Poll", "X"} << 0 << "Duplicate"
                                    << "" << QStringList{"Poll", "Poll (2)", "X"} << 1;
    // The number is the first free one: "A (2)" exists, so the copy becomes "A (3)" and stands
    // between the two.
    QTest::newRow("duplicate with A (2) taken") << QStringList{"A", "A (2)"} << 0 << "Duplicate"
                                                << "" << QStringList{"A", "A (3)", "A (2)"} << 1;
    // Names that differ only in case count as different, so "a" and "A" live side by side and only
    // "A" decides the copy's number.
    QTest::newRow("duplicate, case differs") << QStringList{"a", "A"} << 1 << "Duplicate"
                                             << "" << QStringList{"a", "A", "A (2)"} << 2;
    // A taken name is not refused; the renamed script gets a number, and the script that already
    // had the name keeps it.
    QTest::newRow("rename to a taken name") << QStringList{"A", "B"} << 0 << "Rename"
                                            << "B" << QStringList{"B (2)", "B"} << 0;
    QTest::newRow("rename, case differs") << QStringList{"A", "B"} << 0 << "Rename"
                                          << "b" << QStringList{"b", "B"} << 0;
    QTest::newRow("rename trimmed") << QStringList{"A"} << 0 << "Rename"
                                    << "  Poll  " << QStringList{"Poll"} << 0;
    QTest::newRow("rename cut at 80")
        << QStringList{"A"} << 0 << "Rename" << long80 + "tail" << QStringList{long80} << 0;
    QTest::newRow("import A.lua with A (2) taken")
        << QStringList{"A", "A (2)"} << 0 << "Import"
        << "A.lua" << QStringList{"A", "A (2)", "A (3)"} << 2;
    QTest::newRow("import, case differs") << QStringList{"a"} << 0 << "Import"
                                          << "A.lua" << QStringList{"a", "A"} << 1;
    // Only the last suffix is removed, so dots inside the file name survive.
    QTest::newRow("import, two dots") << QStringList{} << -1 << "Import"
                                      << "two.dots.lua" << QStringList{"two.dots"} << 0;
    QTest::newRow("example, taken")
        << QStringList{"Answer PING with PONG"} << 0 << "Example"
        << "Answer PING with PONG"
        << QStringList{"Answer PING with PONG", "Answer PING with PONG (2)"} << 1;
    // A unique name stays within the 80 units a stored name keeps.
    QTest::newRow("duplicate of an 80-unit name")
        << QStringList{long80} << 0 << "Duplicate"
        << "" << QStringList{long80, QString(76, u'x') + " (2)"} << 1;
    // " (2)" takes four units, so the base is cut to 80 - 4 = 76 before the number is added. The
    // free number is looked for with the cut base, which is why the next copy becomes " (3)".
    QTest::newRow("second copy of an 80-unit name")
        << QStringList{long80, QString(76, u'x') + " (2)"} << 0 << "Duplicate"
        << "" << QStringList{long80, QString(76, u'x') + " (3)", QString(76, u'x') + " (2)"} << 1;
    // 78 units are within the limit, but 78 + 4 = 82 are not, so this base is cut to 76 as well.
    QTest::newRow("duplicate of a 78-unit name")
        << QStringList{long78} << 0 << "Duplicate"
        << "" << QStringList{long78, QString(76, u'y') + " (2)"} << 1;
    QTest::newRow("no blank before the number")
        << QStringList{long80Blank} << 0 << "Duplicate"
        << "" << QStringList{long80Blank, QString(75, u'z') + " (2)"} << 1;
    QTest::newRow("rename to a taken 80-unit name")
        << QStringList{"A", long80} << 0 << "Rename" << long80
        << QStringList{QString(76, u'x') + " (2)", long80} << 0;
}

void TestScriptWindow::names()
{
    QFETCH(QStringList, library);
    QFETCH(int, shown);
    QFETCH(QString, command);
    QFETCH(QString, input);
    QFETCH(QStringList, expected);
    QFETCH(int, selected);
    FakePrompts prompts;
    testsupport::TempFolder folder;
    ScriptWindow w;
    w.setLibrary(libraryOf(library));
    if (shown >= 0)
        list(w)->setCurrentRow(shown);
    // Attached after the setup, so the count of one library further down belongs to the command
    // alone.
    Recorder rec(w);
    if (command == "New") {
        button(w, "scriptNewButton")->click();
        QCOMPARE(w.library().scripts.last().source,
                 QStringLiteral("-- What this script does, in one line.\nsendLine(\"AT\")\n"
                                "expect(\"OK\")\nprint(\"the device answered\")\n"));
    } else if (command == "Duplicate") {
        button(w, "scriptDuplicateButton")->click();
        // The copy is inserted after the original, so "shown" still points to the original here.
        QCOMPARE(w.library().scripts.at(selected).source, w.library().scripts.at(shown).source);
    } else if (command == "Rename") {
        prompts.answerText(input);
        button(w, "scriptRenameButton")->click();
        QCOMPARE(prompts.calls().first().title, QStringLiteral("Rename Script"));
        QCOMPARE(prompts.calls().first().text, QStringLiteral("Name:"));
        // The dialog starts with the script's present name.
        QCOMPARE(prompts.calls().first().proposed, library.at(shown));
    } else if (command == "Import") {
        const QString path = folder.writeFile(input, "print(1)\r\n");
        prompts.answerFile(FakePrompts::Kind::OpenFile, path);
        button(w, "scriptImportButton")->click();
        QCOMPARE(prompts.calls().first().title, QStringLiteral("Import Script"));
        QCOMPARE(prompts.calls().first().filter,
                 QStringLiteral("Lua scripts (*.lua);;All files (*)"));
        // The file was written with CR LF; the stored source has LF only.
        QCOMPARE(w.library().scripts.at(selected).source, QStringLiteral("print(1)\n"));
    } else if (command == "Example") {
        auto *menu = child<QToolButton>(w, "scriptExamplesButton")->menu();
        for (QAction *a : menu->actions())
            if (a->text() == input)
                a->trigger();
    }
    QCOMPARE(namesOf(w.library()), expected);
    QCOMPARE(listTexts(w), expected);
    QCOMPARE(Access::current(w), selected);
    QCOMPARE(list(w)->currentRow(), selected);
    // One command reports one edit, even when it adds a script and selects it in the same go.
    QCOMPARE(rec.libraries.size(), 1);
    QCOMPARE(rec.libraries.last(), w.library());
    // Clamping a name that is already in the library must change nothing; otherwise it could come
    // back different after being stored, and might then no longer be unique.
    for (const QString &name : expected)
        QCOMPARE(ScriptLibraryCodec::clampName(name), name);
}

void TestScriptWindow::renameChangesNothing_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("ok");
    // The text would be a valid new name, so only the cancelled dialog can be what keeps the old
    // one.
    QTest::newRow("cancelled") << "B" << false;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blanks") << "   " << true;
    // Trimmed, this is the script's own name. It must not count as taken, or the script would be
    // renamed to "A (2)".
    QTest::newRow("same with blanks around") << "  A " << true;
    QTest::newRow("same") << "A" << true;
}

void TestScriptWindow::renameChangesNothing()
{
    QFETCH(QString, input);
    QFETCH(bool, ok);
    FakePrompts prompts;
    ScriptWindow w;
    w.setLibrary(libraryOf({"A", "B"}));
    Recorder rec(w);
    prompts.answerText(input, ok);
    button(w, "scriptRenameButton")->click();
    // Shows that the name was really asked for; a button that did nothing would pass the checks
    // below as well.
    QCOMPARE(prompts.pending(), 0);
    QCOMPARE(namesOf(w.library()), (QStringList{"A", "B"}));
    QVERIFY(rec.events.isEmpty());
    // A double click on an item asks too.
    prompts.answerText(QStringLiteral("C"));
    // The signal is emitted directly, so no mouse events or visible window are needed.
    emit list(w)->itemDoubleClicked(list(w)->item(0));
    QCOMPARE(namesOf(w.library()), (QStringList{"C", "B"}));
}

void TestScriptWindow::deleteScript_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("click");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("selected");
    // The script below moves up into the freed row, so the selection stays on row 1. When the last
    // row goes, as in the next case, the selection moves up by one.
    QTest::newRow("middle") << 3 << 1 << "Delete" << QStringList{"S0", "S2"} << 1;
    QTest::newRow("last row") << 3 << 2 << "Delete" << QStringList{"S0", "S1"} << 1;
    QTest::newRow("only one") << 1 << 0 << "Delete" << QStringList{} << -1;
    QTest::newRow("cancel") << 3 << 1 << "Cancel" << QStringList{"S0", "S1", "S2"} << 1;
    // An empty name means that no button is clicked; leaving the dialog that way must count as
    // Cancel.
    QTest::newRow("closed without a button") << 3 << 1 << "" << QStringList{"S0", "S1", "S2"} << 1;
}

void TestScriptWindow::deleteScript()
{
    QFETCH(int, count);
    QFETCH(int, shown);
    QFETCH(QString, click);
    QFETCH(QStringList, left);
    QFETCH(int, selected);
    FakePrompts prompts;
    ScriptWindow w;
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("S%1").arg(i);
    w.setLibrary(libraryOf(names));
    list(w)->setCurrentRow(shown);
    Recorder rec(w);
    Box box;
    prompts.answerDialog(clickButton(click, &box));
    button(w, "scriptDeleteButton")->click();
    QCOMPARE(box.title, QStringLiteral("Delete Script"));
    QCOMPARE(box.text,
             QStringLiteral("Delete \"S%1\"? Export it first if you may want it back.").arg(shown));
    QCOMPARE(box.icon, QMessageBox::Question);
    // The text contains the script's name, which the user chose, so it must not be read as markup.
    QCOMPARE(box.format, Qt::PlainText);
    QCOMPARE(box.buttonRoles(), (QStringList{"Cancel=reject", "Delete=destructive"}));
    // Pressing Enter by reflex therefore keeps the script.
    QCOMPARE(box.defaultButton, QStringLiteral("Cancel"));
    QCOMPARE(namesOf(w.library()), left);
    QCOMPARE(Access::current(w), selected);
    QCOMPARE(rec.events.size(), click == "Delete" ? 1 : 0);
    if (left.isEmpty()) {
        auto *stack = qobject_cast<QStackedWidget *>(editor(w)->parentWidget());
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("scriptEmptyHint"));
        QVERIFY(!editor(w)->isEnabled());
    }
}

void TestScriptWindow::fullLibrary()
{
    FakePrompts prompts;
    testsupport::TempFolder folder;
    ScriptWindow w;
    QStringList names;
    // One below the limit of 64, so the first New still succeeds and the next command that adds a
    // script is the one refused.
    for (int i = 0; i < 63; ++i)
        names << QStringLiteral("S%1").arg(i);
    w.setLibrary(libraryOf(names));
    button(w, "scriptNewButton")->click();
    QCOMPARE(w.library().scripts.size(), 64);
    QVERIFY(prompts.calls().isEmpty());

    // Clears the prompts first, so the one call counted below belongs to this command. A failed
    // check returns from the lambda only: the test is marked as failed but goes on with the next
    // command.
    const auto refused = [&](const char *what, const std::function<void()> &command) {
        prompts.clear();
        Box box;
        prompts.answerDialog(clickButton(QStringLiteral("OK"), &box));
        command();
        QCOMPARE(w.library().scripts.size(), 64);
        QVERIFY2(prompts.calls().size() == 1, what);
        QCOMPARE(box.title, QStringLiteral("Scripts"));
        QCOMPARE(box.text,
                 QStringLiteral("The library holds up to 64 scripts. Delete one to make room."));
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.buttons, QStringList{"OK"});
    };
    refused("New", [&] { button(w, "scriptNewButton")->click(); });
    refused("Duplicate", [&] { button(w, "scriptDuplicateButton")->click(); });
    refused("Example", [&] {
        child<QToolButton>(w, "scriptExamplesButton")->menu()->actions().first()->trigger();
    });
    // Import asks for no file once the library is full.
    refused("Import", [&] { button(w, "scriptImportButton")->click(); });

    prompts.clear();
    // Renaming adds no script, so a full library does not stand in its way.
    prompts.answerText(QStringLiteral("Renamed"));
    button(w, "scriptRenameButton")->click();
    QCOMPARE(w.library().scripts.at(Access::current(w)).name, QStringLiteral("Renamed"));
    // Deleting one script, 64 to 63, is enough for New to work again.
    prompts.answerDialog(clickButton(QStringLiteral("Delete")));
    button(w, "scriptDeleteButton")->click();
    QCOMPARE(w.library().scripts.size(), 63);
    button(w, "scriptNewButton")->click();
    QCOMPARE(w.library().scripts.size(), 64);
}

void TestScriptWindow::examples()
{
    FakePrompts prompts;
    ScriptWindow w;
    const QList<std::pair<QString, QString>> entries = {
        {"AT command regression", "at_regression.lua"},
        {"Modbus RTU slave", "modbus_slave.lua"},
        {"Answer PING with PONG", "echo_responder.lua"}};
    QList<QAction *> actions = child<QToolButton>(w, "scriptExamplesButton")->menu()->actions();
    for (int i = 0; i < entries.size(); ++i) {
        actions.at(i)->trigger();
        const Script &s = w.library().scripts.at(i);
        QCOMPARE(s.name, entries.at(i).first);
        // QFINDTESTDATA looks the path up relative to this source file, so the test does not
        // depend on the directory it is started from.
        QFile file(
            QFINDTESTDATA(QStringLiteral("../../resources/scripts/") + entries.at(i).second));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        // Compared with the file's text as it is. Line ends are changed to LF when an example is
        // added, as exampleLineEnds() shows, so these files must be stored with LF.
        QCOMPARE(s.source, QString::fromUtf8(file.readAll()));
        QCOMPARE(Access::current(w), i);
        QString error;
        int line = -1;
        QVERIFY2(ScriptEngine::checkSyntax(s.source, &error, &line), qPrintable(error));
    }
    // An unknown file gives -1, adds nothing and raises no dialog; on success the call returns the
    // new script's index.
    QCOMPARE(Access::addExample(w, QStringLiteral("missing.lua"), QStringLiteral("Missing")), -1);
    QCOMPARE(w.library().scripts.size(), 3);
    QVERIFY(prompts.calls().isEmpty());
}

void TestScriptWindow::exampleLineEnds()
{
    // tests/data/scripts/crlf_example.lua is stored with CR LF line ends.
    FakePrompts prompts;
    ScriptWindow w;
    QCOMPARE(Access::addExample(w, QStringLiteral("crlf_example.lua"), QStringLiteral("CRLF")), 0);
    QCOMPARE(w.library().scripts.at(0).name, QStringLiteral("CRLF"));
    QCOMPARE(w.library().scripts.at(0).source,
             QStringLiteral("-- saved on Windows\nprint(\"one\")\nprint(\"two\")\n"));
}

void TestScriptWindow::importScript_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error"); // empty: imported
    // Both kinds of line end become LF: the CR LF after the first line and the lone CR after the
    // second.
    QTest::newRow("plain") << QByteArray("print(1)\r\nprint(2)\r") << QString();
    // 256 * 1024 = 262144 bytes are allowed, and this is one more.
    QTest::newRow("too large") << QByteArray(262145, 'x')
                               << QStringLiteral("big.lua is larger than 256 KB, the most a "
                                                 "script can be.");
}

void TestScriptWindow::importScript()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    FakePrompts prompts;
    testsupport::TempFolder folder;
    ScriptWindow w;
    Recorder rec(w);
    // The file name matters in both cases: without its suffix it becomes the script's name, and in
    // full it opens the error text.
    prompts.answerFile(FakePrompts::Kind::OpenFile, folder.writeFile("big.lua", bytes));
    Box box;
    prompts.answerDialog(clickButton(QStringLiteral("OK"), &box));
    button(w, "scriptImportButton")->click();
    if (error.isEmpty()) {
        QCOMPARE(namesOf(w.library()), QStringList{"big"});
        QCOMPARE(w.library().scripts.at(0).source, QStringLiteral("print(1)\nprint(2)\n"));
        // The answer queued for a warning is still unused, so a successful import showed no
        // dialog.
        QCOMPARE(prompts.pending(), 1);
    } else {
        QVERIFY(w.library().scripts.isEmpty());
        QVERIFY(rec.events.isEmpty());
        QCOMPARE(box.title, QStringLiteral("Import Script"));
        QCOMPARE(box.text, error);
        QCOMPARE(box.icon, QMessageBox::Warning);
    }
    // Cancelling the file chooser does nothing.
    prompts.clear();
    button(w, "scriptImportButton")->click();
    // Only the chooser was opened; cancelling it brings up no message.
    QCOMPARE(prompts.calls().size(), 1);
    QCOMPARE(w.library().scripts.size(), error.isEmpty() ? 1 : 0);
}

void TestScriptWindow::exportScript_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suggested");
    QTest::newRow("plain") << "Poll"
                           << "Poll.lua";
    // Separators and the drive colon become underscores and the dots stay, so the suggestion is a
    // plain file name that cannot lead into another folder.
    QTest::newRow("folders and drive") << "..\\..\\x/y:z"
                                       << ".._.._x_y_z.lua";
    QTest::newRow("every forbidden character") << "a\\b/c:d*e?f\"g<h>i|j"
                                               << "a_b_c_d_e_f_g_h_i_j.lua";
    QTest::newRow("empty") << ""
                           << "script.lua";
}

void TestScriptWindow::exportScript()
{
    QFETCH(QString, name);
    QFETCH(QString, suggested);
    FakePrompts prompts;
    testsupport::TempFolder folder;
    ScriptWindow w;
    ScriptLibrary library;
    // Built by hand because the name under test may be empty or contain characters a file name
    // cannot have.
    library.scripts.append({name, QStringLiteral("print(1)\nprint(2)\n")});
    w.setLibrary(library);
    Recorder rec(w);
    const QString path = folder.filePath(QStringLiteral("out.lua"));
    prompts.answerFile(FakePrompts::Kind::SaveFile, path);
    button(w, "scriptExportButton")->click();
    QCOMPARE(prompts.calls().first().title, QStringLiteral("Export Script"));
    QCOMPARE(prompts.calls().first().text, suggested);
    QCOMPARE(prompts.calls().first().filter, QStringLiteral("Lua scripts (*.lua)"));
    QCOMPARE(testsupport::TempFolder::readFile(path), QByteArray("print(1)\nprint(2)\n"));
    // Exporting only reads the script, so no edit is reported.
    QVERIFY(rec.events.isEmpty());

    // A folder that is a file: the save fails with the codec's text in a warning.
    const QString blocker = folder.writeFile(QStringLiteral("file"), "x");
    // The parent of this path is an ordinary file, so opening it for writing fails on any platform
    // without changing permissions.
    prompts.answerFile(FakePrompts::Kind::SaveFile, blocker + QStringLiteral("/out.lua"));
    Box box;
    prompts.answerDialog(clickButton(QStringLiteral("OK"), &box));
    button(w, "scriptExportButton")->click();
    QCOMPARE(box.title, QStringLiteral("Export Script"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    // Only the start is compared; what follows is the reason for the failure, which can differ
    // between systems.
    QVERIFY2(box.text.startsWith(QStringLiteral("Cannot write out.lua: ")), qPrintable(box.text));
    QCOMPARE(w.library(), library);
}

// ---- the size limit of a stored source ----

void TestScriptWindow::oversizedSource_data()
{
    QTest::addColumn<int>("euros");
    QTest::addColumn<bool>("fits");
    // "€" is three bytes in UTF-8: 87381 of them are 262143 bytes, 87382 are 262146.
    QTest::newRow("87381 euro signs") << 87381 << true;
    // The limit of 262144 bytes lies between the two rows. Counted in characters, both would be
    // far below it, so the check has to use the encoded size.
    QTest::newRow("87382 euro signs") << 87382 << false;
}

void TestScriptWindow::oversizedSource()
{
    QFETCH(int, euros);
    QFETCH(bool, fits);
    FakePrompts prompts;
    ScriptWindow w;
    w.setLibrary(libraryOf({"A"}));
    Recorder rec(w);
    const QString big = repeatedEuro(euros);
    // Selecting everything first makes the insertion replace the old text, so the size is exactly
    // that of the euro signs.
    editor(w)->selectAll();
    editor(w)->insertPlainText(big);
    Access::commitOnTimer(w);
    // The second commit finds nothing new in the row that fits; in the other row it fails again
    // and must not repeat the note.
    Access::commitOnTimer(w);
    if (fits) {
        QCOMPARE(rec.events, QStringList{"edited"});
        QCOMPARE(w.library().scripts.at(0).source, big);
        QVERIFY(outputLines(w).isEmpty());
        return;
    }
    // Not stored, still in the editor, one error note for both timed commits.
    QVERIFY(rec.events.isEmpty());
    QCOMPARE(w.library().scripts.at(0).source, QStringLiteral("print(\"A\")\n"));
    QCOMPARE(editor(w)->toPlainText(), big);
    QCOMPARE(outputTexts(w), QStringList{"The script is larger than 256 KB."});
    QCOMPARE(outputLines(w).first().colour, expectedErrorColour(w));
    // One more character is a new edit, but the text was too large before and still is, so no
    // second note appears.
    type(w, QStringLiteral("x"));
    Access::commitOnTimer(w);
    QCOMPARE(outputLines(w).size(), 1);

    // Once the text fits it is stored, and a later overflow is noted again.
    editor(w)->selectAll();
    editor(w)->insertPlainText(QStringLiteral("print(3)\n"));
    Access::commitOnTimer(w);
    QCOMPARE(rec.events, QStringList{"edited"});
    editor(w)->selectAll();
    editor(w)->insertPlainText(big);
    Access::commitOnTimer(w);
    // Storing the shorter text in between ended the oversized state, so this overflow gets a note
    // of its own.
    QCOMPARE(outputLines(w).size(), 2);
}

void TestScriptWindow::oversizedStopsCommands()
{
    FakePrompts prompts;
    testsupport::TempFolder folder;
    Ports ports(1);
    ScriptWindow w;
    ports.install(w);
    w.setLibrary(libraryOf({"A", "B"}));
    Recorder rec(w);
    const QString big = repeatedEuro(87382);
    editor(w)->selectAll();
    editor(w)->insertPlainText(big);

    const QString warning = QStringLiteral("The script is larger than 256 KB.");
    // Each command first tries to commit the typed text. Since that fails, the command must stop
    // there with one warning and leave library, editor and row as they were, which also makes the
    // state ready for the next command in the list.
    const auto stopsWithWarning = [&](const char *what, const std::function<void()> &command) {
        prompts.clear();
        Box box;
        prompts.answerDialog(clickButton(QStringLiteral("OK"), &box));
        command();
        QVERIFY2(box.text == warning, what);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QStringLiteral("Scripts"));
        // The queued answer was used, so the warning really came up.
        QCOMPARE(prompts.pending(), 0);
        QCOMPARE(prompts.calls().size(), 1); // nothing else was asked
        QVERIFY(rec.events.isEmpty());
        QCOMPARE(namesOf(w.library()), (QStringList{"A", "B"}));
        QCOMPARE(editor(w)->toPlainText(), big);
        QCOMPARE(Access::current(w), 0);
    };
    stopsWithWarning("Run", [&] { button(w, "scriptRunButton")->click(); });
    stopsWithWarning("Check", [&] { button(w, "scriptCheckButton")->click(); });
    stopsWithWarning("New", [&] { button(w, "scriptNewButton")->click(); });
    stopsWithWarning("Duplicate", [&] { button(w, "scriptDuplicateButton")->click(); });
    stopsWithWarning("Rename", [&] { button(w, "scriptRenameButton")->click(); });
    stopsWithWarning("Import", [&] { button(w, "scriptImportButton")->click(); });
    stopsWithWarning("Export", [&] { button(w, "scriptExportButton")->click(); });
    stopsWithWarning("Example", [&] {
        child<QToolButton>(w, "scriptExamplesButton")->menu()->actions().first()->trigger();
    });
    stopsWithWarning("row change", [&] { list(w)->setCurrentRow(1); });
    // The list has to go back to row 0, because the editor still shows script A's text. Left on
    // row 1, that text would appear to belong to B.
    QCOMPARE(list(w)->currentRow(), 0);

    // Closing is not stopped: the note says why the text was not kept.
    prompts.clear();
    // The window is shown first so that the check after close() means something; it was never
    // visible until now.
    w.show();
    w.close();
    QVERIFY(!w.isVisible());
    QVERIFY(prompts.calls().isEmpty());
    QCOMPARE(outputTexts(w).last(), warning);

    // Delete asks as always and deletes.
    prompts.answerDialog(clickButton(QStringLiteral("Delete")));
    // Delete needs no commit, since the text that does not fit goes away with its script.
    // Afterwards the editor must show B's own source and nothing of the large text.
    button(w, "scriptDeleteButton")->click();
    QCOMPARE(namesOf(w.library()), QStringList{"B"});
    QCOMPARE(editor(w)->toPlainText(), QStringLiteral("print(\"B\")\n"));
}

// The include below brings in the meta-object code for the Q_OBJECT class defined in this source
// file; without it the test would not link.
PELORIN_TEST_MAIN(TestScriptWindow)
#include "tst_script_window.moc"
