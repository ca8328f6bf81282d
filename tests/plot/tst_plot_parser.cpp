/*
 * Checks how PlotParser turns a byte stream into rows of numbers in its text, regex and
 * float-frame forms. The table-driven tests build a prototype parser, feed copies of it through
 * run() and collect the visible state in an Outcome; most inputs are replayed in different
 * chunkings, since the result must not depend on how the bytes arrive. The later tests drive one
 * parser directly through a sequence of calls, where each check relies on the channels, counters
 * and pending bytes left by the steps before it. The random tests use fixed seeds, so a failure
 * repeats on the next run.
 */
#include "plot/plot_parser.h"

#include "support/test_support.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using Rows = QList<QList<double>>;
// Stands for a channel without a value in an expected row. It never equals itself under ==, so
// rows holding it have to be compared through sameRows.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// The float frame tail as the wire carries it.
const QByteArray kTail("\x00\x00\x80\x7f", 4);

// Packs the values as little-endian 32-bit floats whatever the host byte order, by shifting the
// bits out one byte at a time. For example 1.0f has the bits 0x3f800000 and becomes 00 00 80 3f.
QByteArray floats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float v : values) {
        quint32 bits;
        // Copying the bytes reads the bit pattern without breaking the aliasing rules, as a
        // pointer cast would.
        std::memcpy(&bits, &v, 4);
        char le[4] = {char(bits & 0xff), char((bits >> 8) & 0xff), char((bits >> 16) & 0xff),
                      char(bits >> 24)};
        out.append(le, 4);
    }
    return out;
}

// Each value equals its index, so a lost or swapped float shows up in the comparison with
// countingRow.
QByteArray countingFloats(int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += floats({float(i)});
    return out;
}

// The row expected from countingFloats(n): a single row holding 0 to n-1.
Rows countingRow(int n)
{
    QList<double> row;
    for (int i = 0; i < n; ++i)
        row.append(i);
    return {row};
}

float floatFromBits(quint32 bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Exact comparison except that two NaNs count as equal; a plain == would fail each row with a
// missing value.
bool sameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Both sizes are compared before any indexing, so the element loop never reads past the end of b.
bool sameRows(const Rows &a, const Rows &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size())
            return false;
        for (qsizetype k = 0; k < a[i].size(); ++k)
            if (!sameValue(a[i][k], b[i][k]))
                return false;
    }
    return true;
}

// Used for failure messages only. QString::number keeps six significant digits by default, so two
// rows that differ further down can print alike.
QString show(const Rows &rows)
{
    QStringList out;
    for (const auto &row : rows) {
        QStringList values;
        for (double v : row)
            values.append(QString::number(v));
        out.append(QLatin1Char('[') + values.join(QLatin1String(", ")) + QLatin1Char(']'));
    }
    return out.join(QLatin1Char(' '));
}

// Channels filled by position have an empty name, so n unnamed channels compare equal to n empty
// strings.
QStringList blanks(int n)
{
    return QStringList(n, QString());
}

// What a parser leaves after some input: everything a caller can see.
struct Outcome
{
    Rows rows;
    qint64 skipped = 0;
    // The parser's own counter, kept apart from rows.size() so that the two can be checked against
    // each other.
    qint64 rowCount = 0;
    QStringList names;
    // Bytes held back for the next feed: a half line, or the start of a float frame.
    QByteArray pending;
    bool synced = false;
    bool discarding = false;

    // Returns the first difference found, this object's value before the other's, or an empty
    // string when the outcomes agree. Callers test for emptiness, so a new field needs its own
    // check with a non-empty message.
    QString differenceFrom(const Outcome &o) const
    {
        if (!sameRows(rows, o.rows))
            return QStringLiteral("rows %1 vs %2").arg(show(rows), show(o.rows));
        if (skipped != o.skipped)
            return QStringLiteral("skipped %1 vs %2").arg(skipped).arg(o.skipped);
        if (rowCount != o.rowCount)
            return QStringLiteral("row count %1 vs %2").arg(rowCount).arg(o.rowCount);
        if (names != o.names)
            return QStringLiteral("names %1 vs %2").arg(names.join(','), o.names.join(','));
        if (pending != o.pending)
            return QStringLiteral("pending differs");
        if (synced != o.synced || discarding != o.discarding)
            return QStringLiteral("state differs");
        return {};
    }
};

// An empty pattern leaves setRegex uncalled, which lets a test make that call itself and check its
// return value.
PlotParser makeParser(PlotFormat format, const QString &pattern = {})
{
    PlotParser p;
    p.setFormat(format);
    if (!pattern.isEmpty())
        p.setRegex(pattern);
    return p;
}

// Takes the parser by value, so the prototype stays as it was and can start each chunking from the
// same state. Rows from all chunks gather in one list because feed appends.
Outcome run(PlotParser p, const QList<QByteArray> &chunks)
{
    Outcome o;
    for (const QByteArray &chunk : chunks)
        p.feed(chunk, o.rows);
    o.skipped = p.skipped;
    o.rowCount = p.rows;
    o.names = p.channelNames;
    o.pending = p.pending;
    o.synced = p.synced;
    o.discarding = p.discarding;
    return o;
}

