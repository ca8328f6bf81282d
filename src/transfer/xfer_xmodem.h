#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

// Shared types of a file transfer and the XMODEM/YMODEM codec that plays either side.

enum class XferProtocol : int {
    Xmodem = 0,    // 128-byte blocks, 8-bit checksum
    XmodemCrc = 1, // 128-byte blocks, CRC-16
    Xmodem1K = 2,  // 1024-byte blocks, CRC-16
    Ymodem = 3,    // batch header block 0, 1024-byte blocks, CRC-16
    YmodemG = 4,   // as YMODEM, streamed without acknowledgements
};

enum class XferDirection : int {
    Send = 0,
    Receive = 1,
};

// The code of a failed or cancelled transfer. The values are fixed: they travel in
// XferEnd to the main window and are compared by number.
enum class XferError : int {
    None = 0,
    NoStart = 1,         // the device never requested / never started within 60 s
    RetryLimit = 2,      // retries exhausted, or YMODEM-G hit a timeout, NAK or bad block
    DeviceCancelled = 3, // two CAN in a row
    UserCancelled = 4,
    ConnectionClosed = 5,  // closed or lost
    TransportRejected = 6, // the transport refused the data (set by the driving code)
    OpenFailed = 7,        // the file could not be opened (set by the driving code)
    ReadFailed = 8,
    SourceChanged = 9,
    CreateFailed = 10,
    WriteFailed = 11,
    CommitFailed = 12,
    DiskFull = 13, // set by the driving code
    SizeLimit = 14,
    FlowControlRequired = 16, // set by the driving code
    Protocol = 17,            // malformed header, block out of step, protocol cancel
};

struct XferConfig
{
    XferProtocol protocol = XferProtocol::Xmodem;
    XferDirection direction = XferDirection::Send;
    qint32 blockSize = 128;     // 128 or 1024
    qint64 receiveCapBytes = 0; // 0: no limit
};

struct XferFileMeta
{
    QString name;
    qint64 size = -1; // bytes; -1 unknown
    qint64 mtime = 0; // seconds since the Unix epoch; 0 unknown
};

// What one call into the codec asks of its owner.
struct XferStep
{
    QByteArray bytes;  // to write to the port
    bool done = false; // the transfer completed
    bool failed = false;
    XferError error = XferError::None;
    QString message;       // shown to the user
    qint32 timeoutMs = -1; // call tick after this many ms; -1: no timer
};

struct XferProgress
{
    qint64 bytesDone = 0;
    qint64 bytesTotal = -1; // -1 unknown
    qint32 block = 0;
    qint32 retries = 0; // all retries of the transfer
    QString name;
};

// The outcome of one transfer, announced by the port pane to the main window.
struct XferEnd
{
    bool ok = false;
    XferError error = XferError::None;
    XferDirection direction = XferDirection::Send;
    qint64 bytes = 0;
    qint64 elapsedMs = 0;
    QString name;
    qint64 declaredSize = -1; // -1: none
    QString keptPath;
};
Q_DECLARE_METATYPE(XferEnd)

// Read side of a send.
class XferSource
{
public:
    virtual ~XferSource() = default;
    virtual qint64 size() const = 0;
    // Empty on failure.
    virtual QByteArray read(qint64 offset, qint32 length) = 0;
    virtual bool hasError() const = 0;
    // The file still has the size and modification time it had when opened.
    virtual bool stillIntact() const = 0;
};

// Write side of a receive.
class XferSink
{
public:
    virtual ~XferSink() = default;
    virtual bool open(const XferFileMeta &meta) = 0;
    virtual bool write(const QByteArray &bytes) = 0;
    // size -1 keeps everything written.
    virtual bool commit(qint64 size) = 0;
    virtual void discard(bool keep) = 0;
    virtual qint64 bytesWritten() const = 0;
};

// One side (sender or receiver) of an XMODEM, XMODEM-CRC, XMODEM-1K, YMODEM or
// YMODEM-G transfer of one file. No I/O and no timer: the owner hands it received
// bytes, the time ("now", ms on a monotonic clock) and notice of written output, and
// writes the bytes of the returned steps. At most one step's bytes are in flight:
// every wait starts when the owner reports them written (onEgressDrained).
// Source and sink are not owned.
class XmodemCodec
{
public:
    enum class Role : int {
        Sender = 0,
        Receiver = 1,
    };

