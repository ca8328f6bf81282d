#pragma once

#include "scripting/script_api.h"
#include "scripting/script_engine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <functional>
#include <limits>

// Scripts that spend their time or memory inside single library calls, where
// the instruction count alone cannot see them. The engine tests run each one in
// the body, inside onReceive and inside onStop (runHostileScript), and check that
// every poll and stop() returns soon and memory stays bounded; the benchmark
// prints the longest poll of each.

struct HostileScript
{
    const char *name;
    const char *setup; // runs first in the body: builds the data the call uses
    const char *call;  // the costly statement
    // How the run ends when the call is made in the body: "" passed, "~" still
    // running (an endless loop: the test stops it), "!" and a prefix of the
    // failure reason otherwise.
    const char *bodyEnd;
};

inline constexpr char kTooLong[] =
    "!ran too long where it cannot pause (inside a function called by table.sort, string.gsub "
    "or a metamethod)";

inline constexpr HostileScript kHostileScripts[] = {
    {"rep of an empty text", "", "assert(string.rep('', math.maxinteger) == '')", ""},
    {"rep with an empty separator", "", "assert(('').rep('', math.maxinteger, '') == '')", ""},
    {"rep larger than the heap", "", "assert(not pcall(string.rep, 'x', 1 << 40))", ""},
    {"move over the integer range", "", "table.move({}, 1, math.maxinteger, 1, {})", kTooLong},
    {"insert below a huge border",
     "t = {} for k = 0, 62 do t[1 << k] = true end t[5] = true t[9] = true",
     "table.insert(t, 1, 'x')", kTooLong},
    {"remove below a huge border",
     "t = {} for k = 0, 62 do t[1 << k] = true end t[5] = true t[9] = true", "table.remove(t, 1)",
     kTooLong},
    {"unpack through a long __index chain",
     "p = {} for i = 1, 1999 do p = setmetatable({}, {__index = p}) end",
     "table.unpack(p, 1, 900000)", kTooLong},
    {"find backtracking", "", "string.find(string.rep('a', 3000), 'a-a-b')", kTooLong},
    {"find backtracking deeper", "", "string.find(string.rep('a', 3000), 'a-a-a-b')", kTooLong},
    {"match backtracking", "", "string.match(string.rep('a', 3000), 'a-a-b')", kTooLong},
    {"gmatch backtracking", "", "for m in string.gmatch(string.rep('a', 3000), 'a-a-b') do end",
     kTooLong},
    {"gsub backtracking", "", "string.gsub(string.rep('a', 3000), 'a-a-b', '')", kTooLong},
    {"plain find of a long needle", "",
     "assert(string.find(('a'):rep(4e6), ('a'):rep(2e6) .. 'b', 1, true) == nil)", ""},
    {"upper of a large text in a loop", "s = string.rep('x', 8e6)",
     "while true do local u = s:upper() end", "~"},
    {"utf8.len of a large text in a loop", "s = string.rep('x', 8e6)",
     "while true do local n = utf8.len(s) end", "~"},
    {"tonumber of a long numeral in a loop", "s = string.rep('1', 8e6)",
     "while true do local n = tonumber(s) end", "~"},
    {"checksum of a large text in a loop", "s = string.rep('x', 8e6)",
     "while true do local n = checksum('crc32', s) end", "~"},
    {"print of control bytes in a loop", "", "while true do print(string.rep('\\1', 1e6)) end",
     "~"},
    {"refused allocations over many tables", "keep = {} for i = 1, 350000 do keep[i] = {} end",
     "while true do pcall(string.rep, 'x', 4e7) end", "~"},
    {"refused allocations within the heap", "keep = {} for i = 1, 350000 do keep[i] = {} end",
     "while true do pcall(string.rep, 'x', 2e7) end", "~"},
    {"regex backtracking at every position", "", "regex('(a|a){15}[xy]', string.rep('a', 200000))",
     kTooLong},
    {"any-of list larger than the heap",
     "list = {} for i = 1, 380 do "
     "list[i] = string.rep(string.char(i % 250 + 1, i // 250 + 1), 32768) end",
     "tryExpectAny(list, 10)", "!not enough memory"},
    {"error with a huge message", "", "error(string.rep('\\1', 15e6), 0)", "!\\x01\\x01"},
    {"fail with a huge message", "", "fail(string.rep('\\1', 15e6))", "!\\x01\\x01"},
    {"print of a huge text", "", "print(string.rep('\\1', 15e6))", ""},
    {"sort of a large array", "t = {} for i = 1, 1e6 do t[i] = (i * 7919) % 1000003 end",
     "table.sort(t)", kTooLong},
    {"sort through a long __index chain",
     "p = setmetatable({}, {__index = function(t, k) return -k end}) "
     "for i = 1, 1990 do p = setmetatable({}, {__index = p}) end "
     "q = setmetatable({}, {__index = p, __newindex = function() end, "
     "__len = function() return 100000 end})",
     "table.sort(q)", kTooLong},
    {"concat through a long __index chain",
     "p = setmetatable({}, {__index = function() return 'x' end}) "
     "for i = 1, 1990 do p = setmetatable({}, {__index = p}) end",
     "table.concat(p, '', 1, 900000)", kTooLong},
    {"ipairs through a long __index chain",
     "p = setmetatable({}, {__index = function(t, k) if k < 1e6 then return k end end}) "
     "for i = 1, 1990 do p = setmetatable({}, {__index = p}) end",
     "for i, v in ipairs(p) do end", "~"},
    {"comparing long texts in a loop",
     "a = string.rep('x', 7e6) .. 'a' b = string.rep('x', 7e6) .. 'b'",
     "while true do local c = a == b or a < b end", "~"},
    {"arithmetic on a long numeral in a loop", "s = string.rep('1', 8e6)",
     "while true do local n = s + 0 end", "~"},
};

