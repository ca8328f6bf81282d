/*
 * Checks a sequence, compiles it into ready steps and walks them as a state machine without a
 * clock or port of its own: the caller supplies the time and the received bytes and carries out
 * the sends. The order is load, start, then repeated calls of poll, with feed in between and
 * deadline telling when the next poll is due. After poll returns Send, the run stands still until
 * sendFinished reports the outcome. Progress is queued as events for takeEvents.
 */
#include "automation/sequence_engine.h"

#include "port/message_codec.h"
#include "port/port_settings.h"

bool SequenceEngine::load(const Sequence &sequence, const FormatSetting &port, QString *error)
{
    // The old steps go first, and new ones are stored only once all have passed their checks.
    // After a failed load m_compiled is therefore empty, and start stays Idle.
    m_state = SequenceState::Idle;
    m_compiled.clear();
    m_name = sequence.name;
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (sequence.steps.isEmpty())
        return fail(tr("The sequence has no steps."));

    QList<Compiled> compiled;
    compiled.reserve(sequence.steps.size());
    for (qsizetype i = 0; i < sequence.steps.size(); ++i) {
        const SequenceStep &step = sequence.steps[i];
        Compiled c;
        c.kind = step.kind;
        c.title = CommandLibraryText::stepSummary(step);
        QString reason;
        switch (step.kind) {
        case SequenceStepKind::Send: {
            // Encoding now, in the port's format, refuses a bad or empty command before anything
            // is sent. The payload is fixed from here on, so a changed format needs another load.
            const EncodeSendResult encoded = CommandLibraryText::encode(step.command, port);
            if (!encoded.ok)
                reason = encoded.error;
            else if (encoded.bytes.isEmpty())
                reason = CommandLibraryText::emptyCommandMessage();
            else
                c.payload = encoded.bytes;
            break;
        }
        case SequenceStepKind::Wait:
            c.ms = qMax(0, step.ms);
            break;
        case SequenceStepKind::Expect: {
            AutoReplyRule rule;
            rule.match = step.match;
            rule.pattern = step.pattern;
            if (AutoReplyEngine::compilePattern(rule, port.ReceiveEncoding, &c.regex, &reason)) {
                // Unlike in a Wait, 0 here means no time limit.
                c.ms = qMax(0, step.ms);
                c.continueOnFail = step.continueOnFail;
            }
            break;
        }
        case SequenceStepKind::Repeat: {
            // -1 stands for "not found". An empty label repeats from the first step; otherwise the
            // nearest matching label above wins, so duplicate labels are allowed and jumps go only
            // backwards.
            int target = -1;
            if (step.label.isEmpty()) {
                target = 0;
            } else {
                for (qsizetype k = i - 1; k >= 0; --k) {
                    const SequenceStep &above = sequence.steps[k];
                    if (above.kind == SequenceStepKind::Label && above.label == step.label) {
                        target = int(k);
                        break;
                    }
                }
                if (target < 0)
                    reason = tr("there is no label \"%1\" above this step.").arg(step.label);
            }
            if (target >= 0) {
                // A loop whose body takes no time and sends nothing would only spin.
                bool doesSomething = false;
                // Checks the steps from the target up to, but not including, the Repeat. A Repeat
                // without a label as the very first step has an empty range and is refused too.
                for (qsizetype k = target; k < i && !doesSomething; ++k) {
                    const SequenceStep &body = sequence.steps[k];
                    doesSomething = body.kind == SequenceStepKind::Send ||
                                    body.kind == SequenceStepKind::Expect ||
                                    (body.kind == SequenceStepKind::Wait && body.ms > 0);
                }
                if (!doesSomething)
                    reason = tr("the steps it repeats neither send, wait nor expect anything.");
                c.target = target;
                // 0, and any negative count, repeats until the run fails or is stopped.
                c.loopCount = qMax(0, step.loopCount);
            }
            break;
        }
        case SequenceStepKind::Label:
            break;
        }
        if (!reason.isEmpty())
            return fail(tr("Step %1 (%2): %3").arg(QString::number(i + 1), c.title, reason));
        compiled.append(c);
    }
    m_compiled = compiled;
    m_current = -1;
    return true;
}

