#include "decode/modbus_stream_decoder.h"

#include "decode/modbus_codec.h"
#include "decode/modbus_decoder.h"

#include <limits>

namespace {

constexpr int kGarbageRun = 256;
constexpr int kMaxRtuFrame = 256;
constexpr int kMaxAsciiFrame = 513; // ":" + 255 bytes as 510 hex digits + CR LF
constexpr qint64 kRuledOut = std::numeric_limits<qint64>::max();
// Peers whose directions are remembered at once.
constexpr size_t kMaxPeers = 1024;

quint8 at(QByteArrayView bytes, qsizetype i)
{
    return quint8(bytes[i]);
}

quint16 be16(QByteArrayView bytes, qsizetype i)
{
    return ModbusDecoder::readBe16(bytes, i);
}

QString hex16(quint16 value)
{
    return ModbusDecoder::hex16(value);
}

QString hex8(quint8 value)
{
    return ModbusDecoder::hex8(value);
}

struct RtuCandidates
{
    int lengths[2] = {0, 0};
    int count = 0;
    bool uncertain = false;
    bool needMore = false;
    // The rule that fits the direction first: its length is lengths[0] (Known), needs more
    // bytes (Unknown), or it predicts no frame (None).
    enum class Preferred { Known, Unknown, None };
    Preferred preferred = Preferred::None;

    bool contains(int length) const
    {
        for (int i = 0; i < count; ++i) {
            if (lengths[i] == length)
                return true;
        }
        return false;
    }

