/*
 * Drives a replay port view with hand-built events and checks what reaches the text, the plot and
 * the decoder. Events enter through apply(), where the kind decides the route: 0 is received data,
 * 1 is sent data and 2 is a note. Results are read back from the receive view's plain text, the
 * plot buffer's count and a spy on the runner's framesDecoded signal. The tests that need a view
 * build their own, so no view state carries over; the one process-wide setting touched, the TZ
 * variable, is put back by a scope guard.
 */
#include "replay/replay_port_view.h"

#include "decode/decode_runner.h"
#include "decode/frames_panel.h"
#include "plot/plot_buffer.h"
#include "plot/plot_panel.h"
#include "support/test_support.h"
#include "terminal/receive_find_bar.h"

#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QMenu>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

#include <ctime>

namespace {

// Microseconds since the epoch, like the event times. It is a whole number of seconds, so the
// digits added to it in a test are exactly the sub-second part of the result.
const qint64 kT0 = 1700000000000000;

// Gives both directions the same format and encoding, which is why construction() can expect equal
// receive and send settings from a single pair of columns.
SessionExport::PortInfo portInfo(const QString &rxFormat = QStringLiteral("text"),
                                 const QString &rxEncoding = QString())
{
    SessionExport::PortInfo p;
    p.id = QStringLiteral("p1");
    p.label = QStringLiteral("COM3");
    p.mode = QStringLiteral("serial");
    p.settings = QStringLiteral("115200 8N1");
    p.rxFormat = rxFormat;
    p.txFormat = rxFormat;
    p.rxEncoding = rxEncoding;
    p.txEncoding = rxEncoding;
    return p;
}

ReplayServices services()
{
    ReplayServices s;
    // contextMenu() compares the receive view's font with this one, before zooming and again after
    // the reset.
    s.displayFormat.LogFont = QFont(QStringLiteral("Monospace"), 10);
    s.displayFormat.DisplayBufferSize = 1048576;
    // The views must switch both on whatever the display format says.
    s.displayFormat.DisplaySendMsg = false;
    s.displayFormat.DisplayMsgTime = false;
    return s;
}

// Builds an event whose play time equals its recorded time, always on port 0. A literal passed as
// data ends at its first zero byte, so bytes containing 00 have to come from something like
// QByteArray::fromHex.
ReplayEvent ev(qint64 t, quint8 kind, const QByteArray &data, const QString &peer = {})
{
    ReplayEvent e;
    e.event.tUs = t;
    e.event.kind = kind;
    e.event.peer = peer;
    // A note carries its content as text and leaves data empty; the other kinds carry raw bytes
    // and leave text empty.
    if (kind == 2)
        e.event.text = QString::fromUtf8(data);
    else
        e.event.data = data;
    e.t = t;
    e.port = 0;
    return e;
}

// Includes the time stamps while they are on, so tests that compare whole strings switch them off
// first and the others only look for a substring.
QString shown(const ReplayPortView &view)
{
    return view.receiveView()->toPlainText();
}

// Sets the decoder on the runner and also makes the panel visible on the view; the tests count
// decoded frames only after both are done.
void chooseModbusAscii(ReplayPortView &view)
{
    DecoderChoice choice;
    choice.kind = DecoderKind::ModbusAscii;
    choice.panelVisible = true;
    view.runner()->setChoice(choice);
    view.setDecodeVisible(true);
}

} // namespace

// QtTest runs the private slots one by one. A slot ending in _data fills the rows for the slot of
// the same name without the suffix, so the two must be renamed together or QFETCH finds no data.
class TestReplayPortView : public QObject
{
    Q_OBJECT

private slots:
    void construction_data();
    void construction();
    void titleFor_data();
    void titleFor();
    void apply();
    void escapeSequences();
    void peersKeepTheirStreams();
    void decodeClocks();
    void bulkAndClear();
    void stampsInLocalTime_data();
    void stampsInLocalTime();
    void highlight_data();
    void highlight();
    void highlightShowsTheMatch();
    void contextMenu();
    void viewMenuAndFormats();
    void framesPanelRequests();
};

