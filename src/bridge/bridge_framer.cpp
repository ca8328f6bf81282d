/*
 * Collects arriving bytes in one buffer and cuts frames off its front. ingest, tick and flush work
 * through harvest, which applies the mode's rule, then the size limit, and when forced also
 * releases an unfinished rest. In Immediate mode with an empty buffer the bytes skip the buffer.
 * Two timestamps drive the deadlines, and m_scanFrom spares Delimiter mode from searching old
 * bytes again.
 */
#include "bridge/bridge_framer.h"

#include "port/held_bytes.h"

#include <limits>
#include <utility>

BridgeFramer::BridgeFramer(const FramingPolicy &policy) : m_policy(policy.sanitized()) {}

void BridgeFramer::setPolicy(const FramingPolicy &policy)
{
    m_policy = policy.sanitized();
    // Buffered bytes stay, so the search restarts at 0: a new delimiter may sit in bytes already
    // searched for the old one.
    m_scanFrom = 0;
}

void BridgeFramer::reset()
{
    m_buffer.clear();
    m_firstByteMs = 0;
    m_lastByteMs = 0;
    m_scanFrom = 0;
}

void BridgeFramer::emitChunked(QByteArray bytes, QList<QByteArray> *out, bool countTruncated)
{
    const qsizetype max = m_policy.maxBytes;
    qsizetype at = 0;
    // With maxBytes 4, ten bytes give 4, 4 and 2 and count two truncations; exactly 4 bytes stay
    // whole and count none.
    while (bytes.size() - at > max) {
        out->append(bytes.mid(at, max));
        at += max;
        if (countTruncated)
            ++m_truncatedFrames;
    }
    // A frame handed over whole is the buffer itself, which keeps the room of every frame cut
    // from its front before: the decode panel and the bridge queue keep frames at their size.
    if (at < bytes.size())
        out->append(at == 0 ? HeldBytes::kept(bytes) : bytes.mid(at));
}

QList<QByteArray> BridgeFramer::ingest(const QByteArray &bytes, qint64 nowMs)
{
    QList<QByteArray> out;
    if (bytes.isEmpty())
        return out;
    const bool immediate = m_policy.mode == BridgeFramingMode::Immediate;
    if (immediate && m_buffer.isEmpty()) {
        emitChunked(bytes, &out, true);
        return out;
    }
    // Set only for an empty buffer: a rest left behind by a cut keeps the older time, so its hold
    // can only end sooner.
    if (m_buffer.isEmpty() && !immediate)
        m_firstByteMs = nowMs;
    m_lastByteMs = nowMs;
    m_buffer.append(bytes);
    // Immediate with bytes buffered only happens after a policy change: release them all.
    harvest(&out, immediate);
    return out;
}

void BridgeFramer::harvest(QList<QByteArray> *out, bool force)
{
    const qsizetype max = m_policy.maxBytes;
    if (m_policy.mode == BridgeFramingMode::Delimiter) {
        const QByteArray &delimiter = m_policy.delimiter;
        qsizetype from = m_scanFrom;
        for (;;) {
            // With a 2-byte delimiter and 10 bytes searched in vain, the next search starts at 9,
            // since that byte may be the delimiter's first half.
            const qsizetype i = m_buffer.indexOf(delimiter, from);
            if (i < 0) {
                // Resume where a delimiter split across two pieces could begin.
                m_scanFrom = qMax<qsizetype>(m_buffer.size() - delimiter.size() + 1, 0);
                break;
            }
            const qsizetype end = i + delimiter.size();
            if (end == m_buffer.size()) {
                // The whole buffer is the frame: hand it over without a copy.
                emitChunked(std::exchange(m_buffer, QByteArray()), out, true);
            } else {
                emitChunked(m_buffer.left(end), out, true);
                m_buffer.remove(0, end);
            }
            m_scanFrom = 0;
            from = 0;
        }
    } else if (m_policy.mode == BridgeFramingMode::FixedLength) {
        const qsizetype length = m_policy.fixedLength;
        qsizetype at = 0;
        while (m_buffer.size() - at >= length) {
            out->append(m_buffer.mid(at, length));
            at += length;
        }
        m_buffer.remove(0, at);
    }
    // With maxBytes 8, a rest of 20 bytes gives two pieces of 8 and keeps 4.
    if (m_buffer.size() >= max) {
        qsizetype at = 0;
        while (m_buffer.size() - at >= max) {
            out->append(m_buffer.mid(at, max));
            at += max;
            ++m_truncatedFrames;
        }
        m_buffer.remove(0, at);
        m_scanFrom = 0;
    }
    // The rest is shorter than maxBytes here, so it leaves as one frame and does not count as
    // truncated.
    if (force && !m_buffer.isEmpty()) {
        emitChunked(m_buffer, out, false);
        m_buffer.clear();
        m_scanFrom = 0;
    }
}

QList<QByteArray> BridgeFramer::tick(qint64 nowMs)
{
    QList<QByteArray> out;
    if (m_buffer.isEmpty())
        return out;
    const bool gap =
        m_policy.mode == BridgeFramingMode::IdleGap && nowMs - m_lastByteMs >= m_policy.idleGapMs;
    // The hold limit counts in every mode, the gap only in IdleGap; either one releases an
    // unfinished frame.
    if (gap || nowMs - m_firstByteMs >= m_policy.maxHoldMs)
        harvest(&out, true);
    return out;
}

QList<QByteArray> BridgeFramer::flush()
{
    QList<QByteArray> out;
    if (!m_buffer.isEmpty())
        harvest(&out, true);
    return out;
}

int BridgeFramer::nextTimeoutMs(qint64 nowMs) const
{
    if (m_buffer.isEmpty())
        return -1;
    // First byte at 100 with a hold of 500 and last byte at 300 with a gap of 50 give 350; asked
    // at 320 the answer is 30, and an overdue deadline gives 0.
    qint64 deadline = m_firstByteMs + m_policy.maxHoldMs;
    if (m_policy.mode == BridgeFramingMode::IdleGap)
        deadline = qMin(deadline, m_lastByteMs + m_policy.idleGapMs);
    return int(qBound(qint64(0), deadline - nowMs, qint64(std::numeric_limits<int>::max())));
}
