#include "replay/replay_window.h"

#include "replay_window_fixture.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QTableWidget>
#include <QTextBrowser>
#include <QtTest>

using namespace replaywindowfixture;

namespace {

bool waitForSearch(const ReplayWindow &w)
{
    return testsupport::waitUntil([&w] { return !w.searchRunning(); }, 20000);
}

// Runs one search from the find box and waits for its end.
void find(ReplayWindow &w, const QString &text, bool backward, bool hex = false,
          bool matchCase = false)
{
    w.findEdit()->setText(text);
    w.findChild<QCheckBox *>("replayFindHex")->setChecked(hex);
    w.findChild<QCheckBox *>("replayFindCase")->setChecked(matchCase);
    w.findInRecording(backward);
}

QString matchText(const ReplayWindow &w, qint64 t)
{
    return QStringLiteral("Match at %1.").arg(w.timeText(t, false));
}

} // namespace

class TestReplayWindowSearch : public QObject
{
    Q_OBJECT

private slots:
    void nextAndPrevious();
    void bookmarkOrHit_data();
    void bookmarkOrHit();
    void nothingEarlier();
    void splitMatch();
    void controlBytesInAText_data();
    void controlBytesInAText();
    void cancelAndBadInput();
    void hitWhilePlaying();
    void seenWhilePlaying();
    void encodingOfTheFirstPane();
};

// Next goes to the first match after the position, the next press on from the last hit; a
// changed case box starts again from the playhead; any other seek drops the last hit.
void TestReplayWindowSearch::nextAndPrevious()
{
    testsupport::TempFolder dir;
    Recording r(textPorts(2));
    const QByteArray texts[] = {"a Needle\n", "filler\n",   "needle b\n",
                                "filler\n",   "c needle\n", "filler\n"};
    for (int i = 0; i < 6; ++i)
        r.event(i % 2, kT0 + i * 1000LL, texts[i]);
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(r.write(dir.filePath("r.vynlog")), false, nullptr, true));
    find(w, "needle", false);
    QVERIFY(w.searchRunning());
    QCOMPARE(w.lastStatus(), QStringLiteral("Searching the recording..."));
    QVERIFY(waitForSearch(w));
    QCOMPARE(w.lastStatus(), matchText(w, kT0));
    QCOMPARE(w.position(), 1);
    QVERIFY(w.hasLastHit());
    QVERIFY(w.view(0)->receiveView()->textCursor().hasSelection());
    QCOMPARE(w.view(0)->receiveView()->textCursor().selectedText(), QStringLiteral("Needle"));
    find(w, "needle", false);
    QVERIFY(waitForSearch(w));
    QCOMPARE(w.position(), 3);
    QCOMPARE(w.lastStatus(), matchText(w, kT0 + 2000));
    // Backward continues from the last hit: the match before it.
    find(w, "needle", true);
    QVERIFY(waitForSearch(w));
    QCOMPARE(w.position(), 1);
    find(w, "needle", false);
    QVERIFY(waitForSearch(w));
    QCOMPARE(w.position(), 3);
    // Case on: starts from the playhead, so backward finds the hit at the position's event.
    find(w, "needle", true, false, true);
    QVERIFY(waitForSearch(w));
    QCOMPARE(w.position(), 3);
    QCOMPARE(w.lastHit().startOrdinal, 2);
    // A seek of any other kind drops the last hit.
    w.seekToOrdinal(5);
    QVERIFY(!w.hasLastHit());
    find(w, "needle", true, false, true);
    QVERIFY(waitForSearch(w));
    QCOMPARE(w.lastHit().startOrdinal, 4);
    find(w, "needle", false, false, true);
    QVERIFY(waitForSearch(w));
    QCOMPARE(w.lastStatus(), QStringLiteral("No more matches in the recording."));
    QCOMPARE(w.position(), 5);
}

void TestReplayWindowSearch::bookmarkOrHit_data()
{
    QTest::addColumn<qint64>("markT");
    QTest::addColumn<bool>("bookmarkWins");
    QTest::newRow("bookmark first") << kT0 + 2500 << true;
    QTest::newRow("tie") << kT0 + 4000 << false;
    QTest::newRow("hit first") << kT0 + 4500 << false;
}

// A bookmark whose name matches and lies before the data hit wins; a tie goes to the hit.
void TestReplayWindowSearch::bookmarkOrHit()
{
    QFETCH(qint64, markT);
    QFETCH(bool, bookmarkWins);
    testsupport::TempFolder dir;
    Recording r(textPorts(1));
    for (int i = 0; i < 8; ++i)
        r.event(0, kT0 + i * 1000LL, i == 4 ? "probe here\n" : "plain\n");
    r.bookmark("b1", markT, "the probe mark");
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(r.write(dir.filePath("r.vynlog")), false, nullptr, true));
    w.seekToOrdinal(2);
    find(w, "PROBE", false);
    QVERIFY(waitForSearch(w));
    if (bookmarkWins) {
        QCOMPARE(w.lastStatus(), QStringLiteral("Found in bookmark \"the probe mark\"."));
        QCOMPARE(w.playheadUs(), markT);
        // The next press goes on from the playhead at the bookmark.
        find(w, "PROBE", false);
        QVERIFY(waitForSearch(w));
    }
    QCOMPARE(w.lastStatus(), matchText(w, kT0 + 4000));
    QCOMPARE(w.position(), 5);
}

