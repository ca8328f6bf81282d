#include "app/mainwindow.h"

#include "../cloud/cloud_fixture.h"
#include "../console/share_dialog_probe.h"
#include "app/mainwindow_fixture.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "console/cloud_console_service.h"
#include "console/console_socket.h"
#include "console/guest_share_dialog.h"
#include "console/relay_socket.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"

#include <QAction>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

using mainwindowtest::action;
using testsupport::FakePrompts;
using namespace sharedialogtest;

// Cloud > Share Port with a Guest… through the window against the stand-in: the command
// opens the guest share dialog for an open serial pane, modeless; the dialog's invite is a
// share at the service that a guest joins with the code and passcode and relays through;
// the dialog follows the guest, disconnects it, hears the browser guests on its tick and
// stops the share.
class TestMainWindowGuestShare : public QObject
{
    Q_OBJECT

    std::unique_ptr<cloudtest::Service> m_cloud;

    QJsonObject post(const QString &path, const QJsonObject &body, bool control = false)
    {
        return m_cloud->post(path, body, control);
    }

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
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        mainwindowtest::endTest();
    }

    void inviteAGuest()
    {
        testsupport::PtyPair pty;
        QVERIFY(pty.start());
        setSerialPortLister(
            [&] { return QList<SerialPortListing>{SerialPortListing(pty.portA())}; });
        FakePrompts prompts;
        QVERIFY(m_cloud->createAccount("owner@example.org", "correct horse"));
        QVERIFY(cloudtest::signInProcessSession("owner@example.org", "correct horse", "pc-1"));
        MainWindow w;
        SerialPortWidget *pane = w.focusedPortWidget();
        Settings s = pane->settings();
        s.name = pty.portA();
        pane->applySettings(s);
        QVERIFY(pane->start());
        CloudConsoleService *service = w.cloudConsoleService();
        if (!service->isEnabled())
            action(w, "acCloudConsole")->trigger();
        QVERIFY(service->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(service->consoleSocket()->isReady(), 10000);

        action(w, "acCloudShareGuest")->trigger();
        QVERIFY(prompts.calls().isEmpty());
        const QList<GuestShareDialog *> dialogs = w.findChildren<GuestShareDialog *>();
        QCOMPARE(dialogs.size(), 1);
        QPointer<GuestShareDialog> d = dialogs.first();
        QVERIFY(d->isVisible());
        QVERIFY(!d->isModal());
        QVERIFY(d->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(text(d, "sharePortLabel"), pty.portA());

        // A relay guest needs the box ticked: it starts cleared.
        QVERIFY(!child<QCheckBox>(d, "shareRelayCheck")->isChecked());
        child<QCheckBox>(d, "shareRelayCheck")->setChecked(true);
        child<QLineEdit>(d, "sharePasscodeEdit")->setText("4321");
        click(d, "shareCreateButton");
        QTRY_VERIFY_WITH_TIMEOUT(sharing(d), 15000);
        const GuestShare share = d->currentShare();
        QVERIFY(share.shareId.startsWith("sh_"));
        QCOMPARE(share.portKey, pane->consolePortKey());
        QCOMPARE(text(d, "shareCodeLabel"), share.code);
        QCOMPARE(text(d, "sharePasscodeLabel"), QString("Passcode: 4321"));
        QCOMPARE(text(d, "shareWaysLabel"),
                 QString("Opens in browser: view only · Pelorin: real serial port"));

        // The service holds it: a wrong passcode is refused, the right one gives a ticket.
        QVERIFY(!post("/api/v3/relay/join", {{"code", share.code}, {"passcode", "0000"}})
                     .value("status")
                     .toBool());
        const QJsonObject joined =
            post("/api/v3/relay/join", {{"code", share.code}, {"passcode", "4321"}});
        QVERIFY2(joined.value("status").toBool(), QJsonDocument(joined).toJson().constData());
        RelaySocket guest;
        QSignalSpy guestStopped(&guest, &RelaySocket::stopped);
        QSignalSpy relayEnded(service, &CloudConsoleService::relayEnded);
        guest.open(m_cloud->standin.baseAddress(), joined.value("ticket").toString());
        QTRY_VERIFY_WITH_TIMEOUT(guest.isOpen(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(text(d, "shareGuestLabel").startsWith("Guest connected since "),
                                 5000);
        auto *disconnect = child<QPushButton>(d, "shareDisconnectButton");
        QVERIFY(disconnect->isEnabled());

        // Disconnect Guest ends the relay, not the share.
        QTest::mouseClick(disconnect, Qt::LeftButton);
        QCOMPARE(relayEnded.count(), 1);
        QCOMPARE(relayEnded.at(0).at(1).toString(), QString("Disconnected by the owner."));
        QCOMPARE(text(d, "shareGuestLabel"), QString("Waiting for a guest…"));
        QVERIFY(!disconnect->isEnabled());
        QVERIFY(!d->shareHasEnded());
        QTRY_COMPARE_WITH_TIMEOUT(guestStopped.count(), 1, 10000);

        // The tick asks the service; a browser guest shows up.
        post("/_standin/shares/web-guests",
             {{"share_id", share.shareId}, {"names", QJsonArray{"Wen"}}}, true);
        QTimer *tick = child<QTimer>(d, "shareTickTimer");
        QVERIFY(tick->isActive());
        QVERIFY(fire(d, "shareTickTimer"));
        QTRY_COMPARE_WITH_TIMEOUT(text(d, "shareGuestLabel"),
                                  QString("Waiting for a guest…\nWatching in a browser: Wen"),
                                  10000);

        // Stop Sharing ends it here and at the service.
        click(d, "shareStopButton");
        QVERIFY(d->shareHasEnded());
        QCOMPARE(text(d, "shareGuestLabel"), QString("Sharing ended: You stopped sharing."));
        QVERIFY(service->shares().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(
            !post("/api/v3/relay/join", {{"code", share.code}, {"passcode", "4321"}})
                 .value("status")
                 .toBool(),
            10000);

        // Closing the dialog deletes it.
        d->close();
        QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), 5000);
        pane->stop();
        action(w, "acAccountSignOut")->trigger();
    }
};

PELORIN_TEST_MAIN(TestMainWindowGuestShare)
#include "tst_mainwindow_guest_share.moc"
