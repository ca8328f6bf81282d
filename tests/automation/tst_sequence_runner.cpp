/*
 * Puts a SequenceRunner through its public calls and compares its signals, engine state, timer
 * interval and elapsed times with exact values. In nearly every case the port is a lambda set as
 * send, received bytes are handed in with ingest, and some cases also replace the clock, so a run
 * needs no device. start only begins a run: its steps are carried out from the event loop, which
 * is why the cases wait before they look at the result. The last case is data-driven and runs over
 * a pty pair, with a Python process answering at the far end.
 */
#include "automation/sequence_runner.h"

#include "port/port_settings.h"
#include "support/sequence_steps.h"
#include "support/test_support.h"

#include <QSerialPort>
#include <QSignalSpy>

#include <limits>

using namespace sequencetest;

namespace {

// A repeat count of 0 means without end: endlessLoopLeavesTheLoopFree finds the run still going
// until stop() ends it.
SequenceStep repeatForever()
{
    return repeatStep(QString(), 0);
}

// Every signal of the runner, in order, as text.
struct Recorder
{
    // The lambdas hold this, so a Recorder must stay where it was built and must exist for as long
    // as the runner emits.
    explicit Recorder(SequenceRunner &runner)
    {
        QObject::connect(&runner, &SequenceRunner::started, &runner,
                         [this] { log.append(QStringLiteral("started")); });
        QObject::connect(&runner, &SequenceRunner::stepStarted, &runner,
                         [this](int step) { log.append(QStringLiteral("step %1").arg(step)); });
        QObject::connect(
            &runner, &SequenceRunner::stepFinished, &runner,
            [this](int step, bool ok, const QString &detail) {
                // Both texts go into one arg call, which fills them in a single pass, so a percent
                // sign inside detail is not taken for another place marker.
                log.append(
                    QStringLiteral("done %1 %2 %3").arg(step).arg(ok ? "ok" : "failed", detail));
            });
        // The state is logged as its number, so the expected texts depend on the order of
        // SequenceState: "finished 3" is Failed. Inserting a state before it changes these texts.
        QObject::connect(&runner, &SequenceRunner::finished, &runner, [this](SequenceState s) {
            log.append(QStringLiteral("finished %1").arg(int(s)));
        });
        QObject::connect(&runner, &SequenceRunner::stateChanged, &runner,
                         [this] { log.append(QStringLiteral("changed")); });
    }
    QStringList log;
};

// Answers "OK\r\n" to every "AT\r", stays silent, or starts reading only after a pause.
const char *const kResponder = R"(
import serial, sys, time
s = serial.Serial(sys.argv[1], 115200, timeout=0.05)
mode = sys.argv[2]
print("ready", flush=True)
if mode == "slow":
    time.sleep(1.5)
buf = b""
end = time.time() + 30
while time.time() < end:
    data = s.read(65536)
    if not data:
        continue
    buf += data
    while b"AT\r" in buf:
        buf = buf[buf.index(b"AT\r") + 3:]
        if mode != "silent":
            s.write(b"OK\r\n")
            s.flush()
)";

} // namespace

class TestSequenceRunner : public QObject
{
    Q_OBJECT

private slots:
    void refusedSendSignalsInOrder();
    void withoutSendEverySendFails();
    void firstPollFromTheEventLoop();
    void secondStartIsRefused();
    void failedLoadKeepsLastResults();
    void nestedPumpIsDropped();
    void backlogHoldsPolling();
    void pastDeadlineFiresAtOnce();
    void waitIntervalIsClamped();
    void stopWhileExpecting();
    void bytesBeforeTheRunAreIgnored();
    void endlessLoopLeavesTheLoopFree();
    void elapsedTimes();
    // Qt Test pairs this with serialPeer by the _data suffix and runs serialPeer once for each
    // row; renaming one without the other breaks the pairing.
    void serialPeer_data();
    void serialPeer();
};

