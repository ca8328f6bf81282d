/*
 * Three BridgeEndpoint classes each own a ConnectionController and translate between its calls and
 * the bridge interface. Incoming bytes take the path readyRead, readAvailable, tapped; outgoing
 * ones enter through writeTransport, which answers with the full size or 0, never a part. The
 * remote serial end puts an Rfc2217ClientSession in between, which separates data from negotiation
 * on the way in and encodes data on the way out. The serial end opens its port in the constructor,
 * while the two TCP-based ends connect only when open() is called, so a test can attach to their
 * signals first.
 */
#pragma once

// Bridge ends over the connection controller, the transport a port pane owns: a serial
// port, a TCP client and an RFC 2217 remote serial port. They do for a link what a pane's
// bridge end does, so a link meets real serial ports and real peers through them.

#include "bridge/bridge_endpoint.h"
#include "bridge/rfc2217_client_session.h"
#include "port/connection_controller.h"

#include <QJsonObject>
#include <QSerialPort>

namespace bridgetest {

// A serial port on a device path (a pty end). Its settings are what the port has taken;
// a change the driver refuses leaves them as they were.
class SerialControllerEnd : public BridgeEndpoint
{
public:
    // The constructor does not report a failed open; callers have to ask opened() before they use
    // the end.
    SerialControllerEnd(const QString &device, const Settings &settings) : m_device(device)
    {
        // Connected before the port is opened, so bytes that arrive right after opening are not
        // missed.
        connect(&m_controller, &ConnectionController::readyRead, this, [this] {
            const QByteArray bytes = m_controller.readAvailable(SerialPortMode);
            if (!bytes.isEmpty())
                emit tapped(bytes, QString());
        });
        m_opened = m_controller.openSerial(settings, device, device, true);
    }
    bool opened() const { return m_opened; }
    ConnectionController &controller() { return m_controller; }

    // The user changes the port's settings.
    bool change(const Settings &wanted)
    {
        const bool ok = m_controller.applySerialParams(wanted);
        // Sent after a refused change too. Listeners read settings() again and then find the
        // values the port really has.
        emit settingsChanged();
        return ok;
    }

