/*
 * Runs Lua scripts in ScriptEngine without a port and checks what the engine asks of its runner. A
 * test loads a source into a Run, feeds received bytes and calls poll(), which answers Again when
 * a slice is used up, Idle while the script waits, Send with bytes whose fate sendFinished() must
 * report, or Done. Waits are measured on the run's own clock, the field now, which starts at 1000,
 * and slices on a budget clock that some tests replace. A deadline() of 0 asks for another poll at
 * once and -1 means that no time limit is pending. Native test functions, added to each script
 * under names beginning with t, start the waits directly through the engine's internals.
 */
#include "scripting/script_api.h"
#include "scripting/script_engine.h"

#include "script_run_fixture.h"
#include "support/test_support.h"

#include <QRandomGenerator>
#include <QtTest/QtTest>

using Action = ScriptEngine::PollResult::Action;
using Wait = ScriptEngine::Impl::Wait;

namespace {

// Test-only native functions that start waits the way the API does: fill the
// wait's fields, then park the body with suspend().
int testExpect(lua_State *L)
{
    // Raises a Lua error when the first argument is not a string or number. The length is passed
    // along, so zero bytes inside the text survive the copy into the QByteArray.
    auto *impl = scriptImpl(L);
    size_t size = 0;
    const char *text = luaL_checklstring(L, 1, &size);
    // Mode 0 compares plain bytes, 1 uses expectRegex and 2 the list of alternatives. Each mode
    // reads its own fields, so the mode and its field have to be set together.
    impl->expectMode = 0;
    impl->expectBytes = QByteArray(text, qsizetype(size));
    // Subject and API name end up in messages: tExpect('OK', 500) that runs out reports: timeout
    // waiting for "OK" (500 ms).
    impl->waitSubject = QStringLiteral("\"%1\"").arg(QString::fromLatin1(impl->expectBytes));
    impl->waitApi = QStringLiteral("expect");
    // A limit of 0 means none, and a missing argument means 1000 ms.
    impl->waitTimeoutMs = luaL_optinteger(L, 2, 1000);
    // With a true third argument a time-out returns nil to the script; otherwise it raises an
    // error.
    impl->raiseOnTimeout = !lua_toboolean(L, 3);
    // The fields have to be complete by now, because the engine reads them once the body is
    // parked. The result of suspend() is handed straight back to Lua.
    return suspend(L, impl, Wait::Expect);
}

// Takes a Lua list and waits for whichever of its texts ends first in the stream. The order of the
// list matters: it gives the index returned to the script and decides ties.
int testExpectAny(lua_State *L)
{
    auto *impl = scriptImpl(L);
    QList<QByteArray> items;
    const lua_Unsigned n = lua_rawlen(L, 1);
    for (lua_Unsigned i = 1; i <= n; ++i) {
        lua_rawgeti(L, 1, lua_Integer(i));
        size_t size = 0;
        const char *text = lua_tolstring(L, -1, &size);
        items.append(QByteArray(text, qsizetype(size)));
        // The item is popped only after its bytes are copied, since the pointer from
        // lua_tolstring() is sure to hold only while the string is on the stack.
        lua_pop(L, 1);
    }
    impl->expectMode = 2;
    impl->setExpectAlternatives(items);
    impl->waitSubject = QStringLiteral("any");
    impl->waitApi = QStringLiteral("expectAny");
    impl->waitTimeoutMs = luaL_optinteger(L, 2, 1000);
    impl->raiseOnTimeout = true;
    return suspend(L, impl, Wait::Expect);
}

int testExpectRegex(lua_State *L)
{
    auto *impl = scriptImpl(L);
    size_t size = 0;
    const char *text = luaL_checklstring(L, 1, &size);
    impl->expectMode = 1;
    // Latin-1 maps each byte to the character with the same number, so an expression works on
    // bytes: \xff+ finds two bytes in "a\xff\xffb". scriptBoundedRegex() adds the match limit that
    // keeps a backtracking search from holding a poll.
    impl->expectRegex =
        scriptBoundedRegex(QRegularExpression(QString::fromLatin1(text, qsizetype(size))));
    impl->waitSubject = QStringLiteral("/re/");
    impl->waitApi = QStringLiteral("expectRegex");
    impl->waitTimeoutMs = luaL_optinteger(L, 2, 1000);
    impl->raiseOnTimeout = true;
    return suspend(L, impl, Wait::Expect);
}

// Sets no subject and no API name: the engine describes this wait from the count and the limit
// alone, as in "read(16) (1000 ms)". A time-out gives the script nil and is not an error.
int testRead(lua_State *L)
{
    auto *impl = scriptImpl(L);
    impl->readCount = luaL_checkinteger(L, 1);
    impl->waitTimeoutMs = luaL_optinteger(L, 2, 1000);
    return suspend(L, impl, Wait::Read);
}

// The time limit is the first argument here, since there is nothing else to pass. tReadLine(0)
// waits without a limit, and many tests use it to keep the body parked while they exercise a
// callback.
int testReadLine(lua_State *L)
{
    auto *impl = scriptImpl(L);
    impl->waitTimeoutMs = luaL_optinteger(L, 1, 1000);
    return suspend(L, impl, Wait::ReadLine);
}

int testSend(lua_State *L)
{
    auto *impl = scriptImpl(L);
    size_t size = 0;
    const char *text = luaL_checklstring(L, 1, &size);
    // The bytes wait here until poll() hands them out with Action::Send; the body goes on only
    // after sendFinished().
    impl->pendingSend = QByteArray(text, qsizetype(size));
    return suspend(L, impl, Wait::Sending);
}

// A send from inside onReceive: queued, as the API does it.
int testQueueSend(lua_State *L)
{
    auto *impl = scriptImpl(L);
    size_t size = 0;
    const char *text = luaL_checklstring(L, 1, &size);
    impl->outgoing.append({QByteArray(text, qsizetype(size)), scriptInnermostLine(L, 1)});
    // The byte count has to follow every change of the list.
    impl->outgoingBytes += qint64(size);
    return 0;
}

// Copies the received bytes that no wait has consumed yet into a Lua string. It takes nothing out
// of the window, so a script can print the rest and still read it.
int testWindow(lua_State *L)
{
    const QByteArray &rx = scriptImpl(L)->rx;
    lua_pushlstring(L, rx.constData(), size_t(rx.size()));
    return 1;
}

void installTestFunctions(lua_State *L)
{
    const struct
    {
        const char *name;
        lua_CFunction function;
    } functions[] = {{"tExpect", testExpect},           {"tExpectAny", testExpectAny},
                     {"tExpectRegex", testExpectRegex}, {"tRead", testRead},
                     {"tReadLine", testReadLine},       {"tSend", testSend},
                     {"tQueueSend", testQueueSend},     {"tWindow", testWindow}};
    for (const auto &f : functions) {
        // lua_setglobal() pops the function again, so the stack is level after each round. The
        // names become plain globals, which is why a script can call them without tripping over
        // the guard on undefined variables.
        lua_pushcfunction(L, f.function);
        lua_setglobal(L, f.name);
    }
}

// A run's end as the tables write it: the print output, or "!" and the failure
// reason.
void checkOutcome(const ScriptRun &run, const QString &result)
{
    // A failing QCOMPARE only leaves this helper, not the test that called it. Callers that do
    // more afterwards have to ask QTest::currentTestFailed().
    if (result.startsWith(QLatin1Char('!'))) {
        QCOMPARE(run.engine.state(), ScriptState::Failed);
        QCOMPARE(run.engine.finishReason(), result.mid(1));
    } else {
        QCOMPARE(run.engine.state(), ScriptState::Passed);
        // Compares the whole list, so a script that prints a second line fails as well.
        QCOMPARE(run.prints(), QStringList{result});
    }
}

// Deep recursion ends at the heap or at Lua's stack limit, whichever comes first.
bool isResourceLimit(const QString &text)
{
    // The memory message is compared at the end of the text, so it is also found behind a prefix
    // such as "onStop: ".
    return text.endsWith(QLatin1String("not enough memory")) ||
           text.contains(QLatin1String("stack overflow"));
}

// The engine tests reach waits through the functions above.
struct Run : ScriptRun
{
    // The hook puts the functions into each state the fixture sets up, so a Run can be started
    // again and still has them.
    Run() { install = installTestFunctions; }
};

} // namespace

// Each test creates its own Run, so engines, clocks and outputs are not shared. The default
// QLocale is shared by the process, and the tests that switch it to get grouped digits set it back
// to the C locale. Slots ending in _data supply the rows for the slot of the same name.
class TestScriptEngine : public QObject
{
    Q_OBJECT

private slots:
    void loadLimits();
    void loadSyntaxError();
    void lifecycleAndOnStop();
    void errorWithCallerLines();
    void errorValues_data();
    void errorValues();
    void slicesAndEndlessBody();
    void unpausableFault_data();
    void unpausableFault();
    void callbackBudget_data();
    void callbackBudget();
    void timeLimits_data();
    void timeLimits();
    void pollEndsCallbacksWithItsSlice();
    void costlyCallsEndTheSlice_data();
    void costlyCallsEndTheSlice();
    void outputCountsTowardTheSlice_data();
    void outputCountsTowardTheSlice();
    void memoryBomb();
    void memoryBounds_data();
    void memoryBounds();
    void callbackFaults_data();
    void callbackFaults();
    void onStopFaults_data();
    void onStopFaults();
    void allocatorLimit();
    void deepRecursion_data();
    void deepRecursion();
    void panicOutsideProtectedCall();
    void sandboxGlobals_data();
    void sandboxGlobals();
    void portObject();
    void outputLimits();
    void sendsAndSendFinished();
    void sendInFlightHoldsOnlySends();
    void onReceiveSendQueue();
    void waits_data();
    void waits();
    void waitTimeouts();
    void windowAndBacklog();
    void matchingIsStreamIndependent_data();
    void matchingIsStreamIndependent();
    void regexMatchLimit();
    void slicedRegexSearchIsOneSearch();
    void waitingForAndDeadline();
    void stripPosition_data();
    void stripPosition();
    void checkSyntax();
    void hintsFromRealMessages_data();
    void hintsFromRealMessages();
    void suggestions();
    void displayText_data();
    void displayText();
    void apiNames();
};

void TestScriptEngine::loadLimits()
{
    // Exactly the limit loads; one byte more is refused without a line.
    Run exact;
    // Ends by opening a comment, so the padding after it has no meaning for Lua and the source
    // stays valid at any length.
    const QString body = QStringLiteral("return 1 --");
    QString source = body + QString(ScriptEngine::kMaxSourceBytes - body.size(), QLatin1Char('x'));
    QVERIFY(exact.load(source));
    // -1 says that there is no line to show; a success and a refusal for size both leave it so.
    QCOMPARE(exact.loadLine, -1);

    Run over;
    QVERIFY(!over.load(source + QLatin1Char('x')));
    QCOMPARE(over.loadError, QStringLiteral("The script is larger than 256 KB."));
    QCOMPARE(over.loadLine, -1);

    // A multi-byte character counts with its UTF-8 length.
    Run wide;
    // Half as many characters as the limit, but two bytes each in UTF-8: they fill the limit
    // exactly, and the 11 bytes of the body go over it. A check that counted characters would let
    // this through.
    QVERIFY(!wide.load(body + QString(ScriptEngine::kMaxSourceBytes / 2, QChar(0x00E9))));

    Run running;
    // The unreported send keeps the run alive, so the second load meets an engine that is busy.
    QVERIFY(running.start(QStringLiteral("tSend('x')")));
    QCOMPARE(running.engine.poll().action, Action::Send);
    QString error;
    int line = 0;
    QVERIFY(
        !running.engine.load({QStringLiteral("b"), QStringLiteral("return")}, {}, &error, &line));
    QCOMPARE(error, QStringLiteral("A script is already running."));
    QCOMPARE(line, -1);
    QVERIFY(running.engine.isRunning());
    // The refused load must not have touched the script in progress: once its send is reported, it
    // runs to its normal end.
    running.engine.sendFinished(true, QString());
    QCOMPARE(running.pump(), Action::Done);
    QCOMPARE(running.engine.state(), ScriptState::Passed);
}

