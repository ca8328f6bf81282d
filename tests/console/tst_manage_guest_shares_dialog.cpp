#include "console/manage_guest_shares_dialog.h"

#include "console_fakes.h"

#include "../cloud/cloud_fixture.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"
#include "platform/secret_store.h"
#include "support/test_support.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <ctime>

using namespace consoletest;

// The account-wide list of guest shares: device rows and share rows built from the
// service's overview, the status line for every answer, the selection across refreshes,
// Stop Sharing and Copy Code, and the two timers. Overview answers are handed to the
// service's slot (the privacy consent is withheld, so no request leaves and no transport
// failure races them; the service's outbound tap still sees every request); the last test
// lists and stops real shares of two computers at the stand-in.
class TestManageSharesDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<cloudtest::Service> m_cloud;
    QTemporaryDir m_dir;
    std::unique_ptr<AccountSession> m_account;
    std::unique_ptr<CloudConsoleService> m_service;
    std::unique_ptr<FakePort> m_port;
    Outbound m_out;

    static constexpr const char *kOwn = "5f3a1c20-1b2e-0001-a099-0123456789ab";
    static constexpr const char *kOther = "77aa0000-1b2e-0002-a099-0123456789ab";

    CloudConsoleService &service(bool signedIn = true, const QString &cid = kOwn)
    {
        m_service.reset();
        m_account = std::make_unique<AccountSession>(
            std::make_unique<FileSecretStore>(m_dir.filePath("settings.ini")));
        if (signedIn) {
            // A sign-in is taken only with the consent; the requests then stay home without.
            cloudtest::setConsent(true);
            m_account->applyLoginResponse({{"status", true},
                                           {"access_token", "tok"},
                                           {"refresh_token", "refresh"},
                                           {"expires_in", 3600.0}});
            cloudtest::setConsent(false);
        }
        m_service = std::make_unique<CloudConsoleService>();
        m_service->setAccountSession(m_account.get());
        m_service->setCid(cid);
        m_port = std::make_unique<FakePort>("ser-0");
        m_service->setPortListProvider([this] { return QList<ConsolePort *>{m_port.get()}; });
        m_out.clear();
        m_out.attach(*m_service);
        return *m_service;
    }

    static QJsonObject share(const QString &id, const QString &cid, const QString &deviceName,
                             const QString &portName, const QJsonObject &extra = {})
    {
        QJsonObject object{{"share_id", id},
                           {"code", "CODE-" + id},
                           {"cid", cid},
                           {"device_name", deviceName},
                           {"port_key", "key-" + id},
                           {"port_name", portName},
                           {"label", "label of " + id}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            object.insert(it.key(), it.value());
        return object;
    }

    void answer(const QJsonArray &shares, const QJsonArray &revoked = {})
    {
        m_service->onRelayShareOverviewResponse(
            {{"type", "relay"}, {"status", true}, {"shares", shares}, {"revoked", revoked}});
    }

    static QTreeWidget *tree(QDialog &d) { return d.findChild<QTreeWidget *>("tree"); }
    static QString status(QDialog &d) { return d.findChild<QLabel *>("statusLabel")->text(); }
    static QPushButton *button(QDialog &d, const char *name)
    {
        return d.findChild<QPushButton *>(name);
    }
    static QTimer *timer(QDialog &d, const char *name) { return d.findChild<QTimer *>(name); }
    // Stop Sharing and Copy Code, enabled or not.
    static QList<bool> buttons(QDialog &d)
    {
        return {button(d, "stopButton")->isEnabled(), button(d, "copyButton")->isEnabled()};
    }
    static QString currentId(QDialog &d)
    {
        const QTreeWidgetItem *item = tree(d)->currentItem();
        return item ? item->data(0, 257).toString() : QString("(none)");
    }
    static void fire(QTimer *t) { QMetaObject::invokeMethod(t, "timeout"); }

    // The tree as text: a device row as "name [tool tip]" (with "selectable" when it could
    // be), its share rows as "  port [tool tip] | code | guest | expires | id".
    static QStringList describe(QDialog &d)
    {
        QStringList lines;
        QTreeWidget *t = tree(d);
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *device = t->topLevelItem(i);
            QString line = device->text(0) + " [" + device->toolTip(0) + "]";
            if (device->flags() & Qt::ItemIsSelectable)
                line += " selectable";
            if (!device->isExpanded())
                line += " collapsed";
            lines << line;
            for (int j = 0; j < device->childCount(); ++j) {
                const QTreeWidgetItem *row = device->child(j);
                lines << QString("  %1 [%2] | %3 | %4 | %5 | %6")
                             .arg(row->text(0), row->toolTip(0), row->text(1), row->text(2),
                                  row->text(3), row->data(0, 257).toString());
            }
        }
        return lines;
    }

    void select(QDialog &d, const QString &shareId)
    {
        QTreeWidget *t = tree(d);
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            for (int j = 0; j < t->topLevelItem(i)->childCount(); ++j)
                if (t->topLevelItem(i)->child(j)->data(0, 257).toString() == shareId)
                    t->setCurrentItem(t->topLevelItem(i)->child(j));
    }

    QJsonObject request(const QString &method, const QString &path, const QString &token,
                        const QJsonObject &body = {})
    {
        QNetworkAccessManager nam;
        QNetworkRequest r(QUrl(m_cloud->url(path)));
        r.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!token.isEmpty())
            r.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply *reply = method == "POST" ? nam.post(r, QJsonDocument(body).toJson())
                                                : nam.sendCustomRequest(r, method.toUtf8());
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
            qWarning() << "no answer from" << path;
        const QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return json;
    }

