#include "replay/replay_window.h"

#include "replay/replay_timeline.h"
#include "replay_window_fixture.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QTableWidget>
#include <QtTest>

using namespace replaywindowfixture;

namespace {

// Ten events a millisecond apart, alternating over the first two ports (of five, p5 is not
// shown at open).
QString tenEvents(const testsupport::TempFolder &dir, Recording &&r,
                  const QString &name = QStringLiteral("r.vynlog"))
{
    for (int i = 0; i < 10; ++i)
        r.event(i % std::min(2, r.portCount()), kT0 + i * 1000LL,
                "e" + QByteArray::number(i) + "\n");
    return r.write(dir.filePath(name));
}

void selectRows(QTableWidget *table, const QList<int> &rows)
{
    table->clearSelection();
    for (int row : rows)
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

class TestReplayWindowBookmarks : public QObject
{
    Q_OBJECT

private slots:
    void addAtPlayheadAndHere();
    void paneOfABookmark_data();
    void paneOfABookmark();
    void nextWalksOneTime();
    void editing();
    void deleteSeveral();
    void saving_data();
    void saving();
};

// Add Bookmark while paused prints at once; Add Bookmark Here on an earlier line only lists
// it until the next seek. Names and ids count on after deletions.
void TestReplayWindowBookmarks::addAtPlayheadAndHere()
{
    testsupport::TempFolder dir;
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(tenEvents(dir, Recording(textPorts(5))), false, nullptr, true));
    w.seekToOrdinal(6);
    QCOMPARE(w.playheadUs(), kT0 + 5000);
    w.addBookmarkAtPlayhead();
    const ReplayBookmarks &marks = w.document()->bookmarks();
    QCOMPARE(marks.list().size(), 1);
    QCOMPARE(marks.list().first().id, QStringLiteral("b1"));
    QCOMPARE(marks.list().first().name, QStringLiteral("Bookmark 1"));
    QCOMPARE(marks.list().first().port, QString()); // no pane has the focus
    QVERIFY(paneText(w, 0).contains("Bookmark 1"));
    QVERIFY(paneText(w, 1).contains("Bookmark 1"));
    QVERIFY2(w.lastStatus().startsWith("Bookmark Bookmark 1 added at "),
             qPrintable(w.lastStatus()));
    QVERIFY(marks.dirty());
    QVERIFY(w.windowTitle().contains("[*]"));

    // The pane's "Add Bookmark Here" on an earlier line.
    emit w.view(0)->bookmarkRequested(kT0 + 2000);
    QCOMPARE(marks.list().size(), 2);
    QVERIFY(!paneText(w, 0).contains("Bookmark 2"));
    QCOMPARE(w.timeline()->bookmarks().size(), 2);
    QCOMPARE(w.bookmarkTable()->rowCount(), 2);
    // Rows follow the list's time order; the new one is selected.
    QCOMPARE(w.bookmarkTable()->item(0, 2)->text(), QStringLiteral("Bookmark 2"));
    QCOMPARE(w.bookmarkTable()->item(0, 1)->text(), QStringLiteral("p1"));
    QCOMPARE(w.bookmarkTable()->item(0, 0)->data(Qt::UserRole).toString(), QStringLiteral("b2"));
    QCOMPARE(w.bookmarkTable()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(w.bookmarkTable()->selectionModel()->selectedRows().first().row(), 0);
    w.seekToOrdinal(6);
    QVERIFY(paneText(w, 0).contains("Bookmark 2"));
    QVERIFY(!paneText(w, 1).contains("Bookmark 2"));

    selectRows(w.bookmarkTable(), {0, 1});
    w.deleteSelectedBookmarks();
    QVERIFY(marks.list().isEmpty());
    w.addBookmarkAtPlayhead();
    QCOMPARE(marks.list().first().id, QStringLiteral("b3"));
    QCOMPARE(marks.list().first().name, QStringLiteral("Bookmark 3"));

    // The focused pane's port is the new bookmark's port.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    w.view(1)->receiveView()->setFocus();
    QTRY_VERIFY(w.view(1)->receiveView()->hasFocus());
    w.addBookmarkAtPlayhead();
    QCOMPARE(marks.list().last().port, QStringLiteral("p2"));
}

void TestReplayWindowBookmarks::paneOfABookmark_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QList<int>>("panes"); // shown panes that get the line
    QTest::newRow("whole recording") << QString() << QList<int>{0, 1, 2, 3};
    QTest::newRow("one port") << "p2" << QList<int>{1};
    QTest::newRow("unknown port") << "p9" << QList<int>{0, 1, 2, 3};
    QTest::newRow("hidden port") << "p5" << QList<int>{};
}

// A bookmark of a known port is printed in its pane only, of an empty or unknown port in
// every shown pane, of a hidden port in none; so as playback passes it, and when a seek
// rebuilds the panes.
void TestReplayWindowBookmarks::paneOfABookmark()
{
    QFETCH(QString, port);
    QFETCH(QList<int>, panes);
    testsupport::TempFolder dir;
    Recording r(textPorts(5));
    for (int i = 0; i < 10; ++i) {
        r.event(i % 4, kT0 + i * 1000LL, "e" + QByteArray::number(i) + "\n");
        if (i == 4)
            r.bookmark(QStringLiteral("b1"), kT0 + 4500, QStringLiteral("mark"), port);
    }
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(r.write(dir.filePath("r.vynlog")), false, nullptr, true));
    for (int round = 0; round < 2; ++round) {
        if (round == 0) {
            for (int i = 0; i < 10; ++i)
                w.stepForward();
        } else {
            w.seekToOrdinal(8);
        }
        for (int pane = 0; pane < 4; ++pane)
            QCOMPARE(paneText(w, pane).contains("mark"), panes.contains(pane));
    }
}

