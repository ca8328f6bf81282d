#include "decode/frame_splitter.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int kGarbageRun = 256;

FramingPolicy framerPolicy(const FrameTemplate &t)
{
    FramingPolicy p;
    if (t.framing == FramingKind::Delimiter) {
        p.mode = BridgeFramingMode::Delimiter;
        p.delimiter = t.delimiter;
    } else if (t.framing == FramingKind::IdleGap) {
        p.mode = BridgeFramingMode::IdleGap;
        p.idleGapMs = t.idleGapMs;
    } else {
        p.mode = BridgeFramingMode::Immediate;
    }
    p.maxBytes = qMax(t.maxFrameBytes, 1);
    p.maxHoldMs = 60000;
    return p;
}

} // namespace

FrameSplitter::FrameSplitter(const FrameTemplate &frameTemplate)
    : m_template(frameTemplate), m_framer(framerPolicy(frameTemplate)),
      m_sumChecksum(frameTemplate.checksum.kind == ChecksumKind::Sum8 ||
                    frameTemplate.checksum.kind == ChecksumKind::Sum16),
      m_trailerSize(int(frameTemplate.effectiveTrailer().size()))
{
    m_sums.push_back(0);
}

bool FrameSplitter::headerFraming() const
{
    return m_template.framing == FramingKind::HeaderLength ||
           m_template.framing == FramingKind::HeaderFixed;
}

bool FrameSplitter::idle() const
{
    return m_buffer.isEmpty() && m_garbage.isEmpty() && m_framer.isEmpty();
}

void FrameSplitter::reset()
{
    m_framer.reset();
    m_buffer.clear();
    m_verdicts.clear();
    m_sums.assign(1, 0);
    m_garbage.clear();
    m_chunks.clear();
    m_bufferStart = 0;
    m_garbageStart = 0;
    m_received = 0;
    m_framedOffset = 0;
    m_scanStart = -1;
    m_scanFrom = 1;
    clearWaiting();
    m_headStart = -1;
}

void FrameSplitter::wait(qint64 need, qint64 index)
{
    ++m_waitingCount;
    if (need == std::numeric_limits<qint64>::max()) {
        m_waitingForever.push_back(index);
        return;
    }
    if (need >= qint64(m_waiting.size()))
        m_waiting.resize(size_t(need) + 1);
    m_waiting[size_t(need)].push_back(index);
}

// Moves the candidates whose size is reached (or all) to *due, in the order of the stream.
void FrameSplitter::takeDue(qint64 size, bool all, std::vector<qint64> *due)
{
    due->clear();
    const qint64 last =
        all ? qint64(m_waiting.size()) - 1 : std::min(size, qint64(m_waiting.size()) - 1);
    for (qint64 b = m_waitingFrom; b <= last; ++b) {
        std::vector<qint64> &bucket = m_waiting[size_t(b)];
        due->insert(due->end(), bucket.begin(), bucket.end());
        bucket.clear(); // keeps its room for the next head
    }
    m_waitingFrom = std::max(m_waitingFrom, last + 1);
    if (all) {
        due->insert(due->end(), m_waitingForever.begin(), m_waitingForever.end());
        m_waitingForever.clear();
        m_waitingFrom = 0;
    }
    m_waitingCount -= qint64(due->size());
    if (due->size() > 1)
        std::sort(due->begin(), due->end());
}

void FrameSplitter::clearWaiting()
{
    for (std::vector<qint64> &bucket : m_waiting)
        bucket.clear();
    m_waitingForever.clear();
    m_waitingFrom = 0;
    m_waitingCount = 0;
}