// Feeds the input whole, byte by byte and split in two at every boundary; every way must
// leave the same outcome. Returns the outcome of the whole feed, or fails the test.
bool runEverySplit(const PlotParser &proto, const QByteArray &input, Outcome *whole)
{
    *whole = run(proto, {input});
    QList<QByteArray> bytes;
    for (char c : input)
        bytes.append(QByteArray(1, c));
    // One byte per feed puts a boundary inside each line ending, number, UTF-8 sequence and float
    // tail of the input.
    const QString bytewise = run(proto, bytes).differenceFrom(*whole);
    if (!bytewise.isEmpty()) {
        qWarning() << "byte by byte:" << bytewise;
        return false;
    }
    // Starts at 1 and stops before the size so that neither half is empty: a 12-byte input gives
    // 11 splits. The input is parsed again for each split, so the cost grows with the square of
    // its length.
    for (qsizetype at = 1; at < input.size(); ++at) {
        const QString split = run(proto, {input.left(at), input.mid(at)}).differenceFrom(*whole);
        if (!split.isEmpty()) {
            qWarning() << "split at" << at << ":" << split;
            return false;
        }
    }
    return true;
}

// A failing check returns from this helper only, not from the test that called it, so callers
// place it last. The row counter is compared with the expected rows, which presumes a parser that
// began at zero.
void checkOutcome(const Outcome &o, const Rows &rows, qint64 skipped, const QStringList &names)
{
    QVERIFY2(sameRows(o.rows, rows), qPrintable(show(o.rows) + " vs " + show(rows)));
    QCOMPARE(o.skipped, skipped);
    QCOMPARE(o.rowCount, qint64(rows.size()));
    QCOMPARE(o.names, names);
}

// Both ends are included: namedLine(0, 2) gives "c0:0 c1:1 c2:2" and a newline. Value and name
// share the number, so a value on the wrong channel is visible.
QByteArray namedLine(int first, int last)
{
    QByteArrayList tokens;
    for (int i = first; i <= last; ++i)
        tokens.append("c" + QByteArray::number(i) + ":" + QByteArray::number(i));
    return tokens.join(' ') + '\n';
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first to fill the table
// for the slot of the same name. Each of those tests then runs once per table row.
class TestPlotParser : public QObject
{
    Q_OBJECT

private slots:
    void textLines_data();
    void textLines();
    void regexLines_data();
    void regexLines();
    void regexConversionMatchesQString_data();
    void regexConversionMatchesQString();
    void justFloat_data();
    void justFloat();
    void channelCap();
    void carryOverLimit();
    void setRegex();
    void stateChanges();
    void randomChunksAgree_data();
    void randomChunksAgree();
    void fuzz_data();
    void fuzz();
};

// The names column holds the channel list after the whole input, not after each line, and skipped
// counts the lines that gave no row although they were not blank.
void TestPlotParser::textLines_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<qint64>("skipped");
    QTest::addColumn<QStringList>("names");

    const QString temp = QStringLiteral("temp");
    const QString hum = QStringLiteral("hum");
    QTest::newRow("commas") << QByteArray("1.5,-0.2,3\n") << Rows{{1.5, -0.2, 3}} << 0ll
                            << blanks(3);
    QTest::newRow("mixed separators")
        << QByteArray("1.5, -0.2; 3\n") << Rows{{1.5, -0.2, 3}} << 0ll << blanks(3);
    // A run of separators counts as one, and separators at either end add no empty value.
    QTest::newRow("separator runs")
        << QByteArray("\t1,,; 2 ;\n") << Rows{{1, 2}} << 0ll << blanks(2);
    // Commas and semicolons make the line count as skipped, whereas a line of spaces and tabs
    // alone is ignored, as the blank lines case shows.
    QTest::newRow("separators only") << QByteArray(",,;\n") << Rows{} << 1ll << QStringList();
    // The second line names only hum, which already owns index 1, so index 0 is filled with NaN
    // and the channel list stays as it was.
    QTest::newRow("named then partial")
        << QByteArray("temp:21.5 hum:40\nhum:41\n") << Rows{{21.5, 40}, {NaN, 41}} << 0ll
        << QStringList{temp, hum};
    QTest::newRow("blanks around colon")
        << QByteArray("temp : 21.5\ntemp: 22\ntemp :23\ntemp\t:\t 24\n")
        << Rows{{21.5}, {22}, {23}, {24}} << 0ll << QStringList{temp};
    // Both tokens map to one channel; the second value overwrites the first and the row has a
    // single column.
    QTest::newRow("repeated name keeps last")
        << QByteArray("a:1 a:2\n") << Rows{{2}} << 0ll << QStringList{QStringLiteral("a")};
    QTest::newRow("utf8 and underscore names")
        << QByteArray("temp\xc3\xa9rature:3 _:4\n") << Rows{{3, 4}} << 0ll
        << QStringList{QStringLiteral("température"), QStringLiteral("_")};
    QTest::newRow("name with colon uses last colon")
        << QByteArray("a:b:5\n") << Rows{{5}} << 0ll << QStringList{QStringLiteral("a:b")};
    QTest::newRow("nan value") << QByteArray("x:nan\n") << Rows{{NaN}} << 0ll
                               << QStringList{QStringLiteral("x")};
    // A single name in front of several values is dropped and the values are placed by position,
    // hence three blank names.
    QTest::newRow("prefix form") << QByteArray("data:1,2,3\n") << Rows{{1, 2, 3}} << 0ll
                                 << blanks(3);
    // A line that mixes bare and named values is rejected whole. The names stay empty, so a
    // rejected line must not register the names it does contain.
    QTest::newRow("named not first") << QByteArray("1 temp:2\n") << Rows{} << 1ll << QStringList();
    QTest::newRow("mix") << QByteArray("a:1 2 b:3\n") << Rows{} << 1ll << QStringList();
    // A name that reads as a number is refused; otherwise a clock time such as 12:30 would open a
    // channel called 12.
    QTest::newRow("time of day") << QByteArray("12:30\n") << Rows{} << 1ll << QStringList();
    QTest::newRow("numeric name") << QByteArray("1e5:3\n") << Rows{} << 1ll << QStringList();
    QTest::newRow("inf name") << QByteArray("inf:3\n") << Rows{} << 1ll << QStringList();
    QTest::newRow("bad value") << QByteArray("x:abc\n") << Rows{} << 1ll << QStringList();
    QTest::newRow("empty value") << QByteArray("x:\n") << Rows{} << 1ll << QStringList();
    QTest::newRow("empty name") << QByteArray(":5\n") << Rows{} << 1ll << QStringList();
    QTest::newRow("word") << QByteArray("hello\n") << Rows{} << 1ll << QStringList();
    // None of these lines counts as skipped, including the one closed by a lone carriage return.
    QTest::newRow("blank lines") << QByteArray(" \t \n\n\r\n  \r") << Rows{} << 0ll
                                 << QStringList();
    // A carriage return or a line feed can each end a line, and the two together must yield one
    // row and no skip.
    QTest::newRow("crlf") << QByteArray("1\r\n2\r\n") << Rows{{1}, {2}} << 0ll << blanks(1);
    QTest::newRow("cr only") << QByteArray("1 2\r3\r") << Rows{{1, 2}, {3}} << 0ll << blanks(2);
    QTest::newRow("lfcr") << QByteArray("4\n\r5\n\r") << Rows{{4}, {5}} << 0ll << blanks(1);
    // The half line gives no row and does not widen the channel list either: one blank name is
    // expected, not two.
    QTest::newRow("unterminated tail waits")
        << QByteArray("1\n2,3") << Rows{{1}} << 0ll << blanks(1);
    // Position claims indices 0 and 1, so x becomes index 2 and its row is padded in front with
    // two NaNs.
    QTest::newRow("positional then named share indices")
        << QByteArray("1 2\nx:5\n") << Rows{{1, 2}, {NaN, NaN, 5}} << 0ll
        << QStringList{QString(), QString(), QStringLiteral("x")};
    // Positional values count from index 0 even when that channel has a name: 1 lands on x, and 2
    // opens an unnamed channel.
    QTest::newRow("named then positional") << QByteArray("x:5\n1 2\n") << Rows{{5}, {1, 2}} << 0ll
                                           << QStringList{QStringLiteral("x"), QString()};
    QTest::newRow("garbage first")
        << QByteArray("\x01\xff?\n7,8\n") << Rows{{7, 8}} << 1ll << blanks(2);

    // Steps of one half from 0 to 19.5. Only the first 32, up to 15.5, are kept, and the surplus
    // is dropped without counting a skip.
    QByteArrayList forty;
    QList<double> first32;
    for (int i = 0; i < 40; ++i) {
        forty.append(QByteArray::number(i * 0.5));
        if (i < 32)
            first32.append(i * 0.5);
    }
    QTest::newRow("40 numbers") << forty.join(',') + '\n' << Rows{first32} << 0ll << blanks(32);
    QTest::newRow("40 numbers in prefix form") << "v:" + forty.join(' ') + '\n'
                                               << Rows{first32} << 0ll << blanks(32);
}

