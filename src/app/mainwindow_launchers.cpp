// The window's side of the per-pane tools: the shared frame templates and their editor, the
// Modbus request builder and the Auto Reply editor.
#include "app/mainwindow.h"

#include "app/prompts.h"
#include "automation/auto_reply_dialog.h"
#include "decode/frame_template_codec.h"
#include "decode/frame_template_dialog.h"
#include "decode/modbusbuilderdialog.h"
#include "port/config.h"
#include "terminal/serialportwidget.h"

#include "ui_mainwindow.h"

#include <QSettings>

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
        FrameTemplateCodec::save(settings, kTemplatePrefix, m_frameTemplates);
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
