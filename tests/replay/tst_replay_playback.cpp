#include "replay/replay_window.h"

#include "port/settings_service.h"
#include "replay/replay_dialogs.h"
#include "replay/replay_engine.h"
#include "replay/replay_port_view.h"
#include "replay_fixture.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"

#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QFrame>
#include <QLabel>
#include <QAction>
#include <QItemSelectionModel>
#include <QTableWidget>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

using namespace replayfixture;

namespace {

constexpr qint64 kT0 = 1700000000000000;

QList<SessionExport::PortInfo> textPorts(int n)
{
    QList<SessionExport::PortInfo> list;
    for (int i = 1; i <= n; ++i) {
        SessionExport::PortInfo p = port(QStringLiteral("p%1").arg(i));
        p.rxFormat = p.txFormat = QStringLiteral("text");
        list << p;
    }
    return list;
}

// A window whose clock the test moves.
struct Rig
{
    qint64 now = 1000000;
    ReplayServices services()
    {
        ReplayServices s;
        s.displayFormat = SettingsService::defaultFormatSettings();
        s.clock = [this] { return now; };
        return s;
    }
};

QString paneText(const ReplayWindow &w, int port)
{
    return w.view(port)->receiveView()->toPlainText();
}

} // namespace

class TestReplayPlayback : public QObject
{
    Q_OBJECT

private slots:
    void seekRefill_data();
    void seekRefill();
    void playsToTheEnd();
    void continuesInNextPart_data();
    void continuesInNextPart();
    void fallingBehind();
    void pumpTakesTheTickBudget();
    void trimsTakeTurns();
    void bookmarksKeepTheirPlaceInTurns_data();
    void bookmarksKeepTheirPlaceInTurns();
    void seekShowsTheEnd_data();
    void seekShowsTheEnd();
    void stepping();
    void loopWraps();
    void closing_data();
    void closing();
    void goToTime_data();
    void goToTime();
    void portTitlesFollowThePosition();
    void loopFromSelection_data();
    void loopFromSelection();
    void reload();
    void reloadWithoutTheFile();
    void portShownLaterGetsItsHistory();
};

void TestReplayPlayback::seekRefill_data()
{
    QTest::addColumn<qint64>("ordinal");
    QTest::addColumn<bool>("fromLine");
    QTest::newRow("near the start") << qint64(10) << false;
    QTest::newRow("far in") << qint64(4500) << true;
    QTest::newRow("past the end") << qint64(99999) << true;
}

// A seek rebuilds the panes from a bounded stretch: the "from" line and bookmarks only from
// that stretch on; the engine keeps playing.
void TestReplayPlayback::seekRefill()
{
    QFETCH(qint64, ordinal);
    QFETCH(bool, fromLine);
    testsupport::TempFolder dir;
    QByteArray content = header(textPorts(1));
    for (int i = 0; i < 5000; ++i)
        content += eventLine(kT0 + i * 1000LL, "p1", 0,
                             "line" + QByteArray::number(i) + QByteArray(60, '.') + "\n");
    ReplayBookmark early{"b1", kT0 + 1000, {}, "early", {}};
    ReplayBookmark late{"b2", kT0 + 4490 * 1000LL, {}, "late", {}};
    content += Vynlog::bookmarksLine({early, late}, kT0).toUtf8() + "\n";
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(dir.writeFile("r.vynlog", content), false, nullptr, true));
    w.play();
    w.seekToOrdinal(ordinal);
    const qint64 expected = std::min<qint64>(ordinal, 5000);
    QCOMPARE(w.position(), expected);
    QVERIFY(w.playing());
    const QString text = paneText(w, 0);
    QCOMPARE(text.contains("-- Showing from"), fromLine);
    QVERIFY(text.contains("line" + QString::number(expected - 1) + "."));
    QVERIFY(!text.contains("line" + QString::number(expected) + "."));
    QCOMPARE(text.contains("early"), !fromLine);
    QCOMPARE(text.contains("late"), expected > 4490);
    if (fromLine)
        QVERIFY(!text.contains("line0."));
    QCOMPARE(w.playheadUs(), kT0 + (expected - 1) * 1000);
}

