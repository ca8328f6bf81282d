/*
 * Checks how port sharing is summed up, at three depths. Two table-driven tests hand made-up
 * listener and service records straight to LiveSyncSources and compare each resulting state,
 * flattened to one string by describe(), with the expected text. A third puts real TCP listeners
 * behind a window's pane and reads the states back through the window, before and after a client
 * connects. The last swaps the window's service seam for a local record, changes that record
 * between updates and reads text, font, colours, tool tip and width off the status bar label.
 */
#include "app/live_sync_sources.h"

#include "app/mainwindow.h"
#include "app/mainwindow_fixture.h"
#include "app/mainwindow_test_access.h"
#include "bridge/bridge_manager.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QDateTime>
#include <QLabel>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// The data tables carry these types as columns, and QTest stores and fetches column values through
// the meta-type system.
Q_DECLARE_METATYPE(QList<BridgeListenerInfo>)
Q_DECLARE_METATYPE(LiveServiceInfo)

namespace {

// "level shared/inUse name|detail|lines joined by /|hint" of one state.
QString describe(const LiveSyncState &s)
{
    // The four texts go in through one arg() call, so a percent sign followed by a digit inside a
    // name or line is not taken for a placeholder. The state's kind is left out, so the tests
    // compare it on their own.
    return QStringLiteral("%1 %2/%3 %4|%5|%6|%7")
        .arg(int(s.level))
        .arg(s.sharedCount)
        .arg(s.inUseCount)
        .arg(s.name, s.detail, s.lines.join(QLatin1Char('/')), s.stopHint);
}

BridgeListenerInfo listener(quint16 port, const QString &pane, bool listening,
                            const QStringList &clients = {}, bool rfc2217 = false)
{
    BridgeListenerInfo info;
    info.listenPort = port;
    info.paneLabel = pane;
    info.listening = listening;
    info.clients = clients;
    info.rfc2217 = rfc2217;
    return info;
}

// Milliseconds for a time today in the local zone. The expected texts show the same local clock
// time, such as 09:05 for at(9, 5), so the rows hold in whatever zone the test runs.
qint64 at(int h, int m)
{
    return QDateTime(QDate::currentDate(), QTime(h, m)).toMSecsSinceEpoch();
}

// The key is built from the code so that a share without a name can still be told apart in the
// expected text: code K2 gives key-K2. The guest's start is 09:05 even when there is no guest;
// rows without a guest name expect no "since" at all. An expiry of 0 stands for none.
LiveShareInfo share(const QString &name, const QString &code, const QString &guest = {},
                    qint64 expires = 0, int web = 0)
{
    LiveShareInfo s;
    s.portName = name;
    s.portKey = QStringLiteral("key-") + code;
    s.inviteCode = code;
    s.guestName = guest;
    s.guestSinceMs = at(9, 5);
    s.expiresAtMs = expires;
    s.webGuests = web;
    return s;
}

const QString kBridgeHint =
    QString::fromUtf8("Tools > Bridges… or the ✕ on the pane's badge to stop");
const QString kShareHint = QString::fromUtf8("Cloud > Share Port with a Guest… to stop");

// listen() without a port lets the system pick one. The probe closes when it goes out of scope,
// which frees the number for the caller to listen on.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

// No state is kept between tests: each builds its own window or works on plain records. QTest runs
// init() and cleanup() around every data row, not just once per test function.
class TestLiveSyncSources : public QObject
{
    Q_OBJECT

private slots:
    void init() { mainwindowtest::beginTest(); }
    void cleanup() { mainwindowtest::endTest(); }

