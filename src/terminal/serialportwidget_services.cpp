// Port services for bridges, relays and the live console: the four interfaces and the
// bridge-facing members, and the arbitration every writer consults while a file
// transfer owns the port.
#include "terminal/serialportwidget.h"

#include "port/connection_controller.h"
#include "terminal/session_record.h"
#include "ui_serialportwidget.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QLabel>
#include <QSerialPort>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Applies a console or bridge JSON patch of serial parameters to `settings`; only the
// keys present change anything, and names and values are compared exactly.
void patchSerialParams(const QJsonObject &config, Settings *settings)
{
    // An absent key leaves its field alone, so {"data_bits": 7} keeps the baud rate, parity, stop
    // bits and flow control as they were.
    if (config.contains(QLatin1String("baud_rate")))
        settings->baudRate = config.value(QLatin1String("baud_rate")).toInt();
    // The number and its text are separate fields of the record and are set together here, so that
    // 7 is stored with "7".
    if (config.contains(QLatin1String("data_bits"))) {
        settings->dataBits = config.value(QLatin1String("data_bits")).toInt();
        settings->dataBitsText = QString::number(settings->dataBits);
    }
    if (config.contains(QLatin1String("parity"))) {
        const QString v = config.value(QLatin1String("parity")).toString();
        struct P
        {
            const char *key;
            int value;
            const char *text;
        };
        // The numbers are those of QSerialPort::Parity, where no parity is 0 and 1 is not used.
        static const P table[] = {
            {"even", 2, "Even"}, {"odd", 3, "Odd"}, {"space", 4, "Space"}, {"mark", 5, "Mark"}};
        // None is set first and the table then overrides it. A value that matches no key exactly,
        // such as "none" or "Even", therefore ends as no parity and does not keep the old one.
        settings->parity = 0;
        settings->parityText = QStringLiteral("None");
        for (const P &p : table) {
            if (v == QLatin1String(p.key)) {
                settings->parity = p.value;
                settings->parityText = QLatin1String(p.text);
            }
        }
    }
    if (config.contains(QLatin1String("stop_bits"))) {
        const QJsonValue v = config.value(QLatin1String("stop_bits"));
        // One stop bit is the fallback for whatever is not the JSON number 2 or 1.5. The string
        // "2" is not a double, so it gives 1 as well.
        settings->stopBits = 1;
        settings->stopBitsText = QStringLiteral("1");
        if (v.isDouble() && v.toDouble() == 2.0) {
            settings->stopBits = 2;
            settings->stopBitsText = QStringLiteral("2");
        } else if (v.isDouble() && v.toDouble() == 1.5) {
            // The stored number is the QSerialPort::StopBits code and not a count of bits: one and
            // a half stop bits is 3, so 1.5 in the patch becomes 3 with the text "1.5".
            settings->stopBits = 3;
            settings->stopBitsText = QStringLiteral("1.5");
        }
    }
    if (config.contains(QLatin1String("flow_control"))) {
        const QString v = config.value(QLatin1String("flow_control")).toString();
        // The codes follow QSerialPort::FlowControl, and supportsThrottle() casts the field
        // straight to that enum. A present key with an unknown value switches flow control off.
        settings->flowControl = 0;
        settings->flowControlText = QStringLiteral("None");
        if (v == QLatin1String("rtscts")) {
            settings->flowControl = 1;
            settings->flowControlText = QStringLiteral("RTS/CTS");
        } else if (v == QLatin1String("xonxoff")) {
            settings->flowControl = 2;
            settings->flowControlText = QStringLiteral("XON/XOFF");
        }
    }
}

// True for the two modes whose serial port is at the far end. There the modem lines come from the
// RFC 2217 session and not from local pins, and com-port requests can be forwarded.
bool isRemoteSerialMode(int mode)
{
    return mode == Rfc2217ClientMode || mode == LiveRelayMode;
}

} // namespace

// Answers false only while a file transfer is active. `message` may be null, and it is left
// untouched when the answer is true, so read it after a refusal only.
bool SerialPortWidget::mayDisturbPort(TxActor actor, Disturb what, QString *message) const
{
    Q_UNUSED(actor); // the rule is the same for every actor
    if (!transferActive())
        return true;
    if (message) {
        switch (what) {
        case Disturb::SendData:
            *message = tr("A file transfer is using this port. Sending data now would corrupt it.");
            break;
        case Disturb::ControlLine:
            *message = tr("A file transfer is using this port. Changing the control lines would "
                          "interrupt it.");
            break;
        case Disturb::PortSettings:
            *message = tr("A file transfer is using this port. Changing the port settings would "
                          "interrupt it.");
            break;
        }
    }
    return false;
}

