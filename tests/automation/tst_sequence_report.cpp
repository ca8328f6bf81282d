/*
 * Fills a run log by hand and checks the text and JSON made from it. Times go in as microseconds
 * since the epoch and the zone as an argument, so the output does not hang on the machine's clock
 * or local zone. runStarted opens a run, stepStarted and stepFinished add and close records in it,
 * and runFinished closes it, after which later calls leave it alone. Text is compared as strings,
 * while most of the JSON goes through the program jq, which must be installed.
 */
#include "automation/sequence_report.h"

#include "support/test_support.h"

#include <QTimeZone>

namespace {

// 2023-11-14 22:13:20.123456 UTC.
constexpr qint64 kStart = 1700000000123456;

// Gives a run with three records: a Send that passes after 1 ms, an Expect that misses after 500
// ms, and a second start of that Expect. textOfOneRun and jsonDocument depend on these exact
// times.
SequenceReportLog failedRun()
{
    SequenceReportLog log;
    log.runStarted(QStringLiteral("Boot"), 3, QStringLiteral("COM3"), QStringLiteral("115200 8N1"),
                   kStart);
    log.stepStarted(0, QStringLiteral("Send AT"), false, kStart, QStringLiteral("Send"));
    log.stepFinished(0, true, QStringLiteral("2 bytes sent"), kStart + 1000);
    log.stepStarted(1, QStringLiteral("Expect \"OK\" within 500 ms"), true, kStart + 1000,
                    QStringLiteral("Expect"));
    log.stepFinished(1, false, QStringLiteral("no match within 500 ms"), kStart + 501000);
    // Stays open although the run ends, so the reports must cope with a record that has no end:
    // dots and no time taken in the text, ok false and endUs 0 in the JSON.
    log.stepStarted(1, QStringLiteral("Expect \"OK\" within 500 ms"), true, kStart + 501000,
                    QStringLiteral("Expect"));
    log.runFinished(SequenceRunOutcome::Failed, 1, 1, QStringLiteral("no match within 500 ms"),
                    kStart + 1250000);
    return log;
}

// Returns the whole line, so callers also notice extra text at its end. No match gives an empty
// string, which fails their comparison.
QString lineStartingWith(const QString &text, const QString &start)
{
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (line.startsWith(start))
            return line;
    return {};
}

// The arguments hold only options and a filter, no file name, so jq has to get the JSON as its
// standard input.
testsupport::ProcessResult jq(const QStringList &args, const QByteArray &json)
{
    return testsupport::runProgram(QStringLiteral("jq"), args, 10000, json);
}

} // namespace

Q_DECLARE_METATYPE(SequenceRunOutcome)

class TestSequenceReport : public QObject
{
    Q_OBJECT

private slots:
    void textOfOneRun();
    void startedInZone_data();
    void startedInZone();
    void resultLine_data();
    void resultLine();
    void headerLines();
    void textOfSeveralRuns();
    void tableColumns();
    void logKeepsTwentyRuns();
    void stepLimitCountsTheRest();
    void finishesCloseTheRightRecords();
    void jsonDocument();
    void outcomeNames();
};

// Steps are shown from 1, Start is the offset from the start of the run, and Took is end minus
// start: the Expect runs from 1000 to 501000 us, which gives +0.001 and 0.500 s.
void TestSequenceReport::textOfOneRun()
{
    const QString expected = QStringLiteral(
        "Sequence report: \"Boot\"\n"
        "Port:      COM3 (115200 8N1)\n"
        "Started:   2023-11-14 22:13:20.123\n"
        "Duration:  1.250 s\n"
        "Result:    FAILED at step 2: no match within 500 ms\n"
        "Checks:    1 failed\n"
        "\n"
        "#  Start   Took     Step                       Result  Detail\n"
        "1  +0.000  0.001 s  Send AT                    ok      2 bytes sent\n"
        "2  +0.001  0.500 s  Expect \"OK\" within 500 ms  FAIL    no match within 500 ms\n"
        "2  +0.501           Expect \"OK\" within 500 ms  ...\n");
    QCOMPARE(SequenceReport::toText(failedRun().runs, QTimeZone::utc()), expected);
}

