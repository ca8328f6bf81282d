// The Sequences tab of the library dialog: sequences, their steps as an indented table and
// the live check of the current sequence. Nothing here runs a sequence.
#include "automation/command_library_dialog.h"

#include "app/prompts.h"
#include "automation/command_library_dialog_p.h"
#include "automation/command_widget_text.h"
#include "automation/sequence_engine.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using commandlibrarydialog::askName;
using commandlibrarydialog::configureItemTable;
using commandlibrarydialog::kListMaxWidth;
using commandlibrarydialog::selectRowWithin;
using commandlibrarydialog::sideButton;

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

    auto *left = new QVBoxLayout;
    left->addWidget(new QLabel(tr("Sequences:"), page));
    m_sequenceList = new QListWidget(page);
    m_sequenceList->setObjectName(QStringLiteral("sequenceList"));
    m_sequenceList->setMaximumWidth(kListMaxWidth);
    left->addWidget(m_sequenceList, 1);
    auto *row1 = new QHBoxLayout;
    QPushButton *addSequenceButton = sideButton(tr("Add"), page);
    addSequenceButton->setObjectName(QStringLiteral("addSequenceButton"));
    m_renameSequence = sideButton(tr("Rename"), page);
    m_renameSequence->setObjectName(QStringLiteral("renameSequenceButton"));
    m_removeSequence = sideButton(tr("Remove"), page);
    m_removeSequence->setObjectName(QStringLiteral("removeSequenceButton"));
    row1->addWidget(addSequenceButton);
    row1->addWidget(m_renameSequence);
    row1->addWidget(m_removeSequence);
    left->addLayout(row1);
    auto *row2 = new QHBoxLayout;
    m_duplicateSequence = sideButton(tr("Duplicate"), page);
    m_duplicateSequence->setObjectName(QStringLiteral("duplicateSequenceButton"));
    m_sequenceUp = sideButton(tr("Up"), page);
    m_sequenceUp->setObjectName(QStringLiteral("moveSequenceUpButton"));
    m_sequenceDown = sideButton(tr("Down"), page);
    m_sequenceDown->setObjectName(QStringLiteral("moveSequenceDownButton"));
    row2->addWidget(m_duplicateSequence);
    row2->addWidget(m_sequenceUp);
    row2->addWidget(m_sequenceDown);
    left->addLayout(row2);
    columns->addLayout(left);

    auto *middle = new QVBoxLayout;
    middle->addWidget(new QLabel(tr("Steps:"), page));
    m_stepTable = new QTableWidget(0, 2, page);
    m_stepTable->setObjectName(QStringLiteral("stepTable"));
    m_stepTable->setHorizontalHeaderLabels({QStringLiteral("#"), tr("Step")});
    m_stepTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_stepTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    configureItemTable(m_stepTable);
    middle->addWidget(m_stepTable, 1);
    m_checkLabel = new QLabel(page);
    m_checkLabel->setObjectName(QStringLiteral("sequenceCheckLabel"));
    m_checkLabel->setWordWrap(true);
    m_checkLabel->setTextFormat(Qt::PlainText);
    middle->addWidget(m_checkLabel);
    columns->addLayout(middle, 1);

    auto *right = new QVBoxLayout;
    m_addStep = sideButton(tr("Add Step"), page);
    m_addStep->setObjectName(QStringLiteral("addStepButton"));
    auto *addMenu = new QMenu(m_addStep);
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
        const SequenceStepKind kind = entry.kind;
        connect(addMenu->addAction(entry.text), &QAction::triggered, this,
                [this, kind] { addStep(kind); });
    }
    m_addStep->setMenu(addMenu);
    m_editStep = sideButton(tr("Edit..."), page);
    m_editStep->setObjectName(QStringLiteral("editStepButton"));
    m_duplicateStep = sideButton(tr("Duplicate"), page);
    m_duplicateStep->setObjectName(QStringLiteral("duplicateStepButton"));
    m_removeStep = sideButton(tr("Remove"), page);
    m_removeStep->setObjectName(QStringLiteral("removeStepButton"));
    m_stepUp = sideButton(tr("Move Up"), page);
    m_stepUp->setObjectName(QStringLiteral("moveStepUpButton"));
    m_stepDown = sideButton(tr("Move Down"), page);
    m_stepDown->setObjectName(QStringLiteral("moveStepDownButton"));
    for (QPushButton *button :
         {m_addStep, m_editStep, m_duplicateStep, m_removeStep, m_stepUp, m_stepDown})
        right->addWidget(button);
    right->addStretch(1);
    columns->addLayout(right);

    m_tabs->addTab(page, tr("Sequences"));

    connect(m_sequenceList, &QListWidget::currentRowChanged, this, [this] {
        if (!m_rebuilding)
            rebuildSteps();
    });
    connect(m_sequenceList, &QListWidget::itemDoubleClicked, this, [this] { renameSequence(); });
    connect(addSequenceButton, &QPushButton::clicked, this, [this] { addSequence(); });
    connect(m_renameSequence, &QPushButton::clicked, this, [this] { renameSequence(); });
    connect(m_duplicateSequence, &QPushButton::clicked, this, [this] { duplicateSequence(); });
    connect(m_removeSequence, &QPushButton::clicked, this, [this] { removeSequence(); });
    connect(m_sequenceUp, &QPushButton::clicked, this, [this] { moveSequence(-1); });
    connect(m_sequenceDown, &QPushButton::clicked, this, [this] { moveSequence(+1); });
    connect(m_stepTable, &QTableWidget::itemSelectionChanged, this,
            [this] { updateSequenceButtons(); });
    connect(m_stepTable, &QTableWidget::cellDoubleClicked, this, [this] { editCurrentStep(); });
    connect(m_editStep, &QPushButton::clicked, this, [this] { editCurrentStep(); });
    connect(m_duplicateStep, &QPushButton::clicked, this, [this] { duplicateStep(); });
    connect(m_removeStep, &QPushButton::clicked, this, [this] { removeStep(); });
    connect(m_stepUp, &QPushButton::clicked, this, [this] { moveStep(-1); });
    connect(m_stepDown, &QPushButton::clicked, this, [this] { moveStep(+1); });
}

