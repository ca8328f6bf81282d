#include "../cloud/cloud_fixture.h"
#include "../terminal/serialportwidget_fixture.h"
#include "console_intervals.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "console/cloud_console_service.h"
#include "console/console_socket.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

using testsupport::readUntil;

// The live console end to end: the stand-in plays the service and the browser, a real
// serial pane sits on one end of a socat pty pair, and the far end is read and written as
// the device. Every row runs once over the console socket and once over HTTP polls.
class TestConsolePeers : public QObject
{
    Q_OBJECT

    std::unique_ptr<cloudtest::Service> m_cloud;
    const QString m_cid = QStringLiteral("5f3a1c20-1b2e-0001-a099-0123456789ab");
    QString m_session;

    struct Rig
    {
        testsupport::PtyPair pty;
        std::unique_ptr<panetest::ListedPorts> ports;
        std::unique_ptr<SerialPortWidget> pane;
        std::unique_ptr<QSerialPort> device;
        std::unique_ptr<CloudConsoleService> service;
    };

    standin::StandinService &browser() { return m_cloud->standin.service(); }

    bool makeRig(Rig &rig, bool socket)
    {
        browser().setOfferSocket(socket);
        QString error;
        if (!rig.pty.start(&error)) {
            qWarning() << error;
            return false;
        }
        rig.ports = std::make_unique<panetest::ListedPorts>(QStringList{rig.pty.portA()});
        rig.pane = std::make_unique<SerialPortWidget>();
        Settings s = SettingsService::defaultPortSettings(rig.pty.portA());
        s.baudRate = 115200;
        rig.pane->applySettings(s);
        rig.device = std::make_unique<QSerialPort>(rig.pty.portB());
        if (!rig.device->open(QIODevice::ReadWrite) || !rig.pane->start())
            return false;
        rig.service = std::make_unique<CloudConsoleService>();
        rig.service->setCid(m_cid);
        rig.service->setIntervals(consoletest::quickIntervals());
        m_session = rig.service->sessionId();
        SerialPortWidget *pane = rig.pane.get();
        rig.service->setPortListProvider([pane] { return QList<ConsolePort *>{pane}; });
        rig.service->attachPort(pane);
        rig.service->setAllowRemoteSend(true);
        rig.service->setAllowPortControl(true);
        rig.service->setEnabled(true);
        if (socket &&
            !QTest::qWaitFor([&] { return rig.service->consoleSocket()->isReady(); }, 10000))
            return false;
        return true;
    }

