// The scheduler's side of a run: the count hook that holds slices and callbacks to
// their budgets, parking the body in a wait and resuming it, and the deadline and
// the wait a run reports.
#include "scripting/script_engine_state.h"

#include <algorithm>

namespace {

constexpr char kInstructionBudgetText[] = "instruction budget exceeded";
// After this much handled by native code, the hook looks at the clock at the next
// instruction instead of after a whole round.
constexpr qint64 kAccountCheckBytes = 1 << 16;
// Bytes handled by native code that count as one instruction.
constexpr qint64 kBytesPerUnit = 16;
// The hook runs every kHookCount instructions while the heap holds up to this
// much, proportionally more often above it, and at least every 16 instructions.
constexpr size_t kHookHeapScale = 64 * 1024;
constexpr size_t kMinHookInterval = 16;
// Instructions the hook looks at one by one for a point where the body can
// yield, once its slice is over inside code it cannot yield from.
constexpr int kSeekInstructions = 256;
// The time limit on the budget clock (nanoseconds) where the body cannot pause.
constexpr qint64 kUnpausableNs = ScriptEngine::kUnpausableMs * 1000000;

QString tooLongText()
{
    return ScriptEngine::tr("ran too long where it cannot pause (inside a function called by "
                            "table.sort, string.gsub or a metamethod)");
}

} // namespace

int suspend(lua_State *L, ScriptEngine::Impl *impl, ScriptEngine::Impl::Wait kind)
{
    impl->wait = kind;
    impl->waitStartMs = impl->now();
    impl->resumeValues.clear();
    impl->resumeError.clear();
    impl->resetSearch();
    return lua_yieldk(L, 0, 0, resumeContinuation);
}

int resumeContinuation(lua_State *L, int, lua_KContext)
{
    return scriptGuarded(L, [L]() -> int {
        ScriptEngine::Impl *impl = scriptImpl(L);
        if (!impl->resumeError.isEmpty()) {
            const QString error = impl->resumeError;
            impl->resumeError.clear();
            impl->resumeValues.clear();
            raise(L, error);
        }
        const QList<ScriptValue> values = impl->resumeValues;
        impl->resumeValues.clear();
        luaL_checkstack(L, int(values.size()), nullptr);
        for (const ScriptValue &value : values) {
            switch (value.type) {
            case ScriptValue::Type::Nil:
                lua_pushnil(L);
                break;
            case ScriptValue::Type::Bytes:
                lua_pushlstring(L, value.bytes.constData(), size_t(value.bytes.size()));
                break;
            case ScriptValue::Type::Integer:
                lua_pushinteger(L, lua_Integer(value.integer));
                break;
            }
        }
        return int(values.size());
    });
}

void ScriptEngine::Impl::requestCheck(lua_State *L)
{
    if (lua_gethookcount(L) > 1)
        lua_sethook(L, scriptHook, LUA_MASKCOUNT, 1);
}

namespace {

// Ends the running callback for its budget: from now on every instruction of it
// raises again, so that a pcall inside cannot let it go on.
[[noreturn]] void raiseCallbackBudget(lua_State *L, ScriptEngine::Impl *impl)
{
    impl->callbackBudgetHit = true;
    lua_sethook(L, scriptHook, LUA_MASKCOUNT, 1);
    raisePlain(L, kInstructionBudgetText);
}

// Records the body's unpausable fault (an earlier one stays) and raises it.
[[noreturn]] void raiseTooLong(lua_State *L, ScriptEngine::Impl *impl)
{
    bool outOfMemory = false;
    try {
        impl->setUnpausableFault(L, tooLongText(), scriptInnermostLine(L, 0));
    } catch (const std::bad_alloc &) {
        outOfMemory = true;
    }
    if (outOfMemory)
        raiseMemoryError(L);
    raisePlain(L, impl->faultText);
}

bool callbackOverBudget(const ScriptEngine::Impl *impl)
{
    return impl->callbackInstructions > ScriptEngine::kCallbackInstructions - 1 ||
           impl->budgetNow() - impl->callbackStartNs >= kUnpausableNs;
}

} // namespace

void scriptAccount(lua_State *L, qint64 bytes)
{
    ScriptEngine::Impl *impl = scriptImpl(L);
    if (bytes <= 0 || impl->inCallback == ScriptEngine::Impl::Callback::Closing)
        return;
    // Counted like instructions too, so that slices end even on a clock that
    // stands still.
    impl->countWork(bytes / kBytesPerUnit);
    impl->unaccounted += bytes;
    if (impl->unaccounted >= kAccountCheckBytes) {
        impl->unaccounted = 0;
        ScriptEngine::Impl::requestCheck(L);
    }
}

