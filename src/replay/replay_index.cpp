/*
 * Builds and queries the index of a recording. ReplayIndexer reads lines from indexedTo on; take()
 * files each by its kind into the ReplayIndex, and takeEvent() counts data lines and sets a
 * checkpoint every so many events or bytes. Checkpoint ordinals rise and their play times never
 * fall, which the lookups rely on when they bisect for a place to start reading; activity() reads
 * traffic over time off the same list. Found bookmarks are merged into the sorted list at the end
 * of a step.
 */
#include "replay/replay_index.h"

#include <QIODevice>

#include <algorithm>
#include <cmath>

namespace {
const ReplayCheckpoint kNoCheckpoint;
} // namespace

// Check portIndex() first: adding an id twice gives it a second row and points the hash at the
// later one.
int ReplayIndex::addPort(const SessionExport::PortInfo &info)
{
    const int position = int(ports.size());
    ports.append(info);
    m_portPositions.insert(info.id, position);
    while (portEvents.size() < ports.size())
        portEvents.append(0);
    return position;
}

int ReplayIndex::portIndex(const QString &id) const
{
    const auto it = m_portPositions.constFind(id);
    if (it != m_portPositions.constEnd() && it.value() < ports.size() &&
        ports.at(it.value()).id == id)
        return it.value();
    // Equal sizes are taken to mean that each row came through addPort() under its own id, so a
    // miss is final and a new port costs no scan.
    if (it == m_portPositions.constEnd() && m_portPositions.size() == ports.size())
        return -1;
    // The table was filled without addPort: look it up the slow way.
    for (int i = 0; i < ports.size(); ++i) {
        if (ports.at(i).id == id)
            return i;
    }
    return -1;
}

ReplayCheckpoint ReplayIndex::checkpointAtOrBefore(qint64 ordinal) const
{
    if (checkpoints.empty())
        return kNoCheckpoint;
    auto it =
        std::upper_bound(checkpoints.begin(), checkpoints.end(), ordinal,
                         [](qint64 value, const ReplayCheckpoint &c) { return value < c.ordinal; });
    return it == checkpoints.begin() ? checkpoints.front() : *(it - 1);
}

ReplayCheckpoint ReplayIndex::checkpointAtOrBeforeTime(qint64 t) const
{
    if (checkpoints.empty())
        return kNoCheckpoint;
    // Strictly below: every event at exactly t lies after the checkpoint found.
    auto it = std::lower_bound(checkpoints.begin(), checkpoints.end(), t,
                               [](const ReplayCheckpoint &c, qint64 value) { return c.t < value; });
    // With times 0, 500, 500 and 900, t = 500 finds the first 500 and steps back to 0. A t at or
    // before the first time gets the first checkpoint.
    return it == checkpoints.begin() ? checkpoints.front() : *(it - 1);
}

// Walks back from the checkpoint at or before `ordinal` until maxEvents events or maxBytes bytes
// lie between. With checkpoints 1024 apart, ordinal 5000 and maxEvents 2000, the distances are
// 904, 1928 and 2952, so it returns the one at 2048 unless the byte limit stops it sooner.
ReplayCheckpoint ReplayIndex::prefillStart(qint64 ordinal, qint64 maxBytes, qint64 maxEvents) const
{
    if (checkpoints.empty())
        return kNoCheckpoint;
    auto it =
        std::upper_bound(checkpoints.begin(), checkpoints.end(), ordinal,
                         [](qint64 value, const ReplayCheckpoint &c) { return value < c.ordinal; });
    size_t i = it == checkpoints.begin() ? 0 : size_t(it - checkpoints.begin()) - 1;
    // The byte count at an ordinal between checkpoints is unknown. Taking the checkpoint's own
    // counts too few, so the walk goes too far back rather than not far enough.
    const qint64 reference = ordinal < eventCount ? checkpoints[i].bytes : dataBytes;
    for (;; --i) {
        const ReplayCheckpoint &c = checkpoints[i];
        if (ordinal - c.ordinal >= maxEvents || reference - c.bytes >= maxBytes || i == 0)
            return c;
    }
}