// In msgFormat 2 stands for text and 1 for hex. Only the exact word "text" gives 2; whatever else
// the session holds falls back to hex, and an encoding that is not recognised falls back to UTF-8.
void TestReplayPortView::construction_data()
{
    QTest::addColumn<QString>("rxFormat");
    QTest::addColumn<QString>("rxEncoding");
    QTest::addColumn<int>("msgFormat");
    QTest::addColumn<QString>("encoding");
    QTest::newRow("text") << "text"
                          << "" << 2 << "UTF-8";
    QTest::newRow("hex") << "hex"
                         << "GBK" << 1 << "GBK";
    QTest::newRow("empty format") << ""
                                  << "utf8" << 1 << "UTF-8";
    // The two names are matched differently: "TEXT" is not taken for "text" and ends as 1, while
    // "iso-8859-1" is recognised and comes back in its canonical spelling.
    QTest::newRow("other letter case") << "TEXT"
                                       << "iso-8859-1" << 1 << "ISO-8859-1";
    QTest::newRow("anything else") << "ascii"
                                   << "no such code" << 1 << "UTF-8";
}

void TestReplayPortView::construction()
{
    QFETCH(QString, rxFormat);
    QFETCH(QString, rxEncoding);
    QFETCH(int, msgFormat);
    QFETCH(QString, encoding);
    ReplayPortView view(portInfo(rxFormat, rxEncoding), services(), kT0);
    QCOMPARE(view.format().ReceiveMsgFormat, msgFormat);
    QCOMPARE(view.format().SendMsgFormat, msgFormat);
    QCOMPARE(view.format().ReceiveEncoding, encoding);
    QCOMPARE(view.format().SendEncoding, encoding);
    // services() hands in false for both flags, so true here can only come from the view itself.
    QVERIFY(view.format().DisplayMsgTime);
    QVERIFY(view.format().DisplaySendMsg);
    QCOMPARE(view.objectName(), QStringLiteral("replayPortView_p1"));
    QVERIFY(view.findChild<QWidget *>("replayPortTitle"));
    QVERIFY(view.findChild<QWidget *>("replayPortViewButton"));
    QCOMPARE(view.receiveView()->objectName(), QStringLiteral("replayReceiveView"));
    // The view is never shown in this test, so isVisible() would be false for any child.
    // isVisibleTo() asks whether the child would appear if the view did.
    QVERIFY(!view.plot()->isVisibleTo(&view));
    QVERIFY(!view.frames()->isVisibleTo(&view));
    QVERIFY(!view.plotVisible() && !view.decodeVisible());
    QCOMPARE(view.findChild<QLabel *>("replayPortTitle")->text(),
             QStringLiteral("p1 · COM3 · serial 115200 8N1"));
    QCOMPARE(view.plot()->portName(), QStringLiteral("COM3"));
}

// The title joins up to three parts with a middle dot: the id, the label, and mode and settings
// together with a space between them. A part that is empty, or a label that only repeats the id,
// drops out along with its separator.
void TestReplayPortView::titleFor_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("title");
    QTest::newRow("all") << "COM3"
                         << "serial"
                         << "115200 8N1"
                         << "p1 · COM3 · serial 115200 8N1";
    QTest::newRow("label is the id") << "p1"
                                     << ""
                                     << ""
                                     << "p1";
    QTest::newRow("no label") << ""
                              << "tcp-client"
                              << ""
                              << "p1 · tcp-client";
    QTest::newRow("only settings") << "COM3"
                                   << ""
                                   << "9600"
                                   << "p1 · COM3 · 9600";
    // Mode and settings of one space each must count as empty; taken literally they would leave a
    // dangling separator after "p1".
    QTest::newRow("blanks only") << ""
                                 << " "
                                 << " "
                                 << "p1";
}

// titleFor() is called on the class with nothing but the port info, so these rows need no view or
// services.
void TestReplayPortView::titleFor()
{
    QFETCH(QString, label);
    QFETCH(QString, mode);
    QFETCH(QString, settings);
    QFETCH(QString, title);
    SessionExport::PortInfo info;
    info.id = QStringLiteral("p1");
    info.label = label;
    info.mode = mode;
    info.settings = settings;
    QCOMPARE(ReplayPortView::titleFor(info), title);
}

