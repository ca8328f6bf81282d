/*
 * Supplies the program's build-time constants and picks the service address at run time. The
 * constants come from preprocessor macros and are returned unchanged. The service address passes
 * from its source through a scheme and host check, which relies on the loopback test for
 * unencrypted schemes; a value that fails is logged and replaced by the built-in address.
 */
#include "port/config.h"

#include "port/utility.h"

#include <QHostAddress>
#include <QSettings>
#include <QUrl>

// The build defines these (src/port/CMakeLists.txt); the fallbacks keep a bare compile working.
#ifndef PELORIN_CLOUD_DEFAULT_ADDRESS
#define PELORIN_CLOUD_DEFAULT_ADDRESS "https://cloud.kelvane.com"
#endif
#ifndef PELORIN_HOMEPAGE_ADDRESS
#define PELORIN_HOMEPAGE_ADDRESS "https://www.kelvane.com"
#endif
#ifndef PELORIN_HELP_ADDRESS
#define PELORIN_HELP_ADDRESS "https://www.kelvane.com/help"
#endif
#ifndef PELORIN_DOWNLOADS_ADDRESS
#define PELORIN_DOWNLOADS_ADDRESS "https://www.kelvane.com/download"
#endif
#ifndef PELORIN_VERSION
#define PELORIN_VERSION "0.0.0"
#endif
#ifndef PELORIN_BUILD_TAG
#define PELORIN_BUILD_TAG "0000"
#endif

namespace {

// Encrypted schemes anywhere; plain ones only to this computer (local test services).
bool isAcceptableAddress(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return true;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return Config::isLoopbackHost(url.host());
    return false;
}

} // namespace

bool Config::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // No name lookup happens here: text that is not a literal IP address gives a null
    // QHostAddress, so a host name other than "localhost" is refused even if it would resolve to
    // 127.0.0.1.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString Config::builtInHostAddress()
{
    return QStringLiteral(PELORIN_CLOUD_DEFAULT_ADDRESS);
}

QString Config::appVersion()
{
    return QStringLiteral(PELORIN_VERSION);
}

QString Config::buildTag()
{
    return QStringLiteral(PELORIN_BUILD_TAG);
}

QString Config::homepageAddress()
{
    return QStringLiteral(PELORIN_HOMEPAGE_ADDRESS);
}

QString Config::downloadsAddress()
{
    return QStringLiteral(PELORIN_DOWNLOADS_ADDRESS);
}

QString Config::helpAddress()
{
    return QStringLiteral(PELORIN_HELP_ADDRESS);
}

QString Config::dasHostAddress()
{
    // A variable holding only blanks counts as unset. One that is set but rejected below leads
    // straight to the built-in address; the stored setting is not tried.
    QString address = qEnvironmentVariable("VYN_HOST").trimmed();
    const char *source = "VYN_HOST";
    if (address.isEmpty()) {
        QSettings settings(QString::fromLatin1(AppId::kOrganisation),
                           QString::fromLatin1(AppId::kApplication));
        const QVariant stored = settings.value(QStringLiteral("HostAddress"));
        // Only a missing key returns quietly; a stored empty string goes on to the check, fails it
        // for lack of a host and is logged.
        if (!stored.isValid())
            return builtInHostAddress();
        address = stored.toString();
        source = "HostAddress";
    }
    if (isAcceptableAddress(address))
        return address;
    // Show the rejected value without any user name or password it may carry.
    const QString shown =
        QUrl(address.trimmed()).toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    qCWarning(lcCloud).noquote() << "Ignoring service address from" << source << shown
                                 << "(only https/wss, or http/ws to this computer); using"
                                 << builtInHostAddress();
    return builtInHostAddress();
}
