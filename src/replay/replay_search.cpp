#include "replay/replay_search.h"

#include "port/utility.h"
#include "port/wire_text_codec.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace {

// ASCII case folding: 'A'..'Z' become 'a'..'z', every other byte stays.
QByteArray foldAscii(const QByteArray &bytes)
{
    QByteArray out = bytes;
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + 0x20);
    }
    return out;
}

// The same into dst, eight bytes at a time: in each byte lane, adding a constant sets the
// lane's top bit exactly when the byte is at or above a bound (no lane carries into the next
// as the top bits are cleared first), so two additions find 'A'..'Z', whose 0x20 bit is set.
void foldAsciiInto(const char *src, qsizetype size, char *dst)
{
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    constexpr quint64 kHigh = 0x8080808080808080ULL;
    qsizetype i = 0;
    for (; size - i >= 8; i += 8) {
        quint64 w;
        std::memcpy(&w, src + i, 8);
        const quint64 low = w & ~kHigh;
        const quint64 upper =
            (low + kOnes * (0x80 - 'A')) & ~(low + kOnes * (0x80 - 'Z' - 1)) & ~w & kHigh;
        w |= upper >> 2;
        std::memcpy(dst + i, &w, 8);
    }
    for (; i < size; ++i) {
        const char c = src[i];
        dst[i] = (c >= 'A' && c <= 'Z') ? char(c + 0x20) : c;
    }
}

