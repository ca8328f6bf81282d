#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The Quick Settings layout of the port panes: which of the three group boxes
// ("connection", "receive", "send") are shown, their order, and per group which fields
// are shown in which order. A plain value, copied freely; the main window holds one and
// gives every pane a copy. Stored lists may be incomplete, repeat or hold unknown ids:
// the readers below always give a clean result.
struct QuickSettingsGroups
{
    bool showConnection = true;
    bool showReceive = true;
    bool showSend = true;
    // As stored; use normalizedGroupOrder() to lay the groups out.
    QStringList groupOrder = defaultGroupOrder();
    // A group without an entry uses its default field order.
    QMap<QString, QStringList> fieldOrder;
    // A group without an entry uses its default hidden list; an entry, even an empty
    // list, replaces that list entirely.
    QMap<QString, QStringList> hiddenFields;

    // "connection", "receive", "send".
    static QStringList defaultGroupOrder();
    // The fields of a group in their default order; empty for any other id
    // ("controlLines" included).
    static QStringList defaultFieldOrder(const QString &groupId);
    // The fields a group hides while the value holds no hidden list of its own for it.
    static QStringList defaultHiddenFields(const QString &groupId);

    // The group's own hidden list when it has one, else its default hidden list.
    QStringList effectiveHiddenFields(const QString &groupId) const;
    // False exactly when the field is in the group's effective hidden list.
    bool fieldVisible(const QString &groupId, const QString &fieldId) const;
    // The shown fields of a group in display order: its stored order (known fields, first
    // occurrence only), then the default fields not yet listed, less the hidden ones.
    QStringList visibleFields(const QString &groupId) const;
    // Each of the three group ids exactly once: the stored order's known ids first (first
    // occurrence), then the missing ones in default order.
    QStringList normalizedGroupOrder() const;
    // The value a reader of stored state keeps: the default value when all three groups
    // are hidden (nothing would be left to show), else this value unchanged.
    QuickSettingsGroups withResetRule() const;

    friend bool operator==(const QuickSettingsGroups &a, const QuickSettingsGroups &b)
    {
        return a.showConnection == b.showConnection && a.showReceive == b.showReceive &&
               a.showSend == b.showSend && a.groupOrder == b.groupOrder &&
               a.fieldOrder == b.fieldOrder && a.hiddenFields == b.hiddenFields;
    }
    friend bool operator!=(const QuickSettingsGroups &a, const QuickSettingsGroups &b)
    {
        return !(a == b);
    }
};
