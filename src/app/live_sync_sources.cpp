/*
 * Condenses running bridges and live services into states with a level, counts, text lines and a
 * hint on how to stop. bridgeListeners first takes a snapshot of the bridge manager; bridgeState
 * and serviceStates then work only on plain data, and allStates joins their results. No state is
 * kept between calls, so a caller has to ask again after a change.
 */
#include "app/live_sync_sources.h"

#include "bridge/bridge_link.h"
#include "bridge/bridge_manager.h"
#include "bridge/tcp_listener_endpoint.h"

#include <QDateTime>

namespace {

const QString kSeparator = QStringLiteral(" \u00b7 ");

// Only ever moves the level up, going by the enumerators' numeric values; their order therefore
// decides which listener sets the level of the whole state.
void raise(LiveSyncState &state, LiveSyncLevel level)
{
    if (int(level) > int(state.level))
        state.level = level;
}

QString localTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm"));
}

} // namespace

// Positions in the result need not match the manager's indexes, since a missing link, a disabled
// bridge or one without the built-in listener is left out.
QList<BridgeListenerInfo>
LiveSyncSources::bridgeListeners(const BridgeManager &manager,
                                 const std::function<QString(int)> &paneLabel)
{
    QList<BridgeListenerInfo> listeners;
    const int count = int(manager.configs().size());
    for (int i = 0; i < count; ++i) {
        BridgeLink *link = manager.linkAt(i);
        if (!link || !link->config().enabled || !link->config().useBuiltinListener)
            continue;
        const BridgeConfig &config = link->config();
        BridgeListenerInfo info;
        info.rfc2217 = config.protocol == ProtocolMode::Rfc2217Server;
        info.listenPort = config.listenPort;
        // Calling an empty std::function would throw, so without a lookup the label stays empty.
        if (paneLabel)
            info.paneLabel = paneLabel(config.portA);
        // The listener may sit at either end; B is tried first. qobject_cast gives null for a null
        // endpoint as well as for another type.
        auto *listener = qobject_cast<TcpListenerEndpoint *>(link->endpointB());
        if (!listener)
            listener = qobject_cast<TcpListenerEndpoint *>(link->endpointA());
        // A missing listener and a closed one both count as not listening, and the clients are
        // read only from an open one.
        info.listening = listener && listener->isOpen();
        if (info.listening)
            info.clients = listener->connectedPeers();
        listeners << info;
    }
    return listeners;
}

// Each listener adds one line, such as "TCP :4000 · COM3 · 2 clients connected". sharedCount
// counts open listeners and inUseCount their clients: one listener with three clients and one
// waiting give 2 and 3. A listener that is not open adds to neither.
LiveSyncState LiveSyncSources::bridgeState(const QList<BridgeListenerInfo> &listeners)
{
    LiveSyncState state;
    state.kind = 0;
    for (const BridgeListenerInfo &info : listeners) {
        const QString port = QString::number(info.listenPort);
        QString line = info.rfc2217 ? tr("RFC 2217 :%1").arg(port) : tr("TCP :%1").arg(port);
        if (!info.paneLabel.isEmpty())
            line += kSeparator + info.paneLabel;
        line += kSeparator;
        if (!info.listening) {
            line += tr("TCP port %1 unavailable").arg(port);
            state.level = LiveSyncLevel::Problem;
            state.detail = tr("Not listening");
        } else if (info.clients.isEmpty()) {
            line += tr("waiting for a client");
            state.sharedCount += 1;
            raise(state, LiveSyncLevel::Shared);
        } else {
            const int n = int(info.clients.size());
            state.sharedCount += 1;
            state.inUseCount += n;
            line += n == 1 ? tr("%1 connected").arg(info.clients.first())
                           : tr("%1 clients connected").arg(n);
            raise(state, LiveSyncLevel::InUse);
        }
        state.lines << line;
    }
    if (state.level != LiveSyncLevel::Inactive)
        state.stopHint = tr("Tools > Bridges… or the \u2715 on the pane's badge to stop");
    return state;
}

