#include "plot/plot_buffer.h"

#include <cmath>

PlotBuffer::PlotBuffer(int capacity) : m_capacity(qMax(2, capacity)), m_times(m_capacity, 0.0) {}

void PlotBuffer::append(double time, const QList<double> &values)
{
    while (m_columns.size() < values.size())
        m_columns.append(QList<double>(m_capacity, kNaN));

    int slot;
    if (m_count < m_capacity) {
        slot = (m_start + m_count) % m_capacity;
        ++m_count;
    } else {
        slot = m_start;
        m_start = (m_start + 1) % m_capacity;
    }
    ++m_total;

    m_times[slot] = time;
    const qsizetype given = values.size();
    const double *in = values.constData();
    qsizetype c = 0;
    // data() of an unshared list does not copy: the columns are never shared.
    for (QList<double> &column : m_columns) {
        column.data()[slot] = c < given ? in[c] : kNaN;
        ++c;
    }
}

double PlotBuffer::value(int channel, qint64 index) const
{
    if (channel < 0 || channel >= m_columns.size() || !isHeld(index))
        return kNaN;
    return m_columns.at(channel).at(slotOf(index));
}

qint64 PlotBuffer::lowerBoundTime(double t) const
{
    qint64 lo = m_total - m_count;
    qint64 hi = m_total;
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        if (t > timeAt(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

PlotBuffer::Stats PlotBuffer::stats(int channel, qint64 first, qint64 last) const
{
    Stats s;
    if (channel < 0 || channel >= m_columns.size())
        return s;
    const qint64 from = qMax(first, m_total - m_count);
    const qint64 to = qMin(last, m_total);
    if (from >= to)
        return s;

    const QList<double> &column = m_columns.at(channel);
    int n = 0;
    double mean = 0;
    double m2 = 0;
    double lastValue = 0;
    double lo = 0;
    double hi = 0;
    for (qint64 i = from; i < to; ++i) {
        const double v = column.at(slotOf(i));
        if (!std::isfinite(v))
            continue;
        ++n;
        if (n == 1) {
            lo = v;
            hi = v;
        } else {
            lo = qMin(lo, v);
            hi = qMax(hi, v);
        }
        // Welford: stable for long runs of nearly equal values, where the sum of squares
        // would cancel.
        const double delta = v - mean;
        mean += delta / n;
        m2 += (v - mean) * delta;
        lastValue = v;
    }
    if (n == 0)
        return s;
    s.count = n;
    s.last = lastValue;
    s.min = lo;
    s.max = hi;
    s.mean = mean;
    s.stdDev = std::sqrt(m2 / n);
    return s;
}

PlotBuffer::Runs PlotBuffer::runsOf(const QList<double> &column, qint64 first, qint64 last) const
{
    Runs runs;
    const qint64 from = qMax(first, m_total - m_count);
    const qint64 to = qMin(last, m_total);
    runs.first = from;
    if (from >= to)
        return runs;
    const int slot = slotOf(from);
    const qint64 n = to - from;
    const qint64 untilWrap = m_capacity - slot;
    runs.data[0] = column.constData() + slot;
    runs.size[0] = qMin(n, untilWrap);
    if (n > untilWrap) {
        runs.data[1] = column.constData();
        runs.size[1] = n - untilWrap;
    }
    return runs;
}

PlotBuffer::Runs PlotBuffer::channelRuns(int channel, qint64 first, qint64 last) const
{
    if (channel < 0 || channel >= m_columns.size()) {
        Runs none;
        none.first = qMax(first, m_total - m_count);
        return none;
    }
    return runsOf(m_columns.at(channel), first, last);
}

PlotBuffer::Runs PlotBuffer::timeRuns(qint64 first, qint64 last) const
{
    return runsOf(m_times, first, last);
}

void PlotBuffer::clear()
{
    m_start = 0;
    m_count = 0;
    m_total = 0;
    m_columns.clear();
}
