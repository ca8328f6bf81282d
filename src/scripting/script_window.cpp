// The Scripts window: construction, layout, remembered geometry, and the commands that edit
// the script library (the running half is in script_window_runs.cpp).
#include "scripting/script_window.h"

#include "automation/command_library.h"
#include "port/config.h"
#include "scripting/script_editor.h"
#include "ui/prompts.h"

#include <QComboBox>
#include <QDataStream>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// True when `state` restores a splitter like `model` (same orientation, as many parts)
// without changing anything but the sizes of its parts. QSplitter::restoreState accepts
// any state with the right header and then applies whatever orientation, handle width and
// flags it finds, so a damaged value is tried on a scratch splitter first.
bool splitterStateFits(const QSplitter &model, const QByteArray &state)
{
    // The scratch splitter takes over the model's settings first, so that any difference found
    // after the restore comes from the state and not from Qt's defaults. Its widgets are its
    // children and go away with it.
    QSplitter scratch(model.orientation());
    scratch.setChildrenCollapsible(model.childrenCollapsible());
    scratch.setHandleWidth(model.handleWidth());
    scratch.setOpaqueResize(model.opaqueResize());
    for (int i = 0; i < model.count(); ++i)
        scratch.addWidget(new QWidget(&scratch));
    if (!scratch.restoreState(state))
        return false;
    // The state has been applied by now, so comparing the scratch splitter with the model shows
    // what the same call would do to the real one. A flipped orientation or another handle width
    // makes the state unfit, although restoreState accepted it.
    const QList<int> sizes = scratch.sizes();
    return scratch.orientation() == model.orientation() &&
           scratch.childrenCollapsible() == model.childrenCollapsible() &&
           scratch.handleWidth() == model.handleWidth() &&
           scratch.opaqueResize() == model.opaqueResize() && sizes.size() == model.count() &&
           std::all_of(sizes.begin(), sizes.end(), [](int size) { return size >= 0; });
}

// A file name for the script's name: names come from project files and settings sync, so
// characters that name folders or are not allowed in Windows file names become "_" and the
// file stays in the folder the user chose.
QString exportFileName(const QString &name)
{
    // Each forbidden character is replaced one for one: "a/b:c" becomes "a_b_c.lua". An empty name
    // becomes "script.lua", so the dialog does not propose a bare extension.
    QString safe = name;
    for (QChar &c : safe) {
        if (QStringView(u"\\/:*?\"<>|").contains(c))
            c = u'_';
    }
    if (safe.isEmpty())
        safe = QStringLiteral("script");
    return safe + QStringLiteral(".lua");
}

const char kNewScriptSource[] = "-- What this script does, in one line.\n"
                                "sendLine(\"AT\")\n"
                                "expect(\"OK\")\n"
                                "print(\"the device answered\")\n";

} // namespace

// The widgets must exist before anything else here runs: the saved splitter states are checked
// against the real splitters, and the refresh calls work on the finished window.
ScriptWindow::ScriptWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("scriptWindow"));
    setWindowTitle(tr("Scripts"));
    buildUi();

    // Each text change restarts this single-shot timer, so a commit comes kCommitDelayMs after the
    // last change and not once per keystroke.
    m_commitTimer.setSingleShot(true);
    m_commitTimer.setInterval(kCommitDelayMs);
    connect(&m_commitTimer, &QTimer::timeout, this, &ScriptWindow::commitOnTimer);
    m_refreshTimer.setInterval(kRefreshIntervalMs);
    // A tick does nothing while the window is hidden; the port list and the state text catch up on
    // the first tick after it is shown.
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (!isVisible())
            return;
        refreshPorts();
        refreshState();
    });

    QSettings settings(QString::fromLatin1(AppId::kOrganisation),
                       QString::fromLatin1(AppId::kApplication));
    const QByteArray geometry =
        settings.value(QLatin1String(ScriptWindow::kGeometryKey)).toByteArray();
    // The fixed size covers both a first run without a stored geometry and a stored value that Qt
    // rejects.
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        resize(960, 640);
    const QByteArray state = settings.value(QLatin1String(ScriptWindow::kStateKey)).toByteArray();
    if (!state.isEmpty()) {
        // The value holds two byte arrays, the main splitter's state first and the right one's
        // second. Code that writes kStateKey has to keep this order. A value that ends too early
        // leaves the stream in an error status, which the check below catches.
        QDataStream in(state);
        QByteArray mainState;
        QByteArray rightState;
        in >> mainState >> rightState;
        // All or nothing: a value that does not hold two fitting splitter states is ignored.
        if (in.status() == QDataStream::Ok && splitterStateFits(*m_mainSplitter, mainState) &&
            splitterStateFits(*m_rightSplitter, rightState)) {
            m_mainSplitter->restoreState(mainState);
            m_rightSplitter->restoreState(rightState);
        }
    }

    // The library is still empty here, so this brings up the hint page with no script selected;
    // setLibrary() fills the list later.
    rebuildList();
    refreshState();
    refreshButtons();
}

