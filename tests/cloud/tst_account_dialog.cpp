/*
 * Operates the real AccountDialog as a user would and checks what it shows, what it sends and what
 * it leaves in the session. A test sets up the server's reply if needed, opens the dialog, fills
 * in fields, clicks, and waits for a message box or for the dialog to close. Message boxes go
 * through FakePrompts, so an expected one is queued before the click that causes it. The session,
 * the network client and the settings are shared by the whole process, and init() puts them in a
 * known state before each test.
 */
#include "cloud_fixture.h"

#include "app/privacy_consent.h"
#include "cloud/account_dialog.h"
#include "cloud/account_session.h"
#include "port/config.h"
#include "cloud/device_identity.h"
#include "cloud/network_services.h"
#include "platform/secret_store.h"
#include "support/fake_prompts.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>

using namespace cloudtest;
using testsupport::FakePrompts;

namespace {

// init() stores this as the computer's id, and the tests expect it as "cid" in the request bodies.
const QString kCid = QStringLiteral("5f3a1c20-1b2e-0001-a099-0123456789ab");
const QString kPassword = QStringLiteral("correct horse");
const QString kNoReply = QStringLiteral("No reply from the server. Please try again.");
const QString kTermsFirst = QStringLiteral(
    "Please accept the Terms of Service and the Privacy Policy to create an account.");

// Names the organisation and application outright, so it does not depend on what the test program
// is called. QSettings cannot be copied; returning a temporary works because C++17 builds it
// directly in the caller.
QSettings settings()
{
    return QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
}

// What a message box run through the prompts showed.
struct Box
{
    // Polled by waitBox(). The other fields mean something only once this is true.
    bool shown = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QString detail;
    Qt::TextFormat format = Qt::AutoText;
};

} // namespace

class TestAccountDialog : public QObject
{
    Q_OBJECT

private:
    // The service lives for the whole run, while the prompts and the dialog are replaced for each
    // test.
    std::unique_ptr<Service> m_service;
    std::unique_ptr<FakePrompts> m_prompts;
    std::unique_ptr<AccountDialog> m_dialog;

