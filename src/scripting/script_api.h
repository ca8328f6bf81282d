#pragma once

// The table of the API functions a script calls, kept apart from the engine's
// state: the sandbox installs it and the engine lists its names.

#include "scripting/script_engine_state.h"

struct ScriptApiFunction
{
    const char *name;
    lua_CFunction function;
};
inline constexpr int kApiCount = 34;
extern const ScriptApiFunction kApi[kApiCount];