void SequenceEngine::start(qint64 now)
{
    // Resets all traces of an earlier run, untaken events included, but keeps the compiled steps,
    // so a sequence can run again without another load.
    m_events.clear();
    m_received.clear();
    m_passes = QList<int>(m_compiled.size(), 0);
    m_failures = 0;
    m_firstFailedStep = -1;
    m_failedStep = -1;
    m_reason.clear();
    m_entered = false;
    m_sendPending = false;
    m_startMs = m_finishMs = m_stepStartMs = now;
    m_current = 0;
    m_state = m_compiled.isEmpty() ? SequenceState::Idle : SequenceState::Running;
}

void SequenceEngine::feed(const QByteArray &bytes, qint64 now)
{
    if (m_state != SequenceState::Running || bytes.isEmpty())
        return;
    m_received.append(bytes);
    // Drops the oldest bytes: at 10 over the limit, the first 10 go. Without the cap, a long Wait
    // on a busy port would let the buffer grow without end.
    if (m_received.size() > kMaxReceived)
        m_received.remove(0, m_received.size() - kMaxReceived);
}

SequenceEngine::Poll SequenceEngine::poll(qint64 now)
{
    Poll result;
    if (m_state != SequenceState::Running)
        return result;
    if (m_sendPending) {
        result.action = PollAction::Wait;
        return result;
    }
    // Limits the steps taken in one call, so a loop whose steps finish at once cannot hold the
    // caller forever.
    for (int transitions = 0; transitions < kStepBudget; ++transitions) {
        if (m_current >= m_compiled.size()) {
            finishAtEnd(now);
            return result;
        }
        if (!m_entered)
            enter(now);
        const Compiled &step = m_compiled[m_current];
        switch (step.kind) {
        case SequenceStepKind::Send:
            // A reply that came before its request must not satisfy a later Expect.
            m_received.clear();
            // Until sendFinished clears this, further polls answer Wait, so the payload is handed
            // out once per visit.
            m_sendPending = true;
            result.action = PollAction::Send;
            result.step = m_current;
            result.bytes = step.payload;
            return result;
        case SequenceStepKind::Wait:
            // The buffer is kept during a Wait, so a reply arriving meanwhile can still satisfy
            // the next Expect.
            if (now - m_stepStartMs < step.ms) {
                result.action = PollAction::Wait;
                return result;
            }
            pass(QString());
            advance();
            break;
        case SequenceStepKind::Expect:
            // Tried before the time check, so data already received counts even if this poll comes
            // after the deadline.
            if (tryMatch(now))
                break;
            if (step.ms == 0 || now - m_stepStartMs < step.ms) {
                result.action = PollAction::Wait;
                return result;
            } else {
                const QString text = tr("no match within %1 ms").arg(step.ms);
                // Added before the step changes, because addEvent records m_current.
                addEvent(SequenceEvent::StepFailed, text);
                ++m_failures;
                if (m_firstFailedStep == -1)
                    m_firstFailedStep = m_current;
                if (!step.continueOnFail) {
                    m_failedStep = m_current;
                    finish(SequenceState::Failed, text, now);
                    return result;
                }
                advance();
            }
            break;
        case SequenceStepKind::Repeat: {
            // With a loopCount of 3, two arrivals jump back and the third moves on, so the body
            // runs three times in all. The reset lets an inner loop count afresh in the next round
            // of an outer one.
            int &passes = m_passes[m_current];
            ++passes;
            if (step.loopCount != 0 && passes >= step.loopCount) {
                passes = 0;
                advance();
            } else {
                m_current = step.target;
                m_entered = false;
            }
            break;
        }
        case SequenceStepKind::Label:
            advance();
            break;
        }
    }
    result.action = PollAction::Again;
    return result;
}

void SequenceEngine::sendFinished(bool ok, qint64 now)
{
    // A result that comes in after stop() is ignored.
    if (m_state != SequenceState::Running || !m_sendPending)
        return;
    m_sendPending = false;
    if (ok) {
        const int size = int(m_compiled[m_current].payload.size());
        pass(tr("%n byte(s) sent", nullptr, size));
        advance();
        return;
    }
    const QString text = tr("the port did not accept the data");
    addEvent(SequenceEvent::StepFailed, text);
    ++m_failures;
    // A refused send ends the run at once; continueOnFail applies only to Expect steps.
    m_failedStep = m_current;
    finish(SequenceState::Failed, text, now);
}

