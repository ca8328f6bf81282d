#pragma once

#include <QCoreApplication>
#include <QDialog>

class QDialogButtonBox;
class QTableWidget;
class QVBoxLayout;

// The form of the ASCII chart: the table and its Ok/Cancel buttons.
class Ui_AsciiCode
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QTableWidget *tableWidget = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};

// A reference window with the 128 ASCII codes in binary, decimal and hex, their
// abbreviation or character and, for control codes, space and delete, a description.
// Not tied to any pane; every opening builds it afresh.
class AsciiCode : public QDialog
{
    Q_OBJECT

public:
    explicit AsciiCode(QWidget *parent = nullptr);
    ~AsciiCode() override;

    // The five cell texts of a code 0 to 127: binary, decimal, hex, abbreviation or
    // character, description (the last two stay English).
    static QStringList rowTexts(int code);
    // The column's width: its fixed width, or wider when its texts or header need it.
    static int columnWidth(const QTableWidget &table, int column);

private:
    Ui_AsciiCode *ui = nullptr;
};