// The Shanghai row falls on the next day, 8 hours ahead of UTC. For -1 us, cutting digits towards
// zero would give the epoch itself; only rounding down reaches 23:59:59.999.
void TestSequenceReport::startedInZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("us");
    QTest::addColumn<QString>("started");
    QTest::newRow("utc") << QByteArray("UTC") << kStart
                         << QStringLiteral("2023-11-14 22:13:20.123");
    QTest::newRow("shanghai") << QByteArray("Asia/Shanghai") << kStart
                              << QStringLiteral("2023-11-15 06:13:20.123");
    // Rounded down to the millisecond, also before the epoch.
    QTest::newRow("before epoch") << QByteArray("UTC") << qint64(-1)
                                  << QStringLiteral("1969-12-31 23:59:59.999");
}

void TestSequenceReport::startedInZone()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, us);
    QFETCH(QString, started);
    // Named zones come from the zone data available on the machine. The validity check tells a
    // missing zone from a wrong report.
    const QTimeZone tz(zone);
    QVERIFY(tz.isValid());
    SequenceReportLog log;
    log.runStarted(QStringLiteral("s"), 1, QStringLiteral("p"), {}, us);
    QCOMPARE(lineStartingWith(SequenceReport::toText(log.runs, tz), QStringLiteral("Started:")),
             QStringLiteral("Started:   ") + started);
}

// failedStep counts from 0 and -1 means no step, so 2 reads "step 3". Step and reason are
// independent parts of the line, and either can be absent.
void TestSequenceReport::resultLine_data()
{
    QTest::addColumn<SequenceRunOutcome>("outcome");
    QTest::addColumn<int>("failedStep");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("result");
    const QString why = QStringLiteral("stopped by the user");
    QTest::newRow("passed keeps no reason")
        << SequenceRunOutcome::Passed << -1 << QStringLiteral("ignored")
        << QStringLiteral("PASSED");
    QTest::newRow("failed") << SequenceRunOutcome::Failed << -1 << QString()
                            << QStringLiteral("FAILED");
    QTest::newRow("failed at") << SequenceRunOutcome::Failed << 2 << QString()
                               << QStringLiteral("FAILED at step 3");
    QTest::newRow("failed at, reason") << SequenceRunOutcome::Failed << 2 << why
                                       << QStringLiteral("FAILED at step 3: stopped by the user");
    QTest::newRow("stopped, reason") << SequenceRunOutcome::Stopped << -1 << why
                                     << QStringLiteral("STOPPED: stopped by the user");
    QTest::newRow("stopped at") << SequenceRunOutcome::Stopped << 0 << QString()
                                << QStringLiteral("STOPPED at step 1");
    // Running is not a way to end, so runFinished stores it as Stopped and the run does not stay
    // open.
    QTest::newRow("running closes as stopped")
        << SequenceRunOutcome::Running << 0 << QString() << QStringLiteral("STOPPED at step 1");
}

void TestSequenceReport::resultLine()
{
    QFETCH(SequenceRunOutcome, outcome);
    QFETCH(int, failedStep);
    QFETCH(QString, reason);
    QFETCH(QString, result);
    SequenceReportLog log;
    log.runStarted(QStringLiteral("s"), 4, QStringLiteral("p"), {}, kStart);
    log.runFinished(outcome, 0, failedStep, reason, kStart + 5);
    QCOMPARE(lineStartingWith(SequenceReport::toText(log.runs, QTimeZone::utc()),
                              QStringLiteral("Result:")),
             QStringLiteral("Result:    ") + result);
}

