#pragma once

#include "export/session_exporter.h"
#include "replay/replay_bookmarks.h"

#include <QList>
#include <QString>
#include <QStringList>

// Builders of the "vyn-session" JSON Lines records that recordings carry besides the
// data and note lines of SessionExport::jsonlEvent. Each returns one record without its
// line end, with a fixed key order and no whitespace.
namespace Vynlog {

inline constexpr char kFormat[] = "vyn-session";
inline constexpr char kSuffix[] = "vynlog";

// The reader refuses lines over 16 MiB, so an event with more data than this is written
// as several consecutive data lines with the same time, port, direction and peer.
inline constexpr qsizetype kMaxDataPerLine = 4 * 1024 * 1024;

struct RecordingHeader
{
    QList<SessionExport::PortInfo> ports;
    QString appVersion;
    QString timeZone;
    QString previous;
    qint64 startedAt = 0;
    int part = 1;
};

QString headerLine(const RecordingHeader &header);
QString portLine(const SessionExport::PortInfo &info, qint64 t);
QString portObject(const SessionExport::PortInfo &info);
QString bookmarkLine(const ReplayBookmark &bookmark);
QString bookmarksLine(const QList<ReplayBookmark> &bookmarks, qint64 savedAt);
QString endLine(qint64 t, const QString &reason, const QString &next);

// The data or note lines of one event: one line, or for data over kMaxDataPerLine
// bytes, consecutive lines of at most that many bytes each.
QStringList eventLines(const SessionEvent &event, const QString &portId);

} // namespace Vynlog
