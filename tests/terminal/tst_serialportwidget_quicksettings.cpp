/*
 * Checks how a pane arranges its settings column once a QuickSettingsGroups is handed to it: the
 * order and visibility of the group boxes, the order and visibility of the rows inside the receive
 * and send boxes, and what becomes of rows that are hidden. The helpers read the real layouts by
 * object name, so the tests compare what the column holds and not what was stored. Field ids reach
 * their row layouts through one table, which has to keep up with the form. Every test builds a
 * pane of its own, so no state passes from one to the next.
 */
#include "settings/connectionsettingswidget.h"
#include "terminal/serialportwidget_fixture.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QTreeWidget>

using namespace panetest;

namespace {

// The group boxes and the client list in the settings column, top to bottom, by object
// name; "|" marks the column's closing spacer.
QStringList columnOrder(SerialPortWidget &pane)
{
    auto *column = child<QBoxLayout>(pane, QStringLiteral("settingLayout"));
    QStringList names;
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem *item = column->itemAt(i);
        // A hidden widget still has its item in the layout, so this list tells the order and
        // nothing about visibility. An item that is neither widget nor spacer, such as a nested
        // layout, adds no entry.
        if (item->widget())
            names << item->widget()->objectName();
        else if (item->spacerItem())
            names << QStringLiteral("|");
    }
    return names;
}

// The rows a group's box holds, top to bottom, by layout name.
QStringList rowsOf(SerialPortWidget &pane, const QString &box)
{
    auto *layout = child<QBoxLayout>(pane, box);
    QStringList names;
    for (int i = 0; i < layout->count(); ++i) {
        // layout() is null for widget and spacer items, so just the nested rows are listed. A row
        // taken out of the box is missing here even while its layout object lives on.
        if (QLayout *row = layout->itemAt(i)->layout())
            names << row->objectName();
    }
    return names;
}

// Whether every widget of a row is shown (true), hidden (false); fails on a mix.
bool rowShown(SerialPortWidget &pane, const QString &row)
{
    auto *layout = child<QLayout>(pane, row);
    int shown = 0;
    int hidden = 0;
    // A std::function, because the lambda has to call itself for nested layouts and a plain auto
    // variable cannot be used in its own initializer.
    std::function<void(QLayout *)> walk = [&](QLayout *l) {
        for (int i = 0; i < l->count(); ++i) {
            QLayoutItem *item = l->itemAt(i);
            // isHidden() reads the widget's own flag and not that of its parents, so the count is
            // right even if the pane is not on the screen.
            if (item->widget())
                (item->widget()->isHidden() ? hidden : shown) += 1;
            else if (item->layout())
                walk(item->layout());
        }
    };
    walk(layout);
    if (shown && hidden)
        qWarning("row %s is partly hidden", qPrintable(row));
    // A row without a single widget is not shown either: with shown at 0 the result is false.
    return shown > 0 && hidden == 0;
}

// The layout names say little about their content, so the tests speak in field ids and translate
// here. A new field needs an entry, or its row cannot be looked up.
const QHash<QString, QString> kRowOf{
    {QStringLiteral("rxFormat"), QStringLiteral("horizontalLayout_2")},
    {QStringLiteral("rxAutoFeed"), QStringLiteral("horizontalLayout_4")},
    {QStringLiteral("rxDisplayTime"), QStringLiteral("horizontalLayout_9")},
    {QStringLiteral("txFormat"), QStringLiteral("horizontalLayout_5")},
    {QStringLiteral("txLoop"), QStringLiteral("horizontalLayout_3")},
    {QStringLiteral("txAutoFeed"), QStringLiteral("horizontalLayout_6")},
    {QStringLiteral("txTerminalEnter"), QStringLiteral("terminalEnterLayout")},
    {QStringLiteral("txChecksum"), QStringLiteral("sendChecksumLayout")},
    {QStringLiteral("txDisplaySend"), QStringLiteral("horizontalLayout_8")},
    {QStringLiteral("txLocalEcho"), QStringLiteral("localEchoLayout")},
    {QStringLiteral("txLineByLine"), QStringLiteral("horizontalLayout_7")},
};

