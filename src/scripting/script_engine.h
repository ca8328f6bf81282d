#pragma once

#include "port/port_settings.h"
#include "scripting/script_library_codec.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct Command;

// How one script run stands.
enum class ScriptState { Idle = 0, Running = 1, Passed = 2, Failed = 3, Stopped = 4 };

// One line of a run's output.
struct ScriptOutput
{
    enum class Kind { Print = 0, Log = 1, Warning = 2, Error = 3 };
    Kind kind = Kind::Print;
    QString text;         // at most 16384 characters
    int line = -1;        // 1-based script line, -1 none
    qint64 elapsedMs = 0; // from the start of the run to the moment it was queued
};

// A value a wait hands back to Lua when it ends.
struct ScriptValue
{
    enum class Type { Nil = 0, Bytes = 1, Integer = 2 };
    Type type = Type::Nil;
    QByteArray bytes;
    qint64 integer = 0;

    static ScriptValue nil() { return {}; }
    static ScriptValue ofBytes(const QByteArray &b) { return {Type::Bytes, b, 0}; }
    static ScriptValue ofInteger(qint64 i) { return {Type::Integer, {}, i}; }
};

// The port facts of a run, built by the pane.
struct ScriptPortInfo
{
    QString portName;
    QString mode;
    FormatSetting format;
    bool autoReplyActive = false;
};

// Runs one Lua script once for one port pane in a sandboxed Lua state of its own.
// The body runs as a coroutine that yields at every wait and after each slice
// (an instruction count or 10 ms, whichever comes first); library functions that
// loop inside one call count their steps too. No timers, no I/O: the owner calls
// poll(), writes the bytes it returns, reports them with sendFinished(), feeds
// received bytes and arms its timer from deadline(). Single-threaded.
class ScriptEngine
{
    Q_DECLARE_TR_FUNCTIONS(ScriptEngine)

public:
    struct PollResult
    {
        enum class Action { Idle = 0, Send = 1, Again = 2, Done = 3 };
        Action action = Action::Done;
        QByteArray bytes; // only for Send
    };

    struct Impl;

    // Limits of a run.
    static constexpr int kMaxSourceBytes = ScriptLibraryCodec::kMaxSourceBytes;
    static constexpr size_t kHeapLimit = 33554432;
    static constexpr qint64 kSliceInstructions = 1000000;
    static constexpr qint64 kUnpausableInstructions = 10000000;
    static constexpr qint64 kCallbackInstructions = 10000000;
    // One instruction can cost milliseconds (a library call on a large string),
    // so a slice also ends by the clock: a pausable slice after 10 ms, and where
    // the script cannot pause (a callback, or code a library function runs) the
    // run gives up after 80 ms, about what the instruction limit takes.
    static constexpr qint64 kSliceMs = 10;
    static constexpr qint64 kUnpausableMs = 80;
    static constexpr int kHookCount = 10000;
    static constexpr int kMaxOutputLines = 1000;
    static constexpr int kMaxOutputText = 16384;
    static constexpr int kWindowBytes = 65536;
    static constexpr qint64 kBacklogBytes = 1048576;
    static constexpr qint64 kDropWarningIntervalMs = 5000;
    static constexpr int kStepsPerPoll = 64;
    static constexpr qint64 kCallbackInstructionsPerPoll = 1000000;
    static constexpr qint64 kMaxTimeoutMs = 86400000;
    // Backtracking steps one regular-expression search may take at one start
    // position before it counts as no match for that poll.
    static constexpr int kRegexMatchLimit = 100000;

    explicit ScriptEngine(std::function<qint64()> clock);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine &) = delete;
    ScriptEngine &operator=(const ScriptEngine &) = delete;

    void setCommandLookup(std::function<bool(const QString &, Command *, QString *)> lookup);
    // The clock the time limits of slices and callbacks read, in nanoseconds from
    // any fixed start. Unset, they read the run's clock. The program keeps the
    // real clock; a test gives one of its own, so that where a slice ends does
    // not depend on how fast or how loaded the machine is.
    void setBudgetClock(std::function<qint64()> nanoseconds);
    bool load(const Script &script, const ScriptPortInfo &port, QString *error, int *line);
    void start();
    PollResult poll();
    void feed(const QByteArray &bytes, const QString &source);
    void sendFinished(bool ok, const QString &error);
    void stop(const QString &reason);
    QList<ScriptOutput> takeOutput();

    ScriptState state() const;
    bool isRunning() const;
    QString name() const;
    qint64 elapsedMs() const;
    int errorLine() const;
    QString finishReason() const;
    int windowBytes() const;
    qint64 deadline() const;
    QString waitingFor() const;

    // The run's private state, for the Lua API and for tests that reach into a run.
    Impl *impl() const { return d.get(); }

    static bool checkSyntax(const QString &source, QString *error, int *line);
    static QString hintFor(const QString &message, const QString &sourceLine);
    static QString apiSuggestion(const QString &name);
    static QStringList checksumSuggestions(const QString &name);
    static QString displayText(const QByteArray &bytes);
    static QStringList apiNames();
    static QStringList checksumNames();

private:
    std::unique_ptr<Impl> d;
};

Q_DECLARE_METATYPE(ScriptState)
Q_DECLARE_METATYPE(ScriptOutput)
