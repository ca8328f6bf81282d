#include "scripting/script_runner.h"

#include "hostile_scripts.h"

#include "support/test_support.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include <limits>

namespace {

// Records the runner's signals in order.
struct Recorder
{
    QStringList events;
    QStringList prints;

    void attach(ScriptRunner &runner)
    {
        QObject::connect(&runner, &ScriptRunner::started, &runner,
                         [this] { events.append(QStringLiteral("started")); });
        QObject::connect(&runner, &ScriptRunner::stateChanged, &runner,
                         [this] { events.append(QStringLiteral("stateChanged")); });
        QObject::connect(&runner, &ScriptRunner::output, &runner, [this](const ScriptOutput &line) {
            events.append(QStringLiteral("output"));
            prints.append(line.text);
        });
        QObject::connect(&runner, &ScriptRunner::finished, &runner, [this](ScriptState state) {
            events.append(QStringLiteral("finished %1").arg(int(state)));
        });
    }
};

Script script(const QString &source)
{
    return {QStringLiteral("test"), source};
}

bool startRun(ScriptRunner &runner, const QString &source)
{
    QString error;
    int line = 0;
    const bool ok = runner.start(script(source), ScriptPortInfo(), &error, &line);
    if (!ok)
        qWarning() << "start failed:" << error << line;
    return ok;
}

bool waitFinished(ScriptRunner &runner, int ms = 5000)
{
    return testsupport::waitUntil([&] { return !runner.isRunning(); }, ms);
}

const QString kFinishedPassed = QStringLiteral("finished %1").arg(int(ScriptState::Passed));
const QString kFinishedFailed = QStringLiteral("finished %1").arg(int(ScriptState::Failed));
const QString kFinishedStopped = QStringLiteral("finished %1").arg(int(ScriptState::Stopped));

} // namespace

class TestScriptRunner : public QObject
{
    Q_OBJECT

private slots:
    void signalOrder();
    void alreadyRunning();
    void failedLoadKeepsEngine();
    void sendCallbacks_data();
    void sendCallbacks();
    void synchronousEcho();
    void stopReportsBeforeReturning();
    void listenersMayStopOrStart();
    void backPressureHoldsOnlyWriting();
    void heldSendKeepsWaitsAndCallbacks_data();
    void heldSendKeepsWaitsAndCallbacks();
    void pollDelays_data();
    void pollDelays();
    void stopDropsHeldSend();
    void hostileScriptsKeepTheLoopResponsive_data();
    void hostileScriptsKeepTheLoopResponsive();
    void ingestWithoutRun();
    void modemOverPty();
    void stalledPeerOverPty();
};

