// The pattern functions of the string library (find, match, gmatch, gsub) over a
// matcher of our own that counts its steps with scriptCharge, so that a pattern that
// backtracks for long ends with the run's fault or a callback's budget error; their
// results are those of the standard functions.

#include "scripting/script_engine_state.h"

#include <QtGlobal>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Steps a native loop takes between two charges.
constexpr qint64 kStepsPerCharge = 4096;

// ---------------------------------------------------------------------------
// Lua patterns, with a step count
// ---------------------------------------------------------------------------

constexpr int kMaxCaptures = 32;    // as many captures as the language allows
constexpr int kMaxMatchDepth = 200; // nesting of the matcher before "pattern too complex"
constexpr char kEscape = '%';

enum CaptureLength : ptrdiff_t { kUnfinished = -1, kPositionCapture = -2 };

struct Capture
{
    const char *start = nullptr;
    ptrdiff_t length = 0;
};

// Backtracking matcher for the language's patterns over one subject. Errors
// are raised in L with the interpreter's own messages.
class PatternMatcher
{
public:
    PatternMatcher(lua_State *L, const char *subject, size_t subjectLength, const char *pattern,
                   size_t patternLength)
        : m_L(L), m_subject(subject), m_subjectEnd(subject + subjectLength),
          m_patternEnd(pattern + patternLength)
    {}
    ~PatternMatcher() = default;
    PatternMatcher(const PatternMatcher &) = delete;
    PatternMatcher &operator=(const PatternMatcher &) = delete;

    // Before each attempt at a new start position.
    void restart()
    {
        m_level = 0;
        m_depth = kMaxMatchDepth;
    }
    // Where a match of p starting at s ends, or null.
    const char *match(const char *s, const char *p);
    const char *subjectEnd() const { return m_subjectEnd; }
    // Pushes the captures (or the whole match when there are none and s is set).
    int pushCaptures(const char *s, const char *e);
    void pushCapture(int index, const char *s, const char *e);
    // Charges what is left over at the end of a call.
    void settle()
    {
        if (m_steps > 0)
            scriptCharge(m_L, m_steps);
        m_steps = 0;
    }

private:
    void step(qint64 count = 1)
    {
        m_steps += count;
        if (m_steps >= kStepsPerCharge) {
            scriptCharge(m_L, m_steps);
            m_steps = 0;
        }
    }
    const char *classEnd(const char *p) const;
    bool singleMatch(const char *s, const char *p, const char *ep) const;
    const char *maxExpand(const char *s, const char *p, const char *ep);
    const char *minExpand(const char *s, const char *p, const char *ep);
    const char *startCapture(const char *s, const char *p, ptrdiff_t what);
    const char *endCapture(const char *s, const char *p);
    const char *matchBalance(const char *s, const char *p);
    const char *matchBackReference(const char *s, int digit);
    int captureToClose() const;

    lua_State *m_L;
    const char *m_subject;
    const char *m_subjectEnd;
    const char *m_patternEnd;
    int m_level = 0;
    int m_depth = kMaxMatchDepth;
    qint64 m_steps = 0;
    Capture m_captures[kMaxCaptures];
};

// The letters of the character classes (%a, %d, ...) and the C test of each;
// the upper-case letter is the complement.
struct CharacterClass
{
    char letter;
    int (*test)(int);
};
const CharacterClass kCharacterClasses[] = {
    {'a', [](int c) { return std::isalpha(c); }}, {'c', [](int c) { return std::iscntrl(c); }},
    {'d', [](int c) { return std::isdigit(c); }}, {'g', [](int c) { return std::isgraph(c); }},
    {'l', [](int c) { return std::islower(c); }}, {'p', [](int c) { return std::ispunct(c); }},
    {'s', [](int c) { return std::isspace(c); }}, {'u', [](int c) { return std::isupper(c); }},
    {'w', [](int c) { return std::isalnum(c); }}, {'x', [](int c) { return std::isxdigit(c); }}};

bool matchClass(int c, int cl)
{
    const int letter = std::tolower(cl);
    for (const CharacterClass &cls : kCharacterClasses) {
        if (cls.letter == letter) {
            const bool result = cls.test(c) != 0;
            return std::isupper(cl) ? !result : result;
        }
    }
    return cl == c; // an escaped character stands for itself
}

