// What a wait looks for in the receive window: bounded regular-expression searches,
// the pattern set of any-of waits, and the window's edits that keep an incremental
// search in step.
#include "scripting/script_engine_state.h"

#include <algorithm>
#include <cstring>

QRegularExpression scriptBoundedRegex(const QRegularExpression &regex)
{
    // PCRE2 takes the last (*LIMIT_MATCH=n) of the leading option items, so ours
    // goes after the pattern's own leading items, where a script cannot raise it.
    static const QRegularExpression leadingOptions(QStringLiteral(
        "^(?:\\(\\*(?:UTF|UCP|NO_AUTO_POSSESS|NO_DOTSTAR_ANCHOR|NO_JIT|NO_START_OPT|NOTEMPTY|"
        "NOTEMPTY_ATSTART|CR|LF|CRLF|ANYCRLF|ANY|NUL|BSR_ANYCRLF|BSR_UNICODE|"
        "LIMIT_(?:HEAP|MATCH|DEPTH|RECURSION)=[0-9]+)\\))*"));
    const QString pattern = regex.pattern();
    const qsizetype at = leadingOptions.match(pattern).capturedEnd(0);
    const QString bounded =
        pattern.left(at) + QStringLiteral("(*LIMIT_MATCH=%1)").arg(ScriptEngine::kRegexMatchLimit) +
        pattern.mid(at);
    QRegularExpression result(bounded, regex.patternOptions());
    result.optimize();
    return result;
}

namespace {

// Start positions one slice of a regular-expression search covers at first. The
// match limit bounds the work per start position (a backtracking expression
// takes about 0.2 ms a position there), so a slice stays within a few ms.
constexpr qsizetype kRegexSlice = 32;
// What a search charges, in instructions: a start position tried, and a start
// position where the expression reached its match limit (that many steps, a
// millisecond or more). The clock bounds the rest.
constexpr qint64 kUnitsPerPosition = 16;
constexpr qint64 kGiveUpUnits = ScriptEngine::kRegexMatchLimit;

} // namespace

ScriptRegexSearch scriptSearchRegex(const QRegularExpression &regex, const QString &text,
                                    qsizetype from, bool moreToCome,
                                    const std::function<bool(qint64)> &keepGoing)
{
    using MatchType = QRegularExpression::MatchType;
    ScriptRegexSearch result;
    const qsizetype size = text.size();
    qsizetype start = std::clamp<qsizetype>(from, 0, size);
    qsizetype span = kRegexSlice;
    // At the true end, a complete match wins over one that could still grow; a
    // search without more to come ends there like a plain one.
    const MatchType atEnd = MatchType::PartialPreferCompleteMatch;
    for (;;) {
        const qsizetype end = std::min(size, start + span);
        const bool final = end == size;
        // The slice sees the text before it (lookbehind, \b) but nothing after:
        // an attempt that reaches its end is reported as partial, never as a
        // match or a failure that more text could change.
        const QString view = final ? text : QString::fromRawData(text.constData(), end);
        const QRegularExpressionMatch match =
            regex.match(view, start, final ? atEnd : MatchType::PartialPreferFirstMatch);
        if (match.hasMatch()) {
            result.matched = true;
            result.match = match;
            return result;
        }
        if (match.hasPartialMatch()) {
            const qsizetype partialAt = std::max(start, match.capturedStart(0));
            if (final) {
                result.resumeAt = moreToCome ? partialAt : size;
                return result;
            }
            // Positions before the partial one failed for good; the partial one
            // needs a longer slice.
            if (partialAt == start)
                span *= 2;
            else
                span = kRegexSlice;
            start = partialAt;
        } else if (!match.isValid()) {
            // The match limit was reached somewhere in the slice: one position at
            // a time, so that only the positions where it gives up are lost. Each
            // give-up cost the whole limit in steps.
            qint64 units = kGiveUpUnits;
            for (qsizetype at = start; at < end; ++at) {
                const QRegularExpressionMatch one =
                    regex.match(text, at, atEnd, QRegularExpression::AnchorAtOffsetMatchOption);
                if (one.hasMatch()) {
                    result.matched = true;
                    result.match = one;
                    return result;
                }
                if (one.hasPartialMatch() && moreToCome) {
                    result.resumeAt = at;
                    return result;
                }
                units += one.isValid() ? kUnitsPerPosition : kGiveUpUnits;
                if (at + 1 < end && !keepGoing(std::exchange(units, 0))) {
                    result.resumeAt = at + 1;
                    result.stopped = true;
                    return result;
                }
            }
            span = kRegexSlice;
            start = end;
            if (final) {
                result.resumeAt = size;
                return result;
            }
        } else {
            if (final) {
                result.resumeAt = size;
                return result;
            }
            span = kRegexSlice;
            start = end;
        }
        if (!keepGoing(span * kUnitsPerPosition)) {
            result.resumeAt = start;
            result.stopped = true;
            return result;
        }
    }
}

