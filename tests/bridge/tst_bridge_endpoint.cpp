/*
 * Checks the write, capability and forwarding rules of bridge endpoints, first on a bare subclass
 * and then on the end that wraps a serial port pane. The bare end records what reaches its
 * transport, so a test can compare the bytes, the display flag and the peer with the count handed
 * back to the caller. The pane-backed tests build a closed pane, wrap it in an endpoint, then
 * change, signal or destroy the pane and read the endpoint's answers. Slots ending in _data supply
 * the rows that Qt Test feeds one by one to the slot of the same name.
 */
#include "bridge/bridge_endpoint.h"

#include "port/settings_service.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QSignalSpy>

#include <memory>

namespace {

// An end whose transport records what it is given and takes what the test says.
class RecordingEndpoint : public BridgeEndpoint
{
public:
    qint64 writeTransport(const QByteArray &bytes, bool display, const QString &peer) override
    {
        // One entry per call, such as "41 FF 42 shown p"; an empty peer is written as "-" so that
        // it stays visible in the text.
        calls << QStringLiteral("%1 %2 %3")
                     .arg(QString::fromLatin1(bytes.toHex(' ').toUpper()))
                     .arg(display ? QStringLiteral("shown") : QStringLiteral("hidden"))
                     .arg(peer.isEmpty() ? QStringLiteral("-") : peer);
        // Since -1 stands for full acceptance, a test that wants a transport error has to use
        // another negative number, such as -7.
        return result == -1 ? bytes.size() : result;
    }
    bool hasMultiplePeers() const override { return false; }
    bool isTcp() const override { return false; }
    bool isTcpClient() const override { return false; }
    bool isSerial() const override { return false; }
    bool isAvailable() const override { return true; }
    QStringList connectedPeers() const override { return {}; }
    QString displayName() const override { return {}; }
    qint64 pendingBytes() const override { return 0; }
    bool isOpen() const override { return true; }
    void setReadThrottled(bool) override {}
    bool supportsThrottle() const override { return false; }

    qint64 result = -1; // -1: everything it is given
    QStringList calls;
};

// A closed pane in the given connection mode with the given port name.
std::unique_ptr<SerialPortWidget> paneIn(int mode, const QString &name = QStringLiteral("COM7"))
{
    auto pane = std::make_unique<SerialPortWidget>();
    Settings s = SettingsService::defaultPortSettings(name);
    s.mode = mode;
    s.name = name;
    // Applying settings does not open the port; portEndModes relies on this when it expects
    // isOpen() to be false.
    pane->applySettings(s);
    return pane;
}

// What an end whose pane is gone (or that never had one) answers, as one line.
QString goneAnswers(PortEndpoint &end)
{
    QString reason;
    // The calls without a return value run before the answers are collected, so the line also
    // shows that ensureOpen() left the end closed and that none of them needs a pane.
    const quint64 ticket = end.forwardRfc2217(Rfc2217Codec::Event(), &reason);
    end.ensureOpen();
    end.setReadThrottled(true);
    end.applySerialConfig(QJsonObject{{QStringLiteral("baud_rate"), 9600}});
    end.setControlLine(Rfc2217ServerSession::Line::Break, true);
    end.withdrawRfc2217(1);
    // The order here is the format of kGone, so a field added or moved in one must be added or
    // moved in the other. Booleans print as 0 or 1.
    return QStringList{QString::number(end.isAvailable()),
                       QString::number(end.isOpen()),
                       QString::number(end.hasRecipients()),
                       QString::number(end.hasMultiplePeers()),
                       QString::number(end.isTcp()),
                       QString::number(end.isTcpClient()),
                       QString::number(end.isSerial()),
                       QString::number(end.isRemoteSerial()),
                       QString::number(end.supportsThrottle()),
                       end.connectedPeers().join(QLatin1Char(',')),
                       end.displayName(),
                       QString::number(end.settings().mode),
                       end.settings().name,
                       QString::number(end.modemState()),
                       QString::number(end.pendingBytes()),
                       QString::number(end.writeBytes("abc", QString())),
                       QString::number(ticket),
                       reason}
        .join(QLatin1Char('|'));
}

// Nine zeros for the yes/no answers, then two empty fields for the peers and the display name,
// mode 0, an empty settings name, four zero numbers and the reason. The seventh zero is
// isSerial(): a missing pane is not serial, although its settings report mode 0, which a live pane
// answers as serial.
const QString kGone = QStringLiteral("0|0|0|0|0|0|0|0|0|||0||0|0|0|0|the port has been removed");

} // namespace