    // Bridge listeners: one line each, the level by the worst and busiest.
    void bridgeState_data()
    {
        QTest::addColumn<QList<BridgeListenerInfo>>("listeners");
        QTest::addColumn<QString>("state");
        // The leading number is the level: 0 for nothing there, 1 for shared but idle, 2 for in
        // use, 3 for a problem. With no listeners the stop hint is empty too, as there is nothing
        // to stop.
        QTest::newRow("none") << QList<BridgeListenerInfo>{} << "0 0/0 |||";
        // A listener that failed to open does not count as shared, hence 0/0, yet it keeps its
        // line and the hint.
        QTest::newRow("port taken")
            << QList<BridgeListenerInfo>{listener(5020, "COM3", false)}
            << QString::fromUtf8("3 0/0 |Not listening|TCP :5020 · COM3 · TCP port 5020 "
                                 "unavailable|") +
                   kBridgeHint;
        // An empty pane label drops out together with its separator, leaving no gap between port
        // and status.
        QTest::newRow("waiting, no pane label")
            << QList<BridgeListenerInfo>{listener(7000, "", true)}
            << QString::fromUtf8("1 1/0 ||TCP :7000 · waiting for a client|") + kBridgeHint;
        QTest::newRow("one client, RFC 2217")
            << QList<BridgeListenerInfo>{listener(2217, "COM1", true, {"127.0.0.1:5000"}, true)}
            << QString::fromUtf8("2 1/1 ||RFC 2217 :2217 · COM1 · 127.0.0.1:5000 connected|") +
                   kBridgeHint;
        // The counts differ in kind: two open listeners and three clients give 2/3. A single
        // client is named by its address, three are only counted.
        QTest::newRow("three clients beside a waiting one")
            << QList<BridgeListenerInfo>{listener(1, "A", true, {"x", "y", "z"}),
                                         listener(2, "B", true)}
            << QString::fromUtf8("2 2/3 ||TCP :1 · A · 3 clients connected/TCP :2 · B · "
                                 "waiting for a client|") +
                   kBridgeHint;
        // The working listener still counts as 1/1, but level and headline come from the failed
        // one. The lines keep the order of the listeners.
        QTest::newRow("a failure outranks use")
            << QList<BridgeListenerInfo>{listener(1, "A", true, {"x"}), listener(2, "B", false)}
            << QString::fromUtf8("3 1/1 |Not listening|TCP :1 · A · x connected/TCP :2 · B · "
                                 "TCP port 2 unavailable|") +
                   kBridgeHint;
    }
    void bridgeState()
    {
        QFETCH(QList<BridgeListenerInfo>, listeners);
        QFETCH(QString, state);
        const LiveSyncState s = LiveSyncSources::bridgeState(listeners);
        QCOMPARE(s.kind, 0);
        QCOMPARE(describe(s), state);
    }

    // Live Console, Live Relay and Live Share from what the service runs.
    void serviceStates_data()
    {
        QTest::addColumn<LiveServiceInfo>("service");
        QTest::addColumn<QStringList>("states");
        LiveServiceInfo none;
        QTest::newRow("no service") << none << QStringList{"0 0/0 |||", "0 0/0 |||", "0 0/0 |||"};
        LiveServiceInfo idle;
        idle.present = true;
        QTest::newRow("service, nothing on")
            << idle << QStringList{"0 0/0 |||", "0 0/0 |||", "0 0/0 |||"};
        // Later records start as copies of earlier ones, so each row states only what it adds:
        // idle leads to on, and on to watched.
        LiveServiceInfo on = idle;
        on.consoleOn = true;
        on.relayAllowed = true;
        QTest::newRow("console on, relay allowed")
            << on
            << QStringList{QString::fromUtf8("1 0/0 ||Live Console · on, nobody watching|Cloud > "
                                             "Live Console to stop"),
                           QString::fromUtf8("1 0/0 ||Live Relay · allowed, nobody "
                                             "connected|Cloud > Live Relay to stop"),
                           "0 0/0 |||"};
        // Guests' relays are taken off the relay count: two sessions less the one guest, Bo, leave
        // one remote operator, hence 0/1 for Live Relay. Live Share has two shares and one guest,
        // 2/1. The markup in the names has to come through unchanged here, since escaping is left
        // to the label.
        LiveServiceInfo watched = on;
        watched.watched = true;
        watched.relaySessions = 2;
        watched.shares = {share("<b>COM3</b>", "K1", "<i>Bo</i>", at(10, 30)), share("", "K2")};
        QTest::newRow("two relays, one of them a guest's; a share without expiry")
            << watched
            << QStringList{QString::fromUtf8("2 0/1 Being watched||Live Console · somebody is "
                                             "watching now|Cloud > Live Console to stop"),
                           QString::fromUtf8("2 0/1 Remote operator||Live Relay · a remote "
                                             "operator has one of your ports|Cloud > Live "
                                             "Relay to stop"),
                           QString::fromUtf8("2 2/1 Guest: <i>Bo</i>||Live Share · <b>COM3</b> · "
                                             "K1 · expires 10:30 · <i>Bo</i> since 09:05/Live "
                                             "Share · key-K2 · K2 · waiting for a guest|") +
                               kShareHint};
        // No share has a named guest, so nothing is taken off and all three sessions count as
        // relays, even with relayAllowed left false. The two web guests make the share count as in
        // use once, not twice, giving 1/1.
        LiveServiceInfo many = idle;
        many.relaySessions = 3;
        many.shares = {share("COM1", "W", "", 0, 2)};
        QTest::newRow("three relays; a share with web guests only has no title")
            << many
            << QStringList{"0 0/0 |||",
                           QString::fromUtf8("2 0/3 ||Live Relay · 3 relay(s) to your own "
                                             "computers|Cloud > Live Relay to stop"),
                           QString::fromUtf8("2 1/1 ||Live Share · COM1 · W · waiting for a "
                                             "guest|") +
                               kShareHint};
        // One session against two named guests: the difference would be -1, and the relay state
        // has to stay at 0/0 and inactive. With two guests no single name can be the headline, so
        // it is empty.
        LiveServiceInfo guestsOnly = idle;
        guestsOnly.relaySessions = 1;
        guestsOnly.shares = {share("COM1", "A", "Ann"), share("COM2", "B", "Bo")};
        QTest::newRow("every relay is a guest's")
            << guestsOnly
            << QStringList{"0 0/0 |||", "0 0/0 |||",
                           QString::fromUtf8("2 2/2 ||Live Share · COM1 · A · Ann since "
                                             "09:05/Live Share · COM2 · B · Bo since 09:05|") +
                               kShareHint};
    }
    void serviceStates()
    {
        QFETCH(LiveServiceInfo, service);
        QFETCH(QStringList, states);
        const QList<LiveSyncState> got = LiveSyncSources::serviceStates(service);
        // Checked before the loop, because a failed QCOMPARE leaves the function and so keeps the
        // indexing below within the list.
        QCOMPARE(got.size(), 3);
        QStringList described;
        for (int i = 0; i < 3; ++i) {
            // Kinds 1 to 3 follow the list order: console, relay, share. Kind 0 is the bridge
            // state, which allStates() adds to make four.
            QCOMPARE(got[i].kind, i + 1);
            described << describe(got[i]);
        }
        QCOMPARE(described, states);
        QCOMPARE(LiveSyncSources::allStates({}, service).size(), 4);
    }