void TestScriptRunner::signalOrder()
{
    ScriptRunner runner;
    Recorder recorder;
    recorder.attach(runner);
    QVERIFY(startRun(runner, QStringLiteral("print('a')\nprint('b')\nprint('c')")));
    QVERIFY(waitFinished(runner));
    QCOMPARE(recorder.events, (QStringList{QStringLiteral("started"),
                                           QStringLiteral("stateChanged"), QStringLiteral("output"),
                                           QStringLiteral("output"), QStringLiteral("output"),
                                           kFinishedPassed, QStringLiteral("stateChanged")}));
    QCOMPARE(recorder.prints,
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // A finished run's stop emits nothing.
    runner.stop(QStringLiteral("late"));
    QCOMPARE(recorder.events.size(), 7);
}

void TestScriptRunner::alreadyRunning()
{
    ScriptRunner runner;
    QVERIFY(startRun(runner, QStringLiteral("idle()")));
    QString error;
    int line = 0;
    QVERIFY(!runner.start(script(QStringLiteral("return")), ScriptPortInfo(), &error, &line));
    QCOMPARE(error, QStringLiteral("A script is already running on this port."));
    QCOMPARE(line, -1);
    QVERIFY(runner.isRunning());
    runner.stop(QStringLiteral("stopped by the user"));
    QCOMPARE(runner.engine()->state(), ScriptState::Stopped);
}

void TestScriptRunner::failedLoadKeepsEngine()
{
    ScriptRunner runner;
    QVERIFY(startRun(runner, QStringLiteral("print('first')")));
    QVERIFY(waitFinished(runner));
    ScriptEngine *first = runner.engine();
    QString error;
    int line = 0;
    QVERIFY(!runner.start(script(QStringLiteral("\n\nx = = 1")), ScriptPortInfo(), &error, &line));
    QCOMPARE(line, 3);
    QCOMPARE(error, QStringLiteral("unexpected symbol near '='"));
    QCOMPARE(runner.engine(), first);
    QCOMPARE(runner.engine()->state(), ScriptState::Passed);
    QCOMPARE(runner.engine()->name(), QStringLiteral("test"));
}

void TestScriptRunner::sendCallbacks_data()
{
    QTest::addColumn<int>("fake"); // 0 none, 1 success, 2 not open, 3 refused
    QTest::addColumn<QString>("printed");
    QTest::newRow("no callback") << 0 << "send failed: the port did not accept the data";
    QTest::newRow("success") << 1 << "ok";
    QTest::newRow("not open") << 2 << "send failed: The connection is not open.";
    QTest::newRow("refused") << 3 << "send failed: The connection did not accept the data.";
}

void TestScriptRunner::sendCallbacks()
{
    QFETCH(int, fake);
    QFETCH(QString, printed);
    ScriptRunner runner;
    Recorder recorder;
    recorder.attach(runner);
    QList<QByteArray> written;
    if (fake > 0) {
        runner.sendBytes = [&written, fake](const QByteArray &bytes, QString *error) {
            if (fake == 1) {
                written.append(bytes);
                return true;
            }
            *error = fake == 2 ? QStringLiteral("The connection is not open.")
                               : QStringLiteral("The connection did not accept the data.");
            return false;
        };
    }
    QVERIFY(startRun(runner, QStringLiteral("local ok, e = pcall(function() send('x') end)\n"
                                            "print(ok and 'ok' or e:gsub('^script:%d+: ', ''))")));
    QVERIFY(waitFinished(runner));
    QCOMPARE(recorder.prints, QStringList{printed});
    QCOMPARE(written, fake == 1 ? QList<QByteArray>{"x"} : QList<QByteArray>());
}

void TestScriptRunner::synchronousEcho()
{
    // The write hands the bytes straight back; the runner feeds them without
    // polling inside its own poll.
    ScriptRunner runner;
    Recorder recorder;
    recorder.attach(runner);
    int depth = 0;
    int deepest = 0;
    runner.sendBytes = [&](const QByteArray &bytes, QString *) {
        ++depth;
        deepest = std::max(deepest, depth);
        runner.ingest(bytes, QStringLiteral("loop"));
        --depth;
        return true;
    };
    QVERIFY(startRun(runner, QStringLiteral("for i = 1, 20 do\n"
                                            "  send('ping' .. i .. '\\n', {keepRx = true})\n"
                                            "  local line = readLine()\n"
                                            "  if line ~= 'ping' .. i then fail(line) end\n"
                                            "end\n"
                                            "print('done')")));
    QVERIFY(waitFinished(runner));
    QCOMPARE(runner.engine()->state(), ScriptState::Passed);
    QCOMPARE(recorder.prints, QStringList{QStringLiteral("done")});
    QCOMPARE(deepest, 1);
}

void TestScriptRunner::stopReportsBeforeReturning()
{
    ScriptRunner runner;
    Recorder recorder;
    recorder.attach(runner);
    QVERIFY(startRun(runner, QStringLiteral("onStop(function(w, r) print(w, r) end)\nidle()")));
    QVERIFY(testsupport::waitUntil([&] { return runner.engine()->waitingFor() == "idle"; }));
    recorder.events.clear();
    runner.stop(QStringLiteral("the connection was closed"));
    QCOMPARE(recorder.events, (QStringList{QStringLiteral("output"), kFinishedStopped,
                                           QStringLiteral("stateChanged")}));
    QCOMPARE(recorder.prints, QStringList{QStringLiteral("stopped\tthe connection was closed")});
    QCOMPARE(runner.engine()->finishReason(), QStringLiteral("the connection was closed"));
}

void TestScriptRunner::listenersMayStopOrStart()
{
    ScriptRunner runner;
    Recorder recorder;
    recorder.attach(runner);
    int runs = 0;
    // The first line of output stops the run; its end starts the next run.
    QObject::connect(&runner, &ScriptRunner::output, &runner, [&](const ScriptOutput &line) {
        if (line.text == QLatin1String("stop me"))
            runner.stop(QStringLiteral("from a listener"));
    });
    QObject::connect(&runner, &ScriptRunner::finished, &runner, [&](ScriptState) {
        if (++runs == 1)
            QVERIFY(startRun(runner, QStringLiteral("print('second')")));
    });
    QVERIFY(startRun(runner, QStringLiteral("print('stop me')\nprint('more')\nidle()")));
    QVERIFY(testsupport::waitUntil([&] { return runs == 2; }));
    QCOMPARE(runner.engine()->state(), ScriptState::Passed);
    QVERIFY(recorder.prints.contains(QStringLiteral("second")));
    QCOMPARE(recorder.events.count(kFinishedStopped), 1);
    QCOMPARE(recorder.events.count(kFinishedPassed), 1);
    // Every line of the first run came before its end.
    const qsizetype end = recorder.events.indexOf(kFinishedStopped);
    QCOMPARE(recorder.events.mid(0, end).count(QStringLiteral("output")), 2);
}

void TestScriptRunner::backPressureHoldsOnlyWriting()
{
    ScriptRunner runner;
    Recorder recorder;
    recorder.attach(runner);
    qint64 unwritten = 5000;
    QList<QByteArray> written;
    runner.pendingWriteBytes = [&unwritten] { return unwritten; };
    runner.sendBytes = [&](const QByteArray &bytes, QString *) {
        written.append(bytes);
        return true;
    };
    QElapsedTimer timer;
    timer.start();
    QVERIFY(startRun(runner, QStringLiteral("sleep(50)\nprint('slept')\nprint(tryExpect('OK', "
                                            "60))\nsend('x')\nprint('sent')")));
    // The sleep and the time-out end on time although 5000 bytes wait.
    QVERIFY(testsupport::waitUntil([&] { return recorder.prints.size() == 2; }, 3000));
    QCOMPARE(recorder.prints, (QStringList{QStringLiteral("slept"), QStringLiteral("nil")}));
    QVERIFY(timer.elapsed() >= 110);
    // The send waits while more than 4096 bytes are unwritten.
    QTest::qWait(100);
    QVERIFY(written.isEmpty());
    unwritten = 4096;
    QVERIFY(waitFinished(runner));
    QCOMPARE(written, QList<QByteArray>{"x"});
    QCOMPARE(recorder.prints.last(), QStringLiteral("sent"));
}

void TestScriptRunner::heldSendKeepsWaitsAndCallbacks_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<qint64>("jumpMs"); // the clock moves by this much after the data came
    QTest::addColumn<QStringList>("prints");
    QTest::addColumn<QList<QByteArray>>("written"); // once the link has drained
    // An onReceive send is held while the body waits: its time-out still ends on time.
    QTest::newRow("time-out past a held onReceive send")
        << QStringLiteral("onReceive(function(d) send('echo') end)\n"
                          "local t = now()\n"
                          "print(tryExpect('never', 100))\n"
                          "print(now() - t)\n"
                          "idle()")
        << qint64(100) << QStringList{QStringLiteral("nil"), QStringLiteral("100")}
        << QList<QByteArray>{"echo"};
    // The body's own send is held: received data still reaches onReceive at once.
    QTest::newRow("onReceive past a held body send")
        << QStringLiteral("onReceive(function(d) print('got ' .. d, now()) end)\n"
                          "send('x')\n"
                          "idle()")
        << qint64(0) << QStringList{QStringLiteral("got ping\t0")} << QList<QByteArray>{"x"};
}

