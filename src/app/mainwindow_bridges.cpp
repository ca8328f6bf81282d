// The window's side of bridges: the Bridges dialog, the manager's ports kept in step with
// the panes, saved bridges restored at start and those still waiting for their panes, the
// pane badges and their close mark, and the two one-step shares that put a pane on a
// built-in TCP listener (a serial port via RFC 2217, a remote serial port as a local TCP
// server).
#include "app/mainwindow.h"

#include "app/quota_info_bar.h"
#include "bridge/bridge_codec.h"
#include "bridge/bridge_manager.h"
#include "bridge/bridgedialog.h"
#include "bridge/rfc2217_quickshare_dialog.h"
#include "console/cloud_console_service.h"
#include "port/config.h"
#include "port/utility.h"
#include "terminal/serialportwidget.h"
#include "ui/prompts.h"

#include <QSet>
#include <QSettings>

#include <algorithm>

// ---- Bridges command ----

void MainWindow::on_acToolsBridge_triggered()
{
    QList<QString> labels;
    const QList<SerialPortWidget *> panes = livePortWidgets();
    for (int i = 0; i < panes.size(); ++i) {
        const QString name = panes.at(i)->settings().name;
        labels << tr("%1: %2").arg(i + 1).arg(name.isEmpty() ? tr("(not configured)") : name);
    }
    BridgeDialog dialog(m_bridgeManager, labels, this);
    Prompts::instance().execDialog(&dialog);
    updateBridgeBadges();
    setWindowModified(true);
}

// ---- the manager's ports and the badges ----

void MainWindow::updateBridgeBadges()
{
    if (!m_bridgeManager)
        return;
    const QList<SerialPortWidget *> panes = livePortWidgets();
    for (int i = 0; i < panes.size(); ++i)
        panes.at(i)->setBridgeBadge(m_bridgeManager->badgeTextForPort(i),
                                    m_bridgeManager->remoteClientsForPort(i));
}

bool MainWindow::bridgePortsExist(const BridgeConfig &config) const
{
    const int n = int(livePortWidgets().size());
    return config.portA >= 0 && config.portA < n &&
           (config.useBuiltinListener || (config.portB >= 0 && config.portB < n));
}

void MainWindow::syncBridgePorts()
{
    if (!m_bridgeManager)
        return;
    const QList<SerialPortWidget *> panes = livePortWidgets();
    // The manager rebuilds every link when it is handed the panes, which drops the clients
    // of every listener: a layout change or a settings sync that leaves the same panes in
    // the same order must not do that.
    QList<QPointer<SerialPortWidget>> handed;
    for (SerialPortWidget *pane : panes)
        handed.append(pane);
    if (!m_bridgePortsHanded || handed != m_bridgePorts) {
        m_bridgeManager->setPorts(panes);
        m_bridgePorts = handed;
        m_bridgePortsHanded = true;
    }
    // From the last to the first, so a removal leaves the entries still to visit in place.
    for (int i = int(m_waitingBridges.size()) - 1; i >= 0; --i) {
        if (!bridgePortsExist(m_waitingBridges.at(i)))
            continue;
        QString reason;
        if (m_bridgeManager->addLink(m_waitingBridges.at(i), &reason))
            m_waitingBridges.removeAt(i);
    }
    updateBridgeBadges();
}

void MainWindow::onBridgeCloseRequested(SerialPortWidget *pane)
{
    if (!m_bridgeManager)
        return;
    const int index = int(livePortWidgets().indexOf(pane));
    if (index < 0)
        return;
    const QList<BridgeConfig> configs = m_bridgeManager->configs();
    QStringList names;
    for (int i = int(configs.size()) - 1; i >= 0; --i) {
        const BridgeConfig &config = configs.at(i);
        if (config.portA != index && config.portB != index)
            continue;
        names << (config.name.isEmpty() ? tr("(unnamed)") : config.name);
        m_bridgeManager->removeLink(i);
    }
    if (names.isEmpty())
        return;
    showStatusNotice(tr("Bridge removed: %1").arg(names.join(QStringLiteral(", "))), NoticeInfo,
                     8000);
    setWindowModified(true);
}

