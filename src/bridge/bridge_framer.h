#pragma once

#include "bridge/bridge_types.h"

#include <QByteArray>
#include <QList>

// Cuts a byte stream that arrives in arbitrary pieces into frames by its FramingPolicy:
// forward at once, cut on an idle gap, on a delimiter (which stays in its frame) or every
// fixed length, never longer than maxBytes and never held past maxHoldMs. No clock and no
// timer: callers pass the time and ask nextTimeoutMs() when to call tick().
class BridgeFramer
{
public:
    explicit BridgeFramer(const FramingPolicy &policy = FramingPolicy());

    const FramingPolicy &policy() const { return m_policy; }
    void setPolicy(const FramingPolicy &policy);
    void reset();

    QList<QByteArray> ingest(const QByteArray &bytes, qint64 nowMs);
    QList<QByteArray> tick(qint64 nowMs);
    QList<QByteArray> flush();
    int nextTimeoutMs(qint64 nowMs) const;

    bool isEmpty() const { return m_buffer.isEmpty(); }
    qsizetype bufferedBytes() const { return m_buffer.size(); }
    qint64 scanFrom() const { return m_scanFrom; }
    qint64 truncatedFrames() const { return m_truncatedFrames; }

private:
    void harvest(QList<QByteArray> *out, bool force);
    void emitChunked(QByteArray bytes, QList<QByteArray> *out, bool countTruncated);

    FramingPolicy m_policy;
    QByteArray m_buffer;
    qint64 m_firstByteMs = 0;
    qint64 m_lastByteMs = 0;
    qint64 m_scanFrom = 0;
    qint64 m_truncatedFrames = 0;
};
