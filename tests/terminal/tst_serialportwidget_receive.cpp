// The pane's receive road: routing, pieces, the display drain and its bounds, pause and
// resume, clear, the per-peer stream state and the console and log texts.
#include "terminal/serialportwidget.h"

#include "port/connection_controller.h"
#include "port/message_codec.h"
#include "support/pane_pty_rig.h"
#include "support/test_support.h"
#include "terminal/span_index_room.h"
#include "terminal/serialportwidget_fixture.h"
#include "terminal/serialportwidget_test_access.h"

#include <QLocale>
#include <QSerialPort>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSpinBox>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using Access = SerialPortWidgetTestAccess;
using namespace panetest;

namespace {

// One letter without line breaks, so a test can tell from a single character which piece reached
// the view.
QByteArray letters(int size, char letter)
{
    return QByteArray(size, letter);
}

// Letters in lines of 64 bytes (the view starts a new paragraph in an overlong line).
QByteArray lines(int size, char letter)
{
    QByteArray bytes(size, letter);
    // The break takes the 64th byte, so a full line is 63 letters and '\n'. A size that is no
    // multiple of 64 ends in a shorter line without a break.
    for (int i = 63; i < size; i += 64)
        bytes[i] = '\n';
    return bytes;
}

// Digits and letters in a cycle, so a shifted or lost stretch shows.
QByteArray pattern(qsizetype size, int seed = 0)
{
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz\n";
    QByteArray bytes(size, Qt::Uninitialized);
    // The cycle is 37 characters long, the string's closing zero left out by the "- 1". Only a
    // loss or shift by a multiple of 37 bytes could go unseen.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = alphabet[(i + seed) % (sizeof(alphabet) - 1)];
    return bytes;
}

// A received piece's largest size, and how many of them a drain to empty draws at the
// rate a fresh pane assumes.
constexpr int kPiece = SerialPortWidget::kRxPieceBytes;
// Rounded down: a piece that would fit only in part does not count.
constexpr int kFit = int(SerialPortWidget::kDrainToEmptyChars / kPiece);

// Has to match the pane's own line to the letter. The number is grouped by the default locale, so
// 20000 reads "20,000" under an English one, and the expected text follows the machine.
QString unshownLine(qint64 bytes)
{
    return QStringLiteral("-- %1 bytes not shown: the view fell behind --")
        .arg(QLocale().toString(bytes));
}

} // namespace

