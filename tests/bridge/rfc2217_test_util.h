#pragma once

// Shared helpers of the RFC 2217 tests: hex literals and a readable event text.

#include "bridge/bridge_rfc2217.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace rfc2217test {

// "FF FA 2C" -> bytes; spaces are ignored.
inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

inline QString typeName(Rfc2217Codec::Event::Type type)
{
    static const char *const kNames[] = {"BaudRate",    "DataSize",  "Parity",    "StopSize",
                                         "FlowControl", "Break",     "Dtr",       "Rts",
                                         "Purge",       "Signature", "LineState", "ModemState"};
    const int i = int(type);
    return i >= 0 && i < 12 ? QString::fromLatin1(kNames[i]) : QStringLiteral("?%1").arg(i);
}

// "BaudRate 9600 on=0 q=0 c1 srv=0" plus " p=<hex>" when a payload is present.
inline QString describe(const Rfc2217Codec::Event &e)
{
    QString s = QStringLiteral("%1 %2 on=%3 q=%4 c%5 srv=%6")
                    .arg(typeName(e.type))
                    .arg(e.value)
                    .arg(int(e.on))
                    .arg(int(e.query))
                    .arg(e.command)
                    .arg(int(e.fromServer));
    if (!e.payload.isEmpty())
        s += QStringLiteral(" p=") + QString::fromLatin1(e.payload.toHex().toUpper());
    return s;
}

inline QStringList describe(const QList<Rfc2217Codec::Event> &events)
{
    QStringList out;
    for (const auto &e : events)
        out << describe(e);
    return out;
}

} // namespace rfc2217test
