/*
 * Lets the user edit a pane's auto-reply rules, with one dialog for a single rule and one for the
 * list. The list dialog works on its own copy of the configuration: each change goes into m_config
 * first, and rebuildTable then draws the table anew from it. The rule editor is opened for adding
 * and editing and hands its result back through rule(). The test field feeds typed data to a
 * separate engine built from the current state. The caller gets the result from config() and has
 * to apply it itself.
 */
#include "automation/auto_reply_dialog.h"

#include "port/message_codec.h"
#include "ui/prompts.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The same red twice: the style sheet colours the preview labels, the QColor colours table cells.
// Change both together.
const QString kErrorStyle = QStringLiteral("color: #c0392b;");
const QColor kErrorColor(0xc0, 0x39, 0x2b);

// Upper-case hex pairs separated by single blanks, without a trailing blank.
QString hexText(const QByteArray &bytes)
{
    QString text = MessageCodec::toHexString(bytes);
    if (text.endsWith(u' '))
        text.chop(1);
    return text;
}

// A tool tip that shows exactly as written. Error texts quote patterns from project files,
// and Qt reads a tool tip that looks like markup as rich text.
QString literalToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

// Selects the entry whose item data is `value`, else the first entry.
void showValue(QComboBox *box, int value)
{
    const int index = box->findData(value);
    box->setCurrentIndex(index >= 0 ? index : 0);
}

int currentValue(const QComboBox *box)
{
    // An empty selection has no item data, so it counts as 0, the value that the format and
    // checksum boxes use for their first entry.
    return box->currentIndex() >= 0 ? box->currentData().toInt() : 0;
}

QLabel *previewLabel(const QString &objectName)
{
    // Made without a parent; the form layout that takes the label in gives it one. Plain text
    // matters because the previews can show error messages that quote what the user typed.
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The test input runs the test on Return and keeps the key to itself: passed on, the key
// would press the dialog's default button and close the dialog in the middle of a test.
class TestInputEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The base class has to run first: it emits returnPressed, which starts the test.
        // Accepting the event afterwards is what stops it from travelling on to the dialog.
        QLineEdit::keyPressEvent(event);
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            event->accept();
    }
};

} // namespace

