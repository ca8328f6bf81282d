/*
 * Drives one transfer by feeding the start, incoming bytes, timer ticks and drained output to a
 * codec and turning each resulting step into a state change. Idle leads to Running, and from there
 * to Completed or to Cancelling, which lasts until finishCancel() makes it Ended. The session owns
 * the source and sink, while the codec only borrows them. Times are milliseconds passed in by the
 * caller, and bytes to transmit go back in the returned step. Byte count and clock are frozen when
 * the transfer stops, so summaries made later still agree.
 */
#include "transfer/xfer_session.h"

#include "transfer/xfer_safe_name.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

namespace {

// The context must match the one the translations are filed under; otherwise Qt returns the source
// text unchanged.
QString tr(const char *text)
{
    return QCoreApplication::translate("FileTransferSession", text);
}

XmodemCodec::Role roleFor(const XferConfig &config)
{
    return config.direction == XferDirection::Receive ? XmodemCodec::Role::Receiver
                                                      : XmodemCodec::Role::Sender;
}

} // namespace

FileTransferSession::FileTransferSession(const XferConfig &config, const QString &peer)
    : m_config(config), m_peer(peer), m_codec(roleFor(config), config.protocol, config.blockSize)
{
    // Qt needs the type registered to carry an XferEnd through a queued signal connection.
    qRegisterMetaType<XferEnd>("XferEnd");
    m_codec.setReceiveCap(config.receiveCapBytes);
}

FileTransferSession::~FileTransferSession()
{
    // The sink's own destructor keeps an unfinished file as ".partial".
    m_codec.setSink(nullptr);
    // The codec holds plain pointers, so each one is cleared before the object behind it is
    // destroyed.
    m_sink.reset();
    m_codec.setSource(nullptr);
    m_source.reset();
}

void FileTransferSession::setSource(std::unique_ptr<XferFileSource> source)
{
    m_source = std::move(source);
    m_codec.setSource(m_source.get());
}

// The session takes ownership and the codec gets a plain pointer, valid until the sink is replaced
// or the session ends.
void FileTransferSession::setSink(std::unique_ptr<XferFileSink> sink)
{
    m_sink = std::move(sink);
    m_codec.setSink(m_sink.get());
}

// Every step the codec returns while starting or running passes through here. The step is handed
// back unchanged, so its bytes still reach the caller even when it ends the transfer.
XferStep FileTransferSession::classify(XferStep step, qint64 now)
{
    if (step.done) {
        m_endedAt = now;
        // Read now because progress() reports this value, not the codec's, once the session is
        // Completed or Ended.
        m_finalBytes = m_codec.progress().bytesDone;
        m_state = Completed;
        noteSinkOutcome(true);
    } else if (step.failed) {
        m_error = step.error;
        m_errorText = step.message;
        // The codec says what failed; the sink knows why (the room left on the volume, the
        // system's reason), and the summary says both.
        const bool sinkFailed = step.error == XferError::CreateFailed ||
                                step.error == XferError::WriteFailed ||
                                step.error == XferError::CommitFailed;
        if (sinkFailed && m_sink && !m_sink->errorText().isEmpty())
            m_errorText += QLatin1Char(' ') + m_sink->errorText();
        m_endedAt = now;
        m_finalBytes = m_codec.progress().bytesDone;
        if (step.error == XferError::DeviceCancelled)
            m_cause = CancelCause::Device;
        else if (step.error == XferError::UserCancelled)
            m_cause = CancelCause::User;
        else
            m_cause = CancelCause::Protocol;
        // A failure does not end the session at once: it stays in Cancelling while the cancel
        // bytes go out, and the sink is settled only in finishCancel().
        m_state = Cancelling;
        // Only a sender that has just sent the cancel sequence expects a late answer. A failure
        // step carrying other bytes, or none, leaves nothing to repeat.
        m_cancelAnswerDue = m_config.direction == XferDirection::Send &&
                            step.bytes == XmodemCodec::cancelSequence();
    }
    return step;
}

