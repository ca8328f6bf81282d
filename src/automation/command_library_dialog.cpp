// The library dialog: construction, the Commands tab and the ".vyncmd" file operations.
// The Sequences tab is in command_library_dialog_sequences.cpp, the single-command and
// single-step editors in command_library_dialog_editors.cpp.
#include "automation/command_library_dialog.h"

#include "app/prompts.h"
#include "automation/command_library_codec.h"
#include "automation/command_library_dialog_p.h"
#include "automation/command_widget_text.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using commandlibrarydialog::askName;
using commandlibrarydialog::configureItemTable;
using commandlibrarydialog::kListMaxWidth;
using commandlibrarydialog::selectRowWithin;
using commandlibrarydialog::sideButton;

namespace {

const QString kSuffix = QStringLiteral("vyncmd");

} // namespace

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
    buildCommandsTab();
    buildSequencesTab();

    auto *bottom = new QHBoxLayout;
    QPushButton *importButton = sideButton(tr("Import..."), this);
    importButton->setObjectName(QStringLiteral("importButton"));
    importButton->setToolTip(
        tr("Add the commands and sequences of a .vyncmd file to this library"));
    QPushButton *exportButton = sideButton(tr("Export..."), this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setToolTip(
        tr("Save this library as a .vyncmd file to hand to a colleague or a customer"));
    bottom->addWidget(importButton);
    bottom->addWidget(exportButton);
    bottom->addStretch(1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    connect(importButton, &QPushButton::clicked, this, &CommandLibraryDialog::importClicked);
    connect(exportButton, &QPushButton::clicked, this, &CommandLibraryDialog::exportClicked);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    rebuildGroups();
    rebuildSequences();
    resize(820, 520);
}

CommandLibraryDialog::~CommandLibraryDialog() = default;

void CommandLibraryDialog::buildCommandsTab()
{
    auto *page = new QWidget;
    auto *columns = new QHBoxLayout(page);

    auto *left = new QVBoxLayout;
    left->addWidget(new QLabel(tr("Groups:"), page));
    m_groupList = new QListWidget(page);
    m_groupList->setObjectName(QStringLiteral("commandGroupList"));
    m_groupList->setMaximumWidth(kListMaxWidth);
    left->addWidget(m_groupList, 1);
    auto *groupRow1 = new QHBoxLayout;
    QPushButton *addGroupButton = sideButton(tr("Add"), page);
    addGroupButton->setObjectName(QStringLiteral("addGroupButton"));
    m_renameGroup = sideButton(tr("Rename"), page);
    m_renameGroup->setObjectName(QStringLiteral("renameGroupButton"));
    m_removeGroup = sideButton(tr("Remove"), page);
    m_removeGroup->setObjectName(QStringLiteral("removeGroupButton"));
    groupRow1->addWidget(addGroupButton);
    groupRow1->addWidget(m_renameGroup);
    groupRow1->addWidget(m_removeGroup);
    left->addLayout(groupRow1);
    auto *groupRow2 = new QHBoxLayout;
    m_groupUp = sideButton(tr("Move Up"), page);
    m_groupUp->setObjectName(QStringLiteral("moveGroupUpButton"));
    m_groupDown = sideButton(tr("Move Down"), page);
    m_groupDown->setObjectName(QStringLiteral("moveGroupDownButton"));
    groupRow2->addWidget(m_groupUp);
    groupRow2->addWidget(m_groupDown);
    left->addLayout(groupRow2);
    columns->addLayout(left);

    auto *middle = new QVBoxLayout;
    middle->addWidget(new QLabel(tr("Commands in this group:"), page));
    m_commandTable = new QTableWidget(0, 3, page);
    m_commandTable->setObjectName(QStringLiteral("commandTable"));
    m_commandTable->setHorizontalHeaderLabels({tr("Name"), tr("Sends"), tr("Shortcut")});
    m_commandTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    m_commandTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_commandTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Interactive);
    configureItemTable(m_commandTable);
    middle->addWidget(m_commandTable, 1);
    columns->addLayout(middle, 1);

    auto *right = new QVBoxLayout;
    m_addCommand = sideButton(tr("Add..."), page);
    m_addCommand->setObjectName(QStringLiteral("addCommandButton"));
    m_editCommand = sideButton(tr("Edit..."), page);
    m_editCommand->setObjectName(QStringLiteral("editCommandButton"));
    m_duplicateCommand = sideButton(tr("Duplicate"), page);
    m_duplicateCommand->setObjectName(QStringLiteral("duplicateCommandButton"));
    m_removeCommand = sideButton(tr("Remove"), page);
    m_removeCommand->setObjectName(QStringLiteral("removeCommandButton"));
    m_commandUp = sideButton(tr("Move Up"), page);
    m_commandUp->setObjectName(QStringLiteral("moveCommandUpButton"));
    m_commandDown = sideButton(tr("Move Down"), page);
    m_commandDown->setObjectName(QStringLiteral("moveCommandDownButton"));
    for (QPushButton *button : {m_addCommand, m_editCommand, m_duplicateCommand, m_removeCommand,
                                m_commandUp, m_commandDown})
        right->addWidget(button);
    right->addStretch(1);
    columns->addLayout(right);

    m_tabs->addTab(page, tr("Commands"));

    connect(m_groupList, &QListWidget::currentRowChanged, this, [this] {
        if (!m_rebuilding)
            rebuildCommands();
    });
    connect(m_groupList, &QListWidget::itemDoubleClicked, this, [this] { renameGroup(); });
    connect(addGroupButton, &QPushButton::clicked, this, [this] { addGroup(); });
    connect(m_renameGroup, &QPushButton::clicked, this, [this] { renameGroup(); });
    connect(m_removeGroup, &QPushButton::clicked, this, [this] { removeGroup(); });
    connect(m_groupUp, &QPushButton::clicked, this, [this] { moveGroup(-1); });
    connect(m_groupDown, &QPushButton::clicked, this, [this] { moveGroup(+1); });
    connect(m_commandTable, &QTableWidget::itemSelectionChanged, this,
            [this] { updateCommandButtons(); });
    connect(m_commandTable, &QTableWidget::cellDoubleClicked, this,
            [this] { editCurrentCommand(); });
    connect(m_addCommand, &QPushButton::clicked, this, [this] { addCommand(); });
    connect(m_editCommand, &QPushButton::clicked, this, [this] { editCurrentCommand(); });
    connect(m_duplicateCommand, &QPushButton::clicked, this, [this] { duplicateCommand(); });
    connect(m_removeCommand, &QPushButton::clicked, this, [this] { removeCommand(); });
    connect(m_commandUp, &QPushButton::clicked, this, [this] { moveCommand(-1); });
    connect(m_commandDown, &QPushButton::clicked, this, [this] { moveCommand(+1); });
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
    m_groupList->setCurrentRow(group);
    if (command < 0 || command >= m_library.groups.at(group).commands.size())
        return;
    m_commandTable->setCurrentCell(command, 0);
    editCurrentCommand();
}

