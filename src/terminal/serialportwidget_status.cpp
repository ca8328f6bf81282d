// Status texts (the connection, traffic and log labels, the connection list, the line
// summary and the transport error name) and the pane's description for recordings,
// exports and scripts.
#include "terminal/serialportwidget.h"

#include "automation/auto_reply_runner.h"
#include "port/connection_controller.h"
#include "port/multiclientserver.h"
#include "port/utility.h"
#include "settings/connectionsettingswidget.h"

#include "ui/status_label.h"

#include "ui_serialportwidget.h"

#include <QFileInfo>
#include <QLabel>
#include <QMetaEnum>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTreeWidget>
#include <QUdpSocket>

namespace {

// Callers pass text that is already translated, so the markup added here stays out of those
// strings.
QString coloured(const QString &text, bool good)
{
    return good ? QStringLiteral("<font color = green>%1 </font>").arg(text)
                : QStringLiteral("<font color = red>%1 </font>").arg(text);
}

// Stop bits as both the connection label and the line summary write them.
QString stopBitsText(int stopBits)
{
    switch (stopBits) {
    case QSerialPort::TwoStop:
        return QStringLiteral("2");
    case QSerialPort::OneAndHalfStop:
        return QStringLiteral("1.5");
    // OneStop and unlisted values both read as 1. The enum cannot simply be printed as a number,
    // because OneAndHalfStop has the value 3.
    default:
        return QStringLiteral("1");
    }
}

QString hostPort(const Settings &s)
{
    return QStringLiteral("%1:%2").arg(s.targetHost).arg(s.targetPort);
}

// The mode word of a description; the label's prefix for the network modes.
QString modeWord(int mode)
{
    switch (mode) {
    case SerialPortMode:
        return QStringLiteral("serial");
    case TcpServerMode:
        return QStringLiteral("tcp-server");
    case TcpClientMode:
        return QStringLiteral("tcp-client");
    case UdpServerMode:
        return QStringLiteral("udp-server");
    case UdpGroupMode:
        return QStringLiteral("udp-group");
    case Rfc2217ClientMode:
        return QStringLiteral("rfc2217-client");
    case LiveRelayMode:
        return QStringLiteral("live-relay");
    // Values without a case of their own also get this word, so a description never lacks a mode.
    default:
        return QStringLiteral("udp-client");
    }
}

} // namespace

// Gives the untranslated enum key of the last error, such as ConnectionRefusedError, for a serial
// port or a TCP client type of connection. For other modes no branch fills the key and the result
// is empty.
QString SerialPortWidget::transportErrorName() const
{
    QString key;
    const connectionMode mode = connectionModeFromInt(m_settings.mode);
    if (m_settings.mode == SerialPortMode && m_controller->serial) {
        key = QString::fromLatin1(QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(
            m_controller->serial->error()));
    } else if (connectionModeIsTcpClient(mode)) {
        // The controller drops a failed socket before it reports the error, so the dropped
        // socket's error is kept for this.
        const QAbstractSocket::SocketError error = m_controller->tcpClient
                                                       ? m_controller->tcpClient->error()
                                                       : m_controller->lastTcpClientError();
        // valueToKey() returns null for a value the enum does not list, and fromLatin1() turns
        // that into an empty string.
        key = QString::fromLatin1(
            QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error));
    }
    // These keys say that nothing failed or that the cause is unknown, so the caller gets an empty
    // name rather than one that explains nothing.
    if (key == u"NoError" || key == u"UnknownSocketError" || key == u"UnknownError")
        return {};
    return key;
}