void TestPlotParser::textLines()
{
    QFETCH(QByteArray, input);
    QFETCH(Rows, rows);
    QFETCH(qint64, skipped);
    QFETCH(QStringList, names);
    Outcome o;
    QVERIFY(runEverySplit(makeParser(PlotFormat::Text), input, &o));
    checkOutcome(o, rows, skipped, names);
}

// A pattern with capture groups gives one channel per group; one without groups gives one channel
// per match in the line.
void TestPlotParser::regexLines_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<qint64>("skipped");
    QTest::addColumn<QStringList>("names");

    const QString th = QStringLiteral("T=(?<T>[-\\d.]+).*H=(?<H>[-\\d.]+)");
    const QStringList thNames{QStringLiteral("T"), QStringLiteral("H")};
    const QString runs = QStringLiteral("[-\\d.]+");
    QTest::newRow("named groups") << th << QByteArray("T=21.5 H=40\n") << Rows{{21.5, 40}} << 0ll
                                  << thNames;
    // A lone minus fits the character class but is no number. The row survives because the other
    // group converts.
    QTest::newRow("group does not convert")
        << th << QByteArray("T=- H=40\n") << Rows{{NaN, 40}} << 0ll << thNames;
    QTest::newRow("no match") << th << QByteArray("T=x H=40\n") << Rows{} << 1ll << QStringList();
    // The pattern matched, so the group names are registered although the line is skipped. Without
    // a match, as in the case above, the names stay empty.
    QTest::newRow("nothing converts") << th << QByteArray("T=- H=.\n") << Rows{} << 1ll << thNames;
    QTest::newRow("blank line not counted")
        << th << QByteArray("  \r\n") << Rows{} << 0ll << QStringList();
    QTest::newRow("every match") << runs << QByteArray("a 1 b 2 c 3\n") << Rows{{1, 2, 3}} << 0ll
                                 << blanks(3);
    // The unconvertible match still takes its place: the minus is channel 0 as NaN and 2 is
    // channel 1.
    QTest::newRow("match that does not convert")
        << runs << QByteArray("a - b 2\n") << Rows{{NaN, 2}} << 0ll << blanks(2);
    // Without groups a line where nothing converts leaves the channel list empty, unlike the
    // named-group case.
    QTest::newRow("no match converts")
        << runs << QByteArray("a - b .\n") << Rows{} << 1ll << QStringList();
    // The first match is 12; the next attempt matches nothing at the blank after it, which ends
    // the scan, so 34 is not read.
    QTest::newRow("stops at empty match")
        << QStringLiteral("\\d*") << QByteArray("12 34\n") << Rows{{12}} << 0ll << blanks(1);
    // The leading blank reaches the pattern; if the line were trimmed before matching, "^ " could
    // not match.
    QTest::newRow("untrimmed subject")
        << QStringLiteral("^ (\\d+)") << QByteArray(" 5\n") << Rows{{5}} << 0ll << blanks(1);
    QTest::newRow("unnamed groups") << QStringLiteral("(\\d+),(\\d+)") << QByteArray("3,4\n")
                                    << Rows{{3, 4}} << 0ll << blanks(2);
    // The optional group takes no part in the first line, which still yields two columns with NaN
    // in the second.
    QTest::newRow("group outside the match")
        << QStringLiteral("A=(\\d+)(?:,B=(\\d+))?") << QByteArray("A=1\nA=2,B=3\n")
        << Rows{{1, NaN}, {2, 3}} << 0ll << blanks(2);
    QTest::newRow("named after unnamed")
        << QStringLiteral("(\\d+) (?<v>\\d+)") << QByteArray("1 2\n") << Rows{{1, 2}} << 0ll
        << QStringList{QString(), QStringLiteral("v")};
    // The group captures " 7 " with its blanks, and these are removed before the conversion.
    QTest::newRow("trimmed capture")
        << QStringLiteral("=([^;]*);") << QByteArray("= 7 ;\n") << Rows{{7}} << 0ll << blanks(1);
    QTest::newRow("utf8 subject") << QStringLiteral("µ=(?<µ>\\d+)") << QByteArray("\xc2\xb5=9\n")
                                  << Rows{{9}} << 0ll << QStringList{QStringLiteral("µ")};

    // Builds "x0 x1 ... x39", where \d+ finds 40 matches and the first 32 are expected in the row.
    QByteArray many;
    QList<double> first32;
    for (int i = 0; i < 40; ++i) {
        many += "x" + QByteArray::number(i) + ' ';
        if (i < 32)
            first32.append(i);
    }
    QTest::newRow("40 matches") << QStringLiteral("\\d+") << many + '\n'
                                << Rows{first32} << 0ll << blanks(32);
}