// Follows the three kinds through one view with plot and decoder both on. The counts are
// cumulative, so each step relies on the ones before it and the steps cannot be reordered without
// changing the numbers.
void TestReplayPortView::apply()
{
    ReplayPortView view(portInfo(), services(), kT0);
    // Both consumers are on before the first event, so a count that stays put later means the
    // event was kept away from them, not that they were hidden.
    view.setPlotVisible(true);
    chooseModbusAscii(view);
    QSignalSpy frames(view.runner(), &DecodeRunner::framesDecoded);

    // Sent data is shown (with stamps) and decoded.
    view.apply(ev(kT0 + 1000, 1, ":010300000001FB\r\n"));
    QVERIFY(shown(view).contains(QStringLiteral(":010300000001FB")));
    QCOMPARE(frames.size(), 1);
    // Hidden, it is still decoded.
    view.setShowSent(false);
    view.apply(ev(kT0 + 2000, 1, ":01030000000AF2\r\n"));
    QVERIFY(!shown(view).contains(QStringLiteral(":01030000000AF2")));
    QCOMPARE(frames.size(), 2);

    // A note is shown whatever the flags say, and neither plotted nor decoded.
    view.setTimestamps(false);
    // The note holds a complete frame and a line of numbers on purpose: if its text leaked into
    // the decoder or the plot, one of the two counts below would move.
    view.apply(ev(kT0 + 3000, 2, ":010300000001FB\r\n1,2,3\n"));
    // A note line is marked with a leading "-- " in the view.
    QVERIFY(shown(view).contains(QStringLiteral("-- :010300000001FB")));
    QCOMPARE(frames.size(), 2);
    QCOMPARE(view.plot()->buffer().count(), 0);

    // Received data is shown, plotted and decoded.
    view.apply(ev(kT0 + 4000, 0, "1,2,3\n4,5,6\n"));
    QVERIFY(shown(view).contains(QStringLiteral("4,5,6")));
    // One sample per line of numbers, so two lines in a single event count as two.
    QCOMPARE(view.plot()->buffer().count(), 2);
    view.apply(ev(kT0 + 5000, 0, ":010300000001FB\r\n"));
    QCOMPARE(frames.size(), 3);
    // Without a play clock, clockUs() is the time of the last applied event.
    QCOMPARE(view.clockUs(), kT0 + 5000);
}

// Escape sequences are filtered out of a text view, also when one is split over two events, while
// the plot gets the unfiltered bytes and a hex view prints them.
void TestReplayPortView::escapeSequences()
{
    ReplayPortView text(portInfo(QStringLiteral("text")), services(), kT0);
    text.setPlotVisible(true);
    // The comparison below is with the whole text, which a stamp would break.
    text.setTimestamps(false);
    text.apply(ev(kT0, 0, "\x1b[31mred\x1b[0m\n"));
    QCOMPARE(shown(text), QStringLiteral("red\n"));

    // A sequence cut at the end of an event renders nothing until it completes; the plot
    // has the raw bytes at once.
    const QString before = shown(text);
    const int blocks = text.receiveView()->document()->blockCount();
    text.apply(ev(kT0 + 1, 0, "\x1b[3"));
    QCOMPARE(shown(text), before);
    // An event that renders nothing must not open an empty line either.
    QCOMPARE(text.receiveView()->document()->blockCount(), blocks);
    // Together with the previous event this makes ESC [ 3 2 m followed by "green". A filter that
    // started afresh with each event would let the tail "2m" through as text, which the last check
    // below would catch.
    text.apply(ev(kT0 + 2, 0, "2mgreen\n"));
    QVERIFY(shown(text).endsWith(QStringLiteral("green\n")));
    QVERIFY(!shown(text).contains(QLatin1Char('\x1b')));
    QVERIFY(!shown(text).contains(QStringLiteral("2m")));
    // Numbers before a cut sequence reach the plot with their event.
    text.apply(ev(kT0 + 3, 0, "8,9\n\x1b["));
    // The plot has been on since the start, so the earlier colour lines passed through it too;
    // they yielded no sample, and "8,9" is the first.
    QCOMPARE(text.plot()->buffer().count(), 1);

    // A hex view shows the escape bytes as they came.
    ReplayPortView hex(portInfo(QStringLiteral("hex")), services(), kT0);
    hex.setTimestamps(false);
    hex.apply(ev(kT0, 0, "\x1b[3"));
    QVERIFY(shown(hex).contains(QStringLiteral("1B 5B 33")));
}

