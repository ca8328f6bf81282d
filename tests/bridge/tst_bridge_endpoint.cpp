#include "bridge/bridge_endpoint.h"

#include "support/test_support.h"

namespace {

// An end whose transport records what it is given and takes what the test says.
class RecordingEndpoint : public BridgeEndpoint
{
public:
    qint64 writeTransport(const QByteArray &bytes, bool display, const QString &peer) override
    {
        calls << QStringLiteral("%1 %2 %3")
                     .arg(QString::fromLatin1(bytes.toHex(' ').toUpper()))
                     .arg(display ? QStringLiteral("shown") : QStringLiteral("hidden"))
                     .arg(peer.isEmpty() ? QStringLiteral("-") : peer);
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
        QTest::addColumn<qint64>("transportResult");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<qint64>("result");

        const QByteArray withFF = QByteArray::fromHex("41FF42");
        QTest::newRow("payload as it is") << false << false << true << withFF << qint64(-1)
                                          << QStringList{"41 FF 42 shown p"} << qint64(3);
        QTest::newRow("payload hidden when the display is off")
            << false << false << false << withFF << qint64(2) << QStringList{"41 FF 42 hidden p"}
            << qint64(2);
        QTest::newRow("telnet payload doubles 0xFF and counts the payload")
            << false << true << true << withFF << qint64(-1) << QStringList{"41 FF FF 42 shown p"}
            << qint64(3);
        QTest::newRow("telnet payload taken in part counts whole")
            << false << true << true << withFF << qint64(1) << QStringList{"41 FF FF 42 shown p"}
            << qint64(3);
        QTest::newRow("telnet payload refused") << false << true << true << withFF << qint64(0)
                                                << QStringList{"41 FF FF 42 shown p"} << qint64(0);
        QTest::newRow("telnet payload with a failing transport")
            << false << true << true << withFF << qint64(-7) << QStringList{"41 FF FF 42 shown p"}
            << qint64(0);
        QTest::newRow("control is never escaped or shown")
            << true << true << true << QByteArray::fromHex("FFFA2C0100FFF0") << qint64(-1)
            << QStringList{"FF FA 2C 01 00 FF F0 hidden p"} << qint64(7);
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
        QString reason = QStringLiteral("old");
        QCOMPARE(end.forwardRfc2217(Rfc2217Codec::Event(), &reason), quint64(0));
        QCOMPARE(reason, QStringLiteral("this end has no remote serial port"));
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
        QVERIFY(end.calls.isEmpty());
    }
};

PELORIN_TEST_MAIN(TestBridgeEndpoint)
#include "tst_bridge_endpoint.moc"