// Previous right after opening finds nothing, unless an earlier bookmark matches.
void TestReplayWindowSearch::nothingEarlier()
{
    testsupport::TempFolder dir;
    Recording r(textPorts(1));
    for (int i = 0; i < 4; ++i)
        r.event(0, kT0 + i * 1000LL, "word\n");
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(r.write(dir.filePath("r.vynlog")), false, nullptr, true));
    find(w, "word", true);
    QVERIFY(waitForSearch(w));
    QCOMPARE(w.lastStatus(), QStringLiteral("No more matches in the recording."));
    QCOMPARE(w.position(), 0);
}

// A match split over two events of one port: both are shown; on one screen line it is
// highlighted, across lines the message says so.
void TestReplayWindowSearch::splitMatch()
{
    testsupport::TempFolder dir;
    Recording r(textPorts(2));
    r.event(0, kT0, "abc spl").event(0, kT0 + 1000, "it def\n");
    r.event(1, kT0 + 2000, "half\n").event(1, kT0 + 3000, "way\n");
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(r.write(dir.filePath("r.vynlog")), false, nullptr, true));
    find(w, "split", false);
    QVERIFY(waitForSearch(w));
    QCOMPARE(w.position(), 2);
    QCOMPARE(w.lastHit().startOrdinal, 0);
    QCOMPARE(w.lastHit().endOrdinal, 1);
    QCOMPARE(w.lastStatus(), matchText(w, kT0 + 1000));
    QCOMPARE(w.view(0)->receiveView()->textCursor().selectedText(), QStringLiteral("split"));
    find(w, "half\nway", false);
    QVERIFY(waitForSearch(w));
    QCOMPARE(w.position(), 4);
    QCOMPARE(w.lastStatus(), QStringLiteral("Match at %1 (split across lines on screen).")
                                 .arg(w.timeText(kT0 + 3000, false)));
}

// A hex search in a text pane of a recording that holds control bytes: the pane shows them
// as boxes, and the hit is highlighted there as shown, on one line.
void TestReplayWindowSearch::controlBytesInAText_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("selected");
    QTest::newRow("bytes that are no text, then a control byte")
        << QByteArray("boot \xDE\xAD\xBE\xEF\x01 done\n") << "DE AD BE EF 01"
        << QStringLiteral("\u07AD\uFFFD\uFFFD\u25A1");
    QTest::newRow("control bytes between letters")
        << QByteArray("A\x02STX\x03\x7F\x85"
                      "B\n")
        << "02 53 54 58 03 7F" << QStringLiteral("\u25A1STX\u25A1\u25A1");
}

void TestReplayWindowSearch::controlBytesInAText()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, query);
    QFETCH(QString, selected);
    testsupport::TempFolder dir;
    Recording r(textPorts(1));
    r.event(0, kT0, "first\n").event(0, kT0 + 1000, data).event(0, kT0 + 2000, "last\n");
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(r.write(dir.filePath("r.vynlog")), false, nullptr, true));
    find(w, query, false, true);
    QVERIFY(waitForSearch(w));
    QCOMPARE(w.position(), 2);
    QCOMPARE(w.lastStatus(), matchText(w, kT0 + 1000));
    QCOMPARE(w.view(0)->receiveView()->textCursor().selectedText(), selected);
}

// Escape stops a running search without a jump; an empty box takes the focus; hex input
// that is not whole bytes is refused.
void TestReplayWindowSearch::cancelAndBadInput()
{
    testsupport::TempFolder dir;
    Recording r(textPorts(1));
    // More than one search slice.
    for (int i = 0; i < 6000; ++i)
        r.event(0, kT0 + i * 1000LL, QByteArray(1000, 'z'));
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(r.write(dir.filePath("r.vynlog")), false, nullptr, true));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.findEdit()->setText("absent");
    w.findEdit()->setFocus();
    QTest::keyClick(w.findEdit(), Qt::Key_Return);
    QVERIFY(w.searchRunning());
    QTRY_VERIFY_WITH_TIMEOUT(w.lastStatus().startsWith("Searching the recording... "), 20000);
    QTest::keyClick(w.findEdit(), Qt::Key_Escape);
    QVERIFY(!w.searchRunning());
    QCOMPARE(w.lastStatus(), QStringLiteral("Search cancelled."));
    QCOMPARE(w.position(), 0);

    w.findEdit()->clear();
    w.findInRecording(false);
    QVERIFY(!w.searchRunning());
    QVERIFY(w.findEdit()->hasFocus());
    QCOMPARE(w.lastStatus(), QStringLiteral("Search cancelled."));

    find(w, "4", false, true);
    QVERIFY(!w.searchRunning());
    QCOMPARE(w.lastStatus(), QStringLiteral("\"4\" is not hex: use byte pairs such as 48 65."));
    QCOMPARE(w.position(), 0);
}

