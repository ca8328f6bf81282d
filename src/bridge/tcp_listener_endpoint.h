#pragma once

#include "bridge/bridge_endpoint.h"
#include "port/multiclientserver.h"

// The built-in TCP listener end of a bridge: a multi-client server on a TCP port of its
// own, owned by the end. What a client sends becomes `tapped` with the client's key;
// writes go to one client or to all. It listens on the loopback address unless told to
// listen on every interface. The owner opens and closes it; a link never does.
class TcpListenerEndpoint : public BridgeEndpoint
{
    Q_OBJECT // for its own translation context; no signals or slots of its own

        public : explicit TcpListenerEndpoint(quint16 listenPort, QObject *parent = nullptr);

    quint16 listenPort() const { return m_listenPort; }
    // Every interface (IPv4 and IPv6) instead of 127.0.0.1 only; takes effect at the next
    // ensureOpen() that starts listening.
    void setListenAllInterfaces(bool on) { m_listenAllInterfaces = on; }
    bool listenAllInterfaces() const { return m_listenAllInterfaces; }
    // Fan-out among the clients and the address allowlist; the server applies both.
    void applyTuning(FanoutMode mode, const QStringList &allowedPeers);
    // Stops listening and drops every client; the next failure to listen is reported again.
    void close();
    const MultiClientServer &server() const { return m_server; }

    bool hasMultiplePeers() const override { return true; }
    bool isTcp() const override { return true; }
    bool isTcpClient() const override { return false; }
    bool isSerial() const override { return false; }
    bool isAvailable() const override { return true; }
    QStringList connectedPeers() const override;
    QString displayName() const override;
    void ensureOpen() override;
    qint64 writeTransport(const QByteArray &bytes, bool display, const QString &peer) override;
    qint64 pendingBytes() const override;
    bool isOpen() const override;
    bool hasRecipients() const override;
    void setReadThrottled(bool on) override;
    bool supportsThrottle() const override { return true; }

private:
    MultiClientServer m_server;
    quint16 m_listenPort;
    bool m_listenErrorReported = false;
    bool m_listenAllInterfaces = false;
};
