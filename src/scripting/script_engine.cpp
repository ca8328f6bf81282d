#include "scripting/script_engine.h"

#include "port/utility.h"
#include "scripting/script_api.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>

#include <algorithm>
#include <utility>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Lua state, sandbox and count hook
// ---------------------------------------------------------------------------

namespace {

constexpr char kBodyKey[] = "vyn.body";
constexpr char kInstructionBudgetText[] = "instruction budget exceeded";
// After this much allocated, or this much handled by native code, the hook
// looks at the clock at the next instruction instead of after a whole round.
constexpr size_t kAllocationCheckBytes = 1 << 20;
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
// The time limits on the budget clock, which counts nanoseconds.
constexpr qint64 kSliceNs = ScriptEngine::kSliceMs * 1000000;
constexpr qint64 kUnpausableNs = ScriptEngine::kUnpausableMs * 1000000;

// Lua calls this for an error outside every protected call. Returning would end
// the process, so the text goes to the log and a C++ exception carries it to the
// engine's entry point (Impl::enter), which fails the run and drops the state.
int panic(lua_State *L)
{
    const QString text = QStringLiteral("Lua panic: %1").arg(scriptErrorText(L));
    qCWarning(lcCore, "%s", qUtf8Printable(text));
    throw ScriptPanic{text};
}

bool isScriptFrame(const lua_Debug &ar)
{
    return ar.source && std::strcmp(ar.source, kScriptChunkName) == 0 && ar.currentline >= 1;
}

[[noreturn]] void raisePlain(lua_State *L, const char *text)
{
    lua_pushstring(L, text);
    lua_error(L);
    std::abort(); // lua_error never returns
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

[[noreturn]] void raisePlain(lua_State *L, const QString &text)
{
    raiseMessage(L, QByteArray(), text);
}

int l_globalIndex(lua_State *L)
{
    if (lua_type(L, 2) != LUA_TSTRING) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) {
        lua_pushnil(L);
        return 1;
    }
    return luaL_error(L, "variable '%s' is not defined", lua_tostring(L, 2));
}

int l_globalNewIndex(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 3);
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_pushboolean(L, 1);
    lua_rawset(L, lua_upvalueindex(1));
    lua_rawset(L, 1);
    return 0;
}

int l_readOnly(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int { raise(L, ScriptEngine::tr("port is read-only")); });
}

int l_portToString(lua_State *L)
{
    lua_pushliteral(L, "port: ");
    const int type = luaL_getmetafield(L, 1, "__index");
    if (type == LUA_TTABLE) {
        lua_getfield(L, -1, "name");
        lua_remove(L, -2);
        if (lua_type(L, -1) == LUA_TSTRING)
            lua_concat(L, 2);
        else
            lua_pop(L, 1);
    } else if (type != LUA_TNIL) {
        lua_pop(L, 1);
    }
    return 1;
}

