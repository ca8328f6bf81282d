#include "scripting/script_runner.h"

#include <algorithm>
#include <limits>

ScriptRunner::ScriptRunner(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ScriptRunner::pump);
    m_elapsed.start();
}

ScriptRunner::~ScriptRunner() = default;

qint64 ScriptRunner::now() const
{
    return clock ? clock() : m_elapsed.elapsed();
}

bool ScriptRunner::congested() const
{
    return pendingWriteBytes && pendingWriteBytes() > kBackPressureBytes;
}

bool ScriptRunner::isRunning() const
{
    return m_engine && m_engine->isRunning();
}

bool ScriptRunner::start(const Script &script, const ScriptPortInfo &port, QString *error,
                         int *line)
{
    if (isRunning()) {
        if (error)
            *error = tr("A script is already running on this port.");
        if (line)
            *line = -1;
        return false;
    }
    auto engine = std::make_unique<ScriptEngine>([this] { return now(); });
    engine->setCommandLookup(commandLookup);
    if (budgetClock)
        engine->setBudgetClock(budgetClock);
    // A failed load keeps the previous engine and what it shows of its run.
    if (!engine->load(script, port, error, line))
        return false;
    // A listener may start the next run before the last one was reported.
    if (m_announced)
        drain();
    m_timer.stop();
    dropHeldSend();
    m_queue.clear();
    m_engine = std::move(engine);
    m_engine->start();
    m_announced = true;
    emit started();
    emit stateChanged();
    m_timer.start(0);
    return true;
}

void ScriptRunner::stop(const QString &reason)
{
    if (!isRunning())
        return;
    m_timer.stop();
    dropHeldSend();
    m_engine->stop(reason);
    drain();
}

void ScriptRunner::ingest(const QByteArray &bytes, const QString &peer)
{
    if (!isRunning())
        return;
    m_engine->feed(bytes, peer);
    pump();
}

void ScriptRunner::dropHeldSend()
{
    m_holding = false;
    m_held.clear();
}

bool ScriptRunner::write(ScriptEngine *engine, const QByteArray &bytes)
{
    QString error;
    const bool ok = sendBytes ? sendBytes(bytes, &error) : false;
    if (m_engine.get() != engine)
        return false;
    if (engine->isRunning())
        engine->sendFinished(ok, error);
    drain();
    return m_engine.get() == engine && engine->isRunning();
}

void ScriptRunner::pump()
{
    if (m_pumping || !m_engine)
        return;
    m_pumping = true;
    ScriptEngine *engine = m_engine.get();
    const auto done = [this] { m_pumping = false; };

    // A held send goes out once the connection has drained. Until then only
    // the writing waits: the engine keeps running callbacks, waits and
    // time-outs, and hands out no further send while this one is in flight.
    if (m_holding) {
        if (!engine->isRunning()) {
            dropHeldSend();
        } else if (!congested()) {
            const QByteArray bytes = m_held;
            dropHeldSend();
            if (!write(engine, bytes))
                return done();
        }
    }

    const ScriptEngine::PollResult result = engine->poll();
    drain();
    if (m_engine.get() != engine)
        return done();
    switch (result.action) {
    case ScriptEngine::PollResult::Action::Send:
        if (!engine->isRunning())
            break;
        if (congested()) {
            m_holding = true;
            m_held = result.bytes;
            schedule();
            break;
        }
        if (write(engine, result.bytes))
            m_timer.start(0);
        break;
    case ScriptEngine::PollResult::Action::Again:
        m_timer.start(0);
        break;
    case ScriptEngine::PollResult::Action::Idle:
        schedule();
        break;
    case ScriptEngine::PollResult::Action::Done:
        break;
    }
    done();
}

void ScriptRunner::schedule()
{
    qint64 delay = -1;
    const qint64 deadline = m_engine ? m_engine->deadline() : -1;
    if (deadline >= 0)
        delay = std::max<qint64>(0, deadline - now());
    // A held send looks at the connection again every 10 ms.
    if (m_holding && (delay < 0 || delay > kBackPressureRecheckMs))
        delay = kBackPressureRecheckMs;
    if (delay < 0) {
        m_timer.stop();
        return;
    }
    m_timer.start(int(std::min<qint64>(delay, std::numeric_limits<int>::max())));
}

void ScriptRunner::drain()
{
    if (!m_engine)
        return;
    ScriptEngine *engine = m_engine.get();
    m_queue += engine->takeOutput();
    bool emitted = false;
    // Listeners may call stop() or start() from these signals; a nested drain
    // empties the same queue, so lines keep their order.
    while (!m_queue.isEmpty()) {
        const ScriptOutput line = m_queue.takeFirst();
        emitted = true;
        emit output(line);
    }
    if (m_engine.get() != engine)
        return;
    if (m_announced && !engine->isRunning()) {
        m_announced = false;
        m_timer.stop();
        dropHeldSend();
        emit finished(engine->state());
        emit stateChanged();
    } else if (emitted) {
        emit stateChanged();
    }
}