// A hit found while playing: the panes jump there and playback goes on.
void TestReplayWindowSearch::hitWhilePlaying()
{
    testsupport::TempFolder dir;
    Recording r(textPorts(1));
    for (int i = 0; i < 50; ++i)
        r.event(0, kT0 + i * 100000LL, i == 30 ? "target\n" : "other\n");
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(r.write(dir.filePath("r.vynlog")), false, nullptr, true));
    w.play();
    find(w, "target", false);
    QVERIFY(waitForSearch(w));
    QCOMPARE(w.position(), 31);
    QVERIFY(w.playing());
    rig.now += 250000;
    QTRY_COMPARE_WITH_TIMEOUT(w.position(), 33, 10000);
}

// What a person sees while a loop plays: the bookmark list, the loop on the timeline and a
// hit highlighted in its pane (PELORIN_REPLAY_SCREENSHOT saves a picture of it).
void TestReplayWindowSearch::seenWhilePlaying()
{
    testsupport::TempFolder dir;
    Recording r(textPorts(3));
    for (int i = 0; i < 240; ++i) {
        const int p = i % 3;
        const QByteArray data = p == 0   ? "temp=" + QByteArray::number(20 + i % 9) + "\r\n"
                                : p == 1 ? "AT+CSQ\r\n"
                                         : "status ok " + QByteArray::number(i) + "\n";
        r.event(p, kT0 + i * 250000LL, i == 150 ? QByteArray("ALARM overheat\n") : data,
                p == 1 ? 1 : 0);
        if (i == 40)
            r.bookmark("b1", kT0 + i * 250000LL, "warm-up done");
        if (i == 170)
            r.bookmark("b2", kT0 + i * 250000LL, "after the alarm", "p1", "check the fan");
    }
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(r.write(dir.filePath("field-test.vynlog")), false, nullptr, true));
    w.resize(1200, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.bookmarkTable()->selectAll();
    w.toggleLoop(true);
    QVERIFY(w.loopOn());
    QVERIFY(w.playing());
    find(w, "ALARM", false);
    QVERIFY(waitForSearch(w));
    QVERIFY(w.playing());
    QCOMPARE(w.position(), 151);
    rig.now += 1000000;
    QTRY_VERIFY_WITH_TIMEOUT(w.position() >= 155, 10000);
    QVERIFY(w.bookmarkDock()->isVisible());
    QCOMPARE(w.bookmarkTable()->rowCount(), 2);
    QCOMPARE(w.view(0)->receiveView()->textCursor().selectedText(), QStringLiteral("ALARM"));
    QVERIFY(w.view(0)->receiveView()->toPlainText().contains("warm-up done"));
    QTest::qWait(100);
    const QByteArray shot = qgetenv("PELORIN_REPLAY_SCREENSHOT");
    if (!shot.isEmpty())
        QVERIFY(w.grab().save(QString::fromLocal8Bit(shot)));
}

// Typed text is looked for in the bytes of the first shown pane's receive encoding.
void TestReplayWindowSearch::encodingOfTheFirstPane()
{
    testsupport::TempFolder dir;
    QList<SessionExport::PortInfo> ports = textPorts(2);
    ports[0].rxEncoding = QStringLiteral("GB18030");
    Recording r(ports);
    // "温度" in GB18030 on p2, then in UTF-8 on p2.
    r.event(1, kT0, QByteArray("\xce\xc2\xb6\xc8\n"));
    r.event(1, kT0 + 1000, QByteArray("\xe6\xb8\xa9\xe5\xba\xa6\n"));
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(r.write(dir.filePath("r.vynlog")), false, nullptr, true));
    find(w, QString::fromUtf8("\xe6\xb8\xa9\xe5\xba\xa6"), false);
    QVERIFY(waitForSearch(w));
    QCOMPARE(w.lastHit().startOrdinal, 0);
    // With the first pane hidden, the second pane's UTF-8 decides.
    w.setPortShown(0, false);
    find(w, QString::fromUtf8("\xe6\xb8\xa9\xe5\xba\xa6"), false);
    QVERIFY(waitForSearch(w));
    QCOMPARE(w.lastHit().startOrdinal, 1);
}

QTEST_MAIN(TestReplayWindowSearch)
#include "tst_replay_window_search.moc"
