/*
 * Drives the batch planner and the file-writing recorder with hand-built traffic and checks the
 * resulting batches and files, first the planner alone and then whole recordings on disk. The
 * planner tests fill session records, call collect with per-port cursors and compare the batch,
 * the cursors and the bookmarks left over. The file tests go through a harness that owns the panes
 * and a manual clock: a test adds traffic, moves the clock, polls or stops, and reads the file
 * back as short text lines. A poll judges whether received data is finished by the clock, so the
 * clock must be moved before the poll that is meant to write that data. The last test follows a
 * chain of parts through the replay indexer and reader.
 */
#include "replay/session_recording.h"

#include "replay/replay_index.h"
#include "replay/replay_reader.h"

#include "support/file_size_limit.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest/QtTest>

#include <cerrno>
#include <memory>
#include <vector>

using Item = RecordingPlan::Item;
using PortState = RecordingPlan::PortState;

namespace {

constexpr qint64 kBase = 1700000000000000; // a time in 2023, in microseconds

ReplayBookmark bookmark(const QString &id, qint64 t, const QString &port = {})
{
    // The name is built from the id, so "b1" is named "mark b1", which planOrder uses to see that
    // the whole bookmark travels with its item.
    return ReplayBookmark{id, t, port, QStringLiteral("mark ") + id, QString()};
}

// A compact, readable form of one batch item, for comparing whole batches.
QString brief(const Item &item)
{
    // A negative port marks a bookmark item. The time printed comes from the event part of the
    // item, so a comparison also proves that collect copied the bookmark's time there.
    if (item.port < 0)
        return QStringLiteral("bm %1 @%2").arg(item.bookmark.id).arg(item.event.tUs);
    // Kind 2 is a note. The missed count is 0 for a note that was recorded as such and positive
    // for one that collect made up to stand for evicted events.
    if (item.event.kind == 2)
        return QStringLiteral("%1 note#%2 @%3 missed %4")
            .arg(item.port)
            .arg(item.event.seq)
            .arg(item.event.tUs)
            .arg(item.missed);
    // Received and sent events look the same here. A test that cares about the direction has to
    // compare the item itself or the line in the file.
    return QStringLiteral("%1 #%2 @%3").arg(item.port).arg(item.event.seq).arg(item.event.tUs);
}

QStringList briefs(const QList<Item> &items)
{
    QStringList out;
    for (const Item &item : items)
        out += brief(item);
    return out;
}

QStringList bookmarkIds(const QList<ReplayBookmark> &list)
{
    QStringList out;
    for (const ReplayBookmark &b : list)
        out += b.id;
    return out;
}

SessionExport::PortInfo portInfo(const QString &label, const QString &settings = {})
{
    // The id comes from the length of the label: "A" gives p1, "COM3" gives p4. A recording hands
    // out its own ids by order of appearance, so a test with a longer label shows that this one is
    // not written to the file.
    return SessionExport::PortInfo{QStringLiteral("p%1").arg(label.size()),
                                   label,
                                   QStringLiteral("serial"),
                                   settings.isEmpty() ? QStringLiteral("115200 8N1") : settings,
                                   QStringLiteral("UTF-8"),
                                   QStringLiteral("UTF-8"),
                                   QStringLiteral("text"),
                                   QStringLiteral("hex")};
}

// One line of a recording in a short form: what it is, its port or id, time and content.
QString briefRecord(const QJsonObject &o)
{
    // Event lines carry no type, so they pass all the type checks and are handled at the end. A
    // header without a previous part keeps a blank at its end, as in "header 1 [p1] ", and the
    // expected strings have to include it.
    const QString type = o.value("type").toString();
    const qint64 t = o.value("t").toInteger();
    if (type == QLatin1String("header")) {
        QStringList ids;
        for (const QJsonValue &v : o.value("ports").toArray())
            ids += v.toObject().value("id").toString();
        return QStringLiteral("header %1 [%2] %3")
            .arg(o.value("part").toInt())
            .arg(ids.join(QLatin1Char(',')), o.value("previous").toString());
    }
    if (type == QLatin1String("port"))
        return QStringLiteral("port %1 @%2 %3 %4")
            .arg(o.value("id").toString())
            .arg(t)
            .arg(o.value("label").toString(), o.value("settings").toString());
    if (type == QLatin1String("bookmark"))
        return QStringLiteral("bm %1 @%2").arg(o.value("id").toString()).arg(t);
    // Trimming removes the blank that stays when the record has no next name, so a last part gives
    // "end @5 stopped".
    if (type == QLatin1String("end"))
        return QStringLiteral("end @%1 %2 %3")
            .arg(t)
            .arg(o.value("reason").toString(), o.value("next").toString())
            .trimmed();
    // Notes hold their content as text, while sent and received data is held as hex digits, so the
    // byte "A" shows as 41.
    const QString dir = o.value("dir").toString();
    const QString body =
        dir == QLatin1String("note") ? o.value("text").toString() : o.value("hex").toString();
    return QStringLiteral("%1 %2 @%3 %4").arg(dir, o.value("port").toString()).arg(t).arg(body);
}

// The two lists run in parallel, one entry per line of the file. After a line that does not parse
// they hold just the lines before it.
struct ReadBack
{
    QList<QJsonObject> records;
    QStringList briefs;
    QString error;
};

ReadBack readBack(const QString &path)
{
    ReadBack r;
    const QByteArray bytes = testsupport::TempFolder::readFile(path);
    // A missing final line break is reported, but the complete lines are still read so that a
    // failing test can show them. An empty or absent file gives no records and no error.
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        r.error = QStringLiteral("%1 does not end with a line break").arg(path);
    const QList<QByteArray> lines = bytes.split('\n');
    // Splitting "a\nb\n" gives three pieces, the last one empty. Stopping one short skips that
    // piece, or the unfinished line when the file does not end with a break.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(lines.at(i), &e);
        // This also catches valid JSON that is no object, such as a bare number. Reading stops
        // here, so the error names the first bad line.
        if (!doc.isObject()) {
            r.error = QStringLiteral("line %1 of %2: %3").arg(i + 1).arg(path, e.errorString());
            return r;
        }
        r.records += doc.object();
        r.briefs += briefRecord(doc.object());
    }
    return r;
}

// The key order each record kind must have, filtered by the keys the record holds.
QString expectedKeys(const QJsonObject &o)
{
    // The order has to be checked against text, because a QJsonObject sorts its keys and forgets
    // how the file had them. The entry with the empty name is for event lines, which have no type.
    static const QHash<QString, QStringList> orders = {
        {QStringLiteral("header"),
         QStringLiteral("type,format,version,app,appVersion,ports,exportedAt,truncated,source,"
                        "startedAt,part,timeZone,previous")
             .split(QLatin1Char(','))},
        {QStringLiteral("port"),
         QStringLiteral("type,t,id,label,mode,settings,rxEncoding,txEncoding,rxFormat,txFormat")
             .split(QLatin1Char(','))},
        {QStringLiteral("bookmark"),
         QStringLiteral("type,t,id,port,name,note").split(QLatin1Char(','))},
        {QStringLiteral("end"), QStringLiteral("type,t,reason,next").split(QLatin1Char(','))},
        {QString(), QStringLiteral("t,port,dir,peer,hex,text").split(QLatin1Char(','))},
    };
    // Optional keys are left out when the record lacks them: an event with t, port, dir and hex
    // but no peer gives "t,port,dir,hex".
    QStringList keys;
    for (const QString &key : orders.value(o.value("type").toString()))
        if (o.contains(key))
            keys += key;
    // Fewer matches than keys means the record has a key that its kind does not list, or a kind
    // that is not in the table. The text returned then differs from any key list jq prints, so it
    // surfaces as the expected value in the caller's message.
    if (keys.size() != o.size())
        return QStringLiteral("unexpected keys in ") +
               QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    return keys.join(QLatin1Char(','));
}

// jq accepts every line, and every record has the key order of its kind.
QString checkWithJq(const QString &path)
{
    // Returns an empty string when the file passes and otherwise the first problem found. Our own
    // reader goes first, so jq is not started for a file that is already known to be broken.
    const ReadBack r = readBack(path);
    if (!r.error.isEmpty())
        return r.error;
    const testsupport::ProcessResult all = testsupport::runProgram(
        QStringLiteral("jq"), {QStringLiteral("-c"), QStringLiteral("."), path});
    if (!all.finished || all.exitCode != 0)
        return QStringLiteral("jq rejected %1: %2").arg(path, QString::fromUtf8(all.err));
    // With -c, jq prints one line per value, so counting line breaks counts records. A difference
    // means that the two readers disagree on where records begin or end.
    if (all.out.count('\n') != r.records.size())
        return QStringLiteral("jq read %1 records, expected %2")
            .arg(all.out.count('\n'))
            .arg(r.records.size());
    // The filter keys_unsorted keeps the order of the file, where plain keys would sort and hide a
    // wrong order. With -r the joined names come without JSON quotes, ready to compare with
    // expectedKeys.
    const testsupport::ProcessResult keys = testsupport::runProgram(
        QStringLiteral("jq"),
        {QStringLiteral("-r"), QStringLiteral("keys_unsorted|join(\",\")"), path});
    const QList<QByteArray> lines = keys.out.split('\n');
    // Reading with value() gives an empty line when jq printed too little, which then fails the
    // comparison instead of running past the list.
    for (int i = 0; i < r.records.size(); ++i) {
        const QString want = expectedKeys(r.records.at(i));
        if (QString::fromUtf8(lines.value(i)) != want)
            return QStringLiteral("line %1 keys %2, expected %3")
                .arg(i + 1)
                .arg(QString::fromUtf8(lines.value(i)), want);
    }
    return {};
}