// ---------------------------------------------------------------------------
// Pattern set for any-of waits
// ---------------------------------------------------------------------------

namespace {

// Nodes a set of patterns can need: one per byte of each pattern it keeps, and
// the root.
size_t nodeBound(const QList<QByteArray> &patterns)
{
    size_t nodes = 1;
    for (const QByteArray &pattern : patterns) {
        if (!pattern.isEmpty() && pattern.size() <= ScriptEngine::kWindowBytes)
            nodes += size_t(pattern.size());
    }
    return nodes;
}

} // namespace

size_t ScriptPatternSet::footprint(const QList<QByteArray> &patterns)
{
    // The copies: a list item that shares another's bytes costs nothing more.
    QSet<const char *> seen;
    size_t copies = 0;
    for (const QByteArray &pattern : patterns) {
        if (!seen.contains(pattern.constData())) {
            seen.insert(pattern.constData());
            copies += size_t(pattern.size());
        }
    }
    // Each node, and its place in the queue the construction walks.
    return copies + nodeBound(patterns) * (sizeof(Node) + sizeof(int));
}

ScriptPatternSet::ScriptPatternSet(const QList<QByteArray> &patterns)
{
    std::fill(std::begin(m_root), std::end(m_root), -1);
    m_nodes.reserve(nodeBound(patterns));
    m_nodes.emplace_back();
    for (int index = 0; index < patterns.size(); ++index) {
        const QByteArray &pattern = patterns.at(index);
        // Longer than the window: it can never be found there.
        if (pattern.isEmpty() || pattern.size() > ScriptEngine::kWindowBytes)
            continue;
        m_longest = std::max(m_longest, pattern.size());
        int node = 0;
        for (const char c : pattern) {
            const uchar byte = uchar(c);
            int next = child(node, byte);
            if (next < 0) {
                next = int(m_nodes.size());
                Node created;
                created.byte = byte;
                created.nextSibling = node == 0 ? -1 : m_nodes[size_t(node)].firstChild;
                m_nodes.push_back(created);
                if (node == 0)
                    m_root[byte] = next;
                else
                    m_nodes[size_t(node)].firstChild = next;
            }
            node = next;
        }
        if (m_nodes[size_t(node)].best < 0)
            m_nodes[size_t(node)].best = index;
    }
    // Breadth first: failure links, and the first pattern (in list order) that
    // ends at each node directly or as a suffix.
    std::vector<int> queue;
    queue.reserve(m_nodes.size());
    for (int byte = 0; byte < 256; ++byte) {
        if (m_root[byte] >= 0) {
            m_nodes[size_t(m_root[byte])].fail = 0;
            queue.push_back(m_root[byte]);
        }
    }
    for (size_t head = 0; head < queue.size(); ++head) {
        const int node = queue[head];
        for (int c = m_nodes[size_t(node)].firstChild; c >= 0; c = m_nodes[size_t(c)].nextSibling) {
            const uchar byte = m_nodes[size_t(c)].byte;
            int fallback = m_nodes[size_t(node)].fail;
            int target = child(fallback, byte);
            while (target < 0 && fallback != 0) {
                fallback = m_nodes[size_t(fallback)].fail;
                target = child(fallback, byte);
            }
            Node &entry = m_nodes[size_t(c)];
            entry.fail = target < 0 ? 0 : target;
            const int inherited = m_nodes[size_t(entry.fail)].best;
            if (inherited >= 0 && (entry.best < 0 || inherited < entry.best))
                entry.best = inherited;
            queue.push_back(c);
        }
    }
}

