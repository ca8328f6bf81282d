/*
 * Builds the account dialog and runs its three requests: login, registration code and
 * registration. Each one checks its input, calls beginRequest() to lock the buttons and start a
 * timer, then hands over to NetworkServices. It ends in a reply, a network error or the timeout,
 * and each of these goes through endRequest(), which unlocks the buttons and clears the status
 * texts. Results are shown in a message box opened later from the event loop, except for a login,
 * which closes the dialog, and a timeout, which writes into the status label.
 */
#include "cloud/account_dialog.h"

#include "app/privacy_consent.h"
#include "cloud/account_session.h"
#include "cloud/device_identity.h"
#include "cloud/network_services.h"
#include "port/config.h"
#include "ui/prompts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// How long a request may go unanswered before noReply() gives the buttons back: 20 seconds.
constexpr int kNoReplyMs = 20000;

} // namespace

AccountDialog::AccountDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Account"));
    setModal(true);
    AccountSession *session = AccountSession::instance();

    tabs = new QTabWidget(this);

    auto *signInPage = new QWidget(tabs);
    auto *signInForm = new QFormLayout(signInPage);
    // Filled in from the session, whose address is loaded from the stored profile, so a returning
    // user need only type the password.
    loginEmail = new QLineEdit(session->email(), signInPage);
    loginEmail->setObjectName(QStringLiteral("loginEmail"));
    loginPassword = new QLineEdit(signInPage);
    loginPassword->setObjectName(QStringLiteral("loginPassword"));
    loginPassword->setEchoMode(QLineEdit::Password);
    keepSignedIn = new QCheckBox(tr("Keep me signed in"), signInPage);
    keepSignedIn->setChecked(session->rememberSession());
    signInButton = new QPushButton(tr("Sign In"), signInPage);
    signInButton->setObjectName(QStringLiteral("signInButton"));
    loginStatus = new QLabel(signInPage);
    loginStatus->setObjectName(QStringLiteral("loginStatus"));
    loginStatus->setWordWrap(true);
    // A QLabel guesses the format by default and would render text that looks like markup.
    loginStatus->setTextFormat(Qt::PlainText);
    signInForm->addRow(tr("Email"), loginEmail);
    signInForm->addRow(tr("Password"), loginPassword);
    signInForm->addRow(keepSignedIn);
    signInForm->addRow(signInButton);
    signInForm->addRow(loginStatus);
    tabs->addTab(signInPage, tr("Sign In"));

    auto *registerPage = new QWidget(tabs);
    auto *registerForm = new QFormLayout(registerPage);
    registerEmail = new QLineEdit(registerPage);
    registerUsername = new QLineEdit(registerPage);
    registerPassword = new QLineEdit(registerPage);
    registerPassword->setEchoMode(QLineEdit::Password);
    registerConfirm = new QLineEdit(registerPage);
    registerConfirm->setEchoMode(QLineEdit::Password);
    registerCode = new QLineEdit(registerPage);
    sendCodeButton = new QPushButton(tr("Send Code"), registerPage);
    sendCodeButton->setObjectName(QStringLiteral("sendCodeButton"));
    auto *codeRow = new QHBoxLayout;
    codeRow->addWidget(registerCode);
    codeRow->addWidget(sendCodeButton);
    // The box has no text of its own because a QCheckBox cannot show links; the label beside it
    // carries the wording.
    acceptTerms = new QCheckBox(registerPage);
    acceptTerms->setObjectName(QStringLiteral("acceptTerms"));
    // The legal pages are taken from the configured service host. The addresses are escaped below
    // because they end up inside quoted href attributes.
    const QString base = Config::dasHostAddress();
    auto *termsLabel =
        new QLabel(tr("I agree to the <a href=\"%1\">Terms of Service</a> and have read the "
                      "<a href=\"%2\">Privacy Policy</a>.")
                       .arg((base + QLatin1String("/terms")).toHtmlEscaped(),
                            (base + QLatin1String("/privacy")).toHtmlEscaped()),
                   registerPage);
    termsLabel->setObjectName(QStringLiteral("acceptTermsLabel"));
    termsLabel->setTextFormat(Qt::RichText);
    termsLabel->setWordWrap(true);
    termsLabel->setOpenExternalLinks(true);
    termsLabel->setBuddy(acceptTerms);
    auto *termsRow = new QHBoxLayout;
    termsRow->addWidget(acceptTerms, 0, Qt::AlignTop);
    termsRow->addWidget(termsLabel, 1);
    registerButton = new QPushButton(tr("Register"), registerPage);
    registerButton->setObjectName(QStringLiteral("registerButton"));
    registerStatus = new QLabel(registerPage);
    registerStatus->setObjectName(QStringLiteral("registerStatus"));
    registerStatus->setWordWrap(true);
    registerStatus->setTextFormat(Qt::PlainText);
    registerForm->addRow(tr("Email"), registerEmail);
    registerForm->addRow(tr("Username"), registerUsername);
    registerForm->addRow(tr("Password"), registerPassword);
    registerForm->addRow(tr("Confirm"), registerConfirm);
    registerForm->addRow(tr("Code"), codeRow);
    registerForm->addRow(termsRow);
    registerForm->addRow(registerButton);
    registerForm->addRow(registerStatus);
    tabs->addTab(registerPage, tr("Register"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Push buttons in a dialog are auto-default, so a focused Close would take over Enter from the
    // tab's action.
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);

    // Called by hand because the signal is connected only on the next line, after the first tab
    // has already become current.
    showTab(0);
    connect(tabs, &QTabWidget::currentChanged, this, &AccountDialog::showTab);
    connect(signInButton, &QPushButton::clicked, this, &AccountDialog::signIn);
    connect(sendCodeButton, &QPushButton::clicked, this, &AccountDialog::sendCode);
    connect(registerButton, &QPushButton::clicked, this, &AccountDialog::registerAccount);

    NetworkServices *services = NetworkServices::instance();
    // The services object is shared and outlives this dialog. With this dialog as the receiver, Qt
    // drops the connections when it is destroyed.
    connect(services, &NetworkServices::accountResponse, this,
            &AccountDialog::handleAccountResponse);
    connect(services, &NetworkServices::networkError, this, &AccountDialog::handleNetworkError);

    requestTimer.setObjectName(QStringLiteral("requestTimer"));
    requestTimer.setSingleShot(true);
    requestTimer.setInterval(kNoReplyMs);
    connect(&requestTimer, &QTimer::timeout, this, &AccountDialog::noReply);
}