// Panes with real session records, a clock the test sets, and the recording under test.
class Harness
{
public:
    // The key is what the recording knows a pane by: a pane that leaves and comes back under the
    // same key gets the same port id again. The recorder may be null, which stands for a pane
    // without a session record.
    struct Pane
    {
        QString key;
        SessionExport::PortInfo info;
        std::unique_ptr<SessionRecorder> recorder;
    };

    // The recording gets a function rather than a list, so panes added, changed or removed after
    // the start are seen at the next poll.
    Harness() : recording([this] { return ports(); })
    {
        // The clock reads the field at each call, so assigning to now is enough to move time for
        // the recording.
        recording.setClock([this] { return now; });
        // Failures and state changes go into one log, which lets a test check their order, such as
        // the failure text before the state change. Progress is merely counted, because it comes
        // with ordinary writes and would clutter that log.
        QObject::connect(&recording, &SessionRecording::failed, &context,
                         [this](const QString &m) { log += QStringLiteral("failed: ") + m; });
        QObject::connect(&recording, &SessionRecording::stateChanged, &context,
                         [this] { log += QStringLiteral("state"); });
        QObject::connect(&recording, &SessionRecording::progressed, &context,
                         [this] { ++progressed; });
    }

    // The reference stays good when more panes are added, since the record lives behind its own
    // pointer and does not move when the vector grows. The default capacity is 8 MiB, and tests
    // about eviction pass a much smaller one.
    SessionRecorder &add(const QString &key, const QString &label, qint64 capacity = 8388608)
    {
        auto pane = std::make_unique<Pane>();
        pane->key = key;
        pane->info = portInfo(label);
        pane->recorder = std::make_unique<SessionRecorder>(capacity);
        panes.push_back(std::move(pane));
        return *panes.back()->recorder;
    }
    // Takes a pane out of the list but keeps its record, so it can come back.
    std::unique_ptr<SessionRecorder> detach(const QString &key)
    {
        for (size_t i = 0; i < panes.size(); ++i)
            if (panes[i]->key == key) {
                // The record is moved out before the erase, which destroys the pane and would
                // destroy the record with it. References that a test took from add() stay valid
                // while the returned pointer is alive.
                std::unique_ptr<SessionRecorder> r = std::move(panes[i]->recorder);
                panes.erase(panes.begin() + qsizetype(i));
                return r;
            }
        return nullptr;
    }
    // The pane goes to the end of the list, whatever its place was before. The label may differ
    // from the old one, because the key alone decides which pane it is.
    void attach(const QString &key, const QString &label, std::unique_ptr<SessionRecorder> r)
    {
        auto pane = std::make_unique<Pane>();
        pane->key = key;
        pane->info = portInfo(label);
        pane->recorder = std::move(r);
        panes.push_back(std::move(pane));
    }
    Pane &pane(const QString &key)
    {
        for (auto &p : panes)
            if (p->key == key)
                return *p;
        qFatal("no pane");
    }

    // The record pointers are borrowed from the panes. A pane has to leave the list before its
    // record is destroyed, as detach does.
    QList<SessionRecording::Port> ports() const
    {
        QList<SessionRecording::Port> out;
        for (const auto &p : panes)
            out.append({p->key, p->info, p->recorder.get()});
        return out;
    }

    // A part size of 0 means one file without splitting. The held-events choice and the bookmarks
    // keep their defaults, and with those the events held before the start are written, which
    // readBackThroughTheReplayReader depends on.
    SessionRecording::Options options(const QString &path, qint64 partBytes = 0) const
    {
        SessionRecording::Options o;
        o.path = path;
        o.partBytes = partBytes;
        o.appVersion = QStringLiteral("1.2.3");
        o.timeZone = QStringLiteral("Europe/Berlin");
        return o;
    }

    // Time stands still until a test assigns to this. Received data recorded at the current time
    // therefore stays open over any number of polls.
    qint64 now = kBase;
    std::vector<std::unique_ptr<Pane>> panes;
    QStringList log;
    int progressed = 0;
    QObject context;
    // Declared last so that it is destroyed first. Its destructor still reads the clock for the
    // end record, and the clock reads now, so the other members have to outlive it.
    SessionRecording recording;
};

} // namespace

// Each slot builds its own records and its own folder, so the tests do not depend on their order.
// Qt Test runs the slots ending in _data not as tests but as the source of rows for the slot of
// the same name.
class TestSessionRecording : public QObject
{
    Q_OBJECT

private slots:
    // Recording plan.
    void planNothingToTake();
    void planOpenEventHoldsBack_data();
    void planOpenEventHoldsBack();
    void planAllAndDraining();
    void planMissedEvents();
    void planOrder();
    void planBudget_data();
    void planBudget();
    void planBudgetReturnsBookmarks();
    void planCutsAddUpToOneCollect_data();
    void planCutsAddUpToOneCollect();

    // Session recording.
    void startWritesOnlyTheHeader();
    void heldEventsAndBookmarks_data();
    void heldEventsAndBookmarks();
    void startErrors_data();
    void startErrors();
    void portsComeChangeAndGo();
    void missedEventsInTheFile();
    void partPaths_data();
    void partPaths();
    void existingParts();
    void rotation_data();
    void rotation();
    void nextPartExists();
    void timerAndFollowUpPolls();
    void deletedPart();
    void stopWritesEverythingHeld_data();
    void stopWritesEverythingHeld();
    void writeFailure_data();
    void writeFailure();
    void destructorEndsQuietly();
    void drainTakesOpenEvents();
    void readBackThroughTheReplayReader();
};

// Three ways for a port to have nothing new: no record at all, a cursor already at the newest
// event, and a record that never held an event.
void TestSessionRecording::planNothingToTake()
{
    SessionRecorder fresh;
    SessionRecorder used;
    used.recordTx("ab", {}, 100);
    used.recordTx("cd", {}, 200);
    QCOMPARE(RecordingPlan::latestSeq(fresh), 0);
    QCOMPARE(RecordingPlan::latestSeq(used), 2);

    // The first port has a null record and a cursor of 7. The cursor must survive the call, not
    // fall back to 0.
    QList<PortState> ports = {{QStringLiteral("p1"), nullptr, 7, false},
                              {QStringLiteral("p2"), &used, 2, false},
                              {QStringLiteral("p3"), &fresh, 0, false}};
    QList<ReplayBookmark> pending;
    // Starts as true so that the check below proves that collect writes the flag even when the
    // batch is empty.
    bool more = true;
    QVERIFY(RecordingPlan::collect(ports, pending, 1000, false, 1048576, &more).isEmpty());
    QVERIFY(!more);
    QCOMPARE(ports.at(0).lastSeq, 7);
    QCOMPARE(ports.at(1).lastSeq, 2);
    QCOMPARE(ports.at(2).lastSeq, 0);

    // After a clear the record holds nothing and the next number is still counted on.
    used.clear();
    // The cursor of this port is 2 as well, so the emptied record counts as fully taken and no
    // note about missed events appears. With a cursor of 1 there would be one event to report.
    QCOMPARE(RecordingPlan::latestSeq(used), 2);
    QVERIFY(RecordingPlan::collect(ports, pending, 1000, true, 0, nullptr).isEmpty());
}

void TestSessionRecording::planOpenEventHoldsBack_data()
{
    QTest::addColumn<qint64>("now");
    QTest::addColumn<int>("newestKind");
    QTest::addColumn<int>("newestBytes");
    QTest::addColumn<bool>("open");

    // The newest event at 500 is open while it is rx, under 4096 bytes and its last
    // chunk arrived at most 1000 µs ago.
    QTest::newRow("rx 500 µs ago") << qint64(1000) << 0 << 1 << true;
    // The limit itself still counts as open: 1500 - 500 is exactly 1000. One microsecond later, in
    // the next row, the event is finished.
    QTest::newRow("rx 1000 µs ago") << qint64(1500) << 0 << 1 << true;
    QTest::newRow("rx 1001 µs ago") << qint64(1501) << 0 << 1 << false;
    QTest::newRow("rx of 4095 bytes") << qint64(1000) << 0 << 4095 << true;
    QTest::newRow("rx of 4096 bytes") << qint64(1000) << 0 << 4096 << false;
    // Sent data is finished at once. The same age and size as received data is open in the first
    // row.
    QTest::newRow("tx just now") << qint64(1000) << 1 << 1 << false;
}

void TestSessionRecording::planOpenEventHoldsBack()
{
    QFETCH(qint64, now);
    QFETCH(int, newestKind);
    QFETCH(int, newestBytes);
    QFETCH(bool, open);

    // The open event sets a cut at its own time, 500, for all ports and bookmarks. Without the
    // cut, the other port's event at 700 would reach the file first and the event at 500 would
    // have to follow it, out of order. Waiting also lets later chunks still join the open event.
    SessionRecorder a;
    SessionRecorder b;
    a.recordTx("a", {}, 100);
    if (newestKind == 0)
        a.recordRx(QByteArray(newestBytes, 'r'), {}, 500);
    else
        a.recordTx(QByteArray(newestBytes, 't'), {}, 500);
    b.recordTx("1", {}, 400);
    b.recordTx("2", {}, 500);
    b.recordTx("3", {}, 700);
    // The bookmarks are not in time order on purpose: b4 at 100 is given last and still has to
    // come out first.
    QList<ReplayBookmark> pending = {bookmark("b1", 450), bookmark("b2", 500), bookmark("b3", 800),
                                     bookmark("b4", 100)};
    QList<PortState> ports = {{QStringLiteral("p1"), &a, 0, false},
                              {QStringLiteral("p2"), &b, 0, false}};
    bool more = true;
    const QList<Item> batch = RecordingPlan::collect(ports, pending, now, false, 1048576, &more);
    QVERIFY(!more);
    if (open) {
        // Everything before 500 goes out. The second port's event at exactly 500 and bookmark b2
        // at 500 stay back, since the cut leaves out its own time.
        QCOMPARE(briefs(batch),
                 QStringList({"bm b4 @100", "0 #1 @100", "1 #1 @400", "bm b1 @450"}));
        // The cursors stop at the last event taken, so the events held back come with a later call
        // without any other bookkeeping.
        QCOMPARE(ports.at(0).lastSeq, 1);
        QCOMPARE(ports.at(1).lastSeq, 1);
        QCOMPARE(bookmarkIds(pending), QStringList({"b2", "b3"}));
    } else {
        // With nothing open the whole set goes out. At time 500 the bookmark comes first and then
        // the ports in the order of the list.
        QCOMPARE(briefs(batch),
                 QStringList({"bm b4 @100", "0 #1 @100", "1 #1 @400", "bm b1 @450", "bm b2 @500",
                              "0 #2 @500", "1 #2 @500", "1 #3 @700", "bm b3 @800"}));
        QCOMPARE(ports.at(0).lastSeq, 2);
        QCOMPARE(ports.at(1).lastSeq, 3);
        QVERIFY(pending.isEmpty());
    }
    // Items are copies that share the event's bytes with the record.
    for (const Item &item : batch)
        QCOMPARE(item.missed, 0);
}

