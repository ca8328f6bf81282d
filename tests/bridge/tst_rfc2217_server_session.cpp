/*
 * Tests the server side of RFC 2217: how requests become setting changes, line actions and
 * confirmations, and when modem line states are reported. Tables of single requests exercise the
 * static functions first. Whole sessions are then fed byte streams, with a FakePort holding the
 * settings and supplying the applier that changes them. ServerDriver puts the same session behind
 * a real TCP socket so that a Python client can talk to it. The codec keeps state between calls,
 * so tests that need a clean start create a new session.
 */
#include "bridge/rfc2217_server_session.h"

#include "rfc2217_test_util.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

using rfc2217test::FakePort;
using rfc2217test::hex;
using Server = Rfc2217ServerSession;
using Event = Rfc2217Codec::Event;
using Type = Rfc2217Codec::Event::Type;

namespace {

// QJsonObject keeps its keys sorted, so equal objects give equal text and a test can compare
// against a literal such as {"baud_rate":9600}.
QString json(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Turns actions into text such as "Dtr- Break+", which keeps their order visible in a comparison.
// The enum value of the line indexes kLines, so the names must stay in the order of the enum.
QString actionsText(const QList<Server::ControlAction> &actions)
{
    static const char *const kLines[] = {"Dtr", "Rts", "Break"};
    QStringList out;
    for (const auto &a : actions)
        out << QStringLiteral("%1%2").arg(QLatin1String(kLines[int(a.line)]), a.on ? "+" : "-");
    return out.join(' ');
}

// The one client request in the bytes, decoded by a server codec.
Event decodeRequest(const QByteArray &bytes)
{
    // A new codec for each call means no partial frame or negotiation state carries over from an
    // earlier row.
    Rfc2217Codec codec(Rfc2217Codec::Role::Server);
    QList<Event> events;
    codec.decode(bytes, &events, nullptr);
    // value(0) gives a default-constructed event when nothing was decoded, where at(0) would stop
    // the test program.
    return events.value(0);
}

// Builds an event as if it had been decoded from a server's answer, hence fromServer. Parity and
// flow control take the numbers used in Settings here, not the ones on the wire.
Event answer(Type type, quint32 value, bool on = false, bool query = false)
{
    Event e;
    e.type = type;
    e.value = value;
    e.on = on;
    e.query = query;
    e.fromServer = true;
    return e;
}

// An RFC 2217 server over real TCP: each client gets a session fed with a fake
// port, its payload echoed back, and a modem reporter polled on its own timer.
class ServerDriver : public QObject
{
public:
    struct Client
    {
        // QPointer turns null when the socket is deleted. The poll timer belongs to the client
        // entry and can fire after that, so onPoll() checks the pointer.
        QPointer<QTcpSocket> socket;
        Rfc2217ServerSession session;
        QTimer poll;
    };

    ServerDriver()
    {
        // The reporter is given times from this one clock in both onPoll() and schedule(). They
        // must share it, because the reporter compares the times with each other.
        clock.start();
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                auto client = std::make_shared<Client>();
                client->socket = socket;
                // Each poll works out its own next delay, so the timer fires once and schedule()
                // starts it again.
                client->poll.setSingleShot(true);
                client->poll.setTimerType(Qt::PreciseTimer);
                // The list owns the client for the driver's lifetime. The lambdas below hold a
                // plain pointer, which stays valid when the vector grows because the client itself
                // lives on the heap.
                clients.push_back(client);
                Client *c = client.get();
                // The greeting goes out before any input is handled, so the session's own
                // negotiation offers come ahead of its replies.
                socket->write(c->session.codec.greeting());
                connect(socket, &QTcpSocket::readyRead, this, [this, c] { onRead(c); });
                connect(&c->poll, &QTimer::timeout, this, [this, c] { onPoll(c); });
                schedule(c);
            }
        });
    }

    // Port 0 lets the system choose a free port, so parallel runs do not collide. port() is
    // meaningful only after this has succeeded.
    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server.serverPort(); }

    QTcpServer server;
    FakePort fake;
    QByteArray received;
    QElapsedTimer clock;
    std::vector<std::shared_ptr<Client>> clients;

