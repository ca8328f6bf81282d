// The command editor, its dialog and the sequence step editor of the library dialog.
#include "automation/command_library_dialog.h"

#include "automation/command_library_dialog_p.h"
#include "automation/command_widget_text.h"
#include "port/message_codec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QVBoxLayout>

using commandlibrarydialog::formPage;
using commandlibrarydialog::selectData;

namespace {

// The forms that edit a single command or a single sequence step. Both work the same way: the
// widgets are filled from a copy, a change in them runs refresh(), and refresh() reads the widgets
// back through command() or step() and checks the result. CommandEditor reports each refresh with
// changed(). The two dialogs listen to it to enable or disable OK, and the step dialog embeds the
// compact editor as its Send page. The library is not changed here; the caller reads the finished
// command or step after the dialog was accepted.
constexpr int kEditorMinWidth = 520;
constexpr int kStepDialogMinWidth = 560;
// One hour (3600 s of 1000 ms), the upper limit for both the pause of a Wait step and the time
// limit of an Expect step.
constexpr int kMaxMs = 3600000;
// The upper limit of a Repeat count. The lower end, 0, is shown as "Until stopped".
constexpr int kMaxLoops = 1000000;

// The grey comes from disabling the label, so it follows the palette of the current style. Plain
// text format keeps Qt from reading a hint as markup.
QLabel *greyHint(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setEnabled(false);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The arrows move by 100 ms, but other values can be typed. 0 is allowed, and the Expect page
// gives it a meaning of its own.
QSpinBox *msSpin(const QString &objectName, QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(objectName);
    spin->setRange(0, kMaxMs);
    spin->setSingleStep(100);
    spin->setSuffix(QStringLiteral(" ms"));
    return spin;
}

// The layout of the page stack. The size policies below make its size hint that of the page
// shown, but Qt's stacked layout asks every page, hidden ones too, for its height for a
// width once one of them has word-wrapped text, so the tallest page would set the height of
// all. Here only the page shown counts.
class PageStackLayout : public QStackedLayout
{
public:
    using QStackedLayout::QStackedLayout;

    // There is no current widget until the first page is added, hence the null test here and
    // below.
    bool hasHeightForWidth() const override
    {
        return currentWidget() && currentWidget()->hasHeightForWidth();
    }
    int heightForWidth(int width) const override
    {
        // -1 is Qt's value for a height that does not depend on the width.
        return currentWidget() ? currentWidget()->heightForWidth(width) : -1;
    }
};

// Preferred for the page shown, ignored height for the others, so that the stack (and the
// dialog around it) takes the height of the page shown.
void sizePagesTo(QStackedLayout *pages)
{
    for (int i = 0; i < pages->count(); ++i) {
        const bool shown = i == pages->currentIndex();
        // Only the height is ignored. The width still counts for hidden pages, so the hinted width
        // is that of the widest page and does not jump when another kind is chosen.
        pages->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                        shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    // A hidden page's new policy does not reach the stack by itself.
    pages->invalidate();
    // Tells the layout around the stack that its size hint has changed; otherwise the dialog would
    // go on using the old one.
    pages->parentWidget()->updateGeometry();
}

} // namespace

// ---- CommandEditor ----

CommandEditor::CommandEditor(const FormatSetting &portFormat, bool full, QWidget *parent)
    : QWidget(parent), m_format(portFormat)
{
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("commandNameEdit"));
    m_name->setPlaceholderText(tr("Shown on the button, e.g. Version"));
    form->addRow(tr("Name:"), m_name);

    m_formatBox = new QComboBox(this);
    m_formatBox->setObjectName(QStringLiteral("commandFormatBox"));
    // The item data is the value stored in Command::format. refresh() relies on 1 meaning hex.
    m_formatBox->addItem(tr("Text"), 0);
    m_formatBox->addItem(tr("Hex"), 1);
    form->addRow(tr("Format:"), m_formatBox);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("commandTextEdit"));
    // Tab moves on to the next field instead of entering a tab character; in a text command a tab
    // is written as \t.
    m_text->setTabChangesFocus(true);
    // Room for four lines plus 12 pixels: with a line spacing of 16 that makes 4 * 16 + 12 = 76.
    m_text->setFixedHeight(4 * m_text->fontMetrics().lineSpacing() + 12);
    form->addRow(tr("Sends:"), m_text);

