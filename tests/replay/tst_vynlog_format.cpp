/*
 * Checks the reading and writing of session logs that hold one JSON record per line. The builder
 * tests pin the exact text of each record, the line reader tests check how a device is cut into
 * lines, and the parser tests check what each line is taken for. Every row of the parser table,
 * the mutated lines and the random JSON also go through comparison helpers that return an empty
 * string when two readers agree. The random generators have fixed seeds, so a failure can be
 * repeated with the same build.
 */
#include "replay/vynlog_format.h"
#include "fuzz/vynlog_line_check.h"
#include "support/test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

using SessionExport::PortInfo;

namespace {
using Kind = Vynlog::ParsedLine::Kind;

// One result of LineReader::next() in a form that can be kept and compared, since next() refills
// the same Line on every call.
struct LineSeen
{
    qint64 offset;
    // Counts the bytes without the newline and is filled even for a line that is too long, whose
    // bytes stay empty. The next line therefore starts at offset + length + 1.
    qint64 length;
    QByteArray bytes;
    bool hasNewline;
    bool tooLong;
    bool operator==(const LineSeen &o) const
    {
        return offset == o.offset && length == o.length && bytes == o.bytes &&
               hasNewline == o.hasNewline && tooLong == o.tooLong;
    }
};

// Collects lines until next() returns false. A failed read ends the loop just as the end of the
// device does, so this helper suits only devices that do not fail.
QList<LineSeen> readAll(QIODevice *device, qint64 limit)
{
    Vynlog::LineReader reader(device, limit);
    QList<LineSeen> out;
    Vynlog::LineReader::Line line;
    while (reader.next(&line))
        out.append(
            {line.offset, line.length, line.bytes.toByteArray(), line.hasNewline, line.tooLong});
    return out;
}

// A device that fails its reads while `failing` is set.
class FlakyDevice : public QBuffer
{
public:
    // Can be switched while the device is open, so a test can let the same device break and
    // recover.
    bool failing = false;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // QIODevice takes -1 as a read error, which a reader must keep apart from having no more
        // data.
        return failing ? -1 : QBuffer::readData(data, maxSize);
    }
};

// Gives an empty string when Qt refuses the line, or when the key is missing or no string. Callers
// must know first that Qt takes the line, or a refusal looks like an empty value.
QString qtString(const QByteArray &line, const char *key)
{
    return QJsonDocument::fromJson(line).object().value(QLatin1String(key)).toString();
}

// Random JSON text near the edges of what Qt's reader takes: numbers that overflow or
// underflow a double or skip digits, strings with control bytes, escapes of every kind and
// broken UTF-8, nesting near the deepest allowed, stray spaces, commas and broken words.
class JsonNoise
{
public:
    explicit JsonNoise(quint32 seed) : m_rng(seed) {}

    QByteArray value(int depth = 0)
    {
        // From depth 3 on, only cases 0 to 4 can be drawn. These do not call value() again, so the
        // recursion ends.
        switch (m_rng.bounded(depth < 3 ? 8 : 5)) {
        case 0:
        case 1:
            return number();
        case 2:
            return string();
        case 3:
            return pick({"true", "false", "null", "tru", "nul", "truex", "nan", "Infinity"});
        case 4:
            // One draw in 20 here gives a very deep chain. It can stand inside arrays or objects
            // built by outer calls, and their levels then add to its own.
            return m_rng.bounded(20) == 0 ? chain() : pick({"[]", "{}", "[", "{\"a\"}"});
        case 5: {
            QByteArray a = "[";
            // The count is drawn once and runs down, so i > 1 puts a comma after each element but
            // the last. The maybe(",") after the loop then adds a forbidden trailing comma in
            // about 5% of the arrays.
            for (int i = m_rng.bounded(4); i > 0; --i)
                a += space() + value(depth + 1) + space() + (i > 1 ? "," : "");
            return a + maybe(",") + "]";
        }
        default: {
            QByteArray o = "{";
            // As in the array case, but about one member in 20 also lacks its colon, which makes
            // the object invalid.
            for (int i = m_rng.bounded(4); i > 0; --i)
                o += space() + string() + space() + maybe(":", 0.95) + value(depth + 1) +
                     (i > 1 ? "," : "");
            return o + maybe(",") + "}";
        }
        }
    }

    // A third of the numbers come from a fixed list of edge cases, the others are put together
    // from optional parts. When every part is left out the result is empty, so a member can end up
    // with no value at all, as in "x":}.
    QByteArray number()
    {
        if (m_rng.bounded(3) == 0)
            return pick({"1e400",  "-1e400",   "1e-400", "0e-400",
                         "2e-324", "4.9e-324", "1e308",  "1.7976931348623159e308",
                         "1.",     ".5",       "-.5",    "1.e5",
                         "-",      "1e",       "1e+",    "+1",
                         "01",     "-0",       "0.000",  "99999999999999999999",
                         "0x10"});
        QByteArray n = maybe("-", 0.3);
        // Case 0 leaves out the integer part, which gives forms such as ".5", "-" or "e7". Two of
        // the four draws give a run of digits.
        switch (m_rng.bounded(4)) {
        case 0:
            break;
        case 1:
            n += '0';
            break;
        default:
            n += digits();
        }
        // One dot in three has no digits after it, as in "12.", a form that is not JSON but that
        // Qt's reader takes.
        if (m_rng.bounded(3) == 0)
            n += '.' + (m_rng.bounded(3) ? digits() : QByteArray());
        // Exponents go up to 339, past both ends of a double, which overflows above about 1.8e308
        // and underflows below about 4.9e-324.
        if (m_rng.bounded(3) == 0)
            n += pick({"e", "E", "e+", "e-", "E-"}) + QByteArray::number(m_rng.bounded(340));
        return n;
    }

