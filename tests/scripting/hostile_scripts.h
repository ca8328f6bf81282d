#pragma once

#include "scripting/script_engine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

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

struct HostileOutcome
{
    bool loaded = false;
    double longestPollMs = 0;
    double stopMs = 0;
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

// Runs one script on a real clock, polled as the runner polls it, for up to
// runForMs after its setup; a run still going is stopped. Every poll after the
// setup and the stop are timed.
inline HostileOutcome runHostileScript(const HostileScript &hostile, HostileContext context,
                                       qint64 runForMs = 1500)
{
    HostileOutcome outcome;
    QString source = QString::fromLatin1(hostile.setup) + QLatin1Char('\n');
    if (context == HostileContext::Body)
        source += QString::fromLatin1(hostile.call);
    else
        source +=
            QStringLiteral("%1(function() %2 end)\nidle()")
                .arg(QLatin1String(context == HostileContext::OnReceive ? "onReceive" : "onStop"),
                     QLatin1String(hostile.call));
    QElapsedTimer clock;
    clock.start();
    ScriptEngine engine([&clock] { return clock.elapsed(); });
    QString error;
    int line = 0;
    if (!engine.load({QStringLiteral("hostile"), source}, {}, &error, &line)) {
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
    QElapsedTimer timer;
    const auto pump = [&](qint64 forMs, bool measure) {
        const qint64 until = clock.elapsed() + forMs;
        while (engine.isRunning() && clock.elapsed() < until) {
            timer.start();
            const ScriptEngine::PollResult result = engine.poll();
            if (measure)
                outcome.longestPollMs =
                    std::max(outcome.longestPollMs, double(timer.nsecsElapsed()) / 1e6);
            collect();
            if (result.action == ScriptEngine::PollResult::Action::Send) {
                engine.sendFinished(true, QString());
            } else if (result.action == ScriptEngine::PollResult::Action::Idle) {
                const qint64 deadline = engine.deadline();
                if (deadline < 0)
                    return;
                QThread::msleep(ulong(std::max<qint64>(0, deadline - clock.elapsed())));
            }
        }
    };
    // In a callback the setup runs first, unmeasured: it is plain Lua.
    if (context != HostileContext::Body)
        pump(60000, false);
    const bool peakKnown = hostileResetPeak();
    const qint64 baseKiB = hostileProcStatusKiB("VmRSS");
    if (context == HostileContext::OnReceive)
        engine.feed("x", QString());
    pump(runForMs, true);
    if (engine.isRunning()) {
        timer.start();
        engine.stop(QStringLiteral("stopped by the user"));
        outcome.stopMs = double(timer.nsecsElapsed()) / 1e6;
    }
    collect();
    if (peakKnown && baseKiB >= 0)
        outcome.peakKiB = hostileProcStatusKiB("VmHWM") - baseKiB;
    outcome.state = engine.state();
    outcome.reason = engine.finishReason();
    return outcome;
}
