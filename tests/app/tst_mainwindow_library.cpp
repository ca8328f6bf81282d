/*
 * Drives a real MainWindow through its command library, shortcuts, scripts, frame templates,
 * Modbus builder and auto-reply dialog. Tests that need stored data write it before the window is
 * built, because the window loads its libraries during construction. They then act through menu
 * actions, public methods or directly emitted signals, and check the window, the settings store,
 * the pane's widgets or the bytes at the peer port. FakePrompts answers the modal boxes and file
 * choosers and records them, so a test can also prove that no box appeared. The helpers at the top
 * build small libraries and read the store afresh, so a comparison covers what was saved and not
 * just what the window holds.
 */
#include "app/mainwindow.h"

#include "app/mainwindow_fixture.h"
#include "app/mainwindow_peer_rig.h"
#include "app/mainwindow_test_access.h"
#include "automation/auto_reply_dialog.h"
#include "automation/command_library_codec.h"
#include "automation/command_library_dialog.h"
#include "automation/command_panel.h"
#include "decode/frame_template_codec.h"
#include "decode/frame_template_dialog.h"
#include "decode/modbusbuilderdialog.h"
#include "scripting/script_window.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSerialPort>
#include <QShortcut>
#include <QStatusBar>
#include <QTest>

using mainwindowtest::action;
using mainwindowtest::namedSerial;
using mainwindowtest::PeerRig;
using mainwindowtest::readUntil;
using mainwindowtest::store;
using testsupport::FakePrompts;
using Access = MainWindowTestAccess;
using Kind = FakePrompts::Kind;

namespace {

// The defaults give a text command without a shortcut. A format of 1 makes the text hex:
// panelRequests passes "01 02 A0" with 1 and expects the pane's hex radio button to be checked
// after the copy.
Command command(const QString &name, const QString &text, const QString &shortcut = {},
                int format = 0)
{
    Command c;
    c.name = name;
    c.text = text;
    c.shortcut = shortcut;
    c.format = format;
    return c;
}

// Each name in sequences becomes a sequence with a single unnamed "AT" step, so no sequence made
// here is empty. Passing {"S0", "S1"} gives two sequences at indexes 0 and 1, in the order given.
CommandLibrary library(const QList<CommandGroup> &groups, const QStringList &sequences = {})
{
    CommandLibrary l;
    l.groups = groups;
    for (const QString &name : sequences) {
        Sequence s;
        s.name = name;
        SequenceStep step;
        step.command = command(QString(), QStringLiteral("AT"));
        s.steps << step;
        l.sequences << s;
    }
    return l;
}

// Loads through the codec on each call, so the result follows the store and not the window's copy.
// With nothing stored, the tests expect this to equal a default CommandLibrary.
CommandLibrary storedLibrary()
{
    QSettings s = store();
    return CommandLibraryCodec::load(s, QStringLiteral("CommandLibrary/"));
}

// Call this before constructing the MainWindow that should see the library; a window already built
// keeps what it loaded.
void storeLibrary(const CommandLibrary &l)
{
    QSettings s = store();
    CommandLibraryCodec::save(s, QStringLiteral("CommandLibrary/"), l);
}

// Finds the editor by its object name within the pane, so the name in the pane's form and the one
// here must change together. The same holds for the two helpers below.
QString sendBoxText(SerialPortWidget *pane)
{
    return pane->findChild<QPlainTextEdit *>(QStringLiteral("textEdit"))->toPlainText();
}

bool hexSend(SerialPortWidget *pane)
{
    return pane->findChild<QRadioButton *>(QStringLiteral("hexSendRadio"))->isChecked();
}

// Gives an empty string when the status bar shows no temporary message; the "no checksum" row of
// modbusBuilder relies on that to prove that no note was shown.
QString paneMessage(SerialPortWidget *pane)
{
    return pane->findChild<QStatusBar *>(QStringLiteral("statusbar"))->currentMessage();
}

// All templates made here share the header AA 55 and differ by name alone, so a rename or a
// removal is told apart by the name.
FrameTemplate frameTemplate(const QString &name)
{
    FrameTemplate t;
    t.name = name;
    t.header = QByteArray::fromHex("AA55");
    return t;
}

} // namespace