// Two ports have open events at once. Taking all ignores both; draining a port frees that port
// alone, and the other port's open event still sets the cut for the rest.
void TestSessionRecording::planAllAndDraining()
{
    SessionRecorder a;
    SessionRecorder b;
    a.recordTx("a", {}, 100);
    a.recordRx("r", {}, 500); // open until 1500
    b.recordTx("1", {}, 400);
    b.recordRx("2", {}, 600); // open until 1600
    b.recordRx("3", {}, 700); // merged into the event at 600
    const QList<ReplayBookmark> bookmarks = {bookmark("b1", 550), bookmark("b2", 300)};

    // One call of collect with its flags, the batch it has to return and the ids of the bookmarks
    // that have to stay pending.
    struct Case
    {
        bool all;
        bool drainA;
        bool drainB;
        QStringList batch;
        QStringList pending;
    };
    const Case cases[] = {
        {true,
         false,
         false,
         {"0 #1 @100", "bm b2 @300", "1 #1 @400", "0 #2 @500", "bm b1 @550", "1 #2 @600"},
         {}},
        // A draining port takes its open event; b's open event holds back the rest at 600.
        {false,
         true,
         false,
         {"0 #1 @100", "bm b2 @300", "1 #1 @400", "0 #2 @500", "bm b1 @550"},
         {}},
        // A draining port is not held back by a's open event at 500, nor holds back itself.
        {false, false, true, {"0 #1 @100", "bm b2 @300", "1 #1 @400", "1 #2 @600"}, {"b1"}},
    };
    for (const Case &c : cases) {
        // Ports and bookmarks are made anew for each case because collect moves the cursors and
        // takes due bookmarks out of the list. The records can be shared, since collecting leaves
        // them as they are.
        QList<PortState> ports = {{QStringLiteral("p1"), &a, 0, c.drainA},
                                  {QStringLiteral("p2"), &b, 0, c.drainB}};
        QList<ReplayBookmark> pending = bookmarks;
        const QList<Item> batch = RecordingPlan::collect(ports, pending, 1000, c.all, 0, nullptr);
        QCOMPARE(briefs(batch), c.batch);
        QCOMPARE(bookmarkIds(pending), c.pending);
        // The merged rx event goes out with both chunks.
        if (c.all || c.drainB)
            QCOMPARE(batch.last().event.data, QByteArray("23"));
    }
}

void TestSessionRecording::planMissedEvents()
{
    // Ten one-byte events fit (cost 141 each); events 1 to 14 of 24 are evicted.
    SessionRecorder small(10 * 141);
    // Space for 10 of 24 events leaves numbers 15 to 24, at times 150 to 240.
    for (int i = 1; i <= 24; ++i)
        small.recordTx("x", {}, i * 10);
    QCOMPARE(small.firstRetainedSeq(), 15u);
    SessionRecorder other;
    other.recordTx("o", {}, 150);

    {
        // The cursor of 10 says that events up to 10 were taken. The first one still held is 15,
        // so 11 to 14 are gone: 4 missed.
        QList<PortState> ports = {{QStringLiteral("p1"), &other, 0, false},
                                  {QStringLiteral("p2"), &small, 10, false}};
        QList<ReplayBookmark> pending = {bookmark("b1", 150)};
        const QList<Item> batch = RecordingPlan::collect(ports, pending, 100000, false, 0, nullptr);
        // One bookmark, one event of the other port, one note and the ten held events make 13.
        QCOMPARE(batch.size(), 13);
        // At equal times: the bookmark, the other port, then the note before event 15.
        QCOMPARE(briefs(batch.mid(0, 4)),
                 QStringList({"bm b1 @150", "0 #1 @150", "1 note#14 @150 missed 4", "1 #15 @150"}));
        QCOMPARE(
            batch.at(2).event.text,
            QStringLiteral("Recording missed 4 event(s): the port moved faster than the file."));
        QVERIFY(batch.at(2).event.peer.isEmpty());
        QVERIFY(batch.at(2).event.data.isEmpty());
        // The cursor ends at the last real event. The note took number 14, the last missed one,
        // and so uses up no number of its own.
        QCOMPARE(ports.at(1).lastSeq, 24);
    }
    {
        // A note at or after another port's open event waits with its whole port.
        SessionRecorder open;
        // At the call time of 600 this data is 450 µs old and thus open, which puts the cut at
        // 150. The note takes the time of event 15, also 150, so it falls on the cut.
        open.recordRx("r", {}, 150);
        QList<PortState> ports = {{QStringLiteral("p1"), &open, 0, false},
                                  {QStringLiteral("p2"), &small, 10, false}};
        QList<ReplayBookmark> pending;
        QVERIFY(RecordingPlan::collect(ports, pending, 600, false, 0, nullptr).isEmpty());
        // The cursor must not move past the gap while the note is waiting. Otherwise the next call
        // would see no gap and the loss would go unreported.
        QCOMPARE(ports.at(1).lastSeq, 10);
        // Draining, the port is not held back.
        ports[1].drain = true;
        // The note and the ten held events.
        QCOMPARE(RecordingPlan::collect(ports, pending, 600, false, 0, nullptr).size(), 11);
    }
    {
        // A record that holds nothing any more: the note carries the time of the call.
        SessionRecorder emptied;
        for (int i = 1; i <= 5; ++i)
            emptied.recordTx("y", {}, i);
        emptied.clear();
        // Events 3, 4 and 5 were neither taken nor kept, so 3 are missed and the note gets number
        // 5. No held event can lend it a time, which is why it gets the 777 passed to collect.
        QList<PortState> ports = {{QStringLiteral("p1"), &emptied, 2, false}};
        QList<ReplayBookmark> pending;
        const QList<Item> batch = RecordingPlan::collect(ports, pending, 777, false, 0, nullptr);
        QCOMPARE(briefs(batch), QStringList({"0 note#5 @777 missed 3"}));
        QCOMPARE(ports.at(0).lastSeq, 5);
    }
}

// Sorts mainly by time. At equal times bookmarks come first, in the order they were given, and
// then the ports in list order, each with its events by number.
void TestSessionRecording::planOrder()
{
    SessionRecorder a;
    SessionRecorder b;
    a.recordTx("a", {}, 100);
    // A recorded note takes a number in the record like any event, here 2, and stays between its
    // neighbours although its time equals that of the event before it.
    a.recordNote(QStringLiteral("n"), 100);
    a.recordTx("a", {}, 200);
    b.recordTx("b", {}, 100);
    b.recordTx("b", {}, 150);
    QList<PortState> ports = {{QStringLiteral("p1"), &a, 0, false},
                              {QStringLiteral("p2"), &b, 0, false}};
    QList<ReplayBookmark> pending = {bookmark("b1", 200), bookmark("b2", 100), bookmark("b3", 100)};
    const QList<Item> batch = RecordingPlan::collect(ports, pending, 10000, false, 0, nullptr);
    // Bookmarks b2 and b3 share time 100 and keep their order, while b1, first in the list, comes
    // late because its time is 200.
    QCOMPARE(briefs(batch),
             QStringList({"bm b2 @100", "bm b3 @100", "0 #1 @100", "0 note#2 @100 missed 0",
                          "1 #1 @100", "1 #2 @150", "bm b1 @200", "0 #3 @200"}));
    QCOMPARE(batch.at(3).event.text, QStringLiteral("n"));
    QCOMPARE(batch.at(6).bookmark.name, QStringLiteral("mark b1"));
}

void TestSessionRecording::planBudget_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("more");

    // An item is taken as long as the bytes already taken are below the budget. After the first
    // 800000 there is still room, so the second is taken whole and the batch ends above the budget
    // at 1600000.
    QTest::newRow("two of 800000") << QList<int>{800000, 800000} << qint64(1048576) << 2 << false;
    // After two items 1600000 bytes are taken, which is past the budget, so the third waits and
    // the flag says that there is more.
    QTest::newRow("three of 800000")
        << QList<int>{800000, 800000, 800000} << qint64(1048576) << 2 << true;
    // The first item is taken whatever its size. If it had to fit, an event larger than the budget
    // would block its port for good.
    QTest::newRow("one larger than the budget")
        << QList<int>{2000000, 10} << qint64(1048576) << 1 << true;
    // This row and the next mark the border. At 1048576 bytes the budget is used up and the
    // one-byte event waits; at 1048575 it is still taken. They also show that the payload alone is
    // counted.
    QTest::newRow("exactly the budget") << QList<int>{1048576, 1} << qint64(1048576) << 1 << true;
    QTest::newRow("one byte short") << QList<int>{1048575, 1} << qint64(1048576) << 2 << false;
    // Zero and negative budgets mean no limit, so all three events come in one batch.
    QTest::newRow("budget 0") << QList<int>{800000, 800000, 800000} << qint64(0) << 3 << false;
    QTest::newRow("negative budget")
        << QList<int>{800000, 800000, 800000} << qint64(-5) << 3 << false;
}

