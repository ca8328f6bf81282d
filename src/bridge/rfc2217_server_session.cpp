/*
 * Serves one RFC 2217 client by turning its bytes into port data, setting changes, line actions
 * and replies. receive() drives the work: the codec separates data from requests, apply()
 * translates each request, the caller's applier puts it on the port, and confirmationOf() builds
 * the reply from the settings that come back. confirmationFor() instead encodes an answer whose
 * values are already known. The modem reporter works beside this path, driven by its owner's
 * polling. Codec and reporter both keep state about the client, which reset() discards together.
 */
#include "bridge/rfc2217_server_session.h"

#include <QJsonValue>

namespace {

using Type = Rfc2217Codec::Event::Type;

// Every signature request is answered with this, whatever the client sent.
const char kServerSignature[] = "Pelorin bridge";

QByteArray oneByte(int value)
{
    return QByteArray(1, char(quint8(value)));
}

// Passes on the request's own command code, so the answer belongs to the command the client sent.
QByteArray reply(const Rfc2217Codec::Event &request, const QByteArray &payload)
{
    return Rfc2217Codec::serverResponse(request.command, payload);
}

// Takes the settings' parity numbers, not those on the wire: RFC 2217 uses 2 for odd, 3 for even,
// 4 for mark and 5 for space. Bytes for the client therefore go through parityToWire(). Unknown
// numbers become "none".
QString parityName(quint32 parity)
{
    switch (parity) {
    case 2:
        return QStringLiteral("even");
    case 3:
        return QStringLiteral("odd");
    case 4:
        return QStringLiteral("space");
    case 5:
        return QStringLiteral("mark");
    default:
        return QStringLiteral("none");
    }
}

QString flowName(quint32 flow)
{
    switch (flow) {
    case 1:
        return QStringLiteral("rtscts");
    case 2:
        return QStringLiteral("xonxoff");
    default:
        return QStringLiteral("none");
    }
}

// Takes the wire code, where 3 means one and a half stop bits, not three. Codes other than 2 and 3
// give 1.0.
double stopBitsValue(quint32 stop)
{
    return stop == 2 ? 2.0 : stop == 3 ? 1.5 : 1.0;
}

// True for set requests that touch a setting or a line. For the rest receive() skips the applier
// and keeps the reply apply() made.
bool changesSomething(const Rfc2217ServerSession::Outcome &o)
{
    return !o.config.isEmpty() || !o.actions.isEmpty();
}

} // namespace

// Clearing lastSent makes the next report go out even if the state equals the last one sent, and
// the minimum time makes a poll due at once.
void Rfc2217ModemReporter::reset()
{
    lastSent.clear();
    nextPollAtMs = std::numeric_limits<qint64>::min();
}

int Rfc2217ModemReporter::nextTimeoutMs(qint64 nowMs) const
{
    // The comparison comes first so that the subtraction never runs on the minimum value, where it
    // could overflow. The cap limits the wait if the clock steps back: with the next poll at 1000,
    // a now of 900 gives 100 ms, but a now of 0 gives 250 ms. Zero means a poll is due.
    if (nextPollAtMs > nowMs)
        return int(qMin(nextPollAtMs - nowMs, kPollIntervalMs));
    return 0;
}

QByteArray Rfc2217ModemReporter::report(const Rfc2217Codec &codec, quint8 modemState, qint64 nowMs)
{
    // Counted from now, not from the missed deadline, so a late poll is not followed by a burst: a
    // poll due at 1000 but run at 1100 sets the next to 1350.
    nextPollAtMs = nowMs + kPollIntervalMs;
    const QByteArray note = codec.modemStateNotification(modemState);
    if (note.isEmpty()) {
        // Forgetting what was sent makes a mask set again report the state again.
        lastSent.clear();
        return {};
    }
    if (note == lastSent)
        return {};
    // The note counts as sent from here on, so the caller must send the returned bytes; a dropped
    // note is not repeated until the state changes.
    lastSent = note;
    return note;
}

Rfc2217ServerSession::Rfc2217ServerSession() = default;

void Rfc2217ServerSession::reset()
{
    codec = Rfc2217Codec(Rfc2217Codec::Role::Server);
    modemReporter.reset();
}

// Only translates; the port is not touched. For a set, the reply echoes the requested value, as if
// the port had accepted it: a request for 115200 yields baud_rate 115200 and a reply of 115200.
// receive() replaces that echo with what the port reports.
Rfc2217ServerSession::Outcome Rfc2217ServerSession::apply(const Rfc2217Codec::Event &request,
                                                          const Settings &current)
{
    Outcome o;
    if (request.query) {
        o.reply = confirmationOf(request, current);
        return o;
    }
    switch (request.type) {
    case Type::BaudRate:
        o.config.insert(QStringLiteral("baud_rate"), qint64(request.value));
        o.reply = reply(request, Rfc2217Codec::baudRatePayload(request.value));
        break;
    case Type::DataSize:
        o.config.insert(QStringLiteral("data_bits"), qint64(request.value));
        o.reply = reply(request, oneByte(int(request.value)));
        break;
    case Type::Parity:
        o.config.insert(QStringLiteral("parity"), parityName(request.value));
        o.reply = reply(request, oneByte(Rfc2217Codec::parityToWire(int(request.value))));
        break;
    case Type::StopSize:
        o.config.insert(QStringLiteral("stop_bits"), stopBitsValue(request.value));
        o.reply = reply(request, oneByte(int(request.value)));
        break;
    case Type::FlowControl:
        o.config.insert(QStringLiteral("flow_control"), flowName(request.value));
        o.reply = reply(request, oneByte(Rfc2217Codec::flowControlToWire(int(request.value))));
        break;
    case Type::Dtr:
    case Type::Rts:
    case Type::Break: {
        const Line line = request.type == Type::Dtr   ? Line::Dtr
                          : request.type == Type::Rts ? Line::Rts
                                                      : Line::Break;
        o.actions.append({line, request.on});
        o.reply =
            reply(request, oneByte(Rfc2217Codec::controlLineToWire(request.type, request.on)));
        break;
    }
    // These add no setting and no line action, so receive() does not call the applier for them.
    case Type::Purge:
    case Type::Signature:
    case Type::LineState:
    case Type::ModemState:
        o.reply = confirmationOf(request, current);
        break;
    }
    return o;
}

