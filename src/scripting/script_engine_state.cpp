// The state of one run: raising errors with the script's position, the texts and
// lines of errors, the allocator that holds the heap to its limit, and the run's
// life from its callbacks to its end.
#include "scripting/script_engine_state.h"

#include <cstdlib>
#include <cstring>

namespace {

// After this much allocated the hook looks at the clock at the next instruction
// instead of after a whole round.
constexpr size_t kAllocationCheckBytes = 1 << 20;

bool isScriptFrame(const lua_Debug &ar)
{
    return ar.source && std::strcmp(ar.source, kScriptChunkName) == 0 && ar.currentline >= 1;
}

// Also called from the count hook, outside any API function's guard: an
// allocation failure here becomes Lua's memory error too.
// Raises prefix + text as the error message; an allocation failure while building the
// message becomes Lua's memory error (raised outside the handler).
[[noreturn]] void raiseMessage(lua_State *L, const QByteArray &prefix, const QString &text)
{
    bool outOfMemory = false;
    try {
        const QByteArray message = prefix + text.toUtf8();
        lua_pushlstring(L, message.constData(), size_t(message.size()));
    } catch (const std::bad_alloc &) {
        outOfMemory = true;
    }
    if (outOfMemory)
        raiseMemoryError(L);
    lua_error(L);
    std::abort();
}

} // namespace

void raisePlain(lua_State *L, const char *text)
{
    lua_pushstring(L, text);
    lua_error(L);
    std::abort(); // lua_error never returns
}

void raisePlain(lua_State *L, const QString &text)
{
    raiseMessage(L, QByteArray(), text);
}

void scriptPushUtf8(lua_State *L, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    lua_pushlstring(L, utf8.constData(), size_t(utf8.size()));
}

ScriptEngine::Impl *scriptImpl(lua_State *L)
{
    return *static_cast<ScriptEngine::Impl **>(lua_getextraspace(L));
}

void raise(lua_State *L, const QString &text)
{
    bool outOfMemory = false;
    QByteArray where;
    try {
        lua_Debug ar;
        if (lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar) && isScriptFrame(ar))
            where = QByteArray(kScriptSource) + ':' + QByteArray::number(ar.currentline) + ": ";
    } catch (const std::bad_alloc &) {
        outOfMemory = true;
    }
    if (outOfMemory)
        raiseMemoryError(L);
    raiseMessage(L, where, text);
}

void raiseMemoryError(lua_State *L)
{
    // A block larger than the whole budget is always refused, so Lua runs its
    // emergency collection and raises its own memory error.
    void *ud = nullptr;
    lua_getallocf(L, &ud);
    const auto *heap = static_cast<const ScriptEngine::Impl::Heap *>(ud);
    lua_newuserdatauv(L, heap->limit + 1, 0);
    std::abort(); // not reached: the allocation above raises
}

// Never raises and never asks Lua to allocate (lua_tolstring would convert a
// number in place), so it is safe outside protected calls.
QString scriptErrorText(lua_State *L)
{
    switch (lua_type(L, -1)) {
    case LUA_TNUMBER:
        if (lua_isinteger(L, -1))
            return QString::number(qlonglong(lua_tointeger(L, -1)));
        return QString::number(double(lua_tonumber(L, -1)), 'g', 6);
    case LUA_TSTRING: {
        size_t size = 0;
        const char *text = lua_tolstring(L, -1, &size);
        return scriptDisplayText(QByteArrayView(text, qsizetype(size)));
    }
    case LUA_TNIL:
        return QStringLiteral("nil");
    default:
        return ScriptEngine::tr("(error object is a %1 value)")
            .arg(QString::fromUtf8(luaL_typename(L, -1)));
    }
}

QString scriptCutText(const QString &text)
{
    if (text.size() <= ScriptEngine::kMaxOutputText)
        return text;
    return text.left(ScriptEngine::kMaxOutputText - 1) + QChar(0x2026);
}

QString scriptDisplayPrefix(QByteArrayView bytes, qsizetype maxChars)
{
    // Every character of the display text comes from at most three bytes (a
    // three-byte sequence, or CR LF giving one line feed), so these bytes give
    // the first maxChars + 1 characters exactly; only the last few bytes, cut
    // here, could show differently.
    const qsizetype keep = 3 * (maxChars + 2);
    return ScriptEngine::displayText(bytes.size() > keep ? bytes.first(keep).toByteArray()
                                                         : bytes.toByteArray());
}

QString scriptDisplayText(QByteArrayView bytes)
{
    return scriptCutText(scriptDisplayPrefix(bytes, ScriptEngine::kMaxOutputText));
}

