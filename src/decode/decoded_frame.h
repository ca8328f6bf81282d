#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// The vocabulary every protocol decoder shares: the direction and status of a frame, the
// decoded frame record, one explained field, a request/response pairing and the output of
// one decoder call, plus the port's decoder choice and the abstract stream decoder.
// Plain values and one interface; nothing here does input or output or reads a clock.

enum class FrameDirection : quint8 {
    Rx = 0, // received from the connection
    Tx = 1, // sent by the program
};

enum class FrameStatus : quint8 {
    Ok = 0,
    Exception = 1,
    ChecksumError = 2,
    Malformed = 3,
    Incomplete = 4,
    Unrecognized = 5,
};

// What the Modbus decoder learned about one frame. It lives here rather than beside the
// Modbus rules because every DecodedFrame carries one (all zero for template frames).
struct ModbusFrameInfo
{
    bool valid = false;
    quint8 unit = 0;
    quint8 function = 0;
    bool isResponse = false;
    quint16 transactionId = 0;
    bool hasRequest = false;
    quint8 requestFunction = 0;
    quint16 requestStart = 0;
    quint16 requestQuantity = 0;
};

struct DecodedFrame
{
    qint64 seq = 0;
    quint32 generation = 0;
    QDateTime time;
    qint64 ms = 0;
    FrameDirection direction = FrameDirection::Rx;
    QString peer;
    QByteArray raw;
    FrameStatus status = FrameStatus::Ok;
    QString summary;
    qint64 pairedSeq = 0;
    qint32 latencyMs = -1;
    ModbusFrameInfo modbus;
};

struct DecodedField
{
    QString name;
    QString value;
    qint32 offset = -1;
    qint32 length = 0;
    qint32 level = 0;
    bool error = false;
};

struct PairUpdate
{
    qint64 requestSeq = 0;
    qint64 responseSeq = 0;
    qint32 latencyMs = 0;
};

struct DecodeOutput
{
    QList<DecodedFrame> frames;
    QList<PairUpdate> pairs;
};

enum class DecoderKind : quint8 {
    None = 0,
    ModbusRtu = 1,
    ModbusAscii = 2,
    ModbusTcp = 3,
    Template = 4,
};

struct DecoderChoice
{
    DecoderKind kind = DecoderKind::None;
    QString templateName;
    bool panelVisible = false;

    // Names compare exactly: two templates whose names differ only in case are different.
    friend bool operator==(const DecoderChoice &a, const DecoderChoice &b)
    {
        return a.kind == b.kind && a.templateName == b.templateName &&
               a.panelVisible == b.panelVisible;
    }
    friend bool operator!=(const DecoderChoice &a, const DecoderChoice &b) { return !(a == b); }
};

// A stream decoder: keeps one independent stream per (direction, peer), ordered Rx first and
// then by peer text, and cuts each into frames. It never reads a clock: every call brings the
// owner's millisecond time, and nextTimeoutMs() tells the owner when to call tick() again.
class FrameDecoder
{
public:
    FrameDecoder();
    virtual ~FrameDecoder();
    FrameDecoder(const FrameDecoder &) = delete;
    FrameDecoder &operator=(const FrameDecoder &) = delete;

    virtual void ingest(FrameDirection direction, const QString &peer, QByteArrayView bytes,
                        qint64 nowMs, const QDateTime &time, DecodeOutput *out) = 0;
    virtual void tick(qint64 nowMs, DecodeOutput *out) = 0;
    // Milliseconds until tick() has work (0 when overdue), -1 when nothing is pending.
    virtual int nextTimeoutMs(qint64 nowMs) const = 0;
    virtual void flush(DecodeOutput *out) = 0;
    virtual void reset() = 0;
    virtual QList<DecodedField> explain(const DecodedFrame &frame) const = 0;

    // The explanation of a frame without structure: one field (the decoder's translated
    // "Data") whose value is all its bytes in hex, offset 0, the frame's length.
    static DecodedField dataField(const QString &name, const QByteArray &raw);
};

// Registers the decoding types that travel in signals (idempotent; decoders call it).
void registerDecodeMetaTypes();

// Upper-case hex pairs separated by single blanks, no trailing blank.
QString decodeHexText(QByteArrayView bytes);

Q_DECLARE_METATYPE(DecoderChoice)
Q_DECLARE_METATYPE(DecodedFrame)
Q_DECLARE_METATYPE(PairUpdate)
