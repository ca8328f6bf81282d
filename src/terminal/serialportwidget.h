#pragma once

#include "automation/auto_reply_engine.h"
#include "automation/command_library.h"
#include "automation/sequence_engine.h"
#include "automation/sequence_report.h"
#include "bridge/bridge_rfc2217.h"
#include "bridge/bridge_types.h"
#include "bridge/rfc2217_client_session.h"
#include "bridge/rfc2217_server_session.h"
#include "console/cloud_console_service.h"
#include "decode/decoded_frame.h"
#include "decode/frame_template.h"
#include "export/session_exporter.h"
#include "plot/plot_codec.h"
#include "port/message_codec.h"
#include "port/port_settings.h"
#include "port/wire_text_codec.h"
#include "scripting/script_engine.h"
#include "scripting/script_library_codec.h"
#include "settings/quick_settings_groups.h"
#include "terminal/display_span_index.h"
#include "terminal/receive_renderer.h"
#include "terminal/session_record.h"
#include "transfer/xfer_session.h"
#include "transfer/xfer_xmodem.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AutoReplyRunner;
class ConnectionController;
class ControlLineLedRow;
class DecodeRunner;
class FileTransferBar;
class FramesPanel;
class LogWriter;
class PlotPanel;
class QAbstractSocket;
class QKeyEvent;
class QLabel;
class QMenu;
class QSerialPort;
class QSplitter;
class QTimer;
class QToolButton;
class ReceiveFindBar;
class RelayConnector;
class ScriptRunner;
class SequenceBar;
class SequenceRunner;
class StatusLabel;
class Ui_SerialPortWidget;
namespace quota {
class SendHistoryArchive;
struct HistoryCut;
} // namespace quota

// The window of one connection: its form (settings column, receive view, send box and
// status bar), the connection controller, the receive renderer, log writer and session
// record, the three automation runners and the hooks through which bridges, relays, the
// live console, file transfer, decoding and plotting tap or drive the port. The main window
// makes 1 to 16 of them without a parent. Everything runs on the GUI thread; every signal
// connection the pane makes is direct and has the pane as context, so receivers of one
// signal run in the order they were connected. Its definitions are spread over
// serialportwidget*.cpp by concern; this file declares the whole pane.
class SerialPortWidget : public QMainWindow, public ConsolePort
{
    Q_OBJECT

public:
    // Who asks to disturb the port (write, switch a line, change its parameters).
    enum class TxActor : int {
        User = 0,    // the pane's form, send button, typed commands, lamps, settings dialog
        Console = 3, // the live console, and bridges and relays applying a serial config
        Script = 9,  // a script run on the pane
    };
    // What would be disturbed.
    enum class Disturb : int { SendData, ControlLine, PortSettings };
    // The control line a bridge sets.
    enum class BridgeLine : int { Dtr = 0, Rts = 1, Break = 2 };
    // How a selection is copied: 0 C array, 1 hex dump, 2 hex bytes.
    enum class SelectionFormat : int { CArray = 0, HexDump = 1, HexBytes = 2 };

    // Lets at most kLines script log lines into the receive view in a window of kWindowMs
    // (the window starts with its first line) and asks for one warning per run, at the
    // first line it drops. The owner passes "now" in milliseconds of a monotonic clock.
    class ScriptLogLimiter
    {
    public:
        static constexpr int kLines = 20;
        static constexpr qint64 kWindowMs = 1000;
        enum class Verdict { Show, Drop, DropAndWarn };
        Verdict take(qint64 nowMs);
        // A new run: an empty window, and the warning may be given again.
        void reset();

    private:
        qint64 m_windowStartMs = -1;
        int m_count = 0;
        bool m_throttled = false;
    };

    // Text of a sequence step kind in the run report: "Send", "Wait", "Expect", "Loop",
    // "Label"; empty for any other value.
    static QString stepKindName(int kind);
    // Copies the serial line parameters (rate and framing with their texts), nothing else.
    static void copySerialLineParams(const Settings &from, Settings *to);

    // A complete, closed pane: stopped, nothing open; only the display, port-list and
    // control-line poll timers run.
    explicit SerialPortWidget(QWidget *parent = nullptr);
    // Stops the port (closing the connection and flushing the log) before any member goes.
    ~SerialPortWidget() override;