    // Built anew on each call from the QSerialPort, not from a stored copy, which is how a refused
    // change leaves no trace. It reads through m_controller.serial, so that pointer has to be set.
    Settings settings() const override
    {
        Settings s;
        s.mode = SerialPortMode;
        s.name = m_device;
        const QSerialPort *port = m_controller.serial;
        s.baudRate = port->baudRate();
        s.dataBits = port->dataBits();
        s.parity = port->parity();
        s.stopBits = port->stopBits();
        s.flowControl = port->flowControl();
        // DTR and RTS come from what the controller was last asked for, not from the QSerialPort
        // like the values above.
        s.dtrOn = m_controller.serialLineRequested(ConnectionController::SerialLine::Dtr);
        s.rtsOn = m_controller.serialLineRequested(ConnectionController::SerialLine::Rts);
        return s;
    }
    // Starts from the current settings and overwrites just the keys present: with only baud_rate
    // 9600 given, a port at 115200 with even parity goes to 9600 and keeps even parity.
    void applySerialConfig(const QJsonObject &config) override
    {
        Settings s = settings();
        if (config.contains(QLatin1String("baud_rate")))
            s.baudRate = config.value(QLatin1String("baud_rate")).toInt();
        if (config.contains(QLatin1String("data_bits")))
            s.dataBits = config.value(QLatin1String("data_bits")).toInt();
        if (config.contains(QLatin1String("parity"))) {
            const QString p = config.value(QLatin1String("parity")).toString();
            // A text that matches none of the four names, including "none", selects no parity.
            s.parity = p == QLatin1String("even")    ? QSerialPort::EvenParity
                       : p == QLatin1String("odd")   ? QSerialPort::OddParity
                       : p == QLatin1String("space") ? QSerialPort::SpaceParity
                       : p == QLatin1String("mark")  ? QSerialPort::MarkParity
                                                     : QSerialPort::NoParity;
        }
        if (config.contains(QLatin1String("stop_bits"))) {
            // Read as a double because 1.5 is a possible value. Both 1.5 and 2.0 are exact in
            // binary, so comparing with == works; other numbers select one stop bit.
            const double stop = config.value(QLatin1String("stop_bits")).toDouble();
            s.stopBits = stop == 2.0   ? QSerialPort::TwoStop
                         : stop == 1.5 ? QSerialPort::OneAndHalfStop
                                       : QSerialPort::OneStop;
        }
        if (config.contains(QLatin1String("flow_control"))) {
            const QString f = config.value(QLatin1String("flow_control")).toString();
            // As with parity, an unknown text falls back to the last choice, no flow control.
            s.flowControl = f == QLatin1String("rtscts")    ? QSerialPort::HardwareControl
                            : f == QLatin1String("xonxoff") ? QSerialPort::SoftwareControl
                                                            : QSerialPort::NoFlowControl;
        }
        // Unlike change(), this emits no settingsChanged and does not pass the result on; whether
        // the port took the values shows in the next settings().
        m_controller.applySerialParams(s);
    }
    void setControlLine(Rfc2217ServerSession::Line line, bool on) override
    {
        // Whatever is neither Dtr nor Rts is treated as Break, so a line added to the enum would
        // end up there unless it gets its own case.
        const ConnectionController::SerialLine l =
            line == Rfc2217ServerSession::Line::Dtr   ? ConnectionController::SerialLine::Dtr
            : line == Rfc2217ServerSession::Line::Rts ? ConnectionController::SerialLine::Rts
                                                      : ConnectionController::SerialLine::Break;
        m_controller.setSerialLine(l, on);
    }
    qint64 writeTransport(const QByteArray &bytes, bool, const QString &) override
    {
        // The settings are read from the port for each write, so a send goes out with those in
        // force at that moment. A refused send reports 0 bytes.
        return m_controller.sendSerial(bytes, settings(), m_device) ? bytes.size() : 0;
    }
    bool hasMultiplePeers() const override { return false; }
    bool isTcp() const override { return false; }
    bool isTcpClient() const override { return false; }
    bool isSerial() const override { return true; }
    bool isAvailable() const override { return true; }
    QStringList connectedPeers() const override { return {}; }
    QString displayName() const override { return QStringLiteral("1: ") + m_device; }
    qint64 pendingBytes() const override { return m_controller.pendingWriteBytes(SerialPortMode); }
    bool isOpen() const override { return m_controller.isOpen(SerialPortMode); }
    void setReadThrottled(bool on) override { m_controller.setReadThrottled(SerialPortMode, on); }
    bool supportsThrottle() const override { return false; }

private:
    ConnectionController m_controller;
    QString m_device;
    bool m_opened = false;
};

// A TCP client connection, driven the way a TCP-client pane drives it for a bridge; it
// announces a new connection as a pane does (a peer with the empty key) and records what
// it writes.
class TcpClientControllerEnd : public BridgeEndpoint
{
public:
    explicit TcpClientControllerEnd(quint16 port) : m_port(port)
    {
        // Set before any connection exists, so it is in place when open() makes the first one.
        m_controller.setBridgeSocketTuning(true);
        connect(&m_controller, &ConnectionController::readyRead, this, [this] {
            const QByteArray bytes = m_controller.readAvailable(TcpClientMode);
            if (!bytes.isEmpty())
                emit tapped(bytes, QString());
        });
        // Signal to signal: the controller's announcement is passed on unchanged as this end's
        // own.
        connect(&m_controller, &ConnectionController::peerArrived, this,
                &BridgeEndpoint::peerArrived);
    }
    void open() { m_controller.connectTcpClient(QStringLiteral("127.0.0.1"), m_port); }
    void close() { m_controller.closeAll(TcpClientMode, QStringLiteral("client")); }

    qint64 writeTransport(const QByteArray &bytes, bool, const QString &) override
    {
        // Recorded before the send is tried, so written also holds bytes that the controller then
        // refused and for which 0 is returned.
        if (recordWrites)
            written += bytes;
        return m_controller.sendTcpClient(bytes) ? bytes.size() : 0;
    }
    bool hasMultiplePeers() const override { return false; }
    bool isTcp() const override { return true; }
    bool isTcpClient() const override { return true; }
    bool isSerial() const override { return false; }
    bool isAvailable() const override { return true; }
    QStringList connectedPeers() const override { return {}; }
    QString displayName() const override { return QStringLiteral("2: 127.0.0.1:%1").arg(m_port); }
    qint64 pendingBytes() const override { return m_controller.pendingWriteBytes(TcpClientMode); }
    bool isOpen() const override { return m_controller.isOpen(TcpClientMode); }
    void setReadThrottled(bool on) override { m_controller.setReadThrottled(TcpClientMode, on); }
    bool supportsThrottle() const override { return true; }