void TestPlotParser::regexLines()
{
    QFETCH(QString, pattern);
    QFETCH(QByteArray, input);
    QFETCH(Rows, rows);
    QFETCH(qint64, skipped);
    QFETCH(QStringList, names);
    const PlotParser proto = makeParser(PlotFormat::Regex, pattern);
    // A pattern that fails to compile would only show up as skipped lines, so it is ruled out
    // before any input is fed.
    QVERIFY(proto.regexError.isEmpty());
    Outcome o;
    QVERIFY(runEverySplit(proto, input, &o));
    checkOutcome(o, rows, skipped, names);
}

void TestPlotParser::regexConversionMatchesQString_data()
{
    // A captured number must read exactly as QString::toDouble reads it.
    QTest::addColumn<QString>("text");
    // Covers signs, bare points, exponents, range limits, special words, non-ASCII digits and a
    // digit string longer than a double can hold exactly. Only the text is listed, because the
    // expected result is computed in the test.
    const char16_t *cases[] = {
        u"1",
        u"-1.5",
        u"+.5",
        u"1.",
        u"0001",
        u"1e5",
        u"1E-3",
        u"00.5e-0003",
        u"1.7976931348623157e308",
        u"4.9e-324",
        u"1e400",
        u"-1e400",
        u"1e-400",
        u"inf",
        u"INF",
        u"-Inf",
        u"nan",
        u"NaN",
        u".",
        u"-.",
        u"e5",
        u"--1",
        u"+-1",
        u"1e",
        u"5e+",
        u"1e5.5",
        u"1..2",
        u"0x10",
        u"1,5",
        u"1 2",
        u"\u0663",
        u"\uff11",
        u"\u22121",
        u"12345678901234567890123456789012345678901234567890123456789012345",
        u"0.000000000000000000000000000000000000000000000000000000000000000001"};
    for (const char16_t *c : cases) {
        const QString text = QString::fromUtf16(c);
        QTest::newRow(text.toUtf8().constData()) << text;
    }
}