// The connections are cut here, while the members still exist. QObject would drop them only in its
// own destructor, after this class's members are gone, and a signal in between would reach a
// half-destroyed window.
ScriptWindow::~ScriptWindow()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_runnerConnections))
        disconnect(connection);
    m_runnerConnections.clear();
}

// Builds all widgets first and connects them at the end, so that filling and arranging them does
// not set off the slots. The constructor calls it once, and the other methods use the member
// pointers it sets without checking them for null.
void ScriptWindow::buildUi()
{
    auto *layout = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Run on:"), this));
    m_portCombo = new QComboBox(this);
    m_portCombo->setObjectName(QStringLiteral("scriptPortCombo"));
    m_portCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_portCombo->setMinimumContentsLength(14);
    m_portCombo->setToolTip(tr("The port the script sends to and reads from"));
    top->addWidget(m_portCombo);
    // The buttons start as children of the window; the layout they are added to moves them to the
    // widget it manages, so the library buttons end up inside the left pane.
    const auto pushButton = [this](const char *name, const QString &text, const QString &toolTip) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(name));
        if (!toolTip.isEmpty())
            button->setToolTip(toolTip);
        return button;
    };
    m_runButton =
        pushButton("scriptRunButton", tr("Run"), tr("Run the script on the chosen port (Ctrl+R)"));
    m_stopButton = pushButton("scriptStopButton", tr("Stop"),
                              tr("Stop the script running on the chosen port"));
    m_checkButton = pushButton("scriptCheckButton", tr("Check"),
                               tr("Check the script for syntax errors without running it"));
    top->addWidget(m_runButton);
    top->addWidget(m_stopButton);
    top->addWidget(m_checkButton);
    m_stateLabel = new QLabel(this);
    m_stateLabel->setObjectName(QStringLiteral("scriptStateLabel"));
    // Plain text, so that characters such as "<" in a state text show as they are and are not read
    // as markup.
    m_stateLabel->setTextFormat(Qt::PlainText);
    m_stateLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(m_stateLabel, 1);
    layout->addLayout(top);

    m_mainSplitter = new QSplitter(Qt::Horizontal, this);
    auto *left = new QWidget(m_mainSplitter);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(left);
    m_list->setObjectName(QStringLiteral("scriptList"));
    leftLayout->addWidget(m_list, 1);
    auto *grid = new QGridLayout;
    m_newButton = pushButton("scriptNewButton", tr("New"), QString());
    m_duplicateButton = pushButton("scriptDuplicateButton", tr("Duplicate"), QString());
    m_renameButton = pushButton("scriptRenameButton", tr("Rename..."), QString());
    m_deleteButton = pushButton("scriptDeleteButton", tr("Delete"), QString());
    m_examplesButton = new QToolButton(left);
    m_examplesButton->setObjectName(QStringLiteral("scriptExamplesButton"));
    m_examplesButton->setText(tr("Examples"));
    // The button has no action of its own: one click opens the menu that is set further down.
    m_examplesButton->setPopupMode(QToolButton::InstantPopup);
    // The button spans both grid columns; a horizontally expanding policy makes it fill them, and
    // the vertical policy stays what the style chose.
    m_examplesButton->setSizePolicy(QSizePolicy::Expanding,
                                    m_examplesButton->sizePolicy().verticalPolicy());
    m_importButton =
        pushButton("scriptImportButton", tr("Import..."), tr("Add a .lua file to the library"));
    m_exportButton =
        pushButton("scriptExportButton", tr("Export..."), tr("Save the script as a .lua file"));
    grid->addWidget(m_newButton, 0, 0);
    grid->addWidget(m_duplicateButton, 0, 1);
    grid->addWidget(m_renameButton, 1, 0);
    grid->addWidget(m_deleteButton, 1, 1);
    grid->addWidget(m_examplesButton, 2, 0, 1, 2);
    grid->addWidget(m_importButton, 3, 0);
    grid->addWidget(m_exportButton, 3, 1);
    leftLayout->addLayout(grid);

    m_rightSplitter = new QSplitter(Qt::Vertical, m_mainSplitter);
    // The stack shows either the editor or the hint; showScript() picks the page by whether the
    // library is empty.
    m_editorStack = new QStackedWidget(m_rightSplitter);
    m_editor = new ScriptEditor(m_editorStack);
    m_emptyHint = new QLabel(m_editorStack);
    m_emptyHint->setObjectName(QStringLiteral("scriptEmptyHint"));
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setMargin(24);
    m_emptyHint->setTextFormat(Qt::RichText);
    m_emptyHint->setText(
        tr("<p><b>Scripts are for flows that need variables, loops, arithmetic or parsing "
           "binary replies.</b></p><p>If all you need is to send, wait and check the replies, "
           "a sequence in Tools &gt; Command Library does it without programming.</p>"
           "<p>Start with <b>New</b>, or pick one of the <b>Examples</b>.</p>"));
    m_editorStack->addWidget(m_editor);
    m_editorStack->addWidget(m_emptyHint);

    auto *outputPanel = new QWidget(m_rightSplitter);
    auto *outputLayout = new QVBoxLayout(outputPanel);
    outputLayout->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    header->addWidget(new QLabel(tr("Output"), outputPanel), 1);
    m_clearButton = new QToolButton(outputPanel);
    m_clearButton->setObjectName(QStringLiteral("scriptClearOutputButton"));
    m_clearButton->setText(tr("Clear"));
    header->addWidget(m_clearButton);
    outputLayout->addLayout(header);
    m_output = new QPlainTextEdit(outputPanel);
    m_output->setObjectName(QStringLiteral("scriptOutput"));
    m_output->setReadOnly(true);
    // Beyond this number of paragraphs the oldest ones are dropped, so a script that prints
    // without end does not grow the document without end.
    m_output->setMaximumBlockCount(kMaxOutputParagraphs);
    m_output->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_output->setFont(m_editor->font());
    m_output->setContextMenuPolicy(Qt::CustomContextMenu);
    // With tracking on, mouse moves arrive even while no button is held. Both this and the event
    // filter belong on the viewport, because that is the widget of a text edit that receives the
    // mouse events.
    m_output->viewport()->setMouseTracking(true);
    m_output->viewport()->installEventFilter(this);
    outputLayout->addWidget(m_output, 1);

    // Both panes are already children of the splitter; adding them again fixes their order, on
    // which the stretch factor indexes below depend: 0 is the editor stack, 1 the output.
    m_rightSplitter->addWidget(m_editorStack);
    m_rightSplitter->addWidget(outputPanel);
    m_rightSplitter->setStretchFactor(0, 3);
    m_rightSplitter->setStretchFactor(1, 1);
    m_mainSplitter->addWidget(left);
    m_mainSplitter->addWidget(m_rightSplitter);
    // Only the right part gets a stretch factor, so a wider window gives its extra room to the
    // editor and the output while the list keeps its width.
    m_mainSplitter->setStretchFactor(1, 1);
    // 200 and 760 add up to 960, the default window width set in the constructor.
    m_mainSplitter->setSizes({200, 760});
    layout->addWidget(m_mainSplitter, 1);

    auto *examples = new QMenu(m_examplesButton);
    examples->setToolTipsVisible(true);
    // The title serves twice: as the menu text and as the name of the script that addExample()
    // creates. The file name is looked up among the program's resources when the action is
    // triggered.
    const auto example = [this, examples](const QString &title, const char *file,
                                          const QString &toolTip) {
        QAction *action = examples->addAction(title);
        action->setToolTip(toolTip);
        const QString name = QLatin1String(file);
        connect(action, &QAction::triggered, this,
                [this, name, title] { addExample(name, title); });
    };
    example(tr("AT command regression"), "at_regression.lua",
            tr("Send AT commands, check the replies, print a summary"));
    example(tr("Modbus RTU slave"), "modbus_slave.lua",
            tr("Answer Modbus FC03 reads and FC06 writes from a register table"));
    example(tr("Answer PING with PONG"), "echo_responder.lua",
            tr("The simplest onReceive: play a device that answers"));
    m_examplesButton->setMenu(examples);

    // activated comes from a choice by the user, unlike currentIndexChanged, so code that refills
    // the combo box does not count as choosing a port.
    connect(m_portCombo, &QComboBox::activated, this, &ScriptWindow::onPortChosen);
    connect(m_runButton, &QPushButton::clicked, this, &ScriptWindow::run);
    connect(m_stopButton, &QPushButton::clicked, this, &ScriptWindow::stop);
    connect(m_checkButton, &QPushButton::clicked, this, &ScriptWindow::check);
    m_runShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+R")), this);
    m_runShortcut->setContext(Qt::WindowShortcut);
    // The shortcut works independently of the button, so it has to check the button's state
    // itself; otherwise Ctrl+R would start a run while Run is greyed out.
    connect(m_runShortcut, &QShortcut::activated, this, [this] {
        if (m_runButton->isEnabled())
            run();
    });
    connect(m_clearButton, &QToolButton::clicked, m_output, &QPlainTextEdit::clear);
    connect(m_output, &QPlainTextEdit::customContextMenuRequested, this,
            &ScriptWindow::showOutputMenu);
    // This signal also comes when code moves the row or clears the list, which is why such code
    // sets m_guard first.
    connect(m_list, &QListWidget::currentRowChanged, this, &ScriptWindow::onRowChanged);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { renameScript(); });
    connect(m_newButton, &QPushButton::clicked, this, &ScriptWindow::newScript);
    connect(m_duplicateButton, &QPushButton::clicked, this, &ScriptWindow::duplicateScript);
    connect(m_renameButton, &QPushButton::clicked, this, &ScriptWindow::renameScript);
    connect(m_deleteButton, &QPushButton::clicked, this, &ScriptWindow::deleteScript);
    connect(m_importButton, &QPushButton::clicked, this, &ScriptWindow::importScript);
    connect(m_exportButton, &QPushButton::clicked, this, &ScriptWindow::exportScript);
    // showScript() replaces the text under m_guard, so loading a script does not schedule a
    // commit; changes made by typing do.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_guard)
            m_commitTimer.start();
    });
}

