#pragma once

#include "scripting/script_engine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

// Drives the script runs of one port pane: makes a fresh ScriptEngine per run,
// feeds it the pane's received data, polls it from one single-shot precise timer,
// writes what it sends through the pane's callback and turns its output and its
// end into signals. Holds a send back (without stopping the polls) while the
// connection has more than 4096 bytes it has not written yet.
class ScriptRunner : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kBackPressureBytes = 4096;
    static constexpr int kBackPressureRecheckMs = 10;

    explicit ScriptRunner(QObject *parent = nullptr);
    ~ScriptRunner() override;

    bool start(const Script &script, const ScriptPortInfo &port, QString *error, int *line);
    void stop(const QString &reason);
    bool isRunning() const;
    // The current or last run's engine, or null before the first start.
    ScriptEngine *engine() const { return m_engine.get(); }
    // The delay the poll timer was last armed with, or -1 when it is not armed.
    int pollDelayMs() const { return m_timer.isActive() ? m_timer.interval() : -1; }

    // Set by the pane; any of them may be empty.
    std::function<bool(const QByteArray &, QString *)> sendBytes;
    std::function<qint64()> pendingWriteBytes;
    std::function<bool(const QString &, Command *, QString *)> commandLookup;
    std::function<qint64()> clock;
    // Handed to every run's engine (ScriptEngine::setBudgetClock); empty: the
    // runner's clock.
    std::function<qint64()> budgetClock;

public slots:
    void ingest(const QByteArray &bytes, const QString &peer);

signals:
    void started();
    void output(const ScriptOutput &line);
    void finished(ScriptState state);
    void stateChanged();

private:
    void pump();
    void drain();
    void schedule();
    qint64 now() const;
    bool congested() const;
    // Writes bytes the engine handed out and reports the outcome; false when a
    // listener replaced or ended the run meanwhile.
    bool write(ScriptEngine *engine, const QByteArray &bytes);
    void dropHeldSend();

    std::unique_ptr<ScriptEngine> m_engine;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    bool m_pumping = false;
    bool m_announced = false;
    QList<ScriptOutput> m_queue; // output taken from the engine, not yet emitted
    bool m_holding = false;      // a send waits for the connection to drain
    QByteArray m_held;
};
