/*
 * Picks the name that identifies this computer to its user. A stored name wins; without one,
 * name() builds a default from the device id and the operating system. Reading and storing both
 * pass through capped(), so the length rule also holds for a value that reached the settings some
 * other way.
 */
#include "cloud/device_identity.h"

#include "port/settings_file.h"

#include <QSettings>
#include <QSysInfo>

namespace {

constexpr int kMaxNameLength = 64;
const QString kNameKey = QStringLiteral("DeviceName");

} // namespace

QString DeviceIdentity::capped(const QString &name)
{
    // Trimmed a second time after the cut, because the 64th character may be a space.
    QString text = name.trimmed();
    if (text.size() > kMaxNameLength)
        text = text.left(kMaxNameLength).trimmed();
    return text;
}

QString DeviceIdentity::defaultName(const QString &cid, const QString &osType)
{
    // On Linux, QSysInfo::productType() gives the distribution, such as "ubuntu", so a type not
    // listed below counts as Linux.
    const QString type = osType.trimmed().toLower();
    QString word;
    if (type.isEmpty())
        word = QStringLiteral("Computer");
    else if (type == QLatin1String("windows"))
        word = QStringLiteral("Windows");
    else if (type == QLatin1String("macos") || type == QLatin1String("osx"))
        word = QStringLiteral("macOS");
    else
        word = QStringLiteral("Linux");
    const QString id = cid.trimmed();
    // An id ending in "9f3c" with type "windows" gives "Windows · 9F3C".
    const QString tail = (id.size() > 4 ? id.right(4) : id).toUpper();
    if (tail.isEmpty())
        return word;
    return word + QStringLiteral(" \u00B7 ") + tail;
}

QString DeviceIdentity::name()
{
    QSettings settings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
    const QString stored = capped(settings.value(kNameKey).toString());
    if (!stored.isEmpty())
        return stored;
    return defaultName(settings.value(QStringLiteral("ValueD")).toString(),
                       QSysInfo::productType());
}

void DeviceIdentity::setName(const QString &name)
{
    QSettings settings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
    const QString text = capped(name);
    SettingsFile::update(settings, [&](QSettings &store) {
        if (text.isEmpty())
            store.remove(kNameKey);
        else
            store.setValue(kNameKey, text);
    });
}

QString DeviceIdentity::savedGuestName()
{
    QSettings settings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
    return settings.value(QStringLiteral("RelayGuestName")).toString().trimmed();
}
