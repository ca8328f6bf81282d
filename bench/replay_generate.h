#pragma once

// The recording the replay benchmarks generate: a header with four ports, then rx/tx events,
// notes, port records, bookmarks and time reversals, written in 8 MiB pieces.
#include "export/session_exporter.h"
#include "replay/vynlog_format.h"

#include <QFile>
#include <QRandomGenerator>
#include <QString>

namespace replaybench {

inline SessionExport::PortInfo portInfo(int n)
{
    SessionExport::PortInfo p;
    p.id = QStringLiteral("p%1").arg(n);
    p.label = QStringLiteral("COM%1").arg(n + 2);
    p.mode = QStringLiteral("serial");
    p.settings = QStringLiteral("115200 8N1");
    p.rxEncoding = QStringLiteral("UTF-8");
    p.txEncoding = QStringLiteral("UTF-8");
    return p;
}

inline constexpr char kNearStart[] = "marker-near-the-start";

// rx/tx events of minData to maxData bytes on four ports (some with peers), a note every
// 1000 events, a port record every portEvery (200000 unless given), a bookmark every 100000, a
// time reversal every 50000; the marker sits in event 100.
inline bool generate(const QString &path, qint64 size, int minData, int maxData,
                     qint64 portEvery = 200000)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    Vynlog::RecordingHeader h;
    h.ports = {portInfo(1), portInfo(2), portInfo(3), portInfo(4)};
    h.appVersion = QStringLiteral("bench");
    h.timeZone = QStringLiteral("UTC");
    h.startedAt = 1700000000000000;
    QByteArray out = Vynlog::headerLine(h).toUtf8() + '\n';
    QRandomGenerator rng(42);
    const QString ports[4] = {"p1", "p2", "p3", "p4"};
    const QString peers[3] = {{}, "10.0.0.7:5020", "10.0.0.8:5020"};
    qint64 t = h.startedAt;
    qint64 written = 0;
    for (qint64 i = 0; written + out.size() < size; ++i) {
        t += rng.bounded(2000);
        SessionEvent e;
        e.tUs = (i % 50000 == 49999) ? t - 5000 : t;
        const int p = int(i % 4);
        if (i % 1000 == 999) {
            e.kind = 2;
            e.text = QStringLiteral("Connection opened \"COM%1\" at 115200").arg(p + 3);
        } else {
            e.kind = quint8(rng.bounded(2));
            e.peer = p == 3 ? peers[rng.bounded(3)] : QString();
            e.data.resize(minData + int(rng.bounded(maxData - minData + 1)));
            for (char &c : e.data)
                c = char(rng.bounded(256));
            if (i == 100)
                e.data = kNearStart;
        }
        out += SessionExport::jsonlEvent(e, ports[p]).toUtf8() + '\n';
        if (i % portEvery == portEvery - 1)
            out += Vynlog::portLine(portInfo(p + 1), t).toUtf8() + '\n';
        if (i % 100000 == 99999)
            out += Vynlog::bookmarkLine({QStringLiteral("b%1").arg(i),
                                         t,
                                         ports[p],
                                         QStringLiteral("mark %1").arg(i),
                                         {}})
                       .toUtf8() +
                   '\n';
        if (out.size() > (8 << 20)) {
            if (f.write(out) != out.size())
                return false;
            written += out.size();
            out.clear();
        }
    }
    out += Vynlog::endLine(t, QStringLiteral("stopped"), {}).toUtf8() + '\n';
    return f.write(out) == out.size();
}

} // namespace replaybench