// Three bookmarks at one time are visited in list order from before them; a seek to that
// time by other means skips all three.
void TestReplayWindowBookmarks::nextWalksOneTime()
{
    testsupport::TempFolder dir;
    Recording r(textPorts(2));
    for (int i = 0; i < 10; ++i)
        r.event(0, kT0 + i * 1000LL, "e\n");
    r.bookmark("b1", kT0 + 3000, "first").bookmark("b2", kT0 + 3000, "second");
    r.bookmark("b3", kT0 + 3000, "third").bookmark("b4", kT0 + 7000, "later");
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(r.write(dir.filePath("r.vynlog")), false, nullptr, true));
    w.previousBookmark();
    QCOMPARE(w.lastStatus(), QStringLiteral("No earlier bookmark."));
    QStringList visited;
    const auto selected = [&w] {
        const QModelIndexList rows = w.bookmarkTable()->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows.first().data(Qt::UserRole).toString() : QString();
    };
    for (int i = 0; i < 4; ++i) {
        w.nextBookmark();
        visited << selected();
        QVERIFY(!w.playing());
    }
    QCOMPARE(visited, QStringList({"b1", "b2", "b3", "b4"}));
    QCOMPARE(w.playheadUs(), kT0 + 7000);
    w.nextBookmark();
    QCOMPARE(w.lastStatus(), QStringLiteral("No more bookmarks."));
    w.previousBookmark();
    QCOMPARE(selected(), QStringLiteral("b3"));
    QCOMPARE(w.playheadUs(), kT0 + 3000);

    w.seekToPlayUs(kT0 + 3000);
    w.nextBookmark();
    QCOMPARE(selected(), QStringLiteral("b4"));
    // The timeline's marks jump the same way.
    emit w.timeline()->bookmarkActivated(QStringLiteral("b2"));
    QCOMPARE(selected(), QStringLiteral("b2"));
    QCOMPARE(w.playheadUs(), kT0 + 3000);
    emit w.timeline()->bookmarkActivated(QStringLiteral("b99"));
    QCOMPARE(w.playheadUs(), kT0 + 3000);
}

// Filling the table changes nothing; an edit takes the name and note without re-sorting or
// refilling the table.
void TestReplayWindowBookmarks::editing()
{
    testsupport::TempFolder dir;
    Recording r(textPorts(1));
    for (int i = 0; i < 10; ++i)
        r.event(0, kT0 + i * 1000LL, "e\n");
    r.bookmark("b1", kT0 + 2000, "alpha", {}, "first note");
    r.bookmark("b2", kT0 + 5000, "beta", {}, "second note");
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(r.write(dir.filePath("r.vynlog")), false, nullptr, true));
    const ReplayBookmarks &marks = w.document()->bookmarks();
    QVERIFY(!marks.dirty());
    QCOMPARE(marks.list().at(0).note, QStringLiteral("first note"));
    w.refreshBookmarks();
    QVERIFY(!marks.dirty());
    QCOMPARE(marks.list().at(1).note, QStringLiteral("second note"));

    QTableWidget *table = w.bookmarkTable();
    QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsEditable));
    QVERIFY(table->item(0, 2)->flags() & Qt::ItemIsEditable);
    QTableWidgetItem *firstTime = table->item(0, 0);
    table->item(0, 2)->setText(QStringLiteral("zulu"));
    table->item(0, 3)->setText(QStringLiteral("changed"));
    QCOMPARE(marks.list().at(0).name, QStringLiteral("zulu"));
    QCOMPARE(marks.list().at(0).note, QStringLiteral("changed"));
    QVERIFY(marks.dirty());
    QCOMPARE(w.timeline()->bookmarks().at(0).name, QStringLiteral("zulu"));
    QCOMPARE(table->item(0, 0), firstTime);
    QCOMPARE(table->item(1, 2)->text(), QStringLiteral("beta"));
    // The time and port cells are not taken.
    table->item(1, 1)->setText(QStringLiteral("p7"));
    QCOMPARE(marks.list().at(1).port, QString());
}