// The arguments are checked here, before the standard function runs: errors it
// raised itself would name no function ("bad argument #1 to '?'"), as it is
// called from this wrapper and no longer found among the globals.
int l_setmetatable(lua_State *L)
{
    const int type = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argexpected(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table");
    if (type == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        const bool hasGc = lua_rawget(L, 2) != LUA_TNIL;
        lua_pop(L, 1);
        if (hasGc)
            return scriptGuarded(L, [L]() -> int {
                raise(L, ScriptEngine::tr("__gc is not available in scripts"));
            });
    }
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

// The script's message handler never runs once a callback has used up its
// budget or an unpausable fault is pending: it could otherwise go on running.
int l_guardedMessageHandler(lua_State *L)
{
    const ScriptEngine::Impl *impl = scriptImpl(L);
    if (impl->callbackBudgetHit || !impl->faultText.isEmpty()) {
        lua_settop(L, 1);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int xpcallResults(lua_State *L, int, lua_KContext)
{
    return lua_gettop(L);
}

int l_xpcall(lua_State *L)
{
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, l_guardedMessageHandler, 1);
    lua_replace(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    // With a continuation, so that the body may still wait inside xpcall.
    lua_callk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, xpcallResults);
    return xpcallResults(L, LUA_OK, 0);
}

void pushUtf8(lua_State *L, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    lua_pushlstring(L, utf8.constData(), size_t(utf8.size()));
}

int setupSandbox(lua_State *L)
{
    return scriptGuarded(L, [L]() -> int {
        ScriptEngine::Impl *impl = scriptImpl(L);
        const struct
        {
            const char *name;
            lua_CFunction open;
        } libraries[] = {{LUA_GNAME, luaopen_base},
                         {LUA_STRLIBNAME, luaopen_string},
                         {LUA_TABLIBNAME, luaopen_table},
                         {LUA_MATHLIBNAME, luaopen_math},
                         {LUA_UTF8LIBNAME, luaopen_utf8}};
        for (const auto &library : libraries) {
            luaL_requiref(L, library.name, library.open, 1);
            lua_pop(L, 1);
        }
        for (const char *name :
             {"dofile", "loadfile", "load", "collectgarbage", "print", "warn", "require"}) {
            lua_pushnil(L);
            lua_setglobal(L, name);
        }
        lua_getglobal(L, LUA_STRLIBNAME);
        lua_pushnil(L);
        lua_setfield(L, -2, "dump");
        lua_pop(L, 1);
        scriptInstallBoundedLibrary(L);

        lua_getglobal(L, "setmetatable");
        lua_pushcclosure(L, l_setmetatable, 1);
        lua_setglobal(L, "setmetatable");
        lua_getglobal(L, "xpcall");
        lua_pushcclosure(L, l_xpcall, 1);
        lua_setglobal(L, "xpcall");

        for (const ScriptApiFunction &function : kApi) {
            lua_pushcfunction(L, function.function);
            lua_setglobal(L, function.name);
        }

        lua_newuserdatauv(L, 0, 0);
        lua_createtable(L, 0, 4);
        lua_createtable(L, 0, 2);
        pushUtf8(L, impl->port.portName);
        lua_setfield(L, -2, "name");
        pushUtf8(L, impl->port.mode);
        lua_setfield(L, -2, "mode");
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, l_readOnly);
        lua_setfield(L, -2, "__newindex");
        lua_pushcfunction(L, l_portToString);
        lua_setfield(L, -2, "__tostring");
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "port");

        // Every name the globals hold now is known; later names become known when
        // a script assigns them.
        lua_pushglobaltable(L);
        const int globals = lua_gettop(L);
        lua_newtable(L);
        const int known = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, globals) != 0) {
            lua_pop(L, 1);
            lua_pushvalue(L, -1);
            lua_pushboolean(L, 1);
            lua_rawset(L, known);
        }
        lua_createtable(L, 0, 2);
        lua_pushvalue(L, known);
        lua_pushcclosure(L, l_globalIndex, 1);
        lua_setfield(L, -2, "__index");
        lua_pushvalue(L, known);
        lua_pushcclosure(L, l_globalNewIndex, 1);
        lua_setfield(L, -2, "__newindex");
        lua_setmetatable(L, globals);
        lua_settop(L, 0);

        lua_State *body = lua_newthread(L);
        lua_sethook(body, scriptHook, LUA_MASKCOUNT, ScriptEngine::kHookCount);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kBodyKey);
        return 1;
    });
}

QString tooLongText()
{
    return ScriptEngine::tr("ran too long where it cannot pause (inside a function called by "
                            "table.sort, string.gsub or a metamethod)");
}

} // namespace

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
        if (impl->sliceInstructions > ScriptEngine::kSliceInstructions - 1 || spent >= kSliceNs)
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
    if (impl->sliceInstructions <= ScriptEngine::kSliceInstructions - 1 && spent < kSliceNs)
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

QRegularExpression scriptBoundedRegex(const QRegularExpression &regex)
{
    // PCRE2 takes the last (*LIMIT_MATCH=n) of the leading option items, so ours
    // goes after the pattern's own leading items, where a script cannot raise it.
    static const QRegularExpression leadingOptions(QStringLiteral(
        "^(?:\\(\\*(?:UTF|UCP|NO_AUTO_POSSESS|NO_DOTSTAR_ANCHOR|NO_JIT|NO_START_OPT|NOTEMPTY|"
        "NOTEMPTY_ATSTART|CR|LF|CRLF|ANYCRLF|ANY|NUL|BSR_ANYCRLF|BSR_UNICODE|"
        "LIMIT_(?:HEAP|MATCH|DEPTH|RECURSION)=[0-9]+)\\))*"));
    const QString pattern = regex.pattern();
    const qsizetype at = leadingOptions.match(pattern).capturedEnd(0);
    const QString bounded =
        pattern.left(at) + QStringLiteral("(*LIMIT_MATCH=%1)").arg(ScriptEngine::kRegexMatchLimit) +
        pattern.mid(at);
    QRegularExpression result(bounded, regex.patternOptions());
    result.optimize();
    return result;
}

namespace {

// Start positions one slice of a regular-expression search covers at first. The
// match limit bounds the work per start position (a backtracking expression
// takes about 0.2 ms a position there), so a slice stays within a few ms.
constexpr qsizetype kRegexSlice = 32;
// What a search charges, in instructions: a start position tried, and a start
// position where the expression reached its match limit (that many steps, a
// millisecond or more). The clock bounds the rest.
constexpr qint64 kUnitsPerPosition = 16;
constexpr qint64 kGiveUpUnits = ScriptEngine::kRegexMatchLimit;

} // namespace

