// Control lines, Break and the lamps of the LED row.
#include "terminal/serialportwidget.h"

#include "port/connection_controller.h"
#include "port/utility.h"
#include "terminal/control_line_led_row.h"
#include "terminal/hled.h"

#include "ui_serialportwidget.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QMouseEvent>

namespace {

// A click gives a Break of at least this long; the BRK caption stays at least the other.
constexpr qint64 kMinBreakMs = 300;
// Both times count from the press, not the release: a Break held for 900 ms loses its caption as
// soon as it is let go.
constexpr qint64 kMinBreakIndicationMs = 800;

// RFC 2217's modem-state bits.
constexpr quint8 kModemCts = 0x10;
constexpr quint8 kModemDsr = 0x20;
constexpr quint8 kModemRi = 0x40;
constexpr quint8 kModemDcd = 0x80;

bool isRemoteMode(int mode)
{
    return connectionModeIsRemoteSerial(connectionModeFromInt(mode));
}

// The row is refreshed every second by the port-list tick; a cursor or tip given again
// still sends an event (and a cursor a call to the window system), so each is set only
// when it differs.
void setCursorShape(QWidget *cell, Qt::CursorShape shape)
{
    if (cell->cursor().shape() != shape)
        cell->setCursor(shape);
}

void setTip(QWidget *cell, const QString &tip)
{
    if (cell->toolTip() != tip)
        cell->setToolTip(tip);
}

// The colour is set on each call, before the state, so a lamp that turns on already has its new
// colour; turnOn runs only on a real change.
void showLamp(HLed *led, const QColor &color, bool on)
{
    led->setColor(color);
    if (led->isOn() != on)
        led->turnOn(on);
}

} // namespace

