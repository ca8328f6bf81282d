#include "bridge/bridge_rfc2217.h"

#include <cstring>

namespace {

constexpr quint8 kIac = 255;
constexpr quint8 kSb = 250;
constexpr quint8 kSe = 240;
constexpr quint8 kWill = 251;
constexpr quint8 kWont = 252;
constexpr quint8 kDo = 253;
constexpr quint8 kDont = 254;
constexpr quint8 kBinary = 0;
constexpr quint8 kSuppressGoAhead = 3;
constexpr quint8 kComPortOption = 44;
// Bytes from an IAC on that the decoder takes one by one before it searches for the next
// IAC again.
constexpr qsizetype kDenseRun = 64;

// Decoder states.
constexpr qint32 kData = 0;
constexpr qint32 kAfterIac = 1;
constexpr qint32 kAfterVerb = 2;
constexpr qint32 kInSub = 3;
constexpr qint32 kSubAfterIac = 4;

using Type = Rfc2217Codec::Event::Type;

const int kEventMetaTypeId = qRegisterMetaType<Rfc2217Codec::Event>("Rfc2217Codec::Event");

QByteArray subnegotiation(quint8 command, const QByteArray &payload)
{
    QByteArray out;
    out.reserve(6 + payload.size() * 2);
    out.append(char(kIac));
    out.append(char(kSb));
    out.append(char(kComPortOption));
    out.append(char(command));
    for (const char c : payload) {
        out.append(c);
        if (quint8(c) == kIac)
            out.append(c);
    }
    out.append(char(kIac));
    out.append(char(kSe));
    return out;
}

bool acceptedOption(quint8 option)
{
    return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}

} // namespace

Rfc2217Codec::Rfc2217Codec(Role role) : role(role)
{
    Q_UNUSED(kEventMetaTypeId);
}

void Rfc2217Codec::reset()
{
    *this = Rfc2217Codec(role);
}

QByteArray Rfc2217Codec::greeting()
{
    for (const quint8 option : {kComPortOption, kBinary, kSuppressGoAhead}) {
        localOptions.insert(option, true);
        // A server offers 44 but does not ask for it: the client's WILL 44 must
        // still draw a DO 44, which is what confirms the option to many clients.
        if (!(option == kComPortOption && role == Role::Server))
            remoteOptions.insert(option, true);
    }
    return role == Role::Client ? clientGreeting() : serverGreeting();
}

QByteArray Rfc2217Codec::decode(const QByteArray &in, QList<Event> *events, QByteArray *replies)
{
    // The payload is never longer than the input: written in place, cut to size at the end
    // (appending piece by piece cost more than the copying on 0xFF-rich payload).
    QByteArray out(in.size(), Qt::Uninitialized);
    char *w = out.data();
    const char *p = in.constData();
    const char *const end = p + in.size();
    while (p < end) {
        if (state == kData) {
            // Most serial payload holds no 0xFF: long runs go at once up to the next IAC.
            // From there a stretch goes byte by byte without a branch on the data (0xFF
            // bytes are as likely as any other in binary payload), escaped pairs (IAC IAC)
            // included, before the long search pays again.
            const char *iac = nullptr;
            while (p < end) {
                const void *hit = std::memchr(p, kIac, size_t(end - p));
                const char *stop = hit ? static_cast<const char *>(hit) : end;
                std::memcpy(w, p, size_t(stop - p));
                w += stop - p;
                p = stop;
                if (!hit)
                    break;
                telnetSeen = true;
                // `pending`: the byte before was an IAC that opened a pair; it is written
                // already, and the pair's second byte is written over by the next one.
                const char *const limit = p + qMin<qsizetype>(kDenseRun, end - p);
                unsigned pending = 0;
                for (; p < limit; ++p) {
                    const quint8 c = quint8(*p);
                    const unsigned iacByte = unsigned(c == kIac);
                    // Bitwise, so the only branch is the rare one: a command began at p - 1.
                    if (pending & (iacByte ^ 1u))
                        break;
                    *w = char(c);
                    w += pending ^ 1u;
                    pending = (pending ^ 1u) & iacByte;
                }
                if (pending) {
                    if (p < end && quint8(*p) == kIac) {
                        ++p;
                    } else {
                        // A command (or an IAC that ends the input): the state machine
                        // takes it from the IAC on.
                        --w;
                        iac = p - 1;
                        break;
                    }
                }
            }
            if (!iac)
                break;
            state = kAfterIac;
            p = iac + 1;
            continue;
        }
        const quint8 b = quint8(*p++);
        switch (state) {
        case kAfterIac:
            if (b == kIac) {
                *w++ = char(kIac);
                state = kData;
            } else if (b >= kWill && b <= kDont) {
                verb = b;
                state = kAfterVerb;
            } else if (b == kSb) {
                subnegotiationBuffer.clear();
                state = kInSub;
            } else {
                state = kData; // NOP, GA, a stray SE: nothing to do
            }
            break;
        case kAfterVerb:
            negotiate(b, replies);
            state = kData;
            break;
        case kInSub:
            if (b == kIac) {
                state = kSubAfterIac;
            } else if (subnegotiationBuffer.size() <= kMaxSubnegotiation) {
                // One byte past the limit marks the body as too long.
                subnegotiationBuffer.append(char(b));
            }
            break;
        case kSubAfterIac:
            if (b == kIac) {
                if (subnegotiationBuffer.size() <= kMaxSubnegotiation)
                    subnegotiationBuffer.append(char(kIac));
                state = kInSub;
            } else if (b == kSe) {
                if (subnegotiationBuffer.size() <= kMaxSubnegotiation)
                    handleSubnegotiation(subnegotiationBuffer, events);
                subnegotiationBuffer.clear();
                state = kData;
            } else {
                subnegotiationBuffer.clear();
                state = kData;
            }
            break;
        default:
            state = kData;
            break;
        }
    }
    out.truncate(w - out.constData());
    return out;
}

