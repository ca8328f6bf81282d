/*
 * Takes GuestShareDialog through its life: the form, the request, the sharing view, the end of the
 * share and the form again. Before each test init() builds a new service with two fake ports; the
 * test then acts on widgets or on the service, hands in the service's answers itself, and reads
 * widget texts and recorded requests. Dialog and service read the same m_now, so expiry is a
 * matter of moving that number. lostThroughTheStandin is the exception: it replaces the service
 * with one that talks HTTP to a cloud on loopback, and puts the silent address back at its end.
 */
#include "console/guest_share_dialog.h"

#include "console_fakes.h"
#include "share_dialog_probe.h"

#include "../cloud/cloud_fixture.h"
#include "cloud/account_session.h"
#include "cloud/device_identity.h"
#include "platform/secret_store.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace consoletest;
using namespace sharedialogtest;

// The guest share dialog offscreen over a live console service whose share replies are
// handed to it with their request tag (the HTTP client points at a loopback service that
// never answers, so no real answer races them); the bodies the service sends are read at
// its outbound tap.
// The expiry clock is driven, the dialog's timers are fired by hand.
class TestGuestShareDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Started once for the whole run; VYN_HOST points at it except inside lostThroughTheStandin.
    SilentService m_silent;
    // Made by the first row of lostThroughTheStandin and kept, so the account is created once for
    // all its rows.
    std::unique_ptr<cloudtest::Service> m_cloud;
    // The service gets a raw pointer to this session, so the session has to outlive it; cleanup()
    // resets the service first for that reason.
    std::unique_ptr<AccountSession> m_account;
    std::unique_ptr<CloudConsoleService> m_service;
    // The port that dialog() opens for by default. m_second stands for a port shared elsewhere,
    // whose shares should only reach the list of others.
    std::unique_ptr<FakePort> m_serial;
    std::unique_ptr<FakePort> m_second;
    Outbound m_out;
    // Milliseconds since the epoch. init() does not set it back, so a test works out its times
    // relative to the current value and not from the number here.
    qint64 m_now = 1700000000000;

    static constexpr const char *kCid = "5f3a1c20-1b2e-0001-a099-0123456789ab";

    // Builds the session, the service and both ports anew and leaves the service switched on with
    // an empty outbound record. Tests reach the result through m_service.
    CloudConsoleService &service()
    {
        // Secrets go to a file in the temporary folder, not to the keyring of whoever runs the
        // tests.
        m_account = std::make_unique<AccountSession>(
            std::make_unique<FileSecretStore>(m_dir.filePath("secrets.ini")));
        signInWithTestToken(*m_account);
        m_service = std::make_unique<CloudConsoleService>();
        m_service->setAccountSession(m_account.get());
        m_service->setCid(kCid);
        m_service->setClock([this] { return m_now; });
        m_service->setIntervals(farIntervals());
        m_serial = std::make_unique<FakePort>("ser-0", "0");
        m_second = std::make_unique<FakePort>("ser-1", "0");
        // Evaluated at each call, so a port that portGone has destroyed drops out of the list and
        // is not handed over as a null pointer.
        m_service->setPortListProvider([this] {
            QList<ConsolePort *> ports;
            for (FakePort *port : {m_serial.get(), m_second.get()})
                if (port)
                    ports.append(port);
            return ports;
        });
        m_service->attachPort(m_serial.get());
        m_service->attachPort(m_second.get());
        // The tap goes on before the service is enabled, and the record is emptied afterwards, so
        // a test counts only the requests it causes itself.
        m_out.attach(*m_service);
        m_service->setEnabled(true);
        m_out.clear();
        return *m_service;
    }

    // Opens a dialog on the current service, for m_serial unless another port is given. The caller
    // owns it as a local, so it is gone before cleanup() destroys the service it points to.
    std::unique_ptr<GuestShareDialog> dialog(const QString &portName = QStringLiteral("COM7"),
                                             FakePort *port = nullptr)
    {
        auto d = std::make_unique<GuestShareDialog>(m_service.get(), port ? port : m_serial.get(),
                                                    portName);
        d->setClock([this] { return m_now; });
        d->show();
        return d;
    }

    // Builds the answer to a creation, which also serves as an entry of the share list. Code and
    // link follow from the id: "s1" gives CODEs1 and a link ending in /s/CODEs1, and "ser-0" is
    // named "Port ser-0". There is no passcode in it, and no expires_at unless extra brings one.
    static QJsonObject createdReply(const QString &id, const QString &portKey,
                                    const QJsonObject &extra = {})
    {
        QJsonObject reply{{"type", "relay"},
                          {"status", true},
                          {"share_id", id},
                          {"code", "CODE" + id},
                          {"link", "https://example.org/s/CODE" + id},
                          {"port_key", portKey},
                          {"port_name", "Port " + portKey},
                          {"relay", true},
                          {"web", "view"},
                          {"created_at", 100.0}};
        // insert() replaces a key that is already there, so extra can override a default such as
        // web as well as add fields.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            reply.insert(it.key(), it.value());
        return reply;
    }

    // A share of the port made through the service, as another window would.
    void adopt(const QString &id, FakePort *port, const QString &passcode = QStringLiteral("1234"),
               const QJsonObject &extra = {})
    {
        // The request has to come first: the answer completes the pending creation and carries no
        // passcode, so the one a dialog shows later can only come from this call.
        m_service->createShare(port, 600, passcode, QString(), "view", true);
        m_service->onRelayShareResponse(createdReply(id, port->key, extra), "share:create");
    }

    // The service's list of its shares, as the tick asks for it.
    void listReply(const QJsonArray &shares, const QJsonArray &revoked = {})
    {
        // The list counts as complete: a known share missing from it has ended, which is why tests
        // that want to keep two shares send both. An entry in revoked gives the reason for an end.
        m_service->onRelayShareResponse(
            {{"type", "relay"}, {"status", true}, {"shares", shares}, {"revoked", revoked}},
            "share:list");
    }

    static QSettings settings()
    {
        // A QSettings cannot be copied; returning the temporary directly works because C++17
        // constructs it in the caller's place.
        return QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
    }