// Milliseconds for timing a Break. A clock set in m_lineClock goes first; otherwise one timer,
// shared by all panes, starts at the first call. Only differences between two readings mean
// anything, and 0 is a valid reading, so the Break code tests its start time with >= 0.
qint64 SerialPortWidget::lineClockMs() const
{
    if (m_lineClock)
        return m_lineClock();
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

void SerialPortWidget::createControlLineLeds()
{
    m_ledRow = new ControlLineLedRow(ui->portSettingGroup);
    auto *grid = qobject_cast<QGridLayout *>(ui->portSettingGroup->layout());
    if (grid)
        grid->addWidget(m_ledRow, 1, 0);
    // Only these three cells react to clicks, through filterControlLineEvent; the input lamps just
    // display.
    for (QWidget *cell : {m_ledRow->txCell, m_ledRow->rtsCell, m_ledRow->dtrCell})
        cell->installEventFilter(this);
}

// Data can be reported with no LED row present, so the row is checked here as in the other lamp
// methods.
void SerialPortWidget::flashRxLamp()
{
    if (m_ledRow)
        m_ledRow->flashRx();
}

void SerialPortWidget::flashTxLamp()
{
    if (m_ledRow)
        m_ledRow->flashTx();
}

// Brings the row's visibility, cursors and tips in line with the mode and settings, then repaints
// the lamps. The conditions for the hand cursor on RTS and DTR match those in
// filterControlLineEvent; change both together.
void SerialPortWidget::refreshSerialControlUi()
{
    if (!m_ledRow)
        return;
    const int mode = m_settings.mode;
    const bool serial = mode == SerialPortMode;
    const bool remote = isRemoteMode(mode);
    // A remote port can be driven from here only while it is not left under its own configuration.
    const bool drivable = remote && !m_settings.useRemoteSerialConfig;
    const bool hardwareFlow = m_settings.flowControl == QSerialPort::HardwareControl;
    const bool open = m_controller && portIsOpen();

    // Visibility comes before the poll at the end, which returns early for a hidden row; a row
    // just shown thus gets its lamps painted at once.
    m_ledRow->setVisible(m_format.ShowControlLineLeds &&
                         m_quickSettingsGroups.fieldVisible(QStringLiteral("connection"),
                                                            QStringLiteral("indicatorLights")));

    const bool lines = serial || remote;
    for (QWidget *cell : {m_ledRow->rtsCell, m_ledRow->ctsCell, m_ledRow->dtrCell,
                          m_ledRow->dsrCell, m_ledRow->dcdCell, m_ledRow->riCell})
        cell->setVisible(lines);
    m_ledRow->seatRxCell(lines);

    const auto cursor = [](bool hand) { return hand ? Qt::PointingHandCursor : Qt::ArrowCursor; };
    // On a local port the hand needs an open port for Break, while RTS and DTR below show it on a
    // closed one too: their clicks change a stored setting.
    setCursorShape(m_ledRow->txCell, cursor((serial && open) || drivable));
    if (serial)
        setTip(m_ledRow->txCell, tr("Click to send a serial break (hold for longer)"));
    else if (remote && m_settings.useRemoteSerialConfig)
        setTip(m_ledRow->txCell,
               tr("Lights while data is being sent or received. Clear \"Keep the remote port's own "
                  "config\" to send a Break to the remote port."));
    else if (drivable)
        setTip(m_ledRow->txCell, tr("Click to send a Break to the remote port (hold for longer)"));
    else
        setTip(m_ledRow->txCell, tr("Lights while data is being sent or received"));

    if (remote) {
        if (m_settings.useRemoteSerialConfig) {
            const QString tip = tr("Remote level reported by the RFC 2217 server");
            setTip(m_ledRow->rtsCell, tip);
            setTip(m_ledRow->dtrCell, tip);
        } else {
            const QString tip = tr("Click to toggle the remote %1 output; the lamp lights after "
                                   "the RFC 2217 server confirms it");
            // arg returns a new string, so tip still holds its %1 for the DTR line.
            setTip(m_ledRow->rtsCell, tip.arg(QStringLiteral("RTS")));
            setTip(m_ledRow->dtrCell, tip.arg(QStringLiteral("DTR")));
        }
    } else {
        setTip(m_ledRow->rtsCell, hardwareFlow
                                      ? tr("RTS is managed automatically by RTS/CTS flow control")
                                      : tr("Click to toggle the RTS output"));
        setTip(m_ledRow->dtrCell, tr("Click to toggle the DTR output"));
    }
    setCursorShape(m_ledRow->rtsCell, cursor((serial && !hardwareFlow) || drivable));
    setCursorShape(m_ledRow->dtrCell, cursor(serial || drivable));

    onControlLinePollTick();
}

// Paints the six line lamps from the current state: remote session, local port, or all dark for
// other connections. It also runs straight after a refresh or a toggle, so those do not wait for
// the next poll.
void SerialPortWidget::onControlLinePollTick()
{
    // Hidden lamps cost nothing: sixteen panes poll five times a second.
    if (!m_ledRow || m_ledRow->isHidden() || !m_controller)
        return;
    const QColor green(Qt::green);
    const int mode = m_settings.mode;
    ControlLineLedRow *row = m_ledRow;

    if (isRemoteMode(mode)) {
        const Rfc2217ClientSession &s = m_rfc2217;
        // A level confirmed by the server wins and shows in green. Until one is known, the lamp
        // shows what was last pushed: with RTS pushed high it lights in the taken-over colour, and
        // turns green once the server confirms high, or goes out if it reports low.
        const auto output = [&](HLed *led, bool known, bool confirmed, bool pushed) {
            if (known) {
                showLamp(led, green, confirmed);
                return;
            }
            const bool on = s.pushedValid && pushed;
            showLamp(led,
                     on ? ControlLineLedRow::takenOverColor() : ControlLineLedRow::neutralColor(),
                     on);
        };
        output(row->rtsLed, s.remoteRtsKnown, s.remoteRts, s.pushedRts);
        output(row->dtrLed, s.remoteDtrKnown, s.remoteDtr, s.pushedDtr);
        // With no modem state reported yet, 0 turns all four input lamps off. A state of 0x90, for
        // example, lights CTS (0x10) and DCD (0x80) only.
        const quint8 modem = s.remoteModemStateKnown ? s.remoteModemState : 0;
        showLamp(row->ctsLed, green, modem & kModemCts);
        showLamp(row->dsrLed, green, modem & kModemDsr);
        showLamp(row->riLed, green, modem & kModemRi);
        showLamp(row->dcdLed, green, modem & kModemDcd);
        return;
    }

    if (mode == SerialPortMode) {
        const bool open = m_controller->serial && m_controller->serial->isOpen();
        // Under RTS/CTS flow control the requested RTS level does not decide the line, so the lamp
        // shows in another colour and merely follows whether the port is open.
        if (m_settings.flowControl == QSerialPort::HardwareControl)
            showLamp(row->rtsLed, ControlLineLedRow::takenOverColor(), open);
        else
            showLamp(row->rtsLed, green,
                     m_controller->serialLineRequested(ConnectionController::SerialLine::Rts));
        showLamp(row->dtrLed, green,
                 m_controller->serialLineRequested(ConnectionController::SerialLine::Dtr));
        // One reading serves all four input lamps, so they show the same moment.
        const QSerialPort::PinoutSignals in = m_controller->serialPinoutSignals();
        showLamp(row->ctsLed, green, in & QSerialPort::ClearToSendSignal);
        showLamp(row->dsrLed, green, in & QSerialPort::DataSetReadySignal);
        showLamp(row->dcdLed, green, in & QSerialPort::DataCarrierDetectSignal);
        showLamp(row->riLed, green, in & QSerialPort::RingIndicatorSignal);
        return;
    }

    // Levels left from an earlier serial or remote connection must not stay lit after a mode
    // change.
    for (HLed *led : {row->rtsLed, row->ctsLed, row->dtrLed, row->dsrLed, row->dcdLed, row->riLed})
        showLamp(led, green, false);
}

// Flips the stored RTS or DTR level and applies it, to the remote peer or the local port. A
// running transfer can refuse this, and then nothing has changed yet.
void SerialPortWidget::toggleRequestedControlLine(bool dtr)
{
    QString reason;
    if (transferActive() && !mayDisturbPort(TxActor::User, Disturb::ControlLine, &reason)) {
        showMessage(reason, 5000);
        return;
    }
    // A reference into the settings: the flip must be stored before pushRfc2217Settings, which is
    // passed no level.
    bool &flag = dtr ? m_settings.dtrOn : m_settings.rtsOn;
    flag = !flag;
    const QString line = dtr ? QStringLiteral("DTR") : QStringLiteral("RTS");
    if (isRemoteMode(m_settings.mode)) {
        if (pushRfc2217Settings()) {
            showMessage(tr("Asked the remote port for %1 %2; the lamp turns green when the server "
                           "confirms it.")
                            .arg(line, flag ? tr("high") : tr("low")),
                        5000);
        } else {
            // The push failed, so flipping again puts the stored setting back to its earlier
            // level.
            flag = !flag;
            showMessage(tr("The remote peer did not accept RFC 2217 com-port control, so %1 "
                           "cannot be set from here.")
                            .arg(line),
                        6000);
        }
    } else {
        m_controller->setSerialLine(dtr ? ConnectionController::SerialLine::Dtr
                                        : ConnectionController::SerialLine::Rts,
                                    flag);
    }
    if (!m_formUpdateGuard)
        emit settingsChanged();
    onControlLinePollTick();
}

// Turns presses on the TX, RTS and DTR cells into actions. Presses and releases on these cells are
// consumed even when nothing can be driven; all other events pass on.
bool SerialPortWidget::filterControlLineEvent(QObject *watched, QEvent *event)
{
    if (!m_ledRow)
        return false;
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (!press && !release)
        return false;
    const int mode = m_settings.mode;
    const bool serial = mode == SerialPortMode;
    const bool drivable = isRemoteMode(mode) && !m_settings.useRemoteSerialConfig;
    const bool hardwareFlow = m_settings.flowControl == QSerialPort::HardwareControl;

    if (watched == m_ledRow->txCell) {
        if (press) {
            if (serial || drivable)
                pressBreak();
            else
                explainInertControlLine();
        } else {
            // The release is forwarded whatever the press led to; if no Break is on, releaseBreak
            // sends no command to the line.
            requestBreakRelease();
        }
        return true;
    }
    if (watched == m_ledRow->rtsCell) {
        if (press) {
            if ((serial && !hardwareFlow) || drivable)
                toggleRequestedControlLine(false);
            else
                explainInertControlLine();
        }
        return true;
    }
    if (watched == m_ledRow->dtrCell) {
        if (press) {
            if (serial || drivable)
                toggleRequestedControlLine(true);
            else
                explainInertControlLine();
        }
        return true;
    }
    return false;
}

void SerialPortWidget::pressBreak()
{
    QString reason;
    if (transferActive() && !mayDisturbPort(TxActor::User, Disturb::ControlLine, &reason)) {
        showMessage(reason, 5000);
        return;
    }
    // Timers still running from the previous Break would otherwise fire during this one, cutting
    // it or its caption short.
    m_breakHoldTimer->stop();
    m_breakIndicationTimer->stop();
    // The start time and the caption are set only if the Break was really applied; a refused one
    // leaves m_breakOn false.
    m_breakOn = applyBreakLine(true);
    if (m_breakOn) {
        m_breakStartMs = lineClockMs();
        m_ledRow->beginBreakIndication();
    }
}

// Ends the Break now or, after a short click, once the minimum has passed: let go after 120 ms,
// the line is held for another 180 ms; after 450 ms it is released at once.
void SerialPortWidget::requestBreakRelease()
{
    if (m_breakOn && m_breakStartMs >= 0) {
        const qint64 lasted = lineClockMs() - m_breakStartMs;
        if (lasted < kMinBreakMs) {
            m_breakHoldTimer->start(int(kMinBreakMs - lasted));
            return;
        }
    }
    releaseBreak();
}

// Frees the line first, then deals with the caption, which may outlast it: a Break released at 300
// ms keeps its caption for another 500 ms. It may be called with no Break on.
void SerialPortWidget::releaseBreak()
{
    m_breakHoldTimer->stop();
    if (m_breakOn)
        applyBreakLine(false);
    // Cleared before the caption timer starts, because restoreTxCaption leaves the caption alone
    // while m_breakOn is set.
    m_breakOn = false;
    if (m_ledRow)
        m_ledRow->releaseBreakHold();
    if (m_breakStartMs >= 0) {
        const qint64 shown = lineClockMs() - m_breakStartMs;
        if (shown < kMinBreakIndicationMs) {
            m_breakIndicationTimer->start(int(kMinBreakIndicationMs - shown));
            return;
        }
    }
    if (m_ledRow)
        m_ledRow->endBreakIndication();
}

// Switches Break on or off for the current mode and returns whether that worked; pressBreak relies
// on the result.
bool SerialPortWidget::applyBreakLine(bool on)
{
    if (isRemoteMode(m_settings.mode)) {
        const QByteArray bytes = m_rfc2217.breakCommand(on);
        if (bytes.isEmpty()) {
            // Only the press reports a refusal; a second message on release would tell the user
            // nothing new.
            if (on)
                showMessage(tr("The remote peer did not accept RFC 2217 com-port control, so "
                               "Break cannot be sent."),
                            5000);
            return false;
        }
        const bool sent = m_controller->sendRemoteSerialControl(m_settings.mode, bytes);
        if (on)
            showMessage(sent ? tr("Sent Break to the remote port; it is released when you let go.")
                             : tr("Could not send Break: the connection is not open."),
                        5000);
        return sent;
    }
    return m_controller->setSerialLine(ConnectionController::SerialLine::Break, on);
}

// Tells the user why a click did nothing. A remote port that can be driven gets no message, since
// its clicks are acted on.
void SerialPortWidget::explainInertControlLine()
{
    const int mode = m_settings.mode;
    if (isRemoteMode(mode)) {
        if (m_settings.useRemoteSerialConfig)
            showMessage(tr("The remote port is left under its own configuration. Clear \"Keep the "
                           "remote port's own config\" to drive RTS, DTR and Break from here."),
                        8000);
        return;
    }
    if (mode == SerialPortMode) {
        // On a local port only RTS under flow control leads here, as TX and DTR presses are acted
        // on.
        if (m_settings.flowControl == QSerialPort::HardwareControl)
            showMessage(tr("RTS is driven by RTS/CTS flow control and cannot be set by hand."),
                        5000);
        return;
    }
    showMessage(tr("Control lines belong to a serial port. This connection does not have one."),
                5000);
}

// Ends the caption unless a new Break has begun meanwhile and still needs it.
void SerialPortWidget::restoreTxCaption()
{
    if (!m_breakOn && m_ledRow)
        m_ledRow->endBreakIndication();
}
