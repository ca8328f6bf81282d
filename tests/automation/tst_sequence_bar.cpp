/*
 * Drives a sequence bar from a real runner and checks what the bar shows: text, tool tip, colours,
 * progress, buttons and timer. The tests share a rig whose clock moves only when a test assigns
 * it, so elapsed times and step limits come out as exact numbers. A typical test starts a run,
 * waits in the event loop for a step to begin, moves the clock, feeds received text to the runner
 * and then reads the bar's child widgets. The clock has to be moved before the text is fed in,
 * because the runner handles that text at the time then set.
 */
#include "automation/sequence_bar.h"

#include "automation/sequence_runner.h"
#include "port/port_settings.h"
#include "support/sequence_steps.h"
#include "support/test_support.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace sequencetest;

namespace {

// The style sheets are compared as whole strings, so even a changed space in the bar's own sheet
// fails the test. The neutral one takes its colours from the palette, while the three result
// sheets also set the label colour to contrast with their fixed backgrounds.
const QString kNeutral = QStringLiteral("#sequenceBar { background: palette(alternate-base); "
                                        "border: 1px solid palette(mid); border-radius: 3px; }");
const QString kGreen = QStringLiteral("#sequenceBar { background: #2e9d52; border-radius: 3px; } "
                                      "#sequenceBarLabel { color: white; }");
const QString kRed = QStringLiteral("#sequenceBar { background: #c0392b; border-radius: 3px; } "
                                    "#sequenceBarLabel { color: white; }");
const QString kAmber = QStringLiteral("#sequenceBar { background: #f0a020; border-radius: 3px; } "
                                      "#sequenceBarLabel { color: #1a1a1a; }");

// A real runner on a clock the test sets, with the bar bound to it as the pane binds it.
struct Rig
{
    // The lambdas and connections use the rig's own members, so the rig has to stay where it was
    // built. Tests that read the bar without calling refresh() themselves rely on the stateChanged
    // connection made here.
    Rig()
    {
        runner.setClock([this] { return now; });
        // Every send counts as successful, so send steps finish without a port.
        runner.send = [](const QByteArray &) { return true; };
        QObject::connect(&runner, &SequenceRunner::stepStarted, &bar,
                         [this](int step) { started.append(step); });
        bar.setRunner(&runner);
        QObject::connect(&runner, &SequenceRunner::stateChanged, &bar, &SequenceBar::refresh);
    }
    // Starts a run and lets the runner take its first steps from the event loop.
    void start(const Sequence &sequence)
    {
        // Steps of an earlier run must go first; otherwise the wait below would be satisfied at
        // once when a test starts a second run on the same rig.
        started.clear();
        QVERIFY(runner.start(sequence, utf8Port(), nullptr));
        QTRY_VERIFY(!started.isEmpty());
    }
    // Waits until the run has entered step `index` (its start is then on the clock).
    void waitForStep(int index) { QTRY_VERIFY(started.contains(index)); }
    QLabel *label() const { return bar.findChild<QLabel *>(QStringLiteral("sequenceBarLabel")); }
    // Looked up by type alone, as is the timer, so a second progress bar or timer inside the bar
    // would make the result ambiguous.
    QProgressBar *progress() const { return bar.findChild<QProgressBar *>(); }
    QPushButton *stopButton() const
    {
        return bar.findChild<QPushButton *>(QStringLiteral("sequenceStopButton"));
    }
    QToolButton *closeButton() const
    {
        return bar.findChild<QToolButton *>(QStringLiteral("sequenceCloseButton"));
    }
    QTimer *timer() const { return bar.findChild<QTimer *>(); }

    // Milliseconds. This and the list below are declared before the runner and the bar, so they
    // are destroyed after the objects whose callbacks use them.
    qint64 now = 0;
    QList<int> started;
    SequenceRunner runner;
    SequenceBar bar;
};

} // namespace

// Qt Test runs the private slots in the order declared and pairs each `_data` slot with the test
// of the same name, so the two names must change together.
class TestSequenceBar : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void hiddenUntilFirstRun();
    void states_data();
    void states();
    void elapsedText_data();
    void elapsedText();
    void timerCountsUpWhileRunning();
    void dismissUntilNextRun();
    void stopOnlyEmits();
    void namesShowLiterally();
    void longNamesDoNotWidenTheBar();
};