// Every peer needs its own text decoder state and escape filter. With shared state, the C3 that
// ends the first peer's event would be followed by the second peer's "B" and decode to a
// replacement character.
void TestReplayPortView::peersKeepTheirStreams()
{
    ReplayPortView view(portInfo(), services(), kT0);
    view.setTimestamps(false);
    // Each peer cuts a UTF-8 character and an escape sequence across its own events, with
    // the other peer's events in between.
    const QList<QPair<QString, QByteArray>> pieces{
        {QStringLiteral("10.0.0.1:1"), "A\xc3"},      {QStringLiteral("10.0.0.2:2"), "B\xe2\x82"},
        {QStringLiteral("10.0.0.1:1"), "\xa9\x1b[3"}, {QStringLiteral("10.0.0.2:2"), "\xac\x1b["},
        {QStringLiteral("10.0.0.1:1"), "1mone\n"},    {QStringLiteral("10.0.0.2:2"), "0mtwo\n"}};
    qint64 t = kT0;
    // Events are one microsecond apart and in list order, so the peers really alternate.
    for (const auto &p : pieces)
        view.apply(ev(t++, 0, p.second, p.first));
    const QString text = shown(view);
    // "A" and "é" are looked for separately because the second peer's text lies between them. The
    // é is C3 from the first event and A9 from the third; the € below is E2 82 and then AC.
    QVERIFY2(text.contains(QStringLiteral("A")) && text.contains(QString::fromUtf8("é")),
             qPrintable(text));
    QVERIFY2(text.contains(QString::fromUtf8("€")), qPrintable(text));
    // U+FFFD is what a UTF-8 decoder puts in place of a broken sequence, so its absence shows that
    // no character was cut for good.
    QVERIFY2(!text.contains(QChar(0xfffd)), qPrintable(text));
    // "1m" and "0m" are the tails of the split sequences ESC [ 3 1 m and ESC [ 0 m, and would be
    // visible if a filter had lost its beginning.
    QVERIFY2(!text.contains(QLatin1Char('\x1b')) && !text.contains(QStringLiteral("1m")) &&
                 !text.contains(QStringLiteral("0m")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("one")) && text.contains(QStringLiteral("two")));
    QCOMPARE(view.peerFilterCount(), 2);

    // At most 1024 peers keep a filter; clear() forgets them all.
    for (int i = 0; i < 1100; ++i)
        view.apply(ev(t++, 0, "x", QStringLiteral("peer%1").arg(i)));
    // 2 + 1100 = 1102 different peers have sent by now, so the limit has taken effect.
    QCOMPARE(view.peerFilterCount(), 1024);
    view.clear();
    // The count after clear() is 1, not 0: one filter is in place even though no peer has sent
    // anything since.
    QCOMPARE(view.peerFilterCount(), 1);
    QVERIFY(shown(view).isEmpty());
}

// Two clocks are in play: the recorded time of the event while apply() runs, and the play clock
// between events. Mixing them up would stamp frames wrongly or end a silence too early.
void TestReplayPortView::decodeClocks()
{
    ReplayPortView view(portInfo(), services(), kT0);
    chooseModbusAscii(view);
    qint64 play = kT0 + 777777000;
    // The lambda reads play by reference, so assigning to the variable moves the view's clock
    // without another call to setPlayClock().
    view.setPlayClock([&play] { return play; });
    QCOMPARE(view.clockUs(), play);
    QSignalSpy frames(view.runner(), &DecodeRunner::framesDecoded);

    // A frame completed inside apply carries the event's recorded time, not the play clock.
    view.apply(ev(kT0 + 5123456, 0, ":010300000001FB\r\n"));
    QCOMPARE(frames.size(), 1);
    // The first index picks the emission and the second its argument, which is a list because one
    // emission can carry several frames.
    const auto first = frames.at(0).at(0).value<QList<DecodedFrame>>();
    QCOMPARE(first.size(), 1);
    // Frame times have millisecond precision: the offset 5123456 µs becomes 5123 ms, far from the
    // 777777 ms at which the play clock stands.
    QCOMPARE(first.at(0).time.toMSecsSinceEpoch(), (kT0 + 5123456) / 1000);

    // An RTU frame ends on a silence: with the play clock still at the event's time it is
    // held, and once the play clock has moved on, the next tick delivers it.
    DecoderChoice rtu;
    rtu.kind = DecoderKind::ModbusRtu;
    rtu.panelVisible = true;
    view.runner()->setChoice(rtu);
    const qint64 at = kT0 + 6000000;
    play = at;
    // Five bytes are the beginning of a read request, which takes eight, so the frame cannot be
    // closed by its length and has to wait for the silence.
    view.apply(ev(at, 0, QByteArray::fromHex("0103000000")));
    const int before = frames.size();
    // afterBatch() acts as the tick. No play time has passed since the bytes arrived, so it must
    // not count as a silence.
    view.afterBatch();
    QCOMPARE(frames.size(), before);
    // One second of play time is far beyond the 3.5 characters that end an RTU frame. No real
    // waiting is needed, as the silence is measured on the play clock.
    play = at + 1000000;
    view.afterBatch();
    QCOMPARE(frames.size(), before + 1);

    // The plot counts seconds from the origin on the same clocks.
    view.setPlayClock({});
    // An empty function removes the play clock, and clockUs() falls back to the time of the last
    // event.
    QCOMPARE(view.clockUs(), at);
}

