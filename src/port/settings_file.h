#pragma once

#include <QString>

#include <functional>

class QSettings;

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

// Why nothing could be written to the per-user store now (its folder is a file or not
// writable, the store is read-only), or an empty text. Leaves nothing behind.
QString storeProblem();

} // namespace SettingsFile
