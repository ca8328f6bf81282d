// Selections in the receive view: the bytes behind them, copying and saving them, and the
// receive view's context menu.
#include "terminal/serialportwidget.h"

#include "terminal/receive_renderer.h"

SelectionResult SerialPortWidget::selectedBytes() const
{
    return {};
}

const DisplaySpanIndex &SerialPortWidget::displaySpans() const
{
    return m_renderer->spanIndex();
}

bool SerialPortWidget::copySelectionAs(SelectionFormat format)
{
    Q_UNUSED(format);
    return false;
}

void SerialPortWidget::saveSelectionAs() {}

QMenu *SerialPortWidget::createReceiveContextMenu()
{
    return nullptr;
}

void SerialPortWidget::onReceiveContextMenuRequested(const QPoint &pos)
{
    Q_UNUSED(pos);
}