void TestSequenceReport::headerLines()
{
    SequenceReportLog log;
    log.runStarted(QStringLiteral("Open"), 2, QStringLiteral("TCP 127.0.0.1:6000"), {}, kStart);
    const QString open = SequenceReport::toText(log.runs, QTimeZone::utc());
    QCOMPARE(lineStartingWith(open, QStringLiteral("Port:")),
             QStringLiteral("Port:      TCP 127.0.0.1:6000"));
    QCOMPARE(lineStartingWith(open, QStringLiteral("Duration:")), QStringLiteral("Duration:  ..."));
    QCOMPARE(lineStartingWith(open, QStringLiteral("Result:")),
             QStringLiteral("Result:    RUNNING"));
    QVERIFY(!open.contains(QStringLiteral("Checks:")));

    // 61234567 us is 61.234567 s, which rounds to the nearest millisecond as 61.235 and stays in
    // seconds beyond a minute. The start time is rounded down instead.
    log.runFinished(SequenceRunOutcome::Failed, 3, 1, {}, kStart + 61234567);
    const QString closed = SequenceReport::toText(log.runs, QTimeZone::utc());
    QCOMPARE(lineStartingWith(closed, QStringLiteral("Duration:")),
             QStringLiteral("Duration:  61.235 s"));
    QCOMPARE(lineStartingWith(closed, QStringLiteral("Checks:")),
             QStringLiteral("Checks:    3 failed"));
}

void TestSequenceReport::textOfSeveralRuns()
{
    QCOMPARE(SequenceReport::toText({}, QTimeZone::utc()), QString());
    SequenceReportLog log;
    log.runStarted(QStringLiteral("older"), 1, QStringLiteral("p"), {}, kStart);
    log.runFinished(SequenceRunOutcome::Passed, 0, -1, {}, kStart + 1);
    log.runStarted(QStringLiteral("newer"), 1, QStringLiteral("p"), {}, kStart + 2);
    const QString text = SequenceReport::toText(log.runs, QTimeZone::utc());
    // The newest run comes first. A block keeps its own line end, and the separator adds a blank
    // line on both sides of the dashes.
    const QStringList blocks = text.split(QStringLiteral("\n----\n\n"));
    QCOMPARE(blocks.size(), 2);
    QVERIFY(blocks[0].startsWith(QStringLiteral("Sequence report: \"newer\"\n")));
    QVERIFY(blocks[1].startsWith(QStringLiteral("Sequence report: \"older\"\n")));
    QVERIFY(blocks[0].endsWith(QLatin1Char('\n')));
}

// Index 9 is shown as 10 and widens the first column to two, so step 1 is aligned to the right
// below it. Rows keep the order in which the steps ran, not that of their indexes.
void TestSequenceReport::tableColumns()
{
    SequenceReportLog log;
    log.runStarted(QStringLiteral("w"), 12, QStringLiteral("p"), {}, kStart);
    // A character outside the basic plane counts two UTF-16 units of width.
    log.stepStarted(9, QStringLiteral("\U0001F600"), false, kStart, QStringLiteral("Wait"));
    log.stepFinished(9, true, QString(), kStart + 2000);
    log.stepStarted(0, QStringLiteral("Wait 5 ms"), false, kStart + 2000, QStringLiteral("Wait"));
    log.stepFinished(0, false, QStringLiteral("x"), kStart + 3000);
    log.runFinished(SequenceRunOutcome::Passed, 0, -1, {}, kStart + 4000);
    const QStringList lines =
        SequenceReport::toText(log.runs, QTimeZone::utc()).split(QLatin1Char('\n'));
    // "Wait 5 ms" is the widest title at 9 units, so the column takes 9 plus two blanks. indexOf
    // gives -1 when the header differs, and the check below stops the test before that index is
    // used.
    const qsizetype table =
        lines.indexOf(QStringLiteral(" #  Start   Took     Step       Result  Detail"));
    QVERIFY2(table > 0, qPrintable(lines.join(QLatin1Char('|'))));
    // No trailing blanks after an empty detail.
    QCOMPARE(lines[table + 1], QStringLiteral("10  +0.000  0.002 s  \U0001F600         ok"));
    // A step that is not an Expect reads "failed" here, while the missed Expect in textOfOneRun
    // reads "FAIL".
    QCOMPARE(lines[table + 2], QStringLiteral(" 1  +0.002  0.001 s  Wait 5 ms  failed  x"));
}