void TestScriptEngine::loadSyntaxError()
{
    Run run;
    QVERIFY(!run.load(QStringLiteral("a = 1\n\n\n\n\n\nif then\n")));
    QCOMPARE(run.loadLine, 7);
    // Lua puts "script:7:" in front of its message; the engine takes that off and returns the
    // number separately.
    QVERIFY(!run.loadError.startsWith(QLatin1String("script:")));
    QVERIFY2(run.loadError.contains(QLatin1String("near 'then'")), qPrintable(run.loadError));
    QCOMPARE(run.engine.state(), ScriptState::Idle);
    QVERIFY(!run.engine.impl()->lua);

    // Only text chunks: bytecode is refused.
    Run binary;
    // Lua recognises precompiled chunks by the escape character in front, so these four characters
    // are enough to have the source refused as binary.
    QVERIFY(!binary.load(QStringLiteral("\x1bLua")));
    QVERIFY2(binary.loadError.contains(QLatin1String("binary")), qPrintable(binary.loadError));
}

void TestScriptEngine::lifecycleAndOnStop()
{
    Run run;
    // onStop receives the result as a word and the reason. The brackets make the empty reason of a
    // passed run visible in the output.
    QVERIFY(run.start(QStringLiteral("onStop(function(word, reason) print(word, '[' .. reason .. "
                                     "']') end)\nreturn")));
    QCOMPARE(run.pump(), Action::Done);
    QCOMPARE(run.engine.state(), ScriptState::Passed);
    QCOMPARE(run.engine.finishReason(), QString());
    QCOMPARE(run.engine.errorLine(), -1);
    QCOMPARE(run.prints(), QStringList{QStringLiteral("passed\t[]")});
    // Closed already when poll() returns Done, so nothing may use the lua_State of a finished run.
    QVERIFY(!run.engine.impl()->lua);

    // stop() of a finished run changes nothing.
    run.engine.stop(QStringLiteral("late"));
    QCOMPARE(run.engine.state(), ScriptState::Passed);
    QCOMPARE(run.engine.finishReason(), QString());

    Run stopped;
    QVERIFY(stopped.start(
        QStringLiteral("onStop(function(word, reason) print(word, reason) end)\ntReadLine(0)")));
    QCOMPARE(stopped.pump(), Action::Idle);
    QVERIFY(stopped.engine.isRunning());
    // Only the fixture's clock moves; the 250 ms show up as the run's duration below.
    stopped.now += 250;
    // stop() runs onStop before it returns, without another poll. Its output then has to be
    // fetched with collect().
    stopped.engine.stop(QStringLiteral("stopped by the user"));
    stopped.collect();
    QCOMPARE(stopped.engine.state(), ScriptState::Stopped);
    QCOMPARE(stopped.engine.finishReason(), QStringLiteral("stopped by the user"));
    QCOMPARE(stopped.prints(), QStringList{QStringLiteral("stopped\tstopped by the user")});
    QCOMPARE(stopped.engine.elapsedMs(), 250);
    // Polling after the end is allowed and keeps answering Done.
    QCOMPARE(stopped.engine.poll().action, Action::Done);

    // A failing onStop adds a warning and keeps the result.
    Run failingStop;
    QVERIFY(failingStop.start(QStringLiteral("onStop(function() error('late') end)\nreturn")));
    failingStop.pump();
    QCOMPARE(failingStop.engine.state(), ScriptState::Passed);
    // The position that Lua puts in front of the message is left out here, as it is in a run's
    // failure reason.
    QCOMPARE(failingStop.texts(ScriptOutput::Kind::Warning),
             QStringList{QStringLiteral("onStop: late")});
}

void TestScriptEngine::errorWithCallerLines()
{
    Run run;
    QVERIFY(run.start(QStringLiteral("local function inner()\n"
                                     "  local x = 1\n"
                                     "  error('broken')\n"
                                     "end\n"
                                     "\n"
                                     "\n"
                                     "\n"
                                     "local function outer()\n"
                                     "  inner()\n"
                                     "end\n"
                                     "\n"
                                     "outer()\n")));
    QCOMPARE(run.pump(), Action::Done);
    QCOMPARE(run.engine.state(), ScriptState::Failed);
    QCOMPARE(run.engine.finishReason(), QStringLiteral("broken"));
    QCOMPARE(run.engine.errorLine(), 3);
    const QStringList errors = run.texts(ScriptOutput::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first(), QStringLiteral("broken\ncalled from line 9\ncalled from line 12"));
    // The output entry has its own line field, which agrees with errorLine().
    QCOMPARE(run.output.last().line, 3);

    // Deeper than five frames: five caller lines only.
    Run deep;
    // f(8) calls itself down to f(0), where the error is raised. That leaves nine callers, eight
    // times f and the main chunk, of which the report keeps the five innermost.
    QVERIFY(deep.start(QStringLiteral("local function f(n)\n  if n == 0 then error('x') end\n  "
                                      "f(n - 1)\nend\nf(8)\n")));
    deep.pump();
    QCOMPARE(deep.texts(ScriptOutput::Kind::Error).first().count(QLatin1String("called from")), 5);
}

void TestScriptEngine::errorValues_data()
{
    // A value that is not a string gets no position from Lua, and neither does a text raised with
    // level 0. The expected lines show that the engine finds the line by another way than the
    // message.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("line");
    QTest::newRow("table") << "\nerror({})"
                           << "(error object is a table value)" << 2;
    QTest::newRow("integer") << "error(42)"
                             << "42" << 1;
    QTest::newRow("float") << "error(1.5)"
                           << "1.5" << 1;
    QTest::newRow("nil") << "\n\nerror(nil)"
                         << "nil" << 3;
    QTest::newRow("boolean") << "error(true)"
                             << "(error object is a boolean value)" << 1;
    QTest::newRow("no position") << "\nerror('plain', 0)"
                                 << "plain" << 2;
    // The reason goes through the same display form as the output, so a carriage return becomes
    // the four characters \x0D.
    QTest::newRow("control bytes") << "error('a\\rb', 0)"
                                   << "a\\x0Db" << 1;
}

void TestScriptEngine::errorValues()
{
    QFETCH(QString, source);
    QFETCH(QString, reason);
    QFETCH(int, line);
    Run run;
    QVERIFY(run.start(source));
    run.pump();
    QCOMPARE(run.engine.state(), ScriptState::Failed);
    QCOMPARE(run.engine.finishReason(), reason);
    QCOMPARE(run.engine.errorLine(), line);
}

void TestScriptEngine::slicesAndEndlessBody()
{
    // About 3,000,000 instructions: at least two slices end with Again.
    Run run;
    // The sum of 1 to 1,000,000 is 1,000,000 * 1,000,001 / 2 = 500,000,500,000. The exact result
    // shows that the pauses between slices lose nothing.
    QVERIFY(
        run.start(QStringLiteral("local x = 0\nfor i = 1, 1000000 do x = x + i end\nprint(x)")));
    int again = 0;
    // The limit of 100 polls keeps the test from hanging if the script never ends.
    for (int i = 0; i < 100 && run.engine.isRunning(); ++i)
        again += run.engine.poll().action == Action::Again ? 1 : 0;
    run.collect();
    QVERIFY2(again >= 2, qPrintable(QString::number(again)));
    QCOMPARE(run.engine.state(), ScriptState::Passed);
    QCOMPARE(run.prints(), QStringList{QStringLiteral("500000500000")});

    // An endless loop, also one inside pcall, yields every slice, never fails
    // for running long, and ends by stop().
    for (const QString &source : {QStringLiteral("while true do end"),
                                  QStringLiteral("pcall(function() while true do end end)")}) {
        Run endless;
        QVERIFY(endless.start(source));
        for (int i = 0; i < 40; ++i) {
            // Again each time: the loop inside pcall has to be paused as well, which works only if
            // the pause passes through pcall without being caught as an error.
            QCOMPARE(endless.engine.poll().action, Action::Again);
            QCOMPARE(endless.engine.deadline(), 0);
        }
        QVERIFY(endless.engine.isRunning());
        // The body is paused in the middle of its loop at this point, so stopping must not depend
        // on the script reaching a wait.
        endless.engine.stop(QStringLiteral("stopped by the user"));
        QCOMPARE(endless.engine.state(), ScriptState::Stopped);
    }
}

void TestScriptEngine::unpausableFault_data()
{
    // table.sort and string.gsub are C functions that call back into Lua, and Lua cannot yield
    // across such a call. The engine can only end the run there, and the expected line is that of
    // the running loop.
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("line");
    QTest::newRow("sort comparator") << "local t = {3, 1, 2}\n"
                                        "table.sort(t, function(a, b)\n"
                                        "  while true do end\n"
                                        "end)\n"
                                     << 3;
    // Caught by pcall, the fault still ends the run before the next line runs.
    QTest::newRow("caught by pcall") << "local t = {3, 1, 2}\n"
                                        "local ok = pcall(table.sort, t, function(a, b)\n"
                                        "  while true do end\n"
                                        "end)\n"
                                        "print('went on')\n"
                                     << 3;
    // The handler of xpcall would print the message if it were called. The test demands empty
    // output, so neither the handler nor the line after it may run.
    QTest::newRow("caught by xpcall") << "local t = {3, 1, 2}\n"
                                         "local ok = xpcall(table.sort, function(m) print(m) "
                                         "return m end, t, function(a, b)\n"
                                         "  while true do end\n"
                                         "end)\n"
                                         "print('went on')\n"
                                      << 3;
    // Each inner pcall catches an error and the outer loop starts the next one. The fault
    // therefore has to come again until it has left the comparator.
    QTest::newRow("caught in comparator") << "local t = {3, 1, 2}\n"
                                             "table.sort(t, function(a, b)\n"
                                             "  while true do pcall(function() while true do end "
                                             "end) end\n"
                                             "end)\n"
                                          << 3;
    QTest::newRow("gsub replacement") << "local s = ('x'):gsub('x', function()\n"
                                         "  local n = 0\n"
                                         "  while true do n = n + 1 end\n"
                                         "end)\n"
                                      << 3;
}

void TestScriptEngine::unpausableFault()
{
    QFETCH(QString, source);
    QFETCH(int, line);
    Run run;
    QVERIFY(run.start(source));
    run.pump(100);
    QCOMPARE(run.engine.state(), ScriptState::Failed);
    QCOMPARE(run.engine.finishReason(),
             QStringLiteral("ran too long where it cannot pause (inside a function called by "
                            "table.sort, string.gsub or a metamethod)"));
    QCOMPARE(run.engine.errorLine(), line);
    // Covers 'went on' and the xpcall handler alike: script code must not get to print after the
    // fault.
    QVERIFY(run.prints().isEmpty());
}

void TestScriptEngine::callbackBudget_data()
{
    // The text goes into the body of onReceive. The pcall and xpcall rows catch whatever is raised
    // inside and carry on, so one ordinary error would not end them.
    QTest::addColumn<QString>("callback");
    QTest::newRow("plain") << "while true do end";
    QTest::newRow("pcall") << "while true do pcall(function() while true do end end) end";
    QTest::newRow("xpcall") << "while true do xpcall(function() while true do end end, "
                               "function(m) print('handler'); return m end) end";
}

void TestScriptEngine::callbackBudget()
{
    QFETCH(QString, callback);
    // The expected message writes 10,000,000 with commas, which comes from the default locale of
    // this row.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Run run;
    QVERIFY(run.start(
        QStringLiteral("onReceive(function(data)\n  %1\nend)\ntReadLine(0)").arg(callback)));
    // The first pump only registers the callback and parks the body in tReadLine(0). The callback
    // starts with the poll that follows feed().
    QCOMPARE(run.pump(), Action::Idle);
    run.engine.feed("x", QString());
    run.pump(10);
    // Set back before the results are compared, since a failing QCOMPARE returns from the test at
    // once.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(run.engine.state(), ScriptState::Failed);
    QCOMPARE(run.engine.finishReason(),
             QStringLiteral("onReceive ran for more than 10,000,000 instructions without "
                            "returning"));
    // The callback text is placed on the second line of the script, below the call of onReceive.
    QCOMPARE(run.engine.errorLine(), 2);
    QVERIFY(!run.prints().contains(QStringLiteral("handler")));
}