void TestSessionRecording::planBudget()
{
    QFETCH(QList<int>, sizes);
    QFETCH(qint64, budget);
    QFETCH(int, kept);
    QFETCH(bool, more);

    // The record is made large enough to keep all the events, so that a short batch can only come
    // from the budget.
    SessionRecorder r(64 * 1024 * 1024);
    for (int i = 0; i < sizes.size(); ++i)
        r.recordTx(QByteArray(sizes.at(i), 'd'), {}, 100 + i);
    QList<PortState> ports = {{QStringLiteral("p1"), &r, 0, false}};
    QList<ReplayBookmark> pending;
    // Starts as the opposite of the expected value, so the check fails if collect leaves the flag
    // alone.
    bool gotMore = !more;
    const QList<Item> batch =
        RecordingPlan::collect(ports, pending, 100000, false, budget, &gotMore);
    QCOMPARE(batch.size(), kept);
    QCOMPARE(gotMore, more);
    QCOMPARE(ports.at(0).lastSeq, kept);
    // The rest comes with the next call.
    const QList<Item> rest = RecordingPlan::collect(ports, pending, 100000, false, 0, &gotMore);
    // Together the two calls return every event once: with three of 800000, two come first and
    // then one.
    QCOMPARE(rest.size(), sizes.size() - kept);
    QCOMPARE(ports.at(0).lastSeq, sizes.size());
}

// A batch that is cut by the budget has to give back the bookmarks it had already picked but did
// not reach, or they would be lost.
void TestSessionRecording::planBudgetReturnsBookmarks()
{
    SessionRecorder a(64 * 1024 * 1024);
    SessionRecorder b;
    a.recordTx(QByteArray(800000, 'a'), {}, 10);
    a.recordTx(QByteArray(800000, 'a'), {}, 20);
    a.recordTx(QByteArray(800000, 'a'), {}, 30);
    // Still open at the call time of 500, since it is 465 µs old. It puts the cut at 35 for both
    // calls, so bookmark z at 40 is not due in either.
    b.recordRx("open", {}, 35);
    QList<PortState> ports = {{QStringLiteral("p1"), &a, 0, false},
                              {QStringLiteral("p2"), &b, 0, false}};
    QList<ReplayBookmark> pending = {bookmark("x", 25), bookmark("z", 40), bookmark("w", 27),
                                     bookmark("y", 5)};
    bool more = false;
    QList<Item> batch = RecordingPlan::collect(ports, pending, 500, false, 1048576, &more);
    QVERIFY(more);
    // The two events of 800000 bytes use up the budget at time 20. Bookmarks x and w, at 25 and
    // 27, were due but lie behind that point.
    QCOMPARE(briefs(batch), QStringList({"bm y @5", "0 #1 @10", "0 #2 @20"}));
    // The dropped ones in time order, in front of the one that was not due.
    QCOMPARE(bookmarkIds(pending), QStringList({"x", "w", "z"}));
    QCOMPARE(ports.at(0).lastSeq, 2);
    QCOMPARE(ports.at(1).lastSeq, 0);

    // The second call starts with the bookmarks that were given back, so the two batches put
    // together are in time order.
    batch = RecordingPlan::collect(ports, pending, 500, false, 1048576, &more);
    QVERIFY(!more);
    QCOMPARE(briefs(batch), QStringList({"bm x @25", "bm w @27", "0 #3 @30"}));
    QCOMPARE(bookmarkIds(pending), QStringList({"z"}));
}

void TestSessionRecording::planCutsAddUpToOneCollect_data()
{
    QTest::addColumn<bool>("timesInOrder");
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 6; ++seed) {
        QTest::addRow("in order, seed %u", seed) << true << seed;
        QTest::addRow("times out of order, seed %u", seed) << false << seed;
    }
}

void TestSessionRecording::planCutsAddUpToOneCollect()
{
    // Small budgets cut the batch into many pieces; together they must be exactly the one
    // batch of an unlimited call (for records in time order), and never lose or repeat an
    // event, whatever the times.
    QFETCH(bool, timesInOrder);
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    std::vector<std::unique_ptr<SessionRecorder>> records;
    QList<ReplayBookmark> bookmarks;
    for (int p = 0; p < 3; ++p) {
        // Capacities from 4000 to 23999 bytes are small enough for a record to evict its oldest
        // events. A batch can then start with a note about missed events, and the pieces have to
        // agree on that as well.
        records.push_back(std::make_unique<SessionRecorder>(4000 + rng.bounded(20000)));
        qint64 t = 1000;
        const int count = 20 + rng.bounded(60);
        for (int i = 0; i < count; ++i) {
            // In order, the steps are 0, 10 or 20, so equal times are common and the tie rules get
            // exercised. Out of order, a step lies between -25 and 34 and time can run backwards.
            t += timesInOrder ? rng.bounded(3) * 10 : qint64(rng.bounded(60)) - 25;
            if (rng.bounded(5) == 0)
                records.back()->recordNote(QString(1 + rng.bounded(40), QLatin1Char('n')), t);
            else
                records.back()->recordTx(QByteArray(1 + rng.bounded(300), 'd'), {}, t);
        }
    }
    for (int i = 0; i < 8; ++i)
        bookmarks += bookmark(QStringLiteral("b%1").arg(i), 1000 + rng.bounded(800));

    // Builds new cursors at 0 over the same records, so that both runs start from the same point.
    auto freshPorts = [&records] {
        QList<PortState> ports;
        for (const auto &r : records)
            ports.append({QString(), r.get(), 0, false});
        return ports;
    };
    QList<PortState> onePorts = freshPorts();
    QList<ReplayBookmark> onePending = bookmarks;
    // All events are taken without a budget, which gives the reference. The call time of 99999
    // plays no part, because every record still holds events that lend their time to a note.
    const QStringList one =
        briefs(RecordingPlan::collect(onePorts, onePending, 99999, true, 0, nullptr));
    QVERIFY(onePending.isEmpty());
    QVERIFY(one.size() > 60);

    QList<PortState> ports = freshPorts();
    QList<ReplayBookmark> pending = bookmarks;
    QStringList pieces;
    bool more = true;
    int calls = 0;
    // The bound on the calls ends the loop if collect keeps reporting more without getting
    // anywhere. The check on the flag after the loop then fails.
    while (more && calls < 10000) {
        // The budget runs from 1 to 700. It must not be 0, because that means no limit and would
        // end the cutting at once.
        pieces += briefs(
            RecordingPlan::collect(ports, pending, 99999, true, 1 + rng.bounded(700), &more));
        ++calls;
    }
    QVERIFY(!more);
    // Guards the test itself: with a few large pieces it would hardly try out the cuts.
    QVERIFY(calls > 3);
    QVERIFY(pending.isEmpty());
    for (int p = 0; p < ports.size(); ++p)
        QCOMPARE(ports.at(p).lastSeq, onePorts.at(p).lastSeq);
    // When times run backwards, a cut can change which port's event comes next, so the order may
    // differ from one large batch. Sorting both lists still shows a lost or repeated item.
    if (timesInOrder) {
        QCOMPARE(pieces, one);
    } else {
        QStringList a = pieces;
        QStringList b = one;
        a.sort();
        b.sort();
        QCOMPARE(a, b);
    }
}

// Starting creates the file with its header and nothing else. Traffic that was held before, like
// the event 500 µs earlier, waits for the first poll.
void TestSessionRecording::startWritesOnlyTheHeader()
{
    testsupport::TempFolder folder;
    Harness h;
    // The labels have 4 and 9 characters, so portInfo gives the ids p4 and p9. The header has to
    // say p1 and p2 all the same.
    h.add(QStringLiteral("11"), QStringLiteral("COM3")).recordTx("held", {}, kBase - 500);
    h.add(QStringLiteral("12"), QStringLiteral("TCP \"lab\""));
    h.pane(QStringLiteral("12")).info.mode = QStringLiteral("tcp-client");
    const QString path = folder.filePath(QStringLiteral("rec.vynlog"));
    // The file does not exist yet and reads as empty. It is then written with other content, to
    // prove that the first part replaces a file at its path.
    QVERIFY(testsupport::TempFolder::readFile(path).isEmpty());
    folder.writeFile(QStringLiteral("rec.vynlog"), "old contents that get replaced\n");

    QString error;
    QVERIFY2(h.recording.start(h.options(path), &error), qPrintable(error));
    QVERIFY(h.recording.isActive());
    QCOMPARE(h.log, QStringList({"state"}));
    QCOMPARE(h.recording.currentPath(), path);
    QCOMPARE(h.recording.portId(QStringLiteral("12")), QStringLiteral("p2"));
    // The index counts from 0 in the order of the panes, while the ids count from 1. An unknown
    // key gives -1 and an empty id.
    QCOMPARE(h.recording.trackedIndex(QStringLiteral("12")), 1);
    QCOMPARE(h.recording.trackedIndex(QStringLiteral("99")), -1);
    QVERIFY(h.recording.portId(QStringLiteral("99")).isEmpty());

    const ReadBack r = readBack(path);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.briefs, QStringList({"header 1 [p1,p2] "}));
    const QJsonObject header = r.records.first();
    QCOMPARE(header.value("format").toString(), QStringLiteral("vyn-session"));
    QCOMPARE(header.value("version").toInt(), 1);
    QCOMPARE(header.value("source").toString(), QStringLiteral("recording"));
    QCOMPARE(header.value("startedAt").toInteger(), kBase);
    QCOMPARE(header.value("exportedAt").toInteger(), kBase);
    QCOMPARE(header.value("appVersion").toString(), QStringLiteral("1.2.3"));
    QCOMPARE(header.value("timeZone").toString(), QStringLiteral("Europe/Berlin"));
    const QJsonObject p2 = header.value("ports").toArray().at(1).toObject();
    QCOMPARE(p2.value("label").toString(), QStringLiteral("TCP \"lab\""));
    QCOMPARE(p2.value("mode").toString(), QStringLiteral("tcp-client"));
    // The size on disk already matches right after the start, so the header is not left in a
    // buffer.
    QCOMPARE(h.recording.bytesWritten(), QFileInfo(path).size());
    const QString jq = checkWithJq(path);
    QVERIFY2(jq.isEmpty(), qPrintable(jq));

    // A second start is refused and leaves the running recording alone.
    QVERIFY(!h.recording.start(h.options(folder.filePath(QStringLiteral("other.vynlog"))), &error));
    QCOMPARE(error, QStringLiteral("A recording is already running."));
    QVERIFY(h.recording.isActive());
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("other.vynlog"))));
}