// Compares the whole log, so an additional, missing or reordered signal fails the case. The
// refusal text has to turn up twice: as the detail of stepFinished and as the engine's reason.
void TestSequenceRunner::refusedSendSignalsInOrder()
{
    SequenceRunner runner;
    runner.send = [](const QByteArray &) { return false; };
    Recorder rec(runner);
    QVERIFY(
        runner.start({QStringLiteral("s"), {sendStep(QStringLiteral("AT"))}}, utf8Port(), nullptr));
    QVERIFY(testsupport::waitUntil([&] { return !runner.isRunning(); }, 2000));
    // One stateChanged after each batch: the poll's, then the send report's.
    QCOMPARE(rec.log, QStringList({"started", "changed", "step 0", "changed",
                                   "done 0 failed the port did not accept the data", "finished 3",
                                   "changed"}));
    QCOMPARE(runner.engine().state(), SequenceState::Failed);
    QCOMPARE(runner.engine().reason(), QStringLiteral("the port did not accept the data"));
}

// send is left unset here. The runner has to treat that like a port that refuses the data and end
// the run as Failed at step 0, steps being counted from 0.
void TestSequenceRunner::withoutSendEverySendFails()
{
    SequenceRunner runner;
    QSignalSpy finished(&runner, &SequenceRunner::finished);
    QVERIFY(
        runner.start({QStringLiteral("s"), {sendStep(QStringLiteral("AT"))}}, utf8Port(), nullptr));
    // wait() looks only for a new emission, so this also relies on start returning before the run
    // has finished; a signal sent inside start would leave it waiting until the time is up.
    QVERIFY(finished.wait(2000));
    QCOMPARE(finished.at(0).at(0).value<SequenceState>(), SequenceState::Failed);
    QCOMPARE(runner.engine().failedStep(), 0);
}

// Between start and waitUntil no event loop turns, so whatever the spy or sent held at that point
// would have come from start itself.
void TestSequenceRunner::firstPollFromTheEventLoop()
{
    SequenceRunner runner;
    QList<QByteArray> sent;
    runner.send = [&](const QByteArray &b) {
        sent.append(b);
        return true;
    };
    QSignalSpy steps(&runner, &SequenceRunner::stepStarted);
    QVERIFY(!runner.hasRun());
    QVERIFY(
        runner.start({QStringLiteral("s"), {sendStep(QStringLiteral("AT"))}}, utf8Port(), nullptr));
    QVERIFY(runner.hasRun());
    QVERIFY(runner.isRunning());
    // The run already counts as running here, though no step has begun and nothing has been sent.
    QCOMPARE(steps.size(), 0);
    QVERIFY(sent.isEmpty());
    QVERIFY(testsupport::waitUntil([&] { return !runner.isRunning(); }, 2000));
    QCOMPARE(sent, QList<QByteArray>{"AT"});
    QCOMPARE(runner.engine().state(), SequenceState::Passed);
}

void TestSequenceRunner::secondStartIsRefused()
{
    SequenceRunner runner;
    runner.send = [](const QByteArray &) { return true; };
    // With a limit of 0 the Expect step waits for as long as it takes, which keeps the first run
    // open while the second start is tried.
    QVERIFY(runner.start({QStringLiteral("first"), {expectStep(QStringLiteral("OK"), 0)}},
                         utf8Port(), nullptr));
    QString error;
    QVERIFY(!runner.start({QStringLiteral("second"), {sendStep(QStringLiteral("x"))}}, utf8Port(),
                          &error));
    QCOMPARE(error, QStringLiteral("A sequence is already running on this port."));
    QCOMPARE(runner.engine().name(), QStringLiteral("first"));
    // The refused start must leave the first run able to go on: its Expect still takes this reply
    // and passes.
    runner.ingest("OK", QString());
    QTRY_VERIFY_WITH_TIMEOUT(!runner.isRunning(), 2000);
    QCOMPARE(runner.engine().state(), SequenceState::Passed);
}

