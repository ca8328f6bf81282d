/*
 * Steps one Lua script through its run. The owner calls load(), start() and then poll()
 * repeatedly; a poll hands out bytes to send, runs the receive callback on pending chunks, or
 * resumes the script body once its wait has ended. feed() stores received bytes in the shared Impl
 * for a later poll, and sendFinished() must answer a Send before the next one is handed out. The
 * run's state, wait and queues all live in that Impl, which load() replaces.
 */
#include "scripting/script_engine.h"

#include "scripting/script_engine_state.h"

#include <algorithm>
#include <utility>

ScriptEngine::ScriptEngine(std::function<qint64()> clock)
    : d(std::make_unique<Impl>(std::move(clock)))
{}

ScriptEngine::~ScriptEngine() = default;

void ScriptEngine::setCommandLookup(
    std::function<bool(const QString &, Command *, QString *)> lookup)
{
    d->commandLookup = std::move(lookup);
}

void ScriptEngine::setBudgetClock(std::function<qint64()> nanoseconds)
{
    d->budgetClock = std::move(nanoseconds);
}

// Compiles the script in a fresh Impl without running it. A refusal because a script is running
// leaves that run alone; the later refusals come after the previous run, with its name and unread
// output, has been thrown away.
bool ScriptEngine::load(const Script &script, const ScriptPortInfo &port, QString *error, int *line)
{
    const auto refuse = [&](const QString &text, int at) {
        if (error)
            *error = text;
        if (line)
            *line = at;
        return false;
    };
    if (d->state == ScriptState::Running)
        return refuse(tr("A script is already running."), -1);
    // The clocks and the lookup outlive a single run, so they are copied out before the Impl that
    // holds them is destroyed and then put into the new one.
    std::function<qint64()> clock = d->clock;
    std::function<qint64()> budgetClock = d->budgetClock;
    auto lookup = d->commandLookup;
    d.reset(); // closes the earlier run's state first
    d = std::make_unique<Impl>(std::move(clock));
    d->budgetClock = std::move(budgetClock);
    d->commandLookup = std::move(lookup);

    QString text;
    if (!ScriptLibraryCodec::checkSourceSize(script.source, &text))
        return refuse(text, -1);
    d->name = script.name;
    d->port = port;
    int at = -1;
    bool loaded = false;
    d->enter([&] {
        if (!d->createState(&text))
            return;
        const QByteArray source = script.source.toUtf8();
        // Mode "t" accepts source text only, so a precompiled chunk fails to load here.
        if (luaL_loadbufferx(d->body, source.constData(), size_t(source.size()), kScriptChunkName,
                             "t") != LUA_OK) {
            // The message is copied out before closeLua(), because Lua's strings go with the state
            // that holds them.
            text = scriptStripPosition(scriptErrorText(d->body), &at);
            d->closeLua();
            return;
        }
        loaded = true;
    });
    if (!d->panicText.isEmpty())
        return refuse(d->panicText, -1);
    if (!loaded)
        return refuse(text, at);
    if (line)
        *line = -1;
    return true;
}

// Does nothing without a loaded body or once the run has left Idle, so a finished script needs
// load() again. No Lua code runs here: Wait::Start lets the next poll() make the first resume.
void ScriptEngine::start()
{
    if (!d->body || d->state != ScriptState::Idle)
        return;
    d->state = ScriptState::Running;
    d->startedMs = d->now();
    d->finishedMs = d->startedMs;
    d->wait = Impl::Wait::Start;
}

