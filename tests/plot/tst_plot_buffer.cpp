/*
 * Exercises PlotBuffer, a ring of timed rows whose samples are addressed by absolute index: the
 * index goes on counting after old samples are overwritten, so the held ones run from total() -
 * count() up to total() - 1. The cases append rows, let the ring wrap and then compare single
 * values, time searches, statistics and raw runs with figures worked out by hand or by a slower
 * reference. Missing values are NaN throughout. The replaced allocation functions serve one test,
 * which switches the count on around its appends; all other tests run with it off.
 */
#include "plot/plot_buffer.h"

#include "support/test_support.h"

#include <atomic>
#include <cmath>
#include <limits>

// Counts heap allocations while a flag is set, to show that a full ring appends without
// allocating. Qt containers allocate through malloc/realloc, operator new through malloc.
// AddressSanitizer brings its own allocator, so the count exists only without it.
#if !defined(__SANITIZE_ADDRESS__)
#define PELORIN_COUNT_ALLOCATIONS 1
namespace {
// Both atomics are constant-initialized, so a malloc that runs before main already finds the flag
// false. They are atomic because any thread may allocate.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
} // namespace
extern "C" {
// glibc's own allocator under its internal names. The replacements below forward to it, since
// calling malloc from inside malloc would recurse without end; free needs no replacement, because
// the blocks still come from glibc.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *ptr, size_t size);
void *malloc(size_t size)
{
    // Relaxed order is enough: the flag guards no other data, and the test sets it on the thread
    // whose allocations it wants to see.
    if (g_counting.load(std::memory_order_relaxed))
        ++g_allocations;
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        ++g_allocations;
    return __libc_calloc(count, size);
}
// A realloc counts as one allocation even if glibc can grow the block in place.
void *realloc(void *ptr, size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        ++g_allocations;
    return __libc_realloc(ptr, size);
}
}
#endif

namespace {
// Stands for a missing value in the rows below. NaN equals nothing, itself included, so the tests
// look for it with std::isnan and not with QCOMPARE.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Builds a one-channel buffer from times alone. With a capacity below the number of times the ring
// has already wrapped when it is returned.
PlotBuffer withTimes(int capacity, const QList<double> &times)
{
    PlotBuffer b(capacity);
    for (double t : times)
        b.append(t, {t * 10});
    return b;
}
} // namespace

class TestPlotBuffer : public QObject
{
    Q_OBJECT

private slots:
    void smallCapacityBecomesTwo_data();
    void smallCapacityBecomesTwo();
    void ringKeepsNewest();
    void channelsAndMissingValues();
    void lowerBoundTime_data();
    void lowerBoundTime();
    void stats_data();
    void stats();
    void statsStayAccurateFarFromZero();
    void statsMatchAReferenceOnLongRuns();
    void clearRestartsIndices();
    void fullRingDoesNotAllocate();
    void runsHoldTheSameValues_data();
    void runsHoldTheSameValues();
};

void TestPlotBuffer::smallCapacityBecomesTwo_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("capacity");
    QTest::newRow("-3") << -3 << 2;
    QTest::newRow("0") << 0 << 2;
    QTest::newRow("1") << 1 << 2;
    QTest::newRow("2") << 2 << 2;
    QTest::newRow("100000") << 100000 << 100000;
}

void TestPlotBuffer::smallCapacityBecomesTwo()
{
    QFETCH(int, asked);
    QFETCH(int, capacity);
    // A new buffer has no channels; the first appended row brings them.
    PlotBuffer b(asked);
    QCOMPARE(b.capacity(), capacity);
    QCOMPARE(b.count(), 0);
    QCOMPARE(b.total(), 0);
    QCOMPARE(b.channelCount(), 0);
}

