#include "app/mainwindow.h"

#include "../cloud/cloud_fixture.h"
#include "app/mainwindow_fixture.h"
#include "app/mainwindow_test_access.h"
#include "app/privacy_consent.h"
#include "cloud/account_dialog.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "console/cloud_console_service.h"
#include "console/console_socket.h"
#include "console/relay_socket.h"
#include "console/owner_relay_request.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "ui/prompts.h"

#include <QAction>
#include <QNetworkReply>
#include <QNetworkAccessManager>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

using Access = MainWindowTestAccess;
using mainwindowtest::action;
using mainwindowtest::store;
using testsupport::FakePrompts;

// The Cloud menu's Live Console commands against the stand-in: switching on (with the
// sign-in it may need, binding and the quota request) and off, the permissions, the share
// command's questions, the service stopping itself, and the switches coming back after a
// sign-in with one notice naming them.
class TestMainWindowConsole : public QObject
{
    Q_OBJECT

    std::unique_ptr<cloudtest::Service> m_cloud;

    void signIn()
    {
        QVERIFY(cloudtest::signInProcessSession("ann@example.org", "correct horse", "pc-1"));
    }

    // The window's own sign-in prompt answers from the prompts seam.
    static void wire(MainWindow &w) { Q_UNUSED(w); }

    static QList<bool> permissionsEnabled(const MainWindow &w)
    {
        return {action(w, "acCloudConsoleAllowSend")->isEnabled(),
                action(w, "acCloudConsoleAllowPortControl")->isEnabled(),
                action(w, "acCloudConsoleAllowRelay")->isEnabled()};
    }

    QStringList pathsSince(qint64 mark) const
    {
        QStringList paths;
        for (const standin::LogEntry &entry : m_cloud->requestsSince(mark))
            paths << entry.method + " " + entry.path;
        return paths;
    }

private slots:
    void initTestCase()
    {
        cloudtest::keepOffTheUsersKeyring();
        m_cloud = std::make_unique<cloudtest::Service>();
        QVERIFY(m_cloud->start());
        QVERIFY(m_cloud->createAccount("ann@example.org", "correct horse"));
    }

    void init()
    {
        mainwindowtest::beginTest();
        cloudtest::setConsent(true);
        AccountSession::instance()->clear();
    }

    void cleanup()
    {
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        mainwindowtest::endTest();
    }