// ---- the interfaces ----

qint64 SerialPortWidget::writeBytes(const QByteArray &bytes, const QString &origin)
{
    // Foreign bytes in the middle of a transfer would mix with its data. The caller gets 0, the
    // same answer as for a port that took nothing.
    if (transferActive())
        return 0;
    // The echo argument is false because the echo is done below, through the terminal's own path,
    // once it is known that something was taken.
    const qint64 taken = writeRaw(bytes, false, UdpTargetMode(0), origin);
    if (taken > 0)
        echoTerminalInput(bytes);
    return taken;
}

qint64 SerialPortWidget::pendingBytes() const
{
    // The controller is asked by mode, here and in the other calls, so the answer belongs to the
    // connection the current record describes.
    return m_controller->pendingWriteBytes(m_settings.mode);
}

bool SerialPortWidget::isOpen() const
{
    return portIsOpen();
}

void SerialPortWidget::setReadThrottled(bool on)
{
    m_controller->setReadThrottled(m_settings.mode, on);
}

bool SerialPortWidget::supportsThrottle() const
{
    // Flow control is passed along with the mode because the answer may depend on both; the record
    // must therefore hold QSerialPort's own codes.
    return ConnectionController::modeSupportsThrottle(
        m_settings.mode, QSerialPort::FlowControl(m_settings.flowControl));
}

bool SerialPortWidget::applySerialConfig(const QJsonObject &config)
{
    // Goes through bridgeApplySerialConfig() to consoleApplyConfig(), so a relay or bridge meets
    // the same refusals as the console but receives just true or false.
    return bridgeApplySerialConfig(config);
}

bool SerialPortWidget::setControlLine(Rfc2217ServerSession::Line line, bool on)
{
    // Break is the starting value, so a line that is neither Dtr nor Rts is handled as Break.
    BridgeLine which = BridgeLine::Break;
    if (line == Rfc2217ServerSession::Line::Dtr)
        which = BridgeLine::Dtr;
    else if (line == Rfc2217ServerSession::Line::Rts)
        which = BridgeLine::Rts;
    return bridgeSetControlLine(which, on);
}

quint8 SerialPortWidget::modemState() const
{
    return bridgeModemState();
}

QObject *SerialPortWidget::eventSource()
{
    return this;
}

// Builds the key from a prefix for the mode and the pane's index: index 2 gives "ser-2" in serial
// mode and "tcps-2" as a TCP server. The key changes when the mode does, so a holder must not keep
// it across a mode change.
QString SerialPortWidget::consolePortKey() const
{
    QString prefix;
    switch (m_settings.mode) {
    case SerialPortMode:
        prefix = QStringLiteral("ser");
        break;
    case TcpServerMode:
        prefix = QStringLiteral("tcps");
        break;
    case TcpClientMode:
        prefix = QStringLiteral("tcpc");
        break;
    case UdpServerMode:
        prefix = QStringLiteral("udps");
        break;
    case UdpClientMode:
        prefix = QStringLiteral("udpc");
        break;
    case UdpGroupMode:
        prefix = QStringLiteral("udpg");
        break;
    case Rfc2217ClientMode:
        prefix = QStringLiteral("rser");
        break;
    case LiveRelayMode:
        prefix = QStringLiteral("crly");
        break;
    default:
        prefix = QStringLiteral("port");
        break;
    }
    return QStringLiteral("%1-%2").arg(prefix).arg(m_portIndex);
}