// ---- saved bridges at start ----

void MainWindow::restoreSavedBridges()
{
    QSettings settings(QString::fromLatin1(AppId::kOrganisation),
                       QString::fromLatin1(AppId::kApplication));
    const QList<BridgeConfig> saved = BridgeCodec::load(settings);
    m_waitingBridges.clear();
    QList<BridgeConfig> ready;
    for (BridgeConfig config : saved) {
        if (bridgePortsExist(config)) {
            ready << config;
        } else {
            // Announced as not enabled, so it comes in switched off as the ready ones do:
            // otherwise the pane that appears later would start listening unasked.
            config.enabled = false;
            m_waitingBridges << config;
        }
    }
    // From here on the close stores what the manager and the waiting list hold.
    m_bridgesLoaded = true;
    const int switchedOff = m_bridgeManager->setConfigs(ready);
    updateBridgeBadges();

    if (switchedOff > 0)
        m_noticeBar->enqueue(
            0, switchedOff == 1
                   ? tr("1 saved bridge was restored switched off: enable it in Tools > Bridges.")
                   : tr("%1 saved bridges were restored switched off: enable them in Tools > "
                        "Bridges.")
                         .arg(switchedOff));
    const int waiting = int(m_waitingBridges.size());
    if (waiting > 0)
        m_noticeBar->enqueue(
            0, waiting == 1 ? tr("1 saved bridge waits for its ports: add the connections it "
                                 "names and it appears in Tools > Bridges, not enabled.")
                            : tr("%1 saved bridges wait for their ports: add the connections "
                                 "they name and they appear in Tools > Bridges, not enabled.")
                                  .arg(waiting));
}

// ---- the two one-step shares ----

quint16 MainWindow::suggestRfc2217Port(quint16 start) const
{
    QSet<quint16> taken;
    for (SerialPortWidget *pane : livePortWidgets()) {
        const Settings s = pane->settings();
        if (s.mode == TcpServerMode && s.targetPort > 0 && s.targetPort <= 65535)
            taken.insert(quint16(s.targetPort));
    }
    if (m_bridgeManager)
        for (const BridgeConfig &config : m_bridgeManager->configs())
            if (config.useBuiltinListener)
                taken.insert(config.listenPort);
    return suggestRfc2217ListenPort(taken, start);
}

void MainWindow::startRfc2217QuickShare()
{
    SerialPortWidget *pane = focusedPortWidget();
    if (!pane || !m_bridgeManager)
        return;
    const Settings s = pane->settings();
    if (s.mode != SerialPortMode || s.name.isEmpty()) {
        Prompts::instance().information(this, tr("RFC 2217 Server"),
                                        tr("Select and configure a serial port first: only a "
                                           "real serial port can be shared this way."));
        return;
    }
    const int index = int(livePortWidgets().indexOf(pane));
    if (index < 0)
        return;
    Rfc2217QuickShareDialog dialog(s.name, suggestRfc2217Port(2217), this,
                                   Rfc2217QuickShareDialog::ShareViaRfc2217);
    if (Prompts::instance().execDialog(&dialog) != QDialog::Accepted)
        return;

    BridgeConfig config;
    config.name = tr("RFC 2217 Server :%1").arg(dialog.tcpPort());
    config.portA = index;
    config.portB = -1;
    config.useBuiltinListener = true;
    config.listenPort = quint16(dialog.tcpPort());
    // Other computers reach the port only when the user said so in the dialog.
    config.listenAllInterfaces = dialog.listenAllInterfaces();
    config.direction = BridgeDirection::Both;
    config.enabled = true;
    config.autoOpenPeer = true;
    config.fanoutMode = FanoutMode::OneClientAtATime;
    config.protocol = ProtocolMode::Rfc2217Server;
    config.allowedPeers = dialog.allowedPeers();
    QString reason;
    if (!m_bridgeManager->addLink(config, &reason)) {
        Prompts::instance().warning(this, tr("RFC 2217 Server"), reason);
        return;
    }
    updateBridgeBadges();
    setWindowModified(true);
}

