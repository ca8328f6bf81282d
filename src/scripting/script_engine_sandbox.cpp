// The sandbox a script runs in: the panic function, the global table a script sees
// (reads of unknown names and writes to the API fail), the guarded setmetatable and
// xpcall, the API and the port table, and the Lua state that holds them.
#include "port/utility.h"
#include "scripting/script_api.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kBodyKey[] = "vyn.body";

// Lua calls this for an error outside every protected call. Returning would end
// the process, so the text goes to the log and a C++ exception carries it to the
// engine's entry point (Impl::enter), which fails the run and drops the state.
int panic(lua_State *L)
{
    const QString text = QStringLiteral("Lua panic: %1").arg(scriptErrorText(L));
    qCWarning(lcCore, "%s", qUtf8Printable(text));
    throw ScriptPanic{text};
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
        scriptPushUtf8(L, impl->port.portName);
        lua_setfield(L, -2, "name");
        scriptPushUtf8(L, impl->port.mode);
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

} // namespace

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

QStringList ScriptEngine::apiNames()
{
    QStringList names;
    for (const ScriptApiFunction &function : kApi)
        names.append(QString::fromLatin1(function.name));
    names.append(QStringLiteral("port"));
    return names;
}
