/*
 * Feeds bytes to a DecodeRunner on hand-moved clocks and checks the frames, pairs, holds,
 * generations and timer state that result. A test builds a Fixture, sets a choice, sends bytes
 * through ingestTx or ingestRx, moves nowMs and calls tick() where a running program would wait
 * for the timer. The fixture's connections append frames, pairs and the names of signals to lists,
 * so both content and order can be compared. Nothing is decoded until a choice lifts the initial
 * NoDecoder hold, so setChoice comes before the bytes that matter.
 */
#include "decode/decode_runner.h"

#include "decode_choice_helpers.h"
#include "modbus_stream_helpers.h"
#include "support/test_support.h"

#include <QSignalSpy>

namespace {

// A complete RTU request of eight bytes: unit 1, function 3, start 0, quantity 1, then the CRC
// bytes 84 0A. Cutting it at four gives two halves that are no valid frame on their own.
const QByteArray kRequest = hexBytes("010300000001840A");

// Stands in for the port pane: its two tap signals feed the runner, and stopping the port
// flushes it, as the pane will.
class PaneStandIn : public QObject
{
    Q_OBJECT

public:
    // The runner is borrowed, not owned, and must still exist when stop() is called.
    explicit PaneStandIn(DecodeRunner *runner) : m_runner(runner)
    {
        // Sender and runner live in one thread, so the connection is direct and an emit returns
        // after the runner has taken the bytes.
        connect(this, &PaneStandIn::rxTapped, runner, &DecodeRunner::ingestRx);
        connect(this, &PaneStandIn::txTapped, runner, &DecodeRunner::ingestTx);
    }
    void stop() { m_runner->flush(); }

signals:
    void rxTapped(const QByteArray &bytes, const QString &peer);
    void txTapped(const QByteArray &bytes, const QString &peer);

private:
    DecodeRunner *m_runner;
};

// A runner on fake clocks, with its frames and signals recorded.
struct Fixture
{
    DecodeRunner runner;
    qint64 nowMs = 1000;
    QList<DecodedFrame> frames;
    QList<PairUpdate> pairs;
    QStringList signalOrder;
    QTimer *timer = nullptr;

    Fixture()
    {
        // The lambda reads nowMs at each call, so assigning to nowMs is enough to move the
        // runner's time.
        runner.setClock([this] { return nowMs; });
        // The wall clock moves with the same counter and uses the same base as stamp() in the
        // stream helpers.
        runner.setWallClock(
            [this] { return QDateTime::fromMSecsSinceEpoch(1766300000000 + nowMs); });
        QObject::connect(&runner, &DecodeRunner::framesDecoded, &runner,
                         [this](const QList<DecodedFrame> &f) {
                             // A failed QVERIFY leaves this lambda and not the test function: the
                             // test is marked as failed, but it runs on without the batch being
                             // recorded.
                             QVERIFY(!f.isEmpty());
                             frames += f;
                             signalOrder << QStringLiteral("frames");
                         });
        QObject::connect(&runner, &DecodeRunner::framesPaired, &runner,
                         [this](const QList<PairUpdate> &p) {
                             QVERIFY(!p.isEmpty());
                             pairs += p;
                             signalOrder << QStringLiteral("pairs");
                         });
        QObject::connect(&runner, &DecodeRunner::generationChanged, &runner,
                         [this](uint g) { signalOrder << QStringLiteral("generation %1").arg(g); });
        QObject::connect(&runner, &DecodeRunner::holdChanged, &runner,
                         [this] { signalOrder << QStringLiteral("hold"); });
        // The timer is looked up as a child object of the runner. With no timer, or more than one,
        // the pointer stays null and the first test fails on it.
        const QList<QTimer *> timers = runner.findChildren<QTimer *>();
        if (timers.size() == 1)
            timer = timers.first();
    }

    // The timer's state: -1 stopped, else its interval.
    int armed() const { return timer->isActive() ? timer->interval() : -1; }
};

} // namespace

