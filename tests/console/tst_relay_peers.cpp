#include "../cloud/cloud_fixture.h"
#include "../terminal/serialportwidget_fixture.h"
#include "bridge/bridge_rfc2217.h"
#include "cloud/account_session.h"
#include "console/cloud_console_service.h"
#include "console/console_socket.h"
#include "console/relay_socket.h"
#include "owner_relay_request.h"
#include "support/test_support.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

// A real relay end to end: the stand-in plays the service and its gateway, this computer's
// live console serves a serial pane on one end of a socat pty pair, and the guest is a
// relay socket speaking RFC 2217 by hand, or pyserial through the stand-in's tap. The far
// end of the pty is the device.
class TestRelayPeers : public QObject
{
    Q_OBJECT

    std::unique_ptr<cloudtest::Service> m_cloud;
    const QString m_cid = QStringLiteral("5f3a1c20-1b2e-0001-a099-0123456789ab");

    struct Host
    {
        testsupport::PtyPair pty;
        std::unique_ptr<panetest::ListedPorts> ports;
        std::unique_ptr<SerialPortWidget> pane;
        std::unique_ptr<QSerialPort> device;
        QByteArray fromPane;
        std::unique_ptr<CloudConsoleService> service;
        std::unique_ptr<QSignalSpy> engaged;
        std::unique_ptr<QSignalSpy> ended;
    };

    // A guest speaking RFC 2217 as a client: what arrives is decoded, requests go out as
    // client subnegotiations and data with 0xFF doubled.
    struct Guest
    {
        RelaySocket socket;
        Rfc2217Codec codec{Rfc2217Codec::Role::Client};
        QByteArray data;
        QList<Rfc2217Codec::Event> answers;
        std::unique_ptr<QSignalSpy> stopped;

        Guest()
        {
            stopped = std::make_unique<QSignalSpy>(&socket, &RelaySocket::stopped);
            QObject::connect(&socket, &RelaySocket::binaryReceived, &socket,
                             [this](const QByteArray &bytes) {
                                 data += codec.decode(bytes, &answers, nullptr);
                             });
        }
        void send(const QByteArray &payload)
        {
            socket.sendBinary(Rfc2217Codec::encodePayload(payload));
        }
        void request(quint8 command, const QByteArray &value)
        {
            socket.sendBinary(Rfc2217Codec::clientRequest(command, value));
        }
    };

    bool makeHost(Host &host)
    {
        m_cloud->standin.service().setOfferSocket(true);
        QString error;
        if (!host.pty.start(&error)) {
            qWarning() << error;
            return false;
        }
        host.ports = std::make_unique<panetest::ListedPorts>(QStringList{host.pty.portA()});
        host.pane = std::make_unique<SerialPortWidget>();
        Settings s = SettingsService::defaultPortSettings(host.pty.portA());
        s.baudRate = 115200;
        host.pane->applySettings(s);
        host.device = std::make_unique<QSerialPort>(host.pty.portB());
        if (!host.device->open(QIODevice::ReadWrite) || !host.pane->start())
            return false;
        QSerialPort *device = host.device.get();
        QByteArray *sink = &host.fromPane;
        connect(device, &QSerialPort::readyRead, device,
                [device, sink] { *sink += device->readAll(); });
        host.service = std::make_unique<CloudConsoleService>();
        host.service->setCid(m_cid);
        CloudConsoleService::Intervals quick;
        quick.heartbeatMs = 400;
        quick.pollLadderMs = {150, 250, 350, 450};
        quick.uploadMs = 150;
        quick.snapshotMs = 1000;
        host.service->setIntervals(quick);
        QPointer<SerialPortWidget> pane = host.pane.get();
        host.service->setPortListProvider(
            [pane] { return pane ? QList<ConsolePort *>{pane.data()} : QList<ConsolePort *>{}; });
        host.service->attachPort(pane);
        host.engaged =
            std::make_unique<QSignalSpy>(host.service.get(), &CloudConsoleService::relayEngaged);
        host.ended =
            std::make_unique<QSignalSpy>(host.service.get(), &CloudConsoleService::relayEnded);
        host.service->setEnabled(true);
        host.service->setAllowRemoteRelay(true);
        return QTest::qWaitFor([&] { return host.service->consoleSocket()->isReady(); }, 10000);
    }

