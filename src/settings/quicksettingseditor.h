#pragma once

#include "settings/quick_settings_groups.h"

#include <QWidget>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The "Quick Settings" page of the settings dialog: the panes' Quick Settings layout as a
// tree of the three groups with their fields. A check box on each item shows or hides the
// group or field; Up and Down move the current group among the groups, or the current
// field within its group. The tree is the editor's only state: setGroups builds it from a
// value, groups() reads it back.
class QuickSettingsEditor : public QWidget
{
    Q_OBJECT

public:
    explicit QuickSettingsEditor(QWidget *parent = nullptr);

    // Rebuilds the tree from the value; emits no item change.
    void setGroups(const QuickSettingsGroups &groups);
    // The value the tree shows: the three groups, with an entry for each in both maps.
    QuickSettingsGroups groups() const;
    void restoreDefaults();
    bool anyGroupChecked() const;

private:
    QTreeWidgetItem *groupItem(const QString &id) const;
    void syncFieldsEnabled(QTreeWidgetItem *group);
    int rowAndCount(QTreeWidgetItem *item, int *count) const;
    void updateMoveButtons();
    void moveCurrent(int delta);
    QTreeWidgetItem *makeItem(const QString &id, bool checked) const;

    QTreeWidget *tree = nullptr;
    QPushButton *upButton = nullptr;
    QPushButton *downButton = nullptr;
};
