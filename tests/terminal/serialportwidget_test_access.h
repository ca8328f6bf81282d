#pragma once

#include "terminal/serialportwidget.h"

#include <QTimer>

class AutoReplyRunner;
class ConnectionController;
class ScriptRunner;
class SequenceRunner;

// The pane's private state as the pane's tests see it: a test sets up a run state or a
// queued piece the way the pane's other roads would, and reads timers, runners and
// decoders that no public call exposes.
struct SerialPortWidgetTestAccess
{
    static int &runState(SerialPortWidget &p) { return p.m_runState; }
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
    static const void *rxLogDecoder(const SerialPortWidget &p) { return p.m_rxLogDecoder.get(); }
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
    // its sender's first block).
    static void startTransfer(SerialPortWidget &p)
    {
        XferConfig config;
        config.direction = XferDirection::Receive;
        p.m_transfer = std::make_unique<FileTransferSession>(config, QString());
        p.m_transfer->start(0);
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
};