QList<FrameSplitter::Piece> FrameSplitter::ingest(QByteArrayView bytes, qint64 nowMs,
                                                  const QDateTime &time)
{
    QList<Piece> out;
    if (bytes.isEmpty())
        return out;
    const bool header = headerFraming();
    const bool idleGap = m_template.framing == FramingKind::IdleGap;
    if (!idleGap && !idle() && nowMs - m_lastByteMs >= m_template.frameTimeoutMs) {
        // The old bytes waited too long: they are finished before the new ones start.
        if (header)
            parseHeaderMode(true, &out);
        else
            flushFramer(&out);
        prune();
    }
    if (idleGap) {
        // A gap before these bytes ends the old frame even when no timer fired.
        for (const QByteArray &frame : m_framer.tick(nowMs))
            evaluateFramed(frame, &out);
    }
    // Bytes stamped as the ones before them join their chunk: a piece takes the stamp of
    // the chunk holding its first byte, which stays the same.
    if (m_chunks.isEmpty() || m_chunks.constLast().ms != nowMs || m_chunks.constLast().time != time)
        m_chunks.append(Chunk{m_received, nowMs, time});
    m_lastByteMs = nowMs;
    m_received += bytes.size();
    if (header) {
        // Bytes often come one at a time; the single-byte forms skip the general insert.
        if (bytes.size() == 1) {
            m_buffer.append(bytes.front());
            m_verdicts.push_back(kUnknown);
        } else {
            m_buffer.append(bytes.data(), bytes.size());
            m_verdicts.resize(size_t(m_buffer.size()), kUnknown);
        }
        if (m_sumChecksum) {
            for (const char c : bytes)
                m_sums.push_back(m_sums.back() + quint8(c));
        }
        parseHeaderMode(false, &out);
    } else {
        for (const QByteArray &frame : m_framer.ingest(bytes.toByteArray(), nowMs))
            evaluateFramed(frame, &out);
    }
    prune();
    return out;
}

QList<FrameSplitter::Piece> FrameSplitter::tick(qint64 nowMs)
{
    QList<Piece> out;
    const qint64 silence = nowMs - m_lastByteMs;
    if (headerFraming()) {
        if (silence >= m_template.frameTimeoutMs && (!m_buffer.isEmpty() || !m_garbage.isEmpty()))
            parseHeaderMode(true, &out);
    } else if (m_template.framing == FramingKind::Delimiter &&
               silence >= m_template.frameTimeoutMs && !m_framer.isEmpty()) {
        flushFramer(&out);
    } else {
        for (const QByteArray &frame : m_framer.tick(nowMs))
            evaluateFramed(frame, &out);
    }
    prune();
    return out;
}

QList<FrameSplitter::Piece> FrameSplitter::flush()
{
    QList<Piece> out;
    if (headerFraming())
        parseHeaderMode(true, &out);
    else
        flushFramer(&out);
    prune();
    return out;
}

int FrameSplitter::nextTimeoutMs(qint64 nowMs) const
{
    if (idle())
        return -1;
    qint64 deadline = m_lastByteMs + m_template.frameTimeoutMs;
    const int framer = m_framer.nextTimeoutMs(nowMs);
    if (m_template.framing == FramingKind::Delimiter) {
        if (framer >= 0)
            deadline = qMin(deadline, nowMs + framer);
    } else if (m_template.framing == FramingKind::IdleGap) {
        if (framer < 0)
            return -1;
        deadline = nowMs + framer;
    }
    if (deadline < 0)
        return -1;
    return int(qBound(qint64(0), deadline - nowMs, qint64(std::numeric_limits<int>::max())));
}

FrameStatus FrameSplitter::frameStatus(QByteArrayView frame) const
{
    quint64 stored = 0;
    quint64 computed = 0;
    if (!FrameInterpreter::trailerOk(m_template, frame) ||
        !FrameInterpreter::checkChecksum(m_template, frame, &stored, &computed))
        return FrameStatus::Malformed;
    return stored == computed ? FrameStatus::Ok : FrameStatus::ChecksumError;
}

// The status of the whole frame of n bytes at buffer index `index`. A sum is taken from the
// running totals instead of adding up the frame: a stream full of false headers has every
// candidate checked, each over up to the largest frame.
FrameStatus FrameSplitter::candidateStatus(qint64 index, int n) const
{
    const QByteArrayView frame = QByteArrayView(m_buffer).sliced(index, n);
    if (!m_sumChecksum)
        return frameStatus(frame);
    // The frame interpreter's checks, in its order, with the sum from the totals.
    if (!FrameInterpreter::trailerOk(m_template, frame))
        return FrameStatus::Malformed;
    const int w = m_template.checksumBytes();
    const qint64 p = qint64(n) - m_trailerSize - w;
    const qint64 start = m_template.checksum.start;
    if (p < 0 || start < 0 || start > p)
        return FrameStatus::Malformed;
    const quint64 stored =
        FrameInterpreter::readUnsigned(frame.sliced(p, w), m_template.checksum.order);
    const quint64 sum = m_sums[size_t(index + p)] - m_sums[size_t(index + start)];
    const quint64 computed =
        m_template.checksum.kind == ChecksumKind::Sum8 ? (sum & 0xFF) : (sum & 0xFFFF);
    return stored == computed ? FrameStatus::Ok : FrameStatus::ChecksumError;
}

