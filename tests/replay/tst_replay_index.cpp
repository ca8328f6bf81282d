/*
 * Checks how ReplayIndexer scans a recorded log and fills a ReplayIndex. Logs are built as bytes
 * from line helpers and indexed, then the counts, ports, bookmarks and checkpoints are compared;
 * some cases step the indexer by hand to look at the index between steps. The index is the shared
 * state: a later indexer given the same one carries on from indexedTo, which is how a growing file
 * is handled. The finished checkpoints answer lookups by ordinal, by time and for a prefill start.
 */
#include "replay/replay_index.h"
#include "replay_fixture.h"
#include "support/test_support.h"

#include <QApplication>
#include <QFile>
#include <QRandomGenerator>

using namespace replayfixture;

namespace {
QList<qint64> ordinals(const ReplayIndex &x)
{
    QList<qint64> out;
    for (const ReplayCheckpoint &c : x.checkpoints)
        out.append(c.ordinal);
    return out;
}
// These are play times, which never go back, and not always the times written in the events.
QList<qint64> times(const ReplayIndex &x)
{
    QList<qint64> out;
    for (const ReplayCheckpoint &c : x.checkpoints)
        out.append(c.t);
    return out;
}
QStringList ids(const QList<SessionExport::PortInfo> &ports)
{
    QStringList out;
    for (const auto &p : ports)
        out.append(p.id);
    return out;
}
} // namespace

class TestReplayIndex : public QObject
{
    Q_OBJECT

private slots:
    void emptyFile()
    {
        auto b = buffer({});
        ReplayIndex x;
        ReplayIndexer indexer(b.get(), &x);
        // False means that nothing is left to read. An empty file gets there on the first step,
        // without an error.
        QVERIFY(!indexer.step(100));
        QVERIFY(indexer.done());
        QVERIFY(indexer.error().isEmpty());
        QVERIFY(x.checkpoints.empty());
        QCOMPARE(x.eventCount, 0);
        QVERIFY(!x.header.present);
        QCOMPARE(x.activity(240), QList<qint64>(240, 0));
        // With no checkpoint to find, the lookup gives one with every field 0, which is the start
        // of the file.
        const ReplayCheckpoint c = x.checkpointAtOrBefore(5);
        QCOMPARE(c.offset + c.ordinal + c.t + c.bytes, 0);
        // There is no size to divide by, yet progress is complete and not NaN.
        QCOMPARE(indexer.progress(), 1.0);
    }

    void cutOnlyLine()
    {
        // A line cut in the middle is a truncated tail, not an unreadable line. indexedTo stays at
        // its start, so it can be read again once the rest has arrived.
        const ReplayIndex x = indexOf(QByteArray("{\"t\":1,\"port\":\"p1\",\"di"));
        QVERIFY(x.truncatedTail);
        QCOMPARE(x.indexedTo, 0);
        QCOMPARE(x.unreadableLines, 0);
        // A last line without "\n" that parses is taken like any other.
        const QByteArray whole = eventLine(1, "p1", 0, "A");
        const ReplayIndex y = indexOf(whole.left(whole.size() - 1));
        QVERIFY(!y.truncatedTail);
        QCOMPARE(y.eventCount, 1);
        QCOMPARE(y.indexedTo, whole.size() - 1);
    }