// Works on plain values instead of a port object. COM3 at 115200 with 8 data bits, no parity, one
// stop bit and no flow control gives "COM3 OPENED, 115200, 8, NONE, 1, OFF".
QString SerialPortWidget::openSerialLabel(const QString &name, qint32 baudRate, int dataBits,
                                          int parity, int stopBits, int flowControl)
{
    QString parityText;
    switch (parity) {
    case QSerialPort::EvenParity:
        parityText = tr("EVEN");
        break;
    case QSerialPort::OddParity:
        parityText = tr("ODD");
        break;
    case QSerialPort::SpaceParity:
        parityText = tr("SPACE");
        break;
    case QSerialPort::MarkParity:
        parityText = tr("MARK");
        break;
    // NoParity and unlisted values both read as NONE.
    default:
        parityText = tr("NONE");
        break;
    }
    const QString stopText = stopBitsText(stopBits);
    QString flowText;
    switch (flowControl) {
    case QSerialPort::HardwareControl:
        flowText = tr("Hardware");
        break;
    case QSerialPort::SoftwareControl:
        flowText = tr("Xon/Xoff");
        break;
    default:
        flowText = tr("OFF");
        break;
    }
    // Each arg() call fills the lowest marker still left, so the order of the calls must follow
    // the numbers %1 to %6. A translation may move the markers around, but must keep their
    // numbers.
    return tr("<font color = green> %1 OPENED, %2, %3, %4, %5, %6 </font>")
        .arg(name)
        .arg(baudRate)
        .arg(dataBits)
        .arg(parityText, stopText, flowText);
}

// Needs an existing serial port object, open or closed. The name, the run state, the label and the
// button text all follow from isOpen(), so this has to run after the port has changed, not before.
void SerialPortWidget::onRefreshSerialPortDisplay()
{
    refreshSerialControlUi();
    const QSerialPort *port = m_controller->serial;
    QString name = port->portName();
    // A closed port is shown by the device the form names, not by the port's last name.
    if (!port->isOpen() && !currentRealPortName().isEmpty())
        name = currentRealPortName();
    // macOS lists call-out devices with this prefix: "cu.usbserial-10" is shown as "usbserial-10".
    // The cut comes after the choice of name, so it applies to the port's name and the form's
    // alike.
    if (name.startsWith(QLatin1String("cu.")))
        name.remove(0, 3);

    if (port->isOpen()) {
        // Run state 1 is the paused view, 0 is running and 2 is closed. A refresh of an open port
        // must not end a pause, while closing the port below overrides it.
        if (m_runState != 1)
            m_runState = 0;
        m_connectionLabel->setStatusText(
            openSerialLabel(name, port->baudRate(QSerialPort::AllDirections), port->dataBits(),
                            port->parity(), port->stopBits(), port->flowControl()));
        ui->sendButton->setText(tr("Send"));
    } else {
        m_runState = 2;
        m_connectionLabel->setStatusText(tr("<font color = red> %1 CLOSED </font>").arg(name));
        // The send button doubles as the open button while there is no connection to send on.
        ui->sendButton->setText(tr("Open"));
    }
    updateCommonStatus();
}

// A missing socket is a normal case, since the controller drops a failed one. It is shown with the
// same text and run state as a socket in UnconnectedState.
void SerialPortWidget::onRefreshTcpClientDisplay()
{
    if (const QTcpSocket *socket = m_controller->tcpClient) {
        showSocketState(socket);
        return;
    }
    m_runState = 2;
    m_connectionLabel->setStatusText(coloured(tr("The socket is not connected"), false));
    updateCommonStatus();
}

// Without an endpoint nothing is touched: the label, the run state and the traffic counts keep
// what they last showed.
void SerialPortWidget::onRefreshUdpClientDisplay()
{
    if (const QUdpSocket *socket = m_controller->udpEndpoint())
        showSocketState(socket);
}

