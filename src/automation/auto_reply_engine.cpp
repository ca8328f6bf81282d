#include "automation/auto_reply_engine.h"

#include "port/utility.h"
#include "port/message_codec.h"
#include "port/port_settings.h"
#include "port/wire_text_codec.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <limits>

#include <optional>

namespace {

// The send rules of a text-mode send: escapes on, no line ending added, the given wire
// encoding and checksum.
EncodeSendResult encodeRuleText(const QString &text, const QString &encoding, int checksum)
{
    FormatSetting format;
    format.SendEscapes = true;
    format.TxAutoFeedLine = false;
    format.SendEncoding = encoding;
    format.SendChecksum = checksum;
    return MessageCodec::encodeSend(text, false, format);
}

bool isAsciiAlnum(uint c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Letters and digits stand for themselves; every other byte is written as a hex escape,
// so no byte can act as expression syntax.
void appendLiteralByte(QString &source, unsigned char byte)
{
    if (isAsciiAlnum(byte))
        source += QLatin1Char(char(byte));
    else
        source += QStringLiteral("\\x{%1}").arg(uint(byte), 2, 16, QLatin1Char('0'));
}

void appendLiteralBytes(QString &source, const QByteArray &bytes)
{
    for (char b : bytes)
        appendLiteralByte(source, uchar(b));
}

bool isHexSeparator(QChar c)
{
    switch (c.unicode()) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ',':
        return true;
    default:
        return false;
    }
}

// A regular expression typed as text, turned into an expression over the received
// bytes. ASCII characters stay expression syntax. Each other character is written as the
// bytes the encoding gives it, as hex escapes grouped together, so that a trail byte in
// the range of ASCII punctuation never acts as syntax and a quantifier applies to the
// whole character. Inside \Q...\E the quoting is paused around such a character, after a
// backslash the character is taken literally, and inside [ ] only one-byte characters fit.
bool regexSource(const QString &pattern, const QString &encoding, QString *source, QString *error)
{
    QString out;
    bool inClass = false;
    bool inQuote = false;
    const qsizetype n = pattern.size();

    auto encodedChar = [&](qsizetype at, qsizetype *length) -> std::optional<QByteArray> {
        *length =
            (pattern.at(at).isHighSurrogate() && at + 1 < n && pattern.at(at + 1).isLowSurrogate())
                ? 2
                : 1;
        const auto encoded =
            WireTextCodecRegistry::encode(QStringView(pattern).mid(at, *length), encoding);
        if (!encoded.ok) {
            *error = encoded.error;
            return std::nullopt;
        }
        return encoded.bytes;
    };
    // Appends a non-ASCII character's bytes as one literal item.
    auto appendCharacter = [&](qsizetype at, qsizetype *length) {
        const auto bytes = encodedChar(at, length);
        if (!bytes)
            return false;
        if (inClass && bytes->size() > 1) {
            *error =
                AutoReplyEngine::tr("The character '%1' takes several bytes in %2, so it "
                                    "cannot stand inside [ ].")
                    .arg(pattern.mid(at, *length), WireTextCodecRegistry::normalizeName(encoding));
            return false;
        }
        const bool group = bytes->size() > 1;
        if (inQuote)
            out += QStringLiteral("\\E");
        if (group)
            out += QStringLiteral("(?:");
        for (char b : *bytes)
            out += QStringLiteral("\\x{%1}").arg(uint(uchar(b)), 2, 16, QLatin1Char('0'));
        if (group)
            out += QLatin1Char(')');
        if (inQuote)
            out += QStringLiteral("\\Q");
        return true;
    };

    qsizetype i = 0;
    while (i < n) {
        const QChar c = pattern.at(i);
        if (c.unicode() >= 0x80) {
            qsizetype length = 1;
            if (!appendCharacter(i, &length))
                return false;
            i += length;
            continue;
        }
        if (inQuote) {
            if (c == QLatin1Char('\\') && i + 1 < n && pattern.at(i + 1) == QLatin1Char('E')) {
                inQuote = false;
                out += QStringLiteral("\\E");
                i += 2;
            } else {
                out += c;
                ++i;
            }
            continue;
        }
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= n) {
                out += c;
                ++i;
                continue;
            }
            const QChar next = pattern.at(i + 1);
            if (next.unicode() >= 0x80) {
                // A backslash before such a character only says "literally".
                qsizetype length = 1;
                if (!appendCharacter(i + 1, &length))
                    return false;
                i += 1 + length;
                continue;
            }
            if (next == QLatin1Char('Q'))
                inQuote = true;
            out += c;
            out += next;
            i += 2;
            continue;
        }
        if (inClass) {
            if (c == QLatin1Char('[') && i + 1 < n && pattern.at(i + 1) == QLatin1Char(':')) {
                // A POSIX class such as [:alpha:] inside the brackets.
                const qsizetype close = pattern.indexOf(QStringLiteral(":]"), i + 2);
                if (close > 0) {
                    out += pattern.mid(i, close + 2 - i);
                    i = close + 2;
                    continue;
                }
            }
            if (c == QLatin1Char(']'))
                inClass = false;
            out += c;
            ++i;
            continue;
        }
        out += c;
        ++i;
        if (c == QLatin1Char('[')) {
            inClass = true;
            // A leading '^' negates; a ']' right after the opening is a member.
            if (i < n && pattern.at(i) == QLatin1Char('^'))
                out += pattern.at(i++);
            if (i < n && pattern.at(i) == QLatin1Char(']'))
                out += pattern.at(i++);
        }
    }
    *source = out;
    return true;
}

} // namespace

