// The send road: the send button, the send loop, commands, the automation writers, the
// raw writes of bridges and transfers, and typing into the receive terminal.
//
// Two write paths serve every caller. sendMessage writes to the far end as the form shows
// it (the selected client or peer, the fixed UDP target) and opens a closed TCP or remote
// serial link first; writeRaw writes to a named peer, to all, or by a UDP target mode and
// never opens anything. Both book an accepted write the same way (noteTxAccepted); a
// refused write leaves no trace but an echo already shown. The sent byte count follows
// what the connection wrote (noteTxWritten), so bytes still waiting in a send queue are not
// counted; a write that does not fit into the queue says why in the status bar.
#include "terminal/serialportwidget.h"

#include "port/connection_controller.h"
#include "port/message_codec.h"
#include "port/utility.h"
#include "port/wire_text_codec.h"
#include "settings/connectionsettingswidget.h"

#include "ui_serialportwidget.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// The row of the client or peer list the user chose; -1 when none (the controller then
// takes the first).
int currentRow(const QTreeWidget *list)
{
    return list->indexOfTopLevelItem(list->currentItem());
}

QString udpTargetKey(const Settings &s)
{
    return QStringLiteral("%1:%2").arg(s.targetHost).arg(s.targetPort);
}

} // namespace

// ---- the send box ----

void SerialPortWidget::on_sendButton_clicked()
{
    QString message;
    if (transferActive() && !mayDisturbPort(TxActor::User, Disturb::SendData, &message)) {
        showMessage(message, 5000);
        return;
    }
    const bool serialWasClosed = m_settings.mode == SerialPortMode && !portIsOpen();
    sendMessage(encodeSendData(ui->textEdit->toPlainText()));
    // The button also opens: whatever the send gave, a paused view resumes and a closed
    // connection opens; an open one goes on as it is.
    startAfterWrite(serialWasClosed);
}

void SerialPortWidget::startAfterWrite(bool serialWasClosed)
{
    startConnection(QString(), connectionUnderWay() && !serialWasClosed);
}

QByteArray SerialPortWidget::encodeSendData(QString text, bool rewriteHexBox)
{
    if (text.isEmpty()) {
        ui->textEdit->setFocus(Qt::OtherFocusReason);
        return {};
    }
    const bool hex = ui->hexSendRadio->isChecked();
    const EncodeSendResult result = MessageCodec::encodeSend(text, hex, m_format);
    if (!result.ok) {
        showMessage(result.error, 10000);
        return {};
    }

    QString entry = result.text;
    if (hex) {
        if (!m_format.FormatSend)
            entry = ui->textEdit->toPlainText();
        if (rewriteHexBox) {
            // With FormatSend the box now shows the normalised hex text.
            ui->textEdit->clear();
            ui->textEdit->appendPlainText(entry);
        }
        entry = entry.toUpper();
    }
    // Hex that holds no byte normalises to nothing; the history keeps no empty entry.
    if (!entry.isEmpty()) {
        m_sendHistory.removeAll(entry);
        m_sendHistory.prepend(entry);
    }
    applySendHistoryCap();
    if (!m_formUpdateGuard)
        emit settingsChanged();

    // Shown before the write is tried, so it shows also when the write then fails.
    if (!result.bytes.isEmpty())
        echoSent(result.bytes);
    updateSendListDisplay();
    return result.bytes;
}

void SerialPortWidget::setSendText(const QString &text, bool hex)
{
    (hex ? ui->hexSendRadio : ui->asciiSendRaido)->setChecked(true);
    ui->textEdit->clear();
    ui->textEdit->appendPlainText(text);
    ui->textEdit->setFocus();
}

void SerialPortWidget::echoSent(const QByteArray &bytes)
{
    // Drained at once, so the echo shows before the next tick or write.
    if (!m_format.DisplaySendMsg)
        return;
    pushByteArray(bytes, false, TxDirection, QString());
    displayPortBuffer();
}

// ---- the two write paths ----

