/*
 * Checks an engine that runs a list of steps on times supplied by the caller, so nothing here
 * sleeps or opens a port. Rows in runs_data carry short scripts, which runScript turns into calls
 * of poll, feed, sendFinished and stop. drive answers a Send at once and polls on until the engine
 * waits or is done, while logEvents collects the events in one string list for comparison. Tests
 * of poll results, deadlines and limits mostly call the engine directly. A run needs load, then
 * start, and a pending Send must be answered before the next step.
 */
#include "automation/sequence_engine.h"

#include "port/port_settings.h"
#include "support/sequence_steps.h"
#include "support/test_support.h"

Q_DECLARE_METATYPE(SequenceStep)

using namespace sequencetest;

namespace {

using Steps = QList<SequenceStep>;

void logEvents(SequenceEngine &engine, QStringList &log)
{
    // Indexed by the numeric value of e.kind, so the order must follow the enumerators of
    // SequenceEvent and the table must grow with them.
    static const char *const kinds[] = {"start", "pass", "fail", "end"};
    // takeEvents hands out the events gathered since the last call and empties the list, so an
    // event reaches the log once although drive calls this after every poll and send report.
    for (const SequenceEvent &e : engine.takeEvents()) {
        QString line = QStringLiteral("%1 %2").arg(QLatin1String(kinds[e.kind])).arg(e.step);
        if (!e.text.isEmpty())
            line += QLatin1Char(' ') + e.text;
        log.append(line);
    }
}

// Polls at `now` until the engine waits or is done; sends are accepted (or refused) at
// once and logged as "send <step> <bytes>".
void drive(SequenceEngine &engine, qint64 now, bool accept, QStringList &log, bool once = false)
{
    // The bound keeps an engine that asks for another poll without end from hanging the test.
    // Running out of rounds is not reported here; it can only show in the log or state the caller
    // compares.
    for (int guard = 0; guard < 100; ++guard) {
        const SequenceEngine::Poll p = engine.poll(now);
        logEvents(engine, log);
        if (p.action == SequenceEngine::PollAction::Send) {
            log.append(QStringLiteral("send %1 %2").arg(p.step).arg(QString::fromLatin1(p.bytes)));
            // The report carries the same time as the poll, so a send takes no time in these
            // scripts and a following Expect counts from that same time.
            engine.sendFinished(accept, now);
            logEvents(engine, log);
        } else if (p.action != SequenceEngine::PollAction::Again) {
            return;
        }
        // Returns after one poll even if the engine asked for more, so an O op shows what a single
        // poll achieves.
        if (once)
            return;
    }
}

// Ops: "P t" drive at t; "F t bytes" feed then drive; "O t bytes" feed then one poll;
// "X t" drive refusing sends; "H t" one poll, a send left pending; "S t reason" stop;
// "L t" a late accepted send report.
void runScript(SequenceEngine &engine, const QStringList &ops, QStringList &log)
{
    engine.start(0);
    for (const QString &op : ops) {
        const QString kind = op.section(QLatin1Char(' '), 0, 0);
        const qint64 t = op.section(QLatin1Char(' '), 1, 1).toLongLong();
        // Takes everything from the third field on, so a reason such as "stopped by the user"
        // keeps its blanks.
        const QString rest = op.section(QLatin1Char(' '), 2);
        if (kind == QLatin1String("P")) {
            drive(engine, t, true, log);
        } else if (kind == QLatin1String("F") || kind == QLatin1String("O")) {
            // The bytes go in before the poll at the same time: "F 10 OK" with an Expect running
            // since 0 gives "matched after 10 ms".
            engine.feed(rest.toLatin1(), t);
            drive(engine, t, true, log, kind == QLatin1String("O"));
        } else if (kind == QLatin1String("X")) {
            drive(engine, t, false, log);
        } else if (kind == QLatin1String("H")) {
            // Polls without drive, which would answer the Send at once. The action is logged as a
            // number, and "held 1" in the table is a Send.
            const SequenceEngine::Poll p = engine.poll(t);
            logEvents(engine, log);
            log.append(QStringLiteral("held %1").arg(int(p.action)));
        } else if (kind == QLatin1String("S")) {
            engine.stop(rest, t);
            logEvents(engine, log);
        } else if (kind == QLatin1String("L")) {
            engine.sendFinished(true, t);
            logEvents(engine, log);
        }
    }
}

} // namespace

