#pragma once

#include "bridge/bridge_endpoint.h"
#include "bridge/bridge_flow.h"
#include "bridge/rfc2217_server_session.h"
#include "port/port_settings.h"
#include "port/send_queue.h"

#include <QJsonObject>

// A port that a relay can drive: written and paused as a bridge end, and configured,
// switched and asked for its modem lines as an RFC 2217 server would. Port panes
// implement it.
class RelayPort : public BridgeSink, public BridgeSource
{
public:
    // A copy of the port's current connection settings.
    virtual Settings settings() const = 0;
    // Applies serial parameters given as JSON ("baud_rate", "data_bits", "parity",
    // "stop_bits", "flow_control"); false when nothing was applied.
    virtual bool applySerialConfig(const QJsonObject &config) = 0;
    // Sets DTR, RTS or Break on the port; false when refused.
    virtual bool setControlLine(Rfc2217ServerSession::Line line, bool on) = 0;
    // The modem-state byte in the RFC 2217 MODEMSTATE layout (CTS 0x10, DSR 0x20,
    // RI 0x40, DCD 0x80).
    virtual quint8 modemState() const = 0;
};

class RelayTransport;

// Carries one serial port over a relay on the computer that owns the port, as the RFC 2217
// server of the remote computer's pane: applies the remote side's settings and line
// requests to the port, hands payload to it, sends what the port receives back with 0xFF
// doubled, and reports modem-line changes. Both directions run through a BridgeFlow, so a
// slow relay throttles the port instead of growing a queue. No signals, no timers, no
// clock: the owner feeds bytes and "now" (ms since the Unix epoch) and ticks it by
// nextTimeoutMs().
class RelaySession
{
public:
    // The relay as a bridge end: the port-to-cloud flow writes into it, and it is the
    // (never throttled) source of the cloud-to-port flow.
    class CloudEndpoint : public BridgeSink, public BridgeSource
    {
    public:
        explicit CloudEndpoint(RelayTransport *transport) : m_transport(transport) {}
        // Sends the bytes 0xFF-doubled, in pieces whose encoding is one relay message
        // (a doubled 0xFF never cut); stops at the first piece not taken whole and returns
        // the unencoded bytes that went, so the flow keeps the rest.
        qint64 writeBytes(const QByteArray &bytes, const QString &origin) override;
        qint64 pendingBytes() const override;
        bool isOpen() const override;
        void setReadThrottled(bool) override {}
        bool supportsThrottle() const override { return false; }

    private:
        RelayTransport *m_transport = nullptr;
    };

    // The largest relay message a piece of payload is encoded into.
    static constexpr int kMaxMessageBytes = 8192;
    // What the cloud-to-port queue holds for a port slower than the guest: the limit every
    // connection's send queue has.
    static constexpr qint64 kCloudQueueBytes = kSendQueueLimitBytes;
    // What the cloud-to-port flow lets the port hold unwritten before it waits.
    static constexpr qint64 kPortPendingBytes = 256 * 1024;

    RelaySession(RelayPort *port, RelayTransport *transport);

    void start(qint64 nowMs);
    void fromCloud(const QByteArray &bytes, qint64 nowMs);
    void fromPort(const QByteArray &bytes, qint64 nowMs);
    void tick(qint64 nowMs);
    void pollModemState(qint64 nowMs);
    int nextTimeoutMs(qint64 nowMs) const;
    void finish(qint64 nowMs);

    bool isStarted() const { return m_started; }
    bool isSuspended() const;
    QString suspendReason() const;
    const BridgeFlow &cloudToPort() const { return m_cloudToPort; }
    const BridgeFlow &portToCloud() const { return m_portToCloud; }

private:
    bool modemPollArmed() const;

    RelayPort *m_port = nullptr;
    RelayTransport *m_transport = nullptr;
    CloudEndpoint m_cloud;
    Rfc2217ServerSession m_server;
    BridgeFlow m_cloudToPort;
    BridgeFlow m_portToCloud;
    bool m_started = false;
};