    // The pane's number among the main window's panes, 0 for the first (its console port
    // key and "p%1" in descriptions); written once right after construction.
    void setPortIndex(int index) { m_portIndex = index; }
    int portIndex() const { return m_portIndex; }
    // 0 running, 1 paused (the view is frozen), 2 stopped.
    int runState() const { return m_runState; }
    // Milliseconds on the transfer clock; 0 while no transfer ever started.
    qint64 monotonicNowMs() const;

    // ---- status bar ----
    // Shows a temporary message for timeoutMs (0: until the next message).
    void showMessage(const QString &text, int timeoutMs);
    // The main window hides the bar of its only pane and shows it with several panes.
    void setStatusBarVisible(bool visible);
    // What the main window's single-pane mirror copies: the texts of the connection and
    // traffic labels, whether the pane logs and to which file.
    QString statusText() const;
    QString trafficText() const;
    bool isLogging() const { return m_format.LogSaveFlag; }
    QString logFileName() const { return m_format.LogFileName; }
    // The last transport error while it waits to be shown; taking it marks it shown.
    bool transportErrorWaiting() const { return m_transportErrorSeen; }
    QString lastTransportError() const { return m_lastTransportError; }
    void takeTransportError() { m_transportErrorSeen = false; }

    // ---- settings records and form ----
    // A copy of the connection record (also the port interfaces' answer).
    Settings settings() const override;
    FormatSetting formatSettings() const;
    // Replaces the connection record and shows it; stops a pending reconnect. It does
    // not touch an open connection (applySettingsLive does that).
    void applySettings(const Settings &settings);
    // Replaces the format record and shows it; queued display data is drawn with the old
    // encodings first.
    void applyFormatSetting(const FormatSetting &format);
    // Reads the form back into both records.
    void updateSettings();
    // Shows both records in the form; emits no settingsChanged.
    void updateDisplay();

    // ---- Quick Settings layout ----
    void setQuickSettingsGroups(const QuickSettingsGroups &groups);
    QuickSettingsGroups quickSettingsGroups() const { return m_quickSettingsGroups; }
    void refreshQuickSettingsGroups();
    void refreshQuickFieldLayouts();

    // ---- opening, closing and reconnecting ----
    // Opens the connection of the pane's mode (a null port name: the Settings' name);
    // true when it is open or under way. A paused pane resumes.
    bool start(const QString &portName = QString());
    bool openPort(const QString &portName);
    void stop();
    bool portIsOpen() const;
    QSerialPort *serialPort() const;
    // The device chosen in the connection form.
    QString currentRealPortName() const;
    void setPortName(const QString &name);
    void setAutoReconnect(bool on);
    bool autoReconnect() const { return m_autoReconnect; }
    // New connection settings while the connection may be open; false only when the open
    // serial port refused the new parameters (the old ones stay).
    bool applySettingsLive(const Settings &next, TxActor actor, QString *error = nullptr);
    bool applySerialParamsToOpenPort(TxActor actor, QString *error = nullptr);

    // ---- receive view ----
    // The bytes as text for the live console: hex, or decoded (with `decoder` when given)
    // and stamped as the view would.
    QString decodeByteArray(QByteArray bytes, int format, WireTextDecoder *decoder, int direction);
    // The display drain: at most this many bytes a tick, and a tick ends after the piece
    // during which this many milliseconds passed. A pty holds only a few KiB: while the
    // drain runs, its writer waits, so the drain keeps to a quarter of the 20 ms tick and
    // the port is read in between.
    static constexpr qint64 kDrainBudgetBytes = 262144;
    static constexpr qint64 kDrainBudgetMs = 5;
    // A drain to empty draws only the newest pieces that the view draws in about this
    // time, at the rate the ticks measured, and never more than kDrainToEmptyChars
    // characters (50 ms at the view's rate of 12 KiB in 10 ms); older ones are logged and
    // counted as not shown.
    static constexpr qint64 kDrainToEmptyMs = 50;
    static constexpr qint64 kDrainToEmptyChars = 61440;
    // Received chunks enter the display queue in pieces of at most this size (a third of
    // it in hex, where every byte takes three characters), so a tick that has to stop
    // once its time passed runs little over it.
    static constexpr int kRxPieceBytes = 8192;
    // The log is flushed as soon as this many characters wait for it, besides every
    // five seconds: a flood's five seconds of text would take long to write at once.
    static constexpr qsizetype kLogFlushChars = 4194304;
    // A resumed view takes the bytes held while paused in pieces of this size.
    static constexpr int kResumePieceBytes = 65536;
    // A view that outgrew its budget drops half of it, in steps that each remove what the
    // view removed in about kTrimStepMs in its last full step (kFirstTrimStepChars before it
    // measured one, never fewer than kMinTrimStepChars), one step per event-loop turn for
    // all panes together: the whole removal of millions of characters holds the loop for
    // tens of milliseconds, and panes filling at the same rate trim in the same seconds.
    static constexpr double kTrimStepMs = 10;
    static constexpr int kFirstTrimStepChars = 131072;
    static constexpr int kMinTrimStepChars = 8192;
    // Received and sent bytes since the last clear, as the status bar shows them.
    qint64 receivedByteCount() const { return m_rxBytes; }
    qint64 sentByteCount() const { return m_txBytes; }
    // Received bytes the view did not draw because it fell behind (all of them logged),
    // since the pane was built.
    qint64 unshownByteCount() const { return m_unshownTotal; }