bool SerialPortWidget::sendMessage(QByteArray bytes, QString *refusal)
{
    if (bytes.isEmpty())
        return false;
    // The console hears what is sent before the outcome is known.
    emitConsoleTraffic(bytes, TxDirection);

    QString peer;
    QString full;
    bool accepted = false;
    switch (m_settings.mode) {
    case SerialPortMode:
        // sendSerial opens a closed port with the record's device and parameters. The form
        // always shows the pane's own device, so reading it here changes no device.
        updateSettings();
        accepted = m_controller->sendSerial(bytes, m_settings, serialWriteDevice(), &full);
        break;
    case TcpServerMode: {
        if (ui->clientTw->topLevelItemCount() == 0)
            return false;
        const int row = currentRow(ui->clientTw);
        peer = m_controller->tcpServerPeerAt(row);
        accepted = m_controller->sendTcpServer(bytes, row, &full);
        break;
    }
    case TcpClientMode:
        // The bytes wait for the socket to connect.
        if (!m_controller->tcpClient)
            start();
        accepted = m_controller->sendTcpClient(bytes, &full);
        break;
    case UdpServerMode: {
        const int row = currentRow(ui->clientTw);
        peer = m_controller->udpPeerKeyAt(row);
        accepted = m_controller->sendUdpToPeer(bytes, row);
        break;
    }
    case UdpClientMode:
    case UdpGroupMode:
        peer = udpTargetKey(m_settings);
        accepted =
            m_controller->sendUdp(bytes, m_settings.targetHost, quint16(m_settings.targetPort));
        break;
    case Rfc2217ClientMode:
        if (!m_controller->tcpClient)
            start();
        accepted = m_controller->sendTcpClient(m_rfc2217.encodePayload(bytes), &full, bytes.size());
        break;
    case LiveRelayMode:
        // Without a relay link the ticket is asked for first; until the far side pairs
        // nothing is taken.
        if (!m_controller->cloudRelay)
            start();
        accepted =
            m_controller->sendCloudRelay(m_rfc2217.encodePayload(bytes), &full, bytes.size());
        break;
    default:
        // Mode 3 and unknown modes have no transport.
        return false;
    }
    if (accepted)
        noteTxAccepted(bytes, peer, false);
    else if (!full.isEmpty())
        noteSendQueueFull(full, refusal);
    return accepted;
}

void SerialPortWidget::noteSendQueueFull(const QString &reason, QString *refusal)
{
    showMessage(reason, 5000);
    if (refusal)
        *refusal = reason;
}

qint64 SerialPortWidget::writeRaw(const QByteArray &bytes, bool echo, UdpTargetMode udpTarget,
                                  const QString &peer)
{
    const int mode = m_settings.mode;
    if (bytes.isEmpty() || !m_controller->isOpen(mode))
        return 0;
    // A transfer's own bytes stay out of the console's traffic.
    if (!transferActive())
        emitConsoleTraffic(bytes, TxDirection);

    QString full;
    if (!peer.isEmpty() &&
        (mode == TcpServerMode || connectionModeIsUdp(connectionModeFromInt(mode)))) {
        const bool accepted = mode == TcpServerMode
                                  ? m_controller->sendTcpServerTo(peer, bytes, &full)
                                  : m_controller->sendUdpToPeerKey(peer, bytes);
        if (!accepted) {
            if (!full.isEmpty())
                noteSendQueueFull(full, nullptr);
            return 0;
        }
        noteTxAccepted(bytes, peer, true);
        if (echo)
            pushByteArray(bytes, false, TxDirection, peer);
        return bytes.size();
    }

    QString label;
    bool accepted = false;
    switch (mode) {
    case SerialPortMode:
        accepted = m_controller->sendSerial(bytes, m_settings, serialWriteDevice(), &full);
        break;
    case TcpServerMode:
        label = QStringLiteral("*");
        accepted = m_controller->broadcastTcpServer(bytes, &full) >= 1;
        break;
    case TcpClientMode:
        accepted = m_controller->sendTcpClient(bytes, &full);
        break;
    case UdpServerMode:
    case UdpClientMode:
    case UdpGroupMode:
        switch (udpTarget) {
        case UdpTargetMode::FixedDestination:
            label = udpTargetKey(m_settings);
            accepted =
                m_controller->sendUdp(bytes, m_settings.targetHost, quint16(m_settings.targetPort));
            break;
        case UdpTargetMode::AllPeers:
            label = QStringLiteral("*");
            accepted = m_controller->broadcastUdp(bytes) >= 1;
            break;
        case UdpTargetMode::LastSender:
            label = m_controller->udpLastSenderKey();
            accepted = m_controller->sendUdpToLastSender(bytes);
            break;
        default:
            return 0;
        }
        break;
    case Rfc2217ClientMode:
        accepted = m_controller->sendTcpClient(m_rfc2217.encodePayload(bytes), &full, bytes.size());
        break;
    case LiveRelayMode:
        accepted =
            m_controller->sendCloudRelay(m_rfc2217.encodePayload(bytes), &full, bytes.size());
        break;
    default:
        return 0;
    }
    if (!accepted) {
        // Bridges and the console see the 0 through their flow control; the user sees why.
        if (!full.isEmpty())
            noteSendQueueFull(full, nullptr);
        return 0;
    }
    noteTxAccepted(bytes, label, false);
    if (echo)
        pushByteArray(bytes, false, TxDirection, label);
    return bytes.size();
}