void SequenceEngine::stop(const QString &reason, qint64 now)
{
    if (m_state != SequenceState::Running)
        return;
    m_state = SequenceState::Stopped;
    // After the last send succeeds, m_current is one past the end until the next poll; with 3
    // steps, 3 becomes 2.
    m_current = qMin(m_current, stepCount() - 1);
    m_failedStep = m_current;
    m_reason = reason;
    m_finishMs = now;
    m_sendPending = false;
    addEvent(SequenceEvent::Finished, reason);
}

qint64 SequenceEngine::deadline() const
{
    // -1 means that time alone moves nothing on: the run is over, or it waits for sendFinished or,
    // further down, for bytes without a limit.
    if (m_state != SequenceState::Running || m_sendPending)
        return -1;
    // 0 asks for a poll at once.
    if (!m_entered || m_current >= m_compiled.size())
        return 0;
    const Compiled &step = m_compiled[m_current];
    switch (step.kind) {
    case SequenceStepKind::Wait:
        return m_stepStartMs + step.ms;
    case SequenceStepKind::Expect:
        return step.ms == 0 ? -1 : m_stepStartMs + step.ms;
    default:
        return 0;
    }
}

QList<SequenceEvent> SequenceEngine::takeEvents()
{
    return std::exchange(m_events, {});
}

qint64 SequenceEngine::elapsedMs(qint64 now) const
{
    // After the end the value stands still at the run's total.
    return (m_state == SequenceState::Running ? now : m_finishMs) - m_startMs;
}

QString SequenceEngine::stepTitle(int i) const
{
    return i >= 0 && i < m_compiled.size() ? m_compiled[i].title : QString();
}

SequenceStepKind SequenceEngine::stepKind(int i) const
{
    return i >= 0 && i < m_compiled.size() ? m_compiled[i].kind : SequenceStepKind::Label;
}

void SequenceEngine::enter(qint64 now)
{
    // Done once per visit; advance and a jump back clear the flag, so a repeated step gets a new
    // start time.
    m_entered = true;
    m_stepStartMs = now;
    const SequenceStepKind kind = m_compiled[m_current].kind;
    if (kind == SequenceStepKind::Send || kind == SequenceStepKind::Wait ||
        kind == SequenceStepKind::Expect)
        addEvent(SequenceEvent::StepStarted, QString());
}

void SequenceEngine::pass(const QString &text)
{
    addEvent(SequenceEvent::StepPassed, text);
}

void SequenceEngine::advance()
{
    ++m_current;
    m_entered = false;
}

bool SequenceEngine::tryMatch(qint64 now)
{
    // Even a pattern that can match nothing has to wait for the first byte.
    if (m_received.isEmpty())
        return false;
    // One character per byte, so the match's offsets are byte offsets.
    const QRegularExpressionMatch m =
        m_compiled[m_current].regex.match(QString::fromLatin1(m_received));
    if (!m.hasMatch())
        return false;
    // Removes everything up to the end of the match: from "OK\r\nREADY", a match of "OK" leaves
    // "\r\nREADY" for the next Expect.
    m_received.remove(0, m.capturedEnd(0));
    pass(tr("matched after %1 ms").arg(now - m_stepStartMs));
    advance();
    return true;
}

void SequenceEngine::finish(SequenceState state, const QString &text, qint64 now)
{
    m_state = state;
    m_reason = text;
    m_finishMs = now;
    m_sendPending = false;
    addEvent(SequenceEvent::Finished, text);
}

void SequenceEngine::finishAtEnd(qint64 now)
{
    // Steps back from one past the end, so that the Finished event carries a real step index.
    m_current = stepCount() - 1;
    // Only misses that were allowed to continue get here; the run still fails and names the first
    // of them.
    if (m_failures > 0) {
        m_failedStep = m_firstFailedStep;
        finish(SequenceState::Failed, tr("%n expectation(s) not met", nullptr, m_failures), now);
    } else {
        finish(SequenceState::Passed, QString(), now);
    }
}

void SequenceEngine::addEvent(int kind, const QString &text)
{
    SequenceEvent e;
    e.kind = kind;
    e.step = m_current;
    e.text = text;
    m_events.append(e);
}