    // ---- sending ----
    // Puts a text into the send box (hex or text send format).
    void setSendText(const QString &text, bool hex);
    // Sends a library command with the pane's send settings; false with `error` when not.
    bool sendCommand(const Command &command, QString *error);

    // ---- send history ----
    QStringList sendHistory() const;
    void setSendHistory(const QList<QString> &history);
    void mergeSendHistory(const QList<QString> &incoming);
    void clearSendList();
    // The main window's shared archive (not owned; null detaches).
    void setSendHistoryArchive(quota::SendHistoryArchive *archive);
    void updateSendListDisplay();

    // ---- session record ----
    const SessionRecorder &sessionRecorder() const { return m_sessionRecorder; }
    // Budget of the record in bytes; evicts the oldest events at once.
    void setSessionRecordCapacity(qint64 bytes);
    // A note in the record at the program clock's now (cut at 512 characters).
    void noteSession(const QString &text);

    // ---- selection ----
    SelectionResult selectedBytes() const;
    const DisplaySpanIndex &displaySpans() const;
    bool copySelectionAs(SelectionFormat format);
    void saveSelectionAs();
    QMenu *createReceiveContextMenu();

    // ---- logging ----
    // Switches logging on, asking for a file when needed; false when the user cancelled.
    bool enableLogging();
    bool flushLog(QString *error = nullptr);
    // Writes what waits for the log (the queued display data included), then switches
    // logging off; false with `error` when the file could not be written.
    bool disableLogging(QString *error = nullptr);
    // The log options came from a project file: before the pane first writes to a file
    // that is not a new ".log"/".txt" file or one of our own logs, the user is asked. The
    // mark ends on a yes or when the log path changes.
    void markLogSettingsFromProject();
    bool logSettingsFromProject() const { return !m_projectLogPath.isNull(); }

    // ---- description for recording, export and scripts ----
    QString sessionPortLabel() const;
    SessionExport::PortInfo sessionPortInfo() const;
    ScriptPortInfo scriptPortInfo() const;

    // ---- file transfer ----
    bool canStartTransfer(QString *reason) const;
    bool startFileTransfer(const XferConfig &config, const QString &path, const QString &name,
                           QString *error);
    void cancelFileTransfer();
    // The running or last transfer; null when none exists.
    const FileTransferSession *fileTransfer() const { return m_transfer.get(); }
    // A transfer exists and is running or cancelling.
    bool transferActive() const;

    // ---- automation ----
    AutoReplyConfig autoReplyConfig() const;
    void setAutoReplyConfig(const AutoReplyConfig &config);
    // The live auto-reply engine (hit counts for the editor); null before the runner exists.
    const AutoReplyEngine *autoReplyEngine() const;
    bool sequenceRunning() const;
    // The name of the sequence this pane runs; empty while none runs.
    QString runningSequenceName() const;
    bool scriptRunning() const;
    bool startSequence(const Sequence &sequence, QString *error);
    void stopSequence();
    bool startScript(const Script &script, QString *error, int *errorLine);
    void stopScript();
    void setScriptCommandLookup(std::function<bool(const QString &, Command *, QString *)> lookup);
    // The pane's own script runner, made at construction and kept for the pane's life; the
    // Scripts window listens to it and reads the engine of its current or last run.
    ScriptRunner *scriptRunner() const { return m_scriptRunner; }
    // The last sequence runs of this pane, for reports.
    const SequenceReportLog &sequenceReportLog() const { return m_sequenceReportLog; }

