// Construction, wiring and teardown of the pane, the handlers wired at construction and
// the status bar.
#include "terminal/serialportwidget.h"

#include "automation/auto_reply_runner.h"
#include "automation/sequence_bar.h"
#include "automation/sequence_runner.h"
#include "port/connection_controller.h"
#include "port/settings_service.h"
#include "port/utility.h"
#include "port/wire_text_codec.h"
#include "scripting/script_runner.h"
#include "settings/connectionsettingswidget.h"
#include "terminal/receive_renderer.h"
#include "ui/status_bar_fit.h"
#include "ui/status_label.h"

#include "ui_serialportwidget.h"

#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace {

// Characters the send-history drop-down always has room for.
constexpr int kSendBoxLeastChars = 8;

// Gives the pane the monospace family as soon as the form sets the pane's font, which the
// form does before it builds any widget. Set after the form is built, the family would
// have to reach every one of its widgets again, and each combo box builds its drop-down
// list on a font change: that was a good part of a pane's construction time.
class FormFontHook : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FontChange && !m_done) {
            m_done = true;
            applyMonospaceFamily(static_cast<QWidget *>(watched));
        }
        return false;
    }

private:
    bool m_done = false;
};

} // namespace

SerialPortWidget::SerialPortWidget(QWidget *parent)
    : QMainWindow(parent), ui(new Ui_SerialPortWidget)
{
    // The form; building it connects the on_<object>_<signal> slots by name.
    {
        FormFontHook hook;
        installEventFilter(&hook);
        ui->setupUi(this);
        removeEventFilter(&hook);
    }
    adjustForm();

    m_breakHoldTimer = new QTimer(this);
    m_breakHoldTimer->setSingleShot(true);
    connect(m_breakHoldTimer, &QTimer::timeout, this, &SerialPortWidget::releaseBreak);
    m_breakIndicationTimer = new QTimer(this);
    m_breakIndicationTimer->setSingleShot(true);
    connect(m_breakIndicationTimer, &QTimer::timeout, this, &SerialPortWidget::restoreTxCaption);

    // The receive pane is assembled before the runners are connected, so what it connects
    // to rxTapped hears received data before them.
    setupReceiveFindBar();

    m_renderer = std::make_unique<ReceiveRenderer>(ui->textBrowser, &m_format);
    m_renderer->setFindBar(m_findBar);
    ui->textBrowser->setTextInteractionFlags(ui->textBrowser->textInteractionFlags() |
                                             Qt::TextSelectableByKeyboard);
    ui->textBrowser->installEventFilter(this);

    createStatusBar();
    createControlLineLeds();

    connect(ui->connectionWidget, &ConnectionSettingsWidget::connectionConfigChanged, this,
            &SerialPortWidget::onConnectionConfigChanged);
    connect(ui->connectionWidget, &ConnectionSettingsWidget::serialParamsEdited, this,
            &SerialPortWidget::onSerialParamsEdited);

    m_runState = 2;
    m_settings.mode = SerialPortMode;
    m_controller = new ConnectionController(this);
    connectRunners();
    connectController();

    m_controlLinePollTimer = new QTimer(this);
    m_controlLinePollTimer->setInterval(200);
    connect(m_controlLinePollTimer, &QTimer::timeout, this,
            &SerialPortWidget::onControlLinePollTick);
    m_controlLinePollTimer->start();

    // Empty, not null: the first port-list tick compares against it.
    m_portListSignature = QStringLiteral("");
    m_logPendingStamp = false;
    m_logLineStart = false;

    resetTextDecoders();
    initialPara();
    onRefreshDisplay();
    setupSendHistoryBox();
    updateSendListDisplay();
    ui->clientTw->setHeaderLabels({tr("Connections")});
    // Last: the form changes made above do not count as edits of the user.
    connectDirtyTrackers();
}