private slots:
    void initTestCase()
    {
        // Expiry times are shown as local time: the table's times are read in UTC.
        qputenv("TZ", "UTC");
        tzset();
        qputenv("VYN_HOST", "http://127.0.0.1:1");
        cloudtest::keepOffTheUsersKeyring();
        m_cloud = std::make_unique<cloudtest::Service>();
        QVERIFY(m_cloud->start());
        qputenv("VYN_HOST", "http://127.0.0.1:1");
    }

    void init() { cloudtest::setConsent(false); }

    void cleanup()
    {
        m_service.reset();
        m_account.reset();
    }

    // Rows from one list: grouping by computer in first-seen order, the device names,
    // "(this computer)", the port, code, guest and expiry cells, and the share id under
    // role 257.
    void rows_data()
    {
        QTest::addColumn<QString>("own"); // the service's device id
        QTest::addColumn<QJsonArray>("list");
        QTest::addColumn<QStringList>("expected");
        const QString own = kOwn;
        const QString other = kOther;
        QTest::newRow("two computers, grouped in list order")
            << own
            << QJsonArray{share("a", own, "Lab", "COM3"), share("b", other, "Rig", "COM7"),
                          share("c", own, "Lab", "COM4")}
            << QStringList{"Lab (this computer) [" + own + "]",
                           "  COM3 [label of a] | CODE-a | waiting |  | a",
                           "  COM4 [label of c] | CODE-c | waiting |  | c", "Rig [" + other + "]",
                           "  COM7 [label of b] | CODE-b | waiting |  | b"};
        QTest::newRow("nameless computers go by their id")
            << own << QJsonArray{share("a", other, "", "COM1"), share("b", own, "", "COM2")}
            << QStringList{other + " [" + other + "]",
                           "  COM1 [label of a] | CODE-a | waiting |  | a",
                           own + " (this computer) [" + own + "]",
                           "  COM2 [label of b] | CODE-b | waiting |  | b"};
        QTest::newRow("no device id of its own: no computer is this one")
            << QString() << QJsonArray{share("a", "", "", "COM1"), share("b", other, "Rig", "COM2")}
            << QStringList{" []", "  COM1 [label of a] | CODE-a | waiting |  | a",
                           "Rig [" + other + "]", "  COM2 [label of b] | CODE-b | waiting |  | b"};
        QTest::newRow("guests: relay guest first, then the browsers")
            << own
            << QJsonArray{share("a", other, "Rig", "COM1",
                                {{"guest", QJsonObject{{"name", "Ann"}, {"since", 5.0}}},
                                 {"web_guests", QJsonArray{QJsonObject{{"name", "Bob"}},
                                                           QJsonObject{{"name", "Cy"}}}}}),
                          share("b", other, "Rig", "COM2",
                                {{"web_guests", QJsonArray{QJsonObject{{"name", "Bob"}}}}}),
                          share("c", other, "Rig", "COM3",
                                {{"guest", QJsonObject{{"name", "Ann"}}}})}
            << QStringList{"Rig [" + other + "]",
                           "  COM1 [label of a] | CODE-a | Ann, Bob (browser), Cy (browser) |  | a",
                           "  COM2 [label of b] | CODE-b | Bob (browser) |  | b",
                           "  COM3 [label of c] | CODE-c | Ann |  | c"};
        QTest::newRow("port key without a port name; expiry as local time")
            << own
            << QJsonArray{share("a", own, "Lab", "", {{"expires_at", 1700000000000.0}}),
                          share("b", own, "Lab", "COM2", {{"expires_at", 0.0}}),
                          share("c", own, "Lab", "COM3", {{"expires_at", -5.0}})}
            << QStringList{"Lab (this computer) [" + own + "]",
                           "  key-a [label of a] | CODE-a | waiting | 11-14 22:13 | a",
                           "  COM2 [label of b] | CODE-b | waiting |  | b",
                           "  COM3 [label of c] | CODE-c | waiting |  | c"};
    }

    void rows()
    {
        QFETCH(QString, own);
        QFETCH(QJsonArray, list);
        QFETCH(QStringList, expected);
        service(true, own);
        ManageGuestSharesDialog dialog(m_service.get());
        answer(list);
        QCOMPARE(describe(dialog), expected);
        QCOMPARE(status(dialog), QString());
        // Nothing is selected by a new list.
        QCOMPARE(buttons(dialog), (QList<bool>{false, false}));
    }

    // The status line after each kind of answer; failures keep the last list on screen.
    void statusTexts_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QJsonObject>("reply"); // empty: only the refresh of a signed-out dialog
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("rowsAfter"); // device rows after the answer
        const QJsonObject ok{{"type", "relay"}, {"status", true}};
        auto with = [ok](const QJsonArray &shares, const QJsonArray &revoked) {
            QJsonObject o = ok;
            o.insert("shares", shares);
            o.insert("revoked", revoked);
            return o;
        };
        auto ended = [](const QString &name, const QString &key, const QString &reason) {
            return QJsonObject{
                {"share_id", "z"}, {"port_name", name}, {"port_key", key}, {"reason", reason}};
        };
        QTest::newRow("a list") << true << with({share("a", kOther, "Rig", "COM1")}, {})
                                << QString() << 1;
        QTest::newRow("nothing, nothing ended")
            << true << with({}, {}) << "Nothing is shared right now." << 0;
        QTest::newRow("ended after wrong passcodes, by its port key")
            << true << with({}, {ended("", "ser-0", "too_many_attempts")})
            << "ser-0: the share ended (too many wrong passcodes)." << 0;
        QTest::newRow("ended by a restart, first entry counts")
            << true
            << with({}, {ended("COM3", "ser-0", "stale"), ended("COM4", "ser-1", "revoked")})
            << "COM3: the share ended (the computer restarted)." << 0;
        QTest::newRow("an unknown reason stands as it is")
            << true << with({}, {ended("COM3", "ser-0", "device_unbound")})
            << "COM3: the share ended (device_unbound)." << 0;
        QTest::newRow("an empty reason stays empty")
            << true << with({}, {ended("COM3", "ser-0", "")}) << "COM3: the share ended ()." << 0;
        QTest::newRow("failure with a description")
            << true
            << QJsonObject{{"type", "relay"},
                           {"status", false},
                           {"code", "forbidden"},
                           {"description", "Not yours."}}
            << "Could not load the share list: Not yours." << 2;
        QTest::newRow("failure with a code only")
            << true << QJsonObject{{"type", "relay"}, {"status", false}, {"code", "forbidden"}}
            << "Could not load the share list: forbidden" << 2;
        QTest::newRow("signed out meanwhile")
            << false << QJsonObject()
            << "Could not load the share list: Sign in to see your shares." << 2;
    }

    void statusTexts()
    {
        QFETCH(bool, signedIn);
        QFETCH(QJsonObject, reply);
        QFETCH(QString, expected);
        QFETCH(int, rowsAfter);
        service(true);
        ManageGuestSharesDialog dialog(m_service.get());
        answer({share("a", kOwn, "Lab", "COM1"), share("b", kOther, "Rig", "COM2")});
        QCOMPARE(tree(dialog)->topLevelItemCount(), 2);
        const QStringList before = describe(dialog);
        if (!signedIn)
            m_account->clear();
        button(dialog, "refreshButton")->click();
        QVERIFY(!button(dialog, "refreshButton")->isEnabled() || !signedIn);
        if (!reply.isEmpty())
            m_service->onRelayShareOverviewResponse(reply);
        QCOMPARE(status(dialog), expected);
        QCOMPARE(tree(dialog)->topLevelItemCount(), rowsAfter);
        if (rowsAfter == 2)
            QCOMPARE(describe(dialog), before);
        QVERIFY(button(dialog, "refreshButton")->isEnabled());
    }

    // Opened: one request, "Loading…", every button off, the 10 s timer running. "Loading…"
    // shows only while no list is held; each refresh asks once and waits for its answer.
    void lifecycle()
    {
        service(true);
        ManageGuestSharesDialog dialog(m_service.get());
        QCOMPARE(dialog.windowTitle(), QString("Manage Guest Shares"));
        QCOMPARE(m_out.count("shareall"), 1);
        QCOMPARE(status(dialog), QString("Loading\u2026"));
        QVERIFY(!button(dialog, "refreshButton")->isEnabled());
        QCOMPARE(buttons(dialog), (QList<bool>{false, false}));
        QVERIFY(timer(dialog, "refreshTimer")->isActive());
        QCOMPARE(timer(dialog, "refreshTimer")->interval(), 10000);
        QVERIFY(!timer(dialog, "refreshTimer")->isSingleShot());
        QVERIFY(!timer(dialog, "settleTimer")->isActive());

        // An empty list and its text: the next refresh shows "Loading…" again.
        answer({});
        QVERIFY(button(dialog, "refreshButton")->isEnabled());
        QCOMPARE(status(dialog), QString("Nothing is shared right now."));
        fire(timer(dialog, "refreshTimer"));
        QCOMPARE(m_out.count("shareall"), 2);
        QCOMPARE(status(dialog), QString("Loading\u2026"));
        QVERIFY(!button(dialog, "refreshButton")->isEnabled());

        // With a list held the status line keeps its text through a refresh.
        answer({share("a", kOther, "Rig", "COM1")});
        select(dialog, "a");
        button(dialog, "copyButton")->click();
        QCOMPARE(status(dialog), QString("Code copied."));
        button(dialog, "refreshButton")->click();
        QCOMPARE(m_out.count("shareall"), 3);
        QCOMPARE(status(dialog), QString("Code copied."));
        QVERIFY(!button(dialog, "refreshButton")->isEnabled());
    }

    // The selected share stays selected across refreshes while it is listed, by its id
    // under role 257; a device row never counts as a selection.
    void selectionAcrossRefreshes_data()
    {
        QTest::addColumn<QJsonArray>("next");
        QTest::addColumn<QString>("current"); // "(none)": no current row
        const QJsonObject a = share("a", kOwn, "Lab", "COM1");
        const QJsonObject b = share("b", kOther, "Rig", "COM2");
        const QJsonObject c = share("c", kOther, "Rig", "COM3");
        QJsonObject bWithGuest = b;
        bWithGuest.insert("guest", QJsonObject{{"name", "Ann"}});
        QTest::newRow("the same list") << QJsonArray{a, b, c} << "b";
        QTest::newRow("reordered, its computer first") << QJsonArray{c, b, a} << "b";
        QTest::newRow("its guest changed") << QJsonArray{a, bWithGuest, c} << "b";
        QTest::newRow("no longer listed") << QJsonArray{a, c} << "(none)";
        QTest::newRow("nothing listed") << QJsonArray{} << "(none)";
    }

    void selectionAcrossRefreshes()
    {
        QFETCH(QJsonArray, next);
        QFETCH(QString, current);
        service(true);
        ManageGuestSharesDialog dialog(m_service.get());
        answer({share("a", kOwn, "Lab", "COM1"), share("b", kOther, "Rig", "COM2"),
                share("c", kOther, "Rig", "COM3")});
        select(dialog, "b");
        QCOMPARE(buttons(dialog), (QList<bool>{true, true}));
        fire(timer(dialog, "refreshTimer"));
        answer(next);
        QCOMPARE(currentId(dialog), current);
        const bool kept = current != "(none)";
        QCOMPARE(buttons(dialog), (QList<bool>{kept, kept}));
        if (kept)
            QVERIFY(tree(dialog)->currentItem()->isSelected());
        // Once more: the selection holds for every later list too.
        answer(next);
        QCOMPARE(currentId(dialog), current);
    }

    // With a device row current, Stop Sharing and Copy Code are off and do nothing.
    void deviceRowIsNoSelection()
    {
        service(true);
        ManageGuestSharesDialog dialog(m_service.get());
        answer({share("a", kOther, "Rig", "COM1")});
        select(dialog, "a");
        QCOMPARE(buttons(dialog), (QList<bool>{true, true}));
        QGuiApplication::clipboard()->setText("before");
        tree(dialog)->setCurrentItem(tree(dialog)->topLevelItem(0));
        QCOMPARE(buttons(dialog), (QList<bool>{false, false}));
        // The slots themselves refuse too, whatever the buttons show.
        QMetaObject::invokeMethod(&dialog, "onStop");
        QMetaObject::invokeMethod(&dialog, "onCopyCode");
        QCOMPARE(m_out.count("share:revoke"), 0);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
        QCOMPARE(status(dialog), QString());
        // A click on the device row does not select it.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect rect = tree(dialog)->visualItemRect(tree(dialog)->topLevelItem(0));
        QTest::mouseClick(tree(dialog)->viewport(), Qt::LeftButton, {}, rect.center());
        QVERIFY(tree(dialog)->selectedItems().isEmpty());
        QCOMPARE(buttons(dialog), (QList<bool>{false, false}));
    }

    // Stop Sharing: "Stopping <code>…" at once, the revocation for any share id (ended here
    // only for a share this computer holds), Stop Sharing off until the next list or
    // selection, and the list asked for once the settle timer runs out.
    void stop_data()
    {
        QTest::addColumn<bool>("held");     // the share is this computer's own
        QTest::addColumn<bool>("signedIn"); // when Stop is clicked
        QTest::addColumn<int>("revokes");
        QTest::addColumn<QStringList>("ended");
        QTest::newRow("a share of this computer")
            << true << true << 1 << QStringList{"a:You stopped sharing."};
        QTest::newRow("a share of another computer") << false << true << 1 << QStringList();
        QTest::newRow("this computer's share while signed out")
            << true << false << 0 << QStringList{"a:You stopped sharing."};
        QTest::newRow("another computer's share while signed out")
            << false << false << 0 << QStringList();
    }

    void stop()
    {
        QFETCH(bool, held);
        QFETCH(bool, signedIn);
        QFETCH(int, revokes);
        QFETCH(QStringList, ended);
        service(true);
        const QString cid = held ? kOwn : kOther;
        if (held) {
            m_service->onRelayShareResponse({{"type", "relay"},
                                             {"status", true},
                                             {"share_id", "a"},
                                             {"code", "CODE-a"},
                                             {"cid", cid},
                                             {"port_key", "ser-0"}},
                                            "share:create");
            QCOMPARE(m_service->shares().size(), 1);
        }
        QStringList endedSeen;
        connect(m_service.get(), &CloudConsoleService::shareEnded, this,
                [&](const QString &id, const QString &why) { endedSeen << id + ":" + why; });
        ManageGuestSharesDialog dialog(m_service.get());
        answer({share("a", cid, "Lab", "COM1"), share("b", kOther, "Rig", "COM2")});
        select(dialog, "a");
        m_out.clear();
        if (!signedIn)
            m_account->clear();
        button(dialog, "stopButton")->click();
        QCOMPARE(status(dialog), QString("Stopping CODE-a\u2026"));
        QCOMPARE(buttons(dialog), (QList<bool>{false, true}));
        QCOMPARE(m_out.count("share:revoke"), revokes);
        QCOMPARE(endedSeen, ended);
        QCOMPARE(m_out.count("shareall"), 0);
        QTimer *settle = timer(dialog, "settleTimer");
        QVERIFY(settle->isActive());
        QVERIFY(settle->isSingleShot());
        QCOMPARE(settle->interval(), 750);
        fire(settle);
        QCOMPARE(m_out.count("shareall"), signedIn ? 1 : 0);
        QCOMPARE(buttons(dialog), (QList<bool>{false, true}));
        if (!signedIn) {
            QCOMPARE(status(dialog),
                     QString("Could not load the share list: Sign in to see your shares."));
            return;
        }
        // A new selection sets the buttons again; the next list without the share clears it.
        select(dialog, "b");
        QCOMPARE(buttons(dialog), (QList<bool>{true, true}));
        select(dialog, "a");
        answer({share("b", kOther, "Rig", "COM2")});
        QCOMPARE(currentId(dialog), QString("(none)"));
        QCOMPARE(buttons(dialog), (QList<bool>{false, false}));
    }

    // Copy Code puts the selected share's code on the clipboard.
    void copyCode()
    {
        service(true);
        ManageGuestSharesDialog dialog(m_service.get());
        answer({share("a", kOwn, "Lab", "COM1"), share("b", kOther, "Rig", "COM2")});
        select(dialog, "b");
        button(dialog, "copyButton")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("CODE-b"));
        QCOMPARE(status(dialog), QString("Code copied."));
        QCOMPARE(m_out.count("share:revoke"), 0);
    }

    // This computer's share events (created, changed, ended) restart the 750 ms settle
    // timer: a burst gives one request when it runs out.
    void localEventsSettle()
    {
        service(true);
        ManageGuestSharesDialog dialog(m_service.get());
        answer({});
        QTimer *settle = timer(dialog, "settleTimer");
        QVERIFY(!settle->isActive());
        emit m_service->shareCreated(GuestShare());
        QVERIFY(settle->isActive());
        settle->stop();
        emit m_service->shareChanged(GuestShare());
        QVERIFY(settle->isActive());
        settle->stop();
        emit m_service->shareEnded("x", "gone");
        QVERIFY(settle->isActive());
        emit m_service->shareCreated(GuestShare());
        QCOMPARE(m_out.count("shareall"), 1);
        fire(settle);
        QCOMPARE(m_out.count("shareall"), 2);
    }

    // Closing the dialog that the window marks for deletion deletes it; a late answer then
    // finds no receiver.
    void closeDeletes()
    {
        service(true);
        QPointer<ManageGuestSharesDialog> dialog = new ManageGuestSharesDialog(m_service.get());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QDialogButtonBox *box = dialog->findChild<QDialogButtonBox *>();
        box->button(QDialogButtonBox::Close)->click();
        QTRY_VERIFY(dialog.isNull());
        answer({share("a", kOther, "Rig", "COM1")});
    }

    // A picture of the list with two computers, for a person to look at.
    void picture()
    {
        const QString folder = qEnvironmentVariable("PELORIN_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("PELORIN_SCREENSHOT_DIR is not set");
        service(true);
        ManageGuestSharesDialog dialog(m_service.get());
        answer({share("a", kOwn, "Lab PC", "COM3",
                      {{"expires_at", 1700000000000.0},
                       {"guest", QJsonObject{{"name", "Ann"}}},
                       {"web_guests", QJsonArray{QJsonObject{{"name", "Bob"}},
                                                 QJsonObject{{"name", "Cy"}}}}}),
                share("b", kOther, "Workshop", "COM7", {{"expires_at", 1700003600000.0}}),
                share("c", kOwn, "Lab PC", "", {{"expires_at", 1700007200000.0}})});
        select(dialog, "b");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::qWait(200);
        QVERIFY(dialog.grab().save(folder + "/manage-shares.png"));
    }

    // At the stand-in: a share of this computer (made over its live console session) and
    // one of another computer of the account are listed under their two computers; Stop
    // Sharing on the other computer's share ends it at the service, and the list asked for
    // after the settle time no longer holds it.
    void throughTheStandin()
    {
        cloudtest::setConsent(true);
        qputenv("VYN_HOST", m_cloud->standin.baseAddress().toUtf8());
        QVERIFY(m_cloud->createAccount("ann@example.org", "correct horse"));
        const QJsonObject login = request("POST", "/api/v3/account/login", {},
                                          {{"email", "ann@example.org"},
                                           {"password", "correct horse"},
                                           {"cid", kOther},
                                           {"device_name", "Bench B"}});
        const QString otherToken = login.value("access_token").toString();
        QVERIFY2(!otherToken.isEmpty(), QJsonDocument(login).toJson().constData());
        QVERIFY(request("POST", "/api/v3/console/ports/snapshot", otherToken,
                        {{"cid", kOther},
                         {"session_id", "run-b"},
                         {"ports", QJsonArray{QJsonObject{{"port_key", "ser-3"},
                                                          {"display_name", "COM9"},
                                                          {"connection_mode", "0"}}}}})
                    .value("status")
                    .toBool());
        const QJsonObject otherShare = request("POST", "/api/v3/relay/shares", otherToken,
                                               {{"cid", kOther},
                                                {"session_id", "run-b"},
                                                {"port_key", "ser-3"},
                                                {"ttl_seconds", 3600},
                                                {"web", "view"},
                                                {"relay", false}});
        const QString otherId = otherShare.value("share_id").toString();
        QVERIFY2(!otherId.isEmpty(), QJsonDocument(otherShare).toJson().constData());

        QVERIFY(cloudtest::signInProcessSession("ann@example.org", "correct horse", kOwn));
        m_service = std::make_unique<CloudConsoleService>();
        m_service->setCid(kOwn);
        m_port = std::make_unique<FakePort>("ser-0");
        m_service->setPortListProvider([this] { return QList<ConsolePort *>{m_port.get()}; });
        m_service->attachPort(m_port.get());
        m_service->setEnabled(true);
        QSignalSpy created(m_service.get(), &CloudConsoleService::shareCreated);
        QSignalSpy failed(m_service.get(), &CloudConsoleService::shareFailed);
        m_service->createShare(m_port.get(), 600, "4321", "Bench", "view", true);
        QVERIFY(QTest::qWaitFor([&] { return !created.isEmpty() || !failed.isEmpty(); }, 20000));
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        const GuestShare own = created.at(0).at(0).value<GuestShare>();

        ManageGuestSharesDialog dialog(m_service.get());
        QSignalSpy fetched(m_service.get(), &CloudConsoleService::shareOverviewFetched);
        QVERIFY(QTest::qWaitFor([&] { return !fetched.isEmpty(); }, 15000));
        const QString ownDevice = "Lab (this computer) [" + QString(kOwn) + "]";
        const QString ownRow =
            QString("  %1 [Bench] | %2 | waiting | ")
                .arg(own.portName.isEmpty() ? own.portKey : own.portName, own.code);
        const QString otherDevice = "Bench B [" + QString(kOther) + "]";
        const QString otherRow =
            "  COM9 [] | " + otherShare.value("code").toString() + " | waiting | ";
        // The two computers in the service's order, each with its one share.
        const auto check = [&](const QStringList &shown, bool withOther) {
            QCOMPARE(shown.size(), withOther ? 4 : 2);
            const int at = int(shown.indexOf(ownDevice));
            QVERIFY2(at == 0 || at == 2, qPrintable(shown.join('\n')));
            QVERIFY2(shown.at(at + 1).startsWith(ownRow), qPrintable(shown.at(at + 1)));
            QVERIFY(shown.at(at + 1).endsWith(" | " + own.shareId));
            if (!withOther)
                return;
            const int other = at == 0 ? 2 : 0;
            QCOMPARE(shown.at(other), otherDevice);
            QVERIFY2(shown.at(other + 1).startsWith(otherRow), qPrintable(shown.at(other + 1)));
            QVERIFY(shown.at(other + 1).endsWith(" | " + otherId));
        };
        check(describe(dialog), true);

        select(dialog, otherId);
        QCOMPARE(currentId(dialog), otherId);
        button(dialog, "stopButton")->click();
        QCOMPARE(status(dialog), "Stopping " + otherShare.value("code").toString() + "\u2026");
        // The list asked for next shows the outcome once the stand-in has taken the revoke:
        // the two requests travel side by side, and on a busy machine the list's may be
        // answered first.
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        fetched.clear();
        fire(timer(dialog, "settleTimer"));
        QVERIFY(QTest::qWaitFor([&] { return !fetched.isEmpty(); }, 15000));
        check(describe(dialog), false);
        QCOMPARE(m_service->shares().size(), 1); // this computer's share is untouched
        QCOMPARE(buttons(dialog), (QList<bool>{false, false}));
        QCOMPARE(status(dialog), QString());

        m_service.reset();
        AccountSession::instance()->clear();
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        qputenv("VYN_HOST", "http://127.0.0.1:1");
    }
};

PELORIN_TEST_MAIN(TestManageSharesDialog)
#include "tst_manage_guest_shares_dialog.moc"