// Play, the end, and Play again from the start.
void TestReplayPlayback::playsToTheEnd()
{
    testsupport::TempFolder dir;
    QByteArray content = header(textPorts(2));
    for (int i = 0; i < 20; ++i)
        content += eventLine(kT0 + i * 100000LL, i % 2 ? "p2" : "p1", 0,
                             "ev" + QByteArray::number(i) + "\n");
    ReplayBookmark between{"b1", kT0 + 1050000, {}, "between", {}};
    content += Vynlog::bookmarksLine({between}, kT0).toUtf8() + "\n";
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(dir.writeFile("r.vynlog", content), false, nullptr, true));
    QCOMPARE(w.position(), 0);
    w.play();
    QVERIFY(w.playing());
    rig.now += 950000; // ten events are due
    QTRY_COMPARE_WITH_TIMEOUT(w.position(), 10, 10000);
    QVERIFY(w.playing());
    // The panes draw a tick's events in turns of a bounded length: on a busy machine what
    // does not fit in this turn is drawn in the next.
    QTRY_VERIFY_WITH_TIMEOUT(paneText(w, 1).contains("ev9"), 10000);
    QVERIFY(!paneText(w, 0).contains("ev10"));
    QCOMPARE(w.findChild<QLabel *>("replayEventLabel")->text(), QStringLiteral("event 10 of 20"));
    QVERIFY(!paneText(w, 0).contains("between"));
    // A bookmark between two events is printed once the playhead passes it.
    rig.now += 110000;
    QTRY_VERIFY_WITH_TIMEOUT(paneText(w, 0).contains("between"), 10000);
    QCOMPARE(w.position(), 11);
    QTRY_VERIFY_WITH_TIMEOUT(paneText(w, 1).contains("between"), 10000);
    rig.now += 5000000;
    QTRY_VERIFY_WITH_TIMEOUT(!w.playing(), 10000);
    QCOMPARE(w.lastStatus(), QStringLiteral("End of the recording."));
    QCOMPARE(w.position(), 20);
    QVERIFY(paneText(w, 1).contains("ev19"));
    w.play();
    QVERIFY(w.playing());
    QCOMPARE(w.position(), 0);
    w.pause();
    QVERIFY(!w.playing());
}

void TestReplayPlayback::continuesInNextPart_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("banner");
    QTest::newRow("exists") << "part2.vynlog" << true << true;
    QTest::newRow("missing") << "part3.vynlog" << false << false;
    QTest::newRow("outside the folder") << "../part2.vynlog" << true << false;
}

void TestReplayPlayback::continuesInNextPart()
{
    QFETCH(QString, next);
    QFETCH(bool, create);
    QFETCH(bool, banner);
    testsupport::TempFolder dir;
    QDir(dir.path()).mkdir("sub");
    QByteArray content = header(textPorts(1)) + eventLine(kT0, "p1", 0, "x\n") +
                         Vynlog::endLine(kT0 + 1, "size", next).toUtf8() + "\n";
    if (create)
        dir.writeFile(QStringLiteral("sub/") + next, header(textPorts(1)));
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(dir.writeFile("sub/part1.vynlog", content), false, nullptr, true));
    w.play();
    rig.now += 1000000;
    QTRY_VERIFY_WITH_TIMEOUT(!w.playing(), 10000);
    auto *frame = w.findChild<QFrame *>("replayContinueBanner");
    QVERIFY(frame);
    QCOMPARE(frame->isVisibleTo(&w), banner);
    if (banner) {
        QSignalSpy asked(&w, &ReplayWindow::openRequested);
        const QList<QLabel *> labels = frame->findChildren<QLabel *>();
        QVERIFY(!labels.isEmpty());
        QCOMPARE(labels.first()->text(), "This recording continues in " + next + ".");
    }
}

// Dense traffic due long ago at 1x: the window says it cannot keep up, and plays on.
void TestReplayPlayback::fallingBehind()
{
    testsupport::TempFolder dir;
    QByteArray content = header(textPorts(1));
    for (int i = 0; i < 20000; ++i)
        content += eventLine(kT0 + i * 500LL, "p1", 0, "0123456789\n");
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(dir.writeFile("r.vynlog", content), false, nullptr, true));
    w.play();
    rig.now += 9000000;
    QTRY_COMPARE_WITH_TIMEOUT(w.lastStatus(),
                              QStringLiteral("Replay cannot keep up at 1x; showing as fast as it "
                                             "can."),
                              10000);
    QVERIFY(w.position() > 0);
    QVERIFY(w.position() < 20000);
}

