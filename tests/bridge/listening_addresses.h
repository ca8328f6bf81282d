#pragma once

#include "support/test_support.h"

#include <QStringList>

namespace bridgetest {

// The local addresses that `ss` lists as listening on the TCP port (bound on the UDP port
// with `udp`).
inline QStringList listeningAddresses(quint16 port, bool udp = false)
{
    const testsupport::ProcessResult r = testsupport::runProgram(
        QStringLiteral("ss"), {udp ? QStringLiteral("-Hlun") : QStringLiteral("-Hltn")});
    QStringList found;
    for (const QByteArray &line : r.out.split('\n')) {
        const QList<QByteArray> columns = line.simplified().split(' ');
        if (columns.size() < 4)
            continue;
        const QString local = QString::fromLatin1(columns.at(3));
        if (local.endsWith(QStringLiteral(":%1").arg(port)))
            found << local;
    }
    return found;
}

} // namespace bridgetest