void TestPlotBuffer::ringKeepsNewest()
{
    // Asking for 0 gives two slots, so the third append overwrites index 0.
    PlotBuffer b(0);
    b.append(0.5, {1});
    b.append(1.5, {2});
    b.append(2.5, {3});
    QCOMPARE(b.count(), 2);
    QCOMPARE(b.total(), 3);
    QCOMPARE(b.value(0, 1), 2.0);
    QCOMPARE(b.value(0, 2), 3.0);
    QCOMPARE(b.timeAt(1), 1.5);
    QCOMPARE(b.timeAt(2), 2.5);
    // Index 0 was overwritten; the next one does not exist yet.
    QVERIFY(std::isnan(b.value(0, 0)));
    // Index 3 equals total(), one past the newest sample. Reading there gives NaN, as reading an
    // overwritten index does.
    QVERIFY(std::isnan(b.value(0, 3)));
    QVERIFY(std::isnan(b.timeAt(0)));

    // Many times round the ring, the held indices stay the newest ones.
    PlotBuffer big(7);
    for (int i = 0; i < 100; ++i)
        big.append(i, {double(i), double(-i)});
    QCOMPARE(big.total(), 100);
    // After 100 appends to 7 slots the oldest index held is 100 - 7 = 93.
    for (qint64 i = 93; i < 100; ++i) {
        QCOMPARE(big.value(0, i), double(i));
        QCOMPARE(big.value(1, i), double(-i));
        QCOMPARE(big.timeAt(i), double(i));
    }
}

void TestPlotBuffer::channelsAndMissingValues()
{
    PlotBuffer b(10);
    // The second row widens the buffer from two channels to three. The sample already held has
    // nothing for the new channel and must read NaN there.
    b.append(0, {1, 2});
    b.append(1, {3, 4, 5});
    b.append(2, {6});
    // An empty row still takes an index and a time, so the count below is 4 although this sample
    // has no values.
    b.append(3, {});
    QCOMPARE(b.channelCount(), 3);
    QVERIFY(std::isnan(b.value(2, 0))); // channel first seen with the second sample
    QCOMPARE(b.value(2, 1), 5.0);
    QCOMPARE(b.value(0, 2), 6.0);
    QVERIFY(std::isnan(b.value(1, 2))); // row shorter than the channel count
    QVERIFY(std::isnan(b.value(0, 3)));
    QCOMPARE(b.count(), 4);
    // A channel outside 0 to channelCount() - 1 also reads as NaN.
    QVERIFY(std::isnan(b.value(-1, 1)));
    QVERIFY(std::isnan(b.value(b.channelCount(), 1)));
    b.append(4, {NaN, 7});
    QVERIFY(std::isnan(b.value(0, 4)));
    QCOMPARE(b.value(1, 4), 7.0);
}

// The answer is the first held index whose time is not below t, or total() when there is none. For
// times 1, 2, 2, 3 a search for 2.5 gives index 3, and one for 3.5 gives 4.
void TestPlotBuffer::lowerBoundTime_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<double>("t");
    QTest::addColumn<qint64>("index");

    const QList<double> steps{1, 2, 2, 3};
    QTest::newRow("empty") << 4 << QList<double>() << 0.0 << 0ll;
    QTest::newRow("first of equal times") << 4 << steps << 2.0 << 1ll;
    QTest::newRow("between") << 4 << steps << 2.5 << 3ll;
    QTest::newRow("below all") << 4 << steps << -1.0 << 0ll;
    QTest::newRow("exact first") << 4 << steps << 1.0 << 0ll;
    QTest::newRow("exact last") << 4 << steps << 3.0 << 3ll;
    QTest::newRow("above all") << 4 << steps << 3.5 << 4ll;
    // Capacity 3 holds indices 1..3 (times 2, 2, 3) after the wrap.
    QTest::newRow("wrapped, below held") << 3 << steps << 1.0 << 1ll;
    QTest::newRow("wrapped, equal") << 3 << steps << 2.0 << 1ll;
    QTest::newRow("wrapped, last") << 3 << steps << 3.0 << 3ll;
    // The result is the absolute end, 4, and not the 3 samples held.
    QTest::newRow("wrapped, above") << 3 << steps << 9.0 << 4ll;
}

void TestPlotBuffer::lowerBoundTime()
{
    QFETCH(int, capacity);
    QFETCH(QList<double>, times);
    QFETCH(double, t);
    QFETCH(qint64, index);
    QCOMPARE(withTimes(capacity, times).lowerBoundTime(t), index);
}

