#include "port/connection_controller.h"

#include "console/relay_socket.h"

#include "port/held_bytes.h"
#include "port/multiclientserver.h"
#include "port/utility.h"

#include <QTcpSocket>
#include <QUdpSocket>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace {

bool isTcpClientMode(int mode)
{
    return mode == TcpClientMode || mode == Rfc2217ClientMode;
}

// Whether the device behind an open handle has hung up (the far end of a pty went
// away, a USB adapter was pulled). Linux then reports endless read errors with a
// stale text instead of a resource error.
bool serialHandleHungUp(QSerialPort *port)
{
#ifdef Q_OS_UNIX
    pollfd probe{};
    probe.fd = port->handle();
    probe.events = POLLIN;
    if (probe.fd < 0 || ::poll(&probe, 1, 0) < 0)
        return false;
    return probe.revents & (POLLHUP | POLLERR | POLLNVAL);
#else
    Q_UNUSED(port);
    return false;
#endif
}

// Whether `size` more bytes fit beside the `waiting` ones of a connection; the reason in
// `refusal` (when given) when they do not.
bool queueHasRoom(qint64 waiting, qint64 size, QString *refusal)
{
    const QString reason = sendQueueRefusal(waiting, size);
    if (reason.isEmpty())
        return true;
    qCDebug(lcTerminal) << "send refused:" << reason;
    if (refusal)
        *refusal = reason;
    return false;
}

} // namespace

ConnectionController::ConnectionController(QObject *parent)
    : QObject(parent), serial(new QSerialPort(QStringLiteral("COM1"), this)),
      serialSeam(std::make_unique<SerialPortSeam>(serial))
{
    connect(serial, &QIODevice::readyRead, this, &ConnectionController::readyRead);
    // Counted before the written bytes are announced: a listener that writes more at once
    // then adds to a count that is already up to date.
    connect(serial, &QIODevice::bytesWritten, this, &ConnectionController::settleSerialTx);
    connect(serial, &QIODevice::bytesWritten, this, &ConnectionController::bytesWritten);
    connect(serial, &QSerialPort::errorOccurred, this, &ConnectionController::onSerialError);
}

ConnectionController::~ConnectionController() = default;

void ConnectionController::setSerialSeam(std::unique_ptr<SerialPortSeam> seam)
{
    serialSeam = seam ? std::move(seam) : std::make_unique<SerialPortSeam>(serial);
    // What the old seam refused says nothing of the new one.
    modemLinesUnsupported = false;
}

// ---- serial port ----

ConnectionController::SerialParams ConnectionController::paramsOf(const Settings &settings)
{
    SerialParams params;
    params.baudRate = settings.baudRate;
    params.dataBits = static_cast<QSerialPort::DataBits>(settings.dataBits);
    params.parity = static_cast<QSerialPort::Parity>(settings.parity);
    params.stopBits = static_cast<QSerialPort::StopBits>(settings.stopBits);
    params.flowControl = static_cast<QSerialPort::FlowControl>(settings.flowControl);
    return params;
}

ConnectionController::SerialParams ConnectionController::currentParams() const
{
    SerialParams params;
    params.baudRate = serialSeam->baudRate();
    params.dataBits = serialSeam->dataBits();
    params.parity = serialSeam->parity();
    params.stopBits = serialSeam->stopBits();
    params.flowControl = serialSeam->flowControl();
    return params;
}

// Sets the five parameters in the driver's order: all of them without `current`, else
// only those that differ from it. Stops at the first one the driver refuses and
// returns the refusal text; empty when every setting was taken.
QString ConnectionController::writeSerialParams(const SerialParams &wanted,
                                                const SerialParams *current)
{
    QString refused;
    if ((!current || current->baudRate != wanted.baudRate) &&
        !serialSeam->setBaudRate(wanted.baudRate))
        refused = tr("baud rate %1").arg(wanted.baudRate);
    else if ((!current || current->dataBits != wanted.dataBits) &&
             !serialSeam->setDataBits(wanted.dataBits))
        refused = tr("%1 data bits").arg(int(wanted.dataBits));
    else if ((!current || current->parity != wanted.parity) &&
             !serialSeam->setParity(wanted.parity))
        refused = tr("parity");
    else if ((!current || current->stopBits != wanted.stopBits) &&
             !serialSeam->setStopBits(wanted.stopBits))
        refused = tr("stop bits");
    else if ((!current || current->flowControl != wanted.flowControl) &&
             !serialSeam->setFlowControl(wanted.flowControl))
        refused = tr("flow control");
    if (refused.isEmpty())
        return {};
    return tr("%1 was refused by the driver: %2").arg(refused, serialSeam->errorString());
}

