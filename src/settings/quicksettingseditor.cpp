/*
 * Shows a QuickSettingsGroups value as a two-level tree of tickable groups and fields, and reads
 * it back from there. The tree is the only state: setGroups() rebuilds it, the user ticks and
 * moves items, and groups() derives a new value from the rows and check marks. Each item carries
 * its id as user data, which links it to the layout. Unticking a group disables its fields but
 * keeps their ticks, and the Up and Down buttons follow the current item's place among its
 * siblings.
 */
#include "settings/quicksettingseditor.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Every id other than the first two yields the send flag, so callers must pass one of the three
// group ids, as normalizedGroupOrder() delivers them.
bool groupFlag(const QuickSettingsGroups &groups, const QString &id)
{
    if (id == QLatin1String("connection"))
        return groups.showConnection;
    if (id == QLatin1String("receive"))
        return groups.showReceive;
    return groups.showSend;
}

} // namespace

QuickSettingsEditor::QuickSettingsEditor(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(tr("Choose the groups and fields to show, and arrange their order."), this));
    tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("quickSettingsTree"));
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(true);
    tree->setMinimumHeight(220);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setColumnCount(2);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->header()->setStretchLastSection(true);
    layout->addWidget(tree);

    auto *row = new QHBoxLayout;
    upButton = new QPushButton(tr("Up"), this);
    upButton->setObjectName(QStringLiteral("quickSettingsMoveUpButton"));
    downButton = new QPushButton(tr("Down"), this);
    downButton->setObjectName(QStringLiteral("quickSettingsMoveDownButton"));
    // Nothing can be moved in an empty tree; setGroups() brings the buttons up to date.
    upButton->setEnabled(false);
    downButton->setEnabled(false);
    row->addStretch();
    row->addWidget(upButton);
    row->addWidget(downButton);
    row->addStretch();
    layout->addLayout(row);

    connect(tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int) {
        // Only a group's change affects other items. The return also stops the flag changes that
        // syncFieldsEnabled() makes on the fields from being handled here again.
        if (item->parent())
            return;
        syncFieldsEnabled(item);
        // The current item may be a field of this group that has just been enabled or disabled.
        updateMoveButtons();
    });
    connect(tree, &QTreeWidget::currentItemChanged, this, [this] { updateMoveButtons(); });
    connect(upButton, &QPushButton::clicked, this, [this] { moveCurrent(-1); });
    connect(downButton, &QPushButton::clicked, this, [this] { moveCurrent(+1); });
}

