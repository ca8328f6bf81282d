/*
 * Keeps a list of bridge configurations and a list of links in step, index by index, and turns
 * edits into stopping, building and starting links. A new or changed configuration passes
 * validate, is stored in m_configs and is mirrored in m_links by createLink or discardLink;
 * applyPortBridgeState then tells panes and listeners, and linksChanged goes out last. A link that
 * cannot exist yet is a null entry in m_links, so code walking that list tests for null. Signals
 * of links and listeners are passed on as the manager's own. Port indexes count from zero here and
 * are shown plus one in texts.
 */
#include "bridge/bridge_manager.h"

#include "bridge/bridge_endpoint.h"
#include "bridge/bridge_link.h"
#include "bridge/tcp_listener_endpoint.h"
#include "terminal/serialportwidget.h"

namespace {

bool writesAToB(BridgeDirection d)
{
    return d == BridgeDirection::AToB || d == BridgeDirection::Both;
}

bool writesBToA(BridgeDirection d)
{
    return d == BridgeDirection::BToA || d == BridgeDirection::Both;
}

// The directed pairs (from, to) a configuration forwards, from its two fields as they
// stand, whatever its kind and whether it is enabled.
QList<QPair<int, int>> directedPairs(const BridgeConfig &c)
{
    // For ports 0 and 1, AToB gives (0,1), BToA gives (1,0) and Both gives the two, so bridges
    // entered with their ends swapped can still be compared.
    QList<QPair<int, int>> pairs;
    if (writesAToB(c.direction))
        pairs.append({c.portA, c.portB});
    if (writesBToA(c.direction))
        pairs.append({c.portB, c.portA});
    return pairs;
}

QString shownName(const BridgeConfig &c)
{
    return c.name.isEmpty() ? BridgeManager::tr("(unnamed)") : c.name;
}

} // namespace

BridgeManager::BridgeManager(QObject *parent) : QObject(parent) {}

BridgeManager::~BridgeManager()
{
    // Stopping the links below changes their state; nobody is to hear of it from a manager
    // that is going away.
    blockSignals(true);
    clearLinks();
}

// Stops at the first broken rule. The enabled flag is not looked at, so a bridge that is switched
// off still holds its TCP port and its directions. skipIndex is the entry being replaced, which
// must not clash with itself; -1 compares against the whole list.
bool BridgeManager::validate(const BridgeConfig &cfg, int skipIndex, QString *reason) const
{
    // With no port ends the upper range and transfer tests are skipped, so bridges can be stored
    // before the panes exist; setPorts later prunes those that do not fit.
    const int n = int(m_endpoints.size());
    const auto refuse = [reason](const QString &text) {
        if (reason)
            *reason = text;
        return false;
    };
    const auto transferring = [this, n](int port) {
        if (n == 0 || port < 0 || port >= n)
            return false;
        const SerialPortWidget *pane = m_endpoints.at(port)->pane();
        return pane && pane->transferActive();
    };

    if (cfg.useBuiltinListener) {
        if (cfg.portA < 0)
            return refuse(tr("End A must name a port"));
        if (n != 0 && cfg.portA >= n)
            return refuse(tr("Port number is out of range"));
        if (cfg.listenPort == 0)
            return refuse(tr("The built-in listener needs a TCP port"));
        // Only the TCP port number is compared: two listeners on one port are refused even when
        // their listenAllInterfaces settings differ.
        for (int i = 0; i < m_configs.size(); ++i) {
            const BridgeConfig &other = m_configs.at(i);
            if (i == skipIndex || !other.useBuiltinListener || other.listenPort != cfg.listenPort)
                continue;
            return refuse(tr("TCP port %1 is already used by \"%2\"")
                              .arg(QString::number(cfg.listenPort), shownName(other)));
        }
        if (transferring(cfg.portA))
            return refuse(tr("Port %1 is transferring a file").arg(cfg.portA + 1));
    } else {
        if (cfg.portA == cfg.portB)
            return refuse(tr("A bridge needs two different ports"));
        if (cfg.portA < 0 || cfg.portB < 0)
            return refuse(tr("Both ends must name a port"));
        if (n != 0) {
            if (cfg.portA >= n || cfg.portB >= n)
                return refuse(tr("Port number is out of range"));
            for (int port : {cfg.portA, cfg.portB}) {
                if (transferring(port))
                    return refuse(tr("Port %1 is transferring a file").arg(port + 1));
            }
        }
        // Clashes are judged per direction. If 0 to 1 is taken, a bridge with portA 1, portB 0 and
        // BToA is refused because it also yields (0,1), while 1 to 0 is still free.
        QList<QPair<int, int>> taken;
        for (int i = 0; i < m_configs.size(); ++i) {
            if (i != skipIndex)
                taken += directedPairs(m_configs.at(i));
        }
        if ((writesAToB(cfg.direction) && taken.contains({cfg.portA, cfg.portB})) ||
            (writesBToA(cfg.direction) && taken.contains({cfg.portB, cfg.portA})))
            return refuse(tr("That direction is already bridged"));
    }
    // An accepted configuration leaves no old text behind in a string the caller reuses.
    if (reason && !reason->isEmpty())
        reason->clear();
    return true;
}

