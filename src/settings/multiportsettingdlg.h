#pragma once

#include "settings/quick_settings_groups.h"

#include <QDialog>

#include <array>

class QuickSettingsEditor;
class SettingsPanel;
class Ui_MultiPortSettingDlg;

// The settings dialog: one SettingsPanel per pane (the panel alone for one pane, else one
// "Connection %1" tab each) and, when asked for, the "Quick Settings" page. OK and Apply
// validate every panel before committing any; nothing reaches the panes here: the caller
// reads the panels and the layout after the dialog was accepted.
class MultiPortSettingDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMaxPanels = 16;

    MultiPortSettingDlg(QWidget *parent, int portCount);
    ~MultiPortSettingDlg() override;

    // Adds the page on first use, then loads the layout into it.
    void showQuickSettingsPage(const QuickSettingsGroups &groups);
    // The editor's layout, or the default layout while the page was never shown.
    QuickSettingsGroups quickSettingsGroups() const;
    void restoreDefaults();
    bool defaultsRestored() const { return defaultsWereRestored; }
    // Validates every panel and the Quick Settings choice, then commits every panel.
    bool commitAll();
    QuickSettingsEditor *quickSettingsPage() const { return quickSettingsEditor; }

    // One per pane in pane order; from portCount on null.
    std::array<SettingsPanel *, kMaxPanels> panels{};

private slots:
    void on_pbOK_clicked();
    void on_pbApply_clicked();
    void on_pbCancel_clicked();
    void on_pbRestoreDefaults_clicked();

private:
    Ui_MultiPortSettingDlg *ui = nullptr;
    int portCount = 0;
    QuickSettingsEditor *quickSettingsEditor = nullptr;
    bool defaultsWereRestored = false;
};
