// The library dialog: construction, the Commands tab and the ".vyncmd" file operations.
// The Sequences tab is in command_library_dialog_sequences.cpp, the single-command and
// single-step editors in command_library_dialog_editors.cpp.
#include "automation/command_library_dialog.h"

#include "automation/command_library_codec.h"
#include "automation/command_library_dialog_p.h"
#include "automation/command_widget_text.h"
#include "ui/prompts.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace commandlibrarydialog;

namespace {

// Builds the window and its Commands tab, and carries out the edits made there on the dialog's own
// library copy, m_library. An edit finds its target with currentGroup() and currentCommand(),
// changes m_library, then refills the widgets from it and selects the row concerned. The refills
// are chained: rebuildGroups() ends in rebuildCommands(), which ends in updateCommandButtons().
// Rows on screen therefore double as indexes into m_library, and a change to the library without a
// rebuild would leave them pointing at the wrong entries. The two static file functions work on
// whatever library the caller passes in.
const QString kSuffix = QStringLiteral("vyncmd");

} // namespace

namespace commandlibrarydialog {

// The context object is the receiver of the connection, so the action is dropped when that object
// is destroyed. Callers here pass the dialog, which their lambdas capture as this.
QPushButton *actionButton(QWidget *page, const QString &text, const char *objectName,
                          QObject *context, std::function<void()> action)
{
    QPushButton *button = sideButton(text, page);
    button->setObjectName(QLatin1String(objectName));
    QObject::connect(button, &QPushButton::clicked, context, std::move(action));
    return button;
}

QVBoxLayout *listColumn(QWidget *page, const QString &title, QListWidget *list,
                        const QList<QList<QPushButton *>> &rows)
{
    auto *column = new QVBoxLayout;
    column->addWidget(new QLabel(title, page));
    list->setMaximumWidth(kListMaxWidth);
    // The stretch factor gives spare height to the list, so the button rows below it keep their
    // natural height.
    column->addWidget(list, 1);
    for (const QList<QPushButton *> &buttons : rows) {
        auto *row = new QHBoxLayout;
        for (QPushButton *button : buttons)
            row->addWidget(button);
        column->addLayout(row);
    }
    return column;
}

QVBoxLayout *tableColumn(QWidget *page, const QString &title, QTableWidget *table)
{
    auto *column = new QVBoxLayout;
    column->addWidget(new QLabel(title, page));
    configureItemTable(table);
    column->addWidget(table, 1);
    return column;
}

QVBoxLayout *buttonColumn(const QList<QPushButton *> &buttons)
{
    auto *column = new QVBoxLayout;
    for (QPushButton *button : buttons)
        column->addWidget(button);
    column->addStretch(1);
    return column;
}

// The new page has no parent. The caller owns it until it is added to a stack or tab widget, which
// then takes it over.
QFormLayout *formPage(QWidget **page)
{
    *page = new QWidget;
    auto *form = new QFormLayout(*page);
    form->setContentsMargins(0, 0, 0, 0);
    return form;
}

// Replaces the list's texts but keeps the current position where it can. The flag covers only
// clear() and addItems(), whose row changes would otherwise reach slots while the list does not
// match the library.
void refillList(QListWidget *list, const QStringList &texts, bool *rebuilding)
{
    // Read before clear(), which resets the current row to -1.
    const int row = list->currentRow();
    *rebuilding = true;
    list->clear();
    list->addItems(texts);
    *rebuilding = false;
    // Clamps the old row to the new length: row 4 in a list now 4 long becomes 3, and -1 becomes
    // 0. The flag is already down, so the resulting row change does reach the slots. An empty list
    // keeps no current row.
    if (!texts.isEmpty())
        list->setCurrentRow(qBound(0, row, int(texts.size()) - 1));
}

} // namespace commandlibrarydialog