class TestSequenceEngine : public QObject
{
    Q_OBJECT

private slots:
    void loadErrors_data();
    void loadErrors();
    void runs_data();
    void runs();
    void stepBudget();
    void receivedIsCapped();
    void deadline();
    void accessors();
};

void TestSequenceEngine::loadErrors_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QString>("error");

    // Keeps its %1 open so that each row can fill in the label it looks for. Steps in these
    // messages count from 1, while events and accessors count from 0.
    const QString noLabel = QStringLiteral("there is no label \"%1\" above this step.");
    const QString idle =
        QStringLiteral("the steps it repeats neither send, wait nor expect anything.");
    QTest::newRow("no steps") << Steps() << QStringLiteral("The sequence has no steps.");
    QTest::newRow("empty command")
        << Steps{sendStep(QString())}
        << QStringLiteral("Step 1 (Send (empty)): The command is empty.");
    // One backslash reaches the step and the message asks for two; C++ escaping doubles both in
    // the source. The valid Wait in front moves the reported number to 2.
    QTest::newRow("bad escape") << Steps{waitStep(1), sendStep(QStringLiteral("\\"))}
                                << QStringLiteral("Step 2 (Send \\): The message ends with a "
                                                  "lone backslash. Write \\\\ to send one.");
    QTest::newRow("missing label")
        << Steps{sendStep(QStringLiteral("a")), sendStep(QStringLiteral("b")),
                 repeatStep(QStringLiteral("loop"), 2)}
        << QStringLiteral("Step 3 (Repeat from \"loop\", 2 time(s) in all): ") +
               noLabel.arg(QStringLiteral("loop"));
    QTest::newRow("label is case-sensitive")
        << Steps{labelStep(QStringLiteral("Loop")), sendStep(QStringLiteral("a")),
                 repeatStep(QStringLiteral("loop"), 0)}
        << QStringLiteral("Step 3 (Repeat from \"loop\" until stopped): ") +
               noLabel.arg(QStringLiteral("loop"));
    QTest::newRow("label below does not count")
        << Steps{sendStep(QStringLiteral("a")), repeatStep(QStringLiteral("L"), 2),
                 labelStep(QStringLiteral("L"))}
        << QStringLiteral("Step 2 (Repeat from \"L\", 2 time(s) in all): ") +
               noLabel.arg(QStringLiteral("L"));
    // A missing label is reported as such even though this Repeat also has nothing above it to
    // repeat. The next row has no label and so gets the idle message.
    QTest::newRow("repeat first with label")
        << Steps{repeatStep(QStringLiteral("x"), 2)}
        << QStringLiteral("Step 1 (Repeat from \"x\", 2 time(s) in all): ") +
               noLabel.arg(QStringLiteral("x"));
    QTest::newRow("repeat first") << Steps{repeatStep(QString(), 2)}
                                  << QStringLiteral(
                                         "Step 1 (Repeat from the start, 2 time(s) in all): ") +
                                         idle;
    // From L down there are only labels and a Wait of 0 ms, none of which counts as work, so the
    // endless Repeat would spin. The Send at step 1 lies above L and does not help.
    QTest::newRow("idle body") << Steps{sendStep(QStringLiteral("a")),
                                        labelStep(QStringLiteral("L")), waitStep(0),
                                        labelStep(QStringLiteral("M")),
                                        repeatStep(QStringLiteral("L"), 0)}
                               << QStringLiteral("Step 5 (Repeat from \"L\" until stopped): ") +
                                      idle;
    QTest::newRow("bad pattern") << Steps{expectStep(QStringLiteral("OK"), 5),
                                          expectStep(QString(), 5)}
                                 << QStringLiteral(
                                        "Step 2 (Expect \"\" within 5 ms): The pattern is empty.");
}