// Describes the pane as JSON for the console. Keys that do not apply are left out instead of being
// sent empty: baud_rate outside serial mode, and bridged_to without a badge text.
QJsonObject SerialPortWidget::consoleSnapshot() const
{
    const Settings &s = m_settings;
    QString displayName;
    switch (s.mode) {
    case SerialPortMode:
        displayName = s.name;
        break;
    case TcpServerMode:
        displayName = tr("TCP Server :%1").arg(s.targetPort);
        break;
    case TcpClientMode:
        displayName = tr("TCP Client %1:%2").arg(s.targetHost).arg(s.targetPort);
        break;
    case UdpServerMode:
        displayName = tr("UDP Server :%1").arg(s.udpServerPort);
        break;
    case UdpClientMode:
    case UdpGroupMode:
        displayName = tr("UDP %1:%2").arg(s.targetHost).arg(s.targetPort);
        break;
    case Rfc2217ClientMode:
        displayName = tr("Remote Serial %1:%2").arg(s.targetHost).arg(s.targetPort);
        break;
    case LiveRelayMode:
        // The port's name wins over the share label, and the bare title remains when both are
        // empty.
        if (!s.relayPortName.isEmpty())
            displayName = tr("Live Relay %1").arg(s.relayPortName);
        else if (!s.relayShareLabel.isEmpty())
            displayName = tr("Live Relay %1").arg(s.relayShareLabel);
        else
            displayName = tr("Live Relay");
        break;
    default:
        // The shown number counts from one above the index, so index 2 reads "Port 3" while its
        // key ends in "-2".
        displayName = tr("Port %1").arg(m_portIndex + 1);
        break;
    }

    QJsonObject snapshot;
    snapshot.insert(QStringLiteral("port_key"), consolePortKey());
    snapshot.insert(QStringLiteral("display_name"), displayName);
    // The status text is used only once the connection label exists; before that the title is the
    // same as the display name.
    snapshot.insert(QStringLiteral("title"), m_connectionLabel ? statusText() : displayName);
    snapshot.insert(QStringLiteral("connection_mode"), QString::number(s.mode));
    snapshot.insert(QStringLiteral("is_open"), m_controller->isOpen(s.mode));
    if (s.mode == SerialPortMode)
        snapshot.insert(QStringLiteral("baud_rate"), s.baudRate);
    // JSON numbers are doubles, which hold whole byte counts exactly up to 2^53.
    snapshot.insert(QStringLiteral("rx_bytes"), double(m_rxBytes));
    snapshot.insert(QStringLiteral("tx_bytes"), double(m_txBytes));
    if (!m_bridgeBadgeText.isEmpty())
        snapshot.insert(QStringLiteral("bridged_to"), m_bridgeBadgeText);
    QJsonArray capabilities{QStringLiteral("send_text"), QStringLiteral("send_hex"),
                            QStringLiteral("open_port"), QStringLiteral("close_port")};
    // Matches consoleApplyConfig(), which refuses a configuration in any mode but serial.
    if (s.mode == SerialPortMode)
        capabilities.append(QStringLiteral("set_port_config"));
    snapshot.insert(QStringLiteral("capabilities"), capabilities);
    return snapshot;
}

void SerialPortWidget::setConsoleCapture(bool on)
{
    // emitConsoleTraffic() tests this flag before it decodes, so a pane nobody captures spends no
    // work on text.
    m_consoleCapture = on;
}

bool SerialPortWidget::consoleWriteBytes(const QByteArray &bytes, QString *errorCode)
{
    // Closed is tested before busy, so a port that is not open answers port_closed whatever else
    // is going on. `errorCode` may be null throughout.
    if (!m_controller->isOpen(m_settings.mode)) {
        if (errorCode)
            *errorCode = QStringLiteral("port_closed");
        return false;
    }
    if (transferActive()) {
        if (errorCode)
            *errorCode = QStringLiteral("port_busy");
        return false;
    }
    // A port that took nothing (a server without clients or peers, a failed serial write)
    // is reported as closed and shows no echo of bytes that never went out; one whose send
    // queue is full is busy.
    QString full;
    if (!sendMessage(bytes, &full)) {
        if (errorCode)
            *errorCode =
                full.isEmpty() ? QStringLiteral("port_closed") : QStringLiteral("port_busy");
        return false;
    }
    echoSent(bytes);
    updateCommonStatus();
    return true;
}

bool SerialPortWidget::consoleWriteText(const QString &text, _tagLineEndingMode lineEnding,
                                        QString *errorCode, QString *message)
{
    QString wire = text;
    // Mode 0 sends the text exactly as given. Otherwise a newline is added first, "AT" becoming
    // "AT\n", and the whole string is converted, so newlines already inside the text go through
    // the same conversion as the final one.
    if (lineEnding != _tagLineEndingMode(0))
        wire = MessageCodec::applyLineEnding(wire + QLatin1Char('\n'), lineEnding);
    const WireTextCodecRegistry::EncodeResult encoded =
        WireTextCodecRegistry::encode(wire, m_format.SendEncoding);
    // The text is encoded as a whole before anything is written, so a failure here sends no part
    // of it.
    if (!encoded.ok) {
        if (errorCode)
            *errorCode = QStringLiteral("encode_failed");
        if (message)
            *message = encoded.error;
        return false;
    }
    // From here a failure sets only `errorCode`; `message` is filled for encoding errors alone.
    return consoleWriteBytes(encoded.bytes, errorCode);
}