CommandLibraryDialog::CommandLibraryDialog(const CommandLibrary &library,
                                           const FormatSetting &format, QWidget *parent)
    : QDialog(parent), m_library(library), m_format(format)
{
    setObjectName(QStringLiteral("commandLibraryDialog"));
    setWindowTitle(tr("Command Library"));
    auto *layout = new QVBoxLayout(this);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("commandLibraryTabs"));
    layout->addWidget(m_tabs, 1);
    // The Commands tab goes in first because showPage() uses the Page value as the tab index, and
    // CommandsPage is 0.
    buildCommandsTab();
    buildSequencesTab();

    auto *bottom = new QHBoxLayout;
    QPushButton *importButton =
        actionButton(this, tr("Import..."), "importButton", this, [this] { importClicked(); });
    importButton->setToolTip(
        tr("Add the commands and sequences of a .vyncmd file to this library"));
    QPushButton *exportButton =
        actionButton(this, tr("Export..."), "exportButton", this, [this] { exportClicked(); });
    exportButton->setToolTip(
        tr("Save this library as a .vyncmd file to hand to a colleague or a customer"));
    bottom->addWidget(importButton);
    bottom->addWidget(exportButton);
    bottom->addStretch(1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The refills need the lists, tables and buttons of both tabs, so they come after both build
    // calls.
    rebuildGroups();
    rebuildSequences();
    resize(820, 520);
}

CommandLibraryDialog::~CommandLibraryDialog() = default;

// Creates the group list, the command table and their buttons. The widgets are connected last and
// stay empty until the constructor calls rebuildGroups().
void CommandLibraryDialog::buildCommandsTab()
{
    auto *page = new QWidget;
    auto *columns = new QHBoxLayout(page);

    m_groupList = new QListWidget(page);
    m_groupList->setObjectName(QStringLiteral("commandGroupList"));
    // Not kept in a member, because updateCommandButtons() does not switch it; addGroup() checks
    // the group limit itself.
    QPushButton *addGroupButton =
        actionButton(page, tr("Add"), "addGroupButton", this, [this] { addGroup(); });
    m_renameGroup =
        actionButton(page, tr("Rename"), "renameGroupButton", this, [this] { renameGroup(); });
    m_removeGroup =
        actionButton(page, tr("Remove"), "removeGroupButton", this, [this] { removeGroup(); });
    m_groupUp =
        actionButton(page, tr("Move Up"), "moveGroupUpButton", this, [this] { moveGroup(-1); });
    m_groupDown =
        actionButton(page, tr("Move Down"), "moveGroupDownButton", this, [this] { moveGroup(+1); });
    columns->addLayout(
        listColumn(page, tr("Groups:"), m_groupList,
                   {{addGroupButton, m_renameGroup, m_removeGroup}, {m_groupUp, m_groupDown}}));

    m_commandTable = new QTableWidget(0, 3, page);
    m_commandTable->setObjectName(QStringLiteral("commandTable"));
    m_commandTable->setHorizontalHeaderLabels({tr("Name"), tr("Sends"), tr("Shortcut")});
    m_commandTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    m_commandTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_commandTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Interactive);
    columns->addLayout(tableColumn(page, tr("Commands in this group:"), m_commandTable), 1);

    m_addCommand =
        actionButton(page, tr("Add..."), "addCommandButton", this, [this] { addCommand(); });
    m_editCommand = actionButton(page, tr("Edit..."), "editCommandButton", this,
                                 [this] { editCurrentCommand(); });
    m_duplicateCommand = actionButton(page, tr("Duplicate"), "duplicateCommandButton", this,
                                      [this] { duplicateCommand(); });
    m_removeCommand =
        actionButton(page, tr("Remove"), "removeCommandButton", this, [this] { removeCommand(); });
    m_commandUp =
        actionButton(page, tr("Move Up"), "moveCommandUpButton", this, [this] { moveCommand(-1); });
    m_commandDown = actionButton(page, tr("Move Down"), "moveCommandDownButton", this,
                                 [this] { moveCommand(+1); });
    columns->addLayout(buttonColumn({m_addCommand, m_editCommand, m_duplicateCommand,
                                     m_removeCommand, m_commandUp, m_commandDown}));

    m_tabs->addTab(page, tr("Commands"));

    // While refillList() has the flag up, the row may refer to a half-filled list, so the table is
    // left alone. rebuildGroups() refills it afterwards.
    connect(m_groupList, &QListWidget::currentRowChanged, this, [this] {
        if (!m_rebuilding)
            rebuildCommands();
    });
    connect(m_groupList, &QListWidget::itemDoubleClicked, this, [this] { renameGroup(); });
    connect(m_commandTable, &QTableWidget::itemSelectionChanged, this,
            [this] { updateCommandButtons(); });
    connect(m_commandTable, &QTableWidget::cellDoubleClicked, this,
            [this] { editCurrentCommand(); });
}