void TestSequenceEngine::loadErrors()
{
    QFETCH(Steps, steps);
    QFETCH(QString, error);
    SequenceEngine engine;
    // A good sequence goes in first, so the checks below show that a failed load also drops the
    // earlier one: stepCount falls from 1 to 0.
    QVERIFY(
        engine.load({QStringLiteral("ok"), {sendStep(QStringLiteral("x"))}}, utf8Port(), nullptr));
    QString message;
    QVERIFY(!engine.load({QStringLiteral("seq"), steps}, utf8Port(), &message));
    QCOMPARE(message, error);
    QCOMPARE(engine.stepCount(), 0);
    QCOMPARE(engine.state(), SequenceState::Idle);
    // With nothing loaded, start has no effect and poll answers Done rather than Wait, so a
    // polling loop ends.
    engine.start(0);
    QCOMPARE(engine.state(), SequenceState::Idle);
    QCOMPARE(engine.poll(0).action, SequenceEngine::PollAction::Done);
}

void TestSequenceEngine::runs_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<SequenceState>("state");
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("failedStep");
    QTest::addColumn<QString>("reason");

    // An empty label repeats from the first step, and 3 is the number of rounds in all, the first
    // included. The Repeat logs no start or pass of its own; only the end event names it.
    const Steps loop{sendStep(QStringLiteral("AT")), expectStep(QStringLiteral("OK"), 500),
                     repeatStep(QString(), 3)};
    // A match starts the next round at once, so the next Expect counts from there: answers at 10,
    // 30 and 60 are logged as 10, 20 and 30 ms. The second answer shows that the pattern may sit
    // inside other bytes.
    QTest::newRow("three rounds answered")
        << loop << QStringList{"P 0", "F 10 OK", "F 30 xOKy", "F 60 OK"}
        << QStringList{"start 0",
                       "send 0 AT",
                       "pass 0 2 byte(s) sent",
                       "start 1",
                       "pass 1 matched after 10 ms",
                       "start 0",
                       "send 0 AT",
                       "pass 0 2 byte(s) sent",
                       "start 1",
                       "pass 1 matched after 20 ms",
                       "start 0",
                       "send 0 AT",
                       "pass 0 2 byte(s) sent",
                       "start 1",
                       "pass 1 matched after 30 ms",
                       "end 2"}
        << SequenceState::Passed << 0 << -1 << QString();
    // The limit fails as soon as it is reached: 499 still waits, 500 does not. Without the
    // continue flag one miss ends the run, so the Repeat is not reached.
    QTest::newRow("no answer") << loop << QStringList{"P 0", "P 499", "P 500"}
                               << QStringList{"start 0",
                                              "send 0 AT",
                                              "pass 0 2 byte(s) sent",
                                              "start 1",
                                              "fail 1 no match within 500 ms",
                                              "end 1 no match within 500 ms"}
                               << SequenceState::Failed << 1 << 1
                               << QStringLiteral("no match within 500 ms");

    const Steps tolerant{sendStep(QStringLiteral("AT")),
                         expectStep(QStringLiteral("OK"), 500, true), repeatStep(QString(), 3)};
    // The three Expects start at 0, 500 and 1000 and time out 500 ms later. The run reaches its
    // last step but still counts as failed, with a summary as reason. The failed step stays 1, the
    // Expect, while the end event names step 2.
    QTest::newRow("continue on fail")
        << tolerant << QStringList{"P 0", "P 500", "P 1000", "P 1500"}
        << QStringList{"start 0",
                       "send 0 AT",
                       "pass 0 2 byte(s) sent",
                       "start 1",
                       "fail 1 no match within 500 ms",
                       "start 0",
                       "send 0 AT",
                       "pass 0 2 byte(s) sent",
                       "start 1",
                       "fail 1 no match within 500 ms",
                       "start 0",
                       "send 0 AT",
                       "pass 0 2 byte(s) sent",
                       "start 1",
                       "fail 1 no match within 500 ms",
                       "end 2 3 expectation(s) not met"}
        << SequenceState::Failed << 3 << 1 << QStringLiteral("3 expectation(s) not met");
    // A matches at 5, so the limit for B runs from 5 to 15. B is the last step, and its miss
    // closes the run with the summary instead of the timeout text.
    QTest::newRow("first failure is reported")
        << Steps{expectStep(QStringLiteral("A"), 10, true),
                 expectStep(QStringLiteral("B"), 10, true)}
        << QStringList{"P 0", "F 5 A", "P 15"}
        << QStringList{"start 0", "pass 0 matched after 5 ms", "start 1",
                       "fail 1 no match within 10 ms", "end 1 1 expectation(s) not met"}
        << SequenceState::Failed << 1 << 1 << QStringLiteral("1 expectation(s) not met");
    // The OK at 5 comes in during the Wait and must not count as a reply to the later send. The
    // poll at 20 finds nothing, and the OK at 30 matches 20 ms after the Expect began at 10. A
    // limit of 0 means no limit.
    QTest::newRow("reply before the send is not matched")
        << Steps{waitStep(10), sendStep(QStringLiteral("Q")), expectStep(QStringLiteral("OK"), 0)}
        << QStringList{"P 0", "F 5 OK", "P 10", "P 20", "F 30 OK"}
        << QStringList{"start 0",
                       "pass 0",
                       "start 1",
                       "send 1 Q",
                       "pass 1 1 byte(s) sent",
                       "start 2",
                       "pass 2 matched after 20 ms",
                       "end 2"}
        << SequenceState::Passed << 0 << -1 << QString();
    // Step 2 finds the B already received and matches in the same poll that started it at 7, hence
    // 0 ms.
    QTest::newRow("two replies in one poll")
        << Steps{sendStep(QStringLiteral("Q")), expectStep(QStringLiteral("A"), 100),
                 expectStep(QStringLiteral("B"), 100)}
        << QStringList{"P 0", "O 7 AB"}
        << QStringList{"start 0",
                       "send 0 Q",
                       "pass 0 1 byte(s) sent",
                       "start 1",
                       "pass 1 matched after 7 ms",
                       "start 2",
                       "pass 2 matched after 0 ms",
                       "end 2"}
        << SequenceState::Passed << 0 << -1 << QString();
    // The first match uses up the x and the A and leaves the y, so one A cannot satisfy both
    // Expects; the second needs the byte fed at 2.
    QTest::newRow("a match consumes through its end")
        << Steps{sendStep(QStringLiteral("Q")), expectStep(QStringLiteral("A"), 0),
                 expectStep(QStringLiteral("A"), 0)}
        << QStringList{"P 0", "F 1 xAy", "F 2 A"}
        << QStringList{"start 0",
                       "send 0 Q",
                       "pass 0 1 byte(s) sent",
                       "start 1",
                       "pass 1 matched after 1 ms",
                       "start 2",
                       "pass 2 matched after 1 ms",
                       "end 2"}
        << SequenceState::Passed << 0 << -1 << QString();
    // A refused send ends the run at once with its own reason. The continue flag belongs to the
    // Expect after it and has no effect here.
    QTest::newRow("refused send ends the run")
        << Steps{sendStep(QStringLiteral("Q")), expectStep(QStringLiteral("A"), 10, true)}
        << QStringList{"X 0"}
        << QStringList{"start 0", "send 0 Q", "fail 0 the port did not accept the data",
                       "end 0 the port did not accept the data"}
        << SequenceState::Failed << 1 << 0 << QStringLiteral("the port did not accept the data");
    // The stop at 3 meets an unanswered Send and ends the run without a pass or fail event. The
    // report at 4, the stop at 5 and the poll at 6 add nothing. The failure count stays 0, yet the
    // failed step is 0, the step that was active.
    QTest::newRow("stop while a send is pending, late report ignored")
        << Steps{sendStep(QStringLiteral("Q")), waitStep(5)}
        << QStringList{"H 0", "S 3 stopped by the user", "L 4", "S 5 again", "P 6"}
        << QStringList{"start 0", "held 1", "end 0 stopped by the user"} << SequenceState::Stopped
        << 0 << 0 << QStringLiteral("stopped by the user");
    QTest::newRow("stop while waiting for a reply")
        << Steps{sendStep(QStringLiteral("Q")), expectStep(QStringLiteral("A"), 0)}
        << QStringList{"P 0", "S 9 the connection was closed"}
        << QStringList{"start 0", "send 0 Q", "pass 0 1 byte(s) sent", "start 1",
                       "end 1 the connection was closed"}
        << SequenceState::Stopped << 0 << 1 << QStringLiteral("the connection was closed");
    QTest::newRow("the last step runs")
        << Steps{sendStep(QStringLiteral("a")), sendStep(QStringLiteral("b"))} << QStringList{"P 0"}
        << QStringList{"start 0", "send 0 a", "pass 0 1 byte(s) sent",
                       "start 1", "send 1 b", "pass 1 1 byte(s) sent",
                       "end 1"}
        << SequenceState::Passed << 0 << -1 << QString();
    // Repeat takes the first L it meets going up, at index 2, so a is sent once and b twice.
    // Labels log no events, which is why the log begins with step 1.
    QTest::newRow("nearest label above")
        << Steps{labelStep(QStringLiteral("L")), sendStep(QStringLiteral("a")),
                 labelStep(QStringLiteral("L")), sendStep(QStringLiteral("b")),
                 repeatStep(QStringLiteral("L"), 2)}
        << QStringList{"P 0"} << QStringList{"start 1", "send 1 a", "pass 1 1 byte(s) sent",
                                             "start 3", "send 3 b", "pass 3 1 byte(s) sent",
                                             "start 3", "send 3 b", "pass 3 1 byte(s) sent",
                                             "end 4"}
        << SequenceState::Passed << 0 << -1 << QString();
    QTest::newRow("loop count 1 runs once")
        << Steps{sendStep(QStringLiteral("a")), repeatStep(QString(), 1)} << QStringList{"P 0"}
        << QStringList{"start 0", "send 0 a", "pass 0 1 byte(s) sent", "end 1"}
        << SequenceState::Passed << 0 << -1 << QString();
    // The inner count has to start afresh in each outer round: 2 x 2 rounds send b four times and
    // a twice. A count left over from the first outer round would cut the second one short.
    QTest::newRow("outer loop runs the inner loop in full")
        << Steps{sendStep(QStringLiteral("a")), labelStep(QStringLiteral("I")),
                 sendStep(QStringLiteral("b")), repeatStep(QStringLiteral("I"), 2),
                 repeatStep(QString(), 2)}
        << QStringList{"P 0"} << QStringList{"start 0", "send 0 a", "pass 0 1 byte(s) sent",
                                             "start 2", "send 2 b", "pass 2 1 byte(s) sent",
                                             "start 2", "send 2 b", "pass 2 1 byte(s) sent",
                                             "start 0", "send 0 a", "pass 0 1 byte(s) sent",
                                             "start 2", "send 2 b", "pass 2 1 byte(s) sent",
                                             "start 2", "send 2 b", "pass 2 1 byte(s) sent",
                                             "end 4"}
        << SequenceState::Passed << 0 << -1 << QString();
    QTest::newRow("wait keeps time")
        << Steps{waitStep(100), sendStep(QStringLiteral("a"))}
        << QStringList{"P 0", "P 99", "P 100"}
        << QStringList{"start 0", "pass 0", "start 1", "send 1 a", "pass 1 1 byte(s) sent", "end 1"}
        << SequenceState::Passed << 0 << -1 << QString();
}