    // Signed out, the account dialog is cancelled: nothing changes.
    void refusedSignIn()
    {
        FakePrompts prompts;
        MainWindow w;
        wire(w);
        QCOMPARE(permissionsEnabled(w), (QList<bool>{false, false, false}));
        prompts.answerDialog(int(QDialog::Rejected));
        action(w, "acCloudConsole")->trigger();
        QVERIFY(!action(w, "acCloudConsole")->isChecked());
        QVERIFY(!w.cloudConsoleService()->isEnabled());
        QVERIFY(!store().contains("LastCloudConsole"));
        QCOMPARE(permissionsEnabled(w), (QList<bool>{false, false, false}));
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().at(0).kind, FakePrompts::Kind::Dialog);
    }

    void switchOnAndOff()
    {
        FakePrompts prompts;
        signIn();
        MainWindow w;
        wire(w);
        CloudConsoleService *service = w.cloudConsoleService();
        QCOMPARE(service->attachedPortCount(), 1);
        const qint64 mark = m_cloud->mark();
        action(w, "acCloudConsole")->trigger();
        QVERIFY(service->isEnabled());
        QCOMPARE(store().value("LastCloudConsole").toBool(), true);
        QCOMPARE(permissionsEnabled(w), (QList<bool>{true, true, true}));
        QTRY_VERIFY_WITH_TIMEOUT(pathsSince(mark).contains("GET /api/v3/cloud/quota"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(pathsSince(mark).contains("POST /api/v3/account/devices/bind"),
                                 10000);
        QVERIFY(prompts.calls().isEmpty());

        // Permissions reach the service and the store at once.
        action(w, "acCloudConsoleAllowSend")->trigger();
        action(w, "acCloudConsoleAllowRelay")->trigger();
        QVERIFY(service->allowRemoteSend());
        QVERIFY(!service->allowPortControl());
        QVERIFY(service->allowRemoteRelay());
        QCOMPARE(store().value("CloudConsoleAllowRemoteSend").toBool(), true);
        QCOMPARE(store().value("CloudConsoleAllowRelay").toBool(), true);
        action(w, "acCloudConsoleAllowSend")->trigger();
        QVERIFY(!service->allowRemoteSend());
        QCOMPARE(store().value("CloudConsoleAllowRemoteSend").toBool(), false);

        // A pane added later is attached as well (Add asks for its connection first).
        prompts.answerDialog(int(QDialog::Accepted));
        action(w, "acEditAdd")->trigger();
        QCOMPARE(service->attachedPortCount(), 2);

        action(w, "acCloudConsole")->trigger();
        QVERIFY(!service->isEnabled());
        QCOMPARE(store().value("LastCloudConsole").toBool(), false);
        QCOMPARE(permissionsEnabled(w), (QList<bool>{false, false, false}));
        // The switches keep their values while the actions are off.
        QVERIFY(service->allowRemoteRelay());
    }

    // The Live Sync label shows what the service does after each switch, never the state
    // before it; withdrawing the consent leaves nothing shared and Live Relay unticked.
    void liveSyncFollowsTheSwitches()
    {
        FakePrompts prompts;
        signIn();
        MainWindow w;
        wire(w);
        QLabel *label = Access::labels(w).liveSync;
        // The tip is rich text made from plain text: spaces come as no-break spaces.
        const auto tipText = [&] { return QString(label->toolTip()).replace(QChar(0xA0), ' '); };
        const auto says = [&](const QString &headline, const QString &line) {
            const QString tip = tipText();
            return label->text() == headline &&
                   (line.isEmpty() ? tip.contains("nothing shared right now") : tip.contains(line));
        };
        const QString console = "Live Console · on, nobody watching";
        const QString relay = "Live Relay · allowed, nobody connected";
        QVERIFY2(says("Live Sync", {}), qPrintable(label->text()));
        action(w, "acCloudConsole")->trigger();
        QVERIFY2(says("Shared", console), qPrintable(label->text()));
        action(w, "acCloudConsoleAllowRelay")->trigger();
        QVERIFY(tipText().contains(relay));
        action(w, "acCloudConsoleAllowRelay")->trigger();
        QVERIFY(!tipText().contains(relay));
        QVERIFY2(says("Shared", console), qPrintable(label->text()));
        action(w, "acCloudConsole")->trigger();
        QVERIFY2(says("Live Sync", {}), qPrintable(label->text()));

        action(w, "acCloudConsole")->trigger();
        action(w, "acCloudConsoleAllowRelay")->trigger();
        QVERIFY(tipText().contains(relay));
        emit PrivacyConsentEvents::instance()->withdrawing();
        QVERIFY(!action(w, "acCloudConsole")->isChecked());
        QVERIFY(!action(w, "acCloudConsoleAllowRelay")->isChecked());
        QVERIFY(!w.cloudConsoleService()->allowRemoteRelay());
        QVERIFY2(says("Live Sync", {}), qPrintable(label->text() + " / " + label->toolTip()));
    }

    // The service stops itself (traffic used up): unticked, stored off, a warning notice.
    void serviceStopsItself()
    {
        FakePrompts prompts;
        signIn();
        MainWindow w;
        wire(w);
        action(w, "acCloudConsole")->trigger();
        QVERIFY(w.cloudConsoleService()->isEnabled());
        w.cloudConsoleService()->onConsoleResponse({{"status", false}, {"code", "quota_exceeded"}});
        QVERIFY(!action(w, "acCloudConsole")->isChecked());
        QCOMPARE(store().value("LastCloudConsole").toBool(), false);
        QCOMPARE(permissionsEnabled(w), (QList<bool>{false, false, false}));
        const QString reason =
            "Live Console stopped: monthly traffic quota used up. Please top up to continue.";
        QCOMPARE(w.noticeHistory().last().text, reason);
        QCOMPARE(w.noticeHistory().last().kind, MainWindow::NoticeWarning);
        QCOMPARE(MainWindowTestAccess::noticeText(w), reason);
    }

    void shareCommand()
    {
        FakePrompts prompts;
        signIn();
        MainWindow w;
        wire(w);
        QStringList opened;
        // "No" leaves Live Console off and opens nothing.
        prompts.answerButton(QMessageBox::No);
        action(w, "acCloudShareGuest")->trigger();
        QVERIFY(!action(w, "acCloudConsole")->isChecked());
        QCOMPARE(prompts.calls().last().text,
                 QString("Sharing needs Live Console switched on. Switch it on now?"));
        // "Yes" switches it on; the pane (a closed serial port) gets the box.
        prompts.answerButton(QMessageBox::Yes);
        prompts.answerButton(QMessageBox::Ok);
        action(w, "acCloudShareGuest")->trigger();
        QVERIFY(action(w, "acCloudConsole")->isChecked());
        QVERIFY(w.cloudConsoleService()->isEnabled());
        QCOMPARE(prompts.calls().last().title, QString("Share Port with a Guest"));
        QCOMPARE(prompts.calls().last().text,
                 QString("Open a serial port connection first: only an open serial port can be "
                         "shared."));
        QCOMPARE(prompts.pending(), 0);
    }

    // An open serial pane goes to the share dialog with its display name.
    void shareOpenSerialPort()
    {
        testsupport::PtyPair pty;
        QVERIFY(pty.start());
        setSerialPortLister(
            [&] { return QList<SerialPortListing>{SerialPortListing(pty.portA())}; });
        FakePrompts prompts;
        signIn();
        MainWindow w;
        wire(w);
        SerialPortWidget *pane = w.focusedPortWidget();
        Settings s = pane->settings();
        s.name = pty.portA();
        pane->applySettings(s);
        QVERIFY(pane->start());
        action(w, "acCloudConsole")->trigger();
        MainWindowTestAccess::consoleHooks(w).openGuestShareDialog = [&](ConsolePort *port,
                                                                         const QString &title) {
            QCOMPARE(port, static_cast<ConsolePort *>(pane));
            QCOMPARE(title, pty.portA());
            prompts.answerButton(QMessageBox::Ok); // never used
        };
        action(w, "acCloudShareGuest")->trigger();
        QCOMPARE(prompts.pending(), 1);
        QVERIFY(prompts.calls().isEmpty());
        pane->stop();
    }

    void restoreToggles_data()
    {
        QTest::addColumn<QList<bool>>("stored"); // console, send, control, relay
        QTest::addColumn<QString>("notice");
        QTest::newRow("nothing stored") << QList<bool>{false, false, false, false} << QString();
        QTest::newRow("console alone") << QList<bool>{true, false, false, false}
                                       << "Live Console is on again (Cloud menu to change).";
        QTest::newRow("console, send and relay")
            << QList<bool>{true, true, false, true}
            << "Live Console is on again, with remote send and Live Relay allowed (Cloud menu to "
               "change).";
        QTest::newRow("all three")
            << QList<bool>{true, true, true, true}
            << "Live Console is on again, with remote send, remote port control and Live Relay "
               "allowed (Cloud menu to change).";
        QTest::newRow("relay without the console")
            << QList<bool>{false, false, false, true}
            << "Allowed again: Live Relay; Live Console stays off (Cloud menu to change).";
    }

    void restoreToggles()
    {
        QFETCH(QList<bool>, stored);
        QFETCH(QString, notice);
        FakePrompts prompts;
        {
            QSettings s = store();
            s.setValue("LastCloudConsole", stored[0]);
            s.setValue("CloudConsoleAllowRemoteSend", stored[1]);
            s.setValue("CloudConsoleAllowPortControl", stored[2]);
            s.setValue("CloudConsoleAllowRelay", stored[3]);
        }
        MainWindow w;
        wire(w);
        // Signed out: nothing comes back.
        w.restoreCloudTogglesIfSignedIn();
        QVERIFY(!w.cloudConsoleService()->allowRemoteRelay());
        QVERIFY(w.noticeHistory().isEmpty());
        // The account reply of the sign-in restores them, once.
        signIn();
        CloudConsoleService *service = w.cloudConsoleService();
        QCOMPARE(service->isEnabled(), stored[0]);
        QCOMPARE(action(w, "acCloudConsole")->isChecked(), stored[0]);
        QCOMPARE((QList<bool>{service->allowRemoteSend(), service->allowPortControl(),
                              service->allowRemoteRelay()}),
                 stored.mid(1));
        QCOMPARE(action(w, "acCloudConsoleAllowRelay")->isChecked(), stored[3]);
        QCOMPARE(permissionsEnabled(w), QList<bool>(3, stored[0]));
        if (notice.isEmpty()) {
            QVERIFY(w.noticeHistory().isEmpty());
        } else {
            QCOMPARE(w.noticeHistory().size(), 1);
            QCOMPARE(w.noticeHistory().last().text, notice);
            QCOMPARE(w.noticeHistory().last().kind, MainWindow::NoticeInfo);
        }
        QVERIFY(prompts.calls().isEmpty());
    }

    // The consent granted: a remembered sign-in renews itself (its reply restores the rest).
    void consentGrantedRenewsTheSignIn()
    {
        FakePrompts prompts;
        MainWindow w;
        wire(w);
        AccountSession *session = AccountSession::instance();
        session->applyLoginResponse({{"status", true},
                                     {"access_token", "old"},
                                     {"refresh_token", "r1"},
                                     {"expires_in", 1}});
        QVERIFY(!session->isSignedIn());
        QVERIFY(!session->tokenRefreshPending());
        const qint64 mark = m_cloud->mark();
        emit PrivacyConsentEvents::instance()->granted();
        QVERIFY(session->tokenRefreshPending());
        QTRY_VERIFY_WITH_TIMEOUT(pathsSince(mark).contains("POST /api/v3/account/token/refresh"),
                                 10000);
    }

    // A relay the account owner opened from another computer to this one's first pane
    // (no share) ends when the owner signs out, switches Live Console off or withdraws the
    // consent: the relay socket of the other computer hears the end, and the window says
    // why.
    void ownerEndsAnUnsharedRelay_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("Sign Out") << "sign out"
                                  << "You signed out.";
        QTest::newRow("Live Console off") << "console off"
                                          << "Live Console was switched off.";
        QTest::newRow("consent withdrawn") << "withdraw"
                                           << "Online features were turned off.";
    }
    void ownerEndsAnUnsharedRelay()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        FakePrompts prompts;
        signIn();
        MainWindow w;
        wire(w);
        CloudConsoleService *service = w.cloudConsoleService();
        action(w, "acCloudConsole")->trigger();
        action(w, "acCloudConsoleAllowRelay")->trigger();
        QVERIFY(service->allowRemoteRelay());
        QTRY_VERIFY_WITH_TIMEOUT(service->consoleSocket()->isReady(), 10000);

        // The other computer asks for a relay to pane 1 (once the snapshot offering it is
        // in) and dials the gateway with its ticket.
        const QJsonObject relay = relaytest::requestOwnerRelay(
            m_cloud->standin.baseAddress(), AccountSession::instance()->accessToken(),
            service->cid(), service->sessionId(), "ser-0");
        QVERIFY(relay.value("status").toBool());
        RelaySocket guest;
        QSignalSpy guestStopped(&guest, &RelaySocket::stopped);
        QSignalSpy ended(service, &CloudConsoleService::relayEnded);
        guest.open(m_cloud->standin.baseAddress(), relay.value("ticket").toString());
        QTRY_VERIFY_WITH_TIMEOUT(guest.isOpen(), 15000);
        QCOMPARE(service->relayPortKeys(), QStringList{"ser-0"});

        if (how == "sign out")
            action(w, "acAccountSignOut")->trigger();
        else if (how == "console off")
            action(w, "acCloudConsole")->trigger();
        else
            emit PrivacyConsentEvents::instance()->withdrawing();
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.first(), (QVariantList{"ser-0", reason}));
        QVERIFY(service->relayPortKeys().isEmpty());
        bool told = false;
        for (const auto &notice : w.noticeHistory())
            told = told || notice.text == "Live Relay ended: " + reason;
        QVERIFY(told);
        QTRY_COMPARE_WITH_TIMEOUT(guestStopped.count(), 1, 10000);
        QCOMPARE(guestStopped.first().at(0).value<RelaySocket::Stop>(),
                 RelaySocket::Stop::PeerGone);
    }

    // A guest joins a share of the first pane with its code and passcode and gets a relay;
    // signing out, switching Live Console off, withdrawing the consent, or the service
    // ending the share after wrong passcodes ends the relay first, then the share.
    void shareEndsWithItsRelay_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong passcodes") << "passcodes"
                                         << "Too many wrong passcodes; the share was revoked.";
        QTest::newRow("Sign Out") << "sign out"
                                  << "You signed out.";
        QTest::newRow("Live Console off") << "console off"
                                          << "Live Console was switched off.";
        QTest::newRow("consent withdrawn") << "withdraw"
                                           << "Online features were turned off.";
    }
    void shareEndsWithItsRelay()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        FakePrompts prompts;
        // An account of its own: each window binds a device of its own, and an account
        // takes a bounded number of them.
        static int accounts = 0;
        const QString email = QString("sharer%1@example.org").arg(++accounts);
        QVERIFY(m_cloud->createAccount(email, "correct horse"));
        QVERIFY(cloudtest::signInProcessSession(email, "correct horse", "pc-1"));
        MainWindow w;
        wire(w);
        CloudConsoleService *service = w.cloudConsoleService();
        // A stored switch may have turned it on with the sign-in already.
        if (!service->isEnabled())
            action(w, "acCloudConsole")->trigger();
        QVERIFY(service->isEnabled());
        QVERIFY(!service->allowRemoteRelay()); // the share alone lets the guest in
        QTRY_VERIFY_WITH_TIMEOUT(service->consoleSocket()->isReady(), 10000);
        QSignalSpy created(service, &CloudConsoleService::shareCreated);
        service->createShare(w.focusedPortWidget(), 600, "4321", "", "none", true);
        QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, 15000);
        const QString code = created.first().at(0).value<GuestShare>().code;
        const QString shareId = created.first().at(0).value<GuestShare>().shareId;

        QNetworkAccessManager nam;
        const auto join = [&](const QString &passcode) {
            QNetworkRequest request(QUrl(m_cloud->url("/api/v3/relay/join")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            QNetworkReply *reply = nam.post(
                request,
                QJsonDocument(QJsonObject{{"code", code}, {"passcode", passcode}}).toJson());
            if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
                qWarning() << "no answer to the join";
            const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
            reply->deleteLater();
            return answer;
        };
        const QJsonObject joined = join("4321");
        QVERIFY2(joined.value("status").toBool(), QJsonDocument(joined).toJson().constData());
        RelaySocket guest;
        QSignalSpy guestStopped(&guest, &RelaySocket::stopped);
        QStringList order;
        QObject listener; // goes before `order` does
        connect(service, &CloudConsoleService::relayEnded, &listener,
                [&](const QString &port, const QString &why) {
                    order.append("relay " + port + ": " + why);
                });
        connect(service, &CloudConsoleService::shareEnded, &listener,
                [&](const QString &id, const QString &why) {
                    order.append("share " + id + ": " + why);
                });
        guest.open(m_cloud->standin.baseAddress(), joined.value("ticket").toString());
        QTRY_VERIFY_WITH_TIMEOUT(guest.isOpen(), 15000);
        QCOMPARE(service->relayPortKeys(), QStringList{"ser-0"});
        QCOMPARE(service->shares().value(0).guestName, QString("Guest"));

        if (how == "sign out") {
            action(w, "acAccountSignOut")->trigger();
        } else if (how == "console off") {
            action(w, "acCloudConsole")->trigger();
        } else if (how == "withdraw") {
            emit PrivacyConsentEvents::instance()->withdrawing();
        } else {
            for (int i = 0; i < 5; ++i)
                join("0000");
            // The service ends the share's relay itself; the list then ends the share here.
            QTRY_COMPARE_WITH_TIMEOUT(order.size(), 1, 15000);
            QVERIFY(order.at(0).startsWith("relay ser-0: "));
            service->refreshShares();
            QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 15000);
            order[0] = "relay ser-0: " + reason;
        }
        QCOMPARE(order,
                 (QStringList{"relay ser-0: " + reason, "share " + shareId + ": " + reason}));
        QVERIFY(service->relayPortKeys().isEmpty());
        QVERIFY(service->shares().isEmpty());
        // The guest hears the end from this computer or from the service ending the share.
        QTRY_COMPARE_WITH_TIMEOUT(guestStopped.count(), 1, 10000);
        const auto stop = guestStopped.first().at(0).value<RelaySocket::Stop>();
        QVERIFY(stop == RelaySocket::Stop::PeerGone || stop == RelaySocket::Stop::Closing);
        if (how == "passcodes")
            action(w, "acAccountSignOut")->trigger();
    }

    // A screenshot of the Cloud menu with Live Console on, for a person to look at.
    void cloudMenuPicture()
    {
        const QString folder = qEnvironmentVariable("PELORIN_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("PELORIN_SCREENSHOT_DIR is not set");
        FakePrompts prompts;
        signIn();
        MainWindow w;
        wire(w);
        w.show();
        action(w, "acCloudConsole")->trigger();
        action(w, "acCloudConsoleAllowSend")->trigger();
        QMenu *cloud = nullptr;
        for (QAction *a : w.menuBar()->actions())
            if (a->menu() && a->menu()->actions().contains(action(w, "acCloudConsole")))
                cloud = a->menu();
        QVERIFY(cloud);
        cloud->popup(w.mapToGlobal(QPoint(40, 30)));
        QTest::qWait(500);
        QVERIFY(cloud->grab().save(folder + "/cloud-menu.png"));
        cloud->close();
    }
};

PELORIN_TEST_MAIN(TestMainWindowConsole)
#include "tst_mainwindow_console.moc"