void SerialPortWidget::noteTxAccepted(const QByteArray &bytes, const QString &peer,
                                      bool tapWithPeer)
{
    // A transfer's bytes are its own business: it notes its start and end instead.
    if (!m_transfer)
        m_sessionRecorder.recordTx(bytes, peer, SessionClock::nowUs());
    // The Tx count and its label follow what left (noteTxWritten), not what was accepted.
    if (bytes.isEmpty())
        return;
    if (!m_breakOn)
        flashTxLamp();
    if (!transferActive())
        emit txTapped(bytes, tapWithPeer ? peer : QString());
}

void SerialPortWidget::noteTxWritten(qint64 bytes)
{
    m_txBytes += bytes;
    updateCommonStatus();
}

// ---- the send loop ----

void SerialPortWidget::onSendData()
{
    // The loop never opens: its timer may run on a closed pane.
    if (!m_controller->isOpen(m_settings.mode) || transferActive() || !m_format.AutoSend)
        return;
    const QString text = ui->textEdit->toPlainText();
    QByteArray bytes;
    if (!m_format.LineByLine) {
        bytes = encodeSendData(text);
    } else {
        // Empty lines count: an empty line sends nothing on its tick but takes its turn.
        const QStringList lines = text.split(QLatin1Char('\n'));
        m_sendLineIndex %= int(lines.size());
        if (m_sendLineIndex < 0)
            m_sendLineIndex += int(lines.size());
        // The box keeps all its lines: rewriting it with the one line sent would lose
        // the others and make every later tick repeat that line.
        bytes = encodeSendData(lines.at(m_sendLineIndex), false);
        ++m_sendLineIndex;
    }
    // A loop that outruns its far end would only pile up refusals: it stops, and the box
    // shows it.
    QString refusal;
    if (sendMessage(bytes, &refusal) || refusal.isEmpty())
        return;
    ui->autoSendBox->setChecked(false);
    on_autoSendBox_clicked();
    showMessage(tr("Loop stopped. %1").arg(refusal), 5000);
}

void SerialPortWidget::on_autoSendBox_clicked()
{
    const bool on = ui->autoSendBox->isChecked();
    m_format.SendInterval = ui->sendIntervelSB->value();
    // The record follows the box at once, so the loop's first tick already sends.
    m_format.AutoSend = on;
    m_displayTimer->setInterval(20);
    qCDebug(lcTerminal) << "Change refresh timer to " << m_displayTimer->interval();
    if (!on) {
        m_sendTimer->stop();
        return;
    }
    m_sendTimer->setInterval(m_format.SendInterval);
    qCDebug(lcTerminal) << "Update sendTimer interval to" << m_format.SendInterval;
    if (m_runState != 2)
        m_sendTimer->start();
}

// ---- commands and automation ----

bool SerialPortWidget::sendCommand(const Command &command, QString *error)
{
    const auto refuse = [&](const QString &message) {
        showMessage(message, 8000);
        if (error)
            *error = message;
        return false;
    };
    QString message;
    if (transferActive() && !mayDisturbPort(TxActor::User, Disturb::SendData, &message))
        return refuse(message);
    const EncodeSendResult result = CommandLibraryText::encode(command, m_format);
    if (!result.ok) {
        return refuse(
            tr("Command \"%1\": %2").arg(CommandLibraryText::commandTitle(command), result.error));
    }
    const bool wasOpen = portIsOpen();
    echoSent(result.bytes);
    QString full;
    const bool accepted = sendMessage(result.bytes, &full);
    // A serial port was opened by the write itself, a network link by sendMessage; start
    // brings the rest (logging, timers, the view) as for an explicit open.
    if (!wasOpen)
        startAfterWrite(m_settings.mode == SerialPortMode);
    if (accepted)
        return true;
    if (!full.isEmpty())
        return refuse(tr("The connection did not accept the command. %1").arg(full));
    return refuse(tr("The connection did not accept the command."));
}

bool SerialPortWidget::sendSequenceBytes(const QByteArray &bytes)
{
    if (transferActive() || !portIsOpen())
        return false;
    if (!sendMessage(bytes))
        return false;
    echoSent(bytes);
    return true;
}

bool SerialPortWidget::sendScriptBytes(const QByteArray &bytes, QString *error)
{
    if (transferActive() && !mayDisturbPort(TxActor::Script, Disturb::SendData, error))
        return false;
    if (!portIsOpen()) {
        if (error)
            *error = tr("The connection is not open.");
        return false;
    }
    QString full;
    if (!sendMessage(bytes, &full)) {
        if (error) {
            *error = full.isEmpty() ? tr("The connection did not accept the data.")
                                    : tr("The connection did not accept the data. %1").arg(full);
        }
        return false;
    }
    echoSent(bytes);
    return true;
}

