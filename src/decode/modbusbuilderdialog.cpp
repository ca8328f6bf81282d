/*
 * Turns the fields of a form into a Modbus RTU or ASCII request frame and previews it as hex. An
 * edit to an input leads to rebuildFrame(), which collects the request through currentRequest()
 * and parseValues() and hands it to ModbusCodec. A change of function first passes through
 * onFunctionChanged(), which swaps the visible inputs and then rebuilds. The result is kept in
 * currentFrame, and an empty currentFrame means there is nothing to copy or insert.
 */
#include "decode/modbusbuilderdialog.h"

#include "ui_modbusbuilderdialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>

ModbusBuilderDialog::ModbusBuilderDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::ModbusBuilderDialog)
{
    // setupUi connects the on_<object>_<signal> slots by object name.
    ui->setupUi(this);

    // The order matters: rebuildFrame() takes index 1 as ASCII and any other index as RTU.
    ui->cbProtocol->addItem(tr("Modbus RTU"));
    ui->cbProtocol->addItem(tr("Modbus ASCII"));
    ui->cbProtocol->setCurrentIndex(0);
    const struct
    {
        // QT_TR_NOOP only marks the text for translation; tr() looks it up when the item is added.
        const char *text;
        int code;
    } functions[] = {
        {QT_TR_NOOP("01  Read Coils"), 1},
        {QT_TR_NOOP("02  Read Discrete Inputs"), 2},
        {QT_TR_NOOP("03  Read Holding Registers"), 3},
        {QT_TR_NOOP("04  Read Input Registers"), 4},
        {QT_TR_NOOP("05  Write Single Coil"), 5},
        {QT_TR_NOOP("06  Write Single Register"), 6},
        {QT_TR_NOOP("0F  Write Multiple Coils"), 15},
        {QT_TR_NOOP("10  Write Multiple Registers"), 16},
    };
    for (const auto &f : functions)
        ui->cbFunction->addItem(tr(f.text), f.code);
    // The item data is 1 or 0, not the FF 00 of the label, and parseValues() passes it on as the
    // single value.
    ui->cbCoilValue->addItem(tr("ON  (FF 00)"), 1);
    ui->cbCoilValue->addItem(tr("OFF (00 00)"), 0);
    ui->cbCoilValue->setCurrentIndex(0);
    // Selected by function code, not by row, so the list can be reordered. The change signals are
    // connected further down, so this selection triggers no rebuild yet.
    ui->cbFunction->setCurrentIndex(ui->cbFunction->findData(3));

    connect(ui->cbProtocol, &QComboBox::currentIndexChanged, this,
            &ModbusBuilderDialog::rebuildFrame);
    connect(ui->sbSlaveId, &QSpinBox::valueChanged, this, &ModbusBuilderDialog::rebuildFrame);
    connect(ui->sbAddress, &QSpinBox::valueChanged, this, &ModbusBuilderDialog::rebuildFrame);
    connect(ui->sbQuantity, &QSpinBox::valueChanged, this, &ModbusBuilderDialog::rebuildFrame);
    connect(ui->cbCoilValue, &QComboBox::currentIndexChanged, this,
            &ModbusBuilderDialog::rebuildFrame);
    connect(ui->leValues, &QLineEdit::textChanged, this, &ModbusBuilderDialog::rebuildFrame);
    connect(ui->cbFunction, &QComboBox::currentIndexChanged, this,
            &ModbusBuilderDialog::onFunctionChanged);
    connect(ui->btnClose, &QPushButton::clicked, this, &ModbusBuilderDialog::close);

    // Nothing has run the slots so far, so this call hides the unused inputs and builds the first
    // preview.
    onFunctionChanged();
    resize(width(), sizeHint().height());
}

ModbusBuilderDialog::~ModbusBuilderDialog()
{
    delete ui;
}

int ModbusBuilderDialog::currentFunction() const
{
    // The code comes from the item data. With no item selected this gives 0, which belongs to none
    // of the function groups below.
    return ui->cbFunction->currentData().toInt();
}

void ModbusBuilderDialog::onFunctionChanged()
{
    const int f = currentFunction();
    const bool quantity = f >= 1 && f <= 4;
    const bool coil = f == 5;
    const bool values = f == 6 || f == 15 || f == 16;
    ui->labelQuantity->setVisible(quantity);
    ui->sbQuantity->setVisible(quantity);
    ui->labelCoilValue->setVisible(coil);
    ui->cbCoilValue->setVisible(coil);
    ui->labelValues->setVisible(values);
    ui->leValues->setVisible(values);

    // Lowering the maximum lowers a larger value, which rebuilds the frame on its own.
    ui->sbQuantity->setMaximum(f == 1 || f == 2 ? 2000 : 125);

    if (f == 15)
        ui->leValues->setPlaceholderText(tr("Coil states 0/1, e.g. 1 0 1 1"));
    else if (f == 16)
        ui->leValues->setPlaceholderText(tr("Register values in HEX, e.g. 000A 0102"));
    else if (f == 6)
        // One piece: "00 0A" would be two values, which function 6 refuses.
        ui->leValues->setPlaceholderText(tr("Register value in HEX, e.g. 000A"));

    // Needed even though lowering the maximum may already have rebuilt: going from 2000 coils to
    // function 3 clamps the quantity to 125 and emits a change, but a quantity of 10 stays as it
    // is and emits nothing.
    rebuildFrame();
}

