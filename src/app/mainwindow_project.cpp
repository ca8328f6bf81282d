// The File commands on project files: New, Open, Save, Save As and the recent files, with
// the current file, the window title, the folder the file dialogs start in and the
// question about unsaved changes.
#include "app/mainwindow.h"

#include "port/utility.h"
#include "settings/recent_files_model.h"
#include "terminal/serialportwidget.h"
#include "ui/prompts.h"

#include "ui_mainwindow.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

QString projectFilter()
{
    return QCoreApplication::translate("MainWindow", "Pelorin files (*.vyn)");
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

void MainWindow::setCurrentFile(const QString &fileName)
{
    curFile = fileName;
    if (m_recentFiles && !fileName.isEmpty())
        m_recentFiles->addFile(fileName);
    if (recentFileSeparator)
        recentFileSeparator->setVisible(m_recentFiles && !m_recentFiles->files().isEmpty());
    if (fileName.isEmpty())
        setWindowTitle(tr("Pelorin") + QStringLiteral("[*]"));
    else
        setWindowTitle(tr("%1[*] - %2").arg(strippedName(fileName), tr("Pelorin")));
    setWindowModified(false);
}

bool MainWindow::saveFile(const QString &path, bool showProgress)
{
    // The pane is looked up after the write: with its progress window the write processes
    // events, and a pane can go meanwhile.
    QString reason;
    if (!writeSettingFile(path, showProgress, &reason)) {
        if (SerialPortWidget *pane = portWidgets[0])
            pane->showMessage(tr("Saving FAILED"), 2000);
        // The pane's text is short and goes soon; the notice (and its history, where the
        // window's status bar is hidden for several panes) keeps the system's reason.
        if (!reason.isEmpty())
            showStatusNotice(
                tr("Could not save %1: %2").arg(QDir::toNativeSeparators(path), reason),
                NoticeError);
        return false;
    }
    qCDebug(lcApp).noquote() << "Write OK " << QDateTime::currentDateTime().toString(Qt::ISODate);
    setCurrentFile(path);
    if (SerialPortWidget *pane = portWidgets[0])
        pane->showMessage(tr("File saved"), 2000);
    return true;
}

bool MainWindow::save()
{
    if (curFile.isEmpty())
        return saveAs();
    lastDirectory = folderOf(curFile);
    return saveFile(curFile, true);
}

bool MainWindow::saveAs()
{
    QString name;
    for (;;) {
        name = Prompts::instance().saveFileName(this, tr("Save Pelorin"), lastDirectory,
                                                projectFilter());
        if (name.isEmpty())
            return false;
        qCDebug(lcApp).noquote() << name;
        lastDirectory = folderOf(name);
        qCDebug(lcApp).noquote() << "saveAs: lastDirectory =" << lastDirectory;
        if (!QFileInfo(name).suffix().isEmpty())
            break;
        name += QStringLiteral(".vyn");
        // The file dialog asked about the name as typed, not about the one with the suffix:
        // an existing file of that name is replaced only when the user says so, else the
        // dialog comes back.
        if (!QFileInfo::exists(name) ||
            Prompts::instance().question(this, tr("Save Pelorin"),
                                         tr("%1 already exists.\nDo you want to replace it?")
                                             .arg(QFileInfo(name).fileName())) == QMessageBox::Yes)
            break;
    }
    return saveFile(name, true);
}

bool MainWindow::okToContinue()
{
    if (!isWindowModified())
        return true;
    const QMessageBox::StandardButton answer = Prompts::instance().message(
        this, QMessageBox::Warning, tr("Pelorin"),
        tr("The document has been modified.\nDo you want to save your changes?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoButton);
    if (answer == QMessageBox::Yes)
        return save();
    return answer == QMessageBox::No;
}

void MainWindow::takeDownPanes()
{
    const QList<SerialPortWidget *> panes = livePortWidgets();
    for (SerialPortWidget *pane : panes)
        pane->stop();
    // A running session recording takes the panes' last events before they go.
    drainRecording(panes);
    for (int i = 0; i < kMaxPorts; ++i) {
        SerialPortWidget *pane = portWidgets[i];
        if (!pane)
            continue;
        portWidgets[i] = nullptr;
        pane->hide();
        delete pane;
    }
}

void MainWindow::on_acFileNew_triggered()
{
    if (m_projectBusy)
        return;
    if (!okToContinue()) {
        qWarning() << "on_acFileNew_triggered: okToContinue FAILED!";
        return;
    }
    // The question may have run a save; a command started meanwhile is not undone here.
    if (m_projectBusy)
        return;
    takeDownPanes();
    monitorState = kStopped;
    portWidgets[0] = createPortWidget(0);
    portCount = 1;
    updateGrid();
    applyAutoReconnectToPorts();
    setCurrentFile(QString());
    setCommandLibrary(loadApplicationCommandLibrary(), false);
    setScriptLibrary(loadApplicationScriptLibrary(), false);
    setFrameTemplates(loadApplicationFrameTemplates(), false, {});
}

bool MainWindow::openProject(const QString &path, bool makeCurrent, bool reportRefusal)
{
    monitorState = kStopped;
    QString error;
    if (!readSettingFile(path, &error)) {
        if (reportRefusal && !error.isEmpty())
            Prompts::instance().warning(this, tr("Pelorin"), error);
        return false;
    }
    if (makeCurrent)
        setCurrentFile(path);
    updateGrid();
    return true;
}

void MainWindow::open()
{
    if (m_projectBusy || !okToContinue())
        return;
    const QString path =
        Prompts::instance().openFileName(this, tr("Open Pelorin"), lastDirectory, projectFilter());
    if (path.isEmpty())
        return;
    lastDirectory = folderOf(path);
    openProject(path, true, true);
}

void MainWindow::on_acFileOpen_triggered()
{
    open();
}

void MainWindow::on_acFileSave_triggered()
{
    if (!m_projectBusy)
        save();
}

void MainWindow::on_acFileSaveAs_triggered()
{
    if (!m_projectBusy)
        saveAs();
}

// Asks about unsaved work as Open does (a recent file replaces the work space just the
// same), and the file becomes current only once it was read.
void MainWindow::onRecentFileRequested(const QString &path)
{
    if (m_projectBusy || !okToContinue())
        return;
    lastDirectory = folderOf(path);
    openProject(path, true, true);
}

bool MainWindow::loadFile(const QString &path)
{
    return openProject(path, true, false);
}

bool MainWindow::readProjectForTest(const QString &path)
{
    return openProject(path, false, false);
}