// A set [...]: p is at its '[', end at its ']'.
bool matchSet(int c, const char *p, const char *end)
{
    bool inSet = true;
    if (p[1] == '^') {
        inSet = false;
        ++p;
    }
    while (++p < end) {
        if (*p == kEscape) {
            ++p;
            if (matchClass(c, uchar(*p)))
                return inSet;
        } else if (p[1] == '-' && p + 2 < end) {
            if (uchar(*p) <= c && c <= uchar(p[2]))
                return inSet;
            p += 2;
        } else if (uchar(*p) == c) {
            return inSet;
        }
    }
    return !inSet;
}

const char *PatternMatcher::classEnd(const char *p) const
{
    const char c = *p++;
    if (c == kEscape) {
        if (p >= m_patternEnd)
            luaL_error(m_L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (c == '[') {
        if (p < m_patternEnd && *p == '^')
            ++p;
        // The first character of a set is never its end, so "[]]" holds ']'.
        do {
            if (p >= m_patternEnd)
                luaL_error(m_L, "malformed pattern (missing ']')");
            const char member = *p++;
            if (member == kEscape && p < m_patternEnd)
                ++p;
        } while (p >= m_patternEnd || *p != ']');
        return p + 1;
    }
    return p;
}

bool PatternMatcher::singleMatch(const char *s, const char *p, const char *ep) const
{
    if (s >= m_subjectEnd)
        return false;
    const int c = uchar(*s);
    switch (*p) {
    case '.':
        return true;
    case kEscape:
        return matchClass(c, uchar(p[1]));
    case '[':
        return matchSet(c, p, ep - 1);
    default:
        return uchar(*p) == c;
    }
}

const char *PatternMatcher::maxExpand(const char *s, const char *p, const char *ep)
{
    ptrdiff_t count = 0;
    while (singleMatch(s + count, p, ep)) {
        ++count;
        step();
    }
    // The longest run first, then one shorter at a time.
    for (; count >= 0; --count) {
        step();
        if (const char *end = match(s + count, ep + 1))
            return end;
    }
    return nullptr;
}

const char *PatternMatcher::minExpand(const char *s, const char *p, const char *ep)
{
    for (;;) {
        step();
        if (const char *end = match(s, ep + 1))
            return end;
        if (!singleMatch(s, p, ep))
            return nullptr;
        ++s;
    }
}

const char *PatternMatcher::startCapture(const char *s, const char *p, ptrdiff_t what)
{
    if (m_level >= kMaxCaptures)
        luaL_error(m_L, "too many captures");
    m_captures[m_level] = {s, what};
    ++m_level;
    const char *end = match(s, p);
    if (!end)
        --m_level;
    return end;
}

int PatternMatcher::captureToClose() const
{
    for (int level = m_level - 1; level >= 0; --level) {
        if (m_captures[level].length == kUnfinished)
            return level;
    }
    return luaL_error(m_L, "invalid pattern capture");
}

const char *PatternMatcher::endCapture(const char *s, const char *p)
{
    const int level = captureToClose();
    m_captures[level].length = s - m_captures[level].start;
    const char *end = match(s, p);
    if (!end)
        m_captures[level].length = kUnfinished;
    return end;
}

const char *PatternMatcher::matchBalance(const char *s, const char *p)
{
    if (p + 1 >= m_patternEnd)
        luaL_error(m_L, "malformed pattern (missing arguments to '%%b')");
    if (s >= m_subjectEnd || *s != p[0])
        return nullptr;
    const char open = p[0];
    const char close = p[1];
    int depth = 1;
    while (++s < m_subjectEnd) {
        step();
        if (*s == close) {
            if (--depth == 0)
                return s + 1;
        } else if (*s == open) {
            ++depth;
        }
    }
    return nullptr;
}

const char *PatternMatcher::matchBackReference(const char *s, int digit)
{
    const int level = digit - '1';
    if (level < 0 || level >= m_level || m_captures[level].length == kUnfinished)
        luaL_error(m_L, "invalid capture index %%%d", level + 1);
    const auto length = size_t(m_captures[level].length);
    step(qint64(length) / 16);
    if (size_t(m_subjectEnd - s) >= length && std::memcmp(m_captures[level].start, s, length) == 0)
        return s + length;
    return nullptr;
}

const char *PatternMatcher::match(const char *s, const char *p)
{
    if (m_depth-- == 0)
        luaL_error(m_L, "pattern too complex");
    struct Restore
    {
        int &depth;
        ~Restore() { ++depth; }
    } restore{m_depth};
    for (;;) {
        step();
        if (p == m_patternEnd)
            return s;
        switch (*p) {
        case '(':
            if (p + 1 < m_patternEnd && p[1] == ')')
                return startCapture(s, p + 2, kPositionCapture);
            return startCapture(s, p + 1, kUnfinished);
        case ')':
            return endCapture(s, p + 1);
        case '$':
            if (p + 1 == m_patternEnd)
                return s == m_subjectEnd ? s : nullptr;
            break; // a '$' elsewhere is an ordinary character
        case kEscape:
            if (p + 1 >= m_patternEnd)
                break; // classEnd reports the lone '%'
            if (p[1] == 'b') {
                s = matchBalance(s, p + 2);
                if (!s)
                    return nullptr;
                p += 4;
                continue;
            }
            if (p[1] == 'f') {
                p += 2;
                if (p >= m_patternEnd || *p != '[')
                    luaL_error(m_L, "missing '[' after '%%f' in pattern");
                const char *ep = classEnd(p);
                // The frontier: the character before is outside the set, the
                // one at s inside it; both ends of the subject count as '\0'.
                const int before = s == m_subject ? 0 : uchar(s[-1]);
                const int at = s < m_subjectEnd ? uchar(*s) : 0;
                if (matchSet(before, p, ep - 1) || !matchSet(at, p, ep - 1))
                    return nullptr;
                p = ep;
                continue;
            }
            if (std::isdigit(uchar(p[1]))) {
                s = matchBackReference(s, uchar(p[1]));
                if (!s)
                    return nullptr;
                p += 2;
                continue;
            }
            break;
        default:
            break;
        }
        // A single character class, perhaps with a repetition.
        const char *ep = classEnd(p);
        const char repeat = ep < m_patternEnd ? *ep : '\0';
        if (repeat == '*')
            return maxExpand(s, p, ep);
        if (repeat == '-')
            return minExpand(s, p, ep);
        const bool matched = singleMatch(s, p, ep);
        if (repeat == '+')
            return matched ? maxExpand(s + 1, p, ep) : nullptr;
        if (repeat == '?') {
            if (matched) {
                if (const char *end = match(s + 1, ep + 1))
                    return end;
            }
            p = ep + 1;
            continue;
        }
        if (!matched)
            return nullptr;
        ++s;
        p = ep;
    }
}

void PatternMatcher::pushCapture(int index, const char *s, const char *e)
{
    if (index >= m_level) {
        if (index != 0)
            luaL_error(m_L, "invalid capture index %%%d", index + 1);
        lua_pushlstring(m_L, s, size_t(e - s)); // no captures: the whole match
        return;
    }
    const Capture &capture = m_captures[index];
    if (capture.length == kUnfinished)
        luaL_error(m_L, "unfinished capture");
    if (capture.length == kPositionCapture)
        lua_pushinteger(m_L, lua_Integer(capture.start - m_subject) + 1);
    else
        lua_pushlstring(m_L, capture.start, size_t(capture.length));
}

int PatternMatcher::pushCaptures(const char *s, const char *e)
{
    const int count = (m_level == 0 && s) ? 1 : m_level;
    luaL_checkstack(m_L, count, "too many captures");
    for (int i = 0; i < count; ++i)
        pushCapture(i, s, e);
    return count;
}

// A 1-based start position as the string functions read it: negative counts
// from the end, 0 and anything before the start mean the start.
size_t startPosition(lua_Integer position, size_t length)
{
    if (position > 0)
        return size_t(position);
    if (position == 0 || position < -lua_Integer(length))
        return 1;
    return size_t(lua_Integer(length) + position + 1);
}

bool hasSpecials(const char *pattern, size_t length)
{
    static const char kSpecials[] = "^$*+?.([%-";
    for (size_t i = 0; i < length; ++i) {
        if (pattern[i] != '\0' && std::strchr(kSpecials, pattern[i]))
            return true;
    }
    return false;
}

// The first occurrence of needle in haystack, in linear time whatever the bytes
// (the plain search of the standard library compares from every position).
const char *findBytes(lua_State *L, const char *haystack, size_t haystackLength, const char *needle,
                      size_t needleLength)
{
    if (needleLength == 0)
        return haystack;
    if (needleLength > haystackLength)
        return nullptr;
    scriptAccount(L, qint64(haystackLength));
#if defined(__GLIBC__)
    // glibc's memmem is the two-way search for long needles: linear time.
    return static_cast<const char *>(memmem(haystack, haystackLength, needle, needleLength));
#else
    const char *last = haystack + (haystackLength - needleLength);
    qint64 steps = 0;
    for (const char *at = haystack; at <= last; ++at) {
        at = static_cast<const char *>(std::memchr(at, needle[0], size_t(last - at) + 1));
        if (!at)
            return nullptr;
        steps += qint64(needleLength);
        if (steps >= kStepsPerCharge) {
            scriptCharge(L, steps);
            steps = 0;
        }
        if (std::memcmp(at, needle, needleLength) == 0)
            return at;
    }
    return nullptr;
#endif
}

int findOrMatch(lua_State *L, bool find)
{
    size_t subjectLength = 0;
    size_t patternLength = 0;
    const char *subject = luaL_checklstring(L, 1, &subjectLength);
    const char *pattern = luaL_checklstring(L, 2, &patternLength);
    const size_t init = startPosition(luaL_optinteger(L, 3, 1), subjectLength);
    if (init > subjectLength + 1) {
        lua_pushnil(L);
        return 1;
    }
    if (find && (lua_toboolean(L, 4) || !hasSpecials(pattern, patternLength))) {
        const char *at =
            findBytes(L, subject + init - 1, subjectLength - init + 1, pattern, patternLength);
        if (!at) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushinteger(L, lua_Integer(at - subject) + 1);
        lua_pushinteger(L, lua_Integer(at - subject) + lua_Integer(patternLength));
        return 2;
    }
    const bool anchored = patternLength > 0 && *pattern == '^';
    if (anchored) {
        ++pattern;
        --patternLength;
    }
    PatternMatcher matcher(L, subject, subjectLength, pattern, patternLength);
    const char *start = subject + init - 1;
    do {
        matcher.restart();
        if (const char *end = matcher.match(start, pattern)) {
            matcher.settle();
            if (find) {
                lua_pushinteger(L, lua_Integer(start - subject) + 1);
                lua_pushinteger(L, lua_Integer(end - subject));
                return matcher.pushCaptures(nullptr, nullptr) + 2;
            }
            return matcher.pushCaptures(start, end);
        }
    } while (start++ < matcher.subjectEnd() && !anchored);
    matcher.settle();
    lua_pushnil(L);
    return 1;
}

int l_find(lua_State *L)
{
    return findOrMatch(L, true);
}

int l_match(lua_State *L)
{
    return findOrMatch(L, false);
}

// The iterator's state: where the next search starts and where the last match
// ended (an empty match right there does not count again). Upvalues 1 and 2
// keep the subject and the pattern alive.
struct GmatchState
{
    size_t next = 0;
    ptrdiff_t lastEnd = -1;
};

int gmatchNext(lua_State *L)
{
    size_t subjectLength = 0;
    size_t patternLength = 0;
    const char *subject = lua_tolstring(L, lua_upvalueindex(1), &subjectLength);
    const char *pattern = lua_tolstring(L, lua_upvalueindex(2), &patternLength);
    auto *state = static_cast<GmatchState *>(lua_touserdata(L, lua_upvalueindex(3)));
    // Here a '^' is an ordinary character: an anchor would stop the iteration.
    PatternMatcher matcher(L, subject, subjectLength, pattern, patternLength);
    for (const char *start = subject + state->next; start <= matcher.subjectEnd(); ++start) {
        matcher.restart();
        const char *end = matcher.match(start, pattern);
        if (end && end - subject != state->lastEnd) {
            state->next = size_t(end - subject);
            state->lastEnd = end - subject;
            matcher.settle();
            return matcher.pushCaptures(start, end);
        }
    }
    matcher.settle();
    state->next = subjectLength + 1;
    return 0;
}

int l_gmatch(lua_State *L)
{
    size_t subjectLength = 0;
    luaL_checklstring(L, 1, &subjectLength);
    luaL_checkstring(L, 2);
    size_t init = startPosition(luaL_optinteger(L, 3, 1), subjectLength);
    // A start after the end of the subject gives nothing, not even an empty match.
    if (init > subjectLength + 1)
        init = subjectLength + 2;
    lua_settop(L, 2);
    auto *state = static_cast<GmatchState *>(lua_newuserdatauv(L, sizeof(GmatchState), 0));
    *state = GmatchState{init - 1, -1};
    lua_pushcclosure(L, gmatchNext, 3);
    return 1;
}

// Adds the replacement for one match of gsub to the buffer; false when the
// match stays as it was (the function or table gave false or nil).
bool addReplacement(lua_State *L, PatternMatcher &matcher, luaL_Buffer *buffer, const char *s,
                    const char *e, int replacementType)
{
    switch (replacementType) {
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        const int count = matcher.pushCaptures(s, e);
        lua_call(L, count, 1);
        break;
    }
    case LUA_TTABLE:
        matcher.pushCapture(0, s, e);
        lua_gettable(L, 3);
        break;
    default: { // a string or a number: '%' escapes for the captures
        size_t length = 0;
        const char *text = lua_tolstring(L, 3, &length);
        const char *end = text + length;
        while (const char *escape =
                   static_cast<const char *>(std::memchr(text, kEscape, size_t(end - text)))) {
            luaL_addlstring(buffer, text, size_t(escape - text));
            const char what = escape[1]; // the string's terminating zero after a last '%'
            if (what == kEscape) {
                luaL_addchar(buffer, kEscape);
            } else if (what == '0') {
                luaL_addlstring(buffer, s, size_t(e - s));
            } else if (std::isdigit(uchar(what))) {
                matcher.pushCapture(what - '1', s, e);
                luaL_tolstring(L, -1, nullptr);
                lua_remove(L, -2);
                luaL_addvalue(buffer);
            } else {
                luaL_error(L, "invalid use of '%c' in replacement string", kEscape);
            }
            text = escape + 2;
        }
        luaL_addlstring(buffer, text, size_t(end - text));
        return true;
    }
    }
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        luaL_addlstring(buffer, s, size_t(e - s));
        return false;
    }
    if (!lua_isstring(L, -1))
        return luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(buffer);
    return true;
}