// ---- the list and the editor ----

void ScriptWindow::rebuildList()
{
    {
        // Clearing and filling the list can change its current row. Without the guard,
        // onRowChanged() would commit the old editor text into a library that has already been
        // replaced, at an index that may now belong to another script. The rollback restores the
        // earlier value, so guarded blocks may nest.
        const QScopedValueRollback<bool> guard(m_guard, true);
        m_list->clear();
        for (const Script &script : std::as_const(m_library.scripts))
            m_list->addItem(script.name);
    }
    // No script is shown after a rebuild, and the editor's text is discarded. Callers commit
    // beforehand if they want to keep it, and select a row afterwards.
    m_current = -1;
    showScript(-1);
}

// Loads a script into the editor, or empties and disables the editor when the index is out of
// range. It neither commits the previous text nor moves the row in the list; both are up to the
// caller.
void ScriptWindow::showScript(int index)
{
    const bool valid = index >= 0 && index < m_library.scripts.size();
    {
        const QScopedValueRollback<bool> guard(m_guard, true);
        m_current = valid ? index : -1;
        m_editor->setErrorLine(-1);
        m_editor->setPlainText(valid ? m_library.scripts.at(index).source : QString());
    }
    m_editor->setErrorLine(-1);
    // The next script gets its own note if it is too large.
    m_sizeNoted = false;
    // The hint appears only for an empty library. With scripts present but none selected, the
    // editor stays visible, blank and disabled.
    m_editorStack->setCurrentWidget(
        m_library.scripts.isEmpty() ? static_cast<QWidget *>(m_emptyHint) : m_editor);
    m_editor->setEnabled(m_current >= 0);
    refreshButtons();
}

