// Opening, closing and reconnecting: start and stop in every mode, the reconnect timer,
// live re-apply of connection settings and the port-list tick.
#include "terminal/serialportwidget.h"

#include "console/relay_connector.h"

#include "automation/auto_reply_runner.h"
#include "automation/sequence_runner.h"
#include "decode/decode_runner.h"
#include "plot/plot_panel.h"
#include "port/connection_controller.h"
#include "port/utility.h"
#include "port/wire_text_codec.h"
#include "scripting/script_runner.h"
#include "settings/connectionsettingswidget.h"

#include "ui_serialportwidget.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

// The usable serial port names in enumeration order, concatenated: the port-list tick
// refills the form only when this changes. Empty, not null, without ports.
QString portListSignature(const QList<SerialPortListing> &ports)
{
    QString signature = QStringLiteral("");
    for (const SerialPortListing &port : ports)
        signature += port.portName();
    return signature;
}

QStringList portNames(const QList<SerialPortListing> &ports)
{
    QStringList names;
    names.reserve(ports.size());
    for (const SerialPortListing &port : ports)
        names << port.portName();
    return names;
}

bool listsPort(const QList<SerialPortListing> &ports, const QString &name)
{
    return std::any_of(ports.cbegin(), ports.cend(),
                       [&](const SerialPortListing &port) { return port.portName() == name; });
}

} // namespace

bool SerialPortWidget::start(const QString &portName)
{
    return startConnection(portName, connectionUnderWay());
}

bool SerialPortWidget::startConnection(const QString &portName, bool alreadyOpen)
{
    m_reconnectTimer->stop();
    const int previousState = m_runState;
    m_lost = false;
    updateSettings();
    m_logPendingStamp = true;
    m_sendLineIndex = 0;

    if (previousState == 1) {
        // A resume: what arrived while the view was paused is shown now.
        m_displayTimer->start();
        const QByteArray held = std::exchange(m_holdBuffer, QByteArray());
        for (qsizetype at = 0; at < held.size(); at += kResumePieceBytes)
            pushByteArray(held.sliced(at, std::min<qsizetype>(kResumePieceBytes, held.size() - at)),
                          false, RxDirection, QString());
    } else {
        // A connection that goes on keeps the characters it is in the middle of.
        if (!alreadyOpen)
            resetTextDecoders();
        m_displayTimer->start();
    }
    m_runState = 0;

    bool opened = true;
    if (alreadyOpen) {
        // Opening an open connection again would cut it off: a TCP server drops its
        // clients, a UDP socket forgets its peers, a serial port is renamed under its
        // device. It stays as it is.
        if (m_settings.mode == TcpServerMode)
            m_settings.name = m_controller->tcpServerAddressString();
    } else {
        switch (m_settings.mode) {
        case SerialPortMode:
            opened = openPort(portName);
            break;
        case TcpClientMode:
        case Rfc2217ClientMode:
            if (!m_controller->tcpClient) {
                if (!m_settings.targetHost.isEmpty() &&
                    !m_settings.targetHosts.contains(m_settings.targetHost, Qt::CaseSensitive))
                    m_settings.targetHosts.append(m_settings.targetHost);
                m_controller->connectTcpClient(m_settings.targetHost,
                                               quint16(m_settings.targetPort));
            }
            break;
        case LiveRelayMode:
            // The pane is open once the far side pairs; until then the ticket is on its way.
            if (!m_controller->cloudRelay)
                startCloudRelay();
            // A choice cancelled or refused at once has stopped the pane already.
            opened = m_runState != 2;
            break;
        case TcpServerMode:
            // Only the address the user chose: a server bound to the loopback address is
            // not reachable from other machines.
            if (!m_controller->isOpen(TcpServerMode))
                m_controller->listenTcpServer(quint16(m_settings.targetPort),
                                              QHostAddress(m_settings.tcpServerBind));
            m_settings.name = m_controller->tcpServerAddressString();
            opened = m_controller->isOpen(TcpServerMode);
            break;
        case UdpServerMode:
            if (!m_controller->isOpen(UdpServerMode))
                m_controller->bindUdp(m_settings.udpServerPort, UdpServerMode);
            opened = m_controller->isOpen(UdpServerMode);
            break;
        case UdpClientMode:
        case UdpGroupMode:
            if (!m_controller->isOpen(m_settings.mode))
                m_controller->bindUdp(m_settings.udpLocalPort, m_settings.mode);
            opened = m_controller->isOpen(m_settings.mode);
            break;
        default:
            break;
        }
    }

    if (!opened) {
        // The controller has already told why.
        m_runState = 2;
        m_sendTimer->stop();
        m_saveTimer->stop();
        releaseBreak();
        refreshSerialControlUi();
        return false;
    }

    if (!alreadyOpen) {
        m_format.LogFileName = decode_file_name(m_format.LogFilePath, m_settings.name);
        if (m_format.LogStartOnConnect && !m_format.LogSaveFlag)
            enableLogging();
    }
    if (m_format.AutoSend)
        m_sendTimer->start();
    else
        m_sendTimer->stop();
    m_saveTimer->start();
    qCDebug(lcTerminal) << "Start saveTimer";
    refreshSerialControlUi();
    // Only a real opening is noted: the record would otherwise show openings that never
    // happened.
    if (previousState != 1 && !alreadyOpen) {
        const SessionExport::PortInfo info = sessionPortInfo();
        recordNote(info.settings.isEmpty()
                       ? QStringLiteral("Opened %1").arg(info.label)
                       : QStringLiteral("Opened %1 (%2)").arg(info.label, info.settings));
    }
    return true;
}

