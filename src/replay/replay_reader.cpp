/*
 * Steps through a recording one event at a time, holding at most one parsed event in m_current.
 * Peeking fills that slot and popping advances the ordinal, so repeated peeks parse once. Seeks
 * restore offset, ordinal and clock together from a checkpoint, then read forward to the target.
 */
#include "replay/replay_reader.h"

#include <QIODevice>

#include <algorithm>

// m_device is declared before m_reader, so it is already set when m_reader takes its raw pointer.
ReplayReader::ReplayReader(std::unique_ptr<QIODevice> device, const ReplayIndex *index)
    : m_device(std::move(device)), m_index(index), m_reader(m_device.get(), index->lineLimit)
{
    seekOrdinal(0);
}

ReplayReader::~ReplayReader() = default;

bool ReplayReader::load(bool withData)
{
    if (m_ordinal >= m_index->eventCount)
        return false;
    Vynlog::LineReader::Line line;
    while (m_reader.next(&line)) {
        // Skipped lines leave m_ordinal alone: ordinals count data events, not lines.
        if (line.tooLong)
            continue;
        Vynlog::parseLineInto(line.bytes, withData, &m_parsed);
        Vynlog::ParsedLine &parsed = m_parsed;
        if (parsed.kind == Vynlog::ParsedLine::Kind::Unreadable) {
            ++m_unreadableLines;
            continue;
        }
        if (parsed.kind != Vynlog::ParsedLine::Kind::Data)
            continue;
        // Play time never runs backwards: recorded times 5, 9, 7 give 5, 9, 9.
        m_clock = std::max(m_clock, parsed.event.tUs);
        m_current.event = std::move(parsed.event);
        m_current.port = m_ports.position(*m_index, parsed.port);
        m_current.ordinal = m_ordinal;
        m_current.t = m_clock;
        m_loaded = true;
        return true;
    }
    return false;
}

bool ReplayReader::peek(ReplayEvent *out)
{
    if (!m_loaded && !load(true))
        return false;
    if (out)
        *out = m_current;
    return true;
}

void ReplayReader::pop()
{
    if (!m_loaded && !load(true))
        return;
    ++m_ordinal;
    m_loaded = false;
}

qint64 ReplayReader::position() const
{
    return m_ordinal;
}

bool ReplayReader::seekOrdinal(qint64 target)
{
    m_loaded = false;
    if (m_index->checkpoints.empty()) {
        m_ordinal = 0;
        m_clock = -1;
        return true;
    }
    target = std::clamp<qint64>(target, 0, m_index->eventCount);
    const ReplayCheckpoint c = m_index->checkpointAtOrBefore(target);
    if (!m_reader.seek(c.offset))
        return false;
    m_ordinal = c.ordinal;
    m_clock = c.t;
    while (m_ordinal < target) {
        if (!load(false))
            return false;
        // Drops the event parsed without data, so a later peek cannot return it.
        m_loaded = false;
        ++m_ordinal;
    }
    return true;
}

qint64 ReplayReader::ordinalAtTime(qint64 t)
{
    if (m_index->eventCount == 0) {
        seekOrdinal(0);
        return 0;
    }
    seekOrdinal(m_index->checkpointAtOrBeforeTime(t).ordinal);
    ReplayEvent event;
    // Stops before the first event at or after t, leaving it next to read.
    while (peek(&event) && event.t < t)
        pop();
    return position();
}
