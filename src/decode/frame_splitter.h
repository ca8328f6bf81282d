#pragma once

#include "bridge/bridge_framer.h"
#include "decode/decoded_frame.h"
#include "decode/frame_template.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QList>

#include <map>
#include <utility>
#include <vector>

// Cuts one byte stream into pieces by a frame template: frames with their status and runs of
// bytes that belong to no frame, each stamped with the arrival of its first byte. Header
// framings are cut here, resynchronising on the header and remembering the search between
// calls; delimiter and idle-gap framings are cut by a BridgeFramer and only classified here.
// No clock: the caller passes the time.
class FrameSplitter
{
public:
    struct Piece
    {
        QByteArray bytes;
        FrameStatus status = FrameStatus::Unrecognized;
        qint64 ms = 0;
        QDateTime time;
    };

    struct Chunk
    {
        qint64 start = 0;
        qint64 ms = 0;
        QDateTime time;
    };

    struct Candidate
    {
        enum Kind { NeedMore = 0, Invalid = 1, Valid = 2, Damaged = 3 };
        Kind kind = NeedMore;
        int length = 0;
    };

    explicit FrameSplitter(const FrameTemplate &frameTemplate);

    QList<Piece> ingest(QByteArrayView bytes, qint64 nowMs, const QDateTime &time);
    QList<Piece> tick(qint64 nowMs);
    QList<Piece> flush();
    int nextTimeoutMs(qint64 nowMs) const;
    bool idle() const;
    bool headerFraming() const;
    void reset();

private:
    void parseHeaderMode(bool final, QList<Piece> *out);
    Candidate candidateAt(qint64 index) const;
    Candidate headCandidate();
    bool mayCutShort(qint64 index, int length, bool final) const;
    void toGarbage(int count, QList<Piece> *out);
    void emitGarbage(bool all, QList<Piece> *out);
    void emitPiece(qint64 streamOffset, const QByteArray &bytes, FrameStatus status,
                   QList<Piece> *out);
    void emitUnrecognized(qint64 streamOffset, const QByteArray &bytes, QList<Piece> *out);
    void evaluateFramed(const QByteArray &frame, QList<Piece> *out);
    void flushFramer(QList<Piece> *out);
    void prune();
    const Chunk *chunkAt(qint64 streamOffset) const;
    QByteArray takeFromBuffer(int count);
    // The status of a complete frame: Ok, or why not.
    FrameStatus frameStatus(QByteArrayView frame) const;
    FrameStatus candidateStatus(qint64 index, int n) const;

    FrameTemplate m_template;
    BridgeFramer m_framer;
    QByteArray m_buffer;
    qint64 m_bufferStart = 0;
    QByteArray m_garbage;
    qint64 m_garbageStart = 0;
    qint64 m_received = 0;
    qint64 m_framedOffset = 0;
    qint64 m_lastByteMs = 0;
    QList<Chunk> m_chunks;
    // The search behind an undecided head at m_scanStart: later headers that may still
    // become frames, each filed under the buffer size at which trying it again can change
    // its answer, so that a byte re-tries only the candidates it can complete.
    void wait(qint64 need, qint64 index);
    void takeDue(qint64 size, bool all, std::vector<qint64> *due);
    void clearWaiting();
    qint64 m_scanStart = -1;
    qint64 m_scanFrom = 1;
    std::vector<std::vector<qint64>> m_waiting; // by the buffer size each waits for
    std::vector<qint64> m_waitingForever; // whole but unproven: only the end or a damaged head
    qint64 m_waitingFrom = 0;             // the sizes below were taken already
    qint64 m_waitingCount = 0;
    std::vector<qint64> m_due;
    Candidate::Kind m_pendingHeadKind = Candidate::NeedMore; // the head's kind the needs assume
    qint64 m_headStart = -1; // the buffer start m_head was found for
    Candidate m_head;
    // Per byte of m_buffer, what a frame starting there was found to be once it was decided
    // by its own bytes alone: not yet known, no frame (an impossible length), or whole but
    // not valid.
    static constexpr quint8 kUnknown = 0;
    static constexpr quint8 kInvalid = 1;
    static constexpr quint8 kDamaged = 2;
    std::vector<quint8> m_verdicts;
    // For a sum checksum: the sum of all bytes before each byte of m_buffer (and after its
    // last), kept from the stream's start so that removing bytes in front changes none.
    bool m_sumChecksum = false;
    int m_trailerSize = 0;
    std::vector<quint64> m_sums;
};

// The stream decoder of one frame template: one splitter per (direction, peer), numbered
// frames with a summary, explanations by the frame interpreter. It never pairs frames.
class TemplateStreamDecoder : public FrameDecoder
{
    Q_DECLARE_TR_FUNCTIONS(TemplateStreamDecoder)

public:
    explicit TemplateStreamDecoder(const FrameTemplate &frameTemplate);
    ~TemplateStreamDecoder() override;

    void ingest(FrameDirection direction, const QString &peer, QByteArrayView bytes, qint64 nowMs,
                const QDateTime &time, DecodeOutput *out) override;
    void tick(qint64 nowMs, DecodeOutput *out) override;
    int nextTimeoutMs(qint64 nowMs) const override;
    void flush(DecodeOutput *out) override;
    void reset() override;
    QList<DecodedField> explain(const DecodedFrame &frame) const override;

    const FrameTemplate &frameTemplate() const { return m_template; }

private:
    using Key = std::pair<FrameDirection, QString>;
    void append(const Key &key, const QList<FrameSplitter::Piece> &pieces, DecodeOutput *out);

    qint64 m_nextSeq = 0;
    FrameTemplate m_template;
    std::map<Key, FrameSplitter> m_streams;
};
