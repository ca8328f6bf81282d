// Control lines, Break and the lamps of the LED row.
#include "terminal/serialportwidget.h"

void SerialPortWidget::createControlLineLeds() {}

void SerialPortWidget::onControlLinePollTick() {}

void SerialPortWidget::refreshSerialControlUi() {}

void SerialPortWidget::flashRxLamp() {}

void SerialPortWidget::flashTxLamp() {}

bool SerialPortWidget::filterControlLineEvent(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    Q_UNUSED(event);
    return false;
}

void SerialPortWidget::toggleRequestedControlLine(bool dtr)
{
    Q_UNUSED(dtr);
}

void SerialPortWidget::pressBreak() {}

void SerialPortWidget::requestBreakRelease() {}

void SerialPortWidget::releaseBreak() {}

bool SerialPortWidget::applyBreakLine(bool on)
{
    Q_UNUSED(on);
    return false;
}

void SerialPortWidget::explainInertControlLine() {}

void SerialPortWidget::restoreTxCaption() {}
