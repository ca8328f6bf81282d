#pragma once

#include "automation/command_library.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTabBar;
class QToolButton;
class QVBoxLayout;

// The one-click front of the command library: one tab per command group with a button per
// command, a run button per sequence, and the line naming the sequence that runs on the
// focused pane with its Stop button. It keeps its own copy of the library and never
// changes it: every action leaves as a signal with indices into that copy, and the host
// (the main window) does the work. Command shortcuts are only shown here, not installed.
class CommandPanel : public QWidget
{
    Q_OBJECT

public:
    explicit CommandPanel(QWidget *parent = nullptr);

    // Copies the library and rebuilds tabs, command rows and run buttons; the tab the user
    // chose last is shown again when the new library has it.
    void setLibrary(const CommandLibrary &library);
    // Shows "Running ..." with Stop and disables the run buttons while `sequenceName` is
    // not empty; hides that line and enables them when it is empty.
    void setRunState(const QString &sequenceName, const QString &portTitle);
    // The tab bar's current index, -1 when there is no tab.
    int currentGroup() const;

signals:
    void sendRequested(int group, int command);
    void copyToSendBoxRequested(int group, int command);
    void editCommandRequested(int group, int command);
    void runRequested(int sequence);
    void editSequenceRequested(int sequence);
    void stopRequested();
    void editLibraryRequested(int page);
    void importRequested();
    void exportRequested();

private:
    void rebuildGroupTabs();
    void rebuildCommands();
    void rebuildSequences();
    void showCommandMenu(int group, int command, QWidget *anchor);
    void showSequenceMenu(int sequence, QWidget *anchor);

    CommandLibrary m_library;
    QString m_runningName;
    int m_rememberedGroup = 0;
    QList<QToolButton *> m_runButtons;

    QTabBar *m_tabs = nullptr;
    QWidget *m_commandInner = nullptr;
    QVBoxLayout *m_commandLayout = nullptr;
    QWidget *m_sequenceInner = nullptr;
    QVBoxLayout *m_sequenceLayout = nullptr;
    QLabel *m_runLabel = nullptr;
    QPushButton *m_stopButton = nullptr;
};