void CommandLibraryDialog::showPage(Page page)
{
    m_tabs->setCurrentIndex(int(page));
}

void CommandLibraryDialog::editCommand(int group, int command)
{
    showPage(CommandsPage);
    if (group < 0 || group >= m_library.groups.size())
        return;
    // If this changes the row, the signal refills the command table before the call returns, so
    // the cell chosen below belongs to the requested group.
    m_groupList->setCurrentRow(group);
    if (command < 0 || command >= m_library.groups.at(group).commands.size())
        return;
    m_commandTable->setCurrentCell(command, 0);
    editCurrentCommand();
}

// A negative result means that no group is current; callers must test for it before indexing.
int CommandLibraryDialog::currentGroup() const
{
    return rowWithin(m_groupList->currentRow(), m_library.groups.size());
}

// Gives -1 when there is no current group, without looking at the table. A result of 0 or more
// thus implies a valid currentGroup() too, which is why the edit, duplicate and remove methods
// test only the command index.
int CommandLibraryDialog::currentCommand() const
{
    const int g = currentGroup();
    return g < 0 ? -1
                 : rowWithin(m_commandTable->currentRow(), m_library.groups.at(g).commands.size());
}

void CommandLibraryDialog::rebuildGroups()
{
    QStringList names;
    for (const CommandGroup &group : std::as_const(m_library.groups))
        names << (group.name.isEmpty() ? tr("(unnamed)") : group.name);
    refillList(m_groupList, names, &m_rebuilding);
    // Called explicitly because an emptied list gives no row change outside the flag, and the
    // table would go on showing the commands of a removed group.
    rebuildCommands();
}

void CommandLibraryDialog::rebuildCommands()
{
    // Read before the rows are dropped, since setRowCount(0) also loses the current row.
    const int row = m_commandTable->currentRow();
    const int g = currentGroup();
    m_commandTable->setRowCount(0);
    if (g < 0) {
        updateCommandButtons();
        return;
    }
    const QList<Command> &commands = m_library.groups.at(g).commands;
    m_commandTable->setRowCount(int(commands.size()));
    for (int i = 0; i < commands.size(); ++i) {
        const Command &command = commands.at(i);
        // For display only: line breaks and runs of spaces become single spaces, so that a command
        // of several lines fits in one table row.
        const QString sends = command.text.simplified();
        m_commandTable->setItem(i, 0,
                                new QTableWidgetItem(CommandLibraryText::commandTitle(command)));
        m_commandTable->setItem(
            i, 1, new QTableWidgetItem(command.format == 1 ? tr("Hex: %1").arg(sends) : sends));
        m_commandTable->setItem(
            i, 2, new QTableWidgetItem(CommandWidgetText::nativeShortcut(command.shortcut)));
    }
    // The old row number is reused even when the group has changed, so the selection stays at
    // about the same height in the table.
    selectRowWithin(m_commandTable, row);
    updateCommandButtons();
}

// Derives the button states from the current rows and the library sizes. It has to run after a
// change of selection as well as after a change of content.
void CommandLibraryDialog::updateCommandButtons()
{
    const int g = currentGroup();
    const int n = int(m_library.groups.size());
    const int c = currentCommand();
    const int k = g >= 0 ? int(m_library.groups.at(g).commands.size()) : 0;
    m_renameGroup->setEnabled(g >= 0);
    m_removeGroup->setEnabled(g >= 0);
    m_groupUp->setEnabled(g > 0);
    // The last row cannot move down: with n = 3, rows 0 and 1 enable the button and row 2 does
    // not.
    m_groupDown->setEnabled(g >= 0 && g < n - 1);
    // Without a current group Add stays enabled, because addCommand() creates a group or falls
    // back to the first one.
    m_addCommand->setEnabled(g < 0 || k < CommandLibrary::kMaxCommands);
    m_editCommand->setEnabled(c >= 0);
    m_removeCommand->setEnabled(c >= 0);
    m_duplicateCommand->setEnabled(c >= 0 && k < CommandLibrary::kMaxCommands);
    m_commandUp->setEnabled(c > 0);
    m_commandDown->setEnabled(c >= 0 && c < k - 1);
}