    // Real listeners through the window's panes: waiting, a client, a taken port; disabled
    // bridges and bridges without the built-in listener add nothing.
    void fromTheBridges()
    {
        MainWindow w;
        BridgeManager manager;
        w.onlineSeams().bridgeManager = [&manager] { return &manager; };
        // The bridges below refer to panes by position in this list: portA 0 is its first widget,
        // the one renamed here.
        manager.setPorts(w.livePortWidgets());
        SerialPortWidget *pane = w.livePortWidgets().first();
        Settings s = pane->settings();
        s.mode = SerialPortMode;
        s.name = "COM3";
        pane->applySettings(s);

        BridgeConfig open;
        open.portA = 0;
        open.portB = -1;
        open.useBuiltinListener = true;
        open.listenPort = freePort();
        QString reason;
        QVERIFY2(manager.addLink(open, &reason), qPrintable(reason));
        // Holds its port until the test ends, so the bridge given the same port cannot listen on
        // it.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::Any));
        BridgeConfig taken = open;
        taken.listenPort = squatter.serverPort();
        // The result is not checked: what matters is the line this link adds to the state. The
        // disabled link after it must add none, so two lines are expected from three links.
        manager.addLink(taken, &reason);
        BridgeConfig off = open;
        off.listenPort = freePort();
        off.enabled = false;
        manager.addLink(off, &reason);

        // Read back from the pane instead of assuming the name set above, so the expected lines
        // match what the pane really holds.
        const QString name = pane->settings().name;
        QVERIFY(!name.isEmpty());
        const QString first = QString::number(open.listenPort);
        const QString second = QString::number(taken.listenPort);
        QList<LiveSyncState> states = w.liveSyncStates();
        QCOMPARE(states.size(), 4);
        // The second text uses %1 twice, and arg() fills both with the port number.
        QCOMPARE(
            states[0].lines,
            (QStringList{
                QString::fromUtf8("TCP :%1 · %2 · waiting for a client").arg(first, name),
                QString::fromUtf8("TCP :%1 · %2 · TCP port %1 unavailable").arg(second, name)}));
        QCOMPARE(int(states[0].level), 3);

        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, open.listenPort);
        QVERIFY(client.waitForConnected(5000));
        // The listener sees the client under the client's own local port, so this is the address
        // its line must end with.
        const QString key = QStringLiteral("127.0.0.1:%1").arg(client.localPort());
        // waitForConnected() can return before the listener, which lives in this same process, has
        // accepted the client; qWaitFor() runs the event loop so that it can. value(0) gives an
        // empty string, not a failed index, should there be no line yet.
        QVERIFY(QTest::qWaitFor(
            [&] { return w.liveSyncStates()[0].lines.value(0).endsWith(key + " connected"); }));
        QCOMPARE(w.liveSyncStates()[0].inUseCount, 1);
    }

