/*
 * Checks what a diagnostic pack would contain by building an Input in memory, passing it to plan()
 * and inspecting the resulting Plan. Small builders supply ports, sequence runs, bridges and
 * recorders with known contents. Tests then look up an entry by path and run its producer, or read
 * the manifest directly. Port tests that need traffic call fillTraffic on the snapshot before
 * adding it to the Input, because plan() works from the snapshot and not from the recorder. Most
 * expectations are exact strings, key lists or bytes, so a change to the pack's format shows up
 * here as a failure.
 */
#include "export/diagnostic_pack.h"
#include "port/config.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace DiagnosticPack;

// Makes Options known to Qt's meta-type system, which the data tables rely on to store it as a
// column and hand it back through QFETCH.
Q_DECLARE_METATYPE(DiagnosticPack::Options)

namespace {

// The entry at a path, or null.
const Entry *findEntry(const Plan &p, const QString &path)
{
    // The pointer refers into the plan's own list, so it is valid only while that plan lives and
    // its entries stay unchanged. If two entries shared a path, the first would be returned.
    for (const Entry &e : p.entries) {
        if (e.path == path)
            return &e;
    }
    // Null lets a caller assert that an entry is absent, as dataLimitLines does for the session
    // record when traffic is off.
    return nullptr;
}

// Runs an entry's producer and returns its whole output. Passing a temporary plan is fine, because
// the bytes are returned by value before the plan is destroyed.
QByteArray bytesOf(const Plan &p, const QString &path)
{
    const Entry *e = findEntry(p, path);
    // A missing path and an entry without a producer both give empty bytes. Parsed as JSON, that
    // becomes an empty object or array, so a mistyped path shows up as a wrong value or size and
    // not as a crash.
    return e && e->produce ? e->produce() : QByteArray();
}

// Keeps the plan's order, so comparing the result with a literal list checks the order of the
// entries as well as which ones exist.
QStringList pathsOf(const Plan &p)
{
    QStringList out;
    for (const Entry &e : p.entries)
        out << e.path;
    return out;
}

// A recorder that has dropped exactly `dropped` of `kept + dropped` sent records.
SessionRecorder recorderDropping(int kept, int dropped)
{
    // Each record holds 10 bytes and is charged kEventOverhead on top, so this capacity fits
    // exactly `kept` of them, and each later record pushes out the oldest. With kept 3 and dropped
    // 2, portJson expects a capacity of 450, which is 150 a record. Changing the payload size
    // below without changing the 10 here would break the exact drop counts.
    SessionRecorder recorder((SessionRecorder::kEventOverhead + 10) * kept);
    // Timestamps rise by 1000 microseconds a record, so the last record's time is distinct and can
    // be compared with the recorder's lastUs.
    for (int i = 0; i < kept + dropped; ++i)
        recorder.recordTx(QByteArray(10, char('a' + i % 26)), QString(),
                          1772698929000000 + i * 1000);
    return recorder;
}

// Builds a pane with fixed serial settings. The index is zero-based while the id counts from one,
// so index 2 gives "p3", which sessionFiles looks for in the JSON Lines header.
PortSnapshot portNamed(int index, const QString &label)
{
    PortSnapshot p;
    p.index = index;
    p.info.id = QStringLiteral("p%1").arg(index + 1);
    p.info.label = label;
    p.info.mode = QStringLiteral("serial");
    p.info.settings = QStringLiteral("115200 8N1");
    p.info.rxEncoding = QStringLiteral("UTF-8");
    p.info.txEncoding = QStringLiteral("UTF-8");
    p.info.rxFormat = QStringLiteral("text");
    p.info.txFormat = QStringLiteral("hex");
    return p;
}

// Builds a passed run of four steps that together cover the ways a step title can be replaced when
// the library is left out: two named kinds, an expect step and a step with neither.
SequenceRunRecord run(const QString &name)
{
    SequenceRunRecord r;
    r.name = name;
    r.port = QStringLiteral("COM3");
    r.startUs = 1772698929000000;
    r.endUs = r.startUs + 5000;
    r.stepCount = 4;
    r.outcome = SequenceRunOutcome::Passed;
    // The last two rows have an empty kind on purpose. One is recognised only by its expect flag
    // and becomes "Expect #3", and the other has nothing to go by and becomes "Step #4" in
    // sequenceReports.
    const struct
    {
        const char *kind;
        bool expect;
        const char *title;
    } steps[] = {{"Send", false, "send AT"},
                 {"Wait", false, "wait 100 ms"},
                 {"", true, "expect OK"},
                 {"", false, "custom"}};
    for (int i = 0; i < 4; ++i) {
        SequenceStepRecord s;
        s.index = i;
        s.kindName = QString::fromLatin1(steps[i].kind);
        s.expect = steps[i].expect;
        s.title = QString::fromLatin1(steps[i].title);
        // Steps start 1000 microseconds apart and last 500, so the fourth ends 3500 after the run
        // starts, inside the run's 5000.
        s.startUs = r.startUs + i * 1000;
        s.endUs = s.startUs + 500;
        s.finished = true;
        s.ok = true;
        r.steps << s;
    }
    return r;
}

// The common starting point: default options, no ports, no bridges and no project values. A plan
// made from it holds just the five fixed entries, and each test adds only what it examines.
Input baseInput()
{
    Input in;
    // The instant is in UTC and the display zone is set separately. 08:22:09 plus 5 h 45 min gives
    // the 14:07:09 that the manifest and session tests expect. The recorded events start at this
    // same second.
    in.createdAt = QDateTime(QDate(2026, 3, 5), QTime(8, 22, 9), QTimeZone::utc());
    // 20700 seconds is 5 × 3600 + 45 × 60. An offset with a minutes part fails any code that
    // formats or applies whole hours only.
    in.timeZone = QTimeZone(20700); // +05:45
    in.appVersion = QStringLiteral("6.6.8");
    in.environment.appName = QStringLiteral("Pelorin");
    in.environment.appVersion = QStringLiteral("6.6.8");
    in.environment.appBuild = QStringLiteral("0930");
    in.environment.channel = QStringLiteral("direct");
    in.environment.os = QStringLiteral("Windows 11 Version 23H2");
    in.environment.cpuArch = QStringLiteral("x86_64");
    return in;
}

// Makes a bridge with only the A to B statistics set, so bridgeCaptures can also check that the
// untouched direction comes out as an empty object. An empty capture with `unreadable` set stands
// for a capture that exists but could not be read, as opposed to one that was never made.
BridgeSnapshot bridge(const QString &name, const QByteArray &capture, bool unreadable = false)
{
    BridgeSnapshot b;
    b.name = name;
    b.config = QJsonObject{{"portA", 0}, {"portB", 1}};
    b.statsAToB = QJsonObject{{"forwardedBytes", 10.0}};
    b.captureTail = capture;
    b.captureUnreadable = unreadable;
    return b;
}

// Reformats JSON through the jq program with sorted keys and a four-space indent, to serve as an
// independent reference. The jq program must be installed where the tests run.
QByteArray jqSorted(const QByteArray &json)
{
    const auto jq = testsupport::runProgram(
        QStringLiteral("jq"), {QStringLiteral("-S"), QStringLiteral("--indent"), "4", "."}, 30000,
        json);
    // On failure the error text takes the place of the JSON, so the caller's comparison fails and
    // prints the reason instead of comparing against empty bytes.
    return jq.exitCode == 0 ? jq.out : QByteArray("jq failed: ") + jq.err;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once per row and reads its
// columns with QFETCH.
class TestDiagnosticPack : public QObject
{
    Q_OBJECT

private slots:
    // Pins the choices a user gets without touching anything. Other tests lean on these values:
    // baseInput leaves them alone, and readmeOmissions has to switch sendHistory on before it can
    // expect nothing to be left out.
    void optionsDefaults()
    {
        const Options o;
        QCOMPARE(o.traffic, true);
        QCOMPARE(o.project, true);
        QCOMPARE(o.library, true);
        QCOMPARE(o.sendHistory, false);
        QCOMPARE(o.sequences, true);
        QCOMPARE(o.bridgeCaptures, true);
        // Zero means no limit: the "every record" row of fillTrafficFromARecorder passes 0 and
        // expects nothing to be omitted.
        QCOMPARE(o.trafficLimitPerPort, qint64(0));
    }

    // Which entries a plan holds, in which order.
    void entryOrder_data()
    {
        QTest::addColumn<Options>("options");
        QTest::addColumn<bool>("withProject");
        QTest::addColumn<bool>("withBridges");
        QTest::addColumn<QStringList>("expected");
        // These five entries are present whatever the options say. portDirectories skips them with
        // mid(5), so adding another fixed entry means changing that number too.
        const QStringList head{"README.txt", "app/environment.json", "app/preferences.json",
                               "app/serial-ports.json", "app/live-sync.json"};
        // Both ports carry the same label, so only the number in front keeps their folders apart.
        // The first port has a sequence run and gets two sequence files, while the second has none
        // and gets neither, even with the option on.
        const QStringList port1{"ports/01-COM3/port.json", "ports/01-COM3/session.jsonl",
                                "ports/01-COM3/session.txt", "ports/01-COM3/sequences.txt",
                                "ports/01-COM3/sequences.json"};
        const QStringList port2{"ports/02-COM3/port.json", "ports/02-COM3/session.jsonl",
                                "ports/02-COM3/session.txt"};
        // Number 02 is missing because the second bridge has no capture. A file keeps its bridge's
        // position in the list, so skipping one does not renumber those after it.
        const QStringList bridges{"bridges/bridges.json", "bridges/01-lab_link.log",
                                  "bridges/03-third.log"};
        QTest::newRow("everything")
            << Options{} << true << true
            << head + QStringList{"project/project.vyn"} + port1 + port2 + bridges;
        // Leaving traffic out removes only session.jsonl and session.txt. port.json and the
        // sequence reports stay, since they depend on other choices.
        Options noTraffic;
        noTraffic.traffic = false;
        QTest::newRow("no traffic")
            << noTraffic << true << true
            << head +
                   QStringList{"project/project.vyn", "ports/01-COM3/port.json",
                               "ports/01-COM3/sequences.txt", "ports/01-COM3/sequences.json",
                               "ports/02-COM3/port.json"} +
                   bridges;
        Options noProject;
        noProject.project = false;
        QTest::newRow("no project") << noProject << true << false << head + port1 + port2;
        // With the project option on but no values to write, there must be no project entry rather
        // than an empty one.
        QTest::newRow("empty project values")
            << Options{} << false << false << head + port1 + port2;
        Options noSequences;
        noSequences.sequences = false;
        // mid(0, 3) keeps port.json and the two session files and cuts the two sequence files from
        // the end of the list.
        QTest::newRow("no sequences")
            << noSequences << false << false << head + port1.mid(0, 3) + port2;
        Options noCaptures;
        noCaptures.bridgeCaptures = false;
        // bridges.json is still listed without captures, because it describes the bridges
        // themselves. Only the .log files go.
        QTest::newRow("no captures") << noCaptures << false << true
                                     << head + port1 + port2 + QStringList{"bridges/bridges.json"};
    }
    void entryOrder()
    {
        QFETCH(Options, options);
        QFETCH(bool, withProject);
        QFETCH(bool, withBridges);
        QFETCH(QStringList, expected);
        Input in = baseInput();
        in.options = options;
        // Project values are supplied only when both the row and its options ask for them, so the
        // "no project" row reaches plan() with an empty map as well as the option off.
        if (withProject && options.project)
            in.projectValues = {{"PortNumber", 2}, {"1/PortName", "COM3"}};
        PortSnapshot p1 = portNamed(0, QStringLiteral("COM3"));
        p1.sequenceRuns = {run(QStringLiteral("boot"))};
        // Neither port has had fillTraffic called, so both hold no events, yet session files are
        // expected. The traffic option decides whether they are listed, not the presence of data.
        in.ports = {p1, portNamed(1, QStringLiteral("COM3"))};
        if (withBridges)
            in.bridges = {bridge(QStringLiteral("lab link"), "cap1"),
                          bridge(QStringLiteral("second"), {}),
                          bridge(QStringLiteral("third"), "cap3")};
        const Plan p = plan(in);
        QCOMPARE(pathsOf(p), expected);
        // Whatever the options, each entry must be marked for scrubbing, be able to produce its
        // bytes and carry a description.
        for (const Entry &e : p.entries) {
            QVERIFY(e.scrub);
            QVERIFY(e.produce);
            QVERIFY(!e.about.isEmpty());
        }
    }

    // The rows spell out how a label becomes a folder name: a number of at least two digits, then
    // the label with each run of unusable characters turned into one underscore, with dots and
    // underscores trimmed at the ends and the length limited to 40.
    void entryDirName_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << 1 << "COM3"
                               << "01-COM3";
        // The space and opening bracket are one run and give a single underscore. The closing
        // bracket would give another at the end, which is trimmed, leaving COM3_USB.
        QTest::newRow("brackets") << 1 << "COM3 (USB)"
                                  << "01-COM3_USB";
        QTest::newRow("spaces and brackets") << 2 << "COM7 (USB Serial)"
                                             << "02-COM7_USB_Serial";
        // When no character of the label can be kept, the name falls back to "port", so the folder
        // never consists of a bare number and dash. The empty label ends the same way.
        QTest::newRow("nothing kept") << 3 << QString::fromUtf8("串口") << "03-port";
        QTest::newRow("leading dot and trailing underscore") << 4 << ".hidden_"
                                                             << "04-hidden";
        QTest::newRow("50 kept characters")
            << 5 << QString(50, QLatin1Char('a')) << "05-" + QString(40, QLatin1Char('a'));
        // Shows that trimming happens after the cut. The label has 41 characters. Cutting to 40
        // leaves 39 letters and a dot, and the dot is then trimmed, so 39 remain. Trimming first
        // would leave a folder name ending in a dot.
        QTest::newRow("cut, then trailing dots go") << 6 << QString(39, QLatin1Char('b')) + ".x"
                                                    << "06-" + QString(39, QLatin1Char('b'));
        // The label already has an underscore before the space and bracket, and the replacement
        // must not add a second one. The next row is the counterpart: two underscores typed in the
        // label itself are both kept.
        QTest::newRow("underscore then others") << 7 << "a_ (b)"
                                                << "07-a_b";
        QTest::newRow("kept underscores stay") << 8 << "a__b"
                                               << "08-a__b";
        // Two digits is a minimum width, not a limit, so larger numbers are written in full.
        QTest::newRow("three digits") << 123 << "x"
                                      << "123-x";
        QTest::newRow("empty") << 9 << ""
                               << "09-port";
    }
    void entryDirName()
    {
        QFETCH(int, number);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(DiagnosticPack::entryDirName(number, name), expected);
    }

    // Labels are scrubbed before they become folder names; two panes with one label differ
    // by their numbers; a pane's number is its index plus one.
    void portDirectories()
    {
        Input in = baseInput();
        // The host name occurs in both labels. If the folder name were made from the raw label,
        // the name would leak through the path even when the file contents are scrubbed.
        in.hostNames = {QStringLiteral("bench-host7")};
        in.ports = {portNamed(0, QStringLiteral("COM3 on bench-host7")),
                    portNamed(4, QStringLiteral("COM3 on bench-host7"))};
        in.options.traffic = false;
        const Plan p = plan(in);
        // The indexes are 0 and 4, giving 01 and 05. Numbers follow the pane's index and not its
        // place in the list, which would have given 02 for the second.
        QCOMPARE(pathsOf(p).mid(5), (QStringList{"ports/01-COM3_on_redacted/port.json",
                                                 "ports/05-COM3_on_redacted/port.json"}));
        const QJsonObject port =
            QJsonDocument::fromJson(bytesOf(p, "ports/05-COM3_on_redacted/port.json")).object();
        QCOMPARE(port.value("index").toInt(), 5);
    }

    void offsetText_data()
    {
        QTest::addColumn<QTimeZone>("zone");
        QTest::addColumn<QString>("expected");
        QTest::newRow("+05:45") << QTimeZone(20700) << "+05:45";
        // A negative offset with a minutes part: -12600 seconds is -3.5 hours. The sign must apply
        // to the whole, giving -03:30. Rounding down to whole hours first would give -04 instead.
        QTest::newRow("-03:30") << QTimeZone(-12600) << "-03:30";
        QTest::newRow("UTC") << QTimeZone::utc() << "+00:00";
        QTest::newRow("+08:00") << QTimeZone(28800) << "+08:00";
        QTest::newRow("named zone") << QTimeZone("Asia/Kathmandu") << "+05:45";
        // The offset has to be looked up for the given instant. The test uses 1 July, when this
        // zone is on summer time, one hour ahead of its standard -03:30.
        QTest::newRow("named zone in summer time") << QTimeZone("America/St_Johns") << "-02:30";
    }
    void offsetText()
    {
        QFETCH(QTimeZone, zone);
        QFETCH(QString, expected);
        // Named zones depend on the time zone data available to Qt. Checking here separates a
        // missing zone from a wrong offset.
        QVERIFY(zone.isValid());
        const QDateTime at(QDate(2026, 7, 1), QTime(12, 0), QTimeZone::utc());
        QCOMPARE(DiagnosticPack::offsetText(at, zone), expected);
        Input in = baseInput();
        in.createdAt = at;
        in.timeZone = zone;
        const Plan p = plan(in);
        QVERIFY(p.manifest.value("createdAt").toString().endsWith(expected));
        // 19 characters for the date and time down to seconds, plus 6 for the offset. This rules
        // out milliseconds and a "Z" in place of +00:00.
        QCOMPARE(p.manifest.value("createdAt").toString().size(), 19 + 6);
        QVERIFY(bytesOf(p, "README.txt").contains(" " + expected.toLatin1() + " by Pelorin"));
    }

    // tailBytes keeps the newest events whose sizes add up to at most 1 MiB, dropping whole events
    // from the old end. Only when the newest event alone is too large is that event itself cut.
    void tailBytes_data()
    {
        QTest::addColumn<QList<int>>("sizes"); // negative: a note of that many characters
        QTest::addColumn<int>("kept");         // newest events kept
        QTest::addColumn<int>("cutTo");        // size of the one event kept, when cut; else -1
        const int mib = 1048576;
        QTest::newRow("empty") << QList<int>{} << 0 << -1;
        QTest::newRow("exactly 1 MiB") << QList<int>{mib} << 1 << -1;
        QTest::newRow("1 MiB split") << QList<int>{mib / 2, mib / 4, mib / 4} << 3 << -1;
        // The total is one byte over, so the older one-byte event goes and the newer one survives
        // whole. An event exactly at the limit is not cut.
        QTest::newRow("one byte more") << QList<int>{1, mib} << 1 << -1;
        // All three add up to 1,100,000, above the 1,048,576 allowed, while the newest two make
        // 600,000. The oldest is dropped entirely and is not trimmed to fill the space left.
        QTest::newRow("older events fall out") << QList<int>{500000, 300000, 300000} << 2 << -1;
        QTest::newRow("one event over 1 MiB") << QList<int>{100, mib + 1} << 1 << mib;
        QTest::newRow("one event of 2 MiB") << QList<int>{2 * mib} << 1 << mib;
        // A note has text and no data, so its length in characters is what counts and what gets
        // cut.
        QTest::newRow("a note by characters") << QList<int>{10, -(mib + 3)} << 1 << mib;
        QList<int> many(48, 65536); // 3 MiB
        // 48 events of 65,536 bytes are 3 MiB, and 16 of them are exactly 1 MiB, so the boundary
        // is hit with many events as well.
        QTest::newRow("3 MiB in 64 KiB events") << many << 16 << -1;
    }
    void tailBytes()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(int, kept);
        QFETCH(int, cutTo);
        QList<SessionEvent> events;
        for (int i = 0; i < sizes.size(); ++i) {
            SessionEvent e;
            e.seq = quint64(i + 1);
            e.tUs = 1000 * i;
            if (sizes[i] < 0) {
                e.kind = 2;
                // The last character differs from the rest, here and in the data branch. After a
                // cut it must still be there, which proves that the start was removed and the end
                // kept.
                e.text = QString(-sizes[i] - 1, QLatin1Char('n')) + QLatin1Char('!');
            } else {
                e.kind = 1;
                e.data = QByteArray(qMax(0, sizes[i] - 1), 'd') + 'E';
            }
            events << e;
        }
        const QList<SessionEvent> tail = DiagnosticPack::tailBytes(events);
        QCOMPARE(tail.size(), kept);
        // Sequence numbers run from 1 in list order, so matching them against the end of the input
        // shows that the newest events were kept, in their original order.
        for (int i = 0; i < kept; ++i)
            QCOMPARE(tail[i].seq, events[events.size() - kept + i].seq);
        if (cutTo >= 0) {
            // The rows that expect a cut all keep a single event, so the first is also the newest.
            // Its time must stay that of the original event.
            const SessionEvent &t = tail.first();
            if (t.kind == 2) {
                QCOMPARE(t.text.size(), cutTo);
                QVERIFY(t.text.endsWith(QLatin1Char('!')));
            } else {
                QCOMPARE(t.data.size(), cutTo);
                QVERIFY(t.data.endsWith('E'));
            }
            QCOMPARE(t.tUs, events.last().tUs);
        }
    }