// Puts all five parameters back, each on its own: one the driver refuses again does not
// keep the others from being restored.
void ConnectionController::restoreSerialParams(const SerialParams &params)
{
    serialSeam->setBaudRate(params.baudRate);
    serialSeam->setDataBits(params.dataBits);
    serialSeam->setParity(params.parity);
    serialSeam->setStopBits(params.stopBits);
    serialSeam->setFlowControl(params.flowControl);
}

void ConnectionController::failSerialOpen(const QString &label, const QString &reason, bool quiet)
{
    const QString text = tr("Serial Port %1 OPEN FAILED! ERROR: ").arg(label) + reason;
    qCDebug(lcTerminal) << text;
    if (quiet)
        return;
    emit errorOccurred(text);
    emit statusMessage(text, 5000);
}

bool ConnectionController::openSerial(const Settings &settings, const QString &portName,
                                      const QString &label, bool quiet)
{
    serial->setPortName(portName.isNull() ? settings.name : portName);
    qCDebug(lcTerminal) << "openSerial:" << serial->portName();
    if (serial->isOpen())
        return true;
    serialLossPending = false;
    modemLinesUnsupported = false;
    serialLedger.clear();
    if (!serial->open(QIODevice::ReadWrite)) {
        failSerialOpen(label, serial->errorString(), quiet);
        return false;
    }
    // A parameter the driver refuses would leave the line at a speed or framing the
    // user did not ask for, so it fails the open instead of being ignored.
    const QString refusal = writeSerialParams(paramsOf(settings), nullptr);
    if (!refusal.isEmpty()) {
        serial->close();
        failSerialOpen(label, refusal, quiet);
        return false;
    }
    breakRequested = false;
    applySerialLine(SerialLine::Break, false, false);
    emit statusMessage(tr("Serial Port %1 OPEN SUCCESS").arg(label), 1000);
    applySerialLine(SerialLine::Dtr, dtrRequested, true);
    if (settings.flowControl != QSerialPort::HardwareControl)
        applySerialLine(SerialLine::Rts, rtsRequested, true);
    return true;
}

bool ConnectionController::applySerialParams(const Settings &settings, QString *error)
{
    if (!serial->isOpen()) {
        if (error)
            *error = tr("the port is not open");
        return false;
    }
    const SerialParams before = currentParams();
    const SerialParams wanted = paramsOf(settings);
    const QString refusal = writeSerialParams(wanted, &before);
    if (!refusal.isEmpty()) {
        if (error)
            *error = refusal;
        restoreSerialParams(before);
        return false;
    }
    // Leaving RTS/CTS hands the RTS line back to the user's choice.
    if (before.flowControl == QSerialPort::HardwareControl &&
        wanted.flowControl != QSerialPort::HardwareControl)
        applySerialLine(SerialLine::Rts, rtsRequested, true);
    return true;
}

bool ConnectionController::applySerialLine(SerialLine line, bool on, bool report)
{
    bool accepted = false;
    QString name;
    switch (line) {
    case SerialLine::Rts:
        if (serialSeam->flowControl() == QSerialPort::HardwareControl) {
            if (report)
                emit statusMessage(tr("RTS is managed automatically by RTS/CTS flow control"),
                                   3000);
            return false;
        }
        accepted = serialSeam->setRequestToSend(on);
        name = QStringLiteral("RTS");
        break;
    case SerialLine::Dtr:
        accepted = serialSeam->setDataTerminalReady(on);
        name = QStringLiteral("DTR");
        break;
    case SerialLine::Break:
        accepted = serialSeam->setBreakEnabled(on);
        name = tr("Break");
        break;
    default:
        return false;
    }
    if (!accepted && report)
        emit statusMessage(tr("Failed to set %1: %2").arg(name, serialSeam->errorString()), 3000);
    return accepted;
}