private slots:
    void initTestCase()
    {
        cloudtest::keepOffTheUsersKeyring();
        // The silent service has to be listening before its address can be put into the
        // environment.
        QVERIFY(m_silent.start());
        qputenv("VYN_HOST", m_silent.address());
        cloudtest::setConsent(true);
        quietNetworkWarnings();
    }

    void init()
    {
        QSettings s = settings();
        // Removes the whole group. createInvite stores its choices there, and the next row would
        // otherwise start from them instead of the defaults.
        s.remove("remoteAssist");
        // The first half of the label the form proposes, "Bench PC · COM7".
        s.setValue("DeviceName", "Bench PC");
        service();
    }

    void cleanup()
    {
        // The service goes first, while the ports and the session it points to still exist.
        m_service.reset();
        m_serial.reset();
        m_second.reset();
        m_account.reset();
        // Requests still waiting at the silent service are dropped here, so none of them lasts
        // into the next test.
        SilentService::abortRequests();
    }

    // What the form starts with: the stored browser level read clamped, the relay box from
    // its setting (off unless the owner chose it before), the label and the duration.
    void formStartsFromTheSettings_data()
    {
        // A QVariant column lets a row say "not stored": an invalid value is never written, which
        // is different from storing 0 or false.
        QTest::addColumn<QVariant>("webLevel");
        QTest::addColumn<QVariant>("allowRelay");
        QTest::addColumn<QString>("portName");
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("relayChecked");
        QTest::addColumn<QString>("label");
        const QVariant none;
        // Without a stored level the form offers view only, not the lowest entry, and leaves the
        // relay off.
        QTest::newRow("nothing stored") << none << none << "COM7"
                                        << "View only" << false << "Bench PC · COM7";
        // Stored numbers outside 0 to 3 are pulled to the nearest end, so 7 reads as 3 here and -2
        // in the next row as 0.
        QTest::newRow("level 7 reads as the highest")
            << QVariant(7) << QVariant(true) << "COM7"
            << "View, send and port control" << true << "Bench PC · COM7";
        QTest::newRow("level -2 reads as none") << QVariant(-2) << QVariant(false) << "COM7"
                                                << "Not allowed" << false << "Bench PC · COM7";
        QTest::newRow("no display name: the port key")
            << QVariant(2) << none << ""
            << "View and send" << false << "Bench PC · ser-0";
    }
    void formStartsFromTheSettings()
    {
        QFETCH(QVariant, webLevel);
        QFETCH(QVariant, allowRelay);
        QFETCH(QString, portName);
        QFETCH(QString, level);
        QFETCH(bool, relayChecked);
        QFETCH(QString, label);
        QSettings s = settings();
        if (webLevel.isValid())
            s.setValue("remoteAssist/webLevel", webLevel);
        if (allowRelay.isValid())
            s.setValue("remoteAssist/allowRelay", allowRelay);
        // Written out before the dialog is built, because the form takes its starting values from
        // the settings.
        s.sync();
        auto d = dialog(portName);
        QCOMPARE(d->windowTitle(), QString("Share Port with a Guest"));
        QVERIFY(!sharing(d.get()));
        // An empty display name falls back to the port's key, in this label and in the proposed
        // share label alike.
        QCOMPARE(text(d.get(), "sharePortLabel"), portName.isEmpty() ? QString("ser-0") : portName);
        QCOMPARE(child<QComboBox>(d.get(), "shareWebCombo")->currentText(), level);
        QCOMPARE(child<QCheckBox>(d.get(), "shareRelayCheck")->isChecked(), relayChecked);
        QCOMPARE(child<QLineEdit>(d.get(), "shareLabelEdit")->text(), label);
        // Entry 2 of the duration list, which createInvite sees sent as 43200 seconds.
        QCOMPARE(child<QComboBox>(d.get(), "shareDurationCombo")->currentText(),
                 QString("12 hours"));
        QVERIFY(child<QPushButton>(d.get(), "shareCreateButton")->isEnabled());
        // On the form there is no share whose guests could be asked for, so the tick rests.
        QVERIFY(!child<QTimer>(d.get(), "shareTickTimer")->isActive());
    }

    // Create Invite: what the form refuses, and what an accepted form asks the service for
    // (the body the service posts) and remembers.
    void createInvite_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("relay");
        // An index into the duration list: 0 to 3 stand for 3600, 14400, 43200 and 86400 seconds,
        // as the ttl column shows.
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("refusal");   // empty: accepted
        QTest::addColumn<QVariant>("passcode"); // the body's "passcode"; invalid: no key
        QTest::addColumn<int>("ttl");
        const QString shortCode = "A passcode is 4–16 characters.";
        const QString noWay = "Allow at least one way in: the browser, Pelorin, or both.";
        // Seven characters are typed but three remain after trimming, and the limit applies to
        // what remains.
        QTest::newRow("three characters once trimmed")
            << "  abc  " << 1 << false << 2 << shortCode << QVariant() << 0;
        QTest::newRow("one character") << "x" << 3 << true << 2 << shortCode << QVariant() << 0;
        // An empty passcode is allowed and means a share without one: the body then has no
        // passcode key at all.
        QTest::newRow("empty: none sent") << "" << 1 << false << 0 << "" << QVariant() << 3600;
        // Blanks trim down to nothing, so this counts as no passcode and not as one that is too
        // short.
        QTest::newRow("blanks only: none sent")
            << "   " << 2 << false << 3 << "" << QVariant() << 86400;
        QTest::newRow("four characters")
            << "abcd" << 1 << true << 1 << "" << QVariant("abcd") << 14400;
        // The edit takes no seventeenth character, so the X is lost while typing and the form is
        // accepted with the first sixteen.
        QTest::newRow("seventeen typed, sixteen kept")
            << "0123456789abcdefX" << 1 << false << 2 << "" << QVariant("0123456789abcdef")
            << 43200;
        // Level 0 closes the browser and the relay is off, so a guest would have no way in. The
        // next row opens the relay alone, and that is enough.
        QTest::newRow("not allowed without relay")
            << "abcd" << 0 << false << 2 << noWay << QVariant() << 0;
        QTest::newRow("not allowed with relay")
            << "" << 0 << true << 2 << "" << QVariant() << 43200;
        // Both rules are broken here; the one about the passcode is checked first and is the one
        // reported.
        QTest::newRow("too short is named before no way in")
            << "ab" << 0 << false << 2 << shortCode << QVariant() << 0;
    }
    void createInvite()
    {
        QFETCH(QString, typed);
        QFETCH(int, level);
        QFETCH(bool, relay);
        QFETCH(int, duration);
        QFETCH(QString, refusal);
        QFETCH(QVariant, passcode);
        QFETCH(int, ttl);
        auto d = dialog();
        // Typed key by key, so the edit's own length limit acts as it would for a user.
        QTest::keyClicks(child<QLineEdit>(d.get(), "sharePasscodeEdit"), typed);
        auto *label = child<QLineEdit>(d.get(), "shareLabelEdit");
        // The blanks around the label are there to be trimmed: the body must say "Lab rig".
        label->setText("  Lab rig  ");
        child<QComboBox>(d.get(), "shareWebCombo")->setCurrentIndex(level);
        child<QCheckBox>(d.get(), "shareRelayCheck")->setChecked(relay);
        child<QComboBox>(d.get(), "shareDurationCombo")->setCurrentIndex(duration);
        click(d.get(), "shareCreateButton");

        auto *create = child<QPushButton>(d.get(), "shareCreateButton");
        // A refused form sends nothing and stores nothing, so a choice that was turned down does
        // not become the next dialog's default.
        if (!refusal.isEmpty()) {
            QCOMPARE(text(d.get(), "shareFormStatus"), refusal);
            QVERIFY(create->isEnabled());
            QVERIFY(!m_service->hasPendingShare());
            QCOMPARE(m_out.count("share:create"), 0);
            QVERIFY(!settings().contains("remoteAssist/webLevel"));
            QVERIFY(!settings().contains("remoteAssist/allowRelay"));
            return;
        }
        // The silent service never answers, so the request stays open and the button stays off for
        // the rest of the test.
        QCOMPARE(text(d.get(), "shareFormStatus"), QString("Creating the invite…"));
        QVERIFY(!create->isEnabled());
        QCOMPARE(m_out.count("share:create"), 1);
        const QJsonObject body = m_out.last("share:create");
        QCOMPARE(body.value("port_key").toString(), QString("ser-0"));
        QCOMPARE(body.value("ttl_seconds").toInt(), ttl);
        QCOMPARE(body.value("label").toString(), QString("Lab rig"));
        // Checked apart from the value, since a missing key and an empty text both read back as an
        // empty string.
        QCOMPARE(body.contains("passcode"), passcode.isValid());
        QCOMPARE(body.value("passcode").toString(), passcode.toString());
        // The position in the browser box doubles as the level, and the service sends it by name:
        // 1 goes out as "view", 3 as "control".
        const char *const levels[] = {"none", "view", "send", "control"};
        QCOMPARE(body.value("web").toString(), QString(levels[level]));
        QCOMPARE(body.value("relay").toBool(), relay);
        // Both choices are stored when the request goes out, without waiting for its answer.
        QCOMPARE(settings().value("remoteAssist/webLevel").toInt(), level);
        QCOMPARE(settings().value("remoteAssist/allowRelay").toBool(), relay);
        // The next dialog starts from what was chosen.
        auto next = dialog();
        // The first dialog is still open and waiting; the second one gets its values from the
        // settings.
        QCOMPARE(child<QComboBox>(next.get(), "shareWebCombo")->currentIndex(), level);
        QCOMPARE(child<QCheckBox>(next.get(), "shareRelayCheck")->isChecked(), relay);
    }

    // The created share switches the dialog to the sharing view: code, link, the passcode
    // this computer chose, the ways in, and the tick that asks for the guests every 10 s.
    void createdShowsTheShare_data()
    {
        QTest::addColumn<QString>("passcode");
        QTest::addColumn<QString>("web");
        QTest::addColumn<bool>("relay");
        // Both ways are joined by a dot, with the browser first. A share that has only one way
        // names just that one.
        QTest::addColumn<QString>("ways");
        QTest::newRow("view and relay, passcode")
            << "4321"
            << "view" << true << "Opens in browser: view only · Pelorin: real serial port";
        QTest::newRow("send, no passcode") << ""
                                           << "send" << false << "Opens in browser: view and send";
        QTest::newRow("control") << "abcd"
                                 << "control" << false
                                 << "Opens in browser: view, send and port control";
        QTest::newRow("relay alone") << ""
                                     << "none" << true << "Opens in Pelorin: real serial port";
    }
    void createdShowsTheShare()
    {
        QFETCH(QString, passcode);
        QFETCH(QString, web);
        QFETCH(bool, relay);
        QFETCH(QString, ways);
        auto d = dialog();
        child<QLineEdit>(d.get(), "sharePasscodeEdit")->setText(passcode);
        // webLevel() turns the name into its number, which is also the entry's position in the
        // box: "view" selects entry 1.
        child<QComboBox>(d.get(), "shareWebCombo")
            ->setCurrentIndex(CloudConsoleService::webLevel(web));
        child<QCheckBox>(d.get(), "shareRelayCheck")->setChecked(relay);
        click(d.get(), "shareCreateButton");
        // Pressing the button is not enough: the form stays until the answer to the creation
        // arrives.
        QVERIFY(!sharing(d.get()));
        // The answer repeats the ways that were chosen on the form, as the service's real one
        // would name what it granted.
        m_service->onRelayShareResponse(
            createdReply("s1", "ser-0", {{"web", web}, {"relay", relay}}), "share:create");
        QVERIFY(sharing(d.get()));
        QCOMPARE(d->currentShare().shareId, QString("s1"));
        QCOMPARE(text(d.get(), "shareCodeLabel"), QString("CODEs1"));
        QCOMPARE(text(d.get(), "shareLinkLabel"), QString("https://example.org/s/CODEs1"));
        // Asks whether the label itself is hidden within the dialog, whatever the state of the
        // window on the screen.
        QCOMPARE(child<QLabel>(d.get(), "sharePasscodeLabel")->isVisibleTo(d.get()),
                 !passcode.isEmpty());
        // The answer holds no passcode, so this text has to come from what was typed on this
        // computer.
        if (!passcode.isEmpty())
            QCOMPARE(text(d.get(), "sharePasscodeLabel"), "Passcode: " + passcode);
        QCOMPARE(text(d.get(), "shareWaysLabel"), ways);
        QCOMPARE(text(d.get(), "shareGuestLabel"), QString("Waiting for a guest…"));
        // There is no relay guest yet, so there is nobody to disconnect.
        QVERIFY(!child<QPushButton>(d.get(), "shareDisconnectButton")->isEnabled());
        QVERIFY(child<QPushButton>(d.get(), "shareStopButton")->isEnabled());
        QVERIFY(!child<QPushButton>(d.get(), "shareAgainButton")->isVisibleTo(d.get()));
        QTimer *tick = child<QTimer>(d.get(), "shareTickTimer");
        QVERIFY(tick->isActive());
        // The interval is checked on the timer itself, because the ticks below are fired by hand
        // and would not reveal a wrong one.
        QCOMPARE(tick->interval(), 10000);
        QVERIFY(!tick->isSingleShot());
        // Each tick asks the service for the guests.
        m_out.clear();
        QVERIFY(fire(d.get(), "shareTickTimer"));
        QVERIFY(fire(d.get(), "shareTickTimer"));
        // Two ticks make two requests although the first was never answered: an open list request
        // does not hold back the next.
        QCOMPARE(m_out.count("share:list"), 2);
    }

    // A share of this port that exists when the dialog opens (or is made meanwhile by
    // another window) is shown at once; one of another port only joins the list.
    void existingShares()
    {
        // Of the two shares made before the dialog opens, only the one on its own port is shown;
        // this one, on the other port, goes to the list.
        adopt("s0", m_second.get(), "");
        adopt("s1", m_serial.get(), "9876");
        auto d = dialog();
        QVERIFY(sharing(d.get()));
        QCOMPARE(d->currentShare().shareId, QString("s1"));
        QCOMPARE(text(d.get(), "sharePasscodeLabel"), QString("Passcode: 9876"));
        QVERIFY(child<QTimer>(d.get(), "shareTickTimer")->isActive());
        auto *others = child<QListWidget>(d.get(), "shareOthersList");
        QCOMPARE(others->count(), 1);
        // Name of the port, code of the share, then the guest; "waiting" stands in the guest's
        // place while there is none.
        QCOMPARE(others->item(0)->text(), QString("Port ser-1 · CODEs0 · waiting"));
        QVERIFY(others->isVisibleTo(d.get()));
        QVERIFY(child<QLabel>(d.get(), "shareOthersHeading")->isVisibleTo(d.get()));

        // Another window shares this port again: the dialog follows the newer share.
        adopt("s2", m_serial.get(), "");
        QCOMPARE(d->currentShare().shareId, QString("s2"));
        // s2 has no passcode, so the label that showed 9876 for s1 has to disappear again.
        QVERIFY(!child<QLabel>(d.get(), "sharePasscodeLabel")->isVisibleTo(d.get()));
        // s1 has not ended by being replaced on screen: it moves to the list and joins s0 there.
        QCOMPARE(others->count(), 2);

        // A dialog on the form, without other shares, shows no list.
        m_service->revokeAllShares("gone");
        auto fresh = dialog();
        // With all shares revoked, a new dialog has none of its port to show and starts on the
        // form.
        QVERIFY(!sharing(fresh.get()));
        adopt("s3", m_second.get(), "");
        QVERIFY(!sharing(fresh.get()));
        // The list of others is kept up to date while the form is showing, not only in the sharing
        // view.
        QCOMPARE(child<QListWidget>(fresh.get(), "shareOthersList")->count(), 1);
    }

    // The expiry line on a driven clock.
    void expiry_data()
    {
        QTest::addColumn<qint64>("leftMs"); // expiresAt - now; expiresAt 0 when INT64_MIN
        QTest::addColumn<QString>("left");  // empty: expired
        QTest::newRow("90 minutes") << qint64(90 * 60000) << "1 h 30 min";
        // Seconds are cut off, not rounded: 59 min 59 s reads as 59 min.
        QTest::newRow("59 min 59 s") << qint64(59 * 60000 + 59000) << "59 min";
        QTest::newRow("one hour") << qint64(3600000) << "1 h 0 min";
        // Hours run on past a day: 1501 minutes are 25 h 1 min, and the 30 seconds are dropped.
        QTest::newRow("25 h 1 min 30 s") << qint64((25 * 60 + 1) * 60000 + 30000) << "25 h 1 min";
        QTest::newRow("under a minute") << qint64(59999) << "0 min";
        // Nothing left already counts as expired; the share does not get a last "0 min", which is
        // what 59999 ms still shows.
        QTest::newRow("at the moment") << qint64(0) << "";
        QTest::newRow("past it") << qint64(-5000) << "";
    }
    void expiry()
    {
        QFETCH(qint64, leftMs);
        QFETCH(QString, left);
        // The expiry is fixed first and the clock then moved to fit the row. For 25 h 1 min 30 s,
        // which is 90090000 ms, now lies 82890000 ms before the moment the share was made; for the
        // last row it lies 5000 ms past the expiry.
        const qint64 expiresAt = m_now + 7200000;
        adopt("s1", m_serial.get(), "", {{"expires_at", double(expiresAt)}});
        auto d = dialog();
        m_now = expiresAt - leftMs;
        // The line is worked out anew on the tick, so the moved clock shows only after this. The
        // service's sweep is not run, so an expired share stays on view with its expired line,
        // unlike in the sweep row of ended().
        QVERIFY(fire(d.get(), "shareTickTimer"));
        // Built in local time like the label, so the test gives the same result in any time zone.
        const QString clock =
            QDateTime::fromMSecsSinceEpoch(expiresAt).toLocalTime().toString("HH:mm");
        QCOMPARE(text(d.get(), "shareExpiryLabel"),
                 left.isEmpty() ? QString("Expired — the share admits no new guests.")
                                : QString("Expires at %1 (in %2)").arg(clock, left));
        // The helper is also checked on its own, though only for time that is left; the expired
        // wording does not come from it.
        if (!left.isEmpty())
            QCOMPARE(guestShareTimeLeft(leftMs), left);
    }

    // An expires_at of 0 means the share has no expiry: the line is empty at the start and is
    // still empty after an hour and a tick.
    void noExpiryKeepsTheLine()
    {
        adopt("s1", m_serial.get(), "", {{"expires_at", 0.0}});
        auto d = dialog();
        QCOMPARE(text(d.get(), "shareExpiryLabel"), QString());
        m_now += 3600000;
        QVERIFY(fire(d.get(), "shareTickTimer"));
        QCOMPARE(text(d.get(), "shareExpiryLabel"), QString());
    }

    // Who is on, as the service's list reports it.
    void guests_data()
    {
        // Empty when nobody is on through the relay.
        QTest::addColumn<QString>("guest");
        QTest::addColumn<QStringList>("web");
        // The button follows the relay guest alone; browser guests by themselves leave it off.
        QTest::addColumn<bool>("disconnect");
        QTest::addColumn<QString>("line"); // %1: the relay guest's clock time
        QTest::newRow("a relay guest") << "Bo" << QStringList() << true << "Bo connected since %1";
        // Browser guests do not end the waiting: the first line still waits for a relay guest, and
        // their names go on a second line.
        QTest::newRow("browser guests only")
            << "" << QStringList{"Ann", "Cy"} << false
            << "Waiting for a guest…\nWatching in a browser: Ann, Cy";
        QTest::newRow("both") << "Bo" << QStringList{"Ann"} << true
                              << "Bo connected since %1\nWatching in a browser: Ann";
    }
    void guests()
    {
        QFETCH(QString, guest);
        QFETCH(QStringList, web);
        QFETCH(bool, disconnect);
        QFETCH(QString, line);
        adopt("s1", m_serial.get());
        adopt("s0", m_second.get());
        auto d = dialog();
        const qint64 since = m_now - 60000;
        QJsonArray webGuests;
        for (const QString &name : web)
            webGuests.append(QJsonObject{{"name", name}});
        QJsonObject listed = createdReply("s1", "ser-0");
        // For the browser-only row this sends a guest object with an empty name, which has to read
        // as no guest at all.
        listed.insert("guest", QJsonObject{{"name", guest}, {"since", double(since)}});
        listed.insert("web_guests", webGuests);
        // s0 is sent along because a share left out of the list would be taken as ended.
        listReply({listed, createdReply("s0", "ser-1")});
        // The row without %1 has no place for the time, so arg() leaves its text as it is.
        QCOMPARE(text(d.get(), "shareGuestLabel"),
                 line.arg(QDateTime::fromMSecsSinceEpoch(since).toLocalTime().toString("HH:mm")));
        QCOMPARE(child<QPushButton>(d.get(), "shareDisconnectButton")->isEnabled(), disconnect);

        // The other share's guest changes only the list.
        QJsonObject other = createdReply("s0", "ser-1");
        // Only s0 changes between the two lists, so a change in the dialog's own guest line could
        // only come from mixing up the shares.
        other.insert("guest", QJsonObject{{"name", "Dee"}, {"since", double(m_now)}});
        const QString before = text(d.get(), "shareGuestLabel");
        listReply({listed, other});
        QCOMPARE(text(d.get(), "shareGuestLabel"), before);
        // The guest's name takes the place of "waiting".
        QCOMPARE(child<QListWidget>(d.get(), "shareOthersList")->item(0)->text(),
                 QString("Port ser-1 · CODEs0 · Dee"));

        // The guest leaves.
        m_service->clearGuest("s1");
        // Only the first line is compared, because browser guests may still fill a second one.
        QCOMPARE(text(d.get(), "shareGuestLabel").section('\n', 0, 0),
                 QString("Waiting for a guest…"));
        QVERIFY(!child<QPushButton>(d.get(), "shareDisconnectButton")->isEnabled());
    }

    // Every way the shown share ends: the guest line names it, the tick stops, only Share
    // Again is left, and Share Again brings the form back as it was filled.
    void ended_data()
    {
        // Selects the branch in ended() that brings the end about; the reason column is the text
        // the dialog must show for it.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("Stop Sharing") << "stop"
                                      << "You stopped sharing.";
        QTest::newRow("gone from the list") << "list"
                                            << "The share ended.";
        // The service sends the short reason too_many_attempts, and the dialog shows a sentence
        // for it.
        QTest::newRow("wrong passcodes") << "attempts"
                                         << "Too many wrong passcodes; the share was revoked.";
        QTest::newRow("expired") << "sweep"
                                 << "The share expired.";
        QTest::newRow("Live Console off") << "console off"
                                          << "Live Console was switched off.";
    }
    void ended()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        auto d = dialog();
        // The form is filled through its own widgets and not through adopt(), so that Share Again
        // has entries to bring back.
        child<QLineEdit>(d.get(), "sharePasscodeEdit")->setText("5555");
        child<QCheckBox>(d.get(), "shareRelayCheck")->setChecked(true);
        click(d.get(), "shareCreateButton");
        // The expiry lies exactly 60000 ms ahead, the distance the sweep branch moves the clock.
        m_service->onRelayShareResponse(
            createdReply("s1", "ser-0", {{"expires_at", double(m_now + 60000)}}), "share:create");
        QVERIFY(sharing(d.get()));
        m_out.clear();
        if (how == "stop") {
            // No answer to the revocation is handed in, so the checks below also show that the
            // dialog ends the share at once and does not wait for the service.
            click(d.get(), "shareStopButton");
            QCOMPARE(m_out.count("share:revoke"), 1);
            QCOMPARE(m_out.last("share:revoke").value("share_id").toString(), QString("s1"));
        } else if (how == "list") {
            // An empty list without reasons: the share is simply gone, and the general sentence is
            // used.
            listReply({});
        } else if (how == "attempts") {
            listReply({}, {QJsonObject{{"share_id", "s1"}, {"reason", "too_many_attempts"}}});
        } else if (how == "sweep") {
            // The clock lands exactly on expires_at, and the sweep already treats that moment as
            // expired.
            m_now += 60000;
            m_service->onShareSweepTick();
        } else {
            // Switching the service off ends its shares locally; no answer from outside is
            // involved.
            m_service->setEnabled(false);
        }
        QVERIFY(d->shareHasEnded());
        QCOMPARE(text(d.get(), "shareGuestLabel"), "Sharing ended: " + reason);
        // Nothing is left to ask about, so an ended share must not go on sending list requests.
        QVERIFY(!child<QTimer>(d.get(), "shareTickTimer")->isActive());
        QVERIFY(!child<QPushButton>(d.get(), "shareDisconnectButton")->isEnabled());
        QVERIFY(!child<QPushButton>(d.get(), "shareStopButton")->isEnabled());
        QVERIFY(child<QPushButton>(d.get(), "shareAgainButton")->isVisibleTo(d.get()));
        // The ended share stays on view so that its reason can be read; only Share Again leaves
        // it.
        QVERIFY(sharing(d.get()));

        click(d.get(), "shareAgainButton");
        QVERIFY(!sharing(d.get()));
        QVERIFY(!d->shareHasEnded());
        QVERIFY(d->currentShare().shareId.isEmpty());
        QVERIFY(child<QPushButton>(d.get(), "shareCreateButton")->isEnabled());
        // The "Creating the invite…" text of the first round must not be left on the form.
        QCOMPARE(text(d.get(), "shareFormStatus"), QString());
        // The entries survive the whole round, so the same share can be made again with one press.
        QCOMPARE(child<QLineEdit>(d.get(), "sharePasscodeEdit")->text(), QString("5555"));
        QVERIFY(child<QCheckBox>(d.get(), "shareRelayCheck")->isChecked());
        QVERIFY(!child<QTimer>(d.get(), "shareTickTimer")->isActive());
    }

    // The copy buttons: the clipboard, the short note, and the guest line back after the
    // single-shot 2000 ms unless the share ended meanwhile.
    void copyNote_data()
    {
        QTest::addColumn<QString>("button");
        // Whether the share is ended before the button is pressed.
        QTest::addColumn<bool>("endFirst");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("after");
        QTest::newRow("code") << "shareCopyCodeButton" << false << "CODEs1"
                              << "Code copied."
                              << "Waiting for a guest…";
        QTest::newRow("link") << "shareCopyLinkButton" << false << "https://example.org/s/CODEs1"
                              << "Link copied."
                              << "Waiting for a guest…";
        // When the share was already over, the timer leaves the line alone: there is no waiting
        // text to go back to, and the note stays.
        QTest::newRow("code after the end") << "shareCopyCodeButton" << true << "CODEs1"
                                            << "Code copied."
                                            << "Code copied.";
    }
    void copyNote()
    {
        QFETCH(QString, button);
        QFETCH(bool, endFirst);
        QFETCH(QString, copied);
        QFETCH(QString, note);
        QFETCH(QString, after);
        adopt("s1", m_serial.get());
        auto d = dialog();
        if (endFirst)
            m_service->revokeShare("s1", "You stopped sharing.");
        // Emptied first, so that the text found afterwards comes from this click and not from an
        // earlier row.
        QApplication::clipboard()->clear();
        // The temporary byte array lives until the end of this statement, long enough for the name
        // lookup.
        click(d.get(), button.toLatin1().constData());
        QCOMPARE(QApplication::clipboard()->text(), copied);
        QCOMPARE(text(d.get(), "shareGuestLabel"), note);
        QTimer *timer = child<QTimer>(d.get(), "copyNoteTimer");
        QVERIFY(timer->isActive());
        QVERIFY(timer->isSingleShot());
        // As with the tick, the length is read from the timer, since the firing below does not
        // wait for it.
        QCOMPARE(timer->interval(), 2000);
        QCOMPARE(timer->timerType(), Qt::CoarseTimer);
        QVERIFY(fire(d.get(), "copyNoteTimer"));
        // A running share gets its guest line back; the row that ended it first keeps the note.
        QCOMPARE(text(d.get(), "shareGuestLabel"), after);
    }

    // A share that ends after a copy and before the 2000 ms keeps the end in the line.
    void endedBeforeTheNoteReturns()
    {
        adopt("s1", m_serial.get());
        auto d = dialog();
        // The note is on the line and its timer is running when the share ends in the next step.
        click(d.get(), "shareCopyCodeButton");
        m_service->revokeShare("s1", "You stopped sharing.");
        QVERIFY(fire(d.get(), "copyNoteTimer"));
        // The end overwrites the note at once, and the timer that fires later must not put
        // "Waiting for a guest…" over the reason.
        QCOMPARE(text(d.get(), "shareGuestLabel"), QString("Sharing ended: You stopped sharing."));
    }

    // Failures of the request: the button comes back with the text; a failure of a request
    // this dialog did not make is not shown here.
    void failures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("status"); // empty: the form is untouched
        // The service takes one creation at a time, so the request for the other port blocks this
        // one.
        QTest::newRow("another request is pending")
            << "pending"
            << "Could not create the invite: A share is still being created; wait for it.";
        // That answer carries both a code and a description, and the description is the one shown.
        // The next row has only the code, which is then shown as it came.
        QTest::newRow("the service's description")
            << "description"
            << "Could not create the invite: Too many shares.";
        QTest::newRow("the service's code") << "code"
                                            << "Could not create the invite: quota_exceeded";
        QTest::newRow("Live Console off")
            << "console off"
            << "Could not create the invite: Switch Live Console on first: the share travels "
               "over its channel.";
        QTest::newRow("another dialog's failure") << "elsewhere"
                                                  << "";
        // The request went and nothing usable came back: the request ends, so the next
        // press asks again instead of being told a share is still being created.
        QTest::newRow("lost on the network")
            << "lost"
            << "Could not create the invite: Could not connect to the server. Please check "
               "your network connection and try again.";
        QTest::newRow("answered without an invite")
            << "no invite"
            << "Could not create the invite: The service answered without an "
               "invite.";
    }
    // Each value of how sets up one failure: some have to be in place before the button is
    // pressed, the others are handed in as the result of the request.
    void failures()
    {
        QFETCH(QString, how);
        QFETCH(QString, status);
        auto d = dialog();
        auto *create = child<QPushButton>(d.get(), "shareCreateButton");
        // Leaves an open request for the other port, which the press below then runs into.
        if (how == "pending")
            m_service->createShare(m_second.get(), 600, "", "", "view", false);
        // Switched off before the press, so the dialog is refused by the service without any
        // answer.
        if (how == "console off")
            m_service->setEnabled(false);
        if (how == "elsewhere") {
            // The first call leaves a request open and the second fails because of it. Neither
            // came from this dialog, so its form must keep an empty status and a working button.
            m_service->createShare(m_second.get(), 600, "", "", "view", false);
            m_service->createShare(m_second.get(), 600, "", "", "view", false);
            QCOMPARE(text(d.get(), "shareFormStatus"), QString());
            QVERIFY(create->isEnabled());
            return;
        }
        click(d.get(), "shareCreateButton");
        // The tag names the request being answered; it has to be that of the creation for the
        // service to end it.
        if (how == "description")
            m_service->onRelayShareResponse({{"type", "relay"},
                                             {"status", false},
                                             {"code", "x"},
                                             {"description", "Too many shares."}},
                                            "share:create");
        if (how == "code")
            m_service->onRelayShareResponse(
                {{"type", "relay"}, {"status", false}, {"code", "quota_exceeded"}}, "share:create");
        // Raised by hand on the shared network object with the creation's tag, as if the
        // connection had failed, since the silent service produces no such error by itself.
        if (how == "lost")
            emit NetworkServices::instance()->networkError(
                "share:create",
                "Could not connect to the server. Please check your network connection and "
                "try again.",
                "URL: x");
        // The status is true, but code and link are missing. A success without them cannot be
        // shown to a guest, so it is treated as a failure.
        if (how == "no invite")
            m_service->onRelayShareResponse(
                {{"type", "relay"}, {"status", true}, {"share_id", "sh_1"}}, "share:create");
        QCOMPARE(text(d.get(), "shareFormStatus"), status);
        // Whatever the cause, the button has to come back, or the form could not be used again.
        QVERIFY(create->isEnabled());
        QVERIFY(!sharing(d.get()));
        // Asking again works once the service is free.
        if (how != "pending" && how != "console off") {
            // The two cases left out cannot succeed here: in one the other request is still open,
            // in the other the service is still off. In the rest the failed request must no longer
            // count as pending.
            click(d.get(), "shareCreateButton");
            QCOMPARE(text(d.get(), "shareFormStatus"), QString("Creating the invite…"));
            QVERIFY(!create->isEnabled());
        }
    }

    // Against the stand-in, whose next answers to the creation are replaced through its
    // control route: a request dropped unanswered, an HTML error page, or a created answer
    // without an invite code. The dialog says why and gives the button back, and the next
    // press creates the share.
    void lostThroughTheStandin_data()
    {
        // Posted as it is to the control route, which answers the next count requests for that
        // method and path this way.
        QTest::addColumn<QJsonObject>("replies");
        QTest::addColumn<QString>("status");
        const QString route = "/api/v3/relay/shares";
        // The client sends a dropped request once more: both go unanswered.
        QTest::newRow("dropped")
            << QJsonObject{{"method", "POST"}, {"path", route}, {"drop", true}, {"count", 2}}
            << "Could not create the invite: Could not connect to the server. Please check "
               "your network connection and try again.";
        // The body is not JSON, so the user gets the general text for a server error and nothing
        // of the page.
        QTest::newRow("an HTML page")
            << QJsonObject{{"method", "POST"},
                           {"path", route},
                           {"status", 502},
                           {"body", "html"},
                           {"count", 1}}
            << "Could not create the invite: The server encountered an internal error. Please "
               "try again later.";
        // A success with an id but no code, sent over HTTP this time; failures() hands a similar
        // answer in directly.
        QTest::newRow("no invite code")
            << QJsonObject{{"method", "POST"},
                           {"path", route},
                           {"status", 200},
                           {"body", "json"},
                           {"json", QJsonObject{{"type", "relay"},
                                                {"status", true},
                                                {"share_id", "sh_forged"}}},
                           {"count", 1}}
            << "Could not create the invite: The service answered without an invite.";
    }
    void lostThroughTheStandin()
    {
        QFETCH(QJsonObject, replies);
        QFETCH(QString, status);
        // Later rows find the cloud running and the account in place.
        if (!m_cloud) {
            m_cloud = std::make_unique<cloudtest::Service>();
            QVERIFY(m_cloud->start());
            QVERIFY(m_cloud->createAccount("ann@example.org", "correct horse"));
        }
        // The service of init() talks to the silent one: its requests go first.
        m_service.reset();
        SilentService::abortRequests();
        // The address changes before the sign-in and before the new service is built, so both work
        // with the cloud.
        qputenv("VYN_HOST", m_cloud->standin.baseAddress().toUtf8());
        // The new service is not given m_account; it works with the session of the process, which
        // is signed in here under the same cid.
        QVERIFY(cloudtest::signInProcessSession("ann@example.org", "correct horse", kCid));
        m_service = std::make_unique<CloudConsoleService>();
        m_service->setCid(kCid);
        m_service->setIntervals(farIntervals());
        // One port is enough here, and m_second is not attached to this service.
        m_service->setPortListProvider([this] { return QList<ConsolePort *>{m_serial.get()}; });
        m_service->attachPort(m_serial.get());
        m_service->setEnabled(true);
        // Set last, when sign-in and service are ready, so that the press below meets the replaced
        // answer.
        QVERIFY(m_cloud->post("/_standin/replies", replies, true).value("ok").toBool());

        auto d = dialog();
        auto *create = child<QPushButton>(d.get(), "shareCreateButton");
        click(d.get(), "shareCreateButton");
        QCOMPARE(text(d.get(), "shareFormStatus"), QString("Creating the invite…"));
        // Real requests are under way, so the end is waited for; the button coming back is the
        // sign that the dialog has given up on the request.
        QVERIFY(QTest::qWaitFor([&] { return create->isEnabled(); }, 30000));
        QCOMPARE(text(d.get(), "shareFormStatus"), status);
        // The button alone could mislead: the service too must have let go of the request, or the
        // next press would be refused.
        QVERIFY(!m_service->hasPendingShare());
        QVERIFY(!sharing(d.get()));

        // The service answers as itself again.
        m_cloud->standin.clearReplyOverrides();
        click(d.get(), "shareCreateButton");
        // The second press goes through the whole path with a real answer.
        QVERIFY(QTest::qWaitFor([&] { return sharing(d.get()); }, 20000));
        // Exactly one: the failed try must not have left a share behind in the service.
        QCOMPARE(m_service->shares().size(), 1);
        // The cloud deals out codes of twelve characters, so this one came from a real answer and
        // not from a replaced one.
        QCOMPARE(m_service->shares().at(0).code.size(), 12);
        // The cloud lives on for the next row, so the share is taken back here.
        m_service->revokeAllShares("You stopped sharing.");
        // The revocation has to be answered before the address changes.
        QVERIFY(cloudtest::drainReplies(NetworkServices::instance()));
        // init() does not set the address, so it has to be put back here for the tests that
        // follow.
        qputenv("VYN_HOST", m_silent.address());
    }

    // The pane goes while the dialog is open: its shares end, and the form cannot ask for
    // a share of a port that is gone.
    void portGone()
    {
        adopt("s1", m_serial.get());
        auto d = dialog();
        // Destroying the port ends its shares at once; the checks below run without returning to
        // the event loop.
        m_serial.reset();
        QVERIFY(d->shareHasEnded());
        QCOMPARE(text(d.get(), "shareGuestLabel"),
                 QString("Sharing ended: The shared port was closed."));
        click(d.get(), "shareAgainButton");
        // Share Again normally gives the button back, as ended() shows, but with the port gone the
        // form opens with it switched off.
        QVERIFY(!child<QPushButton>(d.get(), "shareCreateButton")->isEnabled());
        QCOMPARE(text(d.get(), "shareFormStatus"),
                 QString("The port is gone: open it again and share it from the Cloud menu."));
        m_out.clear();
        // Calls the slot by name, past the disabled button, to show that the slot itself also
        // refuses to ask for a port that no longer exists.
        QVERIFY(QMetaObject::invokeMethod(d.get(), "onCreate"));
        QCOMPARE(m_out.count("share:create"), 0);
    }

    // Pictures of the form and of a share with a relay guest and a browser guest on, for a
    // person to look at (run under Xvfb with PELORIN_SCREENSHOT_DIR set).
    void pictures()
    {
        const QString folder = qEnvironmentVariable("PELORIN_SCREENSHOT_DIR");
        // Skipped without a folder, so ordinary runs write no files.
        if (folder.isEmpty())
            QSKIP("PELORIN_SCREENSHOT_DIR is not set");
        auto form = dialog("COM7 (USB serial)");
        form->show();
        // A window that is not yet exposed may not be laid out and painted, so the picture waits
        // for it.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(form->grab().save(folder + "/55-share-dialog-form.png"));
        // Closed before the shares are made, since an open form would switch to the sharing view.
        form.reset();

        adopt("s0", m_second.get(), "");
        // 5400000 ms ahead, so the picture shows 1 h 30 min left.
        adopt("s1", m_serial.get(), "4321",
              {{"expires_at", double(m_now + 5400000)},
               {"web", "send"},
               {"port_name", "COM7"},
               {"code", "7KQ2M9XD4HPA"},
               {"link", "https://cloud.example.org/s/7KQ2M9XD4HPA"}});
        // The list entry repeats web and port_name, so that it agrees with the share adopted
        // above.
        QJsonObject listed = createdReply("s1", "ser-0", {{"web", "send"}, {"port_name", "COM7"}});
        listed.insert("guest", QJsonObject{{"name", "Bo"}, {"since", double(m_now - 120000)}});
        listed.insert("web_guests", QJsonArray{QJsonObject{{"name", "Ann"}}});
        QJsonObject other = createdReply("s0", "ser-1");
        other.insert("guest", QJsonObject{{"name", "Dee"}, {"since", double(m_now)}});
        // Sent before the dialog opens, so it finds its guests already known and shows them
        // without a tick.
        listReply({listed, other});
        auto d = dialog("COM7 (USB serial)");
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        QVERIFY(d->grab().save(folder + "/55-share-dialog.png"));
    }
};

// As this class too is defined in a .cpp with Q_OBJECT, its moc output is included right after it.
PELORIN_TEST_MAIN(TestGuestShareDialog)
#include "tst_guest_share_dialog.moc"