void TestSequenceReport::logKeepsTwentyRuns()
{
    SequenceReportLog log;
    // One run more than the log keeps, so run 0 drops out when run 20 starts. Run 20 stays open to
    // check that current still finds it, and gives null once it is closed.
    for (int i = 0; i < 21; ++i) {
        log.runStarted(QString::number(i), 1, QStringLiteral("p"), {}, kStart + i);
        if (i < 20)
            log.runFinished(SequenceRunOutcome::Passed, 0, -1, {}, kStart + i);
    }
    QCOMPARE(log.runs.size(), 20);
    QCOMPARE(log.runs.first().name, QStringLiteral("1"));
    QCOMPARE(log.runs.last().name, QStringLiteral("20"));
    QVERIFY(log.current() == &log.runs.last());
    log.runFinished(SequenceRunOutcome::Passed, 0, -1, {}, kStart + 99);
    QVERIFY(log.current() == nullptr);
}

void TestSequenceReport::stepLimitCountsTheRest()
{
    SequenceReportLog log;
    log.runStarted(QStringLiteral("long"), 1, QStringLiteral("p"), {}, kStart);
    // The limit is 2000 records, so the last round is only counted in unlistedSteps. Its
    // stepFinished finds no open record, since the listed ones are closed by then.
    for (int i = 0; i < 2001; ++i) {
        log.stepStarted(0, QStringLiteral("Wait 0 ms"), false, kStart + i, QStringLiteral("Wait"));
        log.stepFinished(0, true, {}, kStart + i);
    }
    QCOMPARE(log.runs[0].steps.size(), 2000);
    QCOMPARE(log.runs[0].unlistedSteps, 1);
    log.runFinished(SequenceRunOutcome::Stopped, 0, 0, {}, kStart + 3000);
    QVERIFY(SequenceReport::toText(log.runs, QTimeZone::utc())
                .endsWith(QStringLiteral("\n(1 more step execution(s) not listed)\n")));
    // The key is written when records were left out; jsonDocument checks that it is absent
    // otherwise.
    QVERIFY(SequenceReport::toJson(log.runs).contains("\"unlistedSteps\": 1"));

    // Larger than a 32-bit int can hold: the text must show the largest int, 2147483647, and not a
    // wrapped number.
    log.runs[0].unlistedSteps = 5000000000;
    QVERIFY(SequenceReport::toText(log.runs, QTimeZone::utc())
                .endsWith(QStringLiteral("\n(2147483647 more step execution(s) not listed)\n")));
}

void TestSequenceReport::finishesCloseTheRightRecords()
{
    SequenceReportLog log;
    // Nothing is open yet: ignored.
    log.stepStarted(0, QStringLiteral("t"), false, kStart, QStringLiteral("Send"));
    log.runFinished(SequenceRunOutcome::Passed, 0, -1, {}, kStart);
    QVERIFY(log.runs.isEmpty());

    log.runStarted(QStringLiteral("loop"), 4, QStringLiteral("p"), {}, kStart);
    // Two records of step 2 are open at once. A finish goes to the latest open one with that
    // index, so "second" lands in steps[1], and the next finish for 2 falls back to steps[0].
    log.stepStarted(2, QStringLiteral("a"), false, kStart + 1, QStringLiteral("Wait"));
    log.stepStarted(2, QStringLiteral("a"), false, kStart + 2, QStringLiteral("Wait"));
    log.stepFinished(2, true, QStringLiteral("second"), kStart + 3);
    // No record has index 3, so this finish is dropped and the size stays 2.
    log.stepFinished(3, true, QStringLiteral("no such record"), kStart + 3);
    QCOMPARE(log.runs[0].steps.size(), 2);
    QVERIFY(!log.runs[0].steps[0].finished);
    QCOMPARE(log.runs[0].steps[1].detail, QStringLiteral("second"));
    log.stepFinished(2, false, QStringLiteral("first"), kStart + 4);
    QCOMPARE(log.runs[0].steps[0].detail, QStringLiteral("first"));
    QCOMPARE(log.runs[0].steps[0].endUs, kStart + 4);

    log.runFinished(SequenceRunOutcome::Running, 0, 2, QStringLiteral("closed"), kStart + 5);
    QCOMPARE(log.runs[0].outcome, SequenceRunOutcome::Stopped);
    // A closed run never changes again.
    log.runFinished(SequenceRunOutcome::Passed, 7, -1, QStringLiteral("late"), kStart + 9);
    log.stepStarted(1, QStringLiteral("late"), false, kStart + 9, QStringLiteral("Wait"));
    QCOMPARE(log.runs[0].outcome, SequenceRunOutcome::Stopped);
    QCOMPARE(log.runs[0].reason, QStringLiteral("closed"));
    QCOMPARE(log.runs[0].endUs, kStart + 5);
    QCOMPARE(log.runs[0].steps.size(), 2);
}

