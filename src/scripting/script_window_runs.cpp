// The Scripts window's running half: the port chooser and how it follows the panes, Run,
// Check and Stop, the runners of all listed panes, the output view with its clickable error
// lines, the state label and the buttons, and closing.
#include "scripting/script_window.h"

#include "port/config.h"
#include "port/file_write.h"
#include "port/settings_file.h"
#include "scripting/script_editor.h"
#include "scripting/script_runner.h"
#include "terminal/serialportwidget.h"
#include "ui/prompts.h"
#include "ui/text_colours.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTextBlock>
#include <QTime>

#include <memory>

namespace {

// mm:ss of a running script; the minutes may pass 99, there are no hours.
QString clock(qint64 ms)
{
    // Whole minutes and the rest in whole seconds, both cut down and not rounded: 125999 ms gives
    // 2 and 5, shown as 02:05. The field width of 2 is only a minimum, so 6000000 ms shows as
    // 100:00.
    const qint64 minutes = ms / 60000;
    const qint64 seconds = (ms % 60000) / 1000;
    return QStringLiteral("%1:%2")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

QString secondsText(qint64 ms)
{
    // The user's locale picks the decimal separator: 1234 ms becomes 1.23 or 1,23.
    return QLocale().toString(double(ms) / 1000.0, 'f', 2);
}

// The block state of an output paragraph that holds a written line.
constexpr int kWrittenLine = 1;

int paneIndex(const QList<QPointer<SerialPortWidget>> &panes, const SerialPortWidget *pane)
{
    // Null must be refused before the search: the entry of a destroyed pane also reads as null,
    // and would otherwise match.
    if (!pane)
        return -1;
    for (int i = 0; i < panes.size(); ++i) {
        if (panes.at(i).data() == pane)
            return i;
    }
    return -1;
}

} // namespace

// ---- ports ----

void ScriptWindow::setPortProvider(std::function<QList<ScriptPortEntry>()> ports,
                                   std::function<SerialPortWidget *()> focused)
{
    // Both callbacks are stored before the refresh, because refreshPorts calls them at once.
    m_portList = std::move(ports);
    m_focusedPort = std::move(focused);
    refreshPorts();
}

void ScriptWindow::refreshPorts()
{
    // Until setPortProvider has run there is nothing to ask, so an earlier showEvent passes
    // through here without effect.
    if (!m_portList)
        return;
    const QList<ScriptPortEntry> entries = m_portList();

    // The pane set is compared by count, then position by position, so a mere change of order
    // counts too. A destroyed pane's guarded pointer is null, so a new pane that happens to get
    // the same address still shows as a change.
    bool setChanged = entries.size() != m_panes.size();
    for (int i = 0; !setChanged && i < entries.size(); ++i)
        setChanged = !entries.at(i).pane || entries.at(i).pane != m_panes.at(i).data();
    bool titlesChanged = false;
    // Titles are compared only while the panes are the same, since a changed set rebuilds the
    // chooser with its titles anyway.
    for (int i = 0; !setChanged && !titlesChanged && i < entries.size(); ++i)
        titlesChanged = i >= m_lastPorts.size() || entries.at(i).title != m_lastPorts.at(i).title;

    if (!setChanged && !titlesChanged) {
        // Without a choice of the user's the chooser follows the main window's focus.
        if (m_chosenPort.isNull() && m_focusedPort) {
            const int at = paneIndex(m_panes, m_focusedPort());
            if (at >= 0 && at != m_portCombo->currentIndex()) {
                // The chooser's signals are blocked while code moves it, so that following the
                // focus is not reported as a change of the port. The label and buttons are
                // therefore refreshed by hand below.
                const QSignalBlocker blocker(m_portCombo);
                m_portCombo->setCurrentIndex(at);
                refreshState();
                refreshButtons();
            }
        }
        return;
    }

    // Kept in the same order as m_panes: portTitle finds a pane's position in one list and reads
    // the title at that position in the other. Updating one without the other would put wrong
    // names on output lines.
    m_lastPorts = entries;
    if (setChanged) {
        m_panes.clear();
        for (const ScriptPortEntry &entry : entries)
            m_panes.append(QPointer<SerialPortWidget>(entry.pane));
        connectRunners();
    }

    // A port the user chose wins as long as it is still listed; otherwise the focused pane is
    // taken. If that is missing too, target stays null and the first entry is shown.
    SerialPortWidget *target = nullptr;
    if (m_chosenPort && paneIndex(m_panes, m_chosenPort) >= 0)
        target = m_chosenPort;
    else if (m_focusedPort)
        target = m_focusedPort();

    const QSignalBlocker blocker(m_portCombo);
    // With the same panes only the texts are replaced, so the items and the chooser's list stay in
    // place. A changed set is filled anew.
    if (!setChanged && m_portCombo->count() == entries.size()) {
        for (int i = 0; i < entries.size(); ++i)
            m_portCombo->setItemText(i, entries.at(i).title);
    } else {
        m_portCombo->clear();
        for (const ScriptPortEntry &entry : entries)
            m_portCombo->addItem(entry.title);
    }
    // paneIndex gives -1 for an unlisted or null target, which max turns into the first entry.
    // With no entries at all the chooser stays at -1, and selectedPort returns null.
    m_portCombo->setCurrentIndex(std::max(paneIndex(m_panes, target), 0));
    refreshState();
    refreshButtons();
}

void ScriptWindow::connectRunners()
{
    // Connections from the previous list go first. Without this, a pane that stays listed would be
    // connected twice and each of its lines would appear twice in the output.
    for (const QMetaObject::Connection &connection : std::as_const(m_runnerConnections))
        disconnect(connection);
    m_runnerConnections.clear();
    for (const QPointer<SerialPortWidget> &pane : std::as_const(m_panes)) {
        if (!pane || !pane->scriptRunner())
            continue;
        // The lambdas hold the plain runner pointer. That works because the runner is the sender:
        // Qt drops its connections when it is destroyed, so no lambda is called by a runner that
        // is gone.
        ScriptRunner *runner = pane->scriptRunner();
        m_runnerConnections.append(connect(runner, &ScriptRunner::started, this,
                                           [this, runner] { onRunnerStarted(runner); }));
        m_runnerConnections.append(
            connect(runner, &ScriptRunner::output, this,
                    [this, runner](const ScriptOutput &line) { onRunnerOutput(runner, line); }));
        m_runnerConnections.append(
            connect(runner, &ScriptRunner::finished, this,
                    [this, runner](ScriptState state) { onRunnerFinished(runner, state); }));
        // A change of state in any listed runner refreshes the label and buttons, though these
        // show only the selected port; for another port the refresh merely repeats the same
        // result.
        m_runnerConnections.append(connect(runner, &ScriptRunner::stateChanged, this, [this] {
            refreshState();
            refreshButtons();
        }));
        // A pane that goes away is no port any more; its guarded pointer is null once the
        // pane's destruction has finished, so the label is refreshed after it.
        m_runnerConnections.append(connect(pane, &QObject::destroyed, this, [this] {
            QTimer::singleShot(0, this, [this] {
                refreshState();
                refreshButtons();
            });
        }));
    }
}

void ScriptWindow::onPortChosen(int index)
{
    // An index outside the list clears the choice, and refreshPorts then lets the chooser follow
    // the main window's focus again.
    m_chosenPort = index >= 0 && index < m_panes.size() ? m_panes.at(index) : nullptr;
    refreshState();
    refreshButtons();
}

void ScriptWindow::selectPort(SerialPortWidget *pane)
{
    // The search covers the panes of the last refreshPorts. A null pane, or one added since then,
    // is not found and leaves the present choice as it is.
    const int at = paneIndex(m_panes, pane);
    if (at < 0)
        return;
    {
        const QSignalBlocker blocker(m_portCombo);
        m_portCombo->setCurrentIndex(at);
    }
    // Recorded like a choice of the user's, so that later focus changes do not move the chooser
    // away from this pane. It is set here because the blocked signal cannot do it.
    m_chosenPort = pane;
    refreshState();
    refreshButtons();
}

SerialPortWidget *ScriptWindow::selectedPort() const
{
    // The chooser's index is also the index into m_panes. The result may be null even for a valid
    // index, when the pane was destroyed after the last refresh, so callers must test it.
    const int index = m_portCombo->currentIndex();
    return index >= 0 && index < m_panes.size() ? m_panes.at(index).data() : nullptr;
}

int ScriptWindow::runningCount() const
{
    // Counts over all listed panes, not just the selected one; destroyed panes are passed over.
    int count = 0;
    for (const QPointer<SerialPortWidget> &pane : m_panes) {
        if (pane && pane->scriptRunning())
            ++count;
    }
    return count;
}

bool ScriptWindow::anyRunning() const
{
    return runningCount() > 0;
}

// ---- state and buttons ----

void ScriptWindow::refreshState()
{
    SerialPortWidget *pane = selectedPort();
    if (!pane) {
        m_stateLabel->setText(tr("No port"));
        return;
    }
    const ScriptRunner *runner = pane->scriptRunner();
    const ScriptEngine *engine = runner ? runner->engine() : nullptr;
    // A pane without a runner, a runner without an engine and an idle engine all read as ready.
    // Past this point the engine is valid and has a script's name to show.
    if (!engine || engine->state() == ScriptState::Idle) {
        m_stateLabel->setText(tr("Ready"));
        return;
    }
    const QString name = engine->name();
    switch (engine->state()) {
    case ScriptState::Running: {
        const QString waiting = engine->waitingFor();
        const QString time = clock(engine->elapsedMs());
        // The values go in through one arg call, which replaces all places in a single pass.
        // Chained calls would also replace a %2 that stands in the script's name.
        m_stateLabel->setText(waiting.isEmpty()
                                  ? tr("Running \"%1\" %2").arg(name, time)
                                  : tr("Running \"%1\" %2 · %3").arg(name, time, waiting));
        // Tested first because starting a QTimer that already runs begins its interval anew;
        // frequent state changes could then keep putting off the next tick.
        if (!m_refreshTimer.isActive())
            m_refreshTimer.start();
        break;
    }
    case ScriptState::Passed:
        m_stateLabel->setText(
            tr("\"%1\" passed in %2 s").arg(name, secondsText(engine->elapsedMs())));
        break;
    case ScriptState::Failed:
        // Lines count from 1, so a smaller number means that no line is known and the text leaves
        // it out.
        m_stateLabel->setText(
            engine->errorLine() >= 1
                ? tr("\"%1\" failed at line %2").arg(name, QString::number(engine->errorLine()))
                : tr("\"%1\" failed").arg(name));
        break;
    // Any state not handled above is shown as a stop, with the engine's reason. A new ScriptState
    // value would land here unless it gets its own case.
    default:
        m_stateLabel->setText(tr("\"%1\" stopped: %2").arg(name, engine->finishReason()));
        break;
    }
}

void ScriptWindow::refreshButtons()
{
    const bool shown = m_current >= 0;
    SerialPortWidget *pane = selectedPort();
    const bool running = pane && pane->scriptRunning();
    // Run needs a shown script and a port that is not busy. Stop depends on the port alone, so a
    // script can be stopped while no script is shown in the editor.
    m_runButton->setEnabled(shown && pane && !running);
    m_stopButton->setEnabled(pane && running);
    for (QWidget *button : QList<QWidget *>{m_checkButton, m_duplicateButton, m_renameButton,
                                            m_deleteButton, m_exportButton})
        button->setEnabled(shown);
    for (QWidget *button : QList<QWidget *>{m_newButton, m_examplesButton, m_importButton})
        button->setEnabled(true);
}

// ---- Run, Check, Stop ----

void ScriptWindow::run()
{
    // The request below carries only the script's index, so text still in the editor must reach
    // the library first. A refused commit ends the command, and m_current is tested after the
    // commit, not before.
    if (!commitBeforeCommand() || m_current < 0)
        return;
    SerialPortWidget *pane = selectedPort();
    if (!pane) {
        appendLine(tr("There is no port to run the script on."), errorColor(), false);
        return;
    }
    // The old mark is cleared before the signal goes out, because a run that fails while the
    // signal is being handled may set a new mark through showRunError, and clearing later would
    // remove it.
    m_editor->setErrorLine(-1);
    emit runRequested(m_current, pane);
    refreshState();
    refreshButtons();
}

void ScriptWindow::check()
{
    if (!commitBeforeCommand() || m_current < 0)
        return;
    // Check works on a copy of the committed script and needs no port, as only the syntax is
    // looked at.
    const Script script = m_library.scripts.at(m_current);
    QString error;
    int line = -1;
    if (ScriptEngine::checkSyntax(script.source, &error, &line)) {
        m_editor->setErrorLine(-1);
        appendLine(tr("✓ \"%1\": no syntax errors.").arg(script.name), mutedColor(), false);
        return;
    }
    showRunError(script.name, error, line);
    // showRunError marks the line but does not move to it; Check was asked for by the user, so the
    // editor also goes there.
    if (line >= 1)
        m_editor->goToLine(line);
}

void ScriptWindow::stop()
{
    // The label and buttons are not touched here. They are refreshed when the runner reports its
    // change of state or its end.
    if (SerialPortWidget *pane = selectedPort())
        pane->stopScript();
}

// ---- the runners' lines ----

QString ScriptWindow::portTitle(ScriptRunner *runner) const
{
    // Bounded by both lists, since the title is read at the pane's position. A runner whose pane
    // is no longer listed gets an empty title.
    for (int i = 0; i < m_panes.size() && i < m_lastPorts.size(); ++i) {
        const SerialPortWidget *pane = m_panes.at(i).data();
        if (pane && pane->scriptRunner() == runner)
            return m_lastPorts.at(i).title;
    }
    return QString();
}

QString ScriptWindow::portPrefix(ScriptRunner *runner) const
{
    // Decided anew for each line: with one script running the lines stay plain, and with two
    // running a line from the pane titled A starts with "[A] ". Lines already written are not
    // changed.
    return runningCount() > 1 ? QStringLiteral("[%1] ").arg(portTitle(runner)) : QString();
}

void ScriptWindow::onRunnerStarted(ScriptRunner *runner)
{
    const ScriptEngine *engine = runner->engine();
    appendLine(tr("── \"%1\" on %2 · %3 ──")
                   .arg(engine ? engine->name() : QString(), portTitle(runner),
                        QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))),
               mutedColor(), false);
    refreshState();
    refreshButtons();
}