// Each pass tries a send, then one pending chunk, and looks at the body's wait only when no chunk
// is left, so the callback sees received data before the body goes on. Again asks for another poll
// without waiting; Idle means that only time, input or a send report can move the run on.
ScriptEngine::PollResult ScriptEngine::poll()
{
    using Action = PollResult::Action;
    using Wait = Impl::Wait;
    PollResult result;
    d->enter([&] {
        Impl &r = *d;
        if (r.state != ScriptState::Running)
            return;
        r.sliceInstructions = 0;
        r.sliceStartNs = r.budgetNow();
        // Callbacks and body resumes share this allowance: after 20 callbacks, 44 of the 64 steps
        // are left. It keeps a script that never really waits from holding the owner's thread.
        int stepsLeft = kStepsPerPoll;
        int callbacksRun = 0;
        qint64 callbackInstructions = 0;
        // One send at a time: while the runner has not reported the last one,
        // the next waits, but callbacks, waits and time-outs go on.
        const auto handOutSend = [&]() -> bool {
            if (r.sendInFlight)
                return false;
            // Queued sends go out before the one the body is waiting on. sendFromBody records
            // which kind is in flight, so that sendFinished() knows whether to wake the body.
            if (!r.outgoing.isEmpty()) {
                Impl::Outgoing next = r.outgoing.takeFirst();
                r.outgoingBytes -= next.data.size();
                r.sendInFlight = true;
                r.sendFromBody = false;
                r.sendLine = next.line;
                result = {Action::Send, next.data};
                return true;
            }
            if (r.wait == Wait::Sending) {
                r.sendInFlight = true;
                r.sendFromBody = true;
                result = {Action::Send, r.pendingSend};
                r.pendingSend.clear();
                return true;
            }
            return false;
        };
        for (;;) {
            if (handOutSend())
                return;
            // A negative time of the last warning lets the warning out at once; after that, drops
            // add up and are reported together, at most once in 5000 ms.
            if (r.droppedBytes > 0 && (r.lastDropWarningMs < 0 ||
                                       r.now() - r.lastDropWarningMs >= kDropWarningIntervalMs)) {
                r.emitOutput(ScriptOutput::Kind::Warning,
                             tr("onReceive fell behind; bytes dropped: %1").arg(r.droppedBytes),
                             -1);
                r.droppedBytes = 0;
                r.lastDropWarningMs = r.now();
            }
            if (!r.chunks.isEmpty()) {
                if (callbacksRun > kStepsPerPoll - 1 ||
                    callbackInstructions > kCallbackInstructionsPerPoll - 1 ||
                    r.budgetNow() - r.sliceStartNs >= kScriptSliceNs) {
                    result.action = Action::Again;
                    return;
                }
                const Impl::Chunk chunk = r.chunks.takeFirst();
                r.chunkBytes -= chunk.data.size();
                // Without a callback the chunk is simply discarded, yet it still counts as a step.
                if (r.onReceiveRef != LUA_NOREF) {
                    QString error;
                    int at = -1;
                    if (!r.runCallback(r.onReceiveRef, Impl::Callback::OnReceive, chunk.data,
                                       chunk.source, &error, &at)) {
                        r.finish(ScriptState::Failed, error, at, QString());
                        return;
                    }
                    callbackInstructions += r.callbackInstructions;
                }
                ++callbacksRun;
                if (--stepsLeft <= 0) {
                    result.action = Action::Again;
                    return;
                }
                continue;
            }
            switch (r.wait) {
            case Wait::Sleep:
                if (r.now() - r.waitStartMs < r.waitTimeoutMs) {
                    result.action = Action::Idle;
                    return;
                }
                break;
            case Wait::Expect:
            case Wait::Read:
            case Wait::ReadLine:
                // The match is tried before the time-out is looked at, so data that arrived in
                // time wins even if this poll comes late.
                if (!r.tryMatch()) {
                    // A search that ran out of this poll's time goes on next poll.
                    if (r.regexIncomplete && !r.timedOut()) {
                        result.action = Action::Again;
                        return;
                    }
                    if (!r.timedOut()) {
                        result.action = Action::Idle;
                        return;
                    }
                    // Only an expect that asked for it raises a Lua error on time-out; the other
                    // waits return nil to the script.
                    if (r.wait == Wait::Expect && r.raiseOnTimeout)
                        r.resumeError = tr("timeout waiting for %1 (%2 ms)")
                                            .arg(r.waitSubject)
                                            .arg(r.waitTimeoutMs);
                    else
                        r.resumeValues = {ScriptValue::nil()};
                }
                break;
            case Wait::Start:
            case Wait::Ready:
            case Wait::Slice:
                break;
            // A body whose send is still in flight ends up here and stays idle until
            // sendFinished() sets Wait::Ready.
            default:
                result.action = Action::Idle;
                return;
            }
            r.resumeBody();
            if (r.state != ScriptState::Running)
                return;
            if (handOutSend())
                return;
            // A sleep of 0 ms and a used-up slice are both ready to go on, but the owner gets
            // control first so that it can feed bytes or stop the run.
            if ((r.wait == Wait::Sleep && r.waitTimeoutMs == 0) || r.wait == Wait::Slice) {
                result.action = Action::Again;
                return;
            }
            if (--stepsLeft <= 0) {
                result.action = Action::Again;
                return;
            }
        }
    });
    // The run may have ended inside the block, or never have started; either way Done replaces
    // whatever result was set.
    if (d->state != ScriptState::Running)
        result = {Action::Done, {}};
    return result;
}

