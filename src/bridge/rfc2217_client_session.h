#pragma once

#include "bridge/bridge_rfc2217.h"
#include "port/port_settings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <functional>

// The client side of RFC 2217 for a pane that reaches a remote serial port over TCP:
// negotiates the COM-PORT-OPTION, falls back to plain Telnet or transparent TCP,
// pushes the pane's line settings, records what the server confirms and forwards
// requests of bridged clients by id. No I/O and no timers: every call returns the
// bytes to send, and the owner runs the 3000 ms negotiation timer.
class Rfc2217ClientSession
{
    Q_DECLARE_TR_FUNCTIONS(Rfc2217ClientSession)

public:
    enum class State : qint32 {
        Negotiating = 0,
        Active = 1,
        PlainTelnet = 2,
        TransparentTcp = 3,
    };

    // A request sent and not yet answered.
    struct Outstanding
    {
        Rfc2217Codec::Event::Type type = Rfc2217Codec::Event::Type::BaudRate;
        quint64 id = 0; // 0: the session's own request
        bool query = false;
        quint32 value = 0;
        bool on = false;
        qint64 sentAtMs = 0;
    };

    struct ForwardedAnswer
    {
        quint64 id = 0;
        Rfc2217Codec::Event event;
    };

    struct Outcome
    {
        QByteArray toRemote;
        QByteArray data;
        QString message;
        bool settled = false;
        QList<ForwardedAnswer> answers;
    };

    // Requests kept while waiting for their answers; more push out the oldest.
    static constexpr int kMaxOutstanding = 64;
    // The session's own requests that stay unanswered this long are forgotten.
    static constexpr qint64 kOwnRequestLifetimeMs = 10000;

    Rfc2217ClientSession();

    qint64 nowMs() const;
    // Replaces the session's clock (tests drive time through it); an empty
    // function restores the monotonic clock.
    void setClock(std::function<qint64()> clock);

    void reset();
    QByteArray begin();
    QByteArray encodePayload(const QByteArray &bytes) const;
    Outcome receive(const QByteArray &bytes);
    Outcome onNegotiationTimeout();
    QByteArray settingsUpdate(const Settings &settings);
    QByteArray breakCommand(bool on);
    quint64 forwardRequest(const Rfc2217Codec::Event &request, QByteArray *bytes);
    void commitForward(quint64 id);
    void withdraw(quint64 id);
    QString remoteSummary() const;

    Rfc2217Codec codec{Rfc2217Codec::Role::Client};
    State state = State::Negotiating;
    int pushedBaudRate = 0;
    int pushedDataBits = 0;
    int pushedParity = -1;
    int pushedStopBits = -1;
    int pushedFlowControl = -1;
    bool pushedDtr = false;
    bool pushedRts = false;
    bool pushedValid = false;
    QString remoteSignature;
    int remoteBaudRate = 0;
    int remoteDataBits = 0;
    int remoteParity = -1;
    int remoteStopBits = -1;
    int remoteFlowControl = -1;
    bool remoteDtrKnown = false;
    bool remoteDtr = false;
    bool remoteRtsKnown = false;
    bool remoteRts = false;
    bool remoteModemStateKnown = false;
    quint8 remoteModemState = 0;
    bool remoteSeen = false;
    bool signatureSent = false;
    bool remoteQueried = false;
    QList<Outstanding> outstanding;
    quint64 nextRequestId = 1;

private:
    void recordResponse(const Rfc2217Codec::Event &reply, QString *message);
    void expectAnswer(Rfc2217Codec::Event::Type type, quint64 id, bool query, quint32 value,
                      bool on);
    void dropExpired();
    quint64 matchAnswer(const Rfc2217Codec::Event &reply);

    QElapsedTimer m_elapsed;
    std::function<qint64()> m_clock;
};
