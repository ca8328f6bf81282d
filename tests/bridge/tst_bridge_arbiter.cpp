/*
 * Runs the arbiter through scripted tables in which time is an argument, so no test waits and
 * every deadline can be hit to the millisecond. Each row is a list of steps for one fresh arbiter;
 * a step calls one method, turns its result or the counters into text and compares that with the
 * text after the arrow. The steps of a row share the arbiter's queue, window and counters, so
 * their order matters and a step can only be read together with those before it.
 */
#include "bridge/bridge_arbiter.h"

#include "script_step.h"
#include "support/test_support.h"

namespace {

// `mode` is the number used in the scripts and is cast unchecked. The rows use 0 for no framing, 1
// for the idle gap and 2 for the delimiter.
FramingPolicy framing(int mode)
{
    FramingPolicy p;
    p.mode = BridgeFramingMode(mode);
    p.idleGapMs = 4;
    return p;
}

// The three counts and the window in one text, so each step checks that nothing else moved. "-"
// stands for a closed window.
QString counters(const BridgeArbiter &a)
{
    return QStringLiteral("queued %1 dropped %2 timedout %3 window %4")
        .arg(a.queuedRequests())
        .arg(a.droppedRequests())
        .arg(a.timedOutRequests())
        .arg(a.windowOpen() ? a.activePeer() : QStringLiteral("-"));
}

} // namespace