bool ConnectionController::setSerialLine(SerialLine line, bool on)
{
    switch (line) {
    case SerialLine::Dtr:
    case SerialLine::Rts:
        (line == SerialLine::Dtr ? dtrRequested : rtsRequested) = on;
        return serial->isOpen() ? applySerialLine(line, on, true) : true;
    case SerialLine::Break:
        if (serial->isOpen()) {
            const bool accepted = applySerialLine(line, on, true);
            breakRequested = on && accepted;
            return accepted;
        }
        breakRequested = false;
        if (!on)
            return true;
        emit statusMessage(tr("Open the serial port before sending Break"), 3000);
        return false;
    }
    return false;
}

bool ConnectionController::serialLineRequested(SerialLine line) const
{
    switch (line) {
    case SerialLine::Dtr:
        return dtrRequested;
    case SerialLine::Rts:
        return rtsRequested;
    case SerialLine::Break:
        return breakRequested;
    }
    return false;
}

QSerialPort::PinoutSignals ConnectionController::serialPinoutSignals() const
{
    // Sixteen panes read their lines five times a second; a driver without modem lines
    // fails every read with the same refusal, so it is asked once per opening.
    if (!serial->isOpen() || modemLinesUnsupported)
        return QSerialPort::NoSignal;
    readingModemLines = true;
    const QSerialPort::PinoutSignals lines = serialSeam->pinoutSignals();
    readingModemLines = false;
    return modemLinesUnsupported ? QSerialPort::NoSignal : lines;
}

bool ConnectionController::sendSerial(const QByteArray &bytes, const Settings &settings,
                                      const QString &portName, QString *refusal)
{
    if (serial->isOpen())
        serial->setPortName(portName);
    else if (!openSerial(settings, portName, portName, true))
        return false;
    // A device that takes nothing (flow control held, a far end that is not read) would
    // otherwise grow the port's buffer without end.
    if (!queueHasRoom(serial->bytesToWrite(), bytes.size(), refusal))
        return false;
    if (serial->write(bytes) < 0) {
        qCWarning(lcTerminal) << "Send message failed!" << serial->error() << serial->errorString();
        return false;
    }
    serialLedger.add(bytes.size(), bytes.size());
    return true;
}

void ConnectionController::settleTx(SendLedger &ledger, qint64 waiting)
{
    const qint64 left = ledger.settle(waiting);
    if (left > 0)
        emit txWritten(left);
}

void ConnectionController::settleSerialTx()
{
    settleTx(serialLedger, pendingWriteBytes(SerialPortMode));
}

void ConnectionController::onSerialError(QSerialPort::SerialPortError error)
{
    if (!serial->isOpen())
        return;
    if (readingModemLines && error == QSerialPort::UnsupportedOperationError) {
        modemLinesUnsupported = true;
        return;
    }
    qCDebug(lcTerminal) << "serial error" << error << serial->errorString();
    const bool lost = error == QSerialPort::ResourceError ||
                      (error == QSerialPort::ReadError && serialHandleHungUp(serial));
    if (!lost || serialLossPending)
        return;
    serialLossPending = true;
    QMetaObject::invokeMethod(this, &ConnectionController::finishSerialLoss, Qt::QueuedConnection);
}

// A device or peer that sent and went away while reading was paused leaves its last
// bytes in the port's or socket's buffer; the reader gets them before the port is closed
// or the socket discarded.
void ConnectionController::readLastBytes(const QIODevice *device)
{
    if (!device || device->bytesAvailable() <= 0)
        return;
    readingLastBytes = true;
    emit readyRead();
    readingLastBytes = false;
}

void ConnectionController::finishSerialLoss()
{
    if (!serialLossPending)
        return;
    serialLossPending = false;
    if (serial->isOpen())
        readLastBytes(serial);
    if (!serial->isOpen())
        return;
    const QString name = serial->portName();
    breakRequested = false;
    // What still waits in the port's buffer never reaches the device.
    settleSerialTx();
    serialLedger.clear();
    serial->close();
    emit statusMessage(tr("Serial Port %1 DISCONNECTED").arg(name), 5000);
    emit serialPortLost();
}

// ---- TCP client socket ----

