// File transfer hosting: while a transfer runs the port is its alone; the session is
// driven from its step and cancel timers and the connection's written-bytes signal.
#include "terminal/serialportwidget.h"

#include "automation/auto_reply_runner.h"
#include "automation/sequence_runner.h"
#include "decode/decode_runner.h"
#include "port/connection_controller.h"
#include "port/utility.h"
#include "scripting/script_runner.h"
#include "terminal/receive_renderer.h"
#include "terminal/session_record.h"
#include "transfer/filetransferbar.h"
#include "transfer/xfer_file_io.h"
#include "ui_serialportwidget.h"

#include <QDateTime>
#include <QTimer>
#include <QTreeWidget>

#include <QColor>

namespace {

// "YMODEM receive \"fw.bin\"": what the session record says about a transfer.
QString transferNote(const FileTransferSession &session)
{
    // Indexed by the number of the protocol, so the order must match XferProtocol. A number
    // outside 0 to 4 gives "?" instead of a read past the array.
    static const char *const labels[] = {"XMODEM", "XMODEM-CRC", "XMODEM-1K", "YMODEM", "YMODEM-G"};
    const int protocol = int(session.config().protocol);
    QString note = QLatin1String(protocol >= 0 && protocol <= 4 ? labels[protocol] : "?");
    note += session.config().direction == XferDirection::Send ? QLatin1String(" send")
                                                              : QLatin1String(" receive");
    const QString name = session.progress().name;
    if (!name.isEmpty())
        note += QStringLiteral(" \"%1\"").arg(name);
    return note;
}

// Untranslated wording for the session record. The cases are the numeric values of XferError, so
// renumbering that enum changes the texts; 15 and unlisted values read as "protocol error".
QString transferErrorName(XferError error)
{
    switch (int(error)) {
    case 0:
        return QStringLiteral("none");
    case 1:
        return QStringLiteral("start timeout");
    case 2:
        return QStringLiteral("retry limit");
    case 3:
        return QStringLiteral("cancelled by the device");
    case 4:
        return QStringLiteral("cancelled by the user");
    case 5:
        return QStringLiteral("connection lost");
    case 6:
        return QStringLiteral("transport rejected the data");
    case 7:
        return QStringLiteral("cannot open the file");
    case 8:
        return QStringLiteral("cannot read the file");
    case 9:
        return QStringLiteral("file changed while sending");
    case 10:
        return QStringLiteral("cannot create the file");
    case 11:
        return QStringLiteral("cannot write the file");
    case 12:
        return QStringLiteral("cannot finish the file");
    case 13:
        return QStringLiteral("not enough disk space");
    case 14:
        return QStringLiteral("size limit exceeded");
    case 16:
        return QStringLiteral("hardware flow control required");
    default:
        return QStringLiteral("protocol error");
    }
}

} // namespace

// Narrower than testing m_transfer: a session that has completed still exists until
// finishTransfer() resets it, but no longer counts as active.
bool SerialPortWidget::transferActive() const
{
    return m_transfer && (m_transfer->state() == FileTransferSession::Running ||
                          m_transfer->state() == FileTransferSession::Cancelling);
}

void SerialPortWidget::appendTransferLine(const QString &text)
{
    // Activity lines of transfers and automation: a program line that maps to no bytes.
    m_renderer->appendSystemLine(QStringLiteral("\n-- %1 --\n").arg(text), QColor(46, 134, 193));
}

// Must run before a transfer starts, because refreshTransferBar() uses m_transferBar unchecked.
// The widget listens to its own signals, so code that changes a transfer only has to emit them.
void SerialPortWidget::setupTransferBar(QWidget *receivePane)
{
    m_transferBar = new FileTransferBar(receivePane);
    m_transferBar->hide();
    connect(m_transferBar, &FileTransferBar::cancelRequested, this,
            &SerialPortWidget::cancelFileTransfer);
    connect(this, &SerialPortWidget::transferProgressed, this,
            &SerialPortWidget::refreshTransferBar);
    connect(this, &SerialPortWidget::transferStateChanged, this,
            &SerialPortWidget::refreshTransferBar);
}

void SerialPortWidget::refreshTransferBar()
{
    // After finishTransfer() has reset the session this passes null, which is how the bar learns
    // that there is nothing to show.
    m_transferBar->showSession(m_transfer.get(), monotonicNowMs());
}