    // Joins up to seven pieces, and about 3% of the strings lack the closing quote. A lone
    // backslash as the last piece has the same effect, because it turns the closing quote into an
    // escaped one.
    QByteArray string()
    {
        QByteArray s = "\"";
        for (int i = m_rng.bounded(8); i > 0; --i) {
            switch (m_rng.bounded(6)) {
            case 0:
                // Appended as a char and not as a C string, since a NUL would end a C string and
                // be lost.
                s += char(m_rng.bounded(0x20)); // a control byte, also NUL
                break;
            case 1:
                s += pick({"\\\"", "\\\\", "\\/", "\\b", "\\n", "\\t", "\\u0041", "\\ud800",
                           "\\udc00", "\\ud83d\\ude00", "\\u12", "\\uZZZZ", "\\q", "\\U0041",
                           "\\\xc3", "\\\xc3\xa9", "\\"});
                break;
            case 2:
                // The first four are valid UTF-8 of two to four bytes. The others are broken: a
                // lead byte alone, an encoded surrogate, a code point above U+10FFFF, two overlong
                // forms and a byte that UTF-8 never uses.
                s += pick({"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xef\xbf\xbf", "\xc3",
                           "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\xaf", "\xe0\x80\x80", "\xff"});
                break;
            default:
                s += char('a' + m_rng.bounded(26));
            }
        }
        return s + maybe("\"", 0.97);
    }

private:
    QByteArray chain()
    {
        // The value sits inside the top object: 1023 levels are the most Qt's reader takes.
        const int levels = 1020 + m_rng.bounded(8);
        // The whole chain uses one kind of bracket and closes every level, so inside a line that
        // is otherwise valid the depth alone decides whether it is read.
        const bool objects = m_rng.bounded(2);
        QByteArray c;
        for (int i = 0; i < levels; ++i)
            c += objects ? "{\"k\":" : "[";
        // An object member needs a value, so the innermost object gets a 1, while the innermost
        // array may stay empty.
        c += objects ? "1" : "";
        for (int i = 0; i < levels; ++i)
            c += objects ? '}' : ']';
        return c;
    }

    // The first digit is 1 to 9, so no leading zero slips in by chance. One run in eight may reach
    // 320 digits, more than the 309 of the largest double, so an integer can overflow without any
    // exponent.
    QByteArray digits()
    {
        QByteArray d(1, char('1' + m_rng.bounded(9)));
        for (int i = m_rng.bounded(m_rng.bounded(8) == 0 ? 320 : 6); i > 0; --i)
            d += char('0' + m_rng.bounded(10));
        return d;
    }

    // Three draws in four give nothing. Vertical tab and form feed are in the list because JSON
    // does not count them as white space.
    QByteArray space()
    {
        return m_rng.bounded(4) ? QByteArray() : pick({" ", "\t", "\r\n", "\v", "\f", "  "});
    }

    // Returns the text with probability p and otherwise an empty array. The default of 0.05 keeps
    // faults rare enough that many lines stay valid.
    QByteArray maybe(const char *text, double p = 0.05)
    {
        return m_rng.generateDouble() < p ? QByteArray(text) : QByteArray();
    }

    // The list must not be empty, as the drawn number is used as an index into it. Each choice is
    // a C string and ends at its first NUL.
    QByteArray pick(std::initializer_list<const char *> choices)
    {
        return QByteArray(*(choices.begin() + m_rng.bounded(int(choices.size()))));
    }

    // All draws share this generator, so one more or one fewer draw anywhere changes all the text
    // that follows for the same seed.
    QRandomGenerator m_rng;
};

} // namespace
// The macro specializes a Qt template and has to stand at global scope, which is why the unnamed
// namespace is closed before it and opened again after it. QFETCH needs the type to carry LineSeen
// lists in test rows.
Q_DECLARE_METATYPE(LineSeen)

namespace {
// A port with every field filled that the builders write. Tests change single fields in their own
// copy.
PortInfo com3()
{
    PortInfo p;
    p.id = QStringLiteral("p1");
    p.label = QStringLiteral("COM3");
    p.mode = QStringLiteral("serial");
    p.settings = QStringLiteral("115200 8N1");
    p.rxEncoding = QStringLiteral("UTF-8");
    return p;
}
} // namespace

