// The window's command library (the command panel and its dock, the key bindings of the
// commands, the library editor, command files, the lookup scripts use, sequences) and its
// script library with the Scripts window.
#include "app/mainwindow.h"

#include "automation/command_library_codec.h"
#include "automation/command_library_dialog.h"
#include "automation/command_panel.h"
#include "port/config.h"
#include "port/settings_file.h"
#include "scripting/script_window.h"
#include "terminal/serialportwidget.h"
#include "ui/prompts.h"

#include "ui_mainwindow.h"

#include <QDockWidget>
#include <QKeySequence>
#include <QSettings>
#include <QShortcut>
#include <QTimer>

namespace {

// Both libraries live in the same settings store, and these prefixes keep their keys apart.
const QString kCommandPrefix = QStringLiteral("CommandLibrary/");
const QString kScriptPrefix = QStringLiteral("ScriptLibrary/");

// Each caller gets a settings object of its own, opened on the application's fixed organisation
// and application names. QSettings cannot be copied, so this relies on the returned temporary
// being built directly in the caller.
QSettings librarySettings()
{
    return QSettings(QString::fromLatin1(AppId::kOrganisation),
                     QString::fromLatin1(AppId::kApplication));
}

// A group without commands still counts as content, so a library holding just one empty group is
// not empty.
bool libraryIsEmpty(const CommandLibrary &library)
{
    return library.groups.isEmpty() && library.sequences.isEmpty();
}

// The command at (group, command) of the library, or null when either index is outside it.
const Command *commandAt(const CommandLibrary &library, int group, int command)
{
    // Callers pass -1 for "none", so the lower bound matters as much as the upper one. The
    // returned pointer leads into the library itself and must not be kept across a call that
    // replaces that library.
    if (group < 0 || group >= library.groups.size())
        return nullptr;
    const QList<Command> &commands = library.groups.at(group).commands;
    if (command < 0 || command >= commands.size())
        return nullptr;
    return &commands.at(command);
}

// Whether an action lies inside a replay window: its shortcuts act only there.
bool insideReplayWindow(const QObject *object)
{
    // The walk starts at the object itself and climbs its parents. The class is matched by name,
    // so this file does not need its header.
    for (const QObject *o = object; o; o = o->parent())
        if (o->inherits("ReplayWindow"))
            return true;
    return false;
}

} // namespace

// ---- command library ----

CommandLibrary MainWindow::loadApplicationCommandLibrary() const
{
    QSettings settings = librarySettings();
    return CommandLibraryCodec::load(settings, kCommandPrefix);
}

// Every change of the command library goes through here, so that the member, the panel and the key
// bindings stay in step. Loading passes false for markModified and stops after the refresh; edits
// and imports pass true and go on to mark the window and save.
void MainWindow::setCommandLibrary(const CommandLibrary &library, bool markModified)
{
    // Read before the assignment below, because the last step needs to know whether this change
    // took the library from empty to filled.
    const bool wasEmpty = libraryIsEmpty(m_commandLibrary);
    m_commandLibrary = library;
    if (m_commandPanel)
        m_commandPanel->setLibrary(m_commandLibrary);
    // The shortcuts hold group and command indices, which the new library may have shifted, so
    // they are built again on each install.
    rebuildCommandShortcuts();
    refreshCommandPanel();
    if (!markModified)
        return;
    setWindowModified(true);
    // Without a current file, the library belongs to the application's own settings and is written
    // there at once. With one, the change is left as the modified mark on the window.
    if (curFile.isEmpty()) {
        QSettings settings = librarySettings();
        SettingsFile::update(settings, [&](QSettings &store) {
            CommandLibraryCodec::save(store, kCommandPrefix, m_commandLibrary);
        });
    }
    // The first content added by an edit brings the dock into view. Later edits leave the dock as
    // the user has it, and a load never gets this far.
    if (wasEmpty && !libraryIsEmpty(m_commandLibrary) && m_commandDock)
        m_commandDock->show();
}