void TestSessionRecording::heldEventsAndBookmarks_data()
{
    QTest::addColumn<bool>("includeHeld");
    QTest::addColumn<QStringList>("expected");
    const QString startS = QString::number(kBase);
    // Bookmark b0 is in neither row: it lies before the first held event at -9000. The received
    // data at -200 is in both rows, because it was still open at the start and so belongs to the
    // recording.
    QTest::newRow("with held") << true
                               << QStringList({"header 1 [p1,p2] ",
                                               QStringLiteral("tx p1 @%1 41").arg(kBase - 9000),
                                               QStringLiteral("bm b1 @%1").arg(kBase - 8000),
                                               QStringLiteral("tx p2 @%1 42").arg(kBase - 7000),
                                               QStringLiteral("rx p1 @%1 52").arg(kBase - 200),
                                               QStringLiteral("tx p1 @%1 43").arg(kBase + 10),
                                               QStringLiteral("bm b3 @%1").arg(kBase + 15),
                                               QStringLiteral("tx p2 @%1 44").arg(kBase + 20)});
    // Without the held events, bookmark b1 at -8000 goes as well, since it marks a time from
    // before the recording.
    QTest::newRow("without held") << false
                                  << QStringList({"header 1 [p1,p2] ",
                                                  QStringLiteral("rx p1 @%1 52").arg(kBase - 200),
                                                  QStringLiteral("tx p1 @%1 43").arg(kBase + 10),
                                                  QStringLiteral("bm b3 @%1").arg(kBase + 15),
                                                  QStringLiteral("tx p2 @%1 44").arg(kBase + 20)});
}

void TestSessionRecording::heldEventsAndBookmarks()
{
    QFETCH(bool, includeHeld);
    QFETCH(QStringList, expected);
    testsupport::TempFolder folder;
    Harness h;
    SessionRecorder &a = h.add(QStringLiteral("1"), QStringLiteral("A"));
    SessionRecorder &b = h.add(QStringLiteral("2"), QStringLiteral("B"));
    a.recordTx("A", {}, kBase - 9000);
    b.recordTx("B", {}, kBase - 7000);
    a.recordRx("R", {}, kBase - 200); // still open when the recording starts
    SessionRecording::Options o = h.options(folder.filePath(QStringLiteral("r.vynlog")));
    o.includeHeld = includeHeld;
    o.bookmarks = {bookmark("b0", kBase - 9500), bookmark("b1", kBase - 8000)};
    QVERIFY(h.recording.start(o));

    a.recordTx("C", {}, kBase + 10);
    h.recording.addBookmark(bookmark("b3", kBase + 15));
    b.recordTx("D", {}, kBase + 20);
    // The received data is now 5200 µs old and thus finished. At the start it was 200 µs old.
    h.now = kBase + 5000;
    // One poll writes all that is due and returns false. Progress is reported once for the batch,
    // not once per line.
    QVERIFY(!h.recording.pollNow(false, {}, true));
    QCOMPARE(h.progressed, 1);
    const ReadBack r = readBack(o.path);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.briefs, expected);
    const QString jq = checkWithJq(o.path);
    QVERIFY2(jq.isEmpty(), qPrintable(jq));
}

void TestSessionRecording::startErrors_data()
{
    QTest::addColumn<QString>("path");    // %1 is the temporary folder
    QTest::addColumn<QString>("message"); // %1 the path, %2 the folder, natively separated

    // A folder cannot be created below a regular file, so the failure comes before any file is
    // opened. A message that ends with a period is complete; the ones that end with a colon are
    // followed by the reason from the system.
    QTest::newRow("folder through a file") << "%1/plain.txt/sub/r.vynlog"
                                           << "Could not create the folder %2/plain.txt/sub.";
    QTest::newRow("path is a folder") << "%1/adir"
                                      << "Could not write %1: ";
    // This Linux device can be opened but refuses the data with "no space left", so the failure
    // comes from writing the header and not from opening the file.
    QTest::newRow("full device") << "/dev/full"
                                 << "Could not write /dev/full: ";
}

void TestSessionRecording::startErrors()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    testsupport::TempFolder folder;
    folder.writeFile(QStringLiteral("plain.txt"), "x");
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("adir")));
    // The path has to be filled in first, since the message repeats the finished path.
    path.replace(QLatin1String("%1"), folder.path());
    message.replace(QLatin1String("%1"), QDir::toNativeSeparators(path))
        .replace(QLatin1String("%2"), QDir::toNativeSeparators(folder.path()));

    Harness h;
    h.add(QStringLiteral("1"), QStringLiteral("A")).recordTx("A", {}, kBase);
    QString error;
    QVERIFY(!h.recording.start(h.options(path), &error));
    QVERIFY2(error.startsWith(message), qPrintable(error));
    // A message with an open end has to be longer than the expected start, so an empty reason from
    // the system fails here.
    QVERIFY(error.size() > message.size() || message.endsWith(QLatin1Char('.')));
    QVERIFY(!h.recording.isActive());
    // A failed start sends no signal, neither failed nor stateChanged; the caller learns of it
    // from the return value and the text. Stop and poll afterwards simply return false.
    QVERIFY(h.log.isEmpty());
    QVERIFY(!h.recording.stop(QStringLiteral("stopped")));
    QVERIFY(!h.recording.pollNow(true, {}, true));
}

void TestSessionRecording::portsComeChangeAndGo()
{
    testsupport::TempFolder folder;
    Harness h;
    SessionRecorder &a = h.add(QStringLiteral("1"), QStringLiteral("A"));
    const QString path = folder.filePath(QStringLiteral("ports.vynlog"));
    QVERIFY(h.recording.start(h.options(path)));

    // A pane opened during the recording: the next id, a port record before its events.
    SessionRecorder &b = h.add(QStringLiteral("2"), QStringLiteral("B"));
    b.recordTx("1", {}, kBase + 100);
    b.recordTx("2", {}, kBase + 200);
    // The port record gets the time of the first event in its batch, base + 100, and not the time
    // of the poll. Read in order, the file then names the port no later than its first event.
    h.now = kBase + 10000;
    h.recording.pollNow(false, {}, true);
    QCOMPARE(h.recording.portId(QStringLiteral("2")), QStringLiteral("p2"));

    // A changed description: a new port record with the same id, at the time of the batch.
    h.pane(QStringLiteral("1")).info.settings = QStringLiteral("9600 7E1");
    // With this event in the batch the new port record is dated base + 11000, although the poll
    // runs at base + 20000.
    a.recordTx("3", {}, kBase + 11000);
    h.now = kBase + 20000;
    h.recording.pollNow(false, {}, true);

    // An unchanged poll writes nothing.
    const qint64 size = QFileInfo(path).size();
    const int progressed = h.progressed;
    h.now = kBase + 25000;
    // Neither a line nor a progress signal may come from a poll without news. Otherwise an idle
    // recording would grow with the timer.
    QVERIFY(!h.recording.pollNow(false, {}, true));
    QCOMPARE(QFileInfo(path).size(), size);
    QCOMPARE(h.progressed, progressed);

    // The pane goes away (without draining), then comes back with its record.
    std::unique_ptr<SessionRecorder> kept = h.detach(QStringLiteral("2"));
    // The removal is written as a note for p2 at the time of this poll, since there is no other
    // item to take the time from.
    h.now = kBase + 30000;
    h.recording.pollNow(false, {}, true);
    // Recorded while the pane is out of the list, so it can only be written once the pane is back.
    kept->recordTx("4", {}, kBase + 35000);
    h.attach(QStringLiteral("2"), QStringLiteral("B again"), std::move(kept));
    h.now = kBase + 40000;
    h.recording.pollNow(false, {}, true);

    // A third pane is p3; a pane without a record only gets its port record.
    h.panes.push_back(std::make_unique<Harness::Pane>());
    h.panes.back()->key = QStringLiteral("3");
    h.panes.back()->info = portInfo(QStringLiteral("C"));
    h.now = kBase + 50000;
    h.recording.pollNow(false, {}, true);
    QCOMPARE(h.recording.portId(QStringLiteral("3")), QStringLiteral("p3"));
    QVERIFY(h.recording.stop(QStringLiteral("stopped")));

    const ReadBack r = readBack(path);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    const auto t = [](qint64 offset) { return QString::number(kBase + offset); };
    // The pane that came back keeps id p2, but its cursor starts over, so the events at 100 and
    // 200 are written a second time. Its port record is dated base + 30000, like the removal note
    // before it, and not base + 100, so it does not step back in time.
    QCOMPARE(
        r.briefs,
        QStringList({"header 1 [p1] ", "port p2 @" + t(100) + " B 115200 8N1",
                     "tx p2 @" + t(100) + " 31", "tx p2 @" + t(200) + " 32",
                     "port p1 @" + t(11000) + " A 9600 7E1", "tx p1 @" + t(11000) + " 33",
                     "note p2 @" + t(30000) + " Port removed from the window",
                     "port p2 @" + t(30000) + " B again 115200 8N1", "tx p2 @" + t(100) + " 31",
                     "tx p2 @" + t(200) + " 32", "tx p2 @" + t(35000) + " 34",
                     "port p3 @" + t(50000) + " C 115200 8N1", "end @" + t(50000) + " stopped"}));
    const QString jq = checkWithJq(path);
    QVERIFY2(jq.isEmpty(), qPrintable(jq));
}

