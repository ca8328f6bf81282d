// The syntax check, the display text of received bytes, and the hints and
// suggestions an error shows.
#include "scripting/script_engine.h"

#include "scripting/script_engine_state.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// Counts the single-character insertions, deletions and replacements that turn a into b, keeping
// one table row instead of the whole table. A swap of neighbours costs two, so "sned" is 2 away
// from "send". Case counts as a difference; callers that don't want that lower-case both sides
// first.
int editDistance(const QString &a, const QString &b)
{
    std::vector<int> row(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Before each pass, row[j] is the distance from the first i - 1 characters of a to the
        // first j of b. Overwriting the row loses the upper-left value the next column needs, so
        // diagonal carries it along.
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            // The three choices are dropping a character of a, adding one of b, and keeping or
            // replacing one.
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[size_t(b.size())];
}

// A difference in case alone gets its own wording: "sendline" for sendLine is a case slip,
// "sendLne" a typo.
QString suggestionText(const QString &name, const QString &suggestion)
{
    if (name.compare(suggestion, Qt::CaseInsensitive) == 0)
        return ScriptEngine::tr("Names are case-sensitive: did you mean %1?").arg(suggestion);
    return ScriptEngine::tr("Perhaps a typo: did you mean %1?").arg(suggestion);
}

// Two upper-case digits, padded with a zero: byte 10 gives \x0A. The prefix is added after
// toUpper(), so its x stays lower case.
QString hexByte(uchar byte)
{
    return QStringLiteral("\\x") +
           QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// The source line with string contents blanked and a trailing comment cut, so
// that the hint rules look only at code.
QString maskedCode(const QString &line)
{
    // Characters are overwritten in place, so positions don't shift before the cut: x = "a -- b"
    // -- c keeps its quotes around six blanks and loses everything from the second --.
    QString code = line;
    qsizetype i = 0;
    const qsizetype n = code.size();
    while (i < n) {
        const QChar c = code.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            ++i;
            while (i < n && code.at(i) != c) {
                // An escape is blanked as a pair, so that \" does not end the string early. The
                // step of two may pass the end of the line, which is why the loops test i < n
                // before reading.
                if (code.at(i) == QLatin1Char('\\')) {
                    code[i] = QLatin1Char(' ');
                    if (i + 1 < n)
                        code[i + 1] = QLatin1Char(' ');
                    i += 2;
                    continue;
                }
                code[i] = QLatin1Char(' ');
                ++i;
            }
            // Without a closing bracket pair on this line, everything after the opening one is
            // blanked, as for a string that runs on to the next line.
            ++i; // the closing mark stays
        } else if (c == QLatin1Char('[') && i + 1 < n && code.at(i + 1) == QLatin1Char('[')) {
            i += 2;
            while (i < n && !(code.at(i) == QLatin1Char(']') && i + 1 < n &&
                              code.at(i + 1) == QLatin1Char(']'))) {
                code[i] = QLatin1Char(' ');
                ++i;
            }
            i += 2;
        } else if (c == QLatin1Char('-') && i + 1 < n && code.at(i + 1) == QLatin1Char('-')) {
            code.truncate(i);
            break;
        } else {
            ++i;
        }
    }
    return code;
}

// Names the character that Lua stumbled over, given the first byte of its UTF-8 form. For 239
// (0xEF) the full-width comma U+FF0C fits, as it is encoded EF BC 8C. The code passed in is
// already masked, so such characters inside strings are not blamed.
QString fullWidthHint(const QString &code, int leadByte)
{
    const QList<uint> chars = code.toUcs4();
    QString found;
    for (const uint c : chars) {
        if (c <= 0x7F)
            continue;
        const QByteArray utf8 =
            QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1).toUtf8();
        if (!utf8.isEmpty() && uchar(utf8.at(0)) == leadByte) {
            found = QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
            break;
        }
    }
    // If no character starts with that byte, the first curly quote, CJK punctuation mark or
    // full-width form on the line is named instead.
    if (found.isEmpty()) {
        for (const uint c : chars) {
            if ((c >= 0x2018 && c <= 0x201F) || (c >= 0x3000 && c <= 0x303F) ||
                (c >= 0xFF00 && c <= 0xFFEF)) {
                found = QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
                break;
            }
        }
    }
    if (!found.isEmpty())
        return ScriptEngine::tr("This line has the full-width character \"%1\", typed with a "
                                "Chinese input method. Switch to the English input method and "
                                "type it again.")
            .arg(found);
    // Reached when the line at hand holds no such character, for example when it is empty.
    return ScriptEngine::tr("This line has a full-width character (a Chinese comma, quote, "
                            "bracket or space). Switch to the English input method and type it "
                            "again.");
}

} // namespace