QString matchName(AutoReplyMatch match)
{
    // Serves both the editor's box and the table's Match column, so the two show the same words. A
    // value outside the enum gives an empty string. The translation context is named by hand
    // because a free function has no tr() of its own.
    switch (match) {
    case AutoReplyMatch::Text:
        return QCoreApplication::translate("AutoReplyRuleDialog", "Text");
    case AutoReplyMatch::Hex:
        return QCoreApplication::translate("AutoReplyRuleDialog", "Hex");
    case AutoReplyMatch::Wildcard:
        return QCoreApplication::translate("AutoReplyRuleDialog", "Wildcard");
    case AutoReplyMatch::RegularExpression:
        return QCoreApplication::translate("AutoReplyRuleDialog", "Regular expression");
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// The rule editor

AutoReplyRuleDialog::AutoReplyRuleDialog(const AutoReplyRule &rule, const QString &receiveEncoding,
                                         const QString &sendEncoding, QWidget *parent)
    : QDialog(parent), m_receiveEncoding(receiveEncoding), m_sendEncoding(sendEncoding),
      m_enabled(rule.enabled)
{
    setObjectName(QStringLiteral("autoReplyRuleDialog"));
    setWindowTitle(tr("Auto Reply Rule"));

    // When this port receives
    auto *receiveGroup = new QGroupBox(tr("When this port receives"));
    auto *receiveForm = new QFormLayout(receiveGroup);
    m_nameEdit = new QLineEdit(rule.name);
    m_nameEdit->setObjectName(QStringLiteral("autoReplyNameEdit"));
    m_nameEdit->setPlaceholderText(tr("Optional, e.g. Version query"));
    receiveForm->addRow(tr("Name:"), m_nameEdit);

    m_matchBox = new QComboBox;
    m_matchBox->setObjectName(QStringLiteral("autoReplyMatchBox"));
    for (const AutoReplyMatch kind : {AutoReplyMatch::Text, AutoReplyMatch::Hex,
                                      AutoReplyMatch::Wildcard, AutoReplyMatch::RegularExpression})
        m_matchBox->addItem(matchName(kind), int(kind));
    // The boxes are filled from item data, not from positions, so entries can be put in another
    // order without changing what a stored rule means.
    showValue(m_matchBox, int(rule.match));
    receiveForm->addRow(tr("Match:"), m_matchBox);

    m_patternEdit = new QLineEdit(rule.pattern);
    m_patternEdit->setObjectName(QStringLiteral("autoReplyPatternEdit"));
    receiveForm->addRow(tr("Pattern:"), m_patternEdit);

    m_syntaxHint = new QLabel;
    m_syntaxHint->setObjectName(QStringLiteral("autoReplySyntaxHint"));
    m_syntaxHint->setWordWrap(true);
    m_syntaxHint->setTextFormat(Qt::PlainText);
    m_syntaxHint->setEnabled(false);
    receiveForm->addRow(m_syntaxHint);

    m_patternPreview = previewLabel(QStringLiteral("autoReplyPatternPreview"));
    receiveForm->addRow(m_patternPreview);

    // Reply with
    auto *replyGroup = new QGroupBox(tr("Reply with"));
    auto *replyForm = new QFormLayout(replyGroup);
    m_formatBox = new QComboBox;
    m_formatBox->setObjectName(QStringLiteral("autoReplyFormatBox"));
    m_formatBox->addItem(tr("Text"), 0);
    m_formatBox->addItem(tr("Hex"), 1);
    showValue(m_formatBox, rule.replyFormat);
    replyForm->addRow(tr("Format:"), m_formatBox);

    m_replyEdit = new QLineEdit(rule.reply);
    m_replyEdit->setObjectName(QStringLiteral("autoReplyReplyEdit"));
    m_replyEdit->setPlaceholderText(tr("Leave empty to stay silent on a match"));
    replyForm->addRow(tr("Reply:"), m_replyEdit);

    m_checksumBox = new QComboBox;
    m_checksumBox->setObjectName(QStringLiteral("autoReplyChecksumBox"));
    m_checksumBox->addItem(tr("None"), 0);
    m_checksumBox->addItem(tr("Checksum-8 (SUM)"), 1);
    m_checksumBox->addItem(tr("XOR (BCC)"), 2);
    m_checksumBox->addItem(tr("CRC-8"), 3);
    m_checksumBox->addItem(tr("CRC-16/MODBUS"), 4);
    m_checksumBox->addItem(tr("CRC-32"), 5);
    // A stored checksum number that has no entry here shows as None, and accepting the dialog then
    // stores 0.
    showValue(m_checksumBox, rule.checksum);
    replyForm->addRow(tr("Append checksum:"), m_checksumBox);

    // Out-of-range stored values are brought to the nearest bound by setValue.
    m_delayBox = new QSpinBox;
    m_delayBox->setObjectName(QStringLiteral("autoReplyDelayBox"));
    m_delayBox->setRange(0, 600000);
    m_delayBox->setSingleStep(10);
    m_delayBox->setSuffix(tr(" ms"));
    m_delayBox->setValue(rule.delayMs);
    replyForm->addRow(tr("Delay:"), m_delayBox);

    m_replyPreview = previewLabel(QStringLiteral("autoReplyReplyPreview"));
    replyForm->addRow(m_replyPreview);

    // Simulate an unreliable device
    auto *deviceGroup = new QGroupBox(tr("Simulate an unreliable device"));
    auto *deviceForm = new QFormLayout(deviceGroup);
    m_everyNBox = new QSpinBox;
    m_everyNBox->setObjectName(QStringLiteral("autoReplyEveryNBox"));
    m_everyNBox->setRange(1, 1000);
    m_everyNBox->setPrefix(tr("1 in "));
    m_everyNBox->setSuffix(tr(" matches"));
    // The special text replaces prefix, number and suffix at the lowest value: 1 shows "Every
    // match", while 3 shows "1 in 3 matches". The lowest value must therefore stay the one that
    // means no restriction.
    m_everyNBox->setSpecialValueText(tr("Every match"));
    m_everyNBox->setToolTip(
        tr("3 = stay silent twice, answer the third time; tests a host's retries."));
    m_everyNBox->setValue(rule.everyN);
    deviceForm->addRow(tr("Reply to:"), m_everyNBox);

    m_dropBox = new QSpinBox;
    m_dropBox->setObjectName(QStringLiteral("autoReplyDropBox"));
    m_dropBox->setRange(0, 100);
    m_dropBox->setSuffix(tr(" %"));
    m_dropBox->setValue(rule.dropPercent);
    deviceForm->addRow(tr("Drop replies at random:"), m_dropBox);

    m_stopAfterBox = new QSpinBox;
    m_stopAfterBox->setObjectName(QStringLiteral("autoReplyStopAfterBox"));
    m_stopAfterBox->setRange(0, 1000000);
    m_stopAfterBox->setSuffix(tr(" match(es)"));
    // As with the box for every Nth match, the text stands for the lowest value, here 0.
    m_stopAfterBox->setSpecialValueText(tr("No limit"));
    m_stopAfterBox->setToolTip(tr("After this many matches the rule stops matching, and the "
                                  "rules below it take over."));
    m_stopAfterBox->setValue(rule.maxHits);
    deviceForm->addRow(tr("Stop after:"), m_stopAfterBox);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Kept in a member because refresh switches it off while the pattern or the reply is faulty.
    m_okButton = buttons->button(QDialogButtonBox::Ok);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(receiveGroup);
    layout->addWidget(replyGroup);
    layout->addWidget(deviceGroup);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Name, delay and the three device settings change nothing that refresh shows.
    connect(m_matchBox, &QComboBox::currentIndexChanged, this, &AutoReplyRuleDialog::refresh);
    connect(m_patternEdit, &QLineEdit::textChanged, this, &AutoReplyRuleDialog::refresh);
    connect(m_formatBox, &QComboBox::currentIndexChanged, this, &AutoReplyRuleDialog::refresh);
    connect(m_replyEdit, &QLineEdit::textChanged, this, &AutoReplyRuleDialog::refresh);
    connect(m_checksumBox, &QComboBox::currentIndexChanged, this, &AutoReplyRuleDialog::refresh);

    // The first refresh comes after all widgets exist and are filled, since rule() reads each of
    // them. The signals are connected late for the same reason: filling a box earlier would have
    // called refresh with null members.
    refresh();
    // Measured after refresh, so the hint and preview texts count towards the size. The width is
    // at least 520 pixels; the height is taken as it comes.
    const QSize hint = sizeHint();
    resize(qMax(hint.width(), 520), hint.height());
}

// Builds a rule from the widgets as they stand, valid or not; refresh uses it on each change and
// the list dialog after OK. The enabled flag has no widget here and is carried through from the
// rule passed in.
AutoReplyRule AutoReplyRuleDialog::rule() const
{
    AutoReplyRule r;
    r.enabled = m_enabled;
    r.name = m_nameEdit->text().trimmed();
    r.match = AutoReplyMatch(currentValue(m_matchBox));
    // Pattern and reply are taken untrimmed, unlike the name, because leading and trailing blanks
    // are part of the text to match or send.
    r.pattern = m_patternEdit->text();
    r.replyFormat = currentValue(m_formatBox);
    r.reply = m_replyEdit->text();
    r.checksum = currentValue(m_checksumBox);
    r.delayMs = m_delayBox->value();
    r.everyN = m_everyNBox->value();
    r.dropPercent = m_dropBox->value();
    r.maxHits = m_stopAfterBox->value();
    return r;
}

// Brings the syntax hint, both previews and the OK button in line with the current input. It
// checks with the engine's own compilePattern and encodeReply, so the editor accepts just what the
// engine accepts. The pattern is checked in the receive encoding and the reply in the send
// encoding; the two may differ.
void AutoReplyRuleDialog::refresh()
{
    const AutoReplyRule r = rule();

    switch (r.match) {
    case AutoReplyMatch::Text:
        m_syntaxHint->setText(
            tr("Exact text. \\r \\n \\t and \\xHH stand for the bytes they name."));
        break;
    case AutoReplyMatch::Hex:
        m_syntaxHint->setText(tr("Bytes in hex, e.g. 01 03 ?? ?? 00 02. ?? matches any byte."));
        break;
    case AutoReplyMatch::Wildcard:
        m_syntaxHint->setText(tr("Text where * matches any run of bytes and ? exactly one. "
                                 "Use \\x2A for a literal *."));
        break;
    case AutoReplyMatch::RegularExpression:
        m_syntaxHint->setText(
            tr("A Perl-compatible regular expression, run over the received bytes."));
        break;
    default:
        m_syntaxHint->clear();
        break;
    }

    QString error;
    // The compiled pattern is not wanted here, just the verdict and the message, hence the null
    // pointer.
    const bool patternOk = AutoReplyEngine::compilePattern(r, m_receiveEncoding, nullptr, &error);
    if (!patternOk) {
        // An empty field needs no message: the empty preview and the disabled OK say enough.
        m_patternPreview->setStyleSheet(kErrorStyle);
        m_patternPreview->setText(r.pattern.isEmpty() ? QString() : error);
    } else {
        // The label keeps its style between calls, so the red of an earlier error has to be taken
        // off again.
        m_patternPreview->setStyleSheet(QString());
        QString text = tr("Valid.");
        if (r.match == AutoReplyMatch::Text) {
            // The reply encoder is borrowed to show a text pattern as bytes: the pattern goes in
            // as the reply of an otherwise default rule, but with the receive encoding. If that
            // fails, the plain "Valid." stays. With an ASCII-compatible encoding, OK shows as 4F
            // 4B.
            AutoReplyRule asReply;
            asReply.reply = r.pattern;
            QByteArray bytes;
            if (AutoReplyEngine::encodeReply(asReply, m_receiveEncoding, &bytes, nullptr))
                text = tr("Matches the bytes %1").arg(hexText(bytes));
        }
        m_patternPreview->setText(text);
    }

    QByteArray replyBytes;
    // The same string takes the reply's message next, so text left from the pattern check must not
    // remain in it.
    error.clear();
    const bool replyOk = AutoReplyEngine::encodeReply(r, m_sendEncoding, &replyBytes, &error);
    if (!replyOk) {
        m_replyPreview->setStyleSheet(kErrorStyle);
        m_replyPreview->setText(error);
    } else {
        m_replyPreview->setStyleSheet(QString());
        // An empty reply is allowed and differs from having no rule: the match still uses up the
        // received bytes, which the text tells the user.
        if (replyBytes.isEmpty())
            m_replyPreview->setText(tr("Nothing is sent: a match is swallowed, and the rules "
                                       "below it do not see those bytes."));
        else
            m_replyPreview->setText(tr("Sends %n byte(s): %1", nullptr, int(replyBytes.size()))
                                        .arg(hexText(replyBytes)));
    }

    // With no reply there is nothing to append a checksum to. The box is just disabled: its choice
    // stays, and rule() still returns it.
    m_checksumBox->setEnabled(!r.reply.isEmpty());
    // OK needs both checks to pass. Rules that were stored earlier have not gone through this
    // check for the present encodings, so rebuildTable tests them again.
    m_okButton->setEnabled(patternOk && replyOk);
}

// ---------------------------------------------------------------------------------------
// The rule list

namespace {

// The order has to match the header labels in the constructor and the texts array in rebuildTable.
// ColumnCount must stay last, because it gives the number of columns.
enum Column {
    OnColumn,
    NameColumn,
    MatchColumn,
    PatternColumn,
    ReplyColumn,
    DelayColumn,
    HitsColumn,
    ColumnCount
};

// Every column sized to its contents except Pattern and Reply, which stretch.
void sizeColumns(QHeaderView *header)
{
    // This call sets all sections, so the two stretched columns have to be set after it.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(PatternColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ReplyColumn, QHeaderView::Stretch);
}

} // namespace

// The configuration is copied, so cancelling leaves the caller's one as it was. The engine is used
// here just to read hit counts and is not kept; it may be null, and all counts then start at 0.
AutoReplyDialog::AutoReplyDialog(const QString &title, const AutoReplyConfig &config,
                                 const AutoReplyEngine *engine, const QString &receiveEncoding,
                                 const QString &sendEncoding, QWidget *parent)
    : QDialog(parent), m_config(config), m_receiveEncoding(receiveEncoding),
      m_sendEncoding(sendEncoding)
{
    // A snapshot: matches the port makes while the dialog is open do not show.
    m_hits.reserve(m_config.rules.size());
    // m_hits runs parallel to m_config.rules: index i in both belongs to the same rule. Each
    // method that adds, removes or moves a rule must do the same to its count.
    for (int i = 0; i < m_config.rules.size(); ++i)
        m_hits.append(engine ? engine->hits(i) : 0);

    setObjectName(QStringLiteral("autoReplyDialog"));
    setWindowTitle(title.isEmpty() ? tr("Auto Reply") : tr("Auto Reply — %1").arg(title));
    resize(760, 560);

    auto *intro = new QLabel(
        tr("Let this port play the device: when received data matches a rule, VYN sends the "
           "rule's reply. The first rule whose match ends earliest wins."));
    intro->setWordWrap(true);

    m_playDeadBox = new QCheckBox(tr("Play dead: keep matching and counting, but send nothing"));
    m_playDeadBox->setObjectName(QStringLiteral("autoReplyPlayDeadBox"));
    m_playDeadBox->setChecked(m_config.playDead);
    m_notesBox = new QCheckBox(tr("Note each match in the receive view"));
    m_notesBox->setObjectName(QStringLiteral("autoReplyNotesBox"));
    m_notesBox->setChecked(m_config.showNotes);

    m_table = new QTableWidget(0, ColumnCount);
    m_table->setObjectName(QStringLiteral("autoReplyTable"));
    m_table->setHorizontalHeaderLabels(
        {tr("On"), tr("Name"), tr("Match"), tr("Pattern"), tr("Reply"), tr("Delay"), tr("Hits")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With single selection there is at most one selected range, which is what currentRow relies
    // on.
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Text cells cannot be edited in place. What the user can change in the table itself is the On
    // check box; the rest goes through the editor.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    sizeColumns(m_table->horizontalHeader());

    auto button = [](const QString &text, const QString &objectName) {
        auto *b = new QPushButton(text);
        b->setObjectName(objectName);
        return b;
    };
    QPushButton *addButton = button(tr("Add..."), QStringLiteral("autoReplyAddButton"));
    m_editButton = button(tr("Edit..."), QStringLiteral("autoReplyEditButton"));
    m_duplicateButton = button(tr("Duplicate"), QStringLiteral("autoReplyDuplicateButton"));
    m_removeButton = button(tr("Remove"), QStringLiteral("autoReplyRemoveButton"));
    m_moveUpButton = button(tr("Move Up"), QStringLiteral("autoReplyMoveUpButton"));
    m_moveDownButton = button(tr("Move Down"), QStringLiteral("autoReplyMoveDownButton"));

    auto *buttonColumn = new QVBoxLayout;
    for (QPushButton *b : {addButton, m_editButton, m_duplicateButton, m_removeButton,
                           m_moveUpButton, m_moveDownButton})
        buttonColumn->addWidget(b);
    buttonColumn->addStretch();
    auto *listRow = new QHBoxLayout;
    listRow->addWidget(m_table, 1);
    listRow->addLayout(buttonColumn);

    auto *testGroup = new QGroupBox(tr("Try it"));
    m_testInput = new TestInputEdit;
    m_testInput->setObjectName(QStringLiteral("autoReplyTestInput"));
    m_testInput->setPlaceholderText(tr("Paste what the host would send, e.g. AT+VER?\\r\\n"));
    m_testHexBox = new QCheckBox(tr("Hex"));
    m_testHexBox->setObjectName(QStringLiteral("autoReplyTestHexBox"));
    QPushButton *testButton = button(tr("Test"), QStringLiteral("autoReplyTestButton"));
    m_testResult = new QPlainTextEdit;
    m_testResult->setObjectName(QStringLiteral("autoReplyTestResult"));
    m_testResult->setReadOnly(true);
    m_testResult->setMaximumHeight(90);
    auto *testRow = new QHBoxLayout;
    testRow->addWidget(m_testInput, 1);
    testRow->addWidget(m_testHexBox);
    testRow->addWidget(testButton);
    auto *testLayout = new QVBoxLayout(testGroup);
    testLayout->addLayout(testRow);
    testLayout->addWidget(m_testResult);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_playDeadBox);
    layout->addWidget(m_notesBox);
    layout->addLayout(listRow, 1);
    layout->addWidget(testGroup);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(addButton, &QPushButton::clicked, this, &AutoReplyDialog::addRule);
    // The row is looked up at the time of the click, not when the signal is connected.
    connect(m_editButton, &QPushButton::clicked, this, [this] { editRule(currentRow()); });
    connect(m_duplicateButton, &QPushButton::clicked, this, &AutoReplyDialog::duplicateRule);
    connect(m_removeButton, &QPushButton::clicked, this, &AutoReplyDialog::removeRule);
    connect(m_moveUpButton, &QPushButton::clicked, this, [this] { moveRule(-1); });
    connect(m_moveDownButton, &QPushButton::clicked, this, [this] { moveRule(+1); });
    // Double-clicks on the On column are left out, so that quick clicks on a check box do not open
    // the editor.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column != OnColumn)
            editRule(row);
    });
    // This signal also comes when rebuildTable puts in its items; m_rebuilding tells those apart
    // from a click by the user.
    connect(m_table, &QTableWidget::cellChanged, this, &AutoReplyDialog::onItemChanged);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &AutoReplyDialog::updateButtons);
    connect(testButton, &QPushButton::clicked, this, &AutoReplyDialog::runTest);
    // Return in the input and the Test button lead to the same slot.
    connect(m_testInput, &QLineEdit::returnPressed, this, &AutoReplyDialog::runTest);

    // Comes last because it ends in updateButtons, which needs the buttons, and because it reads
    // the hit counts collected above.
    rebuildTable();
}