// Several selected rows all go: the ids are collected before the first removal.
void TestReplayWindowBookmarks::deleteSeveral()
{
    testsupport::TempFolder dir;
    Recording r(textPorts(1));
    for (int i = 0; i < 10; ++i)
        r.event(0, kT0 + i * 1000LL, "e\n");
    for (int i = 1; i <= 5; ++i)
        r.bookmark(QStringLiteral("b%1").arg(i), kT0 + i * 1000, QStringLiteral("m%1").arg(i));
    Rig rig;
    ReplayWindow w(rig.services());
    QVERIFY(w.openFile(r.write(dir.filePath("r.vynlog")), false, nullptr, true));
    selectRows(w.bookmarkTable(), {0, 1, 3});
    QTest::keyClick(w.bookmarkTable(), Qt::Key_Delete);
    QStringList left;
    for (const ReplayBookmark &b : w.document()->bookmarks().list())
        left << b.id;
    QCOMPARE(left, QStringList({"b3", "b5"}));
    QCOMPARE(w.bookmarkTable()->rowCount(), 2);
    QCOMPARE(w.timeline()->bookmarks().size(), 2);
    // Lines already printed stay until the next seek.
    w.seekToOrdinal(10);
    QVERIFY(!paneText(w, 0).contains("m1"));
    QVERIFY(paneText(w, 0).contains("m3"));
}

void TestReplayWindowBookmarks::saving_data()
{
    QTest::addColumn<bool>("recording"); // the file is the one being recorded
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QString>("choice"); // the box's button; empty: no box expected
    QTest::addColumn<bool>("result");
    QTest::newRow("saved") << false << false << QString() << true;
    QTest::newRow("refused, copy saved") << true << false << "Save a Copy..." << true;
    QTest::newRow("refused, cancelled") << true << false << "Cancel" << false;
    QTest::newRow("refused, quiet") << true << true << QString() << false;
}

// Save writes a snapshot into the file; a refused save says why and offers a copy; the
// result is true exactly when the list is clean afterwards.
void TestReplayWindowBookmarks::saving()
{
    QFETCH(bool, recording);
    QFETCH(bool, quiet);
    QFETCH(QString, choice);
    QFETCH(bool, result);
    testsupport::TempFolder dir;
    const QString path = tenEvents(dir, Recording(textPorts(1)));
    const QString copy = dir.filePath("copy.vynlog");
    Rig rig;
    ReplayServices services = rig.services();
    services.recordingPath = recording ? path : QString();
    testsupport::FakePrompts prompts;
    ReplayWindow w(services);
    QVERIFY(w.openFile(path, false, nullptr, quiet));
    w.addBookmarkAt(kT0 + 3000, {}, false);
    QString boxTitle;
    QStringList buttons;
    if (!choice.isEmpty()) {
        prompts.answerDialog([&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            if (!box)
                return int(QDialog::Rejected);
            boxTitle = box->windowTitle();
            for (QAbstractButton *b : box->buttons()) {
                buttons << b->text().remove('&');
                if (b->text().remove('&') == choice)
                    b->click();
            }
            return box->result();
        });
        if (choice == "Save a Copy...")
            prompts.answerFile(testsupport::FakePrompts::Kind::SaveFile, copy);
    }
    QCOMPARE(w.saveBookmarks(), result);
    QCOMPARE(w.document()->bookmarks().dirty(), !result);
    if (!recording) {
        QCOMPARE(w.lastStatus(), "Bookmarks saved to " + QDir::toNativeSeparators(path) + ".");
        QCOMPARE(prompts.calls().size(), 0);
    } else {
        QCOMPARE(prompts.calls().isEmpty(), choice.isEmpty());
        if (!choice.isEmpty()) {
            QCOMPARE(boxTitle, QStringLiteral("Save Bookmarks"));
            QVERIFY(buttons.contains("Save a Copy..."));
            QVERIFY(buttons.contains("Cancel"));
        }
        if (choice != "Save a Copy...")
            QVERIFY(w.lastStatus().contains("still being recorded"));
    }
    // The bookmark is in whichever file was written, and read back from it.
    const QString written = !recording ? path : (result ? copy : QString());
    if (!written.isEmpty()) {
        ReplayWindow again(rig.services());
        QVERIFY(again.openFile(written, false, nullptr, true));
        QCOMPARE(again.document()->bookmarks().list().size(), 1);
        QCOMPARE(again.document()->bookmarks().list().first().t, kT0 + 3000);
    }
    QCOMPARE(QFile::exists(copy), choice == "Save a Copy...");
}

QTEST_MAIN(TestReplayWindowBookmarks)
#include "tst_replay_window_bookmarks.moc"