void scriptCharge(lua_State *L, qint64 units)
{
    ScriptEngine::Impl *impl = scriptImpl(L);
    switch (impl->inCallback) {
    case ScriptEngine::Impl::Callback::Closing:
        return;
    case ScriptEngine::Impl::Callback::None: {
        if (!impl->faultText.isEmpty())
            raisePlain(L, impl->faultText);
        impl->countWork(units);
        const qint64 spent = impl->budgetNow() - impl->sliceStartNs;
        if (impl->sliceInstructions > ScriptEngine::kUnpausableInstructions - 1 ||
            spent >= kUnpausableNs)
            raiseTooLong(L, impl);
        // Past the slice: the hook yields right after this call where it can.
        if (impl->sliceInstructions > ScriptEngine::kSliceInstructions - 1 || spent >= kScriptSliceNs)
            ScriptEngine::Impl::requestCheck(L);
        return;
    }
    default:
        if (impl->callbackBudgetHit)
            raisePlain(L, kInstructionBudgetText);
        impl->countWork(units);
        if (callbackOverBudget(impl))
            raiseCallbackBudget(L, impl);
        return;
    }
}

[[noreturn]] void raiseOutOfMemory(lua_State *L)
{
    // The same text as the interpreter's own memory error.
    lua_pushliteral(L, "not enough memory");
    lua_error(L);
    std::abort();
}

// Instructions between two runs of the hook. One instruction can cost as much as
// the largest string it touches (comparing two long strings, for one), and what
// the heap holds bounds that: the more the state holds, the more often the hook
// runs and reads the clock. A small state keeps the full count.
int ScriptEngine::Impl::hookInterval() const
{
    const size_t used = std::max<size_t>(heap.used, 1);
    const size_t interval = size_t(ScriptEngine::kHookCount) * kHookHeapScale / used;
    return int(std::clamp<size_t>(interval, kMinHookInterval, ScriptEngine::kHookCount));
}

void scriptHook(lua_State *L, lua_Debug *)
{
    ScriptEngine::Impl *impl = scriptImpl(L);
    const bool callback = impl->inCallback != ScriptEngine::Impl::Callback::None;
    // The instructions since the last run; an early check (asked for after a
    // large piece of work) counts as a whole round. The count follows the heap
    // unless a budget or a fault needs the hook after every instruction.
    const int count = lua_gethookcount(L);
    const int interval = impl->hookInterval();
    const qint64 ran = count == 1 && impl->seekLeft == 0 ? interval : count;
    if (count != interval && !(callback && impl->callbackBudgetHit) && impl->faultText.isEmpty() &&
        impl->seekLeft == 0)
        lua_sethook(L, scriptHook, LUA_MASKCOUNT, interval);
    if (callback) {
        if (impl->callbackBudgetHit) {
            impl->countInstructions(1);
            if (impl->callbackInstructions > ScriptEngine::kCallbackInstructions - 1)
                raisePlain(L, kInstructionBudgetText);
            return;
        }
        impl->countInstructions(ran);
        if (!callbackOverBudget(impl))
            return;
        raiseCallbackBudget(L, impl);
    }
    if (!impl->faultText.isEmpty()) {
        if (lua_isyieldable(L)) {
            impl->failText = impl->faultText;
            impl->failLine = impl->faultLine;
            impl->wait = ScriptEngine::Impl::Wait::Fail;
            lua_yield(L, 0);
            return;
        }
        raisePlain(L, impl->faultText);
    }
    const auto endSlice = [L, impl] {
        impl->sliceInstructions = 0;
        impl->seekLeft = 0;
        impl->wait = ScriptEngine::Impl::Wait::Slice;
        lua_yield(L, 0);
    };
    impl->countInstructions(ran);
    if (impl->seekLeft > 0) {
        // Looking for the next instruction where the body can yield.
        if (lua_isyieldable(L))
            return endSlice();
        if (--impl->seekLeft > 0)
            return;
        lua_sethook(L, scriptHook, LUA_MASKCOUNT, interval);
    }
    const qint64 spent = impl->budgetNow() - impl->sliceStartNs;
    if (impl->sliceInstructions <= ScriptEngine::kSliceInstructions - 1 && spent < kScriptSliceNs)
        return;
    if (lua_isyieldable(L))
        return endSlice();
    if (impl->sliceInstructions > ScriptEngine::kUnpausableInstructions - 1 ||
        spent >= kUnpausableNs)
        raiseTooLong(L, impl);
    // The slice is over but the body is inside code a native function runs. A
    // loop that keeps calling such code can yield between the calls, and a hook
    // every round could keep landing inside them: for the next instructions the
    // hook runs after each one, until the body can yield.
    if (count != 1) {
        impl->seekLeft = kSeekInstructions;
        lua_sethook(L, scriptHook, LUA_MASKCOUNT, 1);
    }
}

