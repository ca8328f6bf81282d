#include "terminal/session_record.h"

#include "support/test_support.h"

namespace {

// "size:peer:tUs[:tx]" chunks separated by blanks, fed in order.
void feed(SessionRecorder &r, const QString &script)
{
    const QStringList chunks = script.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &chunk : chunks) {
        const QStringList f = chunk.split(QLatin1Char(':'));
        const QByteArray bytes(f[0].toInt(), 'x');
        if (f.size() > 3 && f[3] == "tx")
            r.recordTx(bytes, f[1], f[2].toLongLong());
        else
            r.recordRx(bytes, f[1], f[2].toLongLong());
    }
}

// The held events as "size@tUs" separated by blanks.
QString describe(const SessionRecorder &r)
{
    QStringList parts;
    for (const SessionEvent &e : r.events)
        parts << QStringLiteral("%1@%2").arg(e.payload()).arg(e.tUs);
    return parts.join(QLatin1Char(' '));
}

void checkBooks(const SessionRecorder &r)
{
    qint64 payload = 0;
    quint64 seq = r.events.empty() ? 0 : r.events.front().seq;
    for (const SessionEvent &e : r.events) {
        QCOMPARE(e.seq, seq++);
        payload += e.payload();
    }
    QCOMPARE(r.heldPayload, payload);
    QCOMPARE(r.heldCost, payload + SessionRecorder::kEventOverhead * qint64(r.events.size()));
    if (!r.events.empty())
        QCOMPARE(r.nextSeq, r.events.back().seq + 1);
}

} // namespace

class TestSessionRecord : public QObject
{
    Q_OBJECT

private slots:
    void capacityForPorts_data()
    {
        QTest::addColumn<int>("ports");
        QTest::addColumn<qint64>("capacity");
        for (int p : {0, -3, 1, 4})
            QTest::addRow("%d", p) << p << qint64(8388608);
        QTest::newRow("5") << 5 << qint64(6710886);
        QTest::newRow("16") << 16 << qint64(2097152);
        QTest::newRow("100") << 100 << qint64(2097152);
    }

    void capacityForPorts()
    {
        QFETCH(int, ports);
        QFETCH(qint64, capacity);
        QCOMPARE(SessionRecorder::capacityForPorts(ports), capacity);
    }

    void newRecord()
    {
        SessionRecorder a(0);
        SessionRecorder b;
        QVERIFY(a.id >= 1);
        QCOMPARE(b.id, a.id + 1);
        QCOMPARE(a.capacity, qint64(140));
        QCOMPARE(b.capacity, qint64(8388608));
        QCOMPARE(a.firstRetainedSeq(), quint64(1));
        const auto s = a.settled(123);
        QCOMPARE(s.seq, qint64(0));
        QCOMPARE(s.openUs, qint64(-1));
        const auto st = a.stats();
        QCOMPARE(st.heldEvents + st.heldPayload + st.droppedEvents + st.droppedBytes +
                     st.totalRxBytes + st.totalTxBytes + st.oldestUs + st.newestUs,
                 qint64(0));
        QCOMPARE(a.clearMark, qint64(-1));
        QCOMPARE(a.countAfter(-1), 0);
    }

    // Received chunks merge into the newest event when it continues it.
    void merging_data()
    {
        QTest::addColumn<QString>("chunks");
        QTest::addColumn<QString>("events");
        QTest::newRow("within 1 ms of the previous chunk") << "1:a:1000 1:a:1900 1:a:3001"
                                                           << "2@1000 1@3001";
        QTest::newRow("window measured from the previous chunk")
            << "1:a:0 1:a:900 1:a:1800 1:a:2700"
            << "4@0";
        QTest::newRow("1000 merges, 1001 does not") << "1:a:0 1:a:1000 1:a:2001"
                                                    << "2@0 1@2001";
        QTest::newRow("other peer") << "1:a:1000 1:b:1100 1:a:1200"
                                    << "1@1000 1@1100 1@1200";
        QTest::newRow("over 4096") << "4000:a:0 100:a:10"
                                   << "4000@0 100@10";
        QTest::newRow("exactly 4096, then full") << "4000:a:0 96:a:10 1:a:20"
                                                 << "4096@0 1@20";
        QTest::newRow("earlier than the last chunk") << "1:a:1000 1:a:900"
                                                     << "1@1000 1@900";
        QTest::newRow("large chunk kept whole") << "5000:a:0 1:a:10"
                                                << "5000@0 1@10";
        QTest::newRow("empty chunks ignored") << "0:a:0 2:a:5 0:a:6"
                                              << "2@5";
        QTest::newRow("tx never merges") << "1:a:0:tx 1:a:1:tx 1:a:2 1:a:3:tx 1:a:4"
                                         << "1@0 1@1 1@2 1@3 1@4";
    }