// The range is half open: first is included, last is not. It is cut to the samples held, and the
// figures cover its finite values only.
void TestPlotBuffer::stats_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<int>("channel");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<double>>("expected"); // last, min, max, mean, stdDev

    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("2 and 4") << 10 << QList<double>{2, 4} << 0 << 0ll << 2ll << 2
                             << QList<double>{4, 2, 4, 3, 1};
    QTest::newRow("one value") << 10 << QList<double>{-5} << 0 << 0ll << 1ll << 1
                               << QList<double>{-5, -5, -5, -5, 0};
    // The last value is 3, the last finite one, although an infinity and a NaN come after it.
    QTest::newRow("non-finite skipped") << 10 << QList<double>{NaN, 1, inf, 3, -inf, NaN} << 0
                                        << 0ll << 6ll << 2 << QList<double>{3, 1, 3, 2, 1};
    // With nothing finite in the range the count and every figure are 0, not NaN.
    QTest::newRow("only NaN") << 10 << QList<double>{NaN, NaN} << 0 << 0ll << 2ll << 0
                              << QList<double>{0, 0, 0, 0, 0};
    QTest::newRow("range part") << 10 << QList<double>{9, 2, 4, 9} << 0 << 1ll << 3ll << 2
                                << QList<double>{4, 2, 4, 3, 1};
    // Capacity 2 holds only the last two of 10, 2, 4.
    QTest::newRow("range older than held")
        << 2 << QList<double>{10, 2, 4} << 0 << 0ll << 3ll << 2 << QList<double>{4, 2, 4, 3, 1};
    // An end of 99 is cut to total(), which is 2, leaving index 1 with the value 4.
    QTest::newRow("range past total")
        << 10 << QList<double>{2, 4} << 0 << 1ll << 99ll << 1 << QList<double>{4, 4, 4, 4, 0};
    QTest::newRow("empty range") << 10 << QList<double>{2, 4} << 0 << 1ll << 1ll << 0
                                 << QList<double>{0, 0, 0, 0, 0};
    // A range whose end lies before its start counts as empty.
    QTest::newRow("reversed range")
        << 10 << QList<double>{2, 4} << 0 << 2ll << 0ll << 0 << QList<double>{0, 0, 0, 0, 0};
    QTest::newRow("channel -1") << 10 << QList<double>{2, 4} << -1 << 0ll << 2ll << 0
                                << QList<double>{0, 0, 0, 0, 0};
    QTest::newRow("channel past count")
        << 10 << QList<double>{2, 4} << 1 << 0ll << 2ll << 0 << QList<double>{0, 0, 0, 0, 0};
    // The mean is 40 / 8 = 5 and the squared deviations add up to 32. Dividing by all 8 values
    // gives 4, hence a deviation of 2; dividing by 7 would give about 2.14.
    QTest::newRow("population deviation") << 10 << QList<double>{2, 4, 4, 4, 5, 5, 7, 9} << 0 << 0ll
                                          << 8ll << 8 << QList<double>{9, 2, 9, 5, 2};
    // Capacity 7 holds the last seven, wrapped around the end of the ring.
    QTest::newRow("wrapped ring, NaN among them")
        << 7 << QList<double>{0, 0, 2, NaN, 4, 4, 4, 5, 5} << 0 << 0ll << 9ll << 6
        << QList<double>{5, 2, 5, 4, 1};
}

void TestPlotBuffer::stats()
{
    QFETCH(int, capacity);
    QFETCH(QList<double>, values);
    QFETCH(int, channel);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(int, count);
    QFETCH(QList<double>, expected);

    PlotBuffer b(capacity);
    for (int i = 0; i < values.size(); ++i)
        b.append(i, {values[i]});
    const PlotBuffer::Stats s = b.stats(channel, first, last);
    // The count is exact. QCOMPARE allows doubles a tiny relative error, which leaves no room
    // around 0, so an expected 0 must come back as exactly 0.
    QCOMPARE(s.count, count);
    QCOMPARE(s.last, expected[0]);
    QCOMPARE(s.min, expected[1]);
    QCOMPARE(s.max, expected[2]);
    QCOMPARE(s.mean, expected[3]);
    QCOMPARE(s.stdDev, expected[4]);
}