void TestScriptEngine::timeLimits_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("context"); // where the costly code runs: 0 body, 1 onReceive, 2 onStop
    QTest::addColumn<qint64>("limitMs");
    QTest::addColumn<QString>("failure"); // the reason, or the onStop warning; empty: runs on
    const QString tooLong =
        QStringLiteral("ran too long where it cannot pause (inside a function called by "
                       "table.sort, string.gsub or a metamethod)");
    const QString budget =
        QStringLiteral("%1 ran for more than 10,000,000 instructions without returning");
    // Two lazy repetitions over 3000 letters and no b to find: for each start the first one tries
    // each length, and for each of these the second runs to the end, some 4.5 billion steps in a
    // single call. The limit has to be noticed inside that call, not after it.
    const QString search = QStringLiteral("string.find(string.rep('a', 3000), 'a-a-b')");
    // The plain body can be paused, so its 10 ms are the length of a slice and no failure follows.
    // The other rows run where pausing is impossible or in a callback, and get 80 ms before they
    // are ended.
    QTest::newRow("loop in the body")
        << QStringLiteral("while true do end") << 0 << qint64(10) << QString();
    QTest::newRow("loop in a sort comparator")
        << QStringLiteral("table.sort({3, 2, 1}, function() while true do end end)") << 0
        << qint64(80) << tooLong;
    QTest::newRow("pattern search in the body") << search << 0 << qint64(80) << tooLong;
    QTest::newRow("loop in onReceive")
        << QStringLiteral("onReceive(function() while true do end end)\nidle()") << 1 << qint64(80)
        << budget.arg(QLatin1String("onReceive"));
    QTest::newRow("pattern search in onReceive")
        << QStringLiteral("onReceive(function() %1 end)\nidle()").arg(search) << 1 << qint64(80)
        << budget.arg(QLatin1String("onReceive"));
    QTest::newRow("loop in onStop")
        << QStringLiteral("onStop(function() while true do end end)\nidle()") << 2 << qint64(80)
        << QStringLiteral("onStop: ") + budget.arg(QLatin1String("onStop"));
}

void TestScriptEngine::timeLimits()
{
    QFETCH(QString, source);
    QFETCH(int, context);
    QFETCH(qint64, limitMs);
    QFETCH(QString, failure);
    // Every look at the budget clock moves it by 1 ms, as on a machine where the
    // work between two looks takes that long: the time limits end the code long
    // before the instruction counts would.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Run run;
    qint64 looks = 0;
    // The clock counts in nanoseconds, so 1,000,000 per look makes 1 ms. The time in these tests
    // depends on the number of looks alone, not on the speed of the machine.
    run.engine.setBudgetClock([&looks] { return ++looks * 1000000; });
    QVERIFY(run.start(source));
    // The set-up runs until the script is idle, so the looks it costs are not counted in the
    // measurement below.
    if (context != 0)
        QCOMPARE(run.pump(), Action::Idle);
    if (context == 1)
        run.engine.feed("x", QString());
    const qint64 looksBefore = looks;
    const qint64 workBefore = run.engine.impl()->workCounted;
    Action action = Action::Done;
    // onStop runs inside stop(), so this row needs no poll, and its action stays at the initial
    // Done.
    if (context == 2)
        run.engine.stop(QStringLiteral("stopped by the user"));
    else
        action = run.engine.poll().action;
    run.collect();
    QLocale::setDefault(QLocale::c());
    // The code ran until the clock passed its limit and stopped at that look; the
    // poll looks up to twice itself before a callback starts.
    const qint64 spentMs = looks - looksBefore;
    QVERIFY2(spentMs >= limitMs && spentMs <= limitMs + 3, qPrintable(QString::number(spentMs)));
    // The work stays below a quarter of the instruction limit that applies, which shows that the
    // clock ended the code and not the count.
    const qint64 work = run.engine.impl()->workCounted - workBefore;
    QVERIFY2(work < (limitMs == 10 ? ScriptEngine::kSliceInstructions
                                   : ScriptEngine::kUnpausableInstructions) /
                        4,
             qPrintable(QString::number(work)));
    if (failure.isEmpty()) {
        QCOMPARE(action, Action::Again);
        QVERIFY(run.engine.isRunning());
    } else if (context == 2) {
        // A fault in onStop does not turn the stopped run into a failed one; it only leaves the
        // warning.
        QCOMPARE(run.engine.state(), ScriptState::Stopped);
        QCOMPARE(run.warnings(), QStringList{failure});
    } else {
        QCOMPARE(action, Action::Done);
        QCOMPARE(run.engine.state(), ScriptState::Failed);
        QCOMPARE(run.engine.finishReason(), failure);
    }
}

void TestScriptEngine::pollEndsCallbacksWithItsSlice()
{
    // With every look at the budget clock 1 ms, a poll starts no further onReceive
    // call once 10 ms of it have passed; the next poll goes on with the rest, in order.
    Run run;
    qint64 looks = 0;
    run.engine.setBudgetClock([&looks] { return ++looks * 1000000; });
    QVERIFY(run.start(QStringLiteral("onReceive(function(d) print(d) end)\nidle()")));
    QCOMPARE(run.pump(), Action::Idle);
    QStringList all;
    // Twenty chunks wait for one callback each. A slice lasts for about ten looks at the clock, so
    // one poll cannot handle them all.
    for (int i = 0; i < 20; ++i) {
        run.engine.feed(QByteArray::number(i), QString());
        all.append(QString::number(i));
    }
    const qint64 looksBefore = looks;
    // The body itself is only idling. Again comes from the chunks still waiting, and the deadline
    // of 0 below tells the runner to poll on without a pause.
    QCOMPARE(run.engine.poll().action, Action::Again);
    run.collect();
    QVERIFY2(looks - looksBefore <= ScriptEngine::kSliceMs + 2,
             qPrintable(QString::number(looks - looksBefore)));
    QVERIFY(!run.prints().isEmpty());
    QVERIFY(run.prints().size() < all.size());
    QCOMPARE(run.engine.deadline(), 0);
    QCOMPARE(run.pump(), Action::Idle);
    // All twenty in the order they were fed: a chunk must not be lost or repeated where one poll
    // stops and the next goes on.
    QCOMPARE(run.prints(), all);
    QVERIFY(run.engine.isRunning());
}

void TestScriptEngine::costlyCallsEndTheSlice_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("call"); // one native call over 8,000,000 bytes
    // Made once in the set-up and kept in a global, so that the loop measures the call and not the
    // making of the text. 8,000,000 bytes at 16 to an instruction count as 500,000.
    const QString text = QStringLiteral("s = string.rep('x', 8e6)");
    QTest::newRow("upper") << text << QStringLiteral("local u = s:upper()");
    QTest::newRow("utf8.len") << text << QStringLiteral("local n = utf8.len(s)");
    QTest::newRow("plain find") << text << QStringLiteral("local n = s:find('y', 1, true)");
    QTest::newRow("checksum") << text << QStringLiteral("local n = checksum('crc32', s)");
    // Needs digits, because tonumber() would give up at the first x and never walk through the
    // text.
    QTest::newRow("tonumber") << QStringLiteral("s = string.rep('1', 8e6)")
                              << QStringLiteral("local n = tonumber(s)");
}

void TestScriptEngine::costlyCallsEndTheSlice()
{
    QFETCH(QString, setup);
    QFETCH(QString, call);
    // What a native call handles counts toward the slice (16 bytes as one
    // instruction) and the hook looks at the slice right after the call: a slice
    // of 1,000,000 holds two calls over 8,000,000 bytes, however few instructions
    // they are. Each look at the budget clock moves it by 1 ms, so that a slice
    // that missed the calls still ends, after ten looks, with many more calls.
    Run run;
    qint64 looks = 0;
    run.engine.setBudgetClock([&looks] { return ++looks * 1000000; });
    QVERIFY(run.start(
        setup + QStringLiteral("\ncalls = 0\nwhile true do %1 calls = calls + 1 end").arg(call)));
    // Valid only as long as the run goes on. The loop in the script is endless, so the state
    // remains open for the whole test.
    lua_State *L = run.engine.impl()->lua;
    // Read between polls, while the body is paused; raw, past the sandbox's
    // guard on unknown globals.
    const auto calls = [L] {
        // Before the set-up has finished, the global does not exist; the raw access then yields
        // nil, which lua_tointeger() turns into 0.
        lua_pushglobaltable(L);
        lua_pushliteral(L, "calls");
        lua_rawget(L, -2);
        const qint64 n = lua_tointeger(L, -1);
        lua_pop(L, 2);
        return n;
    };
    // The set-up may take several slices of its own. The measurement starts once the loop has
    // finished a first call.
    for (int i = 0; i < 100 && calls() == 0; ++i)
        QCOMPARE(run.engine.poll().action, Action::Again);
    QVERIFY(calls() > 0);
    for (int i = 0; i < 3; ++i) {
        const qint64 before = calls();
        QCOMPARE(run.engine.poll().action, Action::Again);
        // Two calls fill a slice. The third allowed one covers a call that was begun in the slice
        // before and is counted in this one.
        QVERIFY2(calls() - before <= 3, qPrintable(QString::number(calls() - before)));
    }
    QVERIFY(run.engine.isRunning());
    run.collect();
}

void TestScriptEngine::outputCountsTowardTheSlice_data()
{
    // In the display form a byte of value 1 takes four characters, \x01, so 1,000,000 bytes grow
    // to 4,000,000 characters before the line is cut. The plain text does not grow but has to be
    // gone through just the same.
    QTest::addColumn<QString>("call"); // a line of output from 1,000,000 bytes of text
    QTest::newRow("print of control bytes") << QStringLiteral("print(s)");
    QTest::newRow("log of control bytes") << QStringLiteral("log(s)");
    QTest::newRow("print of several texts") << QStringLiteral("print(s, s, s)");
    QTest::newRow("print of plain text") << QStringLiteral("print(p)");
}

void TestScriptEngine::outputCountsTowardTheSlice()
{
    QFETCH(QString, call);
    // Turning a text into a line of output (the display form of its bytes, the line kept)
    // counts toward the slice as the library calls do, so the hook looks at the clock right
    // after each costly print. Each look at the budget clock moves it by 1 ms: a slice holds
    // about ten such prints, not the thousands the instruction count alone would let through.
    Run run;
    qint64 looks = 0;
    run.engine.setBudgetClock([&looks] { return ++looks * 1000000; });
    // The doubled backslash reaches Lua as '\1', the escape for the byte with value 1.
    QVERIFY(run.start(QStringLiteral("s = string.rep('\\1', 1e6)\np = string.rep('x', 1e6)\n"
                                     "calls = 0\nwhile true do %1 calls = calls + 1 end")
                          .arg(call)));
    lua_State *L = run.engine.impl()->lua;
    const auto calls = [L] {
        lua_pushglobaltable(L);
        lua_pushliteral(L, "calls");
        lua_rawget(L, -2);
        const qint64 n = lua_tointeger(L, -1);
        lua_pop(L, 2);
        return n;
    };
    for (int i = 0; i < 100 && calls() == 0; ++i)
        QCOMPARE(run.engine.poll().action, Action::Again);
    QVERIFY(calls() > 0);
    for (int i = 0; i < 3; ++i) {
        const qint64 before = calls();
        QCOMPARE(run.engine.poll().action, Action::Again);
        // About one look at the clock per print gives some ten prints in a slice. The extra three
        // leave room for the looks and calls at either end of it.
        QVERIFY2(calls() - before <= ScriptEngine::kSliceMs + 3,
                 qPrintable(QString::number(calls() - before)));
    }
    QVERIFY(run.engine.isRunning());
    run.collect();
}

void TestScriptEngine::memoryBomb()
{
    Run run;
    // The number added to each text makes every entry a string of its own, so the heap fills by
    // about 1000 bytes a round until Lua reports that memory is short.
    QVERIFY(run.start(QStringLiteral("local t = {}\nlocal i = 0\nwhile true do\n  i = i + 1\n  "
                                     "t[i] = string.rep('x', 1000) .. i\nend")));
    run.pump(100000);
    QCOMPARE(run.engine.state(), ScriptState::Failed);
    QCOMPARE(run.engine.finishReason(), QStringLiteral("not enough memory"));
    QVERIFY(run.engine.errorLine() >= 4);
    QVERIFY(!run.engine.impl()->lua);

    // A fresh run on the same engine works, with a fresh budget.
    QVERIFY(run.start(QStringLiteral("print(#string.rep('y', 10000000))")));
    run.pump();
    QCOMPARE(run.engine.state(), ScriptState::Passed);
    QCOMPARE(run.prints().last(), QStringLiteral("10000000"));

    // One block over the budget at once.
    Run huge;
    // A single request for 40,000,000 bytes, where the loop above crept up to the limit: the
    // allocator has to refuse a block for its size alone.
    QVERIFY(huge.start(QStringLiteral("local s = string.rep('x', 40000000)")));
    huge.pump();
    QCOMPARE(huge.engine.finishReason(), QStringLiteral("not enough memory"));
}

