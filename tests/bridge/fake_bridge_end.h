#pragma once

#include "bridge/bridge_endpoint.h"

#include <QStringList>

// A bridge end the test sets up as it likes (open, recipients, several peers, pending
// bytes, whether it takes writes) that records what it is given: every transport write
// as "bytes|display|peer" and every pause and release of its reading.
class FakeBridgeEnd : public BridgeEndpoint
{
public:
    explicit FakeBridgeEnd(const QString &name, QObject *parent = nullptr)
        : BridgeEndpoint(parent), name(name)
    {}

    qint64 writeTransport(const QByteArray &bytes, bool display, const QString &peer) override
    {
        if (!accepts)
            return 0;
        writes << QStringLiteral("%1|%2|%3")
                      .arg(QString::fromLatin1(bytes))
                      .arg(display ? QStringLiteral("shown") : QStringLiteral("hidden"))
                      .arg(peer);
        received += bytes;
        return bytes.size();
    }
    bool hasMultiplePeers() const override { return multiplePeers; }
    bool isTcp() const override { return multiplePeers; }
    bool isTcpClient() const override { return false; }
    bool isSerial() const override { return !multiplePeers; }
    bool isAvailable() const override { return available; }
    QStringList connectedPeers() const override { return peers; }
    QString displayName() const override { return name; }
    void ensureOpen() override
    {
        ++openRequests;
        open = true;
    }
    qint64 pendingBytes() const override { return pending; }
    bool isOpen() const override { return open; }
    bool hasRecipients() const override { return recipients; }
    void setReadThrottled(bool on) override { throttleCalls << on; }
    bool supportsThrottle() const override { return throttles; }

    // Bytes arriving from outside, as the real ends announce them.
    void receive(const QByteArray &bytes, const QString &peer = QString())
    {
        emit tapped(bytes, peer);
    }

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
    QList<bool> throttleCalls;
};
