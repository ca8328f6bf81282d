/*
 * Pins down the exact output of the session exporter: JSON Lines, plain text, CSV, hex dumps, C
 * arrays and the small encoders under them. Small helpers build events, ports and sources, which
 * the tests hand to the exporter's functions before comparing the result with literal strings.
 * Where a test has a slot of the same name ending in _data, Qt Test runs that slot first to fill a
 * table, then runs the test once per row. Two fake devices make writes fail or stop short, and jq
 * and Python read some of the exports back as independent parsers. A change to a format, even to
 * one space or to the key order, therefore has to be made here too.
 */
#include "export/session_exporter.h"
#include "support/test_support.h"
#include "terminal/display_span_index.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

using namespace SessionExport;

// Qt Test keeps table cells as QVariant values, so the types used as columns in the cArray and
// selectionComments tables must be known to the meta-type system. The macro has to stand at global
// scope, which is why both lines come before the unnamed namespace.
Q_DECLARE_METATYPE(SessionExport::CArrayOptions)
Q_DECLARE_METATYPE(SelectionPiece)

namespace {

// Builds one event in a single expression. The expected strings below show what kind means: 0 is
// written as rx, 1 as tx and 2 as note. A plain string literal given as data is measured up to its
// first zero byte, because that is how QByteArray converts a const char pointer.
SessionEvent ev(quint64 seq, qint64 tUs, quint8 kind, const QByteArray &data,
                const QString &peer = {}, const QString &text = {})
{
    SessionEvent e;
    e.seq = seq;
    e.tUs = tUs;
    e.kind = kind;
    e.peer = peer;
    e.data = data;
    e.text = text;
    return e;
}

// A note carries text instead of bytes, so data and peer stay empty and kind is 2.
SessionEvent note(quint64 seq, qint64 tUs, const QString &text)
{
    return ev(seq, tUs, 2, {}, {}, text);
}

// The defaults describe a serial port, and the encodings and formats are left unset. Tests that
// need those fill them in afterwards, since empty ones are left out of the JSON.
PortInfo port(const QString &id, const QString &label,
              const QString &mode = QStringLiteral("serial"),
              const QString &settings = QStringLiteral("115200 8N1"))
{
    PortInfo p;
    p.id = id;
    p.label = label;
    p.mode = mode;
    p.settings = settings;
    return p;
}

// Fails after `limit` bytes were taken, like a full disk.
class FailingDevice : public QIODevice
{
public:
    // Opens itself, because QIODevice::write() refuses to work on a device that is not open for
    // writing. The base class does not buffer writes, so a call to write() reaches writeData()
    // directly and the counter below reflects the blocks the exporter sent.
    explicit FailingDevice(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }
    QByteArray taken;
    int writes = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        ++writes;
        // A block that would cross the limit is refused whole, so taken holds complete blocks and
        // nothing of the refused one. The counter goes up before this check, so the refused write
        // counts too.
        if (taken.size() + len > m_limit)
            return -1;
        taken.append(data, len);
        return len;
    }

private:
    qint64 m_limit;
};

// Takes one byte less than it is given, like a device that stops short.
class ShortDevice : public QIODevice
{
public:
    ShortDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Reports success for all but the last byte. A writer that only looks for -1 would miss this;
    // it has to compare the returned count with the length it passed.
    qint64 writeData(const char *, qint64 len) override { return len > 0 ? len - 1 : 0; }
};

const qint64 kT0 = 1717000000123456; // 2024-05-29 16:26:40.123456 UTC

} // namespace

// What Qt's compact JSON writer makes of a string, without the surrounding array.
QString writerString(const QString &s)
{
    // The string is wrapped in an array because a QJsonDocument holds an array or an object at its
    // top level, not a bare string. The compact form adds just the two brackets, so ["x"] becomes
    // "x" once the first and last byte are cut off.
    const QByteArray doc = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(doc.mid(1, doc.size() - 2));
}

