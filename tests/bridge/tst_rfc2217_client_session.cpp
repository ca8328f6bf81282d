/*
 * Checks the client half of the RFC 2217 handshake and settings exchange, first as plain calls
 * with bytes in and bytes out, then over real TCP connections. The offline tests feed hex replies
 * to receive() and compare the returned Outcome and the session's public fields with expected
 * values, using a clock they move by hand. The network tests hand the same calls to an
 * event-driven wrapper that starts the negotiation on connect and pushes settings once it
 * succeeds. The order matters throughout: begin() opens the negotiation, agreement or
 * onNegotiationTimeout() settles it, and settings, break and forwarded requests yield bytes only
 * in the Active state.
 */
#include "bridge/rfc2217_client_session.h"

#include "rfc2217_test_util.h"
#include "ser2net_peer.h"
#include "support/test_support.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

using rfc2217test::hex;
using rfc2217test::PtyEnd;
using rfc2217test::Ser2net;
using rfc2217test::Ser2netRig;
using rfc2217test::sttyOf;
using Session = Rfc2217ClientSession;
using State = Rfc2217ClientSession::State;
using Event = Rfc2217Codec::Event;
using Type = Rfc2217Codec::Event::Type;

// Lets the enum travel through QVariant, which addColumn<State>() and QFETCH rely on. It has to
// stand at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(Rfc2217ClientSession::State)

namespace {

// The arguments use the numbering of Settings, which differs from the wire. Parity 2 goes out as
// 03 (even) and 3 as 02 (odd); flow 0 goes out as 01, 1 as 03 (RTS/CTS) and 2 as 02 (XON/XOFF).
Settings lineSettings(int baud, int dataBits, int parity, int stopBits, int flow, bool dtr,
                      bool rts, bool useRemote = false)
{
    Settings s;
    s.mode = 7;
    s.baudRate = baud;
    s.dataBits = dataBits;
    s.parity = parity;
    s.stopBits = stopBits;
    s.flowControl = flow;
    s.dtrOn = dtr;
    s.rtsOn = rts;
    s.useRemoteSerialConfig = useRemote;
    return s;
}

// A session with a clock the test moves, agreed with the remote.
struct Fixture
{
    Session session;
    // Time in milliseconds as the session sees it. It moves only when a test adds to it, so expiry
    // can be checked to the exact millisecond without waiting.
    qint64 now = 1000;

    Fixture()
    {
        // The lambda holds this Fixture's address, so a Fixture must stay where it was built: in a
        // copy, the session would still read the clock of the first one.
        session.setClock([this] { return now; });
        // The greeting bytes are dropped here; a test that wants to see them calls begin() again,
        // which starts the negotiation over.
        session.begin();
    }
    // Sends DO 44 and WILL 44, the server's consent in both directions. The Outcome is dropped, so
    // the one-time settled flag and its message are already used up when the test goes on.
    void activate() { session.receive(hex("FF FD 2C FF FB 2C")); }
};

// Builds a request as another RFC 2217 client would make it. Baud, sizes, parity and flow use
// value, while break, DTR and RTS use on; with query set, neither of them reaches the wire.
Event request(Type type, quint32 value, bool on = false, bool query = false)
{
    Event e;
    e.type = type;
    e.value = value;
    e.on = on;
    e.query = query;
    return e;
}

// Drives a session over a real TCP connection the way a pane does: begin() on
// connect with a 3000 ms negotiation timer, every chunk through receive(), the
// settings pushed once the negotiation settles on RFC 2217.
class ClientDriver : public QObject
{
public:
    // Wires the socket and timer to the session; nothing runs until connectTo() is called and the
    // event loop turns.
    explicit ClientDriver(const Settings &settings) : settings(settings)
    {
        timer.setSingleShot(true);
        // A coarse Qt timer may be off by about 5 percent, so 3000 ms could end at 2850 ms, below
        // the 2900 ms that againstSilentListener() demands.
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(3000);
        // The timer starts with the greeting rather than with the connection attempt, so a slow
        // connect does not eat into the time the server has to answer.
        connect(&socket, &QTcpSocket::connected, this, [this] {
            socket.write(session.begin());
            timer.start();
        });
        // TCP may cut the stream anywhere, even inside a command. The chunks go in as they come,
        // and the session has to carry a partial command over to the next call.
        connect(&socket, &QTcpSocket::readyRead, this,
                [this] { apply(session.receive(socket.readAll())); });
        // The flag is raised before the outcome is applied, so a test can tell a settlement by
        // timeout from one by agreement.
        connect(&timer, &QTimer::timeout, this, [this] {
            timedOut = true;
            apply(session.onNegotiationTimeout());
        });
    }

    void connectTo(quint16 port) { socket.connectToHost(QHostAddress::LocalHost, port); }

    // Sends whatever differs from the last push and returns those bytes for comparison. An empty
    // result means the remote has already been sent everything.
    QByteArray push()
    {
        const QByteArray bytes = session.settingsUpdate(settings);
        if (!bytes.isEmpty())
            socket.write(bytes);
        return bytes;
    }

    // How the payload is escaped depends on the state: 41 FF 42 leaves as 41 FF FF 42 in the
    // Telnet states and unchanged in transparent TCP.
    void send(const QByteArray &payload) { socket.write(session.encodePayload(payload)); }

    Rfc2217ClientSession session;
    // The wanted line settings. A test may edit them in mid-connection and call push() to send the
    // difference.
    Settings settings;
    QTcpSocket socket;
    QTimer timer;
    // Payload received since construction, with Telnet commands and escapes already removed unless
    // the session is transparent. It is not cleared between steps, which is why some tests compare
    // only its end.
    QByteArray data;
    QStringList messages;
    bool timedOut = false;

private:
    // Carries out an Outcome in a fixed order: payload, protocol replies, settings, message.
    // Replies to the server are written before push(), so negotiation answers go ahead of the
    // first settings command.
    void apply(const Rfc2217ClientSession::Outcome &o)
    {
        data += o.data;
        if (!o.toRemote.isEmpty())
            socket.write(o.toRemote);
        // Settled also covers the fallbacks, so the timer stops in each case but settings go out
        // only in the Active state. An agreement that arrives after a plain Telnet fallback
        // settles again and gets its push here too.
        if (o.settled) {
            timer.stop();
            if (session.state == State::Active)
                push();
        }
        if (!o.message.isEmpty())
            messages << o.message;
    }
};


} // namespace