// The two check boxes are not written back to m_config when they change, so they are read here.
// The rules in m_config are already up to date. runTest uses this too and so tests the state on
// screen, before OK.
AutoReplyConfig AutoReplyDialog::config() const
{
    AutoReplyConfig result = m_config;
    result.playDead = m_playDeadBox->isChecked();
    result.showNotes = m_notesBox->isChecked();
    return result;
}

int AutoReplyDialog::currentRow() const
{
    // Gives -1 when nothing is selected; callers test for that before they index the rule list.
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

void AutoReplyDialog::selectRow(int row)
{
    // A row outside the table is ignored. Callers that add a rule must rebuild the table first, or
    // the new row does not exist yet.
    if (row >= 0 && row < m_table->rowCount())
        m_table->selectRow(row);
}

// Replaces all cells with new ones made from m_config.rules and m_hits, and checks each rule
// against the present encodings. The selection is kept by row number, not by rule, so callers that
// move or insert a rule select the right row afterwards.
void AutoReplyDialog::rebuildTable()
{
    const int keep = currentRow();
    // Set before the first cell is touched: setItem signals a change, and onItemChanged would
    // otherwise take it for a click and queue another rebuild.
    m_rebuilding = true;
    m_rebuildQueued = false; // this rebuild stands for a queued one too

    // While columns are sized to their contents, each cell set measures its whole column
    // again (the view asks where the cell lies): fixed sizes while filling, then one sizing.
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);

    const int n = int(m_config.rules.size());
    m_table->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        const AutoReplyRule &rule = m_config.rules.at(i);
        QString error;
        // The reply is checked only if the pattern compiles, so the tool tip names the pattern's
        // fault first. Whether the row counts as faulty depends on the message being non-empty.
        if (AutoReplyEngine::compilePattern(rule, m_receiveEncoding, nullptr, &error))
            AutoReplyEngine::encodeReply(rule, m_sendEncoding, nullptr, &error);
        const bool faulty = !error.isEmpty();

        QString replyText;
        if (rule.reply.isEmpty())
            replyText = tr("(silent)");
        else if (rule.replyFormat == 1)
            replyText = tr("Hex: %1").arg(rule.reply);
        else
            replyText = rule.reply;

        // One text per column, in the order of the Column enum. The On cell has no text, just its
        // check box. The sign in front of a faulty pattern is for display: the rule itself is
        // unchanged, and the editor starts from m_config.
        const QString texts[ColumnCount] = {
            QString(),
            rule.name,
            matchName(rule.match),
            faulty ? QString(QChar(0x26A0)) + u' ' + rule.pattern : rule.pattern,
            replyText,
            rule.delayMs > 0 ? tr("%1 ms").arg(rule.delayMs) : QString(),
            QString::number(i < m_hits.size() ? m_hits.at(i) : 0),
        };
        const QString toolTip = faulty ? literalToolTip(error) : QString();
        for (int column = 0; column < ColumnCount; ++column) {
            // The table takes ownership of each item and deletes the one it replaces, which is why
            // no pointer to a cell may be kept across a rebuild.
            auto *item = new QTableWidgetItem(texts[column]);
            if (column == OnColumn) {
                item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
                item->setCheckState(rule.enabled ? Qt::Checked : Qt::Unchecked);
            } else {
                item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            }
            if (faulty) {
                // The whole row carries the tool tip, while the red colour marks just the pattern,
                // even if the fault lies in the reply.
                item->setToolTip(toolTip);
                if (column == PatternColumn)
                    item->setForeground(kErrorColor);
            }
            m_table->setItem(i, column, item);
        }
    }

    // Puts back the column modes that were switched off for filling.
    sizeColumns(header);
    m_rebuilding = false;
    // After a removal the old row may no longer exist, for example row 3 when three rules are
    // left.
    if (keep >= 0 && keep < n)
        selectRow(keep);
    // Called even if the selection did not change, because the number of rules may have: with row
    // 0 selected, adding a second rule makes Move Down possible.
    updateButtons();
}