private:
    // Feeds whatever arrived to the session, which keeps incomplete frames for the next call.
    // Confirmations are written before the echoed payload. The payload goes through
    // encodePayload() because a data byte FF would otherwise be taken for the start of a telnet
    // command.
    void onRead(Client *c)
    {
        const Server::Outcome o =
            c->session.receive(c->socket->readAll(), fake.settings, fake.applier());
        if (!o.reply.isEmpty())
            c->socket->write(o.reply);
        if (!o.data.isEmpty()) {
            received += o.data;
            c->socket->write(Rfc2217Codec::encodePayload(o.data));
        }
        // A new mask is reported at the next poll, which may be due now.
        schedule(c);
    }

    // Asks the reporter whether the modem state needs sending and always arms the next poll, even
    // when there was nothing to send.
    void onPoll(Client *c)
    {
        const QByteArray note =
            c->session.modemReporter.report(c->session.codec, fake.modemState, clock.elapsed());
        if (!note.isEmpty() && c->socket)
            c->socket->write(note);
        schedule(c);
    }

    void schedule(Client *c)
    {
        // Starting a timer that is already running replaces its pending timeout. A call from
        // onRead() therefore moves the next poll and does not add a second one. A delay of 0 fires
        // on the next turn of the event loop.
        c->poll.start(c->session.modemReporter.nextTimeoutMs(clock.elapsed()));
    }
};

} // namespace

