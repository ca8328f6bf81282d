/*
 * Fills a dialog with one table row per ASCII code, 0 to 127, so that a row's index and its code
 * are the same. setupUi creates the widgets with empty header items, retranslateUi puts the
 * translated titles on them, and the constructor then takes each row's cells from rowTexts. The
 * column widths come last, because columnWidth measures the font and the texts already in the
 * table.
 */
#include "app/asciicode.h"

#include "port/settings_service.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

struct ControlName
{
    const char *abbreviation;
    const char *description;
};

// Codes 0 to 31. A backslash and its letter are the code's escape in source text.
const ControlName kControls[32] = {
    {"NUL", "\\0 Null character"},
    {"SOH", "Start of Header"},
    {"STX", "Start of Text"},
    {"ETX", "End of Text"},
    {"EOT", "End of Transmission"},
    {"ENQ", "Enquiry"},
    {"ACK", "Acknowledgment"},
    {"BEL", "\\a Bell"},
    {"BS", "\\b Backspace"},
    {"HT", "\\t Horizontal Tab"},
    {"LF", "\\n Line feed"},
    {"VT", "\\v Vertical Tab"},
    {"FF", "\\f Form feed"},
    {"CR", "\\r Carriage return"},
    {"SO", "Shift Out"},
    {"SI", "Shift In"},
    {"DLE", "Data Link Escape"},
    {"DC1", "Device Control 1 (oft. XON)"},
    {"DC2", "Device Control 2"},
    {"DC3", "Device Control 3 (oft. XOFF)"},
    {"DC4", "Device Control 4"},
    {"NAK", "Negative Acknowledgement"},
    {"SYN", "Synchronous idle"},
    {"ETB", "End of Transmission Block"},
    {"CAN", "Cancel"},
    {"EM", "End of Medium"},
    {"SUB", "Substitute"},
    {"ESC", "\\e Escape"},
    {"FS", "File Separator"},
    {"GS", "Group Separator"},
    {"RS", "Record Separator"},
    {"US", "Unit Separator"},
};

} // namespace

void Ui_AsciiCode::setupUi(QDialog *dialog)
{
    // A name the caller has already given the dialog is kept.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("AsciiCode"));
    dialog->resize(800, 600);
    QFont font;
    font.setPointSize(12);
    dialog->setFont(font);

    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    tableWidget = new QTableWidget(dialog);
    if (tableWidget->columnCount() < 5)
        tableWidget->setColumnCount(5);
    // retranslateUi writes through these items without a null check, and a header section has no
    // item until one is set, so they must exist before it runs.
    for (int column = 0; column < 5; ++column)
        tableWidget->setHorizontalHeaderItem(column, new QTableWidgetItem);
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    verticalLayout->addWidget(tableWidget);

    buttonBox = new QDialogButtonBox(dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    verticalLayout->addWidget(buttonBox);

    retranslateUi(dialog);
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Looks up slots named on_<object>_<signal> by the children's object names, so it has to
    // follow the setObjectName calls.
    QMetaObject::connectSlotsByName(dialog);
}

void Ui_AsciiCode::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("AsciiCode", "ASCII Code Chart"));
    tableWidget->horizontalHeaderItem(0)->setText(
        QCoreApplication::translate("AsciiCode", "Binary"));
    tableWidget->horizontalHeaderItem(1)->setText(
        QCoreApplication::translate("AsciiCode", "Decimal"));
    tableWidget->horizontalHeaderItem(2)->setText(QCoreApplication::translate("AsciiCode", "Hex"));
    tableWidget->horizontalHeaderItem(3)->setText(
        QCoreApplication::translate("AsciiCode", "Abbr/Glyph"));
    tableWidget->horizontalHeaderItem(4)->setText(
        QCoreApplication::translate("AsciiCode", "Description"));
}

// The order of the texts matches the column titles in retranslateUi. Binary is padded with blanks
// to eight places and hex to two: 10 gives "    1010", "10", " A", "LF" and its description; 65
// gives " 1000001", "65", "41", "A" and an empty description.
QStringList AsciiCode::rowTexts(int code)
{
    QString abbreviation;
    QString description;
    // The range check also guards the index into the 32 entries of kControls.
    if (code >= 0 && code < 32) {
        abbreviation = QString::fromLatin1(kControls[code].abbreviation);
        description = QString::fromLatin1(kControls[code].description);
    } else if (code == 127) {
        abbreviation = QStringLiteral("DEL");
        description = QStringLiteral("Delete");
    } else {
        // A printable code is its own glyph; the space would look like an empty cell, so it alone
        // gets a description here.
        abbreviation = QString(QChar(code));
        if (code == 32)
            description = QStringLiteral("Space");
    }
    return {QStringLiteral("%1").arg(code, 8, 2, QLatin1Char(' ')), QString::number(code),
            QStringLiteral("%1").arg(code, 2, 16, QLatin1Char(' ')).toUpper(), abbreviation,
            description};
}

// The largest of three widths wins: with 75 fixed, 96 for the widest text and 60 for the header,
// the result is 96. A column outside 0 to 4 starts from 75.
int AsciiCode::columnWidth(const QTableWidget &table, int column)
{
    static constexpr int kWidths[5] = {75, 75, 75, 75, 190};
    const int wanted = column >= 0 && column < 5 ? kWidths[column] : 75;
    const int header = table.horizontalHeader()->sectionSizeHint(column);
    const QAbstractItemView &view = table; // the hint is public there
    return std::max({wanted, view.sizeHintForColumn(column), header});
}

AsciiCode::AsciiCode(QWidget *parent) : QDialog(parent), ui(new Ui_AsciiCode)
{
    ui->setupUi(this);
    // Must come before the widths are measured below, or they would fit another font.
    applyMonospaceFamily(this);
    QTableWidget *table = ui->tableWidget;
    // Rows are 21 px; the header's least section size for a 12 pt font would raise them.
    table->verticalHeader()->setMinimumSectionSize(
        qMin(21, table->verticalHeader()->minimumSectionSize()));
    for (int code = 0; code < 128; ++code) {
        table->insertRow(code);
        const QStringList texts = rowTexts(code);
        for (int column = 0; column < 5; ++column)
            table->setItem(code, column, new QTableWidgetItem(texts.at(column)));
        // Set for each row after its insertion, as a new row starts with the header's default
        // height.
        table->setRowHeight(code, 21);
    }
    // 75, 75, 75, 75 and 190 px, each widened only as far as its texts need in the
    // chosen font, so no value is cut off (12 pt monospace needs more than 75 px for the
    // eight binary digits on many systems).
    for (int column = 0; column < 5; ++column)
        table->setColumnWidth(column, columnWidth(*table, column));
}

AsciiCode::~AsciiCode()
{
    // Frees only the form object; the widgets it points to are children of the dialog and go with
    // it.
    delete ui;
}