bool operator==(const AutoReplyRule &a, const AutoReplyRule &b)
{
    return a.enabled == b.enabled && a.name == b.name && a.match == b.match &&
           a.pattern == b.pattern && a.replyFormat == b.replyFormat && a.reply == b.reply &&
           a.delayMs == b.delayMs && a.checksum == b.checksum && a.maxHits == b.maxHits &&
           a.everyN == b.everyN && a.dropPercent == b.dropPercent;
}

bool AutoReplyEngine::parseHex(const QString &text, bool allowAny, QList<int> *values,
                               QString *error)
{
    QList<int> out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && isHexSeparator(text.at(i)))
            ++i;
        if (i == n)
            break;
        const qsizetype begin = i;
        while (i < n && !isHexSeparator(text.at(i)))
            ++i;
        const QStringView token = QStringView(text).mid(begin, i - begin);
        if (token.size() % 2 != 0) {
            if (error)
                *error = tr("\"%1\" is not whole bytes: use two hex digits per byte.")
                             .arg(token.toString());
            return false;
        }
        for (qsizetype k = 0; k < token.size(); k += 2) {
            const QStringView pair = token.mid(k, 2);
            if (pair == QLatin1String("??")) {
                if (!allowAny) {
                    if (error)
                        *error = tr("?? (any byte) is only allowed in a pattern, not in a reply.");
                    return false;
                }
                out.append(-1);
                continue;
            }
            const int high = hexDigitValue(pair[0]);
            const int low = hexDigitValue(pair[1]);
            if (high < 0 || low < 0) {
                if (error)
                    *error = tr("\"%1\" is not a hex byte.").arg(pair.toString());
                return false;
            }
            out.append(high * 16 + low);
        }
    }
    if (values)
        *values = out;
    return true;
}

