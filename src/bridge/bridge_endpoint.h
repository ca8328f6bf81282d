#pragma once

#include "bridge/bridge_rfc2217.h"
#include "bridge/bridge_types.h"
#include "bridge/rfc2217_server_session.h"
#include "port/port_settings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

// The two plain interfaces through which a bridge direction touches an end: it writes
// into a BridgeSink and pauses the reading of a BridgeSource. Bridge ends, port panes and
// the relay's ends implement them. No object model and no state of their own.

// The write side of an end.
class BridgeSink
{
public:
    virtual ~BridgeSink() = default;
    // Hands bytes to the end for sending, to one remote client of the end (`peer`, a peer
    // key) or, with an empty peer, to all its recipients. Returns the bytes accepted;
    // 0 or less means refused.
    virtual qint64 writeBytes(const QByteArray &bytes, const QString &peer) = 0;
    // Bytes accepted but not yet sent.
    virtual qint64 pendingBytes() const = 0;
    // The end can send now.
    virtual bool isOpen() const = 0;
    // Someone is attached to receive what is written. An end that can be open with nobody
    // attached (a TCP server without clients) says no, so a flow drops instead of queueing.
    virtual bool hasRecipients() const { return true; }
};

// The read side of an end.
class BridgeSource
{
public:
    virtual ~BridgeSource() = default;
    // Stops (true) or resumes (false) reading from the end's transport, so that its sender
    // is slowed by the transport's own flow control.
    virtual void setReadThrottled(bool on) = 0;
    // Pausing has an effect on this end.
    virtual bool supportsThrottle() const = 0;
};

// One end of a bridge link as the link sees it: a sink and a source with signals for what
// it receives and who connects, and what the link needs to know of it (TCP or serial,
// several clients or one, its settings, RFC 2217 control). Payload writes escape 0xFF
// when the end carries a Telnet stream; control writes go out as they are. The owning
// link sets the three public members whenever it applies its configuration.
class BridgeEndpoint : public QObject, public BridgeSink, public BridgeSource
{
    Q_OBJECT

public:
    explicit BridgeEndpoint(QObject *parent = nullptr);

    // Whether payload writes also appear in the end's own view as sent data.
    bool showInDisplay = true;
    // The end carries a Telnet/RFC 2217 stream: payload 0xFF bytes are doubled.
    bool rfc2217Payload = false;
    // Where a port end in a UDP mode sends what it is given.
    UdpTargetMode udpTargetMode = UdpTargetMode::LastSender;

    // The payload path of a flow: escaped when rfc2217Payload is on; the result counts the
    // payload bytes, never the added escapes (0 when the transport took nothing).
    qint64 writeBytes(const QByteArray &bytes, const QString &peer) override;
    virtual bool hasMultiplePeers() const = 0;
    virtual bool isTcp() const = 0;
    virtual bool isTcpClient() const = 0;
    virtual bool isSerial() const = 0;
    // The end still exists (its pane has not been removed).
    virtual bool isAvailable() const = 0;
    virtual QStringList connectedPeers() const = 0;
    virtual QString displayName() const = 0;
    virtual void ensureOpen();
    virtual Settings settings() const;
    virtual void applySerialConfig(const QJsonObject &config);
    virtual void setControlLine(Rfc2217ServerSession::Line line, bool on);
    virtual quint8 modemState() const;
    virtual bool isRemoteSerial() const;
    // Passes a request on to the remote serial port behind the end; its ticket, 0 when
    // nothing was sent (with the reason in `reason` when it is not null).
    virtual quint64 forwardRfc2217(const Rfc2217Codec::Event &request, QString *reason);
    virtual void withdrawRfc2217(quint64 ticket);
    // Writes bytes as they are; `display` shows them in the end's own view.
    virtual qint64 writeTransport(const QByteArray &bytes, bool display, const QString &peer) = 0;

    // Protocol bytes of the link (Telnet negotiation, RFC 2217 answers): never escaped,
    // never shown, and not queued, paced or counted by a flow.
    qint64 writeControl(const QByteArray &bytes, const QString &peer);

signals:
    void tapped(const QByteArray &raw, const QString &peer);
    void peerArrived(const QString &peer);
    void peerLost(const QString &peer);
    void settingsChanged();
    void endpointMessage(const QString &text);
    void remoteAnswered(qulonglong ticket, const Rfc2217Codec::Event &answer);
};

class SerialPortWidget;

// The end that wraps one port pane and its index in the main window. It holds the pane
// through a guarded pointer: once the pane is destroyed every operation answers as for a
// closed end without peers, and writes are refused. Only what the pane receives reaches
// the bridge, never what it sends.
class PortEndpoint : public BridgeEndpoint
{
    Q_OBJECT // for its own translation context; no signals or slots of its own

        public : PortEndpoint(SerialPortWidget *pane, int index, QObject *parent = nullptr);

    SerialPortWidget *pane() const;
    int index() const { return m_index; }

    bool hasMultiplePeers() const override;
    bool isTcp() const override;
    bool isTcpClient() const override;
    bool isSerial() const override;
    bool isAvailable() const override;
    QStringList connectedPeers() const override;
    QString displayName() const override;
    void ensureOpen() override;
    Settings settings() const override;
    void applySerialConfig(const QJsonObject &config) override;
    void setControlLine(Rfc2217ServerSession::Line line, bool on) override;
    quint8 modemState() const override;
    bool isRemoteSerial() const override;
    quint64 forwardRfc2217(const Rfc2217Codec::Event &request, QString *reason) override;
    void withdrawRfc2217(quint64 ticket) override;
    qint64 writeTransport(const QByteArray &bytes, bool display, const QString &peer) override;
    qint64 pendingBytes() const override;
    bool isOpen() const override;
    bool hasRecipients() const override;
    void setReadThrottled(bool on) override;
    bool supportsThrottle() const override;

private:
    // The pane's connection mode, read from a fresh copy of its settings (-1: no pane).
    int mode() const;

    QPointer<SerialPortWidget> m_pane;
    int m_index;
};