class TestDecodeRunner : public QObject
{
    Q_OBJECT

private slots:
    // Before any choice the runner reports NoDecoder, generation 0, and -1 for no pending timeout.
    void oneSingleShotTimer()
    {
        Fixture f;
        QVERIFY(f.timer);
        QVERIFY(f.timer->isSingleShot());
        QCOMPARE(f.runner.hold(), DecodeRunner::Hold::NoDecoder);
        QCOMPARE(f.runner.generation(), 0u);
        QCOMPARE(f.runner.nextTimeoutMs(), -1);
    }

    void equalChoiceChangesNothing()
    {
        Fixture f;
        f.runner.setChoice(choice(DecoderKind::ModbusRtu));
        // The first choice raises the generation before the hold is lifted, so a receiver learns
        // of the new decoder first.
        QCOMPARE(f.signalOrder, (QStringList{"generation 1", "hold"}));
        f.signalOrder.clear();
        // The same choice arrives in the middle of a frame. Were the decoder rebuilt, the two
        // halves could not join into one Ok frame.
        f.runner.ingestTx(kRequest.left(4), QString());
        f.runner.setChoice(choice(DecoderKind::ModbusRtu));
        QVERIFY(f.signalOrder.isEmpty());
        f.runner.ingestTx(kRequest.mid(4), QString());
        QCOMPARE(f.frames.size(), 1); // the stream survived
        QCOMPARE(f.frames.first().status, FrameStatus::Ok);
        QCOMPARE(f.frames.first().generation, 1u);
    }

    void numbersContinueAcrossDecoders()
    {
        Fixture f;
        f.runner.setChoice(choice(DecoderKind::ModbusRtu));
        for (int i = 0; i < 40; ++i) {
            f.runner.ingestTx(kRequest, QString());
            f.nowMs += 1;
        }
        QCOMPARE(f.frames.last().seq, 40);
        f.signalOrder.clear();
        // RTU and TCP both run without a hold, so changing between them announces a generation and
        // no holdChanged.
        f.runner.setChoice(choice(DecoderKind::ModbusTcp));
        QCOMPARE(f.signalOrder, QStringList{"generation 2"});
        f.runner.ingestTx(hexBytes("000100000006010300000001"), QString());
        QCOMPARE(f.frames.last().seq, 41);
        QCOMPARE(f.frames.last().generation, 2u);
        // A flush and a reset do not restart the numbers either.
        f.runner.flush();
        f.runner.reset();
        f.runner.ingestTx(hexBytes("000200000006010300000001"), QString());
        QCOMPARE(f.frames.last().seq, 42);
    }