void ScriptWindow::onRunnerOutput(ScriptRunner *runner, const ScriptOutput &output)
{
    const QString prefix = portPrefix(runner);
    switch (output.kind) {
    case ScriptOutput::Kind::Print:
    case ScriptOutput::Kind::Log:
        // An invalid colour tells appendLine to set none, so printed text keeps the view's normal
        // text colour.
        appendLine(prefix + output.text, QColor(), false);
        break;
    case ScriptOutput::Kind::Warning:
        appendLine(prefix + QStringLiteral("⚠ ") + output.text, mutedColor(), true);
        break;
    case ScriptOutput::Kind::Error: {
        const QString name = runner->engine() ? runner->engine()->name() : QString();
        // The link holds the line and then the script's name, such as line:12:Demo, and
        // eventFilter takes it apart on a click. The format must be changed in both places, and in
        // showRunError, together.
        if (output.line >= 1)
            appendLine(prefix + tr("✗ line %1: %2").arg(QString::number(output.line), output.text),
                       errorColor(), false,
                       QStringLiteral("line:%1:%2").arg(QString::number(output.line), name));
        else
            appendLine(prefix + QStringLiteral("✗ %1").arg(output.text), errorColor(), false);
        // The hint follows its error line directly and carries the same prefix, so the two can be
        // read together when several scripts write at once.
        writeHint(prefix, output.text, name, output.line);
        markShownScript(name, output.line);
        break;
    }
    }
}