    bool longerThan(int n) const
    {
        for (int i = 0; i < count; ++i) {
            if (lengths[i] > n)
                return true;
        }
        return false;
    }
};

// The frame lengths the first bytes predict, the rule that fits the direction first: what the
// program sends is usually a request, what it receives a response.
RtuCandidates rtuCandidates(QByteArrayView bytes, FrameDirection direction)
{
    RtuCandidates c;
    if (bytes.size() < 2) {
        c.needMore = true;
        return c;
    }
    const quint8 function = at(bytes, 1);
    if (function & 0x80) {
        c.lengths[0] = 5;
        c.count = 1;
        return c;
    }
    const int request = ModbusDecoder::rtuRequestLength(bytes);
    const int response = ModbusDecoder::rtuResponseLength(bytes);
    const int rules[2] = {direction == FrameDirection::Tx ? request : response,
                          direction == FrameDirection::Tx ? response : request};
    if (rules[0] >= 4 && rules[0] <= kMaxRtuFrame)
        c.preferred = RtuCandidates::Preferred::Known;
    else if (rules[0] == 0)
        c.preferred = RtuCandidates::Preferred::Unknown;
    for (const int length : rules) {
        if (length >= 4 && length <= kMaxRtuFrame) {
            if (c.count == 0 || length != c.lengths[0])
                c.lengths[c.count++] = length;
        } else if (length == 0) {
            c.needMore = true;
        } else if (length == -1) {
            c.uncertain = true;
        }
    }
    if (ModbusDecoder::lengthUncertain(function))
        c.uncertain = true;
    return c;
}

// Whether the frame of the rule that fits the direction first may still prove valid, where
// the other rule's candidate k already fits: its length is not known yet, or longer than the
// bytes present. The bytes taken at once would be cut by that rule where it fits, so a cut
// made as they come waits for it. A valid frame followed by one or two 00 bytes stays valid
// with them, and with no other one or two bytes (a 16-bit CRC), so a difference of up to
// two bytes is ruled out as soon as one of them is not 00.
bool preferredMayFit(QByteArrayView b, const RtuCandidates &c, int k)
{
    if (c.preferred == RtuCandidates::Preferred::Unknown)
        return true;
    if (c.preferred != RtuCandidates::Preferred::Known || k == 0 || c.lengths[0] <= b.size())
        return false;
    if (c.lengths[0] - c.lengths[k] > 2)
        return true;
    for (qsizetype i = c.lengths[k]; i < b.size(); ++i) {
        if (at(b, i) != 0)
            return false;
    }
    return true;
}

bool plausibleStart(QByteArrayView bytes, qsizetype p)
{
    return p + 1 < bytes.size() && at(bytes, p) <= 247 &&
           ModbusDecoder::knownFunction(at(bytes, p + 1));
}

bool crcAt(QByteArrayView bytes, qsizetype p, int length)
{
    return ModbusDecoder::rtuCrcValid(bytes.sliced(p, length));
}

// Where the earliest valid frame that starts after the head ends, if it ends before
// `before` (the end of the head's frame) at a point where bytes coming one by one would have
// looked for it: not while an uncertain head waits for its predicted length. Bytes taken at
// once are cut as those would be, so such a frame goes before the head. -1 when none.
int laterFrameEnd(QByteArrayView b, FrameDirection direction, const RtuCandidates &head,
                  bool aligned, int before, int scanLimit)
{
    int best = -1;
    const int last = qMin(qMin(before - 1, int(b.size()) - 1), scanLimit);
    for (int p = 1; p <= last && (best < 0 || p + 4 < best); ++p) {
        if (!plausibleStart(b, p))
            continue;
        const RtuCandidates c = rtuCandidates(b.sliced(p), direction);
        for (int k = 0; k < c.count; ++k) {
            const int end = p + c.lengths[k];
            if (end >= before || (best >= 0 && end >= best) || !crcAt(b, p, c.lengths[k]))
                continue;
            if (head.uncertain && aligned && end >= 4 && head.longerThan(end))
                continue;
            best = end;
        }
    }
    return best;
}

enum class Follower { Fits, Open, None };

// Whether a frame starts at p of b: one of its candidate lengths fits with a valid CRC
// (Fits), more bytes may still make one fit (Open), or none ever can (None).
Follower followerAt(QByteArrayView b, qsizetype p, FrameDirection direction)
{
    if (p + 1 >= b.size())
        return Follower::Open;
    if (!plausibleStart(b, p))
        return Follower::None;
    const RtuCandidates c = rtuCandidates(b.sliced(p), direction);
    bool open = c.needMore;
    for (int k = 0; k < c.count; ++k) {
        const int length = c.lengths[k];
        if (b.size() - p < length)
            open = true;
        else if (crcAt(b, p, length))
            return Follower::Fits;
    }
    return open ? Follower::Open : Follower::None;
}

// With CRC-16/MODBUS a valid frame followed by a 00 is also valid with that 00 (and a valid
// frame ending in 00 is valid without it), so for a function whose length varies the CRC
// cannot tell a frame ending in 00 from a shorter one followed by a broadcast, whose first
// byte is 00. What follows decides.

// Where a frame ends that the CRC search found valid at `length` bytes, or 0 to wait for
// more bytes. Nothing predicts the length, so the cut waits for the byte after the hit: a
// frame right after a following 00 keeps the 00 with the hit, one right at the 00 leaves it,
// and while the bytes after the 00 may still form either the cut waits. When neither can,
// the 00 belongs to the hit. Deciding in this order gives the same cut whether the bytes
// came at once or one by one.
int searchHit(QByteArrayView b, int length, FrameDirection direction, bool final)
{
    if (length >= kMaxRtuFrame)
        return length;
    if (b.size() == length)
        return final ? length : 0;
    if (at(b, length) != 0 || !crcAt(b, 0, length + 1))
        return length;
    const Follower after = followerAt(b, length + 1, direction);
    if (after == Follower::Fits)
        return length + 1;
    if (after == Follower::Open && !final)
        return 0;
    const Follower broadcast = followerAt(b, length, direction);
    if (broadcast == Follower::Fits)
        return length;
    if (broadcast == Follower::Open && !final)
        return 0;
    return length + 1;
}

// Where a frame ends whose predicted `length` (of a function whose length varies) has a
// valid CRC. The prediction holds unless the bytes present show a frame right after the
// length one byte longer or shorter instead; the cut never waits, so an ordinary request of
// the predicted length is cut (and paired) as soon as it is in.
int predictedHit(QByteArrayView b, int length, FrameDirection direction)
{
    if (followerAt(b, length, direction) == Follower::Fits)
        return length;
    if (length < kMaxRtuFrame && b.size() > length && at(b, length) == 0 &&
        crcAt(b, 0, length + 1) && followerAt(b, length + 1, direction) == Follower::Fits)
        return length + 1;
    if (length > 4 && at(b, length - 1) == 0 && crcAt(b, 0, length - 1) &&
        followerAt(b, length - 1, direction) == Follower::Fits)
        return length - 1;
    return length;
}

ModbusStreamDecoder::Options bounded(ModbusStreamDecoder::Options options)
{
    options.silenceGapMs = qMax(options.silenceGapMs, 1);
    options.pairWindowMs = qMax(options.pairWindowMs, 1);
    options.maxPending = qMax(options.maxPending, 1);
    options.maxBuffer = qMax(options.maxBuffer, kMaxAsciiFrame);
    options.resyncScan = qMax(options.resyncScan, 1);
    return options;
}

qint32 clampLatency(qint64 ms)
{
    return qint32(qBound<qint64>(0, ms, qint64(std::numeric_limits<qint32>::max())));
}

} // namespace

