// Scrubbing of diagnostic pack files: home folders, stored identifiers, user and host names.
//
// Every pattern is a stage; stages run one after another over the text, each on the result
// of the one before, with the search of a stage going on after what it inserted. Running
// every stage over every byte would cost the data size times the number of patterns (a
// hundred and more with the hex forms), so one pass of a multi-pattern finder first marks
// where any pattern occurs (ASCII case folded, a superset of what the stages accept), and
// the stages run only in a window around each place found. Outside the windows nothing can
// change: a stage only replaces an occurrence of its own pattern, and no pattern can reach
// out of what an earlier stage inserted unless it holds "[", "]" or "~" (then the windows
// grow by the reach of every stage). The same reasoning cuts a stream of blocks into pieces
// that are scrubbed on their own with the same result as the whole.

#include "export/diagnostic_pack.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <array>
#include <cstring>

namespace DiagnosticPack {

namespace {

const QByteArray &redactedText()
{
    static const QByteArray text("[redacted]");
    return text;
}

const QByteArray &homeText()
{
    static const QByteArray text("~");
    return text;
}

const std::array<uchar, 256> &lowerTable()
{
    static const std::array<uchar, 256> table = [] {
        std::array<uchar, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[i] = uchar(i >= 'A' && i <= 'Z' ? i + 32 : i);
        return t;
    }();
    return table;
}

QByteArray asciiLower(QByteArrayView bytes)
{
    const auto &low = lowerTable();
    QByteArray out(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = char(low[uchar(bytes[i])]);
    return out;
}

// Word bytes: ASCII letters and digits, "_" and "-". Everything else, every byte of a
// multi-byte character included, separates words. -1 stands for the start or end of a text.
bool isWordChar(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

bool isSeparator(int c)
{
    return c == '/' || c == '\\';
}

const QSet<QByteArray> &commonFolderNames()
{
    static const QSet<QByteArray> names{
        "dev",     "usr",     "tmp",           "var",     "data",         "home",
        "bin",     "sbin",    "etc",           "lib",     "lib64",        "opt",
        "mnt",     "media",   "root",          "user",    "users",        "admin",
        "public",  "default", "guest",         "srv",     "run",          "proc",
        "sys",     "boot",    "system",        "library", "applications", "volumes",
        "private", "shared",  "documents",     "desktop", "downloads",    "appdata",
        "local",   "roaming", "program files", "windows", "containers",   "snap",
        "current", "common",  "log",           "logs"};
    return names;
}

const QSet<QByteArray> &commonHostNames()
{
    static const QSet<QByteArray> names{"ubuntu",   "debian",    "kali",    "fedora", "centos",
                                        "rhel",     "arch",      "manjaro", "alpine", "raspberrypi",
                                        "raspbian", "opensuse",  "suse",    "mint",   "pop",
                                        "linux",    "localhost", "darwin",  "winnt",  "macos",
                                        "osx",      "freebsd",   "android", "ios"};
    return names;
}

bool onlyHexDigits(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

QByteArray hexForm(const QByteArray &bytes, bool spaced)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (spaced && i > 0)
            out += ' ';
        out += digits[uchar(bytes[i]) >> 4];
        out += digits[uchar(bytes[i]) & 0xF];
    }
    return out;
}

// The text as the program's JSON writer puts it between the quotes of a string.
QByteArray jsonEscaped(const QByteArray &utf8)
{
    const QByteArray doc =
        QJsonDocument(QJsonArray{QString::fromUtf8(utf8)}).toJson(QJsonDocument::Compact);
    return doc.mid(2, doc.size() - 4);
}

// The classes of the bytes of a JSON text: outside string values (structure, numbers,
// member names and the quotes), a plain byte of a string value, or the first or a later
// byte of an escape sequence.
enum : char { kOut = 0, kPlain = 1, kEscStart = 2, kEscCont = 3 };

// Follows a JSON (or JSON Lines) text byte by byte, keeping what it needs to tell member
// names from string values across any number of pieces. Tolerant of broken input.
struct JsonLexer
{
    std::vector<char> stack;
    bool expectKey = false;
    char inString = 0; // 0 none, 1 member name, 2 value
    bool afterBackslash = false;
    int hexLeft = 0;

    char step(char c)
    {
        if (inString) {
            const bool value = inString == 2;
            if (hexLeft > 0) {
                --hexLeft;
                return value ? kEscCont : kOut;
            }
            if (afterBackslash) {
                afterBackslash = false;
                if (c == 'u')
                    hexLeft = 4;
                return value ? kEscCont : kOut;
            }
            if (c == '\\') {
                afterBackslash = true;
                return value ? kEscStart : kOut;
            }
            if (c == '"') {
                inString = 0;
                return kOut;
            }
            return value ? kPlain : kOut;
        }
        switch (c) {
        case '"':
            inString = (!stack.empty() && stack.back() == '{' && expectKey) ? 1 : 2;
            break;
        case '{':
            stack.push_back('{');
            expectKey = true;
            break;
        case '[':
            stack.push_back('[');
            expectKey = false;
            break;
        case '}':
        case ']':
            if (!stack.empty())
                stack.pop_back();
            expectKey = false;
            break;
        case ',':
            expectKey = !stack.empty() && stack.back() == '{';
            break;
        case ':':
            expectKey = false;
            break;
        default:
            break;
        }
        return kOut;
    }

    QByteArray classify(QByteArrayView bytes)
    {
        QByteArray mask(bytes.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            mask[i] = step(bytes[i]);
        return mask;
    }

    void advance(QByteArrayView bytes)
    {
        for (const char c : bytes)
            step(c);
    }
};

enum class Rule {
    Anywhere,        // case-sensitive, no boundary
    AnywhereNoCase,  // ASCII case folded, no boundary
    WholeWord,       // case-sensitive, no word byte on either side
    WholeWordNoCase, // the same, ASCII case folded
    PathComponent,   // ASCII case folded, a user name as a path component
    Home,            // a home folder path
};

struct Stage
{
    Rule rule = Rule::Anywhere;
    QByteArray pattern;          // ASCII-lowered for the rules without case
    bool jsonOnly = false;       // an escaped form: only inside JSON strings
    QList<QByteArray> homeParts; // Rule::Home: the folder's parts, ASCII-lowered
};

struct Hit
{
    qsizetype start = 0;
    qsizetype end = 0;
    int stage = 0;
};

// Finds where any of many byte patterns occurs, ASCII case folded, in one pass: a table of
// the patterns' first two bytes says at which positions to compare.
class Finder
{
public:
    void add(const QByteArray &lowered, int stage)
    {
        if (lowered.isEmpty())
            return;
        m_patterns.push_back({lowered, stage, -1});
    }

    void build()
    {
        m_head.assign(65536, -1);
        m_bits.assign(1024, 0);
        m_single.fill(-1);
        for (int i = int(m_patterns.size()) - 1; i >= 0; --i) {
            Pattern &p = m_patterns[i];
            const uchar a = uchar(p.bytes[0]);
            if (p.bytes.size() == 1) {
                p.next = m_single[a];
                m_single[a] = i;
                m_hasSingles = true;
                continue;
            }
            const int key = (a << 8) | uchar(p.bytes[1]);
            p.next = m_head[key];
            m_head[key] = i;
            m_bits[key >> 6] |= quint64(1) << (key & 63);
        }
    }

    bool empty() const { return m_patterns.empty(); }

    void find(QByteArrayView text, std::vector<Hit> &hits) const
    {
        hits.clear();
        if (m_patterns.empty())
            return;
        const auto &low = lowerTable();
        const auto *t = reinterpret_cast<const uchar *>(text.data());
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const uchar a = low[t[i]];
            if (m_hasSingles) {
                for (int k = m_single[a]; k >= 0; k = m_patterns[k].next)
                    hits.push_back({i, i + 1, m_patterns[k].stage});
            }
            if (i + 1 >= n)
                break;
            const int key = (a << 8) | low[t[i + 1]];
            if (!((m_bits[key >> 6] >> (key & 63)) & 1))
                continue;
            for (int k = m_head[key]; k >= 0; k = m_patterns[k].next) {
                const QByteArray &p = m_patterns[k].bytes;
                const qsizetype len = p.size();
                if (i + len > n)
                    continue;
                qsizetype j = 2;
                while (j < len && low[t[i + j]] == uchar(p[j]))
                    ++j;
                if (j == len)
                    hits.push_back({i, i + len, m_patterns[k].stage});
            }
        }
    }

private:
    struct Pattern
    {
        QByteArray bytes;
        int stage = 0;
        int next = -1;
    };
    std::vector<Pattern> m_patterns;
    std::vector<int> m_head;
    std::vector<quint64> m_bits;
    std::array<int, 256> m_single{};
    bool m_hasSingles = false;
};

// One window of text with its JSON classes (empty for plain text), worked on by the stages.
struct Window
{
    QByteArray text;
    QByteArray mask;
    QByteArray lowered; // the ASCII-lowered text of the current stage, when it needs one

    qsizetype size() const { return text.size(); }

    // A match must lie inside one JSON string value and neither start nor end inside an
    // escape sequence; in plain text every place is fine.
    bool fits(qsizetype s, qsizetype e) const
    {
        if (mask.isEmpty())
            return true;
        if (mask[s] != kPlain && mask[s] != kEscStart)
            return false;
        for (qsizetype k = s; k < e; ++k) {
            if (mask[k] == kOut)
                return false;
        }
        return e >= mask.size() || mask[e] != kEscCont;
    }

    int decodeEscape(qsizetype u) const
    {
        if (u + 1 >= text.size())
            return 0x80;
        switch (text[u + 1]) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '/':
            return '/';
        case 'b':
            return 8;
        case 'f':
            return 12;
        case 'n':
            return 10;
        case 'r':
            return 13;
        case 't':
            return 9;
        case 'u': {
            bool ok = false;
            const int code = text.mid(u + 2, 4).toInt(&ok, 16);
            return ok && code < 0x80 ? code : 0x80;
        }
        default:
            return 0x80;
        }
    }

    // The character before position i as the text means it (an escape sequence decoded),
    // -1 at the start of the text or of a JSON string value.
    int charBefore(qsizetype i) const
    {
        if (i <= 0)
            return -1;
        if (mask.isEmpty())
            return uchar(text[i - 1]);
        if (mask[i - 1] == kOut)
            return -1;
        qsizetype u = i - 1;
        while (u > 0 && mask[u] == kEscCont)
            --u;
        return mask[u] == kEscStart ? decodeEscape(u) : uchar(text[u]);
    }

    // The character at position j and the position after it; -1 at the end of the text or
    // of a JSON string value.
    std::pair<int, qsizetype> charAt(qsizetype j) const
    {
        if (j >= text.size())
            return {-1, j};
        if (mask.isEmpty())
            return {uchar(text[j]), j + 1};
        if (mask[j] == kOut)
            return {-1, j};
        if (mask[j] == kEscStart) {
            qsizetype e = j + 1;
            while (e < mask.size() && mask[e] == kEscCont)
                ++e;
            return {decodeEscape(j), e};
        }
        return {uchar(text[j]), j + 1};
    }

    void replace(qsizetype s, qsizetype e, const QByteArray &with)
    {
        text.replace(s, e - s, with);
        if (!mask.isEmpty())
            mask.replace(s, e - s, QByteArray(with.size(), kPlain));
        if (!lowered.isEmpty())
            lowered.replace(s, e - s, with);
    }
};

// Does the rule take the occurrence [s, e)?
bool accepts(Rule rule, const Window &w, qsizetype s, qsizetype e)
{
    switch (rule) {
    case Rule::Anywhere:
    case Rule::AnywhereNoCase:
        return true;
    case Rule::WholeWord:
    case Rule::WholeWordNoCase:
        return !isWordChar(w.charBefore(s)) && !isWordChar(w.charAt(e).first);
    case Rule::PathComponent: {
        const int before = w.charBefore(s);
        if (isWordChar(before) || before == '.')
            return false;
        const auto [after, next] = w.charAt(e);
        if (isSeparator(before)) {
            if (isWordChar(after))
                return false;
            return !(after == '.' && isWordChar(w.charAt(next).first));
        }
        return isSeparator(after);
    }
    case Rule::Home:
        break;
    }
    return false;
}

// The end of a home folder path starting at i (either slash between the parts, a backslash
// also doubled as JSON and INI files write it, ASCII case folded), or -1.
qsizetype homeMatchEnd(const Window &w, qsizetype i, const QList<QByteArray> &parts)
{
    const auto &low = lowerTable();
    const QByteArray &t = w.text;
    const qsizetype n = t.size();
    qsizetype p = i;
    for (int k = 0; k < parts.size(); ++k) {
        if (k > 0) {
            if (p >= n)
                return -1;
            if (t[p] == '/') {
                ++p;
            } else if (t[p] == '\\') {
                p += (p + 1 < n && (t[p + 1] == '\\' || t[p + 1] == '/')) ? 2 : 1;
            } else {
                return -1;
            }
        }
        const QByteArray &part = parts.at(k);
        if (p + part.size() > n)
            return -1;
        for (qsizetype j = 0; j < part.size(); ++j) {
            if (low[uchar(t[p + j])] != uchar(part[j]))
                return -1;
        }
        p += part.size();
    }
    return p;
}

bool homeAccepts(const Window &w, qsizetype s, qsizetype e)
{
    const int before = w.charBefore(s);
    if ((before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') ||
        (before >= '0' && before <= '9') || before == '_')
        return false;
    const auto [after, next] = w.charAt(e);
    if (after < 0 || isSeparator(after))
        return true;
    if (isWordChar(after))
        return false;
    return !(after == '.' && isWordChar(w.charAt(next).first));
}

int runStage(const Stage &stage, Window &w)
{
    int count = 0;
    if (stage.rule == Rule::Home) {
        w.lowered.clear();
        for (qsizetype i = 0; i < w.size(); ++i) {
            const qsizetype e = homeMatchEnd(w, i, stage.homeParts);
            if (e <= i || !w.fits(i, e) || !homeAccepts(w, i, e))
                continue;
            w.replace(i, e, homeText());
            ++count;
        }
        return count;
    }
    const bool folded = stage.rule == Rule::AnywhereNoCase || stage.rule == Rule::WholeWordNoCase ||
                        stage.rule == Rule::PathComponent;
    if (folded)
        w.lowered = asciiLower(w.text);
    else
        w.lowered.clear();
    const QByteArray &pattern = stage.pattern;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype i = (folded ? w.lowered : w.text).indexOf(pattern, pos);
        if (i < 0)
            break;
        const qsizetype e = i + pattern.size();
        if (!w.fits(i, e)) {
            pos = i + 1;
            continue;
        }
        if (!accepts(stage.rule, w, i, e)) {
            pos = e;
            continue;
        }
        w.replace(i, e, redactedText());
        pos = i + redactedText().size();
        ++count;
    }
    w.lowered.clear();
    return count;
}

QList<QByteArray> homeParts(const QString &home)
{
    QString normalized = home;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (normalized.size() >= 2 && normalized.endsWith(QLatin1Char('/')))
        normalized.chop(1);
    if (normalized.isEmpty() || normalized == QLatin1String("/"))
        return {};
    QList<QByteArray> parts;
    for (const QString &part : normalized.split(QLatin1Char('/'), Qt::KeepEmptyParts))
        parts << asciiLower(part.toUtf8());
    return parts;
}

QList<QString> longestFirst(QList<QString> texts)
{
    std::stable_sort(texts.begin(), texts.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return texts;
}

} // namespace

QString redactHome(const QString &text, const QString &home)
{
    QString normalized = home;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (normalized.size() >= 2 && normalized.endsWith(QLatin1Char('/')))
        normalized.chop(1);
    if (normalized.isEmpty() || normalized == QLatin1String("/") || text.isEmpty())
        return text;
    QStringList parts = normalized.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (QString &part : parts)
        part = QRegularExpression::escape(part);
    const QRegularExpression pattern(QLatin1String("(?<![A-Za-z0-9_])") +
                                         parts.join(QLatin1String("[/\\\\]")) +
                                         QLatin1String("(?=$|[/\\\\])"),
                                     QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(pattern, QStringLiteral("~"));
    return out;
}

QString redactHome(const QString &text, const QList<QString> &homes)
{
    QString out = text;
    for (const QString &home : longestFirst(homes))
        out = redactHome(out, home);
    return out;
}

struct Scrubber::Engine
{
    std::vector<Stage> stages;
    Finder finder;
    qsizetype longestMatch = 0; // the most bytes one match can span
    qsizetype margin = 0;       // bytes around a place found within which a stage can act
    bool reachBeyond = false;   // a pattern could reach out of an inserted text

    void add(Stage stage)
    {
        for (const Stage &s : stages) {
            if (s.rule == stage.rule && s.pattern == stage.pattern &&
                s.jsonOnly == stage.jsonOnly && s.homeParts == stage.homeParts)
                return;
        }
        stages.push_back(std::move(stage));
    }

    void addWithEscaped(Rule rule, const QByteArray &pattern)
    {
        if (pattern.isEmpty())
            return;
        add({rule, pattern, false, {}});
        QByteArray escaped = jsonEscaped(pattern);
        if (rule == Rule::AnywhereNoCase || rule == Rule::WholeWordNoCase ||
            rule == Rule::PathComponent)
            escaped = asciiLower(escaped);
        if (escaped != pattern)
            add({rule, escaped, true, {}});
    }

    void compile()
    {
        for (int i = 0; i < int(stages.size()); ++i) {
            const Stage &s = stages[i];
            qsizetype reach = s.pattern.size();
            QByteArray lowered = asciiLower(s.pattern);
            if (s.rule == Rule::Home) {
                reach = 0;
                for (const QByteArray &part : s.homeParts)
                    reach += part.size() + 2;
                // The longest part is found; the stage then tries the whole path around it.
                lowered = *std::max_element(
                    s.homeParts.begin(), s.homeParts.end(),
                    [](const QByteArray &a, const QByteArray &b) { return a.size() < b.size(); });
                for (const QByteArray &part : s.homeParts)
                    reachBeyond = reachBeyond || part.contains('~') || part.contains('[') ||
                                  part.contains(']');
            }
            reachBeyond = reachBeyond || s.pattern.contains('~') || s.pattern.contains('[') ||
                          s.pattern.contains(']');
            longestMatch = qMax(longestMatch, reach);
            finder.add(lowered, i);
        }
        finder.build();
        // Boundary rules read two characters on each side, an escape sequence up to six
        // bytes; 32 covers them. When a pattern could reach out of a replacement, each
        // stage may widen the changed span by one match.
        margin = longestMatch + 32;
        if (reachBeyond)
            margin *= qsizetype(stages.size()) + 1;
    }

    // Scrubs a piece whose edges lie at least `margin` bytes from every hit (or at the
    // text's own ends). `hits` are the finder's hits in the piece; lexer (JSON only) is
    // advanced over it.
    QByteArray process(QByteArrayView piece, const std::vector<Hit> &hits, JsonLexer *lexer,
                       int *count) const
    {
        if (hits.empty()) {
            if (lexer)
                lexer->advance(piece);
            return piece.toByteArray();
        }
        const QByteArray mask = lexer ? lexer->classify(piece) : QByteArray();
        const qsizetype n = piece.size();
        QByteArray out;
        out.reserve(n + 64);
        std::vector<char> chosen(stages.size(), 0);
        qsizetype copied = 0;
        size_t h = 0;
        while (h < hits.size()) {
            const qsizetype from = qMax(copied, hits[h].start - margin);
            qsizetype to = qMin(n, hits[h].end + margin);
            std::fill(chosen.begin(), chosen.end(), char(reachBeyond));
            while (h < hits.size() && hits[h].start - margin <= to) {
                to = qMax(to, qMin(n, hits[h].end + margin));
                chosen[hits[h].stage] = 1;
                ++h;
            }
            out.append(piece.sliced(copied, from - copied));
            Window w;
            w.text = piece.sliced(from, to - from).toByteArray();
            if (lexer)
                w.mask = mask.sliced(from, to - from);
            for (size_t s = 0; s < stages.size(); ++s) {
                if (!chosen[s] || (stages[s].jsonOnly && w.mask.isEmpty()))
                    continue;
                *count += runStage(stages[s], w);
            }
            out.append(w.text);
            copied = to;
        }
        out.append(piece.sliced(copied));
        return out;
    }
};

Scrubber::Scrubber(const QList<QString> &identifiers, const QList<QString> &userNames,
                   const QList<QString> &hostNames, const QList<QString> &homeFolders)
    : m_engine(std::make_unique<Engine>())
{
    // Identifiers: with and without dashes, as given, upper and lower case, from 8 UTF-16
    // code units.
    for (const QString &id : identifiers) {
        QString bare = id;
        bare.remove(QLatin1Char('-'));
        for (const QString &variant : {id, bare}) {
            for (const QString &form : {variant, variant.toUpper(), variant.toLower()}) {
                const QByteArray bytes = form.toUtf8();
                if (form.size() >= 8 && !m_identifiers.contains(bytes))
                    m_identifiers << bytes;
            }
        }
    }
    for (const QString &name : userNames) {
        const QByteArray bytes = name.toLower().toUtf8();
        if (bytes.size() >= 3 && !commonFolderNames().contains(bytes) &&
            !m_userNames.contains(bytes))
            m_userNames << bytes;
    }
    const QByteArray productType = QSysInfo::productType().toLower().toUtf8();
    const QByteArray kernelType = QSysInfo::kernelType().toLower().toUtf8();
    for (const QString &name : hostNames) {
        const QString lower = name.toLower();
        for (const QString &candidate : {lower, lower.section(QLatin1Char('.'), 0, 0)}) {
            const QByteArray bytes = candidate.toUtf8();
            if (bytes.size() >= 3 && !commonHostNames().contains(bytes) &&
                !commonFolderNames().contains(bytes) && bytes != productType &&
                bytes != kernelType && !onlyHexDigits(bytes) && !m_hostNames.contains(bytes))
                m_hostNames << bytes;
        }
    }
    const auto byLengthDown = [](const QByteArray &a, const QByteArray &b) {
        return a.size() > b.size();
    };
    std::stable_sort(m_hostNames.begin(), m_hostNames.end(), byLengthDown);
    std::stable_sort(m_identifiers.begin(), m_identifiers.end(), byLengthDown);

    Engine &engine = *m_engine;
    for (const QString &home : longestFirst(homeFolders)) {
        const QList<QByteArray> parts = homeParts(home);
        const bool anchored = std::any_of(parts.begin(), parts.end(),
                                          [](const QByteArray &p) { return !p.isEmpty(); });
        if (anchored)
            engine.add({Rule::Home, {}, false, parts});
    }
    for (const QByteArray &id : std::as_const(m_identifiers))
        engine.addWithEscaped(Rule::Anywhere, id);
    for (const QByteArray &host : std::as_const(m_hostNames))
        engine.addWithEscaped(Rule::WholeWordNoCase, host);
    for (const QByteArray &user : std::as_const(m_userNames))
        engine.addWithEscaped(Rule::PathComponent, user);

    // Every value by its exact value on top of the rules above: a short identifier, a short
    // or common name and a name seen outside a path are personal data as well. From 8
    // characters a value is also found as upper-case hex of its bytes, the way session
    // files and hex captures show data.
    struct Exact
    {
        Rule rule;
        QByteArray pattern;
    };
    QList<Exact> exact;
    const auto addHex = [&exact](const QByteArray &bytes) {
        exact.append({Rule::Anywhere, hexForm(bytes, false)});
        exact.append({Rule::Anywhere, hexForm(bytes, true)});
    };
    for (const QString &id : identifiers) {
        if (!id.isEmpty() && id.size() < 8)
            exact.append({Rule::WholeWord, id.toUtf8()});
    }
    for (const QByteArray &id : std::as_const(m_identifiers))
        addHex(id);
    QList<QString> names = userNames;
    for (const QString &host : hostNames) {
        names << host;
        const QString label = host.section(QLatin1Char('.'), 0, 0);
        if (label != host)
            names << label;
    }
    for (const QString &name : std::as_const(names)) {
        if (name.isEmpty())
            continue;
        const QByteArray lower = name.toLower().toUtf8();
        exact.append(
            {name.size() >= 8 ? Rule::AnywhereNoCase : Rule::WholeWordNoCase, asciiLower(lower)});
        if (name.size() >= 8) {
            for (const QByteArray &form : {name.toUtf8(), lower, name.toUpper().toUtf8()})
                addHex(form);
        }
    }
    // The home folder names the user: traffic that names a file under it shows it in hex
    // as well, as given and in either case.
    for (const QString &home : homeFolders) {
        if (home.size() >= 8) {
            for (const QString &form : {home, home.toLower(), home.toUpper()})
                addHex(form.toUtf8());
        }
    }
    std::stable_sort(exact.begin(), exact.end(), [](const Exact &a, const Exact &b) {
        return a.pattern.size() > b.pattern.size();
    });
    for (const Exact &e : std::as_const(exact))
        engine.addWithEscaped(e.rule, e.pattern);
    engine.compile();
}

Scrubber::~Scrubber() = default;

QByteArray Scrubber::apply(const QByteArray &data)
{
    std::vector<Hit> hits;
    m_engine->finder.find(data, hits);
    if (hits.empty())
        return data;
    return m_engine->process(data, hits, nullptr, &m_replacements);
}

QByteArray Scrubber::applyJson(const QByteArray &data)
{
    std::vector<Hit> hits;
    m_engine->finder.find(data, hits);
    if (hits.empty())
        return data;
    JsonLexer lexer;
    return m_engine->process(data, hits, &lexer, &m_replacements);
}

QString Scrubber::applyToName(const QString &name)
{
    return QString::fromUtf8(apply(name.toUtf8()));
}

struct Scrubber::Stream::State
{
    Scrubber &scrubber;
    bool json = false;
    JsonLexer lexer;
    QByteArray pending;
    std::vector<Hit> hits;
};

Scrubber::Stream::Stream(Scrubber &scrubber, bool json)
    : m_state(std::make_unique<State>(State{scrubber, json, {}, {}, {}}))
{}

Scrubber::Stream::~Stream() = default;

namespace {

// The last position at or below `limit` that lies inside no interval (start - pad,
// end + pad) of the hits (which come ordered by start); 0 when there is none.
qsizetype lastFreePosition(const std::vector<Hit> &hits, qsizetype limit, qsizetype pad)
{
    // Overlapping intervals merge into disjoint spans; a position strictly inside a span
    // moves to the span's start, which no other span holds.
    qsizetype candidate = limit;
    qsizetype spanStart = 0;
    qsizetype spanEnd = -1;
    bool open = false;
    for (const Hit &h : hits) {
        const qsizetype a = h.start - pad;
        const qsizetype b = h.end + pad;
        if (open && a < spanEnd) {
            spanEnd = qMax(spanEnd, b);
            continue;
        }
        if (open && spanStart < candidate && candidate < spanEnd)
            candidate = spanStart;
        if (a >= candidate)
            break;
        spanStart = a;
        spanEnd = b;
        open = true;
    }
    if (open && spanStart < candidate && candidate < spanEnd)
        candidate = spanStart;
    return qMax<qsizetype>(candidate, 0);
}

} // namespace

QByteArray Scrubber::Stream::feed(QByteArrayView bytes)
{
    State &s = *m_state;
    const Engine &engine = *s.scrubber.m_engine;
    s.pending.append(bytes.data(), bytes.size());
    if (engine.finder.empty()) {
        if (s.json)
            s.lexer.advance(s.pending);
        return std::exchange(s.pending, QByteArray());
    }
    const qsizetype reserve = engine.longestMatch + engine.margin + 1;
    if (s.pending.size() < 65536 + reserve)
        return {};
    engine.finder.find(s.pending, s.hits);
    // Hits that may still grow into the next bytes start after `limit`; a cut at or below
    // it that keeps `margin` away from every hit gives the same result as no cut.
    const qsizetype limit = s.pending.size() - reserve;
    qsizetype cut = lastFreePosition(s.hits, limit, engine.margin);
    if (cut <= 0) {
        // Places found everywhere (data made of a secret over and over): past 1 MiB cut
        // where no match lies. Both sides then see the cut as a text boundary, where the
        // whole-word rules take more, never less.
        if (s.pending.size() < qMax<qsizetype>(1 << 20, 8 * reserve))
            return {};
        cut = lastFreePosition(s.hits, s.pending.size() - engine.longestMatch - 1, 0);
        if (cut <= 0)
            cut = s.pending.size() - engine.longestMatch - 1;
    }
    std::vector<Hit> inside;
    for (const Hit &h : s.hits) {
        if (h.end <= cut)
            inside.push_back(h);
    }
    QByteArray out = engine.process(QByteArrayView(s.pending).first(cut), inside,
                                    s.json ? &s.lexer : nullptr, &s.scrubber.m_replacements);
    s.pending.remove(0, cut);
    return out;
}

QByteArray Scrubber::Stream::finish()
{
    State &s = *m_state;
    const Engine &engine = *s.scrubber.m_engine;
    engine.finder.find(s.pending, s.hits);
    QByteArray out =
        engine.process(s.pending, s.hits, s.json ? &s.lexer : nullptr, &s.scrubber.m_replacements);
    s.pending.clear();
    return out;
}

} // namespace DiagnosticPack
