#pragma once

#include "bridge/bridge_types.h"
#include "port/port_settings.h"
#include "port/send_queue.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <memory>

class MultiClientServer;
class RelaySocket;
class QTcpSocket;
class QUdpSocket;

// The control-line calls and parameter setters of a serial port, forwarded to one
// QSerialPort. The controller drives the port only through this seam, so a test can
// stand in for a driver that refuses a line or a parameter, which pseudo-terminals
// cannot show.
class SerialPortSeam
{
public:
    explicit SerialPortSeam(QSerialPort *port) : port(port) {}
    virtual ~SerialPortSeam() = default;

    virtual qint32 baudRate() const { return port->baudRate(); }
    virtual QSerialPort::DataBits dataBits() const { return port->dataBits(); }
    virtual QSerialPort::Parity parity() const { return port->parity(); }
    virtual QSerialPort::StopBits stopBits() const { return port->stopBits(); }
    virtual QSerialPort::FlowControl flowControl() const { return port->flowControl(); }

    virtual bool setBaudRate(qint32 rate) { return port->setBaudRate(rate); }
    virtual bool setDataBits(QSerialPort::DataBits bits) { return port->setDataBits(bits); }
    virtual bool setParity(QSerialPort::Parity parity) { return port->setParity(parity); }
    virtual bool setStopBits(QSerialPort::StopBits bits) { return port->setStopBits(bits); }
    virtual bool setFlowControl(QSerialPort::FlowControl flow)
    {
        return port->setFlowControl(flow);
    }

    virtual bool setDataTerminalReady(bool on) { return port->setDataTerminalReady(on); }
    virtual bool setRequestToSend(bool on) { return port->setRequestToSend(on); }
    virtual bool setBreakEnabled(bool on) { return port->setBreakEnabled(on); }
    // The input lines (CTS, DSR, DCD, RI) as the driver reports them.
    virtual QSerialPort::PinoutSignals pinoutSignals() const { return port->pinoutSignals(); }

    virtual QString errorString() const { return port->errorString(); }

protected:
    QSerialPort *port;
};

// The transport owner of one port pane: the serial port, the TCP client socket (modes
// 2 and 7), the TCP server (mode 1), the UDP socket with its peer table (modes 4 to 6)
// and the live-relay link (mode 8). It opens, configures, reads, writes and closes them
// and reports every outcome through its signals and status texts. It has no user
// interface, never retries on its own and never reads while a reader has throttled it
// (only what a vanished device or a closed peer left behind is handed over before the
// port or socket goes). Each connection holds at most kSendQueueLimitBytes unwritten: a
// write that does not fit is refused whole, with the reason in the send call's `refusal`
// (filled only for that). txWritten reports the payload bytes of taken writes as they
// leave for the device or peer.
class ConnectionController : public QObject
{
    Q_OBJECT

public:
    enum class SerialLine : int {
        Dtr = 0,
        Rts = 1,
        Break = 2,
    };

    struct UdpPeer
    {
        QHostAddress address;
        quint16 port = 0;
    };

    struct UdpDatagram
    {
        QByteArray data;
        QString peer;
    };

    // The most UDP peers the table keeps; a new sender beyond it pushes out the one
    // heard from longest ago, so a flood of spoofed senders cannot grow it for ever.
    static constexpr int kMaxUdpPeers = 1024;

    explicit ConnectionController(QObject *parent = nullptr);
    ~ConnectionController() override;

    // Serial port.
    bool openSerial(const Settings &settings, const QString &portName, const QString &label,
                    bool quiet);
    bool applySerialParams(const Settings &settings, QString *error = nullptr);
    bool setSerialLine(SerialLine line, bool on);
    bool applySerialLine(SerialLine line, bool on, bool report);
    bool serialLineRequested(SerialLine line) const;
    // The input lines of the open serial port through the seam; none while it is closed,
    // and none without asking again once the driver said it has no such lines (a
    // pseudo-terminal), until the port is opened anew or a new seam is installed.
    QSerialPort::PinoutSignals serialPinoutSignals() const;
    bool sendSerial(const QByteArray &bytes, const Settings &settings, const QString &portName,
                    QString *refusal = nullptr);
    // Replaces the seam the line calls and parameter setters go through.
    void setSerialSeam(std::unique_ptr<SerialPortSeam> seam);

