#pragma once

#include "decode/frame_template.h"
#include "port/port_settings.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

// What the main window lends a replay window and its port panes: the frame templates, the
// display settings, the version text, the file being recorded, an optional clock and the
// per-user settings hooks. A plain value; an empty hook means "not available" (no clock: the
// window's own; no read hook: every setting takes its default; no write hook: nothing stored).
struct ReplayServices
{
    QList<FrameTemplate> frameTemplates;
    FormatSetting displayFormat;
    QString appVersion;
    QString recordingPath;
    std::function<qint64()> clock; // microseconds
    std::function<QVariant(const QString &key, const QVariant &defaultValue)> readSetting;
    std::function<void(const QString &key, const QVariant &value)> writeSetting;

    // The stored value of key, or the default when there is no read hook.
    QVariant read(const QString &key, const QVariant &defaultValue) const
    {
        return readSetting ? readSetting(key, defaultValue) : defaultValue;
    }
    void write(const QString &key, const QVariant &value) const
    {
        if (writeSetting)
            writeSetting(key, value);
    }
};

namespace ReplaySettings {
// Hooks over the per-user settings store, opened afresh on every call.
std::function<QVariant(const QString &, const QVariant &)> storeReader();
std::function<void(const QString &, const QVariant &)> storeWriter();
} // namespace ReplaySettings