void ConnectionController::connectTcpClient(const QString &host, quint16 port)
{
    if (tcpClient)
        return;
    m_lastTcpClientError = QAbstractSocket::UnknownSocketError;
    tcpClientLedger.clear();
    QTcpSocket *socket = new QTcpSocket(this);
    tcpClient = socket;
    // Signals of a socket already discarded (after an error) must not touch a newer one.
    connect(socket, &QAbstractSocket::connected, this, [this, socket] {
        if (socket == tcpClient)
            onTcpClientConnected();
    });
    connect(socket, &QAbstractSocket::connected, this, [this, socket] {
        if (socket == tcpClient)
            emit peerArrived(QString(""));
    });
    connect(socket, &QIODevice::readyRead, this, [this, socket] {
        if (socket == tcpClient)
            emit readyRead();
    });
    connect(socket, &QIODevice::bytesWritten, this, [this, socket] {
        if (socket == tcpClient)
            settleTcpClientTx();
    });
    connect(socket, &QIODevice::bytesWritten, this, &ConnectionController::bytesWritten);
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        // The disconnect that follows an error still reaches the pane, unless a new
        // socket has taken the old one's place meanwhile.
        if (socket == tcpClient || !tcpClient)
            onTcpClientDisconnected();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError error) {
                if (socket == tcpClient)
                    onTcpClientError(error);
            });
    qCDebug(lcTerminal) << "start: new Tcp Socket";
    tuneTcpSocket(socket);
    socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

bool ConnectionController::sendTcpClient(const QByteArray &bytes, QString *refusal,
                                         qint64 payloadBytes)
{
    if (!tcpClient || bytes.isEmpty())
        return false;
    // What waits for the connection counts as well: a peer that never answers the dial
    // holds it all.
    if (!queueHasRoom(pendingWriteBytes(TcpClientMode), bytes.size(), refusal))
        return false;
    const qint64 payload = payloadBytes < 0 ? bytes.size() : payloadBytes;
    if (tcpClient->state() != QAbstractSocket::ConnectedState) {
        tcpClientQueue.append(bytes);
        tcpClientLedger.add(bytes.size(), payload);
        return true;
    }
    flushTcpClientQueue();
    if (tcpClient->write(bytes) < 0)
        return false;
    tcpClientLedger.add(bytes.size(), payload);
    pushToKernelWhenBridged(tcpClient, bridgeSocketTuning);
    // A push from inside a handler of the socket's bytesWritten announces nothing (Qt
    // does not emit it again while it is being emitted), so what it wrote is counted here.
    settleTcpClientTx();
    return true;
}

void ConnectionController::settleTcpClientTx()
{
    settleTx(tcpClientLedger, pendingWriteBytes(TcpClientMode));
}

bool ConnectionController::sendRemoteSerialControl(int mode, const QByteArray &bytes)
{
    if (mode == LiveRelayMode)
        return sendCloudRelay(bytes, nullptr, 0);
    return sendTcpClient(bytes, nullptr, 0);
}

// ---- live relay ----

void ConnectionController::connectCloudRelay(const QString &host, const QString &ticket)
{
    if (cloudRelay)
        return;
    cloudRelay = new RelaySocket(this);
    cloudRelayInbox.clear();
    cloudRelayLedger.clear();
    cloudRelayWasPaired = false;
    RelaySocket *relay = cloudRelay;
    connect(relay, &RelaySocket::paired, this, [this] {
        cloudRelayWasPaired = true;
        emit peerArrived(QString());
    });
    connect(relay, &RelaySocket::binaryReceived, this, [this](const QByteArray &bytes) {
        cloudRelayInbox.append(bytes);
        emit readyRead();
    });
    connect(relay, &RelaySocket::bytesWritten, this, &ConnectionController::settleCloudRelayTx);
    connect(relay, &RelaySocket::noticed, this,
            [this](const QString &text) { emit statusMessage(text, 8000); });
    connect(relay, &RelaySocket::stopped, this, [this](RelaySocket::Stop, const QString &detail) {
        tearDownCloudRelay();
        emit cloudRelayEnded(detail);
    });
    relay->open(host, ticket);
}

