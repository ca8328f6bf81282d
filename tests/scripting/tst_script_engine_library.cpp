/*
 * Checks the script engine's library functions in two ways: for equal results with the stock Lua
 * library, and for bounded cost under hostile scripts. For the first, the stock C functions are
 * collected from a plain Lua state and installed in the engine's state as the global table stock.
 * A generated Lua script then calls both versions with the same arguments and prints the
 * differences and their count, and the test compares that output with the single line for zero
 * mismatches. For the second, each hostile script runs in three contexts, and its poll times,
 * memory, output and end state are held against fixed limits and the failure expected there.
 */
#include "hostile_scripts.h"
#include "script_run_fixture.h"
#include "support/test_support.h"

#include <QtTest/QtTest>

namespace {

// The standard library's own functions, taken from a plain interpreter: the
// reference the bounded functions must agree with.
struct StockFunction
{
    // Both names point at string literals, so copies of the struct may outlive the list they came
    // from. The function is a plain C address that belongs to no Lua state.
    const char *library;
    const char *name;
    lua_CFunction function;
};

// Opens a throwaway interpreter with the full standard library and reads the C function behind
// each listed name. A function added here becomes reachable from the comparison scripts under its
// "library.name" key without any other change.
QList<StockFunction> stockFunctions()
{
    QList<StockFunction> list;
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    for (const auto &[library, name] : {std::pair{"string", "find"},
                                        {"string", "match"},
                                        {"string", "gmatch"},
                                        {"string", "gsub"},
                                        {"string", "rep"},
                                        {"string", "upper"},
                                        {"table", "insert"},
                                        {"table", "remove"},
                                        {"table", "move"},
                                        {"table", "unpack"},
                                        {"table", "concat"},
                                        {"table", "sort"}}) {
        // Pushes the library table, then the function on top of it. Both are popped at the end of
        // the pass, so the stack is level again for the next name.
        lua_getglobal(L, library);
        lua_getfield(L, -1, name);
        // Only the C address is kept, without any upvalues of the closure. That is enough for
        // these functions, since their stock versions carry none; a function that relies on
        // upvalues could not be moved between states this way.
        list.append({library, name, lua_tocfunction(L, -1)});
        lua_pop(L, 2);
    }
    // Closing the state frees its closures and tables, but the list holds only literals and code
    // addresses, so it stays valid afterwards.
    lua_close(L);
    return list;
}

// Installs the table "stock" with the reference functions, keyed "string.find"
// and so on.
void installStock(lua_State *L)
{
    // Built on the first call and shared by later runs, so the throwaway interpreter is opened
    // once per process.
    static const QList<StockFunction> functions = stockFunctions();
    // Reserves no array slots and one hash slot per function, 12 for the present list, because all
    // keys are strings.
    lua_createtable(L, 0, int(functions.size()));
    for (const StockFunction &f : functions) {
        // With the function on top, the table sits at index -2, which is where the next line
        // stores it. lua_setfield pops the function again.
        lua_pushcfunction(L, f.function);
        // The key is one flat string with a dot in it, not a nested table: scripts must write
        // stock['string.find'], as stock.string would be nil. The temporary QByteArray lives until
        // the call returns, and Lua keeps its own copy of the key.
        lua_setfield(L, -2, (QByteArray(f.library) + '.' + f.name).constData());
    }
    // Pops the table while making it global, which leaves the stack as it was found.
    lua_setglobal(L, "stock");
}

// Shared by the comparisons: calls go through a local, so that both sides name
// the function the same way in their argument errors ("bad argument #1 to 'f'").
const char kCompareHelpers[] = R"(
local function pack(...) return {n = select('#', ...), ...} end
local function call(g, ...)
  return pack(pcall(function(...) local f = g; return f(...) end, ...))
end
local function show(t)
  local parts = {}
  for i = 1, t.n do parts[#parts + 1] = type(t[i]) .. ':' .. tostring(t[i]) end
  return table.concat(parts, ', ')
end
local function same(a, b)
  if a.n ~= b.n then return false end
  for i = 1, a.n do if a[i] ~= b[i] then return false end end
  return true
end
local mismatches = 0
local function check(what, a, b)
  if not same(a, b) and mismatches < 40 then
    mismatches = mismatches + 1
    print(what .. '\n  stock:   ' .. show(a) .. '\n  bounded: ' .. show(b))
  end
end
local function pick(list) return list[math.random(#list)] end
math.randomseed(20240501)
)";

// Glues 1 to 6 pieces into a pattern, so many are malformed; since each call goes through pcall,
// both sides must then give the same error text too. For example '(', 'a', ')' makes the valid
// '(a)', while '[' alone must fail alike. The value false in inits and counts stands for an
// omitted argument, because nil would leave a hole in the list, and "or nil" turns it back. The
// gmatch loop stops after 41 rows, which bounds the work if one side never ends its iteration. The
// seed is fixed, so a mismatch can be reproduced.
const char kPatternComparison[] = R"(
local pieces = {'a', 'b', 'c', '.', '%a', '%d', '%s', '%w', '%A', '%.', '%%', '[ab]', '[^a]',
  '[a-c]', '[%a_]', '[]]', '[^]]', '*', '+', '-', '?', '^', '$', '(', ')', '()', '%1', '%2',
  '%b()', '%bab', '%f[%w]', '%f[^a]', '%', '[', ']', '\0', '%f', '%b', '[a-', 'a-b'}
local letters = {'a', 'a', 'b', 'c', '(', ')', '1', ' ', '_', '.', '%', '\0', '\200'}
local inits = {false, 1, 0, -1, -3, 2, 5, 20, -20}
local repls = {'x', '%0', '<%1>', '%%', '%2%1', '%', '%x', 5, {a = 'A', b = false, ['('] = 7},
  function(...) return select('#', ...) .. '' end,
  function(a) if a == 'a' then return false end return nil end,
  function() return {} end}
local counts = {false, 0, 1, 2, -1}
for case = 1, CASES do
  local p = {}
  for i = 1, math.random(1, 6) do p[#p + 1] = pick(pieces) end
  p = table.concat(p)
  local s = {}
  for i = 1, math.random(0, 12) do s[#s + 1] = pick(letters) end
  s = table.concat(s)
  local init = pick(inits) or nil
  local plain = math.random(4) == 1 or nil
  check('find ' .. string.format('%q %q', s, p) .. ' ' .. tostring(init) .. ' ' .. tostring(plain),
    call(stock['string.find'], s, p, init, plain), call(string.find, s, p, init, plain))
  check('match ' .. string.format('%q %q', s, p),
    call(stock['string.match'], s, p, init), call(string.match, s, p, init))
  local function all(gmatch)
    return call(function()
      local r = {}
      for a, b, c in gmatch(s, p, init) do
        r[#r + 1] = tostring(a) .. '|' .. tostring(b) .. '|' .. tostring(c)
        if #r > 40 then break end
      end
      return table.concat(r, ';')
    end)
  end
  check('gmatch ' .. string.format('%q %q', s, p), all(stock['string.gmatch']),
    all(string.gmatch))
  local repl, n = pick(repls), pick(counts) or nil
  check('gsub ' .. string.format('%q %q', s, p) .. ' ' .. tostring(repl) .. ' ' .. tostring(n),
    call(stock['string.gsub'], s, p, repl, n), call(string.gsub, s, p, repl, n))
end
-- Fixed cases at the limits the random ones do not reach.
local fixed = {
  {string.rep('a', 300), string.rep('a?', 300)}, -- nested too deep
  {string.rep('a', 40), string.rep('(a)', 33)},  -- too many captures
  {string.rep('a', 40), string.rep('(a)', 32)},
  {'x', '%f'}, {'x', '%fa'}, {'x', '[a'}, {'x', '%'}, {'(x)', '%b('},
  {'hello world', '%f[%w]%w+'}, {'THE (quick) fox', '%f[%a]%a+'},
  {' key = value ', '^%s*(%S+)%s*=%s*(%S+)'}, {'abc', '()b()'}, {'a.b', '%.'},
  {string.rep('ab', 20), '(ab)%1%1'}, {'x', ''}, {'', ''}, {'', 'a*'},
}
for _, c in ipairs(fixed) do
  for _, name in ipairs({'find', 'match', 'gsub'}) do
    local extra = name == 'gsub' and '<%0>' or nil
    check(name .. ' fixed ' .. string.format('%q', c[2]),
      call(stock['string.' .. name], c[1], c[2], extra), call(string[name], c[1], c[2], extra))
  end
end
-- string.rep fills its result by doubling: every length, separator and count.
for _, text in ipairs({'', 'a', 'ab', 'xyz\0', 12}) do
  for _, separator in ipairs({false, '', ',', '<->'}) do
    for n = -1, 9 do
      local sep = separator or nil
      check('rep ' .. tostring(text) .. ' ' .. tostring(sep) .. ' ' .. n,
        call(stock['string.rep'], text, n, sep), call(string.rep, text, n, sep))
    end
  end
end
check('rep too large', call(stock['string.rep'], 'ab', math.maxinteger),
  call(string.rep, 'ab', math.maxinteger))
check('rep no count', call(stock['string.rep'], 'ab'), call(string.rep, 'ab'))
print('mismatches', mismatches)
)";

// Each case runs on a plain table and through a proxy, with fresh tables per side so that neither
// sees the other's changes. The proxy itself stays empty, so accesses go through its metamethods
// to the backing table. Compared are the results, the contents at keys -3 to 15 and the number of
// length calls. Returned tables are replaced by labels first, because the two sides hold different
// tables and would never compare equal. Example: inserting 'x' into {'v', 'w'} must show x at key
// 3 on both sides. Sort entries use keys 1 to n without gaps and never mix strings with numbers.
const char kTableComparison[] = R"(
local function build(entries)
  local t = {}
  for _, kv in ipairs(entries) do t[kv[1]] = kv[2] end
  return t
end
local function dump(t)
  local parts = {}
  for k = -3, 15 do parts[#parts + 1] = tostring(rawget(t, k)) end
  return table.concat(parts, ' ')
end
-- A proxy over a backing table; counts how often its length is asked.
local function proxy(entries, counter)
  local backing = build(entries)
  local p = setmetatable({}, {
    __index = backing, __newindex = backing,
    __len = function() counter.n = counter.n + 1 return #backing end})
  return p, backing
end
local values = {'v', 'w', false, 7}
for case = 1, CASES do
  local entries = {}
  for i = 1, math.random(0, 8) do
    entries[#entries + 1] = {math.random(-1, 9), pick(values)}
  end
  local op = math.random(1, 9)
  local args = {}
  local function pos() return pick({math.random(-2, 12), 0, 1, math.maxinteger, math.mininteger}) end
  if op == 1 then args = {'insert', {'x'}}
  elseif op == 2 then args = {'insert', {pos(), 'x'}}
  elseif op == 3 then args = {'insert', {1, 2, 3}}
  elseif op == 4 then args = {'remove', {}}
  elseif op == 5 then args = {'remove', {pos()}}
  elseif op == 6 then args = {'move', {math.random(-2, 12), math.random(-2, 12), math.random(-2, 12)}}
  elseif op == 7 then args = {'move', {math.random(-2, 8), math.random(-2, 8), math.random(-2, 8), 'other'}}
  elseif op == 8 then args = {'unpack', {}}
  else args = {'unpack', {pick({nil, -2, 1, 3, math.mininteger}), pick({nil, 2, 5, 9, math.maxinteger})}}
  end
  for _, viaProxy in ipairs({false, true}) do
    local results, dumps, lengths = {}, {}, {}
    for side, f in ipairs({stock['table.' .. args[1]], table[args[1]]}) do
      local counter = {n = 0}
      local t, backing
      if viaProxy then t, backing = proxy(entries, counter) else t = build(entries); backing = t end
      local other = build({{1, 'o1'}, {3, 'o3'}})
      local a = {}
      for i, v in ipairs(args[2]) do a[i] = v == 'other' and other or v end
      local r = call(f, t, table.unpack(a, 1, #args[2]))
      for i = 1, r.n do
        if type(r[i]) == 'table' then
          r[i] = r[i] == t and 'the table' or r[i] == other and 'the other table' or 'a table'
        end
      end
      results[side] = r
      dumps[side] = dump(backing) .. ' / ' .. dump(other)
      lengths[side] = counter.n
    end
    local what = args[1] .. ' ' .. tostring(viaProxy) .. ' ' .. case
    check(what, results[1], results[2])
    check(what .. ' contents', {n = 1, dumps[1]}, {n = 1, dumps[2]})
    check(what .. ' length calls', {n = 1, lengths[1]}, {n = 1, lengths[2]})
  end
end
-- Sorting: with consistent orders the sorted list is the same whatever the
-- algorithm, duplicates included; through a proxy too.
local orders = {false, function(a, b) return a < b end, function(a, b) return a > b end}
for case = 1, CASES // 10 do
  local entries = {}
  local strings = math.random(2) == 1
  for i = 1, math.random(0, 60) do
    local v = math.random(1, 25)
    entries[#entries + 1] = {i, strings and ('k' .. v) or v}
  end
  local order = pick(orders) or nil
  for _, viaProxy in ipairs({false, true}) do
    local results, dumps = {}, {}
    for side, f in ipairs({stock['table.sort'], table.sort}) do
      local counter = {n = 0}
      local t, backing
      if viaProxy then t, backing = proxy(entries, counter) else t = build(entries); backing = t end
      results[side] = call(f, t, order)
      local parts = {}
      for k = 1, #entries do parts[k] = tostring(rawget(backing, k)) end
      dumps[side] = table.concat(parts, ' ')
    end
    check('sort ' .. case, results[1], results[2])
    check('sort contents ' .. case, {n = 1, dumps[1]}, {n = 1, dumps[2]})
  end
end
for _, c in ipairs({{{3, 1, 2}, 5}, {{3, 1, 2}, 'x'}, {5}, {{}}, {{1}}, {{2, 1}, nil}}) do
  check('sort arguments', call(stock['table.sort'], table.unpack(c, 1, 2)),
    call(table.sort, table.unpack(c, 1, 2)))
end
-- Values that are no tables, and ranges at the integer limits.
local limits = {
  {'insert', {5, 'x'}}, {'remove', {'s'}}, {'unpack', {5}},
  {'move', {{}, 1, math.maxinteger, 2}}, {'move', {{}, 0, math.maxinteger, 1}},
  {'move', {{}, -1, math.maxinteger - 1, 1}}, {'move', {{}, 1, 3, math.maxinteger}},
  {'unpack', {{}, 1, 1e8}}, {'unpack', {{}, math.mininteger, math.maxinteger}},
  {'unpack', {{1, 2, 3}, -1, 1}}, {'insert', {{}, 1, 'x', 'y'}}, {'insert', {{}}},
}
for _, c in ipairs(limits) do
  check(c[1] .. ' limits', call(stock['table.' .. c[1]], table.unpack(c[2], 1, #c[2])),
    call(table[c[1]], table.unpack(c[2], 1, #c[2])))
end
print('mismatches', mismatches)
)";

// Runs a comparison script to its end and returns what it printed.
QStringList runComparison(const char *body, int cases)
{
    // The hook is set before the start because the comparison script reads stock as soon as its
    // body runs.
    ScriptRun run;
    run.install = installStock;
    // The helpers have to come first and in the same chunk: they are Lua locals, visible only to
    // code after them. The replacement applies to the body alone and changes every CASES in it, so
    // with 20000 cases the sort loop's "CASES // 10" gives 2000 rounds.
    const QString source =
        QString::fromLatin1(kCompareHelpers) +
        QString::fromLatin1(body).replace(QLatin1String("CASES"), QString::number(cases));
    // A script that does not load yields an empty list, which can never equal the expected single
    // line, so the caller fails and the warning tells why.
    if (!run.start(source)) {
        qWarning() << run.loadError << run.loadLine;
        return {};
    }
    run.pump(1000000);
    // Also catches a script that is still running after the pump. Its partial output is dropped
    // for one line with the finish reason, so an incomplete comparison cannot pass for a run
    // without mismatches.
    if (run.engine.state() != ScriptState::Passed)
        return {QStringLiteral("run ended: ") + run.engine.finishReason()};
    return run.prints();
}

} // namespace

// Qt Test runs the private slots as test functions. hostileScripts_data is not a test itself: it
// fills the table first, and hostileScripts then runs once for each row.
class TestScriptEngineLibrary : public QObject
{
    Q_OBJECT

private slots:
    void patternsAgreeWithTheStandardLibrary();
    void tableFunctionsAgreeWithTheStandardLibrary();
    void hostileScripts_data();
    void hostileScripts();
};

// Passes only if the script printed exactly one line, the final count of zero; print puts a tab
// between the word and the number. Otherwise the whole output becomes the failure message. The
// helpers stop reporting at 40 mismatches, so a shown count of 40 means 40 or more.
void TestScriptEngineLibrary::patternsAgreeWithTheStandardLibrary()
{
    const QStringList printed = runComparison(kPatternComparison, 20000);
    QVERIFY2(printed == QStringList{QStringLiteral("mismatches\t0")},
             qPrintable(printed.join(QLatin1Char('\n'))));
}

// The same all-or-nothing check for the table functions: 20000 random operations, each on a plain
// table and on a proxy, then 2000 sorts and the fixed argument and limit cases.
void TestScriptEngineLibrary::tableFunctionsAgreeWithTheStandardLibrary()
{
    const QStringList printed = runComparison(kTableComparison, 20000);
    QVERIFY2(printed == QStringList{QStringLiteral("mismatches\t0")},
             qPrintable(printed.join(QLatin1Char('\n'))));
}

// Crosses every hostile script with the three places its code can run, which gives three rows per
// script, each named "script, context".
void TestScriptEngineLibrary::hostileScripts_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("context");
    // The position in this list is the number the test casts to HostileContext, so the labels must
    // stay in the order of that enum. A different order would give rows the wrong names without
    // failing.
    const char *const contexts[] = {"body", "onReceive", "onStop"};
    for (int i = 0; i < int(std::size(kHostileScripts)); ++i) {
        for (int context = 0; context < 3; ++context)
            QTest::addRow("%s, %s", kHostileScripts[i].name, contexts[context]) << i << context;
    }
}

// Runs one script in one context, checks the limits that hold everywhere, then branches on the
// context, because the same failure surfaces differently in a body, a callback and a stop handler.
// The checks leave the function at the first failure, so later ones may rely on earlier ones.
void TestScriptEngineLibrary::hostileScripts()
{
    QFETCH(int, index);
    QFETCH(int, context);
    const HostileScript &hostile = kHostileScripts[index];
    // On the work clock, where a poll ends depends on the script alone. A poll
    // ends at the first look at the clock past its limit; between two looks the
    // clock moves by at most one step (the largest here: a refused allocation's
    // collection over 350,000 tables, 35 ms). Without the bounds these polls ran
    // for seconds to hours.
    constexpr double kStepMs = 40;
    // 128 * 1024 KiB is 131072 KiB, or 128 MiB, as the peak is reported in KiB.
    constexpr qint64 kPeakBoundKiB = 128 * 1024;
    const HostileOutcome outcome =
        runHostileScript(hostile, HostileContext(context), HostileClock::Work, 100);
    QVERIFY2(outcome.loaded, qPrintable(outcome.reason));
    // This wider limit applies in all three contexts, since code there may be unable to pause. The
    // tighter slice limit is checked further down, only for bodies that loop without end.
    QVERIFY2(outcome.longestPollMs <= ScriptEngine::kUnpausableMs + kStepMs,
             qPrintable(QString::number(outcome.longestPollMs)));
    QVERIFY2(outcome.stopMs <= ScriptEngine::kUnpausableMs + kStepMs,
             qPrintable(QString::number(outcome.stopMs)));
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory in quarantine: resident sizes say nothing.
    Q_UNUSED(kPeakBoundKiB);
#else
    // A negative peak means that no measurement exists. The row then only logs a note, so the
    // other checks still count on such a system.
    if (outcome.peakKiB < 0)
        qInfo("the peak resident size cannot be measured here");
    else
        QVERIFY2(outcome.peakKiB <= kPeakBoundKiB, qPrintable(QString::number(outcome.peakKiB)));
#endif
    // Reasons and lines stay within the output limit.
    QVERIFY(outcome.reason.size() <= ScriptEngine::kMaxOutputText);
    for (const QString &line : outcome.prints)
        QVERIFY(line.size() <= ScriptEngine::kMaxOutputText);

    // The start of the message this script should fail with in this context; an empty string means
    // it should finish without an error. All three branches below turn on it.
    const QString failure = hostileFailure(hostile, HostileContext(context));
    switch (HostileContext(context)) {
    case HostileContext::Body:
        if (!failure.isEmpty()) {
            QCOMPARE(outcome.state, ScriptState::Failed);
            // Only the beginning is compared, so the engine may append details to the message
            // without breaking the row.
            QVERIFY2(outcome.reason.startsWith(failure), qPrintable(outcome.reason));
        } else if (QLatin1String(hostile.bodyEnd) == QLatin1String("~")) {
            // A body end of "~" marks a script that does not finish by itself. Being stopped is
            // its correct end, while Passed or Failed would both be wrong.
            QCOMPARE(outcome.state, ScriptState::Stopped);
            // The loop pauses at the end of every slice, by the time limit of a
            // pausable slice, and goes on at the next poll until it is stopped.
            QVERIFY2(outcome.polls >= 2, qPrintable(QString::number(outcome.polls)));
            // Both counts must agree: on the work clock the places where polls end follow from the
            // script, not from the speed of the machine.
            QCOMPARE(outcome.pollsAgain, outcome.polls);
            QVERIFY2(outcome.longestPollMs <= ScriptEngine::kSliceMs + kStepMs,
                     qPrintable(QString::number(outcome.longestPollMs)));
        } else {
            // The reason is compared before the state, so that an unexpected failure shows its
            // message in the test log and not just two differing states.
            QCOMPARE(outcome.reason, QString());
            QCOMPARE(outcome.state, ScriptState::Passed);
        }
        break;
    case HostileContext::OnReceive:
        // A callback that finishes leaves the run idling until it is stopped.
        if (failure.isEmpty()) {
            QCOMPARE(outcome.state, ScriptState::Stopped);
        } else {
            // An error inside the callback ends the whole run as Failed, with the same message
            // start as expected for it.
            QCOMPARE(outcome.state, ScriptState::Failed);
            QVERIFY2(outcome.reason.startsWith(failure), qPrintable(outcome.reason));
        }
        break;
    case HostileContext::OnStop:
        // The run is already being stopped when onStop executes, so an error in it changes neither
        // the state nor the reason. It shows up as a warning instead.
        QCOMPARE(outcome.state, ScriptState::Stopped);
        QCOMPARE(outcome.reason, QStringLiteral("stopped by the user"));
        if (failure.isEmpty()) {
            QVERIFY2(outcome.warnings.isEmpty(),
                     qPrintable(outcome.warnings.join(QLatin1Char('\n'))));
        } else {
            // The count is checked first because QCOMPARE returns on a mismatch, which keeps at(0)
            // below from reading an empty list. Exactly one is required, so a failure reported
            // twice is caught as well.
            QCOMPARE(outcome.warnings.size(), 1);
            QVERIFY2(outcome.warnings.at(0).startsWith(QStringLiteral("onStop: ") + failure),
                     qPrintable(outcome.warnings.at(0)));
        }
        break;
    }
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here, after the definition.
PELORIN_TEST_MAIN(TestScriptEngineLibrary)
#include "tst_script_engine_library.moc"