void ScriptWindow::onRunnerFinished(ScriptRunner *runner, ScriptState state)
{
    const ScriptEngine *engine = runner->engine();
    const QString prefix = portPrefix(runner);
    const QString seconds = secondsText(engine ? engine->elapsedMs() : 0);
    // Without an engine the line is -1, which selects the text without a line number below.
    const int line = engine ? engine->errorLine() : -1;
    switch (state) {
    case ScriptState::Passed:
        appendLine(prefix + tr("✓ passed in %1 s").arg(seconds), mutedColor(), false);
        break;
    case ScriptState::Failed:
        appendLine(
            prefix + (line >= 1
                          ? tr("✗ failed at line %1 after %2 s").arg(QString::number(line), seconds)
                          : tr("✗ failed after %1 s").arg(seconds)),
            errorColor(), false);
        break;
    default:
        appendLine(prefix + tr("■ stopped after %1 s: %2")
                                .arg(seconds, engine ? engine->finishReason() : QString()),
                   mutedColor(), false);
        break;
    }
    refreshState();
    refreshButtons();
}

void ScriptWindow::appendNote(const QString &text, bool error)
{
    if (error)
        appendLine(text, errorColor(), false);
    else
        appendLine(text, mutedColor(), true);
}

void ScriptWindow::showRunError(const QString &scriptName, const QString &message, int line)
{
    // Writes the same kind of link as onRunnerOutput, but without a port prefix: it takes no
    // runner, and serves errors such as those of check().
    if (line >= 1)
        appendLine(tr("✗ line %1: %2").arg(QString::number(line), message), errorColor(), false,
                   QStringLiteral("line:%1:%2").arg(QString::number(line), scriptName));
    else
        appendLine(QStringLiteral("✗ %1").arg(message), errorColor(), false);
    writeHint(QString(), message, scriptName, line);
    markShownScript(scriptName, line);
}