void TestSequenceEngine::runs()
{
    QFETCH(Steps, steps);
    QFETCH(QStringList, ops);
    QFETCH(QStringList, events);
    QFETCH(SequenceState, state);
    QFETCH(int, failures);
    QFETCH(int, failedStep);
    QFETCH(QString, reason);

    SequenceEngine engine;
    QString error;
    QVERIFY2(engine.load({QStringLiteral("seq"), steps}, utf8Port(), &error), qPrintable(error));
    QStringList log;
    runScript(engine, ops, log);
    QCOMPARE(log, events);
    QCOMPARE(engine.state(), state);
    QCOMPARE(engine.failures(), failures);
    QCOMPARE(engine.failedStep(), failedStep);
    QCOMPARE(engine.reason(), reason);
    // A finished run still points at a real step, not at -1 or one past the end, and its deadline
    // of -1 asks for no further poll.
    if (state != SequenceState::Running) {
        QVERIFY(engine.currentStep() >= 0 && engine.currentStep() < engine.stepCount());
        QCOMPARE(engine.deadline(), -1);
    }
}

// Checks that one poll does a bounded amount of work and then returns Again, so an endless loop
// over buffered data cannot hold its caller.
void TestSequenceEngine::stepBudget()
{
    // Each "A" satisfies the Expect at once, so the loop never waits on its own.
    SequenceEngine engine;
    QVERIFY(engine.load(
        {QStringLiteral("spin"), {expectStep(QStringLiteral("A"), 0), repeatStep(QString(), 0)}},
        utf8Port(), nullptr));
    engine.start(0);
    engine.feed(QByteArray(1000, 'A'), 0);
    const SequenceEngine::Poll first = engine.poll(0);
    QCOMPARE(first.action, SequenceEngine::PollAction::Again);
    int passes = 0;
    for (const SequenceEvent &e : engine.takeEvents())
        passes += e.kind == SequenceEvent::StepPassed;
    QCOMPARE(passes, 128); // 256 transitions: a match and a repeat each time round
    // A deadline of 0 asks for the next poll at once, unlike -1, which sets no time.
    QCOMPARE(engine.deadline(), 0);

    // Starts at 1 for the poll above. After seven polls 7 x 128 = 896 of the 1000 bytes are used,
    // and the remaining 104 matches need 208 transitions, which is under 256, so the eighth poll
    // ends in Wait.
    int polls = 1;
    while (engine.poll(0).action == SequenceEngine::PollAction::Again)
        ++polls;
    QCOMPARE(polls, 7); // 7 x 128 matches; the eighth poll takes the rest and waits
    QCOMPARE(engine.state(), SequenceState::Running);
    engine.stop(QStringLiteral("enough"), 1);
    QCOMPARE(engine.state(), SequenceState::Stopped);
}

