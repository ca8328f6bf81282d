/*
 * Tests the dialog that asks for the configuration folder and keeps the answer in QSettings. The
 * field starts with the stored path, or with a default below the application-data folder when
 * nothing is stored. Typing and browsing change just the field; OK creates the folder if needed
 * and stores the path, and Cancel stores nothing. The tests share that one settings store with the
 * dialog, so it is cleared before each run.
 */
#include "settings/setconfigfilepathdialog.h"

#include "support/fake_prompts.h"
#include "support/test_support.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

namespace {

// Opens the settings under the names the dialog's path is stored with. QSettings objects for the
// same store share their data within a process, so a short-lived object here sees what the dialog
// wrote and the dialog sees what the test wrote.
QSettings store()
{
    return QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
}

QLineEdit *pathEdit(SetConfigFilePathDialog &d)
{
    return d.findChild<QLineEdit *>(QStringLiteral("config_file_path_le"));
}

void press(SetConfigFilePathDialog &d, QDialogButtonBox::StandardButton which)
{
    d.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(which)->click();
}

} // namespace

class TestSetConfigFilePathDialog : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls init before each test function and each data row, so a path stored by one cannot
    // become the starting text of the next.
    void init()
    {
        QSettings s = store();
        s.clear();
        s.sync();
    }

    void form()
    {
        SetConfigFilePathDialog d;
        QCOMPARE(d.windowTitle(), QStringLiteral("Pelorin"));
        QCOMPARE(d.size(), QSize(800, 200));
        QCOMPARE(d.font().pointSize(), 12);
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("label_2"))->text(),
                 QStringLiteral("Please specify a folder below."));
        QCOMPARE(d.findChild<QToolButton *>(QStringLiteral("config_file_path_tb"))->text(),
                 QStringLiteral("..."));
    }

    // Nothing stored: the application-data folder (test mode) with "/Config"; OK makes it.
    void firstRunDefault()
    {
        // A home of this test's own: the default folder derives from it.
        testsupport::TempHome home;
        // Worked out after home exists, since the location is looked up at the time of the call.
        // The dialog must come later too, so that both use the same folder.
        const QString expected =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Config";
        QVERIFY(expected.contains(QStringLiteral("Pelorin")));
        // The added slash stops a sibling folder whose name merely begins the same from matching.
        // A failure here also ends the test before the recursive removal at its end.
        QVERIFY2(expected.startsWith(home.path() + '/'), qPrintable(expected));
        // The folder must be absent now, or its existence after OK would not show that the dialog
        // made it.
        QVERIFY(!QFileInfo::exists(expected));
        SetConfigFilePathDialog d;
        QCOMPARE(pathEdit(d)->text(), expected);
        press(d, QDialogButtonBox::Ok);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(QDir(expected).exists());
        QCOMPARE(store().value("CONFIG_FILE_PATH").toString(), expected);
        QCOMPARE(d.getConfigFilePath(), expected);
        QDir(expected).removeRecursively();
    }

    void storedPathShown()
    {
        // This folder need not exist: a stored path is shown as it is, without falling back to the
        // default.
        store().setValue("CONFIG_FILE_PATH", QStringLiteral("/somewhere/else"));
        SetConfigFilePathDialog d;
        QCOMPARE(pathEdit(d)->text(), QStringLiteral("/somewhere/else"));
    }

    // "..." then Cancel stores nothing.
    void chooserThenCancel()
    {
        testsupport::TempFolder folder;
        testsupport::FakePrompts prompts;
        // The answer has to be ready before the click, because the dialog asks for the folder
        // while handling it.
        prompts.answerFile(testsupport::FakePrompts::Kind::Directory, folder.path());
        SetConfigFilePathDialog d;
        d.findChild<QToolButton *>(QStringLiteral("config_file_path_tb"))->click();
        QCOMPARE(pathEdit(d)->text(), folder.path());
        // Checked before Cancel as well: choosing a folder fills the field but must not store it.
        QVERIFY(!store().contains("CONFIG_FILE_PATH"));
        press(d, QDialogButtonBox::Cancel);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(!store().contains("CONFIG_FILE_PATH"));
    }

    void typedFolders_data()
    {
        QTest::addColumn<QString>("sub");
        QTest::addColumn<bool>("exists");
        QTest::newRow("existing") << QString() << true;
        // None of the three levels exists yet, so OK has to create the parents along with the last
        // folder.
        QTest::newRow("nested, made") << QStringLiteral("a/b/c") << false;
    }
    void typedFolders()
    {
        QFETCH(QString, sub);
        QFETCH(bool, exists);
        testsupport::TempFolder folder;
        const QString typed = sub.isEmpty() ? folder.path() : folder.filePath(sub);
        // Confirms the starting state that the row claims, so the later check proves creation in
        // the nested case and no loss in the existing one.
        QCOMPARE(QDir(typed).exists(), exists);
        SetConfigFilePathDialog d;
        pathEdit(d)->setText(typed);
        press(d, QDialogButtonBox::Ok);
        QVERIFY(QDir(typed).exists());
        QCOMPARE(store().value("CONFIG_FILE_PATH").toString(), typed);
    }

    // OK on an empty field stores an empty text, so the question comes back next time.
    void emptyStored()
    {
        SetConfigFilePathDialog d;
        pathEdit(d)->clear();
        press(d, QDialogButtonBox::Ok);
        // contains() is needed because value() gives an empty string for a missing key as well;
        // the key must really have been written.
        QVERIFY(store().contains("CONFIG_FILE_PATH"));
        QCOMPARE(store().value("CONFIG_FILE_PATH").toString(), QString());
    }
};

PELORIN_TEST_MAIN(TestSetConfigFilePathDialog)
#include "tst_setconfigfilepathdialog.moc"