void CommandLibraryDialog::addGroup()
{
    if (m_library.groups.size() >= CommandLibrary::kMaxGroups)
        return;
    // The existing names serve only to suggest an unused one; the name askName() returns is stored
    // as it is.
    QList<QString> names;
    for (const CommandGroup &group : std::as_const(m_library.groups))
        names << group.name;
    const QString name = askName(this, tr("New Group"), tr("Group name:"),
                                 CommandLibraryText::uniqueName(tr("Group"), names));
    if (name.isEmpty())
        return;
    m_library.groups.append(CommandGroup{name, {}});
    rebuildGroups();
    // rebuildGroups() restored the earlier row, so the new group at the end has to be selected
    // separately. That also shows its empty command table.
    m_groupList->setCurrentRow(int(m_library.groups.size()) - 1);
}

void CommandLibraryDialog::renameGroup()
{
    const int g = currentGroup();
    if (g < 0)
        return;
    const QString name =
        askName(this, tr("Rename Group"), tr("Group name:"), m_library.groups.at(g).name);
    if (name.isEmpty())
        return;
    m_library.groups[g].name = name;
    rebuildGroups();
}

// Asks first only when the group still holds commands; an empty group goes at once.
void CommandLibraryDialog::removeGroup()
{
    const int g = currentGroup();
    if (g < 0)
        return;
    // This reference points into the list and must not be used after removeAt() below.
    const CommandGroup &group = m_library.groups.at(g);
    if (!group.commands.isEmpty()) {
        // %n takes the command count and picks the plural form; %1 is then filled with the group
        // name.
        const QString question = tr("Remove the group \"%1\" and its %n command(s)?", nullptr,
                                    int(group.commands.size()))
                                     .arg(group.name);
        if (Prompts::instance().question(this, tr("Remove Group"),
                                         CommandWidgetText::literal(question)) != QMessageBox::Yes)
            return;
    }
    m_library.groups.removeAt(g);
    rebuildGroups();
}

void CommandLibraryDialog::moveGroup(int delta)
{
    // A negative target means that nothing moved, so no refill is needed. Otherwise it is the
    // group's new row, which is selected so that repeated clicks keep moving the same group.
    const int target = moveWithin(&m_library.groups, currentGroup(), delta);
    if (target < 0)
        return;
    rebuildGroups();
    m_groupList->setCurrentRow(target);
}

void CommandLibraryDialog::addCommand()
{
    if (m_library.groups.isEmpty()) {
        // The group is added before the editor opens, so it stays in the library even if the
        // editor is cancelled.
        m_library.groups.append(CommandGroup{tr("Commands"), {}});
        rebuildGroups();
    }
    // There is at least one group by now, so index 0 is valid when no row is current.
    const int g = qMax(0, currentGroup());
    // The button state does not cover this case fully: with no current group Add is enabled, yet
    // the fallback group 0 may already be full.
    if (m_library.groups.at(g).commands.size() >= CommandLibrary::kMaxCommands)
        return;
    CommandEditDialog editor(Command(), m_format, this);
    if (Prompts::instance().execDialog(&editor) != QDialog::Accepted)
        return;
    m_library.groups[g].commands.append(editor.command());
    rebuildCommands();
    selectRowWithin(m_commandTable, m_commandTable->rowCount() - 1);
}

void CommandLibraryDialog::editCurrentCommand()
{
    const int g = currentGroup();
    const int c = currentCommand();
    if (c < 0)
        return;
    // The editor works on a copy. The library entry is replaced only after OK, so Cancel leaves it
    // as it was.
    CommandEditDialog editor(m_library.groups.at(g).commands.at(c), m_format, this);
    if (Prompts::instance().execDialog(&editor) != QDialog::Accepted)
        return;
    m_library.groups[g].commands[c] = editor.command();
    rebuildCommands();
}

void CommandLibraryDialog::duplicateCommand()
{
    const int g = currentGroup();
    const int c = currentCommand();
    if (c < 0 || m_library.groups.at(g).commands.size() >= CommandLibrary::kMaxCommands)
        return;
    Command copy = m_library.groups.at(g).commands.at(c);
    // Two commands on one key would conflict; the copy starts without one.
    copy.shortcut.clear();
    // The copy goes directly below its source: a duplicate of row 1 becomes row 2, and the rows
    // after it shift down by one.
    m_library.groups[g].commands.insert(c + 1, copy);
    rebuildCommands();
    selectRowWithin(m_commandTable, c + 1);
}