int CommandLibraryDialog::currentGroup() const
{
    const int row = m_groupList->currentRow();
    return row >= 0 && row < m_library.groups.size() ? row : -1;
}

int CommandLibraryDialog::currentCommand() const
{
    const int g = currentGroup();
    if (g < 0)
        return -1;
    const int row = m_commandTable->currentRow();
    return row >= 0 && row < m_library.groups.at(g).commands.size() ? row : -1;
}

void CommandLibraryDialog::rebuildGroups()
{
    const int row = m_groupList->currentRow();
    m_rebuilding = true;
    m_groupList->clear();
    for (const CommandGroup &group : std::as_const(m_library.groups))
        m_groupList->addItem(group.name.isEmpty() ? tr("(unnamed)") : group.name);
    m_rebuilding = false;
    if (!m_library.groups.isEmpty())
        m_groupList->setCurrentRow(qBound(0, row, int(m_library.groups.size()) - 1));
    rebuildCommands();
}

void CommandLibraryDialog::rebuildCommands()
{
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
        const QString sends = command.text.simplified();
        m_commandTable->setItem(i, 0,
                                new QTableWidgetItem(CommandLibraryText::commandTitle(command)));
        m_commandTable->setItem(
            i, 1, new QTableWidgetItem(command.format == 1 ? tr("Hex: %1").arg(sends) : sends));
        m_commandTable->setItem(
            i, 2, new QTableWidgetItem(CommandWidgetText::nativeShortcut(command.shortcut)));
    }
    selectRowWithin(m_commandTable, row);
    updateCommandButtons();
}

void CommandLibraryDialog::updateCommandButtons()
{
    const int g = currentGroup();
    const int n = int(m_library.groups.size());
    const int c = currentCommand();
    const int k = g >= 0 ? int(m_library.groups.at(g).commands.size()) : 0;
    m_renameGroup->setEnabled(g >= 0);
    m_removeGroup->setEnabled(g >= 0);
    m_groupUp->setEnabled(g > 0);
    m_groupDown->setEnabled(g >= 0 && g < n - 1);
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
    QList<QString> names;
    for (const CommandGroup &group : std::as_const(m_library.groups))
        names << group.name;
    const QString name = askName(this, tr("New Group"), tr("Group name:"),
                                 CommandLibraryText::uniqueName(tr("Group"), names));
    if (name.isEmpty())
        return;
    m_library.groups.append(CommandGroup{name, {}});
    rebuildGroups();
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

void CommandLibraryDialog::removeGroup()
{
    const int g = currentGroup();
    if (g < 0)
        return;
    const CommandGroup &group = m_library.groups.at(g);
    if (!group.commands.isEmpty()) {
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
    const int g = currentGroup();
    const int target = g + delta;
    if (g < 0 || target < 0 || target >= m_library.groups.size())
        return;
    m_library.groups.move(g, target);
    rebuildGroups();
    m_groupList->setCurrentRow(target);
}

void CommandLibraryDialog::addCommand()
{
    if (m_library.groups.isEmpty()) {
        m_library.groups.append(CommandGroup{tr("Commands"), {}});
        rebuildGroups();
    }
    const int g = qMax(0, currentGroup());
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
    const int c = currentCommand();
    const int target = c + delta;
    if (c < 0 || target < 0 || target >= m_library.groups.at(g).commands.size())
        return;
    m_library.groups[g].commands.move(c, target);
    rebuildCommands();
    selectRowWithin(m_commandTable, target);
}

void CommandLibraryDialog::importClicked()
{
    if (!importFile(this, &m_library))
        return;
    rebuildGroups();
    rebuildSequences();
}

void CommandLibraryDialog::exportClicked()
{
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
    CommandLibrary read;
    QString error;
    if (!CommandLibraryCodec::readShareFile(path, &read, &error)) {
        Prompts::instance().warning(
            parent, title,
            CommandWidgetText::literal(tr("%1 could not be imported: %2").arg(fileName, error)));
        return false;
    }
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