ModbusStreamDecoder::ModbusStreamDecoder(Variant variant) : ModbusStreamDecoder(variant, Options())
{}

ModbusStreamDecoder::ModbusStreamDecoder(Variant variant, Options options)
    : m_variant(variant), m_options(bounded(options))
{}

void ModbusStreamDecoder::ingest(FrameDirection direction, const QString &peer,
                                 QByteArrayView bytes, qint64 nowMs, const QDateTime &time,
                                 DecodeOutput *out)
{
    if (bytes.isEmpty())
        return;
    const Key key(direction, peer);
    auto seen = m_directions.find(peer);
    if (seen == m_directions.end()) {
        // Bounded like the streams of a server's many clients: the oldest knowledge goes.
        if (m_directions.size() >= kMaxPeers)
            m_directions.clear();
        seen = m_directions.emplace(peer, quint8(0)).first;
    }
    seen->second |= quint8(1u << quint8(direction));
    auto it = m_streams.try_emplace(key).first;
    Stream &stream = it->second;
    // Silence ended whatever was pending: the new bytes start afresh.
    if ((!stream.bytes.isEmpty() || !stream.garbage.isEmpty()) &&
        nowMs - stream.lastMs >= m_options.silenceGapMs)
        parse(key, stream, true, out);
    stream.chunks.append(Chunk{stream.bytes.size(), nowMs, time});
    stream.bytes.append(bytes.data(), bytes.size());
    stream.lastMs = nowMs;
    parse(key, stream, false, out);
    if (stream.bytes.isEmpty() && stream.garbage.isEmpty() && stream.aligned)
        m_streams.erase(it);
}

void ModbusStreamDecoder::tick(qint64 nowMs, DecodeOutput *out)
{
    for (auto it = m_streams.begin(); it != m_streams.end();) {
        Stream &stream = it->second;
        if (nowMs - stream.lastMs >= m_options.silenceGapMs)
            parse(it->first, stream, true, out);
        if (stream.bytes.isEmpty() && stream.garbage.isEmpty() && stream.aligned)
            it = m_streams.erase(it);
        else
            ++it;
    }
    expirePending(nowMs);
}

int ModbusStreamDecoder::nextTimeoutMs(qint64 nowMs) const
{
    qint64 deadline = kRuledOut;
    for (const auto &entry : m_streams)
        deadline = qMin(deadline, entry.second.lastMs + m_options.silenceGapMs);
    for (const Pending &pending : m_pending)
        deadline = qMin(deadline, pending.ms + m_options.pairWindowMs + 1);
    if (deadline == kRuledOut)
        return -1;
    return int(qBound<qint64>(0, deadline - nowMs, qint64(std::numeric_limits<int>::max())));
}

void ModbusStreamDecoder::flush(DecodeOutput *out)
{
    for (auto &entry : m_streams)
        parse(entry.first, entry.second, true, out);
    m_streams.clear();
}

void ModbusStreamDecoder::reset()
{
    m_streams.clear();
    m_pending.clear();
    m_directions.clear();
}

ModbusStreamDecoder::Step ModbusStreamDecoder::step(Stream &stream, FrameDirection direction,
                                                    bool final)
{
    switch (m_variant) {
    case Variant::Rtu:
        return stepRtu(stream, direction, final);
    case Variant::Ascii:
        return stepAscii(stream);
    case Variant::Tcp:
        break;
    }
    return stepTcp(stream);
}