void TestSessionRecording::missedEventsInTheFile()
{
    testsupport::TempFolder folder;
    Harness h;
    SessionRecorder &a = h.add(QStringLiteral("1"), QStringLiteral("A"), 10 * 141);
    const QString path = folder.filePath(QStringLiteral("missed.vynlog"));
    QVERIFY(h.recording.start(h.options(path)));
    for (int i = 1; i <= 24; ++i)
        a.recordTx("x", {}, kBase + i * 10);
    // The port was known from the start with nothing taken, and one late poll finds events 15 to
    // 24. The missing 1 to 14 become one note with the time of event 15, base + 150.
    h.now = kBase + 100000;
    h.recording.pollNow(false, {}, true);
    const ReadBack r = readBack(path);
    // The header, the note and the ten events still held.
    QCOMPARE(r.briefs.size(), 1 + 1 + 10);
    QCOMPARE(r.briefs.at(1),
             QStringLiteral("note p1 @%1 Recording missed 14 event(s): the port moved faster "
                            "than the file.")
                 .arg(kBase + 150));
    QCOMPARE(r.briefs.at(2), QStringLiteral("tx p1 @%1 78").arg(kBase + 150));
}

void TestSessionRecording::partPaths_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("expected");
    QTest::newRow("part 1") << "logs/run.vynlog" << 1 << "logs/run.vynlog";
    // Any number below 2 gives the base path unchanged.
    QTest::newRow("part 0") << "logs/run.vynlog" << 0 << "logs/run.vynlog";
    QTest::newRow("part 2") << "logs/run.vynlog" << 2 << "logs/run-part2.vynlog";
    QTest::newRow("no suffix") << "logs/run" << 3 << "logs/run-part3";
    // The part goes before the last suffix of the file name, so "a.b" stays together.
    QTest::newRow("two suffixes") << "/data/a.b.vynlog" << 12 << "/data/a.b-part12.vynlog";
    QTest::newRow("no folder") << "rec.vynlog" << 2 << "rec-part2.vynlog";
    // Dots are looked for in the file name alone. A search over the whole path would split it
    // inside the folder "x.y".
    QTest::newRow("dot in folder") << "/x.y/rec" << 2 << "/x.y/rec-part2";
}

void TestSessionRecording::partPaths()
{
    QFETCH(QString, base);
    QFETCH(int, part);
    QFETCH(QString, expected);
    QCOMPARE(SessionRecording::partPath(base, part), expected);
}

void TestSessionRecording::existingParts()
{
    testsupport::TempFolder folder;
    // The first three names belong to run.vynlog. The next ones miss by one trait each: letter
    // case, no number, something after the number, an extra suffix, a longer stem or no suffix.
    // The name "-part2" would match an empty stem, which the check with a bare folder path at the
    // end has to rule out.
    const QStringList names = {"run.vynlog",
                               "run-part2.vynlog",
                               "run-part17.vynlog",
                               "RUN-part3.vynlog",
                               "run-part4.VYNLOG",
                               "run-part.vynlog",
                               "run-part5x.vynlog",
                               "run-part6.vynlog.bak",
                               "xrun-part7.vynlog",
                               "run-part8",
                               ".h-part2.vynlog",
                               ".h.vynlog",
                               "bare",
                               "bare-part3",
                               "bare-part3.vynlog",
                               "-part2"};
    for (const QString &name : names)
        QVERIFY(!folder.writeFile(name, "x").isEmpty());
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("run-part9.vynlog"))); // a folder

    auto found = [&folder](const QString &base) {
        // An empty list gives an empty first entry through value(0), so the lambda also serves
        // bases that have no files.
        QStringList list = SessionRecording::existingParts(folder.filePath(base));
        // Listing order is the folder's; the base path comes first.
        const QString first = list.value(0);
        // Sorting is by text, so part17 comes before part2, and the base comes last because a
        // hyphen sorts before a dot.
        list.sort();
        return std::make_pair(first, list);
    };
    const auto run = found(QStringLiteral("run.vynlog"));
    QCOMPARE(run.first, folder.filePath("run.vynlog"));
    // Case matters on this file system: RUN-part3 and .VYNLOG belong to other recordings.
    QCOMPARE(run.second,
             QStringList({folder.filePath("run-part17.vynlog"), folder.filePath("run-part2.vynlog"),
                          folder.filePath("run.vynlog")}));
    // The leading dot is part of the name here and not the start of a suffix, so the stem is ".h".
    QCOMPARE(found(QStringLiteral(".h.vynlog")).second,
             QStringList({folder.filePath(".h-part2.vynlog"), folder.filePath(".h.vynlog")}));
    // A base without a suffix takes parts without one, so bare-part3.vynlog stays out.
    QCOMPARE(found(QStringLiteral("bare")).second,
             QStringList({folder.filePath("bare"), folder.filePath("bare-part3")}));
    // The base itself need not exist.
    QCOMPARE(found(QStringLiteral("run-part8.x")).second, QStringList());
    QCOMPARE(found(QStringLiteral("none.vynlog")).second, QStringList());
    // A folder path has no name to match: nothing in it is a part.
    QCOMPARE(SessionRecording::existingParts(folder.path() + QLatin1Char('/')), QStringList());
}

void TestSessionRecording::rotation_data()
{
    QTest::addColumn<qint64>("partBytes");
    QTest::addColumn<int>("parts");
    // The four polls are equally large, and two of them bring a file past 3000 bytes. Polls 1 and
    // 2 fill part 1, polls 3 and 4 fill part 2, and stop writes into part 3.
    QTest::newRow("3000 bytes") << qint64(3000) << 3;
    QTest::newRow("never split") << qint64(0) << 1;
    QTest::newRow("negative is never") << qint64(-3000) << 1;
}

void TestSessionRecording::rotation()
{
    QFETCH(qint64, partBytes);
    QFETCH(int, parts);
    testsupport::TempFolder folder;
    Harness h;
    SessionRecorder &a = h.add(QStringLiteral("1"), QStringLiteral("A"));
    const QString base = folder.filePath(QStringLiteral("logs/run.vynlog"));
    QVERIFY(h.recording.start(h.options(base, partBytes)));

    // Three polls of about 2 kB each; with 3000 bytes a part ends after its second poll's
    // batch, so the third poll's data starts part 2... and part 3 starts at the fourth.
    int events = 0;
    for (int poll = 0; poll < 4; ++poll) {
        // The times go on over all polls and into the final flush, so no two events share a time.
        for (int i = 0; i < 8; ++i)
            a.recordTx(QByteArray(100, char('a' + poll)), {}, kBase + 1000 * ++events);
        h.now = kBase + 1000 * events + 5000;
        h.recording.pollNow(false, {}, true);
    }
    // Stop writes what is left into the current part, however large.
    for (int i = 0; i < 40; ++i)
        a.recordTx(QByteArray(100, 'z'), {}, kBase + 1000 * ++events);
    h.now = kBase + 1000 * events + 5000;
    // The 40 events are 8000 hex digits alone, well past the part size, and still go into one
    // file: stop does not split.
    QVERIFY(h.recording.stop(QStringLiteral("stopped")));
    QCOMPARE(h.recording.parts().size(), parts);
    QCOMPARE(h.log.size(), parts + 1); // start, each new part, stop
    QVERIFY(!QFileInfo::exists(SessionRecording::partPath(base, parts + 1)));

    qint64 total = 0;
    int dataLines = 0;
    for (int part = 1; part <= parts; ++part) {
        const QString path = SessionRecording::partPath(base, part);
        QCOMPARE(h.recording.parts().at(part - 1), path);
        // Adds up the real sizes on disk, to compare with bytesWritten, which counts over all
        // parts and not just the current one.
        total += QFileInfo(path).size();
        const ReadBack r = readBack(path);
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        const QString jq = checkWithJq(path);
        QVERIFY2(jq.isEmpty(), qPrintable(jq));
        const QJsonObject header = r.records.first();
        QCOMPARE(header.value("part").toInt(), part);
        // Later parts repeat the start of the whole recording, not the time at which they were
        // opened.
        QCOMPARE(header.value("startedAt").toInteger(), kBase);
        // The link is a bare file name without a folder, so a set of parts can be moved together.
        // The first part has no such link and reads as an empty string.
        QCOMPARE(header.value("previous").toString(),
                 part == 1 ? QString()
                           : QFileInfo(SessionRecording::partPath(base, part - 1)).fileName());
        const QJsonObject end = r.records.last();
        QCOMPARE(end.value("type").toString(), QStringLiteral("end"));
        if (part < parts) {
            QCOMPARE(end.value("reason").toString(), QStringLiteral("rotated"));
            QCOMPARE(end.value("next").toString(),
                     QFileInfo(SessionRecording::partPath(base, part + 1)).fileName());
            QVERIFY(QFileInfo(path).size() >= 3000);
        } else {
            QCOMPARE(end.value("reason").toString(), QStringLiteral("stopped"));
            QVERIFY(!end.contains("next"));
        }
        // Leaves out the header and the end record. Over all parts this has to come to 4 * 8 + 40
        // = 72 events, so none is lost or doubled where a part changes. It also shows that a new
        // part does not repeat port records, since its header lists the ports.
        dataLines += r.records.size() - 2;
    }
    QCOMPARE(dataLines, events);
    QCOMPARE(h.recording.bytesWritten(), total);
    QCOMPARE(h.recording.currentPath(), SessionRecording::partPath(base, parts));
}

