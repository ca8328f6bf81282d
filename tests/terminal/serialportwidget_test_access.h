#pragma once

#include "terminal/serialportwidget.h"

#include "transfer/xfer_file_io.h"
#include "ui/status_label.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>

class AutoReplyRunner;
class DecodeRunner;
class ConnectionController;
class ScriptRunner;
class SequenceRunner;

// The pane's private state as the pane's tests see it: a test sets up a run state or a
// queued piece the way the pane's other roads would, and reads timers, runners and
// decoders that no public call exposes.
struct SerialPortWidgetTestAccess
{
    static int &runState(SerialPortWidget &p) { return p.m_runState; }
    // The pane's session record, filled directly by benchmarks.
    static SessionRecorder &sessionRecorder(SerialPortWidget &p) { return p.m_sessionRecorder; }
    static bool lostFlag(const SerialPortWidget &p) { return p.m_lost; }
    static void setLostFlag(SerialPortWidget &p, bool on) { p.m_lost = on; }
    static const QString &portListSignature(const SerialPortWidget &p)
    {
        return p.m_portListSignature;
    }
    static ConnectionController *controller(const SerialPortWidget &p) { return p.m_controller; }
    static AutoReplyRunner *autoReplyRunner(const SerialPortWidget &p)
    {
        return p.m_autoReplyRunner;
    }
    static SequenceRunner *sequenceRunner(const SerialPortWidget &p) { return p.m_sequenceRunner; }
    static ScriptRunner *scriptRunner(const SerialPortWidget &p) { return p.m_scriptRunner; }
    static QList<rxData> &displayQueue(SerialPortWidget &p) { return p.m_displayQueue; }
    // The received-data log decoder of the single far end (null while it has none).
    static const void *rxLogDecoder(const SerialPortWidget &p)
    {
        const SerialPortWidget::PeerRx *rx = p.m_peerRx.find(QString());
        return rx ? rx->log.get() : nullptr;
    }
    // Peers with receive stream state of their own: the pane's and the renderer's.
    static int peerStreamCount(const SerialPortWidget &p) { return p.m_peerRx.size(); }
    static bool hasPeerStream(const SerialPortWidget &p, const QString &peer)
    {
        return p.m_peerRx.contains(peer);
    }
    static int rendererPeerCount(const SerialPortWidget &p)
    {
        return p.m_renderer->peerDecoderCount();
    }
    static QByteArray &holdBuffer(SerialPortWidget &p) { return p.m_holdBuffer; }
    static qint64 queuedBytes(const SerialPortWidget &p) { return p.m_queuedBytes; }
    static void setDrainClock(SerialPortWidget &p, std::function<qint64()> clock)
    {
        p.m_drainClock = std::move(clock);
    }
    // Microseconds for the trim steps' timing.
    static void setTrimClock(SerialPortWidget &p, std::function<qint64()> clock)
    {
        p.m_trimClock = std::move(clock);
    }
    static ReceiveRenderer &renderer(SerialPortWidget &p) { return *p.m_renderer; }
    // Control lines and RFC 2217: the line clock, the Break timers and flag, the lamps.
    static void setLineClock(SerialPortWidget &p, std::function<qint64()> clock)
    {
        p.m_lineClock = std::move(clock);
    }
    static QTimer *breakHoldTimer(const SerialPortWidget &p) { return p.m_breakHoldTimer; }
    static QTimer *breakIndicationTimer(const SerialPortWidget &p)
    {
        return p.m_breakIndicationTimer;
    }
    static QTimer *controlLinePollTimer(const SerialPortWidget &p)
    {
        return p.m_controlLinePollTimer;
    }
    static QTimer *negotiationTimer(const SerialPortWidget &p) { return p.m_negotiationTimer; }
    static bool breakOn(const SerialPortWidget &p) { return p.m_breakOn; }
    static ControlLineLedRow *ledRow(const SerialPortWidget &p) { return p.m_ledRow; }
    static void refreshSerialControlUi(SerialPortWidget &p) { p.refreshSerialControlUi(); }
    static void pollControlLines(SerialPortWidget &p) { p.onControlLinePollTick(); }
    static void toggleControlLine(SerialPortWidget &p, bool dtr)
    {
        p.toggleRequestedControlLine(dtr);
    }
    static void beginRfc2217Session(SerialPortWidget &p) { p.beginRfc2217Session(); }
    static QByteArray ingestRfc2217(SerialPortWidget &p, const QByteArray &bytes)
    {
        return p.ingestRfc2217(bytes);
    }
    static bool pushRfc2217Settings(SerialPortWidget &p) { return p.pushRfc2217Settings(); }
    static bool &formUpdateGuard(SerialPortWidget &p) { return p.m_formUpdateGuard; }
    // The roads as the connection's signals and the send road enter them.
    static void ingestRx(SerialPortWidget &p, const QByteArray &bytes, bool holdAllowed,
                         const QString &peer)
    {
        p.ingestRx(bytes, holdAllowed, peer);
    }
    static void pushByteArray(SerialPortWidget &p, const QByteArray &bytes, bool count,
                              int direction, const QString &peer)
    {
        p.pushByteArray(bytes, count, direction, peer);
    }
    // A piece entering the queue as the pane's roads queue it (logged unless a local echo).
    static void enqueue(SerialPortWidget &p, const rxData &piece) { p.enqueue(piece); }
    static void displayPortBuffer(SerialPortWidget &p, qint64 budget = -1)
    {
        p.displayPortBuffer(budget);
    }
    static void displayTick(SerialPortWidget &p) { p.onRefreshDisplay(); }
    // The receive pane: the frames panel's find request and the form-update guard.
    static void findInReceiveView(SerialPortWidget &p, const QString &text)
    {
        p.findInReceiveView(text);
    }
    static DecodeRunner *decodeRunner(const SerialPortWidget &p) { return p.m_decodeRunner; }
    static void portListTick(SerialPortWidget &p) { p.onRefreshAvalablePorts(); }
    // The relay reservation the pane holds (relay id and guest token; empty when none).
    static QString relayId(const SerialPortWidget &p) { return p.m_relayId; }
    static QString relayGuestToken(const SerialPortWidget &p) { return p.m_relayGuestToken; }
    static void reconnectTick(SerialPortWidget &p) { p.onReconnectTick(); }
    static void saveTick(SerialPortWidget &p) { p.onSaveData(); }
    static QString decodeBufferForLog(SerialPortWidget &p, const rxData &piece)
    {
        return p.decodeBufferForLog(piece);
    }
    static QString serialLineSummary(const SerialPortWidget &p) { return p.serialLineSummary(); }
    static QString openSerialLabel(const QString &name, qint32 baud, int dataBits, int parity,
                                   int stopBits, int flow)
    {
        return SerialPortWidget::openSerialLabel(name, baud, dataBits, parity, stopBits, flow);
    }
    static void tcpClientRefresh(SerialPortWidget &p) { p.onRefreshTcpClientDisplay(); }
    static void serialRefresh(SerialPortWidget &p) { p.onRefreshSerialPortDisplay(); }
    static void updateCommonStatus(SerialPortWidget &p) { p.updateCommonStatus(); }
    static void changeConnState(SerialPortWidget &p) { p.changeConnState(); }
    static void changeUdpConnState(SerialPortWidget &p) { p.changeUdpConnState(); }
    static void setCounters(SerialPortWidget &p, qint64 rx, qint64 tx)
    {
        p.m_rxBytes = rx;
        p.m_txBytes = tx;
    }
    static FormatSetting &format(SerialPortWidget &p) { return p.m_format; }
    static Settings &settingsRecord(SerialPortWidget &p) { return p.m_settings; }
    // The texts of the three status labels.
    static QString connectionLabel(const SerialPortWidget &p)
    {
        return p.m_connectionLabel->text();
    }
    static QString trafficLabel(const SerialPortWidget &p) { return p.m_trafficLabel->text(); }
    static QString logLabel(const SerialPortWidget &p) { return p.m_logLabel->text(); }
    static QString logLabelToolTip(const SerialPortWidget &p) { return p.m_logLabel->toolTip(); }
    static StatusLabel *connectionStatusLabel(const SerialPortWidget &p)
    {
        return p.m_connectionLabel;
    }
    static QString transportErrorName(const SerialPortWidget &p) { return p.transportErrorName(); }
    static QString autoReplyRuleLabel(const SerialPortWidget &p, int rule)
    {
        return p.autoReplyRuleLabel(rule);
    }
    static void appendTransferLine(SerialPortWidget &p, const QString &text)
    {
        p.appendTransferLine(text);
    }

