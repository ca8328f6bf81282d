/*
 * Builds the settings dialog and decides when the edits in its panels are taken over. The
 * constructor lays out the form and creates the panels for the clamped pane count;
 * showQuickSettingsPage() adds the editor page on its first call. OK and Apply both go through
 * commitAll(), which finishes all its checks before the first commit and reports a failure through
 * Prompts; OK also closes the dialog on success. Restore Defaults asks first, then resets the
 * panels and the page and leaves the dialog open without committing.
 */
#include "settings/multiportsettingdlg.h"

#include "settings/quicksettingseditor.h"
#include "settings/settingspanel.h"
#include "ui/prompts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QVBoxLayout>

// The dialog's form: the tab widget of the panels above the button row.
class Ui_MultiPortSettingDlg
{
public:
    QVBoxLayout *verticalLayout;
    QTabWidget *tabWidget;
    QHBoxLayout *horizontalLayout;
    QPushButton *pbRestoreDefaults;
    QPushButton *pbOK;
    QPushButton *pbCancel;
    QPushButton *pbApply;

    void setupUi(QDialog *dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("MultiPortSettingDlg"));
        dialog->resize(560, 420);
        dialog->setSizeGripEnabled(true);
        verticalLayout = new QVBoxLayout(dialog);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setContentsMargins(9, 9, 9, 9);
        tabWidget = new QTabWidget(dialog);
        tabWidget->setObjectName(QStringLiteral("tabWidget"));
        verticalLayout->addWidget(tabWidget);
        horizontalLayout = new QHBoxLayout;
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        // The object name is what connectSlotsByName() matches: renaming pbOK here without
        // renaming on_pbOK_clicked() would leave its click unconnected.
        const auto button = [dialog](const char *name) {
            auto *b = new QPushButton(dialog);
            b->setObjectName(QString::fromLatin1(name));
            return b;
        };
        pbRestoreDefaults = button("pbRestoreDefaults");
        pbOK = button("pbOK");
        pbCancel = button("pbCancel");
        pbApply = button("pbApply");
        horizontalLayout->addWidget(pbRestoreDefaults);
        horizontalLayout->addItem(
            new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        horizontalLayout->addWidget(pbOK);
        horizontalLayout->addWidget(pbCancel);
        horizontalLayout->addWidget(pbApply);
        verticalLayout->addLayout(horizontalLayout);
        // Enter accepts the dialog. Restore Defaults stands first in the row and would take
        // the focus and, as an auto-default button, Enter with it: it never becomes the
        // default, so Enter on it goes on to OK as well.
        pbOK->setDefault(true);
        pbRestoreDefaults->setAutoDefault(false);
        retranslateUi(dialog);
        tabWidget->setCurrentIndex(-1);
        // Has to come after the buttons exist and carry their names, because it searches the
        // dialog's children at this moment.
        QMetaObject::connectSlotsByName(dialog);
    }

    void retranslateUi(QDialog *dialog)
    {
        dialog->setWindowTitle(QCoreApplication::translate("MultiPortSettingDlg", "Settings"));
        pbRestoreDefaults->setText(
            QCoreApplication::translate("MultiPortSettingDlg", "Restore Defaults..."));
        pbOK->setText(QCoreApplication::translate("MultiPortSettingDlg", "OK"));
        pbCancel->setText(QCoreApplication::translate("MultiPortSettingDlg", "Cancel"));
        pbApply->setText(QCoreApplication::translate("MultiPortSettingDlg", "Apply"));
    }
};