void TestPlotParser::regexConversionMatchesQString()
{
    QFETCH(QString, text);
    bool ok = false;
    const double expected = text.toDouble(&ok);

    // The angle brackets mark where the text begins and ends, so the group hands over exactly the
    // characters between them.
    PlotParser p = makeParser(PlotFormat::Regex, QStringLiteral("^<(.*)>$"));
    Rows rows;
    p.feed(QByteArray("<" + text.toUtf8() + ">\n"), rows);
    if (!ok) {
        QCOMPARE(p.skipped, 1);
        QVERIFY(rows.isEmpty());
        return;
    }
    QCOMPARE(p.skipped, 0);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].size(), 1);
    const double got = rows[0][0];
    // Comparing the bytes also catches a last-bit rounding difference or a wrong sign on zero. NaN
    // is let through separately, as its bit pattern may vary.
    QVERIFY2(std::memcmp(&got, &expected, sizeof got) == 0 ||
                 (std::isnan(got) && std::isnan(expected)),
             qPrintable(QStringLiteral("%1 vs %2").arg(got).arg(expected)));
}

// pending and synced describe the parser after the whole input. splitsAgree is false where the
// outcome depends on the chunk sizes, which limits the test to one whole feed.
void TestPlotParser::justFloat_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<qint64>("skipped");
    QTest::addColumn<QByteArray>("pending");
    QTest::addColumn<bool>("synced");
    QTest::addColumn<bool>("splitsAgree");

    // Ends with the first three bytes of a tail, so the search has to recover from a false start
    // when the real tail follows. The explicit length keeps the zero bytes.
    const QByteArray garbage("abc\x00\x00\x80", 6);
    // The few bytes ahead of the first tail are dropped without counting a skip; rows begin only
    // after that tail.
    QTest::newRow("garbage tail 3 floats tail")
        << garbage + kTail + floats({1.5f, -2, 1000}) + kTail << Rows{{1.5, -2, 1000}} << 0ll
        << QByteArray() << true << true;
    // The stream is 00 00 80, then six zeros, then 80 7f. The match breaks at byte 3, and the real
    // tail starts at byte 7, on the last two zeros of the run.
    QTest::newRow("false starts and repeated lead byte")
        << hex("0000800000") + hex("00000000807f") + floats({7}) + kTail << Rows{{7}} << 0ll
        << QByteArray() << true << true;
    QTest::newRow("frames back to back")
        << kTail + floats({1, 2}) + kTail + floats({3}) + kTail << Rows{{1, 2}, {3}} << 0ll
        << QByteArray() << true << true;
    QTest::newRow("unfinished frame waits") << kTail + floats({1}) + kTail + floats({2})
                                            << Rows{{1}} << 0ll << floats({2}) << true << true;
    // A quiet NaN is 00 00 c0 7f on the wire, one byte away from the tail, so it passes as a
    // value.
    QTest::newRow("nan passes") << kTail + floats({NAN}) + kTail << Rows{{NaN}} << 0ll
                                << QByteArray() << true << true;
    // Positive infinity as a float has the same four bytes as the tail, so it cannot be sent as a
    // value: the frame splits into {1} and {2}.
    QTest::newRow("infinity ends the frame")
        << kTail + floats({1, INFINITY, 2}) + kTail << Rows{{1}, {2}} << 0ll << QByteArray() << true
        << true;
    // Two tails in a row enclose no values, which counts as one skip and gives no row. The garbage
    // in front adds nothing to the count.
    QTest::newRow("empty frame") << garbage + kTail + kTail << Rows{} << 1ll << QByteArray() << true
                                 << true;
    QTest::newRow("32 floats") << kTail + countingFloats(32) + kTail << countingRow(32) << 0ll
                               << QByteArray() << true << true;
    // 132 bytes without a tail trip the pile-up rule when carried, the length rule when
    // whole: one skip either way, but the state on the way differs.
    QTest::newRow("33 floats") << kTail + countingFloats(33) + kTail << Rows{} << 1ll
                               << QByteArray() << true << false;
    // 130 bytes are neither whole four-byte values nor within the 128 bytes of 32 channels, so
    // they cost one skip, and the tail behind them leaves the parser synced.
    QTest::newRow("tail 130 bytes on")
        << kTail + QByteArray(130, '\x11') + kTail << Rows{} << 1ll << QByteArray() << true << true;
    // The bad stretch costs one skip and leaves the row before it untouched.
    QTest::newRow("tail 129 bytes on after a frame")
        << kTail + floats({1}) + kTail + QByteArray(129, '\x11') + kTail << Rows{{1}} << 1ll
        << QByteArray() << true << true;
    {
        // Bytes 6..9 of a 12-byte frame are 00 00 80 7F: the tail at 6 lies inside the
        // second and third values, the one at 12 closes the frame.
        const QByteArray frame = hex("0000803f") + hex("00000000") + hex("807f4040");
        QTest::newRow("tail inside values at 6")
            << kTail + frame + kTail << Rows{{1, 0, floatFromBits(0x40407f80)}} << 0ll
            << QByteArray() << true << true;
    }
    // A tail pattern that does not start on a multiple of four from the frame start is data. At
    // offset 1 the payload begins 11 00 00 80 7f, so the pattern spans the first two values and
    // the frame runs on to the real tail.
    for (int offset : {1, 2, 3}) {
        QByteArray payload = hex("11111111"
                                 "22222222"
                                 "33333333");
        payload.replace(offset, 4, kTail);
        const char *p = payload.constData();
        QList<double> row;
        // The expected values are decoded from the altered payload, since overwriting four bytes
        // across a boundary changes two floats.
        for (int k = 0; k < 3; ++k)
            row.append(floatFromBits(qFromLittleEndian<quint32>(p + 4 * k)));
        QTest::addRow("tail inside values at %d", offset)
            << kTail + payload + kTail << Rows{row} << 0ll << QByteArray() << true << true;
    }
    {
        // With no tail in sight the bytes are dropped as one skip and sync is lost. The last three
        // are kept, as a four-byte tail could have begun in them; distinct letters show that they
        // are the final ones.
        QByteArray noTail(200, '\x11');
        noTail[197] = 'x';
        noTail[198] = 'y';
        noTail[199] = 'z';
        QTest::newRow("200 bytes after sync")
            << kTail + noTail << Rows{} << 1ll << QByteArray("xyz") << false << false;
        QTest::newRow("200 bytes before any tail")
            << noTail << Rows{} << 1ll << QByteArray("xyz") << false << false;
    }
}