    m_hint = greyHint(QString(), this);
    form->addRow(m_hint);

    m_lineEnding = new QComboBox(this);
    m_lineEnding->setObjectName(QStringLiteral("commandLineEndingBox"));
    // The numbers are the values stored in the command. Entries are selected and read by them, so
    // the order shown may change but the numbers may not. -1 follows the port, which differs from
    // 0, no line ending at all.
    m_lineEnding->addItem(tr("As the port's send settings"), -1);
    m_lineEnding->addItem(tr("None"), 0);
    // Shown as written, backslash and letter, in every language.
    m_lineEnding->addItem(QStringLiteral("CR (\\r)"), 1);
    m_lineEnding->addItem(QStringLiteral("LF (\\n)"), 2);
    m_lineEnding->addItem(QStringLiteral("CR LF (\\r\\n)"), 3);
    m_lineEnding->addItem(QStringLiteral("LF CR (\\n\\r)"), 4);
    form->addRow(tr("Line ending:"), m_lineEnding);

    m_checksum = new QComboBox(this);
    m_checksum->setObjectName(QStringLiteral("commandChecksumBox"));
    // As with the line ending, the data is what the command stores: -1 follows the port, 0 appends
    // nothing.
    m_checksum->addItem(tr("As the port's send settings"), -1);
    m_checksum->addItem(tr("None"), 0);
    m_checksum->addItem(tr("Checksum-8 (SUM)"), 1);
    m_checksum->addItem(tr("XOR (BCC)"), 2);
    m_checksum->addItem(tr("CRC-8"), 3);
    m_checksum->addItem(tr("CRC-16/MODBUS"), 4);
    m_checksum->addItem(tr("CRC-32"), 5);
    form->addRow(tr("Append checksum:"), m_checksum);

    // In the compact form both pointers stay null, so setCommand() and command() test them before
    // use.
    if (full) {
        m_shortcut = new QKeySequenceEdit(this);
        m_shortcut->setObjectName(QStringLiteral("commandShortcutEdit"));
        m_shortcut->setClearButtonEnabled(true);
        m_shortcut->setToolTip(tr("Sends the command to the focused port from anywhere in the "
                                  "window, e.g. Ctrl+1."));
        // One key combination only. Qt 6.4 has no maximum sequence length, so anything
        // after the first combination is dropped as soon as it is typed.
        connect(m_shortcut, &QKeySequenceEdit::keySequenceChanged, this,
                [this](const QKeySequence &sequence) {
                    // Setting the shortened sequence emits the signal again, this time with a
                    // count of 1, which ends the recursion. "Ctrl+1, Ctrl+2" becomes "Ctrl+1".
                    if (sequence.count() > 1)
                        m_shortcut->setKeySequence(QKeySequence(sequence[0]));
                });
        form->addRow(tr("Shortcut:"), m_shortcut);

        m_note = new QLineEdit(this);
        m_note->setPlaceholderText(tr("Optional, shown as the tool tip"));
        form->addRow(tr("Note:"), m_note);
    }

    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("commandPreview"));
    m_preview->setWordWrap(true);
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(m_preview);

    // Connected only now because refresh() reads all the inputs and writes to the hint and the
    // preview, so these must exist first.
    connect(m_name, &QLineEdit::textChanged, this, &CommandEditor::refresh);
    connect(m_formatBox, &QComboBox::currentIndexChanged, this, &CommandEditor::refresh);
    connect(m_text, &QPlainTextEdit::textChanged, this, &CommandEditor::refresh);
    connect(m_lineEnding, &QComboBox::currentIndexChanged, this, &CommandEditor::refresh);
    connect(m_checksum, &QComboBox::currentIndexChanged, this, &CommandEditor::refresh);
    // Gives the hint, the preview and m_sendable a state that fits the empty form, before any
    // setCommand().
    refresh();
}

