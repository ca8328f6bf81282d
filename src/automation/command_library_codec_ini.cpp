// The INI syntax of the command library's stream: logical lines as QSettings splits them,
// key and value escapes, the stores the stream can stand in for, and the library's keys.
#include "automation/command_library_codec_p.h"

#include <QSettings>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace CommandLibraryIni {

namespace {

// Characters: '\t', '\n', '\r' and ' ' are space; '\n', '\r', '"', ';', '=' and '\\' end
// a run of plain bytes in the line reader.
constexpr quint8 kSpace = 1;
constexpr quint8 kSpecial = 2;
constexpr std::array<quint8, 256> kCharTraits = [] {
    std::array<quint8, 256> t{};
    t['\t'] = kSpace;
    t['\n'] = kSpace | kSpecial;
    t['\r'] = kSpace | kSpecial;
    t[' '] = kSpace;
    t['"'] = kSpecial;
    t[';'] = kSpecial;
    t['='] = kSpecial;
    t['\\'] = kSpecial;
    return t;
}();

// The control characters QSettings escapes with a letter, and the letters.
constexpr std::array<std::pair<char, char>, 7> kShortEscapes = {
    {{'\a', 'a'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}, {'\v', 'v'}}};

char shortEscape(uint control)
{
    for (const auto &[c, letter] : kShortEscapes) {
        if (uint(quint8(c)) == control)
            return letter;
    }
    return 0;
}

char shortEscaped(char letter)
{
    for (const auto &[c, l] : kShortEscapes) {
        if (l == letter)
            return c;
    }
    return 0;
}

bool isHexDigit(uint ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

bool isPlainKeyChar(uint ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '_' || ch == '-' || ch == '.';
}

// A key prefix the stream understands: empty, or names of letters, digits and "_-." each
// followed by one '/'. Anything else QSettings would normalise first.
bool plainPrefix(const QString &prefix)
{
    if (prefix.isEmpty())
        return true;
    if (!prefix.endsWith(QLatin1Char('/')))
        return false;
    bool segmentStart = true;
    for (const QChar c : prefix) {
        if (c == QLatin1Char('/')) {
            if (segmentStart)
                return false;
            segmentStart = true;
        } else if (isPlainKeyChar(c.unicode())) {
            segmentStart = false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

// One logical line as QSettings splits an INI file: leading space, empty lines and ';'
// comment lines skipped, quotes and backslashes carrying a line over a line end. Returns
// false when no line is left; *pos moves past the line.
bool splitLine(const char *data, qsizetype size, qsizetype *pos, qsizetype *lineStart,
               qsizetype *lineLen, qsizetype *equalsPos)
{
    bool inQuotes = false;
    *equalsPos = -1;
    qsizetype start = *pos;
    while (start < size && (kCharTraits[quint8(data[start])] & kSpace))
        ++start;
    qsizetype i = start;
    while (i < size) {
        char ch = data[i];
        while (!(kCharTraits[quint8(ch)] & kSpecial)) {
            if (++i == size)
                goto done;
            ch = data[i];
        }
        ++i;
        if (ch == '=') {
            if (!inQuotes && *equalsPos == -1)
                *equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char escaped = data[i++];
                if (i < size) {
                    const char next = data[i];
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == start + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < size && (kCharTraits[quint8(data[i])] & kSpace))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        }
    }
done:
    *pos = i;
    *lineStart = start;
    *lineLen = i - start;
    return *lineLen > 0;
}

// A key or section name as QSettings reads it: '\\' for '/', %XX and %UXXXX for others.
QString unescapeKey(QByteArrayView key)
{
    const QString decoded = QString::fromUtf8(key);
    QString result;
    result.reserve(decoded.size());
    const qsizetype size = decoded.size();
    qsizetype i = 0;
    while (i < size) {
        const char16_t ch = decoded.at(i).unicode();
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == size - 1) {
            result += QChar(ch);
            ++i;
            continue;
        }
        int digits = 2;
        qsizetype first = i + 1;
        if (decoded.at(i + 1).unicode() == 'U') {
            ++first;
            digits = 4;
        }
        if (first + digits > size) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        bool ok = false;
        const ushort code = QStringView(decoded).mid(first, digits).toUShort(&ok, 16);
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

// A value as QSettings writes a QString, int, qint64 or bool: the text of the value ("@" in
// front of a leading "@", "@String(...)" around one holding a NUL), then escaped, quoted
// when it holds ';', ',' or '=' or starts or ends with a space.
void escapeValue(const QVariant &value, QByteArray &out)
{
    QString text = value.toString();
    if (text.contains(QChar(0)))
        text = QStringLiteral("@String(") + text + QLatin1Char(')');
    else if (text.startsWith(QLatin1Char('@')))
        text.prepend(QLatin1Char('@'));

    const qsizetype startPos = out.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    // Characters from U+0080 go through one encoder, as QSettings does: a surrogate pair
    // split by an escaped character still joins, and the encoder holds any surrogate until
    // its next character (a lone one becomes U+FFFD then, or vanishes at the end). Plain
    // ASCII bypasses it only while it holds nothing.
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    bool encoderHolds = false;
    for (const QChar qc : std::as_const(text)) {
        const uint ch = qc.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        if (const char letter = shortEscape(ch)) {
            out += '\\';
            out += letter;
            continue;
        }
        switch (ch) {
        case '\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (ch < 0x80 && !encoderHolds) {
                out += char(ch);
            } else {
                out += QByteArray(toUtf8(QStringView(&qc, 1)));
                encoderHolds = qc.isSurrogate();
            }
        }
    }
    if (needsQuotes || (startPos < out.size() && (out.at(startPos) == ' ' || out.back() == ' '))) {
        out.insert(startPos, '"');
        out += '"';
    }
}

// A value as QSettings reads it back into a QString, for the forms escapeValue writes; false
// for anything else (lists, other types, escapes it never writes, bytes that are not UTF-8).
bool unescapeValue(QByteArrayView raw, QString *out)
{
    bool quoted = false;
    if (!raw.isEmpty() && raw.front() == '"') {
        if (raw.size() < 2 || raw.back() != '"')
            return false;
        raw = raw.sliced(1, raw.size() - 2);
        quoted = true;
    } else if (!raw.isEmpty() && (raw.front() == ' ' || raw.front() == '\t' || raw.back() == ' ' ||
                                  raw.back() == '\t')) {
        return false;
    }
    QString text;
    text.reserve(raw.size());
    QStringDecoder fromUtf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    qsizetype runStart = 0;
    auto flushRun = [&](qsizetype end) {
        if (end > runStart) {
            const QByteArrayView run = raw.sliced(runStart, end - runStart);
            bool ascii = true;
            for (const char c : run) {
                if (quint8(c) >= 0x80) {
                    ascii = false;
                    break;
                }
            }
            if (ascii)
                text += QLatin1String(run.data(), run.size());
            else
                text += fromUtf8(run);
        }
    };
    qsizetype i = 0;
    while (i < raw.size()) {
        const quint8 c = quint8(raw[i]);
        if (c < 0x20 || c == '"' || (!quoted && (c == ',' || c == ';' || c == '=')))
            return false;
        if (c != '\\') {
            ++i;
            continue;
        }
        flushRun(i);
        if (++i >= raw.size())
            return false;
        const char e = raw[i++];
        if (const char control = shortEscaped(e)) {
            text += QLatin1Char(control);
            runStart = i;
            continue;
        }
        switch (e) {
        case '"':
        case '\\':
            text += QLatin1Char(e);
            break;
        case 'x': {
            uint value = 0;
            const qsizetype first = i;
            while (i < raw.size() && isHexDigit(quint8(raw[i])) && value <= 0xFFFF) {
                const char h = raw[i++];
                value = value * 16 + uint(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            }
            if (i == first || value > 0xFFFF)
                return false;
            text += QChar(char16_t(value));
            break;
        }
        case '0':
            // Written only before a character that is not a hex digit.
            if (i < raw.size() && isHexDigit(quint8(raw[i])))
                return false;
            text += QChar(0);
            break;
        default:
            return false;
        }
        runStart = i;
    }
    flushRun(raw.size());
    if (fromUtf8.hasError())
        return false;
    if (text.startsWith(QLatin1Char('@'))) {
        if (!text.startsWith(QLatin1String("@@")))
            return false;
        text.remove(0, 1);
    }
    *out = std::move(text);
    return true;
}

// The stores the stream can stand in for: one INI file, no open group.
bool streamable(QSettings &settings, const QString &prefix)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const bool iniFile =
        settings.format() == QSettings::IniFormat || settings.format() == QSettings::NativeFormat;
#else
    // Elsewhere the native store is no INI file and INI keys compare without case.
    const bool iniFile = false;
#endif
    return iniFile && settings.group().isEmpty() && !settings.fileName().isEmpty() &&
           plainPrefix(prefix) && settings.status() == QSettings::NoError;
}

// Whether reading may miss values QSettings would find in the files it falls back to.
bool hasFallbackFiles(QSettings &settings)
{
    if (!settings.fallbacksEnabled() || settings.organizationName().isEmpty())
        return false; // a store opened on a path reads that file alone
    const QString ext = settings.format() == QSettings::IniFormat ? QStringLiteral(".ini")
                                                                  : QStringLiteral(".conf");
    const QString org = settings.organizationName();
    const QString app = settings.applicationName();
    QStringList folders = {QFileInfo(QFileInfo(settings.fileName()).absolutePath()).absolutePath()};
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    for (const QString &dir : xdg.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << dir;
    const QString own = QFileInfo(settings.fileName()).absoluteFilePath();
    for (const QString &folder : std::as_const(folders)) {
        for (const QString &name : {org + ext, org + QLatin1Char('/') + app + ext}) {
            const QFileInfo candidate(folder + QLatin1Char('/') + name);
            if (candidate.absoluteFilePath() != own && candidate.exists())
                return true;
        }
    }
    return false;
}

// A section header as QSettings reads it: the name between '[' and ']', "General" meaning
// keys without a section. False for a header without ']', which QSettings reports.
bool sectionName(QByteArrayView line, QString *name)
{
    const qsizetype close = line.indexOf(']');
    if (close < 0)
        return false;
    const QByteArrayView inner = line.sliced(1, close - 1).trimmed();
    if (inner.compare("general", Qt::CaseInsensitive) == 0)
        name->clear();
    else if (inner.compare("%general", Qt::CaseInsensitive) == 0)
        *name = QString::fromLatin1(inner.sliced(1));
    else
        *name = unescapeKey(inner);
    return true;
}

QString fullKey(const QString &section, QByteArrayView rawKey)
{
    const QString key = unescapeKey(rawKey);
    return section.isEmpty() ? key : section + QLatin1Char('/') + key;
}

// Keys of the library are written with letters and digits only; anything else in a key of
// a library section may be read in ways the stream does not follow.
bool plainRawKey(QByteArrayView key)
{
    if (key.isEmpty())
        return false;
    for (const char c : key) {
        if (!isPlainKeyChar(quint8(c)) && c != '\\' && c != '%')
            return false;
    }
    return true;
}

// Decimal indices 0..n-1 in the order their keys sort: as text, "1" < "10" < "2".
QList<int> keyOrder(qsizetype n)
{
    QList<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [](int a, int b) {
        char sa[12];
        char sb[12];
        std::snprintf(sa, sizeof sa, "%d", a);
        std::snprintf(sb, sizeof sb, "%d", b);
        return std::strcmp(sa, sb) < 0;
    });
    return order;
}

} // namespace CommandLibraryIni
