// The general line reader: a JSON reader that keeps only what the records use.
#include "replay/vynlog_format_p.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace Vynlog::detail {

namespace {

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


} // namespace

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


} // namespace Vynlog::detail
