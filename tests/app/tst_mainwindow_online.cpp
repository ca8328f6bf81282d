#include "app/mainwindow.h"

#include "app/mainwindow_fixture.h"
#include "app/mainwindow_test_access.h"
#include "app/opened_urls.h"
#include "app/privacy_consent.h"
#include "app/quota_info_bar.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "cloud/session_sync_coordinator.h"
#include "port/config.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "../cloud/cloud_fixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace mainwindowtest;
using testsupport::FakePrompts;
using Access = MainWindowTestAccess;

namespace {

// The account is created in initTestCase() with these values and signIn() uses the same ones, so
// the two places have to stay in step.
const QString kEmail = QStringLiteral("glue@example.org");
const QString kPassword = QStringLiteral("correct horse 7");

// Records each message box the window runs: "title|text|format", and closes it with OK.
void recordBoxes(FakePrompts &prompts, QStringList *boxes, int count = 1)
{
    // One answer is registered per expected box, so a step that raises two boxes needs a count of
    // 2.
    for (int i = 0; i < count; ++i)
        prompts.answerDialog([boxes](QDialog *d) {
            // A dialog that is not a message box is rejected and leaves no entry, so the caller's
            // comparison with the expected text shows it up.
            auto *box = qobject_cast<QMessageBox *>(d);
            if (!box)
                return int(QDialog::Rejected);
            *boxes << box->windowTitle() + "|" + box->text() + "|" +
                          (box->textFormat() == Qt::PlainText ? "plain" : "other");
            return int(QDialog::Accepted);
        });
}

// Clicks a button of the next consent dialog the prompts seam is given.
void answerConsent(FakePrompts &prompts, const QString &button)
{
    // The dialog is never executed here: the click itself finishes it and sets the result. If no
    // button has that object name, the result stays at QDialog's initial 0, which is Rejected.
    prompts.answerDialog([button](QDialog *d) {
        if (auto *b = d->findChild<QPushButton *>(button))
            b->click();
        return d->result();
    });
}

// Flattens log entries to strings such as "GET /api/v3/account/me", so tests can compare whole
// lists or search for a path.
QStringList pathsOf(const QList<standin::LogEntry> &entries)
{
    QStringList paths;
    for (const standin::LogEntry &e : entries)
        paths << e.method + " " + e.path;
    return paths;
}

} // namespace

class TestMainWindowOnline : public QObject
{
    Q_OBJECT

private:
    // The log keeps growing from test to test, which is why expectations are written with mark()
    // and requestsSince() and not against the whole log.
    cloudtest::Service m_service;

    // Needs consent to be on. After the session appears it also waits for outstanding replies, so
    // a mark taken afterwards does not count requests left over from signing in. If the session
    // does not appear within 15 s, the wait for replies is skipped and the result is false.
    bool signIn()
    {
        NetworkServices::instance()->loginAccount(
            kEmail, kPassword, store().value("ValueD").toString(), "Here", Config::appVersion());
        return QTest::qWaitFor([] { return AccountSession::instance()->isSignedIn(); }, 15000) &&
               cloudtest::drainReplies(NetworkServices::instance());
    }

private slots:
    void initTestCase()
    {
        // Comes before any sign-in, so that no test credentials can end up in the keyring of
        // whoever runs the tests.
        cloudtest::keepOffTheUsersKeyring();
        QVERIFY(m_service.start());
        QVERIFY(m_service.createAccount(kEmail, kPassword));
    }

    void init()
    {
        beginTest();
        cloudtest::setConsent(true);
    }

    void cleanup()
    {
        // The session is cleared and pending replies are waited for before endTest(), so a late
        // answer to one test does not arrive during the next.
        AccountSession::instance()->clear();
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        endTest();
    }