// Every way a script builds large strings or tables goes through the heap
// limit; the memory error is Lua's own, so pcall sees it and the run goes on.
void TestScriptEngine::memoryBounds_data()
{
    // The sizes are chosen around the limit: a string of 12,000,000 bytes fits, one of 36,000,000
    // or more does not.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("result"); // print output, or "!" and the failure reason
    QTest::newRow("concatenation") << "local s = 'x'\nwhile true do s = s .. s end"
                                   << "!not enough memory";
    QTest::newRow("rep huge count") << "local s = string.rep('x', 1 << 30)"
                                    << "!not enough memory";
    // 20,000,000 times two letters and 19,999,999 commas make 59,999,999 bytes, so the separators
    // count as well.
    QTest::newRow("rep with separator") << "local s = ('ab'):rep(20000000, ',')"
                                        << "!not enough memory";
    // Here the length itself overflows. Lua notices that before it asks for memory, hence the
    // different message.
    QTest::newRow("rep max integer") << "local s = string.rep('xy', math.maxinteger)"
                                     << "!resulting string too large";
    // The table holds ten references to one string of 4,000,000 bytes, which is well within the
    // limit. Only the joined result of 40,000,000 goes over it.
    QTest::newRow("table.concat") << "local t = {}\nlocal s = string.rep('x', 4000000)\n"
                                     "for i = 1, 10 do t[i] = s end\nlocal all = table.concat(t)"
                                  << "!not enough memory";
    QTest::newRow("format") << "local s = string.rep('x', 12000000)\n"
                               "local f = string.format('%s%s%s', s, s, s)"
                            << "!not enough memory";
    QTest::newRow("table growth") << "local t = {}\nfor i = 1, 1e9 do t[i] = i end"
                                  << "!not enough memory";
    // The failed request leaves the heap as it was, so the script can still build a smaller string
    // after pcall has caught the error.
    QTest::newRow("caught by pcall")
        << "local ok, e = pcall(string.rep, 'x', 40000000)\nprint(ok, e, #string.rep('y', 1000))"
        << "false\tnot enough memory\t1000";
    // Unpacking 100,000,000 values would need that many stack slots. Lua refuses this on its own
    // account and not as a memory error.
    QTest::newRow("unpack bounded") << "local t = table.unpack({}, 1, 1e8)"
                                    << "!too many results to unpack";
}

void TestScriptEngine::memoryBounds()
{
    QFETCH(QString, source);
    QFETCH(QString, result);
    Run run;
    QVERIFY(run.start(source));
    run.pump(100000);
    checkOutcome(run, result);
    // Needed because a comparison that fails in checkOutcome() returns only from there.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!run.engine.impl()->lua);
}

// Errors raised inside onReceive end the run with their own text; none of them
// reaches the program, and the next run on the engine works.
void TestScriptEngine::callbackFaults_data()
{
    QTest::addColumn<QString>("callback");
    QTest::addColumn<QString>("reason"); // empty: the heap or the stack limit, either is clean
    QTest::addColumn<int>("line");       // -2: not checked
    QTest::newRow("error") << "error('broken')"
                           << "broken" << 2;
    QTest::newRow("table error") << "error({})"
                                 << "(error object is a table value)" << 2;
    // The reason names the type of the value and does not call its __tostring. Calling it would
    // enter the endless loop while the error is being reported.
    QTest::newRow("endless __tostring")
        << "error(setmetatable({}, {__tostring = function() while true do end end}))"
        << "(error object is a table value)" << 2;
    QTest::newRow("memory bomb") << "local t = {}\n  while true do t[#t + 1] = string.rep('x', "
                                    "1000) .. #t end"
                                 << "not enough memory" << -2;
    QTest::newRow("concat bomb") << "local s = data\n  while true do s = s .. s end"
                                 << "not enough memory" << -2;
    QTest::newRow("caught memory error")
        << "local ok = pcall(string.rep, 'x', 40000000)\n  error(tostring(ok))"
        << "false" << 3;
    // The addition after the call keeps it from being a tail call, so each level really takes up
    // stack.
    QTest::newRow("stack overflow") << "local function f() return 1 + f() end\n  f()"
                                    << "" << -2;
}

void TestScriptEngine::callbackFaults()
{
    QFETCH(QString, callback);
    QFETCH(QString, reason);
    QFETCH(int, line);
    Run run;
    QVERIFY(run.start(
        QStringLiteral("onReceive(function(data)\n  %1\nend)\ntReadLine(0)").arg(callback)));
    // The body is parked without a time limit, so a failure from here on can only come from the
    // callback.
    QCOMPARE(run.pump(), Action::Idle);
    run.engine.feed("x", QString());
    run.pump(10);
    QCOMPARE(run.engine.state(), ScriptState::Failed);
    const QString got = run.engine.finishReason();
    if (reason.isEmpty())
        QVERIFY2(isResourceLimit(got), qPrintable(got));
    else
        QVERIFY2(got.contains(reason), qPrintable(got));
    if (line != -2)
        QCOMPARE(run.engine.errorLine(), line);
    QVERIFY(!run.engine.impl()->lua);
    // Started on the same engine. The 10,000,000 bytes also show that the heap of the failed run
    // is free again.
    QVERIFY(run.start(QStringLiteral("print(#string.rep('y', 10000000))")));
    run.pump();
    QCOMPARE(run.engine.state(), ScriptState::Passed);
}

// A failing onStop only adds a warning: the result of the run stands, the state
// is closed and the next run works.
void TestScriptEngine::onStopFaults_data()
{
    // The expected texts name onStop twice: the first is the prefix of the warning, the second
    // belongs to the message about the budget.
    QTest::addColumn<QString>("callback");
    QTest::addColumn<QString>("warning"); // empty: the heap or the stack limit
    QTest::newRow("endless loop")
        << "while true do end"
        << "onStop: onStop ran for more than 10,000,000 instructions without returning";
    QTest::newRow("endless inside pcall")
        << "while true do pcall(function() while true do end end) end"
        << "onStop: onStop ran for more than 10,000,000 instructions without returning";
    QTest::newRow("memory bomb") << "local s = 'x'\n  while true do s = s .. s end"
                                 << "onStop: not enough memory";
    QTest::newRow("stack overflow") << "local function f() return 1 + f() end\n  f()"
                                    << "";
    QTest::newRow("table error") << "error({})"
                                 << "onStop: (error object is a table value)";
}

void TestScriptEngine::onStopFaults()
{
    QFETCH(QString, callback);
    QFETCH(QString, warning);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Run run;
    QVERIFY(run.start(
        QStringLiteral("onStop(function(word)\n  %1\nend)\nprint('body')").arg(callback)));
    // The body prints and ends, so the run has passed before onStop starts. Both results below
    // have to stay as the body left them.
    run.pump(10);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(run.engine.state(), ScriptState::Passed);
    QCOMPARE(run.prints(), QStringList{QStringLiteral("body")});
    const QStringList warnings = run.warnings();
    // Exactly one warning: neither a budget fault raised again inside pcall nor the closing of the
    // state may add another.
    QCOMPARE(warnings.size(), 1);
    if (warning.isEmpty())
        QVERIFY2(isResourceLimit(warnings.first()), qPrintable(warnings.first()));
    else
        QCOMPARE(warnings.first(), warning);
    QVERIFY(!run.engine.impl()->lua);
    QVERIFY(run.start(QStringLiteral("print(#string.rep('y', 10000000))")));
    run.pump();
    QCOMPARE(run.engine.state(), ScriptState::Passed);
}

void TestScriptEngine::allocatorLimit()
{
    ScriptEngine::Impl::Heap heap;
    heap.limit = 100;
    // For a new block Lua passes the kind of object in the place of the old size. The count has to
    // be 60 afterwards; taking the tag for a size would subtract it.
    void *block = scriptAlloc(&heap, nullptr, LUA_TTABLE, 60);
    QVERIFY(block);
    QCOMPARE(heap.used, size_t(60));
    // Reaching the limit exactly is allowed; one byte more is refused and the
    // block stays as it was.
    block = scriptAlloc(&heap, block, 60, 100);
    QVERIFY(block);
    QCOMPARE(heap.used, size_t(100));
    // Growing from 100 to 101 would bring the total to 101. The caller keeps a valid block of 100
    // after a refusal, which the calls below go on to use.
    QVERIFY(!scriptAlloc(&heap, block, 100, 101));
    QCOMPARE(heap.used, size_t(100));
    // With the heap exactly full even a single new byte is refused.
    QVERIFY(!scriptAlloc(&heap, nullptr, LUA_TSTRING, 1));
    // Shrinking returns memory to the budget and must work with a full heap too.
    block = scriptAlloc(&heap, block, 100, 10);
    QVERIFY(block);
    QCOMPARE(heap.used, size_t(10));
    // A new size of 0 frees the block. The null that comes back is then the normal result and not
    // a failure.
    QCOMPARE(scriptAlloc(&heap, block, 10, 0), nullptr);
    QCOMPARE(heap.used, size_t(0));
    // Lua may also free a null block; this must not change the count.
    QCOMPARE(scriptAlloc(&heap, nullptr, LUA_TNIL, 0), nullptr);
    QCOMPARE(heap.used, size_t(0));
}

void TestScriptEngine::deepRecursion_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("atLoad");
    QTest::addColumn<QString>("message"); // empty: the heap or the stack limit, either is clean
    QTest::addColumn<int>("line");        // -1: the parser names no position for its C levels
    // The addition after the call prevents a tail call, and the ten locals make each frame larger.
    // Stack and heap therefore run out after far fewer levels.
    QTest::newRow("lua calls") << "local function f(n)\n  local a, b, c, d, e, g, h, i, j, k = 1, "
                                  "2, 3, 4, 5, 6, 7, 8, 9, 10 return f(n + 1) + a\nend\nf(1)"
                               << false << "" << 2;
    // Each level goes through string.gsub, a C function, so the limit on nested C calls is met
    // long before the one on Lua calls.
    QTest::newRow("c levels") << "local function f(s)\n  return (s:gsub('.', f))\nend\nf('x')"
                              << false << "stack overflow" << 2;
    // The parser calls itself for each open parenthesis, and 300 of them exceed its depth. The
    // source therefore fails while loading, before any code runs.
    QTest::newRow("nested source")
        << "x = " + QString(300, QLatin1Char('(')) + "1" + QString(300, QLatin1Char(')')) << true
        << "C stack overflow" << -1;
}

void TestScriptEngine::deepRecursion()
{
    QFETCH(QString, source);
    QFETCH(bool, atLoad);
    QFETCH(QString, message);
    QFETCH(int, line);
    Run run;
    // A source that fails to load has no run to look at, so message and line come from load() and
    // the test ends here.
    if (atLoad) {
        QVERIFY(!run.load(source));
        QVERIFY2(run.loadError.contains(message), qPrintable(run.loadError));
        QCOMPARE(run.loadLine, line);
        return;
    }
    QVERIFY(run.start(source));
    run.pump(100000);
    QCOMPARE(run.engine.state(), ScriptState::Failed);
    const QString reason = run.engine.finishReason();
    if (message.isEmpty())
        QVERIFY2(isResourceLimit(reason), qPrintable(reason));
    else
        QVERIFY2(reason.contains(message), qPrintable(reason));
    QCOMPARE(run.engine.errorLine(), line);
}

