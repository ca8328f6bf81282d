#include "replay/vynlog_format.h"

namespace Vynlog {

using SessionExport::jsonString;

namespace {

// Bookmark fields in the record order ("type","t","id") or the snapshot item order
// ("id","t"); both continue with the optional port, the name and the optional note.
QString bookmarkFields(const ReplayBookmark &b, bool asRecord)
{
    QString out;
    if (asRecord)
        out = QLatin1String("\"type\":\"bookmark\",\"t\":") + QString::number(b.t) +
              QLatin1String(",\"id\":") + jsonString(b.id);
    else
        out = QLatin1String("\"id\":") + jsonString(b.id) + QLatin1String(",\"t\":") +
              QString::number(b.t);
    if (!b.port.isEmpty())
        out += QLatin1String(",\"port\":") + jsonString(b.port);
    out += QLatin1String(",\"name\":") + jsonString(b.name);
    if (!b.note.isEmpty())
        out += QLatin1String(",\"note\":") + jsonString(b.note);
    return out;
}

} // namespace

QString portObject(const SessionExport::PortInfo &info)
{
    return SessionExport::portJson(info, 0, 0);
}

QString headerLine(const RecordingHeader &header)
{
    QStringList ports;
    for (const SessionExport::PortInfo &info : header.ports)
        ports += portObject(info);
    const QString started = QString::number(header.startedAt);
    QString out = QLatin1String("{\"type\":\"header\",\"format\":\"") + QLatin1String(kFormat) +
                  QLatin1String("\",\"version\":1,\"app\":\"Pelorin\",\"appVersion\":") +
                  jsonString(header.appVersion) + QLatin1String(",\"ports\":[") +
                  ports.join(QLatin1Char(',')) + QLatin1String("],\"exportedAt\":") + started +
                  QLatin1String(",\"truncated\":false,\"source\":\"recording\",\"startedAt\":") +
                  started + QLatin1String(",\"part\":") + QString::number(header.part) +
                  QLatin1String(",\"timeZone\":") + jsonString(header.timeZone);
    if (!header.previous.isEmpty())
        out += QLatin1String(",\"previous\":") + jsonString(header.previous);
    out += QLatin1Char('}');
    return out;
}

QString portLine(const SessionExport::PortInfo &info, qint64 t)
{
    // The port object's keys follow "t" in the same object.
    return QLatin1String("{\"type\":\"port\",\"t\":") + QString::number(t) + QLatin1Char(',') +
           portObject(info).mid(1);
}

QString bookmarkLine(const ReplayBookmark &bookmark)
{
    return QLatin1Char('{') + bookmarkFields(bookmark, true) + QLatin1Char('}');
}

QString bookmarksLine(const QList<ReplayBookmark> &bookmarks, qint64 savedAt)
{
    QStringList items;
    for (const ReplayBookmark &b : bookmarks)
        items += QLatin1Char('{') + bookmarkFields(b, false) + QLatin1Char('}');
    return QLatin1String("{\"type\":\"bookmarks\",\"savedAt\":") + QString::number(savedAt) +
           QLatin1String(",\"items\":[") + items.join(QLatin1Char(',')) + QLatin1String("]}");
}

QString endLine(qint64 t, const QString &reason, const QString &next)
{
    QString out = QLatin1String("{\"type\":\"end\",\"t\":") + QString::number(t) +
                  QLatin1String(",\"reason\":") + jsonString(reason);
    if (!next.isEmpty())
        out += QLatin1String(",\"next\":") + jsonString(next);
    out += QLatin1Char('}');
    return out;
}

QStringList eventLines(const SessionEvent &event, const QString &portId)
{
    const bool isData = event.kind == 0 || event.kind == 1;
    if (!isData || event.data.size() <= kMaxDataPerLine)
        return {SessionExport::jsonlEvent(event, portId)};
    QStringList lines;
    SessionEvent piece = event;
    for (qsizetype at = 0; at < event.data.size(); at += kMaxDataPerLine) {
        piece.data = event.data.mid(at, kMaxDataPerLine);
        lines += SessionExport::jsonlEvent(piece, portId);
    }
    return lines;
}

} // namespace Vynlog