SerialPortWidget::~SerialPortWidget()
{
    // Close the connection and end everything that uses it, and flush the log, while every
    // member still exists.
    stop();
    m_transfer.reset();
    ui->textBrowser->removeEventFilter(this);
    delete ui;
    ui = nullptr;
    // The members go next in reverse order (the renderer before the view it draws into),
    // then the base deletes the child objects: controller, runners, timers and widgets.
}

qint64 SerialPortWidget::monotonicNowMs() const
{
    return m_transferClock.isValid() ? m_transferClock.elapsed() : 0;
}

QString SerialPortWidget::stepKindName(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("Send");
    case 1:
        return QStringLiteral("Wait");
    case 2:
        return QStringLiteral("Expect");
    case 3:
        return QStringLiteral("Loop");
    case 4:
        return QStringLiteral("Label");
    default:
        return {};
    }
}

// ---- form and status bar ----

void SerialPortWidget::adjustForm()
{
    // The pane itself has the family already (FormFontHook).
    applyMonospaceFamily(ui->textBrowser);
    applyMonospaceFamily(ui->textEdit);
    ui->settingLayout->setAlignment(Qt::AlignTop);
    ui->portSettingGroup->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    ui->connectionWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    const int labelWidth =
        std::max({ui->sendChecksumLb->sizeHint().width(), ui->terminalEnterLb->sizeHint().width(),
                  ui->txLineEndingLb->sizeHint().width()});
    for (QWidget *label : {ui->sendChecksumLb, ui->terminalEnterLb, ui->txLineEndingLb})
        label->setMinimumWidth(labelWidth);
    const int checkWidth =
        std::max(ui->autoSendBox->sizeHint().width(), ui->rxAutoFeedLine->sizeHint().width());
    ui->autoSendBox->setMinimumWidth(checkWidth);
    ui->rxAutoFeedLine->setMinimumWidth(checkWidth);
    const int spinWidth = std::min(
        std::max(ui->sendIntervelSB->sizeHint().width(), ui->sbAutoFlInterval->sizeHint().width()),
        ui->sendIntervelSB->maximumWidth());
    ui->sendIntervelSB->setFixedWidth(spinWidth);
    ui->sbAutoFlInterval->setFixedWidth(spinWidth);
    for (QComboBox *box : {ui->receiveEncodingBox, ui->sendEncodingBox}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(12);
    }
    // Sized by its entries, the send-history drop-down would need the width of the longest
    // entry shown (80 characters): the pane, and every row it stands in, with it. It may
    // give way to a few characters, its face drawn elided; its list opens as wide as its
    // entries need.
    ui->sendBox->setLeastCharacters(kSendBoxLeastChars);
}

void SerialPortWidget::createStatusBar()
{
    // A label's least width would be its whole text: a long device name or status text
    // would make the pane, and every row it stands in, that much wider. The labels may
    // shrink to a few characters instead, drawn elided with the whole text in the tool tip.
    const int least = StatusLabel::fewCharactersWidth(ui->statusbar->fontMetrics());
    m_connectionLabel = new StatusLabel(ui->statusbar);
    m_connectionLabel->setLeastWidth(least);
    m_connectionLabel->setIndent(3);
    m_trafficLabel = new StatusLabel(ui->statusbar);
    m_trafficLabel->setMaximumWidth(400);
    m_trafficLabel->setLeastWidth(least);
    m_trafficLabel->setIndent(3);
    m_logLabel = new StatusLabel(ui->statusbar);
    m_logLabel->setLeastWidth(least);
    m_logLabel->setIndent(3);
    // A temporary message takes the connection text's place and leaves the traffic
    // counters and the log name in view: a pty refusing RTS at every open ("Failed to set
    // RTS: ...") must not hide the Rx/Tx counts for seconds.
    ui->statusbar->addWidget(m_connectionLabel, 1);
    ui->statusbar->addPermanentWidget(m_trafficLabel, 2);
    ui->statusbar->addPermanentWidget(m_logLabel, 1);
    // Short of room the long connection text gives way before the counters.
    new StatusBarFit(ui->statusbar, {m_connectionLabel, m_trafficLabel, m_logLabel},
                     {StatusBarFit::kNoCap, 400, StatusBarFit::kNoCap});
    connect(ui->statusbar, &QStatusBar::messageChanged, this,
            &SerialPortWidget::statusMessageChanged);
}

