// Automation hosting: the auto-reply badge and activity lines, starting and stopping
// sequences and scripts, their result lines and the script log limiter.
#include "terminal/serialportwidget.h"

#include "automation/auto_reply_runner.h"
#include "automation/sequence_runner.h"
#include "scripting/script_runner.h"

#include <QLabel>
#include <QLocale>

namespace {

// Puts the automation runners to work on one port and turns what they report into activity lines.
// Starting a sequence or a script runs a chain of checks, and each kind is refused while the other
// runs. Results come back through the on... methods, which word a line and pass it to
// appendActivityLine by way of noteAutoReply, noteSequence or noteScript. Script log text first
// goes through a limiter that keeps its window between calls; result lines go around it.
const QString kSeparator = QStringLiteral(" \u00B7 ");

// Seconds of a run result: two decimals in the default locale.
QString resultSeconds(qint64 ms)
{
    // Dividing as double keeps the fraction: 1234 ms gives 1.234, shown as "1.23" in an English
    // locale.
    return QLocale().toString(double(ms) / 1000.0, 'f', 2);
}

// Returns false in every case, so a start method can store its reason and leave in one statement.
// A null error only loses the text.
bool refuse(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// ---- script log limiter ----

SerialPortWidget::ScriptLogLimiter::Verdict SerialPortWidget::ScriptLogLimiter::take(qint64 nowMs)
{
    // A negative start means that no window is open yet. Zero can't serve as that mark, because a
    // clock that has just started may well read 0.
    if (m_windowStartMs >= 0 && nowMs - m_windowStartMs < kWindowMs) {
        // Were kLines 3, the first three lines of a window would be shown, the fourth would return
        // DropAndWarn and a fifth Drop.
        if (m_count >= kLines) {
            if (m_throttled)
                return Verdict::Drop;
            m_throttled = true;
            return Verdict::DropAndWarn;
        }
        ++m_count;
        return Verdict::Show;
    }
    // Reached by the first line after a reset and by one that comes kWindowMs or more after the
    // window opened. The window starts at that line rather than at a fixed beat, and the line
    // itself is counted, hence 1.
    m_windowStartMs = nowMs;
    m_count = 1;
    return Verdict::Show;
}

// Clears the throttled mark too. A new window in take() leaves that mark alone, so after one
// warning further excess is dropped silently until this is called.
void SerialPortWidget::ScriptLogLimiter::reset()
{
    m_windowStartMs = -1;
    m_count = 0;
    m_throttled = false;
}

// ---- auto reply ----

AutoReplyConfig SerialPortWidget::autoReplyConfig() const
{
    return m_autoReplyRunner->engine().config();
}

// The encodings are read from m_format at the moment of the call; this method doesn't pass on a
// later change there.
void SerialPortWidget::setAutoReplyConfig(const AutoReplyConfig &config)
{
    m_autoReplyRunner->setEncodings(m_format.ReceiveEncoding, m_format.SendEncoding);
    m_autoReplyRunner->setConfig(config);
}

// Null without a runner, so callers must check the result.
const AutoReplyEngine *SerialPortWidget::autoReplyEngine() const
{
    return m_autoReplyRunner ? &m_autoReplyRunner->engine() : nullptr;
}

void SerialPortWidget::updateAutoReplyBadge()
{
    if (!m_autoReplyBadge)
        return;
    const AutoReplyEngine &engine = m_autoReplyRunner->engine();
    const int enabled = engine.enabledRuleCount();
    // With no rule enabled nothing can be answered, so the badge goes away instead of showing a
    // zero.
    if (enabled == 0) {
        m_autoReplyBadge->hide();
        return;
    }
    const bool playDead = engine.config().playDead;
    // The parts are joined in this order, so two rules, playing dead and five replies read as
    // rules, playing dead, replies. The middle part is present only while playDead is set.
    QStringList parts{tr("%n rule(s)", nullptr, enabled)};
    if (playDead)
        parts.append(tr("playing dead"));
    parts.append(tr("%n reply(s)", nullptr, m_autoReplyRunner->repliesSent()));
    m_autoReplyBadge->setText(QStringLiteral("\u21A9 ") + tr("Auto reply") + kSeparator +
                              parts.join(kSeparator));
    m_autoReplyBadge->setToolTip(
        tr("This port answers matching data by itself. Click to edit the rules."));
    // The style selects by object name, so it takes effect only on a label named autoReplyBadge.
    m_autoReplyBadge->setStyleSheet(
        playDead ? QStringLiteral("#autoReplyBadge { background: #f0a020; color: #1a1a1a; "
                                  "border-radius: 3px; padding: 2px 6px; }")
                 : QStringLiteral("#autoReplyBadge { background: palette(alternate-base); "
                                  "border: 1px solid palette(mid); border-radius: 3px; "
                                  "padding: 1px 6px; }"));
    m_autoReplyBadge->show();
}

void SerialPortWidget::noteAutoReply(const QString &text)
{
    // The setting is read for each note, so switching it affects the next line and leaves those
    // already written.
    if (m_autoReplyRunner->engine().config().showNotes)
        appendActivityLine(text);
}

void SerialPortWidget::onAutoReplyReplied(int rule, const QString &peer, int bytes)
{
    const QString label = autoReplyRuleLabel(rule);
    // The peer is named only when there is one. Label and peer go into a single arg() call, so a
    // "%2" inside a rule's label is not mistaken for the peer's place.
    if (peer.isEmpty())
        noteAutoReply(tr("Auto reply %1: %n byte(s) sent", nullptr, bytes).arg(label));
    else
        noteAutoReply(tr("Auto reply %1: %n byte(s) sent to %2", nullptr, bytes).arg(label, peer));
}

void SerialPortWidget::onAutoReplySilent(int rule, AutoReplyOutcome outcome)
{
    QString reason;
    // The cases go by the numeric values of AutoReplyOutcome, so renumbering that enum changes
    // which reason is printed. A value not listed here still writes a line, with nothing between
    // the brackets.
    switch (int(outcome)) {
    case 0:
        return; // a reply: its line comes with the send
    case 1:
        reason = tr("empty reply");
        break;
    case 2:
        reason = tr("playing dead");
        break;
    case 3:
        reason = tr("not the Nth match");
        break;
    case 4:
        reason = tr("dropped");
        break;
    default:
        break;
    }
    noteAutoReply(
        tr("Auto reply %1: matched, no reply (%2)").arg(autoReplyRuleLabel(rule), reason));
}

// ---- sequences ----

bool SerialPortWidget::sequenceRunning() const
{
    // The runner may exist without a run in progress, so its engine's state decides.
    return m_sequenceRunner && m_sequenceRunner->engine().state() == SequenceState::Running;
}

QString SerialPortWidget::runningSequenceName() const
{
    return sequenceRunning() ? m_sequenceRunner->engine().name() : QString();
}

bool SerialPortWidget::startSequence(const Sequence &sequence, QString *error)
{
    // This check pairs with the one for a running sequence in startScript; both are needed to keep
    // the two from sending on the port together.
    if (scriptRunning())
        return refuse(error, tr("A script is running on this port; stop it first."));
    QString message;
    if (!mayDisturbPort(TxActor::User, Disturb::SendData, &message))
        return refuse(error, message);
    // Opening comes after the checks above, so a start refused by them leaves a closed port
    // closed.
    if (!ensurePortOpenForSend(error))
        return false;
    // The runner refuses a second run itself and says why.
    return m_sequenceRunner->start(sequence, m_format, error);
}

void SerialPortWidget::stopSequence()
{
    m_sequenceRunner->stop(tr("stopped by the user"));
}

void SerialPortWidget::noteSequence(const QString &text)
{
    appendActivityLine(text);
}

void SerialPortWidget::onSequenceStepFinished(int step, bool ok, const QString &detail)
{
    // The report log takes the step before the filter below, so it also holds the passing steps
    // that get no activity line.
    m_sequenceReportLog.stepFinished(step, ok, detail, SessionClock::nowUs());
    const SequenceEngine &engine = m_sequenceRunner->engine();
    const SequenceStepKind kind = engine.stepKind(step);
    // Passing sends, waits and labels are the expected course: only what was checked or
    // went wrong gets a line.
    if (ok && kind != SequenceStepKind::Expect && kind != SequenceStepKind::Repeat)
        return;
    // Steps count from 0 inside and from 1 for the reader: step 0 is shown as "Step 1".
    const QString line = tr("Step %1 (%2): %3").arg(step + 1).arg(engine.stepTitle(step), detail);
    noteSequence(QStringLiteral("%1 %2").arg(
        ok ? QStringLiteral("\u2713") : QStringLiteral("\u2717"), line));
}

void SerialPortWidget::onSequenceFinished(SequenceState state)
{
    const SequenceEngine &engine = m_sequenceRunner->engine();
    // Whatever is neither Passed nor Failed is recorded as Stopped, matching the last branch of
    // the messages below.
    const SequenceRunOutcome outcome = state == SequenceState::Passed ? SequenceRunOutcome::Passed
                                       : state == SequenceState::Failed
                                           ? SequenceRunOutcome::Failed
                                           : SequenceRunOutcome::Stopped;
    m_sequenceReportLog.runFinished(outcome, engine.failures(), engine.failedStep(),
                                    engine.reason(), SessionClock::nowUs());
    const QString seconds = resultSeconds(m_sequenceRunner->elapsedMs());
    const QString failedAt = QString::number(engine.failedStep() + 1);
    if (state == SequenceState::Passed)
        noteSequence(tr("Sequence \"%1\" passed in %2 s").arg(engine.name(), seconds));
    else if (state == SequenceState::Failed)
        noteSequence(tr("Sequence \"%1\" failed at step %2 after %3 s: %4")
                         .arg(engine.name(), failedAt, seconds, engine.reason()));
    else
        noteSequence(tr("Sequence \"%1\" stopped at step %2 after %3 s: %4")
                         .arg(engine.name(), failedAt, seconds, engine.reason()));
}

// ---- scripts ----

bool SerialPortWidget::scriptRunning() const
{
    return m_scriptRunner && m_scriptRunner->isRunning();
}

bool SerialPortWidget::startScript(const Script &script, QString *error, int *errorLine)
{
    // -1 stands for "no line known" and is set first, so the refusals that have no source line
    // leave it that way.
    if (errorLine)
        *errorLine = -1;
    if (sequenceRunning())
        return refuse(error, tr("A sequence is running on this port; stop it first."));
    if (scriptRunning())
        return refuse(error, tr("A script is already running on this port."));
    // A script that does not compile never opens the port.
    QString message;
    int line = -1;
    if (!ScriptEngine::checkSyntax(script.source, &message, &line)) {
        // Line numbers count from 1, so a 0 or a negative value from the checker is turned into
        // the one mark -1.
        if (errorLine)
            *errorLine = line >= 1 ? line : -1;
        return refuse(error, message);
    }
    if (!mayDisturbPort(TxActor::Script, Disturb::SendData, error))
        return false;
    if (!ensurePortOpenForSend(error))
        return false;
    // Cleared again so that the value from the syntax check can't pass for the line of a failed
    // start.
    line = -1;
    const bool started = m_scriptRunner->start(script, scriptPortInfo(), error, &line);
    if (!started && errorLine)
        *errorLine = line >= 1 ? line : -1;
    return started;
}

void SerialPortWidget::stopScript()
{
    m_scriptRunner->stop(tr("stopped by the user"));
}

void SerialPortWidget::setScriptCommandLookup(
    std::function<bool(const QString &, Command *, QString *)> lookup)
{
    // The runner hands it to each new run; the previous function goes with this assignment.
    m_scriptRunner->commandLookup = std::move(lookup);
}

void SerialPortWidget::noteScript(const QString &text)
{
    appendActivityLine(text);
}

void SerialPortWidget::noteScriptLog(const QString &text)
{
    // The clock starts with the first log line and then runs on, so the limiter gets times on one
    // scale. A function in m_scriptLogNow takes its place as the source of the time.
    if (!m_scriptLogClock.isValid())
        m_scriptLogClock.start();
    const qint64 now = m_scriptLogNow ? m_scriptLogNow() : m_scriptLogClock.elapsed();
    switch (m_scriptLog.take(now)) {
    case ScriptLogLimiter::Verdict::Drop:
        return;
    case ScriptLogLimiter::Verdict::DropAndWarn:
        // This goes directly to noteScript, so the warning itself isn't counted by the limiter.
        noteScript(tr("Script log lines are arriving faster than %1 a second; the rest are only "
                      "in the Scripts window.")
                       .arg(ScriptLogLimiter::kLines));
        return;
    case ScriptLogLimiter::Verdict::Show:
        break;
    }
    const ScriptEngine *engine = m_scriptRunner->engine();
    // The engine may be gone, in which case the brackets stay empty and the text is still shown.
    noteScript(QStringLiteral("[%1] %2").arg(engine ? engine->name() : QString(), text));
}

void SerialPortWidget::onScriptOutput(const ScriptOutput &line)
{
    // Prints, warnings and errors stay in the Scripts window.
    if (line.kind == ScriptOutput::Kind::Log)
        noteScriptLog(line.text);
}

void SerialPortWidget::onScriptFinished(ScriptState state)
{
    const ScriptEngine *engine = m_scriptRunner->engine();
    // Name, time and reason all come from the engine; without it no result line is written.
    if (!engine)
        return;
    const QString name = engine->name();
    const QString seconds = resultSeconds(engine->elapsedMs());
    if (state == ScriptState::Passed) {
        noteScript(tr("Script \"%1\" passed in %2 s").arg(name, seconds));
    } else if (state == ScriptState::Failed) {
        // A failure need not belong to a source line; only a number from 1 up is printed,
        // otherwise the wording without a line is used.
        if (engine->errorLine() >= 1)
            noteScript(tr("Script \"%1\" failed at line %2 after %3 s: %4")
                           .arg(name, QString::number(engine->errorLine()), seconds,
                                engine->finishReason()));
        else
            noteScript(tr("Script \"%1\" failed after %2 s: %3")
                           .arg(name, seconds, engine->finishReason()));
    } else {
        noteScript(
            tr("Script \"%1\" stopped after %2 s: %3").arg(name, seconds, engine->finishReason()));
    }
}
