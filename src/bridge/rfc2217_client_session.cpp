/*
 * Runs the client side of an RFC 2217 session as a state machine that produces bytes and leaves
 * the sending to its caller. begin() resets everything and returns the greeting; receive() then
 * decodes what arrives until the remote agrees to port control, or onNegotiationTimeout() settles
 * for plain Telnet or raw TCP. Once active, settingsUpdate() sends the changes in the local
 * settings, while forwardRequest() passes on those of a bridged client. Both note the expected
 * replies in one list, where id 0 marks the session's own requests, and receive() uses it to route
 * each reply to whoever asked.
 */
#include "bridge/rfc2217_client_session.h"

namespace {

using Type = Rfc2217Codec::Event::Type;

// COM-PORT-OPTION command codes a client sends.
constexpr quint8 kSignature = 0;
constexpr quint8 kSetBaudRate = 1;
constexpr quint8 kSetDataSize = 2;
constexpr quint8 kSetParity = 3;
constexpr quint8 kSetStopSize = 4;
constexpr quint8 kSetControl = 5;
constexpr quint8 kSetModemStateMask = 11;

// SET-CONTROL values that ask for the current state.
constexpr quint8 kAskFlowControl = 0;
constexpr quint8 kAskBreak = 4;
constexpr quint8 kAskDtr = 7;
constexpr quint8 kAskRts = 10;

// CTS, DSR, RI and DCD changes.
constexpr quint8 kModemStateMask = 0xF0;

QByteArray oneByte(int value)
{
    return QByteArray(1, char(quint8(value)));
}

// Replies of these types carry their state in the on flag and not in value, so matchAnswer has to
// compare a different field for them.
bool isLineType(Type type)
{
    return type == Type::Break || type == Type::Dtr || type == Type::Rts;
}

} // namespace

Rfc2217ClientSession::Rfc2217ClientSession()
{
    m_elapsed.start();
}

