// File transfer hosting: while a transfer runs the port is its alone; the session is
// driven from its step and cancel timers and the connection's written-bytes signal.
#include "terminal/serialportwidget.h"

#include "terminal/receive_renderer.h"

#include <QColor>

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

bool SerialPortWidget::canStartTransfer(QString *reason) const
{
    Q_UNUSED(reason);
    return false;
}

bool SerialPortWidget::startFileTransfer(const XferConfig &config, const QString &path,
                                         const QString &name, QString *error)
{
    Q_UNUSED(config);
    Q_UNUSED(path);
    Q_UNUSED(name);
    Q_UNUSED(error);
    return false;
}

void SerialPortWidget::cancelFileTransfer() {}

void SerialPortWidget::abortTransfer(FileTransferSession::CancelCause cause)
{
    Q_UNUSED(cause);
}

void SerialPortWidget::finishTransfer() {}

void SerialPortWidget::driveTransfer(const XferStep &step)
{
    Q_UNUSED(step);
}

void SerialPortWidget::pumpTransferOut() {}

void SerialPortWidget::noteTransferEgressProgress() {}

void SerialPortWidget::applyTransferLetGo() {}

void SerialPortWidget::restoreAfterTransfer() {}

qint64 SerialPortWidget::transferHighWatermark() const
{
    return 0;
}