// Qt Test runs each private slot as a test, and a slot named like another with _data at the end
// fills the table for it. The order of columns must match the order in which a row streams its
// values.
class TestVynlogFormat : public QObject
{
    Q_OBJECT

private slots:
    // The builders run while the table is filled, and builders() only compares the strings. The
    // whole text is compared, so the order of keys counts as well as their values.
    void builders_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        Vynlog::RecordingHeader h;
        h.appVersion = QStringLiteral("1.0");
        h.timeZone = QStringLiteral("Europe/Berlin");
        h.startedAt = 1717000000000000;
        // startedAt is written twice, also as exportedAt, and an empty previous leaves its key
        // out.
        QTest::newRow("header, no ports")
            << Vynlog::headerLine(h)
            << R"({"type":"header","format":"vyn-session","version":1,"app":"Pelorin","appVersion":"1.0","ports":[],"exportedAt":1717000000000000,"truncated":false,"source":"recording","startedAt":1717000000000000,"part":1,"timeZone":"Europe/Berlin"})";
        h.ports = {com3(), com3()};
        // Both ports keep the label COM3, so only the id tells them apart.
        h.ports[1].id = QStringLiteral("p2");
        h.part = 2;
        h.previous = QStringLiteral("rec.vynlog");
        QTest::newRow("header, part 2")
            << Vynlog::headerLine(h)
            << R"({"type":"header","format":"vyn-session","version":1,"app":"Pelorin","appVersion":"1.0","ports":[{"id":"p1","label":"COM3","mode":"serial","settings":"115200 8N1","rxEncoding":"UTF-8"},{"id":"p2","label":"COM3","mode":"serial","settings":"115200 8N1","rxEncoding":"UTF-8"}],"exportedAt":1717000000000000,"truncated":false,"source":"recording","startedAt":1717000000000000,"part":2,"timeZone":"Europe/Berlin","previous":"rec.vynlog"})";
        PortInfo odd = com3();
        odd.label = QStringLiteral("caf\u00e9\u0001");
        QTest::newRow("port record")
            << Vynlog::portLine(odd, 0)
            << QStringLiteral(
                   "{\"type\":\"port\",\"t\":0,\"id\":\"p1\",\"label\":\"caf\u00e9\\u0001\","
                   "\"mode\":\"serial\",\"settings\":\"115200 8N1\",\"rxEncoding\":\"UTF-8\"}");
        // An empty rxEncoding is left out, but the four other keys are written even when they are
        // empty.
        QTest::newRow("port object")
            << Vynlog::portObject(PortInfo{}) << R"({"id":"","label":"","mode":"","settings":""})";
        // An empty port and an empty note are left out, while the name is always written.
        QTest::newRow("bookmark, minimal")
            << Vynlog::bookmarkLine(ReplayBookmark{"b1", 5, {}, {}, {}})
            << R"({"type":"bookmark","t":5,"id":"b1","name":""})";
        // The time is 2^53, the largest that the parser accepts. It must come out with all its
        // digits and not in exponent form.
        QTest::newRow("bookmark, full")
            << Vynlog::bookmarkLine(ReplayBookmark{"b2", 9007199254740992, "p1", "start", "a\"b"})
            << "{\"type\":\"bookmark\",\"t\":9007199254740992,\"id\":\"b2\",\"port\":\"p1\","
               "\"name\":\"start\",\"note\":\"a\\\"b\"}";
        // The empty items array has to be written, because parseLine() finds a bookmarks record
        // without items unreadable.
        QTest::newRow("snapshot, empty")
            << Vynlog::bookmarksLine({}, 7) << R"({"type":"bookmarks","savedAt":7,"items":[]})";
        // Items carry no type of their own and put id before t, whereas a single bookmark record
        // puts t first.
        QTest::newRow("snapshot")
            << Vynlog::bookmarksLine(
                   {ReplayBookmark{"b1", 5, {}, {}, {}}, ReplayBookmark{"b2", 6, "p2", "n", "x"}},
                   8)
            << R"({"type":"bookmarks","savedAt":8,"items":[{"id":"b1","t":5,"name":""},{"id":"b2","t":6,"port":"p2","name":"n","note":"x"}]})";
        QTest::newRow("end rotated")
            << Vynlog::endLine(10, QStringLiteral("rotated"), QStringLiteral("r-part2.vynlog"))
            << R"({"type":"end","t":10,"reason":"rotated","next":"r-part2.vynlog"})";
        QTest::newRow("end, no next") << Vynlog::endLine(10, QStringLiteral("rotated"), QString())
                                      << R"({"type":"end","t":10,"reason":"rotated"})";
    }
    void builders()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    // Each expected entry lists offset, length, bytes, hasNewline and tooLong. A limit of 0
    // selects the default limit, which lineReaderAcrossReads() checks.
    void lineReaderCutsLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QList<LineSeen>>("expected");
        QTest::newRow("last line without newline")
            << QByteArray("ab\ncd") << qint64(0)
            << QList<LineSeen>{{0, 2, "ab", true, false}, {3, 2, "cd", false, false}};
        // The newline ends one empty line, and nothing follows it: a final newline does not start
        // another line.
        QTest::newRow("only a newline")
            << QByteArray("\n") << qint64(0) << QList<LineSeen>{{0, 0, "", true, false}};
        // The carriage return counts in the length. Accepting it at the end of a line is left to
        // parseLine().
        QTest::newRow("carriage return stays")
            << QByteArray("a\r\n") << qint64(0) << QList<LineSeen>{{0, 2, "a\r", true, false}};
        // The limit counts bytes without the newline. Offsets run on over the skipped line: the
        // second line starts at 0 + 10 + 1 = 11 and the third at 11 + 11 + 1 = 23.
        QTest::newRow("limit 10: 10 bytes pass, 11 are too long, the next line is read")
            << QByteArray("0123456789\n0123456789A\nok\n") << qint64(10)
            << QList<LineSeen>{{0, 10, "0123456789", true, false},
                               {11, 11, "", true, true},
                               {23, 2, "ok", true, false}};
        QTest::newRow("too long last line without newline")
            << QByteArray("x\n0123456789ABC") << qint64(10)
            << QList<LineSeen>{{0, 1, "x", true, false}, {2, 13, "", false, true}};
        QTest::newRow("empty") << QByteArray() << qint64(5) << QList<LineSeen>{};
    }
    void lineReaderCutsLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, limit);
        QFETCH(QList<LineSeen>, expected);
        // QBuffer works on the array it is pointed to, so content has to outlive it.
        QBuffer buffer(&content);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QCOMPARE(readAll(&buffer, limit), expected);
    }

    void lineReaderAcrossReads()
    {
        // Lines of every length around the 256 KiB read size and the limit, so that lines
        // straddle reads, and too-long lines span several reads.
        const qint64 limit = 300000;
        QByteArray content;
        QList<QByteArray> lines;
        QRandomGenerator rng(7);
        for (int i = 0; i < 60; ++i) {
            // Every third line may reach 699999 bytes, and those above 300000 must be reported as
            // too long. The short lines between them shift where the next long one falls within a
            // read.
            const int len = (i % 3 == 0) ? int(rng.bounded(700000)) : int(rng.bounded(2000));
            // No letter is a newline, so the content has exactly one per line. Neighbouring lines
            // use different letters, which would show bytes taken from the wrong line.
            lines.append(QByteArray(len, char('a' + i % 26)));
            content += lines.last() + '\n';
        }
        QBuffer buffer(&content);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        Vynlog::LineReader reader(&buffer, limit);
        Vynlog::LineReader::Line line;
        qint64 offset = 0;
        for (const QByteArray &expected : lines) {
            QVERIFY(reader.next(&line));
            QCOMPARE(line.offset, offset);
            QCOMPARE(line.length, expected.size());
            QCOMPARE(line.tooLong, expected.size() > limit);
            QCOMPARE(line.bytes.toByteArray(), line.tooLong ? QByteArray() : expected);
            // Memory stays bounded while a long line is skipped: with reads of 262144 bytes the
            // buffer may hold at most 562144, although lines can be longer than that.
            QVERIFY(reader.bufferCapacity() <= limit + Vynlog::LineReader::kReadSize);
            offset += expected.size() + 1;
        }
        // Reaching the end returns false without counting as a failure, and asking again must give
        // the same answer.
        QVERIFY(!reader.next(&line));
        QVERIFY(!reader.failed());
        QVERIFY(!reader.next(&line));
        // Bytes of skipped lines and newlines count too, and none may be counted twice.
        QCOMPARE(reader.bytesRead(), content.size());
        QCOMPARE(Vynlog::LineReader(&buffer, 0).lineLimit(), qint64(16777216));
    }

    void lineReaderFailureIsSticky()
    {
        FlakyDevice device;
        device.setData("one\ntwo\n");
        QVERIFY(device.open(QIODevice::ReadOnly));
        Vynlog::LineReader reader(&device, 0);
        Vynlog::LineReader::Line line;
        // Set after open() and before the first next(), so the very first read fails.
        device.failing = true;
        QVERIFY(!reader.next(&line));
        QVERIFY(reader.failed());
        device.failing = false;
        QVERIFY(!reader.next(&line)); // sticky until a good seek
        // "one" and its newline take four bytes, so 4 is the start of "two". The offset of the
        // line read next is again the position in the device, not the distance from the seek.
        QVERIFY(reader.seek(4));
        QVERIFY(!reader.failed());
        QVERIFY(reader.next(&line));
        QCOMPARE(line.offset, qint64(4));
        QCOMPARE(line.bytes.toByteArray(), QByteArray("two"));
        QVERIFY(!reader.next(&line));
        QVERIFY(!reader.failed()); // the end is no failure

        // A null device is allowed: every read fails, a seek cannot clear the failure, and
        // errorString() gives an empty text.
        Vynlog::LineReader none(nullptr, 0);
        QVERIFY(!none.next(&line));
        QVERIFY(none.failed());
        QVERIFY(!none.seek(0));
        QVERIFY(none.errorString().isEmpty());
    }

    // bytes is the payload size: decoded bytes for rx and tx, UTF-16 units for a note. Unreadable
    // and unknown lines expect zero time and no data, so nothing of a half-read line may leak out.
    void parseLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("t");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("bytes");
        const QByteArray tail = ",\"port\":\"p1\",\"dir\":\"rx\",\"hex\":\"4142\"}";
        // Puts the time in without quotes, so a row can also pass text that is no valid number.
        auto data = [&](const char *t) { return QByteArray("{\"t\":") + t + tail; };
        QTest::newRow("writer form")
            << data("1717") << int(Kind::Data) << qint64(1717) << QByteArray("AB") << qint64(2);
        QTest::newRow("crlf") << data("5") + '\r' << int(Kind::Data) << qint64(5)
                              << QByteArray("AB") << qint64(2);
        QTest::newRow("blank") << QByteArray("") << int(Kind::Blank) << qint64(0) << QByteArray()
                               << qint64(0);
        // White space alone makes a blank line and not an unreadable one, and the carriage return
        // counts as white space here.
        QTest::newRow("spaces and tabs")
            << QByteArray(" \t \r") << int(Kind::Blank) << qint64(0) << QByteArray() << qint64(0);
        QTest::newRow("2^53") << data("9007199254740992") << int(Kind::Data)
                              << qint64(9007199254740992LL) << QByteArray("AB") << qint64(2);
        // The time is judged by how it is written, not only by its value: 1e6 and 1.0 are whole
        // numbers but still refused. 9007199254740993 is 2^53 + 1, the first value above the
        // range.
        for (const char *bad : {"12345678901234567", "9007199254740993", "01", "-1", "1.5", "1e6",
                                "1.0", "\"5\"", "-0", "null"})
            QTest::newRow(qPrintable(QStringLiteral("time %1").arg(QLatin1String(bad))))
                << data(bad) << int(Kind::Unreadable) << qint64(0) << QByteArray() << qint64(0);
        QTest::newRow("odd hex") << QByteArray(
                                        "{\"t\":1,\"port\":\"p1\",\"dir\":\"rx\",\"hex\":\"ABC\"}")
                                 << int(Kind::Unreadable) << qint64(0) << QByteArray() << qint64(0);
        QTest::newRow("non-hex") << QByteArray(
                                        "{\"t\":1,\"port\":\"p1\",\"dir\":\"rx\",\"hex\":\"GG\"}")
                                 << int(Kind::Unreadable) << qint64(0) << QByteArray() << qint64(0);
        QTest::newRow("hex not a string")
            << QByteArray("{\"t\":1,\"port\":\"p1\",\"dir\":\"rx\",\"hex\":41}")
            << int(Kind::Unreadable) << qint64(0) << QByteArray() << qint64(0);
        // An empty hex string is a valid event with no bytes, unlike a missing or odd one.
        QTest::newRow("empty hex")
            << QByteArray("{\"t\":1,\"port\":\"p1\",\"dir\":\"tx\",\"hex\":\"\"}")
            << int(Kind::Data) << qint64(1) << QByteArray() << qint64(0);
        QTest::newRow("lower-case hex")
            << QByteArray("{\"t\":1,\"port\":\"p1\",\"dir\":\"rx\",\"hex\":\"0d0aff\"}")
            << int(Kind::Data) << qint64(1) << QByteArray("\r\n\xff") << qint64(3);
        // The direction is compared with its case. A string that is not known makes the line
        // Unknown, while a missing dir makes it Unreadable, so a well-formed line of another kind
        // is told apart from a broken one.
        QTest::newRow("dir RX") << QByteArray(
                                       "{\"t\":1,\"port\":\"p1\",\"dir\":\"RX\",\"hex\":\"41\"}")
                                << int(Kind::Unknown) << qint64(0) << QByteArray() << qint64(0);
        QTest::newRow("dir empty") << QByteArray("{\"t\":1,\"port\":\"p1\",\"dir\":\"\"}")
                                   << int(Kind::Unknown) << qint64(0) << QByteArray() << qint64(0);
        QTest::newRow("no dir") << QByteArray("{\"t\":1,\"port\":\"p1\",\"hex\":\"41\"}")
                                << int(Kind::Unreadable) << qint64(0) << QByteArray() << qint64(0);
        QTest::newRow("port not a string")
            << QByteArray("{\"t\":1,\"port\":1,\"dir\":\"rx\",\"hex\":\"41\"}")
            << int(Kind::Unreadable) << qint64(0) << QByteArray() << qint64(0);
        // The é takes two bytes in UTF-8 but one UTF-16 unit, so the count is 2 + 1 + 2 = 5. The
        // literal is split after \xa9 because a hex escape would otherwise take the following c
        // and d as more digits.
        QTest::newRow("note counts UTF-16 units")
            << QByteArray("{\"t\":2,\"port\":\"p1\",\"dir\":\"note\",\"text\":\"ab\xc3\xa9"
                          "cd\"}")
            << int(Kind::Data) << qint64(2) << QByteArray() << qint64(5);
        QTest::newRow("note without text")
            << QByteArray("{\"t\":2,\"port\":\"p1\",\"dir\":\"note\"}") << int(Kind::Unreadable)
            << qint64(0) << QByteArray() << qint64(0);
        // A type that is no string makes the line unreadable, whereas an unfamiliar string in the
        // next row only makes it unknown.
        QTest::newRow("numeric type") << QByteArray("{\"type\":3,\"t\":1}") << int(Kind::Unreadable)
                                      << qint64(0) << QByteArray() << qint64(0);
        QTest::newRow("unknown type")
            << QByteArray("{\"type\":\"later\",\"t\":1}") << int(Kind::Unknown) << qint64(0)
            << QByteArray() << qint64(0);
        // A port record needs a time and an id that is not empty. Its other fields may be missing.
        QTest::newRow("port record") << QByteArray("{\"type\":\"port\",\"t\":3,\"id\":\"p1\"}")
                                     << int(Kind::Port) << qint64(3) << QByteArray() << qint64(0);
        QTest::newRow("port record without id")
            << QByteArray("{\"type\":\"port\",\"t\":3}") << int(Kind::Unreadable) << qint64(0)
            << QByteArray() << qint64(0);
        QTest::newRow("port record with empty id")
            << QByteArray("{\"type\":\"port\",\"t\":3,\"id\":\"\"}") << int(Kind::Unreadable)
            << qint64(0) << QByteArray() << qint64(0);
        QTest::newRow("bookmark without t")
            << QByteArray("{\"type\":\"bookmark\",\"id\":\"b1\"}") << int(Kind::Unreadable)
            << qint64(0) << QByteArray() << qint64(0);
        QTest::newRow("bookmarks without items")
            << QByteArray("{\"type\":\"bookmarks\"}") << int(Kind::Unreadable) << qint64(0)
            << QByteArray() << qint64(0);
        QTest::newRow("end") << QByteArray("{\"type\":\"end\",\"t\":9,\"reason\":\"stopped\"}")
                             << int(Kind::End) << qint64(9) << QByteArray() << qint64(0);
        // One bad field that the record needs refuses the whole line, so no end record with a
        // made-up time comes out.
        QTest::newRow("end with bad t")
            << QByteArray("{\"type\":\"end\",\"t\":9.5}") << int(Kind::Unreadable) << qint64(0)
            << QByteArray() << qint64(0);
        QTest::newRow("array") << QByteArray("[{\"t\":1}]") << int(Kind::Unreadable) << qint64(0)
                               << QByteArray() << qint64(0);
        // After the closing brace only white space may follow.
        QTest::newRow("object then text")
            << data("1") + " x" << int(Kind::Unreadable) << qint64(0) << QByteArray() << qint64(0);
        QTest::newRow("object then space")
            << data("1") + "  " << int(Kind::Data) << qint64(1) << QByteArray("AB") << qint64(2);
        // The first 30 bytes end with the comma after "rx", so the line stops just before the hex
        // key.
        QTest::newRow("cut") << data("1").left(30) << int(Kind::Unreadable) << qint64(0)
                             << QByteArray() << qint64(0);
        // 0xFF is never valid in UTF-8. The line is refused rather than read with a replacement
        // character in the port.
        QTest::newRow("invalid UTF-8 in port")
            << QByteArray("{\"t\":1,\"port\":\"p\xff\",\"dir\":\"rx\",\"hex\":\"41\"}")
            << int(Kind::Unreadable) << qint64(0) << QByteArray() << qint64(0);
        // What Qt's JSON reader refuses is unreadable, and what it takes is read, even where
        // it is more lenient than JSON.
        const QByteArray extra = "{\"t\":1,\"port\":\"p1\",\"dir\":\"rx\",\"hex\":\"41\",\"x\":";
        // The number stands under a key that the parser has no use for, also inside an array, and
        // still decides whether the line is read. Values that are skipped must therefore be
        // checked as well.
        for (const char *bad : {"1e400", "-1e400", "1e-400", "[1e999]", "1e", "-", "+1", "."})
            QTest::newRow(qPrintable(QStringLiteral("number %1").arg(QLatin1String(bad))))
                << extra + bad + '}' << int(Kind::Unreadable) << qint64(0) << QByteArray()
                << qint64(0);
        // 0e-400 is exactly zero and so no underflow. 4.9e-324 and 1.7976931348623157e308 are the
        // smallest and largest positive doubles, and the 20-digit number does not fit 64 bits but
        // does fit a double.
        for (const char *good : {"0e-400", "4.9e-324", "1.7976931348623157e308", "1.", ".5", "-.5",
                                 "1.e5", "99999999999999999999"})
            QTest::newRow(qPrintable(QStringLiteral("number %1").arg(QLatin1String(good))))
                << extra + good + '}' << int(Kind::Data) << qint64(1) << QByteArray("A")
                << qint64(1);
        QTest::newRow("end record with a number too large")
            << QByteArray("{\"type\":\"end\",\"t\":5,\"reason\":\"x\",\"y\":[1e999]}")
            << int(Kind::Unreadable) << qint64(0) << QByteArray() << qint64(0);
        // The top object and 1023 more levels are the most Qt's reader takes.
        for (const int depth : {1023, 1024, 2000}) {
            // Depth 1024 is built from objects and the other two from arrays, so the limit has to
            // count both kinds of bracket.
            const bool objects = depth == 1024;
            QByteArray nested;
            for (int i = 0; i < depth; ++i)
                nested += objects ? "{\"a\":" : "[";
            nested += '1';
            for (int i = 0; i < depth; ++i)
                nested += objects ? '}' : ']';
            QTest::newRow(qPrintable(QStringLiteral("%1 levels inside").arg(depth)))
                << extra + nested + '}' << int(depth < 1024 ? Kind::Data : Kind::Unreadable)
                << qint64(depth < 1024 ? 1 : 0) << QByteArray(depth < 1024 ? "A" : "")
                << qint64(depth < 1024 ? 1 : 0);
        }
        // An empty innermost array counts as a level too, so the depth must be checked when a
        // bracket opens and not when a value is found inside.
        QTest::newRow("1024 empty arrays inside")
            << extra + QByteArray(1024, '[') + QByteArray(1024, ']') + '}' << int(Kind::Unreadable)
            << qint64(0) << QByteArray() << qint64(0);
        // One byte order mark at the start is skipped, but a second one is refused like any other
        // stray text.
        QTest::newRow("byte order mark") << "\xef\xbb\xbf" + data("7") << int(Kind::Data)
                                         << qint64(7) << QByteArray("AB") << qint64(2);
        QTest::newRow("byte order mark twice")
            << "\xef\xbb\xbf\xef\xbb\xbf" + data("7") << int(Kind::Unreadable) << qint64(0)
            << QByteArray() << qint64(0);
        // JSON forbids raw control bytes in a string, but Qt's reader takes them, and so must the
        // parser.
        QTest::newRow("control bytes in a string")
            << QByteArray("{\"t\":1,\"port\":\"p\x01\t\",\"dir\":\"rx\",\"hex\":\"41\"}")
            << int(Kind::Data) << qint64(1) << QByteArray("A") << qint64(1);
        QTest::newRow("unknown escape")
            << QByteArray("{\"t\":1,\"port\":\"\\q\",\"dir\":\"rx\",\"hex\":\"41\"}")
            << int(Kind::Data) << qint64(1) << QByteArray("A") << qint64(1);
        QTest::newRow("short unicode escape")
            << QByteArray("{\"t\":1,\"port\":\"\\u12\",\"dir\":\"rx\",\"hex\":\"41\"}")
            << int(Kind::Unreadable) << qint64(0) << QByteArray() << qint64(0);
        // A reader that recursed without a depth limit could run out of stack here, so it must
        // give up early and return Unreadable.
        QTest::newRow("deep nesting")
            << QByteArray("{\"x\":") + QByteArray(100000, '[') << int(Kind::Unreadable) << qint64(0)
            << QByteArray() << qint64(0);
        QByteArray huge = data("1");
        // The text is put in before the closing brace. The key with its quotes and comma takes 8
        // bytes and the last quote 1, which is the 9 subtracted, so the line comes to exactly
        // 16777217 bytes, one above 2^24.
        huge.insert(huge.size() - 1,
                    ",\"pad\":\"" + QByteArray(16777217 - huge.size() - 9, 'x') + "\"");
        QCOMPARE(huge.size(), 16777217);
        QTest::newRow("16777217 bytes")
            << huge << int(Kind::Unreadable) << qint64(0) << QByteArray() << qint64(0);
        // The 12th byte from the end is one of the x characters, so the line stays valid and is
        // now exactly at the limit. The row above keeps its own content, since a QByteArray
        // detaches before it changes.
        huge.remove(huge.size() - 12, 1);
        QTest::newRow("16777216 bytes")
            << huge << int(Kind::Data) << qint64(1) << QByteArray("AB") << qint64(2);
    }
    void parseLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, kind);
        QFETCH(qint64, t);
        QFETCH(QByteArray, data);
        QFETCH(qint64, bytes);
        // The second argument asks for the payload itself. With false only its size is reported,
        // as withoutDataNothingIsAllocated() checks.
        const Vynlog::ParsedLine parsed = Vynlog::parseLine(line, true);
        QCOMPARE(int(parsed.kind), kind);
        // A data line carries its time in the event, the other records in t.
        QCOMPARE(parsed.kind == Kind::Data ? parsed.event.tUs : parsed.t, t);
        QCOMPARE(parsed.event.data, data);
        QCOMPARE(parsed.bytes, bytes);
        // Each row also serves the two comparisons, so a new row tests the fast path and the
        // agreement with Qt without further code.
        QCOMPARE(vynlogFastPathDifference(line), QString());
        QCOMPARE(vynlogJsonLibraryDifference(line), QString());
    }

    void parseLineRecords()
    {
        // Records as the builders write them read back field for field.
        Vynlog::RecordingHeader h;
        h.appVersion = QStringLiteral("2.1");
        h.timeZone = QStringLiteral("Asia/Shanghai");
        h.previous = QStringLiteral("r.vynlog");
        h.startedAt = 77;
        h.part = 3;
        h.ports = {com3()};
        Vynlog::ParsedLine p = Vynlog::parseLine(Vynlog::headerLine(h).toUtf8(), false);
        QCOMPARE(p.kind, Kind::Header);
        QVERIFY(p.header.present);
        QCOMPARE(p.header.format, QStringLiteral("vyn-session"));
        QCOMPARE(p.header.version, 1);
        QCOMPARE(p.header.appVersion, h.appVersion);
        QCOMPARE(p.header.ports.size(), 1);
        QCOMPARE(p.header.ports[0].settings, com3().settings);
        QCOMPARE(p.header.ports[0].rxEncoding, com3().rxEncoding);
        // The builder writes startedAt as exportedAt too, so both read back as 77.
        QCOMPARE(p.header.exportedAt, 77);
        QCOMPARE(p.header.startedAt, 77);
        QVERIFY(p.header.recording);
        QVERIFY(!p.header.truncated);
        QCOMPARE(p.header.part, 3);
        QCOMPARE(p.header.previous, h.previous);
        QCOMPARE(p.header.timeZone, h.timeZone);

        // A part that is zero, negative or not whole reads as 1.
        for (const char *part : {"0", "-4", "1.5"}) {
            p = Vynlog::parseLine(QByteArray("{\"type\":\"header\",\"part\":") + part + "}", false);
            QCOMPARE(p.header.part, 1);
        }
        // The type alone makes a header. Without a source key it does not count as a recording.
        p = Vynlog::parseLine("{\"type\":\"header\"}", false);
        QCOMPARE(p.kind, Kind::Header);
        QVERIFY(p.header.present);
        QVERIFY(!p.header.recording);

        PortInfo port = com3();
        port.label = QStringLiteral("caf\u00e9 \"1\"\u0001");
        p = Vynlog::parseLine(Vynlog::portLine(port, 12).toUtf8(), false);
        QCOMPARE(p.kind, Kind::Port);
        QCOMPARE(p.t, 12);
        QCOMPARE(p.portInfo.label, port.label);

        const ReplayBookmark b{QStringLiteral("b4"), 5, QStringLiteral("p1"),
                               QStringLiteral("n\tx"), QStringLiteral("note")};
        p = Vynlog::parseLine(Vynlog::bookmarkLine(b).toUtf8(), false);
        QCOMPARE(p.kind, Kind::Bookmark);
        QCOMPARE(p.bookmark.id, b.id);
        QCOMPARE(p.bookmark.t, 5);
        QCOMPARE(p.bookmark.port, b.port);
        QCOMPARE(p.bookmark.name, b.name);
        QCOMPARE(p.bookmark.note, b.note);

        // Bad entries do not spoil the snapshot: the 3 is no object and b1 has no time, so only b2
        // is kept. A savedAt that is not whole gives t = 0 here, whereas an end record with such a
        // time is refused.
        p = Vynlog::parseLine(
            "{\"type\":\"bookmarks\",\"savedAt\":1.5,\"items\":[3,{\"id\":\"b1\"},"
            "{\"id\":\"b2\",\"t\":6,\"name\":\"y\"}]}",
            false);
        QCOMPARE(p.kind, Kind::Bookmarks);
        QCOMPARE(p.t, 0);
        QCOMPARE(p.bookmarks.size(), 1);
        QCOMPARE(p.bookmarks[0].id, QStringLiteral("b2"));

        p = Vynlog::parseLine(
            Vynlog::endLine(9, QStringLiteral("rotated"), QStringLiteral("n")).toUtf8(), false);
        QCOMPARE(p.kind, Kind::End);
        QCOMPARE(p.reason, QStringLiteral("rotated"));
        QCOMPARE(p.next, QStringLiteral("n"));

        SessionEvent note;
        note.kind = 2;
        note.tUs = 3;
        note.peer = QStringLiteral("1.2.3.4:5");
        note.text = QStringLiteral("a\nb\t\"c\" \u0001 \u00e9 \U0001F600");
        note.text += QChar(0xD800); // an unpaired surrogate survives the round trip
        p = Vynlog::parseLine(SessionExport::jsonlEvent(note, QStringLiteral("p1")).toUtf8(), true);
        QCOMPARE(p.kind, Kind::Data);
        QCOMPARE(p.event.kind, quint8(2));
        QCOMPARE(p.event.text, note.text);
        QCOMPARE(p.event.peer, note.peer);
        // QString::size() counts UTF-16 units as bytes does. The text has 15: the emoji counts as
        // two and the lone surrogate as one.
        QCOMPARE(p.bytes, note.text.size());
    }

    void everyByteInEveryHexPosition()
    {
        // The fast path checks hex digits several at a time: each byte value in each
        // position of a 20-digit string must be judged like the general reader does.
        const QByteArray digits = "0123456789abcdefABCD";
        for (int position = 0; position < digits.size(); ++position) {
            for (int b = 0; b < 256; ++b) {
                QByteArray hex = digits;
                hex[position] = char(b);
                const QByteArray line =
                    "{\"t\":1,\"port\":\"p1\",\"dir\":\"rx\",\"hex\":\"" + hex + "\"}";
                // The upper-case E and F are missing from digits but valid here. A quote or a
                // backslash is no digit either: it ends the string or starts an escape, and the
                // line must not pass as data.
                const bool isHex = QByteArray("0123456789abcdefABCDEF").contains(char(b));
                // The digits must be checked even when the caller does not want the data.
                QCOMPARE(Vynlog::parseLine(line, false).kind == Kind::Data, isHex);
                QCOMPARE(vynlogFastPathDifference(line), QString());
            }
        }
    }

    void withoutDataNothingIsAllocated()
    {
        // The last argument chooses between the fast path and the general reader, and both must
        // keep this promise.
        for (bool fast : {true, false}) {
            const Vynlog::ParsedLine p = Vynlog::parseLine(
                "{\"t\":1,\"port\":\"p1\",\"dir\":\"rx\",\"hex\":\"414243\"}", false, fast);
            QCOMPARE(p.kind, Kind::Data);
            QCOMPARE(p.bytes, 3);
            // Checks for null and not just for empty, because an empty array could still have been
            // assigned. The size of 3 comes from the six hex digits alone.
            QVERIFY(p.event.data.isNull());
        }
    }

    void fastPathChangesNothing()
    {
        // Writer-form lines and their mutations: both paths must agree on every field.
        QRandomGenerator rng(2026);
        QList<QByteArray> lines;
        for (int i = 0; i < 300; ++i) {
            SessionEvent e;
            // Covers all three event kinds. Data and text are filled for each of them, whatever
            // the kind uses.
            e.kind = quint8(rng.bounded(3));
            // The remainder lies between 0 and 2^53, the full range of valid times. The other half
            // stays below 1000 to get short numbers too.
            e.tUs = rng.bounded(2) ? qint64(rng.generate64() % 9007199254740993ULL)
                                   : qint64(rng.bounded(1000));
            if (rng.bounded(2))
                e.peer = QStringLiteral("10.0.0.%1:%2").arg(rng.bounded(255)).arg(i);
            if (rng.bounded(5) == 0)
                e.peer = QStringLiteral("caf\u00e9\u20ac");
            e.data.resize(int(rng.bounded(40)));
            for (char &c : e.data)
                c = char(rng.bounded(256));
            e.text = QStringLiteral("note %1 \"x\"\n").arg(i);
            QString port = QStringLiteral("p%1").arg(rng.bounded(20));
            lines.append(SessionExport::jsonlEvent(e, port).toUtf8());
        }
        // Works on a copy and returns it changed. An empty line, which the cut can produce, is
        // replaced first, since the cases below index into the line and draw positions from its
        // size.
        auto mutate = [&rng](QByteArray line) {
            if (line.isEmpty())
                return QByteArray("{\"t\":1}");
            // Draws 0 to 13. There is no case 11, so that draw goes to the default branch.
            switch (rng.bounded(14)) {
            case 0: // hex case
                return line.toLower();
            case 1: // spaces
                return line.replace(":", rng.bounded(2) ? ": " : " :\t");
            case 2: // escape a character of a string
                // This hits every string that starts with p, so the keys "port" and "peer" become
                // escaped as well as the port's value.
                return line.replace("\"p", "\"\\u0070");
            case 3: // an extra key
                line.insert(line.size() - 1, ",\"extra\":[1,{\"a\":null}]");
                return line;
            case 4: // cut anywhere
                return line.left(rng.bounded(line.size()));
            case 5: { // change a digit
                // The first colon normally follows the key t, so this changes one of the first
                // three characters of the time. In a short or cut line the position may lie past
                // the end, hence the size check.
                const int at = line.indexOf(':') + 1 + int(rng.bounded(3));
                if (at < line.size())
                    line[at] = char('0' + rng.bounded(10));
                return line;
            }
            case 6: // key order
                return line.replace("{\"t\":", "{\"zz\":0,\"t\":");
            case 7: { // any byte replaced
                const int at = int(rng.bounded(line.size()));
                line[at] = char(rng.bounded(256));
                return line;
            }
            case 8: // leading zero or sign
                return line.replace("{\"t\":", rng.bounded(2) ? "{\"t\":0" : "{\"t\":-");
            case 9: // repeated key
                // The line now has two times, and both paths must settle on the same one.
                line.insert(line.size() - 1, ",\"t\":4");
                return line;
            case 10: // trailing carriage return
                return line + '\r';
            case 12: { // a number Qt's reader refuses or takes
                const char *numbers[] = {"1e400", "-1e999", "1e-400", "[1e999]", "1.", ".5"};
                // Lands inside the object only if the line still ends with its brace. After a cut
                // or an added carriage return it falls elsewhere, which is fine because the paths
                // only have to agree.
                line.insert(line.size() - 1, QByteArray(",\"x\":") + numbers[rng.bounded(6)]);
                return line;
            }
            case 13: { // nesting near the deepest Qt's reader takes
                // Gives 1021 to 1025 levels, on both sides of the limit of 1023, and in one draw
                // of four 1998 to 2002.
                const int levels = int(rng.bounded(1021, 1026)) + (rng.bounded(4) ? 0 : 977);
                line.insert(line.size() - 1,
                            ",\"x\":" + QByteArray(levels, '[') + QByteArray(levels, ']'));
                return line;
            }
            default: // a longer number
                // A time of 5 becomes 999999995 and is still valid, while a 16-digit time grows to
                // 24 digits and leaves the range.
                return line.replace("{\"t\":", "{\"t\":99999999");
            }
        };
        // Differences are counted and logged instead of stopping at the first, so one run shows
        // them all.
        int differences = 0;
        for (const QByteArray &line : std::as_const(lines)) {
            QCOMPARE(vynlogFastPathDifference(line), QString());
            QByteArray mutated = line;
            for (int round = 0; round < 20; ++round) {
                // Every fourth round starts again from the clean line, so at most four mutations
                // pile up. Without this, the lines would soon be so broken that both paths refuse
                // them at once.
                mutated = mutate(round % 4 == 0 ? line : mutated);
                QString diff = vynlogFastPathDifference(mutated);
                if (diff.isEmpty())
                    diff = vynlogJsonLibraryDifference(mutated);
                if (!diff.isEmpty()) {
                    qWarning() << mutated.left(200) << diff;
                    ++differences;
                }
            }
        }
        QCOMPARE(differences, 0);
    }

    // Random JSON in an unknown record, in a data line and as a data line's port: a line is
    // read exactly when Qt's JSON reader takes it, and a port string reads as Qt reads it.
    void agreesWithTheJsonLibrary()
    {
        // The noise has its own generator, apart from the one that chooses the form of the line.
        JsonNoise noise(1024);
        QRandomGenerator rng(17);
        int read = 0;
        int refused = 0;
        int differences = 0;
        for (int i = 0; i < 6000; ++i) {
            const int form = rng.bounded(3);
            QByteArray line;
            Kind expected = Kind::Unknown;
            if (form == 0) {
                // Even a record of unknown type must be read to its end: it is Unknown only if Qt
                // takes the whole line, and otherwise Unreadable.
                line = "{\"type\":\"later\",\"x\":" + noise.value() + '}';
            } else if (form == 1) {
                line = "{\"t\":1,\"port\":\"p1\",\"dir\":\"rx\",\"hex\":\"41\",\"x\":" +
                       noise.value() + '}';
                expected = Kind::Data;
            } else {
                line = "{\"t\":1,\"port\":" + noise.string() + ",\"dir\":\"rx\",\"hex\":\"41\"}";
                expected = Kind::Data;
            }
            if (rng.bounded(10) == 0)
                line.prepend("\xef\xbb\xbf");
            // Half of these endings are white space, which is allowed, and half a comma, which
            // makes the line invalid.
            if (rng.bounded(10) == 0)
                line.append(rng.bounded(2) ? " \t" : ",");
            // Asked only once the line is complete, since the mark at the start and the ending can
            // change the verdict.
            const bool qt = vynlogQtReadsAnObject(line);
            // Counts both verdicts, because agreement would prove little if nearly all of the 6000
            // lines were refused.
            qt ? ++read : ++refused;
            const Vynlog::ParsedLine parsed = Vynlog::parseLine(line, true);
            QString diff = vynlogFastPathDifference(line);
            if (diff.isEmpty() && parsed.kind != (qt ? expected : Kind::Unreadable))
                diff = QStringLiteral("kind %1, Qt's reader %2")
                           .arg(int(parsed.kind))
                           .arg(qt ? "takes it" : "refuses it");
            // The port is compared only when Qt takes the line, because qtString() gives an empty
            // string for a refused one.
            if (diff.isEmpty() && qt && form == 2 && parsed.port != qtString(line, "port"))
                diff =
                    QStringLiteral("port %1, Qt's reader %2")
                        .arg(parsed.port.toHtmlEscaped(), qtString(line, "port").toHtmlEscaped());
            if (!diff.isEmpty()) {
                qWarning() << line.left(200) << diff;
                ++differences;
            }
        }
        QCOMPARE(differences, 0);
        // Both verdicts are well covered.
        QVERIFY2(read > 1000 && refused > 1000,
                 qPrintable(QStringLiteral("%1 read, %2 refused").arg(read).arg(refused)));
    }

    void fuzzSeedCorpus()
    {
        // If the variable is not set, the path starts at the root. A folder that does not exist
        // lists no files, so the size check below fails instead of the loop passing with nothing
        // tested.
        const QDir dir(qEnvironmentVariable("PELORIN_SOURCE_DIR") +
                       QStringLiteral("/tests/fuzz/corpus/vynlog_line"));
        const QStringList seeds = dir.entryList(QDir::Files);
        QVERIFY(seeds.size() >= 10);
        for (const QString &name : seeds) {
            // The whole file is taken as one line, even if it contains newlines. Only the
            // agreement of the readers is checked, so a seed needs no expected result.
            const QByteArray bytes = testsupport::TempFolder::readFile(dir.filePath(name));
            QVERIFY2(vynlogFastPathDifference(bytes).isEmpty(), qPrintable(name));
            QVERIFY2(vynlogJsonLibraryDifference(bytes).isEmpty(), qPrintable(name));
        }
    }
};

// The .moc include after this holds the meta-object code that Q_OBJECT needs when the class is
// defined in a .cpp file. It has to come after the class.
PELORIN_TEST_MAIN(TestVynlogFormat)
#include "tst_vynlog_format.moc"