// The panel and dock are built and connected first, then the stored library is installed through
// setCommandLibrary, which needs the panel to exist in order to fill it.
void MainWindow::setupCommandPanel()
{
    m_commandPanel = new CommandPanel;
    m_commandDock = new QDockWidget(tr("Command Panel"), this);
    // QMainWindow identifies docks by object name when it saves and restores its layout, so
    // changing this name would lose the stored position.
    m_commandDock->setObjectName(QStringLiteral("commandDock"));
    m_commandDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    m_commandDock->setWidget(m_commandPanel);
    addDockWidget(Qt::RightDockWidgetArea, m_commandDock);

    QAction *toggle = m_commandDock->toggleViewAction();
    toggle->setText(tr("Command Panel"));
    toggle->setToolTip(tr("Show the command buttons and sequences beside the connections"));
    // Both insertions go in front of the same action, so the menu reads toggle, separator, then
    // acViewAlwaysTop.
    ui->menuView->insertAction(ui->acViewAlwaysTop, toggle);
    ui->menuView->insertSeparator(ui->acViewAlwaysTop);

    connect(m_commandPanel, &CommandPanel::sendRequested, this, &MainWindow::sendLibraryCommand);
    connect(m_commandPanel, &CommandPanel::copyToSendBoxRequested, this,
            [this](int group, int command) {
                // The panel sends indices, not commands, so they are checked against the current
                // library here, as in the other handlers below.
                const Command *found = commandAt(m_commandLibrary, group, command);
                SerialPortWidget *pane = focusedPortWidget();
                if (found && pane)
                    pane->setSendText(found->text, found->format == 1);
            });
    connect(m_commandPanel, &CommandPanel::editCommandRequested, this,
            [this](int group, int command) {
                if (commandAt(m_commandLibrary, group, command))
                    openCommandLibrary(0, group, command, -1);
            });
    connect(m_commandPanel, &CommandPanel::runRequested, this, &MainWindow::runLibrarySequence);
    connect(m_commandPanel, &CommandPanel::editSequenceRequested, this, [this](int sequence) {
        if (sequence >= 0 && sequence < m_commandLibrary.sequences.size())
            openCommandLibrary(1, -1, -1, sequence);
    });
    connect(m_commandPanel, &CommandPanel::stopRequested, this, [this] {
        if (SerialPortWidget *pane = focusedPortWidget())
            pane->stopSequence();
    });
    connect(m_commandPanel, &CommandPanel::editLibraryRequested, this,
            [this](int page) { openCommandLibrary(page, -1, -1, -1); });
    connect(m_commandPanel, &CommandPanel::importRequested, this, &MainWindow::importCommandFile);
    connect(m_commandPanel, &CommandPanel::exportRequested, this, &MainWindow::exportCommandFile);

    // Passing false keeps start-up from marking the window as modified or writing back what was
    // just read.
    setCommandLibrary(loadApplicationCommandLibrary(), false);
    // The dock stays hidden unless the setting says otherwise, even when the loaded library has
    // content.
    m_commandDock->setVisible(
        librarySettings().value(QStringLiteral("CommandPanelVisible"), false).toBool());
    refreshCommandPanel();
}

// The run state shown is that of the focused pane. With no pane, or one that runs no sequence, the
// name is empty; portTitle is called with a null pane too.
void MainWindow::refreshCommandPanel()
{
    if (!m_commandPanel)
        return;
    SerialPortWidget *pane = focusedPortWidget();
    const QString name = pane && pane->sequenceRunning() ? pane->runningSequenceName() : QString();
    m_commandPanel->setRunState(name, portTitle(pane));
}

// Shared by the panel's send buttons and the command shortcuts. Stale indices or a missing pane
// make it do nothing.
void MainWindow::sendLibraryCommand(int group, int command)
{
    const Command *found = commandAt(m_commandLibrary, group, command);
    SerialPortWidget *pane = focusedPortWidget();
    if (!found || !pane)
        return;
    // A refused send is reported by the pane in its own status bar.
    pane->sendCommand(*found, nullptr);
}

