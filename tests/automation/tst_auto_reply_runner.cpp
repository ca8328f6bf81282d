/*
 * Checks when and in what order AutoReplyRunner sends replies, and when it forgets them. ingest
 * runs the bytes through the engine and queues the replies, a timer later hands the due ones to
 * sendBytes, and signals report the result. Most tests replace sendBytes with a recorder, and
 * several also replace the clock, so that due times are exact while the timer still runs in real
 * time. The event loop has to turn before anything is sent, so the tests wait with QTRY macros or
 * qWait. The last two use real UDP sockets on the loopback address.
 */
#include "automation/auto_reply_runner.h"

#include "support/test_support.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTimer>
#include <QUdpSocket>

#include <limits>
#include <memory>

namespace {

// The match kind and reply format keep the defaults of AutoReplyRule, so patterns and replies are
// given as text.
AutoReplyRule replyRule(const QString &pattern, const QString &reply, int delayMs)
{
    AutoReplyRule r;
    r.pattern = pattern;
    r.reply = reply;
    r.delayMs = delayMs;
    return r;
}

AutoReplyConfig config(const QList<AutoReplyRule> &rules)
{
    AutoReplyConfig c;
    c.rules = rules;
    return c;
}

struct Sent
{
    QByteArray bytes;
    QString peer;
};

// A runner whose sends are recorded (and accepted unless told otherwise).
struct Rig
{
    // The lambda captures this, so a Rig must stay where it was built: a copy would go on
    // recording into the first one. The configuration is set here, before a test attaches its
    // spies, so their counts start at zero.
    explicit Rig(const QList<AutoReplyRule> &rules)
    {
        runner.sendBytes = [this](const QByteArray &bytes, const QString &peer) {
            // Recorded before the answer is given, so a refused send shows up in the list as well.
            sent.append({bytes, peer});
            return accept;
        };
        runner.setConfig(config(rules));
    }
    AutoReplyRunner runner;
    QList<Sent> sent;
    bool accept = true;
};

} // namespace

class TestAutoReplyRunner : public QObject
{
    Q_OBJECT

private slots:
    void repliesGoInDueOrder();
    void equalTimesKeepHitOrderAndNeverSendInsideIngest();
    void fullQueueDrops();
    void earlyShotOnlyRearms();
    void timerIsCapped();
    void echoedReplyWaitsForTheNextShot();
    void refusedSendIsDroppedQuietly();
    void setConfigForgetsEverything();
    void cancelAndReset();
    void cancelFromTheSendStopsTheShot_data();
    void cancelFromTheSendStopsTheShot();
    void stateChangedOnlyWhenSomethingHappened();
    void udpPeersGetTheirOwnReplies();
    void manyUdpSendersStayBounded();
};

