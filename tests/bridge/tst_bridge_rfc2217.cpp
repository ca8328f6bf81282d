/*
 * Checks Rfc2217Codec in the server and the client role. The table rows give an input with the
 * payload, events, replies and com port flag it must lead to; feed() sends it through one codec,
 * whole, byte by byte and cut in two, and the results must agree each time because decoding state
 * lives in the codec between calls. Events are compared as text from describe(). Further tests
 * cover greetings, reset, the message builders and the modem state mask, and random streams check
 * the payload round trip and the bounds on output and buffer.
 */
#include "bridge/bridge_rfc2217.h"

#include "rfc2217_test_util.h"
#include "support/test_support.h"

#include <QRandomGenerator>
#include <QVariant>

#include <algorithm>

using rfc2217test::describe;
using rfc2217test::hex;
using Codec = Rfc2217Codec;
using Role = Rfc2217Codec::Role;
using Type = Rfc2217Codec::Event::Type;

Q_DECLARE_METATYPE(Rfc2217Codec::Role)

namespace {

// What feed() collected, with the codec itself, so that a test can still look at comPortActive and
// the subnegotiation buffer after the last chunk.
struct Decoded
{
    QByteArray payload;
    QStringList events;
    QByteArray replies;
    Codec codec;
};

// greeting() is called for its side effect: it records the options offered and asked for. Its
// bytes are thrown away, so the replies of a greeted codec hold only what decode() answered.
Codec freshCodec(Role role, bool greet)
{
    Codec codec(role);
    if (greet)
        codec.greeting();
    return codec;
}

// Feeds the chunks in order to one codec and collects everything it gives.
Decoded feed(Role role, bool greet, const QList<QByteArray> &chunks)
{
    Decoded d{{}, {}, {}, freshCodec(role, greet)};
    // One event list and one reply buffer serve all chunks; decode() adds to them, while the
    // payload it returns is joined here.
    QList<Codec::Event> events;
    for (const QByteArray &chunk : chunks)
        d.payload += d.codec.decode(chunk, &events, &d.replies);
    d.events = describe(events);
    return d;
}

// Gives each byte a call of its own, which puts a call boundary inside every command, escaped pair
// and subnegotiation.
QList<QByteArray> byteByByte(const QByteArray &in)
{
    QList<QByteArray> out;
    for (char c : in)
        out << QByteArray(1, c);
    return out;
}

} // namespace

