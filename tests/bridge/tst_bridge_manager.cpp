/*
 * Drives a BridgeManager through Qt Test slots and checks which bridge configurations it accepts,
 * which links it builds, keeps or replaces, and what it reports back. The test slots work on a
 * Rig: they normally hand its panes over with setPorts, then add, update or remove bridges and
 * read the outcome from the links, signal spies and the recorded pane states. Pane indexes in
 * configurations start at 0, while messages, badges and recorded lines count from 1. Replaced
 * links die through the event queue, so slots that check for destruction first flush deferred
 * deletions. Several slots open real loopback sockets.
 */
#include "bridge/bridge_manager.h"

#include "bridge/bridge_codec.h"
#include "bridge/bridge_endpoint.h"
#include "bridge/bridge_link.h"
#include "bridge/tcp_listener_endpoint.h"
#include "port/settings_service.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "terminal/serialportwidget_test_access.h"

#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>

#include <memory>

using testsupport::waitUntil;

namespace {

// Direction 0 carries data from end A to end B, 1 from B to A, and 2 both ways. So panes(0, 1, 0)
// and panes(1, 0, 1) describe the same flow, from pane 1 to pane 2. The int is cast without a
// range check, so callers must stay within 0 to 2.
BridgeConfig panes(int a, int b, int direction = 2, const QString &name = QString())
{
    BridgeConfig c;
    c.name = name;
    c.portA = a;
    c.portB = b;
    c.direction = BridgeDirection(direction);
    return c;
}

// End B is set to -1 because the TCP listener takes the place of a second pane. With the listener
// flag set, that -1 passes validation, whereas for a pane pair it is refused.
BridgeConfig listener(int a, quint16 port, const QString &name = QString())
{
    BridgeConfig c;
    c.name = name;
    c.portA = a;
    c.portB = -1;
    c.useBuiltinListener = true;
    c.listenPort = port;
    return c;
}

// Works on its own copy, so it can wrap either builder inline and leave the caller's configuration
// as it was.
BridgeConfig disabled(BridgeConfig c)
{
    c.enabled = false;
    return c;
}

// Closed panes in pane order, the bridge manager over them, and every bridge state the
// manager told a pane, as "pane: active fanout allowlist" lines.
struct Rig
{
    explicit Rig(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto pane = std::make_unique<SerialPortWidget>();
            // The index is zero-based and the name one-based: i = 0 gives COM1, which the
            // manager's texts call port 1.
            pane->setPortIndex(i);
            Settings s = SettingsService::defaultPortSettings(QStringLiteral("COM%1").arg(i + 1));
            s.name = QStringLiteral("COM%1").arg(i + 1);
            pane->applySettings(s);
            owned.push_back(std::move(pane));
        }
        // Installed before any slot calls setPorts, so the states sent by that first call are
        // recorded too. The lambda captures this, which ties it to the Rig's address.
        manager.setPaneStateApplier([this](SerialPortWidget *pane, bool active, FanoutMode fanout,
                                           const QStringList &allowed) {
            // With an empty allowlist the line still ends in the space before %4, which is why
            // expected strings read "1: off 1 " with a trailing blank. The fan-out is written as
            // its enum number.
            told << QStringLiteral("%1: %2 %3 %4")
                        .arg(pane->portIndex() + 1)
                        .arg(active ? QStringLiteral("on") : QStringLiteral("off"))
                        .arg(int(fanout))
                        .arg(allowed.join(QLatin1Char(',')));
        });
    }
    QList<SerialPortWidget *> list() const
    {
        QList<SerialPortWidget *> l;
        for (const auto &p : owned)
            l << p.get();
        return l;
    }
    SerialPortWidget *pane(int i) const { return owned.at(size_t(i)).get(); }
    // Gives null both when the bridge has no link and when its end B is something other than a TCP
    // listener, so a test can assert on the result directly.
    TcpListenerEndpoint *listenerOf(int bridge) const
    {
        BridgeLink *link = manager.linkAt(bridge);
        return link ? qobject_cast<TcpListenerEndpoint *>(link->endpointB()) : nullptr;
    }

    // Must stay declared before the manager. Members are destroyed in reverse order, so the panes
    // outlive the manager that holds raw pointers to them.
    std::vector<std::unique_ptr<SerialPortWidget>> owned;
    BridgeManager manager;
    QStringList told;
};