    // fillTraffic on a real session record.
    void fillTrafficFromARecorder_data()
    {
        QTest::addColumn<bool>("traffic");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("every record") << true << qint64(0);
        QTest::newRow("byte limit") << true << qint64(25);
        QTest::newRow("no traffic") << false << qint64(0);
    }
    void fillTrafficFromARecorder()
    {
        QFETCH(bool, traffic);
        QFETCH(qint64, limit);
        SessionRecorder recorder = recorderDropping(20, 12);
        // The recorder is already full when the note arrives, so the note can push out further
        // sent records. That is why the dropped count is checked below as at least 12 and not as
        // exactly 12.
        recorder.recordNote(QStringLiteral("Display cleared"), 1772698929100000);
        Options options;
        options.traffic = traffic;
        options.trafficLimitPerPort = limit;
        PortSnapshot snapshot;
        // Stale values are planted so that fillTraffic has to overwrite them. Without traffic, the
        // events must be emptied and the omitted count reset to 0, not just left as they were.
        snapshot.omitted = 99;
        snapshot.events = {SessionEvent{}};
        DiagnosticPack::fillTraffic(snapshot, recorder, options);
        const SessionRecorder::Stats s = recorder.stats();
        // Statistics and capacity are copied whether or not traffic is chosen, so port.json can
        // describe the session record even when its contents are left out.
        QCOMPARE(snapshot.stats.retainedEvents, s.retainedEvents);
        QCOMPARE(snapshot.stats.droppedEvents, s.droppedEvents);
        QVERIFY(s.droppedEvents >= 12);
        QCOMPARE(snapshot.stats.lastUs, s.lastUs);
        QCOMPARE(snapshot.capacityBytes, recorder.capacity());
        if (!traffic) {
            QVERIFY(snapshot.events.isEmpty());
            QCOMPARE(snapshot.omitted, qint64(0));
            return;
        }
        const QList<SessionEvent> expected = recorder.tail(0, limit, -1);
        QCOMPARE(snapshot.events.size(), expected.size());
        // The note was recorded last, so it must survive the byte limit too: the limit takes
        // records from the old end.
        QCOMPARE(snapshot.events.last().text, QStringLiteral("Display cleared"));
        // Omitted counts records still held by the recorder but left out because of the limit.
        // Records the recorder had already dropped are not part of it and appear only in
        // droppedEvents.
        QCOMPARE(snapshot.omitted, s.retainedEvents - expected.size());
        QCOMPARE(snapshot.omitted > 0, limit > 0);
    }

