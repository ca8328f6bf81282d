#pragma once

#include <QList>

#include <limits>

// The loops that read every held value (statistics, the curve points, the column spans)
// get a second build for processors with AVX2, chosen when the program loads. Besides the
// wider instructions it spares them a slowdown of about four times seen on x86-64 Linux:
// after the C library's 512-bit memory copies, plain SSE arithmetic stalls until the vector
// state is cleared, and code built for AVX2 does not. GCC only: clang refuses the attribute
// on a definition whose earlier declaration lacks it, and the clang build is the fuzzing
// one, where speed does not matter.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
#define PLOT_HOT_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define PLOT_HOT_LOOP
#endif

// A fixed ring of the most recent plot samples: per sample its time and one value per
// channel, addressed by an absolute index that stays put while the sample is held. Columns
// are allocated once per channel at full capacity, so a full ring appends without
// allocating. It keeps no clock of its own: the writer passes each sample's time.
class PlotBuffer
{
public:
    struct Stats
    {
        int count = 0; // finite values used
        double last = 0;
        double min = 0;
        double max = 0;
        double mean = 0;
        double stdDev = 0; // population deviation (divided by count)
    };

    // The held part of a range as at most two contiguous stretches of the ring, oldest
    // first: data[0][0 .. size[0]) then data[1][0 .. size[1]). They hold the same values
    // as value() and timeAt(); scans over many samples read them instead of paying a
    // slot computation per sample.
    struct Runs
    {
        const double *data[2] = {nullptr, nullptr};
        qint64 size[2] = {0, 0};
        qint64 first = 0; // absolute index of the first value (the range clipped to the held)
        qint64 total() const { return size[0] + size[1]; }
    };

    explicit PlotBuffer(int capacity);

    int capacity() const { return m_capacity; }
    int count() const { return m_count; }
    // Samples appended since construction or clear(); the index the next sample gets.
    qint64 total() const { return m_total; }
    int channelCount() const { return int(m_columns.size()); }
    // NaN for an index that is not held (total() - count() to total() - 1).
    double timeAt(qint64 index) const { return isHeld(index) ? m_times.at(slotOf(index)) : kNaN; }

    void append(double time, const QList<double> &values);
    // NaN for a channel out of range, an index that is not held or a value the sample lacks.
    double value(int channel, qint64 index) const;
    // Smallest held index whose time is at least t; total() when there is none. Relies on
    // times that never decrease.
    qint64 lowerBoundTime(double t) const;
    // Over the held part of [first, last), finite values only.
    Stats stats(int channel, qint64 first, qint64 last) const;
    // Values of a channel over the held part of [first, last); empty for a channel out of
    // range.
    Runs channelRuns(int channel, qint64 first, qint64 last) const;
    // Times over the held part of [first, last).
    Runs timeRuns(qint64 first, qint64 last) const;
    void clear();

private:
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    Runs runsOf(const QList<double> &column, qint64 first, qint64 last) const;
    bool isHeld(qint64 index) const { return index >= m_total - m_count && index < m_total; }
    int slotOf(qint64 index) const
    {
        return int((m_start + (index - m_total + m_count)) % m_capacity);
    }

    int m_capacity;
    int m_start = 0;
    int m_count = 0;
    qint64 m_total = 0;
    QList<double> m_times;
    QList<QList<double>> m_columns;
};