void CommandLibraryDialog::removeCommand()
{
    const int g = currentGroup();
    const int c = currentCommand();
    if (c < 0)
        return;
    m_library.groups[g].commands.removeAt(c);
    rebuildCommands();
}

void CommandLibraryDialog::moveCommand(int delta)
{
    const int g = currentGroup();
    // Tested before the call below, because groups[g] must not be indexed with -1 to get at its
    // command list.
    if (g < 0)
        return;
    const int target = moveWithin(&m_library.groups[g].commands, currentCommand(), delta);
    if (target < 0)
        return;
    rebuildCommands();
    selectRowWithin(m_commandTable, target);
}

void CommandLibraryDialog::importClicked()
{
    if (!importFile(this, &m_library))
        return;
    // A file can bring groups, sequences or both, so both tabs are refilled.
    rebuildGroups();
    rebuildSequences();
}

void CommandLibraryDialog::exportClicked()
{
    // Writes the library as edited so far, including changes not yet confirmed with OK.
    exportFile(this, m_library);
}

bool CommandLibraryDialog::importFile(QWidget *parent, CommandLibrary *library)
{
    const QString title = tr("Import Command File");
    const QString path = Prompts::instance().openFileName(
        parent, title, QString(), tr("VYN command files (*.vyncmd);;All files (*)"));
    if (path.isEmpty())
        return false;
    const QString fileName = QFileInfo(path).fileName();
    // The file is read into a separate library, so a failed read leaves the caller's library
    // untouched.
    CommandLibrary read;
    QString error;
    if (!CommandLibraryCodec::readShareFile(path, &read, &error)) {
        Prompts::instance().warning(
            parent, title,
            CommandWidgetText::literal(tr("%1 could not be imported: %2").arg(fileName, error)));
        return false;
    }
    // The first index past the groups already there. With 3 groups before the merge and 5 after
    // it, the loop below lists the shortcuts of groups 3 and 4 only.
    const qsizetype groupsBefore = library->groups.size();
    const int added = CommandLibraryText::merge(library, read);
    if (added <= 0) {
        Prompts::instance().information(
            parent, title,
            CommandWidgetText::literal(
                tr("%1 has no commands or sequences to add.").arg(fileName)));
        return false;
    }
    QString text = tr("Added %n group(s) and sequence(s) from %1. Names already in use got a "
                      "number.",
                      nullptr, added)
                       .arg(fileName);
    // The file's shortcuts become key bindings that send to the focused port as soon as
    // the library is installed; the user learns of them here rather than by accident.
    QStringList bound;
    for (qsizetype g = groupsBefore; g < library->groups.size(); ++g) {
        for (const Command &command : std::as_const(library->groups.at(g).commands)) {
            // Both texts go in with one arg() call, so a "%2" inside a command title is not taken
            // for a placeholder.
            if (!command.shortcut.isEmpty())
                bound << QStringLiteral("%1 (%2)").arg(
                    CommandLibraryText::commandTitle(command),
                    CommandWidgetText::nativeShortcut(command.shortcut));
        }
    }
    if (!bound.isEmpty())
        text +=
            QLatin1String("\n\n") +
            tr("These commands bring keyboard shortcuts: %1").arg(bound.join(QLatin1String(", ")));
    Prompts::instance().information(parent, title, CommandWidgetText::literal(text));
    return true;
}

bool CommandLibraryDialog::exportFile(QWidget *parent, const CommandLibrary &library)
{
    const QString title = tr("Export Command File");
    QString path =
        Prompts::instance().saveFileName(parent, title, QStringLiteral("commands.%1").arg(kSuffix),
                                         tr("VYN command files (*.vyncmd)"));
    if (path.isEmpty())
        return false;
    // Adds the suffix only to a name without one: "pump" becomes "pump.vyncmd", while "pump.txt"
    // and "pump.v2" stay as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + kSuffix;
    QString error;
    if (!CommandLibraryCodec::writeShareFile(path, library, &error)) {
        Prompts::instance().warning(
            parent, title,
            CommandWidgetText::literal(
                tr("%1 could not be written: %2").arg(QFileInfo(path).fileName(), error)));
        return false;
    }
    return true;
}
