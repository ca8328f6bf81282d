/*
 * Checks the value type that says which quick-settings groups and fields show and in what order.
 * Stored lists are held as given and cleaned when read: visibleFields and normalizedGroupOrder
 * drop repeats and unknown ids and append what is missing. In the hidden map a missing entry means
 * the default hidden fields, while an empty entry means nothing is hidden. The last test sends the
 * field maps through the settings store, whose groups include one that has no fields here.
 */
#include "settings/quick_settings_groups.h"

#include "port/settings_service.h"
#include "support/test_support.h"

namespace {

using Map = QMap<QString, QStringList>;

// Turns "a,b" into two entries. The empty text is handled apart because split would return a list
// holding one empty string, which does not equal an empty QStringList.
QStringList list(const char *joined)
{
    const QString text = QString::fromLatin1(joined);
    return text.isEmpty() ? QStringList() : text.split(u',');
}

} // namespace

class TestQuickSettingsGroups : public QObject
{
    Q_OBJECT

private slots:
    void freshValue()
    {
        const QuickSettingsGroups groups;
        QVERIFY(groups.showConnection && groups.showReceive && groups.showSend);
        QCOMPARE(groups.groupOrder, list("connection,receive,send"));
        // The two maps start empty while the group order starts filled: without an entry, a group
        // falls back to its default fields, so a fresh value needs none.
        QVERIFY(groups.fieldOrder.isEmpty());
        QVERIFY(groups.hiddenFields.isEmpty());
        QCOMPARE(QuickSettingsGroups::defaultGroupOrder(), list("connection,receive,send"));
        // The connection order has flow control third, as the form's rows.
        QCOMPARE(QuickSettingsGroups::defaultFieldOrder("connection"),
                 list("baudRate,dataBits,flowControl,stopBits,parity,indicatorLights"));
        QCOMPARE(QuickSettingsGroups::defaultFieldOrder("send"),
                 list("txFormat,txLoop,txAutoFeed,txTerminalEnter,txChecksum,txDisplaySend,"
                      "txLocalEcho,txLineByLine"));
        // "controlLines" is among the ids the store handles but has no default fields and no place
        // in the default group order. The two lists of groups therefore differ on purpose, four
        // ids against three.
        QCOMPARE(QuickSettingsGroups::defaultFieldOrder("controlLines"), QStringList());
        QCOMPARE(SettingsKey::quickSettingsFieldGroupIds(),
                 list("connection,controlLines,receive,send"));
    }

    // visibleFields over stored orders and hidden lists, including hand-edited ones.
    void visibleFields_data()
    {
        QTest::addColumn<Map>("order");
        QTest::addColumn<Map>("hidden");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("visible");

        // With no hidden entry the defaults apply: dataBits, stopBits and parity are left out of
        // the six connection fields, and three remain.
        QTest::newRow("defaults: connection")
            << Map() << Map() << "connection" << list("baudRate,flowControl,indicatorLights");
        QTest::newRow("defaults: receive")
            << Map() << Map() << "receive" << list("rxFormat,rxAutoFeed,rxDisplayTime");
        QTest::newRow("defaults: send")
            << Map() << Map() << "send"
            << list("txFormat,txLoop,txAutoFeed,txTerminalEnter,txChecksum");
        // The entry exists but is empty, so the default hidden fields no longer apply and all six
        // show. Treating an empty list like a missing one would make it impossible to show every
        // field.
        QTest::newRow("empty hidden list shows all connection fields")
            << Map() << Map{{"connection", {}}} << "connection"
            << list("baudRate,dataBits,flowControl,stopBits,parity,indicatorLights");
        // Walking the stored order: parity and baudRate are taken, rxFormat belongs to another
        // group and is dropped, and the second parity is a repeat. The four fields not named then
        // follow in default order.
        QTest::newRow("order: known ids once, then the missing ones in default order")
            << Map{{"connection", list("parity,baudRate,rxFormat,parity")}}
            << Map{{"connection", {}}} << "connection"
            << list("parity,baudRate,dataBits,flowControl,stopBits,indicatorLights");
        // txLineByLine is stored first but is hidden by default, so txChecksum leads. The unnamed
        // fields follow, without txDisplaySend and txLocalEcho, which are hidden by default too.
        QTest::newRow("order without a hidden list keeps the default hidden fields")
            << Map{{"send", list("txLineByLine,txChecksum")}} << Map() << "send"
            << list("txChecksum,txFormat,txLoop,txAutoFeed,txTerminalEnter");
        QTest::newRow("hidden unknown ids are ignored")
            << Map() << Map{{"receive", list("rxAutoFeed,bogus")}} << "receive"
            << list("rxFormat,rxDisplayTime");
        // baudRate is a known field, but not one of this group, so nothing is left to show even
        // with an empty hidden list.
        QTest::newRow("controlLines has no fields")
            << Map{{"controlLines", list("baudRate")}} << Map{{"controlLines", {}}}
            << "controlLines" << QStringList();
        QTest::newRow("unknown group") << Map() << Map() << "bogus" << QStringList();
        // RXFORMAT counts as unknown and is dropped. rxFormat is then missing from the order and
        // gets appended after rxDisplayTime, instead of keeping the first place.
        QTest::newRow("ids compare with case")
            << Map{{"receive", list("RXFORMAT,rxDisplayTime")}} << Map() << "receive"
            << list("rxDisplayTime,rxFormat,rxAutoFeed");
    }