// Fills the form and then refreshes once. Without the blockers each field would start its own
// refresh, encoding a mix of the old and the new command and emitting changed() for it.
void CommandEditor::setCommand(const Command &command)
{
    {
        // The blockers last until the end of the inner block, so the fields report again by the
        // time refresh() runs.
        const QSignalBlocker b1(m_name), b2(m_formatBox), b3(m_text), b4(m_lineEnding),
            b5(m_checksum);
        m_name->setText(command.name);
        selectData(m_formatBox, command.format);
        m_text->setPlainText(command.text);
        selectData(m_lineEnding, command.lineEnding);
        selectData(m_checksum, command.checksum);
        if (m_shortcut) {
            // This also silences the handler that cuts a sequence to one combination, so the cut
            // is made by hand below.
            const QSignalBlocker b6(m_shortcut);
            // Portable text does not depend on language or platform. command() writes the same
            // form, so a shortcut survives the round trip.
            QKeySequence sequence =
                QKeySequence::fromString(command.shortcut, QKeySequence::PortableText);
            if (sequence.count() > 1)
                sequence = QKeySequence(sequence[0]);
            m_shortcut->setKeySequence(sequence);
        }
        if (m_note)
            m_note->setText(command.note);
    }
    refresh();
}

// Builds the command from the widgets as they stand. Name and note are trimmed, but the text is
// not, because spaces at its ends may be meant to be sent.
Command CommandEditor::command() const
{
    Command command;
    command.name = m_name->text().trimmed();
    command.format = m_formatBox->currentData().toInt();
    command.text = m_text->toPlainText();
    command.lineEnding = m_lineEnding->currentData().toInt();
    command.checksum = m_checksum->currentData().toInt();
    if (m_shortcut) {
        // The edit reports a sequence only once typing pauses; until then it may hold more
        // than the one combination that is kept.
        QKeySequence sequence = m_shortcut->keySequence();
        if (sequence.count() > 1)
            sequence = QKeySequence(sequence[0]);
        command.shortcut = sequence.toString(QKeySequence::PortableText);
    }
    if (m_note)
        command.note = m_note->text().trimmed();
    return command;
}

void CommandEditor::refresh()
{
    const Command current = command();
    const bool hex = current.format == 1;
    m_hint->setText(hex ? tr("Bytes in hex, two digits each, e.g. 01 03 00 00 00 01.")
                        : tr("Text. \\r \\n \\t and \\xHH stand for the bytes they name; each "
                             "new line gets the line ending below."));
    // The choice is disabled for hex but keeps its value, so it is still there after a switch back
    // to text.
    m_lineEnding->setEnabled(!hex);
    const EncodeSendResult result = CommandLibraryText::encode(current, m_format);
    if (result.ok) {
        // Encoding can succeed and still yield no bytes. Such a command gets a normal preview but
        // does not count as sendable.
        m_sendable = !result.bytes.isEmpty();
        // Clears the error style that an earlier failed refresh may have left on the label.
        m_preview->setStyleSheet(QString());
        m_preview->setText(
            tr("On the focused port this sends %n byte(s): %1", nullptr, int(result.bytes.size()))
                .arg(MessageCodec::toHexString(result.bytes).trimmed()));
    } else {
        m_sendable = false;
        m_preview->setStyleSheet(CommandWidgetText::kErrorStyle);
        m_preview->setText(result.error);
    }
    // Emitted last, because receivers call isSendable() at once and need the new value.
    emit changed();
}

// ---- CommandEditDialog ----

CommandEditDialog::CommandEditDialog(const Command &command, const FormatSetting &portFormat,
                                     QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("commandEditDialog"));
    setWindowTitle(tr("Command"));
    auto *layout = new QVBoxLayout(this);
    m_editor = new CommandEditor(portFormat, true, this);
    layout->addWidget(m_editor);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected before setCommand(), whose refresh emits changed() and so sets the first state of
    // OK. The refresh in the editor's constructor came too early for this.
    connect(m_editor, &CommandEditor::changed, this,
            [this] { m_ok->setEnabled(m_editor->isSendable()); });
    m_editor->setCommand(command);
    // Measured after the command is in place, so that the hint includes its preview. A hinted
    // width of 480 is raised to 520, while 600 is kept.
    const QSize hint = sizeHint();
    resize(qMax(hint.width(), kEditorMinWidth), hint.height());
}

