// The Sequences tab of the library dialog: sequences, their steps as an indented table and
// the live check of the current sequence. Nothing here runs a sequence.
#include "automation/command_library_dialog.h"

#include "automation/command_library_dialog_p.h"
#include "automation/command_widget_text.h"
#include "automation/sequence_engine.h"
#include "ui/prompts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace commandlibrarydialog;

namespace {

// Every sequence's name in library order, empty and repeated names included.
QStringList sequenceNames(const CommandLibrary &library)
{
    QStringList names;
    names.reserve(library.sequences.size());
    for (const Sequence &sequence : library.sequences)
        names << sequence.name;
    return names;
}

} // namespace

// Builds the page once and wires it. No sequence is put in the widgets here; rebuildSequences and
// rebuildSteps fill them from m_library. The buttons are kept in members because
// updateSequenceButtons switches them on and off with the selection.
void CommandLibraryDialog::buildSequencesTab()
{
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    auto *description =
        new QLabel(tr("A sequence sends commands in order, waits, and checks the replies. It "
                      "runs on the focused port; the receive view records each check and the "
                      "verdict."),
                   page);
    description->setWordWrap(true);
    pageLayout->addWidget(description);
    auto *columns = new QHBoxLayout;
    pageLayout->addLayout(columns, 1);

    m_sequenceList = new QListWidget(page);
    m_sequenceList->setObjectName(QStringLiteral("sequenceList"));
    QPushButton *addSequenceButton =
        actionButton(page, tr("Add"), "addSequenceButton", this, [this] { addSequence(); });
    m_renameSequence = actionButton(page, tr("Rename"), "renameSequenceButton", this,
                                    [this] { renameSequence(); });
    m_removeSequence = actionButton(page, tr("Remove"), "removeSequenceButton", this,
                                    [this] { removeSequence(); });
    m_duplicateSequence = actionButton(page, tr("Duplicate"), "duplicateSequenceButton", this,
                                       [this] { duplicateSequence(); });
    m_sequenceUp =
        actionButton(page, tr("Up"), "moveSequenceUpButton", this, [this] { moveSequence(-1); });
    m_sequenceDown = actionButton(page, tr("Down"), "moveSequenceDownButton", this,
                                  [this] { moveSequence(+1); });
    columns->addLayout(listColumn(page, tr("Sequences:"), m_sequenceList,
                                  {{addSequenceButton, m_renameSequence, m_removeSequence},
                                   {m_duplicateSequence, m_sequenceUp, m_sequenceDown}}));

    m_stepTable = new QTableWidget(0, 2, page);
    m_stepTable->setObjectName(QStringLiteral("stepTable"));
    m_stepTable->setHorizontalHeaderLabels({QStringLiteral("#"), tr("Step")});
    m_stepTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_stepTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    QVBoxLayout *middle = tableColumn(page, tr("Steps:"), m_stepTable);
    m_checkLabel = new QLabel(page);
    m_checkLabel->setObjectName(QStringLiteral("sequenceCheckLabel"));
    m_checkLabel->setWordWrap(true);
    // Plain text keeps Qt from guessing the format, so an error message holding something like
    // "<b>" is shown character by character.
    m_checkLabel->setTextFormat(Qt::PlainText);
    middle->addWidget(m_checkLabel);
    columns->addLayout(middle, 1);

    m_addStep = sideButton(tr("Add Step"), page);
    m_addStep->setObjectName(QStringLiteral("addStepButton"));
    auto *addMenu = new QMenu(m_addStep);
    // The array order is the menu order. An empty text marks the separator, whose kind is never
    // read.
    const struct
    {
        QString text;
        SequenceStepKind kind;
    } entries[] = {
        {tr("Send a Command..."), SequenceStepKind::Send},
        {tr("Expect a Reply..."), SequenceStepKind::Expect},
        {tr("Wait..."), SequenceStepKind::Wait},
        {QString(), SequenceStepKind::Send}, // separator
        {tr("Label..."), SequenceStepKind::Label},
        {tr("Repeat..."), SequenceStepKind::Repeat},
    };
    for (const auto &entry : entries) {
        if (entry.text.isEmpty()) {
            addMenu->addSeparator();
            continue;
        }
        // Copied into a local so that the lambda captures the value; `entries` is gone by the time
        // a menu item is triggered.
        const SequenceStepKind kind = entry.kind;
        connect(addMenu->addAction(entry.text), &QAction::triggered, this,
                [this, kind] { addStep(kind); });
    }
    // With a menu set, pressing the button opens it, so the button needs no click handler of its
    // own.
    m_addStep->setMenu(addMenu);
    m_editStep =
        actionButton(page, tr("Edit..."), "editStepButton", this, [this] { editCurrentStep(); });
    m_duplicateStep = actionButton(page, tr("Duplicate"), "duplicateStepButton", this,
                                   [this] { duplicateStep(); });
    m_removeStep =
        actionButton(page, tr("Remove"), "removeStepButton", this, [this] { removeStep(); });
    m_stepUp =
        actionButton(page, tr("Move Up"), "moveStepUpButton", this, [this] { moveStep(-1); });
    m_stepDown =
        actionButton(page, tr("Move Down"), "moveStepDownButton", this, [this] { moveStep(+1); });
    columns->addLayout(
        buttonColumn({m_addStep, m_editStep, m_duplicateStep, m_removeStep, m_stepUp, m_stepDown}));

    // The page was created without a parent; adding it to the tab widget gives it one, which then
    // owns it and its children.
    m_tabs->addTab(page, tr("Sequences"));

    // While refillList runs, the row notifications describe a half-filled list and are skipped.
    // rebuildSequences calls rebuildSteps itself once the list is complete.
    connect(m_sequenceList, &QListWidget::currentRowChanged, this, [this] {
        if (!m_rebuilding)
            rebuildSteps();
    });
    connect(m_sequenceList, &QListWidget::itemDoubleClicked, this, [this] { renameSequence(); });
    // Selecting another step affects which buttons apply but not the sequence's content, so the
    // check is not repeated here.
    connect(m_stepTable, &QTableWidget::itemSelectionChanged, this,
            [this] { updateSequenceButtons(); });
    connect(m_stepTable, &QTableWidget::cellDoubleClicked, this, [this] { editCurrentStep(); });
}