    // The account owner on another computer asks the service for a relay to the host's
    // port; the service tells the host to open it. Returns the guest's ticket.
    QString requestRelay(Host &host)
    {
        return relaytest::requestOwnerRelay(m_cloud->standin.baseAddress(),
                                            AccountSession::instance()->accessToken(), m_cid,
                                            host.service->sessionId(), "ser-0")
            .value("ticket")
            .toString();
    }

    bool pairGuest(Host &host, Guest &guest)
    {
        const QString ticket = requestRelay(host);
        if (ticket.isEmpty())
            return false;
        guest.socket.open(m_cloud->standin.baseAddress(), ticket);
        return QTest::qWaitFor([&] { return guest.socket.isOpen() && !host.engaged->isEmpty(); },
                               15000);
    }

    static QString stty(const QString &device)
    {
        QProcess p;
        p.start("stty", {"-F", device, "-a"});
        p.waitForFinished(5000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    static QByteArray randomBytes(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(QRandomGenerator::global()->bounded(256));
        return bytes;
    }

    QStringList endings(const Host &host) const
    {
        QStringList list;
        for (const QVariantList &args : *host.ended)
            list.append(args.at(0).toString() + ": " + args.at(1).toString());
        return list;
    }

private slots:
    void initTestCase()
    {
        cloudtest::keepOffTheUsersKeyring();
        m_cloud = std::make_unique<cloudtest::Service>();
        QVERIFY(m_cloud->start());
        cloudtest::setConsent(true);
        QVERIFY(m_cloud->createAccount("ann@example.org", "correct horse"));
        QVERIFY(cloudtest::signInProcessSession("ann@example.org", "correct horse", m_cid));
    }

    // Bytes both ways exactly (0xFF runs and 1 MiB of random bytes); the guest's line
    // settings reach the pty as far as a pty takes them and are confirmed as they took.
    void bytesAndSettingsBothWays()
    {
        Host host;
        QVERIFY(makeHost(host));
        Guest guest;
        QVERIFY(pairGuest(host, guest));
        QCOMPARE(host.engaged->first(), (QVariantList{"ser-0", ""}));

        const QByteArray runs = QByteArray(300, char(0xFF)) + "x" + QByteArray(9000, char(0xFF));
        const QByteArray down = runs + randomBytes(1 << 20);
        const QByteArray up = runs + randomBytes(1 << 20);
        host.device->write(down);
        for (int at = 0; at < up.size(); at += 4096)
            guest.send(up.mid(at, 4096));
        QVERIFY(QTest::qWaitFor(
            [&] {
                host.device->flush();
                return guest.data.size() >= down.size() && host.fromPane.size() >= up.size();
            },
            60000));
        QCOMPARE(guest.data.size(), down.size());
        QVERIFY(guest.data == down);
        QCOMPARE(host.fromPane.size(), up.size());
        QVERIFY(host.fromPane == up);

        // 19200 7E2: a pty takes the rate and the stop bits, refuses 7 data bits and parity.
        guest.answers.clear();
        guest.request(1, QByteArray::fromHex("00004B00")); // SET-BAUDRATE 19200
        guest.request(2, QByteArray(1, 7));                // SET-DATASIZE 7
        guest.request(3, QByteArray(1, 3));                // SET-PARITY even
        guest.request(4, QByteArray(1, 2));                // SET-STOPSIZE 2
        QVERIFY(QTest::qWaitFor([&] { return guest.answers.size() >= 4; }, 10000));
        QStringList confirmed;
        for (const Rfc2217Codec::Event &answer : guest.answers)
            confirmed << QString::number(answer.value);
        QCOMPARE(confirmed, (QStringList{"19200", "8", "0", "2"})); // no parity
        const QString settings = stty(host.pty.portA());
        QVERIFY2(settings.contains("speed 19200 baud"), qPrintable(settings));
        QVERIFY2(settings.contains(QRegularExpression("(^|\\s)cstopb")), qPrintable(settings));
        QVERIFY2(settings.contains(QRegularExpression("(^|\\s)cs8")), qPrintable(settings));

        // The guest leaves: the host's relay ends with the gateway's words.
        guest.socket.close();
        QVERIFY(QTest::qWaitFor([&] { return !host.ended->isEmpty(); }, 10000));
        QCOMPARE(endings(host), QStringList{"ser-0: The remote end disconnected."});
        QVERIFY(host.service->relayPortKeys().isEmpty());
    }

    // The pane goes away mid-relay: the guest hears the end; the owner's stop ends the
    // next relay on the same port and the guest hears that too.
    void hostSideEnds()
    {
        Host host;
        QVERIFY(makeHost(host));
        auto guest = std::make_unique<Guest>();
        QVERIFY(pairGuest(host, *guest));
        host.service->stopRelayOn("ser-0", "Disconnected by the owner.");
        QCOMPARE(endings(host), QStringList{"ser-0: Disconnected by the owner."});
        QVERIFY(QTest::qWaitFor([&] { return !guest->stopped->isEmpty(); }, 10000));
        QCOMPARE(guest->stopped->first().at(1).toString(), QString("The remote end disconnected."));

        guest = std::make_unique<Guest>();
        QVERIFY(pairGuest(host, *guest));
        host.ended->clear();
        host.pane.reset();
        QCOMPARE(endings(host), QStringList{"ser-0: the shared port was closed"});
        QVERIFY(QTest::qWaitFor([&] { return !guest->stopped->isEmpty(); }, 10000));
        QCOMPARE(guest->stopped->first().at(0).value<RelaySocket::Stop>(),
                 RelaySocket::Stop::PeerGone);
    }

    // pyserial as the guest through the stand-in's tap: bytes both ways and the rate it
    // asks for on the pty; killing it ends the host's relay.
    void pyserialThroughTheTap()
    {
        Host host;
        QVERIFY(makeHost(host));
        const QString ticket = requestRelay(host);
        QVERIFY(!ticket.isEmpty());
        QString error;
        const quint16 tap = m_cloud->standin.openTap(ticket, &error);
        QVERIFY2(tap != 0, qPrintable(error));
        const QByteArray reply("device answers \xff\x01\xff\n");
        std::unique_ptr<QProcess> py = testsupport::startSystemPython(
            {QStringLiteral(PELORIN_CONSOLE_TEST_DIR "/pyserial_relay_guest.py"),
             QString::number(tap), QString::number(reply.size())});
        QStringList lines;
        const auto readLines = [&] {
            while (py->canReadLine())
                lines << QString::fromUtf8(py->readLine()).trimmed();
            return lines;
        };
        QVERIFY2(testsupport::waitUntil([&] { return readLines().contains("written"); }, 20000),
                 qPrintable(lines.join('|') + QString::fromLocal8Bit(py->readAllStandardError())));
        QCOMPARE(lines.first(), QString("opened 19200"));
        QVERIFY(!host.engaged->isEmpty());
        const QByteArray sent("guest\xff\x00\xff\xffsays hi\n", 17);
        QVERIFY(QTest::qWaitFor([&] { return host.fromPane.size() >= sent.size(); }, 10000));
        QCOMPARE(host.fromPane, sent);
        QVERIFY2(stty(host.pty.portA()).contains("speed 19200 baud"),
                 qPrintable(stty(host.pty.portA())));
        host.device->write(reply);
        host.device->flush();
        QVERIFY(testsupport::waitUntil(
            [&] {
                for (const QString &line : readLines())
                    if (line.startsWith("read"))
                        return true;
                return false;
            },
            10000));
        QVERIFY(lines.contains("read " + QString::fromLatin1(reply.toHex())));
        py->kill();
        py->waitForFinished(5000);
        QVERIFY(QTest::qWaitFor([&] { return !host.ended->isEmpty(); }, 10000));
        QCOMPARE(endings(host), QStringList{"ser-0: The remote end disconnected."});
    }
};

PELORIN_TEST_MAIN(TestRelayPeers)
#include "tst_relay_peers.moc"