void AutoReplyDialog::scheduleRebuild()
{
    // The On box's change is signalled from inside the item being replaced, with the view
    // and the model still working on it further up the stack: rebuild once they are done.
    if (m_rebuildQueued)
        return;
    // Several changes before the event loop runs again share one rebuild.
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct rebuildTable in the meantime clears the flag, and this call then has
            // nothing left to do. With the dialog as context object, Qt drops the call if the
            // dialog is destroyed first.
            if (m_rebuildQueued)
                rebuildTable();
        },
        Qt::QueuedConnection);
}

void AutoReplyDialog::updateButtons()
{
    const int r = currentRow();
    const int n = int(m_config.rules.size());
    m_editButton->setEnabled(r >= 0);
    m_duplicateButton->setEnabled(r >= 0);
    m_removeButton->setEnabled(r >= 0);
    m_moveUpButton->setEnabled(r > 0);
    // Both tests are needed: with nothing selected r is -1, and r + 1 < n alone would hold for a
    // list that is not empty. Of three rules, row 0 can go down, row 1 both ways and row 2 up.
    m_moveDownButton->setEnabled(r >= 0 && r + 1 < n);
}

void AutoReplyDialog::addRule()
{
    // The button stays enabled when the list is full; the limit is kept here and in duplicateRule.
    if (m_config.rules.size() >= kMaxRules)
        return;
    AutoReplyRuleDialog editor(AutoReplyRule{}, m_receiveEncoding, m_sendEncoding, this);
    editor.setWindowTitle(tr("Add Auto Reply Rule"));
    // The editor lives on the stack and its fields are read after it closes, so rule() has to be
    // called before this method returns.
    if (Prompts::instance().execDialog(&editor) != QDialog::Accepted)
        return;
    m_config.rules.append(editor.rule());
    // The new rule's count is added before the rebuild, which shows both lists side by side.
    m_hits.append(0);
    rebuildTable();
    selectRow(int(m_config.rules.size()) - 1);
}