// Selects a script from code: moves the list's row and loads the text without committing what the
// editor held. A click by the user takes the way through onRowChanged() instead, which commits
// first.
void ScriptWindow::selectScript(int index)
{
    if (index < 0 || index >= m_library.scripts.size()) {
        showScript(-1);
        return;
    }
    // Both values have to match. rebuildList() sets m_current to -1, so after a rebuild the script
    // is loaded even if the list already stands on that row.
    if (m_list->currentRow() == index && m_current == index)
        return;
    {
        const QScopedValueRollback<bool> guard(m_guard, true);
        m_list->setCurrentRow(index);
    }
    showScript(index);
}

// Runs when the user moves to another row. m_current still names the script being left, so the
// commit stores the text in the right place before showScript() changes the index.
void ScriptWindow::onRowChanged(int row)
{
    if (m_guard)
        return;
    if (!commitBeforeCommand()) {
        // The shown script keeps its text; the list goes back to it.
        const QScopedValueRollback<bool> guard(m_guard, true);
        m_list->setCurrentRow(m_current);
        return;
    }
    showScript(row);
}

// The common last step of the commands that add, rename or remove scripts. They commit the editor
// first and then change a copy, because the rebuild here discards the editor's text. The signal
// comes last, when library, list and editor agree again. A select of -1 leaves nothing selected.
void ScriptWindow::editLibrary(const ScriptLibrary &library, int select)
{
    m_library = library;
    rebuildList();
    selectScript(select);
    emit libraryEdited(m_library);
}