    // ---- decoding and plotting ----
    void setFrameTemplates(const QList<FrameTemplate> &templates,
                           const QHash<QString, QString> &nameChanges);
    DecoderChoice decoderChoice() const;
    void setDecoderChoice(const DecoderChoice &choice);
    bool framesPanelVisible() const;
    void setFramesPanelVisible(bool visible);
    PlotConfig plotConfig() const;
    bool plotVisible() const;
    void setPlotConfig(const PlotConfig &config);
    void showPlot(bool visible);
    // The main window passes SplitterLeft and SplitterRight.
    void updateSplitterSizes(const QList<int> &sizes);
    // The first sizes of the receive view and the frames panel: two halves of `height`,
    // taken as at least 500.
    static QList<int> framesSplitSizes(int height);
    // `sizes` of the data splitter with the plot at `plotIndex` given 45 % when it holds
    // less than a quarter, the other sections scaled into the rest; unchanged otherwise.
    static QList<int> plotSplitSizes(QList<int> sizes, int plotIndex);

    // ---- bridges and the live console ----
    qint64 bridgeWriteBytes(const QByteArray &bytes, bool echo, UdpTargetMode mode,
                            const QString &peer);
    bool bridgeSetControlLine(BridgeLine line, bool on);
    quint8 bridgeModemState() const;
    bool bridgeApplySerialConfig(const QJsonObject &config);
    // Forwards a bridged client's RFC 2217 request; its id, 0 when refused.
    quint64 bridgeForwardRfc2217(const Rfc2217Codec::Event &request, QString *error);
    bool bridgeSupportsThrottle() const;
    void setBridgeReadThrottled(bool on);
    qint64 pendingWriteBytes() const;
    void setBridgeActive(bool active, FanoutMode fanout, const QStringList &allowedPeers);
    // The last value setBridgeActive gave: a running bridge uses the pane.
    bool bridgeActive() const { return m_bridgeActive; }
    void setBridgeBadge(const QString &text, const QStringList &users);
    QStringList connectedPeers() const;
    // The RFC 2217 client session of remote-serial mode; a bridge's port end withdraws the
    // forwarded requests that will not be answered in time.
    Rfc2217ClientSession &rfc2217Session() { return m_rfc2217; }
    // Whether `actor` may disturb the port now; false with the refusal in `message`.
    bool mayDisturbPort(TxActor actor, Disturb what, QString *message) const;
    // The guest token of a live-relay reservation made by invite code; empty when none.
    QString relayGuestToken() const { return m_relayGuestToken; }