    void merging()
    {
        QFETCH(QString, chunks);
        QFETCH(QString, events);
        SessionRecorder r;
        feed(r, chunks);
        QCOMPARE(describe(r), events);
        checkBooks(r);
    }

    void totals()
    {
        SessionRecorder r(140);
        feed(r, "3:a:0 4:a:1:tx 5::2 6::3:tx");
        QCOMPARE(r.totalRxBytes, qint64(8));
        QCOMPARE(r.totalTxBytes, qint64(10));
        QCOMPARE(r.stats().totalRxBytes, qint64(8));
        QCOMPARE(r.lastRxUs, qint64(2));
    }

    void notes()
    {
        SessionRecorder r;
        r.recordNote(QString(600, QLatin1Char('n')), 5);
        r.recordNote(QString(), 6);
        QCOMPARE(r.events.size(), size_t(1));
        QCOMPARE(r.events.back().text.size(), 512);
        QCOMPARE(r.events.back().kind, quint8(SessionEvent::Note));
        QVERIFY(r.events.back().peer.isEmpty() && r.events.back().data.isEmpty());
        feed(r, "2:a:10");
        r.markClear(20);
        QCOMPARE(r.clearMark, qint64(3));
        QCOMPARE(r.events.back().text, QStringLiteral("Display cleared"));
        QCOMPARE(r.countAfter(r.clearMark), 0);
        feed(r, "1:a:30 1:a:40:tx");
        QCOMPARE(r.countAfter(r.clearMark), 2);
        checkBooks(r);
    }

    void eviction()
    {
        SessionRecorder one(140);
        feed(one, "1:a:0:tx 1:a:1:tx");
        QCOMPARE(describe(one), QStringLiteral("1@1"));
        QCOMPARE(one.droppedEvents, qint64(1));
        QCOMPARE(one.droppedBytes, qint64(1));
        // The newest event stays however large it is.
        feed(one, "10000:a:2:tx");
        QCOMPARE(describe(one), QStringLiteral("10000@2"));
        checkBooks(one);

        SessionRecorder budget(3 * 150);
        feed(budget, "10:a:0:tx 10:a:1:tx 10:a:2:tx 10:a:3:tx");
        QCOMPARE(describe(budget), QStringLiteral("10@1 10@2 10@3"));
        QCOMPARE(budget.firstRetainedSeq(), quint64(2));
        budget.setCapacity(300);
        QCOMPARE(describe(budget), QStringLiteral("10@2 10@3"));
        QCOMPARE(budget.evict(), 2);
        checkBooks(budget);

        // Merged bytes count against the budget too.
        SessionRecorder merged(141 + 140);
        feed(merged, "1:a:0:tx 1:a:10 1:a:20");
        QCOMPARE(describe(merged), QStringLiteral("2@10"));
    }

    void eventLimit()
    {
        SessionRecorder r(67108864);
        const QByteArray one("x");
        for (int i = 0; i < 200001; ++i)
            r.recordTx(one, QString(), i);
        QCOMPARE(r.events.size(), size_t(200000));
        QCOMPARE(r.droppedEvents, qint64(1));
        QCOMPARE(r.firstRetainedSeq(), quint64(2));
        QCOMPARE(r.firstIndexAfter(100), 99);
        QCOMPARE(r.countAfter(199990), 11);
    }

    void interning()
    {
        SessionRecorder r;
        for (int i = 0; i < 257; ++i)
            r.recordTx("x", QStringLiteral("10.0.0.1:%1").arg(i), i);
        QCOMPARE(r.peers.size(), 256);
        QCOMPARE(r.events.back().peer, QStringLiteral("10.0.0.1:256"));
        QVERIFY(!r.peers.contains(QStringLiteral("10.0.0.1:256")));
        const QString again = QStringLiteral("10.0.0.1:7");
        const QString &stored = r.internPeer(again);
        QVERIFY(stored.isSharedWith(r.events[7].peer));
        QVERIFY(!stored.isSharedWith(again));
    }

    void settled_data()
    {
        QTest::addColumn<QString>("chunks");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("seq");
        QTest::addColumn<qint64>("openUs");
        QTest::newRow("rx may still grow")
            << "1:a:0:tx 1:a:100" << qint64(1100) << qint64(1) << qint64(100);
        QTest::newRow("merged rx measured from its last chunk")
            << "1:a:100 1:a:900" << qint64(1800) << qint64(0) << qint64(100);
        QTest::newRow("rx settled after 1000 us")
            << "1:a:0:tx 1:a:100" << qint64(1101) << qint64(2) << qint64(-1);
        QTest::newRow("tx is settled")
            << "1:a:100 1:a:200:tx" << qint64(200) << qint64(2) << qint64(-1);
        QTest::newRow("full rx is settled")
            << "4096:a:100" << qint64(150) << qint64(1) << qint64(-1);
    }