class TestBridgeArbiter : public QObject
{
    Q_OBJECT

private slots:
    // Steps, each "STEP => EXPECTED"; the arbiter starts with a 1000 ms response time-out:
    //   framing MODE                    setFramingPolicy (idle gap 4 ms, delimiter "\n")
    //   timeout MS / max N              setters; give the value held
    //   submit PEER TEXT @T             (gives the counters)
    //   take @T                         takeNext: "PEER:TEXT" or "-"
    //   route @T                        routeResponse: the peer or "-"
    //   tick @T / forget PEER / close / reset   (give the counters)
    //   next @T                         nextTimeoutMs
    //   count                           the counters
    void cases_data()
    {
        QTest::addColumn<QStringList>("script");
        // The answer at 400 moves the deadline to 1400. The deadline itself still belongs to X, so
        // the take at 1400 gives nothing although the wait left is 0, and Y gets its turn at 1401.
        QTest::newRow("two clients at once: the second waits past the last answer") << QStringList{
            "submit X a @0 => queued 1 dropped 0 timedout 0 window -",
            "submit Y b @0 => queued 2 dropped 0 timedout 0 window -", "take @0 => X:a",
            "take @0 => -", "count => queued 1 dropped 0 timedout 0 window X", "route @400 => X",
            // Still within 1000 ms of the last answer bytes.
            "take @1400 => -", "next @1400 => 0", "take @1401 => Y:b",
            "count => queued 0 dropped 0 timedout 0 window Y"};
        // Each answer renews the window: the one at 1000 is just in time and moves the deadline to
        // 2000, the one at 2000 moves it to 3000, and 3001 is one millisecond late.
        QTest::newRow(
            "an answer in pieces stays with its client, a gap of exactly the time-out too")
            << QStringList{"submit X a @0 => queued 1 dropped 0 timedout 0 window -",
                           "take @0 => X:a",
                           "route @1000 => X",
                           "route @2000 => X",
                           "route @3001 => -",
                           "count => queued 0 dropped 0 timedout 0 window -"};
        // With room for one request, b pushes out a and c pushes out b, so two are dropped and the
        // newest is left. Nothing is refused on arrival.
        QTest::newRow("a full queue drops the oldest") << QStringList{
            "max 1 => 1", "submit X a @0 => queued 1 dropped 0 timedout 0 window -",
            "submit Y b @0 => queued 1 dropped 1 timedout 0 window -",
            "submit Z c @0 => queued 1 dropped 2 timedout 0 window -", "take @0 => Z:c"};
        // X's deadline is 1000, so the tick at 1000 changes nothing and the one at 1001 counts the
        // time-out. Y's window then opens at 1001 and ends at 2001, which makes the answer at 2002
        // late.
        QTest::newRow("no answer: one time-out at the first step after the deadline")
            << QStringList{
                   "submit X a @0 => queued 1 dropped 0 timedout 0 window -",
                   "submit Y b @0 => queued 2 dropped 0 timedout 0 window -", "take @0 => X:a",
                   "next @0 => 1000", "tick @1000 => queued 1 dropped 0 timedout 0 window X",
                   "next @1000 => 0", "tick @1001 => queued 1 dropped 0 timedout 1 window -",
                   "take @1001 => Y:b",
                   // An answer after the deadline but before the next step closes
                   // the window without a count and has no client.
                   "route @2002 => -", "count => queued 0 dropped 0 timedout 1 window -"};
        // The answer at 10 moves the deadline to 1010. The tick at 1011 closes the window, but the
        // request was answered, so the time-out count stays 0.
        QTest::newRow("an answered window that runs out counts no time-out") << QStringList{
            "submit X a @0 => queued 1 dropped 0 timedout 0 window -", "take @0 => X:a",
            "route @10 => X", "tick @1011 => queued 0 dropped 0 timedout 0 window -"};
        // Forgetting X removes its queued request and closes its window together: the queue goes
        // from 2 to 1 with no drop counted, and Y need not wait for the deadline at 1000.
        QTest::newRow("a client that leaves frees the device at once")
            << QStringList{"submit X a @0 => queued 1 dropped 0 timedout 0 window -",
                           "take @0 => X:a",
                           "submit X c @0 => queued 1 dropped 0 timedout 0 window X",
                           "submit Y b @0 => queued 2 dropped 0 timedout 0 window X",
                           "forget X => queued 1 dropped 0 timedout 0 window -",
                           "take @1 => Y:b"};
        // -1 means nothing to wait for and 0 means a request can be taken now. With a window open,
        // the wait is what is left of it: 1000 - 300 = 700, and after the answer at 500 it is 1500
        // - 600 = 900.
        QTest::newRow("deadlines: waiting requests, an open window, nothing") << QStringList{
            "next @0 => -1",    "submit X a @0 => queued 1 dropped 0 timedout 0 window -",
            "next @0 => 0",     "take @0 => X:a",
            "next @300 => 700", "route @500 => X",
            "next @600 => 900", "close => queued 0 dropped 0 timedout 0 window -",
            "next @600 => -1"};
        // Each client has its own framer, so Y's complete line passes X's unfinished one. The next
        // wait is 200, as X's held bytes are due before Y's window ends at 1000.
        QTest::newRow("an incomplete request of one client delays no other") << QStringList{
            "framing 2 => ok", "submit X ab @0 => queued 0 dropped 0 timedout 0 window -",
            "submit Y cd\\n @0 => queued 1 dropped 0 timedout 0 window -",
            // X's bytes are held at most 200 ms.
            "take @0 => Y:cd\\n", "next @0 => 200",
            "submit X \\n @1 => queued 1 dropped 0 timedout 0 window Y"};
        // With a gap of 4 ms, X's bytes from 0 are due at 4 and Y's from 2 are due at 6. After the
        // take at 6 the wait is the full 1000 of X's window and not 0, so Y's bytes are already
        // cut and queued by then.
        QTest::newRow("idle-gap requests are cut at the step after the gap")
            << QStringList{"framing 1 => ok",
                           "submit X ab @0 => queued 0 dropped 0 timedout 0 window -",
                           "submit Y cd @2 => queued 0 dropped 0 timedout 0 window -",
                           "next @2 => 2",
                           "tick @4 => queued 1 dropped 0 timedout 0 window -",
                           "take @6 => X:ab",
                           "next @6 => 1000",
                           "tick @6 => queued 1 dropped 0 timedout 0 window X"};
        // Going from delimiter to no framing neither loses nor sends the held "ab"; it leaves with
        // the next bytes as the single request "abc".
        QTest::newRow("the framing policy reaches framers that hold bytes") << QStringList{
            "framing 2 => ok", "submit X ab @0 => queued 0 dropped 0 timedout 0 window -",
            "framing 0 => ok", "submit X c @1 => queued 1 dropped 0 timedout 0 window -",
            "take @1 => X:abc"};
        // The open window keeps its deadline of 1000. The new value counts from the next answer:
        // at 900 the deadline becomes 950, so 50 ms are left.
        QTest::newRow("a new time-out leaves the open window's deadline")
            << QStringList{"submit X a @0 => queued 1 dropped 0 timedout 0 window -",
                           "take @0 => X:a",
                           "timeout 50 => 50",
                           "next @0 => 1000",
                           "route @900 => X",
                           "next @900 => 50"};
        // Lowering the bound to 1 leaves the three queued requests. The next submit drops one and
        // adds one, so the queue stays at 3 and is not cut down to the bound.
        QTest::newRow("a lower bound cuts only at the next request")
            << QStringList{"submit X a @0 => queued 1 dropped 0 timedout 0 window -",
                           "submit X b @0 => queued 2 dropped 0 timedout 0 window -",
                           "submit X c @0 => queued 3 dropped 0 timedout 0 window -",
                           "max 1 => 1",
                           "count => queued 3 dropped 0 timedout 0 window -",
                           "submit X d @0 => queued 3 dropped 1 timedout 0 window -"};
        // The two spaces in the first step make an empty second word, so X submits no bytes. After
        // the reset the queue is empty, but the drop counted earlier is still there.
        QTest::newRow("empty bytes are nothing; reset keeps the counters")
            << QStringList{"submit X  @0 => queued 0 dropped 0 timedout 0 window -",
                           "max 1 => 1",
                           "submit X a @0 => queued 1 dropped 0 timedout 0 window -",
                           "submit X b @0 => queued 1 dropped 1 timedout 0 window -",
                           "take @0 => X:b",
                           "reset => queued 0 dropped 1 timedout 0 window -",
                           "take @0 => -"};
        // The time-out is held within 1 to 600000 ms and the queue bound within 1 to 4096; values
        // outside move to the nearer end.
        QTest::newRow("clamps") << QStringList{"timeout 0 => 1", "timeout 700000 => 600000",
                                               "max 0 => 1", "max 5000 => 4096"};
    }