    // The sync outcomes: texts, kinds, boxes and history; a sync clears only its own
    // "Syncing..." notice.
    void syncOutcomes_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("replaced"); // another notice took the place of "Syncing..."
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("notice");
        // Compared only when a notice is expected; in rows with an empty notice the 0 is just a
        // filler.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("history"); // the newest entry, "kind:text"
        // An empty message falls back to "Sync failed.". A manual failure is told in a box, so the
        // notice ends up empty while the history still gets the text.
        QTest::newRow("manual failure, no message")
            << "failed-manual"
            << "" << false << "Sync Settings|Sync failed.|plain"
            << "" << 0 << "2:Sync failed.";
        // The markup has to reach the user literally, hence "plain" as the box's text format.
        // "Port opened" is not the sync's own notice and therefore survives.
        QTest::newRow("manual failure after another notice")
            << "failed-manual"
            << "<b>Quota</b> exceeded" << true << "Sync Settings|<b>Quota</b> exceeded|plain"
            << "Port opened" << 0 << "2:<b>Quota</b> exceeded";
        QTest::newRow("automatic failure") << "failed-auto"
                                           << "Server busy." << false << ""
                                           << "Server busy." << 2 << "2:Server busy.";
        // Unlike a manual failure, an automatic one has no box, so its notice takes over even from
        // "Port opened".
        QTest::newRow("automatic failure, no message") << "failed-auto"
                                                       << "" << true << ""
                                                       << "Sync failed." << 2 << "2:Sync failed.";
        QTest::newRow("cancelled") << "cancelled"
                                   << "" << false << ""
                                   << "" << 0 << "";
        // Cancelling adds nothing itself: the newest history entry is the "Port opened" notice
        // shown before it, with kind 0.
        QTest::newRow("cancelled after another notice") << "cancelled"
                                                        << "" << true << ""
                                                        << "Port opened" << 0 << "0:Port opened";
        QTest::newRow("incompatible")
            << "incompatible"
            << "" << false << "Sync Settings|Cloud settings are not compatible.|plain"
            << "" << 0 << "";
        // The box is titled "Account" here, and the handler leaves the "Syncing..." notice
        // standing and the history unchanged.
        QTest::newRow("sign-in expired, manual")
            << "expired-manual"
            << "Sign in has <i>expired</i>." << false << "Account|Sign in has <i>expired</i>.|plain"
            << "Syncing..." << 0 << "";
        QTest::newRow("sign-in expired, automatic")
            << "expired-auto"
            << "Sign in has expired." << false << ""
            << "Sign in has expired." << 1 << "1:Sign in has expired.";
    }
    void syncOutcomes()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, message);
        QFETCH(bool, replaced);
        QFETCH(QString, box);
        QFETCH(QString, notice);
        QFETCH(int, kind);
        QFETCH(QString, history);
        FakePrompts prompts;
        QStringList boxes;
        // Registered for all rows, including those that expect no box; there the list simply stays
        // empty.
        recordBoxes(prompts, &boxes);
        MainWindow w;
        w.onSyncBegan();
        QCOMPARE(Access::noticeText(w), QString("Syncing..."));
        QCOMPARE(Access::timers(w).notice->interval(), 60000);
        // Counted after onSyncBegan() and before the optional "Port opened", so that notice counts
        // as growth in the replaced rows.
        const int historyBefore = int(w.noticeHistory().size());
        if (replaced)
            w.showStatusNotice("Port opened", MainWindow::NoticeInfo, 0);
        // The two flags run in opposite directions: true means manual for onSyncFailed() but
        // automatic for onSyncSignInExpired().
        if (outcome == "failed-manual")
            w.onSyncFailed(message, true);
        else if (outcome == "failed-auto")
            w.onSyncFailed(message, false);
        else if (outcome == "cancelled")
            w.onSyncCancelled();
        else if (outcome == "incompatible")
            w.onSyncIncompatible();
        else if (outcome == "expired-manual")
            w.onSyncSignInExpired(message, false);
        else
            w.onSyncSignInExpired(message, true);
        // Joining an empty list gives an empty string, so a row with an empty box column asserts
        // that no box was recorded.
        QCOMPARE(boxes.join("/"), box);
        QCOMPARE(Access::noticeText(w), notice);
        if (!notice.isEmpty())
            QCOMPARE(int(Access::noticeKind(w)), kind);
        // The automatic outcomes have only the notice to tell the user, and it runs for 15 s in
        // place of the 60 s of "Syncing...".
        if (outcome.endsWith("-auto"))
            QCOMPARE(Access::timers(w).notice->interval(), 15000);
        const QList<MainWindow::StatusNotice> &all = w.noticeHistory();
        if (history.isEmpty()) {
            QCOMPARE(int(all.size()), historyBefore);
        } else {
            // Only growth is required, not exactly one entry: with "Port opened" in between, a
            // failure adds a second one, and the last entry is what counts.
            QVERIFY(all.size() > historyBefore);
            QCOMPARE(QString("%1:%2").arg(int(all.last().kind)).arg(all.last().text), history);
        }
        // "Syncing..." itself never enters the history.
        for (const MainWindow::StatusNotice &n : all)
            QVERIFY(n.text != "Syncing...");
    }

    // The relay and identity notices: texts, kinds, times, history; the conflict also
    // waits on the notice bar.
    void liveServiceNotices_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("timeout");
        // The guest's name appears in the notice exactly as given, markup included.
        QTest::newRow("guest") << "engaged"
                               << "<b>Bo</b>"
                               << "Guest <b>Bo</b> is using this port (Cloud > Share Port with a "
                                  "Guest… to stop)."
                               << 1 << 15000;
        // An empty guest name selects the wording for a remote operator.
        QTest::newRow("remote operator")
            << "engaged"
            << ""
            << "A remote operator is using this port (Cloud > Live Relay to stop)." << 1 << 15000;
        QTest::newRow("ended") << "ended"
                               << "The guest left."
                               << "Live Relay ended: The guest left." << 0 << 15000;
        // The conflict stays for 30 s, twice as long as the other notices here, and is the one
        // event that also reaches the notice bar.
        QTest::newRow("identity conflict")
            << "conflict"
            << ""
            << QString::fromUtf8(
                   "Another running copy of Pelorin is using this computer's device identity "
                   "\u2014 usually a second copy on this computer, or a copy of this system on "
                   "another machine. The two take each other's remote commands, so Live "
                   "Console and Live Relay actions fail at random. Close one of them.")
            << 1 << 30000;
    }
    void liveServiceNotices()
    {
        QFETCH(QString, event);
        QFETCH(QString, argument);
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(int, timeout);
        MainWindow w;
        // The window must be shown because a child widget such as the bar does not report itself
        // visible inside a hidden window.
        w.show();
        if (event == "engaged")
            w.onRelayEngaged("COM3", argument);
        else if (event == "ended")
            w.onRelayEnded("COM3", argument);
        else
            w.onCloudConsoleCidConflict();
        QCOMPARE(Access::noticeText(w), text);
        QCOMPARE(int(Access::noticeKind(w)), kind);
        QCOMPARE(Access::timers(w).notice->interval(), timeout);
        QCOMPARE(w.noticeHistory().last().text, text);
        QuotaInfoBar *bar = w.noticeBar();
        if (event == "conflict") {
            QCOMPARE(bar->currentKind(), 5);
            QCOMPARE(bar->currentText(), text);
            // The conflict offers no action button, since the remedy is to close the other copy by
            // hand.
            QCOMPARE(bar->currentActionText(), QString());
            QVERIFY(bar->isVisible());
        } else {
            // A kind of -1 means the bar shows nothing, so relay notices stay in the status notice
            // alone.
            QCOMPARE(bar->currentKind(), -1);
        }
    }

    // Delete Account opens the page in the UI's language; nothing is asked or signed out.
    void deleteAccount_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("tag");
        QTest::newRow("English") << 2 << "en";
        QTest::newRow("Chinese") << 1 << "zh";
    }
    void deleteAccount()
    {
        QFETCH(int, language);
        QFETCH(QString, tag);
        // Language and consent are stored before the window is built, so it starts with them.
        // Consent is off to show that opening the page does not depend on it.
        store().setValue("ValueL", language);
        cloudtest::setConsent(false);
        FakePrompts prompts;
        OpenedUrls urls;
        MainWindow w;
        action(w, "acAccountDelete")->trigger();
        // Comparing the whole list also proves that exactly one page was opened; for language 1
        // its address ends in "?lang=zh".
        QCOMPARE(urls.urls, QStringList{m_service.standin.baseAddress() +
                                        "/dashboard/account/delete?lang=" + tag});
        QCOMPARE(Access::noticeText(w),
                 QString("Opened the account deletion page in your browser."));
        QCOMPARE(w.noticeHistory().last().text, Access::noticeText(w));
        QCOMPARE(prompts.calls().size(), 0);
    }

    // The timer's sync without consent sends nothing; with it, it syncs.
    void automaticSyncNeedsConsent()
    {
        MainWindow w;
        // Signing in comes first, so that consent is the only thing missing when the automatic
        // sync runs.
        QVERIFY(signIn());
        cloudtest::setConsent(false);
        const qint64 mark = m_service.mark();
        w.runAutomaticSync();
        // Phase 0 is the idle state, so this shows at once that no sync was started.
        QCOMPARE(w.syncCoordinator()->phase(), 0);
        // An absent request cannot be waited for, so a stray one gets 200 ms to reach the log.
        QTest::qWait(200);
        QCOMPARE(pathsOf(m_service.requestsSince(mark)), QStringList());
        cloudtest::setConsent(true);
        w.runAutomaticSync();
        QVERIFY(QTest::qWaitFor([&] {
            return pathsOf(m_service.requestsSince(mark)).join(",").contains("/api/v3/sync/");
        }));
        // Lets the sync finish before the window goes away; the wait above ends as soon as the
        // first sync request is logged.
        QVERIFY(QTest::qWaitFor([&] { return w.syncCoordinator()->phase() == 0; }));
    }

    // From a store without consent: My Account asks for it and, refused, sends nothing;
    // allowed from Help, My Account asks the service; Turn Off logs the account out and
    // ends the shares, and then nothing but release checks goes out.
    void consentAndAccount()
    {
        cloudtest::setConsent(false);
        FakePrompts prompts;
        MainWindow w;
        const qint64 start = m_service.mark();

        // My Account: the account dialog asks for consent first; its "Not Now" leaves
        // everything offline.
        prompts.answerDialog([](QDialog *d) { return d->exec(); });
        // The two answers nest: the first runs the account dialog with exec(), and the consent
        // dialog raised during that takes this one.
        answerConsent(prompts, "privacyConsentSecondary");
        // (The action itself is off while signed out; its member still asks first.)
        w.on_acAccountMe_triggered();
        QVERIFY(!PrivacyConsent::given());
        QCOMPARE(prompts.calls().size(), 2);
        QCOMPARE(prompts.calls().last().text, QString("privacyConsentDialog"));
        QVERIFY(!w.accountInfoRequested());
        // Called past the window, to show that the network layer itself holds requests back
        // without consent.
        NetworkServices::instance()->fetchAccount("token");
        QTest::qWait(200);
        QCOMPARE(pathsOf(m_service.requestsSince(start)), QStringList());

        // Help > Privacy: non-blocking, window-modal; Allow.
        action(w, "acHelpPrivacy")->trigger();
        // This dialog does not block and is not answered through the prompts, so it is looked up
        // as a child of the window and clicked directly.
        auto *consent = w.findChild<PrivacyConsentDialog *>();
        QVERIFY(consent && consent->isVisible());
        QCOMPARE(consent->windowModality(), Qt::WindowModal);
        consent->primaryButton()->click();
        QVERIFY(PrivacyConsent::given());
        QVERIFY(signIn());
        qint64 mark = m_service.mark();
        QStringList boxes;
        recordBoxes(prompts, &boxes);
        action(w, "acAccountMe")->trigger();
        // The box depends on the service's reply, so it is waited for; draining afterwards lets
        // the remaining replies in before the log is read.
        QVERIFY(QTest::qWaitFor([&] { return !boxes.isEmpty(); }));
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        QStringList sent = pathsOf(m_service.requestsSince(mark));
        QVERIFY2(sent.contains("GET /api/v3/account/me") &&
                     sent.contains("GET /api/v3/cloud/quota"),
                 qPrintable(sent.join(",")));
        QVERIFY(boxes.first().startsWith("My Account|"));

        // Turn Off: the shares and relays end and the account is logged out while the
        // consent still lets the requests out; then the account is cleared.
        // Sync Now runs a manual sync.
        mark = m_service.mark();
        action(w, "acAccountSyncNow")->trigger();
        QCOMPARE(Access::noticeText(w), QString("Syncing..."));
        // The sync has to be idle again before consent is withdrawn, so that its requests do not
        // mix with those of the logout.
        QVERIFY(QTest::qWaitFor([&] { return w.syncCoordinator()->phase() == 0; }));
        QVERIFY(pathsOf(m_service.requestsSince(mark)).join(",").contains("/api/v3/sync/"));
        mark = m_service.mark();
        action(w, "acHelpPrivacy")->trigger();
        consent = w.findChild<PrivacyConsentDialog *>();
        QVERIFY(consent);
        // With consent given, the secondary button withdraws it, where in the first dialog it
        // meant "Not Now".
        QCOMPARE(consent->secondaryButton()->text(), QString("Turn Off Online Features"));
        consent->secondaryButton()->click();
        // The local state is checked straight after the click, without waiting: it must be off
        // even before the service has seen the logout.
        QVERIFY(!PrivacyConsent::given());
        QVERIFY(!w.cloudConsoleService()->isEnabled());
        QVERIFY(!AccountSession::instance()->isSignedIn());
        QVERIFY(!AccountSession::instance()->hasRefreshToken());
        QVERIFY(!Access::timers(w).autoSync->isActive());
        QVERIFY(!action(w, "acCloudConsole")->isChecked());
        QVERIFY(!action(w, "acCloudConsoleAllowSend")->isEnabled());
        QVERIFY(!action(w, "acCloudConsoleAllowRelay")->isEnabled());
        QCOMPARE(Access::noticeText(w),
                 QString("Online features are off. Pelorin keeps working offline."));
        // The logout request reaches the service asynchronously, so only its arrival is waited
        // for.
        QVERIFY(QTest::qWaitFor([&] {
            return pathsOf(m_service.requestsSince(mark)).contains("POST /api/v3/account/logout");
        }));
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));

        // Offline from here: the commands send nothing; the release check still goes out.
        mark = m_service.mark();
        w.runAutomaticSync();
        NetworkServices::instance()->fetchAccount("token");
        NetworkServices::instance()->fetchLatestRelease("linux");
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        QTest::qWait(100);
        // An exact comparison: of the three calls above, only the release check may show up in the
        // log.
        QCOMPARE(pathsOf(m_service.requestsSince(mark)),
                 QStringList{"GET /api/v3/releases/latest"});
    }

    // Withdrawing closes live-relay panes only: an open serial pane keeps its port.
    void withdrawKeepsOtherPanes()
    {
        testsupport::PtyPair pair;
        QVERIFY(pair.start());
        const QString listed = pair.portA();
        // Installed before the window is built, so the pty is the only port it can find listed.
        setSerialPortLister(
            [listed] { return QList<SerialPortListing>{SerialPortListing(listed)}; });
        MainWindow w;
        SerialPortWidget *pane = w.livePortWidgets().first();
        Settings s = pane->settings();
        s.mode = SerialPortMode;
        s.name = pair.portA();
        pane->applySettings(s);
        QVERIFY(pane->start());
        // The signal is emitted by itself, with the stored consent untouched, so only the
        // reactions to withdrawing are tested.
        emit PrivacyConsentEvents::instance()->withdrawing();
        QVERIFY(pane->portIsOpen());
        QCOMPARE(pane->runState(), MainWindow::kRunning);
    }

    // The first show asks once per settings store, without waiting for the answer.
    void firstShow()
    {
        resetStore();
        // Without this key the store counts as never asked, which the next line confirms before
        // the windows rely on it.
        store().remove("PrivacyConsentAsked");
        QVERIFY(PrivacyConsent::shouldAskOnStartup());
        {
            // Closed before the first show's step ran: nothing asked, still to ask.
            MainWindow gone;
            // No events run between show() and close(), so the step that asks is still pending
            // when the window closes; the wait then gives it the chance to run.
            gone.show();
            gone.close();
            QTest::qWait(50);
            QVERIFY(!gone.findChild<PrivacyConsentDialog *>());
            QVERIFY(PrivacyConsent::shouldAskOnStartup());
        }
        {
            MainWindow w;
            w.show();
            QVERIFY(QTest::qWaitFor([&] { return w.findChild<PrivacyConsentDialog *>(); }));
            auto *consent = w.findChild<PrivacyConsentDialog *>();
            QVERIFY(consent->isVisible());
            QCOMPARE(consent->primaryButton()->text(), QString("Allow"));
            // The question counts as asked once it is on screen, before any answer. Closing it
            // without a choice leaves consent off.
            QVERIFY(!PrivacyConsent::shouldAskOnStartup());
            consent->close();
            QVERIFY(!PrivacyConsent::given());
        }
        // A further window on the same store must stay quiet, although the question was closed and
        // not answered.
        MainWindow again;
        again.show();
        QTest::qWait(50);
        QVERIFY(!again.findChild<PrivacyConsentDialog *>());
    }
};

PELORIN_TEST_MAIN(TestMainWindowOnline)

#include "tst_mainwindow_online.moc"