QList<LiveSyncState> LiveSyncSources::serviceStates(const LiveServiceInfo &service)
{
    LiveSyncState console;
    console.kind = 1;
    LiveSyncState relay;
    relay.kind = 2;
    LiveSyncState share;
    share.kind = 3;
    // Without a service the three states still come back with their kinds set, so their positions
    // hold.
    if (!service.present)
        return {console, relay, share};

    // A share with a named guest and web guests together counts once as in use.
    int guestsConnected = 0;
    int sharesInUse = 0;
    for (const LiveShareInfo &s : service.shares) {
        if (!s.guestName.isEmpty())
            ++guestsConnected;
        if (!s.guestName.isEmpty() || s.webGuests > 0)
            ++sharesInUse;
    }

    if (service.consoleOn) {
        if (service.watched) {
            console.level = LiveSyncLevel::InUse;
            console.inUseCount = 1;
            console.name = tr("Being watched");
            console.lines = {tr("Live Console · somebody is watching now")};
        } else {
            console.level = LiveSyncLevel::Shared;
            console.lines = {tr("Live Console · on, nobody watching")};
        }
        console.stopHint = tr("Cloud > Live Console to stop");
    }

    // Sessions that serve named guests belong to Live Share and are taken off here: three sessions
    // and one named guest leave two relays. The result can fall below zero, which the test for
    // less than 1 covers.
    const int n = service.relaySessions - guestsConnected;
    if (n < 1) {
        // The permission matters only while no relay runs; a running one is shown either way.
        if (service.relayAllowed) {
            relay.level = LiveSyncLevel::Shared;
            relay.lines = {tr("Live Relay · allowed, nobody connected")};
            relay.stopHint = tr("Cloud > Live Relay to stop");
        }
    } else {
        relay.level = LiveSyncLevel::InUse;
        relay.inUseCount = n;
        relay.stopHint = tr("Cloud > Live Relay to stop");
        if (n == 1) {
            relay.name = tr("Remote operator");
            relay.lines = {tr("Live Relay · a remote operator has one of your ports")};
        } else {
            relay.lines = {tr("Live Relay · %n relay(s) to your own computers", nullptr, n)};
        }
    }

    share.sharedCount = int(service.shares.size());
    share.inUseCount = sharesInUse;
    if (!service.shares.isEmpty()) {
        share.level = sharesInUse > 0 ? LiveSyncLevel::InUse : LiveSyncLevel::Shared;
        // A name is given only when a single share is in use, and it stays empty if that share has
        // web guests but no named guest.
        if (sharesInUse == 1) {
            for (const LiveShareInfo &s : service.shares)
                if (!s.guestName.isEmpty()) {
                    share.name = tr("Guest: %1").arg(s.guestName);
                    break;
                }
        }
        for (const LiveShareInfo &s : service.shares) {
            QString line = tr("Live Share · %1").arg(s.portName.isEmpty() ? s.portKey : s.portName);
            line += kSeparator + s.inviteCode;
            if (s.expiresAtMs > 0)
                line += kSeparator + tr("expires %1").arg(localTime(s.expiresAtMs));
            line += kSeparator;
            // Both values go into one arg call, so a guest name that contains "%2" is not itself
            // filled in.
            line += s.guestName.isEmpty()
                        ? tr("waiting for a guest")
                        : tr("%1 since %2").arg(s.guestName, localTime(s.guestSinceMs));
            share.lines << line;
        }
        share.stopHint = tr("Cloud > Share Port with a Guest… to stop");
    }
    return {console, relay, share};
}

// The bridge state goes first, so each state's index equals its kind, 0 to 3.
QList<LiveSyncState> LiveSyncSources::allStates(const QList<BridgeListenerInfo> &listeners,
                                                const LiveServiceInfo &service)
{
    return QList<LiveSyncState>{bridgeState(listeners)} + serviceStates(service);
}
