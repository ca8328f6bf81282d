/*
 * Drives the auto replies, sequences and scripts of a SerialPortWidget and checks what they leave
 * behind: activity lines in the view, the badge, the sequence bar and the report log. Most tests
 * build a PtyPane, start a run on its pane, act as the device through the peer at the other pty
 * end, wait for the run to end and then compare activityLines(). Where a line holds a duration to
 * be matched exactly, the runner gets a clock that reads a local variable, set before the start
 * and moved by hand. Rows of a _data slot name a situation and its expected text, and the slot of
 * the same name plays it. The last two tests use Python peers that speak Modbus in place of the
 * scripted device.
 */
#include "automation/auto_reply_runner.h"
#include "automation/sequence_bar.h"
#include "automation/sequence_runner.h"
#include "decode/decode_choice_helpers.h"
#include "decode/frame_table_model.h"
#include "decode/frames_panel.h"
#include "scripting/script_runner.h"
#include "support/sequence_steps.h"
#include "terminal/serialportwidget_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTcpSocket>
#include <QTextDocument>
#include <QTranslator>
#include <QVBoxLayout>

#include <memory>

using namespace panetest;
using namespace sequencetest;
using Access = SerialPortWidgetTestAccess;
using Verdict = SerialPortWidget::ScriptLogLimiter::Verdict;

namespace {

// Builds a rule from the fields the tests vary; the others keep the defaults of AutoReplyRule.
// Called with three arguments it gives an enabled rule that matches plain text.
AutoReplyRule rule(const QString &name, const QString &pattern, const QString &reply,
                   bool enabled = true, AutoReplyMatch match = AutoReplyMatch::Text)
{
    AutoReplyRule r;
    r.name = name;
    r.pattern = pattern;
    r.reply = reply;
    r.enabled = enabled;
    r.match = match;
    return r;
}

// Activity lines as the view shows them: "-- text --" on a line of its own.
QStringList activityLines(SerialPortWidget &pane)
{
    // The markers are three characters at each end, hence size minus 6: "-- abc --" has 9
    // characters, so mid(3, 3) gives "abc". Received text of the same form would count as an
    // activity line too, so the peers in these tests send nothing that looks like one.
    QStringList lines;
    for (const QString &line : viewText(pane).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("-- ")) && line.endsWith(QStringLiteral(" --")))
            lines << line.mid(3, line.size() - 6);
    }
    return lines;
}

// A pty pair whose end A is the one serial port listed, made before the pane so that the
// pane's port list holds it.
struct ListedPty
{
    // Members are built in this order, and PtyPane inherits them instead of holding them, so the
    // pty and the port list exist before the pane's constructor runs and are still there while the
    // pane is destroyed.
    testsupport::PtyPair pty;
    ListedPorts ports;
    // A constructor cannot end a test, so a pty that fails to start is only noted here and
    // printed. PtyPane then leaves its ready flag false, and tests that use ListedPty directly
    // check this one.
    bool started = false;
    ListedPty()
    {
        QString error;
        started = pty.start(&error);
        if (!started)
            qWarning("%s", qPrintable(error));
        ports.set({pty.portA()});
    }
};

// A serial pane on end A of a pty pair with a plain serial device on end B as its peer.
struct PtyPane : ListedPty
{
    SerialPortWidget pane;
    QSerialPort peer;
    // Says that the pty runs and the peer has opened end B, and nothing about the pane, whose port
    // stays closed until open() or a start opens it. Tests check it first, since without it no
    // byte could reach the peer.
    bool ready = false;

    PtyPane()
    {
        if (!started)
            return;
        pane.applySettings(SettingsService::defaultPortSettings(pty.portA()));
        FormatSetting f = SettingsService::defaultFormatSettings();
        // Time stamps and automatic line feeds are switched off so that they do not alter the
        // lines the tests look for. linesFollowTheirData sets the same two, because it searches
        // for lines that equal "OK" or "ATI" as a whole.
        f.DisplayMsgTime = false;
        f.RxAutoFeedLine = false;
        pane.applyFormatSetting(f);
        peer.setPortName(pty.portB());
        ready = peer.open(QIODevice::ReadWrite);
    }
    // Asks for both a successful start and an open port, and prints the pane's status text on
    // failure, because QVERIFY(r.open()) alone would report no more than the expression.
    bool open()
    {
        const bool ok = pane.start() && pane.portIsOpen();
        if (!ok)
            qWarning("not open: %s", qPrintable(pane.statusText()));
        return ok;
    }
    // Waits for bytes from the pane at the peer.
    QByteArray readPeer(int count, int timeoutMs = 5000)
    {
        QByteArray got;
        testsupport::waitUntil(
            [&] {
                got += peer.readAll();
                return got.size() >= count;
            },
            timeoutMs);
        return got;
    }
};

// Needs PELORIN_SOURCE_DIR in the environment. When it is unset the variable reads as empty, and
// the path would start at the root of the file system.
QString peerScript()
{
    return qEnvironmentVariable("PELORIN_SOURCE_DIR") +
           QStringLiteral("/tests/decode/modbus_live_peer.py");
}

} // namespace

// Each test builds its own pane, so runs, rules and logs do not carry over from one test or data
// row to the next. What they share is the translator and the process-wide default locale, which
// sequenceLines changes and puts back.
class TestSerialPortWidgetAutomation : public QObject
{
    Q_OBJECT

    QTranslator m_english;

private slots:
    // Qt Test runs this once before the other slots and runs none of them if it fails, so a
    // missing translation stops here and does not show up as many wrong plural forms.
    void initTestCase()
    {
        // The English plural forms ("1 rule", "5 replies") come from the program's own
        // English translation, as in the program.
        QVERIFY(m_english.load(QStringLiteral(":/i18n/pelorin_en.qm")));
        // Installing does not hand over ownership, and a QTranslator removes itself when
        // destroyed. It is therefore a member, which lives through all tests, and not a local.
        QCoreApplication::installTranslator(&m_english);
    }

    // ---- start refusals ----

    void startRefusals_data()
    {
        // A row says what is started, in which state the pane is at that time, and whether the
        // script source is broken; then come the expected reason, the expected script line and
        // whether the port is open afterwards. The line is compared for scripts only, so its value
        // in the sequence rows has no effect.
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("badSource");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("line");
        QTest::addColumn<bool>("openAfter");

        const QString scriptRuns =
            QStringLiteral("A script is running on this port; stop it first.");
        const QString sequenceRuns =
            QStringLiteral("A sequence is running on this port; stop it first.");
        const QString transfer = QStringLiteral(
            "A file transfer is using this port. Sending data now would corrupt it.");
        const QString notOpen = QStringLiteral("The connection is not open.");
        // "<syntax>": the engine's own message for the bad source.
        const QString syntax = QStringLiteral("<syntax>");

        // The line column is -1 for a refusal that has nothing to do with a place in the source.
        QTest::newRow("sequence while a script runs")
            << "sequence"
            << "script" << false << scriptRuns << -1 << true;
        QTest::newRow("sequence while a transfer owns the port")
            << "sequence"
            << "transfer" << false << transfer << -1 << true;
        QTest::newRow("sequence on a port that cannot open")
            << "sequence"
            << "unopenable" << false << notOpen << -1 << false;
        QTest::newRow("second sequence")
            << "sequence"
            << "sequence" << false << QStringLiteral("A sequence is already running on this port.")
            << -1 << true;
        QTest::newRow("script while a sequence runs")
            << "script"
            << "sequence" << false << sequenceRuns << -1 << true;
        // The source is broken, yet the expected reason is the running sequence. This pins the
        // order of the checks: what already runs on the port is looked at before the syntax.
        QTest::newRow("script while a sequence runs, bad source first seen later")
            << "script"
            << "sequence" << true << sequenceRuns << -1 << true;
        QTest::newRow("second script")
            << "script"
            << "script" << false << QStringLiteral("A script is already running on this port.")
            << -1 << true;
        // The pty still works in this row, so the port could have been opened. That it stays
        // closed shows that the syntax is checked before the port is opened.
        QTest::newRow("syntax error on line 3, closed port stays closed")
            << "script"
            << "closed" << true << syntax << 3 << false;
        // This row and the next differ only in the source. A broken one is refused for its syntax
        // and a good one for the transfer, so the syntax check has to come before the transfer
        // check.
        QTest::newRow("syntax error before the transfer check")
            << "script"
            << "transfer" << true << syntax << 3 << true;
        QTest::newRow("script while a transfer owns the port")
            << "script"
            << "transfer" << false << transfer << -1 << true;
        QTest::newRow("script on a port that cannot open")
            << "script"
            << "unopenable" << false << notOpen << -1 << false;
    }

