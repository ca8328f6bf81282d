#pragma once

#include <QByteArray>
#include <QString>

// The two plain interfaces through which a bridge direction touches an end: it writes
// into a BridgeSink and pauses the reading of a BridgeSource. Bridge ends, port panes and
// the relay's ends implement them. No object model and no state of their own.

// The write side of an end.
class BridgeSink
{
public:
    virtual ~BridgeSink() = default;
    // Hands bytes to the end for sending, to one remote client of the end (`peer`, a peer
    // key) or, with an empty peer, to all its recipients. Returns the bytes accepted;
    // 0 or less means refused.
    virtual qint64 writeBytes(const QByteArray &bytes, const QString &peer) = 0;
    // Bytes accepted but not yet sent.
    virtual qint64 pendingBytes() const = 0;
    // The end can send now.
    virtual bool isOpen() const = 0;
    // Someone is attached to receive what is written. An end that can be open with nobody
    // attached (a TCP server without clients) says no, so a flow drops instead of queueing.
    virtual bool hasRecipients() const { return true; }
};

// The read side of an end.
class BridgeSource
{
public:
    virtual ~BridgeSource() = default;
    // Stops (true) or resumes (false) reading from the end's transport, so that its sender
    // is slowed by the transport's own flow control.
    virtual void setReadThrottled(bool on) = 0;
    // Pausing has an effect on this end.
    virtual bool supportsThrottle() const = 0;
};