ModbusStreamDecoder::Step ModbusStreamDecoder::stepRtu(Stream &stream, FrameDirection direction,
                                                       bool final)
{
    const QByteArrayView b(stream.bytes);
    const int n = int(b.size());
    if (n < 2)
        return {};
    const bool headKnown = at(b, 0) <= 247 && ModbusDecoder::knownFunction(at(b, 1));
    const RtuCandidates head = rtuCandidates(b, direction);
    const FrameStatus headStatus = (at(b, 1) & 0x80) ? FrameStatus::Exception : FrameStatus::Ok;

    if (!headKnown && !(stream.aligned && at(b, 0) <= 247)) {
        // Skip to the next plausible start; the last byte stays, it may begin a frame.
        int i = 1;
        while (i <= n - 2 && !plausibleStart(b, i))
            ++i;
        return {Step::Garbage, qMin(i, n - 1), FrameStatus::Unrecognized};
    }

    for (int k = 0; k < head.count; ++k) {
        const int length = head.lengths[k];
        if (n >= length && crcAt(b, 0, length)) {
            if (!final && preferredMayFit(b, head, k))
                return {};
            if (laterFrameEnd(b, direction, head, stream.aligned, length, m_options.resyncScan) >=
                0)
                break; // an earlier frame inside the head, as byte by byte
            const int cut = head.uncertain ? predictedHit(b, length, direction) : length;
            return {Step::Frame, cut, headStatus};
        }
    }
    if (head.uncertain && stream.aligned && n >= 4) {
        // A predicted length still on its way is awaited first: a shorter valid CRC inside
        // it may be a prefix of the frame.
        if (!final && head.longerThan(n))
            return {};
        // CRC search over every length, the CRC carried forward one byte at a time.
        quint16 crc = ModbusDecoder::crcUpdate(0xFFFF, b.first(2));
        const int top = qMin(n, kMaxRtuFrame);
        for (int length = 4; length <= top; ++length) {
            if (crc == quint16(at(b, length - 1) * 256 + at(b, length - 2))) {
                if (laterFrameEnd(b, direction, head, stream.aligned, length,
                                  m_options.resyncScan) >= 0)
                    break; // an earlier frame inside the head, as byte by byte
                const int cut = searchHit(b, length, direction, final);
                if (cut == 0)
                    return {};
                return {Step::Frame, cut, headStatus};
            }
            crc = ModbusDecoder::crcUpdate(crc, b.sliced(length - 2, 1));
        }
    }

    // Resynchronise: look ahead for the next start that carries a valid frame.
    const int last = qMin(n - 1, m_options.resyncScan);
    const qint64 end = stream.consumed + n;
    int first = int(qMax<qint64>(stream.scanFrom, 1));
    bool allRuledOut = true;
    if (end < stream.nextRetry && stream.examinedTo >= stream.consumed) {
        // Nothing examined before the resume point can have changed. scanFrom stops at a
        // start that is not ruled out, so the skipped starts are all ruled out only when
        // scanFrom lies beyond them.
        const qint64 resume = qMin(stream.examinedTo + 1, stream.dueFrom) - stream.consumed;
        first = int(qMax<qint64>(first, resume));
        allRuledOut = stream.scanFrom >= first;
    } else {
        stream.nextRetry = kRuledOut;
    }
    stream.dueFrom = kRuledOut;
    // The later frame that ends first wins (the one that starts first of those), as it
    // would when the bytes come one by one.
    int found = -1;
    int foundEnd = 0;
    for (int p = first; p <= last && (found < 0 || p + 4 < foundEnd); ++p) {
        const qint64 absolute = stream.consumed + p;
        while (stream.retryBase + qint64(stream.retryAt.size()) <= absolute)
            stream.retryAt.push_back(0);
        qint64 &retry = stream.retryAt[size_t(absolute - stream.retryBase)];
        if (retry <= end) {
            if (p + 1 >= n) {
                retry = end + 1;
            } else if (!plausibleStart(b, p)) {
                retry = kRuledOut;
            } else {
                const QByteArrayView rest = b.sliced(p);
                const RtuCandidates c = rtuCandidates(rest, direction);
                qint64 shortest = kRuledOut;
                bool fits = false;
                for (int k = 0; k < c.count; ++k) {
                    const int length = c.lengths[k];
                    if (rest.size() >= length) {
                        if (crcAt(b, p, length) && (found < 0 || p + length < foundEnd)) {
                            found = p;
                            foundEnd = p + length;
                            fits = true;
                        }
                    } else {
                        shortest = qMin<qint64>(shortest, absolute + length);
                    }
                }
                if (fits) {
                    allRuledOut = false;
                    continue;
                }
                retry = c.needMore ? end + 1 : shortest;
            }
        }
        if (retry != kRuledOut) {
            allRuledOut = false;
            if (retry <= end + 1)
                stream.dueFrom = qMin(stream.dueFrom, absolute);
            else
                stream.nextRetry = qMin(stream.nextRetry, retry);
        }
        if (allRuledOut)
            stream.scanFrom = p + 1;
        stream.examinedTo = stream.consumed + p;
    }
    if (found >= 0) {
        if (headKnown && head.count >= 1 && head.contains(found))
            return {Step::Frame, found, FrameStatus::ChecksumError};
        return {Step::Garbage, found, FrameStatus::Unrecognized};
    }
    // 64-bit: resyncScan has no upper bound, and the sum must not overflow.
    if (n < qint64(m_options.resyncScan) + kGarbageRun)
        return {};
    return {Step::Garbage, last + 1, FrameStatus::Unrecognized};
}