class TestMainWindowLibrary : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row, not once per test function, so every
    // row gets its own beginTest and endTest.
    void init() { mainwindowtest::beginTest(); }
    void cleanup() { mainwindowtest::endTest(); }

    // ---- command panel and its dock ----

    // The dock on the right (left or right allowed), its action before a separator before
    // Always on Top, hidden unless the store says otherwise, the stored library unmarked.
    void commandDock_data()
    {
        // The column is a QVariant so that a row can say "no such key": an invalid variant is
        // distinct from a stored false, though both must leave the dock hidden.
        QTest::addColumn<QVariant>("visible");
        QTest::addColumn<bool>("shown");
        QTest::newRow("missing") << QVariant() << false;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("true") << QVariant(true) << true;
    }

    void commandDock()
    {
        QFETCH(QVariant, visible);
        QFETCH(bool, shown);
        // The "missing" row writes nothing here, so the window meets a store without the key and
        // has to fall back on its own default.
        if (visible.isValid())
            store().setValue(QStringLiteral("CommandPanelVisible"), visible);
        const CommandLibrary stored =
            library({{QStringLiteral("G"), {command(QStringLiteral("Reset"), "AT+RST")}}});
        storeLibrary(stored);
        MainWindow w;
        // The window must be shown before the dock is checked, because isVisible is false for any
        // child of a hidden window, whatever the dock's own state.
        w.show();
        QDockWidget *dock = w.findChild<QDockWidget *>(QStringLiteral("commandDock"));
        QVERIFY(dock);
        QCOMPARE(dock, w.commandDock());
        QCOMPARE(dock->widget(), w.commandPanel());
        QCOMPARE(dock->windowTitle(), QStringLiteral("Command Panel"));
        QCOMPARE(w.dockWidgetArea(dock), Qt::RightDockWidgetArea);
        QCOMPARE(dock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
        QCOMPARE(dock->isVisible(), shown);
        QCOMPARE(w.commandLibrary(), stored);
        // Loading the stored library at startup is not an edit, so the window must not ask to be
        // saved.
        QVERIFY(!w.isWindowModified());

        auto *view = w.findChild<QMenu *>(QStringLiteral("menuView"));
        const QList<QAction *> actions = view->actions();
        const int top = int(actions.indexOf(action(w, "acViewAlwaysTop")));
        // Guards the two lookups below: an action missing from the menu gives index -1, and an
        // action in the first two places would make top - 2 negative.
        QVERIFY(top >= 2);
        QCOMPARE(actions.at(top - 2), dock->toggleViewAction());
        QVERIFY(actions.at(top - 1)->isSeparator());
        QCOMPARE(dock->toggleViewAction()->text(), QStringLiteral("Command Panel"));
        QCOMPARE(dock->toggleViewAction()->toolTip(),
                 QStringLiteral("Show the command buttons and sequences beside the connections"));

        // The close stores what the dock shows.
        dock->setVisible(!shown);
        w.close();
        // The dock was flipped before closing, so the expected value differs from the starting
        // one: the "true" row must end with false, and the other two with true. A close that left
        // the key alone would fail in each row.
        QCOMPARE(store().value(QStringLiteral("CommandPanelVisible")).toBool(), !shown);
    }

    // Marking saves only without a project; the dock shows itself only when a marked
    // install makes an empty library non-empty.
    void setCommandLibrary_data()
    {
        // Each row isolates one condition. "loaded" fills an empty library without marking, so
        // nothing is saved and the dock stays hidden. "edited, not empty before" saves but leaves
        // the dock hidden, as there was already a library. "edited with a project" still shows the
        // dock but leaves the store alone, since the edit belongs to the project.
        QTest::addColumn<bool>("startEmpty");
        QTest::addColumn<bool>("mark");
        QTest::addColumn<bool>("project");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("dockShown");
        QTest::newRow("loaded") << true << false << false << false << false;
        QTest::newRow("edited, empty before") << true << true << false << true << true;
        QTest::newRow("edited, not empty before") << false << true << false << true << false;
        QTest::newRow("edited with a project") << true << true << true << false << true;
    }

    void setCommandLibrary()
    {
        QFETCH(bool, startEmpty);
        QFETCH(bool, mark);
        QFETCH(bool, project);
        QFETCH(bool, saved);
        QFETCH(bool, dockShown);
        const CommandLibrary first =
            library({{QStringLiteral("A"), {command(QStringLiteral("one"), "1")}}});
        if (!startEmpty)
            storeLibrary(first);
        MainWindow w;
        w.show();
        // Sets only the path of the current project, through the test access, so no project file
        // has to be opened. The path alone must be enough to keep the library out of the store.
        if (project)
            Access::currentFile(w) = QStringLiteral("/tmp/some.vyn");
        const CommandLibrary next = library({{QStringLiteral("B"), {command("two", "2")}}}, {"S"});
        w.setCommandLibrary(next, mark);
        QCOMPARE(w.commandLibrary(), next);
        QCOMPARE(w.isWindowModified(), mark);
        // Reads the store again and not the window: the saved rows must find next there, while a
        // row that does not save must find what was stored before the call. For "loaded" that is
        // an empty library, although the window already holds next.
        QCOMPARE(storedLibrary(), saved ? next : (startEmpty ? CommandLibrary() : first));
        QCOMPARE(w.commandDock()->isVisible(), dockShown);
    }

    // The panel's requests act on the focused pane and check every index first; the
    // command really reaches the peer.
    void panelRequests()
    {
        PeerRig rig;
        QVERIFY(rig.start());
        FakePrompts prompts;
        MainWindow w;
        w.show();
        SerialPortWidget *pane = w.livePortWidgets().first();
        QSerialPort peer(rig.pair.portB());
        QVERIFY(rig.open(w, pane, &peer));
        // Installed with mark false, so the setup neither marks the window nor writes to the
        // store. The hex command stands at index 1 and the text command at index 0, and there are
        // no sequences.
        w.setCommandLibrary(
            library({{QStringLiteral("G"),
                      {command("text", "hello panel"), command("hex", "01 02 A0", QString(), 1)}}}),
            false);
        CommandPanel *panel = w.commandPanel();

        // The arguments are the group and then the command. The hex command goes first so that the
        // text command after it has to switch the pane back from hex, not just leave the mode as
        // it was.
        emit panel->copyToSendBoxRequested(0, 1);
        QCOMPARE(sendBoxText(pane), QStringLiteral("01 02 A0"));
        QVERIFY(hexSend(pane));
        emit panel->copyToSendBoxRequested(0, 0);
        QCOMPARE(sendBoxText(pane), QStringLiteral("hello panel"));
        QVERIFY(!hexSend(pane));
        // Outside the library: nothing changes.
        emit panel->copyToSendBoxRequested(0, 2);
        // The group holds commands 0 and 1 and is the only group, so the calls here miss by one
        // command, by one group and by a negative index. The send box keeps the last valid text.
        emit panel->copyToSendBoxRequested(1, 0);
        emit panel->copyToSendBoxRequested(-1, 0);
        QCOMPARE(sendBoxText(pane), QStringLiteral("hello panel"));

        emit panel->sendRequested(0, 0);
        QVERIFY(readUntil(peer, "hello panel").contains("hello panel"));
        // Every request from here on is out of range: there is no command 5, no group 3 and, with
        // an empty sequence list, no sequence 0. Each must be dropped without a message or an
        // editor, which the empty prompt list proves.
        emit panel->sendRequested(0, 5);
        emit panel->editCommandRequested(3, 0);
        emit panel->editSequenceRequested(0);
        emit panel->runRequested(0);
        // Prints the title and text of any unexpected box first, since the check below would
        // report only that the list was not empty.
        for (const FakePrompts::Call &call : prompts.calls())
            qWarning() << call.title << call.text;
        QVERIFY(prompts.calls().isEmpty());
        action(w, "acMonStop")->trigger();
    }

    // ---- shortcuts ----

    // The first in library order wins; later ones and any that an action holds are listed;
    // a pressed shortcut sends the command now at its position.
    void shortcuts()
    {
        PeerRig rig;
        QVERIFY(rig.start());
        FakePrompts prompts;
        MainWindow w;
        w.show();
        SerialPortWidget *pane = w.livePortWidgets().first();
        QSerialPort peer(rig.pair.portB());
        QVERIFY(rig.open(w, pane, &peer));

        // Five commands yield two shortcuts. "first" takes Ctrl+1, so "second" loses it; "none"
        // asks for no key and is not reported; the unnamed command wants Ctrl+Shift+S, which an
        // action holds, and is listed by its text TAKEN; "third" gets Ctrl+2.
        w.setCommandLibrary(
            library({{QStringLiteral("A"),
                      {command("first", "FIRST", "Ctrl+1"), command("second", "SECOND", "Ctrl+1"),
                       command("none", "NONE")}},
                     {QStringLiteral("B"),
                      {command(QString(), "TAKEN", "Ctrl+Shift+S"),
                       command("third", "THIRD", "Ctrl+2")}}}),
            false);
        QCOMPARE(paneMessage(pane),
                 QStringLiteral("These command shortcuts are already in use and were not "
                                "assigned: second (Ctrl+1), TAKEN (Ctrl+Shift+S)"));
        // The list holds only the shortcuts that were assigned, so its indexes do not match
        // command positions: made.at(1) belongs to the command at group 1, position 1.
        QList<QShortcut *> made = Access::commandShortcuts(w);
        QCOMPARE(made.size(), 2);
        QCOMPARE(made.at(0)->key(), QKeySequence(QStringLiteral("Ctrl+1")));
        QCOMPARE(made.at(0)->context(), Qt::WindowShortcut);
        QCOMPARE(made.at(0)->parent(), &w);
        QCOMPARE(made.at(1)->key(), QKeySequence(QStringLiteral("Ctrl+2")));
        // Emitting activated stands in for the key press, so the test does not depend on the
        // window having the keyboard focus. THIRD arriving at the peer shows that skipped commands
        // do not shift the position a shortcut sends.
        emit made.at(1)->activated();
        QVERIFY(readUntil(peer, "THIRD").contains("THIRD"));

        // A new install replaces every shortcut: Ctrl+1 now sends what stands first.
        QPointer<QShortcut> old = made.at(0);
        w.setCommandLibrary(library({{QStringLiteral("A"), {command("moved", "MOVED", "Ctrl+1")}}}),
                            true);
        // No event loop runs between the install and this check, so the old shortcut has to be
        // gone by the time setCommandLibrary returns. The pointers in made are stale from then on,
        // which is why the list is fetched again.
        QVERIFY(old.isNull());
        made = Access::commandShortcuts(w);
        QCOMPARE(made.size(), 1);
        emit made.at(0)->activated();
        QVERIFY(readUntil(peer, "MOVED").contains("MOVED"));
        action(w, "acMonStop")->trigger();
    }

    // ---- the library editor and command files ----

    void editorAcceptance_data()
    {
        // Both an accept and a real change are needed for an install. The "rejected" row changes
        // the dialog's copy too, so it shows that the copy is separate from the window's library.
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("change");
        QTest::addColumn<bool>("installed");
        QTest::newRow("rejected") << false << true << false;
        QTest::newRow("accepted unchanged") << true << false << false;
        QTest::newRow("accepted changed") << true << true << true;
    }

    void editorAcceptance()
    {
        QFETCH(bool, accept);
        QFETCH(bool, change);
        QFETCH(bool, installed);
        const CommandLibrary start =
            library({{QStringLiteral("G"), {command("a", "A"), command("b", "B")}}}, {"S0", "S1"});
        storeLibrary(start);
        MainWindow w;
        FakePrompts prompts;
        // Both values start at -1, which no opened dialog with tabs would report, so the checks
        // after the request also fail if the library dialog never appeared.
        int page = -1;
        int shownSequence = -1;
        // The callback runs while the request is being handled and its return value becomes the
        // dialog's result. Any dialog of another type is rejected, which leaves page at -1 and
        // fails the test.
        prompts.answerDialog([&](QDialog *d) {
            auto *dialog = qobject_cast<CommandLibraryDialog *>(d);
            if (!dialog)
                return int(QDialog::Rejected);
            auto *tabs = dialog->findChild<QTabWidget *>();
            page = tabs ? tabs->currentIndex() : -1;
            shownSequence = dialog->library().sequences.size();
            // The test edits the dialog's working copy as its Remove command would.
            if (change)
                const_cast<CommandLibrary &>(dialog->library()).groups[0].commands.removeLast();
            return int(accept ? QDialog::Accepted : QDialog::Rejected);
        });
        emit w.commandPanel()->editSequenceRequested(1);
        // A request to edit a sequence must open the dialog on the second tab, and the dialog must
        // have received both sequences.
        QCOMPARE(page, 1);
        QCOMPARE(shownSequence, 2);
        QCOMPARE(w.isWindowModified(), installed);
        QCOMPARE(w.commandLibrary().groups.at(0).commands.size(), installed ? 1 : 2);
        // Holds in all three rows: without an install both sides are still the starting library
        // with two commands, and after one both have lost the last command.
        QCOMPARE(storedLibrary(), w.commandLibrary());
    }

    // Import installs (and shows the dock) only when the file added something.
    void importCommandFile()
    {
        testsupport::TempFolder folder;
        const QString full = folder.filePath(QStringLiteral("full.vyncmd"));
        const QString empty = folder.filePath(QStringLiteral("empty.vyncmd"));
        QString error;
        QVERIFY2(CommandLibraryCodec::writeShareFile(
                     full, library({{QStringLiteral("G"), {command("x", "X")}}}), &error),
                 qPrintable(error));
        QVERIFY2(CommandLibraryCodec::writeShareFile(empty, CommandLibrary(), &error),
                 qPrintable(error));
        MainWindow w;
        w.show();
        FakePrompts prompts;
        // The empty file comes first, while the window is still unmarked and its dock hidden;
        // after the full import neither check could tell whether the empty one had done anything.
        prompts.answerFile(Kind::OpenFile, empty);
        emit w.commandPanel()->importRequested();
        QVERIFY(!w.isWindowModified());
        QVERIFY(!w.commandDock()->isVisible());
        QVERIFY(w.commandLibrary().groups.isEmpty());

        prompts.answerFile(Kind::OpenFile, full);
        emit w.commandPanel()->importRequested();
        QVERIFY(w.isWindowModified());
        QVERIFY(w.commandDock()->isVisible());
        QCOMPARE(w.commandLibrary().groups.size(), 1);
        // No project is open, so the import counts as a marked edit and goes to the store at once.
        QCOMPARE(storedLibrary(), w.commandLibrary());

        // Export writes what the window holds.
        const QString out = folder.filePath(QStringLiteral("out.vyncmd"));
        prompts.answerFile(Kind::SaveFile, out);
        emit w.commandPanel()->exportRequested();
        CommandLibrary read;
        // Reads the file back with the codec instead of comparing raw text, so the check does not
        // depend on the layout of the file.
        QVERIFY2(CommandLibraryCodec::readShareFile(out, &read, &error), qPrintable(error));
        QCOMPARE(read.groups.size(), 1);
        QCOMPARE(read.groups.at(0).commands.at(0).text, QStringLiteral("X"));
    }

    // ---- lookup for scripts ----

    void findLibraryCommand_data()
    {
        // The rows use the library built in the test below. "A/B" matches group A's command B
        // before the command literally named "A/B" in group X, so it finds "A-B". "C/D" has no
        // group C and falls back to the whole name. A leading slash leaves no group to qualify
        // with, so "/X" is found by its full name, while "/Reset" is not found at all.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text"); // the found command's text; empty: not found
        QTest::addColumn<QString>("error");
        const QString none = QStringLiteral("there is no command \"%1\" in the command library");
        QTest::newRow("in two groups") << "Reset" << QString()
                                       << "\"Reset\" is in more than one group: write it as "
                                          "\"Group/Reset\"";
        QTest::newRow("qualified") << "B/Reset"
                                   << "B-RST" << QString();
        QTest::newRow("title from the text") << "AT+RST"
                                             << "AT+RST" << QString();
        QTest::newRow("neither name nor text") << "(empty)"
                                               << "" << QString();
        QTest::newRow("qualified wins at once") << "A/B"
                                                << "A-B" << QString();
        QTest::newRow("qualified else whole name") << "C/D"
                                                   << "whole C/D" << QString();
        QTest::newRow("case-sensitive") << "reset" << QString() << none.arg("reset");
        QTest::newRow("leading slash whole only") << "/X"
                                                  << "slash X" << QString();
        QTest::newRow("leading slash not qualified") << "/Reset" << QString() << none.arg("/Reset");
        QTest::newRow("empty name") << "" << QString() << none.arg("");
    }

    void findLibraryCommand()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, error);
        MainWindow w;
        // This command has neither name nor text, so it can only be found under the title
        // "(empty)". The note is there to recognise it, because its empty text would look just
        // like a default Command.
        Command blank = command(QString(), QString());
        blank.note = QStringLiteral("blank");
        w.setCommandLibrary(
            library({{QStringLiteral("A"), {command("Reset", "A-RST"), command("B", "A-B")}},
                     {QStringLiteral("B"), {command("Reset", "B-RST"), command("", "AT+RST")}},
                     {QStringLiteral("X"),
                      {command("A/B", "X-A/B"), command("C/D", "whole C/D"),
                       command("/X", "slash X"), blank}}}),
            false);
        Command found;
        QString message;
        const bool ok = w.findLibraryCommand(name, &found, &message);
        // The error column decides the outcome: a row with an empty error must succeed and must
        // leave message empty, and any other row must fail with exactly that text.
        QCOMPARE(ok, error.isEmpty());
        QCOMPARE(message, error);
        if (ok && name == QLatin1String("(empty)"))
            QCOMPARE(found.note, QStringLiteral("blank"));
        else if (ok)
            QCOMPARE(found.text, text);
    }

    // A refused start gives the "Run Sequence" box with the pane's reason; an index
    // outside the library gives nothing.
    void refusedSequence()
    {
        // The pane is never started here, so the sequence at index 0 has a valid index and is
        // still refused.
        MainWindow w;
        w.setCommandLibrary(library({}, {QStringLiteral("Boot")}), false);
        FakePrompts prompts;
        w.runLibrarySequence(1);
        w.runLibrarySequence(-1);
        // Checked before the valid call, so the single box counted below can come only from index
        // 0.
        QVERIFY(prompts.calls().isEmpty());
        w.runLibrarySequence(0);
        QCOMPARE(prompts.calls().size(), 1);
        const FakePrompts::Call call = prompts.calls().first();
        QCOMPARE(call.kind, Kind::Message);
        QCOMPARE(call.icon, QMessageBox::Warning);
        QCOMPARE(call.title, QStringLiteral("Run Sequence"));
        // Only the start is compared, because the reason after the colon comes from the pane and
        // is not fixed here.
        QVERIFY2(call.text.startsWith(QStringLiteral("\"Boot\" did not start: ")),
                 qPrintable(call.text));
    }

    // ---- scripts ----

    // One Scripts window, made again after destruction, with the library, the panes and
    // the edits marked and saved.
    void scriptsWindow()
    {
        ScriptLibrary stored;
        stored.scripts << Script{QStringLiteral("first"), QStringLiteral("print(1)")};
        {
            // The inner block destroys the QSettings, which writes its pending changes, before the
            // window is built and reads the script library.
            QSettings s = store();
            ScriptLibraryCodec::save(s, QStringLiteral("ScriptLibrary/"), stored);
        }
        MainWindow w;
        w.show();
        // The name given here is what the port list must show after the pane's number, as "1:
        // ttyQ".
        w.livePortWidgets().first()->applySettings(
            namedSerial(w.livePortWidgets().first(), QStringLiteral("ttyQ")));
        QCOMPARE(w.scriptLibrary(), stored);
        QVERIFY(!w.scriptWindow());
        action(w, "acToolsScripts")->trigger();
        QPointer<ScriptWindow> window = w.scriptWindow();
        QVERIFY(window);
        QCOMPARE(window->parent(), &w);
        QVERIFY(window->isVisible());
        auto *ports = window->findChild<QComboBox *>(QStringLiteral("scriptPortCombo"));
        QVERIFY(ports);
        // Waits for the entry because the list need not be filled the moment the window opens.
        QTRY_COMPARE(ports->count(), 1);
        QCOMPARE(ports->itemText(0), QStringLiteral("1: ttyQ"));
        action(w, "acToolsScripts")->trigger();
        QCOMPARE(w.scriptWindow(), window.data());

        ScriptLibrary edited = stored;
        edited.scripts << Script{QStringLiteral("second"), QStringLiteral("print(2)")};
        // Emitted in place of editing in the window; the handler must install the library, mark
        // the main window and save in one go, since the store is read straight afterwards.
        emit window->libraryEdited(edited);
        QCOMPARE(w.scriptLibrary(), edited);
        QVERIFY(w.isWindowModified());
        {
            QSettings s = store();
            QCOMPARE(ScriptLibraryCodec::load(s, QStringLiteral("ScriptLibrary/")), edited);
        }

        // Deletes the window behind the main window's back. The main window must then report no
        // Scripts window, or the next trigger would use a dead pointer in place of making a new
        // one.
        delete window.data();
        QVERIFY(!w.scriptWindow());
        action(w, "acToolsScripts")->trigger();
        QVERIFY(w.scriptWindow());
        QVERIFY(w.scriptWindow() != window.data());
    }

    // A refused run prints its reason in the Scripts window; an index outside the library
    // or no pane does nothing.
    void refusedScript()
    {
        MainWindow w;
        ScriptLibrary l;
        l.scripts << Script{QStringLiteral("probe"), QStringLiteral("print(1)")};
        w.setScriptLibrary(l, false);
        action(w, "acToolsScripts")->trigger();
        auto *output =
            w.scriptWindow()->findChild<QPlainTextEdit *>(QStringLiteral("scriptOutput"));
        QVERIFY(output);
        // The earlier output is kept for comparison, so the test does not assume that a new
        // Scripts window starts out blank.
        const QString before = output->toPlainText();
        // Each of these two calls has one bad argument: index 1 is past the only script, and the
        // second has a valid index but no pane. Neither may print anything.
        w.runScript(1, w.livePortWidgets().first());
        w.runScript(0, nullptr);
        QCOMPARE(output->toPlainText(), before);
        // Both arguments are valid here, but the pane has not been started. The refusal must go to
        // the output, where the ✗ marks it as a failure.
        emit w.scriptWindow()->runRequested(0, w.livePortWidgets().first());
        QVERIFY(output->toPlainText() != before);
        QVERIFY(output->toPlainText().contains(QStringLiteral("✗")));
    }

    // ---- frame templates ----

    void frameTemplates_data()
    {
        QTest::addColumn<bool>("change");
        QTest::newRow("accepted unchanged") << false;
        QTest::newRow("T1 renamed T2, T3 deleted") << true;
    }

    // An unchanged accept marks and saves nothing; an edit is installed, marked and saved.
    void frameTemplates()
    {
        QFETCH(bool, change);
        const QList<FrameTemplate> stored{frameTemplate("T1"), frameTemplate("T3")};
        {
            QSettings s = store();
            FrameTemplateCodec::save(s, QStringLiteral("FrameTemplateLibrary/"), stored);
        }
        MainWindow w;
        QCOMPARE(w.frameTemplates(), stored);
        {
            // Removes the stored templates after the window has loaded them. The store can then
            // hold the key again only if the dialog's result was saved, which is what the
            // unchanged row checks for.
            QSettings s = store();
            s.remove(QStringLiteral("FrameTemplateLibrary"));
        }
        FakePrompts prompts;
        prompts.answerDialog([&](QDialog *d) {
            auto *dialog = qobject_cast<FrameTemplateDialog *>(d);
            if (!dialog)
                return int(QDialog::Rejected);
            if (change) {
                auto *list = dialog->findChild<QListWidget *>(QStringLiteral("frameTemplateList"));
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("frameTemplateName"));
                // Row 0 is T1, and selecting its whole name makes the typed T2 replace it instead
                // of extending it. Row 1 is T3, which the button then removes, leaving T2 as the
                // only template.
                list->setCurrentRow(0);
                name->selectAll();
                QTest::keyClicks(name, QStringLiteral("T2"));
                list->setCurrentRow(1);
                dialog->findChild<QAbstractButton *>(QStringLiteral("frameTemplateRemove"))
                    ->click();
            }
            // Runs the dialog's own accept and returns the result it set, so the window sees what
            // a press of OK would give it.
            dialog->accept();
            return dialog->result();
        });
        action(w, "acToolsFrameTemplates")->trigger();
        // value(0) gives a default call when no dialog was opened, so the title comparison fails
        // cleanly where first() on an empty list would not.
        QCOMPARE(prompts.calls().value(0).title, QStringLiteral("Frame Templates"));
        QSettings s = store();
        if (!change) {
            QVERIFY(!w.isWindowModified());
            QVERIFY(!FrameTemplateCodec::contains(s, QStringLiteral("FrameTemplateLibrary/")));
            return;
        }
        QVERIFY(w.isWindowModified());
        QCOMPARE(w.frameTemplates().size(), 1);
        QCOMPARE(w.frameTemplates().first().name, QStringLiteral("T2"));
        QCOMPARE(FrameTemplateCodec::load(s, QStringLiteral("FrameTemplateLibrary/")),
                 w.frameTemplates());
    }

    // ---- Modbus builder ----

    void modbusBuilder_data()
    {
        QTest::addColumn<int>("checksum");
        QTest::addColumn<bool>("note");
        QTest::newRow("no checksum") << 0 << false;
        QTest::newRow("appends a checksum") << 1 << true;
    }

    void modbusBuilder()
    {
        QFETCH(int, checksum);
        QFETCH(bool, note);
        MainWindow w;
        w.show();
        SerialPortWidget *pane = w.livePortWidgets().first();
        // Works on a copy of the pane's settings and changes one field, so the other format
        // settings stay as they were when the copy is applied.
        FormatSetting format = pane->formatSettings();
        format.SendChecksum = checksum;
        pane->applyFormatSetting(format);
        action(w, "acToolsModbus")->trigger();
        // The second trigger is deliberate: it must open another builder beside the first, unlike
        // the Scripts action, which keeps a single window.
        action(w, "acToolsModbus")->trigger();
        QList<ModbusBuilderDialog *> builders = w.findChildren<ModbusBuilderDialog *>();
        QCOMPARE(builders.size(), 2);
        for (ModbusBuilderDialog *b : builders) {
            QVERIFY(b->testAttribute(Qt::WA_DeleteOnClose));
            QVERIFY(b->isVisible());
            QVERIFY(!b->isModal());
        }
        // The frame ends in its own Modbus CRC, 84 0A. If the port also appended a checksum on
        // send, the device would receive extra bytes after the frame, hence the note when
        // SendChecksum is not 0.
        emit builders.first()->insertRequested(QStringLiteral("01 03 00 00 00 01 84 0A"));
        QCOMPARE(sendBoxText(pane), QStringLiteral("01 03 00 00 00 01 84 0A"));
        QVERIFY(hexSend(pane));
        QCOMPARE(paneMessage(pane),
                 note ? QStringLiteral("Note: this port appends a checksum on send; the Modbus "
                                       "frame already includes one.")
                      : QString());
        // Delete-on-close takes effect through the event loop, so the test waits for the pointer
        // to clear. The other builder must survive, as the count of one shows.
        QPointer<ModbusBuilderDialog> closed = builders.first();
        closed->close();
        QTRY_VERIFY(closed.isNull());
        QCOMPARE(w.findChildren<ModbusBuilderDialog *>().size(), 1);
    }

    // ---- Auto Reply ----

    void autoReplyTitle_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("named") << "ttyUSB0" << QStringLiteral("Auto Reply — 1: ttyUSB0");
        QTest::newRow("no name") << "" << QStringLiteral("Auto Reply — 1: (not configured)");
    }

    // Titled with the pane's number and name; an unchanged accept marks nothing; a pane's
    // own request opens it for that pane.
    void autoReplyTitle()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        pane->applySettings(namedSerial(pane, name));
        // Clears whatever mark the new pane settings left, so that the check after the dialog sees
        // only the effect of the accept.
        w.setWindowModified(false);
        FakePrompts prompts;
        prompts.answerDialog(QDialog::Accepted);
        action(w, "acToolsAutoReply")->trigger();
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().first().kind, Kind::Dialog);
        QCOMPARE(prompts.calls().first().title, title);
        QVERIFY(!w.isWindowModified());
        // The pane's own request must lead to the same title as the menu action, and so to the
        // same pane number and name.
        emit pane->autoReplyEditRequested();
        QCOMPARE(prompts.calls().size(), 2);
        QCOMPARE(prompts.calls().last().title, title);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
PELORIN_TEST_MAIN(TestMainWindowLibrary)
#include "tst_mainwindow_library.moc"