void TestScriptRunner::heldSendKeepsWaitsAndCallbacks()
{
    QFETCH(QString, source);
    QFETCH(qint64, jumpMs);
    QFETCH(QStringList, prints);
    QFETCH(QList<QByteArray>, written);
    ScriptRunner runner;
    Recorder recorder;
    recorder.attach(runner);
    // The run's clock moves only when the test moves it, and 5000 bytes wait to
    // be written until the test drains the link.
    qint64 now = 1000;
    runner.clock = [&now] { return now; };
    bool full = true;
    QList<QByteArray> writes;
    runner.pendingWriteBytes = [&full] { return full ? qint64(5000) : 0; };
    runner.sendBytes = [&](const QByteArray &bytes, QString *) {
        writes.append(bytes);
        return true;
    };
    QVERIFY(startRun(runner, source));
    QVERIFY(testsupport::waitUntil([&] { return !runner.engine()->waitingFor().isEmpty(); }));
    runner.ingest("ping", QString());
    now += jumpMs;
    // The runner keeps polling while it holds the send, so the wait ends as soon
    // as its time is up, with the link still full.
    QVERIFY(testsupport::waitUntil([&] { return recorder.prints.size() >= prints.size(); }, 5000));
    QCOMPARE(recorder.prints, prints);
    QVERIFY(writes.isEmpty());
    // The held bytes leave once the link drains.
    full = false;
    QVERIFY(testsupport::waitUntil([&] { return writes == written; }, 5000));
    runner.stop(QStringLiteral("stopped by the user"));
}