// Checks run in order and the first that fails supplies the reason; a caller that wants only the
// answer may pass null.
bool SerialPortWidget::canStartTransfer(QString *reason) const
{
    const auto refuse = [reason](const QString &text) {
        if (reason)
            *reason = text;
        return false;
    };
    const int mode = m_settings.mode;
    // Tests the object, not transferActive(), so a session that has completed but is not yet
    // cleared away also blocks a new one.
    if (m_transfer)
        return refuse(tr("A file transfer is already running on this port."));
    if (!m_controller->isOpen(mode))
        return refuse(tr("The connection is not open."));
    if (connectionModeIsUdp(connectionModeFromInt(mode)))
        return refuse(
            tr("File transfer needs an ordered, reliable connection. UDP cannot provide one."));
    if (m_bridgeActive)
        return refuse(tr("This port is part of a bridge link. Remove the link before "
                         "transferring a file."));
    if (m_runState == 1)
        return refuse(tr("The view is paused. Resume it before transferring a file."));
    if (mode == TcpServerMode) {
        const QStringList peers = connectedPeers();
        if (peers.isEmpty())
            return refuse(tr("No client is connected yet."));
        // A single client is taken without asking. From two on, the current row of the client list
        // decides.
        if (peers.size() >= 2 && !ui->clientTw->currentItem())
            return refuse(tr("Several clients are connected. Select the one to transfer with."));
    }
    return true;
}

// All checks that can refuse come before m_transfer is set, so a false result leaves the port and
// its automation as they were. True means the transfer was started; it may already have ended by
// then, because a first write that takes nothing ends it inside driveTransfer().
bool SerialPortWidget::startFileTransfer(const XferConfig &config, const QString &path,
                                         const QString &name, QString *error)
{
    if (!canStartTransfer(error))
        return false;
    const int mode = m_settings.mode;
    // Flow control 1 is QSerialPort::HardwareControl. The test applies to serial mode only, where
    // the line settings are this port's own.
    if (config.protocol == XferProtocol::YmodemG && mode == SerialPortMode &&
        m_settings.flowControl != 1) {
        if (error)
            *error = tr("YMODEM-G does not retransmit, so it needs hardware flow control "
                        "(RTS/CTS). This connection has none.");
        return false;
    }
    QString peer;
    if (mode == TcpServerMode) {
        const QStringList peers = connectedPeers();
        // With three peers and the third row selected, row is 2 and peers.at(2) is used.
        // indexOfTopLevelItem() gives -1 when there is no such item, which the range check below
        // catches.
        const int row =
            peers.size() == 1 ? 0 : ui->clientTw->indexOfTopLevelItem(ui->clientTw->currentItem());
        if (row < 0 || row >= peers.size()) {
            if (error)
                *error = tr("The selected client is no longer connected.");
            return false;
        }
        peer = peers.at(row);
    }

    auto session = std::make_unique<FileTransferSession>(config, peer);
    if (config.direction == XferDirection::Receive) {
        auto sink = std::make_unique<XferFileSink>(path, name, QDateTime::currentSecsSinceEpoch());
        XferFileMeta meta;
        meta.name = name;
        meta.size = -1;
        session->setMeta(meta);
        session->setSink(std::move(sink));
    } else {
        // Opening the file here lets an unreadable one refuse the transfer before the port is
        // taken over.
        auto source = std::make_unique<XferFileSource>();
        if (!source->open(path, error))
            return false;
        // The metadata has to be read before the source is moved into the session, as the pointer
        // is null afterwards.
        session->setMeta(source->meta());
        session->setSource(std::move(source));
    }

    if (!m_transferClock.isValid())
        m_transferClock.start();
    ensureTransferTimers();

    m_transfer = std::move(session);
    m_transferOut.clear();
    m_egressWait = false;
    // Timed sending, auto replies, sequences and scripts must stop before start() produces the
    // first bytes, or their output would mix with the protocol's.
    applyTransferLetGo();
    appendTransferLine(m_transfer->startedText());
    recordNote(QStringLiteral("File transfer started: %1").arg(transferNote(*m_transfer)));
    const XferStep step = m_transfer->start(monotonicNowMs());
    // Emitted before driveTransfer(), which can end the transfer and emit the closing signals
    // itself; the other way round, the start would be announced after the end.
    emit transferStateChanged();
    driveTransfer(step);
    return true;
}

