#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The user's consent to the online features, kept in the per-user settings
// ("PrivacyConsentVersion" 1 or more means given). Every cloud request passes allowsUrl
// first; automatic work asks given() and stays quiet without it.
namespace PrivacyConsent {

bool given();
// True with consent, and without it only for the release check, whose path is exactly
// "/api/v3/releases/latest" (it sends nothing but the platform name).
bool allowsUrl(const QString &url);
// Stores the consent ("PrivacyConsentVersion" 1, "PrivacyConsentAt" now in UTC,
// "PrivacyConsentAsked" 1) and writes the store out.
void grant();
// Removes the consent; the asked flag stays.
void withdraw();

} // namespace PrivacyConsent

// The process-wide consent events: granted() after the consent was stored,
// withdrawing() while it is still stored, just before it goes.
class PrivacyConsentEvents : public QObject
{
    Q_OBJECT

public:
    static PrivacyConsentEvents *instance();

signals:
    void granted();
    void withdrawing();

private:
    PrivacyConsentEvents() = default;
};

// Asks for the consent where a user action needs the service. This asks one question
// through the prompts seam; the full "Privacy and Online Features" dialog replaces it.
class PrivacyConsentDialog
{
public:
    PrivacyConsentDialog() = delete;
    // True at once with consent; otherwise asks over `parent` and returns whether the
    // consent is given afterwards (granting emits PrivacyConsentEvents::granted).
    static bool ensureAllowed(QWidget *parent);
};
