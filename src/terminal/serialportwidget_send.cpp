// The send road: the send button, the send loop, commands, the automation writers, the
// raw writes of bridges and transfers, and typing into the receive terminal.
#include "terminal/serialportwidget.h"

void SerialPortWidget::on_sendButton_clicked() {}

QByteArray SerialPortWidget::encodeSendData(QString text)
{
    Q_UNUSED(text);
    return {};
}

bool SerialPortWidget::sendMessage(QByteArray bytes)
{
    Q_UNUSED(bytes);
    return false;
}

qint64 SerialPortWidget::writeRaw(const QByteArray &bytes, bool echo, UdpTargetMode udpTarget,
                                  const QString &peer)
{
    Q_UNUSED(bytes);
    Q_UNUSED(echo);
    Q_UNUSED(udpTarget);
    Q_UNUSED(peer);
    return 0;
}

void SerialPortWidget::noteTxAccepted(const QByteArray &bytes, const QString &peer,
                                      bool tapWithPeer)
{
    Q_UNUSED(bytes);
    Q_UNUSED(peer);
    Q_UNUSED(tapWithPeer);
}

void SerialPortWidget::onSendData() {}

void SerialPortWidget::on_autoSendBox_clicked() {}

void SerialPortWidget::setSendText(const QString &text, bool hex)
{
    Q_UNUSED(text);
    Q_UNUSED(hex);
}

bool SerialPortWidget::sendCommand(const Command &command, QString *error)
{
    Q_UNUSED(command);
    Q_UNUSED(error);
    return false;
}

bool SerialPortWidget::sendSequenceBytes(const QByteArray &bytes)
{
    Q_UNUSED(bytes);
    return false;
}

bool SerialPortWidget::sendScriptBytes(const QByteArray &bytes, QString *error)
{
    Q_UNUSED(bytes);
    Q_UNUSED(error);
    return false;
}

bool SerialPortWidget::sendAutoReply(const QByteArray &bytes, const QString &peer)
{
    Q_UNUSED(bytes);
    Q_UNUSED(peer);
    return false;
}

bool SerialPortWidget::ensurePortOpenForSend(QString *error)
{
    Q_UNUSED(error);
    return false;
}

bool SerialPortWidget::terminalPassthroughReady() const
{
    return false;
}

QByteArray SerialPortWidget::encodeTerminalText(const QString &text)
{
    Q_UNUSED(text);
    return {};
}

void SerialPortWidget::echoTerminalInput(const QByteArray &bytes)
{
    Q_UNUSED(bytes);
}

bool SerialPortWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (filterControlLineEvent(watched, event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void SerialPortWidget::keyPressEvent(QKeyEvent *event)
{
    QMainWindow::keyPressEvent(event);
}

void SerialPortWidget::keyReleaseEvent(QKeyEvent *event)
{
    QMainWindow::keyReleaseEvent(event);
}