// Creates both timers together on first use, so testing one covers both. They are single-shot:
// each step has to arm the step timer again.
void SerialPortWidget::ensureTransferTimers()
{
    if (m_transferStepTimer)
        return;
    m_transferStepTimer = new QTimer(this);
    m_transferStepTimer->setSingleShot(true);
    m_transferStepTimer->setTimerType(Qt::PreciseTimer);
    connect(m_transferStepTimer, &QTimer::timeout, this, [this] {
        // The transfer may have ended by the time this fires.
        if (m_transfer)
            driveTransfer(m_transfer->tick(monotonicNowMs()));
    });
    m_transferCancelTimer = new QTimer(this);
    m_transferCancelTimer->setSingleShot(true);
    m_transferCancelTimer->setTimerType(Qt::PreciseTimer);
    // Upper limit for a cancel: when it fires the transfer ends, whatever is still unsent or
    // unanswered.
    connect(m_transferCancelTimer, &QTimer::timeout, this, &SerialPortWidget::finishTransfer);
}

void SerialPortWidget::cancelFileTransfer()
{
    abortTransfer(FileTransferSession::CancelCause::User);
}

// A second call during a cancel does nothing, so repeated requests cannot extend the time budget.
void SerialPortWidget::abortTransfer(FileTransferSession::CancelCause cause)
{
    if (!m_transfer || m_transfer->state() == FileTransferSession::Cancelling)
        return;
    ensureTransferTimers();
    // Data not yet handed to the connection is dropped, so the cancel bytes do not queue behind
    // it.
    m_transferOut.clear();
    if (m_transferStepTimer)
        m_transferStepTimer->stop();
    const XferStep step = m_transfer->beginCancel(cause, monotonicNowMs());
    m_transferOut = step.bytes;
    m_egressWait = true;
    if (m_transferCancelTimer)
        m_transferCancelTimer->start(m_transfer->cancelBudgetMs());
    pumpTransferOut();
    // Pumping can already have finished the transfer, so the pointer is tested again.
    if (m_transfer && m_transferOut.isEmpty() && !m_egressWait && !m_transfer->awaitsCancelAnswer())
        finishTransfer();
    emit transferStateChanged();
}

// Common end of completed and cancelled transfers. Texts, results and notices are taken from the
// session first, then it is reset, then the port is restored, and the signals come last. Listeners
// therefore find the port free and can start another transfer.
void SerialPortWidget::finishTransfer()
{
    if (!m_transfer)
        return;
    if (m_transferStepTimer)
        m_transferStepTimer->stop();
    if (m_transferCancelTimer)
        m_transferCancelTimer->stop();
    m_transferOut.clear();
    m_egressWait = false;
    // Must come before state() and the texts are read, so that they describe the final state.
    m_transfer->finishCancel();

    const qint64 now = monotonicNowMs();
    const bool completed = m_transfer->state() == FileTransferSession::Completed;
    const QString summary = m_transfer->summaryText(now);
    const XferEnd end = m_transfer->end(now);
    const QStringList notices = m_transfer->takeNotices();
    const XferProgress progress = m_transfer->progress();
    const QString what = transferNote(*m_transfer);
    // Gives, for example: File transfer finished: YMODEM receive "fw.bin", 2048 bytes.
    const QString note = completed ? QStringLiteral("File transfer finished: %1, %2 bytes")
                                         .arg(what)
                                         .arg(progress.bytesDone)
                                   : QStringLiteral("File transfer ended (%1): %2, %3 bytes")
                                         .arg(transferErrorName(m_transfer->error()), what)
                                         .arg(progress.bytesDone);
    m_transfer.reset();

    restoreAfterTransfer();
    appendTransferLine(summary);
    recordNote(note);
    for (const QString &notice : notices)
        appendTransferLine(notice);
    displayPortBuffer();

    emit transferEnded(completed, summary);
    emit transferFinished(end);
    emit transferStateChanged();
}

