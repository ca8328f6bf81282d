// Port services for bridges, relays and the live console: the four interfaces and the
// bridge-facing members, and the arbitration every writer consults while a file
// transfer owns the port.
#include "terminal/serialportwidget.h"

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

// ---- the interfaces: each refuses until the port services exist ----

qint64 SerialPortWidget::writeBytes(const QByteArray &bytes, const QString &origin)
{
    Q_UNUSED(bytes);
    Q_UNUSED(origin);
    return 0;
}

qint64 SerialPortWidget::pendingBytes() const
{
    return 0;
}

bool SerialPortWidget::isOpen() const
{
    return false;
}

void SerialPortWidget::setReadThrottled(bool on)
{
    Q_UNUSED(on);
}

bool SerialPortWidget::supportsThrottle() const
{
    return false;
}

bool SerialPortWidget::applySerialConfig(const QJsonObject &config)
{
    Q_UNUSED(config);
    return false;
}

bool SerialPortWidget::setControlLine(Rfc2217ServerSession::Line line, bool on)
{
    Q_UNUSED(line);
    Q_UNUSED(on);
    return false;
}

quint8 SerialPortWidget::modemState() const
{
    return 0;
}

QObject *SerialPortWidget::eventSource()
{
    return this;
}

QString SerialPortWidget::consolePortKey() const
{
    return {};
}

QJsonObject SerialPortWidget::consoleSnapshot() const
{
    return {};
}

void SerialPortWidget::setConsoleCapture(bool on)
{
    Q_UNUSED(on);
}

bool SerialPortWidget::consoleWriteBytes(const QByteArray &bytes, QString *errorCode)
{
    Q_UNUSED(bytes);
    Q_UNUSED(errorCode);
    return false;
}

bool SerialPortWidget::consoleWriteText(const QString &text, _tagLineEndingMode lineEnding,
                                        QString *errorCode, QString *message)
{
    Q_UNUSED(text);
    Q_UNUSED(lineEnding);
    Q_UNUSED(errorCode);
    Q_UNUSED(message);
    return false;
}

bool SerialPortWidget::consoleOpenPort(QString *message)
{
    Q_UNUSED(message);
    return false;
}

bool SerialPortWidget::consoleClosePort()
{
    return false;
}

bool SerialPortWidget::consoleApplyConfig(const QJsonObject &config, QString *errorCode,
                                          QString *message)
{
    Q_UNUSED(config);
    Q_UNUSED(errorCode);
    Q_UNUSED(message);
    return false;
}

// ---- bridge-facing members ----

qint64 SerialPortWidget::bridgeWriteBytes(const QByteArray &bytes, bool echo, UdpTargetMode mode,
                                          const QString &peer)
{
    Q_UNUSED(bytes);
    Q_UNUSED(echo);
    Q_UNUSED(mode);
    Q_UNUSED(peer);
    return 0;
}

bool SerialPortWidget::bridgeSetControlLine(BridgeLine line, bool on)
{
    Q_UNUSED(line);
    Q_UNUSED(on);
    return false;
}

quint8 SerialPortWidget::bridgeModemState() const
{
    return 0;
}

bool SerialPortWidget::bridgeApplySerialConfig(const QJsonObject &config)
{
    Q_UNUSED(config);
    return false;
}

quint64 SerialPortWidget::bridgeForwardRfc2217(const Rfc2217Codec::Event &request, QString *error)
{
    Q_UNUSED(request);
    Q_UNUSED(error);
    return 0;
}

bool SerialPortWidget::bridgeSupportsThrottle() const
{
    return false;
}

void SerialPortWidget::setBridgeReadThrottled(bool on)
{
    Q_UNUSED(on);
}

qint64 SerialPortWidget::pendingWriteBytes() const
{
    return 0;
}

void SerialPortWidget::setBridgeActive(bool active, FanoutMode fanout,
                                       const QStringList &allowedPeers)
{
    Q_UNUSED(active);
    Q_UNUSED(fanout);
    Q_UNUSED(allowedPeers);
}

void SerialPortWidget::setBridgeBadge(const QString &text, const QStringList &users)
{
    Q_UNUSED(text);
    Q_UNUSED(users);
}

QStringList SerialPortWidget::connectedPeers() const
{
    return {};
}

void SerialPortWidget::emitConsoleTraffic(const QByteArray &bytes, int direction,
                                          const QString &peer)
{
    Q_UNUSED(bytes);
    Q_UNUSED(direction);
    Q_UNUSED(peer);
}