ModbusStreamDecoder::Step ModbusStreamDecoder::stepAscii(Stream &stream) const
{
    const QByteArrayView b(stream.bytes);
    const int n = int(b.size());
    const int colon = int(b.indexOf(':'));
    if (colon < 0)
        return {Step::Garbage, n, FrameStatus::Unrecognized};
    if (colon > 0)
        return {Step::Garbage, colon, FrameStatus::Unrecognized};
    // A frame ends within its longest length, so a step looks no further than that: one
    // large read full of ":" (or a text log) is cut in steps of bounded cost, and the cut
    // is the same whether the bytes came at once or one by one. The next ":" is found
    // first; a CR LF counts only before it. Searches resume where the last wait left off
    // (a CR may have been the last byte).
    const qsizetype from = stream.textScanned;
    const QByteArrayView window = b.first(qMin(n, kMaxAsciiFrame));
    const int k2 = int(window.indexOf(':', qMax<qsizetype>(from, 1)));
    const QByteArrayView text = k2 >= 0 ? window.first(k2) : window;
    const int e = int(text.indexOf(QByteArrayView("\r\n"), qMax<qsizetype>(from - 1, 0)));
    if (e < 0) {
        if (k2 >= 0)
            return {Step::Frame, k2, FrameStatus::Malformed}; // a new frame began first
        stream.textScanned = n;
        if (n < kMaxAsciiFrame)
            return {};
        return {Step::Frame, kMaxAsciiFrame, FrameStatus::Malformed};
    }
    const int length = e + 2;
    const ModbusDecoder::AsciiFrame frame = ModbusDecoder::parseAsciiFrame(b.first(length));
    if (!frame.valid)
        return {Step::Frame, length, FrameStatus::Malformed};
    if (!frame.lrcValid)
        return {Step::Frame, length, FrameStatus::ChecksumError};
    const bool exception = frame.bytes.size() >= 2 && (quint8(frame.bytes[1]) & 0x80);
    return {Step::Frame, length, exception ? FrameStatus::Exception : FrameStatus::Ok};
}

ModbusStreamDecoder::Step ModbusStreamDecoder::stepTcp(const Stream &stream) const
{
    const QByteArrayView b(stream.bytes);
    const int n = int(b.size());
    ModbusDecoder::MbapHeader header;
    const int parsed = ModbusDecoder::parseMbapHeader(b, &header);
    if (parsed == 0)
        return {};
    if (parsed == 1)
        return {Step::Garbage, 1, FrameStatus::Unrecognized};
    if (!stream.aligned && n >= 8 && !ModbusDecoder::knownFunction(at(b, 7)))
        return {Step::Garbage, 1, FrameStatus::Unrecognized};
    if (stream.aligned || n >= 8) {
        const int length = header.length + 6;
        if (length <= n) {
            const quint8 function = at(b, 7);
            const FrameStatus status = function == 0       ? FrameStatus::Malformed
                                       : (function & 0x80) ? FrameStatus::Exception
                                                           : FrameStatus::Ok;
            return {Step::Frame, length, status};
        }
    }
    return {};
}

ModbusStreamDecoder::Step ModbusStreamDecoder::flushStep(const Stream &stream,
                                                         FrameDirection direction) const
{
    const QByteArrayView b(stream.bytes);
    const int n = int(b.size());
    const Step garbageByte{Step::Garbage, 1, FrameStatus::Unrecognized};
    const Step incomplete{Step::Frame, n, FrameStatus::Incomplete};
    switch (m_variant) {
    case Variant::Ascii:
        if (at(b, 0) == ':')
            return incomplete;
        return {Step::Garbage, n, FrameStatus::Unrecognized};
    case Variant::Tcp: {
        const int parsed = ModbusDecoder::parseMbapHeader(b, nullptr);
        if (parsed == 1)
            return garbageByte;
        if (parsed == 2)
            return (stream.aligned || (n >= 8 && ModbusDecoder::knownFunction(at(b, 7))))
                       ? incomplete
                       : garbageByte;
        return stream.aligned ? incomplete : garbageByte;
    }
    case Variant::Rtu:
        break;
    }
    if (!stream.aligned || n < 2 || at(b, 0) > 247 || n > kMaxRtuFrame ||
        !ModbusDecoder::knownFunction(at(b, 1)))
        return garbageByte;
    const RtuCandidates c = rtuCandidates(b, direction);
    if (c.contains(n))
        return {Step::Frame, n, FrameStatus::ChecksumError};
    if (c.needMore || c.uncertain || c.longerThan(n))
        return incomplete;
    return garbageByte;
}

