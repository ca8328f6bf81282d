#include "replay/vynlog_format.h"
#include "support/test_support.h"

#include <QApplication>

using SessionExport::PortInfo;

namespace {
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

class TestVynlogFormat : public QObject
{
    Q_OBJECT

private slots:
    void builders_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        Vynlog::RecordingHeader h;
        h.appVersion = QStringLiteral("1.0");
        h.timeZone = QStringLiteral("Europe/Berlin");
        h.startedAt = 1717000000000000;
        QTest::newRow("header, no ports")
            << Vynlog::headerLine(h)
            << R"({"type":"header","format":"vyn-session","version":1,"app":"Pelorin","appVersion":"1.0","ports":[],"exportedAt":1717000000000000,"truncated":false,"source":"recording","startedAt":1717000000000000,"part":1,"timeZone":"Europe/Berlin"})";
        h.ports = {com3(), com3()};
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
        QTest::newRow("port object")
            << Vynlog::portObject(PortInfo{}) << R"({"id":"","label":"","mode":"","settings":""})";
        QTest::newRow("bookmark, minimal")
            << Vynlog::bookmarkLine(ReplayBookmark{"b1", 5, {}, {}, {}})
            << R"({"type":"bookmark","t":5,"id":"b1","name":""})";
        QTest::newRow("bookmark, full")
            << Vynlog::bookmarkLine(ReplayBookmark{"b2", 9007199254740992, "p1", "start", "a\"b"})
            << "{\"type\":\"bookmark\",\"t\":9007199254740992,\"id\":\"b2\",\"port\":\"p1\","
               "\"name\":\"start\",\"note\":\"a\\\"b\"}";
        QTest::newRow("snapshot, empty")
            << Vynlog::bookmarksLine({}, 7) << R"({"type":"bookmarks","savedAt":7,"items":[]})";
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

    void longEventsSplitIntoReadableLines()
    {
        SessionEvent e;
        e.kind = 0;
        e.tUs = 42;
        e.peer = QStringLiteral("1.2.3.4:5");
        e.data.resize(8388609);
        for (int i = 0; i < e.data.size(); ++i)
            e.data[i] = char(i * 7);
        const QStringList lines = Vynlog::eventLines(e, QStringLiteral("p1"));
        QCOMPARE(lines.size(), 3);
        QByteArray joined;
        const QString prefix = QStringLiteral(
            "{\"t\":42,\"port\":\"p1\",\"dir\":\"rx\",\"peer\":\"1.2.3.4:5\",\"hex\":\"");
        for (const QString &line : lines) {
            QVERIFY(line.startsWith(prefix));
            QVERIFY(line.size() <= 16777216);
            joined += QByteArray::fromHex(
                line.mid(prefix.size(), line.size() - prefix.size() - 2).toLatin1());
        }
        QCOMPARE(joined, e.data);
        SessionEvent small;
        small.kind = 1;
        small.data = QByteArray(Vynlog::kMaxDataPerLine, 'x');
        QCOMPARE(Vynlog::eventLines(small, QStringLiteral("p1")).size(), 1);
        SessionEvent note;
        note.kind = 2;
        note.text = QStringLiteral("hi");
        QCOMPARE(Vynlog::eventLines(note, QStringLiteral("p1")),
                 QStringList{QStringLiteral(R"({"t":0,"port":"p1","dir":"note","text":"hi"})")});
    }

    void sessionExportSplitsLongEventsToo()
    {
        SessionExport::Source s;
        s.info = com3();
        SessionEvent e;
        e.seq = 1;
        e.data = QByteArray(Vynlog::kMaxDataPerLine + 1, 'z');
        s.events = {e};
        const QList<QByteArray> lines = SessionExport::toJsonl({s}, {}).split('\n');
        QCOMPARE(lines.size(), 4); // header, two data lines, the empty rest after the last "\n"
        QVERIFY(lines.at(2).endsWith("\"hex\":\"7A\"}"));
    }
};

PELORIN_TEST_MAIN(TestVynlogFormat)
#include "tst_vynlog_format.moc"
