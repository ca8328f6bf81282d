#pragma once

// The private state of a script run and the pieces of the Lua side that the
// engine, the sandbox and the API functions share. Only the scripting folder and
// its tests include this header; the API's table is in script_api.h.

#include "scripting/script_engine.h"

#include <QRegularExpression>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <functional>
#include <vector>

// The chunk name every script is compiled under, and the short source name Lua
// puts in front of its positions ("script:12: ...").
inline constexpr char kScriptChunkName[] = "=script";
inline constexpr char kScriptSource[] = "script";

// A slice's time limit on the budget clock, which counts nanoseconds.
inline constexpr qint64 kScriptSliceNs = ScriptEngine::kSliceMs * 1000000;

// Thrown by the panic function to the engine's entry point (Impl::enter), which
// fails the run; never crosses the engine.
struct ScriptPanic
{
    QString text;
};

// One pass over new bytes for a list of byte patterns (Aho-Corasick): reports
// the earliest end of any pattern and, among patterns ending there, the first in
// the list. Memory is linear in the total pattern length.
class ScriptPatternSet
{
public:
    explicit ScriptPatternSet(const QList<QByteArray> &patterns);
    // Bytes a set of these patterns takes at most, with one copy of each pattern.
    static size_t footprint(const QList<QByteArray> &patterns);
    // Searches data[from..] from the automaton's root; returns the pattern index
    // and sets *end to one past the match, or returns -1.
    int search(const char *data, qsizetype size, qsizetype from, qsizetype *end) const;
    qsizetype longest() const { return m_longest; }

private:
    struct Node
    {
        int fail = 0;
        int best = -1;       // first pattern in list order ending here (own or by suffix)
        int firstChild = -1; // child list, each node keeps its byte and next sibling
        int nextSibling = -1;
        uchar byte = 0;
    };
    int child(int node, uchar byte) const;
    int step(int state, uchar byte) const;

    std::vector<Node> m_nodes;
    int m_root[256];
    qsizetype m_longest = 0;
};

// Everything one run holds: its Lua state and body coroutine, the wait the body
// is parked in, the receive window and callback backlogs, and the output queue.
// The API functions reach it through the pointer in the state's extra space.
struct ScriptEngine::Impl
{
    enum class Wait {
        None = 0,
        Start = 1,
        Ready = 2,
        Slice = 3,
        Sending = 4,
        Sleep = 5,
        Expect = 6,
        Read = 7,
        ReadLine = 8,
        Idle = 9,
        Fail = 10
    };
    enum class Callback { None = 0, OnReceive = 1, OnStop = 2, Closing = 3 };
    struct Chunk
    {
        QByteArray data;
        QString source;
    };
    struct Outgoing
    {
        QByteArray data;
        int line = -1;
    };
    // Allocator record: bytes the state holds and the most it may hold. With an
    // owner, large allocations make the count hook look at the clock early.
    struct Heap
    {
        size_t used = 0;
        size_t limit = ScriptEngine::kHeapLimit;
        Impl *owner = nullptr;
        size_t sinceCheck = 0; // bytes allocated since the last early check
        // What a collection after a refused allocation has to walk, and how many
        // were refused: work between instructions that no count sees.
        size_t blocks = 0;
        qint64 refusals = 0;
    };