    void startRefusals()
    {
        QFETCH(QString, what);
        QFETCH(QString, setup);
        QFETCH(bool, badSource);
        QFETCH(QString, error);
        QFETCH(int, line);
        QFETCH(bool, openAfter);

        PtyPane r;
        QVERIFY(r.ready);
        SerialPortWidget &pane = r.pane;
        QString reason;
        // Starts at 0, a value no row expects, so that the -1 or 3 compared later must have been
        // written by startScript.
        int at = 0;
        // The pane is not opened in this branch, nor for "closed". The difference is that here the
        // device is gone and an attempt to open it must fail, while a "closed" port would open if
        // it were tried.
        if (setup == QLatin1String("unopenable")) {
            // The device went away: its links are gone.
            r.peer.close();
            r.pty.stop();
        } else if (setup != QLatin1String("closed")) {
            QVERIFY(r.open());
        }
        // The run set up here has to outlast the checks. The script sleeps for a minute, and the
        // Expect waits for text the peer never sends, with 0 as its time, which the other tests
        // also use for a wait that must not run out.
        if (setup == QLatin1String("script"))
            QVERIFY2(pane.startScript({QStringLiteral("busy"), QStringLiteral("sleep(60000)")},
                                      &reason, &at),
                     qPrintable(reason));
        else if (setup == QLatin1String("sequence"))
            QVERIFY2(
                pane.startSequence(
                    {QStringLiteral("busy"), {expectStep(QStringLiteral("never"), 0)}}, &reason),
                qPrintable(reason));
        else if (setup == QLatin1String("transfer"))
            Access::startTransfer(pane);
        // Taken after the setup, so the comparisons below serve all rows: a busy run has to be
        // still running and an idle pane still idle.
        const bool scriptBefore = pane.scriptRunning();
        const bool sequenceBefore = pane.sequenceRunning();
        const int runsBefore = int(pane.sequenceReportLog().runs.size());

        // The third line of the bad source has no name after "local", which is where the 3 in the
        // line column comes from.
        const QString source = badSource ? QStringLiteral("local a = 1\nlocal b = 2\nlocal = 3\n")
                                         : QStringLiteral("log('hello')");
        // Replaces the marker in the fetched column by the engine's own message, so the test does
        // not depend on how the script language words it. The line is checked here as well, so the
        // 3 expected from startScript below rests on what the engine really reports.
        if (error == QLatin1String("<syntax>")) {
            int syntaxLine = 0;
            QVERIFY(!ScriptEngine::checkSyntax(source, &error, &syntaxLine));
            QCOMPARE(syntaxLine, 3);
        }
        // The setup used the same two variables, so they are cleared to keep an old text or line
        // from being taken for the answer of the refused start.
        reason.clear();
        at = 0;
        bool started = false;
        if (what == QLatin1String("sequence"))
            started = pane.startSequence({QStringLiteral("next"), {sendStep(QStringLiteral("AT"))}},
                                         &reason);
        else
            started = pane.startScript({QStringLiteral("next"), source}, &reason, &at);
        QVERIFY(!started);
        QCOMPARE(reason, error);
        if (what == QLatin1String("script"))
            QCOMPARE(at, line);
        // Nothing else changed.
        QCOMPARE(pane.portIsOpen(), openAfter);
        QCOMPARE(pane.scriptRunning(), scriptBefore);
        QCOMPARE(pane.sequenceRunning(), sequenceBefore);
        // Compared with the count from before and not with 0, because a busy sequence already has
        // a record of its own. A refused start must not add another.
        QCOMPARE(int(pane.sequenceReportLog().runs.size()), runsBefore);
        // A refusal with nowhere to put its reason is still a refusal.
        if (what == QLatin1String("sequence"))
            QVERIFY(!pane.startSequence({QStringLiteral("n"), {sendStep(QStringLiteral("AT"))}},
                                        nullptr));
        else
            QVERIFY(!pane.startScript({QStringLiteral("n"), source}, nullptr, nullptr));
        // The counterpart of startTransfer in the setup. It runs for every row, also for those
        // that began no transfer.
        Access::dropTransfer(pane);
    }

    // A closed pane opens its port before a sequence or script starts, and what they send
    // reaches the peer.
    void startOpensAClosedPort_data()
    {
        QTest::addColumn<bool>("script");
        QTest::newRow("sequence") << false;
        QTest::newRow("script") << true;
    }
    void startOpensAClosedPort()
    {
        QFETCH(bool, script);
        PtyPane r;
        QVERIFY(r.ready);
        // Makes the later check mean something: the port can only be open afterwards if the start
        // opened it.
        QVERIFY(!r.pane.portIsOpen());
        QString error;
        int line = 0;
        // The doubled backslash leaves "\r" for the script language to turn into a carriage
        // return, while the sequence step holds the character itself. Both ways give the same four
        // bytes, so one comparison covers both rows.
        const bool started =
            script ? r.pane.startScript({QStringLiteral("s"), QStringLiteral("send('ATI\\r')")},
                                        &error, &line)
                   : r.pane.startSequence(
                         {QStringLiteral("s"), {sendStep(QStringLiteral("ATI\r"))}}, &error);
        QVERIFY2(started, qPrintable(error));
        QVERIFY(r.pane.portIsOpen());
        QCOMPARE(r.readPeer(4), QByteArray("ATI\r"));
    }

    void stopsByTheUser_data()
    {
        QTest::addColumn<bool>("script");
        QTest::newRow("sequence") << false;
        QTest::newRow("script") << true;
    }
    void stopsByTheUser()
    {
        QFETCH(bool, script);
        PtyPane r;
        QVERIFY(r.ready);
        QVERIFY(r.open());
        // Both runners read this variable, so time stands still until the test moves it. The
        // clocks are set before the start, because the start time has to come from them too: 2500
        // minus 0 is what makes "2.50 s".
        qint64 now = 0;
        Access::sequenceRunner(r.pane)->setClock([&] { return now; });
        Access::scriptRunner(r.pane)->clock = [&] { return now; };
        QString error;
        int line = 0;
        if (script) {
            QVERIFY2(r.pane.startScript({QStringLiteral("poller"), QStringLiteral("sleep(60000)")},
                                        &error, &line),
                     qPrintable(error));
            // A positive delay shows that the script has reached its sleep. The stop then meets a
            // script in the middle of its run and not one that has yet to begin.
            QTRY_VERIFY(Access::scriptRunner(r.pane)->pollDelayMs() > 0);
            now = 2500;
            r.pane.stopScript();
            QVERIFY(!r.pane.scriptRunning());
            QCOMPARE(Access::scriptRunner(r.pane)->engine()->finishReason(),
                     QStringLiteral("stopped by the user"));
            QCOMPARE(activityLines(r.pane).last(),
                     QStringLiteral("Script \"poller\" stopped after 2.50 s: stopped by the user"));
        } else {
            QVERIFY2(r.pane.startSequence(
                         {QStringLiteral("probe"),
                          {sendStep(QStringLiteral("AT")), expectStep(QStringLiteral("OK"), 0)}},
                         &error),
                     qPrintable(error));
            // The engine counts steps from 0, so 1 is the Expect, which the line calls step 2.
            // Without this wait the stop could come while the Send is still the current step.
            QTRY_COMPARE(Access::sequenceRunner(r.pane)->engine().currentStep(), 1);
            now = 2500;
            // The bar's Stop button is the user's stop.
            auto *stop = child<QPushButton>(r.pane, QStringLiteral("sequenceStopButton"));
            // The click has to stop the run before it returns, since the next check does not wait.
            // sequenceBarInThePane covers the same path from the bar's signal.
            stop->click();
            QVERIFY(!r.pane.sequenceRunning());
            const SequenceRunRecord &run = r.pane.sequenceReportLog().runs.last();
            QCOMPARE(run.outcome, SequenceRunOutcome::Stopped);
            QCOMPARE(run.reason, QStringLiteral("stopped by the user"));
            QCOMPARE(activityLines(r.pane).last(),
                     QStringLiteral("Sequence \"probe\" stopped at step 2 after 2.50 s: stopped "
                                    "by the user"));
        }
        // Stopping what does not run changes nothing.
        const QStringList before = activityLines(r.pane);
        r.pane.stopScript();
        r.pane.stopSequence();
        QCOMPARE(activityLines(r.pane), before);
    }

    // ---- auto reply ----