// Shows the page and makes the given sequence current. An index outside the library still shows
// the page and leaves the current row as it is.
void CommandLibraryDialog::editSequence(int sequence)
{
    showPage(SequencesPage);
    if (sequence >= 0 && sequence < m_library.sequences.size())
        m_sequenceList->setCurrentRow(sequence);
}

// Collects the non-empty labels of the steps before `row`, top-down, repeats included; the step at
// `row` itself is left out. `row` may equal the step count, which covers a step about to be
// appended. For Label "a", Send, Label "b", row 2 gives just "a" and row 3 gives "a" and "b".
QStringList CommandLibraryDialog::labelsAbove(int sequence, int row) const
{
    QStringList labels;
    if (sequence < 0 || sequence >= m_library.sequences.size() || row < 1)
        return labels;
    const QList<SequenceStep> &steps = m_library.sequences.at(sequence).steps;
    const int end = int(qMin<qsizetype>(row, steps.size()));
    for (int i = 0; i < end; ++i) {
        const SequenceStep &step = steps.at(i);
        if (step.kind == SequenceStepKind::Label && !step.label.isEmpty())
            labels << step.label;
    }
    return labels;
}

// Bounded by the library's count rather than the list's, so a result of 0 or more can index
// m_library.sequences directly. No current row gives -1.
int CommandLibraryDialog::currentSequence() const
{
    return rowWithin(m_sequenceList->currentRow(), m_library.sequences.size());
}

// A result of 0 or more also means that currentSequence() is valid, which lets callers test the
// step alone before indexing both lists.
int CommandLibraryDialog::currentStep() const
{
    const int s = currentSequence();
    return s < 0 ? -1
                 : rowWithin(m_stepTable->currentRow(), m_library.sequences.at(s).steps.size());
}

// Has to follow each change to the sequences or their names, so that list rows and library indexes
// agree. An unnamed sequence is listed by position, for instance "Sequence 3" at index 2; that
// text is for display and is not stored in the library.
void CommandLibraryDialog::rebuildSequences()
{
    QStringList names;
    for (int i = 0; i < m_library.sequences.size(); ++i) {
        const QString &name = m_library.sequences.at(i).name;
        names << (name.isEmpty() ? tr("Sequence %1").arg(i + 1) : name);
    }
    refillList(m_sequenceList, names, &m_rebuilding);
    // Called directly because the list's own row notifications were ignored during the refill.
    rebuildSteps();
}