    // The result the stand-in holds for a command, once it came.
    QJsonObject resultOf(const QString &id, int timeoutMs = 10000)
    {
        QJsonObject result;
        const bool came = QTest::qWaitFor(
            [&] {
                for (const QJsonValue &c : browser().commands(m_cid)) {
                    const QJsonObject o = c.toObject();
                    if (o.value("command_id").toString() == id && o.contains("result")) {
                        result = o.value("result").toObject();
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        if (!came)
            QTest::qFail(qPrintable("no result came for command " + id), __FILE__, __LINE__);
        return result;
    }

    QString queue(const QString &name, const QJsonObject &payload)
    {
        // Addressed to this rig's run: an earlier test's run may still count as live.
        return browser().queueCommand(m_cid, name, "ser-0", payload, {}, m_session);
    }

    bool eventSeen(const QString &type, const QString &text, int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                QString joined;
                for (const QJsonValue &e : browser().events(m_cid)) {
                    const QJsonObject o = e.toObject();
                    if (o.value("event_type").toString() == type)
                        joined += o.value("payload_text").toString();
                }
                return joined.contains(text);
            },
            timeoutMs);
    }

    // The "is_open" of the last snapshot that reached the stand-in after `since`.
    QJsonValue lastSnapshotIsOpen(qint64 since)
    {
        QJsonValue open;
        for (const standin::LogEntry &entry : m_cloud->standin.log().entries(since)) {
            const QJsonObject body = QJsonDocument::fromJson(entry.body).object();
            if (body.contains("ports") && body.contains("session_id"))
                open = body.value("ports").toArray().at(0).toObject().value("is_open");
        }
        return open;
    }

    static QString stty(const QString &device)
    {
        QProcess p;
        p.start("stty", {"-F", device, "-a"});
        p.waitForFinished(5000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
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

    void watchAndDrive_data()
    {
        QTest::addColumn<bool>("socket");
        QTest::newRow("console socket") << true;
        QTest::newRow("HTTP polls") << false;
    }

    void watchAndDrive()
    {
        QFETCH(bool, socket);
        Rig rig;
        QVERIFY(makeRig(rig, socket));
        const qint64 start = m_cloud->mark();
        QVERIFY(browser().setWatching(m_cid, true, true));
        QTRY_VERIFY_WITH_TIMEOUT(rig.service->isWatching(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(lastSnapshotIsOpen(start) == QJsonValue(true), 10000);

        // Traffic: the device's bytes as "rx", the pane's sends as "tx".
        rig.device->write("hello from the device\r\n");
        rig.device->flush();
        QVERIFY(eventSeen("rx", "hello from the device"));

        const QString text = queue("send_text", {{"text", "AT"}, {"line_ending", "crlf"}});
        QCOMPARE(readUntil(*rig.device, 4), QByteArray("AT\r\n"));
        QCOMPARE(resultOf(text).value("status").toString(), QString("succeeded"));
        QVERIFY(eventSeen("tx", "AT"));
        const QString hex = queue("send_hex", {{"hex", "41 42"}});
        QCOMPARE(readUntil(*rig.device, 2), QByteArray("AB"));
        QCOMPARE(resultOf(hex).value("status").toString(), QString("succeeded"));

        // Close and open, each followed by a snapshot with the new state.
        qint64 mark = m_cloud->mark();
        const QString close = queue("close_port", {});
        QCOMPARE(resultOf(close).value("status").toString(), QString("succeeded"));
        QVERIFY(!rig.pane->isOpen());
        QTRY_COMPARE_WITH_TIMEOUT(lastSnapshotIsOpen(mark), QJsonValue(false), 10000);
        const QString closed = queue("send_text", {{"text", "X"}});
        QCOMPARE(resultOf(closed).value("error_code").toString(), QString("port_closed"));
        mark = m_cloud->mark();
        const QString open = queue("open_port", {});
        QCOMPARE(resultOf(open).value("status").toString(), QString("succeeded"));
        QVERIFY(rig.pane->isOpen());
        QTRY_COMPARE_WITH_TIMEOUT(lastSnapshotIsOpen(mark), QJsonValue(true), 10000);

        // Configure: baud and stop bits take; 7 data bits, which a pty refuses, give the
        // port's "internal_error" and leave it as it was.
        const QString config = queue("set_port_config", {{"baud_rate", 9600}, {"stop_bits", 2}});
        QCOMPARE(resultOf(config).value("status").toString(), QString("succeeded"));
        const QString settings = stty(rig.pty.portA());
        QVERIFY2(settings.contains("speed 9600 baud"), qPrintable(settings));
        QVERIFY2(settings.contains(QRegularExpression("(^|\\s)cstopb")), qPrintable(settings));
        const QString refused = queue("set_port_config", {{"data_bits", 7}});
        const QJsonObject refusal = resultOf(refused);
        QCOMPARE(refusal.value("status").toString(), QString("failed"));
        QCOMPARE(refusal.value("error_code").toString(), QString("internal_error"));
        QVERIFY(stty(rig.pty.portA()).contains(QRegularExpression("(^|\\s)cs8")));
        QCOMPARE(rig.pane->settings().baudRate, 9600);

        // Within the permissions only.
        rig.service->setAllowRemoteSend(false);
        rig.service->setAllowPortControl(false);
        const QJsonObject noSend = resultOf(queue("send_text", {{"text", "X"}}));
        QCOMPARE(noSend.value("message").toString(),
                 QString("remote send is disabled on the device"));
        const QJsonObject noControl = resultOf(queue("close_port", {}));
        QCOMPARE(noControl.value("message").toString(),
                 QString("remote port control is disabled on the device"));
        QVERIFY(rig.pane->isOpen());

        // One result per accepted command; a slow confirmation may bring a resend, never
        // more than three sends.
        for (const QJsonValue &c : browser().commands(m_cid)) {
            QVERIFY(c.toObject().contains("result"));
            QVERIFY(c.toObject().value("results_received").toInt() <= 3);
        }

        // The browser leaves: one last batch carries what came just before.
        const qint64 received = rig.pane->consoleSnapshot().value("rx_bytes").toInteger();
        rig.device->write("last words");
        rig.device->flush();
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.pane->consoleSnapshot().value("rx_bytes").toInteger() >= received + 10, 10000);
        QVERIFY(browser().setWatching(m_cid, false, true));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.service->isWatching(), 10000);
        QVERIFY(eventSeen("rx", "last words"));
        rig.service->setEnabled(false);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.service->consoleSocket()->isConnected(), 10000);
    }

    // Results the service never confirms go out three times, then are dropped.
    void withheldConfirmations_data() { watchAndDrive_data(); }
    void withheldConfirmations()
    {
        QFETCH(bool, socket);
        Rig rig;
        QVERIFY(makeRig(rig, socket));
        browser().setWithholdConfirmations(true);
        const QString id = queue("send_hex", {{"hex", "0d0a"}});
        QCOMPARE(readUntil(*rig.device, 2), QByteArray("\r\n"));
        const auto receipts = [&] {
            for (const QJsonValue &c : browser().commands(m_cid))
                if (c.toObject().value("command_id").toString() == id)
                    return c.toObject().value("results_received").toInt();
            return -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(receipts(), 3, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.service->unconfirmedResults().isEmpty(), 15000);
        QTest::qWait(1500); // several retry and poll occasions
        QCOMPARE(receipts(), 3);
        QCOMPARE(readUntil(*rig.device, 1, 200), QByteArray()); // run once
        browser().setWithholdConfirmations(false);
    }

    // The socket offered and withdrawn: "ws" false keeps an open socket; a drop falls back
    // to HTTP at once and the socket comes back.
    void socketBothWays()
    {
        Rig rig;
        QVERIFY(makeRig(rig, true));
        browser().setOfferSocket(false);
        QTest::qWait(600);
        QVERIFY(rig.service->consoleSocket()->isReady());
        browser().setOfferSocket(true);
        const qint64 mark = m_cloud->mark();
        QCOMPARE(m_cloud->standin.closeConsoleSockets(m_cid, 1000, "bye"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.service->consoleSocket()->isReady(), 10000);
        // HTTP heartbeats while the socket is down, then the socket again.
        QTRY_VERIFY_WITH_TIMEOUT(!m_cloud->requestsSince(mark).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.service->consoleSocket()->isReady(), 15000);
        // While ready no heartbeat or poll travels.
        QTest::qWait(300);
        const qint64 quiet = m_cloud->mark();
        QTest::qWait(1000);
        for (const standin::LogEntry &entry : m_cloud->requestsSince(quiet))
            QVERIFY2(!entry.path.contains("heartbeat") && !entry.path.contains("poll"),
                     qPrintable(entry.path));
        // A command still runs over the socket.
        const QString id = queue("send_text", {{"text", "ok"}});
        QCOMPARE(readUntil(*rig.device, 2), QByteArray("ok"));
        QCOMPARE(resultOf(id).value("status").toString(), QString("succeeded"));
    }

    // An enforced, spent quota: the service refuses, Live Console switches itself off.
    void enforcedQuota()
    {
        Rig rig;
        QVERIFY(makeRig(rig, false));
        QSignalSpy stopped(rig.service.get(), &CloudConsoleService::stoppedItself);
        QString error;
        QVERIFY2(browser().setQuota("ann@example.org",
                                    {{"up_used", "2000"},
                                     {"up_free_limit", "1000"},
                                     {"purchased_bytes", "0"},
                                     {"enforced", true}},
                                    &error),
                 qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
        QVERIFY(!rig.service->isEnabled());
        QVERIFY(
            browser().setQuota("ann@example.org", {{"up_used", "0"}, {"enforced", false}}, &error));
    }

    // Two runs with one device id: the conflict is told once.
    void twoServicesOneDeviceId()
    {
        Rig rig;
        QVERIFY(makeRig(rig, false));
        CloudConsoleService second;
        second.setCid(m_cid);
        second.setIntervals(consoletest::quickIntervals());
        QSignalSpy first(rig.service.get(), &CloudConsoleService::cidConflictDetected);
        QSignalSpy other(&second, &CloudConsoleService::cidConflictDetected);
        second.setEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(first.count() + other.count() >= 1, 10000);
        QTest::qWait(800);
        QVERIFY(first.count() <= 1 && other.count() <= 1);
        second.setEnabled(false);
    }
};

PELORIN_TEST_MAIN(TestConsolePeers)
#include "tst_console_peers.moc"
