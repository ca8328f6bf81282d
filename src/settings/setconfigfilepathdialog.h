#pragma once

#include <QDialog>
#include <QSettings>
#include <QString>

class Ui_SetConfigFilePathDialog;

// The first-run question for the configuration folder: start-up shows it while the per-user
// settings hold no "CONFIG_FILE_PATH". OK creates the folder and stores its path; Cancel
// stores nothing (start-up then ends the program). The folder chooser goes through the
// prompts seam. Nothing else in the program reads the stored folder.
class SetConfigFilePathDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SetConfigFilePathDialog(QWidget *parent = nullptr);
    ~SetConfigFilePathDialog() override;

    // The folder as last stored by the dialog (or as shown at first).
    QString getConfigFilePath() const { return configFilePath; }

private slots:
    void on_config_file_path_tb_clicked();
    void on_buttonBox_accepted();

private:
    Ui_SetConfigFilePathDialog *ui = nullptr;
    QSettings settings;
    QString configFilePath;
};