int l_gsub(lua_State *L)
{
    size_t subjectLength = 0;
    size_t patternLength = 0;
    const char *subject = luaL_checklstring(L, 1, &subjectLength);
    const char *pattern = luaL_checklstring(L, 2, &patternLength);
    const int replacementType = lua_type(L, 3);
    const lua_Integer most = luaL_optinteger(L, 4, lua_Integer(subjectLength) + 1);
    luaL_argexpected(L,
                     replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                         replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
                     3, "string/function/table");
    const bool anchored = patternLength > 0 && *pattern == '^';
    if (anchored) {
        ++pattern;
        --patternLength;
    }
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    PatternMatcher matcher(L, subject, subjectLength, pattern, patternLength);
    const char *at = subject;
    const char *lastEnd = nullptr;
    lua_Integer count = 0;
    bool changed = false;
    while (count < most) {
        matcher.restart();
        const char *end = matcher.match(at, pattern);
        if (end && end != lastEnd) {
            ++count;
            changed = addReplacement(L, matcher, &buffer, at, end, replacementType) || changed;
            at = lastEnd = end;
        } else if (at < matcher.subjectEnd()) {
            luaL_addchar(&buffer, *at++);
        } else {
            break;
        }
        if (anchored)
            break;
    }
    matcher.settle();
    if (!changed) {
        lua_pushvalue(L, 1); // the subject itself, not a copy
    } else {
        luaL_addlstring(&buffer, at, size_t(matcher.subjectEnd() - at));
        luaL_pushresult(&buffer);
    }
    lua_pushinteger(L, count);
    return 2;
}

} // namespace

const luaL_Reg kScriptPatternFunctions[4] = {
    {"find", l_find}, {"match", l_match}, {"gmatch", l_gmatch}, {"gsub", l_gsub}};