// A test slot does not return to the event loop between its steps, so objects passed to
// deleteLater would linger. Sending the DeferredDelete events explicitly destroys them now, and a
// QPointer to them turns null.
void processDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Needed for BridgeConfig, and lists of it, to be a test data column and to be fetched with
// QFETCH. The macro specialises a Qt template, so it has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(BridgeConfig)

class TestBridgeManager : public QObject
{
    Q_OBJECT

private slots:
    // A configuration checked against bridges already in place (the last with index 1
    // is "Lab", disabled, on TCP port 2217), as a replacement of bridge `skip` (-1: a new
    // one), with `count` panes of which `transferring` (when not -1) runs a file transfer.
    void validation_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("transferring");
        QTest::addColumn<BridgeConfig>("candidate");
        QTest::addColumn<int>("skip");
        QTest::addColumn<QString>("reason"); // empty: accepted

        // Streams the values in the order the columns were added. QTest matches them by position
        // and type, so a new column needs its value at the same place here.
        const auto row = [](const char *name, int count, int transferring, const BridgeConfig &c,
                            int skip, const QString &reason) {
            QTest::newRow(name) << count << transferring << c << skip << reason;
        };
        row("listener", 3, -1, listener(0, 4001), -1, "");
        row("listener without end A", 3, -1, listener(-1, 4001), -1, "End A must name a port");
        // Three panes have indexes 0 to 2, so 3 is the first one out of range.
        row("listener end A out of range", 3, -1, listener(3, 4001), -1,
            "Port number is out of range");
        // With a count of 0 the slot never calls setPorts. The manager then has no pane list to
        // compare with, and index 20 is accepted.
        row("listener without panes: no range check", 0, -1, listener(20, 4001), -1, "");
        row("listener on port 0", 3, -1, listener(0, 0), -1,
            "The built-in listener needs a TCP port");
        // Breaks two rules at once, index 5 and port 0. The expected text pins which check answers
        // first; the next listener rows on transfers do the same.
        row("range before the port", 3, -1, listener(5, 0), -1, "Port number is out of range");
        // Being disabled does not free a bridge's TCP port: the comparison runs over the
        // configured bridges, not over the listeners that are open.
        row("listener port of a disabled bridge", 3, -1, listener(1, 2217), -1,
            "TCP port 2217 is already used by \"Lab\"");
        row("listener port of an unnamed bridge", 3, -1, listener(1, 2218), -1,
            "TCP port 2218 is already used by \"(unnamed)\"");
        // Index 2 is "Lab" itself. Leaving it out of the comparison lets a bridge keep its own
        // port 2217 when it is edited.
        row("listener replacing itself", 3, -1, listener(1, 2217), 2, "");
        row("listener on a transferring pane", 3, 0, listener(0, 4001), -1,
            "Port 1 is transferring a file");
        row("listener port before the transfer", 3, 0, listener(0, 2217), -1,
            "TCP port 2217 is already used by \"Lab\"");
        // Panes 1 and 2 already share a bridge, yet a listener that also carries portB = 1 is
        // accepted. The overlap check is for pane pairs.
        row(
            "listener has no direction check", 3, -1,
            [] {
                BridgeConfig c = listener(0, 4001);
                c.portB = 1;
                return c;
            }(),
            -1, "");
        row("one pane twice", 3, -1, panes(0, 0), -1, "A bridge needs two different ports");
        // Two ends of -1 are equal, so the "two different ports" check answers before the one for
        // a missing end.
        row("both ends missing", 3, -1, panes(-1, -1), -1, "A bridge needs two different ports");
        row("end B missing", 3, -1, panes(2, -1), -1, "Both ends must name a port");
        // Uses no panes on purpose: an unnamed end is refused even while the range check is off.
        row("end A missing", 0, -1, panes(-1, 2), -1, "Both ends must name a port");
        row("end out of range", 3, -1, panes(2, 3), -1, "Port number is out of range");
        row("without panes: no range check", 0, -1, panes(7, 9), -1, "");
        row("range before the transfer", 3, 1, panes(1, 3), -1, "Port number is out of range");
        row("end A transferring", 3, 1, panes(1, 2), -1, "Port 2 is transferring a file");
        row("end B transferring", 3, 2, panes(1, 2), -1, "Port 3 is transferring a file");
        // Bridge 0 carries pane 1 to pane 2. This candidate carries pane 2 to pane 1, which
        // nothing in place does.
        row("the reverse direction may coexist", 3, -1, panes(1, 0, 0), -1, "");
        row("a direction bridged twice", 3, -1, panes(0, 1, 0), -1,
            "That direction is already bridged");
        // Both ways includes pane 1 to pane 2, which bridge 0 already carries. One shared
        // direction is enough for a refusal.
        row("both ways over one way", 3, -1, panes(0, 1, 2), -1,
            "That direction is already bridged");
        // A = 1, B = 0 with direction 1 flows from B to A, so from pane 1 to pane 2. The check
        // compares the real flow, not the order in which the ends are written.
        row("the reverse pair written the other way", 3, -1, panes(1, 0, 1), -1,
            "That direction is already bridged");
        // The same candidate as in "both ways over one way", accepted here because bridge 0 is
        // skipped. This is how a one-way bridge can be widened.
        row("replacing itself", 3, -1, panes(0, 1, 2), 0, "");
        // Disabled bridge 1 runs from pane 3 to pane 1, the flow asked for here.
        row("a disabled bridge still counts", 3, -1, panes(2, 0, 0), -1,
            "That direction is already bridged");
        // The overlap check needs no pane list. This row flows from pane 2 to pane 1, which is
        // free; the next one flows from pane 1 to pane 2 and is refused.
        row("direction without panes", 0, -1, panes(0, 1, 1), -1, "");
        row("direction without panes refused", 0, -1, panes(1, 0, 1), -1,
            "That direction is already bridged");
    }

    void validation()
    {
        QFETCH(int, count);
        QFETCH(int, transferring);
        QFETCH(BridgeConfig, candidate);
        QFETCH(int, skip);
        QFETCH(QString, reason);

        Rig r(count);
        if (count > 0)
            r.manager.setPorts(r.list());
        // In place: 1 to 2 one way; a disabled both-ways 3 to 1; a disabled listener "Lab"
        // on 2217 and an unnamed one on 2218 (pane indexes as the rows need them).
        const QList<BridgeConfig> existing{panes(0, 1, 0), disabled(panes(2, 0, 0)),
                                           disabled(listener(1, 2217, QStringLiteral("Lab"))),
                                           disabled(listener(1, 2218))};
        // The order of this list is what the skip values in the rows refer to: 0 is the pair 1 to
        // 2, and 2 is "Lab".
        for (const BridgeConfig &c : existing) {
            QString why;
            QVERIFY2(r.manager.addLink(c, &why), qPrintable(why));
        }
        // The transfer starts only after the bridges are in place. Started earlier, it would get
        // the bridge on panes 1 and 2 refused, and the setup would fail before the candidate is
        // tried.
        if (transferring >= 0) {
            SerialPortWidgetTestAccess::startTransfer(*r.pane(transferring));
            QVERIFY(r.pane(transferring)->transferActive());
        }
        const int skipIndex = skip;
        // Starts with text in it to show that validate clears the reason on success instead of
        // leaving the old one.
        QString got = QStringLiteral("stale");
        const bool ok = r.manager.validate(candidate, skipIndex, &got);
        QCOMPARE(ok, reason.isEmpty());
        QCOMPARE(got, ok ? QString() : reason);
        // The reason pointer is optional, and passing null must not change the verdict.
        QVERIFY(r.manager.validate(candidate, skipIndex, nullptr) == ok);
        // addLink refuses with the same reason and changes nothing.
        QSignalSpy changed(&r.manager, &BridgeManager::linksChanged);
        QString added;
        if (skipIndex < 0) {
            QCOMPARE(r.manager.addLink(candidate, &added), ok);
            QCOMPARE(added, ok ? QString() : reason);
            QCOMPARE(r.manager.configs().size(), existing.size() + (ok ? 1 : 0));
            // The spy was created after the setup, so it counts this addLink alone: one signal for
            // an accepted bridge, none for a refused one.
            QCOMPARE(changed.size(), ok ? 1 : 0);
        } else {
            // Rows with a skip index describe an edit, so they go through updateLink, which must
            // leave that same bridge out of its check.
            QCOMPARE(r.manager.updateLink(skipIndex, candidate, &added), ok);
            QCOMPARE(added, ok ? QString() : reason);
        }
    }

    // Stored bridges come in switched off, with the invalid ones named in one message;
    // nothing opens or listens until the user enables one.
    void setConfigsRestoresSwitchedOff()
    {
        Rig r(3);
        r.manager.setPorts(r.list());
        QSignalSpy messages(&r.manager, &BridgeManager::message);
        QSignalSpy changed(&r.manager, &BridgeManager::linksChanged);
        const quint16 port = testsupport::freeLoopbackTcpPort();

        // As stored: a listener port beyond 16 bits reads as 0 and is skipped.
        testsupport::TempFolder folder;
        QSettings store(folder.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
        // "repeat" flows both ways over the pair "first" already bridges one way, so it is the
        // overlap case. The third bridge has no name but is valid, and it counts among the three
        // kept.
        BridgeCodec::save(store, {panes(0, 1, 0, QStringLiteral("first")),
                                  panes(0, 1, 2, QStringLiteral("repeat")), panes(2, 1, 0),
                                  listener(2, port, QStringLiteral("share")),
                                  listener(1, 4001, QStringLiteral("wide"))});
        // Written straight into the store because listenPort is a quint16 and cannot hold 70000.
        // Keys count from 0, so Bridge/4 is "wide". Load must give 0, not the wrapped value 70000
        // - 65536 = 4464, which would pass as a valid port.
        store.setValue(QStringLiteral("Bridge/4/ListenPort"), 70000);
        const QList<BridgeConfig> stored = BridgeCodec::load(store);
        QCOMPARE(stored.size(), 5);
        QCOMPARE(stored.at(4).listenPort, 0);

        r.told.clear();
        // The return value is the number of bridges kept: five stored, less "repeat" and "wide".
        QCOMPARE(r.manager.setConfigs(stored), 3);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(),
                 QStringLiteral("Skipped invalid bridge(s): repeat (That direction is already "
                                "bridged); wide (The built-in listener needs a TCP port)"));
        QCOMPARE(changed.size(), 1);
        const QList<BridgeConfig> kept = r.manager.configs();
        QCOMPARE(kept.size(), 3);
        QCOMPARE(kept.at(0).name, QStringLiteral("first"));
        QCOMPARE(kept.at(2).name, QStringLiteral("share"));
        for (const BridgeConfig &c : kept)
            QVERIFY(!c.enabled);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(r.manager.linkAt(i));
            QVERIFY(!r.manager.linkAt(i)->isStarted());
            QCOMPARE(r.manager.linkAt(i)->state(), BridgeState::Off);
        }
        QVERIFY(r.listenerOf(2));
        QVERIFY(!r.listenerOf(2)->isOpen());
        // Each pane is told once for the whole list, not once per bridge, and hears "off" since
        // nothing is enabled yet.
        QCOMPARE(r.told, (QStringList{"1: off 1 ", "2: off 1 ", "3: off 1 "}));
        QVERIFY(r.manager.badgeTextForPort(0).isEmpty());

        // The user enables the listener: now it listens, on this computer only.
        BridgeConfig share = kept.at(2);
        share.enabled = true;
        // Index 2 is the position among the kept bridges, where "share" moved up from index 3 in
        // the store.
        QVERIFY(r.manager.updateLink(2, share, nullptr));
        QVERIFY(r.listenerOf(2)->isOpen());
        QCOMPARE(r.listenerOf(2)->server().serverAddress(), QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(r.manager.setConfigs({}), 0);
    }

    // Bridges handed over before the panes wait for them instead of being pruned.
    void configsBeforePanes()
    {
        Rig r(2);
        QSignalSpy messages(&r.manager, &BridgeManager::message);
        // Counted as kept although no link can be built yet; linkAt stays null until setPorts
        // supplies the panes.
        QCOMPARE(r.manager.setConfigs({panes(0, 1)}), 1);
        QCOMPARE(r.manager.configs().size(), 1);
        QCOMPARE(r.manager.linkAt(0), nullptr);
        // The waiting bridge goes both ways, so it already claims pane 2 to pane 1 even without a
        // link.
        QVERIFY(r.manager.addLink(panes(1, 0, 0), nullptr) == false); // B to A is taken
        QVERIFY(messages.isEmpty());
        r.manager.setPorts(r.list());
        QVERIFY(r.manager.linkAt(0));
        QVERIFY(messages.isEmpty());
    }

    // Each pane hears the state of the first enabled bridge that uses it, in list order.
    void paneBridgeState()
    {
        Rig r(4);
        r.manager.setPorts(r.list());
        QCOMPARE(r.told, (QStringList{"1: off 1 ", "2: off 1 ", "3: off 1 ", "4: off 1 "}));
        BridgeConfig first = panes(0, 1, 0);
        first.fanoutMode = FanoutMode::AllClientsShare;
        first.allowedPeers = {QStringLiteral("10.0.0.0/8")};
        BridgeConfig second = listener(0, testsupport::freeLoopbackTcpPort());
        second.fanoutMode = FanoutMode::TakeTurns;
        second.allowedPeers = {QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
        BridgeConfig off = disabled(panes(2, 3));
        r.told.clear();
        QVERIFY(r.manager.addLink(off, nullptr));
        // A disabled bridge still triggers a round of updates to the panes, but leaves them off.
        QCOMPARE(r.told, (QStringList{"1: off 1 ", "2: off 1 ", "3: off 1 ", "4: off 1 "}));
        r.told.clear();
        QVERIFY(r.manager.addLink(first, nullptr));
        QVERIFY(r.manager.addLink(second, nullptr));
        // Each addLink tells all four panes, so mid(4) drops the round for the first call. Pane 1
        // is used by both bridges and keeps the settings of the earlier one; the disabled bridge
        // at index 0 is passed over.
        QCOMPARE(r.told.mid(4), (QStringList{"1: on 0 10.0.0.0/8", "2: on 0 10.0.0.0/8",
                                             "3: off 1 ", "4: off 1 "}));
        r.told.clear();
        // Index 1 is the first enabled bridge. With it gone, pane 1 falls to the listener bridge,
        // fan-out 2, and pane 2 has no enabled bridge left.
        r.manager.removeLink(1);
        QCOMPARE(r.told,
                 (QStringList{"1: on 2 127.0.0.1,::1", "2: off 1 ", "3: off 1 ", "4: off 1 "}));
        // The listener follows its bridge's fan-out and allowlist.
        QCOMPARE(r.manager.linkAt(1)->config().fanoutMode, FanoutMode::TakeTurns);
        r.told.clear();
        r.manager.removeLink(7); // no such bridge: nothing
        QVERIFY(r.told.isEmpty());
        r.manager.removeLink(1);
        QCOMPARE(r.told, (QStringList{"1: off 1 ", "2: off 1 ", "3: off 1 ", "4: off 1 "}));
    }

    // A pane list of the same length rebuilds every link silently; a shorter one drops the
    // bridges of the vanished panes with one message.
    void setPortsRebuildsAndPrunes()
    {
        Rig r(3);
        r.manager.setPorts(r.list());
        QVERIFY(r.manager.addLink(panes(0, 1, 2, QStringLiteral("keep")), nullptr));
        QVERIFY(r.manager.addLink(panes(0, 2, 0), nullptr));
        QVERIFY(
            r.manager.addLink(listener(2, testsupport::freeLoopbackTcpPort(), "tail"), nullptr));
        // QPointer turns null when its object is destroyed, which tells a rebuilt link or endpoint
        // from a kept one.
        QPointer<BridgeLink> before = r.manager.linkAt(0);
        QPointer<PortEndpoint> endBefore = r.manager.endpointFor(0);
        QSignalSpy messages(&r.manager, &BridgeManager::message);
        QSignalSpy changed(&r.manager, &BridgeManager::linksChanged);

        r.manager.setPorts(r.list());
        QCOMPARE(changed.size(), 0);
        QVERIFY(messages.isEmpty());
        QVERIFY(before); // deleted later, not inside the call
        processDeferredDeletes();
        QVERIFY(!before);
        QVERIFY(!endBefore);
        QVERIFY(r.manager.linkAt(0));
        QCOMPARE(r.manager.endpointFor(0)->pane(), r.pane(0));
        QCOMPARE(r.manager.endpointFor(2)->index(), 2);
        // Asking for an index past the last pane gives null.
        QCOMPARE(r.manager.endpointFor(3), nullptr);

        // Leaves panes 0 and 1. The pair 0 to 2 and the listener on 2 both name index 2 and go, in
        // list order, in a single message and a single linksChanged.
        r.manager.setPorts(r.list().mid(0, 2));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(),
                 QStringLiteral("Removed bridge(s) whose port no longer exists: (unnamed), tail"));
        QCOMPARE(r.manager.configs().size(), 1);
        QCOMPARE(r.manager.configs().at(0).name, QStringLiteral("keep"));
        QVERIFY(r.manager.linkAt(0));
        QCOMPARE(r.manager.linkAt(1), nullptr);
    }

    // Changing only framing or flow settings keeps the link with its counters and samples;
    // changing an end, or where the listener listens, makes a new one.
    void updateLinkKeepsOrReplaces()
    {
        Rig r(3);
        r.manager.setPorts(r.list());
        const quint16 port = testsupport::freeLoopbackTcpPort();
        QVERIFY(r.manager.addLink(panes(0, 1), nullptr));
        QVERIFY(r.manager.addLink(listener(2, port, QStringLiteral("share")), nullptr));
        QPointer<BridgeLink> link = r.manager.linkAt(0);
        // Calls the sampling slot by hand, so there is a sample whose survival shows whether the
        // link was kept.
        link->onSampleTick();
        QCOMPARE(link->samples().size(), 1);

        BridgeConfig tuned = panes(0, 1);
        tuned.framing.mode = BridgeFramingMode::Delimiter;
        tuned.flow.queueLimitBytes = 1000;
        QVERIFY(r.manager.updateLink(0, tuned, nullptr));
        // Flushed before the comparison, so a link that had been replaced would be gone by now and
        // link.data() would be null.
        processDeferredDeletes();
        QCOMPARE(r.manager.linkAt(0), link.data());
        QCOMPARE(link->samples().size(), 1);
        QCOMPARE(link->config().flow.queueLimitBytes, 1000);

        QVERIFY(r.manager.updateLink(0, panes(0, 2), nullptr));
        processDeferredDeletes();
        QVERIFY(!link);
        QVERIFY(r.manager.linkAt(0));
        QCOMPARE(r.manager.linkAt(0)->samples().size(), 0);

        // Disabling the listener bridge keeps its link and closes the listener; enabling it
        // opens it again.
        QPointer<BridgeLink> shared = r.manager.linkAt(1);
        // A raw pointer, valid only while the bridge keeps its link. After the change to all
        // interfaces below, the endpoint is fetched again through listenerOf.
        TcpListenerEndpoint *end = r.listenerOf(1);
        QVERIFY(end->isOpen());
        QVERIFY(r.manager.updateLink(1, disabled(listener(2, port, "share")), nullptr));
        processDeferredDeletes();
        QCOMPARE(r.manager.linkAt(1), shared.data());
        QVERIFY(!end->isOpen());
        QCOMPARE(shared->state(), BridgeState::Off);
        QVERIFY(r.manager.updateLink(1, listener(2, port, "share"), nullptr));
        QVERIFY(end->isOpen());

        // Every interface instead of this computer only: a new listener.
        BridgeConfig wide = listener(2, port, QStringLiteral("share"));
        wide.listenAllInterfaces = true;
        QVERIFY(r.manager.updateLink(1, wide, nullptr));
        processDeferredDeletes();
        QVERIFY(!shared);
        QVERIFY(r.listenerOf(1)->isOpen());
        QCOMPARE(r.listenerOf(1)->server().serverAddress(), QHostAddress(QHostAddress::Any));

        QString reason = QStringLiteral("untouched");
        // An index with no bridge returns false and does not write the reason. A refused
        // configuration, as in the next call, does fill it in.
        QVERIFY(!r.manager.updateLink(5, wide, &reason));
        QCOMPARE(reason, QStringLiteral("untouched"));
        QVERIFY(!r.manager.updateLink(0, panes(0, 0), &reason));
        QCOMPARE(reason, QStringLiteral("A bridge needs two different ports"));
    }

    // A bridge added (or restored) switched off and then switched on keeps its link, which
    // starts then: its ends are tapped and it forwards. Switched off again it stops.
    void switchedOnLaterStarts()
    {
        Rig r(2);
        r.manager.setPorts(r.list());
        const quint16 port = testsupport::freeLoopbackTcpPort();
        QVERIFY(r.manager.addLink(disabled(listener(0, port, "later")), nullptr));
        QVERIFY(r.manager.addLink(disabled(panes(0, 1)), nullptr));
        QPointer<BridgeLink> shared = r.manager.linkAt(0);
        QPointer<BridgeLink> paired = r.manager.linkAt(1);
        // Links do exist for disabled bridges once the panes are known; they are just not started.
        QVERIFY(!shared->isStarted() && !paired->isStarted());

        QVERIFY(r.manager.updateLink(0, listener(0, port, "later"), nullptr));
        QVERIFY(r.manager.updateLink(1, panes(0, 1), nullptr));
        processDeferredDeletes();
        QCOMPARE(r.manager.linkAt(0), shared.data());
        QVERIFY(shared->isStarted());
        QVERIFY(paired->isStarted());
        QVERIFY(r.listenerOf(0)->isOpen());
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(5000));
        // waitForConnected can succeed as soon as the system completes the handshake, before the
        // listener has accepted the client. The peer list therefore has to be polled while events
        // run.
        QVERIFY(waitUntil([&] { return !shared->peers().isEmpty(); }));

        QVERIFY(r.manager.updateLink(0, disabled(listener(0, port, "later")), nullptr));
        QVERIFY(!shared->isStarted());
        QCOMPARE(shared->state(), BridgeState::Off);
    }

    // A link removed from inside its own signal lives until the call is over.
    void linkRemovedInsideItsOwnCall()
    {
        Rig r(2);
        r.manager.setPorts(r.list());
        QVERIFY(r.manager.addLink(panes(0, 1), nullptr));
        QPointer<BridgeLink> link = r.manager.linkAt(0);
        // onSampleTick emits statsChanged, so removeLink runs while that link's own method is
        // still on the stack. Deleting the link at once would leave the method running on a
        // destroyed object.
        connect(link.data(), &BridgeLink::statsChanged, &r.manager,
                [&r] { r.manager.removeLink(0); });
        link->onSampleTick();
        QVERIFY(link);
        // Stopping is immediate and only the destruction is deferred, so the link forwards nothing
        // while it waits to be deleted.
        QVERIFY(!link->isStarted());
        QVERIFY(r.manager.configs().isEmpty());
        processDeferredDeletes();
        QVERIFY(!link);
    }

    void badgesAndFanIn_data()
    {
        QTest::addColumn<QList<BridgeConfig>>("bridges");
        QTest::addColumn<BridgeConfig>("candidate");
        QTest::addColumn<QStringList>("badges"); // panes 1 to 4
        QTest::addColumn<QString>("warning");

        // Both bridges join pane 1, so its badge lists the listener as ":2217" and then pane 3, in
        // list order. The candidate writes to pane 2, which has no other writer, so there is no
        // warning.
        QTest::newRow("listener, then a bridge from pane 3")
            << QList<BridgeConfig>{listener(0, 2217), panes(2, 0, 0)} << panes(3, 1, 0)
            << QStringList{"Bridged to :2217, 3", "", "Bridged to 1", ""} << "";
        QTest::newRow("disabled bridges have no badge but still interleave")
            << QList<BridgeConfig>{disabled(panes(0, 1, 0))} << panes(2, 1, 0)
            << QStringList{"", "", "", ""}
            << "Port 2 is written to by more than one bridge; their data will interleave on "
               "its wire.";
        // Direction 1 makes the second bridge flow from pane 4 to pane 1, while the first writes
        // to pane 2. The candidate writes to both, and its end B, pane 2, is named first.
        QTest::newRow("both targets, B first")
            << QList<BridgeConfig>{panes(2, 1, 0), panes(0, 3, 1)} << panes(0, 1, 2)
            << QStringList{"Bridged to 4", "Bridged to 3", "Bridged to 2", "Bridged to 1"}
            << "Port 2, 1 is written to by more than one bridge; their data will interleave on "
               "its wire.";
        // Two opposite one-way bridges over one pair are listed separately, giving "2, 2" and not
        // a single 2.
        QTest::newRow("duplicates stay")
            << QList<BridgeConfig>{panes(0, 1, 0), panes(1, 0, 0)} << panes(2, 3, 2)
            << QStringList{"Bridged to 2, 2", "Bridged to 1, 1", "", ""} << "";
    }

    void badgesAndFanIn()
    {
        QFETCH(QList<BridgeConfig>, bridges);
        QFETCH(BridgeConfig, candidate);
        QFETCH(QStringList, badges);
        QFETCH(QString, warning);
        Rig r(4);
        r.manager.setPorts(r.list());
        for (const BridgeConfig &c : bridges) {
            QString why;
            QVERIFY2(r.manager.addLink(c, &why), qPrintable(why));
        }
        QStringList got;
        for (int i = 0; i < 4; ++i)
            got << r.manager.badgeTextForPort(i);
        QCOMPARE(got, badges);
        // Skip -1 leaves no bridge out, as the candidate is not in the list yet.
        QCOMPARE(r.manager.fanInWarning(candidate, -1), warning);
        // Left out of the comparison, a bridge does not warn about itself.
        r.manager.addLink(candidate, nullptr);
        // Once added, the candidate sits last, at index bridges.size(). Counted against itself it
        // would be a second writer to its own targets, so skipping that index must give the same
        // text as before. The size check guards against a refused candidate.
        if (r.manager.configs().size() == bridges.size() + 1)
            QCOMPARE(r.manager.fanInWarning(candidate, int(bridges.size())), warning);
    }

    // Remote clients of a listener bridge, distinct, for the pane it joins; every arrival
    // and loss refreshes the badges; the listener's refusals reach the manager's message.
    void remoteClientsAndListenerMessages()
    {
        Rig r(2);
        r.manager.setPorts(r.list());
        const quint16 port = testsupport::freeLoopbackTcpPort();
        BridgeConfig c = listener(1, port, QStringLiteral("share"));
        c.fanoutMode = FanoutMode::OneClientAtATime;
        QVERIFY(r.manager.addLink(c, nullptr));
        QSignalSpy badges(&r.manager, &BridgeManager::badgesChanged);
        QSignalSpy messages(&r.manager, &BridgeManager::message);
        QTcpSocket first;
        first.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(first.waitForConnected(3000));
        // A client is identified by its address and its own local port, which is the remote port
        // seen from the listener.
        const QString key = QStringLiteral("127.0.0.1:%1").arg(first.localPort());
        QVERIFY(waitUntil([&] { return !r.manager.remoteClientsForPort(1).isEmpty(); }));
        QCOMPARE(r.manager.remoteClientsForPort(1), QStringList{key});
        QVERIFY(r.manager.remoteClientsForPort(0).isEmpty());
        QVERIFY(badges.size() >= 1);
        QTcpSocket second;
        second.connectToHost(QHostAddress::LocalHost, port);
        // The refused client still connects at TCP level: the listener accepts the connection
        // first and then turns it away.
        QVERIFY(second.waitForConnected(3000));
        QVERIFY(waitUntil([&] { return messages.size() >= 2; }));
        QCOMPARE(messages.at(0).at(0).toString(),
                 QStringLiteral("share: remote client %1 connected").arg(key));
        QCOMPARE(messages.at(1).at(0).toString(),
                 QStringLiteral("Refused 127.0.0.1:%1: the port already has a client (exclusive "
                                "mode)")
                     .arg(second.localPort()));
        const int before = badges.size();
        first.disconnectFromHost();
        QVERIFY(waitUntil([&] { return r.manager.remoteClientsForPort(1).isEmpty(); }));
        QVERIFY(badges.size() > before);

        // A taken port: the listener says so once.
        messages.clear();
        // Refused by validation because "share" holds the port. That adds no message, which the
        // count of 1 further down relies on.
        QVERIFY(r.manager.addLink(listener(0, port, QStringLiteral("again")), nullptr) == false);
        // Holds a port that no bridge names. Validation compares bridges only, so addLink succeeds
        // and the failure shows up when the listener tries to bind.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        QVERIFY(r.manager.addLink(listener(0, squatter.serverPort(), QStringLiteral("taken")),
                                  nullptr));
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.at(0).at(0).toString().startsWith(
            QStringLiteral("Cannot listen on TCP port %1: ").arg(squatter.serverPort())));
        // A refresh must not repeat the bind failure, so the count stays at 1.
        r.manager.refreshAll();
        QCOMPARE(messages.size(), 1);
    }

    void refreshAll()
    {
        Rig r(2);
        QSignalSpy stats(&r.manager, &BridgeManager::statsChanged);
        // statsChanged is emitted even with no panes and no bridges.
        r.manager.refreshAll();
        QCOMPARE(stats.size(), 1);
        r.manager.setPorts(r.list());
        QVERIFY(r.manager.addLink(panes(0, 1), nullptr));
        // Stops the link behind the manager's back while its configuration stays enabled;
        // refreshAll must then start it again.
        r.manager.linkAt(0)->stop();
        QVERIFY(!r.manager.linkAt(0)->isStarted());
        r.manager.refreshAll();
        QVERIFY(r.manager.linkAt(0)->isStarted());
    }

    // Going away, the manager closes its listeners.
    void destructionClosesListeners()
    {
        const quint16 port = testsupport::freeLoopbackTcpPort();
        {
            // The inner scope destroys the Rig and its manager before the same port is bound
            // again. A listener left open would still hold the port and make that listen call
            // fail.
            Rig r(1);
            r.manager.setPorts(r.list());
            QVERIFY(r.manager.addLink(listener(0, port), nullptr));
            QVERIFY(r.listenerOf(0)->isOpen());
        }
        QTcpServer again;
        QVERIFY(again.listen(QHostAddress::LocalHost, port));
    }
};

// The moc include after this is required because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
PELORIN_TEST_MAIN(TestBridgeManager)
#include "tst_bridge_manager.moc"