enum class HostileContext { Body = 0, OnReceive = 1, OnStop = 2 };

// The reason (a prefix of it) a run of the case fails with in the context, or an
// empty text where it does not fail: in the body "" passes and "~" runs until it
// is stopped; in a callback "" finishes, and a call that runs too long or forever
// ends with the callback's budget error.
inline QString hostileFailure(const HostileScript &hostile, HostileContext context)
{
    const QString end = QString::fromLatin1(hostile.bodyEnd);
    if (end.isEmpty() || (end == QLatin1String("~") && context == HostileContext::Body))
        return QString();
    if (context != HostileContext::Body &&
        (end == QLatin1String("~") || end == QLatin1String(kTooLong)))
        return QStringLiteral("%1 ran for more than %L2 instructions without returning")
            .arg(QLatin1String(context == HostileContext::OnReceive ? "onReceive" : "onStop"))
            .arg(ScriptEngine::kCallbackInstructions);
    return end.mid(1);
}

// The time budget's clock in the tests. It advances with the work the engine
// counts (kNsPerUnit for each instruction or unit of native work), by kNsPerRead
// each time the engine looks at it, so that work no count sees (the interpreter
// walking a long __index chain) still moves it, by kNsPerBlock for each block the
// heap holds when an allocation is refused (the collection that follows walks
// them all), and for each instruction the hook saw by what the heap holds (one
// instruction can compare two texts as long as the heap allows: 1 ns for every
// kHeapBytesPerNs bytes, about what comparing two 7 MB texts takes). Where a
// slice ends then depends on the script alone, never on how fast or how loaded
// the machine is. It never goes back, also when the engine starts a new run;
// idle time comes in by skip().
class HostileWorkClock
{
public:
    // 1,000,000 instructions make 20 ms and a look 1 ms: the time limits come
    // well before the instruction counts.
    static constexpr qint64 kNsPerUnit = 20;
    static constexpr qint64 kNsPerRead = 1000000;
    static constexpr qint64 kNsPerBlock = 100;
    static constexpr qint64 kHeapBytesPerNs = 128;

    // engine gives the engine whose run the clock follows (it may change).
    explicit HostileWorkClock(std::function<const ScriptEngine *()> engine)
        : m_engine(std::move(engine))
    {}
    // What the engine reads: each look costs a step.
    qint64 read()
    {
        ++m_reads;
        return now();
    }
    // The time now, without a look of the engine.
    qint64 now()
    {
        const ScriptEngine *engine = m_engine();
        const ScriptEngine::Impl *impl = engine ? engine->impl() : nullptr;
        if (impl) {
            // A new run counts from zero.
            if (impl != m_impl || impl->workCounted < m_work ||
                impl->hookInstructions < m_instructions || impl->heap.refusals < m_refusals) {
                m_impl = impl;
                m_work = 0;
                m_instructions = 0;
                m_refusals = 0;
            }
            m_ns += (impl->workCounted - m_work) * kNsPerUnit +
                    (impl->hookInstructions - m_instructions) * qint64(impl->heap.used) /
                        kHeapBytesPerNs +
                    (impl->heap.refusals - m_refusals) * qint64(impl->heap.blocks) * kNsPerBlock;
            m_work = impl->workCounted;
            m_instructions = impl->hookInstructions;
            m_refusals = impl->heap.refusals;
        }
        return m_ns + m_reads * kNsPerRead;
    }
    void skip(qint64 ns) { m_ns += std::max<qint64>(ns, 0); }

private:
    std::function<const ScriptEngine *()> m_engine;
    const ScriptEngine::Impl *m_impl = nullptr;
    qint64 m_work = 0;
    qint64 m_instructions = 0;
    qint64 m_refusals = 0;
    qint64 m_ns = 0;
    qint64 m_reads = 0;
};

// Which clock a hostile run's time budget reads: the tests' work clock, or the
// real one (the benchmark, which prints what the polls took).
enum class HostileClock { Work = 0, Real = 1 };

struct HostileOutcome
{
    bool loaded = false;
    double longestPollMs = 0; // on the clock the time budget reads, setup included
    double stopMs = 0;
    int polls = 0;       // after the setup
    int pollsAgain = 0;  // of those, the ones that asked to be called again at once
    qint64 peakKiB = -1; // above the resident size at the start; -1 when not measurable
    ScriptState state = ScriptState::Idle;
    QString reason;
    QStringList warnings;
    QStringList prints;
};

