#pragma once

#include "cloud/live_sync_status.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class BridgeManager;

// One bridge whose built-in TCP listener shares a pane, as the Live Sync indicator sees it.
struct BridgeListenerInfo
{
    bool rfc2217 = false;
    quint16 listenPort = 0;
    QString paneLabel; // the pane's port, empty when none or no such pane
    bool listening = false;
    QStringList clients; // peer keys ("address:port") of the connected clients
};

// One guest share of this computer.
struct LiveShareInfo
{
    QString portName;
    QString portKey;
    QString inviteCode;
    qint64 expiresAtMs = 0; // 0: no expiry
    QString guestName;      // empty: no guest connected
    qint64 guestSinceMs = 0;
    int webGuests = 0;
};

// What the live services run right now; `present` false while there is no service.
struct LiveServiceInfo
{
    bool present = false;
    bool consoleOn = false;
    bool watched = false;
    bool relayAllowed = false;
    int relaySessions = 0;
    QList<LiveShareInfo> shares; // newest first
};

// Turns what the bridges and the live services share into the four Live Sync states.
// Names, codes and port labels are the user's or the service's text and stay unescaped
// here; the indicator shows them as plain text.
class LiveSyncSources
{
    Q_DECLARE_TR_FUNCTIONS(LiveSyncSources)

public:
    // The enabled bridges with a built-in listener, in the manager's order. `paneLabel`
    // gives a pane's port label by index, or an empty text when no such pane lives.
    static QList<BridgeListenerInfo> bridgeListeners(const BridgeManager &manager,
                                                     const std::function<QString(int)> &paneLabel);
    // Peer 0.
    static LiveSyncState bridgeState(const QList<BridgeListenerInfo> &listeners);
    // Peers 1 (Live Console), 2 (Live Relay) and 3 (Live Share), in that order.
    static QList<LiveSyncState> serviceStates(const LiveServiceInfo &service);
    // Always four states, peer 0 to 3.
    static QList<LiveSyncState> allStates(const QList<BridgeListenerInfo> &listeners,
                                          const LiveServiceInfo &service);
};