void CommandLibraryDialog::editSequence(int sequence)
{
    showPage(SequencesPage);
    if (sequence >= 0 && sequence < m_library.sequences.size())
        m_sequenceList->setCurrentRow(sequence);
}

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

int CommandLibraryDialog::currentSequence() const
{
    const int row = m_sequenceList->currentRow();
    return row >= 0 && row < m_library.sequences.size() ? row : -1;
}

int CommandLibraryDialog::currentStep() const
{
    const int s = currentSequence();
    if (s < 0)
        return -1;
    const int row = m_stepTable->currentRow();
    return row >= 0 && row < m_library.sequences.at(s).steps.size() ? row : -1;
}

void CommandLibraryDialog::rebuildSequences()
{
    const int row = m_sequenceList->currentRow();
    m_rebuilding = true;
    m_sequenceList->clear();
    for (int i = 0; i < m_library.sequences.size(); ++i) {
        const QString &name = m_library.sequences.at(i).name;
        m_sequenceList->addItem(name.isEmpty() ? tr("Sequence %1").arg(i + 1) : name);
    }
    m_rebuilding = false;
    if (!m_library.sequences.isEmpty())
        m_sequenceList->setCurrentRow(qBound(0, row, int(m_library.sequences.size()) - 1));
    rebuildSteps();
}