// The first run fails on purpose, as send is unset, so the engine holds a name, a failure count
// and a reason that a later refused start could wipe out.
void TestSequenceRunner::failedLoadKeepsLastResults()
{
    SequenceRunner runner;
    QVERIFY(runner.start({QStringLiteral("last"), {sendStep(QStringLiteral("x"))}}, utf8Port(),
                         nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(!runner.isRunning(), 2000);
    QString error;
    // An empty step list is refused with an error text, and the checks below show that the engine
    // was not touched before the refusal.
    QVERIFY(!runner.start({QStringLiteral("broken"), {}}, utf8Port(), &error));
    QCOMPARE(error, QStringLiteral("The sequence has no steps."));
    QCOMPARE(runner.engine().name(), QStringLiteral("last"));
    QCOMPARE(runner.engine().state(), SequenceState::Failed);
    QCOMPARE(runner.engine().failures(), 1);
    QCOMPARE(runner.engine().reason(), QStringLiteral("the port did not accept the data"));
}

void TestSequenceRunner::nestedPumpIsDropped()
{
    // The peer answers while the write is still in progress.
    SequenceRunner runner;
    int sends = 0;
    runner.send = [&](const QByteArray &) {
        ++sends;
        // This calls back into the runner while step 0 is still inside send. If the nested call
        // carried on with the steps, "AT" could go out twice or step 1 start twice; the bytes
        // themselves must be kept, as step 1 needs them to pass.
        runner.ingest("OK\r\n", QString());
        return true;
    };
    Recorder rec(runner);
    QVERIFY(runner.start({QStringLiteral("s"),
                          {sendStep(QStringLiteral("AT")), expectStep(QStringLiteral("OK"), 1000)}},
                         utf8Port(), nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(!runner.isRunning(), 2000);
    QCOMPARE(sends, 1);
    QCOMPARE(runner.engine().state(), SequenceState::Passed);
    QCOMPARE(rec.log.first(), QStringLiteral("started"));
    QCOMPARE(rec.log.count(QStringLiteral("step 1")), 1);
}

// 5000 pending bytes hold the run before its first step, and 4096 let it go, so a backlog of
// exactly 4096 is still accepted.
void TestSequenceRunner::backlogHoldsPolling()
{
    SequenceRunner runner;
    qint64 pending = 5000;
    int asked = 0;
    runner.pendingWriteBytes = [&] {
        ++asked;
        return pending;
    };
    runner.send = [](const QByteArray &) { return true; };
    QSignalSpy steps(&runner, &SequenceRunner::stepStarted);
    QSignalSpy finished(&runner, &SequenceRunner::finished);
    QVERIFY(runner.start({QStringLiteral("s"),
                          {sendStep(QStringLiteral("a")), expectStep(QStringLiteral("OK"), 50)}},
                         utf8Port(), nullptr));
    // This is four times the 50 ms limit of the Expect step. The limit must not count while the
    // run is held back, since that step has not started yet.
    QTest::qWait(200);
    QCOMPARE(steps.size(), 0);
    QVERIFY(finished.isEmpty()); // holding back never fails the run
    // 200 ms at one look every 10 ms gives about 20 calls; asking for only 5 leaves room for a
    // slow machine.
    QVERIFY(asked >= 5);         // it keeps looking, every 10 ms
    pending = 4096;
    QVERIFY(steps.wait(1000));
    QVERIFY(finished.wait(2000));
    QCOMPARE(runner.engine().state(), SequenceState::Failed); // no reply: the limit ran
}

void TestSequenceRunner::pastDeadlineFiresAtOnce()
{
    // A clock that moves on with every reading: the Wait is already over when the timer is
    // armed, so the interval must come out as 0, not negative.
    SequenceRunner runner;
    qint64 t = 0;
    // A Wait that begins at reading T is due at T + 1000, but the next reading is already T +
    // 2000, which leaves -1000 ms.
    runner.setClock([&] { return t += 2000; });
    runner.send = [](const QByteArray &) { return true; };
    QSignalSpy finished(&runner, &SequenceRunner::finished);
    QVERIFY(runner.start({QStringLiteral("s"), {waitStep(1000), sendStep(QStringLiteral("x"))}},
                         utf8Port(), nullptr));
    QVERIFY(finished.wait(1000));
    QCOMPARE(runner.engine().state(), SequenceState::Passed);
}

// The clock stands still unless the test moves t, and ingest makes the runner work out its
// interval again, so each interval can be checked exactly.
void TestSequenceRunner::waitIntervalIsClamped()
{
    SequenceRunner runner;
    qint64 t = 0;
    runner.setClock([&] { return t; });
    runner.send = [](const QByteArray &) { return true; };
    QSignalSpy finished(&runner, &SequenceRunner::finished);
    QVERIFY(runner.start({QStringLiteral("s"), {waitStep(1000), sendStep(QStringLiteral("x"))}},
                         utf8Port(), nullptr));
    // Interval 0 is the pending first poll. Once it has run, the Wait begins at 0 and is due at
    // 1000, hence the 1000 on the next line.
    QCOMPARE(runner.timerIntervalMs(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(runner.timerIntervalMs(), 1000, 2000);
    // A deadline further off than a timer can hold arms it for the longest interval, never
    // for a wrapped one.
    t = -5000000000LL;
    // From -5000000000 to the deadline at 1000 there are 5000001000 ms, more than the 2147483647
    // an int holds. Cut to 32 bits this would be 705033704, a believable but wrong interval.
    runner.ingest("z", QString());
    QCOMPARE(runner.timerIntervalMs(), std::numeric_limits<int>::max());
    t = 400;
    runner.ingest("z", QString());
    // The deadline is still 1000, so 1000 - 400 = 600 ms remain.
    QCOMPARE(runner.timerIntervalMs(), 600);
    // No ingest follows, so the timer armed for 600 ms has to fire by itself, find the Wait over
    // and go on to the send.
    t = 1000;
    QVERIFY(finished.wait(2000));
    QCOMPARE(runner.engine().state(), SequenceState::Passed);
    // -1 tells that no timer is armed once the run is over.
    QCOMPARE(runner.timerIntervalMs(), -1);
}

// stop has to report inside the call, since the log is read straight after it. The open Expect
// gets no "done" line, only the end of the run is signalled.
void TestSequenceRunner::stopWhileExpecting()
{
    SequenceRunner runner;
    runner.send = [](const QByteArray &) { return true; };
    Recorder rec(runner);
    QVERIFY(runner.start(
        {QStringLiteral("s"), {sendStep(QStringLiteral("a")), expectStep(QStringLiteral("OK"), 0)}},
        utf8Port(), nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(rec.log.contains(QStringLiteral("step 1")), 2000);
    rec.log.clear();
    runner.stop(QStringLiteral("stopped by the user"));
    QCOMPARE(rec.log, QStringList({"finished 4", "changed"}));
    // Stopping a finished run must do nothing: no further signals, and the first reason stays.
    runner.stop(QStringLiteral("again"));
    QCOMPARE(rec.log.size(), 2);
    QCOMPARE(runner.engine().reason(), QStringLiteral("stopped by the user"));
    // failedStep also names the step at which a run was stopped, here the Expect at index 1.
    QCOMPARE(runner.engine().failedStep(), 1);
    QCOMPARE(runner.stepElapsedMs(), 0);
}

// If the runner kept bytes from before start, the Expect would match them and the run would pass;
// instead its 20 ms have to run out.
void TestSequenceRunner::bytesBeforeTheRunAreIgnored()
{
    SequenceRunner runner;
    runner.ingest("OK", QString());
    QSignalSpy finished(&runner, &SequenceRunner::finished);
    QVERIFY(runner.start({QStringLiteral("s"), {expectStep(QStringLiteral("OK"), 20)}}, utf8Port(),
                         nullptr));
    QVERIFY(finished.wait(2000));
    QCOMPARE(runner.engine().state(), SequenceState::Failed);
}

// No step here ever has to wait, so a runner that worked through the steps without returning to
// the event loop would keep the single shot timer from firing and hang the test.
void TestSequenceRunner::endlessLoopLeavesTheLoopFree()
{
    SequenceRunner runner;
    qint64 sends = 0;
    runner.send = [&](const QByteArray &) {
        ++sends;
        return true;
    };
    QVERIFY(runner.start(
        {QStringLiteral("s"), {waitStep(0), sendStep(QStringLiteral("x")), repeatForever()}},
        utf8Port(), nullptr));
    bool stopped = false;
    QTimer::singleShot(100, &runner, [&] {
        runner.stop(QStringLiteral("stopped by the user"));
        stopped = true;
    });
    QVERIFY(testsupport::waitUntil([&] { return stopped; }, 3000));
    // Shows that the loop really went round during the 100 ms and was not just idle until stop.
    QVERIFY(sends > 10);
    QCOMPARE(runner.engine().state(), SequenceState::Stopped);
}

// The run and its only step both begin at 1000, so at 1250 each has taken 250 ms.
void TestSequenceRunner::elapsedTimes()
{
    SequenceRunner runner;
    qint64 t = 1000;
    runner.setClock([&] { return t; });
    runner.send = [](const QByteArray &) { return true; };
    QSignalSpy steps(&runner, &SequenceRunner::stepStarted);
    QVERIFY(runner.start({QStringLiteral("s"), {expectStep(QStringLiteral("A"), 0)}}, utf8Port(),
                         nullptr));
    QVERIFY(steps.wait(1000));
    t = 1250;
    QCOMPARE(runner.stepElapsedMs(), 250);
    QCOMPARE(runner.elapsedMs(), 250);
    t = 1300;
    // The match ends the run within this call, with no event loop turn before the next check.
    runner.ingest("A", QString());
    QVERIFY(!runner.isRunning());
    t = 5000;
    // The total is frozen at the end of the run, 1300 - 1000 = 300, and ignores the later clock;
    // with no step open, the step time is 0.
    QCOMPARE(runner.elapsedMs(), 300);
    QCOMPARE(runner.stepElapsedMs(), 0);
}

// The responder compares mode only with "slow" and "silent", so "answer" is simply a mode that
// replies. blobs is the number of 64 KiB sends put before the command.
void TestSequenceRunner::serialPeer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("blobs");
    QTest::addColumn<SequenceState>("state");
    QTest::newRow("answers") << QStringLiteral("answer") << 0 << SequenceState::Passed;
    QTest::newRow("silent") << QStringLiteral("silent") << 0 << SequenceState::Failed;
    QTest::newRow("stops reading for a while")
        << QStringLiteral("slow") << 8 << SequenceState::Passed;
}

void TestSequenceRunner::serialPeer()
{
    QFETCH(QString, mode);
    QFETCH(int, blobs);
    QFETCH(SequenceState, state);

    testsupport::PtyPair pty;
    QString error;
    QVERIFY2(pty.start(&error), qPrintable(error));
    auto responder = testsupport::startSystemPython(
        {QStringLiteral("-c"), QString::fromLatin1(kResponder), pty.portB(), mode});
    // The responder prints this line after opening its end of the pty, so nothing is written
    // before somebody is there to read it.
    const std::optional<QByteArray> ready = testsupport::waitForPeerLine(responder.get(), &error);
    QVERIFY2(ready, qPrintable(error));
    QCOMPARE(*ready, QByteArray("ready"));

    QSerialPort serial(pty.portA());
    serial.setBaudRate(115200);
    QVERIFY2(serial.open(QIODevice::ReadWrite), qPrintable(serial.errorString()));

    SequenceRunner runner;
    qint64 mostPending = 0;
    // Counts as accepted only if the port took all the bytes; a short write is a refusal.
    runner.send = [&](const QByteArray &bytes) { return serial.write(bytes) == bytes.size(); };
    runner.pendingWriteBytes = [&] {
        mostPending = qMax(mostPending, serial.bytesToWrite());
        return serial.bytesToWrite();
    };
    connect(&serial, &QSerialPort::readyRead, &runner,
            [&] { runner.ingest(serial.readAll(), QString()); });

    Sequence seq{QStringLiteral("peer"), {}};
    for (int i = 0; i < blobs; ++i)
        seq.steps.append(sendStep(QString(65536, QLatin1Char('x'))));
    // The doubled backslash leaves the escape in the step's text. The responder looks for a real
    // carriage return, so the "answers" row passes only if the runner's side turns the escape into
    // that byte.
    seq.steps.append(sendStep(QStringLiteral("AT\\r")));
    // The slow peer sleeps 1.5 s and then has 8 * 65536 = 524288 bytes to read before the command,
    // so it gets 15 s. The 1500 appears again in the reason checked below; change both together.
    seq.steps.append(expectStep(QStringLiteral("OK\\r\\n"), blobs ? 15000 : 1500));
    QSignalSpy finished(&runner, &SequenceRunner::finished);
    QVERIFY(runner.start(seq, utf8Port(), &error));
    // Longer than the 15 s limit of the Expect step, so a missing reply ends as a failed run with
    // a reason and not as a bare timeout here.
    QVERIFY(finished.wait(25000));
    QCOMPARE(runner.engine().state(), state);
    if (state == SequenceState::Failed)
        QCOMPARE(runner.engine().reason(), QStringLiteral("no match within 1500 ms"));
    // Makes sure that the row really built up a backlog beyond the 4096 bytes at which polling is
    // held; without it the run could pass with the hold never used.
    if (blobs)
        QVERIFY2(mostPending > 4096, qPrintable(QString::number(mostPending)));

    // The responder would otherwise keep reading until its own 30 s are over.
    responder->kill();
    responder->waitForFinished(2000);
}

PELORIN_TEST_MAIN(TestSequenceRunner)
#include "tst_sequence_runner.moc"
