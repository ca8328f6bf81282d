#include "automation/command_library_dialog.h"

#include "automation/command_library_codec.h"
#include "command_widgets_test_support.h"
#include "port/settings_service.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

using namespace commandtests;
using testsupport::FakePrompts;
using Kind = testsupport::FakePrompts::Kind;

namespace {

const char *const kContext = "CommandLibraryDialog";

QString ui(const char *source)
{
    return QCoreApplication::translate(kContext, source);
}

QString fixturePath()
{
    return qEnvironmentVariable("PELORIN_SOURCE_DIR") + "/tests/data/automation/bench.vyncmd";
}

// The library of the fixture file, as it reads.
CommandLibrary fixtureLibrary()
{
    CommandLibrary library;
    Command ping = command("Ping", "AT", 0, "Ctrl+1", "Checks that the modem answers");
    ping.lineEnding = 3;
    Command read = command("Read", "01 03 00 00 00 0A", 1);
    read.checksum = 4;
    library.groups << CommandGroup{"Modem", {ping, read}} << CommandGroup{"Bench", {}};
    SequenceStep send = stepOf(SequenceStepKind::Send);
    send.command = command("Ping", "AT");
    send.command.lineEnding = 3;
    SequenceStep expect = stepOf(SequenceStepKind::Expect);
    expect.ms = 500;
    library.sequences << Sequence{"Boot", {send, expect, stepOf(SequenceStepKind::Repeat)}};
    return library;
}

// The parts of the Commands tab that the tests drive.
struct CommandsTab : NamedButtons
{
    explicit CommandsTab(CommandLibraryDialog &d) : NamedButtons(&d)
    {
        groups = d.findChild<QListWidget *>("commandGroupList");
        table = d.findChild<QTableWidget *>("commandTable");
    }
    // Enabled states in the order: rename, remove, group up, group down, add command,
    // edit, duplicate, remove command, command up, command down.
    QList<bool> states() const
    {
        return enabled({"renameGroupButton", "removeGroupButton", "moveGroupUpButton",
                        "moveGroupDownButton", "addCommandButton", "editCommandButton",
                        "duplicateCommandButton", "removeCommandButton", "moveCommandUpButton",
                        "moveCommandDownButton"});
    }
    QStringList groupTexts() const { return listTexts(groups); }
    QString cell(int row, int column) const
    {
        QTableWidgetItem *item = table->item(row, column);
        return item ? item->text() : QString();
    }

    QListWidget *groups = nullptr;
    QTableWidget *table = nullptr;
};

FormatSetting port()
{
    return SettingsService::defaultFormatSettings();
}

// An answer for the command editor: types `text` into it and presses OK.
std::function<int(QDialog *)> typeCommand(const QString &name, const QString &text)
{
    return [name, text](QDialog *dialog) {
        dialog->findChild<QLineEdit *>("commandNameEdit")->setText(name);
        dialog->findChild<QPlainTextEdit *>("commandTextEdit")->setPlainText(text);
        return int(QDialog::Accepted);
    };
}

QStringList groupNames(const CommandLibrary &library)
{
    QStringList names;
    for (const CommandGroup &group : library.groups)
        names << group.name;
    return names;
}

QStringList sequenceNames(const CommandLibrary &library)
{
    QStringList names;
    for (const Sequence &sequence : library.sequences)
        names << sequence.name;
    return names;
}

} // namespace

