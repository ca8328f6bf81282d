#include "export/export_dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace ExportDialogs {

namespace {
const QString kLastDirectoryKey = QStringLiteral("Export/LastDirectory");
}

QString lastDirectory()
{
    const QString remembered = QSettings().value(kLastDirectoryKey).toString();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void rememberDirectory(const QString &filePath)
{
    QSettings().setValue(kLastDirectoryKey, QFileInfo(filePath).absoluteDir().absolutePath());
}

} // namespace ExportDialogs
