// The library functions a script sees, bounded: every function that can loop
// inside one native call (pattern matching, table shifts and moves, long
// repeats) counts its steps with scriptCharge, so that a call that runs too long
// ends with the run's fault or a callback's budget error instead of holding the
// one GUI thread; every other string function reports the bytes it handled with
// scriptAccount, so that the count hook looks at the clock soon after a costly
// call. Results are those of the standard functions.

#include "scripting/script_engine_state.h"

#include <QtGlobal>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Accounting wrappers around standard functions
// ---------------------------------------------------------------------------

qint64 stringBytes(lua_State *L, int from, int to)
{
    qint64 bytes = 0;
    for (int i = from; i <= to; ++i) {
        if (lua_type(L, i) == LUA_TSTRING)
            bytes += qint64(lua_rawlen(L, i));
    }
    return bytes;
}

// Calls the standard function (upvalue 1) in place, then accounts for the bytes
// of its string arguments and results and for the number of results. The
// functions wrapped this way use no upvalues of their own.
int accountedCall(lua_State *L)
{
    const lua_CFunction original = lua_tocfunction(L, lua_upvalueindex(1));
    const qint64 in = stringBytes(L, 1, lua_gettop(L));
    const int results = original(L);
    const int top = lua_gettop(L);
    scriptAccount(L, in + stringBytes(L, top - results + 1, top) + results);
    return results;
}

// string.rep: the standard loop copies once per repetition (a one-byte text
// repeated 30 million times takes some 150 ms, an empty one repeated 2^63 times
// never ends), and a result larger than the whole heap costs a full collection
// before the allocator refuses it. This one fills the result by doubling.
int boundedRep(lua_State *L)
{
    size_t length = 0;
    size_t separatorLength = 0;
    const char *text = luaL_checklstring(L, 1, &length);
    const lua_Integer count = luaL_checkinteger(L, 2);
    const char *separator = luaL_optlstring(L, 3, "", &separatorLength);
    if (count <= 0 || (length == 0 && separatorLength == 0)) {
        lua_pushliteral(L, "");
        return 1;
    }
    const auto n = quint64(count);
    const quint64 unit = quint64(length) + quint64(separatorLength);
    if (unit < length || unit > quint64(LUA_MAXINTEGER) / n)
        return luaL_error(L, "resulting string too large");
    // n * length + (n - 1) * separator, which the check above keeps in range.
    const quint64 total = n * unit - separatorLength;
    if (total > ScriptEngine::kHeapLimit)
        raiseOutOfMemory(L);
    luaL_Buffer buffer;
    char *out = luaL_buffinitsize(L, &buffer, size_t(total));
    std::memcpy(out, text, length);
    std::memcpy(out + length, separator, separatorLength);
    // The first repetition with its separator, then copies of what is written.
    size_t written = std::min<quint64>(unit, total);
    while (written < total) {
        const size_t chunk = std::min<quint64>(written, total - written);
        std::memcpy(out + written, out, chunk);
        written += chunk;
    }
    luaL_pushresultsize(&buffer, size_t(total));
    scriptAccount(L, qint64(total));
    return 1;
}

// ---------------------------------------------------------------------------
// Table functions that move elements one by one
// ---------------------------------------------------------------------------

enum TableUse { kRead = 1, kWrite = 2, kLength = 4 };

// A table, or a value whose metatable gives every operation the function uses.
void checkTableLike(lua_State *L, int index, int uses)
{
    if (lua_type(L, index) == LUA_TTABLE)
        return;
    int pushed = 1;
    bool ok = lua_getmetatable(L, index) != 0;
    const auto has = [&](const char *field) {
        lua_pushstring(L, field);
        ++pushed;
        return lua_rawget(L, -pushed) != LUA_TNIL;
    };
    if (ok && (uses & kRead))
        ok = has("__index");
    if (ok && (uses & kWrite))
        ok = has("__newindex");
    if (ok && (uses & kLength))
        ok = has("__len");
    if (!ok)
        luaL_checktype(L, index, LUA_TTABLE); // raises the usual type error
    lua_pop(L, pushed);
}

// Counts element moves and charges them in rounds.
class MoveCounter
{
public:
    explicit MoveCounter(lua_State *L) : m_L(L) {}
    ~MoveCounter() = default;
    MoveCounter(const MoveCounter &) = delete;
    MoveCounter &operator=(const MoveCounter &) = delete;
    // Each move or comparison is charged like an instruction; a table reached
    // through a long __index chain costs more per move, so the clock is read
    // often.
    void count()
    {
        if (++m_moves >= 64) {
            scriptCharge(m_L, m_moves);
            m_moves = 0;
        }
    }

private:
    lua_State *m_L;
    qint64 m_moves = 0;
};

