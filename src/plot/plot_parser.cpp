#include "plot/plot_parser.h"

#include <QVarLengthArray>
#include <QtEndian>

#include <cstring>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Closes every float frame; as a value it is +infinity, which therefore cannot be sent.
constexpr char kTail[4] = {'\x00', '\x00', '\x80', '\x7f'};

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == ';';
}

QByteArrayView trimmedAscii(QByteArrayView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isAsciiSpace(s[b]))
        ++b;
    while (e > b && isAsciiSpace(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

// A name needs something no number has: a letter, '_' or a byte of a UTF-8 sequence.
bool hasNameChar(QByteArrayView name)
{
    for (char c : name) {
        const auto u = uchar(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u >= 0x80)
            return true;
    }
    return false;
}

// QString::toDouble, made cheap for the usual text: a plain decimal number is converted
// through QByteArrayView::toDouble, which reads such text alike at a fraction of the cost.
// Anything else (inf and nan in any case, non-ASCII digits or signs) takes the QString
// path, so results never differ.
double textToDouble(QStringView text, bool *ok)
{
    constexpr qsizetype kShort = 64;
    if (text.size() <= kShort) {
        char bytes[kShort];
        bool plain = true;
        for (qsizetype i = 0; i < text.size() && plain; ++i) {
            const char16_t c = text[i].unicode();
            plain =
                (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
            bytes[i] = char(c);
        }
        if (plain && !text.isEmpty())
            return QByteArrayView(bytes, text.size()).toDouble(ok);
    }
    return text.toDouble(ok);
}

struct Token
{
    QByteArrayView name; // empty for an unnamed token
    double value = 0;
};

} // namespace

void PlotParser::feed(const QByteArray &bytes, QList<QList<double>> &out)
{
    if (bytes.isEmpty())
        return;
    if (format == PlotFormat::JustFloat)
        feedJustFloat(bytes, out);
    else
        feedLines(bytes, out);
}

void PlotParser::reset()
{
    pending.clear();
    discarding = false;
    synced = false;
}

void PlotParser::resetChannels()
{
    reset();
    if (!channelNames.isEmpty()) {
        channelNames.clear();
        ++revision;
    }
    channelIndex.clear();
    m_nameBytes.clear();
}

void PlotParser::setFormat(PlotFormat f)
{
    if (f == format)
        return;
    format = f;
    resetChannels();
}

bool PlotParser::setRegex(const QString &pattern)
{
    if (pattern.isEmpty()) {
        regex = QRegularExpression();
        regexError.clear();
        resetChannels();
        return false;
    }
    QRegularExpression candidate(pattern);
    if (!candidate.isValid()) {
        regex = QRegularExpression();
        regexError = candidate.errorString();
        resetChannels();
        return false;
    }
    regexError.clear();
    if (regex.pattern() == pattern)
        return true;
    regex = candidate;
    regex.optimize();
    resetChannels();
    return true;
}

int PlotParser::channelFor(const QString &name)
{
    const auto it = channelIndex.constFind(name);
    if (it != channelIndex.constEnd())
        return it.value();
    if (channelNames.size() >= kMaxChannels)
        return -1;
    const int index = int(channelNames.size());
    channelNames.append(name);
    channelIndex.insert(name, index);
    ++revision;
    return index;
}

void PlotParser::notePositional(int n)
{
    n = qMin(n, kMaxChannels);
    if (channelNames.size() >= n)
        return;
    while (channelNames.size() < n)
        channelNames.append(QString());
    ++revision;
}

void PlotParser::feedLines(const QByteArray &bytes, QList<QList<double>> &out)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        if (discarding) {
            // The terminator of an over-long line: its tail is dropped with it.
            discarding = false;
        } else if (pending.isEmpty()) {
            // A line inside this chunk is parsed in place, whatever its length.
            takeLine(QByteArrayView(data + lineStart, i - lineStart), out);
        } else {
            pending.append(data + lineStart, i - lineStart);
            takeLine(pending, out);
        }
        pending.resize(0);
        lineStart = i + 1;
    }
    if (lineStart < size && !discarding) {
        pending.append(data + lineStart, size - lineStart);
        if (pending.size() > kMaxCarry) {
            // Only what waits between chunks is limited, so a peer that never ends its
            // line cannot grow this buffer without bound.
            pending.clear();
            discarding = true;
            ++skipped;
        }
    }
}

void PlotParser::takeLine(QByteArrayView line, QList<QList<double>> &out)
{
    // The empty line between CR and LF is no line at all.
    if (line.isEmpty())
        return;
    QList<double> row;
    const bool sample =
        format == PlotFormat::Regex ? parseRegexLine(line, row) : parseTextLine(line, row);
    if (sample) {
        out.append(std::move(row));
        ++rows;
    } else if (!trimmedAscii(line).isEmpty()) {
        ++skipped;
    }
}