ScriptRegexSearch scriptSearchRegex(const QRegularExpression &regex, const QString &text,
                                    qsizetype from, bool moreToCome,
                                    const std::function<bool(qint64)> &keepGoing)
{
    using MatchType = QRegularExpression::MatchType;
    ScriptRegexSearch result;
    const qsizetype size = text.size();
    qsizetype start = std::clamp<qsizetype>(from, 0, size);
    qsizetype span = kRegexSlice;
    // At the true end, a complete match wins over one that could still grow; a
    // search without more to come ends there like a plain one.
    const MatchType atEnd = MatchType::PartialPreferCompleteMatch;
    for (;;) {
        const qsizetype end = std::min(size, start + span);
        const bool final = end == size;
        // The slice sees the text before it (lookbehind, \b) but nothing after:
        // an attempt that reaches its end is reported as partial, never as a
        // match or a failure that more text could change.
        const QString view = final ? text : QString::fromRawData(text.constData(), end);
        const QRegularExpressionMatch match =
            regex.match(view, start, final ? atEnd : MatchType::PartialPreferFirstMatch);
        if (match.hasMatch()) {
            result.matched = true;
            result.match = match;
            return result;
        }
        if (match.hasPartialMatch()) {
            const qsizetype partialAt = std::max(start, match.capturedStart(0));
            if (final) {
                result.resumeAt = moreToCome ? partialAt : size;
                return result;
            }
            // Positions before the partial one failed for good; the partial one
            // needs a longer slice.
            if (partialAt == start)
                span *= 2;
            else
                span = kRegexSlice;
            start = partialAt;
        } else if (!match.isValid()) {
            // The match limit was reached somewhere in the slice: one position at
            // a time, so that only the positions where it gives up are lost. Each
            // give-up cost the whole limit in steps.
            qint64 units = kGiveUpUnits;
            for (qsizetype at = start; at < end; ++at) {
                const QRegularExpressionMatch one =
                    regex.match(text, at, atEnd, QRegularExpression::AnchorAtOffsetMatchOption);
                if (one.hasMatch()) {
                    result.matched = true;
                    result.match = one;
                    return result;
                }
                if (one.hasPartialMatch() && moreToCome) {
                    result.resumeAt = at;
                    return result;
                }
                units += one.isValid() ? kUnitsPerPosition : kGiveUpUnits;
                if (at + 1 < end && !keepGoing(std::exchange(units, 0))) {
                    result.resumeAt = at + 1;
                    result.stopped = true;
                    return result;
                }
            }
            span = kRegexSlice;
            start = end;
            if (final) {
                result.resumeAt = size;
                return result;
            }
        } else {
            if (final) {
                result.resumeAt = size;
                return result;
            }
            span = kRegexSlice;
            start = end;
        }
        if (!keepGoing(span * kUnitsPerPosition)) {
            result.resumeAt = start;
            result.stopped = true;
            return result;
        }
    }
}

// ---------------------------------------------------------------------------
// Pattern set for any-of waits
// ---------------------------------------------------------------------------

namespace {

// Nodes a set of patterns can need: one per byte of each pattern it keeps, and
// the root.
size_t nodeBound(const QList<QByteArray> &patterns)
{
    size_t nodes = 1;
    for (const QByteArray &pattern : patterns) {
        if (!pattern.isEmpty() && pattern.size() <= ScriptEngine::kWindowBytes)
            nodes += size_t(pattern.size());
    }
    return nodes;
}

} // namespace

size_t ScriptPatternSet::footprint(const QList<QByteArray> &patterns)
{
    // The copies: a list item that shares another's bytes costs nothing more.
    QSet<const char *> seen;
    size_t copies = 0;
    for (const QByteArray &pattern : patterns) {
        if (!seen.contains(pattern.constData())) {
            seen.insert(pattern.constData());
            copies += size_t(pattern.size());
        }
    }
    // Each node, and its place in the queue the construction walks.
    return copies + nodeBound(patterns) * (sizeof(Node) + sizeof(int));
}