void TestSequenceBar::form()
{
    Rig rig;
    QCOMPARE(rig.bar.objectName(), QStringLiteral("sequenceBar"));
    // A plain widget subclass paints a style sheet background only with this attribute set; the
    // state colours depend on it.
    QVERIFY(rig.bar.testAttribute(Qt::WA_StyledBackground));
    auto *layout = qobject_cast<QHBoxLayout *>(rig.bar.layout());
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), QMargins(6, 2, 4, 2));
    QCOMPARE(layout->spacing(), 8);
    QCOMPARE(layout->count(), 4);
    QCOMPARE(layout->itemAt(0)->widget(), rig.label());
    QCOMPARE(layout->itemAt(1)->widget(), rig.progress());
    QCOMPARE(layout->itemAt(2)->widget(), rig.stopButton());
    QCOMPARE(layout->itemAt(3)->widget(), rig.closeButton());
    // The label takes all spare width, while the progress bar stays within its maximum of 140
    // pixels.
    QCOMPARE(layout->stretch(0), 1);
    QCOMPARE(layout->stretch(1), 0);
    QVERIFY(rig.label()->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(!rig.progress()->isTextVisible());
    QCOMPARE(rig.progress()->maximumHeight(), 10);
    QCOMPARE(rig.progress()->maximumWidth(), 140);
    QCOMPARE(rig.stopButton()->text(), QStringLiteral("Stop"));
    // Clicking Stop must not take the keyboard focus from the widget that has it.
    QCOMPARE(rig.stopButton()->focusPolicy(), Qt::NoFocus);
    QCOMPARE(rig.closeButton()->text(), QStringLiteral("\u2715"));
    QCOMPARE(rig.closeButton()->toolTip(), QStringLiteral("Hide the result"));
    QVERIFY(rig.closeButton()->autoRaise());
    QCOMPARE(rig.timer()->interval(), 200);
}

void TestSequenceBar::hiddenUntilFirstRun()
{
    // refresh() has to cope with a bar that was never given a runner.
    SequenceBar unbound;
    unbound.refresh();
    QVERIFY(unbound.isHidden());

    Rig rig;
    rig.bar.refresh();
    QVERIFY(rig.bar.isHidden());
    QVERIFY(!rig.timer()->isActive());
    // A sequence that does not load is no run: the bar stays hidden.
    SequenceStep bad = expectStep(QStringLiteral("("), 10);
    // Read as a regular expression, the lone parenthesis is an unclosed group, which makes start()
    // return false.
    bad.match = AutoReplyMatch::RegularExpression;
    QVERIFY(!rig.runner.start({QStringLiteral("bad"), {bad}}, utf8Port(), nullptr));
    rig.bar.refresh();
    QVERIFY(rig.bar.isHidden());
}

// How the run is driven after it started, in the clock's milliseconds.
enum class Drive { None, FailFirstExpect, Answer, TimeOut, Stop };

// Progress is the zero-based index of the current step: "step 2/3" goes with value 1 of 3. After a
// pass it stays at 2, the last step's index, rather than reaching 3; the progress bar is hidden by
// then.
void TestSequenceBar::states_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("drive");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("progressMax");
    QTest::addColumn<int>("progressValue");

    const QString dot = QStringLiteral(" \u00B7 ");
    QTest::newRow("running") << QStringLiteral("Probe") << int(Drive::None)
                             << QStringLiteral("\u25B6 \"Probe\"") + dot +
                                    QStringLiteral("step 2/3: Expect \"OK\" within 5000 ms") + dot +
                                    QStringLiteral("12.3 s")
                             << kNeutral << true << 3 << 1;
    QTest::newRow("running with a failed step")
        << QStringLiteral("Probe") << int(Drive::FailFirstExpect)
        << QStringLiteral("\u25B6 \"Probe\"") + dot +
               QStringLiteral("step 3/3: Expect \"B\" within 5000 ms") + dot +
               QStringLiteral("12.3 s") + dot + QStringLiteral("1 failed")
        << kNeutral << true << 3 << 2;
    QTest::newRow("running, no name")
        << QString() << int(Drive::None)
        << QStringLiteral("\u25B6 Sequence") + dot +
               QStringLiteral("step 2/3: Expect \"OK\" within 5000 ms") + dot +
               QStringLiteral("12.3 s")
        << kNeutral << true << 3 << 1;
    QTest::newRow("passed") << QStringLiteral("Probe") << int(Drive::Answer)
                            << QStringLiteral("\u2714 \"Probe\" passed in 12.3 s") << kGreen
                            << false << 3 << 2;
    QTest::newRow("passed, no name")
        << QString() << int(Drive::Answer) << QStringLiteral("\u2714 Sequence passed in 12.3 s")
        << kGreen << false << 3 << 2;
    // The %1 is filled in by states() with the engine's own reason, so the row does not depend on
    // its wording.
    QTest::newRow("failed") << QStringLiteral("Probe") << int(Drive::TimeOut)
                            << QStringLiteral("\u2716 \"Probe\" failed at step 2 (Expect \"OK\" "
                                              "within 5000 ms): %1")
                            << kRed << false << 3 << 1;
    QTest::newRow("stopped") << QStringLiteral("Probe") << int(Drive::Stop)
                             << QStringLiteral("\u25A0 \"Probe\" stopped at step 2: "
                                               "stopped by the user")
                             << kAmber << false << 3 << 1;
}