void TestSessionRecording::nextPartExists()
{
    testsupport::TempFolder folder;
    Harness h;
    SessionRecorder &a = h.add(QStringLiteral("1"), QStringLiteral("A"));
    const QString base = folder.filePath(QStringLiteral("rec.vynlog"));
    // Only the file at the start path may be replaced. A file in the way of a later part belongs
    // to someone else and ends the recording instead.
    const QString next = folder.writeFile(QStringLiteral("rec-part2.vynlog"), "someone else's\n");
    QVERIFY(h.recording.start(h.options(base, 1000)));
    // 1000 bytes become 2000 hex digits, so this one poll fills the part and has to open the next
    // within the same call.
    a.recordTx(QByteArray(1000, 'x'), {}, kBase + 10);
    h.now = kBase + 2000;
    QVERIFY(!h.recording.pollNow(false, {}, true));
    QVERIFY(!h.recording.isActive());
    QCOMPARE(h.log, QStringList({"state",
                                 "failed: Could not start the next part: " +
                                     QDir::toNativeSeparators(next) + " already exists.",
                                 "state"}));
    const ReadBack r = readBack(base);
    // The first file is still closed properly, with the reason "error" and no next name, so a
    // reader does not look for a part that was not written by this recording.
    QCOMPARE(r.briefs.last(), QStringLiteral("end @%1 error").arg(kBase + 2000));
    QCOMPARE(testsupport::TempFolder::readFile(next), QByteArray("someone else's\n"));
    QCOMPARE(h.recording.bytesWritten(), QFileInfo(base).size());
    QVERIFY(!h.recording.stop(QStringLiteral("stopped")));
}

void TestSessionRecording::timerAndFollowUpPolls()
{
    testsupport::TempFolder folder;
    Harness h;
    // An empty function switches from the test's clock back to the real one, because this test
    // waits for a real timer.
    h.recording.setClock({}); // the program clock
    SessionRecorder &a = h.add(QStringLiteral("1"), QStringLiteral("A"), 16 * 1024 * 1024);
    SessionRecorder &b = h.add(QStringLiteral("2"), QStringLiteral("B"), 16 * 1024 * 1024);
    const QString path = folder.filePath(QStringLiteral("t.vynlog"));
    QVERIFY(h.recording.start(h.options(path)));

    // The 250 ms timer picks up new traffic.
    a.recordTx("tick", {}, SessionClock::nowUs());
    // Sent data is never held open, so the first tick after it can write it. The long wait only
    // matters when the timer fails.
    QVERIFY(testsupport::waitUntil([&h] { return h.progressed == 1; }, 5000));
    QCOMPARE(readBack(path).briefs.size(), 2);

    // A backlog of 3 MiB is written 1 MiB per poll by zero-delay follow-ups, which are
    // posted events: delivering only those proves no timer tick was needed.
    const qint64 t0 = SessionClock::nowUs() - 2000000;
    for (int i = 0; i < 768; ++i) {
        (i % 2 ? b : a).recordTx(QByteArray(4096, 'q'), {}, t0 + i);
    }
    // Progress is compared with this count, because the timer has already added one.
    const int before = h.progressed;
    h.recording.poll();
    // The first poll writes 256 events of 4096 bytes, exactly 1 MiB, and two follow-ups write the
    // rest. The bound of 20 rounds ends the loop if a follow-up is not posted.
    for (int i = 0; i < 20 && readBack(path).briefs.size() < 2 + 768; ++i)
        QCoreApplication::sendPostedEvents(&h.recording);
    QCOMPARE(readBack(path).briefs.size(), 2 + 768);
    // Three batches for 3 MiB. More would mean smaller batches or polls without data, fewer that
    // the 1 MiB limit was passed.
    QCOMPARE(h.progressed - before, 3);
    QVERIFY(h.recording.stop(QStringLiteral("stopped")));
    const QString jq = checkWithJq(path);
    QVERIFY2(jq.isEmpty(), qPrintable(jq));
}

void TestSessionRecording::deletedPart()
{
    testsupport::TempFolder folder;
    Harness h;
    h.add(QStringLiteral("1"), QStringLiteral("A"));
    const QString path = folder.filePath(QStringLiteral("gone.vynlog"));
    QVERIFY(h.recording.start(h.options(path)));
    // On this kind of system an open file can still be written after it was renamed, so no write
    // error would show the loss. The poll has to look for the path itself, and does so even with
    // nothing to write.
    QVERIFY(QFile::rename(path, folder.filePath(QStringLiteral("moved.vynlog"))));
    QVERIFY(!h.recording.pollNow(false, {}, true));
    QCOMPARE(h.log,
             QStringList({"state",
                          "failed: " + QDir::toNativeSeparators(path) +
                              " is gone: it was deleted or moved while it was being recorded.",
                          "state"}));
    QVERIFY(!h.recording.isActive());
    QVERIFY(!h.recording.stop(QStringLiteral("stopped")));
}

void TestSessionRecording::stopWritesEverythingHeld_data()
{
    QTest::addColumn<qint64>("clockAtStop");
    QTest::addColumn<qint64>("endTime");
    // The end record takes the clock when it is ahead of the last item. Otherwise it takes the
    // time of that item, here the bookmark at 700, so the end is not dated before the content.
    QTest::newRow("clock ahead") << kBase + 900 << kBase + 900;
    QTest::newRow("clock behind the last item") << kBase + 100 << kBase + 700;
}

void TestSessionRecording::stopWritesEverythingHeld()
{
    QFETCH(qint64, clockAtStop);
    QFETCH(qint64, endTime);
    testsupport::TempFolder folder;
    Harness h;
    SessionRecorder &a = h.add(QStringLiteral("1"), QStringLiteral("A"));
    const QString path = folder.filePath(QStringLiteral("s.vynlog"));
    QVERIFY(h.recording.start(h.options(path)));
    a.recordTx("1", {}, kBase + 50);
    a.recordRx("2", {}, kBase + 600); // open: the clock has not moved on
    h.recording.addBookmark(bookmark("b1", kBase + 700));
    // The received data is 50 µs old and open, and the bookmark at 700 lies behind it. Only the
    // header and the sent event are in the file after this poll.
    h.now = kBase + 650;
    h.recording.pollNow(false, {}, true);
    QCOMPARE(readBack(path).briefs.size(), 2);

    // In the second row this sets the clock back from 650 to 100, as when the system time is
    // corrected.
    h.now = clockAtStop;
    QVERIFY(h.recording.stop(QStringLiteral("stopped")));
    QVERIFY(!h.recording.isActive());
    QCOMPARE(readBack(path).briefs,
             QStringList({"header 1 [p1] ", QStringLiteral("tx p1 @%1 31").arg(kBase + 50),
                          QStringLiteral("rx p1 @%1 32").arg(kBase + 600),
                          QStringLiteral("bm b1 @%1").arg(kBase + 700),
                          QStringLiteral("end @%1 stopped").arg(endTime)}));
    QCOMPARE(h.log, QStringList({"state", "state"}));
    QCOMPARE(h.recording.bytesWritten(), QFileInfo(path).size());
    QVERIFY(!h.recording.stop(QStringLiteral("stopped")));
    // A bookmark that comes after the stop must do no harm, and the path of the last file can
    // still be asked for.
    h.recording.addBookmark(bookmark("b2", kBase));
    QCOMPARE(h.recording.currentPath(), path);
}

void TestSessionRecording::writeFailure_data()
{
    QTest::addColumn<bool>("inStop");
    QTest::newRow("poll") << false;
    QTest::newRow("final flush of stop") << true;
}

void TestSessionRecording::writeFailure()
{
    QFETCH(bool, inStop);
    testsupport::TempFolder folder;
    Harness h;
    SessionRecorder &a = h.add(QStringLiteral("1"), QStringLiteral("A"));
    const QString path = folder.filePath(QStringLiteral("big.vynlog"));
    QVERIFY(h.recording.start(h.options(path)));
    const qint64 headerSize = QFileInfo(path).size();
    h.log.clear();
    {
        // Files cannot grow past this size while the object lives. In the poll row 100 bytes still
        // fit, so the batch is cut off in the middle; in the stop row not even the end record
        // fits.
        testsupport::FileSizeLimit limit(rlim_t(headerSize + (inStop ? 0 : 100)));
        QVERIFY(limit.ok());
        if (!inStop) {
            for (int i = 0; i < 20; ++i)
                a.recordTx(QByteArray(500, 'w'), {}, kBase + i);
            h.now = kBase + 5000;
            QVERIFY(!h.recording.pollNow(false, {}, true));
            // The failed poll has already ended the recording, so there is nothing left to stop.
            QVERIFY(!h.recording.stop(QStringLiteral("stopped")));
        } else {
            QVERIFY(!h.recording.stop(QStringLiteral("stopped")));
        }
    }
    QVERIFY(!h.recording.isActive());
    // One failure and one state change, no matter whether the poll or the stop ran into the limit.
    QCOMPARE(h.log.size(), 2);
    // The system's reason, though the first write of the part came back short without one.
    QCOMPARE(h.log.at(0), "failed: Could not write " + QDir::toNativeSeparators(path) + ": " +
                              qt_error_string(EFBIG));
    QCOMPARE(h.log.at(1), QStringLiteral("state"));
    // No end record; what reached the file is what bytesWritten reports.
    const QByteArray bytes = testsupport::TempFolder::readFile(path);
    QVERIFY(!bytes.contains("\"type\":\"end\""));
    // Part of a batch may have reached the disk, so the count has to follow the bytes that were
    // really written and not those that were handed over.
    QCOMPARE(h.recording.bytesWritten(), bytes.size());
}