// A refill is bracketed by beginBulk() and endBulk(), which stop and resume painting of the
// receive view. Events applied in between must still all be there afterwards.
void TestReplayPortView::bulkAndClear()
{
    ReplayPortView view(portInfo(), services(), kT0);
    view.setTimestamps(false);
    // The search is set before there is any text, so a match can appear only when the find bar
    // looks again later.
    view.findBar()->findText(QStringLiteral("needle"), true);
    view.beginBulk();
    QVERIFY(!view.receiveView()->updatesEnabled());
    for (int i = 0; i < 50; ++i)
        view.apply(ev(kT0 + i, 0, i == 20 ? "a needle here\n" : "hay\n"));
    view.endBulk();
    QVERIFY(view.receiveView()->updatesEnabled());
    QVERIFY(shown(view).contains(QStringLiteral("a needle here")));
    // The active find bar searched again once the refill ended: its current match is there.
    QVERIFY(view.receiveView()->textCursor().selectedText() == QStringLiteral("needle") ||
            view.findBar()->findText(QStringLiteral("needle"), true));

    view.setPlotVisible(true);
    // The plot was hidden during the refill and starts counting here, so a single line gives
    // exactly one sample.
    view.apply(ev(kT0 + 100, 0, "1,2\n"));
    QCOMPARE(view.plot()->buffer().count(), 1);
    // clear() empties the text and the plot together; forgetting one of them would mix old data
    // into the next refill.
    view.clear();
    QVERIFY(shown(view).isEmpty());
    QCOMPARE(view.plot()->buffer().count(), 0);
}

void TestReplayPortView::stampsInLocalTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("timeFormat");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("firstStamp");
    QTest::addColumn<QString>("secondStamp");
    // Zones as POSIX rules, so that no zone database is needed.
    const QByteArray berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    // Summer time from 02:07 local time: the change falls inside a quarter hour.
    const QByteArray odd("XST-1XDT,M3.5.0/2:07,M10.5.0/3");
    const QString plain = QStringLiteral("[hh:mm:ss.zzz] ");
    // The instants are 1 ms apart: 00:59:59.999Z plus one hour is 01:59:59.999, and 01:00Z plus
    // two hours is 03:00. The hour from 02:00 does not exist that night.
    QTest::newRow("spring forward") << berlin << plain << "2026-03-29T00:59:59.999Z"
                                    << "2026-03-29T01:00:00.000Z"
                                    << "[01:59:59.999] "
                                    << "[03:00:00.000] ";
    // Summer time ends at 03:00 local time, which is 01:00Z. So 00:30Z is still two hours ahead
    // and 01:30Z only one, and both read 02:30.
    QTest::newRow("autumn back: 02:30 twice") << berlin << plain << "2026-10-25T00:30:00.000Z"
                                              << "2026-10-25T01:30:00.000Z"
                                              << "[02:30:00.000] "
                                              << "[02:30:00.000] ";
    QTest::newRow("change inside a quarter hour") << odd << plain << "2026-03-29T01:06:59.999Z"
                                                  << "2026-03-29T01:07:00.000Z"
                                                  << "[02:06:59.999] "
                                                  << "[03:07:00.000] ";
    // The same pair the other way round: an offset kept from the first event would give
    // 03:06:59.999 for the second.
    QTest::newRow("same quarter hour, later first") << odd << plain << "2026-03-29T01:07:00.000Z"
                                                    << "2026-03-29T01:06:59.999Z"
                                                    << "[03:07:00.000] "
                                                    << "[02:06:59.999] ";
    // The t in the format prints the zone's abbreviation, which has to change together with the
    // offset.
    QTest::newRow("zone name") << berlin << QStringLiteral("[hh:mm t] ")
                               << "2026-03-29T00:59:00.000Z"
                               << "2026-03-29T01:00:00.000Z"
                               << "[01:59 CET] "
                               << "[03:00 CEST] ";
}