// A is hit first but is due after 50 ms, B after 10, so the queue must be ordered by due time and
// not by arrival.
void TestAutoReplyRunner::repliesGoInDueOrder()
{
    Rig rig({replyRule(QStringLiteral("A"), QStringLiteral("slow"), 50),
             replyRule(QStringLiteral("B"), QStringLiteral("fast"), 10)});
    QSignalSpy replied(&rig.runner, &AutoReplyRunner::replied);
    rig.runner.ingest("AB", QStringLiteral("peer"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.sent.size(), 2, 2000);
    QCOMPARE(rig.sent[0].bytes, QByteArray("fast"));
    QCOMPARE(rig.sent[1].bytes, QByteArray("slow"));
    QCOMPARE(replied.size(), 2);
    // The arguments are the rule index, the peer and the number of bytes sent: "fast" belongs to
    // rule 1 and has 4.
    QCOMPARE(replied[0].at(0).toInt(), 1);
    QCOMPARE(replied[0].at(1).toString(), QStringLiteral("peer"));
    QCOMPARE(replied[0].at(2).toInt(), 4);
    QCOMPARE(rig.runner.repliesSent(), 2);
}

void TestAutoReplyRunner::equalTimesKeepHitOrderAndNeverSendInsideIngest()
{
    Rig rig({replyRule(QStringLiteral("A"), QStringLiteral("1"), 0),
             replyRule(QStringLiteral("B"), QStringLiteral("2"), 0)});
    // A fixed clock gives all three replies the due time 5. The order of the hits then has to
    // decide, and ABA gives 1, 2, 1.
    rig.runner.setClock([] { return qint64(5); });
    rig.runner.ingest("ABA", QString());
    QVERIFY(rig.sent.isEmpty()); // even at delay 0: only from the event loop
    QCOMPARE(rig.runner.pendingCount(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(rig.sent.size(), 3, 2000);
    QCOMPARE(rig.sent[0].bytes + rig.sent[1].bytes + rig.sent[2].bytes, QByteArray("121"));
}

void TestAutoReplyRunner::fullQueueDrops()
{
    // The delay of ten minutes keeps the replies in the queue for the whole test, so it fills up
    // to its limit of 1024.
    Rig rig({replyRule(QStringLiteral("A"), QStringLiteral("x"), 600000)});
    QSignalSpy silent(&rig.runner, &AutoReplyRunner::silent);
    rig.runner.ingest(QByteArray(1024, 'A'), QString());
    QCOMPARE(rig.runner.pendingCount(), 1024);
    QVERIFY(silent.isEmpty());
    // The reply that finds the queue full is the one given up; those already waiting stay. It is
    // reported through silent with the same outcome as a random drop.
    rig.runner.ingest("A", QString());
    QCOMPARE(rig.runner.pendingCount(), 1024);
    QCOMPARE(silent.size(), 1);
    QCOMPARE(silent[0].at(0).toInt(), 0);
    QCOMPARE(silent[0].at(1).value<AutoReplyOutcome>(), AutoReplyOutcome::Dropped);
}

void TestAutoReplyRunner::earlyShotOnlyRearms()
{
    Rig rig({replyRule(QStringLiteral("A"), QStringLiteral("x"), 50)});
    qint64 t = 0;
    // The due time is 50 on this clock, but the timer counts real time. When it fires at 10 there
    // are still 40 to go, so the runner has to check the clock again instead of trusting the
    // timer.
    rig.runner.setClock([&] { return t; });
    rig.runner.ingest("A", QString());
    t = 10; // the timer fires (50 ms of real time) while our clock says 10
    // Longer than the first 50 ms shot, so the timer has fired at least once before the check.
    QTest::qWait(120);
    QVERIFY(rig.sent.isEmpty());
    QCOMPARE(rig.runner.pendingCount(), 1);
    t = 60;
    QTRY_COMPARE_WITH_TIMEOUT(rig.sent.size(), 1, 2000);
}

void TestAutoReplyRunner::timerIsCapped()
{
    // Replies due further ahead than 600000 ms arm the timer for at most that long; the
    // interval always follows the earliest entry.
    Rig rig({replyRule(QStringLiteral("A"), QStringLiteral("x"), 700000),
             replyRule(QStringLiteral("B"), QStringLiteral("y"), std::numeric_limits<int>::max())});
    qint64 t = 0;
    rig.runner.setClock([&] { return t; });
    // -1 means that no timer is armed, which is also the state after cancelPending.
    QCOMPARE(rig.runner.timerIntervalMs(), -1);
    rig.runner.ingest("B", QString());
    QCOMPARE(rig.runner.timerIntervalMs(), 600000);
    t = 650000;
    // A is due at 650000 + 700000 = 1350000. That is earlier than B but still 700000 ahead, so the
    // cap applies again.
    rig.runner.ingest("A", QString());
    QCOMPARE(rig.runner.timerIntervalMs(), 600000);
    t = 1300000;
    // This reply is due at 1300000 + 2147483647, which no longer fits in 32 bits. Due times
    // therefore need 64, or it would wrap round and jump to the front.
    rig.runner.ingest("B", QString());
    QCOMPARE(rig.runner.timerIntervalMs(), 50000); // A, due at 1350000, is first
    rig.runner.cancelPending();
    QCOMPARE(rig.runner.timerIntervalMs(), -1);
    QVERIFY(rig.sent.isEmpty());
}

void TestAutoReplyRunner::echoedReplyWaitsForTheNextShot()
{
    // A link that hands every sent byte straight back: the reply matches its own rule. Each
    // timer shot sends only what was due when it began, so the loop keeps turning.
    AutoReplyRunner runner;
    runner.setConfig(config({replyRule(QStringLiteral("x"), QStringLiteral("x"), 0)}));
    // With the clock standing still, each echoed reply is due at once. Only the rule about what
    // was due when the shot began keeps it out of the running shot.
    runner.setClock([] { return qint64(0); });
    int turns = 0;
    QTimer probe;
    probe.setInterval(0);
    // A zero timer fires when the loop comes round, so the count shows how often other work got
    // its turn.
    connect(&probe, &QTimer::timeout, &probe, [&] { ++turns; });
    QList<int> turnsAtSend;
    runner.sendBytes = [&](const QByteArray &bytes, const QString &peer) {
        turnsAtSend.append(turns);
        // The twentieth send feeds nothing back, which ends the loop and leaves the queue empty.
        if (turnsAtSend.size() < 20)
            runner.ingest(bytes, peer);
        return true;
    };
    probe.start();
    runner.ingest("x", QString());
    QTRY_COMPARE_WITH_TIMEOUT(turnsAtSend.size(), 20, 5000);
    QCOMPARE(runner.repliesSent(), 20);
    QCOMPARE(runner.pendingCount(), 0);
    // Sending everything in one shot would record the same count 20 times. The bound is half the
    // number of sends because the two zero timers need not alternate exactly.
    QVERIFY2(turnsAtSend.last() >= 10, qPrintable(QString::number(turnsAtSend.last())));
}

void TestAutoReplyRunner::refusedSendIsDroppedQuietly()
{
    Rig rig({replyRule(QStringLiteral("A"), QStringLiteral("x"), 0)});
    rig.accept = false;
    QSignalSpy replied(&rig.runner, &AutoReplyRunner::replied);
    QSignalSpy changed(&rig.runner, &AutoReplyRunner::stateChanged);
    rig.runner.ingest("A", QString());
    QTRY_COMPARE_WITH_TIMEOUT(rig.sent.size(), 1, 2000);
    // A refused reply is neither reported nor counted, and it is not put back in the queue for
    // another try.
    QCOMPARE(replied.size(), 0);
    QCOMPARE(rig.runner.repliesSent(), 0);
    QCOMPARE(rig.runner.pendingCount(), 0);
    QCOMPARE(changed.size(), 2); // after the ingest and after the fire

    // Without a send function the queue still empties, and nothing counts as sent.
    AutoReplyRunner bare;
    bare.setConfig(config({replyRule(QStringLiteral("A"), QStringLiteral("x"), 0)}));
    bare.ingest("A", QString());
    QTRY_COMPARE_WITH_TIMEOUT(bare.pendingCount(), 0, 2000);
    QCOMPARE(bare.repliesSent(), 0);
}

void TestAutoReplyRunner::setConfigForgetsEverything()
{
    Rig rig({replyRule(QStringLiteral("A"), QStringLiteral("now"), 0),
             replyRule(QStringLiteral("HELLO"), QStringLiteral("later"), 10000)});
    rig.runner.ingest("A", QString());
    QTRY_COMPARE_WITH_TIMEOUT(rig.runner.repliesSent(), 1, 2000);
    // HELLO queues a reply that is due much later, and " HEL" stays in the window, so there is
    // both a pending reply and a half match to forget.
    rig.runner.ingest("HELLO HEL", QString());
    QCOMPARE(rig.runner.pendingCount(), 1);
    QCOMPARE(rig.runner.engine().windowCount(), 1);

    QSignalSpy changed(&rig.runner, &AutoReplyRunner::stateChanged);
    // The same rules are set again on purpose: everything is cleared even though nothing differs,
    // and one signal covers it all.
    rig.runner.setConfig(rig.runner.engine().config());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(rig.runner.pendingCount(), 0);
    QCOMPARE(rig.runner.repliesSent(), 0);
    QCOMPARE(rig.runner.engine().hits(0), 0);
    QCOMPARE(rig.runner.engine().windowCount(), 0);
    QTest::qWait(50);
    QCOMPARE(rig.sent.size(), 1);
}

void TestAutoReplyRunner::cancelAndReset()
{
    Rig rig({replyRule(QStringLiteral("HELLO"), QStringLiteral("x"), 10000)});
    QSignalSpy changed(&rig.runner, &AutoReplyRunner::stateChanged);
    // With nothing queued and nothing kept, neither call has anything to change, so neither gives
    // a signal.
    rig.runner.cancelPending();
    rig.runner.reset();
    QCOMPARE(changed.size(), 0);

    rig.runner.ingest("HELLO HEL", QStringLiteral("p"));
    QCOMPARE(changed.size(), 1);
    // Cancelling drops the queued reply but keeps the received bytes, while reset below clears
    // both.
    rig.runner.cancelPending();
    QCOMPARE(changed.size(), 2);
    QCOMPARE(rig.runner.pendingCount(), 0);
    QCOMPARE(rig.runner.engine().windowBytes(QStringLiteral("p")), QByteArray(" HEL"));

    rig.runner.ingest("LO", QStringLiteral("p")); // the kept half completes
    QCOMPARE(rig.runner.pendingCount(), 1);
    // No rule matches here, so there is no signal. The total of 4 comes from two ingests with a
    // hit, one cancel and one reset.
    rig.runner.ingest("HEL", QStringLiteral("p"));
    rig.runner.reset();
    QCOMPARE(rig.runner.pendingCount(), 0);
    QCOMPARE(rig.runner.engine().windowCount(), 0);
    QCOMPARE(changed.size(), 4);
    rig.runner.reset(); // nothing left: no signal
    QCOMPARE(changed.size(), 4);
}

// The pane's send function can let the queue go (a file transfer takes the port, the port
// stops, new rules arrive) while a shot is sending: the replies taken for that shot stop
// there too, and what was queued for later is gone.
void TestAutoReplyRunner::cancelFromTheSendStopsTheShot_data()
{
    QTest::addColumn<int>("how"); // 0 cancelPending, 1 reset, 2 setConfig
    QTest::newRow("cancelPending") << 0;
    QTest::newRow("reset") << 1;
    QTest::newRow("setConfig") << 2;
}

void TestAutoReplyRunner::cancelFromTheSendStopsTheShot()
{
    QFETCH(int, how);
    // A and B are due at once and are taken for the same shot, while C waits for a later one. The
    // first send must therefore stop both a reply already taken and one still in the queue.
    const QList<AutoReplyRule> rules{replyRule(QStringLiteral("A"), QStringLiteral("1"), 0),
                                     replyRule(QStringLiteral("B"), QStringLiteral("2"), 0),
                                     replyRule(QStringLiteral("C"), QStringLiteral("3"), 50)};
    AutoReplyRunner runner;
    runner.setConfig(config(rules));
    qint64 t = 0;
    runner.setClock([&] { return t; });
    QList<QByteArray> sent;
    runner.sendBytes = [&](const QByteArray &bytes, const QString &) {
        sent.append(bytes);
        if (how == 0)
            runner.cancelPending();
        else if (how == 1)
            runner.reset();
        else
            runner.setConfig(config(rules));
        return true;
    };
    QSignalSpy replied(&runner, &AutoReplyRunner::replied);
    runner.ingest("ABC", QString());
    QCOMPARE(runner.pendingCount(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(!sent.isEmpty(), 2000);
    // Moves the clock past the 50 of C and then waits in real time, so a reply that had survived
    // would be sent now.
    t = 100;
    QTest::qWait(120);
    QCOMPARE(sent, QList<QByteArray>{"1"});
    QCOMPARE(runner.pendingCount(), 0);
    QCOMPARE(runner.timerIntervalMs(), -1);
    QCOMPARE(replied.size(), 1); // the send that went out is still reported
}

void TestAutoReplyRunner::stateChangedOnlyWhenSomethingHappened()
{
    // An empty reply makes each hit silent, so the state changes without anything being queued.
    AutoReplyRule quiet = replyRule(QStringLiteral("Q"), QString(), 0);
    Rig rig({quiet});
    QSignalSpy changed(&rig.runner, &AutoReplyRunner::stateChanged);
    QSignalSpy silent(&rig.runner, &AutoReplyRunner::silent);
    rig.runner.ingest("no match here", QString());
    QCOMPARE(changed.size(), 0);
    rig.runner.ingest("QQ", QString());
    QCOMPARE(silent.size(), 2);
    QCOMPARE(silent[0].at(1).value<AutoReplyOutcome>(), AutoReplyOutcome::EmptyReply);
    // Two hits in one ingest give two silent signals but one stateChanged.
    QCOMPARE(changed.size(), 1);
}

void TestAutoReplyRunner::udpPeersGetTheirOwnReplies()
{
    QUdpSocket server;
    QVERIFY(server.bind(QHostAddress::LocalHost, testsupport::freeLoopbackUdpPort()));
    AutoReplyRunner runner;
    runner.setConfig(config({replyRule(QStringLiteral("HELLO"), QStringLiteral("OK\\n"), 100)}));
    QElapsedTimer clock;
    clock.start();
    QHash<QString, qint64> completedAt;
    QHash<QString, qint64> repliedAt;
    connect(&server, &QUdpSocket::readyRead, &runner, [&] {
        while (server.hasPendingDatagrams()) {
            const QNetworkDatagram d = server.receiveDatagram();
            const QString peer =
                QStringLiteral("%1:%2").arg(d.senderAddress().toString()).arg(d.senderPort());
            // Taken before ingest, so the measured gap covers the full delay. The early LO from
            // the second client sets an entry as well, which its last LO overwrites.
            if (d.data().endsWith("LO"))
                completedAt[peer] = clock.elapsed();
            runner.ingest(d.data(), peer);
        }
    });
    runner.sendBytes = [&](const QByteArray &bytes, const QString &peer) {
        repliedAt[peer] = clock.elapsed();
        // Splits at the last colon, because the address in front could contain colons itself, as
        // IPv6 addresses do.
        const qsizetype colon = peer.lastIndexOf(QLatin1Char(':'));
        return server.writeDatagram(bytes, QHostAddress(peer.left(colon)),
                                    peer.mid(colon + 1).toUShort()) == bytes.size();
    };

    const quint16 port1 = testsupport::freeLoopbackUdpPort();
    quint16 port2 = testsupport::freeLoopbackUdpPort();
    while (port2 == port1)
        port2 = testsupport::freeLoopbackUdpPort();
    // Each client is a socat process with a fixed source port, so the test knows in advance which
    // peer name the server will build. Without socat installed the test fails at waitForStarted.
    auto client = [&](quint16 source) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("socat"),
                 {QStringLiteral("-u"), QStringLiteral("STDIN"),
                  QStringLiteral("UDP4-SENDTO:127.0.0.1:%1,sourceport=%2,bind=127.0.0.1")
                      .arg(server.localPort())
                      .arg(source)});
        return p;
    };
    // Replies come back to the source ports; listen there after the clients have sent.
    auto c1 = client(port1);
    auto c2 = client(port2);
    QVERIFY(c1->waitForStarted(5000) && c2->waitForStarted(5000));
    auto say = [&](QProcess &c, const QByteArray &bytes) {
        c.write(bytes);
        // The pause keeps the order across the two processes and lets each write leave as its own
        // datagram. It also runs the event loop, so the server reads meanwhile. The halves of one
        // client stay well within the 1000 ms limit.
        QTest::qWait(60);
    };
    say(*c1, "HEL");
    // The second client has sent LO, HEL and LO in the end, so its window reads LOHELLO and still
    // completes once.
    say(*c2, "LO"); // would complete c1's half if windows were shared
    say(*c2, "HEL");
    say(*c1, "LO");
    say(*c2, "LO");
    // End of input lets socat finish by itself; the loop at the end kills one that has not.
    c1->closeWriteChannel();
    c2->closeWriteChannel();
    QTRY_COMPARE_WITH_TIMEOUT(repliedAt.size(), 2, 5000);
    const QString peer1 = QStringLiteral("127.0.0.1:%1").arg(port1);
    const QString peer2 = QStringLiteral("127.0.0.1:%1").arg(port2);
    QVERIFY(repliedAt.contains(peer1));
    QVERIFY(repliedAt.contains(peer2));
    QVERIFY(repliedAt[peer1] - completedAt[peer1] >= 100);
    QVERIFY(repliedAt[peer2] - completedAt[peer2] >= 100);
    QCOMPARE(runner.repliesSent(), 2);
    QCOMPARE(runner.engine().hits(0), 2);
    for (auto *c : {c1.get(), c2.get()}) {
        c->waitForFinished(3000);
        if (c->state() != QProcess::NotRunning)
            c->kill();
    }
}

void TestAutoReplyRunner::manyUdpSendersStayBounded()
{
    QUdpSocket server;
    QVERIFY(server.bind(QHostAddress::LocalHost, 0));
    AutoReplyRunner runner;
    runner.setConfig(config({replyRule(QStringLiteral("HELLO"), QStringLiteral("OK"), 0)}));
    int largest = 0;
    connect(&server, &QUdpSocket::readyRead, &runner, [&] {
        while (server.hasPendingDatagrams()) {
            const QNetworkDatagram d = server.receiveDatagram();
            runner.ingest(d.data(), QStringLiteral("127.0.0.1:%1").arg(d.senderPort()));
            // Sampled after each datagram, so a table that grew past its cap and shrank again
            // would be noticed.
            largest = qMax(largest, runner.engine().windowCount());
        }
    });
    QList<QString> answered;
    runner.sendBytes = [&](const QByteArray &, const QString &peer) {
        answered.append(peer);
        return true;
    };

    std::vector<std::unique_ptr<QUdpSocket>> senders;
    for (int i = 0; i < 300; ++i) {
        auto s = std::make_unique<QUdpSocket>();
        QVERIFY(s->bind(QHostAddress::LocalHost, 0));
        s->writeDatagram("HEL", QHostAddress::LocalHost, server.localPort());
        // The sockets stay open until the test ends, so their ports cannot be given out again and
        // all 300 senders remain distinct.
        senders.push_back(std::move(s));
    }
    QTRY_VERIFY_WITH_TIMEOUT(runner.engine().windowCount() == 256, 5000);
    // The wait above ends as soon as the table holds 256. This pause lets the remaining datagrams
    // arrive, and those are the ones that test the cap.
    QTest::qWait(50);
    QCOMPARE(largest, 256);
    // A sender arriving after all of them pushes out one fed earlier and keeps its half.
    QUdpSocket late;
    QVERIFY(late.bind(QHostAddress::LocalHost, 0));
    late.writeDatagram("HEL", QHostAddress::LocalHost, server.localPort());
    QTest::qWait(20);
    late.writeDatagram("LO", QHostAddress::LocalHost, server.localPort());
    // The other senders never complete their word, so the one answer has to belong to the late
    // sender.
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, 3000);
    QCOMPARE(answered[0], QStringLiteral("127.0.0.1:%1").arg(late.localPort()));
    QCOMPARE(largest, 256);
}

// As in the engine test, the generated meta-object code has to follow the class it describes.
PELORIN_TEST_MAIN(TestAutoReplyRunner)
#include "tst_auto_reply_runner.moc"