// A receiver that reads the last block and the cancel sequence behind it in one read
// may take the block, drop the rest of what it read and answer the block as if nothing
// had happened. Its next ACK, NAK or request gets the cancel sequence once more.
XferStep FileTransferSession::answerDuringCancel(const QByteArray &bytes)
{
    // ASCII control codes; 'C' and 'G' are the letters a receiver sends to request a start. The
    // first byte that matches decides: 06 18 triggers the repeat, while 18 06 does not. Other
    // bytes are skipped and the wait goes on.
    constexpr char kAck = 0x06, kNak = 0x15, kCan = 0x18;
    XferStep step;
    if (!m_cancelAnswerDue)
        return step;
    for (char b : bytes) {
        if (b == kCan) {
            m_cancelAnswerDue = false; // the device is cancelling too: it saw ours
            break;
        }
        if (b == kAck || b == kNak || b == 'C' || b == 'G') {
            // Cleared before replying, so the sequence is repeated at most once however many
            // answers follow.
            m_cancelAnswerDue = false;
            step.bytes = XmodemCodec::cancelSequence();
            break;
        }
    }
    return step;
}

// True while a late answer from the device could still need the repeated cancel sequence, so the
// port should keep being read.
bool FileTransferSession::awaitsCancelAnswer() const
{
    return m_state == Cancelling && m_cancelAnswerDue;
}

XferStep FileTransferSession::start(qint64 now)
{
    if (m_state != Idle)
        return {};
    m_startedAt = now;
    // Set before the codec begins, because classify() may already move the state on if the first
    // step fails. Setting it afterwards would overwrite that result.
    m_state = Running;
    return classify(m_codec.begin(m_meta, now), now);
}

XferStep FileTransferSession::ingest(const QByteArray &bytes, qint64 now)
{
    // Bytes that arrive during a cancel bypass the codec and can only trigger the repeated cancel
    // sequence.
    if (m_state == Cancelling)
        return answerDuringCancel(bytes);
    if (m_state != Running)
        return {};
    return classify(m_codec.receive(bytes, now), now);
}

XferStep FileTransferSession::tick(qint64 now)
{
    if (m_state != Running)
        return {};
    return classify(m_codec.tick(now), now);
}

XferStep FileTransferSession::egressDrained(qint64 now)
{
    if (m_state != Running)
        return {};
    return classify(m_codec.onEgressDrained(now), now);
}

// Works from Idle as well as Running. Once a cancel is under way or the transfer is over, it
// returns an empty step, so the first cause and its message stay.
XferStep FileTransferSession::beginCancel(CancelCause cause, qint64 now)
{
    if (m_state == Cancelling || m_state == Completed || m_state == Ended)
        return {};
    m_cause = cause;
    m_endedAt = now;
    // Taken before the codec is cancelled, so the count is the progress at the moment of the
    // request.
    m_finalBytes = m_codec.progress().bytesDone;
    m_state = Cancelling;
    // The codec is told to stop, but its own step is not used: the cause alone decides below which
    // bytes go out.
    XferStep cancelled = m_codec.cancel(now);
    XferStep step;
    const QByteArray sequence = XmodemCodec::cancelSequence();
    switch (cause) {
    case CancelCause::User:
        m_error = XferError::UserCancelled;
        m_errorText = cancelledText();
        step.bytes = sequence;
        break;
    // No bytes are sent here, as the device has already stopped.
    case CancelCause::Device:
        m_error = XferError::DeviceCancelled;
        m_errorText = tr("The device cancelled the transfer.");
        break;
    case CancelCause::Protocol:
        m_error = XferError::Protocol;
        step.bytes = sequence;
        break;
    case CancelCause::ConnectionClosed:
        m_error = XferError::ConnectionClosed;
        m_errorText = tr("The connection was closed, so the transfer stopped. If this was a "
                         "firmware update the device may be left with an incomplete image -- "
                         "run the update again.");
        step.bytes = sequence;
        break;
    // Unlike ConnectionClosed, where the port can still carry the cancel sequence, the link is
    // gone and nothing is sent.
    case CancelCause::ConnectionLost:
        m_error = XferError::ConnectionClosed;
        m_errorText = tr("The connection was lost, so the transfer stopped. If this was a "
                         "firmware update the device may be left with an incomplete image -- "
                         "run the update again.");
        break;
    }
    Q_UNUSED(cancelled);
    // A port being closed has no time to wait for an answer.
    m_cancelAnswerDue = m_config.direction == XferDirection::Send &&
                        cause != CancelCause::ConnectionClosed &&
                        step.bytes == XmodemCodec::cancelSequence();
    return step;
}

