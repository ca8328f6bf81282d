#include "cloud/cid_generator.h"

#include <QUuid>

QString generateCid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
