#pragma once

#include "export/session_exporter.h"
#include "replay/replay_bookmarks.h"
#include "replay/vynlog_format.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <vector>

class QIODevice;

// A place in a recording from which a reader can start: the line of one event.
struct ReplayCheckpoint
{
    qint64 offset = 0;  // file offset of the event's line
    qint64 ordinal = 0; // the event's position among all events of the file
    qint64 t = 0;       // the event's play time
    qint64 bytes = 0;   // data bytes of all events before it
};

// A port record for a port already known: its new description applies from `ordinal` on.
struct ReplayPortChange
{
    qint64 ordinal = 0;
    qint64 t = 0;
    int port = 0;
    SessionExport::PortInfo info;
};

struct ReplayIndexerOptions
{
    int checkpointEvents = 1024;
    qint64 checkpointBytes = 65536;
    qint64 lineLimit = Vynlog::LineReader::kDefaultLineLimit;
};

// What one pass over a recording or session export found: header, port table and port
// changes, event and byte counts, times, bookmarks, how the file ended, counts of bad
// lines, and checkpoints for jumping to an event or a time. Grows with checkpoints,
// ports and bookmarks, never with the file's size. Filled by ReplayIndexer.
struct ReplayIndex
{
    Vynlog::HeaderInfo header;
    QList<SessionExport::PortInfo> ports;
    QList<ReplayPortChange> portChanges;
    QList<qint64> portEvents;
    std::vector<ReplayCheckpoint> checkpoints;
    QList<ReplayBookmark> bookmarks;
    qint64 eventCount = 0;
    qint64 dataBytes = 0;
    qint64 firstT = 0;
    qint64 lastT = 0;
    qint64 unreadableLines = 0;
    qint64 skippedLines = 0;
    qint64 impliedPorts = 0;
    qint64 timeReversals = 0;
    bool truncatedTail = false;
    bool ended = false;
    QString endReason;
    QString endNext;
    qint64 indexedTo = 0;
    qint64 lineLimit = Vynlog::LineReader::kDefaultLineLimit;
    qint64 clock = -1;
    qint64 sinceEvents = 0;
    qint64 sinceBytes = 0;
    QList<ReplayBookmark> foundBookmarks;
    // How much of foundBookmarks `bookmarks` holds (-1: the list was replaced), the largest
    // id number found, how many found ones were given a new id, and the ids given out.
    qsizetype mergedBookmarks = 0;
    int largestBookmarkId = 0;
    int renamedBookmarks = 0;
    QSet<QString> bookmarkIds;

    int portIndex(const QString &id) const;
    ReplayCheckpoint checkpointAtOrBefore(qint64 ordinal) const;
    ReplayCheckpoint checkpointAtOrBeforeTime(qint64 t) const;
    ReplayCheckpoint prefillStart(qint64 ordinal, qint64 maxBytes, qint64 maxEvents) const;
    QList<qint64> activity(int buckets) const;

    // Appends a port to the table and returns its position.
    int addPort(const SessionExport::PortInfo &info);

private:
    // Port id to position, so that files with thousands of ports index in linear time.
    QHash<QString, int> m_portPositions;
};

// Port positions of the ids that the line parser hands out shared from line to line: recent
// ones are known by their string's identity, so a data line looks up its port without
// hashing. Only found ports are kept (positions never change once given); one cache serves
// one index.
class ReplayPortCache
{
public:
    int position(const ReplayIndex &index, const QString &id)
    {
        // Fibonacci hashing of the address: strings allocated side by side spread out.
        const quint64 h =
            quint64(reinterpret_cast<quintptr>(id.constData())) * 0x9E3779B97F4A7C15ULL;
        Entry &e = m_entries[h >> 60];
        if (e.position >= 0 && e.id.constData() == id.constData() && e.id.size() == id.size())
            return e.position;
        const int position = index.portIndex(id);
        if (position >= 0 && !id.isNull())
            e = {id, position};
        return position;
    }

private:
    struct Entry
    {
        QString id; // held, so its data stays what it was while it is compared by address
        int position = -1;
    };
    std::array<Entry, 16> m_entries; // one slot per address hash
};

// Builds a ReplayIndex in steps of a byte budget, resuming at the index's indexedTo.
// Borrows the device and the index; parses without decoding data, so one step allocates
// nothing per data line. One indexer makes one pass; a grown file gets a new indexer.
class ReplayIndexer
{
public:
    ReplayIndexer(QIODevice *device, ReplayIndex *index, ReplayIndexerOptions options = {});
    ReplayIndexer(const ReplayIndexer &) = delete;
    ReplayIndexer &operator=(const ReplayIndexer &) = delete;

    // Indexes lines until at least `budget` bytes were taken; true while more is to do.
    bool step(qint64 budget);
    double progress() const;

    bool done() const { return m_done; }
    const QString &error() const { return m_error; }

private:
    void take(const Vynlog::LineReader::Line &line);
    void takeEvent(const Vynlog::ParsedLine &parsed, qint64 offset);
    void finishStep();
    void mergeBookmarks();

    QIODevice *m_device = nullptr;
    ReplayIndex *m_index = nullptr;
    ReplayIndexerOptions m_options;
    Vynlog::LineReader m_reader;
    Vynlog::ParsedLine m_parsed; // reused from line to line
    ReplayPortCache m_ports;
    bool m_done = false;
    QString m_error;
};
