/*
 * Builds the JSON text of header, port, bookmark and end records, cuts a device into lines and
 * turns a line into a ParsedLine. LineReader works on one buffer whose first byte sits at file
 * offset m_bufferStart and whose first m_consumed bytes are already delivered. next() searches the
 * rest for a newline and calls readChunk() when there is none, after dropConsumed() or
 * discardBuffer() has moved both counters along. parseLineInto() settles blank and oversized lines
 * itself, then tries parseWriterDataLine() and hands whatever that refuses to parseGeneral().
 */
#include "replay/vynlog_format.h"

#include "replay/vynlog_format_p.h"
#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace Vynlog {

using SessionExport::jsonString;

namespace {

// Bookmark fields in the record order ("type","t","id") or the snapshot item order
// ("id","t"); both continue with the optional port, the name and the optional note.
QString bookmarkFields(const ReplayBookmark &b, bool asRecord)
{
    // Times must be non-negative, because validTime() accepts nothing but digits up to 2^53: with
    // t = -1 a bookmark line reads back as Unreadable, and a snapshot item is dropped.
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
    // Left out when empty; stringOf() turns the absent key back into an empty string, so nothing
    // is lost on reading.
    if (!header.previous.isEmpty())
        out += QLatin1String(",\"previous\":") + jsonString(header.previous);
    out += QLatin1Char('}');
    return out;
}

// With a port object {"id":"a"} and t = 5 this gives {"type":"port","t":5,"id":"a"}: mid(1) cuts
// the opening brace and the object's own closing brace ends the record. The object needs at least
// one key, since the comma is already written.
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

// An empty list still gives "items":[], which parseGeneral() accepts as a snapshot without
// bookmarks; savedAt comes back in ParsedLine::t.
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

// ---------------------------------------------------------------------------------------
// Reading

LineReader::LineReader(QIODevice *device, qint64 lineLimit)
    : m_device(device), m_lineLimit(lineLimit < 1 ? kDefaultLineLimit : lineLimit),
      m_bufferStart(device ? device->pos() : 0)
{}

// The state is reset before the device moves, so a failed seek leaves no bytes of the old position
// behind, and next() returns false until a later seek succeeds. m_longStart may stay stale because
// it is read only while m_following is set.
bool LineReader::seek(qint64 offset)
{
    m_buffer.resize(0);
    m_consumed = 0;
    m_bufferStart = offset;
    m_bytesRead = 0;
    m_failed = false;
    m_following = false;
    if (!m_device || !m_device->seek(offset)) {
        m_failed = true;
        return false;
    }
    return true;
}

void LineReader::dropConsumed()
{
    if (m_consumed == 0)
        return;
    // Moved by hand so that the allocation keeps its room at the end for the next read.
    const qint64 pending = m_buffer.size() - m_consumed;
    char *data = m_buffer.data();
    // Source and target overlap when more is pending than was consumed, hence memmove.
    std::memmove(data, data + m_consumed, size_t(pending));
    m_buffer.resize(pending);
    m_bufferStart += m_consumed;
    m_consumed = 0;
}

// Drops delivered and undelivered bytes alike. Advancing m_bufferStart by their count keeps the
// offset and length of a too-long line exact.
void LineReader::discardBuffer()
{
    m_bufferStart += m_buffer.size();
    m_buffer.resize(0);
    m_consumed = 0;
}

// Appends up to kReadSize bytes behind those already held. True with *got at 0 is what next()
// takes as the end of the data; false is a failure that lasts until seek().
bool LineReader::readChunk(qint64 *got)
{
    *got = 0;
    if (!m_device) {
        m_failed = true;
        return false;
    }
    const qint64 old = m_buffer.size();
    if (m_buffer.capacity() < old + kReadSize) {
        // Grow geometrically, but never past one pending line of the limit plus one read.
        const qint64 doubled = std::min<qint64>(2 * m_buffer.capacity(), m_lineLimit + kReadSize);
        // An empty buffer has doubled at 0, so the room for one read decides. With 300000 bytes
        // held in a capacity of 524288, 562144 are needed and, under the default limit, 1048576
        // are reserved.
        m_buffer.reserve(std::max<qint64>(old + kReadSize, doubled));
    }
    m_buffer.resize(old + kReadSize);
    const qint64 n = m_device->read(m_buffer.data() + old, kReadSize);
    m_buffer.resize(old + std::max<qint64>(n, 0));
    if (n < 0) {
        m_failed = true;
        return false;
    }
    m_bytesRead += n;
    *got = n;
    return true;
}

// Reads one chunk ahead without delivering a line; next() finds the bytes later. False means
// either the end or a failure, which failed() tells apart.
bool LineReader::fill()
{
    if (m_failed)
        return false;
    if (m_following)
        discardBuffer();
    else
        dropConsumed();
    qint64 got = 0;
    return readChunk(&got) && got > 0;
}

QString LineReader::errorString() const
{
    return m_device ? m_device->errorString() : QString();
}

bool LineReader::next(Line *line)
{
    if (m_failed)
        return false;
    qint64 searchFrom = m_following ? 0 : m_consumed;
    for (;;) {
        const char *data = m_buffer.constData();
        const qint64 size = m_buffer.size();
        const void *hit = searchFrom < size
                              ? std::memchr(data + searchFrom, '\n', size_t(size - searchFrom))
                              : nullptr;
        if (hit) {
            const qint64 i = static_cast<const char *>(hit) - data;
            line->hasNewline = true;
            if (m_following) {
                line->offset = m_longStart;
                line->length = m_bufferStart + i - m_longStart;
                line->bytes = {};
                line->tooLong = true;
                m_following = false;
            } else {
                line->offset = m_bufferStart + m_consumed;
                line->length = i - m_consumed;
                // A line can exceed a small limit although its end is already buffered: with a
                // limit of 100, a line of 150 bytes inside the first chunk is caught here. A
                // length equal to the limit still passes.
                line->tooLong = line->length > m_lineLimit;
                line->bytes = line->tooLong ? QByteArrayView()
                                            : QByteArrayView(data + m_consumed, line->length);
            }
            m_consumed = i + 1;
            return true;
        }
        if (!m_device) {
            m_failed = true;
            return false;
        }
        if (m_following) {
            discardBuffer();
            searchFrom = 0;
        } else if (size - m_consumed > m_lineLimit) {
            // More than the limit is pending without a newline, so only the line's start is
            // remembered from here on.
            m_following = true;
            m_longStart = m_bufferStart + m_consumed;
            discardBuffer();
            searchFrom = 0;
        } else {
            // The pending bytes hold no newline, so the search resumes behind them: with 300 bytes
            // buffered and 100 consumed, 200 move to the front and the new bytes are searched from
            // index 200.
            const qint64 pending = size - m_consumed;
            dropConsumed();
            searchFrom = pending;
        }
        qint64 got = 0;
        if (!readChunk(&got))
            return false;
        if (got > 0)
            continue;
        // End of the data.
        line->hasNewline = false;
        if (m_following) {
            line->offset = m_longStart;
            line->length = m_bufferStart + m_buffer.size() - m_longStart;
            line->bytes = {};
            line->tooLong = true;
            m_following = false;
            discardBuffer();
            return true;
        }
        const qint64 pending = m_buffer.size() - m_consumed;
        if (pending <= 0)
            return false;
        line->offset = m_bufferStart + m_consumed;
        line->length = pending;
        line->bytes = QByteArrayView(m_buffer.constData() + m_consumed, pending);
        line->tooLong = false;
        // The next call finds nothing pending and asks the device again, so bytes appended
        // meanwhile come out as a separate line.
        m_consumed = m_buffer.size();
        return true;
    }
}

using detail::parseGeneral;
using detail::parseWriterDataLine;

// Check Line::tooLong before calling this: such a line carries empty bytes, which would be taken
// for Blank.
void parseLineInto(QByteArrayView line, bool withData, ParsedLine *out, bool fastPath)
{
    using Kind = ParsedLine::Kind;
    // Only records set fields beyond those of a data line; after any other kind, clearing
    // the data fields restores a fresh result without rebuilding the whole record.
    if (out->kind == Kind::Header || out->kind == Kind::Port || out->kind == Kind::Bookmark ||
        out->kind == Kind::Bookmarks || out->kind == Kind::End) {
        *out = ParsedLine();
    } else {
        // The port and the peer are left for the fast path, which sets both (mostly to the
        // strings they hold already); every other way out clears them.
        out->kind = Kind::Unreadable;
        // This short reset relies on parseGeneral() leaving the record fields empty when it
        // returns Unknown or Unreadable. A new kind with fields of its own belongs in the
        // condition above.
        out->event.tUs = 0;
        out->event.kind = 0;
        if (!out->event.data.isEmpty())
            out->event.data.resize(0); // keeps its room for the next line's bytes
        out->event.text.clear();
        out->bytes = 0;
    }
    auto clearStrings = [out] {
        out->port.clear();
        out->event.peer.clear();
    };
    const char *begin = line.data();
    const char *end = begin + line.size();
    // LineReader strips only the "\n", so a CRLF line arrives with its "\r".
    if (begin != end && end[-1] == '\r')
        --end;
    const char *p = begin;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p == end) {
        clearStrings();
        out->kind = Kind::Blank;
        return;
    }
    if (end - begin > kMaxLineBytes) {
        clearStrings();
        return;
    }
    // A refusal is no error: notes, escaped strings and other key orders go on to parseGeneral(),
    // whose result also replaces any bytes decoded before the refusal.
    if (fastPath && parseWriterDataLine(begin, end, withData, out))
        return;
    *out = parseGeneral(begin, end, withData);
}

ParsedLine parseLine(QByteArrayView line, bool withData, bool fastPath)
{
    ParsedLine out;
    parseLineInto(line, withData, &out, fastPath);
    return out;
}

} // namespace Vynlog
