/*
 * Checks the connection form in two stages: bare, as setupUi leaves it on a plain QDialog, and
 * then inside the NewConnection dialog that builds on it. The bare form has an empty combo box and
 * a neutral title, yet its buttons already accept and reject. The dialog test shows what is added
 * on top: a title, the combo entries and a kind read back from the choice.
 */
#include "support/test_support.h"

#include "settings/newconnection.h"
#include "ui_newconnection.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The new-connection form alone, on a plain dialog.
class TestNewConnection : public QObject
{
    Q_OBJECT

private slots:
    void form()
    {
        QDialog dialog;
        Ui_NewConnection form;
        form.setupUi(&dialog);
        QCOMPARE(dialog.objectName(), QString("NewConnection"));
        QCOMPARE(dialog.size(), QSize(400, 85));
        QCOMPARE(dialog.windowTitle(), QString("Dialog"));
        QCOMPARE(form.label->text(), QString("New Connection"));
        QCOMPARE(form.comboBox->count(), 0);
        QCOMPARE(form.buttonBox->orientation(), Qt::Horizontal);
        QCOMPARE(form.buttonBox->standardButtons(),
                 QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(form.verticalLayout->itemAt(0)->widget(), form.label);
        QCOMPARE(form.verticalLayout->itemAt(1)->widget(), form.comboBox);
        QCOMPARE(form.verticalLayout->itemAt(2)->widget(), form.buttonBox);
    }

    void buttonsCloseTheDialog_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("result");
        // The enum values are cast to int because the columns are declared as int, and QTest needs
        // the streamed type to match the column type.
        QTest::newRow("OK") << int(QDialogButtonBox::Ok) << int(QDialog::Accepted);
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << int(QDialog::Rejected);
    }

    void buttonsCloseTheDialog()
    {
        QFETCH(int, button);
        QFETCH(int, result);
        QDialog dialog;
        // setupUi sets an object name only when the dialog has none, so a name given beforehand
        // has to survive; form() covers the unnamed case.
        dialog.setObjectName("kept");
        Ui_NewConnection form;
        form.setupUi(&dialog);
        QCOMPARE(dialog.objectName(), QString("kept"));
        // A new QDialog already has result 0, which equals Rejected, so the Cancel row would pass
        // without a click. Starting from -1 makes both rows depend on the button.
        dialog.setResult(-1);
        form.buttonBox->button(QDialogButtonBox::StandardButton(button))->click();
        QCOMPARE(dialog.result(), result);
    }

    // The dialog: its own title over the form's, three kinds with their data, the first
    // current; the kind follows the choice.
    void dialogKinds()
    {
        NewConnection dialog;
        QCOMPARE(dialog.windowTitle(), QString("New Connection"));
        auto *combo = dialog.findChild<QComboBox *>("comboBox");
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QString("Serial Port"));
        QCOMPARE(combo->itemText(1), QString("TCP/IP"));
        QCOMPARE(combo->itemText(2), QString("Bridge (network to serial)"));
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(dialog.selectedKind(), 0);
        combo->setCurrentIndex(2);
        QCOMPARE(dialog.selectedKind(), 2);
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
};

PELORIN_TEST_MAIN(TestNewConnection)
#include "tst_newconnection.moc"
