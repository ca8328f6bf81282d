#pragma once

#include "bridge/bridge_framer.h"
#include "bridge/bridge_types.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Lets several TCP clients of one bridge end take turns on a device that answers one
// request at a time: each client's bytes are cut into requests by a framer of its own,
// all requests wait in one first-come queue, one goes out at a time, and a response
// window stays open for its client so the device's answer is routed back to it alone.
// A plain value: no signals, no timers; the owner passes "now" to every call and arms
// its own timer from nextTimeoutMs().
class BridgeArbiter
{
public:
    struct Request
    {
        QString peer;
        QByteArray bytes;
    };

    static constexpr int kDefaultMaxQueuedRequests = 64;

    BridgeArbiter(const FramingPolicy &policy, int responseTimeoutMs);

    void setResponseTimeoutMs(int ms);
    void setMaxQueuedRequests(int n);
    void setFramingPolicy(const FramingPolicy &policy);

    void submit(const QString &peer, const QByteArray &bytes, qint64 nowMs);
    void tick(qint64 nowMs);
    bool takeNext(qint64 nowMs, Request *out);
    QString routeResponse(qint64 nowMs);
    void closeWindow();
    int nextTimeoutMs(qint64 nowMs) const;
    void forgetPeer(const QString &peer);
    void reset();

    const FramingPolicy &framingPolicy() const { return m_policy; }
    int responseTimeoutMs() const { return m_responseTimeoutMs; }
    int maxQueuedRequests() const { return m_maxQueuedRequests; }
    int queuedRequests() const { return int(m_queue.size()); }
    const QList<Request> &queue() const { return m_queue; }
    const QStringList &peers() const { return m_peers; }
    bool windowOpen() const { return !m_activePeer.isEmpty(); }
    const QString &activePeer() const { return m_activePeer; }
    qint64 deadlineMs() const { return m_deadlineMs; }
    qint64 droppedRequests() const { return m_droppedRequests; }
    qint64 timedOutRequests() const { return m_timedOutRequests; }

private:
    void enqueueRequest(const QString &peer, const QByteArray &bytes);

    FramingPolicy m_policy;
    int m_responseTimeoutMs;
    int m_maxQueuedRequests = kDefaultMaxQueuedRequests;
    QHash<QString, BridgeFramer> m_framers;
    // How many framers hold bytes: with none, a time step has no framer to visit.
    int m_framersHolding = 0;
    QStringList m_peers;
    QList<Request> m_queue;
    QString m_activePeer;
    qint64 m_deadlineMs = 0;
    bool m_responded = false;
    qint64 m_droppedRequests = 0;
    qint64 m_timedOutRequests = 0;
};