    // The label: headline, accent and weight by level, plain-text tool tip, a steady width;
    // an unchanged summary touches nothing; a palette change rebuilds it.
    void indicator()
    {
        MainWindow w;
        w.show();
        LiveServiceInfo service;
        // The seam captures the record by reference and returns a copy, so later changes to it
        // show up at the next update.
        w.onlineSeams().liveServices = [&service] { return service; };
        QLabel *label = MainWindowTestAccess::labels(w).liveSync;
        w.updateLiveSyncIndicator();
        QCOMPARE(label->text(), QString("Live Sync"));
        QCOMPARE(label->font().weight(), QFont::Normal);
        QCOMPARE(label->toolTip(),
                 Qt::convertFromPlainText(QString::fromUtf8(
                     "Live Sync — nothing shared right now\nClick to share this machine's ports")));
        QVERIFY(!w.liveSyncAccent(LiveSyncLevel::Inactive).isValid());

        // The width is measured in bold, the weight used when something is in use, over the four
        // fixed headlines. Reserving the widest keeps the minimum width the same as the headline
        // changes. Guest names are not among the words measured.
        QFont bold = w.statusBar()->font();
        bold.setWeight(QFont::Bold);
        const QFontMetrics metrics(bold);
        int widest = 0;
        for (const char *word : {"Live Sync", "Shared", "In use", "Not listening"})
            widest = qMax(widest, metrics.horizontalAdvance(QString::fromLatin1(word)));
        QCOMPARE(label->minimumWidth(), widest + 2 * label->indent() + 2);
        const int width = label->minimumWidth();

        service.present = true;
        service.shares = {share("<b>X</b>", "<i>C</i>", "<u>G</u>")};
        w.updateLiveSyncIndicator();
        // One guest in use: the headline names the guest, as typed.
        QCOMPARE(label->text(), QString("Guest: <u>G</u>"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->font().weight(), QFont::Bold);
        const QColor accent = w.liveSyncAccent(LiveSyncLevel::InUse);
        QCOMPARE(accent, QColor(w.statusBarIsDark() ? "#ff8a3d" : "#e65100"));
        // The accent has to be set for the disabled colour group as well as the active one.
        QCOMPARE(label->palette().color(QPalette::Active, QPalette::WindowText), accent);
        QCOMPARE(label->palette().color(QPalette::Disabled, QPalette::WindowText), accent);
        // Markup from the service shows as typed.
        QVERIFY2(label->toolTip().contains("&lt;u&gt;G&lt;/u&gt;"), qPrintable(label->toolTip()));
        QVERIFY(label->toolTip().contains("&lt;i&gt;C&lt;/i&gt;"));
        // The plain-text conversion adds paragraph and line break tags of its own but no bold tag,
        // so one found here could only be the share's name let through unescaped.
        QVERIFY(!label->toolTip().contains("<b>"));
        QCOMPARE(label->minimumWidth(), width);

        // Unchanged: the label is not touched (a text set behind its back stays).
        label->setText("untouched");
        w.updateLiveSyncIndicator();
        QCOMPARE(label->text(), QString("untouched"));
        // A palette change rebuilds it.
        QApplication::setPalette(QApplication::palette());
        // Setting the palette the application already has may send no event, so one is sent to the
        // window directly. The service record is unchanged, so only the palette change can replace
        // the "untouched" text; the wait allows the rebuild to come later.
        QEvent change(QEvent::PaletteChange);
        QCoreApplication::sendEvent(&w, &change);
        QVERIFY(QTest::qWaitFor([&] { return label->text() == "Guest: <u>G</u>"; }));

        // Accents of the light and dark status bars.
        const QStringList expected{"#b26a00", "#e65100", "#d32f2f",
                                   "#f0a020", "#ff8a3d", "#ef5350"};
        // Collected in the order of the expected list: shared, in use and problem on a light bar,
        // then the same three on a dark one. Only the bar's window colour is changed, so the
        // choice of accents has to follow that.
        QStringList got;
        for (const char *window : {"#f0f0f0", "#202020"}) {
            QPalette bar = w.statusBar()->palette();
            bar.setColor(QPalette::Window, QColor(window));
            w.statusBar()->setPalette(bar);
            for (LiveSyncLevel level :
                 {LiveSyncLevel::Shared, LiveSyncLevel::InUse, LiveSyncLevel::Problem})
                got << w.liveSyncAccent(level).name();
        }
        QCOMPARE(got, expected);
    }
};

PELORIN_TEST_MAIN(TestLiveSyncSources)

#include "tst_live_sync_sources.moc"