class TestCommandLibraryDialog : public QObject
{
    Q_OBJECT

private slots:
    void windowAsBuilt()
    {
        CommandLibraryDialog dialog(groupsOf({1}), port());
        QCOMPARE(dialog.objectName(), QString("commandLibraryDialog"));
        QCOMPARE(dialog.windowTitle(), ui("Command Library"));
        QCOMPARE(dialog.size(), QSize(820, 520));
        auto *tabs = dialog.findChild<QTabWidget *>("commandLibraryTabs");
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), ui("Commands"));
        QCOMPARE(tabs->tabText(1), ui("Sequences"));
        QCOMPARE(tabs->currentIndex(), 0);

        CommandsTab tab(dialog);
        QVERIFY(tab.groups && tab.table);
        QCOMPARE(tab.groups->maximumWidth(), 200);
        QCOMPARE(tab.table->columnCount(), 3);
        QCOMPARE(tab.table->horizontalHeaderItem(0)->text(), ui("Name"));
        QCOMPARE(tab.table->horizontalHeaderItem(1)->text(), ui("Sends"));
        QCOMPARE(tab.table->horizontalHeaderItem(2)->text(), ui("Shortcut"));
        QHeaderView *header = tab.table->horizontalHeader();
        QCOMPARE(header->sectionResizeMode(0), QHeaderView::Interactive);
        QCOMPARE(header->sectionResizeMode(1), QHeaderView::Stretch);
        QCOMPARE(header->sectionResizeMode(2), QHeaderView::Interactive);
        QCOMPARE(tab.table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(tab.table->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(tab.table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(tab.table->verticalHeader()->isHidden());

        const QList<QPair<const char *, QString>> texts = {
            {"addGroupButton", ui("Add")},
            {"renameGroupButton", ui("Rename")},
            {"removeGroupButton", ui("Remove")},
            {"moveGroupUpButton", ui("Move Up")},
            {"moveGroupDownButton", ui("Move Down")},
            {"addCommandButton", ui("Add...")},
            {"editCommandButton", ui("Edit...")},
            {"duplicateCommandButton", ui("Duplicate")},
            {"removeCommandButton", ui("Remove")},
            {"moveCommandUpButton", ui("Move Up")},
            {"moveCommandDownButton", ui("Move Down")},
            {"importButton", ui("Import...")},
            {"exportButton", ui("Export...")}};
        for (const auto &[name, text] : texts) {
            QVERIFY2(tab[name], name);
            QCOMPARE(tab[name]->text(), text);
        }
        QCOMPARE(tab["importButton"]->toolTip(),
                 ui("Add the commands and sequences of a .vyncmd file to this library"));
        QCOMPARE(tab["exportButton"]->toolTip(),
                 ui("Save this library as a .vyncmd file to hand to a colleague or a customer"));
        // A focused side button never becomes the one Enter presses.
        for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
            if (!qobject_cast<QDialogButtonBox *>(button->parentWidget()))
                QVERIFY2(!button->autoDefault(), qPrintable(button->text()));
        }
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        buttons->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void emptyLibraryAddMakesCommands()
    {
        FakePrompts prompts;
        CommandLibraryDialog dialog(CommandLibrary(), port());
        CommandsTab tab(dialog);
        QCOMPARE(tab.groups->count(), 0);
        QCOMPARE(tab.table->rowCount(), 0);
        QCOMPARE(tab.states(), QList<bool>({false, false, false, false, true, false, false, false,
                                            false, false}));
        QVERIFY(tab["addGroupButton"]->isEnabled());

        // Cancelled: the group made for it stays.
        tab["addCommandButton"]->click();
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().at(0).kind, Kind::Dialog);
        QCOMPARE(prompts.calls().at(0).text, QString("commandEditDialog"));
        QCOMPARE(groupNames(dialog.library()), QStringList({ui("Commands")}));
        QCOMPARE(dialog.library().groups.at(0).commands.size(), 0);
        QCOMPARE(tab.groups->currentRow(), 0);

        prompts.answerDialog([](QDialog *d) {
            // The editor opens on a default command.
            auto *editor = d->findChild<CommandEditor *>();
            if (!editor || editor->command() != Command())
                return int(QDialog::Rejected);
            return typeCommand("Ping", "AT")(d);
        });
        tab["addCommandButton"]->click();
        QCOMPARE(dialog.library().groups.at(0).commands.size(), 1);
        QCOMPARE(dialog.library().groups.at(0).commands.at(0).name, QString("Ping"));
        QCOMPARE(tab.table->currentRow(), 0);
        prompts.answerDialog(typeCommand("Two", "2"));
        tab["addCommandButton"]->click();
        QCOMPARE(tab.table->rowCount(), 2);
        QCOMPARE(tab.table->currentRow(), 1);
        QCOMPARE(prompts.pending(), 0);
    }

    void limits()
    {
        FakePrompts prompts;
        CommandLibrary full = groupsOf(QList<int>(64, 0));
        CommandLibraryDialog dialog(full, port());
        CommandsTab tab(dialog);
        tab["addGroupButton"]->click();
        QVERIFY(tab["addGroupButton"]->isEnabled());
        QCOMPARE(prompts.calls().size(), 0); // nothing asked, nothing said
        QCOMPARE(dialog.library().groups.size(), 64);

        CommandLibraryDialog big(groupsOf({256, 255}), port());
        CommandsTab bigTab(big);
        QVERIFY(!bigTab["addCommandButton"]->isEnabled());
        QVERIFY(!bigTab["duplicateCommandButton"]->isEnabled());
        QVERIFY(bigTab["editCommandButton"]->isEnabled());
        QVERIFY(bigTab["removeCommandButton"]->isEnabled());
        bigTab.groups->setCurrentRow(1);
        QVERIFY(bigTab["addCommandButton"]->isEnabled());
        QVERIFY(bigTab["duplicateCommandButton"]->isEnabled());
        bigTab["duplicateCommandButton"]->click();
        QVERIFY(!bigTab["addCommandButton"]->isEnabled());
        QVERIFY(!bigTab["duplicateCommandButton"]->isEnabled());
    }

    void groupNamePrompts_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("first") << QStringList() << "Group"
                               << "Group" << true << QStringList{"Group"};
        QTest::newRow("second") << QStringList{"Group"} << "Group (2)"
                                << "Group (2)" << true << QStringList{"Group", "Group (2)"};
        QTest::newRow("third") << QStringList{"Group", "Group (2)"} << "Group (3)"
                               << "Lab" << true << QStringList{"Group", "Group (2)", "Lab"};
        QTest::newRow("trimmed") << QStringList{"A"} << "Group"
                                 << "  Lab  " << true << QStringList{"A", "Lab"};
        QTest::newRow("blank") << QStringList{"A"} << "Group"
                               << "   " << true << QStringList{"A"};
        QTest::newRow("cancelled") << QStringList{"A"} << "Group"
                                   << "B" << false << QStringList{"A"};
    }

    void groupNamePrompts()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, proposed);
        QFETCH(QString, answer);
        QFETCH(bool, ok);
        QFETCH(QStringList, after);
        CommandLibrary library;
        for (const QString &name : existing)
            library.groups << CommandGroup{name, {}};
        FakePrompts prompts;
        CommandLibraryDialog dialog(library, port());
        CommandsTab tab(dialog);
        prompts.answerText(answer, ok);
        tab["addGroupButton"]->click();
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().at(0).title, ui("New Group"));
        QCOMPARE(prompts.calls().at(0).text, ui("Group name:"));
        QCOMPARE(prompts.calls().at(0).proposed, proposed);
        QCOMPARE(groupNames(dialog.library()), after);
        QCOMPARE(tab.groupTexts(), after);
        if (after.size() > existing.size())
            QCOMPARE(tab.groups->currentRow(), after.size() - 1);
    }

    void renameGroup()
    {
        FakePrompts prompts;
        CommandLibraryDialog dialog(groupsOf({1, 2, 3}), port());
        CommandsTab tab(dialog);
        tab.groups->setCurrentRow(1);
        prompts.answerText("  Renamed ");
        tab["renameGroupButton"]->click();
        QCOMPARE(prompts.calls().at(0).title, ui("Rename Group"));
        QCOMPARE(prompts.calls().at(0).text, ui("Group name:"));
        QCOMPARE(prompts.calls().at(0).proposed, QString("G2"));
        QCOMPARE(groupNames(dialog.library()), QStringList({"G1", "Renamed", "G3"}));
        QCOMPARE(tab.groups->currentRow(), 1);
        QCOMPARE(tab.table->rowCount(), 2);

        // A double click asks too; blank and cancelled answers change nothing.
        prompts.answerText("  ");
        emit tab.groups->itemDoubleClicked(tab.groups->item(1));
        prompts.answerText("X", false);
        emit tab.groups->itemDoubleClicked(tab.groups->item(1));
        QCOMPARE(prompts.calls().size(), 3);
        QCOMPARE(prompts.calls().at(2).proposed, QString("Renamed"));
        QCOMPARE(groupNames(dialog.library()), QStringList({"G1", "Renamed", "G3"}));
    }

    void removeGroup_data()
    {
        QTest::addColumn<int>("commands");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("removed");
        QTest::newRow("no commands, no question") << 0 << -1 << true;
        QTest::newRow("one command, yes") << 1 << int(QMessageBox::Yes) << true;
        QTest::newRow("three commands, yes") << 3 << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << 2 << int(QMessageBox::No) << false;
        QTest::newRow("escape") << 2 << int(QMessageBox::NoButton) << false;
    }

    void removeGroup()
    {
        QFETCH(int, commands);
        QFETCH(int, answer);
        QFETCH(bool, removed);
        CommandLibrary library = groupsOf({1, commands, 2});
        library.groups[1].name = "Ta<b>rget</b>";
        FakePrompts prompts;
        if (answer >= 0)
            prompts.answerButton(QMessageBox::StandardButton(answer));
        CommandLibraryDialog dialog(library, port());
        CommandsTab tab(dialog);
        tab.groups->setCurrentRow(1);
        tab["removeGroupButton"]->click();
        if (commands == 0) {
            QCOMPARE(prompts.calls().size(), 0);
        } else {
            QCOMPARE(prompts.calls().size(), 1);
            const auto &call = prompts.calls().at(0);
            QCOMPARE(call.title, ui("Remove Group"));
            QCOMPARE(call.buttons, QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(shownText(call.text),
                     counted(kContext, "Remove the group \"%1\" and its %n command(s)?", commands)
                         .arg("Ta<b>rget</b>"));
        }
        QCOMPARE(groupNames(dialog.library()),
                 removed ? QStringList({"G1", "G3"}) : QStringList({"G1", "Ta<b>rget</b>", "G3"}));
        QCOMPARE(tab.groups->currentRow(), 1); // the group that followed, or the same one
        QCOMPARE(tab.table->rowCount(), removed ? 2 : commands);
    }

    void removingTheLastGroupSelectsTheNewLast()
    {
        CommandLibraryDialog dialog(groupsOf({0, 0, 0}), port());
        CommandsTab tab(dialog);
        tab.groups->setCurrentRow(2);
        tab["removeGroupButton"]->click();
        QCOMPARE(tab.groups->currentRow(), 1);
        tab["removeGroupButton"]->click();
        tab["removeGroupButton"]->click();
        QCOMPARE(tab.groups->count(), 0);
        QCOMPARE(tab.table->rowCount(), 0);
        QCOMPARE(tab.states(), QList<bool>({false, false, false, false, true, false, false, false,
                                            false, false}));
    }

    void commandTableTexts()
    {
        CommandLibrary library;
        library.groups << CommandGroup{"",
                                       {command("  Reset ", "two\n  lines\t here"),
                                        command("", "01 03\n00  0A", 1, "Ctrl+Shift+F2"),
                                        command("", "   "),
                                        command("Tag", "<b>bold</b>", 0, "Alt+X")}};
        CommandLibraryDialog dialog(library, port());
        CommandsTab tab(dialog);
        QCOMPARE(tab.groupTexts(), QStringList({ui("(unnamed)")}));
        QCOMPARE(tab.table->rowCount(), 4);
        QCOMPARE(tab.cell(0, 0), QString("Reset"));
        QCOMPARE(tab.cell(0, 1), QString("two lines here"));
        QCOMPARE(tab.cell(0, 2), QString());
        QCOMPARE(tab.cell(1, 0), QString("01 03 00 0A"));
        QCOMPARE(tab.cell(1, 1), ui("Hex: %1").arg("01 03 00 0A"));
        QCOMPARE(tab.cell(1, 2), native("Ctrl+Shift+F2"));
        QCOMPARE(tab.cell(2, 0), CommandLibraryText::commandTitle(command("", "   ")));
        QCOMPARE(tab.cell(2, 1), QString());
        QCOMPARE(tab.cell(3, 1), QString("<b>bold</b>"));
        QCOMPARE(tab.cell(3, 2), native("Alt+X"));
    }

    void rowsKeptAcrossGroups()
    {
        CommandLibraryDialog dialog(groupsOf({5, 2, 6}), port());
        CommandsTab tab(dialog);
        QCOMPARE(tab.table->currentRow(), 0);
        tab.table->setCurrentCell(3, 0);
        tab.groups->setCurrentRow(1);
        QCOMPARE(tab.table->currentRow(), 1);
        tab.table->setCurrentCell(1, 0);
        tab.groups->setCurrentRow(0);
        tab.table->setCurrentCell(3, 0);
        tab.groups->setCurrentRow(2);
        QCOMPARE(tab.table->currentRow(), 3);
        QCOMPARE(tab.cell(3, 0), QString("c3.4"));
    }

    void editDuplicateRemoveAndMove()
    {
        FakePrompts prompts;
        CommandLibrary library = groupsOf({5});
        library.groups[0].commands[1].shortcut = "Ctrl+1";
        CommandLibraryDialog dialog(library, port());
        CommandsTab tab(dialog);

        // Edit keeps the row; the editor opens on the command itself.
        tab.table->setCurrentCell(1, 0);
        prompts.answerDialog([](QDialog *d) {
            auto *editor = d->findChild<CommandEditor *>();
            if (!editor || editor->command().shortcut != "Ctrl+1")
                return int(QDialog::Rejected);
            d->findChild<QLineEdit *>("commandNameEdit")->setText("Edited");
            return int(QDialog::Accepted);
        });
        tab["editCommandButton"]->click();
        QCOMPARE(dialog.library().groups[0].commands[1].name, QString("Edited"));
        QCOMPARE(dialog.library().groups[0].commands[1].shortcut, QString("Ctrl+1"));
        QCOMPARE(tab.table->currentRow(), 1);
        // A cancelled editor changes nothing; a double click opens it too.
        emit tab.table->cellDoubleClicked(1, 0);
        QCOMPARE(prompts.calls().size(), 2);
        QCOMPARE(dialog.library().groups[0].commands[1].name, QString("Edited"));

        // Duplicate: a copy without the shortcut right below, selected.
        tab["duplicateCommandButton"]->click();
        const QList<Command> &after = dialog.library().groups[0].commands;
        QCOMPARE(after.size(), 6);
        QCOMPARE(after[2].name, QString("Edited"));
        QCOMPARE(after[2].shortcut, QString());
        QCOMPARE(after[1].shortcut, QString("Ctrl+1"));
        Command same = after[1];
        same.shortcut.clear();
        QCOMPARE(after[2], same);
        QCOMPARE(tab.table->currentRow(), 2);

        // Moves keep the selection on the moved command; the ends disable their moves.
        tab["removeCommandButton"]->click(); // back to 5 commands, row 2 selected
        QCOMPARE(tab.table->currentRow(), 2);
        QCOMPARE(tab.cell(2, 0), QString("c1.3"));
        tab.table->setCurrentCell(1, 0);
        tab["moveCommandDownButton"]->click();
        QCOMPARE(tab.table->currentRow(), 2);
        QCOMPARE(tab.cell(2, 0), QString("Edited"));
        tab["moveCommandUpButton"]->click();
        tab["moveCommandUpButton"]->click();
        QCOMPARE(tab.table->currentRow(), 0);
        QCOMPARE(tab.cell(0, 0), QString("Edited"));
        QVERIFY(!tab["moveCommandUpButton"]->isEnabled());
        QVERIFY(tab["moveCommandDownButton"]->isEnabled());
        tab.table->setCurrentCell(4, 0);
        QVERIFY(!tab["moveCommandDownButton"]->isEnabled());
        QVERIFY(tab["moveCommandUpButton"]->isEnabled());

        // Removing the last row selects the new last row.
        tab["removeCommandButton"]->click();
        QCOMPARE(tab.table->rowCount(), 4);
        QCOMPARE(tab.table->currentRow(), 3);
        QCOMPARE(prompts.calls().size(), 2); // removing a command asks nothing
    }

    void moveGroupKeepsTheSelection()
    {
        CommandLibraryDialog dialog(groupsOf({1, 2, 3}), port());
        CommandsTab tab(dialog);
        QVERIFY(!tab["moveGroupUpButton"]->isEnabled());
        tab["moveGroupDownButton"]->click();
        QCOMPARE(groupNames(dialog.library()), QStringList({"G2", "G1", "G3"}));
        QCOMPARE(tab.groups->currentRow(), 1);
        QCOMPARE(tab.table->rowCount(), 1);
        tab["moveGroupDownButton"]->click();
        QCOMPARE(tab.groups->currentRow(), 2);
        QVERIFY(!tab["moveGroupDownButton"]->isEnabled());
        QVERIFY(tab["moveGroupUpButton"]->isEnabled());
        QCOMPARE(groupNames(dialog.library()), QStringList({"G2", "G3", "G1"}));
    }

    void editCommand_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("currentGroup");
        QTest::addColumn<int>("currentRow");
        QTest::addColumn<bool>("opened");
        QTest::newRow("valid") << 1 << 2 << 1 << 2 << true;
        QTest::newRow("command past the end") << 1 << 5 << 1 << 0 << false;
        QTest::newRow("group past the end") << 9 << 0 << 0 << 0 << false;
        QTest::newRow("negative group") << -1 << 0 << 0 << 0 << false;
    }

    void editCommand()
    {
        QFETCH(int, group);
        QFETCH(int, command);
        FakePrompts prompts;
        QString seen;
        prompts.answerDialog([&](QDialog *d) {
            seen = d->findChild<CommandEditor *>()->command().name;
            return int(QDialog::Rejected);
        });
        CommandLibraryDialog dialog(groupsOf({1, 3}), port());
        dialog.showPage(CommandLibraryDialog::SequencesPage);
        dialog.editCommand(group, command);
        CommandsTab tab(dialog);
        QCOMPARE(dialog.findChild<QTabWidget *>()->currentIndex(), 0);
        QTEST(tab.groups->currentRow(), "currentGroup");
        QTEST(tab.table->currentRow(), "currentRow");
        QFETCH(bool, opened);
        QCOMPARE(prompts.pending(), opened ? 0 : 1);
        if (opened)
            QCOMPARE(seen, QString("c2.3"));
    }

    void exportFile_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("no suffix") << "bench"
                                   << "bench.vyncmd";
        QTest::newRow("own suffix") << "bench.ini"
                                    << "bench.ini";
        QTest::newRow("command file") << "mine.vyncmd"
                                      << "mine.vyncmd";
    }

    void exportFile()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        testsupport::TempFolder folder;
        FakePrompts prompts;
        prompts.answerFile(Kind::SaveFile, folder.filePath(typed));
        const CommandLibrary library = fixtureLibrary();
        QVERIFY(CommandLibraryDialog::exportFile(nullptr, library));
        QCOMPARE(prompts.calls().size(), 1);
        const auto &call = prompts.calls().at(0);
        QCOMPARE(call.title, ui("Export Command File"));
        QCOMPARE(call.text, QString("commands.vyncmd"));
        QCOMPARE(call.filter, ui("VYN command files (*.vyncmd)"));
        QVERIFY(QFileInfo::exists(folder.filePath(written)));
        CommandLibrary read;
        QString error;
        QVERIFY2(CommandLibraryCodec::readShareFile(folder.filePath(written), &read, &error),
                 qPrintable(error));
        QCOMPARE(read, library);

        // No name chosen: nothing written, nothing said.
        QVERIFY(!CommandLibraryDialog::exportFile(nullptr, library));
        QCOMPARE(prompts.calls().size(), 2);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 1);
    }

    void exportFailureNamesTheFile()
    {
        testsupport::TempFolder folder;
        const QString regular = folder.writeFile("plain.txt", "x");
        const QString target = regular + "/bench";
        FakePrompts prompts;
        prompts.answerFile(Kind::SaveFile, target);
        QVERIFY(!CommandLibraryDialog::exportFile(nullptr, groupsOf({1})));
        QString reason;
        QVERIFY(!CommandLibraryCodec::writeShareFile(target + ".vyncmd", groupsOf({1}), &reason));
        QCOMPARE(prompts.calls().size(), 2);
        const auto &call = prompts.calls().at(1);
        QCOMPARE(call.kind, Kind::Message);
        QCOMPARE(call.icon, QMessageBox::Warning);
        QCOMPARE(call.title, ui("Export Command File"));
        QCOMPARE(call.text, ui("%1 could not be written: %2").arg("bench.vyncmd", reason));
    }

    void exportFromTheDialogThenCancel()
    {
        testsupport::TempFolder folder;
        FakePrompts prompts;
        const CommandLibrary application = groupsOf({1});
        CommandLibraryDialog dialog(application, port());
        CommandsTab tab(dialog);
        prompts.answerText("Added");
        tab["addGroupButton"]->click();
        prompts.answerFile(Kind::SaveFile, folder.filePath("edited"));
        tab["exportButton"]->click();
        dialog.reject();
        CommandLibrary read;
        QVERIFY(
            CommandLibraryCodec::readShareFile(folder.filePath("edited.vyncmd"), &read, nullptr));
        QCOMPARE(groupNames(read), QStringList({"G1", "Added"}));
        QCOMPARE(read, dialog.library());
        QCOMPARE(groupNames(application), QStringList({"G1"}));
    }

    void importFileMergesAndTellsOfShortcuts()
    {
        FakePrompts prompts;
        prompts.answerFile(Kind::OpenFile, fixturePath());
        CommandLibrary library;
        library.groups << CommandGroup{"Modem", {}};
        library.sequences << Sequence{"Boot", {}};
        QVERIFY(CommandLibraryDialog::importFile(nullptr, &library));
        QCOMPARE(prompts.calls().size(), 2);
        const auto &chooser = prompts.calls().at(0);
        QCOMPARE(chooser.kind, Kind::OpenFile);
        QCOMPARE(chooser.title, ui("Import Command File"));
        QCOMPARE(chooser.text, QString());
        QCOMPARE(chooser.filter, ui("VYN command files (*.vyncmd);;All files (*)"));
        const auto &told = prompts.calls().at(1);
        QCOMPARE(told.icon, QMessageBox::Information);
        QCOMPARE(told.title, ui("Import Command File"));
        QCOMPARE(told.text,
                 counted(kContext,
                         "Added %n group(s) and sequence(s) from %1. Names already in use got "
                         "a number.",
                         3)
                         .arg("bench.vyncmd") +
                     "\n\n" +
                     ui("These commands bring keyboard shortcuts: %1")
                         .arg("Ping (" + native("Ctrl+1") + ")"));
        QCOMPARE(groupNames(library), QStringList({"Modem", "Modem (2)", "Bench"}));
        QCOMPARE(sequenceNames(library), QStringList({"Boot", "Boot (2)"}));
        const CommandLibrary file = fixtureLibrary();
        QCOMPARE(library.groups.at(1).commands, file.groups.at(0).commands);
        QCOMPARE(library.sequences.at(1).steps, file.sequences.at(0).steps);
    }

    void importedShortcutsAreNamedLiterally()
    {
        testsupport::TempFolder folder;
        CommandLibrary shared;
        shared.groups << CommandGroup{"G",
                                      {command("<b>Reboot</b>", "x", 0, "Ctrl+R"),
                                       command("Quiet", "y"), command("", "AT&F", 0, "F5")}};
        QVERIFY(CommandLibraryCodec::writeShareFile(folder.filePath("s.vyncmd"), shared, nullptr));
        FakePrompts prompts;
        prompts.answerFile(Kind::OpenFile, folder.filePath("s.vyncmd"));
        CommandLibrary library;
        QVERIFY(CommandLibraryDialog::importFile(nullptr, &library));
        QCOMPARE(
            shownText(prompts.calls().at(1).text),
            counted(kContext,
                    "Added %n group(s) and sequence(s) from %1. Names already in use got "
                    "a number.",
                    1)
                    .arg("s.vyncmd") +
                "\n\n" +
                ui("These commands bring keyboard shortcuts: %1")
                    .arg("<b>Reboot</b> (" + native("Ctrl+R") + "), AT&F (" + native("F5") + ")"));

        // Without shortcuts the message says nothing of them.
        shared.groups[0].commands = {command("Quiet", "y")};
        QVERIFY(CommandLibraryCodec::writeShareFile(folder.filePath("q.vyncmd"), shared, nullptr));
        prompts.answerFile(Kind::OpenFile, folder.filePath("q.vyncmd"));
        QVERIFY(CommandLibraryDialog::importFile(nullptr, &library));
        QCOMPARE(prompts.calls().at(3).text,
                 counted(kContext,
                         "Added %n group(s) and sequence(s) from %1. Names already in use got "
                         "a number.",
                         1)
                     .arg("q.vyncmd"));
    }

    void importFailures_data()
    {
        QTest::addColumn<QString>("file"); // written into a temporary folder; "" cancels
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("fullLibrary");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("message"); // %1 the file name; "codec" appends its reason
        QTest::newRow("cancelled") << QString() << QByteArray() << false << 0 << QString();
        QTest::newRow("not a command file")
            << "other.vyncmd" << QByteArray("[Commands]\nCount=1\n0\\Name=G\n") << false
            << int(QMessageBox::Warning) << "codec";
        QTest::newRow("missing") << "missing.vyncmd" << QByteArray() << false
                                 << int(QMessageBox::Warning) << "codec";
        QTest::newRow("nothing in it")
            << "empty.vyncmd" << QByteArray("[VynCmd]\nFormat=1\n") << false
            << int(QMessageBox::Information) << ui("%1 has no commands or sequences to add.");
        QTest::newRow("no room left")
            << "bench.vyncmd" << QByteArray() << true << int(QMessageBox::Information)
            << ui("%1 has no commands or sequences to add.");
    }

    void importFailures()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, fullLibrary);
        QFETCH(int, icon);
        QFETCH(QString, message);
        testsupport::TempFolder folder;
        QString path;
        if (!file.isEmpty()) {
            path = folder.filePath(file);
            if (fullLibrary)
                QVERIFY(QFile::copy(fixturePath(), path));
            else if (!content.isEmpty())
                folder.writeFile(file, content);
        }
        CommandLibrary library;
        if (fullLibrary) {
            library = groupsOf(QList<int>(64, 0));
            library.sequences = QList<Sequence>(256, Sequence{"S", {}});
        }
        const CommandLibrary before = library;
        FakePrompts prompts;
        if (!path.isEmpty())
            prompts.answerFile(Kind::OpenFile, path);
        QVERIFY(!CommandLibraryDialog::importFile(nullptr, &library));
        QCOMPARE(library, before);
        if (path.isEmpty()) {
            QCOMPARE(prompts.calls().size(), 1);
            return;
        }
        QCOMPARE(prompts.calls().size(), 2);
        const auto &call = prompts.calls().at(1);
        QCOMPARE(int(call.icon), icon);
        QCOMPARE(call.title, ui("Import Command File"));
        if (message == "codec") {
            CommandLibrary ignored;
            QString reason;
            QVERIFY(!CommandLibraryCodec::readShareFile(path, &ignored, &reason));
            QCOMPARE(call.text, ui("%1 could not be imported: %2").arg(file, reason));
        } else {
            QCOMPARE(call.text, message.arg(file));
        }
    }

    void importIntoTheDialogKeepsRowsAndCancelDropsIt()
    {
        FakePrompts prompts;
        CommandLibrary application = groupsOf({2, 3});
        application.groups[0].name = "Modem";
        application.sequences << Sequence{"Boot", {stepOf(SequenceStepKind::Wait)}}
                              << Sequence{"Other", {}};
        CommandLibraryDialog dialog(application, port());
        CommandsTab tab(dialog);
        tab.groups->setCurrentRow(1);
        tab.table->setCurrentCell(2, 0);
        dialog.editSequence(1);
        auto *sequences = dialog.findChild<QListWidget *>("sequenceList");
        QCOMPARE(sequences->currentRow(), 1);

        prompts.answerFile(Kind::OpenFile, fixturePath());
        tab["importButton"]->click();
        QCOMPARE(tab.groupTexts(), QStringList({"Modem", "G2", "Modem (2)", "Bench"}));
        QCOMPARE(tab.groups->currentRow(), 1);
        QCOMPARE(tab.table->currentRow(), 2);
        QCOMPARE(sequences->count(), 3);
        QCOMPARE(sequences->item(2)->text(), QString("Boot (2)"));
        QCOMPARE(sequences->currentRow(), 1);

        // An import that adds nothing refills nothing.
        prompts.answerFile(Kind::OpenFile, QString("/nonexistent/x.vyncmd"));
        tab["importButton"]->click();
        QCOMPARE(tab.groups->count(), 4);

        dialog.reject();
        QCOMPARE(groupNames(application), QStringList({"Modem", "G2"}));
        QCOMPARE(dialog.library().groups.size(), 4);
    }

    void importedFixtureExportsAsItReads()
    {
        testsupport::TempFolder folder;
        FakePrompts prompts;
        prompts.answerFile(Kind::OpenFile, fixturePath());
        CommandLibrary library;
        QVERIFY(CommandLibraryDialog::importFile(nullptr, &library));
        QCOMPARE(library, fixtureLibrary());
        prompts.answerFile(Kind::SaveFile, folder.filePath("again"));
        QVERIFY(CommandLibraryDialog::exportFile(nullptr, library));
        CommandLibrary read;
        QVERIFY(
            CommandLibraryCodec::readShareFile(folder.filePath("again.vyncmd"), &read, nullptr));
        QCOMPARE(read, library);
    }
};

PELORIN_TEST_MAIN(TestCommandLibraryDialog)
#include "tst_command_library_dialog.moc"