void TestPlotBuffer::statsStayAccurateFarFromZero()
{
    // Deviations 4, 7, 13, 16 around 1e9: a sum of squares would cancel to noise here.
    PlotBuffer b(8);
    // All four samples share time 0, which does no harm because stats() selects by index.
    for (double d : {4.0, 7.0, 13.0, 16.0})
        b.append(0, {1e9 + d});
    const PlotBuffer::Stats s = b.stats(0, 0, 4);
    // The offsets average 40 / 4 = 10. The distances from that are 6, 3, 3 and 6, so the variance
    // is 90 / 4 = 22.5. Squares near 1e18 are 128 apart in a double, far too coarse to hold it.
    QCOMPARE(s.mean, 1e9 + 10);
    QVERIFY(std::abs(s.stdDev - std::sqrt(22.5)) < 1e-6);
}

void TestPlotBuffer::statsMatchAReferenceOnLongRuns()
{
    // A wrapped ring of 100000 noisy values far from zero, some missing, against a
    // two-pass reference in long double.
    PlotBuffer b(100000);
    // A fixed seed gives the same values in each run, so a failure can be repeated.
    quint32 seed = 12345;
    for (int i = 0; i < 130000; ++i) {
        // The unsigned product wraps modulo 2^32, which is well defined and part of the generator.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 give a fraction from 0 up to but not including 1, so
        // the values lie between 5e6 and 5e6 + 1.
        const double v = (i % 97 == 0) ? NaN : 5e6 + double(seed >> 8) / double(1 << 24);
        b.append(i, {v});
    }
    long double sum = 0;
    long count = 0;
    // Starts at the oldest held index, 130000 - 100000 = 30000.
    for (qint64 i = b.total() - b.count(); i < b.total(); ++i) {
        if (std::isfinite(b.value(0, i))) {
            sum += b.value(0, i);
            ++count;
        }
    }
    const long double mean = sum / count;
    // The second pass needs the finished mean, so it cannot be merged into the first.
    long double squares = 0;
    for (qint64 i = b.total() - b.count(); i < b.total(); ++i) {
        if (std::isfinite(b.value(0, i)))
            squares += (b.value(0, i) - mean) * (b.value(0, i) - mean);
    }
    const double sd = double(std::sqrt(squares / count));
    // Asks from index 0 although the first 30000 samples are gone; stats() has to skip to the
    // oldest one held, or the counts differ.
    const PlotBuffer::Stats s = b.stats(0, 0, b.total());
    QCOMPARE(s.count, int(count));
    // The allowance is about 5e-8 at a mean near 5e6, some fifty steps between neighbouring
    // doubles.
    QVERIFY2(std::abs(s.mean - double(mean)) < 1e-14 * double(mean),
             qPrintable(QString::number(s.mean - double(mean))));
    QVERIFY2(std::abs(s.stdDev - sd) < 1e-9 * sd, qPrintable(QString::number(s.stdDev - sd)));
}

void TestPlotBuffer::clearRestartsIndices()
{
    PlotBuffer b(3);
    for (int i = 0; i < 5; ++i)
        b.append(i, {1, 2, 3});
    // Clearing forgets samples, channels and the running index but keeps the capacity. The next
    // append starts again at index 0, with as many channels as its own row has.
    b.clear();
    QCOMPARE(b.count(), 0);
    QCOMPARE(b.total(), 0);
    QCOMPARE(b.channelCount(), 0);
    QCOMPARE(b.capacity(), 3);
    QCOMPARE(b.lowerBoundTime(0), 0);
    b.append(7, {8});
    QCOMPARE(b.total(), 1);
    QCOMPARE(b.channelCount(), 1);
    QCOMPARE(b.value(0, 0), 8.0);
    QCOMPARE(b.timeAt(0), 7.0);
}