Command CommandEditDialog::command() const
{
    return m_editor->command();
}

// ---- SequenceStepDialog ----

SequenceStepDialog::SequenceStepDialog(const SequenceStep &step, const CommandLibrary &library,
                                       const QList<QString> &labels,
                                       const FormatSetting &portFormat, QWidget *parent)
    : QDialog(parent), m_library(library), m_format(portFormat)
{
    setObjectName(QStringLiteral("sequenceStepDialog"));
    setWindowTitle(tr("Sequence Step"));
    auto *layout = new QVBoxLayout(this);

    auto *top = new QFormLayout;
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("stepKindBox"));
    // The data is the numeric value of the kind, which also serves as the page index. The pages
    // below must therefore be added in the order of the enum values.
    m_kind->addItem(tr("Send a command"), int(SequenceStepKind::Send));
    m_kind->addItem(tr("Wait"), int(SequenceStepKind::Wait));
    m_kind->addItem(tr("Expect a reply"), int(SequenceStepKind::Expect));
    m_kind->addItem(tr("Repeat"), int(SequenceStepKind::Repeat));
    m_kind->addItem(tr("Label"), int(SequenceStepKind::Label));
    top->addRow(tr("Step:"), m_kind);
    layout->addLayout(top);

    auto *stack = new QWidget(this);
    stack->setObjectName(QStringLiteral("stepPages"));
    // Created on the stack widget, which becomes the layout's parent; sizePagesTo() reaches it
    // through parentWidget().
    m_pages = new PageStackLayout(stack);
    m_pages->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack);

    // Send
    auto *sendPage = new QWidget;
    auto *sendLayout = new QVBoxLayout(sendPage);
    sendLayout->setContentsMargins(0, 0, 0, 0);
    auto *sendForm = new QFormLayout;
    sendForm->setContentsMargins(0, 0, 0, 0);
    m_fromLibrary = new QComboBox(sendPage);
    m_fromLibrary->setObjectName(QStringLiteral("stepFromLibraryBox"));
    m_fromLibrary->setToolTip(tr("Copies a library command into this step. The step keeps its "
                                 "own copy, so the sequence still works when it is handed "
                                 "over."));
    // Up to 64 x 256 entries: filled in one go, and sized by a typical name rather than by
    // measuring every entry.
    auto *entries = new QStandardItemModel(m_fromLibrary);
    QList<QStandardItem *> items;
    items.reserve(library.commandCount() + 1);
    const auto entry = [](const QString &text, int data) {
        auto *item = new QStandardItem(text);
        item->setData(data, Qt::UserRole);
        return item;
    };
    // -1 marks the entry that copies nothing; real entries have data of 0 or more.
    items << entry(tr("(type it below)"), -1);
    // Group and command index share one number. Group 3, command 5 is stored as 3 * 65536 + 5 =
    // 196613, and copyFromLibrary() takes it apart again. This works as long as a group holds
    // fewer than 65536 commands.
    for (int g = 0; g < library.groups.size(); ++g) {
        const CommandGroup &group = library.groups.at(g);
        for (int i = 0; i < group.commands.size(); ++i)
            items << entry(QStringLiteral("%1 / %2").arg(
                               group.name, CommandLibraryText::commandTitle(group.commands.at(i))),
                           g * 65536 + i);
    }
    entries->appendColumn(items);
    m_fromLibrary->setModel(entries);
    m_fromLibrary->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_fromLibrary->setMinimumContentsLength(32);
    // A count of 1 means that only the "type it below" entry exists and there is nothing to copy.
    m_fromLibrary->setEnabled(m_fromLibrary->count() > 1);
    sendForm->addRow(tr("Copy from library:"), m_fromLibrary);
    sendLayout->addLayout(sendForm);
    // The compact form: a step has no use for a shortcut or a note of its own.
    m_editor = new CommandEditor(portFormat, false, sendPage);
    sendLayout->addWidget(m_editor);
    sendLayout->addStretch(1);
    m_pages->addWidget(sendPage);

    // Wait
    QWidget *waitPage = nullptr;
    QFormLayout *waitForm = formPage(&waitPage);
    m_wait = msSpin(QStringLiteral("stepWaitSpin"), waitPage);
    waitForm->addRow(tr("Pause for:"), m_wait);
    m_pages->addWidget(waitPage);

    // Expect
    QWidget *expectPage = nullptr;
    QFormLayout *expectForm = formPage(&expectPage);
    m_match = new QComboBox(expectPage);
    m_match->addItem(tr("Text"), int(AutoReplyMatch::Text));
    m_match->addItem(tr("Hex"), int(AutoReplyMatch::Hex));
    m_match->addItem(tr("Wildcard"), int(AutoReplyMatch::Wildcard));
    m_match->addItem(tr("Regular expression"), int(AutoReplyMatch::RegularExpression));
    expectForm->addRow(tr("Match:"), m_match);
    m_pattern = new QLineEdit(expectPage);
    m_pattern->setObjectName(QStringLiteral("stepPatternEdit"));
    expectForm->addRow(tr("Pattern:"), m_pattern);
    m_matchHint = greyHint(QString(), expectPage);
    expectForm->addRow(m_matchHint);
    m_check = new QLabel(expectPage);
    m_check->setWordWrap(true);
    m_check->setTextFormat(Qt::PlainText);
    m_check->setTextInteractionFlags(Qt::TextSelectableByMouse);
    expectForm->addRow(m_check);
    m_timeout = msSpin(QStringLiteral("stepTimeoutSpin"), expectPage);
    // A spin box shows this text in place of its minimum, so a limit of 0 ms reads "No limit".
    m_timeout->setSpecialValueText(tr("No limit"));
    expectForm->addRow(tr("Within:"), m_timeout);
    m_continueOnFail =
        new QCheckBox(tr("If nothing matches in time, record the failure and go on"), expectPage);
    expectForm->addRow(m_continueOnFail);
    expectForm->addRow(greyHint(tr("Looks at what the port received since the last Send step. A "
                                   "match uses up the bytes it covers."),
                                expectPage));
    m_pages->addWidget(expectPage);

    // Repeat
    QWidget *repeatPage = nullptr;
    QFormLayout *repeatForm = formPage(&repeatPage);
    m_loopTarget = new QComboBox(repeatPage);
    m_loopTarget->setObjectName(QStringLiteral("stepLoopTargetBox"));
    // The start of the sequence is stored as a Repeat step with an empty label.
    m_loopTarget->addItem(tr("The start of the sequence"), QString());
    for (const QString &label : labels) {
        // Several Label steps may share a name. It is offered once, since the step stores the name
        // and could not tell them apart.
        if (m_loopTarget->findData(label) < 0)
            m_loopTarget->addItem(tr("Label \"%1\"").arg(label), label);
    }
    repeatForm->addRow(tr("Go back to:"), m_loopTarget);
    m_loopCount = new QSpinBox(repeatPage);
    m_loopCount->setObjectName(QStringLiteral("stepLoopCountSpin"));
    m_loopCount->setRange(0, kMaxLoops);
    m_loopCount->setSuffix(tr(" times in all"));
    m_loopCount->setSpecialValueText(tr("Until stopped"));
    repeatForm->addRow(tr("Run the steps:"), m_loopCount);
    repeatForm->addRow(greyHint(tr("The steps from the label down to this one run this many times "
                                   "in all; then the sequence carries on below."),
                                repeatPage));
    m_pages->addWidget(repeatPage);

    // Label
    QWidget *labelPage = nullptr;
    QFormLayout *labelForm = formPage(&labelPage);
    m_labelName = new QLineEdit(labelPage);
    m_labelName->setObjectName(QStringLiteral("stepLabelEdit"));
    m_labelName->setPlaceholderText(tr("e.g. retry"));
    labelForm->addRow(tr("Name:"), m_labelName);
    labelForm->addRow(
        greyHint(tr("A place a Repeat step further down can go back to."), labelPage));
    m_pages->addWidget(labelPage);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Filled from the step before anything is connected.
    selectData(m_kind, int(step.kind));
    // Set by hand because the handler that switches pages is connected further down.
    m_pages->setCurrentIndex(m_kind->currentData().toInt());
    m_editor->setCommand(step.command);
    // Wait and Expect share the field ms, so it is loaded only into the box of the step's own kind
    // and the other starts at 1000. A Wait of 250 gives a pause of 250 and a time limit of 1000.
    m_wait->setValue(step.kind == SequenceStepKind::Wait ? step.ms : 1000);
    selectData(m_match, int(step.match));
    m_pattern->setText(step.pattern);
    m_timeout->setValue(step.kind == SequenceStepKind::Expect ? step.ms : 1000);
    m_continueOnFail->setChecked(step.continueOnFail);
    m_loopCount->setValue(step.loopCount);
    // The label field is shared too: a target for Repeat, the step's own name for Label. The test
    // keeps a Label step's name out of the target list.
    if (step.kind == SequenceStepKind::Repeat) {
        // A target that no longer stands above the step is still offered, so that editing
        // something else keeps it.
        if (m_loopTarget->findData(step.label) < 0)
            m_loopTarget->addItem(tr("Label \"%1\"").arg(step.label), step.label);
        selectData(m_loopTarget, step.label);
    }
    if (step.kind == SequenceStepKind::Label)
        m_labelName->setText(step.label);

    // The order matters: the page is switched first, refresh() then sets its hint and check texts,
    // and only then is the size measured with those texts in place.
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this] {
        m_pages->setCurrentIndex(m_kind->currentData().toInt());
        refresh();
        fitToPage(false);
    });
    connect(m_editor, &CommandEditor::changed, this, &SequenceStepDialog::refresh);
    // Only fields that can make a step unusable, or that change a hint, are connected. Times,
    // counts and the loop target are read when step() is called.
    connect(m_match, &QComboBox::currentIndexChanged, this, &SequenceStepDialog::refresh);
    connect(m_pattern, &QLineEdit::textChanged, this, &SequenceStepDialog::refresh);
    connect(m_labelName, &QLineEdit::textChanged, this, &SequenceStepDialog::refresh);
    // activated comes only from a choice made by the user, and also when the same entry is picked
    // again, which copies the command afresh over any edits.
    connect(m_fromLibrary, &QComboBox::activated, this, &SequenceStepDialog::copyFromLibrary);

    // Nothing was connected while the fields were filled, so the hints and the OK button are
    // brought up to date here, before the size is taken.
    refresh();
    fitToPage(true);
}