void TestSessionRecording::destructorEndsQuietly()
{
    testsupport::TempFolder folder;
    const QString path = folder.filePath(QStringLiteral("d.vynlog"));
    QStringList log;
    {
        Harness h;
        SessionRecorder &a = h.add(QStringLiteral("1"), QStringLiteral("A"));
        QVERIFY(h.recording.start(h.options(path)));
        a.recordTx("1", {}, kBase + 5);
        h.now = kBase + 80;
        h.log.clear();
        // The signal goes to a list outside the block, since the harness's own log is gone when it
        // can be checked. The context object is destroyed after the recording, so a signal from
        // the destructor would still arrive here.
        QObject::connect(&h.recording, &SessionRecording::stateChanged, &h.context,
                         [&log] { log += QStringLiteral("state"); });
    }
    QVERIFY(log.isEmpty());
    // The destructor does not poll: what was held stays out, the end record goes in.
    QCOMPARE(readBack(path).briefs,
             QStringList({"header 1 [p1] ", QStringLiteral("end @%1 closed").arg(kBase + 80)}));
}

void TestSessionRecording::drainTakesOpenEvents()
{
    testsupport::TempFolder folder;
    Harness h;
    SessionRecorder &a = h.add(QStringLiteral("1"), QStringLiteral("A"));
    SessionRecorder &b = h.add(QStringLiteral("2"), QStringLiteral("B"));
    const QString path = folder.filePath(QStringLiteral("drain.vynlog"));
    QVERIFY(h.recording.start(h.options(path)));
    a.recordRx("a", {}, kBase + 100); // open
    b.recordRx("b", {}, kBase + 50);  // open, earlier
    // Larger than the 1 MiB of one batch, so the event after it needs another round. Draining has
    // to go on until the port has nothing left.
    a.recordTx(QByteArray(2 * 1048576, 'x'), {}, kBase + 200);
    a.recordRx("c", {}, kBase + 300); // open
    h.now = kBase + 400;
    h.recording.drainPorts({QStringLiteral("1")});
    // The header and the three events of the drained port. The other port's open event at 50 is
    // earlier but does not hold them back.
    QCOMPARE(readBack(path).briefs.size(), 1 + 3);
    QCOMPARE(readBack(path).briefs.last(), QStringLiteral("rx p1 @%1 63").arg(kBase + 300));
    // b's own open event is still held.
    h.now = kBase + 5000;
    // The other port's event is now 4950 µs old and finished. It ends up behind later times, which
    // is the price of draining a port at once.
    h.recording.pollNow(false, {}, true);
    QCOMPARE(readBack(path).briefs.last(), QStringLiteral("rx p2 @%1 62").arg(kBase + 50));
}

void TestSessionRecording::readBackThroughTheReplayReader()
{
    // A recording over several parts with held data, a peer, a port change, a port that
    // appears late and misses events, and bookmarks, read back part by part along the
    // chain of "next" names by the replay indexer and reader.
    testsupport::TempFolder folder;
    Harness h;
    SessionRecorder &a = h.add(QStringLiteral("1"), QStringLiteral("A"));
    SessionRecorder &b = h.add(QStringLiteral("2"), QStringLiteral("B"));
    const QString peer = QStringLiteral("10.0.0.9:4001");
    // Built by hand next to the traffic and in the same order as the file, so the comparison at
    // the end covers order, ports, kinds and payloads together.
    QStringList expected; // "t port kind peer payload" of every event, in file order
    const auto expect = [&expected](qint64 t, const QString &port, int kind, const QString &p,
                                    const QString &payload) {
        expected += QStringLiteral("%1 %2 %3 %4 %5").arg(t).arg(port).arg(kind).arg(p, payload);
    };
    a.recordTx("hello", {}, kBase - 5000);
    expect(kBase - 5000, "p1", 1, {}, "68656C6C6F");
    b.recordRx(QByteArray::fromHex("00FF"), peer, kBase - 4500);
    expect(kBase - 4500, "p2", 0, peer, "00FF");
    SessionRecording::Options o = h.options(folder.filePath(QStringLiteral("chain.vynlog")), 2500);
    // This bookmark is 1000 µs later than the first held event, so it goes into the file with the
    // held data.
    o.bookmarks = {bookmark("b1", kBase - 4000, QStringLiteral("p2"))};
    QVERIFY(h.recording.start(o));

    SessionRecorder *c = nullptr;
    for (int poll = 0; poll < 6; ++poll) {
        const qint64 t = kBase + 100000 * (poll + 1);
        a.recordTx(QByteArray(300, char('a' + poll)), {}, t);
        expect(t, "p1", 1, {}, QString(QByteArray(300, char('a' + poll)).toHex().toUpper()));
        b.recordRx(QByteArray(300, char('A' + poll)), peer, t + 1);
        expect(t + 1, "p2", 0, peer, QString(QByteArray(300, char('A' + poll)).toHex().toUpper()));
        if (poll == 2)
            h.recording.addBookmark(bookmark("b5", t + 2));
        // Changed once, and exactly one port change is expected over the whole chain. Parts
        // started later must carry the new settings in their headers without a further port
        // record.
        if (poll == 3)
            h.pane(QStringLiteral("1")).info.settings = QStringLiteral("9600 7E1");
        if (poll == 4) {
            // This record has lost 14 of its 24 events before the recording first sees it. A port
            // that appears late starts at its oldest held event, so no note about the 14 is
            // expected.
            c = &h.add(QStringLiteral("3"), QStringLiteral("C"), 10 * 141);
            for (int i = 1; i <= 24; ++i)
                c->recordTx("c", {}, t + 10 + i);
            for (int i = 15; i <= 24; ++i)
                expect(t + 10 + i, "p3", 1, {}, "63");
        }
        if (poll == 5) {
            // 30 further events push the record on to 45 to 54, while the cursor stands at 24.
            // Events 25 to 44 are missed, which makes 20, and the note has the time of event 45.
            for (int i = 25; i <= 54; ++i)
                c->recordTx("d", {}, t + 10 + i);
            expect(t + 10 + 45, "p3", 2, {},
                   "Recording missed 20 event(s): the port moved faster than the file.");
            for (int i = 45; i <= 54; ++i)
                expect(t + 10 + i, "p3", 1, {}, "64");
        }
        // Far enough ahead for the received data at t + 1 to be finished, so each poll writes its
        // whole round.
        h.now = t + 50000;
        h.recording.pollNow(false, {}, true);
    }
    QVERIFY(h.recording.stop(QStringLiteral("stopped")));
    const int parts = int(h.recording.parts().size());
    // With fewer parts the chain would have no middle part, which is the one that has both a
    // previous and a next name.
    QVERIFY(parts >= 3);

    QStringList events;
    QStringList bookmarks;
    QStringList changes;
    QString path = o.path;
    QString previous;
    for (int part = 1; !path.isEmpty(); ++part) {
        // Stops a chain that is too long or runs in a circle, before the lookup of the part goes
        // past the list.
        QVERIFY(part <= parts);
        QCOMPARE(path, h.recording.parts().at(part - 1));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        ReplayIndex index;
        ReplayIndexer indexer(&file, &index);
        // The work is done in the condition: each step handles a slice of the file until there is
        // nothing left to index.
        while (indexer.step(1 << 20)) {
        }
        QVERIFY2(indexer.error().isEmpty(), qPrintable(indexer.error()));
        QCOMPARE(index.unreadableLines, 0);
        QCOMPARE(index.skippedLines, 0);
        // No port had to be guessed from an event, so each one was introduced by a header or a
        // port record first.
        QCOMPARE(index.impliedPorts, 0);
        QVERIFY(index.header.recording);
        QCOMPARE(index.header.part, part);
        QCOMPARE(index.header.previous, previous);
        QCOMPARE(index.header.startedAt, kBase);
        QVERIFY(index.ended);
        for (const ReplayBookmark &bm : index.bookmarks)
            bookmarks += QStringLiteral("%1 %2 %3").arg(bm.id).arg(bm.t).arg(bm.port);
        for (const ReplayPortChange &change : index.portChanges)
            changes += index.ports.at(change.port).id + QLatin1Char(' ') + change.info.settings;

        // The reader takes over its device, so it gets a file object of its own instead of the one
        // that the indexer was given.
        auto device = std::make_unique<QFile>(path);
        QVERIFY(device->open(QIODevice::ReadOnly));
        ReplayReader reader(std::move(device), &index);
        ReplayEvent e;
        while (reader.peek(&e)) {
            const QString payload =
                e.event.kind == 2 ? e.event.text : QString(e.event.data.toHex().toUpper());
            // An event without a known port shows as "?", which matches no expected line and so
            // fails the comparison.
            events += QStringLiteral("%1 %2 %3 %4 %5")
                          .arg(e.event.tUs)
                          .arg(e.port >= 0 ? index.ports.at(e.port).id : QStringLiteral("?"))
                          .arg(e.event.kind)
                          .arg(e.event.peer, payload);
            // Peek leaves the event in place, and without this the loop would return the same
            // event forever.
            reader.pop();
        }
        QCOMPARE(index.endReason,
                 part < parts ? QStringLiteral("rotated") : QStringLiteral("stopped"));
        previous = QFileInfo(path).fileName();
        // The next name has no folder, so it is looked up beside the current file. An empty name
        // ends the loop.
        path = index.endNext.isEmpty() ? QString() : QFileInfo(path).dir().filePath(index.endNext);
    }
    QCOMPARE(previous, QFileInfo(h.recording.parts().last()).fileName()); // whole chain read
    QCOMPARE(events, expected);
    // Bookmark b5 was added in the third round at t + 2, which is base + 300002. It has no port,
    // hence the blank at the end.
    QCOMPARE(bookmarks, QStringList({QStringLiteral("b1 %1 p2").arg(kBase - 4000),
                                     QStringLiteral("b5 %1 ").arg(kBase + 300002)}));
    QCOMPARE(changes, QStringList({"p1 9600 7E1"}));
}

PELORIN_TEST_MAIN(TestSessionRecording)
#include "tst_session_recording.moc"