// Returns null when a port end it needs does not exist; callers store that null so the entry keeps
// its index.
BridgeLink *BridgeManager::createLink(const BridgeConfig &cfg)
{
    PortEndpoint *a = endpointFor(cfg.portA);
    BridgeEndpoint *b = nullptr;
    TcpListenerEndpoint *listener = nullptr;
    if (cfg.useBuiltinListener) {
        listener = new TcpListenerEndpoint(cfg.listenPort);
        listener->setListenAllInterfaces(cfg.listenAllInterfaces);
        listener->applyTuning(cfg.fanoutMode, cfg.allowedPeers);
        // Connected before startLink can open the listener, so that whatever it reports while
        // opening is heard.
        connect(listener, &BridgeEndpoint::endpointMessage, this, &BridgeManager::message);
        connect(listener, &BridgeEndpoint::peerArrived, this, &BridgeManager::badgesChanged);
        connect(listener, &BridgeEndpoint::peerLost, this, &BridgeManager::badgesChanged);
        // The listener has no parent yet at this point, so nothing else would free it.
        if (!a) {
            delete listener;
            return nullptr;
        }
        b = listener;
    } else {
        b = endpointFor(cfg.portB);
        if (!a || !b)
            return nullptr;
    }
    // The link belongs to the manager and the listener to its link, so deleting the link frees
    // both. Port ends stay with the manager, because several links may share one.
    auto *link = new BridgeLink(cfg, a, b, this);
    if (listener)
        listener->setParent(link);
    connect(link, &BridgeLink::stateChanged, this, &BridgeManager::statsChanged);
    connect(link, &BridgeLink::statsChanged, this, &BridgeManager::statsChanged);
    connect(link, &BridgeLink::message, this, &BridgeManager::message);
    connect(link, &BridgeLink::peersChanged, this, &BridgeManager::badgesChanged);
    if (cfg.enabled)
        startLink(link);
    return link;
}

void BridgeManager::startLink(BridgeLink *link)
{
    BridgeEndpoint *a = link->endpointA();
    BridgeEndpoint *b = link->endpointB();
    if (!a || !b)
        return;
    // A built-in listener is opened even without autoOpenPeer, which decides only about port ends
    // here. Opening comes before start().
    const bool listener = qobject_cast<TcpListenerEndpoint *>(b) != nullptr;
    if (link->config().autoOpenPeer)
        a->ensureOpen();
    if (link->config().autoOpenPeer || listener)
        b->ensureOpen();
    link->start();
}

