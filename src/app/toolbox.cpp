/*
 * Runs a dialog with two independent tools: a CRC calculator and a converter between hex and UTF-8
 * text. Changes of input, algorithm, custom parameters or input mode lead to
 * on_calculateCRC_clicked, which turns the input into bytes and stores m_lastInput, m_lastCrc and
 * m_hasResult. Number base and byte order only redraw from that stored result. Bad input or
 * parameters go through clearResult, so no old checksum can be inserted into a frame. setupUi
 * wires the on_ slots by name, so renaming one or its widget breaks the connection.
 */
#include "app/toolbox.h"

#include "ui_toolbox.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIntValidator>
#include <QRegularExpressionValidator>

namespace {

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 9 && u <= 13) || u == 32 || u == 0x85 || u == 0xA0 || c.isSpace();
}

// Takes ASCII digits only and gives -1 otherwise; QChar's own digit test would also admit digits
// of other scripts.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

// pending holds the first half of a byte, or -1 between bytes. Blanks leave it alone, so "4 1"
// gives the single byte 41. In "0x41" the x stops the parse with errorPosition 1, which the
// message shows as 2; "413" ends with the 3 left over and is marked incomplete. Empty text gives
// no bytes and no error. ok is only ever lowered here, so it has to start out true.
ToolBox::HexParseResult ToolBox::parseHex(const QString &text)
{
    HexParseResult result;
    result.bytes.reserve(text.size() / 2);
    int pending = -1;
    const qsizetype length = text.size();
    const QChar *data = text.constData();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = data[i];
        const int digit = hexDigit(c);
        if (digit >= 0) {
            if (pending < 0) {
                pending = digit;
            } else {
                result.bytes.append(char(pending * 16 + digit));
                pending = -1;
            }
        } else if (!isBlank(c)) {
            result.ok = false;
            result.errorPosition = int(i);
            return result;
        }
    }
    if (pending >= 0) {
        result.ok = false;
        result.incomplete = true;
        result.errorPosition = int(length);
    }
    return result;
}

QString ToolBox::hexErrorMessage(const HexParseResult &result)
{
    if (result.incomplete)
        return tr("Hex input must contain complete bytes.");
    return tr("Invalid hex character at position %1.").arg(result.errorPosition + 1);
}