bool AutoReplyEngine::compilePattern(const AutoReplyRule &rule, const QString &encoding,
                                     QRegularExpression *out, QString *error)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (rule.pattern.isEmpty())
        return fail(tr("The pattern is empty."));

    QString source;
    QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
    auto appendText = [&](const QString &text) {
        if (text.isEmpty())
            return true;
        const EncodeSendResult encoded = encodeRuleText(text, encoding, 0);
        if (!encoded.ok) {
            if (error)
                *error = encoded.error;
            return false;
        }
        appendLiteralBytes(source, encoded.bytes);
        return true;
    };

    switch (rule.match) {
    case AutoReplyMatch::Text:
        if (!appendText(rule.pattern))
            return false;
        break;
    case AutoReplyMatch::Hex: {
        QList<int> values;
        if (!parseHex(rule.pattern, true, &values, error))
            return false;
        for (int v : values) {
            if (v < 0)
                source += QLatin1Char('.');
            else
                appendLiteralByte(source, uchar(v));
        }
        break;
    }
    case AutoReplyMatch::Wildcard: {
        QString pending;
        const QString &p = rule.pattern;
        for (qsizetype i = 0; i < p.size(); ++i) {
            const QChar c = p.at(i);
            if (c == QLatin1Char('\\')) {
                // The pair goes to the send escape rules whole: never a wildcard.
                pending += c;
                if (i + 1 < p.size())
                    pending += p.at(++i);
            } else if (c == QLatin1Char('*') || c == QLatin1Char('?')) {
                if (!appendText(pending))
                    return false;
                pending.clear();
                source += c == QLatin1Char('*') ? QStringLiteral(".*?") : QStringLiteral(".");
            } else {
                pending += c;
            }
        }
        if (!appendText(pending))
            return false;
        break;
    }
    case AutoReplyMatch::RegularExpression: {
        QString message;
        if (!regexSource(rule.pattern, encoding, &source, &message))
            return fail(message);
    }
        options = QRegularExpression::NoPatternOption;
        break;
    }

    QRegularExpression re(source, options);
    if (!re.isValid())
        return fail(tr("Invalid regular expression: %1").arg(re.errorString()));
    if (re.match(QString()).hasMatch())
        return fail(tr("The pattern matches empty input."));
    re.optimize();
    if (out)
        *out = re;
    return true;
}

bool AutoReplyEngine::encodeReply(const AutoReplyRule &rule, const QString &encoding,
                                  QByteArray *out, QString *error)
{
    QByteArray bytes;
    if (rule.replyFormat == 1) {
        QList<int> values;
        if (!parseHex(rule.reply, false, &values, error))
            return false;
        bytes.reserve(values.size() + 4);
        for (int v : values)
            bytes.append(char(v));
        bytes = MessageCodec::appendChecksum(bytes, rule.checksum);
    } else {
        const EncodeSendResult encoded = encodeRuleText(rule.reply, encoding, rule.checksum);
        if (!encoded.ok) {
            if (error)
                *error = encoded.error;
            return false;
        }
        bytes = encoded.bytes;
    }
    if (out)
        *out = bytes;
    return true;
}

namespace {

// The number of bytes every match of a wildcard without '*' spans; -1 with a '*' or when
// a literal part cannot be encoded (then the rule does not compile anyway).
int wildcardLength(const QString &pattern, const QString &encoding)
{
    int length = 0;
    QString pending;
    auto flush = [&] {
        if (pending.isEmpty())
            return true;
        const EncodeSendResult encoded = encodeRuleText(pending, encoding, 0);
        pending.clear();
        if (!encoded.ok)
            return false;
        length += int(encoded.bytes.size());
        return true;
    };
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\\')) {
            pending += c;
            if (i + 1 < pattern.size())
                pending += pattern.at(++i);
        } else if (c == QLatin1Char('*')) {
            return -1;
        } else if (c == QLatin1Char('?')) {
            if (!flush())
                return -1;
            ++length;
        } else {
            pending += c;
        }
    }
    return flush() ? length : -1;
}

int fixedLength(const AutoReplyRule &rule, const QString &encoding)
{
    switch (rule.match) {
    case AutoReplyMatch::Text: {
        const EncodeSendResult encoded = encodeRuleText(rule.pattern, encoding, 0);
        return encoded.ok ? int(encoded.bytes.size()) : -1;
    }
    case AutoReplyMatch::Hex: {
        QList<int> values;
        return AutoReplyEngine::parseHex(rule.pattern, true, &values, nullptr) ? int(values.size())
                                                                               : -1;
    }
    case AutoReplyMatch::Wildcard:
        return wildcardLength(rule.pattern, encoding);
    case AutoReplyMatch::RegularExpression:
        return -1;
    }
    return -1;
}