// Works out the bytes reached at each bucket edge, by straight line between checkpoints, and gives
// each bucket the difference, so no event is read again. From 0 bytes at time 0 to 1000 at time
// 100, four buckets get 250 each.
QList<qint64> ReplayIndex::activity(int buckets) const
{
    QList<qint64> out;
    if (buckets <= 0)
        return out;
    out.fill(0, buckets);
    if (eventCount == 0 || checkpoints.empty())
        return out;
    if (lastT <= firstT) {
        out[0] = dataBytes;
        return out;
    }
    struct Point
    {
        qint64 t;
        qint64 bytes;
    };
    std::vector<Point> points;
    points.reserve(checkpoints.size() + 1);
    for (const ReplayCheckpoint &c : checkpoints)
        points.push_back({c.t, c.bytes});
    points.push_back({lastT, dataBytes});

    const double span = double(lastT - firstT);
    qint64 previous = 0;
    for (int i = 1; i <= buckets; ++i) {
        const qint64 edge = firstT + qint64(std::trunc(span * i / buckets));
        qint64 cumulative = dataBytes;
        if (i < buckets) {
            auto after = std::upper_bound(points.begin(), points.end(), edge,
                                          [](qint64 value, const Point &p) { return value < p.t; });
            if (after == points.begin()) {
                cumulative = 0;
            } else if (after == points.end()) {
                cumulative = points.back().bytes;
            } else {
                // upper_bound leaves p0.t <= edge < p1.t, so the divisor is never zero even where
                // checkpoints share a time.
                const Point &p0 = *(after - 1);
                const Point &p1 = *after;
                cumulative =
                    p0.bytes + qint64(std::trunc(double(edge - p0.t) / double(p1.t - p0.t) *
                                                 double(p1.bytes - p0.bytes)));
            }
        }
        // The sum may neither fall nor pass the total, or a bucket would turn negative. The last
        // edge is dataBytes itself, so the buckets add up to it.
        cumulative = std::max(previous, std::min(cumulative, dataBytes));
        out[i - 1] = cumulative - previous;
        previous = cumulative;
    }
    return out;
}

ReplayIndexer::ReplayIndexer(QIODevice *device, ReplayIndex *index, ReplayIndexerOptions options)
    : m_device(device), m_index(index), m_options(options), m_reader(device, options.lineLimit)
{
    m_index->truncatedTail = false;
    m_index->lineLimit = m_reader.lineLimit();
    if (!m_reader.seek(m_index->indexedTo)) {
        m_error = m_device ? m_device->errorString() : QString();
        if (m_error.isEmpty())
            m_error = QStringLiteral("seek failed");
    }
}

double ReplayIndexer::progress() const
{
    if (!m_device || m_device->size() <= 0)
        return 1.0;
    return std::clamp(double(m_index->indexedTo) / double(m_device->size()), 0.0, 1.0);
}

// Takes at least one line whatever the budget, so a call that returns true has moved on. False
// means the end or an error; done() is true only for the end.
bool ReplayIndexer::step(qint64 budget)
{
    if (m_done || !m_error.isEmpty())
        return false;
    qint64 taken = 0;
    Vynlog::LineReader::Line line;
    for (;;) {
        if (!m_reader.next(&line)) {
            if (m_reader.failed()) {
                m_error = m_reader.errorString();
                if (m_error.isEmpty())
                    m_error = QStringLiteral("read failed");
            } else {
                m_done = true;
            }
            finishStep();
            return false;
        }
        take(line);
        taken += line.length + (line.hasNewline ? 1 : 0);
        if (taken >= budget) {
            finishStep();
            return true;
        }
    }
}

void ReplayIndexer::finishStep()
{
    while (m_index->portEvents.size() < m_index->ports.size())
        m_index->portEvents.append(0);
    mergeBookmarks();
}

// The bookmarks as ReplayBookmarks::normalized gives them for all found so far, kept up as
// they come: the new ones are numbered and merged into the sorted list, so indexing in
// small steps stays linear in the bookmarks. Only a found id above all before it, once
// some ids were given out, renumbers those and so sorts the whole list again.
void ReplayIndexer::mergeBookmarks()
{
    ReplayIndex &x = *m_index;
    const QList<ReplayBookmark> &found = x.foundBookmarks;
    if (x.mergedBookmarks == found.size())
        return;
    int largest = x.mergedBookmarks < 0 ? 0 : x.largestBookmarkId;
    for (qsizetype i = std::max<qsizetype>(x.mergedBookmarks, 0); i < found.size(); ++i)
        largest = std::max(largest, ReplayBookmarks::idNumber(found.at(i).id));
    if (x.mergedBookmarks < 0 || (largest != x.largestBookmarkId && x.renamedBookmarks > 0)) {
        x.bookmarks = ReplayBookmarks::normalized(found);
        x.renamedBookmarks = 0;
        x.bookmarkIds.clear();
        for (const ReplayBookmark &b : std::as_const(x.bookmarks)) {
            x.bookmarkIds.insert(b.id);
            x.renamedBookmarks += ReplayBookmarks::idNumber(b.id) > largest;
        }
    } else {
        // Largest 7 with two already renamed: b8 and b9 are taken, so the next is b10.
        int next = largest + 1 + x.renamedBookmarks;
        QList<ReplayBookmark> fresh = found.mid(x.mergedBookmarks);
        for (ReplayBookmark &b : fresh) {
            if (b.id.isEmpty() || x.bookmarkIds.contains(b.id)) {
                b.id = QStringLiteral("b%1").arg(next++);
                ++x.renamedBookmarks;
            }
            x.bookmarkIds.insert(b.id);
        }
        // Bookmarks are mostly written in time order: then one look per bookmark suffices.
        if (!std::is_sorted(fresh.begin(), fresh.end(), ReplayBookmarks::lessThan))
            std::stable_sort(fresh.begin(), fresh.end(), ReplayBookmarks::lessThan);
        const qsizetype old = x.bookmarks.size();
        x.bookmarks.append(fresh);
        // Both parts are sorted, so a merge is needed only if the first new bookmark belongs
        // before the last old one.
        if (old > 0 && !fresh.isEmpty() &&
            ReplayBookmarks::lessThan(x.bookmarks.at(old), x.bookmarks.at(old - 1)))
            std::inplace_merge(x.bookmarks.begin(), x.bookmarks.begin() + old, x.bookmarks.end(),
                               ReplayBookmarks::lessThan);
    }
    x.largestBookmarkId = largest;
    x.mergedBookmarks = found.size();
}