    // Everything written, unless a benchmark switches that off.
    bool recordWrites = true;
    // Grows for the whole life of the object; neither close() nor a new open() empties it, so a
    // test that reconnects finds the bytes of both connections here.
    QByteArray written;

private:
    ConnectionController m_controller;
    quint16 m_port;
};

// An RFC 2217 remote serial port reached over TCP (a remote device server): it negotiates
// with its client session, passes bridged requests on and reports their answers.
class RemoteSerialControllerEnd : public BridgeEndpoint
{
public:
    explicit RemoteSerialControllerEnd(quint16 port) : m_port(port)
    {
        // Negotiation starts afresh with every connection: the session's opening bytes go out as
        // soon as the peer is announced, before this end sends anything in reply to received
        // bytes.
        connect(&m_controller, &ConnectionController::peerArrived, this,
                [this] { m_controller.sendTcpClient(m_session.begin()); });
        connect(&m_controller, &ConnectionController::readyRead, this, [this] {
            // One read can yield all three results at once: replies for the remote, data and
            // answers to forwarded requests. The replies are sent first, so anything a slot on
            // tapped writes in turn follows them on the connection.
            const Rfc2217ClientSession::Outcome o =
                m_session.receive(m_controller.readAvailable(TcpClientMode));
            if (!o.toRemote.isEmpty())
                m_controller.sendTcpClient(o.toRemote);
            if (!o.data.isEmpty())
                emit tapped(o.data, QString());
            // This is where a request passed to forwardRfc2217 gets its answer, later and by
            // signal, not as that method's return value.
            for (const Rfc2217ClientSession::ForwardedAnswer &a : o.answers)
                emit remoteAnswered(a.id, a.event);
        });
    }
    void open() { m_controller.connectTcpClient(QStringLiteral("127.0.0.1"), m_port); }
    void close() { m_controller.closeAll(TcpClientMode, QStringLiteral("remote")); }
    const Rfc2217ClientSession &session() const { return m_session; }

    bool isRemoteSerial() const override { return true; }
    // Returns the ticket of the request, or 0 if it could not be passed on. In that case reason
    // says why, but only if the caller gave a place for it, as it may be null.
    quint64 forwardRfc2217(const Rfc2217Codec::Event &request, QString *reason) override
    {
        if (!isOpen()) {
            if (reason)
                *reason = QStringLiteral("the connection to the remote serial port is not open");
            return 0;
        }
        QByteArray bytes;
        const quint64 id = m_session.forwardRequest(request, &bytes);
        // An id of 0 means that the session would not take the request, and the short circuit then
        // keeps anything from being sent. A refused send ends in the same branch with the same
        // text.
        if (id == 0 || !m_controller.sendTcpClient(bytes)) {
            if (reason)
                *reason = QStringLiteral("the remote serial port has not agreed to RFC 2217");
            return 0;
        }
        // Committed only after the controller has taken the bytes, so a request that never left is
        // not entered as forwarded.
        m_session.commitForward(id);
        return id;
    }
    // The ticket is the number that forwardRfc2217 returned for the request.
    void withdrawRfc2217(quint64 ticket) override { m_session.withdraw(ticket); }
    qint64 writeTransport(const QByteArray &bytes, bool, const QString &) override
    {
        // RFC 2217 runs over Telnet, where a data byte 0xFF is doubled, so the encoded form can be
        // longer than the payload. The size returned is that of the payload: for 01 FF 02 the
        // caller is told 3, though 4 bytes go out.
        return m_controller.sendTcpClient(m_session.encodePayload(bytes)) ? bytes.size() : 0;
    }
    bool hasMultiplePeers() const override { return false; }
    // Answers false although the link runs over TCP; the end makes itself known through
    // isRemoteSerial instead.
    bool isTcp() const override { return false; }
    bool isTcpClient() const override { return false; }
    bool isSerial() const override { return false; }
    bool isAvailable() const override { return true; }
    QStringList connectedPeers() const override { return {}; }
    QString displayName() const override
    {
        return QStringLiteral("3: rfc2217://127.0.0.1:%1").arg(m_port);
    }
    // Counts what waits in the TCP connection, thus encoded bytes and negotiation as well as
    // payload.
    qint64 pendingBytes() const override { return m_controller.pendingWriteBytes(TcpClientMode); }
    bool isOpen() const override { return m_controller.isOpen(TcpClientMode); }
    void setReadThrottled(bool on) override { m_controller.setReadThrottled(TcpClientMode, on); }
    bool supportsThrottle() const override { return true; }

private:
    ConnectionController m_controller;
    Rfc2217ClientSession m_session;
    quint16 m_port;
};

} // namespace bridgetest
