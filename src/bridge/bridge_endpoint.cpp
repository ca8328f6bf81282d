/*
 * Carries payload, control bytes and serial requests from a bridge link to a port pane. Payload
 * and control writes both end in the virtual writeTransport(), payload being Telnet-escaped on the
 * way if the end asks for it. The base class gives do-nothing answers for the serial and RFC 2217
 * operations; the pane-backed end replaces them by passing the call to its pane after checking
 * that the pane still exists. What the pane receives or reports comes back through relayed
 * signals.
 */
#include "bridge/bridge_endpoint.h"

#include "port/utility.h"
#include "terminal/serialportwidget.h"

BridgeEndpoint::BridgeEndpoint(QObject *parent) : QObject(parent) {}

qint64 BridgeEndpoint::writeBytes(const QByteArray &bytes, const QString &peer)
{
    if (!rfc2217Payload)
        return writeTransport(bytes, showInDisplay, peer);
    // Example: payload 01 FF 02 goes out as four bytes, and whether the transport reports 4 or 2,
    // the result is 3. Passing the 2 on would leave the last byte at the head of the flow's queue,
    // to be sent a second time.
    const qint64 written = writeTransport(Rfc2217Codec::encodePayload(bytes), showInDisplay, peer);
    // The flow counts payload: a transport that took any of the escaped bytes took the
    // whole payload (the rest waits in the transport's own buffer).
    return written > 0 ? bytes.size() : 0;
}

qint64 BridgeEndpoint::writeControl(const QByteArray &bytes, const QString &peer)
{
    if (bytes.isEmpty())
        return 0;
    return writeTransport(bytes, false, peer);
}

void BridgeEndpoint::ensureOpen() {}

Settings BridgeEndpoint::settings() const
{
    return Settings();
}

void BridgeEndpoint::applySerialConfig(const QJsonObject &config)
{
    Q_UNUSED(config);
}

void BridgeEndpoint::setControlLine(Rfc2217ServerSession::Line line, bool on)
{
    Q_UNUSED(line);
    Q_UNUSED(on);
}

quint8 BridgeEndpoint::modemState() const
{
    return 0;
}

bool BridgeEndpoint::isRemoteSerial() const
{
    return false;
}

// Refuses without issuing a ticket, so the caller gets 0 and has no answer to wait for.
quint64 BridgeEndpoint::forwardRfc2217(const Rfc2217Codec::Event &request, QString *reason)
{
    Q_UNUSED(request);
    if (reason)
        *reason = tr("this end has no remote serial port");
    return 0;
}

void BridgeEndpoint::withdrawRfc2217(quint64 ticket)
{
    Q_UNUSED(ticket);
}

// ---- PortEndpoint ----

PortEndpoint::PortEndpoint(SerialPortWidget *pane, int index, QObject *parent)
    : BridgeEndpoint(parent), m_pane(pane), m_index(index)
{
    // A null pane is allowed: nothing is connected, and queries give their answers for a missing
    // pane.
    if (!pane)
        return;
    connect(pane, &SerialPortWidget::rxTapped, this, &BridgeEndpoint::tapped);
    connect(pane, &SerialPortWidget::peerArrived, this, &BridgeEndpoint::peerArrived);
    connect(pane, &SerialPortWidget::peerLost, this, &BridgeEndpoint::peerLost);
    connect(pane, &SerialPortWidget::settingsChanged, this, &BridgeEndpoint::settingsChanged);
    connect(pane, &SerialPortWidget::rfc2217Answered, this, &BridgeEndpoint::remoteAnswered);
}

SerialPortWidget *PortEndpoint::pane() const
{
    return m_pane.data();
}

int PortEndpoint::mode() const
{
    return m_pane ? m_pane->settings().mode : -1;
}

bool PortEndpoint::hasMultiplePeers() const
{
    // Kept in a local because each mode() call fetches the pane's settings anew; a mode changed in
    // the pane counts from the next call.
    const int m = mode();
    return m == TcpServerMode || m == UdpServerMode;
}