class TestBridgeEndpoint : public QObject
{
    Q_OBJECT

private slots:
    void payloadAndControlWrites_data()
    {
        QTest::addColumn<bool>("control");
        QTest::addColumn<bool>("telnet");
        QTest::addColumn<bool>("show");
        QTest::addColumn<QByteArray>("bytes");
        // What the transport returns, in bytes after any escaping; the result column is what the
        // caller sees, in payload bytes. The two differ once 0xFF is doubled.
        QTest::addColumn<qint64>("transportResult");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<qint64>("result");

        // Three bytes with one 0xFF in the middle, so escaping shows up as four bytes on the
        // transport.
        const QByteArray withFF = QByteArray::fromHex("41FF42");
        QTest::newRow("payload as it is") << false << false << true << withFF << qint64(-1)
                                          << QStringList{"41 FF 42 shown p"} << qint64(3);
        // Without escaping, the transport's count passes straight through: 2 of 3 bytes taken
        // gives 2.
        QTest::newRow("payload hidden when the display is off")
            << false << false << false << withFF << qint64(2) << QStringList{"41 FF 42 hidden p"}
            << qint64(2);
        // The transport takes 4 bytes, yet the caller must get 3, because it compares the count
        // with the payload it handed over.
        QTest::newRow("telnet payload doubles 0xFF and counts the payload")
            << false << true << true << withFF << qint64(-1) << QStringList{"41 FF FF 42 shown p"}
            << qint64(3);
        // Taking 1 of the 4 escaped bytes already reports all 3 payload bytes; a caller told of
        // fewer could send the rest again.
        QTest::newRow("telnet payload taken in part counts whole")
            << false << true << true << withFF << qint64(1) << QStringList{"41 FF FF 42 shown p"}
            << qint64(3);
        QTest::newRow("telnet payload refused") << false << true << true << withFF << qint64(0)
                                                << QStringList{"41 FF FF 42 shown p"} << qint64(0);
        // A negative transport result comes back as 0 on the escaped path, the same as a refusal.
        QTest::newRow("telnet payload with a failing transport")
            << false << true << true << withFF << qint64(-7) << QStringList{"41 FF FF 42 shown p"}
            << qint64(0);
        // Both telnet and show are on, and neither has an effect: control bytes already carry
        // their own 0xFF framing, and doubling it would turn commands into data.
        QTest::newRow("control is never escaped or shown")
            << true << true << true << QByteArray::fromHex("FFFA2C0100FFF0") << qint64(-1)
            << QStringList{"FF FA 2C 01 00 FF F0 hidden p"} << qint64(7);
        // The expected list is empty, so the transport must not be called at all; a call with no
        // bytes would still leave an entry.
        QTest::newRow("empty control writes nothing")
            << true << false << true << QByteArray() << qint64(-1) << QStringList{} << qint64(0);
    }

    void payloadAndControlWrites()
    {
        QFETCH(bool, control);
        QFETCH(bool, telnet);
        QFETCH(bool, show);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, transportResult);
        QFETCH(QStringList, calls);
        QFETCH(qint64, result);