    void portsAndHeaders()
    {
        // Data only: every port implied, in order of first appearance, label = id.
        ReplayIndex x = indexOf(eventLine(1, "p2", 0, "a") + eventLine(2, "p1", 1, "b") +
                                eventLine(3, "p2", 2, "n"));
        QCOMPARE(ids(x.ports), QStringList({"p2", "p1"}));
        QCOMPARE(x.ports[0].label, QStringLiteral("p2"));
        QCOMPARE(x.impliedPorts, 2);
        QCOMPARE(x.portEvents, QList<qint64>({2, 1}));
        QCOMPARE(x.portIndex("p1"), 1);
        QCOMPARE(x.portIndex("p9"), -1);

        // A port record before the header stays first; a second header only adds ports;
        // port records of known ports are changes at the current event count.
        SessionExport::PortInfo changed = port("p1");
        changed.settings = QStringLiteral("9600 7E1");
        const QByteArray content =
            Vynlog::portLine(port("p3"), 0).toUtf8() + '\n' + header({port("p1"), port("p2")}) +
            Vynlog::portLine(changed, 0).toUtf8() + '\n' + eventLine(5, "p1", 0, "x") +
            eventLine(6, "p2", 0, "y") + Vynlog::portLine(changed, 7).toUtf8() + '\n' +
            header({port("p2"), port("p4")}) + eventLine(8, "p4", 1, "z");
        x = indexOf(content);
        QVERIFY(x.header.present);
        // The header keeps its own list; p3 and p4 appear only in the merged table.
        QCOMPARE(ids(x.header.ports), QStringList({"p1", "p2"}));
        QCOMPARE(ids(x.ports), QStringList({"p3", "p1", "p2", "p4"}));
        QCOMPARE(x.ports[1].settings, port("p1").settings); // the table keeps the first
        // This is the second header: its ports are merged, but the line itself counts as skipped.
        QCOMPARE(x.skippedLines, 1);
        QCOMPARE(x.impliedPorts, 0);
        QCOMPARE(x.portChanges.size(), 2);
        // The ordinal is the number of events before the change: none for the first, two (times 5
        // and 6) for the second. port is an index into x.ports, where p1 comes after p3.
        QCOMPARE(x.portChanges[0].ordinal, 0);
        QCOMPARE(x.portChanges[0].port, 1);
        QCOMPARE(x.portChanges[0].info.settings, changed.settings);
        QCOMPARE(x.portChanges[1].ordinal, 2);
        QCOMPARE(x.portChanges[1].t, 7);
        QCOMPARE(x.portEvents, QList<qint64>({0, 1, 1, 1}));

        // A header after the first event is repeated, not copied.
        x = indexOf(eventLine(1, "p1", 0, "a") + header({port("p1"), port("p5")}));
        QVERIFY(!x.header.present);
        QCOMPARE(x.skippedLines, 1);
        QCOMPARE(ids(x.ports), QStringList({"p1", "p5"}));
    }

    void bookmarksAndEnd()
    {
        const ReplayBookmark b1{"b1", 1, {}, "one", {}}, b2{"b2", 2, {}, "two", {}},
            b3{"b3", 3, {}, "three", {}}, b4{"b4", 4, {}, "four", {}};
        auto line = [](const QString &s) { return s.toUtf8() + '\n'; };
        const QByteArray content =
            header({port("p1")}) + line(Vynlog::bookmarkLine(b1)) + eventLine(1, "p1", 0, "a") +
            line(Vynlog::bookmarkLine(b2)) + line(Vynlog::endLine(5, "rotated", "r-part2.vynlog")) +
            eventLine(6, "p1", 0, "b") + line(Vynlog::bookmarksLine({b3}, 9)) +
            line(Vynlog::bookmarkLine(b4)) + line(Vynlog::endLine(9, "stopped", {}));
        const ReplayIndex x = indexOf(content);
        // The snapshot with b3 replaces b1 and b2; b4 comes later and is added to it.
        QCOMPARE(x.bookmarks.size(), 2);
        QCOMPARE(x.bookmarks[0].id, QStringLiteral("b3"));
        QCOMPARE(x.bookmarks[1].id, QStringLiteral("b4"));
        // The last end record wins as a whole. It names no next file, so the name from the first
        // one must not linger.
        QVERIFY(x.ended);
        QCOMPARE(x.endReason, QStringLiteral("stopped"));
        QCOMPARE(x.endNext, QString());
        QCOMPARE(x.eventCount, 2); // events after an end record still count

        // An empty snapshot forgets everything before it.
        const ReplayIndex y =
            indexOf(line(Vynlog::bookmarkLine(b1)) + line(Vynlog::bookmarksLine({}, 1)));
        QVERIFY(y.bookmarks.isEmpty());
    }