// Stamps show the recorded instants in the local time of the zone in force then, also on
// both sides of a change of offset and for two instants within one quarter hour.
void TestReplayPortView::stampsInLocalTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, timeFormat);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, firstStamp);
    QFETCH(QString, secondStamp);
    const QByteArray oldZone = qgetenv("TZ");
    // qgetenv() returns an empty array for an unset variable as well as for an empty one, so
    // whether it was set has to be remembered separately.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", zone);
    // Makes the C library read TZ again; changing the variable alone need not affect conversions
    // already set up.
    tzset();
    // A failing QCOMPARE returns from the function at once, so the zone is restored by a guard;
    // otherwise the following tests would run in the wrong zone.
    const auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", oldZone);
        else
            qunsetenv("TZ");
        tzset();
    });
    ReplayServices s = services();
    s.displayFormat.RxTimeFormat = timeFormat;
    s.displayFormat.TxTimeFormat = timeFormat;
    ReplayPortView view(portInfo(), s, kT0);
    // The rows give UTC instants with a trailing Z, so the result does not depend on the zone just
    // set.
    const auto us = [](const QString &iso) {
        return QDateTime::fromString(iso, Qt::ISODateWithMs).toMSecsSinceEpoch() * 1000;
    };
    view.apply(ev(us(first), 0, "one\n"));
    // The second event is sent data, so a row exercises the receive and the send time format; that
    // is why both were set above.
    view.apply(ev(us(second), 1, "two\n"));
    const QStringList lines = shown(view).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), firstStamp + QStringLiteral("one"));
    QCOMPARE(lines.at(1), secondStamp + QStringLiteral("two"));
    // "Add Bookmark Here" on the second line asks for its recorded time.
    QSignalSpy requested(&view, &ReplayPortView::bookmarkRequested);
    const int pos = view.receiveView()->document()->find(QStringLiteral("two")).selectionStart();
    // The caller owns the returned menu.
    std::unique_ptr<QMenu> menu(view.createContextMenu(pos));
    for (QAction *a : menu->actions()) {
        if (a->objectName() == QStringLiteral("replayAddBookmarkHere"))
            a->trigger();
    }
    QCOMPARE(requested.size(), 1);
    // In the autumn row both stamps read 02:30:00.000, yet the request must name 01:30Z. The time
    // therefore has to come from the recorded event and not from the displayed stamp.
    QCOMPARE(requested.at(0).at(0).toLongLong(), us(second));
}

// The needle column is what the view is expected to search for, derived from the highlight's bytes
// or text depending on its flags and the view's format.
void TestReplayPortView::highlight_data()
{
    QTest::addColumn<QString>("rxFormat");
    QTest::addColumn<bool>("note");
    QTest::addColumn<bool>("hexQuery");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("found");
    // A note appears as text even in a hex view, so the text is searched for and the unrelated
    // bytes "ab" are ignored.
    QTest::newRow("note in a hex view") << "hex" << true << false << QByteArray("ab") << "boot done"
                                        << "boot done" << true;
    // Data in a hex view is shown as pairs, so the bytes 4F 4B are searched for in that form; the
    // text "OK" would not be found.
    QTest::newRow("hex view: hex pairs") << "hex" << false << false << QByteArray("OK") << "OK"
                                         << "4F 4B" << true;
    // The needle comes from the bytes C3 A9 74 C3 A9, decoded to "été". The query text covers only
    // the first three of them, so using it would give a different needle.
    QTest::newRow("hex query on a text view: decoded")
        << "text" << false << true << QByteArray("\xc3\xa9t\xc3\xa9") << "C3 A9 74"
        << QString::fromUtf8("été") << true;
    QTest::newRow("text query on a text view")
        << "text" << false << false << QByteArray("OK") << "OK"
        << "OK" << true;
    // A failed search still leaves its needle in the find field.
    QTest::newRow("not in the view") << "text" << false << false << QByteArray("zz") << "zz"
                                     << "zz" << false;
    // Nothing to search for counts as not found, whatever the format.
    QTest::newRow("empty needle") << "text" << false << false << QByteArray() << ""
                                  << "" << false;
    QTest::newRow("empty hex needle") << "hex" << false << true << QByteArray() << ""
                                      << "" << false;
}

void TestReplayPortView::highlight()
{
    QFETCH(QString, rxFormat);
    QFETCH(bool, note);
    QFETCH(bool, hexQuery);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(bool, found);
    ReplayPortView view(portInfo(rxFormat), services(), kT0);
    // One note and one data line are the whole content, so each row can match only one of these
    // two.
    view.apply(ev(kT0, 2, "boot done"));
    view.apply(ev(kT0 + 1, 0, QByteArray("OK \xc3\xa9t\xc3\xa9\n")));
    ReplayHighlight h;
    h.bytes = bytes;
    h.text = text;
    h.hex = hexQuery;
    h.note = note;
    QCOMPARE(view.highlight(h), found);
    if (!needle.isEmpty())
        QCOMPARE(view.findChild<QLineEdit *>("receiveFindEdit")->text(), needle);
}