// Closes end B only when it is a listener; a port end may serve other bridges and is left as it
// is.
void BridgeManager::closeBuiltinListener(BridgeLink *link)
{
    if (!link)
        return;
    if (auto *listener = qobject_cast<TcpListenerEndpoint *>(link->endpointB()))
        listener->close();
}

void BridgeManager::discardLink(BridgeLink *link)
{
    if (!link)
        return;
    link->stop();
    closeBuiltinListener(link);
    // Its last signals must not reach the manager as news of a living bridge.
    link->disconnect(this);
    // The listener is connected to the manager directly, so disconnecting the link does not cover
    // it.
    if (auto *listener = qobject_cast<TcpListenerEndpoint *>(link->endpointB()))
        listener->disconnect(this);
    link->deleteLater();
}

void BridgeManager::clearLinks()
{
    // The member list is emptied first, so a slot that runs while a link stops finds no
    // half-discarded links through linkAt.
    const QList<BridgeLink *> old = std::exchange(m_links, {});
    for (BridgeLink *link : old)
        discardLink(link);
}

void BridgeManager::rebuildLinks()
{
    clearLinks();
    // One entry is appended per configuration, null included; skipping one would shift every later
    // link to the wrong configuration.
    for (const BridgeConfig &cfg : std::as_const(m_configs))
        m_links.append(m_portsKnown ? createLink(cfg) : nullptr);
    applyPortBridgeState();
}

void BridgeManager::applyPortBridgeState()
{
    for (int i = 0; i < m_endpoints.size(); ++i) {
        SerialPortWidget *pane = m_endpoints.at(i)->pane();
        if (!pane)
            continue;
        const BridgeConfig *user = nullptr;
        // The first enabled bridge in list order decides. If two enabled bridges use the same
        // port, the pane gets the fan-out mode and allowed peers of the earlier one.
        for (const BridgeConfig &cfg : std::as_const(m_configs)) {
            if (cfg.enabled && (cfg.portA == i || cfg.portB == i)) {
                user = &cfg;
                break;
            }
        }
        const bool active = user != nullptr;
        const FanoutMode fanout = active ? user->fanoutMode : FanoutMode::OneClientAtATime;
        const QStringList allowed = active ? user->allowedPeers : QStringList();
        if (m_paneStateApplier)
            m_paneStateApplier(pane, active, fanout, allowed);
        else
            pane->setBridgeActive(active, fanout, allowed);
    }
    // Brings listeners in line with their link's configuration, which matters after updateLink has
    // kept a link and only changed its settings.
    for (BridgeLink *link : std::as_const(m_links)) {
        if (!link)
            continue;
        auto *listener = qobject_cast<TcpListenerEndpoint *>(link->endpointB());
        if (!listener)
            continue;
        listener->applyTuning(link->config().fanoutMode, link->config().allowedPeers);
        if (link->config().enabled)
            listener->ensureOpen();
        else
            listener->close();
    }
}

// True means entries were removed, so indexes in m_links no longer match and the caller has to
// rebuild the links.
bool BridgeManager::pruneConfigsForPortCount()
{
    if (!m_portsKnown)
        return false;
    const int n = int(m_endpoints.size());
    QStringList dropped;
    QList<BridgeConfig> kept;
    for (const BridgeConfig &cfg : std::as_const(m_configs)) {
        // With two panes, a bridge from port 0 to port 2 is dropped, since 2 is not below 2. A
        // listener bridge is judged by portA alone.
        const bool aOk = cfg.portA >= 0 && cfg.portA < n;
        const bool bOk =
            cfg.useBuiltinListener || (cfg.portB >= 0 && cfg.portB < n && cfg.portB != cfg.portA);
        if (aOk && bOk)
            kept.append(cfg);
        else
            dropped << shownName(cfg);
    }
    if (dropped.isEmpty())
        return false;
    m_configs = kept;
    emit message(tr("Removed bridge(s) whose port no longer exists: %1")
                     .arg(dropped.join(QStringLiteral(", "))));
    return true;
}

