// The send history, its cap and the shared archive of entries cut by the cap.
#include "terminal/serialportwidget.h"

QStringList SerialPortWidget::sendHistory() const
{
    return m_sendHistory;
}

void SerialPortWidget::setSendHistory(const QList<QString> &history)
{
    Q_UNUSED(history);
}

void SerialPortWidget::mergeSendHistory(const QList<QString> &incoming)
{
    Q_UNUSED(incoming);
}

void SerialPortWidget::clearSendList() {}

void SerialPortWidget::setSendHistoryArchive(quota::SendHistoryArchive *archive)
{
    Q_UNUSED(archive);
}

void SerialPortWidget::updateSendListDisplay() {}

void SerialPortWidget::applySendHistoryCap() {}

void SerialPortWidget::archiveSendHistory(const quota::HistoryCut &cut)
{
    Q_UNUSED(cut);
}

void SerialPortWidget::on_sendBox_activated(int index)
{
    Q_UNUSED(index);
}
