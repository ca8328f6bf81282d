/*
 * Checks how a VynlogWriter turns events, bookmarks, notes and end records into newline-terminated
 * JSON lines, and how flush moves those lines to a QIODevice. The format tests compare
 * writer.buffer() directly and need no flush. The accounting tests flush into an in-memory device
 * that can take part of a write or refuse it, then check buffered(), written() and the bytes
 * received against each other. One test uses real files, because it depends on the buffer QFile
 * keeps for itself.
 */
#include "replay/vynlog_writer.h"

#include "support/test_support.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest/QtTest>

namespace {

// A device that accepts at most `accept` bytes per write (-1 reports an error) and counts
// the write calls it receives.
class LimitedDevice : public QIODevice
{
public:
    explicit LimitedDevice(qint64 accept) : m_accept(accept)
    {
        // QIODevice::write refuses a device that is not open for writing, so opening here lets a
        // test pass the object straight to a writer.
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    QByteArray data;
    // Counts refused calls too, since it is raised before the limit is checked.
    int writes = 0;
    // Public so that a test can lift the limit between two flushes.
    qint64 m_accept;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *bytes, qint64 size) override
    {
        ++writes;
        if (m_accept < 0)
            return -1;
        // The limit holds per call, not in total: with a limit of 100, a write of 300 bytes stores
        // the first 100 and returns 100. A limit of 0 returns 0, which is a short write and not an
        // error.
        const qint64 n = qMin(size, m_accept);
        data.append(bytes, n);
        return n;
    }
};

// The rows of itemLines show the kinds in use: 0 is written as "rx", 1 as "tx" and 2 as "note".
// The sequence number is a constant because no expected line contains it.
SessionEvent makeEvent(quint8 kind, qint64 t, const QByteArray &data, const QString &text = {},
                       const QString &peer = {})
{
    SessionEvent e;
    e.seq = 7;
    e.tUs = t;
    e.kind = kind;
    e.data = data;
    e.text = text;
    e.peer = peer;
    return e;
}

QList<QByteArray> lines(const QByteArray &bytes)
{
    // Splitting "a\n" gives "a" and an empty piece, so one empty piece is dropped from the end.
    // Empty lines elsewhere stay and still count.
    QList<QByteArray> out = bytes.split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name.
class TestVynlogWriter : public QObject
{
    Q_OBJECT

private slots:
    void itemLines_data();
    void itemLines();
    void noteKeepsFirst512Units();
    void endRecord_data();
    void endRecord();
    void missedNoteText();
    void sizeCountsUtf8AndLineEnds();
    void oneWritePerFlush();
    void partialAndFailedWrites_data();
    void partialAndFailedWrites();
    void emptyFlushStillFlushesTheFile();
    void longEventSplitsIntoReadableLines();
};

void TestVynlogWriter::itemLines_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<SessionEvent>("event");
    QTest::addColumn<QString>("bookmarkPort");
    QTest::addColumn<QByteArray>("expected");

    // The time needs more than 32 bits and must come out with all its digits. Data bytes become
    // uppercase hex, so CR LF reads 0D0A.
    QTest::newRow("rx")
        << 0 << makeEvent(0, 1700000000000001, QByteArray("\r\n", 2)) << QString()
        << QByteArray("{\"t\":1700000000000001,\"port\":\"p2\",\"dir\":\"rx\",\"hex\":\"0D0A\"}");
    QTest::newRow("tx with peer") << 3 << makeEvent(1, 5, "AB", {}, "10.0.0.2:502") << QString()
                                  << QByteArray("{\"t\":5,\"port\":\"p2\",\"dir\":\"tx\",\"peer\":"
                                                "\"10.0.0.2:502\",\"hex\":\"4142\"}");
    // A note carries "text" in place of "hex", and quotes inside the text must be escaped to keep
    // the line valid JSON.
    QTest::newRow("note")
        << 1 << makeEvent(2, 9, {}, "opened \"COM3\"") << QString()
        << QByteArray(
               "{\"t\":9,\"port\":\"p2\",\"dir\":\"note\",\"text\":\"opened \\\"COM3\\\"\"}");
    // The id handed to item() is "p2" here as well, yet it must not appear: a bookmark names a
    // port only if it has one of its own.
    QTest::newRow("bookmark ignores the port id")
        << -1 << makeEvent(0, 44, {}) << QString()
        << QByteArray("{\"type\":\"bookmark\",\"t\":44,\"id\":\"b3\",\"name\":\"spike\"}");
    QTest::newRow("bookmark of a port")
        << -1 << makeEvent(0, 44, {}) << QStringLiteral("p1")
        << QByteArray(
               "{\"type\":\"bookmark\",\"t\":44,\"id\":\"b3\",\"port\":\"p1\",\"name\":\"spike\"}");
}

void TestVynlogWriter::itemLines()
{
    QFETCH(int, port);
    QFETCH(SessionEvent, event);
    QFETCH(QString, bookmarkPort);
    QFETCH(QByteArray, expected);

    RecordingPlan::Item item;
    item.port = port;
    item.event = event;
    // A negative port in the row marks a bookmark. Its time equals the event's, 44, so the row
    // does not tell which of the two is written.
    if (port < 0)
        item.bookmark = ReplayBookmark{QStringLiteral("b3"), 44, bookmarkPort,
                                       QStringLiteral("spike"), QString()};
    LimitedDevice device(1 << 20);
    VynlogWriter writer(&device);
    writer.item(item, QStringLiteral("p2"));
    // Comparing bytes and not parsed JSON also pins the key order and the absence of spaces.
    QCOMPARE(writer.buffer(), expected + '\n');
    QCOMPARE(device.writes, 0); // nothing reaches the device before flush
}

void TestVynlogWriter::noteKeepsFirst512Units()
{
    LimitedDevice device(1 << 20);
    VynlogWriter writer(&device);
    writer.note(QStringLiteral("p1"), QString(600, QLatin1Char('x')), 12);
    QByteArray line = writer.buffer();
    QVERIFY(line.endsWith('\n'));
    line.chop(1);
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    QCOMPARE(o.value("dir").toString(), QStringLiteral("note"));
    QCOMPARE(o.value("t").toInteger(), 12);
    QCOMPARE(o.value("port").toString(), QStringLiteral("p1"));
    QCOMPARE(o.value("text").toString(), QString(512, QLatin1Char('x')));
    QVERIFY(!o.contains("peer"));
}

void TestVynlogWriter::endRecord_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("stopped") << QStringLiteral("stopped") << QString()
                             << QByteArray("{\"type\":\"end\",\"t\":77,\"reason\":\"stopped\"}");
    QTest::newRow("rotated")
        << QStringLiteral("rotated") << QStringLiteral("rec-part2.vynlog")
        << QByteArray(
               "{\"type\":\"end\",\"t\":77,\"reason\":\"rotated\",\"next\":\"rec-part2.vynlog\"}");
    // An empty name drops the "next" key altogether, even when the reason is "rotated".
    QTest::newRow("rotated without a name")
        << QStringLiteral("rotated") << QString()
        << QByteArray("{\"type\":\"end\",\"t\":77,\"reason\":\"rotated\"}");
}

