#pragma once

#include <QDialog>
#include <QObject>
#include <QString>

class QPushButton;
class QWidget;

// The user's consent to the online features, kept in the per-user settings
// ("PrivacyConsentVersion" 1 or more means given). Every cloud request passes allowsUrl
// first; automatic work asks given() and stays quiet without it.
namespace PrivacyConsent {

bool given();
// True with consent. Without it only the release check passes: an address on the
// service's own scheme, host and port (Config::dasHostAddress()) whose decoded path is
// exactly "/api/v3/releases/latest"; the query is not looked at. Any other host is
// refused, so the one request allowed without consent cannot be sent elsewhere.
bool allowsUrl(const QString &url);
// Stores the consent ("PrivacyConsentVersion" 1, "PrivacyConsentAt" now in UTC,
// "PrivacyConsentAsked" 1) and writes the store out.
void grant();
// Removes the consent; the asked flag stays.
void withdraw();
// True while consent is missing and the start-up question was never asked.
bool shouldAskOnStartup();
void markAsked();
// The address of the privacy policy page: the setting "PrivacyPolicyAddress", by default
// the service's "/privacy" page.
QString policyAddress();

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

// "Privacy and Online Features": explains what goes online and asks for the consent, or,
// with consent given, offers to keep it or to turn the online features off. The buttons
// follow the consent as it stands when the dialog is built.
class PrivacyConsentDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PrivacyConsentDialog(QWidget *parent = nullptr);

    // The explanation as rich text, with the privacy policy's address filled in.
    static QString bodyText();
    // Opens a dialog over `parent` window-modally and returns at once; the dialog deletes
    // itself when closed.
    static PrivacyConsentDialog *openFor(QWidget *parent);
    // True at once with consent; otherwise asks over `parent` (through the prompts seam)
    // and returns whether the consent is given afterwards.
    static bool ensureAllowed(QWidget *parent);

    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *secondaryButton() const { return m_secondary; }

public slots:
    // Stores the consent, accepts, then announces it.
    void allow();
    // Announces the withdrawal while the consent still stands, removes it, rejects.
    void turnOff();

private:
    QPushButton *m_primary = nullptr;
    QPushButton *m_secondary = nullptr;
};