void TestPlotParser::justFloat()
{
    QFETCH(QByteArray, input);
    QFETCH(Rows, rows);
    QFETCH(qint64, skipped);
    QFETCH(QByteArray, pending);
    QFETCH(bool, synced);
    QFETCH(bool, splitsAgree);

    const PlotParser proto = makeParser(PlotFormat::JustFloat);
    Outcome o;
    // runEverySplit also leaves the outcome of the whole feed in o, so both branches lead to the
    // same checks.
    if (splitsAgree)
        QVERIFY(runEverySplit(proto, input, &o));
    else
        o = run(proto, {input});
    QVERIFY2(sameRows(o.rows, rows), qPrintable(show(o.rows) + " vs " + show(rows)));
    QCOMPARE(o.skipped, skipped);
    QCOMPARE(o.rowCount, qint64(rows.size()));
    QCOMPARE(o.pending, pending);
    QCOMPARE(o.synced, synced);
    // Float frames carry no names, so the channel list must be as long as the widest row and all
    // blank; with no rows it stays empty.
    qsizetype widest = 0;
    for (const auto &row : rows)
        widest = qMax(widest, row.size());
    QCOMPARE(o.names, blanks(int(widest)));
}

void TestPlotParser::channelCap()
{
    PlotParser p;
    Rows rows;
    // Fills all 32 channels, c0 to c31, so the steps below meet a full list.
    p.feed(namedLine(0, 31), rows);
    QCOMPARE(p.channelNames.size(), 32);
    QCOMPARE(p.channelFor(QStringLiteral("c7")), 7);
    // A name that is not known yet gets -1 once the list is full, and no index beyond the cap.
    QCOMPARE(p.channelFor(QStringLiteral("new")), -1);

    const qint64 skippedBefore = p.skipped;
    // Neither name finds a channel, so the line has nothing to store and counts as skipped.
    p.feed("fresh:1 other:2\n", rows);
    QCOMPARE(p.skipped, skippedBefore + 1);
    QCOMPARE(rows.size(), 1);

    // One known name is enough for a row: newer is dropped, c5 gets 7, and the other channels are
    // NaN across the full width.
    p.feed("c5:7 newer:8\n", rows);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1].size(), 32);
    QCOMPARE(rows[1][5], 7.0);
    QVERIFY(std::isnan(rows[1][4]));

    QByteArrayList forty(40, "1");
    p.feed(forty.join(' ') + '\n', rows);
    QCOMPARE(rows.last().size(), 32);
    // The cap also holds when the positional count is passed in directly and not through a line.
    p.notePositional(40);
    QCOMPARE(p.channelNames.size(), 32);

    PlotParser q = makeParser(PlotFormat::Regex);
    QString pattern;
    QByteArray line;
    // Forty named groups, each matching one digit and a blank, against a line of forty such pairs.
    // The match succeeds as a whole, and only the first 32 groups become channels.
    for (int i = 0; i < 40; ++i) {
        pattern += QStringLiteral("(?<g%1>\\d) ").arg(i);
        line += QByteArray::number(i % 10) + ' ';
    }
    QVERIFY(q.setRegex(pattern));
    Rows groupRows;
    q.feed(line + '\n', groupRows);
    QCOMPARE(q.channelNames.size(), 32);
    QCOMPARE(groupRows.size(), 1);
    QCOMPARE(groupRows[0].size(), 32);
}

void TestPlotParser::carryOverLimit()
{
    QByteArrayList values(2500, "1");
    const QByteArray longLine = values.join(',') + '\n'; // 5000 bytes
    QCOMPARE(longLine.size(), 5000);

    {
        PlotParser p;
        Rows rows;
        // The line exceeds 4096 bytes but arrives complete, so nothing has to be carried and it is
        // parsed; the values past the 32nd are dropped.
        p.feed(longLine, rows);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].size(), 32);
        QCOMPARE(p.skipped, 0);
    }
    {
        PlotParser p;
        Rows rows;
        // One byte more than may be carried: the line is given up at once, counted as one skip,
        // and its remaining bytes are to be ignored.
        p.feed(longLine.left(4097), rows);
        QCOMPARE(p.skipped, 1);
        QVERIFY(p.discarding);
        QVERIFY(p.pending.isEmpty());
        p.feed(longLine.mid(4097, 100), rows); // nothing is kept while discarding
        QVERIFY(p.pending.isEmpty());
        // 4197 is 4097 plus the 100 bytes already fed. The newline in this piece ends the
        // discarding, so the line behind it is parsed and the long line is still counted only
        // once.
        p.feed(longLine.mid(4197) + "2,3\n", rows);
        QVERIFY(!p.discarding);
        QCOMPARE(p.skipped, 1);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0], QList<double>({2, 3}));
    }
    {
        // 4096 carried bytes are still allowed.
        PlotParser p;
        Rows rows;
        p.feed(longLine.left(4096), rows);
        QCOMPARE(p.pending.size(), 4096);
        p.feed(longLine.mid(4096), rows);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(p.skipped, 0);
    }
    {
        // The limit counts what is carried, not the chunk: small pieces add up.
        PlotParser p;
        Rows rows;
        // After 42 pieces 4074 bytes are carried; the 43rd brings them to 4171, past the limit,
        // though no single piece exceeds 97.
        for (int i = 0; i < 4097; i += 97)
            p.feed(longLine.mid(i, 97), rows);
        QCOMPARE(p.skipped, 1);
        QVERIFY(p.pending.size() <= 4096);
    }
}