void Rfc2217Codec::negotiate(quint8 option, QByteArray *replies)
{
    const bool accept = acceptedOption(option);
    switch (verb) {
    case kWill:
        if (option == kComPortOption) {
            comPortAgreements += comPortActive ? 0 : 1;
            comPortActive = true;
        }
        answerNegotiation(replies, &remoteOptions, option, accept, kDo, kDont);
        break;
    case kDo:
        if (option == kComPortOption) {
            comPortAgreements += comPortActive ? 0 : 1;
            comPortActive = true;
        }
        answerNegotiation(replies, &localOptions, option, accept, kWill, kWont);
        break;
    case kWont:
        if (option == kComPortOption && role == Role::Server)
            comPortActive = false;
        if (remoteOptions.value(option, false))
            answerNegotiation(replies, &remoteOptions, option, false, kDo, kDont);
        break;
    case kDont:
        if (option == kComPortOption && role == Role::Client)
            comPortActive = false;
        if (localOptions.value(option, false))
            answerNegotiation(replies, &localOptions, option, false, kWill, kWont);
        break;
    default:
        break;
    }
}

void Rfc2217Codec::answerNegotiation(QByteArray *out, QHash<quint8, bool> *said, quint8 option,
                                     bool accept, quint8 yes, quint8 no)
{
    const auto it = said->constFind(option);
    if (it != said->constEnd() && it.value() == accept)
        return; // each stance is answered once, however often the peer repeats itself
    said->insert(option, accept);
    if (out) {
        out->append(char(kIac));
        out->append(char(accept ? yes : no));
        out->append(char(option));
    }
}

void Rfc2217Codec::handleSubnegotiation(const QByteArray &body, QList<Event> *events)
{
    if (body.size() < 2 || quint8(body.at(0)) != kComPortOption)
        return;
    const quint8 c = quint8(body.at(1));
    const bool fromServer = c > 99;
    // A server takes only client requests, a client only server replies.
    if (fromServer != (role == Role::Client))
        return;
    if (!events)
        return;
    const quint8 command = fromServer ? quint8(c - 100) : c;
    const QByteArray data = body.mid(2);
    const auto byte0 = [&data] { return quint8(data.at(0)); };

    Event e;
    e.command = command;
    e.fromServer = fromServer;
    switch (command) {
    case 0:
        e.type = Type::Signature;
        e.payload = data;
        e.query = !fromServer && data.isEmpty();
        break;
    case 1:
        if (data.size() < 4)
            return;
        e.type = Type::BaudRate;
        e.value = (quint32(quint8(data.at(0))) << 24) | (quint32(quint8(data.at(1))) << 16) |
                  (quint32(quint8(data.at(2))) << 8) | quint32(quint8(data.at(3)));
        e.query = e.value == 0;
        break;
    case 2:
        if (data.isEmpty())
            return;
        e.type = Type::DataSize;
        e.value = byte0();
        e.query = e.value < 5 || e.value > 8;
        break;
    case 3: {
        if (data.isEmpty())
            return;
        e.type = Type::Parity;
        // Wire numbering (1 none, 2 odd, 3 even, 4 mark, 5 space) to the serial
        // port library's (0 none, 2 even, 3 odd, 4 space, 5 mark).
        static const quint32 kLibrary[] = {0, 0, 3, 2, 5, 4};
        const quint8 b = byte0();
        if (b == 0 || b > 5)
            e.query = true;
        else
            e.value = kLibrary[b];
        break;
    }
    case 4:
        if (data.isEmpty())
            return;
        e.type = Type::StopSize;
        e.value = byte0();
        e.query = e.value < 1 || e.value > 3;
        break;
    case 5: {
        if (data.isEmpty())
            return;
        const quint8 b = byte0();
        switch (b) {
        case 0:
            e.type = Type::FlowControl;
            e.query = true;
            break;
        case 1:
            e.type = Type::FlowControl;
            e.value = 0;
            break;
        case 2:
            e.type = Type::FlowControl;
            e.value = 2;
            break;
        case 3:
            e.type = Type::FlowControl;
            e.value = 1;
            break;
        case 4:
            e.type = Type::Break;
            e.query = true;
            break;
        case 5:
        case 6:
            e.type = Type::Break;
            e.on = b == 5;
            break;
        case 7:
            e.type = Type::Dtr;
            e.query = true;
            break;
        case 8:
        case 9:
            e.type = Type::Dtr;
            e.on = b == 8;
            break;
        case 10:
            e.type = Type::Rts;
            e.query = true;
            break;
        case 11:
        case 12:
            e.type = Type::Rts;
            e.on = b == 11;
            break;
        default:
            return;
        }
        break;
    }
    case 6:
        if (data.isEmpty())
            return;
        e.type = Type::LineState;
        e.value = byte0();
        break;
    case 7:
        if (data.isEmpty())
            return;
        e.type = Type::ModemState;
        e.value = byte0();
        break;
    case 11:
        if (!data.isEmpty())
            modemStateMask = byte0();
        return;
    case 12:
        if (data.isEmpty())
            return;
        e.type = Type::Purge;
        e.value = byte0();
        break;
    default:
        return; // 8, 9, 10 are not acted on; above 12 is unknown
    }
    events->append(e);
}