// table.insert(list, [pos,] value)
int l_insert(lua_State *L)
{
    checkTableLike(L, 1, kRead | kWrite | kLength);
    const lua_Integer firstEmpty = luaL_intop(+, luaL_len(L, 1), 1);
    lua_Integer position = firstEmpty;
    switch (lua_gettop(L)) {
    case 2:
        break;
    case 3: {
        position = luaL_checkinteger(L, 2);
        // 1 <= position <= firstEmpty, written so that it cannot overflow
        luaL_argcheck(L, lua_Unsigned(position) - 1u < lua_Unsigned(firstEmpty), 2,
                      "position out of bounds");
        MoveCounter counter(L);
        for (lua_Integer i = firstEmpty; i > position; --i) {
            lua_geti(L, 1, i - 1);
            lua_seti(L, 1, i);
            counter.count();
        }
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_seti(L, 1, position);
    return 0;
}

// table.remove(list [, pos])
int l_remove(lua_State *L)
{
    checkTableLike(L, 1, kRead | kWrite | kLength);
    const lua_Integer size = luaL_len(L, 1);
    lua_Integer position = luaL_optinteger(L, 2, size);
    // The interpreter names argument 1 here, not the position itself.
    if (position != size)
        luaL_argcheck(L, lua_Unsigned(position) - 1u <= lua_Unsigned(size), 1,
                      "position out of bounds");
    lua_geti(L, 1, position);
    MoveCounter counter(L);
    for (; position < size; ++position) {
        lua_geti(L, 1, position + 1);
        lua_seti(L, 1, position);
        counter.count();
    }
    lua_pushnil(L);
    lua_seti(L, 1, position);
    return 1;
}

// table.move(a1, f, e, t [, a2])
int l_move(lua_State *L)
{
    const lua_Integer first = luaL_checkinteger(L, 2);
    const lua_Integer last = luaL_checkinteger(L, 3);
    const lua_Integer target = luaL_checkinteger(L, 4);
    const int destination = lua_isnoneornil(L, 5) ? 1 : 5;
    checkTableLike(L, 1, kRead);
    checkTableLike(L, destination, kWrite);
    if (last >= first) {
        luaL_argcheck(L, first > 0 || last < LUA_MAXINTEGER + first, 3,
                      "too many elements to move");
        const lua_Integer count = last - first + 1;
        luaL_argcheck(L, target <= LUA_MAXINTEGER - count + 1, 4, "destination wrap around");
        MoveCounter counter(L);
        // Front to back unless the ranges overlap with the target after the start.
        if (target > last || target <= first ||
            (destination != 1 && !lua_compare(L, 1, destination, LUA_OPEQ))) {
            for (lua_Integer i = 0; i < count; ++i) {
                lua_geti(L, 1, first + i);
                lua_seti(L, destination, target + i);
                counter.count();
            }
        } else {
            for (lua_Integer i = count - 1; i >= 0; --i) {
                lua_geti(L, 1, first + i);
                lua_seti(L, destination, target + i);
                counter.count();
            }
        }
    }
    lua_pushvalue(L, destination);
    return 1;
}

// table.unpack(list [, i [, j]])
int l_unpack(lua_State *L)
{
    lua_Integer i = luaL_optinteger(L, 2, 1);
    const lua_Integer last = luaL_opt(L, luaL_checkinteger, 3, luaL_len(L, 1));
    if (i > last)
        return 0;
    lua_Unsigned count = lua_Unsigned(last) - lua_Unsigned(i);
    if (count >= unsigned(INT_MAX) || !lua_checkstack(L, int(++count)))
        return luaL_error(L, "too many results to unpack");
    MoveCounter counter(L);
    for (; i < last; ++i) {
        lua_geti(L, 1, i);
        counter.count();
    }
    lua_geti(L, 1, last);
    return int(count);
}

// table.sort(list [, comp]): quicksort over the list's elements, read and written
// through the list's metamethods like the standard one, charged per comparison.
class Sorter
{
public:
    explicit Sorter(lua_State *L) : m_L(L), m_counter(L) {}

    // Whether the value at index a sorts before the one at index b.
    bool less(int a, int b)
    {
        m_counter.count();
        if (lua_isnil(m_L, 2))
            return lua_compare(m_L, a, b, LUA_OPLT);
        lua_pushvalue(m_L, 2);
        lua_pushvalue(m_L, a - 1); // one pushed: relative indexes move by one
        lua_pushvalue(m_L, b - 2);
        lua_call(m_L, 2, 1);
        const bool result = lua_toboolean(m_L, -1);
        lua_pop(m_L, 1);
        return result;
    }
    // Sets list[i] and list[j] from the two values on top (list[i] gets the top).
    void setPair(lua_Integer i, lua_Integer j)
    {
        lua_seti(m_L, 1, i);
        lua_seti(m_L, 1, j);
    }
    [[noreturn]] void invalidOrder()
    {
        luaL_error(m_L, "invalid order function for sorting");
        std::abort();
    }
    void sort(lua_Integer lo, lua_Integer up);

private:
    lua_State *m_L;
    MoveCounter m_counter;
};

void Sorter::sort(lua_Integer lo, lua_Integer up)
{
    lua_State *L = m_L;
    while (lo < up) {
        // The ends in order.
        lua_geti(L, 1, lo);
        lua_geti(L, 1, up);
        if (less(-1, -2))
            setPair(lo, up); // list[lo] = old list[up], list[up] = old list[lo]
        else
            lua_pop(L, 2);
        if (up - lo == 1)
            return;
        // The middle element between them: the median of three becomes the pivot.
        const lua_Integer mid = lo + (up - lo) / 2;
        lua_geti(L, 1, mid);
        lua_geti(L, 1, lo);
        if (less(-2, -1)) {
            setPair(mid, lo);
        } else {
            lua_pop(L, 1);
            lua_geti(L, 1, up);
            if (less(-1, -2))
                setPair(mid, up);
            else
                lua_pop(L, 2);
        }
        if (up - lo == 2)
            return;
        // The pivot goes next to the end: list[lo] <= pivot <= list[up] bound the scans.
        lua_geti(L, 1, mid);
        lua_pushvalue(L, -1);
        lua_geti(L, 1, up - 1);
        setPair(mid, up - 1); // pivot stays on the stack
        lua_Integer i = lo;
        lua_Integer j = up - 1;
        for (;;) {
            // From the left, the first element not below the pivot.
            for (;;) {
                lua_geti(L, 1, ++i);
                if (!less(-1, -2))
                    break;
                if (i == up - 1)
                    invalidOrder();
                lua_pop(L, 1);
            }
            // From the right, the first element not above the pivot.
            for (;;) {
                lua_geti(L, 1, --j);
                if (!less(-3, -1))
                    break;
                if (j < i)
                    invalidOrder();
                lua_pop(L, 1);
            }
            if (j < i) {
                lua_pop(L, 1); // list[j]; list[i] stays
                break;
            }
            setPair(i, j); // swaps them: list[i] = old list[j], list[j] = old list[i]
        }
        // The pivot to its place: the stack holds the pivot and list[i].
        lua_seti(L, 1, up - 1); // list[up - 1] = list[i]
        lua_seti(L, 1, i);      // list[i] = pivot
        // The smaller side first, so that the nesting stays logarithmic.
        if (i - lo < up - i) {
            sort(lo, i - 1);
            lo = i + 1;
        } else {
            sort(i + 1, up);
            up = i - 1;
        }
    }
}

int l_sort(lua_State *L)
{
    checkTableLike(L, 1, kRead | kWrite | kLength);
    const lua_Integer count = luaL_len(L, 1);
    if (count > 1) {
        luaL_argcheck(L, count < INT_MAX, 1, "array too big");
        if (!lua_isnoneornil(L, 2))
            luaL_checktype(L, 2, LUA_TFUNCTION);
        lua_settop(L, 2);
        Sorter(L).sort(1, count);
    }
    return 0;
}

void replaceWithAccounting(lua_State *L, int table, const char *name)
{
    lua_getfield(L, table, name);
    if (lua_tocfunction(L, -1)) {
        lua_pushcclosure(L, accountedCall, 1);
        lua_setfield(L, table, name);
    } else {
        lua_pop(L, 1);
    }
}

void replace(lua_State *L, int table, const char *name, lua_CFunction function, bool keepOriginal)
{
    if (keepOriginal) {
        lua_getfield(L, table, name);
        lua_pushcclosure(L, function, 1);
    } else {
        lua_pushcfunction(L, function);
    }
    lua_setfield(L, table, name);
}

} // namespace

void scriptInstallBoundedLibrary(lua_State *L)
{
    lua_getglobal(L, LUA_STRLIBNAME);
    int table = lua_gettop(L);
    for (const luaL_Reg &function : kScriptPatternFunctions)
        replace(L, table, function.name, function.func, false);
    replace(L, table, "rep", boundedRep, false);
    for (const char *name : {"byte", "char", "format", "len", "lower", "pack", "packsize",
                             "reverse", "sub", "unpack", "upper"})
        replaceWithAccounting(L, table, name);
    lua_pop(L, 1);

    // String arithmetic ("10" + 1) converts through the string metatable.
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) {
        table = lua_gettop(L);
        for (const char *name :
             {"__add", "__sub", "__mul", "__mod", "__pow", "__div", "__idiv", "__unm"})
            replaceWithAccounting(L, table, name);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    lua_getglobal(L, LUA_TABLIBNAME);
    table = lua_gettop(L);
    replace(L, table, "insert", l_insert, false);
    replace(L, table, "remove", l_remove, false);
    replace(L, table, "move", l_move, false);
    replace(L, table, "unpack", l_unpack, false);
    replace(L, table, "sort", l_sort, false);
    replaceWithAccounting(L, table, "concat");
    lua_pop(L, 1);

    lua_getglobal(L, LUA_UTF8LIBNAME);
    table = lua_gettop(L);
    for (const char *name : {"char", "codepoint", "len", "offset"})
        replaceWithAccounting(L, table, name);
    lua_pop(L, 1);

    lua_pushglobaltable(L);
    table = lua_gettop(L);
    for (const char *name : {"tonumber", "tostring"})
        replaceWithAccounting(L, table, name);
    lua_pop(L, 1);
}