// Takes over a library from outside and, unlike editLibrary(), does not emit libraryEdited, so the
// change is not reported back to where it came from.
void ScriptWindow::setLibrary(const ScriptLibrary &library)
{
    // When a listener of libraryEdited hands the same library back, nothing is rebuilt, so the
    // cursor and text being typed survive.
    if (library == m_library)
        return;
    // Edits not yet committed are dropped: the library from outside wins.
    m_commitTimer.stop();
    // Remembered here because rebuildList() resets m_current to -1.
    const int previous = m_current;
    m_library = library;
    rebuildList();
    if (m_library.scripts.isEmpty())
        return;
    // Stays on the same position as far as the new library reaches: row 4 becomes row 2 when three
    // scripts are left. If nothing was shown before, the first script is selected.
    selectScript(previous >= 0 ? std::min(previous, int(m_library.scripts.size()) - 1) : 0);
}

namespace {

// The editor's text as a script source. QTextDocument::toPlainText() would also turn
// non-breaking spaces into blanks, changing a script the user only looked at.
QString editorSource(const QPlainTextEdit *editor)
{
    // The raw text marks paragraph ends with U+2029 and soft line breaks with U+2028. Both become
    // LF, the form that stored sources have, so an untouched script compares equal to its source.
    QString text = editor->document()->toRawText();
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
    }
    return text;
}

} // namespace

// Stores the editor's text in the library. True means that nothing is left to store: no script is
// shown, the text is unchanged, or it has been saved. False means that the text is too large; the
// library is then untouched and *error holds the reason.
bool ScriptWindow::commitEdits(QString *error)
{
    // This call does the pending timer's work, so the timer must not fire again for the same edit.
    m_commitTimer.stop();
    if (m_current < 0 || m_current >= m_library.scripts.size())
        return true;
    const QString text = editorSource(m_editor);
    Script &script = m_library.scripts[m_current];
    if (text != script.source) {
        // A source over the limit would be cut silently when the library is next loaded,
        // so it is not stored; it stays in the editor until it fits.
        if (!ScriptLibraryCodec::checkSourceSize(text, error))
            return false;
        script.source = text;
        // The reference to the script is not used after this signal: a listener may call
        // setLibrary(), which replaces the list the reference points into.
        emit libraryEdited(m_library);
    }
    m_sizeNoted = false;
    return true;
}

// For commands that must not go on with unsaved text: a failed commit is shown in a dialog, and
// the caller just returns.
bool ScriptWindow::commitBeforeCommand()
{
    QString error;
    if (commitEdits(&error))
        return true;
    message(QMessageBox::Warning, tr("Scripts"), error, {{tr("OK"), QMessageBox::AcceptRole}}, 0);
    return false;
}

// The timer fires while the user is typing, so a source over the limit is reported as a line in
// the output and not as a dialog. m_sizeNoted keeps it to one note until a commit succeeds or
// another script is shown.
void ScriptWindow::commitOnTimer()
{
    QString error;
    if (commitEdits(&error) || m_sizeNoted)
        return;
    m_sizeNoted = true;
    appendNote(error, true);
}

// ---- names and messages ----

QList<QString> ScriptWindow::scriptNames() const
{
    // The names are in library order, so an index into this list is also an index into the
    // scripts; renameScript() relies on that to leave out its own entry.
    QList<QString> names;
    names.reserve(m_library.scripts.size());
    for (const Script &script : m_library.scripts)
        names.append(script.name);
    return names;
}