bool SerialPortWidget::consoleOpenPort(QString *message)
{
    // Opening an open port succeeds without a restart, so a repeated request does not break the
    // running connection.
    if (portIsOpen())
        return true;
    if (start())
        return true;
    // The stored transport error is used only when the flag says one was seen; otherwise the
    // general text stands in for it.
    if (message)
        *message = m_transportErrorSeen ? m_lastTransportError : tr("failed to open the port");
    return false;
}

bool SerialPortWidget::consoleClosePort()
{
    // Reports success without looking at a result, so closing a port that is already closed also
    // returns true.
    stop();
    return true;
}

bool SerialPortWidget::consoleApplyConfig(const QJsonObject &config, QString *errorCode,
                                          QString *message)
{
    QString reason;
    // Asked before anything else, so a running transfer is reported as port_busy even for a pane
    // that has no serial parameters. Bridge calls arrive here too and are judged as the console
    // actor.
    if (!mayDisturbPort(TxActor::Console, Disturb::PortSettings, &reason)) {
        if (errorCode)
            *errorCode = QStringLiteral("port_busy");
        if (message)
            *message = reason;
        return false;
    }
    if (m_settings.mode != SerialPortMode) {
        if (errorCode)
            *errorCode = QStringLiteral("internal_error");
        if (message)
            *message = tr("only a serial port has parameters");
        return false;
    }
    // The patch goes into a copy, so m_settings is not changed by the patching itself and
    // applySettingsLive() gets a complete record to accept or refuse.
    Settings copy = m_settings;
    patchSerialParams(config, &copy);
    if (!applySettingsLive(copy, TxActor::Console, &reason)) {
        if (errorCode)
            *errorCode = QStringLiteral("internal_error");
        if (message)
            *message = reason;
        return false;
    }
    // Writes of the pane into its own form run under the guard and raise no signal, so the change
    // is announced here by hand. Inside such a form update it stays silent.
    if (!m_formUpdateGuard)
        emit settingsChanged();
    return true;
}

// ---- bridge-facing members ----

qint64 SerialPortWidget::bridgeWriteBytes(const QByteArray &bytes, bool echo, UdpTargetMode mode,
                                          const QString &peer)
{
    // Same refusal as in writeBytes(), but here the caller chooses the echo, the UDP target mode
    // and the peer, and no terminal echo is added.
    if (transferActive())
        return 0;
    return writeRaw(bytes, echo, mode, peer);
}

bool SerialPortWidget::bridgeSetControlLine(BridgeLine line, bool on)
{
    // This comes before the record is touched, so a request refused because of a transfer leaves
    // no trace in it, unlike one the transport refuses.
    if (transferActive())
        return false;
    // The record keeps what the bridge asked for even when the transport refuses it.
    switch (line) {
    case BridgeLine::Dtr:
        m_settings.dtrOn = on;
        return m_controller->setSerialLine(ConnectionController::SerialLine::Dtr, on);
    case BridgeLine::Rts:
        m_settings.rtsOn = on;
        return m_controller->setSerialLine(ConnectionController::SerialLine::Rts, on);
    case BridgeLine::Break:
        // Break is kept in a member of the pane and not in the settings record, so replacing the
        // record does not alter it.
        m_breakOn = on;
        return m_controller->setSerialLine(ConnectionController::SerialLine::Break, on);
    }
    return false;
}

// Returns the line levels in the layout of the RFC 2217 modem state byte: CTS 0x10, DSR 0x20, RI
// 0x40, DCD 0x80. With CTS and DCD raised the result is 0x90. A closed port gives 0, which cannot
// be told from four low lines.
quint8 SerialPortWidget::bridgeModemState() const
{
    if (isRemoteSerialMode(m_settings.mode)) {
        // The low four bits of the RFC 2217 byte tell which lines changed; the mask drops them, so
        // 0xB1 becomes 0xB0 and agrees with what the local branch builds. Until the peer has
        // reported a state the answer is 0.
        if (m_controller->isOpen(m_settings.mode) && m_rfc2217.remoteModemStateKnown)
            return quint8(m_rfc2217.remoteModemState & 0xF0);
        return 0;
    }
    if (!m_controller->isOpen(SerialPortMode))
        return 0;
    // Through the serial seam, so tests can stand in for the modem lines.
    const QSerialPort::PinoutSignals pins = m_controller->serialPinoutSignals();
    quint8 state = 0;
    if (pins & QSerialPort::ClearToSendSignal)
        state |= 0x10;
    if (pins & QSerialPort::DataSetReadySignal)
        state |= 0x20;
    if (pins & QSerialPort::RingIndicatorSignal)
        state |= 0x40;
    if (pins & QSerialPort::DataCarrierDetectSignal)
        state |= 0x80;
    return state;
}

