// The window's side of the per-pane tools: the shared frame templates and their editor, the
// Protocol Decode and Plot toggles, the Modbus request builder, the Auto Reply editor, file
// transfers and the data log.
#include "app/mainwindow.h"

#include "automation/auto_reply_dialog.h"
#include "decode/frame_template_codec.h"
#include "decode/frame_template_dialog.h"
#include "decode/modbusbuilderdialog.h"
#include "port/config.h"
#include "port/settings_file.h"
#include "port/utility.h"
#include "terminal/serialportwidget.h"
#include "transfer/filetransferdialog.h"
#include "ui/prompts.h"

#include "ui_mainwindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace {

const QString kTemplatePrefix = QStringLiteral("FrameTemplateLibrary/");

QSettings launcherSettings()
{
    return QSettings(QString::fromLatin1(AppId::kOrganisation),
                     QString::fromLatin1(AppId::kApplication));
}

} // namespace

QList<FrameTemplate> MainWindow::loadApplicationFrameTemplates() const
{
    QSettings settings = launcherSettings();
    return FrameTemplateCodec::load(settings, kTemplatePrefix);
}

void MainWindow::setFrameTemplates(const QList<FrameTemplate> &templates, bool markModified,
                                   const QHash<QString, QString> &renames)
{
    m_frameTemplates = templates;
    for (SerialPortWidget *pane : livePortWidgets())
        pane->setFrameTemplates(m_frameTemplates, renames);
    if (!markModified)
        return;
    setWindowModified(true);
    if (curFile.isEmpty()) {
        QSettings settings = launcherSettings();
        SettingsFile::update(settings, [&](QSettings &store) {
            FrameTemplateCodec::save(store, kTemplatePrefix, m_frameTemplates);
        });
    }
}

void MainWindow::openFrameTemplates()
{
    FrameTemplateDialog dialog(m_frameTemplates, this);
    if (Prompts::instance().execDialog(&dialog) != QDialog::Accepted)
        return;
    const QList<FrameTemplate> edited = dialog.templates();
    if (edited == m_frameTemplates)
        return;
    // A template renamed and then deleted in the same edit ends at "": deletion wins.
    QHash<QString, QString> map = dialog.renames();
    for (const QString &name : dialog.removed())
        map.insert(name, QString());
    setFrameTemplates(edited, true, map);
}

void MainWindow::on_acToolsFrameTemplates_triggered()
{
    openFrameTemplates();
}

void MainWindow::on_acViewProtocolDecode_triggered()
{
    SerialPortWidget *pane = focusedPortWidget();
    if (!pane) {
        ui->acViewProtocolDecode->setChecked(false);
        return;
    }
    // The toggle follows the pane's panel, whatever the check mark showed.
    pane->setFramesPanelVisible(!pane->framesPanelVisible());
    setWindowModified(true);
    ui->acViewProtocolDecode->setChecked(pane->framesPanelVisible());
}

void MainWindow::on_acToolsPlot_triggered(bool checked)
{
    SerialPortWidget *pane = focusedPortWidget();
    if (!pane || pane->plotVisible() == checked)
        return;
    PlotConfig config = pane->plotConfig();
    config.visible = checked;
    pane->setPlotConfig(config);
    setWindowModified(true);
}

void MainWindow::on_acToolsModbus_triggered()
{
    auto *builder = new ModbusBuilderDialog(this);
    builder->setAttribute(Qt::WA_DeleteOnClose);
    connect(builder, &ModbusBuilderDialog::insertRequested, this, [this](const QString &hex) {
        insertFrameIntoFocusedPort(hex, tr("Note: this port appends a checksum on send; the "
                                           "Modbus frame already includes one."));
    });
    builder->show();
}

void MainWindow::openAutoReplyDialog(SerialPortWidget *pane)
{
    if (!pane)
        return;
    // Numbered even without a port name, so two unnamed panes' editors can be told apart.
    const int position = livePortWidgets().indexOf(pane);
    const QString name = pane->settings().name;
    const QString title =
        position < 0
            ? name
            : tr("%1: %2").arg(position + 1).arg(name.isEmpty() ? tr("(not configured)") : name);
    const FormatSetting format = pane->formatSettings();
    const AutoReplyConfig current = pane->autoReplyConfig();
    AutoReplyDialog dialog(title, current, pane->autoReplyEngine(), format.ReceiveEncoding,
                           format.SendEncoding, this);
    if (Prompts::instance().execDialog(&dialog) != QDialog::Accepted)
        return;
    const AutoReplyConfig edited = dialog.config();
    if (edited == current)
        return;
    pane->setAutoReplyConfig(edited);
    setWindowModified(true);
}