void TestScriptRunner::pollDelays_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<qint64>("jumpMs");  // the clock moves by this much after the wait began
    QTest::addColumn<qint64>("pending"); // unwritten bytes
    QTest::addColumn<int>("delay");      // the armed delay once the runner looks again
    QTest::newRow("sleep") << QStringLiteral("sleep(200)") << qint64(50) << qint64(0) << 150;
    QTest::newRow("longest sleep")
        << QStringLiteral("sleep(86400000)") << qint64(0) << qint64(0) << 86400000;
    // A clock that moved back puts the deadline beyond what a timer takes.
    QTest::newRow("capped at the 32-bit limit")
        << QStringLiteral("sleep(86400000)") << qint64(-3000000000) << qint64(0)
        << std::numeric_limits<int>::max();
    QTest::newRow("expect limit") << QStringLiteral("expect('OK', 30000)") << qint64(10000)
                                  << qint64(0) << 20000;
    // A held send rechecks the link every 10 ms, and a nearer deadline still counts.
    QTest::newRow("held send") << QStringLiteral("onReceive(function() send('a') end)\nsleep(5000)")
                               << qint64(0) << qint64(5000) << 10;
    QTest::newRow("held send, sleep ends first")
        << QStringLiteral("onReceive(function() send('a') end)\nsleep(5003)") << qint64(5000)
        << qint64(5000) << 3;
}

void TestScriptRunner::pollDelays()
{
    QFETCH(QString, source);
    QFETCH(qint64, jumpMs);
    QFETCH(qint64, pending);
    QFETCH(int, delay);
    ScriptRunner runner;
    qint64 now = 1000;
    runner.clock = [&now] { return now; };
    runner.pendingWriteBytes = [&pending] { return pending; };
    runner.sendBytes = [](const QByteArray &, QString *) { return true; };
    QVERIFY(startRun(runner, source));
    QVERIFY(testsupport::waitUntil([&] { return !runner.engine()->waitingFor().isEmpty(); }));
    QVERIFY(runner.engine()->waitingFor() != QLatin1String("sending"));
    now += jumpMs;
    // Received data makes the runner poll and arm its timer again.
    runner.ingest("x", QString());
    QCOMPARE(runner.pollDelayMs(), delay);
    runner.stop(QStringLiteral("stopped by the user"));
    QCOMPARE(runner.pollDelayMs(), -1);
}

