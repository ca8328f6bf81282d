#pragma once

#include "terminal/display_span_index.h"

#include <QString>

// The room the span index's arrays really hold (their capacities), to set beside its count of
// bytes: an array handed over from a device read can hold far more than it keeps. For the
// tests and benchmarks of the receive road. Header only.
inline qint64 spanIndexRoom(const DisplaySpanIndex &index)
{
    qint64 room = 0;
    for (const DisplaySpanIndex::Entry &entry : index.entries())
        room += entry.span.bytes.capacity() + entry.span.leadBytes.capacity() +
                entry.span.heldTail.capacity();
    return room;
}

// Empty when the index holds about what it counts: an eighth more, and the room of the newest
// entry, which may still grow (at most twice a merge's 4096 bytes); else what it holds.
inline QString spanIndexOverholding(const DisplaySpanIndex &index)
{
    const qint64 room = spanIndexRoom(index);
    const qint64 allowance = index.byteCount() / 8 + 2 * DisplaySpanIndex::kMaxEntryBytes;
    if (room <= index.byteCount() + allowance)
        return {};
    return QStringLiteral("%1 entries hold %2 bytes for %3")
        .arg(index.entries().size())
        .arg(room)
        .arg(index.byteCount());
}
