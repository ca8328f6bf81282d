/*
 * Drives the editor that shows quick-settings groups as a two-level tree, with check boxes for
 * visibility and Up and Down buttons for order. setGroups fills the tree from a value, cleaning
 * the stored orders, and groups() reads a value back from it, so the tests change the tree in
 * between and compare. Items are identified by the id in their user data, since texts are labels
 * and positions change with moves. The tree stays empty until setGroups or restoreDefaults is
 * called.
 */
#include "support/test_support.h"

#include "settings/quicksettingseditor.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

namespace {

QTreeWidget *treeOf(QuickSettingsEditor &e)
{
    return e.findChild<QTreeWidget *>("quickSettingsTree");
}

QPushButton *button(QuickSettingsEditor &e, const char *name)
{
    return e.findChild<QPushButton *>(QString::fromLatin1(name));
}

// Lists the field ids in their current tree order, read from the user data of column 0, so a
// comparison shows both the order and the absence of extra rows.
QStringList childIds(QTreeWidgetItem *group)
{
    QStringList ids;
    for (int i = 0; i < group->childCount(); ++i)
        ids << group->child(i)->data(0, Qt::UserRole).toString();
    return ids;
}

// Searches by id because a move changes a group's index. It returns null when the id has no
// top-level item, and callers use the result directly, so the tree must be filled first.
QTreeWidgetItem *topItem(QuickSettingsEditor &e, const QString &id)
{
    QTreeWidget *tree = treeOf(e);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == id)
            return tree->topLevelItem(i);
    return nullptr;
}

QStringList topIds(QuickSettingsEditor &e)
{
    QStringList ids;
    for (int i = 0; i < treeOf(e)->topLevelItemCount(); ++i)
        ids << treeOf(e)->topLevelItem(i)->data(0, Qt::UserRole).toString();
    return ids;
}

} // namespace

class TestQuickSettingsEditor : public QObject
{
    Q_OBJECT

private slots:
    void layoutAndTexts()
    {
        QuickSettingsEditor editor;
        QTreeWidget *tree = treeOf(editor);
        QVERIFY(tree);
        QVERIFY(tree->isHeaderHidden());
        QCOMPARE(tree->columnCount(), 2);
        QCOMPARE(tree->minimumHeight(), 220);
        QCOMPARE(tree->topLevelItemCount(), 0);
        QCOMPARE(button(editor, "quickSettingsMoveUpButton")->text(), QString("Up"));
        // With an empty tree there is no current item to move, so both buttons start disabled.
        QVERIFY(!button(editor, "quickSettingsMoveUpButton")->isEnabled());
        QVERIFY(!button(editor, "quickSettingsMoveDownButton")->isEnabled());
        editor.setGroups(QuickSettingsGroups());
        QTreeWidgetItem *conn = topItem(editor, "connection");
        QCOMPARE(conn->text(0), QString("Connection Settings"));
        QCOMPARE(conn->text(1), QString("Port and connection parameters"));
        QVERIFY(conn->flags() & Qt::ItemIsUserCheckable);
        QCOMPARE(conn->child(2)->text(0), QString("Flow Type"));
        // Index 7 is the last of the eight send fields and is hidden by default. Hidden fields
        // keep a row in the tree, where they are merely unchecked, so they can be switched on
        // again.
        QCOMPARE(topItem(editor, "send")->child(7)->text(0), QString("Line by Line"));
        QCOMPARE(topItem(editor, "receive")->child(0)->text(1),
                 QString("Show received data as text or hex, and the encoding to read it with"));
        QVERIFY(conn->isExpanded());
        // Filling the tree also picks a current item, the first group, so the move buttons have
        // something to act on at once.
        QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
    }

    // After the defaults the value holds the three groups in both maps, default lists.
    void defaultsRoundTrip()
    {
        QuickSettingsEditor editor;
        // Starts from a value that differs from the defaults in both a flag and the order, so that
        // restoreDefaults has something to undo.
        QuickSettingsGroups odd;
        odd.showReceive = false;
        odd.groupOrder = {"send"};
        editor.setGroups(odd);
        editor.restoreDefaults();
        const QuickSettingsGroups g = editor.groups();
        QVERIFY(g.showConnection && g.showReceive && g.showSend);
        QCOMPARE(g.groupOrder, QuickSettingsGroups::defaultGroupOrder());
        // QMap returns its keys sorted, so this list is in alphabetical order and says nothing
        // about the group order, which is compared above.
        QCOMPARE(g.fieldOrder.keys(), QStringList({"connection", "receive", "send"}));
        QCOMPARE(g.hiddenFields.keys(), QStringList({"connection", "receive", "send"}));
        for (const QString &id : g.groupOrder)
            QCOMPARE(g.fieldOrder.value(id), QuickSettingsGroups::defaultFieldOrder(id));
        QCOMPARE(g.hiddenFields.value("connection"),
                 QStringList({"dataBits", "stopBits", "parity"}));
        // Together with the key check above this means an entry that is present and empty.
        // groups() writes out lists even where they match the defaults, so its result is not equal
        // to a fresh value, whose maps are empty.
        QCOMPARE(g.hiddenFields.value("receive"), QStringList());
        QCOMPARE(g.hiddenFields.value("send"),
                 QStringList({"txDisplaySend", "txLocalEcho", "txLineByLine"}));
    }