    // Finds a widget by its object name, which must match the dialog's exactly. The result is null
    // when there is none.
    template <typename T> T *child(const char *name)
    {
        return m_dialog->findChild<T *>(QLatin1String(name));
    }
    QLineEdit *edit(const char *name) { return child<QLineEdit>(name); }
    QPushButton *button(const char *name) { return child<QPushButton>(name); }
    QLabel *label(const char *name) { return child<QLabel>(name); }
    // The register tab's fields have no object names: they are the form's rows in order.
    QLineEdit *registerField(int row)
    {
        // Page 1 is the Register tab. The rows are 0 e-mail, 1 user name, 2 password, 3
        // confirmation and 4 code. Only direct children are taken, so an editor inside another
        // widget does not shift the numbers, and a row past the end gives null.
        QWidget *page = m_dialog->findChild<QTabWidget *>()->widget(1);
        return page->findChildren<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly).value(row);
    }
    QCheckBox *keepSignedIn()
    {
        QWidget *page = m_dialog->findChild<QTabWidget *>()->widget(0);
        return page->findChild<QCheckBox *>();
    }

    std::unique_ptr<AccountDialog> makeDialog()
    {
        auto dialog = std::make_unique<AccountDialog>();
        return dialog;
    }
    // Uses show() and not exec(), so control returns to the test while the dialog is up. QVERIFY
    // leaves only this function: a failure is recorded, but the calling test goes on.
    void open()
    {
        m_dialog = makeDialog();
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    }
    // Queues an answer for the next message box the dialog runs and records it.
    void expectBox(Box *box)
    {
        // The callback writes through the pointer when the box runs, so the Box must still exist
        // then. A dialog that is not a message box leaves shown false and makes waitBox() time
        // out.
        m_prompts->answerDialog([box](QDialog *dialog) {
            auto *message = qobject_cast<QMessageBox *>(dialog);
            box->shown = message != nullptr;
            if (message) {
                box->icon = message->icon();
                box->title = message->windowTitle();
                box->text = message->text();
                box->detail = message->detailedText();
                box->format = message->textFormat();
            }
            // Becomes the result of the box, as though the user had pressed OK.
            return int(QMessageBox::Ok);
        });
    }
    bool waitBox(const Box &box)
    {
        return testsupport::waitUntil([&] { return box.shown; });
    }
    // True only when all three buttons are enabled. A false result therefore says that at least
    // one is disabled, not that all are.
    bool buttonsEnabled()
    {
        return button("signInButton")->isEnabled() && button("sendCodeButton")->isEnabled() &&
               button("registerButton")->isEnabled();
    }
    // Gives the body of the first request to the path after the mark, so take the mark just before
    // the click under test. The object is empty when no such request arrived.
    QJsonObject lastBody(qint64 mark, const QString &path)
    {
        for (const standin::LogEntry &entry : m_service->requestsSince(mark)) {
            if (entry.path == path)
                return QJsonDocument::fromJson(entry.body).object();
        }
        return {};
    }
    // The click is handled before this returns, so a test can look at the waiting state before any
    // reply has been processed.
    void signInWith(const QString &email, const QString &password)
    {
        edit("loginEmail")->setText(email);
        edit("loginPassword")->setText(password);
        QTest::mouseClick(button("signInButton"), Qt::LeftButton);
    }
    // Tells only that the dialog is hidden; whether it was accepted or rejected is in result().
    bool waitClosed()
    {
        return testsupport::waitUntil([&] { return !m_dialog->isVisible(); });
    }
    void overrideLogin(int status, const QJsonObject &json, int delayMs = 0)
    {
        m_service->overrideNext(QStringLiteral("/api/v3/account/login"),
                                standin::CloudStandin::BodyKind::Json, status, json, delayMs);
    }

