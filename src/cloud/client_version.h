#pragma once

#include <QString>

// The version text the cloud requests carry as "client_version".
inline QString cloudClientVersion()
{
    return QStringLiteral("6.6.8");
}