    void cases()
    {
        QFETCH(QStringList, script);
        // A new arbiter for each row, so no queue, window or counter carries over.
        BridgeArbiter arbiter(framing(0), 1000);
        for (const QString &step : std::as_const(script)) {
            bridgetest::ScriptStep parsed;
            QVERIFY2(bridgetest::parseScriptStep(step, &parsed), qPrintable(step));
            const QString &command = parsed.command;
            const QStringList &w = parsed.words;
            const qint64 at = parsed.at;
            // A line feed is spelled as backslash and n in the scripts; it becomes the real byte
            // here and is turned back into the spelling when a request is taken.
            const auto text = [](QString t) {
                return t.replace(QStringLiteral("\\n"), QStringLiteral("\n")).toLatin1();
            };
            QString got;
            if (command == QLatin1String("framing")) {
                arbiter.setFramingPolicy(framing(w.at(0).toInt()));
                got = QStringLiteral("ok");
            } else if (command == QLatin1String("timeout")) {
                arbiter.setResponseTimeoutMs(w.at(0).toInt());
                got = QString::number(arbiter.responseTimeoutMs());
            } else if (command == QLatin1String("max")) {
                arbiter.setMaxQueuedRequests(w.at(0).toInt());
                got = QString::number(arbiter.maxQueuedRequests());
            } else if (command == QLatin1String("submit")) {
                arbiter.submit(w.at(0), text(w.value(1)), at);
                got = counters(arbiter);
            } else if (command == QLatin1String("take")) {
                BridgeArbiter::Request r;
                // The request is filled only when takeNext() returns true, so its fields are read
                // on that branch alone.
                got = arbiter.takeNext(at, &r) ? r.peer + QLatin1Char(':') +
                                                     QString::fromLatin1(r.bytes).replace(
                                                         QLatin1Char('\n'), QStringLiteral("\\n"))
                                               : QStringLiteral("-");
            } else if (command == QLatin1String("route")) {
                got = arbiter.routeResponse(at);
                // An empty peer means the bytes belong to no client.
                if (got.isEmpty())
                    got = QStringLiteral("-");
            } else if (command == QLatin1String("tick")) {
                arbiter.tick(at);
                got = counters(arbiter);
            } else if (command == QLatin1String("forget")) {
                arbiter.forgetPeer(w.at(0));
                got = counters(arbiter);
            } else if (command == QLatin1String("close")) {
                arbiter.closeWindow();
                got = counters(arbiter);
            } else if (command == QLatin1String("reset")) {
                arbiter.reset();
                got = counters(arbiter);
            } else if (command == QLatin1String("next")) {
                got = QString::number(arbiter.nextTimeoutMs(at));
            } else if (command == QLatin1String("count")) {
                got = counters(arbiter);
            } else {
                // A misspelled command fails the row instead of passing unnoticed.
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
            // Compared after every step, since later steps build on the state this one leaves.
            QCOMPARE(got, parsed.expected);
        }
    }

    // A null request never takes anything out of the queue.
    void takeNextWithoutARequest()
    {
        BridgeArbiter arbiter(framing(0), 1000);
        arbiter.submit(QStringLiteral("X"), "a", 0);
        // The call must also leave the window closed; otherwise the device would seem busy with a
        // request that nobody received.
        QVERIFY(!arbiter.takeNext(0, nullptr));
        QCOMPARE(arbiter.queuedRequests(), 1);
        QVERIFY(!arbiter.windowOpen());
    }
};

PELORIN_TEST_MAIN(TestBridgeArbiter)
#include "tst_bridge_arbiter.moc"