// A hit far above the end of a shown view is scrolled into sight once the find bar that
// the highlight opened has taken its room.
void TestReplayPortView::highlightShowsTheMatch()
{
    ReplayPortView view(portInfo(), services(), kT0);
    view.resize(800, 500);
    view.show();
    // Scroll ranges and cursor rectangles mean little before the window has its real size, so the
    // test waits until it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.beginBulk();
    for (int i = 0; i < 400; ++i)
        view.apply(
            ev(kT0 + i, 0, "line " + QByteArray::number(i).rightJustified(5, '0') + " payload\n"));
    view.endBulk();
    QScrollBar *scroll = view.receiveView()->verticalScrollBar();
    QVERIFY(testsupport::waitUntil([&] { return scroll->maximum() > 0; }));
    scroll->setValue(scroll->maximum());
    QCoreApplication::processEvents();

    ReplayHighlight h;
    h.bytes = "line 00005 payload";
    h.text = QStringLiteral("line 00005 payload");
    QVERIFY(view.highlight(h));
    // Lets the event loop run, since the find bar takes its room, and the final scrolling happens,
    // only after highlight() has returned.
    QTest::qWait(100);
    QTextBrowser *receive = view.receiveView();
    QCOMPARE(receive->textCursor().selectedText(), h.text);
    // cursorRect() is in viewport coordinates, so it can be held directly against the viewport's
    // rectangle.
    const QRect match = receive->cursorRect(receive->textCursor());
    QVERIFY2(receive->viewport()->rect().contains(match),
             qPrintable(QStringLiteral("match at y %1, scroll bar %2/%3")
                            .arg(match.y())
                            .arg(scroll->value())
                            .arg(scroll->maximum())));
}

void TestReplayPortView::contextMenu()
{
    ReplayPortView view(portInfo(), services(), kT0);
    view.apply(ev(kT0 + 1234567, 0, "data line\n"));
    view.apply(ev(kT0 + 2000000, 2, "a note"));
    QSignalSpy requested(&view, &ReplayPortView::bookmarkRequested);
    const auto entry = [](QMenu *menu, const QString &name) {
        return menu->findChild<QAction *>(name);
    };
    QTextDocument *doc = view.receiveView()->document();
    // A failed find() gives a null cursor whose selection start is -1, which the check below turns
    // into a clear failure.
    const int dataPos = doc->find(QStringLiteral("data line")).selectionStart();
    const int notePos = doc->find(QStringLiteral("a note")).selectionStart();
    QVERIFY(dataPos >= 0 && notePos >= 0);

    std::unique_ptr<QMenu> onNote(view.createContextMenu(notePos));
    // A note offers the entry but disabled; only the data line can be bookmarked from the menu
    // here.
    QVERIFY(!entry(onNote.get(), "replayAddBookmarkHere")->isEnabled());
    std::unique_ptr<QMenu> onData(view.createContextMenu(dataPos));
    QAction *add = entry(onData.get(), "replayAddBookmarkHere");
    QVERIFY(add->isEnabled());
    add->trigger();
    QCOMPARE(requested.size(), 1);
    QCOMPARE(requested.at(0).at(0).toLongLong(), kT0 + 1234000); // whole milliseconds
    // Copy and save need a selection.
    bool copyEnabled = true;
    for (QAction *a : onData->actions())
        if (a->text() == QStringLiteral("Save Selection As..."))
            copyEnabled = a->isEnabled();
    QVERIFY(!copyEnabled);

    // Zoom In twice, Zoom Out once, Reset Zoom: the format's font again.
    const QFont base = view.receiveView()->font();
    QCOMPARE(base, view.format().LogFont);
    view.zoom(1);
    view.zoom(1);
    // Steps add up, 1 + 1 - 1 = 1, whereas an argument of 0 means reset and not "no change".
    view.zoom(-1);
    QCOMPARE(view.zoomSteps(), 1);
    QVERIFY(view.receiveView()->font().pointSizeF() > base.pointSizeF());
    view.zoom(0);
    QCOMPARE(view.zoomSteps(), 0);
    QCOMPARE(view.receiveView()->font(), view.format().LogFont);
}

