/*
 * Tests the model that keeps a list of recent paths and mirrors the front of it into a fixed set
 * of QActions. setFiles replaces the list alone; addFile and updateActions bring the labels, data
 * and visibility of the actions into line with it. updateActions(true) first drops paths that are
 * not on disk. Triggering an action sends its path out through fileRequested.
 */
#include "settings/recent_files_model.h"

#include "support/test_support.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include <array>
#include <memory>

namespace {

// Nine actions as the main window owns them, with the model over them.
struct Menu
{
    // Declared first and so destroyed last. The model is a child of owner but is also held by a
    // unique_ptr: it must be deleted by that pointer first, which detaches it from owner, or it
    // would be deleted twice.
    QObject owner;
    std::array<QAction *, 9> actions{};
    std::unique_ptr<RecentFilesModel> model;
    Menu()
    {
        for (QAction *&a : actions)
            a = new QAction(&owner);
        model = std::make_unique<RecentFilesModel>(9, actions.data(), &owner);
    }
    // Counts by the visible flag of the actions, which works without putting them in a menu or
    // window.
    int shown() const
    {
        int n = 0;
        for (QAction *a : actions)
            n += a->isVisible() ? 1 : 0;
        return n;
    }
};

} // namespace

class TestRecentFilesModel : public QObject
{
    Q_OBJECT

private slots:
    void startsHidden()
    {
        // A visible action shows that the constructor itself hides the actions it is given, before
        // any file is added.
        QAction visible;
        visible.setVisible(true);
        QAction *actions[2] = {&visible, nullptr}; // a null entry is skipped
        RecentFilesModel model(2, actions, nullptr);
        QVERIFY(!visible.isVisible());
        QVERIFY(model.files().isEmpty());
        model.addFile(QStringLiteral("/p/a.vyn"));
        QVERIFY(visible.isVisible());
    }

    void addFile_data()
    {
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("new") << QStringList{"/a"} << "/b" << QStringList{"/b", "/a"};
        QTest::newRow("moves to front")
            << QStringList{"/a", "/b", "/c"} << "/c" << QStringList{"/c", "/a", "/b"};
        // addFile removes all earlier copies of the added path, not just the first, before putting
        // it in front: the three "/b" entries become one.
        QTest::newRow("several copies")
            << QStringList{"/b", "/a", "/b", "/b"} << "/b" << QStringList{"/b", "/a"};
        QTest::newRow("case differs")
            << QStringList{"/A.vyn"} << "/a.vyn" << QStringList{"/a.vyn", "/A.vyn"};
        // An empty path is ignored altogether. The repeated "/a" stays, since setFiles does not
        // remove duplicates, and the actions are not refreshed, so none is shown.
        QTest::newRow("empty") << QStringList{"/a", "/a"} << "" << QStringList{"/a", "/a"};
    }
    void addFile()
    {
        QFETCH(QStringList, start);
        QFETCH(QString, added);
        QFETCH(QStringList, expected);
        Menu menu;
        menu.model->setFiles(start);
        QCOMPARE(menu.shown(), 0); // setFiles leaves the actions
        menu.model->addFile(added);
        QCOMPARE(menu.model->files(), expected);
        QCOMPARE(menu.shown(), added.isEmpty() ? 0 : int(expected.size()));
    }

    void labelsAndLimit()
    {
        Menu menu;
        for (int i = 1; i <= 12; ++i)
            menu.model->addFile(QStringLiteral("/work/p%1.vyn").arg(i));
        // The nine actions limit what is shown, not what is kept. The newest file comes first, so
        // action 0 has p12 and action 8 has p4, while p3 to p1 stay in the list without an action.
        QCOMPARE(menu.model->files().size(), 12);
        QCOMPARE(menu.shown(), 9);
        QCOMPARE(menu.actions[0]->text(), QStringLiteral("&1 p12.vyn"));
        QCOMPARE(menu.actions[8]->text(), QStringLiteral("&9 p4.vyn"));
        QCOMPARE(menu.actions[8]->data().toString(), QStringLiteral("/work/p4.vyn"));

        Menu five;
        five.model->setFiles({"/x/Session_lab.vyn", "/b", "/c", "/d", "/e"});
        five.model->updateActions(false);
        QCOMPARE(five.shown(), 5);
        QVERIFY(!five.actions[5]->isVisible());
        // The label is the file name without its folder and without the leading "Session_", after
        // a numbered mnemonic. The data keeps the full path, which is what opening the file needs.
        QCOMPARE(five.actions[0]->text(), QStringLiteral("&1 lab.vyn"));
        QCOMPARE(five.actions[0]->data().toString(), QStringLiteral("/x/Session_lab.vyn"));
    }

    void missingFiles()
    {
        testsupport::TempFolder folder;
        const QString kept = folder.writeFile(QStringLiteral("kept.vyn"), "x");
        const QString gone = folder.filePath(QStringLiteral("gone.vyn"));
        Menu menu;
        // The missing path is listed twice, on both sides of the existing one, so all its copies
        // must go, not just the first.
        menu.model->setFiles({gone, kept, gone});
        menu.model->updateActions(false);
        QCOMPARE(menu.model->files().size(), 3); // kept until asked
        menu.model->updateActions(true);
        QCOMPARE(menu.model->files(), QStringList{kept});
        QCOMPARE(menu.shown(), 1);
        QCOMPARE(menu.actions[0]->data().toString(), kept);
    }

    void triggerAsksForTheFile()
    {
        Menu menu;
        menu.model->addFile(QStringLiteral("/a.vyn"));
        menu.model->addFile(QStringLiteral("/b.vyn"));
        QSignalSpy spy(menu.model.get(), &RecentFilesModel::fileRequested);
        // The file added last sits at index 0, so action 1 belongs to the earlier one, "/a.vyn".
        menu.actions[1]->trigger();
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("/a.vyn"));
    }
};

PELORIN_TEST_MAIN(TestRecentFilesModel)
#include "tst_recent_files_model.moc"
