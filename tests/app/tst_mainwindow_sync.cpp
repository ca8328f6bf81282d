/*
 * Runs the main window's settings sync, account commands and status-bar menus against a test
 * service that logs its requests. A test queues dialog answers in FakePrompts, triggers a menu
 * action, waits on the event loop for a stored revision or recorded event, and then compares the
 * request log, the store and the window. OtherComputer changes the same cloud item from a second
 * device, which is how conflicts arise. The service lives as long as the test object, so item
 * revisions carry over from one test to the next, while the signed-in session is a process-wide
 * singleton that has to be cleared between tests.
 */
#include "app/mainwindow.h"

#include "app/mainwindow_fixture.h"
#include "app/mainwindow_test_access.h"
#include "app/opened_urls.h"
#include "app/pane_records.h"
#include "app/privacy_consent.h"
#include "bridge/bridge_manager.h"
#include "cloud/account_dialog.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "cloud/session_sync_coordinator.h"
#include "cloud/sync_service.h"
#include "port/config.h"
#include "port/settings_service.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"
#include "terminal/serialportwidget.h"
#include "../cloud/cloud_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWidgetAction>

using mainwindowtest::action;
using mainwindowtest::store;
using testsupport::FakePrompts;
using Access = MainWindowTestAccess;
using BodyKind = standin::CloudStandin::BodyKind;

namespace {

// The one account of the whole run: initTestCase creates it, and the window and OtherComputer both
// sign in to it, so they share a single settings item.
const QString kEmail = QStringLiteral("ann@example.org");
const QString kPassword = QStringLiteral("correct horse");
// This path differs from the next by one letter. Here the item list is fetched and replies are
// overridden; kItemPath names the single item that uploads go to. Swapping them makes a request
// count silently 0.
const QString kItemsPath = QStringLiteral("/api/v3/sync/items");
const QString kItemPath = QStringLiteral("/api/v3/sync/items/settings.session/default");

// The other computer of the same account: its own device id, talking to the service with a
// plain access manager.
class OtherComputer
{
public:
    // The base is the service's address without a trailing slash, since the paths joined to it
    // start with one.
    explicit OtherComputer(const QString &base) : m_base(base) {}

    // Signs in under a fixed device id of its own and keeps the access token for the later calls.
    // A refused login has no access_token in its reply, so the token stays empty and the result is
    // false.
    bool signIn()
    {
        const QJsonObject reply = call("POST", "/api/v3/account/login",
                                       {{"email", kEmail},
                                        {"password", kPassword},
                                        {"cid", "0badc0de-0000-4000-8000-000000000001"},
                                        {"device_name", "Other"},
                                        {"client_version", Config::appVersion()}});
        m_token = reply.value("access_token").toString();
        return !m_token.isEmpty();
    }
    // Returns the first settings item, or an empty object when the service has none. Reading
    // "revision" from that empty object gives 0, which is the base a first upload needs.
    QJsonObject item()
    {
        const QJsonArray items =
            call("GET", kItemsPath + "?namespace=settings.session", {}).value("items").toArray();
        return items.isEmpty() ? QJsonObject() : items.first().toObject();
    }
    // Writes the item over whatever revision the service holds; returns the new revision.
    int write(const QJsonObject &payload)
    {
        // The base is read just before the upload, so the write follows the present revision
        // whatever this computer saw earlier. With the service at revision 2 it sends base 2 and
        // returns 3; a reply without an item gives 0.
        const int base = item().value("revision").toInt();
        const QJsonObject reply =
            call("PUT", kItemPath, {{"base_revision", base}, {"payload", payload}});
        return reply.value("item").toObject().value("revision").toInt();
    }

private:
    // Sends one request and blocks until it is answered, returning the reply's JSON object. The
    // HTTP status is not looked at: an error body comes back like any other, and a body that is
    // not a JSON object comes back empty, so callers judge by the members they expect.
    QJsonObject call(const QByteArray &method, const QString &path, const QJsonObject &body)
    {
        QNetworkRequest request(QUrl(m_base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // The login itself goes out without the header, because there is no token before it has
        // been answered.
        if (!m_token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        // The body is dropped for GET, so item() can pass an empty object without sending "{}".
        QNetworkReply *reply = m_manager.sendCustomRequest(
            request, method, method == "GET" ? QByteArray() : QJsonDocument(body).toJson());
        // qWaitFor keeps processing events, and the reply needs that to finish on this thread.
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 15000)) {
            // qFail records the failure but does not leave the function, so the request is aborted
            // and the code below still runs and returns to the caller.
            QTest::qFail(
                qPrintable(
                    QStringLiteral("no answer to %1 %2").arg(QString::fromLatin1(method), path)),
                __FILE__, __LINE__);
            reply->abort();
        }
        const QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
        // Everything has to be read from the reply before this; the object goes once control is
        // back in the event loop.
        reply->deleteLater();
        return json;
    }

    QString m_base;
    QString m_token;
    QNetworkAccessManager m_manager;
};

// What the window's seams were called with, as the online glue's members would show it.
struct Outcomes
{
    // One string per signal, in order of arrival. Tests compare whole strings, so the formats
    // built in wireSeams are part of what they check.
    QStringList events;
};

// Records the coordinator's outcomes beside the window's own handlers, and the calls into
// the live console's service that are still seams.
void wireSeams(MainWindow &w, Outcomes *out)
{
    // The window is the context object of each connection, so the recording ends when the window
    // is destroyed.
    SessionSyncCoordinator *sync = w.syncCoordinator();
    QObject::connect(sync, &SessionSyncCoordinator::began, &w, [out] { out->events << "began"; });
    QObject::connect(sync, &SessionSyncCoordinator::failed, &w,
                     [out](const QString &m, bool manual) {
                         // The flag here is true for a manual sync, while signInExpired below
                         // passes true for an automatic one. The two recorded flags have opposite
                         // senses.
                         out->events << QStringLiteral("failed(%1,%2)")
                                            .arg(m)
                                            .arg(manual ? "true" : "false");
                     });
    QObject::connect(sync, &SessionSyncCoordinator::cancelled, &w,
                     [out] { out->events << "cancelled"; });
    QObject::connect(sync, &SessionSyncCoordinator::incompatible, &w,
                     [out] { out->events << "incompatible"; });
    QObject::connect(sync, &SessionSyncCoordinator::signInExpired, &w,
                     [out](const QString &m, bool automatic) {
                         // A manual sync that ends with "Sign in has expired." is recorded as
                         // "signInExpired(Sign in has expired.,false)", the exact string
                         // interruptedSyncs waits for.
                         out->events << QStringLiteral("signInExpired(%1,%2)")
                                            .arg(m)
                                            .arg(automatic ? "true" : "false");
                     });
}

// How often the stored console switches came back: each time names the stored Live Relay
// switch in one notice.
int consoleRestores(const MainWindow &w)
{
    // Counts over the whole notice history, so the result grows during the life of a window: 1
    // after the first sign-in, 2 after the second. Clearing the history would lose the earlier
    // ones.
    int count = 0;
    for (const MainWindow::StatusNotice &notice : w.noticeHistory())
        count += notice.text.startsWith(QStringLiteral("Allowed again: Live Relay"));
    return count;
}

// Answers the next message box by clicking the button with that text (empty: closes it).
void answerBox(FakePrompts &prompts, QString *text, const QString &click,
               QStringList *buttons = nullptr)
{
    // The lambda runs later, when the box opens, and holds copies of the pointers. The strings
    // they point to must therefore still exist when the action is triggered.
    prompts.answerDialog([text, click, buttons](QDialog *dialog) {
        // A dialog that is not a message box is rejected and text stays as it was, so a caller
        // that compares the text notices the wrong dialog.
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (!box)
            return int(QDialog::Rejected);
        if (text)
            *text = box->windowTitle() + "|" + box->text() + "|" + box->informativeText();
        // All buttons are listed before one is clicked, because the click ends the box and returns
        // from the lambda.
        for (QAbstractButton *b : box->buttons()) {
            if (buttons)
                *buttons << b->text() + "/" + QString::number(box->buttonRole(b));
        }
        for (QAbstractButton *b : box->buttons())
            if (b->text() == click) {
                b->click();
                return box->result();
            }
        // Reached when no button carries the text. A misspelt button name therefore acts like
        // closing the box, and shows up only in what the test checks afterwards.
        return int(QDialog::Rejected);
    });
}

// A left click released inside a status-bar label, as the window's filter sees it.
void click(MainWindow &w, QLabel *label)
{
    // Only the release is delivered, straight to the window's event filter and without a press
    // before it. The point (2, 2) lies inside the label, and no button is listed as held because
    // the left one has just come up.
    const QPointF at(2, 2);
    QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    MainWindowTestAccess::filter(w, label, &release);
}

// Picks the requests whose method and path match exactly, in log order. A request without a JSON
// body still adds an empty object, so the size of the list is the number of requests.
QList<QJsonObject> bodiesOf(const QList<standin::LogEntry> &entries, const QString &method,
                            const QString &path)
{
    QList<QJsonObject> bodies;
    for (const standin::LogEntry &e : entries)
        if (e.method == method && e.path == path)
            bodies << QJsonDocument::fromJson(e.body).object();
    return bodies;
}

// Works for GET too, since bodiesOf keeps one entry per request even when the body is empty.
int countOf(const QList<standin::LogEntry> &entries, const QString &method, const QString &path)
{
    return int(bodiesOf(entries, method, path).size());
}

// Returns a copy of the snapshot with the given members set in one section; the section's other
// members survive. It merges one level deep only: a member that is itself an object, such as
// "font", replaces the old object whole.
QJsonObject withSettings(QJsonObject snapshot, const char *section, const QJsonObject &members)
{
    // Qt's JSON objects are values, so each level is taken out, changed and put back. Without the
    // two inserts below the change would stay in the local copies.
    QJsonObject settings = snapshot.value("settings").toObject();
    QJsonObject part = settings.value(section).toObject();
    for (auto it = members.begin(); it != members.end(); ++it)
        part.insert(it.key(), it.value());
    settings.insert(section, part);
    snapshot.insert("settings", settings);
    return snapshot;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the service's item is not reset
// between them. syncRoundTrips expects no item at first and revision 1 after its first upload, so
// a test that uploads must not be placed before it. Later tests read the present revision and
// count from there.
class TestMainWindowSync : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase and shared by all tests, together with its request log. Tests
    // take a mark and look only at what was logged after it.
    cloudtest::Service m_service;

    // Signs the window in through the service, as a login reply reaches it.
    bool signIn(MainWindow &w)
    {
        // The login goes through the NetworkServices singleton, so the window is not used here.
        // The value stored under "ValueD" takes the place where interruptedSyncs passes the
        // window's accountCid().
        Q_UNUSED(w);
        NetworkServices::instance()->loginAccount(
            kEmail, kPassword, store().value("ValueD").toString(), "Here", Config::appVersion());
        return QTest::qWaitFor([] { return AccountSession::instance()->isSignedIn(); }, 15000);
    }

    // Looks through everything recorded so far, so an event from an earlier step satisfies it at
    // once. Clear the list first when a second occurrence is meant.
    bool waitFor(Outcomes &out, const QString &event, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return out.events.contains(event); }, timeoutMs);
    }