void TestScriptRunner::stopDropsHeldSend()
{
    ScriptRunner runner;
    qint64 unwritten = 5000;
    QList<QByteArray> written;
    runner.pendingWriteBytes = [&unwritten] { return unwritten; };
    runner.sendBytes = [&](const QByteArray &bytes, QString *) {
        written.append(bytes);
        return true;
    };
    QVERIFY(startRun(runner, QStringLiteral("send('held')")));
    QVERIFY(testsupport::waitUntil([&] { return runner.engine()->waitingFor() == "sending"; }));
    QTest::qWait(30);
    runner.stop(QStringLiteral("stopped by the user"));
    unwritten = 0;
    QTest::qWait(50);
    QVERIFY(written.isEmpty());
    // The next run writes as usual.
    QVERIFY(startRun(runner, QStringLiteral("send('next')")));
    QVERIFY(waitFinished(runner));
    QCOMPARE(written, QList<QByteArray>{"next"});
}

namespace {

// Times every event the loop hands out on the work clock: the longest stretch
// from one event to the next is the longest the loop was kept from its other
// work (a timer, a read from the device, a repaint).
class LoopWatch : public QObject
{
public:
    explicit LoopWatch(HostileWorkClock &clock) : m_clock(clock), m_lastNs(clock.now())
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~LoopWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    // The stretch still open counts too: a poll that blocked at the end shows there.
    qint64 longestNs() { return std::max(m_longestNs, m_clock.now() - m_lastNs); }

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        const qint64 now = m_clock.now();
        m_longestNs = std::max(m_longestNs, now - m_lastNs);
        m_lastNs = now;
        return false;
    }

private:
    HostileWorkClock &m_clock;
    qint64 m_lastNs;
    qint64 m_longestNs = 0;
};

} // namespace

void TestScriptRunner::hostileScriptsKeepTheLoopResponsive_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("feedsA");     // a device sends 64 KiB of "a" in 4 KiB reads
    QTest::addColumn<int>("ended");       // the run's state before the stop, as an int
    QTest::addColumn<QString>("failure"); // a prefix of the reason when it failed
    // A backtracking wait over the whole window, searched again after every read.
    QTest::newRow("regex wait over a window of a's")
        << QStringLiteral("tryExpectRegex('(a|a){15}[xy]', 0)") << true << int(ScriptState::Running)
        << QString();
    // Every hostile script in the body, and inside onReceive fed by the device.
    // The body prints "ready" once its setup is done.
    for (const HostileScript &hostile : kHostileScripts) {
        const QString inBody = hostileFailure(hostile, HostileContext::Body);
        const QString inCallback = hostileFailure(hostile, HostileContext::OnReceive);
        const bool endless = QLatin1String(hostile.bodyEnd) == QLatin1String("~");
        QTest::addRow("%s, body", hostile.name)
            << QString::fromLatin1(hostile.setup) + QStringLiteral("\nprint('ready') ") +
                   QLatin1String(hostile.call)
            << false
            << int(!inBody.isEmpty() ? ScriptState::Failed
                   : endless         ? ScriptState::Running
                                     : ScriptState::Passed)
            << inBody;
        QTest::addRow("%s, onReceive", hostile.name)
            << hostileSource(hostile, HostileContext::OnReceive) << true
            << int(inCallback.isEmpty() ? ScriptState::Running : ScriptState::Failed) << inCallback;
    }
}

