/*
 * Tests the Sequences page of CommandLibraryDialog through its widgets: a test fills a
 * CommandLibrary, opens the dialog on it, finds the page's widgets through SequencesTab, clicks,
 * and compares the widgets and dialog.library() with what is expected. Prompts and the step editor
 * are answered by FakePrompts, whose answers have to be queued before the click that opens them.
 * The tests share no state, since each builds its library, dialog and prompts as locals. Slots
 * ending in _data supply the rows for the slot of the same name, as Qt Test runs them.
 */
#include "automation/command_library_dialog.h"

#include "automation/sequence_engine.h"
#include "command_widgets_test_support.h"
#include "port/settings_service.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

using namespace commandtests;
using testsupport::FakePrompts;
using Kind = testsupport::FakePrompts::Kind;
using K = SequenceStepKind;

namespace {

// Has to match the context the dialog looks its own strings up in, or ui() would return the source
// text while the dialog shows a translation.
const char *const kContext = "CommandLibraryDialog";
const QString kError = QStringLiteral("color: #c0392b;");

QString ui(const char *source)
{
    return QCoreApplication::translate(kContext, source);
}

// The same settings go to the dialog and, in checkLine(), to the engine, so both judge a sequence
// under equal conditions.
FormatSetting port()
{
    return SettingsService::defaultFormatSettings();
}

Sequence sequenceOf(const QString &name, const QList<K> &kinds)
{
    Sequence sequence{name, {}};
    for (K kind : kinds)
        sequence.steps << stepOf(kind);
    return sequence;
}

// Finds the page's widgets by object name and keeps plain pointers to them. The dialog owns the
// widgets, so a SequencesTab must not be used after its dialog is gone. A name that is not found
// leaves a null pointer, which pageAsBuilt() checks for.
struct SequencesTab : NamedButtons
{
    explicit SequencesTab(CommandLibraryDialog &d) : NamedButtons(&d)
    {
        list = d.findChild<QListWidget *>("sequenceList");
        steps = d.findChild<QTableWidget *>("stepTable");
        check = d.findChild<QLabel *>("sequenceCheckLabel");
    }
    // Enabled: rename, remove, duplicate, up, down; add step, edit, duplicate, remove,
    // move up, move down.
    QList<bool> states() const
    {
        return enabled({"renameSequenceButton", "removeSequenceButton", "duplicateSequenceButton",
                        "moveSequenceUpButton", "moveSequenceDownButton", "addStepButton",
                        "editStepButton", "duplicateStepButton", "removeStepButton",
                        "moveStepUpButton", "moveStepDownButton"});
    }
    QStringList names() const { return listTexts(list); }
    // Triggers the "Add Step" menu entry with that text.
    void addStep(const QString &entry) const
    {
        // The editor opens while trigger() runs, so its answer has to be queued with
        // answerDialog() before addStep() is called.
        for (QAction *action : (*this)["addStepButton"]->menu()->actions()) {
            if (action->text() == entry) {
                action->trigger();
                return;
            }
        }
        QFAIL(qPrintable("no menu entry " + entry));
    }

    QListWidget *list = nullptr;
    QTableWidget *steps = nullptr;
    QLabel *check = nullptr;
};

QStringList namesOf(const CommandLibrary &library)
{
    QStringList names;
    for (const Sequence &sequence : library.sequences)
        names << sequence.name;
    return names;
}

// An answer for the step editor: records what it offered and presses OK or Cancel.
struct StepEditorAnswer
{
    // The step as the editor offered it when it opened, before a test changes one of the editor's
    // fields.
    SequenceStep step;
    QStringList loopTargets;
    // Stays false when no step editor opened, which lets a test tell that case from an editor that
    // offered no labels.
    bool seen = false;
};

// Returns a handler that FakePrompts runs when the dialog opens. It keeps the pointer, so the
// StepEditorAnswer has to live until the prompt has been answered.
std::function<int(QDialog *)> answerStep(StepEditorAnswer *seen, int result)
{
    return [seen, result](QDialog *dialog) {
        auto *editor = qobject_cast<SequenceStepDialog *>(dialog);
        if (!editor)
            return int(QDialog::Rejected);
        seen->seen = true;
        seen->step = editor->step();
        auto *targets = dialog->findChild<QComboBox *>("stepLoopTargetBox");
        // Entry 0 of the box is left out. For a step with no label above it the recorded list is
        // then empty, as editingAStepOffersTheLabelsAboveIt() expects.
        for (int i = 1; i < targets->count(); ++i)
            seen->loopTargets << targets->itemData(i).toString();
        return result;
    };
}

} // namespace

