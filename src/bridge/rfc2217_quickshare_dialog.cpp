/*
 * Builds the form that puts one serial port on a TCP port and turns the answers into the values a
 * bridge needs. The constructor creates the widgets and connects their toggles to two slots, which
 * keep the exposure text and the address list in step with the check boxes. The getters read the
 * widgets at the moment of the call, so the caller asks while the dialog still exists. The free
 * functions work without the dialog: they suggest a port number, fill a BridgeConfig from plain
 * values and label a remote connection.
 */
#include "bridge/rfc2217_quickshare_dialog.h"

#include "bridge/bridgedialog.h"
#include "port/port_settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

// The two radio buttons are created only in LocalTcpServer mode. In ShareViaRfc2217 mode both
// pointers stay null, so code that uses them has to test the mode or the pointer first.
Rfc2217QuickShareDialog::Rfc2217QuickShareDialog(const QString &portName, quint16 suggestedPort,
                                                 QWidget *parent, Mode mode)
    : QDialog(parent), m_mode(mode), m_portName(portName)
{
    // Wide enough that the wrapped texts read as lines, not as a column of words.
    setMinimumWidth(440);
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(this);
    intro->setObjectName(QStringLiteral("introLabel"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    if (mode == ShareViaRfc2217) {
        setWindowTitle(tr("Share %1 via RFC 2217").arg(portName));
        intro->setText(tr("%1 will accept one RFC 2217 client at a time on the TCP port below. "
                          "Point a client at rfc2217://<this host>:<port>, or a virtual COM "
                          "driver that speaks RFC 2217.")
                           .arg(portName));
    } else {
        setWindowTitle(tr("Serve %1 on a Local TCP Port").arg(portName));
        intro->setText(tr("Pelorin will listen on the TCP port below and hand %1 to one client "
                          "at a time. Choose how the client talks to it:")
                           .arg(portName));
        m_rfc2217 = new QRadioButton(
            tr("RFC 2217 — the client can change the remote port's baud rate, framing, flow "
               "control and DTR/RTS (rfc2217://, pyserial, virtual COM drivers in RFC 2217 "
               "mode)"),
            this);
        m_rfc2217->setObjectName(QStringLiteral("rfc2217Radio"));
        m_rawTcp = new QRadioButton(tr("Raw TCP — bytes only; the serial parameters stay as set "
                                       "in this port's pane (socat, nc, terminal programs, "
                                       "drivers in raw mode)"),
                                    this);
        m_rawTcp->setObjectName(QStringLiteral("rawTcpRadio"));
        auto *group = new QButtonGroup(this);
        group->setExclusive(true);
        group->addButton(m_rfc2217);
        group->addButton(m_rawTcp);
        // Checked before toggled is connected further down: updateExposureText() writes to
        // m_exposure, which does not exist yet at this point.
        m_rfc2217->setChecked(true);
        layout->addWidget(m_rfc2217);
        layout->addWidget(m_rawTcp);
    }

    auto *form = new QFormLayout;
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("tcpPort"));
    // Port 0 is left out because a listener given 0 gets a port chosen by the system. The upper
    // bound lets tcpPort() fit a quint16 without loss. The range is set before the value, since a
    // spin box starts with a maximum of 99 and would clamp the suggestion.
    m_port->setRange(1, 65535);
    m_port->setValue(suggestedPort);
    form->addRow(tr("TCP port"), m_port);
    layout->addLayout(form);

    // Who may connect: this computer only unless the user says otherwise.
    m_listenAll = new QCheckBox(tr("Accept clients from other computers"), this);
    m_listenAll->setObjectName(QStringLiteral("listenAllInterfaces"));
    layout->addWidget(m_listenAll);
    m_exposure = new QLabel(this);
    m_exposure->setObjectName(QStringLiteral("exposureLabel"));
    m_exposure->setWordWrap(true);
    layout->addWidget(m_exposure);

    m_restrict = new QCheckBox(tr("Restrict to specific addresses / subnets"), this);
    m_restrict->setObjectName(QStringLiteral("restrictCheck"));
    layout->addWidget(m_restrict);
    m_hint = new QLabel(
        tr("One per line: an address (192.168.1.10) or a CIDR subnet (192.168.1.0/24)."), this);
    m_hint->setObjectName(QStringLiteral("restrictHint"));
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);
    m_addresses = new QPlainTextEdit(this);
    m_addresses->setObjectName(QStringLiteral("allowedPeers"));
    m_addresses->setMaximumHeight(80);
    m_addresses->setPlaceholderText(tr("192.168.1.10\n192.168.1.0/24"));
    layout->addWidget(m_addresses);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // One button is enough: the pair is exclusive, so choosing either one toggles m_rfc2217.
    if (m_rfc2217)
        connect(m_rfc2217, &QRadioButton::toggled, this,
                &Rfc2217QuickShareDialog::updateExposureText);
    connect(m_listenAll, &QCheckBox::toggled, this, &Rfc2217QuickShareDialog::updateExposureText);
    connect(m_restrict, &QCheckBox::toggled, this, &Rfc2217QuickShareDialog::updateFieldVisibility);
    // toggled fires only on a change, so the starting state is set by hand: the restriction box
    // begins unchecked, its fields hidden, and the exposure text is filled in once.
    m_hint->hide();
    m_addresses->hide();
    updateExposureText();
}