// One typed hex group ("48", "4865", "0x48"): an even, non-zero number of digits.
bool hexPart(QStringView part, QByteArray *out)
{
    if (part.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        part = part.mid(2);
    if (part.isEmpty() || part.size() % 2 != 0)
        return false;
    for (qsizetype i = 0; i < part.size(); i += 2) {
        const int high = hexDigitValue(part[i]);
        const int low = hexDigitValue(part[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out->append(char((high << 4) | low));
    }
    return true;
}

// First and last places of a needle. Haystacks of an event or two are searched by hand, which
// costs less than the library's set-up for each; long ones go to the library.
constexpr qsizetype kShortHaystack = 256;

// The first (or with `last` the last) place of the needle in the haystack, or -1.
qsizetype find(const QByteArray &haystack, const QByteArray &needle, bool last)
{
    const qsizetype n = haystack.size();
    const qsizetype m = needle.size();
    if (n > kShortHaystack || m == 0)
        return last ? haystack.lastIndexOf(needle) : haystack.indexOf(needle);
    const char *h = haystack.constData();
    const char *k = needle.constData();
    const qsizetype step = last ? -1 : 1;
    for (qsizetype i = last ? n - m : 0; i >= 0 && i + m <= n; i += step) {
        if (h[i] == k[0] && std::memcmp(h + i, k, size_t(m)) == 0)
            return i;
    }
    return -1;
}

} // namespace

bool ReplayQuery::fromInput(const QString &input, bool hex, const QString &encoding,
                            ReplayQuery *query, QString *error)
{
    query->bytes.clear();
    query->text.clear();
    query->hex = hex;
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty())
        return fail(QCoreApplication::translate("ReplaySearch", "Type what to find."));
    if (!hex) {
        const WireTextCodecRegistry::EncodeResult encoded =
            WireTextCodecRegistry::encode(input, encoding);
        if (!encoded.ok)
            return fail(encoded.error);
        query->bytes = encoded.bytes;
        query->text = input;
        return true;
    }
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList parts = trimmed.split(separators, Qt::SkipEmptyParts);
    QByteArray bytes;
    bool ok = !parts.isEmpty();
    for (const QString &part : parts) {
        if (!hexPart(part, &bytes)) {
            ok = false;
            break;
        }
    }
    if (!ok || bytes.isEmpty())
        return fail(QCoreApplication::translate("ReplaySearch",
                                                "\"%1\" is not hex: use byte pairs such as 48 65.")
                        .arg(trimmed));
    query->bytes = bytes;
    return true;
}

size_t qHash(const ReplaySearch::StreamKey &key, size_t seed)
{
    return qHashMulti(seed, key.port, key.direction, key.peer);
}

ReplaySearch::ReplaySearch(std::unique_ptr<QIODevice> device, const ReplayIndex *index,
                           ReplayQuery query, qint64 startOrdinal, Direction direction)
    : m_device(std::move(device)), m_index(index), m_query(std::move(query)),
      m_startOrdinal(std::clamp<qint64>(startOrdinal, 0, index->eventCount)),
      m_direction(direction), m_lines(m_device.get(), index->lineLimit)
{
    m_needle = (m_query.caseSensitive || m_query.hex) ? m_query.bytes : foldAscii(m_query.bytes);
    const bool canMatchNotes = m_query.notes && !m_query.text.isEmpty();
    if ((m_needle.isEmpty() && !canMatchNotes) || m_index->checkpoints.empty()) {
        m_done = true;
        return;
    }
    auto positionOf = [this](qint64 ordinal) {
        const auto &cps = m_index->checkpoints;
        auto it = std::upper_bound(
            cps.begin(), cps.end(), ordinal,
            [](qint64 value, const ReplayCheckpoint &c) { return value < c.ordinal; });
        return it == cps.begin() ? qint64(0) : qint64(it - cps.begin()) - 1;
    };
    if (m_direction == Direction::Forward) {
        if (m_startOrdinal < m_index->eventCount)
            startPass(positionOf(m_startOrdinal), m_startOrdinal, m_index->eventCount);
        else
            m_done = true;
        return;
    }
    if (m_startOrdinal > 0) {
        m_anchorCheckpoint = positionOf(m_startOrdinal - 1);
        m_passCheckpoint = m_span < m_anchorCheckpoint ? m_anchorCheckpoint - m_span : 0;
        startPass(m_passCheckpoint, 0, m_startOrdinal);
    } else {
        m_done = true;
    }
}

ReplaySearch::~ReplaySearch() = default;

void ReplaySearch::startPass(qint64 checkpoint, qint64 from, qint64 end)
{
    const ReplayCheckpoint &c = m_index->checkpoints[size_t(checkpoint)];
    m_passCheckpoint = checkpoint;
    m_lines.seek(c.offset);
    m_ordinal = c.ordinal;
    m_clock = c.t;
    m_passFrom = from;
    m_passEnd = end;
    m_tails.clear();
    m_recentTails = {};
    m_best.reset();
}

ReplaySearch::Tail &ReplaySearch::tailOf(int port, quint8 direction, const QString &peer)
{
    // Fibonacci hashing of the stream: its slot among the recent ones.
    const quint64 h =
        (quint64(reinterpret_cast<quintptr>(peer.constData())) + quint64(port) * 2 + direction) *
        0x9E3779B97F4A7C15ULL;
    const size_t at = size_t(h >> 59); // 32 slots
    RecentTail &slot = m_recentTails[at];
    if (slot.tail && slot.port == port && slot.direction == direction &&
        slot.peer.constData() == peer.constData() && slot.peer.size() == peer.size())
        return *slot.tail;
    const qsizetype before = m_tails.size();
    Tail &tail = m_tails[StreamKey{port, direction, peer}];
    if (m_tails.size() != before)
        m_recentTails = {}; // the table may have moved its entries
    m_recentTails[at] = {port, direction, peer, &tail};
    return tail;
}

void ReplaySearch::endPass()
{
    if (m_direction == Direction::Forward) {
        m_done = true;
        return;
    }
    bool widen = !m_best;
    if (!widen && m_needle.size() >= 2) {
        for (const Tail &tail : std::as_const(m_tails)) {
            if (tail.readyOrdinal < 0 || tail.readyOrdinal > m_best->endOrdinal) {
                widen = true;
                break;
            }
        }
    }
    if (widen && m_passCheckpoint != 0) {
        // Each pass reads again what the last one read: growing fourfold, a search that has
        // to go back to the start reads the file about 1.3 times instead of twice.
        m_span *= 4;
        const qint64 checkpoint = m_span < m_anchorCheckpoint ? m_anchorCheckpoint - m_span : 0;
        startPass(checkpoint, 0, m_startOrdinal);
        return;
    }
    m_found = m_best;
    m_done = true;
}

bool ReplaySearch::step(qint64 budget)
{
    if (m_done)
        return true;
    if (budget < 1)
        return false;
    qint64 consumed = 0;
    Vynlog::LineReader::Line line;
    for (;;) {
        if (m_ordinal >= m_passEnd || !m_lines.next(&line)) {
            endPass();
            if (m_done)
                return true;
            if (consumed >= budget)
                return false;
            continue;
        }
        consumed += line.length + 1;
        if (!line.tooLong) {
            const bool decode = !(m_direction == Direction::Forward && m_ordinal < m_passFrom);
            Vynlog::parseLineInto(line.bytes, decode, &m_parsed);
            Vynlog::ParsedLine &parsed = m_parsed;
            if (parsed.kind == Vynlog::ParsedLine::Kind::Data) {
                // Swapped, not moved: the data buffers of the two records keep their
                // room from line to line.
                ReplayEvent &event = m_event;
                event.port = m_ports.position(*m_index, parsed.port);
                event.ordinal = m_ordinal;
                event.t = std::max(m_clock, parsed.event.tUs);
                std::swap(event.event, parsed.event);
                ++m_ordinal;
                m_clock = event.t;
                take(event);
                if (m_direction == Direction::Forward && m_found)
                    m_done = true;
            }
        }
        if (m_done)
            return true;
        if (consumed >= budget)
            return false;
    }
}

void ReplaySearch::record(const ReplayHit &hit)
{
    if (m_direction == Direction::Forward) {
        if (!m_found)
            m_found = hit;
    } else {
        m_best = hit;
    }
}

void ReplaySearch::take(const ReplayEvent &event)
{
    const bool forward = m_direction == Direction::Forward;
    if (forward && event.ordinal < m_passFrom)
        return;
    if (!m_query.ports.isEmpty() && !m_query.ports.contains(event.port))
        return;
    const SessionEvent &e = event.event;
    if (e.kind == 2) {
        if (m_query.notes && !m_query.text.isEmpty() &&
            e.text.contains(m_query.text,
                            m_query.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) &&
            event.ordinal >= m_passFrom)
            record({event.ordinal, event.ordinal, event.t, event.port, true});
        return;
    }
    if ((e.kind == 0 && !m_query.rx) || (e.kind == 1 && !m_query.tx) || e.kind > 1 ||
        m_needle.isEmpty())
        return;
    Tail &tail = tailOf(event.port, e.kind, e.peer);
    // Scratch buffers keep their capacity from event to event, so a long search does not
    // allocate per event.
    if (!m_query.caseSensitive && !m_query.hex) {
        m_folded.resize(e.data.size());
        foldAsciiInto(e.data.constData(), e.data.size(), m_folded.data());
    }
    const QByteArray &data = (m_query.caseSensitive || m_query.hex) ? e.data : m_folded;
    const qsizetype keep = m_needle.size() - 1;

    // The haystack is the tail followed by the data. Matches that begin in the tail end
    // within the first `keep` data bytes, so they are looked for in that short join only,
    // and the data itself is searched in place.
    m_joined.resize(0);
    if (!tail.bytes.isEmpty()) {
        const qsizetype head = std::min(keep, data.size());
        m_joined.resize(tail.bytes.size() + head);
        std::memcpy(m_joined.data(), tail.bytes.constData(), size_t(tail.bytes.size()));
        std::memcpy(m_joined.data() + tail.bytes.size(), data.constData(), size_t(head));
    }
    qsizetype at = -1;
    if (forward) {
        at = m_joined.isEmpty() ? -1 : find(m_joined, m_needle, false);
        if (at < 0) {
            const qsizetype inData = find(data, m_needle, false);
            at = inData < 0 ? -1 : tail.bytes.size() + inData;
        }
    } else {
        const qsizetype inData = find(data, m_needle, true);
        if (inData >= 0)
            at = tail.bytes.size() + inData;
        else if (!m_joined.isEmpty())
            at = find(m_joined, m_needle, true);
    }
    if (at >= 0 && event.ordinal >= m_passFrom) {
        const qint64 start = at < tail.bytes.size() ? tail.ordinals.at(at) : event.ordinal;
        record({start, event.ordinal, event.t, event.port, false});
    }
    if (keep <= 0)
        return;
    tail.taken += data.size();
    if (tail.readyOrdinal < 0 && tail.taken >= keep)
        tail.readyOrdinal = event.ordinal;
    // The new tail: the last `keep` bytes of the haystack, each with its event's ordinal.
    if (data.size() >= keep) {
        tail.bytes.resize(keep);
        std::memcpy(tail.bytes.data(), data.constData() + data.size() - keep, size_t(keep));
        tail.ordinals.fill(event.ordinal, keep);
        return;
    }
    // Shifted in place: the tail keeps its room from event to event.
    const qsizetype fromTail = std::min<qsizetype>(tail.bytes.size(), keep - data.size());
    const qsizetype dropped = tail.bytes.size() - fromTail;
    const qsizetype size = fromTail + data.size();
    if (dropped > 0) {
        char *b = tail.bytes.data();
        std::memmove(b, b + dropped, size_t(fromTail));
        qint64 *o = tail.ordinals.data();
        std::memmove(o, o + dropped, size_t(fromTail) * sizeof(qint64));
    }
    tail.bytes.resize(size);
    std::memcpy(tail.bytes.data() + fromTail, data.constData(), size_t(data.size()));
    tail.ordinals.resize(size);
    std::fill(tail.ordinals.begin() + fromTail, tail.ordinals.end(), event.ordinal);
}

double ReplaySearch::progress() const
{
    if (m_done)
        return 1.0;
    double value = 1.0;
    if (m_direction == Direction::Forward) {
        const qint64 range = m_index->eventCount - m_startOrdinal;
        value = range < 1 ? 1.0 : double(m_ordinal - m_startOrdinal) / double(range);
    } else {
        const qint64 s = m_index->checkpoints[size_t(m_passCheckpoint)].ordinal;
        value = m_startOrdinal <= s ? 1.0 : double(m_ordinal - s) / double(m_startOrdinal - s);
    }
    return std::clamp(value, 0.0, 1.0);
}

QList<int> ReplaySearch::matchBookmarks(const QList<ReplayBookmark> &bookmarks,
                                        const ReplayQuery &query, const ReplayIndex *index)
{
    QList<int> out;
    if (query.text.isEmpty())
        return out;
    const Qt::CaseSensitivity cs = query.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int i = 0; i < bookmarks.size(); ++i) {
        const ReplayBookmark &b = bookmarks.at(i);
        if (!query.ports.isEmpty() && !b.port.isEmpty() &&
            !query.ports.contains(index ? index->portIndex(b.port) : -1))
            continue;
        if (b.name.contains(query.text, cs))
            out.append(i);
    }
    return out;
}
