/*
 * Keeps the user's consent to online features in the per-user settings, decides from it which
 * addresses may be requested, and shows the dialog that changes it. The consent functions read the
 * store afresh on each call, so a change counts from the next question on. The dialog's buttons
 * write through grant() and withdraw() and announce the change on one shared event object. Order
 * matters there: consent is stored before it is announced, while a withdrawal is announced before
 * the consent is removed.
 */
#include "app/privacy_consent.h"

#include "port/config.h"
#include "port/settings_file.h"
#include "ui/prompts.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QSettings userSettings()
{
    return QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
}

// The version alone decides whether consent stands. The asked flag only controls the start-up
// question, and the policy address is read here but not written.
const QString kVersionKey = QStringLiteral("PrivacyConsentVersion");
const QString kAtKey = QStringLiteral("PrivacyConsentAt");
const QString kAskedKey = QStringLiteral("PrivacyConsentAsked");
const QString kPolicyKey = QStringLiteral("PrivacyPolicyAddress");

// Makes an implied port comparable with a written one: an https address without a port and one
// with port 443 both give 443. Other schemes without a port give -1.
int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme();
    const int fallback = scheme == QLatin1String("https")  ? 443
                         : scheme == QLatin1String("http") ? 80
                                                           : -1;
    return url.port(fallback);
}

} // namespace

namespace PrivacyConsent {

bool given()
{
    // A missing or non-numeric value converts to 0 and so counts as no consent.
    return userSettings().value(kVersionKey, 0).toInt() >= 1;
}

bool allowsUrl(const QString &url)
{
    if (given())
        return true;
    const QUrl asked(url);
    const QUrl service(Config::dasHostAddress());
    // An empty address is an invalid QUrl, so a missing service address refuses the request
    // instead of matching an empty one.
    if (!asked.isValid() || !service.isValid())
        return false;
    // QUrl lower-cases scheme and host while parsing, so differences in case do not cause a
    // refusal.
    if (asked.scheme() != service.scheme() || asked.host() != service.host() ||
        effectivePort(asked) != effectivePort(service))
        return false;
    // Decoding first makes a percent-encoded spelling equal to the plain one. The comparison is
    // exact, so a trailing slash is refused.
    return asked.path(QUrl::FullyDecoded) == QLatin1String("/api/v3/releases/latest");
}

void grant()
{
    QSettings settings = userSettings();
    SettingsFile::update(settings, [](QSettings &store) {
        store.setValue(kVersionKey, 1);
        store.setValue(kAtKey, QDateTime::currentDateTimeUtc());
        // Marking the question as asked here means that a later withdrawal does not bring it back
        // at the next start.
        store.setValue(kAskedKey, 1);
    });
}

void withdraw()
{
    QSettings settings = userSettings();
    SettingsFile::update(settings, [](QSettings &store) {
        store.remove(kVersionKey);
        store.remove(kAtKey);
    });
}

bool shouldAskOnStartup()
{
    if (given())
        return false;
    return userSettings().value(kAskedKey, 0).toInt() < 1;
}

// Leaves the consent itself unchanged. "Not Now" merely rejects the dialog and does not call this,
// so whoever asks at start-up has to, or the question returns.
void markAsked()
{
    QSettings settings = userSettings();
    SettingsFile::setValue(settings, kAskedKey, 1);
}

QString policyAddress()
{
    // Trimming makes a setting of only spaces count as unset.
    const QString stored = userSettings().value(kPolicyKey).toString().trimmed();
    if (!stored.isEmpty())
        return stored;
    return Config::dasHostAddress() + QLatin1String("/privacy");
}

} // namespace PrivacyConsent

// Created on first use and kept until the process ends. Listeners must connect to this object,
// since the dialog emits on it and not on itself.
PrivacyConsentEvents *PrivacyConsentEvents::instance()
{
    static PrivacyConsentEvents events;
    return &events;
}