void ModbusStreamDecoder::parse(const Key &key, Stream &stream, bool final, DecodeOutput *out)
{
    while (!stream.bytes.isEmpty()) {
        Step next = step(stream, key.first, final);
        if (next.action == Step::Wait) {
            const qsizetype excess = stream.bytes.size() - m_options.maxBuffer;
            if (excess > 0) {
                moveToGarbage(key, stream, int(excess), out);
                continue;
            }
            if (!final)
                return;
            next = flushStep(stream, key.first);
        }
        apply(key, stream, next, out);
    }
    if (final) {
        emitGarbage(key, stream, true, out);
        stream.aligned = true;
    }
}

void ModbusStreamDecoder::apply(const Key &key, Stream &stream, Step step, DecodeOutput *out)
{
    const int length = qBound(1, step.length, int(stream.bytes.size()));
    if (step.action == Step::Frame)
        emitFrame(key, stream, length, step.status, out);
    else
        moveToGarbage(key, stream, length, out);
}

DecodedFrame ModbusStreamDecoder::newFrame(const Key &key, const Chunk &first,
                                           const QByteArray &raw, FrameStatus status)
{
    DecodedFrame frame;
    frame.seq = ++m_counter;
    frame.time = first.time;
    frame.ms = first.ms;
    frame.direction = key.first;
    frame.peer = key.second;
    frame.raw = raw;
    frame.status = status;
    return frame;
}

void ModbusStreamDecoder::emitFrame(const Key &key, Stream &stream, int length, FrameStatus status,
                                    DecodeOutput *out)
{
    // Unrecognized bytes always come out before the frame that follows them.
    emitGarbage(key, stream, true, out);
    DecodedFrame frame = newFrame(key, stream.chunks.first(), stream.bytes.left(length), status);
    consume(stream, length);
    stream.aligned = true;
    classify(&frame, out);
    out->frames.append(frame);
}

void ModbusStreamDecoder::moveToGarbage(const Key &key, Stream &stream, int length,
                                        DecodeOutput *out)
{
    if (stream.garbage.isEmpty())
        stream.garbageChunks.clear();
    const qsizetype before = stream.garbage.size();
    for (const Chunk &chunk : std::as_const(stream.chunks)) {
        if (chunk.offset >= length)
            break;
        if (!stream.garbageChunks.isEmpty() && stream.garbageChunks.last().ms == chunk.ms &&
            stream.garbageChunks.last().time == chunk.time)
            continue;
        stream.garbageChunks.append(Chunk{chunk.offset + before, chunk.ms, chunk.time});
    }
    stream.garbage.append(stream.bytes.constData(), length);
    consume(stream, length);
    stream.aligned = false;
    emitGarbage(key, stream, false, out);
}

void ModbusStreamDecoder::emitGarbage(const Key &key, Stream &stream, bool forced,
                                      DecodeOutput *out)
{
    while (stream.garbage.size() >= kGarbageRun || (forced && !stream.garbage.isEmpty())) {
        const int count = int(qMin<qsizetype>(kGarbageRun, stream.garbage.size()));
        DecodedFrame frame = newFrame(key, stream.garbageChunks.first(), stream.garbage.left(count),
                                      FrameStatus::Unrecognized);
        stream.garbage.remove(0, count);
        shiftChunks(stream.garbageChunks, count);
        classify(&frame, out);
        out->frames.append(frame);
    }
}

void ModbusStreamDecoder::consume(Stream &stream, int length)
{
    stream.bytes.remove(0, length);
    shiftChunks(stream.chunks, length);
    stream.scanFrom = qMax<qint64>(stream.scanFrom - length, 1);
    if (stream.bytes.isEmpty())
        stream.chunks.clear();
    stream.consumed += length;
    stream.nextRetry = 0;
    stream.textScanned = 0;
    while (!stream.retryAt.empty() && stream.retryBase < stream.consumed) {
        stream.retryAt.pop_front();
        ++stream.retryBase;
    }
    if (stream.retryAt.empty())
        stream.retryBase = stream.consumed;
}

void ModbusStreamDecoder::shiftChunks(QList<Chunk> &chunks, qint64 k)
{
    qsizetype drop = 0;
    for (qsizetype i = 0; i < chunks.size(); ++i)
        chunks[i].offset -= k;
    while (chunks.size() - drop >= 2 && chunks[drop + 1].offset <= 0)
        ++drop;
    chunks.remove(0, drop);
    if (!chunks.isEmpty() && chunks.first().offset < 0)
        chunks.first().offset = 0;
}