// Whether an expression's leftmost match can only depend on the text from where it starts:
// no anchor at the start, no look-behind, no word boundary (\b, \B and the POSIX word start
// and end [[:<:]], [[:>:]]), no \K and no verbs. Errs on the side of "no" (an escaped
// backslash before b counts too); a "no" only costs a search.
bool cannotLookBehind(const QString &source)
{
    if (source.contains(QLatin1Char('^')) || source.contains(QLatin1String("(?<=")) ||
        source.contains(QLatin1String("(?<!")) || source.contains(QLatin1String("(*")) ||
        source.contains(QLatin1String("[[:<:]]")) || source.contains(QLatin1String("[[:>:]]")))
        return false;
    for (qsizetype i = source.indexOf(QLatin1Char('\\')); i >= 0 && i + 1 < source.size();
         i = source.indexOf(QLatin1Char('\\'), i + 1)) {
        if (QStringView(u"bBAGK").contains(source.at(i + 1)))
            return false;
    }
    return true;
}

// The option items a pattern may start with; only there are they read as options.
const QRegularExpression &leadingOptionItems()
{
    static const QRegularExpression items(QStringLiteral(
        "^(?:\\(\\*(?:UTF|UCP|NO_AUTO_POSSESS|NO_DOTSTAR_ANCHOR|NO_JIT|NO_START_OPT|NOTEMPTY|"
        "NOTEMPTY_ATSTART|CR|LF|CRLF|ANYCRLF|ANY|NUL|BSR_ANYCRLF|BSR_UNICODE|"
        "LIMIT_(?:HEAP|MATCH|DEPTH|RECURSION)=[0-9]+)\\))*"));
    return items;
}

int defaultDraw()
{
    return int(QRandomGenerator::global()->bounded(100));
}

// A rule's first match in the rest of a window during one feed.
struct Found
{
    // Empty: the first match is empty, which counts as no match on this pass only (once
    // bytes go from the front, the first match may be another one).
    enum State { Unknown, None, Empty, GaveUp, Match } state = Unknown;
    qsizetype start = 0; // offsets in the window's text
    qsizetype end = 0;
};

} // namespace

QRegularExpression AutoReplyEngine::withSearchLimit(const QRegularExpression &pattern)
{
    const QString source = pattern.pattern();
    const qsizetype at = leadingOptionItems().match(source).capturedEnd(0);
    QRegularExpression bounded(source.left(at) +
                                   QStringLiteral("(*LIMIT_MATCH=%1)").arg(kSearchStepLimit) +
                                   source.mid(at),
                               pattern.patternOptions());
    bounded.optimize();
    return bounded;
}

bool operator==(const AutoReplyConfig &a, const AutoReplyConfig &b)
{
    return a.playDead == b.playDead && a.showNotes == b.showNotes && a.rules == b.rules;
}

AutoReplyEngine::AutoReplyEngine() : m_random(defaultDraw) {}

void AutoReplyEngine::setConfig(const AutoReplyConfig &config, const QString &receiveEncoding,
                                const QString &sendEncoding)
{
    m_config = config;
    m_receiveEncoding = receiveEncoding;
    m_sendEncoding = sendEncoding;
    m_hitCounts = QList<int>(m_config.rules.size(), 0);
    m_windows.clear();
    compileAll();
}

void AutoReplyEngine::setEncodings(const QString &receiveEncoding, const QString &sendEncoding)
{
    if (receiveEncoding == m_receiveEncoding && sendEncoding == m_sendEncoding)
        return;
    m_receiveEncoding = receiveEncoding;
    m_sendEncoding = sendEncoding;
    m_windows.clear();
    compileAll();
}

