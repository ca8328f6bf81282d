#pragma once

#include "bridge/bridge_rfc2217.h"
#include "port/port_settings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

#include <functional>
#include <limits>

// Sends a client NOTIFY-MODEMSTATE only when its masked modem state changes. Polled
// by its owner every 250 ms; the owner reads the port's modem byte and sends what
// report() returns. Holds no timer and knows nothing of the port.
class Rfc2217ModemReporter
{
public:
    static constexpr qint64 kPollIntervalMs = 250;

    void reset();
    int nextTimeoutMs(qint64 nowMs) const;
    QByteArray report(const Rfc2217Codec &codec, quint8 modemState, qint64 nowMs);

    QByteArray lastSent;
    qint64 nextPollAtMs = std::numeric_limits<qint64>::min();
};

// The server side of RFC 2217 for one client: turns the client's requests into the
// serial settings (as JSON) and control-line actions to apply, and builds the
// confirmations. Opens and writes nothing: the caller applies the changes to its
// port and sends the reply bytes.
class Rfc2217ServerSession
{
public:
    enum class Line : qint32 { Dtr = 0, Rts = 1, Break = 2 };

    struct ControlAction
    {
        Line line = Line::Dtr;
        bool on = false;
    };

    struct Outcome
    {
        QByteArray reply;
        QByteArray data;
        QJsonObject config;
        QList<ControlAction> actions;
    };

    // Applies one request's settings and line actions to the served port and
    // returns the port's settings afterwards, so a confirmation tells the client
    // what is really in effect (a refused baud rate is confirmed as the old one).
    using Applier =
        std::function<Settings(const QJsonObject &config, const QList<ControlAction> &actions)>;

    Rfc2217ServerSession();

    void reset();
    static Outcome apply(const Rfc2217Codec::Event &request, const Settings &current);
    // One received chunk. Each request that changes something goes through
    // `applier` at once and is confirmed from the settings it returns; queries are
    // answered from the settings as they stand after the requests before them.
    // The outcome's config and actions report what the client asked for; they have
    // already been handed to the applier. Without an applier nothing is applied
    // and every request is confirmed from `current`.
    Outcome receive(const QByteArray &bytes, const Settings &current, const Applier &applier);
    // The reply to a request as the served port stands in `after`: a setting or a
    // line level is confirmed as a query of it would be answered.
    static QByteArray confirmationOf(const Rfc2217Codec::Event &request, const Settings &after);
    static QByteArray confirmationFor(const Rfc2217Codec::Event &answer);

    Rfc2217Codec codec{Rfc2217Codec::Role::Server};
    Rfc2217ModemReporter modemReporter;
};
