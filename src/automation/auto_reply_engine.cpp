#include "automation/auto_reply_engine.h"

#include "port/message_codec.h"
#include "port/port_settings.h"
#include "port/wire_text_codec.h"

#include <QRegularExpression>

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

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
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
            const int high = hexDigit(pair[0]);
            const int low = hexDigit(pair[1]);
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