void ModbusStreamDecoder::classify(DecodedFrame *frame, DecodeOutput *out)
{
    const QByteArray &raw = frame->raw;
    if (frame->status == FrameStatus::Unrecognized) {
        frame->summary = raw.size() == 1
                             ? ModbusDecoder::tr("1 unrecognized byte")
                             : ModbusDecoder::tr("%1 unrecognized bytes").arg(raw.size());
        return;
    }
    QByteArray unitAndPdu;
    quint16 transactionId = 0;
    switch (m_variant) {
    case Variant::Ascii: {
        const ModbusDecoder::AsciiFrame ascii = ModbusDecoder::parseAsciiFrame(raw);
        if (ascii.valid)
            unitAndPdu = ascii.bytes;
        break;
    }
    case Variant::Tcp:
        if (raw.size() >= 7) {
            unitAndPdu = raw.mid(6);
            transactionId = be16(raw, 0);
        }
        break;
    case Variant::Rtu:
        unitAndPdu =
            (frame->status != FrameStatus::Incomplete && raw.size() > 3) ? raw.chopped(2) : raw;
        break;
    }
    if (unitAndPdu.size() < 2) {
        frame->summary = frame->status == FrameStatus::Incomplete
                             ? ModbusDecoder::tr("Incomplete frame")
                             : ModbusDecoder::tr("Malformed frame");
        return;
    }
    const quint8 unit = quint8(unitAndPdu[0]);
    const QByteArrayView body = QByteArrayView(unitAndPdu).sliced(1);
    const quint8 function = at(body, 0);
    const int fit = ModbusDecoder::roleFit(body);

    bool isResponse = false;
    int found = -1;
    if (frame->status == FrameStatus::ChecksumError || frame->status == FrameStatus::Malformed ||
        frame->status == FrameStatus::Incomplete) {
        isResponse = fit == 2 || (function & 0x80);
    } else if (fit == 0) {
        frame->status = FrameStatus::Malformed;
    } else if (fit == 1) {
        isResponse = false;
    } else {
        found =
            findPending(frame->peer, frame->direction, unit, function, transactionId, frame->ms);
        isResponse = fit == 2 || found >= 0;
    }

    ModbusFrameInfo info = ModbusDecoder::describe(unit, body, isResponse);
    info.transactionId = transactionId;
    if (found >= 0) {
        const Pending request = m_pending.takeAt(found);
        info.hasRequest = true;
        info.requestFunction = request.function;
        info.requestStart = request.start;
        info.requestQuantity = request.quantity;
        frame->pairedSeq = request.seq;
        frame->latencyMs = clampLatency(frame->ms - request.ms);
        out->pairs.append(PairUpdate{request.seq, frame->seq, frame->latencyMs});
    }
    frame->modbus = info;
    frame->summary = ModbusDecoder::summary(info, body);
    // A broadcast over a serial line expects no answer; over TCP unit 0 is an ordinary unit.
    if (!isResponse && frame->status == FrameStatus::Ok && (m_variant == Variant::Tcp || unit != 0))
        addPending(*frame, body);
}

int ModbusStreamDecoder::findPending(const QString &peer, FrameDirection direction, quint8 unit,
                                     quint8 function, quint16 transactionId, qint64 nowMs) const
{
    const auto seen = m_directions.find(peer);
    const bool twoWay = seen != m_directions.end() && seen->second == 3;
    for (int i = 0; i < m_pending.size(); ++i) {
        const Pending &p = m_pending.at(i);
        if (!p.peer.isEmpty() && !peer.isEmpty() && p.peer != peer)
            continue;
        // A request sent again before its answer (a retry) is no answer to the first: what
        // the program sent never answers what it sent itself, and where a peer's traffic goes
        // both ways the answer comes back the other way. Only received one-way traffic (a
        // line listened to) carries both the same way.
        if (p.direction == direction && (direction == FrameDirection::Tx || twoWay))
            continue;
        if (p.unit != unit || p.function != (function & 0x7F))
            continue;
        if (m_variant == Variant::Tcp && p.transactionId != transactionId)
            continue;
        const qint64 age = nowMs - p.ms;
        if (age < 0 || age > m_options.pairWindowMs)
            continue;
        return i;
    }
    return -1;
}