bool ScriptEngine::Impl::timedOut() const
{
    return waitTimeoutMs >= 1 && now() - waitStartMs >= waitTimeoutMs;
}

void ScriptEngine::Impl::resumeBody()
{
    // The patterns of an any-of wait are done with once the body goes on.
    if (patternSet)
        dropExpectAlternatives();
    wait = Wait::None;
    int results = 0;
    running = body;
    // The count follows what the heap holds now; a fault keeps the hook after
    // every instruction. Set only when the count changes: a reset would drop
    // the pending count of a slice that ended in the hook.
    seekLeft = 0;
    if (faultText.isEmpty() && lua_gethookcount(body) != hookInterval())
        lua_sethook(body, scriptHook, LUA_MASKCOUNT, hookInterval());
    const int status = lua_resume(body, lua, 0, &results);
    running = nullptr;
    if (status == LUA_YIELD) {
        lua_pop(body, results);
        if (wait == Wait::None)
            wait = Wait::Ready;
        if (wait == Wait::Fail)
            finish(ScriptState::Failed, failText, failLine, QString());
        return;
    }
    if (status == LUA_OK) {
        lua_pop(body, results);
        if (faultText.isEmpty())
            finish(ScriptState::Passed, QString(), -1, QString());
        else
            finish(ScriptState::Failed, faultText, faultLine, QString());
        return;
    }
    int line = -1;
    QString message = scriptStripPosition(scriptErrorText(body), &line);
    if (!faultText.isEmpty()) {
        message = faultText;
        line = faultLine;
    }
    if (line < 0)
        line = scriptInnermostLine(body, 0);
    QString detail = message;
    for (const int caller : scriptCallerLines(body, 0, 5))
        detail += QLatin1Char('\n') + ScriptEngine::tr("called from line %1").arg(caller);
    finish(ScriptState::Failed, message, line, detail);
}

qint64 ScriptEngine::Impl::deadline() const
{
    if (state != ScriptState::Running)
        return -1;
    // A send waits only for the one in flight; received data never waits.
    if (!sendInFlight && (!outgoing.isEmpty() || wait == Wait::Sending))
        return 0;
    if (!chunks.isEmpty())
        return 0;
    switch (wait) {
    case Wait::Start:
    case Wait::Ready:
    case Wait::Slice:
        return 0;
    case Wait::Sleep:
        return waitStartMs + waitTimeoutMs;
    case Wait::Expect:
        if (regexIncomplete)
            return 0;
        return waitTimeoutMs >= 1 ? waitStartMs + waitTimeoutMs : -1;
    case Wait::Read:
    case Wait::ReadLine:
        return waitTimeoutMs >= 1 ? waitStartMs + waitTimeoutMs : -1;
    default:
        return -1;
    }
}

QString ScriptEngine::Impl::waitingFor() const
{
    if (state != ScriptState::Running)
        return QString();
    const QString limit = waitTimeoutMs < 1 ? ScriptEngine::tr("(no time limit)")
                                            : ScriptEngine::tr("(%1 ms)").arg(waitTimeoutMs);
    switch (wait) {
    case Wait::Sending:
        return ScriptEngine::tr("sending");
    case Wait::Sleep:
        return ScriptEngine::tr("sleep %1 ms").arg(waitTimeoutMs);
    case Wait::Expect:
        return QStringLiteral("%1 %2 %3").arg(waitApi, waitSubject, limit);
    case Wait::Read:
        return QStringLiteral("%1 %2").arg(QStringLiteral("read(%1)").arg(readCount), limit);
    case Wait::ReadLine:
        return QStringLiteral("readLine %1").arg(limit);
    case Wait::Idle:
        return onReceiveRef == LUA_NOREF ? ScriptEngine::tr("idle")
                                         : ScriptEngine::tr("idle, answering with onReceive");
    default:
        return QString();
    }
}