// At Fastest, every pump hands over the engine's whole tick budget while events wait: 256
// KiB of data, here 256 events of 1 KiB, and every event still arrives in order.
void TestReplayPlayback::pumpTakesTheTickBudget()
{
    testsupport::TempFolder dir;
    QByteArray content = header(textPorts(1));
    for (int i = 0; i < 2048; ++i)
        content += eventLine(kT0 + i, "p1", 0, QByteArray(1023, 'a' + i % 26) + "\n");
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(dir.writeFile("r.vynlog", content), false, nullptr, true));
    w.setSpeed(0);
    QList<qint64> positions;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { positions << w.position(); });
    probe.start(1);
    w.play();
    QTRY_VERIFY_WITH_TIMEOUT(!w.playing(), 60000);
    probe.stop();
    QCOMPARE(w.position(), 2048);
    QCOMPARE(w.lastStatus(), QStringLiteral("End of the recording."));
    // The probe ran between pumps: the file took several, each of the full budget.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    QVERIFY2(positions.size() > 3, qPrintable(QString::number(positions.size())));
    for (qint64 position : std::as_const(positions))
        QVERIFY2(position % 256 == 0, qPrintable(QString::number(position)));
}

// Panes fed side by side outgrow their display buffers together; each trims in a turn of the
// event loop of its own, none in the same turn as another pane or a pump, and every trim
// keeps the newest lines.
void TestReplayPlayback::trimsTakeTurns()
{
    testsupport::TempFolder dir;
    QByteArray content = header(textPorts(4));
    const int events = 1200;
    for (int i = 0; i < events; ++i)
        content += eventLine(kT0 + i * 1000LL, QStringLiteral("p%1").arg(i % 4 + 1), 0,
                             "ev" + QByteArray::number(i) + QByteArray(40, '.') + "\n");
    Rig rig;
    ReplayServices services = rig.services();
    const int budget = 3000;
    services.displayFormat.DisplayBufferSize = budget;
    ReplayWindow w(services);
    QVERIFY(w.openFile(dir.writeFile("r.vynlog", content), false, nullptr, true));

    // Every turn that can trim (a pump, a deferred trim) counts up once it has run.
    int turn = 0;
    for (QTimer *t : w.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        QObject::connect(t, &QTimer::timeout, &w, [&turn] { ++turn; });
    QList<QPair<int, int>> trims; // (turn, pane)
    for (int i = 0; i < 4; ++i) {
        QObject::connect(w.view(i)->receiveView()->document(), &QTextDocument::contentsChange, &w,
                         [&trims, &turn, i](int from, int removed, int added) {
                             if (from == 0 && removed > 0 && added == 0)
                                 trims.append({turn, i});
                         });
    }
    w.setSpeed(0);
    w.play();
    QTRY_VERIFY_WITH_TIMEOUT(!w.playing(), 60000);
    QCOMPARE(w.position(), events);
    for (int i = 0; i < 4; ++i)
        QTRY_VERIFY(!w.view(i)->overBudget());

    QVERIFY2(trims.size() >= 8, qPrintable(QString::number(trims.size())));
    QSet<int> panes;
    for (int k = 0; k < trims.size(); ++k) {
        panes.insert(trims.at(k).second);
        if (k > 0)
            QVERIFY2(trims.at(k).first != trims.at(k - 1).first,
                     qPrintable(QStringLiteral("two trims in turn %1").arg(trims.at(k).first)));
    }
    QCOMPARE(panes.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QString text = paneText(w, i);
        QVERIFY(text.size() <= budget);
        QVERIFY(!text.contains(QStringLiteral("ev%1.").arg(i)));
        QVERIFY(text.trimmed().endsWith(QStringLiteral("ev%1").arg(events - 4 + i) +
                                        QString(40, QLatin1Char('.'))));
    }
}

// The panes show a pump's events in turns of their own, after the pump has read them all,
// a pane's share in parts when it takes long; the line of a bookmark still stands between
// the events around its time in each pane it belongs to, and one of a single port only in
// that port's pane.
void TestReplayPlayback::bookmarksKeepTheirPlaceInTurns_data()
{
    QTest::addColumn<qint64>("turnNs");
    QTest::newRow("a pane's share in one turn") << ReplayWindow::kRenderTurnNs;
    QTest::newRow("one event or line a turn") << qint64(0);
}

void TestReplayPlayback::bookmarksKeepTheirPlaceInTurns()
{
    QFETCH(qint64, turnNs);
    testsupport::TempFolder dir;
    QByteArray content = header(textPorts(4));
    const int events = 800;
    for (int i = 0; i < events; ++i)
        content += eventLine(kT0 + i * 1000LL, QStringLiteral("p%1").arg(i % 4 + 1), 0,
                             "ev" + QByteArray::number(i) + ";\n");
    const ReplayBookmark all{"b1", kT0 + 401 * 1000LL + 500, {}, "every pane", {}};
    const ReplayBookmark third{"b2", kT0 + 602 * 1000LL + 500, "p3", "third pane", {}};
    content += Vynlog::bookmarksLine({all, third}, kT0).toUtf8() + "\n";
    Rig rig;
    ReplayWindow w(rig.services());
    w.setRenderTurnNs(turnNs);
    QVERIFY(w.openFile(dir.writeFile("r.vynlog", content), false, nullptr, true));
    w.setSpeed(0);
    w.play();
    QTRY_VERIFY_WITH_TIMEOUT(!w.playing(), 60000);
    QCOMPARE(w.position(), events);
    const auto between = [&](int pane, const QString &name, int after) {
        const QString text = paneText(w, pane);
        int before = after;
        while (before % 4 != pane)
            --before;
        int next = after + 1;
        while (next % 4 != pane)
            ++next;
        const qsizetype line = text.indexOf(name);
        const qsizetype previous = text.indexOf(QStringLiteral("ev%1;").arg(before));
        const qsizetype following = text.indexOf(QStringLiteral("ev%1;").arg(next));
        QVERIFY2(line > previous && previous >= 0 && following > line,
                 qPrintable(QStringLiteral("pane %1: %2 at %3, ev%4 at %5, ev%6 at %7")
                                .arg(pane)
                                .arg(name)
                                .arg(line)
                                .arg(before)
                                .arg(previous)
                                .arg(next)
                                .arg(following)));
    };
    for (int pane = 0; pane < 4; ++pane) {
        between(pane, QStringLiteral("every pane"), 401);
        QCOMPARE(paneText(w, pane).contains(QStringLiteral("third pane")), pane == 2);
    }
    between(2, QStringLiteral("third pane"), 602);
}

void TestReplayPlayback::seekShowsTheEnd_data()
{
    QTest::addColumn<bool>("hex");
    QTest::newRow("text") << false;
    QTest::newRow("hex") << true;
}

// After a seek the panes show the end of their refill, the last event before the target
// included, in a window on screen once it has painted.
void TestReplayPlayback::seekShowsTheEnd()
{
    QFETCH(bool, hex);
    testsupport::TempFolder dir;
    QByteArray content = header(textPorts(2));
    for (int i = 0; i < 3000; ++i)
        content += eventLine(kT0 + i * 1000LL, i % 2 ? "p2" : "p1", 0,
                             "line" + QByteArray::number(i) + ";" + QByteArray(50, '.') + "\n");
    Rig rig;
    ReplayWindow w(rig.services());
    w.resize(900, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.openFile(dir.writeFile("r.vynlog", content), false, nullptr, true));
    for (int i = 0; i < 2; ++i)
        w.view(i)->setReceiveHex(hex);
    for (const qint64 target : {qint64(2001), qint64(40), qint64(2999)}) {
        w.seekToOrdinal(target);
        QCoreApplication::processEvents();
        for (int i = 0; i < 2; ++i) {
            // The last event of this pane before the target.
            const qint64 last = (target - 1) % 2 == i ? target - 1 : target - 2;
            QByteArray bytes = "line" + QByteArray::number(last) + ";";
            const QString needle =
                hex ? QString::fromLatin1(bytes.toHex(' ').toUpper()) : QString::fromLatin1(bytes);
            QTextBrowser *view = w.view(i)->receiveView();
            QScrollBar *bar = view->verticalScrollBar();
            QCOMPARE(bar->value(), bar->maximum());
            // What the viewport shows: from its top line to the end of the text.
            const QTextCursor top = view->cursorForPosition(QPoint(4, 4));
            const QString tail = view->document()->toPlainText().mid(top.block().position());
            QVERIFY2(tail.contains(needle), qPrintable(QStringLiteral("%1: %2").arg(needle, tail)));
        }
    }
}

// Steps skip hidden ports; two forwards then two backs come back to the same place.
void TestReplayPlayback::stepping()
{
    testsupport::TempFolder dir;
    QByteArray content = header(textPorts(5));
    // p5 is hidden (only the first four are shown at open).
    const char *order[] = {"p1", "p5", "p5", "p2", "p5", "p1", "p5"};
    for (int i = 0; i < 7; ++i)
        content += eventLine(kT0 + i * 1000LL, order[i], 0, "s" + QByteArray::number(i) + "\n");
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(dir.writeFile("r.vynlog", content), false, nullptr, true));
    QVERIFY(!w.portShown(4));
    w.stepBack();
    QCOMPARE(w.lastStatus(), QStringLiteral("At the start of the recording."));
    w.stepForward();
    QCOMPARE(w.position(), 1);
    w.stepForward(); // skips two events of p5
    QCOMPARE(w.position(), 4);
    QVERIFY(paneText(w, 1).contains("s3"));
    w.stepForward();
    QCOMPARE(w.position(), 6);
    w.stepBack();
    QCOMPARE(w.position(), 4);
    QVERIFY(!paneText(w, 0).contains("s5"));
    w.stepBack();
    QCOMPARE(w.position(), 1);
    QVERIFY(paneText(w, 0).contains("s0"));
    QVERIFY(!paneText(w, 1).contains("s3"));
    w.stepForward();
    w.stepForward();
    w.stepForward(); // only p5 is left
    QCOMPARE(w.lastStatus(), QStringLiteral("End of the recording."));
    QCOMPARE(w.position(), 7);
    w.setLoop(kT0, kT0 + 3000);
    w.goToStart();
    for (int i = 0; i < 3; ++i)
        w.stepForward();
    QCOMPARE(w.lastStatus(), QStringLiteral("End of the loop; Play goes round it again."));
}