class TestSequencesPage : public QObject
{
    Q_OBJECT

private slots:
    void pageAsBuilt()
    {
        CommandLibraryDialog dialog(CommandLibrary(), port());
        auto *tabs = dialog.findChild<QTabWidget *>("commandLibraryTabs");
        QWidget *page = tabs->widget(1);
        QCOMPARE(tabs->tabText(1), ui("Sequences"));
        SequencesTab tab(dialog);
        QVERIFY(tab.list && tab.steps && tab.check);
        QCOMPARE(tab.list->maximumWidth(), 200);
        QVERIFY(page->isAncestorOf(tab.list));
        QStringList labels;
        for (QLabel *label : page->findChildren<QLabel *>())
            labels << label->text();
        QVERIFY(labels.contains(
            ui("A sequence sends commands in order, waits, and checks the replies. It runs on "
               "the focused port; the receive view records each check and the verdict.")));
        QVERIFY(labels.contains(ui("Sequences:")));
        QVERIFY(labels.contains(ui("Steps:")));
        QCOMPARE(tab.steps->columnCount(), 2);
        QCOMPARE(tab.steps->horizontalHeaderItem(0)->text(), QString("#"));
        QCOMPARE(tab.steps->horizontalHeaderItem(1)->text(), ui("Step"));
        QCOMPARE(tab.steps->horizontalHeader()->sectionResizeMode(0),
                 QHeaderView::ResizeToContents);
        QCOMPARE(tab.steps->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
        QCOMPARE(tab.steps->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(tab.steps->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(tab.steps->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(tab.steps->verticalHeader()->isHidden());
        QVERIFY(tab.check->wordWrap());
        // Plain text keeps markup in a message, such as a label typed with angle brackets, from
        // being rendered.
        QCOMPARE(tab.check->textFormat(), Qt::PlainText);
        const QList<QPair<const char *, QString>> texts = {
            {"addSequenceButton", ui("Add")},         {"renameSequenceButton", ui("Rename")},
            {"removeSequenceButton", ui("Remove")},   {"duplicateSequenceButton", ui("Duplicate")},
            {"moveSequenceUpButton", ui("Up")},       {"moveSequenceDownButton", ui("Down")},
            {"addStepButton", ui("Add Step")},        {"editStepButton", ui("Edit...")},
            {"duplicateStepButton", ui("Duplicate")}, {"removeStepButton", ui("Remove")},
            {"moveStepUpButton", ui("Move Up")},      {"moveStepDownButton", ui("Move Down")}};
        for (const auto &[name, text] : texts) {
            QVERIFY2(tab[name], name);
            QCOMPARE(tab[name]->text(), text);
            // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could
            // then press one of them.
            QVERIFY(!tab[name]->autoDefault());
        }
        QMenu *menu = tab["addStepButton"]->menu();
        QVERIFY(menu);
        QStringList entries;
        for (QAction *action : menu->actions())
            entries << (action->isSeparator() ? QString("-") : action->text());
        QCOMPARE(entries, QStringList({ui("Send a Command..."), ui("Expect a Reply..."),
                                       ui("Wait..."), "-", ui("Label..."), ui("Repeat...")}));
    }

    // With no sequence to add to, Add Step is still enabled: it creates a sequence as well as
    // opening the editor. Cancelling the editor leaves that new, empty sequence in the library.
    void emptyLibrary()
    {
        FakePrompts prompts;
        CommandLibraryDialog dialog(CommandLibrary(), port());
        SequencesTab tab(dialog);
        QCOMPARE(tab.list->count(), 0);
        QCOMPARE(tab.steps->rowCount(), 0);
        QCOMPARE(tab.check->text(), QString());
        QCOMPARE(tab.states(), QList<bool>({false, false, false, false, false, true, false, false,
                                            false, false, false}));
        QVERIFY(tab["addSequenceButton"]->isEnabled());

        StepEditorAnswer seen;
        prompts.answerDialog(answerStep(&seen, QDialog::Rejected));
        tab.addStep(ui("Wait..."));
        QVERIFY(seen.seen);
        QCOMPARE(prompts.calls().at(0).text, QString("sequenceStepDialog"));
        QCOMPARE(seen.step.kind, K::Wait);
        QCOMPARE(seen.step.ms, 1000);
        QCOMPARE(namesOf(dialog.library()), QStringList({ui("Sequence")}));
        QCOMPARE(tab.list->currentRow(), 0);
        QCOMPARE(tab.check->text(), ui("Add steps with Add Step."));
        QCOMPARE(tab.check->styleSheet(), QString());
    }

    // The number is the position counted from one among all sequences, not among the unnamed ones:
    // the third entry shows as Sequence 3 though it is the first without a name.
    void unnamedSequencesAreNumbered()
    {
        CommandLibrary library;
        library.sequences << Sequence{"A", {}} << Sequence{"B", {}} << Sequence{"", {}};
        CommandLibraryDialog dialog(library, port());
        SequencesTab tab(dialog);
        QCOMPARE(tab.names(), QStringList({"A", "B", ui("Sequence %1").arg(3)}));
    }

    // Each Label opens a level of four spaces for the rows below it, and a Repeat closes one level
    // before its own row is written.
    void indents_data()
    {
        QTest::addColumn<QList<K>>("kinds");
        QTest::addColumn<QList<int>>("indents");
        // Label stands at 0 and opens a level, Send and Wait stand at 4, Repeat closes the level
        // and is back at 0, and so is the Send after it.
        QTest::newRow("label loop") << QList<K>{K::Label, K::Send, K::Wait, K::Repeat, K::Send}
                                    << QList<int>{0, 4, 4, 0, 0};
        // The second Label is already at 4 and Send at 8; the first Repeat returns to 4 and the
        // second to 0. Each Repeat thus lines up with the Label whose level it closes.
        QTest::newRow("nested") << QList<K>{K::Label, K::Label, K::Send, K::Repeat, K::Repeat}
                                << QList<int>{0, 4, 8, 4, 0};
        // A Repeat with no open level must not push the indent below zero: it stays at 0, the
        // Label after it is at 0, and Send is at 4.
        QTest::newRow("repeat first")
            << QList<K>{K::Repeat, K::Label, K::Send} << QList<int>{0, 0, 4};
    }

    void indents()
    {
        QFETCH(QList<K>, kinds);
        QFETCH(QList<int>, indents);
        CommandLibrary library;
        library.sequences << sequenceOf("S", kinds);
        CommandLibraryDialog dialog(library, port());
        SequencesTab tab(dialog);
        QCOMPARE(tab.steps->rowCount(), kinds.size());
        for (int i = 0; i < kinds.size(); ++i) {
            QCOMPARE(tab.steps->item(i, 0)->text(), QString::number(i + 1));
            QCOMPARE(tab.steps->item(i, 1)->text(),
                     QString(indents.at(i), ' ') +
                         CommandLibraryText::stepSummary(library.sequences[0].steps[i]));
        }
    }

    // The row is exclusive: labelsAbove(sequence, row) looks at steps 0 to row - 1. Labels keep
    // their order and their duplicates, and empty ones are dropped. A row past the end counts as
    // the end; a negative row or a sequence index out of range gives an empty list.
    void labelsAbove_data()
    {
        QTest::addColumn<int>("sequence");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("labels");
        // Steps: Label again, Label "", Send, Label retry, Label again, Repeat.
        QTest::newRow("all above the end") << 0 << 6 << QStringList{"again", "retry", "again"};
        QTest::newRow("past the end") << 0 << 60 << QStringList{"again", "retry", "again"};
        QTest::newRow("first only") << 0 << 1 << QStringList{"again"};
        QTest::newRow("empty skipped") << 0 << 3 << QStringList{"again"};
        QTest::newRow("row 0") << 0 << 0 << QStringList();
        QTest::newRow("negative row") << 0 << -1 << QStringList();
        QTest::newRow("negative sequence") << -1 << 3 << QStringList();
        QTest::newRow("sequence past the end") << 4 << 3 << QStringList();
    }

    void labelsAbove()
    {
        QFETCH(int, sequence);
        QFETCH(int, row);
        Sequence s{"S",
                   {stepOf(K::Label, "again"), stepOf(K::Label, ""), stepOf(K::Send),
                    stepOf(K::Label, "retry"), stepOf(K::Label, "again"),
                    stepOf(K::Repeat, "again")}};
        CommandLibrary library;
        library.sequences << s;
        CommandLibraryDialog dialog(library, port());
        QTEST(dialog.labelsAbove(sequence, row), "labels");
    }

    // The check line follows the selected sequence: a mark and the step count when it loads, the
    // engine's message in the error style when it does not, and a hint when it has no steps.
    // Moving the selection is enough to refresh it.
    void checkLine()
    {
        CommandLibrary library;
        library.sequences << sequenceOf("Three", {K::Send, K::Expect, K::Wait})
                          << sequenceOf("One", {K::Send})
                          << Sequence{"Broken", {stepOf(K::Send), stepOf(K::Repeat, "nowhere")}}
                          << Sequence{"Empty", {}};
        CommandLibraryDialog dialog(library, port());
        SequencesTab tab(dialog);
        const QString mark = QString(QChar(0x2713)) + " ";
        QCOMPARE(tab.check->text(), mark + counted(kContext, "Ready to run, %n step(s).", 3));
        QCOMPARE(tab.check->styleSheet(), QString());
        tab.list->setCurrentRow(1);
        QCOMPARE(tab.check->text(), mark + counted(kContext, "Ready to run, %n step(s).", 1));
        tab.list->setCurrentRow(2);
        // The expected message is taken from SequenceEngine itself, loaded with the same sequence
        // and settings, so the test does not fix its wording.
        SequenceEngine engine;
        QString error;
        QVERIFY(!engine.load(library.sequences[2], port(), &error));
        QCOMPARE(tab.check->text(), error);
        QCOMPARE(tab.check->styleSheet(), kError);
        // Going from a sequence with an error to one that loads has to clear the error style and
        // not only replace the text.
        tab.list->setCurrentRow(0);
        QCOMPARE(tab.check->styleSheet(), QString());
        tab.list->setCurrentRow(3);
        QCOMPARE(tab.check->text(), ui("Add steps with Add Step."));
    }

    void addStepGoesBelowTheCurrentStep()
    {
        FakePrompts prompts;
        CommandLibrary library;
        library.sequences << sequenceOf("S", {K::Send, K::Wait, K::Send, K::Wait, K::Send});
        CommandLibraryDialog dialog(library, port());
        SequencesTab tab(dialog);
        // Row 1 is current, so the new step is expected at index 2, and the former steps 2 to 4
        // move down by one.
        tab.steps->setCurrentCell(1, 0);
        StepEditorAnswer seen;
        // answerStep() records the editor as it opened. Its return value is dropped, because the
        // wait time is changed afterwards and OK is pressed here.
        prompts.answerDialog([&](QDialog *d) {
            answerStep(&seen, QDialog::Accepted)(d);
            d->findChild<QSpinBox *>("stepWaitSpin")->setValue(4321);
            return int(QDialog::Accepted);
        });
        tab.addStep(ui("Wait..."));
        QCOMPARE(dialog.library().sequences[0].steps.size(), 6);
        QCOMPARE(dialog.library().sequences[0].steps[2].ms, 4321);
        QCOMPARE(tab.steps->currentRow(), 2);

        // With no step selected the new step goes to the end.
        tab.steps->setCurrentCell(-1, -1);
        tab.steps->clearSelection();
        QCOMPARE(tab.steps->currentRow(), -1);
        prompts.answerDialog(QDialog::Accepted);
        tab.addStep(ui("Send a Command..."));
        QCOMPARE(dialog.library().sequences[0].steps.size(), 7);
        QCOMPARE(tab.steps->currentRow(), 6);
    }

    void newStepsCarryTheDefaults_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("kind");
        QTest::newRow("send") << "Send a Command..." << int(K::Send);
        QTest::newRow("expect") << "Expect a Reply..." << int(K::Expect);
        QTest::newRow("wait") << "Wait..." << int(K::Wait);
        QTest::newRow("label") << "Label..." << int(K::Label);
        QTest::newRow("repeat") << "Repeat..." << int(K::Repeat);
    }

    // The editor is filled with defaults on all its pages, not just on the one for the chosen
    // kind, so the test reads the same fields for every kind and then cancels.
    void newStepsCarryTheDefaults()
    {
        QFETCH(QString, entry);
        QFETCH(int, kind);
        FakePrompts prompts;
        CommandLibrary library;
        library.sequences << Sequence{"S", {}};
        CommandLibraryDialog dialog(library, port());
        SequencesTab tab(dialog);
        SequenceStep offered;
        prompts.answerDialog([&](QDialog *d) {
            auto *editor = qobject_cast<SequenceStepDialog *>(d);
            auto *kindBox = d->findChild<QComboBox *>("stepKindBox");
            if (!editor || kindBox->currentData().toInt() != kind)
                return int(QDialog::Rejected);
            // Read every page as it was filled, whatever the kind.
            offered.kind = K(kind);
            offered.ms = d->findChild<QSpinBox *>("stepWaitSpin")->value();
            offered.loopCount = d->findChild<QSpinBox *>("stepLoopCountSpin")->value();
            offered.label = d->findChild<QLineEdit *>("stepLabelEdit")->text();
            offered.pattern = d->findChild<QLineEdit *>("stepPatternEdit")->text();
            offered.command = d->findChild<CommandEditor *>()->command();
            return int(QDialog::Rejected);
        });
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid during translate().
        tab.addStep(QCoreApplication::translate(kContext, entry.toUtf8().constData()));
        QCOMPARE(prompts.pending(), 0);
        QCOMPARE(int(offered.kind), kind);
        QCOMPARE(offered.ms, 1000);
        QCOMPARE(offered.loopCount, 2);
        QCOMPARE(offered.pattern, QString());
        QCOMPARE(offered.command, Command());
        // Only a new Label gets a proposed name; for the other four kinds the label field is
        // empty.
        QCOMPARE(offered.label, kind == int(K::Label) ? ui("again") : QString());
        QCOMPARE(dialog.library().sequences[0].steps.size(), 0); // cancelled
    }

    // A new step goes below the selected row, so the labels offered are those above index selected
    // + 1.
    void labelsOfferedToANewRepeat_data()
    {
        QTest::addColumn<int>("selected"); // -1 none
        QTest::addColumn<QStringList>("offered");
        // Steps: Label again, Label retry, Send.
        QTest::newRow("below the last step") << 2 << QStringList{"again", "retry"};
        // Selected row 0 means insertion at index 1. The label retry, at index 1 until then, would
        // end up below the new Repeat and is not offered.
        QTest::newRow("below the first label") << 0 << QStringList{"again"};
    }

    void labelsOfferedToANewRepeat()
    {
        QFETCH(int, selected);
        QFETCH(QStringList, offered);
        FakePrompts prompts;
        CommandLibrary library;
        library.sequences << Sequence{
            "S", {stepOf(K::Label, "again"), stepOf(K::Label, "retry"), stepOf(K::Send)}};
        CommandLibraryDialog dialog(library, port());
        SequencesTab tab(dialog);
        tab.steps->setCurrentCell(selected, 0);
        StepEditorAnswer seen;
        prompts.answerDialog(answerStep(&seen, QDialog::Rejected));
        tab.addStep(ui("Repeat..."));
        QVERIFY(seen.seen);
        QCOMPARE(seen.loopTargets, offered);
    }

    void editingAStepOffersTheLabelsAboveIt()
    {
        FakePrompts prompts;
        CommandLibrary library;
        library.sequences << Sequence{"S",
                                      {stepOf(K::Label, "again"), stepOf(K::Label, "retry"),
                                       stepOf(K::Send), stepOf(K::Repeat, "retry")}};
        CommandLibraryDialog dialog(library, port());
        SequencesTab tab(dialog);
        StepEditorAnswer first;
        prompts.answerDialog(answerStep(&first, QDialog::Rejected));
        tab["editStepButton"]->click(); // row 0 is current
        QVERIFY(first.seen);
        // Row 0 is the label again itself; a step's own label does not count as above it, so
        // nothing is offered.
        QCOMPARE(first.loopTargets, QStringList());
        QCOMPARE(first.step, library.sequences[0].steps[0]);

        tab.steps->setCurrentCell(3, 0);
        StepEditorAnswer repeat;
        // Only the loop count is changed before OK, so the check on the label below shows that the
        // untouched target survives the edit.
        prompts.answerDialog([&](QDialog *d) {
            answerStep(&repeat, QDialog::Accepted)(d);
            d->findChild<QSpinBox *>("stepLoopCountSpin")->setValue(7);
            return int(QDialog::Accepted);
        });
        // The signal is emitted directly in place of a mouse double click. It must open the editor
        // for row 3 as the Edit button does for the current row.
        emit tab.steps->cellDoubleClicked(3, 1);
        QCOMPARE(repeat.loopTargets, QStringList({"again", "retry"}));
        QCOMPARE(dialog.library().sequences[0].steps[3].loopCount, 7);
        QCOMPARE(dialog.library().sequences[0].steps[3].label, QString("retry"));
        QCOMPARE(tab.steps->currentRow(), 3);
    }

    void duplicateRemoveAndMoveSteps()
    {
        CommandLibrary library;
        library.sequences << Sequence{
            "S", {stepOf(K::Label, "again"), stepOf(K::Send), stepOf(K::Repeat, "again")}};
        CommandLibraryDialog dialog(library, port());
        SequencesTab tab(dialog);
        QVERIFY(!tab["moveStepUpButton"]->isEnabled());
        tab["duplicateStepButton"]->click();
        const QList<SequenceStep> &steps = dialog.library().sequences[0].steps;
        QCOMPARE(steps.size(), 4);
        QCOMPARE(steps[1], steps[0]); // the copy bears the same label
        QCOMPARE(tab.steps->currentRow(), 1);

        // Moving the Repeat above its label keeps its target; the check line tells.
        tab.steps->setCurrentCell(3, 0);
        QVERIFY(!tab["moveStepDownButton"]->isEnabled());
        // The current row follows the moved step, so three clicks carry the same Repeat from row 3
        // to row 0.
        tab["moveStepUpButton"]->click();
        tab["moveStepUpButton"]->click();
        tab["moveStepUpButton"]->click();
        QCOMPARE(tab.steps->currentRow(), 0);
        QCOMPARE(dialog.library().sequences[0].steps[0], stepOf(K::Repeat, "again"));
        QCOMPARE(tab.check->styleSheet(), kError);
        tab["moveStepDownButton"]->click();
        QCOMPARE(tab.steps->currentRow(), 1);

        // Row 3 is the Send. Removing the last row leaves no row 3, so the step above it, row 2,
        // becomes current.
        tab.steps->setCurrentCell(3, 0);
        tab["removeStepButton"]->click();
        QCOMPARE(dialog.library().sequences[0].steps.size(), 3);
        QCOMPARE(tab.steps->currentRow(), 2);
        // Removing a row that has others below it keeps the row number: the next step slides up
        // into row 0.
        tab.steps->setCurrentCell(0, 0);
        tab["removeStepButton"]->click();
        QCOMPARE(tab.steps->currentRow(), 0);
        QCOMPARE(dialog.library().sequences[0].steps.size(), 2);
    }

    // Names typed for Add and Rename are trimmed; a blank name or Cancel adds nothing. The queued
    // answers are used in order, one for each prompt.
    void sequencePrompts()
    {
        FakePrompts prompts;
        CommandLibrary library;
        library.sequences << Sequence{"Sequence", {}} << Sequence{"Boot", {}};
        CommandLibraryDialog dialog(library, port());
        SequencesTab tab(dialog);
        prompts.answerText("  Soak  ");
        tab["addSequenceButton"]->click();
        QCOMPARE(prompts.calls().at(0).title, ui("New Sequence"));
        QCOMPARE(prompts.calls().at(0).text, ui("Sequence name:"));
        QCOMPARE(prompts.calls().at(0).proposed, QString("Sequence (2)"));
        QCOMPARE(namesOf(dialog.library()), QStringList({"Sequence", "Boot", "Soak"}));
        QCOMPARE(tab.list->currentRow(), 2);
        QCOMPARE(tab.check->text(), ui("Add steps with Add Step."));

        prompts.answerText("   ");
        tab["addSequenceButton"]->click();
        prompts.answerText("X", false);
        tab["addSequenceButton"]->click();
        QCOMPARE(dialog.library().sequences.size(), 3);

        tab.list->setCurrentRow(1);
        prompts.answerText(" Start ");
        tab["renameSequenceButton"]->click();
        QCOMPARE(prompts.calls().last().title, ui("Rename Sequence"));
        QCOMPARE(prompts.calls().last().proposed, QString("Boot"));
        QCOMPARE(namesOf(dialog.library()), QStringList({"Sequence", "Start", "Soak"}));
        QCOMPARE(tab.list->currentRow(), 1);
        prompts.answerText("Again");
        emit tab.list->itemDoubleClicked(tab.list->item(1));
        QCOMPARE(namesOf(dialog.library()), QStringList({"Sequence", "Again", "Soak"}));
        // All five queued answers were used, so the blank and the cancelled one did open a prompt
        // too.
        QCOMPARE(prompts.pending(), 0);
    }

    // The copy goes directly below its source, gets a number that is still free in its name and
    // becomes current.
    void duplicateSequence()
    {
        CommandLibrary library;
        library.sequences << sequenceOf("Boot", {K::Send, K::Wait}) << Sequence{"Next", {}};
        CommandLibraryDialog dialog(library, port());
        SequencesTab tab(dialog);
        tab["duplicateSequenceButton"]->click();
        QCOMPARE(namesOf(dialog.library()), QStringList({"Boot", "Boot (2)", "Next"}));
        QCOMPARE(tab.list->currentRow(), 1);
        QCOMPARE(dialog.library().sequences[1].steps, library.sequences[0].steps);
        tab.list->setCurrentRow(0);
        tab["duplicateSequenceButton"]->click();
        // Boot (2) exists by now, so the second copy is named Boot (3). It stands above Boot (2)
        // because it too goes directly below Boot.
        QCOMPARE(namesOf(dialog.library()), QStringList({"Boot", "Boot (3)", "Boot (2)", "Next"}));
        QCOMPARE(tab.list->currentRow(), 1);
    }

    // An answer of -1 means that no prompt is expected and none is queued.
    void removeSequence_data()
    {
        QTest::addColumn<bool>("withSteps");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("removed");
        QTest::newRow("no steps, no question") << false << -1 << true;
        QTest::newRow("yes") << true << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << true << int(QMessageBox::No) << false;
        // Escape is played as NoButton, which must count as No.
        QTest::newRow("escape") << true << int(QMessageBox::NoButton) << false;
    }

    void removeSequence()
    {
        QFETCH(bool, withSteps);
        QFETCH(int, answer);
        QFETCH(bool, removed);
        CommandLibrary library;
        // The markup in the name of the second sequence has to reach the user as typed in the
        // question, not as italics.
        library.sequences << Sequence{"A", {}}
                          << sequenceOf("<i>B</i>", withSteps ? QList<K>{K::Wait} : QList<K>{})
                          << Sequence{"C", {}};
        FakePrompts prompts;
        // NoButton has the value 0, so the comparison has to include it; otherwise the escape row
        // would queue no answer.
        if (answer >= 0)
            prompts.answerButton(QMessageBox::StandardButton(answer));
        CommandLibraryDialog dialog(library, port());
        SequencesTab tab(dialog);
        tab.list->setCurrentRow(1);
        tab["removeSequenceButton"]->click();
        if (!withSteps) {
            QCOMPARE(prompts.calls().size(), 0);
        } else {
            QCOMPARE(prompts.calls().size(), 1);
            QCOMPARE(prompts.calls().at(0).title, ui("Remove Sequence"));
            QCOMPARE(prompts.calls().at(0).buttons, QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(shownText(prompts.calls().at(0).text),
                     ui("Remove the sequence \"%1\"?").arg("<i>B</i>"));
        }
        QCOMPARE(namesOf(dialog.library()),
                 removed ? QStringList({"A", "C"}) : QStringList({"A", "<i>B</i>", "C"}));
        // Row 1 is current in both outcomes: either B stays there or C has moved up into its
        // place.
        QCOMPARE(tab.list->currentRow(), 1);
    }

    // The sequence has no steps, so no question is asked and the test needs no FakePrompts.
    void removingTheLastSequenceEmptiesThePage()
    {
        CommandLibrary library;
        library.sequences << sequenceOf("Only", {});
        CommandLibraryDialog dialog(library, port());
        SequencesTab tab(dialog);
        QCOMPARE(tab.check->text(), ui("Add steps with Add Step."));
        tab["removeSequenceButton"]->click();
        QCOMPARE(tab.list->count(), 0);
        QCOMPARE(tab.steps->rowCount(), 0);
        QCOMPARE(tab.check->text(), QString());
    }

    // Order and current row through the clicks: A B C at 0, B A C at 1, B C A at 2, then up again
    // to B A C at 1. Up is disabled on the first row and Down on the last.
    void moveSequenceKeepsTheSelection()
    {
        CommandLibrary library;
        library.sequences << Sequence{"A", {}} << Sequence{"B", {}} << Sequence{"C", {}};
        CommandLibraryDialog dialog(library, port());
        SequencesTab tab(dialog);
        QVERIFY(!tab["moveSequenceUpButton"]->isEnabled());
        tab["moveSequenceDownButton"]->click();
        QCOMPARE(namesOf(dialog.library()), QStringList({"B", "A", "C"}));
        QCOMPARE(tab.list->currentRow(), 1);
        tab["moveSequenceDownButton"]->click();
        QCOMPARE(tab.list->currentRow(), 2);
        QVERIFY(!tab["moveSequenceDownButton"]->isEnabled());
        tab["moveSequenceUpButton"]->click();
        QCOMPARE(namesOf(dialog.library()), QStringList({"B", "A", "C"}));
        QCOMPARE(tab.list->currentRow(), 1);
    }

    // A library takes up to 256 sequences and a sequence up to 1000 steps. At the limit, adding
    // and duplicating stop, while editing, removing and moving steps go on, as they do not raise
    // the count.
    void limits()
    {
        FakePrompts prompts;
        CommandLibrary library;
        library.sequences = QList<Sequence>(256, Sequence{"S", {}});
        library.sequences[0] = sequenceOf("Long", QList<K>(1000, K::Wait));
        CommandLibraryDialog dialog(library, port());
        SequencesTab tab(dialog);
        tab["addSequenceButton"]->click();
        QCOMPARE(prompts.calls().size(), 0);
        QCOMPARE(dialog.library().sequences.size(), 256);
        QVERIFY(!tab["duplicateSequenceButton"]->isEnabled());
        QVERIFY(!tab["addStepButton"]->isEnabled());
        QVERIFY(!tab["duplicateStepButton"]->isEnabled());
        QVERIFY(tab["editStepButton"]->isEnabled());
        QVERIFY(tab["removeStepButton"]->isEnabled());
        QVERIFY(tab["moveStepDownButton"]->isEnabled());
        tab["moveStepDownButton"]->click();
        QCOMPARE(tab.steps->currentRow(), 1);
        tab["removeStepButton"]->click();
        QVERIFY(tab["addStepButton"]->isEnabled());
        QVERIFY(tab["duplicateStepButton"]->isEnabled());
        // The step limit counts per sequence: this one is empty and takes steps although the
        // library itself is full.
        tab.list->setCurrentRow(1);
        QVERIFY(tab["addStepButton"]->isEnabled());
        QCOMPARE(tab.steps->rowCount(), 0);
    }

    // With three sequences the valid indexes are 0 to 2; -1 and 3 leave the first sequence
    // selected instead.
    void editSequence_data()
    {
        QTest::addColumn<int>("sequence");
        QTest::addColumn<int>("current");
        QTest::newRow("third") << 2 << 2;
        QTest::newRow("negative") << -1 << 0;
        QTest::newRow("past the end") << 3 << 0;
    }

    void editSequence()
    {
        QFETCH(int, sequence);
        FakePrompts prompts;
        CommandLibrary library;
        library.sequences << sequenceOf("A", {K::Send}) << sequenceOf("B", {K::Send})
                          << sequenceOf("C", {K::Send, K::Wait});
        CommandLibraryDialog dialog(library, port());
        dialog.editSequence(sequence);
        SequencesTab tab(dialog);
        QCOMPARE(dialog.findChild<QTabWidget *>()->currentIndex(), 1);
        QTEST(tab.list->currentRow(), "current");
        QCOMPARE(prompts.calls().size(), 0); // no editor opens
        // C is the only one with two steps, so two rows show that the table follows the selection.
        if (sequence == 2)
            QCOMPARE(tab.steps->rowCount(), 2);
    }
};

// The Q_OBJECT class is declared in this .cpp file, so the code that moc generates for it is
// included below, after the class.
PELORIN_TEST_MAIN(TestSequencesPage)
#include "tst_command_library_dialog_sequences.moc"