    void autoReplyConfigRoundTrip()
    {
        ReadyPane p;
        AutoReplyConfig config;
        // Both flags are set to the opposite of what a fresh AutoReplyConfig holds, so a flag lost
        // on the way in or out makes the comparison fail.
        config.playDead = true;
        config.showNotes = false;
        config.rules = {rule(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("y"))};
        FormatSetting f = p.pane.formatSettings();
        // The two directions get different encodings, so the checks below would also notice if
        // they were swapped.
        f.ReceiveEncoding = QStringLiteral("GB18030");
        f.SendEncoding = QStringLiteral("UTF-16LE");
        p.pane.applyFormatSetting(f);
        p.pane.setAutoReplyConfig(config);
        QCOMPARE(p.pane.autoReplyConfig(), config);
        // The rules run in the pane's encodings.
        const AutoReplyEngine &engine = Access::autoReplyRunner(p.pane)->engine();
        QCOMPARE(engine.receiveEncoding(), f.ReceiveEncoding);
        QCOMPARE(engine.sendEncoding(), f.SendEncoding);
    }

    void badge_data()
    {
        // A row gives the rules, how many times the peer sends "ping", and the badge expected
        // afterwards. An empty text stands for a hidden badge, and amber picks between the two
        // style sheets.
        QTest::addColumn<QList<AutoReplyRule>>("rules");
        QTest::addColumn<bool>("playDead");
        QTest::addColumn<int>("pings");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("amber");

        const AutoReplyRule ping =
            rule(QStringLiteral("ping"), QStringLiteral("ping"), QStringLiteral("pong"));
        const AutoReplyRule other =
            rule(QStringLiteral("other"), QStringLiteral("zz"), QStringLiteral("yy"));
        // A copy of the ping rule that differs only in being disabled, so that leaving it out of
        // the count can have no other cause.
        AutoReplyRule off = ping;
        off.enabled = false;
        // The pattern opens a group and a character class and closes neither, so it is not a valid
        // regular expression.
        const AutoReplyRule broken =
            rule(QStringLiteral("broken"), QStringLiteral("(["), QStringLiteral("x"), true,
                 AutoReplyMatch::RegularExpression);
        const QString arrow = QStringLiteral("\u21A9 Auto reply \u00B7 ");

        QTest::newRow("no rules") << QList<AutoReplyRule>{} << false << 0 << QString() << false;
        QTest::newRow("all rules disabled")
            << QList<AutoReplyRule>{off, off} << false << 0 << QString() << false;
        QTest::newRow("only a rule that does not compile")
            << QList<AutoReplyRule>{broken} << false << 0 << QString() << false;
        // Only one of the two rules ever matches "ping". The first number therefore counts the
        // rules that can run and the second the replies they sent.
        QTest::newRow("two rules, five replies")
            << QList<AutoReplyRule>{ping, other} << false << 5
            << arrow + QStringLiteral("2 rules \u00B7 5 replies") << false;
        // Of three rules one counts: the second does not compile and the third is disabled. With
        // one ping this row also covers both singular forms.
        QTest::newRow("a broken rule is not counted")
            << QList<AutoReplyRule>{ping, broken, off} << false << 1
            << arrow + QStringLiteral("1 rule \u00B7 1 reply") << false;
        // Both pings match, but nothing is sent, so the reply count stays at 0 while the rules are
        // still counted.
        QTest::newRow("playing dead")
            << QList<AutoReplyRule>{ping, other} << true << 2
            << arrow + QStringLiteral("2 rules \u00B7 playing dead \u00B7 0 replies") << true;
    }

    void badge()
    {
        QFETCH(QList<AutoReplyRule>, rules);
        QFETCH(bool, playDead);
        QFETCH(int, pings);
        QFETCH(QString, text);
        QFETCH(bool, amber);

        PtyPane r;
        QVERIFY(r.ready);
        QVERIFY(r.open());
        auto *badge = child<QLabel>(r.pane, QStringLiteral("autoReplyBadge"));
        AutoReplyConfig config;
        config.playDead = playDead;
        config.rules = rules;
        r.pane.setAutoReplyConfig(config);
        // Each ping waits for its pong before the next one goes out. Sent together they could
        // arrive as one chunk, and the number of replies would no longer be sure to equal the
        // number of pings.
        for (int i = 0; i < pings; ++i) {
            r.peer.write("ping");
            QVERIFY(r.peer.waitForBytesWritten(2000));
            const QByteArray pong = playDead ? QByteArray() : r.readPeer(4);
            if (!playDead)
                QCOMPARE(pong, QByteArray("pong"));
        }
        // With no reply to wait for, the pane's byte counter tells when the pings have arrived:
        // two pings make 8 bytes. Reading the badge earlier could show 0 replies just because
        // nothing had been received.
        if (playDead)
            QTRY_COMPARE(r.pane.receivedByteCount(), qint64(4 * pings));
        // Asks isHidden() and not isVisible(), because a child of a window that is not on screen
        // is never visible, whatever its own state.
        QCOMPARE(badge->isHidden(), text.isEmpty());
        if (text.isEmpty())
            return;
        // Waits for the text, since the peer can have the last pong before the pane has counted
        // it.
        QTRY_COMPARE(badge->text(), text);
        QCOMPARE(badge->toolTip(),
                 QStringLiteral("This port answers matching data by itself. Click to edit the "
                                "rules."));
        QCOMPARE(badge->styleSheet(),
                 amber ? QStringLiteral("#autoReplyBadge { background: #f0a020; color: #1a1a1a; "
                                        "border-radius: 3px; padding: 2px 6px; }")
                       : QStringLiteral("#autoReplyBadge { background: palette(alternate-base); "
                                        "border: 1px solid palette(mid); border-radius: 3px; "
                                        "padding: 1px 6px; }"));
        // New rules start the count again; no rules hide it.
        r.pane.setAutoReplyConfig(config);
        // The same rules are given again, so it is the call itself and not a change in the rules
        // that sets the count back, for example from 5 replies to 0. The badge has to be right as
        // soon as the call returns.
        QVERIFY(badge->text().endsWith(QStringLiteral("0 replies")));
        r.pane.setAutoReplyConfig(AutoReplyConfig{});
        QVERIFY(badge->isHidden());
    }

    void autoReplyLines_data()
    {
        // Rule indexes count from 0. Index 1 is the rule without a name, which its line calls
        // "rule 2".
        QTest::addColumn<bool>("showNotes");
        QTest::addColumn<bool>("replied");
        QTest::addColumn<int>("ruleIndex");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<int>("value"); // bytes sent, or the silent outcome
        QTest::addColumn<QString>("line");

        QTest::newRow("reply") << true << true << 0 << QString() << 1
                               << QStringLiteral("Auto reply \"ping\": 1 byte sent");
        QTest::newRow("reply to a peer")
            << true << true << 0 << QStringLiteral("127.0.0.2:5020") << 3
            << QStringLiteral("Auto reply \"ping\": 3 bytes sent to 127.0.0.2:5020");
        QTest::newRow("unnamed rule") << true << true << 1 << QString() << 2
                                      << QStringLiteral("Auto reply rule 2: 2 bytes sent");
        QTest::newRow("empty reply")
            << true << false << 0 << QString() << 1
            << QStringLiteral("Auto reply \"ping\": matched, no reply (empty reply)");
        QTest::newRow("playing dead")
            << true << false << 0 << QString() << 2
            << QStringLiteral("Auto reply \"ping\": matched, no reply (playing dead)");
        QTest::newRow("not the Nth")
            << true << false << 0 << QString() << 3
            << QStringLiteral("Auto reply \"ping\": matched, no reply (not the Nth match)");
        QTest::newRow("dropped") << true << false << 1 << QString() << 4
                                 << QStringLiteral(
                                        "Auto reply rule 2: matched, no reply (dropped)");
        // A value without a wording of its own still gives a line, with nothing between the
        // brackets.
        QTest::newRow("unknown outcome")
            << true << false << 0 << QString() << 9
            << QStringLiteral("Auto reply \"ping\": matched, no reply ()");
        // A reply gets its line from the replied signal, with its byte count. If the silent signal
        // wrote one for this outcome too, a reply could appear twice.
        QTest::newRow("a reply outcome writes nothing here")
            << true << false << 0 << QString() << 0 << QString();
        QTest::newRow("notes off, reply") << false << true << 0 << QString() << 1 << QString();
        QTest::newRow("notes off, silent") << false << false << 0 << QString() << 2 << QString();
    }