void BridgeManager::setPorts(const QList<SerialPortWidget *> &panes)
{
    // Links point at the port ends, so they are stopped before those ends are replaced.
    clearLinks();
    for (PortEndpoint *end : std::exchange(m_endpoints, {})) {
        // Later, like the links: this call may have come from one of the old ends.
        end->disconnect();
        end->deleteLater();
    }
    for (int i = 0; i < panes.size(); ++i)
        m_endpoints.append(new PortEndpoint(panes.at(i), i, this));
    // An empty pane list counts as known too; no index is then in range, and pruning drops every
    // configuration.
    m_portsKnown = true;
    const bool pruned = pruneConfigsForPortCount();
    // Bridges still enabled are started again on the new ends; unlike setConfigs, this path does
    // not switch them off.
    rebuildLinks();
    if (pruned)
        emit linksChanged();
}

int BridgeManager::setConfigs(const QList<BridgeConfig> &list)
{
    m_configs.clear();
    QStringList skipped;
    for (BridgeConfig cfg : list) {
        QString reason;
        // Each entry is checked against those already accepted, so of two clashing bridges the
        // earlier one is kept.
        if (!validate(cfg, -1, &reason)) {
            skipped << QStringLiteral("%1 (%2)").arg(shownName(cfg), reason);
            continue;
        }
        m_configs.append(cfg);
    }
    if (!skipped.isEmpty())
        emit message(tr("Skipped invalid bridge(s): %1").arg(skipped.join(QStringLiteral("; "))));
    pruneConfigsForPortCount();
    // Restored bridges wait for the user: a stored bridge could otherwise start a listener
    // on the user's serial port the moment a project opens.
    int switchedOff = 0;
    // This has to precede rebuildLinks, because createLink starts any configuration that is
    // enabled.
    for (BridgeConfig &cfg : m_configs) {
        if (cfg.enabled) {
            cfg.enabled = false;
            ++switchedOff;
        }
    }
    rebuildLinks();
    emit linksChanged();
    return switchedOff;
}

bool BridgeManager::addLink(const BridgeConfig &cfg, QString *reason)
{
    if (!validate(cfg, -1, reason))
        return false;
    m_configs.append(cfg);
    m_links.append(m_portsKnown ? createLink(cfg) : nullptr);
    applyPortBridgeState();
    emit linksChanged();
    return true;
}

// Keeps the running link when only settings change and replaces it when an end changes. A bad
// index returns false without touching reason.
bool BridgeManager::updateLink(int index, const BridgeConfig &cfg, QString *reason)
{
    if (index < 0 || index >= m_configs.size())
        return false;
    if (!validate(cfg, index, reason))
        return false;
    const BridgeConfig old = m_configs.at(index);
    m_configs[index] = cfg;
    // The listen address is part of the listener's identity: changing it makes a new one.
    const bool sameEnds =
        cfg.portA == old.portA && cfg.portB == old.portB &&
        cfg.useBuiltinListener == old.useBuiltinListener &&
        (!cfg.useBuiltinListener ||
         (cfg.listenPort == old.listenPort && cfg.listenAllInterfaces == old.listenAllInterfaces));
    BridgeLink *existing = index < m_links.size() ? m_links.at(index) : nullptr;
    if (sameEnds && existing) {
        existing->setConfig(cfg);
        // A link kept from while the bridge was off has never run: switching it on starts
        // it as a new link would be started.
        if (cfg.enabled && !existing->isStarted())
            startLink(existing);
    } else {
        // The old listener is closed before the new one is created, since both may want the same
        // TCP port, as when only listenAllInterfaces changes.
        discardLink(existing);
        BridgeLink *fresh = m_portsKnown ? createLink(cfg) : nullptr;
        if (index < m_links.size())
            m_links[index] = fresh;
        else
            m_links.append(fresh);
    }
    applyPortBridgeState();
    emit linksChanged();
    return true;
}

