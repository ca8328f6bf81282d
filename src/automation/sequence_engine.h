#pragma once

#include "automation/command_library.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QMetaType>
#include <QRegularExpression>
#include <QString>

struct FormatSetting;

enum class SequenceState {
    Idle = 0,
    Running = 1,
    Passed = 2,
    Failed = 3,
    Stopped = 4,
};
Q_DECLARE_METATYPE(SequenceState)

// Something that happened in a run, collected by the owner and turned into signals.
struct SequenceEvent
{
    enum Kind { StepStarted = 0, StepPassed = 1, StepFailed = 2, Finished = 3 };
    int kind = StepStarted;
    int step = 0;
    QString text; // the step's result or the run's reason; empty for StepStarted
};

// Runs one sequence as a step machine over time and received bytes. Loading compiles
// every step once (commands to bytes, patterns to expressions, labels to step numbers),
// so a run never encodes or parses text. No timers, no signals, no I/O: the owner passes
// the time in milliseconds, writes the bytes poll() hands out, reports the outcome and
// arms one timer for deadline().
class SequenceEngine
{
    Q_DECLARE_TR_FUNCTIONS(SequenceEngine)

public:
    // Transitions one poll() makes at most, so a loop of steps that pass at once cannot
    // hold the event loop.
    static constexpr int kStepBudget = 256;
    // Unconsumed received bytes kept for Expect steps; older ones are dropped.
    static constexpr int kMaxReceived = 65536;

    struct Compiled
    {
        SequenceStepKind kind = SequenceStepKind::Send;
        QString title;
        QByteArray payload; // Send
        qint64 ms = 0;      // Wait: the pause; Expect: the limit, 0 none
        QRegularExpression regex;
        bool continueOnFail = false;
        int target = 0; // Repeat
        int loopCount = 0;
    };

    enum class PollAction { Wait = 0, Send = 1, Again = 2, Done = 3 };
    struct Poll
    {
        PollAction action = PollAction::Done;
        int step = -1;
        QByteArray bytes;
    };

    bool load(const Sequence &sequence, const FormatSetting &port, QString *error);
    void start(qint64 now);
    void feed(const QByteArray &bytes, qint64 now);
    Poll poll(qint64 now);
    void sendFinished(bool ok, qint64 now);
    void stop(const QString &reason, qint64 now);
    // When poll() is next due without new bytes: -1 never, 0 at once, else a time.
    qint64 deadline() const;
    QList<SequenceEvent> takeEvents();
    qint64 elapsedMs(qint64 now) const;
    QString stepTitle(int i) const;
    SequenceStepKind stepKind(int i) const;

    QString name() const { return m_name; }
    SequenceState state() const { return m_state; }
    int stepCount() const { return int(m_compiled.size()); }
    int currentStep() const { return m_current; }
    int failures() const { return m_failures; }
    int failedStep() const { return m_failedStep; }
    QString reason() const { return m_reason; }
    // The owner's time at which the current step began.
    qint64 stepStartMs() const { return m_stepStartMs; }

private:
    void enter(qint64 now);
    void pass(const QString &text);
    void advance();
    bool tryMatch(qint64 now);
    void finish(SequenceState state, const QString &text, qint64 now);
    void finishAtEnd(qint64 now);
    void addEvent(int kind, const QString &text);

    QString m_name;
    QList<Compiled> m_compiled;
    SequenceState m_state = SequenceState::Idle;
    int m_current = -1;
    bool m_entered = false;
    bool m_sendPending = false;
    qint64 m_startMs = 0;
    qint64 m_finishMs = 0;
    qint64 m_stepStartMs = 0;
    QList<int> m_passes;
    QByteArray m_received;
    int m_failures = 0;
    int m_firstFailedStep = -1;
    int m_failedStep = -1;
    QString m_reason;
    QList<SequenceEvent> m_events;
};
