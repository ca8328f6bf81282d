/*
 * Maps the caller's clock to a playhead in recording time and hands out source events as they fall
 * due. The state is an anchor pair, m_anchorUs in the recording matched with m_anchorNowUs on the
 * clock, from which dueAt() and playheadUs() calculate. Pausing or changing speed or idle cap
 * during playback first moves the pair to the current playhead, so elapsed time keeps its old
 * scale. After play(), the caller runs tick() and can wait for usUntilNextDue() between calls;
 * step() takes one event and leaves playback paused.
 */
#include "replay/replay_engine.h"

#include <algorithm>
#include <cmath>

ReplayEngine::ReplayEngine(ReplaySource *source) : m_source(source) {}

bool ReplayEngine::peekNext(ReplayEvent *event) const
{
    // peek does not consume; the source is logically unchanged by it.
    return m_source && m_source->peek(event);
}

void ReplayEngine::setEndUs(qint64 endUs)
{
    m_endUs = endUs < 0 ? -1 : endUs;
}

// Until an anchor is fixed, the position follows the source's next event, and asking for it does
// not fix it.
qint64 ReplayEngine::anchorPlayUs() const
{
    if (m_anchored)
        return m_anchorUs;
    ReplayEvent next;
    return peekNext(&next) ? next.t : m_anchorUs;
}

void ReplayEngine::anchorToFirstEvent()
{
    if (m_anchored)
        return;
    ReplayEvent next;
    if (peekNext(&next))
        m_anchorUs = next.t;
    // Fixed even when the source is empty, so an event arriving later does not shift the start.
    m_anchored = true;
}

void ReplayEngine::play(qint64 now)
{
    if (!m_anchored) {
        m_anchorUs = anchorPlayUs();
        m_anchored = true;
    }
    // A repeated play() must not renew the clock anchor, or the time elapsed since it was set
    // would be lost.
    if (!m_playing) {
        m_anchorNowUs = now;
        m_playing = true;
    }
}

// Moves the anchor alone: the source is not repositioned, and playing or paused stays as it was.
void ReplayEngine::reset(qint64 t, qint64 now)
{
    m_anchorUs = t;
    m_anchorNowUs = now;
    m_anchored = true;
}

bool ReplayEngine::target(qint64 *targetUs, bool *isLimit) const
{
    ReplayEvent next;
    if (!peekNext(&next))
        return false;
    // The limit wins a tie, so with an end of 500 an event at 500 is not played.
    const bool limit = m_endUs >= 0 && m_endUs <= next.t;
    if (targetUs)
        *targetUs = limit ? m_endUs : next.t;
    if (isLimit)
        *isLimit = limit;
    return true;
}

void ReplayEngine::pause(qint64 now)
{
    if (!m_playing)
        return;
    m_anchorUs = playheadUs(now);
    m_anchorNowUs = now;
    m_playing = false;
}

void ReplayEngine::setSpeed(double speed, qint64 now)
{
    // Without this, going from speed 1 to 4 two seconds after the anchor would jump the playhead
    // from 2 s to 8 s.
    if (m_playing) {
        m_anchorUs = playheadUs(now);
        m_anchorNowUs = now;
    }
    // Speed 0 means no waiting: events are due at once.
    m_speed = speed > 0 ? speed : 0.0; // NaN compares false and gives 0 too
}

void ReplayEngine::setIdleCapUs(qint64 capUs, qint64 now)
{
    if (m_playing) {
        m_anchorUs = playheadUs(now);
        m_anchorNowUs = now;
    }
    m_idleCapUs = std::max<qint64>(capUs, 0);
}

// With the anchor at 1000000, clock 0 and speed 2, an event at 5000000 has a span of 4000000 and
// is due at 2000000. An idle cap of 1000000 shortens the span and makes it due at 500000.
qint64 ReplayEngine::dueAt(qint64 t) const
{
    if (m_speed == 0)
        return m_anchorNowUs;
    qint64 span = std::max<qint64>(t - m_anchorUs, 0);
    if (m_idleCapUs > 0 && m_idleCapUs < span)
        span = m_idleCapUs;
    const double q = double(span) / m_speed;
    // Half away from zero.
    const double rounded = std::trunc(q + (q < 0 ? -0.5 : 0.5));
    // A tiny speed puts the due time beyond any clock reading: saturate there instead of
    // overflowing the conversion, which would make the event due at once.
    constexpr qint64 kNever = qint64(1) << 62;
    if (!(rounded < double(kNever - m_anchorNowUs)))
        return kNever;
    return m_anchorNowUs + qint64(rounded);
}

