#include "replay/vynlog_format.h"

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

// ---------------------------------------------------------------------------------------
// Reading

LineReader::LineReader(QIODevice *device, qint64 lineLimit)
    : m_device(device), m_lineLimit(lineLimit < 1 ? kDefaultLineLimit : lineLimit),
      m_bufferStart(device ? device->pos() : 0)
{}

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
    std::memmove(data, data + m_consumed, size_t(pending));
    m_buffer.resize(pending);
    m_bufferStart += m_consumed;
    m_consumed = 0;
}

void LineReader::discardBuffer()
{
    m_bufferStart += m_buffer.size();
    m_buffer.resize(0);
    m_consumed = 0;
}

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
            m_following = true;
            m_longStart = m_bufferStart + m_consumed;
            discardBuffer();
            searchFrom = 0;
        } else {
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
        m_consumed = m_buffer.size();
        return true;
    }
}

namespace {

// 0-15 for a hex digit of either case, -1 for any other byte.
struct HexTable
{
    signed char v[256];
    constexpr HexTable() : v()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = -1;
        for (int i = 0; i < 10; ++i)
            v['0' + i] = char(i);
        for (int i = 0; i < 6; ++i) {
            v['a' + i] = char(10 + i);
            v['A' + i] = char(10 + i);
        }
    }
};
constexpr HexTable kHex;

inline int hexValue(uchar c)
{
    return kHex.v[c];
}

// True when every byte of [p, end) is 0-9, a-f or A-F. Checks eight bytes at a time: in
// each byte lane, adding a constant sets the lane's top bit exactly when the byte is at or
// above a bound, so two additions bracket a range (no lane carries into the next because
// every byte is below 0x80 first).
bool allHexDigits(const char *p, const char *end)
{
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    constexpr quint64 kHigh = 0x8080808080808080ULL;
    for (; end - p >= 8; p += 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        if (w & kHigh)
            return false;
        const quint64 digit = (w + kOnes * 0x50) & ~(w + kOnes * 0x46);
        const quint64 y = w | (kOnes * 0x20);
        const quint64 letter = (y + kOnes * 0x1F) & ~(y + kOnes * 0x19);
        if (((digit | letter) & kHigh) != kHigh)
            return false;
    }
    for (; p < end; ++p) {
        if (hexValue(uchar(*p)) < 0)
            return false;
    }
    return true;
}

