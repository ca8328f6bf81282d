#pragma once

#include "export/session_exporter.h"
#include "replay/replay_bookmarks.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

// Builders of the "vyn-session" JSON Lines records that recordings carry besides the
// data and note lines of SessionExport::jsonlEvent. Each returns one record without its
// line end, with a fixed key order and no whitespace.
namespace Vynlog {

inline constexpr char kFormat[] = "vyn-session";
inline constexpr char kSuffix[] = "vynlog";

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

// Cuts a device into lines in reads of 256 KiB. A line longer than the limit is followed
// to its end without keeping its bytes and delivered with its offset and length only, so
// memory stays below the limit plus one read whatever the file holds. The device is
// borrowed. Offsets are file offsets (64-bit) from the position the reader started at.
class LineReader
{
public:
    static constexpr qint64 kReadSize = 262144;
    static constexpr qint64 kDefaultLineLimit = 16777216;

    struct Line
    {
        qint64 offset = 0;
        QByteArrayView bytes; // without the "\n"; valid until the next call on the reader
        qint64 length = 0;
        bool hasNewline = false;
        bool tooLong = false;
    };

    LineReader(QIODevice *device, qint64 lineLimit);
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    bool seek(qint64 offset);
    // The next line; false at the end of the data (failed() stays false) or on failure.
    bool next(Line *line);
    bool fill();
    QString errorString() const;

    bool failed() const { return m_failed; }
    qint64 lineLimit() const { return m_lineLimit; }
    qint64 bytesRead() const { return m_bytesRead; }
    // Allocated size of the buffer, for checks of the memory bound.
    qint64 bufferCapacity() const { return m_buffer.capacity(); }

private:
    bool readChunk(qint64 *got);
    void dropConsumed();
    void discardBuffer();

    QIODevice *m_device = nullptr;
    qint64 m_lineLimit = kDefaultLineLimit;
    QByteArray m_buffer;
    qint64 m_consumed = 0;
    qint64 m_bufferStart = 0;
    qint64 m_bytesRead = 0;
    bool m_failed = false;
    bool m_following = false; // inside a too-long line that began at m_longStart
    qint64 m_longStart = 0;
};

// What the header of a recording part or a session export says.
struct HeaderInfo
{
    bool present = false;
    QString format;
    int version = 0;
    QString appVersion;
    QList<SessionExport::PortInfo> ports;
    qint64 exportedAt = 0;
    bool truncated = false;
    bool recording = false; // "source" was "recording"
    qint64 startedAt = 0;
    int part = 1;
    QString previous;
    QString timeZone;
};

// One parsed line. Fields of other kinds than `kind` stay empty.
struct ParsedLine
{
    enum class Kind : quint8 {
        Data = 0,
        Header = 1,
        Port = 2,
        Bookmark = 3,
        Bookmarks = 4,
        End = 5,
        Blank = 6,
        Unknown = 7,
        Unreadable = 8,
    };

    Kind kind = Kind::Unreadable;
    QString port;
    SessionEvent event;
    qint64 bytes = 0; // data bytes of rx/tx, UTF-16 units of a note's text
    HeaderInfo header;
    SessionExport::PortInfo portInfo;
    qint64 t = 0;
    ReplayBookmark bookmark;
    QList<ReplayBookmark> bookmarks;
    QString reason;
    QString next;
};

// Lines above this many bytes are unreadable whatever a reader's own limit is.
inline constexpr qint64 kMaxLineBytes = 16777216;
// The largest time a reader accepts (2^53, the largest integer a double holds exactly).
inline constexpr qint64 kMaxTime = 9007199254740992LL;

// Parses one line (without its "\n"). withData decodes the data bytes of rx and tx lines;
// without it the hex digits are only checked and counted. Data lines in the writers' own
// form take a byte-level fast path; fastPath false sends every line through the general
// JSON reader, which gives the same result (the tests compare the two).
ParsedLine parseLine(QByteArrayView line, bool withData, bool fastPath = true);
// The same into *out, which may hold an earlier line's result: loops that parse millions
// of lines reuse one record instead of building and freeing one per line.
void parseLineInto(QByteArrayView line, bool withData, ParsedLine *out, bool fastPath = true);

} // namespace Vynlog