// A gap longer than the idle cap is crossed faster, not skipped. With a gap of 10000000, a cap of
// 2000000 and speed 1, a clock advance of 1000000 is half the span and moves the playhead by
// 5000000.
qint64 ReplayEngine::playheadUs(qint64 now) const
{
    if (!m_anchored)
        return anchorPlayUs();
    if (!m_playing || m_speed == 0)
        return m_anchorUs;
    qint64 targetUs = 0;
    // Past this check the gap is above zero, so the division below has a nonzero span.
    if (!target(&targetUs, nullptr) || m_anchorUs >= targetUs)
        return m_anchorUs;
    const qint64 gap = targetUs - m_anchorUs;
    const qint64 span = (m_idleCapUs > 0 && m_idleCapUs <= gap) ? m_idleCapUs : gap;
    // Capped at the span, so the playhead waits at the next event or limit until tick() gets
    // there.
    double progress = std::min(double(span), double(now - m_anchorNowUs) * m_speed);
    if (!(progress > 0))
        progress = 0;
    return m_anchorUs + qint64(std::trunc(double(gap) * progress / double(span)));
}

void ReplayEngine::rebase(qint64 now)
{
    m_anchorUs = playheadUs(now);
    m_anchorNowUs = now;
}

bool ReplayEngine::step(ReplayEvent *event, Stop *stop)
{
    if (stop)
        *stop = Stop::None;
    if (!m_anchored) {
        m_anchorUs = anchorPlayUs();
        m_anchored = true;
    }
    m_playing = false;
    ReplayEvent next;
    if (!peekNext(&next)) {
        if (stop)
            *stop = Stop::End;
        return false;
    }
    if (m_endUs >= 0 && m_endUs <= next.t) {
        // The maximum keeps the playhead from moving backwards when the limit lies behind it.
        m_anchorUs = std::max(m_anchorUs, m_endUs);
        if (stop)
            *stop = Stop::Limit;
        return false;
    }
    // The event is consumed even when the caller passes a null pointer for it.
    m_source->pop();
    m_anchorUs = std::max(m_anchorUs, next.t);
    if (event)
        *event = std::move(next);
    return true;
}

// Returns -1 when paused or out of events, and 0 when something is due now.
qint64 ReplayEngine::usUntilNextDue(qint64 now) const
{
    qint64 targetUs = 0;
    if (!m_playing || !target(&targetUs, nullptr))
        return -1;
    if (m_speed == 0)
        return 0;
    return std::max<qint64>(dueAt(targetUs) - now, 0);
}

ReplayEngine::Batch ReplayEngine::tick(qint64 now)
{
    Batch batch;
    if (!m_playing || !m_source)
        return batch;
    qint64 count = 0;
    qint64 bytes = 0;
    ReplayEvent next;
    for (;;) {
        if (!m_source->peek(&next)) {
            batch.stop = Stop::End;
            m_playing = false;
            return batch;
        }
        if (m_endUs >= 0 && m_endUs <= next.t) {
            if (m_speed == 0) {
                m_anchorUs = std::max(m_anchorUs, m_endUs);
                m_anchorNowUs = now;
                batch.stop = Stop::Limit;
                m_playing = false;
                return batch;
            }
            // The limit falls due like an event, so playback runs on through the gap before it
            // stops.
            const qint64 d = dueAt(m_endUs);
            if (now < d)
                break;
            m_anchorUs = std::max(m_anchorUs, m_endUs);
            m_anchorNowUs = d;
            batch.stop = Stop::Limit;
            m_playing = false;
            return batch;
        }
        qint64 d = now;
        if (m_speed > 0) {
            d = dueAt(next.t);
            if (now < d)
                break;
        }
        m_source->pop();
        m_anchorUs = std::max(m_anchorUs, next.t);
        // Anchoring at the due time instead of now keeps lateness from adding up. At speed 1 from
        // anchor 0/0, an event at 100 handled at 130 leaves the one at 200 due at 200, not 230.
        m_anchorNowUs = d;
        ++count;
        bytes += next.event.kind == 2 ? next.event.text.size() : next.event.data.size();
        batch.events.append(std::move(next));
        next = ReplayEvent();
        // Checked after the append, so one event larger than the byte budget still gets through.
        if (count >= m_maxEvents || bytes >= m_maxBytes)
            break;
    }
    // Lateness: drop the backlog of time, never events.
    qint64 targetUs = 0;
    if (m_speed == 0 || !target(&targetUs, nullptr))
        return batch;
    // When the next target is overdue by more than kLateUs, the playhead has already reached it.
    // Anchoring there makes it due now and lets later events keep their spacing.
    if (dueAt(targetUs) < now - kLateUs) {
        m_anchorUs = playheadUs(now);
        m_anchorNowUs = now;
        batch.fellBehind = true;
    }
    return batch;
}

void ReplayEngine::setTickBudget(int maxEvents, qint64 maxBytes)
{
    m_maxEvents = std::max(1, maxEvents);
    m_maxBytes = std::max<qint64>(1, maxBytes);
}