    // A file transfer that owns the port, as one the pane started (a receive waiting for
    // its sender's first block), bound to `peer` (empty: the single far end, or any peer).
    static void startTransfer(SerialPortWidget &p, const QString &peer = QString())
    {
        XferConfig config;
        config.direction = XferDirection::Receive;
        p.m_transfer = std::make_unique<FileTransferSession>(config, peer);
        // A sink in a temporary folder of the test program's own, gone when it ends (the
        // file is opened only once a first block came).
        static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/pelorin-test-XXXXXX"));
        p.m_transfer->setSink(std::make_unique<XferFileSink>(
            folder.path(), QStringLiteral("pelorin-test-transfer.bin"), 0));
        p.m_transfer->start(0);
    }

    // The pane's transfer session, to move it on as its peer would (null: none).
    static FileTransferSession *transfer(SerialPortWidget &p) { return p.m_transfer.get(); }
    // A started transfer put into cancelling, as a user cancel whose bytes wait.
    static void startCancellingTransfer(SerialPortWidget &p, const QString &peer = QString())
    {
        startTransfer(p, peer);
        p.m_transfer->beginCancel(FileTransferSession::CancelCause::User, 0);
    }
    static void dropTransfer(SerialPortWidget &p) { p.m_transfer.reset(); }
    static qint64 transferHighWatermark(const SerialPortWidget &p)
    {
        return p.transferHighWatermark();
    }
    static bool consoleCapture(const SerialPortWidget &p) { return p.m_consoleCapture; }
    static bool bridgeActive(const SerialPortWidget &p) { return p.m_bridgeActive; }
    static void setBridgeBadgeLabel(SerialPortWidget &p, QLabel *label)
    {
        p.m_bridgeBadgeLabel = label;
    }
    static void emitConsoleTraffic(SerialPortWidget &p, const QByteArray &bytes, int dir,
                                   const QString &peer = {})
    {
        p.emitConsoleTraffic(bytes, dir, peer);
    }