void TestPlotParser::setRegex()
{
    PlotParser p = makeParser(PlotFormat::Regex);
    const QString th = QStringLiteral("T=(?<T>[-\\d.]+).*H=(?<H>[-\\d.]+)");
    QVERIFY(p.setRegex(th));
    Rows rows;
    p.feed("T=1 H=2\n", rows);
    QCOMPARE(p.channelNames.size(), 2);
    const int revision = p.revision;

    // Setting the same pattern again keeps the channels and the revision, so a caller may repeat
    // the call freely.
    QVERIFY(p.setRegex(th));
    QCOMPARE(p.channelNames.size(), 2);
    QCOMPARE(p.revision, revision);

    // A pattern that fails to compile still replaces the old one: the channels are cleared and the
    // revision moves by exactly one.
    QVERIFY(!p.setRegex(QStringLiteral("T=(\\d+")));
    QVERIFY(!p.regexError.isEmpty());
    QVERIFY(p.channelNames.isEmpty());
    QCOMPARE(p.revision, revision + 1);
    // Without a usable pattern no line gives a row. The two filled lines are counted as skipped
    // and the blank one between them is not.
    p.feed("T=1 H=2\n\nT=3 H=4\n", rows);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(p.skipped, 2);

    QVERIFY(p.setRegex(th));
    QVERIFY(p.regexError.isEmpty());
    p.feed("T=1 H=2\n", rows);
    QCOMPARE(rows.size(), 2);

    // A different valid pattern clears the channels as well, since their meaning came from the old
    // groups.
    QVERIFY(p.setRegex(QStringLiteral("(\\d+)")));
    QVERIFY(p.channelNames.isEmpty());

    // An empty pattern returns false but sets no error text, so the return value alone does not
    // tell it from a broken pattern. Lines are skipped meanwhile.
    QVERIFY(!p.setRegex(QString()));
    QVERIFY(p.regexError.isEmpty());
    p.feed("5\n", rows);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(p.skipped, 3);
}

