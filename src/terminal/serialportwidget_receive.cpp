// The receive road: from the connection's signals through the router into the display
// queue, which the 20 ms display tick drains into the receive view; the pane's pause and
// clear, and its text decoders.
//
// The view draws far less than a link can bring, so the view is the part that gives way:
// a tick draws for at most about kDrainBudgetMs, the queue holds at most
// DisplayBufferSize bytes, and a drain to empty draws only the newest pieces; the view shows
// one line saying how much it left out. The log misses nothing: a piece's log text is made,
// in queue order and with the piece's own time, as it enters the queue (the drain only
// draws), and bytes the hold buffer lets go are logged as they go. The session record and
// the taps got every byte before the queue.
//
// A view that outgrows its budget drops half of it in short steps that the program's
// TrimRunner runs one per turn for all panes, so neither one trim nor sixteen at once hold
// the window.
#include "terminal/serialportwidget.h"

#include "decode/frames_panel.h"
#include "port/connection_controller.h"
#include "port/held_bytes.h"
#include "port/log_writer.h"
#include "port/message_codec.h"
#include "port/wire_text_codec.h"
#include "terminal/receive_find_bar.h"
#include "terminal/receive_renderer.h"
#include "terminal/trim_runner.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <climits>
#include <utility>

SerialPortWidget::PeerRx SerialPortWidget::makePeerRx() const
{
    PeerRx rx;
    rx.log = WireTextCodecRegistry::createDecoder(m_format.ReceiveEncoding);
    rx.console = WireTextCodecRegistry::createDecoder(m_format.ReceiveEncoding);
    return rx;
}

void SerialPortWidget::onReadData()
{
    QByteArray bytes = m_controller->readAvailable(m_settings.mode);
    // Over a remote serial link the Telnet layer is stripped first.
    if (m_settings.mode == Rfc2217ClientMode || m_settings.mode == LiveRelayMode)
        bytes = ingestRfc2217(bytes);
    ingestRx(bytes, true, QString());
}

void SerialPortWidget::readUdpSocket()
{
    for (const ConnectionController::UdpDatagram &datagram : m_controller->readUdpDatagrams())
        ingestRx(datagram.data, false, datagram.peer);
}

void SerialPortWidget::handleNewMessage(QString peer)
{
    ingestRx(m_controller->serverMessageFor(peer), false, peer);
}

void SerialPortWidget::ingestRx(const QByteArray &received, bool holdAllowed, const QString &peer)
{
    if (received.isEmpty())
        return;
    // The record, the taps and the view keep these bytes, shared: an array that holds far
    // more room than bytes (the Telnet layer stripped, a server client's read) is made
    // exact before any of them takes it.
    const QByteArray bytes = HeldBytes::kept(received);
    // A running transfer owns what its peer sends: nothing else sees those bytes.
    if (transferActive() && m_transfer->ownsPeer(peer)) {
        flashRxLamp();
        driveTransfer(m_transfer->ingest(bytes, monotonicNowMs()));
        return;
    }
    // Record and listeners first, whatever the view does; a listener that answers at once
    // has its echo queued before this chunk, while the activity lines the listeners make
    // (a step matched, a run passed) wait for the chunk and follow it.
    m_sessionRecorder.recordRx(bytes, peer, SessionClock::nowUs());
    ++m_rxTapDepth;
    emit rxTapped(bytes, peer);
    --m_rxTapDepth;

    if (holdAllowed && m_runState == 1) {
        flashRxLamp();
        m_rxBytes += bytes.size();
        m_holdBuffer.append(bytes);
        const qint64 cap = std::max(m_format.DisplayBufferSize, 0);
        if (m_holdBuffer.size() > cap) {
            const qsizetype excess = m_holdBuffer.size() - cap;
            logUnshownHeld(m_holdBuffer.first(excess));
            m_holdBuffer.remove(0, excess);
        }
    } else {
        pushByteArray(bytes, true, RxDirection, peer);
    }
    if (m_rxTapDepth == 0) {
        for (const QString &line : std::exchange(m_linesAfterChunk, {}))
            appendActivityLine(line);
    }
}