void TestScriptEngine::panicOutsideProtectedCall()
{
    Run run;
    QVERIFY(run.start(QStringLiteral("onStop(function() print('onStop ran') end)\ntReadLine(0)")));
    QCOMPARE(run.pump(), Action::Idle);
    ScriptEngine::Impl *impl = run.engine.impl();
    lua_State *L = impl->lua;
    // Raises an error with no protected call around it, which Lua answers by calling its panic
    // function. enter() has to bring control back from there; by default Lua would abort the
    // process.
    impl->enter([L] {
        lua_pushliteral(L, "boom");
        lua_error(L);
    });
    run.collect();
    QCOMPARE(run.engine.state(), ScriptState::Failed);
    QCOMPARE(run.engine.finishReason(), QStringLiteral("Lua panic: boom"));
    QVERIFY(!impl->lua);
    // onStop is skipped, because the state cannot be relied on to run script code after a panic.
    QVERIFY(run.prints().isEmpty());
    QCOMPARE(run.engine.poll().action, Action::Done);
    // The engine takes the next run as usual.
    QVERIFY(run.start(QStringLiteral("print('again')")));
    run.pump();
    QCOMPARE(run.engine.state(), ScriptState::Passed);

    // Closing the state after a panic runs no script code: neither a pending
    // to-be-closed variable nor a finalizer that a metatable got after the fact.
    Run pending;
    // Lua marks an object for finalizing when its metatable is set, and only if __gc is there by
    // then. Here it is added later, while the variable x stays open because the body is parked in
    // tReadLine(0).
    QVERIFY(pending.start(QStringLiteral(
        "local mt = {}\nkeep = setmetatable({}, mt)\nmt.__gc = function() print('gc') end\n"
        "local x <close> = setmetatable({}, {__close = function() print('closed') end})\n"
        "tReadLine(0)")));
    QCOMPARE(pending.pump(), Action::Idle);
    lua_State *P = pending.engine.impl()->lua;
    pending.engine.impl()->enter([P] {
        lua_pushliteral(P, "late");
        lua_error(P);
    });
    pending.collect();
    QCOMPARE(pending.engine.finishReason(), QStringLiteral("Lua panic: late"));
    QVERIFY(pending.prints().isEmpty());
}

void TestScriptEngine::sandboxGlobals_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("result"); // print output, or "!" and the failure reason
    QTest::newRow("load removed") << "local f = load"
                                  << "!variable 'load' is not defined";
    QTest::newRow("os absent") << "local t = os.time()"
                               << "!variable 'os' is not defined";
    // The names that Lua's standard library or its usual interpreter would provide are reported
    // like any misspelt variable.
    for (const char *name : {"io", "debug", "package", "coroutine", "dofile", "loadfile",
                             "collectgarbage", "require", "warn"})
        QTest::newRow(name)
            << QStringLiteral("local x = %1").arg(QLatin1String(name))
            << QStringLiteral("!variable '%1' is not defined").arg(QLatin1String(name));
    QTest::newRow("string.dump") << "print(string.dump == nil)"
                                 << "true";
    QTest::newRow("assign and read") << "x = 1\nprint(x)"
                                     << "1";
    // Assigning nil counts as declaring the name, so reading it afterwards gives nil and no error.
    // This is what the hint for unknown variables recommends.
    QTest::newRow("assign nil declares") << "y = nil\nprint(y)"
                                         << "nil";
    // rawget goes past the metatable of the globals, which is where the guard sits, and gives a
    // script a way to test for a name without an error.
    QTest::newRow("rawget") << "print(rawget(_G, 'nothing'))"
                            << "nil";
    // The guard concerns variable names, which are strings; other keys read as nil as in any
    // table.
    QTest::newRow("non-string key") << "print(_G[1])"
                                    << "nil";
    QTest::newRow("libraries") << "print(type(string), type(table), type(math), type(utf8))"
                               << "table\ttable\ttable\ttable";
    // Refused when the metatable is set, since a finalizer would run at a moment that neither the
    // script nor the engine chooses.
    QTest::newRow("gc refused") << "setmetatable({}, {__gc = function() end})"
                                << "!__gc is not available in scripts";
    QTest::newRow("setmetatable bad table") << "setmetatable(1, {})"
                                            << "!bad argument #1 to 'setmetatable' (table "
                                               "expected, got number)";
    QTest::newRow("setmetatable no metatable") << "setmetatable({})"
                                               << "!bad argument #2 to 'setmetatable' (nil or "
                                                  "table expected, got no value)";
    QTest::newRow("protected metatable")
        << "local t = setmetatable({}, {__metatable = 'locked'})\nsetmetatable(t, {})"
        << "!cannot change a protected metatable";
    // Passing nil is allowed and removes the metatable, and the table itself is returned, as in
    // the standard function.
    QTest::newRow("setmetatable result") << "local t = {}\nprint(setmetatable(t, nil) == t)"
                                         << "true";
    // Lua ignores a __gc that is added after the metatable was set, so the table is collected
    // without printing and only 'end' appears.
    QTest::newRow("gc added later") << "local mt = {}\nlocal t = setmetatable({}, mt)\n"
                                       "mt.__gc = function() print('gc') end\nt = nil\nprint('end')"
                                    << "end";
    QTest::newRow("index allowed")
        << "local t = setmetatable({}, {__index = function() return 5 end})\nprint(t.a)"
        << "5";
    QTest::newRow("xpcall handler")
        << "print(xpcall(function() error('e', 0) end, function(m) return 'h:' .. m end))"
        << "false\th:e";
    // Arguments after the handler go to the called function: print is the handler here, and 2 and
    // 3 are added.
    QTest::newRow("xpcall results") << "print(xpcall(function(a, b) return a + b end, print, 2, 3))"
                                    << "true\t5";
    QTest::newRow("xpcall needs handler") << "xpcall(print)"
                                          << "!bad argument #2 to 'xpcall' (function expected, "
                                             "got no value)";
    // The wait pauses the body from within xpcall and ends after 5 ms with nil. xpcall has to be
    // able to resume after such a pause, or the script would fail here.
    QTest::newRow("wait inside xpcall")
        << "print(xpcall(function() return tReadLine(5) end, print))"
        << "true\tnil";
}

void TestScriptEngine::sandboxGlobals()
{
    QFETCH(QString, source);
    QFETCH(QString, result);
    Run run;
    QVERIFY(run.start(source));
    run.pump();
    checkOutcome(run, result);
    if (QTest::currentTestFailed())
        return;
}

void TestScriptEngine::portObject()
{
    ScriptPortInfo port;
    port.portName = QStringLiteral("COM7");
    port.mode = QStringLiteral("TCP client");
    Run run;
    // Unknown fields of port read as nil, unlike unknown globals. getmetatable() gives false
    // instead of the real metatable, so a script cannot get at it and change the object through
    // it.
    QVERIFY(run.start(QStringLiteral("print(tostring(port), port.name, port.mode, port.other, "
                                     "getmetatable(port))\nport.name = 'x'"),
                      port));
    run.pump();
    QCOMPARE(run.prints(), QStringList{QStringLiteral("port: COM7\tCOM7\tTCP client\tnil\tfalse")});
    QCOMPARE(run.engine.finishReason(), QStringLiteral("port is read-only"));
    QCOMPARE(run.engine.errorLine(), 2);
}

void TestScriptEngine::outputLimits()
{
    Run run;
    // 1501 lines are printed. The first 1000 are kept and the other 501 only counted; the error
    // and the closing warning are added on top, which makes 1002 entries.
    QVERIFY(run.start(QStringLiteral("for i = 1, 1500 do print(i) end\nprint(string.rep('z', "
                                     "20000))\nerror('after')")));
    run.pump();
    QCOMPARE(run.output.size(), 1002);
    QCOMPARE(run.output.at(999).text, QStringLiteral("1000"));
    QCOMPARE(run.output.at(1000).kind, ScriptOutput::Kind::Error);
    QCOMPARE(run.output.at(1000).text, QStringLiteral("after"));
    QCOMPARE(run.output.at(1001).kind, ScriptOutput::Kind::Warning);
    QCOMPARE(run.output.at(1001).text, QStringLiteral("Too much output; lines left out: 501"));

    Run longLine;
    QVERIFY(longLine.start(QStringLiteral("print(string.rep('z', 20000))")));
    longLine.pump();
    // The cut line keeps 16383 characters and an ellipsis, 16384 in all.
    QCOMPARE(longLine.prints().first(), QString(16383, QLatin1Char('z')) + QChar(0x2026));

    Run timed;
    // No data arrives, so tRead() runs into its limit of 300 ms, and the second entry carries the
    // time at which it was printed.
    QVERIFY(timed.start(QStringLiteral("print('a')\ntRead(1, 300)\nprint('b')")));
    timed.pump();
    QCOMPARE(timed.output.at(0).elapsedMs, 0);
    QCOMPARE(timed.output.at(1).elapsedMs, 300);
}

void TestScriptEngine::sendsAndSendFinished()
{
    Run run;
    QVERIFY(run.start(
        QStringLiteral("tSend('one')\nprint(pcall(function() tSend('two') end))\ntSend('three')")));
    ScriptEngine::PollResult result = run.engine.poll();
    QCOMPARE(result.action, Action::Send);
    QCOMPARE(result.bytes, QByteArray("one"));
    // Until the runner reports the send, nothing moves.
    QCOMPARE(run.engine.poll().action, Action::Idle);
    QCOMPARE(run.engine.deadline(), -1);
    QCOMPARE(run.engine.waitingFor(), QStringLiteral("sending"));
    run.engine.sendFinished(true, QString());
    result = run.engine.poll();
    QCOMPARE(result.bytes, QByteArray("two"));
    // An empty reason is replaced by the general text that the port did not accept the data. The
    // failure is raised inside the script, so pcall catches it, with its position in front, and
    // the body goes on.
    run.engine.sendFinished(false, QString());
    result = run.engine.poll();
    QCOMPARE(result.bytes, QByteArray("three"));
    run.engine.sendFinished(false, QStringLiteral("The connection is not open."));
    run.pump();
    QCOMPARE(run.prints(), QStringList{QStringLiteral(
                               "false\tscript:2: send failed: the port did not accept the data")});
    QCOMPARE(run.engine.state(), ScriptState::Failed);
    QCOMPARE(run.engine.finishReason(), QStringLiteral("send failed: The connection is not open."));
    QCOMPARE(run.engine.errorLine(), 3);
    // A report without a send in flight is ignored.
    run.engine.sendFinished(true, QString());
    QCOMPARE(run.engine.state(), ScriptState::Failed);
}

void TestScriptEngine::sendInFlightHoldsOnlySends()
{
    // An onReceive send is out and not yet reported: the body's time-out still
    // ends, onReceive still runs, and the next sends wait their turn in order.
    Run run;
    // The body waits in tExpect() with a limit of 100 ms from the start at 1000. The fed letters
    // do not match it, so they only wake the callback.
    QVERIFY(run.start(QStringLiteral("onReceive(function(d) print('got', d) tQueueSend('<' .. d "
                                     ".. '>') end)\n"
                                     "print(tExpect('never', 100, true))\n"
                                     "tSend('body')\n"
                                     "print('sent')")));
    QCOMPARE(run.pump(100, false), Action::Idle);
    run.engine.feed("a", QString());
    // This send is left without a report on purpose; the test calls sendFinished() only after the
    // body's time-out.
    ScriptEngine::PollResult result = run.engine.poll();
    QCOMPARE(result.action, Action::Send);
    QCOMPARE(result.bytes, QByteArray("<a>"));
    run.engine.feed("b", QString());
    // The chunk "b" is waiting for the callback, so a poll is due at once although a send is out.
    QCOMPARE(run.engine.deadline(), 0);
    // The callback runs and queues its reply, but the poll answers Idle: one send at a time.
    QCOMPARE(run.engine.poll().action, Action::Idle);
    run.collect();
    QCOMPARE(run.prints(), (QStringList{QStringLiteral("got\ta"), QStringLiteral("got\tb")}));
    // The expect's limit is the next deadline, not the send's report.
    QCOMPARE(run.engine.deadline(), 1100);
    run.now = 1100;
    QCOMPARE(run.engine.poll().action, Action::Idle);
    run.collect();
    // The time-out has passed and the body has gone on to its own tSend(), which now waits behind
    // the queue.
    QCOMPARE(run.prints().value(2), QStringLiteral("nil"));
    QCOMPARE(run.engine.waitingFor(), QStringLiteral("sending"));
    QCOMPARE(run.engine.deadline(), -1);
    // Reported: the queued reply goes first, then the body's send.
    run.engine.sendFinished(true, QString());
    // The report frees the line, so there is something to send and the next poll is due
    // immediately.
    QCOMPARE(run.engine.deadline(), 0);
    result = run.engine.poll();
    QCOMPARE(result.bytes, QByteArray("<b>"));
    run.engine.sendFinished(true, QString());
    result = run.engine.poll();
    QCOMPARE(result.bytes, QByteArray("body"));
    run.engine.sendFinished(true, QString());
    run.pump();
    QCOMPARE(run.engine.state(), ScriptState::Passed);
    QCOMPARE(run.prints().last(), QStringLiteral("sent"));
}

