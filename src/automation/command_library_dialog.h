#pragma once

#include "automation/command_library.h"
#include "port/port_settings.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedLayout;
class QTabWidget;
class QTableWidget;

// The form that edits one command, with a live preview of the exact bytes it puts on the
// wire of the port it was opened for (or why it cannot be encoded). The full form adds the
// shortcut and the note; the compact one (inside a Send step) has neither. It never sends.
class CommandEditor : public QWidget
{
    Q_OBJECT

public:
    CommandEditor(const FormatSetting &portFormat, bool full, QWidget *parent = nullptr);

    void setCommand(const Command &command);
    Command command() const;
    // True when the last refresh encoded the command into at least one byte.
    bool isSendable() const { return m_sendable; }

public slots:
    void refresh();

signals:
    // After every refresh: edits of name, format, text, line ending or checksum, and
    // setCommand; not edits of the shortcut or note alone.
    void changed();

private:
    const FormatSetting m_format;
    bool m_sendable = false;
    QLineEdit *m_name = nullptr;
    QComboBox *m_formatBox = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QLabel *m_hint = nullptr;
    QComboBox *m_lineEnding = nullptr;
    QComboBox *m_checksum = nullptr;
    QKeySequenceEdit *m_shortcut = nullptr; // full form only
    QLineEdit *m_note = nullptr;            // full form only
    QLabel *m_preview = nullptr;
};

// The modal dialog around the full command editor; OK only while the command sends at
// least one byte.
class CommandEditDialog : public QDialog
{
    Q_OBJECT

public:
    CommandEditDialog(const Command &command, const FormatSetting &portFormat,
                      QWidget *parent = nullptr);
    Command command() const;

private:
    CommandEditor *m_editor = nullptr;
    QPushButton *m_ok = nullptr;
};

// The modal dialog that edits one sequence step of any kind, one page per kind. A Send
// step keeps its own copy of a command (typed, or copied from the library); an Expect
// pattern is checked as the sequence engine will compile it. OK only while the step of the
// chosen kind is usable; step() reads only the chosen kind's fields.
class SequenceStepDialog : public QDialog
{
    Q_OBJECT

public:
    SequenceStepDialog(const SequenceStep &step, const CommandLibrary &library,
                       const QList<QString> &labels, const FormatSetting &portFormat,
                       QWidget *parent = nullptr);

    SequenceStep step() const;
    void refresh();

private:
    void copyFromLibrary(int index);
    void fitToPage(bool constructing);

    const CommandLibrary m_library;
    const FormatSetting m_format;
    QComboBox *m_kind = nullptr;
    QStackedLayout *m_pages = nullptr;
    QComboBox *m_fromLibrary = nullptr;
    CommandEditor *m_editor = nullptr;
    QSpinBox *m_wait = nullptr;
    QComboBox *m_match = nullptr;
    QLineEdit *m_pattern = nullptr;
    QLabel *m_matchHint = nullptr;
    QLabel *m_check = nullptr;
    QSpinBox *m_timeout = nullptr;
    QCheckBox *m_continueOnFail = nullptr;
    QComboBox *m_loopTarget = nullptr;
    QSpinBox *m_loopCount = nullptr;
    QLineEdit *m_labelName = nullptr;
    QPushButton *m_ok = nullptr;
};

// The editor of the whole library: a Commands tab (groups and their commands) and a
// Sequences tab (sequences, their steps and a live check of the current one). It works on
// copies of the library and of the focused pane's format; the caller takes library() only
// after OK, and only "Export..." writes anything meanwhile. It also holds the two ".vyncmd"
// file operations that the main window's own import and export call.
class CommandLibraryDialog : public QDialog
{
    Q_OBJECT

public:
    enum Page { CommandsPage = 0, SequencesPage = 1 };

    CommandLibraryDialog(const CommandLibrary &library, const FormatSetting &format,
                         QWidget *parent = nullptr);
    ~CommandLibraryDialog() override;

    void showPage(Page page);
    // Shows the Commands tab, makes the group current and opens the editor on the command;
    // an index out of range ends the steps there.
    void editCommand(int group, int command);
    // Shows the Sequences tab and makes the sequence current; opens no editor.
    void editSequence(int sequence);
    const CommandLibrary &library() const { return m_library; }

    // The names of the non-empty Label steps above `row` of the sequence, in step order.
    QStringList labelsAbove(int sequence, int row) const;

    // Asks for a command file and merges it into *library; true when something was added.
    static bool importFile(QWidget *parent, CommandLibrary *library);
    // Asks for a file name and writes the library as a command file; true when written.
    static bool exportFile(QWidget *parent, const CommandLibrary &library);

    void rebuildSequences();

private:
    void buildCommandsTab();
    void buildSequencesTab();

    int currentGroup() const;
    int currentCommand() const;
    void rebuildGroups();
    void rebuildCommands();
    void updateCommandButtons();
    void addGroup();
    void renameGroup();
    void removeGroup();
    void moveGroup(int delta);
    void addCommand();
    void editCurrentCommand();
    void duplicateCommand();
    void removeCommand();
    void moveCommand(int delta);
    void importClicked();
    void exportClicked();

    int currentSequence() const;
    int currentStep() const;
    void rebuildSteps();
    void updateSequenceButtons();
    void checkSequence();
    void addSequence();
    void renameSequence();
    void duplicateSequence();
    void removeSequence();
    void moveSequence(int delta);
    void addStep(SequenceStepKind kind);
    void editCurrentStep();
    void duplicateStep();
    void removeStep();
    void moveStep(int delta);

    CommandLibrary m_library;
    const FormatSetting m_format;
    bool m_rebuilding = false;

    QTabWidget *m_tabs = nullptr;
    QListWidget *m_groupList = nullptr;
    QPushButton *m_renameGroup = nullptr;
    QPushButton *m_removeGroup = nullptr;
    QPushButton *m_groupUp = nullptr;
    QPushButton *m_groupDown = nullptr;
    QTableWidget *m_commandTable = nullptr;
    QPushButton *m_addCommand = nullptr;
    QPushButton *m_editCommand = nullptr;
    QPushButton *m_duplicateCommand = nullptr;
    QPushButton *m_removeCommand = nullptr;
    QPushButton *m_commandUp = nullptr;
    QPushButton *m_commandDown = nullptr;

    QListWidget *m_sequenceList = nullptr;
    QPushButton *m_renameSequence = nullptr;
    QPushButton *m_duplicateSequence = nullptr;
    QPushButton *m_removeSequence = nullptr;
    QPushButton *m_sequenceUp = nullptr;
    QPushButton *m_sequenceDown = nullptr;
    QTableWidget *m_stepTable = nullptr;
    QPushButton *m_addStep = nullptr;
    QPushButton *m_editStep = nullptr;
    QPushButton *m_duplicateStep = nullptr;
    QPushButton *m_removeStep = nullptr;
    QPushButton *m_stepUp = nullptr;
    QPushButton *m_stepDown = nullptr;
    QLabel *m_checkLabel = nullptr;
};