ScriptPatternSet::ScriptPatternSet(const QList<QByteArray> &patterns)
{
    std::fill(std::begin(m_root), std::end(m_root), -1);
    m_nodes.reserve(nodeBound(patterns));
    m_nodes.emplace_back();
    for (int index = 0; index < patterns.size(); ++index) {
        const QByteArray &pattern = patterns.at(index);
        // Longer than the window: it can never be found there.
        if (pattern.isEmpty() || pattern.size() > ScriptEngine::kWindowBytes)
            continue;
        m_longest = std::max(m_longest, pattern.size());
        int node = 0;
        for (const char c : pattern) {
            const uchar byte = uchar(c);
            int next = child(node, byte);
            if (next < 0) {
                next = int(m_nodes.size());
                Node created;
                created.byte = byte;
                created.nextSibling = node == 0 ? -1 : m_nodes[size_t(node)].firstChild;
                m_nodes.push_back(created);
                if (node == 0)
                    m_root[byte] = next;
                else
                    m_nodes[size_t(node)].firstChild = next;
            }
            node = next;
        }
        if (m_nodes[size_t(node)].best < 0)
            m_nodes[size_t(node)].best = index;
    }
    // Breadth first: failure links, and the first pattern (in list order) that
    // ends at each node directly or as a suffix.
    std::vector<int> queue;
    queue.reserve(m_nodes.size());
    for (int byte = 0; byte < 256; ++byte) {
        if (m_root[byte] >= 0) {
            m_nodes[size_t(m_root[byte])].fail = 0;
            queue.push_back(m_root[byte]);
        }
    }
    for (size_t head = 0; head < queue.size(); ++head) {
        const int node = queue[head];
        for (int c = m_nodes[size_t(node)].firstChild; c >= 0; c = m_nodes[size_t(c)].nextSibling) {
            const uchar byte = m_nodes[size_t(c)].byte;
            int fallback = m_nodes[size_t(node)].fail;
            int target = child(fallback, byte);
            while (target < 0 && fallback != 0) {
                fallback = m_nodes[size_t(fallback)].fail;
                target = child(fallback, byte);
            }
            Node &entry = m_nodes[size_t(c)];
            entry.fail = target < 0 ? 0 : target;
            const int inherited = m_nodes[size_t(entry.fail)].best;
            if (inherited >= 0 && (entry.best < 0 || inherited < entry.best))
                entry.best = inherited;
            queue.push_back(c);
        }
    }
}

int ScriptPatternSet::child(int node, uchar byte) const
{
    if (node == 0)
        return m_root[byte];
    for (int c = m_nodes[size_t(node)].firstChild; c >= 0; c = m_nodes[size_t(c)].nextSibling) {
        if (m_nodes[size_t(c)].byte == byte)
            return c;
    }
    return -1;
}

int ScriptPatternSet::step(int state, uchar byte) const
{
    for (;;) {
        const int next = child(state, byte);
        if (next >= 0)
            return next;
        if (state == 0)
            return 0;
        state = m_nodes[size_t(state)].fail;
    }
}