// Copies the chosen library command into the Send page, replacing what was there. The editor's
// changed() signal then leads to refresh(), which updates OK.
void SequenceStepDialog::copyFromLibrary(int index)
{
    const int data = m_fromLibrary->itemData(index).toInt();
    // The "type it below" entry leaves the text already typed as it is.
    if (data < 0)
        return;
    // Undoes the packing from the constructor: 196613 / 65536 = 3 is the group, and the remainder
    // 5 is the command.
    const int g = data / 65536;
    const int i = data % 65536;
    if (g >= m_library.groups.size() || i >= m_library.groups.at(g).commands.size())
        return;
    Command copy = m_library.groups.at(g).commands.at(i);
    // The compact editor has no fields for the shortcut and the note, so the copy carries neither.
    copy.shortcut.clear();
    copy.note.clear();
    m_editor->setCommand(copy);
}

// Resizes the dialog to the page shown. The height is set outright, so it shrinks as well as grows
// from page to page.
void SequenceStepDialog::fitToPage(bool constructing)
{
    sizePagesTo(m_pages);
    // Makes the layout drop its cached sizes and apply the new page policies now, so that the
    // hints read below are not those of the previous page.
    if (layout()) {
        layout()->invalidate();
        layout()->activate();
    }
    const QSize hint = sizeHint();
    // During construction the current width is only Qt's default and is ignored. Later it counts,
    // so a dialog widened to 700 stays at 700 when the new page hints 480; a new one with that
    // hint opens at 560.
    const int width =
        qMax(kStepDialogMinWidth, constructing ? hint.width() : qMax(hint.width(), this->width()));
    // Word-wrapped hints take fewer lines at the real width than at the hinted one.
    const int height = hasHeightForWidth() ? heightForWidth(width) : hint.height();
    resize(width, height);
}