// Qt Test calls the private slots by name through the meta-object. Renaming a test without its
// _data partner separates it from its table, and QFETCH then finds no data.
class TestSessionExporter : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other tests. Child processes inherit the environment by default, so jq,
    // sh and Python start with a UTF-8 locale whatever the machine is set to.
    void initTestCase() { qputenv("LC_ALL", "C.UTF-8"); }

    // The encoders are called here, while the table is being filled, and encoders() merely
    // compares two strings. That lets functions with different parameters share one table, but a
    // crash inside an encoder shows up in this slot and not under a row name.
    void encoders_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hexCompact") << hexCompact(QByteArray::fromHex("0aff10")) << "0AFF10";
        QTest::newRow("hexCompact empty") << hexCompact({}) << "";
        QTest::newRow("hexSpaced") << hexSpaced(QByteArray::fromHex("0aff10")) << "0A FF 10";
        QTest::newRow("hexSpaced one") << hexSpaced(QByteArray::fromHex("7f")) << "7F";
        QTest::newRow("hexSpaced empty") << hexSpaced({}) << "";
        // The four bytes cover four cases: 41 is printable and stays A, 00 becomes \x00, 5C is the
        // backslash and is doubled, and C3 lies above ASCII and becomes \xC3. Doubling the
        // backslash keeps a literal \x00 in the data distinct from an escaped zero byte.
        QTest::newRow("escape mix")
            << escapeText(QByteArray::fromHex("41005cc3")) << QStringLiteral("A\\x00\\\\\\xC3");
        QTest::newRow("escape controls") << escapeText("\r\t\n") << QStringLiteral("\\r\\t\\n");
        QTest::newRow("escape del") << escapeText("\x7f") << QStringLiteral("\\x7F");
        QTest::newRow("escape space and quote") << escapeText(" \"") << QStringLiteral(" \"");
        // The singular is used for exactly 1; zero and negative counts take the plural.
        QTest::newRow("bytesWord 1") << bytesWord(1) << "1 byte";
        QTest::newRow("bytesWord 0") << bytesWord(0) << "0 bytes";
        QTest::newRow("bytesWord -3") << bytesWord(-3) << "-3 bytes";
        const QTimeZone utc = QTimeZone::utc();
        // Microseconds are rounded down to milliseconds, also below zero: -1 us belongs to
        // millisecond -1 and prints as .999 of the day before. Plain integer division would round
        // towards zero and give 00:00:00.000. Likewise -1001 us falls in millisecond -2, hence
        // .998 further down.
        QTest::newRow("time -1us") << formatTime(-1, utc) << "1969-12-31 23:59:59.999";
        QTest::newRow("time 0") << formatTime(0, utc) << "1970-01-01 00:00:00.000";
        QTest::newRow("time 999us") << formatTime(999, utc) << "1970-01-01 00:00:00.000";
        QTest::newRow("time 1999us") << formatTime(1999, utc) << "1970-01-01 00:00:00.001";
        QTest::newRow("time -1001us") << formatTime(-1001, utc) << "1969-12-31 23:59:59.998";
        // The zone's offset has to be looked up for the time being printed. Kathmandu was 5:30
        // ahead of UTC in 1970 and is 5:45 ahead in 2024, so 16:26:40 UTC becomes 22:11:40 in the
        // next row; a single fixed offset would fail one of the two.
        QTest::newRow("time Kathmandu")
            << formatTime(0, QTimeZone("Asia/Kathmandu")) << "1970-01-01 05:30:00.000";
        QTest::newRow("time Kathmandu 2024")
            << formatTime(kT0, QTimeZone("Asia/Kathmandu")) << "2024-05-29 22:11:40.123";
        QTest::newRow("jsonString empty") << jsonString({}) << "\"\"";
        QTest::newRow("jsonString escapes") << jsonString(QStringLiteral("a\"b\\c\td\ne"))
                                            << QStringLiteral("\"a\\\"b\\\\c\\td\\ne\"");
        QTest::newRow("jsonString utf8")
            << jsonString(QStringLiteral("\u00e9\u65e5")) << QStringLiteral("\"\u00e9\u65e5\"");
    }
    void encoders()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    // jsonString quotes strings with nothing to escape itself; every string must come out
    // exactly as Qt's compact JSON writer writes it.
    void jsonStringMatchesTheWriter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const auto u = [](std::initializer_list<char16_t> units) {
            QString s;
            for (const char16_t c : units)
                s += QChar(c);
            return s;
        };
        QTest::newRow("plain") << QStringLiteral("p12") << QStringLiteral("\"p12\"");
        QTest::newRow("space slash del")
            << QStringLiteral(" /\x7f") << QStringLiteral("\" /\x7f\"");
        QTest::newRow("control") << u({0x01, 0x1f}) << QStringLiteral("\"\\u0001\\u001f\"");
        QTest::newRow("short escapes")
            << u({0x08, 0x0c, 0x0a, 0x0d, 0x09}) << QStringLiteral("\"\\b\\f\\n\\r\\t\"");
        QTest::newRow("quote and backslash at the end")
            << QStringLiteral("ab\"\\") << QStringLiteral("\"ab\\\"\\\\\"");
        QTest::newRow("non-ASCII")
            << u({0xe9, 0x65e5, 0xfffd}) << QChar(u'"') + u({0xe9, 0x65e5, 0xfffd}) + QChar(u'"');
        QTest::newRow("surrogate pair")
            << u({0xd83d, 0xde00}) << QChar(u'"') + u({0xd83d, 0xde00}) + QChar(u'"');
        // A surrogate without its partner has no valid UTF-8 form, so it is written as an escape,
        // while the complete pair in the row above stays as it is.
        QTest::newRow("lone high") << u({0x61, 0xd83d}) << QStringLiteral("\"a\\ud83d\"");
        QTest::newRow("lone low") << u({0xde00, 0x61}) << QStringLiteral("\"\\ude00a\"");
        QTest::newRow("high before a letter")
            << u({0xd83d, 0x62}) << QStringLiteral("\"\\ud83db\"");
    }
    void jsonStringMatchesTheWriter()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(jsonString(text), expected);
        // The first comparison pins the literal text; this one compares with the Qt library in
        // use, so a row whose expectation disagrees with Qt itself fails as well.
        QCOMPARE(jsonString(text), writerString(text));
    }
    void jsonStringMatchesTheWriterOnRandomText()
    {
        // Units from every class the writer treats differently, in random strings.
        const char16_t alphabet[] = {0x00,   0x08,   0x09,   0x0a,   0x1f,   0x20,   0x22,
                                     0x2f,   0x41,   0x5c,   0x7e,   0x7f,   0x80,   0xe9,
                                     0x7ff,  0x800,  0x65e5, 0xd7ff, 0xd800, 0xdbff, 0xdc00,
                                     0xdfff, 0xe000, 0xfdd0, 0xfffe, 0xffff};
        // The fixed seed gives the same strings on each run, so a failing round can be reproduced.
        QRandomGenerator rng(7);
        for (int round = 0; round < 5000; ++round) {
            QString s;
            // The upper bound is exclusive, so lengths run from 0 to 11 and the empty string is
            // among them.
            const int length = rng.bounded(12);
            // Half of the strings use only units that need no escaping.
            const bool plainOnly = round % 2 == 0;
            for (int i = 0; i < length; ++i) {
                char16_t c = alphabet[rng.bounded(int(std::size(alphabet)))];
                // Replaces the units that need escaping with the letter A. Of the 26 units in the
                // alphabet 11 are of that kind, so without this step a string of 11 units would be
                // free of them only about once in 400 tries, and the path for plain strings would
                // hardly be tested beyond short ones.
                if (plainOnly && (c < 0x20 || c == 0x22 || c == 0x5c || QChar::isSurrogate(c)))
                    c = 0x41;
                s += QChar(c);
            }
            QCOMPARE(jsonString(s), writerString(s));
        }
    }

    // The rows fix which keys appear. The peer key is left out when there is no peer, hex is
    // written even for empty data, and a note carries text in place of hex.
    void jsonlEvents_data()
    {
        QTest::addColumn<SessionEvent>("event");
        QTest::addColumn<QString>("portId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rx with peer")
            << ev(1, kT0, 0, "\r\n", QStringLiteral("192.0.2.7:5020")) << "p2"
            << R"({"t":1717000000123456,"port":"p2","dir":"rx","peer":"192.0.2.7:5020","hex":"0D0A"})";
        QTest::newRow("tx no peer") << ev(2, 5, 1, "\xff") << "p1"
                                    << R"({"t":5,"port":"p1","dir":"tx","hex":"FF"})";
        QTest::newRow("rx empty") << ev(3, -7, 0, {}) << "p1"
                                  << R"({"t":-7,"port":"p1","dir":"rx","hex":""})";
        // A note's bytes are ignored, and a null text is written as an empty string instead of
        // being left out.
        QTest::newRow("note with data") << ev(4, 1, 2, "ignored", {}, QString()) << "p1"
                                        << R"({"t":1,"port":"p1","dir":"note","text":""})";
        // The port id is escaped like any other string. The %1 in the text must come through
        // unchanged, which would break if a line were built by chained QString::arg() calls that
        // replace markers in text already inserted.
        QTest::newRow("note escapes")
            << note(5, 1, QStringLiteral("Opened \"COM3\"\t\\\n%1")) << "p\"1"
            << "{\"t\":1,\"port\":\"p\\\"1\",\"dir\":\"note\",\"text\":\"Opened "
               "\\\"COM3\\\"\\t\\\\\\n%1\"}";
    }
    void jsonlEvents()
    {
        QFETCH(SessionEvent, event);
        QFETCH(QString, portId);
        QFETCH(QString, expected);
        QCOMPARE(jsonlEvent(event, portId), expected);
    }

    void longEventsSplitIntoReadableLines()
    {
        SessionEvent e;
        e.kind = 0;
        e.tUs = 42;
        e.peer = QStringLiteral("1.2.3.4:5");
        // This is 2^23 + 1 bytes. As hex takes two characters per byte, one line would need more
        // than the 16777216 characters checked below. With full lines before the last, three lines
        // mean that a line takes between 2796203 and 4194304 bytes.
        e.data.resize(8388609);
        // As 7 is odd, the pattern passes through all 256 byte values before it repeats, so lost,
        // doubled or swapped bytes at a split show up when the pieces are joined.
        for (int i = 0; i < e.data.size(); ++i)
            e.data[i] = char(i * 7);
        const QStringList lines = eventLines(e, QStringLiteral("p1"));
        QCOMPARE(lines.size(), 3);
        QByteArray joined;
        const QString prefix = QStringLiteral(
            "{\"t\":42,\"port\":\"p1\",\"dir\":\"rx\",\"peer\":\"1.2.3.4:5\",\"hex\":\"");
        // Each piece repeats the full prefix with time, port, direction and peer, so a reader can
        // use any line without its neighbours.
        for (const QString &line : lines) {
            QVERIFY(line.startsWith(prefix));
            QVERIFY(line.size() <= 16777216);
            // Cuts out the hex digits between the prefix and the closing quote and brace, which
            // are the 2 that is subtracted.
            joined += QByteArray::fromHex(
                line.mid(prefix.size(), line.size() - prefix.size() - 2).toLatin1());
        }
        QCOMPARE(joined, e.data);
        SessionEvent small;
        small.kind = 1;
        // Exactly the maximum still fits on one line; the next test goes one byte further.
        small.data = QByteArray(kMaxDataPerLine, 'x');
        QCOMPARE(eventLines(small, QStringLiteral("p1")).size(), 1);
        SessionEvent noteEvent;
        noteEvent.kind = 2;
        noteEvent.text = QStringLiteral("hi");
        QCOMPARE(eventLines(noteEvent, QStringLiteral("p1")),
                 QStringList{QStringLiteral(R"({"t":0,"port":"p1","dir":"note","text":"hi"})")});
    }

    void sessionExportSplitsLongEventsToo()
    {
        Source s;
        s.info = port(QStringLiteral("p1"), QStringLiteral("COM3"));
        SessionEvent e;
        e.seq = 1;
        // One byte over the limit leaves a single z, hex 7A, for the second data line. This checks
        // that toJsonl() splits in the same way as eventLines() does.
        e.data = QByteArray(kMaxDataPerLine + 1, 'z');
        s.events = {e};
        const QList<QByteArray> lines = toJsonl({s}, {}).split('\n');
        QCOMPARE(lines.size(), 4); // header, two data lines, the empty rest after the last "\n"
        QVERIFY(lines.at(2).endsWith("\"hex\":\"7A\"}"));
    }

    // The first four keys are written even when empty, while encodings, formats and the two counts
    // appear only when they hold something.
    void portObjects()
    {
        QCOMPARE(portJson(PortInfo{}, 0, 0),
                 QStringLiteral(R"({"id":"","label":"","mode":"","settings":""})"));
        PortInfo full = port(QStringLiteral("p1"), QStringLiteral("COM3"));
        full.rxEncoding = QStringLiteral("UTF-8");
        full.txEncoding = QStringLiteral("UTF-8");
        full.rxFormat = QStringLiteral("text");
        full.txFormat = QStringLiteral("hex");
        QCOMPARE(
            portJson(full, 0, 120),
            QStringLiteral(
                R"({"id":"p1","label":"COM3","mode":"serial","settings":"115200 8N1","rxEncoding":"UTF-8","txEncoding":"UTF-8","rxFormat":"text","txFormat":"hex","dropped":120})"));
        PortInfo some = port(QStringLiteral("p3"), QStringLiteral("%1 lab"),
                             QStringLiteral("tcp-server"), QStringLiteral(":6000"));
        some.txFormat = QStringLiteral("text");
        // The second argument is written as omitted and the third as dropped. A count has to be
        // positive to appear, so 5 is written and -2 is left out just like 0.
        QCOMPARE(
            portJson(some, 5, -2),
            QStringLiteral(
                R"({"id":"p3","label":"%1 lab","mode":"tcp-server","settings":":6000","txFormat":"text","omitted":5})"));
    }

    void jsonlExport()
    {
        QList<Source> sources;
        QCOMPARE(
            QString::fromUtf8(toJsonl(sources, Options{})),
            QStringLiteral(
                R"({"type":"header","format":"vyn-session","version":1,"app":"Pelorin","appVersion":"","ports":[],"exportedAt":0,"truncated":false})"
                "\n"));
        // The third value is the source's omitted count. It appears in this port's entry in the
        // header and also turns truncated to true for the whole export; the second port has none,
        // so its entry lacks the key.
        Source a{port(QStringLiteral("p1"), QStringLiteral("COM3")), {}, 5, 0};
        a.events = {ev(1, 100, 0, "A"), ev(2, 300, 1, "B"), note(3, 300, QStringLiteral("x"))};
        Source b{port(QStringLiteral("p2"), QStringLiteral("COM4")), {}, 0, 0};
        b.events = {ev(7, 50, 0, "C"), ev(8, 300, 0, "D")};
        Options o;
        o.appVersion = QStringLiteral("1.2");
        o.exportedAt = 42;
        const QStringList lines = QString::fromUtf8(toJsonl({a, b}, o)).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 7); // header, five events, and the empty text after the last "\n"
        QCOMPARE(lines.last(), QString());
        QCOMPARE(
            lines.at(0),
            QStringLiteral(
                R"({"type":"header","format":"vyn-session","version":1,"app":"Pelorin","appVersion":"1.2","ports":[{"id":"p1","label":"COM3","mode":"serial","settings":"115200 8N1","omitted":5},{"id":"p2","label":"COM4","mode":"serial","settings":"115200 8N1"}],"exportedAt":42,"truncated":true})"));
        // Merge: by time, then source order, then sequence.
        QCOMPARE(lines.mid(1, 5), (QStringList{R"({"t":50,"port":"p2","dir":"rx","hex":"43"})",
                                               R"({"t":100,"port":"p1","dir":"rx","hex":"41"})",
                                               R"({"t":300,"port":"p1","dir":"tx","hex":"42"})",
                                               R"({"t":300,"port":"p1","dir":"note","text":"x"})",
                                               R"({"t":300,"port":"p2","dir":"rx","hex":"44"})"}));
    }

    void textExport()
    {
        Options o;
        // With no sources the four header lines are still written. The records line then has no
        // time range, and the ports line keeps its trailing spaces.
        QCOMPARE(QString::fromUtf8(toText({}, o)),
                 QStringLiteral("# Pelorin session export\n# Ports:   \n# Records: 0\n"
                                "# Columns: time  port  direction  peer  data\n"));
        Source a{port(QStringLiteral("p1"), QStringLiteral("COM3")), {}, 0, 0};
        a.events = {ev(1, 1000, 0, "hi\r\n"), ev(2, 2000, 1, {}, QStringLiteral("1.2.3.4:5")),
                    note(3, 3000, QStringLiteral("line\nbreak\t\\ \u00e9\x01"))};
        Source b{port(QStringLiteral("p2"), QStringLiteral("%1"), QStringLiteral("udp-server"),
                      QString()),
                 {},
                 0,
                 0};
        // This event at 1500 us prints as .001, just like the one at 1000 us in the first source,
        // yet sorts after it. Sorting goes by the full microseconds and not by the printed time.
        b.events = {ev(1, 1500, 0, "\x01\x02")};
        o.appVersion = QStringLiteral("1.0");
        // Line breaks inside data and notes are escaped, so a record takes exactly one line. A
        // missing peer is shown as a dash, empty data leaves the line ending in two spaces, and a
        // port without settings shows its mode alone. In a note é stays readable, while data bytes
        // above ASCII are escaped.
        QCOMPARE(QString::fromUtf8(toText({a, b}, o)),
                 QStringLiteral(
                     "# Pelorin 1.0 session export\n"
                     "# Ports:   COM3 (serial, 115200 8N1); %1 (udp-server)\n"
                     "# Records: 4, 1970-01-01 00:00:00.001 to 1970-01-01 00:00:00.003\n"
                     "# Columns: time  port  direction  peer  data\n"
                     "1970-01-01 00:00:00.001  COM3  RX  -  hi\\r\\n\n"
                     "1970-01-01 00:00:00.001  %1  RX  -  \\x01\\x02\n"
                     "1970-01-01 00:00:00.002  COM3  TX  1.2.3.4:5  \n"
                     "1970-01-01 00:00:00.003  COM3  --  -  line\\nbreak\\t\\\\ \u00e9\\x01\n"));
        // Switches the data column from escaped text to spaced hex; the other columns stay the
        // same.
        o.hexData = true;
        const QString hex = QString::fromUtf8(toText({b}, o));
        QVERIFY(hex.endsWith(QStringLiteral("  %1  RX  -  01 02\n")));
    }

    void csvExport()
    {
        // The file begins with the UTF-8 byte order mark and its rows end in CRLF. The header row
        // is there even without any records.
        QCOMPARE(toCsv({}, Options{}),
                 QByteArray("\xEF\xBB\xBFtime,t_us,port,dir,peer,bytes,hex,text\r\n"));
        Source a{port(QStringLiteral("p1"), QStringLiteral("COM,3")), {}, 0, 0};
        a.events = {ev(1, 1000, 0, "=1+2"), note(2, 2000, QStringLiteral("-5 dB, low")),
                    ev(3, 3000, 0, " x", QStringLiteral("=a,b")),
                    note(4, 4000, QStringLiteral("two\nlines"))};
        const QByteArray csv = toCsv({a}, Options{});
        // Notes leave the bytes and hex columns empty. A text value starting with = or - gets an
        // apostrophe in front, and a value with a comma or a line break is quoted. The line feed
        // inside the last note stays a bare LF, unlike the CRLF that ends a row.
        QCOMPARE(csv, QByteArray("\xEF\xBB\xBF") +
                          QStringLiteral(
                              "time,t_us,port,dir,peer,bytes,hex,text\r\n"
                              "1970-01-01 00:00:00.001,1000,\"COM,3\",rx,,4,3D 31 2B 32,'=1+2\r\n"
                              "1970-01-01 00:00:00.002,2000,\"COM,3\",note,,,,\"'-5 dB, low\"\r\n"
                              "1970-01-01 00:00:00.003,3000,\"COM,3\",rx,\"=a,b\",2,20 78, x\r\n"
                              "1970-01-01 00:00:00.004,4000,\"COM,3\",note,,,,\"two\nlines\"\r\n")
                              .toUtf8());
        Options hex;
        hex.hexData = true;
        // CSV has its own hex column, so hexData makes no difference here.
        QCOMPARE(toCsv({a}, hex), csv);
    }

    // Two steps are tested together: the guard puts an apostrophe before a leading tab, plus,
    // minus, equals or at sign, and quoting wraps values that contain a comma, a quote or a line
    // break.
    void csvField_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("guard");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "abc" << true << "abc";
        QTest::newRow("empty") << "" << true << "";
        QTest::newRow("tab") << "\tx" << true << "'\tx";
        QTest::newRow("plus") << "+1" << true << "'+1";
        QTest::newRow("minus") << "-1" << true << "'-1";
        QTest::newRow("equals") << "=A1" << true << "'=A1";
        QTest::newRow("at") << "@x" << true << "'@x";
        QTest::newRow("cr not guarded") << "\rx" << true << "\"\rx\"";
        QTest::newRow("space not guarded") << " =x" << true << " =x";
        QTest::newRow("unguarded") << "=x" << false << "=x";
        QTest::newRow("quote") << "a\"b" << false << "\"a\"\"b\"";
        // The guard comes before the quoting: =a,"b" first becomes '=a,"b", then its quotes are
        // doubled and the whole is wrapped. In the other order the apostrophe would stand outside
        // the quotes, and a CSV reader would no longer see a quoted field.
        QTest::newRow("guarded and quoted") << "=a,\"b\"" << true << "\"'=a,\"\"b\"\"\"";
    }
    void csvField()
    {
        QFETCH(QString, value);
        QFETCH(bool, guard);
        QFETCH(QString, expected);
        // The full name is needed because this slot has the same name as the function and hides it
        // inside the class. The cIdentifier test does the same.
        QCOMPARE(SessionExport::csvField(value, guard), expected);
    }

    // textColumn 1 decodes each event alone with its direction's encoding.
    void csvTextColumnDecodes()
    {
        PortInfo info = port(QStringLiteral("p1"), QStringLiteral("COM3"));
        info.rxEncoding = QStringLiteral("UTF-8");
        info.txEncoding = QStringLiteral("GBK");
        Source s{info, {}, 0, 0};
        // "é" split across two received events is not joined: the first event's lead byte
        // is held back by its decoder and then dropped, the lone continuation byte is
        // invalid; "中" in GBK is D6 D0.
        s.events = {ev(1, 1, 0, "caf\xc3"), ev(2, 2, 0, "\xa9"), ev(3, 3, 1, "\xd6\xd0")};
        Options o;
        o.textColumn = 1;
        const QStringList rows = QString::fromUtf8(toCsv({s}, o)).split(QStringLiteral("\r\n"));
        // Header, three records and the empty text after the last CRLF.
        QCOMPARE(rows.size(), 5);
        QVERIFY(rows.at(1).endsWith(QStringLiteral(",caf")));
        QVERIFY(rows.at(2).endsWith(QStringLiteral(",\uFFFD")));
        QVERIFY(rows.at(3).endsWith(QStringLiteral(",\u4e2d")));
        // With textColumn 0 the same bytes appear escaped and undecoded, so the C3 that the
        // decoder dropped is visible here.
        o.textColumn = 0;
        QVERIFY(QString::fromUtf8(toCsv({s}, o)).contains(QStringLiteral(",caf\\xC3\r\n")));

        // Each source decodes with its own encoding: "中" in GBK after "é" in UTF-8.
        PortInfo gbk = port(QStringLiteral("p2"), QStringLiteral("COM4"));
        gbk.rxEncoding = QStringLiteral("GBK");
        Source utf8Source{info, {ev(1, 1, 0, "\xc3\xa9")}, 0, 0};
        Source gbkSource{gbk, {ev(1, 2, 0, "\xd6\xd0")}, 0, 0};
        o.textColumn = 1;
        const QStringList two =
            QString::fromUtf8(toCsv({utf8Source, gbkSource}, o)).split(QStringLiteral("\r\n"));
        QCOMPARE(two.size(), 4);
        QVERIFY(two.at(1).endsWith(QStringLiteral(",\u00e9")));
        QVERIFY(two.at(2).endsWith(QStringLiteral(",\u4e2d")));
    }

    // Equal times keep the sources in list order, and one source's events in sequence
    // order even where the list holds them otherwise.
    void mergeOrder()
    {
        Source a{port(QStringLiteral("p1"), QStringLiteral("A")), {}, 0, 0};
        // The data of each event is the digit of its sequence number, so the hex in the output
        // tells which event it is: 37 is event 7.
        a.events = {ev(9, 100, 0, "9"), ev(8, 100, 0, "8"), ev(7, 50, 0, "7")};
        Source b{port(QStringLiteral("p2"), QStringLiteral("B")), {}, 0, 0};
        b.events = {ev(1, 100, 0, "1"), ev(2, 50, 0, "2")};
        const QList<QByteArray> lines = toJsonl({a, b}, Options{}).split('\n');
        QStringList order;
        for (const QByteArray &line : lines.mid(1, 5))
            order << QJsonDocument::fromJson(line).object().value(QStringLiteral("hex")).toString();
        // At time 50 come event 7 of the first source and event 2 of the second. At time 100 come
        // 8 and 9 of the first, put in sequence order, and then 1 of the second. That last one has
        // the lowest number of all but still comes last, because the source order is compared
        // before the sequence.
        QCOMPARE(order, (QStringList{"37", "32", "38", "39", "31"}));
    }

    void writersStopAtTheFirstFailure()
    {
        Source s{port(QStringLiteral("p1"), QStringLiteral("COM3")), {}, 0, 0};
        // At 40 data bytes per event the export passes 200000 bytes, as the last check of this
        // test confirms for the text format. It has to fill more than one block, or the failure on
        // the second write could not happen.
        for (int i = 0; i < 5000; ++i)
            s.events.append(ev(quint64(i + 1), i, 0, QByteArray(40, 'a')));
        using Writer = bool (*)(QIODevice *, const QList<Source> &, const Options &);
        // The three writers share one signature, so the same checks run on all of them. Each round
        // makes a new device, since the counters must start from zero.
        for (Writer write : {Writer(writeText), Writer(writeJsonl), Writer(writeCsv)}) {
            // The limit lies between one block and two: a first block of 64 KiB fits, but a second
            // would bring the total to at least 131072 bytes and is refused.
            FailingDevice device(100000);
            QVERIFY(!write(&device, {s}, Options{}));
            QVERIFY(device.taken.size() > 0);
            // Blocks of at least 64 KiB: the first one went through, the second failed, nothing
            // after.
            QCOMPARE(device.writes, 2);
            QVERIFY(device.taken.size() >= 65536);
            // A null device is reported as a failure, not dereferenced.
            QVERIFY(!write(nullptr, {s}, Options{}));
            ShortDevice shortDevice;
            QVERIFY(!write(&shortDevice, {s}, Options{}));
            // On Linux this device fails each write with a "no space left" error. Opening it
            // unbuffered matters: with QFile's own buffer, the error might show up only at a later
            // flush, after write() had already reported success.
            QFile full(QStringLiteral("/dev/full"));
            QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            QVERIFY(!write(&full, {s}, Options{}));
        }
        QVERIFY(toText({s}, Options{}).size() > 200000);
    }

    // Real readers: jq for JSON Lines, Python's csv module for CSV.
    void jqReadsTheJsonLines()
    {
        testsupport::TempFolder folder;
        Source a{port(QStringLiteral("p1"), QStringLiteral("COM \"3\"")), {}, 0, 0};
        const QString tricky = QStringLiteral("quote \" backslash \\ tab \t lf \n \u00e9\u65e5");
        a.events = {ev(1, 10, 0, "\x00\x01", QStringLiteral("1.2.3.4:5")), note(2, 20, tricky),
                    ev(3, 20, 1, "z")};
        Source b{port(QStringLiteral("p2"), QStringLiteral("COM4")), {}, 0, 0};
        // The second source lists its events out of time order, 15 before 5, so the times that jq
        // reads back also prove the sorting.
        b.events = {ev(1, 15, 0, "q"), ev(2, 5, 0, "first")};
        const QString path =
            folder.writeFile(QStringLiteral("e.jsonl"), toJsonl({a, b}, Options{}));
        auto each = testsupport::runProgram(QStringLiteral("jq"),
                                            {QStringLiteral("-c"), QStringLiteral("."), path});
        QCOMPARE(each.exitCode, 0);
        // One header and five events, each parsed and printed by jq on a line of its own.
        QCOMPARE(each.out.count('\n'), 6);
        // The argument after the script becomes $0 of the shell, so the path arrives as $1 and
        // needs no quoting inside the script. The filter keys_unsorted keeps the order of the
        // file, whereas keys would sort the names and hide a change of order.
        auto keys = testsupport::runProgram(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("head -n 1 \"$1\" | jq -c keys_unsorted"),
             QStringLiteral("sh"), path});
        QCOMPARE(
            keys.out.trimmed(),
            QByteArray(
                R"(["type","format","version","app","appVersion","ports","exportedAt","truncated"])"));
        // Skips the header line, then -s gathers the remaining objects into one array so that map
        // can pick out their times in file order.
        auto times = testsupport::runProgram(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("tail -n +2 \"$1\" | jq -s -c 'map(.t)'"),
             QStringLiteral("sh"), path});
        QCOMPARE(times.out.trimmed(), QByteArray("[5,10,15,20,20]"));
        // With -r jq prints the decoded string itself and adds a line feed, which is why the
        // expected text ends in one more.
        auto text = testsupport::runProgram(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("tail -n +2 \"$1\" | jq -r 'select(.dir==\"note\") | .text'"),
             QStringLiteral("sh"), path});
        QCOMPARE(QString::fromUtf8(text.out), tricky + QLatin1Char('\n'));
    }

    void pythonCsvReadsTheCsv()
    {
        testsupport::TempFolder folder;
        Source a{port(QStringLiteral("p1"), QStringLiteral("COM3")), {}, 0, 0};
        a.events = {ev(1, 10, 0, "=SUM(A1)", QStringLiteral("a,b")),
                    note(2, 20, QStringLiteral("two\nlines, \"quoted\"")), ev(3, 30, 1, "ok")};
        const QString path = folder.writeFile(QStringLiteral("e.csv"), toCsv({a}, Options{}));
        // The utf-8-sig encoding removes the byte order mark, which would otherwise stick to the
        // first column name. The empty newline setting hands line ends to the csv module
        // untouched, as it needs in order to tell a line feed inside quotes from the end of a row.
        const QString script = QStringLiteral(R"(
import csv, json, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline="")))
print(json.dumps({"rows": rows}))
)");
        auto py = testsupport::runSystemPython({QStringLiteral("-c"), script, path});
        QVERIFY2(py.exitCode == 0, py.err.constData());
        const QJsonObject out = QJsonDocument::fromJson(py.out).object();
        const QJsonArray rows = out.value(QStringLiteral("rows")).toArray();
        // Header and three records: the line feed inside the quoted note must not start a new row.
        QCOMPARE(rows.size(), 4);
        for (const auto &row : rows)
            QCOMPARE(row.toArray().size(), 8);
        QCOMPARE(rows.at(1).toArray().at(4).toString(), QStringLiteral("a,b"));
        // The apostrophe is part of the stored value, so a program reading the CSV gets it along
        // with the text.
        QCOMPARE(rows.at(1).toArray().at(7).toString(), QStringLiteral("'=SUM(A1)"));
        QCOMPARE(rows.at(2).toArray().at(7).toString(), QStringLiteral("two\nlines, \"quoted\""));
        QCOMPARE(rows.at(3).toArray().at(6).toString(), QStringLiteral("6F 6B"));
        const QByteArray raw = testsupport::TempFolder::readFile(path);
        // The note's bare line feed is not counted here, so the four CRLF pairs belong to the
        // header and the three records.
        QCOMPARE(raw.count("\r\n"), 4);
        QVERIFY(raw.endsWith("\r\n"));
    }

    void hexDump_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("base");
        QTest::addColumn<QString>("expected");
        QByteArray row;
        // Sixteen bytes from A to P, exactly one full row of the dump.
        for (int i = 0x41; i <= 0x50; ++i)
            row.append(char(i));
        QTest::newRow("full row")
            << row << qint64(0)
            << "00000000  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  |ABCDEFGHIJKLMNOP|\n";
        // A short last row is padded in the hex part, so its text column starts where it does in a
        // full row; the text itself is not padded. The offset 00000010 is that of the row's first
        // byte.
        QTest::newRow("17 bytes")
            << row + "\x7f" << qint64(0)
            << "00000000  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  |ABCDEFGHIJKLMNOP|\n"
               "00000010  7F                                                |.|\n";
        // Rows start at the given base and are not aligned to multiples of 16. Space is the lowest
        // byte shown as itself; 7F and 80 appear as dots.
        QTest::newRow("ascii column")
            << QByteArray("\x20\x7f\x80", 3) << qint64(0xAB)
            << "000000AB  20 7F 80                                          | ..|\n";
        QTest::newRow("empty") << QByteArray() << qint64(0) << "";
        // The second row starts at 0x100000000, which needs nine digits, so both rows switch to 16
        // digits and the columns stay aligned across the dump.
        QTest::newRow("wide offsets") << QByteArray(32, 'a') << qint64(0xFFFFFFF0)
                                      << "00000000FFFFFFF0  61 61 61 61 61 61 61 61  61 61 61 61 "
                                         "61 61 61 61  |aaaaaaaaaaaaaaaa|\n"
                                         "0000000100000000  61 61 61 61 61 61 61 61  61 61 61 61 "
                                         "61 61 61 61  |aaaaaaaaaaaaaaaa|\n";
        // The last byte is at 0xFFFFFFFF, which still fits in eight digits. The width depends on
        // the offsets in use and not on the end position one past them.
        QTest::newRow("narrow at the edge")
            << QByteArray(16, 'a') << qint64(0xFFFFFFF0)
            << "FFFFFFF0  61 61 61 61 61 61 61 61  61 61 61 61 61 61 61 61  |aaaaaaaaaaaaaaaa|\n";
    }
    void hexDump()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, base);
        QFETCH(QString, expected);
        QCOMPARE(toHexDump(bytes, base), expected);
    }

    // Names become valid C identifiers: other characters turn into underscores, runs of them
    // shrink to one, and underscores at either end go. Where nothing is left, the name is
    // vyn_data.
    void cIdentifier_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "vyn_data";
        QTest::newRow("dashes") << "---"
                                << "vyn_data";
        QTest::newRow("spaces") << "my data-1"
                                << "my_data_1";
        QTest::newRow("underscores") << "__x__"
                                     << "x";
        // An identifier must not start with a digit, so n_ is put in front.
        QTest::newRow("digit first") << "3phase"
                                     << "n_3phase";
        // Keywords and names that standard headers define get _data appended. The comparison
        // respects case, so Main passes while main does not.
        QTest::newRow("int") << "int"
                             << "int_data";
        QTest::newRow("Main") << "Main"
                              << "Main";
        QTest::newRow("main") << "main"
                              << "main_data";
        // Both é and the space are replaced, which would give caf__2; the two underscores become
        // one.
        QTest::newRow("cafe") << QStringLiteral("caf\u00e9 2") << "caf_2";
        QTest::newRow("uint8_t") << "uint8_t"
                                 << "uint8_t_data";
        QTest::newRow("WINT_MAX") << "WINT_MAX"
                                  << "WINT_MAX_data";
        // Trimming leaves asm, which is itself on the reserved side. The check therefore has to
        // cover the trimmed name, not just the name as typed.
        QTest::newRow("__asm__") << "__asm__"
                                 << "asm_data";
        QTest::newRow("xor_eq") << "xor_eq"
                                << "xor_eq_data";
        QTest::newRow("100 letters")
            << QString(100, QLatin1Char('a')) << QString(63, QLatin1Char('a'));
        // The input has 64 characters. Cutting it to 63 leaves an underscore at the end, which is
        // removed as well, so 62 letters remain.
        QTest::newRow("cut leaves underscore")
            << QString(62, QLatin1Char('a')) + "_b" << QString(62, QLatin1Char('a'));
    }
    void cIdentifier()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(SessionExport::cIdentifier(name), expected);
    }

    void cArray_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<CArrayOptions>("options");
        QTest::addColumn<QString>("comment");
        // With -1 the length comes from the bytes themselves; other values replace it in the
        // output, as the row with 1000 shows.
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("expected");
        CArrayOptions example;
        example.name = QStringLiteral("data");
        example.bytesPerLine = 2;
        example.includeStdint = true;
        example.isStatic = true;
        // The name in capitals plus _LEN becomes the macro, which also gives the array its size.
        // No comma follows the last value.
        QTest::newRow("nine-line example")
            << QByteArray::fromHex("0102030405") << example << "COM3 RX" << qint64(-1)
            << "/* COM3 RX */\n#include <stdint.h>\n\n#define DATA_LEN 5\n"
               "static const uint8_t data[DATA_LEN] = {\n    0x01, 0x02,\n    0x03, 0x04,\n    "
               "0x05\n};\n";
        CArrayOptions x;
        x.name = QStringLiteral("x");
        // Standard C has no arrays of length zero, so one placeholder element is written while
        // X_LEN still says 0. Code that loops up to the macro then reads nothing.
        QTest::newRow("no bytes") << QByteArray() << x << "" << qint64(-1)
                                  << "#define X_LEN 0\nconst uint8_t x[1] = {0}; /* no data: the "
                                     "selection holds 0 bytes */\n";
        CArrayOptions sizeofStyle;
        sizeofStyle.lengthStyle = 1;
        sizeofStyle.bytesPerLine = 0;
        QTest::newRow("sizeof, one per line, declared")
            << QByteArray::fromHex("aabb") << sizeofStyle << "a */ b" << qint64(1000)
            << "/* a * / b */\nconst uint8_t vyn_data[] = {\n    0xAA,\n    0xBB\n}; /* "
               "sizeof(vyn_data) == 1000 */\n";
        CArrayOptions none;
        none.lengthStyle = 2;
        none.bytesPerLine = 100;
        QByteArray forty(40, '\x11');
        QString line32 = QStringLiteral("    ");
        // Builds the expected first row: 100 bytes per line is cut to 32, so 40 bytes make rows of
        // 32 and 8. The first row ends in a comma without a space, since more values follow.
        for (int i = 0; i < 32; ++i)
            line32 += QStringLiteral("0x11") + QString::fromLatin1(i < 31 ? ", " : ",");
        QString line8 = QStringLiteral("    ");
        for (int i = 0; i < 8; ++i)
            line8 += QStringLiteral("0x11") + QString::fromLatin1(i < 7 ? ", " : "");
        QTest::newRow("clamped to 32")
            << forty << none << "" << qint64(-1)
            << "const uint8_t vyn_data[] = {\n" + line32 + "\n" + line8 + "\n};\n";
    }
    void cArray()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(CArrayOptions, options);
        QFETCH(QString, comment);
        QFETCH(qint64, length);
        QFETCH(QString, expected);
        QCOMPARE(toCArray(bytes, options, comment, length), expected);
    }
    void selectionComments_data()
    {
        QTest::addColumn<QList<SelectionPiece>>("pieces");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("expected");
        const qint64 t = 1714557600123000; // 2024-05-01 10:00:00.123 UTC
        auto piece = [](bool tx, int n, const QString &peer, qint64 time) {
            SelectionPiece p;
            p.tx = tx;
            p.bytes = QByteArray(n, 'x');
            p.peer = peer;
            p.timeUs = time;
            return p;
        };
        // Without pieces just the program version and the port name remain, with no time or byte
        // count.
        QTest::newRow("none") << QList<SelectionPiece>{} << "1.0"
                              << "Pelorin 1.0: COM3";
        QTest::newRow("single") << QList<SelectionPiece>{piece(false, 12, {}, t)} << "1.0"
                                << "Pelorin 1.0: COM3 RX 2024-05-01 10:00:00.123, 12 bytes";
        // An empty version drops the program name as well. The time shown is that of the first
        // piece and not the zero of the third, and 12 is the sum of 4, 2 and 6.
        QTest::newRow("three")
            << QList<SelectionPiece>{piece(false, 4, {}, t), piece(true, 2, {}, t + 5000),
                                     piece(false, 6, {}, 0)}
            << ""
            << "COM3, 3 frames (RX 4 B, TX 2 B, RX 6 B) from 2024-05-01 10:00:00.123, 12 bytes";
        // When all pieces have the same peer, it is named once after the port and not again for
        // each frame.
        QTest::newRow("one peer")
            << QList<SelectionPiece>{piece(false, 1, "1.2.3.4:5", t),
                                     piece(true, 1, "1.2.3.4:5", t)}
            << ""
            << "COM3 1.2.3.4:5, 2 frames (RX 1 B, TX 1 B) from 2024-05-01 10:00:00.123, 2 bytes";
        // With different peers each frame names its own, and the frame without a peer gets no
        // "from" part.
        QTest::newRow("two peers")
            << QList<SelectionPiece>{piece(false, 1, "a:1", t), piece(false, 1, "b:2", t),
                                     piece(true, 1, {}, t)}
            << ""
            << "COM3, 3 frames (RX 1 B from a:1, RX 1 B from b:2, TX 1 B) from 2024-05-01 "
               "10:00:00.123, 3 bytes";
        // The sizes run from 1 to 7. The list stops after five frames with an ellipsis, but the
        // frame count and the total of 28 bytes still cover all seven.
        QList<SelectionPiece> seven;
        for (int i = 0; i < 7; ++i)
            seven.append(piece(false, i + 1, {}, t));
        QTest::newRow("seven") << seven << ""
                               << "COM3, 7 frames (RX 1 B, RX 2 B, RX 3 B, RX 4 B, RX 5 B, ...) "
                                  "from 2024-05-01 10:00:00.123, 28 bytes";
    }
    void selectionComments()
    {
        QFETCH(QList<SelectionPiece>, pieces);
        QFETCH(QString, version);
        QFETCH(QString, expected);
        // The zone is passed in explicitly, so the expected times do not depend on the machine's
        // own setting.
        QCOMPARE(selectionComment(pieces, QStringLiteral("COM3"), version, QTimeZone::utc()),
                 expected);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated meta-object code has to be
// included after the class definition, as the last line does; without it the class would not link.
PELORIN_TEST_MAIN(TestSessionExporter)
#include "tst_session_exporter.moc"