void SerialPortWidget::showMessage(const QString &text, int timeoutMs)
{
    ui->statusbar->showMessage(text, timeoutMs);
}

void SerialPortWidget::setStatusBarVisible(bool visible)
{
    ui->statusbar->setVisible(visible);
}

QString SerialPortWidget::statusText() const
{
    return m_connectionLabel->wholeText();
}

QString SerialPortWidget::trafficText() const
{
    return m_trafficLabel->wholeText();
}

// ---- wiring ----

void SerialPortWidget::connectRunners()
{
    // Each runner reaches the port only through the function objects set here, once,
    // before it can run; they do exactly what the pane's own entry points do.
    m_autoReplyRunner = new AutoReplyRunner(this);
    m_autoReplyRunner->sendBytes = [this](const QByteArray &bytes, const QString &peer) {
        return sendAutoReply(bytes, peer);
    };
    connect(this, &SerialPortWidget::rxTapped, m_autoReplyRunner, &AutoReplyRunner::ingest);
    connect(m_autoReplyRunner, &AutoReplyRunner::stateChanged, this,
            &SerialPortWidget::updateAutoReplyBadge);
    connect(m_autoReplyRunner, &AutoReplyRunner::replied, this,
            &SerialPortWidget::onAutoReplyReplied);
    connect(m_autoReplyRunner, &AutoReplyRunner::silent, this,
            &SerialPortWidget::onAutoReplySilent);

    auto pendingWrites = [this] { return m_controller->pendingWriteBytes(m_settings.mode); };

    m_sequenceRunner = new SequenceRunner(this);
    m_sequenceRunner->send = [this](const QByteArray &bytes) { return sendSequenceBytes(bytes); };
    m_sequenceRunner->pendingWriteBytes = pendingWrites;
    connect(this, &SerialPortWidget::rxTapped, m_sequenceRunner, &SequenceRunner::ingest);
    connect(m_sequenceRunner, &SequenceRunner::stateChanged, this,
            &SerialPortWidget::sequenceStateChanged);
    m_sequenceBar->setRunner(m_sequenceRunner);
    connect(m_sequenceRunner, &SequenceRunner::stateChanged, m_sequenceBar, &SequenceBar::refresh);
    // The report log hears a run's events before the activity lines are written.
    connect(m_sequenceRunner, &SequenceRunner::started, this,
            &SerialPortWidget::onSequenceStartedReport);
    connect(m_sequenceRunner, &SequenceRunner::started, this,
            &SerialPortWidget::onSequenceStartedLine);
    connect(m_sequenceRunner, &SequenceRunner::stepStarted, this,
            &SerialPortWidget::onSequenceStepStartedReport);
    connect(m_sequenceRunner, &SequenceRunner::stepFinished, this,
            &SerialPortWidget::onSequenceStepFinished);
    connect(m_sequenceRunner, &SequenceRunner::finished, this,
            &SerialPortWidget::onSequenceFinished);

    m_scriptRunner = new ScriptRunner(this);
    m_scriptRunner->sendBytes = [this](const QByteArray &bytes, QString *error) {
        return sendScriptBytes(bytes, error);
    };
    m_scriptRunner->pendingWriteBytes = pendingWrites;
    connect(this, &SerialPortWidget::rxTapped, m_scriptRunner, &ScriptRunner::ingest);
    connect(m_scriptRunner, &ScriptRunner::stateChanged, this,
            &SerialPortWidget::scriptStateChanged);
    connect(m_scriptRunner, &ScriptRunner::started, this, &SerialPortWidget::onScriptStartedLine);
    connect(m_scriptRunner, &ScriptRunner::output, this, &SerialPortWidget::onScriptOutput);
    connect(m_scriptRunner, &ScriptRunner::finished, this, &SerialPortWidget::onScriptFinished);
}