void CommandLibraryDialog::rebuildSteps()
{
    // Read before the table is emptied, since setRowCount(0) loses the current row.
    const int row = m_stepTable->currentRow();
    const int s = currentSequence();
    m_stepTable->setRowCount(0);
    if (s < 0) {
        updateSequenceButtons();
        checkSequence();
        return;
    }
    const QList<SequenceStep> &steps = m_library.sequences.at(s).steps;
    m_stepTable->setRowCount(int(steps.size()));
    // Steps below a Label stand one level deeper; a Repeat closes one level.
    int depth = 0;
    for (int i = 0; i < steps.size(); ++i) {
        const SequenceStep &step = steps.at(i);
        // The level drops before a Repeat's own row is written and rises after a Label's, so the
        // two line up around their body: Label, Send, Repeat get depths 0, 1, 0 and indents of 0,
        // 4 and 0 spaces. A Repeat with no open Label stays at depth 0.
        if (step.kind == SequenceStepKind::Repeat)
            depth = qMax(0, depth - 1);
        m_stepTable->setItem(i, 0, new QTableWidgetItem(QString::number(i + 1)));
        m_stepTable->setItem(i, 1,
                             new QTableWidgetItem(QString(4 * depth, QLatin1Char(' ')) +
                                                  CommandLibraryText::stepSummary(step)));
        if (step.kind == SequenceStepKind::Label)
            ++depth;
    }
    // The old row number is reused, limited to the new table. After removing the last of three
    // steps, row 2 becomes row 1, so a step stays selected.
    selectRowWithin(m_stepTable, row);
    // Needed even though a selection change also updates the buttons: with no steps,
    // selectRowWithin does nothing and may send no signal.
    updateSequenceButtons();
    checkSequence();
}

// Derives each button's state from the current rows and the library's limits. Call it after the
// selection or the number of items changes. With three sequences and the last one current (s = 2,
// m = 3), Up is enabled and Down is not.
void CommandLibraryDialog::updateSequenceButtons()
{
    const int s = currentSequence();
    const int m = int(m_library.sequences.size());
    const int t = currentStep();
    const int k = s >= 0 ? int(m_library.sequences.at(s).steps.size()) : 0;
    m_renameSequence->setEnabled(s >= 0);
    m_removeSequence->setEnabled(s >= 0);
    m_duplicateSequence->setEnabled(s >= 0 && m < CommandLibrary::kMaxSequences);
    m_sequenceUp->setEnabled(s > 0);
    m_sequenceDown->setEnabled(s >= 0 && s < m - 1);
    // Stays enabled without a current sequence, because addStep can create one or fall back to the
    // first.
    m_addStep->setEnabled(s < 0 || k < CommandLibrary::kMaxSteps);
    m_editStep->setEnabled(t >= 0);
    m_removeStep->setEnabled(t >= 0);
    m_duplicateStep->setEnabled(t >= 0 && k < CommandLibrary::kMaxSteps);
    m_stepUp->setEnabled(t > 0);
    m_stepDown->setEnabled(t >= 0 && t < k - 1);
}

// Loads the current sequence into a temporary engine and shows the outcome: a ready line with the
// step count, or the engine's error. The engine is discarded on return and nothing is started.
void CommandLibraryDialog::checkSequence()
{
    const int s = currentSequence();
    if (s < 0) {
        m_checkLabel->clear();
        return;
    }
    const Sequence &sequence = m_library.sequences.at(s);
    // An empty sequence gets a hint on what to do next and is not passed to the engine.
    if (sequence.steps.isEmpty()) {
        m_checkLabel->setStyleSheet(QString());
        m_checkLabel->setText(tr("Add steps with Add Step."));
        return;
    }
    SequenceEngine engine;
    QString error;
    if (engine.load(sequence, m_format, &error)) {
        // Clears the error style that an earlier failed check may have left on the label.
        m_checkLabel->setStyleSheet(QString());
        m_checkLabel->setText(QString(QChar(0x2713)) + QLatin1Char(' ') +
                              tr("Ready to run, %n step(s).", nullptr, int(sequence.steps.size())));
    } else {
        m_checkLabel->setStyleSheet(CommandWidgetText::kErrorStyle);
        m_checkLabel->setText(error);
    }
}

void CommandLibraryDialog::addSequence()
{
    // updateSequenceButtons does not manage this page's Add button, so the limit is enforced here,
    // before the prompt opens.
    if (m_library.sequences.size() >= CommandLibrary::kMaxSequences)
        return;
    const QString name =
        askName(this, tr("New Sequence"), tr("Sequence name:"),
                CommandLibraryText::uniqueName(tr("Sequence"), sequenceNames(m_library)));
    if (name.isEmpty())
        return;
    m_library.sequences.append(Sequence{name, {}});
    rebuildSequences();
    // The refill kept the previous row; moving to the new last row makes the row notification load
    // its steps.
    m_sequenceList->setCurrentRow(int(m_library.sequences.size()) - 1);
}

void CommandLibraryDialog::renameSequence()
{
    const int s = currentSequence();
    if (s < 0)
        return;
    const QString name =
        askName(this, tr("Rename Sequence"), tr("Sequence name:"), m_library.sequences.at(s).name);
    // Empty means cancelled or blank, and the old name stays. A name already used by another
    // sequence is accepted.
    if (name.isEmpty())
        return;
    m_library.sequences[s].name = name;
    rebuildSequences();
}

