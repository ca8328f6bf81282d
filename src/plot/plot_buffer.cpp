#include "plot/plot_buffer.h"

#include <cmath>
#include <limits>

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

namespace {

// Welford's running mean and sum of squared differences: stable for long runs of nearly
// equal values, where a sum of squares would cancel.
struct Welford
{
    double n = 0;
    double mean = 0;
    double m2 = 0;

    Q_ALWAYS_INLINE void add(double v)
    {
        n += 1;
        const double delta = v - mean;
        mean += delta / n;
        m2 += (v - mean) * delta;
    }
    // Chan's combination of two partial results.
    void merge(const Welford &o)
    {
        if (o.n == 0)
            return;
        if (n == 0) {
            *this = o;
            return;
        }
        const double total = n + o.n;
        const double delta = o.mean - mean;
        mean += delta * (o.n / total);
        m2 += o.m2 + delta * delta * (n * o.n / total);
        n = total;
    }
};

Q_ALWAYS_INLINE bool isFiniteValue(double v)
{
    return std::abs(v) <= std::numeric_limits<double>::max();
}

// The smallest, largest and last finite value, and each finite value into its chain. A
// local object whose calls are inlined keeps its members in registers.
struct Extremes
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    double last = 0;

    Q_ALWAYS_INLINE void take(Welford &w, double x)
    {
        if (!isFiniteValue(x))
            return;
        w.add(x);
        lo = qMin(lo, x);
        hi = qMax(hi, x);
        last = x;
    }
};

} // namespace

PLOT_HOT_LOOP PlotBuffer::Stats PlotBuffer::stats(int channel, qint64 first, qint64 last) const
{
    Stats s;
    const Runs runs = channelRuns(channel, first, last);
    if (runs.total() == 0)
        return s;

    // Four interleaved partial results in plain locals, merged at the end: each value's
    // update waits for a division on the one before it, and four independent chains keep
    // the divider busy (a full ring of 32 channels is 3.2 million values every refresh).
    Welford w0;
    Welford w1;
    Welford w2;
    Welford w3;
    Extremes ends;
    for (int r = 0; r < 2; ++r) {
        const double *v = runs.data[r];
        const qint64 n = runs.size[r];
        qint64 i = 0;
        for (; i + 4 <= n; i += 4) {
            ends.take(w0, v[i]);
            ends.take(w1, v[i + 1]);
            ends.take(w2, v[i + 2]);
            ends.take(w3, v[i + 3]);
        }
        for (; i < n; ++i)
            ends.take(w0, v[i]);
    }
    const Welford part[4] = {w0, w1, w2, w3};
    Welford all = part[0];
    for (int k = 1; k < 4; ++k)
        all.merge(part[k]);
    if (all.n == 0)
        return s;
    s.count = int(all.n);
    s.last = ends.last;
    s.min = ends.lo;
    s.max = ends.hi;
    s.mean = all.mean;
    s.stdDev = std::sqrt(all.m2 / all.n);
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
