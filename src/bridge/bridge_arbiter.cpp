/*
 * Lets several peers share one device by having one request outstanding at a time. submit() cuts
 * each peer's bytes into frames and queues them; takeNext() hands out the oldest and opens a
 * response window for its peer, and routeResponse() names that peer until the window closes.
 * tick() closes expired windows and collects frames that become due with time, and nextTimeoutMs()
 * tells when to look again. The times passed in must all come from the same clock.
 */
#include "bridge/bridge_arbiter.h"

namespace {

int clampResponseTimeout(int ms)
{
    return qBound(1, ms, 600000);
}

} // namespace

BridgeArbiter::BridgeArbiter(const FramingPolicy &policy, int responseTimeoutMs)
    : m_policy(policy.sanitized()), m_responseTimeoutMs(clampResponseTimeout(responseTimeoutMs))
{}

void BridgeArbiter::setResponseTimeoutMs(int ms)
{
    m_responseTimeoutMs = clampResponseTimeout(ms);
}

void BridgeArbiter::setMaxQueuedRequests(int n)
{
    // At least 1, because a limit of 0 would make enqueueRequest() remove the first item of an
    // empty queue.
    m_maxQueuedRequests = qBound(1, n, 4096);
}

void BridgeArbiter::setFramingPolicy(const FramingPolicy &policy)
{
    m_policy = policy.sanitized();
    for (BridgeFramer &framer : m_framers)
        framer.setPolicy(m_policy);
}

void BridgeArbiter::enqueueRequest(const QString &peer, const QByteArray &bytes)
{
    // A full queue never refuses: the oldest request, of whichever client, makes room.
    if (m_queue.size() >= m_maxQueuedRequests) {
        m_queue.removeFirst();
        ++m_droppedRequests;
    }
    m_queue.append({peer, bytes});
}

void BridgeArbiter::submit(const QString &peer, const QByteArray &bytes, qint64 nowMs)
{
    if (bytes.isEmpty())
        return;
    auto it = m_framers.find(peer);
    if (it == m_framers.end()) {
        it = m_framers.insert(peer, BridgeFramer(m_policy));
        m_peers.append(peer);
    }
    const bool wasEmpty = it->isEmpty();
    const QList<QByteArray> frames = it->ingest(bytes, nowMs);
    // m_framersHolding counts the framers that are not empty, so tick() and nextTimeoutMs() can
    // skip their loops at 0. This adds 1 when the framer went from empty to holding, subtracts 1
    // for the reverse and otherwise changes nothing.
    m_framersHolding += int(wasEmpty && !it->isEmpty()) - int(!wasEmpty && it->isEmpty());
    for (const QByteArray &frame : frames)
        enqueueRequest(peer, frame);
}

void BridgeArbiter::tick(qint64 nowMs)
{
    for (qsizetype i = 0; m_framersHolding > 0 && i < m_peers.size(); ++i) {
        const QString &peer = m_peers.at(i);
        auto it = m_framers.find(peer);
        if (it == m_framers.end() || it->isEmpty())
            continue;
        const QList<QByteArray> frames = it->tick(nowMs);
        if (it->isEmpty())
            --m_framersHolding;
        for (const QByteArray &frame : frames)
            enqueueRequest(peer, frame);
    }
    // A request taken at 1000 with a timeout of 200 is still open at 1200 and closes at 1201. It
    // counts as timed out here only if no response came.
    if (windowOpen() && m_deadlineMs < nowMs) {
        if (!m_responded)
            ++m_timedOutRequests;
        closeWindow();
    }
}

bool BridgeArbiter::takeNext(qint64 nowMs, Request *out)
{
    tick(nowMs);
    if (windowOpen() || m_queue.isEmpty() || !out)
        return false;
    *out = m_queue.takeFirst();
    m_activePeer = out->peer;
    m_responded = false;
    m_deadlineMs = nowMs + m_responseTimeoutMs;
    return true;
}

QString BridgeArbiter::routeResponse(qint64 nowMs)
{
    if (!windowOpen())
        return QString();
    if (m_deadlineMs >= nowMs) {
        // The window stays open while the device keeps answering.
        m_responded = true;
        m_deadlineMs = nowMs + m_responseTimeoutMs;
        return m_activePeer;
    }
    closeWindow();
    return QString();
}

void BridgeArbiter::closeWindow()
{
    m_activePeer.clear();
    m_deadlineMs = 0;
    m_responded = false;
}

int BridgeArbiter::nextTimeoutMs(qint64 nowMs) const
{
    int t = -1;
    for (auto it = m_framers.cbegin(); m_framersHolding > 0 && it != m_framers.cend(); ++it) {
        const BridgeFramer &framer = *it;
        const int f = framer.nextTimeoutMs(nowMs);
        if (f >= 0 && (t < 0 || f < t))
            t = f;
    }
    // With no window open a queued request can go out at once, hence 0; -1 is left when no framer
    // is waiting either.
    if (!windowOpen())
        return m_queue.isEmpty() ? t : 0;
    const qint64 d = m_deadlineMs - nowMs;
    if (d < 1)
        return 0;
    const int di = int(qMin<qint64>(d, 600000));
    return t < 0 ? di : qMin(t, di);
}

void BridgeArbiter::forgetPeer(const QString &peer)
{
    const auto it = m_framers.constFind(peer);
    // Has to come before the removal, while the framer can still be asked.
    if (it != m_framers.cend() && !it->isEmpty())
        --m_framersHolding;
    m_framers.remove(peer);
    m_peers.removeAll(peer);
    m_queue.removeIf([&](const Request &r) { return r.peer == peer; });
    // Otherwise the next request would have to wait for the window of a peer that is gone.
    if (windowOpen() && m_activePeer == peer)
        closeWindow();
}

void BridgeArbiter::reset()
{
    m_framers.clear();
    m_framersHolding = 0;
    m_peers.clear();
    m_queue.clear();
    closeWindow();
}
