#pragma once

#include "replay/replay_bookmarks.h"
#include "replay/replay_index.h"
#include "replay/replay_reader.h"
#include "replay/vynlog_format.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class QIODevice;

// What to look for: bytes in rx/tx data, text in notes and bookmark names.
struct ReplayQuery
{
    QByteArray bytes;
    QString text; // empty for a hex query
    bool caseSensitive = false;
    bool hex = false;
    bool rx = true;
    bool tx = true;
    bool notes = true;
    QSet<int> ports; // port positions in the index; empty means all

    // Fills bytes, text and hex from what the user typed; the other fields stay.
    static bool fromInput(const QString &input, bool hex, const QString &encoding,
                          ReplayQuery *query, QString *error);
};

// One match: the events it begins and ends in, the end event's play time and port.
struct ReplayHit
{
    qint64 startOrdinal = -1;
    qint64 endOrdinal = -1;
    qint64 t = 0;
    int port = -1;
    bool note = false;
};

// What a port pane highlights for a hit.
struct ReplayHighlight
{
    QByteArray bytes;
    QString text;
    bool hex = false;
    bool note = false;
};

// Finds the first match after, or the last match before, a start event in a recording of
// any size, reading through a device of its own in steps of a byte budget. A match may be
// split over consecutive events of one stream (port, direction, peer); per stream it keeps
// fewer bytes than the needle. A backward search reads growing stretches before the start
// until the last match is certain. No timer of its own: the owner calls step.
class ReplaySearch
{
public:
    enum class Direction : qint32 { Forward = 0, Backward = 1 };

    struct StreamKey
    {
        int port = -1;
        quint8 direction = 0;
        QString peer;
        bool operator==(const StreamKey &o) const
        {
            return port == o.port && direction == o.direction && peer == o.peer;
        }
    };

    struct Tail
    {
        QByteArray bytes;
        QList<qint64> ordinals;
        qint64 taken = 0;
        qint64 readyOrdinal = -1;
    };

    ReplaySearch(std::unique_ptr<QIODevice> device, const ReplayIndex *index, ReplayQuery query,
                 qint64 startOrdinal, Direction direction);
    ~ReplaySearch();
    ReplaySearch(const ReplaySearch &) = delete;
    ReplaySearch &operator=(const ReplaySearch &) = delete;

    // Reads about `budget` bytes of the file; true once the search is done.
    bool step(qint64 budget);
    double progress() const;
    bool done() const { return m_done; }
    const std::optional<ReplayHit> &found() const { return m_found; }

    static QList<int> matchBookmarks(const QList<ReplayBookmark> &bookmarks,
                                     const ReplayQuery &query, const ReplayIndex *index);

private:
    void startPass(qint64 checkpoint, qint64 from, qint64 end);
    void endPass();
    void take(const ReplayEvent &event);
    void record(const ReplayHit &hit);

    std::unique_ptr<QIODevice> m_device;
    const ReplayIndex *m_index = nullptr;
    ReplayQuery m_query;
    QByteArray m_needle;
    qint64 m_startOrdinal = 0;
    Direction m_direction = Direction::Forward;
    Vynlog::LineReader m_lines;
    Vynlog::ParsedLine m_parsed; // reused from line to line
    ReplayEvent m_event;         // the event being taken, reused likewise
    ReplayPortCache m_ports;
    QHash<StreamKey, Tail> m_tails;
    // Tails of recent streams by port, direction and the peer string's identity (the parser
    // hands peers out shared), one slot per hash; emptied whenever m_tails gains a stream.
    struct RecentTail
    {
        int port = -1;
        quint8 direction = 0;
        QString peer;
        Tail *tail = nullptr;
    };
    std::array<RecentTail, 32> m_recentTails;
    Tail &tailOf(int port, quint8 direction, const QString &peer);
    qint64 m_ordinal = 0;
    qint64 m_clock = -1;
    qint64 m_anchorCheckpoint = 0;
    qint64 m_span = 1;
    qint64 m_passCheckpoint = 0;
    qint64 m_passFrom = 0;
    qint64 m_passEnd = 0;
    std::optional<ReplayHit> m_best;
    std::optional<ReplayHit> m_found;
    bool m_done = false;
    QByteArray m_folded; // scratch: folded data of the current event
    QByteArray m_joined; // scratch: a tail and the first data bytes after it
};

size_t qHash(const ReplaySearch::StreamKey &key, size_t seed = 0);