private slots:
    void initTestCase()
    {
        // Has to come before anything below can open a secret store.
        keepOffTheUsersKeyring();
        m_service = std::make_unique<Service>();
        QVERIFY(m_service->start());
        // Made once and used by every test that signs in for real, so no test may change its
        // password.
        QVERIFY(m_service->createAccount("ann@example.org", kPassword));
    }

    void init()
    {
        // Comes first: a reply still on its way from the previous test could otherwise change the
        // session after it is cleared below.
        QVERIFY(drainReplies(NetworkServices::instance()));
        setConsent(true);
        settings().setValue("ValueD", kCid);
        settings().setValue("DeviceName", "Bench");
        AccountSession::instance()->clear();
        // Some tests turn this off, and the choice would carry over to the next one.
        AccountSession::instance()->setRememberSession(true);
        m_prompts = std::make_unique<FakePrompts>();
    }

    void cleanup()
    {
        // The dialog goes before the prompts, so it cannot ask for a box when nothing is there to
        // answer.
        m_dialog.reset();
        m_prompts.reset();
        // The service outlives the test, and an override that was not used up would answer a
        // request of the next one.
        m_service->standin.clearReplyOverrides();
        m_service->standin.service().setHoldNewAccounts(false);
    }

    void form()
    {
        // A reply with a user but no token gives the session an e-mail address without signing in,
        // which is enough for the dialog to fill in its field.
        AccountSession::instance()->applyLoginResponse(
            {{"user", QJsonObject{{"email", "kept@example.org"}}}});
        AccountSession::instance()->setRememberSession(false);
        open();
        QCOMPARE(m_dialog->windowTitle(), QString("Account"));
        QVERIFY(m_dialog->isModal());
        auto *tabs = m_dialog->findChild<QTabWidget *>();
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QString("Sign In"));
        QCOMPARE(tabs->tabText(1), QString("Register"));
        QCOMPARE(edit("loginEmail")->text(), QString("kept@example.org"));
        QCOMPARE(edit("loginPassword")->echoMode(), QLineEdit::Password);
        QVERIFY(!keepSignedIn()->isChecked());
        QCOMPARE(keepSignedIn()->text(), QString("Keep me signed in"));
        // Rows 2 and 3 are the password and its confirmation; neither may be readable on screen.
        for (int row : {2, 3})
            QCOMPARE(registerField(row)->echoMode(), QLineEdit::Password);
        // The check box has no text of its own because it cannot show links. The label beside it
        // carries them, and the buddy relation ties the two together.
        QVERIFY(child<QCheckBox>("acceptTerms")->text().isEmpty());
        QLabel *terms = label("acceptTermsLabel");
        const QString base = m_service->standin.baseAddress();
        QVERIFY(terms->text().contains("href=\"" + base + "/terms\""));
        QVERIFY(terms->text().contains("href=\"" + base + "/privacy\""));
        QVERIFY(terms->openExternalLinks());
        QCOMPARE(terms->buddy(), child<QCheckBox>("acceptTerms"));
        QCOMPARE(button("sendCodeButton")->text(), QString("Send Code"));
        auto *close = m_dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close);
        // An auto-default Close button could become the default and take the Enter key from the
        // tab's action.
        QVERIFY(close && !close->autoDefault());
        QVERIFY(label("loginStatus")->wordWrap() && label("registerStatus")->wordWrap());
        QCOMPARE(m_dialog->pending(), AccountDialog::Pending::None);
    }

    // Enter presses the action of the tab on show.
    void defaultButtonFollowsTheTab()
    {
        open();
        auto *tabs = m_dialog->findChild<QTabWidget *>();
        QVERIFY(button("signInButton")->isDefault());
        tabs->setCurrentIndex(1);
        QVERIFY(button("registerButton")->isDefault());
        QVERIFY(!button("signInButton")->isDefault());
        // The terms are not ticked, so the status text proves that Enter pressed Register, without
        // sending a request.
        registerField(0)->setFocus();
        QTest::keyClick(registerField(0), Qt::Key_Return);
        QCOMPARE(label("registerStatus")->text(), kTermsFirst);
        tabs->setCurrentIndex(0);
        QVERIFY(button("signInButton")->isDefault());
        QVERIFY(!button("registerButton")->isDefault());
        // With no e-mail the sign-in is answered by a local box. It is the only prompt so far,
        // since the terms message above went to the status label.
        edit("loginEmail")->clear();
        edit("loginEmail")->setFocus();
        QTest::keyClick(edit("loginEmail"), Qt::Key_Return);
        QCOMPARE(m_prompts->calls().size(), 1);
        QCOMPARE(m_prompts->calls().first().text, QString("Please enter your email and password."));
    }

    // The e-mail is sent trimmed, the password as typed; the computer's id, name and the
    // program version go with it; a reply with a token signs in and accepts the dialog.
    void signIn_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("e-mail trimmed") << "  ann@example.org \t" << kPassword << true;
        QTest::newRow("password not trimmed") << "ann@example.org"
                                              << " " + kPassword + " " << false;
    }
    void signIn()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        open();
        Box box;
        // A box is queued only for the refusal; the successful row checks that no prompt was used
        // at all.
        if (!accepted)
            expectBox(&box);
        const qint64 mark = m_service->mark();
        signInWith(email, password);
        // These checks must stand before any wait, because the reply can be handled as soon as the
        // event loop runs.
        QCOMPARE(m_dialog->pending(), AccountDialog::Pending::SignIn);
        QCOMPARE(label("loginStatus")->text(), QString("Signing in…"));
        QVERIFY(!buttonsEnabled());
        if (accepted) {
            QVERIFY(waitClosed());
            QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
            QVERIFY(AccountSession::instance()->isSignedIn());
            QCOMPARE(AccountSession::instance()->email(), QString("ann@example.org"));
            QCOMPARE(m_prompts->calls().size(), 0);
        } else {
            QVERIFY(waitBox(box));
            QCOMPARE(box.icon, QMessageBox::Warning);
            QCOMPARE(box.title, QString("Account"));
            QVERIFY(m_dialog->isVisible());
            QVERIFY(buttonsEnabled());
            QVERIFY(label("loginStatus")->text().isEmpty());
            QVERIFY(!AccountSession::instance()->isSignedIn());
        }
        // Read after the outcome is known, when the request is certain to be in the log.
        const QJsonObject sent = lastBody(mark, "/api/v3/account/login");
        QCOMPARE(sent.value("email").toString(), email.trimmed());
        QCOMPARE(sent.value("password").toString(), password);
        QCOMPARE(sent.value("cid").toString(), kCid);
        QCOMPARE(sent.value("device_name").toString(), DeviceIdentity::name());
        // "Bench" is the name init() stored; this pins the actual value, where the line above only
        // compares two lookups.
        QCOMPARE(sent.value("device_name").toString(), QString("Bench"));
        QCOMPARE(sent.value("client_version").toString(), Config::appVersion());
    }

    // Missing input is answered at once and nothing goes out.
    void missingInput()
    {
        open();
        const qint64 mark = m_service->mark();
        // One field is missing in each of the two attempts, and both give the same text. The three
        // boxes are counted without a wait, so each must appear during its click.
        signInWith("ann@example.org", "");
        signInWith("", kPassword);
        m_dialog->findChild<QTabWidget *>()->setCurrentIndex(1);
        // Spaces alone count as no address, because the field is trimmed before it is tested.
        registerField(0)->setText("   ");
        QTest::mouseClick(button("sendCodeButton"), Qt::LeftButton);
        QCOMPARE(m_prompts->calls().size(), 3);
        QCOMPARE(m_prompts->calls().at(0).text, QString("Please enter your email and password."));
        QCOMPARE(m_prompts->calls().at(1).text, QString("Please enter your email and password."));
        QCOMPARE(m_prompts->calls().at(2).text, QString("Please enter an email address."));
        QCOMPARE(m_prompts->calls().at(2).title, QString("Account"));
        QCOMPARE(m_prompts->calls().at(2).icon, QMessageBox::Warning);
        // Gives a request sent by mistake time to reach the log before its absence is checked.
        QTest::qWait(50);
        QCOMPARE(m_service->requestsSince(mark).size(), 0);
        QCOMPARE(m_dialog->pending(), AccountDialog::Pending::None);
    }

    // Unticking "Keep me signed in" removes a stored refresh token before the login is
    // answered, and a failed login does not bring it back.
    void keepSignedInOffRemovesTheStoredToken()
    {
        AccountSession *session = AccountSession::instance();
        // The refresh token is written to disk because init() turned remembering on.
        session->applyLoginResponse({{"access_token", "at"}, {"refresh_token", "rt-stored"}});
        // Works out the token's file so that the test can look at the disk itself and does not
        // rely on what the session says.
        const QString tokenFile = FileSecretStore(settings().fileName())
                                      .filePath(AccountSession::refreshTokenSecretName());
        QVERIFY(QFile::exists(tokenFile));
        open();
        keepSignedIn()->setChecked(false);
        Box box;
        expectBox(&box);
        signInWith("ann@example.org", "wrong password");
        // No event loop has run since the click, so the file was removed by the click itself and
        // not by the reply.
        QVERIFY(!QFile::exists(tokenFile));
        QVERIFY(waitBox(box));
        QVERIFY(!QFile::exists(tokenFile));
        QCOMPARE(settings().value("AccountRememberMe").toBool(), false);
    }

    // Terms first, then the passwords; equal empty passwords go to the service.
    void registerChecks_data()
    {
        QTest::addColumn<bool>("terms");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("status");  // registerStatus afterwards
        QTest::addColumn<QString>("warning"); // a warning box, or none
        QTest::addColumn<bool>("sent");
        // Both faults are present and only the terms are mentioned, which fixes the order of the
        // checks.
        QTest::newRow("terms unticked, passwords differ")
            << false << "aaaaaaaa"
            << "bbbbbbbb" << kTermsFirst << "" << false;
        // The two differ by one trailing space, so the passwords are compared as typed.
        QTest::newRow("passwords differ") << true << "aaaaaaaa"
                                          << "aaaaaaaa "
                                          << ""
                                          << "Passwords do not match." << false;
        // There is no local check for an empty password; judging it is left to the service.
        QTest::newRow("equal empty passwords are sent") << true << ""
                                                        << ""
                                                        << ""
                                                        << "" << true;
    }
    void registerChecks()
    {
        QFETCH(bool, terms);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, status);
        QFETCH(QString, warning);
        QFETCH(bool, sent);
        open();
        m_dialog->findChild<QTabWidget *>()->setCurrentIndex(1);
        // The spaces around e-mail, user name and code must be gone in the request: " Neo "
        // arrives as "Neo" and " 123456 " as "123456". The passwords go out unchanged.
        registerField(0)->setText(" new@example.org ");
        registerField(1)->setText(" Neo ");
        registerField(2)->setText(password);
        registerField(3)->setText(confirm);
        registerField(4)->setText(" 123456 ");
        child<QCheckBox>("acceptTerms")->setChecked(terms);
        Box box;
        if (sent)
            expectBox(&box);
        const qint64 mark = m_service->mark();
        QTest::mouseClick(button("registerButton"), Qt::LeftButton);
        if (!sent) {
            QCOMPARE(label("registerStatus")->text(), status);
            // The complaints use two channels: missing terms fill the status label and show no
            // box, differing passwords show one box and leave the label empty.
            QCOMPARE(m_prompts->calls().size(), warning.isEmpty() ? 0 : 1);
            if (!warning.isEmpty())
                QCOMPARE(m_prompts->calls().first().text, warning);
            QTest::qWait(50);
            QCOMPARE(m_service->requestsSince(mark).size(), 0);
            return;
        }
        QCOMPARE(label("registerStatus")->text(), QString("Creating the account…"));
        QVERIFY(waitBox(box)); // the service refuses the code (or the password)
        const QJsonObject body = lastBody(mark, "/api/v3/account/register");
        QCOMPARE(body.value("email").toString(), QString("new@example.org"));
        QCOMPARE(body.value("username").toString(), QString("Neo"));
        QCOMPARE(body.value("password").toString(), password);
        QCOMPARE(body.value("code").toString(), QString("123456"));
        QCOMPARE(body.value("cid").toString(), kCid);
        QCOMPARE(body.value("client_version").toString(), Config::appVersion());
    }

    // The whole road: a code from the service, then the registration, which signs in.
    void registerWithTheServicesCode()
    {
        open();
        m_dialog->findChild<QTabWidget *>()->setCurrentIndex(1);
        // Takes the place of the user's mailbox: the signal's second argument is the code that is
        // typed into the form below. The spy must be there before the code is requested.
        QSignalSpy issued(&m_service->standin, &standin::CloudStandin::registrationCodeIssued);
        registerField(0)->setText("reg@example.org");
        Box codeBox;
        expectBox(&codeBox);
        QTest::mouseClick(button("sendCodeButton"), Qt::LeftButton);
        QCOMPARE(label("registerStatus")->text(), QString("Sending the code…"));
        QVERIFY(waitBox(codeBox));
        QCOMPARE(codeBox.icon, QMessageBox::Information); // success without a token
        QVERIFY(m_dialog->isVisible() && buttonsEnabled());
        QCOMPARE(issued.size(), 1);
        registerField(1)->setText("Reg");
        registerField(2)->setText("long enough");
        registerField(3)->setText("long enough");
        registerField(4)->setText(issued[0][1].toString());
        child<QCheckBox>("acceptTerms")->setChecked(true);
        QTest::mouseClick(button("registerButton"), Qt::LeftButton);
        QVERIFY(waitClosed());
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
        QVERIFY(AccountSession::instance()->isSignedIn());
        QCOMPARE(AccountSession::instance()->username(), QString("Reg"));
    }

    // The account replies, each with what the user sees and how the dialog is left.
    void replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("icon"); // the box shown; NoIcon: none
        QTest::addColumn<QString>("text");
        // The values are those of QDialog, 0 for rejected and 1 for accepted, so -1 is free to
        // mean that no result is expected yet.
        QTest::addColumn<int>("result"); // -1: still open
        QTest::newRow("token: signed in, accepted")
            << 200 << R"({"type":"account","status":true,"access_token":"at","expires_in":600})"
            << int(QMessageBox::NoIcon) << "" << int(QDialog::Accepted);
        // This failure closes the dialog, unlike the others below, because the user can do nothing
        // more in it until the account is reviewed.
        QTest::newRow("pending review: box, then rejected")
            << 403
            << R"({"type":"account","status":false,"code":"account_pending_review","description":"Wait for review."})"
            << int(QMessageBox::Information) << "Wait for review." << int(QDialog::Rejected);
        QTest::newRow("pending review without description")
            << 403 << R"({"type":"account","status":false,"code":"account_pending_review"})"
            << int(QMessageBox::Information) << "Request failed." << int(QDialog::Rejected);
        QTest::newRow("other failure: warning, open")
            << 401 << R"({"type":"account","status":false,"code":"invalid_credentials"})"
            << int(QMessageBox::Warning) << "Request failed." << -1;
        QTest::newRow("success without token: information, open")
            << 200 << R"({"type":"account","status":true})" << int(QMessageBox::Information)
            << "Request completed." << -1;
        // A token alone is not enough: the status must be true as well, or the reply is a failure
        // and the session stays signed out.
        QTest::newRow("token but status false: warning")
            << 200 << R"({"type":"account","status":false,"access_token":"at"})"
            << int(QMessageBox::Warning) << "Request failed." << -1;
        // The box must show the tags and the "&amp;" literally, which is why replies() also checks
        // for the plain text format.
        QTest::newRow("the service's markup shows as typed")
            << 400
            << R"({"type":"account","status":false,"description":"<b>bold</b> &amp; <a href='x'>link</a>"})"
            << int(QMessageBox::Warning) << "<b>bold</b> &amp; <a href='x'>link</a>" << -1;
    }
    void replies()
    {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(int, icon);
        QFETCH(QString, text);
        QFETCH(int, result);
        // Prepared before the dialog opens, so the next login gets this reply and not the
        // service's own.
        overrideLogin(status, QJsonDocument::fromJson(reply.toUtf8()).object());
        open();
        QSignalSpy finished(m_dialog.get(), &QDialog::finished);
        Box box;
        if (icon != QMessageBox::NoIcon)
            expectBox(&box);
        signInWith("ann@example.org", kPassword);
        if (icon != QMessageBox::NoIcon) {
            QVERIFY(waitBox(box));
            QCOMPARE(int(box.icon), icon);
            QCOMPARE(box.text, text);
            QCOMPARE(box.format, Qt::PlainText);
            QVERIFY(box.detail.isEmpty());
        }
        if (result >= 0) {
            QVERIFY(waitClosed());
            // Exactly one signal, so a reply does not close the dialog twice.
            QCOMPARE(finished.size(), 1);
            QCOMPARE(m_dialog->result(), result);
        } else {
            // A dialog that closed a moment after its box would pass an immediate check, so it is
            // given a short time first.
            QTest::qWait(50);
            QVERIFY(m_dialog->isVisible());
            QVERIFY(buttonsEnabled());
        }
        // Only the accepted row may end signed in; 0 and -1 both compare as false.
        QCOMPARE(AccountSession::instance()->isSignedIn(), result == QDialog::Accepted);
    }

    // A reply of another kind than exactly "account" is not this dialog's.
    void replyOfAnotherTypeIsIgnored()
    {
        // Differs from "account" in case and spaces only, so the type must be compared without
        // trimming or folding.
        overrideLogin(200, {{"type", " Account "}, {"status", true}, {"access_token", "at"}});
        open();
        signInWith("ann@example.org", kPassword);
        QTest::qWait(300);
        // The request still counts as open, because the reply that came was not taken as its
        // answer.
        QCOMPARE(m_dialog->pending(), AccountDialog::Pending::SignIn);
        QVERIFY(m_dialog->isVisible());
        QVERIFY(!AccountSession::instance()->isSignedIn());
    }

    // Failures of the "account" domain end the request with the client's texts; those of
    // other domains leave the dialog alone.
    void networkErrors()
    {
        // Two failures are prepared: one for the sign-in, which the dialog must report, and one
        // for a sync request, which it must leave alone.
        m_service->overrideNext(QStringLiteral("/api/v3/account/login"),
                                standin::CloudStandin::BodyKind::Html, 502);
        m_service->overrideNext(QStringLiteral("/api/v3/sync/items"),
                                standin::CloudStandin::BodyKind::Empty, 0);
        open();
        // Each call covers one warning, and Qt Test fails the test if an announced warning does
        // not come. Two failed requests therefore need two calls.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[NetworkServices\\] "));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[NetworkServices\\] "));
        SignalRecorder recorder(NetworkServices::instance());
        edit("loginEmail")->setText("ann@example.org");
        edit("loginPassword")->setText(kPassword);
        // Sent while the dialog is open and idle. No answer is queued for a box, and the checks
        // below confirm that none was asked for.
        NetworkServices::instance()->fetchSyncItems("tok", "settings.session");
        QVERIFY(recorder.waitFor("networkError"));
        // The first argument of networkError is the domain by which the dialog decides whether a
        // failure concerns it.
        QCOMPARE(recorder.last("networkError").args.value(0).toString(), QString("sync"));
        QCOMPARE(m_dialog->pending(), AccountDialog::Pending::None);
        QCOMPARE(m_prompts->calls().size(), 0);
        Box box;
        expectBox(&box);
        QTest::mouseClick(button("signInButton"), Qt::LeftButton);
        QVERIFY(waitBox(box));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.text,
                 QString("The server encountered an internal error. Please try again later."));
        // The technical detail has three lines, the first naming the full address of the request
        // that failed.
        const QStringList detail = box.detail.split('\n');
        QCOMPARE(detail.size(), 3);
        QCOMPARE(detail.first(), "URL: " + m_service->url("/api/v3/account/login"));
        QVERIFY(buttonsEnabled());
        QVERIFY(m_dialog->isVisible());
    }

    // 20 s without an answer: the tab's status says so; the late answer is still handled.
    void noReply()
    {
        // The reply takes 1500 ms and the timer is cut to 100 ms below, so the timeout comes well
        // before the answer.
        overrideLogin(401, {{"type", "account"}, {"status", false}, {"description", "late"}}, 1500);
        open();
        auto *timer = m_dialog->findChild<QTimer *>("requestTimer");
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 20000);
        QVERIFY(timer->isSingleShot());
        // The real interval was checked above; it is shortened before the sign-in starts the
        // timer, so the test need not last 20 s.
        timer->setInterval(100);
        Box box;
        expectBox(&box);
        signInWith("ann@example.org", kPassword);
        QVERIFY(testsupport::waitUntil([&] { return label("loginStatus")->text() == kNoReply; }));
        QVERIFY(buttonsEnabled());
        QCOMPARE(m_dialog->pending(), AccountDialog::Pending::None);
        // The message belongs to the tab that made the request, so the other tab's label stays
        // empty.
        QVERIFY(label("registerStatus")->text().isEmpty());
        QVERIFY(waitBox(box));
        QCOMPARE(box.text, QString("late"));
        // The late answer replaces the timeout message, so the user is not left with two
        // contradicting results.
        QVERIFY(label("loginStatus")->text().isEmpty());
    }

    // An account reply that answers another part's request (a token refresh) signs in and
    // closes the dialog all the same.
    void refreshReplyWhileOpen()
    {
        AccountSession *session = AccountSession::instance();
        NetworkServices *net = NetworkServices::instance();
        SignalRecorder recorder(net);
        // A real login, made before the dialog exists, gets a refresh token that the service will
        // honour later.
        net->loginAccount("ann@example.org", kPassword, kCid, "Bench", "6.6.8");
        QVERIFY(recorder.waitFor("accountResponse"));
        session->applyLoginResponse(recorder.last("accountResponse").args.value(0).toJsonObject());
        // Replaces the access token by one that expires after 0 seconds. The session is then
        // signed out but still holds its refresh token, as requestTokenRefresh() below needs.
        session->applyLoginResponse({{"access_token", "expired"}, {"expires_in", 0}});
        QVERIFY(!session->isSignedIn());
        open();
        // The session sends this request, not the dialog, so the dialog closes without having
        // anything of its own pending.
        QVERIFY(session->requestTokenRefresh(kCid));
        QVERIFY(waitClosed());
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
        QVERIFY(session->isSignedIn());
    }

    // A box asked for just before the dialog goes is dropped with it.
    void boxDroppedWithTheDialog()
    {
        overrideLogin(401, {{"type", "account"}, {"status", false}});
        open();
        SignalRecorder recorder(NetworkServices::instance());
        signInWith("ann@example.org", kPassword);
        // Returns once the reply has been dispatched, before the box it leads to has run. That gap
        // is where the dialog is destroyed.
        QVERIFY(recorder.waitFinished(1));
        m_dialog.reset();
        // Runs the event loop, so a box that had survived the dialog would now be counted.
        QTest::qWait(50);
        QCOMPARE(m_prompts->calls().size(), 0);
    }

    // Without consent the dialog asks for it first and, refused, shows nothing.
    void execAsksForConsent_data()
    {
        QTest::addColumn<QString>("button"); // empty: the window is closed
        QTest::addColumn<bool>("shown");
        QTest::newRow("not now") << "privacyConsentSecondary" << false;
        QTest::newRow("closed") << "" << false;
        QTest::newRow("allowed") << "privacyConsentPrimary" << true;
    }
    void execAsksForConsent()
    {
        QFETCH(QString, button);
        QFETCH(bool, shown);
        setConsent(false);
        // Answers the consent dialog that exec() brings up. The name is captured by copy because
        // the callback runs later, inside exec().
        m_prompts->answerDialog([button](QDialog *d) {
            if (button.isEmpty())
                d->close();
            else
                d->findChild<QPushButton *>(button)->click();
            return d->result();
        });
        m_dialog = makeDialog();
        bool seen = false;
        // The timer runs in the dialog's own event loop and rejects it, or exec() would never
        // return in the allowed row.
        QTimer::singleShot(0, m_dialog.get(), [&] {
            seen = m_dialog->isVisible();
            m_dialog->reject();
        });
        // The result is 0 in all rows, from the refused consent or from the reject() above, so
        // only seen tells the cases apart.
        QCOMPARE(m_dialog->exec(), 0);
        // When consent is refused no dialog loop runs, so the timer may still be waiting. It fires
        // here, while the variable it writes to still exists.
        QTest::qWait(10);
        QCOMPARE(m_prompts->calls().size(), 1);
        QCOMPARE(m_prompts->calls().first().title, QString("Privacy and Online Features"));
        QCOMPARE(seen, shown);
        QCOMPARE(PrivacyConsent::given(), shown);
    }
};

PELORIN_TEST_MAIN(TestAccountDialog)

#include "tst_account_dialog.moc"