inline qint64 hostileProcStatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression re(QStringLiteral("%1:\\s+(\\d+)").arg(QLatin1String(field)));
    const QRegularExpressionMatch match = re.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Starts the peak resident size afresh (Linux); false where that is not possible.
inline bool hostileResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The source of a hostile case in a context. The setup runs first and ends in a
// wait that only the harness ends (in the body an expect of "go" with no time
// limit, fed by hostileStartData(); idle() with a callback), so that the run can
// be watched from the moment the costly call starts, however slow the setup.
inline QString hostileSource(const HostileScript &hostile, HostileContext context)
{
    QString source = QString::fromLatin1(hostile.setup) + QLatin1Char('\n');
    if (context == HostileContext::Body)
        return source + QStringLiteral("expect('go', 0) ") + QLatin1String(hostile.call);
    return source +
           QStringLiteral("%1(function() %2 end)\nidle()")
               .arg(QLatin1String(context == HostileContext::OnReceive ? "onReceive" : "onStop"),
                    QLatin1String(hostile.call));
}

// What the harness feeds once the setup waits: "go" ends the body's wait, "x"
// starts onReceive (onStop runs at the stop and is fed nothing).
inline QByteArray hostileStartData(HostileContext context)
{
    return context == HostileContext::Body ? QByteArrayLiteral("go") : QByteArrayLiteral("x");
}

// Runs one script polled as the runner polls it: the setup to its wait, then
// for runForMs of the run's clock (a run still going is stopped then). Every poll
// and the stop are measured on the clock the time budget reads.
inline HostileOutcome runHostileScript(const HostileScript &hostile, HostileContext context,
                                       HostileClock clockKind, qint64 runForMs = 300)
{
    HostileOutcome outcome;
    QElapsedTimer real;
    real.start();
    const ScriptEngine *running = nullptr;
    HostileWorkClock work([&running] { return running; });
    const auto nowNs = [&]() -> qint64 {
        return clockKind == HostileClock::Work ? work.now() : real.nsecsElapsed();
    };
    ScriptEngine engine([&nowNs] { return nowNs() / 1000000; });
    running = &engine;
    if (clockKind == HostileClock::Work)
        engine.setBudgetClock([&work] { return work.read(); });
    QString error;
    int line = 0;
    if (!engine.load({QStringLiteral("hostile"), hostileSource(hostile, context)}, {}, &error,
                     &line)) {
        outcome.reason = error;
        return outcome;
    }
    outcome.loaded = true;
    engine.start();
    const auto collect = [&] {
        for (const ScriptOutput &out : engine.takeOutput()) {
            if (out.kind == ScriptOutput::Kind::Warning)
                outcome.warnings.append(out.text);
            else if (out.kind == ScriptOutput::Kind::Print)
                outcome.prints.append(out.text);
        }
    };
    // Polls until the run ends, it waits with no deadline, or forMs have passed;
    // with untilFirstWait (the setup), until its first wait.
    const auto pump = [&](qint64 forMs, bool untilFirstWait) {
        const qint64 untilNs = nowNs() + forMs * 1000000;
        while (engine.isRunning() && nowNs() < untilNs) {
            const qint64 startNs = nowNs();
            const ScriptEngine::PollResult result = engine.poll();
            outcome.longestPollMs =
                std::max(outcome.longestPollMs, double(nowNs() - startNs) / 1e6);
            if (!untilFirstWait) {
                ++outcome.polls;
                if (result.action == ScriptEngine::PollResult::Action::Again)
                    ++outcome.pollsAgain;
            }
            collect();
            if (result.action == ScriptEngine::PollResult::Action::Send) {
                engine.sendFinished(true, QString());
            } else if (result.action == ScriptEngine::PollResult::Action::Idle) {
                if (untilFirstWait)
                    return;
                const qint64 deadline = engine.deadline();
                if (deadline < 0)
                    return;
                const qint64 waitNs = deadline * 1000000 - nowNs();
                if (clockKind == HostileClock::Work)
                    work.skip(waitNs);
                else
                    QThread::usleep(ulong(std::max<qint64>(0, waitNs / 1000)));
            }
        }
    };
    // The setup is plain Lua: it runs to its wait however long that takes.
    pump(std::numeric_limits<qint32>::max(), true);
    const bool peakKnown = hostileResetPeak();
    const qint64 baseKiB = hostileProcStatusKiB("VmRSS");
    if (context != HostileContext::OnStop)
        engine.feed(hostileStartData(context), QString());
    pump(runForMs, false);
    if (engine.isRunning()) {
        const qint64 startNs = nowNs();
        engine.stop(QStringLiteral("stopped by the user"));
        outcome.stopMs = double(nowNs() - startNs) / 1e6;
    }
    collect();
    if (peakKnown && baseKiB >= 0)
        outcome.peakKiB = hostileProcStatusKiB("VmHWM") - baseKiB;
    outcome.state = engine.state();
    outcome.reason = engine.finishReason();
    return outcome;
}