    std::function<qint64()> clock;
    std::function<qint64()> budgetClock; // nanoseconds; empty: the run's clock
    std::function<bool(const QString &, Command *, QString *)> commandLookup;
    lua_State *lua = nullptr;
    lua_State *body = nullptr;
    int onReceiveRef = LUA_NOREF;
    int onStopRef = LUA_NOREF;
    QString name;
    ScriptPortInfo port;
    ScriptState state = ScriptState::Idle;
    qint64 startedMs = 0;
    qint64 finishedMs = 0;
    int errorLine = -1;
    QString finishReason;
    Wait wait = Wait::None;
    qint64 waitStartMs = 0;
    qint64 waitTimeoutMs = 0;
    bool raiseOnTimeout = true;
    int expectMode = 0;
    QByteArray expectBytes;
    QRegularExpression expectRegex;
    QList<QByteArray> expectAlternatives;
    QString waitSubject;
    QString waitApi;
    qint64 readCount = 0;
    QByteArray pendingSend;
    bool sendInFlight = false;
    bool sendFromBody = false;
    int sendLine = -1;
    QString failText;
    int failLine = -1;
    qint64 sliceInstructions = 0;
    qint64 sliceStartNs = 0;      // budget clock when the current poll() began
    qint64 callbackStartNs = 0;   // budget clock when the running callback began
    qint64 workCounted = 0;       // every instruction and unit of work counted in this run
    qint64 hookInstructions = 0;  // of those, the instructions the count hook saw
    lua_State *running = nullptr; // the thread now running script code, if any
    int seekLeft = 0; // instructions the hook still runs after one by one, looking for a yield
    qint64 unaccounted = 0; // bytes handled since the hook last looked at the clock
    QString faultText;
    int faultLine = -1;
    QList<ScriptValue> resumeValues;
    QString resumeError;
    QByteArray rx;
    QList<Chunk> chunks;
    qint64 chunkBytes = 0;
    qint64 droppedBytes = 0;
    qint64 lastDropWarningMs = -1;
    QList<Outgoing> outgoing;
    qint64 outgoingBytes = 0;
    Callback inCallback = Callback::None;
    qint64 callbackInstructions = 0;
    bool callbackBudgetHit = false;
    QString callbackError;
    int callbackErrorLine = -1;
    int callbackLine = -1;
    bool autoReplyWarned = false;
    QList<ScriptOutput> output;
    int droppedOutput = 0;

    Heap heap;
    QString panicText; // set when Lua panicked; the state is gone
    // Incremental matching: rx[0] sits at stream position rxBase. A wait's search
    // covers only bytes that arrived after the last search, plus the longest
    // pattern's length minus one before them.
    qint64 rxBase = 0;
    qint64 searchedBase = -1; // window start and end at the last fruitless search
    qint64 searchedEnd = -1;
    std::unique_ptr<ScriptPatternSet> patternSet; // for expectMode 2
    size_t patternBytes = 0;      // what patternSet and its patterns hold of the heap
    qint64 regexResumeAt = -1;    // stream position where the next expression search starts
    bool regexIncomplete = false; // the last search ran out of its poll's time

    explicit Impl(std::function<qint64()> clockFunction) : clock(std::move(clockFunction)) {}
    ~Impl();

    qint64 now() const { return clock ? clock() : 0; }
    // The clock the time budget of slices and callbacks reads, in nanoseconds.
    qint64 budgetNow() const { return budgetClock ? budgetClock() : now() * 1000000; }
    // Counts work against the running slice or callback (units like instructions).
    void countWork(qint64 units)
    {
        (inCallback == Callback::None ? sliceInstructions : callbackInstructions) += units;
        workCounted += units;
    }
    // Counts instructions the hook saw run.
    void countInstructions(qint64 instructions)
    {
        countWork(instructions);
        hookInstructions += instructions;
    }
    qint64 elapsed() const;

    // Runs engine code that calls into Lua outside a protected call. When Lua
    // panics there, the run fails with the panic text and the state is dropped.
    template <typename F> void enter(F &&f)
    {
        try {
            f();
        } catch (const ScriptPanic &panic) {
            failAfterPanic(panic.text);
        }
    }
    void failAfterPanic(const QString &text);

    bool createState(QString *error);
    void closeLua();
    void emitOutput(ScriptOutput::Kind kind, const QString &text, int line);
    // A run ends: its end time is taken, and what it had waiting to send or to read is let go.
    void stopRunWork();
    void finish(ScriptState newState, const QString &reason, int line, const QString &detail);
    void setUnpausableFault(lua_State *L, const QString &text, int line);
    bool runCallback(int ref, Callback which, const QByteArray &data, const QString &source,
                     QString *error, int *line);
    // Makes the count hook run after the next instruction of L (it then looks
    // at the clock), unless it already runs after every instruction.
    static void requestCheck(lua_State *L);
    // Instructions between two runs of the count hook, by what the heap holds.
    int hookInterval() const;
    bool tryMatch();
    bool timedOut() const;
    void resumeBody();
    QString waitingFor() const;
    qint64 deadline() const;

    // Window edits that keep the incremental search in step.
    void appendWindow(const QByteArray &bytes);
    void removeWindowFront(qsizetype count);
    void clearWindow() { removeWindowFront(rx.size()); }
    QByteArray takeWindow();
    // Forgets how far the current wait has searched (a new wait begins).
    void resetSearch();
    // The patterns of an any-of wait. Their automaton and copies count against
    // the script's heap: false (and nothing set) when the heap cannot hold them.
    bool setExpectAlternatives(const QList<QByteArray> &alternatives);
    void dropExpectAlternatives();
};