void SerialPortWidget::connectController()
{
    // Receivers of one signal run in this order: a loss is noted in the session record
    // before the pane handles it, and a file transfer ends before the runners stop.
    ConnectionController *c = m_controller;
    connect(c, &ConnectionController::statusMessage, this, &SerialPortWidget::showMessage);
    connect(c, &ConnectionController::errorOccurred, this, &SerialPortWidget::noteTransportError);
    connect(c, &ConnectionController::errorOccurred, this, &SerialPortWidget::kickReconnect);

    connect(c, &ConnectionController::serialPortLost, this,
            [this] { recordNote(QStringLiteral("Serial port lost")); });
    connect(c, &ConnectionController::serialPortLost, this, &SerialPortWidget::onSerialPortLost);
    connect(c, &ConnectionController::serialPortLost, this, &SerialPortWidget::endTransferOnLoss);
    connect(c, &ConnectionController::serialPortLost, this, &SerialPortWidget::stopRunnersOnLoss);

    // Closing a TCP client on purpose emits the same signal; stop() has set the run state
    // to stopped by then, and a deliberate close is no loss.
    connect(c, &ConnectionController::tcpClientDisconnected, this, [this] {
        if (m_runState != 2)
            recordNote(QStringLiteral("Connection lost"));
    });
    connect(c, &ConnectionController::tcpClientDisconnected, this,
            &SerialPortWidget::disconnectTcpClient);
    connect(c, &ConnectionController::tcpClientDisconnected, this,
            &SerialPortWidget::endTransferOnLoss);
    connect(c, &ConnectionController::tcpClientDisconnected, this,
            &SerialPortWidget::stopRunnersOnLoss);

    connect(c, &ConnectionController::cloudRelayEnded, this, [this](const QString &reason) {
        recordNote(QStringLiteral("Live Relay ended (as shown in the UI): %1").arg(reason));
    });
    // Ends the transfer and the runs as after a loss itself, before it stops the pane.
    connect(c, &ConnectionController::cloudRelayEnded, this, &SerialPortWidget::onCloudRelayEnded);

    connect(c, &ConnectionController::readyRead, this, &SerialPortWidget::onReadData);
    connect(c, &ConnectionController::serverConnectionsChanged, this,
            &SerialPortWidget::changeConnState);
    connect(c, &ConnectionController::txWritten, this, &SerialPortWidget::noteTxWritten);
    connect(c, &ConnectionController::bytesWritten, this,
            &SerialPortWidget::onTransferBytesWritten);
    connect(c, &ConnectionController::peerLost, this, &SerialPortWidget::peerLost);
    connect(c, &ConnectionController::peerLost, this, &SerialPortWidget::endTransferOnPeerLoss);
    connect(c, &ConnectionController::peerLost, this, &SerialPortWidget::forgetPeer);
    connect(c, &ConnectionController::peerArrived, this, &SerialPortWidget::peerArrived);
    connect(c, &ConnectionController::peerArrived, this, &SerialPortWidget::beginRfc2217Session);
    connect(c, &ConnectionController::serverMessage, this, &SerialPortWidget::handleNewMessage);
    connect(c, &ConnectionController::udpReadyRead, this, &SerialPortWidget::readUdpSocket);
    connect(c, &ConnectionController::udpPeersChanged, this, &SerialPortWidget::changeUdpConnState);
}

// ---- handlers wired at construction ----

void SerialPortWidget::recordNote(const QString &text)
{
    m_sessionRecorder.recordNote(text, SessionClock::nowUs());
}

