#include "app/privacy_consent.h"

#include "app/prompts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>
#include <QUrl>

namespace {

QSettings userSettings()
{
    return QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
}

const QString kVersionKey = QStringLiteral("PrivacyConsentVersion");
const QString kAtKey = QStringLiteral("PrivacyConsentAt");
const QString kAskedKey = QStringLiteral("PrivacyConsentAsked");

} // namespace

namespace PrivacyConsent {

bool given()
{
    return userSettings().value(kVersionKey, 0).toInt() >= 1;
}

bool allowsUrl(const QString &url)
{
    if (given())
        return true;
    return QUrl(url).path(QUrl::FullyDecoded) == QLatin1String("/api/v3/releases/latest");
}

void grant()
{
    QSettings settings = userSettings();
    settings.setValue(kVersionKey, 1);
    settings.setValue(kAtKey, QDateTime::currentDateTimeUtc());
    settings.setValue(kAskedKey, 1);
    settings.sync();
}

void withdraw()
{
    QSettings settings = userSettings();
    settings.remove(kVersionKey);
    settings.remove(kAtKey);
    settings.sync();
}

} // namespace PrivacyConsent

PrivacyConsentEvents *PrivacyConsentEvents::instance()
{
    static PrivacyConsentEvents events;
    return &events;
}

bool PrivacyConsentDialog::ensureAllowed(QWidget *parent)
{
    if (PrivacyConsent::given())
        return true;
    const QString title =
        QCoreApplication::translate("PrivacyConsentDialog", "Privacy and Online Features");
    const QString text = QCoreApplication::translate(
        "PrivacyConsentDialog",
        "Pelorin works fully offline. Signing in and the cloud services need a connection to "
        "the Kelvane service, which then receives what you choose to send, with this "
        "computer's device identifier and the program version.\n\nAllow online features?");
    if (Prompts::instance().question(parent, title, text) != QMessageBox::Yes)
        return false;
    PrivacyConsent::grant();
    emit PrivacyConsentEvents::instance()->granted();
    return PrivacyConsent::given();
}
