/*
 * Wraps the per-user settings store in two functions that capture nothing, so a ReplayServices
 * value can carry them as its hooks.
 */
#include "replay/replay_services.h"

#include "port/config.h"
#include "port/settings_file.h"

#include <QSettings>

std::function<QVariant(const QString &, const QVariant &)> ReplaySettings::storeReader()
{
    return [](const QString &key, const QVariant &defaultValue) {
        const QSettings store(QString::fromLatin1(AppId::kOrganisation),
                              QString::fromLatin1(AppId::kApplication));
        return store.value(key, defaultValue);
    };
}

std::function<void(const QString &, const QVariant &)> ReplaySettings::storeWriter()
{
    // Writing goes through SettingsFile, not through a QSettings object as reading does.
    return
        [](const QString &key, const QVariant &value) { SettingsFile::setStoreValue(key, value); };
}
