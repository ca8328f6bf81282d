#include "app/mainwindow.h"

#include "../cloud/cloud_fixture.h"
#include "app/mainwindow_fixture.h"
#include "cloud/account_session.h"
#include "cloud/live_sync_status.h"
#include "cloud/network_services.h"
#include "console/cloud_console_service.h"
#include "console/console_socket.h"
#include "console/manage_guest_shares_dialog.h"
#include "console/owner_relay_request.h"
#include "console/relay_socket.h"
#include "export/diagnostic_pack.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

using mainwindowtest::action;
using testsupport::FakePrompts;

// The window's side of the guest shares against the stand-in: Manage Guest Shares opens
// the account-wide list (after a sign-in when needed), Live Sync counts the relays the
// live console runs, and the diagnostic pack never carries a share's code, link or
// passcode or a guest token.
class TestMainWindowShares : public QObject
{
    Q_OBJECT

    std::unique_ptr<cloudtest::Service> m_cloud;

    // An account of its own per test: each window binds a device of its own, and an
    // account takes a bounded number of them.
    void signInFresh()
    {
        static int accounts = 0;
        const QString email = QString("shares%1@example.org").arg(++accounts);
        QVERIFY(m_cloud->createAccount(email, "correct horse"));
        cloudtest::SignalRecorder recorder(NetworkServices::instance());
        NetworkServices::instance()->loginAccount(email, "correct horse", "pc-1", "Lab", "6.6.8");
        QVERIFY(recorder.waitFor("accountResponse"));
        const QJsonObject reply = recorder.last("accountResponse").args.value(0).toJsonObject();
        AccountSession::instance()->applyLoginResponse(reply);
        QVERIFY2(AccountSession::instance()->isSignedIn(),
                 QJsonDocument(reply).toJson().constData());
    }

