// The live console's relays: "open_relay" from the service makes one relay controller per
// port, the tables of running relays and of the shares they came through, the Live Relay
// switch, and ending relays.
#include "console/cloud_console_service.h"

#include "console/relay_controller.h"
#include "port/config.h"

#include <QTimer>

void CloudConsoleService::executeOpenRelay(const QString &commandId, ConsolePort *port,
                                           const QJsonObject &payload)
{
    const QString ticket = payload.value(QLatin1String("ticket")).toString();
    const QString relayId = payload.value(QLatin1String("relay_id")).toString();
    if (ticket.isEmpty() || relayId.isEmpty()) {
        reportResult(commandId, false, QStringLiteral("internal_error"),
                     QStringLiteral("open_relay needs a relay_id and a ticket"));
        return;
    }
    const QString portKey = port->consolePortKey();
    if (m_relays.contains(portKey)) {
        reportResult(commandId, false, QStringLiteral("relay_busy"),
                     QStringLiteral("this port already has a relay"));
        return;
    }
    const QString shareId = payload.value(QLatin1String("share_id")).toString();
    QString guestName = payload.value(QLatin1String("guest_name")).toString().trimmed();
    if (!shareId.isEmpty() && guestName.isEmpty())
        guestName = tr("Guest");

    auto *controller = new RelayController(port, this);
    m_relays.insert(portKey, controller);
    if (!shareId.isEmpty())
        m_relayShares.insert(portKey, shareId);
    connect(controller, &RelayController::engaged, this,
            [=](const QString &) { onRelayControllerEngaged(portKey, shareId, guestName); });
    connect(controller, &RelayController::ended, this, [=](const QString &reason) {
        onRelayControllerEnded(portKey, controller, shareId, reason);
    });
    controller->start(Config::dasHostAddress(), ticket);
    // Succeeded once the relay is under way; how it ends later is not this command's.
    reportResult(commandId, true, QString(), QString());
    uploadSnapshot();
}

void CloudConsoleService::onRelayControllerEngaged(const QString &portKey, const QString &shareId,
                                                   const QString &guestName)
{
    if (!shareId.isEmpty())
        noteShareGuest(shareId, guestName, m_nowMs());
    // The account owner on another computer is no guest: no name.
    emit relayEngaged(portKey, shareId.isEmpty() ? QString() : guestName);
    scheduleRelaySnapshot();
}

void CloudConsoleService::onRelayControllerEnded(const QString &portKey,
                                                 RelayController *controller,
                                                 const QString &shareId, const QString &reason)
{
    // A newer relay on the same port keeps its entries.
    if (m_relays.value(portKey) == controller) {
        m_relays.remove(portKey);
        m_relayShares.remove(portKey);
    }
    if (!shareId.isEmpty())
        clearGuest(shareId);
    controller->deleteLater();
    emit relayEnded(portKey, reason);
    scheduleRelaySnapshot();
}

void CloudConsoleService::scheduleRelaySnapshot()
{
    // On the next turn, once for all relays that changed in this one: a relay ends inside
    // the destructor of its pane, when the port list may still name the half-destroyed
    // pane, and stopping several relays needs one upload, not one each.
    if (m_relaySnapshotPending)
        return;
    m_relaySnapshotPending = true;
    QTimer::singleShot(0, this, [this] {
        m_relaySnapshotPending = false;
        uploadSnapshot();
    });
}

void CloudConsoleService::stopRelays(bool unshared, bool shared, const QString &reason)
{
    // Each stop ends its relay at once and shrinks the tables: work on a copy.
    const QStringList keys = m_relays.keys();
    for (const QString &key : keys) {
        const bool throughShare = m_relayShares.contains(key);
        if (throughShare ? !shared : !unshared)
            continue;
        if (RelayController *controller = m_relays.value(key))
            controller->stop(reason);
    }
}

int CloudConsoleService::runningRelayCount() const
{
    // A relay still waiting for its guest runs no session yet; it also has no guest name
    // on its share, which the Live Sync count subtracts.
    int count = 0;
    for (const RelayController *controller : m_relays)
        if (controller && !controller->hasEnded() && controller->socket() &&
            controller->socket()->isPaired())
            ++count;
    return count;
}

void CloudConsoleService::stopAllRelays(const QString &reason)
{
    stopRelays(true, true, reason);
}

void CloudConsoleService::stopRelayOn(const QString &portKey, const QString &reason)
{
    if (RelayController *controller = m_relays.value(portKey))
        controller->stop(reason);
}

void CloudConsoleService::stopSharedRelays(const QString &shareId, const QString &reason)
{
    const QStringList keys = m_relayShares.keys();
    for (const QString &key : keys) {
        if (!shareId.isEmpty() && m_relayShares.value(key) != shareId)
            continue;
        stopRelayOn(key, reason);
    }
}

void CloudConsoleService::setAllowRemoteRelay(bool on)
{
    m_allowRemoteRelay = on;
    // Switched off: the relays of the account's own computers end; those a guest opened
    // through a share belong to that share and keep running.
    if (!on)
        stopRelays(true, false, tr("Live Relay was switched off on this computer."));
    uploadSnapshot();
}