void BridgeManager::removeLink(int index)
{
    if (index < 0 || index >= m_configs.size())
        return;
    m_configs.removeAt(index);
    // Taken out at the same index as the configuration, which keeps both lists aligned, and before
    // it is stopped, so linkAt no longer returns it.
    if (index < m_links.size())
        discardLink(m_links.takeAt(index));
    applyPortBridgeState();
    emit linksChanged();
}

// Advice only: validate accepts such a bridge. With 0 to 2 present, adding 1 to 2 names port 3.
// Bridges that are switched off count as well.
QString BridgeManager::fanInWarning(const BridgeConfig &cfg, int skipIndex) const
{
    QList<int> targets;
    if (writesAToB(cfg.direction))
        targets << cfg.portB;
    if (writesBToA(cfg.direction))
        targets << cfg.portA;
    QStringList numbers;
    for (int t : std::as_const(targets)) {
        for (int i = 0; i < m_configs.size(); ++i) {
            if (i == skipIndex)
                continue;
            const BridgeConfig &other = m_configs.at(i);
            if ((writesAToB(other.direction) && other.portB == t) ||
                (writesBToA(other.direction) && other.portA == t)) {
                numbers << QString::number(t + 1);
                // One other writer is enough; going on would list the same port again.
                break;
            }
        }
    }
    if (numbers.isEmpty())
        return QString();
    return tr("Port %1 is written to by more than one bridge; their data will interleave on its "
              "wire.")
        .arg(numbers.join(QStringLiteral(", ")));
}

// Null means either a bad index or a bridge that has no link at the moment.
BridgeLink *BridgeManager::linkAt(int index) const
{
    return index >= 0 && index < m_links.size() ? m_links.at(index) : nullptr;
}

PortEndpoint *BridgeManager::endpointFor(int index) const
{
    return index >= 0 && index < m_endpoints.size() ? m_endpoints.at(index) : nullptr;
}

QStringList BridgeManager::remoteClientsForPort(int index) const
{
    QStringList clients;
    for (const BridgeLink *link : m_links) {
        if (!link)
            continue;
        const BridgeConfig &cfg = link->config();
        if (!cfg.enabled || (cfg.portA != index && cfg.portB != index))
            continue;
        // A client seen through several bridges of the port is listed once, in the order first
        // met.
        for (const QString &peer : link->peers()) {
            if (!clients.contains(peer))
                clients << peer;
        }
    }
    return clients;
}

QString BridgeManager::badgeTextForPort(int index) const
{
    QStringList entries;
    for (const BridgeConfig &cfg : m_configs) {
        if (!cfg.enabled)
            continue;
        // A listener bridge shows its TCP port after a colon, a port bridge the other end's
        // number: port 0 with a listener on 5000 and a bridge to port 2 reads "Bridged to :5000,
        // 3".
        if (cfg.portA == index)
            entries << (cfg.useBuiltinListener ? QStringLiteral(":%1").arg(cfg.listenPort)
                                               : QString::number(cfg.portB + 1));
        else if (cfg.portB == index)
            entries << QString::number(cfg.portA + 1);
    }
    if (entries.isEmpty())
        return QString();
    return tr("Bridged to %1").arg(entries.join(QStringLiteral(", ")));
}

// Takes effect at the next applyPortBridgeState; panes are not told again here.
void BridgeManager::setPaneStateApplier(PaneStateApplier applier)
{
    m_paneStateApplier = std::move(applier);
}

void BridgeManager::refreshAll()
{
    // Calls start and stop on the links directly, without the ensureOpen calls that startLink
    // makes first.
    for (BridgeLink *link : std::as_const(m_links)) {
        if (!link)
            continue;
        if (link->config().enabled)
            link->start();
        else
            link->stop();
    }
    emit statsChanged();
}