void TestSequenceBar::states()
{
    QFETCH(QString, name);
    QFETCH(int, drive);
    QFETCH(QString, text);
    QFETCH(QString, style);
    QFETCH(bool, running);
    QFETCH(int, progressMax);
    QFETCH(int, progressValue);

    Rig rig;
    // A start other than zero shows that elapsed time is counted from the start of the run: at
    // 13345 the bar must say 12.3 s, not 13.3 s.
    rig.now = 1000;
    const auto how = Drive(drive);
    Sequence sequence{name, {}};
    if (how == Drive::FailFirstExpect)
        sequence.steps = {sendStep(QStringLiteral("AT")),
                          expectStep(QStringLiteral("A"), 100, true),
                          expectStep(QStringLiteral("B"), 5000)};
    else
        sequence.steps = {sendStep(QStringLiteral("AT")), expectStep(QStringLiteral("OK"), 5000),
                          sendStep(QStringLiteral("ATZ"))};
    rig.start(sequence);
    rig.waitForStep(1);

    switch (how) {
    case Drive::None:
        // The clock is now past the step's limit, which ended at 6000. The run still counts as
        // running because the event loop does not turn before the checks; a wait added here could
        // let the step time out.
        rig.now = 1000 + 12345;
        break;
    case Drive::FailFirstExpect:
        // The first expect step began at 1000 with a limit of 100 ms, so it expires at 1100, and
        // "x" does not match "A". The run carries on to the next step with one failure counted.
        rig.now = 1100;
        rig.runner.ingest("x", QString());
        rig.waitForStep(2);
        QCOMPARE(rig.runner.engine().failures(), 1);
        rig.now = 1000 + 12345;
        break;
    case Drive::Answer:
        rig.now = 1000 + 12345;
        // The match counts although the limit passed at 6000. The last send step is then taken
        // from the event loop, hence the wait.
        rig.runner.ingest("OK", QString());
        QTRY_VERIFY(!rig.runner.isRunning());
        break;
    case Drive::TimeOut:
        // Exactly 1000 + 5000: reaching the limit is enough to fail when the text does not match.
        rig.now = 6000;
        rig.runner.ingest("no", QString());
        QTRY_VERIFY(!rig.runner.isRunning());
        text = text.arg(rig.runner.engine().reason());
        QVERIFY(!rig.runner.engine().reason().isEmpty());
        break;
    case Drive::Stop:
        rig.now = 2000;
        rig.runner.stop(QStringLiteral("stopped by the user"));
        break;
    }
    rig.bar.refresh();

    QVERIFY(!rig.bar.isHidden());
    QCOMPARE(rig.label()->text(), text);
    QCOMPARE(testsupport::plainTextOf(rig.label()->toolTip()), text);
    QCOMPARE(rig.bar.styleSheet(), style);
    // isVisibleTo() asks whether the child would show if the bar did, so the answer does not
    // depend on the window being on screen.
    QCOMPARE(rig.progress()->isVisibleTo(&rig.bar), running);
    QCOMPARE(rig.stopButton()->isVisibleTo(&rig.bar), running);
    QCOMPARE(rig.closeButton()->isVisibleTo(&rig.bar), !running);
    QCOMPARE(rig.timer()->isActive(), running);
    QCOMPARE(rig.progress()->minimum(), 0);
    QCOMPARE(rig.progress()->maximum(), progressMax);
    QCOMPARE(rig.progress()->value(), progressValue);
}

// Seconds with one decimal in the default locale's format. 999 ms rounds to 1.0, and 3723456 ms
// stays in seconds, with a group separator, instead of turning into minutes or hours.
void TestSequenceBar::elapsedText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("English") << QStringLiteral("en_US") << qint64(12345)
                             << QStringLiteral("12.3 s");
    QTest::newRow("German") << QStringLiteral("de_DE") << qint64(12345) << QStringLiteral("12,3 s");
    QTest::newRow("zero") << QStringLiteral("en_US") << qint64(0) << QStringLiteral("0.0 s");
    QTest::newRow("rounds up") << QStringLiteral("en_US") << qint64(999) << QStringLiteral("1.0 s");
    QTest::newRow("long run") << QStringLiteral("en_US") << qint64(3723456)
                              << QStringLiteral("3,723.5 s");
}

void TestSequenceBar::elapsedText()
{
    QFETCH(QString, locale);
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    const QLocale saved;
    QLocale::setDefault(QLocale(locale));
    const QString shown = SequenceBar::elapsedText(ms);
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the changed locale to later tests, which expect texts such as "1.5 s".
    QLocale::setDefault(saved);
    QCOMPARE(shown, text);
}

