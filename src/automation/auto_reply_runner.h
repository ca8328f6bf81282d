#pragma once

#include "automation/auto_reply_engine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// Puts one pane's auto-reply engine on the event loop: feeds it the received bytes, keeps
// the delayed replies in a queue ordered by due time, and sends each through the pane's
// send function to the sender whose bytes matched. One single-shot precise timer, always
// armed for the earliest reply. Never sends from inside ingest.
class AutoReplyRunner : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxPending = 1024;
    // Longest timer interval; later replies re-arm in steps of this.
    static constexpr qint64 kMaxTimerMs = 600000;

    struct Pending
    {
        qint64 dueMs = 0;
        int rule = -1;
        QByteArray bytes;
        QString peer;
    };

    explicit AutoReplyRunner(QObject *parent = nullptr);

    // Sends bytes to a peer of the pane's connection; true when they went out.
    std::function<bool(const QByteArray &bytes, const QString &peer)> sendBytes;

    // Milliseconds of a monotonic clock; by default the runner's own elapsed timer.
    void setClock(std::function<qint64()> clock);

    void setConfig(const AutoReplyConfig &config);
    void setEncodings(const QString &receiveEncoding, const QString &sendEncoding);
    const AutoReplyEngine &engine() const { return m_engine; }
    int repliesSent() const { return m_repliesSent; }
    int pendingCount() const { return int(m_pending.size()); }
    // The interval the timer is armed with, -1 while it is stopped.
    int timerIntervalMs() const { return m_timer.isActive() ? m_timer.interval() : -1; }

public slots:
    void ingest(const QByteArray &bytes, const QString &peer);
    void cancelPending();
    void reset();

signals:
    void replied(int rule, const QString &peer, int bytes);
    void silent(int rule, AutoReplyOutcome outcome);
    void stateChanged();

private:
    void schedule();
    void fire();
    qint64 now() const;

    AutoReplyEngine m_engine;
    QList<Pending> m_pending;
    // The replies one shot took off the queue and has not sent yet.
    QList<Pending> m_sending;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    std::function<qint64()> m_clock;
    int m_repliesSent = 0;
};

Q_DECLARE_METATYPE(AutoReplyOutcome)
