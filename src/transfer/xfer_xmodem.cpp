/*
 * Runs an XMODEM or YMODEM transfer as a state machine, in either direction, without touching the
 * port or a clock. The caller passes in received bytes and the current time, and gets back a step
 * holding bytes to write, a timeout, or an end result. Whenever a step carries bytes, the machine
 * goes quiet until onEgressDrained reports them written; input arriving meanwhile waits in
 * m_inbox. The pumps consume that inbox, the tick handlers deal with silence, and both report
 * through withFrame, finish or failWith. File data moves only through m_source and m_sink.
 */
#include "transfer/xfer_xmodem.h"

#include "transfer/xfer_safe_name.h"

#include <QCoreApplication>

#include <array>
#include <limits>

namespace {

constexpr char kSoh = 0x01;
constexpr char kStx = 0x02;
constexpr char kEot = 0x04;
constexpr char kAck = 0x06;
constexpr char kBs = 0x08;
constexpr char kNak = 0x15;
constexpr char kCan = 0x18;
constexpr char kSub = 0x1A;

// Limit on waiting for the other side to start: the sender arms it once, while the receiver
// measures it from m_startedAt across repeated handshakes.
constexpr qint32 kFirstRequestMs = 60000;
constexpr qint32 kWaitMs = 10000;
// Ten retries are allowed and the eleventh failure ends the transfer, since the checks compare
// after counting.
constexpr quint32 kMaxRetries = 10;

QString tr(const char *text)
{
    return QCoreApplication::translate("XmodemCodec", text);
}

// Table for a CRC with polynomial 0x1021, high bit first, built once on the first call. Entry 1
// starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth shifts that bit out and
// leaves 0x1021.
const std::array<quint16, 256> &crcTable()
{
    static const std::array<quint16, 256> table = [] {
        std::array<quint16, 256> t{};
        for (int i = 0; i < 256; ++i) {
            quint16 crc = quint16(i << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
            t[i] = crc;
        }
        return t;
    }();
    return table;
}

// Sum modulo 256. A block of 128 bytes of 0x1A adds up to 3328, which is 13 times 256, so its
// checksum is 0.
quint8 checksum(const QByteArray &data)
{
    quint8 sum = 0;
    for (char c : data)
        sum = quint8(sum + quint8(c));
    return sum;
}

// NAK is left out because it can also mean "send that again"; states that accept it as a request
// test for it themselves.
bool isRequest(char b)
{
    return b == 'C' || b == 'G';
}

// The bytes without a last character that was cut short: a name that fills its block
// was cut by the sender, wherever that fell.
QByteArray withoutCutCharacter(const QByteArray &utf8)
{
    // Walks back over at most four bytes, the longest UTF-8 character, to find the last lead byte.
    // For a tail of E2 82 the lead E2 promises three bytes but only two are there, so both go; E2
    // 82 AC is complete and stays. With no lead byte in reach the input is returned as it is.
    const qsizetype size = utf8.size();
    for (qsizetype lead = size - 1; lead >= 0 && lead >= size - 4; --lead) {
        const quint8 b = quint8(utf8.at(lead));
        if ((b & 0xC0) == 0x80)
            continue; // a continuation byte: the lead is further back
        const qsizetype length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return size - lead < length ? utf8.left(lead) : utf8;
    }
    return utf8;
}

} // namespace

// The CRC setting is only a starting value. A sender replaces it with what the first request asks
// for, and an XMODEM receiver may drop it in receiverTick.
XmodemCodec::XmodemCodec(Role role, XferProtocol protocol, qint32 blockSize)
    : m_role(role), m_protocol(protocol), m_blockSize(blockSize),
      m_state(role == Role::Sender ? AwaitRequest : AwaitFirstBlock),
      m_crc(protocol != XferProtocol::Xmodem)
{}

// Starts from 0 and takes the bytes in order, one table lookup each. An empty range gives 0.
quint16 XmodemCodec::crc16(const char *data, qsizetype length)
{
    const auto &table = crcTable();
    quint16 crc = 0;
    for (qsizetype i = 0; i < length; ++i)
        crc = quint16((crc << 8) ^ table[((crc >> 8) ^ quint8(data[i])) & 0xFF]);
    return crc;
}

bool XmodemCodec::isYmodem() const
{
    return m_protocol == XferProtocol::Ymodem || m_protocol == XferProtocol::YmodemG;
}

// Follows m_crc rather than the protocol alone, so once receiverTick falls back to the checksum,
// the next handshake becomes a NAK.
char XmodemCodec::handshakeChar() const
{
    if (!m_crc)
        return kNak;
    return m_protocol == XferProtocol::YmodemG ? 'G' : 'C';
}

// The data must already be padded to 128 or 1024 bytes: the lead byte is the receiver's only clue
// to the length, and nothing is padded here. The block number is a byte and so wraps from 255 to
// 0. Block 1 with 128 bytes begins 01 01 FE.
QByteArray XmodemCodec::frameBlock(quint8 blockNumber, const QByteArray &data) const
{
    QByteArray frame;
    // Three bytes go before the data and at most two after it.
    frame.reserve(data.size() + 5);
    frame.append(data.size() <= 128 ? kSoh : kStx);
    frame.append(char(blockNumber));
    frame.append(char(quint8(~blockNumber)));
    frame.append(data);
    if (m_crc) {
        const quint16 crc = crc16(data.constData(), data.size());
        frame.append(char(crc >> 8));
        frame.append(char(crc & 0xFF));
    } else {
        frame.append(char(checksum(data)));
    }
    return frame;
}

bool XmodemCodec::trailerOk(const QByteArray &data, const QByteArray &trailer) const
{
    if (m_crc) {
        if (trailer.size() != 2)
            return false;
        const quint16 crc = crc16(data.constData(), data.size());
        // The high byte comes first, as frameBlock writes it. The casts matter where char is
        // signed: a byte such as 0x90 would otherwise compare as a negative number.
        return quint8(trailer[0]) == (crc >> 8) && quint8(trailer[1]) == (crc & 0xFF);
    }
    return trailer.size() == 1 && quint8(trailer[0]) == checksum(data);
}

// Lays out the name, a NUL, the decimal size, then the modification time in octal if there is one,
// and fills up with NULs. For a.txt with size 300 and time 8 that is "a.txt", NUL, "300 10", NUL:
// 13 bytes, followed by 115 NULs.
QByteArray XmodemCodec::buildHeaderBlock() const
{
    // Cut between characters: a receiver keeps the name's bytes as they come.
    QByteArray content = xferUtf8Prefix(m_meta.name.toUtf8(), 100);
    content.append('\0');
    content.append(QByteArray::number(m_meta.size < 0 ? 0 : m_meta.size));
    if (m_meta.mtime > 0) {
        content.append(' ');
        content.append(QByteArray::number(m_meta.mtime, 8));
    }
    content.append('\0');
    content = content.left(128);
    content.append(QByteArray(128 - content.size(), '\0'));
    return content;
}

// Reverses buildHeaderBlock. An empty name is still a success, and the caller must check for it
// because it marks the end of the batch. False comes back only for empty data or a null meta.
bool XmodemCodec::parseHeaderBlock(const QByteArray &data, XferFileMeta *meta)
{
    if (data.isEmpty() || !meta)
        return false;
    const qsizetype nul = data.indexOf('\0');
    // Both start as unknown and stay so if their field is absent or unreadable. A size of -1 later
    // switches off the trimming of padding and the check for a short file.
    meta->size = -1;
    meta->mtime = 0;
    if (nul < 0) {
        // A name of a block's length or longer fills the block, with no room for the NUL
        // or the size; senders cut it so rather than refuse the file.
        meta->name = QString::fromUtf8(withoutCutCharacter(data));
        return true;
    }
    meta->name = QString::fromUtf8(data.constData(), nul);
    if (meta->name.isEmpty())
        return true;
    qsizetype end = data.indexOf('\0', nul + 1);
    if (end < 0)
        end = data.size();
    const QByteArray fields = data.mid(nul + 1, end - nul - 1).simplified();
    // Splitting an empty field list yields one empty part, hence the test on the first part below.
    // Fields after the second are ignored.
    const QList<QByteArray> parts = fields.split(' ');
    bool ok = false;
    if (!parts.isEmpty() && !parts.at(0).isEmpty()) {
        const qint64 size = parts.at(0).toLongLong(&ok, 10);
        if (ok && size >= 0)
            meta->size = size;
    }
    if (parts.size() >= 2) {
        // Base 8, so "10" is read as 8.
        const qint64 mtime = parts.at(1).toLongLong(&ok, 8);
        if (ok && mtime >= 1)
            meta->mtime = mtime;
    }
    return true;
}

// An empty name, and so the header that ends a batch.
QByteArray XmodemCodec::buildTerminatorBlock()
{
    return QByteArray(128, '\0');
}

// Two CANs in a row are enough for the pumps here, so eight leave room for lost bytes. The
// backspaces wipe the CANs from a command line if the other end has already left its transfer
// program.
QByteArray XmodemCodec::cancelSequence()
{
    return QByteArray(8, kCan) + QByteArray(8, kBs);
}

// --- timeouts and pacing ---------------------------------------------------------------

qint64 XmodemCodec::arm(qint64 now, qint32 ms)
{
    m_deadline = ms < 0 ? -1 : now + ms;
    return m_deadline;
}

// With bytes to send, the wait is only noted, and onEgressDrained turns it into a deadline. At
// 9600 baud and ten bits a byte, a frame of 1029 bytes needs about 1.07 s on the line, time that
// would otherwise come off the peer's 10 s to answer.
void XmodemCodec::armOrDefer(XferStep &step, qint64 now, qint32 ms)
{
    if (!step.bytes.isEmpty()) {
        // The new wait replaces the old one and starts once the bytes are written.
        m_deferredMs = ms;
        m_deadline = -1;
        step.timeoutMs = -1;
    } else {
        arm(now, ms);
        step.timeoutMs = ms;
    }
}

// Gives -1 when nothing is being waited for and 0 when the deadline has passed, so a caller can
// tell "no timer" from "due now".
qint32 XmodemCodec::remainingMs(qint64 now) const
{
    if (m_deadline < 0)
        return -1;
    const qint64 left = qMax<qint64>(0, m_deadline - now);
    return qint32(qMin<qint64>(left, std::numeric_limits<qint32>::max()));
}

XferStep XmodemCodec::withFrame(const QByteArray &frame, qint64 now, qint32 waitMs)
{
    XferStep step;
    step.bytes = frame;
    armOrDefer(step, now, waitMs);
    return step;
}

// Ends the transfer for good: timers are dropped and unread input is discarded, so nothing already
// buffered can start another reply. The cancel sequence is sent only if the caller asks for it.
XferStep XmodemCodec::failWith(XferError error, const QString &message, bool sendCancel)
{
    XferStep step;
    step.failed = true;
    step.error = error;
    step.message = message;
    step.timeoutMs = -1;
    if (sendCancel)
        step.bytes = cancelSequence();
    m_state = Failed;
    m_deadline = -1;
    m_deferredMs = -1;
    m_inbox.clear();
    return step;
}

// Success counterpart of failWith. The bytes are a last reply, such as the ACK of an EOT, and no
// wait is set for an answer to it.
XferStep XmodemCodec::finish(const QByteArray &bytes)
{
    m_state = Done;
    m_deadline = -1;
    m_deferredMs = -1;
    XferStep step;
    step.bytes = bytes;
    step.done = true;
    return step;
}

// Every pump result passes through here. Bytes block further output until they are drained;
// without bytes, the step reports what is left of the current deadline, so stray input doesn't
// lengthen a wait.
XferStep XmodemCodec::paced(XferStep step, qint64 now)
{
    if (!step.bytes.isEmpty())
        m_egressPending = true;
    else if (!step.done && !step.failed)
        step.timeoutMs = remainingMs(now);
    return step;
}

XferStep XmodemCodec::runPump(qint64 now)
{
    return m_role == Role::Sender ? senderPump(now) : receiverPump(now);
}

// A sender stays silent, since in these protocols the receiver speaks first. A receiver sends its
// handshake at once.
XferStep XmodemCodec::begin(const XferFileMeta &meta, qint64 now)
{
    if (isEnded())
        return {};
    m_startedAt = now;
    m_meta = meta;
    if (m_role == Role::Sender) {
        m_state = AwaitRequest;
        XferStep step;
        armOrDefer(step, now, kFirstRequestMs);
        return step;
    }
    XferStep step = receiverBegin(now);
    if (!step.bytes.isEmpty())
        m_egressPending = true;
    return step;
}

XferStep XmodemCodec::receive(const QByteArray &bytes, qint64 now)
{
    if (isEnded())
        return {};
    // Stored before the egress check, so an answer that arrives while a frame is still being
    // written isn't lost: onEgressDrained runs the pump over it.
    m_inbox.append(bytes);
    if (m_egressPending) {
        XferStep step;
        step.timeoutMs = remainingMs(now);
        return step;
    }
    return paced(runPump(now), now);
}

XferStep XmodemCodec::pump(qint64 now)
{
    if (isEnded() || m_egressPending)
        return {};
    return paced(runPump(now), now);
}

// Acts only once the deadline is reached; an early call merely reports the time left. While bytes
// are unwritten no deadline runs, so there is nothing to do.
XferStep XmodemCodec::tick(qint64 now)
{
    if (isEnded() || m_egressPending)
        return {};
    if (m_deadline < 0)
        return {}; // nothing is being waited for
    if (m_deadline > now) {
        XferStep step;
        step.timeoutMs = remainingMs(now);
        return step;
    }
    // Cleared first so that one expiry is handled once. A handler that wants to go on waiting must
    // set a new wait.
    m_deadline = -1;
    XferStep step = m_role == Role::Sender ? senderTick(now) : receiverTick(now);
    if (!step.bytes.isEmpty())
        m_egressPending = true;
    return step;
}

// Must be called after every step that carried bytes, or the transfer stands still. The deferred
// wait becomes a deadline before the pump runs, because paced reports the remaining time from it.
// When streaming, this call is also what brings out the next block.
XferStep XmodemCodec::onEgressDrained(qint64 now)
{
    m_egressPending = false;
    if (m_deferredMs >= 0) {
        m_deadline = now + m_deferredMs;
        m_deferredMs = -1;
    }
    if (isEnded())
        return {};
    return paced(runPump(now), now);
}

XferStep XmodemCodec::cancel(qint64 now)
{
    Q_UNUSED(now);
    if (isEnded())
        return {};
    XferStep step = failWith(XferError::UserCancelled, tr("Cancelled."), true);
    // Set by hand because this step doesn't pass through paced.
    m_egressPending = true;
    return step;
}

XferProgress XmodemCodec::progress() const
{
    XferProgress p;
    p.retries = qint32(m_retriesTotal);
    p.name = m_meta.name;
    if (m_role == Role::Sender) {
        // Moves on only when a block is acknowledged or, when streaming, written out. Resends
        // therefore don't count twice, and padding is never included.
        p.bytesDone = m_position;
        p.bytesTotal = m_source ? m_source->size() : -1;
        p.block = m_block;
    } else {
        p.bytesDone = m_received;
        p.bytesTotal = m_meta.size;
        // Before the first accepted block m_lastAccepted is negative, which is shown as block 0.
        p.block = m_lastAccepted < 0 ? 0 : m_lastAccepted;
    }
    return p;
}

// --- sender ----------------------------------------------------------------------------

XferStep XmodemCodec::senderResendOrGiveUp(qint64 now)
{
    ++m_retries;
    ++m_retriesTotal;
    if (m_retries <= kMaxRetries)
        return withFrame(m_lastFrame, now, kWaitMs);
    return failWith(XferError::RetryLimit, tr("Gave up after %1 retries.").arg(kMaxRetries), true);
}

XferStep XmodemCodec::senderSendBatchEnd(qint64 now)
{
    m_lastSent = 4;
    m_lastFrame = frameBlock(0, buildTerminatorBlock());
    m_state = AwaitAck;
    m_retries = 0;
    return withFrame(m_lastFrame, now, kWaitMs);
}

// Takes bytes one at a time and returns at the first that produces a step. The rest stay in the
// inbox until that step has been written.
XferStep XmodemCodec::senderPump(qint64 now)
{
    while (!m_inbox.isEmpty()) {
        const char b = m_inbox.at(0);
        m_inbox.remove(0, 1);
        if (b == kCan) {
            // One CAN may be line noise; two in a row, with no other byte between them, count as a
            // cancel. No cancel sequence is sent back.
            if (++m_canRun >= 2)
                return failWith(XferError::DeviceCancelled,
                                tr("The device cancelled the transfer."), false);
            continue;
        }
        m_canRun = 0;
        switch (m_state) {
        case AwaitRequest:
            // The receiver's first request sets the mode: NAK selects the checksum, C the CRC, and
            // G the CRC with no ACK per data block. Other bytes are skipped.
            if (b == 'C' || b == 'G' || b == kNak) {
                m_crc = b != kNak;
                m_streaming = b == 'G';
                return senderStartFile(now);
            }
            break;
        case AwaitAck:
            if (b == kAck) {
                m_retries = 0;
                // m_lastSent tells what the ACK is for: 1 the header, 2 a data block, 3 the EOT, 4
                // the end of the batch. It is set to 0 once answered, so a stray second ACK has no
                // effect.
                switch (m_lastSent) {
                case 3:
                    m_lastSent = 0;
                    if (!isYmodem())
                        return finish({});
                    m_state = AwaitBatchEndRequest;
                    // No bytes go out here, so the wait starts at once and paced reports it.
                    arm(now, kWaitMs);
                    break;
                case 4:
                    m_lastSent = 0;
                    return finish({});
                case 1:
                    m_lastSent = 0;
                    m_state = AwaitDataRequest;
                    arm(now, kWaitMs);
                    break;
                case 2:
                    // The position moves only now, so until the ACK a resend still concerns the
                    // same piece of the file.
                    m_position += m_blockBytes;
                    ++m_block;
                    return senderEmitNextBlock(now);
                default:
                    break;
                }
            } else if (b == kNak) {
                if (m_streaming)
                    return failWith(XferError::RetryLimit,
                                    tr("The device reported an error. YMODEM-G cannot resend a "
                                       "block, so the transfer has been abandoned."),
                                    true);
                return senderResendOrGiveUp(now);
            } else if (isRequest(b) && m_lastSent == 3) {
                // The receiver asks for the next header without acknowledging the EOT.
                return senderSendBatchEnd(now);
            } else if (isRequest(b) && m_lastSent == 4) {
                // The end-of-batch block arrived damaged and is asked for again.
                return senderResendOrGiveUp(now);
            } else if (isRequest(b) && m_lastSent == 1) {
                // A request without the header's ACK: either the ACK was lost and this asks
                // for block 1, or the header arrived damaged and this asks for it again. The
                // header again serves both: a receiver that has it acknowledges the
                // duplicate and asks for block 1 once more.
                return senderResendOrGiveUp(now);
            }
            break;
        case AwaitDataRequest:
            // A NAK asks for block 1 too: a receiver that acknowledged a repeated header
            // and then waited in vain for data.
            if (isRequest(b) || b == kNak) {
                m_block = 1;
                m_streaming = b == 'G';
                return senderEmitNextBlock(now);
            }
            break;
        case AwaitBatchEndRequest:
            if (isRequest(b))
                return senderSendBatchEnd(now);
            break;
        case Streaming:
            if (b == kNak)
                return failWith(XferError::RetryLimit,
                                tr("The device reported an error. YMODEM-G cannot resend a "
                                   "block, so the transfer has been abandoned."),
                                true);
            break;
        default:
            break;
        }
    }
    // Reached once the inbox is empty, so a NAK or cancel already received is acted on before
    // another block goes out. The previous frame has been written by now, which when streaming is
    // all that is needed to move on.
    if (m_state == Streaming) {
        m_position += m_blockBytes;
        ++m_block;
        return senderEmitNextBlock(now);
    }
    return {};
}

// Entered on the first request. YMODEM sends its header first and data waits for a further
// request; XMODEM goes straight to block 1.
XferStep XmodemCodec::senderStartFile(qint64 now)
{
    if (isYmodem() && !m_headerSent) {
        m_headerSent = true;
        m_lastSent = 1;
        m_blockBytes = 0;
        m_lastFrame = frameBlock(0, buildHeaderBlock());
        m_state = AwaitAck;
        m_retries = 0;
        return withFrame(m_lastFrame, now, kWaitMs);
    }
    m_block = 1;
    return senderEmitNextBlock(now);
}

XferStep XmodemCodec::senderEmitNextBlock(qint64 now)
{
    // Without a source the size is 0, so the branch below returns before m_source is read from. An
    // empty file takes the same way and goes to the EOT with no data block.
    const qint64 size = m_source ? m_source->size() : 0;
    if (m_position >= size) {
        // Checked before the EOT, because after it the device would take a mix of old and new
        // content for a complete file.
        if (m_source && !m_source->stillIntact())
            return failWith(XferError::SourceChanged,
                            tr("The file changed while it was being sent."), true);
        m_lastSent = 3;
        m_blockBytes = 0;
        m_lastFrame = QByteArray(1, kEot);
        m_state = AwaitAck;
        m_retries = 0;
        return withFrame(m_lastFrame, now, kWaitMs);
    }
    qint32 length = 1024;
    // Long blocks are used only while more than 128 bytes remain. A file of 1152 bytes goes as one
    // block of 1024 and one of 128; one of 300 goes as a single block of 1024 with 724 bytes of
    // padding.
    if (m_protocol == XferProtocol::Xmodem || m_protocol == XferProtocol::XmodemCrc ||
        m_blockSize == 128 || size - m_position <= 128)
        length = 128;
    QByteArray data = m_source->read(m_position, length);
    // An empty read before the end counts as an error: the block would be all padding and the
    // position would never advance.
    if (m_source->hasError() || data.isEmpty())
        return failWith(XferError::ReadFailed, tr("Could not read the file being sent."), true);
    if (data.size() > length)
        data.truncate(length);
    // Taken before the padding is added, so that m_position counts file bytes only.
    m_blockBytes = qint32(data.size());
    if (data.size() < length)
        data.append(QByteArray(length - data.size(), kSub));
    m_lastFrame = frameBlock(m_block, data);
    m_lastSent = 2;
    m_retries = 0;
    m_state = m_streaming ? Streaming : AwaitAck;
    return withFrame(m_lastFrame, now, kWaitMs);
}

XferStep XmodemCodec::senderTick(qint64 now)
{
    switch (m_state) {
    case AwaitRequest:
        return failWith(XferError::NoStart,
                        tr("The device did not request the transfer. Check that it is waiting "
                           "to receive and that the baud rate matches."),
                        false);
    case AwaitAck:
        // The receiver may have taken the end-of-batch block and exited with its ACK lost
        // on the line: silence here means the same as silence before the block.
        if (m_lastSent == 4)
            return finish({});
        if (m_streaming)
            return failWith(XferError::RetryLimit,
                            tr("The device stopped responding. YMODEM-G has no retransmission, "
                               "so the transfer has failed."),
                            true);
        return senderResendOrGiveUp(now);
    case AwaitDataRequest: {
        // Nothing is sent again, as the header was acknowledged; only the wait is renewed. With no
        // request at all, the eleventh expiry fails the transfer, after 110 s.
        ++m_retries;
        ++m_retriesTotal;
        if (m_retries > kMaxRetries)
            return failWith(XferError::RetryLimit, tr("Gave up after %1 retries.").arg(kMaxRetries),
                            true);
        XferStep step;
        armOrDefer(step, now, kWaitMs);
        return step;
    }
    case AwaitBatchEndRequest:
        return finish({}); // the receiver never asked for the end of the batch
    case Streaming:
        return failWith(XferError::RetryLimit,
                        tr("The device stopped responding. YMODEM-G has no retransmission, so "
                           "the transfer has failed."),
                        true);
    default:
        return {};
    }
}

// --- receiver --------------------------------------------------------------------------

XferStep XmodemCodec::receiverBegin(qint64 now)
{
    m_streaming = m_protocol == XferProtocol::YmodemG;
    // XMODEM has no header, so the sink is opened before the device is asked to send, and the
    // first block is 1. YMODEM expects block 0 and opens the sink when it has the file's name and
    // size.
    if (!isYmodem()) {
        m_block = 1;
        if (!m_sink || !m_sink->open(m_meta))
            return failWith(XferError::CreateFailed, tr("Could not create the destination file."),
                            false);
    } else {
        m_block = 0;
    }
    m_state = AwaitFirstBlock;
    m_handshakes = 1;
    XferStep step;
    step.bytes = QByteArray(1, handshakeChar());
    armOrDefer(step, now, requestWaitMs());
    return step;
}

XferStep XmodemCodec::receiverTick(qint64 now)
{
    switch (m_state) {
    case AwaitFirstBlock: {
        // Measured from begin, so repeated handshakes don't extend it.
        if (now - m_startedAt >= kFirstRequestMs)
            return failWith(XferError::NoStart,
                            tr("The device did not start sending. Check that it is ready to "
                               "send and that the baud rate matches."),
                            false);
        ++m_handshakes;
        // The handshake in begin counts as the first, so six Cs go out and the seventh request is
        // a NAK. YMODEM keeps to the CRC.
        if (m_crc &&
            (m_protocol == XferProtocol::XmodemCrc || m_protocol == XferProtocol::Xmodem1K) &&
            m_handshakes >= 7)
            m_crc = false; // the sender may know only the checksum
        XferStep step;
        step.bytes = QByteArray(1, handshakeChar());
        armOrDefer(step, now, requestWaitMs());
        return step;
    }
    case Receiving: {
        ++m_retries;
        ++m_retriesTotal;
        if (m_streaming)
            return failWith(XferError::RetryLimit,
                            tr("The device stopped sending. YMODEM-G cannot recover, so the "
                               "transfer has failed."),
                            true);
        if (m_retries > kMaxRetries)
            return failWith(XferError::RetryLimit, tr("Gave up after %1 retries.").arg(kMaxRetries),
                            true);
        XferStep step;
        // Until data arrives, a CRC sender may still be waiting for its request, so the handshake
        // is repeated in place of a NAK. This also gets block 1 moving after a repeated header,
        // which was answered with an ACK alone.
        step.bytes = QByteArray(1, (m_received == 0 && m_crc) ? handshakeChar() : kNak);
        armOrDefer(step, now, kWaitMs);
        return step;
    }
    // The file was committed before this state was entered, so silence here is still a success.
    case AwaitNextHeader:
        return finish({}); // no further file offered
    default:
        return {};
    }
}

// Looks for control bytes only where a block could begin. Blocks are removed whole, so a CAN or
// EOT value inside file data is never taken for a command.
XferStep XmodemCodec::receiverPump(qint64 now)
{
    while (!m_inbox.isEmpty()) {
        const char b = m_inbox.at(0);
        if (b == kCan) {
            m_inbox.remove(0, 1);
            if (++m_canRun >= 2)
                return failWith(XferError::DeviceCancelled,
                                tr("The device cancelled the transfer."), false);
            continue;
        }
        if (b == kEot) {
            m_inbox.remove(0, 1);
            m_canRun = 0;
            XferStep step = receiverHandleEot(now);
            if (!step.bytes.isEmpty() || step.done || step.failed)
                return step;
            continue; // noise before any header: what follows is read on
        }
        if (b == kSoh || b == kStx) {
            m_canRun = 0;
            const qsizetype dataLength = b == kSoh ? 128 : 1024;
            const qsizetype trailerLength = m_crc ? 2 : 1;
            const qsizetype total = 3 + dataLength + trailerLength;
            // Nothing is removed, so the next call parses the block again from its lead byte. A
            // long block with CRC needs 1029 bytes, a short one with checksum 132.
            if (m_inbox.size() < total)
                return {}; // the rest of the block is still on its way
            const quint8 n = quint8(m_inbox.at(1));
            const quint8 c = quint8(m_inbox.at(2));
            QByteArray data = m_inbox.mid(3, dataLength);
            const QByteArray trailer = m_inbox.mid(3 + dataLength, trailerLength);
            m_inbox.remove(0, total);
            if (c != quint8(~n) || !trailerOk(data, trailer)) {
                ++m_retries;
                ++m_retriesTotal;
                if (m_streaming)
                    return failWith(XferError::RetryLimit,
                                    tr("A block failed its checksum. YMODEM-G cannot ask for it "
                                       "again, so the transfer has failed."),
                                    true);
                if (m_retries > kMaxRetries)
                    return failWith(XferError::RetryLimit,
                                    tr("Data kept failing its checksum. This is usually a baud "
                                       "rate mismatch or line noise."),
                                    true);
                // Even a damaged block shows that the sender has started, so from here silence
                // counts as a retry and no longer as an unanswered handshake.
                m_state = Receiving;
                return withFrame(QByteArray(1, kNak), now, kWaitMs);
            }
            XferStep step = receiverAcceptBlock(n, std::move(data), now);
            // An empty step means there is nothing to send, as with an accepted block when
            // streaming, so the loop goes on to the next block already in the inbox.
            if (!step.bytes.isEmpty() || step.done || step.failed)
                return step;
            continue;
        }
        // Neither a control byte nor the start of a block: dropped singly until one turns up.
        m_inbox.remove(0, 1);
        m_canRun = 0;
    }
    return {};
}

// ACK for a block, or (streaming) no reply and a silent wait for the next one.
XferStep XmodemCodec::receiverAck(qint64 now)
{
    if (m_streaming) {
        arm(now, kWaitMs);
        return {};
    }
    return withFrame(QByteArray(1, kAck), now, kWaitMs);
}

XferStep XmodemCodec::receiverAcceptBlock(quint8 n, QByteArray data, qint64 now)
{
    // An intact block clears the count, so the limit applies to failures in a row and not to the
    // whole transfer.
    m_retries = 0;
    if (m_state == AwaitNextHeader) {
        // Only one file per transfer. Another file's header is refused with the cancel
        // sequence: acknowledged, the sender would go on sending a file nobody takes.
        XferFileMeta next;
        if (isYmodem() && n == 0 && parseHeaderBlock(data, &next) && !next.name.isEmpty()) {
            m_moreFilesOffered = true;
            return finish(cancelSequence());
        }
        return finish(QByteArray(1, kAck)); // the end of the batch
    }
    // Data block 256 also carries the number 0 on the wire; the test for no accepted block keeps
    // it from being read as a header.
    if (isYmodem() && n == 0 && m_lastAccepted < 0) {
        XferFileMeta header;
        if (!parseHeaderBlock(data, &header))
            return failWith(XferError::Protocol, tr("The device sent a malformed file header."),
                            true);
        if (header.name.isEmpty())
            return finish(QByteArray(1, kAck)); // an empty batch
        // Kept before the limit is checked, so the offer is on record even when it is refused.
        m_offered = header;
        // A limit below 1 means none. An undeclared size is -1 and passes here; the check on
        // m_received catches it later.
        if (m_receiveCap >= 1 && header.size > m_receiveCap)
            return failWith(XferError::SizeLimit,
                            tr("The device offered a %1 byte file, which is over the receive "
                               "limit.")
                                .arg(header.size),
                            true);
        m_meta = header;
        if (!m_sink || !m_sink->open(m_meta))
            return failWith(XferError::CreateFailed, tr("Could not create the destination file."),
                            true);
        m_block = 1;
        m_lastAccepted = 0;
        m_state = Receiving;
        // Two answers in one: the ACK is for the header, the handshake asks for block 1.
        QByteArray reply(1, kAck);
        reply.append(handshakeChar());
        return withFrame(reply, now, kWaitMs);
    }
    // Acknowledged again but not written again. Without this, a lost ACK would end the transfer as
    // out of step.
    if (m_lastAccepted >= 0 && n == quint8(m_lastAccepted)) {
        m_state = Receiving; // a repeat of the last block: its ACK was lost
        return receiverAck(now);
    }
    if (n == m_block) {
        // Cuts the padding off when the size is known: with 300 declared, a block of 1024 adds 300
        // bytes and drops 724. Blocks past the declared end are acknowledged but add nothing. With
        // an unknown size the padding stays in the file.
        if (m_meta.size >= 0) {
            const qint64 remaining = m_meta.size - m_received;
            if (remaining <= 0)
                data.clear();
            else if (data.size() > remaining)
                data.truncate(remaining);
        }
        if (!data.isEmpty()) {
            if (!m_sink || !m_sink->write(data))
                return failWith(XferError::WriteFailed, tr("Writing to disk failed."), true);
            m_received += data.size();
        }
        if (m_receiveCap >= 1 && m_received > m_receiveCap)
            return failWith(XferError::SizeLimit,
                            tr("Received %1 bytes without an end of transfer. XMODEM has no "
                               "length field, so there is no way to tell when it should stop.")
                                .arg(m_received),
                            true);
        m_state = Receiving;
        m_lastAccepted = n;
        ++m_block;
        return receiverAck(now);
    }
    return failWith(XferError::Protocol,
                    tr("Block %1 arrived when block %2 was expected; the transfer is out of step.")
                        .arg(n)
                        .arg(m_block),
                    true);
}

XferStep XmodemCodec::receiverHandleEot(qint64 now)
{
    if (isYmodem()) {
        if (m_state == AwaitNextHeader) {
            // The sender missed our ACK and sent EOT again: the file is already saved, so
            // acknowledge again and ask for the next header once more.
            QByteArray reply(1, kAck);
            reply.append(handshakeChar());
            return withFrame(reply, now, kWaitMs);
        }
        if (m_lastAccepted < 0)
            return {}; // no file has begun: line noise, not the end of a file
        if (m_meta.size >= 0 && m_received < m_meta.size) {
            // The header declared more than arrived: refuse the first EOT, as a sender
            // that meant it sends it again; a second short EOT ends in failure.
            if (m_streaming || m_eotRefused)
                return failWith(XferError::Protocol,
                                tr("The device ended the file after %1 of %2 bytes.")
                                    .arg(m_received)
                                    .arg(m_meta.size),
                                true);
            m_eotRefused = true;
            m_state = Receiving;
            return withFrame(QByteArray(1, kNak), now, kWaitMs);
        }
    }
    // Commits before the ACK, because the ACK tells the sender that the file has arrived and can't
    // be taken back.
    if (!m_sink || !m_sink->commit(m_meta.size < 0 ? -1 : m_meta.size))
        return failWith(XferError::CommitFailed,
                        tr("The data was received but could not be saved."), false);
    if (!isYmodem())
        return finish(QByteArray(1, kAck));
    // From here a repeated EOT is only acknowledged, so the file isn't committed twice.
    m_state = AwaitNextHeader;
    QByteArray reply(1, kAck);
    reply.append(handshakeChar());
    return withFrame(reply, now, kWaitMs);
}
