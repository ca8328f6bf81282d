/*
 * Turns a few values into the bytes of a recording, a header line followed by event lines, and
 * runs the indexer over them through an in-memory device. The pieces are joined by plain
 * concatenation, which works because the header and event builders end their own lines.
 */
#pragma once

#include "export/session_exporter.h"
#include "replay/replay_index.h"
#include "replay/vynlog_format.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <memory>

// Small builders of recordings for the replay tests.
namespace replayfixture {

inline SessionExport::PortInfo port(const QString &id)
{
    SessionExport::PortInfo p;
    p.id = id;
    p.label = QStringLiteral("COM ") + id;
    p.mode = QStringLiteral("serial");
    p.settings = QStringLiteral("115200 8N1");
    return p;
}

// One data or note line with its "\n"; kind 0 rx, 1 tx, 2 note (text from data).
inline QByteArray eventLine(qint64 t, const QString &portId, quint8 kind, const QByteArray &data,
                            const QString &peer = {})
{
    SessionEvent e;
    e.tUs = t;
    e.kind = kind;
    e.peer = peer;
    // A note's bytes are decoded as UTF-8 into text and leave data empty; rx and tx bytes stay raw
    // in data.
    if (kind == 2)
        e.text = QString::fromUtf8(data);
    else
        e.data = data;
    return SessionExport::jsonlEvent(e, portId).toUtf8() + '\n';
}

inline QByteArray header(const QList<SessionExport::PortInfo> &ports)
{
    Vynlog::RecordingHeader h;
    h.ports = ports;
    h.appVersion = QStringLiteral("1.0");
    h.timeZone = QStringLiteral("UTC");
    h.startedAt = 1;
    return Vynlog::headerLine(h).toUtf8() + '\n';
}

inline std::unique_ptr<QBuffer> buffer(const QByteArray &content)
{
    auto b = std::make_unique<QBuffer>();
    b->setData(content);
    b->open(QIODevice::ReadOnly);
    return b;
}

inline ReplayIndex indexOf(QIODevice *device, ReplayIndexerOptions options = {})
{
    ReplayIndex index;
    ReplayIndexer indexer(device, &index, options);
    // The loop runs until step returns false, so callers get a finished index.
    while (indexer.step(4 * 1024 * 1024)) {
    }
    return index;
}

inline ReplayIndex indexOf(const QByteArray &content, ReplayIndexerOptions options = {})
{
    // Owns the device for the whole run, since the other overload takes a raw pointer.
    auto b = buffer(content);
    return indexOf(b.get(), options);
}

} // namespace replayfixture
