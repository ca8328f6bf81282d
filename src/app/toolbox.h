#pragma once

#include "port/crc_catalog.h"

#include <QByteArray>
#include <QDialog>

class Ui_ToolBox;

// The checksum tool window: a CRC over typed text or hex bytes with any catalogue algorithm
// or custom parameters, shown in four bases and as wire bytes in either byte order, which
// can insert input plus CRC into a pane's send box; and a hex/UTF-8 converter. Independent
// of every port's encoding.
class ToolBox : public QDialog
{
    Q_OBJECT

public:
    explicit ToolBox(QWidget *parent = nullptr);
    ~ToolBox() override;

    // The parsed bytes of hex text (blanks skipped, a nibble survives blanks), or the
    // failure: the 0-based position of the first bad character, or incomplete with the
    // text's length as the position.
    struct HexParseResult
    {
        QByteArray bytes;
        bool ok = true;
        int errorPosition = -1;
        bool incomplete = false;
    };
    static HexParseResult parseHex(const QString &text);
    static QString hexErrorMessage(const HexParseResult &result);
    // Upper-case hex pairs separated by blanks.
    static QString hexPairs(const QByteArray &bytes);

    bool hasResult() const { return m_hasResult; }

signals:
    void insertRequested(const QString &hex);

private slots:
    void on_hexToText_clicked();
    void on_textToHex_clicked();
    void on_btnCopyConverted_clicked();
    void on_calculateCRC_clicked();
    void on_cbName_currentTextChanged(const QString &text);
    void on_inputCrc_textChanged();
    void on_rbAscii_toggled(bool checked);
    void on_cbResultBase_currentIndexChanged(int index);
    void on_cbByteOrder_currentIndexChanged(int index);
    void on_btnCopyResult_clicked();
    void on_btnCopyWire_clicked();
    void on_btnInsertFrame_clicked();
    void onCustomParametersChanged();

private:
    CrcCatalog::Algorithm selectedAlgorithm() const;
    quint64 calcCRC(const QByteArray &bytes) const;
    void clearResult();
    void flushPara();
    void updatePara(int width, quint64 poly, quint64 init, quint64 xorout, bool refin, bool refout);
    QString formatCRC(quint64 value) const;
    QByteArray wireBytesForResult() const;
    void updateResultDisplays();
    bool readCustomParameters(CrcCatalog::CustomParameters *out, QString *error) const;
    // Reads the custom fields into the stored parameters, or shows the error and clears the
    // result; false on an error.
    bool takeCustomParameters();
    int widthFieldValue() const;

    Ui_ToolBox *ui = nullptr;
    int m_resultBase = 16;
    bool m_updating = false;
    bool m_hasResult = false;
    quint64 m_lastCrc = 0;
    QByteArray m_lastInput;
    CrcCatalog::CustomParameters m_custom;
};