QString scriptStripPosition(const QString &text, int *line)
{
    if (line)
        *line = -1;
    const QLatin1String prefix("script:");
    if (!text.startsWith(prefix))
        return text;
    qsizetype i = prefix.size();
    int value = 0;
    int digits = 0;
    while (i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9')) {
        if (++digits > 9)
            return text;
        value = value * 10 + (text.at(i).unicode() - '0');
        ++i;
    }
    if (digits == 0 || i + 1 >= text.size() || text.at(i) != QLatin1Char(':') ||
        text.at(i + 1) != QLatin1Char(' '))
        return text;
    if (line)
        *line = value;
    return text.mid(i + 2);
}

int scriptInnermostLine(lua_State *L, int level)
{
    lua_Debug ar;
    for (int at = level; lua_getstack(L, at, &ar); ++at) {
        if (lua_getinfo(L, "Sl", &ar) && isScriptFrame(ar))
            return ar.currentline;
    }
    return -1;
}

QList<int> scriptCallerLines(lua_State *L, int level, int max)
{
    QList<int> lines;
    if (max < 1)
        return lines;
    bool skipped = false;
    lua_Debug ar;
    for (int at = level; lua_getstack(L, at, &ar); ++at) {
        if (!lua_getinfo(L, "Sl", &ar) || !isScriptFrame(ar))
            continue;
        if (!skipped) {
            skipped = true;
            continue;
        }
        lines.append(ar.currentline);
        if (lines.size() >= max)
            break;
    }
    return lines;
}

void *scriptAlloc(void *ud, void *ptr, size_t osize, size_t nsize)
{
    auto *heap = static_cast<ScriptEngine::Impl::Heap *>(ud);
    const size_t oldSize = ptr ? osize : 0; // with no block, osize is a type tag
    if (nsize == 0) {
        if (ptr) {
            heap->used -= oldSize;
            --heap->blocks;
            std::free(ptr);
        }
        return nullptr;
    }
    if (ptr && nsize <= oldSize) {
        // A shrink never fails: Lua would take a failed shrink for a memory error
        // while it releases memory. If the system cannot shrink, the old block is
        // kept; Lua treats it as the new size from now on, and so does the count.
        void *shrunk = std::realloc(ptr, nsize);
        heap->used -= oldSize - nsize;
        return shrunk ? shrunk : ptr;
    }
    const size_t growth = nsize - oldSize;
    // Large allocations stand for work between instructions (a long concatenation,
    // a big result), and a refused one costs a full emergency collection: either
    // way the hook should look at the clock soon.
    heap->sinceCheck += growth;
    const bool refused = growth > heap->limit - heap->used;
    if (heap->owner && heap->owner->running &&
        (refused || heap->sinceCheck >= kAllocationCheckBytes)) {
        heap->sinceCheck = 0;
        ScriptEngine::Impl::requestCheck(heap->owner->running);
    }
    if (refused) {
        ++heap->refusals;
        return nullptr;
    }
    void *grown = std::realloc(ptr, nsize);
    if (!grown)
        return nullptr;
    heap->used += growth;
    if (!ptr)
        ++heap->blocks;
    return grown;
}

namespace {

struct CallbackCall
{
    int ref;
    const QByteArray *data;
    const QString *source;
};

int callbackMessageHandler(lua_State *L)
{
    scriptImpl(L)->callbackLine = scriptInnermostLine(L, 1);
    lua_settop(L, 1);
    return 1;
}

// Pushes the callback and its arguments inside the protected call, so that a
// memory error while pushing is an ordinary error of the callback.
int callbackTrampoline(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        const auto *call = static_cast<const CallbackCall *>(lua_touserdata(L, 1));
        lua_rawgeti(L, LUA_REGISTRYINDEX, call->ref);
        lua_pushlstring(L, call->data->constData(), size_t(call->data->size()));
        scriptPushUtf8(L, *call->source);
        lua_call(L, 2, 0);
        return 0;
    });
}

} // namespace

ScriptEngine::Impl::~Impl()
{
    closeLua();
}

qint64 ScriptEngine::Impl::elapsed() const
{
    switch (state) {
    case ScriptState::Idle:
        return 0;
    case ScriptState::Running:
        return now() - startedMs;
    default:
        return finishedMs - startedMs;
    }
}


void ScriptEngine::Impl::closeLua()
{
    if (!lua)
        return;
    inCallback = Callback::Closing;
    callbackInstructions = 0;
    callbackBudgetHit = false;
    running = nullptr; // closing runs no script code
    lua_close(lua);
    inCallback = Callback::None;
    lua = nullptr;
    body = nullptr;
    onReceiveRef = LUA_NOREF;
    onStopRef = LUA_NOREF;
}

