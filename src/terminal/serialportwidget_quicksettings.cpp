// The Quick Settings layout in the pane: group boxes in their order, the fields of each
// group, and the connection list below the connection group.
#include "terminal/serialportwidget.h"

#include "settings/connectionsettingswidget.h"

#include "ui_serialportwidget.h"

void SerialPortWidget::setQuickSettingsGroups(const QuickSettingsGroups &groups)
{
    m_quickSettingsGroups = groups;
    refreshQuickSettingsGroups();
}

void SerialPortWidget::refreshQuickSettingsGroups()
{
    // The connection group: its serial fields are laid out by the connection widget, and
    // its "indicatorLights" field shows or hides the lamps. The order of the group boxes
    // and the receive and send fields are not laid out here yet.
    ui->connectionWidget->applySerialFieldLayout(
        m_quickSettingsGroups.visibleFields(QStringLiteral("connection")));
    refreshQuickFieldLayouts();
    refreshSerialControlUi();
}

void SerialPortWidget::refreshQuickFieldLayouts() {}
