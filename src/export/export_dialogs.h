#pragma once

#include <QString>

// The folder every export save-file dialog starts in, remembered in the per-user settings
// ("Export/LastDirectory") from the file the user last chose.
namespace ExportDialogs {

// The remembered folder while it exists, else the user's Documents folder.
QString lastDirectory();
// Remembers the absolute folder of `filePath` (a relative path counts from the current
// working folder).
void rememberDirectory(const QString &filePath);

} // namespace ExportDialogs