    void visibleFields()
    {
        // The Map alias is needed here: the comma inside QMap<QString, QStringList> would
        // otherwise split the macro argument in two.
        QFETCH(Map, order);
        QFETCH(Map, hidden);
        QFETCH(QString, group);
        QFETCH(QStringList, visible);
        QuickSettingsGroups groups;
        groups.fieldOrder = order;
        groups.hiddenFields = hidden;
        QCOMPARE(groups.visibleFields(group), visible);
        // The two queries must agree for the group's own fields. For an unknown group or
        // "controlLines" the default order is empty, so the loop does nothing.
        for (const QString &field : QuickSettingsGroups::defaultFieldOrder(group))
            QCOMPARE(groups.fieldVisible(group, field), visible.contains(field));
    }

    void fieldVisibleForUnlistedIds()
    {
        const QuickSettingsGroups groups;
        // fieldVisible looks for a reason to hide and does not check membership: an id that the
        // group does not own, or a group that does not exist, counts as visible. visibleFields, in
        // contrast, leaves such ids out.
        QVERIFY(groups.fieldVisible("receive", "baudRate"));
        QVERIFY(groups.fieldVisible("bogus", "anything"));
        QVERIFY(!groups.fieldVisible("connection", "parity"));
        QVERIFY(groups.fieldVisible("connection", "indicatorLights"));
    }

    void normalizedGroupOrder_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("normalized");
        QTest::newRow("empty") << QStringList() << list("connection,receive,send");
        // The first send is kept, the second is a repeat and rxFormat is a field and not a group;
        // connection and receive are then appended in default order.
        QTest::newRow("repeats and unknown ids")
            << list("send,send,rxFormat") << list("send,connection,receive");
        QTest::newRow("complete") << list("receive,send,connection")
                                  << list("receive,send,connection");
        // "Send" does not match "send", so it is dropped and send comes back last as a missing
        // group.
        QTest::newRow("case differs") << list("Send,receive") << list("receive,connection,send");
    }

    void normalizedGroupOrder()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, normalized);
        QuickSettingsGroups groups;
        groups.groupOrder = stored;
        QCOMPARE(groups.normalizedGroupOrder(), normalized);
        QCOMPARE(groups.groupOrder, stored); // the stored order is left as it was
    }

    void resetRule_data()
    {
        QTest::addColumn<bool>("connection");
        QTest::addColumn<bool>("receive");
        QTest::addColumn<bool>("send");
        QTest::addColumn<bool>("reset");
        // Hiding all three groups is what triggers the reset; a single shown group is enough to
        // prevent it.
        QTest::newRow("all hidden") << false << false << false << true;
        QTest::newRow("one shown") << false << false << true << false;
        QTest::newRow("all shown") << true << true << true << false;
    }

    void resetRule()
    {
        QFETCH(bool, connection);
        QFETCH(bool, receive);
        QFETCH(bool, send);
        QFETCH(bool, reset);
        QuickSettingsGroups groups;
        groups.showConnection = connection;
        groups.showReceive = receive;
        groups.showSend = send;
        // The order and both maps are given values unlike the defaults. In the reset row any
        // leftover would break equality with a fresh value; in the other rows the partial order
        // and the "controlLines" entry must come through uncleaned.
        groups.groupOrder = list("send");
        groups.fieldOrder.insert("controlLines", list("x"));
        groups.hiddenFields.insert("send", {});
        const QuickSettingsGroups result = groups.withResetRule();
        if (reset)
            QCOMPARE(result, QuickSettingsGroups());
        else
            QCOMPARE(result, groups);
    }

    // The settings store still writes and reads the four field groups, "controlLines"
    // included, through the shared list of ids.
    void storeKeepsEveryFieldGroup()
    {
        // Declared before the store so that it is destroyed after it: QSettings may still write to
        // its file in its destructor and needs the folder then.
        testsupport::TempFolder folder;
        QSettings store(folder.filePath("state.ini"), QSettings::IniFormat);
        SessionState state = SettingsService::defaults();
        state.quickFieldOrder.insert("controlLines", list("a,b"));
        state.quickHiddenFields.insert("send", list("txLoop"));
        SettingsService::save(store, state);
        store.sync();
        // Reads the raw key, which pins the stored layout as well as the round trip through load.
        QCOMPARE(store.value("QuickSettings/Fields/controlLines/Order").toStringList(),
                 list("a,b"));
        const SessionState back = SettingsService::load(store);
        QCOMPARE(back.quickFieldOrder.value("controlLines"), list("a,b"));
        QCOMPARE(back.quickHiddenFields.value("controlLines"), QStringList());
        QCOMPARE(back.quickHiddenFields.value("send"), list("txLoop"));
        // contains() is used because value() returns an empty list both for a missing entry and
        // for an empty one. A group without a stored order must come back without an entry.
        QVERIFY(!back.quickFieldOrder.contains("receive"));
    }
};

PELORIN_TEST_MAIN(TestQuickSettingsGroups)
#include "tst_quick_settings_groups.moc"