void TestScriptRunner::hostileScriptsKeepTheLoopResponsive()
{
    QFETCH(QString, source);
    QFETCH(bool, feedsA);
    QFETCH(int, ended);
    QFETCH(QString, failure);
    constexpr qint64 kMsNs = 1000000;
    // The time budget reads the work clock, so that where each poll ends depends
    // on the script alone. One event of the loop runs at most one poll: callbacks
    // for up to a slice, the last of them for up to the unpausable limit, and one
    // step of the clock past it (at most 40 ms here).
    constexpr qint64 kLongestNs =
        (ScriptEngine::kSliceMs + ScriptEngine::kUnpausableMs + 40) * kMsNs;
    // Liveness only: how long the machine may take to get there.
    constexpr int kPatienceMs = 60000;
    ScriptRunner runner;
    Recorder recorder;
    recorder.attach(runner);
    HostileWorkClock work([&runner] { return runner.engine(); });
    runner.budgetClock = [&work] { return work.read(); };
    qsizetype fed = 0;
    qint64 lastFeedNs = 0;
    QTimer device;
    QObject::connect(&device, &QTimer::timeout, &runner, [&] {
        if (feedsA && fed < 65536) {
            runner.ingest(QByteArray(4096, 'a'), QString());
            fed += 4096;
            lastFeedNs = work.now();
        }
    });
    LoopWatch watch(work);
    QVERIFY(startRun(runner, source));
    // The device starts once the script waits for it (its setup has run); a body
    // that runs on is given 100 ms from the end of its setup.
    if (feedsA)
        QTRY_VERIFY_WITH_TIMEOUT(!runner.isRunning() || !runner.engine()->waitingFor().isEmpty(),
                                 kPatienceMs);
    else
        QTRY_VERIFY_WITH_TIMEOUT(
            !runner.isRunning() || recorder.prints.contains(QStringLiteral("ready")), kPatienceMs);
    lastFeedNs = work.now();
    device.start(5);
    if (ended == int(ScriptState::Running)) {
        // Every read arrives, however long the script's answers take; then the
        // run has answered them all and idles, or has gone on working for 100 ms.
        QTRY_VERIFY_WITH_TIMEOUT(!runner.isRunning() || (fed == (feedsA ? 65536 : 0) &&
                                                         (runner.engine()->deadline() < 0 ||
                                                          work.now() - lastFeedNs >= 100 * kMsNs)),
                                 kPatienceMs);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!runner.isRunning(), kPatienceMs);
        if (feedsA)
            QTRY_COMPARE_WITH_TIMEOUT(fed, qsizetype(65536), kPatienceMs);
    }
    device.stop();
    QVERIFY2(watch.longestNs() <= kLongestNs, qPrintable(QString::number(watch.longestNs())));
    QCOMPARE(int(runner.engine()->state()), ended);
    QVERIFY2(runner.engine()->finishReason().startsWith(failure),
             qPrintable(runner.engine()->finishReason()));
    const qint64 stopStartNs = work.now();
    runner.stop(QStringLiteral("stopped by the user"));
    QVERIFY2(work.now() - stopStartNs <= kLongestNs,
             qPrintable(QString::number(work.now() - stopStartNs)));
    QVERIFY(!runner.isRunning());
    // The run's end was reported once, however it ended.
    QCOMPARE(recorder.events.filter(QRegularExpression(QStringLiteral("^finished "))).size(), 1);
}

void TestScriptRunner::ingestWithoutRun()
{
    ScriptRunner runner;
    runner.ingest("data", QString());
    QVERIFY(!runner.engine());
}

namespace {

// Debian's python3 with pyserial plays a modem on the far end of a pty pair.
const char kModem[] = R"(
import sys, serial
port = serial.Serial(sys.argv[1], 115200, timeout=0.05)
print('ready', flush=True)
buf = b''
while True:
    chunk = port.read(4096)
    if not chunk:
        continue
    buf += chunk
    while b'\r' in buf:
        line, _, buf = buf.partition(b'\r')
        line = line.strip(b'\n').strip()
        if line == b'AT':
            port.write(b'\r\nOK\r\n')
        elif line == b'AT+CSQ':
            port.write(b'\r\n+CSQ: 17,0\r\n\r\nOK\r\n')
        elif line == b'HOLD':
            # Stop reading until told to go on, so the link backs up.
            sys.stdin.readline()
            while port.read(65536):
                pass
            buf = b''
            port.write(b'\r\nRESUMED\r\n')
        elif line == b'QUIT':
            sys.exit(0)
)";

struct PtyModem
{
    testsupport::TempFolder folder;
    testsupport::PtyPair pty;
    std::unique_ptr<QProcess> python;
    QSerialPort port;