Rfc2217ServerSession::Outcome Rfc2217ServerSession::receive(const QByteArray &bytes,
                                                            const Settings &current,
                                                            const Applier &applier)
{
    Outcome out;
    QList<Rfc2217Codec::Event> events;
    // The codec writes its own answers into out.reply first, so they precede the confirmations
    // appended below.
    out.data = codec.decode(bytes, &events, &out.reply);
    // A running copy carries each change to the requests after it: if a chunk sets 115200 and then
    // queries the rate, the query sees the new value, not the one in `current`.
    Settings port = current;
    for (const Rfc2217Codec::Event &event : events) {
        Outcome o = apply(event, port);
        if (changesSomething(o)) {
            if (applier)
                port = applier(o.config, o.actions);
            // Drops the echo from apply(). If the port stays at 9600 after a request for 115200,
            // the client is told 9600.
            o.reply = confirmationOf(event, port);
        }
        out.reply += o.reply;
        // For a repeated key the last value wins: 9600 followed by 19200 in one chunk reports only
        // 19200. Line actions are appended in order instead, so a DTR off and on pulse keeps both
        // steps.
        for (auto it = o.config.constBegin(); it != o.config.constEnd(); ++it)
            out.config.insert(it.key(), it.value());
        out.actions += o.actions;
    }
    return out;
}

QByteArray Rfc2217ServerSession::confirmationOf(const Rfc2217Codec::Event &request,
                                                const Settings &after)
{
    switch (request.type) {
    case Type::BaudRate:
        return reply(request, Rfc2217Codec::baudRatePayload(quint32(after.baudRate)));
    case Type::DataSize:
        return reply(request, oneByte(after.dataBits));
    case Type::Parity:
        return reply(request, oneByte(Rfc2217Codec::parityToWire(after.parity)));
    case Type::StopSize:
        return reply(request, oneByte(Rfc2217Codec::stopSizeToWire(after.stopBits)));
    case Type::FlowControl:
        return reply(request, oneByte(Rfc2217Codec::flowControlToWire(after.flowControl)));
    case Type::Dtr:
        return reply(request, oneByte(Rfc2217Codec::controlLineToWire(Type::Dtr, after.dtrOn)));
    case Type::Rts:
        return reply(request, oneByte(Rfc2217Codec::controlLineToWire(Type::Rts, after.rtsOn)));
    case Type::Break:
        // The port keeps no Break state to read back: a set is confirmed as asked,
        // a query as off.
        return reply(request, oneByte(Rfc2217Codec::controlLineToWire(
                                  Type::Break, !request.query && request.on)));
    case Type::Purge:
        return reply(request, oneByte(int(request.value)));
    case Type::Signature:
        // Command 0 is the signature command; the text is fixed, so neither the request's payload
        // nor the settings matter.
        return Rfc2217Codec::serverResponse(0, QByteArray(kServerSignature));
    // No confirmation exists for these two here; the empty result adds nothing to the reply.
    case Type::LineState:
    case Type::ModemState:
        break;
    }
    return {};
}

// Encodes values carried by the event itself, with no settings to read from. An event still marked
// as a query yields bytes only for baud rate, data size and stop size, whose numbers go out
// without translation; the other types return empty, which the caller must expect.
QByteArray Rfc2217ServerSession::confirmationFor(const Rfc2217Codec::Event &answer)
{
    if (answer.query && answer.type != Type::BaudRate && answer.type != Type::DataSize &&
        answer.type != Type::StopSize)
        return {};
    switch (answer.type) {
    case Type::BaudRate:
        return Rfc2217Codec::serverResponse(1, Rfc2217Codec::baudRatePayload(answer.value));
    case Type::DataSize:
        return Rfc2217Codec::serverResponse(2, oneByte(int(answer.value)));
    case Type::Parity:
        return Rfc2217Codec::serverResponse(3,
                                            oneByte(Rfc2217Codec::parityToWire(int(answer.value))));
    case Type::StopSize:
        return Rfc2217Codec::serverResponse(4, oneByte(int(answer.value)));
    // Flow control, Break, DTR and RTS share command 5 and differ only in the value byte, so the
    // line conversion needs the type as well as the level.
    case Type::FlowControl:
        return Rfc2217Codec::serverResponse(
            5, oneByte(Rfc2217Codec::flowControlToWire(int(answer.value))));
    case Type::Break:
    case Type::Dtr:
    case Type::Rts:
        return Rfc2217Codec::serverResponse(
            5, oneByte(Rfc2217Codec::controlLineToWire(answer.type, answer.on)));
    // Relays the signature carried by the answer, unlike confirmationOf(), which sends this
    // program's own.
    case Type::Signature:
        return Rfc2217Codec::serverResponse(0, answer.payload);
    default:
        return {};
    }
}