bool PortEndpoint::isTcp() const
{
    const int m = mode();
    return m == TcpServerMode || m == TcpClientMode;
}

bool PortEndpoint::isTcpClient() const
{
    return mode() == TcpClientMode;
}

bool PortEndpoint::isSerial() const
{
    return mode() == SerialPortMode;
}

bool PortEndpoint::isAvailable() const
{
    return !m_pane.isNull();
}

QStringList PortEndpoint::connectedPeers() const
{
    return m_pane ? m_pane->connectedPeers() : QStringList();
}

QString PortEndpoint::displayName() const
{
    if (!m_pane)
        return QString();
    // The index counts from 0 but is shown from 1: index 0 named "Pump" reads "1: Pump". The name
    // is filled in last, so a "%1" inside it stays as typed.
    return tr("%1: %2").arg(m_index + 1).arg(m_pane->settings().name);
}

void PortEndpoint::ensureOpen()
{
    if (m_pane && !m_pane->portIsOpen())
        m_pane->start(QString());
}

Settings PortEndpoint::settings() const
{
    return m_pane ? m_pane->settings() : Settings();
}

void PortEndpoint::applySerialConfig(const QJsonObject &config)
{
    if (m_pane)
        m_pane->bridgeApplySerialConfig(config);
}

void PortEndpoint::setControlLine(Rfc2217ServerSession::Line line, bool on)
{
    if (!m_pane)
        return;
    // Break is the starting value, so a line other than Dtr and Rts, including one added to the
    // enum later, ends up as Break.
    SerialPortWidget::BridgeLine l = SerialPortWidget::BridgeLine::Break;
    if (line == Rfc2217ServerSession::Line::Dtr)
        l = SerialPortWidget::BridgeLine::Dtr;
    else if (line == Rfc2217ServerSession::Line::Rts)
        l = SerialPortWidget::BridgeLine::Rts;
    m_pane->bridgeSetControlLine(l, on);
}

quint8 PortEndpoint::modemState() const
{
    return m_pane ? m_pane->bridgeModemState() : 0;
}

bool PortEndpoint::isRemoteSerial() const
{
    // The pane test comes first, so the -1 of a missing pane is never converted to a mode.
    return m_pane && connectionModeIsRemoteSerial(connectionModeFromInt(mode()));
}

quint64 PortEndpoint::forwardRfc2217(const Rfc2217Codec::Event &request, QString *reason)
{
    if (!m_pane) {
        if (reason)
            *reason = tr("the port has been removed");
        return 0;
    }
    return m_pane->bridgeForwardRfc2217(request, reason);
}

void PortEndpoint::withdrawRfc2217(quint64 ticket)
{
    if (m_pane)
        m_pane->rfc2217Session().withdraw(ticket);
}

qint64 PortEndpoint::writeTransport(const QByteArray &bytes, bool display, const QString &peer)
{
    if (!m_pane)
        return 0;
    return m_pane->bridgeWriteBytes(bytes, display, udpTargetMode, peer);
}

qint64 PortEndpoint::pendingBytes() const
{
    return m_pane ? m_pane->pendingWriteBytes() : 0;
}

bool PortEndpoint::isOpen() const
{
    return m_pane && m_pane->portIsOpen();
}

// BridgeFlow asks isOpen() first, so a closed client port makes frames wait in the queue, while
// false from an open server makes the flow drop them.
bool PortEndpoint::hasRecipients() const
{
    if (!m_pane)
        return false;
    // A TCP server with nobody connected would only queue; every other mode has its peer
    // (or sends to the UDP target), open or not.
    if (mode() == TcpServerMode)
        return !m_pane->connectedPeers().isEmpty();
    return true;
}

// BridgeFlow calls this without asking supportsThrottle() first.
void PortEndpoint::setReadThrottled(bool on)
{
    if (m_pane)
        m_pane->setBridgeReadThrottled(on);
}

bool PortEndpoint::supportsThrottle() const
{
    return m_pane && m_pane->bridgeSupportsThrottle();
}