class TestSerialPortWidgetReceive : public QObject
{
    Q_OBJECT

private slots:
    // Record, then the taps, then the queue.
    void routeOrder()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        QStringList seen;
        // The slot runs inside ingestRx(), so it sees the pane halfway through: the record already
        // holds the 3 bytes and the queue is still empty.
        connect(&pane, &SerialPortWidget::rxTapped, this,
                [&](const QByteArray &raw, const QString &peer) {
                    seen << QString("tap %1 %2 record %3 queued %4")
                                .arg(QString::fromLatin1(raw), peer)
                                .arg(pane.sessionRecorder().stats().totalRxBytes)
                                .arg(Access::displayQueue(pane).size());
                });
        Access::ingestRx(pane, "abc", false, "127.0.0.2:4000");
        QCOMPARE(seen, QStringList{"tap abc 127.0.0.2:4000 record 3 queued 0"});
        QCOMPARE(Access::displayQueue(pane).size(), 1);
        const rxData piece = Access::displayQueue(pane).first();
        QCOMPARE(piece.data, QByteArray("abc"));
        // raw is what came in and data what will be shown; for plain text without escape sequences
        // the two are equal.
        QCOMPARE(piece.raw, QByteArray("abc"));
        QCOMPARE(piece.dir, int(RxDirection));
        QCOMPARE(piece.peer, QString("127.0.0.2:4000"));
        QVERIFY(!piece.flag);
        // The byte count rises at intake, before anything is drawn.
        QCOMPARE(pane.receivedByteCount(), qint64(3));
        Access::ingestRx(pane, QByteArray(), false, QString()); // nothing at all
        QCOMPARE(Access::displayQueue(pane).size(), 1);
        // An empty chunk does not reach the taps either, so a listener is not called for nothing.
        QCOMPARE(seen.size(), 1);
    }

    // An idle pane's display ticks leave the form alone: a widget redrawn on every tick
    // redraws the whole window 50 times a second.
    void idleTicksDrawNothing()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        pane.resize(900, 700);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // Lets the paints of the first showing pass, so they are not counted as work of the ticks.
        QTest::qWait(50);
        // Installed on the application, the filter sees events for every object in the window. It
        // returns false, so the paints still take place.
        struct PaintCounter : QObject
        {
            QStringList painted;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    painted << watched->objectName();
                return false;
            }
        } counter;
        qApp->installEventFilter(&counter);
        // The ticks are called directly. A widget's update() only posts its paint, so the events
        // are processed after each tick to have it counted there.
        for (int tick = 0; tick < 10; ++tick) {
            Access::displayTick(pane);
            QCoreApplication::processEvents();
        }
        qApp->removeEventFilter(&counter);
        QCOMPARE(counter.painted, QStringList());
    }

    // The display tick sleeps while nothing waits to be shown: a queued piece wakes it and
    // is shown, an edit of the auto-feed interval wakes it and reaches the display options.
    void displayTickSleepsWhileIdle()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        // Run state 0 is running, 1 paused and 2 stopped. The tests set it directly to get a
        // running pane without opening a port.
        Access::runState(pane) = 0;
        QTimer *tick = Access::timers(pane).display;
        // A tick that finds nothing to do stops its own timer. From here on only new work can
        // start it again.
        Access::displayTick(pane);
        QVERIFY(!tick->isActive());

        Access::ingestRx(pane, "HELLO", true, QString());
        // Checked before the event loop runs: the intake itself must wake the timer, or the piece
        // would wait until something else did.
        QVERIFY(tick->isActive());
        // From here the real timer does the drawing while the macro runs the event loop, and it
        // has to stop again once the queue is empty.
        QTRY_VERIFY(viewText(pane).contains(QStringLiteral("HELLO")));
        QTRY_VERIFY(!tick->isActive());

        auto *interval = pane.findChild<QSpinBox *>(QStringLiteral("sbAutoFlInterval"));
        QVERIFY(interval);
        // Any value other than the present one will do: a spin box sends no change signal when it
        // is set to what it already shows.
        const int wanted = interval->value() + 7;
        interval->setValue(wanted);
        QVERIFY(tick->isActive());
        QTRY_COMPARE(pane.formatSettings().AutoFeedInterval, wanted);
        QTRY_VERIFY(!tick->isActive());
    }

    // An answer sent at once from rxTapped is drained before its cause is queued.
    void echoShownAboveItsCause()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        Access::runState(pane) = 0;
        // Taps run before the chunk is queued, so when the slot drains, the queue holds only ECHO.
        // CAUSE is queued after the slot returns and lands below it.
        connect(&pane, &SerialPortWidget::rxTapped, this, [&] {
            Access::pushByteArray(pane, "ECHO", false, TxDirection, QString());
            Access::displayPortBuffer(pane);
        });
        Access::ingestRx(pane, "CAUSE", true, QString());
        Access::displayPortBuffer(pane);
        const QString view = viewText(pane);
        // A missing CAUSE fails as well: its index would be -1, which is not above that of ECHO.
        QVERIFY2(view.indexOf("ECHO") >= 0 && view.indexOf("ECHO") < view.indexOf("CAUSE"),
                 qPrintable(view));
    }

    // A transfer without a peer takes every chunk; a transfer bound to a peer takes only chunks
    // from that same peer, and the others go the normal way.
    void transferOwnsItsChunk_data()
    {
        QTest::addColumn<QString>("transferPeer");
        QTest::addColumn<QString>("chunkPeer");
        QTest::addColumn<bool>("owned");
        QTest::newRow("single far end") << ""
                                        << "" << true;
        QTest::newRow("bound to no peer") << ""
                                          << "127.0.0.5:6000" << true;
        QTest::newRow("its own client") << "127.0.0.2:5000"
                                        << "127.0.0.2:5000" << true;
        QTest::newRow("another client") << "127.0.0.2:5000"
                                        << "127.0.0.5:6000" << false;
    }

    void transferOwnsItsChunk()
    {
        QFETCH(QString, transferPeer);
        QFETCH(QString, chunkPeer);
        QFETCH(bool, owned);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        Access::startTransfer(pane, transferPeer);
        QVERIFY(pane.transferActive());
        QSignalSpy taps(&pane, &SerialPortWidget::rxTapped);
        Access::ingestRx(pane, "hello", false, chunkPeer);
        // An owned chunk skips the whole road: no tap, no record, no count and no queued piece. A
        // chunk of another peer passes all four, with the 5 bytes of "hello" counted.
        QCOMPARE(taps.size(), owned ? 0 : 1);
        QCOMPARE(pane.sessionRecorder().stats().totalRxBytes, owned ? 0 : qint64(5));
        QCOMPARE(pane.receivedByteCount(), owned ? 0 : qint64(5));
        QCOMPARE(Access::displayQueue(pane).size(), owned ? 0 : 1);
    }

    // Received chunks are queued in pieces of at most kRxPieceBytes, each with its own raw
    // bytes and the chunk's time and peer.
    void pieces_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("pieces");
        QTest::newRow("1") << 1 << QList<int>{1};
        QTest::newRow("one piece") << kPiece << QList<int>{kPiece};
        // The border case: the last byte becomes a piece of its own instead of making the first
        // one too large.
        QTest::newRow("one byte more") << kPiece + 1 << QList<int>{kPiece, 1};
        QTest::newRow("two and a half")
            << 2 * kPiece + kPiece / 2 << QList<int>{kPiece, kPiece, kPiece / 2};
    }

    void pieces()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, pieces);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        const QByteArray chunk = pattern(size);
        Access::ingestRx(pane, chunk, false, "127.0.0.9:1");
        const QList<rxData> &queue = Access::displayQueue(pane);
        // Sizes, order and content are all checked: the pieces in queue order must join up to the
        // chunk again, byte for byte.
        QCOMPARE(queue.size(), pieces.size());
        QByteArray joined;
        for (int i = 0; i < queue.size(); ++i) {
            QCOMPARE(queue.at(i).raw.size(), pieces.at(i));
            QCOMPARE(queue.at(i).data, queue.at(i).raw);
            // The pieces share one time, because they arrived together; a time taken per piece
            // could differ within one chunk.
            QCOMPARE(queue.at(i).time, queue.first().time);
            QCOMPARE(queue.at(i).peer, QString("127.0.0.9:1"));
            joined += queue.at(i).raw;
        }
        QCOMPARE(joined, chunk);
        QCOMPARE(pane.receivedByteCount(), qint64(size));
        // The queue's own byte count has to agree with its pieces, since the buffer limit is kept
        // by it.
        QCOMPARE(Access::queuedBytes(pane), qint64(size));
    }

    // Cutting before the escape filter and the decoders leaves the text as it was: a
    // sequence and a character across a piece border come out whole.
    void cutsKeepTheText()
    {
        LoggingPane ready;
        SerialPortWidget &pane = ready.pane;
        QByteArray chunk =
            lines(16382, 'a') + "\x1b[31m" + lines(16379, 'b') + "\xC3\xA9" + letters(10, 'c');
        QCOMPARE(chunk.indexOf("\xC3\xA9"), qsizetype(32766)); // across the second border
        Access::ingestRx(pane, chunk, false, QString());
        // The division rounds up, so a last piece that is not full counts too.
        QCOMPARE(Access::displayQueue(pane).size(), (chunk.size() + kPiece - 1) / kPiece);
        Access::displayPortBuffer(pane);
        const QString expected = QString::fromLatin1(lines(16382, 'a') + lines(16379, 'b')) +
                                 QString::fromUtf8("é") + QString(10, 'c');
        // The sequence's five bytes are gone and the two bytes of the accented letter are one
        // character, in the view and, below, in the log.
        QCOMPARE(viewText(pane), expected);
        QCOMPARE(QString::fromUtf8(ready.log()), expected);
    }

    // A sent echo stays in one piece whatever its size, so the drain has to cope with pieces far
    // above kRxPieceBytes. It adds nothing to the received count.
    void sentEchoesAreWhole()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        Access::pushByteArray(pane, pattern(100000), false, TxDirection, QString());
        QCOMPARE(Access::displayQueue(pane).size(), 1);
        QCOMPARE(Access::displayQueue(pane).first().data.size(), 100000);
        QCOMPARE(pane.receivedByteCount(), qint64(0));
    }

    // A tick stops after the piece that reaches 262144 bytes or during which 10 ms
    // passed, and draws at least one piece.
    void drainCaps_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("pieceSize");
        QTest::addColumn<int>("pieces");
        // How far the test's clock moves each time the drain reads it. With 0 the time stands
        // still and only the byte limit can end a tick.
        QTest::addColumn<int>("msPerClockRead");
        QTest::addColumn<int>("drawn");
        // Direction 2 is sent, 1 received. After two echoes 200000 bytes are drawn, still under
        // 262144; the third reaches 300000 and ends the tick, so one of four stays queued.
        QTest::newRow("sent echoes, time out of reach") << 2 << 100000 << 4 << 0 << 3;
        QTest::newRow("received pieces, time out of reach")
            << 1 << kPiece << 40 << 0 << int(SerialPortWidget::kDrainBudgetBytes / kPiece);
        constexpr int kBudgetMs = int(SerialPortWidget::kDrainBudgetMs);
        // The whole time is gone after the first piece, yet that piece is drawn. Without this rule
        // a slow view would never get through its queue.
        QTest::newRow("the tick's time in the first piece") << 1 << kPiece << 5 << kBudgetMs << 1;
        QTest::newRow("the tick's time in the first sent echo")
            << 2 << 100000 << 4 << kBudgetMs << 1;
        // At 9 of 10 ms the first piece leaves time for another; after the second 18 ms have
        // passed and the tick ends.
        QTest::newRow("just under the tick's time a piece")
            << 1 << kPiece << 5 << kBudgetMs - 1 << 2;
    }

    void drainCaps()
    {
        QFETCH(int, direction);
        QFETCH(int, pieceSize);
        QFETCH(int, pieces);
        QFETCH(int, msPerClockRead);
        QFETCH(int, drawn);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        qint64 now = 1000;
        // A clock of the test's own, so the outcome does not hang on the speed of the machine.
        // Each read returns the time and then moves it on.
        Access::setDrainClock(pane, [&] {
            const qint64 t = now;
            now += msPerClockRead;
            return t;
        });
        // Each piece has its own letter, from 'A' on, so the view tells how far the tick came.
        for (int i = 0; i < pieces; ++i)
            Access::pushByteArray(pane, letters(pieceSize, char('A' + i)), false, direction, {});
        QCOMPARE(Access::displayQueue(pane).size(), pieces);
        // Stopped first, to show that the tick leaves the queue alone in that state; the same call
        // draws once the state is 0.
        Access::runState(pane) = 2;
        Access::displayTick(pane); // stopped: nothing drawn
        QCOMPARE(Access::displayQueue(pane).size(), pieces);
        Access::runState(pane) = 0;
        Access::displayTick(pane);
        QCOMPARE(Access::displayQueue(pane).size(), pieces - drawn);
        const QString view = viewText(pane);
        // The last piece due is there and the next one is not, which pins the number from both
        // sides. With three drawn, 'C' shows and 'D' does not.
        QVERIFY(view.contains(QChar('A' + drawn - 1)));
        QVERIFY(!view.contains(QChar('A' + drawn)));
        Access::runState(pane) = 2;
    }

    // A drain to empty draws only the newest pieces within about 60 KiB; the older ones
    // are logged in their place and the view says how much it left out.
    void drainToEmptyDrawsTheNewest()
    {
        LoggingPane ready;
        SerialPortWidget &pane = ready.pane;
        QByteArray all;
        // Three more than fit, so exactly the pieces of 'A', 'B' and 'C' are left out.
        const int pieces = kFit + 3;
        for (int i = 0; i < pieces; ++i) {
            const QByteArray piece = letters(kPiece, char('A' + i));
            Access::pushByteArray(pane, piece, true, RxDirection, QString());
            all += piece;
        }
        // Unlike displayTick(), which stops at its limits, this call empties the queue in one go.
        // That is why it has to choose what to draw.
        Access::displayPortBuffer(pane);
        QVERIFY(Access::displayQueue(pane).isEmpty());
        QCOMPARE(Access::queuedBytes(pane), qint64(0));
        const QString view = viewText(pane);
        const qsizetype line = view.indexOf(unshownLine(3 * kPiece));
        QVERIFY2(line >= 0, qPrintable(view.left(200)));
        // Works because the pieces are capital letters and the line about the unshown bytes has
        // none.
        QVERIFY(!view.contains('C'));
        // The line stands where the missing text would have been, ahead of the first piece drawn.
        QVERIFY(line < view.indexOf('D'));
        QVERIFY(view.endsWith(QString(kPiece, QChar('A' + pieces - 1))));
        // The log is complete and in order of arrival: what the view skips is still written.
        QCOMPARE(ready.log(), all);
    }

    // On a view that draws slower than expected, a drain to empty draws less: what the
    // ticks measured fits its 50 ms.
    void drainToEmptyFollowsTheDrawingRate()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        qint64 now = 0;
        // Each read moves the clock on by 20 ms, so the drain sees a view that is slow at every
        // piece.
        Access::setDrainClock(pane, [&] { return now += 20; }); // 20 ms a piece
        Access::runState(pane) = 0;
        // One piece a tick, twenty times over, so the pane's idea of the drawing rate can move
        // from its first assumption to what was measured.
        for (int i = 0; i < 20; ++i) {
            Access::pushByteArray(pane, lines(kPiece, 'x'), false, RxDirection, QString());
            Access::displayTick(pane);
        }
        QVERIFY(Access::displayQueue(pane).isEmpty());
        // Empties the view, so the checks below see the last drain alone.
        pane.clear();
        // 50 ms at a piece per 20 ms: two pieces.
        for (int i = 0; i < 6; ++i)
            Access::pushByteArray(pane, lines(kPiece, char('a' + i)), false, RxDirection, {});
        Access::displayPortBuffer(pane);
        const QString view = viewText(pane);
        QVERIFY2(view.contains(unshownLine(4 * kPiece)), qPrintable(view.left(80)));
        // A whole line of 63 letters is looked for, because a single 'd' also occurs in the words
        // of the line about the unshown bytes.
        QVERIFY(!view.contains(QString(63, 'd')));
        QVERIFY(view.endsWith(QString::fromLatin1(lines(kPiece, 'e') + lines(kPiece, 'f'))));
        Access::runState(pane) = 2;
    }

    // The queue never holds more than DisplayBufferSize bytes (the newest piece always
    // stays); what it lets go is logged and counted as not shown.
    void queueStaysWithinTheBuffer()
    {
        LoggingPane ready(50000);
        SerialPortWidget &pane = ready.pane;
        QByteArray all;
        for (int i = 0; i < 10; ++i) {
            const QByteArray piece = lines(16384, char('a' + i));
            Access::ingestRx(pane, piece, false, QString());
            all += piece;
            // Checked after each chunk and not just at the end: the queue may not go over the
            // limit even for a moment between two chunks.
            QVERIFY(Access::queuedBytes(pane) <= 50000);
        }
        // Old pieces leave whole, so what stays is the largest number of full pieces that fit into
        // 50000 bytes, not 50000 itself.
        QCOMPARE(Access::queuedBytes(pane), qint64(50000 / kPiece * kPiece));
        QCOMPARE(pane.receivedByteCount(), qint64(all.size()));
        // Count and record cover all ten chunks, those let go from the queue included; only the
        // view loses them.
        QCOMPARE(pane.sessionRecorder().stats().totalRxBytes, qint64(all.size()));
        Access::displayPortBuffer(pane);
        const QString view = viewText(pane);
        // The number is the total received less what the queue still held when it was drained.
        QVERIFY(
            view.startsWith(QLatin1Char('\n') + unshownLine(all.size() - 50000 / kPiece * kPiece)));
        // The last three chunks make 49152 bytes; a fourth would make 65536 and break the limit.
        QVERIFY(view.endsWith(
            QString::fromLatin1(lines(16384, 'h') + lines(16384, 'i') + lines(16384, 'j'))));

        const QByteArray echo = letters(60000, 'Z');
        Access::ingestRx(pane, "k", false, QString());
        // The echo alone is above the limit. "k" has to go to make room, but the echo stays, or a
        // large piece could never be shown.
        Access::pushByteArray(pane, echo, false, TxDirection, QString());
        QCOMPARE(Access::displayQueue(pane).size(), 1); // the newest piece, larger than all
        QCOMPARE(Access::displayQueue(pane).first().data, echo);
        Access::displayPortBuffer(pane);
        // "k" was never drawn, yet it is in the log ahead of the echo.
        QCOMPARE(ready.log(), all + "k\n" + echo); // a sent record starts its own line
    }

    void escapeOnlyTextQueuesNothing()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        Access::ingestRx(pane, "\x1b[31m", false, QString());
        // The filter takes the whole sequence away, so there is no text to queue; the 5 bytes did
        // arrive and are counted and recorded all the same.
        QCOMPARE(pane.receivedByteCount(), qint64(5));
        QVERIFY(Access::displayQueue(pane).isEmpty());
        QCOMPARE(pane.sessionRecorder().stats().totalRxBytes, qint64(5));
        // In hex the same bytes are data.
        FormatSetting f = pane.formatSettings();
        // In hex view the escape filter must stay out of the way, or the user would miss bytes
        // that were received.
        f.ReceiveMsgFormat = HexFormat;
        pane.applyFormatSetting(f);
        Access::ingestRx(pane, "\x1b[31m", false, QString());
        QCOMPARE(Access::displayQueue(pane).size(), 1);
    }

    void localEchoIsShownNotLogged()
    {
        LoggingPane ready;
        SerialPortWidget &pane = ready.pane;
        rxData typed = queuedPiece("typed", TxDirection);
        // The view is fed from data and the log from raw. With raw empty the text is drawn and
        // nothing is written.
        typed.raw.clear();
        typed.flag = true;
        Access::enqueue(pane, typed);
        Access::displayPortBuffer(pane);
        QVERIFY(viewText(pane).contains("typed"));
        QCOMPARE(ready.log(), QByteArray());
        Access::ingestRx(pane, "seen", false, QString());
        Access::displayPortBuffer(pane);
        // The log holds the received text alone, so the typed text was not merely held back until
        // the next write.
        QCOMPARE(ready.log(), QByteArray("seen"));
    }

    void clearLeavesTheQueue()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        Access::ingestRx(pane, "old", false, QString());
        Access::displayPortBuffer(pane);
        // "old" is already drawn and "new" still waits, so the clear meets one of each.
        Access::ingestRx(pane, "new", false, QString());
        // Made-up values, so that the sent count, which nothing here raises, is seen to go back to
        // zero as well.
        Access::setCounters(pane, 1234, 99);
        pane.clear();
        QCOMPARE(viewText(pane), QString());
        QCOMPARE(pane.receivedByteCount(), qint64(0));
        QCOMPARE(pane.sentByteCount(), qint64(0));
        QCOMPARE(noteTexts(pane.sessionRecorder()).last(), QString("Display cleared"));
        QCOMPARE(Access::displayQueue(pane).size(), 1);
        Access::runState(pane) = 0;
        Access::displayTick(pane);
        // Only what was drawn before the clear is gone; the next tick shows the waiting piece in
        // an empty view.
        QCOMPARE(viewText(pane), QString("new"));
        Access::runState(pane) = 2;
    }

    // Every peer is its own stream: a character or escape sequence cut at one client's
    // chunk end is completed by that client's next chunk, in the view and in the log.
    void peerStreams_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QList<QByteArray>>("fromA");
        QTest::addColumn<QList<QByteArray>>("fromB");
        QTest::addColumn<QString>("shown");
        // The chunks go in by turns, so the two lead bytes arrive back to back. One decoder for
        // both clients would see a broken character; one for each gives x, y and then two whole
        // letters.
        QTest::newRow("character cut")
            << "UTF-8" << QList<QByteArray>{"x\xC3", "\xA9"} << QList<QByteArray>{"y\xC3", "\xA9"}
            << QString::fromUtf8("xyéé");
        // The first client's sequence stays open while "2" of the other comes in. With a shared
        // filter that digit would be taken as part of the sequence.
        QTest::newRow("escape sequence cut") << "UTF-8" << QList<QByteArray>{"1\x1b[3", "1m3"}
                                             << QList<QByteArray>{"2", "4"} << "1234";
        // The cut falls after two bytes for one client and after three for the other, so a decoder
        // has to keep more than a single byte.
        QTest::newRow("four-byte character cut")
            << "GB18030" << QList<QByteArray>{"\x81\x30", "\x8A\x31"}
            << QList<QByteArray>{"\x81\x30\x84", "\x36"} << QString::fromUtf8("ä¥");
    }

    void peerStreams()
    {
        QFETCH(QString, encoding);
        QFETCH(QList<QByteArray>, fromA);
        QFETCH(QList<QByteArray>, fromB);
        QFETCH(QString, shown);
        LoggingPane ready;
        SerialPortWidget &pane = ready.pane;
        FormatSetting f = pane.formatSettings();
        f.ReceiveEncoding = encoding;
        pane.applyFormatSetting(f);
        // Both lists are read with the same index, so a row must give both clients the same number
        // of chunks.
        for (int i = 0; i < fromA.size(); ++i) {
            Access::ingestRx(pane, fromA.at(i), false, "127.0.0.2:1000");
            Access::ingestRx(pane, fromB.at(i), false, "127.0.0.5:2000");
        }
        Access::displayPortBuffer(pane);
        QCOMPARE(viewText(pane), shown);
        // The log decodes on its own, apart from the view, so it needs the same state for each
        // peer and is checked separately.
        QCOMPARE(QString::fromUtf8(ready.log()), shown);
    }

    // A client that leaves takes its stream state along, once its last pieces are drawn;
    // at most 1024 peers keep one.
    void peerStreamsAreDropped()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        ConnectionController *c = Access::controller(pane);
        // The number before any peer has sent, to compare with once both clients are gone.
        const int base = Access::peerStreamCount(pane);
        // A lone lead byte, so the peer has an unfinished character in its state when it leaves.
        Access::ingestRx(pane, "\xC3", false, "127.0.0.2:1000");
        Access::displayPortBuffer(pane);
        QVERIFY(Access::hasPeerStream(pane, "127.0.0.2:1000"));
        // The renderer keeps a state for each peer too. It has to shrink together with the pane's,
        // or departed clients would pile up there.
        const int rendered = Access::rendererPeerCount(pane);
        emit c->peerLost("127.0.0.2:1000");
        QVERIFY(!Access::hasPeerStream(pane, "127.0.0.2:1000"));
        QCOMPARE(Access::rendererPeerCount(pane), rendered - 1);

        Access::ingestRx(pane, "B", false, "127.0.0.5:2000");
        emit c->peerLost("127.0.0.5:2000"); // its piece still waits to be drawn
        // Dropping the state now would take it from a piece that is still to be decoded, so the
        // drop waits for the drain.
        QVERIFY(Access::hasPeerStream(pane, "127.0.0.5:2000"));
        Access::displayPortBuffer(pane);
        QVERIFY(viewText(pane).endsWith('B'));
        QVERIFY(!Access::hasPeerStream(pane, "127.0.0.5:2000"));
        QCOMPARE(Access::peerStreamCount(pane), base);

        // 1100 different ports make 1100 peers, 76 more than may keep a state, and none of them
        // ever reports that it left.
        for (int i = 0; i < 1100; ++i)
            Access::ingestRx(pane, "p", false, QString("127.0.1.1:%1").arg(1000 + i));
        Access::displayPortBuffer(pane);
        QCOMPARE(Access::peerStreamCount(pane), PeerStreamMap<int>::kMaxPeers);
        QCOMPARE(Access::rendererPeerCount(pane), PeerStreamMap<int>::kMaxPeers);
    }

    // While paused a single-peer pane holds only the newest DisplayBufferSize bytes for
    // the view; counter, record, taps and the log get them all. A resume shows what was
    // held, without an "Opened" note.
    void pausedSerialHoldsTheNewest()
    {
        testsupport::PtyPair pty;
        QString error;
        QVERIFY2(pty.start(&error), qPrintable(error));
        ListedPorts ports({pty.portA()});
        SerialPortWidget pane;
        Settings s = SettingsService::defaultPortSettings(pty.portA());
        testsupport::TempFolder folder;
        FormatSetting f =
            plainLogFormat(SettingsService::defaultFormatSettings(), folder.filePath("p.log"));
        f.DisplayBufferSize = 10000;
        pane.applySettings(s);
        pane.applyFormatSetting(f);
        QVERIFY(pane.start());
        QCOMPARE(pane.runState(), 0);
        pane.pause();
        QCOMPARE(pane.runState(), 1);
        qint64 tapped = 0;
        // The slot takes the bytes and leaves out the peer; Qt allows a slot fewer arguments than
        // its signal has.
        connect(&pane, &SerialPortWidget::rxTapped, this,
                [&](const QByteArray &raw) { tapped += raw.size(); });

        QSerialPort device(pty.portB());
        QVERIFY(device.open(QIODevice::ReadWrite));
        const QByteArray sent = pattern(30000);
        device.write(sent);
        QVERIFY(device.waitForBytesWritten(2000));
        // The taps go on while paused, so they tell when the last byte has arrived.
        QVERIFY(testsupport::waitUntil([&] { return tapped == sent.size(); }));
        // Of 30000 bytes the last 10000 are held, and the older 20000 are gone for the view.
        QCOMPARE(Access::holdBuffer(pane), sent.right(10000));
        QCOMPARE(pane.receivedByteCount(), qint64(sent.size()));
        QCOMPARE(pane.sessionRecorder().stats().totalRxBytes, qint64(sent.size()));
        QTest::qWait(60); // ticks while paused draw nothing
        QCOMPARE(viewText(pane), QString());

        QVERIFY(pane.start()); // the resume
        // The resume moves the held bytes into the display queue; left behind, they would come out
        // again at the next resume.
        QVERIFY(Access::holdBuffer(pane).isEmpty());
        QByteArray queued;
        for (const rxData &piece : Access::displayQueue(pane))
            queued += piece.raw;
        QCOMPARE(queued, sent.right(10000));
        // Room in the view for the line and the held bytes, which the trim would halve.
        Access::format(pane).DisplayBufferSize = 100000;
        QVERIFY(testsupport::waitUntil([&] { return Access::displayQueue(pane).isEmpty(); }));
        // The line counts the 20000 bytes lost during the pause and stands before the held text,
        // where they are missing.
        QCOMPARE(viewText(pane), QLatin1Char('\n') + unshownLine(20000) + QLatin1Char('\n') +
                                     QString::fromLatin1(sent.right(10000)));
        // One note from the first start. The resume finds the connection still open and adds none.
        QCOMPARE(noteTexts(pane.sessionRecorder()).filter("Opened").size(), 1);
        pane.stop();
        // The log holds all 30000 bytes in order, so the limit on the held bytes does not touch
        // it.
        QCOMPARE(logBody(folder.filePath("p.log")), sent);
    }

    // A pane fed one line a read, as a sensor or a poll feeds it, keeps about what the lines
    // hold: the span index's arrays and the arrays a listener keeps from rxTapped hold about
    // their size, though a device's read array holds some 64 KiB whatever it carries.
    void smallReadsCostWhatTheyHold_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("lineBytes");
        QTest::newRow("serial, 10-byte lines") << int(SerialPortMode) << int(TextFormat) << 10;
        QTest::newRow("serial, 100-byte lines") << int(SerialPortMode) << int(TextFormat) << 100;
        // Hex entries merge read after read up to 4096 bytes.
        QTest::newRow("serial, hex") << int(SerialPortMode) << int(HexFormat) << 100;
        QTest::newRow("tcp client") << int(TcpClientMode) << int(TextFormat) << 100;
        QTest::newRow("tcp server") << int(TcpServerMode) << int(TextFormat) << 100;
    }

    void smallReadsCostWhatTheyHold()
    {
        QFETCH(int, mode);
        QFETCH(int, format);
        QFETCH(int, lineBytes);
        FormatSetting f = SettingsService::defaultFormatSettings();
        f.ReceiveMsgFormat = format;
        f.DisplayMsgTime = false;
        testsupport::PanePtyRig rig;
        QVERIFY(rig.setUp(f));
        SerialPortWidget &pane = *rig.pane;
        Settings s = pane.settings();
        QTcpServer server;
        if (mode == TcpClientMode) {
            // Listening has to begin before the pane starts, since the pane connects to it. No
            // port is named, so the system picks a free one and serverPort() tells which.
            QVERIFY(server.listen(QHostAddress::LocalHost));
            s.mode = TcpClientMode;
            s.targetHost = QStringLiteral("127.0.0.1");
            s.targetPort = server.serverPort();
        } else if (mode == TcpServerMode) {
            s = listening(s, TcpServerMode);
        }
        pane.applySettings(s);
        // Keeps the very arrays the signal passed: a QByteArray copy shares its data, so the room
        // each one holds can be measured later.
        QList<QByteArray> tapped;
        connect(&pane, &SerialPortWidget::rxTapped, this,
                [&](const QByteArray &bytes) { tapped << bytes; });
        QVERIFY(pane.start());

        // The far end: the pty's other end, the server's client, or a client of the pane.
        QIODevice *device = rig.device.get();
        std::unique_ptr<QTcpSocket> client;
        if (mode == TcpClientMode) {
            QVERIFY(server.waitForNewConnection(5000));
            device = server.nextPendingConnection();
        } else if (mode == TcpServerMode) {
            client = std::make_unique<QTcpSocket>();
            client->connectToHost(QHostAddress::LocalHost, s.targetPort);
            QVERIFY(client->waitForConnected(5000));
            device = client.get();
        }
        constexpr int kLines = 100;
        for (int i = 0; i < kLines; ++i) {
            // Each line is read on its own before the next is written.
            device->write(QByteArray(lineBytes - 1, char('a' + i % 26)) + '\n');
            // After the third 10-byte line the count must be 30. Without the wait, several lines
            // could come in with one read and the test would no longer be about small reads.
            QVERIFY(testsupport::waitUntil(
                [&] { return pane.receivedByteCount() == qint64(i + 1) * lineBytes; }));
        }
        QVERIFY(testsupport::waitUntil([&] { return Access::displayQueue(pane).isEmpty(); }));
        // Allows for some lines being read together, but at least 50 arrays must have come, so
        // that there are many small ones to measure.
        QVERIFY(tapped.size() >= kLines / 2);

        const DisplaySpanIndex &index = pane.displaySpans();
        QCOMPARE(index.byteCount(), qint64(kLines) * lineBytes);
        // Gives a text that says what holds too much, or an empty one if nothing does.
        const QString overholding = spanIndexOverholding(index);
        QVERIFY2(overholding.isEmpty(), qPrintable(overholding));
        qint64 tappedSize = 0;
        qint64 tappedHeld = 0;
        for (const QByteArray &bytes : std::as_const(tapped)) {
            tappedSize += bytes.size();
            // capacity() is the room the array has, size() what is in it; the difference is what a
            // listener would pay for nothing.
            tappedHeld += bytes.capacity();
        }
        QCOMPARE(tappedSize, qint64(kLines) * lineBytes);
        // An eighth more than the content is allowed: 11250 bytes for 100 lines of 100. Arrays
        // with some 64 KiB each would come to over 6 million.
        QVERIFY2(tappedHeld <= tappedSize + tappedSize / 8,
                 qPrintable(QString("%1 tapped arrays hold %2 bytes for %3")
                                .arg(tapped.size())
                                .arg(tappedHeld)
                                .arg(tappedSize)));
        pane.stop();
    }

    // A paused UDP pane keeps every datagram with its peer in the queue; the resume shows
    // them in arrival order.
    void pausedUdpKeepsItsPeers()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        const Settings s = listening(pane.settings(), UdpServerMode);
        pane.applySettings(s);
        QVERIFY(pane.start());
        pane.pause();
        // Two loopback addresses, so the peers differ in more than the port the system gives them.
        QUdpSocket a, b;
        QVERIFY(a.bind(QHostAddress("127.0.0.2"), 0));
        QVERIFY(b.bind(QHostAddress("127.0.0.5"), 0));
        const QHostAddress to("127.0.0.1");
        a.writeDatagram("a1", to, s.udpServerPort);
        // Each datagram is waited for before the next is sent, because nothing else fixes the
        // order between two sockets.
        QVERIFY(testsupport::waitUntil([&] { return Access::displayQueue(pane).size() == 1; }));
        b.writeDatagram("b1", to, s.udpServerPort);
        QVERIFY(testsupport::waitUntil([&] { return Access::displayQueue(pane).size() == 2; }));
        a.writeDatagram("a2", to, s.udpServerPort);
        QVERIFY(testsupport::waitUntil([&] { return Access::displayQueue(pane).size() == 3; }));
        // Time for several ticks, which must leave the queue alone during the pause.
        QTest::qWait(60);
        QCOMPARE(viewText(pane), QString());
        QStringList peers;
        for (const rxData &piece : Access::displayQueue(pane))
            peers << piece.peer;
        const QString pa = QString("127.0.0.2:%1").arg(a.localPort());
        const QString pb = QString("127.0.0.5:%1").arg(b.localPort());
        // The two pieces of the first peer stay apart with the other's between them. Merged by
        // peer, or held as one run of bytes, the order could not be restored.
        QCOMPARE(peers, QStringList({pa, pb, pa}));
        QVERIFY(pane.start());
        QVERIFY(testsupport::waitUntil([&] { return viewText(pane) == "a1b1a2"; }));
    }

    void pause_data()
    {
        QTest::addColumn<int>("runState");
        QTest::newRow("running") << 0;
        QTest::newRow("stopped") << 2; // pausing a stopped pane makes it paused
    }

    // Pausing stops the send loop and flushes the log; the connection stays.
    void pause()
    {
        QFETCH(int, runState);
        LoggingPane ready;
        SerialPortWidget &pane = ready.pane;
        Access::runState(pane) = runState;
        // Stands in for a running send loop. The interval is long enough that it does not fire
        // during the test.
        Access::timers(pane).send->start(1000);
        Access::ingestRx(pane, "logged", false, QString());
        Access::displayPortBuffer(pane);
        pane.pause();
        QCOMPARE(pane.runState(), 1);
        QVERIFY(!Access::timers(pane).send->isActive());
        // The display timer keeps running in the pause, unlike the send timer.
        QVERIFY(Access::timers(pane).display->isActive());
        // The file is read while the pane is only paused, so the text can be there just because
        // the pause wrote it out.
        QCOMPARE(logBody(ready.logPath), QByteArray("logged"));
    }

    void pauseRefusedDuringTransfer()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        Access::startTransfer(pane);
        Access::runState(pane) = 0;
        Access::timers(pane).send->start(1000);
        pane.pause();
        // The refusal is complete: the state stays, the send loop goes on and the user is told
        // why.
        QCOMPARE(pane.runState(), 0);
        QVERIFY(Access::timers(pane).send->isActive());
        QCOMPARE(child<QStatusBar>(pane, "statusbar")->currentMessage(),
                 QString("A file transfer is running; the view cannot be paused."));
        Access::runState(pane) = 2;
    }

    void decodeByteArray_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("stamps");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("text");
        // Format 1 is hex and 2 text. In hex each byte gives two digits and a space, the last one
        // too; line ends are data like the rest, and no stamp is set although stamps are on.
        QTest::newRow("hex") << QByteArray("A\r\nB") << 1 << true << 1 << "41 0D 0A 42 ";
        // The pair counts as one line break in either order, not as two.
        QTest::newRow("CR LF") << QByteArray("A\r\nB") << 2 << false << 1 << "A\nB";
        QTest::newRow("LF CR") << QByteArray("A\n\rB") << 2 << false << 1 << "A\nB";
        // A CR without LF makes no break and leaves no trace.
        QTest::newRow("lone CR") << QByteArray("A\rB") << 2 << false << 1 << "AB";
        // A byte with no printable form becomes a visible box instead of vanishing.
        QTest::newRow("control byte") << QByteArray("A\x01") << 2 << false << 1 << "A\u25A1";
        // The stamp is set behind a break, at the start of the next line, and its direction picks
        // the format.
        QTest::newRow("received stamp") << QByteArray("A\r\nB") << 2 << true << 1 << "A\n<R>B";
        QTest::newRow("sent stamp") << QByteArray("A\r\nB") << 2 << true << 2 << "A\n<T>B";
        // The break at the very end already brings the next line's stamp, though no text follows
        // yet.
        QTest::newRow("no stamp before the first line")
            << QByteArray("AB\n") << 2 << true << 1 << "AB\n<R>";
    }

    void decodeByteArray()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, format);
        QFETCH(bool, stamps);
        QFETCH(int, direction);
        QFETCH(QString, text);
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        FormatSetting f = pane.formatSettings();
        f.DisplayMsgTime = stamps;
        // The table expects these two texts just as they stand, so the result does not depend on
        // the clock.
        f.RxTimeFormat = "<R>";
        f.TxTimeFormat = "<T>";
        pane.applyFormatSetting(f);
        QCOMPARE(pane.decodeByteArray(bytes, format, nullptr, direction), text);
    }

    void decodeByteArrayKeepsTheDecodersState()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        auto decoder = WireTextCodecRegistry::createDecoder("UTF-8");
        // The lead byte stays in the decoder, which belongs to the caller. The second call must be
        // given the same decoder to complete the letter.
        QCOMPARE(pane.decodeByteArray("x\xC3", 2, decoder.get(), 1), QString("x"));
        QCOMPARE(pane.decodeByteArray("\xA9", 2, decoder.get(), 1), QString::fromUtf8("é"));
    }

    // The log text of a piece as the drain makes it, with the log's state advancing.
    void decodeBufferForLog()
    {
        ReadyPane ready;
        SerialPortWidget &pane = ready.pane;
        rxData piece = queuedPiece("x\xC3");
        // No decoder is passed here: the pane keeps the log's own, so the letter begun in this
        // piece is finished by the next call.
        QCOMPARE(Access::decodeBufferForLog(pane, piece), QString("x"));
        piece.data = piece.raw = "\xA9";
        QCOMPARE(Access::decodeBufferForLog(pane, piece), QString::fromUtf8("é"));
        FormatSetting f = pane.formatSettings();
        // The log text follows the receive format as well, so the same call now gives hex digits.
        f.ReceiveMsgFormat = HexFormat;
        pane.applyFormatSetting(f);
        piece.data = piece.raw = "AB";
        QCOMPARE(Access::decodeBufferForLog(pane, piece), QString("41 42 "));
    }
};

PELORIN_TEST_MAIN(TestSerialPortWidgetReceive)
#include "tst_serialportwidget_receive.moc"