bool PlotParser::parseTextLine(QByteArrayView line, QList<double> &row)
{
    QByteArrayView text = trimmedAscii(line);
    if (text.contains(':')) {
        // "temp : 21.5" reads as "temp:21.5": blanks before a ':' and after it go.
        m_scratch.resize(text.size());
        char *dst = m_scratch.data();
        qsizetype n = 0;
        for (char c : text) {
            if (c == ':') {
                while (n > 0 && isBlank(dst[n - 1]))
                    --n;
            } else if (isBlank(c) && n > 0 && dst[n - 1] == ':') {
                continue;
            }
            dst[n++] = c;
        }
        text = QByteArrayView(dst, n);
    }
    if (text.isEmpty())
        return false;

    QVarLengthArray<Token, 64> tokens;
    int named = 0;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        while (i < size && isSeparator(text[i]))
            ++i;
        if (i == size)
            break;
        const qsizetype begin = i;
        while (i < size && !isSeparator(text[i]))
            ++i;
        const QByteArrayView token = text.sliced(begin, i - begin);

        Token t;
        bool ok = false;
        const qsizetype colon = token.lastIndexOf(':');
        if (colon >= 0) {
            const QByteArrayView name = token.first(colon);
            const QByteArrayView value = token.sliced(colon + 1);
            if (name.isEmpty() || !hasNameChar(name) || value.isEmpty())
                return false;
            bool nameIsNumber = false;
            (void)name.toDouble(&nameIsNumber);
            if (nameIsNumber)
                return false;
            t.value = value.toDouble(&ok);
            if (!ok)
                return false;
            t.name = name;
            ++named;
        } else {
            t.value = token.toDouble(&ok);
            if (!ok)
                return false;
        }
        tokens.append(t);
    }

    const int count = int(tokens.size());
    // Separators alone ("," or ";;") carry no value: no sample, not an empty one.
    if (count == 0)
        return false;
    const bool prefixForm = named == 1 && count >= 2 && !tokens.front().name.isEmpty();
    if (named == 0 || prefixForm) {
        // Positional; the prefix form "data:1,2,3" uses only the first token's value.
        const int n = qMin(count, kMaxChannels);
        row.reserve(n);
        for (int k = 0; k < n; ++k)
            row.append(tokens[k].value);
        notePositional(n);
        return true;
    }
    if (named != count)
        return false;

    row.fill(kNaN, channelNames.size());
    bool any = false;
    for (const Token &t : tokens) {
        const int channel = channelForUtf8(t.name);
        if (channel < 0)
            continue;
        while (row.size() <= channel)
            row.append(kNaN);
        row[channel] = t.value;
        any = true;
    }
    return any;
}

int PlotParser::channelForUtf8(QByteArrayView name)
{
    for (const auto &entry : std::as_const(m_nameBytes)) {
        if (entry.first.size() == name.size() &&
            std::memcmp(entry.first.constData(), name.data(), size_t(name.size())) == 0)
            return entry.second;
    }
    const int channel = channelFor(QString::fromUtf8(name));
    // Remember only names that got a channel: a refused one may fit after a reset.
    if (channel >= 0)
        m_nameBytes.append({name.toByteArray(), channel});
    return channel;
}

const QStringList &PlotParser::groupNames()
{
    if (m_groupNamesPattern != regex.pattern() || m_groupNames.isEmpty()) {
        m_groupNames = regex.namedCaptureGroups();
        m_groupNamesPattern = regex.pattern();
    }
    return m_groupNames;
}

bool PlotParser::parseRegexLine(QByteArrayView line, QList<double> &row)
{
    if (!regex.isValid() || regex.pattern().isEmpty())
        return false;
    const QString subject = QString::fromUtf8(line);
    const int groups = regex.captureCount();

    if (groups <= 0) {
        // Every match is one channel, in match order.
        bool any = false;
        QRegularExpressionMatchIterator it = regex.globalMatch(subject);
        while (row.size() < kMaxChannels && it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (m.capturedLength() == 0)
                break;
            bool ok = false;
            const double v = textToDouble(m.capturedView().trimmed(), &ok);
            row.append(ok ? v : kNaN);
            any = any || ok;
        }
        if (any)
            notePositional(int(row.size()));
        return any;
    }

    const QRegularExpressionMatch m = regex.match(subject);
    if (!m.hasMatch())
        return false;
    const QStringList &names = groupNames();
    bool any = false;
    const int used = qMin(groups, kMaxChannels);
    for (int g = 1; g <= used; ++g) {
        const QString name = names.value(g);
        int channel;
        if (!name.isEmpty()) {
            channel = channelFor(name);
            if (channel < 0)
                continue;
        } else {
            notePositional(g);
            channel = g - 1;
        }
        while (row.size() <= channel)
            row.append(kNaN);
        bool ok = false;
        const double v = textToDouble(m.capturedView(g).trimmed(), &ok);
        row[channel] = ok ? v : kNaN;
        any = any || ok;
    }
    return any;
}

void PlotParser::feedJustFloat(const QByteArray &bytes, QList<QList<double>> &out)
{
    pending.append(bytes);
    const QByteArrayView tail(kTail, 4);
    qsizetype frameStart = 0;
    qsizetype searchFrom = 0;
    for (;;) {
        const qsizetype at = pending.indexOf(tail, searchFrom);
        if (at < 0)
            break;
        if (!synced) {
            // Bytes in front of the first tail are the rest of a frame we joined late.
            synced = true;
            frameStart = searchFrom = at + 4;
            continue;
        }
        const qsizetype d = at - frameStart;
        if (d % 4 != 0) {
            if (d > kMaxFrameBytes - 1) {
                ++skipped;
                frameStart = searchFrom = at + 4;
            } else {
                // The four bytes straddle two values; the frame goes on.
                searchFrom = at + 1;
            }
            continue;
        }
        if (d == 0 || d > kMaxFrameBytes) {
            ++skipped;
            frameStart = searchFrom = at + 4;
            continue;
        }
        const int n = int(d / 4);
        QList<double> row;
        row.reserve(n);
        const char *p = pending.constData() + frameStart;
        for (int k = 0; k < n; ++k)
            row.append(double(qFromLittleEndian<float>(p + 4 * k)));
        out.append(std::move(row));
        notePositional(n);
        ++rows;
        frameStart = searchFrom = at + 4;
    }
    pending.remove(0, frameStart);
    if (pending.size() >= kMaxFrameBytes + 4) {
        // More than the largest frame and no tail: keep what may be the start of one.
        pending.remove(0, pending.size() - 3);
        ++skipped;
        synced = false;
    }
}