    void autoReplyLines()
    {
        QFETCH(bool, showNotes);
        QFETCH(bool, replied);
        QFETCH(int, ruleIndex);
        QFETCH(QString, peer);
        QFETCH(int, value);
        QFETCH(QString, line);

        ReadyPane p;
        AutoReplyConfig config;
        config.showNotes = showNotes;
        config.rules = {rule(QStringLiteral("ping"), QStringLiteral("ping"), QStringLiteral("p")),
                        rule(QString(), QStringLiteral("x"), QStringLiteral("y"))};
        p.pane.setAutoReplyConfig(config);
        // The test emits the runner's signals itself. That reaches cases such as a dropped reply
        // or a peer address without staging them on a device, and leaves only the pane's handling
        // of the signals under test.
        AutoReplyRunner *runner = Access::autoReplyRunner(p.pane);
        // A received chunk waits in the queue; the line comes after it.
        Access::pushByteArray(p.pane, "data before", true, RxDirection, QString());
        if (replied)
            emit runner->replied(ruleIndex, peer, value);
        else
            emit runner->silent(ruleIndex, AutoReplyOutcome(value));
        const QString text = viewText(p.pane);
        // The whole list is compared, so a row without a line also proves that nothing else was
        // written.
        QCOMPARE(activityLines(p.pane), line.isEmpty() ? QStringList() : QStringList{line});
        if (!line.isEmpty())
            QVERIFY(text.indexOf(QStringLiteral("data before")) < text.indexOf(line));
    }

    // Replies of a real rule write their lines, and the badge counts them with notes off too.
    void autoReplyLinesFromARealPeer()
    {
        PtyPane r;
        QVERIFY(r.ready);
        QVERIFY(r.open());
        AutoReplyConfig config;
        // Leaves showNotes at its default, which is on; the second half of the test turns it off.
        config.rules = {
            rule(QStringLiteral("ping"), QStringLiteral("ping"), QStringLiteral("pong"))};
        r.pane.setAutoReplyConfig(config);
        r.peer.write("ping");
        QCOMPARE(r.readPeer(4), QByteArray("pong"));
        // Waits, because the peer can read the pong before the pane has written the line about it.
        QTRY_COMPARE(activityLines(r.pane),
                     QStringList{QStringLiteral("Auto reply \"ping\": 4 bytes sent")});
        config.showNotes = false;
        // A new config starts the count again, so the second ping has to give "1 reply" and not 2.
        r.pane.setAutoReplyConfig(config);
        r.peer.write("ping");
        QCOMPARE(r.readPeer(4), QByteArray("pong"));
        auto *badge = child<QLabel>(r.pane, QStringLiteral("autoReplyBadge"));
        // Waiting for the count first is what gives the check below its force: the second reply
        // has been handled by then, so a line for it would already be there.
        QTRY_VERIFY(badge->text().endsWith(QStringLiteral("1 reply")));
        QCOMPARE(activityLines(r.pane).size(), 1);
    }

    // ---- sequences ----

    // Step and result lines of a run on a real runner and peer; the report log holds each
    // record before its line is written.
    void sequenceLines_data()
    {
        // The drive column says whether the peer answers in time. In the lines, %1 stands for the
        // detail the runner reports for step 2 and %2 for the engine's reason; both are filled in
        // after the run, so their wording is not repeated here.
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("outcome");

        QTest::newRow("passes")
            << "answer"
            << "en_US"
            << QStringList{QStringLiteral("Sequence \"probe\" started, 3 steps"),
                           QStringLiteral("\u2713 Step 2 (Expect \"OK\" within 5000 ms): %1"),
                           QStringLiteral("Sequence \"probe\" passed in 1.23 s")}
            << int(SequenceRunOutcome::Passed);
        // The same run with the same clock as the row above; only the decimal sign of the seconds
        // changes with the locale.
        QTest::newRow("passes, German seconds")
            << "answer"
            << "de_DE"
            << QStringList{QStringLiteral("Sequence \"probe\" started, 3 steps"),
                           QStringLiteral("\u2713 Step 2 (Expect \"OK\" within 5000 ms): %1"),
                           QStringLiteral("Sequence \"probe\" passed in 1,23 s")}
            << int(SequenceRunOutcome::Passed);
        QTest::newRow("fails")
            << "silence"
            << "en_US"
            << QStringList{QStringLiteral("Sequence \"probe\" started, 3 steps"),
                           QStringLiteral("\u2717 Step 2 (Expect \"OK\" within 5000 ms): %1"),
                           QStringLiteral("Sequence \"probe\" failed at step 2 after 5.00 s: %2")}
            << int(SequenceRunOutcome::Failed);
    }

    void sequenceLines()
    {
        QFETCH(QString, drive);
        QFETCH(QString, locale);
        QFETCH(QStringList, lines);
        QFETCH(int, outcome);

        // Has to be made before setDefault, since a default-constructed QLocale copies the default
        // of that moment. The locale is put back only after the run has ended, because the result
        // line is written with it.
        const QLocale saved;
        QLocale::setDefault(QLocale(locale));
        PtyPane r;
        QVERIFY(r.ready);
        QVERIFY(r.open());
        // Starts at 10000 and not at 0, so a duration computed without subtracting the start would
        // show. The answer comes at 11234, which gives 1234 ms and "1.23 s"; the failure comes at
        // 15000, exactly 5000 ms later.
        qint64 now = 10000;
        SequenceRunner *runner = Access::sequenceRunner(r.pane);
        runner->setClock([&] { return now; });
        QStringList details;
        // Steps finish in order, the Send first, so entry 1 is the detail of step 2.
        connect(runner, &SequenceRunner::stepFinished, this,
                [&](int, bool, const QString &detail) { details << detail; });
        // What the report holds at the moment each line lands in the view.
        QList<int> outcomesAtLines;
        QList<int> stepRecordsAtLines;
        auto *view = child<QTextBrowser>(r.pane, QStringLiteral("textBrowser"));
        // This signal comes for every change of the text, received data included. An entry is
        // added only when there are more activity lines than entries, which gives one entry for
        // each line. The handler reads the report while the line is being written, so it sees just
        // what was recorded before it.
        connect(view->document(), &QTextDocument::contentsChanged, this, [&] {
            const QList<SequenceRunRecord> &runs = r.pane.sequenceReportLog().runs;
            if (runs.isEmpty() || activityLines(r.pane).size() <= outcomesAtLines.size())
                return;
            outcomesAtLines << int(runs.last().outcome);
            // Counts the steps closed so far in the current run; steps still under way have a
            // record without the finished mark or none yet.
            int finished = 0;
            for (const SequenceStepRecord &step : runs.last().steps)
                finished += step.finished ? 1 : 0;
            stepRecordsAtLines << finished;
        });

        QString error;
        QVERIFY2(r.pane.startSequence(
                     {QStringLiteral("probe"),
                      {sendStep(QStringLiteral("AT\r")), expectStep(QStringLiteral("OK"), 5000),
                       sendStep(QStringLiteral("ATZ\r"))}},
                     &error),
                 qPrintable(error));
        // The Send has gone out once these bytes are here. Only then is the clock moved, so that
        // the wait of the Expect begins at 10000.
        QCOMPARE(r.readPeer(3), QByteArray("AT\r"));
        if (drive == QLatin1String("answer")) {
            now = 11234;
            r.peer.write("OK\r\n");
            // The last Send follows only if the Expect passed, so these bytes show that the answer
            // was accepted.
            QCOMPARE(r.readPeer(4), QByteArray("ATZ\r"));
        } else {
            // 10000 plus 5000 is the deadline itself, so this also checks that a wait is over when
            // its time is reached and not only after it. The text sent next does not contain "OK".
            now = 15000;
            // Anything received makes the runner look at its deadline.
            r.peer.write("ERROR\r\n");
        }
        QTRY_VERIFY(!r.pane.sequenceRunning());
        QLocale::setDefault(saved);

        const SequenceRunRecord &run = r.pane.sequenceReportLog().runs.last();
        QCOMPARE(int(run.outcome), outcome);
        // The record in the report is compared with the engine that ran the sequence, so the two
        // cannot tell different stories about the same run.
        const SequenceEngine &engine = runner->engine();
        QCOMPARE(run.failures, engine.failures());
        QCOMPARE(run.failedStep, engine.failedStep());
        QCOMPARE(run.reason, engine.reason());
        // Steps that passed a Send write no line: one line per Expect.
        lines[1] = lines[1].arg(details.value(1));
        // Only the failing row has a %2; calling arg() on a text without a placeholder would print
        // a warning.
        if (lines.size() > 2 && lines[2].contains(QStringLiteral("%2")))
            lines[2] = lines[2].arg(engine.reason());
        QCOMPARE(activityLines(r.pane), lines);
        // The step line came after its step record, the result line after the run record.
        // A step that ends on received data has its line wait for that data, so the steps
        // that ran on in the meantime (here the last Send, or the end of the run) are
        // recorded by then as well.
        QCOMPARE(outcomesAtLines.size(), lines.size());
        // The entry for the result line must already hold the final outcome. A line written before
        // the record was closed would have noted an earlier state.
        QCOMPARE(outcomesAtLines.last(), outcome);
        // Entry 1 belongs to the line of step 2, when the Send and the Expect must both be closed.
        // It can be 3 in the passing runs, hence "at least".
        QVERIFY(stepRecordsAtLines.at(1) >= 2);
    }