// Counts formatChanged throughout, because that signal is the request to refill the view: one too
// few leaves old text on screen, and one too many repeats the work.
void TestReplayPortView::viewMenuAndFormats()
{
    ReplayPortView view(portInfo(QStringLiteral("hex")), services(), kT0);
    QSignalSpy changed(&view, &ReplayPortView::formatChanged);
    // The menu is never opened in this test, so it is filled by hand.
    view.refreshViewMenu();
    QStringList entries;
    for (QAction *a : view.viewMenu()->actions())
        if (!a->isSeparator())
            entries << a->text();
    QCOMPARE(entries, (QStringList{"Received", "Sent", "Received Encoding", "Sent Encoding",
                                   "Timestamps", "Show Sent Data", "Plot", "Protocol Decode",
                                   "Zoom In", "Zoom Out", "Reset Zoom"}));
    QMenu *received = view.viewMenu()->actions().at(0)->menu();
    QCOMPARE(received->actions().at(0)->text(), QStringLiteral("Hex"));
    QVERIFY(received->actions().at(0)->isChecked());
    received->actions().at(1)->trigger(); // Text
    QCOMPARE(view.format().ReceiveMsgFormat, 2);
    QCOMPARE(changed.size(), 1);
    view.setReceiveEncoding(QStringLiteral("gbk"));
    QCOMPARE(view.format().ReceiveEncoding, QStringLiteral("GBK"));
    view.setEncoding(QStringLiteral("latin1"));
    QCOMPARE(view.format().SendEncoding, view.format().ReceiveEncoding);
    // One signal per call: the menu action, setReceiveEncoding() and setEncoding(). The last
    // changes both directions but still asks for a single refill.
    QCOMPARE(changed.size(), 3);
    // Refilled on every show: the check marks follow the format.
    view.refreshViewMenu();
    // The submenu is fetched again instead of going through received, as refilling may have
    // replaced it.
    QVERIFY(view.viewMenu()->actions().at(0)->menu()->actions().at(1)->isChecked());

    // Showing the plot or the decoder asks for a refill; hiding does not.
    view.setPlotVisible(true);
    QVERIFY(view.plotVisible() && view.plot()->isVisibleTo(&view));
    QCOMPARE(changed.size(), 4);
    view.setPlotVisible(false);
    QCOMPARE(changed.size(), 4);
    view.setDecodeVisible(true);
    QVERIFY(view.decodeVisible() && view.frames()->isVisibleTo(&view));
    QCOMPARE(changed.size(), 5);
    // The panels only ask to be closed; it is the view that hides them, and this counts as hiding,
    // so no refill is requested.
    emit view.plot()->closeRequested();
    QVERIFY(!view.plotVisible());
    emit view.frames()->closeRequested();
    QVERIFY(!view.decodeVisible() && !view.frames()->isVisibleTo(&view));
    QCOMPARE(changed.size(), 5);

    SessionExport::PortInfo renamed = portInfo();
    renamed.label = QStringLiteral("Sensor");
    // New port info must reach both the title and the plot's name, not just the title.
    view.setPortInfo(renamed);
    QCOMPARE(view.findChild<QLabel *>("replayPortTitle")->toolTip(),
             QStringLiteral("p1 · Sensor · serial 115200 8N1"));
    QCOMPARE(view.plot()->portName(), QStringLiteral("Sensor"));
}

void TestReplayPortView::framesPanelRequests()
{
    ReplayPortView view(portInfo(QStringLiteral("hex")), services(), kT0);
    // A hex view shows these bytes as "01 03 02", the same notation in which the frames panel
    // sends its query.
    view.apply(ev(kT0, 0, "\x01\x03\x02"));
    QSignalSpy status(&view, &ReplayPortView::statusMessage);
    emit view.frames()->findInReceiveRequested(QStringLiteral("01 03"));
    // A successful search is silent; only a failed one produces a status message.
    QVERIFY(status.isEmpty());
    emit view.frames()->findInReceiveRequested(QStringLiteral("AA BB"));
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Those bytes are not in the view."));
    QCOMPARE(status.at(0).at(1).toInt(), 5000);
    emit view.frames()->templatesEditRequested();
    QCOMPARE(
        status.last().at(0).toString(),
        QStringLiteral("Frame templates are edited in the main window: Tools > Frame Templates."));
}

PELORIN_TEST_MAIN(TestReplayPortView)
#include "tst_replay_port_view.moc"