int ScriptPatternSet::search(const char *data, qsizetype size, qsizetype from, qsizetype *end) const
{
    int state = 0;
    for (qsizetype at = std::max<qsizetype>(from, 0); at < size; ++at) {
        state = step(state, uchar(data[at]));
        const int best = m_nodes[size_t(state)].best;
        if (best >= 0) {
            *end = at + 1;
            return best;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Run state
// ---------------------------------------------------------------------------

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
        pushUtf8(L, *call->source);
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

bool ScriptEngine::Impl::createState(QString *error)
{
    heap = Heap();
    heap.owner = this;
    lua_State *L = lua_newstate(scriptAlloc, &heap);
    if (!L) {
        if (error)
            *error = ScriptEngine::tr("not enough memory");
        return false;
    }
    // The run pointer goes in before any thread exists: new threads copy it.
    *static_cast<Impl **>(lua_getextraspace(L)) = this;
    lua_atpanic(L, panic);
    lua = L;
    lua_pushcfunction(L, setupSandbox);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
        if (error)
            *error = scriptErrorText(L);
        closeLua();
        return false;
    }
    body = lua_tothread(L, -1);
    lua_pop(L, 1);
    lua_sethook(L, scriptHook, LUA_MASKCOUNT, kHookCount);
    return true;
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
        finishedMs = now();
        sendInFlight = false;
        wait = Wait::None;
        outgoing.clear();
        outgoingBytes = 0;
        chunks.clear();
        chunkBytes = 0;
        emitOutput(ScriptOutput::Kind::Error, text, -1);
    }
    closeLua();
    panicText = text;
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
    finishedMs = now();
    sendInFlight = false;
    wait = Wait::None;
    outgoing.clear();
    outgoingBytes = 0;
    chunks.clear();
    chunkBytes = 0;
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

void ScriptEngine::Impl::appendWindow(const QByteArray &bytes)
{
    const qint64 end = rxBase + rx.size() + bytes.size();
    if (bytes.size() >= kWindowBytes) {
        rx = bytes.right(kWindowBytes);
    } else {
        const qsizetype excess = rx.size() + bytes.size() - kWindowBytes;
        if (excess > 0)
            rx.remove(0, excess); // Qt moves the start pointer; no copy
        rx.append(bytes);
    }
    rxBase = end - rx.size();
}

void ScriptEngine::Impl::removeWindowFront(qsizetype count)
{
    count = std::min(count, rx.size());
    if (count <= 0)
        return;
    if (count == rx.size())
        rx.clear();
    else
        rx.remove(0, count);
    rxBase += count;
}

QByteArray ScriptEngine::Impl::takeWindow()
{
    const QByteArray all = rx;
    clearWindow();
    return all;
}

void ScriptEngine::Impl::resetSearch()
{
    searchedBase = -1;
    searchedEnd = -1;
    regexResumeAt = -1;
    regexIncomplete = false;
}

bool ScriptEngine::Impl::setExpectAlternatives(const QList<QByteArray> &alternatives)
{
    dropExpectAlternatives();
    const size_t need = ScriptPatternSet::footprint(alternatives);
    if (need > heap.limit - std::min(heap.used, heap.limit))
        return false;
    heap.used += need;
    patternBytes = need;
    // Own copies (the list may hold views of Lua strings); an item that shares
    // another's bytes shares its copy too.
    QHash<const char *, QByteArray> copies;
    expectAlternatives.clear();
    expectAlternatives.reserve(alternatives.size());
    for (const QByteArray &item : alternatives) {
        auto found = copies.constFind(item.constData());
        if (found == copies.constEnd())
            found = copies.insert(item.constData(), QByteArray(item.constData(), item.size()));
        expectAlternatives.append(found.value());
    }
    patternSet = std::make_unique<ScriptPatternSet>(expectAlternatives);
    return true;
}

void ScriptEngine::Impl::dropExpectAlternatives()
{
    patternSet.reset();
    expectAlternatives.clear();
    heap.used -= std::min(patternBytes, heap.used);
    patternBytes = 0;
}

bool ScriptEngine::Impl::tryMatch()
{
    switch (wait) {
    case Wait::Read: {
        if (rx.size() < readCount)
            return false;
        const QByteArray bytes = rx.left(readCount);
        removeWindowFront(readCount);
        resumeValues = {ScriptValue::ofBytes(bytes)};
        return true;
    }
    case Wait::ReadLine: {
        const qsizetype feed = rx.indexOf('\n');
        if (feed < 0)
            return false;
        QByteArray line = rx.left(feed);
        while (line.endsWith('\r'))
            line.chop(1);
        removeWindowFront(feed + 1);
        resumeValues = {ScriptValue::ofBytes(line)};
        return true;
    }
    case Wait::Expect:
        break;
    default:
        return false;
    }
    if (rx.isEmpty())
        return false;
    const qint64 end = rxBase + rx.size();
    // Nothing new since the last fruitless search: the answer cannot change.
    if (searchedBase == rxBase && searchedEnd == end)
        return false;
    // Where a new occurrence of a pattern of this length can start.
    const auto searchFrom = [this](qsizetype longest) -> qsizetype {
        if (searchedEnd < 0 || searchedEnd < rxBase)
            return 0;
        return std::max<qint64>(rxBase, searchedEnd - (longest - 1)) - rxBase;
    };
    const auto noMatch = [this, end] {
        searchedBase = rxBase;
        searchedEnd = end;
        return false;
    };
    qsizetype matchEnd = -1;
    switch (expectMode) {
    case 0: {
        const qsizetype at = rx.indexOf(expectBytes, searchFrom(expectBytes.size()));
        if (expectBytes.isEmpty() || at < 0)
            return noMatch();
        matchEnd = at + expectBytes.size();
        resumeValues = {ScriptValue::ofBytes(expectBytes), ScriptValue::ofBytes(rx.left(matchEnd))};
        break;
    }
    case 1: {
        // Resumes where the last search of this wait left off: start positions
        // before that failed for good, whatever arrives after them.
        const qsizetype from = regexResumeAt >= rxBase ? qsizetype(regexResumeAt - rxBase) : 0;
        const QString text = QString::fromLatin1(rx); // the match refers to it
        // Charged like the body's instructions: a search ends with the poll's slice,
        // by count or by the clock, and goes on at the next poll.
        const ScriptRegexSearch search =
            scriptSearchRegex(expectRegex, text, from, true, [this](qint64 units) {
                countWork(units);
                return sliceInstructions < kSliceInstructions &&
                       budgetNow() - sliceStartNs < kSliceNs;
            });
        regexIncomplete = search.stopped;
        if (!search.matched) {
            regexResumeAt = rxBase + search.resumeAt;
            // Out of time for this poll: the next one goes on from there.
            return search.stopped ? false : noMatch();
        }
        const QRegularExpressionMatch &match = search.match;
        matchEnd = match.capturedEnd(0);
        resumeValues = {ScriptValue::ofBytes(match.captured(0).toLatin1())};
        for (int group = 1; group <= expectRegex.captureCount(); ++group) {
            if (match.capturedStart(group) < 0)
                resumeValues.append(ScriptValue::nil());
            else
                resumeValues.append(ScriptValue::ofBytes(match.captured(group).toLatin1()));
        }
        resumeValues.append(ScriptValue::ofBytes(rx.left(matchEnd)));
        break;
    }
    default: {
        if (!patternSet)
            return noMatch();
        const int index = patternSet->search(rx.constData(), rx.size(),
                                             searchFrom(patternSet->longest()), &matchEnd);
        if (index < 0)
            return noMatch();
        resumeValues = {ScriptValue::ofBytes(expectAlternatives.at(index)),
                        ScriptValue::ofInteger(index + 1), ScriptValue::ofBytes(rx.left(matchEnd))};
        break;
    }
    }
    removeWindowFront(matchEnd);
    return true;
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

// ---------------------------------------------------------------------------
// ScriptEngine
// ---------------------------------------------------------------------------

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
        if (luaL_loadbufferx(d->body, source.constData(), size_t(source.size()), kScriptChunkName,
                             "t") != LUA_OK) {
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

void ScriptEngine::start()
{
    if (!d->body || d->state != ScriptState::Idle)
        return;
    d->state = ScriptState::Running;
    d->startedMs = d->now();
    d->finishedMs = d->startedMs;
    d->wait = Impl::Wait::Start;
}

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
        int stepsLeft = kStepsPerPoll;
        int callbacksRun = 0;
        qint64 callbackInstructions = 0;
        // One send at a time: while the runner has not reported the last one,
        // the next waits, but callbacks, waits and time-outs go on.
        const auto handOutSend = [&]() -> bool {
            if (r.sendInFlight)
                return false;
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
                    r.budgetNow() - r.sliceStartNs >= kSliceNs) {
                    result.action = Action::Again;
                    return;
                }
                const Impl::Chunk chunk = r.chunks.takeFirst();
                r.chunkBytes -= chunk.data.size();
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
            default:
                result.action = Action::Idle;
                return;
            }
            r.resumeBody();
            if (r.state != ScriptState::Running)
                return;
            if (handOutSend())
                return;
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
    if (d->state != ScriptState::Running)
        result = {Action::Done, {}};
    return result;
}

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
    if (!ok)
        r.enter([&] { r.finish(ScriptState::Failed, text, r.sendLine, QString()); });
}

void ScriptEngine::stop(const QString &reason)
{
    d->enter([&] { d->finish(ScriptState::Stopped, reason, -1, QString()); });
}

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

QStringList ScriptEngine::apiNames()
{
    QStringList names;
    for (const ScriptApiFunction &function : kApi)
        names.append(QString::fromLatin1(function.name));
    names.append(QStringLiteral("port"));
    return names;
}

// ---------------------------------------------------------------------------
// Syntax check, hints and suggestions
// ---------------------------------------------------------------------------

namespace {

int editDistance(const QString &a, const QString &b)
{
    std::vector<int> row(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[size_t(b.size())];
}

QString suggestionText(const QString &name, const QString &suggestion)
{
    if (name.compare(suggestion, Qt::CaseInsensitive) == 0)
        return ScriptEngine::tr("Names are case-sensitive: did you mean %1?").arg(suggestion);
    return ScriptEngine::tr("Perhaps a typo: did you mean %1?").arg(suggestion);
}

QString hexByte(uchar byte)
{
    return QStringLiteral("\\x") +
           QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// The source line with string contents blanked and a trailing comment cut, so
// that the hint rules look only at code.
QString maskedCode(const QString &line)
{
    QString code = line;
    qsizetype i = 0;
    const qsizetype n = code.size();
    while (i < n) {
        const QChar c = code.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            ++i;
            while (i < n && code.at(i) != c) {
                if (code.at(i) == QLatin1Char('\\')) {
                    code[i] = QLatin1Char(' ');
                    if (i + 1 < n)
                        code[i + 1] = QLatin1Char(' ');
                    i += 2;
                    continue;
                }
                code[i] = QLatin1Char(' ');
                ++i;
            }
            ++i; // the closing mark stays
        } else if (c == QLatin1Char('[') && i + 1 < n && code.at(i + 1) == QLatin1Char('[')) {
            i += 2;
            while (i < n && !(code.at(i) == QLatin1Char(']') && i + 1 < n &&
                              code.at(i + 1) == QLatin1Char(']'))) {
                code[i] = QLatin1Char(' ');
                ++i;
            }
            i += 2;
        } else if (c == QLatin1Char('-') && i + 1 < n && code.at(i + 1) == QLatin1Char('-')) {
            code.truncate(i);
            break;
        } else {
            ++i;
        }
    }
    return code;
}

QString fullWidthHint(const QString &code, int leadByte)
{
    const QList<uint> chars = code.toUcs4();
    QString found;
    for (const uint c : chars) {
        if (c <= 0x7F)
            continue;
        const QByteArray utf8 =
            QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1).toUtf8();
        if (!utf8.isEmpty() && uchar(utf8.at(0)) == leadByte) {
            found = QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
            break;
        }
    }
    if (found.isEmpty()) {
        for (const uint c : chars) {
            if ((c >= 0x2018 && c <= 0x201F) || (c >= 0x3000 && c <= 0x303F) ||
                (c >= 0xFF00 && c <= 0xFFEF)) {
                found = QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
                break;
            }
        }
    }
    if (!found.isEmpty())
        return ScriptEngine::tr("This line has the full-width character \"%1\", typed with a "
                                "Chinese input method. Switch to the English input method and "
                                "type it again.")
            .arg(found);
    return ScriptEngine::tr("This line has a full-width character (a Chinese comma, quote, "
                            "bracket or space). Switch to the English input method and type it "
                            "again.");
}

} // namespace

bool ScriptEngine::checkSyntax(const QString &source, QString *error, int *line)
{
    const auto result = [&](bool ok, const QString &text, int at) {
        if (!ok && error)
            *error = text;
        if (line)
            *line = at;
        return ok;
    };
    QString text;
    if (!ScriptLibraryCodec::checkSourceSize(source, &text))
        return result(false, text, -1);
    Impl::Heap heap;
    lua_State *L = lua_newstate(scriptAlloc, &heap);
    if (!L)
        return result(false, tr("not enough memory"), -1);
    *static_cast<Impl **>(lua_getextraspace(L)) = nullptr;
    const QByteArray utf8 = source.toUtf8();
    const bool ok =
        luaL_loadbufferx(L, utf8.constData(), size_t(utf8.size()), kScriptChunkName, "t") == LUA_OK;
    int at = -1;
    if (!ok)
        text = scriptStripPosition(scriptErrorText(L), &at);
    lua_close(L);
    return result(ok, text, at);
}

QString ScriptEngine::displayText(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    const qsizetype n = bytes.size();
    const auto continuation = [&](qsizetype at) {
        return at < n && (uchar(bytes.at(at)) & 0xC0) == 0x80;
    };
    for (qsizetype i = 0; i < n;) {
        const uchar b = uchar(bytes.at(i));
        if ((b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\n') {
            text.append(QLatin1Char(char(b)));
            ++i;
            continue;
        }
        if (b == '\r' && i + 1 < n && bytes.at(i + 1) == '\n') {
            ++i; // the line feed is copied next
            continue;
        }
        int length = 0;
        uchar low = 0x80, high = 0xBF; // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        }
        bool wellFormed = length > 0 && i + length <= n;
        if (wellFormed) {
            const uchar second = uchar(bytes.at(i + 1));
            wellFormed = second >= low && second <= high;
            for (int k = 2; wellFormed && k < length; ++k)
                wellFormed = continuation(i + k);
        }
        if (wellFormed) {
            text.append(QString::fromUtf8(bytes.constData() + i, length));
            i += length;
        } else {
            text.append(hexByte(b));
            ++i;
        }
    }
    return text;
}

QString ScriptEngine::apiSuggestion(const QString &name)
{
    if (name.isEmpty() || name.size() > 32)
        return QString();
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("sendln"), QStringLiteral("sendLine")},
        {QStringLiteral("writeln"), QStringLiteral("sendLine")},
        {QStringLiteral("writeline"), QStringLiteral("sendLine")},
        {QStringLiteral("write"), QStringLiteral("send")},
        {QStringLiteral("wait"), QStringLiteral("expectAny")},
        {QStringLiteral("waitfor"), QStringLiteral("expect")},
        {QStringLiteral("read_until"), QStringLiteral("expect")},
        {QStringLiteral("waitln"), QStringLiteral("readLine")},
        {QStringLiteral("recvln"), QStringLiteral("readLine")},
        {QStringLiteral("readline"), QStringLiteral("readLine")},
        {QStringLiteral("pause"), QStringLiteral("sleep")},
        {QStringLiteral("mpause"), QStringLiteral("sleep")},
        {QStringLiteral("delay"), QStringLiteral("sleep")},
        {QStringLiteral("msleep"), QStringLiteral("sleep")},
        {QStringLiteral("println"), QStringLiteral("print")},
        {QStringLiteral("printf"), QStringLiteral("print")},
    };
    const QString lower = name.toLower();
    const auto alias = aliases.constFind(lower);
    if (alias != aliases.constEnd() && alias.value() != name)
        return alias.value();
    int best = name.size() <= 3 ? 1 : name.size() <= 5 ? 2 : 3;
    QString suggestion;
    static const QStringList names = apiNames();
    for (const QString &candidate : names) {
        if (candidate == name)
            return QString();
        const int distance = candidate.compare(name, Qt::CaseInsensitive) == 0
                                 ? 0
                                 : editDistance(candidate.toLower(), lower);
        if (distance < best) {
            best = distance;
            suggestion = candidate;
        }
    }
    return suggestion;
}

