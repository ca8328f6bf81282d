/*
 * Plays a bridge end from memory: what the bridge asks is answered from public fields the test
 * sets, and what the bridge calls is kept in lists and counters for the test to compare. Traffic
 * towards the bridge runs the other way, through small methods that emit the signals of the base
 * class when the test wants them. The open state, the serial settings and the line levels are
 * held, so a later question from the bridge sees the effect of its earlier calls.
 */
#pragma once

#include "bridge/bridge_endpoint.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

// A bridge end the test sets up as it likes (open, recipients, several peers, TCP or
// serial, pending bytes, whether it takes writes, its serial settings and which of them
// it refuses, a remote serial port behind it) that records what it is given: every
// transport write as "bytes|display|peer" (and as raw bytes in `wire`), every pause and
// release of its reading, applied settings, line changes and forwarded requests.
class FakeBridgeEnd : public BridgeEndpoint
{
public:
    explicit FakeBridgeEnd(const QString &name, QObject *parent = nullptr)
        : BridgeEndpoint(parent), name(name)
    {}

    qint64 writeTransport(const QByteArray &bytes, bool display, const QString &peer) override
    {
        // A refused write returns 0 and leaves no record. An accepted one is taken whole, so the
        // result is 0 or the full size, never a part.
        if (!accepts)
            return 0;
        writes << QStringLiteral("%1|%2|%3")
                      .arg(QString::fromLatin1(bytes))
                      .arg(display ? QStringLiteral("shown") : QStringLiteral("hidden"))
                      .arg(peer);
        // `received` runs the bytes for all peers together in call order, while `wire` keeps each
        // write apart so that wireTo() can pick by peer.
        received += bytes;
        wire.append({bytes, display, peer});
        return bytes.size();
    }
    bool hasMultiplePeers() const override { return multiplePeers; }
    // Several peers or the client role imply TCP even with `tcp` off, and serial is whatever is
    // left, so an untouched fake is a serial end.
    bool isTcp() const override { return multiplePeers || tcp || tcpClient; }
    bool isTcpClient() const override { return tcpClient; }
    bool isSerial() const override { return !isTcp(); }
    bool isAvailable() const override { return available; }
    QStringList connectedPeers() const override { return peers; }
    QString displayName() const override { return name; }
    void ensureOpen() override
    {
        // Counted even when the end is already open, so a test can tell repeated requests from
        // one.
        ++openRequests;
        open = true;
    }
    qint64 pendingBytes() const override { return pending; }
    bool isOpen() const override { return open; }
    bool hasRecipients() const override { return recipients; }
    void setReadThrottled(bool on) override { throttleCalls << on; }
    bool supportsThrottle() const override { return throttles; }

