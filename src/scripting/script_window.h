#pragma once

#include "scripting/script_engine.h"
#include "scripting/script_library_codec.h"

#include <QList>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QShortcut;
class QSplitter;
class QStackedWidget;
class QToolButton;
class ScriptEditor;
class ScriptRunner;
class SerialPortWidget;

// One port pane offered to the Scripts window, with the title the chooser shows for it.
struct ScriptPortEntry
{
    SerialPortWidget *pane = nullptr;
    QString title;
};

// The Tools > Scripts window: keeps a working copy of the script library (list, editor,
// library commands), runs the shown script on a chosen port pane through the main window
// (runRequested), and logs every run of every listed pane in one output view with clickable
// error lines. It owns no pane and stores nothing itself: every change of the copy is
// announced with libraryEdited, and modal questions go through Prompts.
class ScriptWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCommitDelayMs = 500;
    static constexpr int kRefreshIntervalMs = 1000;
    static constexpr int kMaxOutputParagraphs = 5000;
    // Keys of the per-user settings store.
    static constexpr char kGeometryKey[] = "ScriptWindowGeometry";
    static constexpr char kStateKey[] = "ScriptWindowState";

    explicit ScriptWindow(QWidget *parent = nullptr);
    ~ScriptWindow() override;

    void setLibrary(const ScriptLibrary &library);
    const ScriptLibrary &library() const { return m_library; }

    void setPortProvider(std::function<QList<ScriptPortEntry>()> ports,
                         std::function<SerialPortWidget *()> focused);
    void selectPort(SerialPortWidget *pane);
    SerialPortWidget *selectedPort() const;
    int runningCount() const;
    bool anyRunning() const;
    void appendNote(const QString &text, bool error);
    void showRunError(const QString &scriptName, const QString &message, int line);
    void closeWithoutAsking();

signals:
    void libraryEdited(ScriptLibrary library);
    void runRequested(int script, SerialPortWidget *port);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend struct ScriptWindowTestAccess;

    // Library and editing (script_window.cpp).
    void buildUi();
    void rebuildList();
    void showScript(int index);
    void selectScript(int index);
    void editLibrary(const ScriptLibrary &library, int select);
    bool commitEdits(QString *error = nullptr);
    bool commitBeforeCommand();
    void commitOnTimer();
    void onRowChanged(int row);
    QList<QString> scriptNames() const;
    QString uniqueScriptName(const QString &name, const QList<QString> &names) const;
    bool libraryFull();
    int message(QMessageBox::Icon icon, const QString &title, const QString &text,
                const QList<std::pair<QString, QMessageBox::ButtonRole>> &buttons,
                int defaultButton, const QString &informativeText = QString(),
                int escapeButton = -1);
    void newScript();
    void duplicateScript();
    void renameScript();
    void deleteScript();
    int addExample(const QString &file, const QString &title);
    void importScript();
    void exportScript();

    // Ports, runs and output (script_window_runs.cpp).
    void refreshPorts();
    void connectRunners();
    void refreshState();
    void refreshButtons();
    void run();
    void check();
    void stop();
    void onPortChosen(int index);
    void onRunnerStarted(ScriptRunner *runner);
    void onRunnerOutput(ScriptRunner *runner, const ScriptOutput &output);
    void onRunnerFinished(ScriptRunner *runner, ScriptState state);
    QString portTitle(ScriptRunner *runner) const;
    QString portPrefix(ScriptRunner *runner) const;
    void appendLine(const QString &text, const QColor &color, bool italic,
                    const QString &link = QString());
    QColor errorColor() const;
    QColor mutedColor() const;
    QString sourceLine(const QString &scriptName, int line) const;
    void writeHint(const QString &prefix, const QString &message, const QString &scriptName,
                   int line);
    void markShownScript(const QString &scriptName, int line);
    QMenu *createOutputMenu();
    void showOutputMenu(const QPoint &pos);
    void saveOutput();

    ScriptLibrary m_library;
    int m_current = -1;
    bool m_guard = false;
    std::function<QList<ScriptPortEntry>()> m_portList;
    std::function<SerialPortWidget *()> m_focusedPort;
    QList<ScriptPortEntry> m_lastPorts;
    QList<QPointer<SerialPortWidget>> m_panes;
    QList<QMetaObject::Connection> m_runnerConnections;
    QPointer<SerialPortWidget> m_chosenPort;
    bool m_closeWithoutAsking = false;
    // The timed commit wrote the size note for the text now in the editor.
    bool m_sizeNoted = false;

    QComboBox *m_portCombo = nullptr;
    QPushButton *m_runButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_checkButton = nullptr;
    QLabel *m_stateLabel = nullptr;
    QSplitter *m_mainSplitter = nullptr;
    QSplitter *m_rightSplitter = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_newButton = nullptr;
    QPushButton *m_duplicateButton = nullptr;
    QPushButton *m_renameButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QToolButton *m_examplesButton = nullptr;
    QPushButton *m_importButton = nullptr;
    QPushButton *m_exportButton = nullptr;
    QStackedWidget *m_editorStack = nullptr;
    ScriptEditor *m_editor = nullptr;
    QLabel *m_emptyHint = nullptr;
    QToolButton *m_clearButton = nullptr;
    QPlainTextEdit *m_output = nullptr;
    QShortcut *m_runShortcut = nullptr;
    QTimer m_commitTimer;
    QTimer m_refreshTimer;
};