void TestSequenceEngine::receivedIsCapped()
{
    // 70000 - 65536 = 4464 is the index of the oldest byte still kept, so one mark is dropped and
    // the other sits right at the edge.
    for (int marked : {0, 70000 - 65536}) {
        SequenceEngine engine;
        SequenceStep hex = expectStep(QStringLiteral("01"), 0);
        hex.match = AutoReplyMatch::Hex;
        QVERIFY(engine.load({QStringLiteral("cap"), {sendStep(QStringLiteral("q")), hex}},
                            utf8Port(), nullptr));
        engine.start(0);
        QStringList log;
        // Sends q first and leaves the Expect waiting. Input from before a send is not matched, so
        // the flood has to come after it.
        drive(engine, 0, true, log);
        QByteArray flood(70000, 'x');
        flood[marked] = '\x01';
        engine.feed(flood, 1);
        drive(engine, 1, true, log);
        // Only the last 65536 bytes are kept: the first byte of the flood is gone.
        QCOMPARE(engine.state(), marked == 0 ? SequenceState::Running : SequenceState::Passed);
    }
}

// Follows the value through a whole run: -1 sets no time, 0 means poll now, and other values are
// points on the caller's clock, not spans. The Wait starts with the poll at 100, so it is due at
// 100 + 300 = 400.
void TestSequenceEngine::deadline()
{
    SequenceEngine engine;
    QCOMPARE(engine.deadline(), -1);
    QVERIFY(
        engine.load({QStringLiteral("d"),
                     {waitStep(300), sendStep(QStringLiteral("a")),
                      expectStep(QStringLiteral("A"), 500), expectStep(QStringLiteral("B"), 0)}},
                    utf8Port(), nullptr));
    QCOMPARE(engine.deadline(), -1); // loaded, not started
    engine.start(100);
    QCOMPARE(engine.deadline(), 0);
    QCOMPARE(engine.poll(100).action, SequenceEngine::PollAction::Wait);
    QCOMPARE(engine.deadline(), 400);
    QCOMPARE(engine.poll(400).action, SequenceEngine::PollAction::Send);
    QCOMPARE(engine.deadline(), -1); // the send is pending
    // The report at 410 only finishes the Send. The Expect starts with the poll at 420, so its
    // limit ends at 420 + 500 = 920, not at 910.
    engine.sendFinished(true, 410);
    QCOMPARE(engine.deadline(), 0);
    QCOMPARE(engine.poll(420).action, SequenceEngine::PollAction::Wait);
    QCOMPARE(engine.deadline(), 920);
    // The A ends the timed Expect, and the same poll starts the one for B, whose limit of 0 leaves
    // no deadline.
    engine.feed("A", 430);
    QCOMPARE(engine.poll(430).action, SequenceEngine::PollAction::Wait);
    QCOMPARE(engine.deadline(), -1); // no time limit
    QCOMPARE(engine.elapsedMs(500), 400);
    engine.stop(QStringLiteral("s"), 600);
    QCOMPARE(engine.deadline(), -1);
    // Elapsed time froze at the stop, 600 - 100 = 500, so the later time passed in no longer
    // matters.
    QCOMPARE(engine.elapsedMs(9999), 500);
}