// The item comes back without a parent; the caller has to put it into the tree, which then owns
// it. An id that is not in the table is shown as its own name, with no description.
QTreeWidgetItem *QuickSettingsEditor::makeItem(const QString &id, bool checked) const
{
    struct Text
    {
        const char *id;
        const char *name;
        const char *description;
    };
    // The table holds untranslated source texts; the marks make them known to the translation
    // tools, and tr() below looks them up each time an item is made.
    static const Text texts[] = {
        {"connection", QT_TR_NOOP("Connection Settings"),
         QT_TR_NOOP("Port and connection parameters")},
        {"receive", QT_TR_NOOP("Receive Settings"), QT_TR_NOOP("How received data is shown")},
        {"send", QT_TR_NOOP("Send Settings"), QT_TR_NOOP("How data is sent")},
        {"baudRate", QT_TR_NOOP("Baudrate"), QT_TR_NOOP("Serial transfer speed")},
        {"dataBits", QT_TR_NOOP("Data Bits"), QT_TR_NOOP("Data bits per frame")},
        {"parity", QT_TR_NOOP("Parity"), QT_TR_NOOP("Parity check mode")},
        {"stopBits", QT_TR_NOOP("Stop Bits"), QT_TR_NOOP("Stop bits per frame")},
        {"flowControl", QT_TR_NOOP("Flow Type"), QT_TR_NOOP("Flow control method")},
        {"indicatorLights", QT_TR_NOOP("Indicator Lights"),
         QT_TR_NOOP("Show all TX/RX and control line indicators")},
        {"rxFormat", QT_TR_NOOP("Format"),
         QT_TR_NOOP("Show received data as text or hex, and the encoding to read it with")},
        {"rxAutoFeed", QT_TR_NOOP("Auto Line Feed"),
         QT_TR_NOOP("Start a new line after an idle interval")},
        {"rxDisplayTime", QT_TR_NOOP("Display Time"),
         QT_TR_NOOP("Prefix received data with a timestamp")},
        {"txFormat", QT_TR_NOOP("Format"),
         QT_TR_NOOP("Send the input as text or hex, and the encoding to send it with")},
        {"txLoop", QT_TR_NOOP("Loop Send"), QT_TR_NOOP("Resend automatically at an interval")},
        {"txAutoFeed", QT_TR_NOOP("Append Line Ending"),
         QT_TR_NOOP("Ending appended to each send")},
        {"txTerminalEnter", QT_TR_NOOP("Enter Sends"),
         QT_TR_NOOP("Bytes sent when Enter is pressed in the receive terminal")},
        {"txChecksum", QT_TR_NOOP("Append Checksum"), QT_TR_NOOP("Checksum appended to each send")},
        {"txDisplaySend", QT_TR_NOOP("Display Send"), QT_TR_NOOP("Echo sent data in the display")},
        {"txLocalEcho", QT_TR_NOOP("Local Echo"),
         QT_TR_NOOP("Echo keys typed into the receive terminal")},
        {"txLineByLine", QT_TR_NOOP("Line by Line"),
         QT_TR_NOOP("Send multi-line input line by line")},
    };
    QString name = id;
    QString description;
    for (const Text &text : texts) {
        if (id == QLatin1String(text.id)) {
            name = tr(text.name);
            description = tr(text.description);
            break;
        }
    }
    auto *item = new QTreeWidgetItem;
    item->setText(0, name);
    item->setText(1, description);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // The shown text cannot identify an item: it is translated, and rxFormat and txFormat are both
    // called "Format".
    item->setData(0, Qt::UserRole, id);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    // The disabled text colour sets the description apart from the name while the item itself
    // stays enabled.
    item->setForeground(1, palette().brush(QPalette::Disabled, QPalette::Text));
    return item;
}

void QuickSettingsEditor::setGroups(const QuickSettingsGroups &groups)
{
    // Keeps the change handlers quiet while the tree is emptied and filled. That is why the field
    // states and the move buttons are brought up to date by hand below.
    const QSignalBlocker blocker(tree);
    tree->clear();
    for (const QString &group : groups.normalizedGroupOrder()) {
        QTreeWidgetItem *groupItem = makeItem(group, groupFlag(groups, group));
        tree->addTopLevelItem(groupItem);
        // Expansion is kept by the view, so it can be set only once the item is in the tree.
        groupItem->setExpanded(true);
        const QStringList defaults = QuickSettingsGroups::defaultFieldOrder(group);
        QStringList fields;
        // The same merge as in visibleFields(), but hidden fields stay in the list: they appear
        // unticked so that the user can bring them back.
        for (const QString &field : groups.fieldOrder.value(group))
            if (defaults.contains(field) && !fields.contains(field))
                fields << field;
        for (const QString &field : defaults)
            if (!fields.contains(field))
                fields << field;
        const QStringList hidden = groups.effectiveHiddenFields(group);
        for (const QString &field : fields)
            groupItem->addChild(makeItem(field, !hidden.contains(field)));
        syncFieldsEnabled(groupItem);
    }
    if (tree->topLevelItemCount() > 0)
        tree->setCurrentItem(tree->topLevelItem(0));
    updateMoveButtons();
}