// The client session against server replies restated from RFC 2217, and over TCP
// against ser2net and a silent listener.
class TestRfc2217ClientSession : public QObject
{
    Q_OBJECT

private slots:
    void beginAndAgreement()
    {
        Fixture f;
        // WILL and DO for each of the options 44 (serial port control), 0 (binary) and 3 (suppress
        // go-ahead): six commands of three bytes, the 18 bytes that the network tests wait for.
        QCOMPARE(f.session.begin(), hex("FF FB 2C FF FD 2C FF FB 00 FF FD 00 FF FB 03 FF FD 03"));
        QCOMPARE(f.session.state, State::Negotiating);
        // Neither settings nor break may leave before the server agrees; a server without option
        // 44 could take them for data.
        QVERIFY(f.session.settingsUpdate(lineSettings(9600, 8, 0, 1, 0, true, true)).isEmpty());
        QVERIFY(f.session.breakCommand(true).isEmpty());

        const Session::Outcome o = f.session.receive(hex("FF FD 2C FF FB 2C"));
        // The server's DO and WILL answer offers already made in begin(). Answering them again
        // could set off an endless exchange, so nothing is sent.
        QVERIFY(o.toRemote.isEmpty());
        QVERIFY(o.settled);
        QCOMPARE(f.session.state, State::Active);
        QCOMPARE(o.message, QStringLiteral("The remote port accepted serial parameter control."));
        // A timer that fires just after the agreement must not undo it or report a fallback.
        QVERIFY(f.session.onNegotiationTimeout().message.isEmpty());
        // Agreement is reported once.
        QVERIFY(!f.session.receive(hex("FF FB 2C")).settled);
    }

