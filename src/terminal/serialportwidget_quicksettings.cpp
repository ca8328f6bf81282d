// The Quick Settings layout in the pane: group boxes in their order, the fields of each
// group, and the connection list below the connection group.
#include "terminal/serialportwidget.h"

#include "settings/connectionsettingswidget.h"

#include "ui_serialportwidget.h"

#include <QHash>
#include <QSet>

namespace {

// What one field id stands for inside a group: a widget or a row layout (the other null).
struct FieldUnit
{
    QWidget *widget = nullptr;
    QLayout *layout = nullptr;
};

// Shows or hides every widget of a layout and of its sub-layouts; spacers stay as they are.
void setFieldContentsVisible(QLayout *layout, bool visible)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *widget = item->widget())
            widget->setVisible(visible);
        else if (QLayout *inner = item->layout())
            setFieldContentsVisible(inner, visible);
    }
}

// Puts the listed units into the box in list order (each once, unknown ids skipped) and
// hides the rest. A hidden row leaves the box but its widgets stay children of the group
// box, so they keep their values and take no space.
void applyGroupFieldLayout(QBoxLayout *box, const QHash<QString, FieldUnit> &units,
                           const QStringList &visible)
{
    for (const FieldUnit &unit : units) {
        if (unit.widget)
            box->removeWidget(unit.widget);
        else if (unit.layout)
            box->removeItem(unit.layout);
    }
    // A row taken out of the box has no owner; the box keeps it as a child until it is
    // placed again, so a hidden row goes with the pane.
    const auto hold = [box](QLayout *layout) {
        if (!layout->parent())
            layout->setParent(box);
    };
    const auto release = [](QLayout *layout) { layout->setParent(nullptr); };
    QSet<QString> placed;
    int position = 0;
    for (const QString &id : visible) {
        const auto it = units.constFind(id);
        if (it == units.constEnd() || placed.contains(id))
            continue;
        placed.insert(id);
        if (it->widget) {
            it->widget->setVisible(true);
            box->insertWidget(position, it->widget, 0);
        } else {
            setFieldContentsVisible(it->layout, true);
            release(it->layout);
            box->insertLayout(position, it->layout, 0);
        }
        ++position;
    }
    for (auto it = units.constBegin(); it != units.constEnd(); ++it) {
        if (placed.contains(it.key()))
            continue;
        if (it->widget)
            it->widget->setVisible(false);
        else {
            setFieldContentsVisible(it->layout, false);
            hold(it->layout);
        }
    }
}

FieldUnit row(QLayout *layout)
{
    return FieldUnit{nullptr, layout};
}

} // namespace

void SerialPortWidget::setQuickSettingsGroups(const QuickSettingsGroups &groups)
{
    m_quickSettingsGroups = groups;
    refreshQuickSettingsGroups();
}

void SerialPortWidget::refreshQuickSettingsGroups()
{
    const QuickSettingsGroups &groups = m_quickSettingsGroups;
    ui->portSettingGroup->setVisible(groups.showConnection);
    ui->receiveGroup->setVisible(groups.showReceive);
    ui->sendGroup->setVisible(groups.showSend);

    QVBoxLayout *column = ui->settingLayout;
    const QHash<QString, QWidget *> boxes{{QStringLiteral("connection"), ui->portSettingGroup},
                                          {QStringLiteral("receive"), ui->receiveGroup},
                                          {QStringLiteral("send"), ui->sendGroup}};
    for (QWidget *box : boxes)
        column->removeWidget(box);
    column->removeWidget(ui->clientTw);

    // The boxes always stand before the column's closing spacer.
    int at = column->indexOf(ui->verticalSpacer);
    if (at < 0)
        at = column->count();
    for (const QString &id : groups.normalizedGroupOrder()) {
        QWidget *box = boxes.value(id);
        if (!box)
            continue;
        column->insertWidget(at++, box, 0);
        // The server's client list belongs to the connection it lists.
        if (box == ui->portSettingGroup)
            column->insertWidget(at++, ui->clientTw, 0);
    }
    const bool serverMode = m_settings.mode == TcpServerMode || m_settings.mode == UdpServerMode;
    ui->clientTw->setVisible(groups.showConnection && serverMode);

    // The connection group: its serial fields are laid out by the connection widget, and
    // its "indicatorLights" field shows or hides the lamps.
    ui->connectionWidget->applySerialFieldLayout(
        groups.visibleFields(QStringLiteral("connection")));
    refreshQuickFieldLayouts();
    refreshSerialControlUi();
}

void SerialPortWidget::refreshQuickFieldLayouts()
{
    const QHash<QString, FieldUnit> receiveUnits{
        {QStringLiteral("rxFormat"), row(ui->horizontalLayout_2)},
        {QStringLiteral("rxAutoFeed"), row(ui->horizontalLayout_4)},
        {QStringLiteral("rxDisplayTime"), row(ui->horizontalLayout_9)},
    };
    applyGroupFieldLayout(ui->verticalLayout, receiveUnits,
                          m_quickSettingsGroups.visibleFields(QStringLiteral("receive")));

    const QHash<QString, FieldUnit> sendUnits{
        {QStringLiteral("txFormat"), row(ui->horizontalLayout_5)},
        {QStringLiteral("txLoop"), row(ui->horizontalLayout_3)},
        {QStringLiteral("txAutoFeed"), row(ui->horizontalLayout_6)},
        {QStringLiteral("txTerminalEnter"), row(ui->terminalEnterLayout)},
        {QStringLiteral("txChecksum"), row(ui->sendChecksumLayout)},
        {QStringLiteral("txDisplaySend"), row(ui->horizontalLayout_8)},
        {QStringLiteral("txLocalEcho"), row(ui->localEchoLayout)},
        {QStringLiteral("txLineByLine"), row(ui->horizontalLayout_7)},
    };
    applyGroupFieldLayout(ui->verticalLayout_2, sendUnits,
                          m_quickSettingsGroups.visibleFields(QStringLiteral("send")));
}
