#include "bridge/bridge_endpoint.h"

BridgeEndpoint::BridgeEndpoint(QObject *parent) : QObject(parent) {}

qint64 BridgeEndpoint::writeBytes(const QByteArray &bytes, const QString &peer)
{
    if (!rfc2217Payload)
        return writeTransport(bytes, showInDisplay, peer);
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