    void holds()
    {
        Fixture f;
        f.runner.setChoice(choice(DecoderKind::ModbusRtu, false));
        QCOMPARE(f.runner.hold(), DecodeRunner::Hold::PanelHidden);
        // The chosen name matches no template yet, which is a hold with no text of its own.
        f.runner.setChoice(choice(DecoderKind::Template, true, QStringLiteral("Lines")));
        QCOMPARE(f.runner.hold(), DecodeRunner::Hold::TemplateMissing);
        QVERIFY(f.runner.holdText().isEmpty());
        const uint generation = f.runner.generation();
        FrameTemplate bad = lineTemplate(QStringLiteral("Lines"));
        // 2 lies below the lower bound of 4, so the template is found but refused.
        bad.maxFrameBytes = 2;
        f.runner.setTemplates({bad}, {});
        QCOMPARE(f.runner.generation(), generation + 1); // the template appeared
        QCOMPARE(f.runner.hold(), DecodeRunner::Hold::TemplateInvalid);
        QCOMPARE(f.runner.holdText(),
                 QStringLiteral("The maximum frame size must be between 4 and 4096 bytes."));
        // Another message under the same hold: one holdChanged.
        f.signalOrder.clear();
        // The size is now in range and the timeout of 1 ms is below its bound of 5. The hold value
        // stays TemplateInvalid and just its text differs, which must still be announced.
        bad.maxFrameBytes = 1024;
        bad.frameTimeoutMs = 1;
        f.runner.setTemplates({bad}, {});
        QCOMPARE(f.runner.hold(), DecodeRunner::Hold::TemplateInvalid);
        QCOMPARE(f.runner.holdText(),
                 QStringLiteral("The frame timeout must be between 5 and 10000 ms."));
        QCOMPARE(f.signalOrder.count(QStringLiteral("hold")), 1);
        // While held nothing is decoded, nothing is armed.
        f.runner.ingestRx("abc\n", QString());
        f.runner.tick();
        QVERIFY(f.frames.isEmpty());
        QCOMPARE(f.runner.nextTimeoutMs(), -1);
        // A valid template under the same name lifts the hold, and the bytes that were ignored
        // above now give a frame.
        f.runner.setTemplates({lineTemplate(QStringLiteral("Lines"))}, {});
        QCOMPARE(f.runner.hold(), DecodeRunner::Hold::None);
        QVERIFY(f.runner.holdText().isEmpty());
        f.runner.ingestRx("abc\n", QString());
        QCOMPARE(f.frames.size(), 1);
        f.runner.setChoice(choice(DecoderKind::None, true));
        QCOMPARE(f.runner.hold(), DecodeRunner::Hold::NoDecoder);
        // The first rule that applies wins: no decoder over a hidden panel, a hidden panel over
        // a missing or an invalid template.
        f.runner.setChoice(choice(DecoderKind::None, false));
        QCOMPARE(f.runner.hold(), DecodeRunner::Hold::NoDecoder);
        f.runner.setChoice(choice(DecoderKind::Template, false, QStringLiteral("Nowhere")));
        QCOMPARE(f.runner.hold(), DecodeRunner::Hold::PanelHidden);
        // The template named Lines is invalid again, yet the hidden panel wins and the validation
        // message stays out of holdText().
        f.runner.setTemplates({bad}, {});
        f.runner.setChoice(choice(DecoderKind::Template, false, QStringLiteral("Lines")));
        QCOMPARE(f.runner.hold(), DecodeRunner::Hold::PanelHidden);
        QVERIFY(f.runner.holdText().isEmpty());
    }

    void hidingThePanel()
    {
        Fixture f;
        f.runner.setChoice(choice(DecoderKind::ModbusRtu));
        f.runner.ingestTx(kRequest.left(4), QString());
        // Half an RTU frame waits for 100 ms of silence before it is given up.
        QCOMPARE(f.armed(), 100);
        f.signalOrder.clear();
        f.runner.setChoice(choice(DecoderKind::ModbusRtu, false));
        // Hiding the panel keeps the decoder's generation, so the hold is the one signal; the
        // timer must stop as well.
        QCOMPARE(f.signalOrder, QStringList{"hold"});
        QCOMPARE(f.armed(), -1);
        f.runner.ingestTx(kRequest, QString());
        QVERIFY(f.frames.isEmpty());
        f.runner.setChoice(choice(DecoderKind::ModbusRtu, true));
        QCOMPARE(f.runner.generation(), 1u);
        // The half frame from before the hold was dropped.
        f.runner.ingestTx(kRequest.mid(4), QString());
        f.runner.ingestTx(kRequest, QString());
        // The clock passes the silence limit so that bytes still waiting are delivered before the
        // frames are counted.
        f.nowMs += 100;
        f.runner.tick();
        QCOMPARE(f.frames.size(), 2);
        QCOMPARE(f.frames.at(0).status, FrameStatus::Unrecognized);
        QCOMPARE(f.frames.at(1).status, FrameStatus::Ok);
    }