AccountDialog::~AccountDialog() = default;

// Consent is asked here and not in the constructor, so callers have to open the dialog through
// exec(). The question is parented to the dialog's parent, since the dialog itself is not on
// screen yet.
int AccountDialog::exec()
{
    if (!PrivacyConsentDialog::ensureAllowed(parentWidget()))
        return QDialog::Rejected;
    return QDialog::exec();
}

// Enter presses the action of the tab on show.
void AccountDialog::showTab(int index)
{
    // Must match the order of the addTab() calls: the registration page is added second, so its
    // index is 1.
    const bool registering = index == 1;
    signInButton->setDefault(!registering);
    registerButton->setDefault(registering);
}

// The code request and the registration share the label on the Register tab. Without a pending
// request the result is null, so callers check it.
QLabel *AccountDialog::statusFor(Pending pending) const
{
    switch (pending) {
    case Pending::SignIn:
        return loginStatus;
    case Pending::SendCode:
    case Pending::Register:
        return registerStatus;
    case Pending::None:
        break;
    }
    return nullptr;
}

// Locks all three buttons, not just the one pressed, so the user can start only one request at a
// time and m_pending can describe it alone. Starting the timer begins the full waiting time
// afresh.
void AccountDialog::beginRequest(Pending pending, const QString &text)
{
    m_pending = pending;
    signInButton->setEnabled(false);
    sendCodeButton->setEnabled(false);
    registerButton->setEnabled(false);
    if (QLabel *label = statusFor(pending))
        label->setText(text);
    requestTimer.start();
}

// Clears both labels and m_pending. Whoever needs the pending request must read it before this
// call, and whoever sets a status text must do so after it.
void AccountDialog::endRequest()
{
    requestTimer.stop();
    m_pending = Pending::None;
    signInButton->setEnabled(true);
    sendCodeButton->setEnabled(true);
    registerButton->setEnabled(true);
    loginStatus->clear();
    registerStatus->clear();
}

void AccountDialog::report(QMessageBox::Icon icon, const QString &text, const QString &detail,
                           bool closeAfter)
{
    // From the event loop, so no box opens inside the HTTP client's reply handling.
    QTimer::singleShot(0, this, [this, icon, text, detail, closeAfter] {
        // The message box runs its own event loop, in which this dialog can be destroyed. The
        // guarded pointer turns null then, and it is tested before any member is used.
        QPointer<AccountDialog> self(this);
        // On the heap: the dialog may go while the box runs, taking its child with it.
        QPointer<QMessageBox> box =
            new QMessageBox(icon, tr("Account"), text, QMessageBox::Ok, this);
        // The service's words, shown as typed: markup in them is not rendered.
        box->setTextFormat(Qt::PlainText);
        if (!detail.isEmpty())
            box->setDetailedText(detail);
        Prompts::instance().execDialog(box);
        // If the dialog has already deleted the box as its child, the pointer is null and the
        // delete does nothing.
        delete box;
        if (self && closeAfter)
            reject();
    });
}