void TestReplayPlayback::loopWraps()
{
    testsupport::TempFolder dir;
    QByteArray content = header(textPorts(1));
    for (int i = 0; i < 10; ++i)
        content += eventLine(kT0 + i * 100000LL, "p1", 0, "e" + QByteArray::number(i) + "\n");
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(dir.writeFile("r.vynlog", content), false, nullptr, true));
    w.setLoop(kT0 + 300000, kT0 + 600000);
    QVERIFY(w.loopOn());
    w.seekToPlayUs(kT0 + 300000);
    w.play();
    rig.now += 2000000;
    // The loop end wraps back to its start and plays on.
    QTRY_VERIFY_WITH_TIMEOUT(w.position() <= 4 && w.position() >= 3, 10000);
    QVERIFY(w.playing());
    QVERIFY(!paneText(w, 0).contains("e6"));
    w.setLoop(5, 5);
    QVERIFY(!w.loopOn());
    QCOMPARE(w.loopStartUs(), -1);
}

void TestReplayPlayback::closing_data()
{
    QTest::addColumn<bool>("withApp");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("cancel") << false << int(QMessageBox::Cancel) << false;
    QTest::newRow("discard") << false << int(QMessageBox::Discard) << true;
    QTest::newRow("save fails") << false << int(QMessageBox::Save) << false;
    QTest::newRow("save fails with the app") << true << int(QMessageBox::Save) << true;
    QTest::newRow("saved") << false << int(QMessageBox::Apply) << true;
}