void MainWindow::on_acRemoteSerialLocalServer_triggered()
{
    startRemoteSerialLocalServer();
}

void MainWindow::startRemoteSerialLocalServer()
{
    SerialPortWidget *pane = focusedPortWidget();
    if (!pane || !m_bridgeManager)
        return;
    const Settings s = pane->settings();
    if (!connectionModeIsRemoteSerial(connectionModeFromInt(s.mode))) {
        Prompts::instance().information(
            this, tr("Local TCP Server"),
            tr("Focus a port whose type is Remote Serial (RFC 2217) or Remote Serial (Live "
               "Relay) first. To share a local serial port, use RFC 2217 Server instead."));
        return;
    }
    const int index = int(livePortWidgets().indexOf(pane));
    if (index < 0)
        return;
    QString label = remoteSerialPortLabel(s);
    if (label.isEmpty())
        label = tr("remote serial port");
    Rfc2217QuickShareDialog dialog(label, suggestRfc2217Port(3000), this,
                                   Rfc2217QuickShareDialog::LocalTcpServer);
    if (Prompts::instance().execDialog(&dialog) != QDialog::Accepted)
        return;

    BridgeConfig config =
        remoteSerialLocalServerConfig(index, quint16(dialog.tcpPort()), dialog.protocol(),
                                      dialog.allowedPeers(), dialog.listenAllInterfaces());
    config.name = tr("Remote Serial Local Server :%1").arg(dialog.tcpPort());
    QString reason;
    if (!m_bridgeManager->addLink(config, &reason)) {
        Prompts::instance().warning(this, tr("Local TCP Server"), reason);
        return;
    }
    updateBridgeBadges();
    setWindowModified(true);
    QString text = config.protocol == ProtocolMode::Rfc2217Server
                       ? tr("%1 is now served as RFC 2217 on TCP port %2 of this computer.")
                             .arg(label)
                             .arg(dialog.tcpPort())
                       : tr("%1 is now served as raw TCP on TCP port %2 of this computer.")
                             .arg(label)
                             .arg(dialog.tcpPort());
    if (!pane->portIsOpen())
        text += QLatin1Char(' ') + tr("Connect %1 to start passing bytes.").arg(label);
    showStatusNotice(text, NoticeInfo, 10000, QString());
}

// ---- what the live services share, for the Live Sync indicator ----

LiveServiceInfo MainWindow::liveServiceInfo() const
{
    LiveServiceInfo info;
    if (!m_cloudConsole)
        return info;
    info.present = true;
    info.consoleOn = m_cloudConsole->isEnabled();
    info.watched = m_cloudConsole->isWatching();
    info.relayAllowed = m_cloudConsole->allowRemoteRelay();
    info.relaySessions = m_cloudConsole->runningRelayCount();
    // shares() lists them newest first, as the indicator does.
    const QList<GuestShare> shares = m_cloudConsole->shares();
    for (const GuestShare &share : shares) {
        LiveShareInfo item;
        item.portName = share.portName;
        item.portKey = share.portKey;
        item.inviteCode = share.code;
        item.expiresAtMs = share.expiresAt > 0 ? share.expiresAt : 0;
        item.guestName = share.guestName;
        item.guestSinceMs = share.guestSince;
        item.webGuests = int(share.webGuests.size());
        info.shares << item;
    }
    return info;
}

QStringList MainWindow::guestSecrets() const
{
    // None of these is stored, so the pack's scrubber learns them here.
    QStringList secrets;
    for (SerialPortWidget *pane : livePortWidgets())
        secrets << pane->relayGuestToken();
    if (m_cloudConsole)
        for (const GuestShare &share : m_cloudConsole->shares())
            secrets << share.code << share.link << share.passcode;
    secrets.removeAll(QString());
    return secrets;
}
