// A live relay between two processes, each the program's main window with a settings store
// and device id of its own, through the cloud stand-in: the host's serial pane on pty A of
// a socat pair (pty B is the device), the guest's mode 8 pane on the other side. One side
// runs in this process, the other is the relay peer program (relay_peer.cpp), driven over
// its standard input and killed as a crash would end it.
#include "app/mainwindow.h"

#include "../cloud/cloud_fixture.h"
#include "../cloud_standin/standin_fixture.h"
#include "../terminal/relay_exchange.h"
#include "../terminal/serialportwidget_lines_rig.h"
#include "app/mainwindow_fixture.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "console/cloud_console_service.h"
#include "console/console_socket.h"
#include "port/connection_controller.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <memory>

using mainwindowtest::action;
using mainwindowtest::store;
using Access = SerialPortWidgetTestAccess;
using linetest::statusMessage;

namespace {

const QString kPassword = QStringLiteral("correct horse");

QString sttyOf(const QString &device)
{
    return QString::fromLocal8Bit(
        testsupport::runProgram(QStringLiteral("stty"),
                                {QStringLiteral("-F"), device, QStringLiteral("-a")}, 5000)
            .out);
}

// The relay peer program: one command a line in, one JSON event a line out.
class RelayPeer
{
public:
    ~RelayPeer() { kill(); }

    bool start(const QString &cid, const QString &email, const QString &pty = {})
    {
        m_process.setProgram(QStringLiteral(PELORIN_RELAY_PEER));
        m_process.setArguments({m_folder.path(), cid, email, kPassword, pty});
        // VYN_HOST and the offscreen platform come with this process's environment; the
        // peer's warnings show in this test's output.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        const QJsonObject signedIn = next(QStringLiteral("signIn"));
        return signedIn.value("ok").toBool();
    }

    // Sends a command; returns its answer ("done", with the shares and relays held).
    QJsonObject command(const QString &line)
    {
        m_process.write(line.toUtf8() + '\n');
        return next(QStringLiteral("done"));
    }

    // The first event of that name not yet taken (an empty object after timeoutMs).
    QJsonObject next(const QString &name, int timeoutMs = 30000)
    {
        QJsonObject found;
        testsupport::waitUntil(
            [&] {
                for (int i = m_taken.value(name); i < m_events.size(); ++i) {
                    if (m_events.at(i).value("event").toString() == name) {
                        found = m_events.at(i);
                        m_taken[name] = i + 1;
                        return true;
                    }
                }
                return m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        if (found.isEmpty())
            qWarning().noquote() << "no" << name << "from the peer";
        return found;
    }

    // The names of the events seen so far, in order (the "done" answers left out).
    QStringList eventNames() const
    {
        QStringList names;
        for (const QJsonObject &event : m_events)
            if (event.value("event").toString() != QLatin1String("done"))
                names << event.value("event").toString();
        return names;
    }

    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }

    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        signal(SIGCONT);
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    void read()
    {
        m_buffer += m_process.readAllStandardOutput();
        int end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (!event.isEmpty())
                m_events << event;
        }
    }

    testsupport::TempFolder m_folder;
    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_events;
    QHash<QString, int> m_taken;
};

} // namespace

class TestMainWindowRelayPeers : public QObject
{
    Q_OBJECT

    std::unique_ptr<cloudtest::Service> m_cloud;
    QString m_email;

    // A fresh account for each test: each window binds a device of its own, and an account
    // takes a bounded number of them.
    void newAccount()
    {
        static int accounts = 0;
        m_email = QString("relay%1@example.org").arg(++accounts);
        QVERIFY(m_cloud->createAccount(m_email, kPassword));
    }

    // This process signed in as a computer of that account with the given device id, which
    // its window then takes as its own.
    void signInHere(const QString &cid)
    {
        store().setValue(QStringLiteral("ValueD"), cid);
        QVERIFY(cloudtest::signInProcessSession(m_email, kPassword, cid));
    }

    // Until the service lists that computer's port as open to relays (its first snapshot).
    bool portListed(const QString &cid, const QString &portName)
    {
        standintest::Client http(m_cloud->standin.baseAddress());
        return testsupport::waitUntil(
            [&] {
                const QJsonArray devices = http.get("/api/v3/relay/targets?cid=" + cid,
                                                    AccountSession::instance()->accessToken())
                                               .json.value("devices")
                                               .toArray();
                for (const QJsonValue &port : devices.at(0).toObject().value("ports").toArray())
                    if (port.toObject().value("display_name").toString() == portName &&
                        port.toObject().value("relay_capable").toBool())
                        return true;
                return false;
            },
            20000);
    }

