/*
 * Remembers which bytes stand behind each stretch of displayed text, within a byte budget. Entries
 * hold absolute positions, the document position plus all characters trimmed so far, so trimming
 * the front changes one offset instead of every entry; lookups convert back. append either extends
 * the last entry or adds one, then evicts from the front. Bytes given to breakChain wait,
 * separately for sent and received, until the next new entry of that direction takes them. Spans
 * must arrive in document order, because lookup is a binary search.
 */
#include "terminal/display_span_index.h"

#include "port/held_bytes.h"

#include <algorithm>

namespace {

// Local echo counts as sent; the result also picks the pending slot, 1 for sent and 0 for
// received.
bool sentClass(const DisplaySpan &span)
{
    return span.tx || span.localEcho;
}

bool endsLine(const QByteArray &bytes)
{
    return bytes.endsWith('\n') || bytes.endsWith('\r');
}

} // namespace

QByteArray SelectionResult::joined() const
{
    QByteArray all;
    for (const SelectionPiece &piece : pieces)
        all += piece.bytes;
    return all;
}

// Returns the last bytes, three at most, that may be the start of an unfinished character.
QByteArray heldTail(const QByteArray &bytes, bool utf8)
{
    if (bytes.isEmpty())
        return {};
    const qsizetype limit = std::min<qsizetype>(bytes.size(), 3);
    // Without UTF-8 only the high bit is a guide: 41 B0 A1 gives B0 A1.
    if (!utf8) {
        qsizetype count = 0;
        while (count < limit && (uchar(bytes.at(bytes.size() - 1 - count)) & 0x80))
            ++count;
        return bytes.right(count);
    }
    qsizetype run = 0; // continuation bytes at the end
    while (run < bytes.size() && (uchar(bytes.at(bytes.size() - 1 - run)) & 0xC0) == 0x80)
        ++run;
    // Four bytes or more cannot be an unfinished sequence, as UTF-8 characters end at four. The
    // second test keeps the index below from going negative when all bytes are continuations.
    if (run + 1 > limit || run >= bytes.size())
        return {};
    const uchar lead = uchar(bytes.at(bytes.size() - 1 - run));
    int announced = 0;
    // C0, C1 and values above F4 never begin a valid character, and ASCII is complete by itself,
    // so these give no tail.
    if (lead >= 0xC2 && lead <= 0xDF)
        announced = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        announced = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        announced = 4;
    else
        return {};
    // E2 82 has two of three announced bytes and is returned; E2 82 AC is complete and gives
    // nothing.
    if (run + 1 >= announced)
        return {};
    return bytes.right(run + 1);
}

// A budget of zero or less is raised to 1; eviction spares the newest entry even then.
DisplaySpanIndex::DisplaySpanIndex(qint64 byteBudget)
    : m_byteBudget(std::max<qint64>(byteBudget, 1))
{}

bool DisplaySpanIndex::continues(const DisplaySpan &span, qint64 absStart) const
{
    if (m_chainBroken || m_entries.empty() || span.prefixLength != 0)
        return false;
    const Entry &last = m_entries.back();
    const DisplaySpan &prev = last.span;
    if (last.absStart + prev.docLength != absStart)
        return false;
    // Sent data that is not an echo gets an entry of its own for each append.
    if (span.tx && !span.localEcho)
        return false;
    if (span.tx != prev.tx || span.hex != prev.hex || span.utf8 != prev.utf8 ||
        span.localEcho != prev.localEcho || span.peer != prev.peer)
        return false;
    if (!span.stampText.isEmpty() || !prev.stampText.isEmpty())
        return false;
    // Except in plain hex, bytes after a line end start a new entry.
    if ((!span.hex || span.localEcho) && endsLine(prev.bytes))
        return false;
    // Bytes that add no characters join whatever the size; others only up to kMaxEntryBytes.
    return span.docLength == 0 || prev.bytes.size() + span.bytes.size() <= kMaxEntryBytes;
}

