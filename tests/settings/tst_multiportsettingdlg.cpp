/*
 * Checks the multi-pane settings dialog through Qt Test, working on its real child widgets found
 * by object name. Each test builds its own unshown or briefly shown dialog, loads panels with
 * applySettings(), edits their controls, then presses a button or calls commitAll() and reads
 * formatSettings() back. Message boxes are answered by a FakePrompts object, whose answer has to
 * be queued before the action that raises the prompt. The serial port list is replaced for the
 * length of each test, so results don't depend on the machine's ports.
 */
#include "support/fake_prompts.h"
#include "support/test_support.h"

#include "port/settings_service.h"
#include "port/utility.h"
#include "settings/multiportsettingdlg.h"
#include "settings/quicksettingseditor.h"
#include "settings/settingspanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

using testsupport::FakePrompts;

namespace {

// Looks the button up by object name. findChild() gives null for an unknown name and callers
// dereference the result directly, so renaming a button in the dialog crashes these tests instead
// of failing a comparison.
QPushButton *button(MultiPortSettingDlg &d, const char *name)
{
    return d.findChild<QPushButton *>(QString::fromLatin1(name));
}

QTabWidget *dialogTabs(MultiPortSettingDlg &d)
{
    return d.findChild<QTabWidget *>("tabWidget");
}

// Changes only the controls. The panel's formatSettings() keeps its old values until the dialog
// commits, which the tests rely on to tell an edit from a stored setting.
void setLogging(SettingsPanel *panel, const QString &name)
{
    panel->findChild<QCheckBox *>("saveCheckBox")->setChecked(true);
    panel->findChild<QLineEdit *>("logFileNameLE")->setText(name);
}

// The state that the dialog refuses to commit: all three flags that the tests treat as groups are
// off.
QuickSettingsGroups noGroups()
{
    QuickSettingsGroups g;
    g.showConnection = g.showReceive = g.showSend = false;
    return g;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name, and init() and cleanup() run around every row.
class TestMultiPortSettingDlg : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Must be in place before a dialog is built, which is why it sits in init() and not in the
        // tests.
        setSerialPortLister([] { return QList<SerialPortListing>(); });
    }
    void cleanup() { setSerialPortLister({}); }

    void form()
    {
        MultiPortSettingDlg dialog(nullptr, 2);
        QCOMPARE(dialog.windowTitle(), QString("Settings"));
        QCOMPARE(dialog.size(), QSize(560, 420));
        QVERIFY(dialog.isSizeGripEnabled());
        QCOMPARE(button(dialog, "pbRestoreDefaults")->text(), QString("Restore Defaults..."));
        auto *row = dialog.findChild<QHBoxLayout *>("horizontalLayout");
        QCOMPARE(row->itemAt(0)->widget(), button(dialog, "pbRestoreDefaults"));
        // spacerItem() is null for an item that holds a widget, so this proves that a gap
        // separates Restore Defaults from the other three buttons.
        QVERIFY(row->itemAt(1)->spacerItem());
        QCOMPARE(row->itemAt(2)->widget(), button(dialog, "pbOK"));
        QCOMPARE(row->itemAt(3)->widget(), button(dialog, "pbCancel"));
        QCOMPARE(row->itemAt(4)->widget(), button(dialog, "pbApply"));
    }

    // Enter accepts the Add Port and Settings dialogs, wherever the focus starts and also
    // on the Restore Defaults button; Restore Defaults is never the default button.
    void enterAccepts_data()
    {
        QTest::addColumn<int>("panes");
        QTest::addColumn<QString>("focus");
        QTest::newRow("Add Port, focus as the dialog opens") << 1 << "";
        QTest::newRow("Settings, focus as the dialog opens") << 2 << "";
        QTest::newRow("Add Port, focus on Restore Defaults") << 1 << "pbRestoreDefaults";
        QTest::newRow("Settings, focus on Restore Defaults") << 2 << "pbRestoreDefaults";
    }

    void enterAccepts()
    {
        QFETCH(int, panes);
        QFETCH(QString, focus);
        FakePrompts prompts;
        MultiPortSettingDlg dialog(nullptr, panes);
        QVERIFY(button(dialog, "pbOK")->isDefault());
        dialog.show();
        // Exposed means on screen, not active: the window may still lack keyboard focus after this
        // wait.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (!focus.isEmpty())
            button(dialog, focus.toLatin1().constData())->setFocus();
        // A dialog's auto-default push button becomes the default when it gains focus, so this has
        // to be checked after setFocus() and not only at the start.
        QVERIFY(!button(dialog, "pbRestoreDefaults")->isDefault());
        // focusWidget() is null while no window of the application is active. The key then goes to
        // the dialog itself, which handles Return in the same way.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &dialog;
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        // Restore Defaults was never pressed: it would have asked first.
        QVERIFY(prompts.calls().isEmpty());
        QVERIFY(!dialog.defaultsRestored());
    }

