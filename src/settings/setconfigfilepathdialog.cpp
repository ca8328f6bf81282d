#include "settings/setconfigfilepathdialog.h"

#include "port/config.h"
#include "port/settings_file.h"
#include "port/settings_service.h"
#include "ui/prompts.h"

#include "ui_setconfigfilepathdialog.h"

#include <QDir>
#include <QLineEdit>
#include <QStandardPaths>

namespace {
const QString kConfigFilePathKey = QStringLiteral("CONFIG_FILE_PATH");
} // namespace

SetConfigFilePathDialog::SetConfigFilePathDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui_SetConfigFilePathDialog),
      settings(QString::fromLatin1(AppId::kOrganisation), QString::fromLatin1(AppId::kApplication))
{
    // The form's accepted() reaches accept() first and on_buttonBox_accepted() after it,
    // both before exec() returns.
    ui->setupUi(this);
    applyMonospaceFamily(this);
    configFilePath = settings.value(kConfigFilePathKey).toString();
    if (configFilePath.isEmpty())
        configFilePath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                         QStringLiteral("/Config");
    ui->config_file_path_le->setText(configFilePath);
}

SetConfigFilePathDialog::~SetConfigFilePathDialog()
{
    delete ui;
}

void SetConfigFilePathDialog::on_config_file_path_tb_clicked()
{
    // The stored value is not touched until OK.
    const QString chosen = Prompts::instance().existingDirectory(this, QString(), QString());
    if (!chosen.isEmpty())
        ui->config_file_path_le->setText(chosen);
}

void SetConfigFilePathDialog::on_buttonBox_accepted()
{
    // As typed: an empty text is stored too and brings the question back at the next start.
    configFilePath = ui->config_file_path_le->text();
    if (!configFilePath.isEmpty() && !QDir(configFilePath).exists())
        QDir().mkpath(configFilePath); // a folder that cannot be made is not reported
    SettingsFile::setValue(settings, kConfigFilePathKey, configFilePath);
}