void ScriptWindow::writeHint(const QString &prefix, const QString &message,
                             const QString &scriptName, int line)
{
    // The source line comes from the library as it is now, not from the text that ran. After an
    // edit it may differ from the line that failed.
    const QString hint = ScriptEngine::hintFor(message, sourceLine(scriptName, line));
    if (!hint.isEmpty())
        appendLine(prefix + tr("Hint: %1").arg(hint), mutedColor(), true);
}

void ScriptWindow::markShownScript(const QString &scriptName, int line)
{
    // Scripts are matched by name, since an error carries no index. An error in a script other
    // than the shown one leaves the editor's mark alone.
    if (line >= 1 && m_current >= 0 && m_library.scripts.at(m_current).name == scriptName)
        m_editor->setErrorLine(line);
}

QString ScriptWindow::sourceLine(const QString &scriptName, int line) const
{
    if (line < 1)
        return QString();
    for (const Script &script : m_library.scripts) {
        if (script.name == scriptName)
            return script.source.split(u'\n').value(line - 1);
    }
    return QString();
}

// ---- the output view ----

QColor ScriptWindow::errorColor() const
{
    // The palette is read on each call, so new lines suit a changed theme; lines already written
    // keep the colour they were given.
    const QPalette &palette = m_output->palette();
    const QColor preferred =
        TextColours::isDark(palette) ? QColor(255, 107, 107) : QColor(198, 40, 40);
    return TextColours::readableTextColor(preferred, palette.color(QPalette::Base),
                                          palette.color(QPalette::Text), 3.0);
}