    // Records dropped by the session record: the truncation record, the note lines.
    void truncationAndNotes()
    {
        Input in = baseInput();
        PortSnapshot dropping = portNamed(0, QStringLiteral("COM3 (USB)"));
        const SessionRecorder r1 = recorderDropping(20, 12);
        fillTraffic(dropping, r1, in.options);
        QCOMPARE(dropping.stats.droppedEvents, qint64(12));
        PortSnapshot whole = portNamed(1, QStringLiteral("COM4"));
        const SessionRecorder r2 = recorderDropping(5, 0);
        fillTraffic(whole, r2, in.options);
        in.ports = {dropping, whole};
        const Plan p = plan(in);
        const QJsonObject truncation = p.manifest.value("truncation").toObject();
        // Only the port that lost records is listed, under its folder path. The complete one is
        // absent, so an empty truncation object means that nothing is missing.
        QCOMPARE(truncation.keys(), QStringList{"ports/01-COM3_USB"});
        QCOMPARE(
            truncation.value("ports/01-COM3_USB").toObject(),
            (QJsonObject{
                {"records", 20}, {"exported", 20}, {"limitBytes", 0}, {"droppedByRecorder", 12}}));
        const QString readme = QString::fromUtf8(bytesOf(p, "README.txt"));
        // The text is matched from the heading to the next section, so the test also proves that
        // this is the only note and that the complete port gets no line.
        QVERIFY(readme.contains(
            "\nData limits\n  COM3 (USB): 12 older records had already been dropped by VYN's "
            "session record.\n\nOpen"));
        QVERIFY(readme.contains(QString::fromUtf8(
            "\n数据限制\n  COM3 (USB)：更早的 12 条记录已被 VYN 的会话记录丢弃。\n\nsession")));
        QVERIFY(!readme.contains("None: every port"));
    }