// The codec against frames built from RFC 854/855 and RFC 2217: negotiation,
// subnegotiation decoding, escaping and the builders.
class TestBridgeRfc2217 : public QObject
{
    Q_OBJECT

private slots:
    void decodeSplitAnywhere_data()
    {
        // An event reads as type, value, on flag, query flag, command code and whether it came
        // from the server, with p= for a payload. Messages from a server carry the code plus 100,
        // and the text shows it reduced: wire 101 is "c1 srv=1".
        QTest::addColumn<Role>("role");
        QTest::addColumn<bool>("greet");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QByteArray>("replies");
        QTest::addColumn<bool>("active");

        const Role S = Role::Server;
        const Role C = Role::Client;
        const QStringList none;
        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

        // Escaping and framing.
        row("escaped ff") << S << false << hex("41 FF FF 42") << hex("41 FF 42") << none
                          << QByteArray() << false;
        row("plain data") << S << false << QByteArray("hello") << QByteArray("hello") << none
                          << QByteArray() << false;
        row("nop ga stray se dropped") << S << false << hex("41 FF F1 42 FF F9 43 FF F0 44")
                                       << QByteArray("ABCD") << none << QByteArray() << false;
        // Bytes after an IAC are taken in pairs: FF FF is one data byte, then FF FA opens the
        // subnegotiation. Reading the second and third FF as the pair would lose it.
        row("iac iac iac sb") << S << false << hex("FF FF FF FA 2C 0C 01 FF F0 41") << hex("FF 41")
                              << QStringList{"Purge 1 on=0 q=0 c12 srv=0"} << QByteArray() << false;

        // Negotiation without a greeting.
        row("client DO 44") << C << false << hex("FF FD 2C") << QByteArray() << none
                            << hex("FF FB 2C") << true;
        // In these rows FB is WILL, FC WONT, FD DO and FE DONT; 2C is option 44, the com port.
        // WILL is answered with DO and DO with WILL, or with DONT and WONT for an option that is
        // refused.
        row("server WILL 44") << S << false << hex("FF FB 2C") << QByteArray() << none
                              << hex("FF FD 2C") << true;
        // Option 24 is refused once. The repeat brings no change of stance and so no answer, which
        // keeps two peers from answering each other forever.
        row("WILL 24 twice") << S << false << hex("FF FB 18 FF FB 18") << QByteArray() << none
                             << hex("FF FE 18") << false;
        row("DO 24 twice") << C << false << hex("FF FD 18 FF FD 18") << QByteArray() << none
                           << hex("FF FC 18") << false;
        row("WILL 0 then 0 again") << S << false << hex("FF FB 00 FF FB 00") << QByteArray() << none
                                   << hex("FF FD 00") << false;
        row("WONT never agreed") << S << false << hex("FF FC 2C FF FC 00") << QByteArray() << none
                                 << QByteArray() << false;
        row("DONT never agreed") << C << false << hex("FF FE 2C FF FE 03") << QByteArray() << none
                                 << QByteArray() << false;
        row("WILL 3 then WONT 3 twice")
            << S << false << hex("FF FB 03 FF FC 03 FF FC 03") << QByteArray() << none
            << hex("FF FD 03 FF FE 03") << false;
        row("server WONT 44 ends") << S << false << hex("FF FB 2C FF FC 2C") << QByteArray() << none
                                   << hex("FF FD 2C FF FE 2C") << false;
        row("client DONT 44 ends") << C << false << hex("FF FD 2C FF FE 2C") << QByteArray() << none
                                   << hex("FF FB 2C FF FC 2C") << false;
        // The client answers WONT 44 with DONT but its com port flag stays on, unlike the server's
        // in the row "server WONT 44 ends". For a client it is DONT 44 that ends it.
        row("client WONT 44 keeps") << C << false << hex("FF FB 2C FF FC 2C") << QByteArray()
                                    << none << hex("FF FD 2C FF FE 2C") << true;

        // Negotiation after the greeting: acknowledgements draw no answer.
        row("client greeted acks") << C << true << hex("FF FD 2C FF FB 2C FF FD 00 FF FB 03")
                                   << QByteArray() << none << QByteArray() << true;
        // The server's greeting holds WILL 44 but no DO 44, so the client's WILL 44 is news and
        // draws DO 44. The other three only confirm what the greeting offered or asked for.
        row("server greeted WILL 44") << S << true << hex("FF FB 2C FF FD 2C FF FB 00 FF FD 03")
                                      << QByteArray() << none << hex("FF FD 2C") << true;
        row("greeted WONT 0 once") << C << true << hex("FF FC 00 FF FC 00") << QByteArray() << none
                                   << hex("FF FE 00") << false;
        row("greeted DONT 3 once") << S << true << hex("FF FE 03 FF FE 03") << QByteArray() << none
                                   << hex("FF FC 03") << false;
        // Captured from pyserial 3.5 opening rfc2217:// against this server greeting.
        row("pyserial open capture")
            << S << true << hex("FF FD 01 FF FB 03 FF FD 03 FF FD 2C FF FB 2C FF FD 00 FF FB 00")
            << QByteArray() << none << hex("FF FC 01 FF FD 2C") << true;
        // Captured from ser2net 4.3 (telnet(rfc2217) accepter): its offers, then its
        // answer to the client greeting and to a settings push.
        row("ser2net capture")
            << C << true
            << hex("FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C"
                   "FF FA 2C 6B 00 FF F0 FF FC 2C FF FD 03"
                   "FF FA 2C 64 73 65 72 32 6E 65 74 FF F0 FF FA 2C 6B 00 FF F0"
                   "FF FA 2C 65 00 00 4B 00 FF F0 FF FA 2C 66 07 FF F0 FF FA 2C 67 03 FF F0"
                   "FF FA 2C 68 02 FF F0 FF FA 2C 69 01 FF F0")
            << QByteArray() << QStringList{"ModemState 0 on=0 q=0 c7 srv=1",
                                           "Signature 0 on=0 q=0 c0 srv=1 p=736572326E6574",
                                           "ModemState 0 on=0 q=0 c7 srv=1",
                                           "BaudRate 19200 on=0 q=0 c1 srv=1",
                                           "DataSize 7 on=0 q=0 c2 srv=1",
                                           "Parity 2 on=0 q=0 c3 srv=1",
                                           "StopSize 2 on=0 q=0 c4 srv=1",
                                           "FlowControl 0 on=0 q=0 c5 srv=1"}
            << hex("FF FE 01 FF FE 2C") << true;

        // Direction filter.
        row("baud to server") << S << false << hex("FF FA 2C 01 00 00 25 80 FF F0") << QByteArray()
                              << QStringList{"BaudRate 9600 on=0 q=0 c1 srv=0"} << QByteArray()
                              << false;
        // Codes below 100 are requests for a server; a client drops them, as a server drops the
        // codes from 100 up.
        row("baud to client dropped") << C << false << hex("FF FA 2C 01 00 00 25 80 FF F0")
                                      << QByteArray() << none << QByteArray() << false;
        row("reply 101 to client")
            << C << false << hex("FF FA 2C 65 00 00 25 80 FF F0") << QByteArray()
            << QStringList{"BaudRate 9600 on=0 q=0 c1 srv=1"} << QByteArray() << false;
        row("reply 101 to server dropped") << S << false << hex("FF FA 2C 65 00 00 25 80 FF F0")
                                           << QByteArray() << none << QByteArray() << false;
        // The subnegotiation of another option is read through to its SE, so its body does not
        // leak into the payload; the A after it is data again.
        row("other option dropped") << S << false << hex("FF FA 18 01 FF F0 41") << QByteArray("A")
                                    << none << QByteArray() << false;
        row("one byte body dropped")
            << S << false << hex("FF FA 2C FF F0") << QByteArray() << none << QByteArray() << false;

        // Decoding table.
        row("baud query") << S << false << hex("FF FA 2C 01 00 00 00 00 FF F0") << QByteArray()
                          << QStringList{"BaudRate 0 on=0 q=1 c1 srv=0"} << QByteArray() << false;
        // Four value bytes are required. A shorter body is dropped whole rather than read as a
        // smaller number.
        row("baud 3 bytes") << S << false << hex("FF FA 2C 01 00 25 80 FF F0") << QByteArray()
                            << none << QByteArray() << false;
        // The doubled FF in the body counts once, so the value bytes are 00 00 FF 00, which is
        // 65280.
        row("baud ff byte") << S << false << hex("FF FA 2C 01 00 00 FF FF 00 FF F0") << QByteArray()
                            << QStringList{"BaudRate 65280 on=0 q=0 c1 srv=0"} << QByteArray()
                            << false;
        // 0 asks for the present size. 9 is no valid size and is marked as a query too, though the
        // event keeps the number; a caller must test query before it uses value.
        row("datasize 0 5 8 9") << S << false
                                << hex("FF FA 2C 02 00 FF F0 FF FA 2C 02 05 FF F0 "
                                       "FF FA 2C 02 08 FF F0 FF FA 2C 02 09 FF F0")
                                << QByteArray()
                                << QStringList{"DataSize 0 on=0 q=1 c2 srv=0",
                                               "DataSize 5 on=0 q=0 c2 srv=0",
                                               "DataSize 8 on=0 q=0 c2 srv=0",
                                               "DataSize 9 on=0 q=1 c2 srv=0"}
                                << QByteArray() << false;
        // The wire and the library number parities differently: wire 2 becomes 3 and 3 becomes 2,
        // and 4 and 5 change places as well. 1 is no parity, while 0 and the unknown 6 come out as
        // queries with value 0.
        row("parity 0..6") << S << false
                           << hex("FF FA 2C 03 00 FF F0 FF FA 2C 03 01 FF F0 FF FA 2C 03 02 FF F0 "
                                  "FF FA 2C 03 03 FF F0 FF FA 2C 03 04 FF F0 FF FA 2C 03 05 FF F0 "
                                  "FF FA 2C 03 06 FF F0")
                           << QByteArray() << QStringList{"Parity 0 on=0 q=1 c3 srv=0",
                                                          "Parity 0 on=0 q=0 c3 srv=0",
                                                          "Parity 3 on=0 q=0 c3 srv=0",
                                                          "Parity 2 on=0 q=0 c3 srv=0",
                                                          "Parity 5 on=0 q=0 c3 srv=0",
                                                          "Parity 4 on=0 q=0 c3 srv=0",
                                                          "Parity 0 on=0 q=1 c3 srv=0"}
                           << QByteArray() << false;
        // Stop sizes keep their wire number. An unknown 4 becomes a query with the 4 left in the
        // event, where parity puts 0.
        row("stopsize 0..4")
            << S << false
            << hex("FF FA 2C 04 00 FF F0 FF FA 2C 04 01 FF F0 FF FA 2C 04 02 FF F0 "
                   "FF FA 2C 04 03 FF F0 FF FA 2C 04 04 FF F0")
            << QByteArray()
            << QStringList{"StopSize 0 on=0 q=1 c4 srv=0", "StopSize 1 on=0 q=0 c4 srv=0",
                           "StopSize 2 on=0 q=0 c4 srv=0", "StopSize 3 on=0 q=0 c4 srv=0",
                           "StopSize 4 on=0 q=1 c4 srv=0"}
            << QByteArray() << false;
        {
            // Fourteen messages give thirteen events, as 13 is not mapped to one. One command code
            // serves four types: 0 to 3 are flow control, 4 to 6 break, 7 to 9 DTR and 10 to 12
            // RTS, with a query at the start of each group. Wire 2 and 3 become flow control 2 and
            // 1.
            QByteArray in;
            for (int b = 0; b <= 13; ++b)
                in += hex("FF FA 2C 05") + QByteArray(1, char(b)) + hex("FF F0");
            row("set-control 0..13")
                << S << false << in << QByteArray()
                << QStringList{"FlowControl 0 on=0 q=1 c5 srv=0", "FlowControl 0 on=0 q=0 c5 srv=0",
                               "FlowControl 2 on=0 q=0 c5 srv=0", "FlowControl 1 on=0 q=0 c5 srv=0",
                               "Break 0 on=0 q=1 c5 srv=0",       "Break 0 on=1 q=0 c5 srv=0",
                               "Break 0 on=0 q=0 c5 srv=0",       "Dtr 0 on=0 q=1 c5 srv=0",
                               "Dtr 0 on=1 q=0 c5 srv=0",         "Dtr 0 on=0 q=0 c5 srv=0",
                               "Rts 0 on=0 q=1 c5 srv=0",         "Rts 0 on=1 q=0 c5 srv=0",
                               "Rts 0 on=0 q=0 c5 srv=0"}
                << QByteArray() << false;
        }
        row("server control replies")
            << C << false << hex("FF FA 2C 69 08 FF F0 FF FA 2C 69 03 FF F0") << QByteArray()
            << QStringList{"Dtr 0 on=1 q=0 c5 srv=1", "FlowControl 1 on=0 q=0 c5 srv=1"}
            << QByteArray() << false;
        row("short one-byte commands")
            << S << false
            << hex("FF FA 2C 02 FF F0 FF FA 2C 03 FF F0 FF FA 2C 04 FF F0 FF FA 2C 05 FF F0 "
                   "FF FA 2C 06 FF F0 FF FA 2C 07 FF F0 FF FA 2C 0C FF F0")
            << QByteArray() << none << QByteArray() << false;
        // The body of code 10 ends in an escaped FF directly before IAC SE, so three FF stand in a
        // row and the pairing must hold for the message to close.
        row("codes 8 9 10 13 ignored") << S << false
                                       << hex("FF FA 2C 08 FF F0 FF FA 2C 09 FF F0 FF FA 2C 0A FF "
                                              "FF FF F0 FF FA 2C 0D 01 FF F0")
                                       << QByteArray() << none << QByteArray() << false;
        row("signature from client")
            << S << false << hex("FF FA 2C 00 41 FF FF 42 FF F0") << QByteArray()
            << QStringList{"Signature 0 on=0 q=0 c0 srv=0 p=41FF42"} << QByteArray() << false;
        // A client that sends no text asks for the server's signature, hence q=1. In the next row,
        // from a server, the same empty body is an answer and q=0.
        row("signature query") << S << false << hex("FF FA 2C 00 FF F0") << QByteArray()
                               << QStringList{"Signature 0 on=0 q=1 c0 srv=0"} << QByteArray()
                               << false;
        row("empty server signature")
            << C << false << hex("FF FA 2C 64 FF F0") << QByteArray()
            << QStringList{"Signature 0 on=0 q=0 c0 srv=1"} << QByteArray() << false;
        row("notifications to client")
            << C << false << hex("FF FA 2C 6A 60 FF F0 FF FA 2C 6B B0 FF F0") << QByteArray()
            << QStringList{"LineState 96 on=0 q=0 c6 srv=1", "ModemState 176 on=0 q=0 c7 srv=1"}
            << QByteArray() << false;
        row("purge") << S << false << hex("FF FA 2C 0C 03 FF F0") << QByteArray()
                     << QStringList{"Purge 3 on=0 q=0 c12 srv=0"} << QByteArray() << false;
        // The mask is kept in modemStateMask for modemStateNotification() instead of being
        // reported.
        row("mask gives no event") << S << false << hex("FF FA 2C 0B F0 FF F0") << QByteArray()
                                   << none << QByteArray() << false;

        // An SB not closed by IAC SE is dropped; what follows the stray byte is data.
        row("sb broken by iac 41") << S << false << hex("FF FA 2C 01 00 00 25 80 FF 41 42")
                                   << QByteArray("B") << none << QByteArray() << false;
        // FB after the IAC ends the subnegotiation but is not read as WILL. If it were, the FF
        // after it would be taken as its option and the second subnegotiation would be lost.
        row("sb broken then next sb")
            << S << false << hex("FF FA 2C 01 00 FF FB FF FA 2C 0C 02 FF F0") << QByteArray()
            << QStringList{"Purge 2 on=0 q=0 c12 srv=0"} << QByteArray() << false;

        // Everything at once, as a real stream carries it.
        row("mixed stream") << S << true
                            << hex("41 FF FB 2C FF FA 2C 01 00 00 4B 00 FF F0 42 FF FF FF FD 18 43")
                            << hex("41 42 FF 43") << QStringList{"BaudRate 19200 on=0 q=0 c1 srv=0"}
                            << hex("FF FD 2C FF FC 18") << true;

        // The body limit: 4096 bytes are kept, 4097 are dropped at their IAC SE.
        row("sb at the limit") << S << false
                               << hex("FF FA 2C 00") + QByteArray(4094, 'x') + hex("FF F0 41")
                               << QByteArray("A")
                               << QStringList{QStringLiteral("Signature 0 on=0 q=0 c0 srv=0 p=") +
                                              QString::fromLatin1(
                                                  QByteArray(4094, 'x').toHex().toUpper())}
                               << QByteArray() << false;
        // Option and command count towards the limit: 2 + 4094 is 4096. Here an escaped FF adds
        // one byte, not two, and makes 4097, so the message is dropped but its end is still found
        // and the A comes through.
        row("sb over the limit") << S << false
                                 << hex("FF FA 2C 00") + QByteArray(4094, 'x') +
                                        hex("FF FF FF F0 41")
                                 << QByteArray("A") << none << QByteArray() << false;
    }