void MainWindow::on_acToolsAutoReply_triggered()
{
    openAutoReplyDialog(focusedPortWidget());
}

// ---- file transfer ----

void MainWindow::startFileTransfer(XferDirection direction)
{
    SerialPortWidget *pane = focusedPortWidget();
    if (!pane)
        return;
    QString reason;
    if (!pane->canStartTransfer(&reason)) {
        Prompts::instance().information(this, tr("File Transfer"), reason);
        return;
    }
    FileTransferDialog dialog(direction, pane->settings(), pane->connectedPeers(), QString(), this);
    if (Prompts::instance().execDialog(&dialog) != QDialog::Accepted)
        return;
    QString error;
    if (!pane->startFileTransfer(dialog.config(), dialog.path(), dialog.saveAsName(), &error))
        Prompts::instance().warning(this, tr("File Transfer"), error);
    // A started transfer reports itself; its state signal refreshes the actions.
    refreshTransferActions();
}

void MainWindow::refreshTransferActions()
{
    const SerialPortWidget *focused = focusedPortWidget();
    const bool active = focused && focused->transferActive();
    ui->acXferSend->setEnabled(!active);
    ui->acXferReceive->setEnabled(!active);
    ui->acXferCancel->setEnabled(active);
}

void MainWindow::on_acXferSend_triggered()
{
    startFileTransfer(XferDirection::Send);
}

void MainWindow::on_acXferReceive_triggered()
{
    startFileTransfer(XferDirection::Receive);
}

void MainWindow::on_acXferCancel_triggered()
{
    if (SerialPortWidget *pane = focusedPortWidget())
        pane->cancelFileTransfer();
}

// ---- data log ----

void MainWindow::on_acFileRecordDataLog_triggered()
{
    qCDebug(lcApp) << "acFileRecordDataLog" << ui->acFileRecordDataLog->isChecked();
    const QList<SerialPortWidget *> panes = livePortWidgets();
    if (panes.isEmpty())
        return;
    // Pane 1's state decides, not the check mark. Switching off writes what each pane
    // still holds for its log first: the next periodic write with logging off would drop
    // it (up to five seconds of traffic).
    if (panes.first()->isLogging()) {
        for (SerialPortWidget *pane : panes)
            if (pane->isLogging())
                pane->disableLogging();
    } else {
        // A pane whose file dialog is cancelled stays off; the others are still asked.
        for (SerialPortWidget *pane : panes)
            pane->enableLogging();
    }
    setWindowModified(true);
}

void MainWindow::on_acFileViewCurrentDataLog_triggered()
{
    // These boxes stay in English, as the log file's own texts do.
    const QString title = QStringLiteral("Warning");
    SerialPortWidget *first = portWidgets[0];
    if (!first)
        return;
    QString path = first->logFileName().trimmed();
    if (!logFileNameResolved(path)) {
        Prompts::instance().warning(this, title,
                                    QStringLiteral("Current log file does not exist."));
        return;
    }
    if (first->isLogging()) {
        QString error;
        if (!first->flushLog(&error)) {
            Prompts::instance().warning(
                this, title,
                error.isEmpty() ? QStringLiteral("Please input correct log file name!") : error);
            updateStatusBar();
            return;
        }
        path = first->logFileName().trimmed();
    }
    const QFileInfo file(path);
    if (!file.exists() || !file.isFile()) {
        Prompts::instance().warning(this, title,
                                    QStringLiteral("Current log file does not exist."));
        return;
    }
    // The log's name can come from a received project file, and the desktop's handler
    // runs programs and scripts: only a log or text file is opened, anything else is shown
    // in its folder.
    const QString suffix = file.suffix().toLower();
    const bool textFile = suffix == QLatin1String("log") || suffix == QLatin1String("txt");
    const QString target = textFile ? file.absoluteFilePath() : file.absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(target)))
        Prompts::instance().warning(this, title,
                                    QStringLiteral("Could not open current log file."));
}

void MainWindow::on_acFileOpenLogFolder_triggered()
{
    SerialPortWidget *first = portWidgets[0];
    if (!first)
        return;
    const QDir folder = QFileInfo(first->logFileName().trimmed()).absoluteDir();
    if (folder.exists()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder.absolutePath()));
        return;
    }
    Prompts::instance().warning(this, QStringLiteral("Warning"),
                                QStringLiteral("Current log folder does not exist."));
}