    // BridgeSink, BridgeSource, RelayPort and ConsolePort.
    qint64 writeBytes(const QByteArray &bytes, const QString &origin) override;
    qint64 pendingBytes() const override;
    bool isOpen() const override;
    void setReadThrottled(bool on) override;
    bool supportsThrottle() const override;
    bool applySerialConfig(const QJsonObject &config) override;
    bool setControlLine(Rfc2217ServerSession::Line line, bool on) override;
    quint8 modemState() const override;
    QObject *eventSource() override;
    QString consolePortKey() const override;
    QJsonObject consoleSnapshot() const override;
    void setConsoleCapture(bool on) override;
    bool consoleWriteBytes(const QByteArray &bytes, QString *errorCode) override;
    bool consoleWriteText(const QString &text, _tagLineEndingMode lineEnding, QString *errorCode,
                          QString *message) override;
    bool consoleOpenPort(QString *message) override;
    bool consoleClosePort() override;
    bool consoleApplyConfig(const QJsonObject &config, QString *errorCode,
                            QString *message) override;

public slots:
    // Freezes the view; the connection stays open (refused while a transfer runs).
    void pause();
    // Empties the view and the counters; queued pieces are shown at the next tick.
    void clear();

signals:
    void transferProgressed();
    void transferEnded(bool ok, QString summary);
    void transferFinished(XferEnd end);
    void transferStateChanged();
    // A setting the pane saves changed (never while the pane fills its own form).
    void settingsChanged();
    // Traffic text for the live console while capture is on; connected by the signature
    // text "consoleTraffic(QString,bool,QString)", so these types stay as they are.
    void consoleTraffic(QString portKey, bool isTx, QString text);
    // Every received chunk that no file transfer takes.
    void rxTapped(QByteArray raw, QString peer);
    void rfc2217Answered(qulonglong ticket, Rfc2217Codec::Event answer);
    // Every write the connection accepted.
    void txTapped(QByteArray bytes, QString peer);
    void peerLost(QString peer);
    void peerArrived(QString peer);
    void bridgeCloseRequested();
    void autoReplyEditRequested();
    void plotVisibilityChanged(bool visible);
    void frameTemplatesEditRequested();
    void sendHistoryArchiveExportRequested();
    void sendHistoryArchiveChanged();
    void sequenceStateChanged();
    void scriptStateChanged();
    void sessionExportRequested();
    // The text of the status bar's temporary message, empty once it is gone (its time ran
    // out or it was cleared); the main window shows it while the pane's bar is hidden.
    void statusMessageChanged(QString text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private slots:
    void onReadData();
    void onSendData();
    void onSaveData();
    void onRefreshDisplay();
    void onRefreshAvalablePorts();
    void onRefreshTcpServerDisplay();
    void onRefreshUdpClientDisplay();
    QString decodeBufferForLog(rxData buffer);
    // A negative budget drains the whole queue.
    void displayPortBuffer(qint64 byteBudget = -1);
    void readUdpSocket();
    void disconnectTcpClient();
    void changeConnState();
    void changeUdpConnState();
    void onSerialPortLost();
    void onReconnectTick();
    void disarmReconnect();
    void on_sendButton_clicked();
    void on_autoSendBox_clicked();
    void on_sendIntervelSB_valueChanged(int arg1);
    void on_cbLinebyLine_stateChanged(int arg1);
    void handleNewMessage(QString peer);
    void onConnectionConfigChanged();
    void onSerialParamsEdited();
    void on_splitter_splitterMoved(int pos, int index);
    void on_sendChecksumBox_activated(int index);
    void on_terminalEnterBox_currentIndexChanged(int index);
    void on_sendBox_activated(int index);
    void onReceiveContextMenuRequested(const QPoint &pos);
    void onControlLinePollTick();
    void restoreTxCaption();
    void onCloudRelayEnded(QString reason);

private:
    // Tests reach the pane's state through this (defined in the tests only).
    friend struct SerialPortWidgetTestAccess;

    // Sets the form-update guard for a scope and puts back the value it had, so nested
    // writers stay silent and an outer writer's state survives.
    class FormUpdateGuard
    {
    public:
        explicit FormUpdateGuard(bool &guard) : m_guard(guard), m_saved(guard) { m_guard = true; }
        ~FormUpdateGuard() { m_guard = m_saved; }
        FormUpdateGuard(const FormUpdateGuard &) = delete;
        FormUpdateGuard &operator=(const FormUpdateGuard &) = delete;

    private:
        bool &m_guard;
        bool m_saved;
    };

    // Received data's log and console decoders and its escape filter, per peer (one
    // stream for the single far end); sent data is one stream.
    struct PeerRx
    {
        std::unique_ptr<WireTextDecoder> log;
        std::unique_ptr<WireTextDecoder> console;
        AnsiEscapeFilter escapeFilter;
    };

    // Construction, wiring and teardown.
    void adjustForm();
    void createStatusBar();
    void setupReceiveFindBar();
    // The frames panel's request: shows the newest occurrence of `text` in the view.
    void findInReceiveView(const QString &text);
    void connectRunners();
    void connectController();
    // Handlers wired at construction.
    void noteTransportError(const QString &message);
    void kickReconnect();
    void recordNote(const QString &text);
    void endTransferOnLoss();
    void endTransferOnPeerLoss(const QString &peer);
    void stopRunnersOnLoss();
    void onTransferBytesWritten(qint64 bytes);
    void onSequenceStartedReport();
    void onSequenceStepStartedReport(int step);
    void onSequenceStartedLine();
    void onScriptStartedLine();
    QString autoReplyRuleLabel(int rule) const;
    // The text of a program line, drained and appended unless the view is paused.
    void appendActivityLine(const QString &text);

    // Settings form.
    void initialPara();
    void fillLineEndingMode();
    void fillSendChecksumModes();
    void fillWireEncodings();
    void connectDirtyTrackers();
    void markSettingsDirty();
    void onEncodingSelected();
    void updateEncodingEnabledState();
    void refreshAutoFeedDisplay();
    void saveAutoFeedLine();
    // The connection form's page into the connection record.
    void readConnectionForm();

    // Receive road.
    PeerRx makePeerRx() const;
    void ingestRx(const QByteArray &bytes, bool holdAllowed, const QString &peer);
    void pushByteArray(QByteArray data, bool count, int direction, const QString &peer);
    void resetTextDecoders();
    // The log text of one piece, advancing the log's state as the queue does.
    QString logTextOf(const rxData &piece);
    // Every piece enters the display queue here (the send road's local echo too): it is
    // logged (unless a local echo), queued and the queue kept within its bound.
    void enqueue(const rxData &piece);
    // Starts the display tick if it sleeps: it runs only while something waits to be shown.
    void wakeDisplay();
    rxData takeQueued();
    // The bytes a piece stands for (its raw bytes, else its data).
    static qint64 unshownBytesOf(const rxData &piece);
    // Received bytes the hold buffer lets go unshown, logged as their piece would be.
    void logUnshownHeld(const QByteArray &bytes);
    void countUnshown(qint64 bytes);
    // The activity line for the bytes not shown since the last one, if any.
    void showUnshownLine();
    // Keeps the display queue within DisplayBufferSize bytes, oldest pieces first.
    void boundDisplayQueue();
    // Hands log text to the writer, flushing early when much has gathered.
    void appendLogText(const QString &text);
    qint64 drainClockMs() const;
    qint64 trimClockUs() const;
    // One step of the view's pending trim, sized by the rate the last full step measured;
    // true while more is pending.
    bool runTrimStep();
    qint64 lineClockMs() const;
    // About how many characters a piece takes in the view.
    qint64 shownChars(const rxData &piece) const;
    // A TCP server client left: its stream state goes once none of its pieces wait.
    void forgetPeer(const QString &peer);
    void dropLeftPeers();

    // Opening and status.
    // start's body. `alreadyOpen`: the connection was open (or being dialled) before, so it
    // is kept as it is: nothing is opened, listened on or bound again and no opening is
    // noted; a paused view resumes and the send loop begins again from its first line.
    bool startConnection(const QString &portName, bool alreadyOpen);
    // The connection of the pane's mode is open, or a TCP client or relay link is on its
    // way (start would not dial again).
    bool connectionUnderWay() const;
    // The device a serial write goes to: the open port's own, else the record's.
    QString serialWriteDevice() const;
    void fillPortsInfo();
    QString transportErrorName() const;
    void onRefreshSerialPortDisplay();
    // The connection label of an open serial port, from the port's own values.
    static QString openSerialLabel(const QString &name, qint32 baudRate, int dataBits, int parity,
                                   int stopBits, int flowControl);
    void onRefreshTcpClientDisplay();
    // The connection label of a TCP client or UDP socket's state, and the run state.
    void showSocketState(const QAbstractSocket *socket);
    void updateCommonStatus();
    QString serialLineSummary() const;

    // Send road.
    // The send box's text (or one of its lines) as bytes, with its history entry and echo;
    // in hex the box is rewritten with the entry unless `rewriteHexBox` is false (a send
    // loop tick of one line leaves the other lines in the box).
    QByteArray encodeSendData(QString text, bool rewriteHexBox = true);
    // A write the connection refuses for a full send queue shows the reason in the status
    // bar and hands it to `refusal` when given (left alone for every other refusal).
    bool sendMessage(QByteArray bytes, QString *refusal = nullptr);
    // With "Display Send" on, shows sent bytes of the single far end in the view at once.
    void echoSent(const QByteArray &bytes);
    qint64 writeRaw(const QByteArray &bytes, bool echo, UdpTargetMode udpTarget,
                    const QString &peer);
    void noteTxAccepted(const QByteArray &bytes, const QString &peer, bool tapWithPeer);
    // The sent byte count grows by what left for the device or peer, not by what was taken.
    void noteTxWritten(qint64 bytes);
    void noteSendQueueFull(const QString &reason, QString *refusal);
    bool sendSequenceBytes(const QByteArray &bytes);
    bool sendScriptBytes(const QByteArray &bytes, QString *error);
    bool sendAutoReply(const QByteArray &bytes, const QString &peer);
    bool ensurePortOpenForSend(QString *error);
    // The start that follows a write of the send box or a command. A closed serial port
    // was opened by the write itself, which this still makes an opening (log, timers,
    // note); any other connection open before the write is kept as it is.
    void startAfterWrite(bool serialWasClosed);
    bool terminalPassthroughReady() const;
    QByteArray encodeTerminalText(const QString &text);
    void echoTerminalInput(const QByteArray &bytes);
    // Sends a typed key's bytes, echoes them when accepted, and keeps the view at the end.
    void typeIntoTerminal(const QByteArray &bytes);

    // Send history.
    void setupSendHistoryBox();
    void applySendHistoryCap();
    void archiveSendHistory(const quota::HistoryCut &cut);

    // Control lines, Break and lamps.
    void createControlLineLeds();
    // Presses and releases on the lamps of the LED row; true when the event was consumed.
    bool filterControlLineEvent(QObject *watched, QEvent *event);
    void refreshSerialControlUi();
    void flashRxLamp();
    void flashTxLamp();
    void toggleRequestedControlLine(bool dtr);
    void pressBreak();
    void requestBreakRelease();
    void releaseBreak();
    bool applyBreakLine(bool on);
    void explainInertControlLine();

    // RFC 2217 client and live relay.
    void beginRfc2217Session();
    QByteArray ingestRfc2217(const QByteArray &bytes);
    void applyRfc2217Outcome(const Rfc2217ClientSession::Outcome &outcome);
    bool pushRfc2217Settings();
    void startCloudRelay();
    void releaseCloudRelayReservation();
    void onRefreshCloudRelayDisplay();

    // Console traffic; received text is decoded with the console decoder of its peer.
    void emitConsoleTraffic(const QByteArray &bytes, int direction, const QString &peer = {});

    // File transfer hosting.
    void abortTransfer(FileTransferSession::CancelCause cause);
    void finishTransfer();
    void driveTransfer(const XferStep &step);
    void pumpTransferOut();
    void noteTransferEgressProgress();
    void applyTransferLetGo();
    void restoreAfterTransfer();
    qint64 transferHighWatermark() const;
    // Makes the transfer strip in the receive pane and wires it to the pane.
    void setupTransferBar(QWidget *receivePane);
    // The step and cancel timers, made once on first use and kept for the pane's life.
    void ensureTransferTimers();
    void refreshTransferBar();
    // An activity line "-- text --" in the program colour.
    void appendTransferLine(const QString &text);

    // Automation hosting.
    void updateAutoReplyBadge();
    void noteAutoReply(const QString &text);
    void noteSequence(const QString &text);
    void noteScript(const QString &text);
    void noteScriptLog(const QString &text);
    void onAutoReplyReplied(int rule, const QString &peer, int bytes);
    void onAutoReplySilent(int rule, AutoReplyOutcome outcome);
    void onSequenceStepFinished(int step, bool ok, const QString &detail);
    void onSequenceFinished(SequenceState state);
    void onScriptOutput(const ScriptOutput &line);
    void onScriptFinished(ScriptState state);

    // Members, in the order their lifetimes nest (the destructor relies on it).
    FormatSetting m_format;
    QStringList m_sendHistory;
    StatusLabel *m_connectionLabel = nullptr;
    StatusLabel *m_trafficLabel = nullptr;
    StatusLabel *m_logLabel = nullptr;
    Settings m_settings;
    int m_runState = 2;
    QString m_lastTransportError;
    bool m_transportErrorSeen = false;
    Ui_SerialPortWidget *ui = nullptr;
    QTimer *m_sendTimer = nullptr;
    QTimer *m_saveTimer = nullptr;
    QTimer *m_displayTimer = nullptr;
    QTimer *m_portListTimer = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    int m_portIndex = 0;
    bool m_consoleCapture = false;
    bool m_autoReconnect = false;
    bool m_bridgeActive = false;
    QString m_bridgeBadgeText;
    AutoReplyRunner *m_autoReplyRunner = nullptr;
    QLabel *m_autoReplyBadge = nullptr;
    quota::SendHistoryArchive *m_sendHistoryArchive = nullptr;
    DecodeRunner *m_decodeRunner = nullptr;
    FramesPanel *m_framesPanel = nullptr;
    QSplitter *m_receiveSplitter = nullptr;
    bool m_framesPanelSized = false;
    SequenceRunner *m_sequenceRunner = nullptr;
    SequenceBar *m_sequenceBar = nullptr;
    PlotPanel *m_plotPanel = nullptr;
    SessionRecorder m_sessionRecorder{8388608};
    SequenceReportLog m_sequenceReportLog;
    std::unique_ptr<ReceiveRenderer> m_renderer;
    ScriptRunner *m_scriptRunner = nullptr;
    // The script log limiter and its monotonic clock (tests replace the clock).
    QElapsedTimer m_scriptLogClock;
    ScriptLogLimiter m_scriptLog;
    std::function<qint64()> m_scriptLogNow;
    bool m_lost = false;
    bool m_breakOn = false;
    // When the running Break began on the line clock; -1 while the Break clock is off.
    qint64 m_breakStartMs = -1;
    QTimer *m_breakHoldTimer = nullptr;
    QTimer *m_breakIndicationTimer = nullptr;
    QuickSettingsGroups m_quickSettingsGroups;
    LogWriter *m_logWriter = nullptr;
    // The log path a project file set, null while the log options are the user's own.
    QString m_projectLogPath;
    bool m_projectLogQuestionOpen = false;
    // True when logging may go on; asks about a project's log target when it must.
    bool confirmProjectLogTarget();
    ControlLineLedRow *m_ledRow = nullptr;
    QTimer *m_controlLinePollTimer = nullptr;
    Rfc2217ClientSession m_rfc2217;
    RelayConnector *m_relayConnector = nullptr;
    QString m_relayId;
    QString m_relayGuestToken;
    QTimer *m_negotiationTimer = nullptr;
    QWidget *m_bridgeBadgeBar = nullptr;
    QLabel *m_bridgeBadgeLabel = nullptr;
    QToolButton *m_bridgeBadgeCloseButton = nullptr;
    FileTransferBar *m_transferBar = nullptr;
    ReceiveFindBar *m_findBar = nullptr;
    qint64 m_txBytes = 0;
    qint64 m_rxBytes = 0;
    QString m_portListSignature;
    // The serial port names of the last listing: a device is taken for gone only when it
    // leaves the listing, never for being absent from it.
    QStringList m_listedPortNames;
    // The lost device was one the listing did not show (a pty link): the reconnect tick
    // tries it by name instead of waiting for it to be listed.
    bool m_lostUnlisted = false;
    QByteArray m_holdBuffer;
    // While a received chunk is with its listeners it is not queued yet: the activity
    // lines they make wait here and land after it.
    int m_rxTapDepth = 0;
    QStringList m_linesAfterChunk;
    QList<rxData> m_displayQueue;
    ConnectionController *m_controller = nullptr;
    bool m_logPendingStamp = false;
    bool m_logLineStart = false;
    QDateTime m_logHexLineStart;
    // Received data's decoders and escape filter per peer; sent data is one stream.
    PeerStreamMap<PeerRx> m_peerRx{[this] { return makePeerRx(); }};
    std::unique_ptr<WireTextDecoder> m_txLogDecoder;
    std::unique_ptr<WireTextDecoder> m_txConsoleDecoder;
    int m_sendLineIndex = 0;
    bool m_formUpdateGuard = false;
    std::unique_ptr<FileTransferSession> m_transfer;
    QTimer *m_transferStepTimer = nullptr;
    QTimer *m_transferCancelTimer = nullptr;
    QElapsedTimer m_transferClock;
    QByteArray m_transferOut;
    bool m_egressWait = false;
    bool m_letGo = false;
    // Bytes in the display queue (their shown data), and bytes received but not shown
    // since the last "not shown" line.
    qint64 m_queuedBytes = 0;
    qint64 m_unshownBytes = 0;
    qint64 m_unshownTotal = 0;
    // Milliseconds of a monotonic clock for the drain's time bound; tests replace it.
    std::function<qint64()> m_drainClock;
    // Milliseconds of a monotonic clock for the Break lengths; tests replace it.
    std::function<qint64()> m_lineClock;
    // TCP server clients that left while pieces of theirs still waited in the queue.
    QStringList m_leftPeers;
    // Characters the view drew per millisecond in recent ticks (a moving average).
    double m_drawCharsPerMs = double(kDrainToEmptyChars) / kDrainToEmptyMs;
    // Microseconds of a monotonic clock that times the trim steps; tests replace it.
    std::function<qint64()> m_trimClock;
    // Characters of the next trim step: what the last full step removed in kTrimStepMs.
    int m_trimStepChars = kFirstTrimStepChars;
};
