#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>

// Telnet option negotiation and the COM-PORT-OPTION (option 44) of RFC 2217 as a
// byte codec. The owner feeds it what the TCP peer sent and gets back the serial
// payload, the decoded COM-PORT-OPTION messages and the negotiation answers to send.
// No I/O and no timers; a plain copyable value, one per connection.
class Rfc2217Codec
{
public:
    enum class Role : qint32 { Server = 0, Client = 1 };

    // One decoded COM-PORT-OPTION request, answer or notification.
    struct Event
    {
        enum class Type : qint32 {
            BaudRate = 0,
            DataSize = 1,
            Parity = 2,
            StopSize = 3,
            FlowControl = 4,
            Break = 5,
            Dtr = 6,
            Rts = 7,
            Purge = 8,
            Signature = 9,
            LineState = 10,
            ModemState = 11,
        };

        Type type = Type::BaudRate;
        quint32 value = 0;
        bool on = false;
        bool query = false;
        QByteArray payload;
        quint8 command = 0;
        bool fromServer = false;
    };

    // Longest subnegotiation body kept. A signature, the longest legitimate
    // message, is far shorter; a longer body is dropped when its IAC SE arrives,
    // so a peer that never closes an SB cannot grow the buffer without bound.
    static constexpr int kMaxSubnegotiation = 4096;

    explicit Rfc2217Codec(Role role = Role::Server);

    void reset();
    QByteArray greeting();
    QByteArray decode(const QByteArray &in, QList<Event> *events, QByteArray *replies);
    QByteArray modemStateNotification(quint8 state) const;

    static QByteArray encodePayload(const QByteArray &bytes);
    static QByteArray clientRequest(quint8 command, const QByteArray &payload);
    static QByteArray serverResponse(quint8 command, const QByteArray &payload);
    static QByteArray baudRatePayload(quint32 baud);
    static QByteArray serverGreeting();
    static QByteArray clientGreeting();
    static int parityToWire(int parity);
    static int stopSizeToWire(int stopBits);
    static int flowControlToWire(int flow);
    static int controlLineToWire(Event::Type type, bool on);

    Role role;
    qint32 state = 0;
    quint8 verb = 0;
    QByteArray subnegotiationBuffer;
    bool comPortActive = false;
    // How often the option became active: a reader that compares it before and after a
    // decode sees an agreement that the same piece of bytes withdrew again.
    quint32 comPortAgreements = 0;
    bool telnetSeen = false;
    quint8 modemStateMask = 0;
    QHash<quint8, bool> remoteOptions;
    QHash<quint8, bool> localOptions;

private:
    void answerNegotiation(QByteArray *out, QHash<quint8, bool> *said, quint8 option, bool accept,
                           quint8 yes, quint8 no);
    void handleSubnegotiation(const QByteArray &body, QList<Event> *events);
    void negotiate(quint8 option, QByteArray *replies);
};

Q_DECLARE_METATYPE(Rfc2217Codec::Event)
