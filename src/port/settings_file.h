#pragma once

#include <QString>

#include <functional>

class QSettings;
class QVariant;

// Whole writes of INI files through the settings API: project files and the per-user store.
// The settings API replaces a file even when its own write came back short, and reports
// success; here it writes a private copy instead, and only a copy found whole (every line
// ended, a line for each key the settings object holds) replaces the file, through a
// save-file, with the system's reason when that fails. No state, no dialogs: the callers
// tell the user.
namespace SettingsFile {

// Writes the INI file at `path`. `write` fills a settings object (INI format) that starts
// from the file's current content, so keys it does not touch stay. Missing folders are
// made, as the settings API makes them. True when the file now holds the whole new
// content; false with the reason when it stayed as it was.
bool writeIni(const QString &path, const std::function<void(QSettings &)> &write, QString *reason);

// Whether the INI file of `settings`, right after the object wrote it (sync), holds all the
// object holds: every line ended, and a line for each key where the disk or the file-size
// limit may have cut it short. For code that goes on with that file by other means.
bool writtenWhole(const QSettings &settings);

// The per-user store of the program (its organisation and application names).
QString storePath();

// Writes to the per-user store as writeIni does, from the user's own file alone (not the
// system-wide ones). Changes other settings objects of the process still hold go to the
// store first, so the copy starts from them; a file that a write earlier in the run left
// cut short is replaced by what the store still holds.
bool writeStore(const std::function<void(QSettings &)> &write, QString *reason);

// The one road for a change to a settings file while the program runs. A value set on a
// settings object itself goes to the file at the settings API's next sync (when the event
// loop is idle, or when the object goes), unchecked: a full disk cuts the file short there.
// Here `write` fills a settings object that starts from the file's content, with the group
// `settings` has open, and the file behind `settings` is written whole: the per-user store
// as writeStore does, any other INI file as writeIni does. Then `settings`, and with it
// every settings object of the process on that file, reads the file again. True when the
// file holds the change; false when it stayed as it was, with the reason in `reason`, or,
// when `reason` is null, told to the failure handler.
bool update(QSettings &settings, const std::function<void(QSettings &)> &write,
            QString *reason = nullptr);
// update() of one value.
bool setValue(QSettings &settings, const QString &key, const QVariant &value,
              QString *reason = nullptr);
// setValue() on the per-user store.
bool setStoreValue(const QString &key, const QVariant &value, QString *reason = nullptr);

// Who is told of a failed update whose caller took no reason: the main window shows it.
// Without one (an empty function) the failure goes to the warning log.
using FailureHandler = std::function<void(const QString &path, const QString &reason)>;
void setFailureHandler(FailureHandler handler);

// Why nothing could be written to the per-user store now (its folder is a file or not
// writable, the store is read-only), or an empty text. Leaves nothing behind.
QString storeProblem();

} // namespace SettingsFile