void ScriptEngine::Impl::failAfterPanic(const QString &text)
{
    // Lua reset the thread before it called the panic function; closing the state
    // only frees its memory (scripts cannot install finalizers), and nothing else
    // runs in it.
    const bool wasRunning = state == ScriptState::Running;
    if (wasRunning) {
        state = ScriptState::Failed;
        finishReason = text;
        errorLine = -1;
        stopRunWork();
        emitOutput(ScriptOutput::Kind::Error, text, -1);
    }
    closeLua();
    panicText = text;
}

void ScriptEngine::Impl::stopRunWork()
{
    finishedMs = now();
    sendInFlight = false;
    wait = Wait::None;
    outgoing.clear();
    outgoingBytes = 0;
    chunks.clear();
    chunkBytes = 0;
}

void ScriptEngine::Impl::emitOutput(ScriptOutput::Kind kind, const QString &text, int line)
{
    if (kind != ScriptOutput::Kind::Error && output.size() >= kMaxOutputLines) {
        ++droppedOutput;
        return;
    }
    ScriptOutput entry;
    entry.kind = kind;
    entry.text = scriptCutText(text);
    entry.line = line;
    entry.elapsedMs = elapsed();
    output.append(entry);
}

void ScriptEngine::Impl::finish(ScriptState newState, const QString &reason, int line,
                                const QString &detail)
{
    if (state != ScriptState::Running)
        return;
    state = newState;
    finishReason = scriptCutText(reason);
    errorLine = newState == ScriptState::Failed ? line : -1;
    stopRunWork();
    if (newState == ScriptState::Failed)
        emitOutput(ScriptOutput::Kind::Error, detail.isEmpty() ? reason : detail, line);
    if (onStopRef != LUA_NOREF && lua) {
        const QByteArray word = newState == ScriptState::Passed   ? QByteArray("passed")
                                : newState == ScriptState::Failed ? QByteArray("failed")
                                                                  : QByteArray("stopped");
        QString error;
        int errorAt = -1;
        if (!runCallback(onStopRef, Callback::OnStop, word, reason, &error, &errorAt))
            emitOutput(ScriptOutput::Kind::Warning, ScriptEngine::tr("onStop: %1").arg(error),
                       errorAt);
    }
    closeLua();
}

void ScriptEngine::Impl::setUnpausableFault(lua_State *L, const QString &text, int line)
{
    if (faultText.isEmpty()) {
        faultText = text;
        faultLine = line;
    }
    lua_sethook(L, scriptHook, LUA_MASKCOUNT, 1);
}

bool ScriptEngine::Impl::runCallback(int ref, Callback which, const QByteArray &data,
                                     const QString &source, QString *error, int *line)
{
    if (!lua || ref == LUA_NOREF)
        return true;
    inCallback = which;
    callbackInstructions = 0;
    callbackStartNs = budgetNow();
    callbackBudgetHit = false;
    callbackError.clear();
    callbackErrorLine = -1;
    callbackLine = -1;
    const int top = lua_gettop(lua);
    CallbackCall call{ref, &data, &source};
    lua_pushcfunction(lua, callbackMessageHandler);
    lua_pushcfunction(lua, callbackTrampoline);
    lua_pushlightuserdata(lua, &call);
    lua_State *const outer = running;
    running = lua;
    lua_sethook(lua, scriptHook, LUA_MASKCOUNT, hookInterval());
    const int status = lua_pcall(lua, 1, 0, top + 1);
    running = outer;
    lua_sethook(lua, scriptHook, LUA_MASKCOUNT, kHookCount);
    inCallback = Callback::None;

    bool ok = true;
    QString text;
    int at = -1;
    if (callbackBudgetHit) {
        ok = false;
        text = ScriptEngine::tr("%1 ran for more than %L2 instructions without returning")
                   .arg(which == Callback::OnReceive ? QStringLiteral("onReceive")
                                                     : QStringLiteral("onStop"))
                   .arg(qlonglong(kCallbackInstructions));
        at = callbackLine;
    } else if (!callbackError.isEmpty()) {
        ok = false;
        text = callbackError;
        at = callbackErrorLine;
    } else if (status != LUA_OK) {
        ok = false;
        text = scriptStripPosition(scriptErrorText(lua), &at);
        if (at < 0)
            at = callbackLine;
    }
    lua_settop(lua, top);
    if (!ok) {
        if (error)
            *error = text;
        if (line)
            *line = at;
    }
    return ok;
}