QColor ScriptWindow::mutedColor() const
{
    const QPalette &palette = m_output->palette();
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    return TextColours::readableTextColor(scriptColourMix(text, 0.65, base), base, text, 3.0);
}

void ScriptWindow::appendLine(const QString &text, const QColor &color, bool italic,
                              const QString &link)
{
    QScrollBar *bar = m_output->verticalScrollBar();
    // Measured before the insertion, which raises the maximum. Within two steps of the end counts
    // as the bottom: with a step of 1 and a maximum of 100, a value of 98 follows the output and
    // 97 stays where the user is reading.
    const bool atBottom = bar->maximum() - bar->value() <= 2 * bar->singleStep();
    QTextDocument *document = m_output->document();
    // A separate cursor is used, so writing does not replace what the user has selected in the
    // view.
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    if (color.isValid())
        format.setForeground(color);
    format.setFontItalic(italic);
    if (!link.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(link);
        format.setToolTip(tr("Click to go to the line"));
    }
    // Text is inserted as text: a printed tag shows as typed and is never a link. Written
    // paragraphs are marked, so that an empty line written first is not taken for the empty
    // document and joined by the next line.
    const QTextBlock first = document->firstBlock();
    // A new or cleared document already has one empty paragraph, with the user state -1. The first
    // line goes into it; without this test the output would start with a blank line.
    const bool empty =
        document->blockCount() == 1 && first.text().isEmpty() && first.userState() != kWrittenLine;
    // The new paragraph and its text form one edit, so the document handles them as a single
    // change.
    cursor.beginEditBlock();
    if (!empty)
        cursor.insertBlock(QTextBlockFormat(), format);
    cursor.insertText(text, format);
    // If the text holds line breaks, only its last paragraph is marked. That is enough, because
    // the test above looks at the mark only when the document has a single paragraph.
    cursor.block().setUserState(kWrittenLine);
    cursor.endEditBlock();
    if (atBottom)
        bar->setValue(bar->maximum());
}