void ConnectionController::tearDownCloudRelay()
{
    settleCloudRelayTx();
    cloudRelayLedger.clear();
    RelaySocket *relay = std::exchange(cloudRelay, nullptr);
    cloudRelayInbox.clear();
    if (!relay)
        return;
    // Detached at once and deleted by the event loop: this may run inside the relay's
    // own signal.
    relay->disconnect(this);
    relay->close();
    relay->deleteLater();
}

void ConnectionController::settleCloudRelayTx()
{
    settleTx(cloudRelayLedger, pendingWriteBytes(LiveRelayMode));
}

bool ConnectionController::sendCloudRelay(const QByteArray &bytes, QString *refusal,
                                          qint64 payloadBytes)
{
    if (!cloudRelay || bytes.isEmpty())
        return false;
    if (!queueHasRoom(cloudRelay->pendingBytes(), bytes.size(), refusal))
        return false;
    // Each piece books its share of the payload: what the link wrapped it in (the growth
    // of the link's buffer) is what must leave before it counts; a link that wrote it at
    // once has sent it.
    const qint64 payload = payloadBytes < 0 ? bytes.size() : payloadBytes;
    const auto payloadUpTo = [&](qsizetype end) { return payload * end / bytes.size(); };
    // One message per piece, a doubled 0xFF never cut in two: a piece the relay does not
    // take whole ends the write there, so what went never ends in a lone IAC that would
    // swallow the far side's next byte. A short count means the tail was not sent: the
    // write failed, even though part of it went.
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype end = at;
        while (end < bytes.size()) {
            const bool pair =
                bytes.at(end) == '\xff' && end + 1 < bytes.size() && bytes.at(end + 1) == '\xff';
            const qsizetype width = pair ? 2 : 1;
            if (end - at + width > RelaySocket::kMaxMessageBytes)
                break;
            end += width;
        }
        const QByteArray piece = bytes.mid(at, end - at);
        const qint64 before = cloudRelay->pendingBytes();
        const qint64 taken = cloudRelay->sendBinary(piece);
        if (taken > 0) {
            const qint64 share = payloadUpTo(at + taken) - payloadUpTo(at);
            const qint64 wrapped = cloudRelay->pendingBytes() - before;
            if (wrapped > 0)
                cloudRelayLedger.add(wrapped, share);
            else if (share > 0)
                emit txWritten(share);
        }
        if (taken < piece.size())
            return false;
        at = end;
    }
    return true;
}

bool ConnectionController::cloudRelayPaired() const
{
    return cloudRelay && cloudRelay->isPaired();
}

void ConnectionController::tuneTcpSocket(QTcpSocket *socket) const
{
    applyTcpSocketOptions(socket, bridgeSocketTuning, readThrottled);
}

void ConnectionController::setBridgeSocketTuning(bool on)
{
    bridgeSocketTuning = on;
    tuneTcpSocket(tcpClient);
    if (tcpServer)
        tcpServer->setBridgeSocketTuning(on);
}

void ConnectionController::onTcpClientConnected()
{
    if (!tcpClient)
        return;
    // Socket options given before the connection existed are not kept by the socket.
    tuneTcpSocket(tcpClient);
    flushTcpClientQueue();
}

// Bytes accepted before the connection leave first, in one write.
void ConnectionController::flushTcpClientQueue()
{
    if (!tcpClient || tcpClientQueue.isEmpty())
        return;
    const QByteArray queued = std::exchange(tcpClientQueue, QByteArray());
    tcpClient->write(queued);
}

void ConnectionController::onTcpClientDisconnected()
{
    readLastBytes(tcpClient);
    if (tcpClient) {
        qCDebug(lcTerminal) << "disconnectTcpClient :" << tcpClient->peerAddress()
                            << tcpClient->peerPort();
    }
    // What still waits goes with the socket: it is never counted as sent.
    settleTcpClientTx();
    tcpClientLedger.clear();
    tcpClientQueue.clear();
    if (tcpClient) {
        tcpClient->deleteLater();
        tcpClient = nullptr;
    }
    emit tcpClientDisconnected();
}