void TestReplayPlayback::closing()
{
    QFETCH(bool, withApp);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    testsupport::TempFolder dir;
    const QString path =
        dir.writeFile("r.vynlog", header(textPorts(1)) + eventLine(kT0, "p1", 0, "x\n"));
    // Apply stands for a Save that succeeds; a Save of the file being recorded is refused.
    const bool saves = answer == QMessageBox::Apply;
    if (saves)
        answer = QMessageBox::Save;
    Rig rig;
    testsupport::FakePrompts prompts;
    ReplayServices services = rig.services();
    if (!saves)
        services.recordingPath = path;
    ReplayWindow w(services);
    QVERIFY(w.openFile(path, false, nullptr, false));
    const_cast<ReplayDocument *>(w.document())->bookmarks().add(kT0, {}, "m", {});
    w.setClosingWithApp(withApp);
    prompts.answerButton(QMessageBox::StandardButton(answer));
    QCloseEvent event;
    QCoreApplication::sendEvent(&w, &event);
    QCOMPARE(event.isAccepted(), closes);
    // A refused save shows its own box after the question.
    const bool refused = answer == QMessageBox::Save && !saves;
    QCOMPARE(prompts.calls().size(), refused ? 2 : 1);
    if (refused)
        QCOMPARE(prompts.calls().at(1).title, QStringLiteral("Save Bookmarks"));
    QCOMPARE(w.document()->bookmarks().dirty(), !saves);
    const auto &call = prompts.calls().first();
    QCOMPARE(call.text, QStringLiteral("Save the changes to the bookmarks of r.vynlog?"));
    QCOMPARE(call.buttons.testFlag(QMessageBox::Cancel), !withApp);

    // A quiet window never asks.
    ReplayWindow quiet(rig.services());
    QVERIFY(quiet.openFile(path, false, nullptr, true));
    const_cast<ReplayDocument *>(quiet.document())->bookmarks().add(kT0, {}, "m", {});
    QCloseEvent second;
    QCoreApplication::sendEvent(&quiet, &second);
    QVERIFY(second.isAccepted());
    QCOMPARE(prompts.calls().size(), refused ? 2 : 1);
}