// The name made unique as the command library does it, and short enough to be stored: a
// copy of a long name is shortened before its " (n)", so that the next load does not cut
// it back to the name it was made unique from.
QString ScriptWindow::uniqueScriptName(const QString &name, const QList<QString> &names) const
{
    const QString clamped = ScriptLibraryCodec::clampName(name);
    const QString unique = CommandLibraryText::uniqueName(clamped, names);
    if (unique.size() <= ScriptLibraryCodec::kMaxNameLength)
        return unique;
    // Reached when the numbered name is longer than 80 units. For an 80-unit name, " (2)" takes 4,
    // so the base is cut to 76 and the result is 80 again; from " (10)" on, the base gets 75. Each
    // n gives a different ending and the list of names is finite, so the loop ends.
    for (int n = 2;; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        QString base = clamped.left(ScriptLibraryCodec::kMaxNameLength - suffix.size());
        // The cut can fall inside a surrogate pair; the half left at the end is removed, as it is
        // no character by itself.
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
        // Blanks left at the end by the cut go too, since the suffix brings its own.
        while (!base.isEmpty() && base.back().isSpace())
            base.chop(1);
        const QString candidate = base + suffix;
        if (!names.contains(candidate))
            return candidate;
    }
}

// Also tells the user, so callers just return. The limit is the number of scripts that
// ScriptLibraryCodec::load() reads back; a script beyond it would be missing after the next load.
bool ScriptWindow::libraryFull()
{
    if (m_library.scripts.size() < ScriptLibraryCodec::kMaxScripts)
        return false;
    message(QMessageBox::Information, tr("Scripts"),
            tr("The library holds up to %1 scripts. Delete one to make room.")
                .arg(ScriptLibraryCodec::kMaxScripts),
            {{tr("OK"), QMessageBox::AcceptRole}}, 0);
    return true;
}

// Shows a message box and returns the position of the clicked button in the buttons list, or -1
// when no button was clicked. Callers compare against the order in which they passed the buttons.
// A default or escape index outside the list leaves that choice to QMessageBox.
int ScriptWindow::message(QMessageBox::Icon icon, const QString &title, const QString &text,
                          const QList<std::pair<QString, QMessageBox::ButtonRole>> &buttons,
                          int defaultButton, const QString &informativeText, int escapeButton)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, this);
    // Script and file names appear in these texts, so they must not be read as markup.
    box.setTextFormat(Qt::PlainText);
    if (!informativeText.isEmpty())
        box.setInformativeText(informativeText);
    QList<QAbstractButton *> made;
    for (const auto &[label, role] : buttons)
        made.append(box.addButton(label, role));
    if (defaultButton >= 0 && defaultButton < made.size())
        box.setDefaultButton(qobject_cast<QPushButton *>(made.at(defaultButton)));
    if (escapeButton >= 0 && escapeButton < made.size())
        box.setEscapeButton(made.at(escapeButton));
    Prompts::instance().execDialog(&box);
    return int(made.indexOf(box.clickedButton()));
}

// ---- library commands ----

void ScriptWindow::newScript()
{
    // The commit comes first because editLibrary() reloads the editor from the library and would
    // otherwise lose the latest typing. Both checks have shown their own message when they stop
    // the command.
    if (!commitBeforeCommand() || libraryFull())
        return;
    ScriptLibrary copy = m_library;
    copy.scripts.append(
        {uniqueScriptName(tr("New script"), scriptNames()), QString::fromUtf8(kNewScriptSource)});
    editLibrary(copy, int(copy.scripts.size()) - 1);
    m_editor->setFocus();
}

void ScriptWindow::duplicateScript()
{
    if (!commitBeforeCommand() || m_current < 0 || libraryFull())
        return;
    // This reference into m_library stays valid because only the copy is changed before
    // editLibrary() is called.
    const Script &original = m_library.scripts.at(m_current);
    ScriptLibrary copy = m_library;
    // The duplicate goes directly below its original and becomes the shown script.
    const int at = m_current + 1;
    copy.scripts.insert(at, {uniqueScriptName(original.name, scriptNames()), original.source});
    editLibrary(copy, at);
}

