#include "platform/machine_guid.h"

#include <QFile>

namespace platform {

namespace {

QStringList systemFiles()
{
    return {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")};
}

QStringList &files()
{
    static QStringList list = systemFiles();
    return list;
}

} // namespace

QString machineGuid()
{
    for (const QString &path : files()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The file holds one line of 32 hex digits; more than a line is not an id.
        const QString id = QString::fromUtf8(file.read(256)).trimmed();
        if (!id.isEmpty())
            return id;
    }
    return {};
}

QStringList setMachineIdFiles(const QStringList &list)
{
    QStringList before = files();
    files() = list.isEmpty() ? systemFiles() : list;
    return before;
}

} // namespace platform
