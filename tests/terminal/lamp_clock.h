#pragma once

#include <QTimer>

#include <vector>

// Drives single-shot timers by a test clock: when the clock reaches a running timer's
// deadline the timer is stopped and its timeout emitted, as Qt would, so a test steps
// through flashes and Break lengths without sleeping. A deadline is taken when a timer is
// seen running after being stopped (or with another interval); the code under test only
// starts these timers while they are stopped.
class TimerStepper
{
public:
    explicit TimerStepper(std::vector<QTimer *> timers)
        : m_timers(std::move(timers)), m_deadlines(m_timers.size(), -1),
          m_intervals(m_timers.size(), -1)
    {}

    qint64 now() const { return m_now; }
    qint64 deadline(QTimer *timer) const
    {
        for (size_t i = 0; i < m_timers.size(); ++i)
            if (m_timers[i] == timer)
                return m_deadlines[i];
        return -1;
    }

    // Call after an action of the test that may have started or stopped a timer.
    void note()
    {
        for (size_t i = 0; i < m_timers.size(); ++i) {
            if (!m_timers[i]->isActive()) {
                m_deadlines[i] = -1;
            } else if (m_deadlines[i] < 0 || m_intervals[i] != m_timers[i]->interval()) {
                m_deadlines[i] = m_now + m_timers[i]->interval();
                m_intervals[i] = m_timers[i]->interval();
            }
        }
    }

    // Moves the clock to `to`, firing every deadline on the way in order.
    void advanceTo(qint64 to)
    {
        for (;;) {
            note();
            int next = -1;
            for (size_t i = 0; i < m_timers.size(); ++i)
                if (m_deadlines[i] >= 0 && m_deadlines[i] <= to &&
                    (next < 0 || m_deadlines[i] < m_deadlines[size_t(next)]))
                    next = int(i);
            if (next < 0)
                break;
            const auto n = size_t(next);
            m_now = m_deadlines[n];
            m_timers[n]->stop();
            m_deadlines[n] = -1;
            m_intervals[n] = -1;
            QMetaObject::invokeMethod(m_timers[n], "timeout");
        }
        m_now = to;
        note();
    }

private:
    std::vector<QTimer *> m_timers;
    std::vector<qint64> m_deadlines;
    std::vector<int> m_intervals;
    qint64 m_now = 0;
};
