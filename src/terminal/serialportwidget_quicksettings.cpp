// The Quick Settings layout in the pane: group boxes in their order, the fields of each
// group, and the connection list below the connection group.
#include "terminal/serialportwidget.h"

void SerialPortWidget::setQuickSettingsGroups(const QuickSettingsGroups &groups)
{
    m_quickSettingsGroups = groups;
    refreshQuickSettingsGroups();
    refreshSerialControlUi(); // the layout may hide or show the lamps
}

void SerialPortWidget::refreshQuickSettingsGroups() {}

void SerialPortWidget::refreshQuickFieldLayouts() {}
