// The send queue's rule and its ledger, headless: which writes a connection's queue takes
// beside what already waits, and how much payload the ledger counts as gone for what the
// transport reports still waiting.
#include "port/send_queue.h"

#include <QLocale>
#include <QTest>

namespace {

// The limit restated: 16 MiB per connection.
constexpr qint64 kLimit = 16 * 1024 * 1024;

// One step of a ledger's life: a write handed over (wire and payload bytes), a report of
// what still waits with the payload the ledger must answer, or a clear.
struct Step
{
    enum Kind { Add, Settle, Clear } kind;
    qint64 a = 0;
    qint64 b = 0;
};

Step add(qint64 wire, qint64 payload)
{
    return {Step::Add, wire, payload};
}
Step waiting(qint64 wire, qint64 leftPayload)
{
    return {Step::Settle, wire, leftPayload};
}
Step clear()
{
    return {Step::Clear};
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestSendQueue : public QObject
{
    Q_OBJECT

private slots:
    void limitIsSixteenMiB() { QCOMPARE(kSendQueueLimitBytes, kLimit); }

    // A write fits while what waits and the write stay within the limit; past it the write
    // is refused whole, with the bytes that wait and the bytes refused in the reason.
    void refusal_data()
    {
        QTest::addColumn<qint64>("waiting");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QList<qint64>>("named"); // figures the reason names

        QTest::newRow("empty queue, one byte") << 0LL << 1LL << false << QList<qint64>{};
        QTest::newRow("empty queue takes the limit whole")
            << 0LL << kLimit << false << QList<qint64>{};
        QTest::newRow("fills to the byte") << kLimit - 10 << 10LL << false << QList<qint64>{};
        QTest::newRow("one byte over")
            << kLimit - 10 << 11LL << true << QList<qint64>{kLimit - 10, 11, kLimit};
        QTest::newRow("full queue, one byte")
            << kLimit << 1LL << true << QList<qint64>{kLimit, 1, kLimit};
        QTest::newRow("one write larger than a queue")
            << 0LL << kLimit + 1 << true << QList<qint64>{kLimit + 1, kLimit};
    }

    void refusal()
    {
        QFETCH(qint64, waiting);
        QFETCH(qint64, size);
        QFETCH(bool, refused);
        QFETCH(QList<qint64>, named);
        const QString reason = sendQueueRefusal(waiting, size);
        QCOMPARE(!reason.isEmpty(), refused);
        for (qint64 figure : named)
            QVERIFY2(reason.contains(QLocale().toString(figure)), qPrintable(reason));
    }

    // The payload counted as gone for each report of what still waits.
    void ledger_data()
    {
        QTest::addColumn<QList<Step>>("steps");

        QTest::newRow("plain writes leave in part, then whole")
            << QList<Step>{add(100, 100),   add(50, 50),    waiting(150, 0), waiting(120, 30),
                           waiting(40, 80), waiting(0, 40), waiting(0, 0)};
        // 8 payload bytes sent as 12 (four 0xFF doubled): a share while in part, all at the end.
        QTest::newRow("escaped payload counts its own bytes")
            << QList<Step>{add(12, 8), waiting(6, 4), waiting(1, 3), waiting(0, 1)};
        QTest::newRow("a share rounds down and never runs back")
            << QList<Step>{add(3, 2), waiting(2, 0), waiting(1, 1), waiting(1, 0), waiting(0, 1)};
        QTest::newRow("protocol bytes count nothing")
            << QList<Step>{add(3, 0), add(10, 10), waiting(5, 5), waiting(0, 5)};
        // 7 bytes in the transport it was never told of, behind the 10 it knows.
        QTest::newRow("unknown bytes delay the count, never advance it") << QList<Step>{
            add(10, 10), waiting(17, 0), waiting(7, 3), waiting(0, 7), waiting(0, 0)};
        QTest::newRow("a report of more than it holds counts nothing")
            << QList<Step>{add(10, 10), waiting(25, 0), waiting(10, 0), waiting(0, 10)};
        QTest::newRow("clear forgets what waits") << QList<Step>{
            add(10, 10), waiting(6, 4), clear(), waiting(0, 0), add(5, 5), waiting(0, 5)};
        QTest::newRow("a write without wire bytes is nothing")
            << QList<Step>{add(0, 5), waiting(0, 0), add(4, 4), waiting(0, 4)};
    }

    void ledger()
    {
        QFETCH(QList<Step>, steps);
        SendLedger ledger;
        for (int i = 0; i < steps.size(); ++i) {
            const Step &step = steps.at(i);
            switch (step.kind) {
            case Step::Add:
                ledger.add(step.a, step.b);
                break;
            case Step::Settle:
                QVERIFY2(ledger.settle(step.a) == step.b, qPrintable(QString("step %1").arg(i)));
                break;
            case Step::Clear:
                ledger.clear();
                break;
            }
        }
        // Everything reported gone: nothing is held any more.
        ledger.settle(0);
        QCOMPARE(ledger.heldWireBytes(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestSendQueue)
#include "tst_send_queue.moc"