FrameSplitter::Candidate FrameSplitter::candidateAt(qint64 index) const
{
    const QByteArrayView rest = QByteArrayView(m_buffer).sliced(index);
    const int n = FrameInterpreter::frameLength(m_template, rest);
    if (n == 0)
        return {Candidate::NeedMore, 0};
    if (n < 0)
        return {Candidate::Invalid, 0};
    if (n > rest.size())
        return {Candidate::NeedMore, n};
    const bool valid = candidateStatus(index, n) == FrameStatus::Ok;
    return {valid ? Candidate::Valid : Candidate::Damaged, n};
}

// The head's candidate, found once for each start: a damaged head stays damaged and a head
// of known length needs that many bytes before its answer can change. A start already found
// to be no frame while it was a later candidate is not checked again.
FrameSplitter::Candidate FrameSplitter::headCandidate()
{
    if (m_headStart == m_bufferStart &&
        (m_head.kind == Candidate::Damaged ||
         (m_head.kind == Candidate::NeedMore && m_head.length > m_buffer.size())))
        return m_head;
    if (m_verdicts.front() == kInvalid)
        m_head = {Candidate::Invalid, 0};
    else if (m_verdicts.front() == kDamaged)
        m_head = {Candidate::Damaged, FrameInterpreter::frameLength(m_template, m_buffer)};
    else
        m_head = candidateAt(0);
    m_headStart = m_bufferStart;
    return m_head;
}

bool FrameSplitter::mayCutShort(qint64 index, int length, bool final) const
{
    // A checksum of 16 bits or more rarely matches by chance; a narrower one needs more proof.
    if (FrameInterpreter::checksumWidthBits(m_template.checksum) >= 16)
        return true;
    const qint64 end = index + length;
    if (end == m_buffer.size())
        return final;
    const QByteArray &header = m_template.header;
    return end + header.size() <= m_buffer.size() &&
           QByteArrayView(m_buffer).sliced(end, header.size()) == header;
}

void FrameSplitter::parseHeaderMode(bool final, QList<Piece> *out)
{
    const QByteArray &header = m_template.header;
    for (;;) {
        if (m_buffer.isEmpty())
            break;
        // The head found for this buffer start is still there: its bytes never change.
        const qsizetype k = m_headStart == m_bufferStart ? 0 : m_buffer.indexOf(header);
        if (k < 0) {
            if (final) {
                toGarbage(int(m_buffer.size()), out);
            } else {
                // The tail may be the start of a header.
                const qsizetype keep = qMin<qsizetype>(header.size() - 1, m_buffer.size());
                toGarbage(int(m_buffer.size() - keep), out);
            }
            break;
        }
        if (k > 0) {
            toGarbage(int(k), out);
            continue;
        }
        const Candidate c = headCandidate();
        if (c.kind == Candidate::Invalid) {
            toGarbage(1, out); // the header byte is noise
            continue;
        }
        if (c.kind == Candidate::Valid) {
            emitGarbage(true, out);
            const qint64 start = m_bufferStart;
            emitPiece(start, takeFromBuffer(c.length), FrameStatus::Ok, out);
            continue;
        }

        // The head is undecided: a later valid frame may take its place.
        if (m_scanStart != m_bufferStart) {
            m_scanStart = m_bufferStart;
            m_scanFrom = 1;
            clearWaiting();
            m_pendingHeadKind = c.kind;
        }
        const qint64 size = m_buffer.size();
        const qint64 limit = c.kind == Candidate::Damaged ? c.length : size;
        constexpr qint64 kNever = std::numeric_limits<qint64>::max();
        // A later candidate's answer: it wins (-2), it is no frame (-1), or it waits until the
        // buffer holds the returned size. Waiting frames that are whole but unproven change
        // their answer when the head turns damaged or the stream ends, not by size alone.
        // A start that is no frame stays none whatever the head: its verdict is kept, so that a
        // new head does not check the same candidates again.
        auto tryIndex = [&](qint64 i) -> qint64 {
            quint8 &verdict = m_verdicts[size_t(i)];
            if (verdict != kUnknown)
                return -1;
            const QByteArrayView rest = QByteArrayView(m_buffer).sliced(i);
            const int n = FrameInterpreter::frameLength(m_template, rest);
            if (n < 0) {
                verdict = kInvalid;
                return -1;
            }
            if (n == 0)
                return size + 1;
            if (n > rest.size())
                return i + n;
            if (candidateStatus(i, n) != FrameStatus::Ok) {
                verdict = kDamaged;
                return -1;
            }
            if (c.kind == Candidate::Damaged || mayCutShort(i, n, final))
                return -2;
            const qint64 end = i + n;
            if (end == size)
                return size + 1;
            return end + header.size() > size ? end + header.size() : kNever;
        };
        qint64 winner = -1;
        // Every candidate whose answer may have changed, tried in the order of the stream,
        // so that the earliest winner wins as when all are tried.
        const bool tryAll = final || c.kind != m_pendingHeadKind;
        m_pendingHeadKind = c.kind;
        takeDue(size, tryAll, &m_due);
        for (const qint64 i : m_due) {
            if (i >= limit)
                continue; // past a damaged head's end: no longer its rival
            const qint64 need = tryIndex(i);
            if (need == -2) {
                winner = i;
                break;
            }
            if (need >= 0)
                wait(need, i);
        }
        if (!header.isEmpty()) {
            qint64 from = m_scanFrom;
            while (winner < 0) {
                const qsizetype h = m_buffer.indexOf(header, from);
                if (h < 0 || h >= limit)
                    break;
                if (h > 0) {
                    const qint64 need = tryIndex(h);
                    if (need == -2)
                        winner = h;
                    else if (need >= 0)
                        wait(need, h);
                }
                from = h + 1;
            }
        }
        if (winner >= 0) {
            toGarbage(int(winner), out);
            continue;
        }
        // Every header starting before the limit and lying wholly in the buffer was seen.
        m_scanFrom =
            std::max({std::min(limit, qint64(size - header.size() + 1)), m_scanFrom, qint64(1)});
        if (c.kind == Candidate::NeedMore) {
            if (final) {
                emitGarbage(true, out);
                const qint64 start = m_bufferStart;
                emitPiece(start, takeFromBuffer(int(m_buffer.size())), FrameStatus::Incomplete,
                          out);
            }
            break;
        }
        if (!final && m_waitingCount > 0)
            break; // a later frame may still complete
        emitGarbage(true, out);
        const qint64 start = m_bufferStart;
        const QByteArray frame = takeFromBuffer(c.length);
        emitPiece(start, frame, frameStatus(frame), out);
    }
    if (final)
        emitGarbage(true, out);
}