QStringList ScriptEngine::checksumSuggestions(const QString &name)
{
    if (name.isEmpty() || name.size() > 32)
        return {};
    static const QStringList common = {QStringLiteral("crc16ccittfalse"),
                                       QStringLiteral("crc16xmodem"),
                                       QStringLiteral("crc16kermit"),
                                       QStringLiteral("crc16modbus"),
                                       QStringLiteral("crc32"),
                                       QStringLiteral("crc32c"),
                                       QStringLiteral("crc8"),
                                       QStringLiteral("crc8maxim"),
                                       QStringLiteral("sum8"),
                                       QStringLiteral("xor8")};
    struct Candidate
    {
        QString name;
        int rank;
        int distance;
    };
    QList<Candidate> candidates;
    const bool ccitt = name.contains(QLatin1String("ccitt"));
    for (const QString &known : checksumNames()) {
        const int distance = editDistance(known, name);
        const bool close = known.startsWith(name) ||
                           (ccitt && (known == QLatin1String("crc16xmodem") ||
                                      known == QLatin1String("crc16kermit") ||
                                      known.startsWith(QLatin1String("crc16ccitt")))) ||
                           distance <= 2;
        if (!close)
            continue;
        const qsizetype position = common.indexOf(known);
        candidates.append({known, position < 0 ? 100 : int(position), distance});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) {
                         return a.rank != b.rank ? a.rank < b.rank : a.distance < b.distance;
                     });
    QStringList result;
    for (qsizetype i = 0; i < candidates.size() && i < 3; ++i)
        result.append(candidates.at(i).name);
    return result;
}