void TestPlotParser::stateChanges()
{
    PlotParser p;
    Rows rows;
    // One good line, one bad line and one half line, so rows, skipped and pending each have
    // something to show.
    p.feed("a:1 b:2\nxx\n3,4", rows);
    QCOMPARE(p.rows, 1);
    QCOMPARE(p.skipped, 1);
    QCOMPARE(p.pending, QByteArray("3,4"));
    const int revision = p.revision;
    QVERIFY(revision > 0);

    // reset forgets the half line only.
    p.reset();
    QVERIFY(p.pending.isEmpty());
    QCOMPARE(p.channelNames, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(p.revision, revision);
    // This newline now closes an empty line. Had "3,4" survived the reset, a second row would
    // appear here.
    p.feed("\n", rows);
    QCOMPARE(rows.size(), 1);

    // The same form changes nothing, not even the pending line.
    p.feed("5", rows);
    p.setFormat(PlotFormat::Text);
    QCOMPARE(p.pending, QByteArray("5"));
    QCOMPARE(p.channelNames.size(), 2);

    // Drops names, index and pending bytes together and moves the revision once. The second call
    // finds nothing to clear and must leave the revision alone.
    p.resetChannels();
    QVERIFY(p.channelNames.isEmpty());
    QVERIFY(p.channelIndex.isEmpty());
    QVERIFY(p.pending.isEmpty());
    QCOMPARE(p.revision, revision + 1);
    p.resetChannels();
    QCOMPARE(p.revision, revision + 1);

    // Names learned before a reset of channels are learned afresh, in the new order.
    p.feed("b:7 a:8\n", rows);
    QCOMPARE(p.channelNames, QStringList({QStringLiteral("b"), QStringLiteral("a")}));
    QCOMPARE(rows.last(), QList<double>({7, 8}));

    // In text form the tail is just an unfinished line. Changing the format has to drop it, or
    // leftover text bytes would be read as float data.
    p.feed(kTail, rows);
    p.setFormat(PlotFormat::JustFloat);
    QVERIFY(p.channelNames.isEmpty());
    QVERIFY(p.pending.isEmpty());
    p.feed(kTail, rows);
    QVERIFY(p.synced);
    // After a reset the float form has to find a tail again before it accepts a frame.
    p.reset();
    QVERIFY(!p.synced);

    // Counters only grow.
    QCOMPARE(p.rows, 2);
    QCOMPARE(p.skipped, 1);

    // An empty chunk adds nothing, and the rows already in the caller's list stay there.
    QList<QList<double>> untouched{{42}};
    p.feed(QByteArray(), untouched);
    QCOMPARE(untouched.size(), 1);
}

void TestPlotParser::randomChunksAgree_data()
{
    QTest::addColumn<int>("form");
    QTest::newRow("text") << int(PlotFormat::Text);
    QTest::newRow("regex") << int(PlotFormat::Regex);
    QTest::newRow("float") << int(PlotFormat::JustFloat);
}

void TestPlotParser::randomChunksAgree()
{
    QFETCH(int, form);
    const auto format = PlotFormat(form);
    // The seed is fixed per form, so input and chunk sizes are the same on each run.
    QRandomGenerator rng(0x5eed + form);

    // Plausible traffic with faults in it: numbers, names, noise, over-long lines that
    // still fit the carry limit, and float frames of every length.
    QByteArray input;
    const char *words[] = {"temp:", "hum : ", "12", "-0.5", "1e3", ",",   ";",  " ",  "\t",
                           "x",     "T=",     "H=", "abc",  ":",   "nan", "\r", "\n", "\r\n"};
    while (input.size() < 60000) {
        if (format == PlotFormat::JustFloat) {
            // Never 132 bytes without a tail: there the pile-up rule depends on the split.
            const int n = int(rng.bounded(33));
            for (int i = 0; i < n; ++i)
                input += floats({float(rng.generateDouble() * 100)});
            const int noise = int(rng.bounded(20));
            // Noise is added to about one frame in ten, and the sum keeps the stretch between two
            // tails below 128 bytes.
            if (rng.bounded(10) == 0 && 4 * n + noise < 128)
                input += QByteArray(noise, char(rng.bounded(256)));
            input += kTail;
        } else {
            input += words[rng.bounded(int(std::size(words)))];
            // Extra newlines on top of the line endings among the words keep the lines short.
            if (rng.bounded(50) == 0)
                input += '\n';
        }
    }
    // Lines stay under the carry limit, so no split can change the outcome.
    PlotParser proto = makeParser(format, QStringLiteral("T=(?<T>[-\\d.]+).*H=(?<H>[-\\d.]+)"));
    const Outcome whole = run(proto, {input});
    // Guards against a vacuous pass, where the comparisons below would only match empty results.
    QVERIFY(whole.rowCount > 0);
    for (int round = 0; round < 20; ++round) {
        QList<QByteArray> chunks;
        // Chunks are 1 to 299 bytes long. The last length may run past the end, where mid()
        // returns just what is left and the loop stops.
        for (qsizetype at = 0; at < input.size();) {
            const qsizetype len = qsizetype(rng.bounded(1, 300));
            chunks.append(input.mid(at, len));
            at += len;
        }
        const QString difference = run(proto, chunks).differenceFrom(whole);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

void TestPlotParser::fuzz_data()
{
    randomChunksAgree_data();
}

// Feeds one parser for the whole test, so leftovers of one chunk meet the next. No rows are
// predicted; only limits and counters are checked after each feed.
void TestPlotParser::fuzz()
{
    QFETCH(int, form);
    const auto format = PlotFormat(form);
    QRandomGenerator rng(0xf022 + form);
    // Has a named and an unnamed group, and the second alternative can match the empty string,
    // which brings in groups without a capture and empty matches.
    PlotParser p = makeParser(format, QStringLiteral("(?<a>\\d+)|([-.\\d]*)"));
    const char alphabet[] = "0123456789.-+e:,; \t\r\nabcXYZ_\x00\x80\x7f\xc3\xa9";
    qint64 lastSkipped = 0;
    qint64 lastRows = 0;
    for (int round = 0; round < 3000; ++round) {
        // The bytes start undefined, and the loop below writes each one before the chunk is fed.
        QByteArray chunk(int(rng.bounded(1, 2000)), Qt::Uninitialized);
        // Half of the chunks draw on characters the text forms react to; purely random bytes would
        // seldom form a number or a name.
        const bool textLike = rng.bounded(2) == 0;
        for (char &c : chunk)
            c = textLike ? alphabet[rng.bounded(int(sizeof alphabet - 1))] : char(rng.bounded(256));
        Rows rows;
        p.feed(chunk, rows);
        for (const auto &row : rows)
            QVERIFY(row.size() <= 32);
        QVERIFY(p.channelNames.size() <= 32);
        // For floats 131 is a full frame of 32 values, 128 bytes, plus three bytes of an
        // incomplete tail. The line forms may carry 4096 bytes.
        QVERIFY(p.pending.size() <= (format == PlotFormat::JustFloat ? 131 : 4096));
        QVERIFY(p.skipped >= lastSkipped);
        QVERIFY(p.rows >= lastRows);
        // The counter has to move by exactly the number of rows handed out in this feed.
        QCOMPARE(p.rows - lastRows, rows.size());
        lastSkipped = p.skipped;
        lastRows = p.rows;
        // Resets after rounds 499, 999 and so on, in the middle of the stream. The last counts are
        // not cleared, so the next round also checks that reset leaves the counters alone.
        if (round % 500 == 499)
            p.reset();
    }
}

// The test class is declared in a .cpp file, so its moc output is included below, after the class,
// to supply the meta-object through which the slots are found.
PELORIN_TEST_MAIN(TestPlotParser)
#include "tst_plot_parser.moc"