// Shared by TCP clients and UDP endpoints. Only the unconnected and connected states change
// m_runState, so a lookup or a connection attempt in progress leaves the earlier value in place.
// Text is red unless a case sets good.
void SerialPortWidget::showSocketState(const QAbstractSocket *socket)
{
    QString text;
    bool good = false;
    switch (socket->state()) {
    case QAbstractSocket::UnconnectedState:
        text = tr("The socket is not connected");
        m_runState = 2;
        break;
    case QAbstractSocket::HostLookupState:
        text = tr("The socket is performing a host name lookup.");
        break;
    case QAbstractSocket::ConnectingState:
        text = tr("The socket has started establishing a connection...");
        break;
    case QAbstractSocket::ConnectedState:
        text = tr("Connection is established.");
        good = true;
        // A pause set by the user outlasts this refresh, as it does for the serial port.
        if (m_runState != 1)
            m_runState = 0;
        break;
    case QAbstractSocket::BoundState:
        // A bound UDP socket is the working state of a UDP endpoint.
        if (socket->socketType() == QAbstractSocket::UdpSocket) {
            // Shows the local end, as a bound UDP socket need not have a single remote peer.
            text = tr("UDP socket is bound to %1:%2.")
                       .arg(socket->localAddress().toString())
                       .arg(socket->localPort());
            good = true;
        } else {
            text = tr("The socket is bound to an address and port.");
        }
        break;
    case QAbstractSocket::ListeningState:
        text = tr("For internal use only.");
        break;
    case QAbstractSocket::ClosingState:
        text = tr("The socket is about to close (data may still be waiting to be written).");
        break;
    }
    m_connectionLabel->setStatusText(coloured(text, good));
    updateCommonStatus();
}

// The label is green with or without clients, because a listening server already works. What the
// clients decide is the button: it reads Send once there is someone to send to, and only then does
// the run state become 0.
void SerialPortWidget::onRefreshTcpServerDisplay()
{
    const MultiClientServer *server = m_controller->tcpServerEndpoint();
    if (!server)
        return;
    const QString address = server->serverAddress().toString();
    const quint16 port = server->serverPort();
    QString text;
    if (server->clients.isEmpty()) {
        text = tr("Waiting for Connections on %1:%2...").arg(address).arg(port);
        ui->sendButton->setText(tr("Open"));
    } else {
        text = tr("Listening on %1:%2").arg(address).arg(port);
        ui->sendButton->setText(tr("Send"));
        if (m_runState != 1)
            m_runState = 0;
    }
    m_connectionLabel->setStatusText(coloured(text, true));
    updateCommonStatus();
}

// The status refreshes above end here, so the traffic and log labels are brought up to date along
// with the connection label.
void SerialPortWidget::updateCommonStatus()
{
    // %L1 groups digits by the default locale: 1234567 bytes read as 1,234,567 in an English one.
    m_trafficLabel->setStatusText(tr("Rx: %L1 Bytes").arg(m_rxBytes) + QStringLiteral("  ·  ") +
                                  tr("Tx: %L1 Bytes").arg(m_txBytes));
    if (m_format.LogSaveFlag) {
        // The label has room for the file name only, so the full path goes into the tooltip.
        m_logLabel->setStatusText(QFileInfo(m_format.LogFileName).fileName());
        m_logLabel->setToolTip(m_format.LogFileName);
    } else {
        m_logLabel->setStatusText(QStringLiteral("  "));
        m_logLabel->setToolTip(QString());
    }
}

// Rebuilds the whole list from the server's clients, and leaves it empty when there is no server.
// Row order matters: startFileTransfer() uses the selected row as an index into connectedPeers().
void SerialPortWidget::changeConnState()
{
    QList<QTreeWidgetItem *> items;
    if (const MultiClientServer *server = m_controller->tcpServerEndpoint()) {
        for (const QTcpSocket *client : server->clients) {
            items << new QTreeWidgetItem(QStringList(QStringLiteral("%1:%2").arg(
                client->peerAddress().toString(), QString::number(client->peerPort()))));
        }
    }
    ui->clientTw->setColumnCount(1);
    // clear() deletes the old items and the selection with them. The tree then takes ownership of
    // the new ones.
    ui->clientTw->clear();
    ui->clientTw->insertTopLevelItems(0, items);
}

// UDP has no socket for each client, so the rows come from the peers the controller has noted.
void SerialPortWidget::changeUdpConnState()
{
    QList<QTreeWidgetItem *> items;
    for (const ConnectionController::UdpPeer &peer : std::as_const(m_controller->udpPeers)) {
        items << new QTreeWidgetItem(
            QStringList(QStringLiteral("%1:%2").arg(peer.address.toString()).arg(peer.port)));
    }
    ui->clientTw->setColumnCount(1);
    ui->clientTw->clear();
    ui->clientTw->insertTopLevelItems(0, items);
}