// Compiles the source in a throwaway Lua state and never runs it, so a script can be checked
// without touching any run. On success the line is set to -1 and the error text is left as it was.
bool ScriptEngine::checkSyntax(const QString &source, QString *error, int *line)
{
    const auto result = [&](bool ok, const QString &text, int at) {
        if (!ok && error)
            *error = text;
        if (line)
            *line = at;
        return ok;
    };
    QString text;
    if (!ScriptLibraryCodec::checkSourceSize(source, &text))
        return result(false, text, -1);
    // Declared before the state and still alive at lua_close(), since the allocator works on this
    // heap until the last block is freed. The state's extra space is set to null because no run
    // stands behind it.
    Impl::Heap heap;
    lua_State *L = lua_newstate(scriptAlloc, &heap);
    if (!L)
        return result(false, tr("not enough memory"), -1);
    *static_cast<Impl **>(lua_getextraspace(L)) = nullptr;
    const QByteArray utf8 = source.toUtf8();
    const bool ok =
        luaL_loadbufferx(L, utf8.constData(), size_t(utf8.size()), kScriptChunkName, "t") == LUA_OK;
    int at = -1;
    // The message has to be read before lua_close(), which frees the string it comes from.
    if (!ok)
        text = scriptStripPosition(scriptErrorText(L), &at);
    lua_close(L);
    return result(ok, text, at);
}

// Copies printable ASCII, tabs and line feeds, turns CR LF into a line feed, decodes well-formed
// UTF-8 and shows any other byte as hex. The bytes 41 0D 0A FF become A, a line break and \xFF.
QString ScriptEngine::displayText(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    const qsizetype n = bytes.size();
    const auto continuation = [&](qsizetype at) {
        return at < n && (uchar(bytes.at(at)) & 0xC0) == 0x80;
    };
    for (qsizetype i = 0; i < n;) {
        const uchar b = uchar(bytes.at(i));
        if ((b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\n') {
            text.append(QLatin1Char(char(b)));
            ++i;
            continue;
        }
        // A carriage return without a line feed right after it shows as \x0D, also when it is the
        // last byte of this call's data.
        if (b == '\r' && i + 1 < n && bytes.at(i + 1) == '\n') {
            ++i; // the line feed is copied next
            continue;
        }
        int length = 0;
        // Lead bytes E0 and F0 need a higher second byte to rule out overlong forms, ED a lower
        // one to rule out surrogates, and F4 a lower one to stay within U+10FFFF. Bytes that
        // cannot start a sequence, such as C0 or F5, leave length at 0.
        uchar low = 0x80, high = 0xBF; // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        }
        // The length is tested first so that the second byte is read only if it exists. A
        // character cut off at the end of the data is shown as hex: E4 B8 gives \xE4\xB8.
        bool wellFormed = length > 0 && i + length <= n;
        if (wellFormed) {
            const uchar second = uchar(bytes.at(i + 1));
            wellFormed = second >= low && second <= high;
            for (int k = 2; wellFormed && k < length; ++k)
                wellFormed = continuation(i + k);
        }
        if (wellFormed) {
            text.append(QString::fromUtf8(bytes.constData() + i, length));
            i += length;
        } else {
            // Only one byte is skipped, so that good text right after a bad lead byte survives: E4
            // 41 gives \xE4A.
            text.append(hexByte(b));
            ++i;
        }
    }
    return text;
}

// Looks for a known alias first and then for the closest API name by edit distance. An empty
// result means nothing is near enough, or the name is already right. The limit of 32 characters
// also bounds the work of the comparison.
QString ScriptEngine::apiSuggestion(const QString &name)
{
    if (name.isEmpty() || name.size() > 32)
        return QString();
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("sendln"), QStringLiteral("sendLine")},
        {QStringLiteral("writeln"), QStringLiteral("sendLine")},
        {QStringLiteral("writeline"), QStringLiteral("sendLine")},
        {QStringLiteral("write"), QStringLiteral("send")},
        {QStringLiteral("wait"), QStringLiteral("expectAny")},
        {QStringLiteral("waitfor"), QStringLiteral("expect")},
        {QStringLiteral("read_until"), QStringLiteral("expect")},
        {QStringLiteral("waitln"), QStringLiteral("readLine")},
        {QStringLiteral("recvln"), QStringLiteral("readLine")},
        {QStringLiteral("readline"), QStringLiteral("readLine")},
        {QStringLiteral("pause"), QStringLiteral("sleep")},
        {QStringLiteral("mpause"), QStringLiteral("sleep")},
        {QStringLiteral("delay"), QStringLiteral("sleep")},
        {QStringLiteral("msleep"), QStringLiteral("sleep")},
        {QStringLiteral("println"), QStringLiteral("print")},
        {QStringLiteral("printf"), QStringLiteral("print")},
    };
    const QString lower = name.toLower();
    const auto alias = aliases.constFind(lower);
    // The second test is for readLine: in lower case it hits the alias readline, whose value is
    // the very name that was typed.
    if (alias != aliases.constEnd() && alias.value() != name)
        return alias.value();
    // The bound is exclusive and grows with the length: up to 3 characters only a difference in
    // case passes, 4 or 5 allow one edit, longer names two. So "sned" does not bring up "send",
    // while "expct" is close enough to "expect".
    int best = name.size() <= 3 ? 1 : name.size() <= 5 ? 2 : 3;
    QString suggestion;
    static const QStringList names = apiNames();
    for (const QString &candidate : names) {
        // An exact API name needs no suggestion, even if an earlier candidate came close.
        if (candidate == name)
            return QString();
        const int distance = candidate.compare(name, Qt::CaseInsensitive) == 0
                                 ? 0
                                 : editDistance(candidate.toLower(), lower);
        // Strictly less, so the earlier name in the list wins a tie.
        if (distance < best) {
            best = distance;
            suggestion = candidate;
        }
    }
    return suggestion;
}