    // A real responder on the pty answers "AT" with "OK". The step's line and the run's
    // result line land after the "OK" they follow, while the chunk keeps its own order: the
    // next step's send, made while the chunk is with its listeners, shows above it, and the
    // auto reply the chunk sets off on the same pane shows below it, with its line after.
    void linesFollowTheirData()
    {
        // Uses ListedPty and not PtyPane, because here a separate process has to open end B.
        ListedPty listed;
        QVERIFY(listed.started);
        // The responder opens the port, reports "ready", waits for the whole command and then
        // writes its "OK". It goes on reading until it has both ATI and ACK or five seconds have
        // passed; select with a short timeout keeps a silent line from blocking that check. It
        // prints what it heard as hex, so that line ends in the data cannot break up its output.
        const QString script =
            QStringLiteral("import os, select, sys, time\n"
                           "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                           "print('ready', flush=True)\n"
                           "got = b''\n"
                           "while b'AT\\r\\n' not in got:\n"
                           "    got += os.read(fd, 256)\n"
                           "time.sleep(0.03)\n"
                           "os.write(fd, b'OK\\r\\n')\n"
                           "end = time.time() + 5\n"
                           "while (b'ATI' not in got or b'ACK' not in got) and time.time() < end:\n"
                           "    if select.select([fd], [], [], 0.2)[0]:\n"
                           "        got += os.read(fd, 256)\n"
                           "print('heard', got.hex(), flush=True)\n");
        auto responder = testsupport::startSystemPython({"-c", script, listed.pty.portB()});
        QString error;
        QVERIFY2(testsupport::waitForPeerLine(responder.get(), &error), qPrintable(error));
        SerialPortWidget pane;
        pane.applySettings(SettingsService::defaultPortSettings(listed.pty.portA()));
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.DisplayMsgTime = false;
        f.RxAutoFeedLine = false;
        // What the pane sends has to be in the view too, since the test compares the places of ATI
        // and ACK with that of the received OK.
        f.DisplaySendMsg = true;
        pane.applyFormatSetting(f);
        QVERIFY(pane.start() && pane.portIsOpen());
        AutoReplyConfig config;
        // Matches the same "OK" the sequence waits for, so one chunk sets off both the next step
        // and a reply. "ACK\r\n" is the 5 bytes named in the line looked up below.
        config.rules = {
            rule(QStringLiteral("ok"), QStringLiteral("OK"), QStringLiteral("ACK\r\n"))};
        pane.setAutoReplyConfig(config);
        QVERIFY2(pane.startSequence(
                     {QStringLiteral("probe"),
                      {sendStep(QStringLiteral("AT\r\n")), expectStep(QStringLiteral("OK"), 3000),
                       sendStep(QStringLiteral("ATI\r\n"))}},
                     &error),
                 qPrintable(error));
        // The responder ends by itself, at the latest about five seconds after its "OK". The wait
        // keeps the event loop going, which the pane needs to run the sequence and to answer.
        QVERIFY2(QTest::qWaitFor([&] { return responder->state() == QProcess::NotRunning; }, 15000),
                 qPrintable(testsupport::peerFailure(responder.get())));
        // The hex digits are the last word of the output; trimming takes off the line end that
        // print adds.
        const QByteArray heard =
            QByteArray::fromHex(responder->readAll().split(' ').last().trimmed());
        QVERIFY2(heard.contains("ATI\r\n") && heard.contains("ACK\r\n"), heard.constData());
        QTRY_VERIFY(!pane.sequenceRunning());
        // Four lines are expected: the start, step 2, the result and the auto reply. The run can
        // be over before all of them are in the view, hence this second wait.
        QTRY_VERIFY(activityLines(pane).size() >= 4);

        const QStringList lines = viewText(pane).split(QLatin1Char('\n'));
        // Finds the first line with the given beginning, or gives -1. It serves the activity
        // lines, whose ends hold times and details that vary.
        const auto lineOf = [&lines](const QString &start) {
            for (int i = 0; i < lines.size(); ++i) {
                if (lines.at(i).startsWith(start))
                    return i;
            }
            return -1;
        };
        // The list's indexOf compares whole lines, so "OK" is not found within the step line that
        // quotes it.
        const int ok = int(lines.indexOf(QStringLiteral("OK")));
        const int next = int(lines.indexOf(QStringLiteral("ATI")));
        const int reply = int(lines.indexOf(QStringLiteral("ACK")));
        const int matched = lineOf(QStringLiteral("-- \u2713 Step 2 (Expect \"OK\""));
        const int passed = lineOf(QStringLiteral("-- Sequence \"probe\" passed in "));
        const int replied = lineOf(QStringLiteral("-- Auto reply \"ok\": 5 bytes sent --"));
        const QString shown = lines.join(QStringLiteral(" | "));
        // Presence is checked before order, because a missing line has index -1 and would satisfy
        // a comparison such as next < ok.
        QVERIFY2(ok >= 0 && next >= 0 && reply >= 0, qPrintable(shown));
        QVERIFY2(matched >= 0 && passed >= 0 && replied >= 0, qPrintable(shown));
        QVERIFY2(next < ok, qPrintable(shown));
        // The lines of the run and those of the auto reply form two chains that both start at
        // "OK". Their order relative to each other is left open.
        QVERIFY2(ok < matched && matched < passed, qPrintable(shown));
        QVERIFY2(ok < reply && reply < replied, qPrintable(shown));
    }

    // A looped run whose Expect fails twice and goes on: one line per failed Expect, none
    // for its passing Sends, and the result names the first failed step.
    void loopedRunLines()
    {
        PtyPane r;
        QVERIFY(r.ready);
        QVERIFY(r.open());
        qint64 now = 0;
        SequenceRunner *runner = Access::sequenceRunner(r.pane);
        runner->setClock([&] { return now; });
        QString error;
        // The third argument of the Expect lets the run go on after a failure, and the repeat step
        // gives two rounds in all from the first step, as its empty label says.
        QVERIFY2(r.pane.startSequence(
                     {QStringLiteral("loop"),
                      {sendStep(QStringLiteral("x")), expectStep(QStringLiteral("A"), 100, true),
                       repeatStep(QString(), 2)}},
                     &error),
                 qPrintable(error));
        for (int i = 0; i < 2; ++i) {
            // The Expect starts on the clock once its Send went out.
            QCOMPARE(r.readPeer(1), QByteArray("x"));
            // Each round moves the clock by exactly the time the Expect allows, so both fail at
            // their deadline, at 100 and at 200. The total of 200 ms is the "0.20 s" in the
            // result. The "-" sent next does not match and only makes the runner look at its
            // clock.
            now += 100;
            r.peer.write("-");
        }
        QTRY_VERIFY(!r.pane.sequenceRunning());
        const QString failed =
            QStringLiteral("\u2717 Step 2 (Expect \"A\" within 100 ms): no match within 100 ms");
        QCOMPARE(activityLines(r.pane),
                 (QStringList{QStringLiteral("Sequence \"loop\" started, 3 steps"), failed, failed,
                              QStringLiteral("Sequence \"loop\" failed at step 2 after 0.20 s: 2 "
                                             "expectations not met")}));
        // Counts every failed Expect over all rounds, not the number of different steps that
        // failed: step 2 failed twice.
        QCOMPARE(r.pane.sequenceReportLog().runs.last().failures, 2);
    }