void SerialPortWidget::noteTransportError(const QString &message)
{
    m_lastTransportError = message;
    m_transportErrorSeen = true;
    const QString name = transportErrorName();
    recordNote(name.isEmpty() ? QStringLiteral("Error (as shown in the UI): %1").arg(message)
                              : QStringLiteral("Error: %1").arg(name));
}

void SerialPortWidget::kickReconnect()
{
    // A TCP client whose connection attempt failed is retried by the reconnect timer; a
    // timer already running keeps its rhythm.
    if (m_autoReconnect && m_runState != 2 &&
        connectionModeIsTcpClient(connectionModeFromInt(m_settings.mode)) &&
        !m_reconnectTimer->isActive())
        m_reconnectTimer->start();
}

void SerialPortWidget::endTransferOnLoss()
{
    if (!transferActive())
        return;
    abortTransfer(FileTransferSession::CancelCause::ConnectionLost);
    finishTransfer();
}

void SerialPortWidget::endTransferOnPeerLoss(const QString &peer)
{
    // Only the loss of the transfer's own peer (or of any, when it is bound to none).
    if (m_transfer && m_transfer->ownsPeer(peer))
        endTransferOnLoss();
}

void SerialPortWidget::stopRunnersOnLoss()
{
    m_sequenceRunner->stop(tr("the connection was lost"));
    m_scriptRunner->stop(tr("the connection was lost"));
}

void SerialPortWidget::onTransferBytesWritten(qint64 bytes)
{
    Q_UNUSED(bytes);
    noteTransferEgressProgress();
}

void SerialPortWidget::onSequenceStartedReport()
{
    const SequenceEngine &engine = m_sequenceRunner->engine();
    m_sequenceReportLog.runStarted(engine.name(), engine.stepCount(), sessionPortLabel(),
                                   sessionPortInfo().settings, SessionClock::nowUs());
}

void SerialPortWidget::onSequenceStepStartedReport(int step)
{
    const SequenceEngine &engine = m_sequenceRunner->engine();
    const int kind = int(engine.stepKind(step));
    m_sequenceReportLog.stepStarted(step, engine.stepTitle(step),
                                    kind == int(SequenceStepKind::Expect), SessionClock::nowUs(),
                                    stepKindName(kind));
}

void SerialPortWidget::appendActivityLine(const QString &text)
{
    // While the view is paused the line is dropped, not held.
    if (m_runState == 1)
        return;
    // Made by a listener of a received chunk: it waits until the chunk is queued.
    if (m_rxTapDepth > 0) {
        m_linesAfterChunk.append(text);
        return;
    }
    // Drained first, so the line lands after the data it follows.
    displayPortBuffer();
    appendTransferLine(text);
}

void SerialPortWidget::onSequenceStartedLine()
{
    const SequenceEngine &engine = m_sequenceRunner->engine();
    appendActivityLine(
        tr("Sequence \"%1\" started, %n step(s)", nullptr, engine.stepCount()).arg(engine.name()));
}

void SerialPortWidget::onScriptStartedLine()
{
    m_scriptLog.reset();
    const ScriptEngine *engine = m_scriptRunner->engine();
    appendActivityLine(tr("Script \"%1\" started").arg(engine ? engine->name() : QString()));
}

QString SerialPortWidget::autoReplyRuleLabel(int rule) const
{
    const QList<AutoReplyRule> &rules = m_autoReplyRunner->engine().config().rules;
    if (rule >= 0 && rule < rules.size() && !rules.at(rule).name.isEmpty())
        return QStringLiteral("\"%1\"").arg(rules.at(rule).name);
    return tr("rule %1").arg(rule + 1);
}

// ---- session record ----

void SerialPortWidget::setSessionRecordCapacity(qint64 bytes)
{
    m_sessionRecorder.setCapacity(bytes);
}

void SerialPortWidget::noteSession(const QString &text)
{
    recordNote(text);
}