void AutoReplyEngine::compileAll()
{
    m_compiled.clear();
    m_compiled.reserve(m_config.rules.size());
    for (const AutoReplyRule &rule : std::as_const(m_config.rules)) {
        Compiled c;
        c.ok = compilePattern(rule, m_receiveEncoding, &c.pattern, &c.error) &&
               encodeReply(rule, m_sendEncoding, &c.reply, &c.error);
        c.stable = rule.match != AutoReplyMatch::RegularExpression ||
                   (c.ok && cannotLookBehind(c.pattern.pattern()));
        c.fixedLength = c.ok && c.stable ? fixedLength(rule, m_receiveEncoding) : -1;
        if (c.ok)
            c.pattern = withSearchLimit(c.pattern);
        m_compiled.append(c);
    }
    recomputeActive();
}

void AutoReplyEngine::recomputeActive()
{
    m_active = QList<bool>(m_config.rules.size(), false);
    for (qsizetype i = 0; i < m_config.rules.size(); ++i)
        m_active[i] = m_config.rules[i].enabled && m_compiled.value(i).ok;
}

AutoReplyEngine::Window &AutoReplyEngine::windowFor(const QString &peer, qint64 now)
{
    auto it = m_windows.find(peer);
    if (it != m_windows.end())
        return it.value();
    if (m_windows.size() >= kMaxWindows) {
        for (auto w = m_windows.begin(); w != m_windows.end();) {
            if (now - w->lastMs > m_idleGap)
                w = m_windows.erase(w);
            else
                ++w;
        }
        // Many senders at once (UDP sources, TCP clients): the table stays bounded by
        // dropping the windows fed longest ago.
        while (m_windows.size() >= kMaxWindows) {
            auto oldest = m_windows.begin();
            for (auto w = m_windows.begin(); w != m_windows.end(); ++w)
                if (w->lastMs < oldest->lastMs)
                    oldest = w;
            m_windows.erase(oldest);
        }
    }
    Window fresh;
    fresh.clean = QList<qsizetype>(m_config.rules.size(), 0);
    return m_windows.insert(peer, fresh).value();
}

QList<AutoReplyHit> AutoReplyEngine::feed(const QByteArray &bytes, const QString &peer, qint64 now)
{
    QList<AutoReplyHit> out;
    if (bytes.isEmpty() || !m_active.contains(true))
        return out;

    Window &w = windowFor(peer, now);
    if (!w.text.isEmpty() && now - w.lastMs > m_idleGap) {
        w.text.clear();
        w.clean.fill(0);
    }
    w.text.append(QLatin1String(bytes.constData(), bytes.size()));
    w.lastMs = now;
    if (w.text.size() > m_windowLimit) {
        const qsizetype cut = w.text.size() - m_windowLimit;
        w.text.remove(0, cut);
        for (qsizetype &c : w.clean)
            c = qMax<qsizetype>(0, c - cut);
    }

    // The window is searched in place: `start` moves past each match, and the text is
    // compacted once at the end.
    const qsizetype ruleCount = m_config.rules.size();
    QVarLengthArray<Found, 64> found(ruleCount);
    qsizetype start = 0;
    for (;;) {
        const QStringView rest = QStringView(w.text).mid(start);
        if (rest.isEmpty())
            break;
        int best = -1;
        qsizetype bestEnd = std::numeric_limits<qsizetype>::max();
        for (qsizetype r = 0; r < ruleCount; ++r) {
            if (!m_active[r])
                continue;
            const AutoReplyRule &rule = m_config.rules[r];
            if (rule.maxHits > 0 && m_hitCounts[r] >= rule.maxHits)
                continue;
            Found &f = found[r];
            const Compiled &c = m_compiled[r];
            if (f.state == Found::Unknown) {
                // A fixed-length rule that found nothing before need only look where the
                // new bytes can complete a match.
                const qsizetype from =
                    c.fixedLength > 0 ? qMax<qsizetype>(0, w.clean[r] - start) : 0;
                const QRegularExpressionMatch m = c.pattern.match(rest, from);
                if (!m.hasMatch() && !m.isValid()) {
                    f.state = Found::GaveUp;
                } else if (!m.hasMatch()) {
                    f.state = Found::None;
                    if (c.fixedLength > 0)
                        w.clean[r] = qMax(w.clean[r], w.text.size() - c.fixedLength + 1);
                } else if (m.capturedLength(0) == 0) {
                    f.state = Found::Empty; // an empty match is no match
                } else {
                    f.state = Found::Match;
                    f.start = start + m.capturedStart(0);
                    f.end = start + m.capturedEnd(0);
                }
            }
            if (f.state == Found::Match && f.end < bestEnd) {
                best = int(r);
                bestEnd = f.end;
            }
        }
        if (best < 0)
            break;

        // The bytes before the match go with it.
        start = bestEnd;
        out.append(resolve(best, peer, now));
        for (qsizetype r = 0; r < ruleCount; ++r) {
            Found &f = found[r];
            // A match stays the first one while only bytes in front of it go, and so does a
            // "no match" the search reached. A search the expression library gave up at its
            // match limit counts as no match for the rest of this chunk: searching again
            // after every hit of another rule would cost that long search each time.
            const bool keep =
                f.state == Found::GaveUp ||
                (m_compiled[r].stable &&
                 (f.state == Found::None || (f.state == Found::Match && f.start >= start)));
            if (!keep)
                f.state = Found::Unknown;
        }
    }
    if (start > 0) {
        w.text.remove(0, start);
        for (qsizetype &c : w.clean)
            c = qMax<qsizetype>(0, c - start);
    }
    return out;
}