PrivacyConsentDialog::PrivacyConsentDialog(QWidget *parent) : QDialog(parent)
{
    // Read once, so the status text and the buttons agree with each other even if the consent
    // changes while the dialog is open.
    const bool given = PrivacyConsent::given();
    setObjectName(QStringLiteral("privacyConsentDialog"));
    setWindowTitle(tr("Privacy and Online Features"));
    auto *layout = new QVBoxLayout(this);

    if (given) {
        auto *status = new QLabel(
            tr("Online features are on. Turning them off signs this computer out and turns "
               "off the cloud services here."),
            this);
        status->setObjectName(QStringLiteral("privacyConsentStatus"));
        status->setWordWrap(true);
        layout->addWidget(status);
    }

    // Created without a parent because setWidget() below hands the label to the scroll area, which
    // then owns it.
    auto *body = new QLabel(bodyText());
    body->setObjectName(QStringLiteral("privacyConsentBody"));
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    body->setOpenExternalLinks(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                  Qt::LinksAccessibleByKeyboard);
    body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    body->setContentsMargins(8, 4, 8, 4);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("privacyConsentScroll"));
    // Lets the label follow the width of the view, so its text wraps; with the horizontal bar off,
    // wider text could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumSize(420, 260);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    auto *buttons = new QDialogButtonBox(this);
    // The button box's own accepted and rejected signals are not connected, so each button needs
    // its own connection below.
    if (given) {
        m_primary = buttons->addButton(tr("Keep Online Features On"), QDialogButtonBox::AcceptRole);
        m_secondary =
            buttons->addButton(tr("Turn Off Online Features"), QDialogButtonBox::DestructiveRole);
        connect(m_primary, &QPushButton::clicked, this, &QDialog::accept);
        connect(m_secondary, &QPushButton::clicked, this, &PrivacyConsentDialog::turnOff);
    } else {
        m_primary = buttons->addButton(tr("Allow"), QDialogButtonBox::AcceptRole);
        m_secondary = buttons->addButton(tr("Not Now"), QDialogButtonBox::RejectRole);
        connect(m_primary, &QPushButton::clicked, this, &PrivacyConsentDialog::allow);
        connect(m_secondary, &QPushButton::clicked, this, &QDialog::reject);
    }
    m_primary->setObjectName(QStringLiteral("privacyConsentPrimary"));
    m_secondary->setObjectName(QStringLiteral("privacyConsentSecondary"));
    m_primary->setDefault(true);
    layout->addWidget(buttons);
}

// The address may come from a setting, so it is escaped before it enters the link; a quotation
// mark in it would otherwise end the href attribute early.
QString PrivacyConsentDialog::bodyText()
{
    return tr("<p>Pelorin works fully offline. Signing in to your Kelvane account and the "
              "cloud services (Live Console, Live Relay, Live Share and settings sync) need a "
              "connection to the Kelvane service.</p>"
              "<p>Once you allow it, Pelorin sends what you choose to send through a cloud "
              "service, together with this computer's device identifier and the program "
              "version that those requests carry. The server also sees your computer's IP "
              "address.</p>"
              "<p>Pelorin never sends your user name, your computer's name, network adapter "
              "addresses, file paths, or what is sent and received on a port outside the "
              "cloud services.</p>"
              "<p>The servers and services used may be outside your country or region; "
              "allowing online features means your information is transferred abroad.</p>"
              "<p>The information is used to provide the account and the cloud services you "
              "use. See the <a href=\"%1\">Privacy Policy</a>.</p>"
              "<p>With \"Not Now\" Pelorin keeps working offline: sign-in and the cloud "
              "services stay off until you allow them under Help > Privacy and Online "
              "Features. The update check works either way and sends only the platform "
              "name.</p>")
        .arg(PrivacyConsent::policyAddress().toHtmlEscaped());
}

// The returned pointer is valid only until the dialog closes, so a caller that keeps it needs a
// QPointer or similar guard.
PrivacyConsentDialog *PrivacyConsentDialog::openFor(QWidget *parent)
{
    auto *dialog = new PrivacyConsentDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    return dialog;
}

bool PrivacyConsentDialog::ensureAllowed(QWidget *parent)
{
    if (PrivacyConsent::given())
        return true;
    PrivacyConsentDialog dialog(parent);
    dialog.setWindowModality(Qt::ApplicationModal);
    Prompts::instance().execDialog(&dialog);
    // The answer comes from the store, not from the dialog's result, so it holds however the
    // dialog was closed.
    return PrivacyConsent::given();
}

// Listeners to granted() already find given() true. The signal goes out through the shared object,
// so it does not depend on the dialog after accept().
void PrivacyConsentDialog::allow()
{
    PrivacyConsent::grant();
    accept();
    emit PrivacyConsentEvents::instance()->granted();
}

// Directly connected listeners run before the consent is removed, so requests they make still pass
// allowsUrl(). The dialog ends as rejected, the same result as closing it, so its result code does
// not tell the two apart.
void PrivacyConsentDialog::turnOff()
{
    emit PrivacyConsentEvents::instance()->withdrawing();
    PrivacyConsent::withdraw();
    reject();
}