    // TCP client socket (modes 2 and 7).
    void connectTcpClient(const QString &host, quint16 port);
    // The error of the last TCP client socket dropped after an error (the socket itself
    // is gone by the time errorOccurred is emitted); UnknownSocketError again once
    // connectTcpClient makes a new socket.
    QAbstractSocket::SocketError lastTcpClientError() const { return m_lastTcpClientError; }
    // `payloadBytes`: how many of the bytes are the sender's own payload (fewer when 0xFF
    // is doubled); -1 for all of them.
    bool sendTcpClient(const QByteArray &bytes, QString *refusal = nullptr,
                       qint64 payloadBytes = -1);
    // Protocol bytes: held to the same limit, never counted as payload.
    bool sendRemoteSerialControl(int mode, const QByteArray &bytes);

    // Live relay (mode 8): one relay link to the gateway; the pane hands it the service
    // address and the ticket its connector got. Nothing when a link exists already.
    void connectCloudRelay(const QString &host, const QString &ticket);
    // True only when the relay took every byte; a link that takes part of them keeps
    // nothing back, so a partial write counts as failed. Handed over in messages of at
    // most RelaySocket::kMaxMessageBytes, never between the two bytes of a doubled 0xFF,
    // and nothing after the first piece not taken whole. `payloadBytes` as for
    // sendTcpClient.
    bool sendCloudRelay(const QByteArray &bytes, QString *refusal = nullptr,
                        qint64 payloadBytes = -1);
    // The relay's own paired state; false without a relay.
    bool cloudRelayPaired() const;

    void tuneTcpSocket(QTcpSocket *socket) const;
    void setBridgeSocketTuning(bool on);

    // Operations by connection mode.
    bool isOpen(int mode) const;
    QByteArray readAvailable(int mode);
    qint64 pendingWriteBytes(int mode) const;
    void closeAll(int mode, const QString &label);
    void setReadThrottled(int mode, bool on);
    static bool modeSupportsThrottle(int mode, QSerialPort::FlowControl flowControl);

    // UDP socket and peer table (modes 4 to 6).
    void bindUdp(quint16 port, int mode);
    QList<UdpDatagram> readUdpDatagrams();
    QString udpPeerKeyAt(int row) const;
    QString udpLastSenderKey() const;
    bool sendUdp(const QByteArray &bytes, const QString &host, quint16 port);
    bool sendUdpToLastSender(const QByteArray &bytes);
    bool sendUdpToPeerKey(const QString &key, const QByteArray &bytes);
    bool sendUdpToPeer(const QByteArray &bytes, int row);
    qint64 broadcastUdp(const QByteArray &bytes);
    void clearUdpPeers();
    static QString udpPeerKey(const QHostAddress &address, quint16 port);

    // TCP server (mode 1).
    void listenTcpServer(quint16 port, const QHostAddress &address);
    qint64 broadcastTcpServer(const QByteArray &bytes, QString *refusal = nullptr);
    bool sendTcpServerTo(const QString &key, const QByteArray &bytes, QString *refusal = nullptr);
    bool sendTcpServer(const QByteArray &bytes, int row, QString *refusal = nullptr);
    void setTcpServerFanout(FanoutMode mode);
    void setAllowedPeers(const QStringList &peers);
    QByteArray serverMessageFor(const QString &key);
    QString tcpServerAddressString() const;
    QString tcpServerPeerAt(int row) const;

    // The UDP socket and the TCP server as they stand (null while none was made), for the
    // owner's status texts; the controller alone opens, drives and closes them.
    const QUdpSocket *udpEndpoint() const { return udpSocket; }
    const MultiClientServer *tcpServerEndpoint() const { return tcpServer; }