    // Which finished steps write a line, by kind and result: failed steps of any kind, and
    // Expect and Loop steps that passed.
    void stepLines_data()
    {
        // The step column counts from 0, so row value 0 is "Step 1" in the line. The word "why" is
        // the detail passed with the signal and has to appear unchanged at the end.
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("line");
        QTest::newRow("Send passed") << 0 << true << QString();
        QTest::newRow("Send failed") << 0 << false << QStringLiteral("\u2717 Step 1 (Send x): why");
        QTest::newRow("Wait passed") << 1 << true << QString();
        QTest::newRow("Wait failed")
            << 1 << false << QStringLiteral("\u2717 Step 2 (Wait 0 ms): why");
        QTest::newRow("Expect passed")
            << 2 << true << QStringLiteral("\u2713 Step 3 (Expect \"A\" within 100 ms): why");
        // An empty target label is worded as a repeat from the start, and the count of 2 includes
        // the first round.
        QTest::newRow("Loop passed")
            << 3 << true
            << QStringLiteral("\u2713 Step 4 (Repeat from the start, 2 times in all): why");
        QTest::newRow("Label passed") << 4 << true << QString();
        QTest::newRow("Label failed")
            << 4 << false << QStringLiteral("\u2717 Step 5 (Label \"end\"): why");
    }
    void stepLines()
    {
        QFETCH(int, step);
        QFETCH(bool, ok);
        QFETCH(QString, line);
        PtyPane r;
        QVERIFY(r.ready);
        QVERIFY(r.open());
        SequenceStep wait;
        wait.kind = SequenceStepKind::Wait;
        wait.ms = 0;
        SequenceStep label;
        label.kind = SequenceStepKind::Label;
        label.label = QStringLiteral("end");
        QString error;
        // The sequence is started only so that the engine holds five steps of different kinds,
        // from which the lines take their wording. It is stopped at once and still has to know
        // them afterwards.
        QVERIFY2(r.pane.startSequence(
                     {QStringLiteral("kinds"),
                      {sendStep(QStringLiteral("x")), wait, expectStep(QStringLiteral("A"), 100),
                       repeatStep(QString(), 2), label}},
                     &error),
                 qPrintable(error));
        // The runner's engine knows the steps; the step ends as the runner would report it.
        r.pane.stopSequence();
        // The start and the stop have already written lines, so only those that come after this
        // count belong to the signal.
        const int before = int(activityLines(r.pane).size());
        // Emitting the signal allows pairs of kind and result that a run would hardly produce,
        // such as a Label that fails.
        emit Access::sequenceRunner(r.pane)->stepFinished(step, ok, QStringLiteral("why"));
        QCOMPARE(activityLines(r.pane).mid(before),
                 line.isEmpty() ? QStringList() : QStringList{line});
    }

    // A paused view drops the activity lines; the report still records the run.
    void pausedViewDropsLines()
    {
        PtyPane r;
        QVERIFY(r.ready);
        QVERIFY(r.open());
        AutoReplyConfig config;
        // The reply is empty, so a match would write a "matched, no reply" line in a running view.
        // With the sequence and the script below, all three sources of activity lines are tried
        // while the view is paused.
        config.rules = {rule(QStringLiteral("ping"), QStringLiteral("ping"), QString())};
        r.pane.setAutoReplyConfig(config);
        r.pane.pause();
        // 1 is the run state that pause() leaves behind.
        QCOMPARE(r.pane.runState(), 1);
        QString error;
        QVERIFY2(r.pane.startSequence(
                     {QStringLiteral("quiet"),
                      {sendStep(QStringLiteral("AT")), expectStep(QStringLiteral("ping"), 0)}},
                     &error),
                 qPrintable(error));
        // The same four bytes meet the rule and the Expect, so receiving and matching have to go
        // on while the view is paused.
        r.peer.write("ping");
        QTRY_VERIFY(!r.pane.sequenceRunning());
        QCOMPARE(r.pane.sequenceReportLog().runs.last().outcome, SequenceRunOutcome::Passed);
        QCOMPARE(r.pane.sequenceReportLog().runs.last().steps.size(), 2);
        QVERIFY(
            r.pane.startScript({QStringLiteral("s"), QStringLiteral("log('x')")}, &error, nullptr));
        QTRY_VERIFY(!r.pane.scriptRunning());
        QCOMPARE(activityLines(r.pane), QStringList());
    }

    // Names from files show as typed in the view, the bar and its tool tip.
    void namesShowLiterally()
    {
        PtyPane r;
        QVERIFY(r.ready);
        QVERIFY(r.open());
        // Holds a tag and an entity. Shown as rich text, the tags would vanish and "&amp;" would
        // turn into "&", so either part gives away a place that does not keep the name as typed.
        const QString name = QStringLiteral("<b>x</b> &amp;");
        QString error;
        QVERIFY2(r.pane.startSequence({name, {sendStep(QStringLiteral("AT"))}}, &error),
                 qPrintable(error));
        QTRY_VERIFY(!r.pane.sequenceRunning());
        QVERIFY(activityLines(r.pane).last().startsWith(
            QStringLiteral("Sequence \"%1\" passed in ").arg(name)));
        auto *label = child<QLabel>(r.pane, QStringLiteral("sequenceBarLabel"));
        QVERIFY(label->text().contains(name));
        // Qt shows a tool tip as rich text when it looks like markup, so the name has to be
        // escaped there. The comparison is therefore made with the plain text the tool tip turns
        // into and not with its source.
        QCOMPARE(testsupport::plainTextOf(label->toolTip()), label->text());
        QVERIFY(r.pane.startScript({name, QStringLiteral("log('<i>y</i>')")}, &error, nullptr));
        QTRY_VERIFY(!r.pane.scriptRunning());
        // The text a script logs needs the same care as the script's name; both carry tags here.
        QVERIFY(activityLines(r.pane).contains(QStringLiteral("[%1] <i>y</i>").arg(name)));
    }

    // The bar stands after the badges and before the transfer strip, is bound to the
    // pane's runner, and its Stop stops the run.
    void sequenceBarInThePane()
    {
        PtyPane r;
        QVERIFY(r.ready);
        auto *bar = child<SequenceBar>(r.pane, QStringLiteral("sequenceBar"));
        auto *pane = child<QWidget>(r.pane, QStringLiteral("receivePane"));
        auto *layout = qobject_cast<QVBoxLayout *>(pane->layout());
        QVERIFY(layout);
        const int at = layout->indexOf(bar);
        // indexOf gives -1 for a widget that is not in the layout, and 0 would leave no item
        // before it for the next check.
        QVERIFY(at > 0);
        QCOMPARE(layout->itemAt(at - 1)->widget()->objectName(), QStringLiteral("autoReplyBadge"));
        QCOMPARE(layout->itemAt(at + 1)->widget()->objectName(), QStringLiteral("fileTransferBar"));
        // The bar is hidden until the first run and has to be there as soon as the start returns.
        QVERIFY(bar->isHidden());
        QVERIFY(r.open());
        QString error;
        QVERIFY(r.pane.startSequence(
            {QStringLiteral("b"), {expectStep(QStringLiteral("never"), 0)}}, &error));
        QVERIFY(!bar->isHidden());
        // Emits the bar's signal directly, so this checks its tie to the pane; the way from the
        // button to the signal is used in stopsByTheUser.
        emit bar->stopRequested();
        QVERIFY(!r.pane.sequenceRunning());
        QCOMPARE(r.pane.sequenceReportLog().runs.last().reason,
                 QStringLiteral("stopped by the user"));
        // The bar keeps the result after the run has ended. The only step is the Expect, so the
        // stop is at step 1.
        QVERIFY(child<QLabel>(r.pane, QStringLiteral("sequenceBarLabel"))
                    ->text()
                    .startsWith(QStringLiteral("\u25A0 \"b\" stopped at step 1: stopped by the "
                                               "user")));
    }

    // ---- scripts ----