void CommandLibraryDialog::rebuildSteps()
{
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
        if (step.kind == SequenceStepKind::Repeat)
            depth = qMax(0, depth - 1);
        m_stepTable->setItem(i, 0, new QTableWidgetItem(QString::number(i + 1)));
        m_stepTable->setItem(i, 1,
                             new QTableWidgetItem(QString(4 * depth, QLatin1Char(' ')) +
                                                  CommandLibraryText::stepSummary(step)));
        if (step.kind == SequenceStepKind::Label)
            ++depth;
    }
    selectRowWithin(m_stepTable, row);
    updateSequenceButtons();
    checkSequence();
}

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
    m_addStep->setEnabled(s < 0 || k < CommandLibrary::kMaxSteps);
    m_editStep->setEnabled(t >= 0);
    m_removeStep->setEnabled(t >= 0);
    m_duplicateStep->setEnabled(t >= 0 && k < CommandLibrary::kMaxSteps);
    m_stepUp->setEnabled(t > 0);
    m_stepDown->setEnabled(t >= 0 && t < k - 1);
}

void CommandLibraryDialog::checkSequence()
{
    const int s = currentSequence();
    if (s < 0) {
        m_checkLabel->clear();
        return;
    }
    const Sequence &sequence = m_library.sequences.at(s);
    if (sequence.steps.isEmpty()) {
        m_checkLabel->setStyleSheet(QString());
        m_checkLabel->setText(tr("Add steps with Add Step."));
        return;
    }
    SequenceEngine engine;
    QString error;
    if (engine.load(sequence, m_format, &error)) {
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
    if (m_library.sequences.size() >= CommandLibrary::kMaxSequences)
        return;
    const QString name =
        askName(this, tr("New Sequence"), tr("Sequence name:"),
                CommandLibraryText::uniqueName(tr("Sequence"), sequenceNames(m_library)));
    if (name.isEmpty())
        return;
    m_library.sequences.append(Sequence{name, {}});
    rebuildSequences();
    m_sequenceList->setCurrentRow(int(m_library.sequences.size()) - 1);
}

void CommandLibraryDialog::renameSequence()
{
    const int s = currentSequence();
    if (s < 0)
        return;
    const QString name =
        askName(this, tr("Rename Sequence"), tr("Sequence name:"), m_library.sequences.at(s).name);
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
    Sequence copy = m_library.sequences.at(s);
    copy.name = CommandLibraryText::uniqueName(copy.name, sequenceNames(m_library));
    m_library.sequences.insert(s + 1, copy);
    rebuildSequences();
    m_sequenceList->setCurrentRow(s + 1);
}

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
    m_library.sequences.removeAt(s);
    rebuildSequences();
}

void CommandLibraryDialog::moveSequence(int delta)
{
    const int s = currentSequence();
    const int target = s + delta;
    if (s < 0 || target < 0 || target >= m_library.sequences.size())
        return;
    m_library.sequences.move(s, target);
    rebuildSequences();
    m_sequenceList->setCurrentRow(target);
}

void CommandLibraryDialog::addStep(SequenceStepKind kind)
{
    if (m_library.sequences.isEmpty()) {
        m_library.sequences.append(Sequence{tr("Sequence"), {}});
        rebuildSequences();
    }
    const int s = qMax(0, currentSequence());
    if (m_library.sequences.at(s).steps.size() >= CommandLibrary::kMaxSteps)
        return;
    const int t = currentStep();
    const int position = t >= 0 ? t + 1 : int(m_library.sequences.at(s).steps.size());
    SequenceStep step;
    step.kind = kind;
    if (kind == SequenceStepKind::Label)
        step.label = tr("again");
    SequenceStepDialog editor(step, m_library, labelsAbove(s, position), m_format, this);
    if (Prompts::instance().execDialog(&editor) != QDialog::Accepted)
        return;
    m_library.sequences[s].steps.insert(position, editor.step());
    rebuildSteps();
    selectRowWithin(m_stepTable, position);
}

void CommandLibraryDialog::editCurrentStep()
{
    const int s = currentSequence();
    const int t = currentStep();
    if (t < 0)
        return;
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
    rebuildSteps();
}

void CommandLibraryDialog::moveStep(int delta)
{
    const int s = currentSequence();
    const int t = currentStep();
    const int target = t + delta;
    if (t < 0 || target < 0 || target >= m_library.sequences.at(s).steps.size())
        return;
    m_library.sequences[s].steps.move(t, target);
    rebuildSteps();
    selectRowWithin(m_stepTable, target);
}