// An injected clock takes precedence over the elapsed timer. Both only serve to measure how old a
// request is, so the starting point does not matter.
qint64 Rfc2217ClientSession::nowMs() const
{
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

// Entries already waiting keep the time stamps of the previous clock, so the clock should be set
// before any request is recorded.
void Rfc2217ClientSession::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

// Returns to the state before any negotiation. The values -1 and 0 mean "not known yet".
// nextRequestId is deliberately left alone here: ids keep counting, so one handed out before the
// reset cannot be mistaken for a new request.
void Rfc2217ClientSession::reset()
{
    codec.reset();
    state = State::Negotiating;
    pushedBaudRate = 0;
    pushedDataBits = 0;
    pushedParity = -1;
    pushedStopBits = -1;
    pushedFlowControl = -1;
    pushedDtr = false;
    pushedRts = false;
    pushedValid = false;
    remoteSignature.clear();
    remoteBaudRate = 0;
    remoteDataBits = 0;
    remoteParity = -1;
    remoteStopBits = -1;
    remoteFlowControl = -1;
    remoteDtrKnown = false;
    remoteDtr = false;
    remoteRtsKnown = false;
    remoteRts = false;
    remoteModemStateKnown = false;
    remoteModemState = 0;
    remoteSeen = false;
    signatureSent = false;
    remoteQueried = false;
    outstanding.clear();
}

QByteArray Rfc2217ClientSession::begin()
{
    reset();
    return codec.greeting();
}

// Bytes are escaped in every state but raw TCP, including while negotiation is still open, because
// the remote may turn out to speak Telnet.
QByteArray Rfc2217ClientSession::encodePayload(const QByteArray &bytes) const
{
    if (state == State::TransparentTcp)
        return bytes;
    return Rfc2217Codec::encodePayload(bytes);
}

Rfc2217ClientSession::Outcome Rfc2217ClientSession::receive(const QByteArray &bytes)
{
    Outcome outcome;
    // The remote never spoke Telnet: it is a raw device or socket whose 0xFF bytes
    // are data. Decoding them would drop bytes and swallow everything after FF FA.
    if (state == State::TransparentTcp) {
        outcome.data = bytes;
        return outcome;
    }

    // Compared by count, not by the flag after the decode: an agreement withdrawn within the
    // same piece settles the session as it does when the bytes come one by one.
    const quint32 agreements = codec.comPortAgreements;
    QList<Rfc2217Codec::Event> events;
    // The number of agreements has to be read before this call, which may raise it. Besides the
    // plain data, the codec fills toRemote with bytes the caller has to send back.
    outcome.data = codec.decode(bytes, &events, &outcome.toRemote);

    QString text;
    for (const Rfc2217Codec::Event &event : events) {
        remoteSeen = true;
        recordResponse(event, &text);
        if (event.fromServer) {
            const quint64 id = matchAnswer(event);
            // An id of 0 means that the reply belongs to the session itself or matches nothing, so
            // there is no bridged client to inform.
            if (id != 0)
                outcome.answers.append({id, event});
        }
    }
    // The test is for "not active" and not for "negotiating", so a remote that agrees only after
    // the timeout still moves a plain Telnet session to active. This message replaces any text
    // left by recordResponse.
    if (state != State::Active && codec.comPortAgreements != agreements) {
        state = State::Active;
        outcome.settled = true;
        text = tr("The remote port accepted serial parameter control.");
    }
    outcome.message = text;
    return outcome;
}

Rfc2217ClientSession::Outcome Rfc2217ClientSession::onNegotiationTimeout()
{
    Outcome outcome;
    // A timer that fires after the session has settled changes nothing.
    if (state != State::Negotiating)
        return outcome;
    outcome.settled = true;
    // The two outcomes differ in what can follow. Plain Telnet keeps decoding, so a late agreement
    // still counts; raw TCP bypasses the decoder and lasts until the next reset.
    if (codec.telnetSeen) {
        state = State::PlainTelnet;
        outcome.message =
            tr("The remote does not support serial parameter control; continuing as plain Telnet.");
    } else {
        state = State::TransparentTcp;
        outcome.message = tr("The remote is not an RFC 2217 server; continuing as transparent TCP. "
                             "The handshake bytes may have reached the remote serial line.");
    }
    return outcome;
}

// Returns the requests that bring the remote port in line with the settings, or nothing unless the
// session is active. The values count as pushed as soon as the bytes are built, so the caller must
// send them; a second call with the same settings does not repeat them.
QByteArray Rfc2217ClientSession::settingsUpdate(const Settings &settings)
{
    QByteArray out;
    if (state != State::Active)
        return out;

    if (!signatureSent) {
        out += Rfc2217Codec::clientRequest(kSignature, QByteArrayLiteral("Pelorin"));
        expectAnswer(Type::Signature, 0, true, 0, false);
        // No reply is noted for the mask, unlike for the signature just before it.
        out += Rfc2217Codec::clientRequest(kSetModemStateMask, oneByte(kModemStateMask));
        signatureSent = true;
    }

    // Here the remote port keeps its own parameters: each one is asked for once after a reset and
    // none is set. pushedValid stays untouched, so if nothing was pushed before, switching this
    // option off later sends the full set.
    if (settings.useRemoteSerialConfig) {
        if (remoteQueried)
            return out;
        out += Rfc2217Codec::clientRequest(kSetBaudRate, Rfc2217Codec::baudRatePayload(0));
        out += Rfc2217Codec::clientRequest(kSetDataSize, oneByte(0));
        out += Rfc2217Codec::clientRequest(kSetParity, oneByte(0));
        out += Rfc2217Codec::clientRequest(kSetStopSize, oneByte(0));
        out += Rfc2217Codec::clientRequest(kSetControl, oneByte(kAskFlowControl));
        out += Rfc2217Codec::clientRequest(kSetControl, oneByte(kAskDtr));
        out += Rfc2217Codec::clientRequest(kSetControl, oneByte(kAskRts));
        for (Type type : {Type::BaudRate, Type::DataSize, Type::Parity, Type::StopSize,
                          Type::FlowControl, Type::Dtr, Type::Rts})
            expectAnswer(type, 0, true, 0, false);
        remoteQueried = true;
        return out;
    }

    // The first push after a reset sends everything; later ones only what changed.
    const bool first = !pushedValid;
    if (first || settings.baudRate != pushedBaudRate) {
        out += Rfc2217Codec::clientRequest(
            kSetBaudRate, Rfc2217Codec::baudRatePayload(quint32(settings.baudRate)));
        expectAnswer(Type::BaudRate, 0, false, quint32(settings.baudRate), false);
    }
    if (first || settings.dataBits != pushedDataBits) {
        out += Rfc2217Codec::clientRequest(kSetDataSize, oneByte(settings.dataBits));
        expectAnswer(Type::DataSize, 0, false, quint32(settings.dataBits), false);
    }
    if (first || settings.parity != pushedParity) {
        out += Rfc2217Codec::clientRequest(kSetParity,
                                           oneByte(Rfc2217Codec::parityToWire(settings.parity)));
        expectAnswer(Type::Parity, 0, false, quint32(settings.parity), false);
    }
    if (first || settings.stopBits != pushedStopBits) {
        const int wire = Rfc2217Codec::stopSizeToWire(settings.stopBits);
        // The reply is compared in wire numbering, so the converted value is noted here; for
        // parity and flow control it is the setting's own number.
        out += Rfc2217Codec::clientRequest(kSetStopSize, oneByte(wire));
        expectAnswer(Type::StopSize, 0, false, quint32(wire), false);
    }
    if (first || settings.flowControl != pushedFlowControl) {
        out += Rfc2217Codec::clientRequest(
            kSetControl, oneByte(Rfc2217Codec::flowControlToWire(settings.flowControl)));
        expectAnswer(Type::FlowControl, 0, false, quint32(settings.flowControl), false);
    }
    if (first || settings.dtrOn != pushedDtr) {
        out += Rfc2217Codec::clientRequest(
            kSetControl, oneByte(Rfc2217Codec::controlLineToWire(Type::Dtr, settings.dtrOn)));
        expectAnswer(Type::Dtr, 0, false, 0, settings.dtrOn);
    }
    if (first || settings.rtsOn != pushedRts) {
        out += Rfc2217Codec::clientRequest(
            kSetControl, oneByte(Rfc2217Codec::controlLineToWire(Type::Rts, settings.rtsOn)));
        expectAnswer(Type::Rts, 0, false, 0, settings.rtsOn);
    }
    pushedBaudRate = settings.baudRate;
    pushedDataBits = settings.dataBits;
    pushedParity = settings.parity;
    pushedStopBits = settings.stopBits;
    pushedFlowControl = settings.flowControl;
    pushedDtr = settings.dtrOn;
    pushedRts = settings.rtsOn;
    pushedValid = true;
    return out;
}

// A break is not remembered as a pushed value, so every call produces a command, even if the state
// is the same as before.
QByteArray Rfc2217ClientSession::breakCommand(bool on)
{
    if (state != State::Active)
        return {};
    expectAnswer(Type::Break, 0, false, 0, on);
    return Rfc2217Codec::clientRequest(kSetControl,
                                       oneByte(Rfc2217Codec::controlLineToWire(Type::Break, on)));
}

// Encodes a bridged client's request for the remote port and returns the id under which receive()
// will report the answer. It returns 0 and leaves bytes empty if the session is not active or the
// type cannot be forwarded. The pushed values do not change until commitForward is called with the
// id.
quint64 Rfc2217ClientSession::forwardRequest(const Rfc2217Codec::Event &request, QByteArray *bytes)
{
    if (bytes)
        bytes->clear();
    // Depends on the order of the enum: types after Rts have no request to forward.
    if (state != State::Active || int(request.type) > int(Type::Rts))
        return 0;

    const bool q = request.query;
    QByteArray message;
    switch (request.type) {
    case Type::BaudRate:
        message = Rfc2217Codec::clientRequest(kSetBaudRate,
                                              Rfc2217Codec::baudRatePayload(q ? 0 : request.value));
        break;
    case Type::DataSize:
        message = Rfc2217Codec::clientRequest(kSetDataSize, oneByte(q ? 0 : int(request.value)));
        break;
    case Type::Parity:
        message = Rfc2217Codec::clientRequest(
            kSetParity, oneByte(q ? 0 : Rfc2217Codec::parityToWire(int(request.value))));
        break;
    case Type::StopSize:
        message = Rfc2217Codec::clientRequest(kSetStopSize, oneByte(q ? 0 : int(request.value)));
        break;
    case Type::FlowControl:
        message = Rfc2217Codec::clientRequest(
            kSetControl,
            oneByte(q ? kAskFlowControl : Rfc2217Codec::flowControlToWire(int(request.value))));
        break;
    // Break, DTR and RTS share one command and differ only in its value, including the value that
    // asks for the current state.
    default: {
        const int ask = request.type == Type::Break ? kAskBreak
                        : request.type == Type::Dtr ? kAskDtr
                                                    : kAskRts;
        message = Rfc2217Codec::clientRequest(
            kSetControl,
            oneByte(q ? ask : Rfc2217Codec::controlLineToWire(request.type, request.on)));
        break;
    }
    }

    const quint64 id = nextRequestId++;
    expectAnswer(request.type, id, request.query, request.value, request.on);
    if (bytes)
        *bytes = message;
    return id;
}

// Finds the request by its id in the waiting list, so it has to be called before the reply or
// withdraw() removes the entry. Before the first push there is nothing to keep in step, because
// that push sends everything anyway.
void Rfc2217ClientSession::commitForward(quint64 id)
{
    if (id == 0 || !pushedValid)
        return;
    for (const Outstanding &entry : std::as_const(outstanding)) {
        if (entry.id != id)
            continue;
        // A query changes nothing on the remote port, so the pushed values stay as they are.
        if (entry.query || int(entry.type) > int(Type::Rts))
            return;
        // The bridged client's value is what the remote port was asked to take, so
        // the next settingsUpdate compares with it instead of pushing the old one back.
        switch (entry.type) {
        case Type::BaudRate:
            // After a forwarded 115200, a settingsUpdate that also asks for 115200 sends no baud
            // rate.
            pushedBaudRate = int(entry.value);
            break;
        case Type::DataSize:
            pushedDataBits = int(entry.value);
            break;
        case Type::Parity:
            pushedParity = int(entry.value);
            break;
        case Type::StopSize:
            pushedStopBits = int(entry.value);
            break;
        case Type::FlowControl:
            pushedFlowControl = int(entry.value);
            break;
        case Type::Dtr:
            pushedDtr = entry.on;
            break;
        case Type::Rts:
            pushedRts = entry.on;
            break;
        default:
            break;
        }
        return;
    }
}

// Forgets a forwarded request so that later replies are not matched to it. Id 0 is refused because
// all of the session's own entries share it, and one of those would be removed instead. Values
// already committed are not rolled back.
void Rfc2217ClientSession::withdraw(quint64 id)
{
    if (id == 0)
        return;
    for (qsizetype i = 0; i < outstanding.size(); ++i) {
        if (outstanding.at(i).id == id) {
            outstanding.removeAt(i);
            return;
        }
    }
}

// Builds a text from what the remote has reported, leaving out what is unknown: 9600 baud, 8 data
// bits, parity 2, one stop bit and flow control 1 give "9600 8E1, RTS/CTS". Data bits, parity and
// stop bits appear only together with a baud rate.
QString Rfc2217ClientSession::remoteSummary() const
{
    if (!remoteSeen)
        return {};
    QStringList parts;
    if (remoteBaudRate != 0) {
        QString part = QString::number(remoteBaudRate);
        if (remoteDataBits > 0) {
            QChar parity = QLatin1Char('N');
            switch (remoteParity) {
            case 2:
                parity = QLatin1Char('E');
                break;
            case 3:
                parity = QLatin1Char('O');
                break;
            case 4:
                parity = QLatin1Char('S');
                break;
            case 5:
                parity = QLatin1Char('M');
                break;
            default:
                break;
            }
            const QString stop = remoteStopBits == 3   ? QStringLiteral("1.5")
                                 : remoteStopBits == 2 ? QStringLiteral("2")
                                                       : QStringLiteral("1");
            part += QStringLiteral(" %1%2%3").arg(remoteDataBits).arg(parity).arg(stop);
        }
        parts << part;
    }
    if (remoteFlowControl == 1)
        parts << tr("RTS/CTS");
    else if (remoteFlowControl == 2)
        parts << tr("XON/XOFF");
    if (!remoteSignature.isEmpty())
        parts << remoteSignature;
    return parts.join(QStringLiteral(", "));
}

void Rfc2217ClientSession::recordResponse(const Rfc2217Codec::Event &reply, QString *message)
{
    switch (reply.type) {
    case Type::BaudRate:
        // The first reported rate sets no message, and neither does a repeated one; only a change
        // from a known rate does, such as 9600 to 19200.
        if (remoteBaudRate != 0 && remoteBaudRate != int(reply.value) && message)
            *message = tr("The remote port is now at %1 baud.").arg(reply.value);
        remoteBaudRate = int(reply.value);
        break;
    case Type::DataSize:
        remoteDataBits = int(reply.value);
        break;
    case Type::Parity:
        remoteParity = int(reply.value);
        break;
    case Type::StopSize:
        remoteStopBits = int(reply.value);
        break;
    case Type::FlowControl:
        remoteFlowControl = int(reply.value);
        break;
    case Type::Dtr:
        remoteDtrKnown = true;
        remoteDtr = reply.on;
        break;
    case Type::Rts:
        remoteRtsKnown = true;
        remoteRts = reply.on;
        break;
    case Type::Signature:
        remoteSignature = QString::fromUtf8(reply.payload).trimmed();
        break;
    case Type::ModemState:
        remoteModemStateKnown = true;
        remoteModemState = quint8(reply.value);
        break;
    case Type::Break:
    case Type::Purge:
    case Type::LineState:
        break;
    }
}

// Must be called in the order in which the requests go out, because matchAnswer relies on it. At
// the size limit the oldest entry is dropped, even one that belongs to a bridged client.
void Rfc2217ClientSession::expectAnswer(Type type, quint64 id, bool query, quint32 value, bool on)
{
    dropExpired();
    outstanding.append({type, id, query, value, on, nowMs()});
    while (outstanding.size() > kMaxOutstanding)
        outstanding.removeFirst();
}

// Only the session's own requests expire. Forwarded ones stay until they are answered, withdrawn,
// pushed out by the size limit or cleared by a reset.
void Rfc2217ClientSession::dropExpired()
{
    const qint64 limit = nowMs() - kOwnRequestLifetimeMs;
    outstanding.removeIf(
        [limit](const Outstanding &entry) { return entry.id == 0 && entry.sentAtMs <= limit; });
}

// Picks the waiting request that a reply belongs to, removes it and returns its id. Only entries
// of the same type compete, so replies of different types may arrive in any order.
quint64 Rfc2217ClientSession::matchAnswer(const Rfc2217Codec::Event &reply)
{
    if (int(reply.type) > int(Type::Rts) && reply.type != Type::Signature)
        return 0;
    dropExpired();
    QList<qsizetype> candidates;
    for (qsizetype i = 0; i < outstanding.size(); ++i) {
        if (outstanding.at(i).type == reply.type)
            candidates << i;
    }
    if (candidates.isEmpty())
        return 0;

    // Entries of the same type in front of the chosen one are removed too: a later request has
    // been answered, so they are treated as skipped by the server.
    const auto takeUpTo = [this, &candidates](qsizetype last) {
        const quint64 id = outstanding.at(candidates.at(last)).id;
        // Remove back to front so the earlier positions stay valid.
        for (qsizetype k = last; k >= 0; --k)
            outstanding.removeAt(candidates.at(k));
        return id;
    };

    // A set request at the front is taken even if the value differs, since a server may report the
    // value it really uses.
    if (!outstanding.at(candidates.first()).query)
        return takeUpTo(0); // replies come in the order of the requests

    // A server may leave the session's own queries unanswered; a set request
    // behind them still gets its reply when the reply fits it.
    bool forwardedQueryPassed = false;
    // Suppose an own query waits in front of a forwarded request for 9600 with id 7. A reply of
    // 9600 fits the request, so both entries go and 7 is returned. A reply of 115200 does not fit
    // and is taken as the answer to the query, and request 7 keeps waiting.
    for (qsizetype k = 0; k < candidates.size(); ++k) {
        const Outstanding &entry = outstanding.at(candidates.at(k));
        if (entry.query) {
            forwardedQueryPassed = forwardedQueryPassed || entry.id != 0;
            continue;
        }
        const bool fits = isLineType(reply.type) ? entry.on == reply.on
                                                 : !reply.query && entry.value == reply.value;
        // A forwarded query in front forbids skipping ahead, because the client that sent it would
        // lose its answer.
        if (!forwardedQueryPassed && fits)
            return takeUpTo(k);
        // Only the first set request behind the queries is considered; looking further would break
        // the order of the replies.
        break;
    }
    const quint64 id = outstanding.at(candidates.first()).id;
    outstanding.removeAt(candidates.first());
    return id;
}