    // Bookmarks with missing, repeated and odd ids, growing ids and a snapshot among them,
    // indexed in steps of every size: after each step the list is what normalizing all
    // found so far gives.
    void bookmarksAfterEveryStep()
    {
        QRandomGenerator rng(99);
        auto line = [](const QString &s) { return s.toUtf8() + '\n'; };
        // The empty string is the missing id. b7 and b007 differ as text but not as numbers.
        const QStringList idPool = {QString(), "b1", "b2", "b7", "b007", "x", "b0", "b30"};
        for (int round = 0; round < 40; ++round) {
            QByteArray content = header({port("p1")});
            // Fresh ids start at b40, above every number in the pool, so they keep growing past
            // the ids seen before.
            int grow = 40;
            for (int i = 0; i < 60; ++i) {
                ReplayBookmark b;
                const int pick = int(rng.bounded(idPool.size() + 2));
                b.id = pick < idPool.size() ? idPool.at(pick) : QStringLiteral("b%1").arg(grow++);
                // Twenty possible times for 60 bookmarks make ties certain, so the order among
                // equal times is tested too.
                b.t = qint64(rng.bounded(20));
                b.name = QStringLiteral("m%1").arg(i);
                // About one line in thirty is a snapshot. It holds the same bookmark twice, so
                // replacing the list and handling a repeated id happen together.
                if (rng.bounded(30) == 0)
                    content += line(Vynlog::bookmarksLine({b, b}, 5));
                else
                    content += line(Vynlog::bookmarkLine(b));
                if (rng.bounded(3) == 0)
                    content += eventLine(i, "p1", 0, "a");
            }
            auto device = buffer(content);
            ReplayIndex x;
            ReplayIndexer indexer(device.get(), &x);
            // Odd rounds use budgets from 1 to 400 and even rounds from 1 to 4000, so steps end
            // after few lines as well as after many.
            const qint64 budget = 1 + rng.bounded(round % 2 ? 400 : 4000);
            bool more = true;
            while (more) {
                more = indexer.step(budget);
                // Normalizing everything from scratch is the reference for the list that the
                // indexer keeps up to date. Comparing after each step also catches a difference
                // that a later step would cover up.
                const QList<ReplayBookmark> expected =
                    ReplayBookmarks::normalized(x.foundBookmarks);
                QCOMPARE(x.bookmarks.size(), expected.size());
                for (qsizetype i = 0; i < expected.size(); ++i) {
                    QCOMPARE(x.bookmarks[i].id, expected[i].id);
                    QCOMPARE(x.bookmarks[i].t, expected[i].t);
                    QCOMPARE(x.bookmarks[i].name, expected[i].name);
                }
            }
        }
    }

    void playTimes()
    {
        const ReplayIndex x = indexOf(eventLine(10, "p1", 0, "a") + eventLine(20, "p1", 0, "b") +
                                          eventLine(15, "p1", 0, "c") + eventLine(30, "p1", 0, "d"),
                                      {1, 65536, 0});
        // A play time is the highest time so far: 15 after 20 is raised to 20 and counted as a
        // reversal. The times therefore never fall, which the lookups by time depend on.
        QCOMPARE(times(x), QList<qint64>({10, 20, 20, 30}));
        QCOMPARE(x.timeReversals, 1);
        QCOMPARE(x.firstT, 10);
        QCOMPARE(x.lastT, 30);
        QCOMPARE(x.dataBytes, 4);
        // Strictly before: a time equal to a checkpoint's gives the one before it.
        QCOMPARE(x.checkpointAtOrBeforeTime(30).ordinal, 2);
        // Checkpoints 1 and 2 both have time 20. Starting at 2 would miss event 1, so the lookup
        // goes back to 0.
        QCOMPARE(x.checkpointAtOrBeforeTime(20).ordinal, 0);
        QCOMPARE(x.checkpointAtOrBeforeTime(10).ordinal, 0);
        QCOMPARE(x.checkpointAtOrBeforeTime(5).ordinal, 0);
        QCOMPARE(x.checkpointAtOrBeforeTime(31).ordinal, 3);
        QCOMPARE(x.checkpointAtOrBefore(2).ordinal, 2);
        // By ordinal the match is inclusive, and a value outside the range gives the last or the
        // first checkpoint.
        QCOMPARE(x.checkpointAtOrBefore(99).ordinal, 3);
        QCOMPARE(x.checkpointAtOrBefore(-1).ordinal, 0);
    }

    void checkpoints_data()
    {
        QTest::addColumn<int>("events");
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<qint64>>("expected");
        // A new checkpoint is due after 1024 events or 65536 data bytes, whichever comes first.
        // With 4-byte events the count decides.
        QTest::newRow("small events") << 3000 << 4 << QList<qint64>({0, 1024, 2048});
        // One event of 40000 bytes stays below 65536 and two reach 80000, so every second event
        // gets a checkpoint.
        QTest::newRow("40000-byte events") << 9 << 40000 << QList<qint64>({0, 2, 4, 6, 8});
        // Reaching the limit exactly is enough, so every event gets one.
        QTest::newRow("65536-byte events") << 3 << 65536 << QList<qint64>({0, 1, 2});
    }
    void checkpoints()
    {
        QFETCH(int, events);
        QFETCH(int, size);
        QFETCH(QList<qint64>, expected);
        QByteArray content = header({port("p1")});
        QList<qint64> offsets;
        for (int i = 0; i < events; ++i) {
            // Taken before the line is appended, so it is the byte at which event i starts.
            offsets.append(content.size());
            content += eventLine(100 + i, "p1", i % 2, QByteArray(size, 'x'));
        }
        const ReplayIndex x = indexOf(content, {1024, 65536, 0});
        QCOMPARE(ordinals(x), expected);
        for (const ReplayCheckpoint &c : x.checkpoints) {
            QCOMPARE(c.offset, offsets[c.ordinal]);
            QCOMPARE(c.t, 100 + c.ordinal);
            // Counts the data of the events before the checkpoint, not bytes of the file: ordinal
            // 4 with 40000-byte events gives 160000.
            QCOMPARE(c.bytes, c.ordinal * size);
        }
        QCOMPARE(x.eventCount, events);
        QCOMPARE(x.indexedTo, content.size());
    }