// Second half of every cancel or failure, called once the cancel bytes have had their time. Only
// here is the partial file kept or removed; a repeated call does nothing.
void FileTransferSession::finishCancel()
{
    if (m_state != Cancelling)
        return;
    m_state = Ended;
    noteSinkOutcome(false);
}

// A session without a peer accepts data from any of them.
bool FileTransferSession::ownsPeer(const QString &peer) const
{
    return m_peer.isEmpty() || m_peer == peer;
}

// Longest time in milliseconds to spend on the cancel exchange: none on a lost link, a short
// moment for a port being closed, and two seconds otherwise.
qint32 FileTransferSession::cancelBudgetMs() const
{
    if (m_cause == CancelCause::ConnectionClosed)
        return 200;
    if (m_cause == CancelCause::ConnectionLost)
        return 0;
    return 2000;
}

XferProgress FileTransferSession::progress() const
{
    XferProgress p = m_codec.progress();
    if (p.name.isEmpty())
        p.name = m_meta.name;
    // While Cancelling, the codec's own count is still shown; the frozen one applies once the
    // session is over.
    if (m_state == Completed || m_state == Ended)
        p.bytesDone = m_finalBytes;
    return p;
}

// The clock stops at the recorded end, so later calls with a growing `now` return the same
// duration.
qint64 FileTransferSession::elapsedMs(qint64 now) const
{
    return (m_endedAt >= 1 ? m_endedAt : now) - m_startedAt;
}

double FileTransferSession::bytesPerSecond(qint64 now) const
{
    const qint64 elapsed = elapsedMs(now);
    if (elapsed < 1)
        return 0.0;
    return double(progress().bytesDone) * 1000.0 / double(elapsed);
}

qint64 FileTransferSession::secondsRemaining(qint64 now) const
{
    const XferProgress p = progress();
    return remainingSeconds(p.bytesDone, p.bytesTotal, elapsedMs(now));
}

// Returns -1 when no estimate is possible and 0 when nothing is left. With 25000 of 100000 bytes
// done in 5000 ms the rate is 5000 bytes per second, so the remaining 75000 take 15 seconds.
// Fractions are dropped.
qint64 FileTransferSession::remainingSeconds(qint64 done, qint64 total, qint64 elapsedMs)
{
    if (total < 0 || done < 1 || elapsedMs <= 0)
        return -1;
    const double rate = double(done) * 1000.0 / double(elapsedMs);
    if (rate <= 0)
        return -1;
    const qint64 remaining = total - done;
    if (remaining < 1)
        return 0;
    return qint64(double(remaining) / rate);
}

QString FileTransferSession::protocolLabel(XferProtocol protocol)
{
    switch (protocol) {
    case XferProtocol::Xmodem:
        return QStringLiteral("XMODEM");
    case XferProtocol::XmodemCrc:
        return QStringLiteral("XMODEM-CRC");
    case XferProtocol::Xmodem1K:
        return QStringLiteral("XMODEM-1K");
    case XferProtocol::Ymodem:
        return QStringLiteral("YMODEM");
    case XferProtocol::YmodemG:
        return QStringLiteral("YMODEM-G");
    }
    return {};
}

QString FileTransferSession::startedText() const
{
    const XferProgress p = progress();
    const QString name = p.name.isEmpty() ? tr("(unnamed)") : p.name;
    const QString label = protocolLabel(m_config.protocol);
    if (m_config.direction == XferDirection::Receive)
        return tr("Receiving with %1").arg(label);
    // A negative total means the size is unknown and is shown as 0.
    return tr("Sending %1 (%2, %3 bytes)")
        .arg(name, label, QLocale().toString(qMax<qint64>(p.bytesTotal, 0)));
}