    int deletes(qint64 since) const
    {
        int count = 0;
        for (const standin::LogEntry &entry : m_cloud->requestsSince(since))
            count += entry.method == "DELETE" && entry.path.startsWith("/api/v3/relay/sessions/");
        return count;
    }

    // The guest's pane in this process's window: a mode 8 pane to the host's port, or to a
    // share by its code, at 19200 with the given frame.
    struct Guest
    {
        MainWindow w;
        SerialPortWidget *pane = w.focusedPortWidget();
        QByteArray received;

        Guest()
        {
            QObject::connect(
                pane, &SerialPortWidget::rxTapped, pane,
                [this](const QByteArray &bytes, const QString &) { received += bytes; });
        }

        void aim(const QString &cid, const QString &portName, const QString &code = {},
                 const QString &passcode = {})
        {
            Settings s = pane->settings();
            s.mode = LiveRelayMode;
            s.relayCid = cid;
            s.relayPortName = portName;
            s.relayPortKey.clear();
            s.relayInviteCode = code;
            s.relayPasscode = passcode;
            s.relayGuestName = QStringLiteral("Cy");
            s.useRemoteSerialConfig = false;
            s.baudRate = 19200;
            s.dataBits = 7;
            s.parity = 2; // even
            s.stopBits = 2;
            s.flowControl = 0;
            pane->applySettings(s);
        }

        // Starts and waits for the pairing; false when the relay ended or never paired.
        bool open()
        {
            received.clear();
            pane->start();
            return testsupport::waitUntil(
                       [&] { return pane->portIsOpen() || Access::runState(*pane) == 2; }, 30000) &&
                   pane->portIsOpen();
        }
    };

    struct Host
    {
        testsupport::PtyPair pty;
        QSerialPort device;
        RelayPeer peer;
        QString cid = QStringLiteral("7c000000-0000-4000-8000-0000000000a1");
        QString port;

        bool start(const QString &email, bool allowRelay)
        {
            if (!pty.start())
                return false;
            device.setPortName(pty.portB());
            if (!device.open(QIODevice::ReadWrite) || !peer.start(cid, email, pty.portA()))
                return false;
            peer.command(allowRelay ? "host 1" : "host 0");
            const QJsonObject host = peer.next("host");
            port = host.value("port").toString();
            return host.value("open").toBool() && host.value("ready").toBool();
        }
    };