QByteArray Rfc2217Codec::modemStateNotification(quint8 state) const
{
    if (modemStateMask == 0)
        return {};
    return serverResponse(7, QByteArray(1, char(state & modemStateMask)));
}

QByteArray Rfc2217Codec::encodePayload(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    const char *const end = data + bytes.size();
    const void *first = std::memchr(data, kIac, size_t(bytes.size()));
    if (!first)
        return bytes;
    const char *p = static_cast<const char *>(first);
    qsizetype escapes = 0;
    for (const char *q = p; q < end; ++q)
        escapes += quint8(*q) == kIac;
    // Sized once and written in place without a branch on the data: every byte is followed
    // by a 0xFF that only an escaped byte keeps (one spare byte takes the last one).
    const qsizetype size = bytes.size() + escapes;
    QByteArray out(size + 1, Qt::Uninitialized);
    char *w = out.data();
    std::memcpy(w, data, size_t(p - data));
    w += p - data;
    for (; p < end; ++p) {
        const char c = *p;
        *w++ = c;
        *w = char(kIac);
        w += quint8(c) == kIac;
    }
    out.truncate(size);
    return out;
}

QByteArray Rfc2217Codec::clientRequest(quint8 command, const QByteArray &payload)
{
    return subnegotiation(command, payload);
}

QByteArray Rfc2217Codec::serverResponse(quint8 command, const QByteArray &payload)
{
    return subnegotiation(quint8(command + 100), payload);
}

QByteArray Rfc2217Codec::baudRatePayload(quint32 baud)
{
    QByteArray out(4, '\0');
    out[0] = char(baud >> 24);
    out[1] = char(baud >> 16);
    out[2] = char(baud >> 8);
    out[3] = char(baud);
    return out;
}

QByteArray Rfc2217Codec::serverGreeting()
{
    static const char kBytes[] = {'\xFF', '\xFB', '\x2C', '\xFF', '\xFB', '\x00', '\xFF', '\xFD',
                                  '\x00', '\xFF', '\xFB', '\x03', '\xFF', '\xFD', '\x03'};
    return QByteArray(kBytes, sizeof kBytes);
}

QByteArray Rfc2217Codec::clientGreeting()
{
    static const char kBytes[] = {'\xFF', '\xFB', '\x2C', '\xFF', '\xFD', '\x2C',
                                  '\xFF', '\xFB', '\x00', '\xFF', '\xFD', '\x00',
                                  '\xFF', '\xFB', '\x03', '\xFF', '\xFD', '\x03'};
    return QByteArray(kBytes, sizeof kBytes);
}

int Rfc2217Codec::parityToWire(int parity)
{
    switch (parity) {
    case 2:
        return 3;
    case 3:
        return 2;
    case 4:
        return 5;
    case 5:
        return 4;
    default:
        return 1;
    }
}

int Rfc2217Codec::stopSizeToWire(int stopBits)
{
    return stopBits == 2 || stopBits == 3 ? stopBits : 1;
}

int Rfc2217Codec::flowControlToWire(int flow)
{
    switch (flow) {
    case 1:
        return 3;
    case 2:
        return 2;
    default:
        return 1;
    }
}

int Rfc2217Codec::controlLineToWire(Event::Type type, bool on)
{
    switch (type) {
    case Event::Type::Dtr:
        return on ? 8 : 9;
    case Event::Type::Rts:
        return on ? 11 : 12;
    default:
        return on ? 5 : 6;
    }
}