void ModbusStreamDecoder::addPending(const DecodedFrame &request, QByteArrayView body)
{
    Pending p;
    p.peer = request.peer;
    p.direction = request.direction;
    p.unit = request.modbus.unit;
    p.function = request.modbus.function;
    p.transactionId = request.modbus.transactionId;
    p.seq = request.seq;
    p.ms = request.ms;
    switch (p.function) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 15:
    case 16:
    case 23:
        if (body.size() > 4) {
            p.start = be16(body, 1);
            p.quantity = be16(body, 3);
        }
        break;
    case 5:
    case 6:
    case 22:
        if (body.size() > 2) {
            p.start = be16(body, 1);
            p.quantity = 1;
        }
        break;
    default:
        break;
    }
    if (m_pending.size() >= m_options.maxPending)
        m_pending.removeFirst();
    m_pending.append(p);
}

void ModbusStreamDecoder::expirePending(qint64 nowMs)
{
    m_pending.removeIf([&](const Pending &p) { return nowMs - p.ms > m_options.pairWindowMs; });
}

QList<DecodedField> ModbusStreamDecoder::explain(const DecodedFrame &frame) const
{
    const QByteArray &raw = frame.raw;
    const int n = int(raw.size());
    const QList<DecodedField> data{dataField(ModbusDecoder::tr("Data"), raw)};
    if (frame.status == FrameStatus::Unrecognized || !frame.modbus.valid)
        return data;
    auto field = [](const QString &name, const QString &value, int offset, int length,
                    bool error = false) {
        return DecodedField{name, value, offset, length, 0, error};
    };
    auto checkText = [](const QString &stored, const QString &expected, bool ok) {
        return ok ? ModbusDecoder::tr("0x%1 OK").arg(stored)
                  : ModbusDecoder::tr("0x%1 (expected 0x%2)").arg(stored, expected);
    };
    QList<DecodedField> fields;
    switch (m_variant) {
    case Variant::Rtu: {
        if (n < 2)
            return data;
        fields.append(field(ModbusDecoder::tr("Slave"), QString::number(quint8(raw[0])), 0, 1));
        const bool hasCrc = frame.status != FrameStatus::Incomplete && n >= 4;
        const QByteArrayView pdu = QByteArrayView(raw).sliced(1, hasCrc ? n - 3 : n - 1);
        fields.append(ModbusDecoder::explainPdu(frame.modbus, pdu, 1));
        if (hasCrc) {
            const quint16 stored = ModbusDecoder::rtuStoredCrc(raw);
            const quint16 expected = ModbusCodec::crc16(raw.left(n - 2));
            fields.append(field(ModbusDecoder::tr("CRC"),
                                checkText(hex16(stored), hex16(expected), stored == expected),
                                n - 2, 2, stored != expected));
        }
        break;
    }
    case Variant::Ascii: {
        fields.append(field(ModbusDecoder::tr("Note"),
                            ModbusDecoder::tr("ASCII frame; offsets count the decoded bytes"), -1,
                            0));
        const ModbusDecoder::AsciiFrame ascii = ModbusDecoder::parseAsciiFrame(raw);
        if (!ascii.valid || ascii.bytes.size() < 2) {
            fields.append(
                field(ModbusDecoder::tr("Data"), QString::fromLatin1(raw).trimmed(), 0, n));
            break;
        }
        const int decoded = int(ascii.bytes.size());
        fields.append(
            field(ModbusDecoder::tr("Slave"), QString::number(quint8(ascii.bytes[0])), 0, 1));
        fields.append(
            ModbusDecoder::explainPdu(frame.modbus, QByteArrayView(ascii.bytes).sliced(1), 1));
        fields.append(
            field(ModbusDecoder::tr("LRC"),
                  checkText(hex8(ascii.storedLrc), hex8(ascii.computedLrc), ascii.lrcValid),
                  decoded, 1, !ascii.lrcValid));
        break;
    }
    case Variant::Tcp: {
        if (n < 8)
            return data;
        const int length = be16(raw, 4);
        fields.append(field(ModbusDecoder::tr("Transaction"), QString::number(be16(raw, 0)), 0, 2));
        fields.append(field(ModbusDecoder::tr("Protocol"), QString::number(be16(raw, 2)), 2, 2));
        fields.append(field(ModbusDecoder::tr("Length"), QString::number(length), 4, 2,
                            length + 6 != n && frame.status != FrameStatus::Incomplete));
        fields.append(field(ModbusDecoder::tr("Unit"), QString::number(quint8(raw[6])), 6, 1));
        fields.append(ModbusDecoder::explainPdu(frame.modbus, QByteArrayView(raw).sliced(7), 7));
        break;
    }
    }
    return fields;
}