// Keys are handed out in library order and the first owner wins. If two commands both ask for
// Ctrl+1 and no action uses it, the first gets the shortcut and the second is listed as a
// conflict.
void MainWindow::rebuildCommandShortcuts()
{
    // The old shortcuts go first, so none of them competes with its replacement for the same key.
    // qDeleteAll leaves the pointers in the list, hence the clear.
    qDeleteAll(m_commandShortcuts);
    m_commandShortcuts.clear();

    // Keys of the window's own actions are collected before any command is looked at, so a command
    // cannot take over a menu key. Qt treats a key with two enabled owners as ambiguous and would
    // trigger neither normally.
    QList<QKeySequence> taken;
    for (const QAction *action : findChildren<QAction *>())
        if (!insideReplayWindow(action))
            for (const QKeySequence &key : action->shortcuts())
                if (!key.isEmpty())
                    taken.append(key);

    QStringList conflicts;
    for (int g = 0; g < m_commandLibrary.groups.size(); ++g) {
        const QList<Command> &commands = m_commandLibrary.groups.at(g).commands;
        for (int c = 0; c < commands.size(); ++c) {
            // The stored text is parsed in the portable form, which does not depend on platform or
            // language; the native form is used just for the message.
            const QKeySequence key =
                QKeySequence::fromString(commands.at(c).shortcut, QKeySequence::PortableText);
            if (key.isEmpty())
                continue;
            if (taken.contains(key)) {
                conflicts.append(
                    QStringLiteral("%1 (%2)").arg(CommandLibraryText::commandTitle(commands.at(c)),
                                                  key.toString(QKeySequence::NativeText)));
                continue;
            }
            // Recording the key makes a later command with the same one fail the check above.
            taken.append(key);
            auto *shortcut = new QShortcut(key, this);
            shortcut->setContext(Qt::WindowShortcut);
            // The indices are looked up again when pressed: a later install replaces this
            // shortcut, but a press already queued may still arrive.
            connect(shortcut, &QShortcut::activated, this,
                    [this, g, c] { sendLibraryCommand(g, c); });
            m_commandShortcuts.append(shortcut);
        }
    }
    if (conflicts.isEmpty())
        return;
    // The conflicts are reported once, together, and need a focused pane to show them. The
    // commands keep their stored shortcut text, so the next rebuild tries them again.
    if (SerialPortWidget *pane = focusedPortWidget())
        pane->showMessage(tr("These command shortcuts are already in use and were not "
                             "assigned: %1")
                              .arg(conflicts.join(QStringLiteral(", "))),
                          10000);
}

// Page 1 opens the sequences and any other value the commands. An index of -1 means that no entry
// is to be opened for editing.
void MainWindow::openCommandLibrary(int page, int group, int command, int sequence)
{
    SerialPortWidget *pane = focusedPortWidget();
    // Without a focused pane the dialog starts from a default format.
    const FormatSetting format = pane ? pane->formatSettings() : FormatSetting();
    CommandLibraryDialog dialog(m_commandLibrary, format, this);
    dialog.showPage(page == 1 ? CommandLibraryDialog::SequencesPage
                              : CommandLibraryDialog::CommandsPage);
    // A sequence index takes precedence over a command. The command editor is deferred by a zero
    // timer until an event loop runs, normally the dialog's own; with the dialog as context, the
    // call is dropped if the dialog is destroyed first.
    if (sequence >= 0)
        dialog.editSequence(sequence);
    else if (group >= 0)
        QTimer::singleShot(0, &dialog,
                           [&dialog, group, command] { dialog.editCommand(group, command); });
    if (Prompts::instance().execDialog(&dialog) != QDialog::Accepted)
        return;
    // Accepting without a change leaves the window unmodified and the shortcuts untouched.
    if (dialog.library() != m_commandLibrary)
        setCommandLibrary(dialog.library(), true);
}

void MainWindow::on_acToolsCommandLibrary_triggered()
{
    openCommandLibrary(0, -1, -1, -1);
}

void MainWindow::importCommandFile()
{
    // The import works on a copy, so a failed one leaves the current library as it was.
    CommandLibrary copy = m_commandLibrary;
    if (CommandLibraryDialog::importFile(this, &copy))
        setCommandLibrary(copy, true);
}

void MainWindow::exportCommandFile()
{
    CommandLibraryDialog::exportFile(this, m_commandLibrary);
}