void TestReplayPlayback::goToTime_data()
{
    QTest::addColumn<qint64>("spanUs");
    QTest::addColumn<QString>("format");
    QTest::newRow("one day") << qint64(3600) * 1000000 << "HH:mm:ss.zzz";
    QTest::newRow("across midnight") << qint64(48) * 3600 * 1000000 << "yyyy-MM-dd HH:mm:ss.zzz";
}

// The dialog offers the recording's range and the window seeks to the chosen time.
void TestReplayPlayback::goToTime()
{
    QFETCH(qint64, spanUs);
    QFETCH(QString, format);
    qputenv("TZ", "UTC");
    const qint64 start =
        QDateTime(QDate(2024, 3, 1), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch() * 1000;
    testsupport::TempFolder dir;
    QByteArray content = header(textPorts(1));
    for (int i = 0; i <= 10; ++i)
        content += eventLine(start + spanUs / 10 * i, "p1", 0, "g" + QByteArray::number(i) + "\n");
    Rig rig;
    testsupport::FakePrompts prompts;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(dir.writeFile("r.vynlog", content), false, nullptr, true));
    QString shown;
    qint64 minimum = 0;
    qint64 maximum = 0;
    prompts.answerDialog([&](QDialog *d) {
        auto *dialog = qobject_cast<GoToTimeDialog *>(d);
        if (!dialog)
            return int(QDialog::Rejected);
        shown = dialog->edit()->displayFormat();
        minimum = dialog->edit()->minimumDateTime().toMSecsSinceEpoch() * 1000;
        maximum = dialog->edit()->maximumDateTime().toMSecsSinceEpoch() * 1000;
        dialog->setPlayUs(start + spanUs / 10 * 5);
        return int(QDialog::Accepted);
    });
    w.goToTime();
    QCOMPARE(shown, format);
    QCOMPARE(minimum, start);
    QCOMPARE(maximum, start + spanUs);
    // Events before the chosen time are shown; the one at it is due next.
    QCOMPARE(w.position(), 5);
    QVERIFY(paneText(w, 0).contains("g4"));
    QVERIFY(!paneText(w, 0).contains("g5"));
    QCOMPARE(w.playheadUs(), start + spanUs / 10 * 5);
    prompts.answerDialog(int(QDialog::Rejected));
    w.goToTime();
    QCOMPARE(w.position(), 5);
}