    void dataLimitLines_data()
    {
        QTest::addColumn<bool>("traffic");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        // With traffic off, the README says so instead of claiming that whole records are
        // included, although no record was dropped in either row.
        QTest::newRow("traffic off") << false << "Data sent and received was not included."
                                     << QString::fromUtf8("未包含收发数据。");
        QTest::newRow("nothing dropped")
            << true << "None: every port's whole session record is included."
            << QString::fromUtf8("无：包含每个端口完整的会话记录。");
    }
    void dataLimitLines()
    {
        QFETCH(bool, traffic);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        Input in = baseInput();
        in.options.traffic = traffic;
        PortSnapshot port = portNamed(0, QStringLiteral("COM3"));
        const SessionRecorder r = recorderDropping(5, 0);
        fillTraffic(port, r, in.options);
        in.ports = {port};
        const Plan p = plan(in);
        const QString readme = QString::fromUtf8(bytesOf(p, "README.txt"));
        QVERIFY(readme.contains("\nData limits\n  " + english + "\n\nOpen"));
        QVERIFY(readme.contains(QString::fromUtf8("\n数据限制\n  ") + chinese + "\n\nsession"));
        // Traffic that was left out by choice does not count as truncation, so the object stays
        // empty in both rows.
        QCOMPARE(p.manifest.value("truncation").toObject(), QJsonObject());
        QCOMPARE(findEntry(p, "ports/01-COM3/session.jsonl") != nullptr, traffic);
    }

