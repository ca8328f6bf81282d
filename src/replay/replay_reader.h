#pragma once

#include "replay/replay_index.h"
#include "replay/vynlog_format.h"
#include "terminal/session_record.h"

#include <memory>

class QIODevice;

// One event as replay hands it on: the recorded event, its port's position in the index's
// port table (-1 when unknown), its ordinal among the file's events and its play time
// (the running maximum of the recorded times).
struct ReplayEvent
{
    SessionEvent event;
    int port = -1;
    qint64 ordinal = -1;
    qint64 t = 0;
};

// A cursor over the events of a recording in file order.
class ReplaySource
{
public:
    virtual ~ReplaySource() = default;
    // Copies the next event into out without consuming it; false when there is none.
    virtual bool peek(ReplayEvent *out) = 0;
    // Consumes the next event.
    virtual void pop() = 0;
    // Ordinal of the next event.
    virtual qint64 position() const = 0;
};

// Reads the events of a recording file through its own line reader, and jumps to an
// event or a time through the index's checkpoints. Owns the device; borrows the index,
// which may keep growing while the reader lives (events it has not counted are never
// handed out). Skipping to a position parses without decoding data.
class ReplayReader : public ReplaySource
{
public:
    ReplayReader(std::unique_ptr<QIODevice> device, const ReplayIndex *index);
    ~ReplayReader() override;

    bool peek(ReplayEvent *out) override;
    void pop() override;
    qint64 position() const override;

    bool seekOrdinal(qint64 ordinal);
    qint64 ordinalAtTime(qint64 t);

    qint64 unreadableLines() const { return m_unreadableLines; }

private:
    bool load(bool withData);

    std::unique_ptr<QIODevice> m_device;
    const ReplayIndex *m_index = nullptr;
    Vynlog::LineReader m_reader;
    Vynlog::ParsedLine m_parsed; // reused from line to line
    ReplayPortCache m_ports;
    qint64 m_ordinal = 0;
    qint64 m_clock = -1;
    bool m_loaded = false;
    ReplayEvent m_current;
    qint64 m_unreadableLines = 0;
};
