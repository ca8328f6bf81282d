#pragma once

#include "automation/sequence_engine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

struct FormatSetting;

// Runs sequences on one port pane: feeds the engine what the port receives, writes the
// bytes it asks for through the pane's send function, holds back while the connection
// still has much to write, and turns the engine's events into signals. It owns one
// single-shot precise timer, armed from the engine's deadline in one place (schedule).
class SequenceRunner : public QObject
{
    Q_OBJECT

public:
    // Above this many unwritten bytes the runner only looks again every kBackoffMs.
    static constexpr qint64 kMaxPendingWrite = 4096;
    static constexpr int kBackoffMs = 10;

    explicit SequenceRunner(QObject *parent = nullptr);

    // Writes bytes to the pane's connection; true when it took them. Unset: every send
    // counts as not accepted.
    std::function<bool(const QByteArray &bytes)> send;
    // Bytes the connection still has to write. Unset: no back-pressure.
    std::function<qint64()> pendingWriteBytes;

    // Milliseconds of a monotonic clock; by default the runner's own elapsed timer.
    void setClock(std::function<qint64()> clock);

    bool start(const Sequence &sequence, const FormatSetting &port, QString *error);
    void stop(const QString &reason);
    qint64 stepElapsedMs() const;
    qint64 elapsedMs() const;
    bool isRunning() const;
    // A run has been started at least once; the sequence bar stays hidden until then.
    bool hasRun() const { return m_hasRun; }
    const SequenceEngine &engine() const { return m_engine; }
    // The interval the timer is armed with, -1 while it is stopped.
    int timerIntervalMs() const { return m_timer.isActive() ? m_timer.interval() : -1; }

public slots:
    // Bytes from every peer go to the one run.
    void ingest(const QByteArray &bytes, const QString &peer);

signals:
    void started();
    void stepStarted(int step);
    void stepFinished(int step, bool ok, const QString &detail);
    void finished(SequenceState state);
    void stateChanged();

private:
    void pump();
    void drainEvents();
    void schedule();
    qint64 now() const;

    SequenceEngine m_engine;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    std::function<qint64()> m_clock;
    bool m_pumping = false;
    bool m_hasRun = false;
};