// Returns up to three known checksum names that resemble the given one, common ones first. The
// comparison is case-sensitive, unlike the one in apiSuggestion().
QStringList ScriptEngine::checksumSuggestions(const QString &name)
{
    if (name.isEmpty() || name.size() > 32)
        return {};
    // The order matters: a name's index here is its rank in the sort below.
    static const QStringList common = {QStringLiteral("crc16ccittfalse"),
                                       QStringLiteral("crc16xmodem"),
                                       QStringLiteral("crc16kermit"),
                                       QStringLiteral("crc16modbus"),
                                       QStringLiteral("crc32"),
                                       QStringLiteral("crc32c"),
                                       QStringLiteral("crc8"),
                                       QStringLiteral("crc8maxim"),
                                       QStringLiteral("sum8"),
                                       QStringLiteral("xor8")};
    struct Candidate
    {
        QString name;
        int rank;
        int distance;
    };
    QList<Candidate> candidates;
    // CCITT is used loosely for several CRC-16 variants, so a name containing it also brings up
    // xmodem and kermit, which edit distance alone would miss.
    const bool ccitt = name.contains(QLatin1String("ccitt"));
    for (const QString &known : checksumNames()) {
        const int distance = editDistance(known, name);
        const bool close = known.startsWith(name) ||
                           (ccitt && (known == QLatin1String("crc16xmodem") ||
                                      known == QLatin1String("crc16kermit") ||
                                      known.startsWith(QLatin1String("crc16ccitt")))) ||
                           distance <= 2;
        if (!close)
            continue;
        // Names outside the common list share rank 100 and so follow all of the common ones; among
        // themselves they are ordered by distance, and the stable sort keeps the original order
        // for ties.
        const qsizetype position = common.indexOf(known);
        candidates.append({known, position < 0 ? 100 : int(position), distance});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) {
                         return a.rank != b.rank ? a.rank < b.rank : a.distance < b.distance;
                     });
    QStringList result;
    for (qsizetype i = 0; i < candidates.size() && i < 3; ++i)
        result.append(candidates.at(i).name);
    return result;
}