QByteArray FrameSplitter::takeFromBuffer(int count)
{
    const QByteArray taken = m_buffer.left(count);
    m_buffer.remove(0, count);
    m_verdicts.erase(m_verdicts.begin(), m_verdicts.begin() + count);
    if (m_sumChecksum)
        m_sums.erase(m_sums.begin(), m_sums.begin() + count);
    m_bufferStart += count;
    return taken;
}

void FrameSplitter::toGarbage(int count, QList<Piece> *out)
{
    if (count <= 0)
        return;
    if (m_garbage.isEmpty())
        m_garbageStart = m_bufferStart;
    m_garbage.append(takeFromBuffer(count));
    emitGarbage(false, out);
}

void FrameSplitter::emitGarbage(bool all, QList<Piece> *out)
{
    while (m_garbage.size() >= kGarbageRun || (all && !m_garbage.isEmpty())) {
        const int count = int(qMin<qsizetype>(kGarbageRun, m_garbage.size()));
        emitPiece(m_garbageStart, m_garbage.left(count), FrameStatus::Unrecognized, out);
        m_garbage.remove(0, count);
        m_garbageStart += count;
    }
}

void FrameSplitter::emitPiece(qint64 streamOffset, const QByteArray &bytes, FrameStatus status,
                              QList<Piece> *out)
{
    Piece piece;
    piece.bytes = bytes;
    piece.status = status;
    if (const Chunk *chunk = chunkAt(streamOffset)) {
        piece.ms = chunk->ms;
        piece.time = chunk->time;
    }
    out->append(piece);
}

void FrameSplitter::emitUnrecognized(qint64 streamOffset, const QByteArray &bytes,
                                     QList<Piece> *out)
{
    for (qsizetype at = 0; at < bytes.size(); at += kGarbageRun)
        emitPiece(streamOffset + at, bytes.mid(at, kGarbageRun), FrameStatus::Unrecognized, out);
}