    // Starts the modem and wires the runner to the near end of the pair.
    bool start(ScriptRunner &runner)
    {
        QString error;
        if (!pty.start(&error)) {
            qWarning() << error;
            return false;
        }
        const QString script = folder.writeFile(QStringLiteral("modem.py"), kModem);
        python = testsupport::startSystemPython({script, pty.portB()});
        if (!python || !python->waitForReadyRead(10000)) {
            qWarning() << "the modem did not start"
                       << (python ? python->readAllStandardError() : "");
            return false;
        }
        port.setPortName(pty.portA());
        port.setBaudRate(115200);
        if (!port.open(QIODevice::ReadWrite))
            return false;
        runner.sendBytes = [this](const QByteArray &bytes, QString *error) {
            if (port.write(bytes) != bytes.size()) {
                *error = QStringLiteral("The connection did not accept the data.");
                return false;
            }
            return true;
        };
        runner.pendingWriteBytes = [this] { return port.bytesToWrite(); };
        QObject::connect(&port, &QSerialPort::readyRead, &runner,
                         [this, &runner] { runner.ingest(port.readAll(), QString()); });
        return true;
    }
    ~PtyModem()
    {
        port.close();
        if (python) {
            python->kill();
            python->waitForFinished(2000);
        }
    }
};

} // namespace

void TestScriptRunner::modemOverPty()
{
    ScriptRunner runner;
    Recorder recorder;
    recorder.attach(runner);
    PtyModem modem;
    QVERIFY(modem.start(runner));
    QVERIFY(startRun(
        runner,
        QStringLiteral("sendLine('AT', '\\r')\n"
                       "expect('OK', 5000)\n"
                       "sendLine('AT+CSQ', '\\r')\n"
                       "local m, rssi, ber = tryExpectRegex('\\\\+CSQ: (\\\\d+),(\\\\d+)', 5000)\n"
                       "print(m, rssi, ber)\n"
                       "print(tryExpectAny({'ERROR', 'OK'}, 5000))\n"
                       "sendLine('QUIT', '\\r')")));
    QVERIFY(waitFinished(runner, 15000));
    QCOMPARE(runner.engine()->finishReason(), QString());
    QCOMPARE(runner.engine()->state(), ScriptState::Passed);
    QCOMPARE(recorder.prints.value(0), QStringLiteral("+CSQ: 17,0\t17\t0"));
    QVERIFY(recorder.prints.value(1).startsWith(QStringLiteral("OK\t2\t")));
}

void TestScriptRunner::stalledPeerOverPty()
{
    ScriptRunner runner;
    Recorder recorder;
    recorder.attach(runner);
    PtyModem modem;
    QVERIFY(modem.start(runner));
    qint64 unwrittenAtLastSend = -1;
    const auto write = runner.sendBytes;
    runner.sendBytes = [&](const QByteArray &bytes, QString *error) {
        unwrittenAtLastSend = modem.port.bytesToWrite();
        return write(bytes, error);
    };
    // The run's clock moves only when the test moves it.
    qint64 now = 1000;
    runner.clock = [&now] { return now; };
    // The peer stops reading until told to go on; a big send backs the link up,
    // an expect still times out on time, and the next send leaves once the peer
    // reads again.
    QVERIFY(startRun(runner, QStringLiteral("sendLine('HOLD', '\\r')\n"
                                            "send(string.rep('x', 400000))\n"
                                            "local t = now()\n"
                                            "print(tryExpect('never', 200))\n"
                                            "print(now() - t)\n"
                                            "send('after', {keepRx = true})\n"
                                            "print(expect('RESUMED', 10000))")));
    QVERIFY(testsupport::waitUntil(
        [&] { return runner.engine()->waitingFor().startsWith(QLatin1String("tryExpect")); },
        10000));
    // The runner's timer, armed for the wait's limit, finds the time up.
    now += 200;
    QVERIFY(testsupport::waitUntil([&] { return recorder.prints.size() >= 2; }, 5000));
    QCOMPARE(recorder.prints.mid(0, 2),
             (QStringList{QStringLiteral("nil"), QStringLiteral("200")}));
    QVERIFY(modem.port.bytesToWrite() > 4096);
    modem.python->write("go\n");
    QVERIFY(waitFinished(runner, 20000));
    QCOMPARE(runner.engine()->finishReason(), QString());
    QVERIFY(unwrittenAtLastSend >= 0 && unwrittenAtLastSend <= 4096);
    QVERIFY(recorder.prints.last().startsWith(QStringLiteral("RESUMED")));
}

PELORIN_TEST_MAIN(TestScriptRunner)
#include "tst_script_runner.moc"