ScriptEngine::Impl *scriptImpl(lua_State *L);

// Raises a Lua error with the text and the position of the calling script line.
[[noreturn]] void raise(lua_State *L, const QString &text);
// Raises the text as the error message as it is (no position).
[[noreturn]] void raisePlain(lua_State *L, const char *text);
[[noreturn]] void raisePlain(lua_State *L, const QString &text);
// Raises Lua's own memory error ("not enough memory").
[[noreturn]] void raiseMemoryError(lua_State *L);
// Parks the body in a wait; the continuation returns resumeValues or raises
// resumeError once the scheduler resumes it.
int suspend(lua_State *L, ScriptEngine::Impl *impl, ScriptEngine::Impl::Wait kind);
int resumeContinuation(lua_State *L, int status, lua_KContext context);

// Pushes the text as UTF-8 bytes.
void scriptPushUtf8(lua_State *L, const QString &text);

QString scriptErrorText(lua_State *L);
// A text cut to the output limit: past 16384 characters, the first 16383 and "…".
QString scriptCutText(const QString &text);
// ScriptEngine::displayText cut to the output limit, built only from the bytes
// that can show: a huge string costs no more than the limit.
QString scriptDisplayText(QByteArrayView bytes);
// The display text of bytes, exact for the first maxChars + 1 characters and
// built from at most a few bytes per character.
QString scriptDisplayPrefix(QByteArrayView bytes, qsizetype maxChars);
QString scriptStripPosition(const QString &text, int *line);
int scriptInnermostLine(lua_State *L, int level);
QList<int> scriptCallerLines(lua_State *L, int level, int max);
void *scriptAlloc(void *ud, void *ptr, size_t osize, size_t nsize);
void scriptHook(lua_State *L, lua_Debug *ar);
// The regular expression with the match limit put in front.
QRegularExpression scriptBoundedRegex(const QRegularExpression &regex);

// One bounded regular-expression search (scriptSearchRegex).
struct ScriptRegexSearch
{
    bool matched = false;
    QRegularExpressionMatch match;
    // No match starts before this position: a later search of the same text
    // with more after it starts here. Set when nothing matched.
    qsizetype resumeAt = 0;
    bool stopped = false; // keepGoing said stop before the search reached the end
};

// Searches text from position `from` for the first match, a few start positions
// at a time, so that the match limit (which counts per start position) bounds
// each slice: between slices keepGoing(work done, in instructions) may stop the
// search, to be resumed at resumeAt. With moreToCome, a match that could still grow
// past the end waits for more text (resumeAt is then where it starts).
// A start position where the expression gives up counts as no match there.
// The result is that of one search of the whole text; its match refers to text,
// which must outlive it.
ScriptRegexSearch scriptSearchRegex(const QRegularExpression &regex, const QString &text,
                                    qsizetype from, bool moreToCome,
                                    const std::function<bool(qint64)> &keepGoing);

// Work that native code does between two instructions, which the count hook
// cannot see. scriptAccount records work already done (bytes read or made): the
// hook looks at the clock at the next instruction once enough has piled up.
// scriptCharge is for loops inside one native call: it counts units like
// instructions and raises the run's fault (or a callback's budget error) as soon
// as the call has run too long where it cannot pause.
void scriptAccount(lua_State *L, qint64 bytes);
void scriptCharge(lua_State *L, qint64 units);
// Raises the memory error without asking the allocator (so without the
// emergency collection a refused allocation costs).
[[noreturn]] void raiseOutOfMemory(lua_State *L);
// The string library's pattern functions, bounded like the rest (find, match, gmatch
// and gsub, in that order).
extern const luaL_Reg kScriptPatternFunctions[4];
// Puts the bounded versions of the library functions in place (string, table,
// utf8 and the base library's conversions); called while the sandbox is built.
void scriptInstallBoundedLibrary(lua_State *L);

// Runs a native function's work and turns an allocation failure of ours
// (std::bad_alloc) into Lua's memory error, so that no C++ exception of the
// program reaches Lua. Lua's own errors and yields pass through untouched.
template <typename F> int scriptGuarded(lua_State *L, F &&f)
{
    bool outOfMemory = false;
    int results = 0;
    try {
        results = f();
    } catch (const std::bad_alloc &) {
        outOfMemory = true;
    }
    if (outOfMemory)
        raiseMemoryError(L);
    return results;
}