    void storedOrdersCleaned_data()
    {
        QTest::addColumn<QStringList>("groupOrder");
        QTest::addColumn<QStringList>("connectionOrder");
        QTest::addColumn<QStringList>("shownGroups");
        QTest::addColumn<QStringList>("shownConnection");
        // In the group order the second send is a repeat and rxFormat is not a group, which leaves
        // send, with connection and receive appended. In the field order rxFormat and the second
        // parity go, and the four missing fields follow in default order.
        QTest::newRow("foreign and repeated fields")
            << QStringList{"send", "send", "rxFormat"}
            << QStringList{"parity", "baudRate", "rxFormat", "parity"}
            << QStringList{"send", "connection", "receive"}
            << QStringList{"parity",      "baudRate", "dataBits",
                           "flowControl", "stopBits", "indicatorLights"};
        QTest::newRow("empty") << QStringList{} << QStringList{}
                               << QStringList{"connection", "receive", "send"}
                               << QuickSettingsGroups::defaultFieldOrder("connection");
    }

    void storedOrdersCleaned()
    {
        QFETCH(QStringList, groupOrder);
        QFETCH(QStringList, connectionOrder);
        QFETCH(QStringList, shownGroups);
        QFETCH(QStringList, shownConnection);
        QuickSettingsEditor editor;
        QuickSettingsGroups g;
        g.groupOrder = groupOrder;
        g.fieldOrder.insert("connection", connectionOrder);
        // "controlLines" has no item in the tree, and groups() returns what the tree shows, so
        // these two entries must be gone from the value read back.
        g.fieldOrder.insert("controlLines", {"x"});
        g.hiddenFields.insert("controlLines", {"y"});
        // An empty entry means that nothing is hidden. It must come back empty and not turn into
        // the default hidden fields, which would apply if it were missing.
        g.hiddenFields.insert("connection", {});
        editor.setGroups(g);
        QCOMPARE(topIds(editor), shownGroups);
        QCOMPARE(childIds(topItem(editor, "connection")), shownConnection);
        const QuickSettingsGroups back = editor.groups();
        QVERIFY(!back.fieldOrder.contains("controlLines"));
        QVERIFY(!back.hiddenFields.contains("controlLines"));
        QCOMPARE(back.hiddenFields.value("connection"), QStringList());
        QCOMPARE(back.groupOrder, shownGroups);
    }

    void rebuildEmitsNothing()
    {
        QuickSettingsEditor editor;
        // The tree normally emits itemChanged when the flags or check state of one of its items
        // change. A count of zero means that filling it does not look like a user's edit to
        // anything connected to it.
        QSignalSpy changed(treeOf(editor), &QTreeWidget::itemChanged);
        editor.setGroups(QuickSettingsGroups());
        editor.restoreDefaults();
        QCOMPARE(changed.count(), 0);
    }

    void uncheckedGroupDisablesFields()
    {
        QuickSettingsEditor editor;
        QuickSettingsGroups none;
        none.showConnection = none.showReceive = none.showSend = false;
        editor.setGroups(none);
        QVERIFY(!editor.anyGroupChecked());
        QTreeWidgetItem *send = topItem(editor, "send");
        for (int i = 0; i < send->childCount(); ++i)
            QVERIFY(!(send->child(i)->flags() & Qt::ItemIsEnabled));
        // A field current when its group is unchecked: both buttons off at once.
        editor.setGroups(QuickSettingsGroups());
        // Looked up again after setGroups, so that no item pointer from the earlier contents is
        // used.
        send = topItem(editor, "send");
        // Field 1 has neighbours on both sides, so Up is enabled beforehand and the later check
        // sees a real change.
        treeOf(editor)->setCurrentItem(send->child(1));
        QVERIFY(button(editor, "quickSettingsMoveUpButton")->isEnabled());
        // The test changes a check state here and selects nothing, so the buttons have to be
        // refreshed by the item change itself and not just by a new selection.
        send->setCheckState(0, Qt::Unchecked);
        QVERIFY(!(send->child(1)->flags() & Qt::ItemIsEnabled));
        QVERIFY(!button(editor, "quickSettingsMoveUpButton")->isEnabled());
        QVERIFY(!button(editor, "quickSettingsMoveDownButton")->isEnabled());

        // Checking a group enables its fields with their earlier check states.
        send->setCheckState(0, Qt::Checked);
        QVERIFY(editor.anyGroupChecked());
        for (int i = 0; i < send->childCount(); ++i)
            QVERIFY(send->child(i)->flags() & Qt::ItemIsEnabled);
        QCOMPARE(send->child(5)->checkState(0), Qt::Unchecked); // txDisplaySend, hidden
        QCOMPARE(send->child(0)->checkState(0), Qt::Checked);
        // A field's own check state is separate from its group's. Unchecked here, it must stay
        // unchecked while the group goes off and on again; re-enabling the fields must not check
        // them all.
        send->child(0)->setCheckState(0, Qt::Unchecked);
        send->setCheckState(0, Qt::Unchecked);
        QVERIFY(!(send->child(0)->flags() & Qt::ItemIsEnabled));
        QCOMPARE(send->child(0)->checkState(0), Qt::Unchecked);
        send->setCheckState(0, Qt::Checked);
        QCOMPARE(send->child(0)->checkState(0), Qt::Unchecked);
        const QuickSettingsGroups g = editor.groups();
        QVERIFY(g.showSend);
        QVERIFY(g.showConnection);
        // Unchecked fields are what groups() reports as hidden, so txFormat now joins the list
        // although it shows by default.
        QVERIFY(g.hiddenFields.value("send").contains("txFormat"));
    }