void ConnectionController::onTcpClientError(QAbstractSocket::SocketError error)
{
    readLastBytes(tcpClient);
    if (!tcpClient)
        return; // also when the reader closed the connection meanwhile
    const QString text = tr("TCP connect FAILED: %1").arg(tcpClient->errorString());
    qCDebug(lcTerminal) << "tcp client error" << error << text;
    // Discard the socket before reporting, so a handler that reconnects at once gets a
    // fresh socket instead of being ignored.
    settleTcpClientTx();
    tcpClientLedger.clear();
    tcpClientQueue.clear();
    m_lastTcpClientError = error;
    std::exchange(tcpClient, nullptr)->deleteLater();
    emit errorOccurred(text);
    emit statusMessage(text, 5000);
}

// ---- operations by mode ----

bool ConnectionController::isOpen(int mode) const
{
    if (mode == SerialPortMode)
        return serial->isOpen();
    if (mode == TcpServerMode)
        return tcpServer && tcpServer->isListening();
    if (isTcpClientMode(mode))
        return tcpClient && tcpClient->state() == QAbstractSocket::ConnectedState;
    if (connectionModeIsUdp(connectionModeFromInt(mode)))
        return udpSocketBound();
    if (mode == LiveRelayMode)
        return cloudRelayPaired();
    return false;
}

QByteArray ConnectionController::readAvailable(int mode)
{
    if (readThrottled && !readingLastBytes)
        return {};
    // What a read hands on is kept by the session record, the taps and the view: an array
    // that holds a read's room for a few bytes is copied to its size here, once.
    if (mode == SerialPortMode)
        return serial->isOpen() ? HeldBytes::kept(serial->readAll()) : QByteArray();
    if (isTcpClientMode(mode) && tcpClient)
        return HeldBytes::kept(tcpClient->readAll());
    if (mode == LiveRelayMode)
        return HeldBytes::kept(std::exchange(cloudRelayInbox, QByteArray()));
    return {};
}

qint64 ConnectionController::pendingWriteBytes(int mode) const
{
    if (mode == SerialPortMode)
        return serial->isOpen() ? serial->bytesToWrite() : 0;
    if (mode == TcpServerMode) {
        qint64 largest = 0;
        if (tcpServer) {
            for (const QTcpSocket *client : std::as_const(tcpServer->clients))
                largest = qMax(largest, client->bytesToWrite());
        }
        return largest;
    }
    if (isTcpClientMode(mode))
        return (tcpClient ? tcpClient->bytesToWrite() : 0) + tcpClientQueue.size();
    if (connectionModeIsUdp(connectionModeFromInt(mode)))
        return udpSocket ? udpSocket->bytesToWrite() : 0;
    if (mode == LiveRelayMode)
        return cloudRelay ? cloudRelay->pendingBytes() : 0;
    return 0;
}

void ConnectionController::closeAll(int mode, const QString &label)
{
    if (mode == SerialPortMode) {
        serialLossPending = false;
        if (serial->isOpen()) {
            // Drop the lines on the wire; the requested levels stay for the next open.
            applySerialLine(SerialLine::Break, false, false);
            applySerialLine(SerialLine::Dtr, false, false);
            if (serialSeam->flowControl() != QSerialPort::HardwareControl)
                applySerialLine(SerialLine::Rts, false, false);
            breakRequested = false;
            settleSerialTx();
            serialLedger.clear();
            serial->close();
            emit statusMessage(serial->isOpen() ? tr("Serial Port %1 CLOSE FAILED").arg(label)
                                                : tr("Serial Port %1 CLOSE SUCCESS").arg(label),
                               3000);
        }
        breakRequested = false;
    } else if (mode == TcpServerMode) {
        if (tcpServer)
            tcpServer->stop();
    } else if (isTcpClientMode(mode)) {
        settleTcpClientTx();
        tcpClientLedger.clear();
        if (QTcpSocket *socket = std::exchange(tcpClient, nullptr)) {
            tcpClientQueue.clear();
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            emit tcpClientDisconnected();
        }
    } else if (connectionModeIsUdp(connectionModeFromInt(mode))) {
        if (udpSocket)
            udpSocket->abort();
        clearUdpPeers();
    } else if (mode == LiveRelayMode) {
        // Closed at the owner's request: no cloudRelayEnded.
        tearDownCloudRelay();
    }
}

