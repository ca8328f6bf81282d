#include "port/config.h"

#include "port/utility.h"

#include <QHostAddress>
#include <QSettings>
#include <QUrl>

#ifndef PELORIN_CLOUD_DEFAULT_ADDRESS
#define PELORIN_CLOUD_DEFAULT_ADDRESS "https://cloud.kelvane.com"
#endif

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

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
        return isLoopbackHost(url.host());
    return false;
}

} // namespace

QString Config::builtInHostAddress()
{
    return QStringLiteral(PELORIN_CLOUD_DEFAULT_ADDRESS);
}

QString Config::dasHostAddress()
{
    QString address = qEnvironmentVariable("VYN_HOST").trimmed();
    const char *source = "VYN_HOST";
    if (address.isEmpty()) {
        QSettings settings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
        const QVariant stored = settings.value(QStringLiteral("HostAddress"));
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