    // The expected states follow from the position among siblings: the first has no Up and the
    // last no Down. The receive group has three fields, so index 2 is its last, while index 3 of
    // the eight send fields has room both ways.
    void moveButtons_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("field"); // -1: the group item
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("down");
        QTest::newRow("first group") << "connection" << -1 << false << true;
        QTest::newRow("last group") << "send" << -1 << true << false;
        QTest::newRow("first field") << "receive" << 0 << false << true;
        QTest::newRow("last field") << "receive" << 2 << true << false;
        QTest::newRow("middle field") << "send" << 3 << true << true;
    }

    void moveButtons()
    {
        QFETCH(QString, group);
        QFETCH(int, field);
        QFETCH(bool, up);
        QFETCH(bool, down);
        QuickSettingsEditor editor;
        editor.setGroups(QuickSettingsGroups());
        QTreeWidgetItem *item = topItem(editor, group);
        // The buttons follow the current item, and a negative field index picks the group itself.
        treeOf(editor)->setCurrentItem(field < 0 ? item : item->child(field));
        QCOMPARE(button(editor, "quickSettingsMoveUpButton")->isEnabled(), up);
        QCOMPARE(button(editor, "quickSettingsMoveDownButton")->isEnabled(), down);
    }

    void moves()
    {
        QuickSettingsEditor editor;
        editor.setGroups(QuickSettingsGroups());
        QTreeWidgetItem *receive = topItem(editor, "receive");
        // setGroups leaves groups expanded, so the group is collapsed first; otherwise the check
        // after the move could not tell a kept state from a fresh one.
        receive->setExpanded(false);
        treeOf(editor)->setCurrentItem(receive);
        QTest::mouseClick(button(editor, "quickSettingsMoveUpButton"), Qt::LeftButton);
        QCOMPARE(topIds(editor), QStringList({"receive", "connection", "send"}));
        QVERIFY(!topItem(editor, "receive")->isExpanded());
        QCOMPARE(topItem(editor, "receive")->childCount(), 3);
        // The pointer from before the move is still the current item: the move shifts the item
        // itself, with its children, and keeps it selected. Repeated clicks thus go on moving the
        // same item, until Up turns off at the top.
        QCOMPARE(treeOf(editor)->currentItem(), receive);
        QVERIFY(!button(editor, "quickSettingsMoveUpButton")->isEnabled());
        // A field moves within its group only.
        QTreeWidgetItem *send = topItem(editor, "send");
        QVERIFY(send->isExpanded());
        treeOf(editor)->setCurrentItem(send->child(0));
        QTest::mouseClick(button(editor, "quickSettingsMoveDownButton"), Qt::LeftButton);
        QCOMPARE(childIds(send).mid(0, 2), QStringList({"txLoop", "txFormat"}));
        treeOf(editor)->setCurrentItem(send->child(7));
        // The eighth field is already last, so its Down button is disabled and the click must
        // change nothing; in particular the field must not leave its group.
        QTest::mouseClick(button(editor, "quickSettingsMoveDownButton"), Qt::LeftButton);
        QCOMPARE(childIds(send).last(), QString("txLineByLine"));
        const QuickSettingsGroups g = editor.groups();
        QCOMPARE(g.groupOrder, QStringList({"receive", "connection", "send"}));
        QCOMPARE(g.fieldOrder.value("send").mid(0, 2), QStringList({"txLoop", "txFormat"}));
        // The moved order reaches the value's own query too: txLoop shows by default and now
        // stands before txFormat.
        QCOMPARE(g.visibleFields("send").first(), QString("txLoop"));
    }
};

PELORIN_TEST_MAIN(TestQuickSettingsEditor)
#include "tst_quicksettingseditor.moc"