// Accepts a plain title or "Group/Title". "Motor/Start" has its slash at 5, giving group "Motor"
// and title "Start". On success command is filled; on failure it is left alone and error is
// written, so both pointers must be valid.
bool MainWindow::findLibraryCommand(const QString &name, Command *command, QString *error) const
{
    // The split is at the first slash: "A/B/C" means group "A", title "B/C". A slash at position 0
    // leaves no group name, so the text is then tried just as a plain title.
    const int slash = name.indexOf(QLatin1Char('/'));
    const QString groupPart = slash >= 1 ? name.left(slash) : QString();
    const QString titlePart = slash >= 1 ? name.mid(slash + 1) : QString();
    QList<const Command *> candidates;
    for (const CommandGroup &group : m_commandLibrary.groups)
        for (const Command &candidate : group.commands) {
            const QString title = CommandLibraryText::commandTitle(candidate);
            // A qualified match ends the search at once, even if plain titles equal to the whole
            // name were collected earlier.
            if (slash >= 1 && group.name == groupPart && title == titlePart) {
                *command = candidate;
                return true;
            }
            // The whole name is compared here, so a title that itself contains a slash, such as
            // "On/Off", can still be found.
            if (title == name)
                candidates.append(&candidate);
        }
    // A plain title counts just when it is unique; otherwise the caller must name the group.
    if (candidates.size() == 1) {
        *command = *candidates.first();
        return true;
    }
    if (candidates.isEmpty())
        *error = tr("there is no command \"%1\" in the command library").arg(name);
    else
        *error = tr("\"%1\" is in more than one group: write it as \"Group/%1\"").arg(name);
    return false;
}

// An index outside the library or a missing pane ends the call silently, while a refusal by the
// pane is shown in a message box with its reason.
void MainWindow::runLibrarySequence(int sequence)
{
    SerialPortWidget *pane = focusedPortWidget();
    if (sequence < 0 || sequence >= m_commandLibrary.sequences.size() || !pane)
        return;
    const Sequence &item = m_commandLibrary.sequences.at(sequence);
    QString error;
    if (pane->startSequence(item, &error))
        return;
    Prompts::instance().message(this, QMessageBox::Warning, tr("Run Sequence"),
                                tr("\"%1\" did not start: %2").arg(item.name, error));
}

// ---- script library ----

ScriptLibrary MainWindow::loadApplicationScriptLibrary() const
{
    QSettings settings = librarySettings();
    return ScriptLibraryCodec::load(settings, kScriptPrefix);
}

// Works as setCommandLibrary does, with the script prefix. An edit made in the Scripts window also
// comes through here and is handed back to that window.
void MainWindow::setScriptLibrary(const ScriptLibrary &library, bool markModified)
{
    m_scriptLibrary = library;
    if (m_scriptWindow)
        m_scriptWindow->setLibrary(m_scriptLibrary);
    if (!markModified)
        return;
    setWindowModified(true);
    if (curFile.isEmpty()) {
        QSettings settings = librarySettings();
        SettingsFile::update(settings, [&](QSettings &store) {
            ScriptLibraryCodec::save(store, kScriptPrefix, m_scriptLibrary);
        });
    }
}

// Null until the Scripts command has been used for the first time.
ScriptWindow *MainWindow::scriptWindow() const
{
    return m_scriptWindow;
}

void MainWindow::on_acToolsScripts_triggered()
{
    // The window is created on first use and reused afterwards, so its connections are made once.
    if (!m_scriptWindow) {
        m_scriptWindow = new ScriptWindow(this);
        // Libraries installed before this moment had no window to go to, so the current one is
        // handed over now.
        m_scriptWindow->setLibrary(m_scriptLibrary);
        // The window receives functions rather than a list, so each call reflects the ports and
        // focus of that moment.
        m_scriptWindow->setPortProvider(
            [this] {
                QList<ScriptPortEntry> entries;
                for (SerialPortWidget *pane : livePortWidgets())
                    entries.append({pane, portTitle(pane)});
                return entries;
            },
            [this] { return focusedPortWidget(); });
        connect(m_scriptWindow, &ScriptWindow::libraryEdited, this,
                [this](const ScriptLibrary &library) { setScriptLibrary(library, true); });
        connect(m_scriptWindow, &ScriptWindow::runRequested, this, &MainWindow::runScript);
    }
    m_scriptWindow->show();
    m_scriptWindow->raise();
    m_scriptWindow->activateWindow();
}

// The pane comes from the caller instead of the focus, so a script can run on a port other than
// the focused one.
void MainWindow::runScript(int script, SerialPortWidget *pane)
{
    if (script < 0 || script >= m_scriptLibrary.scripts.size() || !pane)
        return;
    const Script &item = m_scriptLibrary.scripts.at(script);
    QString error;
    // Stays -1 if the pane reports an error without a line.
    int errorLine = -1;
    if (pane->startScript(item, &error, &errorLine))
        return;
    if (m_scriptWindow)
        m_scriptWindow->showRunError(item.name, error, errorLine);
}
