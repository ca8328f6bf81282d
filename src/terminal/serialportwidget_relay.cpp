// The live relay in the pane (connection mode 8): the relay ticket, its reservation and
// its end.
#include "terminal/serialportwidget.h"

void SerialPortWidget::startCloudRelay() {}

void SerialPortWidget::releaseCloudRelayReservation() {}

void SerialPortWidget::onCloudRelayEnded(QString reason)
{
    Q_UNUSED(reason);
}

void SerialPortWidget::onRefreshCloudRelayDisplay() {}
