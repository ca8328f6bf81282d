// Port logging in the pane: switching the log on, and the periodic flush.
#include "terminal/serialportwidget.h"

bool SerialPortWidget::enableLogging()
{
    return false;
}

bool SerialPortWidget::flushLog(QString *error)
{
    Q_UNUSED(error);
    return false;
}

void SerialPortWidget::onSaveData() {}