    QSerialPort *serial;

private:
    bool dtrRequested = true;
    bool rtsRequested = true;
    bool breakRequested = false;

public:
    // Written by the pane when its auto-reconnect option changes.
    bool autoReconnect = false;
    QTcpSocket *tcpClient = nullptr;
    // The relay link of mode 8; null when none. Set when the far side paired, cleared
    // when a new link starts.
    RelaySocket *cloudRelay = nullptr;
    bool cloudRelayWasPaired = false;

private:
    // Bytes from the relay not yet read.
    QByteArray cloudRelayInbox;
    QUdpSocket *udpSocket = nullptr;
    MultiClientServer *tcpServer = nullptr;
    bool readThrottled = false;
    bool bridgeSocketTuning = false;
    FanoutMode serverFanout = FanoutMode::AllClientsShare;
    QStringList allowedPeers;
    QByteArray tcpClientQueue;
    // What the serial port, the TCP client socket and the relay link took and has not
    // yet written (the server keeps one per client).
    SendLedger serialLedger;
    SendLedger tcpClientLedger;
    SendLedger cloudRelayLedger;

public:
    QList<UdpPeer> udpPeers;

private:
    QHash<QString, int> udpPeerIndex;
    int udpLastSender = -1;

signals:
    void statusMessage(QString message, int timeoutMs);
    void errorOccurred(QString message);
    void readyRead();
    void serialPortLost();
    void tcpClientDisconnected();
    void cloudRelayEnded(QString reason);
    void serverConnectionsChanged();
    void serverMessage(QString peer);
    void peerLost(QString peer);
    void peerArrived(QString peer);
    void udpReadyRead();
    void udpPeersChanged();
    void bytesWritten(qint64 bytes);
    // Payload bytes of taken writes that left for the device or peer: written to the serial
    // port, a TCP socket (each server client its own) or the relay link, or sent as a UDP
    // datagram. Escapes and protocol bytes are not payload.
    void txWritten(qint64 bytes);

public slots:
    void onSerialError(QSerialPort::SerialPortError error);
    void onTcpClientConnected();
    void onTcpClientDisconnected();
    void onTcpClientError(QAbstractSocket::SocketError error);

private:
    struct SerialParams
    {
        qint32 baudRate = 0;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
        QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;
    };
    static SerialParams paramsOf(const Settings &settings);
    SerialParams currentParams() const;
    QString writeSerialParams(const SerialParams &wanted, const SerialParams *current);
    void restoreSerialParams(const SerialParams &params);
    void failSerialOpen(const QString &label, const QString &reason, bool quiet);
    void finishSerialLoss();
    void noteSerialWriteRefused();
    void flushTcpClientQueue();
    void settleTx(SendLedger &ledger, qint64 waiting);
    void settleSerialTx();
    void settleTcpClientTx();
    void settleCloudRelayTx();
    void tearDownCloudRelay();
    void readLastBytes(const QIODevice *device);
    void upsertUdpPeer(const QHostAddress &address, quint16 port);
    void dropUdpPeerHeardLongestAgo();
    bool writeUdpDatagram(const QByteArray &bytes, const UdpPeer &peer);
    bool udpSocketBound() const;

    QAbstractSocket::SocketError m_lastTcpClientError = QAbstractSocket::UnknownSocketError;
    std::unique_ptr<SerialPortSeam> serialSeam;
    // A lost serial device is closed from the event loop, not inside the port's own
    // error signal; this latches the loss until then so it is reported once. The reason,
    // when one is known, is named with the loss.
    bool serialLossPending = false;
    QString serialLossReason;
    // Since when the driver has refused every write with not one byte written between
    // (invalid while writes go through).
    QElapsedTimer serialWriteRefusedSince;
    // Set while the input lines are read, and when the driver refused that read.
    mutable bool readingModemLines = false;
    mutable bool modemLinesUnsupported = false;
    // Set while a serial port or TCP client socket that is going away hands over what it
    // still holds; readAvailable then reads even while throttled, since no later read could.
    bool readingLastBytes = false;
    // Order in which peers were last heard from, for choosing whom to push out.
    QList<quint64> udpPeerHeard;
    quint64 udpHeardCount = 0;
};