    void prefillStart()
    {
        QByteArray content;
        for (int i = 0; i < 10; ++i)
            content += eventLine(i, "p1", 0, QByteArray(100, 'x'));
        const ReplayIndex x = indexOf(content, {2, 1 << 30, 0}); // checkpoints 0, 2, 4, 6, 8
        // The start is the last checkpoint at least 3 events back: 7 - 3 = 4. One event back gives
        // 6, and 100 would pass the beginning, so the first checkpoint is used.
        QCOMPARE(x.prefillStart(7, 1 << 30, 3).ordinal, 4);
        QCOMPARE(x.prefillStart(7, 1 << 30, 1).ordinal, 6);
        QCOMPARE(x.prefillStart(7, 1 << 30, 100).ordinal, 0);
        // Checkpoint 4 would bring only 600 - 400 = 200 bytes, so the start moves back to 2. The
        // limit that is met first on the way back decides.
        QCOMPARE(x.prefillStart(7, 300, 100).ordinal, 2);  // 600 - 200 >= 300 from checkpoint 6
        // Ordinal 10 is past the last event, so counting starts from all 1000 bytes, and 1000 -
        // 800 = 200 covers the 150.
        QCOMPARE(x.prefillStart(10, 150, 100).ordinal, 8); // at the end the reference is all
        QVERIFY(ReplayIndex().prefillStart(3, 1, 1).ordinal == 0);
    }

    void activity()
    {
        QByteArray same;
        for (int i = 0; i < 5; ++i)
            same += eventLine(42, "p1", 0, "abc");
        ReplayIndex x = indexOf(same);
        // Equal times leave no span to divide into buckets, so all 5 * 3 = 15 bytes land in the
        // first one.
        QCOMPARE(x.activity(4), QList<qint64>({15, 0, 0, 0}));
        QVERIFY(x.activity(0).isEmpty());

        // 1000 bytes each at times 0..99, checkpoint on every event: even buckets.
        QByteArray even;
        for (int i = 0; i < 100; ++i)
            even += eventLine(i * 10, "p1", 0, QByteArray(1000, 'x'));
        x = indexOf(even, {1, 65536, 0});
        const QList<qint64> a = x.activity(10);
        // Sharing bytes out among buckets must neither lose nor double any through rounding.
        QCOMPARE(std::accumulate(a.begin(), a.end(), qint64(0)), x.dataBytes);
        // 100000 bytes in 10 buckets make 10000 each; the margin is one event of 1000 bytes either
        // way.
        for (qint64 v : a)
            QVERIFY2(v >= 9000 && v <= 11000, qPrintable(QString::number(v)));
    }

