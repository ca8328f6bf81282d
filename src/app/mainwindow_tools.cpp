// The window's appearance and language commands, and the two tool windows of the Tools
// menu (the CRC calculator and the ASCII chart).
#include "app/mainwindow.h"

#include "app/asciicode.h"
#include "app/toolbox.h"
#include "app/translations.h"
#include "port/config.h"
#include "port/settings_file.h"
#include "terminal/serialportwidget.h"
#include "ui/prompts.h"

#include "ui_mainwindow.h"

#include <QSettings>

namespace {

// Builds a new QSettings for each call; the temporary is returned directly because the class
// cannot be copied.
QSettings appSettings()
{
    return QSettings(QString::fromLatin1(AppId::kOrganisation),
                     QString::fromLatin1(AppId::kApplication));
}

// Gives 1 or 2 after the matching language command below, and 0 when the key is missing or not a
// number. Callers pass the system locale's name along with it.
int storedLanguage()
{
    return appSettings().value(QStringLiteral("ValueL"), 0).toInt();
}

// Stores the language for the next start and says so. The notice stays English: it must be
// readable whichever language the user just picked.
void storeLanguage(int value)
{
    SettingsFile::setStoreValue(QStringLiteral("ValueL"), value);
    Prompts::instance().message(
        nullptr, QMessageBox::Information, QString(),
        QStringLiteral("The changes will take effect when the program is restarted."));
}

} // namespace

// The mode is stored before the menu is refreshed, because syncAppearanceActions() reads the
// setting back instead of taking the mode as an argument.
void MainWindow::setAppearance(AppearanceMode mode)
{
    SettingsFile::setStoreValue(QStringLiteral("Appearance"), Appearance::toSetting(mode));
    Appearance::apply(mode);
    syncAppearanceActions();
}

void MainWindow::syncAppearanceActions()
{
    const AppearanceMode mode =
        Appearance::fromSetting(appSettings().value(QStringLiteral("Appearance"), 0).toInt());
    ui->acAppearanceSystem->setChecked(mode == AppearanceMode::System);
    ui->acAppearanceLight->setChecked(mode == AppearanceMode::Light);
    ui->acAppearanceDark->setChecked(mode == AppearanceMode::Dark);
}

// Exactly one of the two actions ends up checked, even when no language was ever picked.
void MainWindow::syncLanguageActions()
{
    const bool chinese =
        AppTranslations::wantsChinese(storedLanguage(), AppTranslations::systemLocaleName());
    ui->actionChinese->setChecked(chinese);
    ui->actionEnglish->setChecked(!chinese);
}

QString MainWindow::uiLanguageTag() const
{
    return AppTranslations::uiLanguageTag(storedLanguage(), AppTranslations::systemLocaleName());
}

void MainWindow::on_acAppearanceSystem_triggered()
{
    setAppearance(AppearanceMode::System);
}

void MainWindow::on_acAppearanceLight_triggered()
{
    setAppearance(AppearanceMode::Light);
}

void MainWindow::on_acAppearanceDark_triggered()
{
    setAppearance(AppearanceMode::Dark);
}

void MainWindow::on_actionChinese_triggered()
{
    storeLanguage(1);
}

void MainWindow::on_actionEnglish_triggered()
{
    storeLanguage(2);
}

// Keeps a single calculator window: a second call brings the open one forward. Closing deletes it,
// so the test below relies on m_toolBox reading as null afterwards.
void MainWindow::on_acToolCalc_triggered()
{
    if (!m_toolBox) {
        m_toolBox = new ToolBox(this);
        m_toolBox->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_toolBox, &ToolBox::insertRequested, this,
                qOverload<const QString &>(&MainWindow::insertFrameIntoFocusedPort));
    }
    // showNormal() also restores a minimised window, which raise() and activateWindow() alone
    // would not do.
    m_toolBox->showNormal();
    m_toolBox->raise();
    m_toolBox->activateWindow();
}

// Supplies the note for frames that already carry a CRC and hands over to the overload below.
void MainWindow::insertFrameIntoFocusedPort(const QString &hex)
{
    insertFrameIntoFocusedPort(hex, tr("Note: this port appends a checksum on send; the "
                                       "inserted frame already includes its CRC."));
}

// Does nothing when no port has the focus. Otherwise the text is placed first, and the caller's
// note follows only if the port adds a checksum of its own, since the frame would then go out with
// two.
void MainWindow::insertFrameIntoFocusedPort(const QString &hex, const QString &checksumNote)
{
    SerialPortWidget *pane = focusedPortWidget();
    if (!pane)
        return;
    pane->setSendText(hex, true);
    if (pane->formatSettings().SendChecksum != 0)
        pane->showMessage(checksumNote, 6000);
}

// Each call opens another chart, unlike the calculator. No pointer is kept: closing the chart
// deletes it, and the window as parent removes those still open.
void MainWindow::on_acToolsAscii_triggered()
{
    auto *chart = new AsciiCode(this);
    chart->setAttribute(Qt::WA_DeleteOnClose);
    chart->show();
}

ToolBox *MainWindow::toolBox() const
{
    return m_toolBox;
}