// The mode is tested first because m_rfc2217 is null when only RFC 2217 is on offer.
ProtocolMode Rfc2217QuickShareDialog::protocol() const
{
    if (m_mode == ShareViaRfc2217)
        return ProtocolMode::Rfc2217Server;
    return m_rfc2217->isChecked() ? ProtocolMode::Rfc2217Server : ProtocolMode::Transparent;
}

int Rfc2217QuickShareDialog::tcpPort() const
{
    return m_port->value();
}

// The check box decides, not the text: addresses typed before the box was cleared stay in the
// hidden editor but are not returned. The entries are not validated here.
QStringList Rfc2217QuickShareDialog::allowedPeers() const
{
    return m_restrict->isChecked() ? bridgeLineEntries(m_addresses->toPlainText()) : QStringList();
}

bool Rfc2217QuickShareDialog::listenAllInterfaces() const
{
    return m_listenAll->isChecked();
}

// Hiding leaves the editor's text alone, so ticking the box again brings the earlier entries back.
void Rfc2217QuickShareDialog::updateFieldVisibility()
{
    const bool on = m_restrict->isChecked();
    m_hint->setVisible(on);
    m_addresses->setVisible(on);
}

// Runs when either the listen box or the protocol choice changes. The protocol matters only once
// other computers may connect, because an RFC 2217 client can also change line settings and
// DTR/RTS, while a raw one only exchanges bytes.
void Rfc2217QuickShareDialog::updateExposureText()
{
    if (!m_listenAll->isChecked())
        m_exposure->setText(tr("Only programs on this computer can connect."));
    else if (protocol() == ProtocolMode::Transparent)
        m_exposure->setText(tr("Unless you restrict it below, any computer that can reach this "
                               "one on that TCP port can use %1.")
                                .arg(m_portName));
    else
        m_exposure->setText(tr("Unless you restrict it below, any computer that can reach this "
                               "one on that TCP port can use %1, including changing its serial "
                               "settings and DTR/RTS.")
                                .arg(m_portName));
}

quint16 suggestRfc2217ListenPort(const QSet<quint16> &used, quint16 start)
{
    // The counter is an int because a quint16 would wrap from 65535 to 0 and never end the loop.
    // With start 4000 and 4000 and 4001 in use, the result is 4002. Only the given set is
    // consulted; whether another program holds the port is not checked.
    for (int port = start; port <= 65535; ++port) {
        if (!used.contains(quint16(port)))
            return quint16(port);
    }
    // Reached when each port from start to 65535 is taken, so the result can be a used one: start
    // 65534 with 65534 and 65535 in use gives 65534. Lower ports are not tried.
    return start;
}

BridgeConfig remoteSerialLocalServerConfig(int portIndex, quint16 tcpPort, ProtocolMode protocol,
                                           const QStringList &allowedPeers,
                                           bool listenAllInterfaces)
{
    // The record's defaults for everything else; the caller names the bridge.
    BridgeConfig c;
    c.portA = portIndex;
    // No second pane takes part; the built-in listener is the other end of the bridge.
    c.portB = -1;
    c.useBuiltinListener = true;
    c.listenPort = tcpPort;
    c.listenAllInterfaces = listenAllInterfaces;
    c.autoOpenPeer = false;
    // Any protocol other than Rfc2217Server becomes Transparent, so a new ProtocolMode value would
    // be served as raw bytes until it is handled here.
    c.protocol = protocol == ProtocolMode::Rfc2217Server ? ProtocolMode::Rfc2217Server
                                                         : ProtocolMode::Transparent;
    c.allowedPeers = allowedPeers;
    return c;
}

QString remoteSerialPortLabel(const Settings &settings)
{
    switch (settings.mode) {
    case Rfc2217ClientMode: {
        const QString host = settings.targetHost;
        // Without a host the label is empty rather than a bare ":port".
        if (host.isEmpty())
            return QString();
        // A colon in the host marks an IPv6 address, whose own colons would run into the port:
        // "fe80::1" with port 4000 becomes "[fe80::1]:4000". A host already in brackets falls
        // through to the plain form, so it is not bracketed twice.
        if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
            return QStringLiteral("[%1]:%2").arg(host).arg(settings.targetPort);
        return QStringLiteral("%1:%2").arg(host).arg(settings.targetPort);
    }
    case LiveRelayMode:
        return settings.relayPortName.isEmpty() ? settings.relayShareLabel : settings.relayPortName;
    default:
        return QString();
    }
}