void FrameSplitter::evaluateFramed(const QByteArray &frame, QList<Piece> *out)
{
    qint64 offset = m_framedOffset;
    m_framedOffset += frame.size();
    QByteArray body = frame;
    const QByteArray &header = m_template.header;
    if (!header.isEmpty()) {
        const qsizetype k = body.indexOf(header);
        if (k < 0) {
            emitUnrecognized(offset, body, out);
            return;
        }
        if (k > 0) {
            emitUnrecognized(offset, body.left(k), out);
            body.remove(0, k);
            offset += k;
        }
    }
    const bool cutAtLimit = frame.size() >= m_template.maxFrameBytes;
    FrameStatus status;
    if (m_template.framing == FramingKind::Delimiter && !body.endsWith(m_template.delimiter))
        status = cutAtLimit ? FrameStatus::Malformed : FrameStatus::Incomplete;
    else if (m_template.framing == FramingKind::IdleGap && cutAtLimit)
        status = FrameStatus::Malformed;
    else
        status = frameStatus(body);
    emitPiece(offset, body, status, out);
}

void FrameSplitter::flushFramer(QList<Piece> *out)
{
    for (const QByteArray &frame : m_framer.flush())
        evaluateFramed(frame, out);
}

void FrameSplitter::prune()
{
    qint64 oldest = headerFraming() ? m_bufferStart : m_framedOffset;
    if (!m_garbage.isEmpty())
        oldest = qMin(oldest, m_garbageStart);
    qsizetype drop = 0;
    while (m_chunks.size() - drop >= 2 && m_chunks.at(drop + 1).start <= oldest)
        ++drop;
    m_chunks.remove(0, drop);
}

const FrameSplitter::Chunk *FrameSplitter::chunkAt(qint64 streamOffset) const
{
    for (qsizetype i = m_chunks.size() - 1; i >= 0; --i) {
        if (m_chunks.at(i).start <= streamOffset)
            return &m_chunks.at(i);
    }
    return nullptr;
}

TemplateStreamDecoder::TemplateStreamDecoder(const FrameTemplate &frameTemplate)
    : m_template(frameTemplate)
{}

TemplateStreamDecoder::~TemplateStreamDecoder() = default;

void TemplateStreamDecoder::ingest(FrameDirection direction, const QString &peer,
                                   QByteArrayView bytes, qint64 nowMs, const QDateTime &time,
                                   DecodeOutput *out)
{
    if (bytes.isEmpty())
        return;
    const Key key(direction, peer);
    auto it = m_streams.try_emplace(key, m_template).first;
    append(key, it->second.ingest(bytes, nowMs, time), out);
    if (it->second.idle())
        m_streams.erase(it);
}

void TemplateStreamDecoder::tick(qint64 nowMs, DecodeOutput *out)
{
    for (auto it = m_streams.begin(); it != m_streams.end();) {
        append(it->first, it->second.tick(nowMs), out);
        if (it->second.idle())
            it = m_streams.erase(it);
        else
            ++it;
    }
}

int TemplateStreamDecoder::nextTimeoutMs(qint64 nowMs) const
{
    int best = -1;
    for (const auto &entry : m_streams) {
        if (entry.second.idle())
            continue;
        const int wait = entry.second.nextTimeoutMs(nowMs);
        if (wait >= 0 && (best < 0 || wait < best))
            best = wait;
    }
    return best;
}

void TemplateStreamDecoder::flush(DecodeOutput *out)
{
    for (auto &entry : m_streams)
        append(entry.first, entry.second.flush(), out);
    m_streams.clear();
}

void TemplateStreamDecoder::reset()
{
    m_streams.clear();
}

QList<DecodedField> TemplateStreamDecoder::explain(const DecodedFrame &frame) const
{
    if (frame.status == FrameStatus::Unrecognized)
        return {dataField(tr("Data"), frame.raw)};
    return FrameInterpreter::explain(m_template, frame.raw);
}

void TemplateStreamDecoder::append(const Key &key, const QList<FrameSplitter::Piece> &pieces,
                                   DecodeOutput *out)
{
    for (const FrameSplitter::Piece &piece : pieces) {
        DecodedFrame frame;
        frame.seq = ++m_nextSeq;
        frame.time = piece.time;
        frame.ms = piece.ms;
        frame.direction = key.first;
        frame.peer = key.second;
        frame.raw = piece.bytes;
        frame.status = piece.status;
        const int n = int(piece.bytes.size());
        if (piece.status == FrameStatus::Unrecognized) {
            frame.summary = n == 1 ? tr("1 unrecognized byte") : tr("%1 unrecognized bytes").arg(n);
        } else {
            frame.summary = FrameInterpreter::summary(m_template, piece.bytes);
            if (frame.summary.isEmpty())
                frame.summary = tr("%1 bytes").arg(n);
        }
        out->frames.append(frame);
    }
}