void SerialPortWidget::pushByteArray(QByteArray data, bool count, int direction,
                                     const QString &peer)
{
    if (data.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    if (direction != RxDirection) {
        // A sent echo goes whole: the user asked for exactly these bytes to be shown.
        enqueue(rxData{now, direction, data, false, data, peer});
        return;
    }
    // Received chunks are cut before the escape filter, which keeps its state between
    // pieces, so the text is the same as for one piece; a piece is small enough to draw
    // within about one tick's time (in hex a byte takes three characters).
    const qsizetype pieceBytes =
        m_format.ReceiveMsgFormat == HexFormat ? kRxPieceBytes / 3 : kRxPieceBytes;
    for (qsizetype at = 0; at < data.size(); at += pieceBytes) {
        const QByteArray raw =
            at == 0 && data.size() <= pieceBytes
                ? data
                : data.sliced(at, std::min<qsizetype>(pieceBytes, data.size() - at));
        flashRxLamp();
        // Looked up for every piece: a console listener may reset the decoders meanwhile.
        // The filter's output keeps the room of its input when it drops escapes.
        const QByteArray shown = m_format.ReceiveMsgFormat == TextFormat
                                     ? HeldBytes::kept(m_peerRx.at(peer).escapeFilter.process(raw))
                                     : raw;
        if (count)
            m_rxBytes += raw.size();
        if (shown.isEmpty())
            continue;
        emitConsoleTraffic(shown, RxDirection, peer);
        enqueue(rxData{now, RxDirection, shown, false, raw, peer});
    }
}

void SerialPortWidget::enqueue(const rxData &piece)
{
    // A local echo of typed keys is shown, never logged.
    if (!piece.flag)
        appendLogText(logTextOf(piece));
    m_displayQueue.append(piece);
    m_queuedBytes += piece.data.size();
    boundDisplayQueue();
    wakeDisplay();
}

rxData SerialPortWidget::takeQueued()
{
    rxData piece = m_displayQueue.takeFirst();
    m_queuedBytes = std::max<qint64>(m_queuedBytes - piece.data.size(), 0);
    return piece;
}

void SerialPortWidget::boundDisplayQueue()
{
    // The oldest pieces beyond the view's budget would be trimmed from the view as soon as
    // they were drawn (they are logged already). The newest piece always stays.
    while (m_queuedBytes > m_format.DisplayBufferSize && m_displayQueue.size() > 1)
        countUnshown(unshownBytesOf(takeQueued()));
}

void SerialPortWidget::appendLogText(const QString &text)
{
    m_logWriter->appendLine(text, m_format);
    if (m_logWriter->bufferedChars() >= kLogFlushChars)
        onSaveData();
}

void SerialPortWidget::logUnshownHeld(const QByteArray &bytes)
{
    rxData piece;
    piece.time = QDateTime::currentDateTime();
    piece.dir = RxDirection;
    piece.raw = bytes;
    piece.data = m_format.ReceiveMsgFormat == TextFormat
                     ? m_peerRx.at(QString()).escapeFilter.process(bytes)
                     : bytes;
    if (!piece.data.isEmpty())
        appendLogText(logTextOf(piece));
    countUnshown(bytes.size());
}

qint64 SerialPortWidget::unshownBytesOf(const rxData &piece)
{
    return piece.raw.isEmpty() ? piece.data.size() : piece.raw.size();
}

void SerialPortWidget::countUnshown(qint64 bytes)
{
    m_unshownBytes += bytes;
    m_unshownTotal += bytes;
}

void SerialPortWidget::showUnshownLine()
{
    if (m_unshownBytes <= 0)
        return;
    appendTransferLine(tr("%L1 bytes not shown: the view fell behind").arg(m_unshownBytes));
    m_unshownBytes = 0;
}

QString SerialPortWidget::logTextOf(const rxData &piece)
{
    WireTextDecoder *decoder =
        piece.dir == RxDirection ? m_peerRx.at(piece.peer).log.get() : m_txLogDecoder.get();
    return MessageCodec::decodeForLog(piece, m_format, m_logLineStart, m_logPendingStamp,
                                      m_logHexLineStart, decoder);
}

qint64 SerialPortWidget::shownChars(const rxData &piece) const
{
    const int format =
        piece.dir == RxDirection ? m_format.ReceiveMsgFormat : m_format.SendMsgFormat;
    return !piece.flag && format == HexFormat ? 3 * piece.data.size() : piece.data.size();
}

namespace {

const QElapsedTimer &paneClock()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

} // namespace

qint64 SerialPortWidget::drainClockMs() const
{
    return m_drainClock ? m_drainClock() : paneClock().elapsed();
}

qint64 SerialPortWidget::trimClockUs() const
{
    return m_trimClock ? m_trimClock() : paneClock().nsecsElapsed() / 1000;
}

bool SerialPortWidget::runTrimStep()
{
    const int asked = m_trimStepChars;
    const qint64 started = trimClockUs();
    const int removed = m_renderer->trimStep(asked);
    const qint64 tookUs = trimClockUs() - started;
    // Only a full step tells the rate: the last one of a trim is mostly the removal's fixed
    // cost. A slow step (a busy machine, the document compacting its buffer) makes the next
    // one smaller at once; a fast one lets the next grow at most twice, since the lines
    // ahead may be shorter and cost more a character.
    if (removed >= asked && tookUs > 0) {
        const double perMs = double(removed) * 1000.0 / double(tookUs);
        m_trimStepChars = int(std::clamp(perMs * kTrimStepMs, double(kMinTrimStepChars),
                                         std::min(2.0 * asked, double(INT_MAX))));
    }
    // The find bar moved its matches with the text; its count follows within its delay.
    if (m_findBar && m_findBar->active())
        m_findBar->scheduleStreamRefresh();
    return m_renderer->trimPending() > 0;
}

void SerialPortWidget::onRefreshDisplay()
{
    saveAutoFeedLine();
    if (m_runState == 0)
        displayPortBuffer(kDrainBudgetBytes);
    refreshAutoFeedDisplay();
    // Nothing left to show: the tick sleeps until the next piece is queued or an edit of
    // the form wakes it, so idle panes cost no wake-ups. A paused view keeps ticking while
    // its queue holds pieces; the resume starts the tick anyway.
    if (m_displayQueue.isEmpty())
        m_displayTimer->stop();
}

void SerialPortWidget::wakeDisplay()
{
    if (m_displayTimer && !m_displayTimer->isActive())
        m_displayTimer->start();
}

void SerialPortWidget::displayPortBuffer(qint64 byteBudget)
{
    if (m_displayQueue.isEmpty())
        return;
    const bool streaming = byteBudget >= 0;
    if (!streaming) {
        // A drain to empty must not stall the loop either: only the newest pieces that
        // draw in about 50 ms are drawn (the newest one always); the older ones are logged.
        const qint64 budget =
            std::min(kDrainToEmptyChars, qint64(m_drawCharsPerMs * kDrainToEmptyMs));
        qsizetype first = m_displayQueue.size();
        qint64 kept = 0;
        while (first > 0) {
            const qint64 size = shownChars(m_displayQueue.at(first - 1));
            if (first < m_displayQueue.size() && kept + size > budget)
                break;
            kept += size;
            --first;
        }
        for (qsizetype i = 0; i < first; ++i)
            countUnshown(unshownBytesOf(takeQueued()));
    }
    showUnshownLine();

    const qint64 started = streaming ? drainClockMs() : 0;
    qint64 count = 0;
    qint64 chars = 0;
    qint64 elapsed = 0;
    // Pieces go into the view in batches that it lays out once each: a paragraph grown by
    // several pieces is laid out once, not again with each of them. A batch ends before
    // the piece that would take it past what the view draws in the tick's time left (at
    // the rate earlier ticks measured), and before the clock is read at the tick's end,
    // so the clock sees the drawing the batch cost.
    qint64 batchChars = 0;
    m_renderer->beginBatch();
    while (!m_displayQueue.isEmpty()) {
        const rxData piece = takeQueued();
        count += piece.data.size();
        chars += shownChars(piece);
        batchChars += shownChars(piece);
        m_renderer->render(piece);
        // Checked after the piece, so every tick shows at least one.
        if (streaming) {
            const double charsLeft = m_drawCharsPerMs * double(kDrainBudgetMs - elapsed);
            if (m_displayQueue.isEmpty() || count >= byteBudget ||
                double(batchChars + shownChars(m_displayQueue.first())) > charsLeft) {
                m_renderer->endBatch();
                m_renderer->beginBatch();
                batchChars = 0;
            }
            elapsed = drainClockMs() - started;
            if (count >= byteBudget || elapsed >= kDrainBudgetMs)
                break;
        }
    }
    m_renderer->endBatch();
    // Ticks long enough to measure tell how fast this view draws on this machine.
    if (streaming && elapsed >= 2)
        m_drawCharsPerMs = 0.75 * m_drawCharsPerMs + 0.25 * double(chars) / double(elapsed);
    // A view over its budget sheds half of it in steps, at most one step of all the panes
    // in each turn of the loop: the whole removal would hold the window far longer than a
    // key may wait.
    if (m_renderer->planTrim())
        TrimRunner::instance()->request(this, [this] { return runTrimStep(); });
    // The find bar follows the view: at once when the queue is empty, within its refresh
    // delay while more data waits.
    if (m_findBar && m_findBar->active()) {
        if (m_displayQueue.isEmpty())
            m_findBar->refreshResults(false);
        else
            m_findBar->scheduleStreamRefresh();
    }
    // The pieces were logged as they entered the queue; this call only keeps the writer's
    // logging session in step with the flag, as every drain does.
    m_logWriter->appendLine(QString(), m_format);
    if (!m_leftPeers.isEmpty())
        dropLeftPeers();
}

void SerialPortWidget::forgetPeer(const QString &peer)
{
    if (peer.isEmpty())
        return;
    const bool waiting = std::any_of(m_displayQueue.cbegin(), m_displayQueue.cend(),
                                     [&](const rxData &piece) { return piece.peer == peer; });
    if (waiting) {
        // Its last pieces are still to be drawn and logged with the state they continue.
        if (!m_leftPeers.contains(peer))
            m_leftPeers << peer;
        return;
    }
    m_peerRx.remove(peer);
    m_renderer->dropPeer(peer);
}

void SerialPortWidget::dropLeftPeers()
{
    QSet<QString> waiting;
    for (const rxData &piece : std::as_const(m_displayQueue))
        waiting.insert(piece.peer);
    QStringList still;
    for (const QString &peer : std::as_const(m_leftPeers)) {
        if (waiting.contains(peer)) {
            still << peer;
        } else {
            m_peerRx.remove(peer);
            m_renderer->dropPeer(peer);
        }
    }
    m_leftPeers = still;
}

void SerialPortWidget::pause()
{
    if (transferActive()) {
        showMessage(tr("A file transfer is running; the view cannot be paused."), 5000);
        return;
    }
    m_sendTimer->stop();
    m_runState = 1;
    onSaveData();
}

void SerialPortWidget::clear()
{
    m_renderer->clear();
    m_sessionRecorder.markClear(SessionClock::nowUs());
    if (m_framesPanel)
        m_framesPanel->clearFrames();
    m_rxBytes = 0;
    m_txBytes = 0;
    resetTextDecoders();
    if (m_findBar)
        m_findBar->refreshResults(false);
    // The display queue and the hold buffer stay: what is queued is shown at the next tick.
}

void SerialPortWidget::resetTextDecoders()
{
    // Partial characters and escape sequences the old objects held are dropped, for every
    // peer; a peer's state is made again with its next bytes.
    m_renderer->resetDecoders();
    m_peerRx.reset();
    m_txLogDecoder = WireTextCodecRegistry::createDecoder(m_format.SendEncoding);
    m_txConsoleDecoder = WireTextCodecRegistry::createDecoder(m_format.SendEncoding);
    m_leftPeers.clear();
}

QString SerialPortWidget::decodeByteArray(QByteArray bytes, int format, WireTextDecoder *decoder,
                                          int direction)
{
    if (format != TextFormat)
        return MessageCodec::toHexString(bytes);
    QString text =
        MessageCodec::sanitizeText(decoder ? decoder->decode(bytes) : QString::fromUtf8(bytes));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    text.remove(QLatin1Char('\r'));
    if (m_format.DisplayMsgTime) {
        const QString stamp = QDateTime::currentDateTime().toString(
            direction == RxDirection ? m_format.RxTimeFormat : m_format.TxTimeFormat);
        text.replace(QStringLiteral("\n"), QLatin1Char('\n') + stamp);
    }
    return text;
}

QString SerialPortWidget::decodeBufferForLog(rxData buffer)
{
    return logTextOf(buffer);
}
