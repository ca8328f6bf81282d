// The fast path of the line reader: a data line exactly as the writer makes it, read
// without a JSON reader, with the port and peer strings shared from line to line.
#include "replay/vynlog_format_p.h"

#include <cstring>

namespace Vynlog::detail {

namespace {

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

} // namespace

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

} // namespace Vynlog::detail