    // Live Console on, with its socket ready for shares and relays.
    static void consoleOn(MainWindow &w)
    {
        CloudConsoleService *service = w.cloudConsoleService();
        if (!service->isEnabled())
            action(w, "acCloudConsole")->trigger();
        QVERIFY(service->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(service->consoleSocket()->isReady(), 10000);
    }

    static GuestShare share(MainWindow &w, const QString &passcode)
    {
        CloudConsoleService *service = w.cloudConsoleService();
        QSignalSpy created(service, &CloudConsoleService::shareCreated);
        QSignalSpy failed(service, &CloudConsoleService::shareFailed);
        service->createShare(w.livePortWidgets().at(0), 600, passcode, "Bench", "view", true);
        if (!QTest::qWaitFor([&] { return !created.isEmpty() || !failed.isEmpty(); }, 15000) ||
            created.isEmpty())
            return GuestShare();
        return created.at(0).at(0).value<GuestShare>();
    }

    static QList<ManageGuestSharesDialog *> dialogs(const MainWindow &w)
    {
        return w.findChildren<ManageGuestSharesDialog *>();
    }

    static LiveSyncState relayState(const MainWindow &w) { return w.liveSyncStates().at(2); }

private slots:
    void initTestCase()
    {
        cloudtest::keepOffTheUsersKeyring();
        m_cloud = std::make_unique<cloudtest::Service>();
        QVERIFY(m_cloud->start());
    }

    void init()
    {
        mainwindowtest::beginTest();
        cloudtest::setConsent(true);
        AccountSession::instance()->clear();
    }

    void cleanup()
    {
        AccountSession::instance()->clear();
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        mainwindowtest::endTest();
    }

    // Signed out, the account dialog comes first; cancelled, no list opens.
    void manageSharesAsksForTheSignIn()
    {
        FakePrompts prompts;
        MainWindow w;
        prompts.answerDialog(int(QDialog::Rejected));
        action(w, "acCloudManageShares")->trigger();
        QCOMPARE(prompts.calls().size(), 1);
        QCOMPARE(prompts.calls().at(0).kind, FakePrompts::Kind::Dialog);
        QVERIFY(dialogs(w).isEmpty());
    }

    // Signed in: each use opens a list of its own, not modal, over the window's live console
    // service; it lists the share made here under "(this computer)", and closing it deletes
    // it.
    void manageSharesListsTheShares()
    {
        FakePrompts prompts;
        signInFresh();
        MainWindow w;
        w.show();
        consoleOn(w);
        const GuestShare made = share(w, "Pass-7788");
        QVERIFY(!made.shareId.isEmpty());

        action(w, "acCloudManageShares")->trigger();
        action(w, "acCloudManageShares")->trigger();
        QVERIFY(prompts.calls().isEmpty());
        QList<ManageGuestSharesDialog *> open = dialogs(w);
        QCOMPARE(open.size(), 2);
        for (ManageGuestSharesDialog *dialog : open) {
            QVERIFY(dialog->isVisible());
            QVERIFY(!dialog->isModal());
            QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        }
        QTreeWidget *tree = open.at(0)->findChild<QTreeWidget *>("tree");
        QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItemCount(), 1, 15000);
        QCOMPARE(tree->topLevelItem(0)->text(0), made.deviceName + " (this computer)");
        QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
        const QTreeWidgetItem *row = tree->topLevelItem(0)->child(0);
        QCOMPARE(row->text(1), made.code);
        QCOMPARE(row->data(0, ManageGuestSharesDialog::kShareIdRole).toString(), made.shareId);

        QPointer<ManageGuestSharesDialog> closing = open.at(1);
        closing->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close)->click();
        QTRY_VERIFY(closing.isNull());
        QCOMPARE(dialogs(w).size(), 1);
    }

    // Live Relay in the Live Sync indicator counts the relays that are paired: one the
    // account owner opened from another computer shows as a remote operator, while it waits
    // for its far end it does not; one a guest opened through a share counts under the share.
    void liveSyncCountsRunningRelays_data()
    {
        QTest::addColumn<bool>("throughShare");
        QTest::newRow("the owner's relay") << false;
        QTest::newRow("a guest's relay through a share") << true;
    }

    void liveSyncCountsRunningRelays()
    {
        QFETCH(bool, throughShare);
        FakePrompts prompts;
        signInFresh();
        MainWindow w;
        consoleOn(w);
        CloudConsoleService *service = w.cloudConsoleService();
        QString ticket;
        if (throughShare) {
            const GuestShare made = share(w, "Pass-7788");
            QVERIFY(!made.code.isEmpty());
            QNetworkAccessManager nam;
            QNetworkRequest request(QUrl(m_cloud->url("/api/v3/relay/join")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            QNetworkReply *reply = nam.post(
                request, QJsonDocument(QJsonObject{{"code", made.code}, {"passcode", "Pass-7788"}})
                             .toJson());
            QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
            ticket = QJsonDocument::fromJson(reply->readAll()).object().value("ticket").toString();
            reply->deleteLater();
        } else {
            action(w, "acCloudConsoleAllowRelay")->trigger();
            QVERIFY(service->allowRemoteRelay());
            ticket = relaytest::requestOwnerRelay(m_cloud->standin.baseAddress(),
                                                  AccountSession::instance()->accessToken(),
                                                  service->cid(), service->sessionId(), "ser-0")
                         .value("ticket")
                         .toString();
        }
        QVERIFY(!ticket.isEmpty());
        // The service opens the relay and waits for the far end.
        QTRY_COMPARE_WITH_TIMEOUT(service->relayPortKeys(), QStringList{"ser-0"}, 15000);
        QCOMPARE(service->runningRelayCount(), 0);
        QVERIFY(relayState(w).level != LiveSyncLevel::InUse);

        RelaySocket guest;
        QSignalSpy engaged(service, &CloudConsoleService::relayEngaged);
        guest.open(m_cloud->standin.baseAddress(), ticket);
        QTRY_COMPARE_WITH_TIMEOUT(engaged.count(), 1, 15000);
        QCOMPARE(service->runningRelayCount(), 1);
        const LiveSyncState relay = relayState(w);
        const LiveSyncState shared = w.liveSyncStates().at(3);
        if (throughShare) {
            QCOMPARE(relay.level, LiveSyncLevel::Inactive);
            QCOMPARE(shared.level, LiveSyncLevel::InUse);
            QCOMPARE(shared.name, QString("Guest: Guest"));
        } else {
            QCOMPARE(relay.level, LiveSyncLevel::InUse);
            QCOMPARE(relay.inUseCount, 1);
            QCOMPARE(relay.name, QString("Remote operator"));
        }

        service->stopAllRelays("done");
        QCOMPARE(service->runningRelayCount(), 0);
        QVERIFY(relayState(w).level != LiveSyncLevel::InUse);
    }

    // A real pack of a window that holds a share and a guest reservation by invite code: the
    // held share's code, link and passcode and the pane's guest token, planted in a session
    // note, are all redacted.
    void packCarriesNoGuestSecrets()
    {
        FakePrompts prompts;
        signInFresh();
        MainWindow w;
        consoleOn(w);
        const GuestShare held = share(w, "Pass-7788");
        QVERIFY(!held.code.isEmpty() && !held.link.isEmpty());
        QCOMPARE(held.passcode, QString("Pass-7788"));
        // A second share, which the window's second pane joins as a guest.
        const GuestShare joined = share(w, "Join-2244");
        QVERIFY(!joined.code.isEmpty());
        mainwindowtest::addPane(w);
        SerialPortWidget *guest = w.livePortWidgets().at(1);
        Settings s = guest->settings();
        s.mode = LiveRelayMode;
        s.relayInviteCode = joined.code;
        s.relayPasscode = "Join-2244";
        s.relayShareLabel = "Bench";
        guest->applySettings(s);
        guest->start();
        QTRY_VERIFY_WITH_TIMEOUT(!guest->relayGuestToken().isEmpty(), 15000);
        const QString token = guest->relayGuestToken();

        const QStringList secrets{held.code, held.link, held.passcode, token};
        for (const QString &secret : secrets)
            QVERIFY2(w.diagnosticSecrets().contains(secret), qPrintable(secret));
        w.livePortWidgets().at(0)->noteSession("handed out: " + secrets.join(" / "));

        testsupport::TempFolder folder;
        const QString path = folder.filePath("pack.zip");
        QString error;
        QVERIFY2(w.exportDiagnosticPackTo(path, DiagnosticPack::Options(), &error),
                 qPrintable(error));
        const auto list = testsupport::runProgram("zipinfo", {"-1", path});
        QCOMPARE(list.exitCode, 0);
        const QString out = folder.filePath("out");
        const auto extract = testsupport::runProgram("unzip", {"-q", path, "-d", out});
        QVERIFY2(extract.exitCode == 0, extract.err.constData());
        QByteArray all;
        QDirIterator files(out, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            all += testsupport::TempFolder::readFile(files.next());
        // The note made it into the pack, with every value in it redacted.
        QVERIFY(all.contains("handed out: [redacted] / [redacted] / [redacted] / [redacted]"));
        for (const QString &secret : secrets)
            QVERIFY2(!all.contains(secret.toUtf8()), qPrintable(secret));
        guest->stop();
    }
};

PELORIN_TEST_MAIN(TestMainWindowShares)
#include "tst_mainwindow_shares.moc"