// Carries out one step of the session: queue its bytes, arm its timeout, write. Once the bytes
// have left, noteTransferEgressProgress() asks the session for the next step and comes back here;
// a timeout gets here through tick().
void SerialPortWidget::driveTransfer(const XferStep &step)
{
    if (!m_transfer)
        return;
    ensureTransferTimers();
    if (!step.bytes.isEmpty()) {
        m_transferOut.append(step.bytes);
        m_egressWait = true;
    }
    // A negative timeout means that this step waits without one, so a timer left from the step
    // before must be stopped.
    if (step.timeoutMs < 0)
        m_transferStepTimer->stop();
    else
        m_transferStepTimer->start(step.timeoutMs);
    pumpTransferOut();
    // Pumping can end the transfer (a write that took nothing).
    if (!m_transfer)
        return;
    switch (m_transfer->state()) {
    // The session can enter this state by itself, without abortTransfer(), so the cancel timer is
    // started here unless it is already running.
    case FileTransferSession::Cancelling:
        m_transferStepTimer->stop();
        if (!m_transferCancelTimer->isActive())
            m_transferCancelTimer->start(m_transfer->cancelBudgetMs());
        // A send being cancelled may still wait for the device's answer to its cancel.
        if (m_transferOut.isEmpty() && !m_egressWait && !m_transfer->awaitsCancelAnswer())
            finishTransfer();
        break;
    case FileTransferSession::Completed:
        finishTransfer();
        break;
    default:
        emit transferProgressed();
        break;
    }
}

void SerialPortWidget::pumpTransferOut()
{
    if (!m_transfer || m_transferOut.isEmpty())
        return;
    const int mode = m_settings.mode;
    // Too much is still queued in the connection. The bytes stay in m_transferOut until progress
    // in writing brings control back here.
    if (m_controller->pendingWriteBytes(mode) > transferHighWatermark())
        return;
    const qint64 written = writeRaw(m_transferOut, false, UdpTargetMode(1), m_transfer->peer());
    // The write can end the transfer through the connection's signals, so the session is tested
    // before it is used again.
    if (!m_transfer)
        return;
    // A failed write during a cancel finishes at once. Otherwise it starts a cancel, which comes
    // back here with the cancel bytes; if those fail too, the first branch ends it, so the
    // recursion is bounded.
    if (written <= 0) {
        if (m_transfer->state() == FileTransferSession::Cancelling) {
            m_transferOut.clear();
            m_egressWait = false;
            finishTransfer();
        } else {
            abortTransfer(FileTransferSession::CancelCause::ConnectionLost);
        }
        return;
    }
    // A write may take only a part: 1000 of 1029 bytes leaves 29 for the next call.
    m_transferOut.remove(0, written);
    if (!m_transferOut.isEmpty())
        return;
    if (m_controller->pendingWriteBytes(mode) >= 1)
        return;
    // Nothing is pending, so no further written-bytes signal may come. The call is queued instead
    // of direct, so that pumping and driving do not nest ever deeper.
    QTimer::singleShot(0, this, &SerialPortWidget::noteTransferEgressProgress);
}

// Extra calls are harmless: m_egressWait is cleared before the session hears that its bytes are
// gone, so each batch is reported once.
void SerialPortWidget::noteTransferEgressProgress()
{
    if (!m_transfer || !m_egressWait)
        return;
    if (!m_transferOut.isEmpty()) {
        pumpTransferOut();
        return;
    }
    if (m_controller->pendingWriteBytes(m_settings.mode) >= 1)
        return;
    m_egressWait = false;
    if (m_transfer->state() == FileTransferSession::Cancelling) {
        // A send being cancelled waits for the device's answer (or the cancel timer).
        if (!m_transfer->awaitsCancelAnswer())
            finishTransfer();
    } else {
        driveTransfer(m_transfer->egressDrained(monotonicNowMs()));
    }
}

void SerialPortWidget::applyTransferLetGo()
{
    // Remembers only whether timed sending was running. Sequences and scripts are stopped for good
    // and not resumed after the transfer.
    m_letGo = m_sendTimer->isActive();
    m_sendTimer->stop();
    m_autoReplyRunner->cancelPending();
    if (m_decodeRunner)
        m_decodeRunner->flush();
    const QString reason = tr("a file transfer took the port over");
    m_sequenceRunner->stop(reason);
    m_scriptRunner->stop(reason);
    refreshSerialControlUi();
}

void SerialPortWidget::restoreAfterTransfer()
{
    // The setting or the connection may have changed during the transfer, so both are checked
    // again before timed sending resumes.
    if (m_letGo && m_format.AutoSend && m_controller->isOpen(m_settings.mode))
        m_sendTimer->start(m_format.SendInterval);
    m_letGo = false;
    refreshSerialControlUi();
}

// At ten bits per byte, baud rate / 20 is half a second of data. 115200 gives 5760, so the floor
// of 32768 applies; 921600 gives 46080. Network modes use the floor.
qint64 SerialPortWidget::transferHighWatermark() const
{
    if (m_settings.mode == SerialPortMode && m_settings.baudRate > 0)
        return qMax<qint64>(m_settings.baudRate / 20, 32768);
    return 32768;
}