int ScriptPatternSet::child(int node, uchar byte) const
{
    if (node == 0)
        return m_root[byte];
    for (int c = m_nodes[size_t(node)].firstChild; c >= 0; c = m_nodes[size_t(c)].nextSibling) {
        if (m_nodes[size_t(c)].byte == byte)
            return c;
    }
    return -1;
}

int ScriptPatternSet::step(int state, uchar byte) const
{
    for (;;) {
        const int next = child(state, byte);
        if (next >= 0)
            return next;
        if (state == 0)
            return 0;
        state = m_nodes[size_t(state)].fail;
    }
}

int ScriptPatternSet::search(const char *data, qsizetype size, qsizetype from, qsizetype *end) const
{
    int state = 0;
    for (qsizetype at = std::max<qsizetype>(from, 0); at < size; ++at) {
        state = step(state, uchar(data[at]));
        const int best = m_nodes[size_t(state)].best;
        if (best >= 0) {
            *end = at + 1;
            return best;
        }
    }
    return -1;
}

void ScriptEngine::Impl::appendWindow(const QByteArray &bytes)
{
    const qint64 end = rxBase + rx.size() + bytes.size();
    if (bytes.size() >= kWindowBytes) {
        rx = bytes.right(kWindowBytes);
    } else {
        const qsizetype excess = rx.size() + bytes.size() - kWindowBytes;
        if (excess > 0)
            rx.remove(0, excess); // Qt moves the start pointer; no copy
        rx.append(bytes);
    }
    rxBase = end - rx.size();
}

void ScriptEngine::Impl::removeWindowFront(qsizetype count)
{
    count = std::min(count, rx.size());
    if (count <= 0)
        return;
    if (count == rx.size())
        rx.clear();
    else
        rx.remove(0, count);
    rxBase += count;
}

QByteArray ScriptEngine::Impl::takeWindow()
{
    const QByteArray all = rx;
    clearWindow();
    return all;
}

void ScriptEngine::Impl::resetSearch()
{
    searchedBase = -1;
    searchedEnd = -1;
    regexResumeAt = -1;
    regexIncomplete = false;
}

bool ScriptEngine::Impl::setExpectAlternatives(const QList<QByteArray> &alternatives)
{
    dropExpectAlternatives();
    const size_t need = ScriptPatternSet::footprint(alternatives);
    if (need > heap.limit - std::min(heap.used, heap.limit))
        return false;
    heap.used += need;
    patternBytes = need;
    // Own copies (the list may hold views of Lua strings); an item that shares
    // another's bytes shares its copy too.
    QHash<const char *, QByteArray> copies;
    expectAlternatives.clear();
    expectAlternatives.reserve(alternatives.size());
    for (const QByteArray &item : alternatives) {
        auto found = copies.constFind(item.constData());
        if (found == copies.constEnd())
            found = copies.insert(item.constData(), QByteArray(item.constData(), item.size()));
        expectAlternatives.append(found.value());
    }
    patternSet = std::make_unique<ScriptPatternSet>(expectAlternatives);
    return true;
}

void ScriptEngine::Impl::dropExpectAlternatives()
{
    patternSet.reset();
    expectAlternatives.clear();
    heap.used -= std::min(patternBytes, heap.used);
    patternBytes = 0;
}