bool SerialPortWidget::bridgeApplySerialConfig(const QJsonObject &config)
{
    // The code and the text are dropped because this interface returns only success or failure.
    QString code;
    QString message;
    return consoleApplyConfig(config, &code, &message);
}

// Passes a com-port request of a bridged client on to the far serial port and returns its id. 0
// means refused, with the reason in `error` if that is not null. The checks run from mode to
// transfer to connection to negotiation, so the reason names the first obstacle met.
quint64 SerialPortWidget::bridgeForwardRfc2217(const Rfc2217Codec::Event &request, QString *error)
{
    const auto refuse = [error](const QString &text) -> quint64 {
        if (error)
            *error = text;
        return 0;
    };
    const int mode = m_settings.mode;
    if (!isRemoteSerialMode(mode))
        return refuse(tr("this port is not a remote serial port"));
    // A query changes nothing on the far port, so it may pass during a transfer.
    if (!request.query && transferActive())
        return refuse(tr("a file transfer is using the port"));
    if (!m_controller->isOpen(mode))
        return refuse(tr("the remote serial port is not connected"));
    const QString notAgreed = tr("the remote peer has not accepted RFC 2217 com-port control");
    if (m_rfc2217.state != Rfc2217ClientSession::State::Active)
        return refuse(notAgreed);
    QByteArray bytes;
    // The session hands out the id together with the encoded bytes. The id then has to be settled:
    // withdrawn if the bytes could not be sent, committed once they were.
    const quint64 id = m_rfc2217.forwardRequest(request, &bytes);
    if (id == 0)
        return refuse(notAgreed);
    if (!m_controller->sendRemoteSerialControl(mode, bytes)) {
        m_rfc2217.withdraw(id);
        return refuse(tr("the connection to the remote serial port is not open"));
    }
    m_rfc2217.commitForward(id);
    // Queries set nothing, so there is nothing to record. With useRemoteSerialConfig on, the
    // pane's record is left alone too.
    if (!request.query && !m_settings.useRemoteSerialConfig) {
        // The pane's own record follows what its bridged client set on the far port.
        const Rfc2217ServerSession::Outcome outcome =
            Rfc2217ServerSession::apply(request, m_settings);
        Settings copy = m_settings;
        patchSerialParams(outcome.config, &copy);
        // The line levels must be in the copy before it is applied, because applySettings()
        // refreshes the form and that pushes dtrOn, and rtsOn without hardware flow control, to
        // the port. An older level would undo what the client just set. A Break action has no
        // field here and is passed over.
        for (const Rfc2217ServerSession::ControlAction &action : outcome.actions) {
            if (action.line == Rfc2217ServerSession::Line::Dtr)
                copy.dtrOn = action.on;
            else if (action.line == Rfc2217ServerSession::Line::Rts)
                copy.rtsOn = action.on;
        }
        applySettings(copy);
        // applySettings() fills the form under the guard, which keeps the form's own signals
        // quiet, so the change is announced separately.
        if (!m_formUpdateGuard)
            emit settingsChanged();
    }
    // Polls the lines at once instead of waiting for the next tick, after queries as well.
    onControlLinePollTick();
    return id;
}

bool SerialPortWidget::bridgeSupportsThrottle() const
{
    return supportsThrottle();
}

void SerialPortWidget::setBridgeReadThrottled(bool on)
{
    setReadThrottled(on);
}

qint64 SerialPortWidget::pendingWriteBytes() const
{
    return pendingBytes();
}

