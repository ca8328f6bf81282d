#pragma once

#include "port/port_settings.h"

#include <QDateTime>

// Traffic pieces as the renderer's tests feed them: data and raw bytes alike, stamped at a
// fixed moment plus an offset.
namespace renderertest {

inline const QDateTime kT0(QDate(2026, 3, 5), QTime(10, 20, 30));

inline rxData piece(int dir, const QByteArray &data, int offsetMs = 0, const QString &peer = {})
{
    rxData d;
    d.time = kT0.addMSecs(offsetMs);
    d.dir = dir;
    d.data = data;
    d.raw = data;
    d.peer = peer;
    return d;
}

} // namespace renderertest