bool SerialPortWidget::connectionUnderWay() const
{
    switch (m_settings.mode) {
    case TcpClientMode:
    case Rfc2217ClientMode:
        return m_controller->tcpClient != nullptr;
    case LiveRelayMode:
        return m_controller->cloudRelay != nullptr;
    default:
        return m_controller->isOpen(m_settings.mode);
    }
}

QString SerialPortWidget::serialWriteDevice() const
{
    // The open port is written where it is: naming another device for the write would only
    // rename the port under its device.
    return m_controller->isOpen(SerialPortMode) ? m_controller->serial->portName()
                                                : m_settings.name;
}

bool SerialPortWidget::openPort(const QString &portName)
{
    updateSettings();
    // An open port stays on its device; a port is opened only while closed.
    const bool opened =
        m_controller->isOpen(SerialPortMode) ||
        m_controller->openSerial(m_settings, portName, currentRealPortName(), false);
    refreshSerialControlUi();
    return opened;
}

void SerialPortWidget::stop()
{
    const bool wasActive = m_runState != 2 || m_sendTimer->isActive() || m_saveTimer->isActive();
    if (transferActive()) {
        abortTransfer(FileTransferSession::CancelCause::ConnectionClosed);
        finishTransfer();
    }
    m_runState = 2;
    m_sendTimer->stop();
    m_saveTimer->stop();
    m_reconnectTimer->stop();
    m_lost = false;
    // Bytes held while paused are not shown any more; they are logged after what was
    // queued before them.
    const QByteArray held = std::exchange(m_holdBuffer, QByteArray());

    const QString closedReason = tr("the connection was closed");
    m_autoReplyRunner->reset();
    if (m_plotPanel)
        m_plotPanel->resetStream();
    if (m_decodeRunner)
        m_decodeRunner->flush();
    m_sequenceRunner->stop(closedReason);
    m_scriptRunner->stop(closedReason);
    releaseBreak();
    if (m_relayConnector)
        m_relayConnector->cancel();
    releaseCloudRelayReservation();

    m_controller->closeAll(m_settings.mode, currentRealPortName());
    m_runState = 2;
    if (m_settings.mode == Rfc2217ClientMode || m_settings.mode == LiveRelayMode) {
        // A connection that never came up emits no disconnect, so the session ends here too.
        if (m_negotiationTimer)
            m_negotiationTimer->stop();
        m_rfc2217.reset();
        ui->connectionWidget->setRemoteSerialSummary(QString());
    }
    refreshSerialControlUi();

    if (wasActive) {
        displayPortBuffer();
        if (!held.isEmpty())
            logUnshownHeld(held);
        showUnshownLine();
        onSaveData();
        recordNote(QStringLiteral("Closed %1").arg(sessionPortLabel()));
    }
}