void ModbusBuilderDialog::rebuildFrame()
{
    // Cleared first, so that an input error leaves no stale frame behind and both buttons end up
    // disabled.
    currentFrame.clear();
    const bool ascii = ui->cbProtocol->currentIndex() == 1;
    ui->leAsciiPreview->setVisible(ascii);

    QString error;
    const ModbusCodec::Request request = currentRequest(&error);
    ui->leAsciiPreview->clear();
    if (error.isEmpty()) {
        if (ascii) {
            currentFrame = ModbusCodec::buildAsciiFrame(request, &error);
            QString text = QString::fromLatin1(currentFrame);
            // Only the preview text is changed; currentFrame keeps the real line ending, which the
            // hex preview shows as 0D 0A.
            text.replace(QLatin1String("\r\n"), QLatin1String("<CR><LF>"));
            if (!currentFrame.isEmpty())
                ui->leAsciiPreview->setText(text);
        } else {
            currentFrame = ModbusCodec::buildRtuFrame(request, &error);
        }
    }
    // For ASCII these are the codes of the characters sent, so the leading ":" appears as 3A.
    ui->lePreview->setText(QString::fromLatin1(currentFrame.toHex(' ').toUpper()));
    // A long frame shows from its first byte, not scrolled to its end.
    ui->lePreview->setCursorPosition(0);
    ui->leAsciiPreview->setCursorPosition(0);
    ui->errorLabel->setText(error);
    ui->btnCopy->setEnabled(!currentFrame.isEmpty());
    ui->btnInsert->setEnabled(!currentFrame.isEmpty());
}

ModbusCodec::Request ModbusBuilderDialog::currentRequest(QString *error) const
{
    ModbusCodec::Request request;
    request.slave = quint8(ui->sbSlaveId->value());
    request.function = quint8(currentFunction());
    request.start = quint16(ui->sbAddress->value());
    request.quantity = quint16(ui->sbQuantity->value());
    // The result is not checked here because a failure also sets the error text, which
    // rebuildFrame() tests before it uses the request. After a failure the list may still hold the
    // pieces read before the bad one.
    parseValues(&request.values, error);
    return request;
}

bool ModbusBuilderDialog::parseValues(QList<quint16> *values, QString *error) const
{
    values->clear();
    const int f = currentFunction();
    if (f == 5) {
        values->append(quint16(ui->cbCoilValue->currentData().toInt()));
        return true;
    }
    // The Values box is shown for functions 6, 15 and 16 only. Its text stays for the return
    // to them, but a hidden piece must not block a read request the user can see.
    if (f != 6 && f != 15 && f != 16)
        return true;

    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    // Runs of spaces and commas count as one separator, so "1, 0 1" gives three pieces. An empty
    // box gives no pieces and raises no error here.
    const QStringList pieces = ui->leValues->text().split(separators, Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        if (f == 15) {
            if (piece != QLatin1String("0") && piece != QLatin1String("1")) {
                *error = tr("Coil states must be 0 or 1, got \"%1\".").arg(piece);
                return false;
            }
            values->append(piece == QLatin1String("1") ? 1 : 0);
            continue;
        }
        bool ok = false;
        // Pieces are read as hex even without a prefix: "10" is 16 and "0102" is 258, while
        // "12345" parses but exceeds FFFF and is refused.
        const uint v = piece.toUInt(&ok, 16);
        if (!ok || v > 0xFFFF) {
            *error = tr("\"%1\" is not a 16-bit HEX value.").arg(piece);
            return false;
        }
        values->append(quint16(v));
    }
    if (f == 6 && values->size() >= 2) {
        *error = tr("Write Single Register takes exactly one value.");
        return false;
    }
    return true;
}

void ModbusBuilderDialog::on_btnCopy_clicked()
{
    // The clipboard gets the spaced hex text, for ASCII frames too, not the raw bytes or the
    // readable ASCII preview.
    if (!currentFrame.isEmpty())
        QGuiApplication::clipboard()->setText(ui->lePreview->text());
}

void ModbusBuilderDialog::on_btnInsert_clicked()
{
    // Receivers of the signal get the same hex text and have to turn it back into bytes if they
    // need them.
    if (!currentFrame.isEmpty())
        emit insertRequested(ui->lePreview->text());
}