void ConnectionController::setReadThrottled(int mode, bool on)
{
    if (on == readThrottled)
        return;
    if (mode == SerialPortMode) {
        // Without flow control a held-back serial line loses bytes in the driver, so
        // such a port is never throttled.
        if (on && serialSeam->flowControl() == QSerialPort::NoFlowControl)
            return;
        readThrottled = on;
        serial->setReadBufferSize(on ? kThrottledReadBufferSize : 0);
        if (!on && serial->bytesAvailable() > 0)
            emit readyRead();
    } else if (mode == TcpServerMode) {
        readThrottled = on;
        if (tcpServer)
            tcpServer->setReadThrottled(on);
    } else if (isTcpClientMode(mode)) {
        readThrottled = on;
        tuneTcpSocket(tcpClient);
        if (!on && tcpClient && tcpClient->bytesAvailable() > 0)
            emit readyRead();
    } else if (!on) {
        readThrottled = false;
    }
}

bool ConnectionController::modeSupportsThrottle(int mode, QSerialPort::FlowControl flowControl)
{
    if (mode == SerialPortMode)
        return flowControl != QSerialPort::NoFlowControl;
    return mode == TcpServerMode || isTcpClientMode(mode);
}

// ---- TCP server ----

void ConnectionController::listenTcpServer(quint16 port, const QHostAddress &address)
{
    if (!tcpServer) {
        tcpServer = new MultiClientServer(this);
        connect(tcpServer, &MultiClientServer::connectionStateChange, this,
                &ConnectionController::serverConnectionsChanged);
        connect(tcpServer, &MultiClientServer::newMessage, this,
                &ConnectionController::serverMessage);
        connect(tcpServer, &MultiClientServer::clientGone, this, &ConnectionController::peerLost);
        connect(tcpServer, &MultiClientServer::clientArrived, this,
                &ConnectionController::peerArrived);
        connect(tcpServer, &MultiClientServer::txWritten, this, &ConnectionController::txWritten);
        connect(tcpServer, &MultiClientServer::bytesWritten, this,
                &ConnectionController::bytesWritten);
        connect(tcpServer, &MultiClientServer::connectionRefused, this,
                [this](const QString &peer, const QString &reason) {
                    emit statusMessage(tr("Refused %1: %2").arg(peer, reason), 5000);
                });
    }
    tcpServer->stop();
    tcpServer->setBridgeSocketTuning(bridgeSocketTuning);
    tcpServer->setReadThrottled(readThrottled);
    tcpServer->setFanoutMode(serverFanout);
    tcpServer->setAllowedPeers(allowedPeers);
    tcpServer->start(port, address);
}

qint64 ConnectionController::broadcastTcpServer(const QByteArray &bytes, QString *refusal)
{
    return tcpServer ? tcpServer->broadcast(bytes, refusal) : 0;
}

bool ConnectionController::sendTcpServerTo(const QString &key, const QByteArray &bytes,
                                           QString *refusal)
{
    return tcpServer && tcpServer->writeTo(key, bytes, refusal);
}

bool ConnectionController::sendTcpServer(const QByteArray &bytes, int row, QString *refusal)
{
    if (!tcpServer || tcpServer->clients.isEmpty())
        return false;
    if (row < 0 || row >= tcpServer->clients.size())
        row = 0;
    qCDebug(lcTerminal) << "tcpServerSend: index =" << row;
    return tcpServer->writeToClient(tcpServer->clients.at(row), bytes, refusal);
}

void ConnectionController::setTcpServerFanout(FanoutMode mode)
{
    serverFanout = mode;
    if (tcpServer)
        tcpServer->setFanoutMode(mode);
}

void ConnectionController::setAllowedPeers(const QStringList &peers)
{
    allowedPeers = peers;
    if (tcpServer)
        tcpServer->setAllowedPeers(peers);
}

QByteArray ConnectionController::serverMessageFor(const QString &key)
{
    return tcpServer ? tcpServer->takeMessage(key) : QByteArray();
}

QString ConnectionController::tcpServerAddressString() const
{
    if (!tcpServer)
        return {};
    return QStringLiteral("%1:%2")
        .arg(tcpServer->serverAddress().toString())
        .arg(tcpServer->serverPort());
}

QString ConnectionController::tcpServerPeerAt(int row) const
{
    if (!tcpServer || tcpServer->clients.isEmpty())
        return {};
    if (row < 0 || row >= tcpServer->clients.size())
        row = 0;
    return MultiClientServer::peerKeyFor(tcpServer->clients.at(row));
}