    void budgetOfOneTakesOneLine()
    {
        const QByteArray content =
            header({port("p1")}) + eventLine(1, "p1", 0, "a") + "\n" + eventLine(2, "p1", 0, "b");
        auto b = buffer(content);
        ReplayIndex x;
        ReplayIndexer indexer(b.get(), &x);
        QList<qint64> seen;
        while (indexer.step(1))
            seen.append(x.indexedTo);
        // A budget smaller than a line still takes the whole line, so the loop gets ahead. The
        // blank line counts as a step, and the step that takes the last line still returns true;
        // the fifth finds the end.
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen.last(), content.size());
        QVERIFY(indexer.done());
        QCOMPARE(x.eventCount, 2);
    }

    void continuesWhenTheFileGrows()
    {
        testsupport::TempFolder folder;
        const QString path = folder.filePath("grow.vynlog");
        const QByteArray first = header({port("p1")}) + eventLine(1, "p1", 0, "a");
        const QByteArray second = eventLine(2, "p1", 0, "bb");
        QFile out(path);
        // Unbuffered, so that each write reaches the file at once and the second handle can read
        // it.
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // The first 10 bytes of the second event imitate a writer caught in the middle of a line.
        out.write(first + second.left(10));
        QFile in(path);
        QVERIFY(in.open(QIODevice::ReadOnly));
        ReplayIndex x;
        {
            ReplayIndexer indexer(&in, &x);
            while (indexer.step(1 << 20)) {
            }
            QVERIFY(indexer.done());
        }
        QVERIFY(x.truncatedTail);
        QCOMPARE(x.indexedTo, first.size());
        QCOMPARE(x.eventCount, 1);
        out.write(second.mid(10) + eventLine(3, "p1", 1, "c"));
        {
            // A new indexer on the same index clears the truncated mark when it is created and
            // goes on from indexedTo, so the half line is read again from its start.
            ReplayIndexer indexer(&in, &x);
            QVERIFY(!x.truncatedTail);
            while (indexer.step(1 << 20)) {
            }
        }
        QVERIFY(!x.truncatedTail);
        QCOMPARE(x.eventCount, 3);
        // 1 + 2 + 1 bytes: the first event is not counted again, and the cut one counts once.
        QCOMPARE(x.dataBytes, 4);
        QCOMPARE(x.unreadableLines, 0);
        QCOMPARE(x.lastT, 3);
    }

    void hostileInputIsCounted()
    {
        // Every line gets a kind and lands in exactly one count.
        QRandomGenerator rng(99);
        const QByteArray good = header({port("p1")}) + eventLine(1, "p1", 0, "hello") +
                                eventLine(2, "p1", 2, "note") +
                                Vynlog::bookmarkLine({"b1", 3, {}, "x", {}}).toUtf8() + '\n';
        for (int round = 0; round < 200; ++round) {
            QByteArray content;
            int lines = 0;
            int blanks = 0;
            int records = 0;
            for (int i = 0; i < 30; ++i) {
                QByteArray line;
                switch (rng.bounded(3)) {
                case 0: {
                    // good has four lines, so 0 to 3 picks a real one and not the empty piece
                    // after the last newline. The cut below may keep all of it or nothing.
                    line = good.split('\n').at(int(rng.bounded(4)));
                    line = line.left(int(rng.bounded(line.size() + 1)));
                    break;
                }
                case 1:
                    line.resize(int(rng.bounded(60)));
                    for (char &c : line) {
                        c = char(rng.bounded(256));
                        // A newline here would make two lines out of one and upset the total.
                        if (c == '\n')
                            c = '{';
                    }
                    break;
                default:
                    line = eventLine(i, QStringLiteral("q%1").arg(rng.bounded(5000)), 0, "z")
                               .chopped(1);
                }
                using Kind = Vynlog::ParsedLine::Kind;
                // Blank lines and these records are tallied here with the parser itself, to
                // complete the sum below.
                const Kind kind = Vynlog::parseLine(line, false).kind;
                blanks += kind == Kind::Blank;
                records += kind == Kind::Port || kind == Kind::Bookmark ||
                           kind == Kind::Bookmarks || kind == Kind::End;
                content += line + '\n';
                ++lines;
            }
            const ReplayIndex x = indexOf(content, {4, 64, 100});
            // The header adds one at most: a repeated one, or one after the first event, is
            // already in skippedLines.
            QCOMPARE(x.eventCount + x.unreadableLines + x.skippedLines + blanks + records +
                         (x.header.present ? 1 : 0),
                     qint64(lines));
            QCOMPARE(x.indexedTo, content.size());
            QCOMPARE(std::accumulate(x.portEvents.begin(), x.portEvents.end(), qint64(0)),
                     x.eventCount);
        }
        // Thousands of port ids.
        QByteArray many;
        for (int i = 0; i < 20000; ++i)
            many += eventLine(i, QStringLiteral("p%1").arg(i), 0, "a");
        const ReplayIndex x = indexOf(many);
        QCOMPARE(x.ports.size(), 20000);
        // Implied ports are numbered in order of appearance, so the index equals the number in the
        // id.
        QCOMPARE(x.portIndex("p19999"), 19999);
    }

    void failures()
    {
        ReplayIndex x;
        ReplayIndexer none(nullptr, &x);
        // The constructor already reports the null device. After that step returns false, so a
        // caller that loops on it comes to an end.
        QCOMPARE(none.error(), QStringLiteral("seek failed"));
        QVERIFY(!none.step(10));
        QCOMPARE(none.progress(), 1.0);
    }
};

PELORIN_TEST_MAIN(TestReplayIndex)
#include "tst_replay_index.moc"