void TestSequenceReport::jsonDocument()
{
    QCOMPARE(jq({QStringLiteral("-c"), QStringLiteral(".")}, SequenceReport::toJson({})).out,
             QByteArray("[]\n"));

    SequenceReportLog log = failedRun();
    log.runStarted(QStringLiteral("温度 check"), 2, QStringLiteral("p"), {}, kStart + 2000000);
    // The JSON keeps the order of the log, so .[0] is the failed run and .[1] the open one,
    // whereas the text puts the newest first.
    const QByteArray json = SequenceReport::toJson(log.runs);
    QVERIFY(json.contains("\n    {\n        \"endUs\""));

    // keys_unsorted gives the keys as they stand in the document, where plain keys would sort
    // them, so this checks the written order.
    const auto keys = jq(
        {QStringLiteral("-c"), QStringLiteral("[.[0], .[0].steps[0]] | map(keys_unsorted)")}, json);
    QVERIFY2(keys.finished && keys.exitCode == 0, keys.err.constData());
    QCOMPARE(keys.out, QByteArray("[[\"endUs\",\"failedStep\",\"failures\",\"name\",\"outcome\","
                                  "\"port\",\"reason\",\"settings\",\"startUs\",\"stepCount\","
                                  "\"steps\"],[\"detail\",\"endUs\",\"index\",\"kind\",\"ok\","
                                  "\"startUs\",\"title\"]]\n"));

    // The end time is kStart + 1250000. Both times are below 2^53, so they stay exact even where
    // jq holds numbers as doubles. Steps count from 0 here: failedStep is 1 where the text says
    // step 2. The Send is written with the kind "step", the Expect with "expect".
    const auto values = jq(
        {QStringLiteral("-r"), QStringLiteral(".[0] | [.startUs, .endUs, .failedStep, .failures, "
                                              ".outcome, .stepCount, (.steps | length), "
                                              ".steps[1].kind, .steps[1].ok, .steps[0].kind, "
                                              ".steps[0].ok, .steps[2].ok, .steps[2].endUs] "
                                              "| map(tostring) | join(\" \")")},
        json);
    QCOMPARE(values.out, QByteArray("1700000000123456 1700000001373456 1 1 failed 3 3 expect "
                                    "false step true false 0\n"));
    // The commas give one output line per value, and -r leaves off the quotes. An open run has
    // endUs 0.
    const auto open = jq({QStringLiteral("-r"), QStringLiteral(".[1] | .name, .outcome, .endUs, "
                                                               "has(\"unlistedSteps\")")},
                         json);
    QCOMPARE(QString::fromUtf8(open.out), QStringLiteral("温度 check\nrunning\n0\nfalse\n"));
}

void TestSequenceReport::outcomeNames()
{
    QCOMPARE(SequenceReport::outcomeName(SequenceRunOutcome::Running), QStringLiteral("running"));
    QCOMPARE(SequenceReport::outcomeName(SequenceRunOutcome::Passed), QStringLiteral("passed"));
    QCOMPARE(SequenceReport::outcomeName(SequenceRunOutcome::Failed), QStringLiteral("failed"));
    QCOMPARE(SequenceReport::outcomeName(SequenceRunOutcome::Stopped), QStringLiteral("stopped"));
    // 4 and -1 lie outside the four named outcomes and must give an empty string, not a
    // neighbour's name.
    QCOMPARE(SequenceReport::outcomeName(SequenceRunOutcome(4)), QString());
    QCOMPARE(SequenceReport::outcomeName(SequenceRunOutcome(-1)), QString());
}

PELORIN_TEST_MAIN(TestSequenceReport)
#include "tst_sequence_report.moc"