void TestVynlogWriter::endRecord()
{
    QFETCH(QString, reason);
    QFETCH(QString, next);
    QFETCH(QByteArray, expected);
    LimitedDevice device(1 << 20);
    VynlogWriter writer(&device);
    writer.end(77, reason, next);
    QCOMPARE(writer.buffer(), expected + '\n');
}

void TestVynlogWriter::missedNoteText()
{
    QCOMPARE(VynlogWriter::missedNote(4),
             QStringLiteral("Recording missed 4 event(s): the port moved faster than the file."));
    // A count beyond 32 bits must print in full, without digit grouping.
    QCOMPARE(VynlogWriter::missedNote(1234567890123),
             QStringLiteral(
                 "Recording missed 1234567890123 event(s): the port moved faster than the file."));
}

void TestVynlogWriter::sizeCountsUtf8AndLineEnds()
{
    LimitedDevice device(1 << 20);
    VynlogWriter writer(&device);
    writer.line(QStringLiteral("a"));
    // Sizes are in UTF-8 bytes, not QString units: two characters take 2 + 3 bytes, plus 1 for the
    // line end, which makes 6.
    writer.line(QString::fromUtf8("\xC3\xA9\xE2\x82\xAC")); // é (2 bytes) and € (3 bytes)
    // A null string still produces a line, made of the newline alone.
    writer.line(QString());
    QCOMPARE(writer.buffered(), 2 + 6 + 1);
    QVERIFY(writer.flush());
    QCOMPARE(writer.written(), 9);
    QCOMPARE(writer.buffered(), 0);
    QCOMPARE(device.data, QByteArray("a\n\xC3\xA9\xE2\x82\xAC\n\n"));
}

void TestVynlogWriter::oneWritePerFlush()
{
    LimitedDevice device(1 << 20);
    VynlogWriter writer(&device);
    Vynlog::RecordingHeader header;
    header.startedAt = 1;
    writer.header(header);
    writer.port(SessionExport::PortInfo{"p1", "COM3", "serial", "115200 8N1", {}, {}, {}, {}}, 2);
    writer.note(QStringLiteral("p1"), QStringLiteral("hello"), 3);
    writer.end(4, QStringLiteral("stopped"), QString());
    // Copied before the flush, which empties the writer's buffer.
    const QByteArray all = writer.buffer();
    QVERIFY(writer.flush());
    QCOMPARE(device.writes, 1);
    QCOMPARE(device.data, all);
    QCOMPARE(lines(all).size(), 4);
    for (const QByteArray &line : lines(all))
        QVERIFY2(QJsonDocument::fromJson(line).isObject(), line.constData());
}