    void templateChanges()
    {
        Fixture f;
        FrameTemplate lines = lineTemplate(QStringLiteral("Lines"));
        // The template is known before it is chosen, so the choice takes effect at once and the
        // generation goes from 0 to 1 without a TemplateMissing hold.
        f.runner.setTemplates({lines}, {});
        f.runner.setChoice(choice(DecoderKind::Template, true, QStringLiteral("Lines")));
        QCOMPARE(f.runner.generation(), 1u);
        f.signalOrder.clear();
        f.runner.setTemplates({lines}, {});
        QVERIFY(f.signalOrder.isEmpty()); // an equal list changes nothing

        // The name is unchanged but a setting differs, and that is enough to need a new decoder.
        lines.frameTimeoutMs = 500;
        f.runner.setTemplates({lines}, {});
        QCOMPARE(f.signalOrder, QStringList{"generation 2"});

        lines.name = QStringLiteral("Text lines");
        // The second argument maps old names to new ones. The runner rewrites its own choice from
        // it; without the entry the chosen name would no longer be in the list.
        f.runner.setTemplates({lines}, {{QStringLiteral("Lines"), QStringLiteral("Text lines")}});
        QCOMPARE(f.runner.choice().templateName, QStringLiteral("Text lines"));
        QCOMPARE(f.runner.choice().kind, DecoderKind::Template);
        QCOMPARE(f.runner.hold(), DecodeRunner::Hold::None);
        // The template under its new name is another template: a new decoder.
        QCOMPARE(f.runner.generation(), 3u);

        // An entry without a new name, together with the empty list, removes the template. The
        // choice falls back to no decoder instead of a TemplateMissing hold.
        f.runner.setTemplates({}, {{QStringLiteral("Text lines"), QString()}});
        QCOMPARE(f.runner.choice().kind, DecoderKind::None);
        QCOMPARE(f.runner.hold(), DecodeRunner::Hold::NoDecoder);
        QCOMPARE(f.runner.generation(), 4u);
    }

    void timerFollowsTheDecoder()
    {
        Fixture f;
        f.runner.setChoice(choice(DecoderKind::ModbusRtu));
        f.nowMs = 0;
        f.runner.ingestTx(kRequest, QString()); // pending until 2001
        QCOMPARE(f.armed(), 2001);
        // Two deadlines now run: the request's at 2001 and the partial response's at 1950 + 100 =
        // 2050. The timer takes the nearer one, 2001 - 1950 = 51.
        f.nowMs = 1950;
        f.runner.ingestRx(hexBytes("0103"), QString()); // silence deadline 2050
        QCOMPARE(f.armed(), 51);
        // Another byte moves the silence deadline to 2060, but the request still expires first:
        // 2001 - 1960 = 41.
        f.nowMs = 1960;
        f.runner.ingestRx(hexBytes("02"), QString());
        QCOMPARE(f.armed(), 41);
        // The request's deadline has passed, which leaves the partial response: 2060 - 2001 = 59.
        f.nowMs = 2001;
        f.runner.tick();
        QCOMPARE(f.armed(), 59);
        // At exactly 2060 the three bytes are given up as Incomplete, and with no deadline left
        // the timer stops.
        f.nowMs = 2060;
        f.runner.tick();
        QCOMPARE(f.frames.last().status, FrameStatus::Incomplete);
        QCOMPARE(f.armed(), -1);
    }

    void flushEndsEverything()
    {
        Fixture f;
        f.runner.setChoice(choice(DecoderKind::ModbusRtu));
        f.runner.ingestTx(kRequest, QString());
        f.runner.ingestRx(hexBytes("0103"), QString());
        f.runner.flush();
        // The complete request was delivered on arrival; the flush adds the two-byte remainder as
        // an Incomplete frame.
        QCOMPARE(f.frames.size(), 2);
        QCOMPARE(f.frames.last().status, FrameStatus::Incomplete);
        QCOMPARE(f.armed(), -1);
        // The request did not outlive the flush.
        f.runner.ingestRx(withCrc(hexBytes("0103022A00")), QString());
        QCOMPARE(f.frames.last().pairedSeq, 0);
        QVERIFY(f.pairs.isEmpty());
        // Held, a flush only resets.
        f.runner.ingestRx(hexBytes("0103"), QString());
        f.runner.setChoice(choice(DecoderKind::ModbusRtu, false));
        const int before = int(f.frames.size());
        f.runner.flush();
        QCOMPARE(f.frames.size(), before);
    }