    // Phase 0 is the resting state. Sync Now leaves it before trigger() returns, as
    // interruptedSyncs checks, so calling this right after the trigger does not return too early.
    bool idle(MainWindow &w)
    {
        return QTest::qWaitFor([&] { return w.syncCoordinator()->phase() == 0; }, 15000);
    }

private slots:
    void initTestCase()
    {
        // Comes before the service is started and before any sign-in, when there are no session
        // tokens yet.
        cloudtest::keepOffTheUsersKeyring();
        QVERIFY(m_service.start());
        QVERIFY(m_service.createAccount(kEmail, kPassword, QStringLiteral("Ann")));
    }

    // Gives each test the same start. Consent is set after beginTest, just as
    // paneOneBetweenTwoComputers sets it again after emptying the store.
    void init()
    {
        mainwindowtest::beginTest();
        cloudtest::setConsent(true);
        // A test that stops at a failed check leaves its overrides and its token lifetime behind.
        // Resetting both here keeps such a failure from spreading to the next test.
        m_service.standin.clearReplyOverrides();
        m_service.standin.service().setAccessLifetime(3600);
    }

    // Runs after failed tests as well. The session is cleared first and outstanding replies are
    // waited for next, so that an answer to one test's request does not arrive in the middle of
    // another.
    void cleanup()
    {
        AccountSession::instance()->clear();
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        mainwindowtest::endTest();
    }

    // The stored interval is used clamped; off stops the timer; the dialog shows the value
    // used and restarts the timer on OK only.
    void autoSyncTimer_data()
    {
        // An invalid QVariant means that the key is not written at all, which gives the default of
        // 30. Text that is not a number is treated differently: it ends at the lower limit, 5,
        // like a stored 0.
        QTest::addColumn<bool>("on");
        QTest::addColumn<QVariant>("minutes");
        QTest::addColumn<int>("used");
        QTest::newRow("2 -> 5") << true << QVariant(2) << 5;
        QTest::newRow("5000 -> 1440") << true << QVariant(5000) << 1440;
        QTest::newRow("0 -> 5") << true << QVariant(0) << 5;
        QTest::newRow("text -> 5") << true << QVariant("soon") << 5;
        QTest::newRow("missing -> 30") << true << QVariant() << 30;
        QTest::newRow("off, interval stored") << false << QVariant(60) << 60;
    }

    void autoSyncTimer()
    {
        QFETCH(bool, on);
        QFETCH(QVariant, minutes);
        QFETCH(int, used);
        // The store is filled before the window is built, because the timer is checked right after
        // construction with no event loop turn in between.
        store().setValue("AccountAutoSync", on);
        if (minutes.isValid())
            store().setValue("AccountAutoSyncIntervalMinutes", minutes);
        MainWindow w;
        QTimer *timer = Access::timers(w).autoSync;
        QCOMPARE(timer->isActive(), on);
        // The interval is in milliseconds: 5 minutes are 300000, and the upper limit of 1440
        // minutes is 86400000, which still fits an int. It is compared only while the timer is
        // meant to run.
        if (on)
            QCOMPARE(timer->interval(), used * 60000);

        FakePrompts prompts;
        // -1 lies outside the spin box's range, so if the dialog never opens the comparison below
        // fails.
        int shown = -1;
        prompts.answerDialog([&shown](QDialog *d) {
            shown = d->findChild<QSpinBox *>("syncInterval")->value();
            return int(QDialog::Rejected);
        });
        action(w, "acAccountSyncSettings")->trigger();
        QCOMPARE(shown, used);
        // The clamped value is for use and display only. After Cancel the store still holds the
        // raw entry, 5000 for instance, and a key that was absent is still absent.
        QCOMPARE(store().value("AccountAutoSyncIntervalMinutes"), minutes);
    }