    void decodeSplitAnywhere()
    {
        QFETCH(Role, role);
        QFETCH(bool, greet);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, events);
        QFETCH(QByteArray, replies);
        QFETCH(bool, active);

        // Returns what differs, empty when the feed gave the expected result.
        auto differs = [&](const Decoded &d) -> QString {
            if (d.payload != payload)
                return QStringLiteral("payload ") + QString::fromLatin1(d.payload.toHex(' '));
            if (d.events != events)
                return QStringLiteral("events ") + d.events.join(QStringLiteral(" | "));
            if (d.replies != replies)
                return QStringLiteral("replies ") + QString::fromLatin1(d.replies.toHex(' '));
            if (d.codec.comPortActive != active)
                return QStringLiteral("comPortActive");
            if (d.codec.subnegotiationBuffer.size() > Codec::kMaxSubnegotiation + 1)
                return QStringLiteral("buffer grew");
            return {};
        };

        QString error = differs(feed(role, greet, {input}));
        QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("whole: ") + error));
        error = differs(feed(role, greet, byteByByte(input)));
        QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("byte by byte: ") + error));
        // Splitting the long rows everywhere would take long; their head and tail
        // hold every state change.
        for (int at = 1; at < input.size(); ++at) {
            // Rows above 256 bytes are cut only in their first and last 64 positions: the
            // 4101-byte row at the limit gets 128 splits instead of 4100.
            if (input.size() > 256 && at > 64 && at < input.size() - 64)
                continue;
            error = differs(feed(role, greet, {input.left(at), input.mid(at)}));
            QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("split at %1: ").arg(at) + error));
        }
    }

    void decodeStateCarriesAcrossCalls()
    {
        // IAC at the end of one read and 0xFF at the start of the next is one data byte.
        Codec codec(Role::Client);
        QByteArray replies;
        QCOMPARE(codec.decode(hex("41 FF"), nullptr, &replies), hex("41"));
        QCOMPARE(codec.decode(hex("FF 42"), nullptr, &replies), hex("FF 42"));
        QVERIFY(codec.telnetSeen);
        QVERIFY(replies.isEmpty());
    }

    void decodeWithoutSinks()
    {
        // Without an event list nothing of a message takes effect, not even the mask.
        Codec server(Role::Server);
        QCOMPARE(server.decode(hex("FF FA 2C 0B F0 FF F0 41"), nullptr, nullptr), hex("41"));
        QCOMPARE(server.modemStateMask, quint8(0));

        // Without a reply buffer the stance is recorded but not sent: a repeat stays silent.
        Codec client(Role::Client);
        client.decode(hex("FF FB 18"), nullptr, nullptr);
        QByteArray replies;
        client.decode(hex("FF FB 18"), nullptr, &replies);
        QVERIFY(replies.isEmpty());
        // The default of true makes an absent entry fail, so the refusal must have been stored as
        // false.
        QCOMPARE(client.remoteOptions.value(24, true), false);
    }

    void greetings()
    {
        // The greetings as the bytes they must be on the wire.
        Codec client(Role::Client);
        QCOMPARE(client.greeting(), hex("FF FB 2C FF FD 2C FF FB 00 FF FD 00 FF FB 03 FF FD 03"));
        QCOMPARE(client.remoteOptions.value(44), true);
        Codec server(Role::Server);
        QCOMPARE(server.greeting(), hex("FF FB 2C FF FB 00 FF FD 00 FF FB 03 FF FD 03"));
        // Option 44 must have no entry yet: this greeting does not ask for it, and the client's
        // WILL 44 must still draw a DO 44.
        QVERIFY(!server.remoteOptions.contains(44));
        QCOMPARE(server.localOptions.value(44), true);
        QCOMPARE(Codec::clientGreeting().size(), 18);
        QCOMPARE(Codec::serverGreeting().size(), 15);
    }

    void resetForgetsAllButRole()
    {
        Codec codec(Role::Client);
        codec.greeting();
        QList<Codec::Event> events;
        // The input stops inside an open subnegotiation, so that state, buffer, flags and options
        // all hold something for reset() to clear.
        codec.decode(hex("FF FD 2C FF FA 2C 64 41"), &events, nullptr);
        QCOMPARE(codec.state, 3);
        QVERIFY(codec.comPortActive && codec.telnetSeen);
        codec.reset();
        QCOMPARE(codec.role, Role::Client);
        QCOMPARE(codec.state, 0);
        QVERIFY(!codec.comPortActive && !codec.telnetSeen);
        QVERIFY(codec.subnegotiationBuffer.isEmpty());
        QVERIFY(codec.localOptions.isEmpty() && codec.remoteOptions.isEmpty());
        // Everything is answered again after a reset.
        QByteArray replies;
        // To a greeted client this DO 44 is a mere confirmation without an answer. It gets one
        // here because the recorded options are gone.
        codec.decode(hex("FF FD 2C"), nullptr, &replies);
        QCOMPARE(replies, hex("FF FB 2C"));
    }

    void builders_data()
    {
        QTest::addColumn<QByteArray>("got");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("response 5 ff")
            << Codec::serverResponse(5, hex("FF")) << hex("FF FA 2C 69 FF FF FF F0");
        QTest::newRow("request baud") << Codec::clientRequest(1, Codec::baudRatePayload(9600))
                                      << hex("FF FA 2C 01 00 00 25 80 FF F0");
        // 115200 is 0x1C200, sent as four bytes with the highest first.
        QTest::newRow("baud 115200") << Codec::baudRatePayload(115200) << hex("00 01 C2 00");
        // baudRatePayload() gives the four bare bytes and clientRequest() doubles each FF, so
        // escaping happens once: eight FF, then IAC SE.
        QTest::newRow("baud ff bytes")
            << Codec::clientRequest(1, Codec::baudRatePayload(0xFFFFFFFFu))
            << hex("FF FA 2C 01 FF FF FF FF FF FF FF FF FF F0");
        QTest::newRow("empty signature") << Codec::clientRequest(0, {}) << hex("FF FA 2C 00 FF F0");
        // 200 + 100 is 300, which leaves 0x2C in one byte, so commands above 155 do not survive
        // the addition.
        QTest::newRow("response wraps")
            << Codec::serverResponse(200, hex("01")) << hex("FF FA 2C 2C 01 FF F0");
        QTest::newRow("encode ff") << Codec::encodePayload(hex("41 FF 42")) << hex("41 FF FF 42");
        QTest::newRow("encode ff ff") << Codec::encodePayload(hex("FF FF")) << hex("FF FF FF FF");
        QTest::newRow("encode plain") << Codec::encodePayload("abc") << QByteArray("abc");
        QTest::newRow("encode empty") << Codec::encodePayload({}) << QByteArray();
        // Mappers: the library's numbering to the wire's, other values to the default.
        QByteArray parity, stop, flow, lines;
        // 2 and 3 swap, as do 4 and 5; 0, 1, 6 and -1 become 1, no parity. None becomes 0, which
        // the wire reads as a query.
        for (int v : {0, 1, 2, 3, 4, 5, 6, -1})
            parity += char(Codec::parityToWire(v));
        for (int v : {0, 1, 2, 3, 4})
            stop += char(Codec::stopSizeToWire(v));
        for (int v : {0, 1, 2, 3})
            flow += char(Codec::flowControlToWire(v));
        // BaudRate is no control line and gives the same codes as Break, 05 and 06, which act as
        // the fallback.
        for (Type t : {Type::Dtr, Type::Rts, Type::Break, Type::BaudRate}) {
            lines += char(Codec::controlLineToWire(t, true));
            lines += char(Codec::controlLineToWire(t, false));
        }
        QTest::newRow("parity") << parity << hex("01 01 03 02 05 04 01 01");
        QTest::newRow("stop") << stop << hex("01 01 02 03 01");
        QTest::newRow("flow") << flow << hex("01 03 02 01");
        QTest::newRow("control lines") << lines << hex("08 09 0B 0C 05 06 05 06");
    }

    void builders()
    {
        QFETCH(QByteArray, got);
        QFETCH(QByteArray, expected);
        QCOMPARE(got.toHex(' '), expected.toHex(' '));
    }

    void encodePayloadSharesCleanInput()
    {
        const QByteArray clean(1 << 16, 'a');
        // Equal addresses prove that input without 0xFF comes back as the same shared buffer, with
        // no copy of its 64 KiB.
        QCOMPARE(Codec::encodePayload(clean).constData(), clean.constData());
    }

    void modemStateNotification()
    {
        Codec codec(Role::Server);
        QVERIFY(codec.modemStateNotification(0xB0).isEmpty()); // no mask set yet
        QList<Codec::Event> events;
        // The event list is passed although no event is expected, because without one the mask
        // would be ignored.
        codec.decode(hex("FF FA 2C 0B F0 FF F0"), &events, nullptr);
        QVERIFY(events.isEmpty());
        QCOMPARE(codec.modemStateMask, quint8(0xF0));
        QCOMPARE(codec.modemStateNotification(0xB0), hex("FF FA 2C 6B B0 FF F0"));
        // 0x0F & 0xF0 is 0, yet a notification goes out with 00. It is a mask of 0 that silences
        // them.
        QCOMPARE(codec.modemStateNotification(0x0F), hex("FF FA 2C 6B 00 FF F0"));
        // The mask 0xFF arrives as FF FF, and the state byte 0xFF must be doubled in the
        // notification too.
        codec.decode(hex("FF FA 2C 0B FF FF FF F0"), &events, nullptr);
        QCOMPARE(codec.modemStateNotification(0xFF), hex("FF FA 2C 6B FF FF FF F0"));
        codec.decode(hex("FF FA 2C 0B 00 FF F0"), &events, nullptr);
        QVERIFY(codec.modemStateNotification(0xFF).isEmpty());
        // A client ignores a mask request.
        Codec client(Role::Client);
        client.decode(hex("FF FA 2C 0B F0 FF F0"), &events, nullptr);
        QCOMPARE(client.modemStateMask, quint8(0));
    }

    void eventIsAMetaType()
    {
        QVERIFY(QMetaType::fromName("Rfc2217Codec::Event").isValid());
        Codec::Event e;
        e.type = Type::Signature;
        e.payload = "X";
        const QVariant v = QVariant::fromValue(e);
        QCOMPARE(v.value<Codec::Event>().payload, QByteArray("X"));
        const Codec::Event blank;
        QCOMPARE(blank.type, Type::BaudRate);
        QVERIFY(blank.value == 0 && !blank.on && !blank.query && blank.payload.isEmpty() &&
                blank.command == 0 && !blank.fromServer);
    }

    // Payload of every 0xFF density escaped by encodePayload and decoded again, with
    // commands between payload bytes and the stream cut into random pieces: the payload
    // comes back exact and every command is seen. Long rows cross the stretches the
    // decoder takes byte by byte after an IAC.
    void payloadRoundTrip_data()
    {
        QTest::addColumn<int>("ffPercent");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("commands");
        QTest::newRow("no 0xFF") << 0 << 5000 << 0;
        QTest::newRow("one in eight, commands") << 12 << 5000 << 40;
        QTest::newRow("half, commands") << 50 << 20000 << 200;
        QTest::newRow("nine in ten, commands") << 90 << 5000 << 40;
        QTest::newRow("all 0xFF") << 100 << 4097 << 0;
        QTest::newRow("all 0xFF, commands") << 100 << 4097 << 40;
    }

    void payloadRoundTrip()
    {
        QFETCH(int, ffPercent);
        QFETCH(int, size);
        QFETCH(int, commands);
        // The seed follows from the row's numbers, so a failing row gets the same bytes and cuts
        // on each run; "half, commands" uses 50 * 7919 + 20000 + 200 = 416150.
        QRandomGenerator gen(quint32(ffPercent * 7919 + size + commands));
        QByteArray payload(size, Qt::Uninitialized);
        // bounded(255) ends at 254, so 0xFF comes only from the first branch: the row with 0
        // percent holds none and the rows with 100 percent hold nothing else.
        for (char &c : payload)
            c = int(gen.bounded(100)) < ffPercent ? '\xFF' : char(gen.bounded(255));

        // The escaping by hand, one byte at a time.
        QByteArray reference;
        for (char c : payload) {
            reference += c;
            if (c == '\xFF')
                reference += c;
        }
        const QByteArray escaped = Codec::encodePayload(payload);
        QCOMPARE(escaped.size(), reference.size());
        QVERIFY(escaped == reference);

        // SET-CONTROL "DTR on" between payload bytes at random places.
        const QByteArray command = hex("FF FA 2C 05 08 FF F0");
        QList<qsizetype> at;
        // size + 1 allows positions 0 to size, so a command may come before the first byte or
        // after the last. Equal positions put commands directly behind each other.
        for (int i = 0; i < commands; ++i)
            at << qsizetype(gen.bounded(size + 1));
        // The slices below need ascending positions; cut - from would otherwise be negative.
        std::sort(at.begin(), at.end());
        QByteArray wire;
        qsizetype from = 0;
        for (qsizetype cut : at) {
            // Each slice is escaped by itself after the cut, so a command cannot land between the
            // two bytes of an escaped FF.
            wire += Codec::encodePayload(payload.mid(from, cut - from)) + command;
            from = cut;
        }
        wire += Codec::encodePayload(payload.mid(from));

        QList<QByteArray> pieces;
        for (qsizetype p = 0; p < wire.size();) {
            const qsizetype n = 1 + gen.bounded(200);
            pieces << wire.mid(p, n);
            p += n;
        }
        for (const QList<QByteArray> &chunks : {QList<QByteArray>{wire}, pieces}) {
            const Decoded d = feed(Role::Server, true, chunks);
            QCOMPARE(d.payload.size(), payload.size());
            QVERIFY(d.payload == payload);
            QCOMPARE(d.events.size(), commands);
            for (const QString &e : d.events)
                QCOMPARE(e, QStringLiteral("Dtr 0 on=1 q=0 c5 srv=0"));
        }
    }

    void hostileStreams_data()
    {
        QTest::addColumn<QByteArray>("input");
        QByteArray random(1 << 20, '\0');
        QRandomGenerator gen(2217);
        for (auto &c : random)
            c = char(gen.bounded(256));
        QByteArray telnetHeavy(1 << 20, '\0');
        // Seven bytes with a meaning in the protocol and one plain letter, each with a chance of
        // one in eight, so commands begin, break and close far more often than among evenly random
        // bytes.
        static const char kPick[] = {'\xFF', '\xFA', '\xF0', '\x2C', '\x01', '\x05', '\xFB', 'a'};
        for (auto &c : telnetHeavy)
            c = kPick[gen.bounded(8)];
        QTest::newRow("random bytes") << random;
        QTest::newRow("telnet-heavy random") << telnetHeavy;
        // Nothing closes this body, so the buffer must stop at one byte past the limit while the
        // input still goes on.
        QTest::newRow("open 1 MiB sb") << hex("FF FA 2C 00") + QByteArray(1 << 20, 'z');
        // The FFs pair up as escaped data, so the body is 524288 bytes long and no IAC SE turns
        // up.
        QTest::newRow("open sb of ff ff") << hex("FF FA 2C 00") + QByteArray(1 << 20, '\xFF');
        QTest::newRow("truncated iac sb") << hex("41 FF FA");
        QTest::newRow("lone iac") << hex("FF");
        // A bare F0 is data, FF F0 is a lone SE and FF FF is one data byte, which leaves the final
        // F0 as data.
        QTest::newRow("stray se") << hex("F0 FF F0 FF FF F0");
    }

    void hostileStreams()
    {
        QFETCH(QByteArray, input);
        for (Role role : {Role::Server, Role::Client}) {
            Codec codec(role);
            codec.greeting();
            QList<Codec::Event> events;
            QByteArray replies;
            QByteArray out;
            // Chunks of 4093 bytes do not line up with the 4096-byte limit, so reads end at
            // changing places in the stream; mid() shortens the last one.
            for (qsizetype at = 0; at < input.size(); at += 4093)
                out += codec.decode(input.mid(at, 4093), &events, &replies);
            QVERIFY(out.size() <= input.size());
            QVERIFY(codec.subnegotiationBuffer.size() <= Codec::kMaxSubnegotiation + 1);
            // An answer only ever follows a three-byte negotiation of the peer.
            QVERIFY(replies.size() <= input.size());
        }
    }
};

PELORIN_TEST_MAIN(TestBridgeRfc2217)
#include "tst_bridge_rfc2217.moc"