QString ToolBox::hexPairs(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

ToolBox::ToolBox(QWidget *parent) : QDialog(parent), ui(new Ui_ToolBox)
{
    ui->setupUi(this);
    setWindowFlag(Qt::Tool, true);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (QWidget *w : std::initializer_list<QWidget *>{ui->inputText, ui->outputText, ui->inputCrc,
                                                       ui->leWidth, ui->lePoly, ui->leInit,
                                                       ui->leXorout, ui->leResult, ui->leWireBytes})
        w->setFont(fixed);

    // The validators limit typing, but an emptied field still fires textChanged, so
    // readCustomParameters checks the values again.
    ui->leWidth->setValidator(new QIntValidator(1, 64, ui->leWidth));
    const QRegularExpression hex(QStringLiteral("[0-9A-Fa-f]{1,16}"));
    for (QLineEdit *edit : {ui->lePoly, ui->leInit, ui->leXorout})
        edit->setValidator(new QRegularExpressionValidator(hex, edit));

    for (QLineEdit *edit : {ui->leWidth, ui->lePoly, ui->leInit, ui->leXorout})
        connect(edit, &QLineEdit::textChanged, this, &ToolBox::onCustomParametersChanged);
    for (QCheckBox *box : {ui->cbRefin, ui->cbRefout})
        connect(box, &QCheckBox::toggled, this, &ToolBox::onCustomParametersChanged);

    {
        // Filling the box would fire its change slot before the list is complete. With signals
        // blocked, the calls below bring the fields and the result up to date once.
        const QSignalBlocker blocker(ui->cbName);
        ui->cbName->clear();
        for (const CrcCatalog::Definition &d : CrcCatalog::definitions()) {
            const QString text = d.algorithm == CrcCatalog::Custom ? tr("Custom") : d.name;
            ui->cbName->addItem(text, int(d.algorithm));
        }
        ui->cbName->setCurrentIndex(0);
        flushPara();
        on_calculateCRC_clicked();
    }
}

ToolBox::~ToolBox()
{
    delete ui;
}

CrcCatalog::Algorithm ToolBox::selectedAlgorithm() const
{
    return CrcCatalog::Algorithm(ui->cbName->currentData().toInt());
}

quint64 ToolBox::calcCRC(const QByteArray &bytes) const
{
    const CrcCatalog::Algorithm algorithm = selectedAlgorithm();
    if (algorithm == CrcCatalog::Custom)
        return CrcCatalog::calculateCustom(bytes, m_custom);
    return CrcCatalog::calculate(algorithm, bytes);
}

void ToolBox::clearResult()
{
    m_hasResult = false;
    m_lastInput.clear();
    ui->leResult->clear();
    ui->leWireBytes->clear();
    ui->btnInsertFrame->setEnabled(false);
}

// A fixed algorithm leaves m_custom untouched, so the user's own parameters come back when Custom
// is chosen again.
void ToolBox::flushPara()
{
    const bool custom = selectedAlgorithm() == CrcCatalog::Custom;
    for (QLineEdit *edit : {ui->leWidth, ui->lePoly, ui->leInit, ui->leXorout})
        edit->setReadOnly(!custom);
    ui->cbRefin->setEnabled(custom);
    ui->cbRefout->setEnabled(custom);
    if (custom) {
        updatePara(m_custom.width, m_custom.poly, m_custom.init, m_custom.xorout,
                   m_custom.reflectIn, m_custom.reflectOut);
    } else if (const CrcCatalog::Definition *d = CrcCatalog::definition(selectedAlgorithm())) {
        updatePara(d->width, d->poly, d->init, d->xorout, d->reflectIn, d->reflectOut);
    }
}

void ToolBox::updatePara(int width, quint64 poly, quint64 init, quint64 xorout, bool refin,
                         bool refout)
{
    // setText and setChecked can fire onCustomParametersChanged. Without this flag it could read a
    // half-replaced set, such as a new width with the old polynomial, into m_custom.
    m_updating = true;
    // Rounds up to whole hex digits: width 5 gives 2, so a polynomial of 5 shows as 05.
    const int digits = (width + 3) / 4;
    const auto hexText = [digits](quint64 v) {
        return QString::number(v, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
    };
    ui->leWidth->setText(QString::number(width));
    ui->lePoly->setText(hexText(poly));
    ui->leInit->setText(hexText(init));
    ui->leXorout->setText(hexText(xorout));
    ui->cbRefin->setChecked(refin);
    ui->cbRefout->setChecked(refout);
    m_updating = false;
}

int ToolBox::widthFieldValue() const
{
    bool ok = false;
    const int w = ui->leWidth->text().toInt(&ok, 10);
    return ok ? w : 0;
}

// Pads with zeros to the CRC's width, except in decimal. At width 16 the value 2B shows as 002B in
// hex, 000053 in octal and plain 43 in decimal.
QString ToolBox::formatCRC(quint64 value) const
{
    const QString digits = QString::number(value, m_resultBase).toUpper();
    const int w = widthFieldValue();
    int padded = 0;
    switch (m_resultBase) {
    case 16:
        padded = (w + 3) / 4;
        break;
    case 8:
        padded = (w + 2) / 3;
        break;
    case 2:
        padded = w;
        break;
    default:
        break;
    }
    return padded < 1 ? digits : digits.rightJustified(padded, QLatin1Char('0'));
}

// Splits the value low byte first and reverses it unless byte order index 1 is chosen: at width
// 16, 4B37 gives 37 4B for index 1 and 4B 37 otherwise. Width 12 still takes two bytes. The cap of
// 8 keeps the shift below 64 bits, where it would become undefined. Without a readable width the
// array is empty.
QByteArray ToolBox::wireBytesForResult() const
{
    const int w = widthFieldValue();
    QByteArray bytes;
    if (w < 1)
        return bytes;
    const int n = qMin((w + 7) / 8, 8);
    for (int i = 0; i < n; ++i)
        bytes.append(char((m_lastCrc >> (8 * i)) & 0xFF));
    if (ui->cbByteOrder->currentIndex() != 1)
        std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

void ToolBox::updateResultDisplays()
{
    ui->leResult->setText(formatCRC(m_lastCrc));
    ui->leWireBytes->setText(hexPairs(wireBytesForResult()));
    ui->btnInsertFrame->setEnabled(true);
}

bool ToolBox::readCustomParameters(CrcCatalog::CustomParameters *out, QString *error) const
{
    bool ok = false;
    const int width = ui->leWidth->text().toInt(&ok, 10);
    if (!ok || width < 1 || width > 64) {
        *error = tr("Width must be between 1 and 64.");
        return false;
    }
    // Values above the mask are refused: at width 8, D5 passes and 1D5 does not.
    const quint64 mask = CrcCatalog::maskForWidth(width);
    const auto readHex = [mask](const QLineEdit *edit, quint64 *value) {
        bool valid = false;
        *value = edit->text().toULongLong(&valid, 16);
        return valid && *value <= mask;
    };
    quint64 poly = 0;
    if (!readHex(ui->lePoly, &poly)) {
        *error = tr("%1 must be a hexadecimal value that fits the width.").arg(tr("Polynomial"));
        return false;
    }
    if (poly == 0) {
        *error = tr("Polynomial must not be zero.");
        return false;
    }
    quint64 init = 0;
    if (!readHex(ui->leInit, &init)) {
        *error = tr("%1 must be a hexadecimal value that fits the width.").arg(tr("Initial value"));
        return false;
    }
    quint64 xorout = 0;
    if (!readHex(ui->leXorout, &xorout)) {
        *error = tr("%1 must be a hexadecimal value that fits the width.").arg(tr("Final XOR"));
        return false;
    }
    *out = {width, poly, init, xorout, ui->cbRefin->isChecked(), ui->cbRefout->isChecked()};
    return true;
}

// Sets m_custom only from a fully checked set, so a failed edit keeps the last good parameters
// while the shown result is cleared.
bool ToolBox::takeCustomParameters()
{
    CrcCatalog::CustomParameters params;
    QString error;
    if (!readCustomParameters(&params, &error)) {
        ui->crcErrorLabel->setText(error);
        clearResult();
        return false;
    }
    m_custom = params;
    return true;
}

void ToolBox::on_calculateCRC_clicked()
{
    QByteArray bytes;
    if (ui->rbAscii->isChecked()) {
        bytes = ui->inputCrc->toPlainText().toUtf8();
    } else {
        const HexParseResult parsed = parseHex(ui->inputCrc->toPlainText());
        if (!parsed.ok) {
            ui->crcErrorLabel->setText(hexErrorMessage(parsed));
            clearResult();
            return;
        }
        bytes = parsed.bytes;
    }
    // This must run before calcCRC, which reads m_custom and not the fields.
    if (selectedAlgorithm() == CrcCatalog::Custom && !takeCustomParameters())
        return;
    ui->crcErrorLabel->clear();
    m_lastInput = bytes;
    m_lastCrc = calcCRC(bytes);
    m_hasResult = true;
    updateResultDisplays();
}

void ToolBox::on_cbName_currentTextChanged(const QString &)
{
    flushPara();
    // Changing the byte order can redraw the old CRC with the new width, so the calculation has to
    // come last. Modbus RTU sends its CRC low byte first.
    ui->cbByteOrder->setCurrentIndex(selectedAlgorithm() == CrcCatalog::Crc16Modbus ? 1 : 0);
    on_calculateCRC_clicked();
}

void ToolBox::onCustomParametersChanged()
{
    if (m_updating || selectedAlgorithm() != CrcCatalog::Custom)
        return;
    if (takeCustomParameters())
        on_calculateCRC_clicked();
}

void ToolBox::on_inputCrc_textChanged()
{
    on_calculateCRC_clicked();
}

void ToolBox::on_rbAscii_toggled(bool checked)
{
    // Choosing Hex unchecks this button and arrives here with checked false; testing rbHex covers
    // that direction.
    if (checked || ui->rbHex->isChecked())
        on_calculateCRC_clicked();
}

void ToolBox::on_cbResultBase_currentIndexChanged(int index)
{
    // The order must match the entries of the combo box. An index of -1, as an emptied box gives,
    // keeps the current base.
    static constexpr int kBases[4] = {16, 10, 8, 2};
    if (index >= 0 && index < 4)
        m_resultBase = kBases[index];
    if (m_hasResult)
        updateResultDisplays();
}

void ToolBox::on_cbByteOrder_currentIndexChanged(int)
{
    if (m_hasResult)
        updateResultDisplays();
}

void ToolBox::on_btnCopyResult_clicked()
{
    QGuiApplication::clipboard()->setText(ui->leResult->text());
}

void ToolBox::on_btnCopyWire_clicked()
{
    QGuiApplication::clipboard()->setText(ui->leWireBytes->text());
}

void ToolBox::on_btnCopyConverted_clicked()
{
    QGuiApplication::clipboard()->setText(ui->outputText->toPlainText());
}

void ToolBox::on_btnInsertFrame_clicked()
{
    if (!m_hasResult)
        return;
    // With input 01 03 00 00 00 03 and CRC-16/MODBUS, low byte first, this emits "01 03 00 00 00
    // 03 05 CB".
    emit insertRequested(hexPairs(m_lastInput + wireBytesForResult()));
}

void ToolBox::on_hexToText_clicked()
{
    const HexParseResult parsed = parseHex(ui->inputText->toPlainText());
    if (!parsed.ok) {
        ui->converterErrorLabel->setText(hexErrorMessage(parsed));
        ui->outputText->clear();
        return;
    }
    ui->converterErrorLabel->clear();
    // Bytes that are not valid UTF-8 come out as replacement characters, so converting back need
    // not give the same hex.
    ui->outputText->setPlainText(QString::fromUtf8(parsed.bytes));
}

void ToolBox::on_textToHex_clicked()
{
    // The bytes are the text's UTF-8 form: "é" becomes C3 A9. This direction has no error case, so
    // only an older message needs clearing.
    ui->outputText->setPlainText(hexPairs(ui->inputText->toPlainText().toUtf8()));
    ui->converterErrorLabel->clear();
}
