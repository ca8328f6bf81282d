#pragma once

#include "decode/decoded_frame.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <deque>
#include <map>
#include <utility>

// Cuts a port's Modbus traffic (RTU, ASCII or TCP framing, chosen at construction) into
// frames and runs of unrecognized bytes, one stream per direction and peer, classifies each
// frame as request or response, pairs responses with their requests and explains frames
// field by field. Passive: it does not know which side is the master. No timers, no clock:
// the owner passes the time and calls tick() when nextTimeoutMs() says so.
class ModbusStreamDecoder : public FrameDecoder
{
public:
    enum class Variant { Rtu = 0, Ascii = 1, Tcp = 2 };

    struct Options
    {
        int silenceGapMs = 100;
        int pairWindowMs = 2000;
        int maxPending = 32;
        int maxBuffer = 1024;
        int resyncScan = 256;
    };

    struct Chunk
    {
        qint64 offset = 0;
        qint64 ms = 0;
        QDateTime time;
    };

    struct Stream
    {
        QByteArray bytes;
        QList<Chunk> chunks;
        qint64 lastMs = 0;
        bool aligned = true;
        qint64 scanFrom = 1;
        QByteArray garbage;
        QList<Chunk> garbageChunks;
        // Bytes consumed from the front of the stream since it was created, and for each
        // resynchronisation start (by absolute stream position) the stream end it needs
        // before a new look can find anything; kRuledOut marks a start that never can. The
        // bytes at a position never change, so a start is re-examined only once its answer
        // may differ, which keeps byte-by-byte input linear.
        qint64 consumed = 0;
        qint64 retryBase = 0;
        std::deque<qint64> retryAt;
        // Since the last cut: the last start examined (absolute), the first start that needs
        // a new look with the very next byte (those lie near the end), and the earliest
        // stream end at which any other start needs one. Until the stream reaches that end
        // the scan resumes at the earlier of the two starts.
        qint64 examinedTo = -1;
        qint64 dueFrom = 0;
        qint64 nextRetry = 0;
        // ASCII: the bytes from 1 up to here hold neither CR LF nor a second ":".
        qsizetype textScanned = 0;
    };

    struct Step
    {
        enum Action { Wait, Frame, Garbage };
        Action action = Wait;
        int length = 0;
        FrameStatus status = FrameStatus::Unrecognized;
    };

    struct Pending
    {
        QString peer;
        FrameDirection direction = FrameDirection::Rx;
        quint8 unit = 0;
        quint8 function = 0;
        quint16 transactionId = 0;
        qint64 seq = 0;
        qint64 ms = 0;
        quint16 start = 0;
        quint16 quantity = 0;
    };

    explicit ModbusStreamDecoder(Variant variant);
    ModbusStreamDecoder(Variant variant, Options options);

    Variant variant() const { return m_variant; }
    Options options() const { return m_options; }

    void ingest(FrameDirection direction, const QString &peer, QByteArrayView bytes, qint64 nowMs,
                const QDateTime &time, DecodeOutput *out) override;
    void tick(qint64 nowMs, DecodeOutput *out) override;
    int nextTimeoutMs(qint64 nowMs) const override;
    void flush(DecodeOutput *out) override;
    void reset() override;
    QList<DecodedField> explain(const DecodedFrame &frame) const override;

private:
    using Key = std::pair<FrameDirection, QString>;

    // final: no more bytes will follow (a silence, tick or flush), so nothing is waited for.
    Step step(Stream &stream, FrameDirection direction, bool final);
    Step stepRtu(Stream &stream, FrameDirection direction, bool final);
    Step stepAscii(Stream &stream) const;
    Step stepTcp(const Stream &stream) const;
    Step flushStep(const Stream &stream, FrameDirection direction) const;
    void parse(const Key &key, Stream &stream, bool final, DecodeOutput *out);
    void apply(const Key &key, Stream &stream, Step step, DecodeOutput *out);
    DecodedFrame newFrame(const Key &key, const Chunk &first, const QByteArray &raw,
                          FrameStatus status);
    void emitFrame(const Key &key, Stream &stream, int length, FrameStatus status,
                   DecodeOutput *out);
    void moveToGarbage(const Key &key, Stream &stream, int length, DecodeOutput *out);
    void emitGarbage(const Key &key, Stream &stream, bool forced, DecodeOutput *out);
    void consume(Stream &stream, int length);
    static void shiftChunks(QList<Chunk> &chunks, qint64 k);

    void classify(DecodedFrame *frame, DecodeOutput *out);
    int findPending(const QString &peer, FrameDirection direction, quint8 unit, quint8 function,
                    quint16 transactionId, qint64 nowMs) const;
    void addPending(const DecodedFrame &request, QByteArrayView body);
    void expirePending(qint64 nowMs);

    Variant m_variant;
    Options m_options;
    qint64 m_counter = 0;
    std::map<Key, Stream> m_streams;
    QList<Pending> m_pending;
    // The directions each peer's bytes came in (bit 0 Rx, bit 1 Tx). Where a peer's traffic
    // goes both ways the program is one end of the exchange, and an answer comes back the
    // other way; received one-way traffic is a line listened to, where both travel alike.
    std::map<QString, quint8> m_directions;
};
