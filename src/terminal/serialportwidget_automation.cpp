// Automation hosting: the auto-reply badge and activity lines, starting and stopping
// sequences and scripts, their result lines and the script log limiter.
#include "terminal/serialportwidget.h"

#include "automation/auto_reply_runner.h"
#include "automation/sequence_runner.h"

AutoReplyConfig SerialPortWidget::autoReplyConfig() const
{
    return {};
}

void SerialPortWidget::setAutoReplyConfig(const AutoReplyConfig &config)
{
    Q_UNUSED(config);
}

bool SerialPortWidget::sequenceRunning() const
{
    return false;
}

const AutoReplyEngine *SerialPortWidget::autoReplyEngine() const
{
    return m_autoReplyRunner ? &m_autoReplyRunner->engine() : nullptr;
}

QString SerialPortWidget::runningSequenceName() const
{
    return sequenceRunning() && m_sequenceRunner ? m_sequenceRunner->engine().name() : QString();
}

bool SerialPortWidget::scriptRunning() const
{
    return false;
}

bool SerialPortWidget::startSequence(const Sequence &sequence, QString *error)
{
    Q_UNUSED(sequence);
    Q_UNUSED(error);
    return false;
}

void SerialPortWidget::stopSequence() {}

bool SerialPortWidget::startScript(const Script &script, QString *error, int *errorLine)
{
    Q_UNUSED(script);
    Q_UNUSED(error);
    Q_UNUSED(errorLine);
    return false;
}

void SerialPortWidget::stopScript() {}

void SerialPortWidget::setScriptCommandLookup(
    std::function<bool(const QString &, Command *, QString *)> lookup)
{
    Q_UNUSED(lookup);
}

void SerialPortWidget::updateAutoReplyBadge() {}

void SerialPortWidget::noteAutoReply(const QString &text)
{
    Q_UNUSED(text);
}

void SerialPortWidget::noteSequence(const QString &text)
{
    Q_UNUSED(text);
}

void SerialPortWidget::noteScript(const QString &text)
{
    Q_UNUSED(text);
}

void SerialPortWidget::noteScriptLog(const QString &text)
{
    Q_UNUSED(text);
}

void SerialPortWidget::onAutoReplyReplied(int rule, const QString &peer, int bytes)
{
    Q_UNUSED(rule);
    Q_UNUSED(peer);
    Q_UNUSED(bytes);
}

void SerialPortWidget::onAutoReplySilent(int rule, AutoReplyOutcome outcome)
{
    Q_UNUSED(rule);
    Q_UNUSED(outcome);
}

void SerialPortWidget::onSequenceStepFinished(int step, bool ok, const QString &detail)
{
    Q_UNUSED(step);
    Q_UNUSED(ok);
    Q_UNUSED(detail);
}

void SerialPortWidget::onSequenceFinished(SequenceState state)
{
    Q_UNUSED(state);
}

void SerialPortWidget::onScriptOutput(const ScriptOutput &line)
{
    Q_UNUSED(line);
}

void SerialPortWidget::onScriptFinished(ScriptState state)
{
    Q_UNUSED(state);
}