void AutoReplyDialog::editRule(int row)
{
    // The row can come from a double-click or from currentRow, so -1 is possible here.
    if (row < 0 || row >= m_config.rules.size())
        return;
    AutoReplyRuleDialog editor(m_config.rules.at(row), m_receiveEncoding, m_sendEncoding, this);
    if (Prompts::instance().execDialog(&editor) != QDialog::Accepted)
        return;
    const AutoReplyRule edited = editor.rule();
    // Accepting without a change keeps the hit count. A changed rule starts again at 0, since the
    // old count belonged to the old rule.
    if (edited != m_config.rules.at(row)) {
        m_config.rules[row] = edited;
        if (row < m_hits.size())
            m_hits[row] = 0;
    }
    rebuildTable();
}

void AutoReplyDialog::duplicateRule()
{
    const int r = currentRow();
    if (r < 0 || m_config.rules.size() >= kMaxRules)
        return;
    // The copy goes directly below the original: duplicating row 1 of four puts it at row 2 and
    // moves the later rules down. It starts with a count of 0 and becomes the selected row.
    m_config.rules.insert(r + 1, m_config.rules.at(r));
    // The position is held within the list, because inserting beyond its end is not allowed.
    m_hits.insert(qMin(r + 1, int(m_hits.size())), 0);
    rebuildTable();
    selectRow(r + 1);
}