    // The fallback depends on whether the server showed any sign of Telnet. A refusal of option 44
    // or a doubled FF is enough for plain Telnet; silence or ordinary text leads to transparent
    // TCP.
    void fallbacks_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<State>("state");
        QTest::addColumn<QByteArray>("encodedFf01");
        QTest::addColumn<QString>("message");
        const QString telnet = QStringLiteral(
            "The remote does not support serial parameter control; continuing as plain Telnet.");
        const QString tcp =
            QStringLiteral("The remote is not an RFC 2217 server; continuing as transparent TCP. "
                           "The handshake bytes may have reached the remote serial line.");
        QTest::newRow("silent") << QByteArray() << State::TransparentTcp << hex("FF 01") << tcp;
        QTest::newRow("raw data") << QByteArray("login: ") << State::TransparentTcp << hex("FF 01")
                                  << tcp;
        QTest::newRow("refuses 44")
            << hex("FF FE 2C") << State::PlainTelnet << hex("FF FF 01") << telnet;
        // 41 FF FF holds no command at all, yet the doubled FF is how a Telnet peer escapes a data
        // byte, and that alone selects plain Telnet.
        QTest::newRow("escaped data only")
            << hex("41 FF FF") << State::PlainTelnet << hex("FF FF 01") << telnet;
    }

    void fallbacks()
    {
        QFETCH(QByteArray, received);
        QFETCH(State, state);
        QFETCH(QByteArray, encodedFf01);
        QFETCH(QString, message);
        Fixture f;
        f.session.receive(received);
        // Stands in for the 3000 ms timer. The data received before it does not settle anything by
        // itself, not even a refusal.
        const Session::Outcome o = f.session.onNegotiationTimeout();
        QVERIFY(o.settled);
        QCOMPARE(o.message, message);
        QCOMPARE(f.session.state, state);
        // FF tells the two modes apart: Telnet has to double it as FF FF, a raw connection must
        // leave it alone.
        QCOMPARE(f.session.encodePayload(hex("FF 01")), encodedFf01);
        QVERIFY(f.session.settingsUpdate(lineSettings(9600, 8, 0, 1, 0, true, true)).isEmpty());
        // A second timeout has to be inert, or the user would get the fallback message twice.
        const Session::Outcome again = f.session.onNegotiationTimeout();
        QVERIFY(!again.settled && again.message.isEmpty() && again.toRemote.isEmpty());
    }

    // Plain Telnet is not final: the session keeps parsing commands there, and a WILL 44 after the
    // timeout still brings it to Active. So settled can be true twice in one connection, once for
    // the fallback and once for the agreement.
    void lateAgreementLiftsPlainTelnet()
    {
        Fixture f;
        f.session.receive(hex("FF FE 2C"));
        f.session.onNegotiationTimeout();
        QCOMPARE(f.session.state, State::PlainTelnet);
        // The agreement sits between two data bytes; 41 and 42 must come out joined as "AB" with
        // the command removed.
        const Session::Outcome o = f.session.receive(hex("41 FF FB 2C 42"));
        QVERIFY(o.settled);
        QCOMPARE(o.data, QByteArray("AB"));
        QCOMPARE(f.session.state, State::Active);
        QCOMPARE(o.message, QStringLiteral("The remote port accepted serial parameter control."));
    }

    void transparentTcpPassesBytesUnchanged()
    {
        // A raw device's stream: 0xFF bytes and FF FA must come through as they are.
        Fixture f;
        // Nothing was received before the timeout, so the session takes the peer for a raw device.
        f.session.onNegotiationTimeout();
        QCOMPARE(f.session.state, State::TransparentTcp);
        // The stream includes FF FD 2C, which would count as an agreement in plain Telnet. In
        // transparent TCP it is data and must neither change the state nor draw a reply.
        const QByteArray raw = hex("41 FF FA 2C 01 42 FF FF FF FD 2C 43");
        const Session::Outcome o = f.session.receive(raw);
        QCOMPARE(o.data, raw);
        QVERIFY(o.toRemote.isEmpty() && o.message.isEmpty() && !o.settled);
        QCOMPARE(f.session.state, State::TransparentTcp);
        QCOMPARE(f.session.encodePayload(raw), raw);
    }

    // The session remembers what it last pushed and sends only the differences. This walks through
    // a full first push, one change, no change, several changes and a new connection.
    void settingsPush()
    {
        Fixture f;
        f.activate();
        const QByteArray first =
            f.session.settingsUpdate(lineSettings(9600, 8, 0, 1, 0, true, false));
        // Nine commands in order: signature, modem state mask, baud rate, data size, parity, stop
        // size, flow control, DTR, RTS. Baud is four bytes with the highest first, so 9600 is 00
        // 00 25 80. The last three share command 05 and differ only in value: 01 no flow control,
        // 08 DTR on, 0C RTS off.
        QCOMPARE(first.toHex(' '), hex("FF FA 2C 00 50 65 6C 6F 72 69 6E FF F0"
                                       "FF FA 2C 0B F0 FF F0"
                                       "FF FA 2C 01 00 00 25 80 FF F0"
                                       "FF FA 2C 02 08 FF F0"
                                       "FF FA 2C 03 01 FF F0"
                                       "FF FA 2C 04 01 FF F0"
                                       "FF FA 2C 05 01 FF F0"
                                       "FF FA 2C 05 08 FF F0"
                                       "FF FA 2C 05 0C FF F0")
                                       .toHex(' '));
        // Only the baud rate differs from the last push, so a single command goes out; 19200 is 4B
        // 00.
        QCOMPARE(f.session.settingsUpdate(lineSettings(19200, 8, 0, 1, 0, true, false)),
                 hex("FF FA 2C 01 00 00 4B 00 FF F0"));
        QVERIFY(f.session.settingsUpdate(lineSettings(19200, 8, 0, 1, 0, true, false)).isEmpty());
        // Everything but the baud rate changes here. Parity 2 becomes 03, two stop bits 02,
        // hardware flow 03, DTR off 09 and RTS on 0B.
        QCOMPARE(f.session.settingsUpdate(lineSettings(19200, 7, 2, 2, 1, false, true)),
                 hex("FF FA 2C 02 07 FF F0 FF FA 2C 03 03 FF F0 FF FA 2C 04 02 FF F0"
                     "FF FA 2C 05 03 FF F0 FF FA 2C 05 09 FF F0 FF FA 2C 05 0B FF F0"));
        // Break is a momentary command outside the remembered settings, so it is sent each time it
        // is called: 05 for on, 06 for off.
        QCOMPARE(f.session.breakCommand(true), hex("FF FA 2C 05 05 FF F0"));
        QCOMPARE(f.session.breakCommand(false), hex("FF FA 2C 05 06 FF F0"));
        // A new connection starts over: signature, mask and every setting again.
        f.session.begin();
        f.activate();
        // Only the length is compared because the baud rate differs from the first push; it takes
        // four bytes either way, so a complete push has the same size.
        QCOMPARE(f.session.settingsUpdate(lineSettings(19200, 8, 0, 1, 0, true, false)).size(),
                 first.size());
    }

    // With useRemoteSerialConfig the session asks for the port's settings instead of imposing its
    // own. Each set command turns into its query form: value 0 for baud, sizes, parity and flow,
    // 07 for DTR and 0A for RTS.
    void useRemoteSettingsQueriesOnce()
    {
        Fixture f;
        f.activate();
        const Settings s = lineSettings(9600, 8, 0, 1, 0, true, false, true);
        QCOMPARE(f.session.settingsUpdate(s).toHex(' '),
                 hex("FF FA 2C 00 50 65 6C 6F 72 69 6E FF F0"
                     "FF FA 2C 0B F0 FF F0"
                     "FF FA 2C 01 00 00 00 00 FF F0"
                     "FF FA 2C 02 00 FF F0"
                     "FF FA 2C 03 00 FF F0"
                     "FF FA 2C 04 00 FF F0"
                     "FF FA 2C 05 00 FF F0"
                     "FF FA 2C 05 07 FF F0"
                     "FF FA 2C 05 0A FF F0")
                     .toHex(' '));
        // Nine commands were sent but eight entries are kept, so not every command is tracked as
        // awaiting a reply.
        QCOMPARE(f.session.outstanding.size(), 8);
        // The queries go out once per connection; otherwise each settings update would ask the
        // server all over again.
        QVERIFY(f.session.settingsUpdate(s).isEmpty());
        // The local 9600 8N1 was never sent, so the session must not treat it as the state of the
        // remote port.
        QVERIFY(!f.session.pushedValid);
    }

    void repliesAreRecorded()
    {
        Fixture f;
        // DO 44 alone is enough for agreement, but it says nothing about the port, so the summary
        // stays empty until a reply brings a value.
        f.session.receive(hex("FF FD 2C"));
        QVERIFY(f.session.remoteSummary().isEmpty()); // nothing confirmed yet
        // The first baud answer is silent, a change later is reported.
        Session::Outcome o = f.session.receive(hex("FF FA 2C 65 00 01 C2 00 FF F0"));
        QVERIFY(o.message.isEmpty());
        // The same rate confirmed again is no change and gives no message.
        o = f.session.receive(hex("FF FA 2C 65 00 01 C2 00 FF F0"));
        QVERIFY(o.message.isEmpty());
        o = f.session.receive(hex("FF FA 2C 65 00 00 25 80 FF F0"));
        QCOMPARE(o.message, QStringLiteral("The remote port is now at 9600 baud."));
        // A server's reply code is the client's code plus 100, so 66 hex answers command 2. The
        // three replies with code 69 land in separate fields: 03 in flow control, 08 in DTR and 0C
        // in RTS. The signature arrives with a space on each side, which the summary does not
        // show.
        f.session.receive(hex("FF FA 2C 66 08 FF F0 FF FA 2C 67 03 FF F0 FF FA 2C 68 01 FF F0"
                              "FF FA 2C 69 03 FF F0 FF FA 2C 69 08 FF F0 FF FA 2C 69 0C FF F0"
                              "FF FA 2C 6B B0 FF F0 FF FA 2C 64 20 58 20 FF F0"));
        QCOMPARE(f.session.remoteSummary(), QStringLiteral("9600 8E1, RTS/CTS, X"));
        QVERIFY(f.session.remoteDtrKnown && f.session.remoteDtr);
        QVERIFY(f.session.remoteRtsKnown && !f.session.remoteRts);
        QVERIFY(f.session.remoteModemStateKnown);
        QCOMPARE(f.session.remoteModemState, quint8(0xB0));

        // Agreement in the same call replaces the baud message.
        Fixture g;
        g.session.receive(hex("FF FA 2C 65 00 01 C2 00 FF F0"));
        // Both the change from 115200 to 9600 and the agreement would report something here, and
        // an Outcome carries one message. The agreement wins.
        o = g.session.receive(hex("FF FA 2C 65 00 00 25 80 FF F0 FF FD 2C"));
        QCOMPARE(o.message, QStringLiteral("The remote port accepted serial parameter control."));

        // Confirmed values belong to one connection; kept over a reset, they would describe a port
        // that is no longer attached.
        f.session.reset();
        QVERIFY(f.session.remoteSummary().isEmpty());
        QVERIFY(!f.session.remoteDtrKnown && !f.session.remoteModemStateKnown);
    }

    // Zero for baud or data bits and -1 for the other numbers stand for a value the server has not
    // confirmed. The rows show which parts the summary then leaves out and which it fills with a
    // default.
    void remoteSummary_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("flow");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("summary");
        QTest::newRow("full") << 9600 << 8 << 2 << 1 << 1 << "X"
                              << "9600 8E1, RTS/CTS, X";
        // Without a baud rate the 8N1 part is dropped as well, although its values are known.
        QTest::newRow("xon only") << 0 << 8 << 0 << 1 << 2 << ""
                                  << "XON/XOFF";
        // Without data bits there is no format, so the parity and stop bits given here do not
        // show.
        QTest::newRow("baud only") << 115200 << 0 << 3 << 2 << 0 << ""
                                   << "115200";
        // Stop value 3 prints as 1.5, and an unknown flow control adds nothing, just like flow 0.
        QTest::newRow("odd 1.5") << 300 << 7 << 3 << 3 << -1 << ""
                                 << "300 7O1.5";
        QTest::newRow("space two") << 1200 << 5 << 4 << 2 << 0 << ""
                                   << "1200 5S2";
        // Unknown stop bits are shown as 1, just as unknown parity is shown as N in the next row.
        QTest::newRow("mark, unknown parity") << 1200 << 6 << 5 << -1 << 0 << ""
                                              << "1200 6M1";
        QTest::newRow("unknown parity") << 1200 << 8 << -1 << 1 << 0 << "ser2net"
                                        << "1200 8N1, ser2net";
        QTest::newRow("signature only") << 0 << 0 << -1 << -1 << -1 << "S"
                                        << "S";
    }

    void remoteSummary()
    {
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, flow);
        QFETCH(QString, signature);
        QFETCH(QString, summary);
        Session s;
        // The fields are filled by hand instead of through receive(), which allows combinations
        // that are awkward to produce with replies. remoteSeen has to be set along with them, as
        // no reply does it here.
        s.remoteSeen = true;
        s.remoteBaudRate = baud;
        s.remoteDataBits = dataBits;
        s.remoteParity = parity;
        s.remoteStopBits = stopBits;
        s.remoteFlowControl = flow;
        s.remoteSignature = signature;
        QCOMPARE(s.remoteSummary(), summary);
    }

    // Values are in the numbering of Settings and the bytes in that of RFC 2217. The type travels
    // as an int and is cast back in forwardedRequests(). An empty byte array means the session
    // refuses to forward that type.
    void forwardedRequests_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("query");
        QTest::addColumn<QByteArray>("bytes");
        // The reference matters: << has to append to the row that Qt Test keeps.
        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
        row("baud") << int(Type::BaudRate) << 57600u << false << false
                    << hex("FF FA 2C 01 00 00 E1 00 FF F0");
        // A query ignores the value it is given: 57600 is passed, yet the four value bytes are
        // zero.
        row("baud query") << int(Type::BaudRate) << 57600u << false << true
                          << hex("FF FA 2C 01 00 00 00 00 FF F0");
        row("data bits") << int(Type::DataSize) << 7u << false << false
                         << hex("FF FA 2C 02 07 FF F0");
        row("data query") << int(Type::DataSize) << 7u << false << true
                          << hex("FF FA 2C 02 00 FF F0");
        row("parity odd") << int(Type::Parity) << 3u << false << false
                          << hex("FF FA 2C 03 02 FF F0");
        row("parity query") << int(Type::Parity) << 3u << false << true
                            << hex("FF FA 2C 03 00 FF F0");
        row("stop 1.5") << int(Type::StopSize) << 3u << false << false
                        << hex("FF FA 2C 04 03 FF F0");
        row("stop query") << int(Type::StopSize) << 3u << false << true
                          << hex("FF FA 2C 04 00 FF F0");
        row("flow xon") << int(Type::FlowControl) << 2u << false << false
                        << hex("FF FA 2C 05 02 FF F0");
        row("flow query") << int(Type::FlowControl) << 2u << false << true
                          << hex("FF FA 2C 05 00 FF F0");
        row("break on") << int(Type::Break) << 0u << true << false << hex("FF FA 2C 05 05 FF F0");
        // Query takes precedence over on: the command is 04, which asks for the break state, and
        // not 05, which would start a break.
        row("break query") << int(Type::Break) << 0u << true << true << hex("FF FA 2C 05 04 FF F0");
        row("dtr off") << int(Type::Dtr) << 0u << false << false << hex("FF FA 2C 05 09 FF F0");
        row("dtr query") << int(Type::Dtr) << 0u << false << true << hex("FF FA 2C 05 07 FF F0");
        row("rts on") << int(Type::Rts) << 0u << true << false << hex("FF FA 2C 05 0B FF F0");
        row("rts query") << int(Type::Rts) << 0u << false << true << hex("FF FA 2C 05 0A FF F0");
        row("purge refused") << int(Type::Purge) << 1u << false << false << QByteArray();
        row("signature refused") << int(Type::Signature) << 0u << false << false << QByteArray();
        row("modem refused") << int(Type::ModemState) << 0u << false << false << QByteArray();
    }

    void forwardedRequests()
    {
        QFETCH(int, type);
        QFETCH(quint32, value);
        QFETCH(bool, on);
        QFETCH(bool, query);
        QFETCH(QByteArray, bytes);
        Fixture f;
        // The buffer starts with old content to prove that forwardRequest() clears it even when it
        // refuses; a caller that wrote it out regardless would otherwise resend the previous
        // command.
        QByteArray out = "stale";
        const Event r = request(Type(type), value, on, query);
        QCOMPARE(f.session.forwardRequest(r, &out), quint64(0)); // not agreed yet
        QVERIFY(out.isEmpty());
        f.activate();
        const quint64 id = f.session.forwardRequest(r, &out);
        QCOMPARE(out, bytes);
        // Id 0 means nothing was sent. The first accepted request gets 1, so the refused call
        // before the agreement used up no id.
        QCOMPARE(id, bytes.isEmpty() ? quint64(0) : quint64(1));
    }

    // A forwarded request gets an id, and the matching server reply comes back in Outcome::answers
    // under the same id, so the caller can pass it to whoever asked.
    void forwardedAnswerReachesItsId()
    {
        Fixture f;
        f.activate();
        QByteArray bytes;
        const quint64 id = f.session.forwardRequest(request(Type::Dtr, 0, false), &bytes);
        QCOMPARE(id, quint64(1));
        Session::Outcome o = f.session.receive(hex("FF FA 2C 69 09 FF F0"));
        QCOMPARE(o.answers.size(), 1);
        QCOMPARE(o.answers.first().id, quint64(1));
        QCOMPARE(o.answers.first().event.type, Type::Dtr);
        QVERIFY(!o.answers.first().event.on && o.answers.first().event.fromServer);
        // A reply to the session's own request is nobody else's business.
        f.session.breakCommand(true);
        // The session's own requests are kept with id 0. The reply removes the entry but is not
        // reported as an answer.
        o = f.session.receive(hex("FF FA 2C 69 05 FF F0"));
        QVERIFY(o.answers.isEmpty());
        QVERIFY(f.session.outstanding.isEmpty());
        // Ids go on after a reset.
        f.session.begin();
        f.activate();
        // Since numbering does not restart with the connection, an id still held from the previous
        // one cannot be mistaken for a new request.
        QCOMPARE(f.session.forwardRequest(request(Type::Rts, 0, true), &bytes), quint64(2));
    }

    // Outstanding entries (type, id, query, value, on) and a reply: which id is
    // returned and which entries remain.
    void matchAnswer_data()
    {
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QList<quint64>>("ids");
        QTest::addColumn<QString>("left");
        // Entry text: "<type letter><id>[q][=value|+|-]" separated by spaces;
        // B baud, D dtr, P parity, S signature.
        QTest::newRow("oldest set first")
            << "B5=9600 B6=19200" << hex("FF FA 2C 65 00 00 25 80 FF F0") << QList<quint64>{5}
            << "B6=19200";
        // A server may settle on a rate other than the one requested, so the value does not decide
        // between two sets. 19200 arrives, but the older request 5 is the one answered.
        QTest::newRow("in order even if the value differs")
            << "B5=9600 B6=19200" << hex("FF FA 2C 65 00 00 4B 00 FF F0") << QList<quint64>{5}
            << "B6=19200";
        // The session's own query is passed over when a later set has exactly the value in the
        // reply. Both entries go: the set because it was answered, the query because it was
        // skipped.
        QTest::newRow("own query skipped for fitting set")
            << "B0q B7=19200" << hex("FF FA 2C 65 00 00 4B 00 FF F0") << QList<quint64>{7} << "";
        // 9600 does not fit the set to 19200, so the reply belongs to the query. That one has id
        // 0, hence no answer is reported, and the set keeps waiting.
        QTest::newRow("own query answered when set does not fit")
            << "B0q B7=19200" << hex("FF FA 2C 65 00 00 25 80 FF F0") << QList<quint64>{}
            << "B7=19200";
        // A forwarded query in between stops the skipping, since another client is waiting for it.
        // The session's own query takes the reply even though 19200 would fit request 7.
        QTest::newRow("forwarded query not skipped")
            << "B0q B3q B7=19200" << hex("FF FA 2C 65 00 00 4B 00 FF F0") << QList<quint64>{}
            << "B3q B7=19200";
        QTest::newRow("forwarded query answered")
            << "B3q B7=19200" << hex("FF FA 2C 65 00 00 25 80 FF F0") << QList<quint64>{3}
            << "B7=19200";
        // For DTR the level plays the part of the value: 09 means off, which fits request 4 and
        // skips the query, while request 9 (on) stays.
        QTest::newRow("dtr matched by level")
            << "D0q D4- D9+" << hex("FF FA 2C 69 09 FF F0") << QList<quint64>{4} << "D9+";
        QTest::newRow("dtr level mismatch takes the query")
            << "D0q D4-" << hex("FF FA 2C 69 08 FF F0") << QList<quint64>{} << "D4-";
        QTest::newRow("other types untouched")
            << "P2=3 B5=9600" << hex("FF FA 2C 65 00 00 25 80 FF F0") << QList<quint64>{5}
            << "P2=3";
        QTest::newRow("no candidate")
            << "P2=3" << hex("FF FA 2C 65 00 00 25 80 FF F0") << QList<quint64>{} << "P2=3";
        QTest::newRow("signature")
            << "S0q" << hex("FF FA 2C 64 58 FF F0") << QList<quint64>{} << "";
        // 6B reports a change of the modem lines that the server sends unasked, so it must not use
        // up an entry that waits for a real reply.
        QTest::newRow("notification matches nothing")
            << "B5=9600" << hex("FF FA 2C 6B 30 FF F0") << QList<quint64>{} << "B5=9600";
    }

    void matchAnswer()
    {
        QFETCH(QString, entries);
        QFETCH(QByteArray, reply);
        QFETCH(QList<quint64>, ids);
        QFETCH(QString, left);
        // Used in both directions: value() turns an entry's letter into a type, and key() turns
        // the type back into its letter.
        const QHash<QChar, Type> types{
            {'B', Type::BaudRate}, {'D', Type::Dtr}, {'P', Type::Parity}, {'S', Type::Signature}};
        Fixture f;
        f.activate();
        // Groups are the type letter, the id, the optional q, a number after =, and a level sign.
        // "B7=19200" gives B, 7, an empty q and 19200; "D4-" gives D, 4 and the minus sign.
        const QRegularExpression re(QStringLiteral("^(\\w)(\\d+)(q?)(?:=(\\d+)|([+-]))?$"));
        // Writes the remaining entries back in the notation of the data rows, so a failure shows
        // readable text. It reads the session when called, which is why it can be defined before
        // the entries exist.
        const auto text = [&] {
            QStringList out;
            for (const Session::Outstanding &e : f.session.outstanding) {
                QString s = types.key(e.type) + QString::number(e.id) + (e.query ? "q" : "");
                // DTR sets always print a sign, since off is a real level; for the other types a
                // value of 0 is left out.
                if (!e.query && (e.type == Type::Dtr))
                    s += e.on ? "+" : "-";
                else if (!e.query && e.value)
                    s += "=" + QString::number(e.value);
                out << s;
            }
            return out.join(' ');
        };
        for (const QString &entry : entries.split(' ', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = re.match(entry);
            QVERIFY(m.hasMatch());
            Session::Outstanding e;
            e.type = types.value(m.captured(1).at(0));
            e.id = m.captured(2).toULongLong();
            e.query = !m.captured(3).isEmpty();
            e.value = m.captured(4).toUInt();
            e.on = m.captured(5) == "+";
            // Stamped with the current test time, so no entry is old enough to expire during the
            // match.
            e.sentAtMs = f.now;
            // Entries are put straight into the list instead of through forwardRequest(), which
            // would assign its own ids and could not create the id 0 of the session's own
            // requests.
            f.session.outstanding << e;
        }
        const Session::Outcome o = f.session.receive(reply);
        QList<quint64> got;
        for (const auto &a : o.answers)
            got << a.id;
        QCOMPARE(got, ids);
        QCOMPARE(text(), left);
    }

    // Two limits keep the list of unanswered requests from growing when a server stays silent: at
    // most 64 entries, and an age limit for those with id 0.
    void outstandingCapAndExpiry()
    {
        Fixture f;
        f.activate();
        QByteArray bytes;
        // 65 requests with ids 1 to 65 and no reply in between; one more than the list holds, so
        // the oldest has to go.
        for (int i = 0; i < 65; ++i)
            f.session.forwardRequest(request(Type::BaudRate, quint32(1200 + i)), &bytes);
        QCOMPARE(f.session.outstanding.size(), 64);
        QCOMPARE(f.session.outstanding.first().id, quint64(2)); // the 65th pushed out the first

        // Only the session's own requests expire, after 10000 ms.
        Fixture g;
        g.activate();
        g.session.forwardRequest(request(Type::Rts, 0, true), &bytes);
        g.session.breakCommand(true);
        // The first break request is now 9999 ms old and must still be there, next to the RTS
        // request and the second break request.
        g.now += 9999;
        g.session.breakCommand(false);
        QCOMPARE(g.session.outstanding.size(), 3);
        // At exactly 10000 ms the first break request is due. The RTS request is just as old but
        // has an id, so it stays and the count remains 3: RTS, the second break request and the
        // new DTR.
        g.now += 1;
        g.session.receive(QByteArray("x"));
        g.session.forwardRequest(request(Type::Dtr, 0, true), &bytes);
        QCOMPARE(g.session.outstanding.size(), 3); // the first break request expired
        // Long past the limit the second break request goes too, and the new DTR request takes its
        // place in the count.
        g.now += 100000;
        g.session.forwardRequest(request(Type::Dtr, 0, false), &bytes);
        QCOMPARE(g.session.outstanding.size(), 3);
        // Whatever is left was forwarded for someone else; those entries wait for a reply, however
        // old they get.
        for (const auto &e : g.session.outstanding)
            QVERIFY(e.id != 0);
    }

    // commitForward() makes a forwarded value count as pushed, so that the next settingsUpdate()
    // does not set the port back. withdraw() drops a request whose reply is no longer wanted.
    void commitAndWithdraw()
    {
        Fixture f;
        f.activate();
        QByteArray bytes;
        // Before the first push there is nothing to take over.
        quint64 early = f.session.forwardRequest(request(Type::BaudRate, 57600), &bytes);
        f.session.commitForward(early);
        QCOMPARE(f.session.pushedBaudRate, 0);

        f.session.settingsUpdate(lineSettings(9600, 8, 0, 1, 0, true, true));
        const quint64 baud = f.session.forwardRequest(request(Type::BaudRate, 57600), &bytes);
        const quint64 dtr = f.session.forwardRequest(request(Type::Dtr, 0, false), &bytes);
        const quint64 query =
            f.session.forwardRequest(request(Type::Parity, 0, false, true), &bytes);
        const quint64 parity = f.session.forwardRequest(request(Type::Parity, 2), &bytes);
        // Besides two real sets the loop commits a query, id 0 and an unknown id, none of which
        // may change the pushed values.
        for (quint64 id : {baud, dtr, query, quint64(0), quint64(999)})
            f.session.commitForward(id);
        QCOMPARE(f.session.pushedBaudRate, 57600);
        QCOMPARE(f.session.pushedDtr, false);
        // The request for parity 2 was forwarded but not committed, so the pushed parity is still
        // the one from the settings.
        QCOMPARE(f.session.pushedParity, 0);
        // Committing takes over the pushed values only; nothing is confirmed yet.
        QCOMPARE(f.session.remoteBaudRate, 0);
        QVERIFY(!f.session.remoteDtrKnown);
        // The pane takes the bridged values: nothing to push back.
        QVERIFY(f.session.settingsUpdate(lineSettings(57600, 8, 0, 1, 0, false, true)).isEmpty());
        // A committed entry stays outstanding until answered; a withdrawn one goes.
        const qsizetype before = f.session.outstanding.size();
        f.session.withdraw(parity);
        // The session's own entries all carry id 0, so withdrawing 0 has to do nothing; otherwise
        // it would delete them. The size check below shows that only the parity entry is gone.
        f.session.withdraw(0);
        QCOMPARE(f.session.outstanding.size(), before - 1);
        // Replies come in request order: the pane's own 9600 first, then the two forwarded.
        const Session::Outcome o = f.session.receive(hex("FF FA 2C 65 00 00 25 80 FF F0"
                                                         "FF FA 2C 65 00 00 E1 00 FF F0"
                                                         "FF FA 2C 65 00 00 E1 00 FF F0"));
        QCOMPARE(o.answers.size(), 2);
        QCOMPARE(o.answers.at(0).id, early);
        QCOMPARE(o.answers.at(1).id, baud);
        // The remote value comes from replies alone and takes the last one.
        QCOMPARE(f.session.remoteBaudRate, 57600);
    }

    void splitStreamGivesTheSameResult()
    {
        // A server's side of a whole conversation, cut at every byte.
        const QByteArray stream = hex("FF FB 2C FF FB 00 FF FD 01"
                                      "41 FF FF 42"
                                      "FF FA 2C 64 73 65 72 32 6E 65 74 FF F0"
                                      "FF FA 2C 65 00 00 4B 00 FF F0 FF FA 2C 66 07 FF F0"
                                      "FF FA 2C 67 03 FF F0 FF FA 2C 68 02 FF F0"
                                      "FF FA 2C 69 09 FF F0 FF FA 2C 6B 30 FF F0 43");
        // Collects what a run produced in total, independent of how many calls it was spread over.
        struct Result
        {
            QByteArray data, toRemote;
            QList<quint64> ids;
            QString summary;
            State state;
        };
        // Each run gets a fresh Fixture, so the forwarded DTR request has id 1 every time and the
        // results can be compared directly.
        const auto run = [&](const QList<QByteArray> &chunks) {
            Fixture f;
            QByteArray bytes;
            f.activate();
            f.session.forwardRequest(request(Type::Dtr, 0, false), &bytes);
            Result r;
            for (const QByteArray &chunk : chunks) {
                const Session::Outcome o = f.session.receive(chunk);
                r.data += o.data;
                r.toRemote += o.toRemote;
                for (const auto &a : o.answers)
                    r.ids << a.id;
            }
            r.summary = f.session.remoteSummary();
            r.state = f.session.state;
            return r;
        };
        const Result whole = run({stream});
        // The literal is split because a hex escape takes in every hex digit that follows; written
        // in one piece, B and C would become part of the \xFF escape.
        QCOMPARE(whole.data, QByteArray("A\xFF"
                                        "BC"));
        // The server's DO 01 asks for an option the session does not offer, so it answers WONT 01.
        // The WILLs for 44 and 0 match what was already requested and need no reply.
        QCOMPARE(whole.toRemote, hex("FF FC 01"));
        QCOMPARE(whole.ids, QList<quint64>{1});
        QCOMPARE(whole.summary, QStringLiteral("19200 7E2, ser2net"));
        // Starts at 1 and ends before the full length so that both pieces hold at least one byte.
        // The cuts fall between the two bytes of an escaped FF as well as inside commands and
        // subnegotiations.
        for (int at = 1; at < stream.size(); ++at) {
            const Result split = run({stream.left(at), stream.mid(at)});
            QVERIFY2(split.data == whole.data && split.toRemote == whole.toRemote &&
                         split.ids == whole.ids && split.summary == whole.summary &&
                         split.state == whole.state,
                     qPrintable(QStringLiteral("split at %1").arg(at)));
        }
    }

    // An agreement the server withdraws within the same piece still settles the session, once,
    // as it does when each byte comes alone.
    void agreementWithinOnePiece_data()
    {
        // The first row mixes data with the commands, 0E and an escaped FF; the second goes from
        // agreement to refusal and back. Both must settle exactly once.
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("will, data, don't") << hex("FF FB 2C 0E FF FE 2C FF FF");
        QTest::newRow("do, don't, do") << hex("FF FD 2C FF FE 2C FF FD 2C");
    }

    void agreementWithinOnePiece()
    {
        QFETCH(QByteArray, stream);
        // The same stream is fed whole and then byte by byte; the expected values do not depend on
        // which.
        for (const bool bytewise : {false, true}) {
            Fixture f;
            f.session.begin();
            int settled = 0;
            QByteArray data;
            const QList<QByteArray> pieces =
                bytewise ? [&] {
                    QList<QByteArray> bytes;
                    for (const char c : stream)
                        bytes << QByteArray(1, c);
                    return bytes;
                }()
                         : QList<QByteArray>{stream};
            for (const QByteArray &piece : pieces) {
                const Session::Outcome o = f.session.receive(piece);
                // Counts over all pieces, because in the bytewise run the settling happens in just
                // one of the calls.
                settled += o.settled ? 1 : 0;
                data += o.data;
            }
            // Even in the first row, where the refusal is the last command, the session stays
            // Active once it has settled.
            QCOMPARE(f.session.state, State::Active);
            QCOMPARE(settled, 1);
            // Only the first row contains 0E, so its presence selects the expected payload; the
            // escaped FF FF counts as one data byte.
            QCOMPARE(data, stream.contains('\x0E') ? hex("0E FF") : QByteArray());
        }
    }

    // Runs the whole path against a real server: agreement, first push, confirmation, a later
    // change and payload in both directions.
    void againstSer2netRfc2217()
    {
        Ser2netRig rig;
        QString error;
        QVERIFY2(rig.start(QStringLiteral("telnet(rfc2217),"), &error), qPrintable(error));
        PtyEnd &device = *rig.device;

        ClientDriver client(lineSettings(19200, 7, 2, 2, 0, true, true));
        client.connectTo(rig.port);
        // ser2net asks for the option at once: agreed long before the timer.
        QVERIFY(
            testsupport::waitUntil([&] { return client.session.state == State::Active; }, 2500));
        QVERIFY(!client.timedOut);
        QCOMPARE(client.messages.value(0),
                 QStringLiteral("The remote port accepted serial parameter control."));
        // Each setting is confirmed by its own reply, possibly in separate chunks, so the test
        // waits until the summary has the complete 19200 7E2.
        QVERIFY(testsupport::waitUntil([&] {
            return client.session.remoteSummary().startsWith(QStringLiteral("19200 7E2, "));
        }));
        QVERIFY(testsupport::waitUntil([&] { return !client.session.remoteSignature.isEmpty(); }));
        QVERIFY2(client.session.remoteSummary().endsWith(client.session.remoteSignature),
                 qPrintable(client.session.remoteSummary()));
        QVERIFY(client.session.remoteSignature.contains(QStringLiteral("ser2net")));
        // A Linux pty forces cs8 and no parity; speed and stop bits reach the device.
        QString stty = sttyOf(rig.pty.portA());
        QVERIFY2(stty.contains(QStringLiteral("speed 19200 baud")), qPrintable(stty));
        QVERIFY2(stty.contains(QStringLiteral(" cstopb")), qPrintable(stty));

        // A later change sends only itself.
        client.settings.baudRate = 38400;
        // The baud rate alone changed, so push() gives one command; 38400 is 96 00.
        QCOMPARE(client.push(), hex("FF FA 2C 01 00 00 96 00 FF F0"));
        QVERIFY(testsupport::waitUntil([&] { return client.session.remoteBaudRate == 38400; }));
        stty = sttyOf(rig.pty.portA());
        QVERIFY2(stty.contains(QStringLiteral("speed 38400 baud")), qPrintable(stty));
        QVERIFY(client.messages.contains(QStringLiteral("The remote port is now at 38400 baud.")));
        // Answers come in request order: by the time 38400 is confirmed, a DTR or
        // RTS answer would have arrived. On a pty ser2net gives none.
        QVERIFY(!client.session.remoteDtrKnown && !client.session.remoteRtsKnown);

        // 0xFF data both ways.
        device.clear();
        client.send(hex("01 FF 02 FF FF"));
        QVERIFY(testsupport::waitUntil([&] { return device.read() == hex("01 FF 02 FF FF"); }));
        // The payload ends in FF FA 2C, which would open a subnegotiation if either side failed to
        // escape it.
        QVERIFY(device.write(hex("03 FF 04 FF FA 2C")));
        QVERIFY(
            testsupport::waitUntil([&] { return client.data.endsWith(hex("03 FF 04 FF FA 2C")); }));
        client.socket.disconnectFromHost();
    }

    void againstSer2netPlainTelnet()
    {
        Ser2netRig rig;
        QString error;
        QVERIFY2(rig.start(QStringLiteral("telnet,"), &error), qPrintable(error));
        PtyEnd &device = *rig.device;

        ClientDriver client(lineSettings(19200, 8, 0, 1, 0, true, true));
        client.connectTo(rig.port);
        // The timer runs for 3000 ms, so the wait needs a longer limit than that.
        QVERIFY(testsupport::waitUntil([&] { return client.timedOut; }, 5000));
        QCOMPARE(client.session.state, State::PlainTelnet);
        // Comparing the whole list also proves that the fallback was reported once and nothing
        // else was.
        QCOMPARE(client.messages,
                 QStringList{QStringLiteral("The remote does not support serial parameter control; "
                                            "continuing as plain Telnet.")});
        QVERIFY(client.session.remoteSummary().isEmpty());
        device.clear();
        client.send(hex("41 FF 42"));
        QVERIFY(testsupport::waitUntil([&] { return device.read() == hex("41 FF 42"); }));
        QVERIFY(device.write(hex("FF 43")));
        QVERIFY(testsupport::waitUntil([&] { return client.data.endsWith(hex("FF 43")); }));
        client.socket.disconnectFromHost();
    }

    void againstSer2netRawTcp()
    {
        Ser2netRig rig;
        QString error;
        QVERIFY2(rig.start(QString(), &error), qPrintable(error));
        PtyEnd &device = *rig.device;

        ClientDriver client(lineSettings(19200, 8, 0, 1, 0, true, true));
        client.connectTo(rig.port);
        // The greeting reaches the serial line, as the fallback message warns.
        QVERIFY(testsupport::waitUntil([&] { return device.read().size() >= 18; }));
        QCOMPARE(device.read(), hex("FF FB 2C FF FD 2C FF FB 00 FF FD 00 FF FB 03 FF FD 03"));
        QVERIFY(testsupport::waitUntil([&] { return client.timedOut; }, 5000));
        QCOMPARE(client.session.state, State::TransparentTcp);
        QVERIFY(client.messages.value(0).startsWith(QStringLiteral(
            "The remote is not an RFC 2217 server; continuing as transparent TCP.")));
        device.clear();
        client.send(hex("41 FF 42"));
        QVERIFY(testsupport::waitUntil([&] { return device.read() == hex("41 FF 42"); }));
        // In a Telnet state this would be an unfinished subnegotiation and be held back. Here all
        // five bytes must come through.
        QVERIFY(device.write(hex("FF FA 2C 01 FF")));
        QVERIFY(testsupport::waitUntil([&] { return client.data == hex("FF FA 2C 01 FF"); }));
        client.socket.disconnectFromHost();
    }

    void againstSilentListener()
    {
        QTcpServer listener;
        // Port 0 lets the system pick a free port, so parallel runs do not collide; serverPort()
        // then tells which one it was.
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        // The listener remains the owner of the accepted socket and deletes it with itself, so it
        // is not deleted here.
        QTcpSocket *accepted = nullptr;
        connect(&listener, &QTcpServer::newConnection, this,
                [&] { accepted = listener.nextPendingConnection(); });
        ClientDriver client(lineSettings(9600, 8, 0, 1, 0, true, true));
        QElapsedTimer clock;
        clock.start();
        client.connectTo(listener.serverPort());
        QVERIFY(testsupport::waitUntil([&] { return client.timedOut; }, 5000));
        // Shows that the fallback came from the full timer and not from an early decision; 100 ms
        // are allowed for timer tolerance.
        QVERIFY(clock.elapsed() >= 2900);
        QCOMPARE(client.session.state, State::TransparentTcp);
        QVERIFY(accepted);
        QVERIFY(testsupport::waitUntil([&] { return accepted->bytesAvailable() >= 18; }));
        // Exactly the greeting and nothing more: after a fallback no settings commands may follow.
        QCOMPARE(accepted->readAll().size(), 18);
    }

    // Feeds a megabyte of near-valid protocol noise and checks that neither the request list nor
    // the subnegotiation buffer grows past its limit.
    void hostileStreamStaysBounded()
    {
        Fixture f;
        f.activate();
        // The fixed seed gives the same stream on each run, so a failure can be repeated.
        QRandomGenerator gen(12);
        QByteArray bytes;
        // Picking only bytes with a meaning in the protocol makes commands, subnegotiations and
        // DTR replies turn up often; uniformly random bytes would rarely get past the first byte
        // of a command.
        static const char kPick[] = {'\xFF', '\xFA', '\xF0', '\x2C',
                                     '\x65', '\x69', '\x09', '\x00'};
        for (int round = 0; round < 256; ++round) {
            QByteArray chunk(4096, '\0');
            for (auto &c : chunk)
                c = kPick[gen.bounded(8)];
            f.session.receive(chunk);
            f.session.forwardRequest(request(Type::Dtr, 0, round % 2 == 0), &bytes);
            QVERIFY(f.session.outstanding.size() <= 64);
            QVERIFY(f.session.codec.subnegotiationBuffer.size() <= 4097);
        }
        // A signature subnegotiation that never ends, with 1 MiB of content. The parser has to
        // stop storing it instead of waiting for the closing FF F0 with an ever larger buffer.
        f.session.receive(hex("FF FA 2C 64") + QByteArray(1 << 20, 'x'));
        QVERIFY(f.session.codec.subnegotiationBuffer.size() <= 4097);
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included below, after the
// complete class, or the Q_OBJECT members would lack definitions.
PELORIN_TEST_MAIN(TestRfc2217ClientSession)
#include "tst_rfc2217_client_session.moc"