// The clamp keeps every index inside the panels array: 20 becomes 16 and -1 becomes 0. With 0 the
// tab widget stays and no panel is made.
MultiPortSettingDlg::MultiPortSettingDlg(QWidget *parent, int count)
    : QDialog(parent), ui(new Ui_MultiPortSettingDlg), portCount(qBound(0, count, kMaxPanels))
{
    ui->setupUi(this);
    if (portCount == 1) {
        // The hidden tab widget remains a child of the dialog. Inserting at 0 puts the panel in
        // its old place, above the button row.
        ui->tabWidget->hide();
        ui->verticalLayout->removeWidget(ui->tabWidget);
        panels[0] = new SettingsPanel;
        ui->verticalLayout->insertWidget(0, panels[0]);
        return;
    }
    for (int i = 1; i <= portCount; ++i) {
        panels[i - 1] = new SettingsPanel;
        // Titles count from 1 and the array from 0, so panels[0] is "Connection 1". Adding the tab
        // also gives the panel its parent.
        ui->tabWidget->addTab(panels[i - 1], tr("Connection %1").arg(i));
    }
}

MultiPortSettingDlg::~MultiPortSettingDlg()
{
    // Frees only the holder of the pointers; the widgets are children of the dialog and go with
    // its base class.
    delete ui;
}

void MultiPortSettingDlg::showQuickSettingsPage(const QuickSettingsGroups &groups)
{
    if (!quickSettingsEditor) {
        quickSettingsEditor = new QuickSettingsEditor(this);
        // The tab widget is hidden when there is one pane, so the page has to go into the panel
        // itself.
        if (portCount == 1)
            panels[0]->addExtraTab(quickSettingsEditor, tr("Quick Settings"));
        else
            ui->tabWidget->addTab(quickSettingsEditor, tr("Quick Settings"));
    }
    // Runs on every call, so a second call replaces whatever the user changed on the page.
    quickSettingsEditor->setGroups(groups);
}

QuickSettingsGroups MultiPortSettingDlg::quickSettingsGroups() const
{
    return quickSettingsEditor ? quickSettingsEditor->groups() : QuickSettingsGroups();
}

void MultiPortSettingDlg::restoreDefaults()
{
    for (SettingsPanel *panel : panels)
        if (panel)
            panel->restoreDefaults();
    if (quickSettingsEditor)
        quickSettingsEditor->restoreDefaults();
    // Never goes back to false, whatever is edited or clicked afterwards.
    defaultsWereRestored = true;
}

bool MultiPortSettingDlg::commitAll()
{
    // Kept apart from the commit loop: with both in one, a failure in the third panel would leave
    // the first two committed. The first failure ends the pass, so the user sees one message at a
    // time.
    for (SettingsPanel *panel : panels) {
        if (!panel)
            continue;
        QString error;
        if (!panel->validate(&error)) {
            Prompts::instance().message(this, QMessageBox::Warning, tr("Warning"), error,
                                        QMessageBox::Ok);
            return false;
        }
    }
    // Skipped while the page was never added. The page takes no part in the commit loop below; its
    // layout is read through quickSettingsGroups().
    if (quickSettingsEditor && !quickSettingsEditor->anyGroupChecked()) {
        Prompts::instance().message(this, QMessageBox::Warning, tr("Warning"),
                                    tr("Select at least one quick settings group to show."),
                                    QMessageBox::Ok);
        return false;
    }
    for (SettingsPanel *panel : panels)
        if (panel)
            panel->commit();
    return true;
}

void MultiPortSettingDlg::on_pbOK_clicked()
{
    if (commitAll())
        accept();
}

void MultiPortSettingDlg::on_pbApply_clicked()
{
    // The result is not needed, as the dialog stays open either way.
    commitAll();
}

void MultiPortSettingDlg::on_pbCancel_clicked()
{
    reject();
}

void MultiPortSettingDlg::on_pbRestoreDefaults_clicked()
{
    const QString text =
        tr("Restore all connection, receive, send, log, display, and Quick Settings options to "
           "their defaults?") +
        QStringLiteral("\n\n") +
        tr("Your account, saved settings files and log files are not changed.") + QLatin1Char(' ') +
        tr("Active connections will stop when you choose OK. You can still choose Cancel to "
           "discard them.");
    // Cancel is the preset button, so Enter alone restores nothing.
    const QMessageBox::StandardButton answer = Prompts::instance().message(
        this, QMessageBox::Question, tr("Restore Default Settings"), text,
        QMessageBox::RestoreDefaults | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::RestoreDefaults)
        return;
    restoreDefaults();
}