void TestPlotBuffer::fullRingDoesNotAllocate()
{
#ifdef PELORIN_COUNT_ALLOCATIONS
    PlotBuffer b(1000);
    QList<double> row(32);
    for (int i = 0; i < 32; ++i)
        row[i] = i;
    const QList<double> shortRow{1, 2};
    // Fills the 1000 slots and wraps before counting starts, so the growth of the columns is not
    // counted.
    for (int i = 0; i < 1500; ++i)
        b.append(i, row);

    g_allocations = 0;
    g_counting = true;
    // Both rows exist before the flag is set, so the loop makes no lists of its own. Every third
    // row is short, which makes append() fill the other 30 channels with NaN, also without
    // allocating.
    for (int i = 0; i < 5000; ++i)
        b.append(1500 + i, (i % 3) ? row : shortRow);
    // Counting stops before the checks, which may allocate themselves.
    g_counting = false;
    QCOMPARE(g_allocations.load(), 0l);
    // The last pass has i = 4999, not divisible by 3, so its row was the full one. The pass before
    // it, 4998, used the short row.
    QCOMPARE(b.value(31, b.total() - 1), 31.0);
    QVERIFY(std::isnan(b.value(31, b.total() - 2)));

    // The counter itself works: a new channel column is one allocation.
    g_counting = true;
    QList<double> wider(33, 1.0);
    // Reset after the list is built, so that its own allocation is not taken for one made by
    // append().
    g_allocations = 0;
    b.append(7000, wider);
    g_counting = false;
    QVERIFY(g_allocations.load() >= 1);
#else
    QSKIP("Allocation counting is unavailable under AddressSanitizer.");
#endif
}

// A range comes back as at most two contiguous pieces, split where the ring ends. Index i sits in
// slot i % 5, so 8 and 9 fill slots 3 and 4 and form the first run, while 10 to 12 start again at
// slot 0.
void TestPlotBuffer::runsHoldTheSameValues_data()
{
    // A ring of 5 slots after 13 samples: indices 8..12 held, slot 0 holds index 10.
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("firstRun");
    QTest::newRow("all held: wraps")
        << qint64(8) << qint64(13) << qint64(8) << qint64(5) << qint64(2);
    QTest::newRow("before the wrap")
        << qint64(8) << qint64(10) << qint64(8) << qint64(2) << qint64(2);
    QTest::newRow("after the wrap")
        << qint64(10) << qint64(13) << qint64(10) << qint64(3) << qint64(3);
    QTest::newRow("across it") << qint64(9) << qint64(11) << qint64(9) << qint64(2) << qint64(1);
    // The start is raised from 0 to 8, the oldest index held, which leaves one sample before the
    // end at 9.
    QTest::newRow("reaching before the oldest")
        << qint64(0) << qint64(9) << qint64(8) << qint64(1) << qint64(1);
    QTest::newRow("beyond the newest")
        << qint64(11) << qint64(99) << qint64(11) << qint64(2) << qint64(2);
    QTest::newRow("empty") << qint64(11) << qint64(11) << qint64(11) << qint64(0) << qint64(0);
    // For a range that was wholly overwritten the start is still moved to 8, with a count of 0.
    QTest::newRow("not held at all")
        << qint64(0) << qint64(5) << qint64(8) << qint64(0) << qint64(0);
}

void TestPlotBuffer::runsHoldTheSameValues()
{
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(qint64, from);
    QFETCH(qint64, count);
    QFETCH(qint64, firstRun);
    PlotBuffer b(5);
    // Channel 1 first appears with index 9, so the held index 8 has to show NaN in its run. Its
    // values are the negatives of channel 0, which would reveal a mix-up of columns.
    for (int i = 0; i < 13; ++i)
        b.append(i * 0.5, i < 9 ? QList<double>{double(i)} : QList<double>{double(i), -double(i)});

    const PlotBuffer::Runs values = b.channelRuns(1, first, last);
    const PlotBuffer::Runs times = b.timeRuns(first, last);
    QCOMPARE(values.first, from);
    QCOMPARE(values.total(), count);
    QCOMPARE(values.size[0], firstRun);
    QCOMPARE(times.first, from);
    QCOMPARE(times.total(), count);
    for (qint64 k = 0; k < count; ++k) {
        // Maps position k to a run and an offset. With all five held the first run has 2 values,
        // so k = 3 is offset 1 of the second run, index 11.
        const int run = k < values.size[0] ? 0 : 1;
        const qint64 at = run == 0 ? k : k - values.size[0];
        const double v = values.data[run][at];
        const double expected = b.value(1, from + k);
        QVERIFY((std::isnan(v) && std::isnan(expected)) || v == expected);
        QCOMPARE(times.data[run][at], b.timeAt(from + k));
    }
    // Channels 2 and -1 do not exist here; they give empty runs.
    QCOMPARE(b.channelRuns(2, first, last).total(), 0);
    QCOMPARE(b.channelRuns(-1, first, last).total(), 0);
}

PELORIN_TEST_MAIN(TestPlotBuffer)
#include "tst_plot_buffer.moc"
