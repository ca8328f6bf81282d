/*
 * Turns RFC 2217 test data into text and back, and plays the serial port behind a server session.
 * Events become one-line strings, so a failed comparison shows which part differs. The port takes
 * the settings and line actions that a session passes to its applier, changes its own state and
 * returns what it then holds, which is how the session learns of a refusal.
 */
#pragma once

// Shared helpers of the RFC 2217 tests: hex literals and a readable event text.

#include "bridge/bridge_rfc2217.h"
#include "bridge/rfc2217_server_session.h"
#include "port/port_settings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace rfc2217test {

// "FF FA 2C" -> bytes; spaces are ignored.
inline QByteArray hex(const char *text)
{
    // The spaces are removed first, so the pairs may be grouped freely for reading.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The table is indexed by the enum value and must keep the order of Event::Type; a value outside 0
// to 11 reads as "?12" instead of running past the table.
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
    // An empty payload adds nothing, so the expected texts of plain events stay short.
    if (!e.payload.isEmpty())
        s += QStringLiteral(" p=") + QString::fromLatin1(e.payload.toHex().toUpper());
    return s;
}

// One text per event in the order given, so a list comparison names the index that differs.
inline QStringList describe(const QList<Rfc2217Codec::Event> &events)
{
    QStringList out;
    for (const auto &e : events)
        out << describe(e);
    return out;
}

// A serial port as a server session's caller sees it: takes the JSON settings and
// line actions, refuses the baud rates it is told to, and keeps a modem byte.
struct FakePort
{
    Settings settings;
    // Rates that apply() passes over, leaving the old rate in place.
    QSet<int> refusedBaudRates;
    quint8 modemState = 0;
    // Counts the starts of a break; its end is not counted.
    int breaks = 0;

    FakePort()
    {
        settings.baudRate = 9600;
        settings.dataBits = 8;
        settings.parity = 0;
        settings.stopBits = 1;
        settings.flowControl = 0;
        settings.dtrOn = true;
        settings.rtsOn = true;
    }

    Settings apply(const QJsonObject &config,
                   const QList<Rfc2217ServerSession::ControlAction> &actions)
    {
        // Each key is looked up by itself, so an absent one leaves its setting alone. A refused
        // rate does too: with 9600 held and 115200 refused, the returned settings still say 9600.
        if (config.contains(QLatin1String("baud_rate"))) {
            const int baud = config.value(QLatin1String("baud_rate")).toInt();
            if (!refusedBaudRates.contains(baud))
                settings.baudRate = baud;
        }
        if (config.contains(QLatin1String("data_bits")))
            settings.dataBits = config.value(QLatin1String("data_bits")).toInt();
        if (config.contains(QLatin1String("parity"))) {
            static const QHash<QString, int> kParity{
                {"none", 0}, {"even", 2}, {"odd", 3}, {"space", 4}, {"mark", 5}};
            settings.parity = kParity.value(config.value(QLatin1String("parity")).toString());
        }
        if (config.contains(QLatin1String("stop_bits"))) {
            const double stop = config.value(QLatin1String("stop_bits")).toDouble();
            // 1.5 stop bits are held as the code 3, 2 as 2, and other numbers as 1.
            settings.stopBits = stop == 2.0 ? 2 : stop == 1.5 ? 3 : 1;
        }
        if (config.contains(QLatin1String("flow_control"))) {
            static const QHash<QString, int> kFlow{{"none", 0}, {"rtscts", 1}, {"xonxoff", 2}};
            settings.flowControl =
                kFlow.value(config.value(QLatin1String("flow_control")).toString());
        }
        // The actions run in list order after the settings, so the last action on a line decides
        // its level.
        for (const auto &action : actions) {
            if (action.line == Rfc2217ServerSession::Line::Dtr)
                settings.dtrOn = action.on;
            else if (action.line == Rfc2217ServerSession::Line::Rts)
                settings.rtsOn = action.on;
            else if (action.on)
                ++breaks;
        }
        return settings;
    }

    Rfc2217ServerSession::Applier applier()
    {
        // The function holds a pointer to this object, so the FakePort must outlive the session
        // that uses it and stay at its address.
        return [this](const QJsonObject &config,
                      const QList<Rfc2217ServerSession::ControlAction> &actions) {
            return apply(config, actions);
        };
    }
};

} // namespace rfc2217test