// Reads the settings, not the port, so it also works while the port is closed. 9600 baud, 8 data
// bits, no parity and one stop bit give "9600 8N1"; 1.5 stop bits would end it in "8N1.5".
QString SerialPortWidget::serialLineSummary() const
{
    QString parity;
    switch (m_settings.parity) {
    case QSerialPort::EvenParity:
        parity = QStringLiteral("E");
        break;
    case QSerialPort::OddParity:
        parity = QStringLiteral("O");
        break;
    case QSerialPort::SpaceParity:
        parity = QStringLiteral("S");
        break;
    case QSerialPort::MarkParity:
        parity = QStringLiteral("M");
        break;
    default:
        parity = QStringLiteral("N");
        break;
    }
    return QStringLiteral("%1 %2%3%4")
        .arg(m_settings.baudRate)
        .arg(m_settings.dataBits)
        .arg(parity, stopBitsText(m_settings.stopBits));
}

// Servers are named by their local port, client modes by the remote end: host "device" and port 23
// in TCP client mode give "tcp-client device:23". The words stay untranslated, so they do not
// change with the interface language.
QString SerialPortWidget::sessionPortLabel() const
{
    const Settings &s = m_settings;
    switch (s.mode) {
    case SerialPortMode:
        return s.name.isEmpty() ? QStringLiteral("serial") : s.name;
    case TcpServerMode:
        return QStringLiteral("tcp-server :%1").arg(s.targetPort);
    case UdpServerMode:
        return QStringLiteral("udp-server :%1").arg(s.udpServerPort);
    case LiveRelayMode:
        return s.relayPortName.isEmpty() ? QStringLiteral("live-relay")
                                         : QStringLiteral("live-relay ") + s.relayPortName;
    default: // 2, 6, 7, and 5 with any other value
        return modeWord(s.mode) + QLatin1Char(' ') + hostPort(s);
    }
}

SessionExport::PortInfo SerialPortWidget::sessionPortInfo() const
{
    const Settings &s = m_settings;
    SessionExport::PortInfo info;
    // Ids count from 1, so port index 0 becomes "p1".
    info.id = QStringLiteral("p%1").arg(m_portIndex + 1);
    info.label = sessionPortLabel();
    info.mode = modeWord(s.mode);
    switch (s.mode) {
    case SerialPortMode:
    case LiveRelayMode:
        info.settings = serialLineSummary();
        break;
    case TcpServerMode:
        info.settings = QStringLiteral(":%1").arg(s.targetPort);
        break;
    case UdpServerMode:
        info.settings = QStringLiteral(":%1").arg(s.udpServerPort);
        break;
    case Rfc2217ClientMode:
        // This mode has both a network target and line settings, so both are listed, as in
        // "device:2217, 9600 8N1".
        info.settings = hostPort(s) + QStringLiteral(", ") + serialLineSummary();
        break;
    default:
        info.settings = hostPort(s);
        break;
    }
    info.rxEncoding = m_format.ReceiveEncoding;
    info.txEncoding = m_format.SendEncoding;
    // Any receive or send format other than HexFormat is reported as text.
    info.rxFormat =
        m_format.ReceiveMsgFormat == HexFormat ? QStringLiteral("hex") : QStringLiteral("text");
    info.txFormat =
        m_format.SendMsgFormat == HexFormat ? QStringLiteral("hex") : QStringLiteral("text");
    return info;
}

ScriptPortInfo SerialPortWidget::scriptPortInfo() const
{
    ScriptPortInfo info;
    info.portName = sessionPortLabel();
    info.mode = sessionPortInfo().mode;
    info.format = m_format;
    const AutoReplyEngine &engine = m_autoReplyRunner->engine();
    // Rules count as active only while playDead is off: three active rules with playDead set still
    // give false.
    info.autoReplyActive = engine.activeRuleCount() > 0 && !engine.config().playDead;
    return info;
}
