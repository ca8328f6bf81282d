// The template editor's fields table (one row per field, shown and read back by the column
// rules), its field commands, and the test area that decodes pasted hex with the form as it
// stands, without storing anything.
#include "decode/frame_template_dialog.h"

#include "decode/frame_splitter.h"
#include "decode/frame_table_model.h"
#include "decode/frame_template_dialog_widgets.h"
#include "decode/frame_template_text.h"

#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QStringListModel>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

using frametemplatedialog::fillEndians;
using frametemplatedialog::selectData;

namespace {

// The numbers are the table's logical columns, and buildFieldsGroup lists its header labels in the
// same order, with kColumns as their count. A column put in the middle needs its label at the same
// place, a write in appendFieldRow and a read in readFieldRows.
enum Column {
    kName = 0,
    kOffset,
    kType,
    kLength,
    kBits,
    kEndian,
    kScale,
    kAdd,
    kDecimals,
    kUnit,
    kLabels,
    kWhen,
    kColumns
};

// A decimal number: "," reads as ".", the C locale's syntax (an exponent is fine), finite.
bool parseNumber(const QString &text, double *value)
{
    QString clean = text.trimmed();
    // "1,5" becomes "1.5", but a grouped "1,234.5" becomes "1.234.5" and fails to parse instead of
    // being read as a wrong number.
    clean.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(clean, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Base 10 alone, so "0x10" fails. On failure *value keeps what it held, which in readFieldRows is
// the default of a fresh FieldSpec.
bool parseInt(const QString &text, qint32 *value)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (ok)
        *value = v;
    return ok;
}

QString numberText(double value)
{
    // Fifteen digits bring a decimal of up to fifteen digits back as typed: 0.1 shows as "0.1",
    // where seventeen would show "0.10000000000000001".
    return QString::number(value, 'g', 15);
}

} // namespace

QWidget *FrameTemplateDialog::buildFieldsGroup()
{
    auto *group = new QGroupBox(tr("Fields"), m_form);
    auto *layout = new QVBoxLayout(group);
    m_fields = new QTableWidget(0, kColumns, group);
    m_fields->setObjectName(QStringLiteral("frameTemplateFields"));
    m_fields->setHorizontalHeaderLabels({tr("Name"), tr("Offset"), tr("Type"), tr("Length"),
                                         tr("Bits"), tr("Byte order"), tr("Scale"), tr("Add"),
                                         tr("Decimals"), tr("Unit"), tr("Labels"), tr("When")});
    // Runs after setHorizontalHeaderLabels, which creates the header items: horizontalHeaderItem
    // returns null for a column that has none.
    const auto tip = [this](int column, const QString &text) {
        m_fields->horizontalHeaderItem(column)->setToolTip(text);
    };
    tip(kLength, tr("Hex and ASCII: bytes, empty for up to the checksum. Bits: the container, 1, "
                    "2 or 4 bytes"));
    tip(kBits, tr("Bits fields: \"5..7\" for bits 5 to 7, bit 0 the lowest"));
    tip(kLabels, tr("Names for values, \"0=Off;1=On\""));
    tip(kWhen, tr("Only when a byte has a value: \"3=01\" means byte 3 is 0x01. Empty for always"));
    m_fields->verticalHeader()->hide();
    m_fields->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_fields->horizontalHeader()->setSectionResizeMode(kLabels, QHeaderView::Stretch);
    layout->addWidget(m_fields, 1);

    auto *commands = new QHBoxLayout;
    commands->setSpacing(2);
    const auto button = [group, commands](const QString &text, const QString &tipText,
                                          const char *name) {
        auto *b = new QToolButton(group);
        b->setText(text);
        b->setToolTip(tipText);
        b->setObjectName(QLatin1String(name));
        commands->addWidget(b);
        return b;
    };
    QToolButton *add = button(QStringLiteral("+"), tr("Add a field"), "frameTemplateFieldAdd");
    QToolButton *remove =
        button(QStringLiteral("\u2212"), tr("Remove the field"), "frameTemplateFieldRemove");
    QToolButton *up = button(QStringLiteral("\u2191"), tr("Move up"), "frameTemplateFieldUp");
    QToolButton *down = button(QStringLiteral("\u2193"), tr("Move down"), "frameTemplateFieldDown");
    commands->addStretch();
    layout->addLayout(commands);
    connect(add, &QToolButton::clicked, this, &FrameTemplateDialog::addField);
    connect(remove, &QToolButton::clicked, this, &FrameTemplateDialog::removeField);
    connect(up, &QToolButton::clicked, this, [this] { moveField(-1); });
    connect(down, &QToolButton::clicked, this, [this] { moveField(+1); });
    return group;
}

// Writes a field in the form readFieldRows reads. A cell left empty stands for the default the
// reader fills in: length 0, decimals -1, bit 0 alone. A default changed on one side has to change
// on the other.
void FrameTemplateDialog::appendFieldRow(const FieldSpec &field)
{
    const int row = m_fields->rowCount();
    m_fields->insertRow(row);
    const auto text = [this, row](int column, const QString &value) {
        m_fields->setItem(row, column, new QTableWidgetItem(value));
    };
    text(kName, field.name);
    text(kOffset, QString::number(field.offset));
    auto *type = new QComboBox(m_fields);
    for (FieldType t : FrameTemplateText::fieldTypes())
        type->addItem(FrameTemplateText::typeName(t), int(t));
    selectData(type, int(field.type));
    m_fields->setCellWidget(row, kType, type);
    text(kLength, field.length > 0 ? QString::number(field.length) : QString());
    // Bit 0 with a count of 1 is what an empty cell reads as, so other types leave it out. A Bits
    // field shows its range even then, as "0"; start 5 with count 3 shows as "5..7".
    const bool bitsShown =
        field.bitStart != 0 || field.bitCount != 1 || field.type == FieldType::Bits;
    text(kBits,
         bitsShown ? FrameTemplateText::formatBits(field.bitStart, field.bitCount) : QString());
    auto *endian = new QComboBox(m_fields);
    fillEndians(endian);
    selectData(endian, int(field.endian));
    m_fields->setCellWidget(row, kEndian, endian);
    text(kScale, numberText(field.scale));
    text(kAdd, numberText(field.addend));
    text(kDecimals, field.decimals >= 0 ? QString::number(field.decimals) : QString());
    text(kUnit, field.unit);
    text(kLabels, field.labels);
    text(kWhen, FrameTemplateText::formatWhen(field.whenOffset, field.whenValue));
}

// Goes through every row even after a bad cell, so the user sees the problems together. A cell
// that fails to parse leaves its member at the FieldSpec default and the row is still returned:
// the caller has to go by the messages, not by the list. The list is replaced whole at the end,
// while messages is added to.
void FrameTemplateDialog::readFieldRows(QList<FieldSpec> *fields, QStringList *messages) const
{
    QList<FieldSpec> read;
    for (int row = 0; row < m_fields->rowCount(); ++row) {
        const auto cell = [this, row](int column) {
            const QTableWidgetItem *item = m_fields->item(row, column);
            return item ? item->text().trimmed() : QString();
        };
        const auto choice = [this, row](int column) {
            const auto *box = qobject_cast<const QComboBox *>(m_fields->cellWidget(row, column));
            return box ? box->currentData().toInt() : 0;
        };
        FieldSpec f;
        f.name = cell(kName);
        const QString label = f.name.isEmpty() ? tr("row %1").arg(row + 1) : f.name;

        // The offset has no default for an empty cell: empty text fails toInt and is reported.
        if (!parseInt(cell(kOffset), &f.offset))
            messages->append(tr("Field %1: the offset is not a number").arg(label));
        f.type = FieldType(choice(kType));
        const QString length = cell(kLength);
        if (length.isEmpty())
            f.length = 0;
        else if (!parseInt(length, &f.length))
            messages->append(tr("Field %1: the length is not a number").arg(label));
        const QString bits = cell(kBits);
        if (!FrameTemplateText::parseBits(bits.isEmpty() ? QStringLiteral("0") : bits, &f.bitStart,
                                          &f.bitCount))
            messages->append(tr("Field %1: bits are written \"5..7\"").arg(label));
        f.endian = Endian(choice(kEndian));
        const QString scale = cell(kScale);
        const QString addend = cell(kAdd);
        // Both cells are parsed before either result is tested, so a bad scale does not keep the
        // addend from being read. Empty means 1 for the scale and 0 for the addend.
        const bool scaleOk = parseNumber(scale.isEmpty() ? QStringLiteral("1") : scale, &f.scale);
        const bool addOk = parseNumber(addend.isEmpty() ? QStringLiteral("0") : addend, &f.addend);
        if (!scaleOk || !addOk)
            messages->append(tr("Field %1: scale and add are numbers").arg(label));
        const QString decimals = cell(kDecimals);
        if (decimals.isEmpty())
            f.decimals = -1;
        else if (!parseInt(decimals, &f.decimals))
            messages->append(tr("Field %1: decimals is a number").arg(label));
        f.unit = cell(kUnit);
        f.labels = cell(kLabels);
        // An empty cell is valid here and gives offset -1, the value formatWhen shows as empty
        // again.
        if (!FrameTemplateText::parseWhen(cell(kWhen), &f.whenOffset, &f.whenValue))
            messages->append(tr("Field %1: When is written \"3=01\" (byte 3 is 0x01)").arg(label));
        read.append(f);
    }
    *fields = read;
}

// Adds the row to the table alone; the working list is not touched here. With three rows present
// the new field is named "field4".
void FrameTemplateDialog::addField()
{
    FieldSpec f;
    f.name = tr("field%1").arg(m_fields->rowCount() + 1);
    // The header as stored in the working list, not as typed into the form.
    f.offset = m_current >= 0 ? int(m_templates.at(m_current).header.size()) : 0;
    appendFieldRow(f);
    m_fields->setCurrentCell(m_fields->rowCount() - 1, kName);
}

// The row leaves the table first, so the form that is stored no longer has it. When storing fails
// the row stays removed and the error is shown.
void FrameTemplateDialog::removeField()
{
    const int row = m_fields->currentRow();
    if (row < 0)
        return;
    m_fields->removeRow(row);
    QString error;
    storeCurrent(&error);
    showError(error);
}

// Swaps the two fields in the working list and rebuilds the table from it, so the combo boxes set
// as cell widgets need not be moved between rows.
void FrameTemplateDialog::moveField(int delta)
{
    if (m_current < 0)
        return;
    const int row = m_fields->currentRow();
    const int to = row + delta;
    // Without a current row, row is -1 and a step of +1 gives 0, a valid target, so row needs its
    // own test.
    if (row < 0 || to < 0 || to >= m_fields->rowCount())
        return;
    // Reloading rebuilds the table, so the column is taken before.
    const int column = m_fields->currentColumn();
    QString error;
    // The table may hold edits and added rows that the list lacks. Storing first brings both to
    // the same rows, so the indexes fit the list and loadTemplate does not throw the edits away;
    // after a failed store nothing is moved.
    if (!storeCurrent(&error)) {
        showError(error);
        return;
    }
    m_templates[m_current].fields.swapItemsAt(row, to);
    loadTemplate(m_current);
    // The current cell follows the moved field, so further clicks keep moving the same one.
    m_fields->setCurrentCell(to, column >= 0 ? column : 0);
}

QWidget *FrameTemplateDialog::buildTestGroup()
{
    auto *group = new QGroupBox(tr("Test"), this);
    group->setObjectName(QStringLiteral("frameTemplateTest"));
    auto *layout = new QVBoxLayout(group);
    auto *inputRow = new QHBoxLayout;
    m_testInput = new QLineEdit(group);
    m_testInput->setObjectName(QStringLiteral("frameTemplateTestInput"));
    m_testInput->setPlaceholderText(
        tr("Paste received bytes in hex, e.g. AA 55 07 01 01 02 41 20 00 00 6C"));
    auto *decode = new QPushButton(tr("Decode"), group);
    decode->setObjectName(QStringLiteral("frameTemplateDecode"));
    decode->setAutoDefault(false);
    inputRow->addWidget(m_testInput, 1);
    inputRow->addWidget(decode);
    layout->addLayout(inputRow);

    auto *results = new QHBoxLayout;
    m_testLines = new QStringListModel(this);
    m_testResults = new QListView(group);
    m_testResults->setObjectName(QStringLiteral("frameTemplateTestResults"));
    // Comes before the selectionModel() connection below: setModel gives the view a new selection
    // model, and a connection to the old one would be lost.
    m_testResults->setModel(m_testLines);
    m_testResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One line each: the view lays thousands out without measuring every text.
    m_testResults->setUniformItemSizes(true);
    m_testTree = new QTreeWidget(group);
    m_testTree->setObjectName(QStringLiteral("frameTemplateTestFields"));
    m_testTree->setHeaderLabels({tr("Field"), tr("Value")});
    m_testTree->setRootIsDecorated(false);
    m_testTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    results->addWidget(m_testResults, 1);
    results->addWidget(m_testTree, 1);
    layout->addLayout(results, 1);

    const auto run = [this] { runTest(m_testInput->text()); };
    connect(decode, &QPushButton::clicked, this, run);
    connect(m_testInput, &QLineEdit::returnPressed, this, run);
    connect(m_testResults->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { onTestResultSelected(current.row()); });
    return group;
}

// Returns the lines it shows. When the input or the template does not serve, that is a single
// message line and m_testFields stays empty, so selecting the message leaves the tree clear.
QStringList FrameTemplateDialog::runTest(const QString &hex)
{
    m_testLines->setStringList({});
    m_testTree->clear();
    m_testFields.clear();
    const auto message = [this](const QString &line) {
        m_testLines->setStringList({line});
        return QStringList{line};
    };

    QByteArray bytes;
    QString error;
    if (!FrameTemplateText::parseHex(hex, &bytes, &error))
        return message(error);
    // Blank text and bare separators parse as zero bytes without an error.
    if (bytes.isEmpty())
        return message(tr("Paste some bytes to decode."));
    if (m_current < 0)
        return message(tr("Add a template first."));
    // The form as it stands, on a copy: nothing reaches the working list.
    FrameTemplate copy = m_templates.at(m_current);
    // validate runs on a form that collectForm accepted, and error holds the text of whichever
    // check failed first.
    if (!collectForm(&copy, &error) || !copy.validate(&error))
        return message(tr("The template is not complete: %1").arg(error));

    // A fresh decoder per run, so nothing carries over from the previous test; flush reports
    // a frame still open at the end.
    TemplateStreamDecoder decoder(copy);
    DecodeOutput out;
    decoder.ingest(FrameDirection::Rx, QString(), bytes, 0, QDateTime::currentDateTime(), &out);
    decoder.flush(&out);
    QStringList lines;
    lines.reserve(out.frames.size());
    m_testFields.reserve(out.frames.size());
    // The texts are looked up once, not per frame: a large paste gives thousands of lines.
    const QString form = tr("#%1  %2  %3");
    // One slot per status, filled at first use. Unrecognized has to be the highest enumerator and
    // the others count from 0; a value outside that range is clamped to an end slot and would
    // share its text.
    QString statusTexts[int(FrameStatus::Unrecognized) + 1];
    for (const DecodedFrame &f : std::as_const(out.frames)) {
        QString &status = statusTexts[qBound(0, int(f.status), int(FrameStatus::Unrecognized))];
        if (status.isEmpty())
            status = FrameTableModel::statusText(f.status);
        // One arg call with three texts fills the places together, so a "%1" inside a summary
        // stays as it is.
        lines.append(form.arg(QString::number(f.seq), status, f.summary));
        // Appended in step with lines: the row of a line is the index of its fields. They are
        // worked out now because the decoder ends with this call.
        m_testFields.append(decoder.explain(f));
    }
    m_testLines->setStringList(lines);
    // Selecting the first line reaches onTestResultSelected at once, so m_testFields has to be
    // complete by now.
    if (!lines.isEmpty())
        m_testResults->setCurrentIndex(m_testLines->index(0));
    return lines;
}

void FrameTemplateDialog::onTestResultSelected(int row)
{
    // Row -1 comes from an invalid index, and a message line has a row without fields.
    if (row < 0 || row >= m_testFields.size()) {
        m_testTree->clear();
        return;
    }
    frametemplatedialog::fillFieldTree(m_testTree, m_testFields.at(row));
}
