/*
 * Drives a step engine from a timer and from received bytes. start() loads the sequence into a
 * fresh engine and arms the timer; after that each timeout and each ingest() during a run goes
 * through pump(), which polls once, emits the resulting events, does the send if one is asked for
 * and sets the timer for the next look. The chain ends when the engine reports it is done or
 * stop() halts the timer.
 */
#include "automation/sequence_runner.h"

#include "port/port_settings.h"

#include <limits>

SequenceRunner::SequenceRunner(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SequenceRunner::pump);
    m_elapsed.start();
}

// Times from this clock are compared with ones the engine was given earlier, so it should not be
// swapped during a run.
void SequenceRunner::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

qint64 SequenceRunner::now() const
{
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

bool SequenceRunner::start(const Sequence &sequence, const FormatSetting &port, QString *error)
{
    if (m_engine.state() == SequenceState::Running) {
        if (error)
            *error = tr("A sequence is already running on this port.");
        return false;
    }
    // A sequence that does not load leaves the last run's results in view.
    SequenceEngine engine;
    if (!engine.load(sequence, port, error))
        return false;
    m_engine = std::move(engine);
    m_engine.start(now());
    m_hasRun = true;
    emit started();
    emit stateChanged();
    // The first step runs from the event loop, never inside start().
    m_timer.start(0);
    return true;
}

void SequenceRunner::stop(const QString &reason)
{
    if (m_engine.state() != SequenceState::Running)
        return;
    m_timer.stop();
    m_engine.stop(reason, now());
    drainEvents();
}

qint64 SequenceRunner::stepElapsedMs() const
{
    return isRunning() ? now() - m_engine.stepStartMs() : 0;
}

qint64 SequenceRunner::elapsedMs() const
{
    return m_engine.elapsedMs(now());
}

bool SequenceRunner::isRunning() const
{
    return m_engine.state() == SequenceState::Running;
}

void SequenceRunner::ingest(const QByteArray &bytes, const QString &peer)
{
    Q_UNUSED(peer);
    if (m_engine.state() != SequenceState::Running)
        return;
    m_engine.feed(bytes, now());
    pump();
}

void SequenceRunner::pump()
{
    // Bytes ingested from inside the send callback are already in the engine; the poll
    // after the send looks at them.
    if (m_pumping)
        return;
    // With too much unwritten data the engine is not polled at all, so its time limits are not
    // looked at either until 4096 bytes or fewer are left.
    if (m_engine.state() == SequenceState::Running && pendingWriteBytes &&
        pendingWriteBytes() > kMaxPendingWrite) {
        m_timer.start(kBackoffMs);
        return;
    }
    m_pumping = true;
    const SequenceEngine::Poll poll = m_engine.poll(now());
    drainEvents();
    switch (poll.action) {
    case SequenceEngine::PollAction::Send: {
        const bool ok = send ? send(poll.bytes) : false;
        m_engine.sendFinished(ok, now());
        drainEvents();
        // The state is read again because reporting the send may have ended the run, or a slot may
        // have stopped it.
        if (m_engine.state() == SequenceState::Running)
            m_timer.start(0);
        break;
    }
    case SequenceEngine::PollAction::Again:
        m_timer.start(0);
        break;
    case SequenceEngine::PollAction::Wait:
        schedule();
        break;
    case SequenceEngine::PollAction::Done:
        break;
    }
    m_pumping = false;
}

void SequenceRunner::schedule()
{
    const qint64 deadline = m_engine.deadline();
    if (deadline < 0) {
        m_timer.stop();
        return;
    }
    // A deadline of 1500 at time 1200 waits 300 ms, one already past waits 0. The upper bound
    // keeps the cast to int from overflowing; a longer wait just polls early.
    const qint64 wait =
        qBound(qint64(0), deadline - now(), qint64(std::numeric_limits<int>::max()));
    m_timer.start(int(wait));
}

void SequenceRunner::drainEvents()
{
    const QList<SequenceEvent> events = m_engine.takeEvents();
    for (const SequenceEvent &e : events) {
        switch (e.kind) {
        case SequenceEvent::StepStarted:
            emit stepStarted(e.step);
            break;
        case SequenceEvent::StepPassed:
            emit stepFinished(e.step, true, e.text);
            break;
        case SequenceEvent::StepFailed:
            emit stepFinished(e.step, false, e.text);
            break;
        case SequenceEvent::Finished:
            // Stopped before the signal, so that a slot which starts another run keeps the timer
            // that start() arms.
            m_timer.stop();
            emit finished(m_engine.state());
            break;
        }
    }
    if (!events.isEmpty())
        emit stateChanged();
}