    enum State : int {
        AwaitRequest = 0,
        AwaitAck = 1,
        AwaitDataRequest = 2,
        AwaitBatchEndRequest = 3,
        Streaming = 4,
        AwaitFirstBlock = 5,
        Receiving = 6,
        AwaitNextHeader = 7,
        Done = 8,
        Failed = 9,
    };

    XmodemCodec(Role role, XferProtocol protocol, qint32 blockSize);

    void setSource(XferSource *source) { m_source = source; }
    void setSink(XferSink *sink) { m_sink = sink; }
    // Below 1: no limit.
    void setReceiveCap(qint64 bytes) { m_receiveCap = bytes; }

    XferStep begin(const XferFileMeta &meta, qint64 now);
    XferStep receive(const QByteArray &bytes, qint64 now);
    XferStep tick(qint64 now);
    XferStep pump(qint64 now);
    XferStep onEgressDrained(qint64 now);
    XferStep cancel(qint64 now);
    XferProgress progress() const;

    char handshakeChar() const;
    QByteArray frameBlock(quint8 blockNumber, const QByteArray &data) const;
    bool trailerOk(const QByteArray &data, const QByteArray &trailer) const;
    QByteArray buildHeaderBlock() const;
    static bool parseHeaderBlock(const QByteArray &data, XferFileMeta *meta);
    static QByteArray buildTerminatorBlock();
    static QByteArray cancelSequence();
    // CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.
    static quint16 crc16(const char *data, qsizetype length);

    Role role() const { return m_role; }
    XferProtocol protocol() const { return m_protocol; }
    int state() const { return m_state; }
    bool isEnded() const { return m_state == Done || m_state == Failed; }
    const XferFileMeta &meta() const { return m_meta; }
    const XferFileMeta &offered() const { return m_offered; }
    bool crcMode() const { return m_crc; }
    bool streaming() const { return m_streaming; }
    bool egressPending() const { return m_egressPending; }
    qint64 deadline() const { return m_deadline; }
    // The device offered another file after the one received (receiver, YMODEM).
    bool moreFilesOffered() const { return m_moreFilesOffered; }

private:
    XferStep failWith(XferError error, const QString &message, bool sendCancel);
    // The transfer completed; the step carries the last reply, if any.
    XferStep finish(const QByteArray &bytes);
    qint64 arm(qint64 now, qint32 ms);
    void armOrDefer(XferStep &step, qint64 now, qint32 ms);
    qint32 remainingMs(qint64 now) const;
    XferStep withFrame(const QByteArray &frame, qint64 now, qint32 waitMs);
    // Applies the pacing rule to the result of a pump.
    XferStep paced(XferStep step, qint64 now);
    XferStep runPump(qint64 now);

    XferStep senderPump(qint64 now);
    XferStep senderTick(qint64 now);
    XferStep senderStartFile(qint64 now);
    XferStep senderEmitNextBlock(qint64 now);
    XferStep senderSendBatchEnd(qint64 now);
    XferStep senderResendOrGiveUp(qint64 now);

    XferStep receiverBegin(qint64 now);
    XferStep receiverPump(qint64 now);
    XferStep receiverTick(qint64 now);
    XferStep receiverAcceptBlock(quint8 n, QByteArray data, qint64 now);
    XferStep receiverHandleEot(qint64 now);
    XferStep receiverAck(qint64 now);
    bool isYmodem() const;
    qint32 requestWaitMs() const { return m_crc ? 3000 : 10000; }

    Role m_role;
    XferProtocol m_protocol;
    qint32 m_blockSize;
    int m_state;
    XferSource *m_source = nullptr;
    XferSink *m_sink = nullptr;
    XferFileMeta m_meta;
    qint64 m_receiveCap = 0;
    XferFileMeta m_offered;
    QByteArray m_inbox;
    QByteArray m_lastFrame;
    bool m_crc;
    bool m_streaming = false;
    bool m_headerSent = false;
    qint32 m_lastSent = 0; // 0 nothing, 1 header, 2 data block, 3 EOT, 4 end of batch
    bool m_egressPending = false;
    qint32 m_blockBytes = 0;
    qint64 m_position = 0;
    qint64 m_received = 0;
    quint8 m_block = 0;
    qint32 m_lastAccepted = -1;
    quint32 m_retries = 0;
    quint32 m_retriesTotal = 0;
    quint32 m_handshakes = 0;
    quint32 m_canRun = 0;
    bool m_eotRefused = false; // a short YMODEM file's first EOT was answered with NAK
    bool m_moreFilesOffered = false;
    qint64 m_startedAt = 0;
    qint64 m_deadline = -1;
    qint32 m_deferredMs = -1;
};