    // The host in the peer with Live Relay allowed, and this process's guest paired with
    // its port as its own device (null when that failed).
    std::unique_ptr<Guest> pairOwnDevice(Host &host, const QString &guestCid)
    {
        if (!host.start(m_email, true))
            return nullptr;
        signInHere(guestCid);
        if (QTest::currentTestFailed() || !portListed(host.cid, host.port))
            return nullptr;
        auto g = std::make_unique<Guest>();
        g->aim(host.cid, host.port);
        if (!g->open() || host.peer.next("relayEngaged").value("port").toString() != "ser-0")
            return nullptr;
        return g;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(QStringLiteral(PELORIN_RELAY_PEER)));
        cloudtest::keepOffTheUsersKeyring();
        m_cloud = std::make_unique<cloudtest::Service>();
        QVERIFY(m_cloud->start());
    }

    void init()
    {
        mainwindowtest::beginTest();
        cloudtest::setConsent(true);
        AccountSession::instance()->clear();
        newAccount();
    }

    void cleanup()
    {
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        mainwindowtest::endTest();
    }

    // Own device, the host in the peer: the guest's 19200 7E2 reaches pty A as far as a pty
    // takes it and is confirmed as 8N2; 0xFF runs and a MiB of random bytes each way
    // exactly; the guest stopping ends the host's relay and releases nothing; the host
    // killed ends the guest's relay with the gateway's text.
    void ownDevice()
    {
        testsupport::FakePrompts prompts;
        Host host;
        const std::unique_ptr<Guest> paired =
            pairOwnDevice(host, QStringLiteral("9a000000-0000-4000-8000-0000000000b1"));
        QVERIFY(paired);
        Guest &g = *paired;

        QVERIFY2(testsupport::waitUntil(
                     [&] {
                         const QString stty = sttyOf(host.pty.portA());
                         return stty.contains("speed 19200 baud") && stty.contains(" cstopb");
                     },
                     10000),
                 qPrintable(sttyOf(host.pty.portA())));
        // A pty takes no 7 data bits and no parity: the host confirms 8N.
        QVERIFY2(
            testsupport::waitUntil(
                [&] { return g.pane->rfc2217Session().remoteSummary().startsWith("19200 8N2"); },
                10000),
            qPrintable(g.pane->rfc2217Session().remoteSummary()));

        // 0xFF runs both ways, once each and unescaped.
        const QByteArray runs = QByteArray::fromHex("ffff61ffffff00ff");
        QCOMPARE(g.pane->writeBytes(runs, "test"), qint64(runs.size()));
        QCOMPARE(testsupport::readUntil(host.device, runs.size(), 10000), runs);
        g.received.clear();
        host.device.write(runs);
        QVERIFY(testsupport::waitUntil([&] { return g.received.size() >= runs.size(); }, 10000));
        QCOMPARE(g.received, runs);
        relaytest::exchangeMiB(*g.pane, g.received, host.device, 57, [&] { g.received.clear(); });
        if (QTest::currentTestFailed())
            return;

        // The guest stops a paired relay: the host's relay ends, nothing is released.
        qint64 since = m_cloud->mark();
        g.pane->stop();
        const QJsonObject ended = host.peer.next("relayEnded");
        QCOMPARE(ended.value("port").toString(), QString("ser-0"));
        QCOMPARE(ended.value("reason").toString(), QString("The remote end disconnected."));
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        QCOMPARE(deletes(since), 0);

        // Again, then the host is killed: the guest's relay ends with the gateway's text.
        QVERIFY(g.open());
        QVERIFY(!host.peer.next("relayEngaged").isEmpty());
        since = m_cloud->mark();
        host.peer.kill();
        QVERIFY(testsupport::waitUntil([&] { return Access::runState(*g.pane) == 2; }, 30000));
        QVERIFY(!g.pane->portIsOpen());
        QCOMPARE(statusMessage(*g.pane), QString("Live Relay ended: The remote end disconnected."));
        QCOMPARE(mainwindowtest::noticeShown(g.w),
                 QString("Live Relay ended: The remote end disconnected."));
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        QCOMPARE(deletes(since), 0);
    }

    // The owner ends a relay served without a share by signing out, switching Live Console
    // off or turning the online features off: the host says why, and the guest's pane in
    // the other process ends its relay.
    void ownerEnds_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reason");
        QTest::newRow("Sign Out") << "signout"
                                  << "You signed out.";
        QTest::newRow("Live Console off") << "consoleoff"
                                          << "Live Console was switched off.";
        QTest::newRow("consent withdrawn") << "withdraw"
                                           << "Online features were turned off.";
    }

    void ownerEnds()
    {
        QFETCH(QString, command);
        QFETCH(QString, reason);
        testsupport::FakePrompts prompts;
        Host host;
        const std::unique_ptr<Guest> paired =
            pairOwnDevice(host, QStringLiteral("9a000000-0000-4000-8000-0000000000b4"));
        QVERIFY(paired);
        Guest &g = *paired;
        QCOMPARE(host.peer.command(command).value("relays").toString(), QString());
        const QJsonObject ended = host.peer.next("relayEnded");
        QCOMPARE(ended.value("port").toString(), QString("ser-0"));
        QCOMPARE(ended.value("reason").toString(), reason);
        QVERIFY(testsupport::waitUntil([&] { return Access::runState(*g.pane) == 2; }, 30000));
        QCOMPARE(statusMessage(*g.pane), QString("Live Relay ended: The remote end disconnected."));
    }

    // A guest stopped after its ticket came but before the host paired (the host's process
    // held still) gives the reservation back with one DELETE.
    void guestStoppedBeforePairing()
    {
        testsupport::FakePrompts prompts;
        Host host;
        QVERIFY(host.start(m_email, true));
        signInHere(QStringLiteral("9a000000-0000-4000-8000-0000000000b2"));
        QVERIFY(portListed(host.cid, host.port));
        host.peer.signal(SIGSTOP);
        Guest g;
        g.aim(host.cid, host.port);
        const qint64 since = m_cloud->mark();
        g.pane->start();
        QVERIFY(testsupport::waitUntil([&] { return !Access::relayId(*g.pane).isEmpty(); }, 20000));
        QVERIFY(!g.pane->portIsOpen());
        g.pane->stop();
        QVERIFY(testsupport::waitUntil([&] { return deletes(since) == 1; }, 10000));
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        QCOMPARE(deletes(since), 1);
        QVERIFY(testsupport::waitUntil(
            [&] { return m_cloud->standin.service().relays().isEmpty(); }, 10000));
        host.peer.signal(SIGCONT);
    }

    // Own device, the guest in the peer and the host here: the guest's process killed ends
    // the host's relay with its text, and the window says so.
    void guestKilled()
    {
        testsupport::FakePrompts prompts;
        testsupport::PtyPair pty;
        QVERIFY(pty.start());
        setSerialPortLister(
            [&] { return QList<SerialPortListing>{SerialPortListing(pty.portA())}; });
        const QString hostCid = QStringLiteral("7c000000-0000-4000-8000-0000000000a3");
        signInHere(hostCid);
        MainWindow w;
        SerialPortWidget *pane = w.focusedPortWidget();
        Settings s = pane->settings();
        s.name = pty.portA();
        pane->applySettings(s);
        QVERIFY(pane->start());
        CloudConsoleService *service = w.cloudConsoleService();
        if (!service->isEnabled())
            action(w, "acCloudConsole")->trigger();
        action(w, "acCloudConsoleAllowRelay")->trigger();
        QVERIFY(service->allowRemoteRelay());
        QTRY_VERIFY_WITH_TIMEOUT(service->consoleSocket()->isReady(), 15000);
        const QString portName = pane->consoleSnapshot().value("display_name").toString();
        QVERIFY(portListed(hostCid, portName));
        QSignalSpy engaged(service, &CloudConsoleService::relayEngaged);
        QSignalSpy ended(service, &CloudConsoleService::relayEnded);

        RelayPeer guest;
        QVERIFY(guest.start(QStringLiteral("9a000000-0000-4000-8000-0000000000b3"), m_email));
        guest.command("guest " + hostCid + " " + portName);
        QVERIFY(guest.next("guest").value("open").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(engaged.size(), 1, 10000);
        guest.kill();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QCOMPARE(ended.first(), (QVariantList{"ser-0", "The remote end disconnected."}));
        QVERIFY(service->relayPortKeys().isEmpty());
        bool told = false;
        for (const auto &notice : w.noticeHistory())
            told = told || notice.text == "Live Relay ended: The remote end disconnected.";
        QVERIFY(told);
        pane->stop();
    }

    // A share of the host's pane, the host in the peer: the guest peeks at the code, is
    // refused with a wrong passcode and let in with the right one; the owner's Disconnect
    // Guest ends the relay and keeps the share; revoking, expiry and too many wrong
    // passcodes end the relay, then the share.
    void share_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");           // at the host
        QTest::addColumn<QStringList>("guestReasons"); // what the guest's pane may say
        const QString gone = "The remote end disconnected.";
        const QString closed = "The server closed the relay.";
        QTest::newRow("Disconnect Guest") << "disconnect"
                                          << "Disconnected by the owner." << QStringList{gone};
        // The guest hears the end from the host, or from the service ending the share's
        // relay as the revocation reaches it, whichever comes first.
        QTest::newRow("Stop Sharing") << "revoke"
                                      << "You stopped sharing." << QStringList{gone, closed};
        QTest::newRow("expiry") << "expire"
                                << "The share expired." << QStringList{gone};
        // The service ends the relay itself, then the share leaves the host's list.
        QTest::newRow("too many attempts")
            << "attempts"
            << "Too many wrong passcodes; the share was revoked." << QStringList{closed};
    }

    void share()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        QFETCH(QStringList, guestReasons);
        testsupport::FakePrompts prompts;
        Host host;
        // Live Relay stays off: the share alone lets the guest in.
        QVERIFY(host.start(m_email, false));
        host.peer.command("share 4321");
        const QJsonObject created = host.peer.next("shareCreated");
        const QString code = created.value("code").toString();
        const QString shareId = created.value("shareId").toString();
        QVERIFY2(!code.isEmpty(), qPrintable(host.peer.eventNames().join(',')));

        // The guest is signed in nowhere: a share needs no account.
        Guest g;
        QSignalSpy peeked(NetworkServices::instance(), &NetworkServices::relayPeekResponse);
        NetworkServices::instance()->relayPeekShare(code);
        QTRY_COMPARE_WITH_TIMEOUT(peeked.size(), 1, 10000);
        const QJsonObject peek = peeked.first().at(0).toJsonObject();
        QVERIFY2(peek.value("status").toBool(), QJsonDocument(peek).toJson().constData());
        QCOMPARE(peek.value("label").toString(), QString("Lab rig"));
        QCOMPARE(peek.value("port_name").toString(), host.port);
        QVERIFY(peek.value("online").toBool());
        QVERIFY(peek.value("passcode_required").toBool());

        g.aim({}, {}, code, "0000");
        QVERIFY(!g.open());
        QCOMPARE(statusMessage(*g.pane), QString("The passcode is wrong."));
        // One pane: the window's own bar tells it.
        QCOMPARE(mainwindowtest::noticeShown(g.w), QString("The passcode is wrong."));
        g.aim({}, {}, code, "4321");
        QVERIFY2(g.open(), qPrintable(statusMessage(*g.pane)));
        QCOMPARE(host.peer.next("relayEngaged").value("guest").toString(), QString("Cy"));
        const QByteArray runs = QByteArray::fromHex("ff61ffff");
        QCOMPARE(g.pane->writeBytes(runs, "test"), qint64(runs.size()));
        QCOMPARE(testsupport::readUntil(host.device, runs.size(), 10000), runs);

        if (how == "disconnect") {
            host.peer.command("disconnect");
        } else if (how == "revoke") {
            host.peer.command("revoke");
        } else if (how == "expire") {
            host.peer.command("later 3600");
        } else {
            QNetworkAccessManager nam;
            for (int i = 0; i < 5; ++i) {
                QNetworkRequest request(QUrl(m_cloud->url("/api/v3/relay/join")));
                request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
                QNetworkReply *reply = nam.post(
                    request,
                    QJsonDocument(QJsonObject{{"code", code}, {"passcode", "0000"}}).toJson());
                QVERIFY(testsupport::waitUntil([reply] { return reply->isFinished(); }, 10000));
                reply->deleteLater();
            }
            // The service ends the relay; the host's next look at its shares ends the share.
            QCOMPARE(host.peer.next("relayEnded").value("reason").toString(), guestReasons.first());
            host.peer.command("refresh");
        }
        QVERIFY(testsupport::waitUntil([&] { return Access::runState(*g.pane) == 2; }, 30000));
        const QString guestEnd = statusMessage(*g.pane);
        QVERIFY2(guestEnd.startsWith("Live Relay ended: ") &&
                     guestReasons.contains(guestEnd.mid(18)),
                 qPrintable(guestEnd));

        if (how == "disconnect") {
            const QJsonObject ended = host.peer.next("relayEnded");
            QCOMPARE(ended.value("reason").toString(), reason);
            // The share stays, its guest gone; the guest can come back.
            QCOMPARE(host.peer.next("shareChanged").value("guest").toString(), QString("Cy"));
            QCOMPARE(host.peer.next("shareChanged").value("guest").toString(), QString());
            QCOMPARE(host.peer.command("refresh").value("shares").toInt(), 1);
            QVERIFY2(g.open(), qPrintable(statusMessage(*g.pane)));
            QVERIFY(!host.peer.next("relayEngaged").isEmpty());
            g.pane->stop();
            return;
        }
        const QJsonObject shareEnded = host.peer.next("shareEnded");
        QCOMPARE(shareEnded.value("shareId").toString(), shareId);
        QCOMPARE(shareEnded.value("reason").toString(), reason);
        const QStringList order = host.peer.eventNames();
        QVERIFY2(order.lastIndexOf("relayEnded") < order.lastIndexOf("shareEnded"),
                 qPrintable(order.join(',')));
        if (how != "attempts")
            QCOMPARE(host.peer.next("relayEnded").value("reason").toString(), reason);
        QCOMPARE(host.peer.command("refresh").value("relays").toString(), QString());
    }
};

PELORIN_TEST_MAIN(TestMainWindowRelayPeers)
#include "tst_mainwindow_relay_peers.moc"