bool SerialPortWidget::portIsOpen() const
{
    return m_controller->isOpen(m_settings.mode);
}

QSerialPort *SerialPortWidget::serialPort() const
{
    return m_controller->serial;
}

QString SerialPortWidget::currentRealPortName() const
{
    return ui->connectionWidget->currentRealPortName();
}

void SerialPortWidget::setPortName(const QString &name)
{
    m_settings.name = name;
    ui->connectionWidget->selectPortByName(name);
}

void SerialPortWidget::setAutoReconnect(bool on)
{
    m_autoReconnect = on;
    m_controller->autoReconnect = on;
    if (!on)
        disarmReconnect();
}

void SerialPortWidget::disarmReconnect()
{
    m_reconnectTimer->stop();
    m_lost = false;
}

bool SerialPortWidget::applySettingsLive(const Settings &next, TxActor actor, QString *error)
{
    const Settings prev = m_settings;
    if (prev.mode == SerialPortMode && next.mode == SerialPortMode) {
        if (prev.name == next.name && m_controller->isOpen(SerialPortMode)) {
            // Under a file transfer a change of the port's parameters or lines is refused
            // before the record takes anything, so the lines are never pulsed.
            if (transferActive()) {
                Settings lineParams = prev;
                copySerialLineParams(next, &lineParams);
                const bool paramsChange = !(lineParams.baudRate == prev.baudRate &&
                                            lineParams.dataBits == prev.dataBits &&
                                            lineParams.parity == prev.parity &&
                                            lineParams.stopBits == prev.stopBits &&
                                            lineParams.flowControl == prev.flowControl);
                const bool linesChange = next.dtrOn != prev.dtrOn || next.rtsOn != prev.rtsOn;
                if (paramsChange &&
                    !mayDisturbPort(actor, Disturb::PortSettings, error))
                    return false;
                if (linesChange && !mayDisturbPort(actor, Disturb::ControlLine, error))
                    return false;
                // Nothing of the port changes: the record takes the rest as it is.
                applySettings(next);
                return true;
            }
            applySettings(next);
            if (!applySerialParamsToOpenPort(actor, error)) {
                applySettings(prev);
                return false;
            }
            return true;
        }
        // An open port keeps running on its device; the new name applies at the next open.
        applySettings(next);
        return true;
    }
    if (prev.mode == next.mode) {
        // An open connection keeps its old target until it is reopened.
        applySettings(next);
        return true;
    }
    if (m_runState != 2 || m_controller->isOpen(prev.mode))
        stop();
    applySettings(next);
    return true;
}

bool SerialPortWidget::applySerialParamsToOpenPort(TxActor actor, QString *error)
{
    if (transferActive() && !mayDisturbPort(actor, Disturb::PortSettings, error))
        return false;
    QString reason;
    if (!m_controller->applySerialParams(m_settings, &reason)) {
        if (error)
            *error = tr("The port keeps its previous settings: %1").arg(reason);
        return false;
    }
    refreshSerialControlUi();
    onRefreshSerialPortDisplay();
    return true;
}