// Picks one piece of advice from Lua's message and the source line it points to. The tests run
// from top to bottom and the first hit wins, so moving one can change which hint appears. An empty
// result means there is no hint.
QString ScriptEngine::hintFor(const QString &message, const QString &sourceLine)
{
    static const QRegularExpression elif (QStringLiteral("\\belif\\b"));
    static const QRegularExpression compound(QStringLiteral("[-+*/%]=|\\+\\+"));
    // Lua writes an unexpected non-ASCII byte in decimal, as in <\239>; the pattern takes 120 to
    // 259, which covers every UTF-8 lead byte.
    static const QRegularExpression highByte(QStringLiteral("<\\\\(1[2-9][0-9]|2[0-5][0-9])>"));
    static const QRegularExpression undefined(QStringLiteral("variable '([^']*)' is not defined"));
    // Takes the quoted name just before a closing parenthesis: (global 'sendln') gives sendln,
    // which apiSuggestion() turns into sendLine.
    static const QRegularExpression called(QStringLiteral("'([A-Za-z_][A-Za-z0-9_]*)'\\)"));
    static const QRegularExpression textArithmetic(QStringLiteral(
        "attempt to (add|sub|mul|div|mod|pow|idiv|unm) a '(string|number)' with a "
        "'string'|attempt to (add|sub|mul|div|mod|pow|idiv|unm) a 'string'|perform arithmetic "
        "on a string value"));
    static const QStringList foreign = {QStringLiteral("True"), QStringLiteral("False"),
                                        QStringLiteral("None"), QStringLiteral("null"),
                                        QStringLiteral("NULL"), QStringLiteral("TRUE"),
                                        QStringLiteral("FALSE")};
    const auto has = [&message](const char *text) { return message.contains(QLatin1String(text)); };

    // Masking keeps a string or comment that merely mentions elif or += from setting off the rules
    // that look at the source line.
    const QString code = maskedCode(sourceLine);
    if (elif.match(code).hasMatch())
        return tr("Lua writes elif as elseif.");
    if (has("syntax error near") && (compound.match(code).hasMatch() || has("near '+'") ||
                                     has("near '-'") || has("near '*'") || has("near '/'")))
        return tr("Lua has no +=, -= or ++: write x = x + 1.");
    const QRegularExpressionMatch byteMatch = highByte.match(message);
    if (byteMatch.hasMatch())
        return fullWidthHint(code, byteMatch.captured(1).toInt());
    const QRegularExpressionMatch undefinedMatch = undefined.match(message);
    if (undefinedMatch.hasMatch()) {
        const QString variable = undefinedMatch.captured(1);
        // Tested before the API names, so that None or null gets the advice on literals rather
        // than a similar-looking function name.
        if (foreign.contains(variable))
            return tr("Lua's booleans are lower case, true and false, and 'no value' is nil.");
        const QString suggestion = apiSuggestion(variable);
        if (!suggestion.isEmpty())
            return suggestionText(variable, suggestion);
        return tr("It has no value yet. Check the spelling (names are case-sensitive), or "
                  "declare it at the top of the script with %1 = nil, or use local.")
            .arg(variable);
    }
    if (has("attempt to call a nil value")) {
        // If the message carries no name, the capture is empty, apiSuggestion() returns nothing
        // and the general hint follows.
        const QString function = called.match(message).captured(1);
        const QString suggestion = apiSuggestion(function);
        if (!suggestion.isEmpty())
            return suggestionText(function, suggestion);
        return tr("A function is called that does not exist: check the spelling of its name, and "
                  "that it is defined above this line.");
    }
    if (has("number has no integer representation"))
        return tr("sleep() and timeouts take whole milliseconds: write 1500, not 1.5.");
    if (textArithmetic.match(message).hasMatch())
        return tr("Text is joined with .., not +: \"a\" .. \"b\".");
    // The message must mention both a nil value and one of these operations; calls of a nil value
    // have already returned above.
    if (has("nil value") && (has("attempt to concatenate") || has("attempt to index") ||
                             has("attempt to perform arithmetic") || has("attempt to compare")))
        return tr("A value is nil. The usual causes are a tryExpect or read that timed out, or a "
                  "misspelt variable name.");
    if (has("invalid escape sequence"))
        return tr("A backslash in a string must start an escape such as \\r, \\n or \\x0D. Write "
                  "regular expressions as long strings, [[like this]], so their backslashes are "
                  "left alone.");
    if (has("near '#'"))
        return tr("Lua comments start with --, not #.");
    if (has("near '!'"))
        return tr("Lua writes \"not equal\" as ~=, not !=.");
    if (has("'}' expected"))
        return tr("The items of a table are separated by commas: {1, 2, 3}.");
    if (has("'end' expected"))
        return tr("An if, for, while or function is missing its end.");
    if (has("'=' expected"))
        return tr("Lua read a name where it expected a statement: check the spelling, and that a "
                  "function call has its parentheses.");
    return QString();
}
