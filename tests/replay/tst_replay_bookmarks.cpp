/*
 * Checks the bookmark list on its own, without a window or a file: how ids are read as numbers,
 * how a loaded list is repaired and sorted, how new ids are picked and how stepping moves. A list
 * filled by reset starts clean, and the later changes are what make it dirty. Expected lists are
 * written as id@time strings, so one comparison covers both ids and order.
 */
#include "replay/replay_bookmarks.h"
#include "support/test_support.h"

#include <QApplication>

namespace {
ReplayBookmark bm(const QString &id, qint64 t)
{
    return ReplayBookmark{id, t, {}, {}, {}};
}
QStringList ids(const QList<ReplayBookmark> &list)
{
    QStringList out;
    for (const auto &b : list)
        out += b.id + QLatin1Char('@') + QString::number(b.t);
    return out;
}
} // namespace

class TestReplayBookmarks : public QObject
{
    Q_OBJECT

private slots:
    // An accepted id is a small b and one to nine digits without a leading zero; the other rows
    // expect -1, among them a sign or a space that a lenient number parser could let through.
    void idNumber_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("number");
        QTest::newRow("b1") << "b1" << 1;
        QTest::newRow("b12") << "b12" << 12;
        QTest::newRow("b999999999") << "b999999999" << 999999999;
        QTest::newRow("B1") << "B1" << -1;
        QTest::newRow("b") << "b" << -1;
        QTest::newRow("b0") << "b0" << -1;
        QTest::newRow("b01") << "b01" << -1;
        QTest::newRow("b+1") << "b+1" << -1;
        QTest::newRow("b 1") << "b 1" << -1;
        QTest::newRow("x") << "x" << -1;
        QTest::newRow("b1000000000") << "b1000000000" << -1;
    }
    void idNumber()
    {
        QFETCH(QString, id);
        QFETCH(int, number);
        QCOMPARE(ReplayBookmarks::idNumber(id), number);
    }

    void normalizedRepairsAndSorts()
    {
        // The first b3 of the input keeps its id although it is later in time. The second b3 and
        // the empty id are numbered on from the highest number, 3, and become b4 and b5; sorting
        // by time follows.
        const auto out =
            ReplayBookmarks::normalized({bm("b3", 50), bm("b3", 10), bm({}, 10), bm("x", 10)});
        QCOMPARE(ids(out), (QStringList{"b4@10", "b5@10", "x@10", "b3@50"}));
        // Number order, not text order: b9 before b10; numbered before unnumbered.
        const auto order =
            ReplayBookmarks::normalized({bm("zz", 5), bm("b10", 5), bm("a", 5), bm("b9", 5)});
        QCOMPARE(ids(order), (QStringList{"b9@5", "b10@5", "a@5", "zz@5"}));
    }

    void resetAndAdd()
    {
        ReplayBookmarks list;
        QCOMPARE(list.nextId(), 1);
        QVERIFY(!list.dirty());
        // The next id is one above the highest number, 7 + 1 = 8. An id without a number, such as
        // x below, does not count, which gives 1 again.
        list.reset({bm("b2", 1), bm("b7", 2)});
        QCOMPARE(list.nextId(), 8);
        QCOMPARE(list.add(3, {}, {}, {}).id, QStringLiteral("b8"));
        QVERIFY(list.dirty());
        list.reset({bm("x", 1)});
        QVERIFY(!list.dirty());
        QCOMPARE(list.nextId(), 1);

        ReplayBookmarks same;
        same.reset({bm("a", 100)});
        QCOMPARE(same.add(100, {}, QStringLiteral("one"), {}).id, QStringLiteral("b1"));
        QCOMPARE(same.add(100, {}, QStringLiteral("two"), {}).id, QStringLiteral("b2"));
        same.add(50, {}, {}, {});
        QCOMPARE(ids(same.list()), (QStringList{"b3@50", "b1@100", "b2@100", "a@100"}));

        // Past the largest id number, an added id has no number of its own, so the next
        // reset counts from below it again: an id already in the list is never handed out.
        ReplayBookmarks high;
        // The second id has ten digits and so no number. Counting on from 999999999 gives
        // 1000000000, which is taken, so the added bookmark ends up one higher.
        high.reset({bm("b999999999", 1), bm("b1000000000", 2)});
        const QString added = high.add(3, {}, {}, {}).id;
        QCOMPARE(added, QStringLiteral("b1000000001"));
        QCOMPARE(high.list().size(), 3);
    }

    void stepping()
    {
        ReplayBookmarks list;
        list.add(10, {}, {}, {}); // b1
        list.add(20, {}, {}, {}); // b2
        list.add(20, {}, {}, {}); // b3
        list.add(30, {}, {}, {}); // b4
        // With an id, stepping starts at that entry, so b2 leads to b3 at the same time. Without
        // one, entries at the given time are passed over: from 20, next is position 3 and previous
        // is position 0. There is no wrapping; both ends give -1.
        QCOMPARE(list.next(20, QStringLiteral("b2")), 2);
        QCOMPARE(list.next(20, QStringLiteral("b3")), 3);
        QCOMPARE(list.next(20, QString()), 3);
        QCOMPARE(list.next(30, QString()), -1);
        QCOMPARE(list.previous(20, QStringLiteral("b3")), 1);
        QCOMPARE(list.previous(20, QString()), 0);
        QCOMPARE(list.previous(10, QString()), -1);
        QCOMPARE(list.previous(10, QStringLiteral("b1")), -1);
    }

    void updateAndRemove()
    {
        ReplayBookmarks list;
        list.reset({ReplayBookmark{"b1", 5, "p1", "n", "x"}});
        // The result says whether the id was found, not whether anything changed: the same name
        // and note give true and leave the list clean.
        QVERIFY(list.update(QStringLiteral("b1"), QStringLiteral("n"), QStringLiteral("x")));
        QVERIFY(!list.dirty());
        QVERIFY(!list.update(QStringLiteral("b9"), {}, {}));
        QVERIFY(!list.remove(QStringLiteral("b9")));
        QVERIFY(!list.dirty());
        QVERIFY(list.update(QStringLiteral("b1"), QStringLiteral("m"), QString()));
        QVERIFY(list.dirty());
        QCOMPARE(list.list().first().t, qint64(5));
        QCOMPARE(list.list().first().port, QStringLiteral("p1"));
        // Cleared so that the dirty flag checked next can come from remove alone.
        list.clearDirty();
        QVERIFY(list.remove(QStringLiteral("b1")));
        QVERIFY(list.dirty());
        QCOMPARE(list.indexOf(QStringLiteral("b1")), -1);
    }
};

PELORIN_TEST_MAIN(TestReplayBookmarks)
#include "tst_replay_bookmarks.moc"