    void scriptResultLines_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("line");
        QTest::newRow("passes") << QStringLiteral("log('a')")
                                << QStringLiteral("Script \"run\" passed in 0.75 s");
        QTest::newRow("fails at a line")
            << QStringLiteral("log('a')\nerror('boom')")
            << QStringLiteral("Script \"run\" failed at line 2 after 0.75 s: %1");
    }
    void scriptResultLines()
    {
        QFETCH(QString, source);
        QFETCH(QString, line);
        PtyPane r;
        QVERIFY(r.ready);
        QVERIFY(r.open());
        qint64 now = 1000;
        ScriptRunner *runner = Access::scriptRunner(r.pane);
        runner->clock = [&] { return now; };
        QSignalSpy output(runner, &ScriptRunner::output);
        QString error;
        QVERIFY2(r.pane.startScript({QStringLiteral("run"), source}, &error, nullptr),
                 qPrintable(error));
        // The clock moves after the start has returned. The 0.75 s, from 1750 minus 1000, thus
        // also says that the script finishes later and not within startScript, which would have
        // given 0.00 s.
        now = 1750;
        QTRY_VERIFY(!r.pane.scriptRunning());
        const ScriptEngine *engine = runner->engine();
        if (line.contains(QStringLiteral("%1")))
            line = line.arg(engine->finishReason());
        // Both sources begin with the same log call, so the middle line is the same; it carries
        // the script's name in brackets before the text.
        QCOMPARE(activityLines(r.pane), (QStringList{QStringLiteral("Script \"run\" started"),
                                                     QStringLiteral("[run] a"), line}));
    }

    // Only log lines reach the view; prints, warnings and errors stay in the Scripts window.
    void onlyLogLinesReachTheView()
    {
        PtyPane r;
        QVERIFY(r.ready);
        QVERIFY(r.open());
        QString error;
        QVERIFY2(r.pane.startScript(
                     {QStringLiteral("k"), QStringLiteral("print('printed')\nlog('logged')")},
                     &error, nullptr),
                 qPrintable(error));
        QTRY_VERIFY(!r.pane.scriptRunning());
        const QStringList lines = activityLines(r.pane);
        QVERIFY(lines.contains(QStringLiteral("[k] logged")));
        // Searches the whole view and not just the activity lines, so a print that arrived in some
        // other form would be found too.
        QVERIFY(!viewText(r.pane).contains(QStringLiteral("printed")));
    }

    void scriptLogLimiter_data()
    {
        // Times of the lines in ms and what the limiter says to each: S shown, W dropped
        // with the warning, D dropped; R resets the limiter as a new run does.
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QString>("verdicts");

        // The times run from 0 to 480 in steps of 20, all within one window: twenty are shown, the
        // next is dropped with the warning and the last four without one.
        QList<qint64> burst; // 25 lines in half a second
        for (int i = 0; i < 25; ++i)
            burst << i * 20;
        // The second burst starts at 2000, more than a window after the first, so twenty lines are
        // shown again. Its 21st line is dropped without a warning, because a run warns only once.
        QList<qint64> twoBursts = burst;
        for (int i = 0; i < 25; ++i)
            twoBursts << 2000 + i * 20;
        const QString twenty(20, QLatin1Char('S'));
        QTest::newRow("25 lines in 0.5 s") << burst << twenty + "WDDDD";
        QTest::newRow("a second burst gives no second warning")
            << twoBursts << twenty + "WDDDD" + twenty + "DDDDD";
        QList<qint64> edge;
        for (int i = 0; i < 20; ++i)
            edge << 0;
        // With twenty lines at 0 the limit is used up. A line at 999 still falls into that window
        // and is dropped, while at 1000 the old lines no longer count.
        edge << 999 << 1000 << 1001;
        QTest::newRow("the window ends after 1000 ms") << edge << twenty + "WSS";
        QList<qint64> reset = burst;
        // A negative time is not a line but the mark at which the test resets the limiter. The
        // times then begin at 0 again, earlier than those before, which the reset has to allow
        // for.
        reset << -1;
        reset << burst;
        QTest::newRow("a new run warns again") << reset << twenty + "WDDDDR" + twenty + "WDDDD";
        // No window holds more than two of these lines, so the number of lines in a run as such is
        // not limited, only their rate.
        QTest::newRow("a slow stream is never cut")
            << QList<qint64>{0, 1000, 2000, 3000, 3999, 5000} << QStringLiteral("SSSSSS");
    }
    void scriptLogLimiter()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(QString, verdicts);
        SerialPortWidget::ScriptLogLimiter limiter;
        QString got;
        for (qint64 t : times) {
            if (t < 0) {
                limiter.reset();
                got += QLatin1Char('R');
                continue;
            }
            // Each call adds one letter, so a letter's place in the result is the number of the
            // line it judges. Every take() also counts for the calls after it, so the times must
            // be given in order.
            switch (limiter.take(t)) {
            case Verdict::Show:
                got += QLatin1Char('S');
                break;
            case Verdict::Drop:
                got += QLatin1Char('D');
                break;
            case Verdict::DropAndWarn:
                got += QLatin1Char('W');
                break;
            }
        }
        QCOMPARE(got, verdicts);
    }

    // The pane's log lines through the limiter: a real script's two bursts in one run show
    // twenty lines each and one warning; the next run may warn again.
    void scriptLogBursts()
    {
        PtyPane r;
        QVERIFY(r.ready);
        QVERIFY(r.open());
        // The clock goes by the number of its calls and not by real time: the first 25 give 0 and
        // the later ones 5000. This works as long as the pane reads the clock exactly once for
        // each log line.
        int calls = 0;
        // The first 25 lines in one window, the rest in a later one.
        Access::setScriptLogClock(r.pane, [&] { return calls++ < 25 ? qint64(0) : qint64(5000); });
        const Script script{QStringLiteral("burst"),
                            QStringLiteral("for i = 1, 25 do log('a' .. i) end\n"
                                           "for i = 1, 25 do log('b' .. i) end")};
        QString error;
        QVERIFY2(r.pane.startScript(script, &error, nullptr), qPrintable(error));
        QTRY_VERIFY(!r.pane.scriptRunning());
        const QString warning = QStringLiteral("Script log lines are arriving faster than 20 a "
                                               "second; the rest are only in the Scripts window.");
        QStringList lines = activityLines(r.pane);
        // One warning for the whole run, although both bursts go over the limit by five lines.
        QCOMPARE(lines.count(warning), 1);
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^\\[burst\\] a\\d+$"))).size(),
                 20);
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^\\[burst\\] b\\d+$"))).size(),
                 20);
        // The warning takes the place of the first dropped line, a21, so it stands directly after
        // a20.
        QCOMPARE(lines.indexOf(warning), lines.indexOf(QStringLiteral("[burst] a20")) + 1);
        QVERIFY(lines.contains(QStringLiteral("[burst] b20")));
        QVERIFY(!lines.contains(QStringLiteral("[burst] b21")));

        // Without this the second run would get 5000 for all its lines, which would then fall into
        // a single window. Beginning at 0 again also lets time go back between the runs, so the
        // pane has to reset its limiter for a new one.
        calls = 0;
        QVERIFY2(r.pane.startScript(script, &error, nullptr), qPrintable(error));
        QTRY_VERIFY(!r.pane.scriptRunning());
        // The view still holds the lines of the first run, so the count covers both runs: one
        // warning each.
        QCOMPARE(activityLines(r.pane).count(warning), 2);
    }

    // The lookup a script's sendCommand uses is the last one given; the previous one goes.
    void scriptCommandLookup()
    {
        PtyPane r;
        QVERIFY(r.ready);
        QVERIFY(r.open());
        // The token is moved into the first lookup, which then holds the only strong reference,
        // while the weak pointer keeps watch from outside. It expires once no copy of that lookup
        // is left.
        auto firstToken = std::make_shared<int>(1);
        std::weak_ptr<int> first = firstToken;
        r.pane.setScriptCommandLookup(
            [token = std::move(firstToken)](const QString &, Command *out, QString *) {
                out->text = QStringLiteral("FIRST");
                out->lineEnding = 0;
                return true;
            });
        // The pane has to keep the function it was given; otherwise the later check for its
        // release would hold from the start.
        QVERIFY(!first.expired());
        QStringList asked;
        // The second lookup answers for one name only and reports an error for others. Had the
        // pane asked the first one, the peer would have got "FIRST".
        r.pane.setScriptCommandLookup([&](const QString &name, Command *out, QString *error) {
            asked << name;
            if (name != QLatin1String("reset")) {
                *error = QStringLiteral("no such command");
                return false;
            }
            out->text = QStringLiteral("ATZ");
            out->lineEnding = 0;
            return true;
        });
        // The old lookup has to be gone as soon as the setter returns, so whatever it had captured
        // is not kept alive by the pane.
        QVERIFY(first.expired());
        QString error;
        QVERIFY2(r.pane.startScript({QStringLiteral("c"), QStringLiteral("sendCommand('reset')")},
                                    &error, nullptr),
                 qPrintable(error));
        QCOMPARE(r.readPeer(3), QByteArray("ATZ"));
        QTRY_VERIFY(!r.pane.scriptRunning());
        // The name arrives as the script wrote it, and one sendCommand leads to one lookup.
        QCOMPARE(asked, QStringList{QStringLiteral("reset")});
    }

    // ---- real peers ----

    // A TCP client pane against pymodbus's Modbus TCP server runs a sequence that sends a
    // read request and expects its reply: step and result lines, and the run report.
    void modbusTcpSequence()
    {
        const quint16 port = testsupport::freeLoopbackTcpPort();
        auto peer = testsupport::startSystemPython(
            {peerScript(), QStringLiteral("server"), QStringLiteral("tcp"), QString::number(port)});
        QString error;
        QVERIFY2(testsupport::waitForPeerLine(peer.get(), &error), qPrintable(error));
        // "ready" comes just before the server binds.
        QVERIFY2(testsupport::waitUntil(
                     [&] {
                         // A new socket for each try, since a refused connection is expected until
                         // the server listens. The probe closes when it goes out of scope, before
                         // the pane connects.
                         QTcpSocket probe;
                         probe.connectToHost(QHostAddress::LocalHost, port);
                         return probe.waitForConnected(200);
                     },
                     10000),
                 qPrintable(testsupport::peerFailure(peer.get())));

        ReadyPane p;
        Settings s = p.pane.settings();
        s.mode = TcpClientMode;
        s.targetHost = QStringLiteral("127.0.0.1");
        s.targetPort = port;
        p.pane.applySettings(s);
        // The pane decodes what the sequence sends and hears, and carries a rule that never
        // matches the exchange (its badge shows; it writes no lines).
        p.pane.setDecoderChoice(choice(DecoderKind::ModbusTcp, true));
        // The notes are off and "PING" does not occur in the exchange, so the line count below
        // holds only the lines of the sequence.
        AutoReplyConfig autoReply;
        autoReply.showNotes = false;
        autoReply.rules = {
            rule(QStringLiteral("ping"), QStringLiteral("PING"), QStringLiteral("PONG"))};
        p.pane.setAutoReplyConfig(autoReply);
        QVERIFY(p.pane.start());
        // A TCP connection is made in the background, so a successful start() does not yet mean an
        // open port. The sequence is started only once it is.
        QTRY_VERIFY_WITH_TIMEOUT(p.pane.portIsOpen(), 10000);

        // Read holding registers 0 and 1 (values 0 and 1) of unit 1, transaction 1.
        SequenceStep request = sendStep(QStringLiteral("00 01 00 00 00 06 01 03 00 00 00 02"));
        // The text of the step is meant as hex digits here and not as characters to send. The
        // request's length field of 6 covers what follows it: unit 01, function 03, start 00 00
        // and count 00 02.
        request.command.format = 1;
        // The length is now 7: unit, function, the byte count 04 and two registers of two bytes
        // each. The rest of the header repeats the request's transaction number, which is how the
        // two belong together.
        SequenceStep reply =
            expectStep(QStringLiteral("00 01 00 00 00 07 01 03 04 00 00 00 01"), 5000);
        // The pattern is given as hex digits too; matched as text it would look for those digits
        // and spaces in the received data.
        reply.match = AutoReplyMatch::Hex;
        QVERIFY2(p.pane.startSequence({QStringLiteral("read registers"), {request, reply}}, &error),
                 qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(!p.pane.sequenceRunning(), 10000);
        // The server does not end by itself. It is killed once the exchange is over and then
        // waited for, so the process has ended before its object is destroyed.
        peer->kill();
        peer->waitForFinished(5000);

        const SequenceRunRecord &run = p.pane.sequenceReportLog().runs.last();
        QCOMPARE(run.name, QStringLiteral("read registers"));
        QCOMPARE(run.outcome, SequenceRunOutcome::Passed);
        QCOMPARE(run.steps.size(), 2);
        QVERIFY(run.steps[0].ok && run.steps[1].ok);
        QVERIFY(run.steps[1].expect);
        QCOMPARE(run.port, p.pane.sessionPortLabel());
        const QStringList lines = activityLines(p.pane);
        // The start, the Expect and the result. The Send passed and so has no line, and the auto
        // reply rule added none.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("Sequence \"read registers\" started, 2 steps"));
        QVERIFY2(lines[1].startsWith(QStringLiteral("\u2713 Step 2 (Expect \"00 01 00 00 00 07 01 "
                                                    "03 04 00 00 00 01\" within 5000 ms)")),
                 qPrintable(lines[1]));
        // This run uses real time, so only the form of the duration is checked: digits, a point
        // and two decimals.
        QVERIFY2(QRegularExpression(QStringLiteral("^Sequence \"read registers\" passed in "
                                                   "\\d+\\.\\d\\d s$"))
                     .match(lines[2])
                     .hasMatch(),
                 qPrintable(lines[2]));

        // The request and its reply decode and pair in the Protocol Decode panel.
        auto *panel = p.pane.findChild<FramesPanel *>(QStringLiteral("framesPanel"));
        QVERIFY(panel);
        FrameTableModel *model = panel->model();
        // Decoding can lag behind the end of the run, so the two frames are waited for. The rows
        // are read only after that, since the code below dereferences what frameAt gives for 0 and
        // 1.
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, 5000);
        const DecodedFrame sent = *model->frameAt(0);
        const DecodedFrame heard = *model->frameAt(1);
        QCOMPARE(sent.direction, FrameDirection::Tx);
        QCOMPARE(heard.direction, FrameDirection::Rx);
        QCOMPARE(sent.status, FrameStatus::Ok);
        QCOMPARE(heard.status, FrameStatus::Ok);
        // The pairing is checked from both sides: each frame has to name the other's sequence
        // number.
        QCOMPARE(sent.pairedSeq, heard.seq);
        QCOMPARE(heard.pairedSeq, sent.seq);

        // PELORIN_AUTOMATION_SCREENSHOT=file.png saves the pane with its badge, sequence bar
        // and Protocol Decode panel, for a look under Xvfb.
        const QString shot = qEnvironmentVariable("PELORIN_AUTOMATION_SCREENSHOT");
        // An unset variable reads as empty, so a normal run skips this part. Only here is the pane
        // put on the screen; the short wait after the exposure leaves time for layout and
        // painting.
        if (!shot.isEmpty()) {
            p.pane.resize(1200, 800);
            p.pane.show();
            QVERIFY(QTest::qWaitForWindowExposed(&p.pane));
            QTest::qWait(300);
            QVERIFY(p.pane.grab().save(shot));
        }
    }

    // A script on a serial pane polls pymodbus's RTU server on the other end of a pty pair
    // and logs each reply, checked by the script's own CRC.
    void modbusRtuScript()
    {
        // The ends are the other way round from PtyPane: the server opens end A and the pane end
        // B, so the port list is made by hand. It still has to exist before the pane.
        testsupport::PtyPair pty;
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));
        auto peer = testsupport::startSystemPython(
            {peerScript(), QStringLiteral("server"), QStringLiteral("rtu"), pty.portA()});
        QVERIFY2(testsupport::waitForPeerLine(peer.get(), &error), qPrintable(error));

        ListedPorts ports({pty.portB()});
        SerialPortWidget pane;
        Settings s = SettingsService::defaultPortSettings(pty.portB());
        s.baudRate = 115200;
        pane.applySettings(s);
        pane.applyFormatSetting(SettingsService::defaultFormatSettings());
        QVERIFY(pane.start());
        // Each of three polls tries up to five times. clearRx() drops late bytes of an earlier
        // try, so the reply starts at the beginning of a frame. The 9 bytes read are unit,
        // function, byte count, four data bytes and two of CRC. Further tries cover a request sent
        // before the server listens.
        const Script script{QStringLiteral("rtu poll"),
                            QStringLiteral("for i = 1, 3 do\n"
                                           "  local reply = nil\n"
                                           "  for attempt = 1, 5 do\n"
                                           "    clearRx()\n"
                                           "    sendHex('01 03 00 00 00 02 C4 0B')\n"
                                           "    reply = read(9, 1000)\n"
                                           "    if reply and #reply == 9 then break end\n"
                                           "  end\n"
                                           "  log('reply ' .. toHex(reply) .. ' ' .. "
                                           "tostring(verifyChecksum(reply, 'crc16modbus')))\n"
                                           "end\n")};
        int line = 0;
        QVERIFY2(pane.startScript(script, &error, &line), qPrintable(error));
        // Fifteen reads of up to 1000 ms make about 15 seconds at worst, well within this limit.
        QTRY_VERIFY_WITH_TIMEOUT(!pane.scriptRunning(), 30000);
        peer->kill();
        peer->waitForFinished(5000);
        // The two CRC bytes may have any value here, because the "true" at the end is the script's
        // own check of them. The registers 0 and 1 are compared as fixed digits.
        const QRegularExpression reply(QStringLiteral(
            "^\\[rtu poll\\] reply 01 03 04 00 00 00 01 [0-9A-F]{2} [0-9A-F]{2} true$"));
        const QStringList lines = activityLines(pane);
        // One logged reply for each poll, however many tries it took.
        QCOMPARE(lines.filter(reply).size(), 3);
        QVERIFY2(
            QRegularExpression(QStringLiteral("^Script \"rtu poll\" passed in \\d+\\.\\d\\d s$"))
                .match(lines.last())
                .hasMatch(),
            qPrintable(lines.join(QLatin1Char('\n'))));
    }
};

// The class with Q_OBJECT is defined in a source file, so the output of moc has to be included
// here, after its definition.
PELORIN_TEST_MAIN(TestSerialPortWidgetAutomation)
#include "tst_serialportwidget_automation.moc"