QString ScriptEngine::hintFor(const QString &message, const QString &sourceLine)
{
    static const QRegularExpression elif (QStringLiteral("\\belif\\b"));
    static const QRegularExpression compound(QStringLiteral("[-+*/%]=|\\+\\+"));
    static const QRegularExpression highByte(QStringLiteral("<\\\\(1[2-9][0-9]|2[0-5][0-9])>"));
    static const QRegularExpression undefined(QStringLiteral("variable '([^']*)' is not defined"));
    static const QRegularExpression called(QStringLiteral("'([A-Za-z_][A-Za-z0-9_]*)'\\)"));
    static const QRegularExpression textArithmetic(QStringLiteral(
        "attempt to (add|sub|mul|div|mod|pow|idiv|unm) a '(string|number)' with a "
        "'string'|attempt to (add|sub|mul|div|mod|pow|idiv|unm) a 'string'|perform arithmetic "
        "on a string value"));
    static const QStringList foreign = {QStringLiteral("True"), QStringLiteral("False"),
                                        QStringLiteral("None"), QStringLiteral("null"),
                                        QStringLiteral("NULL"), QStringLiteral("TRUE"),
                                        QStringLiteral("FALSE")};
    const auto has = [&message](const char *text) { return message.contains(QLatin1String(text)); };

    const QString code = maskedCode(sourceLine);
    if (elif.match(code).hasMatch())
        return tr("Lua writes elif as elseif.");
    if (has("syntax error near") && (compound.match(code).hasMatch() || has("near '+'") ||
                                     has("near '-'") || has("near '*'") || has("near '/'")))
        return tr("Lua has no +=, -= or ++: write x = x + 1.");
    const QRegularExpressionMatch byteMatch = highByte.match(message);
    if (byteMatch.hasMatch())
        return fullWidthHint(code, byteMatch.captured(1).toInt());
    const QRegularExpressionMatch undefinedMatch = undefined.match(message);
    if (undefinedMatch.hasMatch()) {
        const QString variable = undefinedMatch.captured(1);
        if (foreign.contains(variable))
            return tr("Lua's booleans are lower case, true and false, and 'no value' is nil.");
        const QString suggestion = apiSuggestion(variable);
        if (!suggestion.isEmpty())
            return suggestionText(variable, suggestion);
        return tr("It has no value yet. Check the spelling (names are case-sensitive), or "
                  "declare it at the top of the script with %1 = nil, or use local.")
            .arg(variable);
    }
    if (has("attempt to call a nil value")) {
        const QString function = called.match(message).captured(1);
        const QString suggestion = apiSuggestion(function);
        if (!suggestion.isEmpty())
            return suggestionText(function, suggestion);
        return tr("A function is called that does not exist: check the spelling of its name, and "
                  "that it is defined above this line.");
    }
    if (has("number has no integer representation"))
        return tr("sleep() and timeouts take whole milliseconds: write 1500, not 1.5.");
    if (textArithmetic.match(message).hasMatch())
        return tr("Text is joined with .., not +: \"a\" .. \"b\".");
    if (has("nil value") && (has("attempt to concatenate") || has("attempt to index") ||
                             has("attempt to perform arithmetic") || has("attempt to compare")))
        return tr("A value is nil. The usual causes are a tryExpect or read that timed out, or a "
                  "misspelt variable name.");
    if (has("invalid escape sequence"))
        return tr("A backslash in a string must start an escape such as \\r, \\n or \\x0D. Write "
                  "regular expressions as long strings, [[like this]], so their backslashes are "
                  "left alone.");
    if (has("near '#'"))
        return tr("Lua comments start with --, not #.");
    if (has("near '!'"))
        return tr("Lua writes \"not equal\" as ~=, not !=.");
    if (has("'}' expected"))
        return tr("The items of a table are separated by commas: {1, 2, 3}.");
    if (has("'end' expected"))
        return tr("An if, for, while or function is missing its end.");
    if (has("'=' expected"))
        return tr("Lua read a name where it expected a statement: check the spelling, and that a "
                  "function call has its parentheses.");
    return QString();
}
