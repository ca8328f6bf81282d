#include "automation/auto_reply_runner.h"

#include <algorithm>

AutoReplyRunner::AutoReplyRunner(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AutoReplyRunner::fire);
    m_elapsed.start();
}

void AutoReplyRunner::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

qint64 AutoReplyRunner::now() const
{
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

void AutoReplyRunner::setConfig(const AutoReplyConfig &config)
{
    m_pending.clear();
    m_sending.clear();
    m_timer.stop();
    m_repliesSent = 0;
    m_engine.setConfig(config, m_engine.receiveEncoding(), m_engine.sendEncoding());
    emit stateChanged();
}

void AutoReplyRunner::setEncodings(const QString &receiveEncoding, const QString &sendEncoding)
{
    m_engine.setEncodings(receiveEncoding, sendEncoding);
}

void AutoReplyRunner::ingest(const QByteArray &bytes, const QString &peer)
{
    const QList<AutoReplyHit> hits = m_engine.feed(bytes, peer, now());
    if (hits.isEmpty())
        return;
    for (const AutoReplyHit &hit : hits) {
        if (hit.outcome != AutoReplyOutcome::Reply) {
            emit silent(hit.rule, hit.outcome);
            continue;
        }
        if (m_pending.size() >= kMaxPending) {
            emit silent(hit.rule, AutoReplyOutcome::Dropped);
            continue;
        }
        // After every entry due at the same time or earlier: equal times keep hit order.
        const auto at =
            std::upper_bound(m_pending.begin(), m_pending.end(), hit.dueMs,
                             [](qint64 due, const Pending &p) { return due < p.dueMs; });
        m_pending.insert(at, Pending{hit.dueMs, hit.rule, hit.reply, hit.peer});
    }
    schedule();
    emit stateChanged();
}

void AutoReplyRunner::schedule()
{
    if (m_pending.isEmpty()) {
        m_timer.stop();
        return;
    }
    const qint64 wait = qBound(qint64(0), m_pending.first().dueMs - now(), kMaxTimerMs);
    m_timer.start(int(wait));
}

void AutoReplyRunner::fire()
{
    const qint64 t = now();
    // The replies due now are taken off before any goes out: a send that hands bytes back
    // at once (an echoing link) queues new replies, and those wait for the next shot, so a
    // reply that matches its own rule cannot keep this loop from returning. The taken ones
    // stay in m_sending until they go, so that a send which lets the queue go (the port
    // stops, a transfer takes it) also stops the rest of this shot.
    qsizetype due = 0;
    while (due < m_pending.size() && m_pending.at(due).dueMs <= t)
        ++due;
    m_sending += m_pending.mid(0, due);
    m_pending.remove(0, due);
    while (!m_sending.isEmpty()) {
        const Pending p = m_sending.takeFirst();
        // A reply the connection does not take is dropped without a word.
        if (sendBytes && sendBytes(p.bytes, p.peer)) {
            ++m_repliesSent;
            emit replied(p.rule, p.peer, int(p.bytes.size()));
        }
    }
    schedule();
    emit stateChanged();
}

void AutoReplyRunner::cancelPending()
{
    if (m_pending.isEmpty() && m_sending.isEmpty())
        return;
    m_pending.clear();
    m_sending.clear();
    m_timer.stop();
    emit stateChanged();
}

void AutoReplyRunner::reset()
{
    m_engine.clearWindows();
    cancelPending();
}