        RecordingEndpoint end;
        end.rfc2217Payload = telnet;
        end.showInDisplay = show;
        end.result = transportResult; // -1: takes everything; below -1: a failing transport
        const qint64 written = control ? end.writeControl(bytes, QStringLiteral("p"))
                                       : end.writeBytes(bytes, QStringLiteral("p"));
        // Comparing the whole list also catches a write that is split or repeated, which the
        // returned count alone would not show.
        QCOMPARE(end.calls, calls);
        QCOMPARE(written, result);
    }

    // What an end without a remote serial port, settings or lines answers.
    void baseAnswers()
    {
        RecordingEndpoint end;
        QVERIFY(end.showInDisplay);
        QVERIFY(!end.rfc2217Payload);
        QCOMPARE(end.udpTargetMode, UdpTargetMode::LastSender);
        // Starts with stale text to prove that a refusal overwrites it.
        QString reason = QStringLiteral("old");
        QCOMPARE(end.forwardRfc2217(Rfc2217Codec::Event(), &reason), quint64(0));
        QCOMPARE(reason, QStringLiteral("this end has no remote serial port"));
        // The reason pointer is optional; null must be accepted and still give ticket 0.
        QCOMPARE(end.forwardRfc2217(Rfc2217Codec::Event(), nullptr), quint64(0));
        QCOMPARE(end.modemState(), quint8(0));
        QVERIFY(!end.isRemoteSerial());
        QVERIFY(end.hasRecipients());
        const Settings defaults;
        QCOMPARE(end.settings().mode, defaults.mode);
        QCOMPARE(end.settings().name, defaults.name);
        end.ensureOpen();
        end.applySerialConfig(QJsonObject{{QStringLiteral("baud_rate"), 9600}});
        end.setControlLine(Rfc2217ServerSession::Line::Dtr, true);
        end.withdrawRfc2217(5);
        // None of the four calls above may fall through to the transport; on a plain end they do
        // nothing.
        QVERIFY(end.calls.isEmpty());
    }

    void portEndModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("answers"); // several peers, TCP, TCP client, serial,
                                              // remote serial, recipients
        QTest::newRow("serial") << 0 << "0 0 0 1 0 1";
        // Read as several peers yes, TCP yes, TCP client no, serial no, remote serial no,
        // recipients no. This is the one mode where recipients depend on someone being connected.
        QTest::newRow("TCP server without clients") << 1 << "1 1 0 0 0 0";
        QTest::newRow("TCP client") << 2 << "0 1 1 0 0 1";
        QTest::newRow("UDP server") << 4 << "1 0 0 0 0 1";
        QTest::newRow("UDP client") << 5 << "0 0 0 0 0 1";
        QTest::newRow("UDP group") << 6 << "0 0 0 0 0 1";
        // Remote serial and serial are separate answers: modes 7 and 8 give 1 for the first and 0
        // for the second.
        QTest::newRow("RFC 2217 client") << 7 << "0 0 0 0 1 1";
        QTest::newRow("live relay") << 8 << "0 0 0 0 1 1";
    }

    // What a port end answers follows its pane's connection mode; every mode but the TCP
    // server has recipients, even while the port is closed.
    void portEndModes()
    {
        QFETCH(int, mode);
        QFETCH(QString, answers);
        auto pane = paneIn(mode);
        // The test keeps ownership of the pane and hands over a bare pointer. Declared after the
        // pane, the end is destroyed first.
        PortEndpoint end(pane.get(), 1);
        QCOMPARE(end.pane(), pane.get());
        QCOMPARE(end.index(), 1);
        const QString got =
            QStringList{
                QString::number(end.hasMultiplePeers()), QString::number(end.isTcp()),
                QString::number(end.isTcpClient()),      QString::number(end.isSerial()),
                QString::number(end.isRemoteSerial()),   QString::number(end.hasRecipients())}
                .join(QLatin1Char(' '));
        QCOMPARE(got, answers);
        QVERIFY(end.isAvailable());
        QVERIFY(!end.isOpen());
        // The index counts from 0 and the shown number from 1, so index 1 gives "2: COM7".
        QCOMPARE(end.displayName(), QStringLiteral("2: COM7"));
        QCOMPARE(end.settings().mode, mode);
    }

    // Every answer reads a fresh copy of the pane's settings.
    void portEndFollowsThePane()
    {
        auto pane = paneIn(0, QStringLiteral("COM3"));
        PortEndpoint end(pane.get(), 0);
        QCOMPARE(end.displayName(), QStringLiteral("1: COM3"));
        QVERIFY(end.isSerial());
        // This is a copy; the pane, and so the end, sees the edits only after applySettings().
        Settings s = pane->settings();
        s.mode = 1;
        s.name = QStringLiteral("COM9");
        pane->applySettings(s);
        QVERIFY(!end.isSerial());
        QVERIFY(end.isTcp());
        QVERIFY(end.hasMultiplePeers());
        // The same end object had recipients a moment ago as a serial port; now it is a TCP server
        // with no clients.
        QVERIFY(!end.hasRecipients());
        QCOMPARE(end.displayName(), QStringLiteral("1: COM9"));
        QCOMPARE(end.settings().name, QStringLiteral("COM9"));
    }

    // Only what the pane receives reaches the bridge, with the client it came from.
    void portEndSignals()
    {
        auto pane = paneIn(1);
        PortEndpoint end(pane.get(), 0);
        // The spies must be in place before the pane emits, as they record only later signals.
        QSignalSpy tapped(&end, &BridgeEndpoint::tapped);
        QSignalSpy arrived(&end, &BridgeEndpoint::peerArrived);
        QSignalSpy lost(&end, &BridgeEndpoint::peerLost);
        QSignalSpy changed(&end, &BridgeEndpoint::settingsChanged);
        QSignalSpy answered(&end, &BridgeEndpoint::remoteAnswered);
        emit pane->rxTapped("in", QStringLiteral("127.0.0.1:5"));
        // Sent data must not come through; the count of 1 for tapped below fails if it does.
        emit pane->txTapped("out", QString());
        emit pane->peerArrived(QStringLiteral("127.0.0.1:5"));
        emit pane->peerLost(QStringLiteral("127.0.0.1:5"));
        emit pane->settingsChanged();
        Rfc2217Codec::Event answer;
        answer.type = Rfc2217Codec::Event::Type::BaudRate;
        answer.value = 9600;
        emit pane->rfc2217Answered(7, answer);
        // The counts are read without running an event loop, so forwarding has to happen during
        // the emit itself.
        QCOMPARE(tapped.size(), 1);
        QCOMPARE(tapped.at(0).at(0).toByteArray(), QByteArray("in"));
        QCOMPARE(tapped.at(0).at(1).toString(), QStringLiteral("127.0.0.1:5"));
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(answered.size(), 1);
        // The ticket passes through unchanged, which lets a requester match an answer to its
        // request.
        QCOMPARE(answered.at(0).at(0).toULongLong(), 7ull);
        QCOMPARE(answered.at(0).at(1).value<Rfc2217Codec::Event>().value, 9600u);
    }

    // A forwarded request that will not be answered in time is withdrawn from the pane's
    // RFC 2217 client session.
    void portEndWithdrawsForwardedRequests()
    {
        auto pane = paneIn(7);
        PortEndpoint end(pane.get(), 0);
        // A reference to the pane's own session, so what the end withdraws can be seen here
        // directly.
        Rfc2217ClientSession &session = pane->rfc2217Session();
        // Set by hand so that the session takes a request without a real connection.
        session.state = Rfc2217ClientSession::State::Active;
        Rfc2217Codec::Event request;
        request.type = Rfc2217Codec::Event::Type::BaudRate;
        request.value = 19200;
        QByteArray bytes;
        const quint64 id = session.forwardRequest(request, &bytes);
        QVERIFY(id != 0);
        QCOMPARE(session.outstanding.size(), 1);
        // An id that was never issued must leave the waiting request alone; only the exact id
        // removes it.
        end.withdrawRfc2217(id + 1);
        QCOMPARE(session.outstanding.size(), 1);
        end.withdrawRfc2217(id);
        QVERIFY(session.outstanding.isEmpty());
    }

    // Once its pane is destroyed the end is unavailable, closed, without recipients or peers,
    // and refuses writes and requests; so is an end made without a pane.
    void portEndWithoutItsPane()
    {
        auto pane = paneIn(1);
        PortEndpoint end(pane.get(), 0);
        QSignalSpy tapped(&end, &BridgeEndpoint::tapped);
        // The pane goes first while the end lives on, so the end must notice the deletion rather
        // than keep a dangling pointer.
        pane.reset();
        QCOMPARE(end.pane(), nullptr);
        QCOMPARE(goneAnswers(end), kGone);
        // The refused write in goneAnswers() must not show up as received data either.
        QVERIFY(tapped.isEmpty());
        // Index 3 would give a name starting with "4: " if a pane existed; without one the name
        // stays empty.
        PortEndpoint none(nullptr, 3);
        QCOMPARE(goneAnswers(none), kGone);
    }
};

// The test class is declared in this source file, so its generated moc code is included after it,
// at the end.
PELORIN_TEST_MAIN(TestBridgeEndpoint)
#include "tst_bridge_endpoint.moc"