void SerialPortWidget::onSerialParamsEdited()
{
    const Settings before = m_settings;
    copySerialLineParams(ui->connectionWidget->settings(), &m_settings);
    if (m_settings.mode != SerialPortMode || !m_controller->isOpen(SerialPortMode))
        return;
    QString message;
    if (applySerialParamsToOpenPort(TxActor::User, &message))
        return;
    // The open port kept its parameters: so do the record and the form.
    copySerialLineParams(before, &m_settings);
    {
        const FormUpdateGuard guard(m_formUpdateGuard);
        ui->connectionWidget->applySettings(m_settings);
    }
    showMessage(message, 5000);
}

void SerialPortWidget::onConnectionConfigChanged()
{
    m_reconnectTimer->stop();
    m_lost = false;
    if (m_settings.mode != SerialPortMode) {
        stop();
    } else if (m_controller->isOpen(SerialPortMode)) {
        if (transferActive() && ui->connectionWidget->isSerialSelected()) {
            // The transfer owns the port: no reopen; the form shows the record again.
            QString message;
            mayDisturbPort(TxActor::User, Disturb::PortSettings, &message);
            showMessage(message, 5000);
            const FormUpdateGuard guard(m_formUpdateGuard);
            ui->connectionWidget->applySettings(m_settings);
            return;
        }
        if (ui->connectionWidget->isSerialSelected()) {
            // Another device or new parameters: reopen at once with what the form shows.
            releaseBreak();
            m_controller->closeAll(SerialPortMode, currentRealPortName());
            openPort(QString());
        } else {
            stop();
        }
    }
    readConnectionForm();
    if (m_settings.mode == SerialPortMode)
        m_controller->serial->setPortName(m_settings.name);
    refreshQuickSettingsGroups();
    qCDebug(lcTerminal) << "onConnectionConfigChanged:" << m_controller->serial->portName();
}

void SerialPortWidget::onSerialPortLost()
{
    // The controller (or the port-list tick) has closed the port already.
    releaseBreak();
    refreshSerialControlUi();
    if (!m_autoReconnect || m_runState == 2 || m_settings.mode != SerialPortMode)
        return;
    m_lost = true;
    m_lostUnlisted = !m_listedPortNames.contains(m_controller->serial->portName());
    showMessage(tr("Serial Port %1 lost, waiting for it to come back...").arg(m_settings.name),
                3000);
    m_reconnectTimer->start();
}

void SerialPortWidget::disconnectTcpClient()
{
    displayPortBuffer();
    if (m_settings.mode == Rfc2217ClientMode || m_settings.mode == LiveRelayMode) {
        if (m_negotiationTimer)
            m_negotiationTimer->stop();
        m_rfc2217.reset();
        ui->connectionWidget->setRemoteSerialSummary(QString());
    }
    if (m_autoReconnect && m_runState != 2 &&
        connectionModeIsTcpClient(connectionModeFromInt(m_settings.mode))) {
        showMessage(tr("Connection lost, reconnecting..."), 3000);
        m_reconnectTimer->start();
    }
}

void SerialPortWidget::onReconnectTick()
{
    if (!m_autoReconnect) {
        disarmReconnect();
        return;
    }
    if (connectionModeIsTcpClient(connectionModeFromInt(m_settings.mode))) {
        QTcpSocket *socket = m_controller->tcpClient;
        if (!socket) {
            showMessage(tr("Reconnecting to %1:%2 ...")
                            .arg(m_settings.targetHost)
                            .arg(m_settings.targetPort),
                        2000);
            m_controller->connectTcpClient(m_settings.targetHost, quint16(m_settings.targetPort));
            return;
        }
        if (socket->state() != QAbstractSocket::ConnectedState)
            return; // a later tick looks again
        m_runState = 0;
        disarmReconnect();
        showMessage(tr("TCP connection RESTORED"), 3000);
        recordNote(QStringLiteral("Reconnected %1").arg(sessionPortLabel()));
        return;
    }
    if (m_settings.mode == SerialPortMode && m_lost) {
        if (m_controller->isOpen(SerialPortMode)) {
            disarmReconnect();
            return;
        }
        // Only the very device that went: one that comes back under another name is not
        // taken for it. A listed device is awaited in the listing; one the listing never
        // showed (a pty link) can only be tried by its name.
        const QString name = m_settings.name;
        if (!m_lostUnlisted && !listsPort(listUsableSerialPorts(), name))
            return;
        if (!m_controller->openSerial(m_settings, name, name, true) ||
            !m_controller->isOpen(SerialPortMode))
            return; // quietly again on the next tick
        ui->connectionWidget->selectPortByName(name);
        m_runState = 0;
        disarmReconnect();
        refreshSerialControlUi();
        showMessage(tr("Serial Port %1 RECONNECTED").arg(name), 3000);
        recordNote(QStringLiteral("Reconnected %1").arg(name));
        return;
    }
    disarmReconnect();
}