void TestVynlogWriter::partialAndFailedWrites_data()
{
    QTest::addColumn<qint64>("accept");
    QTest::addColumn<qint64>("written");
    QTest::addColumn<qint64>("left");
    // In each row the written and left columns add up to 300, the size of the one buffered line.
    QTest::newRow("100 of 300") << qint64(100) << qint64(100) << qint64(200);
    QTest::newRow("1 of 300") << qint64(1) << qint64(1) << qint64(299);
    QTest::newRow("none") << qint64(0) << qint64(0) << qint64(300);
    QTest::newRow("error") << qint64(-1) << qint64(0) << qint64(300);
}

void TestVynlogWriter::partialAndFailedWrites()
{
    QFETCH(qint64, accept);
    QFETCH(qint64, written);
    QFETCH(qint64, left);
    LimitedDevice device(accept);
    VynlogWriter writer(&device);
    // 299 characters plus the line end make 300 bytes.
    const QString text(299, QLatin1Char('z'));
    writer.line(text);
    QCOMPARE(writer.buffered(), 300);
    // A flush succeeds only if everything went out, so taking 100 of 300 bytes is reported as a
    // failure just like an error.
    QVERIFY(!writer.flush());
    // A short write is not retried within the same flush; the remainder waits for the next call.
    QCOMPARE(device.writes, 1);
    QCOMPARE(writer.written(), written);
    QCOMPARE(writer.buffered(), left);
    QCOMPARE(writer.buffered() + writer.written(), 300);

    // The rest goes out in order once the device takes it.
    device.m_accept = 1 << 20;
    QVERIFY(writer.flush());
    // written() is a running total: in the first row, 100 from the first flush plus 200 from the
    // second.
    QCOMPARE(writer.written(), 300);
    QCOMPARE(device.data, text.toLatin1() + '\n');
}

void TestVynlogWriter::emptyFlushStillFlushesTheFile()
{
    testsupport::TempFolder folder;
    QFile file(folder.filePath(QStringLiteral("a.vynlog")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    VynlogWriter writer(&file);
    writer.line(QStringLiteral("first"));
    QVERIFY(writer.flush());
    QCOMPARE(testsupport::TempFolder::readFile(file.fileName()), QByteArray("first\n"));

    // Bytes waiting in the file's own buffer reach the disk with an empty flush.
    file.write("tail\n");
    // QFile still holds these five bytes, which proves that the next flush is what moves them.
    QCOMPARE(testsupport::TempFolder::readFile(file.fileName()), QByteArray("first\n"));
    QVERIFY(writer.flush());
    QCOMPARE(testsupport::TempFolder::readFile(file.fileName()), QByteArray("first\ntail\n"));

    // A full device fails the flush even when the writer had nothing of its own.
    QFile full(QStringLiteral("/dev/full"));
    QVERIFY(full.open(QIODevice::WriteOnly));
    VynlogWriter fullWriter(&full);
    // This lands in QFile's buffer, so the error shows up only once the flush pushes it to the
    // device.
    full.write("x");
    QVERIFY(!fullWriter.flush());
}

void TestVynlogWriter::longEventSplitsIntoReadableLines()
{
    // 4 MiB is the most one line carries; 5 MiB go out as two lines of the same event.
    const qsizetype maxPerLine = 4 * 1024 * 1024;
    // Different first and last bytes make a lost or swapped part visible when the pieces are
    // joined again.
    QByteArray data(maxPerLine + 1024 * 1024, '\x5A');
    data[0] = '\x01';
    data[data.size() - 1] = '\x02';
    RecordingPlan::Item item;
    item.port = 0;
    item.event = makeEvent(0, 123, data, {}, QStringLiteral("peer"));
    // Hex doubles the 5 MiB of data to 10 MiB, so the 1 MiB limit used elsewhere would cut this
    // write short.
    LimitedDevice device(1 << 30);
    VynlogWriter writer(&device);
    writer.item(item, QStringLiteral("p1"));
    QVERIFY(writer.flush());
    const QList<QByteArray> out = lines(device.data);
    QCOMPARE(out.size(), 2);
    QByteArray joined;
    for (const QByteArray &line : out) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // Both lines repeat the time, port, direction and peer, so each can be read without the
        // other.
        QCOMPARE(o.value("t").toInteger(), 123);
        QCOMPARE(o.value("port").toString(), QStringLiteral("p1"));
        QCOMPARE(o.value("dir").toString(), QStringLiteral("rx"));
        QCOMPARE(o.value("peer").toString(), QStringLiteral("peer"));
        joined += QByteArray::fromHex(o.value("hex").toString().toLatin1());
    }
    // The first line is filled to the limit, which counts data bytes: 4194304 bytes give 8388608
    // hex digits.
    QCOMPARE(QJsonDocument::fromJson(out.first()).object().value("hex").toString().size(),
             2 * maxPerLine);
    QCOMPARE(joined, data);
    // The total covers keys and line ends as well as the hex digits.
    QCOMPARE(writer.written(), device.data.size());
}

// The moc include below is needed because the Q_OBJECT class is defined in this .cpp and not in a
// header.
PELORIN_TEST_MAIN(TestVynlogWriter)
#include "tst_vynlog_writer.moc"