QStringList rowNames(const QStringList &fields)
{
    QStringList rows;
    // value() gives an empty string for an id without an entry, so the list keeps its length and
    // the comparison with rowsOf() fails at that place instead of passing one row short.
    for (const QString &field : fields)
        rows << kRowOf.value(field);
    return rows;
}

} // namespace

// Qt Test runs each slot once per row of the table that the slot of the same name with _data
// fills.
class TestSerialPortWidgetQuickSettings : public QObject
{
    Q_OBJECT

private slots:
    // Stored groups come first, each once, and names that are no group are passed over; groups not
    // stored follow in the default order. For "receive, connection" that is the receive box, then
    // the connection box with the client list right behind it, then the leftover send box. The
    // spacer stays last in every row.
    void groupOrder_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("column");
        const QString conn = QStringLiteral("portSettingGroup");
        const QString list = QStringLiteral("clientTw");
        const QString rx = QStringLiteral("receiveGroup");
        const QString tx = QStringLiteral("sendGroup");
        const QString end = QStringLiteral("|");
        QTest::newRow("send, unknown, send")
            << QStringList{"send", "nothing", "send"} << QStringList{tx, conn, list, rx, end};
        QTest::newRow("empty order") << QStringList{} << QStringList{conn, list, rx, tx, end};
        QTest::newRow("receive then connection")
            << QStringList{"receive", "connection"} << QStringList{rx, conn, list, tx, end};
        QTest::newRow("all three reversed")
            << QStringList{"send", "receive", "connection"} << QStringList{tx, rx, conn, list, end};
        QTest::newRow("control lines are no group")
            << QStringList{"controlLines", "receive"} << QStringList{rx, conn, list, tx, end};
    }
    void groupOrder()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, column);
        ReadyPane p;
        QuickSettingsGroups groups;
        groups.groupOrder = stored;
        // One pane goes through three layouts in a row: the stored order, the same order again and
        // the default, so items left over from an earlier pass would show up in the list.
        p.pane.setQuickSettingsGroups(groups);
        QCOMPARE(columnOrder(p.pane), column);
        // Laid out again, nothing moves.
        p.pane.refreshQuickSettingsGroups();
        QCOMPARE(columnOrder(p.pane), column);
        // Back to the default.
        p.pane.setQuickSettingsGroups(QuickSettingsGroups());
        QCOMPARE(columnOrder(p.pane),
                 (QStringList{"portSettingGroup", "clientTw", "receiveGroup", "sendGroup", "|"}));
    }

    // The client list is expected only where two things meet: the connection group is shown and
    // the mode is a server mode.
    void groupFlags_data()
    {
        QTest::addColumn<bool>("connection");
        QTest::addColumn<bool>("receive");
        QTest::addColumn<bool>("send");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("clientList");
        QTest::newRow("serial") << true << true << true << int(SerialPortMode) << false;
        QTest::newRow("TCP server") << true << true << true << int(TcpServerMode) << true;
        QTest::newRow("TCP client") << true << true << true << int(TcpClientMode) << false;
        QTest::newRow("UDP server") << true << false << true << int(UdpServerMode) << true;
        QTest::newRow("UDP client") << true << true << false << int(UdpClientMode) << false;
        // The server mode alone does not bring the list up; it goes with its group.
        QTest::newRow("TCP server, connection group off")
            << false << true << true << int(TcpServerMode) << false;
        QTest::newRow("all groups off") << false << false << false << int(UdpServerMode) << false;
    }
    void groupFlags()
    {
        QFETCH(bool, connection);
        QFETCH(bool, receive);
        QFETCH(bool, send);
        QFETCH(int, mode);
        QFETCH(bool, clientList);
        ReadyPane p;
        Settings s = p.pane.settings();
        s.mode = mode;
        // The mode is in force before the groups are set, so setQuickSettingsGroups() has to work
        // out the list's visibility from the current mode as well as from the flags.
        p.pane.applySettings(s);
        QuickSettingsGroups groups;
        groups.showConnection = connection;
        groups.showReceive = receive;
        groups.showSend = send;
        p.pane.setQuickSettingsGroups(groups);
        QCOMPARE(!child<QWidget>(p.pane, "portSettingGroup")->isHidden(), connection);
        QCOMPARE(!child<QWidget>(p.pane, "receiveGroup")->isHidden(), receive);
        QCOMPARE(!child<QWidget>(p.pane, "sendGroup")->isHidden(), send);
        QCOMPARE(!child<QWidget>(p.pane, "clientTw")->isHidden(), clientList);
        // Hidden boxes keep their places in the column.
        QCOMPARE(columnOrder(p.pane),
                 (QStringList{"portSettingGroup", "clientTw", "receiveGroup", "sendGroup", "|"}));
    }

    // The client list follows a mode change made in the connection form.
    void clientListFollowsTheForm()
    {
        ReadyPane p;
        auto *list = child<QTreeWidget>(p.pane, "clientTw");
        auto *form = child<ConnectionSettingsWidget>(p.pane, "connectionWidget");
        // The starting point for the loop: the first mode has to turn the list on.
        QVERIFY(list->isHidden());
        // Server modes and others alternate, so each step must flip the list: on, off, on, off. A
        // pane that ignored one change would fail at that step.
        const int modes[] = {TcpServerMode, TcpClientMode, UdpServerMode, SerialPortMode};
        for (int mode : modes) {
            Settings s = p.pane.settings();
            s.mode = mode;
            if (mode == SerialPortMode)
                s.name = QString();
            form->applySettings(s);
            // Sent by hand in place of an edit. The checks follow without a turn of the event
            // loop, so the pane has to take the mode over within the signal.
            emit form->connectionConfigChanged();
            QCOMPARE(p.pane.settings().mode, mode);
            QCOMPARE(!list->isHidden(), mode == TcpServerMode || mode == UdpServerMode);
        }
    }

    void fields_data()
    {
        // "order" and "hidden" go in for the one group; "shown" is the exact list of rows expected
        // in its box, top to bottom.
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("shown");

        const QStringList rxAll{"rxFormat", "rxAutoFeed", "rxDisplayTime"};
        const QStringList txAll{"txFormat",   "txLoop",        "txAutoFeed",  "txTerminalEnter",
                                "txChecksum", "txDisplaySend", "txLocalEcho", "txLineByLine"};
        QTest::newRow("receive, default") << "receive" << QStringList{} << QStringList{} << rxAll;
        // The three hidden fields are the last three of txAll, so mid(0, 5) is what remains.
        QTest::newRow("send, default hides three")
            << "send" << QStringList{}
            << QStringList{"txDisplaySend", "txLocalEcho", "txLineByLine"} << txAll.mid(0, 5);
        // Two of three fields are listed. They lead in the order given, and rxAutoFeed, which is
        // not listed, follows.
        QTest::newRow("receive reordered")
            << "receive" << QStringList{"rxDisplayTime", "rxFormat"} << QStringList{}
            << QStringList{"rxDisplayTime", "rxFormat", "rxAutoFeed"};
        // The first txLoop counts and the second is dropped, as are the two ids that are no send
        // fields. That leaves txLoop and txFormat, then the other six in default order.
        QTest::newRow("listed twice, unknown ids")
            << "send" << QStringList{"txLoop", "nothing", "txFormat", "txLoop", "baudRate"}
            << QStringList{}
            << QStringList{"txLoop",     "txFormat",      "txAutoFeed",  "txTerminalEnter",
                           "txChecksum", "txDisplaySend", "txLocalEcho", "txLineByLine"};
        QTest::newRow("a dropped field leaves no gap")
            << "receive" << QStringList{} << QStringList{"rxAutoFeed"}
            << QStringList{"rxFormat", "rxDisplayTime"};
        QTest::newRow("send, everything hidden")
            << "send" << QStringList{} << txAll << QStringList{};
        // Order and hiding together: txLocalEcho moves to the front, txLoop goes, and the
        // remaining six keep their default order.
        QTest::newRow("send, local echo first")
            << "send" << QStringList{"txLocalEcho"} << QStringList{"txLoop"}
            << QStringList{"txLocalEcho", "txFormat",      "txAutoFeed",  "txTerminalEnter",
                           "txChecksum",  "txDisplaySend", "txLineByLine"};
    }
    void fields()
    {
        QFETCH(QString, group);
        QFETCH(QStringList, order);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, shown);
        ReadyPane p;
        const QString box = group == QLatin1String("receive") ? QStringLiteral("verticalLayout")
                                                              : QStringLiteral("verticalLayout_2");
        const QStringList all = group == QLatin1String("receive")
                                    ? QuickSettingsGroups::defaultFieldOrder("receive")
                                    : QuickSettingsGroups::defaultFieldOrder("send");
        // Items of the box that are no field rows (none today) stay whatever happens.
        const int others =
            child<QBoxLayout>(p.pane, box)->count() - int(rowsOf(p.pane, box).size());

        QuickSettingsGroups groups;
        // An empty order is left out altogether, so these rows run with no stored order for the
        // group.
        if (!order.isEmpty())
            groups.fieldOrder.insert(group, order);
        // Set even when the list is empty, so the result rests on the table and not on what a
        // fresh QuickSettingsGroups hides.
        groups.hiddenFields.insert(group, hidden);
        p.pane.setQuickSettingsGroups(groups);
        QCOMPARE(rowsOf(p.pane, box), rowNames(shown));
        // The box's list is not enough: a row taken out of a layout does not hide its widgets,
        // which would stay visible on the form. So each field's widgets are checked too.
        for (const QString &field : all)
            QCOMPARE(rowShown(p.pane, kRowOf.value(field)), shown.contains(field));
        // Counts every item of the box, so a spacer or an empty item left in place of a hidden row
        // is caught. With rxAutoFeed hidden the box holds two rows and the other items, no more.
        QCOMPARE(child<QBoxLayout>(p.pane, box)->count(), others + int(shown.size()));

        // Listed again, every field comes back at its place.
        QuickSettingsGroups every;
        every.hiddenFields.insert(group, {});
        p.pane.setQuickSettingsGroups(every);
        QCOMPARE(rowsOf(p.pane, box), rowNames(all));
        for (const QString &field : all)
            QVERIFY(rowShown(p.pane, kRowOf.value(field)));
        QCOMPARE(child<QBoxLayout>(p.pane, box)->count(), others + int(all.size()));
    }

    // A hidden row keeps its values: reading the form back changes no setting.
    void hiddenRowsKeepTheirValues()
    {
        ReadyPane p;
        FormatSetting f = p.pane.formatSettings();
        // Both values are turned away from what the pane started with, so a row that fell back to
        // its first state would be noticed.
        f.RxAutoFeedLine = !f.RxAutoFeedLine;
        f.DisplayMsgTime = !f.DisplayMsgTime;
        p.pane.applyFormatSetting(f);
        QuickSettingsGroups groups;
        groups.hiddenFields.insert("receive", {"rxAutoFeed", "rxDisplayTime"});
        p.pane.setQuickSettingsGroups(groups);
        // Makes sure the row is really hidden before the form is read back; otherwise the test
        // would prove nothing.
        QVERIFY(child<QCheckBox>(p.pane, "rxAutoFeedLine")->isHidden());
        p.pane.updateSettings();
        QCOMPARE(p.pane.formatSettings().RxAutoFeedLine, f.RxAutoFeedLine);
        QCOMPARE(p.pane.formatSettings().DisplayMsgTime, f.DisplayMsgTime);
        // Shown again, the row shows the same value.
        p.pane.setQuickSettingsGroups(QuickSettingsGroups());
        QCOMPARE(child<QCheckBox>(p.pane, "rxAutoFeedLine")->isChecked(), f.RxAutoFeedLine);
    }

    // A hidden row is still owned: building and destroying panes with rows hidden leaves
    // no row behind (each hidden row layout has a parent).
    void hiddenRowsAreOwned()
    {
        ReadyPane p;
        QuickSettingsGroups groups;
        groups.hiddenFields.insert("receive", {"rxAutoFeed"});
        p.pane.setQuickSettingsGroups(groups);
        auto *row = child<QLayout>(p.pane, "horizontalLayout_4");
        // Taking a nested layout out of a QBoxLayout clears its parent, and then nobody would
        // delete it with the pane. The hidden row must have been given a parent again.
        QVERIFY(row->parent() != nullptr);
        p.pane.setQuickSettingsGroups(QuickSettingsGroups());
        // Once shown, the row belongs to the box's layout again, as it did at the start.
        QCOMPARE(row->parent(), child<QBoxLayout>(p.pane, "verticalLayout"));
    }
};

PELORIN_TEST_MAIN(TestSerialPortWidgetQuickSettings)
#include "tst_serialportwidget_quicksettings.moc"