// Length of the well-formed UTF-8 sequence at p (1 to 4), or 0 when it is not one:
// no overlong forms, no surrogates, nothing above U+10FFFF.
int utf8Sequence(const uchar *p, const uchar *end)
{
    const uchar c = p[0];
    if (c < 0x80)
        return 1;
    auto cont = [&](int k, uchar lo = 0x80, uchar hi = 0xBF) {
        return p + k < end && p[k] >= lo && p[k] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED)
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

bool validUtf8(const char *begin, const char *end)
{
    const uchar *p = reinterpret_cast<const uchar *>(begin);
    const uchar *e = reinterpret_cast<const uchar *>(end);
    while (p < e) {
        const int n = utf8Sequence(p, e);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

QString stringFromBytes(const char *begin, qsizetype size, bool ascii)
{
    return ascii ? QString::fromLatin1(begin, size) : QString::fromUtf8(begin, size);
}

// Port ids and peers repeat from line to line: a few recent ones are kept per thread and
// handed out shared, so the fast path allocates no string for them. *target is set only
// when it does not already share the cached string, which spares the reference counting
// of a line that names the same port as the one before it in this record.
void setCachedString(QString *target, const char *begin, qsizetype size, bool ascii)
{
    struct Entry
    {
        QByteArray bytes;
        QString text;
    };
    if (size > 256) {
        *target = stringFromBytes(begin, size, ascii);
        return;
    }
    // One slot per hash of the size and the last eight bytes (where ids and addresses
    // differ), so a look-up compares one entry; a clash only costs a new string.
    thread_local Entry cache[16];
    quint64 tail = 0;
    const qsizetype n = std::min<qsizetype>(size, 8);
    std::memcpy(&tail, begin + size - n, size_t(n));
    const quint64 h = (tail + quint64(size)) * 0x9E3779B97F4A7C15ULL;
    Entry &e = cache[h >> 60];
    if (e.bytes.size() != size || std::memcmp(e.bytes.constData(), begin, size_t(size)) != 0 ||
        e.bytes.isNull()) {
        e.bytes = QByteArrayView(begin, size).toByteArray();
        e.text = stringFromBytes(begin, size, ascii);
    }
    if (target->constData() != e.text.constData() || target->size() != e.text.size())
        *target = e.text;
}

// Decodes an even count of hex digits; false when any byte is no hex digit (what was written
// then is to be thrown away). After the check, eight digits become four bytes at a time: a
// digit's low four bits plus 9 when its 0x40 bit is set (a letter) is its value, and the
// values of each pair are joined and packed down within one 64-bit word.
bool decodeHexInto(QByteArray *out, const char *digits, qsizetype count)
{
    if (!allHexDigits(digits, digits + count))
        return false;
    out->resize(count / 2);
    char *dst = out->data();
    qsizetype i = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN // the packing takes the first digit from the lowest byte
    constexpr quint64 kNibbles = 0x0F0F0F0F0F0F0F0FULL;
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    for (; count - i >= 8; i += 8, dst += 4) {
        quint64 w;
        std::memcpy(&w, digits + i, 8);
        const quint64 nib = (w & kNibbles) + 9 * ((w >> 6) & kOnes);
        quint64 x = ((nib << 4) | (nib >> 8)) & 0x00FF00FF00FF00FFULL;
        x = (x | (x >> 8)) & 0x0000FFFF0000FFFFULL;
        x |= x >> 16;
        const quint32 four = quint32(x);
        std::memcpy(dst, &four, 4);
    }
#endif
    for (; i < count; i += 2)
        *dst++ = char((hexValue(uchar(digits[i])) << 4) | hexValue(uchar(digits[i + 1])));
    return true;
}

// Fast path: a data line exactly as SessionExport::jsonlEvent writes it (either hex case).
// Returns false for any deviation, leaving the verdict to the general reader.
bool parseWriterDataLine(const char *p, const char *end, bool withData, ParsedLine *out)
{
    auto take = [&](const char *piece, qsizetype n) {
        if (end - p < n || std::memcmp(p, piece, size_t(n)) != 0)
            return false;
        p += n;
        return true;
    };
    // A plain string: up to the next quote, no backslash, no control byte.
    auto plainString = [&](const char **begin, qsizetype *size, bool *ascii) {
        const char *q = static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
        if (!q)
            return false;
        unsigned bad = 0;
        unsigned high = 0;
        for (const char *s = p; s < q; ++s) {
            const uchar c = uchar(*s);
            bad |= unsigned(c < 0x20) | unsigned(c == '\\');
            high |= c;
        }
        *begin = p;
        *size = q - p;
        *ascii = (high & 0x80) == 0;
        p = q;
        return bad == 0 && (*ascii || validUtf8(*begin, q));
    };
    if (!take("{\"t\":", 5))
        return false;
    const char *digits = p;
    qint64 t = 0;
    while (p < end && *p >= '0' && *p <= '9' && p - digits < 17) {
        t = t * 10 + (*p - '0');
        ++p;
    }
    const qsizetype digitCount = p - digits;
    if (digitCount < 1 || digitCount > 16 || (digitCount > 1 && *digits == '0') || t > kMaxTime)
        return false;
    if (!take(",\"port\":\"", 9))
        return false;
    const char *portBegin = nullptr;
    qsizetype portSize = 0;
    bool portAscii = true;
    if (!plainString(&portBegin, &portSize, &portAscii))
        return false;
    if (!take("\",\"dir\":\"", 9) || end - p < 3 || p[2] != '"' || p[1] != 'x' ||
        (p[0] != 'r' && p[0] != 't'))
        return false;
    const quint8 kind = p[0] == 'r' ? 0 : 1;
    p += 3;
    const char *peerBegin = nullptr;
    qsizetype peerSize = 0;
    bool peerAscii = true;
    if (take(",\"peer\":\"", 9)) {
        if (!plainString(&peerBegin, &peerSize, &peerAscii))
            return false;
        ++p; // the closing quote
    }
    if (!take(",\"hex\":\"", 8))
        return false;
    // The hex digits run to the closing quote, which must be followed by the last "}".
    const char *hex = p;
    if (end - p < 2 || end[-1] != '}' || end[-2] != '"')
        return false;
    const char *hexEnd = end - 2;
    const qsizetype hexCount = hexEnd - hex;
    if ((hexCount & 1) != 0)
        return false;
    // With the data wanted, decoding checks the digits in the same pass; a failure leaves
    // *out to the general reader, which replaces all of it.
    if (withData ? !decodeHexInto(&out->event.data, hex, hexCount) : !allHexDigits(hex, hexEnd))
        return false;

    out->kind = ParsedLine::Kind::Data;
    setCachedString(&out->port, portBegin, portSize, portAscii);
    out->event.tUs = t;
    out->event.kind = kind;
    if (peerBegin)
        setCachedString(&out->event.peer, peerBegin, peerSize, peerAscii);
    else
        out->event.peer.clear();
    out->bytes = hexCount / 2;
    return true;
}

// ---- General reader: a JSON reader that keeps only what the records use. -------------
//
// It accepts exactly the documents Qt's reader accepts, quirks included (see readNumber,
// readString, skipValue), so a line reads as it would through QJsonDocument. It keeps the
// members of the top-level object whose keys the format knows (the last of repeated keys
// wins, as with Qt's reader) with the literal text of numbers, because a time must be
// written as an integer literal and Qt's reader turns 1.0 and 1e6 into integers. Of an
// array it keeps the object elements of "ports" and "items" with their scalar members.
// Everything else is checked and dropped, without recursion, so deep nesting costs no stack.

enum Key : quint8 {
    KType,
    KT,
    KPort,
    KDir,
    KHex,
    KText,
    KPeer,
    KFormat,
    KVersion,
    KAppVersion,
    KPorts,
    KExportedAt,
    KStartedAt,
    KTruncated,
    KSource,
    KPart,
    KPrevious,
    KTimeZone,
    KId,
    KLabel,
    KMode,
    KSettings,
    KRxEncoding,
    KTxEncoding,
    KRxFormat,
    KTxFormat,
    KSavedAt,
    KItems,
    KName,
    KNote,
    KReason,
    KNext,
    KKeyCount,
    KUnknown = 255,
};

constexpr const char *kKeyNames[KKeyCount] = {
    "type",     "t",          "port",       "dir",      "hex",        "text",      "peer",
    "format",   "version",    "appVersion", "ports",    "exportedAt", "startedAt", "truncated",
    "source",   "part",       "previous",   "timeZone", "id",         "label",     "mode",
    "settings", "rxEncoding", "txEncoding", "rxFormat", "txFormat",   "savedAt",   "items",
    "name",     "note",       "reason",     "next",
};

// Keys read from the objects inside "ports" and "items".
bool isElementKey(quint8 k)
{
    switch (k) {
    case KId:
    case KLabel:
    case KMode:
    case KSettings:
    case KRxEncoding:
    case KTxEncoding:
    case KRxFormat:
    case KTxFormat:
    case KT:
    case KPort:
    case KName:
    case KNote:
        return true;
    default:
        return false;
    }
}

quint8 keyFromUtf8(QByteArrayView name)
{
    for (int k = 0; k < KKeyCount; ++k) {
        if (name == QByteArrayView(kKeyNames[k]))
            return quint8(k);
    }
    return KUnknown;
}

enum class JType : quint8 { Absent, Null, Bool, Number, String, Array, Object };

struct JScalar
{
    JType type = JType::Absent;
    bool boolean = false;
    QByteArrayView number; // the literal, pointing into the line
    QString string;
};

struct JMember : JScalar
{
    quint8 key = KUnknown;
};

struct JElement
{
    std::vector<JMember> members;

    const JScalar &get(quint8 key) const
    {
        static const JScalar absent;
        for (auto it = members.rbegin(); it != members.rend(); ++it) {
            if (it->key == key)
                return *it;
        }
        return absent;
    }
};

struct JTop : JScalar
{
    std::vector<JElement> objects; // object elements of an array value
};

class JsonReader
{
public:
    // The deepest nesting of objects and arrays Qt's reader accepts, the top object included.
    static constexpr int kMaxDepth = 1024;

    JsonReader(const char *begin, const char *end) : m_p(begin), m_end(end) {}

    // The whole input as one object; false for anything else. Like Qt's reader it skips a
    // UTF-8 byte order mark at the start of an input of more than 3 bytes.
    bool readTop(JTop *values)
    {
        if (m_end - m_p > 3 && uchar(m_p[0]) == 0xEF && uchar(m_p[1]) == 0xBB &&
            uchar(m_p[2]) == 0xBF)
            m_p += 3;
        skipSpace();
        if (!eat('{'))
            return false;
        skipSpace();
        if (!eat('}')) {
            for (;;) {
                quint8 key = KUnknown;
                if (!readKey(&key))
                    return false;
                if (key == KUnknown) {
                    if (!skipValue(1))
                        return false;
                } else {
                    JTop &slot = values[key];
                    slot = JTop();
                    if (!readTopValue(&slot, key == KPorts || key == KItems))
                        return false;
                }
                skipSpace();
                if (eat(','))
                    continue;
                if (eat('}'))
                    break;
                return false;
            }
        }
        skipSpace();
        return m_p == m_end;
    }

private:
    bool eat(char c)
    {
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    bool word(const char *w, qsizetype n)
    {
        if (m_end - m_p < n || std::memcmp(m_p, w, size_t(n)) != 0)
            return false;
        m_p += n;
        return true;
    }

    // A number as Qt's reader takes it: its scan, which also lets "1." and ".5" through, then
    // its conversion, which refuses a value that overflows or underflows a double (1e400,
    // 1e-400). A plain integer of up to 18 characters always converts, so it skips that.
    bool readNumber(QByteArrayView *literal)
    {
        const char *start = m_p;
        auto digits = [&] {
            const char *from = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return m_p > from;
        };
        eat('-');
        bool plain = true;
        if (m_p < m_end && *m_p == '0')
            ++m_p;
        else if (!digits())
            plain = false;
        if (eat('.')) {
            plain = false;
            digits();
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            plain = false;
            ++m_p;
            if (!eat('+'))
                eat('-');
            digits();
        }
        const qsizetype size = m_p - start;
        if (!plain || size > 18) {
            bool ok = false;
            QByteArray::fromRawData(start, size).toDouble(&ok);
            if (!ok)
                return false;
        }
        if (literal)
            *literal = QByteArrayView(start, size);
        return true;
    }

    static int hex4(const char *p)
    {
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexValue(uchar(p[i]));
            if (d < 0)
                return -1;
            v = (v << 4) | d;
        }
        return v;
    }

    // A string at the opening quote. With out, decodes it. As in Qt's reader, control bytes
    // are taken as they stand, an escaped unpaired surrogate stays an unpaired UTF-16 unit,
    // and a backslash before any other byte than the JSON escapes stands for that byte's
    // Latin-1 character.
    bool readString(QString *out)
    {
        if (!eat('"'))
            return false;
        const char *run = m_p;
        bool runAscii = true;
        auto flush = [&](const char *upTo) {
            if (out && upTo > run)
                out->append(stringFromBytes(run, upTo - run, runAscii));
        };
        while (m_p < m_end) {
            const uchar c = uchar(*m_p);
            if (c == '"') {
                flush(m_p);
                ++m_p;
                return true;
            }
            if (c == '\\') {
                flush(m_p);
                if (m_end - m_p < 2)
                    return false;
                const char e = m_p[1];
                char16_t unit = 0;
                switch (e) {
                case '"':
                case '\\':
                case '/':
                    unit = char16_t(e);
                    break;
                case 'b':
                    unit = u'\b';
                    break;
                case 'f':
                    unit = u'\f';
                    break;
                case 'n':
                    unit = u'\n';
                    break;
                case 'r':
                    unit = u'\r';
                    break;
                case 't':
                    unit = u'\t';
                    break;
                case 'u': {
                    if (m_end - m_p < 6)
                        return false;
                    const int v = hex4(m_p + 2);
                    if (v < 0)
                        return false;
                    unit = char16_t(v);
                    m_p += 4;
                    break;
                }
                default:
                    unit = char16_t(uchar(e));
                    break;
                }
                m_p += 2;
                if (out)
                    out->append(QChar(unit));
                run = m_p;
                runAscii = true;
                continue;
            }
            if (c >= 0x80) {
                const int n = utf8Sequence(reinterpret_cast<const uchar *>(m_p),
                                           reinterpret_cast<const uchar *>(m_end));
                if (n == 0)
                    return false;
                runAscii = false;
                m_p += n;
                continue;
            }
            ++m_p;
        }
        return false;
    }

    bool readKey(quint8 *key)
    {
        skipSpace();
        if (m_p >= m_end || *m_p != '"')
            return false;
        // Keys without escapes are compared in place; others are decoded first.
        const char *start = m_p + 1;
        const char *q = start;
        while (q < m_end && *q != '"' && *q != '\\')
            ++q;
        if (q < m_end && *q == '"') {
            if (!readString(nullptr))
                return false;
            *key = keyFromUtf8(QByteArrayView(start, q - start));
        } else {
            QString decoded;
            if (!readString(&decoded))
                return false;
            *key = keyFromUtf8(decoded.toUtf8());
        }
        skipSpace();
        return eat(':');
    }

    // A scalar into v; a container is checked and only its type kept. depth: the number of
    // containers around the value.
    bool readScalar(JScalar *v, int depth)
    {
        skipSpace();
        if (m_p >= m_end)
            return false;
        switch (*m_p) {
        case '"':
            v->type = JType::String;
            return readString(&v->string);
        case 't':
            v->type = JType::Bool;
            v->boolean = true;
            return word("true", 4);
        case 'f':
            v->type = JType::Bool;
            return word("false", 5);
        case 'n':
            v->type = JType::Null;
            return word("null", 4);
        case '{':
            v->type = JType::Object;
            return skipValue(depth);
        case '[':
            v->type = JType::Array;
            return skipValue(depth);
        default:
            v->type = JType::Number;
            return readNumber(&v->number);
        }
    }

    bool readTopValue(JTop *slot, bool keepObjects)
    {
        skipSpace();
        if (!keepObjects || m_p >= m_end || *m_p != '[')
            return readScalar(slot, 1);
        ++m_p;
        slot->type = JType::Array;
        skipSpace();
        if (eat(']'))
            return true;
        for (;;) {
            skipSpace();
            if (m_p < m_end && *m_p == '{') {
                slot->objects.emplace_back();
                if (!readElement(&slot->objects.back()))
                    return false;
            } else if (!skipValue(2)) {
                return false;
            }
            skipSpace();
            if (eat(','))
                continue;
            return eat(']');
        }
    }

    bool readElement(JElement *element)
    {
        ++m_p; // '{'
        skipSpace();
        if (eat('}'))
            return true;
        for (;;) {
            quint8 key = KUnknown;
            if (!readKey(&key))
                return false;
            if (isElementKey(key)) {
                JMember member;
                member.key = key;
                if (!readScalar(&member, 3))
                    return false;
                element->members.push_back(std::move(member));
            } else if (!skipValue(3)) {
                return false;
            }
            skipSpace();
            if (eat(','))
                continue;
            return eat('}');
        }
    }

    // Checks one value, keeping nothing; the open containers live on a heap stack instead
    // of the call stack. depth: the number of containers around the value. Like Qt's reader
    // it refuses a document nested more than kMaxDepth containers deep.
    bool skipValue(int depth)
    {
        std::vector<char> open;
        for (;;) {
            // A value is expected here.
            skipSpace();
            if (m_p >= m_end)
                return false;
            const char c = *m_p;
            bool done = true;
            if ((c == '{' || c == '[') && depth + qsizetype(open.size()) >= kMaxDepth)
                return false;
            if (c == '{') {
                ++m_p;
                skipSpace();
                if (!eat('}')) {
                    open.push_back('{');
                    if (!skipKey())
                        return false;
                    continue;
                }
            } else if (c == '[') {
                ++m_p;
                skipSpace();
                if (!eat(']')) {
                    open.push_back('[');
                    continue;
                }
            } else if (c == '"') {
                done = readString(nullptr);
            } else if (c == 't') {
                done = word("true", 4);
            } else if (c == 'f') {
                done = word("false", 5);
            } else if (c == 'n') {
                done = word("null", 4);
            } else {
                done = readNumber(nullptr);
            }
            if (!done)
                return false;
            // After a complete value: close containers or move to the next member.
            for (;;) {
                if (open.empty())
                    return true;
                skipSpace();
                const char top = open.back();
                if (eat(',')) {
                    if (top == '{' && !skipKey())
                        return false;
                    break;
                }
                if (!eat(top == '{' ? '}' : ']'))
                    return false;
                open.pop_back();
            }
        }
    }

    bool skipKey()
    {
        skipSpace();
        if (!readString(nullptr))
            return false;
        skipSpace();
        return eat(':');
    }

    const char *m_p;
    const char *m_end;
};

bool validTime(const JScalar &v, qint64 *out)
{
    if (v.type != JType::Number || v.number.isEmpty() || v.number.size() > 16)
        return false;
    qint64 t = 0;
    for (char c : v.number) {
        if (c < '0' || c > '9')
            return false;
        t = t * 10 + (c - '0');
    }
    if (t > kMaxTime)
        return false;
    *out = t;
    return true;
}

QString stringOf(const JScalar &v)
{
    return v.type == JType::String ? v.string : QString();
}

// Integer reading as QJsonValue::toInt does it: an integral number within int, else the
// default.
int intOf(const JScalar &v, int defaultValue)
{
    if (v.type != JType::Number)
        return defaultValue;
    // Qt's conversion: std::strtod would follow the C locale's decimal point.
    const double d = QByteArray::fromRawData(v.number.data(), v.number.size()).toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || d < double(std::numeric_limits<int>::min()) ||
        d > double(std::numeric_limits<int>::max()))
        return defaultValue;
    return int(d);
}

template <typename Get> SessionExport::PortInfo portOf(Get get)
{
    SessionExport::PortInfo info;
    info.id = stringOf(get(KId));
    info.label = stringOf(get(KLabel));
    info.mode = stringOf(get(KMode));
    info.settings = stringOf(get(KSettings));
    info.rxEncoding = stringOf(get(KRxEncoding));
    info.txEncoding = stringOf(get(KTxEncoding));
    info.rxFormat = stringOf(get(KRxFormat));
    info.txFormat = stringOf(get(KTxFormat));
    return info;
}

template <typename Get> bool bookmarkOf(Get get, ReplayBookmark *b)
{
    if (!validTime(get(KT), &b->t))
        return false;
    b->id = stringOf(get(KId));
    b->port = stringOf(get(KPort));
    b->name = stringOf(get(KName));
    b->note = stringOf(get(KNote));
    return true;
}

bool hexDigitsOnly(const QString &s)
{
    for (QChar c : s) {
        if (c.unicode() >= 0x80 || hexValue(uchar(c.unicode())) < 0)
            return false;
    }
    return (s.size() & 1) == 0;
}

ParsedLine parseGeneral(const char *begin, const char *end, bool withData)
{
    ParsedLine out;
    JTop top[KKeyCount];
    JsonReader reader(begin, end);
    if (!reader.readTop(top))
        return out;
    auto get = [&top](quint8 k) -> const JScalar & { return top[k]; };
    using Kind = ParsedLine::Kind;

    const JScalar &type = top[KType];
    if (type.type == JType::Absent) {
        qint64 t = 0;
        if (!validTime(top[KT], &t) || top[KPort].type != JType::String ||
            top[KDir].type != JType::String)
            return out;
        const QString &dir = top[KDir].string;
        if (dir == QLatin1String("rx") || dir == QLatin1String("tx")) {
            const JScalar &hex = top[KHex];
            if (hex.type != JType::String || !hexDigitsOnly(hex.string))
                return out;
            out.event.kind = dir.at(0) == QLatin1Char('r') ? 0 : 1;
            out.bytes = hex.string.size() / 2;
            if (withData) {
                const QByteArray digits = hex.string.toLatin1();
                decodeHexInto(&out.event.data, digits.constData(), digits.size());
            }
        } else if (dir == QLatin1String("note")) {
            if (top[KText].type != JType::String)
                return out;
            out.event.kind = 2;
            out.event.text = top[KText].string;
            out.bytes = out.event.text.size();
        } else {
            out.kind = Kind::Unknown;
            return out;
        }
        out.kind = Kind::Data;
        out.port = top[KPort].string;
        out.event.peer = stringOf(top[KPeer]);
        out.event.tUs = t;
        return out;
    }
    if (type.type != JType::String)
        return out;

    const QString &name = type.string;
    if (name == QLatin1String("header")) {
        HeaderInfo &h = out.header;
        h.present = true;
        h.format = stringOf(top[KFormat]);
        h.version = intOf(top[KVersion], 0);
        h.appVersion = stringOf(top[KAppVersion]);
        for (const JElement &e : top[KPorts].objects)
            h.ports += portOf([&e](quint8 k) -> const JScalar & { return e.get(k); });
        if (!validTime(top[KExportedAt], &h.exportedAt))
            h.exportedAt = 0;
        if (!validTime(top[KStartedAt], &h.startedAt))
            h.startedAt = 0;
        h.truncated = top[KTruncated].type == JType::Bool && top[KTruncated].boolean;
        h.recording = stringOf(top[KSource]) == QLatin1String("recording");
        h.part = std::max(1, intOf(top[KPart], 1));
        h.previous = stringOf(top[KPrevious]);
        h.timeZone = stringOf(top[KTimeZone]);
        out.kind = Kind::Header;
    } else if (name == QLatin1String("port")) {
        if (!validTime(top[KT], &out.t) || top[KId].type != JType::String ||
            top[KId].string.isEmpty()) {
            out.t = 0;
            return out;
        }
        out.portInfo = portOf(get);
        out.kind = Kind::Port;
    } else if (name == QLatin1String("bookmark")) {
        if (!bookmarkOf(get, &out.bookmark)) {
            out.bookmark = ReplayBookmark();
            return out;
        }
        out.t = out.bookmark.t;
        out.kind = Kind::Bookmark;
    } else if (name == QLatin1String("bookmarks")) {
        if (top[KItems].type != JType::Array)
            return out;
        if (!validTime(top[KSavedAt], &out.t))
            out.t = 0;
        for (const JElement &e : top[KItems].objects) {
            ReplayBookmark b;
            if (bookmarkOf([&e](quint8 k) -> const JScalar & { return e.get(k); }, &b))
                out.bookmarks += b;
        }
        out.kind = Kind::Bookmarks;
    } else if (name == QLatin1String("end")) {
        if (!validTime(top[KT], &out.t)) {
            out.t = 0;
            return out;
        }
        out.reason = stringOf(top[KReason]);
        out.next = stringOf(top[KNext]);
        out.kind = Kind::End;
    } else {
        out.kind = Kind::Unknown;
    }
    return out;
}

} // namespace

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