AutoReplyHit AutoReplyEngine::resolve(int rule, const QString &peer, qint64 now)
{
    const int n = ++m_hitCounts[rule];
    const AutoReplyRule &r = m_config.rules[rule];
    AutoReplyHit hit;
    hit.rule = rule;
    hit.peer = peer;
    if (m_config.playDead) {
        hit.outcome = AutoReplyOutcome::PlayingDead;
        return hit;
    }
    if (r.everyN > 1 && n % r.everyN != 0) {
        hit.outcome = AutoReplyOutcome::NotTheNth;
        return hit;
    }
    if (r.dropPercent > 0 && r.dropPercent > m_random()) {
        hit.outcome = AutoReplyOutcome::Dropped;
        return hit;
    }
    const QByteArray &reply = m_compiled[rule].reply;
    if (reply.isEmpty()) {
        hit.outcome = AutoReplyOutcome::EmptyReply;
        return hit;
    }
    hit.outcome = AutoReplyOutcome::Reply;
    hit.reply = reply;
    hit.dueMs = now + qMax(0, r.delayMs);
    return hit;
}

int AutoReplyEngine::hits(int rule) const
{
    return m_hitCounts.value(rule, 0);
}

void AutoReplyEngine::resetCounts()
{
    m_hitCounts = QList<int>(m_config.rules.size(), 0);
}

QString AutoReplyEngine::ruleError(int rule) const
{
    return rule >= 0 && rule < m_compiled.size() ? m_compiled[rule].error : QString();
}

bool AutoReplyEngine::ruleActive(int rule) const
{
    return m_active.value(rule, false);
}

int AutoReplyEngine::enabledRuleCount() const
{
    int n = 0;
    for (qsizetype i = 0; i < m_config.rules.size(); ++i)
        n += m_config.rules[i].enabled && m_compiled.value(i).ok;
    return n;
}

int AutoReplyEngine::activeRuleCount() const
{
    return int(m_active.count(true));
}

void AutoReplyEngine::setWindowBytes(int n)
{
    m_windowLimit = qMax(1, n);
}

void AutoReplyEngine::setRandomSource(std::function<int()> source)
{
    if (source)
        m_random = std::move(source);
}

void AutoReplyEngine::clearWindows()
{
    m_windows.clear();
}

QByteArray AutoReplyEngine::windowBytes(const QString &peer) const
{
    const auto it = m_windows.constFind(peer);
    return it == m_windows.constEnd() ? QByteArray() : it->text.toLatin1();
}
