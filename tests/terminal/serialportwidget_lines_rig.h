#pragma once

#include "port/connection_controller.h"
#include "serialportwidget_fixture.h"
#include "terminal/control_line_led_row.h"
#include "terminal/hled.h"

#include <QStatusBar>
#include <QTimer>

#include <memory>

// The lamp tests' pieces: a serial seam with chosen input lines and refusals, the status
// bar's message and its duration, and lamp readings.
namespace linetest {

// A serial port whose input lines are what the test says (a pty has none) and whose
// output lines and Break are recorded; lines named in `refused` are refused.
class LineSeam : public SerialPortSeam
{
public:
    using SerialPortSeam::SerialPortSeam;

    QSerialPort::PinoutSignals pinoutSignals() const override
    {
        ++pinoutReads;
        return inputs;
    }
    bool setDataTerminalReady(bool on) override { return take("DTR", on); }
    bool setRequestToSend(bool on) override { return take("RTS", on); }
    bool setBreakEnabled(bool on) override { return take("BRK", on); }

    QSerialPort::PinoutSignals inputs = QSerialPort::NoSignal;
    QStringList refused;
    QStringList calls;
    mutable int pinoutReads = 0;

private:
    bool take(const QString &line, bool on)
    {
        calls << QStringLiteral("%1 %2").arg(line).arg(on ? 1 : 0);
        return !refused.contains(line);
    }
};

// Installs a LineSeam on the pane's controller; the controller owns it.
inline LineSeam *installLineSeam(SerialPortWidget &pane)
{
    ConnectionController *controller = SerialPortWidgetTestAccess::controller(pane);
    auto seam = std::make_unique<LineSeam>(controller->serial);
    LineSeam *raw = seam.get();
    controller->setSerialSeam(std::move(seam));
    return raw;
}

inline QString statusMessage(SerialPortWidget &pane)
{
    return panetest::child<QStatusBar>(pane, "statusbar")->currentMessage();
}

// How long the status bar keeps its current message (0: until the next one).
inline int statusTimeout(SerialPortWidget &pane)
{
    auto *bar = panetest::child<QStatusBar>(pane, "statusbar");
    for (QTimer *timer : bar->findChildren<QTimer *>())
        if (timer->isActive())
            return timer->interval();
    return 0;
}

inline void clearStatus(SerialPortWidget &pane)
{
    panetest::child<QStatusBar>(pane, "statusbar")->clearMessage();
}

// A lamp as "off", or "on <colour name>".
inline QString lamp(const HLed *led)
{
    return led->isOn() ? QStringLiteral("on ") + led->color().name() : QStringLiteral("off");
}

// The six line lamps in the order RTS CTS DTR DSR DCD RI.
inline QStringList lineLamps(const ControlLineLedRow *row)
{
    return {lamp(row->rtsLed), lamp(row->ctsLed), lamp(row->dtrLed),
            lamp(row->dsrLed), lamp(row->dcdLed), lamp(row->riLed)};
}

// A press or release on a lamp, delivered as the window system would: to the lamp, from
// where it goes up to its cell.
inline void mouseOn(QWidget *widget, QEvent::Type type)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

inline void press(QWidget *widget)
{
    mouseOn(widget, QEvent::MouseButtonPress);
}
inline void release(QWidget *widget)
{
    mouseOn(widget, QEvent::MouseButtonRelease);
}
inline void click(QWidget *widget)
{
    press(widget);
    release(widget);
}

} // namespace linetest