void DisplaySpanIndex::append(const DisplaySpan &span)
{
    // With 1000 characters trimmed, a span at document position 50 is kept at 1050.
    const qint64 absStart = qint64(span.docStart) + m_trimmedChars;
    if (continues(span, absStart)) {
        DisplaySpan &last = m_entries.back().span;
        last.bytes += span.bytes;
        last.docLength += span.docLength;
        m_byteCount += span.bytes.size();
        evictOverBudget();
        return;
    }
    // An empty span returns before the broken chain is mended, so the break still applies to the
    // next one.
    if (span.docLength < 1 && span.bytes.isEmpty())
        return;
    m_chainBroken = false;
    // The last entry can no longer grow: the room its merges left goes back. The new one
    // holds its bytes at their size whatever array they came in, so the budget, which counts
    // sizes, counts what the index holds.
    if (!m_entries.empty())
        HeldBytes::settle(m_entries.back().span.bytes);
    Entry entry{absStart, span};
    entry.span.bytes = HeldBytes::kept(span.bytes);

    PendingLead &lead = m_pendingLead[sentClass(span) ? 1 : 0];
    // Waiting bytes go to this entry if the peer matches; otherwise, or after an overflow,
    // leadLost records that they are gone. Either way the slot is emptied, so they are used once.
    if (lead.overflowed || !lead.bytes.isEmpty()) {
        if (lead.overflowed)
            entry.span.leadLost = true;
        else if (lead.peer == span.peer)
            entry.span.leadBytes = HeldBytes::kept(lead.bytes);
        else
            entry.span.leadLost = true;
        lead = PendingLead();
    }

    // When the caller gave no tail, the nearest earlier entry of the same direction supplies it,
    // within kHeldTailLookBack entries. The search ends at that entry even if it is plain hex and
    // has none to give.
    if ((!span.hex || span.localEcho) && span.heldTail.isEmpty()) {
        const bool sent = sentClass(span);
        int looked = 0;
        for (auto it = m_entries.rbegin(); it != m_entries.rend() && looked < kHeldTailLookBack;
             ++it, ++looked) {
            if (sentClass(it->span) != sent)
                continue;
            if (!it->span.hex || it->span.localEcho)
                entry.span.heldTail = heldTail(it->span.bytes, span.utf8);
            break;
        }
    }

    m_byteCount += entry.span.bytes.size();
    m_entries.push_back(std::move(entry));
    evictOverBudget();
}

void DisplaySpanIndex::breakChain(const QByteArray &bytes, bool sent, const QString &peer)
{
    // Set even for empty bytes, so the next span that is not empty starts a new entry.
    m_chainBroken = true;
    PendingLead &lead = m_pendingLead[sent ? 1 : 0];
    if (bytes.isEmpty() || lead.overflowed)
        return;
    if ((lead.bytes.isEmpty() || lead.peer == peer) &&
        lead.bytes.size() + bytes.size() <= kMaxEntryBytes) {
        lead.bytes += bytes;
        lead.peer = peer;
    } else {
        // Bytes of another peer or beyond the limit discard the whole lead; the flag then refuses
        // more until an append consumes it.
        lead.bytes.clear();
        lead.overflowed = true;
    }
}

void DisplaySpanIndex::evictOverBudget()
{
    while (m_byteCount > m_byteBudget && m_entries.size() >= 2) {
        const Entry &oldest = m_entries.front();
        // The dropped text may still be in the document, so this marks where known bytes begin
        // again.
        m_coveredFrom = oldest.absStart + oldest.span.docLength;
        m_byteCount -= oldest.span.bytes.size();
        m_entries.pop_front();
    }
}

void DisplaySpanIndex::trimFront(int n)
{
    if (n <= 0)
        return;
    m_trimmedChars += n;
    // An entry cut anywhere is dropped whole. With 100 characters trimmed, one spanning 80 to 130
    // goes, and coverage begins at 130, which is document position 30.
    while (!m_entries.empty() && m_entries.front().absStart < m_trimmedChars) {
        const Entry &oldest = m_entries.front();
        const qint64 end = oldest.absStart + oldest.span.docLength;
        if (end > m_trimmedChars)
            m_coveredFrom = std::max(m_coveredFrom, end);
        m_byteCount -= oldest.span.bytes.size();
        m_entries.pop_front();
    }
    // Once the trim reaches the end of the gap, no remaining text lacks its bytes on that account.
    if (m_coveredFrom >= 0 && m_coveredFrom <= m_trimmedChars)
        m_coveredFrom = -1;
}

void DisplaySpanIndex::clear()
{
    m_entries.clear();
    m_byteCount = 0;
    // The offset can restart because no entry that used the old one is left.
    m_trimmedChars = 0;
    m_coveredFrom = -1;
    m_chainBroken = false;
    m_pendingLead[0] = PendingLead();
    m_pendingLead[1] = PendingLead();
}

QList<DisplaySpan> DisplaySpanIndex::intersecting(int from, int to) const
{
    QList<DisplaySpan> spans;
    if (from >= to)
        return spans;
    const qint64 absFrom = qint64(from) + m_trimmedChars;
    const qint64 absTo = qint64(to) + m_trimmedChars;
    // The range is half open: an entry ending exactly at from is skipped. With 100 trimmed, a
    // query of 20 to 40 finds an entry at 135 to 150 and reports it at 35.
    auto it = std::partition_point(m_entries.begin(), m_entries.end(), [absFrom](const Entry &e) {
        return e.absStart + e.span.docLength <= absFrom;
    });
    for (; it != m_entries.end() && it->absStart < absTo; ++it) {
        // Works on a copy, so the stored span keeps its own docStart.
        DisplaySpan span = it->span;
        span.docStart = int(it->absStart - m_trimmedChars);
        spans.append(std::move(span));
    }
    return spans;
}

int DisplaySpanIndex::firstDocStart() const
{
    return m_entries.empty() ? -1 : int(m_entries.front().absStart - m_trimmedChars);
}

int DisplaySpanIndex::coversFrom() const
{
    return m_coveredFrom < 0 ? -1 : int(m_coveredFrom - m_trimmedChars);
}
