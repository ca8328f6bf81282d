// A later start of the program, as far as the account is concerned: loads the process's
// AccountSession from the settings folder it is given (and the secret store that goes
// with it), prints its state as one JSON line, and with "refresh" renews the sign-in at
// the service in VYN_HOST as the main window does at start, then prints the state again.
#include "app/privacy_consent.h"
#include "cloud/account_session.h"
#include "cloud/network_services.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QSettings>
#include <QTimer>

#include <cstdio>

namespace {

void print(const char *stage, AccountSession *session)
{
    const QJsonObject state{
        {"stage", stage},
        {"signedIn", session->isSignedIn()},
        {"email", session->email()},
        {"remember", session->rememberSession()},
        {"refreshDigest",
         session->refreshToken().isEmpty()
             ? QString()
             : QString::fromLatin1(QCryptographicHash::hash(session->refreshToken().toUtf8(),
                                                            QCryptographicHash::Sha256)
                                       .toHex())}};
    std::printf("%s\n", QJsonDocument(state).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KELVANE"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelorin"));
    const QString folder = qEnvironmentVariable("PELORIN_CHILD_SETTINGS");
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, folder + "/user");
        QSettings::setPath(format, QSettings::SystemScope, folder + "/system");
    }
    AccountSession *session = AccountSession::instance();
    print("loaded", session);
    if (!app.arguments().contains(QStringLiteral("refresh")))
        return 0;
    NetworkServices *services = NetworkServices::instance();
    QObject::connect(services, &NetworkServices::accountResponse, &app,
                     [session](const QJsonObject &reply) {
                         if (reply.value("status").toBool() && reply.contains("access_token"))
                             session->applyLoginResponse(reply);
                         QCoreApplication::quit();
                     });
    QObject::connect(services, &NetworkServices::networkError, &app, &QCoreApplication::quit);
    QTimer::singleShot(10000, &app, &QCoreApplication::quit);
    const QString cid = QSettings().value(QStringLiteral("ValueD")).toString();
    if (session->requestTokenRefresh(cid))
        app.exec();
    print("refreshed", session);
    return 0;
}