void TestScriptEngine::onReceiveSendQueue()
{
    Run run;
    QVERIFY(run.start(QStringLiteral("onReceive(function(data, source)\n"
                                     "  tQueueSend('<' .. data .. '@' .. source .. '>')\n"
                                     "end)\n"
                                     "tReadLine(0)\n")));
    QCOMPARE(run.pump(), Action::Idle);
    // The second argument of feed() reaches the callback as its source; an empty one arrives as an
    // empty string.
    run.engine.feed("a", QStringLiteral("peer1"));
    run.engine.feed("b\n", QString());
    QCOMPARE(run.engine.deadline(), 0);
    run.pump();
    // The line feed in the second chunk also ends the body's tReadLine(). Both replies still go
    // out, in the order of the chunks, before the run counts as passed.
    QCOMPARE(run.sent, (QList<QByteArray>{"<a@peer1>", "<b\n@>"}));
    QCOMPARE(run.engine.state(), ScriptState::Passed);

    // A refused queued send ends the run at the line of the send.
    Run refused;
    QVERIFY(refused.start(QStringLiteral("onReceive(function(data)\n  tQueueSend(data)\nend)\n"
                                         "tReadLine(0)\n")));
    refused.pump();
    refused.engine.feed("x", QString());
    QCOMPARE(refused.engine.poll().action, Action::Send);
    // The callback has long returned, so no script code could catch this. The run fails within the
    // call, without another poll.
    refused.engine.sendFinished(false, QString());
    QCOMPARE(refused.engine.state(), ScriptState::Failed);
    QCOMPARE(refused.engine.finishReason(),
             QStringLiteral("send failed: the port did not accept the data"));
    QCOMPARE(refused.engine.errorLine(), 2);
}

void TestScriptEngine::waits_data()
{
    // A wait for text returns the match and then everything it took from the window up to the end
    // of the match. What follows the match stays in the window, which is the last column.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QList<QByteArray>>("feeds");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QByteArray>("left");

    QTest::newRow("expect") << "print(tExpect('OK'))" << QList<QByteArray>{"xxOKyy"} << "OK\txxOK"
                            << QByteArray("yy");
    QTest::newRow("expect across chunks")
        << "print(tExpect('OK'))" << QList<QByteArray>{"xxO", "Kyy"} << "OK\txxOK"
        << QByteArray("yy");
    // OK ends at the second byte and ERROR much later, so OK wins although it stands second in the
    // list. The number 2 is its place there.
    QTest::newRow("any earliest end")
        << "print(tExpectAny({'ERROR', 'OK'}))" << QList<QByteArray>{"OK ERROR"} << "OK\t2\tOK"
        << QByteArray(" ERROR");
    // Both texts end at the same byte; the list order decides, not the length.
    QTest::newRow("any tie first in list")
        << "print(tExpectAny({'AB', 'B'}))" << QList<QByteArray>{"AB"} << "AB\t1\tAB"
        << QByteArray();
    // BC is a tail of XABC and is complete at the same moment, also when the last byte arrives by
    // itself. Again the first in the list is reported.
    QTest::newRow("any suffix pattern")
        << "print(tExpectAny({'XABC', 'BC'}))" << QList<QByteArray>{"XAB", "C"} << "XABC\t1\tXABC"
        << QByteArray();
    // A group that took no part in the match arrives as nil and keeps its place, so the later
    // groups do not move up.
    QTest::newRow("regex optional group")
        << "print(tExpectRegex('a(b)?(c)'))" << QList<QByteArray>{"zzacq"} << "ac\tnil\tc\tzzac"
        << QByteArray("q");
    // The literal is split in two because C++ would otherwise take the b for another digit of the
    // hexadecimal escape.
    QTest::newRow("regex over bytes") << "print(#tExpectRegex('\\xff+'))"
                                      << QList<QByteArray>{"a\xff\xff"
                                                           "b"}
                                      << "2" << QByteArray("b");
    // The line ends at the line feed, and all carriage returns directly before it are dropped.
    QTest::newRow("readLine") << "print(tReadLine())" << QList<QByteArray>{"abc\r\r\ndef"} << "abc"
                              << QByteArray("def");
    // A carriage return alone does not end a line; it stays in the text when more characters
    // follow.
    QTest::newRow("readLine waits for LF")
        << "print(tReadLine())" << QList<QByteArray>{"abc\r", "x\n"} << "abc\rx" << QByteArray();
    QTest::newRow("read") << "print(tRead(4))" << QList<QByteArray>{"abc", "def"} << "abcd"
                          << QByteArray("ef");
}

void TestScriptEngine::waits()
{
    QFETCH(QString, source);
    QFETCH(QList<QByteArray>, feeds);
    QFETCH(QString, printed);
    QFETCH(QByteArray, left);
    Run run;
    QVERIFY(run.start(source + QStringLiteral("\nprint(tWindow())")));
    for (const QByteArray &feed : feeds) {
        // Before each chunk the script must still be waiting with nothing printed, which proves
        // that the earlier chunks alone were not enough. The clock is left alone, so the default
        // limit of 1000 ms cannot end the wait.
        QCOMPARE(run.pump(100, false), Action::Idle);
        QVERIFY(run.prints().isEmpty());
        run.engine.feed(feed, QString());
    }
    run.pump(100, false);
    QCOMPARE(run.engine.state(), ScriptState::Passed);
    const QStringList prints = run.prints();
    // Printed text is shown in display form, so the expected bytes go through the same conversion:
    // "abc\rx" is compared as abc\x0Dx.
    QCOMPARE(prints.value(0), ScriptEngine::displayText(printed.toLatin1()));
    QCOMPARE(prints.value(1), QString::fromLatin1(left));
}

void TestScriptEngine::waitTimeouts()
{
    Run run;
    QVERIFY(run.start(QStringLiteral("print(tExpect('OK', 500, true))\nprint(tWindow())\n"
                                     "print(tRead(9, 100))\nprint(tReadLine(100))\n"
                                     "tExpect('OK', 500)")));
    QCOMPARE(run.pump(100, false), Action::Idle);
    run.engine.feed("xx", QString());
    // Counted from the start of the wait at 1000. The two bytes just fed do not extend it.
    QCOMPARE(run.engine.deadline(), 1500);
    // One millisecond before the limit nothing may happen; at exactly 1500 the wait is over.
    run.now = 1499;
    QCOMPARE(run.engine.poll().action, Action::Idle);
    run.now = 1500;
    run.pump(100, true);
    // A time-out does not consume anything: tWindow() still shows "xx" after the first wait, and
    // tRead(9) leaves the same two bytes in place.
    QCOMPARE(run.prints(), (QStringList{QStringLiteral("nil"), QStringLiteral("xx"),
                                        QStringLiteral("nil"), QStringLiteral("nil")}));
    QCOMPARE(run.engine.state(), ScriptState::Failed);
    QCOMPARE(run.engine.finishReason(), QStringLiteral("timeout waiting for \"OK\" (500 ms)"));
    QCOMPARE(run.engine.errorLine(), 5);
}

void TestScriptEngine::windowAndBacklog()
{
    Run run;
    QVERIFY(run.start(QStringLiteral("tReadLine(0)")));
    run.pump();
    QByteArray stream;
    for (int i = 0; i < 70000; ++i)
        stream.append(char('a' + i % 26));
    run.engine.feed(stream, QString());
    // Without a reader the window keeps the newest 65,536 bytes, so 4,464 of the 70,000 are gone
    // from the front.
    QCOMPARE(run.engine.windowBytes(), 65536);
    QCOMPARE(run.engine.impl()->rx, stream.right(65536));
    // Ten more bytes push out exactly ten old ones; the window stays full and is not emptied.
    run.engine.feed(stream.left(10), QString());
    QCOMPARE(run.engine.impl()->rx, (stream + stream.left(10)).right(65536));

    Run backlog;
    QVERIFY(backlog.start(QStringLiteral("onReceive(function() end)\ntReadLine(0)")));
    backlog.pump();
    const QByteArray chunk(512 * 1024, 'x');
    for (int i = 0; i < 3; ++i)
        backlog.engine.feed(chunk, QString());
    // Three chunks of 524,288 bytes make 1,572,864. The backlog is held at 1,048,576, so 524,288
    // are dropped, the number in the warning.
    QCOMPARE(backlog.engine.impl()->chunkBytes, 1048576);
    backlog.pump(10, false);
    QCOMPARE(backlog.texts(ScriptOutput::Kind::Warning),
             QStringList{QStringLiteral("onReceive fell behind; bytes dropped: 524288")});
    // Within 5000 ms there is no second warning; after them the count comes out.
    for (int i = 0; i < 3; ++i)
        backlog.engine.feed(chunk, QString());
    // Still inside the 5000 ms: the loss is counted but not reported. The next millisecond brings
    // the second warning.
    backlog.now += 4999;
    backlog.pump(10, false);
    QCOMPARE(backlog.texts(ScriptOutput::Kind::Warning).size(), 1);
    backlog.now += 1;
    backlog.pump(10, false);
    QCOMPARE(backlog.texts(ScriptOutput::Kind::Warning).last(),
             QStringLiteral("onReceive fell behind; bytes dropped: 524288"));

    // The oldest pending bytes go: a whole chunk, then the front of the next one.
    Run oldest;
    QVERIFY(oldest.start(
        QStringLiteral("onReceive(function(d) print(d:sub(1, 1), #d) end)\ntReadLine(0)")));
    oldest.pump();
    // The three chunks come to 1,200,000 bytes, which is 151,424 too many. All 100,000 z go, then
    // 51,424 of the a, which leaves 548,576 of them.
    oldest.engine.feed(QByteArray(100000, 'z'), QString());
    oldest.engine.feed(QByteArray(600000, 'a'), QString());
    oldest.engine.feed(QByteArray(500000, 'b'), QString());
    QCOMPARE(oldest.engine.impl()->chunkBytes, 1048576);
    oldest.pump(10, false);
    QCOMPARE(oldest.prints(),
             (QStringList{QStringLiteral("a\t548576"), QStringLiteral("b\t500000")}));
    QCOMPARE(oldest.warnings(),
             QStringList{QStringLiteral("onReceive fell behind; bytes dropped: 151424")});
}

void TestScriptEngine::matchingIsStreamIndependent_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("stream");
    // Contains false starts for the patterns below: OOK and OK? begin like the wanted text, and an
    // OK followed by CR LF comes only later.
    const QByteArray noisy("garbage\r\nOOK?\r\nERRORxx OK\r\nBUSY\r\n");
    QTest::newRow("bytes") << "print(tExpect('OK\\r\\n'))" << noisy;
    QTest::newRow("any of") << "print(tExpectAny({'ERROR', 'OK\\r\\n', 'BUSY'}))" << noisy;
    // ABCXYZ, BCX and CXY overlap in this stream. BCX is complete first, although a longer
    // alternative is still under way at that point.
    QTest::newRow("any of with shared prefixes")
        << "print(tExpectAny({'ABCD', 'BCX', 'CXY', 'ABCXYZ'}))" << QByteArray("ABABCABCXYZ");
    // The match starts in the middle of the run of a's. A matcher that starts afresh after each
    // mismatch would skip past its beginning.
    QTest::newRow("repeated lead byte") << "print(tExpect('aab'))" << QByteArray("aaaaab");
    QTest::newRow("regex") << "print(tExpectRegex('B[A-Z]+Y\\r'))" << noisy;
    QTest::newRow("line") << "print(tReadLine())" << noisy;
}