    // The ASCII frame takes number 1, so the RTU request and response become 2 and 3. The links
    // between them must use these numbers too, and not 1 and 2 as counted within the new decoder.
    void deliveryRenumbers()
    {
        Fixture f;
        f.runner.setChoice(choice(DecoderKind::ModbusAscii));
        f.runner.ingestTx(":010300000001FB\r\n", QString());
        f.runner.setChoice(choice(DecoderKind::ModbusRtu));
        f.signalOrder.clear();
        f.runner.ingestTx(kRequest, QString());
        f.nowMs += 7;
        f.runner.ingestRx(withCrc(hexBytes("0103022A00")), QString());
        // The pair is announced after the response's own frame, so a receiver already holds both
        // frames when it has to link them.
        QCOMPARE(f.signalOrder, (QStringList{"frames", "frames", "pairs"}));
        QCOMPARE(f.frames.at(1).seq, 2);
        QCOMPARE(f.frames.at(2).seq, 3);
        QCOMPARE(f.frames.at(2).pairedSeq, 2);
        QCOMPARE(f.pairs.first().requestSeq, 2);
        QCOMPARE(f.pairs.first().responseSeq, 3);
        QCOMPARE(f.pairs.first().latencyMs, 7);
        QCOMPARE(f.frames.at(2).time, QDateTime::fromMSecsSinceEpoch(1766300000000 + f.nowMs));
        // Only frames of the current generation are explained.
        QVERIFY(f.runner.explain(f.frames.at(0)).isEmpty());
        QVERIFY(!f.runner.explain(f.frames.at(2)).isEmpty());
    }

    void replayClocks()
    {
        Fixture f;
        // Replay time is kept in microseconds and both clocks divide it by 1000, so they start at
        // 5000 ms and move together.
        qint64 replayUs = 5000000;
        f.runner.setClock([&] { return replayUs / 1000; });
        f.runner.setWallClock([&] { return QDateTime::fromMSecsSinceEpoch(replayUs / 1000); });
        f.runner.setChoice(choice(DecoderKind::ModbusRtu));
        f.runner.ingestTx(hexBytes("0103"), QString());
        QCOMPARE(f.runner.nextTimeoutMs(), 100);
        replayUs += 100000; // 100 ms of recorded silence
        f.runner.tick();
        QCOMPARE(f.frames.size(), 1);
        // The frame carries the time its bytes arrived, 5000, and not 5100, when the silence ended
        // it.
        QCOMPARE(f.frames.first().time, QDateTime::fromMSecsSinceEpoch(5000));
        QCOMPARE(f.frames.first().ms, 5000);
        // Empty function objects bring back the runner's own clocks.
        f.runner.setClock({});
        f.runner.setWallClock({});
        // The runner's own clock gives a small count here, far below milliseconds since the epoch.
        QVERIFY(f.runner.now() < 60000);
        const QDateTime before = QDateTime::currentDateTime();
        f.runner.ingestTx(kRequest, QString());
        // One millisecond of slack allows for rounding between the two clock readings.
        QVERIFY(f.frames.last().time >= before.addMSecs(-1));
        QVERIFY(f.frames.last().time <= QDateTime::currentDateTime());
    }

    void paneStandIn()
    {
        Fixture f;
        PaneStandIn pane(&f.runner);
        f.runner.setChoice(choice(DecoderKind::ModbusTcp));
        emit pane.txTapped(hexBytes("000100000006010300000001"), QStringLiteral("10.0.0.2:502"));
        // The transaction number 1 matches the request, so this response is paired with frame 1.
        emit pane.rxTapped(hexBytes("0001000000050103022A00"), QStringLiteral("10.0.0.2:502"));
        // The header announces six more bytes that do not come. Only the flush in stop() turns it
        // into a frame.
        emit pane.rxTapped(hexBytes("000200000006"), QStringLiteral("10.0.0.2:502"));
        pane.stop();
        QCOMPARE(f.frames.size(), 3);
        QCOMPARE(f.frames.at(0).direction, FrameDirection::Tx);
        QCOMPARE(f.frames.at(1).pairedSeq, 1);
        QCOMPARE(f.frames.at(2).status, FrameStatus::Incomplete);
        QCOMPARE(f.armed(), -1);
    }
};

// The moc output is included below because the classes with Q_OBJECT are defined in this source
// file.
PELORIN_TEST_MAIN(TestDecodeRunner)
#include "tst_decode_runner.moc"