// Read from the settings on each request, not cached. A missing value gives an empty string, which
// is sent as it is.
QString AccountDialog::cid() const
{
    QSettings settings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
    return settings.value(QStringLiteral("ValueD")).toString();
}

QString AccountDialog::deviceName() const
{
    return DeviceIdentity::name();
}

void AccountDialog::signIn()
{
    // Spaces around the address are dropped, but the password is taken exactly as typed, because
    // spaces may belong to it.
    const QString email = loginEmail->text().trimmed();
    const QString password = loginPassword->text();
    if (email.isEmpty() || password.isEmpty()) {
        Prompts::instance().warning(this, tr("Account"),
                                    tr("Please enter your email and password."));
        return;
    }
    // Decides now whether this login's refresh token is kept: unticking removes a stored
    // one at once, even if the login fails.
    AccountSession::instance()->setRememberSession(keepSignedIn->isChecked());
    // Comes before the network call, so that an answer of any kind finds the request already
    // marked as pending and can end it.
    beginRequest(Pending::SignIn, tr("Signing in…"));
    NetworkServices::instance()->loginAccount(email, password, cid(), deviceName(),
                                              Config::appVersion());
}

void AccountDialog::sendCode()
{
    const QString email = registerEmail->text().trimmed();
    if (email.isEmpty()) {
        Prompts::instance().warning(this, tr("Account"), tr("Please enter an email address."));
        return;
    }
    // The code request also disables Register until the answer or the timeout, so the two cannot
    // overlap on the label they share.
    beginRequest(Pending::SendCode, tr("Sending the code…"));
    NetworkServices::instance()->sendRegisterCode(email);
}

void AccountDialog::registerAccount()
{
    // Missing consent to the terms is written into the label, while differing passwords open a
    // warning. Both checks come before beginRequest(), so returning early leaves the buttons
    // enabled.
    if (!acceptTerms->isChecked()) {
        registerStatus->setText(tr("Please accept the Terms of Service and the Privacy Policy "
                                   "to create an account."));
        return;
    }
    if (registerPassword->text() != registerConfirm->text()) {
        Prompts::instance().warning(this, tr("Account"), tr("Passwords do not match."));
        return;
    }
    beginRequest(Pending::Register, tr("Creating the account…"));
    // The address, username and code are trimmed; the password is not, just as in signIn(), so the
    // same typing works in both places.
    NetworkServices::instance()->registerAccount(
        registerEmail->text().trimmed(), registerUsername->text().trimmed(),
        registerPassword->text(), registerCode->text().trimmed(), cid(), deviceName(),
        Config::appVersion());
}

// Handles account replies whichever request they answer; m_pending is not compared. A reply that
// arrives after the timeout is therefore still used, and a late login still signs in.
void AccountDialog::handleAccountResponse(QJsonObject response)
{
    // The signal is shared, so replies of other types are left alone and do not end the pending
    // request.
    if (response.value(QLatin1String("type")).toString() != QLatin1String("account"))
        return;
    endRequest();
    const bool ok = response.value(QLatin1String("status")).toBool(false);
    // The token decides, not the request type: any successful reply that carries one signs in and
    // closes the dialog. A success without a token, such as a bare confirmation, goes on to the
    // message below and keeps the dialog open.
    if (ok && response.contains(QLatin1String("access_token"))) {
        AccountSession::instance()->applyLoginResponse(response);
        accept();
        return;
    }
    // The fallback text is used when the description is missing or is not a string.
    const QString text = response.value(QLatin1String("description"))
                             .toString(ok ? tr("Request completed.") : tr("Request failed."));
    if (ok) {
        report(QMessageBox::Information, text, {}, false);
        return;
    }
    // An account awaiting review arrives as a failure but is not the user's mistake. It is shown
    // as information, and the dialog then closes, while other failures leave it open for another
    // try.
    const bool pendingReview =
        response.value(QLatin1String("code")).toString() == QLatin1String("account_pending_review");
    report(pendingReview ? QMessageBox::Information : QMessageBox::Warning, text, {},
           pendingReview);
}

void AccountDialog::handleNetworkError(QString domain, QString message, QString detail)
{
    // Errors of other domains must not unlock the buttons while an account request is still
    // running.
    if (domain != QLatin1String("account"))
        return;
    endRequest();
    report(QMessageBox::Warning, message, detail, false);
}

void AccountDialog::noReply()
{
    // Looked up first, because endRequest() resets m_pending and would leave no label to write to.
    // The text is set after it for the same reason: endRequest() clears the labels.
    QLabel *label = statusFor(m_pending);
    endRequest();
    if (label)
        label->setText(tr("No reply from the server. Please try again."));
}