void TestScriptEngine::matchingIsStreamIndependent()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, stream);
    // Whole, byte by byte, and split in two at every boundary: same result.
    QList<QList<QByteArray>> feeds;
    feeds.append({stream});
    QList<QByteArray> bytes;
    for (const char c : stream)
        bytes.append(QByteArray(1, c));
    feeds.append(bytes);
    // A stream of n bytes gives n - 1 such splits, so each border inside the match is tried once.
    for (qsizetype cut = 1; cut < stream.size(); ++cut)
        feeds.append({stream.left(cut), stream.mid(cut)});
    QStringList expected;
    for (const QList<QByteArray> &pieces : feeds) {
        Run run;
        QVERIFY(run.start(source));
        for (const QByteArray &piece : pieces) {
            // Polling before each piece makes the search run on the incomplete text, so what it
            // remembers between polls is tested too.
            run.pump(100, false);
            run.engine.feed(piece, QString());
        }
        run.pump(100, false);
        QCOMPARE(run.engine.state(), ScriptState::Passed);
        // The first round, with the whole stream in one chunk, supplies the result that the others
        // are measured against.
        if (expected.isEmpty())
            expected = run.prints();
        else
            QCOMPARE(run.prints(), expected);
    }
}

void TestScriptEngine::regexMatchLimit()
{
    // A backtracking expression over a long run of a's stops at the match limit
    // instead of holding the poll; a later, simple match still works once the
    // run is gone from the window.
    Run run;
    // Each a can be matched by either branch, so a run of 40 allows about 2 to the power of 40
    // ways before the missing x is accepted as final.
    QVERIFY(run.start(QStringLiteral("print(#tExpectRegex('(a|a)+x', 0))")));
    run.pump();
    qint64 longestPoll = 0;
    for (int i = 0; i < 40; ++i) {
        run.engine.feed(QByteArray(40, 'a') + "y", QString());
        // A search that gives up at many positions goes on over several polls,
        // each within the slice: it stops at the first check past the slice's
        // count, and a check comes at least after every start position.
        int polls = 0;
        Action action = Action::Again;
        // The bound of 1000 polls turns a search that never finishes into a failed comparison
        // below instead of a test that hangs.
        while (action == Action::Again && ++polls < 1000) {
            const qint64 before = run.engine.impl()->workCounted;
            action = run.engine.poll().action;
            longestPoll = std::max(longestPoll, run.engine.impl()->workCounted - before);
        }
        QCOMPARE(action, Action::Idle);
    }
    // A poll may overrun its slice by the work of the search attempts already begun, each of which
    // ends at the match limit. The test allows for two.
    QVERIFY2(longestPoll <= ScriptEngine::kSliceInstructions + 2 * ScriptEngine::kRegexMatchLimit,
             qPrintable(QString::number(longestPoll)));
    // Without this the search would still have all the earlier a's in front of the new text.
    run.engine.impl()->clearWindow();
    run.engine.feed("zzaax", QString());
    run.pump();
    // The match in "zzaax" is "aax", three bytes long.
    QCOMPARE(run.prints(), QStringList{QStringLiteral("3")});

    // The script cannot raise the limit with its own leading option.
    const QRegularExpression bounded =
        scriptBoundedRegex(QRegularExpression(QStringLiteral("(*LIMIT_MATCH=99999999)(a|a)+x")));
    QVERIFY(bounded.isValid());
    // The engine's own limit stands directly before the expression proper, whatever option the
    // script put in front.
    QVERIFY(bounded.pattern().endsWith(
        QStringLiteral("(*LIMIT_MATCH=%1)(a|a)+x").arg(ScriptEngine::kRegexMatchLimit)));
    QVERIFY(!bounded.match(QString(40, QLatin1Char('a')) + QLatin1Char('y')).hasMatch());
}

void TestScriptEngine::slicedRegexSearchIsOneSearch()
{
    // Random expressions over subjects many slices long: the sliced search finds
    // what one search of the whole text finds, and searching a growing text from
    // where the last search left off finds what a search of all of it finds.
    const QStringList pieces = {
        QStringLiteral("a"),      QStringLiteral("b"),      QStringLiteral("(a|b)"),
        QStringLiteral("a*"),     QStringLiteral("b+"),     QStringLiteral("a?"),
        QStringLiteral("."),      QStringLiteral("\\d"),    QStringLiteral("[ab]"),
        QStringLiteral("(ab)+"),  QStringLiteral("a{2,3}"), QStringLiteral("$"),
        QStringLiteral("^"),      QStringLiteral("\\b"),    QStringLiteral("(?=a)"),
        QStringLiteral("(?<=b)"), QStringLiteral("x|ab"),   QStringLiteral("(a)(b)?"),
        QStringLiteral("[^a]"),   QStringLiteral(".*?b"),   QStringLiteral("1+2"),
        QStringLiteral("\\n")};
    const QString letters = QStringLiteral("aaabbx12 \n");
    // A fixed seed, so each run of the test sees the same expressions and texts.
    QRandomGenerator random(20240502);
    const auto always = [](qint64) { return true; };
    int matched = 0;
    for (int round = 0; round < 3000; ++round) {
        QString pattern;
        // The upper bound is exclusive: one to four pieces are put together. Texts have 0 to 299
        // characters, so the empty one occurs as well.
        for (int i = random.bounded(1, 5); i > 0; --i)
            pattern += pieces.at(random.bounded(int(pieces.size())));
        const QRegularExpression regex = scriptBoundedRegex(QRegularExpression(pattern));
        QString text;
        for (int i = random.bounded(0, 300); i > 0; --i)
            text += letters.at(random.bounded(int(letters.size())));
        const auto describe = [&] { return qPrintable(pattern + QLatin1String(" on ") + text); };

        const QRegularExpressionMatch whole = regex.match(text);
        const ScriptRegexSearch sliced = scriptSearchRegex(regex, text, 0, false, always);
        // The same bounded expression is used for both searches, so they can differ only through
        // the slicing.
        QVERIFY2(sliced.matched == whole.hasMatch(), describe());
        if (whole.hasMatch()) {
            ++matched;
            // Group 0 is the whole match; the others show that captures survive the slicing as
            // well.
            for (int group = 0; group <= regex.captureCount(); ++group) {
                QVERIFY2(sliced.match.capturedStart(group) == whole.capturedStart(group),
                         describe());
                QVERIFY2(sliced.match.capturedEnd(group) == whole.capturedEnd(group), describe());
            }
        }

        // The text arriving in random pieces, as a wait sees it.
        qsizetype resumeAt = 0;
        for (qsizetype have = 0; have < text.size();) {
            have = std::min(text.size(), have + random.bounded(1, 40));
            const QString window = text.left(have);
            const QRegularExpressionMatch plain = regex.match(window);
            // The fourth argument is true here because more text may follow, and false above where
            // the text is complete. resumeAt carries the progress from one call to the next.
            const ScriptRegexSearch step = scriptSearchRegex(regex, window, resumeAt, true, always);
            QVERIFY2(step.matched == plain.hasMatch(), describe());
            // Once a match is found, the wait would be over, so the rest of the text is not fed.
            if (plain.hasMatch()) {
                QVERIFY2(step.match.capturedStart(0) == plain.capturedStart(0), describe());
                QVERIFY2(step.match.capturedEnd(0) == plain.capturedEnd(0), describe());
                break;
            }
            // The restart position may not go back, or work would be repeated, and may not lie
            // beyond the text seen so far, or a match beginning there would be missed.
            QVERIFY2(step.resumeAt >= resumeAt && step.resumeAt <= have, describe());
            resumeAt = step.resumeAt;
        }
    }
    // Guards against a test that compares almost nothing: at least one in ten of the random
    // expressions has to match.
    QVERIFY(matched > 300);

    // Stopped between slices, it goes on from where it stopped.
    const QRegularExpression late(QStringLiteral("OK"));
    const QString text = QString(1000, QLatin1Char('x')) + QStringLiteral("OK");
    qsizetype from = 0;
    int searches = 0;
    for (;;) {
        ++searches;
        int slices = 0;
        // The callback answers true twice and false the third time, so a call covers only a few
        // slices before it has to stop.
        const ScriptRegexSearch step =
            scriptSearchRegex(late, text, from, false, [&](qint64) { return ++slices < 3; });
        if (step.matched) {
            QCOMPARE(step.match.capturedStart(0), 1000);
            break;
        }
        QVERIFY(step.stopped);
        // Strict progress is also what makes this loop end.
        QVERIFY(step.resumeAt > from);
        from = step.resumeAt;
    }
    // If the first call went through the whole text, the stopping would never have been tested.
    QVERIFY(searches > 3);
}

void TestScriptEngine::waitingForAndDeadline()
{
    Run run;
    // Each wait leads on to the next, so the test can read the description of one after the other
    // from a single run.
    QVERIFY(run.start(QStringLiteral("tReadLine(0)\ntRead(16, 1000)\ntExpect('OK', 0)\n"
                                     "onReceive(function() end)\nidle()")));
    run.pump(100, false);
    QCOMPARE(run.engine.waitingFor(), QStringLiteral("readLine (no time limit)"));
    QCOMPARE(run.engine.deadline(), -1);
    run.engine.feed("\n", QString());
    run.pump(100, false);
    QCOMPARE(run.engine.waitingFor(), QStringLiteral("read(16) (1000 ms)"));
    QCOMPARE(run.engine.deadline(), run.now + 1000);
    // The read runs out and returns nil, so the body moves on to tExpect() without any data.
    run.now += 1000;
    run.pump(100, false);
    QCOMPARE(run.engine.waitingFor(), QStringLiteral("expect \"OK\" (no time limit)"));
    QCOMPARE(run.engine.deadline(), -1);
    run.engine.feed("OK", QString());
    run.pump(100, false);
    // The text depends on whether an onReceive is registered: with one the script answers while
    // idle, and without one, as in the second run, it is just "idle".
    QCOMPARE(run.engine.waitingFor(), QStringLiteral("idle, answering with onReceive"));
    QCOMPARE(run.engine.deadline(), -1);
    run.engine.stop(QStringLiteral("done"));
    QCOMPARE(run.engine.waitingFor(), QString());

    Run sleeping;
    QVERIFY(sleeping.start(QStringLiteral("sleep(200)\nidle()")));
    sleeping.pump(100, false);
    QCOMPARE(sleeping.engine.waitingFor(), QStringLiteral("sleep 200 ms"));
    QCOMPARE(sleeping.engine.deadline(), sleeping.now + 200);
    // One millisecond short of the end the sleep still holds; the next one ends it.
    sleeping.now += 199;
    QCOMPARE(sleeping.engine.poll().action, Action::Idle);
    sleeping.now += 1;
    sleeping.pump(100, false);
    QCOMPARE(sleeping.engine.waitingFor(), QStringLiteral("idle"));
    QVERIFY(sleeping.engine.isRunning());
    QCOMPARE(sleeping.engine.elapsedMs(), 200);
}

void TestScriptEngine::stripPosition_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<int>("line");
    // Only the exact form counts: the word script in lower case, a colon, one to nine digits, a
    // colon and a blank. A text of any other form is returned whole, with the line -1.
    QTest::newRow("line 12") << "script:12: boom"
                             << "boom" << 12;
    // Nine digits are the most that fit an int whatever they are; ten could exceed 2,147,483,647,
    // so they are not read as a line.
    QTest::newRow("nine digits") << "script:123456789: x"
                                 << "x" << 123456789;
    QTest::newRow("ten digits") << "script:1234567890: x"
                                << "script:1234567890: x" << -1;
    QTest::newRow("not a number") << "script:ab: x"
                                  << "script:ab: x" << -1;
    QTest::newRow("no blank") << "script:12:x"
                              << "script:12:x" << -1;
    QTest::newRow("other name") << "other:12: x"
                                << "other:12: x" << -1;
    QTest::newRow("no digits") << "script:: x"
                               << "script:: x" << -1;
    QTest::newRow("case") << "Script:3: x"
                          << "Script:3: x" << -1;
}

void TestScriptEngine::stripPosition()
{
    QFETCH(QString, text);
    QFETCH(QString, rest);
    QFETCH(int, line);
    // Starts at 0, so the expected -1 proves that the function writes to it.
    int at = 0;
    QCOMPARE(scriptStripPosition(text, &at), rest);
    QCOMPARE(at, line);
}