void CommandLibraryDialog::duplicateSequence()
{
    const int s = currentSequence();
    if (s < 0 || m_library.sequences.size() >= CommandLibrary::kMaxSequences)
        return;
    // A full copy, steps included, taken before the insertion changes the list it comes from.
    Sequence copy = m_library.sequences.at(s);
    copy.name = CommandLibraryText::uniqueName(copy.name, sequenceNames(m_library));
    m_library.sequences.insert(s + 1, copy);
    rebuildSequences();
    m_sequenceList->setCurrentRow(s + 1);
}

// Asks for confirmation when the sequence has steps; an empty one goes at once.
void CommandLibraryDialog::removeSequence()
{
    const int s = currentSequence();
    if (s < 0)
        return;
    const Sequence &sequence = m_library.sequences.at(s);
    if (!sequence.steps.isEmpty()) {
        const QString question = tr("Remove the sequence \"%1\"?").arg(sequence.name);
        if (Prompts::instance().question(this, tr("Remove Sequence"),
                                         CommandWidgetText::literal(question)) != QMessageBox::Yes)
            return;
    }
    // `sequence` refers into this list and must not be used after this line.
    m_library.sequences.removeAt(s);
    rebuildSequences();
}

void CommandLibraryDialog::moveSequence(int delta)
{
    // With no current sequence the index is -1, and at either end the target falls outside the
    // list; both return -1 and change nothing. Moving row 0 by -1 is such a case.
    const int target = moveWithin(&m_library.sequences, currentSequence(), delta);
    if (target < 0)
        return;
    rebuildSequences();
    // Follows the moved sequence, so that repeated clicks keep moving the same one.
    m_sequenceList->setCurrentRow(target);
}

// Inserts a new step of `kind` below the current one, once the editor is accepted. An empty
// library first gets a sequence to hold it.
void CommandLibraryDialog::addStep(SequenceStepKind kind)
{
    if (m_library.sequences.isEmpty()) {
        m_library.sequences.append(Sequence{tr("Sequence"), {}});
        rebuildSequences();
    }
    // The library has at least one sequence by now, so falling back to index 0 when none is
    // current is in range.
    const int s = qMax(0, currentSequence());
    if (m_library.sequences.at(s).steps.size() >= CommandLibrary::kMaxSteps)
        return;
    const int t = currentStep();
    // With row 1 of four current, the new step goes to index 2; with no current step it goes to
    // the end.
    const int position = t >= 0 ? t + 1 : int(m_library.sequences.at(s).steps.size());
    SequenceStep step;
    step.kind = kind;
    if (kind == SequenceStepKind::Label)
        step.label = tr("again");
    // Given the labels above the insertion point, not above the current step, so a current Label
    // directly before the new step is included.
    SequenceStepDialog editor(step, m_library, labelsAbove(s, position), m_format, this);
    if (Prompts::instance().execDialog(&editor) != QDialog::Accepted)
        return;
    m_library.sequences[s].steps.insert(position, editor.step());
    rebuildSteps();
    // rebuildSteps restored the earlier row, so the new step has to be selected afterwards.
    selectRowWithin(m_stepTable, position);
}

void CommandLibraryDialog::editCurrentStep()
{
    const int s = currentSequence();
    const int t = currentStep();
    if (t < 0)
        return;
    // The editor's result is written back on acceptance; until then the library keeps the old
    // step.
    SequenceStepDialog editor(m_library.sequences.at(s).steps.at(t), m_library, labelsAbove(s, t),
                              m_format, this);
    if (Prompts::instance().execDialog(&editor) != QDialog::Accepted)
        return;
    m_library.sequences[s].steps[t] = editor.step();
    rebuildSteps();
}

void CommandLibraryDialog::duplicateStep()
{
    const int s = currentSequence();
    const int t = currentStep();
    if (t < 0 || m_library.sequences.at(s).steps.size() >= CommandLibrary::kMaxSteps)
        return;
    // Copied by value, since at() returns a reference into the list that the insertion is about to
    // change.
    const SequenceStep copy = m_library.sequences.at(s).steps.at(t);
    m_library.sequences[s].steps.insert(t + 1, copy);
    rebuildSteps();
    selectRowWithin(m_stepTable, t + 1);
}

void CommandLibraryDialog::removeStep()
{
    const int s = currentSequence();
    const int t = currentStep();
    if (t < 0)
        return;
    m_library.sequences[s].steps.removeAt(t);
    // The row number is kept, so the step that followed the removed one becomes current, or the
    // new last step if there was none.
    rebuildSteps();
}

void CommandLibraryDialog::moveStep(int delta)
{
    const int s = currentSequence();
    // Checked here because sequences[s] is indexed before moveWithin can reject anything; a
    // missing current step is left to moveWithin.
    if (s < 0)
        return;
    const int target = moveWithin(&m_library.sequences[s].steps, currentStep(), delta);
    if (target < 0)
        return;
    rebuildSteps();
    selectRowWithin(m_stepTable, target);
}