bool SerialPortWidget::sendAutoReply(const QByteArray &bytes, const QString &peer)
{
    if (transferActive())
        return false;
    // With a peer the reply goes to that client or UDP peer; without one to the last UDP
    // sender, or to every client of a TCP server.
    const qint64 written =
        writeRaw(bytes, m_format.DisplaySendMsg, UdpTargetMode::LastSender, peer);
    if (written >= 1 && m_format.DisplaySendMsg)
        displayPortBuffer();
    return written >= 1;
}

bool SerialPortWidget::ensurePortOpenForSend(QString *error)
{
    if (!portIsOpen())
        start();
    if (portIsOpen())
        return true;
    if (error) {
        *error = m_settings.mode == TcpClientMode || m_settings.mode == Rfc2217ClientMode
                     ? tr("Connecting... try again once the connection is up.")
                     : tr("The connection is not open.");
    }
    return false;
}

// ---- typing into the receive view ----

bool SerialPortWidget::terminalPassthroughReady() const
{
    return m_controller->isOpen(m_settings.mode) && !transferActive();
}

QByteArray SerialPortWidget::encodeTerminalText(const QString &text)
{
    if (text.isEmpty())
        return {};
    const WireTextCodecRegistry::EncodeResult encoded =
        WireTextCodecRegistry::encode(text, m_format.SendEncoding);
    if (!encoded.ok) {
        showMessage(encoded.error, 10000);
        return {};
    }
    return encoded.bytes;
}

void SerialPortWidget::echoTerminalInput(const QByteArray &bytes)
{
    if (!m_format.LocalEcho || bytes.isEmpty())
        return;
    // Shown at once and never counted, recorded or logged: the write did all of that.
    rxData piece;
    piece.time = QDateTime::currentDateTime();
    piece.dir = TxDirection;
    piece.data = bytes;
    piece.flag = true;
    enqueue(piece);
    displayPortBuffer();
}

void SerialPortWidget::typeIntoTerminal(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (sendMessage(bytes))
        echoTerminalInput(bytes);
    ui->textBrowser->moveCursor(QTextCursor::End);
}

bool SerialPortWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->textBrowser) {
        if (event->type() == QEvent::KeyPress) {
            // The view pages with the space bar itself, so a typed space is taken here;
            // Ctrl+Space and other chords stay the view's (it swallows them unsent).
            const auto *key = static_cast<QKeyEvent *>(event);
            const Qt::KeyboardModifiers others =
                key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
            if (key->key() == Qt::Key_Space && others == Qt::NoModifier &&
                terminalPassthroughReady() && m_format.SendMsgFormat == TextFormat) {
                const QByteArray bytes = encodeTerminalText(key->text());
                if (!bytes.isEmpty()) {
                    typeIntoTerminal(bytes);
                    return true;
                }
            }
        } else if (event->type() == QEvent::FocusIn) {
            // Tabbing into the view puts the cursor where typed bytes will show.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) &&
                !ui->textBrowser->textCursor().hasSelection())
                ui->textBrowser->moveCursor(QTextCursor::End);
        }
        return QMainWindow::eventFilter(watched, event);
    }

    const bool leftRelease = event->type() == QEvent::MouseButtonRelease &&
                             static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    if (m_autoReplyBadge && watched == m_autoReplyBadge && leftRelease) {
        // The badge is the way to the rules it announces.
        emit autoReplyEditRequested();
        return true;
    }
    if (m_bridgeBadgeBar && watched == m_bridgeBadgeBar && leftRelease) {
        // The close control hides until asked for, so a stray click cannot end a bridge.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_bridgeBadgeBar->rect().contains(mouse->position().toPoint())) {
            if (m_bridgeBadgeCloseButton)
                m_bridgeBadgeCloseButton->setVisible(!m_bridgeBadgeCloseButton->isVisible());
            return true;
        }
    }
    if (filterControlLineEvent(watched, event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void SerialPortWidget::keyPressEvent(QKeyEvent *event)
{
    // Keys the receive view does not use itself come here; in the text send format they
    // go straight to the connection.
    if (ui->textBrowser->hasFocus() && terminalPassthroughReady() &&
        m_format.SendMsgFormat == TextFormat) {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        typeIntoTerminal(
            enter ? MessageCodec::terminalEnterBytes(_tagLineEndingMode(m_format.TerminalEnterMode))
                  : encodeTerminalText(event->text()));
    }
    QMainWindow::keyPressEvent(event);
}

void SerialPortWidget::keyReleaseEvent(QKeyEvent *event)
{
    QMainWindow::keyReleaseEvent(event);
}