void TestSequenceBar::timerCountsUpWhileRunning()
{
    Rig rig;
    // A limit of 0 never expires here: the step is still waiting after the clock has moved to
    // 1500.
    rig.start({QStringLiteral("T"), {expectStep(QStringLiteral("OK"), 0)}});
    QVERIFY(rig.timer()->isActive());
    rig.now = 1500;
    // The 200 ms timer redraws without any signal of the runner.
    QTRY_VERIFY(rig.label()->text().endsWith(QStringLiteral("1.5 s")));
    rig.now = 1700;
    rig.runner.ingest("OK", QString());
    // No wait is needed: matching the only step ends the run inside ingest(), and the bar redraws
    // through stateChanged. The 1.7 s shows that the final text uses the end time, not the timer's
    // last redraw.
    QVERIFY(!rig.timer()->isActive());
    QCOMPARE(rig.label()->text(), QStringLiteral("\u2714 \"T\" passed in 1.7 s"));
}

void TestSequenceBar::dismissUntilNextRun()
{
    Rig rig;
    const Sequence sequence{QStringLiteral("D"), {expectStep(QStringLiteral("OK"), 0)}};
    rig.start(sequence);
    rig.runner.ingest("OK", QString());
    QVERIFY(!rig.bar.isHidden());
    QTest::mouseClick(rig.closeButton(), Qt::LeftButton);
    QVERIFY(rig.bar.isHidden());
    // A further refresh of the same finished run must not bring the bar back; only the next start
    // does.
    rig.bar.refresh();
    QVERIFY(rig.bar.isHidden());
    QVERIFY(!rig.timer()->isActive());

    rig.start(sequence);
    QVERIFY(!rig.bar.isHidden());
    QVERIFY(rig.label()->text().startsWith(QStringLiteral("\u25B6 ")));
    rig.runner.stop(QStringLiteral("x"));
    // The new result stays until it is hidden again.
    QVERIFY(!rig.bar.isHidden());
    QVERIFY(rig.label()->text().startsWith(QStringLiteral("\u25A0 ")));
}

void TestSequenceBar::stopOnlyEmits()
{
    Rig rig;
    rig.start({QStringLiteral("S"), {expectStep(QStringLiteral("OK"), 0)}});
    QSignalSpy stop(&rig.bar, &SequenceBar::stopRequested);
    rig.bar.show();
    QTest::mouseClick(rig.stopButton(), Qt::LeftButton);
    // The second click must emit too: the button stays usable, and ending the run is left to
    // whoever receives the signal.
    QTest::mouseClick(rig.stopButton(), Qt::LeftButton);
    QCOMPARE(stop.size(), 2);
    QVERIFY(rig.runner.isRunning());
}

void TestSequenceBar::namesShowLiterally()
{
    Rig rig;
    // The unclosed tag and the bare ampersand would be changed or dropped if the name were treated
    // as markup.
    const QString name = QStringLiteral("<b>x</b> & <i>y");
    rig.start({name, {expectStep(QStringLiteral("OK"), 0)}});
    rig.runner.ingest("OK", QString());
    const QString text = QStringLiteral("\u2714 \"%1\" passed in 0.0 s").arg(name);
    QCOMPARE(rig.label()->text(), text);
    QCOMPARE(rig.label()->textFormat(), Qt::PlainText);
    // The tool tip is rich text; it must read as typed, tags and all.
    QVERIFY(Qt::mightBeRichText(rig.label()->toolTip()));
    QCOMPARE(testsupport::plainTextOf(rig.label()->toolTip()), text);
}

// The bar sits in the receive column: a long name is cut in the label (the tool tip holds
// it whole) instead of forcing the column wider.
void TestSequenceBar::longNamesDoNotWidenTheBar()
{
    Rig rig;
    rig.start({QStringLiteral("short"), {expectStep(QStringLiteral("OK"), 0)}});
    const int shortWidth = rig.bar.minimumSizeHint().width();
    // Ends the first run so that the second starts from an idle runner. Both have one step and a
    // clock at 0, so the name alone can change the width.
    rig.runner.stop(QStringLiteral("x"));
    rig.start({QString(400, QLatin1Char('n')), {expectStep(QStringLiteral("OK"), 0)}});
    QCOMPARE(rig.bar.minimumSizeHint().width(), shortWidth);
    QVERIFY(
        testsupport::plainTextOf(rig.label()->toolTip()).contains(QString(400, QLatin1Char('n'))));
}

// The generated moc file is included after this because the Q_OBJECT class is defined in a source
// file, not in a header.
PELORIN_TEST_MAIN(TestSequenceBar)
#include "tst_sequence_bar.moc"
