#pragma once

#include "decode/modbus_codec.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>

namespace Ui {
class ModbusBuilderDialog;
}

// The Modbus request builder: the user picks RTU or ASCII, unit, function, start address and,
// by function, a quantity, a coil state or values; the frame from ModbusCodec is shown at once
// as hex (and as text for ASCII) or the reason there is none. It copies the hex text to the
// clipboard or hands it to its host through insertRequested(); it keeps no state between
// openings and writes to no port itself.
class ModbusBuilderDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ModbusBuilderDialog(QWidget *parent = nullptr);
    ~ModbusBuilderDialog() override;

signals:
    // The hex text of the preview, e.g. "01 03 00 00 00 01 84 0A".
    void insertRequested(const QString &hexText);

public slots:
    void rebuildFrame();
    void onFunctionChanged();

private slots:
    void on_btnCopy_clicked();
    void on_btnInsert_clicked();

private:
    ModbusCodec::Request currentRequest(QString *error) const;
    bool parseValues(QList<quint16> *values, QString *error) const;
    int currentFunction() const;

    Ui::ModbusBuilderDialog *ui;
    QByteArray currentFrame;
};
