#pragma once

#include "bridge/bridge_endpoint.h"
#include "bridge/rfc2217_server_session.h"
#include "port/port_settings.h"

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
