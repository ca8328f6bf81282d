/*
 * Takes the machine identifier from the platform layer or makes a random one, so callers get
 * non-empty text.
 */
#include "cloud/getsysinfo.h"

#include "platform/machine_guid.h"

#include <QUuid>
#include <QtGlobal>

QString get_machine_guid()
{
    QString id = platform::machineGuid().trimmed();
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        qWarning("get_machine_guid: OS machine GUID unavailable, using a random fallback");
    }
    return id;
}