void AutoReplyDialog::removeRule()
{
    const int r = currentRow();
    if (r < 0)
        return;
    m_config.rules.removeAt(r);
    if (r < m_hits.size())
        m_hits.removeAt(r);
    rebuildTable();
    const int n = int(m_config.rules.size());
    // Selects the rule that moved up into the gap, or the new last one: removing row 3 of four
    // leaves three rules and selects row 2, while removing row 1 selects row 1 again.
    if (n > 0)
        selectRow(qMin(r, n - 1));
    else
        m_table->clearSelection();
}

void AutoReplyDialog::moveRule(int delta)
{
    const int r = currentRow();
    const int t = r + delta;
    // r has to be tested by itself: with nothing selected and a delta of +1, t is 0 and would pass
    // the other two tests.
    if (r < 0 || t < 0 || t >= m_config.rules.size())
        return;
    m_config.rules.swapItemsAt(r, t);
    // The count moves with its rule, so the Hits column still belongs to the right one.
    if (r < m_hits.size() && t < m_hits.size())
        m_hits.swapItemsAt(r, t);
    rebuildTable();
    // The rebuild has selected the old row again, so the selection is moved after it. That lets
    // the user press the button repeatedly to carry one rule along.
    selectRow(t);
}

void AutoReplyDialog::onItemChanged(int row, int column)
{
    // Lets through just a change of the On box made by the user; the row test guards the index
    // into the rule list.
    if (m_rebuilding || column != OnColumn || row < 0 || row >= m_config.rules.size())
        return;
    const QTableWidgetItem *item = m_table->item(row, column);
    if (!item)
        return;
    // The change is in m_config at once, so config() is right even if the queued rebuild has not
    // run yet. The hit count is left alone, unlike after an edit.
    m_config.rules[row].enabled = item->checkState() == Qt::Checked;
    scheduleRebuild();
}