QuickSettingsGroups QuickSettingsEditor::groups() const
{
    QuickSettingsGroups value;
    // A group without an item counts as unticked, so a tree that was never filled gives three
    // false flags.
    const auto checked = [this](const char *id) {
        QTreeWidgetItem *item = groupItem(QString::fromLatin1(id));
        return item && item->checkState(0) == Qt::Checked;
    };
    value.showConnection = checked("connection");
    value.showReceive = checked("receive");
    value.showSend = checked("send");
    value.fieldOrder.clear();
    value.hiddenFields.clear();
    QStringList order;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *group = tree->topLevelItem(i);
        const QString id = group->data(0, Qt::UserRole).toString();
        order << id;
        if (group->childCount() == 0)
            continue;
        QStringList fields;
        QStringList hidden;
        for (int c = 0; c < group->childCount(); ++c) {
            QTreeWidgetItem *field = group->child(c);
            const QString fieldId = field->data(0, Qt::UserRole).toString();
            fields << fieldId;
            // A field's own tick counts even while its group is off, so the choice survives hiding
            // the group and showing it again.
            if (field->checkState(0) != Qt::Checked)
                hidden << fieldId;
        }
        value.fieldOrder.insert(id, fields);
        // Stored even when empty. With every connection field ticked, the empty list means that
        // none is hidden; without an entry dataBits, stopBits and parity would be hidden by
        // default.
        value.hiddenFields.insert(id, hidden);
    }
    value.groupOrder = order;
    return value;
}

void QuickSettingsEditor::restoreDefaults()
{
    setGroups(QuickSettingsGroups());
}

// Looks at the groups alone: a ticked group whose fields are all unticked still counts. False
// stands for the state that withResetRule() would replace with the defaults.
bool QuickSettingsEditor::anyGroupChecked() const
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->checkState(0) == Qt::Checked)
            return true;
    return false;
}

QTreeWidgetItem *QuickSettingsEditor::groupItem(const QString &id) const
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == id)
            return tree->topLevelItem(i);
    return nullptr;
}

void QuickSettingsEditor::syncFieldsEnabled(QTreeWidgetItem *group)
{
    const bool on = group->checkState(0) == Qt::Checked;
    for (int i = 0; i < group->childCount(); ++i) {
        QTreeWidgetItem *field = group->child(i);
        Qt::ItemFlags flags = field->flags();
        // Changes just the enabled bit, so the item stays checkable and its tick is untouched.
        field->setFlags(on ? flags | Qt::ItemIsEnabled : flags & ~Qt::ItemIsEnabled);
    }
}

// Both numbers refer to the item's siblings: the fields of one group, or the groups themselves. A
// move therefore never carries a field into another group.
int QuickSettingsEditor::rowAndCount(QTreeWidgetItem *item, int *count) const
{
    if (QTreeWidgetItem *parent = item->parent()) {
        *count = parent->childCount();
        return parent->indexOfChild(item);
    }
    *count = tree->topLevelItemCount();
    return tree->indexOfTopLevelItem(item);
}

void QuickSettingsEditor::updateMoveButtons()
{
    QTreeWidgetItem *item = tree->currentItem();
    // A field of an unticked group is disabled and cannot be moved. The group item itself stays
    // enabled, so an unticked group can still change its place.
    if (!item || !(item->flags() & Qt::ItemIsEnabled)) {
        upButton->setEnabled(false);
        downButton->setEnabled(false);
        return;
    }
    int count = 0;
    const int row = rowAndCount(item, &count);
    // With three siblings, row 0 allows only Down, row 1 both, and row 2 only Up.
    upButton->setEnabled(row > 0);
    downButton->setEnabled(row >= 0 && row < count - 1);
}

void QuickSettingsEditor::moveCurrent(int delta)
{
    QTreeWidgetItem *item = tree->currentItem();
    if (!item)
        return;
    int count = 0;
    const int row = rowAndCount(item, &count);
    const int target = row + delta;
    // Checked here as well, independently of the button states: row 2 of 3 moved by +1 would give
    // target 3, past the end.
    if (row < 0 || target < 0 || target >= count)
        return;
    if (QTreeWidgetItem *parent = item->parent()) {
        // The target needs no correction for the removed row: moving row 1 of 3 down leaves two
        // items, and inserting at 2 puts it last.
        parent->takeChild(row);
        parent->insertChild(target, item);
    } else {
        // A group loses its expansion when it leaves the tree, so it is remembered and set again
        // after the insertion.
        const bool expanded = item->isExpanded();
        tree->takeTopLevelItem(row);
        tree->insertTopLevelItem(target, item);
        item->setExpanded(expanded);
    }
    // Taking the item out can make another one current; choosing it again lets repeated clicks
    // move the same item.
    tree->setCurrentItem(item);
    updateMoveButtons();
}