    // The send road's private paths, entered as the form, the timers and the runners do.
    static QByteArray encodeSendData(SerialPortWidget &p, const QString &text)
    {
        return p.encodeSendData(text);
    }
    static bool sendMessage(SerialPortWidget &p, const QByteArray &bytes)
    {
        return p.sendMessage(bytes);
    }
    static qint64 writeRaw(SerialPortWidget &p, const QByteArray &bytes, bool echo,
                           UdpTargetMode target, const QString &peer)
    {
        return p.writeRaw(bytes, echo, target, peer);
    }
    static void sendTick(SerialPortWidget &p) { p.onSendData(); }
    static int &sendLineIndex(SerialPortWidget &p) { return p.m_sendLineIndex; }
    static bool sendSequenceBytes(SerialPortWidget &p, const QByteArray &bytes)
    {
        return p.sendSequenceBytes(bytes);
    }
    static bool sendScriptBytes(SerialPortWidget &p, const QByteArray &bytes, QString *error)
    {
        return p.sendScriptBytes(bytes, error);
    }
    static bool sendAutoReply(SerialPortWidget &p, const QByteArray &bytes, const QString &peer)
    {
        return p.sendAutoReply(bytes, peer);
    }
    static bool ensurePortOpenForSend(SerialPortWidget &p, QString *error)
    {
        return p.ensurePortOpenForSend(error);
    }
    // Stand-ins for the badges the receive pane assembly makes, filtered by the pane.
    static void setAutoReplyBadge(SerialPortWidget &p, QLabel *badge)
    {
        p.m_autoReplyBadge = badge;
        badge->installEventFilter(&p);
    }
    static void setBridgeBadgeBar(SerialPortWidget &p, QWidget *bar, QToolButton *close)
    {
        p.m_bridgeBadgeBar = bar;
        p.m_bridgeBadgeCloseButton = close;
        bar->installEventFilter(&p);
    }

    struct Timers
    {
        QTimer *send, *save, *display, *portList, *reconnect, *controlLinePoll, *breakHold,
            *breakIndication, *negotiation, *transferStep, *transferCancel;
    };
    static Timers timers(const SerialPortWidget &p)
    {
        return {p.m_sendTimer,          p.m_saveTimer,
                p.m_displayTimer,       p.m_portListTimer,
                p.m_reconnectTimer,     p.m_controlLinePollTimer,
                p.m_breakHoldTimer,     p.m_breakIndicationTimer,
                p.m_negotiationTimer,   p.m_transferStepTimer,
                p.m_transferCancelTimer};
    }
    // Automation hosting: the script log limiter's clock.
    static void setScriptLogClock(SerialPortWidget &p, std::function<qint64()> clock)
    {
        p.m_scriptLogNow = std::move(clock);
    }
};
