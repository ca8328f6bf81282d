#pragma once

#include "replay/replay_reader.h"

#include <QList>

// The play clock of a replay: for a reading of the caller's monotonic clock ("now", in
// microseconds) it decides which events of its source are due, where the playhead stands
// and when play stops, shaped by speed, an idle-gap cap and an end time, with a bound on
// the work of one tick. No timers, no widgets; it never owns its source.
class ReplayEngine
{
public:
    enum class Stop : qint32 {
        None = 0,
        End = 1,   // the source has no further event
        Limit = 2, // the end time was reached
    };

    struct Batch
    {
        QList<ReplayEvent> events;
        Stop stop = Stop::None;
        bool fellBehind = false;
    };

    // A tick that finds the next target due this long ago gives up the backlog of time.
    static constexpr qint64 kLateUs = 500000;

    explicit ReplayEngine(ReplaySource *source);
    ReplayEngine(const ReplayEngine &) = delete;
    ReplayEngine &operator=(const ReplayEngine &) = delete;

    void setEndUs(qint64 endUs);
    qint64 anchorPlayUs() const;
    void anchorToFirstEvent();
    void play(qint64 now);
    void reset(qint64 t, qint64 now);
    bool target(qint64 *targetUs, bool *isLimit) const;
    void pause(qint64 now);
    void setSpeed(double speed, qint64 now);
    void setIdleCapUs(qint64 capUs, qint64 now);
    qint64 dueAt(qint64 t) const;
    qint64 playheadUs(qint64 now) const;
    void rebase(qint64 now);
    bool step(ReplayEvent *event, Stop *stop);
    qint64 usUntilNextDue(qint64 now) const;
    Batch tick(qint64 now);
    // The most one tick delivers (default 4096 events, 262144 bytes of data).
    void setTickBudget(int maxEvents, qint64 maxBytes);

    double speed() const { return m_speed; }
    qint64 idleCapUs() const { return m_idleCapUs; }
    qint64 endUs() const { return m_endUs; }
    int maxEvents() const { return m_maxEvents; }
    qint64 maxBytes() const { return m_maxBytes; }
    bool playing() const { return m_playing; }
    bool anchored() const { return m_anchored; }
    qint64 anchorUs() const { return m_anchorUs; }
    qint64 anchorNowUs() const { return m_anchorNowUs; }

private:
    bool peekNext(ReplayEvent *event) const;

    ReplaySource *m_source = nullptr;
    double m_speed = 1.0;
    qint64 m_idleCapUs = 0;
    qint64 m_endUs = -1;
    qint32 m_maxEvents = 4096;
    qint64 m_maxBytes = 262144;
    bool m_playing = false;
    qint64 m_anchorUs = 0;
    qint64 m_anchorNowUs = 0;
    bool m_anchored = false;
};