void SerialPortWidget::onRefreshAvalablePorts()
{
    const QList<SerialPortListing> ports = listUsableSerialPorts();
    const QString signature = portListSignature(ports);

    // A device that vanished without the driver saying so: it left the listing. An open
    // port the listing never showed (a pty link) works all the same and stays open.
    const QString openName = m_controller->serial->portName();
    if (m_autoReconnect && m_runState != 2 && m_settings.mode == SerialPortMode && !m_lost &&
        m_controller->isOpen(SerialPortMode) && m_listedPortNames.contains(openName) &&
        !listsPort(ports, openName)) {
        m_controller->closeAll(SerialPortMode, currentRealPortName());
        onSerialPortLost();
    }
    m_listedPortNames = portNames(ports);

    if (signature != m_portListSignature) {
        m_portListSignature = signature;
        ui->connectionWidget->refreshPorts();
        // The refill keeps a network or remote choice by itself; a serial pane's own device
        // is chosen again, listed or not.
        if (m_settings.mode == SerialPortMode)
            ui->connectionWidget->selectPortByName(m_settings.name);
        qCDebug(lcTerminal) << "onRefreshAvalablePorts:"
                            << "Refill Ports Info."
                            << "currnetSettings.name =" << m_settings.name;
    }

    ui->sendButton->setText(m_runState == 0 ? tr("Send") : tr("Open"));

    switch (m_settings.mode) {
    case SerialPortMode:
        onRefreshSerialPortDisplay();
        break;
    case TcpServerMode:
        onRefreshTcpServerDisplay();
        break;
    case TcpClientMode:
    case Rfc2217ClientMode:
        onRefreshTcpClientDisplay();
        break;
    case UdpServerMode:
    case UdpClientMode:
    case UdpGroupMode: // the UDP refresh serves every UDP socket
        onRefreshUdpClientDisplay();
        break;
    case LiveRelayMode:
        onRefreshCloudRelayDisplay();
        break;
    default:
        break;
    }

    m_format.ReceiveMsgFormat = ui->asciiRadio->isChecked() ? TextFormat : HexFormat;
    m_format.RxAutoFeedLine = ui->rxAutoFeedLine->isChecked();
    m_format.DisplaySendMsg = ui->displaySendBox->isChecked();
    m_format.LocalEcho = ui->localEchoBox->isChecked();
    m_format.DisplayMsgTime = ui->displayTimeBox->isChecked();
    m_format.SendMsgFormat = ui->asciiSendRaido->isChecked() ? TextFormat : HexFormat;
    m_format.ReceiveEncoding =
        WireTextCodecRegistry::normalizeName(ui->receiveEncodingBox->currentData().toString());
    m_format.SendEncoding =
        WireTextCodecRegistry::normalizeName(ui->sendEncodingBox->currentData().toString());
    m_format.AutoSend = ui->autoSendBox->isChecked();
}

void SerialPortWidget::fillPortsInfo()
{
    const QList<SerialPortListing> ports = listUsableSerialPorts();
    m_portListSignature = QStringLiteral("");
    m_portListSignature = portListSignature(ports);
    m_listedPortNames = portNames(ports);
    ui->connectionWidget->refreshPorts();
}