// Turns the input into bytes, as hex or as text, runs them once through an engine of its own and
// lists what each hit would do. Nothing is sent, and the counts in the table do not change. Input
// that cannot be converted shows its error in place of a result.
void AutoReplyDialog::runTest()
{
    const QString input = m_testInput->text();
    QByteArray bytes;
    QString error;
    if (m_testHexBox->isChecked()) {
        QList<int> values;
        if (!AutoReplyEngine::parseHex(input, false, &values, &error)) {
            m_testResult->setPlainText(error);
            return;
        }
        bytes.reserve(values.size());
        for (int v : values)
            bytes.append(char(v));
    } else {
        // The input stands for received data: a reply text in the receive encoding.
        AutoReplyRule asReply;
        asReply.reply = input;
        if (!AutoReplyEngine::encodeReply(asReply, m_receiveEncoding, &bytes, &error)) {
            m_testResult->setPlainText(error);
            return;
        }
    }
    // Clears the result of an earlier test instead of reporting that no rule matches.
    if (bytes.isEmpty()) {
        m_testResult->clear();
        return;
    }

    // An engine of the test's own, with fresh counts; a draw of 100 never drops a reply.
    AutoReplyEngine engine;
    engine.setRandomSource([] { return 100; });
    // The engine is given this copy, and the rule numbers in the hits are looked up in the same
    // copy, so the two agree.
    const AutoReplyConfig tested = config();
    engine.setConfig(tested, m_receiveEncoding, m_sendEncoding);
    // All bytes go in as one piece. As the counts start at zero, a rule that answers one match in
    // 3 stays silent for input that matches once; the input has to match three times to show the
    // reply.
    const QList<AutoReplyHit> hits = engine.feed(bytes, QString(), 0);

    QStringList lines;
    for (const AutoReplyHit &hit : hits) {
        if (hit.rule < 0 || hit.rule >= tested.rules.size())
            continue;
        const AutoReplyRule &rule = tested.rules.at(hit.rule);
        // Rules without a name are numbered from 1 for display, so index 0 reads "Rule 1".
        const QString label =
            rule.name.isEmpty() ? tr("Rule %1").arg(hit.rule + 1) : u'"' + rule.name + u'"';
        // One arg() call per line: a name holding "%2" must not take the next value.
        switch (hit.outcome) {
        case AutoReplyOutcome::Reply:
            if (rule.delayMs > 0)
                lines.append(tr("%1 replies after %2 ms: %3")
                                 .arg(label, QString::number(rule.delayMs), hexText(hit.reply)));
            else
                lines.append(tr("%1 replies: %2").arg(label, hexText(hit.reply)));
            break;
        case AutoReplyOutcome::EmptyReply:
            lines.append(tr("%1 matches and stays silent.").arg(label));
            break;
        case AutoReplyOutcome::PlayingDead:
            lines.append(tr("%1 matches; playing dead, nothing is sent.").arg(label));
            break;
        case AutoReplyOutcome::NotTheNth:
            lines.append(tr("%1 matches; it answers one match in %2, not this one.")
                             .arg(label, QString::number(rule.everyN)));
            break;
        // Adds no line; the fixed draw keeps this outcome from coming up in a test.
        case AutoReplyOutcome::Dropped:
            break;
        }
    }
    // Tells two cases apart that both leave the list empty: the engine had usable rules but none
    // matched, or it had no usable rule at all.
    if (lines.isEmpty())
        lines.append(engine.activeRuleCount() > 0 ? tr("No rule matches.")
                                                  : tr("No enabled rule is valid."));
    m_testResult->setPlainText(lines.join(u'\n'));
}