bool ScriptWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_output->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QString anchor = m_output->anchorAt(mouse->position().toPoint());
        const QLatin1String scheme("line:");
        // The search starts after the scheme, so in line:12:Demo it finds the colon at 7: the line
        // is the two characters from 5, the name all that follows. A name may thus hold colons
        // itself.
        const qsizetype colon = anchor.indexOf(u':', scheme.size());
        if (anchor.startsWith(scheme) && colon > 0) {
            bool ok = false;
            const int line = anchor.mid(scheme.size(), colon - scheme.size()).toInt(&ok);
            const QString name = anchor.mid(colon + 1);
            int index = -1;
            // The name is looked up at the time of the click. If the script was renamed or deleted
            // since the line was written, no index is found and the click gets the normal
            // handling.
            for (int i = 0; i < m_library.scripts.size() && index < 0; ++i) {
                if (m_library.scripts.at(i).name == name)
                    index = i;
            }
            if (ok && line >= 1 && index >= 0) {
                // Going to another script is a change of the shown script: typing in the
                // one shown now is committed first, as for a click in the list.
                if (index != m_current && !commitBeforeCommand())
                    return true;
                // The script must be in the editor before the line is marked, or the mark and the
                // jump would apply to the script shown before.
                selectScript(index);
                m_editor->setErrorLine(line);
                m_editor->goToLine(line);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

QMenu *ScriptWindow::createOutputMenu()
{
    // The window is the parent, but the caller is meant to delete the menu after use, as
    // showOutputMenu does; otherwise each menu would live as long as the window.
    auto *menu = new QMenu(this);
    QAction *copy = menu->addAction(tr("Copy"), m_output, &QPlainTextEdit::copy);
    // Taken once, when the menu is built, so a menu has to be made for each showing and not kept.
    copy->setEnabled(m_output->textCursor().hasSelection());
    menu->addAction(tr("Select All"), m_output, &QPlainTextEdit::selectAll);
    menu->addSeparator();
    QAction *copyAll = menu->addAction(tr("Copy All"), this, [this] {
        QGuiApplication::clipboard()->setText(m_output->toPlainText());
    });
    copyAll->setObjectName(QStringLiteral("scriptOutputCopyAll"));
    QAction *saveAs = menu->addAction(tr("Save As..."), this, &ScriptWindow::saveOutput);
    saveAs->setObjectName(QStringLiteral("scriptOutputSaveAs"));
    menu->addAction(tr("Clear"), m_output, &QPlainTextEdit::clear);
    return menu;
}

void ScriptWindow::showOutputMenu(const QPoint &pos)
{
    std::unique_ptr<QMenu> menu(createOutputMenu());
    // exec returns only when the menu has closed, so the unique_ptr deletes it after the chosen
    // action has run. The position is taken as relative to the viewport, not to the window.
    menu->exec(m_output->viewport()->mapToGlobal(pos));
}

void ScriptWindow::saveOutput()
{
    const QString path = Prompts::instance().saveFileName(this, tr("Save Output"),
                                                          QStringLiteral("script-output.txt"),
                                                          tr("Text files (*.txt);;All files (*)"));
    // An empty path means that no file was chosen, and nothing is written or reported.
    if (path.isEmpty())
        return;
    // toPlainText puts line breaks between paragraphs but none after the last, so one is added:
    // the lines a and b are saved as "a\nb\n".
    const QByteArray bytes = m_output->toPlainText().toUtf8() + '\n';
    QString error;
    if (FileWrite::writeFile(path, bytes, &error))
        return;
    message(QMessageBox::Warning, tr("Save Output"),
            tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), error),
            {{tr("OK"), QMessageBox::AcceptRole}}, 0);
}