// indexedTo moves past a line only once the line is dealt with. An unfinished tail returns early
// and leaves it, so a later indexer starts at that line again.
void ReplayIndexer::take(const Vynlog::LineReader::Line &line)
{
    ReplayIndex &x = *m_index;
    const qint64 end = line.offset + line.length + (line.hasNewline ? 1 : 0);
    if (line.tooLong) {
        if (line.hasNewline) {
            ++x.unreadableLines;
            x.indexedTo = end;
        } else {
            x.truncatedTail = true;
        }
        return;
    }
    Vynlog::parseLineInto(line.bytes, false, &m_parsed);
    const Vynlog::ParsedLine &parsed = m_parsed;
    using Kind = Vynlog::ParsedLine::Kind;
    if (!line.hasNewline && parsed.kind == Kind::Unreadable) {
        // Probably a line still being written: a later indexer reads it again.
        x.truncatedTail = true;
        return;
    }
    switch (parsed.kind) {
    case Kind::Data:
        takeEvent(parsed, line.offset);
        break;
    case Kind::Header: {
        // A header that is not the first, or comes after events, counts as skipped, but ports it
        // names for the first time still join the table.
        const bool repeated = x.header.present || x.eventCount > 0;
        if (repeated)
            ++x.skippedLines;
        else
            x.header = parsed.header;
        for (const SessionExport::PortInfo &info : parsed.header.ports) {
            if (x.portIndex(info.id) < 0)
                x.addPort(info);
        }
        break;
    }
    case Kind::Port: {
        // The table keeps the first description of a known port; the change is stamped with
        // eventCount, the ordinal of the next event.
        const int position = x.portIndex(parsed.portInfo.id);
        if (position >= 0)
            x.portChanges.append({x.eventCount, parsed.t, position, parsed.portInfo});
        else
            x.addPort(parsed.portInfo);
        break;
    }
    case Kind::Bookmark:
        x.foundBookmarks.append(parsed.bookmark);
        break;
    case Kind::Bookmarks:
        x.foundBookmarks = parsed.bookmarks;
        // The full list replaced what was found before, so mergeBookmarks() must start afresh.
        x.mergedBookmarks = -1;
        break;
    case Kind::End:
        x.ended = true;
        x.endReason = parsed.reason;
        x.endNext = parsed.next;
        break;
    case Kind::Unknown:
        ++x.skippedLines;
        break;
    case Kind::Unreadable:
        ++x.unreadableLines;
        break;
    case Kind::Blank:
        break;
    }
    x.indexedTo = end;
}

void ReplayIndexer::takeEvent(const Vynlog::ParsedLine &parsed, qint64 offset)
{
    ReplayIndex &x = *m_index;
    int port = m_ports.position(x, parsed.port);
    if (port < 0) {
        SessionExport::PortInfo implied;
        implied.id = parsed.port;
        implied.label = parsed.port;
        port = x.addPort(implied);
        ++x.impliedPorts;
    }
    // Play time never runs back: event times 100, 80, 120 play at 100, 100, 120 and count one
    // reversal. The searches by time need this order.
    const qint64 t = parsed.event.tUs;
    if (x.clock >= 0 && t < x.clock)
        ++x.timeReversals;
    else
        x.clock = t;
    const qint64 playT = x.clock;
    if (x.eventCount == 0 || x.sinceEvents >= m_options.checkpointEvents ||
        x.sinceBytes >= m_options.checkpointBytes) {
        // Pushed before the counts below take in this event, so ordinal and bytes say what lies
        // ahead of its line. The event opens the new stretch, hence sinceEvents is 1: at 1024
        // events per stretch the checkpoints fall on 0, 1024 and 2048, unless the byte limit comes
        // first.
        x.checkpoints.push_back({offset, x.eventCount, playT, x.dataBytes});
        if (x.eventCount == 0)
            x.firstT = playT;
        x.sinceEvents = 1;
        x.sinceBytes = parsed.bytes;
    } else {
        ++x.sinceEvents;
        x.sinceBytes += parsed.bytes;
    }
    x.lastT = playT;
    ++x.portEvents[port];
    ++x.eventCount;
    x.dataBytes += parsed.bytes;
}