    void settled()
    {
        QFETCH(QString, chunks);
        QFETCH(qint64, now);
        QFETCH(qint64, seq);
        QFETCH(qint64, openUs);
        SessionRecorder r;
        feed(r, chunks);
        const auto s = r.settled(now);
        QCOMPARE(s.seq, seq);
        QCOMPARE(s.openUs, openUs);
    }

    void tail_data()
    {
        QTest::addColumn<QString>("chunks");
        QTest::addColumn<int>("maxEvents");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<QString>("expected"); // size@tUs of the events returned
        const QString five = "1:a:0:tx 2:a:1:tx 3:a:2:tx 4:a:3:tx 5:a:4:tx";
        QTest::newRow("all") << five << 0 << qint64(0) << qint64(-1) << "1@0 2@1 3@2 4@3 5@4";
        QTest::newRow("count limit") << five << 2 << qint64(0) << qint64(-1) << "4@3 5@4";
        QTest::newRow("after seq") << five << 0 << qint64(0) << qint64(3) << "4@3 5@4";
        QTest::newRow("byte limit") << five << 0 << qint64(9) << qint64(-1) << "4@3 5@4";
        QTest::newRow("byte limit exact") << five << 0 << qint64(12) << qint64(-1) << "3@2 4@3 5@4";
        QTest::newRow("newest cut to the limit")
            << "50:a:0" << 0 << qint64(10) << qint64(-1) << "10@0";
        QTest::newRow("only the newest fits")
            << "8:a:0:tx 5:a:1:tx" << 0 << qint64(10) << qint64(-1) << "5@1";
        QTest::newRow("nothing after") << five << 0 << qint64(0) << qint64(5) << "";
    }

    void tail()
    {
        QFETCH(QString, chunks);
        QFETCH(int, maxEvents);
        QFETCH(qint64, maxBytes);
        QFETCH(qint64, after);
        QFETCH(QString, expected);
        SessionRecorder r;
        feed(r, chunks);
        QStringList got;
        for (const SessionEvent &e : r.tail(maxEvents, maxBytes, after))
            got << QStringLiteral("%1@%2").arg(e.payload()).arg(e.tUs);
        QCOMPARE(got.join(QLatin1Char(' ')), expected);
    }

    void tailCutsTheLastBytes()
    {
        SessionRecorder r;
        QByteArray data;
        for (int i = 0; i < 50; ++i)
            data.append(char('a' + i % 26));
        r.recordRx(data, QString(), 0);
        r.recordNote(QStringLiteral("0123456789abc"), 5000);
        QCOMPARE(r.tail(0, 4, -1).first().text, QStringLiteral("9abc"));
        r.clear();
        r.recordRx(data, QString(), 9000);
        QCOMPARE(r.tail(0, 10, -1).first().data, data.right(10));
    }

    void clearKeepsSequenceAndTotals()
    {
        SessionRecorder r(140);
        feed(r, "3:p:10 4:q:20:tx");
        r.markClear(30);
        r.clear();
        QVERIFY(r.events.empty());
        QCOMPARE(r.heldCost + r.heldPayload + r.droppedEvents + r.droppedBytes, qint64(0));
        QCOMPARE(r.clearMark, qint64(-1));
        QCOMPARE(r.nextSeq, quint64(4));
        QCOMPARE(r.firstRetainedSeq(), quint64(4));
        QCOMPARE(r.lastRxUs, qint64(10));
        QCOMPARE(r.peers.size(), 2);
        QCOMPARE(r.totalRxBytes, qint64(3));
        QCOMPARE(r.totalTxBytes, qint64(4));
        feed(r, "1:p:40");
        QCOMPARE(r.events.front().seq, quint64(4));
    }

    // A merged event gives its spare capacity back once it can no longer grow.
    void mergedEventsReleaseSpareCapacity()
    {
        SessionRecorder r;
        const QByteArray chunk(64, 'x');
        for (int i = 0; i < 64; ++i)
            r.recordRx(chunk, QString(), i * 50);
        QCOMPARE(r.events.size(), size_t(1));
        QCOMPARE(r.events.back().data.size(), 4096);
        QCOMPARE(r.events.back().data.capacity(), 4096);
        r.recordRx(chunk, QString(), 4000);
        r.recordRx(chunk, QString(), 4050);
        r.recordTx("y", QString(), 4100);
        QCOMPARE(r.events[1].data.size(), 128);
        QCOMPARE(r.events[1].data.capacity(), 128);
    }

    void clock()
    {
        const qint64 wall = QDateTime::currentMSecsSinceEpoch() * 1000;
        qint64 previous = SessionClock::nowUs();
        QVERIFY(qAbs(previous - wall) < 5000000);
        for (int i = 0; i < 100000; ++i) {
            const qint64 now = SessionClock::nowUs();
            QVERIFY(now >= previous);
            previous = now;
        }
        QTest::qSleep(20);
        QVERIFY(SessionClock::nowUs() - previous >= 19000);
    }
};

PELORIN_TEST_MAIN(TestSessionRecord)
#include "tst_session_record.moc"