// Received bytes go to the window that the body's waits search and, if a callback is set, also to
// its backlog. Input outside a run is ignored.
void ScriptEngine::feed(const QByteArray &bytes, const QString &source)
{
    Impl &r = *d;
    if (r.state != ScriptState::Running || bytes.isEmpty())
        return;
    r.appendWindow(bytes);
    if (r.onReceiveRef == LUA_NOREF)
        return;
    r.chunks.append({bytes, source});
    r.chunkBytes += bytes.size();
    // The oldest pending bytes go first when the callback falls behind.
    while (r.chunkBytes > kBacklogBytes && !r.chunks.isEmpty()) {
        // With 100 bytes too many and a first chunk of 60, that chunk goes whole and the next one
        // loses its first 40 bytes, leaving exactly kBacklogBytes.
        const qint64 excess = r.chunkBytes - kBacklogBytes;
        Impl::Chunk &first = r.chunks.first();
        if (first.data.size() <= excess) {
            r.droppedBytes += first.data.size();
            r.chunkBytes -= first.data.size();
            r.chunks.removeFirst();
        } else {
            first.data.remove(0, excess);
            r.droppedBytes += excess;
            r.chunkBytes -= excess;
        }
    }
}

// A report with no send in flight, or after the run has ended, is ignored. If the body was
// waiting, the next poll resumes it, and a failure reaches it as an error.
void ScriptEngine::sendFinished(bool ok, const QString &error)
{
    Impl &r = *d;
    if (r.state != ScriptState::Running || !r.sendInFlight)
        return;
    r.sendInFlight = false;
    const QString text =
        tr("send failed: %1").arg(error.isEmpty() ? tr("the port did not accept the data") : error);
    if (r.sendFromBody) {
        if (!ok)
            r.resumeError = text;
        r.wait = Impl::Wait::Ready;
        return;
    }
    // No body is waiting on a queued send, so its failure ends the run, reported at the line
    // stored with that send.
    if (!ok)
        r.enter([&] { r.finish(ScriptState::Failed, text, r.sendLine, QString()); });
}

void ScriptEngine::stop(const QString &reason)
{
    d->enter([&] { d->finish(ScriptState::Stopped, reason, -1, QString()); });
}

// Hands over the lines gathered so far and empties the queue. The count of left-out lines comes
// last and is then reset, so each loss is reported once; its time is that of this call.
QList<ScriptOutput> ScriptEngine::takeOutput()
{
    QList<ScriptOutput> lines = std::move(d->output);
    d->output.clear();
    if (d->droppedOutput > 0) {
        ScriptOutput warning;
        warning.kind = ScriptOutput::Kind::Warning;
        warning.text = tr("Too much output; lines left out: %1").arg(d->droppedOutput);
        warning.line = -1;
        warning.elapsedMs = d->elapsed();
        lines.append(warning);
        d->droppedOutput = 0;
    }
    return lines;
}

ScriptState ScriptEngine::state() const
{
    return d->state;
}

bool ScriptEngine::isRunning() const
{
    return d->state == ScriptState::Running;
}

QString ScriptEngine::name() const
{
    return d->name;
}

qint64 ScriptEngine::elapsedMs() const
{
    return d->elapsed();
}

int ScriptEngine::errorLine() const
{
    return d->errorLine;
}

QString ScriptEngine::finishReason() const
{
    return d->finishReason;
}

int ScriptEngine::windowBytes() const
{
    return int(d->rx.size());
}

qint64 ScriptEngine::deadline() const
{
    return d->deadline();
}

QString ScriptEngine::waitingFor() const
{
    return d->waitingFor();
}