void TestScriptEngine::checkSyntax()
{
    QString error = QStringLiteral("untouched");
    int line = 0;
    // An empty script is valid. On success the line becomes -1 while the error text is left alone,
    // so callers have to go by the return value.
    QVERIFY(ScriptEngine::checkSyntax(QString(), &error, &line));
    QCOMPARE(line, -1);
    QCOMPARE(error, QStringLiteral("untouched"));
    QVERIFY(!ScriptEngine::checkSyntax(QStringLiteral("x = = 1"), &error, &line));
    QCOMPARE(line, 1);
    QCOMPARE(error, QStringLiteral("unexpected symbol near '='"));
    QVERIFY(!ScriptEngine::checkSyntax(QString(ScriptEngine::kMaxSourceBytes + 1, QLatin1Char(' ')),
                                       &error, &line));
    QCOMPARE(error, QStringLiteral("The script is larger than 256 KB."));
    QCOMPARE(line, -1);
    // Both pointers may be null. The endless loop shows that the source is only compiled and not
    // run.
    QVERIFY(ScriptEngine::checkSyntax(QStringLiteral("while true do end"), nullptr, nullptr));
}

void TestScriptEngine::hintsFromRealMessages_data()
{
    // Each message comes from the interpreter itself: a syntax check, or a run.
    QTest::addColumn<QString>("source");
    // False takes the message from a syntax check, true from a run that has to fail. A misspelt
    // name is valid syntax, so those rows need a run.
    QTest::addColumn<bool>("run");
    QTest::addColumn<QString>("hint");
    QTest::newRow("compound") << "x = 1\nx += 1" << false
                              << "Lua has no +=, -= or ++: write x = x + 1.";
    QTest::newRow("plus plus") << "x = 1\nx++" << false
                               << "Lua has no +=, -= or ++: write x = x + 1.";
    QTest::newRow("full-width comma")
        << QString::fromUtf8("print(1\xEF\xBC\x8C 2)") << false
        << QString::fromUtf8("This line has the full-width character \"\xEF\xBC\x8C\", "
                             "typed with a Chinese input method. Switch to the "
                             "English input method and type it again.");
    QTest::newRow("elif") << "if x then\nelif y then\nend" << false << "Lua writes elif as elseif.";
    QTest::newRow("True")
        << "x = True" << true
        << "Lua's booleans are lower case, true and false, and 'no value' is nil.";
    QTest::newRow("case typo") << "SendLine('x')" << true
                               << "Names are case-sensitive: did you mean sendLine?";
    QTest::newRow("alias") << "sendln('x')" << true << "Perhaps a typo: did you mean sendLine?";
    QTest::newRow("unknown variable") << "print(counter + 1)" << true
                                      << "It has no value yet. Check the spelling (names are "
                                         "case-sensitive), or declare it at the top of the script "
                                         "with counter = nil, or use local.";
    QTest::newRow("called field") << "local t = {}\nt.foo()" << true
                                  << "A function is called that does not exist: check the "
                                     "spelling of its name, and that it is defined above this "
                                     "line.";
    // The rule goes by the message that a number is not whole, not by the function called, so
    // string.rep gets the hint about sleep() too.
    QTest::newRow("float sleep") << "local s = string.rep('x', 1.5)" << true
                                 << "sleep() and timeouts take whole milliseconds: write 1500, "
                                    "not 1.5.";
    QTest::newRow("text arithmetic")
        << "local a = 'a' + 'b'" << true << "Text is joined with .., not +: \"a\" .. \"b\".";
    QTest::newRow("nil concat") << "local t = {}\nprint('x' .. t.missing)" << true
                                << "A value is nil. The usual causes are a tryExpect or read "
                                   "that timed out, or a misspelt variable name.";
    QTest::newRow("escape") << "local s = '\\d+'" << false
                            << "A backslash in a string must start an escape such as \\r, \\n or "
                               "\\x0D. Write regular expressions as long strings, [[like this]], "
                               "so their backslashes are left alone.";
    QTest::newRow("hash comment") << "x = 1 # comment" << false
                                  << "Lua comments start with --, not #.";
    QTest::newRow("not equal") << "if x != 1 then end" << false
                               << "Lua writes \"not equal\" as ~=, not !=.";
    QTest::newRow("table commas") << "local t = {1 2}" << false
                                  << "The items of a table are separated by commas: {1, 2, 3}.";
    QTest::newRow("missing end") << "if x then\nprint(1)" << false
                                 << "An if, for, while or function is missing its end.";
    // A message that fits no rule gives an empty hint rather than a general one.
    QTest::newRow("no rule") << "x\ny = 1" << false << "";
    QTest::newRow("statement") << "x, y\nprint(1)" << false
                               << "Lua read a name where it expected a statement: check the "
                                  "spelling, and that a function call has its parentheses.";
}

void TestScriptEngine::hintsFromRealMessages()
{
    QFETCH(QString, source);
    QFETCH(bool, run);
    QFETCH(QString, hint);
    QString message;
    int line = -1;
    if (run) {
        Run r;
        QVERIFY(r.start(source));
        r.pump();
        QCOMPARE(r.engine.state(), ScriptState::Failed);
        message = r.engine.finishReason();
        line = r.engine.errorLine();
    } else {
        QVERIFY(!ScriptEngine::checkSyntax(source, &message, &line));
    }
    // Lines count from 1 and the list from 0. value() yields an empty string for an index outside
    // the list, so a message without a line is still handled.
    const QString sourceLine = source.split(QLatin1Char('\n')).value(line - 1);
    QCOMPARE(ScriptEngine::hintFor(message, sourceLine), hint);
}

void TestScriptEngine::suggestions()
{
    QCOMPARE(ScriptEngine::apiSuggestion(QStringLiteral("sendln")), QStringLiteral("sendLine"));
    QCOMPARE(ScriptEngine::apiSuggestion(QStringLiteral("SendLine")), QStringLiteral("sendLine"));
    // A name that is already right gets no suggestion.
    QCOMPARE(ScriptEngine::apiSuggestion(QStringLiteral("sendLine")), QString());
    // A difference in case alone is enough even for a name of three letters, while "lag", one
    // letter off "log", is not close enough for so short a name.
    QCOMPARE(ScriptEngine::apiSuggestion(QStringLiteral("LOG")), QStringLiteral("log"));
    QCOMPARE(ScriptEngine::apiSuggestion(QStringLiteral("lag")), QString());
    QCOMPARE(ScriptEngine::apiSuggestion(QStringLiteral("expct")), QStringLiteral("expect"));
    QCOMPARE(ScriptEngine::apiSuggestion(QStringLiteral("readline")), QStringLiteral("readLine"));
    // Far longer than any API name, so nothing is suggested; the empty name gives nothing either.
    QCOMPARE(ScriptEngine::apiSuggestion(QString(40, QLatin1Char('s'))), QString());
    QCOMPARE(ScriptEngine::apiSuggestion(QString()), QString());

    // Words inside strings and comments do not count.
    const QString near = QStringLiteral("syntax error near 'y'");
    // The faulty y is outside the string. Only words that Lua reads as code may trigger a hint, as
    // the fourth case shows with the bare elif.
    QCOMPARE(ScriptEngine::hintFor(near, QStringLiteral("print('elif') y")), QString());
    QCOMPARE(ScriptEngine::hintFor(near, QStringLiteral("print([[elif]]) y")), QString());
    QCOMPARE(ScriptEngine::hintFor(near, QStringLiteral("x y -- elif")), QString());
    // The escaped quote does not end the string, so elif is still inside it.
    QCOMPARE(ScriptEngine::hintFor(near, QStringLiteral("x = \"a\\\"elif\" y")), QString());
    QCOMPARE(ScriptEngine::hintFor(near, QStringLiteral("elif y")),
             QStringLiteral("Lua writes elif as elseif."));
    // Lua names only the first byte, in decimal: 227 is the start of the wide blank in UTF-8. The
    // character itself is found by looking at the source line.
    QCOMPARE(ScriptEngine::hintFor(QStringLiteral("unexpected symbol near '<\\227>'"),
                                   QStringLiteral("print(1\u3000)")),
             QStringLiteral("This line has the full-width character \"\u3000\", typed with a "
                            "Chinese input method. Switch to the English input method and type "
                            "it again."));
    // Here the line holds no such character, so the hint falls back to its general wording.
    QCOMPARE(ScriptEngine::hintFor(QStringLiteral("unexpected symbol near '<\\200>'"),
                                   QStringLiteral("print(1)")),
             QStringLiteral("This line has a full-width character (a Chinese comma, quote, "
                            "bracket or space). Switch to the English input method and type it "
                            "again."));

    const QStringList crc16 = {QStringLiteral("crc16ccittfalse"), QStringLiteral("crc16xmodem"),
                               QStringLiteral("crc16kermit")};
    // Part of a name is enough, at its start or within it, and the suggestions come in a fixed
    // order.
    QCOMPARE(ScriptEngine::checksumSuggestions(QStringLiteral("crc16")), crc16);
    QCOMPARE(ScriptEngine::checksumSuggestions(QStringLiteral("ccitt")), crc16);
    QCOMPARE(ScriptEngine::checksumSuggestions(QStringLiteral("crc32x")).value(0),
             QStringLiteral("crc32"));
    QCOMPARE(ScriptEngine::checksumSuggestions(QStringLiteral("zzzzzzzz")), QStringList());
    // A request of 33 characters gets no suggestions, although it begins like the crc names.
    QCOMPARE(ScriptEngine::checksumSuggestions(QString(33, QLatin1Char('c'))), QStringList());

    const QStringList names = ScriptEngine::checksumNames();
    // The count and the sampled positions fix the order of the list, so a checksum added in the
    // middle shows up here.
    QCOMPARE(names.size(), 53);
    QCOMPARE(names.first(), QStringLiteral("sum8"));
    QCOMPARE(names.at(27), QStringLiteral("crc16ccittfalse"));
    QCOMPARE(names.last(), QStringLiteral("crc64"));
}

void TestScriptEngine::displayText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // CR LF becomes a plain line feed, while a carriage return alone is shown as \x0D. Valid UTF-8
    // such as the last two bytes is kept as a character.
    QTest::newRow("mixed") << QByteArray("A\r\nB\rC\x01\xC3\xA9")
                           << QString::fromUtf8("A\nB\\x0DC\\x01\xC3\xA9");
    QTest::newRow("lone lead") << QByteArray("\xC3") << "\\xC3";
    // These bytes would encode U+D800, half of a surrogate pair, which UTF-8 does not allow. Each
    // byte is then shown by itself.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << "\\xED\\xA0\\x80";
    // Both sequences spell a slash with more bytes than needed, which makes them invalid.
    QTest::newRow("overlong") << QByteArray("\xC0\xAF\xE0\x80\xAF") << "\\xC0\\xAF\\xE0\\x80\\xAF";
    QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80")
                                << QString::fromUtf8("\xF0\x9F\x98\x80");
    // One step beyond the last valid code point: the bytes would give U+110000.
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << "\\xF4\\x90\\x80\\x80";
    // Tab is the control character that stays as it is besides the line feed; DEL is shown in
    // hexadecimal.
    QTest::newRow("tab and DEL") << QByteArray("\t\x7F") << "\t\\x7F";
    // The first two bytes of a three-byte character, cut off by the end of the data.
    QTest::newRow("truncated") << QByteArray("\xE4\xBD") << "\\xE4\\xBD";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestScriptEngine::displayText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(ScriptEngine::displayText(bytes), text);
}

void TestScriptEngine::apiNames()
{
    const QStringList names = ScriptEngine::apiNames();
    QCOMPARE(names.size(), 35);
    QCOMPARE(names.first(), QStringLiteral("send"));
    QCOMPARE(names.at(21), QStringLiteral("print"));
    QCOMPARE(names.at(33), QStringLiteral("decode"));
    QCOMPARE(names.last(), QStringLiteral("port"));
    // Every API name is a function in a fresh run.
    Run run;
    QString check;
    // The last name, port, is left out because it is an object and not a function.
    for (const QString &name : names.mid(0, 34))
        check += QStringLiteral("assert(type(%1) == 'function')\n").arg(name);
    // A name missing from the state would fail at the guard on undefined globals, one of the wrong
    // type at the assert. Either way the run does not pass.
    QVERIFY(run.start(check));
    run.pump();
    QCOMPARE(run.engine.state(), ScriptState::Passed);
}

PELORIN_TEST_MAIN(TestScriptEngine)
#include "tst_script_engine.moc"