    // The dialog's rows, and OK writing the three settings and restarting the timer.
    void syncSettingsDialog()
    {
        MainWindow w;
        QTimer *timer = Access::timers(w).autoSync;
        QVERIFY(!timer->isActive());
        FakePrompts prompts;
        QStringList seen;
        // The rows are read before they are changed, and they go into one list whose order must
        // match the expected list below.
        prompts.answerDialog([&seen](QDialog *d) {
            auto *history = d->findChild<QCheckBox *>("syncSendHistory");
            auto *automatic = d->findChild<QCheckBox *>("syncAutomatically");
            auto *interval = d->findChild<QSpinBox *>("syncInterval");
            seen << d->windowTitle() << history->text() << automatic->text()
                 << QString::number(interval->minimum()) << QString::number(interval->maximum())
                 << interval->suffix();
            history->setChecked(true);
            automatic->setChecked(true);
            interval->setValue(7);
            return int(QDialog::Accepted);
        });
        // trigger() returns only after the dialog has been answered, so the store and the timer
        // can be checked at once: 7 minutes are 420000 ms.
        action(w, "acAccountSyncSettings")->trigger();
        QCOMPARE(seen, (QStringList{"Sync Settings", "Sync send history", "Sync automatically", "5",
                                    "1440", " min"}));
        QVERIFY(store().value("AccountSyncSendHistory").toBool());
        QVERIFY(store().value("AccountAutoSync").toBool());
        QCOMPARE(store().value("AccountAutoSyncIntervalMinutes").toInt(), 7);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 7 * 60000);
    }

    // Against the service: a first sync, an unchanged revision, an automatic deferral, a
    // manual conflict answered each way, a conflict met at upload time.
    void syncRoundTrips()
    {
        FakePrompts prompts;
        MainWindow w;
        Outcomes out;
        wireSeams(w, &out);
        // Stored before the sign-in, since it is the sign-in that brings the console switches back
        // and writes the notice counted below.
        store().setValue("CloudConsoleAllowRelay", true);
        QVERIFY(signIn(w));
        // Signing in alone starts no sync; otherwise "began" would be in the list.
        QVERIFY(out.events.isEmpty());
        QCOMPARE(consoleRestores(w), 1);
        QVERIFY(action(w, "acCloudConsoleAllowRelay")->isChecked());
        OtherComputer other(m_service.standin.baseAddress());
        QVERIFY(other.signIn());

        // First sync: no item, base 0.
        qint64 mark = m_service.mark();
        action(w, "acAccountSyncNow")->trigger();
        QVERIFY(idle(w));
        // The stored revision is waited for rather than the notice, because it is the result that
        // the next sync builds on.
        QVERIFY(QTest::qWaitFor([&] { return store().value("AccountSyncRevision").toInt() == 1; }));
        QList<QJsonObject> puts = bodiesOf(m_service.requestsSince(mark), "PUT", kItemPath);
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts.first().value("base_revision").toInt(), 0);
        // The whole payload is compared with a snapshot made now, so anything the window uploads
        // beyond toSnapshot's output, or a setting that changed during the sync, makes this fail.
        QCOMPARE(puts.first().value("payload").toObject(),
                 SyncService::toSnapshot(w.currentSessionState(), w.accountCid(), 0, false));
        QCOMPARE(Access::noticeText(w), QStringLiteral("Settings synced"));
        QCOMPARE(w.noticeHistory().last().text, QStringLiteral("Settings synced"));
        QVERIFY(w.lastSyncSummary().startsWith("Last synced: "));
        QVERIFY(Access::labels(w).account->toolTip().startsWith("Last synced: "));

        // Unchanged revision: base 1.
        mark = m_service.mark();
        // Nothing was changed since the last sync, and still an upload follows. An equal revision
        // means that the cloud has not moved, so the local settings are written on top: base 1
        // becomes revision 2.
        action(w, "acAccountSyncNow")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return store().value("AccountSyncRevision").toInt() == 2; }));
        puts = bodiesOf(m_service.requestsSince(mark), "PUT", kItemPath);
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts.first().value("base_revision").toInt(), 1);

        // The other computer changes the item; the timer's sync defers.
        SessionState theirs = SettingsService::defaults();
        theirs.baudRate = 57600;
        theirs.targetHosts = {"b", "c"};
        QCOMPARE(other.write(SyncService::toSnapshot(theirs, "other", 1, false)), 3);
        mark = m_service.mark();
        // The store says 2 and the service now has 3. An automatic sync must not open a question
        // by itself, so it only remembers the conflict and shows the warning.
        w.runAutomaticSync();
        QVERIFY(QTest::qWaitFor([&] { return w.syncCoordinator()->hasDeferredConflict(); }));
        // Counted after the conflict is known, when the automatic sync has made its decision: the
        // other computer's change was not overwritten.
        QCOMPARE(countOf(m_service.requestsSince(mark), "PUT", kItemPath), 0);
        QCOMPARE(Access::noticeText(w),
                 QStringLiteral("Cloud settings changed; use Sync Now to resolve."));
        QCOMPARE(Access::noticeKind(w), MainWindow::NoticeWarning);
        QCOMPARE(w.lastSyncSummary(),
                 QStringLiteral("Cloud settings changed; use Sync Now to resolve."));

        // Manual: the question, answered Use Cloud.
        QString box;
        QStringList buttons;
        // The answer has to be queued before the action is triggered, because the box opens while
        // the sync runs.
        answerBox(prompts, &box, "Use Cloud", &buttons);
        action(w, "acAccountSyncNow")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return Access::session(w).baudRate == 57600; }));
        QCOMPARE(box, QStringLiteral("Sync Settings|Cloud settings are different from this "
                                     "computer.|Choose which settings to keep for this manual "
                                     "sync."));
        // The box lays its buttons out by role; each is there with its role.
        buttons.sort();
        QCOMPARE(buttons,
                 (QStringList{"Cancel/" + QString::number(QMessageBox::RejectRole),
                              "Keep Local/" + QString::number(QMessageBox::DestructiveRole),
                              "Merge Lists/" + QString::number(QMessageBox::ActionRole),
                              "Use Cloud/" + QString::number(QMessageBox::AcceptRole)}));
        // Use Cloud has to reach the store, the live pane and the session alike. The revision
        // becomes 3, the one that was fetched, so taking the cloud's settings does not create a
        // new revision.
        QCOMPARE(store().value("LastBaudrate").toInt(), 57600);
        QCOMPARE(w.livePortWidgets().first()->settings().baudRate, 57600);
        // Matches the 1 given to toSnapshot as its third argument when the other computer wrote
        // the item.
        QCOMPARE(store().value("ValueL").toInt(), 1);
        QCOMPARE(store().value("AccountSyncRevision").toInt(), 3);
        QVERIFY(!w.syncCoordinator()->hasDeferredConflict());
        QCOMPARE(Access::noticeText(w), QStringLiteral("Cloud settings applied"));

        // Changed again; closed with Escape: cancelled, nothing stored.
        theirs.baudRate = 1200;
        QCOMPARE(other.write(SyncService::toSnapshot(theirs, "other", 1, false)), 4);
        answerBox(prompts, nullptr, QString());
        action(w, "acAccountSyncNow")->trigger();
        QVERIFY(waitFor(out, "cancelled"));
        // The revision stays at 3 although the service has 4, so the next manual sync meets the
        // same conflict and asks again.
        QCOMPARE(store().value("AccountSyncRevision").toInt(), 3);
        QCOMPARE(Access::session(w).baudRate, 57600);

        // Merge Lists: the host histories merged, then uploaded on revision 4.
        Access::session(w).targetHosts = {"a", "b"};
        SerialPortWidget *first = w.livePortWidgets().first();
        Settings pane = first->settings();
        pane.targetHosts = {"a", "b"};
        first->applySettings(pane);
        mark = m_service.mark();
        answerBox(prompts, nullptr, "Merge Lists");
        action(w, "acAccountSyncNow")->trigger();
        // Local {a, b} and cloud {b, c} give {a, b, c}: local entries first, then what is new,
        // with b only once. The result is uploaded on revision 4 and becomes 5.
        QVERIFY(QTest::qWaitFor([&] { return store().value("AccountSyncRevision").toInt() == 5; }));
        puts = bodiesOf(m_service.requestsSince(mark), "PUT", kItemPath);
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts.first().value("base_revision").toInt(), 4);
        QCOMPARE(puts.first()
                     .value("payload")
                     .toObject()
                     .value("settings")
                     .toObject()
                     .value("connection")
                     .toObject()
                     .value("network")
                     .toObject()
                     .value("target_hosts")
                     .toArray(),
                 (QJsonArray{"a", "b", "c"}));
        QCOMPARE(store().value("LastTargetHosts").toStringList(), (QStringList{"a", "b", "c"}));
        QCOMPARE(Access::session(w).baudRate, 57600); // merged lists only

        // Keep Local overwrites the other computer's change on its revision.
        QCOMPARE(other.write(SyncService::toSnapshot(theirs, "other", 1, false)), 6);
        answerBox(prompts, nullptr, "Keep Local");
        action(w, "acAccountSyncNow")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return store().value("AccountSyncRevision").toInt() == 7; }));
        QCOMPARE(other.item()
                     .value("payload")
                     .toObject()
                     .value("settings")
                     .toObject()
                     .value("connection")
                     .toObject()
                     .value("serial")
                     .toObject()
                     .value("baud_rate")
                     .toInt(),
                 57600);

        // Conflicts met at upload time: the fetch is answered as if the service had no
        // item, and the upload on base 0 is refused with the service's item. Of the stored
        // revision: uploaded again on it, no question.
        const QJsonObject noItems{{"type", "sync"}, {"status", true}, {"items", QJsonArray()}};
        // Applies to the next fetch only; the upload after it meets the real item. The store and
        // the service both stand at 7, so the refusal shows a revision this computer already knows
        // and the upload is repeated on 7, giving 8.
        m_service.overrideNext(kItemsPath, BodyKind::Json, 200, noItems);
        mark = m_service.mark();
        action(w, "acAccountSyncNow")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return store().value("AccountSyncRevision").toInt() == 8; }));
        puts = bodiesOf(m_service.requestsSince(mark), "PUT", kItemPath);
        QCOMPARE(puts.size(), 2);
        QCOMPARE(puts.at(0).value("base_revision").toInt(), 0);
        QCOMPARE(puts.at(1).value("base_revision").toInt(), 7);
        // Changed elsewhere meanwhile: the question, and Keep Local on the service's revision.
        QCOMPARE(other.write(SyncService::toSnapshot(theirs, "other", 1, false)), 9);
        m_service.overrideNext(kItemsPath, BodyKind::Json, 200, noItems);
        mark = m_service.mark();
        // The text of the first question would also pass the startsWith check below, so it is
        // cleared to prove that a new box was shown.
        box.clear();
        answerBox(prompts, &box, "Keep Local");
        action(w, "acAccountSyncNow")->trigger();
        QVERIFY(
            QTest::qWaitFor([&] { return store().value("AccountSyncRevision").toInt() == 10; }));
        QVERIFY(box.startsWith("Sync Settings|"));
        puts = bodiesOf(m_service.requestsSince(mark), "PUT", kItemPath);
        QCOMPARE(puts.size(), 2);
        QCOMPARE(puts.at(0).value("base_revision").toInt(), 0);
        QCOMPARE(puts.at(1).value("base_revision").toInt(), 9);
        // An answer left in the queue would mean that one of the expected questions never came up.
        QCOMPARE(prompts.pending(), 0);
    }

    // Pane 1 from one computer to another through the service: every field the sync
    // carries reaches the second computer's pane, its form and its store, and its Start
    // dials the first computer's host; every other field of pane 1 (the control lines,
    // the remote-serial and relay fields, the log options, the lamp row's switch, the
    // splitter and the send loop), Quick Settings and the layout stay the second
    // computer's own.
    void paneOneBetweenTwoComputers()
    {
        // Declared first, so it outlives both windows and everything else in this test.
        const panerecords::TestFamilyListed listed;
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress(QStringLiteral("127.0.0.77"))));
        testsupport::TempFolder folder;
        FakePrompts prompts;
        // These live outside the block because they are compared with the second window after the
        // first one is gone.
        Settings sent;
        FormatSetting sentFormat;
        {
            MainWindow a;
            store().setValue("AccountSyncSendHistory", true);
            QVERIFY(signIn(a));
            // The first computer synced last: it uploads on the service's revision.
            OtherComputer other(m_service.standin.baseAddress());
            QVERIFY(other.signIn());
            // The service still holds what earlier tests uploaded, so the revision is read instead
            // of assumed. Storing the same number keeps Sync Now from asking: after syncRoundTrips
            // it would be 10, and this upload makes 11.
            const int base = other.item().value("revision").toInt();
            store().setValue("AccountSyncRevision", base);
            SerialPortWidget *pane = a.livePortWidgets().first();
            Settings s = pane->settings();
            // The values should differ from those of a new pane. A field with the same value on
            // both computers passes the check below whether the sync carries it or not.
            s.mode = TcpClientMode;
            s.baudRate = 57600;
            s.dataBits = 7;
            s.stopBits = 2;
            s.parity = 3;
            s.flowControl = 2;
            s.dtrOn = false;
            s.rtsOn = false;
            s.useRemoteSerialConfig = false;
            s.tcpServerBind = QHostAddress::LocalHost;
            s.relayCid = QStringLiteral("cid-42");
            s.targetHost = QStringLiteral("127.0.0.77");
            s.targetHosts = {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.77")};
            s.targetPort = peer.serverPort();
            s.udpLocalPort = 40001;
            s.udpServerPort = 40002;
            pane->applySettings(s);
            FormatSetting f = panerecords::awayFromDefaults(pane->formatSettings(), folder.path(),
                                                            "Pelorin Test Mono");
            f.SendMsgFormat = HexFormat;
            f.SplitterLeft = 12000;
            pane->applyFormatSetting(f);
            pane->setSendHistory({QStringLiteral("AT"), QStringLiteral("ATI")});
            // trigger() toggles these two switches, so the checks that follow make sure of the
            // direction: one ends up on, the other off.
            action(a, "acAutoReconnect")->trigger();
            action(a, "acControlOpen")->trigger();
            QVERIFY(action(a, "acAutoReconnect")->isChecked());
            QVERIFY(!action(a, "acControlOpen")->isChecked());
            // Changed on the first computer only, to show below that neither Quick Settings nor
            // the tabbed layout travels with the sync.
            Access::quickSettings(a).showReceive = false;
            Access::tabbedLayout(a) = true;
            // As the form leaves the record (the port list's entry names the port).
            pane->updateSettings();
            // Copied after the form has been read back into the record, so the copy is what the
            // upload takes and not what was first applied.
            sent = pane->settings();
            sentFormat = pane->formatSettings();
            action(a, "acAccountSyncNow")->trigger();
            QVERIFY(QTest::qWaitFor(
                [base] { return store().value("AccountSyncRevision").toInt() == base + 1; }));
            // Both computers share one process and therefore one session. Without this sign-out
            // the second window would start signed in, and late replies could reach it.
            AccountSession::instance()->clear();
            QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        }

        // The other computer: a store of its own, pane 1 as a new pane has it.
        mainwindowtest::resetStore();
        cloudtest::setConsent(true);
        MainWindow b;
        SerialPortWidget *pane = b.livePortWidgets().first();
        // The second computer's own values, taken before the sign-in, are the reference for every
        // field that must not change.
        const Settings own = pane->settings();
        const FormatSetting ownFormat = pane->formatSettings();
        const QuickSettingsGroups ownQuick = Access::quickSettings(b);
        QVERIFY(signIn(b));
        answerBox(prompts, nullptr, "Use Cloud");
        action(b, "acAccountSyncNow")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return pane->settings().targetHost == sent.targetHost; }));

        // Each field is the first computer's when the sync carries it, else the second's;
        // the font comes as its family and size.
        const QStringList notCarried = {"dtrOn",
                                        "rtsOn",
                                        "useRemoteSerialConfig",
                                        "relayCid",
                                        "tcpServerBind",
                                        "SplitterLeft",
                                        "AutoSend",
                                        "SendInterval",
                                        "SendTimeUnit",
                                        "SupportComment",
                                        "FormatSend",
                                        "LogAppend",
                                        "LogPromptForName",
                                        "LogFilePath",
                                        "LogFileTime",
                                        "LogTimestampEnabled",
                                        "LogRotateAtSize",
                                        "LogRotateSize",
                                        "LogRotateAtTime",
                                        "LogRotateTime",
                                        "NeedHourTimeStamp",
                                        "ShowControlLineLeds",
                                        "LogFont weight"};
        // Compares the pane with both origins. A targetHost that still has the local value differs
        // from the sent one and is not in notCarried, so it is reported; a relayCid taken over
        // from the first computer differs from the pane's own and is reported by the second loop.
        const auto check = [&](const char *where) {
            const QStringList fromFirst =
                panerecords::settingsDiff(sent, pane->settings()) +
                panerecords::formatDiff(sentFormat, pane->formatSettings());
            const QStringList fromOwn = panerecords::settingsDiff(own, pane->settings()) +
                                        panerecords::formatDiff(ownFormat, pane->formatSettings());
            QStringList wrong;
            for (const QString &line : fromFirst)
                if (!notCarried.contains(panerecords::fieldNames({line}).first()))
                    wrong << QStringLiteral("carried ") + line;
            for (const QString &line : fromOwn)
                if (notCarried.contains(panerecords::fieldNames({line}).first()))
                    wrong << QStringLiteral("not carried ") + line;
            // All wrong fields are collected and printed together, with the stage of the test,
            // since the caller only sees true or false.
            if (!wrong.isEmpty())
                qWarning().noquote() << where << ":" << wrong.join(QStringLiteral("; "));
            return wrong.isEmpty();
        };
        QVERIFY(check("after the sync"));
        // The send history arrives although the history setting was switched on only in the first
        // computer's store.
        QVERIFY(pane->sendHistory().contains("AT") && pane->sendHistory().contains("ATI"));
        QVERIFY(action(b, "acAutoReconnect")->isChecked());
        QVERIFY(!Access::session(b).restoreLastConnection);
        QCOMPARE(Access::quickSettings(b), ownQuick);
        QVERIFY(!Access::tabbedLayout(b));
        // The second computer's store holds what it took.
        QCOMPARE(store().value("LastTargetHost").toString(), sent.targetHost);
        QCOMPARE(store().value("LastTargetHosts").toStringList(), sent.targetHosts);
        QCOMPARE(store().value("LastSendChecksum").toInt(), sentFormat.SendChecksum);
        QCOMPARE(store().value("LastDtrOn").toBool(), own.dtrOn);

        // Its form shows what it took, and Start dials the first computer's host.
        QCOMPARE(pane->findChild<QComboBox *>("tcpClientHostBox")->currentText(), sent.targetHost);
        // Reads the form back into the record. A form field left at its old value would overwrite
        // what the sync brought, and the repeated check would show it.
        pane->updateSettings();
        QVERIFY(check("the form read"));
        action(b, "acMonStart")->trigger();
        QVERIFY(testsupport::waitUntil([&] { return peer.hasPendingConnections(); }, 10000));
        QVERIFY(check("after Start"));
    }

    // Out-of-range fields keep the local values; a font size 0 gives 12 points.
    void outOfRangeItem()
    {
        FakePrompts prompts;
        MainWindow w;
        Outcomes out;
        wireSeams(w, &out);
        QVERIFY(signIn(w));
        OtherComputer other(m_service.standin.baseAddress());
        QVERIFY(other.signIn());
        // Set to the same 2 that the snapshot below is built with, and expected unchanged at the
        // end.
        store().setValue("ValueL", 2);
        // The state to fall back on, taken before anything arrives from the cloud. The snapshot
        // starts as a copy of it, so only the members changed below differ.
        const SessionState before = w.currentSessionState();
        QJsonObject snap = SyncService::toSnapshot(before, "other", 2, false);
        snap = withSettings(snap, "connection", {{"conn_mode", 42}});
        // "serial" lies one level deeper than withSettings can merge; passing it there would drop
        // the other serial members. It is taken apart and put together by hand instead.
        QJsonObject settings = snap.value("settings").toObject();
        QJsonObject connection = settings.value("connection").toObject();
        QJsonObject serial = connection.value("serial").toObject();
        serial.insert("data_bits", 9);
        // Wrong in type rather than range: the number is given as a string and must not be
        // converted.
        serial.insert("baud_rate", "115200");
        connection.insert("serial", serial);
        settings.insert("connection", connection);
        snap.insert("settings", settings);
        snap = withSettings(snap, "display",
                            {{"display_buffer_size", 0},
                             {"auto_feed_interval", 3},
                             {"font", QJsonObject{{"family", "Nowhere Mono"}, {"point_size", 0}}},
                             {"local_echo", !before.localEcho}});
        snap = withSettings(snap, "behavior", {{"language", 7}});
        const int revision = other.write(snap);
        QVERIFY(revision > 0);
        // One revision behind the service, so Sync Now finds a change and asks. With the same
        // revision it would upload and never read the bad fields.
        store().setValue("AccountSyncRevision", revision - 1);

        answerBox(prompts, nullptr, "Use Cloud");
        action(w, "acAccountSyncNow")->trigger();
        QVERIFY(QTest::qWaitFor(
            [&] { return store().value("AccountSyncRevision").toInt() == revision; }));
        const SessionState after = Access::session(w);
        QCOMPARE(after.connMode, before.connMode);
        QCOMPARE(after.dataBits, before.dataBits);
        QCOMPARE(after.baudRate, before.baudRate);
        QCOMPARE(after.displayBufferSize, before.displayBufferSize);
        QCOMPARE(after.autoFeedInterval, before.autoFeedInterval);
        // The font is an exception: its size of 0 is replaced by 12 and not by the local size.
        QCOMPARE(after.font.pointSize(), 12);
        // The one valid change in the snapshot. Without it, an item rejected as a whole would pass
        // the comparisons of local values above.
        QCOMPARE(after.localEcho, !before.localEcho); // a field in range is taken
        QCOMPARE(store().value("ValueL").toInt(), 2);
    }

    // A sign-out while the fetch is out ends the sync, and the next Sync Now runs; an
    // expired token is renewed first; a dropped reply ends quietly with the client's notice.
    void interruptedSyncs()
    {
        FakePrompts prompts;
        MainWindow w;
        Outcomes out;
        wireSeams(w, &out);
        QVERIFY(signIn(w));
        OtherComputer other(m_service.standin.baseAddress());
        QVERIFY(other.signIn());
        // This computer last synced the service's present item.
        const auto align = [&] {
            const int revision = other.item().value("revision").toInt();
            store().setValue("AccountSyncRevision", revision);
            return revision;
        };

        // Signed out while the fetch is held at the service; its answer makes an upload due.
        m_service.overrideNext(kItemsPath, BodyKind::Json, 200,
                               {{"type", "sync"}, {"status", true}, {"items", QJsonArray()}}, 1500);
        qint64 mark = m_service.mark();
        action(w, "acAccountSyncNow")->trigger();
        // The sync has already left phase 0 when trigger() returns; the sign-out below depends on
        // that to interrupt it.
        QCOMPARE(w.syncCoordinator()->phase(), 1);
        action(w, "acAccountSignOut")->trigger();
        QVERIFY(waitFor(out, "signInExpired(Sign in has expired.,false)"));
        QCOMPARE(w.syncCoordinator()->phase(), 0);
        // No upload may follow a sign-out, even though the sync had been started while signed in.
        QCOMPARE(countOf(m_service.requestsSince(mark), "PUT", kItemPath), 0);
        QVERIFY(signIn(w));
        int revision = align();
        // Exactly one fetch and one new revision show that nothing of the interrupted sync is left
        // over.
        mark = m_service.mark();
        action(w, "acAccountSyncNow")->trigger();
        QVERIFY(QTest::qWaitFor(
            [&] { return store().value("AccountSyncRevision").toInt() == revision + 1; }));
        QCOMPARE(countOf(m_service.requestsSince(mark), "GET", kItemsPath), 1);

        // An access token about to run out is renewed before the fetch.
        AccountSession::instance()->clear();
        // With 20 seconds left, a token already counts as run out: the session has a refresh token
        // but isSignedIn() is false. The signIn helper waits for isSignedIn(), so it cannot be
        // used here.
        m_service.standin.service().setAccessLifetime(20);
        QVERIFY(!QTest::qWaitFor([] { return AccountSession::instance()->isSignedIn(); }, 1));
        NetworkServices::instance()->loginAccount(kEmail, kPassword, w.accountCid(), "Here",
                                                  Config::appVersion());
        QVERIFY(QTest::qWaitFor([] { return AccountSession::instance()->hasRefreshToken(); }));
        QVERIFY(!AccountSession::instance()->isSignedIn());
        // Has to be raised before the sync, or the renewed token would count as run out as well.
        m_service.standin.service().setAccessLifetime(3600);
        const int before = align();
        mark = m_service.mark();
        action(w, "acAccountSyncNow")->trigger();
        QVERIFY(QTest::qWaitFor(
            [&] { return store().value("AccountSyncRevision").toInt() == before + 1; }));
        QStringList paths;
        for (const standin::LogEntry &e : m_service.requestsSince(mark))
            paths << e.method + " " + e.path;
        // The first condition is needed because indexOf gives -1 for an absent entry, and -1 would
        // pass as earlier than the fetch.
        QVERIFY2(paths.indexOf("POST /api/v3/account/token/refresh") >= 0 &&
                     paths.indexOf("POST /api/v3/account/token/refresh") <
                         paths.indexOf("GET " + kItemsPath),
                 qPrintable(paths.join(", ")));

        // The fetch's connection closes unanswered: quiet end, the client's error notice.
        standin::CloudStandin::ReplyOverride drop;
        drop.path = kItemsPath;
        drop.drop = true;
        drop.count = 2;
        m_service.standin.overrideReply(drop);
        action(w, "acAccountSyncNow")->trigger();
        QVERIFY(idle(w));
        QCOMPARE(Access::noticeKind(w), MainWindow::NoticeError);
        // Searches the joined list, so "failed" is found with any message and either flag, at any
        // point of this test.
        QVERIFY(!out.events.join(",").contains("failed"));
        // Whatever is left of the override must go, or the next fetch could be dropped too.
        m_service.standin.clearReplyOverrides();
        mark = m_service.mark();
        action(w, "acAccountSyncNow")->trigger();
        // The renewed sync made before + 1 and the dropped one changed nothing, so this one ends
        // at before + 2.
        QVERIFY(QTest::qWaitFor(
            [&] { return store().value("AccountSyncRevision").toInt() == before + 2; }));
    }

    // Sign In, Device Name and Sign Out from the menu, read back in the request log.
    void accountCommands()
    {
        FakePrompts prompts;
        MainWindow w;
        Outcomes out;
        wireSeams(w, &out);
        // Not used until the end of the test, where the restore notices of two sign-ins are
        // counted.
        store().setValue("CloudConsoleAllowRelay", true);
        QVERIFY(action(w, "acAccountSignIn")->isVisible());
        QVERIFY(!action(w, "acAccountSignOut")->isVisible());
        QVERIFY(!action(w, "acAccountMe")->isEnabled());
        QCOMPARE(Access::labels(w).account->text(), QStringLiteral("Not signed in"));
        QCOMPARE(Access::labels(w).account->toolTip(), QStringLiteral("Click for recent messages"));

        qint64 mark = m_service.mark();
        // The login is waited for inside the answer, while the dialog is still open. Returning
        // straight after the click would close the dialog before the service had replied.
        prompts.answerDialog([](QDialog *d) {
            d->findChild<QLineEdit *>("loginEmail")->setText(kEmail);
            d->findChild<QLineEdit *>("loginPassword")->setText(kPassword);
            d->findChild<QPushButton *>("signInButton")->click();
            if (!QTest::qWaitFor([] { return AccountSession::instance()->isSignedIn(); }, 15000))
                QTest::qFail("the sign-in dialog never signed in", __FILE__, __LINE__);
            return int(QDialog::Accepted);
        });
        action(w, "acAccountSignIn")->trigger();
        QVERIFY(AccountSession::instance()->isSignedIn());
        // The sign-in triggers two requests of its own, the device binding and the quota. Each has
        // to appear once; a repeated one would make the wait time out.
        QVERIFY(QTest::qWaitFor([&] {
            return countOf(m_service.requestsSince(mark), "POST", "/api/v3/account/devices/bind") ==
                       1 &&
                   countOf(m_service.requestsSince(mark), "GET", "/api/v3/cloud/quota") == 1;
        }));
        const QJsonObject bind =
            bodiesOf(m_service.requestsSince(mark), "POST", "/api/v3/account/devices/bind").first();
        QCOMPARE(bind.value("cid").toString(), w.accountCid());
        QCOMPARE(bind.value("client_version").toString(), Config::appVersion());
        QCOMPARE(Access::labels(w).account->text(), QStringLiteral("Ann"));
        QVERIFY(!action(w, "acAccountSignIn")->isVisible());
        QVERIFY(action(w, "acAccountSignOut")->isVisible());
        QVERIFY(action(w, "acAccountMe")->isEnabled());
        QVERIFY(Access::labels(w).account->toolTip().endsWith("\nClick for recent messages"));

        // Device Name: saved and told to the service.
        mark = m_service.mark();
        QString placeholder;
        prompts.answerDialog([&placeholder](QDialog *d) {
            auto *edit = d->findChild<QLineEdit *>("deviceNameEdit");
            placeholder = d->objectName() + "|" + d->windowTitle() + "|" + edit->placeholderText() +
                          "|" + QString::number(edit->maxLength());
            // The surrounding spaces are there on purpose: "  Bench PC  " has to be stored and
            // sent as "Bench PC".
            edit->setText("  Bench PC  ");
            return int(QDialog::Accepted);
        });
        action(w, "acAccountDeviceName")->trigger();
        QVERIFY(placeholder.startsWith("deviceNameDialog|Device Name|"));
        QVERIFY(placeholder.endsWith("|64"));
        QCOMPARE(store().value("DeviceName").toString(), QStringLiteral("Bench PC"));
        QCOMPARE(Access::noticeText(w), QStringLiteral("Device name saved."));
        // Storing the name is immediate, but telling the service takes a request, hence the wait.
        // The first binding after the mark must already carry the new name.
        QVERIFY(QTest::qWaitFor([&] {
            const auto b =
                bodiesOf(m_service.requestsSince(mark), "POST", "/api/v3/account/devices/bind");
            return !b.isEmpty() && b.first().value("device_name") == "Bench PC";
        }));
        // Blank removes the name; the default shows as the placeholder.
        QString defaultShown;
        prompts.answerDialog([&defaultShown](QDialog *d) {
            auto *edit = d->findChild<QLineEdit *>("deviceNameEdit");
            defaultShown = edit->text() + "|" + edit->placeholderText();
            // Only spaces, so nothing is left after trimming. The key is then removed rather than
            // stored empty, which brings the default name back.
            edit->setText("   ");
            return int(QDialog::Accepted);
        });
        action(w, "acAccountDeviceName")->trigger();
        QVERIFY(!store().contains("DeviceName"));
        QVERIFY(defaultShown.startsWith("Bench PC|"));

        // Sign Out: shares and relays stopped first (the live console's, which holds none
        // yet), then the logout with both tokens.
        const QString refresh = AccountSession::instance()->refreshToken();
        mark = m_service.mark();
        out.events.clear();
        action(w, "acAccountSignOut")->trigger();
        // With no sync running, signing out causes no coordinator event, unlike in
        // interruptedSyncs, where it ends one with signInExpired.
        QVERIFY(out.events.isEmpty());
        QVERIFY(!AccountSession::instance()->isSignedIn());
        QVERIFY(QTest::qWaitFor([&] {
            return countOf(m_service.requestsSince(mark), "POST", "/api/v3/account/logout");
        }));
        QCOMPARE(bodiesOf(m_service.requestsSince(mark), "POST", "/api/v3/account/logout")
                     .first()
                     .value("refresh_token")
                     .toString(),
                 refresh);
        QCOMPARE(Access::labels(w).account->text(), QStringLiteral("Not signed in"));
        QVERIFY(action(w, "acAccountSignIn")->isVisible());

        // A new sign-in restores the console switches again, a refresh does not.
        QVERIFY(signIn(w));
        QCOMPARE(consoleRestores(w), 2);
        mark = m_service.mark();
        // Keeps the same access token but leaves it 10 seconds, so the session counts as run out
        // and a refresh is due without a new login.
        AccountSession::instance()->applyLoginResponse(
            {{"access_token", AccountSession::instance()->accessToken()}, {"expires_in", 10}});
        QVERIFY(AccountSession::instance()->requestTokenRefresh(w.accountCid()));
        QVERIFY(QTest::qWaitFor([] { return AccountSession::instance()->isSignedIn(); }));
        // Still 2: the session became signed in again through the refresh, and that is not treated
        // as a new sign-in.
        QCOMPARE(consoleRestores(w), 2);
    }

    // My Account's reply path, the flag set as its command sets it: the information box
    // (escaped, "Loading…" before the figures, figures beyond 2^31, Top Up) and a refusal.
    void myAccount()
    {
        FakePrompts prompts;
        MainWindow w;
        Outcomes out;
        wireSeams(w, &out);
        QVERIFY(signIn(w));
        // The binding and figures the sign-in asked for are in before My Account.
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        QVERIFY(AccountSession::instance()->quotaKnown());

        // The figures are known: three rows with the sizes.
        QString text;
        QString topUp;
        // The click on Top Up happens inside the answer, and the box's own result is handed back,
        // so the window sees the button as a user would press it.
        prompts.answerDialog([&text](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            text = box->windowTitle() + "|" + box->text();
            for (QAbstractButton *b : box->buttons())
                if (b->text() == "Top Up Traffic")
                    b->click();
            return box->result();
        });
        // In place before the command runs, so that the address opened by Top Up is caught here.
        OpenedUrls catcher;
        action(w, "acAccountMe")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !text.isEmpty(); }));
        QVERIFY2(text.startsWith("My Account|<table><tr><td align=right>Email:</td><td>" + kEmail),
                 qPrintable(text));
        QVERIFY(text.contains("Monitor this month:"));
        QVERIFY(!w.accountInfoRequested());
        QCOMPARE(catcher.urls, QStringList{m_service.standin.baseAddress() + "/telemetry/traffic"});

        // Figures beyond 2^31 as the traffic reply brings them.
        w.updateQuota({{"up", QJsonObject{{"used", 5368709120.0}, {"free_limit", 6442450944.0}}},
                       {"down", QJsonObject{{"used", 1536}, {"free_limit", 2147483648.0}}},
                       {"purchased_bytes", 3221225472.0}});
        text.clear();
        prompts.answerDialog([&text](QDialog *d) {
            text = qobject_cast<QMessageBox *>(d)->text();
            return int(QDialog::Accepted);
        });
        // The flag is what turns an account reply into a box; it is used up by one reply and has
        // to be set again for the next. The box is answered within updateAccount, so the text is
        // there right after the call.
        w.setAccountInfoRequested(true);
        w.updateAccount({{"type", "account"}, {"status", true}, {"user", QJsonObject()}});
        QVERIFY(text.contains("<td align=right>Monitor this month:</td><td>5.0 GB / 6.0 GB</td>"));
        QVERIFY(text.contains("<td align=right>Send this month:</td><td>1.5 KB / 2.0 GB</td>"));
        QVERIFY(text.contains("<td align=right>Top-up balance:</td><td>3.0 GB</td>"));

        // Before the figures: one row "Loading…"; a user name with markup shows as typed.
        AccountSession::instance()->clearQuota();
        text.clear();
        prompts.answerDialog([&text](QDialog *d) {
            text = qobject_cast<QMessageBox *>(d)->text();
            return int(QDialog::Accepted);
        });
        w.setAccountInfoRequested(true);
        w.updateAccount({{"type", "account"},
                         {"status", true},
                         {"user", QJsonObject{{"email", "a&b@example.org"},
                                              {"username", "<Ann>"},
                                              {"confirmed", false}}}});
        QVERIFY(text.contains("<td>a&amp;b@example.org</td>"));
        QVERIFY(text.contains("<td>&lt;Ann&gt;</td>"));
        QVERIFY(text.contains("<td>Pending review</td>"));
        QVERIFY(text.contains("<td align=right>Cloud traffic:</td><td>Loading…</td>"));

        // A refusal while asked: the warning box with the default text.
        text.clear();
        answerBox(prompts, &text, "OK");
        w.setAccountInfoRequested(true);
        // The reply has no description, so the default text is used. The box has no informative
        // text either, which is why the expected string ends with a bar.
        w.updateAccount({{"type", "account"}, {"status", false}, {"code", "unauthorized"}});
        QCOMPARE(text, QStringLiteral("My Account|Request failed.|"));
        QVERIFY(!w.accountInfoRequested());
    }

    // Refusals not asked for, and the failures of each domain.
    void accountReplies_data()
    {
        // Rows with an empty domain send the reply to updateAccount; the others leave it empty and
        // report a network failure. An empty notice means that nothing may be shown.
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("domain"); // a network failure instead when not empty
        QTest::addColumn<QString>("notice");
        QTest::newRow("device binding refused")
            << QJsonObject{{"type", "account"}, {"status", false}, {"code", "device_limit"}}
            << QString() << "Device binding failed.";
        QTest::newRow("device binding refused with a description")
            << QJsonObject{{"type", "account"},
                           {"status", false},
                           {"code", "device_limit"},
                           {"description", "Too many computers."}}
            << QString() << "Too many computers.";
        // This row and the next differ from a device refusal by letter case alone, in the code or
        // in the type, and must be ignored.
        QTest::newRow("capitals are not a device code")
            << QJsonObject{{"type", "account"}, {"status", false}, {"code", "DEVICE_limit"}}
            << QString() << QString();
        QTest::newRow("another type")
            << QJsonObject{{"type", "Account"}, {"status", false}, {"code", "device_limit"}}
            << QString() << QString();
        QTest::newRow("account failure") << QJsonObject() << "account"
                                         << "Lost.";
        QTest::newRow("sync failure") << QJsonObject() << "sync"
                                      << "Lost.";
        // Console and relay failures are not shown as an account notice, so the message "Lost."
        // must not appear.
        QTest::newRow("console failure") << QJsonObject() << "console" << QString();
        QTest::newRow("relay failure") << QJsonObject() << "relay" << QString();
    }

    void accountReplies()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(QString, domain);
        QFETCH(QString, notice);
        FakePrompts prompts;
        MainWindow w;
        w.clearStatusNotice();
        // Stays set for the network failures, where account and sync errors have to withdraw the
        // request. The reply rows switch it off again, as they test refusals nobody asked for.
        w.setAccountInfoRequested(true);
        if (domain.isEmpty()) {
            w.setAccountInfoRequested(false);
            w.updateAccount(reply);
        } else {
            w.updateNetworkError(domain, "Lost.", "detail");
        }
        QCOMPARE(Access::noticeText(w), notice);
        if (!notice.isEmpty())
            QCOMPARE(Access::noticeKind(w), MainWindow::NoticeError);
        if (domain == "account" || domain == "sync")
            QVERIFY(!w.accountInfoRequested());
        // None of these cases may open a dialog; the status notice is the only output.
        QCOMPARE(prompts.calls().size(), 0);
    }

    // While the account dialog is the active modal window it shows account failures
    // itself; sync failures still reach the notice.
    void accountFailureWhileDialogOpen()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Declared after the window, so it is destroyed first and removes itself from its parent,
        // which then does not delete an object on the stack.
        AccountDialog dialog(&w);
        // Modality takes effect when a widget is shown, so it is set before show(). show() is used
        // instead of exec() so that the test goes on while the dialog is open.
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        QVERIFY(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &dialog; }));
        w.clearStatusNotice();
        w.updateNetworkError("account", "Lost.", "detail");
        QCOMPARE(Access::noticeText(w), QString());
        w.updateNetworkError("sync", "Gone.", "detail");
        QCOMPARE(Access::noticeText(w), QStringLiteral("Gone."));
        dialog.hide();
    }

    // Success and deferral notices: an automatic success clears "Syncing..." only while it
    // is on screen.
    void syncNotices()
    {
        MainWindow w;
        Outcomes out;
        wireSeams(w, &out);
        // The handlers are called directly, without a service or a sign-in, so each order of
        // events is exact. The argument of onSyncSucceeded is true for a manual sync.
        w.onSyncBegan();
        w.onSyncSucceeded(false);
        QCOMPARE(Access::noticeText(w), QString());
        // The automatic success leaves no text on screen but is still entered in the history.
        QCOMPARE(w.noticeHistory().last().text, QStringLiteral("Settings synced"));

        w.onSyncBegan();
        // Replaces the text on screen between start and success, so the success must leave it
        // alone.
        w.showStatusNotice("Port opened", MainWindow::NoticeInfo, 0);
        w.onSyncSucceeded(false);
        QCOMPARE(Access::noticeText(w), QStringLiteral("Port opened"));

        w.onSyncSucceeded(true);
        QCOMPARE(Access::noticeText(w), QStringLiteral("Settings synced"));
        QCOMPARE(Access::timers(w).notice->interval(), 3000);

        // An unreadable time is treated the same as no time at all, as the second half shows.
        store().setValue("AccountLastSyncAt", "not a time");
        QCOMPARE(w.lastSyncSummary(), QStringLiteral("Not synced yet"));
        store().remove("AccountLastSyncAt");
        QCOMPARE(w.lastSyncSummary(), QStringLiteral("Not synced yet"));
    }

    // The account menu: headline, history rows newest first with their times, colours and
    // tips, at most eight rows high, the actions, and Clear Message History.
    void accountMenu()
    {
        FakePrompts prompts;
        MainWindow w;
        w.resize(1000, 400);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QLabel *label = Access::labels(w).account;

        // What one opening of the menu showed. It is copied because the menu's widgets are looked
        // at only while the answer runs.
        struct Seen
        {
            QString headline;
            QStringList labels;
            QStringList actions;
            // -1 tells a menu without a history list from one whose list has no rows.
            int rows = -1;
            int height = -1;
            int rowHeight = -1;
            int frame = 0;
            QStringList columns;
            QStringList tips;
            QStringList colours;
            QSize hint;
        };
        // Builds the answer for one menu: it records the contents in seen and returns the action
        // whose text is choose. The Seen object is used through its pointer and must exist until
        // the click.
        const auto look = [](Seen *seen, const QString &choose) {
            return [seen, choose](QMenu *menu) -> QAction * {
                seen->hint = menu->sizeHint();
                for (QLabel *l : menu->findChildren<QLabel *>()) {
                    if (l->objectName() == "accountHeadline")
                        seen->headline = l->text();
                    else
                        seen->labels << l->text() + (l->isEnabled() ? "" : " (off)");
                }
                QAction *chosen = nullptr;
                for (QAction *a : menu->actions()) {
                    // Widget actions are left out here, as their labels have been recorded above;
                    // hidden actions are skipped, so the list shows what a user could pick.
                    if (a->isSeparator())
                        seen->actions << "-";
                    else if (!qobject_cast<QWidgetAction *>(a) && a->isVisible())
                        seen->actions << a->text();
                    if (a->text() == choose)
                        chosen = a;
                }
                if (auto *list = menu->findChild<QTreeWidget *>("noticeHistory")) {
                    seen->rows = list->topLevelItemCount();
                    seen->height = list->height();
                    seen->rowHeight = list->sizeHintForRow(0);
                    seen->frame = list->frameWidth();
                    for (int i = 0; i < list->topLevelItemCount(); ++i) {
                        QTreeWidgetItem *item = list->topLevelItem(i);
                        seen->columns << item->text(0) + " " + item->text(1);
                        seen->tips << item->toolTip(1);
                        // A brush without a style still reports a colour, black. The "-" marks
                        // such a row as having no colour of its own.
                        seen->colours
                            << item->foreground(1).color().name() +
                                   (item->foreground(1).style() == Qt::NoBrush ? "-" : "");
                    }
                }
                return chosen;
            };
        };

        // Signed out, no messages.
        Seen empty;
        prompts.answerMenu(look(&empty, QString()));
        click(w, Access::labels(w).account);
        QCOMPARE(empty.headline, QStringLiteral("<b>Not signed in</b>"));
        QCOMPARE(empty.labels, (QStringList{"Recent messages (off)", "No messages yet"}));
        QCOMPARE(empty.actions,
                 (QStringList{"-", "Sync Now", "My Account", "Sign In...", "Delete Account..."}));
        QCOMPARE(empty.rows, -1);
        // The menu opens upwards: its lower right corner meets the label's upper right corner, so
        // its position is that point minus the menu's width and height.
        const QPoint corner = label->mapToGlobal(QPoint(label->width(), 0));
        QCOMPARE(prompts.calls().last().at,
                 corner - QPoint(empty.hint.width(), empty.hint.height()));
        QCOMPARE(prompts.calls().last().text, QStringLiteral("accountStatusMenu"));

        // Signed in as a name with markup; three notices: three rows, three rows high.
        AccountSession::instance()->applyLoginResponse(
            {{"access_token", "t"},
             {"expires_in", 3600},
             {"user", QJsonObject{{"username", "<i>Ann</i> & co"}}}});
        w.showStatusNotice("first", MainWindow::NoticeInfo);
        w.showStatusNotice("careful", MainWindow::NoticeWarning);
        w.showStatusNotice("broken", MainWindow::NoticeError, -1, "the detail");
        Seen three;
        prompts.answerMenu(look(&three, QString()));
        click(w, Access::labels(w).account);
        QCOMPARE(three.headline, "<b>&lt;i&gt;Ann&lt;/i&gt; &amp; co</b><br>Not synced yet");
        QCOMPARE(three.rows, 3);
        // Three full rows plus the frame at top and bottom, so no scrolling is needed and no empty
        // space is left.
        QCOMPARE(three.height, 3 * three.rowHeight + 2 * three.frame);
        const QString now = QTime::currentTime().toString("HH:mm");
        QCOMPARE(three.columns.first(), now + " broken");
        QCOMPARE(three.tips, (QStringList{"broken\nthe detail", "careful", "first"}));
        QCOMPARE(three.colours.mid(0, 2), (QStringList{"#d32f2f", "#b26a00"}));
        QVERIFY(three.colours.at(2).endsWith("-"));
        QCOMPARE(three.actions, (QStringList{"-", "Sync Now", "My Account", "Sign Out",
                                             "Delete Account...", "-", "Clear Message History"}));

        // Twelve notices, one of yesterday: eight rows high, the old one with its date.
        const_cast<QList<MainWindow::StatusNotice> &>(w.noticeHistory()).clear();
        w.appendNoticeHistory("old", MainWindow::NoticeInfo, QString());
        auto &history = const_cast<QList<MainWindow::StatusNotice> &>(w.noticeHistory());
        // The only entry at this moment, so first() is the old one. New notices are appended
        // behind it, while the menu lists them the other way round.
        history.first().at = QDateTime(QDate::currentDate().addDays(-1), QTime(23, 59));
        // Adds 1 to 11, which makes twelve with the old one and puts "11" at the top of the menu.
        for (int i = 1; i < 12; ++i)
            w.appendNoticeHistory(QString::number(i), MainWindow::NoticeInfo, QString());
        Seen twelve;
        prompts.answerMenu(look(&twelve, "Clear Message History"));
        click(w, Access::labels(w).account);
        QCOMPARE(twelve.rows, 12);
        QCOMPARE(twelve.height, 8 * twelve.rowHeight + 2 * twelve.frame);
        // An entry of another day shows its date before the time, "MM-dd HH:mm", while those of
        // today show only the time.
        QCOMPARE(twelve.columns.last(),
                 QDate::currentDate().addDays(-1).toString("MM-dd") + " 23:59 old");
        QCOMPARE(twelve.columns.first(), now + " 11");
        // Clear empties the history; the notice on screen stays.
        QVERIFY(w.noticeHistory().isEmpty());
        QCOMPARE(Access::noticeText(w), QStringLiteral("broken"));
    }

    // The Live Sync menu: no headline without an active channel; two bridges and a share give
    // one Bridges and one Manage Guest Shares entry; the entries run their commands.
    void liveSyncMenu()
    {
        FakePrompts prompts;
        MainWindow w;
        w.resize(1000, 400);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        LiveServiceInfo service;
        BridgeManager bridges;
        // Both seams read the local objects at each call, so changing service later in the test is
        // enough for the next menu to show it.
        w.onlineSeams().liveServices = [&service] { return service; };
        w.onlineSeams().bridgeManager = [&bridges] { return &bridges; };
        int guestShares = 0;
        connect(action(w, "acCloudShareGuest"), &QAction::triggered, &w, [&] { ++guestShares; });

        // Lists the menu in order, with "-" for a separator and the label's text, markup included,
        // for a widget action such as the headline.
        const auto entries = [](QMenu *menu) {
            QStringList list;
            for (QAction *a : menu->actions()) {
                if (a->isSeparator())
                    list << "-";
                else if (auto *widget = qobject_cast<QWidgetAction *>(a))
                    list << qobject_cast<QLabel *>(widget->defaultWidget())->text();
                else
                    list << a->text();
            }
            return list;
        };
        QStringList seen;
        QSize hint;
        // A chosen entry is triggered as a real menu triggers it.
        prompts.answerMenu([&](QMenu *menu) {
            seen = entries(menu);
            hint = menu->sizeHint();
            for (QAction *a : menu->actions())
                if (a->text() == "RFC 2217 Server...") {
                    a->trigger();
                    return a;
                }
            // The cast gives both returns the same type, which the lambda's deduced return type
            // requires.
            return static_cast<QAction *>(nullptr);
        });
        click(w, Access::labels(w).liveSync);
        const QStringList fixed{"RFC 2217 Server...", "Remote Serial Port to Local TCP Server…",
                                "Live Console", "Live Relay", "Live Share..."};
        QCOMPARE(seen, fixed);
        // The entry runs the quick share, which finds pane 1 without a serial port.
        QCOMPARE(prompts.calls().size(), 2);
        QCOMPARE(prompts.calls().last().title, QString("RFC 2217 Server"));
        QLabel *label = Access::labels(w).liveSync;
        QCOMPARE(prompts.calls().first().at, label->mapToGlobal(QPoint(label->width(), 0)) -
                                                 QPoint(hint.width(), hint.height()));

        // A waiting bridge listener on pane 1 and a waiting guest share whose port name
        // carries markup.
        bridges.setPorts(w.livePortWidgets());
        BridgeConfig listener;
        listener.portA = 0;
        // No second pane takes part: the other end of this bridge is the built-in TCP listener.
        listener.portB = -1;
        listener.useBuiltinListener = true;
        {
            // Borrows a free port from the system. The probe is closed at the end of the block,
            // before addLink opens its own listener on that port.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            listener.listenPort = probe.serverPort();
        }
        QString reason;
        QVERIFY2(bridges.addLink(listener, &reason), qPrintable(reason));
        const QString port = QString::number(listener.listenPort);
        const QString paneName = w.livePortWidgets().first()->settings().name.toHtmlEscaped();
        service.present = true;
        LiveShareInfo share;
        share.portName = "<COM3>";
        share.inviteCode = "AB12";
        service.shares = {share};
        prompts.answerMenu([&](QMenu *menu) {
            seen = entries(menu);
            // Triggers "Live Share..." to show that the entry runs acCloudShareGuest. It is done
            // once in this test, so the counter ends at 1.
            for (QAction *a : menu->actions())
                if (a->text() == "Live Share...")
                    a->trigger();
            return static_cast<QAction *>(nullptr);
        });
        click(w, Access::labels(w).liveSync);
        // One bridge and one share make ×2 in the headline, with a line for each. The two
        // management entries and a separator come next, then the same fixed entries as before; the
        // port name is escaped.
        const QStringList expected =
            QStringList{"<b>Shared ×2</b><br>TCP :" + port + " · " + paneName +
                            " · waiting for a client<br>Live Share · &lt;COM3&gt; · AB12 · "
                            "waiting for a guest",
                        "Bridges...", "Manage Guest Shares…", "-"} +
            fixed;
        QCOMPARE(seen, expected);
        QCOMPARE(guestShares, 1);
    }
};

// The moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
PELORIN_TEST_MAIN(TestMainWindowSync)
#include "tst_mainwindow_sync.moc"