void TestSequenceEngine::accessors()
{
    SequenceEngine engine;
    QVERIFY(engine.load({QStringLiteral("named"), {waitStep(5), labelStep(QStringLiteral("x"))}},
                        utf8Port(), nullptr));
    QCOMPARE(engine.name(), QStringLiteral("named"));
    QCOMPARE(engine.stepCount(), 2);
    QCOMPARE(engine.currentStep(), -1);
    QCOMPARE(engine.stepTitle(0), QStringLiteral("Wait 5 ms"));
    // Index 2 is one past the end. Titles outside the list are empty, and the kind falls back to
    // Label, as the -1 below shows.
    QCOMPARE(engine.stepTitle(2), QString());
    QCOMPARE(engine.stepKind(0), SequenceStepKind::Wait);
    QCOMPARE(engine.stepKind(-1), SequenceStepKind::Label);
    // A stop before any start must leave no event, or the log would show an end without a
    // beginning.
    engine.stop(QStringLiteral("not running"), 0);
    QVERIFY(engine.takeEvents().isEmpty());
    engine.feed("ignored", 0);
    engine.start(0);
    QCOMPARE(engine.currentStep(), 0);
    QCOMPARE(engine.state(), SequenceState::Running);
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after it, or
// the meta-object code would be missing.
PELORIN_TEST_MAIN(TestSequenceEngine)
#include "tst_sequence_engine.moc"
