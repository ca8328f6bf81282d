/*
 * Runs a Python script with the system interpreter and turns the JSON array it prints into
 * PeerFrame records. A run that does not finish or exits non-zero returns an empty list, with the
 * script's error output in the caller's string. An empty result also sets that string, which
 * success leaves untouched. The script is found through PELORIN_SOURCE_DIR, which must be set
 * before loading.
 */
#pragma once

#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

// Modbus frames built by Debian's pymodbus (tests/decode/modbus_peer_frames.py), shared by
// the Modbus tests: requests, their responses and exceptions in all three framings.
struct PeerFrame
{
    QString kind; // "request", "response" or "exception"
    int unit = 0;
    int function = 0;
    int start = 0;
    int quantity = 0;
    QList<quint16> values;
    int transactionId = 0;
    QByteArray rtu;
    QByteArray ascii;
    QByteArray tcp;
};

inline QString peerScript(const QString &name)
{
    return qEnvironmentVariable("PELORIN_SOURCE_DIR") + QStringLiteral("/tests/decode/") + name;
}

// pymodbus's frames; `set` "diagnostics" gives function 8 pairs instead of the usual list.
inline QList<PeerFrame> loadPeerFrames(QString *error, const QString &set = QString())
{
    QStringList arguments{peerScript(QStringLiteral("modbus_peer_frames.py"))};
    if (!set.isEmpty())
        arguments.append(set);
    const testsupport::ProcessResult run = testsupport::runSystemPython(arguments);
    if (!run.finished || run.exitCode != 0) {
        *error = QString::fromUtf8(run.err);
        return {};
    }
    QList<PeerFrame> frames;
    // Output that is not a JSON array becomes an empty array here, so it is reported by the
    // empty-list check below.
    const QJsonArray list = QJsonDocument::fromJson(run.out).array();
    for (const QJsonValue &value : list) {
        const QJsonObject o = value.toObject();
        PeerFrame f;
        f.kind = o.value(QStringLiteral("kind")).toString();
        f.unit = o.value(QStringLiteral("unit")).toInt();
        f.function = o.value(QStringLiteral("function")).toInt();
        f.start = o.value(QStringLiteral("start")).toInt();
        f.quantity = o.value(QStringLiteral("quantity")).toInt();
        for (const QJsonValue &v : o.value(QStringLiteral("values")).toArray())
            f.values.append(quint16(v.toInt()));
        f.transactionId = o.value(QStringLiteral("tid")).toInt();
        // The rtu and tcp values arrive as hex digits and are turned into bytes; ascii already
        // holds the characters sent on the wire and is kept as it is.
        f.rtu = QByteArray::fromHex(o.value(QStringLiteral("rtu")).toString().toLatin1());
        f.ascii = o.value(QStringLiteral("ascii")).toString().toLatin1();
        f.tcp = QByteArray::fromHex(o.value(QStringLiteral("tcp")).toString().toLatin1());
        frames.append(f);
    }
    if (frames.isEmpty())
        *error = QStringLiteral("pymodbus produced no frames");
    return frames;
}