void SerialPortWidget::setBridgeActive(bool active, FanoutMode fanout,
                                       const QStringList &allowedPeers)
{
    m_controller->setBridgeSocketTuning(active);
    // Taking turns is arbitrated by the bridge, not by the server: all clients share. A pane
    // no bridge uses goes back to its own server's sharing, whatever mode the caller names:
    // the manager tells every unbridged pane "one client at a time", which would otherwise
    // leave a plain TCP server pane refusing its second client for good.
    m_controller->setTcpServerFanout(!active || fanout == FanoutMode::TakeTurns
                                         ? FanoutMode::AllClientsShare
                                         : fanout);
    // Without a bridge the list is emptied, so the peers named for an earlier bridge do not
    // linger.
    m_controller->setAllowedPeers(active ? allowedPeers : QStringList());
    // The old flag is compared before it is overwritten below, so repeated calls with the same
    // state write no further note into the record.
    if (active != m_bridgeActive)
        recordNote(active ? QStringLiteral("Bridge attached") : QStringLiteral("Bridge detached"));
    m_bridgeActive = active;
    // A bridge may have paused reading. With the bridge gone nobody would lift that pause, so it
    // is lifted here.
    if (!active)
        m_controller->setReadThrottled(m_settings.mode, false);
}

void SerialPortWidget::setBridgeBadge(const QString &text, const QStringList &users)
{
    // Stored before the early return, because consoleSnapshot() reports this text even when the
    // bar has not been built.
    m_bridgeBadgeText = text;
    if (!m_bridgeBadgeBar)
        return;
    QString label;
    if (!text.isEmpty()) {
        label = text;
        if (!users.isEmpty()) {
            // At most two users are named and the rest are counted: for a, b, c, d and e the label
            // ends in "a, b, +3 more".
            QStringList shown = users.mid(0, 2);
            if (users.size() > 2)
                shown.append(tr("+%1 more").arg(users.size() - 2));
            label = tr("%1 — in use by %2").arg(text, shown.join(QStringLiteral(", ")));
        }
        label = QStringLiteral("⇄ ") + label;
    }
    if (m_bridgeBadgeLabel)
        m_bridgeBadgeLabel->setText(label);
    // The colour tells the two states apart: the palette's highlight when the bridge has no users,
    // a fixed orange with dark text while someone is using it.
    m_bridgeBadgeBar->setStyleSheet(
        users.isEmpty()
            ? QStringLiteral("#bridgeBadgeBar { background: palette(highlight); border-radius: "
                             "3px; } #bridgeBadgeBar QLabel { color: palette(highlighted-text); "
                             "} #bridgeBadgeBar QToolButton { border: none; color: "
                             "palette(highlighted-text); }")
            : QStringLiteral("#bridgeBadgeBar { background: #f0a020; border-radius: 3px; } "
                             "#bridgeBadgeBar QLabel { color: #1a1a1a; } #bridgeBadgeBar "
                             "QToolButton { border: none; color: #1a1a1a; }"));
    m_bridgeBadgeBar->setVisible(!text.isEmpty());
    // The button is only hidden here; giving the bar a text again does not bring it back.
    if (text.isEmpty() && m_bridgeBadgeCloseButton)
        m_bridgeBadgeCloseButton->hide();
}

QStringList SerialPortWidget::connectedPeers() const
{
    QStringList peers;
    // Only a TCP server pane keeps a list of clients; the other modes get an empty list.
    if (m_settings.mode != TcpServerMode)
        return peers;
    // The client table in the form is the source, with the peer taken from its first column, so
    // the order is the one on screen.
    for (int i = 0; i < ui->clientTw->topLevelItemCount(); ++i)
        peers.append(ui->clientTw->topLevelItem(i)->text(0));
    return peers;
}

void SerialPortWidget::emitConsoleTraffic(const QByteArray &bytes, int direction,
                                          const QString &peer)
{
    // Bytes that pass while capture is off never reach the console decoders, so captured text
    // starts with the first chunk after it is switched on.
    if (!m_consoleCapture || bytes.isEmpty())
        return;
    QString text;
    if (direction == TxDirection) {
        // Sent and received bytes use separate decoders and formats, so a character split across
        // two chunks in one direction is not mixed with bytes of the other.
        text = decodeByteArray(bytes, m_format.SendMsgFormat, m_txConsoleDecoder.get(), direction);
    } else {
        // Received bytes are decoded per peer, so two senders whose chunks alternate do not
        // disturb each other's text. The peer must already have an entry, since at() does not
        // create one.
        PeerRx &rx = m_peerRx.at(peer);
        text = decodeByteArray(bytes, m_format.ReceiveMsgFormat, rx.console.get(), direction);
    }
    emit consoleTraffic(consolePortKey(), direction == TxDirection, text);
}