bool ScriptEngine::Impl::tryMatch()
{
    switch (wait) {
    case Wait::Read: {
        if (rx.size() < readCount)
            return false;
        const QByteArray bytes = rx.left(readCount);
        removeWindowFront(readCount);
        resumeValues = {ScriptValue::ofBytes(bytes)};
        return true;
    }
    case Wait::ReadLine: {
        const qsizetype feed = rx.indexOf('\n');
        if (feed < 0)
            return false;
        QByteArray line = rx.left(feed);
        while (line.endsWith('\r'))
            line.chop(1);
        removeWindowFront(feed + 1);
        resumeValues = {ScriptValue::ofBytes(line)};
        return true;
    }
    case Wait::Expect:
        break;
    default:
        return false;
    }
    if (rx.isEmpty())
        return false;
    const qint64 end = rxBase + rx.size();
    // Nothing new since the last fruitless search: the answer cannot change.
    if (searchedBase == rxBase && searchedEnd == end)
        return false;
    // Where a new occurrence of a pattern of this length can start.
    const auto searchFrom = [this](qsizetype longest) -> qsizetype {
        if (searchedEnd < 0 || searchedEnd < rxBase)
            return 0;
        return std::max<qint64>(rxBase, searchedEnd - (longest - 1)) - rxBase;
    };
    const auto noMatch = [this, end] {
        searchedBase = rxBase;
        searchedEnd = end;
        return false;
    };
    qsizetype matchEnd = -1;
    switch (expectMode) {
    case 0: {
        const qsizetype at = rx.indexOf(expectBytes, searchFrom(expectBytes.size()));
        if (expectBytes.isEmpty() || at < 0)
            return noMatch();
        matchEnd = at + expectBytes.size();
        resumeValues = {ScriptValue::ofBytes(expectBytes), ScriptValue::ofBytes(rx.left(matchEnd))};
        break;
    }
    case 1: {
        // Resumes where the last search of this wait left off: start positions
        // before that failed for good, whatever arrives after them.
        const qsizetype from = regexResumeAt >= rxBase ? qsizetype(regexResumeAt - rxBase) : 0;
        const QString text = QString::fromLatin1(rx); // the match refers to it
        // Charged like the body's instructions: a search ends with the poll's slice,
        // by count or by the clock, and goes on at the next poll.
        const ScriptRegexSearch search =
            scriptSearchRegex(expectRegex, text, from, true, [this](qint64 units) {
                countWork(units);
                return sliceInstructions < kSliceInstructions &&
                       budgetNow() - sliceStartNs < kScriptSliceNs;
            });
        regexIncomplete = search.stopped;
        if (!search.matched) {
            regexResumeAt = rxBase + search.resumeAt;
            // Out of time for this poll: the next one goes on from there.
            return search.stopped ? false : noMatch();
        }
        const QRegularExpressionMatch &match = search.match;
        matchEnd = match.capturedEnd(0);
        resumeValues = {ScriptValue::ofBytes(match.captured(0).toLatin1())};
        for (int group = 1; group <= expectRegex.captureCount(); ++group) {
            if (match.capturedStart(group) < 0)
                resumeValues.append(ScriptValue::nil());
            else
                resumeValues.append(ScriptValue::ofBytes(match.captured(group).toLatin1()));
        }
        resumeValues.append(ScriptValue::ofBytes(rx.left(matchEnd)));
        break;
    }
    default: {
        if (!patternSet)
            return noMatch();
        const int index = patternSet->search(rx.constData(), rx.size(),
                                             searchFrom(patternSet->longest()), &matchEnd);
        if (index < 0)
            return noMatch();
        resumeValues = {ScriptValue::ofBytes(expectAlternatives.at(index)),
                        ScriptValue::ofInteger(index + 1), ScriptValue::ofBytes(rx.left(matchEnd))};
        break;
    }
    }
    removeWindowFront(matchEnd);
    return true;
}