// A port renamed at event 100 shows its old title before it and the new one from it, also
// after seeking back; a change of another port does not leak into it.
void TestReplayPlayback::portTitlesFollowThePosition()
{
    testsupport::TempFolder dir;
    const QList<SessionExport::PortInfo> list = textPorts(2);
    QByteArray content = header(list);
    for (int i = 0; i < 200; ++i) {
        if (i == 100) {
            SessionExport::PortInfo renamed = list.at(0);
            renamed.label = QStringLiteral("renamed");
            content += Vynlog::portLine(renamed, kT0 + i * 1000LL).toUtf8() + "\n";
        }
        if (i == 150) {
            SessionExport::PortInfo other = list.at(1);
            other.label = QStringLiteral("other");
            content += Vynlog::portLine(other, kT0 + i * 1000LL).toUtf8() + "\n";
        }
        content += eventLine(kT0 + i * 1000LL, i % 2 ? "p2" : "p1", 0, "x\n");
    }
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(dir.writeFile("r.vynlog", content), false, nullptr, true));
    QCOMPARE(w.document()->index().portChanges.size(), 2);
    const QString before = ReplayPortView::titleFor(list.at(0));
    w.seekToOrdinal(50);
    QCOMPARE(w.view(0)->portInfo().label, list.at(0).label);
    QCOMPARE(ReplayPortView::titleFor(w.view(0)->portInfo()), before);
    w.seekToOrdinal(100);
    QCOMPARE(w.view(0)->portInfo().label, QStringLiteral("renamed"));
    QCOMPARE(w.view(1)->portInfo().label, list.at(1).label);
    w.seekToOrdinal(200);
    QCOMPARE(w.view(1)->portInfo().label, QStringLiteral("other"));
    w.seekToOrdinal(50);
    QCOMPARE(w.view(0)->portInfo().label, list.at(0).label);
    QCOMPARE(w.view(1)->portInfo().label, list.at(1).label);
}

void TestReplayPlayback::loopFromSelection_data()
{
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<qint64>("start"); // -1: no loop
    QTest::addColumn<qint64>("end");
    // Bookmarks at 2, 5, 5 and 8 ms; the last event is at 12 ms.
    QTest::newRow("two") << QList<int>{0, 3} << kT0 + 2000 << kT0 + 8000;
    QTest::newRow("three") << QList<int>{3, 0, 1} << kT0 + 2000 << kT0 + 8000;
    QTest::newRow("one with a next") << QList<int>{0} << kT0 + 2000 << kT0 + 5000;
    QTest::newRow("the last one") << QList<int>{3} << kT0 + 8000 << kT0 + 12001;
    QTest::newRow("two at one time") << QList<int>{1, 2} << qint64(-1) << qint64(-1);
    QTest::newRow("none") << QList<int>{} << qint64(-1) << qint64(-1);
}

// The loop comes from the bookmark list's selection; without a usable one there is none.
void TestReplayPlayback::loopFromSelection()
{
    QFETCH(QList<int>, rows);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    testsupport::TempFolder dir;
    QByteArray content = header(textPorts(1));
    for (int i = 0; i <= 12; ++i)
        content += eventLine(kT0 + i * 1000LL, "p1", 0, "e" + QByteArray::number(i) + "\n");
    content += Vynlog::bookmarksLine({{"b1", kT0 + 2000, {}, "a", {}},
                                      {"b2", kT0 + 5000, {}, "b", {}},
                                      {"b3", kT0 + 5000, {}, "c", {}},
                                      {"b4", kT0 + 8000, {}, "d", {}}},
                                     kT0)
                   .toUtf8() +
               "\n";
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(dir.writeFile("r.vynlog", content), false, nullptr, true));
    QTableWidget *table = w.bookmarkTable();
    QCOMPARE(table->rowCount(), 4);
    for (int row : rows)
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w.toggleLoop(true);
    auto *action = w.findChild<QAction *>("replayLoopAction");
    if (start < 0) {
        QVERIFY(!w.loopOn());
        QVERIFY(!action->isChecked());
        QVERIFY(!w.playing());
        QCOMPARE(w.lastStatus(),
                 QStringLiteral("Select one bookmark, or two, in the list to loop between."));
        return;
    }
    QVERIFY(w.loopOn());
    QVERIFY(action->isChecked());
    QCOMPARE(w.loopStartUs(), start);
    QCOMPARE(w.loopEndUs(), end);
    QVERIFY(w.playing());
    QCOMPARE(w.playheadUs(), start);
    // Two events of the loop play; past its end playback wraps to the start, where only the
    // first is due again.
    const qint64 first = (start - kT0) / 1000;
    const QRegularExpression second(QStringLiteral("\\be%1\\b").arg(first + 1));
    QCOMPARE(w.position(), first);
    rig.now += 1000;
    QTRY_COMPARE_WITH_TIMEOUT(w.position(), first + 2, 10000);
    // A pane draws the events of a tick in turns of a bounded length (see playsToTheEnd).
    QTRY_VERIFY_WITH_TIMEOUT(paneText(w, 0).contains(second), 10000);
    rig.now += 20000;
    QTRY_VERIFY_WITH_TIMEOUT(!paneText(w, 0).contains(second), 10000);
    QVERIFY(w.position() <= first + 1);
    QVERIFY(w.playing());
    w.toggleLoop(false);
    QVERIFY(!w.loopOn());
    QVERIFY(!action->isChecked());
}