// ---- showing and closing ----

void ScriptWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshPorts();
    // Called even after refreshPorts, which returns early when no port has changed, while a
    // script's state may have changed with the window hidden.
    refreshState();
    refreshButtons();
    m_refreshTimer.start();
}

void ScriptWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // This event comes both when the window gains and when it loses activation; only the gain
    // matters, as panes, titles or focus may have changed in the main window meanwhile.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        refreshPorts();
        refreshState();
    }
}

void ScriptWindow::closeEvent(QCloseEvent *event)
{
    QString error;
    // m_sizeNoted is shared with the timed commit, so the same text does not get its note a second
    // time when the window closes.
    if (!commitEdits(&error) && !m_sizeNoted) {
        m_sizeNoted = true;
        appendNote(error, true);
    }
    m_refreshTimer.stop();

    QByteArray state;
    {
        // The inner block ends the stream before the bytes are stored. Whoever reads them back
        // must take the main splitter first and the right one second.
        QDataStream out(&state, QIODevice::WriteOnly);
        out << m_mainSplitter->saveState() << m_rightSplitter->saveState();
    }
    QSettings settings(QString::fromLatin1(AppId::kOrganisation),
                       QString::fromLatin1(AppId::kApplication));
    // Geometry and splitters are stored before the question below, so they are kept even if the
    // user then cancels the close.
    SettingsFile::update(settings, [&](QSettings &store) {
        store.setValue(QLatin1String(kGeometryKey), saveGeometry());
        store.setValue(QLatin1String(kStateKey), state);
    });

    if (!m_closeWithoutAsking && runningCount() > 0) {
        const int answer = message(
            QMessageBox::Question, tr("Scripts"), tr("Stop the script before closing the window?"),
            {{tr("Stop and Close"), QMessageBox::AcceptRole},
             {tr("Keep Running"), QMessageBox::DestructiveRole},
             {tr("Cancel"), QMessageBox::RejectRole}},
            0,
            tr("Kept running, its lines stay in the port's receive view, and Tools > Scripts "
               "shows it again and can stop it."),
            2);
        // The answer is the button's position in the list above: 0 stops the scripts of all listed
        // panes, not just the selected one, and 1 leaves them running. Anything else, including
        // Escape through button 2, keeps the window open.
        if (answer == 0) {
            for (const QPointer<SerialPortWidget> &pane : std::as_const(m_panes)) {
                if (pane && pane->scriptRunning())
                    pane->stopScript();
            }
        } else if (answer != 1) {
            event->ignore();
            // The timer was stopped above, before the question; the window stays, so it has to run
            // again.
            m_refreshTimer.start();
            return;
        }
    }
    m_closeWithoutAsking = false;
    event->accept();
}

void ScriptWindow::closeWithoutAsking()
{
    m_closeWithoutAsking = true;
    close();
    // Cleared here as well as in closeEvent, so that the flag cannot outlast this call and silence
    // the question at a later close by the user.
    m_closeWithoutAsking = false;
}

// The window's meta-object is compiled here, where the pane is a complete type: the pane
// parameter of runRequested then carries its meta-type, as queued calls and signal spies
// need, while the header only names the pane.
#include "moc_script_window.cpp"