// The server session's confirmations, settings and reporter, against requests as
// RFC 2217 clients send them and against pyserial's RFC 2217 client.
class TestRfc2217ServerSession : public QObject
{
    Q_OBJECT

private slots:
    // Each row is one request with the settings change, line actions and reply it must give. "{}"
    // means no setting changes. A request starts with FF FA 2C and ends with FF F0, and the byte
    // after 2C is the command. The reply carries that command plus hex 64, so 01 is answered by
    // 65.
    void apply_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QByteArray>("reply");
        // Current port: 115200 7O2, RTS/CTS, DTR off, RTS on.
        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
        const QString none = QStringLiteral("{}");
        // A rate of zero asks for the current one. The answer holds it as four bytes, high byte
        // first: 00 01 C2 00 is 115200.
        row("baud query") << hex("FF FA 2C 01 00 00 00 00 FF F0") << none << ""
                          << hex("FF FA 2C 65 00 01 C2 00 FF F0");
        row("baud 9600") << hex("FF FA 2C 01 00 00 25 80 FF F0") << "{\"baud_rate\":9600}"
                         << "" << hex("FF FA 2C 65 00 00 25 80 FF F0");
        row("data bits 5") << hex("FF FA 2C 02 05 FF F0") << "{\"data_bits\":5}"
                           << "" << hex("FF FA 2C 66 05 FF F0");
        // Nine data bits are not a setting the port can take, so the request changes nothing and
        // is answered with the current 7.
        row("data bits 9 is a query")
            << hex("FF FA 2C 02 09 FF F0") << none << "" << hex("FF FA 2C 66 07 FF F0");
        // Wire numbers differ from those in Settings. Odd is 2 on the wire but 3 in Settings, even
        // is 3 on the wire but 2 in Settings, so a mix-up would swap the two.
        row("parity odd") << hex("FF FA 2C 03 02 FF F0") << "{\"parity\":\"odd\"}"
                          << "" << hex("FF FA 2C 67 02 FF F0");
        row("parity even") << hex("FF FA 2C 03 03 FF F0") << "{\"parity\":\"even\"}"
                           << "" << hex("FF FA 2C 67 03 FF F0");
        row("parity mark") << hex("FF FA 2C 03 04 FF F0") << "{\"parity\":\"mark\"}"
                           << "" << hex("FF FA 2C 67 04 FF F0");
        row("parity space") << hex("FF FA 2C 03 05 FF F0") << "{\"parity\":\"space\"}"
                            << "" << hex("FF FA 2C 67 05 FF F0");
        row("parity none") << hex("FF FA 2C 03 01 FF F0") << "{\"parity\":\"none\"}"
                           << "" << hex("FF FA 2C 67 01 FF F0");
        row("parity query") << hex("FF FA 2C 03 00 FF F0") << none << ""
                            << hex("FF FA 2C 67 02 FF F0");
        // The value 3 means 1.5 stop bits and 2 means 2, so the numbers can't be used as bit
        // counts. The configuration carries the real count.
        row("stop 1.5") << hex("FF FA 2C 04 03 FF F0") << "{\"stop_bits\":1.5}"
                        << "" << hex("FF FA 2C 68 03 FF F0");
        row("stop 2") << hex("FF FA 2C 04 02 FF F0") << "{\"stop_bits\":2}"
                      << "" << hex("FF FA 2C 68 02 FF F0");
        row("stop 1") << hex("FF FA 2C 04 01 FF F0") << "{\"stop_bits\":1}"
                      << "" << hex("FF FA 2C 68 01 FF F0");
        row("stop query") << hex("FF FA 2C 04 00 FF F0") << none << ""
                          << hex("FF FA 2C 68 02 FF F0");
        row("flow none") << hex("FF FA 2C 05 01 FF F0") << "{\"flow_control\":\"none\"}"
                         << "" << hex("FF FA 2C 69 01 FF F0");
        row("flow xon") << hex("FF FA 2C 05 02 FF F0") << "{\"flow_control\":\"xonxoff\"}"
                        << "" << hex("FF FA 2C 69 02 FF F0");
        // RTS/CTS is 3 on the wire and 1 in Settings, which is why the flow query below answers 03
        // for a current value of 1.
        row("flow rtscts") << hex("FF FA 2C 05 03 FF F0") << "{\"flow_control\":\"rtscts\"}"
                           << "" << hex("FF FA 2C 69 03 FF F0");
        row("flow query") << hex("FF FA 2C 05 00 FF F0") << none << ""
                          << hex("FF FA 2C 69 03 FF F0");
        // DTR, RTS and break share command 05 with flow control, and only the value tells them
        // apart. They are momentary line actions, so they appear in the actions and leave the
        // configuration empty.
        row("dtr on") << hex("FF FA 2C 05 08 FF F0") << none << "Dtr+"
                      << hex("FF FA 2C 69 08 FF F0");
        // A query is answered with the code of the state, not of the question: 07 asks, 08 would
        // mean on, and 09 means off.
        row("dtr query") << hex("FF FA 2C 05 07 FF F0") << none << ""
                         << hex("FF FA 2C 69 09 FF F0");
        row("rts off") << hex("FF FA 2C 05 0C FF F0") << none << "Rts-"
                       << hex("FF FA 2C 69 0C FF F0");
        row("rts query") << hex("FF FA 2C 05 0A FF F0") << none << ""
                         << hex("FF FA 2C 69 0B FF F0");
        row("break on") << hex("FF FA 2C 05 05 FF F0") << none << "Break+"
                        << hex("FF FA 2C 69 05 FF F0");
        row("break off") << hex("FF FA 2C 05 06 FF F0") << none << "Break-"
                         << hex("FF FA 2C 69 06 FF F0");
        // The settings passed in say nothing about a break in progress, so the query is answered
        // with off.
        row("break query") << hex("FF FA 2C 05 04 FF F0") << none << ""
                           << hex("FF FA 2C 69 06 FF F0");
        // A purge changes neither settings nor lines. Only the confirmation, with the same value,
        // is expected.
        row("purge echoed") << hex("FF FA 2C 0C 03 FF F0") << none << ""
                            << hex("FF FA 2C 70 03 FF F0");
        const QByteArray bridge = hex("FF FA 2C 64") + "Pelorin bridge" + hex("FF F0");
        row("signature asked") << hex("FF FA 2C 00 FF F0") << none << "" << bridge;
        // A client that states its own signature, here "py", gets the same reply as one that asks
        // with an empty one.
        row("signature given") << hex("FF FA 2C 00 70 79 FF F0") << none << "" << bridge;
    }

    void apply()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, config);
        QFETCH(QString, actions);
        QFETCH(QByteArray, reply);
        Settings current;
        current.baudRate = 115200;
        current.dataBits = 7;
        // The number 3 is odd parity here, and flowControl 1 below is RTS/CTS. These are the
        // Settings numbers, which the replies translate to wire values.
        current.parity = 3;
        current.stopBits = 2;
        current.flowControl = 1;
        current.dtrOn = false;
        current.rtsOn = true;
        const Event e = decodeRequest(request);
        // apply() works from the settings alone and touches no port, so its reply assumes the
        // change succeeds. Asking for 9600 while at 115200 is confirmed as 9600. receive() is the
        // one that confirms what really took effect.
        const Server::Outcome o = Server::apply(e, current);
        QCOMPARE(json(o.config), config);
        QCOMPARE(actionsText(o.actions), actions);
        QCOMPARE(o.reply.toHex(' '), reply.toHex(' '));
        QVERIFY(o.data.isEmpty());
    }

    // Line and modem state are notifications from server to client. A server that gets one must
    // not answer it or change anything.
    void applyGivesNothingForNotifications()
    {
        for (Type t : {Type::LineState, Type::ModemState}) {
            const Server::Outcome o = Server::apply(answer(t, 0x30), Settings());
            QVERIFY(o.reply.isEmpty() && o.config.isEmpty() && o.actions.isEmpty());
        }
    }

    void receiveMergesAndConfirms()
    {
        Server server;
        // The returned bytes are dropped. The call only puts the codec in the state it has after
        // greeting a client.
        server.codec.greeting();
        FakePort port;
        // One call mixes an offer of the option, data 41, a rate of 9600, an escaped FF, a rate of
        // 19200 and data 42. The data comes out joined with the escape undone. Both rates are
        // confirmed in order, but the configuration keeps only the last, 19200.
        const Server::Outcome o = server.receive(
            hex("FF FB 2C 41 FF FA 2C 01 00 00 25 80 FF F0 FF FF FF FA 2C 01 00 00 4B 00 FF F0 42"),
            port.settings, port.applier());
        QCOMPARE(o.data, hex("41 FF 42"));
        QCOMPARE(json(o.config), QStringLiteral("{\"baud_rate\":19200}"));
        QCOMPARE(
            o.reply.toHex(' '),
            hex("FF FD 2C FF FA 2C 65 00 00 25 80 FF F0 FF FA 2C 65 00 00 4B 00 FF F0").toHex(' '));
        QCOMPARE(port.settings.baudRate, 19200);
    }

    // A change that did not take is confirmed as what is in effect, so the client
    // can tell; queries that follow see the port as it is now.
    void receiveConfirmsWhatTook()
    {
        Server server;
        FakePort port;
        // The fake port turns this rate down. Its own rate stays 9600, which is what the first
        // confirmation, 00 00 25 80, must say.
        port.refusedBaudRates = {38400};
        const Server::Outcome o =
            server.receive(hex("FF FA 2C 01 00 00 96 00 FF F0" // 38400, refused
                               "FF FA 2C 05 09 FF F0"          // DTR off
                               "FF FA 2C 05 07 FF F0"          // DTR query
                               "FF FA 2C 03 03 FF F0"          // even
                               "FF FA 2C 03 00 FF F0"          // parity query
                               "FF FA 2C 05 05 FF F0"          // break on
                               "FF FA 2C 0C 02 FF F0"),        // purge
                           port.settings, port.applier());
        // The third answer shows that requests take effect one after another within a call: DTR
        // was switched off by the second request, so the query after it already gets 09. The
        // parity query works the same way.
        QCOMPARE(o.reply.toHex(' '), hex("FF FA 2C 65 00 00 25 80 FF F0"
                                         "FF FA 2C 69 09 FF F0"
                                         "FF FA 2C 69 09 FF F0"
                                         "FF FA 2C 67 03 FF F0"
                                         "FF FA 2C 67 03 FF F0"
                                         "FF FA 2C 69 05 FF F0"
                                         "FF FA 2C 70 02 FF F0")
                                         .toHex(' '));
        // What the client asked for is still reported.
        QCOMPARE(json(o.config), QStringLiteral("{\"baud_rate\":38400,\"parity\":\"even\"}"));
        QCOMPARE(actionsText(o.actions), QStringLiteral("Dtr- Break+"));
        QCOMPARE(port.settings.baudRate, 9600);
        QCOMPARE(port.breaks, 1);

        // No applier: nothing was applied, so nothing is confirmed as changed.
        Server bare;
        Settings current = port.settings;
        // Asks for 19200 (00 00 4B 00) and is told 9600, the rate in the settings passed in.
        const Server::Outcome n =
            bare.receive(hex("FF FA 2C 01 00 00 4B 00 FF F0"), current, Server::Applier());
        QCOMPARE(n.reply, hex("FF FA 2C 65 00 00 25 80 FF F0"));
    }

    // The request decides only which setting is confirmed, while the value comes from the settings
    // afterwards. The first row asks for 9600 and is told 00 00 E1 00, which is 57600. Break and
    // purge are not found in the settings, so their answers come from the request.
    void confirmationOf_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        // After: 57600 6E1.5, XON/XOFF, DTR on, RTS off.
        QTest::newRow("baud") << hex("FF FA 2C 01 00 00 25 80 FF F0")
                              << hex("FF FA 2C 65 00 00 E1 00 FF F0");
        QTest::newRow("data") << hex("FF FA 2C 02 08 FF F0") << hex("FF FA 2C 66 06 FF F0");
        QTest::newRow("parity") << hex("FF FA 2C 03 02 FF F0") << hex("FF FA 2C 67 03 FF F0");
        QTest::newRow("stop") << hex("FF FA 2C 04 01 FF F0") << hex("FF FA 2C 68 03 FF F0");
        QTest::newRow("flow") << hex("FF FA 2C 05 03 FF F0") << hex("FF FA 2C 69 02 FF F0");
        // The request is DTR off, but the line is still on afterwards, so the answer is 08.
        QTest::newRow("dtr") << hex("FF FA 2C 05 09 FF F0") << hex("FF FA 2C 69 08 FF F0");
        QTest::newRow("rts") << hex("FF FA 2C 05 0B FF F0") << hex("FF FA 2C 69 0C FF F0");
        QTest::newRow("break on") << hex("FF FA 2C 05 05 FF F0") << hex("FF FA 2C 69 05 FF F0");
        QTest::newRow("break query") << hex("FF FA 2C 05 04 FF F0") << hex("FF FA 2C 69 06 FF F0");
        QTest::newRow("purge") << hex("FF FA 2C 0C 01 FF F0") << hex("FF FA 2C 70 01 FF F0");
        QTest::newRow("signature")
            << hex("FF FA 2C 00 FF F0") << hex("FF FA 2C 64") + "Pelorin bridge" + hex("FF F0");
    }

    void confirmationOf()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        Settings after;
        // The values are chosen to differ from the ones requested in the table, so an answer that
        // merely echoed the request would fail.
        after.baudRate = 57600;
        after.dataBits = 6;
        after.parity = 2;
        after.stopBits = 3;
        after.flowControl = 2;
        after.dtrOn = true;
        after.rtsOn = false;
        QCOMPARE(Server::confirmationOf(decodeRequest(request), after).toHex(' '),
                 reply.toHex(' '));
    }

    // Here the frame is built from an event alone, with no settings to look at. Parity and flow
    // control are translated from Settings numbers to wire numbers, and events with nothing to
    // confirm give an empty array.
    void confirmationFor_data()
    {
        QTest::addColumn<Event>("answer");
        QTest::addColumn<QByteArray>("reply");
        Event signature = answer(Type::Signature, 0);
        signature.payload = "ser2net";
        QTest::newRow("dtr on") << answer(Type::Dtr, 0, true) << hex("FF FA 2C 69 08 FF F0");
        QTest::newRow("rts off") << answer(Type::Rts, 0, false) << hex("FF FA 2C 69 0C FF F0");
        QTest::newRow("break on") << answer(Type::Break, 0, true) << hex("FF FA 2C 69 05 FF F0");
        QTest::newRow("baud") << answer(Type::BaudRate, 9600)
                              << hex("FF FA 2C 65 00 00 25 80 FF F0");
        // A rate, data size or stop size passes its value through even when marked as a query: 0
        // becomes 00 00 00 00, and a data size of 9 stays 9.
        QTest::newRow("baud query")
            << answer(Type::BaudRate, 0, false, true) << hex("FF FA 2C 65 00 00 00 00 FF F0");
        QTest::newRow("data query")
            << answer(Type::DataSize, 9, false, true) << hex("FF FA 2C 66 09 FF F0");
        QTest::newRow("stop query")
            << answer(Type::StopSize, 0, false, true) << hex("FF FA 2C 68 00 FF F0");
        QTest::newRow("parity odd") << answer(Type::Parity, 3) << hex("FF FA 2C 67 02 FF F0");
        // Parity 0 marked as a query gives no frame, unlike the sizes above. A flow control query
        // behaves the same.
        QTest::newRow("parity query") << answer(Type::Parity, 0, false, true) << QByteArray();
        QTest::newRow("flow hw") << answer(Type::FlowControl, 1) << hex("FF FA 2C 69 03 FF F0");
        QTest::newRow("flow query") << answer(Type::FlowControl, 0, false, true) << QByteArray();
        QTest::newRow("signature") << signature << hex("FF FA 2C 64 73 65 72 32 6E 65 74 FF F0");
        QTest::newRow("purge") << answer(Type::Purge, 1) << QByteArray();
        QTest::newRow("modem") << answer(Type::ModemState, 0x30) << QByteArray();
    }

    void confirmationFor()
    {
        QFETCH(Event, answer);
        QFETCH(QByteArray, reply);
        QCOMPARE(Server::confirmationFor(answer).toHex(' '), reply.toHex(' '));
    }

    void modemReporter()
    {
        Server server;
        FakePort port;
        // A reference to the session's own reporter, so the later effects of receive() and reset()
        // on it can be seen.
        Rfc2217ModemReporter &r = server.modemReporter;
        QCOMPARE(r.nextTimeoutMs(0), 0); // due at once
        // The smallest possible time must still give 0. Subtracting from it carelessly would
        // overflow.
        QCOMPARE(r.nextTimeoutMs(std::numeric_limits<qint64>::min()), 0);
        QVERIFY(r.report(server.codec, 0x30, 1000).isEmpty()); // no mask yet
        // The report at 1000 makes the next one due at 1250, even though it sent nothing. At 1100
        // that leaves 150, and at 1300 it is overdue and gives 0.
        QCOMPARE(r.nextTimeoutMs(1100), 150);
        QCOMPARE(r.nextTimeoutMs(1300), 0);
        // A time earlier than the last report gives one full interval of 250, not the 1250 that
        // plain subtraction would yield.
        QCOMPARE(r.nextTimeoutMs(0), 250);

        // Command 0B sets the modem state mask. F0 selects the upper four bits, which hold the
        // line levels, and leaves out the lower four, which flag changes.
        server.receive(hex("FF FA 2C 0B F0 FF F0"), port.settings, port.applier());
        QCOMPARE(r.report(server.codec, 0x30, 1250), hex("FF FA 2C 6B 30 FF F0"));
        QVERIFY(r.report(server.codec, 0x30, 1500).isEmpty());
        // 3F masked with F0 is 30, the same as last sent, so nothing goes out. The next line has
        // 20, which differs and is sent.
        QVERIFY(r.report(server.codec, 0x3F, 1750).isEmpty()); // masked bits unchanged
        QCOMPARE(r.report(server.codec, 0x20, 2000), hex("FF FA 2C 6B 20 FF F0"));
        // Clearing the mask and setting it again reports the state again.
        server.receive(hex("FF FA 2C 0B 00 FF F0"), port.settings, port.applier());
        // A mask of zero suppresses the report and also forgets the last state sent. That is why
        // 20 is reported again at 2500 although the lines have not moved.
        QVERIFY(r.report(server.codec, 0x20, 2250).isEmpty());
        server.receive(hex("FF FA 2C 0B F0 FF F0"), port.settings, port.applier());
        QCOMPARE(r.report(server.codec, 0x20, 2500), hex("FF FA 2C 6B 20 FF F0"));

        // After a reset the session must look new: no mask, no remembered state and a report due
        // at once, with nothing left over from the previous client.
        server.reset();
        QCOMPARE(server.codec.modemStateMask, quint8(0));
        QVERIFY(r.lastSent.isEmpty());
        QCOMPARE(r.nextTimeoutMs(5000), 0);
    }

    // TCP may cut the stream anywhere, so the result must not depend on where a read ends. The
    // stream is run whole, then once for each place it can be cut in two, and the collected
    // results are compared. It contains escaped FF bytes both in the data and inside the
    // signature, where a cut is hardest to handle.
    void splitStreamGivesTheSameResult()
    {
        // Negotiation leads: its answers go out ahead of the confirmations of a call.
        const QByteArray stream = hex("FF FB 2C FF FD 00 FF FD 18 41 FF FF"
                                      "FF FA 2C 00 50 79 FF FF FF F0"
                                      "FF FA 2C 01 00 00 4B 00 FF F0 FF FA 2C 02 07 FF F0"
                                      "FF FA 2C 03 03 FF F0 FF FA 2C 04 02 FF F0"
                                      "FF FA 2C 05 09 FF F0 FF FA 2C 05 05 FF F0 42"
                                      "FF FA 2C 0B F0 FF F0 FF FA 2C 0C 03 FF F0");
        // Holds what a run produced over its calls, plus the state left in the port and the codec,
        // so that runs with different cuts can be compared.
        struct Result
        {
            QByteArray data, reply;
            QJsonObject config;
            QString actions;
            Settings port;
            quint8 mask = 0;
        };
        // Each run gets its own server and port, so one cut can't affect the next.
        const auto run = [&](const QList<QByteArray> &chunks) {
            Server server;
            server.codec.greeting();
            FakePort port;
            Result r;
            QList<Server::ControlAction> actions;
            for (const QByteArray &chunk : chunks) {
                const Server::Outcome o = server.receive(chunk, port.settings, port.applier());
                r.data += o.data;
                r.reply += o.reply;
                // Later values replace earlier ones under the same key, which matches how
                // receive() merges several changes within a single call.
                for (auto it = o.config.begin(); it != o.config.end(); ++it)
                    r.config.insert(it.key(), it.value());
                actions += o.actions;
            }
            r.actions = actionsText(actions);
            r.port = port.settings;
            r.mask = server.codec.modemStateMask;
            return r;
        };
        const Result whole = run({stream});
        QCOMPARE(whole.data, hex("41 FF 42"));
        QCOMPARE(json(whole.config),
                 QStringLiteral(
                     "{\"baud_rate\":19200,\"data_bits\":7,\"parity\":\"even\",\"stop_bits\":2}"));
        QCOMPARE(whole.actions, QStringLiteral("Dtr- Break+"));
        QCOMPARE(whole.mask, quint8(0xF0));
        // The offer of 2C is accepted with FD and the request for option 18 is refused with FC.
        // The request for option 00 between them gets no answer here. The signature reply comes
        // next.
        QVERIFY(whole.reply.startsWith(hex("FF FD 2C FF FC 18 FF FA 2C 64")));
        // The mask request stands between the break and the purge in the stream, yet their
        // confirmations are adjacent, so setting the mask is not confirmed.
        QVERIFY(whole.reply.endsWith(hex("FF FA 2C 69 05 FF F0 FF FA 2C 70 03 FF F0")));
        // Starts at 1 and stops before the full size, so both parts hold at least one byte and
        // each inner boundary is tried, including those within an FF FF pair.
        for (int at = 1; at < stream.size(); ++at) {
            const Result split = run({stream.left(at), stream.mid(at)});
            QVERIFY2(split.data == whole.data && split.reply == whole.reply &&
                         split.config == whole.config && split.actions == whole.actions &&
                         split.port.baudRate == 19200 && !split.port.dtrOn && split.mask == 0xF0,
                     qPrintable(QStringLiteral("split at %1").arg(at)));
        }
    }

    // Runs the server against an independent client implementation in another process. The script
    // prints its progress, and the line "change" means it is waiting for the modem lines to be
    // altered. The test then alters them, sends a newline to let it continue, and compares the
    // full transcript once it has exited.
    void againstPyserial()
    {
        ServerDriver driver;
        QVERIFY(driver.listen());
        driver.fake.modemState = 0xB0; // DCD, DSR, CTS
        // Lets the client meet a refusal: asking for 1200 is confirmed with the old rate, which
        // the client reports as a rejected value.
        driver.fake.refusedBaudRates = {1200};
        std::unique_ptr<QProcess> py = testsupport::startSystemPython(
            {QStringLiteral(PELORIN_BRIDGE_TEST_DIR "/pyserial_rfc2217_client.py"),
             QString::number(driver.port())});
        QVERIFY(py->state() == QProcess::Running);
        QStringList lines;
        // Takes complete lines only and adds them to the list, so a line that arrives in pieces is
        // read later and repeated calls lose nothing.
        const auto readLines = [&] {
            while (py->canReadLine())
                lines << QString::fromUtf8(py->readLine()).trimmed();
            return lines;
        };
        // A client that ends early (it could not import pyserial, say) ends the wait at once.
        testsupport::waitUntil(
            [&] {
                return readLines().contains(QStringLiteral("change")) ||
                       py->state() == QProcess::NotRunning;
            },
            30000);
        QVERIFY2(
            readLines().contains(QStringLiteral("change")),
            qPrintable(lines.join('\n') + QLatin1Char('\n') + testsupport::peerFailure(py.get())));
        // The state is changed before the newline is sent, so the script does not move on while
        // the old lines are still in place.
        driver.fake.modemState = 0x40; // RI only
        py->write("\n");
        // The driver serves the client from this thread's event loop. The wait has to keep that
        // loop running, or both sides would wait for each other.
        QVERIFY(testsupport::waitUntil([&] { return py->state() == QProcess::NotRunning; }, 30000));
        // Collects output that came in just before the process ended.
        readLines();
        const QByteArray err = py->readAllStandardError();
        QVERIFY2(py->exitCode() == 0, err.constData());
        // The transcript must match in content and order. In the "lines" rows the third number is
        // RI: it is 0 for state B0 and becomes the only 1 for state 40. The echo contains FF
        // bytes, which survive only if both directions escape them.
        const QStringList expected{
            QStringLiteral("opened"),
            QStringLiteral("baud 57600"),
            QStringLiteral("lines"),
            QStringLiteral("break"),
            QStringLiteral("purged"),
            QStringLiteral("echo 01ff02ffff"),
            QStringLiteral("modem: remote sends no NOTIFY_MODEMSTATE"),
            QStringLiteral("lines 1 1 0 1"),
            QStringLiteral("change"),
            QStringLiteral("lines 0 0 1 0"),
            QStringLiteral("refused: remote rejected value for option 'baudrate'"),
            QStringLiteral("closed"),
        };
        QCOMPARE(lines, expected);
        // The bytes as the server saw them after decoding, which shows that the echo is right
        // because both directions are, not because two errors cancel out.
        QCOMPARE(driver.received, hex("01 FF 02 FF FF"));
        // The port took every setting but the refused rate.
        const Settings &port = driver.fake.settings;
        QCOMPARE(port.baudRate, 57600);
        QCOMPARE(port.dataBits, 7);
        QCOMPARE(port.parity, 2);
        QCOMPARE(port.stopBits, 2);
        QVERIFY(!port.dtrOn && !port.rtsOn);
        QCOMPARE(driver.fake.breaks, 1);
    }

    // Feeds the session malformed input and checks that neither its output nor its buffer grows
    // beyond a limit. The same session takes all rounds, so an unfinished frame from one chunk
    // carries over into the next.
    void hostileStreamsStayBounded()
    {
        // The fixed seed gives the same bytes in each run, so a failure can be repeated.
        QRandomGenerator gen(2217);
        // Drawing from the telnet marker bytes and a few small values makes frame starts, ends and
        // escapes frequent. Evenly random bytes would seldom form them. The bound in the loop
        // below must equal the number of entries.
        static const char kPick[] = {'\xFF', '\xFA', '\xF0', '\x2C',
                                     '\x01', '\x05', '\x0B', '\x00'};
        Server server;
        FakePort port;
        for (int round = 0; round < 256; ++round) {
            QByteArray chunk(4096, '\0');
            for (auto &c : chunk)
                c = kPick[gen.bounded(8)];
            const Server::Outcome o = server.receive(chunk, port.settings, port.applier());
            // Decoding removes commands and escapes and adds nothing, so the payload can't be
            // longer than the chunk it came from.
            QVERIFY(o.data.size() <= chunk.size());
            QVERIFY(server.codec.subnegotiationBuffer.size() <= 4097);
        }
        // A signature frame that never ends, followed by 1048576 bytes of FF. Read as escaped
        // pairs they would be 524288 bytes of content, so the buffer has to stop at its limit
        // instead of storing them.
        server.receive(hex("FF FA 2C 00") + QByteArray(1 << 20, '\xFF'), port.settings,
                       port.applier());
        QVERIFY(server.codec.subnegotiationBuffer.size() <= 4097);
    }
};

PELORIN_TEST_MAIN(TestRfc2217ServerSession)
#include "tst_rfc2217_server_session.moc"