void ScriptWindow::renameScript()
{
    if (!commitBeforeCommand() || m_current < 0)
        return;
    const QString current = m_library.scripts.at(m_current).name;
    bool ok = false;
    const QString entered = Prompts::instance().textInput(this, tr("Rename Script"), tr("Name:"),
                                                          QLineEdit::Normal, current, &ok);
    // Clamped before the comparison, so a name that differs only by blanks around it counts as
    // unchanged.
    const QString clamped = ScriptLibraryCodec::clampName(entered);
    if (!ok || clamped.isEmpty() || clamped == current)
        return;
    // The script's own name is left out, as it must not count as taken by another script.
    QList<QString> others = scriptNames();
    others.removeAt(m_current);
    const QString name = uniqueScriptName(clamped, others);
    // Making the name unique can lead back to the name the script already has; then there is
    // nothing to change or report.
    if (name == current)
        return;
    ScriptLibrary copy = m_library;
    copy.scripts[m_current].name = name;
    editLibrary(copy, m_current);
}

void ScriptWindow::deleteScript()
{
    // The shown script's text is committed when it can be; one that is too large is not in
    // the way of deleting it.
    commitEdits();
    if (m_current < 0)
        return;
    const QString name = m_library.scripts.at(m_current).name;
    // Cancel, at index 1, is the default, so pressing Enter by habit deletes nothing. Any result
    // other than 0 keeps the script.
    const int answer = message(
        QMessageBox::Question, tr("Delete Script"),
        tr("Delete \"%1\"? Export it first if you may want it back.").arg(name),
        {{tr("Delete"), QMessageBox::DestructiveRole}, {tr("Cancel"), QMessageBox::RejectRole}}, 1);
    if (answer != 0)
        return;
    ScriptLibrary copy = m_library;
    const int at = m_current;
    copy.scripts.removeAt(at);
    // Selects the script that moves up into the gap, or the new last one: deleting index 2 of
    // three gives min(2, 1) = 1. Deleting the only script gives min(0, -1) = -1, so nothing is
    // selected and the hint appears.
    editLibrary(copy, std::min(at, int(copy.scripts.size()) - 1));
}

// Adds a copy of a built-in example at the end of the library and returns its index, or -1 when
// the commit failed, the library is full or the resource cannot be opened.
int ScriptWindow::addExample(const QString &file, const QString &title)
{
    if (!commitBeforeCommand() || libraryFull())
        return -1;
    QFile resource(QStringLiteral(":/scripts/") + file);
    if (!resource.open(QIODevice::ReadOnly))
        return -1;
    QString source = QString::fromUtf8(resource.readAll());
    // The editor gives back LF breaks, so a source kept with CR LF would look edited at the next
    // commit.
    source.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    ScriptLibrary copy = m_library;
    copy.scripts.append({uniqueScriptName(title, scriptNames()), source});
    const int at = int(copy.scripts.size()) - 1;
    editLibrary(copy, at);
    return at;
}

void ScriptWindow::importScript()
{
    // Checked before the file dialog opens, so the user does not pick a file that there is no room
    // for.
    if (!commitBeforeCommand() || libraryFull())
        return;
    const QString path = Prompts::instance().openFileName(this, tr("Import Script"), QString(),
                                                          tr("Lua scripts (*.lua);;All files (*)"));
    if (path.isEmpty())
        return;
    Script script;
    QString error;
    // The codec checks the size, removes a byte order mark, converts the line breaks and takes the
    // name from the file name. It fills in the script only on success, so a failed import leaves
    // the library as it was.
    if (!ScriptLibraryCodec::readScriptFile(path, &script, &error)) {
        message(QMessageBox::Warning, tr("Import Script"), error,
                {{tr("OK"), QMessageBox::AcceptRole}}, 0);
        return;
    }
    // The codec does not know the library, so a file name that matches an existing script is
    // resolved here.
    script.name = uniqueScriptName(script.name, scriptNames());
    ScriptLibrary copy = m_library;
    copy.scripts.append(script);
    editLibrary(copy, int(copy.scripts.size()) - 1);
}

void ScriptWindow::exportScript()
{
    // After this commit the library holds what the editor shows, so the exported file includes the
    // latest typing.
    if (!commitBeforeCommand() || m_current < 0)
        return;
    // A copy, not a reference: a library set while the dialog is open would replace the list that
    // a reference points into.
    const Script script = m_library.scripts.at(m_current);
    const QString path = Prompts::instance().saveFileName(
        this, tr("Export Script"), exportFileName(script.name), tr("Lua scripts (*.lua)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!ScriptLibraryCodec::writeScriptFile(path, script, &error))
        message(QMessageBox::Warning, tr("Export Script"), error,
                {{tr("OK"), QMessageBox::AcceptRole}}, 0);
}