    // The README byte for byte: both halves, padded paths, the left-out options in order,
    // the notes and the stamp in the pack's zone.
    void readmeFixture()
    {
        Input in = baseInput();
        in.options.project = false;
        in.options.library = false;
        PortSnapshot a = portNamed(0, QStringLiteral("COM3 (USB)"));
        const SessionRecorder r1 = recorderDropping(4, 12);
        fillTraffic(a, r1, in.options);
        PortSnapshot b = portNamed(1, QStringLiteral("TCP 192.0.2.7:5020"));
        const SessionRecorder r2 = recorderDropping(4, 3);
        fillTraffic(b, r2, in.options);
        in.ports = {a, b};
        const Plan p = plan(in);
        const QByteArray readme = bytesOf(p, "README.txt");
        QFile fixture(QFINDTESTDATA("data/diagnostic_readme.txt"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        // The fixture holds the help address as a placeholder: it is a build setting.
        const QString address = Config::helpAddress();
        QVERIFY(address.startsWith(QLatin1String("https://")));
        const QString expected =
            QString::fromUtf8(fixture.readAll()).replace(QLatin1String("@HELP_ADDRESS@"), address);
        // The address must appear twice, and counting it separately gives a clear failure before
        // the line comparison starts.
        QCOMPARE(readme.count(address.toUtf8()), 2);
        const QStringList expectedLines = expected.split(QLatin1Char('\n'));
        const QStringList lines = QString::fromUtf8(readme).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), expectedLines.size());
        // Comparing line by line first makes a failure point at the line that differs. The
        // whole-byte comparison after it covers what splitting and decoding could hide.
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines[i], expectedLines[i]);
        QCOMPARE(readme, expected.toUtf8());
    }

    void readmeOmissions_data()
    {
        QTest::addColumn<Options>("options");
        QTest::addColumn<QStringList>("english");
        Options all;
        // Send history is the one option that is off by default, so it must be switched on to
        // reach a README with no omissions. For the same reason it appears in both rows below
        // without being set.
        all.sendHistory = true;
        QTest::newRow("everything chosen") << all << QStringList();
        Options two;
        two.traffic = false;
        QTest::newRow("traffic and send history")
            << two
            << QStringList{"Data sent and received this session (includes everything you sent)",
                           "Send history"};
        Options none;
        none.traffic = none.project = none.library = none.sequences = none.bridgeCaptures = false;
        QTest::newRow("nothing chosen")
            << none
            << QStringList{"Data sent and received this session (includes everything you sent)",
                           "Project settings",
                           "Command library, sequences, auto reply rules and frame templates",
                           "Send history",
                           "Sequence reports",
                           "Bridge captures"};
    }
    void readmeOmissions()
    {
        QFETCH(Options, options);
        QFETCH(QStringList, english);
        Input in = baseInput();
        in.options = options;
        const Plan p = plan(in);
        const QString readme = QString::fromUtf8(bytesOf(p, "README.txt"));
        // A line of four dashes separates the English half from the Chinese one. Exactly two parts
        // are required, so the same line must not occur elsewhere in the text.
        const QStringList halves = readme.split(QStringLiteral("\n----\n"));
        QCOMPARE(halves.size(), 2);
        QStringList found;
        int chinese = 0;
        for (const QString &line : halves[0].split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("  (not included: you left \"")))
                found << line.mid(27).chopped(12);
        }
        for (const QString &line : halves[1].split(QLatin1Char('\n')))
            chinese += line.startsWith(QString::fromUtf8("  （未包含：你没有勾选“")) ? 1 : 0;
        QCOMPARE(found, english);
        // The Chinese half is checked by count only, so both languages and the manifest must agree
        // on how many options were left out.
        QCOMPARE(chinese, english.size());
        QCOMPARE(p.manifest.value("notIncluded").toArray().size(), english.size());
        QVERIFY(halves[1].startsWith(QString::fromUtf8("Pelorin 诊断包\n")));
    }

    // The manifest data a plan carries.
    void manifestData()
    {
        Input in = baseInput();
        in.options.sendHistory = false;
        in.options.sequences = false;
        // The middle bridge is readable, so the manifest must report 1 and 3. That shows that the
        // numbers are positions in the bridge list, counted from one.
        in.bridges = {bridge("a", {}, true), bridge("b", "x"), bridge("c", {}, true)};
        const Plan p = plan(in);
        const QJsonObject m = p.manifest;
        QCOMPARE(m.value("format").toString(), QStringLiteral("vyn-diagnostic-pack"));
        QCOMPARE(m.value("formatVersion").toInt(), 1);
        QCOMPARE(m.value("createdAt").toString(), QStringLiteral("2026-03-05T14:07:09+05:45"));
        QCOMPARE(m.value("app").toObject(), (QJsonObject{{"name", "Pelorin"},
                                                         {"version", "6.6.8"},
                                                         {"build", "0930"},
                                                         {"channel", "direct"}}));
        QCOMPARE(m.value("options").toObject(), (QJsonObject{{"traffic", true},
                                                             {"project", true},
                                                             {"library", true},
                                                             {"sendHistory", false},
                                                             {"sequences", false},
                                                             {"bridgeCaptures", true},
                                                             {"trafficLimitPerPort", 0}}));
        QCOMPARE(m.value("notIncluded").toArray(), (QJsonArray{"sendHistory", "sequences"}));
        QCOMPARE(m.value("never").toArray(),
                 (QJsonArray{"account (id, email, name, tokens)", "machine ID (CID)", "MAC address",
                             "CPU ID", "user name", "computer name"}));
        QCOMPARE(m.value("unreadable").toArray(), (QJsonArray{"bridge 1", "bridge 3"}));
        QCOMPARE(m.value("truncation").toObject(), QJsonObject());
        // These two keys must not be in the manifest that plan() returns, which is made before any
        // entry has been produced.
        QVERIFY(!m.contains("entries"));
        QVERIFY(!m.contains("scrubbed"));
    }

    void bridgeCaptures_data()
    {
        QTest::addColumn<bool>("captures");
        QTest::newRow("captures chosen") << true;
        QTest::newRow("captures left out") << false;
    }
    void bridgeCaptures()
    {
        QFETCH(bool, captures);
        Input in = baseInput();
        in.options.bridgeCaptures = captures;
        // One capture is exactly 1 MiB and the other is one byte longer. The distinct first byte F
        // makes it visible if the exact capture loses anything, and X is the only byte that the
        // longer one should lose.
        QByteArray exact(1048576, 'e');
        exact[0] = 'F';
        QByteArray over = "X" + exact;
        in.bridges = {bridge("exact", exact), bridge("lost", {}, true), bridge("none", {}),
                      bridge("over", over)};
        const Plan p = plan(in);
        const QJsonArray bridges =
            QJsonDocument::fromJson(bytesOf(p, "bridges/bridges.json")).array();
        QCOMPARE(bridges.size(), 4);
        QStringList values;
        for (const QJsonValue &b : bridges)
            values << b.toObject().value("capture").toString();
        if (!captures) {
            // With captures left out, the unreadable bridge also reports "none" and is missing
            // from the manifest's unreadable list, since no capture was asked for.
            QCOMPARE(values, (QStringList{"none", "none", "none", "none"}));
            QCOMPARE(pathsOf(p).last(), QStringLiteral("bridges/bridges.json"));
            QCOMPARE(p.manifest.value("unreadable").toArray(), QJsonArray());
            return;
        }
        // Three outcomes are told apart: a file path, "unreadable" when reading failed and "none"
        // when there was nothing to read. The fourth bridge keeps number 04 although two before it
        // have no file.
        QCOMPARE(values, (QStringList{"bridges/01-exact.log", "unreadable", "none",
                                      "bridges/04-over.log"}));
        QCOMPARE(
            pathsOf(p).mid(pathsOf(p).size() - 3),
            (QStringList{"bridges/bridges.json", "bridges/01-exact.log", "bridges/04-over.log"}));
        QCOMPARE(bytesOf(p, "bridges/01-exact.log"), exact);
        QCOMPARE(bytesOf(p, "bridges/04-over.log"), exact); // the first byte is cut
        const QJsonObject first = bridges.at(0).toObject();
        QCOMPARE(first.value("name").toString(), QStringLiteral("exact"));
        QCOMPARE(first.value("config").toObject(), (QJsonObject{{"portA", 0}, {"portB", 1}}));
        QCOMPARE(first.value("statsAToB").toObject(), (QJsonObject{{"forwardedBytes", 10}}));
        QCOMPARE(first.value("statsBToA").toObject(), QJsonObject());
    }

    void sequenceReports_data()
    {
        QTest::addColumn<bool>("library");
        QTest::newRow("library chosen") << true;
        QTest::newRow("library left out") << false;
    }
    // Sequence names and step titles come from the user's library, so leaving the library out must
    // also keep them out of the reports, which are still included.
    void sequenceReports()
    {
        QFETCH(bool, library);
        Input in = baseInput();
        in.options.library = library;
        PortSnapshot port = portNamed(0, QStringLiteral("COM3"));
        port.sequenceRuns = {run("boot sequence"), run("flash")};
        in.ports = {port};
        const Plan p = plan(in);
        const QJsonArray runs =
            QJsonDocument::fromJson(bytesOf(p, "ports/01-COM3/sequences.json")).array();
        QCOMPARE(runs.size(), 2);
        QStringList names;
        QStringList titles;
        for (const QJsonValue &r : runs) {
            names << r.toObject().value("name").toString();
            for (const QJsonValue &s : r.toObject().value("steps").toArray())
                titles << s.toObject().value("title").toString();
        }
        const QString text = QString::fromUtf8(bytesOf(p, "ports/01-COM3/sequences.txt"));
        if (library) {
            QCOMPARE(names, (QStringList{"boot sequence", "flash"}));
            QCOMPARE(titles.mid(0, 4),
                     (QStringList{"send AT", "wait 100 ms", "expect OK", "custom"}));
            QVERIFY(text.contains("boot sequence"));
            return;
        }
        QCOMPARE(names, (QStringList{"Sequence #1", "Sequence #2"}));
        // A step's replacement title is its kind and its position from one. The third step has no
        // kind name but its expect flag gives "Expect", and the fourth, with neither, falls back
        // to "Step".
        QCOMPARE(titles.mid(0, 4), (QStringList{"Send #1", "Wait #2", "Expect #3", "Step #4"}));
        // The text report is checked as well as the JSON one, because a name hidden in only one of
        // them would still end up in the pack.
        QVERIFY(!text.contains("boot"));
        QVERIFY(text.contains("Sequence #2"));
        QVERIFY(text.contains("Expect #3"));
        // Ports, times and outcomes stay.
        QCOMPARE(runs.at(0).toObject().value("port").toString(), QStringLiteral("COM3"));
    }

    // The session files: every record as JSON Lines, the newest 1 MiB as hex text.
    void sessionFiles()
    {
        Input in = baseInput();
        // 48 records of 64 KiB are 3 MiB, well within this capacity, so nothing is dropped and any
        // shortening seen later comes from the pack itself.
        SessionRecorder recorder(8 * 1048576);
        for (int i = 0; i < 48; ++i)
            recorder.recordTx(QByteArray(65536, char('A' + i % 26)), QString(),
                              1772698929000000 + i * 10000);
        PortSnapshot port = portNamed(2, QStringLiteral("COM5"));
        fillTraffic(port, recorder, in.options);
        in.ports = {port};
        const Plan p = plan(in);
        const QList<QByteArray> jsonl = bytesOf(p, "ports/03-COM5/session.jsonl").split('\n');
        // One header line, 48 records and the empty piece that split() yields after the final
        // newline.
        QCOMPARE(jsonl.size(), 1 + 48 + 1);
        const QJsonObject header = QJsonDocument::fromJson(jsonl.first()).object();
        QCOMPARE(header.value("appVersion").toString(), QStringLiteral("6.6.8"));
        // The header gives the export time in microseconds, so the milliseconds from Qt are
        // multiplied by 1000.
        QCOMPARE(header.value("exportedAt").toDouble(),
                 double(in.createdAt.toMSecsSinceEpoch()) * 1000);
        QCOMPARE(header.value("ports").toArray().at(0).toObject().value("id").toString(),
                 QStringLiteral("p3"));
        const QString text = QString::fromUtf8(bytesOf(p, "ports/03-COM5/session.txt"));
        // The text file holds only the newest 1 MiB, which is 16 records of 64 KiB, while the JSON
        // Lines file has all 48.
        QCOMPARE(text.count(QStringLiteral("  TX  -  ")), 16);
        // Hex data, times in the pack's zone (+05:45 of 08:22:09 UTC).
        QVERIFY(text.contains(QStringLiteral("2026-03-05 14:07:09.")));
        // The last record has i = 47, and 47 % 26 is 21, so its bytes are 'A' + 21 = 'V', hex 56.
        // Finding them shows that the newest end was kept and that data is written as hex.
        QVERIFY(text.contains(QStringLiteral("  TX  -  56 56 56")));
        // The streaming producers give the same bytes.
        for (const QString path : {"ports/03-COM5/session.jsonl", "ports/03-COM5/session.txt"}) {
            // An entry can offer its content both as a byte array and written to a device. The two
            // must match, or the pack would depend on which one the writer uses.
            const Entry *e = findEntry(p, path);
            QVERIFY(e && e->stream);
            QByteArray streamed;
            QBuffer buffer(&streamed);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(e->stream(&buffer));
            QCOMPARE(streamed, e->produce());
        }
    }

    void environmentEntry()
    {
        // The key list has a declared order from appName to createdAt, whereas QJsonObject returns
        // its keys sorted. That is why the list is sorted before the two are compared.
        QCOMPARE(environmentKeys().size(), 23);
        QCOMPARE(environmentKeys().first(), QStringLiteral("appName"));
        QCOMPARE(environmentKeys().last(), QStringLiteral("createdAt"));
        const Environment empty;
        const QJsonObject e = empty.toJson();
        QStringList sorted = environmentKeys();
        sorted.sort();
        QCOMPARE(e.keys(), sorted);
        // A default Environment must still write each key with a real value. Unknown text and an
        // unset date become empty strings, so a reader never has to handle null here.
        for (const QString &key : e.keys()) {
            const QJsonValue v = e.value(key);
            QVERIFY2(!v.isNull() && !v.isUndefined(), qPrintable(key));
        }
        QCOMPARE(e.value("screenScales").toArray(), QJsonArray());
        QCOMPARE(e.value("createdAt").toString(), QString());
        QCOMPARE(e.value("os").toString(), QString());
        QVERIFY(e.value("os").isString());

        Environment full;
        full.screens = 2;
        full.screenScales = {1.0, 1.5};
        full.createdAt = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9));
        full.uptimeSeconds = 3600;
        full.signedIn = true;
        const QJsonObject f = full.toJson();
        QCOMPARE(f.value("screenScales").toArray(), (QJsonArray{1, 1.5}));
        // This date is made without a zone, so it is local time and is written with no offset,
        // unlike the manifest's createdAt.
        QCOMPARE(f.value("createdAt").toString(), QStringLiteral("2026-03-05T14:07:09"));
        QCOMPARE(f.value("uptimeSeconds").toDouble(), 3600.0);
        Input in = baseInput();
        in.environment = full;
        const QByteArray bytes = bytesOf(plan(in), "app/environment.json");
        // The whole number 1.0 must be written as 1, and each array element stands on its own line
        // with a four-space indent.
        QVERIFY(bytes.contains("\"screenScales\": [\n        1,\n        1.5\n    ],"));
        QCOMPARE(QJsonDocument::fromJson(bytes).object(), f);
    }

    // Only the whitelisted keys, and only those stored.
    void preferences()
    {
        const QStringList expected{"OpenLastConnection",
                                   "AutoReconnect",
                                   "Appearance",
                                   "LastConnectionOpen",
                                   "LastConnMode",
                                   "LastPortName",
                                   "LastUdpLocalPort",
                                   "LastUdpServerPort",
                                   "LastDisplayFontFamily",
                                   "LastDisplayFontSize",
                                   "LastFormatDisplayColor",
                                   "LastShowControlLineLeds",
                                   "LastTerminalEnterMode",
                                   "LastReceiveEncoding",
                                   "LastSendEncoding",
                                   "LastSendEscapes",
                                   "LastLogAppend",
                                   "LastLogPromptForName",
                                   "LastLogStartOnConnect",
                                   "LastTransferProtocol",
                                   "TransferRecvSizeCapMiB",
                                   "QuickSettings/Connection",
                                   "QuickSettings/Receive",
                                   "QuickSettings/Send",
                                   "QuickSettings/GroupOrder",
                                   "QuickSettings/Fields/connection/Order",
                                   "QuickSettings/Fields/connection/Hidden",
                                   "QuickSettings/Fields/controlLines/Order",
                                   "QuickSettings/Fields/controlLines/Hidden",
                                   "QuickSettings/Fields/receive/Order",
                                   "QuickSettings/Fields/receive/Hidden",
                                   "QuickSettings/Fields/send/Order",
                                   "QuickSettings/Fields/send/Hidden",
                                   "LastLayoutTabs",
                                   "CommandPanelVisible",
                                   "LastCloudConsole",
                                   "CloudConsoleAllowRemoteSend",
                                   "CloudConsoleAllowPortControl",
                                   "CloudConsoleAllowRelay"};
        QCOMPARE(preferenceKeys(), expected);

        // Everything stored except two whitelisted keys, plus keys that must never show.
        QMap<QString, QVariant> store;
        // The values depend on the key's length, so the results can be predicted and mix two
        // types. "AutoReconnect" has 13 letters, which is odd, and gets the number 13, while
        // "Appearance" has 10 and gets the text "v-Appearance".
        for (const QString &key : expected)
            store.insert(key, key.size() % 2 ? QVariant(key.size()) : QVariant("v-" + key));
        store.remove("LastPortName");
        store.remove("CloudConsoleAllowRelay");
        store.insert("QuickSettings/Fields/send/Order", QStringList{"a", "b"});
        store.insert("AccountEmail", "tester@example.org");
        store.insert("HostAddress", "https://example.org");
        store.insert("1/SendList", "secret");
        Input in = baseInput();
        // The reader answers any key, including the private ones stored above, so only the
        // whitelist in the code under test keeps those out. The two removed keys return an invalid
        // QVariant and must be skipped, not written as null.
        in.readPreference = [store](const QString &key) { return store.value(key); };
        const QJsonObject out =
            QJsonDocument::fromJson(bytesOf(plan(in), "app/preferences.json")).object();
        QStringList keys = expected;
        keys.removeAll("LastPortName");
        keys.removeAll("CloudConsoleAllowRelay");
        keys.sort();
        QCOMPARE(out.keys(), keys);
        QCOMPARE(out.value("QuickSettings/Fields/send/Order").toArray(), (QJsonArray{"a", "b"}));
        QCOMPARE(out.value("AutoReconnect").toInt(), 13);
        QCOMPARE(out.value("Appearance").toString(), QStringLiteral("v-Appearance"));

        // With no reader function set, the entry is still produced, as an empty object.
        in.readPreference = {};
        QCOMPARE(bytesOf(plan(in), "app/preferences.json"), QByteArray("{}\n"));
    }

    void serialPortsAndLiveSync()
    {
        Input in = baseInput();
        in.serialPorts = {{"COM3", "USB Serial Port", "FTDI", "\\\\.\\COM3", 0x403, 0x6001},
                          {"COM7", "USB-SERIAL CH340", "wch.cn", "\\\\.\\COM7", 0x1a86, 0x7523},
                          {"COM1", "Communications Port", "", "\\\\.\\COM1", -1, -1}};
        // The two numbers in each row are the count and the number in use, as the object
        // comparison below shows.
        in.liveSync = {{"rfc2217", "armed", 2, 0}, {"console", "in-use", 1, 1}};
        const Plan p = plan(in);
        const QJsonArray ports =
            QJsonDocument::fromJson(bytesOf(p, "app/serial-ports.json")).array();
        QCOMPARE(ports.size(), 3);
        // USB ids are written as four hex digits in upper case with leading zeros, so 0x403
        // becomes "0403" and 0x1a86 becomes "1A86".
        QCOMPARE(ports.at(0).toObject(), (QJsonObject{{"portName", "COM3"},
                                                      {"description", "USB Serial Port"},
                                                      {"manufacturer", "FTDI"},
                                                      {"systemLocation", "\\\\.\\COM3"},
                                                      {"vid", "0403"},
                                                      {"pid", "6001"}}));
        QCOMPARE(ports.at(1).toObject().value("vid").toString(), QStringLiteral("1A86"));
        // -1 means that the port has no such id. A key that is absent would read as undefined, and
        // isNull() is false for that, so the key must be present and hold null.
        QVERIFY(ports.at(2).toObject().value("vid").isNull());
        QVERIFY(ports.at(2).toObject().value("pid").isNull());
        const QJsonArray sync = QJsonDocument::fromJson(bytesOf(p, "app/live-sync.json")).array();
        QCOMPARE(
            sync.at(1).toObject(),
            (QJsonObject{{"peer", "console"}, {"level", "in-use"}, {"count", 1}, {"inUse", 1}}));
        in.serialPorts.clear();
        in.liveSync.clear();
        const Plan empty = plan(in);
        // Empty lists still give an entry with an empty array and a closing newline, so a reader
        // can tell "none found" from a missing file.
        QCOMPARE(bytesOf(empty, "app/serial-ports.json"), QByteArray("[]\n"));
        QCOMPARE(bytesOf(empty, "app/live-sync.json"), QByteArray("[]\n"));
    }

    void portJson()
    {
        Input in = baseInput();
        PortSnapshot port = portNamed(4, QStringLiteral("COM9"));
        port.open = true;
        // Larger than 32 bits can hold, so a counter narrowed to int on the way to JSON would be
        // caught. The check reads it back as a double for the same reason.
        port.rxBytes = 123456789012;
        port.txBytes = 5;
        port.bridged = true;
        port.autoReplyRules = 3;
        port.plotVisible = true;
        const SessionRecorder r = recorderDropping(3, 2);
        fillTraffic(port, r, in.options);
        in.ports = {port};
        const QJsonObject o =
            QJsonDocument::fromJson(bytesOf(plan(in), "ports/05-COM9/port.json")).object();
        // The full key list is pinned, so a new field in port.json fails here until it is added on
        // purpose. The formats and id that portNamed sets are not among the keys.
        QCOMPARE(o.keys(), (QStringList{"autoReplyRules", "bridged", "index", "label", "mode",
                                        "open", "plotVisible", "record", "rxBytes", "rxEncoding",
                                        "settings", "txBytes", "txEncoding"}));
        QCOMPARE(o.value("index").toInt(), 5);
        QCOMPARE(o.value("rxBytes").toDouble(), 123456789012.0);
        QCOMPARE(o.value("autoReplyRules").toInt(), 3);
        const QJsonObject record = o.value("record").toObject();
        QCOMPARE(record.keys(),
                 (QStringList{"capacityBytes", "droppedBytes", "droppedEvents", "firstUs", "lastUs",
                              "retainedBytes", "retainedEvents", "totalRxBytes", "totalTxBytes"}));
        QCOMPARE(record.value("droppedEvents").toInt(), 2);
        QCOMPARE(record.value("retainedEvents").toInt(), 3);
        QCOMPARE(record.value("capacityBytes").toInt(), 450);
        // Microsecond times of this size are below 2^53, so they pass through a JSON double
        // without losing precision.
        QCOMPARE(qint64(record.value("lastUs").toDouble()), r.stats().lastUs);
    }

    // Every JSON entry is written as jq writes it with sorted keys and four spaces.
    void jsonEntriesInTheIndentedForm()
    {
        Input in = baseInput();
        in.environment.screenScales = {1, 1.25};
        in.environment.createdAt = in.createdAt;
        // One stored preference is enough to make the object non-empty, and the invalid QVariant
        // returned for other keys leaves them out.
        in.readPreference = [](const QString &key) {
            return key == "Appearance" ? QVariant(2) : QVariant();
        };
        // The description holds a quote and two control characters, whose escaping must match jq's
        // exactly. The -1 also puts a null in the output.
        in.serialPorts = {{"COM3", "d\"q\x7f\x01", "m", "l", 1, -1}};
        in.liveSync = {{"share", "off", 0, 0}};
        PortSnapshot port = portNamed(0, QStringLiteral("COM3"));
        port.sequenceRuns = {run("boot")};
        in.ports = {port};
        in.bridges = {bridge("b", "x")};
        const Plan p = plan(in);
        int checked = 0;
        for (const Entry &e : p.entries) {
            if (!e.path.endsWith(QLatin1String(".json")))
                continue;
            const QByteArray bytes = e.produce();
            // The bytes must already be in jq's form, including the final newline that jq prints.
            QCOMPARE(jqSorted(bytes), bytes);
            ++checked;
        }
        // Guards against the loop passing because it found nothing. The seven are environment,
        // preferences, serial ports, live sync, port, sequences and bridges, and each new JSON
        // entry raises the number.
        QCOMPARE(checked, 7);
    }
};

PELORIN_TEST_MAIN(TestDiagnosticPack)
#include "tst_diagnostic_pack.moc"