    Settings settings() const override { return serial; }
    void applySerialConfig(const QJsonObject &config) override
    {
        // Recorded before refusals are looked at, so `configs` also holds the keys that take no
        // effect.
        configs << config;
        // A text outside the table gives 0, the same as "none".
        static const QHash<QString, int> kParity{
            {"none", 0}, {"even", 2}, {"odd", 3}, {"space", 4}, {"mark", 5}};
        static const QHash<QString, int> kFlow{{"none", 0}, {"rtscts", 1}, {"xonxoff", 2}};
        for (auto it = config.constBegin(); it != config.constEnd(); ++it) {
            // A refused key keeps its old value while the other keys of the object still apply. No
            // signal tells of it; the caller finds out by reading settings() back.
            if (refused.contains(it.key()))
                continue;
            // Stop bits are held as codes: 2 stays 2, 1.5 becomes 3, and every other number
            // becomes 1.
            if (it.key() == QLatin1String("baud_rate"))
                serial.baudRate = it.value().toInt();
            else if (it.key() == QLatin1String("data_bits"))
                serial.dataBits = it.value().toInt();
            else if (it.key() == QLatin1String("parity"))
                serial.parity = kParity.value(it.value().toString());
            else if (it.key() == QLatin1String("stop_bits"))
                serial.stopBits = it.value().toDouble() == 2.0   ? 2
                                  : it.value().toDouble() == 1.5 ? 3
                                                                 : 1;
            else if (it.key() == QLatin1String("flow_control"))
                serial.flowControl = kFlow.value(it.value().toString());
        }
    }
    void setControlLine(Rfc2217ServerSession::Line line, bool on) override
    {
        // Indexed by the enum value, so the names must stay in the order of Line.
        static const char *const kNames[] = {"DTR", "RTS", "Break"};
        lineChanges << QStringLiteral("%1 %2").arg(kNames[int(line)], on ? "on" : "off");
        // A break is only noted in `lineChanges`, as the settings have no field for it here.
        if (line == Rfc2217ServerSession::Line::Dtr)
            serial.dtrOn = on;
        else if (line == Rfc2217ServerSession::Line::Rts)
            serial.rtsOn = on;
    }
    quint8 modemState() const override
    {
        ++modemReads;
        return modem;
    }
    bool isRemoteSerial() const override { return remoteSerial; }
    quint64 forwardRfc2217(const Rfc2217Codec::Event &request, QString *reason) override
    {
        // A refusal returns ticket 0 and records nothing. Real tickets start at 1, so 0 cannot be
        // mistaken for one.
        if (!forwardRefusal.isEmpty()) {
            if (reason)
                *reason = forwardRefusal;
            return 0;
        }
        forwarded << request;
        return nextTicket++;
    }
    void withdrawRfc2217(quint64 ticket) override { withdrawn << ticket; }

    // Bytes arriving from outside, as the real ends announce them.
    void receive(const QByteArray &bytes, const QString &peer = QString())
    {
        emit tapped(bytes, peer);
    }
    void arrive(const QString &peer) { emit peerArrived(peer); }
    void leave(const QString &peer) { emit peerLost(peer); }
    void answer(quint64 ticket, const Rfc2217Codec::Event &event)
    {
        emit remoteAnswered(ticket, event);
    }
    // Changes the settings as the user would, and says so.
    void changeSettings(const Settings &s)
    {
        // Stored before the signal, so a slot that calls settings() already reads the new values.
        serial = s;
        emit settingsChanged();
    }
    // Everything written to `peer` (all peers with a null text), joined.
    QByteArray wireTo(const QString &peer = QString()) const
    {
        QByteArray out;
        for (const Write &w : wire) {
            // Null and empty differ here: a null `peer` matches every write, an empty but non-null
            // one matches just the writes made without a peer.
            if (peer.isNull() || w.peer == peer)
                out += w.bytes;
        }
        return out;
    }
    void clearWire()
    {
        // Clears the three records of writes only; throttle calls, configs, line changes and
        // forwarded requests stay.
        wire.clear();
        writes.clear();
        received.clear();
    }

    struct Write
    {
        QByteArray bytes;
        bool display = false;
        QString peer;
    };

    QString name;
    bool open = true;
    bool recipients = true;
    bool multiplePeers = false;
    bool available = true;
    bool throttles = true;
    bool accepts = true;
    qint64 pending = 0;
    int openRequests = 0;
    QStringList peers;
    QStringList writes;
    QByteArray received;
    QList<Write> wire;
    QList<bool> throttleCalls;
    bool tcp = false;
    bool tcpClient = false;
    bool remoteSerial = false;
    Settings serial = defaultSerial();
    QSet<QString> refused;
    quint8 modem = 0;
    // Counted through a const getter, hence mutable.
    mutable int modemReads = 0;
    QString forwardRefusal;
    quint64 nextTicket = 1;
    QList<QJsonObject> configs;
    QStringList lineChanges;
    QList<Rfc2217Codec::Event> forwarded;
    QList<quint64> withdrawn;

    static Settings defaultSerial()
    {
        Settings s;
        s.baudRate = 19200;
        s.dataBits = 8;
        s.parity = 0;
        s.stopBits = 1;
        s.flowControl = 0;
        s.dtrOn = true;
        s.rtsOn = true;
        return s;
    }
};