QString FileTransferSession::summaryText(qint64 now) const
{
    const XferProgress p = progress();
    const qint64 elapsed = elapsedMs(now);
    // Guards against dividing by zero for a transfer that ends within the same millisecond. KB
    // here is 1024 bytes: 10240 bytes in 2000 ms give 5.0 KB/s.
    const double rate = elapsed < 1 ? 0.0 : double(p.bytesDone) * 1000.0 / double(elapsed);
    if (m_state == Completed)
        return tr("Transfer complete: %1 bytes in %2 s, %3 KB/s, %4 retries")
            .arg(QLocale().toString(p.bytesDone))
            .arg(QString::number(double(elapsed) / 1000.0, 'f', 1))
            .arg(QString::number(rate / 1024.0, 'f', 1))
            .arg(p.retries);
    QString text = tr("Transfer failed: %1").arg(m_errorText);
    // The share is left out when the total is unknown or nothing was moved. Integer division
    // rounds down, so 999 of 1000 bytes shows 99%, not 100%.
    if (p.bytesTotal >= 1 && p.bytesDone > 0)
        text += tr(" (%1% transferred)").arg(p.bytesDone * 100 / p.bytesTotal);
    return text;
}

// Only the sending text warns about the device, since a block already sent cannot be called back.
QString FileTransferSession::cancelledText() const
{
    if (m_config.direction == XferDirection::Receive)
        return tr("Cancelled.");
    return tr("Cancelled. The device may still have received up to one more block of data -- "
              "if this was a firmware update, run the whole update again.");
}

// The kept path is filled in by finishCancel(), so for a failed transfer this must be called after
// it. A send reports -1 as the declared size.
XferEnd FileTransferSession::end(qint64 now) const
{
    const XferProgress p = progress();
    XferEnd e;
    e.ok = m_state == Completed;
    e.error = m_error;
    e.direction = m_config.direction;
    e.bytes = p.bytesDone;
    e.elapsedMs = elapsedMs(now);
    e.name = p.name.isEmpty() ? m_codec.offered().name : p.name;
    e.declaredSize = m_config.direction == XferDirection::Receive ? m_codec.offered().size : -1;
    e.keptPath = m_keptPath;
    return e;
}

QStringList FileTransferSession::takeNotices()
{
    QStringList notices;
    // The swap empties the stored list, so each notice is handed out once.
    notices.swap(m_notices);
    return notices;
}

// Runs once per session, on completion or from finishCancel(). A send has no sink and so adds no
// notices here.
void FileTransferSession::noteSinkOutcome(bool completed)
{
    if (!m_sink)
        return;
    const QString savedAs = QFileInfo(m_sink->finalPath()).fileName();
    if (completed) {
        // These notices are independent: a renamed file whose new name was also taken produces
        // both. The device's name is escaped so hidden characters become visible.
        if (!m_sink->deviceName().isEmpty())
            m_notices << tr("The device asked for the name \"%1\"; it was saved as \"%2\".")
                             .arg(xferEscapedName(m_sink->deviceName()), savedAs);
        if (m_sink->nameTaken())
            m_notices << tr("A file of that name already existed, so this one was saved as "
                            "\"%1\".")
                             .arg(savedAs);
        if (m_codec.moreFilesOffered())
            m_notices << tr("The device sent a batch of several files; only the first, \"%1\", "
                            "was received. Send the others one at a time.")
                             .arg(savedAs);
        return;
    }
    const bool userCancel = m_error == XferError::UserCancelled;
    // What arrived is deleted only when the user cancelled; after any other ending it is kept. The
    // kept path must be read after this call, which is what sets it.
    m_sink->discard(!userCancel);
    if (userCancel)
        return;
    m_keptPath = m_sink->keptPath();
    if (!m_keptPath.isEmpty())
        m_notices << tr("What arrived was kept as \"%1\".").arg(m_keptPath);
}