// Reload takes what the file gained, keeps the position and the play state.
void TestReplayPlayback::reload()
{
    testsupport::TempFolder dir;
    QByteArray content = header(textPorts(1));
    for (int i = 0; i < 10; ++i)
        content += eventLine(kT0 + i * 1000LL, "p1", 0, "e" + QByteArray::number(i) + "\n");
    const QString path = dir.writeFile("r.vynlog", content);
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(path, false, nullptr, true));
    w.seekToPlayUs(kT0 + 4000);
    for (const bool play : {false, true}) {
        if (play)
            w.play();
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        for (int i = 0; i < 5; ++i)
            f.write(eventLine(kT0 + (10 + i + (play ? 5 : 0)) * 1000LL, "p1", 0, "more\n"));
        f.close();
        const qint64 at = w.playheadUs();
        w.reload();
        QCOMPARE(w.document()->index().eventCount, play ? 20 : 15);
        QCOMPARE(w.lastStatus(), QStringLiteral("Reloaded: %1 event(s).").arg(play ? 20 : 15));
        QCOMPARE(w.playheadUs(), at);
        QCOMPARE(w.playing(), play);
        QCOMPARE(w.findChild<QLabel *>("replayEventLabel")->text(),
                 QStringLiteral("event 4 of %1").arg(play ? 20 : 15));
    }
    rig.now += 100000;
    QTRY_COMPARE_WITH_TIMEOUT(w.position(), 20, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(paneText(w, 0).contains("more"), 10000);
}

// A file gone since opening: reload says it can no longer be read, and playback stops.
void TestReplayPlayback::reloadWithoutTheFile()
{
    testsupport::TempFolder dir;
    const QString path =
        dir.writeFile("r.vynlog", header(textPorts(1)) + eventLine(kT0, "p1", 0, "x\n"));
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(path, false, nullptr, true));
    w.play();
    QVERIFY(QFile::remove(path));
    w.reload();
    QCOMPARE(w.lastStatus(), QDir::toNativeSeparators(path) + " can no longer be read.");
    QVERIFY(!w.playing());
    w.play();
    w.stepForward();
    QVERIFY(!w.playing());
}

// A port shown for the first time after a seek gets its events up to the position.
void TestReplayPlayback::portShownLaterGetsItsHistory()
{
    testsupport::TempFolder dir;
    QByteArray content = header(textPorts(5));
    for (int i = 0; i < 20; ++i)
        content +=
            eventLine(kT0 + i * 1000LL, i % 2 ? "p5" : "p1", 0, "h" + QByteArray::number(i) + "\n");
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(dir.writeFile("r.vynlog", content), false, nullptr, true));
    w.seekToOrdinal(12);
    QVERIFY(!w.view(4));
    w.setPortShown(4, true);
    QVERIFY(w.view(4));
    const QString text = paneText(w, 4);
    QVERIFY(text.contains("h1\n"));
    QVERIFY(text.contains("h11"));
    QVERIFY(!text.contains("h13"));
    QVERIFY(!text.contains("h10"));
    QCOMPARE(w.position(), 12);
}

QTEST_MAIN(TestReplayPlayback)
#include "tst_replay_playback.moc"