    // A single pane is placed straight in the dialog's layout, with the outer tab widget hidden
    // and left out of it; indexOf() returns -1 for a widget the layout doesn't hold.
    void onePaneHasNoTabRow()
    {
        MultiPortSettingDlg dialog(nullptr, 1);
        QVERIFY(dialog.panels[0]);
        QVERIFY(!dialog.panels[1]);
        QVERIFY(dialogTabs(dialog)->isHidden());
        auto *layout = qobject_cast<QVBoxLayout *>(dialog.layout());
        QCOMPARE(layout->itemAt(0)->widget(), dialog.panels[0]);
        QCOMPARE(layout->indexOf(dialogTabs(dialog)), -1);
        // The page joins the panel's own tabs, after them.
        dialog.showQuickSettingsPage(QuickSettingsGroups());
        auto *panelTabs = dialog.panels[0]->findChild<QTabWidget *>("Others");
        // The panel's own pages take indexes 0 to 4, so the added page lands at 5 and the count
        // becomes 6.
        QCOMPARE(panelTabs->count(), 6);
        QCOMPARE(panelTabs->tabText(5), QString("Quick Settings"));
        QCOMPARE(panelTabs->widget(5), dialog.quickSettingsPage());
    }

    void severalPanes_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("2") << 2;
        QTest::newRow("4") << 4;
        QTest::newRow("16") << 16;
    }

    void severalPanes()
    {
        QFETCH(int, count);
        MultiPortSettingDlg dialog(nullptr, count);
        QTabWidget *tabs = dialogTabs(dialog);
        QCOMPARE(tabs->count(), count);
        for (int i = 0; i < count; ++i) {
            // Labels count from 1 while panels count from 0: panels[0] is under "Connection 1".
            QCOMPARE(tabs->tabText(i), QString("Connection %1").arg(i + 1));
            QCOMPARE(tabs->widget(i), dialog.panels[i]);
        }
        // The panel array has a fixed size, and slots past the requested count stay null. Code
        // that walks all of it must test each entry.
        for (int i = count; i < MultiPortSettingDlg::kMaxPanels; ++i)
            QVERIFY(!dialog.panels[i]);
        dialog.showQuickSettingsPage(QuickSettingsGroups());
        QCOMPARE(tabs->count(), count + 1);
        QCOMPARE(tabs->tabText(count), QString("Quick Settings"));
    }

    void quickSettingsPage()
    {
        MultiPortSettingDlg dialog(nullptr, 2);
        // Before any page exists, the getter answers with default-constructed groups.
        QCOMPARE(dialog.quickSettingsGroups(), QuickSettingsGroups());
        QuickSettingsGroups g;
        g.showReceive = false;
        dialog.showQuickSettingsPage(g);
        QuickSettingsEditor *editor = dialog.quickSettingsPage();
        QVERIFY(!dialog.quickSettingsGroups().showReceive);
        dialog.showQuickSettingsPage(QuickSettingsGroups());
        // A second call reloads the existing editor instead of adding another, so the tab count
        // stays at two panels plus one page.
        QCOMPARE(dialog.quickSettingsPage(), editor);
        QCOMPARE(dialogTabs(dialog)->count(), 3);
        QVERIFY(dialog.quickSettingsGroups().showReceive);
    }

    // No panel is committed while any fails, and the first failure is told.
    void commitAllValidatesFirst()
    {
        FakePrompts prompts;
        MultiPortSettingDlg dialog(nullptr, 3);
        for (SettingsPanel *panel : {dialog.panels[0], dialog.panels[1], dialog.panels[2]})
            panel->applySettings(Settings(), SettingsService::defaultFormatSettings());
        dialog.panels[0]->findChild<QCheckBox *>("displaySendBox")->setChecked(true);
        // The bad name goes in the last panel and the valid edit in the first. A dialog that
        // validated and stored panel by panel would already have saved panel 0 by the time panel 2
        // failed. Two characters are refused here, three are accepted below.
        setLogging(dialog.panels[2], "ab");
        prompts.answerButton(QMessageBox::Ok);
        QVERIFY(!dialog.commitAll());
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().at(0).title, QString("Warning"));
        QCOMPARE(prompts.calls().at(0).text, QString("Please input correct log file name!"));
        QCOMPARE(prompts.calls().at(0).icon, QMessageBox::Warning);
        QCOMPARE(prompts.calls().at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!dialog.panels[0]->formatSettings().DisplaySendMsg);
        setLogging(dialog.panels[2], "abc");
        // The tick made in panel 0 before the refusal is still in its checkbox, so this commit
        // stores it without being set again.
        QVERIFY(dialog.commitAll());
        QVERIFY(dialog.panels[0]->formatSettings().DisplaySendMsg);
        QCOMPARE(dialog.panels[2]->formatSettings().LogFilePath, QString("abc"));
    }

    void noQuickGroupRefused()
    {
        FakePrompts prompts;
        MultiPortSettingDlg dialog(nullptr, 1);
        dialog.panels[0]->applySettings(Settings(), SettingsService::defaultFormatSettings());
        dialog.showQuickSettingsPage(noGroups());
        dialog.panels[0]->findChild<QCheckBox *>("displaySendBox")->setChecked(true);
        prompts.answerButton(QMessageBox::Ok);
        QTest::mouseClick(button(dialog, "pbOK"), Qt::LeftButton);
        // 0 is the result a new dialog starts with, so OK was stopped before accepting.
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().at(0).text,
                 QString("Select at least one quick settings group to show."));
        QVERIFY(!dialog.panels[0]->formatSettings().DisplaySendMsg);
        // Apply refuses as well; one group checked lets OK accept.
        prompts.answerButton(QMessageBox::Ok);
        QTest::mouseClick(button(dialog, "pbApply"), Qt::LeftButton);
        QCOMPARE(prompts.calls().size(), 2);
        QTreeWidget *tree = dialog.quickSettingsPage()->findChild<QTreeWidget *>();
        // Top-level item 1 is the receive group, as the showReceive check at the end confirms.
        tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
        QTest::mouseClick(button(dialog, "pbOK"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.panels[0]->formatSettings().DisplaySendMsg);
        QVERIFY(dialog.quickSettingsGroups().showReceive);
    }

    void applyAndCancel()
    {
        MultiPortSettingDlg dialog(nullptr, 2);
        dialog.panels[1]->applySettings(Settings(), SettingsService::defaultFormatSettings());
        dialog.panels[1]->findChild<QCheckBox *>("localEchoBox")->setChecked(true);
        QTest::mouseClick(button(dialog, "pbApply"), Qt::LeftButton);
        // Apply stores the edit as OK does, but leaves the dialog's result untouched.
        QVERIFY(dialog.panels[1]->formatSettings().LocalEcho);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), 0);
        QTest::mouseClick(button(dialog, "pbCancel"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void restoreDefaults_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("restored");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false;
        // NoButton stands for a prompt closed without a choice, which has to count as a refusal.
        QTest::newRow("closed") << int(QMessageBox::NoButton) << false;
        QTest::newRow("restore") << int(QMessageBox::RestoreDefaults) << true;
    }

    void restoreDefaults()
    {
        QFETCH(int, answer);
        QFETCH(bool, restored);
        FakePrompts prompts;
        MultiPortSettingDlg dialog(nullptr, 2);
        FormatSetting f = SettingsService::defaultFormatSettings();
        // Any value other than the default 0 would do: it shows whether a restore really overwrote
        // both panels.
        f.SendChecksum = 4;
        for (int i = 0; i < 2; ++i)
            dialog.panels[i]->applySettings(Settings(), f);
        // Starting with no group checked makes anyGroupChecked() turn true only if the restore
        // reached this page too.
        dialog.showQuickSettingsPage(noGroups());
        prompts.answerButton(QMessageBox::StandardButton(answer));
        QTest::mouseClick(button(dialog, "pbRestoreDefaults"), Qt::LeftButton);
        QCOMPARE(prompts.calls().size(), 1);
        const auto &call = prompts.calls().at(0);
        QCOMPARE(call.title, QString("Restore Default Settings"));
        QVERIFY(call.text.startsWith("Restore all connection, receive, send, log, display, and "
                                     "Quick Settings options to their defaults?\n\n"));
        QVERIFY(call.text.endsWith("Active connections will stop when you choose OK. You can "
                                   "still choose Cancel to discard them."));
        QCOMPARE(call.buttons, QMessageBox::RestoreDefaults | QMessageBox::Cancel);
        QCOMPARE(call.defaultButton, QMessageBox::Cancel);
        QCOMPARE(dialog.defaultsRestored(), restored);
        // A restore shows in formatSettings() at once, without OK or Apply, unlike edits made in
        // the controls.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(dialog.panels[i]->formatSettings().SendChecksum, restored ? 0 : 4);
        QCOMPARE(dialog.quickSettingsPage()->anyGroupChecked(), restored);
        // Once set it stays set.
        prompts.answerButton(QMessageBox::Cancel);
        QTest::mouseClick(button(dialog, "pbRestoreDefaults"), Qt::LeftButton);
        // Cancelling the second prompt must not clear the flag from an earlier restore; in the two
        // refused rows it simply stays false.
        QCOMPARE(dialog.defaultsRestored(), restored);
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after it
// for the meta-object code to see the class.
PELORIN_TEST_MAIN(TestMultiPortSettingDlg)
#include "tst_multiportsettingdlg.moc"