// Starts from a default step and fills in the fields of the chosen kind. Input on other pages
// stays in their widgets, so switching back brings it up again, but it does not get into the
// result.
SequenceStep SequenceStepDialog::step() const
{
    SequenceStep step;
    step.kind = SequenceStepKind(m_kind->currentData().toInt());
    switch (step.kind) {
    case SequenceStepKind::Send:
        step.command = m_editor->command();
        break;
    case SequenceStepKind::Wait:
        step.ms = m_wait->value();
        break;
    case SequenceStepKind::Expect:
        step.match = AutoReplyMatch(m_match->currentData().toInt());
        // Not trimmed, because spaces can be part of what the pattern has to match.
        step.pattern = m_pattern->text();
        step.ms = m_timeout->value();
        step.continueOnFail = m_continueOnFail->isChecked();
        break;
    case SequenceStepKind::Repeat:
        step.label = m_loopTarget->currentData().toString();
        step.loopCount = m_loopCount->value();
        break;
    case SequenceStepKind::Label:
        // Trimmed, so a name made of spaces counts as empty and refresh() refuses it.
        step.label = m_labelName->text().trimmed();
        break;
    }
    return step;
}

// Reads the step back from the widgets, updates the hint and check texts of the Expect page, and
// enables OK only for a usable step.
void SequenceStepDialog::refresh()
{
    const SequenceStep current = step();
    bool usable = true;
    switch (current.kind) {
    case SequenceStepKind::Expect: {
        switch (current.match) {
        case AutoReplyMatch::Hex:
            m_matchHint->setText(tr("Bytes in hex, e.g. 01 03 ?? ??. ?? matches any byte."));
            break;
        case AutoReplyMatch::Wildcard:
            m_matchHint->setText(tr("Text where * matches any run of bytes and ? exactly one."));
            break;
        case AutoReplyMatch::RegularExpression:
            m_matchHint->setText(
                tr("A Perl-compatible regular expression, run over the received bytes."));
            break;
        default:
            m_matchHint->setText(
                tr("Exact text. \\r \\n \\t and \\xHH stand for the bytes they name."));
            break;
        }
        // A throwaway rule that carries the match kind and pattern, because the compile function
        // takes a whole rule.
        AutoReplyRule rule;
        rule.enabled = true;
        rule.everyN = 1;
        rule.match = current.match;
        rule.pattern = current.pattern;
        QString error;
        // Uses the port's receive encoding, since the pattern is matched against received bytes
        // rather than sent ones.
        usable = AutoReplyEngine::compilePattern(rule, m_format.ReceiveEncoding, nullptr, &error);
        if (usable) {
            m_check->setStyleSheet(QString());
            m_check->setText(tr("Valid."));
        } else {
            m_check->setStyleSheet(CommandWidgetText::kErrorStyle);
            // An empty pattern that fails gets no message, so a new step does not open with an
            // error; OK is disabled all the same.
            m_check->setText(current.pattern.isEmpty() ? QString() : error);
        }
        break;
    }
    case SequenceStepKind::Send:
        // The editor updates this value before it emits changed(), so it fits the text now on the
        // page.
        usable = m_editor->isSendable();
        break;
    case SequenceStepKind::Label:
        usable = !current.label.isEmpty();
        break;
    // These two have nothing to check: their spin boxes keep the numbers in range, and the target
    // comes from a fixed list.
    case SequenceStepKind::Wait:
    case SequenceStepKind::Repeat:
        break;
    }
    m_ok->setEnabled(usable);
}
